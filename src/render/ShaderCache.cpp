// The shader cache: byte code storage, cache.bin reading and writing, and the source change check.
#include "render/ShaderCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/Console.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "platform/os/Path.h"

// Keeps compiled shader byte code in one growing blob, with a map from key to slice (offset, size,
// hash), and moves both to and from the cache file. Load first notes the sources on disk, then
// reads the file, leaves out entries of changed families and checks every remaining slice by its
// hash. AddByteCode and FindByteCode work on the blob and map in between, and Save writes them
// back when changeCount has moved past savedChangeCount. All of them hold the lock from
// GetShaderLock, since a growing blob moves and would leave a concurrent reader with a stale
// pointer.
CShaderCache g_shaderCache;

// Mixes four bytes at a time into the state, then the 1 to 3 left over, then scrambles the result.
// The values are stored in the cache file, so a change to the constants or steps would make Load
// drop the stored entries as damaged. With size 0 and seed 0 the state never leaves 0, so empty
// byte code hashes to 0.
uint32_t MurmurHash2(const void* data, uint32_t size, uint32_t seed) {
    const uint32_t m = 0x5BD1E995u;
    const int r = 24;
    uint32_t h = seed ^ size;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t left = size;
    while (left >= 4) {
        uint32_t k;
        // Copied instead of read through a cast pointer, as the data may start at any address: a
        // slice in the blob has no alignment.
        std::memcpy(&k, bytes, 4);
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        bytes += 4;
        left -= 4;
    }
    // The cases fall through on purpose. With 3 bytes left, bytes[2] goes in at bit 16, bytes[1]
    // at bit 8 and bytes[0] at bit 0, followed by a single multiply; with none left the switch
    // does nothing.
    switch (left) {
        case 3:
            h ^= uint32_t(bytes[2]) << 16;
            [[fallthrough]];
        case 2:
            h ^= uint32_t(bytes[1]) << 8;
            [[fallthrough]];
        case 1:
            h ^= bytes[0];
            h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

CLowLevelMutex** GetShaderLock() {
    // Made at first use and kept to the end: shaders may be made before any start-up step runs.
    static CLowLevelMutex* lock = [] {
        CLowLevelMutex* made = CLowLevelMutex::Create();
        if (made) {
            made->Init();
        }
        return made;
    }();
    // Hands out the address of the static pointer, not the lock itself, because that is the form
    // ScopedLock takes.
    return &lock;
}

namespace ShaderCacheLocal {

// The family of an entry key: the text before the first "(", else before the first ".", lower-cased.
String FamilyOfKey(const String& key) {
    const char* text = key.c_str();
    const char* stop = std::strchr(text, '(');
    if (!stop) {
        stop = std::strchr(text, '.');
    }
    const size_t length = stop ? size_t(stop - text) : std::strlen(text);
    return CStringBuffer::MakeLower(std::string(text, length).c_str());
}

bool Contains(const TDynArray<String>& list, const String& name) {
    for (const String& s : list) {
        if (s == name) {
            return true;
        }
    }
    return false;
}

void AddOnce(TDynArray<String>& list, const char* name) {
    const String s(name);
    if (!Contains(list, s)) {
        list.Add(s);
    }
}

// Reads the file's bytes with every length checked against what is left.
class CacheReader {
public:
    CacheReader(const uint8_t* data, uint32_t size) : m_data(data), m_left(size) {}
    bool U32(uint32_t& out) {
        if (m_left < 4) {
            return false;
        }
        std::memcpy(&out, m_data, 4);
        m_data += 4;
        m_left -= 4;
        return true;
    }
    bool Text(String& out) {
        uint32_t count = 0;
        // The count comes from the file, so it is checked against both the fixed limit and the
        // remaining bytes before a string of that length is built.
        if (!U32(count) || count > CShaderCache::kMaxStringLength || count > m_left) {
            return false;
        }
        // The text in the file has no terminating zero; the std::string made with an explicit
        // count supplies it.
        out = String(std::string(reinterpret_cast<const char*>(m_data), count).c_str());
        m_data += count;
        m_left -= count;
        return true;
    }
    // Returns a pointer into the reader's data, not a copy. A count of 0 gives the current
    // position, which is not null, so Load can tell an empty blob from one that is cut short.
    const uint8_t* Take(uint32_t count) {
        if (count > m_left) {
            return nullptr;
        }
        const uint8_t* at = m_data;
        m_data += count;
        m_left -= count;
        return at;
    }

private:
    const uint8_t* m_data;
    uint32_t m_left;
};

struct StoredEntry {
    String key;
    CShaderCache::CShaderByteCode code;
};

// Writes the value as it lies in memory, which is the form CacheReader::U32 reads back.
void PutU32(std::string& out, uint32_t v) {
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    out.append(bytes, 4);
}

void PutText(std::string& out, const String& s) {
    PutU32(out, uint32_t(s.Length()));
    out.append(s.c_str(), size_t(s.Length()));
}

void WarnDamagedCache(const String& path) {
    g_console.Print(nullptr, 0xFFFFFF00u, "Shader cache %s is damaged; every shader compiles again\n", path.c_str());
}

}  // namespace ShaderCacheLocal

CShaderCache::CShaderCache() : fileName(kFileName), sourceFolder("data/shaders") {}

CShaderCache::~CShaderCache() {
    if (blob) {
        // The blob was obtained through g_memoryManager in GrowBlob, so it goes back the same way.
        g_memoryManager->Free(blob);
    }
}

void CShaderCache::Clear() {
    ScopedLock hold(GetShaderLock());
    byteCodes.Clear();
    sources.Clear();
    // Only the used size is reset. The block and blobCapacity stay, so later additions reuse the
    // memory. With both counters at 0, Save has nothing to write until the next AddByteCode.
    blobSize = 0;
    changeCount = 0;
    savedChangeCount = 0;
}

String CShaderCache::GetFilePath() const {
    if (cacheFolder.IsEmpty()) {
        return fileName;
    }
    return String((iq::os::AddTrailingSeparator(cacheFolder.c_str()) + fileName.c_str()).c_str());
}

// Makes room at the end of the blob, moving it if needed, so pointers into the blob must not be
// kept across a call. On failure blob, blobSize and blobCapacity keep their values. The new bytes
// are not set; the caller fills them.
uint32_t CShaderCache::GrowBlob(uint32_t n) {
    const uint32_t old = blobSize;
    if (n == 0) {
        return old;
    }
    // Summed in 64 bits, because offsets and sizes are 32-bit and a wrapped sum would look like a
    // small request that fits.
    const uint64_t needed = uint64_t(old) + n;
    if (needed > 0xFFFFFFFFu) {
        return ~0u;
    }
    if (needed > blobCapacity) {
        // The first block is at least 65536 bytes. With a capacity of 65536, 60000 bytes used and
        // n = 10000, needed is 70000 and the block becomes 131072; with n = 200000, needed
        // (260000) exceeds the doubled size and is taken as it is.
        const uint64_t doubled = std::max<uint64_t>(uint64_t(blobCapacity) * 2, 64 * 1024);
        const uint32_t capacity = uint32_t(std::min<uint64_t>(std::max(needed, doubled), 0xFFFFFFFFu));
        void* grown = g_memoryManager->Realloc(capacity, blob, MEMTAG_RENDER);
        if (!grown) {
            return ~0u;
        }
        blob = static_cast<uint8_t*>(grown);
        blobCapacity = capacity;
    }
    blobSize = uint32_t(needed);
    return old;
}

// Records the name and write time of each source for Load to compare and Save to store. Save
// writes the times found here, so a source edited later in the run no longer matches at the next
// Load and its family compiles again. Runs under the lock that Load holds.
void CShaderCache::ScanSources() {
    sources.Clear();
    if (!g_fileSystem) {
        return;
    }
    TFileNameArray files;
    g_fileSystem->FindFiles(files, nullptr, false, sourceFolder, String("*.glsl"));
    sources.Resize(files.Count());
    for (uint32_t i = 0; i < files.Count(); ++i) {
        ShaderSourceRecord& record = sources[i];
        record.name = CStringBuffer::MakeLower(files[i].GetBaseName().c_str());
        record.time = 0;
        record.zero = 0;
        Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(files[i]);
        if (reader && reader->file->IsOpen()) {
            const DosFileTime time = reader->file->GetLastWriteTime();
            // A source whose time can't be read keeps 0, which differs from a real stored time and
            // so counts as changed.
            record.time = time.valid ? time.dosDateTime : 0;
        }
    }
}

bool CShaderCache::Load() {
    using namespace ShaderCacheLocal;
    ScopedLock hold(GetShaderLock());
    // Old entries go before anything can fail, so each early return below leaves an empty map and
    // an empty blob, and shaders are simply compiled again.
    byteCodes.Clear();
    blobSize = 0;
    ScanSources();
    if (!g_fileSystem) {
        return false;
    }
    const String path = GetFilePath();
    Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(path);
    if (!reader || !reader->file->IsOpen()) {
        return false;
    }
    const int size = reader->file->GetSize();
    TDynArray<uint8_t, TaggedAllocator<MEMTAG_RENDER>> bytes;
    if (size <= 0 || !bytes.Resize(uint32_t(size)) || reader->file->Read(bytes.Data(), size) != size) {
        WarnDamagedCache(path);
        return false;
    }
    CacheReader in(bytes.Data(), bytes.Count());
    uint32_t magic = 0, version = 0;
    // Another magic or version is an ordinary outcome, such as a file of a different format, so it
    // gives no damage warning.
    if (!in.U32(magic) || magic != kMagic || !in.U32(version) || version != kVersion) {
        return false;
    }

    // Every length is checked before anything is taken: a file that ends early is no cache at all.
    uint32_t sourceCount = 0;
    if (!in.U32(sourceCount)) {
        WarnDamagedCache(path);
        return false;
    }
    TDynArray<String> changed;
    for (uint32_t i = 0; i < sourceCount; ++i) {
        String name;
        uint32_t time = 0, zero = 0;
        if (!in.Text(name) || !in.U32(time) || !in.U32(zero)) {
            WarnDamagedCache(path);
            return false;
        }
        name = CStringBuffer::MakeLower(name.c_str());
        bool same = false;
        for (const ShaderSourceRecord& current : sources) {
            // Name and both numbers must match. A stored source that no longer exists finds no
            // partner and counts as changed too.
            if (current.name == name && current.time == time && current.zero == zero) {
                same = true;
                break;
            }
        }
        // Without any source (a build that ships only the cache) nothing counts as changed.
        if (!same && !sources.IsEmpty()) {
            changed.Add(name);
        }
    }
    // A change to the common source discards the whole file, as no family is taken to be
    // independent of it.
    if (Contains(changed, String("common"))) {
        return false;
    }
    if (Contains(changed, String("compose"))) {
        // These families are listed even if their own sources are unchanged, so that the filter on
        // FamilyOfKey below drops their entries as well. AddOnce keeps a name that is already
        // listed from appearing twice.
        AddOnce(changed, "translucent");
        AddOnce(changed, "opaque");
    } else if (Contains(changed, String("displacement"))) {
        AddOnce(changed, "decal");
        AddOnce(changed, "opaque");
    }

    uint32_t entryCount = 0;
    if (!in.U32(entryCount)) {
        WarnDamagedCache(path);
        return false;
    }
    // Entries are held back here because the blob they point into comes last in the file; they can
    // be checked only once it has been read.
    TDynArray<StoredEntry> entries;
    for (uint32_t i = 0; i < entryCount; ++i) {
        StoredEntry entry;
        if (!in.Text(entry.key) || !in.U32(entry.code.offset) || !in.U32(entry.code.size) || !in.U32(entry.code.hash)) {
            WarnDamagedCache(path);
            return false;
        }
        if (!Contains(changed, FamilyOfKey(entry.key))) {
            entries.Add(entry);
        }
    }
    uint32_t storedBlobSize = 0;
    const uint8_t* storedBlob = nullptr;
    if (!in.U32(storedBlobSize) || !(storedBlob = in.Take(storedBlobSize))) {
        WarnDamagedCache(path);
        return false;
    }
    // blobSize was reset above, so the new space starts at 0 and any other result means the growth
    // failed. The blob is copied whole, including bytes of left-out entries, so the stored offsets
    // stay right.
    if (GrowBlob(storedBlobSize) != 0) {
        return false;
    }
    if (storedBlobSize) {
        std::memcpy(blob, storedBlob, storedBlobSize);
    }
    uint32_t dropped = 0;
    for (const StoredEntry& entry : entries) {
        const CShaderByteCode& code = entry.code;
        // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
        // pass as inside. The hash is computed only for slices that pass this test, so it never
        // reads past the blob.
        const bool inside = uint64_t(code.offset) + code.size <= storedBlobSize;
        if (!inside || MurmurHash2(blob + code.offset, code.size, 0) != code.hash) {
            ++dropped;
            continue;
        }
        byteCodes.Set(entry.key, code);
    }
    if (dropped) {
        g_console.Print(nullptr, 0xFFFFFF00u, "Shader cache %s: %u damaged entries dropped\n", path.c_str(), dropped);
    }
    return true;
}

bool CShaderCache::Save() {
    using namespace ShaderCacheLocal;
    ScopedLock hold(GetShaderLock());
    // The counters are compared rather than a flag cleared, so a failed write leaves them
    // different and the next call tries again.
    if (changeCount == savedChangeCount || !g_fileSystem) {
        return false;
    }
    // The whole file is built in memory in the order in which Load reads it; a change here needs
    // the same change there and a new kVersion.
    std::string out;
    PutU32(out, kMagic);
    PutU32(out, kVersion);
    PutU32(out, sources.Count());
    for (const ShaderSourceRecord& record : sources) {
        PutText(out, record.name);
        PutU32(out, record.time);
        PutU32(out, record.zero);
    }
    PutU32(out, byteCodes.Count());
    for (TMapIterator<String, CShaderByteCode, TaggedAllocator<MEMTAG_MAP>> it(byteCodes); !it.IsEnd(); it.Advance()) {
        PutText(out, it->key);
        PutU32(out, it->value.offset);
        PutU32(out, it->value.size);
        PutU32(out, it->value.hash);
    }
    PutU32(out, blobSize);
    out.append(reinterpret_cast<const char*>(blob), blobSize);

    // Written beside the file and renamed over it, so a failed write never leaves half a cache.
    const String path = GetFilePath();
    const String temporary = String::Format("%s.tmp", path.c_str());
    if (!g_fileSystem->SaveFile(temporary, out.data(), int(out.size()))) {
        CFileSystem::DeleteFile(temporary);
        return false;
    }
    const std::string from = iq::os::ResolvePath(temporary.c_str());
    const std::string to = iq::os::ResolvePath(path.c_str());
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        CFileSystem::DeleteFile(temporary);
        return false;
    }
    savedChangeCount = changeCount;
    return true;
}

void CShaderCache::AddByteCode(const void* bytes, uint32_t size, const String& key) {
    ScopedLock hold(GetShaderLock());
    // Counted before the search for equal bytes, because a new key for a shared slice also has to
    // reach the file.
    ++changeCount;
    const uint32_t hash = MurmurHash2(bytes, size, 0);
    for (TMapIterator<String, CShaderByteCode, TaggedAllocator<MEMTAG_MAP>> it(byteCodes); !it.IsEnd(); it.Advance()) {
        const CShaderByteCode& code = it->value;
        // Hash and size sort out most candidates cheaply; the byte comparison decides, since
        // different byte codes can have the same hash.
        if (code.hash == hash && code.size == size &&
            (size == 0 || std::memcmp(blob + code.offset, bytes, size) == 0)) {
            // Copied first, because the reference points into the map that Set is about to change.
            // The return right after it also means the iterator is not used on the changed map.
            const CShaderByteCode shared = code;
            byteCodes.Set(key, shared);
            return;
        }
    }
    const uint32_t offset = GrowBlob(size);
    if (offset == ~0u) {
        return;
    }
    if (size) {
        std::memcpy(blob + offset, bytes, size);
    }
    CShaderByteCode code;
    code.offset = offset;
    code.size = size;
    code.hash = hash;
    byteCodes.Set(key, code);
}

bool CShaderCache::FindByteCode(const String& key, TDynArray<uint8_t, TaggedAllocator<MEMTAG_RESOURCE>>& out) {
    ScopedLock hold(GetShaderLock());
    // The pointer leads into the map, so it is used only while the lock is held.
    const CShaderByteCode* code = byteCodes.IsEmpty() ? nullptr : byteCodes.FindValue(key);
    if (!code || !out.Resize(code->size)) {
        return false;
    }
    if (code->size) {
        std::memcpy(out.Data(), blob + code->offset, code->size);
    }
    return true;
}

bool CShaderCache::FindPermutation(const String& id, ShaderByteCodePair& out) {
    // Held across both lookups so that no other thread replaces one half in between; FindByteCode
    // takes it again, which the recursive lock allows. If only the pixel half is found, out.psData
    // is already filled when the result is false.
    ScopedLock hold(GetShaderLock());
    return FindByteCode(String::Format("%s.ps", id.c_str()), out.psData) &&
           FindByteCode(String::Format("%s.vs", id.c_str()), out.vsData);
}

void CShaderCache::AddPermutation(const String& id, const ShaderByteCodePair& pair) {
    // Both halves go in under one hold of the lock, so another thread can't see or save the pair
    // half added.
    ScopedLock hold(GetShaderLock());
    AddByteCode(pair.psData.Data(), pair.psSize(), String::Format("%s.ps", id.c_str()));
    AddByteCode(pair.vsData.Data(), pair.vsSize(), String::Format("%s.vs", id.c_str()));
}
