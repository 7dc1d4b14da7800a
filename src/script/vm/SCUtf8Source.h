// SCUtf8Source: decodes a UTF-8 script source into the characters the lexer reads.
#pragma once

// The script loader compiles a file that starts with the UTF-8 byte-order mark through this source. Each
// character is returned as its code point; the lexer takes 1..255 as one byte and reports anything above as
// "Invalid character". A malformed sequence (a stray continuation byte, a bad lead byte, an overlong form, a
// surrogate, a sequence cut short by the end of the input) is SCLEX_INVALID_CHARACTER, so the lexer reports it
// instead of the source ending there. A zero byte still ends the input.

#include <cstdint>

#include "script/vm/SCLexer.h"

class SCUtf8Source {
public:
    // Reads one byte of the source into `byte`; false at the end of the input.
    typedef bool (*ReadByteFunc)(void* user, uint8_t* byte);

    SCUtf8Source(ReadByteFunc readByte, void* user) : m_readByte(readByte), m_user(user) {}

    // The next character: its code point, 0 at the end of the input, or SCLEX_INVALID_CHARACTER.
    int32_t Next();

    // An SCLEXREADFUNC whose user pointer is an SCUtf8Source.
    static int32_t Read(void* source) { return static_cast<SCUtf8Source*>(source)->Next(); }

private:
    ReadByteFunc m_readByte;
    void* m_user;
};
