// Control text: fitting a text to a width, shrinking a font to fit and drawing a line with symbols.
#include "ui/controls/UIControl.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/DynArray.h"
#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIFonts.h"

namespace UIControlTextLocal {

// Includes the terminating zero, so DrawControlText draws at most 1023 characters.
constexpr int32_t kTextBufferSize = 1024;

// The prefix is copied because the measuring call takes a zero-terminated string. count must not
// exceed the text's length.
float PrefixWidth(const String& text, int32_t count, const String& fontName) {
    const std::string prefix(text.c_str(), size_t(count));
    return GetDraw2D().GetTextWidth(fontName, prefix.c_str());
}

// The strokes of the symbols of the last drawn text; kept between calls so drawing allocates nothing.
TDynArray<Vec2, TaggedAllocator<MEMTAG_DYNARRAY>>& SymbolStrokes() {
    // One buffer shared by every control; DrawControlText clears it before use, so its content is
    // valid only within one such call.
    static TDynArray<Vec2, TaggedAllocator<MEMTAG_DYNARRAY>> s_strokes;
    return s_strokes;
}

// Adds two points per stroke, a layout the drawing call relies on when it halves the count.
// Coordinates are floored before the conversion to screen pixels.
void AddStroke(float x0, float y0, float x1, float y1) {
    auto& strokes = SymbolStrokes();
    strokes.Add(UIToScreenPixel({std::floor(x0), std::floor(y0)}));
    strokes.Add(UIToScreenPixel({std::floor(x1), std::floor(y1)}));
}

}  // namespace UIControlTextLocal

// Binary search for a prefix length between lo and hi, with lo <= hi. hi is taken as too long
// without being measured; FitTextToWidth rules out the whole text first. With characters 10 wide,
// width 35 and bounds 0 and 8, the lengths 4, 2 and 3 are measured, the bounds end at 3 and 4, and
// 3 is returned.
int32_t FindFittingPrefixLength(float width, int32_t lo, int32_t hi, const String& text, const String& fontName) {
    for (;;) {
        if (lo == hi) {
            return lo;
        }
        const int32_t mid = lo + (hi - lo) / 2;
        const float w = UIControlTextLocal::PrefixWidth(text, mid, fontName);
        // With neighbouring bounds mid equals lo, so setting lo = mid would change nothing and the
        // loop would never end.
        if (hi == lo + 1) {
            return width >= w ? lo : hi;
        }
        if (w == width) {
            return mid;
        }
        if (w > width) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
}

String CUIControl::FitTextToWidth(const String& text, const String& fontName, float width) {
    // One unit of excess is tolerated: a text 100.5 wide passes uncut at width 100. The search for
    // a cut prefix has no such tolerance.
    if (GetDraw2D().GetTextWidth(fontName, text.c_str()) - 1.0f <= width) {
        return text;
    }
    const int32_t n = FindFittingPrefixLength(width, 0, text.Length(), text, fontName);
    // SubString takes the count first, then the start.
    return text.SubString(n, 0);
}

// Lowers a scale above 1 first and only then turns to smaller fonts. The chosen font is written
// back through fontName, which must not be null; the scale is the return value.
float ShrinkTextToFit(float textWidth, float width, String* fontName, float scale, int32_t minimumSize,
                      const String& text) {
    IDraw2D& draw = GetDraw2D();
    float w = textWidth;
    // A width of -1 asks for measuring here; another width is taken as already including the
    // scale.
    if (w == -1.0f) {
        w = draw.GetTextWidth(*fontName, text.c_str()) * scale;
    }
    while (width < w - 1.0f) {
        if (scale > 1.0f) {
            // Steps of 0.05 that stop exactly at 1: a scale of 1.12 goes to 1.07, 1.02 and then 1.
            scale = std::fmin(9999.9f, std::fmax(1.0f, scale - 0.05f));
        } else {
            const String smaller = GetUIFontResized(*fontName, minimumSize, 1);
            // No smaller font is to be had. Without this exit the loop would repeat forever; the
            // text may then still be wider than asked.
            if (smaller.IsEmpty() || smaller == *fontName) {
                break;
            }
            *fontName = smaller;
        }
        w = draw.GetTextWidth(*fontName, text.c_str()) * scale;
    }
    return scale;
}

// The characters 1, 2 and 3 are symbols: an arrow down, an arrow up and a row of three dashes.
// They are collected as strokes and blanked in a copy of the text, which is drawn first.
void CUIControl::DrawControlText(Vec2 position, Color colour, float scale, const String& text, const String& fontName) {
    IDraw2D& draw = GetDraw2D();
    const String& font = fontName.IsEmpty() ? GetFontName() : fontName;

    char copy[UIControlTextLocal::kTextBufferSize];
    size_t length = std::strlen(text.c_str());
    if (length > size_t(UIControlTextLocal::kTextBufferSize - 1)) {
        length = size_t(UIControlTextLocal::kTextBufferSize - 1);
    }
    std::memcpy(copy, text.c_str(), length);
    copy[length] = 0;

    auto& strokes = UIControlTextLocal::SymbolStrokes();
    strokes.Clear();
    // The font's metrics only for a text with symbols: most texts have none.
    float charWidth = 0.0f;
    float h = 0.0f;
    float s = 0.0f;
    for (size_t i = 0; i < length; ++i) {
        const char c = copy[i];
        // Holds for signed and unsigned char alike: bytes above 127 are either negative or greater
        // than 3 and stay text.
        if (c < 1 || c > 3) {
            continue;
        }
        // Each symbol adds strokes, so an empty list means this is the first one and the metrics
        // are fetched once per text.
        if (strokes.IsEmpty()) {
            charWidth = float(draw.GetFontMaxAdvance(font));
            h = draw.GetFontLineHeight(font);
            s = charWidth / 6.0f;
        }
        // The symbol's place is its index times the widest advance, which matches the text around
        // it in a fixed-width font.
        const float x = position.x + float(i) * charWidth;
        const float y = position.y;
        if (c == 3) {
            // Dashes and gaps are each a sixth of the cell: with a cell of 12 they cover 2 to 4, 6
            // to 8 and 10 to 12.
            UIControlTextLocal::AddStroke(x + s, y + h - 3.0f, x + 2.0f * s, y + h - 3.0f);
            UIControlTextLocal::AddStroke(x + 3.0f * s, y + h - 3.0f, x + 4.0f * s, y + h - 3.0f);
            UIControlTextLocal::AddStroke(x + 5.0f * s, y + h - 3.0f, x + 6.0f * s, y + h - 3.0f);
        } else {
            UIControlTextLocal::AddStroke(x, y + 2.0f, x, y + h - 2.0f);
            // The wings end 4 units from the tip in both directions. With h = 16 the down arrow
            // has its tip at y + 14 and its wings at y + 10.
            const float tipY = c == 1 ? y + h - 2.0f : y + 2.0f;
            const float wingY = c == 1 ? y + h - 6.0f : y + 6.0f;
            UIControlTextLocal::AddStroke(x, tipY, x - 4.0f, wingY);
            UIControlTextLocal::AddStroke(x, tipY, x + 4.0f, wingY);
        }
        // A blank keeps the column, so the characters after the symbol do not move.
        copy[i] = ' ';
    }

    // y is turned to count from the bottom of the screen: 100 on a screen 1080 high becomes 980.
    const Vec2 pixel{std::floor(position.x), float(draw.GetScreenHeight()) - std::floor(position.y)};
    draw.DrawText(pixel, colour, copy, font, scale, kDraw2DDefaultList);
    if (!strokes.IsEmpty()) {
        draw.DrawPolyline2D(strokes.Data(), strokes.Count() / 2, colour, false);
    }
}
