// Pictures recorded on a port: the handle's header and metafile bytes, played
// back through GDI to see the frame and the records made while recording.
#include "CoreTestSupport.h"
#include "CorbelTestHooks.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// What one playback delivered: record types in order, and the bounds of the last clip record that
// carried a region. The -1 edges remain if none did.
struct Recorded {
    std::vector<DWORD> types;
    RECT clipBox{-1, -1, -1, -1};
};

int CALLBACK CollectRecord(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM context)
{
    auto* recorded = reinterpret_cast<Recorded*>(context);
    recorded->types.push_back(record->iType);
    if (record->iType == EMR_EXTSELECTCLIPRGN) {
        // A record that resets the clip has no region data behind it, so the size is checked
        // before the header is read.
        const auto* clip = reinterpret_cast<const EMREXTSELECTCLIPRGN*>(record);
        if (clip->cbRgnData >= sizeof(RGNDATAHEADER))
            recorded->clipBox = reinterpret_cast<const RGNDATA*>(clip->RgnData)->rdh.rcBound;
    }
    // A nonzero result lets the enumeration go on to the next record.
    return 1;
}

bool Has(const Recorded& recorded, DWORD type)
{
    return std::find(recorded.types.begin(), recorded.types.end(), type) != recorded.types.end();
}

// A memory colour port with its own context and the brush cache, current
// while the test runs.
class PicturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counted before the caches and the port exist, so that TearDown can expect the same
        // number once both are gone.
        m_liveBefore = CorbelLiveBlocks();
        CreateGdiCaches();
        // The port takes its rectangle from this global when it is initialised, so it has to be
        // set first: 100 high, 200 wide.
        CurrentBounds = Rect{0, 0, 100, 200};
        m_port.kind = kPortMemory;
        InitColorPort(&m_port);
        OpenPortDC(&m_port);
        m_previous = CurrentPort;
        // OpenPortDC puts the earlier current port back, so the test makes its own port current by
        // hand. OpenCPicture and the selection calls take no port argument and work on this one.
        CurrentPort = &m_port;
    }
    void TearDown() override
    {
        // The port goes before the caches because its selected brush is an entry of the brush
        // cache. The block count comes last, after both have released their memory.
        DisposeColorPort(&m_port);
        CurrentPort = m_previous;
        DeleteGdiCaches();
        EXPECT_EQ(m_liveBefore, CorbelLiveBlocks()) << "Corbel blocks left alive";
    }
    // Plays the picture's bytes back.
    HENHMETAFILE PlayBack(PicHandle picture)
    {
        // The metafile's bytes follow the header directly in the handle's block, so their length
        // is the handle size less the header. The result is a new metafile that the caller must
        // delete.
        size_t size = BMGetHandleSize(reinterpret_cast<Handle>(picture));
        const BYTE* bytes = reinterpret_cast<const BYTE*>(*picture) + sizeof(PictureHeader);
        return SetEnhMetaFileBits(static_cast<UINT>(size - sizeof(PictureHeader)), bytes);
    }

    PortRecord m_port{};
    GrafPtr m_previous = nullptr;
    long m_liveBefore = 0;
};

TEST_F(PicturesTest, ARecordedPictureCarriesItsFrameAndWhatWasDrawn)
{
    // 72 points high and 144 wide, which is one inch by two.
    const Rect frame{0, 0, 72, 144};
    PicHandle picture = OpenCPicture(&frame);
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(reinterpret_cast<Handle>(picture), m_port.picture);
    ASSERT_NE(nullptr, m_port.pictureDC);
    EXPECT_EQ(-1, m_port.penVisibility);
    HDC reference = m_port.dc;
    // Device pixels per point. A device of 1920 pixels over 508 mm has 1920 * 25.4 / 508 = 96
    // pixels per inch, or 1.33 per point.
    double pointsToPixels = GetDeviceCaps(reference, HORZRES) * 25.4 / GetDeviceCaps(reference, HORZSIZE) / 72.0;

    // Clip, brush and pen are set while the picture is open, so each should leave a record in the
    // metafile.
    const Rect clip{0, 0, 36, 72}; // 72 points wide, 36 high
    ClipRect(&clip);
    const Pattern grey = StandardPatternOf(kPatGrey);
    SelectPatternBrush(&grey, nullptr);
    SelectCachedPen(2, RGB(200, 0, 0), nullptr);
    Rectangle(m_port.pictureDC, 10, 10, 60, 30);
    ClosePicture();

    EXPECT_EQ(0, m_port.penVisibility);
    EXPECT_EQ(nullptr, m_port.picture);
    EXPECT_EQ(nullptr, m_port.pictureDC);
    // Once closed, the picture is self-contained: the header's metafile field is null and the
    // bytes sit in the handle.
    const PictureHeader& header = **picture;
    EXPECT_EQ(1, header.version);
    EXPECT_EQ(32, header.headerSize);
    EXPECT_EQ(nullptr, header.metafile);
    EXPECT_EQ(144, header.frame.right);

    HENHMETAFILE metafile = PlayBack(picture);
    ASSERT_NE(nullptr, metafile);
    ENHMETAHEADER played{};
    ASSERT_TRUE(GetEnhMetaFileHeader(metafile, sizeof played, &played));
    EXPECT_EQ(BMGetHandleSize(reinterpret_cast<Handle>(picture)), sizeof(PictureHeader) + played.nBytes);
    EXPECT_EQ(0, played.rclFrame.left);
    EXPECT_EQ(0, played.rclFrame.top);
    // rclFrame is in hundredths of a millimetre: 144 points are 50.8 mm, hence 5080, and 72 points
    // are 2540.
    EXPECT_EQ(5080, played.rclFrame.right);
    EXPECT_EQ(2540, played.rclFrame.bottom);

    Recorded recorded;
    EnumEnhMetaFile(nullptr, metafile, CollectRecord, &recorded, nullptr);
    EXPECT_TRUE(Has(recorded, EMR_SETMAPMODE));
    EXPECT_TRUE(Has(recorded, EMR_RECTANGLE));
    EXPECT_TRUE(Has(recorded, EMR_CREATEPEN));
    // GDI may record a pattern brush in either form, so one of the two is enough.
    EXPECT_TRUE(Has(recorded, EMR_CREATEMONOBRUSH) || Has(recorded, EMR_CREATEDIBPATTERNBRUSHPT));
    ASSERT_TRUE(Has(recorded, EMR_EXTSELECTCLIPRGN));
    // The clip reaches the picture scaled from points to its device units.
    EXPECT_NEAR(72 * pointsToPixels, recorded.clipBox.right, 1.5);
    // At 96 pixels per inch 36 points become 48 units and 72 become 96; the tolerance of 1.5
    // absorbs rounding.
    EXPECT_NEAR(36 * pointsToPixels, recorded.clipBox.bottom, 1.5);
    DeleteEnhMetaFile(metafile);
    BMKillHandle(reinterpret_cast<Handle>(picture));
}

TEST_F(PicturesTest, ClosingThePictureLeavesThePortItsOwnPen)
{
    const Rect frame{0, 0, 10, 10};
    // Selected before the picture opens, so this pen belongs to the port's own context.
    SelectCachedPen(3, RGB(0, 0, 255), nullptr);
    HPEN portPen = m_port.pen;
    PicHandle picture = OpenCPicture(&frame);
    ASSERT_NE(nullptr, picture);
    EXPECT_NE(portPen, GetCurrentObject(m_port.pictureDC, OBJ_PEN)) << "the picture has a pen of its own";
    ClosePicture();
    // GetObjectType returns 0 for a deleted object. Reading the blue colour back below also shows
    // that the handle still names the same pen.
    EXPECT_NE(0u, GetObjectType(portPen)) << "the port's pen survives the picture";
    EXPECT_EQ(portPen, GetCurrentObject(m_port.dc, OBJ_PEN));
    LOGPEN logical{};
    ASSERT_TRUE(GetObjectW(portPen, sizeof logical, &logical));
    EXPECT_EQ(RGB(0, 0, 255), logical.lopnColor);
    BMKillHandle(reinterpret_cast<Handle>(picture));
}

TEST_F(PicturesTest, TheBrushCacheCountsThePicturesSelection)
{
    const Pattern grey = StandardPatternOf(kPatGrey);
    SelectPatternBrush(&grey, nullptr);
    // The index is looked up anew for each check because entries can change position when a brush
    // is selected or released.
    int32_t index = FindCachedBrush(&grey);
    ASSERT_GE(index, 0);
    EXPECT_EQ(1, CacheEntries(BrushCache)[index].useCount);
    const Rect frame{0, 0, 10, 10};
    PicHandle picture = OpenCPicture(&frame);
    // The port and the open picture each hold the brush, hence two uses; closing drops the
    // picture's one.
    EXPECT_EQ(2, CacheEntries(BrushCache)[FindCachedBrush(&grey)].useCount);
    ClosePicture();
    EXPECT_EQ(1, CacheEntries(BrushCache)[FindCachedBrush(&grey)].useCount);
    EXPECT_EQ(m_port.brush, GetCurrentObject(m_port.dc, OBJ_BRUSH));
    EXPECT_NE(0u, GetObjectType(m_port.brush));
    BMKillHandle(reinterpret_cast<Handle>(picture));
}

TEST_F(PicturesTest, OpeningASecondPictureFinishesTheFirst)
{
    const Pattern grey = StandardPatternOf(kPatGrey);
    SelectPatternBrush(&grey, nullptr);
    const Rect frame{0, 0, 72, 72};
    PicHandle first = OpenCPicture(&frame);
    ASSERT_NE(nullptr, first);
    Rectangle(m_port.pictureDC, 1, 1, 20, 20);
    // Kept because the second OpenCPicture replaces the port's picture context.
    HDC firstDC = m_port.pictureDC;
    PicHandle second = OpenCPicture(&frame);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0u, GetObjectType(firstDC)) << "the first metafile context is closed";
    // Still -1 and not -2: finishing the first picture undoes its step before the second takes its
    // own.
    EXPECT_EQ(-1, m_port.penVisibility);
    EXPECT_EQ(nullptr, (*first)->metafile);
    HENHMETAFILE played = PlayBack(first);
    ASSERT_NE(nullptr, played) << "the first picture holds its bytes";
    Recorded recorded;
    EnumEnhMetaFile(nullptr, played, CollectRecord, &recorded, nullptr);
    EXPECT_TRUE(Has(recorded, EMR_RECTANGLE));
    DeleteEnhMetaFile(played);

    ClosePicture();
    EXPECT_EQ(0, m_port.penVisibility);
    EXPECT_EQ(1, CacheEntries(BrushCache)[FindCachedBrush(&grey)].useCount) << "each picture gave its brush back";
    // Nothing was drawn here, yet a metafile always has a header and an end record, so the handle
    // is larger than the picture header.
    EXPECT_GT(BMGetHandleSize(reinterpret_cast<Handle>(second)), sizeof(PictureHeader));
    BMKillHandle(reinterpret_cast<Handle>(first));
    BMKillHandle(reinterpret_cast<Handle>(second));
}

TEST_F(PicturesTest, OpeningFailsCleanlyAndClosingWithoutAPictureDoesNothing)
{
    // Without an open picture the pen visibility must stay at 0; raising it here would unbalance
    // the next open and close.
    ClosePicture();
    EXPECT_EQ(0, m_port.penVisibility);
    EXPECT_EQ(nullptr, OpenCPicture(nullptr));
    // Makes the next Corbel allocation fail; passing 0 switches the failure off again. The port
    // must show no trace of the failed open, neither a picture nor a hidden pen.
    CorbelFailAllocation(1);
    const Rect frame{0, 0, 10, 10};
    EXPECT_EQ(nullptr, OpenCPicture(&frame));
    CorbelFailAllocation(0);
    EXPECT_EQ(nullptr, m_port.picture);
    EXPECT_EQ(0, m_port.penVisibility);
}

} // namespace
