// SortStrings and TSortedStringTable: text order ignoring case, and lookups by container.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SortedStringTable.h"
#include "core/StringSort.h"
#include "core/TConstKeyPair.h"

namespace StringSortTestLocal {

// Checks two orderings of interned Strings: SortStrings puts texts in order ignoring case, while
// TSortedStringTable orders records by the address of the container their String points to. The
// two helpers turn literals into an array of Strings and turn the sorted array back into plain
// strings, so results compare by text. The reference-count checks rely on equal texts sharing one
// container, so a local String can watch the count of elements inside an array.
std::vector<std::string> Texts(const TDynArray<String>& strings) {
    std::vector<std::string> out;
    for (const String& s : strings) out.emplace_back(s.c_str());
    return out;
}

TDynArray<String> Strings(const std::vector<const char*>& texts) {
    TDynArray<String> out;
    for (const char* t : texts) out.Add(String(t));
    return out;
}

TEST(SortStrings, OrdersTextsIgnoringCase) {
    struct Case {
        std::vector<const char*> in;
        std::vector<std::string> out;
    };
    // Digits compare as characters, not as numbers: "map_10" sorts before "Map_2" because '1' is
    // below '2', and "MAP_1" comes before both as a prefix of the first. No row holds two texts
    // that differ just in case, so the order of such ties is not pinned here.
    const Case cases[] = {
        {{"beta", "Alpha", "gamma"}, {"Alpha", "beta", "gamma"}},
        {{}, {}},
        {{"solo"}, {"solo"}},
        {{"b", "", "A"}, {"", "A", "b"}},
        {{"Map_2", "map_10", "MAP_1", "map_"}, {"map_", "MAP_1", "map_10", "Map_2"}},
        {{"zeta", "eta", "Theta", "iota", "Kappa", "lambda", "Mu", "nu", "xi", "Omicron", "pi"},
         {"eta", "iota", "Kappa", "lambda", "Mu", "nu", "Omicron", "pi", "Theta", "xi", "zeta"}},
    };
    for (const Case& c : cases) {
        TDynArray<String> strings = Strings(c.in);
        SortStrings(strings.begin(), strings.end());
        EXPECT_EQ(Texts(strings), c.out);
    }
}

TEST(SortStrings, MovesReferencesWithoutChangingCounts) {
    TDynArray<String> strings = Strings({"gamma_sort", "beta_sort", "Alpha_sort", "beta_sort"});
    const String beta("beta_sort");
    // Two elements and this local share the container here, so a sort that dropped or duplicated a
    // reference would shift the count.
    const int32_t before = beta->refCount;
    SortStrings(strings.begin(), strings.end());
    EXPECT_EQ(beta->refCount, before);
    EXPECT_EQ(Texts(strings), (std::vector<std::string>{"Alpha_sort", "beta_sort", "beta_sort", "gamma_sort"}));
    SortStrings(strings.begin() + 1, strings.begin() + 1);  // an empty range is left alone
}

// Strings held by an array keep exactly one reference per element, whatever leaves the array.
TEST(SortStrings, ArrayOfStringsReleasesWhatItRemoves) {
    const String kept("kept_element"), removed("removed_element");
    {
        TDynArray<String> strings;
        strings.Add(kept);
        strings.Add(removed);
        EXPECT_EQ(removed->refCount, 2);
        EXPECT_TRUE(strings.Remove(removed));  // the last element
        EXPECT_EQ(removed->refCount, 1);
        strings.Insert(0, removed);
        // The insert pushed kept to index 1, so this removal has to move it back down without
        // touching its count.
        EXPECT_TRUE(strings.Remove(removed));  // the first element
        EXPECT_EQ(removed->refCount, 1);
        EXPECT_EQ(kept->refCount, 2);
        TDynArray<String> copy(strings);
        EXPECT_EQ(kept->refCount, 3);
    }
    EXPECT_EQ(kept->refCount, 1);
}

struct NamedRecord {
    String name;
    uint32_t a, b, c;
};

TEST(TSortedStringTable, FindsTheRecordHoldingTheSameContainer) {
    TSortedStringTable<NamedRecord> table;
    EXPECT_EQ(table.Find(String("absent_name")), table.end());

    const char* names[] = {"zone_north", "zone_south", "Zone_North", "zone_east", "zone_west", "zone_up"};
    uint32_t i = 0;
    for (const char* n : names) {
        const String name(n);
        // Insert takes a position, so the table stays sorted because LowerBound supplies the right
        // one.
        table.Insert(table.LowerBound(name), NamedRecord{name, i, i, i});
        ++i;
    }
    for (uint32_t k = 1; k < table.Count(); ++k) {
        // The order follows container addresses, so it need not be alphabetical and can differ
        // between runs.
        EXPECT_LT(reinterpret_cast<uintptr_t>(table[k - 1].name.Get()),
                  reinterpret_cast<uintptr_t>(table[k].name.Get()));
    }
    i = 0;
    for (const char* n : names) {
        // The fresh String finds the record because the record's own reference keeps the shared
        // container alive. "zone_north" and "Zone_North" are separate containers, hence separate
        // records.
        const NamedRecord* found = table.Find(String(n));
        ASSERT_NE(found, table.end()) << n;
        EXPECT_STREQ(found->name.c_str(), n);
        EXPECT_EQ(found->a, i++);
    }
    EXPECT_EQ(table.Find(String("zone_down")), table.end());
    EXPECT_EQ(table.Find(String()), table.end());

    // Keyed by TConstKeyPair's `key` as well.
    TSortedStringTable<TConstKeyPair<String, int>> pairs;
    const String only("only_key");
    pairs.Add({only, 7});
    EXPECT_EQ(pairs.Find(only)->value, 7);
    EXPECT_EQ(pairs.Find(String("other_key")), pairs.end());
}

}  // namespace StringSortTestLocal
