// The framework's event, thread and transport types as a host uses them from
// this library: the plain value types through the import library, called as
// members, and every framework member of the export list found in the
// export table (a host compiles those of classes with virtual operations
// itself).
#include <CmEvent.h>
#include <CmThread.h>
#include <CmTransport.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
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

// Every C++ member the export list names is found by name, as the session
// library and the host look them up.
TEST(SonvaleFrameworkExports, EveryListedMemberIsInTheExportTable)
{
    HMODULE sonvale = GetModuleHandleW(L"Sonvale.dll");
    ASSERT_NE(nullptr, sonvale);
    std::ifstream list(SONVALE_EXPORT_LIST);
    ASSERT_TRUE(list.is_open()) << SONVALE_EXPORT_LIST;
    int members = 0;
    for (std::string name; std::getline(list, name);) {
        if (name.compare(0, 2, "_Z") != 0)
            continue;
        ++members;
        EXPECT_NE(nullptr, GetProcAddress(sonvale, name.c_str())) << name;
    }
    EXPECT_GT(members, 0) << "the list names the framework members";
}

} // namespace
