// Threads: set-up, native calls and their checks, script frames, class calls, errors and the error handler.
#include <string>

#include "ScriptVMFixture.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCTable.h"

namespace SCVMCallTestLocal {

using VMCallTest = ScriptVMTest;

// The slot count is taken before the push, so the result counts the arguments, `this` included,
// and not itself. Free variables would count too, as they lie in the same frame.
int32_t ReturnArgCount(HSCRIPTVM v) {
    sc_pushinteger(v, v->m_nTop - v->m_nStackBase);
    return 1;
}

// Calls the native below it once more through the VM until the VM refuses; returns the depth reached.
int g_depth = 0;
// Each level counts itself, then calls its own closure again with one null argument. The -1 passes
// a refused call on as a failure of this level, so the whole chain unwinds as failed calls.
int32_t Recurse(HSCRIPTVM v) {
    ++g_depth;
    SCObject self(v->m_pCi->m_Closure), out;
    v->Push(SCObject());
    if (!v->Call(self, 1, v->m_nTop - 1, out, false)) return -1;
    return 0;
}

TEST_F(VMCallTest, OpenMakesARootThreadAndNewThreadsShareItsRootTable) {
    EXPECT_EQ(v->m_Stack.Size(), 64u);
    EXPECT_GE(v->m_CallStack.Capacity(), 4u);
    EXPECT_TRUE(v->m_RootTable.IsTable());
    EXPECT_TRUE(ss()->m_RootVM.RawEquals(SCObject(v)));
    // sc_seterrorhandler takes the closure from the top of the stack, so it is pushed first. The
    // handler is set before the thread is made because the thread is expected to start with the
    // same one.
    sc_pushobject(v, Native(ReturnArgCount));
    sc_seterrorhandler(v);
    HSCRIPTVM t = sc_newthread(v, 16);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sc_gettype(v, -1), uint32_t(SCTYPE_THREAD));
    EXPECT_EQ(v->Top().Thread(), t);
    EXPECT_TRUE(t->m_RootTable.RawEquals(v->m_RootTable));
    EXPECT_TRUE(t->m_ErrorHandler.RawEquals(v->m_ErrorHandler));
    EXPECT_EQ(t->m_Stack.Size(), 16u);
    sc_poptop(v);
}

// A check of 0 sets no limit, a positive n needs exactly n arguments, and a negative -n needs at
// least n. With -2, one argument fails while two and five pass; with 3, two and four fail.
TEST_F(VMCallTest, NativeParameterCountChecks) {
    struct Case {
        int32_t check, args;
        bool ok;
    } cases[] = {{0, 1, true},  {0, 7, true},  {-2, 1, false}, {-2, 2, true},
                 {-2, 5, true}, {3, 2, false}, {3, 3, true},   {3, 4, false}};
    for (const Case& c : cases) {
        SCObject fn = Native(ReturnArgCount, c.check);
        for (int32_t i = 0; i < c.args; ++i) sc_pushinteger(v, i);
        SCObject out;
        bool suspend;
        bool ok = v->CallNative(fn.NativeClosure(), c.args, v->m_nTop - c.args, out, suspend);
        EXPECT_EQ(ok, c.ok) << c.check << " " << c.args;
        if (ok) {
            EXPECT_EQ(out.Integer(), c.args);
        }
        if (!ok) {
            EXPECT_EQ(LastError(), "wrong number of parameters");
        }
        // CallNative leaves the arguments in the caller's frame whether it succeeds or fails, so
        // they are popped here in both cases.
        sc_pop(v, c.args);
    }
    EXPECT_EQ(FrameSize(), 0);
}

// A mask has one entry per parameter: '.' accepts a value of whatever type, a letter may admit
// several types ('n' takes integer or float), and '|' joins alternatives into one entry. The
// reported index starts at 0: with ".n" the table passes as parameter 0 and the string fails as
// parameter 1.
TEST_F(VMCallTest, NativeTypeMaskChecks) {
    struct Case {
        const char* mask;
        int32_t arg0, arg1;  // 0 integer, 1 table, 2 string
        const char* error;
    } cases[] = {
        {"t", 0, 1, "parameter 0 has an invalid type 'integer' ; expected: 'table'"},
        {".n", 1, 2, "parameter 1 has an invalid type 'string' ; expected: 'integer|float'"},
        {"ic", 0, 1, "parameter 1 has an invalid type 'table' ; expected: 'function|function'"},
        {"x|y|r", 0, 0, "parameter 0 has an invalid type 'integer' ; expected: 'class|instance'"},
        {"i", 0, 2, nullptr},  // arguments past the masks are not checked
        {"in", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCObject fn = Native(ReturnArgCount, 0, c.mask);
        for (int32_t kind : {c.arg0, c.arg1}) {
            if (kind == 0) sc_pushinteger(v, 1);
            if (kind == 1) v->Push(SCObject(SCTable::Create(ss(), 0)));
            if (kind == 2) sc_pushstring(v, "s", -1);
        }
        SCObject out;
        bool suspend;
        bool ok = v->CallNative(fn.NativeClosure(), 2, v->m_nTop - 2, out, suspend);
        EXPECT_EQ(ok, c.error == nullptr) << c.mask;
        if (c.error) {
            EXPECT_EQ(LastError(), c.error);
        }
        sc_pop(v, 2);
    }
}

SCObject* g_seen = nullptr;
int32_t PushesAndRecordsFrame(HSCRIPTVM v) {
    // The free variables sit above the arguments; this is the environment's target.
    g_seen[0] = v->StackGet(1);
    g_seen[1] = v->StackGet(2);
    g_seen[2] = v->StackGet(3);
    g_seen[3] = v->StackGet(4);
    for (int i = 0; i < 30; ++i) sc_pushinteger(v, 100 + i);  // more than the guaranteed spare slots
    // The top value is the result: the last push was 100 + 29, the 129 the test expects. The
    // values below it must go with the frame.
    return 1;
}

TEST_F(VMCallTest, NativeFramesGetFreeVariablesAnEnvironmentAndLeaveNothingBehind) {
    SCObject seen[4];
    g_seen = seen;
    SCObject env(SCTable::Create(ss(), 0));
    SCObject fn = Native(PushesAndRecordsFrame);
    fn.NativeClosure()->m_OuterValues.PushBack(SCObject(int32_t(7)));
    fn.NativeClosure()->m_OuterValues.PushBack(Str("free"));
    // The closure refers to its environment weakly, so the local env has to stay alive until the
    // call is over.
    fn.NativeClosure()->m_Env = SCObject(env.Table()->GetWeakRef(env.m_Type));
    sc_pushnull(v);
    sc_pushinteger(v, 1);
    int32_t callerTop = v->m_nTop;
    SCObject out;
    bool suspend;
    ASSERT_TRUE(v->CallNative(fn.NativeClosure(), 2, callerTop - 2, out, suspend));
    EXPECT_FALSE(suspend);
    EXPECT_TRUE(seen[0].RawEquals(env));
    EXPECT_EQ(seen[1].Integer(), 1);
    EXPECT_EQ(seen[2].Integer(), 7);
    EXPECT_STREQ(seen[3].String()->Text(), "free");
    EXPECT_EQ(out.Integer(), 129);
    EXPECT_EQ(v->m_nTop, callerTop);
    EXPECT_EQ(v->m_pCi, nullptr);
    EXPECT_EQ(v->m_nNativeCalls, 0);
    // Slots above the caller's top must be null again, since a leftover object there would hold
    // its reference beyond the call.
    for (uint32_t i = uint32_t(callerTop); i < v->m_Stack.Size(); ++i) EXPECT_TRUE(v->m_Stack[i].IsNull()) << i;
    sc_pop(v, 2);
}

// A negative return marks the call as failed; the error is raised first so that the caller finds a
// message.
int32_t Fails(HSCRIPTVM v) {
    v->Raise_Error("native failure");
    return -1;
}
// The call succeeds with the suspend flag set, and the 5 on top is still handed over as the
// result.
int32_t Suspends(HSCRIPTVM v) {
    sc_pushinteger(v, 5);
    return SC_SUSPEND_FLAG;
}
// A return of 0 means no result: the 9 is dropped and the caller receives null.
int32_t ReturnsNothing(HSCRIPTVM v) {
    sc_pushinteger(v, 9);
    return 0;
}

TEST_F(VMCallTest, NativeResults) {
    struct Case {
        SCFUNCTION f;
        bool ok, suspend;
        uint32_t type;
    } cases[] = {{Fails, false, false, SCTYPE_NULL},
                 {Suspends, true, true, SCTYPE_INTEGER},
                 {ReturnsNothing, true, false, SCTYPE_NULL},
                 {ReturnArgCount, true, false, SCTYPE_INTEGER}};
    for (const Case& c : cases) {
        SCObject fn = Native(c.f);
        sc_pushnull(v);
        SCObject out;
        bool suspend;
        EXPECT_EQ(v->CallNative(fn.NativeClosure(), 1, v->m_nTop - 1, out, suspend), c.ok);
        EXPECT_EQ(suspend, c.suspend);
        if (c.ok) {
            EXPECT_EQ(out.m_Type, c.type);
        }
        EXPECT_EQ(FrameSize(), 1);
        sc_poptop(v);
    }
    // Fails runs first in the table, so this also shows that the successful calls after it leave
    // the last error in place.
    EXPECT_EQ(LastError(), "native failure");
}

TEST_F(VMCallTest, NativeReentryStopsAtAHundredLevels) {
    g_depth = 0;
    SCObject fn = Native(Recurse);
    sc_pushnull(v);
    SCObject out;
    EXPECT_FALSE(v->Call(fn, 1, v->m_nTop - 1, out, false));
    // The refused call is the 101st. It fails before the native's body runs, so g_depth stays at
    // 100; the -1 results then unwind the levels until the call counter is back at 0.
    EXPECT_EQ(g_depth, 100);
    EXPECT_EQ(LastError(), "Native stack overflow");
    EXPECT_EQ(v->m_nNativeCalls, 0);
    EXPECT_EQ(v->m_pCi, nullptr);
    sc_poptop(v);
}

// Slot 1 holds the new instance in place of the null the caller pushed, and slot 2 the first
// argument. The class declares "value" beforehand, so the write replaces an existing slot.
int32_t Constructor(HSCRIPTVM v) {
    SCObject self(v->StackGet(1));
    int32_t n;
    sc_getinteger(v, 2, &n);
    self.Instance()->Set(SCObject(SCString::Create(v->m_pSharedState, "value")), SCObject(n));
    sc_pushinteger(v, -1);
    return 1;  // dropped by the call
}

TEST_F(VMCallTest, CallingAClassMakesAnInstanceAndRunsItsConstructor) {
    SCObject cls(SCClass::Create(ss(), nullptr));
    cls.Class()->NewSlot(ss(), Str("value"), SCObject(int32_t(0)), false);
    cls.Class()->NewSlot(ss(), Str("constructor"), Native(Constructor), false);
    sc_pushnull(v);
    sc_pushinteger(v, 42);
    SCObject out;
    ASSERT_TRUE(v->Call(cls, 2, v->m_nTop - 2, out, false));
    ASSERT_EQ(out.m_Type, uint32_t(SCTYPE_INSTANCE));
    SCObject value;
    out.Instance()->Get(Str("value"), value);
    EXPECT_EQ(value.Integer(), 42);
    sc_pop(v, 2);

    SCObject plain(SCClass::Create(ss(), nullptr));
    sc_pushnull(v);
    ASSERT_TRUE(v->Call(plain, 1, v->m_nTop - 1, out, false));
    EXPECT_EQ(out.Instance()->m_pClass, plain.Class());
    sc_poptop(v);

    // Clearing the error first gives the next check its meaning: calling an integer is refused
    // without raising an error, so a caller that wants a message has to raise one.
    v->m_LastError.Null();
    EXPECT_FALSE(v->Call(SCObject(int32_t(3)), 0, v->m_nTop, out, false));
    EXPECT_TRUE(v->m_LastError.IsNull());
}

// A prototype of `paramCount` parameters (this included), `defaults` default values and `stackSize` registers.
SCObject MakeClosure(SCSharedState* ss, int32_t paramCount, int32_t defaults, bool varargs, int32_t stackSize) {
    SCObject proto(SCFunctionProto::Create(2, 0, paramCount, 0, 0, 0, 0, defaults));
    proto.FuncProto()->m_nStackSize = stackSize;
    proto.FuncProto()->m_bVarParams = varargs;
    SCObject closure(SCClosure::Create(ss, proto.FuncProto()));
    // Defaults are 100, 101 and so on in order, so a filled-in value shows which default was used.
    for (int32_t i = 0; i < defaults; ++i) closure.Closure()->m_DefaultParams.PushBack(SCObject(int32_t(100 + i)));
    return closure;
}

TEST_F(VMCallTest, ScriptFramesFillDefaultsAndCollectVariableArguments) {
    // (this, a, b = 101), defaults 100 and 101.
    SCObject f = MakeClosure(ss(), 3, 2, false, 8);
    sc_pushnull(v);
    sc_pushinteger(v, 1);
    int32_t base = v->m_nTop - 2;
    // Two of three parameters are given. Defaults belong to the last parameters, so slot 2 takes
    // the default with index 2 - (3 - 2) = 1, which is 101.
    ASSERT_TRUE(v->StartCall(f.Closure(), -1, 2, base, false));
    EXPECT_EQ(v->GetAt(base + 2).Integer(), 101);
    EXPECT_EQ(v->m_nStackBase, base);
    EXPECT_EQ(v->m_nTop, base + 8);
    EXPECT_EQ(f.Closure()->m_Function.FuncProto()->OpIndex(v->m_pCi->m_pIP), 0);
    SCObject ret;
    v->GetAt(base + 3) = Str("result");
    EXPECT_FALSE(v->Return(0, 3, ret));  // not a root frame: the result would go to the target (none here)
    EXPECT_EQ(v->m_nStackBase, 0);
    // Return restores the caller's base and top and clears the callee's register 3, so the string
    // written there is not kept alive by the stack.
    EXPECT_EQ(v->m_nTop, base + 2);
    EXPECT_TRUE(v->GetAt(base + 3).IsNull());
    sc_settop(v, 0);

    // (this, a, b = 100) called with this alone: one default cannot cover two missing arguments.
    SCObject g = MakeClosure(ss(), 3, 1, false, 4);
    sc_pushnull(v);
    ASSERT_FALSE(v->StartCall(g.Closure(), -1, 1, v->m_nTop - 1, false));
    EXPECT_EQ(LastError(), "wrong number of parameters");
    sc_settop(v, 0);

    // (this, a, ...) called with three extra arguments.
    SCObject h = MakeClosure(ss(), 2, 0, true, 4);
    sc_pushnull(v);
    for (int32_t i = 1; i <= 4; ++i) sc_pushinteger(v, i);
    // The base is 0, as the frame was emptied before. Null and 1 fill `this` and a; 2, 3 and 4
    // move to the variable-argument stack.
    base = v->m_nTop - 5;
    ASSERT_TRUE(v->StartCall(h.Closure(), 0, 5, base, false));
    EXPECT_EQ(v->m_pCi->m_VarArgs.m_nSize, 3);
    EXPECT_EQ(v->m_pCi->m_VarArgs.m_nBase, 0);
    ASSERT_EQ(v->m_VarArgsStack.Size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(v->m_VarArgsStack[i].Integer(), int32_t(i + 2));
    EXPECT_TRUE(v->GetAt(base + 2).IsNull());
    // The callee's register 0 is the same slot as the target, so the result is placed in register
    // 1; 77 in slot 0 then proves that it was copied.
    v->GetAt(base + 1) = int32_t(77);
    EXPECT_FALSE(v->Return(0, 1, ret));
    EXPECT_EQ(v->m_VarArgsStack.Size(), 0u);
    EXPECT_EQ(v->GetAt(0).Integer(), 77);  // the caller's register 0 was the target
    sc_settop(v, 0);

    SCObject exact = MakeClosure(ss(), 2, 0, false, 4);
    sc_pushnull(v);
    ASSERT_FALSE(v->StartCall(exact.Closure(), -1, 1, v->m_nTop - 1, false));
    sc_settop(v, 0);
}

TEST_F(VMCallTest, ScriptFramesGrowTheStackAndUseTheirEnvironment) {
    SCObject env(SCTable::Create(ss(), 0));
    SCObject f = MakeClosure(ss(), 1, 0, false, 200);
    f.Closure()->m_Env = SCObject(env.Table()->GetWeakRef(env.m_Type));
    sc_pushnull(v);
    ASSERT_TRUE(v->StartCall(f.Closure(), -1, 1, v->m_nTop - 1, false));
    // A frame of 200 registers does not fit the initial 64 slots. The stack must grow by at least
    // twice the frame size, 2 * 200 = 400, to 464 or more.
    EXPECT_GE(v->m_Stack.Size(), 64u + 400u);
    EXPECT_TRUE(v->GetAt(0).RawEquals(env));
    SCObject ret;
    v->Return(0xFF, 0, ret);
    EXPECT_TRUE(ret.IsNull());
    sc_settop(v, 0);
}

TEST_F(VMCallTest, ErrorMessages) {
    std::string longText(300, 'x');
    v->Raise_Error("%s!", longText.c_str());
    EXPECT_EQ(LastError(), longText + "!");

    // The message cuts the key's text to 50 characters, so ten of the sixty are dropped.
    std::string sixty(60, 'k');
    v->Raise_IdxError(Str(sixty.c_str()));
    EXPECT_EQ(LastError(), "the index '" + std::string(50, 'k') + "' does not exist");
    v->Raise_IdxError(SCObject(int32_t(-5)));
    EXPECT_EQ(LastError(), "the index '-5' does not exist");
    v->Raise_CompareError(SCObject(1.5f), SCObject(SCTable::Create(ss(), 0)));
    EXPECT_EQ(LastError(), "comparsion between '1.5' and 'table'");
    // A mask of -1 has each bit set, so the message lists the types one after another. Names
    // repeat because different types share one.
    v->Raise_ParamTypeError(2, -1, SCTYPE_NULL);
    EXPECT_EQ(LastError(),
              "parameter 2 has an invalid type 'null' ; expected: 'null|integer|float|bool|string|table|array|"
              "userdata|function|function|generator|userdata|thread|function|class|instance'");
    // An error need not be text: the integer is stored as it is.
    v->Raise_ErrorObject(SCObject(int32_t(3)));
    EXPECT_EQ(v->m_LastError.Integer(), 3);
}

int g_handlerCalls = 0;
SCObject* g_handlerArgs = nullptr;
// Slot 1 is `this` and slot 2 the error. The counter lets the test tell one call from none.
int32_t Handler(HSCRIPTVM v) {
    ++g_handlerCalls;
    g_handlerArgs[0] = v->StackGet(1);
    g_handlerArgs[1] = v->StackGet(2);
    return 0;
}

TEST_F(VMCallTest, ErrorHandlerGetsTheRootTableAndTheError) {
    SCObject args[2];
    g_handlerArgs = args;
    g_handlerCalls = 0;
    v->CallErrorHandler(Str("boom"));  // no handler: nothing
    EXPECT_EQ(g_handlerCalls, 0);
    sc_pushobject(v, Native(Handler));
    sc_seterrorhandler(v);
    sc_pushinteger(v, 5);
    v->CallErrorHandler(Str("boom"));
    EXPECT_EQ(g_handlerCalls, 1);
    EXPECT_TRUE(args[0].RawEquals(v->m_RootTable));
    EXPECT_STREQ(args[1].String()->Text(), "boom");
    EXPECT_EQ(FrameSize(), 1);
    sc_poptop(v);
}

TEST_F(VMCallTest, RemoveShiftsTheSlotsAbove) {
    for (int32_t i = 1; i <= 4; ++i) sc_pushinteger(v, i);
    // Positive positions count from 1 at the frame's base, negative ones from the top. 1, 2, 3, 4
    // becomes 1, 3, 4 and then 1, 3, and the two slots given up must be null.
    v->Remove(2);
    v->Remove(-1);
    ASSERT_EQ(FrameSize(), 2);
    EXPECT_EQ(v->StackGet(1).Integer(), 1);
    EXPECT_EQ(v->StackGet(2).Integer(), 3);
    EXPECT_TRUE(v->GetAt(2).IsNull());
    EXPECT_TRUE(v->GetAt(3).IsNull());
    sc_settop(v, 0);
}

TEST_F(VMCallTest, PrototypeLinesAndLocals) {
    SCObject proto(SCFunctionProto::Create(10, 0, 0, 0, 0, 3, 3, 0));
    SCFunctionProto* f = proto.FuncProto();
    f->m_pLineInfos[0] = {10, 0};
    f->m_pLineInfos[1] = {12, 3};
    f->m_pLineInfos[2] = {15, 7};
    EXPECT_EQ(f->GetLine(&f->m_pInstructions[0]), 10);
    EXPECT_EQ(f->GetLine(&f->m_pInstructions[3]), 10);
    EXPECT_EQ(f->GetLine(&f->m_pInstructions[4]), 12);
    EXPECT_EQ(f->GetLine(&f->m_pInstructions[9]), 15);
    f->m_pLocalVarInfos[0] = {Str("a"), 0, 9, 1};
    f->m_pLocalVarInfos[1] = {Str("b"), 5, 9, 2};
    f->m_pLocalVarInfos[2] = {Str("c"), 2, 4, 3};
    for (int32_t i = 0; i < 4; ++i) sc_pushinteger(v, 10 * i);
    // The third argument numbers the locals live at the given instruction. At 3 these are a and c,
    // so index 1 gives c and index 2 null; at 9, c has ended and index 1 is b. A hit also pushes
    // the value: c sits at position 3, hence 30.
    EXPECT_STREQ(f->GetLocal(v, 0, 0, 3), "a");
    EXPECT_EQ(v->Top().Integer(), 10);
    EXPECT_STREQ(f->GetLocal(v, 0, 1, 3), "c");
    EXPECT_EQ(v->Top().Integer(), 30);
    EXPECT_EQ(f->GetLocal(v, 0, 2, 3), nullptr);
    EXPECT_STREQ(f->GetLocal(v, 0, 1, 9), "b");
    sc_settop(v, 0);
}

}  // namespace SCVMCallTestLocal
