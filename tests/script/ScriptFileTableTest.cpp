// The script file handle table: modes, handle numbering, closing, validation and the names scripts may write.
#include "ScriptFileFixture.h"

namespace {

using FileTableTest = ScriptFileTest;

// A handle keeps its direction in the bits above the low 16 and its table index in the low 16.
// Masking with ~0xFFFF leaves the direction bit, and a refused open returns 0, so one comparison
// covers both accepted and refused modes.
TEST_F(FileTableTest, ModesSelectReaderOrWriter) {
    LooseFile("a.txt", "abc");
    struct Case {
        const char* mode;
        uint32_t kind;  // 0: refused
    } cases[] = {{"rb", SCRIPT_FILE_READER_BIT},
                 {"r", SCRIPT_FILE_READER_BIT},
                 {"rt", SCRIPT_FILE_READER_BIT},
                 {"wb+", SCRIPT_FILE_WRITER_BIT},
                 {"w", SCRIPT_FILE_WRITER_BIT},
                 {"+r", SCRIPT_FILE_READER_BIT},
                 {"r+", 0},
                 {"ab", 0},
                 {"a", 0},
                 {"rw", 0},
                 {"b", 0},
                 {"", 0}};
    for (const Case& c : cases) {
        // Refused modes are tried on a.txt, which exists, so the 0 comes from the mode and not
        // from a missing file.
        const char* name = c.kind == SCRIPT_FILE_WRITER_BIT ? "w.txt" : "a.txt";
        uint32_t h = ScriptFileOpen(c.mode, name);
        EXPECT_EQ(h & ~0xFFFFu, c.kind) << c.mode;
        if (h) {
            EXPECT_EQ(ScriptFileClose(h), 0) << c.mode;
        }
    }
    // A missing file gives the same 0 as a refused mode; the caller can't tell them apart by the
    // handle.
    EXPECT_EQ(ScriptFileOpen("rb", "missing.txt"), 0u);
}

// Closing an entry in the middle leaves a null in its place, because later handles are indexes and
// must not shift. The table shrinks only when its tail is closed.
TEST_F(FileTableTest, HandlesAreIndexesReusedOnlyAtTheEnd) {
    LooseFile("a.txt", "abc");
    uint32_t h0 = ScriptFileOpen("rb", "a.txt"), h1 = ScriptFileOpen("rb", "a.txt");
    // Reader bit 0x20000 plus index 0; the second open gets index 1, hence 0x20001.
    EXPECT_EQ(h0, 0x20000u);
    EXPECT_EQ(h1, 0x20001u);
    EXPECT_EQ(ScriptFileClose(h1), 0);
    EXPECT_EQ(ScriptFileClose(h0), 0);
    EXPECT_EQ(Table()->readers.Count(), 0u);

    h0 = ScriptFileOpen("rb", "a.txt");
    h1 = ScriptFileOpen("rb", "a.txt");
    // h1 still uses index 1, so entry 0 becomes null and the count stays 2.
    EXPECT_EQ(ScriptFileClose(h0), 0);
    ASSERT_EQ(Table()->readers.Count(), 2u);
    EXPECT_FALSE(Table()->readers[0]);
    // The hole at index 0 is not filled: the new reader is appended at index 2.
    uint32_t h2 = ScriptFileOpen("rb", "a.txt");
    EXPECT_EQ(h2, 0x20002u);
    EXPECT_EQ(ScriptFileClose(h2), 0);
    EXPECT_EQ(ScriptFileClose(h1), 0);
    EXPECT_EQ(Table()->readers.Count(), 0u);  // the null entry in front is trimmed too
}

TEST_F(FileTableTest, BadHandlesFailWithoutTouchingAnything) {
    LooseFile("a.txt", "abcdef");
    uint32_t r = ScriptFileOpen("rb", "a.txt"), w = ScriptFileOpen("wb", "w.txt");
    ASSERT_EQ(r, 0x20000u);
    ASSERT_EQ(w, 0x10000u);
    // This gets index 1 and is closed at once, so the bad list holds a handle that was valid a
    // moment ago.
    uint32_t closed = ScriptFileOpen("rb", "a.txt");
    ASSERT_EQ(ScriptFileClose(closed), 0);
    char buffer[8];
    // In order: no direction, a closed reader, a reader index past the end, a writer index never
    // opened, both direction bits at once (0x30000), an unknown direction, and the live reader's
    // value with a stray high bit (0x120000).
    const uint32_t bad[] = {0, closed, 0x20005, 0x10001, r | SCRIPT_FILE_WRITER_BIT, 0x40000, 0x20000 | 0x100000};
    for (uint32_t h : bad) {
        // Each call has its own failure value: 0 for read and write, -1 for tell, 1 for seek and
        // close.
        EXPECT_EQ(ScriptFileRead(h, 1, 4, buffer), 0) << std::hex << h;
        EXPECT_EQ(ScriptFileWrite(h, "xy", 2), 0) << std::hex << h;
        EXPECT_EQ(ScriptFileTell(h), -1) << std::hex << h;
        EXPECT_EQ(ScriptFileSeek(h, 0, 0), 1) << std::hex << h;
        EXPECT_EQ(ScriptFileClose(h), 1) << std::hex << h;
        EXPECT_FALSE(ScriptFileIsOpen(h)) << std::hex << h;
    }
    // The other direction of a live handle moves nothing.
    EXPECT_EQ(ScriptFileRead(w, 1, 4, buffer), 0);
    EXPECT_EQ(ScriptFileWrite(r, "xy", 2), 0);
    EXPECT_EQ(ScriptFileFlush(0x10005), 1);
    // Flushing a live reader succeeds, while a writer handle that isn't open gives 1.
    EXPECT_EQ(ScriptFileFlush(r), 0);
    // The result is in bytes, 2 * 2 = 4, and shows that the failed calls left the reader open.
    EXPECT_EQ(ScriptFileRead(r, 2, 2, buffer), 4);
    EXPECT_EQ(ScriptFileClose(r), 0);
    EXPECT_EQ(ScriptFileClose(w), 0);
}

TEST_F(FileTableTest, WritesStayInsideTheWorkingFolder) {
    // The two accepted names below sub need the folder to exist before they are opened.
    std::filesystem::create_directory(m_Root + "/sub");
    struct Case {
        const char* name;
        bool allowed;
    } cases[] = {{"ok.txt", true},
                 {"sub/ok.txt", true},
                 {"sub\\ok2.txt", true},
                 {"a..b", true},
                 {"..x", true},
                 {"./dot.txt", true},
                 {"/tmp/abs.txt", false},
                 {"\\abs.txt", false},
                 {"c:x.txt", false},
                 {"C:\\x.txt", false},
                 {"../up.txt", false},
                 {"sub/../x.txt", false},
                 {"sub\\..\\x.txt", false},
                 {"..", false},
                 {"sub/..", false},
                 {"", false}};
    // Both slash kinds separate components, and ".." is refused only as a whole component: "a..b"
    // and "..x" pass, "sub/../x.txt" fails although it would end up inside the folder.
    for (const Case& c : cases) {
        uint32_t h = ScriptFileOpen("wb", c.name);
        EXPECT_EQ(h != 0, c.allowed) << c.name;
        if (h) ScriptFileClose(h);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_Root).parent_path() / "up.txt"));
    // Reads take any name the file system knows, absolute ones included.
    LooseFile("in.txt", "x");
    uint32_t h = ScriptFileOpen("rb", (m_Root + "/in.txt").c_str());
    EXPECT_NE(h, 0u);
    ScriptFileClose(h);
}

TEST_F(FileTableTest, SeekTellAndFlushByKind) {
    uint32_t w = ScriptFileOpen("wb", "s.bin");
    EXPECT_EQ(ScriptFileWrite(w, "hello", 5), 5);
    EXPECT_EQ(ScriptFileTell(w), 5);
    EXPECT_EQ(ScriptFileFlush(w), 0);
    EXPECT_EQ(ScriptFileClose(w), 0);
    EXPECT_EQ(ReadLoose("s.bin"), "hello");

    uint32_t r = ScriptFileOpen("rb", "s.bin");
    // Origin 2 counts from the end, 1 from the current position and 0 from the start. With five
    // bytes: 5 - 2 = 3, then 3 - 1 = 2, then 1.
    EXPECT_EQ(ScriptFileSeek(r, -2, 2), 0);
    EXPECT_EQ(ScriptFileTell(r), 3);
    EXPECT_EQ(ScriptFileSeek(r, -1, 1), 0);
    EXPECT_EQ(ScriptFileTell(r), 2);
    EXPECT_EQ(ScriptFileSeek(r, 1, 0), 0);
    EXPECT_EQ(ScriptFileTell(r), 1);
    // An origin outside 0 to 2 is reported as a failure with 1.
    EXPECT_EQ(ScriptFileSeek(r, 0, 7), 1);
    EXPECT_EQ(ScriptFileClose(r), 0);
}

}  // namespace
