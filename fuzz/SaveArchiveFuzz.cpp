// libFuzzer entry for save archives: any bytes must be read (or refused) without a fault by the save list's row
// reading, and by the load's steps: the meta element, the creature states of "data" and the script values of a
// "bin" entry that starts with the "BIN" marker. Mutated entries rarely keep a matching CRC, so the bytes run a
// second time with every entry's CRC set to what its data gives: that copy reaches the entries' readers.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "anim/AnimTreeState.h"
#include "core/FileDataSimpleXMLNode.h"
#include "saves/SaveArchiveReader.h"
#include "saves/SaveSystem.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptValueReader.h"

namespace SaveArchiveFuzzLocal {

class CEntryReader : public IArchiveReader {
public:
    explicit CEntryReader(const std::vector<uint8_t>& bytes) : data(bytes) {}
    bool Read(void* buffer, uint32_t count) override {
        if (data.size() - pos < count) return false;
        std::copy(data.begin() + long(pos), data.begin() + long(pos + count), static_cast<uint8_t*>(buffer));
        pos += count;
        return true;
    }

private:
    const std::vector<uint8_t>& data;
    size_t pos = 0;
};

uint32_t U16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

// The CRC of an entry's data as the reader will produce it: stored bytes as they are, deflated ones inflated
// to the declared size (at most 1 MiB here). False when the data cannot give the declared size.
bool EntryCrc(const uint8_t* packed, uint32_t packedSize, uint16_t method, uint32_t size, uint32_t& crc) {
    if (method == 0) {
        if (packedSize != size) return false;
        crc = uint32_t(crc32(0L, packed, size));
        return true;
    }
    if (method != 8 || size > (1u << 20)) return false;
    std::vector<uint8_t> out(size ? size : 1);
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = packedSize;
    z.next_out = out.data();
    z.avail_out = size;
    const bool ok = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == size;
    inflateEnd(&z);
    if (ok) crc = uint32_t(crc32(0L, out.data(), size));
    return ok;
}

// Sets the central directory's CRC of every entry whose data can be read to what that data gives. False when
// nothing changed.
bool FixCrcs(std::vector<uint8_t>& bytes) {
    const size_t size = bytes.size();
    if (size < 22) return false;
    uint8_t* b = bytes.data();
    size_t end = size;
    const size_t lowest = size - 22 > 65535 ? size - 22 - 65535 : 0;
    for (size_t at = size - 22 + 1; at-- > lowest;) {
        if (U32(b + at) == 0x06054b50 && at + 22 + U16(b + at + 20) == size) {
            end = at;
            break;
        }
    }
    if (end == size) return false;
    const uint32_t count = U16(b + end + 10);
    const uint64_t directoryEnd = uint64_t(U32(b + end + 16)) + U32(b + end + 12);
    if (directoryEnd > end) return false;
    bool changed = false;
    size_t at = U32(b + end + 16);
    for (uint32_t i = 0; i < count && at + 46 <= directoryEnd && U32(b + at) == 0x02014b50; ++i) {
        uint8_t* p = b + at;
        const uint64_t local = U32(p + 42);
        if (local + 30 <= size && U32(b + local) == 0x04034b50) {
            const uint64_t start = local + 30 + U16(b + local + 26) + U16(b + local + 28);
            const uint32_t packedSize = U32(p + 20);
            uint32_t crc = 0;
            if (start + packedSize <= size &&
                EntryCrc(b + start, packedSize, uint16_t(U16(p + 10)), U32(p + 24), crc) && crc != U32(p + 16)) {
                Put32(p + 16, crc);
                changed = true;
            }
        }
        at += 46 + U16(p + 28) + U16(p + 30) + U16(p + 32);
    }
    return changed;
}

// The save list's row reading and the load's steps over one archive.
void ReadArchive(HSCRIPTVM vm, const uint8_t* data, size_t size) {
    CSaveSystem::CSave row;
    std::vector<uint8_t> screenshot;
    CSaveSystem::ReadListRow(data, size, String("save_fuzz"), row, screenshot);

    CSaveArchiveReader reader;
    if (!reader.Open(data, size)) return;
    std::vector<uint8_t> entry;
    if (reader.ReadEntry("meta", entry, CSaveSystem::kLoadMetaBytes - 1)) {
        entry.push_back(0);
        CFileDataSimpleXMLNode::Parse(String(reinterpret_cast<const char*>(entry.data())));
    }
    if (reader.ReadEntry("data", entry)) {
        CCreatureAnimStateStore store;
        CEntryReader in(entry);
        CSaveSystem::ReadAnimationStates(store, in);
    }
    if (reader.ReadEntry("bin", entry)) {
        const uint8_t* rest = nullptr;
        if (entry.size() >= 3 && CSaveSystem::HasBinaryMarker(3, entry.data(), rest)) {
            SCObject value;
            ReadScriptValueFromBuffer(vm, rest, uint32_t(entry.size() - 3), value);
        }
    }
}

}  // namespace SaveArchiveFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace SaveArchiveFuzzLocal;
    static HSCRIPTVM vm = sc_open(64);
    ReadArchive(vm, data, size);
    std::vector<uint8_t> fixed(data, data + size);
    if (FixCrcs(fixed)) {
        ReadArchive(vm, fixed.data(), fixed.size());
    }
    return 0;
}
