// Profiles: choosing the active profile at start-up, the list, profiles.cfg, creating, deleting and loading a
// profile (its archive, the backup, unreadable archives, re-applied settings), and the profile statistics.
#include <cstring>

#include "SaveScriptFixture.h"
#include "console/CVar.h"
#include "console/Commands.h"
#include "console/Configuration.h"
#include "console/Console.h"
#include "platform/os/AtomicFile.h"
#include "saves/SaveArchiveWriter.h"
#include "script/vm/ScriptValueWriter.h"

namespace ProfileTestLocal {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// SetUp registers this text as data\default.cfg and runs it, so it is part of the baseline that
// saved settings are compared with. MissingFilesAreSeededFromTheDefaultsAndRun expects a seeded
// config.cfg to match it byte for byte, so a change here changes both.
const std::string kDefaults = "t_prof_plain 3\nr_vsync 0\n";
const std::string kBinds = "bind a \"jump\"\n";

// Records the call only in Execute mode, so a call in another mode leaves the log alone. The order
// of "vid_restart" among the other records is what the settings tests compare.
bool RecordVidRestart(int mode, const TCommandWords*, TConstKeyPair<String, String>*) {
    if (mode == int(ECommandMode::Execute)) g_fakeShell.Record("vid_restart");
    return true;
}

// A missing file reads as "", the same as an empty one. Where the difference matters, the tests
// ask HasListFile or FilesOf as well.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the missing parent folders and replaces a file that is already there. The temporary
// stream closes at the end of the statement, so the bytes are written out before the tested code
// opens the file.
void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

int CountConsoleLines(const char* part) {
    int count = 0;
    for (int back = 0; g_console.GetLine(back); ++back) {
        const char* text = g_console.GetLine(back)->text;
        count += text && std::strstr(text, part) ? 1 : 0;
    }
    return count;
}

// Sorted, because directory iteration has no fixed order. Folders and links are listed too,
// without descending into them, and a folder that does not exist throws instead of giving an empty
// list.
std::vector<std::string> FilesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the global save system on a folder of the test's own, with the shell services replaced by
// recorders. Tests lay out files under m_root, call Init as a program start would, then compare
// the script log (TakeLog), the shell log (g_fakeShell.Take) and the files left on disk.
class Profiles : public SaveScriptTest {
protected:
    void SetUp() override {
        SaveScriptTest::SetUp();
        SSaveServices& s = GetSaveServices();
        // Each service only adds its name to one shared log, so a test can check which of them ran
        // and in what order.
        s.restartSound = [] { g_fakeShell.Record("RestartSound"); };
        s.reapplyMouseCapture = [] { g_fakeShell.Record("ReapplyMouseCapture"); };
        s.applyAutoTextureQuality = [] { g_fakeShell.Record("ApplyAutoTextureQuality"); };
        s.clearKeyBindings = [] { g_fakeShell.Record("ClearKeyBindings"); };
        s.queueMenuNotice = [](const char* key) { g_fakeShell.Record(std::string("Notice ") + key); };
        CCommands::Register(&RecordVidRestart, "vid_restart");
        ASSERT_NE(g_fileSystem, nullptr);
        g_fileSystem->RegisterMemoryFile("data\\default.cfg", kDefaults.data(), int(kDefaults.size()));
        g_fileSystem->RegisterMemoryFile("data\\binds.cfg", kBinds.data(), int(kBinds.size()));
        // The order matters: variables go back to their defaults, default.cfg runs on top, and
        // only then is the baseline captured. Config files hold the differences from that
        // baseline, so a setting left over from an earlier test would otherwise become part of it.
        CVar::RestoreAllDefaults();
        ExecConfigFile(String("data\\default.cfg"));
        CaptureConfigBaseline();
        // The save system is a global that outlives each test, so the name an earlier test made
        // active is cleared here.
        g_saveSystem.profileName = "";
        m_profiles = m_root + "/profiles";
    }
    void TearDown() override {
        g_fileSystem->UnregisterMemoryFile("data\\default.cfg");
        g_fileSystem->UnregisterMemoryFile("data\\binds.cfg");
        CVar::RestoreAllDefaults();
        SaveScriptTest::TearDown();
        // Initialised again with an empty root, so the global does not go on using this test's
        // folder.
        g_saveSystem.InitProfiles(String());
    }

    // Uses the name exactly as given, without lowering its case. Tests rely on this to create a
    // folder "Bob" and then look it up as "bob".
    std::string ProfileFolder(const std::string& name) const { return m_profiles + "/" + name; }
    std::string ProfileFile(const std::string& name, const std::string& file) const {
        return ProfileFolder(name) + "/" + file;
    }
    std::string ListFile() const { return ReadFile(m_root + "/profiles.cfg"); }
    bool HasListFile() const { return fs::exists(m_root + "/profiles.cfg"); }
    // Chooses the active profile again from profiles.cfg and the folders now on disk. Calling it a
    // second time in a test stands for a restart of the program.
    void Init() { g_saveSystem.InitProfiles(String(m_root.c_str())); }
    std::string Active() const { return g_saveSystem.GetCurrentProfileName().c_str(); }

    // "BIN" and the stream of the script expression's value.
    static std::string BinaryOf(const char* expression) {
        // The value travels through the script global `value`, which each call overwrites. EXPECT
        // is used here and in ArchiveOf because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(Run(std::string("::value <- ") + expression));
        ScriptValueBufferWriter writer(g_pScriptVM);
        EXPECT_TRUE(writer.Write(Global("value")));
        return "BIN" + std::string(reinterpret_cast<const char*>(writer.Data()), writer.Size());
    }
    // A profile archive holding `who` as its data (no bin entry when who is null).
    static std::string ArchiveOf(const char* who) {
        CSaveArchiveWriter archive;
        // This meta carries a version, unlike the one CreateProfile writes, so the two kinds of
        // archive differ even before the bin entry.
        const char meta[] = "<meta version=\"1.5\" steam=\"0\" />";
        EXPECT_TRUE(archive.WriteEntry("meta", meta, uint32_t(std::strlen(meta))));
        if (who) {
            // For who = "bob" the expression is {name = "bob"}. LoadedName later reads that name
            // back, which tells a test which archive reached the scripts.
            const std::string bin = BinaryOf((std::string("{name = \"") + who + "\"}").c_str());
            EXPECT_TRUE(archive.WriteEntry("bin", bin.data(), uint32_t(bin.size())));
        }
        EXPECT_TRUE(archive.Finish());
        return std::string(archive.Bytes().begin(), archive.Bytes().end());
    }
    std::string LoadedName() const {
        const ScriptObject loaded = Global("loaded");
        const ScriptObject name = loaded.IsNull() ? loaded : loaded.GetValueByName("name");
        return name.IsString() ? name.String()->Text() : "<none>";
    }
    // Scripts that refuse the data named `who`.
    static void Refuse(const char* who) {
        // Data with any other name is accepted. The rule stays in force until a test defines
        // acceptProfile again, so later steps of the same test still run under it.
        ASSERT_TRUE(Run(std::string("::acceptProfile <- function(v) { return v.name != \"") + who + "\" }"));
    }

    std::string m_profiles;
};

// Start-up chooses the active profile from profiles.cfg and the folders, and writes nothing; a list it cannot read
// is moved aside, so the next write of the list does not replace it unseen.
TEST_F(Profiles, StartUpChoosesTheNamedProfileElseTheFirstFolder) {
    // "Bob" does not select bob: the name in the list is compared with the lower-case listed names
    // by exact case. A readable list that names no existing folder is left in place, while one
    // without an active_profile line counts as unreadable and is moved aside.
    const struct {
        const char* list;  // null: no profiles.cfg
        const char* active;
        bool unreadable;
    } cases[] = {
        {"active_profile = bob\n", "bob", false},
        {"# comment\n  active_profile=  bob  \n", "bob", false},
        {"active_profile = Bob\n", "anna", false},
        {"active_profile = carl\n", "anna", false},
        {"other = bob\n", "anna", true},
        {"\x01\x02garbage", "anna", true},
        {nullptr, "anna", false},
    };
    fs::create_directories(ProfileFolder("bob"));
    // The folder is "Anna" but the expected name is "anna", so the cases also cover the lowering
    // of names and the choice of the first in name order. The plain file zed.txt must not be taken
    // for a profile.
    fs::create_directories(ProfileFolder("Anna"));
    WriteFile(m_profiles + "/zed.txt", "a file is no profile");
    for (const auto& c : cases) {
        fs::remove(m_root + "/profiles.cfg");
        // Without this, the file kept by one case would still be there in the next, and the second
        // unreadable list would get a numbered name.
        fs::remove(m_root + "/profiles.cfg.damaged");
        if (c.list) WriteFile(m_root + "/profiles.cfg", c.list);
        Init();
        EXPECT_EQ(Active(), c.active) << (c.list ? c.list : "no list");
        // Start-up must not rewrite the list: it holds the same bytes as before, or is gone if it
        // was moved aside. An absent file also reads as "".
        EXPECT_EQ(ListFile(), c.list && !c.unreadable ? c.list : "") << (c.list ? c.list : "no list");
        EXPECT_EQ(ReadFile(m_root + "/profiles.cfg.damaged"), c.unreadable ? c.list : "");
    }
    // A second unreadable list keeps the first one kept.
    WriteFile(m_root + "/profiles.cfg.damaged", "first");
    WriteFile(m_root + "/profiles.cfg", "second");
    Init();
    EXPECT_EQ(ReadFile(m_root + "/profiles.cfg.damaged"), "first");
    EXPECT_EQ(ReadFile(m_root + "/profiles.cfg.damaged2"), "second");
    fs::remove(m_root + "/profiles.cfg.damaged");
    fs::remove(m_root + "/profiles.cfg.damaged2");
    // Stored paths are joined with backslashes and use the lower-case listed name, though the
    // folder on disk is "Anna".
    EXPECT_EQ(std::string(g_saveSystem.GetProfileFolder().c_str()), m_root + "\\profiles\\anna");
    EXPECT_STREQ(g_saveSystem.profilesBasePath.c_str(), (m_root + "\\profiles").c_str());

    // A profile folder named Bob is listed as bob, and its files are found under that name.
    WriteFile(m_root + "/profiles.cfg", "active_profile = bob\n");
    fs::rename(ProfileFolder("bob"), ProfileFolder("Bob"));
    WriteFile(ProfileFile("Bob", "profile.bin"), ArchiveOf("bob"));
    Init();
    EXPECT_EQ(Active(), "bob");
    // The name "bob" has to find the folder "Bob". "CreateProfile" in the log instead of "Load"
    // would mean the archive was missed and fresh data made.
    EXPECT_TRUE(g_saveSystem.LoadProfile(String("bob"), false));
    EXPECT_EQ(TakeLog(), (Calls{"Load", "CheckAchievements"}));
    EXPECT_EQ(LoadedName(), "bob");
}

// Two ways to have no profile: the profiles folder is missing although the list names bob, or it
// exists and is empty. Both give an empty active name, and start-up creates neither the folder nor
// the list.
TEST_F(Profiles, StartUpWithoutProfiles) {
    WriteFile(m_root + "/profiles.cfg", "active_profile = bob\n");
    Init();
    EXPECT_EQ(Active(), "");
    EXPECT_FALSE(fs::exists(m_profiles));  // not created

    fs::remove(m_root + "/profiles.cfg");
    fs::create_directories(m_profiles);
    Init();
    EXPECT_EQ(Active(), "");
    EXPECT_TRUE(g_saveSystem.GetProfileFolder().IsEmpty());
    EXPECT_FALSE(HasListFile());
}

TEST_F(Profiles, ListHoldsEveryFolderInNameOrder) {
    fs::create_directories(ProfileFolder("carl"));
    fs::create_directories(ProfileFolder("Bob"));
    fs::create_directories(ProfileFolder("anna"));
    WriteFile(m_profiles + "/notes.txt", "x");
    Init();
    TProfileList list;
    list.Add(StringPairWithIndex());  // emptied first
    g_saveSystem.EnumerateProfiles(list);
    ASSERT_EQ(list.Count(), 3u);
    const char* names[] = {"anna", "bob", "carl"};
    const char* folders[] = {"anna", "Bob", "carl"};
    // `second` is the lower-case name and `first` the path with the folder's own spelling, so the
    // entry for "Bob" pairs bob with a path ending in "profiles/Bob\". Code that opens files must
    // use the path, not build one from the name.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(list[i].second.c_str(), names[i]);
        EXPECT_EQ(list[i].third, 0);
        EXPECT_EQ(std::string(list[i].first.c_str()),
                  std::string(g_saveSystem.profilesBasePath.c_str()) + "/" + folders[i] + "\\");
    }
    EXPECT_EQ(Active(), "anna");
}

TEST_F(Profiles, ActiveProfileFileIsWrittenWholeAndExactly) {
    Init();
    g_saveSystem.profileName = "bob";
    EXPECT_TRUE(g_saveSystem.WriteActiveProfile());
    EXPECT_EQ(ListFile(), "active_profile = bob\n");
    g_saveSystem.profileName = "";
    EXPECT_TRUE(g_saveSystem.WriteActiveProfile());
    EXPECT_EQ(ListFile(), "active_profile = \n");

    // A failed rename leaves the old file as it was.
    struct FailRename : iq::os::AtomicWriteHook {
        // Returning false makes that step fail, so the new bytes are written but never renamed
        // over the old file.
        bool BeforeStep(iq::os::AtomicWriteStep step) override { return step != iq::os::AtomicWriteStep::Rename; }
    } hook;
    iq::os::SetAtomicWriteHook(&hook);
    g_saveSystem.profileName = "carl";
    EXPECT_FALSE(g_saveSystem.WriteActiveProfile());
    // The hook is a local object, so it has to be removed before the test ends. The check above is
    // an EXPECT, which carries on after a failure and still reaches this line.
    iq::os::SetAtomicWriteHook(nullptr);
    EXPECT_EQ(ListFile(), "active_profile = \n");
    // The failed write must also leave no temporary file beside the list.
    EXPECT_EQ(FilesOf(m_root), (Calls{"profiles.cfg"}));
}

TEST_F(Profiles, ProfileNamesThatCannotBeFolders) {
    fs::create_directories(ProfileFolder("anna"));
    Init();
    // Covers the empty name, path parts, separators, a drive-like colon, a leading dot, names of
    // spaces only, control characters, and length: 17 characters are refused while the 16 of
    // "sixteen_chars_xx" below are accepted. A dot or a space inside a name is allowed.
    const char* invalid[] = {
        "",        "..", ".",   ".hidden",    "a/b",    "a\\b", "c:x", "tab\there", "seventeen_chars_x",
        "../anna", " ",  "   ", "esc\x1b[2J", "del\x7f"};
    // Each operation has to check the name itself. "../anna" would otherwise lead out of the
    // profiles folder, and an empty name would point DeleteProfile at the folder that holds every
    // profile.
    for (const char* name : invalid) {
        EXPECT_FALSE(CSaveSystem::IsValidProfileName(String(name))) << name;
        EXPECT_FALSE(g_saveSystem.CreateProfile(String(name), false)) << name;
        EXPECT_FALSE(g_saveSystem.DeleteProfile(String(name))) << name;
        EXPECT_FALSE(g_saveSystem.LoadProfile(String(name), false)) << name;
    }
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(FilesOf(m_profiles), (Calls{"anna"}));
    EXPECT_FALSE(HasListFile());
    EXPECT_EQ(Active(), "anna");
    EXPECT_GE(CountConsoleLines("is no valid profile name"), 1);
    for (const char* name : {"a", "sixteen_chars_xx", "Player One", "a.b"}) {
        EXPECT_TRUE(CSaveSystem::IsValidProfileName(String(name))) << name;
    }
}

// Folders that no typed name could have made are no profiles: neither listed nor chosen at start-up, and an
// error line quoting such a name shows its control characters escaped.
TEST_F(Profiles, FoldersWithBadNamesAreNoProfiles) {
    // The octal escape in "\001bad" is needed, since a hex escape would also take b, a and d as
    // its digits. " " and "\001bad" sort before "anna", so choosing the first folder without
    // checking names would pick one of them.
    for (const char* folder : {" ", "\001bad", "zed\x1b[2J", "anna"}) fs::create_directories(ProfileFolder(folder));
    const char* lists[] = {"active_profile = \001bad\n", "active_profile = zed\x1b[2J\n", nullptr};
    for (const char* list : lists) {
        fs::remove(m_root + "/profiles.cfg");
        if (list) WriteFile(m_root + "/profiles.cfg", list);
        Init();
        EXPECT_EQ(Active(), "anna") << (list ? list : "no list");
    }
    TProfileList list;
    g_saveSystem.EnumerateProfiles(list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_STREQ(list[0].second.c_str(), "anna");

    // Named the active one anyway (as an older profiles.cfg could), it does not load and none is active.
    g_saveSystem.profileName = "zed\x1b[2j";
    g_saveSystem.LoadActiveProfile();
    EXPECT_EQ(Active(), "");
    EXPECT_GE(CountConsoleLines("\"zed\\x1B[2j\" is no valid profile name"), 1);
    EXPECT_FALSE(g_saveSystem.LoadProfile(String("tab\there"), false));
    EXPECT_GE(CountConsoleLines("\"tab\\x09here\" is no valid profile name"), 1);
    // The raw bytes must not be on any console line, since a console that passes them on to a
    // terminal would let the name control it.
    EXPECT_EQ(CountConsoleLines("zed\x1b"), 0);
    EXPECT_EQ(CountConsoleLines("tab\there"), 0);
}

// First start, as the main menu does it: no profile, create one from the defaults, load it.
TEST_F(Profiles, FirstStartCreatesLoadsAndRemembersTheProfile) {
    Init();
    ASSERT_EQ(Active(), "");

    // The typed "Bob" becomes the folder "bob". Creating only writes files; the scripts are not
    // called until the profile is loaded, as the empty log below shows.
    EXPECT_TRUE(g_saveSystem.CreateProfile(String("Bob"), true));
    EXPECT_EQ(Active(), "");  // not made active
    EXPECT_EQ(FilesOf(ProfileFolder("bob")), (Calls{"binds.cfg", "config.cfg", "profile.bin"}));
    EXPECT_EQ(EntryOf("profile.bin", "meta", "profiles/bob"), "<meta steam=\"1\" timestamp=\"1700000000\" />");
    // The missing bin entry marks a profile without data. It is why the load further down calls
    // the scripts' CreateProfile instead of "Load".
    EXPECT_EQ(EntryOf("profile.bin", "bin", "profiles/bob"), "<missing>");
    {
        // Comparing whole archives shows that meta is the only entry. It also needs the writer's
        // output to depend on its input alone, with no current time stored in it.
        CSaveArchiveWriter expected;
        const char meta[] = "<meta steam=\"1\" timestamp=\"1700000000\" />";
        ASSERT_TRUE(expected.WriteEntry("meta", meta, uint32_t(std::strlen(meta))) && expected.Finish());
        EXPECT_EQ(ReadFile(ProfileFile("bob", "profile.bin")),
                  std::string(expected.Bytes().begin(), expected.Bytes().end()));
    }
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ApplyAutoTextureQuality"}));
    EXPECT_TRUE(TakeLog().empty());

    EXPECT_TRUE(g_saveSystem.LoadProfile(String("Bob"), false));
    EXPECT_EQ(Active(), "bob");
    EXPECT_EQ(TakeLog(), (Calls{"CreateProfile bob", "CheckAchievements"}));
    EXPECT_EQ(ListFile(), "active_profile = bob\n");
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ApplyAutoTextureQuality"}));
    EXPECT_EQ(g_saveSystem.GetNormalSaveCount(), -1);
    EXPECT_EQ(g_saveSystem.GetFinalSaveCount(), -1);

    // Forgets the name in memory, so Init can only learn "bob" from profiles.cfg.
    g_saveSystem.profileName = "";
    Init();
    EXPECT_EQ(Active(), "bob");

    // The steam flag is "0" for another profile; a meta without a "version" either way.
    EXPECT_TRUE(g_saveSystem.CreateProfile(String("carl"), false));
    EXPECT_EQ(EntryOf("profile.bin", "meta", "profiles/carl"), "<meta steam=\"0\" timestamp=\"1700000000\" />");
}

TEST_F(Profiles, NewProfileTakesTheDefaultsWhenNoneIsActive) {
    Init();
    r_vsync.Set("1");  // the running game differs from the defaults
    EXPECT_TRUE(g_saveSystem.CreateProfile(String("bob"), false));
    // The defaults ran, and the new files hold the running settings' differences from the baseline.
    EXPECT_STREQ(r_vsync.GetValue().c_str(), "0");
    // Running the defaults set r_vsync from 1 back to 0, which equals the baseline, so there is no
    // difference to write and the file is empty.
    EXPECT_EQ(ReadFile(ProfileFile("bob", "config.cfg")), "");

    // A shipped default that cannot run is skipped; the running settings are still written.
    g_fileSystem->UnregisterMemoryFile("data\\default.cfg");
    g_fakeShell.Take();
    EXPECT_TRUE(g_saveSystem.CreateProfile(String("carl"), false));
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ApplyAutoTextureQuality"}));
    EXPECT_EQ(FilesOf(ProfileFolder("carl")), (Calls{"binds.cfg", "config.cfg", "profile.bin"}));
}

TEST_F(Profiles, NewProfileCopiesTheActivePlayersSettings) {
    fs::create_directories(ProfileFolder("anna"));
    Init();
    ASSERT_EQ(Active(), "anna");
    r_vsync.Set("1");
    g_fakeShell.Take();
    EXPECT_TRUE(g_saveSystem.CreateProfile(String("bob"), false));
    // The running settings went to anna's files first, and bob got a copy; nothing ran the defaults.
    EXPECT_STREQ(r_vsync.GetValue().c_str(), "1");
    const std::string annaConfig = ReadFile(ProfileFile("anna", "config.cfg"));
    // r_vsync is 1 against a baseline of 0, so it is written as a difference. Finding it in anna's
    // file shows that the running settings were saved before the copy was made.
    EXPECT_NE(annaConfig.find("r_vsync \"1\""), std::string::npos);
    EXPECT_EQ(ReadFile(ProfileFile("bob", "config.cfg")), annaConfig);
    EXPECT_EQ(ReadFile(ProfileFile("bob", "binds.cfg")), ReadFile(ProfileFile("anna", "binds.cfg")));
    EXPECT_EQ(Active(), "anna");
    // A copy ends there: only the executed defaults have their automatic texture quality applied.
    EXPECT_EQ(g_fakeShell.Take(), Calls{});
}

TEST_F(Profiles, CreatingAnExistingProfileIsRefusedWhateverTheCase) {
    WriteFile(ProfileFile("Bob", "profile.bin"), ArchiveOf("bob"));
    WriteFile(ProfileFile("Bob", "save_1.bin"), "save");
    Init();
    for (const char* name : {"bob", "BOB", "Bob"}) {
        EXPECT_FALSE(g_saveSystem.CreateProfile(String(name), false)) << name;
    }
    // No config.cfg or binds.cfg has appeared, so the refusal comes before the first write. The
    // check of m_profiles below shows that no second folder "bob" was made either.
    EXPECT_EQ(FilesOf(ProfileFolder("Bob")), (Calls{"profile.bin", "save_1.bin"}));
    EXPECT_EQ(ReadFile(ProfileFile("Bob", "profile.bin")), ArchiveOf("bob"));
    EXPECT_EQ(FilesOf(m_profiles), (Calls{"Bob"}));
}

TEST_F(Profiles, DeletingRefusesTheActiveProfileAndFollowsNoLink) {
    WriteFile(ProfileFile("anna", "profile.bin"), ArchiveOf("anna"));
    WriteFile(ProfileFile("bob", "profile.bin"), ArchiveOf("bob"));
    WriteFile(ProfileFile("bob", "save_x.bin"), "save");
    WriteFile(m_root + "/outside/keep.txt", "keep");
    // Deleting bob must remove the link itself and not descend through it, or keep.txt outside the
    // profile would be lost.
    fs::create_directory_symlink(m_root + "/outside", ProfileFolder("bob") + "/link");
    Init();
    ASSERT_EQ(Active(), "anna");

    // The comparison with the active name ignores case, so "ANNA" is refused as well.
    for (const char* name : {"anna", "ANNA"}) {
        EXPECT_FALSE(g_saveSystem.DeleteProfile(String(name))) << name;
    }
    EXPECT_EQ(FilesOf(ProfileFolder("anna")), (Calls{"profile.bin"}));

    EXPECT_TRUE(g_saveSystem.DeleteProfile(String("bob")));
    EXPECT_EQ(FilesOf(m_profiles), (Calls{"anna"}));
    EXPECT_EQ(ReadFile(m_root + "/outside/keep.txt"), "keep");
    EXPECT_FALSE(g_saveSystem.DeleteProfile(String("bob")));  // gone already
}

TEST_F(Profiles, LoadingAnEmptyNameChangesNothing) {
    fs::create_directories(ProfileFolder("anna"));
    Init();
    // The second argument asks for the profile's settings to be applied. Even then an empty name
    // returns before any setting, script or file is touched.
    EXPECT_FALSE(g_saveSystem.LoadProfile(String(), true));
    EXPECT_EQ(Active(), "anna");
    EXPECT_FALSE(HasListFile());
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_TRUE(g_fakeShell.Take().empty());
}

// Which archive the scripts get, and what is left on disk afterwards.
TEST_F(Profiles, LoadingFallsBackToTheBackupAndKeepsRefusedData) {
    Init();
    const std::string good = ArchiveOf("good");
    const std::string older = ArchiveOf("older");

    // A valid archive: "Load" decides.
    WriteFile(ProfileFile("bob", "profile.bin"), good);
    EXPECT_TRUE(g_saveSystem.LoadProfile(String("BOB"), false));
    EXPECT_EQ(TakeLog(), (Calls{"Load", "CheckAchievements"}));
    EXPECT_EQ(LoadedName(), "good");

    // The archive is refused and its copy accepted: the copy becomes the archive.
    WriteFile(ProfileFile("bob", "profile.binb"), older);
    Refuse("good");
    EXPECT_TRUE(g_saveSystem.LoadProfile(String("bob"), false));
    // The first "Load" is the refused archive, the second its copy. Only after the copy is
    // accepted does it take the archive's place, which is why profile.binb is gone below.
    EXPECT_EQ(TakeLog(), (Calls{"Load", "Load", "CheckAchievements"}));
    EXPECT_EQ(LoadedName(), "older");
    EXPECT_EQ(FilesOf(ProfileFolder("bob")), (Calls{"profile.bin"}));
    EXPECT_EQ(ReadFile(ProfileFile("bob", "profile.bin")), older);

    // Both refused: both stay, the previous profile is active again and profiles.cfg names it.
    fs::create_directories(ProfileFolder("anna"));
    // Makes anna the active profile, so the failed load of bob has one to return to. The logs are
    // then emptied to leave out what this load recorded.
    ASSERT_TRUE(g_saveSystem.LoadProfile(String("anna"), false));
    WriteFile(ProfileFile("bob", "profile.bin"), good);
    WriteFile(ProfileFile("bob", "profile.binb"), older);
    ASSERT_TRUE(Run("::acceptProfile <- function(v) { return false }"));
    TakeLog();
    g_fakeShell.Take();
    EXPECT_FALSE(g_saveSystem.LoadProfile(String("bob"), true));
    EXPECT_EQ(TakeLog(), (Calls{"Load", "Load"}));
    EXPECT_EQ(Active(), "anna");
    EXPECT_EQ(ListFile(), "active_profile = anna\n");
    EXPECT_EQ(ReadFile(ProfileFile("bob", "profile.bin")), good);
    EXPECT_EQ(ReadFile(ProfileFile("bob", "profile.binb")), older);
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ApplyAutoTextureQuality"}));  // no settings re-applied

    // A refused archive without a copy is not replaced by fresh data either.
    fs::remove(ProfileFile("bob", "profile.binb"));
    EXPECT_FALSE(g_saveSystem.LoadProfile(String("bob"), false));
    // Refused data is still the player's data, so "CreateProfile" must not follow the single
    // "Load". Fresh data would be saved over the archive later.
    EXPECT_EQ(TakeLog(), (Calls{"Load"}));
    EXPECT_EQ(FilesOf(ProfileFolder("bob")), (Calls{"profile.bin"}));

    // A missing archive with a copy loads the copy.
    ASSERT_TRUE(Run("::acceptProfile <- function(v) { return true }"));
    fs::remove(ProfileFile("bob", "profile.bin"));
    WriteFile(ProfileFile("bob", "profile.binb"), older);
    EXPECT_TRUE(g_saveSystem.LoadProfile(String("bob"), false));
    // One "Load" only: a missing archive is not offered to the scripts, and the copy is tried at
    // once.
    EXPECT_EQ(TakeLog(), (Calls{"Load", "CheckAchievements"}));
    EXPECT_EQ(FilesOf(ProfileFolder("bob")), (Calls{"profile.bin"}));
    EXPECT_EQ(ReadFile(ProfileFile("bob", "profile.bin")), older);
}

TEST_F(Profiles, FreshDataOnlyForAProfileWithoutData) {
    Init();
    // No file at all, or an archive without "bin" (as CreateProfile makes it).
    fs::create_directories(ProfileFolder("empty"));
    EXPECT_TRUE(g_saveSystem.LoadProfile(String("empty"), false));
    EXPECT_EQ(TakeLog(), (Calls{"CreateProfile empty", "CheckAchievements"}));
    WriteFile(ProfileFile("meta", "profile.bin"), ArchiveOf(nullptr));
    // The copy holds data but is not used. An archive that reads well and has no bin entry counts
    // as a new profile, so the backup is tried only for a missing, unreadable or refused archive.
    WriteFile(ProfileFile("meta", "profile.binb"), ArchiveOf("older"));
    EXPECT_TRUE(g_saveSystem.LoadProfile(String("meta"), false));
    EXPECT_EQ(TakeLog(), (Calls{"CreateProfile meta", "CheckAchievements"}));
}

// An archive that cannot be read is moved aside, not silently replaced.
TEST_F(Profiles, UnreadableArchivesAreMovedAsideBeforeFreshData) {
    Init();
    const std::string good = ArchiveOf("good");
    std::string badCrc;
    {
        CSaveArchiveWriter archive;
        const std::string bin = BinaryOf("{name = \"good\", pad = \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"}");
        ASSERT_TRUE(archive.WriteEntry("bin", bin.data(), uint32_t(bin.size())) && archive.Finish());
        badCrc.assign(archive.Bytes().begin(), archive.Bytes().end());
        // 30 is the fixed size of a zip local header and 3 the length of the name "bin", so this
        // changes a byte four into the data. It holds only while bin is the first entry, so no
        // meta entry is written here.
        badCrc[30 + 3 + 4] ^= 0x55;  // inside the deflated bin data
    }
    // Three kinds of damage: half an archive has lost the zip directory at its end, the second
    // keeps its directory but has a broken entry, and the third was never an archive.
    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"bad data", badCrc},
        {"no zip", "not a zip archive at all"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.what);
        // Also removes the file moved aside by the previous case. If it stayed, this case's file
        // would get a number and the exact names below would not match.
        fs::remove_all(ProfileFolder("bob"));
        // With a good copy the copy is used.
        WriteFile(ProfileFile("bob", "profile.bin"), d.bytes);
        WriteFile(ProfileFile("bob", "profile.binb"), good);
        EXPECT_TRUE(g_saveSystem.LoadProfile(String("bob"), false));
        // One "Load", for the copy: the unreadable archive never reaches the scripts, unlike a
        // refused one, which is logged too.
        EXPECT_EQ(TakeLog(), (Calls{"Load", "CheckAchievements"}));
        EXPECT_EQ(FilesOf(ProfileFolder("bob")), (Calls{"profile.bin"}));
        EXPECT_EQ(ReadFile(ProfileFile("bob", "profile.bin")), good);

        // Without one, it is moved aside with one console line, then the profile starts anew.
        WriteFile(ProfileFile("bob", "profile.bin"), d.bytes);
        const int lines = CountConsoleLines("could not be read");
        EXPECT_TRUE(g_saveSystem.LoadProfile(String("bob"), false));
        EXPECT_EQ(TakeLog(), (Calls{"CreateProfile bob", "CheckAchievements"}));
        // Only the file moved aside is left. Loading starts fresh data in the scripts but does not
        // write a new profile.bin.
        EXPECT_EQ(FilesOf(ProfileFolder("bob")), (Calls{"profile.bin.corrupt-1700000000"}));
        EXPECT_EQ(ReadFile(ProfileFile("bob", "profile.bin.corrupt-1700000000")), d.bytes);
        EXPECT_EQ(CountConsoleLines("could not be read"), lines + 1);
    }

    // Both unreadable: both moved aside (a taken name gets a number), one line names them.
    WriteFile(ProfileFile("bob", "profile.bin"), "broken");
    WriteFile(ProfileFile("bob", "profile.binb"), "broken too");
    const int lines = CountConsoleLines("could not be read");
    EXPECT_TRUE(g_saveSystem.LoadProfile(String("bob"), false));
    EXPECT_EQ(TakeLog(), (Calls{"CreateProfile bob", "CheckAchievements"}));
    EXPECT_EQ(FilesOf(ProfileFolder("bob")),
              (Calls{"profile.bin.corrupt-1700000000", "profile.bin.corrupt-1700000000-2",
                     "profile.binb.corrupt-1700000000"}));
    EXPECT_EQ(ReadFile(ProfileFile("bob", "profile.binb.corrupt-1700000000")), "broken too");
    EXPECT_EQ(CountConsoleLines("could not be read"), lines + 1);
}

// Adds two profiles without files and makes anna active, for tests that switch profiles with their
// settings. The logs start empty, so each test sees only the records of its own loads.
class ProfileSettings : public Profiles {
protected:
    void SetUp() override {
        Profiles::SetUp();
        fs::create_directories(ProfileFolder("anna"));
        fs::create_directories(ProfileFolder("bob"));
        Init();
        // Loaded without settings, so anna's config.cfg and binds.cfg are not seeded yet.
        // ChangedSettingsRestartWhatNeedsIt depends on that when it switches back to her.
        ASSERT_TRUE(g_saveSystem.LoadProfile(String("anna"), false));
        TakeLog();
        g_fakeShell.Take();
    }
    // As a member it exists before SetUp restores the defaults and captures the baseline, and
    // lasts until after TearDown. A change to it asks for the restart notice.
    CVar m_restart{uint32_t(ECVarFlag::AppRestart), "t_prof_restart", "0",
                   CVarDesc("", int32_t(ECVarType::Int), -1.0f, -1.0f)};
};

TEST_F(ProfileSettings, MissingFilesAreSeededFromTheDefaultsAndRun) {
    EXPECT_TRUE(g_saveSystem.LoadProfile(String("bob"), true));
    EXPECT_EQ(TakeLog(), (Calls{"CreateProfile bob", "CheckAchievements"}));
    // The shipped files are copied as they are, not written out from the running variables. No
    // restart is recorded, because the seeded values equal the running ones.
    EXPECT_EQ(ReadFile(ProfileFile("bob", "config.cfg")), kDefaults);
    EXPECT_EQ(ReadFile(ProfileFile("bob", "binds.cfg")), kBinds);
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ClearKeyBindings", "ApplyAutoTextureQuality"}));
    EXPECT_EQ(ListFile(), "active_profile = bob\n");
}

TEST_F(ProfileSettings, ChangedSettingsRestartWhatNeedsIt) {
    // Two video variables change but only one vid_restart is expected, so the changes are gathered
    // first and acted on after the whole file has run.
    WriteFile(ProfileFile("bob", "config.cfg"),
              "r_vsync 1\nr_tripple_buffering 1\ns_sound_forcestereo 1\nt_prof_restart 2\n");
    // An empty file counts as present, so the default binds are not copied over it.
    WriteFile(ProfileFile("bob", "binds.cfg"), "");
    EXPECT_TRUE(g_saveSystem.LoadProfile(String("bob"), true));
    EXPECT_STREQ(r_vsync.GetValue().c_str(), "1");
    // The sound first, then one video restart for every flagged change, then the notice.
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ClearKeyBindings", "RestartSound", "vid_restart", "ReapplyMouseCapture",
                                         "Notice UI_info_changes_requires_restart", "ApplyAutoTextureQuality"}));

    // Loading it again restarts nothing.
    EXPECT_TRUE(g_saveSystem.LoadProfile(String("bob"), true));
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ClearKeyBindings", "ApplyAutoTextureQuality"}));

    // Back to anna's (seeded default) settings: only the video variable's flag and the stereo differ.
    EXPECT_TRUE(g_saveSystem.LoadProfile(String("anna"), true));
    EXPECT_STREQ(r_vsync.GetValue().c_str(), "0");
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ClearKeyBindings", "RestartSound", "vid_restart", "ReapplyMouseCapture",
                                         "Notice UI_info_changes_requires_restart", "ApplyAutoTextureQuality"}));
}

TEST_F(ProfileSettings, FailingDefaultsFailTheSwitchButLeaveTheProfileActive) {
    WriteFile(ProfileFile("bob", "config.cfg"), "r_vsync 1\n");
    g_fileSystem->UnregisterMemoryFile("data\\default.cfg");
    // False does not mean here that the old profile is still active, as it does when the scripts
    // refuse the data. Bob is active and named in profiles.cfg, and only the settings part has
    // failed.
    EXPECT_FALSE(g_saveSystem.LoadProfile(String("bob"), true));
    EXPECT_EQ(Active(), "bob");
    EXPECT_EQ(ListFile(), "active_profile = bob\n");
    EXPECT_STREQ(r_vsync.GetValue().c_str(), "1");  // the profile's files still ran
    // r_vsync went from 0 to 1 and still no vid_restart is recorded: when the defaults fail, the
    // restarts are left out.
    EXPECT_EQ(g_fakeShell.Take(), (Calls{"ClearKeyBindings", "ApplyAutoTextureQuality"}));
    g_fileSystem->RegisterMemoryFile("data\\default.cfg", kDefaults.data(), int(kDefaults.size()));
}

TEST_F(Profiles, StartUpLoadOfTheActiveProfile) {
    WriteFile(ProfileFile("bob", "profile.bin"), ArchiveOf("bob"));
    WriteFile(m_root + "/profiles.cfg", "active_profile = bob\n");
    Init();
    // Init only chooses the name; this call loads the data. Start-up needs both, in this order.
    g_saveSystem.LoadActiveProfile();
    EXPECT_EQ(Active(), "bob");
    EXPECT_EQ(TakeLog(), (Calls{"Load", "CheckAchievements"}));

    // A profile the scripts refuse leaves none active.
    Refuse("bob");
    Init();
    g_saveSystem.LoadActiveProfile();
    // There is no earlier profile to go back to at start-up, so the name is cleared. The refused
    // archive stays as it was.
    EXPECT_EQ(Active(), "");
    EXPECT_EQ(ReadFile(ProfileFile("bob", "profile.bin")), ArchiveOf("bob"));

    // Nothing to load without a profile.
    fs::remove_all(m_profiles);
    Init();
    TakeLog();
    g_saveSystem.LoadActiveProfile();
    EXPECT_EQ(Active(), "");
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(Profiles, StatisticsReadTheScriptsProfileObject) {
    // The odd values are deliberate: a string for KillsByEnv, no member at all for Kills, and a
    // TotalPoints that throws. Each must read as 0 without stopping the collection of the others.
    ASSERT_TRUE(Run(R"(
        q_World <- { qm_User = { qm_Profile = {
            qm_ProfileTime = 125, qm_ProfileDeaths = 3, qm_ProfileSecretsCnt = 4.7, qm_ProfileKillsByEnv = "many",
            qm_ProfileDestructions = 9, qm_ProfileDamageApplied = 10.9, qm_ProfileDamageReceived = 2
            function AchievementsUnlocked() { return 5 }
            function AchievementsPoints() { return 50.5 }
            function TotalPoints() { throw "broken" }
            function GetSurvivalPoints(mode) { return mode * 100 }
        } } }
    )"));
    CSaveSystem::CProfileStats stats;
    // Put in beforehand so that the count of 15 shows the map is emptied before it is filled.
    stats.Get(String("Stale")).intValue = 7;
    g_saveSystem.CollectProfileStats(stats);
    EXPECT_EQ(stats.Count(), 15u);

    // Integer values drop their fraction when collected, so 4.7 secrets become 4 in both readings.
    // Float values keep it: 10.9 damage reads as 10 only through AsInt. The kind belongs to the
    // key, so DmgReceived is a float although the script gives the integer 2.
    const struct {
        const char* key;
        bool integer;
        int32_t asInt;
        float asFloat;
    } expected[] = {
        {"Time", false, 125, 125.0f},
        {"Deaths", true, 3, 3.0f},
        {"Secrets", true, 4, 4.0f},
        {"Achievements", true, 5, 5.0f},
        {"AchievementsPoints", true, 50, 50.0f},
        {"Kills", true, 0, 0.0f},
        {"KillsByEnv", true, 0, 0.0f},
        {"Destructions", true, 9, 9.0f},
        {"DmgApplied", false, 10, 10.9f},
        {"DmgReceived", false, 2, 2.0f},
        {"TotalPoints", true, 0, 0.0f},
        {"SurvivalPoints0", true, 0, 0.0f},
        {"SurvivalPoints1", true, 100, 100.0f},
        {"SurvivalPoints2", true, 200, 200.0f},
        {"SurvivalPoints3", true, 300, 300.0f},
    };
    for (const auto& e : expected) {
        // FindValue instead of Get, because Get would add a missing key and so hide that it was
        // never collected.
        const CSaveSystem::CProfileStat* stat = stats.FindValue(String(e.key));
        ASSERT_NE(stat, nullptr) << e.key;
        EXPECT_EQ(stat->integer, e.integer) << e.key;
        EXPECT_EQ(stat->AsInt(), e.asInt) << e.key;
        EXPECT_FLOAT_EQ(stat->AsFloat(), e.asFloat) << e.key;
    }
    // A key never collected reads as integer 0 and joins the map.
    const CSaveSystem::CProfileStat& unknown = stats.Get(String("Unknown"));
    EXPECT_TRUE(unknown.integer);
    EXPECT_EQ(unknown.AsInt(), 0);
    EXPECT_EQ(stats.Count(), 16u);

    // Huge floats do not overflow the integer reading.
    CSaveSystem::CProfileStat big;
    // 1e20 is far above INT32_MAX, and converting such a float to an integer is undefined in C++.
    // AsInt therefore has to limit the value before the cast.
    big.integer = false;
    big.floatValue = 1e20f;
    EXPECT_EQ(big.AsInt(), INT32_MAX);

    // Without the profile object every value is 0.
    ASSERT_TRUE(Run("delete q_World.qm_User.qm_Profile"));
    g_saveSystem.CollectProfileStats(stats);
    // The map held 16 entries with "Unknown", so 15 shows that it is emptied again, and that the
    // keys are all present even with no profile object to read.
    EXPECT_EQ(stats.Count(), 15u);
    EXPECT_EQ(stats.Get(String("Time")).AsInt(), 0);
    EXPECT_EQ(stats.Get(String("SurvivalPoints3")).AsInt(), 0);
}

}  // namespace ProfileTestLocal
