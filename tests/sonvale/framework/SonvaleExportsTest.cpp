// What a host or the session library links against: the session types
// through Sonvale's import library, and the framework members that Sonvale
// compiles from inline definitions, found in its export table.
#include "MmChannelInfo.h"
#include "MmRosterInfo.h"
#include "MmSID.h"

#include <CmTimeValue.h>

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// An exported member called by its address takes `this` the way the
// compiler passes it to members: in ECX on i686 (thiscall), in the first
// argument register on x86_64.
#if defined(__i386__)
#define MEMBER_CALL __attribute__((thiscall))
#else
#define MEMBER_CALL
#endif

TEST(SonvaleExports, SessionTypesWorkThroughTheImportLibrary)
{
    CMmRosterInfo roster(1, 2, 3, "Bo", 4);
    roster.SetUserId(CMmSID(0x30000001));
    CMmRosterInfo copy = roster;
    EXPECT_EQ(24u, copy.GetLength());
    EXPECT_EQ("Bo", copy.GetUserNameW());
    CMmVideoChannelInfo video(CMmChannelInfo(CMmSID(1), CMmSID(2), CMmSID(3), "AUDIO_SPEAKER", 0));
    video.AddUser(CMmSID(5));
    EXPECT_EQ(28u, video.GetLength());
    EXPECT_EQ(1u, video.GetUserList()->size());
}

TEST(SonvaleExports, InlineMembersOfTheSharedTypesAreExported)
{
    HMODULE sonvale = GetModuleHandleW(L"Sonvale.dll");
    ASSERT_NE(nullptr, sonvale);
    const char* const names[] = {
        "_ZNK12CCmTimeValue14GetTotalInMsecEv", "_ZN12CCmTimeValue14SetByTotalMsecEl",
        "_ZplRK12CCmTimeValueS1_",             "_ZN15CCmMessageBlock22AdvanceTopLevelReadPtrEj",
        "_ZN15CCmMessageBlockD1Ev",            "_ZN19CCmAtomicOperationTI14CCmMutexThreadEppEv",
        "_ZN17CCmT120FuncTracerC1EPKc",        "_ZNK6CMmSID7IsValidEv",
        "_ZN16IMmClientSessionC2Ev",           "_ZN20IMmClientSessionSinkaSERKS_",
        "_ZN17CCmTimerWrapperIDC1ERKS_",       "_ZN17CCmTimerWrapperIDaSERKS_",
        "_ZN21CCmTimerWrapperIDSinkC2Ev",      "_ZN15ICmTimerHandlerD2Ev",
    };
    for (const char* name : names)
        EXPECT_NE(nullptr, GetProcAddress(sonvale, name)) << name;

    // Called through the export table.
    auto totalInMsec = reinterpret_cast<long(MEMBER_CALL*)(const CCmTimeValue*)>(
        reinterpret_cast<void*>(GetProcAddress(sonvale, "_ZNK12CCmTimeValue14GetTotalInMsecEv")));
    ASSERT_NE(nullptr, totalInMsec);
    CCmTimeValue value(3, 999999);
    EXPECT_EQ(3999, totalInMsec(&value));
    auto isValid = reinterpret_cast<int(MEMBER_CALL*)(const CMmSID*)>(
        reinterpret_cast<void*>(GetProcAddress(sonvale, "_ZNK6CMmSID7IsValidEv")));
    ASSERT_NE(nullptr, isValid);
    CMmSID valid(0x70000000), invalid(0x80000000);
    EXPECT_EQ(1, isValid(&valid));
    EXPECT_EQ(0, isValid(&invalid));
}

} // namespace
