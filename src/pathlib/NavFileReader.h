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
    explicit CNavFileReader(IFile& file) : file_(file) {}

    bool Bytes(void* destination, uint32_t count) {
        if (!ok_ || count == 0) {
            return ok_;
        }
        if (count > uint32_t(INT32_MAX) || file_.Read(destination, int(count)) != int(count)) {
            ok_ = false;
        }
        return ok_;
    }
    bool U8(uint8_t& value) { return Bytes(&value, 1); }
    bool U16(uint16_t& value) { return Bytes(&value, 2); }
    bool U32(uint32_t& value) { return Bytes(&value, 4); }
    bool F32(float& value) { return Bytes(&value, 4); }

    bool Ok() const { return ok_; }
    bool AtEnd() const { return file_.IsEOF(); }

private:
    IFile& file_;
    bool ok_ = true;
};

}  // namespace PathLib
