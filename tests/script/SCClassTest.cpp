// Classes and instances: members, metamethod slots, locking, static values, attributes, copies and release.
#include <set>
#include <string>

#include "ScriptTestState.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace {

// Does nothing and returns 0. Fn wraps it in a new closure on each call, so two results share this
// body but are separate objects, which lets the tests tell one stored function from another.
int32_t Native(HSCRIPTVM) { return 0; }

class ClassTest : public ScriptStateTest {
protected:
    // The returned SCObject holds a reference to the new class. The raw pointers the tests take
    // from it with Class() are borrowed, so the holder has to stay in scope while they are used. A
    // null base makes a class without a parent.
    SCObject NewClass(SCClass* base = nullptr) { return SCObject(SCClass::Create(ss, base)); }
    SCObject Fn() { return SCObject(SCNativeClosure::Create(ss, Native)); }
    // Reads the packed index straight from the member table, bypassing Get. The high part tells
    // the list, 0x2000000 for fields and 0x1000000 for methods and static values, and the low part
    // is the position: 0x2000001 is the second field. A missing name gives -1.
    int32_t MemberIndex(SCClass* c, const char* name) {
        SCObject idx;
        return c->m_pMembers->Get(Str(name), idx) ? idx.Integer() : -1;
    }
    // Walks the class with Next, feeding each returned position back in until it gives -1; the
    // null pos starts the walk. Names go into a set, so the tests don't depend on table order.
    // Keys are read as strings without a check.
    std::set<std::string> Members(SCClass* c) {
        std::set<std::string> names;
        SCObject pos, key, val;
        for (int32_t next; (next = c->Next(pos, key, val)) != -1; pos = next) names.insert(key.String()->Text());
        return names;
    }
};

TEST_F(ClassTest, MembersAreIndexedIntoTheFieldOrMethodList) {
    SCObject c = NewClass();
    SCClass* cls = c.Class();
    EXPECT_TRUE(cls->NewSlot(ss, Str("x"), SCObject(int32_t(1)), false));
    EXPECT_TRUE(cls->NewSlot(ss, Str("f"), Fn(), false));
    EXPECT_TRUE(cls->NewSlot(ss, Str("y"), SCObject(int32_t(2)), false));
    EXPECT_TRUE(cls->NewSlot(ss, Str("K"), SCObject(int32_t(9)), true));  // a static value
    EXPECT_EQ(MemberIndex(cls, "x"), 0x2000000);
    EXPECT_EQ(MemberIndex(cls, "y"), 0x2000001);
    EXPECT_EQ(MemberIndex(cls, "f"), 0x1000000);
    // The static value shares the method list, where f already took position 0, so K gets position
    // 1 there and uses up no field index.
    EXPECT_EQ(MemberIndex(cls, "K"), 0x1000001);
    SCObject v;
    ASSERT_TRUE(cls->Get(Str("y"), v));
    EXPECT_EQ(v.Integer(), 2);
    ASSERT_TRUE(cls->Get(Str("K"), v));
    EXPECT_EQ(v.Integer(), 9);
    EXPECT_FALSE(cls->Get(Str("nope"), v));
    EXPECT_EQ(Members(cls), (std::set<std::string>{"x", "y", "f", "K"}));

    // Redeclaring a field keeps one field with the new default; a method is replaced in place.
    EXPECT_TRUE(cls->NewSlot(ss, Str("x"), SCObject(int32_t(5)), false));
    EXPECT_EQ(cls->m_DefaultValues.Size(), 2u);
    cls->Get(Str("x"), v);
    EXPECT_EQ(v.Integer(), 5);
    SCObject g = Fn();
    EXPECT_TRUE(cls->NewSlot(ss, Str("f"), g, false));
    // These two are f and K. Appending the new f instead of overwriting the old one would make
    // three and leave the old index pointing at the replaced function.
    EXPECT_EQ(cls->m_Methods.Size(), 2u);
    cls->Get(Str("f"), v);
    EXPECT_TRUE(v.RawEquals(g));
    // A function under a field's name replaces the field's default.
    EXPECT_TRUE(cls->NewSlot(ss, Str("y"), g, false));
    // The member stays in the field list although its value is now a function: the kind is fixed
    // by the first declaration. A null key, tried next, is refused.
    EXPECT_EQ(MemberIndex(cls, "y"), 0x2000001);
    EXPECT_FALSE(cls->NewSlot(ss, SCObject(), SCObject(int32_t(1)), false));
}

TEST_F(ClassTest, FunctionsNamedAfterMetamethodsFillTheSlotsInstead) {
    SCObject c = NewClass();
    SCClass* cls = c.Class();
    SCObject add = Fn();
    // NewSlot reports success although no member appears: the function goes to the SCMM_ADD slot,
    // so neither Get nor the walk over members finds it by name.
    EXPECT_TRUE(cls->NewSlot(ss, Str("_add"), add, false));
    EXPECT_TRUE(cls->m_MetaMethods[SCMM_ADD].RawEquals(add));
    EXPECT_EQ(MemberIndex(cls, "_add"), -1);
    EXPECT_TRUE(Members(cls).empty());
    SCObject v;
    EXPECT_FALSE(cls->Get(Str("_add"), v));
    // A value that is no function under such a name is an ordinary field.
    EXPECT_TRUE(cls->NewSlot(ss, Str("_in"), SCObject(int32_t(1)), false));
    EXPECT_EQ(MemberIndex(cls, "_in"), 0x2000000);
    EXPECT_TRUE(cls->m_MetaMethods[SCMM_IN].IsNull());
    // The slot array has its full size whether or not a slot is filled; unused slots hold null.
    EXPECT_EQ(cls->m_MetaMethods.Size(), 18u);
}

TEST_F(ClassTest, DerivedClassCopiesItsBaseAtCreation) {
    SCObject b = NewClass();
    SCClass* base = b.Class();
    base->NewSlot(ss, Str("x"), SCObject(int32_t(1)), false);
    base->NewSlot(ss, Str("f"), Fn(), false);
    SCObject cmp = Fn();
    base->NewSlot(ss, Str("_cmp"), cmp, false);
    SCObject d = NewClass(base);
    SCClass* derived = d.Class();
    EXPECT_EQ(derived->m_pBase, base);
    EXPECT_NE(derived->m_pMembers, base->m_pMembers);
    EXPECT_EQ(Members(derived), (std::set<std::string>{"x", "f"}));
    // Metamethods aren't in the member table, so copying that table alone would lose _cmp. The
    // slots have to be copied as well.
    EXPECT_TRUE(derived->m_MetaMethods[SCMM_CMP].RawEquals(cmp));
    // The copy is taken once, at creation. Members added later to either class stay there, which
    // the separate member tables checked above make possible.
    base->NewSlot(ss, Str("later"), SCObject(int32_t(2)), false);
    EXPECT_EQ(MemberIndex(derived, "later"), -1);
    derived->NewSlot(ss, Str("own"), SCObject(int32_t(3)), false);
    EXPECT_EQ(MemberIndex(base, "own"), -1);

    // Instantiating the derived class locks the whole chain.
    SCObject inst(derived->CreateInstance());
    EXPECT_TRUE(derived->m_bLocked);
    EXPECT_TRUE(base->m_bLocked);
    // Once locked, a class refuses a new field, a redeclared field and a new static method alike.
    // Instances already laid out by its field list would not match a list that changed.
    EXPECT_FALSE(base->NewSlot(ss, Str("z"), SCObject(int32_t(0)), false));
    EXPECT_FALSE(derived->NewSlot(ss, Str("x"), SCObject(int32_t(0)), false));
    EXPECT_FALSE(derived->NewSlot(ss, Str("g"), Fn(), true));
}

TEST_F(ClassTest, StaticValuesStayWritableAfterTheLock) {
    SCObject c = NewClass();
    SCClass* cls = c.Class();
    cls->NewSlot(ss, Str("K"), SCObject(int32_t(1)), true);
    cls->NewSlot(ss, Str("field"), SCObject(int32_t(1)), false);
    cls->NewSlot(ss, Str("method"), Fn(), false);
    // Both instances exist before the write. They still see 42 because a static value is looked up
    // through the class and not copied into the instance as fields are.
    SCObject i1(cls->CreateInstance()), i2(cls->CreateInstance());
    EXPECT_TRUE(cls->SetStaticValue(Str("K"), SCObject(int32_t(42))));
    SCObject v;
    ASSERT_TRUE(i1.Instance()->Get(Str("K"), v));
    EXPECT_EQ(v.Integer(), 42);
    ASSERT_TRUE(i2.Instance()->Get(Str("K"), v));
    EXPECT_EQ(v.Integer(), 42);
    // Fields, methods and unknown names are all refused, so this call can't be used to get round
    // the lock.
    EXPECT_FALSE(cls->SetStaticValue(Str("field"), SCObject(int32_t(2))));
    EXPECT_FALSE(cls->SetStaticValue(Str("method"), SCObject(int32_t(2))));
    EXPECT_FALSE(cls->SetStaticValue(Str("nope"), SCObject(int32_t(2))));
    // A static value replaced by a function is then a function, no longer writable.
    EXPECT_TRUE(cls->SetStaticValue(Str("K"), Fn()));
    EXPECT_FALSE(cls->SetStaticValue(Str("K"), SCObject(int32_t(3))));
}

TEST_F(ClassTest, AttributesOfMembers) {
    SCObject c = NewClass();
    SCClass* cls = c.Class();
    cls->NewSlot(ss, Str("x"), SCObject(int32_t(1)), false);
    cls->NewSlot(ss, Str("f"), Fn(), false);
    SCObject v;
    // A member without attributes succeeds with null, while an unknown name returns false. Callers
    // have to test the result to tell the two apart.
    ASSERT_TRUE(cls->GetAttributes(Str("x"), v));
    EXPECT_TRUE(v.IsNull());
    EXPECT_TRUE(cls->SetAttributes(Str("x"), Str("ax")));
    EXPECT_TRUE(cls->SetAttributes(Str("f"), Str("af")));
    EXPECT_FALSE(cls->SetAttributes(Str("nope"), Str("a")));
    cls->GetAttributes(Str("x"), v);
    EXPECT_STREQ(v.String()->Text(), "ax");
    cls->GetAttributes(Str("f"), v);
    EXPECT_STREQ(v.String()->Text(), "af");
    EXPECT_FALSE(cls->GetAttributes(Str("nope"), v));
    SCObject d(SCClass::Create(ss, cls));  // attributes travel with the copied members
    d.Class()->GetAttributes(Str("x"), v);
    EXPECT_STREQ(v.String()->Text(), "ax");
}

TEST_F(ClassTest, InstanceFieldsAndMethods) {
    SCObject c = NewClass();
    SCClass* cls = c.Class();
    cls->NewSlot(ss, Str("x"), SCObject(int32_t(1)), false);
    cls->NewSlot(ss, Str("y"), SCObject(int32_t(2)), false);
    SCObject f = Fn();
    cls->NewSlot(ss, Str("f"), f, false);
    SCObject o(cls->CreateInstance());
    SCInstance* inst = o.Instance();
    // Fields x and y take storage in the instance. The method f does not; it is found through the
    // delegate, which is the class's own member table and not a copy.
    EXPECT_EQ(inst->FieldCount(), 2u);
    EXPECT_EQ(inst->m_pDelegate, cls->m_pMembers);
    EXPECT_EQ(inst->m_pUserPointer, nullptr);
    SCObject v;
    ASSERT_TRUE(inst->Get(Str("y"), v));
    EXPECT_EQ(v.Integer(), 2);
    ASSERT_TRUE(inst->Get(Str("f"), v));
    EXPECT_TRUE(v.RawEquals(f));
    // Set writes the instance's own field, so y reads 20 here while the class default stays 2.
    // Methods and unknown names are refused.
    EXPECT_TRUE(inst->Set(Str("y"), SCObject(int32_t(20))));
    EXPECT_FALSE(inst->Set(Str("f"), SCObject(int32_t(0))));
    EXPECT_FALSE(inst->Set(Str("nope"), SCObject(int32_t(0))));
    inst->Get(Str("y"), v);
    EXPECT_EQ(v.Integer(), 20);
    cls->Get(Str("y"), v);
    EXPECT_EQ(v.Integer(), 2);

    // A weak reference in a field reads through to its target.
    SCObject target(SCTable::Create(ss, 0));
    // The field stores the weak reference, not the table, so target has to stay in scope for the
    // read. Get hands back the table itself and callers never see the wrapper.
    inst->Set(Str("x"), SCObject(target.Table()->GetWeakRef(target.m_Type)));
    inst->Get(Str("x"), v);
    EXPECT_TRUE(v.RawEquals(target));
}

TEST_F(ClassTest, ClonesCopyFieldsButNotTheUserPointer) {
    SCObject vm(SCVM::Create(ss));
    SCObject c = NewClass();
    c.Class()->NewSlot(ss, Str("t"), SCObject(), false);
    c.Class()->NewSlot(ss, Str("n"), SCObject(int32_t(1)), false);
    SCObject src(c.Class()->CreateInstance());
    int native = 0;
    // Both kinds of clone have to start with a null pointer here. A copied one would leave two
    // instances naming the same native object.
    src.Instance()->m_pUserPointer = &native;
    SCObject nested(SCTable::Create(ss, 0));
    src.Instance()->Set(Str("t"), nested);

    SCObject shallow(src.Instance()->Clone());
    EXPECT_EQ(shallow.Instance()->m_pUserPointer, nullptr);
    EXPECT_EQ(shallow.Instance()->m_pClass, c.Class());
    shallow.Instance()->Set(Str("n"), SCObject(int32_t(7)));
    SCObject v;
    src.Instance()->Get(Str("n"), v);
    EXPECT_EQ(v.Integer(), 1);
    // The shallow clone has its own field slots but shares what they refer to: changing n left the
    // source at 1, while t is still the very same table.
    shallow.Instance()->Get(Str("t"), v);
    EXPECT_TRUE(v.RawEquals(nested));

    SCObject deep(src.Instance()->DeepClone(vm.Thread()));
    EXPECT_EQ(deep.Instance()->m_pUserPointer, nullptr);
    deep.Instance()->Get(Str("t"), v);
    ASSERT_TRUE(v.IsTable());
    // The deep clone copies the nested table too, so changes made through one instance don't show
    // in the other.
    EXPECT_NE(v.Table(), nested.Table());
    deep.Instance()->Get(Str("n"), v);
    EXPECT_EQ(v.Integer(), 1);

    SCObject viaVm;
    vm.Thread()->DeepClone(src, viaVm);
    EXPECT_EQ(viaVm.m_Type, uint32_t(SCTYPE_INSTANCE));
    EXPECT_NE(viaVm.Instance(), src.Instance());
    SCObject same;
    vm.Thread()->DeepClone(c, same);  // not a deep type: the same object
    EXPECT_TRUE(same.RawEquals(c));
}

// The hook is a plain function and can't capture locals, so it reaches the test through these
// globals. The test has to set both before the instance is released.
SCObject* g_resurrected = nullptr;
int g_instanceHookCalls = 0;
int32_t ResurrectingHook(void* p, int32_t size) {
    ++g_instanceHookCalls;
    EXPECT_EQ(size, 0);
    SCInstance* inst = static_cast<SCInstance*>(p);  // the user pointer points at the instance itself
    // Storing the instance takes a new reference while its release is under way. The second call
    // stores nothing, so that release goes through.
    if (g_instanceHookCalls == 1) *g_resurrected = inst;
    return 0;
}

TEST_F(ClassTest, InstanceReleaseHookMayKeepTheInstanceAlive) {
    SCObject keep;
    g_resurrected = &keep;
    g_instanceHookCalls = 0;
    SCObject c = NewClass();
    SCObject o(c.Class()->CreateInstance());
    // The hook is given the user pointer and not the instance, so the instance is stored as its
    // own user pointer.
    o.Instance()->m_pUserPointer = o.Instance();
    o.Instance()->m_pHook = ResurrectingHook;
    DeathProbe probe(o);
    o.Null();
    EXPECT_EQ(g_instanceHookCalls, 1);
    ASSERT_TRUE(probe.Alive());
    // Exactly one reference, the one held by keep. A higher count would mean a leak and a lower
    // one a later double release.
    EXPECT_EQ(keep.Instance()->m_uRef, 1u);
    keep.Null();
    // The hook stays installed after the rescue and runs again at the next release, so it has to
    // cope with being called twice for one instance.
    EXPECT_EQ(g_instanceHookCalls, 2);
    EXPECT_FALSE(probe.Alive());
}

void* g_classHookTag = nullptr;
int32_t ClassHook(void* tag, int32_t) {
    g_classHookTag = tag;
    return 0;
}

TEST_F(ClassTest, ReleaseDropsTheBaseAndCallsTheClassHookWithItsTag) {
    SCObject b = NewClass();
    SCObject d = NewClass(b.Class());
    int tag = 0;
    d.Class()->m_pTypeTag = &tag;
    d.Class()->m_pHook = ClassHook;
    SCObject inst(d.Class()->CreateInstance());
    DeathProbe baseProbe(b), derivedProbe(d);
    // Dropping both handles frees nothing yet: the instance holds the derived class, which holds
    // its base. Releasing the instance then frees the two classes in turn.
    b.Null();
    d.Null();
    EXPECT_TRUE(derivedProbe.Alive());  // the instance counts its class
    inst.Null();
    EXPECT_FALSE(derivedProbe.Alive());
    EXPECT_FALSE(baseProbe.Alive());
    // The hook receives the class's type tag as its first argument, not the class; comparing
    // addresses shows it is the same pointer.
    EXPECT_EQ(g_classHookTag, &tag);
}

}  // namespace
