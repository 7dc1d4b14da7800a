// FormatMenuText: fills a localised text that is used as a printf format, after checking it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/String.h"

// Localised texts come from data files, so their conversions may not match what the code passes. Each
// conversion must take exactly the kind of the argument at its place: an integer (d i u x X o c) or a text
// (s), with flags, a width and a precision written as digits ("*" is refused) and any length letters, which
// are ignored; "%%" is a percent sign. A text with more or fewer conversions than arguments, or one that does
// not match, is shown as it stands. Any thread.

struct CMenuTextArg {
    CMenuTextArg(int32_t value) : isText(false), number(value) {}
    CMenuTextArg(const char* value) : isText(true), text(value ? value : "") {}
    CMenuTextArg(const String& value) : isText(true), text(value.c_str()) {}

    bool isText;
    int32_t number = 0;
    const char* text = "";
};

String FormatMenuText(const String& format, std::initializer_list<CMenuTextArg> args);
