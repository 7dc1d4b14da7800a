// StrICmp: case-insensitive order of texts.
#include <gtest/gtest.h>

#include "core/StringCompare.h"

namespace {

TEST(StrICmp, ComparesLowerCasedBytes) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        {"", "", 0},           {"Alpha", "aLPHA", 0}, {"alpha", "beta", -1},
        {"Beta", "alpha", 1},  {"abc", "ab", 1},  // the shorter text is smaller
        {"ab", "ABC", -1},     {"a[", "A_", -1},  // neither '[' nor '_' is a letter
        {"Z", "[", 1},                            // folded to lower case ('z' > '['), not to upper case ('Z' < '[')
        {"x\xE9", "x\xC9", 1},                    // bytes past ASCII are not folded and read as unsigned
        {"x\xE9", "xz", 1},    {nullptr, "", 0},      {nullptr, "a", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrICmp(c.a, c.b), c.result) << (c.a ? c.a : "(null)") << " vs " << c.b;
    }
}

}  // namespace
