// The colour picker: its grid of sub-controls and the synchronisation between them and the packed value.
#include "ui/controls/UIControlColorPicker.h"

#include <cstdio>
#include <string>

#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlColorCircle.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlLineEditWithSlider.h"

namespace UIControlColorPickerLocal {

// Keeps a packed ARGB colour in step with the parts that edit it: a circle, red, green and blue
// sliders, hue, saturation and lightness sliders, a hex text, and optional alpha and intensity.
// The constructor builds the parts, binds them to the control's storage and places them in the
// grid. A change in a part reaches OnItemChanged, which rebuilds the packed value, refreshes
// dependent fields through UpdateFields and commits. Draw compares the value with lastColour and
// reloads everything when they differ. While m_writingFields is set, notifications are ignored, so
// a refresh of the text does not count as an edit.
uint32_t PickerUnitToByte(float v) {
    const float scaled = v * 255.0f + 0.5f;
    if (!(scaled > 0.0f)) {
        return 0;
    }
    return scaled >= 255.0f ? 255u : uint32_t(scaled);
}

// Clamps before scaling, so intensities that push a channel above 1 end at 255 and do not spill
// into the next byte when packed. 0.5 gives 127.5 + 0.5 = 128.
uint32_t PickerClampedUnitToByte(float v) {
    const float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return uint32_t(c * 255.0f + 0.5f);
}

int PickerHexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A hexadecimal number after leading blanks, read up to its first other character; the low 32 bits of a
// longer number are kept. False when no digit starts it.
bool PickerParseHex(const char* text, uint32_t* out) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    // The prefix is skipped only when a digit follows it. For "0xg" the leading 0 is read as the
    // number itself and parsing stops at the x.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && PickerHexDigit(text[2]) >= 0) {
        text += 2;
    }
    if (PickerHexDigit(*text) < 0) {
        return false;
    }
    uint32_t v = 0;
    for (; PickerHexDigit(*text) >= 0; ++text) {
        // "1F" runs 0, 1, then 1 * 16 + 15 = 31. Digits beyond the eighth push the first ones out
        // at the top.
        v = (v << 4) | uint32_t(PickerHexDigit(*text));
    }
    *out = v;
    return true;
}

// Makes a second counted pointer from a raw one, which relies on the count being kept in the
// object itself and shared by both.
Ptr<CUIItem> PickerItem(CUIItem* item) { return Ptr<CUIItem>(item); }

}  // namespace UIControlColorPickerLocal

CUIControlColorPicker::CUIControlColorPicker(bool withAlpha, bool hdr, const ColorWithIntensity* initial)
    : CUIControl(kUIValueUInt), CUIContainerGrid(0.0f, UIAlign(-1)), hasAlpha(withAlpha), highDynamicRange(hdr) {
    using namespace UIControlColorPickerLocal;
    const ColorWithIntensity start = initial ? *initial : ColorWithIntensity{};
    SetSpacing(CUIWindowSkin::GetPadding(GetSkin()), 0.0f);

    circle = Ptr<CUIControlColorCircle>(new CUIControlColorCircle(start.colour));
    if (circle) {
        // The circle works directly on this control's packed value, so it must be bound again
        // whenever that storage changes; OnBindingChanged does so.
        circle->BindValue(value.uintValue);
    }
    auto makeChannel = [&](int slot) {
        Ptr<CUIControlLineEditWithSlider> field(
            new CUIControlLineEditWithSlider(kUIValueUInt, 0.0f, 0.0f, 255.0f, false, 4, -1));
        if (field) {
            // The slider edits the slot in channels and not the packed value. OnItemChanged then
            // reads all slots from there to build the colour.
            field->BindValue(&channels[slot]);
            field->AddObserver(this);
            field->id = 0;
        }
        fields[slot] = field;
    };
    for (int slot = kRed; slot <= kLightness; ++slot) {
        makeChannel(slot);
    }
    html = Ptr<CUIControlLineEdit>(new CUIControlLineEdit(kUIValueText, 8, -1));
    if (html) {
        html->AddObserver(this);
    }
    if (circle) {
        circle->AddObserver(this);
    }
    preview = Ptr<CUIControlLabel>(new CUIControlLabel(String()));
    if (preview) {
        preview->drawBackground = true;
        preview->checkerboard = true;
        preview->margin = 5.0f;
        SetItem(PickerItem(preview.Get()), 0, 1, 1, 2, UIAlign(-1), String());
    }
    ClearRowStretch(0);
    const char* captions[6] = {"Red", "Green", "Blue", "Hue", "Saturation", "Lightness"};
    for (int slot = kRed; slot <= kLightness; ++slot) {
        if (fields[slot]) {
            // Fills two columns of three rows by slot: red, green and blue in column 1, hue,
            // saturation and lightness in column 2. Slot 4, saturation, goes to row 2, column 2.
            // This and the captions need the slots to run from 0 to 5 in that order.
            SetItem1x1(1 + slot % 3, 1 + slot / 3, UIAlign(-1), PickerItem(fields[slot].Get()), String(captions[slot]));
        }
    }
    if (highDynamicRange) {
        Ptr<CUIControlLineEditWithSlider> field(
            new CUIControlLineEditWithSlider(kUIValueFloat, 1.0f, 1.0f, 10.0f, false, 4, -1));
        if (field) {
            field->BindValue(&intensity);
            field->AddObserver(this);
            field->id = 0;
        }
        fields[kIntensity] = field;
    }
    // The alpha slider takes row 4 when present and moves the html and intensity row down to 5.
    // The circle's height follows the same number.
    const int lastRow = hasAlpha ? 5 : 4;
    if (hasAlpha) {
        makeChannel(kAlpha);
        if (fields[kAlpha]) {
            SetItem1x1(4, 1, UIAlign(-1), PickerItem(fields[kAlpha].Get()), String("Alpha"));
        }
    }
    if (html) {
        SetItem1x1(lastRow, 1, UIAlign(-1), PickerItem(html.Get()), String("Html"));
    }
    if (fields[kIntensity]) {
        SetItem1x1(lastRow, 2, UIAlign(-1), PickerItem(fields[kIntensity].Get()), String("Intensity"));
    }
    if (circle) {
        SetItem(PickerItem(circle.Get()), 0, 0, lastRow, 1, UIAlign(-1), String());
    }

    *value.uintValue = start.colour;
    // Intensity and lastColour must be set before UpdateFields, because SetPreview at its end
    // reads both in high dynamic range mode.
    intensity = start.intensity;
    lastColour = start.colour;
    UpdateFields(true, true);
}

CUIControlColorPicker::~CUIControlColorPicker() = default;

String CUIControlColorPicker::GetTypeName() { return g_strControlColorPicker; }

// Drops this control's own references; ClearContent calls it before the grid lets go of its items.
// The methods that run later test the parts for null.
void CUIControlColorPicker::ReleaseParts() {
    preview.Release();
    circle.Release();
    html.Release();
    for (Ptr<CUIControlLineEditWithSlider>& field : fields) {
        field.Release();
    }
}

void CUIControlColorPicker::ClearContent() {
    ReleaseParts();
    CUIContainerGrid::ClearContent();
}

void CUIControlColorPicker::SetPreview() {
    using namespace UIControlColorPickerLocal;
    if (!preview) {
        return;
    }
    if (highDynamicRange) {
        const uint32_t c = lastColour;
        // One factor turns a byte into 0..1 and applies the intensity. Byte 100 at intensity 2
        // gives about 0.784 and packs to 200; byte 200 would give 1.57 and is clamped to 255.
        // Alpha is not scaled by the intensity.
        const float k = intensity / 255.0f;
        preview->backgroundColour = (PickerClampedUnitToByte(float(c >> 24) / 255.0f) << 24) |
                                    (PickerClampedUnitToByte(float((c >> 16) & 0xFFu) * k) << 16) |
                                    (PickerClampedUnitToByte(float((c >> 8) & 0xFFu) * k) << 8) |
                                    PickerClampedUnitToByte(float(c & 0xFFu) * k);
    } else {
        preview->backgroundColour = GetValueAsUInt();
    }
    preview->drawBackground = true;
}

// Each flag names the group to recompute from the packed value, so a caller can leave alone the
// sliders the user is moving. The preview is refreshed in either case.
void CUIControlColorPicker::UpdateFields(bool rgb, bool hsv) {
    using namespace UIControlColorPickerLocal;
    const uint32_t c = GetValueAsUInt();
    if (rgb) {
        // Filled even when there is no alpha slider, since an edit of red, green or blue packs the
        // alpha from this slot and would otherwise lose it.
        channels[kAlpha] = c >> 24;
        channels[kRed] = (c >> 16) & 0xFFu;
        channels[kGreen] = (c >> 8) & 0xFFu;
        channels[kBlue] = c & 0xFFu;
        if (html) {
            char text[16];
            std::snprintf(text, sizeof(text), "#%06X", c & 0xFFFFFFu);
            // Setting the text can notify this control as its observer; the flag keeps that from
            // being handled as typed input.
            m_writingFields = true;
            html->SetValueFromString(String(text));
            m_writingFields = false;
        }
    }
    if (hsv) {
        float h = 0.0f;
        float s = 0.0f;
        float v = 0.0f;
        Color::ToHSV(c, h, s, v);
        channels[kHue] = PickerUnitToByte(h);
        channels[kSaturation] = PickerUnitToByte(s);
        channels[kLightness] = PickerUnitToByte(v);
    }
    SetPreview();
}

void CUIControlColorPicker::OnItemChanged(const Ptr<CUIItem>& item) {
    if (m_writingFields) {
        return;
    }
    using namespace UIControlColorPickerLocal;
    CUIItem* const changed = item.Get();
    auto is = [changed](CUIItem* part) { return part && part == changed; };
    // Taken before a slider or text edit rewrites the value, so lastColour then holds the old
    // colour and the next Draw reloads all fields. That is how the red, green and blue sliders
    // follow a typed html text.
    lastColour = GetValueAsUInt();
    const uint32_t alpha = lastColour & 0xFF000000u;
    if (is(fields[kRed].Get()) || is(fields[kGreen].Get()) || is(fields[kBlue].Get()) || is(fields[kAlpha].Get())) {
        *value.uintValue = (channels[kAlpha] << 24) | ((channels[kRed] & 0xFFu) << 16) |
                           ((channels[kGreen] & 0xFFu) << 8) | (channels[kBlue] & 0xFFu);
        // The edited sliders already hold their numbers, so only hue, saturation and lightness are
        // derived here. The html text catches up in Draw.
        UpdateFields(false, true);
    } else if (is(fields[kHue].Get()) || is(fields[kSaturation].Get()) || is(fields[kLightness].Get())) {
        const float h = float(channels[kHue]) / 255.0f;
        const float s = float(channels[kSaturation]) / 255.0f;
        const float v = float(channels[kLightness]) / 255.0f;
        // The conversion supplies only the lower 24 bits; the alpha comes from the value before
        // the edit.
        const uint32_t colour = alpha | (uint32_t(Color::FromHSV(h, s, v)) & 0xFFFFFFu);
        *value.uintValue = colour;
        // The circle receives the same three numbers directly, because they cannot always be
        // recovered from the packed colour: with saturation 0 red, green and blue are equal and
        // the hue is gone.
        if (circle) {
            circle->hue = h;
            circle->saturation = s;
            circle->hsvValue = v;
            circle->lastColour = colour;
        }
        UpdateFields(true, false);
    } else if (is(fields[kIntensity].Get())) {
        SetPreview();
    } else if (is(circle.Get())) {
        *value.uintValue = circle->GetValueAsUInt();
        UpdateFields(true, true);
    } else if (is(html.Get())) {
        const String text = html->GetValueText();
        uint32_t colour = 0;
        bool read = true;
        // Empty text skips the parser and counts as colour 0, so clearing the field gives black
        // with the alpha kept. Text without a leading hex digit leaves the value as it was.
        if (!text.IsEmpty()) {
            const char* start = text.c_str();
            if (*start == '#') {
                ++start;
            }
            read = PickerParseHex(start, &colour);
        }
        if (read) {
            *value.uintValue = alpha | (colour & 0xFFFFFFu);
        }
        UpdateFields(false, true);
    }
    // Runs after each branch, also for intensity, which does not alter the packed value, and for
    // text that could not be read.
    CommitValue();
}

void CUIControlColorPicker::OnBindingChanged(uint32_t valueKind) {
    // The circle holds the address of the old storage and has to follow. The sliders need nothing,
    // as they are bound to this control's own channels and intensity.
    if (valueKind == kUIValueUInt && circle) {
        circle->BindValue(value.uintValue);
    }
}

void CUIControlColorPicker::OnTooltipChanged() {
    // Parts that were not created, such as alpha or intensity, are skipped. A tooltip "Fog"
    // becomes "Fog (red channel)" on the red slider.
    auto give = [this](CUIControl* part, const char* suffix) {
        if (part) {
            part->SetTooltip(String((std::string(tooltip.c_str()) + suffix).c_str()));
        }
    };
    give(fields[kRed].Get(), " (red channel)");
    give(fields[kGreen].Get(), " (green channel)");
    give(fields[kBlue].Get(), " (blue channel)");
    give(fields[kHue].Get(), " (hue)");
    give(fields[kSaturation].Get(), " (saturation)");
    give(fields[kLightness].Get(), " (lightness)");
    give(html.Get(), " (html)");
    give(fields[kAlpha].Get(), " (alpha)");
    give(fields[kIntensity].Get(), " (intensity)");
}

void CUIControlColorPicker::Draw(float x, float y, float w, float h, const Rect16* clip) {
    // The bound value is fetched before the comparison, so a colour changed from outside shows up
    // in the same draw.
    PullBoundValue();
    const uint32_t c = GetValueAsUInt();
    if (c != lastColour) {
        // Updated before UpdateFields, since the high dynamic range preview is computed from
        // lastColour and would otherwise show the previous colour.
        lastColour = c;
        UpdateFields(true, true);
    }
    CUIContainerGrid::Draw(x, y, w, h, clip);
}
