// CPackedEntryStream: the decoder of one package entry.
#include "core/PackedEntryStream.h"

#include <unzip.h>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

namespace {

constexpr uint32_t kInputChunk = 65536;
constexpr uint32_t kEncryptionHeader = 12;
constexpr int kMethodStored = 0;
constexpr int kMethodDeflated = 8;

}  // namespace

CPackedEntryStream::~CPackedEntryStream() {
    Close();
    g_memoryManager->Free(input_);
}

namespace {

// One step of the key schedule of the zip format's traditional encryption, on the plain byte.
inline void StepKeys(uint32_t& k0, uint32_t& k1, uint32_t& k2, const z_crc_t* table, unsigned char plain) {
    k0 = table[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
}

}  // namespace

void CPackedEntryStream::UpdateKeys(unsigned char plain) {
    StepKeys(keys_[0], keys_[1], keys_[2], get_crc_table(), plain);
}

void CPackedEntryStream::Decrypt(unsigned char* bytes, uint32_t length) {
    if (!encrypted_) {
        return;
    }
    // The keys live in locals: the byte pointer may alias anything, which would force a reload per byte.
    const z_crc_t* table = get_crc_table();
    uint32_t k0 = keys_[0];
    uint32_t k1 = keys_[1];
    uint32_t k2 = keys_[2];
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t temp = (k2 & 0xFFFF) | 2;
        const unsigned char plain = bytes[i] ^ (unsigned char)((temp * (temp ^ 1)) >> 8);
        bytes[i] = plain;
        StepKeys(k0, k1, k2, table, plain);
    }
    keys_[0] = k0;
    keys_[1] = k1;
    keys_[2] = k2;
}

int CPackedEntryStream::ReadRaw(unsigned char* buffer, uint32_t length) {
    const int done = file_->Read(buffer, int(length));
    if (done <= 0) {
        return done;
    }
    rawRemaining_ -= uint32_t(done);
    Decrypt(buffer, uint32_t(done));
    return done;
}

bool CPackedEntryStream::Open(void* package, const char* packagePath, const char* password) {
    Close();
    file_ = &ownFile_;
    if (!ownFile_.IsOpen() || ownFilePath_ != packagePath) {
        ownFilePath_ = packagePath;
        if (!ownFile_.OpenRead(packagePath)) {
            return false;
        }
    }
    return OpenAt(package, password);
}

bool CPackedEntryStream::Open(void* package, iq::os::FileHandle& packageFile, const char* password) {
    Close();
    file_ = &packageFile;
    return OpenAt(package, password);
}

bool CPackedEntryStream::OpenAt(void* package, const char* password) {
    unz_file_info info;
    if (unzGetCurrentFileInfo(package, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;
    }
    const int method = int(info.compression_method);
    if (method != kMethodStored && method != kMethodDeflated) {
        return false;
    }
    int openedMethod = 0;
    int level = 0;
    // Opening the entry raw parses its local header, which tells where its data starts.
    if (unzOpenCurrentFile2(package, &openedMethod, &level, 1) != UNZ_OK) {
        return false;
    }
    const ZPOS64_T dataStart = unzGetCurrentFileZStreamPos64(package);
    unzCloseCurrentFile(package);
    if (dataStart > ZPOS64_T(INT64_MAX) || !file_->Seek(int64_t(dataStart))) {
        return false;
    }
    open_ = true;
    deflated_ = method == kMethodDeflated;
    encrypted_ = (info.flag & 1) != 0;
    expectedCrc_ = uint32_t(info.crc);
    size_ = uint32_t(info.uncompressed_size);
    rawRemaining_ = uint32_t(info.compressed_size);
    crc_ = 0;
    delivered_ = 0;
    failure_ = 0;
    if (encrypted_) {
        if (!password || !*password || rawRemaining_ < kEncryptionHeader) {
            Close();
            return false;
        }
        keys_[0] = 0x12345678u;
        keys_[1] = 0x23456789u;
        keys_[2] = 0x34567890u;
        for (const char* c = password; *c; ++c) {
            UpdateKeys((unsigned char)*c);
        }
        unsigned char header[kEncryptionHeader];
        // The header's last byte repeats the checksum's high byte (or, for entries whose sizes follow the
        // data, the time's): a wrong password shows here.
        const unsigned char check =
            (info.flag & 8) ? (unsigned char)(info.dosDate >> 8) : (unsigned char)(info.crc >> 24);
        if (ReadRaw(header, kEncryptionHeader) != int(kEncryptionHeader) || header[kEncryptionHeader - 1] != check) {
            Close();
            return false;
        }
    }
    if (deflated_) {
        if (!input_) {
            input_ = static_cast<unsigned char*>(g_memoryManager->Alloc(kInputChunk, MEMTAG_ZIP));
        }
        inflater_ = {};
        if (!input_ || inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) {
            Close();
            return false;
        }
        inflating_ = true;
    }
    return true;
}

void CPackedEntryStream::Close() {
    if (inflating_) {
        inflateEnd(&inflater_);
        inflating_ = false;
    }
    open_ = false;
}

int CPackedEntryStream::Fail(int code) {
    failure_ = code;
    return code;
}

int CPackedEntryStream::Read(void* buffer, int length) {
    if (!open_ || length <= 0) {
        return 0;
    }
    if (failure_ != 0) {
        return failure_;
    }
    const uint32_t left = size_ - delivered_;
    const uint32_t wanted = uint32_t(length) < left ? uint32_t(length) : left;
    if (wanted == 0) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t produced = 0;
    if (!deflated_) {
        const int n = ReadRaw(out, wanted);
        if (n < 0) {
            return Fail(n);
        }
        produced = uint32_t(n);
    } else {
        inflater_.next_out = out;
        inflater_.avail_out = wanted;
        unsigned char* unchecked = out;
        while (inflater_.avail_out > 0) {
            if (inflater_.avail_in == 0) {
                if (rawRemaining_ == 0) {
                    break;
                }
                const uint32_t chunk = rawRemaining_ < kInputChunk ? rawRemaining_ : kInputChunk;
                const int n = ReadRaw(input_, chunk);
                if (n <= 0) {
                    return Fail(n < 0 ? n : kDamaged);
                }
                inflater_.next_in = input_;
                inflater_.avail_in = uint32_t(n);
            }
            const int result = inflate(&inflater_, Z_NO_FLUSH);
            // The checksum follows the output while it is still in the cache.
            crc_ = uint32_t(crc32(crc_, unchecked, uInt(inflater_.next_out - unchecked)));
            unchecked = inflater_.next_out;
            if (result == Z_STREAM_END) {
                break;
            }
            if (result != Z_OK && !(result == Z_BUF_ERROR && inflater_.avail_in == 0)) {
                return Fail(kDamaged);
            }
        }
        produced = wanted - inflater_.avail_out;
    }
    if (produced == 0) {
        return Fail(kDamaged);  // the data ends before the entry's size
    }
    if (!deflated_) {
        crc_ = uint32_t(crc32(crc_, out, produced));
    }
    delivered_ += produced;
    if (delivered_ == size_ && crc_ != expectedCrc_) {
        return Fail(kChecksumMismatch);
    }
    return int(produced);
}
