// Bounded text building for crash reports and message boxes: cuts at the buffer's end, never allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes into a caller's buffer; the text is always zero-terminated and never longer than the buffer
// allows (capacity includes the zero). What does not fit is dropped. Safe inside a signal handler.
class CFixedText {
public:
    CFixedText(char* buffer, size_t capacity);

    void Clear();
    void Append(const char* text);
    void Append(const char* text, size_t length);
    void AppendChar(char c);
    // Decimal, zero-padded to minDigits.
    void AppendUnsigned(uint64_t value, int minDigits = 1);
    // Upper-case hexadecimal, zero-padded to minDigits.
    void AppendHex(uint64_t value, int minDigits);
    // Groups of three digits separated by "." (1002003 gives "1.002.003").
    void AppendGrouped(uint64_t value);

    const char* Text() const { return m_buffer; }
    size_t Length() const { return m_length; }

private:
    char* m_buffer;
    size_t m_capacity;
    size_t m_length = 0;
};
