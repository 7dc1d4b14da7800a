// Generators run by the interpreter: creation, resume, foreach steps, try blocks across yields, their errors.
#include <string>

#include "ScriptInterpTestFixture.h"
#include "script/vm/SCGenerator.h"

namespace {

class GeneratorTest : public InterpTest {
protected:
    // gen() { yield 1; yield 2; yield 3; return 99 }
    SCObject Counter() {
        ProtoBuilder p = Fn(1, 3);
        p.Generator();
        for (int32_t i = 1; i <= 3; ++i) {
            p.Op(OP_LOAD_INT, 1, i);
            p.Op(OP_YIELD, 1, 1);
        }
        p.Op(OP_LOAD_INT, 1, 99);
        p.Op(OP_RETURN, 1, 1);
        return p.Closure();
    }
    // gen() { local h = 100; try { yield 1; throw 7 } catch (e) { yield h + e } }
    SCObject YieldsInsideTry() {
        ProtoBuilder p = Fn(1, 6);
        p.Generator();
        p.Op(OP_LOAD_INT, 5, 100);
        int32_t trap = p.Op(OP_PUSH_TRAP, 2);
        p.Op(OP_LOAD_INT, 1, 1);
        p.Op(OP_YIELD, 1, 1);
        p.Op(OP_LOAD_INT, 3, 7);
        p.Op(OP_THROW, 3);
        p.Op(OP_POP_TRAP, 1);
        int32_t skip = p.Op(OP_JUMP);
        p.JumpTo(trap, p.Here());
        p.Op(OP_ARITH, 4, 2, 5, '+');
        p.Op(OP_YIELD, 1, 4);
        p.JumpTo(skip, p.Here());
        p.Op(OP_RETURN, SC_NO_VALUE);
        return p.Closure();
    }
    // Calls fn() from script, which makes the generator.
    SCObject Make(const SCObject& fn) {
        ProtoBuilder p = Fn(2, 4);
        p.Op(OP_MOVE, 3, 0);
        p.Op(OP_CALL, 2, 1, 3, 1);
        p.Op(OP_RETURN, 1, 2);
        SCObject out;
        v->Push(v->m_RootTable);
        v->Push(fn);
        EXPECT_TRUE(v->Call(p.Closure(), 2, v->m_nTop - 2, out, false));
        v->Pop(2);
        EXPECT_EQ(out.m_Type, uint32_t(SCTYPE_GENERATOR));
        return out;
    }
    // r(this, g) { return resume g }, with a frame of `stack` registers.
    SCObject Resumer(int32_t stack = 3) {
        ProtoBuilder p = Fn(2, stack);
        p.Op(OP_RESUME, 2, 1);
        p.Op(OP_RETURN, 1, 2);
        return p.Closure();
    }
};

TEST_F(GeneratorTest, ResumeGivesEachYieldThenTheReturnValue) {
    SCObject gen = Make(Counter());
    EXPECT_EQ(gen.Generator()->m_State, SCGEN_SUSPENDED);
    SCObject resume = Resumer();
    EXPECT_EQ(Run(resume, {gen}), "1");
    EXPECT_EQ(Run(resume, {gen}), "2");
    EXPECT_EQ(Run(resume, {gen}), "3");
    EXPECT_EQ(Run(resume, {gen}), "99");
    EXPECT_EQ(gen.Generator()->m_State, SCGEN_DEAD);
    EXPECT_EQ(Run(resume, {gen}), "error: resuming dead generator");
    EXPECT_EQ(Run(resume, {SCObject(int32_t(3))}),
              "error: trying to resume a 'integer',only genenerator can be resumed");

    // Native code resumes a generator through the interpreter's resume mode.
    SCObject other = Make(Counter());
    SCObject out;
    ASSERT_TRUE(v->Execute(other, 0, 0, 0, out, false, ET_RESUME_GENERATOR));
    EXPECT_EQ(out.Integer(), 1);
    EXPECT_EQ(v->m_pCi, nullptr);
    EXPECT_FALSE(v->Execute(gen, 0, 0, 0, out, false, ET_RESUME_GENERATOR));
    EXPECT_EQ(LastError(), "resuming dead generator");
}

TEST_F(GeneratorTest, ForeachVisitsEveryYieldedValue) {
    EXPECT_EQ(Run(Collector(), {Make(Counter())}), "[0, 1, 1, 2, 2, 3]");
    SCObject dead = Make(Counter());
    dead.Generator()->Kill();
    EXPECT_EQ(Run(Collector(), {dead}), "[]");
}

TEST_F(GeneratorTest, YieldOutsideAGeneratorAndResumingARunningOne) {
    // A generator function called from native code runs as a plain function.
    EXPECT_EQ(Run(Counter()), "error: trying to yield a 'generator',only genenerator can be yielded");

    ProtoBuilder p = Fn(1, 3);
    p.Generator();
    p.Op(OP_GET_LIT, 1, p.Lit("self"), 0);
    p.Op(OP_RESUME, 2, 1);
    p.Op(OP_RETURN, 1, 2);
    SCObject gen = Make(p.Closure());
    SetGlobal("self", gen);
    EXPECT_EQ(Run(Resumer(), {gen}), "error: resuming active generator");
    EXPECT_EQ(gen.Generator()->m_State, SCGEN_DEAD);  // the error left its frame
    EXPECT_EQ(Run(Collector(), {gen}), "[]");
    v->m_RootTable.Table()->Remove(Str("self"));

    // An error inside the body kills it too; a generator iterated while it runs cannot be.
    ProtoBuilder q = Fn(1, 3);
    q.Generator();
    q.Op(OP_GET_LIT, 1, q.Lit("self"), 0);
    q.Op(OP_FOREACH, 1, 0, 0);
    SCObject iterSelf = Make(q.Closure());
    SetGlobal("self", iterSelf);
    EXPECT_EQ(Run(Resumer(), {iterSelf}), "error: cannot iterate generator");
    v->m_RootTable.Table()->Remove(Str("self"));
}

TEST_F(GeneratorTest, ACatchBlockAfterAYieldRunsWithItsOwnRegistersAtAnyDepth) {
    // Resumed at the same depth each time, as foreach does.
    EXPECT_EQ(Run(Collector(), {Make(YieldsInsideTry())}), "[0, 1, 1, 107]");

    // First resumed from main, then from a deeper frame: the saved try block must follow the frame.
    ProtoBuilder main = Fn(3, 8);
    main.Op(OP_RESUME, 3, 1);
    main.Op(OP_MOVE, 5, 0);
    main.Op(OP_MOVE, 6, 1);
    main.Op(OP_CALL, 4, 2, 5, 2);
    main.Op(OP_NEW_ARRAY, 7);
    main.Op(OP_ARRAY_APPEND, 7, 3);
    main.Op(OP_ARRAY_APPEND, 7, 4);
    main.Op(OP_RETURN, 1, 7);
    EXPECT_EQ(Run(main.Closure(), {Make(YieldsInsideTry()), Resumer(20)}), "[1, 107]");

    // And from a shallower one: the generator first resumed deep, then from main.
    ProtoBuilder back = Fn(3, 8);
    back.Op(OP_MOVE, 5, 0);
    back.Op(OP_MOVE, 6, 1);
    back.Op(OP_CALL, 4, 2, 5, 2);
    back.Op(OP_RESUME, 3, 1);
    back.Op(OP_NEW_ARRAY, 7);
    back.Op(OP_ARRAY_APPEND, 7, 4);
    back.Op(OP_ARRAY_APPEND, 7, 3);
    back.Op(OP_RETURN, 1, 7);
    EXPECT_EQ(Run(back.Closure(), {Make(YieldsInsideTry()), Resumer(20)}), "[1, 107]");
}

TEST_F(GeneratorTest, ATryAroundTheLoopCatchesErrorsThrownLaterInTheBody) {
    // f(this, g) { local a = []; try { foreach (k, v in g) { a.append(v); if (k == 1) throw 55 } }
    //              catch (e) { a.append(e) } return a }
    ProtoBuilder p = Fn(2, 9);
    int32_t trap = p.Op(OP_PUSH_TRAP, 8);
    p.Op(OP_LOAD_NULLS, 2, 3);
    p.Op(OP_NEW_ARRAY, 5);
    int32_t loop = p.Op(OP_FOREACH, 1, 0, 2);
    int32_t post = p.Op(OP_POST_FOREACH, 1);
    p.Op(OP_ARRAY_APPEND, 5, 3);
    p.Op(OP_LOAD_INT, 6, 1);
    p.Op(OP_EQ, 7, 6, 2);
    int32_t noThrow = p.Op(OP_JUMP_IF_FALSE, 7);
    p.Op(OP_LOAD_INT, 6, 55);
    p.Op(OP_THROW, 6);
    p.JumpTo(noThrow, p.Here());
    p.JumpTo(p.Op(OP_JUMP), loop);
    p.JumpTo(loop, p.Here());
    p.JumpTo(post, p.Here() + 1);
    p.Op(OP_POP_TRAP, 1);
    p.Op(OP_RETURN, 1, 5);
    p.JumpTo(trap, p.Here());
    p.Op(OP_ARRAY_APPEND, 5, 8);
    p.Op(OP_RETURN, 1, 5);
    SCObject f = p.Closure();
    SCObject counter = Make(Counter());
    EXPECT_EQ(Run(f, {counter}), "[1, 2, 55]");
    EXPECT_EQ(counter.Generator()->m_State, SCGEN_SUSPENDED);
    EXPECT_EQ(Run(f, {Make(YieldsInsideTry())}), "[1, 107, 55]");

    // An error inside the generator's body leaves its frame and reaches the try block of the loop.
    ProtoBuilder t = Fn(1, 3);
    t.Generator();
    t.Op(OP_LOAD_INT, 1, 1);
    t.Op(OP_YIELD, 1, 1);
    t.Op(OP_LOAD_INT, 1, 9);
    t.Op(OP_THROW, 1);
    SCObject throwing = Make(t.Closure());
    EXPECT_EQ(Run(f, {throwing}), "[1, 9]");
    EXPECT_EQ(throwing.Generator()->m_State, SCGEN_DEAD);
}

TEST_F(GeneratorTest, VariableArgumentsSurviveYields) {
    // gen(this, ...) { yield vargv[0]; yield vargv[1] }, made by f(10, 20) and resumed at two depths.
    ProtoBuilder g = Fn(1, 3);
    g.Generator().VarArgs();
    for (int32_t i = 0; i < 2; ++i) {
        g.Op(OP_LOAD_INT, 2, i);
        g.Op(OP_VARARG_GET, 1, 2);
        g.Op(OP_YIELD, 1, 1);
    }
    g.Op(OP_RETURN, SC_NO_VALUE);
    ProtoBuilder make = Fn(2, 6);
    make.Op(OP_MOVE, 3, 0);
    make.Op(OP_LOAD_INT, 4, 10);
    make.Op(OP_LOAD_INT, 5, 20);
    make.Op(OP_CALL, 2, 1, 3, 3);
    make.Op(OP_RETURN, 1, 2);
    SCObject out;
    v->Push(v->m_RootTable);
    v->Push(g.Closure());
    ASSERT_TRUE(v->Call(make.Closure(), 2, v->m_nTop - 2, out, false));
    v->Pop(2);
    EXPECT_EQ(v->m_VarArgsStack.Size(), 0u);
    EXPECT_EQ(Run(Resumer(), {out}), "10");
    EXPECT_EQ(Run(Resumer(30), {out}), "20");
}

TEST_F(GeneratorTest, ResumeMakesRoomOnASmallStack) {
    ProtoBuilder p = Fn(1, 300);
    p.Generator();
    p.Op(OP_LOAD_INT, 1, 5);
    p.Op(OP_YIELD, 1, 1);
    p.Op(OP_RETURN, SC_NO_VALUE);
    SCObject gen = Make(p.Closure());
    HSCRIPTVM t = sc_newthread(v, 8);
    ASSERT_NE(t, nullptr);
    SCObject out;
    ASSERT_TRUE(t->Execute(gen, 0, 0, 0, out, false, ET_RESUME_GENERATOR));
    EXPECT_EQ(out.Integer(), 5);
    EXPECT_GE(t->m_Stack.Size(), 300u);
    EXPECT_EQ(t->m_pCi, nullptr);
    sc_poptop(v);
}

}  // namespace
