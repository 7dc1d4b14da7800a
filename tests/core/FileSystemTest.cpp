// CFileSystem: open order, loose files over packed ones, whole-file loads and saves, in-memory files, the
// name map, listings, folder removal and the tables of the text formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FileSystemFixture.h"

namespace {

// Checks a CFileSystem over a temporary folder that the fixture makes the current directory, so
// relative names reach the files written through m_folder. A test writes loose files and packages,
// calls Mount, and then asks for names by opening, loading, listing or looking them up in the name
// map; the content that comes back tells which of the in-memory, loose and packed sources
// answered. Loose and in-memory files may also be added after Mount. Sorted puts a listing in a
// fixed order, whatever order the scan had. The last test uses the global g_fileSystem instead.
std::vector<std::string> Sorted(const TFileNameArray& names) {
    std::vector<std::string> texts;
    for (const String& name : names) texts.emplace_back(name.c_str());
    std::sort(texts.begin(), texts.end());
    return texts;
}

using FileSystemTest = FileSystemFixture;

TEST_F(FileSystemTest, MemoryHidesLooseWhichHidesPacked) {
    Package("data.bin", {{"data/a.txt", "packed"}});
    CFileSystem& fs = Mount();
    EXPECT_EQ(ReadThrough(fs, "data/a.txt"), "packed");
    // Written after Mount and after the name was opened once from the package, yet it wins at the
    // next open: loose files are not fixed at mount time.
    m_folder.WriteFile("data/a.txt", "loose");
    EXPECT_EQ(ReadThrough(fs, "data/a.txt"), "loose");
    EXPECT_EQ(ReadThrough(fs, "DATA\\A.TXT"), "loose") << "loose names ignore case and take either separator";
    ASSERT_TRUE(fs.RegisterMemoryFile("data/a.txt", "memory", 6));
    EXPECT_EQ(ReadThrough(fs, "data/a.txt"), "memory");
    EXPECT_EQ(ReadThrough(fs, "data\\a.txt"), "loose") << "in-memory names are exact";
    EXPECT_TRUE(fs.UnregisterMemoryFile("data/a.txt"));
    EXPECT_FALSE(fs.UnregisterMemoryFile("data/a.txt"));
    EXPECT_EQ(ReadThrough(fs, "data/a.txt"), "loose");
    ASSERT_TRUE(CFileSystem::DeleteFile("data/a.txt"));
    EXPECT_EQ(ReadThrough(fs, "data/a.txt"), "packed") << "deleting the loose file unhides the packed one";
}

TEST_F(FileSystemTest, AMissingNameGivesAClosedPackedFile) {
    CFileSystem& fs = Mount();
    Ptr<CFileReaderContainer> reader = fs.OpenFile("nothing/here.txt");
    ASSERT_TRUE(reader);
    // A read that finds nothing still gives a container with a file in it, so callers must ask
    // IsOpen; a null check alone does not tell.
    ASSERT_NE(reader->file, nullptr);
    EXPECT_FALSE(reader->file->IsOpen());
    EXPECT_TRUE(reader->file->IsPacked());
    EXPECT_FALSE(fs.FileExists("nothing/here.txt"));
}

TEST_F(FileSystemTest, WritesGoToLooseFilesOnly) {
    Package("data.bin", {{"cfg/packed.cfg", "packed"}});
    CFileSystem& fs = Mount();
    ASSERT_TRUE(fs.RegisterMemoryFile("memory.cfg", "m", 1));
    Ptr<CFileWriterContainer> refused = fs.OpenFileForWriting("memory.cfg");
    ASSERT_TRUE(refused);
    // A refused write is the other way round: the container is there but its file is null, so test
    // the file before using it.
    EXPECT_EQ(refused->file, nullptr);
    EXPECT_FALSE(fs.SaveTextFile("memory.cfg", "text"));
    EXPECT_FALSE(FilePrintf(refused, "%s", "text"));

    EXPECT_TRUE(fs.SaveTextFile("new\\folders\\file.cfg", "saved text"));
    EXPECT_EQ(m_folder.ReadFile("new/folders/file.cfg"), "saved text");
    EXPECT_TRUE(fs.SaveFile("binary.bin", "\0\1\2", 3));
    // The length is needed: built from the literal alone, the string would end at its leading zero
    // byte and be empty.
    EXPECT_EQ(m_folder.ReadFile("binary.bin"), std::string("\0\1\2", 3));
    EXPECT_TRUE(fs.SaveTextFile("empty.txt", ""));
    EXPECT_TRUE(m_folder.Exists("empty.txt"));
    EXPECT_FALSE(fs.SaveFile("negative.bin", "x", -1));

    // Writing a packed name makes a loose file that then hides the entry.
    EXPECT_TRUE(fs.SaveTextFile("cfg/packed.cfg", "loose"));
    EXPECT_EQ(fs.LoadTextFile("cfg/packed.cfg"), String("loose"));
}

TEST_F(FileSystemTest, FileSizes) {
    Package("data.bin", {{"packed.bin", std::string(1234, 'p')}, {"both.bin", "12345"}});
    m_folder.WriteFile("loose.bin", "abc");
    m_folder.WriteFile("both.bin", "ab");
    CFileSystem& fs = Mount();
    ASSERT_TRUE(fs.RegisterMemoryFile("memory.bin", "abcdef", 6));
    // GetFileSize does not look at in-memory files: memory.bin gives -1 although 6 bytes are
    // registered. For both.bin the loose file answers with 2, not the packed entry with 5.
    const struct {
        const char* name;
        int size;
    } cases[] = {
        {"missing.bin", -1}, {"packed.bin", 1234}, {"PACKED.BIN", 1234},
        {"loose.bin", 3},    {"both.bin", 2},      {"memory.bin", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs.GetFileSize(c.name), c.size) << c.name;
    }
}

TEST_F(FileSystemTest, ReadFileToBufferCopiesTheStartOfAFile) {
    Package("data.bin", {{"packed.txt", "packed contents"}});
    m_folder.WriteFile("loose.txt", "loose contents");
    m_folder.WriteFile("empty.txt", "");
    CFileSystem& fs = Mount();
    char buffer[64] = {};
    EXPECT_EQ(fs.ReadFileToBuffer(buffer, 5, "loose.txt"), 5);
    EXPECT_EQ(std::string(buffer, 5), "loose");
    EXPECT_EQ(fs.ReadFileToBuffer(buffer, sizeof(buffer), "packed.txt"), 15);
    EXPECT_EQ(std::string(buffer, 15), "packed contents");
    EXPECT_EQ(fs.ReadFileToBuffer(buffer, 6, "packed.txt"), 6);
    // An empty file answers -1 like a missing one, so a caller cannot tell the two apart by this
    // result.
    EXPECT_EQ(fs.ReadFileToBuffer(buffer, sizeof(buffer), "empty.txt"), -1);
    EXPECT_EQ(fs.ReadFileToBuffer(buffer, sizeof(buffer), "missing.txt"), -1);
    EXPECT_EQ(fs.ReadFileToBuffer(buffer, -1, "loose.txt"), -1);
}

TEST_F(FileSystemTest, LoadTextFileStopsAtAZeroByteAndLetsAnInMemoryFileAnswerAlone) {
    m_folder.WriteFile("zero.txt", std::string("abcd\0efg", 8));
    m_folder.WriteFile("disk.txt", "the disk version is longer");
    Package("data.bin", {{"packed.txt", "packed text"}});
    CFileSystem& fs = Mount();
    EXPECT_EQ(fs.LoadTextFile("zero.txt"), String("abcd"));
    EXPECT_EQ(fs.LoadTextFile("packed.txt"), String("packed text"));
    EXPECT_TRUE(fs.LoadTextFile("missing.txt").IsEmpty());
    // The disk text is longer than these 3 bytes, so a mix of the two sources would show in the
    // loaded text.
    ASSERT_TRUE(fs.RegisterMemoryFile("disk.txt", "mem", 3));
    EXPECT_EQ(fs.LoadTextFile("disk.txt"), String("mem"));
    // Registering a name again replaces its content; no unregister is needed first.
    ASSERT_TRUE(fs.RegisterMemoryFile("disk.txt", "x\0y", 3));
    EXPECT_EQ(fs.LoadTextFile("disk.txt"), String("x"));
}

TEST_F(FileSystemTest, InMemoryFilesStayValidForTheirReaders) {
    CFileSystem& fs = Mount();
    ASSERT_TRUE(fs.RegisterMemoryFile("m.bin", "first bytes", 11));
    Ptr<CFileReaderContainer> first = fs.OpenFile("m.bin");
    // This replaces the content while first is still open on the old bytes. A reader keeps the 11
    // bytes it was opened on, and second keeps its 6 even after the name is unregistered, so the
    // bytes have to live as long as their readers.
    ASSERT_TRUE(fs.RegisterMemoryFile("m.bin", "second", 6));
    Ptr<CFileReaderContainer> second = fs.OpenFile("m.bin");
    ASSERT_TRUE(fs.UnregisterMemoryFile("m.bin"));
    char buffer[16] = {};
    EXPECT_EQ(first->file->GetSize(), 11);
    EXPECT_EQ(first->file->Read(buffer, 16), 11);
    EXPECT_EQ(std::string(buffer, 11), "first bytes");
    EXPECT_EQ(second->file->Read(buffer, 16), 6);
    EXPECT_EQ(std::string(buffer, 6), "second");
    EXPECT_FALSE(fs.FileExists("m.bin"));
}

TEST_F(FileSystemTest, InMemoryReadersSeekWithinTheirBytes) {
    m_folder.WriteFile("empty.bin", "on disk");
    CFileSystem& fs = Mount();
    ASSERT_TRUE(fs.RegisterMemoryFile("m.bin", "0123456789", 10));
    Ptr<CFileReaderContainer> reader = fs.OpenFile("m.bin");
    IFile& file = *reader->file;
    EXPECT_TRUE(file.IsOpen());
    EXPECT_FALSE(file.IsPacked());
    EXPECT_TRUE(file.name.IsEmpty());
    EXPECT_FALSE(file.GetLastWriteTime().valid);
    EXPECT_FALSE(file.OpenWrite("m.bin", false));
    EXPECT_EQ(file.Write("x", 1), 0);
    // Seeks are clamped to 0..10 and still answer true: 7 - 100 stops at 0 and 99 stops at 10.
    // CFilePosix differs, refusing a seek before the start and allowing one past the end.
    const struct {
        char op;  // 's' Seek, 'r' SeekRelative, 'e' SeekToEnd
        int argument;
        int position;
    } steps[] = {{'s', 4, 4}, {'r', 3, 7}, {'r', -100, 0}, {'s', -5, 0}, {'s', 99, 10}, {'r', 2, 10}, {'e', 0, 10}};
    for (const auto& step : steps) {
        const bool ok = step.op == 's'   ? file.Seek(step.argument)
                        : step.op == 'r' ? file.SeekRelative(step.argument)
                                         : file.SeekToEnd();
        EXPECT_TRUE(ok);
        EXPECT_EQ(file.Tell(), step.position) << step.op << step.argument;
    }
    EXPECT_TRUE(file.IsEOF());
    char c = 0;
    EXPECT_EQ(file.Read(&c, 1), 0);
    file.Seek(9);
    EXPECT_EQ(file.Read(&c, 5), 1);
    EXPECT_EQ(c, '9');

    // An empty in-memory file is not open, and there is no fall-back to the disk file it hides.
    ASSERT_TRUE(fs.RegisterMemoryFile("empty.bin", nullptr, 0));
    EXPECT_FALSE(fs.FileExists("empty.bin"));
}

TEST_F(FileSystemTest, NameMapFindsTexturesByTheirBareName) {
    m_folder.WriteFile("data/textures/Wall.DDS", "");
    m_folder.WriteFile("data/textures/sub/floor.tga", "");
    m_folder.WriteFile("data/textures/readme.txt", "");
    m_folder.WriteFile("data/textures/rock.png", "");
    m_folder.WriteFile("data/textures/other/rock.dds", "");
    CFileSystem& fs = Mount();
    TDynArray<String> extensions;
    extensions.Add(".dds");
    extensions.Add(".tga");
    fs.BuildNameMap(extensions, "data");
    EXPECT_STREQ(fs.FindPackageName("wall").c_str(), "data\\textures\\Wall.DDS");
    EXPECT_STREQ(fs.FindPackageName("FLOOR").c_str(), "data\\textures\\sub\\floor.tga");
    // readme.txt is in the folder, but .txt is not among the listed extensions, so it gets no
    // entry.
    EXPECT_TRUE(fs.FindPackageName("readme").IsEmpty());
    // One bare name with several extensions: the extension listed first wins, in either order of the list.
    const char* const firstOrder[] = {".dds", ".png"};
    const char* const lastOrder[] = {".png", ".dds"};
    // rock.png and rock.dds lie at different depths, so running both orders shows that the list
    // decides and not the place in the tree.
    for (const auto* order : {firstOrder, lastOrder}) {
        TDynArray<String> row;
        row.Add(String(order[0]));
        row.Add(String(order[1]));
        fs.BuildNameMap(row, "data");
        // GetExtension answers without the dot, so + 1 skips it: .dds becomes dds.
        EXPECT_STREQ(String::GetExtension(fs.FindPackageName("rock")).c_str(), order[0] + 1) << order[0];
    }
    // Rebuilding empties the map first.
    extensions.Clear();
    extensions.Add(".tga");
    fs.BuildNameMap(extensions, "data");
    EXPECT_TRUE(fs.FindPackageName("wall").IsEmpty());
}

// A data folder whose sub-folders are links to folders elsewhere reads as if they were its own; a file that is
// listed but cannot be opened is reported by name, once per open, and a name that is not there is not.
TEST_F(FileSystemTest, LinkedDataFoldersAreListedAndReadAndAnUnreadableFileIsReported) {
    TempFolder elsewhere;
    elsewhere.WriteFile("textures/wall.dds", "wall");
    elsewhere.WriteFile("textures/sub/floor.tga", "floor");
    elsewhere.WriteFile("scripts/init.nut", "init");
    m_folder.Link("data/textures", elsewhere.Path("textures"));
    m_folder.Link("data/scripts", elsewhere.Path("scripts"));
    // The target was not made, so the folder scan finds this name while opening it fails.
    std::filesystem::create_symlink(elsewhere.Path("gone.dds"), m_folder.Path("data/textures/gone.dds"));
    CFileSystem& fs = Mount();
    TDynArray<String> extensions;
    extensions.Add(".dds");
    extensions.Add(".tga");
    fs.BuildNameMap(extensions, "data");
    EXPECT_STREQ(fs.FindPackageName("wall").c_str(), "data\\textures\\wall.dds");
    EXPECT_STREQ(fs.FindPackageName("floor").c_str(), "data\\textures\\sub\\floor.tga");
    EXPECT_EQ(ReadThrough(fs, fs.FindPackageName("floor").c_str()), "floor");
    TFileNameArray scripts;
    EXPECT_EQ(fs.GetFileList(scripts, true, "data", "*.nut"), 1);

    // Static so that the lambda can reach it without a capture, as a lambda that captures does not
    // convert to a plain function pointer.
    static std::vector<std::string> reported;
    reported.clear();
    const FileReadFailureReportFunc saved = FileReadFailureReport;
    FileReadFailureReport = [](const char* name) { reported.emplace_back(name); };
    const String gone = fs.FindPackageName("gone");
    EXPECT_STREQ(gone.c_str(), "data\\textures\\gone.dds") << "listed, though it points nowhere";
    EXPECT_EQ(ReadThrough(fs, gone.c_str()), "<closed>");
    EXPECT_FALSE(fs.FileExists("data/missing.dds"));
    EXPECT_FALSE(fs.FileExists("data/textures")) << "a folder is no file, and no failure either";
    // The hook is global, so it is put back before the check; otherwise later failed opens would
    // still land in this vector.
    FileReadFailureReport = saved;
    EXPECT_EQ(reported, (std::vector<std::string>{"data\\textures\\gone.dds"}));
}

TEST_F(FileSystemTest, FindFilesListsLooseAndPackedFilesOncePerDistinctMask) {
    m_folder.WriteFile("data/t/a.dds", "");
    m_folder.WriteFile("data/t/b.tga", "");
    m_folder.WriteFile("data/t/c.txt", "");
    Package("data.bin", {{"data/t/p.dds", "p"}, {"data/t/a.dds", "a"}, {"data/t/q.tga", "q"}});
    CFileSystem& fs = Mount();
    TFileNameArray files;
    // 5 is three packed files plus the two loose ones: a.dds counts twice, once from each source.
    // The repeated *.dds and the empty mask after the last semicolon add nothing. Loose names come
    // back with backslashes, packed ones as the package spells them.
    EXPECT_EQ(fs.FindFiles(files, nullptr, false, "data/t", "*.dds;*.tga;*.dds;"), 5);
    EXPECT_EQ(Sorted(files), (std::vector<std::string>{"data/t/a.dds", "data/t/p.dds", "data/t/q.tga", "data\\t\\a.dds",
                                                       "data\\t\\b.tga"}));
    TFileNameArray list;
    EXPECT_EQ(fs.GetFileList(list, true, "data", "*.txt"), 1);
}

TEST_F(FileSystemTest, RemovingFolders) {
    m_folder.WriteFile("saves/slot1/save.dat", "1");
    m_folder.WriteFile("saves/slot1/deep/more.dat", "2");
    m_folder.WriteFile("saves/top.dat", "3");
    CFileSystem& fs = Mount();
    (void)fs;
    EXPECT_TRUE(CFileSystem::DeleteDirectoryContents("saves"));
    EXPECT_TRUE(m_folder.IsFolder("saves"));
    EXPECT_FALSE(m_folder.Exists("saves/slot1"));
    m_folder.WriteFile("saves/fs.dat", "4");
    EXPECT_TRUE(CFileSystem::RemoveDirectory("saves"));
    EXPECT_FALSE(m_folder.Exists("saves"));
    EXPECT_FALSE(CFileSystem::RemoveDirectory("saves"));
}

TEST_F(FileSystemTest, ConverterAndEntityTables) {
    CFileSystem& fs = Mount();
    using C = CFileDataConvert;
    // Some kinds have no converter, so callers must check for null before the call.
    EXPECT_EQ(fs.GetConverter(C::FDC_NONE), nullptr);
    EXPECT_EQ(fs.GetConverter(C::FDC_TEXTURE), nullptr);
    int32_t i = 0;
    fs.GetConverter(C::FDC_INT)(&i, "42");
    EXPECT_EQ(i, 42);
    float f = 0;
    fs.GetConverter(C::FDC_FLOAT)(&f, "2.5");
    EXPECT_EQ(f, 2.5f);
    // The -1 marks values the converter leaves alone: x is no number, so the second one stays as
    // it was.
    float vec[2] = {-1, -1};
    fs.GetConverter(C::FDC_VEC2)(vec, "( 1.5, x )");
    EXPECT_EQ(vec[0], 1.5f);
    EXPECT_EQ(vec[1], -1.0f);
    float box[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // The aligned form gives a corner four floats and leaves the fourth untouched, so the target
    // needs room for 8 floats; FDC_BOX below packs the corners into 6.
    fs.GetConverter(C::FDC_BOX_ALIGNED)(box, "( 1, 2, 3 ) ( 4, 5, 6 )");
    EXPECT_EQ(std::vector<float>(box, box + 8), (std::vector<float>{1, 2, 3, -1, 4, 5, 6, -1}));
    fs.GetConverter(C::FDC_BOX)(box, "( 7, 8, 9 ) ( 10, 11, 12 )");
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{7, 8, 9, 10, 11, 12}));
    fs.GetConverter(C::FDC_VEC4_PAIR)(box, "( 1, 2, 3, 4 ) ( 5, 6, 7, 8 )");
    EXPECT_EQ(std::vector<float>(box, box + 8), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    String text;
    // The outer pair of quotes is taken off and the inner quote stays. Text without quotes, as in
    // the next call, empties the target rather than leaving it.
    fs.GetConverter(C::FDC_QUOTED_STRING)(&text, "\"a\"b\"");
    EXPECT_STREQ(text.c_str(), "a\"b");
    fs.GetConverter(C::FDC_QUOTED_STRING)(&text, "x");
    EXPECT_TRUE(text.IsEmpty());

    const auto& entities = fs.GetXmlEntities();
    ASSERT_EQ(entities.Count(), 5u);
    // The ampersand comes first. Code that escapes by replacing in table order depends on this:
    // done last, it would turn an &lt; already written into &amp;lt;.
    const char* expected[][2] = {{"&", "&amp;"}, {"\"", "&quot;"}, {"'", "&apos;"}, {"<", "&lt;"}, {">", "&gt;"}};
    for (uint32_t n = 0; n < 5; ++n) {
        EXPECT_STREQ(entities[n].key.c_str(), expected[n][0]);
        EXPECT_STREQ(entities[n].value.c_str(), expected[n][1]);
    }
}

TEST_F(FileSystemTest, OpensAndTheNameMapAreSafeFromSeveralThreads) {
    Package("data.bin", {{"shared.txt", "packed"}});
    m_folder.WriteFile("data/t/a.dds", "");
    CFileSystem& fs = Mount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads run; fs can be a
        // reference because the threads are joined before it goes away.
        threads.emplace_back([&fs, t] {
            TDynArray<String> extensions;
            extensions.Add(".dds");
            for (int n = 0; n < 30; ++n) {
                if (t == 0) {
                    fs.BuildNameMap(extensions, "data");
                } else if (t == 1) {
                    fs.RegisterMemoryFile("memory.txt", "abc", 3);
                    fs.UnregisterMemoryFile("memory.txt");
                } else {
                    EXPECT_EQ(fs.LoadTextFile("shared.txt"), String("packed"));
                    // These two results are not checked, as they may depend on how far the
                    // rebuilding and registering threads have got.
                    fs.FindPackageName("a");
                    fs.LoadTextFile("memory.txt");
                }
            }
        });
    }
    // The joins come before the last check, so the map it reads is the one from the final rebuild.
    for (std::thread& thread : threads) thread.join();
    EXPECT_STREQ(fs.FindPackageName("a").c_str(), "data\\t\\a.dds");
}

TEST(GlobalFileSystemTest, IsBuiltAmongTheCoreStatics) {
    // Nothing in the test makes this object; it must exist before the tests start.
    ASSERT_NE(g_fileSystem, nullptr);
    EXPECT_TRUE(g_fileSystem->ArePackagesMounted());
    EXPECT_FALSE(FileExists("surely/not/a/file.txt"));
    EXPECT_EQ(g_fileSystem->GetConverter(CFileDataConvert::FDC_INT), &CFileDataConvert::ConvertInt);
}

}  // namespace
