// SCBlob: a growable byte buffer in memory, the stream of the script class blob.
#pragma once

// Writing past the end grows the blob (capacity at least doubles); Resize sets the capacity exactly and never
// raises the length. The buffer comes from the script allocator and is returned with the capacity it has.

#include "script/vm/SCStream.h"

class SCBlob : public SCStream {
public:
    // An owning blob of `size` zero bytes at position 0 (size >= 0).
    explicit SCBlob(int32_t size);
    ~SCBlob() override;
    SCBlob(const SCBlob&) = delete;
    SCBlob& operator=(const SCBlob&) = delete;

    int32_t Read(void* buffer, int32_t size) override;
    int32_t Write(const void* buffer, int32_t size) override;
    int32_t Flush() override { return 0; }
    int32_t Tell() override { return m_nPos; }
    int32_t Len() override { return m_nSize; }
    int32_t Seek(int32_t offset, int32_t origin) override;
    bool IsValid() override { return m_pBuf != nullptr; }
    bool EOS() override { return m_nPos == m_nSize; }

    // Reallocates the buffer to exactly n bytes; false for a blob that does not own its buffer or for n < 0.
    bool Resize(int32_t n);
    // Reverses the bytes of each 2-byte (4-byte) unit of the contents.
    void SwapWords();
    void SwapDWords();

    uint8_t* GetBuf() { return m_pBuf; }
    int32_t Capacity() const { return m_nAllocated; }

private:
    int32_t m_nSize = 0;
    int32_t m_nAllocated = 0;
    int32_t m_nPos = 0;
    uint8_t* m_pBuf = nullptr;
    bool m_bOwns = true;
};
