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
    explicit TTreeIterator(Tree& tree) : tree_(&tree), startSerial_(tree.serial), end_(tree.count == 0) {
        ++tree.iteratorCount;
        serial_ = tree.serial;
        if (end_) {
            return;
        }
        Node* first = Tree::Leftmost(tree.root);
        Take(first);
        savedKey_ = KeyOfNode(first);
    }

    // The end iterator: attached to no tree.
    static TTreeIterator MakeEnd() { return TTreeIterator(); }

    // A copy stands on the same node and holds it too.
    TTreeIterator(const TTreeIterator& other)
        : node_(other.node_),
          tree_(other.tree_),
          serial_(other.serial_),
          startSerial_(other.startSerial_),
          savedKey_(other.savedKey_),
          end_(other.end_) {
        if (node_) {
            Tree::HoldNode(node_);
        }
        if (tree_) {
            ++tree_->iteratorCount;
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
        if (tree_) {
            --tree_->iteratorCount;
        }
    }

    bool IsEnd() const { return end_; }

    // Equal when both are at the end, or neither is and they saved the same key. The node is not compared.
    bool operator==(const TTreeIterator& other) const {
        if (end_ != other.end_) {
            return false;
        }
        return end_ || TKeyOrder<Key>::Compare(savedKey_, other.savedKey_) == 0;
    }

    Element& operator*() const { return node_->element; }
    Element* operator->() const { return &node_->element; }
    const Key& GetKey() const { return Tree::KeyOf(node_->element); }

    // Makes a possibly stale iterator valid again after the tree changed. Returns true when it moved
    // to a new element (which the caller then uses without calling Next) or to the end.
    bool Resync() {
        if (end_ || serial_ == tree_->serial) {
            return false;
        }
        Drop();
        serial_ = tree_->serial;
        if (!tree_->root) {
            end_ = true;
            return true;
        }
        Node* last = nullptr;
        for (Node* node = tree_->root; node;) {
            last = node;
            const int c = TKeyOrder<Key>::Compare(savedKey_, KeyOfNode(node));
            if (c == 0) {
                Take(node);
                return false;
            }
            node = c < 0 ? node->left : node->right;
        }
        Take(last);
        if (TKeyOrder<Key>::Compare(savedKey_, KeyOfNode(last)) > 0) {
            Next();
        }
        if (!end_) {
            savedKey_ = KeyOfNode(node_);
        }
        return true;
    }

    // Moves to the next element in key order that is not newer than the walk. Call only right after a
    // Resync that reported no move.
    void Next() {
        Node* from = node_;
        do {
            StepToSuccessor();
        } while (!end_ && int32_t(node_->stamp - startSerial_) > 0);
        if (node_) {
            Tree::HoldNode(node_);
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
    TTreeIterator() : end_(true) {}

    static const Key& KeyOfNode(const Node* node) { return Tree::KeyOf(node->element); }

    void Take(Node* node) {
        node_ = node;
        Tree::HoldNode(node);
    }

    void Drop() {
        if (node_) {
            Node* node = node_;
            node_ = nullptr;
            Tree::ReleaseNode(node);
        }
    }

    void Swap(TTreeIterator& other) {
        std::swap(node_, other.node_);
        std::swap(tree_, other.tree_);
        std::swap(serial_, other.serial_);
        std::swap(startSerial_, other.startSerial_);
        std::swap(savedKey_, other.savedKey_);
        std::swap(end_, other.end_);
    }

    // Moves node_ to its in-order successor without touching holds.
    void StepToSuccessor() {
        if (end_) {
            return;
        }
        Node* node = node_;
        if (!node) {
            end_ = true;
            return;
        }
        if (TKeyOrder<Key>::Compare(savedKey_, KeyOfNode(node)) < 0) {
            // Resync already left the iterator on the successor.
            savedKey_ = KeyOfNode(node);
            return;
        }
        node = Tree::NextInOrder(node);
        node_ = node;
        if (node) {
            savedKey_ = KeyOfNode(node);
        } else {
            end_ = true;
        }
    }

    Node* node_ = nullptr;
    Tree* tree_ = nullptr;
    uint32_t serial_ = 0;
    uint32_t startSerial_ = 0;
    Key savedKey_{};
    bool end_ = false;
};

template <typename K, typename V, typename A = TaggedAllocator<MEMTAG_MAP>>
using TMapIterator = TTreeIterator<TMap<K, V, A>>;

template <typename K, typename A = TaggedAllocator<MEMTAG_SET>>
using TSetIterator = TTreeIterator<TSet<K, A>>;
