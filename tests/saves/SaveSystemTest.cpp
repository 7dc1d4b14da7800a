// The save system object and its archive writer: constants, refusals, names, screenshots, profile archives.
#include "SaveTestFixture.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"

// A new object reports -1 for the saving state, the indicator handle and both counts, which keeps
// "not known yet" apart from a real 0.
TEST(SaveSystemObject, StartsWithItsConstantsAndNothingCounted) {
    CSaveSystem saves;
    EXPECT_STREQ(saves.GetSavePrefix().c_str(), "save_");
    EXPECT_STREQ(saves.GetProfileFileName().c_str(), "profile.bin");
    EXPECT_STREQ(saves.GetProfilesListFileName().c_str(), "profiles.cfg");
    EXPECT_STREQ(saves.GetBinaryExtension().c_str(), "bin");
    EXPECT_EQ(saves.GetSavingState(), -1);
    EXPECT_EQ(saves.GetIndicatorHandle(), -1);
    EXPECT_EQ(saves.GetNormalSaveCount(), -1);
    EXPECT_EQ(saves.GetFinalSaveCount(), -1);
    EXPECT_FALSE(saves.HasBinary());
    saves.SetSavingState(2);
    EXPECT_EQ(saves.GetSavingState(), 2);
}

// Without a profile name the folder is empty, not the bare base path, so nothing can be written
// straight into the folder of all profiles.
TEST(SaveSystemObject, ProfileFolderNeedsAnActiveProfile) {
    CSaveSystem saves;
    saves.profilesBasePath = "/home/u/profiles";
    EXPECT_TRUE(saves.GetProfileFolder().IsEmpty());
    EXPECT_TRUE(saves.GetCurrentProfileName().IsEmpty());
    saves.profileName = "anna";
    // The profile's name is joined with a backslash although the base path uses forward slashes.
    EXPECT_STREQ(saves.GetProfileFolder().c_str(), "/home/u/profiles\\anna");
    EXPECT_STREQ(saves.GetCurrentProfileName().c_str(), "anna");
}

TEST(SaveSystemObject, BinaryMarker) {
    const uint8_t marked[] = {'B', 'I', 'N', 7};
    const uint8_t plain[] = {'B', 'I', 'T', 7};
    const uint8_t* rest = nullptr;
    // The length passed is just that of the marker, the shortest input that can match. On a match
    // rest points behind the marker, otherwise at the first byte, so the caller can go on from
    // rest either way.
    EXPECT_TRUE(CSaveSystem::HasBinaryMarker(3, marked, rest));
    EXPECT_EQ(rest, marked + 3);
    EXPECT_FALSE(CSaveSystem::HasBinaryMarker(3, plain, rest));
    EXPECT_EQ(rest, plain);
}

// No BeginBinary came before, so there is no block to save. The call fails before the profile
// folder is made, and the meta values stay for a later save.
TEST_F(SaveTest, FinalizeWithoutBlockWritesNothingAndKeepsMeta) {
    m_saves.SetMeta("level", "forest");
    EXPECT_FALSE(m_saves.DataFinalize());
    EXPECT_FALSE(std::filesystem::exists(Folder()));
    EXPECT_STREQ(m_saves.GetMeta("level").c_str(), "forest");
}

// The block is open and the request is valid, so the empty profile name is the one thing that
// stops this save.
TEST_F(SaveTest, FinalizeWithoutActiveProfileWritesNothing) {
    m_saves.profileName = "";
    Request("quicksave");
    BeginWorldSave("Forest", "cp1", "2");
    EXPECT_FALSE(m_saves.DataFinalize());
    EXPECT_FALSE(m_saves.HasBinary());  // the block is freed all the same
    EXPECT_TRUE(std::filesystem::is_empty(m_root));
    EXPECT_STREQ(g_last_savegame.GetValue().c_str(), "");
}

TEST_F(SaveTest, WorldSaveEntriesAndLastSaveName) {
    ASSERT_TRUE(SaveWorld("quicksave"));
    Archive archive;
    Load("save_quicksave.bin", archive);
    ASSERT_TRUE(archive.ok);
    EXPECT_EQ(archive.Entry("bin"), "BIN-world");
    EXPECT_EQ(archive.Entry("data"), "<missing>");  // nothing recorded
    EXPECT_EQ(archive.Entry("screenshot"), "<missing>");
    // The variable keeps the requested name without prefix and extension, the form from which
    // resuming builds the file name again.
    EXPECT_STREQ(g_last_savegame.GetValue().c_str(), "quicksave");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"save_quicksave.bin"});  // no temporary left
}

// The entry is present with no bytes, which differs from the "<missing>" that Entry gives for an
// absent one.
TEST_F(SaveTest, EmptyBlockStillGivesAnEmptyBinEntry) {
    Request("q");
    ASSERT_TRUE(m_saves.BeginBinary(0));
    ASSERT_TRUE(m_saves.DataFinalize());
    Archive archive;
    Load("save_q.bin", archive);
    EXPECT_EQ(archive.Entry("bin"), "");
}

// An empty requested name tells the save system to derive one from the three meta values. The same
// place and difficulty give the same file, so saving there again replaces the older save.
TEST_F(SaveTest, DerivedNameIsTheMd5OfLevelCheckpointAndDifficulty) {
    Request("");
    BeginWorldSave("forest", "cp1", "2");
    ASSERT_TRUE(m_saves.DataFinalize());
    // MD5 of "forest\cp1\2".
    EXPECT_TRUE(Exists("save_60b855eb537799a88f32da08bde925ac.bin"));
    EXPECT_STREQ(g_last_savegame.GetValue().c_str(), "60b855eb537799a88f32da08bde925ac");

    Request("");
    BeginWorldSave("forest", "cp1", "3");
    ASSERT_TRUE(m_saves.DataFinalize());
    EXPECT_EQ(FolderNames().size(), 2u);  // another difficulty, another name
    Request("");
    BeginWorldSave("forest", "cp1", "2");
    ASSERT_TRUE(m_saves.DataFinalize());
    EXPECT_EQ(FolderNames().size(), 2u);  // the same place overwrites
}

// Only the level is set. The derived name is then left empty and the file is the bare prefix,
// save_.bin; in the meta, checkpoint and difficulty are written as empty attributes and not
// dropped.
TEST_F(SaveTest, MissingDifficultyGivesEmptyNameAndEmptyAttributes) {
    Request("");
    ASSERT_TRUE(m_saves.BeginBinary(0));
    m_saves.SetMeta("level", "forest");
    ASSERT_TRUE(m_saves.DataFinalize());
    ASSERT_TRUE(Exists("save_.bin"));
    Archive archive;
    Load("save_.bin", archive);
    EXPECT_EQ(archive.Entry("meta"),
              "<meta checkpoint=\"\" difficulty=\"\" level=\"forest\" version=\"1.5\" timestamp=\"1700000000\" />");
}

TEST_F(SaveTest, UniqueNamesNeverCollide) {
    Request("", true, true);
    BeginWorldSave("forest", "cp1", "2");
    // Seeded right before DataFinalize, which draws the number for the name, so the test can work
    // out the same number afterwards.
    CrtSRand(5);
    ASSERT_TRUE(m_saves.DataFinalize());
    CrtSRand(5);
    // Repeats the draw: the remainder is 0 to 8999, so n lies between 1000 and 9999.
    const int n = CrtRand() % 9000 + 1000;
    Request("", true, true);
    BeginWorldSave("forest", "cp1", "2");
    // The same seed makes the second save draw n again on purpose. That name is taken, so the save
    // must move on to n + 1 and leave the first file alone.
    CrtSRand(5);
    ASSERT_TRUE(m_saves.DataFinalize());
    const std::string hash = "60b855eb537799a88f32da08bde925ac";
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"save_f" + std::to_string(n) + hash + ".bin",
                                                       "save_f" + std::to_string(n + 1) + hash + ".bin"}));
    EXPECT_STREQ(g_last_savegame.GetValue().c_str(), "");  // final saves leave it alone
}

TEST_F(SaveTest, UnsafeSaveNamesAreRefused) {
    // The longest accepted length; the table adds one more character to show that 65 is refused.
    const std::string longest(64, 'a');
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {longest, true},      {longest + "a", false}, {"a/b", false},     {"a\\b", false}, {"c:x", false},
        {"tab\there", false}, {"del\x7f", false},     {".hidden", false}, {"..", false},   {"mid.dot", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each name goes through the check on its own and then through a whole save, so the two
        // cannot drift apart.
        EXPECT_EQ(CSaveSystem::IsValidSaveName(String(c.name.c_str())), c.accepted);
        Request(c.name.c_str());
        BeginWorldSave("forest", "cp1", "2");
        EXPECT_EQ(m_saves.DataFinalize(), c.accepted);
        // The block is gone after a refusal as well, so the next case starts without old data.
        EXPECT_FALSE(m_saves.HasBinary());
    }
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"save_" + longest + ".bin", "save_mid.dot.bin"}));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/b.bin"));
    // This path leads back to a save that exists, so false comes from the check of the name and
    // not from a missing file. The plain name then deletes the same save.
    EXPECT_FALSE(m_saves.DeleteSave("../anna/save_mid.dot"));
    EXPECT_TRUE(m_saves.DeleteSave("save_mid.dot"));
}

// Memory files are registered with the global file system and would outlive the test. TearDown
// removes them even when an ASSERT has ended the test early, before the base class cleans up.
class SaveScreenshot : public SaveTest {
protected:
    void TearDown() override {
        g_fileSystem->UnregisterMemoryFile("data\\initial_shots\\finalshot.png");
        g_fileSystem->UnregisterMemoryFile("data\\initial_shots\\initialshot_docks.png");
        SaveTest::TearDown();
    }
    std::string ScreenshotOf(const char* file) {
        Archive archive;
        Load(file, archive);
        return archive.Entry("screenshot");
    }
};

TEST_F(SaveScreenshot, PreparedImagesAreReadWhole) {
    // Larger than the first read buffer, so the read grows and starts again.
    std::string big(700001, 'x');
    // Different first and last characters make a cut or wrongly joined read visible in the
    // comparison.
    big[0] = 'F';
    big.back() = 'L';
    g_fileSystem->RegisterMemoryFile("data\\initial_shots\\finalshot.png", big.data(), int(big.size()));
    g_fileSystem->RegisterMemoryFile("data\\initial_shots\\initialshot_docks.png", "docks", 5);
    EXPECT_STREQ(m_saves.GetInitialShotPath("docks").c_str(), "data\\initial_shots\\initialshot_docks.png");

    // The last argument names the area, here choosing initialshot_docks.png.
    Request("initial", false, false, false, "docks");
    BeginWorldSave("forest", "cp1", "2");
    ASSERT_TRUE(m_saves.DataFinalize());
    EXPECT_EQ(ScreenshotOf("save_initial.bin"), "docks");

    // The same area with the final flag set: the final shot is taken and the area's image is
    // passed over.
    Request("last", true, false, false, "docks");
    BeginWorldSave("forest", "cp1", "2");
    ASSERT_TRUE(m_saves.DataFinalize());
    EXPECT_EQ(ScreenshotOf("save_last.bin"), big);

    // No image is registered for this area. The save still succeeds and only its screenshot entry
    // is left out.
    Request("nowhere", false, false, false, "nowhere");
    BeginWorldSave("forest", "cp1", "2");
    ASSERT_TRUE(m_saves.DataFinalize());
    EXPECT_EQ(ScreenshotOf("save_nowhere.bin"), "<missing>");
}

TEST_F(SaveScreenshot, WantedThumbnailNotCapturedLeavesTheEntryOut) {
    // Registered so that falling back to the area's image would show up as "docks"; a save that
    // wants a thumbnail must not do so.
    g_fileSystem->RegisterMemoryFile("data\\initial_shots\\initialshot_docks.png", "docks", 5);
    Request("q", false, false, true, "docks");
    BeginWorldSave("forest", "cp1", "2");
    ASSERT_TRUE(m_saves.DataFinalize());
    EXPECT_EQ(ScreenshotOf("save_q.bin"), "<missing>");
}

class SaveProfile : public SaveTest {
protected:
    // Passing 1 to BeginBinary makes this a profile archive, where the world saves pass 0. Such a
    // save needs no Request, as the file name is fixed.
    bool SaveProfileArchive(const std::string& bin) {
        EXPECT_TRUE(m_saves.BeginBinary(1));
        m_saves.SetMeta("progress", "3");
        m_saves.WriteBinary(bin.data(), uint32_t(bin.size()));
        return m_saves.DataFinalize();
    }
};

TEST_F(SaveProfile, ProfileArchiveHasMetaAndBinOnly) {
    // The file name for an empty area. A profile save that looked for a prepared image would find
    // this one and gain a screenshot entry.
    g_fileSystem->RegisterMemoryFile("data\\initial_shots\\initialshot_.png", "x", 1);
    // The pending blob is what gives this archive its data entry.
    m_saves.GetPendingAnimStates()->blob = {1};
    ASSERT_TRUE(SaveProfileArchive("BIN-profile"));
    g_fileSystem->UnregisterMemoryFile("data\\initial_shots\\initialshot_.png");
    Archive archive;
    Load("profile.bin", archive);
    ASSERT_TRUE(archive.ok);
    // Profile meta has a steam attribute and none of the checkpoint, difficulty and level
    // attributes of a world save.
    EXPECT_EQ(archive.Entry("meta"), "<meta progress=\"3\" version=\"1.5\" steam=\"0\" timestamp=\"1700000000\" />");
    EXPECT_EQ(archive.Entry("bin"), "BIN-profile");
    EXPECT_NE(archive.Entry("data"), "<missing>");
    EXPECT_EQ(archive.Entry("screenshot"), "<missing>");
    // Saving a profile does not change which save is resumed.
    EXPECT_STREQ(g_last_savegame.GetValue().c_str(), "");
    // The profile's settings go with it, each file replaced whole; no backup yet, no temporaries.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"binds.cfg", "config.cfg", "profile.bin"}));
}

TEST_F(SaveProfile, BackupIsAlwaysTheLastGoodArchive) {
    ASSERT_TRUE(SaveProfileArchive("BIN-1"));
    const std::string first = Read("profile.bin");
    ASSERT_TRUE(SaveProfileArchive("BIN-2"));
    // Before the second save replaces profile.bin, the first archive becomes the backup, byte for
    // byte.
    EXPECT_EQ(Read("profile.binb"), first);

    Write("profile.bin", "damaged");  // a bad profile.bin never replaces the backup
    ASSERT_TRUE(SaveProfileArchive("BIN-3"));
    // The damaged file took the place of the BIN-2 archive. The third save does not copy it, so
    // the backup still holds BIN-1.
    EXPECT_EQ(Read("profile.binb"), first);

    uint32_t length = 0;
    uint8_t* bytes = nullptr;
    // Returns the bin entry in a buffer that the caller owns and must give back to the memory
    // manager.
    ASSERT_TRUE(m_saves.ReadArchiveEntry((PathOf("profile.bin")).c_str(), length, bytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), "BIN-3");  // NUL after the data
    // The length counts the five characters of "BIN-3" and not the NUL behind them.
    EXPECT_EQ(length, 5u);
    g_memoryManager->Free(bytes);
}

TEST_F(SaveProfile, ReadArchiveEntryRefusesMissingAndDamagedArchives) {
    // Starts at 7 so that the 0 checked below shows that a failed read resets the length.
    uint32_t length = 7;
    uint8_t* bytes = nullptr;
    EXPECT_FALSE(m_saves.ReadArchiveEntry(PathOf("profile.bin").c_str(), length, bytes));
    EXPECT_EQ(length, 0u);
    // Begins with the signature of a ZIP entry, so the first four bytes look right and the damage
    // lies behind them.
    Write("profile.bin", "PK\x03\x04 damaged");
    EXPECT_FALSE(m_saves.ReadArchiveEntry(PathOf("profile.bin").c_str(), length, bytes));
    if (bytes) g_memoryManager->Free(bytes);
    ASSERT_TRUE(SaveProfileArchive(""));  // an empty bin entry reads as nothing
    // Cleared so that the last check cannot free the earlier buffer a second time.
    bytes = nullptr;
    EXPECT_FALSE(m_saves.ReadArchiveEntry(PathOf("profile.bin").c_str(), length, bytes));
    EXPECT_EQ(length, 0u);
    if (bytes) g_memoryManager->Free(bytes);
}
