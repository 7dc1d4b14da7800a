// SCUtf8Source: the UTF-8 decoding step in front of the lexer.
#include "script/vm/SCUtf8Source.h"

int32_t SCUtf8Source::Next() {
    uint8_t lead;
    if (!m_readByte(m_user, &lead)) return 0;
    if (lead < 0x80) return lead;

    int length;
    uint32_t code;
    uint32_t smallest;  // below this the sequence is an overlong form of a shorter one
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        return SCLEX_INVALID_CHARACTER;  // a continuation byte, C0/C1 (always overlong) or F5..FF
    }
    for (int i = 1; i < length; ++i) {
        uint8_t next;
        if (!m_readByte(m_user, &next) || (next & 0xC0) != 0x80) return SCLEX_INVALID_CHARACTER;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return SCLEX_INVALID_CHARACTER;
    return static_cast<int32_t>(code);
}
