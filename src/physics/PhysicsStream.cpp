// The kit stream adapters over the engine's file containers.
#include "physics/PhysicsStream.h"

#include "core/File.h"

bool CanPhysicsStreamRead(const Ptr<CFileReaderContainer>& file) {
    return file.Get() && file->file && file->file->IsOpen();
}

bool CanPhysicsStreamWrite(const Ptr<CFileWriterContainer>& file) {
    return file.Get() && file->file && file->file->IsOpen();
}

CPhysicsStreamReader::CPhysicsStreamReader(const Ptr<CFileReaderContainer>& file)
    : file_(file), position_(file->file->Tell()) {}

int CPhysicsStreamReader::Read(void* buffer, int n) {
    const int read = file_->file->Read(buffer, n);
    if (read <= 0) {
        return 0;
    }
    position_ += read;
    return read;
}

CPhysicsStreamWriter::CPhysicsStreamWriter(const Ptr<CFileWriterContainer>& file)
    : file_(file), position_(file->file->Tell()) {}

int CPhysicsStreamWriter::Write(const void* buffer, int n) {
    const int written = file_->file->Write(buffer, n);
    if (written <= 0) {
        return 0;
    }
    position_ += written;
    return written;
}

int CPhysicsStreamWriter::Seek(int offset, physkit::SeekWhence whence) {
    if (whence == physkit::STREAM_SET) {
        if (!file_->file->Seek(offset)) {
            return 1;
        }
        position_ = offset;
        return 0;
    }
    if (whence == physkit::STREAM_CUR) {
        if (!file_->file->SeekRelative(offset)) {
            return 1;
        }
        position_ += offset;
        return 0;
    }
    return 1;
}
