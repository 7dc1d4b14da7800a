// The window's measuring and arranging passes and its drawing: the plain frame or the Animatix frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "render/scene/Draw2D.h"
#include "ui/UIContainer.h"
#include "ui/UICoords.h"
#include "ui/UIFonts.h"
#include "ui/UIStrings.h"
#include "ui/UIWindow.h"
#include "ui/UIWindowFrames.h"
#include "ui/controls/UIControl.h"

namespace UIWindowLayoutLocal {

// Works out how large a window and its caption are, fits the content inside and draws the result.
// Draw ties the steps together: it takes position, size and alpha from a playing Animatix frame if
// there is one, then runs UpdateLayout, ArrangeWindow, DrawFrame, DrawCaption and the container in
// that order. UpdateLayout settles hasCaptionPart and the minimum size, which ArrangeWindow reads;
// ArrangeWindow settles captionHeight, captionFont and displayTitle, which the drawing reads. Both
// passes compare a stamp with changeCounter, so an unchanged window skips the work.
const String& PartName(const char* text) {
    // Three fixed names; interned once each.
    static const String s_window("window");
    static const String s_border("window_border");
    static const String s_caption("window_caption");
    if (std::strcmp(text, "window") == 0) {
        return s_window;
    }
    // Text that matches neither of the first two names gets the caption name, so a new part needs
    // its own test here.
    return std::strcmp(text, "window_border") == 0 ? s_border : s_caption;
}

constexpr float kWindowScreenMargin = 10.0f;
// Short titles still reserve a caption this many glyphs wide.
constexpr int32_t kWindowMinCaptionGlyphs = 20;

// -1 is what Start returns when no scene started, so the interface is not asked for a root in that
// case.
CAnimatixObject* PlayingFrame(int32_t handle) { return handle == -1 ? nullptr : GetUIWindowFrames().Root(handle); }

// Accepts a null root, so the result of PlayingFrame can be passed straight in; a hidden part is
// treated like a missing one.
CAnimatixObject* VisiblePart(CAnimatixObject* root, const char* partName) {
    IUIWindowFrames& frames = GetUIWindowFrames();
    CAnimatixObject* part = root ? frames.FindPart(root, PartName(partName)) : nullptr;
    return part && frames.IsVisible(part) ? part : nullptr;
}

// A part's top-left corner in UI coordinates from its centre in Animatix coordinates.
Vec2 PartTopLeft(CAnimatixObject* part) {
    IUIWindowFrames& frames = GetUIWindowFrames();
    // Only the centre is converted; the size is used as it comes. A converted centre of (400, 300)
    // with a size of 200 by 100 gives the corner (300, 250).
    const Vec2 centre = UIToScreenPixel(frames.Centre(part));
    const Vec2 size = frames.Size(part);
    return {centre.x - size.x * 0.5f, centre.y - size.y * 0.5f};
}

void OutlineRect(IDraw2D& draw, Vec2 topLeft, Vec2 extent, uint32_t colour) {
    draw.DrawRectOutline2D(UIToScreenPixel(topLeft), UIToScreenPixel({topLeft.x + extent.x, topLeft.y + extent.y}),
                           colour, colour, colour, colour, kDraw2DDefaultList);
}

}  // namespace UIWindowLayoutLocal

// The casts drop the fraction, so 10.9 becomes 10, and the swaps order the edges: x1 = 50 and x2 =
// 20 give left 20 and right 50. Coordinates must fit 16 bits.
Rect16 ShortRect::FromFloatCorners(float x1, float y1, float x2, float y2) {
    Rect16 r;
    r.left = int16_t(x1);
    r.top = int16_t(y1);
    r.right = int16_t(x2);
    r.bottom = int16_t(y2);
    if (r.left > r.right) {
        std::swap(r.left, r.right);
    }
    if (r.top > r.bottom) {
        std::swap(r.top, r.bottom);
    }
    return r;
}

bool CUIWindow::UpdateLayout() {
    using namespace UIWindowLayoutLocal;
    if (layoutStamp == changeCounter) {
        return false;
    }
    // From here on a second call returns false until changeCounter moves again.
    layoutStamp = changeCounter;
    IDraw2D& draw = GetDraw2D();
    // Cleared first because the frame may have stopped or changed since the last measuring; only a
    // playing frame with the part sets it again.
    hasCaptionPart = false;
    if (!animatixName.IsEmpty()) {
        if (CAnimatixObject* root = PlayingFrame(animatixHandle)) {
            IUIWindowFrames& frames = GetUIWindowFrames();
            frames.SetDepth(animatixHandle, std::fabs(animatixDepth));
            hasCaptionPart = frames.FindPart(root, PartName("window_caption")) != nullptr;
        }
    }
    const String fontName = GetFontName();
    // With this flag the content area is at least twelve of the font's widest advances wide and
    // one line high.
    if (fontMinimumSize) {
        minimumSize = {12.0f * float(draw.GetFontMaxAdvance(fontName)), draw.GetFontLineHeight(fontName)};
    } else {
        minimumSize = {0.0f, 0.0f};
    }
    // The window reserves its own caption only if the frame does not supply one. A 5 glyph title
    // still counts as 20: with an advance of 8 and paddingX of 4 the width is 20 * 8 + 2 * 4 =
    // 168.
    if ((styleFlags & UIWS_CAPTION) && !hasCaptionPart) {
        const String font = skin ? skin->captionFontName : String();
        const int32_t glyphs = std::max(title.Length(), kWindowMinCaptionGlyphs);
        captionMinWidth = float(glyphs) * float(draw.GetFontMaxAdvance(font)) + 2.0f * paddingX;
        captionHeight = 2.0f * paddingY + draw.GetFontLineHeight(font);
        minimumSize.y += captionHeight;
    }
    if (container) {
        container->UpdateLayout();
    }
    return true;
}

bool CUIWindow::ArrangeWindow(Vec2 available) {
    using namespace UIWindowLayoutLocal;
    // Arranging depends on the offered size as well as on the counter, so a resized window is
    // arranged again even if nothing else changed.
    if (arrangeStamp == changeCounter && available.x == availableSize.x && available.y == availableSize.y) {
        return false;
    }
    arrangeStamp = changeCounter;
    availableSize = available;
    IDraw2D& draw = GetDraw2D();
    const String skinCaptionFont = skin ? skin->captionFontName : String();
    // The full title is put back first, since an earlier pass may have left a version ending in
    // dots, which could never grow again when the window widens.
    if (displayTitle != title) {
        displayTitle = title;
    }
    // The skin's font is restored for the same reason: the fitting below gets a pointer to
    // captionFont and may replace it.
    if (captionFont != skinCaptionFont) {
        captionFont = skinCaptionFont;
    }
    const bool framePlays = !animatixName.IsEmpty() && PlayingFrame(animatixHandle) != nullptr;
    if (styleFlags & UIWS_CAPTION) {
        // The frame draws its own caption area, so the client area starts without a reserved
        // strip.
        if (hasCaptionPart) {
            captionMinWidth = 0.0f;
            captionHeight = 0.0f;
        } else {
            float lineHeight = draw.GetFontLineHeight(captionFont);
            float w = available.x;
            // Room for the buttons comes off the title. With 300 available, paddingX 4,
            // buttonInset 2 and a line height of 16, the close button takes 26 and the minimize
            // button 24, which leaves 250.
            if (styleFlags & UIWS_CLOSE) {
                w -= 2.0f * paddingX + buttonInset + lineHeight;
            }
            if (styleFlags & UIWS_MINIMIZE) {
                w -= lineHeight + 2.0f * paddingX;
            }
            if (!captionFont.IsEmpty()) {
                ShrinkTextToFit(-1.0f, w - 2.0f * paddingX, &captionFont, 1.0f, GetUIFontSize(captionFont) - 6,
                                displayTitle);
                // The font may have changed in the fitting, so its height is read again before
                // captionHeight is derived from it.
                lineHeight = draw.GetFontLineHeight(captionFont);
            }
            const String fitted = CUIControl::FitTextToWidth(displayTitle, captionFont, w - 2.0f * paddingX);
            // Three characters make way for the dots: if 10 fit, 7 are kept and the result is 10
            // long again. The max stops the count from going negative when fewer than three fit.
            if (fitted.Length() < displayTitle.Length()) {
                const int32_t keep = std::max(fitted.Length() - 3, 0);
                displayTitle = CStringBuffer::Concat(displayTitle.SubString(keep, 0), "...", 3);
            }
            captionMinWidth = std::max(w, draw.GetTextWidth(captionFont, displayTitle.c_str()) + paddingX);
            captionHeight = 2.0f * paddingY + lineHeight;
        }
    } else {
        captionMinWidth = 0.0f;
        // Without a caption, a playing frame still pushes the content down by one paddingX.
        captionHeight = framePlays && !hasCaptionPart ? paddingX : 0.0f;
    }
    const float t = TopGapFactor();
    if (container) {
        // Must agree with the client rectangle in Draw. The gap above is t * paddingX and the one
        // below is paddingX: 300 by 200 with paddingX 4, t = 1 and captionHeight 24 leaves 292 by
        // 168.
        container->Arrange({available.x - 2.0f * paddingX, available.y - ((t + 1.0f) * paddingX + captionHeight)});
    }
    // A playing frame decides where the window is and how large, and Draw copies that from its
    // part, so the sizing and placing below must not overwrite it.
    if (framePlays) {
        return true;
    }
    const Vec2 preferred = container ? container->GetPreferredSizeWithScrollBars() : Vec2{0.0f, 0.0f};
    // -1 stands for unset in both fixedSize and size. A fixed size wins; otherwise the size is
    // computed if autoSize is on or none has been set yet, and a size already present is kept.
    if (fixedSize.x != -1.0f) {
        size.x = fixedSize.x;
    } else if (autoSize || size.x == -1.0f) {
        size.x = std::max({2.0f * paddingX + preferred.x, captionMinWidth, minimumSize.x});
    }
    if (fixedSize.y != -1.0f) {
        size.y = fixedSize.y;
    } else if (autoSize || size.y == -1.0f) {
        size.y = std::max(2.0f * paddingX + preferred.y + captionHeight, minimumSize.y);
    }
    const float screenW = float(draw.GetScreenWidth());
    const float screenH = float(draw.GetScreenHeight());
    // Placement needs the final size, so it comes after the sizing above.
    if (autoPlace) {
        position = AlignInBox(int(placementFlags), {screenW - kWindowScreenMargin, screenH - kWindowScreenMargin}, size,
                              {kWindowScreenMargin, kWindowScreenMargin});
    }
    // Keeps the window inside the margin. On a screen 800 wide, a window 200 wide can have its
    // left edge anywhere from 10 to 590.
    if (!(styleFlags & UIWS_FREE_PLACEMENT)) {
        if (position.x < kWindowScreenMargin) {
            position.x = kWindowScreenMargin;
        } else if (position.x >= screenW - kWindowScreenMargin - size.x) {
            position.x = screenW - kWindowScreenMargin - size.x;
        }
        if (position.y < kWindowScreenMargin) {
            position.y = kWindowScreenMargin;
        } else if (position.y >= screenH - kWindowScreenMargin - size.y) {
            position.y = screenH - kWindowScreenMargin - size.y;
        }
    }
    return true;
}

void CUIWindow::Draw(float x, float y, float width, float height, const Rect16*) {
    using namespace UIWindowLayoutLocal;
    IDraw2D& draw = GetDraw2D();
    IUIWindowFrames& frames = GetUIWindowFrames();
    float alpha = 1.0f;
    CAnimatixObject* root = nullptr;
    if (!animatixName.IsEmpty()) {
        root = PlayingFrame(animatixHandle);
        // A window that names a frame is not drawn at all until that frame plays; leaving here
        // also holds back the opening sound and the layout.
        if (!root) {
            return;
        }
        frames.SetDepth(animatixHandle, std::fabs(animatixDepth));
        // The visible part overrides the window's own rectangle on every draw, so the window
        // follows the animation. The two alphas multiply: 0.5 for the part and 0.5 for the scene
        // give 0.25.
        if (CAnimatixObject* part = VisiblePart(root, "window")) {
            position = PartTopLeft(part);
            size = frames.Size(part);
            alpha = frames.PartAlpha(part) * frames.Alpha(animatixHandle);
        }
    }
    // The flag is set at the first draw that gets this far, so the sound plays once and not on
    // later draws.
    if (playSounds && !openSoundPlayed) {
        openSoundPlayed = true;
        CUIWindowSkin::PlaySound(skin.Get(), g_strSndWindowCreated);
    }
    // Measuring must come first, because arranging uses hasCaptionPart and minimumSize.
    UpdateLayout();
    ArrangeWindow(size);
    opacity = alpha;
    // Opacity is state of the shared drawing object, so it is set for this window here and put
    // back to 1 at the end.
    draw.SetPrimitiveOpacity(alpha);
    draw.SetTextOpacity(alpha);
    // The arguments are only recorded; the drawing below uses position and size.
    drawX = x;
    drawY = y;
    drawWidth = width;
    drawHeight = height;
    if (size.x > 0.0f && size.y > 0.0f) {
        const Rect16 clip =
            ShortRect::FromFloatCorners(position.x, position.y, position.x + size.x, position.y + size.y);
        draw.SetPrimitiveClipRect(clip);
        draw.SetPrimitiveClipEnabled(true);
        DrawFrame(alpha);
        // DrawFrame leaves clipping switched off, so the clip is set up again before the caption.
        draw.SetPrimitiveClipRect(clip);
        draw.SetPrimitiveClipEnabled(true);
        DrawCaption();
        if (container) {
            const float b = paddingX;
            const float t = TopGapFactor();
            // For a window at (100, 50) of 300 by 200, with b = 4, t = 1 and captionHeight 24, the
            // client area starts at (104, 78) and measures 292 by 168.
            const Vec2 clientPos{position.x + b, position.y + t * b + captionHeight};
            const Vec2 clientSize{size.x - 2.0f * b, size.y - ((t + 1.0f) * b + captionHeight)};
            const Rect16 k = ShortRect::FromFloatCorners(clientPos.x, clientPos.y, clientPos.x + clientSize.x,
                                                         clientPos.y + clientSize.y);
            // The whole content is drawn twice, first shifted and faded as the shadow, then
            // normally on top; the order matters, or the shadow would cover the content.
            if (skin && skin->shadow) {
                const float shadowAlpha = skin->shadowAlpha * alpha;
                draw.SetPrimitiveOpacity(shadowAlpha);
                draw.SetTextOpacity(shadowAlpha);
                const int16_t dx = int16_t(skin->shadowOffset.x);
                const int16_t dy = int16_t(skin->shadowOffset.y);
                // The clip moves by whole pixels while the drawing moves by the exact offset. With
                // an offset of 1.5 the clip shifts by 1, and the extra pixel at the right and
                // bottom covers the rest.
                const Rect16 shadowClip{int16_t(k.left + dx), int16_t(k.top + dy), int16_t(k.right + dx + 1),
                                        int16_t(k.bottom + dy + 1)};
                container->Draw(clientPos.x + skin->shadowOffset.x, clientPos.y + skin->shadowOffset.y, clientSize.x,
                                clientSize.y, &shadowClip);
                draw.SetPrimitiveOpacity(alpha);
                draw.SetTextOpacity(alpha);
            }
            container->Draw(clientPos.x, clientPos.y, clientSize.x, clientSize.y, &k);
        }
    }
    draw.SetPrimitiveOpacity(1.0f);
    draw.SetTextOpacity(1.0f);
    // A window of no size draws nothing at all, its debug outline included.
    if (size.x > 0.0f && size.y > 0.0f && d_ui_forms.GetInt() != 0) {
        draw.SetPrimitiveClipEnabled(false);
        OutlineRect(draw, position, size, 0xFFFF0000u);
    }
}

// Fills the caption bar and the inside from the window's rectangle, while the border may follow a
// part of its own. Clipping is off on return, so the caller has to set it again.
void CUIWindow::DrawFrame(float alpha) {
    using namespace UIWindowLayoutLocal;
    IDraw2D& draw = GetDraw2D();
    const bool inactive = !focused;
    const float fade = skin ? skin->inactiveOpacity : 1.0f;
    // Colours are looked up on each call, and the alpha is scaled by the skin's inactiveOpacity
    // while the window has no focus.
    const auto frameColour = [&](const String& key) {
        const Color colour(GetSkinValue(key));
        return uint32_t(inactive ? Color::MultiplyAlpha(colour, fade) : colour);
    };
    Vec2 borderPos = position;
    Vec2 borderSize = size;
    float borderAlpha = alpha;
    if (!animatixName.IsEmpty()) {
        if (CAnimatixObject* part = VisiblePart(PlayingFrame(animatixHandle), "window_border")) {
            IUIWindowFrames& frames = GetUIWindowFrames();
            borderPos = PartTopLeft(part);
            borderSize = frames.Size(part);
            borderAlpha = frames.PartAlpha(part) * frames.Alpha(animatixHandle);
        }
    }
    draw.SetPrimitiveClipEnabled(false);
    const float x = position.x;
    const float y = position.y;
    if ((styleFlags & UIWS_CAPTION) && !hasCaptionPart) {
        const float bar = 2.0f * paddingY + draw.GetFontLineHeight(captionFont);
        draw.DrawRect2D(UIToScreenPixel({x, y}), UIToScreenPixel({x + size.x, y + bar}),
                        frameColour(g_strSkinWindowTop));
    }
    const String& insideKey = comboBackground ? g_strSkinComboBackground : g_strSkinWindowInside;
    // Starts below the caption bar so the two fills do not overlap; with captionHeight 0 it covers
    // the whole window.
    draw.DrawRect2D(UIToScreenPixel({x, y + captionHeight}), UIToScreenPixel({x + size.x, y + size.y}),
                    frameColour(insideKey));
    // Both the window style and the skin have to ask for a border; without a skin there is none.
    if ((styleFlags & UIWS_BORDER) && skin && skin->drawBorder) {
        draw.SetPrimitiveOpacity(borderAlpha);
        const uint32_t border = frameColour(g_strSkinWindowBorder);
        OutlineRect(draw, borderPos, borderSize, border);
        if (skin->shadow) {
            OutlineRect(draw, {borderPos.x + skin->shadowOffset.x, borderPos.y + skin->shadowOffset.y}, borderSize,
                        uint32_t(Color::MultiplyAlpha(Color(border), skin->shadowAlpha)));
        }
        // Back to the window's alpha, because the caption and the content are drawn after this.
        draw.SetPrimitiveOpacity(alpha);
    }
}

void CUIWindow::DrawCaption() {
    using namespace UIWindowLayoutLocal;
    if (!(styleFlags & UIWS_CAPTION)) {
        return;
    }
    IDraw2D& draw = GetDraw2D();
    Color primaryColour(GetSkinValue(g_strSkinPrimary));
    if (!focused && skin) {
        primaryColour = Color::MultiplyAlpha(primaryColour, skin->inactiveOpacity);
    }
    const uint32_t primary = uint32_t(primaryColour);
    const float titleWidth = draw.GetTextWidth(captionFont, displayTitle.c_str());
    const auto drawTitle = [&](Vec2 pixel) {
        // The shadow goes first so that the title lies over it.
        if (skin && skin->shadow) {
            draw.DrawText({pixel.x + skin->shadowOffset.x, pixel.y + skin->shadowOffset.y},
                          uint32_t(Color::MultiplyAlpha(primaryColour, skin->shadowAlpha)), displayTitle.c_str(),
                          captionFont, 1.0f, kDraw2DDefaultList);
        }
        draw.DrawText(pixel, primary, displayTitle.c_str(), captionFont, 1.0f, kDraw2DDefaultList);
    };
    const float x = position.x;
    const float y = position.y;
    if (hasCaptionPart) {
        CAnimatixObject* part = VisiblePart(PlayingFrame(animatixHandle), "window_caption");
        // When the frame has a caption part that is hidden, neither a title nor buttons are drawn.
        // Clipping is lifted for the title because the part may lie outside the window's
        // rectangle.
        if (part) {
            draw.SetPrimitiveClipEnabled(false);
            const Vec2 centre = GetUIWindowFrames().Centre(part);
            drawTitle({centre.x - titleWidth * 0.5f, centre.y + draw.GetFontLineHeight(captionFont) * 0.5f});
            draw.SetPrimitiveClipEnabled(true);
        }
        return;
    }
    // A button spans from p to c below the top, and its sides lie c and p left of r. With
    // captionHeight 24 and buttonInset 2 that is a square of 20, from 2 to 22.
    const float c = captionHeight - buttonInset;
    const float p = buttonInset;
    float r = size.x;
    if (styleFlags & UIWS_CLOSE) {
        const Vec2 a{x + r - c, y + p};
        const Vec2 b{x + r - p, y + c};
        OutlineRect(draw, a, {b.x - a.x, b.y - a.y}, primary);
        const Vec2 p0 = UIToScreenPixel(a);
        const Vec2 p1 = UIToScreenPixel(b);
        const Vec2 p2 = UIToScreenPixel({a.x, b.y});
        const Vec2 p3 = UIToScreenPixel({b.x, a.y});
        // The vertices are taken in pairs: the first two form one diagonal and the last two the
        // other.
        const Draw2DVertex cross[4] = {
            {p0.x, p0.y, primary}, {p1.x, p1.y, primary}, {p2.x, p2.y, primary}, {p3.x, p3.y, primary}};
        draw.DrawPrimitiveItem2D(EDraw2DPrimitive::Lines, cross, 4, kDraw2DDefaultList);
        // r is the right edge of what is still free, so the next button, or the title, lands left
        // of this one.
        r -= c;
    }
    if (styleFlags & UIWS_MINIMIZE) {
        const Vec2 a{x + r - c, y + p};
        const Vec2 b{x + r - p, y + c};
        OutlineRect(draw, a, {b.x - a.x, b.y - a.y}, primary);
        draw.DrawLine2D(primary, UIToScreenPixel({a.x + 3.0f, b.y - 3.0f}), UIToScreenPixel({b.x - 4.0f, b.y - 3.0f}));
        r -= c;
    }
    // Centred titles use the width left of the buttons: with r = 256 and a title 100 wide the text
    // starts 78 from the window's edge.
    const float titleX = skin && skin->titleAlignment == 2 ? x + (r - titleWidth) * 0.5f : x + paddingX;
    drawTitle(UIToScreenPixel({titleX, y + paddingY}));
}
