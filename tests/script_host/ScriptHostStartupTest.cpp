// Script host start-up and shutdown: the libraries kept, silent output, the crash hook and the names.
#include <set>
#include <string>
#include <vector>

#include "../SanitizerRuntime.h"
#include "ScriptHostFixture.h"
#include "core/CrashReport.h"
#include "core/FileSystem.h"
#include "script/host/ScriptErrors.h"
#include "script/host/ScriptNames.h"
#include "script/vm/SCSharedState.h"

namespace {

// Checks the root table by name in both directions: names that scripts must find, and standard
// stream and system names that must be absent.
TEST_F(ScriptHostTest, StartupKeepsTheFileBlobMathAndStringLibrariesOnly) {
    const ScriptObject root = Root();
    for (const char* name : {"file", "blob", "sqrt", "rand", "PI", "format", "split", "regexp", "loadfile", "dofile",
                             "writeclosuretofile", "print"})
        EXPECT_TRUE(root.Exists(name)) << name;
    for (const char* name : {"stdout", "stdin", "stderr", "system", "getenv"}) EXPECT_FALSE(root.Exists(name)) << name;
    EXPECT_EQ(Global("file").m_Type, uint32_t(SCTYPE_CLASS));
    void* tag = nullptr;
    ASSERT_TRUE(sc_getobjtypetag(Global("file"), &tag));
    // The tags are plain numbers cast to pointers. They serve as identities to compare and are not
    // addresses to follow.
    EXPECT_EQ(tag, reinterpret_cast<void*>(uintptr_t(0x80000001)));
    ASSERT_TRUE(sc_getobjtypetag(Global("blob"), &tag));
    EXPECT_EQ(tag, reinterpret_cast<void*>(uintptr_t(0x80000002)));
    // Start-up and the tag queries must leave the stack empty.
    EXPECT_EQ(Top(), 0);
}

TEST_F(ScriptHostTest, PrintAndCompileErrorsGoOnlyToTheSilentSinks) {
    // Compares the function pointers in the shared state directly, so a replaced sink shows up
    // even if it happens to behave the same.
    EXPECT_EQ(vm()->m_pSharedState->m_pPrintFunc, &ScriptPrintSink);
    EXPECT_EQ(vm()->m_pSharedState->m_pCompilerErrorHandler, &ScriptCompileErrorSink);
    ASSERT_TRUE(Run("print(\"hello\")"));
    EXPECT_EQ(s_printed, "hello");
    EXPECT_FALSE(Run("local = ;"));
    EXPECT_FALSE(s_compileErrors.empty());

    // Without the test hooks, as in the game, nothing reaches anyone and nothing breaks.
    g_scriptSinkTestHooks = ScriptSinkTestHooks();
    // Clears what the hooked half of the test captured; otherwise the checks at the end would see
    // the old text.
    s_printed.clear();
    s_compileErrors.clear();
    // The throw doesn't turn the result false, because the text compiled and Run reports nothing
    // else.
    EXPECT_TRUE(Run("print(\"hello\"); throw \"oops\""));
    EXPECT_FALSE(Run("local = ;"));
    EXPECT_TRUE(s_printed.empty());
    EXPECT_TRUE(s_compileErrors.empty());
}

TEST_F(ScriptHostTest, ScriptsOpenFilesThroughTheFileClass) {
    const std::string text = "abc";
    // The name exists in memory only, so a successful open shows that the script class file goes
    // through g_fileSystem.
    ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(String("hosttest/read.txt"), text.data(), int(text.size())));
    ASSERT_TRUE(Run("local f = file(\"hosttest/read.txt\", \"rb\"); fileLength <- f.len(); f.close()"));
    EXPECT_EQ(Global("fileLength").m_Type, uint32_t(SCTYPE_INTEGER));
    EXPECT_EQ(Global("fileLength").Integer(), 3);
    // The registration belongs to the global file system, which the fixture does not reset, so the
    // test removes it.
    g_fileSystem->UnregisterMemoryFile(String("hosttest/read.txt"));
}

TEST_F(ScriptHostTest, StartupInstallsTheCrashHookAndDestroyRemovesIt) {
    EXPECT_EQ(ScriptCallStackProvider, &WriteScriptCallStack);
    // Destroying must also clear the global hook, or a later crash report would walk the call
    // stack of a VM that no longer exists.
    DestroyScriptHost();
    EXPECT_EQ(ScriptCallStackProvider, nullptr);
    EXPECT_EQ(g_pScriptVM, nullptr);
    EXPECT_TRUE(ScriptNames::Update.IsNull());
    // The host starts again in the same process.
    ScriptSystemStartup();
    // From here TearDown has a running host to destroy, the second one of this test.
    ASSERT_NE(g_pScriptVM, nullptr);
    EXPECT_EQ(ScriptCallStackProvider, &WriteScriptCallStack);
    EXPECT_TRUE(ScriptNames::Update.IsString());
}

TEST_F(ScriptHostTest, ShutdownReleasesListenersCallsReleaseOnceAndDropsWorldThenRoot) {
    // Release counts its own calls in a root variable. That variable can still be read after
    // ShutdownScripts, which drops the host's handles but leaves the VM running.
    ASSERT_TRUE(Run("releases <- 0; world <- { Release = function() { ::releases++; } }; function Listener() {}"));
    LoadInitScript();  // takes the root handle; no init.nut exists here
    SetRegisteredWorld(Global("world"));
    ASSERT_TRUE(AddCVarListener("g_enable_blood", Global("Listener")));
    ASSERT_EQ(g_pScriptHost->listeners.Count(), 1u);

    ShutdownScripts();
    EXPECT_EQ(g_pScriptHost->listeners.Count(), 0u);
    EXPECT_EQ(Global("releases").Integer(), 1);
    ScriptObject world, root;
    GetScriptWorld(world);
    GetScriptRootTable(root);
    EXPECT_TRUE(world.IsNull());
    EXPECT_TRUE(root.IsNull());
    // The world handle is already null, so a repeated shutdown has nothing to call and the counter
    // stays at 1.
    ShutdownScripts();
    EXPECT_EQ(Global("releases").Integer(), 1);
}

TEST_F(ScriptHostTest, ShutdownWithoutAWorldReleasesListenersAndRootOnly) {
    ASSERT_TRUE(Run("function Listener() {}"));
    LoadInitScript();
    ASSERT_TRUE(AddCVarListener("g_enable_blood", Global("Listener")));
    // The temporary handle from Root() adds one reference in both readings and cancels out. The
    // difference of 1 is therefore the handle that LoadInitScript took.
    const uint32_t rootRefs = Root().RefCounted()->m_uRef;
    ShutdownScripts();
    EXPECT_EQ(g_pScriptHost->listeners.Count(), 0u);
    EXPECT_EQ(Root().RefCounted()->m_uRef, rootRefs - 1);
    // With no world set, shutdown must not attempt the Release call; an error text here would show
    // that it did.
    EXPECT_EQ(LastError(), "<none>");
}

TEST_F(ScriptHostTest, HandlesHeldPastTheHostCountNothing) {
    // Two handles on one table, so the test covers release by assignment as well as by SetNull.
    ScriptObject table = ScriptVM::CreateTable();
    ScriptObject copy = table;
    // Abandoned on purpose: nothing may free it once the VM is gone.
    IgnoreLeakOf(table.RefCounted());
    DestroyScriptHost();
    // Both handles name freed memory now; releasing them must not touch it.
    copy = ScriptObject();
    table.SetNull();
    // Brings the host back so that TearDown destroys a live one.
    ScriptSystemStartup();
}

TEST_F(ScriptHostTest, NamesAreDistinctInternedStringsSharedWithScriptLiterals) {
    // The exact number of name records. Adding or removing a name means changing it here too.
    ASSERT_EQ(g_scriptNameRecordCount, 338u);
    std::set<std::string> texts;
    std::vector<ScriptObject> held;
    std::vector<uint32_t> counts;
    for (size_t i = 0; i < g_scriptNameRecordCount; ++i) {
        const SCRawObject& key = *g_scriptNameRecords[i].object;
        ASSERT_TRUE(key.IsString()) << g_scriptNameRecords[i].name;
        EXPECT_STREQ(key.String()->Text(), g_scriptNameRecords[i].name);
        texts.insert(g_scriptNameRecords[i].name);
        // The extra handle keeps the string alive through the release below, so its count can
        // still be read. It is added before the count is taken and is therefore part of it.
        held.emplace_back(key);
        counts.push_back(key.String()->m_uRef);
    }
    // A set drops duplicates, so equal sizes prove that no two records share a text.
    EXPECT_EQ(texts.size(), g_scriptNameRecordCount);
    // Each key holds exactly one reference, which the release gives back.
    ReleaseScriptNames(g_scriptNameRecords, g_scriptNameRecordCount);
    for (size_t i = 0; i < held.size(); ++i) {
        // The count falls by exactly one: a smaller drop would leak the string, a larger one would
        // free it under its other holders.
        EXPECT_EQ(held[i].String()->m_uRef, counts[i] - 1) << g_scriptNameRecords[i].name;
        EXPECT_TRUE(g_scriptNameRecords[i].object->IsNull());
    }
    // The keys are null at this point and must be filled again before the lookups below and before
    // TearDown.
    InternScriptNames(g_scriptNameRecords, g_scriptNameRecordCount);
    // The text of a key can differ from its field name, as m_ot and "__ot" show, so lookups depend
    // on the record's text.
    EXPECT_STREQ(ScriptNames::m_ot.String()->Text(), "__ot");
    EXPECT_STREQ(ScriptNames::m_set.String()->Text(), "_set");

    // The key and a script literal of the same text are one string object, and find the same slot.
    ASSERT_TRUE(Run("literal <- \"Update\"; filled <- { X = 7, Update = 3 }"));
    // Equal payloads mean the same string object, not merely equal characters.
    EXPECT_EQ(Global("literal").m_Payload, ScriptNames::Update.m_Payload);
    EXPECT_EQ(Global("filled").GetInt(ScriptNames::X), 7);
    EXPECT_EQ(Global("filled").GetInt(ScriptNames::Update), 3);
}

TEST(ScriptNamesTest, InterningAnEmptyRangeDoesNothing) {
    // With a count of 0 the null pointer must not be read.
    InternScriptNames(nullptr, 0);
    ReleaseScriptNames(nullptr, 0);
}

TEST(ScriptNamesTest, KeysAreNullBeforeStartup) {
    // No VM in this test: the host's core static built the record only.
    ASSERT_EQ(g_pScriptVM, nullptr);
    // The host record exists before any start-up while the VM does not. This is a plain TEST
    // because the fixture would start the VM.
    ASSERT_NE(g_pScriptHost, nullptr);
    EXPECT_TRUE(ScriptNames::q_World.IsNull());
    EXPECT_TRUE(ScriptNames::GetAchievementTier.IsNull());
}

}  // namespace
