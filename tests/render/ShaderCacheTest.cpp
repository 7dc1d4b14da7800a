// The shader cache: the hash, storage, cache.bin byte for byte, the source change check and damaged files.
#include <cstring>
#include <set>
#include <string>

#include "ShaderTestFixture.h"
#include "console/Console.h"

namespace ShaderCacheTestLocal {

// Copies the number's bytes as they lie in memory, so the expected files use the byte order of the
// machine that runs the test.
std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// A string in cache.bin is its length followed by its characters, with no terminating zero: "fxaa"
// takes 4 + 4 = 8 bytes.
std::string Text(const std::string& s) { return U32(uint32_t(s.size())) + s; }

// Collected in a sorted set, so two caches compare equal whatever order their maps are walked in.
std::set<std::string> Keys() {
    std::set<std::string> keys;
    for (TMapIterator<String, CShaderCache::CShaderByteCode, TaggedAllocator<MEMTAG_MAP>> it(g_shaderCache.byteCodes);
         !it.IsEnd(); it.Advance()) {
        keys.insert(it->key.c_str());
    }
    return keys;
}

std::string Find(const char* key) {
    TDynArray<uint8_t, TaggedAllocator<MEMTAG_RESOURCE>> bytes;
    if (!g_shaderCache.FindByteCode(String(key), bytes)) {
        return "<none>";
    }
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

void Add(const char* key, const std::string& bytes) {
    g_shaderCache.AddByteCode(bytes.data(), uint32_t(bytes.size()), String(key));
}

}  // namespace ShaderCacheTestLocal

// The lengths cover the paths of a hash that eats four bytes at a time: "abcd" has no tail,
// "hello" a tail of one, "hello world" two blocks and a tail of three, and "a" only a tail.
TEST(ShaderCacheHashTest, MurmurHash2MatchesThePublishedFunction) {
    EXPECT_EQ(MurmurHash2("", 0, 0), 0u) << "the state starts at the length";
    EXPECT_EQ(MurmurHash2("hello", 5, 0), 0xE56129CBu);
    EXPECT_EQ(MurmurHash2("abcd", 4, 0), 0x26873021u);
    EXPECT_EQ(MurmurHash2("hello world", 11, 0), 0x44A81419u) << "a three-byte tail";
    EXPECT_EQ(MurmurHash2("a", 1, 0), 0x92685F5Eu);
}

using ShaderCacheTest = ShaderTestFixture;

// Entries point into one shared blob. "same" is stored first, at offset 0, and c.ps must reuse
// that slice.
TEST_F(ShaderCacheTest, IdenticalByteCodeSharesASliceButStillDirties) {
    using namespace ShaderCacheTestLocal;
    Add("a.ps", "same");
    Add("b.ps", "other");
    const uint32_t size = g_shaderCache.blobSize;
    const uint32_t changes = g_shaderCache.changeCount;
    Add("c.ps", "same");
    EXPECT_EQ(g_shaderCache.blobSize, size) << "no growth for known bytes";
    EXPECT_EQ(g_shaderCache.changeCount, changes + 1);
    EXPECT_EQ(g_shaderCache.byteCodes.FindValue(String("c.ps"))->offset, 0u);
    // The new bytes may not be written over the old slice, because c.ps still points there.
    Add("a.ps", "new");
    EXPECT_EQ(Find("a.ps"), "new") << "an existing key is replaced";
    EXPECT_EQ(Find("c.ps"), "same");

    EXPECT_TRUE(g_shaderCache.Save());
    EXPECT_FALSE(g_shaderCache.Save()) << "nothing added since";
    // The bytes are known but the key is new, so the entry table on disk would be out of date
    // without another save.
    Add("d.ps", "same");
    EXPECT_TRUE(g_shaderCache.Save()) << "a shared slice still makes the file dirty";
    // No temporary file may be left beside cache.bin once a save has succeeded.
    EXPECT_FALSE(m_folder.Exists("cache/cache.bin.tmp"));
}

// A permutation is stored as two ordinary entries, its name with ".ps" and with ".vs". With only
// y.vs present, looking up y must fail, so a caller does not get half a pair.
TEST_F(ShaderCacheTest, FindPermutationNeedsBothStages) {
    ShaderByteCodePair pair;
    pair.psData.Add('p');
    pair.vsData.Add('v');
    g_shaderCache.AddPermutation(String("x(A)"), pair);
    EXPECT_EQ(ShaderCacheTestLocal::Find("x(A).ps"), "p");
    EXPECT_EQ(ShaderCacheTestLocal::Find("x(A).vs"), "v");
    ShaderByteCodePair found;
    EXPECT_TRUE(g_shaderCache.FindPermutation(String("x(A)"), found));
    EXPECT_EQ(found.vsData[0], 'v');
    ShaderCacheTestLocal::Add("y.vs", "v");
    EXPECT_FALSE(g_shaderCache.FindPermutation(String("y"), found));
}

TEST_F(ShaderCacheTest, TheFileIsWrittenByteForByteAndReadBack) {
    using namespace ShaderCacheTestLocal;
    // The source is written, dated and remounted before Load, because Load fills the source list
    // from the mounted files and Save writes the times from that list.
    WriteShader("fxaa.glsl", "x");
    SetFileDay("data/shaders/fxaa.glsl", 3);
    RemountFiles();
    g_shaderCache.Load();
    ASSERT_EQ(g_shaderCache.sources.Count(), 1u);
    const uint32_t time = g_shaderCache.sources[0].time;
    EXPECT_NE(time, 0u);
    Add("fxaa.ps", "PS");
    ASSERT_TRUE(g_shaderCache.Save());
    // The layout is magic, version, source count, then per source its name, time and a word that
    // is 0 here; then entry count, and per entry its key, offset, size and hash; last the blob's
    // length and bytes. For this one source and one entry that makes 61 bytes. A change to the
    // layout must be made here too.
    const std::string expected = U32(0x4EACDC54u) + U32(3) + U32(1) + Text("fxaa") + U32(time) + U32(0) + U32(1) +
                                 Text("fxaa.ps") + U32(0) + U32(2) + U32(MurmurHash2("PS", 2, 0)) + U32(2) + "PS";
    EXPECT_EQ(m_folder.ReadFile("cache/cache.bin"), expected);

    // A bigger round trip keeps keys, slices and bytes.
    Add("fxaa(CAPS_R32F).ps", "PS");
    Add("fxaa(CAPS_R32F).vs", "VERTEX");
    // This test has no source called opaque, yet the entry must survive the load: a family with no
    // known source is not treated as changed.
    Add("opaque(A,B).vs", "OPAQUE");
    ASSERT_TRUE(g_shaderCache.Save());
    const std::set<std::string> keys = Keys();
    const uint32_t blobSize = g_shaderCache.blobSize;
    // Taken by value, since Clear below empties the map that the returned pointer leads into.
    const CShaderCache::CShaderByteCode before = *g_shaderCache.byteCodes.FindValue(String("opaque(A,B).vs"));
    g_shaderCache.Clear();
    EXPECT_TRUE(g_shaderCache.Load());
    EXPECT_EQ(Keys(), keys);
    EXPECT_EQ(g_shaderCache.blobSize, blobSize);
    const CShaderCache::CShaderByteCode after = *g_shaderCache.byteCodes.FindValue(String("opaque(A,B).vs"));
    EXPECT_EQ(after.offset, before.offset);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.hash, before.hash);
    EXPECT_EQ(Find("fxaa(CAPS_R32F).vs"), "VERTEX");
    EXPECT_EQ(g_shaderCache.changeCount, 0u);
    EXPECT_FALSE(g_shaderCache.Save()) << "a loaded cache is clean";
}

// Each case saves a cache against day 1 sources, changes some of them, loads again and lists the
// keys that are left. A key's family is the part before "(" or ".", compared without regard to
// case, so Opaque(B).vs goes with opaque.
TEST_F(ShaderCacheTest, ChangedSourcesDropTheirFamiliesAndTheirIncludeUsers) {
    using namespace ShaderCacheTestLocal;
    const char* const families[] = {"common", "compose", "displacement", "opaque", "translucent", "decal", "fxaa"};
    const char* const keys[] = {"compose.ps",         "opaque(A).ps", "Opaque(B).vs", "translucent.ps",
                                "displacement(X).vs", "decal.ps",     "fxaa.ps",      "fxaa(CAPS_R32F).vs"};
    // Touching common drops everything, compose also drops opaque and translucent, and
    // displacement also drops opaque and decal. With compose and displacement both touched,
    // decal.ps is expected to stay. A new source drops nothing, and neither does a folder with no
    // sources left, while deleting just one drops its family.
    const struct {
        const char* change;  // "touch name", "delete name", "add name", "none"
        const char* second;  // a second change or ""
        const char* survivors;
    } cases[] = {
        {"touch common", "", ""},
        {"touch compose", "", "displacement(X).vs decal.ps fxaa.ps fxaa(CAPS_R32F).vs "},
        {"touch displacement", "", "compose.ps translucent.ps fxaa.ps fxaa(CAPS_R32F).vs "},
        {"touch compose", "touch displacement", "decal.ps fxaa.ps fxaa(CAPS_R32F).vs "},
        {"touch opaque", "", "compose.ps translucent.ps displacement(X).vs decal.ps fxaa.ps fxaa(CAPS_R32F).vs "},
        {"delete fxaa", "", "compose.ps opaque(A).ps Opaque(B).vs translucent.ps displacement(X).vs decal.ps "},
        {"add newfamily", "",
         "compose.ps opaque(A).ps Opaque(B).vs translucent.ps displacement(X).vs decal.ps fxaa.ps "
         "fxaa(CAPS_R32F).vs "},
        {"delete all", "",
         "compose.ps opaque(A).ps Opaque(B).vs translucent.ps displacement(X).vs decal.ps fxaa.ps "
         "fxaa(CAPS_R32F).vs "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.change) + " " + c.second);
        for (const char* family : families) {
            WriteShader(std::string(family) + ".glsl", "x");
            SetFileDay("data/shaders/" + std::string(family) + ".glsl", 1);
        }
        // Left behind by the "add newfamily" case, it would otherwise count as a source in the
        // cases after it.
        std::remove(m_folder.Path("data/shaders/newfamily.glsl").c_str());
        RemountFiles();
        g_shaderCache.Clear();
        // Must follow the remount: it picks up the day 1 times that the Save below records and the
        // later Load compares with.
        g_shaderCache.Load();
        for (const char* key : keys) {
            // The key doubles as the bytes, so each entry has content of its own and no two share
            // a slice.
            Add(key, key);
        }
        ASSERT_TRUE(g_shaderCache.Save());
        // An empty second change matches none of the branches and does nothing.
        for (const char* change : {c.change, c.second}) {
            const std::string text = change;
            // rfind with position 0 tests for a prefix. "delete all" has to be checked before the
            // general "delete " branch, which would look for a file named all.glsl.
            if (text.rfind("touch ", 0) == 0) {
                SetFileDay("data/shaders/" + text.substr(6) + ".glsl", 2);
            } else if (text == "delete all") {
                for (const char* family : families) {
                    std::remove(m_folder.Path("data/shaders/" + std::string(family) + ".glsl").c_str());
                }
            } else if (text.rfind("delete ", 0) == 0) {
                std::remove(m_folder.Path("data/shaders/" + text.substr(7) + ".glsl").c_str());
            } else if (text.rfind("add ", 0) == 0) {
                WriteShader(text.substr(4) + ".glsl", "x");
            }
        }
        RemountFiles();
        // There is no Clear before this call, so Load itself has to get rid of the entries still
        // in memory.
        g_shaderCache.Load();
        std::string survivors;
        // Walks the keys in their declared order, so the expected strings must list them in that
        // order, each followed by a space.
        for (const char* key : keys) {
            if (Find(key) != "<none>") {
                survivors += std::string(key) + " ";
            }
        }
        EXPECT_EQ(survivors, c.survivors);
    }
}

TEST_F(ShaderCacheTest, DamagedFilesAreNoCacheAndBadEntriesAreDropped) {
    using namespace ShaderCacheTestLocal;
    const std::string header = U32(0x4EACDC54u) + U32(3) + U32(0);
    // The two slices overlap in the blob "ABC": good.ps is bytes 0 to 1, "AB", and late.ps is
    // bytes 1 to 2, "BC". Overlap is allowed and both must load.
    const std::string good = U32(2) + Text("good.ps") + U32(0) + U32(2) + U32(MurmurHash2("AB", 2, 0)) +
                             Text("late.ps") + U32(1) + U32(2) + U32(MurmurHash2("BC", 2, 0)) + U32(3) + "ABC";
    // Damage to the structure refuses the whole file, while a bad entry is dropped alone and the
    // load still succeeds. In the slice case late.ps would end at 2 + 2 = 4 in a blob of 3 bytes,
    // so only good.ps stays. The oversized string is really present with the fields after it, so
    // its length of 65537 is the only reason to refuse it. A wrong magic or version is refused
    // without a message.
    const struct {
        const char* what;
        std::string bytes;
        bool loads;
        const char* survivors;
        const char* consoleLine;  // null: the load prints nothing
    } cases[] = {
        {"intact", header + good, true, "good late ", nullptr},
        {"truncated", (header + good).substr(0, (header + good).size() - 1), false, "", "is damaged"},
        {"entry table cut", header + U32(2) + Text("good.ps"), false, "", "is damaged"},
        {"oversized string", header + U32(1) + U32(65537) + std::string(65537, 'k') + U32(0) + U32(0) + U32(0) + U32(0),
         false, "", "is damaged"},
        {"slice outside the blob",
         header + U32(2) + Text("good.ps") + U32(0) + U32(2) + U32(MurmurHash2("AB", 2, 0)) + Text("late.ps") + U32(2) +
             U32(2) + U32(0) + U32(3) + "ABC",
         true, "good ", "1 damaged entries dropped"},
        {"hash mismatch", header + U32(1) + Text("good.ps") + U32(0) + U32(2) + U32(12345) + U32(2) + "AB", true, "",
         "1 damaged entries dropped"},
        {"wrong version", U32(0x4EACDC54u) + U32(2) + U32(0) + good, false, "", nullptr},
        {"wrong magic", U32(0x12345678u) + U32(3) + U32(0) + good, false, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_folder.WriteFile("cache/cache.bin", c.bytes);
        RemountFiles();
        g_shaderCache.Clear();
        // Counted just before the load, so that only lines printed by it are looked at.
        const int linesBefore = g_console.lineCount;
        EXPECT_EQ(g_shaderCache.Load(), c.loads);
        if (c.consoleLine) {
            // The message may wrap over several lines and ends with a new, empty one.
            std::string printed;
            // Reads one line more than were added, because the message can begin on the line that
            // was already open. Going down to 0 joins wrapped pieces in reading order.
            for (int back = g_console.lineCount - linesBefore; back >= 0; --back) {
                const CConsole::CLine* line = g_console.GetLine(back);
                printed += line && line->text ? line->text : "";
            }
            EXPECT_NE(printed.find(c.consoleLine), std::string::npos) << printed;
        } else {
            EXPECT_EQ(g_console.lineCount, linesBefore);
        }
        std::string survivors;
        for (const char* key : {"good", "late"}) {
            if (Find((std::string(key) + ".ps").c_str()) != "<none>") {
                survivors += std::string(key) + " ";
            }
        }
        EXPECT_EQ(survivors, c.survivors);
        // A refused file must leave nothing half loaded behind.
        if (!c.loads) {
            EXPECT_EQ(g_shaderCache.blobSize, 0u);
        }
    }
}

TEST_F(ShaderCacheTest, AFailedSaveKeepsTheCacheDirtyAndTheOldFile) {
    ShaderCacheTestLocal::Add("a.ps", "one");
    ASSERT_TRUE(g_shaderCache.Save());
    const std::string saved = m_folder.ReadFile("cache/cache.bin");
    ShaderCacheTestLocal::Add("b.ps", "two");
    const String folder = g_shaderCache.cacheFolder;
    // A plain file in the place of a parent folder makes the cache folder impossible to create, so
    // the save fails.
    m_folder.WriteFile("blocker", "a file where a folder should be");
    g_shaderCache.cacheFolder = String(m_folder.Path("blocker/cache").c_str());
    EXPECT_FALSE(g_shaderCache.Save());
    g_shaderCache.cacheFolder = folder;
    EXPECT_EQ(m_folder.ReadFile("cache/cache.bin"), saved);
    // Nothing is added between the failed save and this one, so it can only succeed if the failure
    // left the cache marked as changed.
    EXPECT_TRUE(g_shaderCache.Save()) << "the change that failed to save is still pending";
    EXPECT_NE(m_folder.ReadFile("cache/cache.bin"), saved);
}
