// The built library loaded by name, as a Toolbox host loads it: its exports,
// the 32-bit Point convention, InsetRect beside user32's, and start-up.
#include "CorbelTestHooks.h"
#include "HostWindows.h"

#include <gtest/gtest.h>

namespace {

// The included list holds the names as string literals, one array element each, so a name added
// there is tested without a change here.
const char* const kExports[] = {
#include "QuadrelExports.inc"
};

// A host reads and sets the printing flags as one-byte bool variables.
static_assert(sizeof validHPrnDevMode == 1 && sizeof noPrnAbortDlg == 1 && sizeof usePrinterRes == 1 &&
                  sizeof ditherOnPrinter == 1,
              "the exported printing flags are bool");

// Packs v into the low 16 bits and h into the high 16. Each goes through uint16_t first, or the
// sign bits of a negative v would spill into the half that belongs to h: Packed(-3, 7) gives
// 0x0007FFFD.
uint32_t Packed(int16_t v, int16_t h)
{
    return static_cast<uint16_t>(v) | static_cast<uint32_t>(static_cast<uint16_t>(h)) << 16;
}

class QuadrelDllTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counted before the load, so that blocks the library allocates while it is being loaded
        // are part of the balance TearDown checks.
        m_liveBefore = CorbelLiveBlocks();
        m_module = LoadLibraryA("Quadrel.dll");
        ASSERT_NE(nullptr, m_module);
    }
    void TearDown() override
    {
        // The host windows go first, while the library's code is still mapped, because destroying
        // them shuts the graphics down. QuadrelExit follows and FreeLibrary comes last. After a
        // failed load m_module is null and there is nothing to leave or free.
        m_host.reset();
        if (m_module) {
            if (auto exit = Get<void (*)()>("QuadrelExit"))
                exit();
            FreeLibrary(m_module);
        }
        // Compared only after the unload, so blocks that the library releases while it leaves
        // still count as freed.
        EXPECT_EQ(m_liveBefore, CorbelLiveBlocks()) << "Corbel blocks left alive";
    }
    // Looks an export up and gives it the type the caller names. The result is null when the name
    // is not exported, so tests check the pointers before calling through them. The step through
    // void* lets the same template serve Get<void*> and function types.
    template <typename F>
    F Get(const char* name)
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
    }

    // Null means nothing is left to unload. A test that frees the module itself must clear this,
    // or TearDown would free it again.
    HMODULE m_module = nullptr;
    std::unique_ptr<HostWindows> m_host;
    TestRegistryKey m_key{"dll"};
    long m_liveBefore = 0;
};

TEST_F(QuadrelDllTest, ExportsEveryNameOfTheList)
{
    // EXPECT rather than ASSERT, so that one run names each missing export instead of stopping at
    // the first.
    for (const char* name : kExports)
        EXPECT_NE(nullptr, Get<void*>(name)) << name;
}

TEST_F(QuadrelDllTest, PointsTravelIn32BitsWithVInTheLowWord)
{
    // Points are declared as uint32_t here, so the test fixes the bits that are passed and does
    // not lean on how the compiler passes a small struct.
    auto ptInRect = Get<Boolean (*)(uint32_t, const Rect*)>("MPtInRect");
    auto addPt = Get<void (*)(uint32_t, Point*)>("AddPt");
    auto pt2Rect = Get<void (*)(uint32_t, uint32_t, Rect*)>("Pt2Rect");
    ASSERT_TRUE(ptInRect && addPt && pt2Rect);
    const Rect tall{0, 0, 100, 10}; // 10 wide, 100 high
    // v = 50 lies within the height of 100 and h = 5 within the width of 10. With the halves
    // swapped h = 50 is outside the width, so a library that mixed them up would fail both checks.
    EXPECT_TRUE(ptInRect(Packed(50, 5), &tall));
    EXPECT_FALSE(ptInRect(Packed(5, 50), &tall));
    Point p{1, 2};
    addPt(Packed(10, 20), &p);
    EXPECT_EQ(11, p.v);
    EXPECT_EQ(22, p.h);
    Rect r{};
    // The two corners are given in mixed order. The smaller of each pair must become top and left:
    // v of -3 and 4 gives top -3 and bottom 4, h of 7 and -8 gives left -8 and right 7.
    pt2Rect(Packed(-3, 7), Packed(4, -8), &r);
    EXPECT_EQ(-3, r.top);
    EXPECT_EQ(-8, r.left);
    EXPECT_EQ(4, r.bottom);
    EXPECT_EQ(7, r.right);
}

TEST_F(QuadrelDllTest, InsetRectIsExportedUnderItsToolboxName)
{
    auto inset = Get<void (*)(Rect*, int, int)>("InsetRect");
    ASSERT_NE(nullptr, inset);
    Rect r{0, 0, 10, 10};
    inset(&r, 4, 4);
    EXPECT_EQ(4, r.top);
    EXPECT_EQ(6, r.right);
    // The first inset left 4 to 6 in both directions. Another 5 horizontally would put left at 9
    // and right at 1, so the rectangle is empty and right reads 0 instead of 1.
    inset(&r, 5, 0);
    EXPECT_EQ(0, r.right) << "an empty result is zeroed";

}

TEST_F(QuadrelDllTest, AHostInitialisesTheLibraryAndReadsItsStrings)
{
    auto init = Get<BOOL (*)(const InitBlock*)>("QuadrelInit");
    auto loadString = Get<int (*)(UINT, char*, int)>("LoadWinString");
    auto gestalt = Get<int16_t (*)(uint32_t, int32_t*)>("Gestalt");
    auto newRgn = Get<RgnHandle (*)()>("NewRgn");
    auto rectRgn = Get<void (*)(RgnHandle, const Rect*)>("RectRgn");
    auto setClip = Get<void (*)(RgnHandle)>("SetClip");
    auto getClip = Get<void (*)(RgnHandle)>("GetClip");
    auto disposeRgn = Get<void (*)(RgnHandle)>("DisposeRgn");
    ASSERT_TRUE(init && loadString && gestalt && newRgn && rectRgn && setClip && getClip && disposeRgn);

    m_host = std::make_unique<HostWindows>();
    InitBlock block = MakeInitBlock(m_host->Frame(), m_key.Path());
    ASSERT_TRUE(init(&block));
    EXPECT_EQ(8u, m_key.ValueCount("Driver Error Patch"));
    EXPECT_EQ(7u, m_key.ValueCount("Plotter/Digitizer"));

    char text[256] = "";
    // The length leaves out the terminator: 7 + 1 + 9 characters.
    EXPECT_EQ(17, loadString(49180, text, sizeof text));
    EXPECT_STREQ("Plotter/Digitizer", text);
    int32_t response = 0;
    EXPECT_EQ(0, gestalt(0x71642020 /* 'qd  ' */, &response));
    EXPECT_EQ(0x200, response);

    // The main port takes a copy of the host's region: it keeps its clip
    // after the host disposed of the region it set.
    RgnHandle region = newRgn();
    // Rect runs top, left, bottom, right, while RECT starts with left. These numbers therefore
    // come back below as left 6, top 5, right 60, bottom 50.
    const Rect r{5, 6, 50, 60};
    rectRgn(region, &r);
    setClip(region);
    disposeRgn(region);
    RgnHandle clip = newRgn();
    getClip(clip);
    EXPECT_EQ(6, (*clip)->boundingBox.left);
    EXPECT_EQ(5, (*clip)->boundingBox.top);
    EXPECT_EQ(60, (*clip)->boundingBox.right);
    EXPECT_EQ(50, (*clip)->boundingBox.bottom);
    // The record holds its box and its GDI region separately, so both are compared. SIMPLEREGION
    // says that the region is a single rectangle.
    RECT box{};
    EXPECT_EQ(SIMPLEREGION, GetRgnBox((*clip)->region, &box));
    EXPECT_EQ(6, box.left);
    EXPECT_EQ(5, box.top);
    EXPECT_EQ(60, box.right);
    EXPECT_EQ(50, box.bottom);
    disposeRgn(clip);
    m_host.reset(); // the client's destruction shuts the graphics down
}

TEST_F(QuadrelDllTest, CorbelSearchesTheLibrarysResourcesWhileItIsLoaded)
{
    EXPECT_EQ(m_module, RSSearchResource("PATS", MAKEINTRESOURCEA(1)));
    Handle patterns = RSLoadResource("PATS", MAKEINTRESOURCEA(1));
    ASSERT_NE(nullptr, patterns);
    ASSERT_EQ(40u, BMGetHandleSize(patterns));
    EXPECT_EQ(0x77, static_cast<uint8_t>((*patterns)[8]));
    EXPECT_EQ(0xDD, static_cast<uint8_t>((*patterns)[9]));
    BMKillHandle(patterns);
    // The strcmp pair picks the id. It is nonzero for both names with PATSNAM and PRELOAD_EXTRA,
    // which gives id 1; for MNUM or STRS one call returns 0, which gives 18000.
    for (const char* type : {"PATSNAM", "MNUM", "STRS", "PRELOAD_EXTRA"})
        EXPECT_EQ(m_module, RSSearchResource(type, MAKEINTRESOURCEA(strcmp(type, "MNUM") && strcmp(type, "STRS")
                                                                          ? 1 : 18000)))
            << type;
    FreeLibrary(m_module);
    // Cleared so that TearDown neither calls QuadrelExit nor frees the module a second time.
    m_module = nullptr;
    EXPECT_EQ(nullptr, RSSearchResource("PATS", MAKEINTRESOURCEA(1))) << "unloading removes the module";
}

} // namespace
