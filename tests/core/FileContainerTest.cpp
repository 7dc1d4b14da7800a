// The reader and writer containers: closing on the last release, FilePrintf, FileWriteString and ReadU32.
#include <gtest/gtest.h>

#include <string>

#include "../platform/TempFolder.h"
#include "core/FileContainer.h"
#include "core/FilePosix.h"

namespace {

// A file in memory that records what its owner did with it.
class RecordingFile : public IFile {
public:
    // The log is owned by the test and outlives the file object, so it can still be read after a
    // container has destroyed the file.
    struct Log {
        int closes = 0;
        bool destroyed = false;
        std::string written;
    };
    // writeLimit caps a single Write call, not the total. The default of 1 << 30 is far above any
    // length these tests write.
    RecordingFile(Log& log, int writeLimit = 1 << 30) : m_log(log), m_writeLimit(writeLimit) {}
    ~RecordingFile() override { m_log.destroyed = true; }

    bool OpenWrite(String, bool) override { return true; }
    bool OpenRead(String) override { return true; }
    int Read(void*, int) override { return 0; }
    int Write(const void* buffer, int length) override {
        // A request above the limit is taken in part: with a limit of 3, "defg" appends "def" and
        // returns 3, which the caller has to recognise as a short write.
        const int n = length < m_writeLimit ? length : m_writeLimit;
        m_log.written.append(static_cast<const char*>(buffer), size_t(n));
        return n;
    }
    bool Close() override {
        // Counts calls rather than changes of state, so closing a file that is already closed
        // shows up as well.
        ++m_log.closes;
        m_open = false;
        return true;
    }
    bool Flush() override { return true; }
    int GetSize() const override { return int(m_log.written.size()); }
    DosFileTime GetCreationTime() const override { return {}; }
    DosFileTime GetLastAccessTime() const override { return {}; }
    DosFileTime GetLastWriteTime() const override { return {}; }
    bool SeekToEnd() override { return true; }
    bool Seek(int) override { return true; }
    bool SeekRelative(int) override { return true; }
    int Tell() const override { return 0; }
    bool IsOpen() const override { return m_open; }
    bool IsEOF() const override { return false; }

private:
    Log& m_log;
    int m_writeLimit;
    bool m_open = true;
};

TEST(FileContainerTest, TheLastReleaseClosesAndDestroysTheFile) {
    RecordingFile::Log log;
    Ptr<CFileReaderContainer> first(new CFileReaderContainer(new RecordingFile(log)));
    Ptr<CFileReaderContainer> copy = first;
    // Drops one of the two references. The container, and with it the file, must stay untouched
    // while copy still holds it.
    first.Release();
    EXPECT_EQ(log.closes, 0);
    EXPECT_FALSE(log.destroyed);
    copy.Release();
    EXPECT_EQ(log.closes, 1);
    EXPECT_TRUE(log.destroyed);
}

TEST(FileContainerTest, AFileClosedEarlyIsClosedAgainHarmlessly) {
    RecordingFile::Log log;
    {
        Ptr<CFileWriterContainer> writer(new CFileWriterContainer(new RecordingFile(log)));
        writer->file->Close();
    }
    // One close is the explicit call and the other comes from the container going out of scope, so
    // the container closes its file without regard to an earlier close.
    EXPECT_EQ(log.closes, 2);
    EXPECT_TRUE(log.destroyed);
}

TEST(FileContainerTest, ClassNamesAndAWriterWithoutAFile) {
    RecordingFile::Log log;
    Ptr<CFileReaderContainer> reader(new CFileReaderContainer(new RecordingFile(log)));
    Ptr<CFileWriterContainer> writer(new CFileWriterContainer(nullptr));
    EXPECT_STREQ(reader->GetClassName(), "CFileReaderContainer");
    EXPECT_STREQ(writer->GetClassName(), "CFileWriterContainer");
    EXPECT_STREQ(reader->GetText(), "");
    // A writer without a file is a file that did not open.
    EXPECT_FALSE(FilePrintf(writer, "%d", 1));
    EXPECT_FALSE(FileWriteString(writer, "text"));
    // Here the pointer itself is empty, whereas the writer above is a real container holding a
    // null file. Both have to give false.
    EXPECT_FALSE(FilePrintf(Ptr<CFileWriterContainer>(), "x"));
    writer.Release();  // nothing to close
}

TEST(FileContainerTest, ReleasingAWriterFlushesEveryByteToDisk) {
    TempFolder folder;
    const String name(folder.Path("out/config.cfg").c_str());
    Ptr<CFileWriterContainer> writer(new CFileWriterContainer(CFilePosix::CreateForWriting(name)));
    ASSERT_TRUE(writer->file->IsOpen());
    EXPECT_TRUE(FilePrintf(writer, "%s = %d\n", "key", 42));
    // Floats as the run-time prints them: an exact half rounds up, infinities have its spelling.
    EXPECT_TRUE(FilePrintf(writer, "%.2f %f\n", 12.125, 1.0 / 0.0));
    EXPECT_TRUE(FileWriteString(writer, "tail"));
    // Zero bytes asked for and zero taken counts as success.
    EXPECT_TRUE(FileWriteString(writer, String()));
    // Nothing above flushes or closes the file explicitly, so the comparison that follows depends
    // on this release to get the text onto disk.
    writer.Release();
    // 12.125 is exact in binary and therefore a true tie at two decimals: it must print as 12.13,
    // where rounding half to even would give 12.12.
    EXPECT_EQ(folder.ReadFile("out/config.cfg"), "key = 42\n12.13 1.#INF00\ntail");
}

TEST(FileContainerTest, FilePrintfWritesLongLinesWhole) {
    // The lengths lie around 16384 and well beyond it. The two angle brackets add to each, so
    // 16383 produces a line of 16385 characters.
    for (const size_t length : {size_t(16383), size_t(16384), size_t(16385), size_t(100000)}) {
        RecordingFile::Log log;
        Ptr<CFileWriterContainer> writer(new CFileWriterContainer(new RecordingFile(log)));
        const std::string text(length, 'q');
        EXPECT_TRUE(FilePrintf(writer, "<%s>", text.c_str())) << length;
        EXPECT_EQ(log.written, "<" + text + ">") << length;
    }
}

TEST(FileContainerTest, WriteHelpersFailOnlyWhenBytesAreNotTaken) {
    RecordingFile::Log log;
    Ptr<CFileWriterContainer> writer(new CFileWriterContainer(new RecordingFile(log, 3)));
    // Three characters just fit the limit of 3, while the four of the next call are cut short and
    // must be reported as a failure.
    EXPECT_TRUE(FilePrintf(writer, "%s", "abc"));
    EXPECT_FALSE(FilePrintf(writer, "%s", "defg"));
    EXPECT_FALSE(FilePrintf(writer, "%s", std::string(20000, 'l').c_str()));
    EXPECT_FALSE(FileWriteString(writer, "wxyz"));
    EXPECT_TRUE(FileWriteString(writer, "xyz"));
    EXPECT_TRUE(FilePrintf(writer, "%s", ""));
}

TEST(FileContainerTest, ReadU32IsLittleEndianAndReportsShortReads) {
    TempFolder folder;
    folder.WriteFile("values.bin", std::string("\x01\x02\x03\x04\xAA\xBB", 6));
    Ptr<CFileReaderContainer> reader(
        new CFileReaderContainer(CFilePosix::CreateForReading(folder.Path("values.bin").c_str())));
    uint32_t value = 0;
    // The result is the number of bytes read, not a success flag: six bytes give 4, then the
    // remaining 2, then 0 at the end.
    EXPECT_EQ(reader->ReadU32(value), 4);
    // The first byte is the lowest: 0x01 + (0x02 << 8) + (0x03 << 16) + (0x04 << 24) = 0x04030201.
    // After the short reads the value is not checked, so callers should go by the count.
    EXPECT_EQ(value, 0x04030201u);
    EXPECT_EQ(reader->ReadU32(value), 2);
    EXPECT_EQ(reader->ReadU32(value), 0);
}

}  // namespace
