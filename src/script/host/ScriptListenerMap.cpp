// ScriptListenerMap: sorted insert and binary search by the names' container identity.
#include "script/host/ScriptListenerMap.h"

namespace ScriptListenerMapLocal {
uintptr_t KeyOrder(const String& key) { return reinterpret_cast<uintptr_t>(key.Get()); }
}  // namespace ScriptListenerMapLocal

uint32_t ScriptListenerMap::Bound(const String& key) const {
    const uintptr_t wanted = ScriptListenerMapLocal::KeyOrder(key);
    uint32_t lo = 0;
    uint32_t hi = m_pairs.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uintptr_t at = ScriptListenerMapLocal::KeyOrder(m_pairs[mid].key);
        if (at < wanted)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

ScriptListenerPair* ScriptListenerMap::Find(const String& key) {
    const uint32_t at = Bound(key);
    if (at < m_pairs.Count() && m_pairs[at].key == key) return &m_pairs[at];
    return nullptr;
}

ScriptListenerPair* ScriptListenerMap::Insert(const String& key, const SCRawObject& value) {
    uint32_t at = Bound(key);
    if (at < m_pairs.Count() && m_pairs[at].key == key) ++at;
    return m_pairs.Insert(at, ScriptListenerPair{key, ScriptObject(value)});
}

void ScriptListenerMap::Clear() {
    // Values go before their names, and all of them before the block is reused.
    for (uint32_t i = 0; i < m_pairs.Count(); ++i) m_pairs[i].value.SetNull();
    m_pairs.Clear();
}
