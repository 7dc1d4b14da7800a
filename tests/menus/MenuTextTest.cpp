// The checked formatter of localised format texts.
#include <gtest/gtest.h>

#include "menus/MenuText.h"

namespace {

TEST(MenuTextTest, MatchingTextsAreFilledOthersShownAsTheyStand) {
    struct Case {
        const char* format;
        std::string expected;
    };
    // The arguments are always (50, "Ann").
    const Case cases[] = {
        {"Top %d of %s", "Top 50 of Ann"},
        {"%05d|%-5s|%.2s|%x|%ld", ""},  // five conversions, two arguments: unchanged
        {"%3d%%, %s", " 50%, Ann"},
        {"%s %d", "%s %d"},        // kinds swapped
        {"%d", "%d"},              // one argument left over
        {"%d %s %s", "%d %s %s"},  // one argument short
        {"%*d %s", "%*d %s"},      // a width taken from the arguments
        {"%n %s", "%n %s"},        // a conversion that writes
        {"%f %s", "%f %s"},        // a float conversion
        {"%ld %s", "50 Ann"},      // length letters are ignored
        {"100%", "100%"},          // a lone percent at the end
    };
    for (const Case& c : cases) {
        const std::string expected = c.expected.empty() ? c.format : c.expected;
        EXPECT_EQ(std::string(FormatMenuText(String(c.format), {50, "Ann"}).c_str()), expected) << c.format;
    }
    EXPECT_STREQ(FormatMenuText(String("No conversions"), {}).c_str(), "No conversions");
    EXPECT_STREQ(FormatMenuText(String("%s"), {String(std::string(2000, 'x').c_str())}).c_str(),
                 std::string(2000, 'x').c_str());
}

}  // namespace
