// A scripted printer driver and spooler behind the library's printer-call
// seam: what Wine's driver cannot show (a raising driver, odd page results,
// many resolutions, another driver version) is set here, and every call is
// counted. Installed for the lifetime of a FakePrinterTest.
#pragma once

#include "QuadrelPrivate.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

struct FakePrinter {
    // Printers that "exist"; the first is the default one.
    std::vector<std::string> installed{"Fake PS", "Other PS"};
    int raisesLeft = 0;              // context creations that raise before one succeeds
    bool contextFails = false;       // context creation returns null
    int resolutionCount = 0;         // DC_ENUMRESOLUTIONS answer
    int endPageResult = 1;
    WORD driverVersion = 7;
    bool driverChangesResolution = false;
    bool driverRefusesDevMode = false;
    const DEVMODEA* lastContextDevMode = reinterpret_cast<const DEVMODEA*>(1);
    std::string lastDocumentName;
    int contextCalls = 0, startDocs = 0, endDocs = 0, abortDocs = 0, startPages = 0, endPages = 0;
    int opens = 0, closes = 0;
    // Code run inside a context creation, to see the shields at work.
    void (*insideCall)() = nullptr;

    static FakePrinter* current;
};

extern const PrinterCalls kFakePrinterCalls;

class FakePrinterTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // A print record filled as PrintDefault leaves it.
    THPrint NewRecord();

    FakePrinter m_fake;
    long m_liveBefore = 0;
    std::vector<THPrint> m_records;
};
