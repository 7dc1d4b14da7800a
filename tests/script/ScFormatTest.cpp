// Tests of the script `format` engine: conversions, validation messages and the scratch-pad protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CrtFormat.h"
#include "script/vm/ScConversionSpec.h"
#include "script/vm/ScFormat.h"

namespace {

ScFormatArgument Int(int value) {
    ScFormatArgument a;
    a.type = SCFORMAT_INTEGER;
    a.integer = value;
    return a;
}

// The value stays a float, so a conversion shows the float's own digits: 0.1f under "%.14g" gives
// "0.10000000149012".
ScFormatArgument Float(float value) {
    ScFormatArgument a;
    a.type = SCFORMAT_FLOAT;
    a.real = value;
    return a;
}

// A negative length means the text is measured with strlen. An explicit length carries a text past
// a zero byte, as Str("a\0b", 3) does, which "%s" must still cut to "a".
ScFormatArgument Str(const char* text, int length = -1) {
    ScFormatArgument a;
    a.type = SCFORMAT_STRING;
    a.text = text;
    a.length = length < 0 ? static_cast<int>(std::strlen(text)) : length;
    return a;
}

// An argument whose type is left at its default; the validation cases use it where neither "%c"
// nor "%s" may accept it.
ScFormatArgument Other() { return ScFormatArgument{}; }

// A host whose pad moves on every growth, as a reallocating scratch pad may, so a stale pointer shows.
class FakeHost : public IScFormatHost {
public:
    explicit FakeHost(std::vector<ScFormatArgument> arguments) : m_arguments(std::move(arguments)) {}

    int GetArgumentCount() override { return static_cast<int>(m_arguments.size()); }
    // at() throws on a bad index, so an engine that asks for an argument beyond GetArgumentCount()
    // fails the test instead of reading stray memory.
    ScFormatArgument GetArgument(int index) override { return m_arguments.at(index); }
    // Every request is recorded, even one the present pad already satisfies. The pad grows only
    // when the size exceeds m_size; the old bytes are carried over, so text written before the
    // growth survives the move.
    char* GetScratchPad(int size) override {
        requests.push_back(size);
        if (size > m_size) {
            auto moved = std::make_unique<char[]>(size);
            if (m_pad) std::memcpy(moved.get(), m_pad.get(), m_size);
            // The added bytes are filled with '?', so output that counts a byte the engine did not
            // write shows up in the compared text.
            std::memset(moved.get() + m_size, '?', size - m_size);
            // The old block is freed here, so a pointer from an earlier call must not be used
            // after a request that grew the pad.
            m_pad = std::move(moved);
            m_size = size;
        }
        return m_pad.get();
    }

    // Requested sizes in call order, compared as a whole by PadGrowsByTheBoundOfEachConversion.
    std::vector<int> requests;

private:
    std::vector<ScFormatArgument> m_arguments;
    std::unique_ptr<char[]> m_pad;
    int m_size = 0;
};

// The formatted text, or "error: <message>".
std::string Format(const std::string& format, std::vector<ScFormatArgument> arguments = {}) {
    // The host owns the pad the result may point into, so it has to live until the text is copied
    // out below.
    FakeHost host(std::move(arguments));
    const char* text = nullptr;
    int length = 0;
    const char* error = nullptr;
    // A failure that sets no message becomes "(none)", since adding a null pointer to a
    // std::string is undefined.
    if (!ScFormat(format.data(), static_cast<int>(format.size()), host, &text, &length, &error))
        return std::string("error: ") + (error ? error : "(none)");
    // Built from the length and not from a terminator, so a zero byte in the result is kept, as
    // "[%c]" of 0 requires.
    return std::string(text, length);
}

// The expected text is a std::string so that it can hold zero bytes. The format is a plain C
// string, so a format with a zero byte inside needs a check outside the tables.
struct FormatCase {
    const char* format;
    std::vector<ScFormatArgument> arguments;
    std::string text;
};

// Several rows pin rules that are easy to break. With "%05.3d" the precision turns 7 into "007"
// and cancels the zero flag, so the width of 5 is filled with blanks. "%#X" of 0 gets no prefix.
// "%c" keeps the low byte, so 0x141 prints as 0x41, "A". In the row with 20 flag characters '-'
// beats '0' and '+' beats the blank, and without a width nothing is padded: "+1".
TEST(ScFormat, Conversions) {
    const FormatCase cases[] = {
        {"plain text", {}, "plain text"},
        {"100%%", {}, "100%"},
        {"%%d", {Int(1)}, "%d"},
        {"%5.2f", {Float(3.14159f)}, " 3.14"},
        {"%d", {Float(2.9f)}, "2"},
        {"%d", {Float(-2.9f)}, "-2"},
        {"%x", {Int(255)}, "ff"},
        {"%X", {Int(255)}, "FF"},
        {"%#x", {Int(255)}, "0xff"},
        {"%#X", {Int(0)}, "0"},
        {"%#06x", {Int(255)}, "0x00ff"},
        {"%o", {Int(8)}, "10"},
        {"%#o", {Int(8)}, "010"},
        {"%#.0o", {Int(0)}, "0"},
        {"%u", {Int(-1)}, "4294967295"},
        {"%x", {Int(-1)}, "ffffffff"},
        {"%i", {Int(-42)}, "-42"},
        {"%+d", {Int(5)}, "+5"},
        {"% d", {Int(5)}, " 5"},
        {"%+u", {Int(5)}, "5"},
        {"%05d", {Int(-3)}, "-0003"},
        {"%-5d|", {Int(7)}, "7    |"},
        {"%05.3d", {Int(7)}, "  007"},
        {"%.0d", {Int(0)}, ""},
        {"%d", {Int(-2147483647 - 1)}, "-2147483648"},
        {"%d", {Float(1e10f)}, "-2147483648"},  // out of range truncates like the x86 conversion
        {"%c", {Int('A')}, "A"},
        {"%3c", {Int('A')}, "  A"},
        {"%03c", {Int('A')}, "00A"},  // the run-time pads texts with zeros too
        {"[%c]", {Int(0)}, std::string("[\0]", 3)},
        {"%c", {Int(0x141)}, "A"},
        {"%s and %s", {Str("this"), Str("that")}, "this and that"},
        {"%.2s", {Str("abc")}, "ab"},
        {"%5s|%-5s|", {Str("ab"), Str("cd")}, "   ab|cd   |"},
        {"%05s", {Str("ab")}, "000ab"},
        {"%s", {Str("a\0b", 3)}, "a"},
        {"%d", {Int(1), Int(2)}, "1"},  // arguments left over are ignored
        {"%f", {Int(2)}, "2.000000"},
        {"%g", {Float(1e10f)}, "1e+010"},
        {"%e", {Float(0.5f)}, "5.000000e-001"},
        {"%G", {Float(0.000001f)}, "1E-006"},
        {"%.14g", {Float(0.1f)}, "0.10000000149012"},
        {"%99.99f",
         {Float(-3.4028235e38f)},
         "-340282346638528860000000000000000000000."
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
        {"%99d", {Int(1)}, std::string(98, ' ') + "1"},
        {"%-+ #0-+ #0-+ #0-+ #0d", {Int(1)}, "+1"},  // 20 flag characters are accepted
    };
    for (const FormatCase& c : cases) EXPECT_EQ(Format(c.format, c.arguments), c.text) << c.format;
    // The format is read by its length: the five bytes a, zero, b, % and d give the four bytes a,
    // zero, b and 1.
    EXPECT_EQ(Format(std::string("a\0b%d", 5), {Int(1)}), std::string("a\0b1", 4));
}

// The rows also fix the order of the checks. A missing argument is reported before a bad spec:
// "abc%" without arguments gives the "not enough" message, and with one argument "invalid format".
// Width and precision may have two digits at most, so 99 passes and 100 fails. The "format too
// long" limit covers flags, width and precision together: 18 flag characters would pass alone, but
// with "99.99" they make 23 and are refused.
TEST(ScFormat, ValidationMessages) {
    const FormatCase cases[] = {
        {"%100d", {Int(1)}, "error: width format too long"},
        {"%1.100f", {Float(1)}, "error: precision format too long"},
        {"%-+ #0-+ #0-+ #0-+ #0-d", {Int(1)}, "error: format too long"},  // 21 flag characters
        {"%-+ #0-+ #0-+ #0-+ 99.99d", {Int(1)}, "error: format too long"},
        {"%ld", {Int(1)}, "error: invalid format"},
        {"%hd", {Int(1)}, "error: invalid format"},
        {"%*d", {Int(1)}, "error: invalid format"},
        {"%n", {Int(1)}, "error: invalid format"},
        {"%p", {Int(1)}, "error: invalid format"},
        {"abc%", {Int(1)}, "error: invalid format"},
        {"%d", {}, "error: not enough paramters for the given format string"},
        {"%d %d", {Int(1)}, "error: not enough paramters for the given format string"},
        {"abc%", {}, "error: not enough paramters for the given format string"},
        {"%100d", {}, "error: not enough paramters for the given format string"},
        {"%d", {Str("1")}, "error: integer expected for the specified format"},
        {"%c", {Other()}, "error: integer expected for the specified format"},
        {"%f", {Str("1.0")}, "error: float expected for the specified format"},
        {"%s", {Int(1)}, "error: string expected for the specified format"},
        {"%s", {Other()}, "error: string expected for the specified format"},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(Format(c.format, c.arguments), c.text) << c.format;
}

TEST(ScFormat, ValidateFormatWritesTheSpecAndWidth) {
    // The scan starts at index 2, just after the '%', and returns the index of the conversion
    // letter: 'f' is at 7. The spec is written with its '%' restored and without the trailing 'y'.
    const char* format = "x%-08.3fy";
    char spec[SCFORMAT_SPEC_SIZE];
    // Preset to a value the call should not produce, so a width that is left unset is noticed.
    int width = -1;
    const char* error = nullptr;
    int at = ValidateFormat(format, static_cast<int>(std::strlen(format)), 2, spec, &width, &error);
    EXPECT_EQ(at, 7);
    EXPECT_STREQ(spec, "%-08.3f");
    // The reported width is the sum of width and precision, 8 + 3, because the caller needs it to
    // bound the output.
    EXPECT_EQ(width, 11);
    EXPECT_EQ(error, nullptr);
}

// The pad must be requested by each conversion's upper bound, not by the length it really wrote,
// and the bounds add up over the whole format.
TEST(ScFormat, PadGrowsByTheBoundOfEachConversion) {
    FakeHost host({Int(1), Str("abcd"), Float(2.0f)});
    const char* format = "<%5d|%s|%.2f>";
    const char* text = nullptr;
    int length = 0;
    const char* error = nullptr;
    ASSERT_TRUE(ScFormat(format, static_cast<int>(std::strlen(format)), host, &text, &length, &error));
    EXPECT_EQ(std::string(text, length), "<    1|abcd|2.00>");
    // The format has 13 characters, so the first request is 14. The integer raises it to 14 + 100
    // + 5 + 1 = 120, the text to 120 + 4 + 0 + 1 = 125 and the float to 125 + 100 + 2 + 1 = 228.
    // Plain characters add nothing, as the first request already covers them.
    const int start = static_cast<int>(std::strlen(format)) + 1;
    const int afterInteger = start + 100 + 5 + 1;
    const int afterText = afterInteger + 4 + 0 + 1;
    const int afterFloat = afterText + 100 + 2 + 1;
    EXPECT_EQ(host.requests, (std::vector<int>{start, afterInteger, afterText, afterFloat}));
}

// Decimals and texts are laid out without the run-time printf; every spec, value and buffer size must give
// the same text and length as that printf.
TEST(ScFormat, QuickDecimalAndTextConversionsMatchTheRunTimePrintf) {
    const char* specs[] = {"%d",   "%i",  "%5d",  "%-5d", "%05d", "%-05d", "%+d",  "% d",  "%+05d", "% 6i",
                           "%.3d", "%1d", "%99d", "%s",   "%6s",  "%-6s",  "%06s", "%.2s", "%8.3s", "%.0s"};
    // The smallest int is written as a subtraction because 2147483648 does not fit an int. It is
    // also the value whose magnitude cannot be had by negating it as an int.
    const int integers[] = {0, 7, -7, 12345, -12345, 2147483647, -2147483647 - 1};
    const char* texts[] = {"", "a", "SCORE", "long text here"};
    // Sizes 0, 1 and 3 test truncation and the empty buffer; 200 holds every result here, the
    // longest being the 99 characters of "%99d".
    const int sizes[] = {0, 1, 3, 200};
    for (const char* text : specs) {
        ScConversionSpec spec;
        ASSERT_TRUE(ScParseConversion(text, spec)) << text;
        for (int size : sizes) {
            char got[200], want[200];
            if (spec.conversion == 's') {
                for (const char* value : texts) {
                    // Both buffers start with the same filler and are compared over all 200 bytes,
                    // so a write past the given size or a differing terminator is caught as well
                    // as wrong text.
                    std::memset(got, '?', sizeof got);
                    std::memset(want, '?', sizeof want);
                    EXPECT_EQ(ScPrintConversion(got, size, spec, value), CrtSnprintfWhole(want, size, text, value))
                        << text << " " << value << " size " << size;
                    EXPECT_EQ(0, std::memcmp(got, want, sizeof got)) << text << " " << value << " size " << size;
                }
            } else {
                for (int value : integers) {
                    std::memset(got, '?', sizeof got);
                    std::memset(want, '?', sizeof want);
                    // The returned lengths must agree even when the output is cut short, so
                    // truncation has to be reported in the same way.
                    EXPECT_EQ(ScPrintConversion(got, size, spec, value), CrtSnprintfWhole(want, size, text, value))
                        << text << " " << value << " size " << size;
                    EXPECT_EQ(0, std::memcmp(got, want, sizeof got)) << text << " " << value << " size " << size;
                }
            }
        }
    }
}

}  // namespace
