// ScriptObject: counting, member reads and writes, iteration, makers, and the unchanged stack top.
#include <functional>
#include <string>
#include <vector>

#include "ScriptHostFixture.h"
#include "script/host/ScriptNames.h"
#include "script/vm/SCApi.h"

namespace {

// Runs short scripts to create globals, then reads and changes them through ScriptObject handles,
// checking values, type tags, reference counts and the last VM error. The fixture rebuilds the
// same globals before each test, so a test may change them freely, but several expected numbers
// rest on their exact contents. Reads that fail give zero, false or null, and the VM error, where
// one is raised, is checked separately. The closing test runs many operations on objects of
// several types and compares the VM stack top after each.
class ScriptObjectTest : public ScriptHostTest {
protected:
    void SetUp() override {
        ScriptHostTest::SetUp();
        // The contents matter to the tests below: t has six entries, vec has no Y, and f and nf
        // have fractions on both sides of zero. Creating inst also means class C is already
        // instantiated, which the test of refused members needs.
        ASSERT_TRUE(Run(R"(
            t <- { f = 2.9, nf = -2.9, s = "a", i = 5, b = true, zero = 0 }
            vec <- { X = 1.0, Z = 3.0 }
            arr <- [1, 2, 3]
            class C { X = 0; Y = 0; Z = 0; function Twice(n) { return n * 2 } }
            inst <- C()
        )"));
        t = Global("t");
        ASSERT_TRUE(t.IsTable());
    }
    void TearDown() override {
        // The fixture object outlives TearDown, so the handle is emptied by hand; otherwise it
        // would still refer to its table after the base class has torn down.
        t.SetNull();
        ScriptHostTest::TearDown();
    }
    ScriptObject t;
};

// One slot is read both as an integer and as a float, by a string handle and by a plain name.
TEST_F(ScriptObjectTest, NumberReadsTruncateAndDefaultToZero) {
    struct Case {
        const char* key;
        int32_t asInt;
        float asFloat;
    };
    // The negative case tells truncation from rounding down: -2.9 must read as -2, where rounding
    // down would give -3. A string slot and a missing slot both read as 0, so the result alone
    // doesn't tell them apart.
    for (const Case& c : {Case{"f", 2, 2.9f}, Case{"nf", -2, -2.9f}, Case{"s", 0, 0.0f}, Case{"i", 5, 5.0f},
                          Case{"missing", 0, 0.0f}}) {
        ScriptObject key = ScriptVM::CreateString(c.key);
        EXPECT_EQ(t.GetInt(key), c.asInt) << c.key;
        EXPECT_FLOAT_EQ(t.GetFloatByName(c.key), c.asFloat) << c.key;
    }
    // The missing key is the last case in the loop, so its failed lookup is the one that sets this
    // message, although the caller just got 0.
    EXPECT_EQ(LastError(), "the index doesn't exist");
    // Array indexes start at 0, so index 1 of [1, 2, 3] is 2 and index 2 is 3.
    EXPECT_EQ(Global("arr").GetNumberAsInt(1), 2);
    EXPECT_FLOAT_EQ(Global("arr").GetFloatAt(2), 3.0f);
    EXPECT_EQ(GetScriptOrderId(t), 0);
}

// The two ways of reading a bool are not interchangeable. Slot i holds 5, which GetBool takes as
// true and GetBoolByName as false, because the latter accepts just a real bool that is true.
TEST_F(ScriptObjectTest, BoolReadsByHandleTakeAnyNonZeroValueByNameOnlyTrue) {
    EXPECT_TRUE(t.GetBool(ScriptVM::CreateString("i")));
    EXPECT_TRUE(t.GetBool(ScriptVM::CreateString("s")));
    EXPECT_FALSE(t.GetBool(ScriptVM::CreateString("zero")));
    EXPECT_FALSE(t.GetBoolByName("i"));
    EXPECT_TRUE(t.GetBoolByName("b"));
    EXPECT_FALSE(t.GetBoolByName("missing"));
}

TEST_F(ScriptObjectTest, TypedReadsRaiseTheTypeErrorAndGiveNull) {
    EXPECT_STREQ(t.GetSlotChecked("s"), "a");
    EXPECT_EQ(t.GetSlotChecked("i"), nullptr);
    // The message quotes the value that was found, here 5, and not the name of its type.
    EXPECT_EQ(LastError(), "wrong argument type, expected 'string' got '5'");
    EXPECT_EQ(t.GetString(ScriptVM::CreateString("i")), nullptr);
    EXPECT_STREQ(t.GetString(ScriptVM::CreateString("s")), "a");

    ScriptObject arr = Global("arr");
    EXPECT_EQ(arr.GetUserPointer(0), nullptr);
    EXPECT_EQ(LastError(), "wrong argument type, expected 'userdata' got '1'");
    int target = 0;
    // The pointer replaces the number 1 in element 0, so the failing read above has to come first.
    // What is read back is the address itself.
    arr.SetUserPointer(0, &target);
    EXPECT_EQ(arr.GetUserPointer(0), &target);
    EXPECT_EQ(arr.GetValueAt(0).m_Type, 0xBu);

    EXPECT_EQ(t.GetUserDataByName("s"), nullptr);
    EXPECT_EQ(LastError(), "wrong argument type, expected 'userdata' got 'a'");
    // NewUserData creates the block, stores it under the name and returns its memory; a later read
    // by name must give that same address, with or without the extra flag.
    void* payload = t.NewUserData("ud", 16);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(t.GetUserDataByName("ud"), payload);
    EXPECT_EQ(t.GetUserDataByName("ud", true), payload);
}

TEST_F(ScriptObjectTest, VectorsAndQuaternionsReadMissingMembersAsZero) {
    // vec was created without Y, so the middle component falls back to 0 while its neighbours keep
    // their values.
    const Vec3 v = Global("vec").GetVec3();
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, 3.0f);

    ScriptObject q = ScriptVM::CreateTable();
    // Element 0 of the Vec4 is stored as W and element 3 as Z, so W comes first in the array. Code
    // that expects W last would mix up the components.
    q.SetQuat(Vec4{0.5f, 1.0f, 2.0f, 3.0f});
    EXPECT_FLOAT_EQ(q.GetFloatByName("W"), 0.5f);
    EXPECT_FLOAT_EQ(q.GetFloatByName("Z"), 3.0f);
    const Vec4 back = q.GetQuat();
    EXPECT_FLOAT_EQ(back[0], 0.5f);
    EXPECT_FLOAT_EQ(back[1], 1.0f);
    EXPECT_FLOAT_EQ(back[3], 3.0f);

    q.SetVec3(Vec3{7.0f, 8.0f, 9.0f});
    EXPECT_FLOAT_EQ(q.GetVec3().y, 8.0f);
}

// Checks the exact tag each setter stores, since a number written with the wrong tag could still
// read back as the right value.
TEST_F(ScriptObjectTest, WritesAreRawSetsWithTheirValueTypes) {
    ScriptObject o = ScriptVM::CreateTable();
    o.SetInt("n", 4);
    o.SetFloatByName("x", 1.5f);
    o.SetBool("yes", true);
    o.SetString("s", "text");
    o.SetObjectByName("arr", Global("arr"));
    o.SetFloat(ScriptNames::Speed, 2.0f);
    EXPECT_EQ(o.GetValueByName("n").m_Type, 0x50001u);
    EXPECT_EQ(o.GetValueByName("x").m_Type, 0x50002u);
    EXPECT_EQ(o.GetValueByName("yes").m_Type, 0x10003u);
    EXPECT_EQ(o.GetValueByName("yes").m_Payload, 1u);
    EXPECT_STREQ(o.GetString(ScriptVM::CreateString("s")), "text");
    // Equal payloads mean that the table refers to the same array and holds no copy of it.
    EXPECT_EQ(o.GetValueByName("arr").m_Payload, Global("arr").m_Payload);
    EXPECT_FLOAT_EQ(o.GetFloat(ScriptNames::Speed), 2.0f);
    // Six different keys were written above, so a setter that failed or hit another's key would
    // show up in this count.
    EXPECT_EQ(o.Len(), 6);

    // The table is stored inside itself, a cycle that reference counting alone could not free.
    // ClearClassIndex overwrites the slot with null but keeps the key, so Exists still answers
    // true.
    o.SetValue(ScriptNames::m_ci, ScriptObject(o));
    o.ClearClassIndex();
    EXPECT_TRUE(o.Exists(ScriptNames::m_ci));
    EXPECT_TRUE(o.GetValue(ScriptNames::m_ci).IsNull());

    ScriptObject arr = Global("arr");
    arr.SetValueAt(0, 2.5f);
    // The cast picks the integer overload; the lines around it store a float and a string through
    // the same method name.
    arr.SetValueAt(1, int32_t(9));
    arr.SetValueAt(2, ScriptVM::CreateString("z"));
    EXPECT_FLOAT_EQ(arr.GetFloatAt(0), 2.5f);
    EXPECT_EQ(arr.GetNumberAsInt(1), 9);
    // Growing from 3 to 5 fills the new places with null; index 4 is the last of them.
    arr.ArrayResize(5);
    EXPECT_EQ(arr.Len(), 5);
    EXPECT_TRUE(arr.GetValueAt(4).IsNull());

    // A class that has instances refuses new members: unchanged, with the VM's error.
    ScriptObject cls = Global("C");
    cls.SetInt("extra", 1);
    EXPECT_FALSE(cls.Exists("extra"));
    EXPECT_EQ(LastError(), "trying to modify a class that has already been instantiated");

    ScriptObject fresh = ScriptVM::CreateTable();
    fresh.NewSlot(ScriptNames::Update, ScriptVM::CreateString("u"));
    EXPECT_STREQ(fresh.GetString(ScriptNames::Update), "u");
}

TEST_F(ScriptObjectTest, NumberAssignmentDropsTheHeldObject) {
    ScriptObject arr = Global("arr");
    // The baseline already includes arr's own reference, so the checks below compare with it and
    // don't assume an absolute count.
    const uint32_t refs = arr.RefCounted()->m_uRef;
    {
        ScriptObject h = arr;
        EXPECT_EQ(arr.RefCounted()->m_uRef, refs + 1);
        // Assigning a plain number must release the array that h held, which brings the count back
        // from refs + 1 to refs.
        h = 3;
        EXPECT_EQ(arr.RefCounted()->m_uRef, refs);
        EXPECT_EQ(h.m_Type, 0x50001u);
        h = 1.5f;
        EXPECT_EQ(h.m_Type, 0x50002u);
        h = true;
        EXPECT_EQ(h.m_Type, 0x10003u);
        h = arr;
        h.SetNull();
        EXPECT_EQ(h.m_Type, 0x10000u);
    }
    // By now h has gone out of scope holding null. An unchanged count shows that its destructor
    // didn't release the array a second time.
    EXPECT_EQ(arr.RefCounted()->m_uRef, refs);
}

// The order of calls is BeginIteration, Next until it returns false, then EndIteration.
TEST_F(ScriptObjectTest, IterationYieldsEachPairThenFalseAndRestoresTheStack) {
    ScriptObject three = ScriptVM::CreateTable();
    three.SetInt("a", 1);
    three.SetInt("b", 2);
    three.SetInt("c", 3);
    const int32_t top = Top();
    // Stack top and count are both taken before BeginIteration, so whatever the iteration pushes
    // or references has to be undone by the end.
    const uint32_t refs = three.RefCounted()->m_uRef;
    ScriptIteration it;
    ScriptObject::BeginIteration(three, it);
    int32_t pairs = 0, sum = 0;
    std::string keys;
    while (ScriptObject::Next(it)) {
        ++pairs;
        // The pairs are checked by their count and their sum, 1 + 2 + 3 = 6, and the keys by their
        // total length, so the test doesn't depend on the order in which the table yields them.
        sum += it.value.Integer();
        keys += it.key.String()->Text();
    }
    // Calling Next again after the end must stay false and not start over.
    EXPECT_FALSE(ScriptObject::Next(it));
    ScriptObject::EndIteration(it);
    EXPECT_EQ(pairs, 3);
    EXPECT_EQ(sum, 6);
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(Top(), top);
    // Nothing of the iteration holds the table afterwards.
    EXPECT_EQ(three.RefCounted()->m_uRef, refs);
    EXPECT_TRUE(it.key.IsNull());
    EXPECT_TRUE(it.value.IsNull());
}

TEST_F(ScriptObjectTest, LengthsInstancesAndClones) {
    EXPECT_EQ(Global("arr").Len(), 3);
    // Len gives 0 for an instance and for null, the number of entries for a table and the number
    // of characters for a string.
    EXPECT_EQ(Global("inst").Len(), 0);
    EXPECT_EQ(t.Len(), 6);
    EXPECT_EQ(t.GetValueByName("s").Len(), 1);
    EXPECT_EQ(ScriptObject().Len(), 0);

    // The error is cleared first so that the check two lines below proves that asking a table for
    // an instance pointer fails without raising one.
    sc_clearerror(vm());
    EXPECT_EQ(t.GetInstanceUP(), nullptr);
    EXPECT_EQ(LastError(), "<none>");
    EXPECT_EQ(Global("inst").GetInstanceUP(), nullptr);

    ScriptObject copy = t.Clone();
    ASSERT_TRUE(copy.IsTable());
    EXPECT_NE(copy.m_Payload, t.m_Payload);
    EXPECT_EQ(copy.GetInt(ScriptVM::CreateString("i")), 5);

    ScriptObject made = ScriptVM::CreateInstance(Global("C"));
    ASSERT_EQ(made.m_Type, uint32_t(SCTYPE_INSTANCE));
    EXPECT_TRUE(ScriptVM::CreateInstance(t).IsNull());
    EXPECT_EQ(ScriptVM::CreateArray(4).Len(), 4);

    // The starting value 1 is a marker. A failed call on a table must leave it alone, while a
    // successful call on an instance of an untagged class overwrites it with null.
    void* tag = reinterpret_cast<void*>(uintptr_t(1));
    EXPECT_FALSE(sc_getobjtypetag(t, &tag));
    EXPECT_EQ(tag, reinterpret_cast<void*>(uintptr_t(1)));
    EXPECT_TRUE(sc_getobjtypetag(made, &tag));
    EXPECT_EQ(tag, nullptr);

    EXPECT_EQ(sc_objtointeger(t.GetValueByName("nf")), -2);
    EXPECT_EQ(sc_objtostring(t), nullptr);
    EXPECT_EQ(Global("inst").CallMethodWithResult("Twice", ScriptObject(SCObject(int32_t(21)))).Integer(), 42);
    EXPECT_TRUE(t.CallMethodWithResult("NoSuchMethod", ScriptObject()).IsNull());
}

TEST_F(ScriptObjectTest, ScriptVectorNeedsTheRootClassVector) {
    ScriptObject out;
    // No class named Vector exists yet, so the output handle stays null.
    CreateScriptVector(out, Vec3{1.0f, 2.0f, 3.0f});
    EXPECT_TRUE(out.IsNull());

    // The constructor sets X to 99 on purpose: reading back 1 shows that the values passed in win
    // over whatever the constructor would set.
    ASSERT_TRUE(Run("class Vector { X = 0.0; Y = 0.0; Z = 0.0; constructor() { X = 99.0 } }"));
    CreateScriptVector(out, Vec3{1.0f, 2.0f, 3.0f});
    ASSERT_EQ(out.m_Type, uint32_t(SCTYPE_INSTANCE));
    const Vec3 v = out.GetVec3();
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    EXPECT_FLOAT_EQ(v.z, 3.0f);
}

TEST_F(ScriptObjectTest, HostHandlesAreNewReferences) {
    LoadInitScript();
    ScriptObject root;
    const uint32_t refs = Root().RefCounted()->m_uRef;
    GetScriptRootTable(root);
    EXPECT_EQ(root.m_Payload, Root().m_Payload);
    EXPECT_EQ(Root().RefCounted()->m_uRef, refs + 1);

    ScriptObject world;
    GetScriptWorld(world);
    EXPECT_TRUE(world.IsNull());
    SetRegisteredWorld(t);
    // Counted after the table is registered, so a reference taken by the registration is not
    // mistaken for the one that GetScriptWorld adds.
    const uint32_t tRefs = t.RefCounted()->m_uRef;
    GetScriptWorld(world);
    EXPECT_EQ(world.m_Payload, t.m_Payload);
    EXPECT_EQ(t.RefCounted()->m_uRef, tRefs + 1);
}

// Every operation leaves the stack top where it was, on good and on bad objects alike.
TEST_F(ScriptObjectTest, EveryOperationLeavesTheStackTopUnchanged) {
    // Many of these calls don't fit the object they get, such as an array index on a table or a
    // null key, because failing paths must balance the stack too.
    const std::vector<std::function<void(ScriptObject&)>> operations = {
        [](ScriptObject& o) { o.GetValue(ScriptNames::X); },
        [](ScriptObject& o) { o.GetValueAt(0); },
        [](ScriptObject& o) { o.GetValueByName("s"); },
        [](ScriptObject& o) {
            ScriptObject copy = o;
            copy.GetSlot(ScriptNames::X);
        },
        [](ScriptObject& o) { o.GetInt(ScriptNames::X); },
        [](ScriptObject& o) { o.GetBoolAt(1); },
        [](ScriptObject& o) { o.GetSlotChecked("i"); },
        [](ScriptObject& o) { o.GetSlotChecked("s"); },
        [](ScriptObject& o) { o.GetUserPointer(0); },
        [](ScriptObject& o) { o.GetUserDataByName("s"); },
        [](ScriptObject& o) { o.GetUserDataByName("s", true); },
        [](ScriptObject& o) { o.GetVec3(); },
        [](ScriptObject& o) { o.GetQuat(); },
        [](ScriptObject& o) { o.GetAttributes(); },
        [](ScriptObject& o) { o.Exists("s"); },
        [](ScriptObject& o) { o.GetInstanceUP(); },
        [](ScriptObject& o) { o.Clone(); },
        [](ScriptObject& o) { o.SetInt("n", 1); },
        [](ScriptObject& o) { o.SetValue(ScriptObject(), ScriptObject()); },
        [](ScriptObject& o) { o.SetValueAt(0, 1.0f); },
        [](ScriptObject& o) { o.SetUserPointer(0, nullptr); },
        [](ScriptObject& o) {
            o.SetVec3(Vec3{1, 2, 3});
        },
        [](ScriptObject& o) { o.NewUserData("u", 4); },
        [](ScriptObject& o) { o.NewSlot(ScriptNames::Y, ScriptObject()); },
        [](ScriptObject& o) { o.NewSlot(ScriptObject(), ScriptObject()); },
        [](ScriptObject& o) { o.ArrayResize(2); },
        [](ScriptObject& o) { o.CallMethodWithResult("Twice", ScriptObject()); },
        [](ScriptObject& o) { ScriptVM::CreateInstance(o); },
        [](ScriptObject&) { ScriptVM::CreateString("x"); },
    };
    // A table, an array, an instance, a class, null and the integer 5. Their contents are shared
    // across all rounds, so later operations see what earlier ones changed, for example the
    // resized array.
    std::vector<ScriptObject> objects = {t,           Global("arr"),  Global("inst"),
                                         Global("C"), ScriptObject(), t.GetValueByName("i")};
    // Called from inside a script frame too, where the stack base is not 0.
    vm()->PushNull();
    vm()->PushNull();
    const int32_t top = Top();
    for (size_t i = 0; i < operations.size(); ++i)
        for (size_t j = 0; j < objects.size(); ++j) {
            // Works on a copy of the handle, so an operation that reassigns its argument can't
            // alter the list for the next round.
            ScriptObject o = objects[j];
            operations[i](o);
            // Stops at the first difference, since a shifted stack would make later comparisons
            // with top meaningless.
            ASSERT_EQ(Top(), top) << "operation " << i << " on object " << j;
        }
    vm()->Pop(2);
}

}  // namespace
