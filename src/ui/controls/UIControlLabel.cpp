// The label: line cache, measuring, drawing of pictures and text lines with fitting, fade and blink, clicks.
#include "ui/controls/UIControlLabel.h"

#include <algorithm>
#include <cmath>

#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIInput.h"
#include "ui/UIItem.h"
#include "ui/UIStrings.h"

namespace UIControlLabelLocal {

// Scales the blink in Draw: one blinkPeriod is half a turn of the sine, so a full
// bright-to-dark-to-bright cycle lasts two periods.
constexpr float kLabelPi = 3.14159265358979f;

// Concat takes the length of its second part, so it is counted here; b has to be a non-null string
// that ends in 0.
String LabelConcat(const String& a, const char* b) {
    int32_t n = 0;
    while (b[n] != 0) {
        ++n;
    }
    return CStringBuffer::Concat(a, b, n);
}

}  // namespace UIControlLabelLocal

// An empty image name equals the initial imageName, so SetImage then returns at once and the label
// stays a text label.
CUIControlLabel::CUIControlLabel(Vec2 maxImage, Color tint, const String& labelText, const String& image)
    : CUIControl(kUIValueText), imageColour(tint), maxImageSize(maxImage) {
    StoreBoundString(labelText);
    SetImage(image);
}

CUIControlLabel::CUIControlLabel(const String& labelText)
    : CUIControlLabel({99999.0f, 99999.0f}, 0xFFFFFFFFu, labelText, String()) {}

// customTextColour has to be set together with the colour, because Draw otherwise overwrites
// textColour with the skin's primary colour each time.
Ptr<CUIControlLabel> CUIControlLabel::CUIControlLabelFixed(Color colour, int32_t align, const String& labelText) {
    Ptr<CUIControlLabel> label(new CUIControlLabel(labelText));
    label->customTextColour = true;
    label->textColour = colour;
    label->alignment = align;
    return label;
}

CUIControlLabel::~CUIControlLabel() { ReleaseUITexture(image); }

String CUIControlLabel::GetTypeName() { return g_strControlLabel; }

void CUIControlLabel::ClearContent() {
    CUIItem::ClearContent();
    ReleaseUITexture(image);
}

void CUIControlLabel::CommitValue() {
    if (relayoutOnValueChange) {
        Invalidate(false);
    }
}

// The old texture is released before the new one is looked up, and an empty name looks nothing up,
// so the label goes back to showing its text. The same name again returns early, without a lookup
// or a relayout.
void CUIControlLabel::SetImage(const String& name) {
    if (name == imageName) {
        return;
    }
    imageName = name;
    ReleaseUITexture(image);
    if (!name.IsEmpty()) {
        image = FindUITexture(name.GetBaseName());
    }
    Invalidate(false);
}

// Like the setters below, this invalidates the layout only on a real change, so calling it
// repeatedly with the same value costs no relayout.
void CUIControlLabel::SetMaxExtent(Vec2 extent) {
    if (extent.x == maxImageSize.x && extent.y == maxImageSize.y) {
        return;
    }
    maxImageSize = extent;
    Invalidate(false);
}

void CUIControlLabel::SetStretchImageToWidth(bool on) {
    if (on == stretchImage) {
        return;
    }
    stretchImage = on;
    Invalidate(false);
}

void CUIControlLabel::SetCollapseWhenEmpty(bool collapse) {
    if (collapse != collapseWhenEmpty) {
        collapseWhenEmpty = collapse;
        Invalidate(false);
    }
}

void CUIControlLabel::SetMinWidthFourChars(bool shrinkable) {
    if (shrinkable != shrinkableWidth) {
        shrinkableWidth = shrinkable;
        Invalidate(false);
    }
}

void CUIControlLabel::SetFixedWidth(float width) {
    if (width != fixedWidth) {
        fixedWidth = width;
        Invalidate(false);
    }
}

void CUIControlLabel::SetMinimumSize(Vec2 size) {
    if (size.x != minImageSize.x || size.y != minImageSize.y) {
        minImageSize = size;
        Invalidate(false);
    }
}

// The text needs no mark for a new measurement: SplitLines compares the font with cachedFont and
// notices the change itself.
void CUIControlLabel::SetFontName(const String& name) {
    if (name != fontName) {
        fontName = name;
        Invalidate(false);
    }
}

const String& CUIControlLabel::GetFontName() { return fontName.IsEmpty() ? CUIItem::GetFontName() : fontName; }

// Only Draw advances fadeElapsed, so a fade stands still while the label is not drawn. With
// seconds at 0 or below, the next text draw uses the target opacity at once.
void CUIControlLabel::StartFade(float seconds, float targetOpacity) {
    fadeStartAlpha = fadeEndAlpha;
    fadeElapsed = 0.0f;
    fadeDuration = seconds;
    fadeEndAlpha = targetOpacity;
}

// Used for measuring and for drawing, so both work on the same characters; the entry in lines
// keeps its full length.
String CUIControlLabel::CutLine(const String& line) const {
    return line.Length() > maxCharsPerLine ? line.SubString(maxCharsPerLine, 0) : line;
}

void CUIControlLabel::SplitLines() {
    const String text = GetValueText();
    const String font = GetFontName();
    // splitCount belongs to the test because an empty text and font name could equal the empty
    // cache of a new label; the first call has to split in any case.
    if (text == cachedText && font == cachedFont && splitCount != 0) {
        return;
    }
    ++splitCount;
    cachedText = text;
    cachedFont = font;
    lines.Clear();
    String::Split(text, lines, String("\n"));
    widestLine = 0.0f;
    IDraw2D& draw = GetDraw2D();
    for (const String& line : lines) {
        widestLine = std::max(widestLine, textScale * draw.GetTextWidth(font, CutLine(line).c_str()));
    }
}

bool CUIControlLabel::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    const float p = margin;
    const float k = textScale;
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float lh = draw.GetFontLineHeight(font);
    const float cw = float(draw.GetFontMaxAdvance(font));
    if (image) {
        const float a = image.size.y > 0.0f ? image.size.x / image.size.y : 1.0f;
        float width = image.size.x;
        float height = image.size.y;
        // The width limit comes first and the height limit second, each keeping the aspect. A
        // 200x100 picture with a 100x30 limit becomes 100x50, then 60x30, to which the margins are
        // added.
        if (width > maxImageSize.x || stretchImage) {
            width = maxImageSize.x;
            height = width / a;
        }
        preferredSize.x = 2.0f * p + (height > maxImageSize.y ? maxImageSize.y * a : width);
        preferredSize.y = 2.0f * p + std::min(height, maxImageSize.y);
        if (minImageSize.x > 0.0f && minImageSize.y > 0.0f) {
            preferredSize.x = std::max(preferredSize.x, minImageSize.x);
            preferredSize.y = std::max(preferredSize.y, minImageSize.y);
        }
        // A picture label is not meant to grow past its measured size, unlike the text branch
        // below.
        maximumSize = preferredSize;
    } else {
        SplitLines();
        const float n = float(lines.Count());
        const String text = GetValueText();
        // Only the height collapses; the width still follows the rules below, so an empty label
        // with a set width keeps it.
        if (text.IsEmpty() && collapseWhenEmpty) {
            preferredSize.y = 0.0f;
        } else {
            // One margin lies between neighbouring lines and one above and below the block. Three
            // lines of height 16 at scale 1 with margin 2 give 4 + 48 + 4 = 56.
            preferredSize.y = (n >= 2.0f ? p * (n - 1.0f) : 0.0f) + lh * k * n + 2.0f * p;
        }
        // The first rule that is set wins: a character count, then a pixel width, then the
        // measured text. The count grows with textScale, the pixel width does not.
        if (widthInChars >= 0) {
            preferredSize.x = float(widthInChars) * k * cw + 2.0f * p;
        } else if (fixedWidth != -1.0f) {
            preferredSize.x = 2.0f * p + fixedWidth;
        } else {
            preferredSize.x = 2.0f * p + widestLine;
        }
        maximumSize = {-1.0f, -1.0f};
    }
    if (shrinkableWidth) {
        // Short text keeps its own width as the minimum. With scale 1, character width 10 and
        // margin 2, a widest line of 120 gives 40 + 4 = 44, and one of 25 gives 29.
        minimumSize = {std::min(widestLine, k * cw * 4.0f) + 2.0f * p, preferredSize.y};
    } else {
        minimumSize = preferredSize;
        if (shrinkFontToFit) {
            // Lets the label be squeezed to three quarters of its width, because Draw shrinks the
            // text instead of cutting it.
            minimumSize.x *= 0.75f;
        }
    }
    // These two switches come last so that they override the widths set in the branches above.
    if (minimumWidthIsPreferred) {
        minimumSize.x = preferredSize.x;
    }
    if (maximumWidthIsPreferred) {
        maximumSize.x = preferredSize.x;
    }
    return true;
}

void CUIControlLabel::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIControlLabelLocal;
    CUIItem::Draw(x, y, w, h, clip);
    // Pulled before SplitLines, so a bound variable that has changed is split and measured in this
    // same draw.
    PullBoundValue();
    SplitLines();
    IDraw2D& draw = GetDraw2D();
    if (!customTextColour) {
        textColour = GetSkinValue(g_strSkinPrimary);
    }
    const float p = margin;
    const float k = textScale;
    String font = GetFontName();
    const float lh = draw.GetFontLineHeight(font);

    if (drawBackground) {
        if (checkerboard) {
            const float cell = 0.6f * lh;
            const Color light = ApplyWindowOpacity(0xFFAAAAAAu);
            const Color dark = ApplyWindowOpacity(0xFF555555u);
            int row = 0;
            // The test of cell stops the loop for a font without height, where the step would be 0
            // and the loop would not end. Cells at the right and bottom are cut at the label's
            // edge.
            for (float cy = y; cell > 0.0f && cy < y + h; cy += cell, ++row) {
                int column = 0;
                for (float cx = x; cx < x + w; cx += cell, ++column) {
                    draw.DrawRect2D(UIToScreenPixel({cx, cy}),
                                    UIToScreenPixel({std::min(cx + cell, x + w), std::min(cy + cell, y + h)}),
                                    (row + column) % 2 == 0 ? light : dark);
                }
            }
            draw.DrawRect2D(UIToScreenPixel({x + 4.0f, y + 4.0f}), UIToScreenPixel({x + w - 4.0f, y + h - 4.0f}),
                            backgroundColour);
            draw.DrawRectOutline2D(UIToScreenPixel({x + 4.0f, y + 4.0f}), UIToScreenPixel({x + w - 4.0f, y + h - 4.0f}),
                                   0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, kDraw2DDefaultList);
        } else {
            draw.DrawRect2D(UIToScreenPixel({x, y}), UIToScreenPixel({x + w, y + h}),
                            ApplyWindowOpacity(backgroundColour));
        }
    }

    if (image) {
        const float a = image.size.y > 0.0f ? image.size.x / image.size.y : 1.0f;
        float width = image.size.x;
        float height = image.size.y;
        // Fits the picture to the smaller of its own limit and the space really given, which may
        // differ from the measured size. In a room of 100x30, a 200x100 picture goes to 100x50 and
        // then to 60x30, centred.
        const float roomWidth = std::min(maxImageSize.x, w - 2.0f * p);
        if (roomWidth < image.size.x || stretchImage) {
            width = roomWidth;
            height = width / a;
        }
        const float roomHeight = std::min(maxImageSize.y, h - 2.0f * p);
        if (height > roomHeight) {
            height = roomHeight;
            width = a * height;
        }
        const Vec2 from{x + (w - width) * 0.5f, y + (h - height) * 0.5f};
        const Vec2 to{from.x + width, from.y + height};
        draw.DrawTexturedRect2D(UIToScreenPixel(from), UIToScreenPixel(to), image.texture, imageColour,
                                imageRenderList);
        if (imageFrame) {
            const Color frame = ApplyWindowOpacity(GetSkinValue(g_strSkinPrimary));
            draw.DrawRectOutline2D(UIToScreenPixel(from), UIToScreenPixel(to), frame, frame, frame, frame,
                                   kDraw2DDefaultList);
        }
        // A picture label ends here, so fade and blink do not touch it and fadeElapsed does not
        // advance.
        return;
    }

    fadeElapsed += GetUIRealFrameTime();
    float factor = fadeEndAlpha;
    // The duration is above 0 whenever this branch runs, as the elapsed time is not negative, so
    // the division holds. Fading from 1 to 0 over 2 seconds gives 1 - 0.5 / 2 = 0.75 after half a
    // second.
    if (fadeElapsed < fadeDuration) {
        factor = fadeStartAlpha + fadeElapsed * (fadeEndAlpha - fadeStartAlpha) / fadeDuration;
    }
    Color colour = Color::MultiplyAlpha(ApplyWindowOpacity(textColour), std::clamp(factor, 0.0f, 1.0f));
    if (blink && blinkPeriod != 0.0f) {
        // Maps the sine from -1..1 to 0..1. With a period of 1 the text starts at half opacity, is
        // full after 0.5 seconds and gone after 1.5. A period of 0 is kept out above because it
        // divides.
        const float pulse = (std::sin((GetUIRealTime() - blinkStart) / blinkPeriod * kLabelPi) + 1.0f) * 0.5f;
        colour = Color::MultiplyAlpha(colour, std::clamp(pulse, 0.0f, 1.0f));
    }

    const float g = lh * k;
    const uint32_t n = lines.Count();
    // Centres the block of lines in the height: one line of 20 in a label of 40 starts at 10. The
    // value goes negative when the text is taller than the label.
    float top = (h - (n >= 2 ? p * float(n - 1) : 0.0f) - float(n) * g) * 0.5f;
    float scale = k;
    const float r = w - 2.0f * p;
    for (uint32_t i = 0; i < n; ++i) {
        String line = CutLine(lines[i]);
        float lw = scale * draw.GetTextWidth(font, line.c_str());
        // One pixel of overflow is tolerated before the line is shrunk or cut.
        if (lw - 1.0f > r) {
            if (shrinkFontToFit) {
                // scale and font live outside the loop, so what a long line changes here also
                // applies to the lines after it. The width is measured again because both may
                // differ now.
                scale = ShrinkTextToFit(-1.0f, r, &font, scale, 0, line);
                lw = scale * draw.GetTextWidth(font, line.c_str());
            } else {
                // The width of the dots comes off the room before the text is cut, as they are
                // appended afterwards.
                const float dots = k * draw.GetTextWidth(font, "...");
                line = LabelConcat(FitTextToWidth(line, font, r - dots), "...");
                lw = k * draw.GetTextWidth(font, line.c_str());
            }
        } else {
            SetTooltip(String());
        }
        float lineX = x + p;
        // Only the low nine bits of alignment choose the placement: 2 centres, 4 goes to the right
        // edge, and other values leave the line at the left margin.
        if ((alignment & 0x1FF) == 2) {
            lineX = x + p + (w - 2.0f * p - lw) * 0.5f;
        } else if ((alignment & 0x1FF) == 4) {
            lineX = x + w - lw;
        }
        float lineY = y + top;
        if (shrinkFontToFit) {
            // Centres a shrunk line in the row height of the unshrunk text: a row of 20 and a
            // shrunk height of 14 move it down by 3.
            lineY += (g - draw.GetFontLineHeight(font) * scale) * 0.5f;
        }
        DrawControlText({lineX, lineY}, colour, scale, line, font);
        if (underline || strikeThrough) {
            const float uy = y + top + 0.66f * g;
            draw.DrawLine2D(colour, UIToScreenPixel({lineX, uy}), UIToScreenPixel({lineX + lw, uy}));
        }
        top += i + 1 < n ? g + p * 0.5f : g + p;
    }
}

bool CUIControlLabel::OnMouseButton(Vec2 position, bool isPress) {
    CUIControl::OnMouseButton(position, isPress);
    // Observers hear of the press only, so one click gives one notification and not two.
    if (isPress) {
        NotifyChanged();
    }
    return false;
}
