// CPackedEntryStream: the decoder of one package entry.
#include "core/PackedEntryStream.h"

#include <unzip.h>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

namespace {

// Decodes one package entry as a forward-only stream. Opening uses the package library only to
// learn the entry's sizes, flags and data offset; after that the raw bytes come straight from a
// file handle. Each Read pulls raw bytes through ReadRaw, which decrypts them in place, then
// copies or inflates them and extends a running checksum. The cipher keys, the inflater and the
// remaining-byte counts carry over from call to call, so raw bytes must pass through once and in
// file order. A failure during Read sticks until another entry is opened.
constexpr uint32_t kInputChunk = 65536;
constexpr uint32_t kEncryptionHeader = 12;
constexpr int kMethodStored = 0;
constexpr int kMethodDeflated = 8;

}  // namespace

CPackedEntryStream::~CPackedEntryStream() {
    Close();
    // Close keeps the input buffer so the next deflated entry can reuse it; it is released only
    // with the stream itself.
    g_memoryManager->Free(m_input);
}

namespace {

// One step of the key schedule of the zip format's traditional encryption, on the plain byte.
inline void StepKeys(uint32_t& k0, uint32_t& k1, uint32_t& k2, const z_crc_t* table, unsigned char plain) {
    // The order matters: k1 takes the low byte of the new k0, and k2 the top byte of the new k1.
    k0 = table[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
}

}  // namespace

// Mixes one password byte into the member keys while an entry is being opened. Decrypt takes the
// same step on its local copies.
void CPackedEntryStream::UpdateKeys(unsigned char plain) {
    StepKeys(m_keys[0], m_keys[1], m_keys[2], get_crc_table(), plain);
}

// Works in place and advances the keys by the decrypted bytes, so skipping or repeating a byte
// garbles everything after it.
void CPackedEntryStream::Decrypt(unsigned char* bytes, uint32_t length) {
    if (!m_encrypted) {
        return;
    }
    // The keys live in locals: the byte pointer may alias anything, which would force a reload per byte.
    const z_crc_t* table = get_crc_table();
    uint32_t k0 = m_keys[0];
    uint32_t k1 = m_keys[1];
    uint32_t k2 = m_keys[2];
    for (uint32_t i = 0; i < length; ++i) {
        // The mask byte comes from k2 before this byte steps the keys. temp is at most 65535, so
        // the product still fits in 32 bits.
        const uint32_t temp = (k2 & 0xFFFF) | 2;
        const unsigned char plain = bytes[i] ^ (unsigned char)((temp * (temp ^ 1)) >> 8);
        bytes[i] = plain;
        StepKeys(k0, k1, k2, table, plain);
    }
    // Stored back so that the next block continues where this one ended.
    m_keys[0] = k0;
    m_keys[1] = k1;
    m_keys[2] = k2;
}

// May return fewer bytes than asked. Only bytes really read are taken off m_rawRemaining and run
// through the cipher; an error or end of file leaves both untouched.
int CPackedEntryStream::ReadRaw(unsigned char* buffer, uint32_t length) {
    const int done = m_file->Read(buffer, int(length));
    if (done <= 0) {
        return done;
    }
    m_rawRemaining -= uint32_t(done);
    Decrypt(buffer, uint32_t(done));
    return done;
}

bool CPackedEntryStream::Open(void* package, const char* packagePath, const char* password) {
    Close();
    m_file = &m_ownFile;
    // The handle stays open between entries, so opening several entries of one package in a row
    // opens the file once.
    if (!m_ownFile.IsOpen() || m_ownFilePath != packagePath) {
        m_ownFilePath = packagePath;
        if (!m_ownFile.OpenRead(packagePath)) {
            return false;
        }
    }
    return OpenAt(package, password);
}

// Only the address of the handle is kept, so it must outlive the reads of this entry. Opening and
// reading move its file position.
bool CPackedEntryStream::Open(void* package, iq::os::FileHandle& packageFile, const char* password) {
    Close();
    m_file = &packageFile;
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
    // The offset has to be taken while the entry is open in the library. The entry can then be
    // closed, because the data is read through m_file.
    const ZPOS64_T dataStart = unzGetCurrentFileZStreamPos64(package);
    unzCloseCurrentFile(package);
    if (dataStart > ZPOS64_T(INT64_MAX) || !m_file->Seek(int64_t(dataStart))) {
        return false;
    }
    // The state is set before the encryption header is read, since ReadRaw depends on m_encrypted
    // and m_rawRemaining. Each failure below therefore has to undo it with Close.
    m_open = true;
    m_deflated = method == kMethodDeflated;
    m_encrypted = (info.flag & 1) != 0;
    m_expectedCrc = uint32_t(info.crc);
    m_size = uint32_t(info.uncompressed_size);
    m_rawRemaining = uint32_t(info.compressed_size);
    m_crc = 0;
    m_delivered = 0;
    m_failure = 0;
    if (m_encrypted) {
        if (!password || !*password || m_rawRemaining < kEncryptionHeader) {
            Close();
            return false;
        }
        // The keys start from fixed values and absorb the password byte by byte; this must be
        // finished before the first encrypted byte is read.
        m_keys[0] = 0x12345678u;
        m_keys[1] = 0x23456789u;
        m_keys[2] = 0x34567890u;
        for (const char* c = password; *c; ++c) {
            UpdateKeys((unsigned char)*c);
        }
        unsigned char header[kEncryptionHeader];
        // The header's last byte repeats the checksum's high byte (or, for entries whose sizes follow the
        // data, the time's): a wrong password shows here.
        const unsigned char check =
            (info.flag & 8) ? (unsigned char)(info.dosDate >> 8) : (unsigned char)(info.crc >> 24);
        // Reading the header also brings the keys to the state the first data byte needs and takes
        // its 12 bytes off the count: a compressed size of 112 leaves 100 bytes of data.
        if (ReadRaw(header, kEncryptionHeader) != int(kEncryptionHeader) || header[kEncryptionHeader - 1] != check) {
            Close();
            return false;
        }
    }
    if (m_deflated) {
        if (!m_input) {
            m_input = static_cast<unsigned char*>(g_memoryManager->Alloc(kInputChunk, MEMTAG_ZIP));
        }
        // Clearing the state leaves avail_in at 0, so the first Read starts by filling the buffer.
        // The negative window size selects raw deflate data, which has no zlib header or trailer.
        m_inflater = {};
        if (!m_input || inflateInit2(&m_inflater, -MAX_WBITS) != Z_OK) {
            Close();
            return false;
        }
        m_inflating = true;
    }
    return true;
}

// Can be called repeatedly, as m_inflating guards the inflater's release. The file handle, the
// input buffer and the size fields are kept.
void CPackedEntryStream::Close() {
    if (m_inflating) {
        inflateEnd(&m_inflater);
        m_inflating = false;
    }
    m_open = false;
}

// Records the code so that later Reads return it again instead of continuing from a broken state.
int CPackedEntryStream::Fail(int code) {
    m_failure = code;
    return code;
}

int CPackedEntryStream::Read(void* buffer, int length) {
    if (!m_open || length <= 0) {
        return 0;
    }
    if (m_failure != 0) {
        return m_failure;
    }
    // Never asks for more than the entry's size: with 90 of 100 bytes delivered, a request for 64
    // becomes 10, and the next call returns 0.
    const uint32_t left = m_size - m_delivered;
    const uint32_t wanted = uint32_t(length) < left ? uint32_t(length) : left;
    if (wanted == 0) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t produced = 0;
    if (!m_deflated) {
        const int n = ReadRaw(out, wanted);
        if (n < 0) {
            return Fail(n);
        }
        produced = uint32_t(n);
    } else {
        m_inflater.next_out = out;
        m_inflater.avail_out = wanted;
        // Marks the start of the output that the checksum has not covered yet.
        unsigned char* unchecked = out;
        while (m_inflater.avail_out > 0) {
            // Refills only once the input is used up, since next_in points into the same buffer.
            // Input left when the output fills up waits there for the next Read.
            if (m_inflater.avail_in == 0) {
                if (m_rawRemaining == 0) {
                    break;
                }
                const uint32_t chunk = m_rawRemaining < kInputChunk ? m_rawRemaining : kInputChunk;
                const int n = ReadRaw(m_input, chunk);
                if (n <= 0) {
                    return Fail(n < 0 ? n : kDamaged);
                }
                m_inflater.next_in = m_input;
                m_inflater.avail_in = uint32_t(n);
            }
            const int result = inflate(&m_inflater, Z_NO_FLUSH);
            // The checksum follows the output while it is still in the cache.
            m_crc = uint32_t(crc32(m_crc, unchecked, uInt(m_inflater.next_out - unchecked)));
            unchecked = m_inflater.next_out;
            if (result == Z_STREAM_END) {
                break;
            }
            // Z_BUF_ERROR with no input left only means that inflate needs more, so the loop goes
            // round to refill.
            if (result != Z_OK && !(result == Z_BUF_ERROR && m_inflater.avail_in == 0)) {
                return Fail(kDamaged);
            }
        }
        produced = wanted - m_inflater.avail_out;
    }
    if (produced == 0) {
        return Fail(kDamaged);  // the data ends before the entry's size
    }
    // Inflated output was already added piece by piece in the loop; stored data is added here
    // once.
    if (!m_deflated) {
        m_crc = uint32_t(crc32(m_crc, out, produced));
    }
    m_delivered += produced;
    // The comparison waits for the last byte, so a caller that stops early gets no checksum
    // verdict. On a mismatch the bytes are already in the buffer, but the call returns the error
    // code.
    if (m_delivered == m_size && m_crc != m_expectedCrc) {
        return Fail(kChecksumMismatch);
    }
    return int(produced);
}
