// Per-user registry values below the host's key (HKEY_CURRENT_USER), and the
// driver patch and plotter port flags read at QuadrelInit.
#include "QuadrelPrivate.h"

#include <cstdio>

// Value-initialised, so the patches are off until ReadDriverPatchFlags has run.
DriverPatchFlags g_DriverPatches{};
// Bit n belongs to entry n of kPorts in ReadPlotterPortFlags: COM1 is bit 0, LPT1 bit 4, LPT3 bit
// 6.
uint32_t g_PlotterPortMask = 0;

namespace {

constexpr size_t kPathSize = 256;

// The key path of a value: the host's key, or its parent key and a subkey,
// then the section; cut to 255 characters.
void BuildPath(const char* subkey, const char* section, char (&path)[kPathSize])
{
    std::string text;
    // A null subkey selects the host's own key. A name such as "X" selects a sibling of it, the
    // parent key followed by \X.
    if (!subkey)
        text = g_RegistryKey;
    else if (*subkey)
        text = std::string(g_ParentKey) + "\\" + subkey;
    if (section)
        text += std::string("\\") + section;
    CHTruncate(text.c_str(), path, kPathSize);
}

// The text of a string id, or false when it does not load.
bool LoadName(UINT id, char (&text)[256])
{
    // An empty string has length 0 and so counts as not loaded.
    return LoadWinString(id, text, sizeof text) > 0;
}

} // namespace

// Works in three modes. With a null valueName it only tells whether the key opens; with null data
// it checks the type and hands back the stored size; otherwise it reads the value, with *size as
// the capacity going in and the byte count coming out.
bool ReadRegValue(const char* subkey, const char* section, const char* valueName, void* data, DWORD* size,
                  DWORD expectedType)
{
    char path[kPathSize];
    BuildPath(subkey, section, path);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    if (valueName) {
        DWORD type = 0, stored = 0;
        // This first query fetches type and size only, so a value of another type fails before the
        // caller's buffer is touched.
        ok = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &stored) == ERROR_SUCCESS &&
             type == expectedType;
        if (ok && !data) {
            if (size)
                *size = stored;
        } else if (ok) {
            // Read with the caller's capacity; a value that does not fit fails.
            DWORD capacity = size ? *size : 0;
            // A null size gives capacity 0 and fails here, which is why *size can be written below
            // without a test. A 4-byte value passes with capacity 4; with capacity 2 it fails and
            // *size keeps its 2.
            ok = capacity > 0 && stored <= capacity &&
                 RegQueryValueExA(key, valueName, nullptr, &type, static_cast<BYTE*>(data), &capacity) ==
                     ERROR_SUCCESS;
            if (ok)
                *size = capacity;
        }
    }
    RegCloseKey(key);
    return ok;
}

// Creates the key when it is missing. A null valueName writes the key's default value, and only as
// REG_SZ; with another type the key is still created but the result is false.
bool WriteRegValue(const char* subkey, const char* section, const char* valueName, const void* data, DWORD size,
                   DWORD type)
{
    char path[kPathSize];
    BuildPath(subkey, section, path);
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = false;
    if (valueName && data)
        ok = RegSetValueExA(key, valueName, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    else if (!valueName && type == REG_SZ)
        ok = RegSetValueExA(key, nullptr, 0, REG_SZ, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    // Asks for the change to be written to disk before returning. The outcome does not affect the
    // result, which reports the set call alone.
    RegFlushKey(HKEY_CURRENT_USER);
    return ok;
}

// A sectionId of 0 places the value directly in the host's key. The default comes back when a name
// does not load, the value is absent or it is not a REG_DWORD.
DWORD ReadPrefDword(UINT sectionId, UINT nameId, DWORD defaultValue, bool writeBack)
{
    char section[256] = "", name[256];
    if ((sectionId && !LoadName(sectionId, section)) || !LoadName(nameId, name))
        return defaultValue;
    DWORD value = 0, size = sizeof value;
    if (ReadRegValue(nullptr, sectionId ? section : nullptr, name, &value, &size, REG_DWORD))
        return value;
    // Not reached when a name failed to load, since there would be nothing to write under.
    if (writeBack)
        WritePrefDword(sectionId, nameId, defaultValue);
    return defaultValue;
}

void WritePrefDword(UINT sectionId, UINT nameId, DWORD value)
{
    char section[256] = "", name[256];
    if ((sectionId && !LoadName(sectionId, section)) || !LoadName(nameId, name))
        return;
    WriteRegValue(nullptr, sectionId ? section : nullptr, name, &value, sizeof value, REG_DWORD);
}

void ReadDriverPatchFlags()
{
    // A missing flag is stored as 0, so the value is there to be edited later; a nonzero number
    // turns the patch on.
    auto flag = [](UINT id) { return ReadPrefDword(IDS_DRIVER_ERROR_PATCH, id, 0, true) != 0; };
    DriverPatchFlags& f = g_DriverPatches;
    f.badScreenPattern = flag(IDS_BAD_SCREEN_PATTERN);
    f.badMemoryDCPattern = flag(IDS_BAD_MEMORY_DC_PATTERN);
    f.badTextRotation = flag(IDS_BAD_TEXT_ROTATION);
    f.badLineDrawing = flag(IDS_BAD_LINE_DRAWING);
    f.badTextLengthAdjusting = flag(IDS_BAD_TEXT_LENGTH_ADJUSTING);
    f.badTransparentBltOnPrinter = flag(IDS_BAD_TRANSPARENTBLT_PRINTER);
    f.badTransparentBltOnOffScreen = flag(IDS_BAD_TRANSPARENTBLT_OFFSCREEN);
    f.badPatternXorMode = flag(IDS_BAD_PATTERN_XOR_MODE);
}

// A port without a stored value counts as enabled and is written back as 1. With nothing stored
// the mask ends as 0x7F; with only LPT1 stored as 0 it is 0x6F.
void ReadPlotterPortFlags()
{
    static const char* const kPorts[] = {"COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    char section[256], suffix[256] = "";
    // The section buffer is unset if this fails, so hasSection decides below whether it is passed
    // on. The suffix starts empty instead, which leaves the bare port names when it does not load.
    bool hasSection = LoadName(IDS_PLOTTER_DIGITIZER, section);
    LoadName(IDS_PORT_ENABLED_SUFFIX, suffix);
    g_PlotterPortMask = 0;
    for (unsigned bit = 0; bit < 7; ++bit) {
        char name[300];
        std::snprintf(name, sizeof name, "%s%s", kPorts[bit], suffix);
        DWORD value = 0, size = sizeof value;
        if (!ReadRegValue(nullptr, hasSection ? section : nullptr, name, &value, &size, REG_DWORD)) {
            value = 1;
            WriteRegValue(nullptr, hasSection ? section : nullptr, name, &value, sizeof value, REG_DWORD);
        }
        if (value)
            g_PlotterPortMask |= 1u << bit;
    }
}
