// The roster list's records by node: counts and the first other record of a
// node follow every insert, node change and removal.
#include "UserInfoList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Step = std::function<void(CUserInfoList&)>;

void Add(CUserInfoList& list, uint32_t node, uint32_t user)
{
    auto* info = new UserInfo(node, user, 0);
    if (!list.Insert(user, info))
        delete info;
}

struct NodeCase {
    const char* what;
    Step steps;
    std::vector<uint32_t> counts;       // CountNode of nodes 7, 8, 9
    std::vector<uint32_t> firstOthers;  // user id of FirstOfNode(7, 301), FirstOfNode(8, 0); 0 for none
};

const NodeCase kCases[] = {
    {"records of one node in user id order",
     [](CUserInfoList& l) { Add(l, 7, 305); Add(l, 7, 301); Add(l, 7, 303); Add(l, 8, 302); },
     {3, 1, 0}, {303, 302}},
    {"an id taken twice keeps the first record's node",
     [](CUserInfoList& l) { Add(l, 7, 301); Add(l, 8, 301); },
     {1, 0, 0}, {0, 0}},
    {"a record moved to another node leaves the first",
     [](CUserInfoList& l) { Add(l, 7, 301); Add(l, 7, 302); l.SetNode(l.Find(302), 8); },
     {1, 1, 0}, {0, 302}},
    {"a removed record leaves its node",
     [](CUserInfoList& l) { Add(l, 7, 301); Add(l, 7, 302); delete l.Remove(302); },
     {1, 0, 0}, {0, 0}},
    {"a record not yet listed is moved without touching the index",
     [](CUserInfoList& l) {
         Add(l, 7, 301);
         UserInfo outside(7, 302, 0);
         l.SetNode(&outside, 9);
         EXPECT_EQ(9u, outside.dwNodeID);
     },
     {1, 0, 0}, {0, 0}},
    {"deleting every record empties every node",
     [](CUserInfoList& l) { Add(l, 7, 301); Add(l, 8, 302); l.DeleteAll(); },
     {0, 0, 0}, {0, 0}},
};

TEST(UserInfoListTest, NodeIndexFollowsEveryChange)
{
    for (const NodeCase& c : kCases) {
        CUserInfoList list;
        c.steps(list);
        EXPECT_EQ(c.counts, (std::vector<uint32_t>{list.CountNode(7), list.CountNode(8), list.CountNode(9)})) << c.what;
        PUserInfo firstOf7 = list.FirstOfNode(7, 301);
        PUserInfo firstOf8 = list.FirstOfNode(8, 0);
        EXPECT_EQ(c.firstOthers, (std::vector<uint32_t>{firstOf7 ? firstOf7->dwUserID : 0,
                                                         firstOf8 ? firstOf8->dwUserID : 0}))
            << c.what;
    }
}

TEST(UserInfoListTest, TheHighestNodeIdHasItsRecord)
{
    CUserInfoList list;
    Add(list, UINT32_MAX, 301);
    Add(list, 8, 302);
    list.SetNode(list.Find(302), UINT32_MAX);
    EXPECT_EQ(0u, list.CountNode(8));
    EXPECT_EQ(2u, list.CountNode(UINT32_MAX));
    ASSERT_NE(nullptr, list.FirstOfNode(UINT32_MAX, 301));
    EXPECT_EQ(302u, list.FirstOfNode(UINT32_MAX, 301)->dwUserID);
}

} // namespace
