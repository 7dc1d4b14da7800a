// AVLtree<E, K, A>: the engine's ordered container, a height-balanced tree of separately allocated nodes.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "core/Ptr.h"
#include "core/TConstKeyPair.h"

// Every ordered map and set of the engine is one of these (a set stores its keys, a map TConstKeyPairs).
// Nodes never move: rebalancing relinks them, and a node keeps its address and element from insertion
// to destruction. Each node has a hold count: the tree holds it once and each iterator parked on it
// once more, so erasing or clearing unlinks a node at once but destroys it only when the last holder
// lets go. `serial` counts changes (insertions of new nodes, erasures, clears of a non-empty tree) and
// each node's `stamp` is the serial its insertion produced (0 in copies), for iterators to notice
// changes. Insertion and erasure are iterative over a fixed path stack. Not thread-safe: owners that
// share a tree guard it themselves.

// The key order: Compare(key, nodeKey) < 0 goes left, 0 matches, > 0 goes right. The default asks
// whether the node's key is greater, then equal, so a float NaN never matches and always goes right.
// Integers compare by their own signedness; pointers by address. Other key types specialise it.
template <typename K, typename Enable = void>
struct TKeyOrder {
    static int Compare(const K& key, const K& nodeKey) {
        if (nodeKey > key) {
            return -1;
        }
        return nodeKey == key ? 0 : 1;
    }
};

template <typename T>
struct TKeyOrder<T*> {
    static int Compare(T* key, T* nodeKey) {
        const auto a = reinterpret_cast<uintptr_t>(key);
        const auto b = reinterpret_cast<uintptr_t>(nodeKey);
        return a < b ? -1 : a > b ? 1 : 0;
    }
};

template <typename T, typename Guardian>
struct TKeyOrder<Ptr<T, Guardian>> {
    static int Compare(const Ptr<T, Guardian>& key, const Ptr<T, Guardian>& nodeKey) {
        return TKeyOrder<T*>::Compare(key.Get(), nodeKey.Get());
    }
};

template <typename E, typename K, typename A>
class AVLtree {
public:
    using KeyType = K;
    using ElementType = E;

    struct AVLitem {
        AVLitem* parent;
        AVLitem* left;
        AVLitem* right;
        uint32_t stamp;
        E element;
        int8_t balance;
        uint8_t lock;
    };

    struct InsertResult {
        E* element;  // null when the node could not be allocated (the tree is unchanged)
        bool found;  // the key was present; nothing changed
        bool grew;   // the tree's height grew by one
    };

    AVLtree() = default;
    AVLtree(const AVLtree& other) { CopyFrom(other); }
    AVLtree& operator=(const AVLtree& other) {
        if (this != &other) {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    ~AVLtree() { ReleaseAll(); }

    static const K& KeyOf(const E& element) {
        if constexpr (std::is_same_v<E, K>) {
            return element;
        } else {
            return element.key;
        }
    }

    // The first node in key order of the subtree at node; null for an empty subtree.
    static AVLitem* Leftmost(AVLitem* node) {
        while (node && node->left) {
            node = node->left;
        }
        return node;
    }

    // The in-order successor of a linked node; null after the last. Every ordered walk steps through here.
    static AVLitem* NextInOrder(AVLitem* node) {
        if (node->right) {
            return Leftmost(node->right);
        }
        while (node->parent && node == node->parent->right) {
            node = node->parent;
        }
        return node->parent;
    }

    AVLitem* Find(const K& key) const {
        AVLitem* node = root;
        while (node) {
            const int c = TKeyOrder<K>::Compare(key, KeyOf(node->element));
            if (c == 0) {
                return node;
            }
            node = c < 0 ? node->left : node->right;
        }
        return nullptr;
    }

    // Finds the element of key or inserts a new one (a default value for maps). The tree keeps its
    // height field itself; grew reports the change as well.
    InsertResult FindOrInsert(const K& key) {
        AVLitem** path[kPathSlots];
        int top = 0;
        path[0] = &root;
        AVLitem* parent = nullptr;
        while (AVLitem* node = *path[top]) {
            const int c = TKeyOrder<K>::Compare(key, KeyOf(node->element));
            if (c == 0) {
                return {&node->element, true, false};
            }
            if (top + 1 >= kPathSlots) {
                return {nullptr, false, false};
            }
            parent = node;
            path[++top] = c < 0 ? &node->left : &node->right;
        }
        void* memory = A::Alloc(sizeof(AVLitem));
        if (!memory) {
            return {nullptr, false, false};
        }
        AVLitem* item = static_cast<AVLitem*>(memory);
        item->parent = parent;
        item->left = nullptr;
        item->right = nullptr;
        item->stamp = serial + 1;
        new (&item->element) E(key);
        item->balance = 0;
        item->lock = 1;
        *path[top] = item;
        ++count;
        ++serial;

        bool grew = true;
        for (int i = top - 1; i >= 0 && grew; --i) {
            AVLitem** link = path[i];
            AVLitem* a = *link;
            const int8_t old = a->balance;
            if (old != 0) {
                grew = false;
            }
            if (path[i + 1] == &a->right) {
                if (old <= 0) {
                    ++a->balance;
                } else if (a->right->balance == 1) {
                    RotateLeft(link);
                } else {
                    RotateRightLeft(link);
                }
            } else {
                if (old >= 0) {
                    --a->balance;
                } else if (a->left->balance == -1) {
                    RotateRight(link);
                } else {
                    RotateLeftRight(link);
                }
            }
        }
        height += grew ? 1 : 0;
        return {&item->element, false, grew};
    }

    // Erases the element of key: 0 when absent (nothing changes) or when the height stayed, -1 when
    // the height shrank. The tree keeps its height field itself.
    int8_t Remove(const K& key) {
        AVLitem** path[kPathSlots];
        int top = 0;
        path[0] = &root;
        while (AVLitem* node = *path[top]) {
            const int c = TKeyOrder<K>::Compare(key, KeyOf(node->element));
            if (c == 0) {
                break;
            }
            path[++top] = c < 0 ? &node->left : &node->right;
        }
        AVLitem* d = *path[top];
        if (!d) {
            return 0;
        }
        --count;
        ++serial;
        AVLitem** link = path[top];
        if (!d->right) {
            *link = d->left;
            if (d->left) {
                d->left->parent = d->parent;
            }
        } else if (!d->left) {
            *link = d->right;
            d->right->parent = d->parent;
        } else {
            // The in-order predecessor takes d's place; nodes move, elements do not.
            const int dTop = top;
            path[++top] = &d->left;
            AVLitem* p = d->left;
            while (p->right) {
                path[++top] = &p->right;
                p = p->right;
            }
            *path[top] = p->left;
            if (p->left) {
                p->left->parent = p->parent;
            }
            p->parent = d->parent;
            p->left = d->left;
            p->right = d->right;
            p->balance = d->balance;
            if (p->left) {
                p->left->parent = p;
            }
            p->right->parent = p;
            *link = p;
            path[dTop + 1] = &p->left;
        }
        ReleaseNode(d);

        for (int i = top - 1; i >= 0; --i) {
            AVLitem** at = path[i];
            AVLitem* a = *at;
            bool unchanged;
            if (path[i + 1] == &a->left) {
                if (a->balance <= 0) {
                    unchanged = a->balance == 0;
                    ++a->balance;
                } else if (a->right->balance >= 0) {
                    unchanged = a->right->balance == 0;
                    RotateLeft(at);
                } else {
                    unchanged = false;
                    RotateRightLeft(at);
                }
            } else {
                if (a->balance >= 0) {
                    unchanged = a->balance == 0;
                    --a->balance;
                } else if (a->left->balance <= 0) {
                    unchanged = a->left->balance == 0;
                    RotateRight(at);
                } else {
                    unchanged = false;
                    RotateLeftRight(at);
                }
            }
            if (unchanged) {
                return 0;
            }
        }
        --height;
        return -1;
    }

    uint32_t Count() const { return count; }
    bool IsEmpty() const { return count == 0; }

    // Maps only: the value of key, or null when the key is absent.
    auto* FindValue(const K& key) const requires(!std::is_same_v<E, K>) {
        AVLitem* node = Find(key);
        return node ? &node->element.value : nullptr;
    }

    // Maps only: insert-or-assign. The node of an existing key stays (with its stamp); only the value is
    // assigned. False when a new node could not be allocated.
    template <typename V>
    bool Set(const K& key, const V& value) requires(!std::is_same_v<E, K>) {
        E* element = FindOrInsert(key).element;
        if (!element) {
            return false;
        }
        element->value = value;
        return true;
    }

    // Unlinks and releases every node; on an empty tree nothing changes.
    void Clear() {
        if (!root) {
            return;
        }
        ReleaseAll();
        root = nullptr;
        count = 0;
        height = 0;
        ++serial;
    }

    // An iterator's hold on a node, and its release (which destroys an unlinked node at the last one).
    static void HoldNode(AVLitem* node) { ++node->lock; }
    static void ReleaseNode(AVLitem* node) {
        if (--node->lock == 0) {
            node->element.~E();
            A::Free(node);
        }
    }

    AVLitem* root = nullptr;
    uint32_t count = 0;
    uint32_t serial = 0;
    uint8_t iteratorCount = 0;
    uint8_t height = 0;

private:
    // Room for any height an AVL tree of 32-bit counts can reach, plus the root link.
    static constexpr int kPathSlots = 48;

    void ReleaseAll() {
        if (root) {
            DestroySubtree(root);
            ReleaseNode(root);
        }
    }

    static void DestroySubtree(AVLitem* node) {
        if (AVLitem* left = node->left) {
            DestroySubtree(left);
            ReleaseNode(left);
        }
        if (AVLitem* right = node->right) {
            DestroySubtree(right);
            ReleaseNode(right);
        }
    }

    // A copy of a subtree with stamps 0 and holds 1; null (and nothing left allocated) when memory ran out.
    static AVLitem* CloneSubtree(const AVLitem* node) {
        void* memory = A::Alloc(sizeof(AVLitem));
        if (!memory) {
            return nullptr;
        }
        AVLitem* copy = static_cast<AVLitem*>(memory);
        copy->parent = nullptr;
        copy->left = nullptr;
        copy->right = nullptr;
        copy->stamp = 0;
        new (&copy->element) E(node->element);
        copy->balance = node->balance;
        copy->lock = 1;
        bool complete = true;
        if (node->left) {
            copy->left = CloneSubtree(node->left);
            complete = copy->left != nullptr;
        }
        if (complete && node->right) {
            copy->right = CloneSubtree(node->right);
            complete = copy->right != nullptr;
        }
        if (copy->left) {
            copy->left->parent = copy;
        }
        if (copy->right) {
            copy->right->parent = copy;
        }
        if (!complete) {
            DestroySubtree(copy);
            ReleaseNode(copy);
            return nullptr;
        }
        return copy;
    }

    void CopyFrom(const AVLtree& other) {
        root = other.root ? CloneSubtree(other.root) : nullptr;
        count = root ? other.count : 0;
        height = root ? other.height : 0;
        serial = 1;
        iteratorCount = 0;
    }

    static void RotateLeft(AVLitem** link) {
        AVLitem* a = *link;
        AVLitem* b = a->right;
        a->right = b->left;
        if (b->left) {
            b->left->parent = a;
        }
        b->left = a;
        b->parent = a->parent;
        a->parent = b;
        *link = b;
        --b->balance;
        a->balance = int8_t(-b->balance);
    }

    static void RotateRight(AVLitem** link) {
        AVLitem* a = *link;
        AVLitem* b = a->left;
        a->left = b->right;
        if (b->right) {
            b->right->parent = a;
        }
        b->right = a;
        b->parent = a->parent;
        a->parent = b;
        *link = b;
        ++b->balance;
        a->balance = int8_t(-b->balance);
    }

    static void RotateRightLeft(AVLitem** link) {
        AVLitem* a = *link;
        AVLitem* b = a->right;
        AVLitem* c = b->left;
        a->right = c->left;
        if (c->left) {
            c->left->parent = a;
        }
        b->left = c->right;
        if (c->right) {
            c->right->parent = b;
        }
        c->left = a;
        c->right = b;
        c->parent = a->parent;
        a->parent = c;
        b->parent = c;
        *link = c;
        a->balance = c->balance == 1 ? -1 : 0;
        b->balance = c->balance == -1 ? 1 : 0;
        c->balance = 0;
    }

    static void RotateLeftRight(AVLitem** link) {
        AVLitem* a = *link;
        AVLitem* b = a->left;
        AVLitem* c = b->right;
        a->left = c->right;
        if (c->right) {
            c->right->parent = a;
        }
        b->right = c->left;
        if (c->left) {
            c->left->parent = b;
        }
        c->right = a;
        c->left = b;
        c->parent = a->parent;
        a->parent = c;
        b->parent = c;
        *link = c;
        b->balance = c->balance == 1 ? -1 : 0;
        a->balance = c->balance == -1 ? 1 : 0;
        c->balance = 0;
    }
};
