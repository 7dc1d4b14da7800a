// Value records: type words, truth, counting, release cascades and weak references.
#include <cmath>
#include <limits>

#include "ScriptTestState.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCGenerator.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCUserData.h"
#include "script/vm/SCVM.h"

namespace {

// Checks how value records encode their type and payload, and when the heap objects behind them
// are freed. The lifetime tests share one pattern: build objects, attach a DeathProbe, which adds
// no count of its own, drop the records one at a time and ask the probe who is still alive. Exact
// values of m_uRef matter there, so an extra temporary record would change the result. This
// function is just a body for the native closure row.
int32_t NoopNative(HSCRIPTVM) { return 0; }

using ValueTest = ScriptStateTest;

TEST_F(ValueTest, EveryTypeHasItsTypeWordAndName) {
    SCObject proto(SCFunctionProto::Create(0, 0, 0, 0, 0, 0, 0, 0));
    SCObject closure(SCClosure::Create(ss, proto.FuncProto()));
    SCObject cls(SCClass::Create(ss, nullptr));
    SCObject table(SCTable::Create(ss, 0));
    int dummy = 0;
    struct Case {
        SCObject value;
        // The low bits number the types from 0 (null) to 16 (weakref) and the higher bits are
        // flags. In this table 0x80000 is set in exactly the rows that hold counted heap objects,
        // and 0x40000 in integer and float.
        uint32_t type;
        const char* name;
    } cases[] = {
        {SCObject(), 0x10000, "null"},
        {SCObject(int32_t(5)), 0x50001, "integer"},
        {SCObject(1.5f), 0x50002, "float"},
        {SCObject(true), 0x10003, "bool"},
        {Str("s"), 0x80004, "string"},
        {table, 0x1a0005, "table"},
        {SCObject(SCArray::Create(ss, 0)), 0x180006, "array"},
        {SCObject(SCUserData::Create(ss, 8)), 0xa0007, "userdata"},
        {closure, 0x80008, "function"},
        {SCObject(SCNativeClosure::Create(ss, NoopNative)), 0x80009, "function"},
        {SCObject(SCGenerator::Create(ss, closure.Closure())), 0x8000a, "generator"},
        {SCObject::UserPointer(&dummy), 0xb, "userdata"},
        {SCObject(SCVM::Create(ss)), 0x8000c, "thread"},
        {proto, 0x8000d, "function"},
        {cls, 0x8000e, "class"},
        {SCObject(cls.Class()->CreateInstance()), 0x1a000f, "instance"},
        {SCObject(table.Table()->GetWeakRef(SCTYPE_TABLE)), 0x80010, "weakref"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.m_Type, c.type);
        EXPECT_STREQ(IdType2Name(c.value.m_Type), c.name);
        if (c.value.IsRefCounted()) {
            // The payload doubles as the counted base pointer: every heap class keeps the base at offset 0.
            EXPECT_EQ(static_cast<void*>(c.value.RefCounted()), reinterpret_cast<void*>(c.value.m_Payload));
            // A lower bound, because some rows have further holders: table, closure, proto and cls
            // are also kept by the locals above.
            EXPECT_GE(c.value.RefCounted()->m_uRef, 1u);
        }
    }
    EXPECT_EQ(IdType2Name(17), nullptr);
    // The mask bit is 1 shifted by the low type number: weakref is 16, giving 0x10000, and string
    // is 4, giving 0x10.
    EXPECT_EQ(SCTypeMaskBit(SCTYPE_WEAKREF), 0x10000);
    EXPECT_EQ(SCTypeMaskBit(SCTYPE_STRING), 0x10);
}

// Zero counts as false in either sign, but NaN is true because it does not equal zero. Strings and
// containers are true even when empty.
TEST_F(ValueTest, TruthRule) {
    SCObject table(SCTable::Create(ss, 0));
    struct Case {
        SCObject value;
        bool isFalse;
    } cases[] = {
        {SCObject(), true},
        {SCObject(int32_t(0)), true},
        {SCObject(int32_t(-1)), false},
        {SCObject(false), true},
        {SCObject(true), false},
        {SCObject(0.0f), true},
        {SCObject(-0.0f), true},
        {SCObject(std::numeric_limits<float>::quiet_NaN()), false},
        {SCObject(0.5f), false},
        {SCObject::UserPointer(nullptr), true},
        {Str(""), false},
        {table, false},
        {SCObject(SCArray::Create(ss, 0)), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].value.IsFalse(), cases[i].isFalse) << i;
}

TEST(ValueRecord, ScalarsAreZeroExtendedAndNumericReadsTruncate) {
    // Sign extension would fill the upper half of a 64-bit payload with ones, and equal integers
    // could then differ as raw payloads.
    EXPECT_EQ(SCObject(int32_t(-1)).m_Payload, uintptr_t(0xFFFFFFFFu));
    EXPECT_EQ(SCObject(-0.0f).m_Payload, uintptr_t(0x80000000u));
    EXPECT_FALSE(SCObject(int32_t(1)).RawEquals(SCObject(1.0f)));
    EXPECT_FALSE(SCObject(int32_t(1)).RawEquals(SCObject(true)));
    EXPECT_EQ(SCToInteger(SCObject(2.9f)), 2);
    EXPECT_EQ(SCToInteger(SCObject(-2.9f)), -2);
    // NaN and 3e9, which is above the limit of 2147483647, have no int32 value. A plain C++ cast
    // would be undefined for them, so the fixed result INT32_MIN is part of the contract.
    EXPECT_EQ(SCToInteger(SCObject(std::numeric_limits<float>::quiet_NaN())), INT32_MIN);
    EXPECT_EQ(SCToInteger(SCObject(3e9f)), INT32_MIN);
    // 16777217 is 2^24 + 1 and needs 25 significant bits; a float has 24, so it rounds to
    // 16777216.
    EXPECT_EQ(SCToFloat(SCObject(int32_t(16777217))), 16777216.0f);
    SCObject o(int32_t(7));
    o = 2.5f;
    EXPECT_EQ(o.m_Type, uint32_t(SCTYPE_FLOAT));
    o.Null();
    EXPECT_EQ(o.m_Type, uint32_t(SCTYPE_NULL));
    EXPECT_EQ(o.m_Payload, 0u);
}

TEST_F(ValueTest, CopiesAssignmentsAndMovesCountExactly) {
    SCObject a(SCTable::Create(ss, 0));
    SCTable* t = a.Table();
    EXPECT_EQ(t->m_uRef, 1u);
    {
        SCObject b(a);
        EXPECT_EQ(t->m_uRef, 2u);
        SCObject c;
        c = b;
        EXPECT_EQ(t->m_uRef, 3u);
        SCObject d(std::move(c));
        EXPECT_EQ(t->m_uRef, 3u);
        EXPECT_TRUE(c.IsNull());
        d = int32_t(1);  // storing a scalar releases the old content
        EXPECT_EQ(t->m_uRef, 2u);
    }
    EXPECT_EQ(t->m_uRef, 1u);

    // The only record assigned to itself (directly or through a copy of itself) keeps the object.
    DeathProbe probe(a);
    SCObject& alias = a;
    // The count is 1 here. An assignment that released the old content before counting the new
    // would reach 0 and free the table it is about to store.
    a = alias;
    EXPECT_TRUE(probe.Alive());
    EXPECT_EQ(t->m_uRef, 1u);
    a = SCObject(a);
    EXPECT_TRUE(probe.Alive());
    EXPECT_EQ(t->m_uRef, 1u);
    a.Null();
    EXPECT_FALSE(probe.Alive());
}

TEST_F(ValueTest, AssigningAValueReachedOnlyThroughTheOldContentKeepsIt) {
    SCObject outer(SCTable::Create(ss, 0));
    SCObject key = Str("inner");
    // The temporary record is gone after this statement, which leaves the slot as the table's only
    // holder.
    outer.Table()->NewSlot(key, SCObject(SCTable::Create(ss, 0)));
    SCObject inner;
    ASSERT_TRUE(outer.Table()->Get(key, inner));
    DeathProbe innerProbe(inner);
    inner.Null();
    // outer holds the only count of inner; replacing outer by inner must not lose inner on the way.
    SCObject& holder = outer;
    SCObject fetched;
    outer.Table()->Get(key, fetched);
    // Replacing outer's table frees it, and its slot gives up one count of inner. The count held
    // by fetched and the new one in holder keep inner alive; once fetched is cleared, holder's is
    // the only one left.
    holder = fetched;
    fetched.Null();
    EXPECT_TRUE(innerProbe.Alive());
    EXPECT_EQ(holder.Table()->m_uRef, 1u);
}

TEST_F(ValueTest, DroppingTheLastRecordFreesNestedContainersInOneCascade) {
    SCObject outer(SCTable::Create(ss, 0));
    SCObject middle(SCArray::Create(ss, 0));
    SCObject inner(SCTable::Create(ss, 0));
    middle.Array()->Append(inner);
    outer.Table()->NewSlot(Str("m"), middle);
    DeathProbe p1(outer), p2(middle), p3(inner);
    // Dropping both locals leaves a chain of single counts, outer to middle to inner, so that
    // clearing outer must free all three.
    inner.Null();
    middle.Null();
    EXPECT_TRUE(p3.Alive());
    outer.Null();
    EXPECT_FALSE(p1.Alive());
    EXPECT_FALSE(p2.Alive());
    EXPECT_FALSE(p3.Alive());
}

TEST_F(ValueTest, ATableHoldingItselfOutlivesItsLastOutsideRecord) {
    SCObject t(SCTable::Create(ss, 0));
    SCObject key = Str("self");
    t.Table()->NewSlot(key, t);
    DeathProbe probe(t);
    // Fetched while t still leads to the table; after t is cleared this is the test's only way
    // back to it.
    SCWeakRef* weak = t.Table()->GetWeakRef(t.m_Type);
    t.Null();
    ASSERT_TRUE(probe.Alive());
    // Break the cycle by hand so the test does not leak.
    SCObject again(weak->m_Obj);
    // The record again holds a count during the removal. The count goes from 2 to 1 here, so the
    // table is not freed in the middle of its own Remove.
    again.Table()->Remove(key);
    again.Null();
    EXPECT_FALSE(probe.Alive());
}

TEST_F(ValueTest, WeakReferenceIsUniqueAndReadsNullAfterItsTargetDies) {
    SCObject t(SCTable::Create(ss, 0));
    SCObject w1(t.Table()->GetWeakRef(t.m_Type));
    SCObject w2(t.Table()->GetWeakRef(t.m_Type));
    EXPECT_EQ(w1.WeakRef(), w2.WeakRef());
    EXPECT_TRUE(w1.WeakRef()->m_Obj.RawEquals(t));
    EXPECT_EQ(t.Table()->m_uRef, 1u);  // the weak reference does not count its target
    t.Null();
    EXPECT_TRUE(w1.WeakRef()->m_Obj.IsNull());
    EXPECT_TRUE(SCReadThroughWeakRef(w1).IsNull());

    // A weak reference that dies first unhooks itself from its living target.
    SCObject s(SCArray::Create(ss, 0));
    SCObject w(s.Array()->GetWeakRef(s.m_Type));
    w.Null();
    // A pointer left behind here would make the next GetWeakRef return a freed object instead of a
    // new one.
    EXPECT_EQ(s.Array()->m_pWeakRef, nullptr);
    SCObject fresh(s.Array()->GetWeakRef(s.m_Type));
    EXPECT_TRUE(fresh.WeakRef()->m_Obj.RawEquals(s));
}

int g_hookCalls = 0;
void* g_hookPointer = nullptr;
int32_t g_hookSize = 0;
// The hook receives only the payload and its size, so it reports to the test through globals.
int32_t CountingHook(void* p, int32_t size) {
    ++g_hookCalls;
    g_hookPointer = p;
    g_hookSize = size;
    return 0;
}

TEST_F(ValueTest, UserDataHookRunsOnceWithItsPayload) {
    // The globals outlive a single test run, so the count has to start from zero here.
    g_hookCalls = 0;
    SCObject ud(SCUserData::Create(ss, 24));
    ud.UserData()->m_pHook = CountingHook;
    void* payload = ud.UserData()->Payload();
    SCObject copy(ud);
    ud.Null();
    EXPECT_EQ(g_hookCalls, 0);
    copy.Null();
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_EQ(g_hookPointer, payload);
    EXPECT_EQ(g_hookSize, 24);
}

}  // namespace
