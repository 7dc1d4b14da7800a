// The C interface: stack handling, values, slots, arrays, iteration, weak references, classes and userdata.
#include <string>

#include "ScriptVMFixture.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCUserData.h"

namespace {

// Exercises the C interface directly on the value stack, without compiling or running a script. A
// test pushes operands, calls a function and checks its return code, LastError and the values
// left, with PushTable and PushArray supplying containers. Positive indexes count from 1 at the
// bottom of the frame and negative ones from the top, so scenarios end with sc_settop(v, 0) to
// make slot 1 the first value again. Whether a failed call consumes its operands differs between
// functions and even between errors, which is why frame sizes are checked after failures.
class ApiTest : public ScriptVMTest {
protected:
    void PushTable() { v->Push(SCObject(SCTable::Create(ss(), 0))); }
    // The elements are 0 to n-1, so each value equals its index; the sum and reversal checks below
    // rely on this.
    void PushArray(int32_t n) {
        SCObject a(SCArray::Create(ss(), 0));
        for (int32_t i = 0; i < n; ++i) a.Array()->Append(SCObject(i));
        v->Push(a);
    }
};

TEST_F(ApiTest, StackIndexesAndTop) {
    for (int32_t i = 1; i <= 3; ++i) sc_pushinteger(v, i * 10);
    int32_t n = 0;
    sc_getinteger(v, 1, &n);
    EXPECT_EQ(n, 10);
    sc_getinteger(v, -1, &n);
    EXPECT_EQ(n, 30);
    // Copies slot 2, which holds 20, to the top as a fourth value.
    sc_push(v, 2);
    sc_getinteger(v, -1, &n);
    EXPECT_EQ(n, 20);
    sc_settop(v, 4);
    EXPECT_EQ(FrameSize(), 4);
    // Raising the top fills the new slots with null.
    sc_settop(v, 6);
    EXPECT_EQ(FrameSize(), 6);
    EXPECT_EQ(sc_gettype(v, -1), uint32_t(SCTYPE_NULL));
    sc_settop(v, 0);
    EXPECT_EQ(FrameSize(), 0);
    // GetAt counts from 0, so this is slot 1: lowering the top also clears the slots it gives up.
    EXPECT_TRUE(v->GetAt(0).IsNull());

    // Pushing past the stack grows it, also when the pushed value is one of its own slots.
    sc_pushstring(v, "first", -1);
    while (uint32_t(v->m_nTop) < v->m_Stack.Size()) sc_push(v, 1);
    // The loop stopped with every slot in use, so this push has to grow the stack while its source
    // is slot 1 of that same stack.
    sc_push(v, 1);
    EXPECT_GT(v->m_Stack.Size(), 64u);
    const char* s = nullptr;
    ASSERT_EQ(sc_getstring(v, -1, &s), SC_OK);
    EXPECT_STREQ(s, "first");
    sc_settop(v, 0);

    HSCRIPTVM t = sc_newthread(v, 8);
    sc_pushinteger(v, 5);
    sc_move(t, v, -1);
    sc_getinteger(t, -1, &n);
    EXPECT_EQ(n, 5);
    sc_settop(v, 0);
}

TEST_F(ApiTest, NumericReadsFailQuietly) {
    sc_pushfloat(v, 2.9f);
    sc_pushfloat(v, -2.9f);
    sc_pushstring(v, "7", -1);
    sc_pushinteger(v, 3);
    int32_t n = 0;
    EXPECT_EQ(sc_getinteger(v, 1, &n), SC_OK);
    // Conversion truncates toward zero: 2.9 gives 2 and -2.9 gives -2, where rounding down would
    // give -3.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(sc_getinteger(v, 2, &n), SC_OK);
    EXPECT_EQ(n, -2);
    // Cleared so that the null check below proves the failed read sets no message.
    v->m_LastError.Null();
    n = 123;
    EXPECT_EQ(sc_getinteger(v, 3, &n), SC_ERROR);
    // A failed read leaves the caller's variable as it was.
    EXPECT_EQ(n, 123);
    EXPECT_TRUE(v->m_LastError.IsNull());
    float f = 0;
    EXPECT_EQ(sc_getfloat(v, 4, &f), SC_OK);
    EXPECT_EQ(f, 3.0f);
    EXPECT_EQ(sc_getfloat(v, 3, &f), SC_ERROR);
    EXPECT_EQ(sc_objtofloat(SCObject(int32_t(2))), 2.0f);
    // This conversion has no error result: a string gives 0 and its digits are not parsed.
    EXPECT_EQ(sc_objtofloat(Str("2")), 0.0f);
    sc_settop(v, 0);
}

TEST_F(ApiTest, SizesStringsAndTypedArguments) {
    sc_pushstring(v, "abc", -1);
    sc_pushobject(v, SCObject(true));
    PushArray(4);
    v->Push(SCObject(SCUserData::Create(ss(), 12)));
    // The size is characters for a string, elements for an array and payload bytes for userdata;
    // other types such as bool give -1 and an error.
    EXPECT_EQ(sc_getsize(v, 1), 3);
    EXPECT_EQ(sc_getsize(v, 3), 4);
    EXPECT_EQ(sc_getsize(v, 4), 12);
    EXPECT_EQ(sc_getsize(v, 2), -1);
    EXPECT_EQ(LastError(), "unexpected type bool");
    const char* s = nullptr;
    EXPECT_EQ(sc_getstring(v, 2, &s), SC_ERROR);
    EXPECT_EQ(LastError(), "wrong argument type, expected 'string' got 'bool'");
    std::string sixty(60, 'w');
    sc_pushstring(v, sixty.c_str(), -1);
    EXPECT_EQ(sc_aux_gettypedarg(v, -1, SCTYPE_CLOSURE), nullptr);
    // For a string the message shows the value's own text, cut here from 60 characters to 50.
    EXPECT_EQ(LastError(), "wrong argument type, expected 'function' got '" + std::string(50, 'w') + "'");
    sc_tostring(v, 2);
    ASSERT_EQ(sc_getstring(v, -1, &s), SC_OK);
    EXPECT_STREQ(s, "true");
    // The explicit length keeps the embedded zero; with -1 the text would end after "a".
    sc_pushstring(v, "a\0b", 3);
    EXPECT_EQ(sc_getsize(v, -1), 3);
    sc_settop(v, 0);
}

TEST_F(ApiTest, HandlersAndTablesOfTheVM) {
    sc_pushinteger(v, 1);
    sc_seterrorhandler(v);
    EXPECT_EQ(FrameSize(), 1);
    // An integer is no handler: it is neither installed nor popped.
    EXPECT_TRUE(v->m_ErrorHandler.IsNull());
    sc_setdebughook(v);
    EXPECT_EQ(FrameSize(), 1);
    // Null is accepted as a hook and popped, which brings the frame back to one value.
    sc_pushnull(v);
    sc_setdebughook(v);
    EXPECT_EQ(FrameSize(), 1);

    EXPECT_EQ(sc_setroottable(v), SC_ERROR);
    EXPECT_EQ(LastError(), "ivalid type");
    EXPECT_EQ(sc_setconsttable(v), SC_ERROR);
    EXPECT_EQ(LastError(), "ivalid type, expected table");
    EXPECT_EQ(FrameSize(), 1);
    PushTable();
    // Keeps a reference of its own, so the table can still be compared after the calls below.
    SCObject root(v->Top());
    EXPECT_EQ(sc_setroottable(v), SC_OK);
    EXPECT_TRUE(v->m_RootTable.RawEquals(root));
    sc_pushroottable(v);
    EXPECT_TRUE(v->Top().RawEquals(root));
    PushTable();
    SCObject consts(v->Top());
    EXPECT_EQ(sc_setconsttable(v), SC_OK);
    sc_pushconsttable(v);
    EXPECT_TRUE(v->Top().RawEquals(consts));
    sc_pushregistrytable(v);
    EXPECT_TRUE(v->Top().RawEquals(ss()->m_Registry));
    // Null is also a valid root table, unlike the integer refused above.
    sc_pushnull(v);
    EXPECT_EQ(sc_setroottable(v), SC_OK);
    EXPECT_TRUE(v->m_RootTable.IsNull());
    sc_settop(v, 0);
}

TEST_F(ApiTest, CloneOfUnclonableValues) {
    sc_pushinteger(v, 1);
    EXPECT_EQ(sc_clone(v), SC_ERROR);
    EXPECT_EQ(LastError(), "unexpected type integer");
    // A failed clone pushes nothing and leaves the value in place.
    EXPECT_EQ(FrameSize(), 1);
    PushArray(2);
    EXPECT_EQ(sc_clone(v), SC_OK);
    EXPECT_EQ(sc_getsize(v, -1), 2);
    // The copy is pushed above the original and is a separate array.
    EXPECT_NE(v->GetUp(-1).Array(), v->GetUp(-2).Array());
    sc_settop(v, 0);
}

TEST_F(ApiTest, NewSlotAndRawSet) {
    PushTable();
    sc_pushstring(v, "k", -1);
    sc_pushinteger(v, 1);
    // The index is resolved while key and value are still on the stack, so the table is at -3;
    // success pops both.
    EXPECT_EQ(sc_newslot(v, -3), SC_OK);
    EXPECT_EQ(FrameSize(), 1);
    sc_pushstring(v, "k", -1);
    sc_pushinteger(v, 2);
    // An existing key is overwritten, so the size stays 1 and the value becomes 2.
    EXPECT_EQ(sc_newslot(v, -3), SC_OK);
    EXPECT_EQ(sc_getsize(v, 1), 1);
    sc_pushstring(v, "k", -1);
    // With only the key above it the table is at -2, and the value found takes the key's place.
    EXPECT_EQ(sc_rawget(v, -2), SC_OK);
    int32_t n = 0;
    sc_getinteger(v, -1, &n);
    EXPECT_EQ(n, 2);
    sc_poptop(v);
    sc_pushnull(v);
    sc_pushinteger(v, 2);
    EXPECT_EQ(sc_newslot(v, -3), SC_ERROR);
    EXPECT_EQ(LastError(), "null is not a valid key");
    // A null key is refused with key and value left behind: the table, null and 2 make three.
    EXPECT_EQ(FrameSize(), 3);
    sc_settop(v, 0);

    sc_pushinteger(v, 5);  // not a table or class: nothing happens, key and value stay
    sc_pushstring(v, "k", -1);
    sc_pushinteger(v, 1);
    EXPECT_EQ(sc_newslot(v, -3), SC_OK);
    EXPECT_EQ(FrameSize(), 3);
    sc_settop(v, 0);

    PushArray(3);
    sc_pushinteger(v, 5);
    sc_pushinteger(v, 9);
    // Index 5 is outside the three elements, since a raw set does not extend an array. Key and
    // value are popped despite the error.
    EXPECT_EQ(sc_rawset(v, -3), SC_ERROR);
    EXPECT_EQ(LastError(), "the index '5' does not exist");
    EXPECT_EQ(FrameSize(), 1);
    sc_pushinteger(v, 1);
    sc_pushinteger(v, 9);
    EXPECT_EQ(sc_rawset(v, -3), SC_OK);
    EXPECT_EQ(v->Top().Array()->m_Values[1].Integer(), 9);
    sc_pushnull(v);
    sc_pushinteger(v, 9);
    EXPECT_EQ(sc_rawset(v, -3), SC_ERROR);
    EXPECT_EQ(LastError(), "null key");
    // For a null key, unlike a bad index, the operands stay on the stack.
    EXPECT_EQ(FrameSize(), 3);
    sc_settop(v, 0);
    sc_pushinteger(v, 1);
    sc_pushinteger(v, 1);
    sc_pushinteger(v, 1);
    EXPECT_EQ(sc_rawset(v, -3), SC_ERROR);
    EXPECT_EQ(LastError(), "rawset works only on array/table/class and instance");
    EXPECT_EQ(FrameSize(), 1);
    sc_settop(v, 0);

    // The stack is empty here, so the missing operands are reported before the target is looked
    // at.
    EXPECT_EQ(sc_newslot(v, 1), SC_ERROR);
    EXPECT_EQ(LastError(), "not enough params in the stack");
}

TEST_F(ApiTest, GetsAndDeletes) {
    PushTable();
    sc_pushstring(v, "k", -1);
    sc_pushinteger(v, 3);
    sc_newslot(v, -3);
    sc_pushstring(v, "k", -1);
    EXPECT_EQ(sc_get(v, -2), SC_OK);
    EXPECT_EQ(v->Top().Integer(), 3);
    sc_poptop(v);
    sc_pushstring(v, "missing", -1);
    EXPECT_EQ(sc_get(v, -2), SC_ERROR);
    EXPECT_EQ(LastError(), "the index doesn't exist");
    // A failed get still consumes the key and pushes no result, leaving the table alone.
    EXPECT_EQ(FrameSize(), 1);
    sc_pushstring(v, "missing", -1);
    EXPECT_EQ(sc_rawget(v, -2), SC_ERROR);
    EXPECT_EQ(FrameSize(), 1);

    sc_pushstring(v, "missing", -1);
    // Deleting a missing key is no error: the key is replaced by null, where an existing key is
    // replaced by the removed value.
    EXPECT_EQ(sc_rawdeleteslot(v, -2), SC_OK);
    EXPECT_TRUE(v->Top().IsNull());
    sc_poptop(v);
    sc_pushstring(v, "k", -1);
    EXPECT_EQ(sc_rawdeleteslot(v, -2), SC_OK);
    EXPECT_EQ(v->Top().Integer(), 3);
    EXPECT_EQ(sc_getsize(v, 1), 0);
    sc_settop(v, 0);

    sc_pushinteger(v, 1);
    sc_pushinteger(v, 1);
    EXPECT_EQ(sc_rawget(v, -2), SC_ERROR);
    EXPECT_EQ(LastError(), "rawget works only on array/table/instance and class");
    EXPECT_EQ(FrameSize(), 1);
    sc_pushinteger(v, 1);
    EXPECT_EQ(sc_rawdeleteslot(v, -2), SC_ERROR);
    EXPECT_EQ(LastError(), "wrong argument type, expected 'table' got '1'");
    sc_settop(v, 0);
}

TEST_F(ApiTest, ArraysAndClear) {
    PushArray(0);
    EXPECT_EQ(sc_arraypop(v, 1), SC_ERROR);
    EXPECT_EQ(LastError(), "empty array");
    // Popping from an empty array pushes nothing.
    EXPECT_EQ(FrameSize(), 1);
    sc_pushinteger(v, 4);
    // The value moves from the stack into the array, so the array is again the only value in the
    // frame.
    EXPECT_EQ(sc_arrayappend(v, 1), SC_OK);
    EXPECT_EQ(FrameSize(), 1);
    EXPECT_EQ(sc_arraypop(v, 1), SC_OK);
    EXPECT_EQ(v->Top().Integer(), 4);
    EXPECT_EQ(sc_getsize(v, 1), 0);
    sc_settop(v, 0);

    PushArray(100);
    EXPECT_EQ(sc_arrayresize(v, 1, -1), SC_ERROR);
    EXPECT_EQ(LastError(), "negative size");
    EXPECT_EQ(sc_arrayresize(v, 1, 0), SC_OK);
    EXPECT_EQ(sc_getsize(v, 1), 0);
    PushArray(3);
    EXPECT_EQ(sc_arrayreverse(v, -1), SC_OK);
    // 0, 1, 2 reversed is 2, 1, 0.
    EXPECT_EQ(v->Top().Array()->m_Values[0].Integer(), 2);
    sc_settop(v, 0);

    PushArray(40);
    // sc_clear takes no index and works on the value at the top, which stays there.
    EXPECT_EQ(sc_clear(v), SC_OK);
    EXPECT_EQ(v->Top().Array()->Size(), 0u);
    PushTable();
    for (int32_t i = 0; i < 20; ++i) {
        sc_pushinteger(v, i);
        sc_pushinteger(v, i);
        sc_newslot(v, -3);
    }
    // Taken after twenty inserts have grown the table, so the comparison below shows that clearing
    // empties it but keeps its node storage.
    int32_t nodes = v->Top().Table()->NodeCount();
    EXPECT_EQ(sc_clear(v), SC_OK);
    EXPECT_EQ(sc_getsize(v, -1), 0);
    EXPECT_EQ(v->Top().Table()->NodeCount(), nodes);
    sc_pushinteger(v, 1);
    EXPECT_EQ(sc_clear(v), SC_ERROR);
    EXPECT_EQ(LastError(), "clear only works on table and array");
    sc_settop(v, 0);
}

TEST_F(ApiTest, NextWalksContainers) {
    PushTable();
    sc_pushnull(v);
    // The end of an iteration is also returned as SC_ERROR. The marker proves that it leaves the
    // last error untouched, so callers cannot tell the end from a message.
    v->m_LastError = Str("before");
    EXPECT_EQ(sc_next(v, -2), SC_ERROR);
    EXPECT_EQ(LastError(), "before");
    sc_settop(v, 0);

    PushArray(3);
    // A null iterator starts the walk.
    sc_pushnull(v);
    int32_t sum = 0, count = 0;
    while (SC_SUCCEEDED(sc_next(v, -2))) {
        int32_t value = 0;
        sc_getinteger(v, -1, &value);
        sum += value;
        ++count;
        // Each successful step pushes a key and a value. Both must go so that the iterator is on
        // top and the array at -2 for the next step.
        sc_pop(v, 2);
    }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(sum, 3);
    // The array and the iterator remain after the last step.
    EXPECT_EQ(FrameSize(), 2);
    sc_settop(v, 0);
}

TEST_F(ApiTest, WeakReferences) {
    PushTable();
    sc_weakref(v, 1);
    EXPECT_EQ(sc_gettype(v, -1), uint32_t(SCTYPE_WEAKREF));
    sc_weakref(v, 1);
    // Both requests for the same table give the same weak reference object.
    EXPECT_TRUE(v->GetUp(-1).RawEquals(v->GetUp(-2)));
    EXPECT_EQ(sc_getweakrefval(v, -1), SC_OK);
    EXPECT_TRUE(v->Top().RawEquals(v->GetAt(0)));
    // Drops the second weak reference and the table pushed by sc_getweakrefval, which would keep
    // the table alive after slot 1 is removed.
    sc_settop(v, 2);
    v->Remove(1);  // the table dies
    EXPECT_EQ(sc_getweakrefval(v, -1), SC_OK);
    EXPECT_TRUE(v->Top().IsNull());
    sc_pushinteger(v, 3);
    // An integer is not reference counted, so the plain value is pushed in place of a weak
    // reference.
    sc_weakref(v, -1);
    EXPECT_EQ(sc_gettype(v, -1), uint32_t(SCTYPE_INTEGER));
    EXPECT_EQ(sc_getweakrefval(v, -1), SC_ERROR);
    EXPECT_EQ(LastError(), "the object must be a weakref");
    sc_settop(v, 0);
}

TEST_F(ApiTest, ClassesAndInstances) {
    PushTable();
    EXPECT_EQ(sc_newclass(v, true), SC_ERROR);
    EXPECT_EQ(LastError(), "invalid base type");
    // A table cannot be a base class; it stays on the stack and no class is pushed.
    EXPECT_EQ(FrameSize(), 1);
    sc_settop(v, 0);

    // Only the addresses of these variables matter: they serve as distinct type tags and as a user
    // pointer.
    int baseTag = 0, derivedTag = 0, otherTag = 0, native = 0;
    ASSERT_EQ(sc_newclass(v, false), SC_OK);  // 1: base
    EXPECT_EQ(sc_settypetag(v, &baseTag), SC_OK);
    sc_pushstring(v, "x", -1);
    sc_pushinteger(v, 1);
    sc_newslot(v, -3);
    // Creating a derived class consumes the base from the top, so a copy is pushed to keep the
    // base in slot 1.
    sc_push(v, 1);
    ASSERT_EQ(sc_newclass(v, true), SC_OK);  // 2: derived
    EXPECT_EQ(FrameSize(), 2);
    sc_settypetag(v, &derivedTag);
    EXPECT_EQ(sc_createinstance(v, 2), SC_OK);  // 3
    void* tag = nullptr;
    EXPECT_EQ(sc_gettypetag(v, 3, &tag), SC_OK);
    // An instance reports the tag of its class.
    EXPECT_EQ(tag, &derivedTag);
    v->Top().Instance()->m_pUserPointer = &native;
    void* up = nullptr;
    // The tag may belong to a base class: the instance is tagged derivedTag, yet asking for
    // baseTag succeeds. A null tag skips the check.
    EXPECT_EQ(sc_getinstanceup(v, 3, &up, &baseTag), SC_OK);
    EXPECT_EQ(up, &native);
    EXPECT_EQ(sc_getinstanceup(v, 3, &up, nullptr), SC_OK);
    up = nullptr;
    EXPECT_EQ(sc_getinstanceup(v, 3, &up, &otherTag), SC_ERROR);
    EXPECT_EQ(LastError(), "invalid type tag");
    // The pointer is written even when the tag does not match, so callers must look at the return
    // code and not at the pointer.
    EXPECT_EQ(up, &native);
    EXPECT_EQ(sc_getclass(v, 3), SC_OK);
    EXPECT_TRUE(v->Top().RawEquals(v->GetAt(1)));
    sc_poptop(v);
    PushTable();
    EXPECT_EQ(sc_getinstanceup(v, -1, &up, nullptr), SC_ERROR);
    EXPECT_EQ(LastError(), "the object is not a class instance");
    EXPECT_EQ(sc_settypetag(v, &otherTag), SC_ERROR);
    EXPECT_EQ(LastError(), "invalid object type");
    EXPECT_EQ(sc_gettypetag(v, -1, &tag), SC_ERROR);
    // Drops the instance and the table, leaving the two classes in slots 1 and 2.
    sc_settop(v, 2);
    EXPECT_EQ(sc_createinstance(v, 1), SC_OK);  // the base alone
    sc_settop(v, 2);
    EXPECT_EQ(sc_getclass(v, 1), SC_ERROR);
    EXPECT_EQ(LastError(), "wrong argument type, expected 'instance' got 'class'");
    sc_settop(v, 0);
}

TEST_F(ApiTest, ClassAttributes) {
    sc_newclass(v, false);
    sc_pushstring(v, "m", -1);
    sc_pushinteger(v, 1);
    sc_newslot(v, -3);
    // A null key selects the attributes of the class itself, which are null until set; a string
    // key selects those of a member.
    sc_pushnull(v);
    EXPECT_EQ(sc_getattributes(v, -2), SC_OK);
    EXPECT_TRUE(v->Top().IsNull());
    sc_poptop(v);
    sc_pushstring(v, "nope", -1);
    sc_pushinteger(v, 5);
    EXPECT_EQ(sc_setattributes(v, -3), SC_ERROR);
    EXPECT_EQ(LastError(), "wrong index");
    // On an unknown member the class, key and value all stay.
    EXPECT_EQ(FrameSize(), 3);
    sc_settop(v, 1);
    sc_pushstring(v, "m", -1);
    sc_pushinteger(v, 5);
    // Success replaces key and value with the attributes held before, so two values remain.
    EXPECT_EQ(sc_setattributes(v, -3), SC_OK);
    EXPECT_TRUE(v->Top().IsNull());  // the previous attributes
    EXPECT_EQ(FrameSize(), 2);
    sc_poptop(v);
    sc_pushstring(v, "m", -1);
    EXPECT_EQ(sc_getattributes(v, -2), SC_OK);
    EXPECT_EQ(v->Top().Integer(), 5);
    sc_poptop(v);
    sc_pushnull(v);
    sc_pushstring(v, "class attrs", -1);
    EXPECT_EQ(sc_setattributes(v, -3), SC_OK);
    sc_poptop(v);
    sc_pushnull(v);
    sc_getattributes(v, -2);
    const char* s = nullptr;
    sc_getstring(v, -1, &s);
    EXPECT_STREQ(s, "class attrs");
    sc_poptop(v);
    sc_pushstring(v, "nope", -1);
    EXPECT_EQ(sc_getattributes(v, -2), SC_ERROR);
    // The failed lookup leaves its key above the class.
    EXPECT_EQ(FrameSize(), 2);
    sc_settop(v, 0);
}

int g_udHookCalls = 0;
int32_t UserDataHook(void*, int32_t) {
    ++g_udHookCalls;
    return 0;
}

TEST_F(ApiTest, UserData) {
    int tag = 0;
    SCObject ud(SCUserData::Create(ss(), 16));
    ud.UserData()->m_pHook = UserDataHook;
    v->PushUserData(ud.UserData());
    // The local reference has to go so that the stack slot is the last owner; otherwise the pop
    // below would not run the release hook.
    ud.Null();
    EXPECT_EQ(sc_settypetag(v, &tag), SC_OK);
    void* p = nullptr;
    void* t = nullptr;
    EXPECT_EQ(sc_getuserdata(v, -1, &p, &t), SC_OK);
    // The pointer returned is the payload, not the userdata object around it.
    EXPECT_EQ(p, v->Top().UserData()->Payload());
    EXPECT_EQ(t, &tag);
    EXPECT_EQ(sc_getuserdata(v, -1, &p, nullptr), SC_OK);
    // The counter is global, so it is reset just before the release it has to count.
    g_udHookCalls = 0;
    sc_poptop(v);
    EXPECT_EQ(g_udHookCalls, 1);
    sc_pushinteger(v, 1);
    EXPECT_EQ(sc_getuserdata(v, -1, &p, nullptr), SC_ERROR);
    EXPECT_EQ(LastError(), "wrong argument type, expected 'userdata' got '1'");
    sc_settop(v, 0);
}

}  // namespace
