// The audio controller's join user data: the registration PDU written from
// the user record it keeps at initialisation.
#include "MMAudioClientCtrl.h"
#include "MmAudioApi.h"
#include "PduBytes.h"
#include "RecordingSession.h"
#include "RegistryFixture.h"

#include <gtest/gtest.h>

namespace {

// The join user data is asked for by the session object during its join:
// the controller holds one from construction and from each initialisation
// until its teardown.
class RegisterCtrl : public CMMAudioClientCtrl
{
public:
    RegisterCtrl() : CMMAudioClientCtrl(nullptr) { m_pSessionClientCtrl = &m_session; }
    int CreateSessionInstance() override
    {
        m_pSessionClientCtrl = &m_session;
        return 1;
    }
    int DestroySessionInstance(uint32_t) override
    {
        m_pSessionClientCtrl = nullptr;
        return 1;
    }

private:
    RecordingSession m_session;
};

class AudioRegisterTest : public RegistryFixture
{
protected:
    // The bytes handed out by one OnGetUserData call, which gets *data.
    Bytes UserData(uint8_t*& data)
    {
        uint32_t length = 0;
        controller->OnGetUserData(&data, &length);
        return data ? Bytes(data, data + length) : Bytes();
    }

    void Init(const MmSessionUserInfo* user)
    {
        ASSERT_EQ(0, controller->MMInitAudio(nullptr, nullptr, nullptr, 0, user, 0, nullptr, 0, 0, 0, 0));
    }

    std::unique_ptr<CMMAudioClientCtrl> controller{new RegisterCtrl};
};

TEST_F(AudioRegisterTest, WithoutAUserRecordTheDataIsTheTypeByteAlone)
{
    uint8_t* data = nullptr;
    EXPECT_EQ(Hex({0xFA}), Hex(UserData(data)));
}

TEST_F(AudioRegisterTest, TheRecordKeptAtInitialisationIsEncoded)
{
    const uint16_t words[3] = {7, 3, 0x0102};
    const MmHostMediaSessionInfo media = {5, 1, 2, L"srv\u00e9", L"c7"};
    const MmSessionUserInfo user = {L"ab", 0x01020304, 0x0506, 0, &media, words};
    Init(&user);
    uint8_t* data = nullptr;
    // w1 is forced to 8; the media texts go in UTF-8 and the third is left out.
    EXPECT_EQ(Hex(Cat({U8(250), Str("ab"), Be32(0x01020304), Be32(0), Be16(0x0506), Be16(1), Be16(0x0102), Be16(8),
                       Be16(7), Be16(1), Be32(1), Be32(2), Be32(5), Str("srv\xc3\xa9"), Str("c7")})),
              Hex(UserData(data)));
}

TEST_F(AudioRegisterTest, ThePresenterWordFollowsTheControllersPresenterState)
{
    const MmSessionUserInfo user = {L"ab", 9, 0, 1, nullptr, nullptr};
    Init(&user);
    uint8_t* data = nullptr;
    Bytes bytes = UserData(data);
    ASSERT_EQ(19u, bytes.size());
    EXPECT_EQ(Hex(Be32(1)), Hex(Bytes(bytes.begin() + 9, bytes.begin() + 13)));
}

TEST_F(AudioRegisterTest, OnlyItsOwnEarlierBufferIsFreedAndReplaced)
{
    uint8_t* first = nullptr;
    UserData(first);
    ASSERT_NE(nullptr, first);

    // A pointer the controller never handed out is left alone.
    uint8_t foreign[4] = {1, 2, 3, 4};
    uint8_t* data = foreign;
    EXPECT_EQ(Hex({0xFA}), Hex(UserData(data)));
    EXPECT_EQ(Hex({1, 2, 3, 4}), Hex(Bytes(foreign, foreign + 4)));
    EXPECT_NE(foreign, data);

    // Its own buffer is taken back (the sanitizer and heap checks would
    // catch a second free) and a fresh copy handed out.
    uint8_t* again = data;
    EXPECT_EQ(Hex({0xFA}), Hex(UserData(again)));
    EXPECT_NE(nullptr, again);
}

TEST_F(AudioRegisterTest, UninitialiseDropsTheRecord)
{
    const MmSessionUserInfo user = {L"ab", 9, 0, 1, nullptr, nullptr};
    Init(&user);
    controller->UnInitialize(0);
    // The next session, initialised without a user record, registers nobody.
    Init(nullptr);
    uint8_t* data = nullptr;
    EXPECT_EQ(Hex({0xFA}), Hex(UserData(data)));
}

} // namespace
