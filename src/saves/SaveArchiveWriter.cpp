// The archive writer: minizip over an in-memory stream.
#include "saves/SaveArchiveWriter.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstring>

namespace SaveArchiveWriterLocal {

using SStream = CSaveArchiveWriter::SStream;

// The stream pointer given as opaque becomes the file handle minizip passes to the other
// callbacks; name and mode are ignored because there is just one stream.
voidpf ZCALLBACK Open(voidpf opaque, const char*, int) { return opaque; }

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
    SStream* s = static_cast<SStream*>(stream);
    const uint64_t length = s->bytes->size();
    // A seek may leave the position past the end; returning 0 here keeps the subtraction below
    // from wrapping.
    if (s->position >= length) return 0;
    const uint64_t count = std::min<uint64_t>(size, length - s->position);
    std::memcpy(buffer, s->bytes->data() + s->position, size_t(count));
    s->position += count;
    return uLong(count);
}

// minizip seeks back to patch each local header, so a write may land inside the bytes already written.
uLong ZCALLBACK Write(voidpf, voidpf stream, const void* buffer, uLong size) {
    SStream* s = static_cast<SStream*>(stream);
    // With 12 bytes stored and the position at 10, a 4-byte write gives end 14: the vector grows
    // to 14, two bytes are overwritten and two added.
    const uint64_t end = s->position + size;
    // A count below the requested size is how minizip learns that a write failed.
    if (end > uint64_t(UINT32_MAX)) return 0;  // no zip64 records: the archive stays below 4 GiB
    if (end > s->bytes->size()) s->bytes->resize(size_t(end));
    if (size) std::memcpy(s->bytes->data() + s->position, buffer, size);
    s->position = end;
    return size;
}

long ZCALLBACK Tell(voidpf, voidpf stream) { return long(static_cast<SStream*>(stream)->position); }

long ZCALLBACK Seek(voidpf, voidpf stream, uLong offset, int origin) {
    SStream* s = static_cast<SStream*>(stream);
    uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = s->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = s->bytes->size();
            break;
        default:
            return -1;
    }
    s->position = base + offset;
    return 0;
}

// Nothing is released here: the vector belongs to the writer object, so Bytes() stays valid after
// zipClose.
int ZCALLBACK Close(voidpf, voidpf) { return 0; }
int ZCALLBACK TestError(voidpf, voidpf) { return 0; }

}  // namespace SaveArchiveWriterLocal

CSaveArchiveWriter::CSaveArchiveWriter() {
    using namespace SaveArchiveWriterLocal;
    zlib_filefunc_def functions{};
    functions.zopen_file = SaveArchiveWriterLocal::Open;
    functions.zread_file = SaveArchiveWriterLocal::Read;
    functions.zwrite_file = SaveArchiveWriterLocal::Write;
    functions.ztell_file = Tell;
    functions.zseek_file = Seek;
    functions.zclose_file = Close;
    functions.zerror_file = TestError;
    // minizip keeps this address until zipClose, so the object must stay in place while the
    // archive is open.
    functions.opaque = &stream;
    zip = zipOpen2("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    failed = zip == nullptr;
}

CSaveArchiveWriter::~CSaveArchiveWriter() {
    // Reached with a handle only when Finish has not run. Closing still writes through the
    // callbacks, which works because members outlive the destructor body.
    if (zip) zipClose(static_cast<zipFile>(zip), nullptr);
}

bool CSaveArchiveWriter::BeginEntry(const char* name) {
    if (failed || entryOpen) {
        failed = true;
        return false;
    }
    zip_fileinfo info;
    std::memset(&info, 0, sizeof(info));
    // minizip turns a zero dosDate into the DOS form of tmz_date, where the month is stored plus one; a month
    // of -1 makes that form 0 as well.
    info.tmz_date.tm_mon = uInt(-1);
    // The raw argument 0 leaves the deflating to minizip, while negative window bits omit the zlib
    // header, which zip entries do not carry.
    const int result = zipOpenNewFileInZip3(static_cast<zipFile>(zip), name, &info, nullptr, 0, nullptr, 0, nullptr,
                                            Z_DEFLATED, 6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0);
    entryOpen = result == ZIP_OK;
    failed = !entryOpen;
    return entryOpen;
}

bool CSaveArchiveWriter::Write(const void* data, uint32_t count) {
    if (failed || !entryOpen) {
        failed = true;
        return false;
    }
    // An empty write succeeds without reaching minizip, so data may be null when count is 0.
    if (count && zipWriteInFileInZip(static_cast<zipFile>(zip), data, count) != ZIP_OK) failed = true;
    return !failed;
}

bool CSaveArchiveWriter::EndEntry() {
    if (failed || !entryOpen) {
        failed = true;
        return false;
    }
    entryOpen = false;
    if (zipCloseFileInZip(static_cast<zipFile>(zip)) != ZIP_OK) failed = true;
    return !failed;
}

bool CSaveArchiveWriter::WriteEntry(const char* name, const void* data, uint32_t count) {
    return BeginEntry(name) && Write(data, count) && EndEntry();
}

bool CSaveArchiveWriter::Finish() {
    if (!zip) return false;
    // An entry still open counts as a failure, but zipClose must run regardless because it frees
    // minizip's state. Clearing zip afterwards stops the destructor from closing twice and makes a
    // second Finish return false.
    if (entryOpen) failed = true;
    const int result = zipClose(static_cast<zipFile>(zip), nullptr);
    zip = nullptr;
    if (result != ZIP_OK) failed = true;
    return !failed;
}
