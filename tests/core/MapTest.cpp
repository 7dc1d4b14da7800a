// TMap, TSet and their iterators: container operations and walks that change the container as they go.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/Map.h"
#include "core/String.h"

namespace MapTestLocal {

using IntMap = TMap<int, int>;
using IntMapIterator = TMapIterator<int, int>;

// Walks map by the protocol, calling step(iterator) on each element, and returns the keys visited.
template <typename Map, typename Step>
std::vector<typename Map::KeyType> Walk(Map& map, Step step) {
    std::vector<typename Map::KeyType> visited;
    // The iterator stays attached to the map while step runs, and Advance comes after it, so
    // Advance has to cope with whatever step changed.
    for (TTreeIterator<Map> it(map); !it.IsEnd(); it.Advance()) {
        // The key is recorded before step, which may remove the element.
        visited.push_back(it.GetKey());
        step(it);
    }
    return visited;
}

// Gives each key ten times its value and inserts in the order listed. That order matters to tests
// that depend on the tree's shape.
IntMap MapOf(std::initializer_list<int> keys) {
    IntMap map;
    for (int key : keys) {
        map.Set(key, key * 10);
    }
    return map;
}

// A value that counts its live instances, to see when a node's element is destroyed.
struct Tracked {
    // Shared by all instances, so a test reads it as the number of elements whose nodes have not
    // yet been destroyed.
    static inline int alive = 0;
    Tracked() { ++alive; }
    Tracked(const Tracked&) { ++alive; }
    // Assignment creates no instance, so the count must not move.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --alive; }
    int payload = 7;
};

TEST(Map, FindOrInsertKeepsAnExistingValueAndSetReplacesItInPlace) {
    IntMap map;
    const auto inserted = map.FindOrInsert(3);
    EXPECT_FALSE(inserted.found);
    EXPECT_EQ(inserted.element->value, 0) << "a new entry has a default value";
    inserted.element->value = 30;

    // Finding a key that exists must not count as a change to the map, so the serial has to stay
    // the same.
    const uint32_t serial = map.serial;
    const auto again = map.FindOrInsert(3);
    EXPECT_TRUE(again.found);
    EXPECT_EQ(again.element->value, 30);
    EXPECT_EQ(map.serial, serial);

    auto* node = map.Find(3);
    const uint32_t stamp = node->stamp;
    // Set returns true here because the key was already present. The node and its stamp stay, and
    // only the value becomes 33.
    EXPECT_TRUE(map.Set(3, 33));
    EXPECT_EQ(map.Find(3), node) << "insert-or-assign keeps the node";
    EXPECT_EQ(node->stamp, stamp);
    EXPECT_EQ(*map.FindValue(3), 33);
    EXPECT_EQ(map.FindValue(4), nullptr);
    EXPECT_EQ(map.Count(), 1u);

    map.Remove(4);
    EXPECT_EQ(map.Count(), 1u) << "removing an absent key does nothing";
    map.Remove(3);
    EXPECT_TRUE(map.IsEmpty());
}

TEST(Map, SetsAndStringKeys) {
    TSet<String> names;
    names.FindOrInsert(String("alpha"));
    // An array with its own address, so a match has to come from comparing the text and not the
    // pointers.
    const char text[] = "alpha";
    EXPECT_TRUE(names.FindOrInsert(String(text)).found) << "equal texts are one key";
    names.FindOrInsert(String("beta"));
    EXPECT_EQ(names.Count(), 2u);
    EXPECT_NE(names.Find(String("beta")), nullptr);
    EXPECT_EQ(names.Find(String("gamma")), nullptr);

    TMap<String, String> values;
    values.Set(String("k"), String("v1"));
    values.Set(String("k"), String("v2"));
    EXPECT_STREQ(values.FindValue(String("k"))->c_str(), "v2");
}

TEST(MapIterator, EmptyTreeBeginsAtTheEndAndDetachesOnDestruction) {
    IntMap map;
    {
        IntMapIterator it(map);
        EXPECT_TRUE(it.IsEnd());
        EXPECT_TRUE(it == IntMapIterator::MakeEnd());
        // The iterator registers with the map even though there is no element to stand on.
        EXPECT_EQ(map.iteratorCount, 1);
        EXPECT_FALSE(it.Resync());
    }
    EXPECT_EQ(map.iteratorCount, 0);
}

TEST(MapIterator, WalksInKeyOrderAndComparesBySavedKey) {
    // Keys go in unsorted, so an ascending walk shows the tree's order and not the order of
    // insertion.
    IntMap map = MapOf({40, 10, 30, 20, 50});
    std::vector<int> values;
    EXPECT_EQ(Walk(map, [&](IntMapIterator& it) { values.push_back(it->value); }),
              (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_EQ(values, (std::vector<int>{100, 200, 300, 400, 500}));

    IntMapIterator a(map);
    IntMapIterator b(map);
    // Both stand on key 10 and compare equal although they are separate iterators. Advancing b to
    // 20 makes them differ.
    EXPECT_TRUE(a == b);
    b.Advance();
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == IntMapIterator::MakeEnd());
    EXPECT_EQ(map.iteratorCount, 2);
    {
        IntMapIterator copy(b);
        EXPECT_TRUE(copy == b);
        EXPECT_EQ(map.Find(20)->lock, 3) << "the tree, b and its copy hold the node";
        // Assignment moves the hold: node 20 drops from 3 to 2 (the tree and b), and node 10 rises
        // to 3 (the tree, a and copy). The copy stays registered, so the iterator count is still
        // 3.
        copy = a;
        EXPECT_EQ(map.Find(20)->lock, 2);
        EXPECT_EQ(map.Find(10)->lock, 3);
        EXPECT_EQ(map.iteratorCount, 3);
    }
    EXPECT_EQ(map.iteratorCount, 2);
}

// Standing on 5, erase 5 and insert 6: where the search for 5 ends decides whether 6 is visited.
TEST(MapIterator, ReplacingTheCurrentKeyDuringAWalk) {
    // The keys in the order they are inserted, which shapes the tree, and the visits expected when
    // 5 is replaced by 6 on the way.
    struct Case {
        std::initializer_list<int> built;
        std::vector<int> visited;
    };
    const Case cases[] = {
        {{5}, {5, 6}},           // the search for 5 ends on the new 6, which is visited
        {{5, 1, 9}, {1, 5, 9}},  // the search ends on 1, and Next skips the newer 6
    };
    for (const Case& c : cases) {
        IntMap map = MapOf(c.built);
        const auto visited = Walk(map, [&](IntMapIterator& it) {
            // The change happens while the iterator stands on the erased node. In the second case
            // 6 lies between 5 and 9, yet the walk goes from 5 straight to 9.
            if (it.GetKey() == 5) {
                map.Remove(5);
                map.Set(6, 60);
            }
        });
        EXPECT_EQ(visited, c.visited);
    }
}

TEST(MapIterator, ErasingEveryElementVisitsEachOnce) {
    TMap<String, int> map;
    std::set<std::string> expected;
    for (int i = 0; i < 64; ++i) {
        const std::string name = "name" + std::to_string(i);
        map.Set(String(name.c_str()), i);
        expected.insert(name);
    }
    // A multiset, so that a name visited twice makes the comparison fail instead of being merged.
    std::multiset<std::string> visited;
    Walk(map, [&](TMapIterator<String, int>& it) {
        // The text is copied into visited before the element it belongs to is removed.
        visited.insert(it.GetKey().c_str());
        map.Remove(it.GetKey());
    });
    EXPECT_EQ(visited, std::multiset<std::string>(expected.begin(), expected.end()));
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.iteratorCount, 0);
}

TEST(MapIterator, KeysInsertedAfterTheCurrentOneAreNotVisited) {
    IntMap map = MapOf({1, 2, 3, 4, 5});
    int next = 100;
    // Each visit adds one key, 100 to 104, above all the others. If the walk visited them, each
    // visit would add another and it would not end; instead five visits leave ten keys.
    const auto visited = Walk(map, [&](IntMapIterator&) { map.Set(next++, 0); });
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(map.Count(), 10u);
}

TEST(MapIterator, ErasingOtherElementsContinuesAfterTheCurrentKey) {
    IntMap map = MapOf({1, 2, 3, 4, 5, 6, 7, 8});
    const auto visited = Walk(map, [&](IntMapIterator& it) {
        // Standing on 3, the walk loses a key behind it (1), the very next one (4) and a later one
        // (7). It must go on with 5 and then pass from 6 to 8.
        if (it.GetKey() == 3) {
            map.Remove(1);
            map.Remove(4);
            map.Remove(7);
        }
    });
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 5, 6, 8}));
}

TEST(MapIterator, ClearingEndsTheWalkAndTheCurrentElementDiesWithTheIteratorsHold) {
    TMap<int, Tracked> map;
    for (int i = 0; i < 10; ++i) {
        map.FindOrInsert(i);
    }
    EXPECT_EQ(Tracked::alive, 10);
    std::vector<int> visited;
    for (TMapIterator<int, Tracked> it(map); !it.IsEnd(); it.Advance()) {
        visited.push_back(it.GetKey());
        if (it.GetKey() == 4) {
            // Clearing destroys nine of the ten values at once. The tenth, under the iterator,
            // must stay readable until Advance lets go of it, after which the walk is at its end.
            map.Clear();
            EXPECT_EQ(Tracked::alive, 1) << "the current node waits for the iterator";
            EXPECT_EQ(it->value.payload, 7);
        }
    }
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4}));

    // Destroying the iterator (rather than moving it) lets go too.
    map.FindOrInsert(1);
    {
        TMapIterator<int, Tracked> it(map);
        map.Clear();
        EXPECT_EQ(Tracked::alive, 1);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(MapIterator, TwoIteratorsOnOneErasedNode) {
    TMap<int, Tracked> map;
    map.FindOrInsert(1);
    map.FindOrInsert(2);
    // Held by pointers so that the test can choose when each iterator is destroyed.
    auto first = std::make_unique<TMapIterator<int, Tracked>>(map);
    auto second = std::make_unique<TMapIterator<int, Tracked>>(map);
    map.Remove(1);
    // Both elements are alive: key 2 in the map, and the erased 1 because two iterators hold it.
    EXPECT_EQ(Tracked::alive, 2);
    EXPECT_TRUE(first->Resync()) << "the key is gone: it moves on to 2";
    EXPECT_EQ(first->GetKey(), 2);
    EXPECT_EQ(Tracked::alive, 2) << "the second iterator still holds the erased node";
    // This drops the last hold on the erased node, so just the element for key 2 remains.
    second.reset();
    EXPECT_EQ(Tracked::alive, 1);
    first.reset();
    EXPECT_EQ(map.iteratorCount, 0);
}

TEST(MapIterator, CopiedTreesAreWalkedWholly) {
    IntMap source = MapOf({3, 1, 2});
    IntMap copy(source);
    // The changes are made to the copy: 9 is added and 1 removed, so its walk gives 2, 3, 9.
    copy.Set(9, 0);
    copy.Remove(1);
    EXPECT_EQ(Walk(copy, [](IntMapIterator&) {}), (std::vector<int>{2, 3, 9}))
        << "copied nodes carry stamp 0 and are never taken for newer ones";
}

// Random changes during walks. Every key present from the walk's start to its end is visited exactly once,
// nothing is visited twice, and visits run in ascending key order.
TEST(MapIterator, RandomChangesDuringAWalk) {
    // The seed is fixed, so a failing round can be repeated.
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        TSet<int> set;
        std::set<int> present;
        // Up to 39 inserts of keys 0 to 99. Duplicates collapse in both sets, and 0 gives a walk
        // over an empty set.
        const int initial = int(rng() % 40);
        for (int i = 0; i < initial; ++i) {
            const int key = int(rng() % 100);
            set.FindOrInsert(key);
            present.insert(key);
        }
        // This set only shrinks. A key that is erased and later inserted again may be visited or
        // not, so it is no longer checked for exactly one visit.
        std::set<int> throughout = present;
        std::vector<int> visited;
        for (TSetIterator<int> it(set); !it.IsEnd(); it.Advance()) {
            const int current = *it;
            ASSERT_TRUE(present.count(current)) << "visited a key that is not in the set";
            visited.push_back(current);
            const int changes = int(rng() % 4);
            for (int c = 0; c < changes; ++c) {
                // Actions 0 to 2 remove the current key, 3 to 5 remove a random key and 6 to 8
                // insert one. Action 9 clears the set one time in twenty, so most walks run on
                // past it.
                const int action = int(rng() % 10);
                int key = int(rng() % 100);
                if (action < 3) {
                    key = current;
                }
                if (action < 6) {
                    set.Remove(key);
                    present.erase(key);
                    throughout.erase(key);
                } else if (action < 9) {
                    set.FindOrInsert(key);
                    present.insert(key);
                } else if (rng() % 20 == 0) {
                    set.Clear();
                    present.clear();
                    throughout.clear();
                }
            }
        }
        ASSERT_EQ(set.Count(), present.size());
        for (size_t i = 1; i < visited.size(); ++i) {
            // Strictly ascending order also rules out a key that is visited twice.
            ASSERT_LT(visited[i - 1], visited[i]) << "round " << round;
        }
        for (int key : throughout) {
            ASSERT_EQ(std::count(visited.begin(), visited.end(), key), 1) << "round " << round << " key " << key;
        }
        // The iterator's scope has ended, so no registration may be left behind.
        EXPECT_EQ(set.iteratorCount, 0);
    }
}

}  // namespace MapTestLocal
