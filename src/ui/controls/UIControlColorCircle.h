// CUIControlColorCircle: a hue ring around a rotated saturation/value square, editing a packed colour.
#pragma once

// The control edits the red, green and blue channels of its unsigned value and keeps alpha. Hue,
// saturation and value are re-derived only when the bound colour changes from outside, so a grey keeps the
// hue the user gave it. A press on the ring drags the hue, a press in the square (or just outside it)
// drags saturation and value; the drag ends at the next button event. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "render/scene/Draw2D.h"
#include "ui/controls/UIControl.h"

class CUIControlColorCircle : public CUIControl {
public:
    // Ring vertex: unit position and colour.
    struct CRingVertex {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        uint32_t colour = 0;
        float u = 0.0f;
        float v = 0.0f;
    };

    explicit CUIControlColorCircle(uint32_t colour);
    const char* GetClassName() const override { return "CUIControlColorCircle"; }
    String GetTypeName() override;

    // Stores hue, saturation and value and makes colour the last colour; commits colour when the bound
    // value differs from it.
    void SetHSV(float newHue, float newSaturation, float newValue, uint32_t colour);

    bool UpdateLayout() override;
    bool Arrange(const Vec2& available) override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool OnMouseMove(Vec2 position, Vec2 offsetFromPress) override;

    TDynArray<CRingVertex, TaggedAllocator<MEMTAG_DYNARRAY>> ring;
    int32_t segments = 31;
    float radius = 0.0f;
    float ringOuter = 0.0f;
    float ringInner = 0.0f;
    float indicatorInner = 0.0f;
    float squareRadius = 0.0f;
    float dotRadius = 6.0f;
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    float hue = 0.0f;
    float saturation = 0.0f;
    float hsvValue = 0.0f;
    int32_t dragMode = 0;
    uint32_t lastColour = 0;

private:
    // The hue of a point relative to the centre, in the ring's convention; the centre has no angle, so the
    // hue stays there.
    float HueAt(float dx, float dy) const;
    void PickSquare(float dx, float dy);
    // Red, green and blue from the current hue, saturation and value into the bound value, then commit.
    void StoreColour();
};
