// One printf-style conversion of the script libraries: its parsed spec and the padded field it produces.
#pragma once

// The script runtime prints numbers and texts the way the Windows C run-time does, not the way the host's C
// library happens to (zero padding of texts, three-digit exponents, "1.#INF"); these helpers, with
// ScFormatFloat and the format engine, are that run-time's printf for one conversion at a time.
struct ScConversionSpec {
    bool left = false;       // '-': pad on the right
    bool plus = false;       // '+': a sign on positive numbers
    bool space = false;      // ' ': a blank in front of positive numbers
    bool alternate = false;  // '#'
    bool zero = false;       // '0': pad with zeros after the sign
    int width = 0;
    int precision = -1;  // -1 when none is given; "%.f" gives 0
    char conversion = 0;
};

// Reads "%[flags][width][.precision]conversion" at text; false when text does not start with '%' or ends
// before a conversion character. The conversion character is not checked.
bool ScParseConversion(const char* text, ScConversionSpec& spec);

// Prints one value with the conversion through the engine's run-time printf, snprintf-style: at most size - 1
// bytes and a terminating zero when size > 0; returns the length of the whole text. The value must suit the
// conversion: an integer for d i o u x X c, a double for f e E g G, a text (zero-terminated or bounded by
// the precision) for s.
int ScPrintConversion(char* buffer, int size, const ScConversionSpec& spec, int value);
int ScPrintConversion(char* buffer, int size, const ScConversionSpec& spec, double value);
int ScPrintConversion(char* buffer, int size, const ScConversionSpec& spec, const char* value);

// Writes prefix (a sign or "0x") and body padded to the conversion's width, snprintf-style: at most size - 1 bytes
// and a terminating zero when size > 0; returns the length of the whole field. Zero padding applies to every
// conversion, texts included, unless the field is left-aligned.
int ScWriteField(char* buffer, int size, const ScConversionSpec& spec, const char* prefix, int prefixLength,
                 const char* body, int bodyLength);
