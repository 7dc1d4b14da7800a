// TMap and TSet, the engine's ordered maps and sets, and their iterators that survive changes during a walk.
#pragma once

#include <cstdint>
#include <utility>

#include "core/AVLtree.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

// Both are AVL trees: a map stores TConstKeyPair<K, V> ordered by the key, a set stores its keys. Nodes are
// allocated under the allocator's memory tag. Add with FindOrInsert (an existing entry is never replaced) or
// Set (insert-or-assign), look up with Find or FindValue, erase with Remove. String keys order by the address
// of their interned text, not by the text.
template <typename K, typename V, typename A = TaggedAllocator<MEMTAG_MAP>>
using TMap = AVLtree<TConstKeyPair<K, V>, K, A>;

template <typename K, typename A = TaggedAllocator<MEMTAG_SET>>
using TSet = AVLtree<K, K, A>;

// An iterator over a map or set that the loop may change freely while it walks. Every walk follows one
// protocol:
//
//     for (TMapIterator<K, V> it(map); !it.IsEnd(); it.Advance()) { ... use *it, change the map ... }
//
// where Advance is `if (!Resync()) Next();`. The iterator holds the node it stands on, so erasing the
// current element (or clearing the container) leaves it readable until the iterator moves. Resync notices
// changes by the tree's serial and finds the place again by the saved key; elements inserted after the
// walk began are skipped by their stamps, except one that Resync lands on after the current element was
// erased. Every element present for the whole walk is visited once, none twice.
//
// The container must outlive its iterators. Reading the element of an iterator at the end is not guarded.
template <typename Tree>
class TTreeIterator {
public:
    using Node = typename Tree::AVLitem;
    using Key = typename Tree::KeyType;
    using Element = typename Tree::ElementType;

    // Begin: stands on the first element, or at the end when the tree is empty.
    explicit TTreeIterator(Tree& tree) : m_tree(&tree), m_startSerial(tree.serial), m_end(tree.count == 0) {
        ++tree.iteratorCount;
        m_serial = tree.serial;
        if (m_end) {
            return;
        }
        Node* first = Tree::Leftmost(tree.root);
        Take(first);
        m_savedKey = KeyOfNode(first);
    }

    // The end iterator: attached to no tree.
    static TTreeIterator MakeEnd() { return TTreeIterator(); }

    // A copy stands on the same node and holds it too.
    TTreeIterator(const TTreeIterator& other)
        : m_node(other.m_node),
          m_tree(other.m_tree),
          m_serial(other.m_serial),
          m_startSerial(other.m_startSerial),
          m_savedKey(other.m_savedKey),
          m_end(other.m_end) {
        if (m_node) {
            Tree::HoldNode(m_node);
        }
        if (m_tree) {
            ++m_tree->iteratorCount;
        }
    }

    TTreeIterator& operator=(const TTreeIterator& other) {
        if (this != &other) {
            TTreeIterator copy(other);
            Swap(copy);
        }
        return *this;
    }

    ~TTreeIterator() {
        Drop();
        if (m_tree) {
            --m_tree->iteratorCount;
        }
    }

    bool IsEnd() const { return m_end; }

    // Equal when both are at the end, or neither is and they saved the same key. The node is not compared.
    bool operator==(const TTreeIterator& other) const {
        if (m_end != other.m_end) {
            return false;
        }
        return m_end || TKeyOrder<Key>::Compare(m_savedKey, other.m_savedKey) == 0;
    }

    Element& operator*() const { return m_node->element; }
    Element* operator->() const { return &m_node->element; }
    const Key& GetKey() const { return Tree::KeyOf(m_node->element); }

    // Makes a possibly stale iterator valid again after the tree changed. Returns true when it moved
    // to a new element (which the caller then uses without calling Next) or to the end.
    bool Resync() {
        if (m_end || m_serial == m_tree->serial) {
            return false;
        }
        Drop();
        m_serial = m_tree->serial;
        if (!m_tree->root) {
            m_end = true;
            return true;
        }
        Node* last = nullptr;
        for (Node* node = m_tree->root; node;) {
            last = node;
            const int c = TKeyOrder<Key>::Compare(m_savedKey, KeyOfNode(node));
            if (c == 0) {
                Take(node);
                return false;
            }
            node = c < 0 ? node->left : node->right;
        }
        Take(last);
        if (TKeyOrder<Key>::Compare(m_savedKey, KeyOfNode(last)) > 0) {
            Next();
        }
        if (!m_end) {
            m_savedKey = KeyOfNode(m_node);
        }
        return true;
    }

    // Moves to the next element in key order that is not newer than the walk. Call only right after a
    // Resync that reported no move.
    void Next() {
        Node* from = m_node;
        do {
            StepToSuccessor();
        } while (!m_end && int32_t(m_node->stamp - m_startSerial) > 0);
        if (m_node) {
            Tree::HoldNode(m_node);
        }
        if (from) {
            Tree::ReleaseNode(from);
        }
    }

    // One step of the walking protocol.
    void Advance() {
        if (!Resync()) {
            Next();
        }
    }

private:
    TTreeIterator() : m_end(true) {}

    static const Key& KeyOfNode(const Node* node) { return Tree::KeyOf(node->element); }

    void Take(Node* node) {
        m_node = node;
        Tree::HoldNode(node);
    }

    void Drop() {
        if (m_node) {
            Node* node = m_node;
            m_node = nullptr;
            Tree::ReleaseNode(node);
        }
    }

    void Swap(TTreeIterator& other) {
        std::swap(m_node, other.m_node);
        std::swap(m_tree, other.m_tree);
        std::swap(m_serial, other.m_serial);
        std::swap(m_startSerial, other.m_startSerial);
        std::swap(m_savedKey, other.m_savedKey);
        std::swap(m_end, other.m_end);
    }

    // Moves m_node to its in-order successor without touching holds.
    void StepToSuccessor() {
        if (m_end) {
            return;
        }
        Node* node = m_node;
        if (!node) {
            m_end = true;
            return;
        }
        if (TKeyOrder<Key>::Compare(m_savedKey, KeyOfNode(node)) < 0) {
            // Resync already left the iterator on the successor.
            m_savedKey = KeyOfNode(node);
            return;
        }
        node = Tree::NextInOrder(node);
        m_node = node;
        if (node) {
            m_savedKey = KeyOfNode(node);
        } else {
            m_end = true;
        }
    }

    Node* m_node = nullptr;
    Tree* m_tree = nullptr;
    uint32_t m_serial = 0;
    uint32_t m_startSerial = 0;
    Key m_savedKey{};
    bool m_end = false;
};

template <typename K, typename V, typename A = TaggedAllocator<MEMTAG_MAP>>
using TMapIterator = TTreeIterator<TMap<K, V, A>>;

template <typename K, typename A = TaggedAllocator<MEMTAG_SET>>
using TSetIterator = TTreeIterator<TSet<K, A>>;
