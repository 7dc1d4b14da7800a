// Tests of the script regular-expression engine: syntax, errors, matching, search and group records.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script/vm/SCRex.h"

namespace {

// Owns one compiled expression for a test.
class Rex {
public:
    explicit Rex(const char* pattern) : m_exp(scstd_rex_compile(pattern, &m_error)) {}
    ~Rex() {
        if (m_exp) scstd_rex_free(m_exp);
    }
    Rex(const Rex&) = delete;
    Rex& operator=(const Rex&) = delete;

    SCRex* get() const { return m_exp; }
    const char* error() const { return m_error; }

    // "begin-end" of the first match from start, or "none".
    std::string Search(const char* text, int start = 0) const {
        int begin = -1;
        int end = -1;
        if (!scstd_rex_searchfrom(m_exp, text, start, &begin, &end)) return "none";
        return std::to_string(begin) + "-" + std::to_string(end);
    }

    // Every group as "begin-end" after a search, the script `capture` form.
    std::vector<std::string> Capture(const char* text, int start = 0) const {
        std::vector<std::string> groups;
        int begin = 0;
        int end = 0;
        if (!scstd_rex_searchfrom(m_exp, text, start, &begin, &end)) return groups;
        for (int n = 0; n < scstd_rex_getsubexpcount(m_exp); ++n) {
            scstd_rex_getsubexpoffsets(m_exp, text, n, &begin, &end);
            groups.push_back(std::to_string(begin) + "-" + std::to_string(end));
        }
        return groups;
    }

private:
    const char* m_error = nullptr;
    SCRex* m_exp;
};

struct MatchCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(SCRex, MatchesWholeText) {
    const MatchCase cases[] = {
        {"a|b", "a", true},
        {"a|b", "b", true},
        {"a|b", "c", false},
        {"abc|abd|x", "abd", true},  // a chain of alternatives
        {"abc|abd|x", "x", true},
        {"x{2}", "xx", true},
        {"x{2}", "xxx", false},
        {"x{2}", "x", false},
        {"x{2,}", "xxxx", true},
        {"x{2,3}", "xxx", true},
        {"x{2,3}", "xxxx", false},
        {"x{0}y", "y", true},
        {"a*a", "aaa", false},  // the repetition stops after the first a and the rest does not reach the end
        {"a*ab", "aab", true},
        {"a+", "aaaa", true},
        {"a?b", "b", true},
        {"a?b", "ab", true},
        {"a*?", "aa?", true},  // a '?' after a quantifier is a literal
        {"a.", "ab", true},
        {"a.", "a", false},  // no consuming node matches at the end
        {"a[^b]", "ac", true},
        {"a[^b]", "ab", false},
        {"a[^b]", "a", false},
        {"[a-c]+", "abcab", true},
        {"[a-c]+", "abd", false},
        {"[-a]+", "-a-", true},  // a '-' that follows no member is a literal
        {"[a\\-]+", "a-", true},
        {"[\\d_]+", "1_2", true},
        {"[\\b]", "b", true},  // in a class \b is the letter
        {"\\w+", "ab_9", true},
        {"\\W", "-", true},
        {"\\s\\S", " x", true},
        {"\\d\\D", "1x", true},
        {"\\x\\X", "fg", true},
        {"\\a\\A", "z1", true},
        {"\\c\\C", "\x01x", true},
        {"\\p\\P", "!a", true},
        {"\\l\\u", "aB", true},
        {"\\l", "B", false},
        {"\\t\\n\\r\\f\\v", "\t\n\r\f\v", true},
        {"\\.\\*", ".*", true},
        {"(ab)+", "ababab", true},
        {"(?:ab)+c", "ababc", true},
        {"())", ")", true},  // an empty group reads its ')' as a literal
        {"^ab$", "ab", true},
        {"^ab$", "abc", false},
        {"*a", "*a", true},  // a '*' where an element is expected is a literal
    };
    for (const MatchCase& c : cases) {
        Rex rex(c.pattern);
        ASSERT_NE(rex.get(), nullptr) << c.pattern << ": " << rex.error();
        EXPECT_EQ(scstd_rex_match(rex.get(), c.text), c.matches) << c.pattern << " on '" << c.text << "'";
    }
}

struct SearchCase {
    const char* pattern;
    const char* text;
    int start;
    const char* found;
};

TEST(SCRex, SearchFindsFirstMatch) {
    const SearchCase cases[] = {
        {"b+", "abbbc", 0, "1-4"},
        {"b+", "abbbc", 2, "2-4"},
        {"a*a", "aaa", 0, "0-2"},
        {"^b", "ab", 0, "none"},
        {"^a", "ab", 0, "0-1"},
        {"b$", "bab", 0, "2-3"},
        {"a", "ba", 0, "1-2"},
        {"x*", "", 0, "none"},    // an empty text never matches
        {"x*", "abc", 0, "0-0"},  // but an empty match elsewhere is found
        {"c", "abc", 3, "none"},  // a start at the end
        {"c", "abc", 4, "none"},  // a start past the end
        {"c", "abc", 1000, "none"},
        {"a", "abc", -1, "none"},  // a start before the text
        {"\\bword", "word here", 0, "0-4"},
        {"\\bword", "a word", 0, "none"},  // the boundary before a word lies on the blank
        {"\\b word", "a word", 0, "1-6"},
        {"d\\b", "word here", 0, "3-4"},  // the boundary after a word lies on its last character
        {"o\\B", "word", 0, "1-2"},
        {"\\B", "ab", 0, "1-1"},  // the start before a letter is a boundary
        {".$", "ab", 0, "1-2"},
        {"[^x]$", "ab", 0, "1-2"},
    };
    for (const SearchCase& c : cases) {
        Rex rex(c.pattern);
        ASSERT_NE(rex.get(), nullptr) << c.pattern << ": " << rex.error();
        EXPECT_EQ(rex.Search(c.text, c.start), c.found) << c.pattern << " in '" << c.text << "' from " << c.start;
    }
}

TEST(SCRex, CompileErrorsGiveFixedMessages) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "letter expected"},
        {"a|", "letter expected"},
        {"a\x01", "letter expected"},
        {"a\\", "letter expected"},   // nothing left to escape
        {"\xE9", "letter expected"},  // bytes above 0x7F are not printable
        {"()", "expected paren"},
        {"(a", "expected paren"},
        {"(?a)", "expected paren"},
        {"[ab", "expected paren"},
        {"x{2,3", "expected paren"},
        {"x{2,", "expected paren"},
        {"x{,2}", "number expected"},
        {"x{", "number expected"},
        {"x{2", ", or } expected"},
        {"x{2;}", ", or } expected"},
        {"x{1234567890}", "overflow in numeric constant"},
        {"[]", "empty class"},
        {"[^]", "empty class"},
        {"[z-a]", "invalid range"},
        {"[\\d-z]", "cannot use character classes in ranges"},
        {"a)", "unexpected character"},
        {"a**", "unexpected character"},
        {"a+*", "unexpected character"},
        {"(a**)", "expected paren"},
    };
    for (const auto& [pattern, message] : cases) {
        Rex rex(pattern);
        EXPECT_EQ(rex.get(), nullptr) << pattern;
        ASSERT_NE(rex.error(), nullptr) << pattern;
        EXPECT_STREQ(rex.error(), message) << pattern;
    }
}

TEST(SCRex, InvalidRangeIsFoundAfterTheNodeArrayGrew) {
    // The node array starts at the pattern's length and grows while the class is read.
    std::string pattern = "(a)(b)(c)[" + std::string(200, 'q') + "z-a]";
    Rex rex(pattern.c_str());
    EXPECT_EQ(rex.get(), nullptr);
    EXPECT_STREQ(rex.error(), "invalid range");
}

TEST(SCRex, NineDigitBoundsAreAccepted) {
    Rex rex("x{1,999999999}");
    ASSERT_NE(rex.get(), nullptr) << rex.error();
    EXPECT_TRUE(scstd_rex_match(rex.get(), "xxx"));
}

TEST(SCRex, BoundsAbove65534MeanNoUpperLimit) {
    // Kept in 16 bits, 70000 would otherwise wrap to 4464 and 65536 to 0.
    std::string text(5000, 'x');
    for (const char* pattern : {"x{1,70000}", "x{1,65536}", "x{1,65535}"}) {
        Rex rex(pattern);
        ASSERT_NE(rex.get(), nullptr) << pattern;
        EXPECT_TRUE(scstd_rex_match(rex.get(), text.c_str())) << pattern;
    }
    Rex exact("x{70000}");
    ASSERT_NE(exact.get(), nullptr);
    EXPECT_FALSE(scstd_rex_match(exact.get(), text.c_str()));
}

TEST(SCRex, GroupCount) {
    const std::pair<const char*, int> cases[] = {
        {"abc", 1},
        {"(a)(b)", 3},
        {"(?:a)(b)", 2},
        {"((a)|(b))", 4},
    };
    for (const auto& [pattern, count] : cases) {
        Rex rex(pattern);
        ASSERT_NE(rex.get(), nullptr) << pattern;
        EXPECT_EQ(scstd_rex_getsubexpcount(rex.get()), count) << pattern;
    }
}

TEST(SCRex, CaptureReportsEveryGroup) {
    using Groups = std::vector<std::string>;
    Rex pair("(a+)(b+)");
    EXPECT_EQ(pair.Capture("xaabbby"), (Groups{"1-6", "1-3", "3-6"}));
    EXPECT_EQ(pair.Capture("xaabbby", 2), (Groups{"2-6", "2-3", "3-6"}));
    EXPECT_EQ(pair.Capture("xyz"), Groups{});

    // Only the second alternative matches: group 1 took no part.
    Rex either("(a)|(b)");
    EXPECT_EQ(either.Capture("b"), (Groups{"0-1", "0-0", "0-1"}));
    // A group that matched nothing gives 0-0 too.
    Rex empty("x(y*)z");
    EXPECT_EQ(empty.Capture("axz"), (Groups{"1-3", "0-0"}));
}

TEST(SCRex, CaptureNeverShowsRecordsOfAnEarlierSearch) {
    using Groups = std::vector<std::string>;
    Rex either("(a)|(b)");
    EXPECT_EQ(either.Capture("b"), (Groups{"0-1", "0-0", "0-1"}));
    // Group 2 takes no part here; it must not report its record from the text above.
    EXPECT_EQ(either.Capture("xa"), (Groups{"1-2", "1-2", "0-0"}));
}

TEST(SCRex, GroupRecordsAreReadAsPointers) {
    Rex rex("(b+)c");
    const char* text = "abbc";
    const char* begin = nullptr;
    const char* end = nullptr;
    ASSERT_TRUE(scstd_rex_search(rex.get(), text, &begin, &end));
    EXPECT_EQ(begin, text + 1);
    EXPECT_EQ(end, text + 4);
    SCRexMatch group{};
    ASSERT_TRUE(scstd_rex_getsubexp(rex.get(), 1, &group));
    EXPECT_EQ(group.begin, text + 1);
    EXPECT_EQ(group.len, 2);
    EXPECT_FALSE(scstd_rex_getsubexp(rex.get(), 2, &group));

    // A range inside a longer buffer ends where it is told to.
    EXPECT_FALSE(scstd_rex_searchrange(rex.get(), text, text + 3, &begin, &end));
}

TEST(SCRex, EmptyRepetitionsEnd) {
    // An element that can match nothing, repeated without limit, must not loop for ever.
    const MatchCase cases[] = {
        {"(a?)*b", "b", true},    {"(a?)*b", "aab", true}, {"(x*)+", "", true},
        {"(a?){3,}b", "b", true}, {"(a?){3}b", "b", true},
    };
    for (const MatchCase& c : cases) {
        Rex rex(c.pattern);
        ASSERT_NE(rex.get(), nullptr) << c.pattern;
        EXPECT_EQ(scstd_rex_match(rex.get(), c.text), c.matches) << c.pattern << " on '" << c.text << "'";
    }
}

TEST(SCRex, LongTextsDoNotDeepenTheRecursion) {
    std::string text(1 << 20, 'a');
    for (const char* pattern : {"a*", "(a)*", "(?:a|b)+", "[ab]*a*"}) {
        Rex rex(pattern);
        ASSERT_NE(rex.get(), nullptr) << pattern;
        EXPECT_TRUE(scstd_rex_match(rex.get(), text.c_str())) << pattern;
    }
    Rex tail("a*b");
    EXPECT_EQ(tail.Search((text + "b").c_str()), "0-" + std::to_string(text.size() + 1));
}

TEST(SCRex, LongPatternsStayWithinTheStack) {
    // A long literal sequence and a long chain of alternatives are read and matched in loops.
    std::string letters(200000, 'a');
    Rex sequence(letters.c_str());
    ASSERT_NE(sequence.get(), nullptr);
    EXPECT_TRUE(scstd_rex_match(sequence.get(), letters.c_str()));

    std::string alternatives;
    for (int i = 0; i < 50000; ++i) alternatives += "b|";
    alternatives += "a";
    Rex chain(alternatives.c_str());
    ASSERT_NE(chain.get(), nullptr);
    EXPECT_TRUE(scstd_rex_match(chain.get(), "a"));

    // Deep nesting is refused at compile time, long follower chains end in "no match".
    std::string nested = std::string(100000, '(') + "a" + std::string(100000, ')');
    Rex deep(nested.c_str());
    EXPECT_EQ(deep.get(), nullptr);
    EXPECT_STREQ(deep.error(), "too many nested groups");

    std::string plus;
    for (int i = 0; i < 100000; ++i) plus += "a+";
    Rex repeats(plus.c_str());
    ASSERT_NE(repeats.get(), nullptr);
    EXPECT_FALSE(scstd_rex_match(repeats.get(), letters.c_str()));

    Rex shallow("((((a))))");
    ASSERT_NE(shallow.get(), nullptr);
    EXPECT_TRUE(scstd_rex_match(shallow.get(), "a"));
}

}  // namespace
