// CVideoFileReader: the video decoder's file I/O over the engine's file system, with its ring buffer.
#pragma once
//
// Every byte of a video comes through CFileSystem::OpenFile, so videos play from packages as well as loose
// files. A background thread of the decoder fills the ring in aligned 128 KB blocks of the file (Idle); the
// decoder's reads (ReadFrame) take from the ring and read the file directly only when it runs dry. The ring's
// bookkeeping changes under the record's lock, or through its atomic add on the consumer side. Positions are
// 32-bit: files of 4 GiB or more are refused.

#include <cstdint>

#include "core/FileContainer.h"
#include "core/Ptr.h"
#include "platform/video/VideoIO.h"

// The reader's own state for one open video.
struct CVideoFileState {
    uint64_t baseOffset = 0;  // added to every seek
    Ptr<CFileReaderContainer> reader;
    uint32_t position = 0;  // file position of the next byte the decoder receives
    uint8_t* ringStart = nullptr;
    uint8_t* ringEnd = nullptr;
    uint32_t keepOpen = 0;  // close leaves the file open (never set here)
    uint32_t fileSize = 0;
    // Next unread byte in the ring: the consumer's, written without the lock while it reads. The background
    // reader moves it only past the head of a block it starts off a block boundary, which follows a seek or a
    // direct read: those emptied the ring under the lock, so the consumer has nothing to read until that block.
    uint32_t ringReadOffset = 0;
    uint32_t readerPosition = 0;  // where the next read of the file starts
    volatile int32_t ringFree = 0;
    uint8_t* ringWrite = nullptr;  // the block the background reader fills next
    uint32_t loopPrimed = 0;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);
};

class CVideoFileReader : public video::FileIO {
public:
    static constexpr uint32_t kBlockSize = 0x20000;
    static constexpr uint32_t kRingAlign = 4096;
    static constexpr uint32_t kMinBufferSize = 0x41000;
    static constexpr uint32_t kLoopReadAhead = 32;

    bool Open(video::IoRecord& record, const char* name, uint32_t flags) override;
    uint32_t ReadHeader(video::IoRecord& record, int64_t offset, void* destination, uint32_t size) override;
    uint32_t ReadFrame(video::IoRecord& record, uint32_t frame, int64_t offset, void* destination,
                       uint32_t size) override;
    uint32_t GetBufferSize(video::IoRecord& record, uint32_t wanted) override;
    void SetInfo(video::IoRecord& record, void* buffer, uint32_t size, uint32_t fileSize, uint32_t simulate) override;
    int32_t Idle(video::IoRecord& record) override;
    void Close(video::IoRecord& record) override;
    int32_t BackgroundControl(video::IoRecord& record, uint32_t control) override;

    static CVideoFileState* State(video::IoRecord& record) { return static_cast<CVideoFileState*>(record.state); }
};

extern CVideoFileReader g_videoFileReader;
