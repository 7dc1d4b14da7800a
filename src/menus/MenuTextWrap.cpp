// The menus' text wrapping: paragraphs first, then words.
#include "menus/MenuTextWrap.h"

void WrapMenuText(const String& text, const String& fontName, float width, TUITextLines& lines) {
    TUITextLines paragraphs;
    String::Split(text, paragraphs, String("\n"));
    for (const String& paragraph : paragraphs) {
        WrapTextToWidth(paragraph, fontName, width, lines);
    }
}
