// Reading every entry of a 50 MB data package through CFileSystem, against decoding the same entries with
// the package library directly.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../tests/core/PackageBuilder.h"
#include "core/FileSystem.h"

namespace {

// The writer, CFileSystem and DecryptInPlace must all use the same password, or the encrypted
// entries do not decode.
constexpr const char* kPassword = "bench password";
constexpr int kEntries = 64;
constexpr size_t kEntrySize = 800 * 1024;  // 64 x 800 KB = 50 MB

// names and sizes run in parallel: index i describes the i-th entry written, and the direct reader
// relies on their count matching the package.
struct BenchPackage {
    std::string root;
    std::vector<std::string> names;
    std::vector<uint32_t> sizes;
    uint64_t totalBytes = 0;
};

// Text-like bytes from a small vocabulary, so deflate has work to do and a realistic ratio.
std::string MakeContent(size_t size, uint32_t seed) {
    static const char* const words[] = {"texture ", "mesh ", "shader ", "0.125 ", "-42 ", "\n",
                                        "vertex ",  "bone ", "frame ",  "{ ",     "} ",   "alpha "};
    std::string text;
    // The last pass can overshoot by at most 8 bytes, from a word of 8 characters plus one letter
    // added at size - 1, so 16 spare bytes avoid a reallocation.
    text.reserve(size + 16);
    while (text.size() < size) {
        // Choices are taken from the higher bits of the state because the low bits of this kind of
        // generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % 12];
        // About one word in 16 (16 of 256 values) is followed by a capital letter, which breaks up
        // the repeats deflate can find.
        if ((seed & 0xFF) < 16) text += char('A' + (seed >> 8) % 26);
    }
    text.resize(size);
    return text;
}

// Four kinds in turn: stored or deflated, plain or encrypted.
const BenchPackage& Package() {
    // Initialised by the first caller and then shared, so both benchmarks read the same package
    // and the build is never inside a timed loop.
    static BenchPackage package = [] {
        BenchPackage p;
        char pattern[] = "/tmp/iq_files_bench_XXXXXX";
        p.root = mkdtemp(pattern) ? pattern : "/tmp";
        std::filesystem::create_directories(p.root + "/data");
        std::vector<PackageEntry> entries;
        for (int i = 0; i < kEntries; ++i) {
            PackageEntry entry;
            entry.name = "data/bench/entry" + std::to_string(i) + ".bin";
            // The seed differs per entry (1 for entry 0, 7920 for entry 1), so no two entries
            // start from the same state.
            entry.bytes = MakeContent(kEntrySize, uint32_t(i) * 7919u + 1);
            // Over i % 4 this gives: 0 deflated and plain, 1 stored and plain, 2 deflated and
            // encrypted, 3 stored and encrypted. With 64 entries there are 16 of each.
            entry.deflate = (i % 2) == 0;
            entry.encrypt = (i % 4) >= 2;
            p.names.push_back(entry.name);
            p.sizes.push_back(uint32_t(entry.bytes.size()));
            p.totalBytes += entry.bytes.size();
            // The move comes last because the name and the size are still read from the entry
            // above.
            entries.push_back(std::move(entry));
        }
        if (!WritePackage(p.root + "/data/data.bin", entries, kPassword)) {
            std::abort();
        }
        std::atexit([] { std::filesystem::remove_all(Package().root); });
        return p;
    }();
    return package;
}

void BM_ReadEveryEntryThroughFileSystem(benchmark::State& state) {
    const BenchPackage& package = Package();
    // Constructed once before the loop, so its setup is not timed; the direct version opens and
    // closes the package in each iteration.
    CFileSystem fs(package.root.c_str(), kPassword);
    std::vector<String> names;
    // The names are converted up front to keep string building out of the measured reads.
    for (const std::string& name : package.names) names.emplace_back(name.c_str());
    std::vector<char> buffer(kEntrySize);
    for (auto _ : state) {
        for (size_t i = 0; i < names.size(); ++i) {
            const int n = fs.ReadFileToBuffer(buffer.data(), int(buffer.size()), names[i]);
            // A count that differs from the written size ends the run with an error, so a failed
            // read cannot pass for a fast one.
            if (n != int(package.sizes[i])) {
                state.SkipWithError("short read");
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    // Both benchmarks count uncompressed bytes, which makes their throughput figures directly
    // comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package.totalBytes));
}

// The traditional zip decryption, as plainly as it can be written.
void DecryptInPlace(unsigned char* bytes, size_t length, const char* password) {
    // The cipher borrows zlib's CRC table for its key updates but applies the bare table step,
    // without the inversions of a full CRC.
    const z_crc_t* table = get_crc_table();
    uint32_t k[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    // The three steps depend on their order: k[1] takes the low byte of the new k[0], and k[2]
    // takes the top byte of the new k[1].
    auto update = [&](unsigned char c) {
        k[0] = table[(k[0] ^ c) & 0xFF] ^ (k[0] >> 8);
        k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
        k[2] = table[(k[2] ^ (k[1] >> 24)) & 0xFF] ^ (k[2] >> 8);
    };
    // The password sets up the keys before any data is touched; its terminating zero is not mixed
    // in.
    for (const char* c = password; *c; ++c) update((unsigned char)*c);
    for (size_t i = 0; i < length; ++i) {
        // The key byte depends on only the low 16 bits of k[2]. The product is at most 65535 *
        // 65534 = 4294770690, which still fits 32 bits.
        const uint32_t temp = (k[2] & 0xFFFF) | 2;
        bytes[i] ^= (unsigned char)((temp * (temp ^ 1)) >> 8);
        // The keys advance on the decrypted byte, so this must follow the XOR; feeding the
        // encrypted byte would garble everything after it.
        update(bytes[i]);
    }
}

// Plain entries through the library's own decoder; encrypted ones (which this system's library cannot
// decrypt) as raw data, decrypted and inflated in one pass each.
void BM_ReadEveryEntryWithLibraryDirectly(benchmark::State& state) {
    const BenchPackage& package = Package();
    const std::string path = package.root + "/data/data.bin";
    std::vector<unsigned char> buffer(kEntrySize);
    // A stored encrypted entry is 12 bytes longer than its content, 819212 bytes here, so the raw
    // buffer needs room beyond kEntrySize.
    std::vector<unsigned char> raw(kEntrySize + 1024);
    for (auto _ : state) {
        unzFile zip = unzOpen(path.c_str());
        // A package that did not open becomes an error code, which skips the loop and reaches the
        // common error exit.
        int result = zip ? unzGoToFirstFile(zip) : UNZ_BADZIPFILE;
        for (size_t i = 0; result == UNZ_OK && i < package.names.size(); ++i) {
            unz_file_info info;
            unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
            uLong crc = 0;
            // Bit 0 of the flags marks an encrypted entry.
            if ((info.flag & 1) == 0) {
                unzOpenCurrentFile(zip);
                const int n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
                // The library compares the CRC when a fully read entry is closed, so the result of
                // the close is the integrity check for plain entries.
                if (unzCloseCurrentFile(zip) != UNZ_OK || n != int(info.uncompressed_size)) result = -1;
            } else {
                int method = 0;
                int level = 0;
                // The final 1 asks for raw data: the bytes come back as stored, and method tells
                // whether they still have to be inflated.
                unzOpenCurrentFile2(zip, &method, &level, 1);
                const int n = unzReadCurrentFile(zip, raw.data(), unsigned(raw.size()));
                unzCloseCurrentFile(zip);
                DecryptInPlace(raw.data(), size_t(n), kPassword);
                uLongf length = uLongf(buffer.size());
                if (method == 0) {
                    // The first 12 bytes are the encryption header. They had to be decrypted to
                    // bring the keys into step, but they are not content.
                    std::copy(raw.begin() + 12, raw.begin() + n, buffer.begin());
                    length = uLongf(n - 12);
                } else {
                    z_stream z = {};
                    // Negative window bits select bare deflate data, because zip entries carry no
                    // zlib header or trailer.
                    inflateInit2(&z, -MAX_WBITS);
                    z.next_in = raw.data() + 12;
                    z.avail_in = uInt(n - 12);
                    z.next_out = buffer.data();
                    z.avail_out = uInt(buffer.size());
                    // One call with Z_FINISH is enough because the output buffer holds a whole
                    // entry.
                    inflate(&z, Z_FINISH);
                    length = z.total_out;
                    inflateEnd(&z);
                }
                // Raw reading bypasses the library's own CRC check, so it is done here on the
                // decoded bytes.
                crc = crc32(0, buffer.data(), uInt(length));
                if (crc != info.crc || length != info.uncompressed_size) result = -1;
            }
            if (result == UNZ_OK) {
                const int next = unzGoToNextFile(zip);
                // Reaching the end of the list is success, not an error. The step is taken only
                // after a good entry, so an earlier failure is not overwritten.
                result = next == UNZ_END_OF_LIST_OF_FILE ? UNZ_OK : next;
                if (next == UNZ_END_OF_LIST_OF_FILE) break;
            }
        }
        if (zip) unzClose(zip);
        if (result != UNZ_OK) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package.totalBytes));
}

// One iteration decodes about 50 MB, so the minimum time is set to two seconds to gather enough
// iterations.
BENCHMARK(BM_ReadEveryEntryThroughFileSystem)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadEveryEntryWithLibraryDirectly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
