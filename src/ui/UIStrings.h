// The UI toolkit's shared String constants: control type names, skin keys, sound keys, events and symbols.
#pragma once

// Each is interned once before main runs and released at exit in reverse order; code compares and looks up
// with these instead of building the text again. Not for use before start-up or after the exit steps.

#include "core/String.h"

// Control type names (GetTypeName of the controls).
// clang-format off
#define IQ_UI_CONTROL_TYPE_NAMES(X)                                                                       \
    X(g_strControlLabel, "controlLabel") X(g_strControlLineEdit, "controlLineEdit")                       \
    X(g_strControlCheckBox, "controlCheckBox") X(g_strControlSlider, "controlSlider")                     \
    X(g_strControlListBox, "controlListBox") X(g_strControlComboBox, "controlComboBox")                   \
    X(g_strControlButton, "controlButton") X(g_strControlColor, "controlColor")                           \
    X(g_strControlColorCircle, "controlColorCircle")                                                      \
    X(g_strControlLineEditWithSlider, "controlLineEditWithSlider")                                        \
    X(g_strControlColorPicker, "controlColorPicker") X(g_strControlVector, "controlVector")              \
    X(g_strControlTextArea, "controlTextArea") X(g_strControlGraphCanvas, "controlGraphCanvas")
// clang-format on

// Keys of a skin's colour values.
// clang-format off
#define IQ_UI_SKIN_VALUE_KEYS(X)                                                                          \
    X(g_strSkinPrimary, "Primary") X(g_strSkinPrimaryFocus, "PrimaryFocus")                               \
    X(g_strSkinPrimaryRO, "PrimaryRO") X(g_strSkinFocus, "Focus") X(g_strSkinCursor, "Cursor")            \
    X(g_strSkinWindowBorder, "WindowBorder") X(g_strSkinWindowTop, "WindowTop")                           \
    X(g_strSkinWindowInside, "WindowInside") X(g_strSkinComboBackground, "ComboBackground")
// clang-format on

// Keys of a skin's sounds; the button's key is spelled so on purpose (menu skins map it by that name).
// clang-format off
#define IQ_UI_SKIN_SOUND_KEYS(X)                                                                          \
    X(g_strSndButtonClicked, "sndButtnoClicked") X(g_strSndCheckBoxClicked, "sndCheckBoxClicked")         \
    X(g_strSndListBoxClicked, "sndListBoxClicked") X(g_strSndComboBoxClicked, "sndComboBoxClicked")       \
    X(g_strSndSliderClicked, "sndSliderClicked") X(g_strSndLineEditKeys, "sndLineEditKeys")               \
    X(g_strSndWindowCreated, "sndWindowCreated") X(g_strSndWindowDestroyed, "sndWindowDestroyed")         \
    X(g_strSndFocusNext, "sndFocusNext")
// clang-format on

// Event names.
// clang-format off
#define IQ_UI_EVENT_NAMES(X)                                                                              \
    X(g_strGEventButtonClicked, "GEventButtonClicked") X(g_strGEventSkinChanged, "GEventSkinChanged")     \
    X(g_strConsoleCursorBlink, "consoleCursorBlink")
// clang-format on

// One-character texts that DrawControlText shows as symbols.
// clang-format off
#define IQ_UI_SYMBOL_CHARACTERS(X)                                                                        \
    X(g_strSymbolArrowDown, "\x01") X(g_strSymbolArrowUp, "\x02") X(g_strSymbolEllipsis, "\x03")
// clang-format on

#define IQ_UI_DECLARE_STRING(name, text) extern const String name;
IQ_UI_CONTROL_TYPE_NAMES(IQ_UI_DECLARE_STRING)
IQ_UI_SKIN_VALUE_KEYS(IQ_UI_DECLARE_STRING)
IQ_UI_SKIN_SOUND_KEYS(IQ_UI_DECLARE_STRING)
IQ_UI_EVENT_NAMES(IQ_UI_DECLARE_STRING)
IQ_UI_SYMBOL_CHARACTERS(IQ_UI_DECLARE_STRING)
#undef IQ_UI_DECLARE_STRING

// The shader define of each depth-read mode: 0 none (""), 1 "CAPS_RAWZ", 2 "CAPS_R32F".
extern const String g_strDepthReadDefines[3];
