// CShaderCache: the compiled byte code of every shader permutation, kept in "cache.bin" in the user's cache folder.
#pragma once

// One global object for the run. The start-up seeds cache.bin from the shipped default and calls Load once,
// before any shader is made; shader resources look their byte code up by permutation id and add what they
// compile; the frame tick and the shutdown call Save, which writes only when something was added. Identical
// byte code is stored once. The file also records the time of every source in data/shaders, so the next
// Load drops the entries of changed families (a change of a shared include drops its users too).
//
// File "cache.bin", little-endian u32s; a string is a u32 count and its characters:
//   0x4EACDC54, 3, source count, per source: name, time, 0;
//   entry count, per entry: key ("<id>.ps" or "<id>.vs"), offset, size, hash; blob size, blob bytes.
//
// Threads: shader resources are made on the init, loading and main threads, so every call takes the shader
// lock (GetShaderLock), which the shader table's appends share. Lookups copy the byte code out under it,
// because the blob moves when it grows.

#include <cstdint>

#include "core/DynArray.h"
#include "core/LowLevelMutex.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/String.h"

// The published 32-bit MurmurHash2 (0x5BD1E995, shift 24); the state starts at seed ^ length.
uint32_t MurmurHash2(const void* data, uint32_t size, uint32_t seed);

// The holder of the lock of the shader table and the shader cache (recursive), for ScopedLock.
CLowLevelMutex** GetShaderLock();

// The byte code of one permutation: pixel then vertex, each an owned copy.
struct ShaderByteCodePair {
    TDynArray<uint8_t, TaggedAllocator<MEMTAG_RESOURCE>> psData;
    TDynArray<uint8_t, TaggedAllocator<MEMTAG_RESOURCE>> vsData;
    uint32_t psSize() const { return psData.Count(); }
    uint32_t vsSize() const { return vsData.Count(); }
};

// One source of data/shaders as the last Load found it.
struct ShaderSourceRecord {
    String name;  // lower case, without folder and extension
    uint32_t time = 0;
    uint32_t zero = 0;
};

class CShaderCache {
public:
    // A slice of the blob; also the entry's form in the file.
    struct CShaderByteCode {
        uint32_t offset = 0;
        uint32_t size = 0;
        uint32_t hash = 0;
    };
    using TByteCodeMap = TMap<String, CShaderByteCode, TaggedAllocator<MEMTAG_MAP>>;

    static constexpr uint32_t kMagic = 0x4EACDC54u;
    static constexpr uint32_t kVersion = 3;
    // Longer strings mark a damaged file.
    static constexpr uint32_t kMaxStringLength = 65536;
    // The user's copy in the cache folder and the seed shipped with the game; each has its version text in
    // a file of the same name followed by ".ver".
    static constexpr const char* kFileName = "cache.bin";
    static constexpr const char* kShippedSeedName = "data\\default_cache.bin";

    CShaderCache();
    ~CShaderCache();
    CShaderCache(const CShaderCache&) = delete;
    CShaderCache& operator=(const CShaderCache&) = delete;

    // Rebuilds the cache from the sources and the file. False when no entry could be taken from the file
    // (missing, another format, damaged, or a change of the common include).
    bool Load();
    // Writes the file when byte code was added since the last successful save; true when it wrote.
    bool Save();
    // Stores a byte code under a key (an existing key is replaced); identical bytes share their slice.
    void AddByteCode(const void* bytes, uint32_t size, const String& key);
    // A copy of the byte code of the key; false when absent.
    bool FindByteCode(const String& key, TDynArray<uint8_t, TaggedAllocator<MEMTAG_RESOURCE>>& out);
    // Both byte codes of a canonical permutation id; false unless both are there.
    bool FindPermutation(const String& id, ShaderByteCodePair& out);
    void AddPermutation(const String& id, const ShaderByteCodePair& pair);
    // The path of cache.bin: the cache folder (empty: the current one) and the file name.
    String GetFilePath() const;
    // Forgets everything (entries, blob, sources, counters); tests and Load's fresh start.
    void Clear();

    uint8_t* blob = nullptr;
    uint32_t changeCount = 0;
    uint32_t savedChangeCount = 0;
    uint32_t blobSize = 0;
    // Bytes the blob's block holds: it grows by doubling, so a start-up that adds every shader copies it a few times
    // rather than once per shader.
    uint32_t blobCapacity = 0;
    TByteCodeMap byteCodes;
    TDynArray<ShaderSourceRecord> sources;
    String fileName;
    String sourceFolder;
    // The user's cache folder, set by the start-up before Load.
    String cacheFolder;

private:
    // Grows the blob by n bytes and returns the old size (the offset of the new space); ~0u when memory runs out.
    uint32_t GrowBlob(uint32_t n);
    void ScanSources();
};

extern CShaderCache g_shaderCache;
