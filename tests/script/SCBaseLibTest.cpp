// Base library: registration, the root functions, threads, number parsing and the printed form of floats.
#include <cmath>
#include <limits>

#include "ScriptBaseLibFixture.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCBaseLib.h"
#include "script/vm/SCTable.h"

namespace {

// Calls the script base library through the root table and checks results, error texts and the VM
// state left behind. Most tests use CallRoot, which runs a root function by name, then read the
// returned value, LastError for a failed call or s_Printed for printed text. Tests about threads
// and stack levels run whole scripts instead, since suspension and call depth need real script
// frames. Several tests also inspect VM or shared-state fields directly, because a successful call
// alone would not show what it changed.
TEST_F(BaseLibTest, RootFunctionsAreNamedNativesWithTheirChecks) {
    struct Row {
        const char* name;
        // The count includes this: assert is 2, one argument plus this. A negative count is a
        // minimum, so array with -2 takes a size and an optional fill value.
        int32_t check;
        // The number of per-parameter type masks. Where it is 0, the argument count is checked but
        // types are left to the function itself.
        uint32_t masks;
    } rows[] = {{"seterrorhandler", 2, 0}, {"setdebughook", 2, 0},   {"enabledebuginfo", 2, 0},
                {"getstackinfos", 2, 2},   {"getroottable", 1, 0},   {"setroottable", 2, 0},
                {"getconsttable", 1, 0},   {"setconsttable", 2, 0},  {"assert", 2, 0},
                {"print", 2, 0},           {"compilestring", -2, 3}, {"newthread", 2, 2},
                {"suspend", -1, 0},        {"array", -2, 2},         {"type", 2, 0},
                {"deep_clone", 2, 0},      {"deep_equal", 3, 0}};
    for (const Row& row : rows) {
        SCObject fn = RootValue(row.name);
        // This has to be an ASSERT: the lines below read the value as a native closure, which
        // would be wrong for any other type.
        ASSERT_EQ(fn.m_Type, SCTYPE_NATIVECLOSURE) << row.name;
        EXPECT_STREQ(fn.NativeClosure()->m_Name.String()->Text(), row.name);
        EXPECT_EQ(fn.NativeClosure()->m_nParamsCheck, row.check) << row.name;
        EXPECT_EQ(fn.NativeClosure()->m_TypeCheck.Size(), row.masks) << row.name;
    }
    // The 17 functions above plus _version_, _charsize_ and _intsize_ make 20. A function added to
    // the library needs a new row and a higher count here.
    EXPECT_EQ(v->m_RootTable.Table()->CountUsed(), 20);
    EXPECT_STREQ(RootValue("_version_").String()->Text(), "Custom version based on QuillScript");
    EXPECT_EQ(RootValue("_charsize_").Integer(), 1);
    EXPECT_EQ(RootValue("_intsize_").Integer(), 4);
}

TEST_F(BaseLibTest, NewThreadsPutReplacedBaseFunctionsBack) {
    // Overwrites the native print with an integer, so the check below passes only if sc_newthread
    // registers the base functions again.
    v->m_RootTable.Table()->NewSlot(Str("print"), SCObject(int32_t(5)));
    sc_newthread(v, 16);
    EXPECT_EQ(RootValue("print").m_Type, SCTYPE_NATIVECLOSURE);
    // A root table that is no table receives nothing and breaks nothing.
    sc_pushnull(v);
    ASSERT_EQ(sc_setroottable(v), SC_OK);
    EXPECT_NE(sc_newthread(v, 16), nullptr);
}

TEST_F(BaseLibTest, AssertFollowsTheTruthRule) {
    SCObject emptyArray(SCArray::Create(ss(), 0));
    // Negative zero is listed because its sign bit is set: a test of the raw bits would call it
    // true, while a float comparison with 0 calls it false.
    for (const SCObject& falsy : {SCObject(), SCObject(false), SCObject(int32_t(0)), SCObject(0.0f), SCObject(-0.0f)}) {
        EXPECT_FALSE(CallRoot("assert", {falsy}));
        EXPECT_EQ(LastError(), "assertion failed");
    }
    // Empty strings and empty arrays count as true, so the size of an object plays no part in the
    // rule.
    for (const SCObject& truthy : {Str(""), emptyArray, SCObject(0.5f), SCObject(true)})
        EXPECT_TRUE(CallRoot("assert", {truthy}));
}

TEST_F(BaseLibTest, DebugInfoFlagIsOnForAnyNonNullArgument) {
    // The argument is false yet the flag goes on: what counts is whether the value is null, not
    // whether it is true.
    ASSERT_TRUE(CallRoot("enabledebuginfo", {SCObject(false)}));
    EXPECT_TRUE(ss()->m_bDebugInfo);
    ASSERT_TRUE(CallRoot("enabledebuginfo", {SCObject()}));
    EXPECT_FALSE(ss()->m_bDebugInfo);
}

TEST_F(BaseLibTest, RootAndConstantTables) {
    // Keeps the original root table. Once the empty table other is installed as root, the base
    // functions can no longer be found there by name.
    SCObject root(v->m_RootTable), other(SCTable::Create(ss(), 0)), out;
    // These bad arguments get past the argument count, and with no type masks registered the
    // function body has to refuse them. The two functions word their errors differently.
    EXPECT_FALSE(CallRoot("setroottable", {SCObject(int32_t(3))}));
    EXPECT_EQ(LastError(), "ivalid type");
    EXPECT_FALSE(CallRoot("setconsttable", {SCObject()}));
    EXPECT_EQ(LastError(), "ivalid type, expected table");

    ASSERT_TRUE(CallRoot("setconsttable", {other}, &out));
    EXPECT_TRUE(out.IsNull());
    ASSERT_TRUE(CallRoot("getconsttable", {}, &out));
    EXPECT_TRUE(out.RawEquals(other));

    ASSERT_TRUE(CallRoot("setroottable", {other}, &out));
    EXPECT_TRUE(out.IsNull());
    EXPECT_TRUE(v->m_RootTable.RawEquals(other));
    // Looks getroottable up in the old root table and passes that table as this. The answer is
    // still other, so the function reports the VM's current root and ignores its this.
    ASSERT_TRUE(CallMember(root, "getroottable", {}, &out));
    EXPECT_TRUE(out.RawEquals(other));
}

TEST_F(BaseLibTest, ErrorHandlerAndDebugHook) {
    SCObject handler = Native([](HSCRIPTVM) { return int32_t(0); });
    ASSERT_TRUE(CallRoot("seterrorhandler", {handler}));
    EXPECT_TRUE(v->m_ErrorHandler.RawEquals(handler));
    // An integer is neither a handler nor null. The call succeeds but leaves the earlier handler
    // in place; null, below, is what clears it.
    ASSERT_TRUE(CallRoot("seterrorhandler", {SCObject(int32_t(1))}));
    EXPECT_TRUE(v->m_ErrorHandler.RawEquals(handler));
    ASSERT_TRUE(CallRoot("seterrorhandler", {SCObject()}));
    EXPECT_TRUE(v->m_ErrorHandler.IsNull());
    EXPECT_TRUE(CallRoot("setdebughook", {handler}));
}

TEST_F(BaseLibTest, PrintUsesTheVmTextAndNothingWithoutPrintFunction) {
    ASSERT_TRUE(CallRoot("print", {SCObject(2.5f)}));
    ASSERT_TRUE(CallRoot("print", {SCObject(1e10f)}));
    ASSERT_TRUE(CallRoot("print", {Str(" %d %s")}));
    // The three calls run together with no separator or line break: 2.5, then 1e+010, then the
    // string. The percent signs come through unchanged, so printed text must not be used as a
    // format string.
    EXPECT_EQ(s_Printed, "2.51e+010 %d %s");
    // With no print function set, print must still succeed and simply drop its text.
    ss()->m_pPrintFunc = nullptr;
    EXPECT_TRUE(CallRoot("print", {Str("lost")}));
}

TEST_F(BaseLibTest, ArraysOfAGivenSize) {
    SCObject out;
    // A float size is cut toward zero, so 2.9 gives two elements, and they are null when no fill
    // value is passed.
    ASSERT_TRUE(CallRoot("array", {SCObject(2.9f)}, &out));
    EXPECT_EQ(Items(out), "null,null");
    ASSERT_TRUE(CallRoot("array", {SCObject(int32_t(3)), Str("z")}, &out));
    EXPECT_EQ(Items(out), "z,z,z");
    ASSERT_TRUE(CallRoot("array", {SCObject(int32_t(0))}, &out));
    EXPECT_EQ(out.Array()->Size(), 0u);
    EXPECT_FALSE(CallRoot("array", {SCObject(int32_t(-1))}));
    EXPECT_EQ(LastError(), "negative size");
    // -3.5 is cut to -3, which is still negative, so passing a fill value does not get round the
    // size check.
    EXPECT_FALSE(CallRoot("array", {SCObject(-3.5f), Str("z")}));
    EXPECT_EQ(LastError(), "negative size");
}

TEST_F(BaseLibTest, TypeDeepCloneAndDeepEqual) {
    SCObject out, inner(SCArray::Create(ss(), 0)), outer(SCArray::Create(ss(), 0));
    inner.Array()->Append(SCObject(int32_t(1)));
    outer.Array()->Append(inner);
    ASSERT_TRUE(CallRoot("type", {SCObject(1.0f)}, &out));
    EXPECT_STREQ(out.String()->Text(), "float");
    ASSERT_TRUE(CallRoot("type", {Native([](HSCRIPTVM) { return int32_t(0); })}, &out));
    EXPECT_STREQ(out.String()->Text(), "function");

    SCObject copy;
    ASSERT_TRUE(CallRoot("deep_clone", {outer}, &copy));
    EXPECT_FALSE(copy.RawEquals(outer));
    // The nested array must be a new object too. A shallow copy would pass the check on the outer
    // array and fail here.
    EXPECT_FALSE(copy.Array()->m_Values[0].RawEquals(inner));
    ASSERT_TRUE(CallRoot("deep_equal", {outer, copy}, &out));
    EXPECT_EQ(out.m_Type, SCTYPE_BOOL);
    EXPECT_TRUE(out.Bool());
    // Changes the copy from [[1]] to [[2]] one level down, so deep_equal has to compare nested
    // contents to see the difference. The original is untouched because nothing is shared.
    copy.Array()->m_Values[0].Array()->m_Values[0] = SCObject(int32_t(2));
    ASSERT_TRUE(CallRoot("deep_equal", {outer, copy}, &out));
    EXPECT_FALSE(out.Bool());
}

TEST_F(BaseLibTest, DeepOperationsStopOnSelfContainingStructures) {
    SCObject out, self(SCArray::Create(ss(), 0));
    self.Array()->Append(self);  // the array holds itself
    EXPECT_FALSE(CallRoot("deep_clone", {self}));
    EXPECT_EQ(LastError(), "structure too deep");
    // Both arguments are the same array, yet the call fails instead of answering true: deep_equal
    // does not settle the matter by identity before it descends.
    EXPECT_FALSE(CallRoot("deep_equal", {self, self}));
    EXPECT_EQ(LastError(), "structure too deep");
    self.Array()->m_Values[0] = SCObject();  // break the cycle so the array can be freed

    // Nesting within the bound still works, and the flag does not stick to the next call.
    SCObject deep(SCArray::Create(ss(), 0)), node = deep;
    // Each pass appends an empty array to the innermost one and moves node down to it, so deep
    // ends as a chain of 901 arrays.
    for (int i = 0; i < 900; ++i) {
        SCObject child(SCArray::Create(ss(), 0));
        node.Array()->Append(child);
        node = child;
    }
    SCObject copy;
    ASSERT_TRUE(CallRoot("deep_clone", {deep}, &copy));
    ASSERT_TRUE(CallRoot("deep_equal", {deep, copy}, &out));
    EXPECT_TRUE(out.Bool());
}

TEST_F(BaseLibTest, CompileStringReturnsTheMainFunctionUnrun) {
    SCObject fn, out;
    ASSERT_TRUE(CallRoot("compilestring", {Str("print(\"ran\"); return 6 * 7")}, &fn));
    EXPECT_EQ(fn.m_Type, SCTYPE_CLOSURE);
    EXPECT_EQ(s_Printed, "");
    // The first argument of call becomes this for the compiled function. Passing the root table
    // lets the code find print, and only now does "ran" appear.
    ASSERT_TRUE(CallMember(fn, "call", {v->m_RootTable}, &out));
    EXPECT_EQ(out.Integer(), 42);
    EXPECT_EQ(s_Printed, "ran");

    // Compile errors fail the call and never reach the compile-error handler.
    static int s_Reported;
    // The handler below converts to a plain function pointer, so its lambda cannot capture and the
    // counter has to be static. It is reset because a static keeps its value if the test is
    // repeated in one process.
    s_Reported = 0;
    ss()->m_pCompilerErrorHandler = [](HSCRIPTVM, const char*, const char*, int32_t, int32_t) { ++s_Reported; };
    EXPECT_FALSE(CallRoot("compilestring", {Str("local = 1"), Str("named")}));
    EXPECT_NE(LastError(), "<none>");
    EXPECT_EQ(s_Reported, 0);
}

TEST_F(BaseLibTest, StackInfosOfNativeAndScriptLevels) {
    // Set before Run, so that the script is compiled with the flag already on.
    ss()->m_bDebugInfo = true;
    SCObject out;
    // Of two locals with one name, the one the VM lists last gives the value: live ranges are listed as they
    // end, so here the first "sum" wins.
    ASSERT_TRUE(
        Run("function probe(a, b) {\n"
            "  local sum = a + b\n"
            "  local sum = sum * 2\n"
            "  return getstackinfos(1)\n"
            "}\n"
            "local self = getstackinfos(0)\n"
            "local p = probe(2, 3.5)\n"
            "return [p.func, p.src, p.line, p.locals.a, p.locals.b, p.locals.sum, self.func, self.src,\n"
            "        self.line, getstackinfos(1).func, getstackinfos(2), getstackinfos(-1)]",
            &out));
    EXPECT_EQ(Items(out), "probe,test,4,2,3.5,5.5,getstackinfos,NATIVE,-1,main,null,null");
}

TEST_F(BaseLibTest, ThreadsCallSuspendAndWakeUp) {
    SCObject out;
    ASSERT_TRUE(
        Run("local log = []\n"
            "local th = newthread(function(a) {\n"
            "  local got = suspend(a + 1)\n"
            "  local again = suspend()\n"
            "  return [got, again]\n"
            "})\n"
            "log.push(th.getstatus())\n"
            "log.push(th.call(10))\n"
            "log.push(th.getstatus())\n"
            "log.push(th.wakeup(5))\n"
            "local last = th.wakeup()\n"
            "log.push(last[0]); log.push(last[1]); log.push(th.getstatus())\n"
            "try { th.wakeup() } catch (e) { log.push(e) }\n"
            "log.push(th.call(1)); log.push(th.wakeup(2)); log.push(th.wakeup(3)[1])\n"
            "return log",
            &out));
    // call(10) runs to suspend(11) and returns 11. wakeup(5) makes 5 the result of that suspend
    // and returns null from the second one. The bare wakeup() then ends the function with [5,
    // null] and the thread is idle, so another wakeup throws. An idle thread can be called afresh:
    // call(1) gives 2, wakeup(2) gives null, and wakeup(3) returns [2, 3], whose second item is 3.
    EXPECT_EQ(Items(out), "idle,11,suspended,null,5,null,idle,cannot wakeup a idle thread,2,null,3");
}

TEST_F(BaseLibTest, ThreadErrorsAndSuspensionLimits) {
    SCObject out;
    ASSERT_TRUE(
        Run("local log = []\n"
            "local bad = newthread(function() { throw \"inside\" })\n"
            "try { bad.call() } catch (e) { log.push(e) }\n"
            "log.push(bad.getstatus())\n"
            "local late = newthread(function() { suspend(1); throw \"woken\" })\n"
            "late.call()\n"
            "try { late.wakeup() } catch (e) { log.push(e) }\n"
            "log.push(late.getstatus())\n"
            // suspend called through another native (call) has a native level between
            "local nested = newthread(function() { return suspend.call(this, 1) })\n"
            "try { nested.call() } catch (e) { log.push(e) }\n"
            // a suspended thread called again cannot suspend a second time, and can still be woken
            "local twice = newthread(function(x) { return suspend(x) })\n"
            "log.push(twice.call(1))\n"
            "try { twice.call(2) } catch (e) { log.push(e) }\n"
            "log.push(twice.wakeup(3)); log.push(twice.getstatus())\n"
            "return log",
            &out));
    // An error inside a thread surfaces in whoever called or woke it, and leaves the thread idle
    // instead of suspended. For twice, the second call fails, yet wakeup(3) still resumes the
    // first suspension and returns 3.
    EXPECT_EQ(Items(out),
              "inside,idle,woken,idle,cannot suspend through native calls/metamethods,1,"
              "cannot suspend an already suspended vm,3,idle");
    // Only threads are accepted as this.
    SCObject wakeup;
    // Fetches the method straight from the thread delegate, so that it can be called with a this
    // that is no thread; member lookup on an integer would not find it.
    ASSERT_TRUE(ss()->m_ThreadDefaultDelegate.Table()->Get(Str("wakeup"), wakeup));
    v->Push(wakeup);
    v->Push(SCObject(int32_t(1)));
    // The count of 1 covers this alone, the integer pushed last. The error text numbers it
    // parameter 0.
    EXPECT_EQ(sc_call(v, 1, false, false), SC_ERROR);
    EXPECT_EQ(LastError(), "parameter 0 has an invalid type 'integer' ; expected: 'thread'");
    v->Pop();
}

TEST_F(BaseLibTest, NewThreadStackSizes) {
    SCObject nativeThread, scriptThread, print = RootValue("print");
    ASSERT_TRUE(CallRoot("newthread", {print}, &nativeThread));
    ASSERT_EQ(nativeThread.m_Type, SCTYPE_THREAD);
    EXPECT_EQ(nativeThread.Thread()->m_Stack.Size(), 12u);
    // The function to run sits in slot 0 of the new thread's stack. The script case below relies
    // on this to reach the function prototype.
    EXPECT_TRUE(nativeThread.Thread()->GetAt(0).RawEquals(print));

    ASSERT_TRUE(Run("return newthread(function(a, b, c, d, e, f, g) { local h = 1; return a })", &scriptThread));
    int32_t stacksize = scriptThread.Thread()->GetAt(0).Closure()->m_Function.FuncProto()->m_nStackSize;
    // A script function gets twice its own stack size plus 2: a function that needs 10 slots would
    // start with 22.
    EXPECT_EQ(scriptThread.Thread()->m_Stack.Size(), uint32_t(stacksize * 2 + 2));
    SCObject out;
    ASSERT_TRUE(CallMember(nativeThread, "call", {Str("from a native thread")}, &out));
    EXPECT_EQ(s_Printed, "from a native thread");
}

// A dot anywhere in the text selects float, even past the point where reading stops: "12abc." is
// the float 12, while "1e5" has no dot and reads as the integer 1. Hex is not understood, so
// "0x1A" stops at the x and gives 0. Integers out of range are clamped to the 32-bit limits. Text
// without a digit where the number should start is refused, as in "- 1".
TEST(StringToNumberTest, ReadsTheRunTimeForms) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t type;
        // A double holds both 32-bit integer limits exactly, and the float values in the table are
        // exact as well, so plain equality is enough below.
        double value;
    } cases[] = {
        {"12.5", true, SCTYPE_FLOAT, 12.5},
        {"12", true, SCTYPE_INTEGER, 12},
        {"  \t-7xyz", true, SCTYPE_INTEGER, -7},
        {"1e5", true, SCTYPE_INTEGER, 1},
        {"1.5e3", true, SCTYPE_FLOAT, 1500},
        {"1.5e", true, SCTYPE_FLOAT, 1.5},
        {".5", true, SCTYPE_FLOAT, 0.5},
        {"12abc.", true, SCTYPE_FLOAT, 12},
        {"0x1A", true, SCTYPE_INTEGER, 0},
        {"0x1.8p1", true, SCTYPE_FLOAT, 0},
        {"99999999999", true, SCTYPE_INTEGER, 2147483647},
        {"-99999999999", true, SCTYPE_INTEGER, -2147483648.0},
        {"abc", false, 0, 0},
        {".", false, 0, 0},
        {"inf.0", false, 0, 0},
        {"", false, 0, 0},
        {"- 1", false, 0, 0},
        {"+3", true, SCTYPE_INTEGER, 3},
    };
    for (const Case& c : cases) {
        SCObject res;
        ASSERT_EQ(StringToNumber(c.text, res), c.ok) << c.text;
        // Refused texts have no meaningful type or value in the table, so only the return value is
        // checked for them.
        if (!c.ok) continue;
        EXPECT_EQ(res.m_Type, c.type) << c.text;
        double got = res.m_Type == SCTYPE_INTEGER ? double(res.Integer()) : double(res.Float());
        EXPECT_EQ(got, c.value) << c.text;
    }
}

// Exponents have three digits, and infinities and NaN use the 1.# spellings, whatever the host C
// library would print. 0.1f must come out as 0.1, although its stored value is nearer
// 0.10000000149.
TEST_F(BaseLibTest, FloatsPrintInTheRunTimeFormsEverywhere) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {{1e10f, "1e+010"},
                 {0.1f, "0.1"},
                 {-2.5e-7f, "-2.5e-007"},
                 {std::numeric_limits<float>::infinity(), "1.#INF"},
                 {-std::numeric_limits<float>::infinity(), "-1.#INF"},
                 {std::numeric_limits<float>::quiet_NaN(), "1.#QNAN"}};
    for (const Case& c : cases) {
        SCObject out;
        ASSERT_TRUE(CallMember(SCObject(c.value), "tostring", {}, &out));
        EXPECT_STREQ(out.String()->Text(), c.text);
        // Joining a float to a string turns it into text as well, and must give the same form as
        // tostring.
        ASSERT_TRUE(v->StringCat(Str("="), SCObject(c.value), out));
        EXPECT_EQ(std::string(out.String()->Text()), std::string("=") + c.text);
    }
    // Messages print floats with 14 digits in the same forms.
    v->Raise_IdxError(SCObject(1e20f));
    // The float nearest to 1e20 is about 100000002004087734272, which rounds at 14 digits to
    // 1.0000000200409e+020.
    EXPECT_EQ(LastError(), "the index '1.0000000200409e+020' does not exist");
    v->Raise_IdxError(SCObject(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(LastError(), "the index '1.#INF' does not exist");
}

}  // namespace
