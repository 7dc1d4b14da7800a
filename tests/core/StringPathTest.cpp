// Path splitting on Strings: directory, file name, name without extension, base name.
#include <gtest/gtest.h>

#include "core/String.h"

namespace {

// One table drives four methods, so a change to one of them can be compared with the others on the
// same path.
TEST(StringPath, SplitsPathsWithEitherSeparator) {
    struct Case {
        const char* path;
        const char* directory;
        const char* fileName;
        const char* withoutExtension;
        const char* baseName;
    };
    const Case cases[] = {
        {"a/b/c.tga", "a/b", "c.tga", "c", "c"},
        {"a\\b\\c.txt", "a/b", "c.txt", "c", "c"},
        {"c:\\x\\y.z.w", "c:/x", "y.z.w", "y.z", "y.z"},
        {"noext", "", "noext", "noext", "noext"},
        {"c.txt", "", "c.txt", "c", "c"},
        {"dir/", "dir", "", "", ""},
        {"a.b/c", "a.b", "c", "c", "c"},
        {"/root.txt", "", "root.txt", "root", "root"},
        {"x/.hidden", "x", ".hidden", "", ""},
        {"a\\b/c\\d.e", "a/b/c", "d.e", "d", "c\\d"},  // the base name looks for '/' first
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const String path(c.path);
        // The directory comes back with forward slashes and without its last separator, so
        // "/root.txt" gives an empty directory just as "c.txt" does.
        EXPECT_STREQ(path.GetDirectory().c_str(), c.directory) << c.path;
        EXPECT_STREQ(path.GetFileName().c_str(), c.fileName) << c.path;
        // Only the part from the last dot is removed: "y.z.w" keeps "y.z", and ".hidden" is left
        // empty.
        EXPECT_STREQ(path.GetFileNameWithoutExtension().c_str(), c.withoutExtension) << c.path;
        EXPECT_STREQ(path.GetBaseName().c_str(), c.baseName) << c.path;
    }
}

}  // namespace
