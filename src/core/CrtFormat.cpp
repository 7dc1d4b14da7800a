// The Windows run-time's _vsnprintf: conversions, padding and float texts, in the "C" locale.
#include "core/CrtFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The run-time's precision buffer; larger precisions are cut to this.
constexpr int kMaxPrecision = 512;
// The run-time converts a double to 17 significant digits and rounds that digit string.
constexpr int kSignificantDigits = 17;
// Integer part of the largest double, a point, the decimals and an exponent.
constexpr int kBodySize = 320 + kMaxPrecision + 16;

// One parsed conversion: ParseSpec fills all but `conversion`, which FormatTo sets. Precision -1
// means none was given, which differs from 0: "%f" prints six decimals, "%.0f" none.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    char size = 0;  // 'H' hh, 'h', 'l', 'q' ll and I64, 'L', 'j', 'z', 't', 'I' pointer-sized, 'w' I32
    char conversion = 0;
};

// Writes what fits and counts everything.
class Sink {
public:
    // A null buffer must come with a count of 0, since Put checks just the count before storing.
    Sink(char* buffer, size_t count) : m_buffer(buffer), m_count(count) {}
    void Put(char c) {
        if (m_written < m_count) {
            m_buffer[m_written] = c;
        }
        // Counts past the end too, so the endings can tell a cut text from a whole one.
        ++m_written;
    }
    void Put(const char* text, int length) {
        for (int i = 0; i < length; ++i) {
            Put(text[i]);
        }
    }
    // A zero or negative n writes nothing; PutField relies on this when the text is wider than its
    // field.
    void Repeat(char c, int n) {
        for (int i = 0; i < n; ++i) {
            Put(c);
        }
    }
    // Zero-terminates when there is room; -1 when the text did not fit.
    int Finish(bool failed) {
        // With a 4-byte buffer, "abc" gets its zero and returns 3, "abcd" fills the buffer without
        // a zero and returns 4, and "abcde" leaves "abcd" without a zero and returns -1.
        if (m_written < m_count) {
            m_buffer[m_written] = '\0';
        } else if (failed && m_count > 0) {
            // After a bad format, a full buffer gives up its last character for the zero.
            m_buffer[m_count - 1] = '\0';
        }
        if (failed || m_written > m_count || m_written > size_t(INT32_MAX)) {
            return -1;
        }
        return int(m_written);
    }
    // snprintf's ending, for a sink given one character less than the buffer: the zero always goes in,
    // and the result is the whole text's length.
    int FinishWhole(bool failed) {
        // m_count is one below the real size, so index m_count is still inside the buffer. For 4
        // bytes it is 3: "abcde" leaves "abc" and a zero, and returns 5.
        if (m_buffer) {
            m_buffer[m_written < m_count ? m_written : m_count] = '\0';
        }
        if (failed || m_written > size_t(INT32_MAX)) {
            return -1;
        }
        return int(m_written);
    }

private:
    char* m_buffer;
    size_t m_count;
    size_t m_written = 0;
};

// Spaces go before the prefix but zeros after it, so -5 in width 4 gives "  -5" or "-005". A body
// wider than the field is written whole.
void PutField(Sink& out, const Spec& spec, const char* prefix, int prefixLength, const char* body, int bodyLength) {
    const int padding = spec.width - prefixLength - bodyLength;
    if (!spec.left && !spec.zero) {
        out.Repeat(' ', padding);
    }
    out.Put(prefix, prefixLength);
    if (!spec.left && spec.zero) {
        out.Repeat('0', padding);
    }
    out.Put(body, bodyLength);
    if (spec.left) {
        out.Repeat(' ', padding);
    }
}

// --- floats ----------------------------------------------------------------------------------------------

// value = 0.d1d2d3... x 10^point. Infinities and NaNs have the run-time's letters for digits.
struct Digits {
    bool negative = false;
    char mantissa[kSignificantDigits + 1] = {};
    // 123.45 has digits 12345... and point 3; 0.001 has digits 1000... and point -2.
    int point = 0;
};

// Infinities, NaNs and zero return early with point 1, so they are laid out like a number with one
// leading digit: "%f" prints infinity as "1.#INF00", the missing digits filled with zeros.
Digits Decompose(double value) {
    Digits d;
    d.negative = std::signbit(value);
    d.point = 1;
    if (std::isinf(value)) {
        strcpy(d.mantissa, "1#INF");
        return d;
    }
    if (std::isnan(value)) {
        uint64_t bits;
        memcpy(&bits, &value, sizeof bits);
        const uint64_t fraction = bits & 0x000FFFFFFFFFFFFFull;
        const uint64_t quiet = 0x0008000000000000ull;
        // A negative quiet NaN with no other fraction bit is the "indefinite" value of x86
        // arithmetic. Other NaNs are told apart by the quiet bit.
        if (d.negative && fraction == quiet) {
            strcpy(d.mantissa, "1#IND");
        } else {
            strcpy(d.mantissa, (fraction & quiet) ? "1#QNAN" : "1#SNAN");
        }
        return d;
    }
    if (value == 0.0) {
        strcpy(d.mantissa, "0");
        return d;
    }
    // The host's conversion is exact, so these are the correctly rounded 17 digits. Anything but a digit
    // before the exponent is skipped, so a process locale's decimal comma does no harm.
    char text[48];
    // One digit before the point and 16 after it make the 17.
    snprintf(text, sizeof text, "%.*e", kSignificantDigits - 1, std::fabs(value));
    const char* e = strchr(text, 'e');
    int n = 0;
    for (const char* p = text; p < e; ++p) {
        if (*p >= '0' && *p <= '9') {
            d.mantissa[n++] = *p;
        }
    }
    d.mantissa[n] = '\0';
    // The exponent counts from behind the first digit and `point` from in front of it, hence the +
    // 1: 1.5e+02 gives point 3.
    d.point = atoi(e + 1) + 1;
    return d;
}

// The first `count` mantissa digits (zero-filled), rounded half-up on the next one; a carry out of the first
// digit adds a digit in front and moves the point. No digit is kept, and nothing rounded, for a count
// below 0. Returns the number of digits in `out`.
int RoundDigits(Digits& d, int count, char* out) {
    // Happens when the last wanted decimal lies more than one place before the first digit: 0.001
    // at "%.1f" asks for 1 - 2 = -1 digits and prints "0.0".
    if (count < 0) {
        return 0;
    }
    char work[kBodySize + 2];
    // A guard digit in front takes the carry, so the loop over nines below stops here at the
    // latest.
    work[0] = '0';
    const char* m = d.mantissa;
    for (int i = 1; i <= count; ++i) {
        work[i] = *m ? *m++ : '0';
    }
    // Also rounds with count 0: 0.75 at "%.0f" keeps no digit, the 7 raises the guard to 1, and
    // the result is "1". The letters of infinities and NaNs compare above '5' too, so "%.2f" turns
    // infinity into "1.#J".
    if (*m >= '5') {
        int i = count;
        while (work[i] == '9') {
            work[i--] = '0';
        }
        ++work[i];
    }
    // 9.96 at one decimal keeps 99, which rounds to 100; three digits are returned and the point
    // moves from 1 to 2, giving "10.0".
    if (work[0] == '1') {
        ++d.point;
        memcpy(out, work, size_t(count) + 1);
        return count + 1;
    }
    memcpy(out, work + 1, size_t(count));
    return count;
}

class Body {
public:
    void Put(char c) {
        if (m_length < kBodySize) {
            m_text[m_length++] = c;
        }
    }
    void Repeat(char c, int n) {
        for (int i = 0; i < n; ++i) {
            Put(c);
        }
    }
    // Points into the object's own storage, so a copied Body would still refer to the original's
    // text; pass it by reference.
    char* m_text = m_storage;
    int m_length = 0;

private:
    char m_storage[kBodySize];
};

// Zeros stand in wherever `digits` has run out. For 0.05 at two decimals the point is -1 and the
// one digit is 5: "0." is followed by one filler zero and then the 5.
void LayoutFixed(Body& body, const char* digits, int count, int point, int decimals) {
    if (point <= 0) {
        body.Put('0');
    } else {
        for (int i = 0; i < point; ++i) {
            body.Put(i < count ? digits[i] : '0');
        }
    }
    if (decimals <= 0) {
        return;
    }
    body.Put('.');
    int written = 0;
    if (point < 0) {
        written = -point < decimals ? -point : decimals;
        body.Repeat('0', written);
    }
    for (int i = point > 0 ? point : 0; written < decimals; ++i, ++written) {
        body.Put(i < count ? digits[i] : '0');
    }
}

void LayoutExponent(Body& body, const char* digits, int count, int exponent, int decimals, bool capital) {
    body.Put(count > 0 ? digits[0] : '0');
    if (decimals > 0) {
        body.Put('.');
        for (int i = 1; i <= decimals; ++i) {
            body.Put(i < count ? digits[i] : '0');
        }
    }
    body.Put(capital ? 'E' : 'e');
    body.Put(exponent < 0 ? '-' : '+');
    char text[16];
    // The exponent has at least three digits, as in "1e-005".
    const int n = snprintf(text, sizeof text, "%03d", exponent < 0 ? -exponent : exponent);
    for (int i = 0; i < n; ++i) {
        body.Put(text[i]);
    }
}

// "%g" drops the fraction's trailing zeros, and the point when nothing is left after it.
void CropZeros(Body& body) {
    char* text = body.m_text;
    const int length = body.m_length;
    int point = 0;
    while (point < length && text[point] != '.') {
        ++point;
    }
    if (point == length) {
        return;
    }
    int stop = point + 1;
    while (stop < length && text[stop] != 'e' && text[stop] != 'E') {
        ++stop;
    }
    int last = stop - 1;
    // The scan ends at the point at the latest, since that is not a zero. "1.500e+010" stops on
    // the 5 and "2.000" on the point, which is then dropped as well.
    while (text[last] == '0') {
        --last;
    }
    if (last == point) {
        --last;
    }
    // Moves the exponent, if there is one, up against the last kept character: "1.500e+010"
    // becomes "1.5e+010".
    memmove(text + last + 1, text + stop, size_t(length - stop));
    body.m_length = length - (stop - last - 1);
}

// '#' with no decimals: the point stands after the leading digits all the same.
void ForcePoint(Body& body) {
    char* text = body.m_text;
    const int length = body.m_length;
    if (memchr(text, '.', size_t(length)) || length >= kBodySize) {
        return;
    }
    // The first character is a digit in both layouts, so the search starts behind it: "1e+005"
    // becomes "1.e+005".
    int at = 1;
    while (at < length && text[at] >= '0' && text[at] <= '9') {
        ++at;
    }
    memmove(text + at + 1, text + at, size_t(length - at));
    text[at] = '.';
    ++body.m_length;
}

void PutFloat(Sink& out, const Spec& spec, double value) {
    const char conversion = spec.conversion;
    const bool capital = conversion == 'E' || conversion == 'G';
    const char kind = capital ? char(conversion + ('a' - 'A')) : conversion;
    int precision = spec.precision < 0 ? 6 : spec.precision;
    if (precision > kMaxPrecision) {
        precision = kMaxPrecision;
    }
    // For "%g" the precision counts significant digits, and at least one is needed.
    if (kind == 'g' && precision == 0) {
        precision = 1;
    }
    Digits d = Decompose(value);
    char digits[kBodySize + 2];
    Body body;
    if (kind == 'f') {
        // The digits wanted depend on where the point is: 123.456 at two decimals needs 2 + 3 = 5
        // digits and prints "123.46".
        const int count = RoundDigits(d, precision + d.point, digits);
        LayoutFixed(body, digits, count, d.point, precision);
    } else if (kind == 'e') {
        const int count = RoundDigits(d, precision + 1, digits);
        LayoutExponent(body, digits, count, d.point - 1, precision, capital);
    } else {
        const int count = RoundDigits(d, precision, digits);
        // Taken after rounding, which may have moved the point: 999999.5 at precision 6 rounds to
        // exponent 6 and prints "1e+006", not "1000000".
        const int exponent = d.point - 1;
        if (exponent < -4 || exponent >= precision) {
            LayoutExponent(body, digits, count, exponent, precision - 1, capital);
        } else {
            // The decimals are what the leading digits leave of the precision; a negative point
            // adds to them. 0.0001234 has point -3, so precision 6 gives 9 decimals before the
            // zeros are cropped.
            LayoutFixed(body, digits, count, d.point, precision - d.point);
        }
    }
    if (spec.alternate && precision == 0) {
        ForcePoint(body);
    }
    if (kind == 'g' && !spec.alternate) {
        CropZeros(body);
    }
    char sign = 0;
    // Comes from the sign bit, so negative zero prints "-0.000000".
    if (d.negative) {
        sign = '-';
    } else if (spec.plus) {
        sign = '+';
    } else if (spec.space) {
        sign = ' ';
    }
    PutField(out, spec, &sign, sign ? 1 : 0, body.m_text, body.m_length);
}

// --- integers, characters, texts -------------------------------------------------------------------------

void PutInteger(Sink& out, const Spec& spec, uint64_t magnitude, bool negative) {
    const char c = spec.conversion;
    const unsigned radix = c == 'o' ? 8 : (c == 'x' || c == 'X' || c == 'p') ? 16 : 10;
    const char* digitSet = (c == 'x') ? "0123456789abcdef" : "0123456789ABCDEF";
    Spec field = spec;
    int precision = spec.precision;
    if (precision < 0) {
        precision = 1;
    } else {
        field.zero = false;  // a precision replaces zero padding
        if (precision > kMaxPrecision) {
            precision = kMaxPrecision;
        }
    }
    // The digit loop uses up `magnitude`; the prefix test still needs the original value.
    const uint64_t value = magnitude;
    char digits[kMaxPrecision + 32];
    int start = int(sizeof digits);
    // Fills the buffer from its end until both the minimum digits and the value are used up: 5
    // with precision 3 gives "005", and 0 with precision 0 gives no digits at all.
    while (precision-- > 0 || magnitude != 0) {
        digits[--start] = digitSet[magnitude % radix];
        magnitude /= radix;
    }
    // '#' makes an octal number start with a zero, adding one if the digits have none: 8 prints as
    // "010", while 0 stays "0".
    if (c == 'o' && spec.alternate && (start == int(sizeof digits) || digits[start] != '0')) {
        digits[--start] = '0';
    }
    char prefix[2];
    int prefixLength = 0;
    if (c == 'd' || c == 'i') {
        if (negative) {
            prefix[prefixLength++] = '-';
        } else if (spec.plus) {
            prefix[prefixLength++] = '+';
        } else if (spec.space) {
            prefix[prefixLength++] = ' ';
        }
    } else if ((c == 'x' || c == 'X') && spec.alternate && value != 0) {
        // The x follows the conversion's case: 255 prints as "0xff" or "0XFF". Zero gets no
        // prefix.
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = c;
    }
    PutField(out, field, prefix, prefixLength, digits + start, int(sizeof digits) - start);
}

// Each argument must be fetched with the type it was passed as, or the ones after it are misread.
// char and short arrive promoted to int and are cut back here: 300 under "%hhd" becomes 44.
int64_t SignedArgument(const Spec& spec, va_list& args) {
    switch (spec.size) {
        case 'H':
            return static_cast<signed char>(va_arg(args, int));
        case 'h':
            return static_cast<short>(va_arg(args, int));
        case 'l':
            return va_arg(args, long);
        case 'q':
            return va_arg(args, long long);
        case 'j':
            return va_arg(args, intmax_t);
        case 'z':
        case 't':
        case 'I':
            return va_arg(args, ptrdiff_t);
        default:
            return va_arg(args, int);
    }
}

// Fetches by the same rules as SignedArgument but cuts to unsigned types: -1 under "%hhu" gives
// 255.
uint64_t UnsignedArgument(const Spec& spec, va_list& args) {
    switch (spec.size) {
        case 'H':
            return static_cast<unsigned char>(va_arg(args, unsigned));
        case 'h':
            return static_cast<unsigned short>(va_arg(args, unsigned));
        case 'l':
            return va_arg(args, unsigned long);
        case 'q':
            return va_arg(args, unsigned long long);
        case 'j':
            return va_arg(args, uintmax_t);
        case 'z':
        case 't':
        case 'I':
            return va_arg(args, size_t);
        default:
            return va_arg(args, unsigned);
    }
}

// Wide characters outside one byte have no narrow form here.
char Narrow(wint_t c) { return c < 256 ? char(c) : '?'; }

void PutText(Sink& out, const Spec& spec, const char* text) {
    if (!text) {
        text = "(null)";
    }
    // With a precision the search for the zero stops there, so a text without a terminating zero
    // can be printed if the precision bounds it.
    size_t length = spec.precision >= 0 ? strnlen(text, size_t(spec.precision)) : strlen(text);
    if (length > size_t(INT32_MAX)) {
        length = size_t(INT32_MAX);
    }
    PutField(out, spec, nullptr, 0, text, int(length));
}

// Pads by itself instead of calling PutField, because the characters are narrowed one at a time on
// the way out. Each wide character becomes one narrow one, so `length` is also the printed width.
void PutWideText(Sink& out, const Spec& spec, const wchar_t* text) {
    if (!text) {
        PutText(out, spec, nullptr);
        return;
    }
    int length = 0;
    while (text[length] && (spec.precision < 0 || length < spec.precision)) {
        ++length;
    }
    const int padding = spec.width - length;
    if (!spec.left) {
        out.Repeat(spec.zero ? '0' : ' ', padding);
    }
    for (int i = 0; i < length; ++i) {
        out.Put(Narrow(wint_t(text[i])));
    }
    if (spec.left) {
        out.Repeat(' ', padding);
    }
}

// Reads "[flags][width][.precision][size]" after a '%'; returns the conversion character's address.
const char* ParseSpec(const char* p, Spec& spec, va_list& args) {
    // Flags may come in any order and may repeat. A '0' counts as a flag just until the width
    // starts: in "%010d" the first 0 is the flag and 10 the width.
    for (;; ++p) {
        if (*p == '-') {
            spec.left = true;
        } else if (*p == '+') {
            spec.plus = true;
        } else if (*p == ' ') {
            spec.space = true;
        } else if (*p == '#') {
            spec.alternate = true;
        } else if (*p == '0') {
            spec.zero = true;
        } else {
            break;
        }
    }
    if (*p == '*') {
        spec.width = va_arg(args, int);
        // A negative '*' width means left alignment. INT32_MIN cannot be negated in an int, so it
        // becomes INT32_MAX.
        if (spec.width < 0) {
            spec.left = true;
            spec.width = spec.width == INT32_MIN ? INT32_MAX : -spec.width;
        }
        ++p;
    } else {
        while (*p >= '0' && *p <= '9') {
            // Once the width is above 100000000 further digits are read but ignored, which keeps
            // the int from overflowing.
            spec.width = spec.width > 100000000 ? spec.width : spec.width * 10 + (*p - '0');
            ++p;
        }
    }
    if (*p == '.') {
        ++p;
        // A point without digits means precision 0.
        spec.precision = 0;
        if (*p == '*') {
            spec.precision = va_arg(args, int);
            // A negative '*' precision counts as none given.
            if (spec.precision < 0) {
                spec.precision = -1;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') {
                spec.precision = spec.precision > 100000000 ? spec.precision : spec.precision * 10 + (*p - '0');
                ++p;
            }
        }
    }
    // Longer forms are tested before their shorter beginnings; otherwise "%I64d" would be read as
    // size 'I' with the conversion '6'.
    if (p[0] == 'h') {
        spec.size = p[1] == 'h' ? 'H' : 'h';
        p += p[1] == 'h' ? 2 : 1;
    } else if (p[0] == 'l') {
        spec.size = p[1] == 'l' ? 'q' : 'l';
        p += p[1] == 'l' ? 2 : 1;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        spec.size = 'q';
        p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        spec.size = 'w';
        p += 3;
    } else if (p[0] == 'I' || p[0] == 'L' || p[0] == 'j' || p[0] == 'z' || p[0] == 't' || p[0] == 'w') {
        spec.size = p[0];
        ++p;
    }
    // '-' overrides '0', so the padding code after this sees at most one of them.
    if (spec.left) {
        spec.zero = false;
    }
    return p;
}

// Writes the formatted text to `out`; false for a bad format.
bool FormatTo(Sink& out, const char* format, va_list args) {
    if (!format) {
        return false;
    }
    va_list ap;
    // Where va_list is an array type, a parameter of it is really a pointer and could not bind to
    // the helpers' va_list&; this local copy has the true type.
    va_copy(ap, args);
    bool failed = false;
    for (const char* p = format; *p && !failed; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        Spec spec;
        // Leaves p on the conversion character; the loop's own step then moves past it.
        p = ParseSpec(p + 1, spec, ap);
        spec.conversion = *p;
        switch (*p) {
            case '%':
                out.Put('%');
                break;
            case 'd':
            case 'i': {
                const int64_t value = SignedArgument(spec, ap);
                // Negating as unsigned gives the right magnitude even for the smallest int64_t,
                // whose signed negation would overflow.
                PutInteger(out, spec, value < 0 ? 0 - uint64_t(value) : uint64_t(value), value < 0);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                PutInteger(out, spec, UnsignedArgument(spec, ap), false);
                break;
            case 'p': {
                // Pointers print as full-width upper-case hexadecimal without "0x": with 8-byte
                // pointers, 0x1F becomes "000000000000001F".
                spec.precision = int(2 * sizeof(void*));
                spec.alternate = false;
                PutInteger(out, spec, reinterpret_cast<uintptr_t>(va_arg(ap, void*)), false);
                break;
            }
            case 'c':
            case 'C': {
                const char c = (*p == 'C' || spec.size == 'l' || spec.size == 'w') ? Narrow(va_arg(ap, wint_t))
                                                                                   : char(va_arg(ap, int));
                spec.precision = -1;
                // The explicit length of 1 lets a zero character be written like any other.
                PutField(out, spec, nullptr, 0, &c, 1);
                break;
            }
            case 's':
            case 'S':
                if (*p == 'S' || spec.size == 'l' || spec.size == 'w') {
                    PutWideText(out, spec, va_arg(ap, const wchar_t*));
                } else {
                    PutText(out, spec, va_arg(ap, const char*));
                }
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
                // A long double must be fetched as one, but its digits are then worked out at
                // double precision.
                PutFloat(out, spec, spec.size == 'L' ? double(va_arg(ap, long double)) : va_arg(ap, double));
                break;
            default:
                // "%n", unknown conversions and a format cut short after '%'.
                failed = true;
                break;
        }
        // A format that ends inside a conversion leaves p on the terminating zero; without this
        // break the loop's step would move past it.
        if (!*p) {
            break;
        }
    }
    va_end(ap);
    return !failed;
}

}  // namespace

int CrtVsnprintf(char* buffer, size_t count, const char* format, va_list args) {
    // With a null buffer the count becomes 0, so any text but an empty one returns -1.
    Sink out(buffer, buffer ? count : 0);
    return out.Finish(!FormatTo(out, format, args));
}

int CrtVsnprintfWhole(char* buffer, size_t count, const char* format, va_list args) {
    if (!buffer || count == 0) {
        // Measures without storing: "hello" returns 5.
        Sink out(nullptr, 0);
        return FormatTo(out, format, args) ? out.FinishWhole(false) : -1;
    }
    // Holds back one byte for the zero, which FinishWhole writes even after a bad format, behind
    // whatever was produced before it.
    Sink out(buffer, count - 1);
    return out.FinishWhole(!FormatTo(out, format, args));
}

// A result of `count` or more tells the caller that the text was cut.
int CrtSnprintfWhole(char* buffer, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = CrtVsnprintfWhole(buffer, count, format, args);
    va_end(args);
    return result;
}

// As with CrtVsnprintf, a text that fills the buffer exactly has no terminating zero, so the
// caller must allow for that before using it as a string.
int CrtSnprintf(char* buffer, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = CrtVsnprintf(buffer, count, format, args);
    va_end(args);
    return result;
}
