// The engine of the script `format` function: it checks each conversion and its argument and prints it.
#include "script/vm/ScFormat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "script/vm/SCLimits.h"
#include "script/vm/ScCharClass.h"
#include "script/vm/ScConversionSpec.h"
#include "script/vm/ScFormatFloat.h"

namespace {

constexpr int kMaxSpecCharacters = 20;

char At(const char* format, int length, int n) { return n < length ? format[n] : '\0'; }

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// A float to an integer as the x86 truncating conversion does it: NaN and values out of range give the
// "integer indefinite" INT_MIN rather than undefined behaviour.
int TruncateFloat(float value) {
    if (!(value > -2147483649.0f && value < 2147483648.0f)) return static_cast<int>(0x80000000u);
    return static_cast<int>(value);
}

// s: the text up to its first zero byte, cut to the precision; the text need not end in a zero.
int FormatText(char* buffer, int size, const ScConversionSpec& spec, const char* text, int length) {
    const void* zero = std::memchr(text, '\0', length);
    if (zero) length = static_cast<int>(static_cast<const char*>(zero) - text);
    ScConversionSpec bounded = spec;
    if (spec.precision < 0 || spec.precision > length) bounded.precision = length;
    return ScPrintConversion(buffer, size, bounded, text);
}

}  // namespace

int ValidateFormat(const char* format, int length, int n, char* spec, int* width, const char** error) {
    const int start = n;
    while (IsFlag(At(format, length, n))) ++n;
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

bool ScFormat(const char* format, int length, IScFormatHost& host, const char** outText, int* outLength,
              const char** error) {
    // Every byte of the format gives at most one byte of output besides the conversions, whose room is
    // requested one at a time.
    // Sizes are added up in 64 bits: wide conversions of long texts must not wrap around to a small request.
    int64_t allocated = int64_t(length) + 1;
    char* dest = host.GetScratchPad(int(allocated));
    if (!dest) {
        *error = "not enough memory";
        return false;
    }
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
        if (n < 0) return false;
        ScConversionSpec spec;
        ScParseConversion(specText, spec);
        const ScFormatArgument value = host.GetArgument(argument);

        int64_t request;
        enum { kInteger, kFloat, kText } kind;
        switch (spec.conversion) {
            case 'd':
            case 'i':
            case 'c':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                if (value.type != SCFORMAT_INTEGER && value.type != SCFORMAT_FLOAT) {
                    *error = "integer expected for the specified format";
                    return false;
                }
                kind = kInteger;
                request = 100 + width + 1;
                break;
            case 'f':
            case 'g':
            case 'G':
            case 'e':
            case 'E':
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
                request = int64_t(value.length) + width + 1;
                break;
            default:
                *error = "invalid format";
                return false;
        }
        ++n;
        ++argument;

        allocated += request;
        for (;;) {
            if (allocated > SC_MAX_STRING_LENGTH) {
                *error = "string too long";
                return false;
            }
            dest = host.GetScratchPad(int(allocated));
            if (!dest) {
                *error = "not enough memory";
                return false;
            }
            const int room = int(allocated - i);
            int written;
            if (kind == kInteger) {
                int number = value.type == SCFORMAT_INTEGER ? value.integer : TruncateFloat(value.real);
                written = ScPrintConversion(dest + i, room, spec, number);
            } else if (kind == kFloat) {
                float number = value.type == SCFORMAT_INTEGER ? static_cast<float>(value.integer) : value.real;
                written = ScFormatFloat(dest + i, room, spec, static_cast<double>(number));
            } else {
                written = FormatText(dest + i, room, spec, value.text, value.length);
            }
            // The request bounds every conversion a script can write; should one ever print more, ask for
            // exactly what it needs and print it again rather than cut it.
            const int64_t needed = int64_t(i) + written + (length - n) + 1;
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
