// CUIControlColorCurve and CUIControlIndicators: editors of keys laid out over 0..1 - a colour gradient (alpha
// keys above colour keys) and a strip of coloured position markers.
#pragma once

// Both keep their keys as counted points that the mouse adds (double click), picks, drags and deletes; each
// sets its changed flag on every edit (what reads and clears it is the owner's). The colour curve opens the
// colour or value dialog on a double click of the picked handle and takes their live answers into the key; the
// indicator strip commits through the control base on every change. Lists are sorted at each draw of the
// colour curve, so a new key stands at the end of its list until then. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/Ptr.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UIDialog.h"

class CUIControlColorCurve : public CUIControl, public CUIDialogObserver {
public:
    class CControlPoint : public CRefCountedObject {
    public:
        const char* GetClassName() const override { return "CControlPoint"; }
        float position = 0.0f;
        Vec3 value{0.0f, 0.0f, 0.0f};  // colour: linear r, g, b (may exceed 1); alpha: the alpha in x
        int32_t id = 0;
        int32_t kind = 0;  // 0 colour key, 1 alpha key
        Vec2 hitOrigin{0.0f, 0.0f};
        Vec2 hitExtent{0.0f, 0.0f};
    };
    using TPoints = TDynArray<Ptr<CControlPoint>, TaggedAllocator<MEMTAG_DYNARRAY>>;

    explicit CUIControlColorCurve(float handleSize = 8.0f, float verticalMargin = 12.0f, float horizontalMargin = 6.0f);
    ~CUIControlColorCurve() override;
    const char* GetClassName() const override { return "CUIControlColorCurve"; }
    String GetTypeName() override { return String(); }
    void ClearContent() override;

    // A new key with the next id, appended to its list.
    Ptr<CControlPoint> AddKey(int32_t kind, float position, Vec3 value);
    // The colour of a list sorted by position at t.
    static Vec3 Evaluate(const TPoints& keys, float t);
    virtual void OnPointPicked(int32_t id) { (void)id; }

    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool OnMouseMove(Vec2 position, Vec2 offsetFromPress) override;
    bool OnKey(int key, bool pressed) override;

    void OnColorChanged(int tag, ColorWithIntensity* colour) override;
    void OnColorChosen(int tag, ColorWithIntensity* colour) override;
    void OnValueChanged(int tag, Ptr<CUIControl> edit) override;
    void OnValueAccepted(int tag, Ptr<CUIControl> edit) override;

    TPoints colourKeys;
    TPoints alphaKeys;
    Vec2 drawSize{0.0f, 0.0f};
    Vec2 drawOrigin{0.0f, 0.0f};
    float handleSize;
    float verticalMargin;
    float horizontalMargin;
    int32_t selectedId = -1;
    Ptr<CControlPoint> selectedPoint;
    bool dragging = false;
    float dragOffset = 0.0f;
    bool changed = false;

private:
    void DrawPoint(float x, float y, CControlPoint& point, bool up, uint32_t fill);
    // Sorts a list, draws its bands and handles; colour keys above 1 leave their handle in the labels.
    void DrawStrip(TPoints& keys, float top, float handleY, bool up,
                   TDynArray<Vec2, TaggedAllocator<MEMTAG_DYNARRAY>>* labels);
};

class CUIControlIndicators : public CUIControl {
public:
    class CControlPoint : public CRefCountedObject {
    public:
        const char* GetClassName() const override { return "CControlPoint"; }
        int32_t id = 0;
        float position = 0.0f;
        Vec2 hitOrigin{0.0f, 0.0f};
        Vec2 hitExtent{0.0f, 0.0f};
        uint32_t colour = 0xFFFFFFFFu;
    };
    using TPoints = TDynArray<Ptr<CControlPoint>, TaggedAllocator<MEMTAG_DYNARRAY>>;

    explicit CUIControlIndicators(float handleSize = 8.0f, float handleHeight = 12.0f, float horizontalMargin = 6.0f);
    const char* GetClassName() const override { return "CUIControlIndicators"; }
    String GetTypeName() override { return String(); }
    void ClearContent() override;

    // A new white point with the next id, appended.
    Ptr<CControlPoint> AddPoint(float position);

    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool OnMouseMove(Vec2 position, Vec2 offsetFromPress) override;
    bool OnKey(int key, bool pressed) override;

    TPoints points;
    Vec2 drawSize{0.0f, 0.0f};
    Vec2 drawOrigin{0.0f, 0.0f};
    float handleSize;
    float handleHeight;
    float horizontalMargin;
    int32_t selectedId = -1;
    Ptr<CControlPoint> selectedPoint;
    bool dragging = false;
    float dragOffset = 0.0f;
    bool changed = false;

private:
    void DrawPoint(float x, float y, CControlPoint& point);
};
