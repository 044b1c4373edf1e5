// Gestalt, string resources and monitor work areas.
#include "QuadrelPrivate.h"

namespace {

// Puts the first character in the highest byte, so "qd  " becomes 0x71642020. The array type
// admits only four characters plus the terminator, and the uint8_t casts keep a negative char from
// spreading its sign bits.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 | static_cast<uint8_t>(code[3]);
}

constexpr int16_t kGestaltUndefSelector = -5551;
constexpr int16_t kGestaltAuxFailure = -5553;
constexpr int16_t kGestaltNullResponse = -114;

// The version number of the system's video library (its export by ordinal 2).
int32_t VideoLibraryVersion()
{
    HMODULE video = LoadLibraryA("msvfw32.dll");
    if (!video)
        return 0;
    auto version = reinterpret_cast<DWORD(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(video, MAKEINTRESOURCEA(2))));
    // Must be called before FreeLibrary, after which the pointer may lead to unmapped code. A
    // missing export gives 0, as a missing library does.
    int32_t result = version ? static_cast<int32_t>(version()) : 0;
    FreeLibrary(video);
    return result;
}

} // namespace

// Returns 0 for an answered selector, even where the answer itself is 0, as for "fold". An unknown
// selector also sets *response to 0, while "a/ux" leaves it untouched.
QDAPI int16_t Gestalt(uint32_t selector, int32_t* response)
{
    if (!response)
        return kGestaltNullResponse;
    static const struct {
        uint32_t selector;
        int32_t response;
    } kAnswers[] = {{FourCC("evnt"), 1}, {FourCC("fpu "), 1}, {FourCC("fold"), 0}, {FourCC("help"), 0},
                    {FourCC("ppc "), 0}, {FourCC("rsrc"), 0}, {FourCC("scri"), 0}, {FourCC("fs  "), 6},
                    {FourCC("os  "), 8}, {FourCC("powr"), 2}, {FourCC("proc"), 4}, {FourCC("qd  "), 0x200}};
    for (const auto& answer : kAnswers) {
        if (answer.selector == selector) {
            *response = answer.response;
            return 0;
        }
    }
    // Asked of the system on each call rather than taken from the table; a version of 0 still
    // counts as success.
    if (selector == FourCC("qtim")) {
        *response = VideoLibraryVersion();
        return 0;
    }
    if (selector == FourCC("a/ux"))
        return kGestaltAuxFailure;
    *response = 0;
    return kGestaltUndefSelector;
}

// String resources are stored in blocks of 16: id 35 is entry 3 of block 3. Returns the length
// without the terminator. If the block or entry cannot be read the buffer is left alone, whereas
// an empty entry sets it to "".
QDAPI int LoadWinString(UINT id, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    const char* block = MAKEINTRESOURCEA(id / 16 + 1);
    HMODULE module = RSSearchResource(MAKEINTRESOURCEA(6) /* RT_STRING */, block);
    HRSRC info = module ? FindResourceA(module, block, MAKEINTRESOURCEA(6)) : nullptr;
    HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
    const auto* entry = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
    if (!entry)
        return 0;
    const WCHAR* end = entry + SizeofResource(module, info) / sizeof(WCHAR);
    // Each entry is a length word followed by that many characters, with no terminator, so an
    // empty entry still takes one word.
    for (UINT skip = id % 16; skip > 0 && entry < end; --skip)
        entry += 1 + *entry;
    // The text must end inside the block: with 5 words left, the length word may say at most 4.
    if (entry >= end || *entry > end - entry - 1)
        return 0;
    // The conversion gets one byte less than the buffer holds, which leaves room for the
    // terminator.
    int length = *entry ? CHUnicode2ANSI(entry + 1, *entry, buffer, size - 1, 0, 1, TRUE) : 0;
    buffer[length] = '\0';
    return length;
}

// Looks the monitor functions up at run time and, without them or with a single monitor, falls
// back to the primary work area and then to the full screen size.
QDAPI int GetPointMonitorRect(const POINT* point, RECT* area)
{
    if (!point || !area)
        return 0;
    HMODULE user = GetModuleHandleA("user32.dll");
    auto fromPoint = reinterpret_cast<HMONITOR(WINAPI*)(POINT, DWORD)>(
        reinterpret_cast<void*>(GetProcAddress(user, "MonitorFromPoint")));
    auto info = reinterpret_cast<BOOL(WINAPI*)(HMONITOR, MONITORINFO*)>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetMonitorInfoA")));
    if (fromPoint && info && GetSystemMetrics(SM_CMONITORS) > 1) {
        HMONITOR monitor = fromPoint(*point, MONITOR_DEFAULTTONEAREST);
        // The monitor at (1,1) is taken as the primary one, the only one SPI_GETWORKAREA
        // describes. Others take their work area from GetMonitorInfoA.
        if (monitor == fromPoint(POINT{1, 1}, MONITOR_DEFAULTTONEAREST) &&
            SystemParametersInfoA(SPI_GETWORKAREA, 0, area, 0))
            return 1;
        // Sets cbSize, without which GetMonitorInfoA refuses the structure.
        MONITORINFO details{sizeof details};
        int result = info(monitor, &details);
        *area = details.rcWork;
        return result;
    }
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, area, 0))
        return 1;
    return SetRect(area, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}
