// Character classification of the script libraries, fixed to the "C" locale: no byte above 0x7F is in a class.
#pragma once

// The libraries classify bytes the way the C run-time does in the "C" locale, whatever locale the process runs
// in, so scripts behave the same everywhere.
inline bool ScIsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool ScIsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool ScIsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
inline bool ScIsAlpha(unsigned char c) { return ScIsUpper(c) || ScIsLower(c); }
inline bool ScIsAlnum(unsigned char c) { return ScIsAlpha(c) || ScIsDigit(c); }
inline bool ScIsXDigit(unsigned char c) { return ScIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool ScIsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool ScIsCntrl(unsigned char c) { return c < 0x20 || c == 0x7F; }
inline bool ScIsPrint(unsigned char c) { return c >= 0x20 && c < 0x7F; }
inline bool ScIsPunct(unsigned char c) { return ScIsPrint(c) && c != ' ' && !ScIsAlnum(c); }
