/*
 * Sets up a printer in the local spooler in a fixed order: the PPD is written into the driver
 * folder, the driver that names it as data file is registered, the printer that names the driver
 * is added, and that printer becomes the default. Each step relies on the one before, and the
 * first failure ends the work with false, leaving the steps already done in place. A driver or
 * printer that is already there counts as success, so the function can be called again. The PPD is
 * rewritten on each call.
 */
#include "TestPrinter.h"

#include <cstdio>
#include <string>
#include <windows.h>
#include <winspool.h>

namespace {

// Ties the driver entry to the printer entry, which refers to its driver by this name. The model
// and nickname in the PPD below have the same text.
constexpr const char* kDriverName = "Quadrel PostScript";

// Without a PPD Wine's driver knows no paper: every page size reads as 0.
constexpr const char kPpd[] = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "QUADREL.PPD"
*Manufacturer: "Velmar"
*Product: "(Quadrel PostScript)"
*ModelName: "Quadrel PostScript"
*ShortNickName: "Quadrel PostScript"
*NickName: "Quadrel PostScript"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*TTRasterizer: Type42
*LandscapeOrientation: Plus90
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 20 AnySetup *Resolution
*DefaultResolution: 300dpi
*Resolution 300dpi/300 dpi: "<</HWResolution[300 300]>>setpagedevice"
*Resolution 600dpi/600 dpi: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImageableArea null>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]/ImageableArea null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImageableArea null>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]/ImageableArea null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 18 577 824"
*ImageableArea Letter/Letter: "18 18 594 774"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/Letter: "612 792"
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
)PPD";

// Writes the PPD into the printer driver folder, where the driver looks for
// its data file.
std::string WritePpd(char* environment)
{
    // The spooler names the folder for the given environment, so the file lands where a driver of
    // that environment has its files. An empty path tells the caller that the folder or the file
    // could not be had.
    char folder[MAX_PATH];
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryA(nullptr, environment, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed))
        return "";
    std::string path = std::string(folder) + "\\quadrel.ppd";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return "";
    // One byte less than the array, so the terminating zero stays out of the file. Binary mode
    // keeps the line ends as they stand in the literal.
    std::fwrite(kPpd, 1, sizeof kPpd - 1, file);
    std::fclose(file);
    return path;
}

} // namespace

bool InstallTestPrinter()
{
    // Arrays rather than literals, because the spooler structures take pointers to writable
    // characters.
    char driver[64], environment[] = "Windows x64", module[] = "wineps.drv", data[] = "quadrel.ppd";
    if (WritePpd(environment).empty())
        return false;
    lstrcpynA(driver, kDriverName, sizeof driver);
    DRIVER_INFO_3A info{};
    info.cVersion = 3;
    info.pName = driver;
    info.pEnvironment = environment;
    info.pDriverPath = module;
    // A bare file name, the same one WritePpd used in the driver folder. The two have to be
    // changed together.
    info.pDataFile = data;
    info.pConfigFile = module;
    // Only the error for an existing driver is let through; after it the printer can still be
    // added under the same driver name.
    if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&info)) &&
        GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED)
        return false;

    char name[64], port[] = "FILE:", processor[] = "WinPrint", datatype[] = "RAW";
    lstrcpynA(name, kTestPrinterName, sizeof name);
    PRINTER_INFO_2A printer{};
    printer.pPrinterName = name;
    printer.pPortName = port;
    printer.pDriverName = driver;
    printer.pPrintProcessor = processor;
    printer.pDatatype = datatype;
    // The handle is needed only as a sign of success. Closing it does not remove the printer,
    // which stays installed after the process ends.
    HANDLE added = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&printer));
    if (added)
        ClosePrinter(added);
    else if (GetLastError() != ERROR_PRINTER_ALREADY_EXISTS)
        return false;
    // Done for an existing printer too, since another one may have become the default in the
    // meantime.
    return SetDefaultPrinterA(kTestPrinterName) != FALSE;
}
