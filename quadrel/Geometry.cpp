// Point, Rect and Fixed arithmetic. Pure functions; null pointers do nothing.
#include "QuadrelPrivate.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

bool IsEmpty(const Rect& r)
{
    return !(r.top < r.bottom && r.left < r.right);
}

} // namespace

// Sets the four fields, each cut to 16 bits.
QDAPI void MSetRect(Rect* r, int left, int top, int right, int bottom)
{
    if (!r)
        return;
    r->left = static_cast<int16_t>(left);
    r->top = static_cast<int16_t>(top);
    r->right = static_cast<int16_t>(right);
    r->bottom = static_cast<int16_t>(bottom);
}

QDAPI void MOffsetRect(Rect* r, int dh, int dv)
{
    if (!r)
        return;
    r->left = static_cast<int16_t>(r->left + dh);
    r->right = static_cast<int16_t>(r->right + dh);
    r->top = static_cast<int16_t>(r->top + dv);
    r->bottom = static_cast<int16_t>(r->bottom + dv);
}

// True when left <= h < right and top <= v < bottom.
QDAPI Boolean MPtInRect(Point pt, const Rect* r)
{
    return r && r->left <= pt.h && pt.h < r->right && r->top <= pt.v && pt.v < r->bottom;
}

// True for an empty rectangle; false for a null one.
QDAPI BOOL EmptyRect(const Rect* r)
{
    return r && IsEmpty(*r);
}

// Shrinks by dh and dv on each side; an empty result becomes all zero.
QDAPI void QdInsetRect(Rect* r, int dh, int dv)
{
    if (!r)
        return;
    r->left = static_cast<int16_t>(r->left + dh);
    r->right = static_cast<int16_t>(r->right - dh);
    r->top = static_cast<int16_t>(r->top + dv);
    r->bottom = static_cast<int16_t>(r->bottom - dv);
    if (IsEmpty(*r))
        *r = Rect{};
}

// The intersection into out (which may be a or b); false and all zero when empty.
QDAPI Boolean SectRect(const Rect* a, const Rect* b, Rect* out)
{
    if (!a || !b || !out)
        return false;
    Rect section{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
                 std::min(a->right, b->right)};
    if (IsEmpty(section)) {
        *out = Rect{};
        return false;
    }
    *out = section;
    return true;
}

QDAPI void Pt2Rect(Point a, Point b, Rect* out)
{
    if (out)
        *out = Rect{std::min(a.v, b.v), std::min(a.h, b.h), std::max(a.v, b.v), std::max(a.h, b.h)};
}

QDAPI void AddPt(Point src, Point* dst)
{
    if (!dst)
        return;
    dst->h = static_cast<int16_t>(dst->h + src.h);
    dst->v = static_cast<int16_t>(dst->v + src.v);
}

QDAPI void SubPt(Point src, Point* dst)
{
    if (!dst)
        return;
    dst->h = static_cast<int16_t>(dst->h - src.h);
    dst->v = static_cast<int16_t>(dst->v - src.v);
}

QDAPI void SetPt(Point* pt, int h, int v)
{
    if (!pt)
        return;
    pt->h = static_cast<int16_t>(h);
    pt->v = static_cast<int16_t>(v);
}

QDAPI Boolean EqualPt(Point a, Point b)
{
    return a.h == b.h && a.v == b.v;
}

// The angle of the point seen from the rectangle's centre, clockwise from 12
// o'clock, with the rectangle treated as a square; 0 for an empty rectangle or
// the centre itself.
QDAPI void PtToAngle(const Rect* r, Point pt, int16_t* angle)
{
    if (!angle)
        return;
    *angle = 0;
    if (!r || IsEmpty(*r))
        return;
    double height = r->bottom - r->top;
    double width = r->right - r->left;
    double dx = (pt.h - (r->left + r->right) / 2.0) * height;
    double dy = (pt.v - (r->top + r->bottom) / 2.0) * width;
    if (std::fabs(dx) < 1e-5 && std::fabs(dy) < 1e-5)
        return;
    int a = 90 - RoundToShort(ArcTan2(-dy, dx) * 180.0 / kPi);
    *angle = static_cast<int16_t>(a < 0 ? a + 360 : a);
}

// The low 16 bits of the value as the integer part.
QDAPI Fixed Long2Fix(long value)
{
    return static_cast<Fixed>((static_cast<uint32_t>(value) & 0xFFFF) << 16);
}

QDAPI double ArcTan2(double y, double x)
{
    if (std::fabs(y) <= 1e-5 && std::fabs(x) <= 1e-5)
        return 0.0;
    return std::atan2(y, x);
}

QDAPI void RECT2Rect(const RECT* source, Rect* out)
{
    if (!source || !out)
        return;
    out->top = static_cast<int16_t>(source->top);
    out->left = static_cast<int16_t>(source->left);
    out->bottom = static_cast<int16_t>(source->bottom);
    out->right = static_cast<int16_t>(source->right);
}

void RectToRECT(const Rect* r, RECT* out)
{
    if (r && out)
        *out = RECT{r->left, r->top, r->right, r->bottom};
}

int16_t RoundToShort(double value)
{
    if (value > 32767.0)
        return 32767;
    if (value < -32767.0)
        return -32767;
    return static_cast<int16_t>(std::round(value));
}

int32_t RoundToLong(double value)
{
    if (value > 2147483647.0)
        return 2147483647;
    if (value < -2147483647.0)
        return -2147483647;
    return static_cast<int32_t>(std::round(value));
}
