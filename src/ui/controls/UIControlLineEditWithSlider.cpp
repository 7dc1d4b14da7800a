// The line edit with slider: building the two parts on one shared number, rebinding them, and passing their
// changes on as the composite's own.
#include "ui/controls/UIControlLineEditWithSlider.h"

#include <cmath>

#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace UIControlLineEditWithSliderLocal {

// Truncated toward zero, saturated to the 64-bit range (NaN gives 0).
int64_t SliderCompositeTruncate(float v) {
    const double t = std::trunc(double(v));
    // NaN compares false with both limits below, so it has to be caught before them or it would
    // reach the cast.
    if (std::isnan(t)) {
        return 0;
    }
    // A cast of a double outside the 64-bit range is undefined, so both ends return early; 1e19
    // gives INT64_MAX.
    if (t >= 9.2233720368547748e18) {
        return INT64_MAX;
    }
    if (t <= -9.2233720368547758e18) {
        return INT64_MIN;
    }
    return int64_t(t);
}

}  // namespace UIControlLineEditWithSliderLocal

CUIControlLineEditWithSlider::CUIControlLineEditWithSlider(uint32_t kind, float initial, float minimum, float maximum,
                                                           bool vertical, int32_t widthInChars, int32_t decimals)
    : CUIControl(kind), CUIContainerOrder(vertical, 0.0f, UIAlign(-1)) {
    using namespace UIControlLineEditWithSliderLocal;
    SetSpacing(CUIWindowSkin::GetPadding(GetSkin()));
    slider = Ptr<CUIControlSlider>(new CUIControlSlider(initial, minimum, maximum));
    field = Ptr<CUIControlLineEdit>(new CUIControlLineEdit(kind, widthInChars, decimals));
    field->minValue = minimum;
    field->maxValue = maximum;
    // Used by the two integer kinds; the float kind stores initial unchanged, fraction included.
    const int64_t whole = SliderCompositeTruncate(initial);
    switch (kind) {
        case kUIValueInt:
            // Saturates instead of wrapping: an initial of 3e9 starts at 2147483647. The number is
            // stored before the parts are bound to its address.
            value.ownInt = whole > INT32_MAX ? INT32_MAX : whole < INT32_MIN ? INT32_MIN : int32_t(whole);
            field->BindValue(&value.ownInt);
            slider->BindValue(&value.ownInt);
            break;
        case kUIValueUInt:
            // Keeps the low 32 bits, so -1 starts at 4294967295 rather than at 0.
            value.ownUInt = uint32_t(uint64_t(whole));
            field->BindValue(&value.ownUInt);
            slider->BindValue(&value.ownUInt);
            break;
        case kUIValueFloat:
            value.ownFloat = initial;
            field->BindValue(&value.ownFloat);
            slider->BindValue(&value.ownFloat);
            break;
        default:
            break;
    }
    AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(field.Get())), String());
    AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(slider.Get())), String());
    // Observing starts after the parts are bound and added, so the building steps above cannot
    // reach OnItemChanged on a half-built composite.
    field->AddObserver(this);
    slider->AddObserver(this);
}

CUIControlLineEditWithSlider::~CUIControlLineEditWithSlider() = default;

void CUIControlLineEditWithSlider::ClearContent() {
    // The slider and field pointers still hold the parts once the container is cleared, so they
    // can be cleared after it.
    CUIContainerOrder::ClearContent();
    if (field) {
        field->ClearContent();
    }
    if (slider) {
        slider->ClearContent();
    }
}

String CUIControlLineEditWithSlider::GetTypeName() { return g_strControlLineEditWithSlider; }

void CUIControlLineEditWithSlider::OnTooltipChanged() {
    if (field) {
        field->SetTooltip(tooltip);
    }
    if (slider) {
        slider->SetTooltip(tooltip);
    }
}

// The parts hold the address of the number, not a link to the composite. When the binding moves to
// another variable they must be given the new pointer, or they would go on editing the old one.
void CUIControlLineEditWithSlider::OnBindingChanged(uint32_t kind) {
    // The base constructor binds before the parts exist.
    if (!field || !slider) {
        return;
    }
    switch (kind) {
        case kUIValueFloat:
            field->BindValue(value.floatValue);
            slider->BindValue(value.floatValue);
            break;
        case kUIValueInt:
            field->BindValue(value.intValue);
            slider->BindValue(value.intValue);
            break;
        case kUIValueUInt:
            field->BindValue(value.uintValue);
            slider->BindValue(value.uintValue);
            break;
        default:
            break;
    }
}

void CUIControlLineEditWithSlider::OnItemChanged(const Ptr<CUIItem>&) {
    // The parts have written the variable already; only the composite's observers are left to tell.
    NotifyChanged();
}

void CUIControlLineEditWithSlider::OnReadOnlyChanged() {
    if (slider) {
        slider->SetReadOnly(readOnly);
    }
    if (field) {
        field->SetReadOnly(readOnly);
    }
}

void CUIControlLineEditWithSlider::Draw(float x, float y, float w, float h, const Rect16* clip) {
    // Pulled before the container draws, so whatever the pull updates is in place when the parts
    // draw in the same frame.
    PullBoundValue();
    CUIContainerOrder::Draw(x, y, w, h, clip);
}
