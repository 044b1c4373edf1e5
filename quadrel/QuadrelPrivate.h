// What the library's own files share: process-wide state and internal calls.
// Everything runs on the host's UI thread; nothing here is locked.
#pragma once

#include "Quadrel.h"
#include "QuadrelIds.h"

#include <string>
#include <vector>

// --- start-up and environment ---
extern HMODULE g_QuadrelModule;
extern int16_t IsWin9x;
extern HWND g_FrameWindow;
extern HWND g_ClientWindow;
extern char g_ApplicationName[64];
extern char g_RegistryKey[256];
extern char g_ParentKey[256];
extern char g_SetupDialogCaption[256];

// The driver patch flags read at QuadrelInit.
struct DriverPatchFlags {
    BOOL badScreenPattern;
    BOOL badMemoryDCPattern;
    BOOL badTextRotation;
    BOOL badPatternXorMode;
    BOOL badLineDrawing;
    BOOL badTextLengthAdjusting;
    BOOL badTransparentBltOnPrinter;
    BOOL badTransparentBltOnOffScreen;
};
extern DriverPatchFlags g_DriverPatches;
extern uint32_t g_PlotterPortMask; // bit 0 COM1 ... bit 3 COM4, bit 4 LPT1 ... bit 6 LPT3

// Message boxes of the start-up go through this seam so tests can see them.
extern int(WINAPI* g_QdMessageBox)(HWND, LPCSTR, LPCSTR, UINT);

// The load-time step: version check and module registration.
bool QuadrelAttach(HMODULE module);
void QuadrelDetach(HMODULE module);
// True when the module's file version is 9.0.x.
bool CheckOwnVersion(HMODULE module);
// Clears every start-up global, so a test can run QuadrelInit again.
void ResetQuadrelState();
void GraphicsStartup();
void GraphicsShutdown();
void ResizeMainPort();
LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ClientWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// --- registry (below the InitBlock's key) ---
bool ReadRegValue(const char* subkey, const char* section, const char* valueName, void* data, DWORD* size,
                  DWORD expectedType);
bool WriteRegValue(const char* subkey, const char* section, const char* valueName, const void* data, DWORD size,
                   DWORD type);
DWORD ReadPrefDword(UINT sectionId, UINT nameId, DWORD defaultValue, bool writeBack);
void WritePrefDword(UINT sectionId, UINT nameId, DWORD value);
void ReadDriverPatchFlags();
void ReadPlotterPortFlags();

// --- geometry ---
void RectToRECT(const Rect* r, RECT* out);
int16_t RoundToShort(double value);
int32_t RoundToLong(double value);

// --- regions ---
void SetEmptyRegion(RgnHandle region);
void SetRectRegion(RgnHandle region, int16_t left, int16_t top, int16_t right, int16_t bottom);
void CopyRegion(RgnHandle source, RgnHandle destination);
void RegionToHrgn(RgnHandle region);
int SelectClipScaled(HDC dc, HRGN region);
// Selects the current port's clip region into its context and its picture's.
void SelectPortClip();
// Total handle size that the region's polygon data needs, or 0 when its counts
// do not fit the handle (host-written data is not trusted).
size_t PolygonDataSize(RgnHandle region);

// --- ports and patterns ---
extern GrafPtr CurrentPort;
extern Rect CurrentBounds;
extern PortRecord MainPort;
bool IsColorPort(const PortRecord* port);
Rect* PortRect(PortRecord* port);
void InitPrinterPort(GrafPtr port);
void InitColorPort(GrafPtr port);
void OpenPortDC(GrafPtr port);
void DisposePort(GrafPtr port);
void DisposeColorPort(GrafPtr port);
void LoadStandardPattern(Pattern* destination, int resourceId, int index);
void SetBackPattern(GrafPtr port, const Pattern* pattern);
void SetPenPattern(GrafPtr port, const Pattern* pattern);
void SetFillPattern(GrafPtr port, const Pattern* pattern);
void GetPenPattern(GrafPtr port, Pattern* out);
int TransferModeToRop2(int mode);
int SetPortRop2(int code);
HBRUSH PatternToBrush(const Pattern* pattern);
HBRUSH SelectPatternBrush(const Pattern* pattern, HBRUSH brush);
HPEN SelectCachedPen(int width, COLORREF colour, HPEN pen);
HPEN FindCachedPen(int width, COLORREF colour);
int FindCachedBrush(const Pattern* pattern);
void DeselectPen(HDC dc);
void DeselectBrush(HDC dc);
void RealizeBrushWin9x(HDC dc, HBRUSH brush, bool select);
// Selects the port's pen pattern brush and a pen of its width and colour.
void SelectPortPenAndBrush(GrafPtr port);
void KillHandleIfAny(Handle handle);

// The standard patterns loaded at start-up (index 1 to 5 of "PATS" 1).
enum StandardPattern { kPatBlack = 1, kPatDarkGrey, kPatGrey, kPatLightGrey, kPatWhite };
extern Pattern g_StandardPatterns[5];
const Pattern& StandardPatternOf(StandardPattern which);

// --- GDI caches ---
struct GdiCacheEntry {
    HGDIOBJ object;
    int32_t useCount;
    uint8_t key[8];
};
static_assert(sizeof(GdiCacheEntry) == 24, "cache entries are 24 bytes");

struct GdiCacheTable {
    Handle entries; // capacity x entry size bytes
    int32_t entrySize;
    int32_t capacity;
    int32_t count;
};
constexpr int32_t kCacheStep = 20;

extern GdiCacheTable* BrushCache; // null without caches
extern GdiCacheTable* PenCache;   // never created: pens are made per selection
GdiCacheEntry* CacheEntries(GdiCacheTable* table);
bool CreateGdiCaches();
void DeleteGdiCaches();
bool ResizeCacheTable(GdiCacheTable* table, int32_t capacity, int32_t count);
// Lowers the entry's use count; true when the table asks for compaction.
// *follow, when given, is an index the caller holds: it keeps pointing at its entry.
bool ReleaseCacheEntry(GdiCacheTable* table, int32_t index, int32_t* follow);
bool AddCacheEntry(GdiCacheTable* table, const GdiCacheEntry& entry);
void CompactCacheTable(GdiCacheTable* table);
int32_t FindCacheObject(GdiCacheTable* table, HGDIOBJ object);

// --- screen device ---
struct ScreenDeviceRecord {
    int16_t reserved00;
    uint8_t reserved02[6];
    Handle inverseTable;
    int16_t resolution; // 72
    uint8_t reserved12[6];
    PixMapHandle pixelMap;
    uint8_t reserved20[32];
    Rect clientRect;
    int16_t fixed2;
    int16_t fixed16;
    uint8_t reserved4C[36];
    Handle rgbList;
    HPALETTE palette;
    int32_t caps[28];
};
static_assert(sizeof(ScreenDeviceRecord) == 240 && offsetof(ScreenDeviceRecord, pixelMap) == 0x18 &&
                  offsetof(ScreenDeviceRecord, clientRect) == 0x40 && offsetof(ScreenDeviceRecord, rgbList) == 0x70 &&
                  offsetof(ScreenDeviceRecord, caps) == 0x80,
              "ScreenDeviceRecord layout");
typedef ScreenDeviceRecord** ScreenDeviceHandle;
// Indices into ScreenDeviceRecord::caps, in the order they are read.
enum ScreenCap {
    kCapDriverVersion, kCapTechnology, kCapHorzSize, kCapVertSize, kCapHorzRes, kCapVertRes, kCapLogPixelsX,
    kCapLogPixelsY, kCapBitsPixel, kCapPlanes, kCapNumBrushes, kCapNumPens, kCapNumMarkers, kCapNumFonts,
    kCapNumColors, kCapAspectX, kCapAspectY, kCapAspectXY, kCapPDeviceSize, kCapClipCaps, kCapSizePalette,
    kCapNumReserved, kCapColorRes, kCapRasterCaps, kCapCurveCaps, kCapLineCaps, kCapPolygonalCaps, kCapTextCaps,
    kScreenCapCount
};
extern ScreenDeviceHandle ScreenDevice;
extern bool g_PaletteDevice;
extern int(WINAPI* g_QdGetDeviceCaps)(HDC, int); // seam over the display's capabilities
ScreenDeviceHandle GetScreenDevice();
void FillScreenDevice();
void DisposeScreenDevice();

// --- colour tables (device colour table, inverse table, conversions) ---
struct ColorSpec {
    int16_t value;
    uint16_t red, green, blue;
};
struct ColorTableRecord {
    int32_t seed;
    int16_t flags; // 0x8000: a device table
    int16_t lastIndex;
    ColorSpec entries[1]; // lastIndex + 1 entries
};
static_assert(offsetof(ColorTableRecord, entries) == 8 && sizeof(ColorSpec) == 8, "ColorTableRecord layout");
constexpr int kInverseCells = 4096;
struct InverseTableRecord {
    int32_t seed;
    int16_t resolution; // bits per component
    uint8_t cells[kInverseCells];
};
static_assert(sizeof(InverseTableRecord) == 4104 && offsetof(InverseTableRecord, cells) == 6,
              "InverseTableRecord layout");

extern UINT(WINAPI* g_QdGetSystemPaletteEntries)(HDC, UINT, UINT, PALETTEENTRY*); // seam over the system palette
const std::vector<PALETTEENTRY>& BuiltInPalette(int size); // 2, 16 or 256 entries
int32_t NextColorTableSeed();
void BuildDeviceColorTable(ScreenDeviceHandle device);
void DisposeDeviceColorTable(ScreenDeviceHandle device);
// rgbList holds count entries of blue, green, red, 0; cells has 2^(3 x bits) bytes.
bool BuildInverseTable(int count, const uint8_t* rgbList, int bits, uint8_t* cells);
bool BuildInverseTableSmall(int count, const uint8_t* rgbList, int bits, uint8_t* cells);
bool BuildInverseTableLarge(int count, const uint8_t* rgbList, int bits, uint8_t* cells);
void RgbToHsv(int red, int green, int blue, uint8_t* hue, uint8_t* saturation, uint8_t* value);
COLORREF RGBColorToColorRef(const RGBColor* colour);
void ColorRefToRGBColor(COLORREF colour, RGBColor* out);
void SetRGBColor(RGBColor* out, unsigned red, unsigned green, unsigned blue);

// --- pictures ---
PicHandle OpenPictureWorker(const Rect* frame, bool deviceScale);
// Selects a pen of the port pen's width and colour into the picture's context,
// deleting the picture's previous pen: the picture never shares the port's pen.
void SelectPicturePen(HDC pictureDC, HPEN portPen);

// --- printing ---
// Every call into the spooler and the printer drivers goes through this table,
// so tests can stand in for a driver that raises, refuses or reports oddly.
struct PrinterCalls {
    HDC(WINAPI* createDC)(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* devMode);
    HDC(WINAPI* createIC)(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* devMode);
    int(WINAPI* deviceCapabilities)(LPCSTR device, LPCSTR port, WORD capability, LPSTR output, const DEVMODEA* devMode);
    LONG(WINAPI* documentProperties)(HWND window, HANDLE printer, LPSTR device, PDEVMODEA out, PDEVMODEA in,
                                     DWORD mode);
    BOOL(WINAPI* printDlg)(PRINTDLGA* dialog);
    BOOL(WINAPI* openPrinter)(LPSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSA defaults);
    BOOL(WINAPI* closePrinter)(HANDLE printer);
    BOOL(WINAPI* enumPrinters)(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                               LPDWORD returned);
    int(WINAPI* startDoc)(HDC dc, const DOCINFOA* info);
    int(WINAPI* endDoc)(HDC dc);
    int(WINAPI* abortDoc)(HDC dc);
    int(WINAPI* startPage)(HDC dc);
    int(WINAPI* endPage)(HDC dc);
    int(WINAPI* setAbortProc)(HDC dc, ABORTPROC procedure);
};
extern PrinterCalls g_Printer;
extern const PrinterCalls kSystemPrinterCalls;

// Runs call(context); false when it raised a structured exception that none
// of its own frames handled (error-severity codes other than C++ exceptions):
// its frames are then unwound and the caller goes on.
bool CallCatchingExceptions(void (*call)(void* context), void* context);

HDC ShieldedCreateDC(const char* driver, const char* device, const char* output, const DEVMODEA* devMode);
int ShieldedDeviceCapabilities(const char* device, const char* port, WORD capability, char* output,
                               const DEVMODEA* devMode);
LONG ShieldedDocumentProperties(HWND window, HANDLE printer, const char* device, DEVMODEA* out, DEVMODEA* in,
                                DWORD mode);

// The running job and the Printing Manager's error state.
struct PrintJob {
    THPrint record;
    const char* outputFile;
    int16_t firstPage, lastPage, currentPage;
    double progress;
    volatile LONG aborted;
    HWND dialog;
    int16_t shownFirst, shownLast, shownCurrent;
    double shownProgress;
    bool portAllocated;
};
extern int16_t g_PrintError;
extern bool g_JobFailed;
extern HANDLE g_PrinterHandle;
extern PrintJob g_Job;
// Sets the error state and, for -17 and -192, the job failed flag.
void FailPrinting(int16_t error);
BOOL CALLBACK PrintAbortProc(HDC dc, int code);
INT_PTR CALLBACK PrintProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void UpdateProgressDialog(HDC dc, bool full);
void DrawProgressBlocks(HDC dc, const RECT& area, int filledWidth);
// Shortens a path to the control's width; writes back at most strlen(text) bytes.
void ShortenPathToFit(HWND control, char* text);
void PlaceWindowOver(HWND window, HWND reference, int n);
void FillPrintRecord(THPrint record, HDC context, bool defaults);

// --- printer selection ---
void InitPrinterState();
void DisposePrinterState();
void DefaultPrinter();
bool ValidatePrinter();
// The driver's DEVMODE of the open printer in a new Corbel pointer block.
bool QueryDriverDevMode(DEVMODEA** block, DWORD* size);
UINT_PTR CALLBACK PrintSetupHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The stored DEVMODE when it is marked valid, else null.
const DEVMODEA* ValidDevMode();
bool PrinterNamesSet();
