// Mounting the data packages and reading packed files: order and tie-break, names, listing, seeking,
// times and passwords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileSystemFixture.h"
#include "core/FilePacked.h"

namespace {

std::vector<std::string> Texts(const TFileNameArray& names) {
    std::vector<std::string> texts;
    // Copied into std::string so that lists can be sorted, compared and printed by the test
    // library.
    for (const String& name : names) texts.emplace_back(name.c_str());
    return texts;
}

// Bytes that do not repeat within a chunk, so a wrong offset shows.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte because the low bits of such a generator have short cycles: the
        // lowest byte of x repeats after 256 steps, which would hide an offset wrong by a multiple
        // of 256.
        c = char(x >> 24);
    }
    return bytes;
}

using FilePackedTest = FileSystemFixture;

TEST_F(FilePackedTest, ThePackageWhoseNameSortsLastSuppliesAnEntry) {
    // In lower case the names sort as data.bin, data1.bin, data2.bin, data9.bin, data_patch.bin,
    // since "." (46) comes before the digits (48 to 57) and those before "_" (95).
    Package("data.bin", {{"textures/a.dds", "data"}, {"x.txt", "data"}, {"y.txt", "data"}});
    Package("data1.bin", {{"x.txt", "data1"}, {"y.txt", "data1"}});
    Package("data2.bin", {{"textures/a.dds", "data2"}, {"z.txt", "data2"}});
    Package("data_patch.bin", {{"x.txt", "patch"}, {"w.txt", "patch"}});
    Package("DATA9.BIN", {{"z.txt", "nine"}, {"w.txt", "nine"}, {"only9.txt", "nine"}});
    CFileSystem& fs = Mount();
    EXPECT_TRUE(fs.ArePackagesMounted());
    const struct {
        const char* name;
        const char* from;
    } cases[] = {
        {"textures/a.dds", "data2"},                     // data2 overrides data
        {"x.txt", "patch"},                              // the underscore sorts after the digits
        {"y.txt", "data1"},          {"z.txt", "nine"},  // DATA9.BIN sorts as "data9.bin", after data2
        {"w.txt", "patch"},                              // ... and before data_patch
        {"only9.txt", "nine"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadThrough(fs, c.name), c.from) << c.name;
    }
}

TEST_F(FilePackedTest, NoPackageMountsAndFindsNothing) {
    CFileSystem& fs = Mount();
    // Having no packages counts as a successful mount, in contrast to having a damaged one.
    EXPECT_TRUE(fs.ArePackagesMounted());
    EXPECT_EQ(fs.FindPackedInfo("x.txt"), nullptr);
    EXPECT_EQ(ReadThrough(fs, "x.txt"), "<closed>");
    EXPECT_FALSE(fs.FileExists("x.txt"));
}

TEST_F(FilePackedTest, ADamagedPackageFailsTheMountAndKeepsWhatWasIndexedBefore) {
    Package("data.bin", {{"early.txt", "early"}});
    Package("data3.bin", {{"late.txt", "late"}});
    m_folder.WriteFile("data/data2.bin", "this is not a zip archive");
    CFileSystem& fs = Mount();
    // Packages are taken from the last name to the first: data3 is indexed, data2 fails and ends
    // the mount, so data.bin is not reached and its entry stays unknown.
    EXPECT_FALSE(fs.ArePackagesMounted());
    EXPECT_EQ(ReadThrough(fs, "late.txt"), "late");  // data3 comes before data2
    EXPECT_EQ(ReadThrough(fs, "early.txt"), "<closed>");
}

TEST_F(FilePackedTest, NamesResolveWhateverTheirCaseAndSeparators) {
    Package("data.bin", {{"data/textures/", ""}, {"data/textures/x.dds", "texture"}, {"Mixed/Case.TXT", "mixed"}});
    CFileSystem& fs = Mount();
    // The absolute names below all start with this root and differ in separators and case after
    // it. They must reduce to the same entry as the relative ones.
    const std::string root = m_folder.Root();
    for (const std::string& name :
         {std::string("data/textures/x.dds"), std::string("Data\\Textures\\X.DDS"), std::string("DATA/textures\\x.dds"),
          root + "\\data\\textures\\x.dds", root + "/data/textures/x.dds", root + "\\Data/Textures\\x.dds",
          root + "/data\\textures/x.dds"}) {
        EXPECT_EQ(ReadThrough(fs, name), "texture") << name;
    }
    // The entry itself is stored in mixed case, so the stored name has to be folded as well as the
    // requested one.
    EXPECT_EQ(ReadThrough(fs, "mixed\\case.txt"), "mixed");
    // Folder entries are not indexed.
    EXPECT_EQ(fs.FindPackedInfo("data/textures/"), nullptr);
    // -1 stands for a name that is not found, which keeps it apart from an empty file of size 0.
    EXPECT_EQ(fs.GetFileSize("data/textures/"), -1);

    // Opened directly, the file keeps the name as passed; through OpenFile it is lower-cased.
    CFilePacked file(fs);
    ASSERT_TRUE(file.OpenRead("Data\\Textures\\X.DDS"));
    EXPECT_STREQ(file.name.c_str(), "Data\\Textures\\X.DDS");
    EXPECT_TRUE(file.IsPacked());
    Ptr<CFileReaderContainer> reader = fs.OpenFile("Data\\Textures\\X.DDS");
    EXPECT_STREQ(reader->file->name.c_str(), "data\\textures\\x.dds");
}

TEST_F(FilePackedTest, ReadingSeekingAndTheEndOfAnEntry) {
    // 200000 bytes fill three chunks of 65536 (196608 bytes) and part of a fourth, so seeks have
    // chunk borders to cross.
    const std::string big = Pattern(200000);
    for (const bool deflate : {true, false}) {
        for (const bool encrypt : {false, true}) {
            // Each round writes data.bin anew with another mix of compression and encryption, and
            // needs a new mount to index it.
            Package("data.bin", {{"big.bin", big, deflate, encrypt}, {"empty.bin", "", deflate, encrypt}});
            CFileSystem& fs = Mount();
            CFilePacked file(fs);
            ASSERT_TRUE(file.OpenRead("big.bin")) << deflate << encrypt;
            EXPECT_EQ(file.GetSize(), 200000);
            EXPECT_EQ(file.Tell(), 0);
            std::string part(1000, '\0');
            EXPECT_EQ(file.Read(part.data(), 1000), 1000);
            EXPECT_TRUE(part == big.substr(0, 1000));
            EXPECT_EQ(file.Tell(), 1000);

            // Forward over several 64 KB chunks, then back to 0, then back to the middle.
            ASSERT_TRUE(file.Seek(150000));
            // Position 150000 lies in the third 64 KB chunk, which spans 131072 to 196607, so the
            // seek from 1000 passes two chunk borders.
            EXPECT_EQ(file.Tell(), 150000);
            EXPECT_EQ(file.Read(part.data(), 1000), 1000);
            EXPECT_TRUE(part == big.substr(150000, 1000));
            ASSERT_TRUE(file.Seek(0));
            EXPECT_EQ(file.Read(part.data(), 1000), 1000);
            EXPECT_TRUE(part == big.substr(0, 1000));
            ASSERT_TRUE(file.SeekRelative(-500));
            // The read from 0 left the position at 1000, so moving by -500 gives 500.
            EXPECT_EQ(file.Tell(), 500);
            // A position before the start is refused, whereas one past the end succeeds and is
            // clamped to the size.
            EXPECT_FALSE(file.Seek(-1));

            // Past the end stops at the end.
            EXPECT_TRUE(file.Seek(200010));
            EXPECT_EQ(file.Tell(), 200000);
            EXPECT_TRUE(file.IsEOF());
            EXPECT_EQ(file.Read(part.data(), 10), 0);
            ASSERT_TRUE(file.Seek(199000));
            // The end state follows the position: seeking back from the end clears it, so it is
            // not a flag that sticks.
            EXPECT_FALSE(file.IsEOF());
            EXPECT_TRUE(file.SeekToEnd());
            EXPECT_TRUE(file.IsEOF());
            file.Close();

            CFilePacked empty(fs);
            ASSERT_TRUE(empty.OpenRead("empty.bin"));
            // An open empty entry reports size 0 and is at its end at once. A file that is not
            // open reports -1 and is not at its end.
            EXPECT_EQ(empty.GetSize(), 0);
            EXPECT_TRUE(empty.IsEOF());
            EXPECT_EQ(empty.Read(part.data(), 10), 0);
        }
    }
}

TEST_F(FilePackedTest, ClosedAndWriteOperations) {
    PackageEntry entry{"a.txt", "abc"};
    entry.dosDateTime = 0x5A2E6B8C;
    Package("data.bin", {entry});
    CFileSystem& fs = Mount();
    CFilePacked file(fs);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), -1);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_FALSE(file.IsEOF());
    EXPECT_FALSE(file.GetLastWriteTime().valid);
    // A failed open leaves the object usable, as the same object opens another entry right after.
    EXPECT_FALSE(file.OpenRead("missing.txt"));
    ASSERT_TRUE(file.OpenRead("a.txt"));
    // The three getters all report the single time given to the entry, unchanged in its packed
    // form.
    for (const DosFileTime time : {file.GetCreationTime(), file.GetLastAccessTime(), file.GetLastWriteTime()}) {
        EXPECT_TRUE(time.valid);
        EXPECT_EQ(time.dosDateTime, 0x5A2E6B8Cu);
    }
    EXPECT_FALSE(file.OpenWrite("a.txt", false));
    // Checked while the file is open for reading, so the refusals come from the kind of file and
    // not from its being closed.
    EXPECT_EQ(file.Write("x", 1), 0);
    EXPECT_FALSE(file.Flush());
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.Close());
    // Closing resets the size to -1 but leaves the name in place.
    EXPECT_STREQ(file.name.c_str(), "a.txt");
    EXPECT_EQ(file.GetSize(), -1);
}

TEST_F(FilePackedTest, PlainAndEncryptedEntriesShareAPackage) {
    const std::string text = Pattern(5000);
    Package("data.bin", {{"plain-deflated", text, true, false},
                         {"plain-stored", text, false, false},
                         {"secret-deflated", text, true, true},
                         {"secret-stored", text, false, true}});
    CFileSystem& fs = Mount();
    // Larger than the 5000 bytes of an entry, so a result of 5000 is the size of the entry and not
    // the limit of the buffer.
    std::vector<char> buffer(8000);
    for (const char* name : {"plain-deflated", "plain-stored", "secret-deflated", "secret-stored"}) {
        // Compared as a bool so that a mismatch does not print thousands of binary bytes. The
        // entry is then read again by ReadFileToBuffer, which takes the whole entry in one call.
        EXPECT_TRUE(ReadThrough(fs, name) == text) << name;
        EXPECT_EQ(fs.ReadFileToBuffer(buffer.data(), int(buffer.size()), name), 5000) << name;
        EXPECT_TRUE(std::string(buffer.data(), 5000) == text) << name;
    }
}

TEST_F(FilePackedTest, AWrongPasswordNeverReadsAsSuccess) {
    const std::string text = Pattern(5000);
    Package("data.bin", {{"secret-deflated", text, true, true},
                         {"secret-stored", text, false, true},
                         {"secret.txt", "readable text", false, true}});
    // An empty password is tried too, since it must fail like a wrong one instead of passing
    // encrypted bytes on as content.
    for (const char* password : {"wrong password", ""}) {
        CFileSystem& fs = Mount(password);
        std::vector<char> buffer(8000);
        for (const char* name : {"secret-deflated", "secret-stored"}) {
            // The result has to be negative. A short count or 5000 scrambled bytes would look like
            // success to the caller.
            EXPECT_LT(fs.ReadFileToBuffer(buffer.data(), int(buffer.size()), name), 0) << name << password;
            Ptr<CFileReaderContainer> reader = fs.OpenFile(name);
            // The open itself may succeed or fail with a wrong password, and the test accepts
            // either. What counts is that an opened file fails no later than when it is read.
            if (reader->file->IsOpen()) {
                // Asking for 8000 bytes covers the whole entry of 5000, so the error has to be
                // reported by this one read.
                EXPECT_LT(reader->file->Read(buffer.data(), int(buffer.size())), 0) << name << password;
                EXPECT_FALSE(reader->file->SeekToEnd()) << name << password;
            }
        }
        // LoadTextFile has no error code to return, so an empty string is the sign of failure. The
        // entry is not empty, which makes the two cases distinct.
        EXPECT_TRUE(fs.LoadTextFile("secret.txt").IsEmpty()) << password;
    }
}

TEST_F(FilePackedTest, WholeEntryReadsFallBackOnTheHandlesKeptFromMounting) {
    Package("data.bin", {{"kept.txt", "kept bytes", true, true}});
    // The mount has to come before the deletion, because the handles are taken while mounting. On
    // POSIX systems an open handle keeps a deleted file readable.
    CFileSystem& fs = Mount();
    // A package that can no longer be opened by name: only the mount-time handles still reach it.
    ASSERT_TRUE(CFileSystem::DeleteFile("data/data.bin"));
    // FileExists already fails here although ReadFileToBuffer below still finds the bytes, so the
    // two must not be taken as equivalent.
    EXPECT_FALSE(fs.FileExists("kept.txt"));
    char buffer[32] = {};
    EXPECT_EQ(fs.ReadFileToBuffer(buffer, sizeof(buffer), "kept.txt"), 10);
    EXPECT_EQ(std::string(buffer, 10), "kept bytes");
    // The buffer size caps the read: 4 of the 10 bytes are copied and 4 is returned, without an
    // error. The upper-case name shows that this path folds names too.
    EXPECT_EQ(fs.ReadFileToBuffer(buffer, 4, "KEPT.TXT"), 4);
    EXPECT_EQ(fs.ReadFileToBuffer(buffer, sizeof(buffer), "other.txt"), -1);
}

TEST_F(FilePackedTest, FindPackedFilesMatchesTheMasksExtensionExactly) {
    Package("data.bin", {{"data/textures/a.dds", "a"},
                         {"data/textures/b.tga", "b"},
                         {"data/textures/sky/c.dds", "c"},
                         {"data/textures/noext", "n"},
                         {"data/v1.2/readme", "r"},
                         {"top.dds", "t"}});
    CFileSystem& fs = Mount();
    const struct {
        const char* folder;
        // What counts is the extension after the dot: "sky*.dds" still lists a.dds, "*.DDS" finds
        // nothing because case matters, "*" stands for names without an extension and "*.*" finds
        // none. The dot in "data/v1.2/readme" belongs to the folder, so that file has no
        // extension.
        const char* mask;
        bool recursive;
        std::vector<std::string> files;
    } cases[] = {
        {"Data\\Textures", "*.dds", false, {"data/textures/a.dds"}},
        {"data/textures/", "sky*.dds", false, {"data/textures/a.dds"}},
        {"Data\\Textures", "*.DDS", false, {}},
        {"data\\textures", "*", false, {"data/textures/noext"}},
        {"data\\textures", "*.*", false, {}},
        {"data", "*.dds", true, {"data/textures/a.dds", "data/textures/sky/c.dds"}},
        {"data", "*", true, {"data/textures/noext", "data/v1.2/readme"}},
    };
    for (const auto& c : cases) {
        // A new list for each case, because names already in the list are skipped and would lower
        // the count.
        TFileNameArray files;
        const int added = fs.FindPackedFiles(files, nullptr, c.recursive, c.folder, c.mask);
        std::vector<std::string> sorted = Texts(files);
        // Sorted before comparing, so the order in which files are found is left open.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, c.files) << c.folder << " " << c.mask;
        EXPECT_EQ(added, int(c.files.size()));
    }

    // Absolute folders under the base folder; names already present are not added again; folders listed.
    TFileNameArray files;
    files.Add("data/textures/a.dds");
    TFileNameArray folders;
    const std::string absolute = m_folder.Root() + "\\Data\\Textures";
    // Two files match, but one was in the list beforehand. The result counts the names added,
    // hence 1.
    EXPECT_EQ(fs.FindPackedFiles(files, &folders, true, absolute.c_str(), "*.dds"), 1);
    EXPECT_EQ(Texts(files), (std::vector<std::string>{"data/textures/a.dds", "data/textures/sky/c.dds"}));
    // Folders are given relative to the base folder with a closing slash, and the folder where the
    // search starts is not listed.
    EXPECT_EQ(Texts(folders), (std::vector<std::string>{"data/textures/sky/"}));
}

TEST_F(FilePackedTest, ThePasswordIsASettingWithTheDefaultOfTheBuild) {
    CFileSystem& fs = Mount("injected");
    EXPECT_STREQ(fs.GetPackagePassword().c_str(), "injected");
    const char* saved = getenv("IQ_PACKAGE_PASSWORD");
    // Copied before the environment is changed, since the pointer from getenv may not stay valid
    // after that. Later saved is just tested for null.
    const std::string previous = saved ? saved : "";
    // Cleared first so that the built-in default is seen whatever environment the tests are
    // started in.
    unsetenv("IQ_PACKAGE_PASSWORD");
    EXPECT_STREQ(CFileSystem::GetDefaultPackagePassword().c_str(), "Qw7rTz2mXp4L&vN8cB3yHs6Kd9Fj");
    setenv("IQ_PACKAGE_PASSWORD", "from the environment", 1);
    // The second call returns a different value within the same process, so the variable is read
    // on each call and not remembered.
    EXPECT_STREQ(CFileSystem::GetDefaultPackagePassword().c_str(), "from the environment");
    // Puts the environment back for the tests that follow. An unset variable and an empty one are
    // different states, so an absent one is removed again instead of being set to "".
    if (saved) {
        setenv("IQ_PACKAGE_PASSWORD", previous.c_str(), 1);
    } else {
        unsetenv("IQ_PACKAGE_PASSWORD");
    }
}

}  // namespace
