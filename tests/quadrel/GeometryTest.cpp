// Point and rectangle arithmetic, with the rounding and clamping rules.
#include "QuadrelPrivate.h"

#include <cmath>
#include <gtest/gtest.h>

// GoogleTest picks this up to print a Rect in a failure message. The fields come out as top, left,
// bottom, right, the same order as the brace initialisers in the tables below.
std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "(t" << r.top << " l" << r.left << " b" << r.bottom << " r" << r.right << ")";
}

// EXPECT_EQ on two Rect values needs this; the four edges are compared as they stand, so two empty
// rectangles with different edges are unequal.
bool operator==(const Rect& a, const Rect& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

namespace {

// Takes v before h, whereas SetPt, MSetRect and MOffsetRect take the horizontal value first.
// Mixing the two orders up swaps the axes without a compile error.
Point Pt(int v, int h)
{
    return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

TEST(GeometryTest, PointInRectCountsTheLeftAndTopEdgesOnly)
{
    // Top 10, left 20, bottom 30, right 40. The point v29 h39 is the last one inside, since v30
    // and h40 lie on the excluded edges.
    const Rect r{10, 20, 30, 40};
    const struct {
        Point pt;
        bool inside;
    } cases[] = {{Pt(10, 20), true}, {Pt(29, 39), true}, {Pt(20, 40), false}, {Pt(30, 25), false},
                 {Pt(9, 25), false}, {Pt(20, 19), false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.inside, MPtInRect(c.pt, &r) != 0) << "v" << c.pt.v << " h" << c.pt.h;
    EXPECT_EQ(0, MPtInRect(Pt(15, 25), nullptr));
}

TEST(GeometryTest, InsetRectZeroesAnEmptyResult)
{
    // An inset of dh 5 brings left and right together at 5, so the result is all zero rather than
    // 0,5,10,5. Negative values grow the rectangle: dv -3 moves top to -3 and bottom to 13.
    const struct {
        Rect in;
        int dh, dv;
        Rect out;
    } cases[] = {{{0, 0, 10, 10}, 5, 0, {0, 0, 0, 0}},  {{0, 0, 10, 10}, 4, 4, {4, 4, 6, 6}},
                 {{0, 0, 10, 10}, -2, -3, {-3, -2, 13, 12}}, {{0, 0, 10, 10}, 0, 6, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        Rect r = c.in;
        QdInsetRect(&r, c.dh, c.dv);
        EXPECT_EQ(c.out, r) << "inset by " << c.dh << "," << c.dv;
    }
}

TEST(GeometryTest, SectRectGivesZeroAndFalseWhenNothingOverlaps)
{
    // Rectangles that share just an edge do not overlap: the second pair meets at h 10, the third
    // at v 10. In the last pair top is max(-5, -10) = -5 and right is min(5, 10) = 5.
    const struct {
        Rect a, b;
        bool overlaps;
        Rect out;
    } cases[] = {{{0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}},
                 {{0, 0, 10, 10}, {0, 10, 10, 20}, false, {0, 0, 0, 0}},
                 {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {0, 0, 0, 0}},
                 {{-5, -5, 5, 5}, {-10, 0, 0, 10}, true, {-5, 0, 0, 5}}};
    for (const auto& c : cases) {
        // Starts as ones so that the zero rectangle expected without an overlap has to be written
        // by the call.
        Rect out{1, 1, 1, 1};
        EXPECT_EQ(c.overlaps, SectRect(&c.a, &c.b, &out) != 0) << c.a << c.b;
        EXPECT_EQ(c.out, out) << c.a << c.b;
    }
}

TEST(GeometryTest, SectRectMayWriteIntoEitherInput)
{
    Rect a{0, 0, 10, 10}, b{5, 5, 20, 20};
    ASSERT_TRUE(SectRect(&a, &b, &a));
    EXPECT_EQ((Rect{5, 5, 10, 10}), a);
    // Here the second input is the target. Each edge must come from the original values: top
    // max(0, 2) = 2, right min(10, 20) = 10.
    Rect c{0, 0, 10, 10}, d{2, 3, 4, 20};
    ASSERT_TRUE(SectRect(&c, &d, &d));
    EXPECT_EQ((Rect{2, 3, 4, 10}), d);
}

TEST(GeometryTest, EmptyRectAndRectSetters)
{
    const Rect flat{5, 5, 5, 10};
    const Rect full{0, 0, 1, 1};
    // A null rectangle does not count as empty, unlike one whose top equals its bottom.
    EXPECT_FALSE(EmptyRect(nullptr));
    EXPECT_TRUE(EmptyRect(&flat));
    EXPECT_FALSE(EmptyRect(&full));

    Rect r{};
    // Arguments run left, top, right, bottom and are cut to 16 bits: 70000 - 65536 leaves 4464 as
    // the right edge. The offset by 10 then makes it 4474.
    MSetRect(&r, 1, 2, 70000, -3);
    EXPECT_EQ((Rect{2, 1, -3, static_cast<int16_t>(70000 & 0xFFFF)}), r);
    MOffsetRect(&r, 10, -2);
    EXPECT_EQ((Rect{0, 11, -5, static_cast<int16_t>((70000 & 0xFFFF) + 10)}), r);
    MSetRect(nullptr, 1, 2, 3, 4);
    MOffsetRect(nullptr, 1, 2);

    // RECT lists left first and Rect lists top first, so the conversion has to go by field; 70000
    // is cut to 4464 here as well.
    RECT win{-7, 8, 70000, 12};
    RECT2Rect(&win, &r);
    EXPECT_EQ((Rect{8, -7, 12, static_cast<int16_t>(70000 & 0xFFFF)}), r);
    RECT back{};
    RectToRECT(&r, &back);
    EXPECT_EQ(-7, back.left);
    EXPECT_EQ(12, back.bottom);
}

TEST(GeometryTest, PointArithmeticWrapsIn16Bits)
{
    Point p = Pt(10, 20);
    // 20 + 32760 = 32780 does not fit in 16 bits and wraps to 32780 - 65536 = -32756.
    AddPt(Pt(5, 32760), &p);
    EXPECT_EQ(15, p.v);
    EXPECT_EQ(-32756, p.h);
    SubPt(Pt(20, 1), &p);
    EXPECT_EQ(-5, p.v);
    EXPECT_EQ(-32757, p.h);
    SetPt(&p, 3, 4);
    EXPECT_EQ(4, p.v);
    EXPECT_EQ(3, p.h);
    EXPECT_TRUE(EqualPt(Pt(4, 3), p));
    EXPECT_FALSE(EqualPt(Pt(3, 4), p));

    Rect r{};
    // The corners may come in any order: top is min(10, -1) = -1 and left is min(2, 7) = 2.
    Pt2Rect(Pt(10, 2), Pt(-1, 7), &r);
    EXPECT_EQ((Rect{-1, 2, 10, 7}), r);
}

TEST(GeometryTest, PtToAngleRunsClockwiseFromTwelveOnAStretchedSquare)
{
    // The centre is v50 h100. The top right corner gives 45 although its true direction is about
    // 63 degrees, because the rectangle is treated as a square. The centre itself gives 0.
    const Rect wide{0, 0, 100, 200};
    const struct {
        Point pt;
        int16_t angle;
    } cases[] = {{Pt(0, 200), 45}, {Pt(100, 100), 180}, {Pt(50, 100), 0}, {Pt(0, 100), 0},
                 {Pt(50, 200), 90}, {Pt(50, 0), 270},   {Pt(100, 0), 225}};
    for (const auto& c : cases) {
        int16_t angle = -1;
        PtToAngle(&wide, c.pt, &angle);
        EXPECT_EQ(c.angle, angle) << "v" << c.pt.v << " h" << c.pt.h;
    }
    // For an empty or null rectangle the angle is still written, as the preset 99 shows.
    const Rect empty{10, 10, 10, 20};
    int16_t angle = 99;
    PtToAngle(&empty, Pt(0, 0), &angle);
    EXPECT_EQ(0, angle);
    angle = 99;
    PtToAngle(nullptr, Pt(0, 0), &angle);
    EXPECT_EQ(0, angle);
}

TEST(GeometryTest, RoundingAndFixedConversions)
{
    // Halves round away from zero, and out-of-range values clamp to 32767 on both sides, so -40000
    // gives -32767 and not -32768.
    const struct {
        double in;
        int16_t out;
    } shorts[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {40000, 32767}, {-40000, -32767}, {-32767.4, -32767}};
    for (const auto& c : shorts)
        EXPECT_EQ(c.out, RoundToShort(c.in)) << c.in;
    EXPECT_EQ(2147483647, RoundToLong(3e10));
    EXPECT_EQ(-2147483647, RoundToLong(-3e10));
    EXPECT_EQ(-8, RoundToLong(-7.5));

    // The low 16 bits of the number become the high half of the Fixed: 70000 keeps 4464, and -1
    // becomes 0xFFFF0000.
    EXPECT_EQ(4464 * 65536, Long2Fix(70000));
    EXPECT_EQ(static_cast<Fixed>(0xFFFF0000u), Long2Fix(-1));
    EXPECT_EQ(0, ArcTan2(0, 0));
    // Two arguments this close to zero count as no direction and give 0, where std::atan2 would
    // return about 2.36.
    EXPECT_EQ(0, ArcTan2(1e-6, -1e-6));
    EXPECT_DOUBLE_EQ(std::atan2(1.0, -1.0), ArcTan2(1.0, -1.0));
}

} // namespace
