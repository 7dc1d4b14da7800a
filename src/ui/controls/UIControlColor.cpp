// The colour swatch: its size, its checkerboard box, and the pick window it opens.
#include "ui/controls/UIControlColor.h"

#include <algorithm>
#include <cmath>

#include "render/scene/Draw2D.h"
#include "ui/UIContainerOrder.h"
#include "ui/UICoords.h"
#include "ui/UIFormsManager.h"
#include "ui/UIStrings.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlColorPicker.h"

namespace UIControlColorLocal {

// Shows a packed colour over a checkerboard and edits it through a modal window built on demand.
// Draw refreshes the value, from the float vector if there is one and else from the binding, and
// records the box position that the click test and the window placement use. OpenPickWindow
// registers the swatch as observer of the window, the picker and both buttons; their reports come
// back through OnItemChanged and OnWindowVisibilityChanged. Hiding the window, clearing the swatch
// and destroying it share one teardown, ReleasePickWindow.
constexpr int kSwatchKeyEnter = 13;
constexpr int kSwatchKeySpace = 32;

// 0..1 scaled to a byte, rounded to the nearest.
uint32_t SwatchUnitToByte(float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace UIControlColorLocal

uint32_t UIColorChannelFromRange(float component, float minimum, float maximum) {
    const float range = maximum - minimum;
    // An empty range would divide by zero below.
    if (!(range != 0.0f)) {
        return 0;
    }
    // Adding 0.5 before the truncating cast rounds to the nearest: 0.5 in 0..1 gives 127.5 + 0.5 =
    // 128. A reversed range works too, as both differences change sign.
    const float scaled = (component - minimum) * 255.0f / range + 0.5f;
    // The negated test also catches NaN, which fails every comparison and must not reach the
    // integer cast.
    if (!(scaled > 0.0f)) {
        return 0;
    }
    // The cap comes before the cast because converting a float too large for the integer type is
    // undefined.
    return scaled >= 255.0f ? 255u : uint32_t(scaled);
}

CUIControlColor::CUIControlColor(bool withAlpha, const uint32_t* colour)
    : CUIControl(kUIValueUInt), hasAlpha(withAlpha) {
    *value.uintValue = colour ? *colour : 0u;
}

CUIControlColor::~CUIControlColor() { ReleasePickWindow(); }

String CUIControlColor::GetTypeName() { return g_strControlColor; }

void CUIControlColor::ClearContent() {
    ReleasePickWindow();
    CUIControl::ClearContent();
}

// Undoes OpenPickWindow and does nothing when no window is open, so the destructor, ClearContent
// and the hide handler can all call it. The member is emptied first while a local reference keeps
// the window alive: a notification raised during the teardown then finds pickWindow null and
// returns at once. Observers are removed before the handles are dropped, since picker and buttons
// may live on in the window.
void CUIControlColor::ReleasePickWindow() {
    const Ptr<CUIWindow> window = pickWindow;
    pickWindow.Release();
    if (picker) {
        picker->RemoveObserver(this);
    }
    picker.Release();
    for (Ptr<CUIControlButton>* button : {&cancelButton, &okButton}) {
        if (*button) {
            (*button)->RemoveObserver(this);
        }
        button->Release();
    }
    if (window) {
        // The window may outlive this swatch on the close queue: it must not report here any more.
        if (window->observer == this) {
            window->observer = nullptr;
        }
        window->SetModal(false);
        CUIFormsManager::CloseWindowLater(window);
    }
}

// Writes without committing; callers that want observers told call CommitValue themselves.
void CUIControlColor::StoreColour(uint32_t colour) {
    if (value.uintValue) {
        *value.uintValue = colour;
    }
}

bool CUIControlColor::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float cw = float(draw.GetFontMaxAdvance(font));
    const float fh = draw.GetFontLineHeight(font);
    // The 6 added everywhere is the 3 unit margin Draw leaves on each side. A width of 12
    // characters at 10 units each gives preferred 86, minimum 46 and maximum 126; with -1 the
    // maximum is left alone.
    if (widthInChars == -1) {
        preferredSize = {8.0f * cw + 6.0f, 2.0f * fh + 6.0f};
        minimumSize = {4.0f * cw + 6.0f, 2.0f * fh + 6.0f};
    } else {
        const float n = float(widthInChars);
        preferredSize = {std::min(n, 8.0f) * cw + 6.0f, 2.0f * fh + 6.0f};
        minimumSize = {std::min(n, 4.0f) * cw + 6.0f, 2.0f * fh + 6.0f};
        maximumSize = {n * cw + 6.0f, -1.0f};
    }
    return true;
}

void CUIControlColor::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIControlColorLocal;
    CUIItem::Draw(x, y, w, h, clip);
    // The vector takes precedence: while it is set, the bound value is not pulled and the colour
    // is rebuilt on each draw, without a commit. Without alpha the top byte is forced to opaque.
    if (vector) {
        uint32_t rebuilt = 0xFF000000u;
        if (hasAlpha) {
            rebuilt = UIColorChannelFromRange(vector[3], vectorMinimum, vectorMaximum) << 24;
        }
        rebuilt |= UIColorChannelFromRange(vector[0], vectorMinimum, vectorMaximum) << 16;
        rebuilt |= UIColorChannelFromRange(vector[1], vectorMinimum, vectorMaximum) << 8;
        rebuilt |= UIColorChannelFromRange(vector[2], vectorMinimum, vectorMaximum);
        StoreColour(rebuilt);
    } else {
        PullBoundValue();
    }
    IDraw2D& draw = GetDraw2D();
    const float fh = draw.GetFontLineHeight(GetFontName());
    const float x0 = x + 3.0f;
    // Centres the box and its margin vertically. A height of 66 and a line height of 20 give (66 -
    // 46) / 2 + 3 = 13, so the box covers 13 to 53. This offset is relative to the item, for the
    // click test, whereas boxLeft and boxTop are in drawing coordinates, for placing the window.
    boxOffset = (h - 2.0f * fh - 6.0f) * 0.5f + 3.0f;
    const float y0 = y + boxOffset;
    const float boxW = w - 6.0f;
    const float boxH = 2.0f * fh;
    boxLeft = x0;
    boxTop = y0;
    if (focused) {
        draw.DrawRect2D(UIToScreenPixel({x0 - 3.0f, y0 - 3.0f}), UIToScreenPixel({x0 + boxW + 3.0f, y0 + boxH + 3.0f}),
                        GetSkinValue(g_strSkinFocus));
    }
    const float cell = 0.56f * fh;
    // A zero cell size would keep both loops from ever advancing.
    if (cell > 0.0f) {
        const Color light = ApplyWindowOpacity(0xFFAAAAAAu);
        const Color dark = ApplyWindowOpacity(0xFF555555u);
        int row = 0;
        for (float cy = y0; cy < y0 + boxH; cy += cell, ++row) {
            int column = 0;
            for (float cx = x0; cx < x0 + boxW; cx += cell, ++column) {
                // The last row and column are cut at the box edge, as the cell size rarely divides
                // the box evenly.
                draw.DrawRect2D(UIToScreenPixel({cx, cy}),
                                UIToScreenPixel({std::min(cx + cell, x0 + boxW), std::min(cy + cell, y0 + boxH)}),
                                (row + column) % 2 == 0 ? light : dark);
            }
        }
    }
    const uint32_t c = GetValueAsUInt();
    // Intensity scales the colour channels but not alpha. A full channel at intensity 2 becomes
    // 2.0: the byte shown is clamped to 255, while the "HDR" label tests the unclamped number.
    const float r = float((c >> 16) & 0xFFu) * intensity / 255.0f;
    const float g = float((c >> 8) & 0xFFu) * intensity / 255.0f;
    const float b = float(c & 0xFFu) * intensity / 255.0f;
    const float a = float(c >> 24) / 255.0f;
    const uint32_t shown =
        (SwatchUnitToByte(a) << 24) | (SwatchUnitToByte(r) << 16) | (SwatchUnitToByte(g) << 8) | SwatchUnitToByte(b);
    const Vec2 inner0 = UIToScreenPixel({x0 + 4.0f, y0 + 4.0f});
    const Vec2 inner1 = UIToScreenPixel({x0 + boxW - 5.0f, y0 + boxH - 5.0f});
    draw.DrawRect2D(inner0, inner1, shown);
    draw.DrawRectOutline2D(inner0, inner1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, kDraw2DDefaultList);
    if (r > 1.0f || g > 1.0f || b > 1.0f) {
        draw.DrawText(UIToScreenPixel({x0 + 5.0f, y0 + 5.0f}), 0xFFFFFFFFu, "HDR", String("generic"), 1.0f,
                      kDraw2DDefaultList);
    }
    // A draw has now passed since the window hid, so input may open it again.
    reopenGuard = false;
}

void CUIControlColor::OpenPickWindow() {
    if (pickWindow || reopenGuard) {
        return;
    }
    const Ptr<CUIWindowSkin> skin = GetSkin();
    Ptr<CUIContainerOrder> outer(new CUIContainerOrder(true, -1.0f, UIAlign(-1)));
    const ColorWithIntensity start{GetValueAsUInt(), intensity};
    Ptr<CUIControlColorPicker> newPicker(new CUIControlColorPicker(hasAlpha, highDynamicRange, &start));
    if (!outer || !newPicker) {
        return;
    }
    newPicker->AddObserver(this);
    outer->AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(newPicker.Get())), String());
    newPicker->id = 0;

    Ptr<CUIWindow> window(new CUIWindow(uint32_t(-1), Ptr<CUIContainer>(outer.Get()), String("Pick color")));
    if (!window) {
        newPicker->RemoveObserver(this);
        return;
    }
    pickWindow = window;
    picker = newPicker;
    const float fh = GetDraw2D().GetFontLineHeight(GetFontName());
    window->SetSkin(skin);
    window->observer = this;
    window->autoPlace = false;
    // Starts one line and 4 units below the top of the box as last drawn, so it overlaps the lower
    // half: with a line height of 20 and boxTop 100 it opens at 124, while the box ends at 140.
    window->position = {boxLeft, boxTop + fh + 4.0f};
    window->SetVisible(true);
    window->styleFlags &= ~uint32_t(UIWS_MINIMIZE | UIWS_CLOSE | UIWS_RESIZABLE | UIWS_FREE_PLACEMENT);
    window->styleFlags |= uint32_t(UIWS_LOCAL_FOCUS_CYCLE);
    window->SetModal(true);

    cancelButton = Ptr<CUIControlButton>(new CUIControlButton(String("Cancel")));
    okButton = Ptr<CUIControlButton>(new CUIControlButton(String("Ok")));
    Ptr<CUIContainerOrder> row(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    if (row && cancelButton && okButton) {
        row->SetSpacing(CUIWindowSkin::GetPadding(skin));
        for (const Ptr<CUIControlButton>& button : {cancelButton, okButton}) {
            row->AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(button.Get())), String());
            button->AddObserver(this);
        }
        outer->AddItem(UIAlign(0x1004), true, Ptr<CUIItem>(row.Get()), String());
        outer->ClearRowStretch(1);
    }
    // OnWindowVisibilityChanged compares against this pair to decide whether closing needs a final
    // commit.
    savedColour = GetValueAsUInt();
    savedIntensity = intensity;
}

void CUIControlColor::OnItemChanged(const Ptr<CUIItem>& item) {
    if (!pickWindow) {
        return;
    }
    // Senders are told apart by address, so both sides are compared as CUIItem pointers.
    CUIItem* const changed = item.Get();
    if (picker && changed == static_cast<CUIItem*>(picker.Get())) {
        const uint32_t c = picker->GetValueAsUInt();
        StoreColour(c);
        intensity = picker->intensity;
        if (vector) {
            const float span = vectorMaximum - vectorMinimum;
            const int channels = hasAlpha ? 4 : 3;
            const int shifts[4] = {16, 8, 0, 24};
            for (int i = 0; i < channels; ++i) {
                // The inverse of UIColorChannelFromRange, in the order red, green, blue, alpha. In
                // a range of -1 to 1, channel 51 becomes -1 + 51 * 2 / 255 = -0.6. The rounding
                // there brings the same byte back on the next draw.
                vector[i] = vectorMinimum + float((c >> shifts[i]) & 0xFFu) * span / 255.0f;
            }
        }
        CommitValue();
    } else if (cancelButton && changed == static_cast<CUIItem*>(cancelButton.Get())) {
        StoreColour(savedColour);
        intensity = savedIntensity;
        CommitValue();
        // The window may go away while it tells us it hid.
        const Ptr<CUIWindow> window = pickWindow;
        window->SetVisible(false);
    } else if (okButton && changed == static_cast<CUIItem*>(okButton.Get())) {
        // Ok stores nothing, because each picker change was already stored and committed; it only
        // hides the window. The local reference keeps the window alive during that call.
        const Ptr<CUIWindow> window = pickWindow;
        window->SetVisible(false);
    }
}

void CUIControlColor::OnWindowVisibilityChanged(const Ptr<CUIWindow>& window) {
    // Only the hiding of the swatch's own window passes; showing it, or a late report after the
    // teardown, is ignored.
    if (!pickWindow || !window || window.Get() != pickWindow.Get() || window->visible) {
        return;
    }
    reopenGuard = true;
    ReleasePickWindow();
    Focus();
    // An edit that left colour and intensity as they were at opening sends no closing commit.
    if (GetValueAsUInt() != savedColour || intensity != savedIntensity) {
        CommitValue();
    }
}

bool CUIControlColor::OnChar(int character) {
    using namespace UIControlColorLocal;
    if (CUIControl::OnChar(character)) {
        return true;
    }
    if (readOnly || (character != kSwatchKeyEnter && character != kSwatchKeySpace)) {
        return false;
    }
    OpenPickWindow();
    return true;
}

bool CUIControlColor::OnMouseButton(Vec2 position, bool pressed) {
    CUIControl::OnMouseButton(position, pressed);
    if (readOnly) {
        return false;
    }
    const float fh = GetDraw2D().GetFontLineHeight(GetFontName());
    // Only the height is tested, so a press in the side margins opens the window as well.
    if (pressed && position.y >= boxOffset && position.y <= 2.0f * fh + boxOffset) {
        OpenPickWindow();
    }
    return true;
}
