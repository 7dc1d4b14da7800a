// Script loading: the folder in use, both file forms in either folder, failures, the initial script.
#include <string>
#include <vector>

#include "ScriptHostFixture.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "script/vm/SCClosureStream.h"

namespace {

// Adds memory files and a saved setting to the host fixture. Both live in globals that outlast a
// test, so whatever a test registers or changes is undone in TearDown.
class ScriptLoaderTest : public ScriptHostTest {
protected:
    void SetUp() override {
        ScriptHostTest::SetUp();
        // Saved after the base SetUp; TearDown writes it back before the host is destroyed.
        m_oldUse = s_scripts_compiled_use.GetInt();
    }
    void TearDown() override {
        s_scripts_compiled_use.SetInt(m_oldUse);
        for (const std::string& name : m_files) g_fileSystem->UnregisterMemoryFile(String(name.c_str()));
        ScriptHostTest::TearDown();
    }
    // The assertion leaves this helper only, not the calling test. A name that failed to register
    // is not recorded, so TearDown doesn't try to remove it.
    void File(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(String(name.c_str()), bytes.data(), int(bytes.size())));
        m_files.push_back(name);
    }
    // The compiled-script form of the source.
    static std::string Compiled(const std::string& source) {
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "compiled.nut");
        EXPECT_FALSE(main.IsNull());
        std::string bytes;
        vm()->Push(main);
        // Writes the closure on top of the stack, hence the push before and the pop after. The
        // lambda captures nothing and so converts to a plain function pointer; the target string
        // travels through the user argument. Returning size reports that the whole block was
        // taken.
        EXPECT_EQ(sc_writeclosure(
                      vm(),
                      [](void* user, const void* data, int32_t size) {
                          static_cast<std::string*>(user)->append(static_cast<const char*>(data), size_t(size));
                          return size;
                      },
                      &bytes),
                  SC_OK);
        vm()->Pop();
        return bytes;
    }
    static std::string Which() {
        ScriptObject which = Global("which");
        return which.IsString() ? which.String()->Text() : "<none>";
    }

    int32_t m_oldUse = 1;
    std::vector<std::string> m_files;
};

TEST_F(ScriptLoaderTest, TheSettingChoosesTheFolder) {
    // The same file name exists in both folders with different text, so the value of which tells
    // which one was run.
    File("data/scripts/loadertest.nut", "which <- \"source folder\"");
    File("data/scriptsbin/loadertest.nut", "which <- \"compiled folder\"");
    s_scripts_compiled_use.SetInt(0);
    EXPECT_STREQ(GetScriptFolder().c_str(), "data/scripts/");
    EXPECT_TRUE(DoScriptFile("loadertest.nut"));
    EXPECT_EQ(Which(), "source folder");
    s_scripts_compiled_use.SetInt(1);
    EXPECT_STREQ(GetScriptFolder().c_str(), "data/scriptsbin/");
    EXPECT_TRUE(DoScriptFile("loadertest.nut"));
    EXPECT_EQ(Which(), "compiled folder");
}

TEST_F(ScriptLoaderTest, EitherFormLoadsFromEitherFolder) {
    const std::string compiled = Compiled("which <- \"compiled form\"");
    // Guards the two index reads below.
    ASSERT_GE(compiled.size(), 2u);
    // The cast is needed because char may be signed, and 0xFA would then compare as a negative
    // number.
    EXPECT_EQ(uint8_t(compiled[0]), 0xFA);
    EXPECT_EQ(uint8_t(compiled[1]), 0xFA);
    // The forms are crossed on purpose: compiled bytes in the source folder and source text in the
    // compiled folder. Both load, so the form can't be decided by the folder.
    File("data/scripts/compiledhere.nut", compiled);
    File("data/scriptsbin/sourcehere.nut", "which <- \"source form\"");
    s_scripts_compiled_use.SetInt(0);
    EXPECT_TRUE(DoScriptFile("compiledhere.nut"));
    EXPECT_EQ(Which(), "compiled form");
    s_scripts_compiled_use.SetInt(1);
    EXPECT_TRUE(DoScriptFile("sourcehere.nut"));
    EXPECT_EQ(Which(), "source form");
}

TEST_F(ScriptLoaderTest, FailuresAndErrorsGiveTheirResults) {
    s_scripts_compiled_use.SetInt(0);
    File("data/scripts/raises.nut", "which <- \"ran\"; throw \"boom\"");
    File("data/scripts/broken.nut", "function (");
    // Compared again at the end, so a stack slot left behind by one of the failures in between is
    // noticed.
    const int32_t top = Top();

    // A missing file is reported by the result alone and leaves both sinks empty.
    EXPECT_FALSE(DoScriptFile("nothing_here.nut"));
    EXPECT_TRUE(s_printed.empty());
    EXPECT_TRUE(s_compileErrors.empty());

    EXPECT_TRUE(DoScriptFile("raises.nut")) << "a main function that raises still counts as loaded";
    EXPECT_EQ(Which(), "ran");
    // The text of a runtime error arrives through the print sink, unlike a syntax error, which
    // goes to the compile error sink.
    EXPECT_NE(s_printed.find("boom"), std::string::npos);

    EXPECT_FALSE(DoScriptFile("broken.nut"));
    EXPECT_FALSE(s_compileErrors.empty());
    // RunScriptFile takes the full path, while DoScriptFile puts the current folder in front of
    // the name.
    EXPECT_FALSE(RunScriptFile("data/scripts/nothing_here.nut"));

    // An over-long name fails cleanly instead of overrunning a path buffer.
    const std::string longName(size_t(kMaxScriptPathLength), 'n');
    // The name alone already has kMaxScriptPathLength characters, so adding the folder takes it
    // past the limit.
    EXPECT_FALSE(DoScriptFile(longName.c_str()));
    EXPECT_EQ(Top(), top);
}

TEST_F(ScriptLoaderTest, CompilingABufferGivesTheMainClosureOrNull) {
    const int32_t top = Top();
    const std::string bad = "local x = = 1";
    // A failed compile gives a null object and leaves nothing on the stack, so callers have
    // nothing to pop.
    EXPECT_TRUE(sc_compilebuffer(bad.data(), int32_t(bad.size()), "bad buffer").IsNull());
    EXPECT_EQ(Top(), top);
    const std::string good = "return 6 * 7";
    ScriptObject main = sc_compilebuffer(good.data(), int32_t(good.size()), "unnamed c++ buffer");
    EXPECT_EQ(main.m_Type, uint32_t(SCTYPE_CLOSURE));
    EXPECT_EQ(Top(), top);
    ScriptObject out;
    CScriptCall().BeginClosure(main).CallWithResult(out);
    EXPECT_EQ(out.Integer(), 42);
}

TEST_F(ScriptLoaderTest, TheInitialScriptGetsItsRootValuesAndRuns) {
    s_scripts_compiled_use.SetInt(0);
    // The script reads SCRIPT_PATH and SCRIPT_BINARY itself, so both must be in the root table
    // before it runs. With the setting at 0 the result is "data/scripts/" + "src".
    File("data/scripts/init.nut", "sawLoaded <- SCRIPT_PATH + (SCRIPT_BINARY ? \"bin\" : \"src\")");
    EXPECT_FALSE(AreScriptsLoaded());
    EXPECT_TRUE(LoadInitScript());
    EXPECT_TRUE(AreScriptsLoaded());
    ScriptObject root;
    GetScriptRootTable(root);
    // Equal payloads show that the stored handle refers to the root table itself and not to a
    // copy.
    EXPECT_EQ(root.m_Payload, Root().m_Payload);
    ScriptObject path = root.GetValueByName("SCRIPT_PATH");
    ASSERT_TRUE(path.IsString());
    EXPECT_STREQ(path.String()->Text(), "data/scripts/");
    EXPECT_EQ(root.GetValueByName("SCRIPT_BINARY").m_Type, 0x10003u);
    EXPECT_STREQ(Global("sawLoaded").String()->Text(), "data/scripts/src");

    // Searches the whole callback list because the position of the hook, and whether others are
    // present, is not fixed.
    bool hooked = false;
    for (uint32_t i = 0; i < g_enable_blood.callbacks.Count(); ++i)
        hooked |= g_enable_blood.callbacks[i] == &OnListenedCVarChanged;
    EXPECT_TRUE(hooked);
}

TEST_F(ScriptLoaderTest, AMissingInitialScriptIsReportedByTheResultOnly) {
    s_scripts_compiled_use.SetInt(1);
    EXPECT_FALSE(LoadInitScript());
    // The loaded state is set even though the file was not found, so it can't stand in for the
    // result of LoadInitScript.
    EXPECT_TRUE(AreScriptsLoaded());
    ScriptObject binary = Root().GetValueByName("SCRIPT_BINARY");
    // The type is the same as with the setting at 0; the payload carries the setting. Both root
    // values are there although no script ran.
    EXPECT_EQ(binary.m_Type, 0x10003u);
    EXPECT_EQ(binary.m_Payload, 1u);
    const std::string path = Root().GetValueByName("SCRIPT_PATH").String()->Text();
    EXPECT_EQ(path.back(), '/');
}

}  // namespace
