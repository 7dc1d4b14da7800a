// CUIControlColor: the colour swatch, a box showing a packed colour that opens a modal picker window.
#pragma once

// The swatch edits an unsigned 0xAARRGGBB value (and, for display, an intensity multiplier) and may mirror
// a float vector (3 components, or 4 with alpha) mapped onto 0..255. A click on the box, Enter or Space
// opens "Pick color": a picker above "Cancel" and "Ok". Picker changes commit live; Cancel restores the
// colour and intensity of the moment the window opened. When the window hides it goes to the forms
// manager's close queue, the swatch takes the focus back and refuses to reopen until its next draw, so the
// key or click that closed the window cannot open it again. A swatch that is cleared or destroyed closes
// an open window first, so no modal window outlives it. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControl.h"

class CUIControlButton;
class CUIControlColorPicker;

class CUIControlColor : public CUIControl, public CUIWindowObserver, public CUIItemObserver {
public:
    CUIControlColor(bool hasAlpha, const uint32_t* colour);
    ~CUIControlColor() override;
    const char* GetClassName() const override { return "CUIControlColor"; }
    String GetTypeName() override;
    // Closes an open pick window, empties the handles, then detaches.
    void ClearContent() override;

    // Nothing while a window is open or the reopen guard is set.
    void OpenPickWindow();

    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnChar(int character) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;

    void OnWindowVisibilityChanged(const Ptr<CUIWindow>& window) override;
    void OnItemChanged(const Ptr<CUIItem>& item) override;

    Ptr<CUIWindow> pickWindow;
    Ptr<CUIControlColorPicker> picker;
    Ptr<CUIControlButton> cancelButton;
    Ptr<CUIControlButton> okButton;
    float boxLeft = 0.0f;
    float boxTop = 0.0f;
    float boxOffset = 0.0f;
    bool reopenGuard = false;
    uint32_t savedColour = 0;
    float savedIntensity = 1.0f;
    // Red, green, blue (and alpha with hasAlpha), mapped from [vectorMinimum, vectorMaximum] onto 0..255.
    float* vector = nullptr;
    float vectorMinimum = 0.0f;
    float vectorMaximum = 1.0f;
    bool hasAlpha = false;
    bool highDynamicRange = false;
    int32_t widthInChars = -1;
    float intensity = 1.0f;

private:
    void ReleasePickWindow();
    void StoreColour(uint32_t colour);
};

// One vector component onto a channel: clamped to 0..255; an empty range gives 0.
uint32_t UIColorChannelFromRange(float component, float minimum, float maximum);
