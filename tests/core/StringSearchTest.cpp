// Searching, cutting, replacing, splitting and reading values from Strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/String.h"

namespace {

using StringArray = TDynArray<String>;

// Copies the pieces into standard strings, so that whole lists can be compared and printed by the
// test library.
std::vector<std::string> Texts(const StringArray& array) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < array.Count(); ++i) {
        texts.emplace_back(array[i].c_str());
    }
    return texts;
}

// Find goes up from start and takes a negative start as 0. FindLast goes down from it: -1 means
// the end of the text, other negative values find nothing, and a start past the end is cut back.
// In "abcb" with start 2, Find gives 3 and FindLast gives 1. An empty search matches at the start
// position, except that Find gives -1 in an empty text.
TEST(StringSearch, FindFindLastAndFindLastChar) {
    struct Case {
        const char* text;
        const char* search;
        int32_t start;
        int32_t first;  // Find
        int32_t last;   // FindLast
    };
    const Case cases[] = {
        {"abcb", "b", 2, 3, 1},       {"abcb", "b", -5, 1, -1}, {"abcb", "b", 4, -1, 3},   {"abcb", "b", -1, 1, 3},
        {"abcb", "b", 99, -1, 3},     {"abcb", "cb", 0, 2, -1}, {"abcb", "cb", 3, -1, 2},  {"abcb", "x", 0, -1, -1},
        {"abcb", "abcbe", 0, -1, -1}, {"aaaa", "aa", 1, 1, 1},  {"abcb", "", 2, 2, 2},     {"abcb", "", -1, 0, 4},
        {"", "a", 0, -1, -1},         {"", "", 0, -1, 0},       {"abcb", "ab", -2, 0, -1},
    };
    for (const Case& c : cases) {
        const String text(c.text);
        const int32_t n = int32_t(strlen(c.search));
        EXPECT_EQ(text.Find(c.start, c.search, n), c.first) << c.text << " / " << c.search << " from " << c.start;
        EXPECT_EQ(text.FindLast(c.start, c.search, n), c.last) << c.text << " / " << c.search << " from " << c.start;
        // The single-character search must agree with FindLast, so it shares that column wherever
        // the search text has one character.
        if (n == 1) {
            EXPECT_EQ(text.FindLastChar(c.start, c.search[0]), c.last) << c.text << " from " << c.start;
        }
    }
}

// The count comes before the start, which is easy to swap. A count of -1 means up to the end, and
// other negative counts give the empty string. A start of -1 with count 3 still gives "abc", while
// -4 gives nothing.
TEST(StringSearch, SubStringClampsAndGivesTheEmptyStringOutOfRange) {
    struct Case {
        int32_t count;
        int32_t start;
        const char* result;
    };
    const Case cases[] = {
        {-1, 3, "def"},  {2, 10, ""}, {-2, 0, ""}, {-1, 0, "abcdef"}, {-1, -5, "abcdef"}, {3, -1, "abc"}, {3, -4, ""},
        {10, 2, "cdef"}, {0, 2, ""},  {2, 6, ""},  {1, 5, "f"},       {2, 1, "bc"},       {-1, 6, ""},
    };
    const String text("abcdef");
    for (const Case& c : cases) {
        const String sub = text.SubString(c.count, c.start);
        EXPECT_STREQ(sub.c_str(), c.result) << c.count << ", " << c.start;
        EXPECT_EQ(sub.Get(), String(c.result).Get()) << "results are interned";
    }
    // Asking for the whole text returns the same container.
    EXPECT_EQ(text.SubString(-1, 0).Get(), text.Get());
    EXPECT_EQ(text.SubString(0, 0).Get(), g_emptyString.Get());
}

// The bytes must be compared as unsigned: where char is signed, 0x80 and above are negative and
// would be cut off together with the control bytes.
TEST(StringSearch, TrimDropsControlBytesAndBlanksButKeepsHighBytes) {
    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {" \tx \n", "x"},           {"   ", ""},        {"", ""},   {"a b", "a b"}, {"\x01z\x1f", "z"},
        {"\xA0y\xFF", "\xA0y\xFF"}, {" \x80 ", "\x80"}, {"x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(String(c.text).Trim().c_str(), c.result) << '"' << c.text << '"';
    }
    EXPECT_EQ(String("   ").Trim().Get(), g_emptyString.Get());
}

// In "aaa" the pair at index 0 is replaced and the search goes on at index 2, leaving "ba".
// Inserted text is not searched again; otherwise replacing "a" by "aa" would not end. An empty
// search text changes nothing.
TEST(StringSearch, GetReplacedWorksLeftToRightWithoutOverlap) {
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
    };
    const Case cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"a.b.c", ".", "--", "a--b--c"},
        {"abc", "", "x", "abc"},
        {"abc", "x", "y", "abc"},
        {"abab", "ab", "", ""},
        {"xay", "a", "aa", "xaay"},
        {"path\\to\\file", "\\", "/", "path/to/file"},
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(String(c.text).GetReplaced(String(c.search), String(c.replacement)).c_str(), c.result)
            << c.text << " / " << c.search;
    }
}

TEST(StringSearch, SplitAtFirstCutsAtTheFirstSeparatorOnly) {
    String before("untouched"), after("untouched");
    // Without a separator the outputs keep their old values, so callers have to look at the result
    // before using them.
    EXPECT_FALSE(String("key value").SplitAtFirst(before, after, String("=")));
    EXPECT_STREQ(before.c_str(), "untouched");
    EXPECT_STREQ(after.c_str(), "untouched");

    EXPECT_TRUE(String("key = a = b").SplitAtFirst(before, after, String(" = ")));
    EXPECT_STREQ(before.c_str(), "key");
    EXPECT_STREQ(after.c_str(), "a = b");

    String self("x:y");
    // The text being split is also the first output. Both halves must be taken before either is
    // assigned, or the second would be cut from a text already shortened to "x".
    EXPECT_TRUE(self.SplitAtFirst(self, after, String(":")));
    EXPECT_STREQ(self.c_str(), "x");
    EXPECT_STREQ(after.c_str(), "y");
}

TEST(StringSearch, SplitAppendsEveryPieceIncludingEmptyOnes) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"a,", ",", {"a", ""}},
        {",a", ",", {"", "a"}},
        {"", ",", {""}},
        {"aaa", "aa", {"", "a"}},
        {"abc", ",", {"abc"}},
        {"a::b::", "::", {"a", "b", ""}},
        {"a,b", "", {"a,b"}},  // an empty separator gives the whole text, and must not loop
        {"", "", {""}},
    };
    for (const Case& c : cases) {
        StringArray out;
        // An element already present shows that Split appends, and that the count it returns
        // covers only the new pieces.
        out.Add(String("held"));
        const int32_t n = String::Split(String(c.text), out, String(c.separator));
        EXPECT_EQ(n, int32_t(c.pieces.size())) << c.text;
        std::vector<std::string> expected{"held"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        // Matches do not overlap: "aaa" split at "aa" gives an empty piece and then "a". A
        // separator at the end gives a last empty piece.
        EXPECT_EQ(Texts(out), expected) << c.text;
    }
    StringArray empties;
    String::Split(String(",,"), empties, String(","));
    for (uint32_t i = 0; i < empties.Count(); ++i) {
        EXPECT_EQ(empties[i].Get(), g_emptyString.Get());
    }
}

TEST(StringSearch, SplitGrowsTheArrayForManyPieces) {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += std::to_string(i) + ";";
    }
    StringArray out;
    // There are 100 numbers, each followed by a semicolon, so the empty text after the last one is
    // piece 101.
    EXPECT_EQ(String::Split(String(text.c_str()), out, String(";")), 101);
    ASSERT_EQ(out.Count(), 101u);
    EXPECT_STREQ(out[0].c_str(), "0");
    EXPECT_STREQ(out[99].c_str(), "99");
    EXPECT_TRUE(out[100].IsEmpty());
}

TEST(StringSearch, TokenizeCountsEveryPieceAndStoresEachOnce) {
    TSet<String> set;
    // The return value counts the pieces found, 5, and not the additions to the set, which holds
    // only "a", "b" and the empty text.
    EXPECT_EQ(String::Tokenize(String("a,b,a,,b"), set, String(",")), 5);
    EXPECT_EQ(set.count, 3u);
    for (const char* piece : {"a", "b", ""}) {
        EXPECT_NE(set.Find(String(piece)), nullptr) << piece;
    }
    EXPECT_EQ(String::Tokenize(String("a"), set, String("")), 1);
    // The set is not cleared between calls; the one piece "a" is already in it, so the count stays
    // at 3.
    EXPECT_EQ(set.count, 3u);
}

// Only a whole word counts, in any case. Other texts are read as a number and are true if it is
// not 0: "-3x" reads as -3, while "truex" has no digits and reads as 0.
TEST(StringSearch, ToBoolReadsWordsWithoutCaseElseTheNumber) {
    struct Case {
        const char* text;
        bool value;
    };
    const Case cases[] = {
        {"TRUE", true},   {"true", true}, {"T", true},      {"t", true},   {"F", false},
        {"False", false}, {"2", true},    {"abc", false},   {"0", false},  {"", false},
        {" 1", true},     {"-3x", true},  {"truex", false}, {"tr", false}, {"falsey", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.text).ToBool(), c.value) << '"' << c.text << '"';
    }
}

TEST(StringSearch, ToHexAndToVec2) {
    struct HexCase {
        const char* text;
        uint32_t value;
    };
    const HexCase hexCases[] = {
        {"ff", 0xFF},        {"FF00FF", 0xFF00FF}, {"0x1A", 0x1A}, {" 10", 0x10}, {"ffffffff", 0xFFFFFFFFu},
        {"-1", 0xFFFFFFFFu}, {"12zz", 0x12},       {"zz", 0},
    };
    // A "0x" prefix and leading blanks are accepted, and reading stops at the first character that
    // is no hex digit, so "12zz" gives 0x12. A minus sign wraps around in 32 bits.
    for (const HexCase& c : hexCases) {
        EXPECT_EQ(String(c.text).ToHex(), c.value) << c.text;
    }

    Vec2 v{9, 9};
    // The result is the number of components read, so a caller can tell a full vector from a
    // partial one.
    EXPECT_EQ(String("(1.5,-2)").ToVec2(v), 2);
    EXPECT_FLOAT_EQ(v.x, 1.5f);
    EXPECT_FLOAT_EQ(v.y, -2.0f);
    // Set back to 9 so that the -2 from the first text cannot be mistaken for a value left alone.
    v = {9, 9};
    EXPECT_EQ(String("(3,oops)").ToVec2(v), 1);
    EXPECT_FLOAT_EQ(v.x, 3.0f);
    EXPECT_FLOAT_EQ(v.y, 9.0f) << "a component the text does not supply keeps its value";
}

}  // namespace
