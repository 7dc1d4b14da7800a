// CSaveArchiveReader: the one reader of save and profile archives, over an archive read whole into memory.
#pragma once

// Nothing in the archive is trusted: an entry is found by its exact name, its declared size may not pass
// 64 MiB, it must inflate (or, stored, copy) to exactly that size and match its CRC. Damaged, foreign or
// encrypted archives and entries are refused with false, never a fault. The reader keeps a pointer to the
// bytes given to Open; they must outlive it. Any thread; one reader per thread.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class CSaveArchiveReader {
public:
    static constexpr uint32_t kMaxEntryBytes = 64u * 1024u * 1024u;
    // An archive file larger than this is not read at all (four entries at their largest, and room).
    static constexpr uint64_t kMaxArchiveBytes = 4ull * kMaxEntryBytes + 1024u * 1024u;

    // Reads a loose file whole; false when it cannot be read or is larger than kMaxArchiveBytes.
    static bool LoadFile(std::string_view path, std::vector<uint8_t>& bytes);

    // Reads the central directory; false when the bytes are not a readable zip archive.
    bool Open(const uint8_t* bytes, size_t size);
    // The declared uncompressed size of the entry, -1 when there is none.
    int64_t GetEntrySize(std::string_view name) const;
    // The entry's bytes, checked whole, of which `out` keeps the first `maxBytes`. False (out empty) when
    // the entry is missing or damaged.
    bool ReadEntry(std::string_view name, std::vector<uint8_t>& out, size_t maxBytes = kMaxEntryBytes) const;

private:
    struct SEntry {
        std::string_view name;
        uint16_t flags;
        uint16_t method;
        uint32_t crc;
        uint32_t packedSize;
        uint32_t size;
        uint32_t localOffset;
    };
    const SEntry* Find(std::string_view name) const;

    const uint8_t* data = nullptr;
    size_t length = 0;
    std::vector<SEntry> entries;
};
