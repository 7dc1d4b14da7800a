// TSortedStringTable: a TDynArray of String-keyed records kept in the order of the keys' containers.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/String.h"

// The records' first field is their String key (`name`, else `key`); the owner keeps them ascending by the
// address of the key's interned container, so a lookup is a bisection over addresses, with no text compared.
template <typename T, typename Allocator = TaggedAllocator<MEMTAG_DYNARRAY>>
class TSortedStringTable : public TDynArray<T, Allocator> {
public:
    using TDynArray<T, Allocator>::TDynArray;

    // The record whose key holds the same container as key, else end().
    T* Find(const String& key) { return this->Data() + FindIndex(key); }
    const T* Find(const String& key) const { return this->Data() + FindIndex(key); }

    // Where a record with this key belongs: the first index whose key's container does not lie below it.
    uint32_t LowerBound(const String& key) const {
        return DynArrayDetail::LowerBound(this->Data(), this->Count(), Address(key), &KeyAddress);
    }

private:
    static uintptr_t Address(const String& s) { return reinterpret_cast<uintptr_t>(s.Get()); }
    static uintptr_t KeyAddress(const T& record) {
        if constexpr (requires { record.name; }) {
            return Address(record.name);
        } else {
            return Address(record.key);
        }
    }
    uint32_t FindIndex(const String& key) const {
        const uint32_t at = LowerBound(key);
        return at < this->Count() && KeyAddress(this->Data()[at]) == Address(key) ? at : this->Count();
    }
};
