// Float-to-text of the script runtime in the Windows C run-time's forms.
#include "script/vm/ScFormatFloat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The run-time produces 17 significant digits and rounds that digit string; precision beyond this many
// places only adds zeros, and is capped like the run-time's own buffer.
constexpr int kSignificantDigits = 17;
constexpr int kMaxPrecision = 512;
// Sign-free body: 309 integer digits of the largest double, a point, the decimals and an exponent.
constexpr int kBodySize = 320 + kMaxPrecision + 16;

// The value as a digit string: value = 0.d1d2d3... x 10^decpt. Infinities and NaNs have letters for digits.
struct DigitString {
    bool negative = false;
    char mantissa[kSignificantDigits + 1] = {};
    int decpt = 0;
};

DigitString Decompose(double value) {
    DigitString d;
    d.negative = std::signbit(value);
    if (std::isinf(value)) {
        std::strcpy(d.mantissa, "1#INF");
        d.decpt = 1;
        return d;
    }
    if (std::isnan(value)) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const uint64_t fraction = bits & 0x000FFFFFFFFFFFFFull;
        const uint64_t quiet = 0x0008000000000000ull;
        if (d.negative && fraction == quiet)
            std::strcpy(d.mantissa, "1#IND");
        else if (fraction & quiet)
            std::strcpy(d.mantissa, "1#QNAN");
        else
            std::strcpy(d.mantissa, "1#SNAN");
        d.decpt = 1;
        return d;
    }
    if (value == 0.0) {
        std::strcpy(d.mantissa, "0");
        d.decpt = 1;
        return d;
    }
    // The host's conversion is exact, so these are the correctly rounded 17 digits.
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", kSignificantDigits - 1, std::fabs(value));
    int n = 0;
    for (const char *p = text; *p != 'e'; ++p) {
        if (*p != '.')
            d.mantissa[n++] = *p;
    }
    d.mantissa[n] = '\0';
    d.decpt = std::atoi(std::strchr(text, 'e') + 1) + 1;
    return d;
}

// The first `count` digits of the mantissa (zero-padded), rounded half-up on the next one. A carry out of the
// first digit adds a digit in front and moves the decimal point. A count below zero keeps no digit and does
// not round. Returns the number of digits written.
int RoundDigits(DigitString &d, int count, char *out) {
    if (count < 0)
        return 0;
    char work[kBodySize + 2];
    work[0] = '0';
    const char *m = d.mantissa;
    for (int i = 1; i <= count; ++i)
        work[i] = *m ? *m++ : '0';
    if (*m >= '5') {
        int i = count;
        while (work[i] == '9')
            work[i--] = '0';
        ++work[i];
    }
    if (work[0] == '1') {
        ++d.decpt;
        std::memcpy(out, work, count + 1);
        return count + 1;
    }
    std::memcpy(out, work + 1, count);
    return count;
}

class BodyBuilder {
public:
    void Put(char c) {
        if (m_length < kBodySize)
            m_text[m_length++] = c;
    }
    void Repeat(char c, int count) {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
    void Append(const char *text, int length) {
        for (int i = 0; i < length; ++i)
            Put(text[i]);
    }
    char *Text() { return m_text; }
    int &Length() { return m_length; }

private:
    char m_text[kBodySize];
    int m_length = 0;
};

// Fixed layout of rounded digits: integer part, then `decimals` places.
void LayoutFixed(BodyBuilder &body, const char *digits, int digitCount, int decpt, int decimals) {
    if (decpt <= 0) {
        body.Put('0');
    } else {
        for (int i = 0; i < decpt; ++i)
            body.Put(i < digitCount ? digits[i] : '0');
    }
    if (decimals <= 0)
        return;
    body.Put('.');
    int written = 0;
    if (decpt < 0) {
        int zeros = -decpt < decimals ? -decpt : decimals;
        body.Repeat('0', zeros);
        written = zeros;
    }
    for (int i = decpt > 0 ? decpt : 0; written < decimals; ++i, ++written)
        body.Put(i < digitCount ? digits[i] : '0');
}

// Exponent layout: one digit, `decimals` places, then e+XXX with at least three exponent digits.
void LayoutExponent(BodyBuilder &body, const char *digits, int digitCount, int exponent, int decimals,
                    bool capital) {
    body.Put(digitCount > 0 ? digits[0] : '0');
    if (decimals > 0) {
        body.Put('.');
        for (int i = 1; i <= decimals; ++i)
            body.Put(i < digitCount ? digits[i] : '0');
    }
    body.Put(capital ? 'E' : 'e');
    body.Put(exponent < 0 ? '-' : '+');
    char text[16];
    int length = std::snprintf(text, sizeof text, "%03d", exponent < 0 ? -exponent : exponent);
    body.Append(text, length);
}

// Trailing zeros of the fraction go, and the point with them when nothing is left after it.
void CropZeros(BodyBuilder &body) {
    char *text = body.Text();
    int length = body.Length();
    int point = 0;
    while (point < length && text[point] != '.')
        ++point;
    if (point == length)
        return;
    int stop = point + 1;
    while (stop < length && text[stop] != 'e' && text[stop] != 'E')
        ++stop;
    int last = stop - 1;
    while (text[last] == '0')
        --last;
    if (last == point)
        --last;
    std::memmove(text + last + 1, text + stop, length - stop);
    body.Length() = length - (stop - last - 1);
}

// '#' with no places: the point stands after the leading digits all the same.
void ForcePoint(BodyBuilder &body) {
    char *text = body.Text();
    int length = body.Length();
    if (std::memchr(text, '.', length))
        return;
    int at = 1;
    while (at < length && text[at] >= '0' && text[at] <= '9')
        ++at;
    if (length >= kBodySize)
        return;
    std::memmove(text + at + 1, text + at, length - at);
    text[at] = '.';
    ++body.Length();
}

}  // namespace

int ScFormatFloat(char *buffer, int size, const ScConversionSpec &spec, double value) {
    const char conversion = spec.conversion;
    const bool capital = conversion == 'E' || conversion == 'G';
    const char kind = capital ? static_cast<char>(conversion + ('a' - 'A')) : conversion;
    int precision = spec.precision < 0 ? 6 : spec.precision;
    if (precision > kMaxPrecision)
        precision = kMaxPrecision;
    if (kind == 'g' && precision == 0)
        precision = 1;

    DigitString d = Decompose(value);
    char digits[kBodySize + 2];
    BodyBuilder body;
    if (kind == 'f') {
        int count = RoundDigits(d, precision + d.decpt, digits);
        LayoutFixed(body, digits, count, d.decpt, precision);
    } else if (kind == 'e') {
        int count = RoundDigits(d, precision + 1, digits);
        LayoutExponent(body, digits, count, d.decpt - 1, precision, capital);
    } else {
        int count = RoundDigits(d, precision, digits);
        int exponent = d.decpt - 1;
        if (exponent < -4 || exponent >= precision)
            LayoutExponent(body, digits, count, exponent, precision - 1, capital);
        else
            LayoutFixed(body, digits, count, d.decpt, precision - d.decpt);
    }
    if (spec.alternate && precision == 0)
        ForcePoint(body);
    if (kind == 'g' && !spec.alternate)
        CropZeros(body);

    char prefix = 0;
    if (d.negative)
        prefix = '-';
    else if (spec.plus)
        prefix = '+';
    else if (spec.space)
        prefix = ' ';
    return ScWriteField(buffer, size, spec, &prefix, prefix ? 1 : 0, body.Text(), body.Length());
}

int ScFormatFloat(char *buffer, int size, const char *spec, double value) {
    ScConversionSpec parsed;
    if (!ScParseConversion(spec, parsed) || !std::strchr("feEgG", parsed.conversion) ||
        spec[std::strcspn(spec, "feEgG") + 1] != '\0') {
        if (size > 0)
            buffer[0] = '\0';
        return -1;
    }
    return ScFormatFloat(buffer, size, parsed, value);
}
