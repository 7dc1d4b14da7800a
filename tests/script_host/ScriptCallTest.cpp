// CScriptCall, the world callbacks, console-variable listeners and localisation.
#include <functional>
#include <string>

#include "ScriptHostFixture.h"
#include "console/CVarTable.h"
#include "script/host/ScriptListenerMap.h"
#include "script/host/ScriptNames.h"

namespace {

// Each test gets a script table `obj` with one function that counts its arguments, one that
// returns its argument and one that throws.
class ScriptCallTest : public ScriptHostTest {
protected:
    void SetUp() override {
        ScriptHostTest::SetUp();
        // Count adds 1 to vargc because vargc leaves out `this`, while the call object counts it.
        // The base set-up must have run before, as Run needs the host.
        ASSERT_TRUE(Run(R"(
            calls <- []
            obj <- {
                Count = function(...) { return vargc + 1 }
                Echo = function(x) { return x }
                Fail = function() { throw "inside" }
            }
        )")) << s_compileErrors;
        obj = Global("obj");
    }
    void TearDown() override {
        // The reference is dropped before the base class takes the host down, so the object is not
        // released after its VM.
        obj.SetNull();
        ScriptHostTest::TearDown();
    }
    // Runs a call already filled by the test. `out` starts as null, so a failed call also shows up
    // as null.
    ScriptObject Echo(CScriptCall& call) {
        ScriptObject out;
        call.CallWithResult(out);
        return out;
    }
    ScriptObject obj;
};

TEST_F(ScriptCallTest, AMissingFunctionFailsSilentlyWithTheStackUnchanged) {
    const int32_t top = Top();
    // Starts as a table, so that the null checked below must have been written by CallWithResult.
    ScriptObject out = ScriptVM::CreateTable();
    CScriptCall call;
    // Pushing an argument after the lookup failed must be harmless; otherwise the chained style
    // would need a check after each step.
    call.BeginMethodByName(obj, "NoSuchFunction").PushInt(1);
    call.CallWithResult(out);
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(Top(), top);
    EXPECT_TRUE(s_printed.empty()) << "the error handler ran: " << s_printed;
    // Finish after CallWithResult must not pop a second time, hence the second check of the
    // height.
    call.Finish();
    EXPECT_EQ(Top(), top);
}

TEST_F(ScriptCallTest, AnErrorInsideGoesToTheHandlerAndYieldsNull) {
    const int32_t top = Top();
    ScriptObject out;
    CScriptCall call;
    call.BeginMethodByName(obj, "Fail").CallWithResult(out);
    EXPECT_TRUE(out.IsNull());
    // Unlike a missing function, an error thrown inside reaches the error handler, which prints
    // its text.
    EXPECT_NE(s_printed.find("inside"), std::string::npos);
    EXPECT_TRUE(call.IsDone());
    call.Finish();
    EXPECT_EQ(Top(), top);

    // Without a result the call is finished once.
    CScriptCall().BeginMethodByName(obj, "Fail").Finish();
    // The temporary has been destroyed by now, so this also covers what its destructor does after
    // Finish.
    EXPECT_EQ(Top(), top);
}

TEST_F(ScriptCallTest, ArgumentsCountThisAndArriveWithTheirTypes) {
    CScriptCall call;
    call.BeginMethodByName(obj, "Count").PushInt(1).PushFloat(2.0f).PushString("three");
    // Three pushed values and `this`. The script side arrives at the same 4 by vargc 3 plus 1.
    EXPECT_EQ(call.GetArgCount(), 4);
    EXPECT_EQ(Echo(call).Integer(), 4);

    // Type word and payload are compared raw, so a bool 1 cannot pass for an integer 1.
    // PushBool(2) must arrive as payload 1, and -7 as its 32-bit pattern 0xFFFFFFF9 with nothing
    // above it.
    struct Case {
        const char* what;
        std::function<void(CScriptCall&)> push;
        uint32_t type;
        uintptr_t payload;
    };
    int marker = 0;
    const Case cases[] = {
        {"bool 2", [](CScriptCall& c) { c.PushBool(2); }, 0x10003u, 1},
        {"bool 0", [](CScriptCall& c) { c.PushBool(0); }, 0x10003u, 0},
        {"int", [](CScriptCall& c) { c.PushInt(-7); }, 0x50001u, uint32_t(-7)},
        {"user pointer", [&](CScriptCall& c) { c.PushUserPointer(&marker); }, 0xBu,
         reinterpret_cast<uintptr_t>(&marker)},
        {"object", [&](CScriptCall& c) { c.PushObject(obj); }, uint32_t(SCTYPE_TABLE), obj.m_Payload},
    };
    for (const Case& c : cases) {
        CScriptCall echo;
        echo.BeginMethodByName(obj, "Echo");
        c.push(echo);
        EXPECT_EQ(echo.GetArgCount(), 2) << c.what;
        ScriptObject out = Echo(echo);
        EXPECT_EQ(out.m_Type, c.type) << c.what;
        EXPECT_EQ(out.m_Payload, c.payload) << c.what;
    }
    // Strings are compared by content, since the address in the payload is not known beforehand.
    CScriptCall text;
    EXPECT_STREQ(Echo(text.BeginMethodByName(obj, "Echo").PushString("abc")).String()->Text(), "abc");
}

TEST_F(ScriptCallTest, ClosuresRunWithTheRootTableAsThis) {
    ASSERT_TRUE(Run("function WhoAmI() { return this == getroottable() }"));
    ScriptObject out;
    // No object is given here, so the root table has to be supplied as `this` by the call itself.
    CScriptCall().BeginClosure(Global("WhoAmI")).CallWithResult(out);
    EXPECT_EQ(out.m_Type, 0x10003u);
    EXPECT_EQ(out.m_Payload, 1u);
}

TEST_F(ScriptCallTest, WorldCallbacksNeedARegisteredWorld) {
    ASSERT_TRUE(Run(R"(
        world <- {
            log = ""
            Update = function(dt) { log += "U" + dt + " " }
            WarmupUpdate = function(dt) { log += "W" + dt + " " }
            PostPhysics = function() { log += "P " }
            PausedUpdate = function() { log += "Z " }
        }
    )"));
    const int32_t top = Top();
    CallWorldUpdate(0.5f);
    CallWorldPostPhysics();
    // The global named `world` already exists, but the name alone does not count: without
    // registration no function runs and no error is left.
    EXPECT_STREQ(Global("world").GetValueByName("log").String()->Text(), "");
    EXPECT_EQ(LastError(), "<none>");

    SetRegisteredWorld(Global("world"));
    CallWorldUpdate(0.5f);
    CallWorldWarmupUpdate(0.25f);
    CallWorldPostPhysics();
    CallWorldPausedUpdate();
    // The log holds the calls in order with their times, and the two callbacks without a time add
    // none.
    EXPECT_STREQ(Global("world").GetValueByName("log").String()->Text(), "U0.5 W0.25 P Z ");
    EXPECT_EQ(Top(), top);
}

TEST_F(ScriptCallTest, OnlyTheFirstListenerOfAVariableIsCalled) {
    ASSERT_TRUE(Run(R"(
        heard <- ""
        function First() { ::heard += "1" }
        function Second() { ::heard += "2" }
    )"));
    ASSERT_TRUE(AddCVarListener("g_enable_blood", Global("First")));
    ASSERT_TRUE(AddCVarListener("g_enable_blood", Global("Second")));
    // Both listeners are stored although a change reaches only the first.
    EXPECT_EQ(g_pScriptHost->listeners.Count(), 2u);
    EXPECT_FALSE(AddCVarListener("no_such_variable_anywhere", Global("First")));
    EXPECT_EQ(g_pScriptHost->listeners.Count(), 2u);

    const int32_t old = g_enable_blood.GetInt();
    // A nonzero value becomes 0 and 0 becomes 1, so this is always a real change. Setting the old
    // value back is the second change, which gives "11", and leaves the variable as it was for
    // other tests.
    g_enable_blood.SetInt(old ? 0 : 1);
    EXPECT_STREQ(Global("heard").String()->Text(), "1");
    g_enable_blood.SetInt(old);
    EXPECT_STREQ(Global("heard").String()->Text(), "11");
}

TEST_F(ScriptCallTest, LocalizationAsksTheScriptsStringTable) {
    ASSERT_TRUE(Run(R"(
        q_StringTable <- {
            texts = { hello = "Hallo", number = 5 }
            Get = function(key) { return key in texts ? texts[key] : null }
            Has = function(key) { return key in texts }
        }
    )"));
    // Before the initial script the host holds no root table: nothing is asked.
    EXPECT_EQ(Localize(String("hello")), String());
    EXPECT_FALSE(HasLocalizedString(String("hello")));

    // From here on the host has its root table, and the same questions reach q_StringTable.
    LoadInitScript();
    const int32_t top = Top();
    EXPECT_STREQ(Localize(String("hello")).c_str(), "Hallo");
    // Get returns the integer 5 here. A result that is not a string counts as no text, just like
    // the null for a missing key.
    EXPECT_EQ(Localize(String("number")), String());
    EXPECT_EQ(Localize(String("missing")), String());
    EXPECT_TRUE(HasLocalizedString(String("hello")));
    EXPECT_FALSE(HasLocalizedString(String("missing")));
    EXPECT_EQ(Top(), top);
}

TEST(ScriptListenerMapTest, PairsAreFoundByNameIdentityAndDuplicatesGoAfter) {
    ScriptListenerMap map;
    // Inserted in neither alphabetical nor reverse order, so the map has to place them itself.
    const String names[] = {String("listen_c"), String("listen_a"), String("listen_b")};
    for (const String& name : names) {
        ScriptListenerPair* inserted = map.Insert(name, ScriptObject());
        ASSERT_NE(inserted, nullptr);
        EXPECT_EQ(inserted->key, name);
    }
    ScriptObject second;
    second = 2;
    // A second pair under an existing name adds to the count. The first pair holds null and this
    // one 2, which tells them apart in the loop below.
    map.Insert(String("listen_a"), second);
    ASSERT_EQ(map.Count(), 4u);
    for (const String& name : names) {
        ScriptListenerPair* found = map.Find(name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->key, name);
        EXPECT_TRUE(found->value.IsNull()) << "the first pair of a name is found";
    }
    EXPECT_EQ(map.Find(String("listen_missing")), nullptr);
    // The order follows the address of the name's text and not its spelling. Pairs with the same
    // name have equal addresses, hence less or equal.
    for (uint32_t i = 1; i < map.Count(); ++i) EXPECT_LE(uintptr_t(map[i - 1].key.Get()), uintptr_t(map[i].key.Get()));
    // A further pair of a name goes right after the name's first pair, ahead of the later ones.
    ScriptObject third;
    third = 3;
    ScriptListenerPair* inserted = map.Insert(String("listen_a"), third);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted, map.Find(String("listen_a")) + 1);
    // The pairs of "listen_a" now hold null, 3 and 2: the newest one sits second and pushes the
    // older duplicate back.
    EXPECT_EQ(inserted[1].value.Integer(), 2);
    map.Clear();
    EXPECT_EQ(map.Count(), 0u);
}

}  // namespace
