// Interned script strings and the intern table they live in.
#pragma once

// Every script string is created through SCString::Create, which returns the one existing string of the same
// bytes when there is one, so string equality is pointer identity throughout the runtime. Strings are immutable
// and end with a zero byte that is not part of their length. The table only grows (by doubling when the string
// count passes the bucket count); a string unlinks itself when its last count goes.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "script/vm/SCObject.h"

// The string hash: reads at most the first 63 characters (every character of a string shorter than 64 bytes).
uint32_t HashString(const char* text, int32_t length);

// Copies `length` bytes of text; the short texts that strings are mostly made of go without a library call.
inline void ScCopyText(char* out, const char* text, int32_t length) {
    if (length > 16) {
        std::memcpy(out, text, size_t(length));
    } else if (length >= 8) {
        std::memcpy(out, text, 8);
        std::memcpy(out + length - 8, text + length - 8, 8);
    } else if (length >= 4) {
        std::memcpy(out, text, 4);
        std::memcpy(out + length - 4, text + length - 4, 4);
    } else {
        for (int32_t i = 0; i < length; ++i) out[i] = text[i];
    }
}

class SCString : public SCRefCounted {
public:
    // Interns `length` bytes (negative: up to the first zero byte). The new string has count 0.
    static SCString* Create(SCSharedState* ss, const char* text, int32_t length = -1);
    void Release() override;

    // Iteration: key = index, value = the character as a signed integer; the next position or -1 at the end.
    int32_t Next(const SCRawObject& refpos, SCObject& outkey, SCObject& outval) const;

    const char* Text() const { return m_Val; }
    int32_t Length() const { return m_nLen; }
    uint32_t Hash() const { return m_uHash; }

    SCSharedState* m_pSharedState;
    SCString* m_pNext;
    int32_t m_nLen;
    uint32_t m_uHash;
    char m_Val[1];  // m_nLen characters and a zero byte, in the same block

private:
    friend class SCStringTable;
    static size_t BlockSize(int32_t length) { return sizeof(SCString) + size_t(length); }
};

class SCStringTable {
public:
    explicit SCStringTable(SCSharedState* ss);
    ~SCStringTable();
    SCStringTable(const SCStringTable&) = delete;
    SCStringTable& operator=(const SCStringTable&) = delete;

    SCString* Add(const char* text, int32_t length);
    // Interns a text like Add, but on a miss may build the new string in the block of `dying`: a string whose
    // one holder lets go of it for the result (count 1, no weak reference). Returns the interned string; when
    // that is `dying` itself, remade, `reused` is set, `dying`'s old text is gone from the table, and the
    // holder's count now counts the result.
    SCString* AddInPlaceOf(SCString* dying, const char* text, int32_t length, bool& reused);
    // Unlinks and frees a string whose count reached zero.
    void Remove(SCString* s);

    uint32_t BucketCount() const { return m_uNumOfSlots; }
    uint32_t StringCount() const { return m_uSlotsUsed; }

private:
    void Resize(uint32_t size);
    void AllocNodes(uint32_t size);
    // Makes a new string of a text known to be missing, `hash` and `bucket` being its own.
    SCString* Insert(const char* text, int32_t length, uint32_t hash, uint32_t bucket);
    // Unlinks a string from its bucket's chain.
    void Unlink(SCString* s);

    SCSharedState* m_pSharedState;
    SCString** m_pStrings = nullptr;
    uint32_t m_uNumOfSlots = 0;
    uint32_t m_uSlotsUsed = 0;
};
