// CStringScratch: the temporary text an operation builds before interning its result.
#pragma once

#include <cstdint>

#include "core/String.h"

// length + 1 bytes of memory tag 12, freed with the scratch. A failed allocation leaves it without
// characters, and interning it then gives the empty String.
class CStringScratch {
public:
    explicit CStringScratch(int32_t length);
    ~CStringScratch();
    CStringScratch(const CStringScratch&) = delete;
    CStringScratch& operator=(const CStringScratch&) = delete;

    char* Chars() { return m_chars; }
    // Zero-terminates at the length and interns the text.
    String Intern();

private:
    char* m_chars = nullptr;
    int32_t m_length = 0;
};

// The count characters at chars as an interned String (through a scratch).
String MakeString(const char* chars, int32_t count);
