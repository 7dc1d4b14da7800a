// CFilePosix: opening, reading and writing, seeking, end of file, closing and file times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>

#include "../platform/TempFolder.h"
#include "core/FilePosix.h"

namespace {

// Checks CFilePosix against real files in a temporary folder. A test prepares files through
// m_folder, drives a file object through opens, reads, seeks and closes, and compares both the
// answers and the state left behind: name, size and position. Most tests borrow their object from
// NewFile while the fixture owns it; the two tests that loop over cases make one per case instead.
// TearDown frees the fixture's object before m_folder, a member, is destroyed.
class FilePosixTest : public ::testing::Test {
protected:
    // A file object that is closed and freed when the test ends.
    CFilePosix& NewFile() {
        // Call this once per test: m_file holds a single pointer, so a second call would leave the
        // first object without an owner.
        m_file = new CFilePosix();
        return *m_file;
    }
    void TearDown() override {
        if (m_file) {
            m_file->Close();
            delete m_file;
        }
    }

    TempFolder m_folder;
    CFilePosix* m_file = nullptr;
};

std::string ReadAll(CFilePosix& file) {
    // The file must be open and at its start. For a closed file GetSize is -1, which turns into a
    // huge length here, and from a later position the read comes up short.
    std::string bytes(size_t(file.GetSize()), '\0');
    EXPECT_EQ(file.Read(bytes.data(), int(bytes.size())), int(bytes.size()));
    return bytes;
}

TEST_F(FilePosixTest, MissingFileIsClosedWithNoSizeNoPositionAndNoEnd) {
    CFilePosix& file = NewFile();
    EXPECT_FALSE(file.OpenRead(m_folder.Path("missing.txt").c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.name.IsEmpty());
    EXPECT_EQ(file.GetSize(), -1);
    EXPECT_EQ(file.Tell(), -1);
    // Size and position are both -1 here, so comparing them alone would wrongly report the end.
    EXPECT_FALSE(file.IsEOF());
    EXPECT_FALSE(file.GetLastWriteTime().valid);
    EXPECT_EQ(file.GetLastWriteTime().dosDateTime, 0u);
}

TEST_F(FilePosixTest, FailedOpenOfAnOpenFileClosesItAndClearsTheName) {
    m_folder.WriteFile("a.txt", "abc");
    CFilePosix& file = NewFile();
    ASSERT_TRUE(file.OpenRead(m_folder.Path("a.txt").c_str()));
    EXPECT_STREQ(file.name.c_str(), m_folder.Path("a.txt").c_str());
    EXPECT_FALSE(file.OpenRead(m_folder.Path("b.txt").c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.name.IsEmpty());
    // The object can be opened again.
    EXPECT_TRUE(file.OpenRead(m_folder.Path("a.txt").c_str()));
}

TEST_F(FilePosixTest, OpenWriteCreatesTheFoldersAndKeepsTheNameAsPassed) {
    const std::string name = m_folder.Root() + "/a\\b/c.txt";
    CFilePosix& file = NewFile();
    ASSERT_TRUE(file.OpenWrite(name.c_str(), false));
    EXPECT_STREQ(file.name.c_str(), name.c_str());
    EXPECT_EQ(file.Write("xyz", 3), 3);
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(m_folder.IsFolder("a/b"));
    EXPECT_EQ(m_folder.ReadFile("a/b/c.txt"), "xyz");
}

TEST_F(FilePosixTest, KeepingContentsOverwritesFromTheStartOrAppendsAfterSeekToEnd) {
    struct Case {
        bool keepContents;
        bool seekToEnd;
        const char* expected;
    };
    const Case cases[] = {
        {true, false, "XYZ3456789"},
        {true, true, "0123456789XYZ"},
        {false, false, "XYZ"},
    };
    for (const Case& c : cases) {
        m_folder.WriteFile("ten.bin", "0123456789");
        CFilePosix file;
        ASSERT_TRUE(file.OpenWrite(m_folder.Path("ten.bin").c_str(), c.keepContents));
        // Keeping the contents does not move the position to the end: writing XYZ at 0 replaces
        // 012 and leaves 3456789, while a seek to 10 first gives 13 bytes.
        EXPECT_EQ(file.Tell(), 0);
        if (c.seekToEnd) {
            EXPECT_TRUE(file.SeekToEnd());
        }
        EXPECT_EQ(file.Write("XYZ", 3), 3);
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(m_folder.ReadFile("ten.bin"), c.expected) << c.keepContents << c.seekToEnd;
    }
}

TEST_F(FilePosixTest, EndOfFileAfterTheLastByteAndAtOnceForAnEmptyFile) {
    m_folder.WriteFile("data.bin", "hello");
    m_folder.WriteFile("empty.bin", "");
    CFilePosix& file = NewFile();
    ASSERT_TRUE(file.OpenRead(m_folder.Path("data.bin").c_str()));
    EXPECT_EQ(file.GetSize(), 5);
    EXPECT_FALSE(file.IsEOF());
    EXPECT_EQ(ReadAll(file), "hello");
    // The end shows as soon as the fifth byte is read; unlike feof, it needs no further read that
    // falls short.
    EXPECT_TRUE(file.IsEOF());
    char extra[4];
    EXPECT_EQ(file.Read(extra, 4), 0);

    ASSERT_TRUE(file.OpenRead(m_folder.Path("empty.bin").c_str()));
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_TRUE(file.IsEOF());
}

TEST_F(FilePosixTest, CloseAnswersFalseWhenNotOpen) {
    m_folder.WriteFile("a.txt", "a");
    CFilePosix& file = NewFile();
    EXPECT_FALSE(file.Close());
    ASSERT_TRUE(file.OpenRead(m_folder.Path("a.txt").c_str()));
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.name.IsEmpty());
    EXPECT_FALSE(file.Close());
}

TEST_F(FilePosixTest, SeekBeforeTheStartFailsAndPastTheEndSucceeds) {
    m_folder.WriteFile("data.bin", "0123456789");
    CFilePosix& file = NewFile();
    ASSERT_TRUE(file.OpenRead(m_folder.Path("data.bin").c_str()));
    ASSERT_TRUE(file.Seek(4));
    EXPECT_FALSE(file.Seek(-1));
    EXPECT_EQ(file.Tell(), 4);
    // 4 - 5 gives -1, which is refused with the position left at 4 rather than moved to 0.
    EXPECT_FALSE(file.SeekRelative(-5));
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_TRUE(file.SeekRelative(-2));
    EXPECT_EQ(file.Tell(), 2);
    char c = 0;
    EXPECT_EQ(file.Read(&c, 1), 1);
    EXPECT_EQ(c, '2');
    EXPECT_TRUE(file.Seek(110));
    EXPECT_EQ(file.Tell(), 110);
    // Position 110 lies beyond the 10 bytes, yet this is not the end for IsEOF, so after such a
    // seek a caller has to go by the read of 0 bytes.
    EXPECT_FALSE(file.IsEOF());
    EXPECT_EQ(file.Read(&c, 1), 0);
    EXPECT_TRUE(file.SeekToEnd());
    EXPECT_EQ(file.Tell(), 10);
}

TEST_F(FilePosixTest, TimesArePackedInTheDosForm) {
    m_folder.WriteFile("dated.txt", "x");
    std::tm local = {};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 5;  // June
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 31;  // odd: the form keeps seconds / 2
    // -1 lets mktime work out daylight saving for the date. It fills the field in, so it is set
    // again before the January call; a leftover June value could shift that time by an hour.
    local.tm_isdst = -1;
    const std::time_t written = std::mktime(&local);
    local.tm_mon = 0;  // January 2nd for the access time
    local.tm_mday = 2;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const std::time_t accessed = std::mktime(&local);
    // utimensat takes the access time first and the modification time second.
    const timespec times[2] = {{accessed, 0}, {written, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, m_folder.Path("dated.txt").c_str(), times, 0), 0);

    CFilePosix& file = NewFile();
    ASSERT_TRUE(file.OpenRead(m_folder.Path("dated.txt").c_str()));
    const DosFileTime write = file.GetLastWriteTime();
    EXPECT_TRUE(write.valid);
    // The date is the high half: years since 1980 (2021 gives 41), month and day. The time is the
    // low half: hour, minute and half the seconds, 31 / 2 = 15.
    EXPECT_EQ(write.dosDateTime, (41u << 9 | 6u << 5 | 15u) << 16 | (13u << 11 | 45u << 5 | 15u));
    const DosFileTime access = file.GetLastAccessTime();
    EXPECT_TRUE(access.valid);
    EXPECT_EQ(access.dosDateTime, (41u << 9 | 1u << 5 | 2u) << 16);
    // Creation times are not kept by every file system; when missing the answer is the invalid zero time.
    const DosFileTime created = file.GetCreationTime();
    if (!created.valid) {
        EXPECT_EQ(created.dosDateTime, 0u);
    }
}

TEST_F(FilePosixTest, CreateFunctionsReturnTheObjectWhetherOrNotItOpened) {
    m_folder.WriteFile("old.txt", "old contents");
    struct Case {
        std::string name;
        bool forWriting;
        bool opens;
    };
    const Case cases[] = {
        {m_folder.Path("old.txt"), false, true},
        {m_folder.Path("none.txt"), false, false},
        {m_folder.Path("old.txt"), true, true},
        {m_folder.Path("new/dir/file.txt"), true, true},
    };
    for (const Case& c : cases) {
        CFilePosix* file =
            c.forWriting ? CFilePosix::CreateForWriting(c.name.c_str()) : CFilePosix::CreateForReading(c.name.c_str());
        // The object comes back even when the open failed, as for none.txt, so callers must ask
        // IsOpen and must delete it in both cases.
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->IsOpen(), c.opens) << c.name;
        EXPECT_FALSE(file->IsPacked());
        if (c.forWriting) {
            EXPECT_EQ(file->GetSize(), 0) << "a new or truncated file";
        }
        file->Close();
        delete file;
    }
}

}  // namespace
