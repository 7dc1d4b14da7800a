// The archive entry "data": the saved blend-tree states of the creatures the scripts chose.
#include <algorithm>
#include <string>

#include "anim/AnimTreeState.h"
#include "saves/SaveSystem.h"

// Little-endian: version u16 (1), names (u16 count; u16 length and text each), records (u16 count; u32 key
// and u16 offset each, ascending keys), blob (u32 length and bytes).
namespace SaveAnimationStatesLocal {

// Turns a store of animation states into one archive entry and back, field by field in the same
// order on both sides. The helpers set the byte order by hand, so the entry does not depend on the
// machine's own. Writing carries one success flag through the whole sequence. Reading stops at the
// first failed read and can leave the store partly filled, which ReadAnimationStates covers by
// clearing it.
constexpr uint16_t kVersion = 1;

bool WriteU16(IArchiveWriter& writer, uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    return writer.Write(bytes, 2);
}

bool WriteU32(IArchiveWriter& writer, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return writer.Write(bytes, 4);
}

bool ReadU16(IArchiveReader& reader, uint16_t& value) {
    uint8_t bytes[2];
    if (!reader.Read(bytes, 2)) {
        return false;
    }
    // The bytes 02 01 give 0x0102: the shift binds tighter than the or.
    value = uint16_t(bytes[0] | bytes[1] << 8);
    return true;
}

bool ReadU32(IArchiveReader& reader, uint32_t& value) {
    uint8_t bytes[4];
    if (!reader.Read(bytes, 4)) {
        return false;
    }
    // Each byte is widened to unsigned before its shift; as an int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

bool ReadEntry(CCreatureAnimStateStore& store, IArchiveReader& reader) {
    uint16_t version = 0;
    // Any version but 1 is refused before anything reaches the store.
    if (!ReadU16(reader, version) || version != kVersion) {
        return false;
    }
    uint16_t nameCount = 0;
    if (!ReadU16(reader, nameCount)) {
        return false;
    }
    std::string text;
    for (uint16_t i = 0; i < nameCount; ++i) {
        uint16_t length = 0;
        if (!ReadU16(reader, length)) {
            return false;
        }
        text.assign(length, '\0');
        if (length && !reader.Read(text.data(), length)) {
            return false;
        }
        // The String is built from a C string, so a name holding a zero byte ends there, although
        // all its bytes were consumed.
        store.names.push_back(String(text.c_str()));
    }
    uint16_t recordCount = 0;
    if (!ReadU16(reader, recordCount)) {
        return false;
    }
    for (uint16_t i = 0; i < recordCount; ++i) {
        uint32_t key = 0;
        uint16_t offset = 0;
        if (!ReadU32(reader, key) || !ReadU16(reader, offset)) {
            return false;
        }
        store.SetRecord(key, offset);  // sorted on insertion; a repeated key keeps the later offset
    }
    uint32_t blobLength = 0;
    if (!ReadU32(reader, blobLength)) {
        return false;
    }
    // Read in steps, so a damaged length cannot ask for a huge block before the reader runs dry.
    constexpr uint32_t kStep = 65536;
    // The loop counts from the blob's present size, so the store must arrive empty. A length of
    // 150,000 is read as 65,536, 65,536 and 18,928 bytes; a length of 0 reads nothing.
    while (store.blob.size() < blobLength) {
        const uint32_t chunk = std::min<uint32_t>(kStep, blobLength - uint32_t(store.blob.size()));
        const size_t at = store.blob.size();
        store.blob.resize(at + chunk);
        if (!reader.Read(store.blob.data() + at, chunk)) {
            return false;
        }
    }
    return true;
}

}  // namespace SaveAnimationStatesLocal

// Once a write fails, the flag short-circuits every later one, so the loops run on without output.
// An empty store gives 10 bytes: version, two zero counts and a zero blob length.
bool CSaveSystem::WriteAnimationStates(const CCreatureAnimStateStore& store, IArchiveWriter& writer) {
    using namespace SaveAnimationStatesLocal;
    bool ok = WriteU16(writer, kVersion);
    ok = ok && WriteU16(writer, uint16_t(store.names.size()));
    for (const String& name : store.names) {
        const uint16_t length = uint16_t(name.Length());
        ok = ok && WriteU16(writer, length) && (length == 0 || writer.Write(name.c_str(), length));
    }
    ok = ok && WriteU16(writer, uint16_t(store.records.size()));
    for (const CCreatureAnimStateStore::SRecord& record : store.records) {
        ok = ok && WriteU32(writer, record.key) && WriteU16(writer, uint16_t(record.offset));
    }
    ok = ok && WriteU32(writer, uint32_t(store.blob.size()));
    ok = ok && (store.blob.empty() || writer.Write(store.blob.data(), uint32_t(store.blob.size())));
    return ok;
}

// Clears first because ReadEntry appends names and blob bytes to what is there, and again on
// failure so that the caller gets an empty store, not half an entry.
bool CSaveSystem::ReadAnimationStates(CCreatureAnimStateStore& store, IArchiveReader& reader) {
    store.Clear();
    if (!SaveAnimationStatesLocal::ReadEntry(store, reader)) {
        store.Clear();
        return false;
    }
    return true;
}

CCreatureAnimStateStore* CSaveSystem::GetPendingAnimStates() {
    // Made on the first call; later calls return the same object while the pointer stays set.
    if (!m_pendingAnimStates) {
        m_pendingAnimStates = new CCreatureAnimStateStore();
    }
    return m_pendingAnimStates;
}

void CSaveSystem::DestroyPendingAnimStates(CCreatureAnimStateStore* store) { delete store; }

void CSaveSystem::DestroyLoadedAnimStates(CCreatureAnimStateStore* record) { delete record; }
