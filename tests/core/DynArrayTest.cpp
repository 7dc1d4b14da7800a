// TDynArray and TSortedIdTable: growth, copies, insert/remove rules, element lifetimes, tags, failed growth.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/DynArray.h"
#include "core/Ptr.h"

namespace DynArrayTestLocal {

// Counts the live instances, so a missed destructor or a double one shows at once.
struct Counted {
    static inline int live = 0;
    int value = 0;

    Counted() { ++live; }
    Counted(int v) : value(v) { ++live; }
    Counted(const Counted& other) : value(other.value) { ++live; }
    Counted& operator=(const Counted& other) = default;
    ~Counted() { --live; }
    bool operator==(const Counted& other) const { return value == other.value; }
};

// Adds nothing to the base; it gives Ptr something to own, so the tests can read refCount
// directly.
class Tracked : public CRefCountedObject {};

// Flattens an array to plain ints so a whole sequence can be compared in one assertion. Integral
// elements are taken as they are, other types through their value field.
template <typename T, typename A>
std::vector<int> Values(const TDynArray<T, A>& array) {
    std::vector<int> out;
    for (const T& e : array) {
        if constexpr (std::is_integral_v<T>) {
            out.push_back(e);
        } else {
            out.push_back(e.value);
        }
    }
    return out;
}

// Builds through Add on an empty array, so the capacity follows the growth rule and not the number
// of values: 1 or 2 values give capacity 2, 3 to 6 give 6, and 7 give 14. Several tests rely on
// this to get a full or a roomy array.
template <typename T = Counted>
TDynArray<T> Make(const std::vector<int>& values) {
    TDynArray<T> array;
    for (int v : values) array.Add(T(v));
    return array;
}

class DynArrayTest : public ::testing::Test {
protected:
    // The counter is static, so it is reset here; a leak in one test must not spoil the count in
    // the next.
    void SetUp() override { Counted::live = 0; }
    // Runs after the test body has returned, so its local arrays are already gone and the balance
    // must be exactly zero.
    void TearDown() override { EXPECT_EQ(Counted::live, 0) << "every element constructed was destroyed once"; }
};

TEST_F(DynArrayTest, AddGrowsTwiceCapacityPlusTwo) {
    TDynArray<int> array;
    EXPECT_EQ(array.Data(), nullptr);
    EXPECT_EQ(array.Capacity(), 0u);
    std::vector<uint32_t> capacities;
    // 127 elements are one more than the capacity of 126, so the last Add forces the final step to
    // 2 x 126 + 2 = 254.
    for (int i = 0; i < 127; ++i) {
        ASSERT_NE(array.Add(i), nullptr);
        // Records a capacity only when it changes, which leaves one entry for each growth.
        if (capacities.empty() || capacities.back() != array.Capacity()) capacities.push_back(array.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{2, 6, 14, 30, 62, 126, 254}));
    for (int i = 0; i < 127; ++i) ASSERT_EQ(array[i], i);
}

TEST_F(DynArrayTest, AddOfOwnElementWhileGrowing) {
    // Two elements fill the capacity of 2 exactly, so the next Add has to grow.
    TDynArray<Counted> array = Make({1, 2});
    ASSERT_EQ(array.Capacity(), 2u);
    EXPECT_EQ(array.Add(array[0])->value, 1);  // the source lives in the block being replaced
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(Counted::live, 3);
}

TEST_F(DynArrayTest, CopyGetsExactCapacity) {
    TDynArray<Counted> source = Make({4, 5, 6});
    // Pulls capacity and count well apart (14 against 3), so the copy's capacity of 3 can only
    // come from the count.
    source.Reserve(14);
    TDynArray<Counted> copy(source);
    EXPECT_EQ(copy.Capacity(), 3u);
    EXPECT_EQ(Values(copy), (std::vector<int>{4, 5, 6}));
    EXPECT_NE(copy.Data(), source.Data());
    // Three elements in the source and three in the copy.
    EXPECT_EQ(Counted::live, 6);

    TDynArray<Counted> empty;
    // The source owns a block but holds no elements; its copy must not allocate one.
    empty.Reserve(8);
    TDynArray<Counted> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Data(), nullptr);
    EXPECT_EQ(emptyCopy.Capacity(), 0u);
}

TEST_F(DynArrayTest, AssignmentResizesExactlyAndKeepsTheBlockWhenShrinking) {
    // Capacity 2 after a single Add. Ordinary growth would go to 6, which also holds five
    // elements, so the 5 expected below tells exact sizing from the growth rule.
    TDynArray<Counted> target = Make({1});
    const TDynArray<Counted> longer = Make({7, 8, 9, 10, 11});
    target = longer;
    EXPECT_EQ(target.Capacity(), 5u) << "exactly the new count, not 2 x capacity + 2";
    EXPECT_EQ(Values(target), (std::vector<int>{7, 8, 9, 10, 11}));
    // Five in target and five in longer; the old element of target must be gone.
    EXPECT_EQ(Counted::live, 10);

    // Remembered to show that assigning a shorter or an empty array reuses this block instead of
    // replacing it.
    const Counted* block = target.Data();
    target = Make({3, 4});
    EXPECT_EQ(target.Data(), block);
    EXPECT_EQ(target.Capacity(), 5u);
    EXPECT_EQ(Values(target), (std::vector<int>{3, 4}));
    // Two left in target plus the five in longer. The temporary made by Make has already died at
    // the end of its statement.
    EXPECT_EQ(Counted::live, 7) << "the surplus elements are destroyed";

    TDynArray<Counted>& self = target;  // assigning through an alias: compilers flag the plain self-assignment
    target = self;
    EXPECT_EQ(Values(target), (std::vector<int>{3, 4}));
    // Even an empty source does not release the block; only the count drops to zero.
    target = TDynArray<Counted>();
    EXPECT_EQ(target.Count(), 0u);
    EXPECT_EQ(target.Data(), block);
}

TEST_F(DynArrayTest, ResizeValueInitialisesNewElementsInAKeptBlock) {
    TDynArray<int*> pointers;
    int x = 0;
    // Six Adds end at capacity 6, and each slot holds a non-null pointer that could show up again
    // later.
    for (int i = 0; i < 6; ++i) pointers.Add(&x);
    // Shrinking to 1 and growing back to 6 stays inside the same block. Pointers have no
    // destructor to wipe the slots, so elements 1 to 5 read as null only if Resize initialises
    // them anew.
    ASSERT_TRUE(pointers.Resize(1));
    ASSERT_TRUE(pointers.Resize(6));
    EXPECT_EQ(pointers.Capacity(), 6u);
    for (uint32_t i = 1; i < 6; ++i) EXPECT_EQ(pointers[i], nullptr) << i;

    // Growth through Resize is exact: 9, where Add would have gone from 6 to 14. The first element
    // must survive the move to the new block.
    ASSERT_TRUE(pointers.Resize(9));
    EXPECT_EQ(pointers.Capacity(), 9u);
    EXPECT_EQ(pointers[0], &x);

    TDynArray<Counted> counted = Make({1, 2, 3});
    // Five fit in the capacity of 6, so two elements are constructed in place without a new block.
    counted.Resize(5);
    EXPECT_EQ(Counted::live, 5);
    // Clear destroys the elements but keeps the block, hence capacity 6 with nothing alive.
    counted.Clear();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(counted.Capacity(), 6u);
}

TEST_F(DynArrayTest, ReserveGrowsExactlyAndNeverShrinks) {
    TDynArray<Counted> array = Make({1, 2, 3});
    // Goes from 6 to exactly 10, not to the 14 that the growth rule would give.
    EXPECT_TRUE(array.Reserve(10));
    EXPECT_EQ(array.Capacity(), 10u);
    // A request below the present capacity succeeds and changes nothing.
    EXPECT_TRUE(array.Reserve(4));
    EXPECT_EQ(array.Capacity(), 10u);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Counted::live, 3);
}

TEST_F(DynArrayTest, InsertMovesLaterElementsUp) {
    struct Case {
        std::vector<int> before;
        uint32_t position;
        std::vector<int> after;
    };
    const Case cases[] = {
        {{}, 0, {9}},
        {{1, 2}, 0, {9, 1, 2}},        // full: grows while inserting
        {{1, 2, 3}, 1, {1, 9, 2, 3}},  // spare room
        {{1, 2, 3}, 2, {1, 2, 9, 3}},  // before the last
        {{1, 2, 3}, 3, {1, 2, 3, 9}},  // at the end: an Add
        {{1, 2, 3}, 7, {1, 2, 3, 9}},  // past the end appends rather than writing outside the block
    };
    for (const Case& c : cases) {
        TDynArray<Counted> array = Make(c.before);
        // The temporary is destroyed at the end of this statement, so the live count below covers
        // the array's own elements alone. It also catches a shift that constructs or destroys one
        // element too many.
        Counted* inserted = array.Insert(c.position, Counted(9));
        ASSERT_NE(inserted, nullptr);
        EXPECT_EQ(inserted->value, 9);
        EXPECT_EQ(Values(array), c.after) << "insert at " << c.position;
        EXPECT_EQ(Counted::live, static_cast<int>(c.after.size()));
    }
}

TEST_F(DynArrayTest, InsertOfOwnElement) {
    // Full array: the source would be freed by the growth, then moved by the shift.
    TDynArray<Counted> full = Make({1, 2});
    full.Insert(0, full[1]);
    EXPECT_EQ(Values(full), (std::vector<int>{2, 1, 2}));

    TDynArray<Counted> roomy = Make({1, 2, 3});
    // Three of six slots are used, so nothing is reallocated; the source is simply moved up by the
    // shift.
    roomy.Insert(0, roomy[0]);
    EXPECT_EQ(Values(roomy), (std::vector<int>{1, 1, 2, 3}));
    // roomy is {1, 1, 2, 3} here and roomy[3] is 3. After the shift that slot holds the former
    // roomy[2], which is 2, so reading the source late would insert 2 instead of 3.
    roomy.Insert(1, roomy[3]);
    EXPECT_EQ(Values(roomy), (std::vector<int>{1, 3, 1, 2, 3}));
}

// The key decides the order, while value marks where a record came from: 0 for those present
// beforehand, 1 for the one inserted by the test.
struct KeyRecord {
    uint32_t key;
    int value;
};

std::vector<std::pair<uint32_t, int>> Pairs(const TDynArray<KeyRecord>& array) {
    std::vector<std::pair<uint32_t, int>> out;
    for (const KeyRecord& r : array) out.emplace_back(r.key, r.value);
    return out;
}

TEST_F(DynArrayTest, InsertSortedPlacesAfterTheFirstEqualKey) {
    using P = std::pair<uint32_t, int>;
    struct Case {
        std::vector<uint32_t> keys;
        uint32_t key;
        std::vector<P> after;
    };
    const Case cases[] = {
        {{3, 5, 7}, 5, {{3, 0}, {5, 0}, {5, 1}, {7, 0}}},
        {{3, 7}, 5, {{3, 0}, {5, 1}, {7, 0}}},
        {{}, 5, {{5, 1}}},
        {{3, 7}, 1, {{1, 1}, {3, 0}, {7, 0}}},
        {{3, 7}, 9, {{3, 0}, {7, 0}, {9, 1}}},
        {{3, 7}, 7, {{3, 0}, {7, 0}, {7, 1}}},
        {{5, 5, 5}, 5, {{5, 0}, {5, 1}, {5, 0}, {5, 0}}},
        // Keys compare unsigned: the top bit sorts last.
        {{1, 0x80000000u}, 0xFFFFFFFFu, {{1, 0}, {0x80000000u, 0}, {0xFFFFFFFFu, 1}}},
        {{1, 0x80000000u}, 2, {{1, 0}, {2, 1}, {0x80000000u, 0}}},
    };
    for (const Case& c : cases) {
        TDynArray<KeyRecord> array;
        for (uint32_t k : c.keys) array.Add({k, 0});
        // No comparison is passed in. The value 1 makes the new record distinguishable among equal
        // keys: with {5, 5, 5} it must land at index 1, behind the first 5 and ahead of the other
        // two.
        const KeyRecord* inserted = array.InsertSorted({c.key, 1});
        ASSERT_NE(inserted, nullptr);
        EXPECT_EQ(inserted->value, 1);
        EXPECT_EQ(Pairs(array), c.after) << "insert key " << c.key;
    }
}

TEST_F(DynArrayTest, InsertSortedOnPlainNumbersKeepsThemOrdered) {
    TDynArray<uint32_t> array;
    // Mixes repeated keys, a zero and values below and above those already placed. Ten inserts
    // also pass through the growths to 2, 6 and 14 while the order has to hold.
    const uint32_t keys[] = {40, 7, 99, 7, 0, 63, 7, 1000, 2, 40};
    for (uint32_t k : keys) array.InsertSorted(k);
    EXPECT_EQ(std::vector<uint32_t>(array.begin(), array.end()),
              (std::vector<uint32_t>{0, 2, 7, 7, 7, 40, 40, 63, 99, 1000}));
}

TEST_F(DynArrayTest, RemoveTakesTheLastMatchOrElseTheFirst) {
    struct Case {
        std::vector<int> before;
        int value;
        bool removed;
        std::vector<int> after;
    };
    const Case cases[] = {
        {{1, 2, 1}, 1, true, {1, 2}},        // present twice, once at the end: the last one goes
        {{1, 2, 1, 3}, 1, true, {2, 1, 3}},  // not at the end: the first one goes, the rest keep their order
        {{1, 2, 3}, 2, true, {1, 3}},       {{7}, 7, true, {}}, {{1, 2, 3}, 4, false, {1, 2, 3}}, {{}, 1, false, {}},
    };
    for (const Case& c : cases) {
        TDynArray<Counted> array = Make(c.before);
        // The argument is a separate object that matches through operator==, so elements are found
        // by value and not by address. It is gone again before the live count is checked.
        EXPECT_EQ(array.Remove(Counted(c.value)), c.removed);
        EXPECT_EQ(Values(array), c.after);
        EXPECT_EQ(Counted::live, static_cast<int>(c.after.size())) << "the vacated slot is destroyed";
    }
}

TEST_F(DynArrayTest, RemoveAtSwapMovesTheLastIntoTheHole) {
    struct Case {
        uint32_t index;
        std::vector<int> after;
    };
    // Index 0 receives the last element, giving {3, 2}, so order is not kept. Index 2 is the last
    // element itself and is merely dropped; index 3 is out of range and leaves the array alone.
    const Case cases[] = {{0, {3, 2}}, {1, {1, 3}}, {2, {1, 2}}, {3, {1, 2, 3}}};
    for (const Case& c : cases) {
        TDynArray<Counted> array = Make({1, 2, 3});
        array.RemoveAtSwap(c.index);
        EXPECT_EQ(Values(array), c.after) << "index " << c.index;
        EXPECT_EQ(Counted::live, static_cast<int>(c.after.size()));
    }
    TDynArray<Counted> empty;
    // An empty array has no last element, and an unsigned count minus one would wrap around, so
    // this call must do nothing.
    empty.RemoveAtSwap(0);
    EXPECT_EQ(empty.Count(), 0u);
}

// Ptr elements: the array must hold exactly one reference per element on every path.
TEST_F(DynArrayTest, PtrElementsHoldOneReferenceEach) {
    // Each local Ptr holds one reference of its own, so the expected counts below are the array
    // references plus one.
    Ptr<Tracked> a(new Tracked), b(new Tracked), c(new Tracked);
    {
        TDynArray<Ptr<Tracked>> array;
        for (int i = 0; i < 3; ++i) {
            array.Add(a);
            array.Add(b);
        }
        EXPECT_EQ(a->refCount, 4);
        // The six slots are full with [a b a b a b], so this insert also grows the block; the
        // references must move with the elements without being added or lost.
        array.Insert(1, c);
        // Index 6 is the last b of [a c b a b a b]. The result is [b a c b a b a b]: four b in the
        // array plus the local one make 5.
        array.Insert(0, array[6]);
        EXPECT_EQ(c->refCount, 2);
        EXPECT_EQ(b->refCount, 5);

        TDynArray<Ptr<Tracked>> copy(array);
        EXPECT_EQ(a->refCount, 7);
        // The copy had added three references to a; assigning an empty array must release them
        // although the copy keeps its block.
        copy = TDynArray<Ptr<Tracked>>();
        EXPECT_EQ(a->refCount, 4);

        // The last element leaves by Remove: its reference must go with it.
        EXPECT_TRUE(array.Remove(b));
        EXPECT_EQ(b->refCount, 4);
        // c is not the last element, so the rest shift down to [b a b a b a].
        EXPECT_TRUE(array.Remove(c));
        EXPECT_EQ(c->refCount, 1);
        // The last a replaces the b at the front, giving [a a b a b]. The overwritten b must lose
        // its reference.
        array.RemoveAtSwap(0);
        EXPECT_EQ(b->refCount, 3);
        array.Resize(2);  // [a, a]
        EXPECT_EQ(a->refCount, 3);
        EXPECT_EQ(b->refCount, 1);
        array.Clear();
        EXPECT_EQ(a->refCount, 1);
        EXPECT_EQ(b->refCount, 1);

        // Leaves one element in the array so that its destructor, and not Clear, has to release
        // the last reference.
        array.Add(a);
    }
    EXPECT_EQ(a->refCount, 1);
}

// The id is declared signed, yet the table orders and finds it as an unsigned number.
struct IdRecord {
    int32_t id;
    const char* object;
};

TEST_F(DynArrayTest, SortedIdTableFindsByBisection) {
    TSortedIdTable<IdRecord> table;
    EXPECT_EQ(table.Find(3), table.end()) << "an empty table gives the end";
    const int32_t ids[] = {12, 3, 40, -1, 7, 25};
    for (int32_t id : ids) table.InsertSorted({id, nullptr});
    // -1 is 0xFFFFFFFF unsigned, so it sorts last.
    const int32_t order[] = {3, 7, 12, 25, 40, -1};
    for (uint32_t i = 0; i < table.Count(); ++i) EXPECT_EQ(table[i].id, order[i]);

    for (int32_t id : ids) {
        const IdRecord* found = table.Find(static_cast<uint32_t>(id));
        // A miss is reported as end() and not as null, so this must hold before the pointer is
        // read.
        ASSERT_NE(found, table.end()) << id;
        EXPECT_EQ(found->id, id);
    }
    // Covers a value below the first id, gaps between ids, and two values between 40 and the
    // unsigned form of -1, which is the highest id present.
    for (uint32_t absent : {0u, 4u, 13u, 41u, 0xFFFFFFFEu}) EXPECT_EQ(table.Find(absent), table.end()) << absent;

    const TSortedIdTable<IdRecord> copy(table);
    EXPECT_EQ(copy.Find(25)->id, 25);
    EXPECT_EQ(copy.Capacity(), 6u);
}

TEST_F(DynArrayTest, SortedIdTableInsertKeepsIdsUnique) {
    TSortedIdTable<IdRecord> table;
    const char* const oldBox = "old";
    // Capacity expected after each insert: the first allocates 2, the second fits, the third grows
    // to 2 x 2 + 2 = 6.
    const uint32_t capacities[] = {2, 2, 6};
    const int32_t ids[] = {5, 1, 3};
    for (int i = 0; i < 3; ++i) {
        IdRecord* placed = table.Insert({ids[i], oldBox});
        ASSERT_NE(placed, table.end());
        EXPECT_EQ(placed->id, ids[i]);
        EXPECT_EQ(table.Capacity(), capacities[i]) << "after id " << ids[i];
    }
    EXPECT_EQ(table[0].id, 1);
    EXPECT_EQ(table[1].id, 3);
    EXPECT_EQ(table[2].id, 5);
    // A duplicate keeps the old record and gives the end; -1 sorts last.
    EXPECT_EQ(table.Insert({3, "new"}), table.end());
    EXPECT_EQ(table.Count(), 3u);
    // Compares the pointers, not the text, so it shows that the record itself was left untouched.
    EXPECT_EQ(table.Find(3)->object, oldBox);
    EXPECT_EQ(table.Insert({-1, nullptr})->id, -1);
    EXPECT_EQ(table[3].id, -1);
}

// Installs an allocator of the test's own, so tags and exhaustion can be observed.
class ScopedAllocator {
public:
    // arenaBytes 0: an allocator that has no memory at all.
    explicit ScopedAllocator(uint32_t arenaBytes) {
        // The counters are prepared before the manager receives the pointer to them.
        InitMemoryStatCounters(m_stats);
        CMemoryManager::Config config;
        config.firstArenaBytes = arenaBytes;
        config.stats = m_stats;
        config.systemMalloc = false;
        config.arenaSource = &TakeArena;
        config.arenaRelease = &ReleaseArena;
        // The arena callbacks are static, so they get back to this object through the context.
        config.arenaContext = this;
        m_manager = std::make_unique<CMemoryManager>(config);
        m_saved = g_memoryManager;
        // From here on, arrays draw their blocks from this manager until the destructor restores
        // the saved one.
        g_memoryManager = m_manager.get();
        // Arenas can be handed out only while the manager is being constructed. Later requests are
        // refused, so memory can run out.
        m_allowArenas = false;
    }
    ~ScopedAllocator() {
        // The global pointer is restored before the manager dies. The manager goes next, while the
        // counters and the arena list it was given still exist, and only then are the arenas it
        // did not give back freed.
        g_memoryManager = m_saved;
        m_manager.reset();
        for (void* arena : m_arenas) std::free(arena);
    }
    // Each tag takes two neighbouring counters, and this reads the second: tag 3 would read index
    // 7.
    uint64_t Held(uint32_t tag) const { return m_stats[2 * tag + 1].first; }

private:
    // Serves only the first arena (when asked for one); later requests are refused.
    static void* TakeArena(size_t size, void* context) {
        auto* self = static_cast<ScopedAllocator*>(context);
        if (!self->m_allowArenas) return nullptr;
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up to
        // 16: 100 becomes 112.
        void* arena = std::aligned_alloc(16, (size + 15) & ~size_t(15));
        self->m_arenas.push_back(arena);
        return arena;
    }
    static bool ReleaseArena(void* arena, size_t, void* context) {
        auto& arenas = static_cast<ScopedAllocator*>(context)->m_arenas;
        for (void*& a : arenas) {
            if (a == arena) {
                std::free(a);
                // The last entry fills the gap so the destructor does not free this arena a second
                // time. The loop must stop after pop_back, because its end iterator is no longer
                // valid.
                a = arenas.back();
                arenas.pop_back();
                break;
            }
        }
        return true;
    }

    CMemoryStatCounter m_stats[kMemoryStatCount];
    std::unique_ptr<CMemoryManager> m_manager;
    CMemoryManager* m_saved = nullptr;
    std::vector<void*> m_arenas;
    bool m_allowArenas = true;
};

TEST_F(DynArrayTest, BlocksCarryTheArraysTag) {
    ScopedAllocator allocator(4194304);
    {
        TDynArray<int> general;
        TDynArray<int, TaggedAllocator<MEMTAG_CURVE>> curve;
        general.Add(1);
        // 100 ints are 400 bytes; the check below uses "at least" so the allocator may count more
        // than was asked for.
        curve.Reserve(100);
        EXPECT_GT(allocator.Held(MEMTAG_DYNARRAY), 0u);
        EXPECT_GE(allocator.Held(MEMTAG_CURVE), 400u);
        const TDynArray<int, TaggedAllocator<MEMTAG_CURVE>> copy(curve);
        EXPECT_EQ(copy.Data(), nullptr);
        curve.Add(5);
        const uint64_t before = allocator.Held(MEMTAG_CURVE);
        // The source now has an element, so this copy needs a block of its own, and the rise shows
        // that it is charged to the same tag.
        const TDynArray<int, TaggedAllocator<MEMTAG_CURVE>> copy2(curve);
        EXPECT_GT(allocator.Held(MEMTAG_CURVE), before);
    }
    // The inner scope has ended, so the arrays gave their blocks back while the manager was still
    // installed.
    EXPECT_EQ(allocator.Held(MEMTAG_DYNARRAY), 0u);
    EXPECT_EQ(allocator.Held(MEMTAG_CURVE), 0u);
}

TEST_F(DynArrayTest, FailedGrowthLeavesTheArrayAsItWas) {
    // These arrays get their blocks before the empty allocator is installed, and outlive it, so
    // the blocks go back to the manager they came from.
    TDynArray<Counted> full = Make({1, 2});
    TDynArray<KeyRecord> keys;
    keys.Add({1, 0});
    keys.Add({2, 0});
    TDynArray<Counted> roomy = Make({1, 2, 3});
    const TDynArray<Counted> longer = Make({1, 2, 3, 4, 5, 6, 7});
    const Counted* fullBlock = full.Data();
    {
        ScopedAllocator nothing(0);
        EXPECT_EQ(full.Add(Counted(3)), nullptr);
        EXPECT_EQ(full.Insert(0, Counted(3)), nullptr);
        EXPECT_EQ(keys.InsertSorted({3, 0}), nullptr);
        EXPECT_FALSE(full.Reserve(3));
        EXPECT_FALSE(full.Resize(3));
        // Seven elements do not fit in two slots. The old contents must not be destroyed before
        // the new block is known to exist.
        full = longer;
        const TDynArray<Counted> copy(longer);
        EXPECT_EQ(copy.Count(), 0u);
        EXPECT_EQ(copy.Data(), nullptr);

        // Work that fits the block needs no memory.
        EXPECT_NE(roomy.Add(Counted(4)), nullptr);
        EXPECT_NE(roomy.Insert(0, Counted(0)), nullptr);
    }
    EXPECT_EQ(full.Data(), fullBlock);
    EXPECT_EQ(full.Capacity(), 2u);
    EXPECT_EQ(Values(full), (std::vector<int>{1, 2}));
    EXPECT_EQ(Values(roomy), (std::vector<int>{0, 1, 2, 3, 4}));
    // Two in full, five in roomy and seven in longer; the temporaries and the failed copy leave
    // nothing behind.
    EXPECT_EQ(Counted::live, 2 + 5 + 7);

    // Sizes whose bytes do not fit the allocator's 32-bit request fail too.
    TDynArray<uint64_t> huge;
    // 0x20000000 elements of 8 bytes are 2^32 bytes, which would wrap to 0 in 32 bits and look
    // like a tiny request.
    EXPECT_FALSE(huge.Reserve(0x20000000u));
    EXPECT_FALSE(huge.Resize(0xFFFFFFFFu));
    EXPECT_EQ(huge.Capacity(), 0u);
}

}  // namespace DynArrayTestLocal
