// The interpreter: every instruction group on hand-assembled functions, calls, errors, try blocks, limits.
#include <climits>
#include <string>

#include "ScriptInterpTestFixture.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCClass.h"

namespace SCInterpreterTestLocal {

using InterpreterTest = InterpTest;

SCObject I(int32_t i) { return SCObject(i); }
SCObject F(float f) { return SCObject(f); }

// Natives used as metamethods and callees.
int32_t ReturnsAdded(HSCRIPTVM v) {
    sc_pushstring(v, "added", -1);
    return 1;
}
int32_t ReturnsCustom(HSCRIPTVM v) {
    sc_pushstring(v, "custom", -1);
    return 1;
}
// The count includes this, which sits at the stack base: a call with this and one argument gives
// 2.
int32_t CountsArgs(HSCRIPTVM v) {
    sc_pushinteger(v, v->m_nTop - v->m_nStackBase);
    return 1;
}
// Index 1 is this. The root table is compared by identity first, since its type name would be
// "table" like that of any other table.
int32_t DescribesThis(HSCRIPTVM v) {
    const SCObject& self = v->StackGet(1);
    sc_pushstring(v, self.RawEquals(v->m_RootTable) ? "root" : IdType2Name(self.m_Type), -1);
    return 1;
}
// Stores its arguments (this included) as the array "seen" in the root table.
int32_t Records(HSCRIPTVM v) {
    SCObject seen(SCArray::Create(v->m_pSharedState, 0));
    // The slots from the frame's base to its top are the call's arguments, this first.
    for (int32_t i = v->m_nStackBase; i < v->m_nTop; ++i) seen.Array()->Append(v->GetAt(i));
    // A later call replaces the array of an earlier one, so a test that triggers two calls sees
    // the arguments of the second.
    v->m_RootTable.Table()->NewSlot(SCObject(SCString::Create(v->m_pSharedState, "seen")), seen);
    return 0;
}
// Sets an error and returns a negative count. A plain call passes "refused" on; several metamethod
// callers drop it and raise their own message or carry on, which is how the tests tell the two
// apart.
int32_t Fails(HSCRIPTVM v) {
    v->Raise_Error("refused");
    return -1;
}
// _nexti over 0, 1, 2; _get gives key * 10.
int32_t NextIndex(HSCRIPTVM v) {
    const SCObject& itr = v->StackGet(2);
    // A null iterator asks for the first index and a null result ends the loop, so the calls give
    // 0, 1, 2 and then null.
    if (itr.IsNull())
        sc_pushinteger(v, 0);
    else if (itr.Integer() < 2)
        sc_pushinteger(v, itr.Integer() + 1);
    else
        sc_pushnull(v);
    return 1;
}
int32_t TimesTen(HSCRIPTVM v) {
    sc_pushinteger(v, v->StackGet(2).Integer() * 10);
    return 1;
}

// Runs each operator on a pair of values and compares the printed result or error. Floats print
// with an f and strings in quotes, so a result of the wrong type fails even when its digits match.
TEST_F(InterpreterTest, Arithmetic) {
    // This table has no delegate, so there is no metamethod to find and the operator has to report
    // the types.
    SCObject table = Table();
    struct Case {
        char op;
        SCObject a, b;
        const char* expected;
    } cases[] = {
        {'+', I(2), I(3), "5"},
        {'+', I(INT_MAX), I(1), "-2147483648"},
        {'*', I(65536), I(65537), "65536"},
        {'-', I(INT_MIN), I(1), "2147483647"},
        {'/', I(7), I(2), "3"},
        {'/', I(-7), I(2), "-3"},
        {'%', I(-7), I(2), "-1"},
        {'%', I(7), I(-2), "1"},
        {'/', I(7), I(0), "error: division by zero"},
        {'%', I(7), I(0), "error: division by zero"},
        {'/', I(INT_MIN), I(-1), "-2147483648"},
        {'%', I(INT_MIN), I(-1), "0"},
        {'/', F(7.0f), I(0), "inff"},
        {'%', F(5.5f), I(2), "1.5f"},
        {'*', I(2), F(3.5f), "7f"},
        {'-', I(1), F(0.25f), "0.75f"},
        {'+', Str("ab"), I(1), "'ab1'"},
        {'+', I(1), Str("ab"), "'1ab'"},
        {'+', Str("x"), F(0.5f), "'x0.5'"},
        {'+', table, I(1), "error: arith op + on between 'table' and 'integer'"},
        {'-', Str("ab"), I(1), "error: arith op - on between 'string' and 'integer'"},
        {'*', SCObject(), I(1), "error: arith op * on between 'null' and 'integer'"},
        {'+', WithDelegateSlot("_add", Native(ReturnsAdded)), I(1), "'added'"},
        {'%', WithDelegateSlot("_modulo", Native(Fails)), I(1), "error: arith op % on between 'table' and 'integer'"},
    };
    // Integers wrap at 32 bits: 65536 * 65537 is 2^32 + 65536, which leaves 65536. INT_MIN / -1
    // gives INT_MIN and its remainder 0, a division that plain C++ leaves undefined. Only a zero
    // divisor between two integers is an error: 7.0f / 0 is done in floats and gives infinity. A
    // _modulo that fails ends in the ordinary arith message, not in its own.
    for (const Case& c : cases) EXPECT_EQ(Binary(OP_ARITH, c.op, c.a, c.b), c.expected) << c.op << " " << c.expected;

    SCObject cls(SCClass::Create(ss(), nullptr));
    // The slot goes in before the instance is made, as a class that has been instantiated no
    // longer accepts new members.
    cls.Class()->NewSlot(ss(), Str("_sub"), Native(ReturnsCustom), false);
    EXPECT_EQ(Binary(OP_ARITH, '-', SCObject(cls.Class()->CreateInstance()), I(1)), "'custom'");
}

TEST_F(InterpreterTest, BitwiseAndUnaryOperations) {
    struct Case {
        int32_t code, a, b;
        const char* expected;
    } cases[] = {
        {SCBW_SHIFTL, 1, 33, "2"},    {SCBW_SHIFTL, 1, 31, "-2147483648"},
        {SCBW_SHIFTR, -8, 1, "-4"},   {SCBW_SHIFTR, -8, 33, "-4"},
        {SCBW_USHIFTR, -8, 28, "15"}, {SCBW_AND, 6, 3, "2"},
        {SCBW_OR, 6, 3, "7"},         {SCBW_XOR, 6, 3, "5"},
    };
    // Shift counts take their low five bits: 33 acts as 1, so 1 shifted left gives 2 and -8
    // shifted right gives -4. The unsigned shift fills with zeros, so -8 by 28 leaves the top four
    // bits, 15.
    for (const Case& c : cases) EXPECT_EQ(Binary(OP_BITWISE, c.code, I(c.a), I(c.b)), c.expected) << c.code;
    EXPECT_EQ(Binary(OP_BITWISE, SCBW_AND, F(1.0f), I(1)), "error: bitwise op between 'float' and 'integer'");
    EXPECT_EQ(Binary(OP_BITWISE, SCBW_OR, I(1), Str("s")), "error: bitwise op between 'integer' and 'string'");

    struct UnaryCase {
        SCOpcode op;
        SCObject a;
        const char* expected;
    } unary[] = {
        {OP_NEG, I(5), "-5"},
        {OP_NEG, I(INT_MIN), "-2147483648"},
        {OP_NEG, F(1.5f), "-1.5f"},
        {OP_NEG, Str("s"), "error: attempt to negate a string"},
        {OP_NEG, SCObject(true), "error: attempt to negate a bool"},
        {OP_NEG, Table(), "error: attempt to negate a table"},
        {OP_NEG, WithDelegateSlot("_unm", Native(ReturnsCustom)), "'custom'"},
        {OP_NEG, WithDelegateSlot("_unm", Native(Fails)), "error: attempt to negate a table"},
        {OP_NOT, I(0), "true"},
        {OP_NOT, F(-0.0f), "true"},
        {OP_NOT, Str(""), "false"},
        {OP_BIT_NOT, I(0), "-1"},
        {OP_BIT_NOT, F(1.0f), "error: attempt to perform a bitwise op on a float"},
    };
    // Negating INT_MIN wraps to itself. Minus zero counts as false, so its NOT is true. A _unm
    // that fails gives the same message as a table without one.
    for (const UnaryCase& c : unary) EXPECT_EQ(Unary(c.op, c.a), c.expected) << c.expected;
}

// Equality and ordering treat mixed numbers differently. 16777217 is 2^24 + 1, which a float
// cannot hold: equality tells it from 16777216.0f, while the ordered comparisons find it both <=
// and >=, as they would after rounding it to a float.
TEST_F(InterpreterTest, EqualityAndOrderedComparison) {
    struct Case {
        SCOpcode op;
        int32_t code;
        SCObject a, b;
        const char* expected;
    } cases[] = {
        {OP_EQ, 0, I(1), F(1.0f), "true"},
        {OP_EQ, 0, F(0.0f), F(-0.0f), "false"},
        {OP_EQ, 0, I(16777217), F(16777216.0f), "false"},
        {OP_EQ, 0, Str("a"), Str("a"), "true"},
        {OP_EQ, 0, I(1), SCObject(true), "false"},
        {OP_NE, 0, I(1), I(2), "true"},
        {OP_NE, 0, SCObject(), SCObject(), "false"},
        {OP_COMPARE, SCCMP_L, I(1), I(2), "true"},
        {OP_COMPARE, SCCMP_LE, I(2), I(2), "true"},
        {OP_COMPARE, SCCMP_G, I(3), I(2), "true"},
        {OP_COMPARE, SCCMP_GE, I(2), I(3), "false"},
        {OP_COMPARE, SCCMP_L, SCObject(), I(1), "true"},
        {OP_COMPARE, SCCMP_L, Str("a"), Str("b"), "true"},
        {OP_COMPARE, SCCMP_LE, I(16777217), F(16777216.0f), "true"},
        {OP_COMPARE, SCCMP_GE, I(16777217), F(16777216.0f), "true"},
        {OP_COMPARE, SCCMP_G, F(2.5f), I(2), "true"},
        {OP_COMPARE, SCCMP_L, Table(), I(1), "error: comparsion between 'table' and '1'"},
    };
    // Two float zeros of different sign are unequal under OP_EQ, as their bits differ. Null orders
    // below a number, and a table without a metamethod cannot be ordered at all.
    for (const Case& c : cases) EXPECT_EQ(Binary(c.op, c.code, c.a, c.b), c.expected) << c.expected;

    // With the literal flag the right operand is L(X).
    ProtoBuilder p = Fn(2, 3);
    // Op takes the operands in the order A, X, B, C. The last 1 is the flag in C; without it the
    // literal's index in X would be read as a register number.
    p.Op(OP_EQ, 2, p.Lit(I(5)), 1, 1);
    p.Op(OP_RETURN, 1, 2);
    SCObject eq = p.Closure();
    EXPECT_EQ(Run(eq, {I(5)}), "true");
    EXPECT_EQ(Run(eq, {F(5.0f)}), "true");
    EXPECT_EQ(Run(eq, {I(4)}), "false");
}

TEST_F(InterpreterTest, LoadsJumpsAndShortCircuits) {
    // Builds [f, true, null, "x", "y", root, n(7 moved), array capacity, table, appended literal].
    ProtoBuilder p = Fn(1, 16);
    p.Op(OP_NEW_ARRAY, 1, 0);
    // The instruction has no float operand, so X carries the bit pattern of 2.5f.
    p.Op(OP_LOAD_FLOAT, 2, SCFloatToBits(2.5f));
    p.Op(OP_ARRAY_APPEND, 1, 2);
    p.Op(OP_LOAD_BOOL, 2, 3);
    p.Op(OP_ARRAY_APPEND, 1, 2);
    // Register 3 gets a number first, so that the null appended below proves the two-register null
    // load reached past register 2.
    p.Op(OP_LOAD_INT, 3, 9);
    p.Op(OP_LOAD_NULLS, 2, 2);
    p.Op(OP_ARRAY_APPEND, 1, 3);
    p.Op(OP_LOAD_TWO, 2, p.Lit("x"), 3, p.Lit("y"));
    p.Op(OP_ARRAY_APPEND, 1, 2);
    p.Op(OP_ARRAY_APPEND, 1, 3);
    p.Op(OP_LOAD_ROOT, 2);
    p.Op(OP_ARRAY_APPEND, 1, 2);
    p.Op(OP_LOAD_INT, 4, 7);
    // Copies 4 to 5 and 2 to 6. The 7 appended from register 5 shows the first of the two moves.
    p.Op(OP_MOVE_TWO, 5, 4, 6, 2);
    p.Op(OP_ARRAY_APPEND, 1, 5);
    // The 1 in C makes X a literal index, so the string is appended without being loaded into a
    // register.
    p.Op(OP_ARRAY_APPEND, 1, p.Lit(Str("lit")), 0, 1);
    int32_t jump = p.Op(OP_JUMP);
    p.Op(OP_ARRAY_APPEND, 1, 5);  // skipped
    p.JumpTo(jump, p.Here());
    p.Op(OP_NEW_TABLE, 7, 20);
    p.Op(OP_ARRAY_APPEND, 1, 7);
    // Asks for room for 10 values, while the next two arrays ask for none. The checks after the
    // run expect a capacity of 10 here and the minimum of 4 there.
    p.Op(OP_NEW_ARRAY, 8, 10);
    p.Op(OP_NEW_ARRAY, 9, 0);
    p.Op(OP_NEW_ARRAY, 10, 0);
    // The move copies a reference, so the appends through register 11 fill the array made in
    // register 8 and keep its capacity.
    p.Op(OP_MOVE, 11, 8);
    p.Op(OP_ARRAY_APPEND, 11, 9);
    p.Op(OP_ARRAY_APPEND, 11, 10);
    p.Op(OP_ARRAY_APPEND, 11, 1);
    p.Op(OP_RETURN, 1, 11);
    SCObject out;
    SCObject fn = p.Closure();
    v->Push(v->m_RootTable);
    ASSERT_TRUE(v->Call(fn, 1, v->m_nTop - 1, out, false));
    v->Pop();
    SCArray* outer = out.Array();
    EXPECT_EQ(outer->Capacity(), 10u);
    EXPECT_EQ(outer->m_Values[0].Array()->Capacity(), 4u);
    SCArray* a = outer->m_Values[2].Array();
    EXPECT_EQ(Show(SCObject(a)), "[2.5f, true, null, 'x', 'y', table, 7, 'lit', table]");
    // The listing shows just "table" for this element, so its identity with the root table is
    // checked apart.
    EXPECT_TRUE(a->m_Values[5].RawEquals(v->m_RootTable));

    // AND keeps a false operand and jumps; OR keeps a true one.
    for (SCOpcode op : {OP_AND, OP_OR}) {
        ProtoBuilder q = Fn(2, 3);
        // B is the tested register, A the target and X the jump over the load of 99. For AND, 0 is
        // kept and the jump taken, giving 0; 5 falls through to the load and gives 99. OR does the
        // reverse.
        q.Op(op, 2, 1, 1);
        q.Op(OP_LOAD_INT, 2, 99);
        q.Op(OP_RETURN, 1, 2);
        SCObject f = q.Closure();
        EXPECT_EQ(Run(f, {I(0)}), op == OP_AND ? "0" : "99");
        EXPECT_EQ(Run(f, {I(5)}), op == OP_AND ? "99" : "5");
    }
    for (SCOpcode op : {OP_JUMP_IF_TRUE, OP_JUMP_IF_FALSE}) {
        ProtoBuilder q = Fn(2, 3);
        q.Op(OP_LOAD_INT, 2, 1);
        // When the jump is taken the second load is skipped and register 2 keeps 1. With 0.0f,
        // which is false, JUMP_IF_TRUE falls through and gives 2.
        q.Op(op, 1, 1);
        q.Op(OP_LOAD_INT, 2, 2);
        q.Op(OP_RETURN, 1, 2);
        SCObject f = q.Closure();
        EXPECT_EQ(Run(f, {F(0.0f)}), op == OP_JUMP_IF_TRUE ? "2" : "1");
        EXPECT_EQ(Run(f, {Str("")}), op == OP_JUMP_IF_TRUE ? "1" : "2");
    }
}

TEST_F(InterpreterTest, IncrementsAndCompoundAssignments) {
    ProtoBuilder p = Fn(2, 5);
    // With 5 in register 1: the post-decrement puts the old 5 in register 2 and leaves 4; the
    // increment makes both register 1 and register 3 hold 5; the last one raises register 3 to 6.
    // Hence [5, 6, 5].
    p.Op(OP_POST_INC_LOCAL, 2, 1, 0, SC_DELTA_DEC);
    p.Op(OP_INC_LOCAL, 3, 1, 0, SC_DELTA_INC);
    p.Op(OP_INC_LOCAL, 3, 3, 0, SC_DELTA_INC);
    p.Op(OP_NEW_ARRAY, 4);
    p.Op(OP_ARRAY_APPEND, 4, 2);
    p.Op(OP_ARRAY_APPEND, 4, 3);
    p.Op(OP_ARRAY_APPEND, 4, 1);
    p.Op(OP_RETURN, 1, 4);
    SCObject locals = p.Closure();
    EXPECT_EQ(Run(locals, {I(5)}), "[5, 6, 5]");
    EXPECT_EQ(Run(locals, {I(INT_MIN)}), "[-2147483648, -2147483647, -2147483648]");
    EXPECT_EQ(Run(locals, {F(1.5f)}), "[1.5f, 2.5f, 1.5f]");
    // The delta is added with the ordinary +, so a string is joined with it: "a" becomes "a-1",
    // then "a-11", and register 3 goes on to "a-111". This is also why the table's error names +
    // although the first step is a decrement.
    EXPECT_EQ(Run(locals, {Str("a")}), "['a', 'a-111', 'a-11']");
    EXPECT_EQ(Run(locals, {Table()}), "error: arith op + on between 'table' and 'integer'");

    ProtoBuilder c = Fn(3, 4);
    // 10 - 4 is written back to the local in register 1 and also to the target, register 3.
    // Register 2, the right operand, is free afterwards and holds the result array.
    c.Op(OP_COMPOUND_ARITH_LOCAL, 3, 1, 2, '-');
    c.Op(OP_NEW_ARRAY, 2);
    c.Op(OP_ARRAY_APPEND, 2, 3);
    c.Op(OP_ARRAY_APPEND, 2, 1);
    c.Op(OP_RETURN, 1, 2);
    EXPECT_EQ(Run(c.Closure(), {I(10), I(4)}), "[6, 6]");
    EXPECT_EQ(Run(c.Closure(), {I(10), SCObject()}), "error: arith op - on between 'integer' and 'null'");

    // obj[key] *= 10; ++obj[key]; obj[key]--; then obj[key].
    ProtoBuilder s = Fn(3, 9);
    s.Op(OP_LOAD_INT, 4, 10);
    // The instruction needs five operands, so X packs two registers: the object in 1 and the right
    // operand in 4.
    s.Op(OP_COMPOUND_ARITH, 3, SCPackCompoundX(1, 4), 2, '*');
    s.Op(OP_INC, 5, 1, 2, SC_DELTA_INC);
    s.Op(OP_POST_INC, 6, 1, 2, SC_DELTA_DEC);
    s.Op(OP_GET, 7, 1, 2);
    s.Op(OP_NEW_ARRAY, 8);
    for (int32_t r : {3, 5, 6, 7}) s.Op(OP_ARRAY_APPEND, 8, r);
    s.Op(OP_RETURN, 1, 8);
    SCObject slots = s.Closure();
    SCObject t = Table();
    t.Table()->NewSlot(Str("k"), I(2));
    // The slot goes from 2 to 20, then 21, and the post-decrement gives the old 21 while it stores
    // 20, which the final get reads back.
    EXPECT_EQ(Run(slots, {t, Str("k")}), "[20, 21, 21, 20]");
    // 0.5f * 10 is 5f: the element turns from an integer index lookup into float arithmetic, and
    // the increments by an integer keep it a float.
    EXPECT_EQ(Run(slots, {Array({I(1), F(0.5f)}), I(1)}), "[5f, 6f, 6f, 5f]");
    EXPECT_EQ(Run(slots, {t, Str("missing")}), "error: the index 'missing' does not exist");
    // Globals: the slot is read and written through the root table.
    SetGlobal("g", I(3));
    EXPECT_EQ(Run(slots, {v->m_RootTable, Str("g")}), "[30, 31, 31, 30]");
}

TEST_F(InterpreterTest, LookupsAndStores) {
    SCObject t = Table();
    t.Table()->NewSlot(Str("k"), I(1));
    // Binary places its first value in B and its second in X. For a get, B is the key and X the
    // container, so the key comes first here, just as the left operand does in arithmetic.
    EXPECT_EQ(Binary(OP_GET, 0, Str("k"), t), "1");
    EXPECT_EQ(Binary(OP_GET, 0, Str("zz"), t), "error: the index 'zz' does not exist");
    EXPECT_EQ(Binary(OP_GET, 0, I(2), Array({I(1), I(2)})), "error: the index '2' does not exist");
    // A negative string index counts from the end, so -1 reads the 'c', whose code is 99.
    EXPECT_EQ(Binary(OP_GET, 0, I(-1), Str("abc")), "99");
    EXPECT_EQ(Binary(OP_IN, 0, Str("k"), t), "true");
    EXPECT_EQ(Binary(OP_IN, 0, Str("len"), t), "false");

    // fn(this, obj, key) { return obj[key] = 9 } with each store instruction.
    auto store = [&](SCOpcode op) {
        ProtoBuilder p = Fn(3, 5);
        p.Op(OP_LOAD_INT, 3, 9);
        // A delete has no value operand: its target receives the value that was removed.
        if (op == OP_DELETE)
            p.Op(OP_DELETE, 4, 1, 2);
        else
            p.Op(op, 4, 1, 2, 3);
        p.Op(OP_RETURN, 1, 4);
        return p.Closure();
    };
    // The runs below share the table t, so their order matters. A set refuses the absent key
    // "new", the new slot creates it, the first delete returns its 9 and the second finds it gone.
    // The set on "k" is what the final check reads.
    SCObject set = store(OP_SET), newslot = store(OP_NEW_SLOT), del = store(OP_DELETE);
    EXPECT_EQ(Run(set, {t, Str("k")}), "9");
    EXPECT_EQ(Run(set, {t, Str("new")}), "error: the index 'new' does not exist");
    EXPECT_EQ(Run(set, {Array({I(1)}), Str("s")}), "error: the index 's' does not exist");
    EXPECT_EQ(Run(set, {I(1), Str("s")}), "error: the index 's' does not exist");
    EXPECT_EQ(Run(newslot, {t, Str("new")}), "9");
    EXPECT_EQ(Run(newslot, {I(1), Str("s")}), "error: indexing integer with string");
    EXPECT_EQ(Run(newslot, {t, SCObject()}), "error: null cannot be used as index");
    EXPECT_EQ(Run(del, {t, Str("new")}), "9");
    EXPECT_EQ(Run(del, {t, Str("new")}), "error: the index 'new' does not exist");
    EXPECT_EQ(Run(del, {I(1), Str("s")}), "error: attempt to delete a slot from a integer");
    SCObject k;
    EXPECT_TRUE(t.Table()->Get(Str("k"), k));
    EXPECT_EQ(k.Integer(), 9);
}

TEST_F(InterpreterTest, GlobalsComeFromTheRootTableAndANullRootHoldsNothing) {
    ProtoBuilder p = Fn(1, 3);
    // B is register 0, this, which is the root table in a plain run; a global read is a lookup on
    // it.
    p.Op(OP_GET_LIT, 1, p.Lit("gx"), 0);
    p.Op(OP_RETURN, 1, 1);
    SCObject fn = p.Closure();
    EXPECT_EQ(Run(fn), "error: the index 'gx' does not exist");
    SetGlobal("gx", I(4));
    EXPECT_EQ(Run(fn), "4");
    // With null as the root, a global lookup has to fail with the usual missing-index error, the
    // same as when the table was there but the name was not.
    sc_pushnull(v);
    ASSERT_EQ(sc_setroottable(v), SC_OK);
    EXPECT_EQ(Run(fn), "error: the index 'gx' does not exist");

    ProtoBuilder s2 = Fn(1, 4);
    s2.Op(OP_LOAD, 3, s2.Lit("gx"));
    s2.Op(OP_LOAD_INT, 1, 1);
    // X is the object, B the key and C the value. Storing through a null this must report the
    // missing index and not create anything.
    s2.Op(OP_SET, 2, 0, 3, 1);
    s2.Op(OP_RETURN, 1, 2);
    EXPECT_EQ(Run(s2.Closure()), "error: the index 'gx' does not exist");
}

TEST_F(InterpreterTest, MethodLookupChoosesTheThisValue) {
    // fn(this, obj) { return obj.<name>() }
    auto callMethod = [&](const char* name) {
        ProtoBuilder p = Fn(2, 5);
        // Leaves the function found in register 2 and the this value chosen for it in register 3,
        // where the call below expects its first argument.
        p.Op(OP_PREP_CALL_LIT, 2, p.Lit(name), 1, 3);
        // The operands of a call are the result register, the callee, the first argument and the
        // argument count with this included.
        p.Op(OP_CALL, 2, 2, 3, 1);
        p.Op(OP_RETURN, 1, 2);
        return p.Closure();
    };
    SCObject t = Table();
    t.Table()->NewSlot(Str("m"), Native(DescribesThis));
    SCObject cls(SCClass::Create(ss(), nullptr));
    cls.Class()->NewSlot(ss(), Str("m"), Native(DescribesThis), false);
    SCObject dd = Table();
    dd.Table()->NewSlot(Str("dd"), Native(DescribesThis));
    // Replaces the methods that classes share as their default, so "dd" is found on a class
    // without being one of its members. The table t does not use this delegate and still fails on
    // the name.
    ss()->m_ClassDefaultDelegate = dd;
    EXPECT_EQ(Run(callMethod("m"), {t}), "'table'");
    EXPECT_EQ(Run(callMethod("m"), {cls}), "'root'");  // Base.method() keeps the caller's this
    // An instance does become this, unlike the class above it, where the lookup finds the same
    // member but leaves the caller's this in place.
    EXPECT_EQ(Run(callMethod("m"), {SCObject(cls.Class()->CreateInstance())}), "'instance'");
    EXPECT_EQ(Run(callMethod("dd"), {cls}), "'class'");
    EXPECT_EQ(Run(callMethod("dd"), {t}), "error: the index 'dd' does not exist");
    EXPECT_EQ(Run(callMethod("zz"), {cls}), "error: the index 'zz' does not exist");

    // The key from a register.
    ProtoBuilder p = Fn(3, 6);
    // Here X names the register that holds the key; the object and the target for this keep their
    // places in B and C.
    p.Op(OP_PREP_CALL, 3, 2, 1, 4);
    p.Op(OP_CALL, 3, 3, 4, 1);
    p.Op(OP_RETURN, 1, 3);
    EXPECT_EQ(Run(p.Closure(), {t, Str("m")}), "'table'");
}

TEST_F(InterpreterTest, CallTargets) {
    // fn(this, callee) { return callee(7) }
    ProtoBuilder p = Fn(2, 6);
    p.Op(OP_MOVE, 3, 0);
    p.Op(OP_LOAD_INT, 4, 7);
    // Passes registers 3 and 4, this and 7, so an argument count of 2 is what the callees below
    // are checked against.
    p.Op(OP_CALL, 2, 1, 3, 2);
    p.Op(OP_RETURN, 1, 2);
    SCObject call = p.Closure();

    ProtoBuilder inc = Fn(2, 3);
    inc.Op(OP_LOAD_INT, 2, 1);
    inc.Op(OP_ARITH, 2, 2, 1, '+');
    inc.Op(OP_RETURN, 1, 2);

    // A class whose script constructor stores its argument and returns something else.
    ProtoBuilder ctor = Fn(2, 4);
    ctor.Op(OP_LOAD, 2, ctor.Lit("v"));
    // Register 0 is the new instance, so the 7 passed by the call lands in its member "v".
    ctor.Op(OP_SET, 3, 0, 2, 1);
    // The constructor returns -1 on purpose: the call must still give the instance, not this
    // value.
    ctor.Op(OP_LOAD_INT, 3, -1);
    ctor.Op(OP_RETURN, 1, 3);
    SCObject cls(SCClass::Create(ss(), nullptr));
    cls.Class()->NewSlot(ss(), Str("v"), I(0), false);
    cls.Class()->NewSlot(ss(), Str("constructor"), ctor.Closure(), false);
    SCObject plain(SCClass::Create(ss(), nullptr));

    EXPECT_EQ(Run(call, {inc.Closure()}), "8");
    EXPECT_EQ(Run(call, {Native(CountsArgs)}), "2");
    EXPECT_EQ(Run(call, {Native(Fails)}), "error: refused");
    EXPECT_EQ(Run(call, {Native(CountsArgs, 3)}), "error: wrong number of parameters");
    // A _call metamethod receives the called table ahead of the call's own two arguments, hence 3.
    EXPECT_EQ(Run(call, {WithDelegateSlot("_call", Native(CountsArgs))}), "3");
    EXPECT_EQ(Run(call, {Table()}), "error: attempt to call 'table'");
    EXPECT_EQ(Run(call, {I(3)}), "error: attempt to call 'integer'");
    EXPECT_EQ(Run(call, {Fn(1, 2).Closure()}), "error: wrong number of parameters");
    // Without a constructor the class accepts the extra argument and still makes its instance.
    EXPECT_EQ(Run(call, {plain}), "instance");
    EXPECT_EQ(Run(call, {cls}), "instance");

    // The instance comes back with the constructor's work done.
    ProtoBuilder q = Fn(2, 6);
    q.Op(OP_MOVE, 3, 0);
    q.Op(OP_LOAD_INT, 4, 7);
    q.Op(OP_CALL, 2, 1, 3, 2);
    // Register 2 now holds what the call gave back; reading "v" from it proves that the
    // constructor ran on that same instance.
    q.Op(OP_GET_LIT, 5, q.Lit("v"), 2);
    q.Op(OP_RETURN, 1, 5);
    EXPECT_EQ(Run(q.Closure(), {cls}), "7");

    // A native constructor's result is dropped as well.
    SCObject nativeCtor(SCClass::Create(ss(), nullptr));
    nativeCtor.Class()->NewSlot(ss(), Str("constructor"), Native(CountsArgs), false);
    EXPECT_EQ(Run(call, {nativeCtor}), "instance");
    // The class has been instantiated by the run before, so the constructor is exchanged directly
    // in its method list, where it is the one entry.
    nativeCtor.Class()->m_Methods[0].m_Val = Native(Fails);
    // Although a constructor's result is dropped, its failure is not: the error reaches the caller
    // in place of an instance.
    EXPECT_EQ(Run(call, {nativeCtor}), "error: refused");
}

TEST_F(InterpreterTest, AGlobalCallThroughThisReleasesWhatItsRegistersHeld) {
    // Returns its argument, so a correct run gives 5 whatever the registers held before.
    ProtoBuilder id = Fn(2, 2);
    id.Op(OP_RETURN, 1, 1);
    SCObject idFn = id.Closure();
    SetGlobal("id", idFn);
    SCObject text = Str("held");
    // What the callee register and the this register hold before the call is prepared: a number (-1), the
    // string argument (1) or this, the root table (0).
    const struct { int32_t callee, self; } cases[] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {0, -1}, {-1, 0}, {0, 0}};
    // Seven fills of the two registers. With 0 for this, the register already holds the root table
    // that the lookup is about to write there, so the old and the new reference are to the same
    // object.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.callee) + " " + std::to_string(c.self));
        // fn(this, s) { <fill R2 and R3>; return id(5) }
        ProtoBuilder p = Fn(2, 5);
        for (int32_t reg : {2, 3}) {
            int32_t from = reg == 2 ? c.callee : c.self;
            if (from < 0)
                p.Op(OP_LOAD_INT, reg, 9);
            else
                p.Op(OP_MOVE, reg, from);
        }
        // Overwrites both filled registers, with the function in 2 and the root table in 3. Each
        // old reference has to be given up exactly once.
        p.Op(OP_PREP_CALL_LIT, 2, p.Lit("id"), 0, 3);
        p.Op(OP_LOAD_INT, 4, 5);
        p.Op(OP_CALL, 2, 2, 3, 2);
        p.Op(OP_RETURN, 1, 2);
        SCObject fn = p.Closure();
        // The counts are read once the closure is built and compared after both runs, so a
        // reference lost or kept by either run shows as a changed number.
        const uint32_t textCount = text.String()->m_uRef, rootCount = v->m_RootTable.Table()->m_uRef,
                       idCount = idFn.Closure()->m_uRef;
        // The second run finds the function at the node the first one found.
        EXPECT_EQ(Run(fn, {text}), "5");
        EXPECT_EQ(Run(fn, {text}), "5");
        EXPECT_EQ(text.String()->m_uRef, textCount);
        EXPECT_EQ(v->m_RootTable.Table()->m_uRef, rootCount);
        EXPECT_EQ(idFn.Closure()->m_uRef, idCount);
    }
}

TEST_F(InterpreterTest, TailCallsReuseTheFrame) {
    // t(this, n) { if (n == 0) return "done"; return t(n - 1) }, far deeper than the frame limit.
    ProtoBuilder p = Fn(2, 6);
    // Register 2 serves as the constant 0 and then as the result of the comparison with n.
    p.Op(OP_LOAD_INT, 2, 0);
    p.Op(OP_EQ, 2, 2, 1);
    int32_t skip = p.Op(OP_JUMP_IF_FALSE, 2);
    p.Op(OP_LOAD, 2, p.Lit("done"));
    p.Op(OP_RETURN, 1, 2);
    p.JumpTo(skip, p.Here());
    p.Op(OP_GET_LIT, 2, p.Lit("t"), 0);
    p.Op(OP_MOVE, 3, 0);
    p.Op(OP_LOAD_INT, 5, 1);
    // X is the right operand and B the left, so this is n - 1, written to register 4 as the second
    // argument.
    p.Op(OP_ARITH, 4, 5, 1, '-');
    p.Op(OP_TAIL_CALL, 2, 2, 3, 2);
    // A script callee takes this frame over and returns to the frame's caller. The return is
    // needed for a callee that runs as a plain call, like the native further down.
    p.Op(OP_RETURN, 1, 2);
    SCObject t = p.Closure();
    SetGlobal("t", t);
    const uint32_t framesBefore = v->m_CallStack.Capacity();
    EXPECT_EQ(Run(t, {I(SC_MAX_CALL_FRAMES * 2)}), "'done'");
    // The recursion goes to twice the frame limit, so it could finish only by reusing the frame;
    // an unchanged capacity shows that the call stack did not even grow.
    EXPECT_EQ(v->m_CallStack.Capacity(), framesBefore);

    // A tail call of a native acts as a plain call.
    ProtoBuilder n = Fn(2, 5);
    n.Op(OP_MOVE, 3, 0);
    n.Op(OP_TAIL_CALL, 2, 1, 3, 1);
    n.Op(OP_RETURN, 1, 2);
    EXPECT_EQ(Run(n.Closure(), {Native(CountsArgs)}), "1");
}

TEST_F(InterpreterTest, ClosuresCaptureByValueWithDefaults) {
    // inner(this, a, b = <outer R2>) { return a + x + b } with x captured from outer's R1.
    ProtoBuilder inner = Fn(3, 5);
    // Reads the first captured value, x. The sum is then 100 + 10 + 3 = 113; had the closure seen
    // the later loads it would be 100 + 20 + 30 = 150.
    inner.Op(OP_LOAD_FREE, 3, 0);
    inner.Op(OP_ARITH, 4, 3, 1, '+');
    inner.Op(OP_ARITH, 4, 2, 4, '+');
    inner.Op(OP_RETURN, 1, 4);
    // Names a register of the function that creates the closure: its register 1 is read at that
    // moment.
    inner.Outer(SCOUTER_LOCAL, I(1));
    // The default for b likewise comes from register 2 of the creating function, as it stands when
    // the closure is made.
    inner.Default(2);

    ProtoBuilder outer = Fn(1, 8);
    outer.Op(OP_LOAD_INT, 1, 10);
    outer.Op(OP_LOAD_INT, 2, 3);
    outer.Op(OP_CLOSURE, 3, outer.Nested(inner.Build()));
    outer.Op(OP_LOAD_INT, 1, 20);  // too late for the closure
    outer.Op(OP_LOAD_INT, 2, 30);
    outer.Op(OP_MOVE, 5, 0);
    outer.Op(OP_LOAD_INT, 6, 100);
    // Passes this and 100 only, so b is left out and takes the stored default.
    outer.Op(OP_CALL, 4, 3, 5, 2);
    outer.Op(OP_RETURN, 1, 4);
    EXPECT_EQ(Run(outer.Closure()), "113");

    // Outer values of the enclosing closure, and free names looked up on this.
    ProtoBuilder innermost = Fn(1, 4);
    innermost.Op(OP_LOAD_FREE, 1, 0);
    innermost.Op(OP_LOAD_FREE, 2, 1);
    innermost.Op(OP_ARITH, 3, 2, 1, '+');
    innermost.Op(OP_RETURN, 1, 3);
    // Entry 0 of the enclosing closure's own captured values. That closure took the 5 from its
    // creator's register 1, so the value passes through two levels.
    innermost.Outer(SCOUTER_OUTER, I(0));
    innermost.Outer(SCOUTER_FREENAME, Str("gname"));
    ProtoBuilder mid = Fn(1, 3);
    mid.Op(OP_CLOSURE, 1, mid.Nested(innermost.Build()));
    mid.Op(OP_RETURN, 1, 1);
    mid.Outer(SCOUTER_LOCAL, I(1));
    ProtoBuilder top = Fn(1, 6);
    top.Op(OP_LOAD_INT, 1, 5);
    top.Op(OP_CLOSURE, 2, top.Nested(mid.Build()));
    top.Op(OP_MOVE, 4, 0);
    top.Op(OP_CALL, 3, 2, 4, 1);
    top.Op(OP_MOVE, 5, 0);
    // The first call leaves the innermost closure in register 3, and this one calls it: 70 + 5
    // gives 75 once the global exists.
    top.Op(OP_CALL, 3, 3, 5, 1);
    top.Op(OP_RETURN, 1, 3);
    EXPECT_EQ(Run(top.Closure()), "error: the index 'gname' does not exist");
    SetGlobal("gname", I(70));
    EXPECT_EQ(Run(top.Closure()), "75");
}

TEST_F(InterpreterTest, VariableArguments) {
    // f(this, i, ...) { return [vargv.len(), vargv[i]] }
    ProtoBuilder p = Fn(2, 5);
    p.VarArgs();
    p.Op(OP_VARARG_COUNT, 2);
    p.Op(OP_VARARG_GET, 3, 1);
    p.Op(OP_NEW_ARRAY, 4);
    p.Op(OP_ARRAY_APPEND, 4, 2);
    p.Op(OP_ARRAY_APPEND, 4, 3);
    p.Op(OP_RETURN, 1, 4);
    SCObject f = p.Closure();
    // The 1 fills the parameter i and the other three values are the variable arguments, so the
    // count is 3 and index 1 reads 6.
    EXPECT_EQ(Run(f, {I(1), I(5), I(6), I(7)}), "[3, 6]");
    // A float index is cut to an integer: 2.9 becomes 2 and reads the 7.
    EXPECT_EQ(Run(f, {F(2.9f), I(5), I(6), I(7)}), "[3, 7]");
    EXPECT_EQ(Run(f, {I(3), I(5), I(6), I(7)}), "error: vargv index out of range");
    EXPECT_EQ(Run(f, {I(-1), I(5)}), "error: vargv index out of range");
    EXPECT_EQ(Run(f, {Str("0"), I(5)}), "error: indexing 'vargv' with string");
    // With nothing passed beyond i, the function is treated as having no variable arguments, which
    // is a different error from an index out of range.
    EXPECT_EQ(Run(f, {I(0)}), "error: the function doesn't have var args");
    // The variable part does not make i optional; a call with this alone is refused.
    EXPECT_EQ(Run(f, {}), "error: wrong number of parameters");
}

TEST_F(InterpreterTest, ForeachOverEveryContainer) {
    SCObject each = Collector();

    SCObject t = Table();
    t.Table()->NewSlot(Str("a"), I(1));
    SCObject cls(SCClass::Create(ss(), nullptr));
    cls.Class()->NewSlot(ss(), Str("x"), I(4), false);
    SCObject iterable(SCClass::Create(ss(), nullptr));
    iterable.Class()->NewSlot(ss(), Str("_nexti"), Native(NextIndex), false);
    // Has _nexti but no _get. The loop can get an index from it but cannot read the value there,
    // and reports the index as invalid.
    SCObject noGet(SCClass::Create(ss(), nullptr));
    noGet.Class()->NewSlot(ss(), Str("_nexti"), Native(NextIndex), false);
    iterable.Class()->NewSlot(ss(), Str("_get"), Native(TimesTen), false);
    SCObject failing(SCClass::Create(ss(), nullptr));
    failing.Class()->NewSlot(ss(), Str("_nexti"), Native(Fails), false);

    EXPECT_EQ(Run(each, {t}), "['a', 1]");
    EXPECT_EQ(Run(each, {Array({I(5), I(6)})}), "[0, 5, 1, 6]");
    // A string yields its character codes as values, 104 and 105 for "hi", under their positions.
    EXPECT_EQ(Run(each, {Str("hi")}), "[0, 104, 1, 105]");
    EXPECT_EQ(Run(each, {cls}), "['x', 4]");
    // The _nexti native supplies the keys 0, 1 and 2 and _get supplies each value as the key times
    // ten.
    EXPECT_EQ(Run(each, {SCObject(iterable.Class()->CreateInstance())}), "[0, 0, 1, 10, 2, 20]");
    EXPECT_EQ(Run(each, {Table()}), "[]");
    EXPECT_EQ(Run(each, {I(3)}), "error: cannot iterate integer");
    EXPECT_EQ(Run(each, {SCObject(cls.Class()->CreateInstance())}), "error: _nexti failed");
    // The loop replaces the native's own "refused" with its message, so a _nexti that fails looks
    // the same as one that is absent.
    EXPECT_EQ(Run(each, {SCObject(failing.Class()->CreateInstance())}), "error: _nexti failed");
    EXPECT_EQ(Run(each, {SCObject(noGet.Class()->CreateInstance())}), "error: _nexti returned an invalid idx");
}

// The cycle walk is skipped for tables no table delegates to; one that is a delegate is still walked for, through
// a chain, and replacing or dropping a delegate keeps the count right.
TEST_F(InterpreterTest, DelegateCyclesAreFoundThroughChains) {
    ProtoBuilder p = Fn(3, 4);
    p.Op(OP_SET_DELEGATE, 3, 1, 2);
    p.Op(OP_RETURN, 1, 3);
    SCObject setDelegate = p.Closure();
    SCObject t0 = Table(), t1 = Table(), t2 = Table(), other = Table();
    EXPECT_EQ(Run(setDelegate, {t1, t0}), "table");
    EXPECT_EQ(Run(setDelegate, {t2, t1}), "table");
    // t2 already leads to t0 through t1, so this link would close a loop of three tables and is
    // refused.
    EXPECT_EQ(Run(setDelegate, {t0, t2}), "error: delegate cycle detected");
    // Pointing t1 elsewhere takes away the last table that delegated to t0. The chain then runs
    // t2, t1, other, and t0 can be put in front of it.
    EXPECT_EQ(Run(setDelegate, {t1, other}), "table");  // t0 is no delegate now
    EXPECT_FALSE(t0.Table()->IsDelegateOfATable());
    EXPECT_EQ(Run(setDelegate, {t0, t2}), "table");
    // t0 now leads to other through t2 and t1, so the end of the chain cannot point back to its
    // start.
    EXPECT_EQ(Run(setDelegate, {other, t0}), "error: delegate cycle detected");
    EXPECT_EQ(Run(setDelegate, {t0, SCObject()}), "table");
    EXPECT_FALSE(t2.Table()->IsDelegateOfATable());
    EXPECT_TRUE(other.Table()->IsDelegateOfATable());
    EXPECT_EQ(Run(setDelegate, {t1, SCObject()}), "table");
}

TEST_F(InterpreterTest, DelegatesClonesTypesAndParents) {
    // f(this, t, d) { return t.setdelegate(d) }
    ProtoBuilder p = Fn(3, 4);
    p.Op(OP_SET_DELEGATE, 3, 1, 2);
    p.Op(OP_RETURN, 1, 3);
    SCObject setDelegate = p.Closure();
    SCObject a = Table(), b = Table();
    EXPECT_EQ(Run(setDelegate, {a, b}), "table");
    // The refused calls that follow must not disturb this link; the parent lookup after them still
    // finds it.
    EXPECT_EQ(a.Table()->m_pDelegate, b.Table());
    EXPECT_EQ(Run(setDelegate, {b, a}), "error: delegate cycle detected");
    EXPECT_EQ(Run(setDelegate, {b, b}), "error: delegate cycle detected");
    EXPECT_EQ(Run(setDelegate, {I(1), b}), "error: delegating a 'integer'");
    EXPECT_EQ(Run(setDelegate, {a, I(1)}), "error: using 'integer' as delegate");
    EXPECT_EQ(Unary(OP_GET_PARENT, a), "table");
    EXPECT_EQ(Run(setDelegate, {a, SCObject()}), "table");
    EXPECT_EQ(a.Table()->m_pDelegate, nullptr);
    EXPECT_EQ(b.Table()->m_pDelegate, nullptr);

    SCObject base(SCClass::Create(ss(), nullptr));
    SCObject derived(SCClass::Create(ss(), base.Class()));
    SCObject other(SCClass::Create(ss(), nullptr));
    SCObject inst(derived.Class()->CreateInstance());
    EXPECT_EQ(Unary(OP_GET_PARENT, derived), "class");
    EXPECT_EQ(Unary(OP_GET_PARENT, base), "null");
    EXPECT_EQ(Unary(OP_GET_PARENT, a), "null");
    EXPECT_EQ(Unary(OP_GET_PARENT, I(1)), "error: the integer type doesn't have a parent slot");
    // An instance of the derived class counts as one of its base as well, but not of an unrelated
    // class.
    EXPECT_EQ(Binary(OP_INSTANCE_OF, 0, inst, base), "true");
    EXPECT_EQ(Binary(OP_INSTANCE_OF, 0, inst, derived), "true");
    EXPECT_EQ(Binary(OP_INSTANCE_OF, 0, inst, other), "false");
    EXPECT_EQ(Binary(OP_INSTANCE_OF, 0, I(1), base), "error: cannot apply instanceof between a class and a integer");

    SCObject arr = Array({I(1), I(2)});
    EXPECT_EQ(Unary(OP_CLONE, arr), "[1, 2]");
    EXPECT_EQ(Unary(OP_CLONE, I(1)), "error: cloning a integer");
    EXPECT_EQ(Unary(OP_CLONE, Str("s")), "error: cloning a string");
    EXPECT_EQ(Unary(OP_TYPEOF, I(1)), "'integer'");
    EXPECT_EQ(Unary(OP_TYPEOF, Native(Fails)), "'function'");
    EXPECT_EQ(Unary(OP_TYPEOF, WithDelegateSlot("_typeof", Native(ReturnsCustom))), "'custom'");
    // Whatever _typeof returns is the result, even an integer. The 1 also shows that the
    // metamethod gets just the object itself.
    EXPECT_EQ(Unary(OP_TYPEOF, WithDelegateSlot("_typeof", Native(CountsArgs))), "1");
}

TEST_F(InterpreterTest, ClassesAndMemberDeclarations) {
    // f(this, base, attrs) { return class extends base </ attrs /> {} }
    ProtoBuilder p = Fn(3, 4);
    p.Op(OP_CLASS, 3, 1, 2);
    p.Op(OP_RETURN, 1, 3);
    SCObject withBase = p.Closure();
    ProtoBuilder q = Fn(1, 2);
    // Marker values take the places of the base and attribute registers, for a class with neither.
    q.Op(OP_CLASS, 1, SC_NO_BASE, SC_NO_VALUE);
    q.Op(OP_RETURN, 1, 1);
    EXPECT_EQ(Run(q.Closure()), "class");

    SCObject base(SCClass::Create(ss(), nullptr));
    base.Class()->NewSlot(ss(), Str("_inherited"), Native(Records), false);
    SCObject attrs = Table();
    SCObject out;
    // Called directly and not through Run, because the checks need the class object itself and not
    // its printed form. The three values are this, the base and the attributes.
    v->Push(v->m_RootTable);
    v->Push(base);
    v->Push(attrs);
    ASSERT_TRUE(v->Call(withBase, 3, v->m_nTop - 3, out, false));
    v->Pop(3);
    ASSERT_EQ(out.m_Type, uint32_t(SCTYPE_CLASS));
    EXPECT_EQ(out.Class()->m_pBase, base.Class());
    EXPECT_TRUE(out.Class()->m_Attributes.RawEquals(attrs));
    SCObject seen;
    ASSERT_TRUE(v->m_RootTable.Table()->Get(Str("seen"), seen));
    // The _inherited hook was called with the new class as this and the attributes as its
    // argument.
    ASSERT_EQ(seen.Array()->Size(), 2u);
    EXPECT_TRUE(seen.Array()->m_Values[0].RawEquals(out));
    EXPECT_TRUE(seen.Array()->m_Values[1].RawEquals(attrs));
    EXPECT_EQ(Run(withBase, {I(1), attrs}), "error: trying to inherit from a integer");
    base.Class()->m_MetaMethods[SCMM_INHERITED] = Native(Fails);
    EXPECT_EQ(Run(withBase, {base, attrs}), "class");  // the hook's failure is ignored

    // f(this, target, attrs) { x </ attrs /> = 5; static s = 6 }
    ProtoBuilder m = Fn(3, 5);
    m.Op(OP_LOAD, 3, m.Lit("x"));
    m.Op(OP_LOAD_INT, 4, 5);
    // A holds the flags, X the target, B the key and C the value. The attributes are not named by
    // an operand: they come from register 2, the one just before the key.
    m.Op(OP_NEW_MEMBER, SCMEMBER_ATTRIBUTES, 1, 3, 4);
    m.Op(OP_LOAD, 3, m.Lit("s"));
    m.Op(OP_LOAD_INT, 4, 6);
    m.Op(OP_NEW_MEMBER, SCMEMBER_STATIC, 1, 3, 4);
    m.Op(OP_RETURN, SC_NO_VALUE);
    SCObject members = m.Closure();
    SCObject cls(SCClass::Create(ss(), nullptr));
    EXPECT_EQ(Run(members, {cls, attrs}), "null");
    SCObject value, memberAttrs;
    ASSERT_TRUE(cls.Class()->Get(Str("x"), value));
    EXPECT_EQ(value.Integer(), 5);
    ASSERT_TRUE(cls.Class()->GetAttributes(Str("x"), memberAttrs));
    EXPECT_TRUE(memberAttrs.RawEquals(attrs));
    EXPECT_TRUE(cls.Class()->SetStaticValue(Str("s"), I(7)));  // static: a method-list value
    SCObject t = Table();
    EXPECT_EQ(Run(members, {t, attrs}), "null");
    // On a table the same two instructions make ordinary slots, so "x" and "s" count as 2.
    EXPECT_EQ(t.Table()->CountUsed(), 2);
    // The object is kept for its side effect: making an instance locks the class against the
    // declarations that follow.
    SCObject lockedBy(cls.Class()->CreateInstance());
    EXPECT_EQ(Run(members, {cls, attrs}), "error: trying to modify a class that has already been instantiated");

    // _newmember takes the declaration over.
    SCObject hooked(SCClass::Create(ss(), nullptr));
    hooked.Class()->NewSlot(ss(), Str("_newmember"), Native(Records), false);
    EXPECT_EQ(Run(members, {hooked, attrs}), "null");
    // With the hook in place the class gets no member of its own; the hook is expected to do
    // whatever it wants with the declaration.
    EXPECT_FALSE(hooked.Class()->Get(Str("x"), value));
    ASSERT_TRUE(v->m_RootTable.Table()->Get(Str("seen"), seen));
    // This is the second declaration, "s" with 6, as it overwrote the record of "x". It carries no
    // attributes flag, so the hook is given null for them.
    EXPECT_EQ(Show(seen), "[class, 's', 6, null]");
    hooked.Class()->m_MetaMethods[SCMM_NEWMEMBER] = Native(Fails);
    EXPECT_EQ(Run(members, {hooked, attrs}), "null");
    // When the hook fails, the declaration goes ahead as if there were none, and "x" now exists.
    EXPECT_TRUE(hooked.Class()->Get(Str("x"), value));
}

TEST_F(InterpreterTest, TryBlocksCatchThrownValuesAndErrors) {
    // f(this, thrower) { local keep = 5; try { thrower() } catch (e) { return [e, keep] } return "none" }
    ProtoBuilder p = Fn(2, 7);
    p.Op(OP_LOAD_INT, 3, 5);
    // A is the register that receives the thrown value; X is filled in below with the distance to
    // the handler.
    int32_t trap = p.Op(OP_PUSH_TRAP, 2);
    p.Op(OP_MOVE, 5, 0);
    p.Op(OP_CALL, 4, 1, 5, 1);
    // Reached when the call came back without an error. The block is closed here so that later
    // errors in this frame no longer jump to the handler.
    p.Op(OP_POP_TRAP, 1);
    p.Op(OP_LOAD, 4, p.Lit("none"));
    p.Op(OP_RETURN, 1, 4);
    p.JumpTo(trap, p.Here());
    p.Op(OP_NEW_ARRAY, 6);
    p.Op(OP_ARRAY_APPEND, 6, 2);
    p.Op(OP_ARRAY_APPEND, 6, 3);
    p.Op(OP_RETURN, 1, 6);
    SCObject guarded = p.Closure();

    ProtoBuilder thrower = Fn(1, 2);
    thrower.Op(OP_LOAD_INT, 1, 42);
    thrower.Op(OP_THROW, 1);
    SetGlobal("f3", thrower.Closure());
    // Two more script frames between the try block and the throw.
    for (const char* name : {"f2", "f1"}) {
        ProtoBuilder relay = Fn(1, 4);
        // Each relay looks up the next function by its global name: f1 calls f2, f2 calls f3 and
        // f3 throws.
        relay.Op(OP_GET_LIT, 1, relay.Lit(name[1] == '2' ? "f3" : "f2"), 0);
        relay.Op(OP_MOVE, 2, 0);
        relay.Op(OP_CALL, 3, 1, 2, 1);
        relay.Op(OP_RETURN, 1, 3);
        SetGlobal(name, relay.Closure());
    }
    SCObject f1;
    v->m_RootTable.Table()->Get(Str("f1"), f1);
    EXPECT_EQ(Run(guarded, {thrower.Closure()}), "[42, 5]");
    // The error leaves three frames before it reaches the handler, which must find its own
    // register 3 still holding 5.
    EXPECT_EQ(Run(guarded, {f1}), "[42, 5]");
    // An error raised by a native or by the interpreter arrives in the handler as its message
    // string, while a throw delivers the thrown value unchanged.
    EXPECT_EQ(Run(guarded, {Native(Fails)}), "['refused', 5]");
    EXPECT_EQ(Run(guarded, {Native(CountsArgs)}), "'none'");

    ProtoBuilder div = Fn(1, 3);
    div.Op(OP_LOAD_INT, 1, 0);
    div.Op(OP_ARITH, 2, 1, 1, '/');
    div.Op(OP_RETURN, 1, 2);
    EXPECT_EQ(Run(guarded, {div.Closure()}), "['division by zero', 5]");
    EXPECT_EQ(Run(div.Closure()), "error: division by zero");

    // A return inside a try block takes the block with it (the run checks the trap stack is empty).
    ProtoBuilder early = Fn(1, 3);
    // Opens two blocks that are still open at the return. Nothing in this function throws, so
    // their jump targets are not used.
    early.Op(OP_PUSH_TRAP, 1, 5);
    early.Op(OP_PUSH_TRAP, 2, 5);
    early.Op(OP_LOAD_INT, 1, 3);
    early.Op(OP_RETURN, 1, 1);
    EXPECT_EQ(Run(guarded, {early.Closure()}), "'none'");
    // Had a block of the earlier function stayed open, this error would be caught by it instead of
    // reaching the caller.
    EXPECT_EQ(Run(div.Closure()), "error: division by zero");
}

int g_handlerCalls = 0;
int32_t CountsHandlerCalls(HSCRIPTVM v) {
    // A global counter, because a plain native has nowhere else to keep one; the test resets it
    // before its first run.
    ++g_handlerCalls;
    EXPECT_TRUE(v->StackGet(1).RawEquals(v->m_RootTable));
    EXPECT_EQ(v->StackGet(2).Integer(), 42);
    return 0;
}

TEST_F(InterpreterTest, AnEscapingErrorReachesTheErrorHandlerOnce) {
    sc_pushobject(v, Native(CountsHandlerCalls));
    sc_seterrorhandler(v);
    ProtoBuilder thrower = Fn(1, 2);
    thrower.Op(OP_LOAD_INT, 1, 42);
    thrower.Op(OP_THROW, 1);
    ProtoBuilder relay = Fn(2, 4);
    relay.Op(OP_MOVE, 2, 0);
    relay.Op(OP_CALL, 3, 1, 2, 1);
    relay.Op(OP_RETURN, 1, 3);
    g_handlerCalls = 0;
    EXPECT_EQ(Run(relay.Closure(), {thrower.Closure()}, true), "error: <none>");
    EXPECT_EQ(v->m_LastError.Integer(), 42);
    // The error passes through two script frames, yet the handler runs once, when the error leaves
    // the outermost call.
    EXPECT_EQ(g_handlerCalls, 1);
    EXPECT_EQ(Run(relay.Closure(), {thrower.Closure()}, false), "error: <none>");
    // With reporting off the error still ends the run, but the count stays where it was.
    EXPECT_EQ(g_handlerCalls, 1);
}

TEST_F(InterpreterTest, RecursionDepthAndStackBounds) {
    // f(this, n) { if (n == 0) return 0; return 1 + f(n - 1) }
    ProtoBuilder p = Fn(2, 8);
    p.Op(OP_LOAD_INT, 2, 0);
    p.Op(OP_EQ, 3, 2, 1);
    int32_t skip = p.Op(OP_JUMP_IF_FALSE, 3);
    p.Op(OP_RETURN, 1, 2);
    p.JumpTo(skip, p.Here());
    p.Op(OP_GET_LIT, 4, p.Lit("f"), 0);
    p.Op(OP_MOVE, 5, 0);
    p.Op(OP_LOAD_INT, 2, 1);
    p.Op(OP_ARITH, 6, 2, 1, '-');
    // Not a tail call, since the addition is still to come: f(10000) holds 10001 frames at once at
    // its deepest point.
    p.Op(OP_CALL, 3, 4, 5, 2);
    p.Op(OP_ARITH, 3, 2, 3, '+');
    p.Op(OP_RETURN, 1, 3);
    SCObject f = p.Closure();
    SetGlobal("f", f);
    EXPECT_EQ(Run(f, {I(10000)}), "10000");

    // Endless recursion: small frames run out of frames, large ones out of stack slots.
    for (int32_t frame : {4, 250}) {
        ProtoBuilder g = Fn(1, frame);
        g.Op(OP_GET_LIT, 1, g.Lit("g"), 0);
        // The argument goes in register 2 or 248, so a level of recursion costs far more stack
        // with the large frame than with the small one.
        g.Op(OP_MOVE, frame - 2, 0);
        g.Op(OP_CALL, 2, 1, frame - 2, 1);
        g.Op(OP_RETURN, 1, 2);
        SetGlobal("g", g.Closure());
        EXPECT_EQ(Run(g.Closure()), "error: stack overflow") << frame;
        // The stack may pass its limit by a small margin and no more, here four frames: 1000 slots
        // for the frame of 250.
        EXPECT_LE(v->m_Stack.Size(), uint32_t(SC_MAX_STACK_SLOTS + 4 * frame));
        EXPECT_EQ(Run(f, {I(100)}), "100");  // the thread is usable again
    }
}

int32_t SuspendsWithFive(HSCRIPTVM v) {
    sc_pushinteger(v, 5);
    // Returns the suspend flag in place of a result count. The 5 pushed above is what the
    // interrupted Call hands to its caller.
    return SC_SUSPEND_FLAG;
}

TEST_F(InterpreterTest, ANativeSuspendsTheThreadAndAResumeContinuesAfterTheCall) {
    // f(this, native) { local r; try { r = native() + 1 } catch (e) { return "caught" } return r * 2 }
    ProtoBuilder p = Fn(2, 7);
    // The block is opened before the suspending call and closed after it, so it has to stay open
    // across the suspension.
    int32_t trap = p.Op(OP_PUSH_TRAP, 6);
    p.Op(OP_MOVE, 4, 0);
    p.Op(OP_CALL, 3, 1, 4, 1);
    p.Op(OP_LOAD_INT, 5, 1);
    p.Op(OP_ARITH, 2, 5, 3, '+');
    p.Op(OP_POP_TRAP, 1);
    p.Op(OP_LOAD_INT, 5, 2);
    p.Op(OP_ARITH, 2, 5, 2, '*');
    p.Op(OP_RETURN, 1, 2);
    p.JumpTo(trap, p.Here());
    p.Op(OP_LOAD, 2, p.Lit("caught"));
    p.Op(OP_RETURN, 1, 2);
    SCObject f = p.Closure();

    int32_t top = v->m_nTop;
    v->Push(v->m_RootTable);
    v->Push(Native(SuspendsWithFive));
    SCObject out;
    // A suspension counts as success: the call returns true with the native's 5, while the script
    // frame, its try block and the two pushed values stay in place for the resume.
    ASSERT_TRUE(v->Call(f, 2, top, out, false));
    EXPECT_EQ(out.Integer(), 5);
    EXPECT_TRUE(v->m_bSuspended);
    ASSERT_NE(v->m_pCi, nullptr);
    // The native has already left, so it must no longer be counted even though the script has not
    // finished.
    EXPECT_EQ(v->m_nNativeCalls, 0);
    EXPECT_EQ(v->m_ExceptionTraps.Size(), 1u);
    // Waking up: the value of the suspended call goes to its target register.
    v->GetAt(v->m_nStackBase + v->m_nSuspendedTarget) = I(20);
    // The null closure is fine here, because this mode goes on with the suspended frame. With 20
    // in the target register the function gives (20 + 1) * 2 = 42.
    ASSERT_TRUE(v->Execute(SCObject(), 0, 0, 0, out, false, ET_RESUME_VM));
    EXPECT_EQ(out.Integer(), 42);
    EXPECT_FALSE(v->m_bSuspended);
    EXPECT_EQ(v->m_pCi, nullptr);
    EXPECT_EQ(v->m_nTop, top + 2);
    EXPECT_EQ(v->m_ExceptionTraps.Size(), 0u);

    // The resumed run keeps the suspended run's try block.
    ASSERT_TRUE(v->Call(f, 2, top, out, false));
    // A table cannot be added to 1, so the resumed code fails inside its try block and the handler
    // answers "caught".
    v->GetAt(v->m_nStackBase + v->m_nSuspendedTarget) = Table();
    ASSERT_TRUE(v->Execute(SCObject(), 0, 0, 0, out, false, ET_RESUME_VM));
    EXPECT_EQ(Show(out), "'caught'");
    EXPECT_EQ(v->m_pCi, nullptr);
    v->Pop(2);

    // The last run has ended and no frame is left, so a further resume must be refused.
    EXPECT_FALSE(v->Execute(SCObject(), 0, 0, 0, out, false, ET_RESUME_VM));
    EXPECT_EQ(LastError(), "cannot resume a vm that is not running any code");
}

// _get as a script function with a large frame: the stack moves while the interpreter waits for the result.
TEST_F(InterpreterTest, MetamethodsThatGrowTheStackLeaveTheCallerIntact) {
    // 3000 registers are more than the stack has spare, so entering this function reallocates it.
    // The key 4 plus 3 gives the 7 expected below.
    ProtoBuilder get = Fn(2, 3000);
    get.Op(OP_LOAD_INT, 2, 3);
    get.Op(OP_ARITH, 2, 2, 1, '+');
    get.Op(OP_RETURN, 1, 2);
    ProtoBuilder add = Fn(2, 3000);
    add.Op(OP_LOAD, 2, add.Lit("sum"));
    add.Op(OP_RETURN, 1, 2);
    SCObject t = Table(), d = Table();
    d.Table()->NewSlot(Str("_get"), get.Closure());
    d.Table()->NewSlot(Str("_add"), add.Closure());
    t.Table()->SetDelegate(d.Table());

    ProtoBuilder p = Fn(2, 6);
    p.Op(OP_LOAD_INT, 2, 4);
    p.Op(OP_GET, 3, 1, 2);
    // The left operand is the table in register 1, so this goes to _add and to a second large
    // frame.
    p.Op(OP_ARITH, 4, 2, 1, '+');
    p.Op(OP_NEW_ARRAY, 5);
    p.Op(OP_ARRAY_APPEND, 5, 3);
    p.Op(OP_ARRAY_APPEND, 5, 4);
    // Register 2 was loaded before both metamethods ran; reading 4 from it shows that the caller's
    // registers moved with the stack.
    p.Op(OP_ARRAY_APPEND, 5, 2);
    p.Op(OP_RETURN, 1, 5);
    uint32_t before = v->m_Stack.Size();
    EXPECT_EQ(Run(p.Closure(), {t}), "[7, 'sum', 4]");
    EXPECT_GT(v->m_Stack.Size(), before + 3000);
}

int32_t GrowsTheStackAndFails(HSCRIPTVM v) {
    for (int32_t i = 0; i < 300; ++i) sc_pushinteger(v, i);  // past the spare slots: the stack moves
    // Gives the error return after the pushes, so the caller sees a failure and a moved stack at
    // the same time.
    return sc_throwerror(v, "no such member");
}

// A native _get or _set that fails after the stack has moved: the get and set go on to the root table (the
// instance is the frame's this) with the operands read again from their registers.
TEST_F(InterpreterTest, FailingNativeMetamethodsFallBackAfterTheStackMoves) {
    SCObject cls(SCClass::Create(ss(), nullptr));
    cls.Class()->NewSlot(ss(), Str("_get"), Native(GrowsTheStackAndFails), false);
    cls.Class()->NewSlot(ss(), Str("_set"), Native(GrowsTheStackAndFails), false);
    SetGlobal("g", I(42));
    // f(this, inst) { this = inst; local r = this.g; this.g = 7; return r }
    ProtoBuilder p = Fn(2, 6);
    // The fallback to the root table applies to lookups on this, so the instance is put into
    // register 0 first.
    p.Op(OP_MOVE, 0, 1);
    p.Op(OP_LOAD, 2, p.Lit("g"));
    p.Op(OP_GET, 3, 0, 2);
    p.Op(OP_LOAD_INT, 4, 7);
    p.Op(OP_SET, 5, 0, 2, 4);
    p.Op(OP_RETURN, 1, 3);
    uint32_t before = v->m_Stack.Size();
    EXPECT_EQ(Run(p.Closure(), {SCObject(cls.Class()->CreateInstance())}), "42");
    EXPECT_GT(v->m_Stack.Size(), before);
    SCObject g;
    ASSERT_TRUE(v->m_RootTable.Table()->Get(Str("g"), g));
    // The store ended in the root table: "g" went from 42 to 7 there, after the get had read the
    // 42.
    EXPECT_EQ(Show(g), "7");
}

int32_t PushesThirtyReturnsLast(HSCRIPTVM v) {
    for (int32_t i = 0; i < 30; ++i) sc_pushinteger(v, 100 + i);  // past the spare slots: the stack moves
    // One result, the topmost value: 100 + 29 = 129. The 29 values below it must be discarded.
    return 1;
}
int32_t PushesButReturnsNothing(HSCRIPTVM v) {
    sc_pushinteger(v, 9);
    // A count of 0 means no result, so the 9 left on the stack is ignored and the caller gets
    // null.
    return 0;
}
// Pushes nothing, so the top of its stack is still the last argument and that is what it returns.
int32_t ReturnsItsLastArgument(HSCRIPTVM) { return 1; }
int32_t FailsFromScript(HSCRIPTVM v) {
    // Left on the stack on purpose, to check that a failing native is cleaned up after as well.
    sc_pushinteger(v, 9);
    v->Raise_Error("native failure");
    return -1;
}
// The free variable when this is the bound environment, -1 otherwise.
const SCObject* g_boundEnv = nullptr;
int32_t ReadsItsFreeVariable(HSCRIPTVM v) {
    // The call passes this and x at indexes 1 and 2, so the free variable follows at 3. The -1
    // would show that the environment had not replaced the caller's this.
    v->Push(v->StackGet(1).RawEquals(*g_boundEnv) ? SCObject(v->StackGet(3)) : SCObject(-1));
    return 1;
}

// Natives called from a script frame: the result replaces the target register's old value, whatever the native
// left on the stack goes, and the checks, free variables and environment work as in any other native call.
TEST_F(InterpreterTest, NativesCalledFromScript) {
    // f(this, native, x) { local r = "old"; r = native(x); return r }, the arguments in its last registers, so
    // that anything the native pushes lands above the frame's top.
    ProtoBuilder p = Fn(3, 6);
    // The target starts out holding a string, so a result that failed to replace it would be seen
    // as "old".
    p.Op(OP_LOAD, 3, p.Lit("old"));
    p.Op(OP_MOVE, 4, 0);
    p.Op(OP_MOVE, 5, 2);
    p.Op(OP_CALL, 3, 1, 4, 2);
    p.Op(OP_RETURN, 1, 3);
    SCObject f = p.Closure();

    SCObject env = Table();
    SCObject bound = Native(ReadsItsFreeVariable);
    bound.NativeClosure()->m_OuterValues.PushBack(Str("free"));
    // The closure holds its environment through a weak reference; the local env keeps the table
    // alive during the calls.
    bound.NativeClosure()->m_Env = SCObject(env.Table()->GetWeakRef(env.m_Type));
    struct Case {
        SCObject native;
        std::string result;
    } cases[] = {
        {Native(PushesThirtyReturnsLast), "129"},
        {Native(PushesButReturnsNothing), "null"},
        {Native(ReturnsItsLastArgument), "5"},
        {Native(FailsFromScript), "error: native failure"},
        {Native(ReturnsItsLastArgument, 2, ".i"), "5"},
        {Native(ReturnsItsLastArgument, -2), "5"},
        {Native(ReturnsItsLastArgument, 3), "error: wrong number of parameters"},
        {Native(ReturnsItsLastArgument, -3), "error: wrong number of parameters"},
        {Native(ReturnsItsLastArgument, 0, ".s"),
         "error: parameter 1 has an invalid type 'integer' ; expected: 'string'"},
        {bound, "'free'"},
    };
    g_boundEnv = &env;
    // The call passes two arguments, this included. A positive count must match exactly, a
    // negative one sets a minimum and 0 skips the count check. In the type mask "." accepts
    // anything and i or s stands for an integer or a string; the error numbers x as parameter 1
    // because this is 0.
    for (const Case& c : cases) EXPECT_EQ(Run(f, {c.native, I(5)}), c.result);
}

// The native that ReportsItsFrame expects to find in its frame.
const SCNativeClosure* g_expectedNative = nullptr;
int32_t ReportsItsFrame(HSCRIPTVM v) {
    const SCObject& closure = v->m_pCi->m_Closure;
    // The type is tested before the closure is read as a native one, so a frame holding something
    // else gives 0 and not a bad access.
    v->PushInteger(closure.m_Type == SCTYPE_NATIVECLOSURE && closure.NativeClosure() == g_expectedNative);
    return 1;
}

// The common native call borrows the closure from the caller's register: while it runs its frame names it, and
// once it has returned (or failed) the closure's count is what it was.
TEST_F(InterpreterTest, APlainNativeCallBorrowsItsClosure) {
    ProtoBuilder p = Fn(3, 6);
    p.Op(OP_MOVE, 4, 0);
    p.Op(OP_MOVE, 5, 2);
    p.Op(OP_CALL, 3, 1, 4, 2);
    p.Op(OP_RETURN, 1, 3);
    SCObject f = p.Closure();
    SCObject native = Native(ReportsItsFrame);
    g_expectedNative = native.NativeClosure();
    // Read after the test's own reference is made, so the same number afterwards means the call
    // neither kept nor dropped one.
    const uint32_t count = native.NativeClosure()->m_uRef;
    EXPECT_EQ(Run(f, {native, I(5)}), "1");
    EXPECT_EQ(native.NativeClosure()->m_uRef, count);
    SCObject failing = Native(FailsFromScript);
    const uint32_t failingCount = failing.NativeClosure()->m_uRef;
    EXPECT_EQ(Run(f, {failing, I(5)}), "error: native failure");
    EXPECT_EQ(failing.NativeClosure()->m_uRef, failingCount);
}

TEST_F(InterpreterTest, AnInvalidOpcodeIsAnError) {
    ProtoBuilder p = Fn(1, 2);
    // Numbers that name no instruction must end the run with an error that quotes them, not be
    // dispatched.
    p.Op(SCOpcode(61));
    EXPECT_EQ(Run(p.Closure()), "error: invalid instruction 61");
    ProtoBuilder q = Fn(1, 2);
    q.Op(SCOpcode(255));
    EXPECT_EQ(Run(q.Closure()), "error: invalid instruction 255");
}

TEST_F(InterpreterTest, AFrameThatOpensTryBlocksWithoutEndHitsABound) {
    // f(this) { loop { try ... } } without its pops: the frame's count of open try blocks is bounded, and the
    // push past it is an error that the open blocks catch.
    ProtoBuilder p = Fn(1, 3);
    int32_t trap = p.Op(OP_PUSH_TRAP, 1);
    // Jumps back to the push itself, so each turn opens one more block and none is closed.
    p.JumpTo(p.Op(OP_JUMP), trap);
    // The handler of the blocks is the return that follows, which gives back the caught value in
    // register 1.
    p.JumpTo(trap, p.Here());
    p.Op(OP_RETURN, 1, 1);
    // The push past the bound reports its own opcode as an invalid instruction. The message was
    // caught and returned as a string, hence the quotes and no "error:" in front.
    EXPECT_EQ(Run(p.Closure()), "'invalid instruction " + std::to_string(int32_t(OP_PUSH_TRAP)) + "'");
}

}  // namespace SCInterpreterTestLocal
