// The graph canvas: plot geometry, default tangents, layout, drawing of grid, curve, points and handles, and
// the mouse and keys that edit the points.
#include "ui/controls/UIControlGraphCanvas.h"

#include <algorithm>
#include <cmath>

#include "render/scene/Draw2D.h"
#include "ui/UIColor.h"
#include "ui/UICoords.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"

namespace UIControlGraphCanvasLocal {

// The four arrow codes must stay consecutive from Up to Right: OnKey tests them as a range for the
// Ctrl nudge.
constexpr int kGraphKeyUp = 132;
constexpr int kGraphKeyDown = 133;
constexpr int kGraphKeyLeft = 134;
constexpr int kGraphKeyRight = 135;
constexpr int kGraphKeyCtrl = 137;
constexpr int kGraphKeyLeftShift = 138;
constexpr int kGraphKeyRightShift = 139;
constexpr int kGraphKeyDelete = 141;
// Step of the curve parameter, giving about 40 line pieces for each smooth segment.
constexpr float kGraphBezierStep = 0.025f;
constexpr uint32_t kGraphBandColour = 0xFFFFFFFFu;

// Two points at the same place have no direction, so a near-zero vector yields the x axis instead
// of a division by zero.
Vec2 GraphUnit(Vec2 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length > 1e-7f) {
        return {v.x / length, v.y / length};
    }
    return {1.0f, 0.0f};
}

Vec2 GraphScaled(Vec2 v, float s) { return {v.x * s, v.y * s}; }

// Removes one point keeping the order of the rest.
void GraphRemoveAt(TDynArray<CUIGraphPoint, TaggedAllocator<MEMTAG_DYNARRAY>>& points, uint32_t index) {
    // Moves the later points down one place, then drops the last, where the swap has nothing to
    // reorder. Removing B from A, B, C, D gives A, C, D, D and then A, C, D. The index must be
    // valid and the array not empty.
    for (uint32_t i = index; i + 1 < points.Count(); ++i) {
        points[i] = points[i + 1];
    }
    points.RemoveAtSwap(points.Count() - 1);
}

void GraphOutline(IDraw2D& draw, Vec2 a, Vec2 b, uint32_t colour) {
    draw.DrawRectOutline2D(UIToScreenPixel(a), UIToScreenPixel(b), colour, colour, colour, colour, kDraw2DDefaultList);
}

}  // namespace UIControlGraphCanvasLocal

CUIControlGraphCanvas::CUIControlGraphCanvas(Vec2 requested, Vec2 pointHalf, Vec2 handleHalf, float divisor,
                                             Vec2 plotMargin)
    : CUIControl(kUIValueNone),
      requestedSize(requested),
      pointHalfSize(pointHalf),
      handleHalfSize(handleHalf),
      tangentDivisor(divisor),
      margin(plotMargin) {}

String CUIControlGraphCanvas::GetTypeName() { return g_strControlGraphCanvas; }

// Derives the drawing offsets from the normalised values. y is flipped because positions grow
// upwards and the screen downwards. In a 200 by 100 plot, position (0.25, 0.75) lands at (50, 25)
// from the plot's top left, margin excluded. Handle offsets count from the point: an inTangent of
// (0.1, 0.2) with a divisor of 0.5 gives (40, -40).
void CUIControlGraphCanvas::RecomputeOffsets(CUIGraphPoint& p) const {
    const float w = PlotWidth();
    const float h = PlotHeight();
    p.screenOffset = {w * p.position.x, (1.0f - p.position.y) * h};
    // A zero divisor puts both handles on the point rather than dividing by it.
    if (tangentDivisor == 0.0f) {
        p.inHandleOffset = p.outHandleOffset = {0.0f, 0.0f};
        return;
    }
    p.inHandleOffset = {w * p.inTangent.x / tangentDivisor, -(h * p.inTangent.y / tangentDivisor)};
    p.outHandleOffset = {w * p.outTangent.x / tangentDivisor, -(h * p.outTangent.y / tangentDivisor)};
}

// Rounds to the nearest multiple of snapStep: with a step of 0.25, 0.4 becomes 0.5. A step of zero
// turns snapping off.
float CUIControlGraphCanvas::Snap(float v) const {
    if (snapStep == 0.0f) {
        return v;
    }
    return std::floor(v / snapStep + 0.5f) * snapStep;
}

// half is half the side on each axis, so the area is twice that size; its edges count as inside.
bool CUIControlGraphCanvas::InSquare(Vec2 p, Vec2 centre, Vec2 half) {
    return p.x >= centre.x - half.x && p.x <= centre.x + half.x && p.y >= centre.y - half.y && p.y <= centre.y + half.y;
}

// Overwrites both tangents of one point. A side with a neighbour points at it, and an open end
// lies flat. Callers must not use it on a point whose tangents already shape a smooth segment. An
// index out of range is ignored.
void CUIControlGraphCanvas::SetDefaultTangents(int32_t i) {
    using namespace UIControlGraphCanvasLocal;
    const int32_t count = int32_t(points.Count());
    if (i < 0 || i >= count) {
        return;
    }
    CUIGraphPoint& p = points[uint32_t(i)];
    auto towards = [&](int32_t j) {
        const Vec2 other = points[uint32_t(j)].position;
        // The tangent has a fixed length of 0.1 whatever the distance. From (0, 0) towards (0.3,
        // 0.4) the direction is (0.6, 0.8) and the tangent (0.06, 0.08).
        return GraphScaled(GraphUnit({other.x - p.position.x, other.y - p.position.y}), 0.1f);
    };
    if (count == 1) {
        p.inTangent = {-0.05f, 0.0f};
        p.outTangent = {0.05f, 0.0f};
    } else if (i == 0) {
        p.inTangent = {-0.05f, 0.0f};
        p.outTangent = towards(1);
    } else if (i == count - 1) {
        p.inTangent = towards(i - 1);
        p.outTangent = {0.05f, 0.0f};
    } else {
        p.inTangent = towards(i - 1);
        p.outTangent = towards(i + 1);
    }
    RecomputeOffsets(p);
}

bool CUIControlGraphCanvas::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    // Both sides must be given for the requested size to count; a -1 in either one selects the
    // size from the font. A line height of 16 then gives 192 preferred and 96 minimum.
    if (requestedSize.x != -1.0f && requestedSize.y != -1.0f) {
        preferredSize = minimumSize = requestedSize;
    } else {
        const float lh = GetDraw2D().GetFontLineHeight(GetFontName());
        preferredSize = {12.0f * lh, 12.0f * lh};
        minimumSize = {6.0f * lh, 6.0f * lh};
    }
    return true;
}

void CUIControlGraphCanvas::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIControlGraphCanvasLocal;
    CUIItem::Draw(x, y, w, h, clip);
    Arrange({w, h});
    // Kept for the input handlers: OnDoubleClick needs the place to make the mouse position local,
    // and OnKey needs the width for its step.
    drawRectX = x;
    drawRectY = y;
    drawRectW = w;
    drawRectH = h;
    // The offsets depend on the plot size, which may differ from the last draw. The mouse handlers
    // test against these stored offsets, so a hit matches what was last drawn.
    for (uint32_t i = 0; i < points.Count(); ++i) {
        RecomputeOffsets(points[i]);
    }
    IDraw2D& draw = GetDraw2D();
    const float pw = PlotWidth();
    const float ph = PlotHeight();
    const Vec2 origin{x + margin.x, y + margin.y};

    const uint32_t grid = Color::AdjustBrightness(GetSkinValue(g_strSkinWindowInside), 0.1f);
    // The two centre lines cross the whole control, while the outline after them marks the plot
    // inside the margins.
    draw.DrawLine2D(grid, UIToScreenPixel({x + w * 0.5f, y + h}), UIToScreenPixel({x + w * 0.5f, y + 1.0f}));
    draw.DrawLine2D(grid, UIToScreenPixel({x + w, y + h * 0.5f}), UIToScreenPixel({x + 1.0f, y + h * 0.5f}));
    GraphOutline(draw, origin, {x + w - margin.x, y + h - margin.y}, grid);

    const uint32_t primary = ApplyWindowOpacity(GetSkinValue(g_strSkinPrimary));
    const uint32_t secondary = ApplyWindowOpacity(GetSkinValue(g_strSkinPrimaryRO));
    TDynArray<Vec2, TaggedAllocator<MEMTAG_DYNARRAY>> strip;
    auto at = [&](Vec2 offset) { return UIToScreenPixel({origin.x + offset.x, origin.y + offset.y}); };
    const int32_t count = int32_t(points.Count());
    // Gathers the curve into one strip. A straight point adds only itself, and the strip joins it
    // to what follows; a smooth point adds samples of the curve up to its successor. The last
    // point has no segment after it, so its smooth flag does not matter here.
    for (int32_t i = 0; i < count; ++i) {
        const CUIGraphPoint& p = points[uint32_t(i)];
        if (!p.smooth || i == count - 1) {
            strip.Add(at(p.screenOffset));
        } else if (!p.breakHere) {
            const CUIGraphPoint& next = points[uint32_t(i + 1)];
            const Vec2 p0 = p.position;
            // Tangents are offsets from their own point in normalised units, so adding them gives
            // the two inner control points of a cubic Bezier curve.
            const Vec2 c1{p.position.x + p.outTangent.x, p.position.y + p.outTangent.y};
            const Vec2 c2{next.position.x + next.inTangent.x, next.position.y + next.inTangent.y};
            const Vec2 p1 = next.position;
            for (float t = 0.0f; t < 1.0f; t += kGraphBezierStep) {
                const float u = 1.0f - t;
                // The four weights add up to 1 for any t; at 0.5 they are 0.125, 0.375, 0.375 and
                // 0.125.
                const float b0 = u * u * u;
                const float b1 = 3.0f * u * u * t;
                const float b2 = 3.0f * u * t * t;
                const float b3 = t * t * t;
                const Vec2 b{b0 * p0.x + b1 * c1.x + b2 * c2.x + b3 * p1.x,
                             b0 * p0.y + b1 * c1.y + b2 * c2.y + b3 * p1.y};
                strip.Add(at({pw * b.x, (1.0f - b.y) * ph}));
            }
            // The sampling stops short of t = 1, so the end point is added exactly, without
            // rounding from the summed steps.
            strip.Add(at(next.screenOffset));
        }
        // A break ends the strip: what has been gathered is drawn, and the next point starts
        // afresh, leaving a gap. A single point makes no line.
        if (p.breakHere) {
            if (strip.Count() >= 2) {
                draw.DrawLineStrip2D(secondary, strip.Data(), strip.Count());
            }
            strip.Clear();
        }
    }
    // The closing side is a straight line whatever the last point's smooth flag. With two points
    // it would only retrace the segment between them.
    if (closed && count > 2) {
        draw.DrawLine2D(secondary, at(points[uint32_t(count - 1)].screenOffset), at(points[0].screenOffset));
    }
    draw.DrawLineStrip2D(secondary, strip.Data(), strip.Count());

    const String font = GetFontName();
    // Points are drawn after the curve so that they lie on top. The label is the current array
    // index, so it changes when points are inserted or removed before it.
    for (int32_t i = 0; i < count; ++i) {
        const CUIGraphPoint& p = points[uint32_t(i)];
        const uint32_t colour = selection.count(i) ? primary : secondary;
        const Vec2 c{origin.x + p.screenOffset.x, origin.y + p.screenOffset.y};
        GraphOutline(draw, {c.x - pointHalfSize.x, c.y - pointHalfSize.y},
                     {c.x + pointHalfSize.x, c.y + pointHalfSize.y}, colour);
        draw.DrawText(UIToScreenPixel({c.x + pointHalfSize.x, c.y + pointHalfSize.y}), colour,
                      CStringBuffer::FromInt(i).c_str(), font, 1.0f, kDraw2DDefaultList);
    }

    const uint32_t alpha = secondary >> 24;
    // Scales only the alpha byte and keeps the colour: alpha 200 at opacity 0.5 becomes 100. The
    // opacity must stay within 0 to 1 for the result to fit the top byte.
    const uint32_t faded = (secondary & 0x00FFFFFFu) | (uint32_t(float(alpha) * GetSkinOpacity() + 0.5f) << 24);
    for (int32_t i = 0; i < count; ++i) {
        const CUIGraphPoint& p = points[uint32_t(i)];
        // smooth describes the segment that leaves a point, so the incoming handle depends on the
        // previous point. If only point 1 of three is smooth, point 1 shows its outgoing handle,
        // point 2 its incoming one and point 0 none.
        const bool hasIn = i > 0 && points[uint32_t(i - 1)].smooth;
        const bool hasOut = p.smooth && i < count - 1;
        if (!hasIn && !hasOut) {
            continue;
        }
        const bool selected = selection.count(i) != 0;
        const uint32_t square = selected ? primary : faded;
        const uint32_t line = selected ? secondary : faded;
        const Vec2 c{origin.x + p.screenOffset.x, origin.y + p.screenOffset.y};
        for (int side = 0; side < 2; ++side) {
            if ((side == 0 && !hasIn) || (side == 1 && !hasOut)) {
                continue;
            }
            const Vec2 off = side == 0 ? p.inHandleOffset : p.outHandleOffset;
            const Vec2 end{c.x + off.x, c.y + off.y};
            draw.DrawLine2D(line, UIToScreenPixel(c), UIToScreenPixel(end));
            GraphOutline(draw, {end.x - handleHalfSize.x, end.y - handleHalfSize.y},
                         {end.x + handleHalfSize.x, end.y + handleHalfSize.y}, square);
        }
    }

    // During a band selection grabOffset holds the press position relative to the control, hence
    // the added x and y. The mouse may leave the control meanwhile, so the band is clipped to it.
    if (dragState == -2) {
        draw.SetPrimitiveClipRect(Rect16{int16_t(x), int16_t(y), int16_t(x + w), int16_t(y + h)});
        draw.SetPrimitiveClipEnabled(true);
        GraphOutline(draw, GetUIMousePosition(), {x + grabOffset.x, y + grabOffset.y}, kGraphBandColour);
    }
}

bool CUIControlGraphCanvas::OnMouseButton(Vec2 p, bool pressed) {
    using namespace UIControlGraphCanvasLocal;
    CUIControl::OnMouseButton(p, pressed);
    // dragState is -1 for no drag, -2 for a band selection, and otherwise the index of the grabbed
    // point. grabbedPart is 0 for the point itself, -1 for its incoming handle and 1 for the
    // outgoing one. Each button event resets both, so a release ends the drag and keeps the
    // selection.
    dragState = -1;
    grabbedPart = 0.0f;
    if (!pressed) {
        return false;
    }
    const Vec2 l{p.x - margin.x, p.y - margin.y};
    const int32_t count = int32_t(points.Count());
    for (int32_t i = 0; i < count; ++i) {
        const CUIGraphPoint& pt = points[uint32_t(i)];
        // The first hit in index order wins, and a point is tested before its own handles, so it
        // can still be grabbed when they lie on top of it.
        if (InSquare(l, pt.screenOffset, pointHalfSize)) {
            // The distance from the mouse to the centre is kept, so the point does not jump to the
            // mouse on the first move.
            grabOffset = {pt.screenOffset.x - l.x, pt.screenOffset.y - l.y};
            dragState = i;
            // A point already selected leaves the selection alone, so that a whole group can be
            // dragged by one of its points. Shift adds to the selection; without it the new point
            // replaces it.
            if (!selection.count(i)) {
                if (!IsUIKeyHeld(kGraphKeyLeftShift) && !IsUIKeyHeld(kGraphKeyRightShift)) {
                    selection.clear();
                }
                selection.insert(i);
            }
            return true;
        }
        if (pt.smooth || (i > 0 && points[uint32_t(i - 1)].smooth)) {
            for (int side = 0; side < 2; ++side) {
                const Vec2 off = side == 0 ? pt.inHandleOffset : pt.outHandleOffset;
                const Vec2 end{pt.screenOffset.x + off.x, pt.screenOffset.y + off.y};
                if (InSquare(l, end, handleHalfSize)) {
                    grabbedPart = side == 0 ? -1.0f : 1.0f;
                    grabOffset = {end.x - l.x, end.y - l.y};
                    dragState = i;
                    selection = {i};
                    return true;
                }
            }
        }
    }
    selection.clear();
    // For a band this is the press position itself, with the margin still in it, unlike the
    // distance stored when a point is grabbed.
    grabOffset = p;
    dragState = -2;
    return false;
}

bool CUIControlGraphCanvas::OnMouseMove(Vec2 p, Vec2 offsetFromPress) {
    CUIControl::OnMouseMove(p, offsetFromPress);
    if (dragState == -2) {
        // Sorting the corners lets the band be pulled in any direction from the press.
        const float x0 = std::min(grabOffset.x, p.x);
        const float x1 = std::max(grabOffset.x, p.x);
        const float y0 = std::min(grabOffset.y, p.y);
        const float y1 = std::max(grabOffset.y, p.y);
        std::set<int32_t> band;
        for (uint32_t i = 0; i < points.Count(); ++i) {
            // screenOffset starts at the plot and the band at the control, so the margin is added
            // before comparing.
            const Vec2 s{points[i].screenOffset.x + margin.x, points[i].screenOffset.y + margin.y};
            if (s.x >= x0 && s.x <= x1 && s.y >= y0 && s.y <= y1) {
                band.insert(int32_t(i));
            }
        }
        if (band.size() != selection.size()) {
            selection = band;
        }
        return true;
    }
    // The grabbed point may have been deleted during the drag, so its index is checked on each
    // move.
    if (dragState < 0 || dragState >= int32_t(points.Count()) || !CanEdit()) {
        return true;
    }
    const float pw = PlotWidth();
    const float ph = PlotHeight();
    const Vec2 m{grabOffset.x + p.x - margin.x, grabOffset.y + p.y - margin.y};
    // The reverse of RecomputeOffsets: in a 200 by 100 plot, (50, 25) gives back (0.25, 0.75).
    const Vec2 n{m.x / pw, 1.0f - m.y / ph};
    CUIGraphPoint& grabbed = points[uint32_t(dragState)];
    if (grabbedPart == 0.0f) {
        const Vec2 target{grabbed.xLocked ? grabbed.position.x : n.x, grabbed.yLocked ? grabbed.position.y : n.y};
        // Computed before the loop, since the loop moves the grabbed point too. An axis locked on
        // the grabbed point gives a zero delta, so the whole selection stays put on that axis.
        const Vec2 delta{target.x - grabbed.position.x, target.y - grabbed.position.y};
        for (int32_t index : selection) {
            if (index < 0 || index >= int32_t(points.Count())) {
                continue;
            }
            CUIGraphPoint& moved = points[uint32_t(index)];
            // The delta is taken from the stored position, so slow drags are not lost to snapping:
            // with a step of 0.1, a point at 0.5 stays while the mouse is at 0.54 and jumps to 0.6
            // at 0.56.
            moved.position.x = Snap(moved.position.x + delta.x);
            moved.position.y = Snap(moved.position.y + delta.y);
            RecomputeOffsets(moved);
        }
    } else {
        // Multiplying by the divisor undoes the division in RecomputeOffsets, so the handle stays
        // under the mouse. A distance of 0.2 with a divisor of 0.5 stores a tangent of 0.1, and in
        // a plot 200 wide the handle again sits 40 away.
        const Vec2 tangent{(n.x - grabbed.position.x) * tangentDivisor, (n.y - grabbed.position.y) * tangentDivisor};
        const Vec2 handle{pw * (n.x - grabbed.position.x), -ph * (n.y - grabbed.position.y)};
        Vec2& dragged = grabbedPart < 0.0f ? grabbed.inTangent : grabbed.outTangent;
        Vec2& draggedHandle = grabbedPart < 0.0f ? grabbed.inHandleOffset : grabbed.outHandleOffset;
        dragged = tangent;
        draggedHandle = handle;
        // Linked tangents stay in line: the other side gets the same length in the opposite
        // direction, so the curve passes through without a kink.
        if (grabbed.linkedTangents) {
            Vec2& other = grabbedPart < 0.0f ? grabbed.outTangent : grabbed.inTangent;
            Vec2& otherHandle = grabbedPart < 0.0f ? grabbed.outHandleOffset : grabbed.inHandleOffset;
            other = {-tangent.x, -tangent.y};
            otherHandle = {-handle.x, -handle.y};
        }
    }
    OnPointsChanged();
    return true;
}

bool CUIControlGraphCanvas::OnKey(int key, bool pressed) {
    using namespace UIControlGraphCanvasLocal;
    CUIControl::OnKey(key, pressed);
    if (!pressed) {
        return true;
    }
    const int32_t count = int32_t(points.Count());
    if (IsUIKeyHeld(kGraphKeyCtrl) && key >= kGraphKeyUp && key <= kGraphKeyRight) {
        // The width is zero until the first Draw, and the step divides by it.
        if (drawRectW == 0.0f || !CanEdit()) {
            return true;
        }
        // Five units of the control's width as a normalised step, used for both axes: a width of
        // 250 gives 0.02. Up adds to y because positions grow upwards.
        const float step = 5.0f / drawRectW;
        const Vec2 delta = key == kGraphKeyUp     ? Vec2{0.0f, step}
                           : key == kGraphKeyDown ? Vec2{0.0f, -step}
                           : key == kGraphKeyLeft ? Vec2{-step, 0.0f}
                                                  : Vec2{step, 0.0f};
        for (int32_t index : selection) {
            if (index >= 0 && index < count) {
                points[uint32_t(index)].position.x += delta.x;
                points[uint32_t(index)].position.y += delta.y;
                RecomputeOffsets(points[uint32_t(index)]);
            }
        }
        OnPointsChanged();
        return true;
    }
    switch (key) {
        case kGraphKeyRight:
            if (!selection.empty()) {
                // Steps from the lowest selected index and leaves one point selected, wrapping at
                // the end. With points 1 and 3 of five selected, Right selects 2 and Left selects
                // 0.
                const int32_t f = *selection.begin();
                selection = {f >= count - 1 ? 0 : f + 1};
            } else if (count > 0) {
                selection = {0};
            }
            return true;
        case kGraphKeyLeft:
            if (!selection.empty()) {
                const int32_t f = *selection.begin();
                selection = {f <= 0 ? count - 1 : f - 1};
            } else if (count > 0) {
                selection = {count - 1};
            }
            return true;
        case kGraphKeyDelete:
            // Goes from the highest index down, because each removal shifts the later points:
            // removing 3 before 1 keeps index 1 valid.
            for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
                if (*it >= 0 && *it < int32_t(points.Count())) {
                    GraphRemoveAt(points, uint32_t(*it));
                }
            }
            // The old indices would now name other points.
            selection.clear();
            OnPointsChanged();
            return true;
        case kUIKeyMouseDoubleClick:
            return OnDoubleClick();
        default:
            return true;
    }
}

bool CUIControlGraphCanvas::OnDoubleClick() {
    using namespace UIControlGraphCanvasLocal;
    const Vec2 mouse = GetUIMousePosition();
    // The mouse position is not relative to the control, so the place of the last draw and the
    // margin are taken off to match screenOffset.
    const Vec2 l{mouse.x - drawRectX - margin.x, mouse.y - drawRectY - margin.y};
    const bool ctrl = IsUIKeyHeld(kGraphKeyCtrl);
    const int32_t count = int32_t(points.Count());
    // With tangent editing on, a double click on a point never adds another there: Ctrl toggles
    // its smooth flag, and without Ctrl the click is left unhandled.
    if (tangentEditing) {
        for (int32_t i = 0; i < count; ++i) {
            if (!InSquare(l, points[uint32_t(i)].screenOffset, pointHalfSize)) {
                continue;
            }
            if (!ctrl) {
                return false;
            }
            CUIGraphPoint& p = points[uint32_t(i)];
            // The last point starts no segment, so it cannot become smooth; Ctrl on it only clears
            // the flag.
            if (!p.smooth && i < count - 1) {
                p.smooth = true;
                // Defaults are set only where no neighbouring smooth segment uses the point yet,
                // because SetDefaultTangents replaces both sides and would bend that segment. The
                // same holds for the next point below.
                if (i == 0 || !points[uint32_t(i - 1)].smooth) {
                    SetDefaultTangents(i);
                }
                if (!points[uint32_t(i + 1)].smooth) {
                    SetDefaultTangents(i + 1);
                }
            } else {
                p.smooth = false;
            }
            OnPointsChanged();
            return true;
        }
    }
    if (!CanEdit()) {
        return true;
    }
    const Vec2 n{Snap(l.x / PlotWidth()), Snap(1.0f - l.y / PlotHeight())};
    // The range is checked after snapping, so a click just outside can still count: with a step of
    // 0.1, -0.04 snaps to 0 and is accepted.
    if (n.x < 0.0f || n.x > 1.0f || n.y < 0.0f || n.y > 1.0f) {
        return true;
    }
    CUIGraphPoint added;
    added.position = n;
    // Provisional: SetDefaultTangents recomputes it from the snapped position once the point is in
    // the array.
    added.screenOffset = l;
    added.tag = -1.0f;
    added.smooth = tangentEditing && ctrl;
    // With both Shift keys held, the point goes into the first segment whose bounding box contains
    // it, even if that breaks the order by x. The box is widened by half a point's height so that
    // a level segment can be hit. If none fits, the normal insertion follows.
    if (IsUIKeyHeld(kGraphKeyLeftShift) && IsUIKeyHeld(kGraphKeyRightShift) && count >= 2) {
        for (int32_t i = 0; i + 1 < count; ++i) {
            const CUIGraphPoint& a = points[uint32_t(i)];
            const CUIGraphPoint& b = points[uint32_t(i + 1)];
            const float xMin = std::min(a.position.x, b.position.x);
            const float xMax = std::max(a.position.x, b.position.x);
            const float yMin = std::min(a.screenOffset.y, b.screenOffset.y) - pointHalfSize.y;
            const float yMax = std::max(a.screenOffset.y, b.screenOffset.y) + pointHalfSize.y;
            if (n.x >= xMin && n.x <= xMax && l.y >= yMin && l.y <= yMax) {
                points.Insert(uint32_t(i + 1), added);
                SetDefaultTangents(i + 1);
                selection = {i + 1};
                OnPointsChanged();
                return true;
            }
        }
    }
    // Appended unless the points are kept sorted; then it goes before the first point with a
    // greater x. For x values 0.2, 0.5, 0.5 and 0.8, a new 0.5 gets index 3, after its equals.
    int32_t index = count;
    if (keepSorted) {
        for (int32_t i = 0; i < count; ++i) {
            if (points[uint32_t(i)].position.x > n.x) {
                index = i;
                break;
            }
        }
    }
    points.Insert(uint32_t(index), added);
    // Only the new point gets tangents; its neighbours keep theirs, so their shaping is not lost.
    SetDefaultTangents(index);
    selection = {index};
    OnPointsChanged();
    // Ends a drag begun by the press, whose index may now name another point after the insertion.
    dragState = -1;
    return true;
}
