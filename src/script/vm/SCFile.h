// SCFile: the stream of the script class file, over a script file handle.
#pragma once

// A file opened for reading can only be read and one opened for writing only written; the other direction
// reads or writes nothing. A handle that is 0, bad or closed makes the stream invalid.

#include "script/vm/SCStream.h"

class SCFile : public SCStream {
public:
    SCFile(uint32_t handle, bool owns) : m_uHandle(handle), m_bOwns(owns) {}
    // Closes an owned handle.
    ~SCFile() override;
    SCFile(const SCFile&) = delete;
    SCFile& operator=(const SCFile&) = delete;

    int32_t Read(void* buffer, int32_t size) override;
    int32_t Write(const void* buffer, int32_t size) override;
    int32_t Flush() override;
    int32_t Tell() override;
    int32_t Len() override;
    int32_t Seek(int32_t offset, int32_t origin) override;
    bool IsValid() override;
    bool EOS() override { return Len() == Tell(); }

    uint32_t Handle() const { return m_uHandle; }

private:
    uint32_t m_uHandle;
    bool m_bOwns;
};
