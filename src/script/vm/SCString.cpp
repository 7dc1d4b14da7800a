// The string hash and the intern table.
#include "script/vm/SCString.h"

#include <cstring>

#include "core/MemoryManager.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/ScriptMemory.h"

namespace ScStringLocal {

// One round of the hash: the character is a signed byte widened to 16 bits, so 0xE9 adds 0xFFE9.
inline uint32_t HashRound(uint32_t h, signed char ch) {
    return h ^ ((h << 5) + (h >> 2) + (uint32_t(int32_t(ch)) & 0xFFFFu));
}

// HashString, inlined where strings are interned.
[[gnu::always_inline]] inline uint32_t HashText(const char* text, int32_t length) {
    uint32_t h = uint32_t(length);
    const signed char* p = reinterpret_cast<const signed char*>(text);
    if (length < 64) {
        // Step 1: every character, four rounds per turn so the loop test does not sit on the chain.
        const signed char* end = p + length;
        for (; end - p >= 4; p += 4) h = HashRound(HashRound(HashRound(HashRound(h, p[0]), p[1]), p[2]), p[3]);
        for (; p < end; ++p) h = HashRound(h, *p);
        return h;
    }
    uint32_t step = (uint32_t(length) >> 5) | 1;
    for (uint32_t remaining = uint32_t(length); remaining >= step; remaining -= step) h = HashRound(h, *p++);
    return h;
}

inline SCString* FindInChain(SCString* s, const char* text, int32_t length) {
    for (; s; s = s->m_pNext)
        if (s->m_nLen == length && std::memcmp(text, s->m_Val, size_t(length)) == 0) return s;
    return nullptr;
}

// Gives a string block its text and hash and links it at the head of a bucket's chain.
inline void FillAndLink(SCString* s, const char* text, int32_t length, uint32_t hash, SCString*& head) {
    s->m_nLen = length;
    s->m_uHash = hash;
    ScCopyText(s->m_Val, text, length);
    s->m_Val[length] = 0;
    s->m_pNext = head;
    head = s;
}

}  // namespace ScStringLocal

uint32_t HashString(const char* text, int32_t length) { return ScStringLocal::HashText(text, length); }

SCString* SCString::Create(SCSharedState* ss, const char* text, int32_t length) {
    if (length < 0) length = int32_t(std::strlen(text));
    return ss->m_pStringTable->Add(text, length);
}

int32_t SCString::Next(const SCRawObject& refpos, SCObject& outkey, SCObject& outval) const {
    int32_t idx = refpos.IsNull() ? 0 : SCToInteger(refpos);
    if (idx < 0 || idx >= m_nLen) return -1;
    outkey = idx;
    outval = int32_t(static_cast<signed char>(m_Val[idx]));
    return idx + 1;
}

void SCString::Release() { m_pSharedState->m_pStringTable->Remove(this); }

SCStringTable::SCStringTable(SCSharedState* ss) : m_pSharedState(ss) { AllocNodes(4); }

SCStringTable::~SCStringTable() {
    // Strings still counted at this point are not walked; they belong to cycles or leaked holders.
    ScriptMemFree(m_pStrings, sizeof(SCString*) * m_uNumOfSlots);
}

void SCStringTable::AllocNodes(uint32_t size) {
    m_uNumOfSlots = size;
    m_pStrings = static_cast<SCString**>(ScriptMemAlloc(sizeof(SCString*) * size));
    std::memset(m_pStrings, 0, sizeof(SCString*) * size);
}

[[gnu::always_inline]] inline SCString* SCStringTable::Insert(const char* text, int32_t length, uint32_t hash,
                                                              uint32_t bucket) {
    SCString* s = ScriptNew<SCString>(SCString::BlockSize(length));
    s->m_pSharedState = m_pSharedState;
    ScStringLocal::FillAndLink(s, text, length, hash, m_pStrings[bucket]);
    if (++m_uSlotsUsed > m_uNumOfSlots) Resize(m_uNumOfSlots * 2);
    return s;
}

SCString* SCStringTable::Add(const char* text, int32_t length) {
    uint32_t hash = ScStringLocal::HashText(text, length);
    uint32_t bucket = hash & (m_uNumOfSlots - 1);
    if (SCString* found = ScStringLocal::FindInChain(m_pStrings[bucket], text, length)) return found;
    return Insert(text, length, hash, bucket);
}

SCString* SCStringTable::AddInPlaceOf(SCString* dying, const char* text, int32_t length, bool& reused) {
    uint32_t hash = ScStringLocal::HashText(text, length);
    uint32_t bucket = hash & (m_uNumOfSlots - 1);
    reused = false;
    if (SCString* found = ScStringLocal::FindInChain(m_pStrings[bucket], text, length)) return found;
    // The block serves as it is only when the allocator files both sizes under one class; blocks of the
    // system allocator are exactly as large as asked for.
    if (kSystemMallocBuild || dying->m_uRef != 1 || dying->m_pWeakRef) return Insert(text, length, hash, bucket);
    const int sizeClass = ScriptSmallPool::ClassOfSize(SCString::BlockSize(length));
    if (sizeClass == ScriptSmallPool::kNoClass ||
        sizeClass != ScriptSmallPool::ClassOfSize(SCString::BlockSize(dying->m_nLen)))
        return Insert(text, length, hash, bucket);
    // One string leaves the table and one comes in: the count stays and no resize is due.
    Unlink(dying);
    ScStringLocal::FillAndLink(dying, text, length, hash, m_pStrings[bucket]);
    ++m_uSlotsUsed;
    reused = true;
    return dying;
}

void SCStringTable::Resize(uint32_t size) {
    uint32_t oldSize = m_uNumOfSlots;
    SCString** old = m_pStrings;
    AllocNodes(size);
    for (uint32_t i = 0; i < oldSize; ++i) {
        SCString* s = old[i];
        while (s) {
            SCString* next = s->m_pNext;
            uint32_t bucket = s->m_uHash & (size - 1);
            s->m_pNext = m_pStrings[bucket];
            m_pStrings[bucket] = s;
            s = next;
        }
    }
    ScriptMemFree(old, sizeof(SCString*) * oldSize);
}

void SCStringTable::Unlink(SCString* s) {
    SCString** link = &m_pStrings[s->m_uHash & (m_uNumOfSlots - 1)];
    while (*link && *link != s) link = &(*link)->m_pNext;
    if (*link) {
        *link = s->m_pNext;
        --m_uSlotsUsed;
    }
}

void SCStringTable::Remove(SCString* s) {
    Unlink(s);
    if (s->m_pWeakRef) s->ClearWeakRef();
    ScriptDelete(s, SCString::BlockSize(s->m_nLen));
}
