// Writes small data packages (zip archives, plain or with the traditional password encryption) for tests.
#pragma once

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

// The entries are compressed and encrypted here and handed to the zip writer as raw data: the system's
// zip writer derives its encryption keys with a wider integer type than the format prescribes, so archives
// it encrypts itself are not readable by standard tools.
struct PackageEntry {
    std::string name;  // a name ending in '/' is a folder entry
    std::string bytes;
    bool deflate = true;
    bool encrypt = false;
    uint32_t dosDateTime = 0x52AF6D2F;  // 2021-05-15 13:41:30
};

namespace package_builder {

struct Keys {
    uint32_t k[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    void Update(unsigned char plain) {
        const z_crc_t* table = get_crc_table();
        k[0] = table[(k[0] ^ plain) & 0xFF] ^ (k[0] >> 8);
        k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
        k[2] = table[(k[2] ^ (k[1] >> 24)) & 0xFF] ^ (k[2] >> 8);
    }
    unsigned char Encrypt(unsigned char plain) {
        const uint32_t temp = (k[2] & 0xFFFF) | 2;
        const unsigned char cipher = plain ^ (unsigned char)((temp * (temp ^ 1)) >> 8);
        Update(plain);
        return cipher;
    }
};

inline std::string Deflate(const std::string& bytes) {
    z_stream stream = {};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(bytes.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace package_builder

// False when the archive could not be written.
inline bool WritePackage(const std::string& path, const std::vector<PackageEntry>& entries,
                         const std::string& password) {
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    uint32_t seed = 7;
    for (const PackageEntry& entry : entries) {
        zip_fileinfo info = {};
        info.dosDate = entry.dosDateTime;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.bytes.data()), uInt(entry.bytes.size()));
        std::string raw = entry.deflate ? package_builder::Deflate(entry.bytes) : entry.bytes;
        if (entry.encrypt) {
            package_builder::Keys keys;
            for (char c : password) keys.Update((unsigned char)c);
            std::string header(12, '\0');
            for (int i = 0; i < 11; ++i) {
                seed = seed * 1103515245u + 12345u;
                header[size_t(i)] = char(seed >> 16);
            }
            header[11] = char(crc >> 24);
            raw = header + raw;
            for (char& c : raw) c = char(keys.Encrypt((unsigned char)c));
        }
        ok = ok && zipOpenNewFileInZip4(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        entry.deflate ? Z_DEFLATED : 0, entry.deflate ? 6 : 0, 1, -MAX_WBITS, 8,
                                        Z_DEFAULT_STRATEGY, nullptr, 0, 20, entry.encrypt ? 1 : 0) == ZIP_OK;
        ok = ok && (raw.empty() || zipWriteInFileInZip(zip, raw.data(), unsigned(raw.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZipRaw(zip, uLong(entry.bytes.size()), crc) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}
