// Saved blend-tree states: the word streams nodes write and read, and the store of chosen creatures' states.
#pragma once

// A creature's state record is a flat run of little-endian 32-bit words headed by the structure hash of its
// tree, so it is applied only to a tree of the same shape. The store gathers the records of every chosen
// creature in one blob; the save system writes it as the archive entry "data" and reads it back (its
// functions see only the store's fields, so this header holds them inline). Main thread only.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/String.h"

class CAnimAnimatedSkeleton;

// Appends words to a byte buffer.
class CAnimStateWriter {
public:
    explicit CAnimStateWriter(std::vector<uint8_t>& target) : bytes(target) {}
    void WriteU32(uint32_t value) {
        const uint8_t word[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        bytes.insert(bytes.end(), word, word + 4);
    }
    void WriteFloat(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        WriteU32(bits);
    }

private:
    std::vector<uint8_t>& bytes;
};

// Reads words from a byte range. A read past the end yields 0 and marks the reader failed. In checking mode
// (apply false) the nodes consume their words but change nothing, so a record can be measured before any of
// it is applied.
class CAnimStateReader {
public:
    CAnimStateReader(const uint8_t* bytes, size_t size, size_t position, bool applying)
        : data(bytes), length(size), pos(position), apply(applying) {}
    uint32_t ReadU32() {
        if (failed || length < 4 || pos > length - 4) {
            failed = true;
            return 0;
        }
        const uint8_t* p = data + pos;
        pos += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    float ReadFloat() {
        const uint32_t bits = ReadU32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    bool Applying() const { return apply && !failed; }
    bool Failed() const { return failed; }
    size_t Position() const { return pos; }

private:
    const uint8_t* data;
    size_t length;
    size_t pos;
    bool apply;
    bool failed = false;
};

// The 32-bit MurmurHash2 of the bytes (multiplier 0x5BD1E995, shift 24); the state starts at seed ^ length.
uint32_t AnimStateMurmurHash2(const void* bytes, uint32_t size, uint32_t seed);

class CCreatureAnimStateStore {
public:
    struct SRecord {
        uint32_t key;
        uint32_t offset;
    };

    CCreatureAnimStateStore() = default;

    // Records the blob's size as the id's offset (replacing an earlier one; the old bytes stay) and appends
    // the skeleton's state record. False, with a console line and nothing appended, when the record would
    // start past the 16-bit offsets of the file form.
    bool Add(int32_t entityId, CAnimAnimatedSkeleton& skeleton);
    // Applies the id's record: false when the id has none or the record runs past the blob (nothing is
    // applied then); true otherwise, also when the tree's shape differs (a console line names the id).
    bool Apply(int32_t entityId, CAnimAnimatedSkeleton& skeleton) const;

    // Inserts or replaces a record, keeping the table sorted by key.
    void SetRecord(uint32_t key, uint32_t offset) {
        auto at = std::lower_bound(records.begin(), records.end(), key,
                                   [](const SRecord& r, uint32_t k) { return r.key < k; });
        if (at != records.end() && at->key == key) {
            at->offset = offset;
        } else {
            records.insert(at, SRecord{key, offset});
        }
    }
    const SRecord* FindRecord(uint32_t key) const {
        auto at = std::lower_bound(records.begin(), records.end(), key,
                                   [](const SRecord& r, uint32_t k) { return r.key < k; });
        return at != records.end() && at->key == key ? &*at : nullptr;
    }
    void Clear() {
        names.clear();
        blob.clear();
        records.clear();
    }

    std::vector<String> names;     // name i at index i (nothing in the animation code adds any)
    std::vector<uint8_t> blob;     // the concatenated state records
    std::vector<SRecord> records;  // ascending by key
};

// The script functions of QSaveGameSystem over the save system's stores (the one the next save writes, the
// one the last loaded save read), keyed by the agent's id: false unless the id names an agent whose entity is
// a skinned mesh with a skeleton; the load is false without a loaded store.
bool AnimSaveCreatureState(CCreatureAnimStateStore& pending, int32_t agentId);
bool AnimLoadCreatureState(const CCreatureAnimStateStore* loaded, int32_t agentId);
