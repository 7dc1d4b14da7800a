// Save archives: the golden file, what minizip's own reader sees in it, and the bounded reader's refusals.
#include <minizip/unzip.h>
#include <zlib.h>

#include <cstring>

#include "SaveTestFixture.h"
#include "saves/SaveArchiveWriter.h"

namespace SaveArchiveTestLocal {

// Pins the archive format from both sides: WriteGolden drives a whole world save with fixed
// inputs, and its output is compared with the stored file, listed through minizip and read back by
// CSaveArchiveReader. The remaining tests build a two-entry archive in memory, damage chosen bytes
// and expect a refusal. The reader tests on the golden file use the stored copy, so they rely on
// it being current. The byte offsets used for damage rest on the ZIP layout with no archive
// comment and with meta as the first entry.
const std::string kThumbnail = std::string("\x89PNG\r\n\x1a\n", 8) + "thumbnail of 512 x 256";
// The explicit length 7 covers three letters and four raw bytes; it must change together with the
// literal.
const std::string kGoldenBin = std::string("BIN\x0d\xf0\xad\xba", 7) + "values";

std::string GoldenPath() { return std::string(iqTestDataDir) + "/data/golden_save.bin"; }

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The entries as minizip lists them, in archive order, with what its reader finds in each.
struct MinizipEntry {
    std::string name;
    std::string bytes;
    unz_file_info info;
};
// Entries are appended even when a step fails, so the list may only be relied on when the result
// is true.
bool ReadWithMinizip(const std::string& path, std::vector<MinizipEntry>& entries, uLong& commentSize) {
    unzFile zip = unzOpen(path.c_str());
    if (!zip) return false;
    unz_global_info global;
    bool ok = unzGetGlobalInfo(zip, &global) == UNZ_OK;
    commentSize = global.size_comment;
    // Any result other than UNZ_OK ends the loop, the normal end of the list included, so the
    // caller checks the number of entries too.
    for (int at = unzGoToFirstFile(zip); ok && at == UNZ_OK; at = unzGoToNextFile(zip)) {
        MinizipEntry entry;
        char name[64];
        // minizip ends the name with a zero only if it is shorter than the buffer, so entry names
        // here must stay below 64 characters.
        ok = unzGetCurrentFileInfo(zip, &entry.info, name, sizeof(name), nullptr, 0, nullptr, 0) == UNZ_OK &&
             unzOpenCurrentFile(zip) == UNZ_OK;
        entry.name = name;
        entry.bytes.resize(entry.info.uncompressed_size);
        // Asks for the full declared size and accepts nothing less; minizip compares the CRC on
        // close only once all bytes were read.
        ok = ok && unzReadCurrentFile(zip, entry.bytes.data(), unsigned(entry.bytes.size())) == int(entry.bytes.size());
        // The close stands before ok in the condition so that it runs even after a failed read.
        ok = unzCloseCurrentFile(zip) == UNZ_OK && ok;  // checks the CRC
        entries.push_back(entry);
    }
    unzClose(zip);
    return ok;
}

}  // namespace SaveArchiveTestLocal

using namespace SaveArchiveTestLocal;

class SaveArchive : public SaveTest {
protected:
    // The fixed inputs of the golden archive: a named world save with a thumbnail and two recorded states.
    void WriteGolden() {
        // Hands out pointers into kThumbnail, which has static storage and so outlives the save.
        GetSaveServices().capturedThumbnail = [](const uint8_t** bytes, uint32_t* count) {
            *bytes = reinterpret_cast<const uint8_t*>(kThumbnail.data());
            *count = uint32_t(kThumbnail.size());
            return true;
        };
        // Static, so the lambda can count without a capture; it must be reset because two tests
        // call this helper and may share a process.
        static int releases;
        releases = 0;
        GetSaveServices().releaseThumbnail = [] { ++releases; };
        CCreatureAnimStateStore& states = *m_saves.GetPendingAnimStates();
        states.names = {String("idle"), String("walk")};
        states.blob = {1, 2, 3, 4, 5, 6, 7, 8};
        states.SetRecord(7, 0);  // recorded out of id order
        states.SetRecord(3, 4);
        Request("quicksave", false, false, true);
        BeginWorldSave("Forest", "cp1", "2", kGoldenBin);
        // The archive is written here. A failed ASSERT leaves only this helper, not the calling
        // test, which then goes on to its own checks.
        ASSERT_TRUE(m_saves.DataFinalize());
        EXPECT_EQ(releases, 1);
    }
};

TEST_F(SaveArchive, GoldenArchiveMatchesByteForByte) {
    WriteGolden();
    const std::string written = Read("save_quicksave.bin");
    // With the variable set, the stored file is replaced before the comparison. The temporary
    // stream closes at the end of the statement, so the next read sees the new bytes.
    if (std::getenv("IQ_UPDATE_GOLDEN")) std::ofstream(GoldenPath(), std::ios::binary) << written;
    EXPECT_EQ(written, ReadWhole(GoldenPath()));
    EXPECT_TRUE(m_saves.GetPendingAnimStates()->records.empty());  // the store was written and emptied
    EXPECT_STREQ(g_last_savegame.GetValue().c_str(), "quicksave");
    EXPECT_FALSE(m_saves.HasBinary());
}

TEST_F(SaveArchive, MinizipReadsEntriesInOrderWithFixedFields) {
    WriteGolden();
    std::vector<MinizipEntry> entries;
    // Starts at 1 so that the zero expected below must come from the archive.
    uLong commentSize = 1;
    ASSERT_TRUE(ReadWithMinizip(PathOf("save_quicksave.bin"), entries, commentSize));
    EXPECT_EQ(commentSize, 0u);
    // Must stop the test on a mismatch, since the loop indexes the four names by the number of
    // entries.
    ASSERT_EQ(entries.size(), 4u);
    const char* const names[] = {"meta", "data", "bin", "screenshot"};
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(entries[i].name, names[i]);
        // Method 8 is deflate.
        EXPECT_EQ(entries[i].info.compression_method, 8u);
        // A zero date keeps the archive's bytes independent of when the test runs.
        EXPECT_EQ(entries[i].info.dosDate, 0u);
        EXPECT_EQ(entries[i].info.size_file_extra, 0u);
        EXPECT_EQ(entries[i].info.size_file_comment, 0u);
        EXPECT_EQ(entries[i].info.flag & 1u, 0u);  // no password
    }
    // The level keeps its capital letter in the file; ReadListRow lowers it only when the list row
    // is made.
    EXPECT_EQ(entries[0].bytes,
              "<meta area_initial=\"false\" checkpoint=\"cp1\" difficulty=\"2\" level=\"Forest\" "
              "version=\"1.5\" timestamp=\"1700000000\" />");
    // Numbers are little-endian. Each name follows its 16-bit length, and a record is a 32-bit id
    // with a 16-bit value, so SetRecord(3, 4) gives 03 00 00 00 04 00. The blob follows its 32-bit
    // size. The length 42 is needed because the literal holds zero bytes.
    const std::string data(
        "\x01\x00\x02\x00\x04\x00idle\x04\x00walk\x02\x00"
        "\x03\x00\x00\x00\x04\x00\x07\x00\x00\x00\x00\x00"
        "\x08\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08",
        42);
    EXPECT_EQ(entries[1].bytes, data);  // records by entity id
    EXPECT_EQ(entries[2].bytes, kGoldenBin);
    EXPECT_EQ(entries[3].bytes, kThumbnail);
}

TEST_F(SaveArchive, OurReaderReadsTheGoldenFile) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(CSaveArchiveReader::LoadFile(GoldenPath(), bytes));
    CSaveArchiveReader reader;
    ASSERT_TRUE(reader.Open(bytes.data(), bytes.size()));
    std::vector<uint8_t> out;
    ASSERT_TRUE(reader.ReadEntry("bin", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), kGoldenBin);
    ASSERT_TRUE(reader.ReadEntry("screenshot", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), kThumbnail);
    ASSERT_TRUE(reader.ReadEntry("meta", out, 5));  // a read cut short keeps the start
    EXPECT_EQ(std::string(out.begin(), out.end()), "<meta");
    // Names are exact.
    EXPECT_FALSE(reader.ReadEntry("META", out));
    EXPECT_FALSE(reader.ReadEntry("bi", out));
    EXPECT_EQ(reader.GetEntrySize("binx"), -1);
}

// A small archive of two entries, for damaging.
std::vector<uint8_t> SmallArchive() {
    CSaveArchiveWriter writer;
    const std::string meta = "<meta version=\"1.5\"/>";
    const std::string bin = "BIN and some bytes of script values";
    writer.WriteEntry("meta", meta.data(), uint32_t(meta.size()));
    writer.WriteEntry("bin", bin.data(), uint32_t(bin.size()));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(writer.Finish());
    return writer.Bytes();
}

// Local header offsets of the small archive's entries: meta first, at 0.
size_t CentralDirectoryOffset(const std::vector<uint8_t>& bytes) {
    // The end record is 22 bytes long when the archive has no comment, and its bytes 16 to 19 hold
    // the directory's offset, lowest byte first.
    const size_t end = bytes.size() - 22;
    return size_t(bytes[end + 16]) | size_t(bytes[end + 17]) << 8 | size_t(bytes[end + 18]) << 16 |
           size_t(bytes[end + 19]) << 24;
}

bool ReadsBothEntries(const std::vector<uint8_t>& bytes) {
    CSaveArchiveReader reader;
    std::vector<uint8_t> out;
    // A refusal may come from any of the three calls; callers learn only that not everything could
    // be read.
    return reader.Open(bytes.data(), bytes.size()) && reader.ReadEntry("meta", out) && reader.ReadEntry("bin", out);
}

TEST(SaveArchiveReader, EveryTruncationIsRefused) {
    const std::vector<uint8_t> whole = SmallArchive();
    // Shows that the undamaged archive reads, so the failures below are due to the cut alone.
    ASSERT_TRUE(ReadsBothEntries(whole));
    for (size_t length = 0; length < whole.size(); ++length) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(length));
        EXPECT_FALSE(ReadsBothEntries(cut)) << "length " << length;
    }
}

TEST(SaveArchiveReader, DamagedDirectoryFieldsAreRefused) {
    const std::vector<uint8_t> whole = SmallArchive();
    const size_t central = CentralDirectoryOffset(whole);
    struct Case {
        const char* what;
        // The value is used for widths 2 and 4 only; width 1 flips bits in one byte and width 0
        // lowers it by one.
        size_t offset;  // within the first central directory record (meta)
        uint32_t value;
        int width;
    };
    const Case cases[] = {
        {"flipped CRC byte", 16, 0, 1},
        {"huge declared size", 24, 0xFFFFFFF0u, 4},
        {"size past 64 MiB", 24, 64u * 1024u * 1024u + 1u, 4},
        {"size one short", 24, 0, 0},
        {"packed size past the end", 20, 0x7FFFFFFFu, 4},
        {"local header past the end", 42, 0x7FFFFFFFu, 4},
        {"stored method with deflated bytes", 10, 0, 2},
        {"unknown method", 10, 99, 2},
        {"encrypted", 8, 1, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = whole;
        uint8_t* field = bytes.data() + central + c.offset;
        if (c.width == 1) {
            // XOR with a nonzero mask changes the byte whatever the CRC happens to be.
            field[0] ^= 0x5A;
        } else if (c.width == 0) {
            // meta is 21 bytes long, so the low byte goes from 21 to 20 and no borrow is needed.
            field[0] = uint8_t(field[0] - 1);
        } else {
            // Lowest byte first: 0xFFFFFFF0 is stored as F0 FF FF FF.
            for (int i = 0; i < c.width; ++i) field[i] = uint8_t(c.value >> (8 * i));
        }
        CSaveArchiveReader reader;
        std::vector<uint8_t> out;
        // Open accepts these directories; the refusal comes when the damaged entry is read, which
        // is what lets bin still be read.
        ASSERT_TRUE(reader.Open(bytes.data(), bytes.size())) << c.what;
        EXPECT_FALSE(reader.ReadEntry("meta", out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_TRUE(reader.ReadEntry("bin", out)) << c.what;  // the other entry still reads
    }
}

TEST(SaveArchiveReader, DamagedEntryBytesFailTheCrc) {
    std::vector<uint8_t> bytes = SmallArchive();
    // Offset 36: 30 bytes of fixed header, 4 of name, then the third data byte. The directory
    // stays intact, so Open succeeds.
    bytes[30 + 4 + 2] ^= 0x01;  // inside meta's deflated bytes, after its local header and name
    CSaveArchiveReader reader;
    std::vector<uint8_t> out;
    ASSERT_TRUE(reader.Open(bytes.data(), bytes.size()));
    EXPECT_FALSE(reader.ReadEntry("meta", out));
}

TEST(SaveArchiveReader, ForeignBytesAreNotAnArchive) {
    const std::string text = "not a zip archive at all, just text that is long enough";
    CSaveArchiveReader reader;
    // The text is longer than a 22-byte end record, so its length alone does not rule it out.
    EXPECT_FALSE(reader.Open(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_FALSE(reader.Open(nullptr, 0));
    std::vector<uint8_t> out;
    // A reader whose Open failed must still answer a read with false.
    EXPECT_FALSE(reader.ReadEntry("meta", out));
}

// The list's row reading over every truncation of the golden archive, a flipped CRC byte in each entry and a
// huge declared size: refused or read, never a fault.
TEST(SaveArchiveReader, ListRowReadingSurvivesDamagedArchives) {
    const std::string golden = ReadWhole(GoldenPath());
    const std::vector<uint8_t> whole(golden.begin(), golden.end());
    CSaveSystem::CSave row;
    std::vector<uint8_t> shot;
    ASSERT_TRUE(CSaveSystem::ReadListRow(whole.data(), whole.size(), "save_g", row, shot));
    EXPECT_STREQ(row.level.c_str(), "forest");
    EXPECT_EQ(std::string(shot.begin(), shot.end()), kThumbnail);
    for (size_t length = 0; length < whole.size(); ++length) {
        // Even a cut of one byte, which leaves meta's own bytes whole, must give no row.
        EXPECT_FALSE(CSaveSystem::ReadListRow(whole.data(), length, "save_g", row, shot)) << length;
    }
    // Works for the golden file too, as it has no archive comment; its first directory record is
    // meta's.
    const size_t central = CentralDirectoryOffset(whole);
    std::vector<uint8_t> flipped = whole;
    flipped[central + 16] ^= 0x01;  // meta's CRC
    EXPECT_FALSE(CSaveSystem::ReadListRow(flipped.data(), flipped.size(), "save_g", row, shot));
    std::vector<uint8_t> huge = whole;
    // The declared size becomes 4294967295 while the packed bytes stay as they were.
    for (int i = 0; i < 4; ++i) huge[central + 24 + i] = 0xFF;  // meta's declared size
    EXPECT_FALSE(CSaveSystem::ReadListRow(huge.data(), huge.size(), "save_g", row, shot));
}
