// The event system's file hooks over the engine file system and its memory hooks under tag 3.
#include "SoundEngineFixture.h"

#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "sound/SoundHooks.h"

// No engine is started. The hooks work on the file system in g_fileSystem, which the fixture has
// already replaced.
TEST_F(SoundEngineTest, FileHooksAnswerWithTheLayersCodes) {
    uint32_t size = 0;
    void* handle = nullptr;
    void* user = nullptr;
    EXPECT_EQ(SoundFileOpen(nullptr, 0, &size, &handle, &user), audio::RESULT_FILE_NOT_FOUND);
    EXPECT_EQ(SoundFileOpen("data/sound/nothere.wav", 0, &size, &handle, &user), audio::RESULT_FILE_NOT_FOUND);
    char buffer[16] = {};
    uint32_t got = 77;
    EXPECT_EQ(SoundFileClose(nullptr, nullptr), audio::RESULT_INVALID_PARAM);
    EXPECT_EQ(SoundFileRead(nullptr, buffer, 4, &got, nullptr), audio::RESULT_INVALID_PARAM);
    EXPECT_EQ(SoundFileSeek(nullptr, 0, nullptr), audio::RESULT_INVALID_PARAM);

    AddFile("data/sound/ten.bin", "0123456789");
    ASSERT_EQ(SoundFileOpen("data/sound/ten.bin", 1, &size, &handle, &user), audio::RESULT_OK);
    EXPECT_EQ(size, 10u);
    // Succeeds without moving the file position, so the next read still begins at "0".
    EXPECT_EQ(SoundFileRead(handle, buffer, 4, nullptr, nullptr), audio::RESULT_OK) << "no count: nothing read";
    ASSERT_EQ(SoundFileRead(handle, buffer, 4, &got, nullptr), audio::RESULT_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // The offset counts from the start of the file. From 8 two of the ten bytes remain, so a read
    // of 4 delivers "89" and reports the end of the file along with them.
    ASSERT_EQ(SoundFileSeek(handle, 8, nullptr), audio::RESULT_OK);
    EXPECT_EQ(SoundFileRead(handle, buffer, 4, &got, nullptr), audio::RESULT_FILE_EOF) << "a short read";
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    // This offset is one above the largest signed 32-bit value.
    EXPECT_EQ(SoundFileSeek(handle, 0x80000000u, nullptr), audio::RESULT_FILE_EOF);
    EXPECT_EQ(SoundFileClose(handle, nullptr), audio::RESULT_OK);
}

TEST_F(SoundEngineTest, MemoryHooksCountUnderTagThree) {
    g_memoryManager->FlushThreadStats();
    // Counts gather per thread first, so they are flushed before each reading of the shared table.
    const uint64_t before = g_memoryStats[2 * MEMTAG_FMOD].first.load();
    void* block = SoundMemAlloc(100, 0, "test");
    ASSERT_NE(block, nullptr);
    block = SoundMemRealloc(block, 5000, 0, "test");
    ASSERT_NE(block, nullptr);
    SoundMemFree(block, 0, "test");
    g_memoryManager->FlushThreadStats();
    // The counter sums requested bytes and freeing does not lower it: 100 for the allocation plus
    // the full 5000 of the reallocation. Other requests under the tag may add more.
    EXPECT_GE(g_memoryStats[2 * MEMTAG_FMOD].first.load(), before + 5100);
}
