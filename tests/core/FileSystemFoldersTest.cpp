// CFileSystem's folder operations: folder trees, scans by mask, copying and deleting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "core/FileSystem.h"

namespace FileSystemFoldersTestLocal {

// Checks the static folder functions of CFileSystem and the path helpers of String, without making
// a file system object. The folder tests build a small tree in a temporary folder, run a function
// on it and compare the names it collected or what is then on disk. Texts turns a name array into
// standard strings, so a whole list is compared at once, and in the order the scan found it.
std::vector<std::string> Texts(const TFileNameArray& names) {
    std::vector<std::string> texts;
    for (const String& name : names) {
        texts.emplace_back(name.c_str());
    }
    return texts;
}

// The folder in the form the scans give it: backslashes and a trailing separator.
std::string Scanned(const TempFolder& folder) {
    std::string path = folder.Root();
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path + "\\";
}

TEST(FileSystemFoldersTest, CreateDirectoryTreeAnswersForTheLastFolderOnly) {
    TempFolder folder;
    const std::string root = folder.Root();
    EXPECT_TRUE(CFileSystem::CreateDirectoryTree((root + "\\x\\y\\z").c_str()));
    EXPECT_TRUE(folder.IsFolder("x/y/z"));
    // False means that this call did not make the last folder; the folder may well be there, so
    // callers cannot take it as a failure.
    EXPECT_FALSE(CFileSystem::CreateDirectoryTree((root + "\\x\\y").c_str())) << "exists already";
    EXPECT_TRUE(folder.IsFolder("x/y"));
    // With a trailing separator the walk makes every folder and the final call finds it there.
    EXPECT_FALSE(CFileSystem::CreateDirectoryTree((root + "/p\\q\\").c_str()));
    EXPECT_TRUE(folder.IsFolder("p/q"));
}

TEST(FileSystemFoldersTest, ScanDirectoryTreeListsMatchingFilesAndFolders) {
    TempFolder folder;
    folder.WriteFile("a.cfg", "");
    folder.WriteFile("b.txt", "");
    folder.WriteFile("Upper.CFG", "");
    folder.WriteFile("sub/c.cfg", "");
    folder.WriteFile("sub/deep/d.cfg", "");
    // A folder whose name fits the file mask: it must turn up among the folders and not among the
    // files.
    folder.MakeFolder("match.cfg");
    const std::string base = Scanned(folder);

    TFileNameArray files;
    // Without recursion the .cfg files below sub stay out, and the mask matches .CFG too.
    EXPECT_EQ(CFileSystem::ScanDirectoryTree(files, nullptr, false, folder.Root().c_str(), "*.cfg"), 2);
    EXPECT_EQ(Texts(files), (std::vector<std::string>{base + "a.cfg", base + "Upper.CFG"}));

    TFileNameArray all;
    TFileNameArray folders;
    all.Add("kept");
    // The result counts what this call added: 4 files and 1 folder. The scan appends, so the entry
    // already in the array stays and is not counted.
    EXPECT_EQ(CFileSystem::ScanDirectoryTree(all, &folders, true, folder.Root().c_str(), "*.cfg"), 5);
    EXPECT_EQ(Texts(all), (std::vector<std::string>{"kept", base + "a.cfg", base + "Upper.CFG", base + "sub\\c.cfg",
                                                    base + "sub\\deep\\d.cfg"}));
    // Folders that do not match are entered but not listed.
    EXPECT_EQ(Texts(folders), (std::vector<std::string>{base + "match.cfg\\"}));
}

TEST(FileSystemFoldersTest, ScanDirectoryListsSubfoldersDepthFirst) {
    TempFolder folder;
    folder.MakeFolder("a/b");
    folder.MakeFolder("c");
    folder.WriteFile("file", "");
    // Unlike ScanDirectoryTree, this scan keeps the root as it was passed and joins it with a
    // slash; the levels below get backslashes.
    const std::string base = folder.Root() + "/";
    TFileNameArray folders;
    EXPECT_EQ(CFileSystem::ScanDirectory(folders, true, folder.Root().c_str()), 3);
    EXPECT_EQ(Texts(folders), (std::vector<std::string>{base + "a\\", base + "a\\b\\", base + "c\\"}));
    TFileNameArray top;
    EXPECT_EQ(CFileSystem::ScanDirectory(top, false, folder.Root().c_str()), 2);
    TFileNameArray none;
    // A missing folder simply adds nothing and counts as 0.
    EXPECT_EQ(CFileSystem::ScanDirectory(none, true, folder.Path("missing").c_str()), 0);
}

TEST(FileSystemFoldersTest, CopyDeleteAndTheWorkingDirectory) {
    TempFolder folder;
    folder.WriteFile("from.txt", "payload");
    folder.WriteFile("to.txt", "old");
    EXPECT_TRUE(CFileSystem::CopyFile(folder.Path("from.txt").c_str(), folder.Path("to.txt").c_str()));
    EXPECT_EQ(folder.ReadFile("to.txt"), "payload");
    EXPECT_TRUE(CFileSystem::DeleteFile(folder.Path("from.txt").c_str()));
    EXPECT_FALSE(CFileSystem::DeleteFile(folder.Path("from.txt").c_str()));
    EXPECT_FALSE(CFileSystem::CopyFile(folder.Path("from.txt").c_str(), folder.Path("x.txt").c_str()));

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_STREQ(CFileSystem::GetWorkingDirectory().c_str(), cwd);
}

TEST(FileSystemFoldersTest, AbsolutePaths) {
    EXPECT_TRUE(CFileSystem::IsAbsolutePath("c:\\games"));
    // A drive counts only with a backslash after it, so the same path with a slash is relative.
    EXPECT_FALSE(CFileSystem::IsAbsolutePath("c:/games"));
    EXPECT_FALSE(CFileSystem::IsAbsolutePath("data\\maps"));
    EXPECT_FALSE(CFileSystem::IsAbsolutePath("c:"));
    EXPECT_TRUE(CFileSystem::IsAbsolutePath("/home/player"));
}

}  // namespace FileSystemFoldersTestLocal

namespace FileSystemFoldersTestLocal {

TEST(FilePathHelpersTest, TrailingSeparatorsFolderPartsAndExtensions) {
    const struct {
        const char* path;
        // The added separator follows those in the path: a slash for data/maps and for the mixed
        // a\b/c.x.TGA, a backslash when there is none, even for an empty path.
        const char* withSeparator;
        const char* directory;
        // Text after the last dot of the last name, without the dot and with its case kept: a.b/c
        // has none, since that dot belongs to the folder.
        const char* extension;
    } cases[] = {
        {"data/maps", "data/maps/", "data/", ""},
        {"data\\maps", "data\\maps\\", "data\\", ""},
        {"data", "data\\", "", ""},
        {"data/", "data/", "data/", ""},
        {"data\\", "data\\", "data\\", ""},
        {"", "\\", "", ""},
        {"a/b.dds", "a/b.dds/", "a/", "dds"},
        {"a\\b/c.x.TGA", "a\\b/c.x.TGA/", "a\\b/", "TGA"},
        {"a.b/c", "a.b/c/", "a.b/", ""},
        {"a.b\\c", "a.b\\c\\", "a.b\\", ""},
        {"noext", "noext\\", "", ""},
        {"*.dds", "*.dds\\", "", "dds"},
        {"*.*", "*.*\\", "", "*"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(String::AddTrailingSeparator(c.path).c_str(), c.withSeparator) << c.path;
        EXPECT_STREQ(String::GetDirectoryWithSeparator(c.path).c_str(), c.directory) << c.path;
        EXPECT_STREQ(String::GetExtension(c.path).c_str(), c.extension) << c.path;
    }
}

}  // namespace FileSystemFoldersTestLocal
