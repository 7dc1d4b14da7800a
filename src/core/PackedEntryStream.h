// CPackedEntryStream: the decoder of one package entry: stored or deflated, plain or with the zip format's
// traditional password encryption, checked against the entry's checksum.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "platform/os/FileHandle.h"

// The package library finds the entry and its data; the stream reads the raw bytes from the package file
// itself, decrypts and inflates them, so an entry is opened with the password only when its encryption
// flag is set. A wrong password is refused at
// open by the encryption header's check byte (and, for the rare header that passes by chance, by the
// checksum). The checksum is compared when the last byte has been delivered: a mismatch makes that read
// fail. One thread at a time.
class CPackedEntryStream {
public:
    CPackedEntryStream() = default;
    CPackedEntryStream(const CPackedEntryStream&) = delete;
    CPackedEntryStream& operator=(const CPackedEntryStream&) = delete;
    ~CPackedEntryStream();

    // Opens the current entry of a package handle (an unzFile over the file at `packagePath`) from its
    // start, closing what was open. `password` may be empty; it is used only for an encrypted entry. False
    // when the entry cannot be read: an unknown compression method, a damaged header, or an encrypted entry
    // with a wrong or no password.
    bool Open(void* package, const char* packagePath, const char* password);
    // The same over a package file the caller keeps open (read through, never closed by the stream).
    bool Open(void* package, iq::os::FileHandle& packageFile, const char* password);
    // The bytes delivered (at most `length`), 0 at the end of the entry, a negative code for damaged data
    // or a checksum mismatch at the end.
    int Read(void* buffer, int length);
    // Closes the entry (the package handle stays open).
    void Close();

    bool IsOpen() const { return m_open; }
    uint32_t Delivered() const { return m_delivered; }
    uint32_t Size() const { return m_size; }

    // Codes of Read besides the decoder's own.
    static constexpr int kChecksumMismatch = -105;
    static constexpr int kDamaged = -3;

private:
    int ReadRaw(unsigned char* buffer, uint32_t length);
    void Decrypt(unsigned char* bytes, uint32_t length);
    void UpdateKeys(unsigned char plain);
    int Fail(int code);

    bool OpenAt(void* package, const char* password);

    iq::os::FileHandle m_ownFile;
    std::string m_ownFilePath;
    iq::os::FileHandle* m_file = &m_ownFile;
    bool m_open = false;
    bool m_deflated = false;
    bool m_encrypted = false;
    bool m_inflating = false;
    int m_failure = 0;
    uint32_t m_keys[3] = {};
    uint32_t m_expectedCrc = 0;
    uint32_t m_crc = 0;
    uint32_t m_size = 0;
    uint32_t m_delivered = 0;
    uint32_t m_rawRemaining = 0;
    z_stream m_inflater = {};
    unsigned char* m_input = nullptr;
};
