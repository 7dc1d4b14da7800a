// The save list: which archives are listed and counted, row contents and order, screenshots, cached counts.
#include "SaveTestFixture.h"
#include "core/FileSystem.h"
#include "saves/SaveArchiveWriter.h"

// Writes small archives straight into the profile's folder and checks what CSaveSystem makes of
// them. WriteArchive and Meta give each test full control of the meta attributes, and Names runs
// ListSaves and keeps the row names in order. Listing does more than return rows: it sets both
// cached counts, deletes stray temporaries and registers screenshots in the global file system.
// Tests that leave such screenshots name them in m_registered, and TearDown unregisters them so
// that they don't reach the next test.
class SaveList : public SaveTest {
protected:
    void TearDown() override {
        for (const char* name : m_registered) g_fileSystem->UnregisterMemoryFile(name);
        SaveTest::TearDown();
    }
    // An archive whose meta element is given whole.
    void WriteArchive(const std::string& file, const std::string& meta, const std::string& screenshot = "") {
        CSaveArchiveWriter writer;
        writer.WriteEntry("meta", meta.data(), uint32_t(meta.size()));
        // Three bytes are enough, since these tests judge a save by its meta entry.
        writer.WriteEntry("bin", "BIN", 3);
        // An empty argument leaves the entry out altogether rather than writing an empty one.
        if (!screenshot.empty()) writer.WriteEntry("screenshot", screenshot.data(), uint32_t(screenshot.size()));
        ASSERT_TRUE(writer.Finish());
        Write(file, std::string(writer.Bytes().begin(), writer.Bytes().end()));
    }
    static std::string Meta(const std::string& attributes) { return "<meta " + attributes + "/>"; }
    std::vector<std::string> Names(bool isFinal) {
        CSaveSystem::CSaveArray rows;
        m_saves.ListSaves(rows, isFinal);
        std::vector<std::string> names;
        for (const CSaveSystem::CSave& row : rows) names.push_back(row.name.c_str());
        return names;
    }
    // Holds bare pointers, so the names must outlive the test body; string literals do.
    std::vector<const char*> m_registered;
};

TEST_F(SaveList, AcceptsByFlagsOrExactVersion) {
    WriteArchive("save_a.bin", Meta("version=\"1.5\" timestamp=\"10\""));
    WriteArchive("save_b.bin", Meta("version=\"1.4\" timestamp=\"11\""));  // old: neither listed nor counted
    // The area_initial flag admits a save whose version is old.
    WriteArchive("save_c.bin", Meta("version=\"1.4\" area_initial=\"true\" timestamp=\"12\""));
    // A final save needs no version at all.
    WriteArchive("save_d.bin", Meta("final_save=\"true\" timestamp=\"13\""));
    // Versions are compared as text, so 1.50 is not 1.5.
    WriteArchive("save_e.bin", Meta("version=\"1.50\" timestamp=\"14\""));
    // Only lower-case true sets a flag, so this one falls back to its version and is left out.
    WriteArchive("save_f.bin", Meta("version=\"1.4\" final_save=\"TRUE\" timestamp=\"15\""));
    // The flag value yes does not count, but the version matches, so the row is a normal one.
    WriteArchive("save_g.bin", Meta("version=\"1.5\" area_initial=\"yes\" timestamp=\"16\""));
    // Its meta would pass; the file name lacks the save_ prefix.
    WriteArchive("other.bin", Meta("version=\"1.5\""));
    Write("save_h.bin", "damaged");
    EXPECT_EQ(Names(false), (std::vector<std::string>{"save_a", "save_c", "save_g"}));
    // Saves a, c and g; the count was set by the listing just above.
    EXPECT_EQ(m_saves.GetNormalSaveCount(), 3);
    EXPECT_EQ(m_saves.GetFinalSaveCount(), 1);
    EXPECT_EQ(Names(true), (std::vector<std::string>{"save_d"}));
    EXPECT_EQ(m_saves.GetNormalSaveCount(), 3);  // both counts over all saves, whichever list was asked for
}

TEST_F(SaveList, RowsAreLowerCaseAndOrderedByTimeThenName) {
    // 2147483648 is 2^31, one more than a signed 32-bit time can hold, so the row needs the wider
    // type.
    WriteArchive("save_late.bin", Meta("level=\"Docks\" checkpoint=\"Gate_B\" difficulty=\"3\" version=\"1.5\" "
                                       "timestamp=\"2147483648\""));  // past 2038
    WriteArchive("save_b.bin", Meta("version=\"1.5\" timestamp=\"100\""));
    // Same time as save_b but written after it, so only the name can put it first.
    WriteArchive("save_a.bin", Meta("version=\"1.5\" timestamp=\"100\""));
    WriteArchive("save_early.bin", Meta("version=\"1.5\" timestamp=\"5\""));
    CSaveSystem::CSaveArray rows;
    m_saves.ListSaves(rows, false);
    ASSERT_EQ(rows.Count(), 4u);
    EXPECT_STREQ(rows[0].name.c_str(), "save_early");
    EXPECT_STREQ(rows[1].name.c_str(), "save_a");
    EXPECT_STREQ(rows[2].name.c_str(), "save_b");
    const CSaveSystem::CSave& late = rows[3];
    EXPECT_STREQ(late.name.c_str(), "save_late");
    EXPECT_STREQ(late.level.c_str(), "docks");
    EXPECT_STREQ(late.checkpoint.c_str(), "gate_b");
    EXPECT_EQ(late.difficulty, 3);
    EXPECT_FALSE(late.isFinal);
    EXPECT_EQ(late.timestamp, 2147483648LL);
}

TEST_F(SaveList, ScreenshotsBecomeInMemoryFilesNamedByTheRow) {
    // Set before the listing, so TearDown cleans up even if a check fails; save_huge is there in
    // case it does get registered.
    m_registered = {"save_shot", "save_huge"};
    WriteArchive("save_shot.bin", Meta("version=\"1.5\""), "png bytes");
    WriteArchive("save_huge.bin", Meta("version=\"1.5\""), std::string(500000, 'p'));  // past the buffer
    // A screenshot that is too large costs the save its picture, not its row.
    EXPECT_EQ(Names(false).size(), 2u);
    EXPECT_STREQ(g_fileSystem->LoadTextFile("save_shot").c_str(), "png bytes");
    // The lookup ignores case and gives back the name as registered.
    EXPECT_STREQ(g_fileSystem->FindPackageName("SAVE_SHOT").c_str(), "save_shot");
    EXPECT_FALSE(g_fileSystem->FileExists("save_huge"));  // left out, not registered cut
}

TEST_F(SaveList, MetaLongerThanTheBufferIsSkipped) {
    // The tag and attributes add 28 characters to the padding: 500028 here is refused, while
    // 499028 in the next archive still fits.
    WriteArchive("save_long.bin", Meta("version=\"1.5\" pad=\"" + std::string(500000, 'x') + "\""));
    WriteArchive("save_ok.bin", Meta("version=\"1.5\" pad=\"" + std::string(499000, 'x') + "\""));
    EXPECT_EQ(Names(false), std::vector<std::string>{"save_ok"});
}

TEST_F(SaveList, StrayTemporariesAreDeleted) {
    WriteArchive("save_a.bin", Meta("version=\"1.5\""));
    Write(".save_a.bin.tmp", "half an archive");
    // The .tmp ending alone is not enough for deletion; this name lacks the save_ part.
    Write(".unrelated.tmp", "kept");
    EXPECT_EQ(Names(false), std::vector<std::string>{"save_a"});
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{".unrelated.tmp", "save_a.bin"}));
}

TEST_F(SaveList, CountsAreCachedUntilASaveIsDeleted) {
    WriteArchive("save_a.bin", Meta("version=\"1.5\""));
    WriteArchive("save_b.bin", Meta("final_save=\"true\""));
    EXPECT_EQ(m_saves.EnsureSaveInfoLoaded(false), 1);
    // Written behind the save system's back, so nothing tells it that its counts are out of date.
    WriteArchive("save_c.bin", Meta("version=\"1.5\""));
    EXPECT_EQ(m_saves.EnsureSaveInfoLoaded(false), 1);  // cached
    EXPECT_EQ(m_saves.EnsureSaveInfoLoaded(true), 1);
    EXPECT_TRUE(m_saves.DeleteSave("save_b"));
    // Deleting a save resets the count to -1, which means not yet listed, and the next
    // EnsureSaveInfoLoaded lists the folder again.
    EXPECT_EQ(m_saves.GetFinalSaveCount(), -1);
    // Now save_a and the save_c missed earlier.
    EXPECT_EQ(m_saves.EnsureSaveInfoLoaded(false), 2);  // listed again
    EXPECT_EQ(m_saves.EnsureSaveInfoLoaded(true), 0);
    // The file is already gone, so the second deletion reports failure.
    EXPECT_FALSE(m_saves.DeleteSave("save_b"));
}

TEST_F(SaveList, CanLoadGameLooksAtNamesOnly) {
    EXPECT_FALSE(m_saves.CanLoadGame());
    Write("profile.bin", "x");
    EXPECT_FALSE(m_saves.CanLoadGame());
    Write("save_x.bin", "damaged");
    EXPECT_TRUE(m_saves.CanLoadGame());
    // The same damaged file satisfies CanLoadGame yet gives no row, because listing has to read
    // its meta.
    EXPECT_TRUE(Names(false).empty());
    m_saves.profileName = "";
    EXPECT_FALSE(m_saves.CanLoadGame());
}
