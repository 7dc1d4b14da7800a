// CStringScratch: tag-12 scratch texts and their interning.
#include "core/StringScratch.h"

#include <cstring>

#include "core/MemoryManager.h"

CStringScratch::CStringScratch(int32_t length) : m_length(length < 0 ? 0 : length) {
    // The extra byte holds the terminator that Intern writes, so even a length of 0 allocates one
    // byte.
    m_chars = static_cast<char*>(g_memoryManager->Alloc(uint32_t(m_length) + 1, MEMTAG_STRING));
}

CStringScratch::~CStringScratch() { g_memoryManager->Free(m_chars); }

String CStringScratch::Intern() {
    if (!m_chars || m_length == 0) {
        return g_emptyString;
    }
    m_chars[m_length] = '\0';
    // Both sizes count the terminator: a 3-character text passes 4 and 4.
    return String(CStringBuffer{m_chars, m_length + 1, m_length + 1});
}

String MakeString(const char* chars, int32_t count) {
    // Refusing negative counts here also keeps the size_t conversion below from wrapping to a huge
    // size.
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
