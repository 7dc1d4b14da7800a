// printf-style formatting with the Windows run-time's texts and counts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/CrtFormat.h"

namespace {

// Without a format attribute, so the compiler's own checks let the run-time's forms (I64, null texts,
// bad conversions) through.
int Raw(char* buffer, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = CrtVsnprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

// Forwards like Raw, but to the variant that reports the full length of a cut text and ends the
// buffer with a zero.
int RawWhole(char* buffer, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = CrtVsnprintfWhole(buffer, count, format, args);
    va_end(args);
    return n;
}

template <typename... Args>
std::string F(const char* format, Args... args) {
    char buffer[1024];
    const int n = Raw(buffer, sizeof buffer, format, args...);
    EXPECT_GE(n, 0) << format;
    // The string is built from the returned length, so a zero character inside the output would be
    // kept. A failed call gives a marker that no table entry expects.
    return n >= 0 ? std::string(buffer, size_t(n)) : std::string("<failed>");
}

struct Case {
    std::string produced;
    const char* expected;
};

TEST(CrtFormat, IntegersCharactersAndTexts) {
    const char* nullText = nullptr;
    // Some results come from narrowing: 70000 as a short is 70000 - 65536 = 4464, and 300 as a
    // byte is 300 - 256 = 44. A precision of 0 prints nothing for the value 0, and a precision
    // turns off zero padding for integers. A negative width passed through * means left alignment.
    const Case cases[] = {
        {F("%d|%i", -5, 12), "-5|12"},
        {F("[%5d][%-5d][%05d]", 42, 42, -42), "[   42][42   ][-0042]"},
        {F("%+d % d", 3, 3), "+3  3"},
        {F("%.3d|%.0d|%08.3d", 7, 0, 7), "007||     007"},
        {F("%x %X %#x %#X %#x", 255u, 255u, 255u, 255u, 0u), "ff FF 0xff 0XFF 0"},
        {F("%o %#o %#o", 8u, 8u, 0u), "10 010 0"},
        {F("%u", UINT_MAX), "4294967295"},
        {F("%d", INT_MIN), "-2147483648"},
        {F("%lld %I64d %llu", LLONG_MIN, int64_t(-1), ULLONG_MAX), "-9223372036854775808 -1 18446744073709551615"},
        {F("%hd %hhu %ld", 70000, 300, -7L), "4464 44 -7"},
        {F("%c%c%3c", 'a', 'b', 'c'), "ab  c"},
        {F("[%5s][%-5s][%05s][%.2s]", "ab", "ab", "ab", "abcdef"), "[   ab][ab   ][000ab][ab]"},
        {F("%s|%.3s", nullText, nullText), "(null)|(nu"},
        {F("%*d|%-*d|%.*s", 4, 1, 3, 2, 1, "xyz"), "   1|2  |x"},
        {F("%*d|", -3, 1), "1  |"},
        {F("100%%"), "100%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.produced, c.expected);
    }
    // A pointer is printed with two upper-case digits per byte and no prefix. With 8-byte pointers
    // that is 16 - 4 = 12 zeros before BEEF.
    EXPECT_EQ(F("%p", reinterpret_cast<void*>(uintptr_t(0xBEEF))), std::string(sizeof(void*) * 2 - 4, '0') + "BEEF");
}

TEST(CrtFormat, FloatsInTheRunTimesForms) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {F("%f|%.2f|%.0f", 1.5, 2.0, 2.5), "1.500000|2.00|3"},
        {F("%.2f|%.1f|%.0f", 0.125, 0.05, 0.5), "0.13|0.1|1"},  // half-up on the decimal digits
        {F("%.2f|%.2f|%.3f", 0.006, 0.004, -0.0005), "0.01|0.00|-0.001"},
        {F("%.20f", 0.1), "0.10000000000000001000"},  // 17 significant digits, then zeros
        {F("%f", 1e20), "100000000000000000000.000000"},
        {F("%e|%E|%.2e", 1.0, 12345.678, 0.0), "1.000000e+000|1.234568E+004|0.00e+000"},
        {F("%g|%g|%g|%g", 1e10, 1e-5, 0.0001, 100000.0), "1e+010|1e-005|0.0001|100000"},
        {F("%g|%g|%G|%g", 1e6, 0.5, 1.5e-7, 0.0), "1e+006|0.5|1.5E-007|0"},
        {F("%.3g|%.0g|%#g|%#.0f", 3.14159, 7.0, 1.0, 3.0), "3.14|7|1.00000|3."},
        {F("%g|%g|%.15g", 0.25, -1234567.0, 0.1), "0.25|-1.23457e+006|0.1"},
        {F("[%8.2f][%-8.2f][%08.2f][%+.1f]", 3.14159, 3.14159, -3.14159, 2.0), "[    3.14][3.14    ][-0003.14][+2.0]"},
        {F("%f|%g|%e", inf, -inf, inf), "1.#INF00|-1.#INF|1.#INF00e+000"},
        {F("%.2f|%.1f", inf, inf), "1.#J|1.$"},
        {F("%g|%f", nan, -nan), "1.#QNAN|-1.#IND00"},
        {F("%Lf", 0.5L), "0.500000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.produced, c.expected);
    }
}

TEST(CrtFormat, CountsAndCutsLikeTheRunTime) {
    struct CountCase {
        const char* text;
        int result;
        const char* kept;  // the first five bytes of the buffer
        bool terminated;   // a zero follows the text
    };
    const CountCase cases[] = {
        {"hi", 2, "hi", true},
        {"hello", 5, "hello", false},    // exactly the count: no zero
        {"hello!", -1, "hello", false},  // too long: cut, no zero, -1
    };
    for (const CountCase& c : cases) {
        char buffer[8];
        // The filler shows which bytes were written. As the text may lack its zero, the length
        // below is taken with strnlen, bounded by the count of 5.
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(CrtSnprintf(buffer, 5, "%s", c.text), c.result) << c.text;
        EXPECT_EQ(std::string(buffer, strnlen(buffer, 5)), c.kept) << c.text;
        EXPECT_EQ(buffer[strlen(c.kept)] == '\0', c.terminated) << c.text;
        EXPECT_EQ(buffer[5], '#') << "nothing is written past the count";
    }
    char buffer[16];
    // With no room at all this variant returns -1, so it cannot be used to measure a text. The
    // whole variant below returns the length for the same kind of call.
    EXPECT_EQ(CrtSnprintf(nullptr, 0, "%d", 12345), -1);
    EXPECT_EQ(CrtSnprintf(buffer, 0, "x"), -1);
    // Format errors: the text before the bad conversion, and -1.
    EXPECT_EQ(Raw(buffer, sizeof buffer, "ab%y"), -1);
    EXPECT_STREQ(buffer, "ab");
    int written = 0;
    // %n counts as a bad conversion, and the check below shows that nothing is stored through the
    // pointer.
    EXPECT_EQ(Raw(buffer, sizeof buffer, "a%n", &written), -1);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(Raw(buffer, sizeof buffer, "cut %"), -1);
}

TEST(CrtFormat, WholeVariantBoundsLikeSnprintf) {
    struct WholeCase {
        size_t count;
        const char* kept;  // always zero-terminated
    };
    // The text has 8 characters, so a count of 9 is the smallest that keeps it whole. A count of 8
    // loses the last digit to the zero, and 1 leaves room for the zero alone. The result is 8 in
    // each case.
    const WholeCase cases[] = {{16, "1.5e+010"}, {9, "1.5e+010"}, {8, "1.5e+01"}, {1, ""}};
    for (const WholeCase& c : cases) {
        // One byte more than the largest count, so that buffer[c.count] is still inside the array
        // when the count is 16.
        char buffer[17];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(CrtSnprintfWhole(buffer, c.count, "%g", 1.5e10), 8) << c.count;
        EXPECT_STREQ(buffer, c.kept) << c.count;
        EXPECT_EQ(buffer[c.count], '#') << "nothing is written past the count";
    }
    EXPECT_EQ(CrtSnprintfWhole(nullptr, 0, "%05d|%c", 42, 'x'), 7);
    char buffer[8];
    // The result is 1 although the buffer reads as an empty string, so strlen cannot stand in for
    // the returned length.
    EXPECT_EQ(CrtSnprintfWhole(buffer, 2, "%c", 0), 1) << "a zero character counts";
    EXPECT_EQ(RawWhole(buffer, sizeof buffer, "ab%y"), -1);
    EXPECT_STREQ(buffer, "ab");
}

}  // namespace
