// Bounded text building for crash reports and message boxes: cuts at the buffer's end, never allocates.
#include "core/CrashText.h"

#include <cstring>

// Builds text in a caller's buffer: the appenders all end in Append(text, length), which copies
// what still fits and renews the terminating zero. With a nonzero capacity, m_length stays at or
// below m_capacity - 1, so the room left cannot wrap below zero. A capacity of 0 leaves the buffer
// untouched.
CFixedText::CFixedText(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {
    if (m_capacity > 0) m_buffer[0] = '\0';
}

void CFixedText::Clear() {
    m_length = 0;
    if (m_capacity > 0) m_buffer[0] = '\0';
}

void CFixedText::Append(const char* text, size_t length) {
    if (m_capacity == 0 || text == nullptr) return;
    const size_t room = m_capacity - 1 - m_length;
    if (length > room) length = room;
    memcpy(m_buffer + m_length, text, length);
    m_length += length;
    m_buffer[m_length] = '\0';
}

void CFixedText::Append(const char* text) {
    if (text != nullptr) Append(text, strlen(text));
}

void CFixedText::AppendChar(char c) { Append(&c, 1); }

// Digits are collected lowest first and appended backwards: 7 with minDigits 2 collects "7", "0"
// and gives "07". The do loop gives 0 its one digit.
void CFixedText::AppendUnsigned(uint64_t value, int minDigits) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < int(sizeof(digits)));
    while (count < minDigits && count < int(sizeof(digits))) digits[count++] = '0';
    while (count > 0) AppendChar(digits[--count]);
}

void CFixedText::AppendHex(uint64_t value, int minDigits) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0 && count < int(sizeof(digits)));
    while (count < minDigits && count < int(sizeof(digits))) digits[count++] = '0';
    while (count > 0) AppendChar(digits[--count]);
}

void CFixedText::AppendGrouped(uint64_t value) {
    // Leading group unpadded, every later group three digits wide.
    uint64_t groups[8];
    int count = 0;
    do {
        groups[count++] = value % 1000;
        value /= 1000;
    } while (value != 0);
    // 1002003 was split into 3, 2, 1: the 1 goes out plain, then ".002" and ".003". A 64-bit value
    // needs at most seven groups.
    AppendUnsigned(groups[--count]);
    while (count > 0) {
        AppendChar('.');
        AppendUnsigned(groups[--count], 3);
    }
}
