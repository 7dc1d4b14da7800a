// The engine of the script `format` function, with its integer and text conversions.
#include "script/vm/ScFormat.h"

#include <cmath>
#include <cstring>

#include "script/vm/ScCharClass.h"
#include "script/vm/ScConversionSpec.h"
#include "script/vm/ScFormatFloat.h"

namespace {

constexpr int kMaxSpecCharacters = 20;
constexpr int kMaxIntegerPrecision = 512;

char At(const char *format, int length, int n) { return n < length ? format[n] : '\0'; }

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// A float to an integer as the x86 truncating conversion does it: NaN and values out of range give the
// "integer indefinite" INT_MIN rather than undefined behaviour.
int TruncateFloat(float value) {
    if (!(value > -2147483649.0f && value < 2147483648.0f))
        return static_cast<int>(0x80000000u);
    return static_cast<int>(value);
}

// d i o u x X c, as the Windows run-time prints them.
int FormatInteger(char *buffer, int size, const ScConversionSpec &spec, int value) {
    if (spec.conversion == 'c') {
        char c = static_cast<char>(value & 0xFF);
        return ScWriteField(buffer, size, spec, nullptr, 0, &c, 1);
    }
    const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
    const bool negative = isSigned && value < 0;
    unsigned number = static_cast<unsigned>(value);
    if (negative)
        number = 0u - number;
    unsigned radix = 10;
    if (spec.conversion == 'o')
        radix = 8;
    else if (spec.conversion == 'x' || spec.conversion == 'X')
        radix = 16;
    const char *digitSet = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";

    ScConversionSpec field = spec;
    int precision = spec.precision;
    if (precision < 0) {
        precision = 1;
    } else {
        field.zero = false;  // a precision replaces zero padding
        if (precision > kMaxIntegerPrecision)
            precision = kMaxIntegerPrecision;
    }

    char digits[kMaxIntegerPrecision + 16];
    int start = sizeof digits;
    while (precision-- > 0 || number != 0) {
        digits[--start] = digitSet[number % radix];
        number /= radix;
    }
    if (spec.conversion == 'o' && spec.alternate && (start == static_cast<int>(sizeof digits) || digits[start] != '0'))
        digits[--start] = '0';

    char prefix[2];
    int prefixLength = 0;
    if (isSigned) {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (spec.plus)
            prefix[prefixLength++] = '+';
        else if (spec.space)
            prefix[prefixLength++] = ' ';
    } else if (radix == 16 && spec.alternate && value != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = spec.conversion;
    }
    return ScWriteField(buffer, size, field, prefix, prefixLength, digits + start,
                        static_cast<int>(sizeof digits) - start);
}

// s: the text up to its first zero byte, cut to the precision.
int FormatText(char *buffer, int size, const ScConversionSpec &spec, const char *text, int length) {
    const void *zero = std::memchr(text, '\0', length);
    if (zero)
        length = static_cast<int>(static_cast<const char *>(zero) - text);
    if (spec.precision >= 0 && spec.precision < length)
        length = spec.precision;
    return ScWriteField(buffer, size, spec, nullptr, 0, text, length);
}

}  // namespace

int ValidateFormat(const char *format, int length, int n, char *spec, int *width, const char **error) {
    const int start = n;
    while (IsFlag(At(format, length, n)))
        ++n;
    int widthValue = 0;
    int digits = 0;
    while (ScIsDigit(static_cast<unsigned char>(At(format, length, n)))) {
        if (++digits > 2) {
            *error = "width format too long";
            return -1;
        }
        widthValue = widthValue * 10 + (format[n++] - '0');
    }
    int precisionValue = 0;
    if (At(format, length, n) == '.') {
        ++n;
        digits = 0;
        while (ScIsDigit(static_cast<unsigned char>(At(format, length, n)))) {
            if (++digits > 2) {
                *error = "precision format too long";
                return -1;
            }
            precisionValue = precisionValue * 10 + (format[n++] - '0');
        }
    }
    if (n - start > kMaxSpecCharacters) {
        *error = "format too long";
        return -1;
    }
    spec[0] = '%';
    std::memcpy(spec + 1, format + start, n - start);
    spec[1 + n - start] = At(format, length, n);
    spec[2 + n - start] = '\0';
    *width = widthValue + precisionValue;
    return n;
}

bool ScFormat(const char *format, int length, IScFormatHost &host, const char **outText, int *outLength,
              const char **error) {
    // Every byte of the format gives at most one byte of output besides the conversions, whose room is
    // requested one at a time.
    int allocated = length + 1;
    char *dest = host.GetScratchPad(allocated);
    const int argumentCount = host.GetArgumentCount();
    int argument = 0;
    int i = 0;
    int n = 0;
    while (n < length) {
        if (format[n] != '%') {
            dest[i++] = format[n++];
            continue;
        }
        if (At(format, length, n + 1) == '%') {
            dest[i++] = '%';
            n += 2;
            continue;
        }
        if (argument >= argumentCount) {
            *error = "not enough paramters for the given format string";
            return false;
        }
        char specText[SCFORMAT_SPEC_SIZE];
        int width = 0;
        n = ValidateFormat(format, length, n + 1, specText, &width, error);
        if (n < 0)
            return false;
        ScConversionSpec spec;
        ScParseConversion(specText, spec);
        const ScFormatArgument value = host.GetArgument(argument);

        int request;
        enum { kInteger, kFloat, kText } kind;
        switch (spec.conversion) {
        case 'd': case 'i': case 'c': case 'o': case 'u': case 'x': case 'X':
            if (value.type != SCFORMAT_INTEGER && value.type != SCFORMAT_FLOAT) {
                *error = "integer expected for the specified format";
                return false;
            }
            kind = kInteger;
            request = 100 + width + 1;
            break;
        case 'f': case 'g': case 'G': case 'e': case 'E':
            if (value.type != SCFORMAT_INTEGER && value.type != SCFORMAT_FLOAT) {
                *error = "float expected for the specified format";
                return false;
            }
            kind = kFloat;
            request = 100 + width + 1;
            break;
        case 's':
            if (value.type != SCFORMAT_STRING) {
                *error = "string expected for the specified format";
                return false;
            }
            kind = kText;
            request = value.length + width + 1;
            break;
        default:
            *error = "invalid format";
            return false;
        }
        ++n;
        ++argument;

        allocated += request;
        for (;;) {
            dest = host.GetScratchPad(allocated);
            const int room = allocated - i;
            int written;
            if (kind == kInteger) {
                int number = value.type == SCFORMAT_INTEGER ? value.integer : TruncateFloat(value.real);
                written = FormatInteger(dest + i, room, spec, number);
            } else if (kind == kFloat) {
                float number = value.type == SCFORMAT_INTEGER ? static_cast<float>(value.integer) : value.real;
                written = ScFormatFloat(dest + i, room, spec, static_cast<double>(number));
            } else {
                written = FormatText(dest + i, room, spec, value.text, value.length);
            }
            // The request bounds every conversion a script can write; should one ever print more, ask for
            // exactly what it needs and print it again rather than cut it.
            const int needed = i + written + (length - n) + 1;
            if (needed <= allocated) {
                i += written;
                break;
            }
            allocated = needed;
        }
    }
    *outText = dest;
    *outLength = i;
    return true;
}
