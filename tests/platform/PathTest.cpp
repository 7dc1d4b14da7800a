// Engine path handling: separators, trailing separators and lookup without regard to case.
#include "platform/os/Path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "TempFolder.h"

using namespace iq::os;

TEST(Path, AddTrailingSeparatorFollowsThePathsOwnSeparator) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // The last separator decides: "a\b/c" gets a slash, a path with no separator gets a backslash,
    // and a path that already ends in one stays unchanged.
    const Case cases[] = {
        {"data/maps", "data/maps/"}, {"data\\maps", "data\\maps\\"}, {"data", "data\\"}, {"data/maps/", "data/maps/"},
        {"data\\", "data\\"},        {"a\\b/c", "a\\b/c/"},          {"", "\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(AddTrailingSeparator(c.path), c.expected) << c.path;
}

TEST(Path, AbsolutePathsAreDrivePathsOrStartAtTheRoot) {
    struct Case {
        const char* path;
        bool absolute;
    };
    // A drive path needs a letter, a colon and a backslash, so "c:/games" and "1:\x" both fail.
    const Case cases[] = {
        {"c:\\games", true}, {"Z:\\", true},    {"c:/games", false}, {"c:", false}, {"1:\\x", false},
        {"/home/x", true},   {"\\data", false}, {"data\\x", false},  {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(Path, BackslashesBecomeSlashes) {
    EXPECT_EQ(ToSystemSeparators("data\\maps/x.cfg"), "data/maps/x.cfg");
    EXPECT_EQ(ToSystemSeparators("\\\\"), "//");
}

TEST(Path, EqualsNoCaseFoldsAsciiOnly) {
    EXPECT_TRUE(EqualsNoCase("Data\\MAPS", "data\\maps"));
    EXPECT_FALSE(EqualsNoCase("data", "data2"));
    EXPECT_FALSE(EqualsNoCase("\xC3\x84", "\xC3\xA4"));  // non-ASCII letters are not folded
    EXPECT_FALSE(EqualsNoCase("[", "{"));                // '[' is 'Z' + 1, not a letter
}

TEST(Path, ResolvesAMixedCasePathToTheFilesOnDisk) {
    TempFolder tmp;
    tmp.WriteFile("data/maps/level.cfg", "x");
    EXPECT_EQ(ResolvePath(tmp.Root() + "\\Data\\MAPS\\Level.CFG"), tmp.Path("data/maps/level.cfg"));
    // The trailing separator survives, turned into a slash.
    EXPECT_EQ(ResolvePath(tmp.Root() + "\\DATA\\"), tmp.Path("data/"));
}

TEST(Path, TheMissingPartKeepsTheCaseGiven) {
    TempFolder tmp;
    tmp.MakeFolder("data");
    EXPECT_EQ(ResolvePath(tmp.Root() + "\\DATA\\NewFolder\\Slot.SAV"), tmp.Path("data/NewFolder/Slot.SAV"));
    // "data" is looked for below "Missing", which does not exist, so nothing is matched.
    EXPECT_EQ(ResolvePath(tmp.Root() + "/Missing/data"), tmp.Path("Missing/data"));
}

TEST(Path, AnExactNameWinsOverCaseVariants) {
    TempFolder tmp;
    tmp.WriteFile("a.txt", "lower");
    tmp.WriteFile("A.txt", "upper");
    EXPECT_EQ(ResolvePath(tmp.Path("a.txt")), tmp.Path("a.txt"));
    EXPECT_EQ(ResolvePath(tmp.Path("A.txt")), tmp.Path("A.txt"));
    // Neither matches exactly: the choice is fixed, the lowest in byte order.
    EXPECT_EQ(ResolvePath(tmp.Path("A.TXT")), tmp.Path("A.txt"));
}

TEST(Path, RelativePathsResolveAgainstTheCurrentFolder) {
    TempFolder tmp;
    tmp.WriteFile("data/Scripts/main.nut", "x");
    std::string saved = std::filesystem::current_path();
    ASSERT_EQ(chdir(tmp.Root().c_str()), 0);
    // Both results are taken before the folder is restored and compared only afterwards, so a
    // failed comparison cannot leave the process in the temporary folder.
    std::string resolved = ResolvePath("DATA\\scripts\\Main.nut");
    // Dot components are kept, not collapsed.
    std::string dotted = ResolvePath(".\\Data\\..\\data\\SCRIPTS");
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_EQ(resolved, "data/Scripts/main.nut");
    EXPECT_EQ(dotted, "./data/../data/Scripts");
}
