// AVLtree: insertion, erasure with rebalancing, node holds, serial and stamps, copies, key orders.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>

#include "core/AVLtree.h"
#include "core/MemoryManager.h"

namespace {

using IntSet = AVLtree<int, int, TaggedAllocator<MEMTAG_MAP>>;
using IntMap = AVLtree<TConstKeyPair<int, int>, int, TaggedAllocator<MEMTAG_MAP>>;

// Checks the structure under a node and returns its real height: ascending keys, parents, balances.
template <typename Tree>
int CheckSubtree(const typename Tree::AVLitem* node, const typename Tree::AVLitem* parent, int* nodes) {
    // An empty subtree has height 0 and adds nothing to the node count. This also ends the
    // recursion.
    if (!node) {
        return 0;
    }
    // The parent comes from the walk down, not from the node, so a link left stale by a rotation
    // shows up here. For the root it is null.
    EXPECT_EQ(node->parent, parent);
    // A node linked in a tree carries the tree's own hold, so its lock is at least 1. Outside
    // holds may raise it.
    EXPECT_GE(node->lock, 1);
    if (node->left) {
        EXPECT_LT(Tree::KeyOf(node->left->element), Tree::KeyOf(node->element));
    }
    if (node->right) {
        EXPECT_GT(Tree::KeyOf(node->right->element), Tree::KeyOf(node->element));
    }
    const int l = CheckSubtree<Tree>(node->left, node, nodes);
    const int r = CheckSubtree<Tree>(node->right, node, nodes);
    // Balance is right height minus left height. With a left subtree of height 1 and a right one
    // of height 2, the node must store +1.
    EXPECT_EQ(node->balance, r - l);
    EXPECT_LE(std::abs(r - l), 1);
    ++*nodes;
    return 1 + (l > r ? l : r);
}

// Compares the tree's cached height and count with those found by walking every node. Failures are
// non-fatal, so a caller that loops has to test HasFailure itself.
template <typename Tree>
void CheckTree(const Tree& tree) {
    int nodes = 0;
    const int height = CheckSubtree<Tree>(tree.root, nullptr, &nodes);
    EXPECT_EQ(int(tree.height), height);
    EXPECT_EQ(tree.count, uint32_t(nodes));
}

TEST(AVLtree, InsertingIntoAnEmptyTreeMakesTheRoot) {
    IntSet tree;
    EXPECT_EQ(tree.root, nullptr);
    const auto r = tree.FindOrInsert(5);
    ASSERT_NE(r.element, nullptr);
    EXPECT_FALSE(r.found);
    EXPECT_TRUE(r.grew);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->parent, nullptr);
    // The serial is raised from 0 to 1 by the insertion, and the new node is stamped with the
    // raised value.
    EXPECT_EQ(tree.root->stamp, 1u);
    EXPECT_EQ(tree.root->lock, 1);
    EXPECT_EQ(tree.count, 1u);
    EXPECT_EQ(tree.serial, 1u);
    EXPECT_EQ(tree.height, 1);
}

TEST(AVLtree, AnExistingKeyIsFoundAndNothingChanges) {
    IntMap map;
    map.FindOrInsert(1).element->value = 10;
    map.FindOrInsert(2).element->value = 20;
    // Two insertions have brought the serial to 2. Finding key 1 again must leave it there.
    const uint32_t serial = map.serial;
    const auto r = map.FindOrInsert(1);
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.grew);
    EXPECT_EQ(r.element->value, 10);
    EXPECT_EQ(map.count, 2u);
    EXPECT_EQ(map.serial, serial);
    // This call really inserts key 3, so the count and serial have to be checked before it.
    EXPECT_EQ(map.FindOrInsert(3).element->value, 0) << "a new key gets a default value";
    EXPECT_EQ(map.Find(2)->element.value, 20);
    EXPECT_EQ(map.Find(4), nullptr);
}

// The three insertions take serials 1 to 3, the erasure takes 4, and key 40 gets 5. Keys 10 and 30
// keep their stamps through the rebalancing and the erasure of 20.
TEST(AVLtree, StampsAreTheSerialOfTheirInsertion) {
    IntSet tree;
    for (int key : {10, 20, 30}) {
        tree.FindOrInsert(key);
    }
    tree.Remove(20);
    tree.FindOrInsert(40);
    EXPECT_EQ(tree.Find(10)->stamp, 1u);
    EXPECT_EQ(tree.Find(30)->stamp, 3u);
    EXPECT_EQ(tree.Find(40)->stamp, 5u) << "the erasure bumped the serial too";
}

TEST(AVLtree, AscendingInsertionStaysBalanced) {
    IntSet tree;
    for (int i = 1; i <= 1000; ++i) {
        tree.FindOrInsert(i);
    }
    CheckTree(tree);
    // Nine full levels hold only 511 keys, so 1000 keys need at least ten. The balance rule alone
    // would allow a height of up to 14, which makes this stricter than CheckTree.
    EXPECT_EQ(tree.height, 10) << "1000 ascending keys fill a perfect tree of 1023 but for its last row";
}

TEST(AVLtree, ErasingAbsentAndLastKeys) {
    IntSet tree;
    tree.FindOrInsert(1);
    const uint32_t serial = tree.serial;
    // Remove returns the change in the tree's height. 0 can therefore also follow a successful
    // erasure that leaves the height as it was; the serial tells the two apart.
    EXPECT_EQ(tree.Remove(2), 0);
    EXPECT_EQ(tree.serial, serial) << "an absent key leaves the tree untouched";
    EXPECT_EQ(tree.Remove(1), -1);
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.count, 0u);
    EXPECT_EQ(tree.height, 0);
    EXPECT_EQ(tree.serial, serial + 1);
}

TEST(AVLtree, ErasingANodeWithTwoChildrenMovesItsPredecessorNode) {
    IntMap map;
    // The first seven keys fill three levels, and 35 becomes the left child of 40. The greatest
    // key below 50 is then 40, a node with a child of its own to be relinked.
    for (int key : {50, 30, 70, 20, 40, 60, 80, 35}) {
        map.FindOrInsert(key).element->value = key * 10;
    }
    // The address is taken before the erasure. Comparing it with the root afterwards tells a
    // relinked node from an element copied into the old root node.
    auto* predecessor = map.Find(40);
    ASSERT_EQ(map.root->element.key, 50);
    map.Remove(50);
    EXPECT_EQ(map.root, predecessor) << "the predecessor node itself takes the root's place";
    EXPECT_EQ(predecessor->element.key, 40);
    EXPECT_EQ(predecessor->element.value, 400);
    EXPECT_EQ(map.Find(35)->parent, map.Find(30)) << "the predecessor's left child moves up";
    CheckTree(map);
}

// An element that counts its live instances, to see when nodes are destroyed.
struct Counted {
    // One counter is shared by all instances, temporaries included, so it is only meaningful
    // between full statements. A test that uses it must bring it back to 0.
    static inline int alive = 0;
    explicit Counted(int k) : key(k) { ++alive; }
    // Copies must count as well, because each of them is also destroyed and lowers the counter.
    Counted(const Counted& other) : key(other.key) { ++alive; }
    ~Counted() { --alive; }
    // Counted offers only these two comparisons, so the tree has to order and match its keys with
    // them. CheckTree needs less-than and would not compile for this type.
    bool operator>(const Counted& o) const { return key > o.key; }
    bool operator==(const Counted& o) const { return key == o.key; }
    int key;
};
using CountedSet = AVLtree<Counted, Counted, TaggedAllocator<MEMTAG_SET>>;

TEST(AVLtree, AHeldNodeOutlivesItsErasureAndKeepsItsElement) {
    CountedSet tree;
    for (int i = 0; i < 5; ++i) {
        tree.FindOrInsert(Counted(i));
    }
    EXPECT_EQ(Counted::alive, 5);
    auto* held = tree.Find(Counted(2));
    // The extra hold keeps the node alive when the erasure gives up the tree's own. Each HoldNode
    // needs one matching ReleaseNode, and the pointer must not be used after it.
    CountedSet::HoldNode(held);
    tree.Remove(Counted(2));
    EXPECT_EQ(tree.Find(Counted(2)), nullptr) << "the node leaves the tree at once";
    EXPECT_EQ(held->element.key, 2) << "but stays readable while held";
    EXPECT_EQ(Counted::alive, 5);
    CountedSet::ReleaseNode(held);
    EXPECT_EQ(Counted::alive, 4);

    auto* leaf = tree.Find(Counted(4));
    CountedSet::HoldNode(leaf);
    // Clear destroys the nodes of keys 0, 1 and 3. The held leaf is the one instance left.
    tree.Clear();
    EXPECT_EQ(tree.count, 0u);
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(leaf->element.key, 4);
    CountedSet::ReleaseNode(leaf);
    EXPECT_EQ(Counted::alive, 0);
}

TEST(AVLtree, ClearBumpsTheSerialOnlyWhenThereIsSomethingToClear) {
    IntSet tree;
    tree.Clear();
    EXPECT_EQ(tree.serial, 0u);
    tree.FindOrInsert(1);
    tree.FindOrInsert(2);
    tree.Clear();
    // Two insertions and one clear make 3: Clear raises the serial once, not once per node, and
    // does not reset it.
    EXPECT_EQ(tree.serial, 3u);
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.height, 0);
}

TEST(AVLtree, CopiesHaveSerialOneAndUnstampedNodes) {
    IntMap source;
    for (int i = 0; i < 100; ++i) {
        // 7 and 100 share no factor, so each key from 0 to 99 comes up exactly once, in scattered
        // order. For example, i = 15 gives key 5 with value 15.
        source.FindOrInsert(i * 7 % 100).element->value = i;
    }
    // Set by hand, with no iterator running, to show that a copy starts with a count of its own.
    source.iteratorCount = 2;
    IntMap copy(source);
    CheckTree(copy);
    EXPECT_EQ(copy.serial, 1u);
    EXPECT_EQ(copy.iteratorCount, 0);
    EXPECT_EQ(copy.count, source.count);
    EXPECT_EQ(copy.height, source.height);
    for (int i = 0; i < 100; ++i) {
        const auto* node = copy.Find(i);
        ASSERT_NE(node, nullptr);
        EXPECT_NE(node, source.Find(i));
        // Copied nodes carry stamp 0, although the source's nodes were stamped 1 to 100 as they
        // were inserted.
        EXPECT_EQ(node->stamp, 0u);
        EXPECT_EQ(node->lock, 1);
        EXPECT_EQ(node->element.value, source.Find(i)->element.value);
    }
    IntMap assigned;
    // This key is not in the source, so it shows that assignment discards the old contents.
    assigned.FindOrInsert(1000);
    assigned = source;
    EXPECT_EQ(assigned.serial, 1u);
    EXPECT_EQ(assigned.Find(1000), nullptr);
    EXPECT_EQ(assigned.count, 100u);
    // An unchanged root address shows that self-assignment did not clear and rebuild the nodes.
    const auto* root = assigned.root;
    const uint32_t serial = assigned.serial;
    IntMap& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.root, root) << "self-assignment changes nothing";
    EXPECT_EQ(assigned.serial, serial);
}

TEST(AVLtree, FloatNaNKeysNeverMatch) {
    // NaN compares false with everything, itself included, so a search never finds a match.
    // CheckTree cannot be used on this tree, since its order checks would fail at a NaN.
    AVLtree<float, float, TaggedAllocator<MEMTAG_SET>> tree;
    const float nan = std::nanf("");
    tree.FindOrInsert(1.0f);
    EXPECT_FALSE(tree.FindOrInsert(nan).found);
    EXPECT_FALSE(tree.FindOrInsert(nan).found) << "a NaN is inserted anew every time";
    EXPECT_EQ(tree.count, 3u);
    EXPECT_EQ(tree.Find(nan), nullptr);
    EXPECT_EQ(tree.Remove(nan), 0);
    EXPECT_EQ(tree.count, 3u);
}

TEST(AVLtree, KeysOrderBySignednessAndAddress) {
    AVLtree<int, int, TaggedAllocator<MEMTAG_SET>> ints;
    AVLtree<uint32_t, uint32_t, TaggedAllocator<MEMTAG_SET>> unsigneds;
    for (int k : {-1, 1}) {
        ints.FindOrInsert(k);
        // As unsigned, -1 becomes 0xFFFFFFFF, the largest key. The same two insertions thus put 1
        // on the right in one tree and on the left in the other.
        unsigneds.FindOrInsert(uint32_t(k));
    }
    EXPECT_EQ(ints.root->element, -1);
    EXPECT_EQ(ints.root->right->element, 1);
    EXPECT_EQ(unsigneds.root->element, 0xFFFFFFFFu);
    EXPECT_EQ(unsigneds.root->left->element, 1u);
    int objects[2];
    AVLtree<int*, int*, TaggedAllocator<MEMTAG_SET>> pointers;
    pointers.FindOrInsert(&objects[1]);
    // Array elements lie at rising addresses, so the second key is the lower one and goes left.
    // Two nodes never need a rotation, so the first key stays the root.
    pointers.FindOrInsert(&objects[0]);
    EXPECT_EQ(pointers.root->left->element, &objects[0]);

    struct Shared : CRefCountedObject {};
    Ptr<Shared> first(new Shared());
    Ptr<Shared> second(new Shared());
    AVLtree<Ptr<Shared>, Ptr<Shared>, TaggedAllocator<MEMTAG_SET>> ptrs;
    ptrs.FindOrInsert(first);
    ptrs.FindOrInsert(second);
    EXPECT_TRUE(ptrs.FindOrInsert(Ptr<Shared>(first.Get())).found) << "a Ptr key matches by the object it holds";
    // One reference belongs to the variable and one to the tree's element. The temporary Ptr used
    // for the lookup has already dropped its own.
    EXPECT_EQ(first->refCount, 2) << "the tree holds its own reference";
    // The heap may place the two objects in either order, so the expected side is worked out from
    // their addresses.
    const bool secondIsHigher = reinterpret_cast<uintptr_t>(second.Get()) > reinterpret_cast<uintptr_t>(first.Get());
    const auto* child = secondIsHigher ? ptrs.root->right : ptrs.root->left;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->element.Get(), second.Get());
}

// Random insertions and erasures against std::map, checking the whole structure after every step.
TEST(AVLtree, MatchesStdMapUnderRandomChanges) {
    std::mt19937 rng(2024);
    IntMap tree;
    std::map<int, int> reference;
    for (int step = 0; step < 4000; ++step) {
        // The conversion to int comes before the subtraction, which keeps the keys in -150 to 149
        // instead of wrapping around. So few keys over 4000 steps give many repeated insertions
        // and absent erasures.
        const int key = int(rng() % 300) - 150;
        if (rng() % 5 < 3) {
            const auto r = tree.FindOrInsert(key);
            const bool existed = reference.count(key) != 0;
            EXPECT_EQ(r.found, existed);
            // The value is written only for a new key, so both containers keep the step of the
            // insertion that created the entry.
            if (!existed) {
                r.element->value = step;
                reference[key] = step;
            }
        } else {
            const uint8_t before = tree.height;
            const int8_t result = tree.Remove(key);
            EXPECT_EQ(int(tree.height), before + result);
            reference.erase(key);
        }
        CheckTree(tree);
        ASSERT_EQ(tree.count, reference.size()) << "step " << step;
        // CheckTree only records failures. Stopping here names the first bad step and avoids
        // thousands of follow-on messages.
        if (HasFailure()) {
            FAIL() << "step " << step;
        }
    }
    // The structure checks never look at values, so this last pass catches an element that ended
    // up under the wrong key.
    for (const auto& [key, value] : reference) {
        ASSERT_NE(tree.Find(key), nullptr);
        EXPECT_EQ(tree.Find(key)->element.value, value);
    }
}

}  // namespace
