// The cores of the script functions strip, lstrip and rstrip: white space trimmed from a byte string.
#pragma once

// The part of a text that is kept, as an offset and a length; the binding makes a new string of it.
struct ScSpan {
    int begin;
    int length;
};

// White space is blank, tab, line feed, vertical tab, form feed and carriage return; no byte above 0x7F.
// An all-white text keeps nothing.
ScSpan ScStrip(const char* text, int length);
ScSpan ScLeftStrip(const char* text, int length);
ScSpan ScRightStrip(const char* text, int length);
