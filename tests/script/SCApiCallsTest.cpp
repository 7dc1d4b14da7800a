// C interface for calls, suspension, errors, stack information and native closures.
#include <cstdio>

#include "ScriptBaseLibFixture.h"
#include "script/vm/SCTable.h"

namespace {

using ApiCallsTest = BaseLibTest;

// Drives the C call interface, mostly with native closures made by the fixture. A call takes the
// callee and then its arguments from the stack, the first argument being this, and the tests check
// the return code, LastError and the values left behind. Small natives such as ReturnsThis make
// the effect visible by returning what they see in their own frame. Each scenario pops its
// leftovers, because later frame size checks count from an empty frame.
int32_t ReturnsThis(HSCRIPTVM v) {
    sc_push(v, 1);
    return 1;
}

TEST_F(ApiCallsTest, CallKeepsTheCalleeAndPushesTheResult) {
    SCObject callee = Native(ReturnsThis);
    v->Push(callee);
    // This is the first argument, so it lands in slot 1 of the native's frame and ReturnsThis
    // hands the same 7 back.
    sc_pushinteger(v, 7);
    ASSERT_EQ(sc_call(v, 1, true, false), SC_OK);
    ASSERT_EQ(FrameSize(), 2);
    EXPECT_TRUE(v->GetUp(-2).RawEquals(callee));
    EXPECT_EQ(v->GetUp(-1).Integer(), 7);
    v->Pop(2);

    v->Push(callee);
    sc_pushinteger(v, 7);
    // With the third argument false the result is dropped, so the callee alone is left.
    ASSERT_EQ(sc_call(v, 1, false, false), SC_OK);
    EXPECT_EQ(FrameSize(), 1);
    v->Pop();

    // Not callable: the params go, the callee stays.
    sc_pushinteger(v, 5);
    sc_pushnull(v);
    sc_pushnull(v);
    EXPECT_EQ(sc_call(v, 2, true, false), SC_ERROR);
    ASSERT_EQ(FrameSize(), 1);
    EXPECT_EQ(v->Top().Integer(), 5);
    v->Pop();
}

TEST_F(ApiCallsTest, WakingAVmThatIsNotSuspendedFails) {
    EXPECT_EQ(sc_wakeupvm(v, false), SC_ERROR);
    EXPECT_EQ(LastError(), "cannot resume a vm that is not running any code");
    EXPECT_EQ(sc_getvmstate(v), SC_VMSTATE_IDLE);
}

TEST_F(ApiCallsTest, ErrorsThrownAndCleared) {
    EXPECT_EQ(sc_throwerror(v, "custom"), SC_ERROR);
    EXPECT_EQ(LastError(), "custom");
    sc_clearerror(v);
    EXPECT_TRUE(v->m_LastError.IsNull());
}

TEST_F(ApiCallsTest, NewClosureTakesItsFreeVariablesFromTheTop) {
    sc_pushstring(v, "A", -1);
    sc_pushstring(v, "B", -1);
    // Free variables are taken from the top down: B was pushed last and becomes outer value 0, A
    // becomes value 1.
    sc_newclosure(v, ReturnsThis, 2);
    ASSERT_EQ(FrameSize(), 1);
    SCNativeClosure* nc = v->Top().NativeClosure();
    ASSERT_EQ(nc->m_OuterValues.Size(), 2u);
    EXPECT_STREQ(nc->m_OuterValues[0].String()->Text(), "B");
    EXPECT_STREQ(nc->m_OuterValues[1].String()->Text(), "A");
    EXPECT_EQ(nc->m_nParamsCheck, 0);
    EXPECT_TRUE(nc->m_Name.IsNull());

    ASSERT_EQ(sc_setnativeclosurename(v, "named"), SC_OK);
    EXPECT_STREQ(nc->m_Name.String()->Text(), "named");
    // -99999 takes the count from the mask: "tsn" describes three parameters, so the check becomes
    // 3.
    ASSERT_EQ(sc_setparamscheck(v, -99999, "tsn"), SC_OK);
    EXPECT_EQ(nc->m_nParamsCheck, 3);
    // A '|' must be followed by another type. The count is stored even though the mask is
    // rejected, so it reads 2 while the earlier three-entry mask remains.
    EXPECT_EQ(sc_setparamscheck(v, 2, "t|"), SC_ERROR);
    EXPECT_EQ(LastError(), "invalid typemask");
    EXPECT_EQ(nc->m_nParamsCheck, 2);
    EXPECT_EQ(nc->m_TypeCheck.Size(), 3u);
    // A null mask removes the type checks and leaves just the count.
    ASSERT_EQ(sc_setparamscheck(v, 1, nullptr), SC_OK);
    EXPECT_EQ(nc->m_TypeCheck.Size(), 0u);

    // Both setters act on the top value, so an integer above the closure makes them fail.
    sc_pushinteger(v, 1);
    EXPECT_EQ(sc_setnativeclosurename(v, "x"), SC_ERROR);
    EXPECT_EQ(LastError(), "the object is not a nativeclosure");
    EXPECT_EQ(sc_setparamscheck(v, 1, nullptr), SC_ERROR);
    EXPECT_EQ(LastError(), "native closure expected");
    v->Pop(2);
}

TEST_F(ApiCallsTest, BindEnvCopiesTheClosure) {
    SCObject fn = Native(ReturnsThis), env(SCTable::Create(ss(), 0));
    v->Push(fn);
    v->Push(env);
    // The environment is popped and the bound copy pushed, so the frame still holds two values,
    // with the original below.
    ASSERT_EQ(sc_bindenv(v, 1), SC_OK);
    ASSERT_EQ(FrameSize(), 2);
    SCObject bound(v->Top());
    EXPECT_FALSE(bound.RawEquals(fn));
    EXPECT_TRUE(fn.NativeClosure()->m_Env.IsNull());
    // The environment becomes the this of every call.
    sc_pushinteger(v, 1);
    ASSERT_EQ(sc_call(v, 1, true, false), SC_OK);
    EXPECT_TRUE(v->Top().RawEquals(env));
    // Three values are left: the original, the bound copy kept as callee, and the result.
    v->Pop(3);

    v->Push(fn);
    sc_pushinteger(v, 1);
    // A failed bind leaves both operands on the stack, hence the pop of two.
    EXPECT_EQ(sc_bindenv(v, 1), SC_ERROR);
    EXPECT_EQ(LastError(), "invalid environment");
    v->Pop(2);
    sc_pushinteger(v, 1);
    v->Push(env);
    EXPECT_EQ(sc_bindenv(v, 1), SC_ERROR);
    EXPECT_EQ(LastError(), "the target is not a closure");
    v->Pop(2);
}

// Level 0 is the running native itself, and level 1 must fail because C code called it with no
// script frame below. Returning the result of sc_throwerror makes the call fail with that message.
int32_t ReportsItself(HSCRIPTVM v) {
    SCStackInfos si;
    if (SC_FAILED(sc_stackinfos(v, 0, &si))) return sc_throwerror(v, "no level 0");
    if (SC_SUCCEEDED(sc_stackinfos(v, 1, &si))) return sc_throwerror(v, "level 1 exists");
    sc_stackinfos(v, 0, &si);
    char text[64];
    std::snprintf(text, sizeof(text), "%s %s %d", si.funcname, si.source, si.line);
    sc_pushstring(v, text, -1);
    return 1;
}

TEST_F(ApiCallsTest, StackInfosOfANativeFrame) {
    SCStackInfos si;
    // Outside a call no frame is open, so even level 0 has neither stack information nor locals.
    EXPECT_EQ(sc_stackinfos(v, 0, &si), SC_ERROR);
    EXPECT_EQ(sc_getlocal(v, 0, 0), nullptr);
    SCObject fn = Native(ReportsItself);
    v->Push(fn);
    sc_pushnull(v);
    ASSERT_EQ(sc_call(v, 1, true, false), SC_OK) << LastError();
    // A native without a name reports "unknown", and its line is -1.
    EXPECT_STREQ(v->Top().String()->Text(), "unknown NATIVE -1");
    v->Pop(2);
    fn.NativeClosure()->m_Name = Str("reporter");
    v->Push(fn);
    sc_pushnull(v);
    ASSERT_EQ(sc_call(v, 1, true, false), SC_OK);
    EXPECT_STREQ(v->Top().String()->Text(), "reporter NATIVE -1");
    v->Pop(2);
}

TEST_F(ApiCallsTest, LocalsIncludeFreeVariablesFirst) {
    v->m_RootTable.Table()->NewSlot(Str("names"), Native([](HSCRIPTVM vm) {
                                        std::string names;
                                        for (int32_t i = 0;; ++i) {
                                            // Level 0 would be this native, so level 1 is the
                                            // script function that called it. A non-null name
                                            // comes with the value pushed on the stack, which is
                                            // popped before the next lookup.
                                            const char* name = sc_getlocal(vm, 1, i);
                                            if (!name) break;
                                            SCObject text;
                                            vm->ToString(vm->Top(), text);
                                            vm->Pop();
                                            names += std::string(name) + "=" + text.String()->Text() + " ";
                                        }
                                        sc_pushstring(vm, names.c_str(), -1);
                                        return int32_t(1);
                                    }));
    SCObject out;
    ASSERT_TRUE(
        Run("local x = 5\n"
            "local f = function(p) : (x) { local q = p * 2; return names() }\n"
            "return f(4)",
            &out))
        << LastError();
    // For f(4) the free variable x=5 comes first, then q=4*2=8, p=4 and this. Searching backwards
    // from position 0 tests just the prefix, since the rest of the table's text is not fixed here.
    EXPECT_EQ(std::string(out.String()->Text()).rfind("x=5 q=8 p=4 this=(table : ", 0), 0u) << out.String()->Text();
}

}  // namespace
