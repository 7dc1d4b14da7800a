// Building Strings: Format, numbers, grouped numbers, joins, appends and case copies.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "core/DynArray.h"
#include "core/String.h"
#include "core/StringConstants.h"
#include "core/TConstKeyPair.h"

namespace {

// Format has an upper limit on its result and shortens longer texts without reporting it, so
// callers with long texts must expect the tail to be missing.
TEST(StringBuild, FormatCutsAResultAtItsFirst65535Characters) {
    const std::string big(70000, 'q');
    const String cut = String::Format("%s", big.c_str());
    EXPECT_EQ(cut.Length(), 65535);
    EXPECT_EQ(std::string(cut.c_str()), big.substr(0, 65535));

    // The edge of the limit: 65535 characters fit whole, and one more, the '!', makes 65536 and is
    // dropped.
    const std::string exact(65535, 'r');
    EXPECT_EQ(String::Format("%s", exact.c_str()).Length(), 65535);
    EXPECT_EQ(String::Format("%s!", exact.c_str()).Length(), 65535);
}

TEST(StringBuild, FormatUsesTheRunTimesNumberTexts) {
    // The exponent has three digits here, where other C run times print "1e+10". Texts compared or
    // stored elsewhere depend on this form.
    EXPECT_STREQ(String::Format("float [%g,%g]", -1.0, 1e10).c_str(), "float [-1,1e+010]");
    // 0.125 is exactly representable and lies halfway between 0.12 and 0.13; the expected text
    // rounds it away from zero, where a run time that rounds halves to even would print 0.12.
    EXPECT_STREQ(String::Format("%d-%s-%.2f", 7, "x", 0.125).c_str(), "7-x-0.13");
    // Comparing Get() compares containers and not characters: equal texts share one container, so
    // a formatted result must be interned like a String built directly.
    EXPECT_EQ(String::Format("%s", "").Get(), g_emptyString.Get());
    EXPECT_EQ(String::Format("to%s", "ken").Get(), String("token").Get());
}

// Groups below the first must be padded to three digits: 1002003 splits into 1, 2 and 3 and has to
// read "1.002.003", not "1.2.3". The separator is a dot.
TEST(StringBuild, FormatGroupedSeparatesThousands) {
    struct Case {
        uint32_t n;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1.000"},
        {1002003, "1.002.003"},
        {999999, "999.999"},
        {1000000, "1.000.000"},
        {999999999, "999.999.999"},
        {1000000000, "1.000.000.000"},
        {UINT_MAX, "4.294.967.295"},
        {2000000005, "2.000.000.005"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(String::FormatGrouped(c.n).c_str(), c.text) << c.n;
    }
}

TEST(StringBuild, IntegersCharactersAndBooleans) {
    EXPECT_STREQ(CStringBuffer::FromInt(0).c_str(), "0");
    EXPECT_STREQ(CStringBuffer::FromInt(-42).c_str(), "-42");
    // The smallest int has no positive counterpart, so a conversion that simply negates the number
    // would overflow here.
    EXPECT_STREQ(CStringBuffer::FromInt(INT_MIN).c_str(), "-2147483648");
    EXPECT_STREQ(CStringBuffer::FromUInt(UINT_MAX).c_str(), "4294967295");
    EXPECT_STREQ(CStringBuffer::FromChar('#').c_str(), "#");
    EXPECT_EQ(CStringBuffer::FromChar('/').Get(), g_strSlash.Get());
    EXPECT_EQ(String::FromBool(true).Get(), g_strTrue.Get());
    EXPECT_EQ(String::FromBool(false).Get(), g_strFalse.Get());
}

// A count of -1 selects the shortest general form, as in "1e+010". Stripping removes trailing
// zeros after the point and then a bare point, so 1.500 becomes "1.5" and 2.000 becomes "2", but
// the zeros of "10" and "100" stay because they stand before the point.
TEST(StringBuild, FromFloatFormatsStripsAndClampsTheDecimals) {
    struct Case {
        float value;
        int32_t decimals;
        bool strip;
        const char* text;
    };
    const Case cases[] = {
        {0.25f, -1, false, "0.25"},      {0.25f, -1, true, "0.25"}, {1.0f, 2, true, "1"},
        {1.0f, 2, false, "1.00"},        {1.5f, 3, true, "1.5"},    {2.0f, 3, true, "2"},
        {10.0f, 0, true, "10"},          {100.0f, 2, true, "100"},  {-0.5f, 1, false, "-0.5"},
        {1e10f, -1, false, "1e+010"},    {0.1f, 2, false, "0.10"},  {0.125f, 2, false, "0.13"},
        {1.0f, -7, false, "1"},  // a negative count other than -1 gives no decimals
        {INFINITY, -1, false, "1.#INF"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CStringBuffer::FromFloat(c.value, c.decimals, c.strip).c_str(), c.text)
            << c.value << ", " << c.decimals << ", " << c.strip;
    }
    // Asking for more decimals than the buffer holds is clamped, not an overrun.
    const String wide = CStringBuffer::FromFloat(-3.4e38f, 100000, false);
    // The parts are the sign, 39 digits before the point, the point itself and 200 decimals, the
    // most that a request for 100000 yields.
    EXPECT_EQ(wide.Length(), 1 + 39 + 1 + 200);
    // The run time gives 17 significant digits and fills up with zeros, so the digits after
    // "...443642" are not those of the exact float value.
    EXPECT_EQ(std::string(wide.c_str()).substr(0, 20), "-3399999952144364200");
    EXPECT_STREQ(CStringBuffer::FromFloat(-3.4e38f, 100000, true).c_str(), "-339999995214436420000000000000000000000");
}

TEST(StringBuild, JoinConcatAndAppendChar) {
    TDynArray<String> parts;
    EXPECT_EQ(String::Join(parts, String(", ")).Get(), g_emptyString.Get());
    parts.Add(String("solo"));
    // A single part comes back as the same container, with no separator added.
    EXPECT_EQ(String::Join(parts, String(", ")).Get(), parts[0].Get());
    parts.Add(String(""));
    parts.Add(String("c"));
    // An empty part still counts, so two separators follow each other around it.
    EXPECT_STREQ(String::Join(parts, String(", ")).c_str(), "solo, , c");
    EXPECT_STREQ(String::Join(parts, String("")).c_str(), "soloc");

    const String base("data");
    EXPECT_STREQ(CStringBuffer::Concat(base, "/levels", 7).c_str(), "data/levels");
    // The last argument is how many characters of the second text to take: 3 of "/levels" is
    // "/le". With 0 the base itself comes back, as checked below.
    EXPECT_STREQ(CStringBuffer::Concat(base, "/levels", 3).c_str(), "data/le");
    EXPECT_EQ(CStringBuffer::Concat(base, "", 0).Get(), base.Get());
    EXPECT_STREQ(CStringBuffer::Concat(String(), "x", 1).c_str(), "x");
    EXPECT_STREQ(CStringBuffer::AppendChar(base, '/').c_str(), "data/");
}

// Capitalizing also lowers the letters after the first, so "Hello World" turns into "Hello world".
// Bytes above 127 pass through all three unchanged, and a first character that is no ASCII letter
// stays as it is.
TEST(StringBuild, CaseCopiesChangeOnlyAsciiLetters) {
    struct Case {
        const char* text;
        const char* lower;
        const char* upper;
        const char* capitalized;
    };
    const Case cases[] = {
        {"Hello World", "hello world", "HELLO WORLD", "Hello world"},
        {"mIXED_42", "mixed_42", "MIXED_42", "Mixed_42"},
        {"\xC4\xE4z", "\xC4\xE4z", "\xC4\xE4Z", "\xC4\xE4z"},
        {"1abc", "1abc", "1ABC", "1abc"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CStringBuffer::MakeLower(c.text).c_str(), c.lower) << c.text;
        EXPECT_STREQ(CStringBuffer::MakeUpper(c.text).c_str(), c.upper) << c.text;
        EXPECT_STREQ(CStringBuffer::MakeCapitalized(c.text).c_str(), c.capitalized) << c.text;
    }
}

TEST(StringBuild, ContainerAddressesAndStringPairsHoldTheirReferences) {
    const String name("pair_key");
    CStringContainer* container = name.Get();
    // The count is taken first and later checks are relative to it, because the interned text may
    // have other holders.
    const int32_t held = container->refCount;
    {
        const String again(container);
        EXPECT_EQ(again.Get(), container);
        EXPECT_EQ(container->refCount, held + 1);
        const TConstKeyPair<String, String> keyOnly(name);
        EXPECT_EQ(keyOnly.value.Get(), g_emptyString.Get());
        const TConstKeyPair<String, String> pair(name, name);
        const TConstKeyPair<String, String> copy(pair);
        // The six extra references are one from again, one from keyOnly, two from pair for its key
        // and value, and two from copy.
        EXPECT_EQ(container->refCount, held + 6);
    }
    EXPECT_EQ(container->refCount, held);
    // A null container address is accepted and gives the shared empty string.
    EXPECT_EQ(String(static_cast<CStringContainer*>(nullptr)).Get(), g_emptyString.Get());
}

}  // namespace
