// The roster list's indexes: records by node (counts, the first other record,
// a node's walk), speakers and granted holders follow every insert, node
// change, flag change and removal, and always agree with a walk over the
// whole list.
#include "UserInfoList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Step = std::function<void(CUserInfoList&)>;

// A record passes to the list only when Insert succeeds. For a user id already taken it stays with
// the caller, who must delete it.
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

// In the first row node 7 holds 301, 303 and 305 and node 8 holds 302, so the counts are 3, 1 and
// 0. FirstOfNode(7, 301) passes over 301 and gives 303, and FirstOfNode(8, 0) gives 302. Where 301
// is alone on node 7 the first answer is 0.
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
         // Lives on the stack and is never inserted. SetNode must still write its node, yet node 9
         // has to keep a count of 0, or the index would name a record the list does not hold.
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
        // The second argument names the user to leave out; 0 leaves out nobody, as no record here
        // has that id.
        PUserInfo firstOf7 = list.FirstOfNode(7, 301);
        PUserInfo firstOf8 = list.FirstOfNode(8, 0);
        EXPECT_EQ(c.firstOthers, (std::vector<uint32_t>{firstOf7 ? firstOf7->dwUserID : 0,
                                                         firstOf8 ? firstOf8->dwUserID : 0}))
            << c.what;
    }
}

// ---- Speakers and granted holders ----

using Ids = std::vector<uint32_t>;

// The user ids of the records a walk over the whole list finds with the flag set.
Ids WalkedWith(const CUserInfoList& list, FloorFlag UserInfo::*flag)
{
    // Goes through First and Next and reads the flag from each record, so its result does not
    // depend on the speaker and granted indexes it is compared with.
    Ids ids;
    for (PUserInfo u = list.First(); u; u = list.Next(u->dwUserID))
        if (u->*flag)
            ids.push_back(u->dwUserID);
    return ids;
}

Ids Speakers(const CUserInfoList& list)
{
    Ids ids;
    // The walk goes on from a user id, not from a position in the index, which is why a record may
    // lose its flag while it is being visited.
    for (PUserInfo u = list.FirstSpeaker(); u; u = list.NextSpeaker(u->dwUserID))
        ids.push_back(u->dwUserID);
    return ids;
}

Ids Granted(const CUserInfoList& list)
{
    Ids ids;
    for (PUserInfo u = list.FirstGranted(); u; u = list.NextGranted(u->dwUserID))
        ids.push_back(u->dwUserID);
    return ids;
}

Ids OfNode(const CUserInfoList& list, uint32_t node)
{
    Ids ids;
    for (PUserInfo u = list.FirstOfNode(node); u; u = list.NextOfNode(node, u->dwUserID))
        ids.push_back(u->dwUserID);
    return ids;
}

// Plain assignments to the record, with no call to the list: the flag fields themselves have to
// keep the indexes up to date. The user must be listed, since the result of Find is used
// unchecked.
void Speak(CUserInfoList& list, uint32_t user)
{
    PUserInfo info = list.Find(user);
    info->bSpeaker = 1;
    info->bMicGranted = 1;
}

struct FlagCase {
    const char* what;
    Step steps;
    Ids speakers;
    Ids granted;
    Ids ofNode7;
};

// Each row gives the expected speakers, granted holders and records of node 7, all in user id
// order whatever the order of insertion. Speak sets both flags, so a row that needs only one
// assigns it directly.
const FlagCase kFlagCases[] = {
    {"speakers and holders in user id order, whoever set the flags",
     [](CUserInfoList& l) {
         Add(l, 7, 305); Add(l, 7, 301); Add(l, 8, 303); Add(l, 9, 302);
         Speak(l, 305); Speak(l, 302);
         l.Find(303)->bMicGranted = 1;
     },
     {302, 305}, {302, 303, 305}, {301, 305}},
    {"a flag cleared leaves its index, the other flag stays",
     [](CUserInfoList& l) { Add(l, 7, 301); Speak(l, 301); l.Find(301)->bSpeaker = 0; },
     {}, {301}, {301}},
    {"a removed speaker leaves both indexes, and its later changes stay outside",
     [](CUserInfoList& l) {
         Add(l, 7, 301); Add(l, 7, 302); Speak(l, 302);
         // Remove hands the record back without deleting it, so the caller owns it. Once out,
         // setting its flag again must not bring it back into the list's index.
         PUserInfo gone = l.Remove(302);
         gone->bSpeaker = 0;
         gone->bSpeaker = 1;
         delete gone;
     },
     {}, {}, {301}},
    {"a record taken out and put back carries its flags in",
     [](CUserInfoList& l) {
         Add(l, 7, 301); Speak(l, 301);
         PUserInfo out = l.Remove(301);
         // Changed while the record is outside the list. Insert has to index it by its flags at
         // that moment: still a speaker, no longer granted.
         out->bMicGranted = 0;
         l.Insert(301, out);
     },
     {301}, {}, {301}},
    {"a speaker deleted and its user id added again is no speaker",
     [](CUserInfoList& l) { Add(l, 7, 301); Speak(l, 301); delete l.Remove(301); Add(l, 7, 301); },
     {}, {}, {301}},
    {"a second record for a taken id is not indexed",
     [](CUserInfoList& l) {
         Add(l, 7, 301);
         // On the stack and refused by Insert, so the list never owns it. Its speaker flag must
         // not make user 301 a speaker, because the listed record of that id has none.
         UserInfo twin(7, 301, 0);
         twin.bSpeaker = 1;
         EXPECT_FALSE(l.Insert(301, &twin));
     },
     {}, {}, {301}},
    {"a speaker moved to another node keeps the floor and leaves the node",
     [](CUserInfoList& l) { Add(l, 7, 301); Add(l, 7, 302); Speak(l, 301); l.SetNode(l.Find(301), 8); },
     {301}, {301}, {302}},
    {"settling sets granted from speaker where the two differ",
     [](CUserInfoList& l) {
         // User 301 is granted only and loses the grant, 302 speaks only and gains one, 303 has
         // both and 304 neither, so those two stay as they are. Both indexes end as 302 and 303.
         Add(l, 7, 301); Add(l, 7, 302); Add(l, 8, 303); Add(l, 8, 304);
         l.Find(301)->bMicGranted = 1;  // a pass nobody answered
         l.Find(302)->bSpeaker = 1;     // a speaker whose grant was taken back
         Speak(l, 303);
         l.SettleGranted();
     },
     {302, 303}, {302, 303}, {301, 302}},
    {"one flag assigned from the other updates the index",
     [](CUserInfoList& l) {
         Add(l, 7, 301); Speak(l, 301);
         PUserInfo info = l.Find(301);
         info->bSpeaker = 0;
         // Assigning one flag object to the other must carry over the value alone: the target
         // stays tied to the granted index and leaves it as the value is 0.
         info->bMicGranted = info->bSpeaker;
     },
     {}, {}, {301}},
    {"deleting every record empties both indexes",
     [](CUserInfoList& l) { Add(l, 7, 301); Speak(l, 301); l.DeleteAll(); },
     {}, {}, {}},
};

// The indexes are checked twice, against the row's ids and against a walk over all records. The
// walk also catches an index that is wrong in the same way as the flags are expected to be.
TEST(UserInfoListTest, SpeakerAndGrantedIndexesAgreeWithAWalk)
{
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.what);
        CUserInfoList list;
        c.steps(list);
        EXPECT_EQ(c.speakers, Speakers(list));
        EXPECT_EQ(c.granted, Granted(list));
        EXPECT_EQ(WalkedWith(list, &UserInfo::bSpeaker), Speakers(list));
        EXPECT_EQ(WalkedWith(list, &UserInfo::bMicGranted), Granted(list));
        EXPECT_EQ(c.speakers.size(), list.SpeakerCount());
        EXPECT_EQ(c.ofNode7, OfNode(list, 7));
    }
}

// A walk goes on past a record whose flag it clears, and meets a record
// further on only if its flag is still set when reached.
TEST(UserInfoListTest, AWalkSurvivesFlagChangesOnTheWay)
{
    CUserInfoList list;
    for (uint32_t user : {301u, 302u, 303u, 304u})
        Add(list, 7, user);
    for (uint32_t user : {301u, 302u, 303u, 304u})
        list.Find(user)->bMicGranted = 1;
    Ids met;
    for (PUserInfo u = list.FirstGranted(); u; u = list.NextGranted(u->dwUserID)) {
        met.push_back(u->dwUserID);
        // Cleared before the loop asks for the next holder, so NextGranted starts from an id that
        // is no longer in the index. At 301 the flag of 303 is cleared too, hence 301, 302 and 304
        // are met.
        u->bMicGranted = 0;
        if (u->dwUserID == 301)
            list.Find(303)->bMicGranted = 0;
    }
    EXPECT_EQ((Ids{301, 302, 304}), met);
    EXPECT_EQ(Ids{}, Granted(list));
}

// For this node id, node + 1 wraps to 0, so a search that used it as its upper end would find
// nothing. One record is inserted under the id and one is moved to it, to cover both ways in.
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
    EXPECT_EQ((Ids{301, 302}), OfNode(list, UINT32_MAX));
}

} // namespace
