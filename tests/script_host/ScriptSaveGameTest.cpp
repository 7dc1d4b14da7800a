// QSaveGameSystem: the binary block and meta map of the script writer, and the save requests' records.
#include <cstring>
#include <string>

#include "ScriptHostFixture.h"
#include "saves/SaveSystem.h"
#include "saves/ScriptSaveGame.h"

namespace {

// Drives the save system from script and checks what the C++ side recorded: the request's fields,
// the meta map and the bytes of the binary block. A request leaves a record behind, and a save
// writer opened afterwards copies parts of it into the meta map. All of it lives in the global
// g_saveSystem, so the fixture closes the block before and after each test. A block left open
// would make the next attempt to open a writer fail.
class ScriptSaveGameTest : public ScriptHostTest {
protected:
    void SetUp() override {
        ScriptHostTest::SetUp();
        g_saveSystem.EndBinary();
    }
    void TearDown() override {
        g_saveSystem.EndBinary();
        ScriptHostTest::TearDown();
    }
    static std::string Meta(const char* key) { return g_saveSystem.GetMeta(String(key)).c_str(); }
    // The length is passed explicitly because the block contains zero bytes, at which a plain C
    // string would end.
    static std::string Block() {
        return std::string(reinterpret_cast<const char*>(g_saveSystem.GetBinary()), g_saveSystem.GetBinaryLength());
    }
};

// The bool argument means different things in the two kinds of call: for SaveGameAndProfileRequest
// it selects the save name "quicksave", for the initial request it sets finalSave.
TEST_F(ScriptSaveGameTest, RequestsBuildTheirRecords) {
    const struct {
        const char* call;
        int32_t mode;
        bool initial, finalSave;
        const char* level;
        const char* checkpoint;
        const char* kind;
    } cases[] = {
        {"QSaveGameSystem.SaveGameRequest(\"cp1\")", 0, false, false, "", "cp1", ""},
        {"QSaveGameSystem.SaveGameAndProfileRequest(\"cp2\", true)", 2, false, false, "", "cp2", "quicksave"},
        {"QSaveGameSystem.SaveGameAndProfileRequest(\"cp3\", false)", 2, false, false, "", "cp3", ""},
        {"QSaveGameSystem.InitialSaveGameAndProfileRequest(\"l1\", \"cp4\", true)", 2, true, true, "l1", "cp4", ""},
        {"QSaveGameSystem.InitialSaveGameAndProfileRequest(\"l2\", \"cp5\", false)", 2, true, false, "l2", "cp5", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(std::string("answer <- ") + c.call)) << c.call;
        // Asynchronous requests are accepted; a final save is written at once, and without a profile fails.
        EXPECT_EQ(Global("answer").Bool(), !c.finalSave) << c.call;
        // Asynchronous requests may still be running when the script call returns, so the record
        // is read after waiting.
        g_saveSystem.WaitForSave();
        const CSaveRequest& r = g_saveSystem.GetRequest();
        EXPECT_EQ(r.mode, c.mode) << c.call;
        EXPECT_FALSE(r.immediate) << c.call;
        EXPECT_EQ(r.areaInitial, c.initial) << c.call;
        EXPECT_EQ(r.finalSave, c.finalSave) << c.call;
        EXPECT_STREQ(r.areaName.c_str(), c.level) << c.call;
        EXPECT_STREQ(r.checkpoint.c_str(), c.checkpoint) << c.call;
        EXPECT_STREQ(r.saveName.c_str(), c.kind) << c.call;
    }
}

TEST_F(ScriptSaveGameTest, SaveWriterFillsTheMetaMapOnce) {
    // The request comes first because the writer takes the checkpoint and the initial and final
    // flags from its record. Its own answer isn't checked here.
    ASSERT_TRUE(
        Run("world <- { function GetDifficulty() { return 2.7 } }\n"
            "QSaveGameSystem.InitialSaveGameAndProfileRequest(\"l0\", \"cp\", true)"));
    SetRegisteredWorld(Global("world"));
    ASSERT_TRUE(Run("first <- QSaveGameSystem.CreateSaveWriter(\"l1\")"));
    EXPECT_TRUE(Global("first").Bool());
    EXPECT_EQ(g_saveSystem.GetWriterKind(), 0);
    EXPECT_EQ(g_saveSystem.GetBinaryCapacity(), 1000000u);
    EXPECT_EQ(Meta("area_initial"), "true");
    // The level is the writer's argument, l1, and not the l0 named in the request.
    EXPECT_EQ(Meta("level"), "l1");
    EXPECT_EQ(Meta("checkpoint"), "cp");
    // The script returns 2.7 and the map holds the whole number, so the fraction is dropped.
    EXPECT_EQ(Meta("difficulty"), "2");
    EXPECT_EQ(Meta("final_save"), "true");
    // While the block is open a second writer is refused and the meta map stays.
    ASSERT_TRUE(
        Run("second <- QSaveGameSystem.CreateSaveWriter(\"l9\"); profile <- QSaveGameSystem.CreateProfileWriter()"));
    EXPECT_FALSE(Global("second").Bool());
    EXPECT_FALSE(Global("profile").Bool());
    EXPECT_EQ(Meta("level"), "l1");

    // Not final, and a world whose difficulty is no number.
    g_saveSystem.EndBinary();
    ASSERT_TRUE(
        Run("world2 <- { function GetDifficulty() { return \"hard\" } }\n"
            "QSaveGameSystem.SaveGameRequest(\"cp2\")"));
    SetRegisteredWorld(Global("world2"));
    ASSERT_TRUE(Run("QSaveGameSystem.CreateSaveWriter(\"l2\")"));
    EXPECT_EQ(Meta("area_initial"), "false");
    EXPECT_EQ(Meta("difficulty"), "0");
    // The two flags differ: area_initial is written as "false", while final_save is left out
    // altogether. Its absence also shows that the value from the first writer did not survive.
    EXPECT_FALSE(g_saveSystem.HasMeta(String("final_save")));
}

TEST_F(ScriptSaveGameTest, WritersAppendToTheOpenBlockOnly) {
    ASSERT_TRUE(
        Run("closed <- [QSaveGameSystem.Write(\"ab\"), QSaveGameSystem.WriteObject(7)]\n"
            "QSaveGameSystem.WriteBinaryMarker()"));
    // With no block open, both writes report false, and the marker call doesn't open one either.
    EXPECT_FALSE(Global("closed").GetValueAt(0).Bool());
    EXPECT_FALSE(Global("closed").GetValueAt(1).Bool());
    EXPECT_FALSE(g_saveSystem.HasBinary());

    ASSERT_TRUE(
        Run("opened <- QSaveGameSystem.CreateProfileWriter(); QSaveGameSystem.WriteBinaryMarker()\n"
            "object <- QSaveGameSystem.WriteObject(7); text <- QSaveGameSystem.Write(\"ab\")"));
    EXPECT_TRUE(Global("opened").Bool());
    EXPECT_EQ(g_saveSystem.GetWriterKind(), 1);
    EXPECT_TRUE(Global("object").Bool());
    EXPECT_TRUE(Global("text").Bool());
    // The literal is split before "ab" because a and b are hex digits and would otherwise be read
    // as part of the preceding escape. The explicit 15 keeps the zero bytes: 13 from the marker
    // and the object, then 2 of plain text with no terminator.
    EXPECT_EQ(Block(), std::string("BIN\x0D\xF0\xAD\xBA\x01\x00\x07\x00\x00\x00"
                                   "ab",
                                   15));
}

TEST_F(ScriptSaveGameTest, TheBlockGrowsByAMillionPastWhatIsWritten) {
    ASSERT_TRUE(g_saveSystem.BeginBinary(0));
    EXPECT_FALSE(g_saveSystem.BeginBinary(1));
    // Leaves exactly one byte free in the first 1000000, so the next write of two bytes has to
    // cross the limit.
    const std::string big(999999, 'x');
    ASSERT_TRUE(g_saveSystem.WriteBinary(big.data(), uint32_t(big.size())));
    EXPECT_EQ(g_saveSystem.GetBinaryCapacity(), 1000000u);
    ASSERT_TRUE(g_saveSystem.WriteBinary("yz", 2));
    EXPECT_EQ(g_saveSystem.GetBinaryCapacity(), 2000002u);
    EXPECT_EQ(g_saveSystem.GetBinaryLength(), 1000001u);
    // The x bytes fill indexes 0 to 999998, y takes 999999, the last place of the old size, and z
    // lands on 1000000, the first place beyond it.
    EXPECT_EQ(g_saveSystem.GetBinary()[1000000], 'z');
}

}  // namespace
