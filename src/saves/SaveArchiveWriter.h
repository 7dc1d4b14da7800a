// CSaveArchiveWriter: a save or profile archive built whole in memory, then handed to the atomic writer.
#pragma once

// Every entry is deflated (method 8, level 6, raw stream), without password, extra field or comment, with
// DOS date and time 0, and the archive has no comment and no zip64 records, so the same inputs always give
// the same bytes. Entries are written one at a time: BeginEntry, Write any number of times, EndEntry. Any
// failure sticks: later calls do nothing and Finish returns false. One thread at a time.

#include <cstdint>
#include <vector>

#include "saves/SaveSystem.h"

class CSaveArchiveWriter : public IArchiveWriter {
public:
    CSaveArchiveWriter();
    ~CSaveArchiveWriter() override;
    CSaveArchiveWriter(const CSaveArchiveWriter&) = delete;
    CSaveArchiveWriter& operator=(const CSaveArchiveWriter&) = delete;

    bool BeginEntry(const char* name);
    // Appends to the open entry.
    bool Write(const void* bytes, uint32_t count) override;
    bool EndEntry();
    // A whole entry in one call.
    bool WriteEntry(const char* name, const void* bytes, uint32_t count);
    // Closes the archive; true when every step succeeded. The bytes are then in Bytes().
    bool Finish();
    bool Failed() const { return failed; }
    const std::vector<uint8_t>& Bytes() const { return bytes; }

    // The in-memory stream behind minizip (public for its C callbacks).
    struct SStream {
        std::vector<uint8_t>* bytes;
        uint64_t position;
    };

private:
    void* zip = nullptr;
    bool entryOpen = false;
    bool failed = false;
    std::vector<uint8_t> bytes;
    SStream stream{&bytes, 0};
};
