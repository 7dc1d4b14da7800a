// Run-time compatible atoi, atof and float scanning.
#include "core/CrtNumbers.h"

#include <locale.h>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Measures the float token at p (no leading white space): [sign] digits [. digits] [e [sign] digits].
// Returns the end of the token, or nullptr when it holds no mantissa digit. An exponent marker is taken
// even without digits after it, as the run-time's scanner does.
const char* ScanFloatToken(const char* p) {
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (IsDigit(*p)) {
        ++p;
        digits = true;
    }
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            ++p;
            digits = true;
        }
    }
    if (!digits) return nullptr;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        while (IsDigit(*p)) ++p;
    }
    return p;
}

// True when the token at p starts with "0x" after its sign: the host converter would read that as
// hexadecimal where the run-time reads the single digit 0.
bool LooksHexadecimal(const char* p) {
    if (*p == '+' || *p == '-') ++p;
    return p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

bool IsNegative(const char* p) { return *p == '-'; }

}  // namespace

bool CrtParseInt(const char* text, int* value) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    const bool negative = (*p == '-');
    if (*p == '+' || *p == '-') ++p;
    if (!IsDigit(*p)) return false;
    int64_t magnitude = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    while (IsDigit(*p)) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) magnitude = limit;
        ++p;
    }
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

bool CrtParseFloat(const char* text, double* value) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    if (!ScanFloatToken(p)) return false;
    if (LooksHexadecimal(p)) {
        *value = IsNegative(p) ? -0.0 : 0.0;
        return true;
    }
    // Within a token of this grammar the host converter reads exactly the run-time's digits (it stops
    // before an exponent marker that has no digits), and rounds correctly.
    *value = strtod_l(p, nullptr, CLocale());
    return true;
}

bool CrtReadFiniteFloat(const char* text, float* value) {
    const float read = float(CrtAtof(text));
    if (!std::isfinite(read)) return false;
    *value = read;
    return true;
}

int CrtAtoi(const char* text) {
    int value = 0;
    CrtParseInt(text, &value);
    return value;
}

double CrtAtof(const char* text) {
    double value = 0.0;
    CrtParseFloat(text, &value);
    return value;
}

int CrtScanFloats(const char* text, const char* format, float* const fields[]) {
    const char* p = text;
    int written = 0;
    for (const char* f = format; *f; ++f) {
        if (IsSpace(*f)) {
            while (IsSpace(*p)) ++p;
        } else if (f[0] == '%' && f[1] == 'f') {
            ++f;
            while (IsSpace(*p)) ++p;
            const char* end = ScanFloatToken(p);
            if (!end) break;
            *fields[written++] = LooksHexadecimal(p) ? (IsNegative(p) ? -0.0f : 0.0f) : strtof_l(p, nullptr, CLocale());
            p = end;
        } else {
            if (*p != *f) break;
            ++p;
        }
    }
    return written;
}
