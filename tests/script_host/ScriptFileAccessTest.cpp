// Script file access: big buffers, file writers and lists, value files, text files and folder listings.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "ScriptHostFixture.h"
#include "script/bind/ScriptHostClasses.h"
#include "script/bind/ScriptNativeInstance.h"

namespace ScriptFileAccessTestLocal {

// Runs the test inside a fresh folder: scripts name files relative to the working folder.
class CWorkingFolder {
public:
    // Remembers the old working folder before it moves, because the destructor needs it to go
    // back. m_folder is declared ahead of m_previous, so the folder already exists when this body
    // runs.
    CWorkingFolder() {
        // A failed getcwd leaves an empty path here. chdir rejects an empty path, so the
        // destructor then changes nothing instead of reading an unset buffer.
        if (!getcwd(m_previous, sizeof(m_previous))) m_previous[0] = 0;
        (void)!chdir(m_folder.Root().c_str());
    }
    // The body runs before the members are destroyed, so the process has left the folder by the
    // time m_folder goes away.
    ~CWorkingFolder() { (void)!chdir(m_previous); }
    const TempFolder& Folder() const { return m_folder; }
    // Reads in binary so the bytes come back unchanged, zeros included. A file that can't be
    // opened gives an empty string and no error, so a test that expects content fails on the
    // comparison.
    std::string Read(const std::string& relative) const {
        std::ifstream in(m_folder.Path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    TempFolder m_folder;
    char m_previous[4096];
};

// Pushes the value, asks for the native object at the top of the stack under the class tag of T,
// and pops again. A value of another class gives null. The pointer carries no reference, so the
// script value must stay alive while it is used; the tests keep it in a global.
template <class T>
T* NativeOf(const ScriptObject& value) {
    g_pScriptVM->Push(value);
    void* object = nullptr;
    // Whatever a failed lookup left in object is discarded, so the result is either a match or
    // null. The pop follows in both cases and keeps the stack level.
    if (!ScriptBind::FindNativeObject(g_pScriptVM, -1, ScriptBind::TScriptClassOf<T>::Tag(), object)) object = nullptr;
    g_pScriptVM->Pop();
    return static_cast<T*>(object);
}

}  // namespace ScriptFileAccessTestLocal

namespace {

using ScriptFileAccessTestLocal::CWorkingFolder;
using ScriptFileAccessTestLocal::NativeOf;

class ScriptFileAccessTest : public ScriptHostTest {
protected:
    // Built before SetUp and destroyed after TearDown, so the script host starts and ends inside
    // the temporary folder, and files held by script instances are closed while it is still the
    // working folder.
    CWorkingFolder m_here;
};

// When a write doesn't fit, the new capacity is the needed size plus 1000000. From an empty
// buffer, 3 bytes give 3 + 1000000 = 1000003.
TEST_F(ScriptFileAccessTest, BigBufferGrowsWithAMillionBytesOfRoom) {
    // The constructor argument is the starting capacity: 10 gives exactly 10 without the extra
    // room, and a negative number counts as 0 and allocates no block.
    ASSERT_TRUE(Run("b <- QBigBuffer(0); b.Write(\"abc\"); sized <- QBigBuffer(10); negative <- QBigBuffer(-5)"));
    QBigBuffer* b = NativeOf<QBigBuffer>(Global("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 3u);
    EXPECT_EQ(b->capacity, 1000003u);
    EXPECT_EQ(std::memcmp(b->data, "abc", 3), 0);
    const uint8_t* before = b->data;
    // 3 + 1000000 bytes equal the capacity exactly, so this is the boundary where the block must
    // still be kept.
    b->Write(std::string(1000000, 'x').c_str());
    EXPECT_EQ(b->data, before);  // exactly full, no new block
    EXPECT_EQ(b->size, 1000003u);
    b->Write("");
    EXPECT_EQ(b->size, 1000003u);
    EXPECT_EQ(b->capacity, 1000003u);
    // One byte past the end forces growth: 1000003 + 1 + 1000000 = 2000004. The new byte lands at
    // index 1000003, right behind the old content.
    b->Write("y");
    EXPECT_EQ(b->capacity, 2000004u);
    EXPECT_EQ(b->data[1000003], 'y');
    EXPECT_EQ(NativeOf<QBigBuffer>(Global("sized"))->capacity, 10u);
    const QBigBuffer* negative = NativeOf<QBigBuffer>(Global("negative"));
    EXPECT_EQ(negative->capacity, 0u);
    EXPECT_EQ(negative->data, nullptr);
    // A size that would pass 32 bits appends nothing.
    QBigBuffer huge;
    // Sets a size with no block behind it. 4294967294 + 3 would wrap around to 1 in 32 bits, so
    // Append has to refuse before it copies anything.
    huge.size = UINT32_MAX - 1;
    EXPECT_FALSE(huge.Append("abc", 3));
    EXPECT_EQ(huge.size, UINT32_MAX - 1);
    // Makes the size agree with the absent block again before huge is destroyed.
    huge.size = 0;
}

TEST_F(ScriptFileAccessTest, ByteArrayAssignGrowsToTheSourceAndNeverShrinks) {
    QBigBuffer ten, three, target;
    ten.Append("0123456789", 10);
    three.Append("abc", 3);
    // The target grows to the size of the source, 10, without the million spare bytes that a
    // growing Write adds.
    ByteArrayAssign(target, ten);
    EXPECT_EQ(target.capacity, 10u);
    EXPECT_EQ(target.size, 10u);
    EXPECT_EQ(std::memcmp(target.data, "0123456789", 10), 0);
    // A shorter source lowers the size to 3 but keeps the 10-byte block.
    ByteArrayAssign(target, three);
    EXPECT_EQ(target.capacity, 10u);
    EXPECT_EQ(target.size, 3u);
    EXPECT_EQ(std::memcmp(target.data, "abc", 3), 0);
}

TEST_F(ScriptFileAccessTest, FileWriterWritesTextAndBuffersAndRefusesOutsideNames) {
    // Setting w to null drops the last reference and closes the file, so the later Read sees both
    // writes. The refused names cover an absolute path, a parent folder, a drive letter and a path
    // that climbs out after entering a subfolder. Saving through a refused writer must do nothing.
    ASSERT_TRUE(
        Run("local w = QFileWriter(\"out.txt\"); valid <- !w.IsInvalid()\n"
            "w.Save(\"one\"); local b = QBigBuffer(0); b.Write(\"two\"); w.SaveBuffer(b); w = null\n"
            "refused <- [QFileWriter(\"/tmp/x.txt\").IsInvalid(), QFileWriter(\"../x.txt\").IsInvalid(),\n"
            "            QFileWriter(\"c:\\\\x.txt\").IsInvalid(), QFileWriter(\"a/../../x.txt\").IsInvalid()]\n"
            "local bad = QFileWriter(\"../x.txt\"); bad.Save(\"nothing\")"));
    EXPECT_TRUE(Global("valid").Bool());
    EXPECT_EQ(m_here.Read("out.txt"), "onetwo");  // no zero, no newline; closed with the instance
    const ScriptObject refused = Global("refused");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(refused.GetValueAt(i).Bool()) << i;
    // Looks in the parent of the temporary folder, where the refused writer's file would have
    // landed.
    EXPECT_FALSE(std::ifstream(m_here.Folder().Root() + "/../x.txt").good());
}

TEST_F(ScriptFileAccessTest, FileListFindsFilesAndGetOutsideIsEmpty) {
    m_here.Folder().WriteFile("list/a.txt", "a");
    m_here.Folder().WriteFile("list/b.txt", "b");
    m_here.Folder().WriteFile("list/c.dat", "c");
    // Two of the three files match the pattern, so valid indexes are 0 and 1, and 2 is the first
    // one past the end.
    ASSERT_TRUE(
        Run("local l = QFileList(); l.FindFiles(\"list\", \"*.txt\"); size <- l.GetSize()\n"
            "names <- [l.Get(0), l.Get(1)]; outside <- [l.Get(-1), l.Get(2)]"));
    EXPECT_EQ(Global("size").Integer(), 2);
    std::vector<std::string> names = {Global("names").GetValueAt(0).String()->Text(),
                                      Global("names").GetValueAt(1).String()->Text()};
    // The order of a folder listing is not fixed, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_NE(names[0].find("a.txt"), std::string::npos);
    EXPECT_NE(names[1].find("b.txt"), std::string::npos);
    // An index out of range gives an empty string and not null, so String() can be used on the
    // result.
    EXPECT_STREQ(Global("outside").GetValueAt(0).String()->Text(), "");
    EXPECT_STREQ(Global("outside").GetValueAt(1).String()->Text(), "");
}

TEST_F(ScriptFileAccessTest, ValueFilesRoundTrip) {
    // Run returns false for a compile failure only. A script that raises halfway still passes this
    // assertion, so the checks on the globals are what prove that the statements ran.
    ASSERT_TRUE(
        Run("value <- {t = {n = 1}, a = [1, 2.5, \"s\", true, null], v = CPPVec(1, 2, 3), f = false}\n"
            "saved <- QFileSystem.SaveTo(\"v.sav\", value); back <- QFileSystem.LoadFrom(\"v.sav\")\n"
            "same <- back.t.n == 1 && back.a[1] == 2.5 && back.a[2] == \"s\" && back.a[3] && back.a[4] == null\n"
            "  && back.f == false && back.v.X == 1 && back.v.Z == 3\n"
            "seven <- QFileSystem.SaveTo(\"seven.sav\", 7)"));
    EXPECT_TRUE(Global("saved").Bool());
    EXPECT_TRUE(Global("same").Bool());
    // The length 10 is passed because the literal contains zero bytes and would otherwise end at
    // the first one. The value 7 takes the last four bytes, lowest byte first.
    EXPECT_EQ(m_here.Read("seven.sav"), std::string("\x0D\xF0\xAD\xBA\x01\x00\x07\x00\x00\x00", 10));
}

TEST_F(ScriptFileAccessTest, ValueFilesWithoutHeaderDamagedOrHoldingFunctions) {
    // Version 1: a 32-bit type mask (integer), no header.
    m_here.Folder().WriteFile("v1.sav", std::string("\x02\x00\x00\x00\x05\x00\x00\x00", 8));
    // The literal is split before "ab" because a hex escape takes in every hex digit that follows,
    // and a and b are hex digits. The count 9 is followed by two bytes, so the file ends inside
    // the value.
    m_here.Folder().WriteFile("cut.sav", std::string("\x0D\xF0\xAD\xBA\x04\x00\x09\x00\x00\x00"
                                                     "ab",
                                                     12));
    m_here.Folder().WriteFile("bad.sav", std::string("\x0D\xF0\xAD\xBA\x63\x00", 6));
    ASSERT_TRUE(
        Run("v1 <- QFileSystem.LoadFrom(\"v1.sav\"); cut <- QFileSystem.LoadFrom(\"cut.sav\")\n"
            "bad <- QFileSystem.LoadFrom(\"bad.sav\"); missing <- QFileSystem.LoadFrom(\"none.sav\")\n"
            "fn <- QFileSystem.SaveTo(\"fn.sav\", function() {})\n"
            "outside <- [QFileSystem.SaveTo(\"/tmp/o.sav\", 1), QFileSystem.SaveTo(\"../o.sav\", 1)]"));
    EXPECT_EQ(Global("v1").Integer(), 5);
    // Damaged and missing files both load as null, so a script can't tell them apart by the
    // result.
    EXPECT_TRUE(Global("cut").IsNull());
    EXPECT_TRUE(Global("bad").IsNull());
    EXPECT_TRUE(Global("missing").IsNull());
    // Saving a function reports failure but still leaves a file behind, with its own type code and
    // a text that contains "function".
    EXPECT_FALSE(Global("fn").Bool());
    const std::string fn = m_here.Read("fn.sav");
    ASSERT_GE(fn.size(), 10u);
    EXPECT_EQ(fn.substr(0, 6), std::string("\x0D\xF0\xAD\xBA\x08\x00", 6));
    EXPECT_NE(fn.find("function"), std::string::npos);
    EXPECT_FALSE(Global("outside").GetValueAt(0).Bool());
    EXPECT_FALSE(Global("outside").GetValueAt(1).Bool());
}

TEST_F(ScriptFileAccessTest, TextFilesAndExistence) {
    m_here.Folder().WriteFile("empty.txt", "");
    // LoadStringFrom gives an empty string for an empty file and for a missing one alike; Exist is
    // what separates the two.
    ASSERT_TRUE(
        Run("QFileSystem.SaveStringTo(\"t.txt\", \"hello\"); QFileSystem.SaveStringTo(\"../t.txt\", \"no\")\n"
            "text <- QFileSystem.LoadStringFrom(\"t.txt\"); empty <- QFileSystem.LoadStringFrom(\"empty.txt\")\n"
            "missing <- QFileSystem.LoadStringFrom(\"none.txt\")\n"
            "exist <- [QFileSystem.Exist(\"t.txt\"), QFileSystem.Exist(\"none.txt\")]"));
    EXPECT_EQ(m_here.Read("t.txt"), "hello");
    EXPECT_STREQ(Global("text").String()->Text(), "hello");
    EXPECT_STREQ(Global("empty").String()->Text(), "");
    EXPECT_STREQ(Global("missing").String()->Text(), "");
    EXPECT_TRUE(Global("exist").GetValueAt(0).Bool());
    EXPECT_FALSE(Global("exist").GetValueAt(1).Bool());
    EXPECT_FALSE(std::ifstream(m_here.Folder().Root() + "/../t.txt").good());
}

TEST_F(ScriptFileAccessTest, FindDirectoriesListsFoldersBeforeTheirSubfolders) {
    m_here.Folder().MakeFolder("data/a/x");
    m_here.Folder().MakeFolder("data/b");
    m_here.Folder().WriteFile("data/file.txt", "f");
    // GetFound reads the results of the latest search, so the flat names must be fetched before
    // the deep search replaces them. The deep search finds three folders, which makes 3 the first
    // index outside.
    ASSERT_TRUE(
        Run("flat <- QFileSystem.FindDirectories(\"data\", false)\n"
            "flatNames <- [QFileSystem.GetFound(0), QFileSystem.GetFound(1)]\n"
            "deep <- QFileSystem.FindDirectories(\"data\", true)\n"
            "deepNames <- [QFileSystem.GetFound(0), QFileSystem.GetFound(1), QFileSystem.GetFound(2)]\n"
            "outside <- [QFileSystem.GetFound(-1), QFileSystem.GetFound(3)]"));
    EXPECT_EQ(Global("flat").Integer(), 2);
    std::vector<std::string> flat = {Global("flatNames").GetValueAt(0).String()->Text(),
                                     Global("flatNames").GetValueAt(1).String()->Text()};
    std::sort(flat.begin(), flat.end());
    // Each entry starts with the searched folder, uses backslashes and ends in one. The plain file
    // in data is not listed.
    EXPECT_EQ(flat, (std::vector<std::string>{"data\\a\\", "data\\b\\"}));
    EXPECT_EQ(Global("deep").Integer(), 3);
    std::vector<std::string> deep;
    for (int i = 0; i < 3; ++i) deep.push_back(Global("deepNames").GetValueAt(i).String()->Text());
    // A folder comes right before its own subfolders.
    const auto a = std::find(deep.begin(), deep.end(), "data\\a\\");
    // Both assertions guard the dereference below: the first makes a + 1 valid, the second makes
    // sure it isn't the end.
    ASSERT_NE(a, deep.end());
    ASSERT_NE(a + 1, deep.end());
    EXPECT_EQ(*(a + 1), "data\\a\\x\\");
    // The place of b relative to a is not fixed, so its presence is enough.
    EXPECT_NE(std::find(deep.begin(), deep.end(), "data\\b\\"), deep.end());
    EXPECT_STREQ(Global("outside").GetValueAt(0).String()->Text(), "");
    EXPECT_STREQ(Global("outside").GetValueAt(1).String()->Text(), "");
}

}  // namespace
