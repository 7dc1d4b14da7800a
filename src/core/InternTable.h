// The string intern table: 8192 buckets of AVL trees keyed by text, and its hash.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/AVLtree.h"
#include "core/MemoryManager.h"
#include "core/String.h"

// Bucket keys order by length first, then by the first differing byte read as a signed 8-bit value.
template <>
struct TKeyOrder<CStringBuffer, void> {
    static int Compare(const CStringBuffer& key, const CStringBuffer& nodeKey) {
        if (key.length != nodeKey.length) {
            return key.length < nodeKey.length ? -1 : 1;
        }
        const int32_t n = key.length - 1;
        int32_t i = 0;
        // Eight bytes at a time to the first difference (texts often share long path prefixes).
        for (; i + 8 <= n; i += 8) {
            uint64_t a, b;
            memcpy(&a, key.chars + i, 8);
            memcpy(&b, nodeKey.chars + i, 8);
            if (a != b) {
                i += __builtin_ctzll(a ^ b) / 8;
                return SignedOrder(key.chars[i], nodeKey.chars[i]);
            }
        }
        for (; i < n; ++i) {
            if (key.chars[i] != nodeKey.chars[i]) {
                return SignedOrder(key.chars[i], nodeKey.chars[i]);
            }
        }
        return 0;
    }

private:
    static int SignedOrder(char a, char b) {
        return static_cast<signed char>(a) < static_cast<signed char>(b) ? -1 : 1;
    }
};

// Each node holds its own copy of the text (the key) and the container's address.
using CInternBucket =
    AVLtree<TConstKeyPair<CStringBuffer, CStringContainer*>, CStringBuffer, TaggedAllocator<MEMTAG_STRING>>;

constexpr uint32_t kInternBuckets = 8192;
// Bucket 8191 exists but no hash chooses it.
constexpr uint32_t kInternHashModulus = 8191;

// Guarded by the global reference lock.
extern CInternBucket g_internTable[kInternBuckets];

// MurmurHash2 of the text without its zero, over at most its first 128 bytes.
uint32_t InternHash(const CStringBuffer& text);
