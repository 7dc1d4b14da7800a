// The call C interface driven from and into compiled scripts: script frames, errors, suspension, checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ScriptVMFixture.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCTable.h"

namespace {

// What the probe native saw, filled while it runs inside a script.
struct ProbeLog {
    std::vector<std::string> frames;  // "func@source:line" per level until sc_stackinfos fails
    std::vector<std::string> locals;  // "name=value" of level 1 until sc_getlocal gives null
    bool level0Local = true;
};
ProbeLog g_Probe;

std::string Text(const char* s) { return s ? s : "<null>"; }

int32_t Probe(HSCRIPTVM v) {
    g_Probe = ProbeLog();
    SCStackInfos si;
    for (int32_t level = 0; SC_SUCCEEDED(sc_stackinfos(v, level, &si)); ++level)
        g_Probe.frames.push_back(Text(si.funcname) + "@" + Text(si.source) + ":" + std::to_string(si.line));
    int32_t top = v->m_nTop;
    g_Probe.level0Local = sc_getlocal(v, 0, 0) != nullptr;
    for (int32_t idx = 0;; ++idx) {
        const char* name = sc_getlocal(v, 1, idx);
        if (!name) break;
        if (v->Top().IsTable()) {
            sc_pushstring(v, "table", -1);
        } else {
            sc_tostring(v, -1);
        }
        g_Probe.locals.push_back(std::string(name) + "=" + v->Top().String()->Text());
        v->Pop(2);
    }
    EXPECT_EQ(v->m_nTop, top);
    return 0;
}

int32_t Fails(HSCRIPTVM v) { return sc_throwerror(v, "native failure"); }

// Returns its free variables as "<slot 2>,<slot 3>": they sit above the single argument (this).
int32_t ShowsFreeVariables(HSCRIPTVM v) {
    sc_tostring(v, 2);
    std::string a = v->Top().String()->Text();
    sc_tostring(v, 3);
    std::string b = v->Top().String()->Text();
    sc_pushstring(v, (a + "," + b).c_str(), -1);
    return 1;
}

int32_t ScriptCallsReturnsThis(HSCRIPTVM v) {
    sc_push(v, 1);
    return 1;
}

int32_t Suspends(HSCRIPTVM v) {
    sc_pushinteger(v, 5);
    return SC_SUSPEND_FLAG;
}

int g_HandlerCalls = 0;
std::string g_HandlerError;
int32_t RecordsError(HSCRIPTVM v) {
    ++g_HandlerCalls;
    sc_tostring(v, 2);
    g_HandlerError = v->Top().String()->Text();
    return 0;
}

// A release hook that runs script on the thread whose return let its instance go: deep(3000) grows the value
// stack and the call stack, so the returning frame's registers and records move while it releases them.
HSCRIPTVM g_HookVm = nullptr;
std::vector<int32_t> g_HookDeep;
int32_t RunsDeepScript(void*, int32_t) {
    HSCRIPTVM v = g_HookVm;
    SCObject deep, out;
    v->Get(v->m_RootTable, SCObject(SCString::Create(v->m_pSharedState, "deep")), deep, false, false);
    v->Push(v->m_RootTable);
    v->Push(SCObject(int32_t(3000)));
    bool ok = v->Call(deep, 2, v->m_nTop - 2, out, false);
    v->Pop(2);
    g_HookDeep.push_back(ok && out.m_Type == SCTYPE_INTEGER ? out.Integer() : -1);
    return 0;
}
SCObject g_HookedClass;
int32_t Hooked(HSCRIPTVM v) {
    SCInstance* inst = g_HookedClass.Class()->CreateInstance();
    inst->m_pHook = RunsDeepScript;
    v->Push(SCObject(inst));
    return 1;
}

}  // namespace

class ApiScriptCallsTest : public ScriptVMTest {
protected:
    SCObject Compile(const char* text) {
        ss()->m_bDebugInfo = true;
        SCBufState buf{text, 0, int32_t(std::strlen(text))};
        EXPECT_EQ(sc_compile(v, SCBufReader, &buf, "calls.nut", false), SC_OK) << LastError();
        SCObject c(v->Top());
        v->Pop();
        return c;
    }
    void SetGlobal(const char* name, const SCObject& value) { v->m_RootTable.Table()->NewSlot(Str(name), value); }
    // The value a script returns.
    SCObject Eval(const char* text) {
        v->Push(Compile(text));
        sc_pushroottable(v);
        EXPECT_EQ(sc_call(v, 1, true, false), SC_OK) << LastError();
        SCObject res(v->Top());
        v->Pop(2);
        return res;
    }
    // Runs a compiled main function; its result printed, or "error: <message>".
    std::string Run(const SCObject& closure) {
        int32_t top = v->m_nTop;
        v->Push(closure);
        v->Push(v->m_RootTable);
        std::string out;
        if (SC_FAILED(sc_call(v, 1, true, false))) {
            out = "error: " + LastError();
        } else {
            sc_tostring(v, -1);
            out = v->Top().String()->Text();
        }
        sc_settop(v, top);
        return out;
    }
};

TEST_F(ApiScriptCallsTest, CallLeavesTheCalleeAndPushesTheResultOnRequest) {
    SCObject seven = Compile("return 7");
    int32_t top = FrameSize();
    v->Push(seven);
    sc_pushroottable(v);
    ASSERT_EQ(sc_call(v, 1, true, false), SC_OK);
    ASSERT_EQ(FrameSize(), top + 2);
    EXPECT_EQ(v->GetUp(-2).m_Type, uint32_t(SCTYPE_CLOSURE));
    EXPECT_EQ(v->Top().Integer(), 7);
    v->Pop(2);

    // Without the flag only the callee stays; several parameters are all popped.
    SCObject sum = Eval("return function(a, b) { return a + b }");
    v->Push(sum);
    sc_pushroottable(v);
    sc_pushinteger(v, 2);
    sc_pushinteger(v, 3);
    ASSERT_EQ(sc_call(v, 3, false, false), SC_OK);
    EXPECT_EQ(FrameSize(), top + 1);
    v->Pop();
}

TEST_F(ApiScriptCallsTest, AFailedCallPopsTheParametersAndKeepsTheCallee) {
    int32_t top = FrameSize();
    struct Case {
        const char* what;
        SCObject callee;
        const char* error;  // null: not checked
    } cases[] = {
        {"a value that cannot be called", SCObject(5), nullptr},
        {"a script that throws", Eval("return function(x) { throw \"boom\" }"), "boom"},
        {"a native that fails", Native(Fails), "native failure"},
    };
    for (const Case& c : cases) {
        v->Push(c.callee);
        sc_pushroottable(v);
        sc_pushinteger(v, 1);
        EXPECT_EQ(sc_call(v, 2, true, false), SC_ERROR) << c.what;
        ASSERT_EQ(FrameSize(), top + 1) << c.what;
        EXPECT_TRUE(v->Top().RawEquals(c.callee)) << c.what;
        if (c.error) {
            EXPECT_EQ(LastError(), c.error) << c.what;
        }
        v->Pop();
    }
    sc_clearerror(v);
    EXPECT_TRUE(v->m_LastError.IsNull());
}

TEST_F(ApiScriptCallsTest, OnlyTheRaiseErrorFlagCallsTheErrorHandler) {
    v->Push(Native(RecordsError));
    sc_seterrorhandler(v);
    SCObject thrower = Compile("function f() { throw \"deep\" } f()");
    g_HandlerCalls = 0;
    for (bool raise : {false, true}) {
        v->Push(thrower);
        sc_pushroottable(v);
        EXPECT_EQ(sc_call(v, 1, false, raise), SC_ERROR);
        EXPECT_EQ(LastError(), "deep");
        v->Pop();
    }
    EXPECT_EQ(g_HandlerCalls, 1);
    EXPECT_EQ(g_HandlerError, "deep");
}

TEST_F(ApiScriptCallsTest, StackInfosAndLocalsDescribeEachFrame) {
    SetGlobal("probe", Native(Probe));
    SCObject main = Compile(
        "local fv = \"free\"\n"
        "local inner = function(a, b) : (fv) {  // anonymous: no name\n"
        "  local c = a + b\n"
        "  probe()\n"
        "  return c\n"
        "}\n"
        "return inner(1, 2)\n");
    ASSERT_EQ(Run(main), "3");
    EXPECT_EQ(g_Probe.frames,
              (std::vector<std::string>{"unknown@NATIVE:-1", "<null>@calls.nut:4", "main@calls.nut:7"}));
    EXPECT_FALSE(g_Probe.level0Local);
    // Free variables first, then the locals live at the frame's instruction in the order of their entries
    // (an entry is made when its scope closes: innermost first).
    EXPECT_EQ(g_Probe.locals, (std::vector<std::string>{"fv=free", "c=3", "b=2", "a=1", "this=table"}));

    // A named native reports its name; no frame at all is a failure without a message.
    v->Push(Native(Probe));
    ASSERT_EQ(sc_setnativeclosurename(v, "probe"), SC_OK);
    sc_pushroottable(v);
    sc_clearerror(v);
    ASSERT_EQ(sc_call(v, 1, false, false), SC_OK);
    v->Pop();
    EXPECT_EQ(g_Probe.frames, (std::vector<std::string>{"probe@NATIVE:-1"}));
    SCStackInfos si;
    EXPECT_EQ(sc_stackinfos(v, 0, &si), SC_ERROR);
    EXPECT_TRUE(v->m_LastError.IsNull());
    EXPECT_EQ(sc_getlocal(v, 0, 0), nullptr);

    sc_pushinteger(v, 1);
    EXPECT_EQ(sc_setnativeclosurename(v, "x"), SC_ERROR);
    EXPECT_EQ(LastError(), "the object is not a nativeclosure");
    v->Pop();
}

TEST_F(ApiScriptCallsTest, NewClosureTakesItsFreeVariablesFromTheTopDown) {
    int32_t top = FrameSize();
    sc_pushstring(v, "A", -1);
    sc_pushstring(v, "B", -1);
    sc_newclosure(v, ShowsFreeVariables, 2);
    ASSERT_EQ(FrameSize(), top + 1);
    EXPECT_TRUE(v->Top().NativeClosure()->m_Env.IsNull());
    // Called, it finds them above its arguments in free-variable order.
    sc_pushroottable(v);
    ASSERT_EQ(sc_call(v, 1, true, false), SC_OK);
    EXPECT_STREQ(v->Top().String()->Text(), "B,A");
    v->Pop(2);
}

TEST_F(ApiScriptCallsTest, ParamsCheckAppliesAtCallTime) {
    sc_newclosure(v, ScriptCallsReturnsThis, 0);
    SCNativeClosure* nc = v->Top().NativeClosure();
    // -99999 without a mask: as many as the empty mask has, no check.
    ASSERT_EQ(sc_setparamscheck(v, -99999, nullptr), SC_OK);
    EXPECT_EQ(nc->m_nParamsCheck, 0);
    EXPECT_TRUE(nc->m_TypeCheck.Empty());

    // The check applies at call time: at least two arguments.
    ASSERT_EQ(sc_setparamscheck(v, -2, "t"), SC_OK);
    sc_pushroottable(v);
    EXPECT_EQ(sc_call(v, 1, false, false), SC_ERROR);
    EXPECT_EQ(LastError(), "wrong number of parameters");
    sc_pushroottable(v);
    sc_pushinteger(v, 1);
    EXPECT_EQ(sc_call(v, 2, false, false), SC_OK);
    v->Pop();

    v->Push(Compile("return 1"));
    EXPECT_EQ(sc_setparamscheck(v, 1, nullptr), SC_ERROR);
    EXPECT_EQ(LastError(), "native closure expected");
    v->Pop();
}

TEST_F(ApiScriptCallsTest, BindEnvPushesABoundCopyAndLeavesTheOriginal) {
    SetGlobal("tag", Str("root"));
    SCObject getTag = Compile("return function() { return this.tag }");
    v->Push(getTag);
    sc_pushroottable(v);
    ASSERT_EQ(sc_call(v, 1, true, false), SC_OK);
    SCObject fn(v->Top());
    v->Pop(2);

    SCObject env(SCTable::Create(ss(), 0));
    env.Table()->NewSlot(Str("tag"), Str("env"));
    for (const SCObject& target : {fn, Native(ScriptCallsReturnsThis)}) {
        int32_t top = FrameSize();
        v->Push(target);
        v->Push(env);
        ASSERT_EQ(sc_bindenv(v, -2), SC_OK);
        ASSERT_EQ(FrameSize(), top + 2);
        SCObject bound(v->Top());
        EXPECT_FALSE(bound.RawEquals(target));
        EXPECT_TRUE(v->GetUp(-2).RawEquals(target));
        v->Pop(2);
        // Called with the root table as this, the copy runs with the environment instead.
        for (bool isBound : {true, false}) {
            v->Push(isBound ? bound : target);
            sc_pushroottable(v);
            ASSERT_EQ(sc_call(v, 1, true, false), SC_OK);
            const SCObject& res = v->Top();
            bool sawEnv = res.IsString() ? std::string(res.String()->Text()) == "env" : res.RawEquals(env);
            EXPECT_EQ(sawEnv, isBound);
            v->Pop(2);
        }
    }

    v->Push(SCObject(1));
    v->Push(env);
    EXPECT_EQ(sc_bindenv(v, -2), SC_ERROR);
    EXPECT_EQ(LastError(), "the target is not a closure");
    v->Pop(2);
    v->Push(fn);
    v->Push(SCObject(1));
    EXPECT_EQ(sc_bindenv(v, -2), SC_ERROR);
    EXPECT_EQ(LastError(), "invalid environment");
    v->Pop(2);
}

TEST_F(ApiScriptCallsTest, ASuspendedCallIsWokenUpWithAValue) {
    EXPECT_EQ(sc_wakeupvm(v, false), SC_ERROR);
    EXPECT_EQ(LastError(), "cannot resume a vm that is not running any code");

    SetGlobal("wait", Native(Suspends));
    SCObject main = Compile("local x = wait(); return x == null ? \"none\" : x * 2");
    for (bool withValue : {true, false}) {
        int32_t base = v->m_nStackBase, top = v->m_nTop;
        v->Push(main);
        sc_pushroottable(v);
        ASSERT_EQ(sc_call(v, 1, true, false), SC_OK);
        // Suspended: the script's frame is still open and the value it suspended with is on the top.
        ASSERT_TRUE(v->m_bSuspended);
        EXPECT_EQ(v->Top().Integer(), 5);
        v->Pop();
        if (withValue) sc_pushinteger(v, 21);
        ASSERT_EQ(sc_wakeupvm(v, withValue), SC_OK) << LastError();
        EXPECT_FALSE(v->m_bSuspended);
        EXPECT_EQ(v->m_nStackBase, base);
        sc_tostring(v, -1);
        EXPECT_STREQ(v->Top().String()->Text(), withValue ? "42" : "none");
        sc_settop(v, top - base);
    }
}

TEST_F(ApiScriptCallsTest, AReturnWhoseReleaseRunsScriptThatMovesTheStacksEndsInTheRightFrame) {
    g_HookVm = v;
    g_HookDeep.clear();
    g_HookedClass = SCObject(SCClass::Create(ss(), nullptr));
    SetGlobal("hooked", SCObject(SCNativeClosure::Create(ss(), Hooked)));
    // make(): the instances die among the returning frame's registers, the second after the first has run
    // the hook. maker()(b): the returned value overwrites the only count of the closure, whose free variable
    // holds the instance.
    SCObject main = Compile(
        "function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1) }\n"
        "function make(a) { local h = hooked(); local g = hooked(); return a * 2 }\n"
        "function maker() { local h = hooked(); return function(a) : (h) { return h ? a * 3 : -1 } }\n"
        "function outer(a, b) { local x = make(a); local y = maker()(b); return [x, y, a, b] }\n"
        "local r = outer(3, 4)\n"
        "return r[0] + \",\" + r[1] + \",\" + r[2] + \",\" + r[3]");
    uint32_t stackBefore = v->m_Stack.Size(), framesBefore = v->m_CallStack.Capacity();
    EXPECT_EQ(Run(main), "6,12,3,4");
    EXPECT_EQ(g_HookDeep, (std::vector<int32_t>{3000, 3000, 3000}));
    EXPECT_GT(v->m_Stack.Size(), stackBefore);
    EXPECT_GT(v->m_CallStack.Capacity(), framesBefore);
    g_HookedClass.Null();
}

// A handler whose store drops the last count of a hooked instance goes on in its frame once the hook's script
// (deep(3000)) has grown both stacks: every case runs on a fresh VM, whose small stacks the hook must grow.
TEST_F(ApiScriptCallsTest, AStoreWhoseReleaseRunsScriptThatGrowsTheStacksGoesOnInItsFrame) {
    struct Case {
        const char* what;
        const char* body;  // f() must return 21
    };
    const Case cases[] = {
        {"a plain move", "function f() { local h = hooked(); local z = 21; h = z; return h }"},
        {"a move tested by the jump after it",
         "function f() { local t = true; local z = 21; local r = 0; hooked(); if (t && z) r = z; return r }"},
        {"an arithmetic store", "function f() { local h = hooked(); local z = 20; h = z + 1; return h }"},
        {"a return", "function g(a) { local h = hooked(); return a + 1 } function f() { local x = 20; return g(x) }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sc_close(v);
        v = sc_open(64);
        g_HookVm = v;
        g_HookDeep.clear();
        g_HookedClass = SCObject(SCClass::Create(ss(), nullptr));
        SetGlobal("hooked", SCObject(SCNativeClosure::Create(ss(), Hooked)));
        std::string text = std::string("function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1) }\n") + c.body +
                           "\nlocal pad = [1, 2, 3]\nreturn f()";
        const SCObject* values = v->m_Stack.Data();
        const CallInfo* frames = v->m_CallStack.Data();
        const uint32_t slots = v->m_Stack.Size();
        EXPECT_EQ(Run(Compile(text.c_str())), "21");
        EXPECT_EQ(g_HookDeep, (std::vector<int32_t>{3000}));
        EXPECT_GT(v->m_Stack.Size(), slots);
        EXPECT_EQ(v->m_Stack.Data(), values);
        EXPECT_EQ(v->m_CallStack.Data(), frames);
        g_HookedClass.Null();
    }
}
