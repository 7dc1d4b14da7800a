// CVideoFileReader on an in-memory file with recording hooks: buffer sizes, ring placement, block alignment,
// reads from the ring and from the file, read errors, the loop read-ahead, locking and background control.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/FileSystem.h"
#include "render/VideoFileReader.h"

namespace VideoFileReaderTestLocal {

// The tests count on 131,072 bytes: 200,000 + 62,144 comes to exactly two blocks.
constexpr uint32_t kBlock = CVideoFileReader::kBlockSize;

// Hooks that count what the reader asks of them.
struct Recorder {
    int locks = 0;
    int unlocks = 0;
    int idles = 0;
    // Reads made straight from the file on behalf of ReadFrame; the tests compare this before and
    // after to tell whether the ring served a read.
    int directReads = 0;  // afterRead calls
    uint32_t handedOver = 0;
    // Makes RecTryLock fail as if another thread had the lock.
    bool lockBusy = false;
    uint32_t clock = 0;
    bool held = false;
    int relocks = 0;  // the lock taken while held: the decoder's lock is not recursive
};

// Shared by the plain lock and a successful try. Taking a lock that is already held is counted
// instead of blocking, so the test reports it at the end rather than hanging.
void RecTake(Recorder* r) {
    ++r->locks;
    if (r->held) ++r->relocks;
    r->held = true;
}
void RecLock(void* c) { RecTake(static_cast<Recorder*>(c)); }
void RecUnlock(void* c) {
    auto* r = static_cast<Recorder*>(c);
    ++r->unlocks;
    r->held = false;
}
// A failed try counts nothing, which keeps the numbers of locks and unlocks equal.
bool RecTryLock(void* c) {
    auto* r = static_cast<Recorder*>(c);
    if (r->lockBusy || r->held) return false;
    RecTake(r);
    return true;
}
void RecIdle(void* c) { ++static_cast<Recorder*>(c)->idles; }
// Each call moves the time on by 5, so any measured stretch is longer than zero without a real
// clock.
uint32_t RecTimer(void* c) { return static_cast<Recorder*>(c)->clock += 5; }
void RecAfterRead(void* c, uint32_t) { ++static_cast<Recorder*>(c)->directReads; }
void RecData(void* c, const void*, uint32_t count) { static_cast<Recorder*>(c)->handedOver += count; }

// The pattern repeats every 251 bytes, and since 251 is prime all the bytes within one period
// differ. A block or page length is not a multiple of it, so data that is off by one block shows
// up: position 0 gives 0, while position 131,072 gives 99.
uint8_t PatternByte(uint32_t position) { return uint8_t((position * 7u) % 251u); }

class VideoFileReaderTest : public ::testing::Test {
protected:
    static constexpr const char* kName = "videoreader.test";

    // A little over four and a half blocks: more than the two-block ring can hold, and not a whole
    // number of blocks.
    void SetUp() override { MakeFile(600000); }
    void TearDown() override {
        // Both lock checks apply to every test and run before Close, so they cover only what the
        // test itself did.
        EXPECT_EQ(recorder.relocks, 0);
        EXPECT_EQ(recorder.locks, recorder.unlocks);
        // The state is null when no file was opened, and then there is nothing to close.
        if (record.state) reader.Close(record);
        g_fileSystem->UnregisterMemoryFile(kName);
    }
    // The registered memory is this vector's own storage. A test that wants another size has to
    // unregister the name before calling this again, since resize changes that storage.
    void MakeFile(uint32_t size) {
        file.resize(size);
        for (uint32_t i = 0; i < size; ++i) file[i] = PatternByte(i);
        ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(kName, file.data(), int(file.size())));
    }
    // The atomicAdd hook is left unset here, as these tests use a single thread; the test with a
    // background thread sets its own.
    void InstallHooks() {
        record.hooks.context = &recorder;
        record.hooks.lock = RecLock;
        record.hooks.unlock = RecUnlock;
        record.hooks.tryLock = RecTryLock;
        record.hooks.idle = RecIdle;
        record.hooks.timer = RecTimer;
        record.hooks.afterRead = RecAfterRead;
        record.hooks.data = RecData;
    }
    // Opens the file and gives it a two-block ring.
    void OpenWithRing() {
        InstallHooks();
        ASSERT_TRUE(reader.Open(record, kName, 0));
        // Asking for 1 byte gives the smallest size, two blocks and a page. The page covers the
        // loss from aligning the start, and the 64 extra bytes are too few for another block, so
        // the ring has two blocks wherever the vector lies.
        ring.assign(reader.GetBufferSize(record, 1) + 64, 0);
        reader.SetInfo(record, ring.data(), uint32_t(ring.size()), uint32_t(record.fileSize), 0);
        ASSERT_EQ(record.counters.bufferSize, 2 * kBlock);
    }
    // True when the bytes equal the file's from `position` on.
    static bool MatchesFile(const std::vector<uint8_t>& bytes, uint32_t position, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            if (bytes[i] != PatternByte(position + i)) return false;
        return true;
    }

    std::vector<uint8_t> file;
    std::vector<uint8_t> ring;
    CVideoFileReader reader;
    video::IoRecord record;
    Recorder recorder;
};

TEST_F(VideoFileReaderTest, BufferSizesAreWholeBlocksPlusAlignmentAndAtLeastTwoBlocks) {
    // The wanted size is rounded up to whole blocks, with a minimum of two, and one page is added
    // for alignment. So 300,000 becomes 3 * 131,072 + 4096 = 397,312, and a single byte over four
    // blocks gives five.
    struct Case {
        uint32_t wanted, expected;
    } cases[] = {{1, 0x41000}, {300000, 397312}, {4 * kBlock, 4 * kBlock + 4096}, {4 * kBlock + 1, 5 * kBlock + 4096}};
    for (const Case& c : cases) EXPECT_EQ(reader.GetBufferSize(record, c.wanted), c.expected) << c.wanted;
}

TEST_F(VideoFileReaderTest, RingStartsOnTheNextPageAndHoldsWholeBlocks) {
    ASSERT_TRUE(reader.Open(record, kName, 0));
    // The two extra pages leave room for rounding up to a page and for the 100 bytes added below.
    std::vector<uint8_t> memory(0x41000 + 8192);
    const uintptr_t page = (reinterpret_cast<uintptr_t>(memory.data()) + 4095) & ~uintptr_t(4095);
    // Deliberately 100 bytes past a page, so aligning it uses up 3996 bytes. That leaves 262,244,
    // which is two blocks and 100 spare bytes.
    auto* buffer = reinterpret_cast<uint8_t*>(page + 100);
    reader.SetInfo(record, buffer, 0x41000, 600000, 0);
    CVideoFileState& state = *CVideoFileReader::State(record);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(state.ringStart), page + 4096);
    EXPECT_EQ(state.ringEnd - state.ringStart, ptrdiff_t(2 * kBlock));
    EXPECT_EQ(record.counters.bufferSize, 2 * kBlock);
    EXPECT_EQ(state.ringFree, int32_t(2 * kBlock));
    EXPECT_EQ(state.ringWrite, state.ringStart);
    EXPECT_EQ(state.fileSize, 600000u);
}

TEST_F(VideoFileReaderTest, OpenFailsForAMissingFileAndFillsTheSize) {
    EXPECT_FALSE(reader.Open(record, "no such video.bik", 0));
    EXPECT_EQ(record.state, nullptr);
    ASSERT_TRUE(reader.Open(record, kName, 0));
    EXPECT_EQ(record.fileSize, 600000u);
    EXPECT_EQ(record.io, &reader);
}

TEST_F(VideoFileReaderTest, FileOffsetFlagStartsInsideTheFile) {
    // The offset is an input that Open takes into account because of the flag. The size and all
    // later positions then count from there.
    record.fileOffset = 1000;
    ASSERT_TRUE(reader.Open(record, kName, video::kOpenFileOffset));
    EXPECT_EQ(record.fileSize, 599000u);
    std::vector<uint8_t> bytes(16);
    // An offset of -1 means to read on from the present position, which after Open is the start of
    // the embedded file.
    EXPECT_EQ(reader.ReadHeader(record, -1, bytes.data(), 16), 16u);
    EXPECT_TRUE(MatchesFile(bytes, 1000, 16));
    EXPECT_EQ(reader.ReadHeader(record, 10, bytes.data(), 16), 16u);
    EXPECT_TRUE(MatchesFile(bytes, 1010, 16));
}

TEST_F(VideoFileReaderTest, AfterASeekTheFirstBlockEndsOnABlockBoundaryAndTheNextAreAligned) {
    OpenWithRing();
    std::vector<uint8_t> bytes(100);
    // A read at 200,000 with an empty ring seeks and reads the file directly.
    ASSERT_EQ(reader.ReadFrame(record, 1, 200000, bytes.data(), 100), 100u);
    EXPECT_TRUE(MatchesFile(bytes, 200000, 100));
    CVideoFileState& state = *CVideoFileReader::State(record);
    // Back to 200,000 again to start the background reads there.
    ASSERT_EQ(reader.ReadFrame(record, 1, 200000, bytes.data(), 0), 0u);
    // The read of zero bytes moves the position without fetching anything, so the ring is empty
    // and the next idle step starts here.
    EXPECT_EQ(state.readerPosition, 200000u);
    // The first step is shortened to end on the block boundary at 262,144, so that every later one
    // can read a whole aligned block.
    EXPECT_EQ(reader.Idle(record), 62144);
    EXPECT_EQ(state.readerPosition, 2 * kBlock);
    EXPECT_EQ(reader.Idle(record), int32_t(kBlock));
    EXPECT_EQ(state.readerPosition, 3 * kBlock);
    // 193,216 bytes are in use, which leaves 68,928 free. That is less than a block, and an idle
    // step does not read part of a block just to fill the ring.
    EXPECT_EQ(record.counters.currentBufferUse, int32_t(62144 + kBlock));
    // No room for a third block in a two-block ring.
    EXPECT_EQ(reader.Idle(record), 0);
    EXPECT_EQ(record.counters.highestBufferUse, 62144 + kBlock);

    // The reads come from the ring across the wrap, without touching the file.
    const int directBefore = recorder.directReads;
    const uint64_t bytesReadBefore = record.counters.bytesRead;
    std::vector<uint8_t> big(70000);
    // The read spans both idle steps: 62,144 bytes come from the first and the remaining 7856 from
    // the second.
    ASSERT_EQ(reader.ReadFrame(record, 2, -1, big.data(), 70000), 70000u);
    EXPECT_TRUE(MatchesFile(big, 200000, 70000));
    EXPECT_EQ(recorder.directReads, directBefore);
    EXPECT_EQ(record.counters.bytesRead, bytesReadBefore);
    EXPECT_EQ(state.position, 270000u);
}

TEST_F(VideoFileReaderTest, ASkipInsideTheRingTouchesNoFileAndMinusOneContinues) {
    OpenWithRing();
    CVideoFileState& state = *CVideoFileReader::State(record);
    ASSERT_EQ(reader.Idle(record), int32_t(kBlock));
    const int directBefore = recorder.directReads;
    std::vector<uint8_t> bytes(1000);
    // The ring holds bytes 0 to 131,071, so moving ahead to 5000 only drops the bytes in between.
    ASSERT_EQ(reader.ReadFrame(record, 1, 5000, bytes.data(), 1000), 1000u);
    EXPECT_TRUE(MatchesFile(bytes, 5000, 1000));
    ASSERT_EQ(reader.ReadFrame(record, 1, -1, bytes.data(), 1000), 1000u);
    EXPECT_TRUE(MatchesFile(bytes, 6000, 1000));
    EXPECT_EQ(recorder.directReads, directBefore);
    EXPECT_EQ(state.position, 7000u);
    // The 5000 skipped bytes are freed along with the 2000 that were read, which leaves 124,072 in
    // use. The data hook counts only the 2000 that were really delivered.
    EXPECT_EQ(state.ringFree, int32_t(2 * kBlock - (kBlock - 7000)));
    EXPECT_EQ(record.counters.currentBufferUse, int32_t(kBlock - 7000));
    EXPECT_EQ(recorder.handedOver, 2000u);

    // A read that runs past the ring's data takes the rest from the file.
    std::vector<uint8_t> tail(kBlock);
    // The ring has 124,072 of the 131,072 bytes wanted, so the last 7000 need one direct read,
    // after which the reader's file position is where the consumer's is.
    ASSERT_EQ(reader.ReadFrame(record, 2, -1, tail.data(), kBlock), kBlock);
    EXPECT_TRUE(MatchesFile(tail, 7000, kBlock));
    EXPECT_EQ(recorder.directReads, directBefore + 1);
    EXPECT_EQ(state.readerPosition, 7000 + kBlock);

    // Going back empties the ring and reads the file there.
    ASSERT_EQ(reader.ReadFrame(record, 3, 10, bytes.data(), 1000), 1000u);
    EXPECT_TRUE(MatchesFile(bytes, 10, 1000));
    EXPECT_EQ(state.ringFree, int32_t(2 * kBlock));
    EXPECT_EQ(state.ringReadOffset, 0u);
}

TEST_F(VideoFileReaderTest, AShortReadStopsAllLaterReads) {
    OpenWithRing();
    std::vector<uint8_t> bytes(2000);
    // Past the end of the file: fewer bytes than asked.
    EXPECT_EQ(reader.ReadFrame(record, 1, 599000, bytes.data(), 2000), 1000u);
    // The error stays set: the next two calls could be served from the file but have to return
    // nothing.
    EXPECT_EQ(record.counters.readError, 1);
    EXPECT_EQ(reader.ReadFrame(record, 1, 0, bytes.data(), 10), 0u);
    EXPECT_EQ(reader.Idle(record), 0);
}

TEST_F(VideoFileReaderTest, ABusyLockCallsTheIdleHookAndAnswersMinusOne) {
    OpenWithRing();
    recorder.lockBusy = true;
    // -1 says that the lock was busy, which differs from 0, where the lock was free but there was
    // nothing to do.
    EXPECT_EQ(reader.Idle(record), -1);
    EXPECT_EQ(recorder.idles, 1);
    recorder.lockBusy = false;
    EXPECT_EQ(reader.Idle(record), int32_t(kBlock));
    EXPECT_EQ(recorder.locks, recorder.unlocks);
}

TEST_F(VideoFileReaderTest, SuspendStopsBackgroundReadsUntilResume) {
    OpenWithRing();
    // The return value is the state after the call: 1 when suspended, 0 when running.
    EXPECT_EQ(reader.BackgroundControl(record, video::kControlSuspend | video::kControlWait), 1);
    EXPECT_EQ(reader.Idle(record), 0);
    EXPECT_EQ(reader.BackgroundControl(record, video::kControlResume), 0);
    EXPECT_EQ(reader.Idle(record), int32_t(kBlock));
    // Resume with wait runs one step at once.
    reader.BackgroundControl(record, video::kControlSuspend);
    EXPECT_EQ(reader.BackgroundControl(record, video::kControlResume | video::kControlWait), 0);
    // The idle step above read the first block, so reaching the second proves that the resume
    // itself ran a step.
    EXPECT_EQ(CVideoFileReader::State(record)->readerPosition, 2 * kBlock);
}

TEST_F(VideoFileReaderTest, TheLoopReadAheadClearsTheWillLoopFlagOnceTheFileIsRead) {
    g_fileSystem->UnregisterMemoryFile(kName);
    // The whole file fits into the ring, so one idle step reads all of it.
    MakeFile(3000);
    volatile uint32_t flags = video::kFlagWillLoop;
    record.flags = &flags;
    record.firstFrameOffset = 101;
    OpenWithRing();
    EXPECT_EQ(reader.Idle(record), 3000);
    // Reading the last bytes does not clear the flag yet. The following step, which finds nothing
    // left to read, does so and marks the loop as primed.
    EXPECT_EQ(flags, video::kFlagWillLoop);
    // Returns 0 because it brings in no new bytes, even though it changes the flag.
    EXPECT_EQ(reader.Idle(record), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(CVideoFileReader::State(record)->loopPrimed, 1u);
    // The ring still serves the file's bytes in order.
    std::vector<uint8_t> bytes(3000);
    ASSERT_EQ(reader.ReadFrame(record, 1, -1, bytes.data(), 3000), 3000u);
    EXPECT_TRUE(MatchesFile(bytes, 0, 3000));
}

TEST_F(VideoFileReaderTest, WithoutHooksTheReaderAddsPlainlyAndCountsNoTime) {
    ASSERT_TRUE(reader.Open(record, kName, 0));
    ring.assign(0x41000, 0);
    reader.SetInfo(record, ring.data(), uint32_t(ring.size()), uint32_t(record.fileSize), 0);
    EXPECT_GT(reader.Idle(record), 0);
    // More than the ring can hold: the idle step supplied one block and the other 168,928 bytes
    // have to come straight from the file.
    std::vector<uint8_t> bytes(300000);
    ASSERT_EQ(reader.ReadFrame(record, 1, -1, bytes.data(), 300000), 300000u);
    EXPECT_TRUE(MatchesFile(bytes, 0, 300000));
    EXPECT_EQ(record.counters.totalTime, 0u);
    EXPECT_EQ(record.counters.foregroundTime, 0u);
}

// The decoder's own arrangement: a background thread runs idle steps while the consumer reads, mostly from the
// ring without the lock.
TEST_F(VideoFileReaderTest, ABackgroundThreadFillsTheRingWhileTheConsumerReads) {
    // This lock is not recursive either, so the reader must not take it twice on one thread. The
    // recorder is not used in this test, and its checks in TearDown pass with zero counts.
    std::mutex lock;
    record.hooks.context = &lock;
    record.hooks.lock = [](void* c) { static_cast<std::mutex*>(c)->lock(); };
    record.hooks.unlock = [](void* c) { static_cast<std::mutex*>(c)->unlock(); };
    record.hooks.tryLock = [](void* c) { return static_cast<std::mutex*>(c)->try_lock(); };
    record.hooks.idle = [](void*) { std::this_thread::yield(); };
    // Both threads change the ring's fill counts, one adding and one taking away, so a plain
    // addition could lose an update.
    record.hooks.atomicAdd = [](void*, volatile int32_t* target, int32_t amount) {
        __atomic_fetch_add(const_cast<int32_t*>(target), amount, __ATOMIC_SEQ_CST);
    };
    volatile uint32_t flags = 0;
    record.flags = &flags;
    ASSERT_TRUE(reader.Open(record, kName, 0));
    ring.assign(reader.GetBufferSize(record, 3 * kBlock), 0);
    reader.SetInfo(record, ring.data(), uint32_t(ring.size()), uint32_t(record.fileSize), 0);

    std::atomic<bool> stop{false};
    std::thread background([&] {
        while (!stop.load()) {
            // Zero and -1 both mean that no progress was made, because the ring is full, the file
            // is read or the lock is busy, so the thread gives way to the consumer.
            if (reader.Idle(record) <= 0) std::this_thread::yield();
        }
    });
    std::vector<uint8_t> bytes(file.size());
    uint32_t position = 0;
    bool ok = true;
    while (ok && position < bytes.size()) {
        // 9000 does not divide the block size, so reads often straddle two blocks; the last one
        // takes the 6000 bytes that remain.
        const uint32_t chunk = std::min<uint32_t>(9000, uint32_t(bytes.size()) - position);
        // A failure is kept in a flag instead of being asserted here, because returning from the
        // test with the thread still running would end the whole program.
        ok = reader.ReadFrame(record, 1, -1, bytes.data() + position, chunk) == chunk;
        position += chunk;
        // The decoder asks for the loop from its own thread at any time.
        __atomic_fetch_or(const_cast<uint32_t*>(&flags), video::kFlagWillLoop, __ATOMIC_SEQ_CST);
    }
    // The thread has to be joined before the reader is closed, as it could otherwise be in the
    // middle of an idle step on the state being taken down.
    stop = true;
    background.join();
    reader.Close(record);  // while the hooks' lock still exists
    EXPECT_TRUE(ok);
    EXPECT_TRUE(MatchesFile(bytes, 0, uint32_t(bytes.size())));
    EXPECT_EQ(record.counters.readError, 0);
}

}  // namespace VideoFileReaderTestLocal
