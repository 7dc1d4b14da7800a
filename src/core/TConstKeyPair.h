// TConstKeyPair<K, V>: the element of an ordered map, its key followed by its value.
#pragma once

// The tree orders map elements by `key`; `value` is default-constructed when a key is inserted alone.
template <typename K, typename V>
struct TConstKeyPair {
    TConstKeyPair() = default;
    explicit TConstKeyPair(const K& k) : key(k), value() {}
    TConstKeyPair(const K& k, const V& v) : key(k), value(v) {}

    K key;
    V value;
};
