// Loading a save: the meta checks, the difficulty, the animation states, the bin entry's checks, resuming, the
// profile loader's decoding, and text blocks in the sandbox.
#include "SaveScriptFixture.h"

#include <cstring>

#include "console/Console.h"
#include "saves/SaveArchiveWriter.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptValueWriter.h"

namespace {

using Calls = std::vector<std::string>;

// Archives are built by hand here and fed to the global save system. A test serializes a script
// value with BinaryOf, packs it with WriteArchive into a profile's folder and calls Load. It then
// compares the hook calls from TakeLog and the value that the script LoadWorld stored in the
// global loaded. Writing the file directly lets a test pick the meta text freely or drop an entry.
class SaveLoad : public SaveScriptTest {
protected:
    // An archive in the profile folder; a null meta or bin leaves the entry out.
    void WriteArchive(const std::string& file, const char* meta, const std::string* bin, const char* profile = "anna") {
        CSaveArchiveWriter archive;
        if (meta) {
            // A failed ASSERT in this helper returns from the helper alone; the calling test goes
            // on and fails later at its own checks.
            ASSERT_TRUE(archive.WriteEntry("meta", meta, uint32_t(std::strlen(meta))));
        }
        if (bin) {
            // The length comes from size(), since a serialized stream can hold zero bytes that
            // would end a C string early.
            ASSERT_TRUE(archive.WriteEntry("bin", bin->data(), uint32_t(bin->size())));
        }
        ASSERT_TRUE(archive.Finish());
        // SetUp makes only the root, so the profile's folder may not exist yet; one that does is
        // no error.
        std::filesystem::create_directories(Folder(profile));
        // The stream closes when the helper returns, so the archive is fully on disk before the
        // caller loads it.
        std::ofstream out(Folder(profile) + "/" + file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(archive.Bytes().data()), std::streamsize(archive.Bytes().size()));
    }
    // "BIN" and the stream of the script expression's value.
    static std::string BinaryOf(const char* expression) {
        // The <- operator creates the slot or overwrites it, so a test may call BinaryOf more than
        // once.
        EXPECT_TRUE(Run(std::string("::value <- ") + expression));
        ScriptValueBufferWriter writer(g_pScriptVM);
        EXPECT_TRUE(writer.Write(Global("value")));
        // The marker tells the loader to read a value stream; TextBlocksRunInTheSandbox passes
        // entries without it, and those run as script text.
        return "BIN" + std::string(reinterpret_cast<const char*>(writer.Data()), writer.Size());
    }
};

// The table pins the version rule: "1.5" must match exactly, so a trailing space is refused, while
// final_save="true" or a set area_initial lets another version through, or none at all. Only
// area_initial turns the initial flag that LoadWorld receives into true.
TEST_F(SaveLoad, MetaDecidesWhetherTheArchiveLoads) {
    const std::string bin = BinaryOf("{a = 7}");
    const struct {
        const char* meta;
        bool loads;
        // What LoadWorld must log as its second argument, or null where the load is refused before
        // the scripts are called.
        const char* initial;
    } cases[] = {
        {"<meta final_save=\"true\" version=\"1.4\" />", true, "false"},
        {"<meta final_save=\"false\" version=\"1.4\" />", false, nullptr},
        {"<meta version=\"1.5\" />", true, "false"},
        {"<meta version=\"1.5 \" />", false, nullptr},
        {"<meta area_initial=\"1\" version=\"1.0\" />", true, "true"},
        {"<meta area_initial=\"true\" />", true, "true"},
        {"<meta />", false, nullptr},
    };
    for (const auto& c : cases) {
        WriteArchive("save_x.bin", c.meta, &bin);
        // A known value makes both outcomes visible: a load that succeeds replaces it with "x",
        // the name without its save_ prefix, and a refused one leaves "before".
        g_last_savegame.Set("before");
        EXPECT_EQ(g_saveSystem.Load(String("save_x"), false), c.loads) << c.meta;
        EXPECT_STREQ(g_last_savegame.GetValue().c_str(), c.loads ? "x" : "before") << c.meta;
        const Calls log = TakeLog();
        if (c.initial) {
            // Comparing the whole log also shows that no SetDifficulty came along, with false as
            // Load's second argument.
            EXPECT_EQ(log, (Calls{std::string("LoadWorld ") + c.initial})) << c.meta;
            EXPECT_EQ(Global("loaded").GetValueByName("a").m_Payload, 7u) << c.meta;
        } else {
            EXPECT_TRUE(log.empty()) << c.meta;
        }
    }
}

TEST_F(SaveLoad, DifficultyNoMetaAndRefusals) {
    const std::string bin = BinaryOf("{a = 1}");
    WriteArchive("save_d.bin", "<meta version=\"1.5\" difficulty=\"3\" />", &bin);
    // Starting from 0 means that the 3 read back below can only have come from the meta entry.
    g_difficulty.SetInt(0);
    EXPECT_TRUE(g_saveSystem.Load(String("save_d"), true));
    // The order counts: the scripts get the difficulty before the world that is loaded under it.
    EXPECT_EQ(TakeLog(), (Calls{"SetDifficulty 3", "LoadWorld false"}));
    EXPECT_EQ(g_difficulty.GetInt(), 3);

    // No meta: no checks and no difficulty.
    WriteArchive("save_n.bin", nullptr, &bin);
    // The second argument is true as it was for save_d, yet without a meta entry there is no
    // difficulty to pass on.
    EXPECT_TRUE(g_saveSystem.Load(String("save_n"), true));
    EXPECT_EQ(TakeLog(), (Calls{"LoadWorld false"}));

    // The scripts refuse: false, the last save stays.
    ASSERT_TRUE(Run("::loadAnswer = false"));
    // A load of save_n that went through would change this to "n".
    g_last_savegame.Set("d");
    EXPECT_FALSE(g_saveSystem.Load(String("save_n"), false));
    EXPECT_STREQ(g_last_savegame.GetValue().c_str(), "d");
    // The name checks below must fail because of the name, so the scripts have to accept again
    // first.
    ASSERT_TRUE(Run("::loadAnswer = true"));

    // Names that would leave the folder never reach a path.
    WriteArchive("save_n.bin", nullptr, &bin, "bob");
    // Both anna and bob now have a good save_n.bin, so a name that was joined to the folder
    // unchecked could find a loadable file. Slashes, backslashes, a drive colon, ".." and the
    // empty name are each tried.
    for (const char* name : {"../bob/save_n", "..", "a/b", "a\\b", "c:save_n", ""}) {
        EXPECT_FALSE(g_saveSystem.Load(String(name), false)) << name;
    }
    EXPECT_FALSE(g_saveSystem.Load(String("save_missing"), false));
    TakeLog();
}

// The console lines that hold the text.
int ConsoleLinesWith(const std::string& part) {
    int count = 0;
    // GetLine is asked for one line further back each time until it returns null, so the count
    // covers what the console still holds, older tests' lines included.
    for (int back = 0; g_console.GetLine(back); ++back) {
        const char* text = g_console.GetLine(back)->text;
        // A line without text counts as no match.
        count += text && std::strstr(text, part.c_str()) ? 1 : 0;
    }
    return count;
}

// A refused load says why in one console line, whichever check refused it.
TEST_F(SaveLoad, ARefusedLoadSaysWhy) {
    const std::string bin = BinaryOf("{a = 1}");
    // Version 1.4 with neither final_save nor area_initial fails the version check, though the bin
    // entry is good.
    WriteArchive("save_old.bin", "<meta version=\"1.4\" />", &bin);
    WriteArchive("save_nobin.bin", "<meta version=\"1.5\" />", nullptr);
    WriteArchive("save_refused.bin", "<meta version=\"1.5\" />", &bin);
    // Plain text in place of an archive. The WriteArchive calls above have made the folder, and
    // the temporary stream closes at the end of this statement, so the file is complete when it is
    // loaded.
    std::ofstream(Folder("anna") + "/save_junk.bin", std::ios::binary) << "not an archive at all";
    // save_refused passes the checks on name, file, version and bin, so this answer is what
    // refuses it.
    ASSERT_TRUE(Run("::loadAnswer = false"));
    // Wide enough that no line wraps.
    const int columns = g_console.columns;
    // ConsoleLinesWith searches one line at a time, so a wrapped message would not be found.
    g_console.columns = 400;
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"save_missing", "there is no such save, or it cannot be read"},
        {"../save_old", "that is not a save's name"},
        {"save_junk", "the file is damaged"},
        {"save_old", "it was made by another version of the game"},
        {"save_nobin", "its game state is missing or damaged"},
        {"save_refused", "the game refused its state"},
    };
    for (const auto& c : cases) {
        const std::string line = std::string("Error: the save \"") + c.name + "\" is not loaded: " + c.why;
        // The console is shared by the tests of the process, so the check is on the growth.
        // Exactly one more also catches a message that is printed twice.
        const int before = ConsoleLinesWith(line);
        EXPECT_FALSE(g_saveSystem.Load(String(c.name), false)) << c.name;
        EXPECT_EQ(ConsoleLinesWith(line), before + 1) << c.name;
    }
    g_console.columns = columns;
    ASSERT_TRUE(Run("::loadAnswer = true"));
    TakeLog();
}

TEST_F(SaveLoad, TheLoadedRecordFollowsTheDataAndBinEntries) {
    // A good save with animation states leaves its record.
    const std::string bin = BinaryOf("{a = 1}");
    // WriteArchive makes no data entry, so this save goes through the save system itself, which
    // writes the pending animation states. Key 5 is the one looked up after the load.
    g_saveSystem.GetPendingAnimStates()->SetRecord(5, 0);
    g_saveSystem.GetPendingAnimStates()->blob = {1, 2, 3, 4};
    // The block has to be open before WriteBinary can add to it; DataFinalize then turns it into
    // save_anim.bin.
    ASSERT_TRUE(g_saveSystem.BeginBinary(0));
    ASSERT_TRUE(g_saveSystem.WriteBinary(bin.data(), uint32_t(bin.size())));
    CSaveRequest request;
    request.saveName = "anim";
    g_saveSystem.SetRequest(request);
    ASSERT_TRUE(g_saveSystem.DataFinalize());
    EXPECT_TRUE(g_saveSystem.Load(String("save_anim"), false));
    ASSERT_NE(g_saveSystem.GetLoadedAnimStates(), nullptr);
    EXPECT_NE(g_saveSystem.GetLoadedAnimStates()->FindRecord(5), nullptr);

    // A later save without creature states leaves none from the earlier one.
    WriteArchive("save_nodata.bin", "<meta version=\"1.5\" />", &bin);
    EXPECT_TRUE(g_saveSystem.Load(String("save_nodata"), false));
    // The result is a null pointer, not an empty record, so a caller must test it before use.
    EXPECT_EQ(g_saveSystem.GetLoadedAnimStates(), nullptr);
    // Loads the good save again so that there is a record to lose; otherwise the next check for
    // null would pass without proving anything.
    ASSERT_TRUE(g_saveSystem.Load(String("save_anim"), false));

    // No bin entry: false and the record is gone.
    WriteArchive("save_nobin.bin", "<meta version=\"1.5\" />", nullptr);
    EXPECT_FALSE(g_saveSystem.Load(String("save_nobin"), false));
    EXPECT_EQ(g_saveSystem.GetLoadedAnimStates(), nullptr);

    // A damaged bin entry (its bytes changed under the CRC) fails the same way.
    ASSERT_TRUE(g_saveSystem.Load(String("save_anim"), false));
    std::string bytes;
    {
        // The inner scope closes the input before the same file is opened for writing below.
        std::ifstream in(Folder() + "/save_anim.bin", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The first "bin" in the file is taken as the entry's name. Three bytes skip the name and two
    // more go into what follows it: with the name at offset 100, byte 105 changes.
    const size_t at = bytes.find("bin");
    ASSERT_NE(at, std::string::npos);
    // An XOR with a value other than zero is sure to change the byte, while the file keeps its
    // length.
    bytes[at + 3 + 2] ^= 0x55;  // inside the deflated data of the entry
    std::ofstream(Folder() + "/save_anim.bin", std::ios::binary) << bytes;
    EXPECT_FALSE(g_saveSystem.Load(String("save_anim"), false));
    EXPECT_EQ(g_saveSystem.GetLoadedAnimStates(), nullptr);
    TakeLog();
}

TEST_F(SaveLoad, ResumeAndCanResume) {
    const std::string bin = BinaryOf("{a = 2}");
    // An empty last save tries save_.bin.
    g_last_savegame.Set("");
    // There is no save_.bin yet, so both calls fail because the file is missing.
    EXPECT_FALSE(g_saveSystem.CanResumeGame());
    EXPECT_FALSE(g_saveSystem.ResumeGame());
    WriteArchive("save_.bin", "<meta version=\"1.5\" />", &bin);
    EXPECT_TRUE(g_saveSystem.ResumeGame());
    // Drops the line of this first resume, so that the log compared below belongs to save_q alone.
    TakeLog();

    WriteArchive("save_q.bin", "<meta version=\"1.5\" />", &bin);
    g_last_savegame.Set("q");
    EXPECT_TRUE(g_saveSystem.CanResumeGame());
    EXPECT_TRUE(g_saveSystem.ResumeGame());
    // One LoadWorld for two calls shows that CanResumeGame only looks and does not load. This meta
    // has no difficulty attribute, and resuming passes 0 to the scripts.
    EXPECT_EQ(TakeLog(), (Calls{"SetDifficulty 0", "LoadWorld false"}));

    // Another profile's save.
    WriteArchive("save_theirs.bin", "<meta version=\"1.5\" />", &bin, "bob");
    g_last_savegame.Set("theirs");
    // The file exists in bob's folder, but only the active profile's folder is searched.
    EXPECT_FALSE(g_saveSystem.CanResumeGame());
    g_last_savegame.Set("../bob/save_theirs");
    EXPECT_FALSE(g_saveSystem.CanResumeGame());
}

TEST_F(SaveLoad, ProfileDecoding) {
    // Null bytes with length 0 stand for a profile that has no data yet: the scripts get
    // CreateProfile with the name instead of Load.
    EXPECT_TRUE(g_saveSystem.ScriptLoadProfile(nullptr, 0, String("anna")));
    EXPECT_EQ(TakeLog(), (Calls{"CreateProfile anna"}));
    const std::string bin = BinaryOf("{name = \"anna\"}");
    EXPECT_TRUE(g_saveSystem.ScriptLoadProfile(reinterpret_cast<const uint8_t*>(bin.data()), uint32_t(bin.size()),
                                               String("anna")));
    EXPECT_EQ(TakeLog(), (Calls{"Load"}));
    EXPECT_STREQ(Global("loaded").GetValueByName("name").String()->Text(), "anna");

    // A stream that cannot be read is the value false.
    const std::string broken = "BIN\x01\x02";
    // The marker is recognised and the two bytes after it make no readable value. The caller gets
    // a real boolean false, not null, which the type and the payload below tell apart.
    ScriptObject value =
        g_saveSystem.DeserializeValue(reinterpret_cast<const uint8_t*>(broken.data()), uint32_t(broken.size()));
    EXPECT_EQ(value.m_Type, uint32_t(SCTYPE_BOOL));
    EXPECT_EQ(value.m_Payload, 0u);
}

TEST_F(SaveLoad, TextBlocksRunInTheSandbox) {
    // Gives the "return ::secret" case something to find: a block that ran on the game's root
    // table would see 42.
    ASSERT_TRUE(Run("::secret <- 42"));
    // Growth in small steps must hit the memory budget too. Forty doublings of one character would
    // reach 2^40 characters, 200000 kept arrays of 100 elements hold 20 million, and 64 dropped
    // arrays of 2000000 elements add up to 128 million.
    const struct {
        const char* source;
        // True where the block must give a table with a = 1; false where LoadWorld must receive
        // the boolean false instead.
        bool loads;
    } cases[] = {
        {"return {a = 1, v = CPPVec(1, 2, 3)}", true},
        {"local t = {a = 1}; t.b <- [1, \"x\", 2.5]; return t", true},
        {"return file(\"x\", \"w\")", false},
        {"dofile(\"x.nut\"); return {a = 1}", false},
        {"return getroottable()", false},
        {"print(\"hi\"); return {a = 1}", false},
        {"Console.Execute(\"quit\"); return {a = 1}", false},
        {"QFileSystem.SaveTo(\"x.txt\", \"y\"); return {a = 1}", false},
        {"return ::secret", false},
        {"return function() { return 1 }", false},
        {"class Mine { x = 1 }; return Mine", false},
        {"class Mine { x = 1 }; return Mine()", false},
        {"return {a = 1", false},
        {"while (true) {}; return {a = 1}", false},
        {"function f() { return f() + 1 }; return {a = f()}", false},
        {"try { while (true) {} } catch (e) {}; return {a = 1}", false},
        {"::leak <- 1; leak2 <- 2; return {a = 1}", true},
        {"CPPVec.evil <- 1; return {a = 1}", false},
        {"CPPVec.rawset(\"evil\", 1); return {a = 1}", false},
        // The memory budget: sizes the block chooses fail with "not enough memory", caught or not.
        {"local a = []; a.resize(2000, 0); return {a = 1, n = a.len()}", true},
        {"local k = []; for (local i = 0; i < 64; ++i) { local a = []; a.resize(67108864, 1); k.append(a) }; "
         "return {a = 1}",
         false},
        {"try { [].resize(67108864) } catch (e) {}; return {a = 1}", false},
        {"local s = \"x\"; for (local i = 0; i < 40; ++i) s = s + s; return {a = 1, s = s}", false},
        {"local k = []; for (local i = 0; i < 200000; ++i) { local a = []; a.resize(100); k.append(a) }; "
         "return {a = 1}",
         false},
        {"local a = [1, 2]; for (local i = 0; i < 40; ++i) a.extend(a); return {a = 1}", false},
        // Made and dropped, large arrays stay small but add up over the run.
        {"for (local i = 0; i < 64; ++i) { local a = []; a.resize(2000000) }; return {a = 1}", false},
        {"for (local i = 0; i < 64; ++i) { local s = \"x\"; for (local j = 0; j < 21; ++j) s = s + s }; "
         "return {a = 1}",
         false},
    };
    // The endless loops also test that a run is cut off: this loop gets past them only if the
    // block is stopped, and a try/catch inside the block must not swallow that stop.
    for (const auto& c : cases) {
        const std::string source = c.source;
        WriteArchive("save_t.bin", "<meta version=\"1.5\" />", &source);
        // Clears the value of the case before, which could otherwise pass for this one's result.
        ASSERT_TRUE(Run("::loaded = null"));
        EXPECT_TRUE(g_saveSystem.Load(String("save_t"), false)) << c.source;  // LoadWorld answers true
        TakeLog();
        const ScriptObject loaded = Global("loaded");
        if (c.loads) {
            ASSERT_EQ(loaded.m_Type, uint32_t(SCTYPE_TABLE)) << c.source;
            EXPECT_EQ(loaded.GetValueByName("a").m_Payload, 1u) << c.source;
        } else {
            // A block that fails does not make Load fail; its value becomes false and the scripts
            // decide what to do with it.
            EXPECT_EQ(loaded.m_Type, uint32_t(SCTYPE_BOOL)) << c.source;
            EXPECT_EQ(loaded.m_Payload, 0u) << c.source;
        }
    }
    // These are the names that the file("x", "w") and QFileSystem.SaveTo cases would have created
    // in the working directory.
    EXPECT_FALSE(std::filesystem::exists("x.txt"));
    EXPECT_FALSE(std::filesystem::exists("x"));
    // Globals of a block never reach the game's root; the game's classes are untouched.
    EXPECT_TRUE(Global("leak").IsNull());
    EXPECT_TRUE(Global("leak2").IsNull());
    EXPECT_TRUE(Global("Mine").IsNull());
    EXPECT_FALSE(Global("CPPVec").IsNull());
    // Two cases tried to add this member, one with <- and one with rawset, which goes around the
    // usual slot assignment.
    EXPECT_TRUE(Global("CPPVec").GetValueByName("evil").IsNull());

    // The vector came through the stream as the game's own class.
    const std::string vector = "return {v = CPPVec(1, 2, 3)}";
    WriteArchive("save_v.bin", "<meta version=\"1.5\" />", &vector);
    ASSERT_TRUE(g_saveSystem.Load(String("save_v"), false));
    // instanceof is asked against the root's CPPVec, so an instance of a class private to the
    // sandbox would fail here. Y is the second constructor argument, 2.
    ASSERT_TRUE(Run("::isVec <- ::loaded.v instanceof ::CPPVec; ::vy <- ::loaded.v.Y"));
    EXPECT_TRUE(Global("isVec").Bool());
    EXPECT_FLOAT_EQ(sc_objtofloat(Global("vy")), 2.0f);
}

// What a block left in reference cycles is freed when its run ends, whether it loaded or not.
TEST_F(SaveLoad, TextBlocksLeaveNoCyclesBehind) {
    SCSharedState* ss = g_pScriptVM->m_pSharedState;
    // The VM's collectable objects form a ring with m_Objects as its head, so the walk starts
    // behind the head and ends on coming back to it, leaving the head uncounted.
    const auto liveObjects = [ss] {
        uint32_t count = 0;
        for (SCCollectable* o = ss->m_Objects.m_pNextObject; o != &ss->m_Objects; o = o->m_pNextObject) ++count;
        return count;
    };
    // Two blocks return normally, one throws and one is cut off in an endless loop. In the first,
    // t holds itself and a holds both t and itself, so dropping the locals brings no reference
    // count to zero.
    for (const char* source :
         {"local t = {}; t.me <- t; local a = [t]; a.append(a); return {a = 1}",
          "local P = class { other = null }; local x = P(), y = P(); x.other = y; y.other = x; return {a = 1}",
          "local t = {}; t.me <- t; throw \"refused\"", "local t = {}; t.me <- t; while (true) {}"}) {
        const uint32_t before = liveObjects();
        {
            // The scope releases the returned table before the second count; still alive, it would
            // be counted as a leftover.
            const ScriptObject value =
                g_saveSystem.DeserializeValue(reinterpret_cast<const uint8_t*>(source), uint32_t(std::strlen(source)));
        }
        EXPECT_EQ(liveObjects(), before) << source;
    }
}

}  // namespace
