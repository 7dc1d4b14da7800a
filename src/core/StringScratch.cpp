// CStringScratch: tag-12 scratch texts and their interning.
#include "core/StringScratch.h"

#include <cstring>

#include "core/MemoryManager.h"

CStringScratch::CStringScratch(int32_t length) : length_(length < 0 ? 0 : length) {
    chars_ = static_cast<char*>(g_memoryManager->Alloc(uint32_t(length_) + 1, MEMTAG_STRING));
}

CStringScratch::~CStringScratch() { g_memoryManager->Free(chars_); }

String CStringScratch::Intern() {
    if (!chars_ || length_ == 0) {
        return g_emptyString;
    }
    chars_[length_] = '\0';
    return String(CStringBuffer{chars_, length_ + 1, length_ + 1});
}

String MakeString(const char* chars, int32_t count) {
    if (count <= 0) {
        return g_emptyString;
    }
    CStringScratch scratch(count);
    if (!scratch.Chars()) {
        return g_emptyString;
    }
    memcpy(scratch.Chars(), chars, size_t(count));
    return scratch.Intern();
}
