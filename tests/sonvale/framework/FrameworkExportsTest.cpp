// The framework's event, thread and transport types as a host uses them from
// this library: the plain value types through the import library, called as
// members, and the members of the classes with virtual operations found in
// the export table (a host compiles those itself).
#include <CmEvent.h>
#include <CmThread.h>
#include <CmTransport.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

namespace {

TEST(SonvaleFrameworkExports, ValueTypesWorkThroughTheImportLibrary)
{
    CCmStopFlag flag;
    EXPECT_TRUE(flag.IsFlagStopped());

    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_TRUE(CCmThreadManager::IsEqualCurrentThread(CCmThreadManager::GetThreadSelfId()));
    EXPECT_FALSE(CCmThreadManager::IsThreadEqual(GetCurrentThreadId(), other));

    CCmTransportParameter parameter;
    EXPECT_EQ(2, parameter.m_Priority);
    parameter = CCmTransportParameter(CCmConnectionManager::CPRIORITY_HIGH);
    EXPECT_EQ(0, parameter.m_dwReserved);
    EXPECT_EQ(1, parameter.m_Priority);
}

TEST(SonvaleFrameworkExports, MembersOfTheInterfacesAreExported)
{
    HMODULE sonvale = GetModuleHandleW(L"Sonvale.dll");
    ASSERT_NE(nullptr, sonvale);
    const char* const names[] = {
        "_ZN8ICmEventC1Em",           "_ZN8ICmEventaSERKS_",
        "_ZNK10ICmReactor11GetPropertyEv", "_ZN13CCmSignalStopC1ERKS_",
        "_ZN9ACmThreadaSERKS_",       "_ZN13ICmEventQueueD1Ev",
        "_ZN19ICmReferenceControlC1Ev", "_ZN15ACmEventHandleraSERKS_",
        "_ZN20ACmConnectorInternalC1ERKS_", "_ZN24ICmAcceptorConnectorSinkD1Ev",
        "_ZN16ICmTransportSinkC1Ev",  "_ZN12ICmTransportD1Ev",
        "_ZN22ICmAcceptorConnectorIdaSERKS_", "_ZN12ICmConnectorC1Ev",
        "_ZN21ICmDetectionConnectorD1Ev", "_ZN11ICmAcceptorC1ERKS_",
        "_ZN8ILockwenD1Ev",
    };
    for (const char* name : names)
        EXPECT_NE(nullptr, GetProcAddress(sonvale, name)) << name;
}

} // namespace
