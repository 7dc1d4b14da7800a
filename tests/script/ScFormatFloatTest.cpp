// Tests of the script runtime's float-to-text: the Windows C run-time's printf forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/CrtFormat.h"
#include "script/vm/ScFormatFloat.h"

namespace {

std::string Format(const char* spec, double value) {
    char buffer[1024];
    int length = ScFormatFloat(buffer, sizeof buffer, spec, value);
    EXPECT_EQ(length, static_cast<int>(std::strlen(buffer))) << spec;
    return buffer;
}

double FromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct FloatCase {
    const char* spec;
    double value;
    const char* text;
};

TEST(ScFormatFloat, FiniteValuesInTheRunTimesForms) {
    const FloatCase cases[] = {
        // Exponents have at least three digits.
        {"%g", 1e10, "1e+010"},
        {"%g", 1e6, "1e+006"},
        {"%g", 1e-5, "1e-005"},
        {"%g", 1.234e-5, "1.234e-005"},
        {"%g", 123456789.0, "1.23457e+008"},
        {"%g", static_cast<double>(3.4028235e38f), "3.40282e+038"},
        {"%g", 1e100, "1e+100"},
        {"%g", 1e-300, "1e-300"},
        {"%e", 1.0, "1.000000e+000"},
        {"%E", 12345.678, "1.234568E+004"},
        {"%.0e", 5.0, "5e+000"},
        {"%G", 1e-10, "1E-010"},
        // %g picks the layout from the exponent after rounding.
        {"%g", 100000.0, "100000"},
        {"%g", 999999.5, "1e+006"},
        {"%g", 0.0001, "0.0001"},
        {"%.3g", 0.0001234, "0.000123"},
        {"%g", static_cast<double>(0.1f), "0.1"},
        {"%g", 2.5, "2.5"},
        {"%g", -1.5, "-1.5"},
        {"%.14g", static_cast<double>(0.1f), "0.10000000149012"},
        {"%.0g", 2.0, "2"},
        // Zero and negative zero.
        {"%g", 0.0, "0"},
        {"%e", 0.0, "0.000000e+000"},
        {"%f", 0.0, "0.000000"},
        {"%f", -0.0, "-0.000000"},
        // %f, and rounding half-up on the decimal digits.
        {"%f", 1e10, "10000000000.000000"},
        {"%5.2f", 3.14159, " 3.14"},
        {"%.2f", 0.125, "0.13"},
        {"%.0f", 0.5, "1"},
        {"%.0f", 2.5, "3"},
        {"%.1f", 9.96, "10.0"},
        {"%.2f", 0.001, "0.00"},
        {"%.2f", 0.005, "0.01"},
        {"%.2f", -0.001, "-0.00"},
        {"%.2f", 0.00001, "0.00"},
        // Only 17 significant digits are exact.
        {"%.20f", 0.1, "0.10000000000000001000"},
        {"%.20f", static_cast<double>(0.1f), "0.10000000149011612000"},
        {"%f", 1e23, "99999999999999992000000.000000"},
        {"%.20e", 1.0 / 3.0, "3.33333333333333310000e-001"},
        // Flags.
        {"%+g", 1.0, "+1"},
        {"% g", 1.0, " 1"},
        {"%+ g", 1.0, "+1"},
        {"% g", -1.0, "-1"},
        {"%08.2f", -1.5, "-0001.50"},
        {"%-8.2f", 1.5, "1.50    "},
        {"%-08.2f", 1.5, "1.50    "},
        {"%8.2e", 1.5, "1.50e+000"},
        {"%#.0f", 3.0, "3."},
        {"%#.0e", 3.0, "3.e+000"},
        {"%#g", 1.0, "1.00000"},
        {"%#.3g", 100000.0, "1.00e+005"},
        {"%.f", 2.7, "3"},
    };
    for (const FloatCase& c : cases) EXPECT_EQ(Format(c.spec, c.value), c.text) << c.spec << " of " << c.value;
}

TEST(ScFormatFloat, InfinitiesAndNaNsAsTheRunTimePrintsThem) {
    const double inf = std::numeric_limits<double>::infinity();
    const double quiet = FromBits(0x7FF8000000000000ull);       // a positive quiet NaN
    const double indefinite = FromBits(0xFFF8000000000000ull);  // the default NaN of 0/0
    const double payload = FromBits(0xFFF8000000000001ull);
    const double signaling = FromBits(0x7FF0000000000001ull);
    const FloatCase cases[] = {
        {"%g", inf, "1.#INF"},
        {"%g", -inf, "-1.#INF"},
        {"%f", inf, "1.#INF00"},
        {"%e", inf, "1.#INF00e+000"},
        {"%E", -inf, "-1.#INF00E+000"},
        {"%.0f", inf, "1"},
        {"%.1f", inf, "1.$"},  // the letters go through the digits' rounding
        {"%.2f", inf, "1.#J"},
        {"%.3f", inf, "1.#IO"},
        {"%.4f", inf, "1.#INF"},
        {"%.3g", inf, "1.#J"},
        {"%10.3f", -inf, "    -1.#IO"},
        {"%010.4f", inf, "00001.#INF"},
        {"%+g", inf, "+1.#INF"},
        {"%#g", inf, "1.#INF0"},
        {"%g", quiet, "1.#QNAN"},
        {"%f", quiet, "1.#QNAN0"},
        {"%e", quiet, "1.#QNAN0e+000"},
        {"%g", indefinite, "-1.#IND"},
        {"%f", indefinite, "-1.#IND00"},
        {"%g", static_cast<double>(-std::nanf("")), "-1.#IND"},  // a float NaN widened
        {"%g", payload, "-1.#QNAN"},
        {"%g", signaling, "1.#SNAN"},
        {"%.14g", inf, "1.#INF"},
    };
    for (const FloatCase& c : cases) EXPECT_EQ(Format(c.spec, c.value), c.text) << c.spec;
}

TEST(ScFormatFloat, OutputIsBoundedLikeSnprintf) {
    char buffer[6];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ScFormatFloat(buffer, sizeof buffer, "%f", 3.5), 8);  // "3.500000"
    EXPECT_STREQ(buffer, "3.500");
    EXPECT_EQ(ScFormatFloat(nullptr, 0, "%e", 1.0), 13);
    // Widths and precisions far beyond any script format stay within the body.
    std::string wide(2000, '\0');
    EXPECT_EQ(ScFormatFloat(wide.data(), 2000, "%1500.1000f", 1.0), 1500);
}

TEST(ScFormatFloat, RejectsSpecsThatAreNotOneFloatConversion) {
    char buffer[16] = "unchanged";
    for (const char* spec : {"", "g", "%d", "%", "%5", "%gx", "%ld"})
        EXPECT_EQ(ScFormatFloat(buffer, sizeof buffer, spec, 1.0), -1) << spec;
    EXPECT_STREQ(buffer, "");
}

}  // namespace

// "%f" of values a float holds is laid out without the run-time's decimal expansion; it must give the run
// time's text for every such value: ties and near-ties at the precision, tiny and subnormal values, both
// zeros, the largest magnitudes it covers and those past them, every precision and flag.
TEST(ScFormatFloat, FixedOfFloatValuesMatchesTheRunTimesRounding) {
    const char* specs[] = {"%f",   "%.0f", "%#.0f", "%.1f", "%5.1f", "%-8.2f", "%+.3f",  "% 09.4f",
                           "%.5f", "%.6f", "%.7f",  "%.8f", "%.9f",  "%.10f",  "%012.9f"};
    std::vector<float> values = {0.0f,     -0.0f,        0.5f,   1.5f,    2.5f,
                                 -2.5f,    0.05f,        0.25f,  0.125f,  0.0625f,
                                 1.0f / 3, 999999999.0f, 1e9f,   -1e9f,   4e9f,
                                 1e-30f,   -1e-30f,      1e-45f, 3.4e38f, std::numeric_limits<float>::denorm_min(),
                                 0.045f,   0.055f,       1.005f, 2.675f};
    // A spread over every exponent, with values just beside the numbers a precision ends on (x.5 ulps).
    uint32_t state = 12345u;
    for (int i = 0; i < 4000; ++i) {
        state = state * 1664525u + 1013904223u;
        float f;
        uint32_t bits = state & 0xBFFFFFFFu;  // below the infinities
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
        values.push_back(std::nextafter(float(std::round(double(f) * 1000.0) / 1000.0 + 0.0005), 0.0f));
        values.push_back(float(std::round(double(f) * 100.0) / 100.0 + 0.005));
    }
    for (const char* spec : specs) {
        for (float f : values) {
            char expected[512];
            CrtSnprintfWhole(expected, sizeof expected, spec, double(f));
            ASSERT_EQ(Format(spec, double(f)), std::string(expected)) << spec << " of " << double(f);
        }
    }
}
