// CUIControlGraphCanvas: an editor of a curve through control points in the unit square.
#pragma once

// Points are drawn as small squares joined by straight lines or by cubic Bezier segments with tangent
// handles; the user selects, drags, adds and deletes points and drags their handles. The curve lives in the
// control's own point list (no value binding); every edit of the points ends in OnPointsChanged, never a
// selection change. All input is read against the rectangle of the last draw: a canvas whose plot has no
// width or height, or whose tangent divisor is 0, changes no point. Main thread only.

#include <cstdint>
#include <set>

#include "core/DynArray.h"
#include "ui/controls/UIControl.h"

struct CUIGraphPoint {
    Vec2 position{0.0f, 0.0f};      // 0..1, y upwards
    Vec2 screenOffset{0.0f, 0.0f};  // pixels from the plot origin
    float tag = -1.0f;
    bool smooth = false;  // the segment to the next point is a Bezier curve
    bool linkedTangents = false;
    bool breakHere = false;  // the drawn curve stops at this point
    Vec2 inTangent{0.0f, 0.0f};
    Vec2 outTangent{0.0f, 0.0f};
    Vec2 inHandleOffset{0.0f, 0.0f};
    Vec2 outHandleOffset{0.0f, 0.0f};
    bool xLocked = false;
    bool yLocked = false;
};

class CUIControlGraphCanvas : public CUIControl {
public:
    explicit CUIControlGraphCanvas(Vec2 requestedSize = {-1.0f, -1.0f}, Vec2 pointHalfSize = {3.0f, 3.0f},
                                   Vec2 handleHalfSize = {2.0f, 2.0f}, float tangentDivisor = 3.0f,
                                   Vec2 margin = {6.0f, 6.0f});
    const char* GetClassName() const override { return "CUIControlGraphCanvas"; }
    String GetTypeName() override;

    // For owners: a point was picked, and the points changed.
    virtual void OnPointPicked() {}
    virtual void OnPointsChanged() {}

    // Tangents of point index along its neighbours.
    void SetDefaultTangents(int32_t index);

    bool CanFocus() override { return !readOnly; }
    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnKey(int key, bool pressed) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool OnMouseMove(Vec2 position, Vec2 offsetFromPress) override;

    TDynArray<CUIGraphPoint, TaggedAllocator<MEMTAG_DYNARRAY>> points;
    float drawRectX = 0.0f;
    float drawRectY = 0.0f;
    float drawRectW = 0.0f;
    float drawRectH = 0.0f;
    Vec2 requestedSize;
    Vec2 pointHalfSize;
    Vec2 handleHalfSize;
    Vec2 grabOffset{0.0f, 0.0f};
    float tangentDivisor;
    std::set<int32_t> selection;
    int32_t dragState = -1;    // -2 rubber band, -1 idle, else the grabbed point
    float grabbedPart = 0.0f;  // 0 the point, -1 its in-handle, +1 its out-handle
    bool keepSorted = false;
    Vec2 margin;
    float snapStep = 0.0f;
    bool tangentEditing = false;
    bool closed = false;

private:
    float PlotWidth() const { return drawRectW - 2.0f * margin.x; }
    float PlotHeight() const { return drawRectH - 2.0f * margin.y; }
    // Edits need a plot with an area and a divisor for the tangents.
    bool CanEdit() const { return PlotWidth() > 0.0f && PlotHeight() > 0.0f && tangentDivisor != 0.0f; }
    void RecomputeOffsets(CUIGraphPoint& point) const;
    float Snap(float v) const;
    // A point-local position inside the square around a centre.
    static bool InSquare(Vec2 p, Vec2 centre, Vec2 half);
    bool OnDoubleClick();
};
