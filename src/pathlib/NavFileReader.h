// PathLib::CNavFileReader: checked little-endian reads of the navigation files.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/File.h"

namespace PathLib {

// Every read must deliver all its bytes; the first short read makes the reader fail for good, so a loader
// can read a whole record and test once. Values are little-endian, as is every platform the engine runs on.
class CNavFileReader {
public:
    explicit CNavFileReader(IFile& file) : m_file(file) {}

    bool Bytes(void* destination, uint32_t count) {
        if (!m_ok || count == 0) {
            return m_ok;
        }
        if (count > uint32_t(INT32_MAX) || m_file.Read(destination, int(count)) != int(count)) {
            m_ok = false;
        }
        return m_ok;
    }
    bool U8(uint8_t& value) { return Bytes(&value, 1); }
    bool U16(uint16_t& value) { return Bytes(&value, 2); }
    bool U32(uint32_t& value) { return Bytes(&value, 4); }
    bool F32(float& value) { return Bytes(&value, 4); }

    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_file.IsEOF(); }

private:
    IFile& m_file;
    bool m_ok = true;
};

}  // namespace PathLib
