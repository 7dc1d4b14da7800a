// The UI's coordinate functions.
#include "ui/UICoords.h"

#include <cmath>

#include "render/scene/Draw2D.h"

// Converts UI positions to renderer pixels and offers a point test and box placement that depend
// on their arguments alone; at a screen height of 768, (10.7, 20.2) becomes (10, 748).
Vec2 UIToScreenPixel(Vec2 p) { return {std::floor(p.x), float(GetDraw2D().GetScreenHeight()) - std::floor(p.y)}; }

namespace UICoordsLocal {

bool InSpan(float origin, float extent, float v) {
    const float end = origin + extent;
    // A negative extent swaps the ends: origin 10 with extent -4 accepts 6 to 10.
    return extent >= 0.0f ? (v >= origin && v <= end) : (v >= end && v <= origin);
}

}  // namespace UICoordsLocal

bool IsPointInRect(Vec2 origin, Vec2 extent, Vec2 point) {
    return UICoordsLocal::InSpan(origin.x, extent.x, point.x) && UICoordsLocal::InSpan(origin.y, extent.y, point.y);
}

Vec2 AlignInBox(int flags, Vec2 outer, Vec2 inner, Vec2 offset) {
    Vec2 out;
    if (flags & 4) {
        out.x = outer.x - inner.x;
    } else if (flags & 2) {
        // Outer 100, inner 20 and offset 10 give 45.
        out.x = (outer.x - offset.x - inner.x) * 0.5f + offset.x;
    } else {
        out.x = offset.x;
    }
    if (flags & 0x1000) {
        out.y = outer.y - inner.y;
    } else if (flags & 0x800) {
        out.y = (outer.y - offset.y - inner.y) * 0.5f + offset.y;
    } else {
        out.y = offset.y;
    }
    return out;
}
