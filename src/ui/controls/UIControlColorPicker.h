// CUIControlColorPicker: a colour circle, channel fields with sliders, an HTML field and a preview, all
// editing one packed colour.
#pragma once

// The picker is a control and a grid at once: its cells are the sub-controls, which the keyboard and the
// mouse reach through the grid. Every edit of a sub-control rewrites the packed value, re-derives the other
// fields and commits; the next draw re-derives every field from the value, so the fields the user did not
// touch follow. The intensity multiplies red, green and blue in the preview only, never in the value.
// Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "ui/UIColor.h"
#include "ui/UIContainerGrid.h"
#include "ui/controls/UIControl.h"

class CUIControlColorCircle;
class CUIControlLabel;
class CUIControlLineEdit;
class CUIControlLineEditWithSlider;

class CUIControlColorPicker : public CUIControl, public CUIItemObserver, public CUIContainerGrid {
public:
    // Channel field slots.
    enum EChannel { kRed, kGreen, kBlue, kHue, kSaturation, kLightness, kAlpha, kIntensity };

    CUIControlColorPicker(bool hasAlpha, bool highDynamicRange, const ColorWithIntensity* initial);
    ~CUIControlColorPicker() override;
    const char* GetClassName() const override { return "CUIControlColorPicker"; }
    String GetTypeName() override;
    // Empties the sub-control handles, then the grid's content.
    void ClearContent() override;

    // Channel values, the HTML text and the preview from the value.
    void UpdateFields(bool rgb, bool hsv);

    void OnTooltipChanged() override;
    void OnBindingChanged(uint32_t valueKind) override;
    void OnItemChanged(const Ptr<CUIItem>& item) override;

    // The grid does the layout and the input; the picker pulls its value before drawing.
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool IsControl() override { return true; }
    IQ_UI_CONTROL_INPUT_FROM(CUIContainerGrid)

    Ptr<CUIControlLineEditWithSlider> fields[8];
    uint32_t channels[7] = {0, 0, 0, 0, 0, 0, 0};
    Ptr<CUIControlLineEdit> html;
    Ptr<CUIControlColorCircle> circle;
    uint32_t lastColour = 0;
    float intensity = 1.0f;
    bool hasAlpha = false;
    bool highDynamicRange = false;
    Ptr<CUIControlLabel> preview;

private:
    void SetPreview();
    void ReleaseParts();
    // Set while UpdateFields writes the HTML text, which is derived, not an edit.
    bool m_writingFields = false;
};
