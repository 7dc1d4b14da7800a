// The bounded archive reader: central directory, local headers, inflate and CRC over bytes in memory.
#include "saves/SaveArchiveReader.h"

#include <zlib.h>

#include <cstring>

#include "platform/os/FileHandle.h"

namespace SaveArchiveReaderLocal {

// Reads zip archives held in memory. Open finds the end record by searching backwards, then walks
// the central directory it points to and keeps one record per entry. ReadEntry looks a name up in
// those records, follows the offset to the local header, unpacks the data and compares the CRC
// before handing anything out. Offsets and lengths from the archive are checked against the byte
// range before they are followed, so the order of checks and reads matters. LoadFile can supply
// the bytes, which the caller keeps.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndBytes = 22;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool Inflate(const uint8_t* packed, uint32_t packedSize, uint8_t* out, uint32_t size) {
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    // Negative window bits select raw deflate, the form zip entries use, with no zlib header or
    // trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = packedSize;
    z.next_out = out;
    z.avail_out = size;
    // A stream longer than declared stops short of its end and is refused.
    const int result = inflate(&z, Z_FINISH);
    const bool ok = result == Z_STREAM_END && z.total_out == size;
    // Runs on success and failure alike, as zlib's internal state would leak otherwise.
    inflateEnd(&z);
    return ok;
}

}  // namespace SaveArchiveReaderLocal

bool CSaveArchiveReader::LoadFile(std::string_view path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    iq::os::FileHandle file;
    if (!file.OpenRead(path)) return false;
    const int64_t size = file.GetSize();
    if (size < 0 || uint64_t(size) > kMaxArchiveBytes) return false;
    bytes.resize(size_t(size));
    size_t done = 0;
    while (done < bytes.size()) {
        // Read may deliver less than asked, hence the loop; a result of 0 or less ends it, and the
        // size comparison below turns that into a failure.
        const int got = file.Read(bytes.data() + done, int(std::min<size_t>(bytes.size() - done, 1u << 30)));
        if (got <= 0) break;
        done += size_t(got);
    }
    if (done != bytes.size()) {
        bytes.clear();
        return false;
    }
    return true;
}

bool CSaveArchiveReader::Open(const uint8_t* bytes, size_t size) {
    using namespace SaveArchiveReaderLocal;
    data = bytes;
    length = size;
    entries.clear();
    if (!bytes || size < kEndBytes) return false;
    // The end record sits at the end, behind a comment of at most 65,535 bytes; the last one whose
    // comment reaches exactly the end of the bytes wins.
    size_t end = size;
    // For 100,000 bytes the search runs from offset 99,978 down to 34,443; for a short archive it
    // goes down to 0.
    const size_t lowest = size - kEndBytes > 65535 ? size - kEndBytes - 65535 : 0;
    // Starts one too high because the condition decrements before the body runs. With exactly 22
    // bytes, offset 0 is still tested.
    for (size_t at = size - kEndBytes + 1; at-- > lowest;) {
        if (U32(bytes + at) == kEndSignature && at + kEndBytes + U16(bytes + at + 20) == size) {
            end = at;
            break;
        }
    }
    // A match lies at least 22 bytes before the end, so the value size can only mean that none was
    // found.
    if (end == size) return false;
    const uint8_t* record = bytes + end;
    const uint16_t count = U16(record + 10);
    const uint32_t directorySize = U32(record + 12);
    const uint32_t directoryOffset = U32(record + 16);
    // Archives split over several disks are refused: both disk numbers must be 0 and the count on
    // this disk must equal the total.
    if (U16(record + 4) != 0 || U16(record + 6) != 0 || U16(record + 8) != count) return false;
    // Added in 64 bits, since two 32-bit values could wrap round and pass the test.
    if (uint64_t(directoryOffset) + directorySize > end) return false;

    size_t at = directoryOffset;
    const size_t directoryEnd = size_t(directoryOffset) + directorySize;
    for (uint16_t i = 0; i < count; ++i) {
        if (at + kCentralBytes > directoryEnd) return false;
        const uint8_t* p = bytes + at;
        if (U32(p) != kCentralSignature) return false;
        SEntry entry;
        entry.flags = U16(p + 8);
        entry.method = U16(p + 10);
        entry.crc = U32(p + 16);
        entry.packedSize = U32(p + 20);
        entry.size = U32(p + 24);
        const size_t nameLength = U16(p + 28);
        const size_t extra = size_t(U16(p + 30)) + U16(p + 32);
        entry.localOffset = U32(p + 42);
        if (at + kCentralBytes + nameLength + extra > directoryEnd) return false;
        // The name is a view into the archive's bytes, not a copy, and is made only after its
        // length has been checked.
        entry.name = std::string_view(reinterpret_cast<const char*>(p + kCentralBytes), nameLength);
        entries.push_back(entry);
        // A 4-character name without extra field or comment advances by 50 bytes.
        at += kCentralBytes + nameLength + extra;
    }
    return true;
}

const CSaveArchiveReader::SEntry* CSaveArchiveReader::Find(std::string_view name) const {
    // The first entry wins when a name occurs twice.
    for (const SEntry& entry : entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

int64_t CSaveArchiveReader::GetEntrySize(std::string_view name) const {
    const SEntry* entry = Find(name);
    return entry ? int64_t(entry->size) : -1;
}

bool CSaveArchiveReader::ReadEntry(std::string_view name, std::vector<uint8_t>& out, size_t maxBytes) const {
    using namespace SaveArchiveReaderLocal;
    out.clear();
    const SEntry* entry = Find(name);
    // The declared size is limited here, before it decides the allocation below.
    if (!entry || entry->size > kMaxEntryBytes) return false;
    // Encrypted entries (bit 0) are refused; so is every method but deflate and stored.
    if ((entry->flags & 1) || (entry->method != 8 && entry->method != 0)) return false;
    const uint64_t local = entry->localOffset;
    if (local + kLocalBytes > length || U32(data + local) != kLocalSignature) return false;
    // The local header has its own name and extra lengths, which may differ from the directory's;
    // sizes and CRC come from the directory.
    const uint64_t start = local + kLocalBytes + U16(data + local + 26) + U16(data + local + 28);
    if (start + entry->packedSize > length) return false;
    const uint8_t* packed = data + start;

    std::vector<uint8_t> bytes(entry->size);
    uint8_t none = 0;
    // An empty vector may have a null data pointer, and zlib refuses a null output, so an empty
    // entry gets one spare byte as its target.
    uint8_t* target = entry->size ? bytes.data() : &none;
    if (entry->method == 0) {
        if (entry->packedSize != entry->size) return false;
        if (entry->size) std::memcpy(bytes.data(), packed, entry->size);
    } else if (!Inflate(packed, entry->packedSize, target, entry->size)) {
        return false;
    }
    if (uint32_t(crc32(0L, bytes.data(), uInt(bytes.size()))) != entry->crc) return false;
    // Cut only after the CRC, which covers the whole entry, so a caller wanting just the first
    // bytes still gets the full check.
    if (bytes.size() > maxBytes) bytes.resize(maxBytes);
    out.swap(bytes);
    return true;
}
