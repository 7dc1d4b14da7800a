// Opening, reading, writing and seeking operating-system files through engine paths.
#include "platform/os/FileHandle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TempFolder.h"

using namespace iq::os;

namespace {

// Reads from the current position, so it returns the whole file only right after opening. The
// handle must be open, because GetSize gives -1 otherwise and that would become an enormous string
// length. The final resize trims the string to the bytes actually read.
std::string ReadAll(FileHandle& file) {
    std::string bytes(size_t(file.GetSize()), '\0');
    bytes.resize(size_t(file.Read(bytes.data(), int(bytes.size()))));
    return bytes;
}

}  // namespace

// Every call on a closed handle has a defined answer: -1 for size and position, 0 bytes for reads
// and writes, and false for the rest.
TEST(FileHandle, AMissingFileStaysClosed) {
    TempFolder tmp;
    FileHandle file;
    EXPECT_FALSE(file.OpenRead(tmp.Path("missing.txt")));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), -1);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_FALSE(file.IsEOF());
    EXPECT_FALSE(file.Close());
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 0);
    EXPECT_EQ(file.Write(&byte, 1), 0);
    EXPECT_FALSE(file.Seek(0));
    EXPECT_FALSE(file.Flush());
    // Starts at 1 to show that a failed GetTime still overwrites the output with 0.
    int64_t seconds = 1;
    EXPECT_FALSE(file.GetTime(FileTimeKind::LastWrite, seconds));
    EXPECT_EQ(seconds, 0);
}

TEST(FileHandle, OnlyRegularFilesOpen) {
    TempFolder tmp;
    tmp.MakeFolder("folder");
    // The pipe is given no reader or writer, so both opens further down have to refuse it by its
    // type instead of waiting for a partner.
    ASSERT_EQ(mkfifo(tmp.Path("pipe").c_str(), 0600), 0);
    FileHandle file;
    EXPECT_FALSE(file.OpenRead(tmp.Path("folder")));
    EXPECT_FALSE(file.OpenWrite(tmp.Path("folder"), true));
    // A pipe without a writer would block an ordinary open forever.
    EXPECT_FALSE(file.OpenRead(tmp.Path("pipe")));
    EXPECT_FALSE(file.OpenWrite(tmp.Path("pipe"), true));
    EXPECT_FALSE(file.IsOpen());
}

TEST(FileHandle, ReadsAMixedCaseNameAndReachesTheEnd) {
    TempFolder tmp;
    tmp.WriteFile("data/config/game.cfg", "hello");
    FileHandle file;
    ASSERT_TRUE(file.OpenRead(tmp.Root() + "\\Data\\CONFIG\\Game.cfg"));
    EXPECT_EQ(file.GetSize(), 5);
    // The end is judged by position against size: here 0 of 5.
    EXPECT_FALSE(file.IsEOF());
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3);
    EXPECT_EQ(file.Read(buffer + 3, 16), 2);  // a short read at the end
    EXPECT_EQ(std::string(buffer), "hello");
    EXPECT_TRUE(file.IsEOF());
    EXPECT_EQ(file.Read(buffer, 16), 0);
    // A negative count is answered with 0 and not turned into a huge unsigned length.
    EXPECT_EQ(file.Read(buffer, -1), 0);
}

TEST(FileHandle, AnEmptyFileIsAtItsEndAtOnce) {
    TempFolder tmp;
    tmp.WriteFile("empty.bin", "");
    FileHandle file;
    ASSERT_TRUE(file.OpenRead(tmp.Path("empty.bin")));
    EXPECT_EQ(file.GetSize(), 0);
    // Position 0 already equals size 0, so no read has to fail first.
    EXPECT_TRUE(file.IsEOF());
}

TEST(FileHandle, WritingCreatesTheFoldersOfThePath) {
    TempFolder tmp;
    FileHandle file;
    // The folders a and b are made on the way, from a path that mixes both separators.
    ASSERT_TRUE(file.OpenWrite(tmp.Root() + "\\a\\b/c.txt", false));
    EXPECT_EQ(file.Write("abc", 3), 3);
    // A negative count writes nothing, and the file still holds just "abc" at the end.
    EXPECT_EQ(file.Write("abc", -3), 0);
    EXPECT_TRUE(file.Flush());
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(tmp.IsFolder("a/b"));
    EXPECT_EQ(tmp.ReadFile("a/b/c.txt"), "abc");
}

TEST(FileHandle, NewFoldersJoinExistingOnesOfAnotherCase) {
    TempFolder tmp;
    tmp.MakeFolder("saves");
    tmp.WriteFile("saves/profile.cfg", "old");
    FileHandle file;
    // Only Slot1 and Game.sav are new; "Saves" resolves to the existing "saves".
    ASSERT_TRUE(file.OpenWrite(tmp.Root() + "\\Saves\\Slot1\\Game.sav", false));
    file.Close();
    EXPECT_TRUE(tmp.Exists("saves/Slot1/Game.sav"));
    EXPECT_FALSE(tmp.Exists("Saves"));
    // An existing file of another case is the same file: it is truncated, not doubled.
    ASSERT_TRUE(file.OpenWrite(tmp.Root() + "\\SAVES\\Profile.CFG", false));
    file.Close();
    EXPECT_EQ(tmp.ReadFile("saves/profile.cfg"), "");
    EXPECT_FALSE(tmp.Exists("saves/Profile.CFG"));
}

// Keeping the contents does not mean appending. Each open starts at position 0, so "abc" replaces
// the first three digits and gives "abc3456789"; only SeekToEnd moves the write behind the old ten
// bytes.
TEST(FileHandle, KeepContentsOverwritesFromTheStartOrAppendsAfterSeekToEnd) {
    struct Case {
        bool keepContents;
        bool seekToEnd;
        const char* expected;
    };
    const Case cases[] = {
        {true, false, "abc3456789"},
        {true, true, "0123456789abc"},
        {false, false, "abc"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so that every one starts from the same ten digits.
        TempFolder tmp;
        tmp.WriteFile("ten.bin", "0123456789");
        FileHandle file;
        ASSERT_TRUE(file.OpenWrite(tmp.Path("ten.bin"), c.keepContents));
        EXPECT_EQ(file.Tell(), 0);
        if (c.seekToEnd) {
            EXPECT_TRUE(file.SeekToEnd());
        }
        EXPECT_EQ(file.Write("abc", 3), 3);
        file.Close();
        EXPECT_EQ(tmp.ReadFile("ten.bin"), c.expected);
    }
}

TEST(FileHandle, SeeksRefuseNegativePositionsAndAllowPastTheEnd) {
    TempFolder tmp;
    tmp.WriteFile("ten.bin", "0123456789");
    FileHandle file;
    ASSERT_TRUE(file.OpenRead(tmp.Path("ten.bin")));
    EXPECT_TRUE(file.Seek(4));
    // A refused seek leaves the position where it was, which the Tell after it confirms.
    EXPECT_FALSE(file.Seek(-1));
    EXPECT_EQ(file.Tell(), 4);
    // From position 4 this would land on -1; the next relative seek, by -4, lands on 0 and is the
    // furthest back allowed.
    EXPECT_FALSE(file.SeekRelative(-5));
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_TRUE(file.SeekRelative(-4));
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_TRUE(file.Seek(110));
    EXPECT_EQ(file.Tell(), 110);
    // IsEOF compares for equality, so position 110 of 10 is not the end. A loop that waits only
    // for IsEOF would not stop here, and has to watch for a read of 0 bytes too.
    EXPECT_FALSE(file.IsEOF());  // past the end is not at the end
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), 0);
    EXPECT_TRUE(file.SeekToEnd());
    EXPECT_EQ(file.Tell(), 10);
    EXPECT_TRUE(file.IsEOF());
}

TEST(FileHandle, WritingPastTheEndFillsTheGapWithZeros) {
    TempFolder tmp;
    FileHandle file;
    ASSERT_TRUE(file.OpenWrite(tmp.Path("gap.bin"), false));
    // Seeking alone does not lengthen the file; the write at position 3 does, giving three zero
    // bytes and the 'x', 4 in all.
    EXPECT_TRUE(file.Seek(3));
    EXPECT_EQ(file.Write("x", 1), 1);
    EXPECT_EQ(file.GetSize(), 4);
    file.Close();
    // The length is passed explicitly, because a string built from the literal alone would stop at
    // its first zero byte.
    EXPECT_EQ(tmp.ReadFile("gap.bin"), std::string("\0\0\0x", 4));
}

TEST(FileHandle, CloseTwiceAndReopen) {
    TempFolder tmp;
    tmp.WriteFile("one.txt", "one");
    tmp.WriteFile("two.txt", "two!");
    FileHandle file;
    ASSERT_TRUE(file.OpenRead(tmp.Path("one.txt")));
    ASSERT_TRUE(file.OpenRead(tmp.Path("two.txt")));  // closes the first
    // Reading "two!" shows that the handle moved to the second file and started at its beginning.
    EXPECT_EQ(ReadAll(file), "two!");
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.Close());
    ASSERT_TRUE(file.OpenRead(tmp.Path("one.txt")));
    EXPECT_FALSE(file.OpenRead(tmp.Path("three.txt")));  // a failed reopen leaves it closed
    EXPECT_FALSE(file.IsOpen());
    // A failed open does not spoil the handle; it can be used again at once.
    EXPECT_TRUE(file.OpenRead(tmp.Path("one.txt")));
    EXPECT_EQ(ReadAll(file), "one");
}

TEST(FileHandle, ReportsTheLastWriteAndAccessTimes) {
    TempFolder tmp;
    tmp.WriteFile("dated.txt", "x");
    // Access time first, last write time second. They differ so that swapped kinds would show, and
    // the 500 nanoseconds must vanish from the whole seconds reported.
    timespec times[2] = {{1600000000, 0}, {1700000000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, tmp.Path("dated.txt").c_str(), times, 0), 0);
    FileHandle file;
    ASSERT_TRUE(file.OpenRead(tmp.Path("dated.txt")));
    int64_t seconds = 0;
    EXPECT_TRUE(file.GetTime(FileTimeKind::LastWrite, seconds));
    EXPECT_EQ(seconds, 1700000000);
    EXPECT_TRUE(file.GetTime(FileTimeKind::LastAccess, seconds));
    EXPECT_EQ(seconds, 1600000000);
    // Not every file system keeps a creation time; when it does, the file was made just now.
    if (file.GetTime(FileTimeKind::Creation, seconds)) {
        // The call to utimensat set only the other two times, so a creation time comes from the
        // system clock and must be later than the fixed value.
        EXPECT_GT(seconds, 1700000000);
    }
}
