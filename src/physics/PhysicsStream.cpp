// The kit stream adapters over the engine's file containers.
#include "physics/PhysicsStream.h"

#include "core/File.h"

// Lets the physics kit read and write through the engine's files, with each adapter keeping its
// own byte position. The two checks come before an adapter is built, since the constructors call
// Tell through the container with no null test. The position moves only by the bytes a call
// transferred or by a seek that succeeded.
bool CanPhysicsStreamRead(const Ptr<CFileReaderContainer>& file) {
    return file.Get() && file->file && file->file->IsOpen();
}

bool CanPhysicsStreamWrite(const Ptr<CFileWriterContainer>& file) {
    return file.Get() && file->file && file->file->IsOpen();
}

CPhysicsStreamReader::CPhysicsStreamReader(const Ptr<CFileReaderContainer>& file)
    : m_file(file), m_position(file->file->Tell()) {}

int CPhysicsStreamReader::Read(void* buffer, int n) {
    const int read = m_file->file->Read(buffer, n);
    // An error and the end of the file both reach the kit as 0 bytes, with the position unchanged.
    if (read <= 0) {
        return 0;
    }
    m_position += read;
    return read;
}

CPhysicsStreamWriter::CPhysicsStreamWriter(const Ptr<CFileWriterContainer>& file)
    : m_file(file), m_position(file->file->Tell()) {}

int CPhysicsStreamWriter::Write(const void* buffer, int n) {
    const int written = m_file->file->Write(buffer, n);
    if (written <= 0) {
        return 0;
    }
    m_position += written;
    return written;
}

int CPhysicsStreamWriter::Seek(int offset, physkit::SeekWhence whence) {
    if (whence == physkit::STREAM_SET) {
        if (!m_file->file->Seek(offset)) {
            return 1;
        }
        m_position = offset;
        return 0;
    }
    if (whence == physkit::STREAM_CUR) {
        if (!m_file->file->SeekRelative(offset)) {
            return 1;
        }
        // The offset may be negative: from position 100, an offset of -20 gives 80.
        m_position += offset;
        return 0;
    }
    return 1;
}
