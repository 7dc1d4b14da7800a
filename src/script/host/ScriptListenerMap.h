// ScriptListenerMap: console-variable names mapped to the script functions that listen to them.
#pragma once

// Pairs are kept in ascending order of the name's interned container (identity, not text), so equal texts
// are equal keys and lookups are a binary search. A name may hold several pairs; a new pair goes right after
// the name's first pair, so the first registered stays first. Used on the thread that runs the VM.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "script/host/ScriptObject.h"

struct ScriptListenerPair {
    String key;
    ScriptObject value;
};

class ScriptListenerMap {
public:
    // The first pair of the name, or null.
    ScriptListenerPair* Find(const String& key);
    // Adds a pair right after the first pair of the same name (at its place in the order when the name is new);
    // the inserted pair, or null when the array could not grow.
    ScriptListenerPair* Insert(const String& key, const SCRawObject& value);
    // Releases every pair (value, then name) and empties the map.
    void Clear();
    uint32_t Count() const { return m_pairs.Count(); }
    const ScriptListenerPair& operator[](uint32_t i) const { return m_pairs[i]; }

private:
    // Index of the first pair whose key is not below `key`.
    uint32_t Bound(const String& key) const;

    TDynArray<ScriptListenerPair, TaggedAllocator<MEMTAG_DYNARRAY>> m_pairs;
};
