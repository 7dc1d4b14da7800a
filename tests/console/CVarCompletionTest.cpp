// Tests of name completion and the column layout of the names offered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/CVar.h"
#include "console/CVarCompletion.h"

namespace {

// Describes an integer variable without text; -1 in both bounds is what table rows without a range
// carry.
CVarDesc IntDesc() { return CVarDesc("", int32_t(ECVarType::Int), -1.0f, -1.0f); }

// The variables are created out of order and their names must come back sorted. x_abd also begins
// with x_a, yet it is left out as read-only. The prefix is what the offered names share, so x_a
// grows to x_ab.
TEST(CVarCompletion, OffersWritableNamesWithTheirCommonBeginning) {
    CVar b(0, "x_b", "0", IntDesc());
    CVar ab(0, "x_ab", "0", IntDesc());
    CVar abc(0, "x_abc", "0", IntDesc());
    CVar hidden(uint32_t(ECVarFlag::ReadOnly), "x_abd", "0", IntDesc());
    struct Case {
        const char* typed;
        std::vector<std::string> names;
        const char* prefix;
    };
    const Case cases[] = {
        {"x_", {"x_ab", "x_abc", "x_b"}, "x_"},
        {"x_a", {"x_ab", "x_abc"}, "x_ab"},
        {"x_abc", {"x_abc"}, "x_abc"},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that a call which left it unset would yield no names and fail the
        // comparison.
        int count = -1;
        String prefix;
        String* list = CVar::CompleteName(count, prefix, c.typed);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.emplace_back(list[i].c_str());
        }
        EXPECT_EQ(names, c.names) << c.typed;
        EXPECT_STREQ(prefix.c_str(), c.prefix) << c.typed;
    }
    int count = -1;
    String prefix;
    CVar::CompleteName(count, prefix, "y_nothing");
    EXPECT_EQ(count, 0);
    CompleteBindingName(count, "x_");
    EXPECT_EQ(count, 0);
}

TEST(CVarCompletion, NamesAreLaidOutInColumnsOfTwenty) {
    // Each name is followed by 20 - length % 20 blanks: 19 after "a", a whole blank column after
    // the 20 letters, 20 for the empty name, 80 characters in all.
    const String names[] = {"a", "abcdefghijklmnopqrst", ""};
    const std::string expected =
        "a" + std::string(19, ' ') + "abcdefghijklmnopqrst" + std::string(20, ' ') + std::string(20, ' ');

    TDynArray<char> grown;
    grown.Add('>');
    CVar::FormatNameColumns(names, 3, grown);
    // 1 for the character already there, since the names are appended to it, 80 for the text and 1
    // for the ending zero.
    ASSERT_EQ(grown.Count(), 1 + expected.size() + 1);
    EXPECT_EQ(std::string(grown.Data() + 1), expected);

    // The call gets no size, so the caller must provide room for the text and its ending zero.
    std::vector<char> fixed(expected.size() + 1, '#');
    CVar::FormatNameColumnsFixed(names, 3, fixed.data());
    EXPECT_EQ(std::string(fixed.data()), expected);
}

}  // namespace
