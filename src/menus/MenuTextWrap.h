// WrapMenuText: a page text cut into the lines its labels show.
#pragma once

#include "core/String.h"
#include "ui/UIFonts.h"

// Appends the lines of the text that fit width pixels in the font; each line break of the text starts a new
// line, also where the text before it would fit on one. Main thread only.
void WrapMenuText(const String& text, const String& fontName, float width, TUITextLines& lines);
