// printf-style formatting with the Windows C run-time's results, whatever the host library does.
#pragma once

#include <cstdarg>
#include <cstddef>

// The engine's texts (console lines, saved values, reports) were written by the original run-time's
// _vsnprintf; these reproduce it in the "C" locale:
// - the count: at most `count` characters are written; the result is the text's length, or -1 when the
//   text does not fit in `count` characters (the buffer then holds the first `count` characters and no
//   terminating zero) or the format is bad; a text of exactly `count` characters gets no zero either;
// - floats: at most 17 significant digits are exact, later ones print as zeros; rounding to the precision
//   is half-up on those digits; exponents have at least three digits ("1e+010"); infinities and NaNs
//   print as "1.#INF", "1.#QNAN", "1.#SNAN" and "-1.#IND" in each conversion's layout ("%f": "1.#INF00");
// - "%p" prints the address as upper-case hexadecimal of pointer width without "0x";
// - the '0' flag pads every conversion, texts included, unless the field is left-aligned;
// - a null "%s" prints "(null)"; "%n" and unknown conversions are format errors.
// Length modifiers follow the host's types: h, hh, l, ll, L, j, z, t and the run-time's I, I32, I64.
int CrtVsnprintf(char* buffer, size_t count, const char* format, va_list args);
int CrtSnprintf(char* buffer, size_t count, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The same texts with C99 snprintf's bounds: at most `count` - 1 characters and a terminating zero when
// `count` > 0; the result is the length of the whole text, however much of it fitted, or -1 for a bad format.
int CrtVsnprintfWhole(char* buffer, size_t count, const char* format, va_list args);
int CrtSnprintfWhole(char* buffer, size_t count, const char* format, ...) __attribute__((format(printf, 3, 4)));
