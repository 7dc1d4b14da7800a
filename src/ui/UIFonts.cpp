// The UI font family: font names by size, and word wrapping.
#include "ui/UIFonts.h"

#include <cstdlib>

#include "console/CVarTable.h"
#include "core/StringConstants.h"
#include "ui/controls/UIControl.h"

namespace UIFontsLocal {

String FamilyPrefix() { return CStringBuffer::Concat(ui_font.GetValue(), "_", 1); }

}  // namespace UIFontsLocal

int32_t GetUIFontSize(const String& fontName) {
    const String rest = fontName.GetReplaced(UIFontsLocal::FamilyPrefix(), String());
    return int32_t(std::atoi(rest.c_str()));
}

String GetUIFontResized(const String& fontName, int32_t minimumSize, int32_t steps) {
    const String prefix = UIFontsLocal::FamilyPrefix();
    const int32_t size = GetUIFontSize(fontName) - steps;
    if (size < minimumSize || size < ui_font_size_min.GetInt() || size > 99 || size > ui_font_size_max.GetInt()) {
        return String();
    }
    const String digits = CStringBuffer::FromInt(size);
    return CStringBuffer::Concat(prefix, digits.c_str(), digits.Length());
}

void WrapTextToWidth(const String& text, const String& fontName, float width, TUITextLines& lines) {
    String remaining = text;
    while (!remaining.IsEmpty()) {
        String piece = CUIControl::FitTextToWidth(remaining, fontName, width);
        if (piece.IsEmpty()) {
            // Not even one character fits: take one anyway, so the loop always ends.
            piece = remaining.SubString(1, 0);
        }
        if (piece.Length() == remaining.Length()) {
            remaining = String();
        } else {
            const int32_t lineBreak = piece.Find(0, "\n", 1);
            if (lineBreak >= 0) {
                piece = piece.SubString(lineBreak, 0);
            }
            const int32_t n = piece.Length();
            const char next = remaining.c_str()[n];
            if (next != ' ' && next != '\n') {
                // The line would end inside a word: move the word to the next line when a blank precedes it.
                int32_t j = n - 1;
                while (j > 0 && piece.c_str()[j] != ' ') {
                    --j;
                }
                if (j > 0) {
                    piece = piece.SubString(j, 0);
                }
            }
            const String rest = remaining.SubString(-1, piece.Length()).Trim();
            if (rest == remaining) {
                remaining = String();  // no progress is possible; never loop forever
            } else {
                remaining = rest;
            }
        }
        lines.Add(piece.Trim());
    }
}
