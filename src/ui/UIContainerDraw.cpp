// Container drawing and pointer input: the scroll bars, scroll keys, thumb dragging, pointer capture and
// focusing by click.
#include "ui/UIContainer.h"

#include <cmath>

#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"

namespace UIContainerDrawLocal {

// Draws the scroll bars and routes scroll keys and mouse input either to a thumb or to a child. A
// press starts one of two modes, dragging a thumb or capturing a child; moves then follow that
// mode until the release ends it. Dragging inverts the thumb centre formulas, so those, the
// drawing and the drag code must share the same track length and the margin of 2 at both ends.
constexpr float kScrollKeyStep = 30.0f;
// A part of the whole scroll range, not a distance: a press beyond the thumb takes fraction 0.5 to
// 0.65.
constexpr float kTrackPressStep = 0.15f;

// An outline in one colour between two UI points, in pixels.
void DrawOutline(float x0, float y0, float x1, float y1, uint32_t colour) {
    const Vec2 a = UIToScreenPixel({x0, y0});
    const Vec2 b = UIToScreenPixel({x1, y1});
    GetDraw2D().DrawRectOutline2D(a, b, colour, colour, colour, colour, kDraw2DDefaultList);
}

}  // namespace UIContainerDrawLocal

float CUIContainer::VerticalThumbCentre() const {
    const float track = viewSize.y + hScrollGap;
    // The centre runs from half + 2 to track - half - 2. Track 100, half length 12 and fraction
    // 0.5 give 72 x 0.5 + 14 = 50.
    return (track - 2.0f * vThumbHalfLength - 4.0f) * scrollFraction.y + vThumbHalfLength + 2.0f;
}

float CUIContainer::HorizontalThumbCentre() const {
    const float track = viewSize.x + vScrollGap;
    return (track - 2.0f * hThumbHalfLength - 4.0f) * scrollFraction.x + hThumbHalfLength + 2.0f;
}

void CUIContainer::Draw(float x, float y, float width, float height, const Rect16* clip) {
    // The qualified call runs only this class's step, which refreshes the key maps and the focus,
    // and not a derived layout.
    CUIContainer::Arrange({width, height});
    CUIItem::Draw(x, y, width, height, clip);
    IDraw2D& draw = GetDraw2D();
    Rect16 rect{int16_t(x), int16_t(y), int16_t(x + width), int16_t(y + height)};
    if (clip) {
        Rect16::Intersect(rect, *clip);
    }
    draw.SetPrimitiveClipEnabled(true);
    // The clip stays set on return, so content drawn afterwards is cut to this rectangle as well.
    draw.SetPrimitiveClipRect(rect);
    const uint32_t colour = ApplyWindowOpacity(GetSkinValue(g_strSkinPrimary));
    if (vScrollShown) {
        const float track = viewSize.y + hScrollGap;
        // The bar starts behind the view and the gap: a view of 188 and gap 6 place a bar of 16 at
        // 194 to 210.
        const float sx = x + viewSize.x + vScrollGap;
        UIContainerDrawLocal::DrawOutline(sx, y, sx + scrollBarSize, y + track, colour);
        // A half length of 0 means the view is empty; only the track is drawn.
        if (vThumbHalfLength > 0.0f) {
            const float c = VerticalThumbCentre();
            UIContainerDrawLocal::DrawOutline(sx + 2.0f, y + c - vThumbHalfLength, sx + scrollBarSize - 2.0f,
                                              y + c + vThumbHalfLength, colour);
        }
    }
    if (hScrollShown) {
        const float track = viewSize.x + vScrollGap;
        const float sy = y + viewSize.y + hScrollGap;
        UIContainerDrawLocal::DrawOutline(x, sy, x + track, sy + scrollBarSize, colour);
        if (hThumbHalfLength > 0.0f) {
            const float c = HorizontalThumbCentre();
            UIContainerDrawLocal::DrawOutline(x + c - hThumbHalfLength, sy + 2.0f, x + c + hThumbHalfLength,
                                              sy + scrollBarSize - 2.0f, colour);
        }
    }
}

// Without a vertical bar the key goes up to the nearest ancestor that has one, and counts as
// handled when there is none. With a bar, other keys and releases answer false and are not passed
// up.
bool CUIContainer::HandleScrollKey(int key, bool pressed) {
    if (!vScrollShown) {
        return parent ? parent->HandleScrollKey(key, pressed) : true;
    }
    if (!pressed) {
        return false;
    }
    float step;
    if (key == kUIKeyWheelDown || key == kUIKeyPageDown) {
        step = UIContainerDrawLocal::kScrollKeyStep;
    } else if (key == kUIKeyWheelUp || key == kUIKeyPageUp) {
        step = -UIContainerDrawLocal::kScrollKeyStep;
    } else {
        return false;
    }
    const float range = contentSize.y - viewSize.y;
    if (range > 0.0f) {
        // The step is in content units: range 300 at fraction 0.5 gives (150 + 30) / 300 = 0.6. At
        // either end the clamp holds the position, and the key still counts as handled.
        scrollFraction.y = ClampUnit((range * scrollFraction.y + step) / range);
    }
    return true;
}

bool CUIContainer::OnMouseMove(Vec2 point, Vec2 offsetFromPress) {
    // A child's handler may drop the last outside reference to this container, so it is held until
    // the call returns.
    const Ptr<CUIItem> self(this);
    if (IsUIKeyHeld(kUIKeyMouseLeft)) {
        if (vThumbDragging) {
            // Solves VerticalThumbCentre for the fraction, with the thumb centre at the press plus
            // the movement since. Track 100, half length 12, origin 50 and movement 18 give 54 /
            // 72 = 0.75. A travel of 0 or less leaves the position alone.
            const float travel = viewSize.y + hScrollGap - 2.0f * vThumbHalfLength - 4.0f;
            if (travel > 0.0f) {
                scrollFraction.y =
                    ClampUnit((thumbDragOrigin.y + offsetFromPress.y - vThumbHalfLength - 2.0f) / travel);
            }
            return true;
        }
        if (hThumbDragging) {
            const float travel = viewSize.x + vScrollGap - 2.0f * hThumbHalfLength - 4.0f;
            if (travel > 0.0f) {
                scrollFraction.x =
                    ClampUnit((thumbDragOrigin.x + offsetFromPress.x - hThumbHalfLength - 2.0f) / travel);
            }
            return true;
        }
    }
    // The captured child receives moves wherever the pointer is, until the release. If it was
    // removed meanwhile, its record is missing and the move is not handled.
    if (capturedChild) {
        const Ptr<CUIItem> child = capturedChild;
        const CChildInfo* info = childInfos.FindValue(child);
        return info ? child->OnMouseMove(ToChildPoint(*info, point), offsetFromPress) : false;
    }
    Vec2 local;
    if (!HitTestChild(point.x, point.y, local)) {
        return false;
    }
    const Ptr<CUIItem> child = pointedChild;
    const CChildInfo* info = childInfos.FindValue(child);
    // HitTestChild accepts the whole cell; only points on the item itself are forwarded, though
    // the hover has already changed.
    if (info && local.x >= 0.0f && local.x <= info->itemSize.x && local.y >= 0.0f && local.y <= info->itemSize.y) {
        return child->OnMouseMove(local, offsetFromPress);
    }
    return false;
}

bool CUIContainer::OnMouseButton(Vec2 point, bool pressed) {
    const Ptr<CUIItem> self(this);
    // A read-only container consumes presses and releases, so neither its children nor its scroll
    // bars react to them.
    if (readOnly) {
        return true;
    }
    if (!pressed) {
        bool result = false;
        if (capturedChild) {
            const Ptr<CUIItem> child = capturedChild;
            // Released before the child is called, so its handler already sees the capture ended.
            capturedChild.Release();
            if (const CChildInfo* info = childInfos.FindValue(child)) {
                result = child->OnMouseButton(ToChildPoint(*info, point), false);
            }
        } else {
            Vec2 local;
            if (HitTestChild(point.x, point.y, local)) {
                const Ptr<CUIItem> child = pointedChild;
                result = child->OnMouseButton(local, false);
            }
        }
        vThumbDragging = hThumbDragging = false;
        return result;
    }

    // Clears what an earlier press may have left behind if its release never arrived.
    capturedChild.Release();
    vThumbDragging = hThumbDragging = false;
    // Tested before the horizontal bar, so the corner between two bars belongs to the vertical
    // one. A press in the gap itself goes on to the children.
    if (vScrollShown && point.x > viewSize.x + vScrollGap) {
        const float c = VerticalThumbCentre();
        if (point.y >= c - vThumbHalfLength && point.y <= c + vThumbHalfLength) {
            vThumbDragging = true;
            // Drags are measured from the thumb's centre, not from the pressed point, so the thumb
            // does not jump when it is gripped off centre.
            thumbDragOrigin.y = c;
        } else if (point.y < c - vThumbHalfLength) {
            scrollFraction.y = ClampUnit(scrollFraction.y - UIContainerDrawLocal::kTrackPressStep);
        } else {
            scrollFraction.y = ClampUnit(scrollFraction.y + UIContainerDrawLocal::kTrackPressStep);
        }
        return true;
    }
    if (hScrollShown && point.y > viewSize.y + hScrollGap) {
        const float c = HorizontalThumbCentre();
        if (point.x >= c - hThumbHalfLength && point.x <= c + hThumbHalfLength) {
            hThumbDragging = true;
            thumbDragOrigin.x = c;
        }
        return true;
    }
    Vec2 local;
    if (!HitTestChild(point.x, point.y, local)) {
        return false;
    }
    const Ptr<CUIItem> child = pointedChild;
    const CChildInfo* info = childInfos.FindValue(child);
    if (!info) {
        return false;
    }
    // Any press in the cell can move the focus, even beside the item. The new child gains it
    // before the previous one loses it, and focusedKey changes last because it is what finds the
    // previous child.
    if (child->CanFocus()) {
        if (!child->focused) {
            child->focused = true;
            child->NotifyFocusGained(false);
        }
        if (focusedKey != -1 && focusedKey != info->key) {
            if (const Ptr<CUIItem> previous = GetChildByKey(focusedKey)) {
                previous->SetFocused(false, true);
            }
        }
        focusedKey = info->key;
    }
    if (local.x >= 0.0f && local.x <= info->itemSize.x && local.y >= 0.0f && local.y <= info->itemSize.y) {
        // Set before the call, so that moves and the release reach this child even if the pointer
        // leaves it.
        capturedChild = child;
        return child->OnMouseButton(local, true);
    }
    return false;
}
