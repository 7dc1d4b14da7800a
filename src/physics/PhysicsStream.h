// The kit stream adapters: physics kit files read and written through the engine's files.
#pragma once

// A loader builds an adapter on its stack around one read or write, only when the engine file is open (see
// CanPhysicsStreamRead/Write: a file that is not open gives no stream, and the load or save fails). The
// adapter keeps its one kit reference for life and is never released. The position counts the bytes from
// the file's start, taken from the file when the adapter is built.

#include <cstdint>

#include "core/FileContainer.h"
#include "core/Ptr.h"
#include "platform/physkit/PhysKitStream.h"

bool CanPhysicsStreamRead(const Ptr<CFileReaderContainer>& file);
bool CanPhysicsStreamWrite(const Ptr<CFileWriterContainer>& file);

class CPhysicsStreamReader : public physkit::StreamReader {
public:
    explicit CPhysicsStreamReader(const Ptr<CFileReaderContainer>& file);
    ~CPhysicsStreamReader() override = default;

    bool IsOk() const override { return true; }
    // Returns the bytes actually read (fewer at the end of the file).
    int Read(void* buffer, int n) override;
    int32_t GetPosition() const { return m_position; }

private:
    Ptr<CFileReaderContainer> m_file;
    int32_t m_position;
};

class CPhysicsStreamWriter : public physkit::StreamWriter {
public:
    explicit CPhysicsStreamWriter(const Ptr<CFileWriterContainer>& file);
    ~CPhysicsStreamWriter() override = default;

    bool IsOk() const override { return true; }
    // Returns the bytes actually written.
    int Write(const void* buffer, int n) override;
    void Flush() override {}
    bool SeekTellSupported() const override { return true; }
    // From the start (0) or the current position (1); any other whence fails (1) and keeps the position.
    int Seek(int offset, physkit::SeekWhence whence) override;
    int Tell() const override { return m_position; }

private:
    Ptr<CFileWriterContainer> m_file;
    int32_t m_position;
};

// Kit text output with nowhere to go: everything is accepted and dropped.
class CPhysicsStreamWriterToLog : public physkit::StreamWriter {
public:
    ~CPhysicsStreamWriterToLog() override = default;
    bool IsOk() const override { return true; }
    int Write(const void* buffer, int n) override {
        (void)buffer;
        return n;
    }
    void Flush() override {}
    bool SeekTellSupported() const override { return false; }
    int Seek(int offset, physkit::SeekWhence whence) override {
        (void)offset;
        (void)whence;
        return 1;
    }
};
