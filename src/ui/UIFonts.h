// The UI font family: sizes read from font names, stepped font names and word wrapping.
#pragma once

// The UI draws with one family of bitmap fonts that differ only in size: the font of size N is named
// `ui_font` + "_" + N ("velmora_24"). Code that wants a bigger or smaller text steps to another font of the
// family instead of scaling. The variables are read at every call; nothing is cached. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"

using TUITextLines = TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>;

// The size the name carries after the family prefix (atoi of what is left: "generic" gives 0).
int32_t GetUIFontSize(const String& fontName);
// The font of the current family `steps` sizes smaller (negative: larger); empty when the size is below
// minimumSize or ui_font_size_min, above 99 or above ui_font_size_max.
String GetUIFontResized(const String& fontName, int32_t minimumSize, int32_t steps);
// Appends the lines of the text that fit width pixels in the font, breaking between words where it can.
// The list is not emptied first. A width that holds no character takes one character per line.
void WrapTextToWidth(const String& text, const String& fontName, float width, TUITextLines& lines);
