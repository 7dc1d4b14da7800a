// CUIControlLineEditWithSlider: one number edited by a number field and a slider side by side (or stacked).
#pragma once

// The composite is a control and an order container at once. Both parts are bound to the composite's own
// number (or, once the composite is bound, to the outside variable through the pointer of its kind), so a
// slider drag shows in the field at its next draw and a number committed in the field moves the slider. The
// field clamps committed numbers to the slider's range. A change in either part reaches the composite's
// observers once, with the composite as the changed control. Layout, focus travel, keys and the pointer are
// the container's. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "ui/UIContainerOrder.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlSlider.h"

class CUIControlLineEditWithSlider : public CUIControl, public CUIItemObserver, public CUIContainerOrder {
public:
    // kind: kUIValueInt, kUIValueUInt or kUIValueFloat (any other kind binds the parts to nothing);
    // vertical puts the field above the slider.
    CUIControlLineEditWithSlider(uint32_t kind, float initial, float minimum, float maximum, bool vertical,
                                 int32_t widthInChars, int32_t decimals);
    ~CUIControlLineEditWithSlider() override;
    const char* GetClassName() const override { return "CUIControlLineEditWithSlider"; }
    // Clears the container and detaches, then clears both parts.
    void ClearContent() override;

    // --- The control part ---
    void OnTooltipChanged() override;
    String GetTypeName() override;
    // Rebinds both parts to the pointer of the bound kind.
    void OnBindingChanged(uint32_t valueKind) override;

    // --- Changes of the parts ---
    void OnItemChanged(const Ptr<CUIItem>& item) override;

    // --- The item: the read-only flag goes to both parts; the rest is the container's. ---
    void OnReadOnlyChanged() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool IsControl() override { return true; }
    IQ_UI_CONTROL_INPUT_FROM(CUIContainerOrder)

    Ptr<CUIControlSlider> slider;
    Ptr<CUIControlLineEdit> field;
};
