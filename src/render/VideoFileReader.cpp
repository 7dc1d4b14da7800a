// CVideoFileReader: open, header and frame reads, the ring buffer's background fill, close and control.
#include "render/VideoFileReader.h"

#include <algorithm>
#include <cstring>

#include "core/File.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "platform/video/VideoDecoder.h"

// Feeds a video decoder from a file through a ring buffer that a background step fills and frame
// reads empty. Open attaches a state to the record, SetInfo lays the ring into the given buffer,
// and ReadHeader reads around the ring. After that Idle adds blocks while ReadFrame takes bytes
// out, going to the file itself for what the ring lacks. readerPosition marks how far the file was
// read and position how far it was consumed; the bytes between them are in the ring. A short read
// sets readError, after which ReadFrame and Idle return 0.
CVideoFileReader g_videoFileReader;

namespace VideoFileReaderLocal {

// The lock hooks are optional: without them Lock and Unlock do nothing.
void Lock(video::IoRecord& record) {
    if (record.hooks.lock) record.hooks.lock(record.hooks.context);
}
void Unlock(video::IoRecord& record) {
    if (record.hooks.unlock) record.hooks.unlock(record.hooks.context);
}
// Without a timer hook every time reads 0, so the time counters gain nothing.
uint32_t Now(video::IoRecord& record) { return record.hooks.timer ? record.hooks.timer(record.hooks.context) : 0; }
// The ring's fill counters change on the other side without the lock (the consumer's atomic add): an acquire
// load also makes the bytes and offsets written before the add visible.
int32_t LoadFill(const volatile int32_t& counter) {
    return __atomic_load_n(const_cast<const int32_t*>(&counter), __ATOMIC_ACQUIRE);
}
// Without an atomicAdd hook this is a plain read and write, which is not atomic between threads.
void Add(video::IoRecord& record, volatile int32_t& target, int32_t amount) {
    if (record.hooks.atomicAdd)
        record.hooks.atomicAdd(record.hooks.context, &target, amount);
    else
        target = target + amount;
}
void HandOver(video::IoRecord& record, const void* bytes, uint32_t count) {
    if (record.hooks.data) record.hooks.data(record.hooks.context, bytes, count);
}
// Offsets in the state count from baseOffset, so it is added back here for the file's own
// position.
void SeekFile(CVideoFileState& state, uint64_t offset) {
    state.reader->file->Seek(int(uint32_t(state.baseOffset + offset)));
}
// Failure and end of file both come back as 0, so callers detect trouble by comparing the result
// with the size they asked for.
uint32_t ReadFile(CVideoFileState& state, void* destination, uint32_t size) {
    const int got = size ? state.reader->file->Read(destination, int(size)) : 0;
    return got > 0 ? uint32_t(got) : 0;
}
// The decoder sets the will-loop bit from its own thread: the bit is cleared atomically, so a set made meanwhile
// is never lost.
uint32_t TakeWillLoop(video::IoRecord& record) {
    // The fetch returns the flags as they were before the clear, so the result is nonzero just
    // when the bit was set. The other bits keep their values.
    return __atomic_fetch_and(const_cast<uint32_t*>(record.flags), ~video::kFlagWillLoop, __ATOMIC_ACQ_REL) &
           video::kFlagWillLoop;
}
// Ends the loop read-ahead state and drops a will-loop bit still waiting. Needed before a
// sequential read, because the read-ahead moves the file without changing readerPosition.
void ClearLoopPrimed(video::IoRecord& record, CVideoFileState& state) {
    state.loopPrimed = 0;
    if (record.flags) TakeWillLoop(record);
    // The read-ahead moved the file; reading goes on where the ring left off.
    SeekFile(state, state.readerPosition);
}
// Current buffer size after a frame read: what is left of the file, at most the ring, or the data held when
// that is nearly all of it.
void UpdateCurrentBufferSize(video::IoRecord& record, const CVideoFileState& state) {
    // The inner min keeps the subtraction from wrapping when position has passed fileSize; the
    // rest of the file then counts as 0.
    uint32_t size = std::min(state.fileSize - std::min(state.position, state.fileSize), record.counters.bufferSize);
    const uint32_t use = uint32_t(LoadFill(record.counters.currentBufferUse));
    // With 3 blocks left in the file and 2.5 in the ring, 3 is less than 3.5, so the size becomes
    // the 2.5 blocks held.
    if (size < use + CVideoFileReader::kBlockSize) size = use;
    record.counters.currentBufferSize = size;
}

void* VideoAlloc(uint32_t size) { return g_memoryManager->Alloc(size, MEMTAG_VIDEO); }
void VideoFree(void* block) { g_memoryManager->Free(block); }

// The decoder's ring buffers come from the engine's allocator under the video tag.
struct VideoMemoryHooksInstaller {
    VideoMemoryHooksInstaller() { video::SetMemoryHooks({VideoAlloc, VideoFree}); }
};
// Its constructor installs the hooks during static initialization. g_memoryManager is looked up at
// each allocation, not at this point.
VideoMemoryHooksInstaller g_videoMemoryHooksInstaller;

}  // namespace VideoFileReaderLocal

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor, and Open's null check depends on that.
void* CVideoFileState::operator new(size_t size) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_VIDEO);
}
void CVideoFileState::operator delete(void* address) { g_memoryManager->Free(address); }

bool CVideoFileReader::Open(video::IoRecord& record, const char* name, uint32_t flags) {
    Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(name ? name : "");
    if (!reader || !reader->file || !reader->file->IsOpen()) return false;
    // The record's fileOffset counts only when the flag asks for it; otherwise the video starts at
    // the file's beginning.
    const uint64_t baseOffset = (flags & video::kOpenFileOffset) ? record.fileOffset : 0;
    const int size = reader->file->GetSize();
    // Positions are 32-bit: a file that large, or one that does not tell its size, would wrap.
    if (size < 0 || uint64_t(size) > 0xFFFFFFFFull || baseOffset > uint64_t(size)) return false;
    if (baseOffset != 0 && !reader->file->Seek(int(uint32_t(baseOffset)))) return false;
    auto* state = new CVideoFileState;
    if (!state) return false;
    state->baseOffset = baseOffset;
    state->reader = reader;
    // The record carries the state from here on until Close deletes it. Earlier failures return
    // before the record is changed.
    record.state = state;
    // The size excludes what lies before the base: a file of 1000 bytes opened at 200 counts as
    // 800.
    record.fileSize = uint64_t(size) - baseOffset;
    record.io = this;
    return true;
}

uint32_t CVideoFileReader::GetBufferSize(video::IoRecord&, uint32_t wanted) {
    // Rounds up to whole blocks, in 64 bits so that a large request cannot wrap; 2.25 blocks
    // become 3. The extra kRingAlign lets SetInfo move the start up to an aligned address without
    // losing a block.
    const uint64_t blocks = (uint64_t(wanted) + kBlockSize - 1) / kBlockSize;
    return uint32_t(std::max<uint64_t>(blocks * kBlockSize + kRingAlign, kMinBufferSize));
}

void CVideoFileReader::SetInfo(video::IoRecord& record, void* buffer, uint32_t size, uint32_t fileSize, uint32_t) {
    using namespace VideoFileReaderLocal;
    CVideoFileState& state = *State(record);
    Lock(record);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(buffer);
    // Rounds the start up to the next aligned address; the mask works because kRingAlign is a
    // power of two.
    const uintptr_t aligned = (begin + kRingAlign - 1) & ~uintptr_t(kRingAlign - 1);
    const uintptr_t end = begin + size;
    // The ring holds whole blocks and leaves any tail unused, since Idle moves ringWrite by a
    // block at a time and wraps at ringEnd. A buffer too small gives length 0: Idle then never
    // fills it and ReadFrame reads straight from the file.
    const uint32_t length = aligned < end ? uint32_t((end - aligned) / kBlockSize * kBlockSize) : 0;
    state.ringStart = reinterpret_cast<uint8_t*>(aligned);
    state.ringEnd = state.ringStart + length;
    record.counters.bufferSize = length;
    // Free and used bytes start as length and 0, and their sum stays the ring size through later
    // fills, reads and seeks.
    state.ringFree = int32_t(length);
    state.ringReadOffset = 0;
    state.ringWrite = state.ringStart;
    record.counters.currentBufferUse = 0;
    state.fileSize = fileSize;
    Unlock(record);
}

// Reads straight into destination; an offset of -1 goes on from the current place. The ring must
// still be empty, because position is set to readerPosition without touching the fill counters.
uint32_t CVideoFileReader::ReadHeader(video::IoRecord& record, int64_t offset, void* destination, uint32_t size) {
    using namespace VideoFileReaderLocal;
    CVideoFileState& state = *State(record);
    Lock(record);
    if (offset != -1 && uint32_t(offset) != state.readerPosition) {
        SeekFile(state, uint64_t(offset));
        state.readerPosition = uint32_t(offset);
    }
    const uint32_t got = ReadFile(state, destination, size);
    if (got < size) record.counters.readError = 1;
    state.readerPosition += got;
    state.position = state.readerPosition;
    record.counters.currentBufferSize =
        std::min(state.fileSize - std::min(state.position, state.fileSize), record.counters.bufferSize);
    Unlock(record);
    // The data hook runs after the unlock, so it does not hold up the background step.
    HandOver(record, destination, got);
    return got;
}

// Works in up to three steps: move to offset if it differs from position, copy what the ring
// holds, then read the rest from the file. An offset of -1 continues at position. The return value
// can be less than size when the file read falls short.
uint32_t CVideoFileReader::ReadFrame(video::IoRecord& record, uint32_t, int64_t offset, void* destination,
                                     uint32_t size) {
    using namespace VideoFileReaderLocal;
    CVideoFileState& state = *State(record);
    if (record.counters.readError) return 0;
    const uint32_t started = Now(record);
    bool locked = false;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t wanted = size;
    uint32_t delivered = 0;
    const uint32_t ringSize = record.counters.bufferSize;

    if (offset != -1 && uint32_t(offset) != state.position) {
        Lock(record);
        locked = true;
        const uint32_t target = uint32_t(offset);
        // With position 1000 and readerPosition 5000, target 3000 lies in the ring, while 800 is
        // already consumed and 6000 not yet read. Those two empty the ring and seek.
        if (target <= state.position || target > state.readerPosition) {
            // Outside what the ring holds: start over there.
            SeekFile(state, target);
            state.readerPosition = state.position = target;
            state.ringFree = int32_t(ringSize);
            record.counters.currentBufferUse = 0;
            state.ringReadOffset = 0;
            state.ringWrite = state.ringStart;
        } else {
            // Skipped bytes count as consumed: going from 1000 to 3000 lowers the use by 2000 and
            // frees the same amount.
            const uint32_t skip = target - state.position;
            state.position = target;
            state.ringFree = state.ringFree + int32_t(skip);
            record.counters.currentBufferUse = record.counters.currentBufferUse - int32_t(skip);
            state.ringReadOffset = ringSize ? (state.ringReadOffset + skip) % ringSize : 0;
        }
    }

    // Loops because Idle can add bytes during a copy, and ends when the request is met or the ring
    // is empty. That exit also comes before the modulo, so a ring of size 0 causes no division by
    // zero.
    auto copyFromRing = [&] {
        while (wanted > 0) {
            const uint32_t n =
                std::min(wanted, uint32_t(std::max<int32_t>(LoadFill(record.counters.currentBufferUse), 0)));
            if (n == 0) break;
            // A run over the ring's end is copied in two parts: with ring size 100, read offset 80
            // and 30 bytes to take, 20 come from the end and 10 from the start.
            const uint32_t first = std::min(n, ringSize - state.ringReadOffset);
            std::memcpy(out, state.ringStart + state.ringReadOffset, first);
            if (first < n) std::memcpy(out + first, state.ringStart, n - first);
            state.ringReadOffset = (state.ringReadOffset + n) % ringSize;
            state.position += n;
            out += n;
            wanted -= n;
            delivered += n;
            // The counters change after the copy. Raising ringFree earlier would let Idle
            // overwrite bytes still being read.
            Add(record, record.counters.currentBufferUse, -int32_t(n));
            Add(record, state.ringFree, int32_t(n));
        }
    };

    // Without a seek this first pass runs unlocked, so a frame already in the ring does not wait
    // for a background read.
    copyFromRing();
    if (wanted > 0 && !locked) {
        // The background reader may have added a block meanwhile.
        Lock(record);
        locked = true;
        copyFromRing();
    }
    if (wanted == 0) {
        // No file was read, so the time goes to foregroundTime and not to totalTime.
        record.counters.foregroundTime += Now(record) - started;
        // The background step writes the current buffer size too, under the lock.
        if (!locked) {
            Lock(record);
            locked = true;
        }
    } else {
        // The ring is empty here, so the file continues at readerPosition unless the loop
        // read-ahead moved it. The lock is held, which keeps Idle from reading at the same time.
        if (state.loopPrimed) ClearLoopPrimed(record, state);
        const uint32_t readStart = Now(record);
        const uint32_t got = ReadFile(state, out, wanted);
        if (got < wanted) record.counters.readError = 1;
        const uint32_t readTime = Now(record) - readStart;
        if (record.hooks.afterRead) record.hooks.afterRead(record.hooks.context, readTime);
        // Both positions advance together because these bytes bypass the ring, which stays empty.
        state.readerPosition += got;
        state.position += got;
        record.counters.bytesRead += got;
        delivered += got;
        const uint32_t elapsed = Now(record) - started;
        record.counters.totalTime += elapsed;
        record.counters.foregroundTime += elapsed;
    }
    UpdateCurrentBufferSize(record, state);
    if (locked) Unlock(record);
    HandOver(record, destination, delivered);
    return delivered;
}

// One background step: reads at most one block into the ring and returns the bytes added. It gives
// 0 when there was nothing to do and -1 when the lock was taken.
int32_t CVideoFileReader::Idle(video::IoRecord& record) {
    using namespace VideoFileReaderLocal;
    CVideoFileState& state = *State(record);
    if (record.counters.readError || record.counters.suspended) return 0;
    // Tries the lock instead of waiting, so the step gives way to a frame read in progress.
    if (record.hooks.tryLock && !record.hooks.tryLock(record.hooks.context)) {
        if (record.hooks.idle) record.hooks.idle(record.hooks.context);
        return -1;
    }
    const uint32_t started = Now(record);

    // Loop read-ahead: with the whole file read and a loop coming, touch the start of the first frame.
    if (state.readerPosition == state.fileSize && !state.loopPrimed && record.flags && TakeWillLoop(record)) {
        // Stops the read-ahead from repeating, and tells the next real read that the file must be
        // moved back. The will-loop bit is tested last, so it is used up only when the read-ahead
        // really runs.
        state.loopPrimed = 1;
        record.counters.readInProgress = 1;
        // Clears the lowest bit, so 1001 gives 1000.
        const uint32_t frameStart = record.firstFrameOffset & ~1u;
        uint8_t scratch[kLoopReadAhead];
        // Starts kLoopReadAhead bytes before the frame, or at 0 when fewer precede it, since the
        // unsigned subtraction would wrap. The bytes read are dropped.
        SeekFile(state, frameStart > kLoopReadAhead ? frameStart - kLoopReadAhead : 0);
        ReadFile(state, scratch, kLoopReadAhead);
        record.counters.readInProgress = 0;
    }

    uint32_t count = 0;
    // Waits for a whole free block, so a read starting at ringWrite never runs past ringEnd or
    // into unread data.
    if (LoadFill(state.ringFree) >= int32_t(kBlockSize) && state.readerPosition < state.fileSize) {
        const uint32_t remaining = state.fileSize - state.readerPosition;
        const uint32_t n = std::min(remaining, kBlockSize);
        // A quarter block past a boundary gives a skip of a quarter block: three quarters are read
        // into the later part of the ring block, and readerPosition ends on the boundary.
        uint32_t skip = state.readerPosition % kBlockSize;
        // The first block after a seek ends on a block boundary of the file. Only then is the consumer's read
        // offset moved here (see CVideoFileState): writing it back unchanged would undo a read made meanwhile.
        if (skip > n || n == remaining) skip = 0;
        if (skip != 0) state.ringReadOffset += skip;
        if (state.loopPrimed) ClearLoopPrimed(record, state);
        record.counters.readInProgress = 1;
        const uint32_t readStart = Now(record);
        count = ReadFile(state, state.ringWrite + skip, n - skip);
        record.counters.readInProgress = 0;
        if (record.hooks.afterRead) record.hooks.afterRead(record.hooks.context, Now(record) - readStart);
        if (count < n - skip) record.counters.readError = 1;
        if (count > 0) {
            record.counters.bytesRead += count;
            state.readerPosition += count;
            // Moves by a full block even when less was read, which keeps ringWrite on a block
            // boundary.
            state.ringWrite += kBlockSize;
            if (state.ringWrite >= state.ringEnd) state.ringWrite = state.ringStart;
            // Free space shrinks before use grows, and the second add comes after the read because
            // it is what shows the new bytes to ReadFrame.
            Add(record, state.ringFree, -int32_t(count));
            Add(record, record.counters.currentBufferUse, int32_t(count));
            record.counters.highestBufferUse =
                std::max(record.counters.highestBufferUse, uint32_t(LoadFill(record.counters.currentBufferUse)));
            const uint32_t elapsed = Now(record) - started;
            record.counters.totalTime += elapsed;
            // The same time is also booked by who ran the step: threadTime while working is set,
            // idleTime otherwise.
            if (record.counters.working)
                record.counters.threadTime += elapsed;
            else
                record.counters.idleTime += elapsed;
        }
    }
    // With nothing added, the current size falls back to the bytes held, with a negative count
    // taken as 0.
    if (count == 0)
        record.counters.currentBufferSize = uint32_t(std::max<int32_t>(LoadFill(record.counters.currentBufferUse), 0));
    Unlock(record);
    return int32_t(count);
}

// A record without a state is left alone, so a second Close does nothing. Idle and ReadFrame use
// the state unchecked, so neither may still run or be called afterwards.
void CVideoFileReader::Close(video::IoRecord& record) {
    using namespace VideoFileReaderLocal;
    CVideoFileState* state = State(record);
    if (!state) return;
    Lock(record);
    if (!state->keepOpen) state->reader = nullptr;
    Unlock(record);
    delete state;
    record.state = nullptr;
}

// Suspend wins when both bits are given, and with neither the call just reports the current state.
int32_t CVideoFileReader::BackgroundControl(video::IoRecord& record, uint32_t control) {
    using namespace VideoFileReaderLocal;
    if (control & video::kControlSuspend) {
        // Moves only from 0 to 1, and resume only from 1 to 0, so any other value stays as it is.
        if (record.counters.suspended == 0) record.counters.suspended = 1;
        if (control & video::kControlWait) {
            // Waits for a background read in progress.
            Lock(record);
            Unlock(record);
        }
    } else if (control & video::kControlResume) {
        if (record.counters.suspended == 1) record.counters.suspended = 0;
        // Here waiting means running one background step on the calling thread before returning.
        if (control & video::kControlWait) Idle(record);
    }
    return record.counters.suspended;
}
