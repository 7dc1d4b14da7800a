// Folder operations: creating trees, copying and deleting files, listing by mask and deleting folder trees.
#include "platform/os/Directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "TempFolder.h"

using namespace iq::os;

namespace {

using Names = std::vector<std::string>;

// The temporary folder's path as the directory scan writes it, with every '/' turned into '\\'.
std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Gives the last write time in whole Unix seconds, or -1 when stat fails, so a missing file can
// never pass for one with the expected time.
int64_t LastWriteTime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) : -1;
}

}  // namespace

// The result is true only when the last folder was newly made. A false result is therefore no sign
// that the folder is absent; a caller that needs to know must ask FolderExists.
TEST(Directory, CreateDirectoryTreeAnswersForTheLastFolderOnly) {
    TempFolder tmp;
    EXPECT_TRUE(CreateDirectoryTree(tmp.Root() + "\\x\\y\\z"));
    EXPECT_TRUE(tmp.IsFolder("x/y/z"));
    EXPECT_FALSE(CreateDirectoryTree(tmp.Root() + "\\x\\y\\z"));  // exists already
    // With a trailing separator, p/q is made on reaching that separator. The final step then finds
    // the folder present and answers false, although this very call created it.
    EXPECT_FALSE(CreateDirectoryTree(tmp.Root() + "/p/q/"));      // the walk already made p/q
    EXPECT_TRUE(tmp.IsFolder("p/q"));
    EXPECT_FALSE(CreateDirectory(""));
}

// Each part of the path is first matched against the disk without regard to case. Only parts with
// no match are created, in the spelling given, so "Profiles" enters "profiles" while "NewPlayer"
// and "Saves" are new.
TEST(Directory, NewFoldersTakeTheCaseGivenBelowExistingOnes) {
    TempFolder tmp;
    tmp.MakeFolder("profiles");
    EXPECT_TRUE(CreateDirectoryTree(tmp.Root() + "\\Profiles\\NewPlayer\\Saves"));
    EXPECT_TRUE(tmp.IsFolder("profiles/NewPlayer/Saves"));
    // The check depends on tmp.Exists comparing exact letter case; a second folder beside
    // "profiles" would split the player's data in two.
    EXPECT_FALSE(tmp.Exists("Profiles"));
}

TEST(Directory, DeleteFileRemovesFilesAndLinksButNotFolders) {
    TempFolder tmp;
    tmp.WriteFile("Data/A.txt", "a");
    tmp.WriteFile("target.txt", "t");
    tmp.Link("link.txt", tmp.Path("target.txt"));
    EXPECT_TRUE(DeleteFile(tmp.Root() + "\\data\\a.TXT"));
    EXPECT_FALSE(tmp.Exists("Data/A.txt"));
    // The file is already gone, so a second delete reports failure rather than success.
    EXPECT_FALSE(DeleteFile(tmp.Path("Data/A.txt")));
    EXPECT_FALSE(DeleteFile(tmp.Path("Data")));
    EXPECT_TRUE(tmp.IsFolder("Data"));
    // The link itself is removed, not what it points to; the target's text is read back below to
    // prove it.
    EXPECT_TRUE(DeleteFile(tmp.Path("link.txt")));
    EXPECT_EQ(tmp.ReadFile("target.txt"), "t");
}

TEST(Directory, CopyFileOverwritesAndKeepsTheLastWriteTime) {
    TempFolder tmp;
    tmp.WriteFile("from.bin", std::string(100000, 'f'));  // more than one copy buffer
    tmp.WriteFile("to.bin", "old contents that are longer than nothing");
    // The first entry is the access time and the second the last write time. Both lie well in the
    // past, so a copy stamped with the current time would fail the check below.
    timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tmp.Path("from.bin").c_str(), times, 0), 0);
    // Both names differ in case from the files on disk, so source and destination are each looked
    // up; the existing "to.bin" is overwritten instead of a "TO.BIN" appearing beside it.
    EXPECT_TRUE(CopyFile(tmp.Root() + "\\FROM.bin", tmp.Path("TO.BIN")));
    EXPECT_EQ(tmp.ReadFile("to.bin"), std::string(100000, 'f'));
    EXPECT_FALSE(tmp.Exists("TO.BIN"));
    EXPECT_EQ(LastWriteTime(tmp.Path("to.bin")), 1500000000);
    EXPECT_TRUE(CopyFile(tmp.Path("from.bin"), tmp.Path("new.bin")));
    EXPECT_EQ(tmp.ReadFile("new.bin").size(), 100000u);
    // The source has to be opened before the destination is created, otherwise a failed copy would
    // leave an empty x.bin behind.
    EXPECT_FALSE(CopyFile(tmp.Path("missing.bin"), tmp.Path("x.bin")));
    EXPECT_FALSE(tmp.Exists("x.bin"));
    // Unlike FileHandle::OpenWrite, a copy does not create the missing folders of its destination.
    EXPECT_FALSE(CopyFile(tmp.Path("from.bin"), tmp.Path("no/folder/x.bin")));
}

// Truncating the destination would empty the source before a byte was read. The two paths reach
// one file through another letter case and through a link, so comparing them as text would not be
// enough to notice it.
TEST(Directory, CopyFileOntoItselfFailsAndKeepsTheBytes) {
    TempFolder tmp;
    tmp.WriteFile("self.txt", "precious");
    tmp.Link("alias.txt", tmp.Path("self.txt"));
    EXPECT_FALSE(CopyFile(tmp.Path("self.txt"), tmp.Path("SELF.TXT")));
    EXPECT_FALSE(CopyFile(tmp.Path("self.txt"), tmp.Path("alias.txt")));
    EXPECT_EQ(tmp.ReadFile("self.txt"), "precious");
}

// A folder answers 0 and a missing name -1, so 0 alone does not tell an empty file from a folder.
TEST(Directory, GetFileSizeOfFilesFoldersAndMissingNames) {
    TempFolder tmp;
    tmp.WriteFile("data/seven.txt", "1234567");
    EXPECT_EQ(GetFileSize(tmp.Root() + "\\DATA\\Seven.txt"), 7);
    EXPECT_EQ(GetFileSize(tmp.Path("data")), 0);
    EXPECT_EQ(GetFileSize(tmp.Path("data/none.txt")), -1);
}

// Links are followed: one to a folder counts as a folder, and one whose target is missing does
// not.
TEST(Directory, FolderExistsForFoldersAndLinksToThemOnly) {
    TempFolder tmp;
    tmp.WriteFile("data/seven.txt", "1234567");
    tmp.Link("linked", tmp.Path("data"));
    tmp.Link("dangling", tmp.Path("gone"));
    EXPECT_TRUE(FolderExists(tmp.Root() + "\\DATA"));
    EXPECT_TRUE(FolderExists(tmp.Path("linked")));
    EXPECT_FALSE(FolderExists(tmp.Path("data/seven.txt")));
    EXPECT_FALSE(FolderExists(tmp.Path("dangling")));
    EXPECT_FALSE(FolderExists(tmp.Path("none")));
    EXPECT_FALSE(FolderExists(""));
}

TEST(Directory, WorkingDirectoryRoundTrip) {
    TempFolder tmp;
    tmp.MakeFolder("Game");
    std::string saved = GetWorkingDirectory();
    // Without a known starting folder there would be no way back, so the test ends here before
    // changing anything.
    ASSERT_FALSE(saved.empty());
    EXPECT_TRUE(SetWorkingDirectory(tmp.Root() + "\\game"));
    // The working directory belongs to the whole process, so the answer is only stored here and
    // compared after the old folder is back in place.
    std::string inside = GetWorkingDirectory();
    EXPECT_FALSE(SetWorkingDirectory(tmp.Path("missing")));
    ASSERT_TRUE(SetWorkingDirectory(saved));
    // The folder was entered as "game" but is reported as "Game", the spelling on disk.
    EXPECT_EQ(inside, tmp.Path("Game"));
}

// A mask has to cover the whole name, ignoring case. A '*' takes any run of characters, even none,
// and a '?' takes exactly one, so "a?" accepts "ab" but neither "a" nor "abc".
TEST(Directory, FileMasks) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // A final ".*" also accepts names without a dot, as "readme" shows with "*.*" and "read*.*";
    // elsewhere the dot is literal, so "levelcfg" fails "*.cfg". In "skybox.dds.tmp" the text
    // ".dds" is found, but ".tmp" is left over and the mask "sky*.dds" fails. An empty mask
    // matches nothing.
    const Case cases[] = {
        {"level.cfg", "*.cfg", true},
        {"LEVEL.CFG", "*.cfg", true},
        {"level.cfg.bak", "*.cfg", false},
        {"levelcfg", "*.cfg", false},
        {".cfg", "*.cfg", true},
        {"data01.bin", "data*.bin", true},
        {"Data.bin", "data*.bin", true},
        {"database", "data*.bin", false},
        {"a.b.c", "*", true},
        {"ab", "a?", true},
        {"a", "a?", false},
        {"abc", "a?", false},
        {"readme", "*.*", true},
        {"a.txt", "*.*", true},
        {"readme", "read*.*", true},
        {"x.cfg", "", false},
        {"aXbXc", "*x*x*", true},
        {"aXb", "*x*x*", false},
        {"star*", "star*", true},
        {"sky.dds", "sky*.dds", true},
        {"skybox.dds.tmp", "sky*.dds", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
}

namespace {

// root/a/a1/deep.cfg, root/a/A.cfg, root/B/, root/conf.cfg/inner.cfg (a folder named like a file),
// root/x.cfg, root/Y.CFG, root/readme.txt.
class ScanTree : public ::testing::Test {
protected:
    // The mixed capitals check the order of results as well as the matching: sorting by byte value
    // would put "B" before "a" and "Y.CFG" before "x.cfg", while the scans are expected to ignore
    // case.
    void SetUp() override {
        tmp.WriteFile("a/a1/deep.cfg", "");
        tmp.WriteFile("a/A.cfg", "");
        tmp.MakeFolder("B");
        tmp.WriteFile("conf.cfg/inner.cfg", "");
        tmp.WriteFile("x.cfg", "");
        tmp.WriteFile("Y.CFG", "");
        tmp.WriteFile("readme.txt", "");
        root = Backslashed(tmp.Root());
    }

    TempFolder tmp;
    // The form in which ScanDirectoryTree writes its results, even when it is handed a path with
    // '/' separators.
    std::string root;
};

}  // namespace

TEST_F(ScanTree, ScanDirectoryListsFoldersDepthFirst) {
    Names folders = {"kept"};
    // The return value is the size of the list after the scan, not the number of folders added:
    // "kept" plus three folders makes 4.
    EXPECT_EQ(ScanDirectory(folders, false, tmp.Root()), 4);
    const std::string slash = tmp.Root() + "/";  // the path's own separator is added
    EXPECT_EQ(folders, (Names{"kept", slash + "a\\", slash + "B\\", slash + "conf.cfg\\"}));

    folders.clear();
    EXPECT_EQ(ScanDirectory(folders, true, root), 4);
    // With subfolders included, a\a1 follows its parent directly, before B. The given path keeps
    // its own separators; those added below it are backslashes.
    EXPECT_EQ(folders, (Names{root + "\\a\\", root + "\\a\\a1\\", root + "\\B\\", root + "\\conf.cfg\\"}));
}

TEST_F(ScanTree, ScanDirectoryTreeMatchesFilesAndOnlyMatchingFolders) {
    Names files = {"kept"};
    // The folder list may be null when only files are wanted. The count again includes "kept", so
    // two matches give 3.
    EXPECT_EQ(ScanDirectoryTree(files, nullptr, false, tmp.Root(), "*.cfg"), 3);
    EXPECT_EQ(files, (Names{"kept", root + "\\x.cfg", root + "\\Y.CFG"}));

    files.clear();
    Names folders;
    // The trailing '/' must not lead to a doubled separator in the results.
    EXPECT_EQ(ScanDirectoryTree(files, &folders, true, tmp.Root() + "/", "*.CFG"), 5);
    // The folder's own files first, then each subfolder in turn, whether its name matches or not.
    EXPECT_EQ(files, (Names{root + "\\x.cfg", root + "\\Y.CFG", root + "\\a\\A.cfg", root + "\\a\\a1\\deep.cfg",
                            root + "\\conf.cfg\\inner.cfg"}));
    // Only conf.cfg matches the mask as a folder. The folders a and a\a1 are still searched, which
    // is why their files appear above.
    EXPECT_EQ(folders, (Names{root + "\\conf.cfg\\"}));

    files.clear();
    folders.clear();
    EXPECT_EQ(ScanDirectoryTree(files, &folders, true, tmp.Root(), "*"), 6);
    // All matching folders of one level are listed before the scan enters the first of them, so
    // a\a1 comes last here, whereas ScanDirectory puts it right after a.
    EXPECT_EQ(folders, (Names{root + "\\a\\", root + "\\B\\", root + "\\conf.cfg\\", root + "\\a\\a1\\"}));
}

TEST_F(ScanTree, ScansFindFoldersWithoutRegardToCase) {
    tmp.MakeFolder("Maps/Level1");
    Names files;
    Names folders;
    ScanDirectoryTree(files, &folders, false, tmp.Root() + "\\MAPS", "*");
    EXPECT_EQ(folders, (Names{root + "\\MAPS\\Level1\\"}));  // the folder text as given, the names as found
}

TEST_F(ScanTree, ScansOfNothingAppendNothing) {
    Names files = {"kept"};
    Names folders;
    // The result stays 1 for the "kept" entry already in the list; a missing folder is not
    // reported as an error.
    EXPECT_EQ(ScanDirectoryTree(files, &folders, true, tmp.Path("missing"), "*"), 1);
    EXPECT_EQ(ScanDirectoryTree(files, &folders, true, tmp.Root(), ""), 1);
    EXPECT_EQ(ScanDirectoryTree(files, &folders, true, tmp.Path("x.cfg"), "*"), 1);  // a file, not a folder
    EXPECT_TRUE(folders.empty());
    EXPECT_EQ(ScanDirectory(folders, true, tmp.Path("missing")), 0);
}

// Game data may sit in linked folders: scans go through links to folders, but a link back up the tree is listed
// without being entered, and a link to nothing is listed as a file.
TEST(DirectoryLinks, ScansFollowLinksToFoldersAndStopAtLoops) {
    TempFolder tmp;
    TempFolder outside;
    outside.WriteFile("secret.cfg", "");
    outside.WriteFile("sub/deeper.cfg", "");
    tmp.WriteFile("tree/own.cfg", "");
    tmp.Link("tree/loop", tmp.Path("tree"));          // a loop back to the scanned folder
    tmp.Link("tree/away", outside.Root());            // a folder outside the tree
    tmp.Link("tree/dangling.cfg", tmp.Path("none"));  // points nowhere
    // This loop passes through a folder outside the tree, so comparing path text with the starting
    // folder could not detect it.
    outside.Link("sub/back", tmp.Path("tree"));       // a loop through the linked folder
    const std::string tree = Backslashed(tmp.Path("tree"));

    Names files;
    Names folders;
    ScanDirectoryTree(files, &folders, true, tmp.Path("tree"), "*");
    // The contents of away are listed under the link's own path, not under the place it points to.
    // Nothing appears below loop or back, because both lead to a folder already being scanned.
    EXPECT_EQ(files, (Names{tree + "\\dangling.cfg", tree + "\\own.cfg", tree + "\\away\\secret.cfg",
                            tree + "\\away\\sub\\deeper.cfg"}));
    EXPECT_EQ(folders,
              (Names{tree + "\\away\\", tree + "\\loop\\", tree + "\\away\\sub\\", tree + "\\away\\sub\\back\\"}));
    folders.clear();
    EXPECT_EQ(ScanDirectory(folders, true, tmp.Path("tree")), 4);
    // The same four folders in depth-first order: everything below away comes before loop, while
    // ScanDirectoryTree above lists away and loop together first.
    EXPECT_EQ(folders, (Names{tmp.Path("tree") + "/away\\", tmp.Path("tree") + "/away\\sub\\",
                              tmp.Path("tree") + "/away\\sub\\back\\", tmp.Path("tree") + "/loop\\"}));
}

TEST(DirectoryLinks, DeletingATreeRemovesLinksAndLeavesTheirTargets) {
    TempFolder tmp;
    TempFolder outside;
    outside.WriteFile("keep/me.txt", "safe");
    tmp.WriteFile("tree/one.txt", "1");
    tmp.WriteFile("tree/sub/two.txt", "2");
    tmp.WriteFile("tree/sub/deeper/three.txt", "3");
    tmp.MakeFolder("tree/empty");
    tmp.Link("tree/sub/away", outside.Path("keep"));
    // Following this link while deleting would lead back to the top of the tree being emptied.
    tmp.Link("tree/sub/loop", tmp.Path("tree"));

    // DeleteDirectoryContents empties the folder but keeps it, while RemoveDirectory below takes
    // the folder away as well.
    EXPECT_TRUE(DeleteDirectoryContents(tmp.Root() + "\\TREE"));
    EXPECT_TRUE(tmp.IsFolder("tree"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path("tree")));
    EXPECT_EQ(outside.ReadFile("keep/me.txt"), "safe");

    tmp.WriteFile("tree/again/x.txt", "x");
    EXPECT_TRUE(RemoveDirectory(tmp.Path("tree")));
    EXPECT_FALSE(tmp.Exists("tree"));
    EXPECT_FALSE(RemoveDirectory(tmp.Path("tree")));
}

// A link given directly as the argument is treated like one met inside a tree: it is unlinked and
// its target is never entered.
TEST(DirectoryLinks, RemovingALinkToAFolderRemovesOnlyTheLink) {
    TempFolder tmp;
    TempFolder outside;
    outside.WriteFile("keep/me.txt", "safe");
    tmp.Link("shortcut", outside.Path("keep"));
    EXPECT_TRUE(RemoveDirectory(tmp.Path("shortcut")));
    EXPECT_FALSE(tmp.Exists("shortcut"));
    EXPECT_EQ(outside.ReadFile("keep/me.txt"), "safe");
}

TEST(Directory, DeleteStopsAtTheFirstFailure) {
    TempFolder tmp;
    tmp.WriteFile("tree/a.txt", "a");
    // The backslash is read as a separator, so the delete looks for name.txt inside a folder "odd"
    // and fails. The file sorts after a.txt and files go before subfolders, which fixes what is
    // gone and what remains at that point.
    tmp.WriteFile("tree/odd\\name.txt", "x");  // a backslash in a name: no engine path reaches it
    tmp.WriteFile("tree/sub/file.txt", "s");
    EXPECT_FALSE(DeleteDirectoryContents(tmp.Path("tree")));
    EXPECT_FALSE(tmp.Exists("tree/a.txt"));
    EXPECT_TRUE(tmp.Exists("tree/sub/file.txt"));  // never reached
    // The folder cannot be emptied, so it is not removed either; files deleted before the failure
    // are not brought back.
    EXPECT_FALSE(RemoveDirectory(tmp.Path("tree")));
    EXPECT_TRUE(tmp.IsFolder("tree"));
}

TEST(Directory, DeleteStopsWhenAFolderCannotBeEmptied) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempFolder tmp;
    tmp.WriteFile("tree/locked/file.txt", "x");
    // Mode 0500 lets the owner list and enter the folder but not change it. Removing a file needs
    // write permission on its folder, so the scan succeeds and the delete fails.
    ASSERT_EQ(chmod(tmp.Path("tree/locked").c_str(), 0500), 0);
    EXPECT_FALSE(DeleteDirectoryContents(tmp.Path("tree")));
    EXPECT_FALSE(RemoveDirectory(tmp.Path("tree")));
    EXPECT_TRUE(tmp.Exists("tree/locked/file.txt"));
    // Write permission is given back so that the temporary tree can be deleted again.
    chmod(tmp.Path("tree/locked").c_str(), 0700);
}
