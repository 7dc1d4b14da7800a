// The button: layout, drawing with its four colour states and cut captions, the press and the delayed click.
#include "ui/controls/UIControlButton.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace UIControlButtonLocal {

// Matched against the key code in OnKey: of all keys only these two press the button, and only on
// key down.
constexpr int kButtonKeyEnter = 13;
constexpr int kButtonKeySpace = 32;
// With this value in maximumWidth, UpdateLayout leaves maximumSize at (-1, -1) instead of
// computing a limit.
constexpr int32_t kButtonNoMaximum = 9999;
constexpr int32_t kButtonShortCharacters = 10;

float TextWidth(const String& font, const std::string& text) { return GetDraw2D().GetTextWidth(font, text.c_str()); }

}  // namespace UIControlButtonLocal

// StoreBoundString writes without a commit, so setting the first caption notifies no observer.
CUIControlButton::CUIControlButton(const String& caption) : CUIControl(kUIValueText) { StoreBoundString(caption); }

// A button destroyed between press and click must still give back the window it made read-only.
CUIControlButton::~CUIControlButton() {
    UnlockWindow();
    for (CUITextureRef& image : images) {
        ReleaseUITexture(image);
    }
}

String CUIControlButton::GetTypeName() { return g_strControlButton; }

// Does nothing unless this button holds a lock, so each exit path may call it. The member is
// emptied before SetReadOnly runs, so a nested call finds nothing left to unlock, while the local
// Ptr still holds the window.
void CUIControlButton::UnlockWindow() {
    if (lockedWindow) {
        const Ptr<CUIWindow> window = lockedWindow;
        lockedWindow.Release();
        window->SetReadOnly(false);
    }
}

void CUIControlButton::ClearContent() {
    // A click still pending would never run: the window it locked is freed now.
    if (g_eventManager) {
        g_eventManager->CancelEventsFor(this);
    }
    UnlockWindow();
    // A toggle keeps its on state. A plain button drops its press, otherwise the next Draw would
    // post a click for it.
    pressed = toggle && pressed;
    CUIItem::ClearContent();
    for (CUITextureRef& image : images) {
        ReleaseUITexture(image);
    }
}

// Slot 0 is the normal image and the only one that counts for layout; slot 1 replaces it when
// read-only, slot 2 when toggled on. A slot whose name is unchanged keeps its texture.
void CUIControlButton::SetImages(const String& normal, const String& readOnlyImage, const String& toggledOn) {
    const String names[3] = {normal, readOnlyImage, toggledOn};
    for (int i = 0; i < 3; ++i) {
        if (names[i] == imageNames[i]) {
            continue;
        }
        ReleaseUITexture(images[i]);
        imageNames[i] = names[i];
        images[i] = FindUITexture(names[i]);
        Invalidate(false);
    }
}

// UpdateLayout multiplies this count by the font's line height, not by a character width.
void CUIControlButton::SetMinWidthChars(int32_t chars) {
    if (chars != minimumWidth) {
        minimumWidth = chars;
        Invalidate(false);
    }
}

float CUIControlButton::FaceHeight() { return FaceHeight(GetDraw2D().GetFontLineHeight(GetFontName())); }

float CUIControlButton::FaceHeight(float lineHeight) const {
    return 2.0f * spacing + std::max(lineHeight, images[0].size.y);
}

bool CUIControlButton::UpdateLayout() {
    using namespace UIControlButtonLocal;
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    if (const Ptr<CUIWindowSkin> skin = GetSkin()) {
        spacing = skin->spacing;
    }
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float lh = draw.GetFontLineHeight(font);
    const String text = GetValueText();
    const std::string caption = text.c_str();
    float shortWidth = 0.0f;
    // The narrowest width the caption asks for: a long caption counts only its first 10
    // characters, a shorter one its full width plus two line heights of padding, an empty one
    // nothing.
    if (caption.size() > size_t(kButtonShortCharacters)) {
        shortWidth = TextWidth(font, caption.substr(0, size_t(kButtonShortCharacters)));
    } else if (!caption.empty()) {
        shortWidth = TextWidth(font, caption) + 2.0f * lh;
    }
    if (shrinkFontToFit) {
        shortWidth *= 0.75f;
    }
    // The padding of a short caption carries over into the preferred width: text 60 wide at line
    // height 16 gives 92 for both, unless shrinkFontToFit scales the short width down.
    const float fullWidth = std::max(shortWidth, TextWidth(font, caption));
    const float faceHeight = std::max(lh, images[0].size.y) + 2.0f * spacing;
    const float extra = images[0] ? images[0].size.x + (caption.empty() ? 0.0f : lh) : 0.0f;
    const float maxRoom = float(maximumWidth) * lh;
    const float minRoom = float(minimumWidth) * lh;
    // The minimum is applied last, so it wins over a smaller maximum: with line height 16, maximum
    // 5 and minimum 8 the text part is 128 wide, not 80.
    preferredSize = {std::max(std::min(maxRoom, fullWidth), minRoom) + 2.0f * spacing + extra, faceHeight};
    minimumSize = {std::max(std::min(maxRoom, shortWidth), minRoom) + 2.0f * spacing + extra, faceHeight};
    if (fixedSize) {
        minimumSize = preferredSize;
    }
    maximumSize = {-1.0f, -1.0f};
    if (maximumWidth != kButtonNoMaximum) {
        maximumSize = {2.0f * spacing + lh * float(std::max(maximumWidth, minimumWidth)) + extra, faceHeight};
    }
    return true;
}

void CUIControlButton::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIControlButtonLocal;
    CUIItem::Draw(x, y, w, h, clip);
    PullBoundValue();
    IDraw2D& draw = GetDraw2D();
    // The skin's font, or a smaller copy when the caption is shrunk to fit: a counted copy only then.
    const String* font = &GetFontName();
    std::optional<String> shrunkFont;
    const float lh = draw.GetFontLineHeight(*font);
    const float cw = float(draw.GetFontMaxAdvance(*font));
    const float fh = FaceHeight(lh);
    // Centres the face vertically in the item. OnMouseButton tests the pointer against this
    // offset, so it works with the position of the last Draw.
    contentOffset = (h - fh) * 0.5f;
    const float faceTop = y + contentOffset;

    // The release of a plain button is noticed here, by polling the mouse, not in OnMouseButton; a
    // press from the keyboard also ends here at the next Draw with the left button up. Clearing
    // pressed first makes one press post one event, and the click itself runs later in OnEvent.
    if (!toggle && pressed && !IsUIKeyHeld(kUIKeyMouseLeft)) {
        pressed = false;
        if (g_eventManager) {
            g_eventManager->PostEvent(g_strGEventButtonClicked, 0, this);
        }
    }

    // Overwritten at each Draw, so a colour set from outside lasts only while customTextColour is
    // set.
    if (!customTextColour) {
        textColour = GetSkinValue(focused ? g_strSkinPrimaryFocus : g_strSkinPrimary);
    }
    Color fill = 0;
    Color text;
    Color base;
    Color shade;
    if (readOnly) {
        fill = ApplyWindowOpacity(GetSkinValue(g_strSkinWindowInside));
        text = ApplyWindowOpacity(GetSkinValue(g_strSkinPrimaryRO));
        base = text;
        shade = Color::AdjustBrightness(base, -0.2f);
    } else {
        text = ApplyWindowOpacity(textColour);
        if (focused) {
            fill = GetSkinValue(g_strSkinFocus);
            base = ApplyWindowOpacity(GetSkinValue(g_strSkinPrimaryFocus));
        } else {
            const CUIWindowSkin* skin = SkinInUse();
            if (skin && skin->buttonBackground) {
                fill = ApplyWindowOpacity(Color::AdjustBrightness(GetSkinValue(g_strSkinFocus), -0.1f));
            }
            base = ApplyWindowOpacity(GetSkinValue(g_strSkinPrimary));
        }
        shade = Color::AdjustBrightness(base, -0.4f);
    }

    const String caption = GetValueText();
    const float tw = draw.GetTextWidth(*font, caption.c_str());
    const float extra = images[0] ? images[0].size.x + (caption.IsEmpty() ? 0.0f : cw) : 0.0f;
    const float room = w - 2.0f * spacing - extra;
    std::string shown = caption.c_str();
    // A caption that fits is drawn as it is, in its font: its width is the one just measured.
    const bool cut = tw > room + 1.0f;
    if (cut) {
        if (shrinkFontToFit) {
            // ShrinkTextToFit may replace the font name, so it works on a copy. The scale starts
            // at 1.0, where its scale steps end, so only the font gets smaller. The copy must
            // outlive the font pointer, which refers to it for the rest of the drawing.
            shrunkFont.emplace(*font);
            ShrinkTextToFit(tw, room, &*shrunkFont, 1.0f, 0, caption);
            font = &*shrunkFont;
        } else {
            // Counts characters by the font's widest advance, so the estimate is on the cautious
            // side: room 100 at advance 8 gives 12. A negative room ends in the bare dots.
            const int32_t n = cw > 0.0f ? int32_t(std::floor(room / cw)) : 0;
            if (n < 3) {
                shown = "...";
            } else if (middleEllipsis) {
                // The three dots are part of the n characters: n = 12 keeps 5 at the front and 4
                // at the end.
                const int32_t v = (n - 1) / 2;
                const int32_t tail = std::max(0, n - v - 3);
                const std::string full = caption.c_str();
                shown =
                    full.substr(0, size_t(v)) + "..." + full.substr(full.size() - std::min(full.size(), size_t(tail)));
            } else {
                shown = std::string(caption.c_str()).substr(0, size_t(n - 3)) + "...";
            }
        }
    }

    const Vec2 faceFrom{x, faceTop};
    const Vec2 faceTo{x + w, faceTop + fh};
    draw.DrawRect2D(UIToScreenPixel(faceFrom), UIToScreenPixel(faceTo), fill);
    // Swapping the light and dark edges makes a pressed button look sunken.
    const Color raisedLight = pressed ? shade : base;
    const Color raisedDark = pressed ? base : shade;
    draw.DrawRectOutline2D(UIToScreenPixel(faceFrom), UIToScreenPixel(faceTo), raisedLight, raisedLight, raisedDark,
                           raisedDark, kDraw2DDefaultList);

    // A cut changed the text or the font, so the earlier width no longer holds for centring.
    const float shownWidth = cut ? draw.GetTextWidth(*font, shown.c_str()) : tw;
    const float imageHeight = images[0].size.y;
    // Caption and image are centred as one group: width 200, spacing 4, text 60 and no image put
    // the text at x + 70.
    const Vec2 textAt{x + (w - 2.0f * spacing - shownWidth - extra) * 0.5f + spacing,
                      faceTop + spacing + (std::max(lh, imageHeight) - 1.0f - lh) * 0.5f};
    // The caption as it is, unless it was cut to fit: no new string a frame for the common case.
    if (shown == caption.c_str()) {
        DrawControlText(textAt, text, 1.0f, caption, *font);
    } else {
        DrawControlText(textAt, text, 1.0f, String(shown.c_str()), *font);
    }

    const CUITextureRef* image = &images[0];
    if (readOnly && images[1]) {
        image = &images[1];
    } else if (!readOnly && toggle && pressed && images[2]) {
        image = &images[2];
    }
    if (*image) {
        // The image goes right of the caption, one widest advance per character plus one as a gap:
        // 5 characters at advance 8 put it 48 further on.
        const float ix = shown.empty() ? textAt.x : textAt.x + float(shown.size() + 1) * cw;
        const float iy = faceTop + spacing;
        draw.DrawTexturedRect2D(UIToScreenPixel({ix, iy}), UIToScreenPixel({ix + image->size.x, iy + image->size.y}),
                                image->texture, 0xFFFFFFFFu, kDraw2DDefaultList);
    }
}

// Acts on the press alone, and only within the height of the face. A toggle flips and clicks at
// once; a plain button just arms itself, and Draw and OnEvent finish the click.
bool CUIControlButton::OnMouseButton(Vec2 position, bool isPress) {
    CUIControl::OnMouseButton(position, isPress);
    if (readOnly) {
        return true;
    }
    const float faceExtent = 2.0f * spacing + std::max(GetDraw2D().GetFontLineHeight(GetFontName()), images[0].size.y);
    if (isPress && position.y >= contentOffset && position.y <= contentOffset + faceExtent) {
        if (toggle) {
            pressed = !pressed;
            Click();
        } else {
            const Ptr<CUIWindow> window = GetWindow();
            // A window that is already read-only is not taken, because UnlockWindow would later
            // make it writable although this button had not locked it.
            if (window && !window->readOnly && !lockedWindow) {
                window->SetReadOnly(true);
                lockedWindow = window;
            }
            // The pointer must still be over the button when the click runs, so dragging off
            // before the release cancels it.
            clickNeedsPointer = true;
            pressed = true;
        }
        PlaySkinSound(g_strSndButtonClicked);
    }
    return true;
}

bool CUIControlButton::OnKey(int key, bool isPress) {
    using namespace UIControlButtonLocal;
    CUIControl::OnKey(key, isPress);
    if (readOnly) {
        return true;
    }
    if (isPress && (key == kButtonKeyEnter || key == kButtonKeySpace)) {
        if (toggle) {
            pressed = !pressed;
            Click();
        } else {
            // A key press counts wherever the pointer is, and it locks no window.
            clickNeedsPointer = false;
            pressed = true;
        }
        PlaySkinSound(g_strSndButtonClicked);
    }
    return true;
}

bool CUIControlButton::OnEvent(const String& event, uintptr_t, uint32_t, float) {
    if (event != g_strGEventButtonClicked) {
        return false;
    }
    // Comes before the pointer test, so a cancelled click frees the window too, and observers of a
    // completed click find it unlocked.
    UnlockWindow();
    if (clickNeedsPointer && !IsPointInRect({drawX, drawY}, {drawWidth, drawHeight}, GetUIMousePosition())) {
        return true;
    }
    Click();
    return true;
}

// Observers hear of the activation first and of the value through CommitValue afterwards; a toggle
// has already flipped pressed by then. The count is read again on each pass, so the loop follows a
// list that changes during the calls.
void CUIControlButton::Click() {
    const Ptr<CUIItem> self(static_cast<CUIItem*>(this));
    for (uint32_t i = 0; i < observers.Count(); ++i) {
        observers[i]->OnItemActivated(self);
    }
    CommitValue();
}
