// Float-to-text of the script runtime: printf's %f, %e, %E, %g and %G as the Windows C run-time prints them.
#pragma once

#include "script/vm/ScConversionSpec.h"

// What scripts see of a float (tostring "%g", call-stack dumps "%.14g", format's float conversions) is the
// Windows run-time's text, printed by the engine's run-time printf (core/CrtFormat.h) whatever the host does:
// - exponents have at least three digits: "1e+010", "1.000000e+000";
// - at most 17 significant digits are exact, later ones print as zeros ("%.20f" of 0.1 is
//   "0.10000000000000001000"), and rounding to the precision is half-up on those decimal digits ("%.2f" of
//   0.125 is "0.13");
// - infinities and NaNs print as the digit strings "1#INF", "1#QNAN", "1#SNAN" and, for the default NaN
//   (sign set, nothing but the quiet bit), "1#IND", put through the same rounding and layout as digits:
//   "%f" gives "1.#INF00", "%g" gives "1.#INF", "%e" gives "1.#INF00e+000", "%.2f" gives "1.#J", "%.1f"
//   gives "1.$"; the sign comes first ("-1.#IND").
//
// The conversion must be one of f, e, E, g, G. Output is snprintf-style: at most size - 1 bytes and a
// terminating zero when size > 0; the return value is the length of the whole text.
int ScFormatFloat(char* buffer, int size, const ScConversionSpec& spec, double value);
// The same with the conversion as text, such as "%g" or "%-08.3f"; returns -1 (writing nothing) for a spec that is
// not one float conversion.
int ScFormatFloat(char* buffer, int size, const char* spec, double value);
