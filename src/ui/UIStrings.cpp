// The UI toolkit's shared String constants, built in list order before main.
#include "ui/UIStrings.h"

#define IQ_UI_DEFINE_STRING(name, text) const String name{text};
IQ_UI_CONTROL_TYPE_NAMES(IQ_UI_DEFINE_STRING)
IQ_UI_SKIN_VALUE_KEYS(IQ_UI_DEFINE_STRING)
IQ_UI_SKIN_SOUND_KEYS(IQ_UI_DEFINE_STRING)
IQ_UI_EVENT_NAMES(IQ_UI_DEFINE_STRING)
IQ_UI_SYMBOL_CHARACTERS(IQ_UI_DEFINE_STRING)
#undef IQ_UI_DEFINE_STRING

const String g_strDepthReadDefines[3] = {String(), String("CAPS_RAWZ"), String("CAPS_R32F")};
