// Number parsing with the C run-time rules the engine's text formats were written against.
#pragma once

// The engine's data files were written for the original run-time's atoi, atof and sscanf; these
// reproduce that behaviour in the "C" locale whatever the process locale is, rather than inheriting
// the host library's extensions. Numbers are decimal only: no hexadecimal, "inf" or "nan" forms.
// Text that does not start with a number gives 0.

// Leading white space, an optional sign and decimal digits; stops at the first other character.
// Values beyond the int range saturate at INT_MAX / INT_MIN.
int CrtAtoi(const char* text);

// Leading white space, then [sign] digits [. digits] [e|E [sign] digits]; an exponent marker without
// digits is ignored. Out-of-range values give +-HUGE_VAL or 0, as strtod does.
double CrtAtof(const char* text);

// The same readings, telling a number from text that holds none: false (value untouched) when no digit
// follows the white space and sign.
bool CrtParseInt(const char* text, int* value);
bool CrtParseFloat(const char* text, double* value);

// CrtAtof into a float for readers of stored files: text that holds no number gives 0, and a number beyond
// the float range gives false (value untouched), as no writer can give its infinity back.
bool CrtReadFiniteFloat(const char* text, float* value);

// sscanf restricted to formats of literal characters, white space and "%f" conversions, which is all
// the engine's value formats use. White space in the format skips any white space in the text; any
// other format character must match the next text character exactly. Each "%f" skips white space and
// reads a number as CrtAtof does (at least one digit) into the next field. Scanning stops at the first
// mismatch, so later fields keep their values. Returns the number of fields written.
int CrtScanFloats(const char* text, const char* format, float* const fields[]);

// The value formats of the engine's INI-style files.
inline constexpr const char* kVec2TextFormat = "( %f, %f )";
inline constexpr const char* kVec3PairTextFormat = "( %f, %f, %f ) ( %f, %f, %f )";
inline constexpr const char* kVec4PairTextFormat = "( %f, %f, %f, %f ) ( %f, %f, %f, %f )";
