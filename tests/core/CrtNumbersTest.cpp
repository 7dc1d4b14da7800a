// Run-time compatible atoi, atof and the "( %f, ... )" value formats.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>

#include "core/CrtNumbers.h"

namespace {

TEST(CrtAtoi, ParsesLikeTheRunTime) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"42", 42},
        {"  \t\n-17xyz", -17},
        {"+8", 8},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"3.9", 3},
        {"0x1F", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
        {"007", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(CrtAtoi(c.text), c.value) << '"' << c.text << '"';
}

TEST(CrtAtof, ParsesDecimalNumbersOnly) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"1.5", 1.5}, {"  -0.25", -0.25}, {"+3", 3},      {".5", 0.5}, {"5.", 5},    {"1e3", 1000}, {"1E-2", 0.01},
        {"2e", 2},    {"2e+", 2},         {"7.5kg", 7.5}, {"", 0},     {".", 0},     {"-", 0},      {"abc", 0},
        {"inf", 0},   {"nan", 0},         {"0x10", 0},    {"1,5", 1},  {"0.1", 0.1},
    };
    for (const Case& c : cases) EXPECT_EQ(CrtAtof(c.text), c.value) << '"' << c.text << '"';
    EXPECT_TRUE(std::isinf(CrtAtof("1e999")));
    EXPECT_TRUE(std::signbit(CrtAtof("-0x5")));
}

TEST(CrtAtof, IgnoresTheProcessLocale) {
    // A locale with a decimal comma must not change how data files read.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        GTEST_SKIP() << "no decimal-comma locale installed";
    }
    EXPECT_EQ(CrtAtof("2.5"), 2.5);
    float a = 0, b = 0;
    float* fields[] = {&a, &b};
    EXPECT_EQ(CrtScanFloats("( 1.25, 2.5 )", kVec2TextFormat, fields), 2);
    EXPECT_EQ(b, 2.5f);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CrtReadFiniteFloat, RefusesNumbersBeyondTheFloatRange) {
    struct Case {
        const char* text;
        bool read;
        float value;
    };
    const Case cases[] = {
        {"1.5", true, 1.5f},   {"abc", true, 0.0f},    {"-3.4e38", true, -3.4e38f}, {"1e-50", true, 0.0f},
        {"1e39", false, 7.0f}, {"-1e39", false, 7.0f}, {"1e400", false, 7.0f},      {" 4e38x", false, 7.0f},
    };
    for (const Case& c : cases) {
        float value = 7.0f;
        EXPECT_EQ(CrtReadFiniteFloat(c.text, &value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(CrtScanFloats, Vec2FormatAndPartialMatches) {
    struct Case {
        const char* text;
        int written;
        float x, y;  // fields start at -9 and keep it when unmatched
    };
    const Case cases[] = {
        {"( 1.5, -2 )", 2, 1.5f, -2},
        {"(1.5,-2)", 2, 1.5f, -2},    // format blanks match no blanks
        {"(  1.5 ,2)", 1, 1.5f, -9},  // a blank before ',' is not in the format
        {"( 3, abc )", 1, 3, -9},     // second number does not parse
        {"( 3 )", 1, 3, -9},
        {" ( 3, 4 )", 0, -9, -9},  // '(' must be the first character
        {"", 0, -9, -9},
        {"( 1e, 2 )", 2, 1, 2},  // a bare exponent marker is consumed
        {"( .5, 5. )", 2, 0.5f, 5},
        {"( ., 1 )", 0, -9, -9},
        {"( 0x3, 1 )", 1, 0, -9},  // decimal only: reads 0 and stops at 'x'
        {"( 1, 2 ) trailing", 2, 1, 2},
    };
    for (const Case& c : cases) {
        float x = -9, y = -9;
        float* fields[] = {&x, &y};
        EXPECT_EQ(CrtScanFloats(c.text, kVec2TextFormat, fields), c.written) << '"' << c.text << '"';
        EXPECT_EQ(x, c.x) << '"' << c.text << '"';
        EXPECT_EQ(y, c.y) << '"' << c.text << '"';
    }
}

TEST(CrtScanFloats, PairFormatsFillTheirFieldsInOrder) {
    float box[8] = {0, 0, 0, 7, 0, 0, 0, 7};
    // Fields 0-2 and 4-6: the layout of a box stored as two four-float vectors.
    float* aligned[] = {&box[0], &box[1], &box[2], &box[4], &box[5], &box[6]};
    EXPECT_EQ(CrtScanFloats("( -1, -2, -3 ) ( 1, 2, 3 )", kVec3PairTextFormat, aligned), 6);
    const float expected[8] = {-1, -2, -3, 7, 1, 2, 3, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(box[i], expected[i]) << i;

    float v[8] = {};
    float* pair[8];
    for (int i = 0; i < 8; ++i) pair[i] = &v[i];
    EXPECT_EQ(CrtScanFloats("( 1, 2, 3, 4 ) ( 5, 6, 7, 8 )", kVec4PairTextFormat, pair), 8);
    EXPECT_EQ(v[7], 8);
    // A missing ')' between the vectors stops after the fourth field.
    float w[8] = {};
    for (int i = 0; i < 8; ++i) pair[i] = &w[i];
    EXPECT_EQ(CrtScanFloats("( 1, 2, 3, 4 ( 5, 6, 7, 8 )", kVec4PairTextFormat, pair), 4);
    EXPECT_EQ(w[4], 0);
}

TEST(CrtScanFloats, RoundsOnceToFloat) {
    // 1.0000000596046448 lies 2.5e-17 above the midpoint between 1 and the next float; a conversion
    // through double would land on the midpoint first and then round to 1.
    float f = 0;
    float* fields[] = {&f};
    ASSERT_EQ(CrtScanFloats("1.0000000596046448", "%f", fields), 1);
    EXPECT_EQ(f, 1.0f + 1.1920929e-7f);
}

}  // namespace
