// One printf-style conversion of the script libraries: spec parsing and field padding.
#include "script/vm/ScConversionSpec.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/CrtFormat.h"

#include "script/vm/ScCharClass.h"

namespace {

// Bounded output that still counts what it could not store.
class FieldWriter {
public:
    FieldWriter(char* buffer, int size) : m_buffer(buffer), m_size(size) {}

    void Append(const char* text, int length) {
        int room = m_size - 1 - m_count;
        if (room > 0 && length > 0) std::memcpy(m_buffer + m_count, text, length < room ? length : room);
        m_count += length;
    }
    void Repeat(char c, int count) {
        for (int i = 0; i < count; ++i) {
            if (m_count < m_size - 1) m_buffer[m_count] = c;
            ++m_count;
        }
    }
    int Finish() {
        if (m_size > 0) m_buffer[m_count < m_size - 1 ? m_count : m_size - 1] = '\0';
        return m_count;
    }

private:
    char* m_buffer;
    int m_size;
    int m_count = 0;
};

int ReadNumber(const char*& p) {
    long long value = 0;
    while (ScIsDigit(static_cast<unsigned char>(*p))) {
        if (value < INT_MAX) value = value * 10 + (*p - '0');
        ++p;
    }
    return value < INT_MAX ? static_cast<int>(value) : INT_MAX;
}

constexpr int kFormatSize = 48;

// The digits of a non-negative number, written right to left into the end of `digits`; returns where they start.
constexpr int kDigitsSize = 12;
char* DecimalDigits(char (&digits)[kDigitsSize], uint32_t value) {
    char* p = digits + kDigitsSize;
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return p;
}

// Width and precision go into the rebuilt format without a printf of their own (they are never negative).
char* WriteDecimal(char* out, int value) {
    char digits[kDigitsSize];
    const char* start = DecimalDigits(digits, uint32_t(value));
    const size_t count = size_t(digits + kDigitsSize - start);
    std::memcpy(out, start, count);
    return out + count;
}

// The conversion as a format text: flags, width and precision are all the run-time printf needs.
const char* RebuildFormat(const ScConversionSpec& spec, char* format) {
    char* p = format;
    *p++ = '%';
    if (spec.left) *p++ = '-';
    if (spec.plus) *p++ = '+';
    if (spec.space) *p++ = ' ';
    if (spec.alternate) *p++ = '#';
    if (spec.zero) *p++ = '0';
    p = WriteDecimal(p, spec.width);
    if (spec.precision >= 0) {
        *p++ = '.';
        p = WriteDecimal(p, spec.precision);
    }
    *p++ = spec.conversion;
    *p = '\0';
    return format;
}

size_t BufferCount(int size) { return size > 0 ? static_cast<size_t>(size) : 0; }

// "%f" of a finite value that a float holds exactly, below 10^9, with at most 9 decimals: HUD numbers. The
// run-time rounds the value's 17 significant digits half-up at the precision. Here the value times
// 10^precision is exact in a double (24 bits times 5^9 fit in 53), and its fraction is a binary one with few
// enough bits that it never lies closer to one half than 17 digits can tell apart: rounding it half-up
// gives the same digits, without the decimal expansion. Returns the length of the field, or -1 for a value
// or precision this does not cover.
int PrintFixedOfFloat(char* buffer, int size, const ScConversionSpec& spec, double value) {
    static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    static constexpr uint64_t kDivisor[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    const double magnitude = std::fabs(value);
    if (precision > 9 || !(magnitude < 1e9) || double(float(value)) != value) return -1;
    const double scaled = magnitude * kScale[precision];
    const double whole = std::floor(scaled);
    uint64_t n = uint64_t(whole);
    if (scaled - whole >= 0.5) ++n;
    char body[32];
    char digits[kDigitsSize];
    const char* start = DecimalDigits(digits, uint32_t(n / kDivisor[precision]));
    int length = int(digits + kDigitsSize - start);
    std::memcpy(body, start, size_t(length));
    if (precision > 0 || spec.alternate) body[length++] = '.';
    uint32_t fraction = uint32_t(n % kDivisor[precision]);
    for (int i = precision - 1; i >= 0; --i) {
        body[length + i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    length += precision;
    const char sign = std::signbit(value) ? '-' : spec.plus ? '+' : spec.space ? ' ' : '\0';
    return ScWriteField(buffer, size, spec, &sign, sign ? 1 : 0, body, length);
}

}  // namespace

bool ScParseConversion(const char* text, ScConversionSpec& spec) {
    spec = ScConversionSpec{};
    if (*text != '%') return false;
    const char* p = text + 1;
    for (;; ++p) {
        if (*p == '-')
            spec.left = true;
        else if (*p == '+')
            spec.plus = true;
        else if (*p == ' ')
            spec.space = true;
        else if (*p == '#')
            spec.alternate = true;
        else if (*p == '0')
            spec.zero = true;
        else
            break;
    }
    spec.width = ReadNumber(p);
    if (*p == '.') {
        ++p;
        spec.precision = ReadNumber(p);
    }
    if (*p == '\0') return false;
    spec.conversion = *p;
    return true;
}

int ScPrintConversion(char* buffer, int size, const ScConversionSpec& spec, int value) {
    // Decimals without a precision (counters and scores in HUD text) are laid out here, as the run-time
    // printf lays them out: sign or blank, then the digits padded to the width.
    if ((spec.conversion == 'd' || spec.conversion == 'i') && spec.precision < 0) {
        char digits[kDigitsSize];
        const char* start = DecimalDigits(digits, value < 0 ? 0u - uint32_t(value) : uint32_t(value));
        const char sign = value < 0 ? '-' : spec.plus ? '+' : spec.space ? ' ' : '\0';
        return ScWriteField(buffer, size, spec, &sign, sign ? 1 : 0, start, int(digits + kDigitsSize - start));
    }
    char format[kFormatSize];
    return CrtSnprintfWhole(buffer, BufferCount(size), RebuildFormat(spec, format), value);
}

int ScPrintConversion(char* buffer, int size, const ScConversionSpec& spec, double value) {
    if (spec.conversion == 'f') {
        const int length = PrintFixedOfFloat(buffer, size, spec, value);
        if (length >= 0) return length;
    }
    char format[kFormatSize];
    return CrtSnprintfWhole(buffer, BufferCount(size), RebuildFormat(spec, format), value);
}

int ScPrintConversion(char* buffer, int size, const ScConversionSpec& spec, const char* value) {
    if (spec.conversion == 's' && value) {
        const size_t length = spec.precision >= 0 ? strnlen(value, size_t(spec.precision)) : std::strlen(value);
        return ScWriteField(buffer, size, spec, nullptr, 0, value, int(length));
    }
    char format[kFormatSize];
    return CrtSnprintfWhole(buffer, BufferCount(size), RebuildFormat(spec, format), value);
}

int ScWriteField(char* buffer, int size, const ScConversionSpec& spec, const char* prefix, int prefixLength,
                 const char* body, int bodyLength) {
    FieldWriter out(buffer, size);
    int padding = spec.width - prefixLength - bodyLength;
    if (padding < 0) padding = 0;
    if (!spec.left && !spec.zero) out.Repeat(' ', padding);
    out.Append(prefix, prefixLength);
    if (!spec.left && spec.zero) out.Repeat('0', padding);
    out.Append(body, bodyLength);
    if (spec.left) out.Repeat(' ', padding);
    return out.Finish();
}
