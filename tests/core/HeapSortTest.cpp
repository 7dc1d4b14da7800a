// HeapSortAscending: order, ties and degenerate ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/HeapSort.h"
#include "core/StringCompare.h"

namespace HeapSortTestLocal {

// Checks HeapSortAscending, which sorts the range between two pointers in place by a comparer that
// answers below, at or above 0. Texts go through Sorted and a comparison that ignores case;
// numbers are checked against std::sort.
int CompareTexts(const char* a, const char* b) { return StrICmp(a, b); }

std::vector<std::string> Sorted(std::vector<const char*> texts) {
    HeapSortAscending(texts.data(), texts.data() + texts.size(), CompareTexts);
    return {texts.begin(), texts.end()};
}

TEST(HeapSort, SortsTextsIgnoringCase) {
    EXPECT_EQ(Sorted({"beta", "Alpha", "gamma"}), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(Sorted({}), std::vector<std::string>{});
    EXPECT_EQ(Sorted({"only"}), std::vector<std::string>{"only"});
    EXPECT_EQ(Sorted({"b", "A"}), (std::vector<std::string>{"A", "b"}));
    // ab and AB compare equal, so their order is left open and the check looks at the first text
    // alone.
    EXPECT_EQ(Sorted({"ab", "AB", "a", "b"}).front(), "a");
}

TEST(HeapSort, AgreesWithAReferenceSortOnRepeatedKeys) {
    // Every length from 0 to 40 with repeated keys, checked against a reference sort by value.
    for (int n = 0; n <= 40; ++n) {
        std::vector<int> values;
        // The seed depends on the length alone, so a failure repeats.
        uint32_t state = 12345u + n;
        for (int i = 0; i < n; ++i) {
            state = state * 1103515245u + 12345u;
            // Values run from 0 to 8, so a length of 10 or more must repeat some.
            values.push_back(static_cast<int>((state >> 16) % 9));
        }
        std::vector<int> expected = values;
        std::sort(expected.begin(), expected.end());
        HeapSortAscending(values.data(), values.data() + values.size(),
                          [](int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); });
        EXPECT_EQ(values, expected) << n;
    }
}

}  // namespace HeapSortTestLocal
