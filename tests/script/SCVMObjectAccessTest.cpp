// Object access: reads, writes, new and deleted slots, `in`, metamethods, comparison, text and deep operations.
#include <cstring>
#include <string>

#include "ScriptVMFixture.h"
#include "core/BuildVariant.h"
#include "core/MemoryManager.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCUserData.h"

namespace SCVMObjectAccessTestLocal {

// Adds builders for the containers under test, made in the fixture's shared state. Metamethods go
// on a table's delegate or into a class, which is where the VM looks for them.
class ObjectAccessTest : public ScriptVMTest {
protected:
    SCObject Table() { return SCObject(SCTable::Create(ss(), 0)); }
    SCObject Array(std::initializer_list<SCObject> values) {
        SCObject a(SCArray::Create(ss(), 0));
        for (const SCObject& x : values) a.Array()->Append(x);
        return a;
    }
    // A table whose delegate holds `name` = the native.
    SCObject WithMetamethod(const char* name, SCFUNCTION f) {
        // The local d goes out of scope at the return, so from then on the delegate lives through
        // t.
        SCObject t = Table(), d = Table();
        d.Table()->NewSlot(Str(name), Native(f));
        t.Table()->SetDelegate(d.Table());
        return t;
    }
    // The metamethod goes in before the instance is made, because a class that has been
    // instantiated refuses new slots.
    SCObject InstanceWith(int32_t mm, SCFUNCTION f) {
        SCObject cls(SCClass::Create(ss(), nullptr));
        cls.Class()->NewSlot(ss(), Str(SCMetaMethodName(mm)), Native(f), false);
        return SCObject(cls.Class()->CreateInstance());
    }
    // A result of another type gives a marker text, so the comparison fails readably instead of
    // reading a payload that is no string.
    std::string Text(const SCObject& o) { return o.IsString() ? o.String()->Text() : "<not a string>"; }
};

// Metamethod natives: arguments are this, then the operands.
int32_t ReturnsKeyTwice(HSCRIPTVM v) {  // _get
    SCObject res;
    v->StringCat(v->StackGet(2), v->StackGet(2), res);
    v->Push(res);
    return 1;
}
int32_t ReturnsTrue(HSCRIPTVM v) {
    v->Push(SCObject(true));
    return 1;
}
int32_t ReturnsFalse(HSCRIPTVM v) {
    v->Push(SCObject(false));
    return 1;
}
int32_t ReturnsSeven(HSCRIPTVM v) {
    sc_pushinteger(v, 7);
    return 1;
}
int32_t ReturnsName(HSCRIPTVM v) {
    sc_pushstring(v, "custom", -1);
    return 1;
}
// Serves as a _cmp whose result has the wrong type, since that metamethod has to give an integer.
int32_t ReturnsFloat(HSCRIPTVM v) {
    sc_pushfloat(v, 1.0f);
    return 1;
}
int32_t AddsArgument(HSCRIPTVM v) {  // _add: 100 + right operand
    int32_t n = 0;
    sc_getinteger(v, 2, &n);
    sc_pushinteger(v, 100 + n);
    return 1;
}
SCObject* g_stored = nullptr;
// Nothing is written to the container, so a test can tell that the native took the write over.
// g_stored must point at two objects before the call.
int32_t StoresKeyAndValue(HSCRIPTVM v) {  // _set / _newslot
    g_stored[0] = v->StackGet(2);
    g_stored[1] = v->StackGet(3);
    return 0;
}

TEST_F(ObjectAccessTest, StringAndArrayIndexing) {
    SCObject s = Str("abc"), out;
    struct Case {
        int32_t index;
        int32_t expected;  // -1000: missing
    } cases[] = {{0, 'a'}, {2, 'c'}, {-1, 'c'}, {-2, 'b'}, {3, -1000}, {-3, -1000}, {-4, -1000}};
    // Negative indices count from the end: in "abc", -1 is 'c' and -2 is 'b', while -3 is expected
    // to be missing, as is 3.
    for (const Case& c : cases) {
        bool found = v->Get(s, SCObject(c.index), out, false, false);
        EXPECT_EQ(found, c.expected != -1000) << c.index;
        if (found) {
            EXPECT_EQ(out.Integer(), c.expected) << c.index;
        }
    }
    // Characters read as signed bytes: 0xE9 is 233, and 233 - 256 = -23. The float index 0.9 is
    // cut to 0.
    SCObject hi = Str("\xE9");
    ASSERT_TRUE(v->Get(hi, SCObject(0.9f), out, false, false));
    EXPECT_EQ(out.Integer(), -23);

    // [1,2][2] is missing and does not fall back to the root table, even for the this value.
    SCObject a = Array({SCObject(int32_t(1)), SCObject(int32_t(2))});
    // The root table gets key 2 so that a fallback would be noticed. Index 1.7 below is cut to 1
    // and reads the second element.
    v->m_RootTable.Table()->NewSlot(SCObject(int32_t(2)), Str("root"));
    sc_pushobject(v, a);  // the frame's this value
    EXPECT_FALSE(v->Get(a, SCObject(int32_t(2)), out, false, true));
    ASSERT_TRUE(v->Get(a, SCObject(1.7f), out, false, true));
    EXPECT_EQ(out.Integer(), 2);
    sc_poptop(v);
}

TEST_F(ObjectAccessTest, MissingNamesOfTheThisValueComeFromTheRootTable) {
    SCObject self = Table(), other = Table(), out;
    v->m_RootTable.Table()->NewSlot(Str("print"), SCObject(int32_t(1)));
    // Pushed into the first slot of the frame, self becomes its `this`. The fallback needs the
    // last argument of Get to be true and the container to be that value; other fails the second
    // condition.
    sc_pushobject(v, self);
    EXPECT_TRUE(v->Get(self, Str("print"), out, false, true));
    EXPECT_EQ(out.Integer(), 1);
    EXPECT_FALSE(v->Get(self, Str("print"), out, false, false));
    EXPECT_FALSE(v->Get(other, Str("print"), out, false, true));
    // Writes reach the root table only for keys it already has.
    EXPECT_TRUE(v->Set(self, Str("print"), SCObject(int32_t(2)), true));
    EXPECT_FALSE(v->Set(self, Str("absent"), SCObject(int32_t(2)), true));
    v->m_RootTable.Table()->Get(Str("print"), out);
    EXPECT_EQ(out.Integer(), 2);
    sc_poptop(v);
}

// A found slot comes before _get: "inherited" gives 5 from the delegate and not its doubled name,
// while "ab" is in no table and reaches the native.
TEST_F(ObjectAccessTest, TableReadsGoThroughDelegatesGetAndTheDefaultDelegate) {
    SCObject t = WithMetamethod("_get", ReturnsKeyTwice), out;
    t.Table()->m_pDelegate->NewSlot(Str("inherited"), SCObject(int32_t(5)));
    ss()->m_TableDefaultDelegate.Table()->NewSlot(Str("len"), SCObject(int32_t(99)));
    ASSERT_TRUE(v->Get(t, Str("inherited"), out, false, false));
    EXPECT_EQ(out.Integer(), 5);
    ASSERT_TRUE(v->Get(t, Str("ab"), out, false, false));
    EXPECT_EQ(Text(out), "abab");
    // A raw read still follows the delegate but skips _get and the default delegate, so "zz" and
    // later "len" are not found.
    EXPECT_TRUE(v->Get(t, Str("inherited"), out, true, false));
    EXPECT_FALSE(v->Get(t, Str("zz"), out, true, false));
    SCObject plain = Table();
    ASSERT_TRUE(v->Get(plain, Str("len"), out, false, false));
    EXPECT_EQ(out.Integer(), 99);
    EXPECT_FALSE(v->Get(plain, Str("len"), out, true, false));
    // Numbers read the number default delegate; null reads nothing.
    ss()->m_NumberDefaultDelegate.Table()->NewSlot(Str("tofloat"), SCObject(int32_t(1)));
    EXPECT_TRUE(v->Get(SCObject(true), Str("tofloat"), out, false, false));
    EXPECT_FALSE(v->Get(SCObject(), Str("tofloat"), out, false, false));

    SCObject inst = InstanceWith(SCMM_GET, ReturnsKeyTwice);
    ASSERT_TRUE(v->Get(inst, Str("q"), out, false, false));
    EXPECT_EQ(Text(out), "qq");
}

TEST_F(ObjectAccessTest, WritesOnlyReplaceExistingSlots) {
    SCObject stored[2];
    g_stored = stored;
    SCObject cls(SCClass::Create(ss(), nullptr));
    cls.Class()->NewSlot(ss(), Str("f"), Native(ReturnsTrue), false);
    cls.Class()->NewSlot(ss(), Str("K"), SCObject(int32_t(1)), true);
    cls.Class()->NewSlot(ss(), Str("x"), SCObject(int32_t(1)), false);
    SCObject inst(cls.Class()->CreateInstance());
    // Through an instance, the data slot x can be replaced but the function f cannot. Through the
    // class, K, added with a last argument of true, can be replaced, and f again cannot.
    EXPECT_TRUE(v->Set(inst, Str("x"), SCObject(int32_t(2)), false));
    EXPECT_FALSE(v->Set(inst, Str("f"), SCObject(int32_t(2)), false));
    EXPECT_TRUE(v->Set(cls, Str("K"), SCObject(int32_t(3)), false));
    EXPECT_FALSE(v->Set(cls, Str("f"), SCObject(int32_t(3)), false));

    // _set takes over the write to a key the table lacks. The table stays without "new", and the
    // recorded arguments show that the native got the write; a table without _set refuses it.
    SCObject t = WithMetamethod("_set", StoresKeyAndValue);
    EXPECT_TRUE(v->Set(t, Str("new"), SCObject(int32_t(4)), false));
    EXPECT_EQ(Text(stored[0]), "new");
    EXPECT_EQ(stored[1].Integer(), 4);
    SCObject out;
    EXPECT_FALSE(t.Table()->Get(Str("new"), out));
    EXPECT_FALSE(v->Set(Table(), Str("new"), SCObject(int32_t(4)), false));

    SCObject a = Array({SCObject(int32_t(1))});
    EXPECT_TRUE(v->Set(a, SCObject(int32_t(0)), SCObject(int32_t(9)), false));
    // Cleared so that the check after the write proves something: an index past the end fails
    // without raising an error, whereas a key of the wrong type raises one.
    v->m_LastError.Null();
    EXPECT_FALSE(v->Set(a, SCObject(int32_t(1)), SCObject(int32_t(9)), false));
    EXPECT_TRUE(v->m_LastError.IsNull());
    EXPECT_FALSE(v->Set(a, Str("k"), SCObject(int32_t(9)), false));
    EXPECT_EQ(LastError(), "indexing array with string");
    EXPECT_FALSE(v->Set(SCObject(int32_t(1)), Str("k"), SCObject(int32_t(9)), false));
    EXPECT_EQ(LastError(), "trying to set 'integer'");
}

TEST_F(ObjectAccessTest, NewSlotByType) {
    SCObject stored[2];
    g_stored = stored;
    SCObject t = Table(), out;
    EXPECT_FALSE(v->NewSlot(t, SCObject(), SCObject(int32_t(1)), false));
    EXPECT_EQ(LastError(), "null cannot be used as index");
    EXPECT_TRUE(v->NewSlot(t, Str("k"), SCObject(int32_t(1)), false));
    EXPECT_TRUE(t.Table()->Get(Str("k"), out));

    // With a delegate, _newslot handles keys the table does not hold itself.
    SCObject d = WithMetamethod("_newslot", StoresKeyAndValue);
    EXPECT_TRUE(v->NewSlot(d, Str("absent"), SCObject(int32_t(2)), false));
    EXPECT_FALSE(d.Table()->Get(Str("absent"), out));
    EXPECT_EQ(Text(stored[0]), "absent");
    // The slot is put in through the table itself, past the metamethod. For a key the table
    // already holds, NewSlot writes the value directly and _newslot does not take it over, so the
    // table has 3 afterwards.
    d.Table()->NewSlot(Str("present"), SCObject(int32_t(0)));
    EXPECT_TRUE(v->NewSlot(d, Str("present"), SCObject(int32_t(3)), false));
    d.Table()->Get(Str("present"), out);
    EXPECT_EQ(out.Integer(), 3);

    SCObject cls(SCClass::Create(ss(), nullptr));
    // Creating an instance closes the class to new slots, which the class case below depends on.
    SCObject inst(cls.Class()->CreateInstance());
    EXPECT_FALSE(v->NewSlot(inst, Str("k"), SCObject(int32_t(1)), false));
    EXPECT_EQ(LastError(), "class instances do not support the new slot operator");
    EXPECT_FALSE(v->NewSlot(cls, Str("k"), SCObject(int32_t(1)), false));
    EXPECT_EQ(LastError(), "trying to modify a class that has already been instantiated");
    EXPECT_FALSE(v->NewSlot(SCObject(int32_t(1)), Str("k"), SCObject(int32_t(1)), false));
    EXPECT_EQ(LastError(), "indexing integer with string");
}

TEST_F(ObjectAccessTest, DeleteSlotByType) {
    SCObject t = Table(), out;
    t.Table()->NewSlot(Str("k"), SCObject(int32_t(5)));
    // The removed value comes back in out; a second delete finds nothing and raises the index
    // error.
    ASSERT_TRUE(v->DeleteSlot(t, Str("k"), out));
    EXPECT_EQ(out.Integer(), 5);
    EXPECT_EQ(t.Table()->CountUsed(), 0);
    EXPECT_FALSE(v->DeleteSlot(t, Str("k"), out));
    EXPECT_EQ(LastError(), "the index 'k' does not exist");
    // The table holds no "k", so the 7 must come from _delslot, whose result is passed on as the
    // deleted value.
    SCObject handled = WithMetamethod("_delslot", ReturnsSeven);
    ASSERT_TRUE(v->DeleteSlot(handled, Str("k"), out));
    EXPECT_EQ(out.Integer(), 7);
    SCObject cls(SCClass::Create(ss(), nullptr));
    SCObject inst(cls.Class()->CreateInstance());
    EXPECT_FALSE(v->DeleteSlot(inst, Str("k"), out));
    EXPECT_EQ(LastError(), "cannot delete a slot from instance");
    EXPECT_FALSE(v->DeleteSlot(SCObject(int32_t(1)), Str("k"), out));
    EXPECT_EQ(LastError(), "attempt to delete a slot from a integer");
}

TEST_F(ObjectAccessTest, TheInOperator) {
    SCObject five = Array({SCObject(int32_t(5))});
    SCObject abc = Str("abc");
    SCObject t = Table();
    // The default delegate gets "len" to show that `in` does not look there, although a plain read
    // would find it.
    ss()->m_TableDefaultDelegate.Table()->NewSlot(Str("len"), SCObject(int32_t(1)));
    SCObject claims = WithMetamethod("_in", ReturnsTrue);
    SCObject refuses = WithMetamethod("_in", ReturnsFalse);
    SCObject cls(SCClass::Create(ss(), nullptr));
    cls.Class()->NewSlot(ss(), Str("m"), SCObject(int32_t(1)), false);
    cls.Class()->NewSlot(ss(), Str("_add"), Native(ReturnsTrue), false);  // a metamethod is no member
    SCObject inst(cls.Class()->CreateInstance());
    struct Case {
        SCObject self, key;
        bool expected;
    } cases[] = {
        {cls, Str("_add"), false},
        {inst, Str("_add"), false},
        {five, SCObject(int32_t(1)), false},
        {five, SCObject(int32_t(0)), true},
        {five, SCObject(-0.5f), true},
        {five, Str("0"), false},
        {t, Str("len"), false},
        {abc, SCObject(int32_t(2)), true},
        {abc, SCObject(int32_t(-2)), true},
        {abc, SCObject(int32_t(3)), false},
        {claims, Str("any"), true},
        {refuses, Str("any"), false},
        {cls, Str("m"), true},
        {inst, Str("m"), true},
        {inst, Str("n"), false},
        {SCObject(int32_t(1)), Str("m"), false},
    };
    // Float keys are cut toward zero before the range test, so -0.5 is index 0 of the one-element
    // array. The text "0" is not converted to an index.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(v->Exists(cases[i].self, cases[i].key), cases[i].expected) << i;
}

TEST_F(ObjectAccessTest, OrderedComparison) {
    int32_t r = 99;
    struct Case {
        SCObject a, b;
        int32_t sign;
    } cases[] = {
        {SCObject(int32_t(1)), SCObject(int32_t(2)), -1},
        {SCObject(int32_t(2)), SCObject(int32_t(2)), 0},
        {SCObject(2.5f), SCObject(int32_t(2)), 1},
        {SCObject(int32_t(16777217)), SCObject(16777216.0f), 0},  // the integer becomes a float first
        {SCObject(), SCObject(int32_t(1)), -1},
        {SCObject(int32_t(1)), SCObject(), 1},
        {Str("abc"), Str("abd"), -1},
        {Str("b"), Str("abc"), 1},
        {Str("\xE9"), Str("a"), 1},  // bytes compare unsigned
        {SCObject(false), SCObject(true), -1},
    };
    // The sign is what callers may rely on, not the size, so the result is reduced to -1, 0 or 1
    // first.
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(v->ObjCmp(cases[i].a, cases[i].b, r)) << i;
        EXPECT_EQ(r < 0 ? -1 : (r > 0 ? 1 : 0), cases[i].sign) << i;
    }
    // Equality is stricter than ordering. 16777217 is 2^24 + 1, which a float cannot hold; it
    // becomes 16777216, so ObjCmp gives 0 while IsEqual tells the two apart. IsEqual also
    // separates 0.0 from -0.0.
    EXPECT_FALSE(SCVM::IsEqual(SCObject(int32_t(16777217)), SCObject(16777216.0f)));
    EXPECT_TRUE(SCVM::IsEqual(SCObject(int32_t(1)), SCObject(1.0f)));
    EXPECT_FALSE(SCVM::IsEqual(SCObject(0.0f), SCObject(-0.0f)));

    EXPECT_FALSE(v->ObjCmp(Table(), SCObject(int32_t(1)), r));
    EXPECT_EQ(LastError(), "comparsion between 'table' and '1'");
    // Both operands are instances of one class, so they share its _cmp. The integer it gives is
    // returned unchanged, 7 here and not 1.
    SCObject a = InstanceWith(SCMM_CMP, ReturnsSeven);
    SCObject b(a.Instance()->m_pClass->CreateInstance());
    ASSERT_TRUE(v->ObjCmp(a, b, r));
    EXPECT_EQ(r, 7);
    // A _cmp result that is no integer does not count, and the comparison ends in the usual error.
    SCObject c = InstanceWith(SCMM_CMP, ReturnsFloat);
    SCObject d(c.Instance()->m_pClass->CreateInstance());
    EXPECT_FALSE(v->ObjCmp(c, d, r));
    EXPECT_EQ(LastError(), "comparsion between 'instance' and 'instance'");
}

TEST_F(ObjectAccessTest, TextOfValues) {
    SCObject out;
    struct Case {
        SCObject value;
        const char* text;
    } cases[] = {{SCObject(int32_t(-12)), "-12"},
                 {SCObject(0.5f), "0.5"},
                 {SCObject(1e20f), "1e+020"},
                 {SCObject(true), "true"},
                 {SCObject(false), "false"},
                 {Str("s"), "s"},
                 {SCObject(), "(null : 0x00000000)"},
                 {SCObject::UserPointer(reinterpret_cast<void*>(0xAB)), "(userdata : 0x000000AB)"}};
    // The table fixes two formats: a float exponent is written with three digits, as in 1e+020,
    // and an address with at least eight upper-case hex digits.
    for (const Case& c : cases) {
        v->ToString(c.value, out);
        EXPECT_EQ(Text(out), c.text);
    }
    SCObject t = Table();
    v->ToString(t, out);
    char expected[64];
    // The expected text is built at run time because the table's address is not known beforehand.
    // %08llX pads to eight digits and lets a wider address take more.
    std::snprintf(expected, sizeof(expected), "(table : 0x%08llX)", static_cast<unsigned long long>(t.m_Payload));
    EXPECT_EQ(Text(out), expected);
    SCObject named = WithMetamethod("_tostring", ReturnsName);
    v->ToString(named, out);
    EXPECT_EQ(Text(out), "custom");
    // A _tostring result that is no string is ignored and the default text is used. rfind with
    // position 0 can match at the start alone, so this is a prefix check.
    SCObject notText = WithMetamethod("_tostring", ReturnsSeven);
    v->ToString(notText, out);
    EXPECT_EQ(Text(out).rfind("(table : 0x", 0), 0u);

    ASSERT_TRUE(v->StringCat(Str("a"), SCObject(int32_t(1)), out));
    EXPECT_EQ(Text(out), "a1");
    ASSERT_TRUE(v->StringCat(SCObject(int32_t(1)), Str("a"), out));
    EXPECT_EQ(Text(out), "1a");

    v->TypeOf(SCObject(SCNativeClosure::Create(ss(), ReturnsTrue)), out);
    EXPECT_EQ(Text(out), "function");
    v->TypeOf(SCObject::UserPointer(nullptr), out);
    EXPECT_EQ(Text(out), "userdata");
    // Unlike _tostring, _typeof may give a value that is no string, and the integer 7 is passed
    // on.
    SCObject typed = InstanceWith(SCMM_TYPEOF, ReturnsSeven);
    v->TypeOf(typed, out);
    EXPECT_EQ(out.Integer(), 7);
}

// `left = left + right`: a left string that nothing else holds may be remade in place as the result, which must
// look exactly like a new string; anything else leaves the left string as it was.
TEST_F(ObjectAccessTest, StringAppendRemakesOnlyALeftStringNothingElseHolds) {
    SCStringTable* table = ss()->m_pStringTable;
    // The baseline for the counts further down: strings that nothing holds leave the table, so the
    // number must return to this value once left and out are released.
    const uint32_t count = table->StringCount();
    SCObject left = Str("append-left"), out;
    // A plain pointer, kept for comparing addresses. Another SCObject here would be a second
    // holder and rule out the reuse.
    SCString* block = left.String();
    ASSERT_TRUE(v->StringAppend(left, SCObject(int32_t(42)), out));
    EXPECT_EQ(Text(out), "append-left42");
    // The hash must belong to the 13 characters of the new text; one left over from "append-left"
    // would keep later lookups from finding the string.
    EXPECT_EQ(out.String()->Hash(), HashString("append-left42", 13));
    EXPECT_EQ(out.String(), Str("append-left42").String());  // interned
    EXPECT_NE(Str("append-left").String(), out.String());    // the old text is a string of its own again
    // Reuse of the block is checked where the build does not use the system malloc. There the
    // result takes the block over and left gives up its reference, hence the null.
    if (!BuiltWithSystemMalloc()) {
        EXPECT_EQ(out.String(), block);
        EXPECT_TRUE(left.IsNull());
    }
    // Without reuse, left may still hold the old string. Assigning out to it drops that one, so in
    // both builds a single new string remains and count + 1 holds.
    left = out;
    out.Null();
    EXPECT_EQ(table->StringCount(), count + 1);
    left.Null();
    EXPECT_EQ(table->StringCount(), count);

    struct Case {
        const char* name;
        SCObject extraHolder;  // kept alive across the join
        bool weak;
        const char* right;
        const char* expected;
    };
    // Both stay alive through the loop: shared gives the first case its second holder, and
    // existing makes "append-weak" + "x" meet a string that is already in the table.
    SCObject shared = Str("append-shared"), existing = Str("append-weakx");
    Case cases[] = {
        {"held twice", shared, false, "!", "append-shared!"},
        {"weakly referenced", SCObject(), true, "x", "append-weakx"},  // also a hit on an existing string
        {"weakly referenced, miss", SCObject(), true, "y", "append-weaky"},
        // Past the block's size class: a new block.
        {"grows out of its class", SCObject(), false, "0123456789012345678901234567890123456789", nullptr},
    };
    for (Case& c : cases) {
        // A case with an extra holder shares that string; the others make a fresh one with a
        // single holder, so that the weak reference or the size is what stands against reuse.
        SCObject l = c.extraHolder.IsNull() ? Str(c.weak ? "append-weak" : "append-big") : c.extraHolder;
        SCString* before = l.String();
        SCObject weak = c.weak ? SCObject(before->GetWeakRef(SCTYPE_STRING)) : SCObject();
        ASSERT_TRUE(v->StringAppend(l, Str(c.right), out)) << c.name;
        // Reading before->Text() after the join relies on the rule under test, that the left
        // string is still alive and unchanged.
        std::string expected = c.expected ? c.expected : std::string(before->Text()) + c.right;
        EXPECT_EQ(Text(out), expected) << c.name;
        EXPECT_EQ(out.String(), Str(expected.c_str()).String()) << c.name;
        EXPECT_NE(out.String(), before) << c.name;
        // The left string is untouched and still held.
        EXPECT_EQ(l.String(), before) << c.name;
        // Looking the text up again must give the same object, so the string is still interned and
        // not merely alive.
        EXPECT_EQ(l.String(), Str(l.String()->Text()).String()) << c.name;
        if (c.weak) {
            // The weak reference must still lead to the old string; had the block been remade, its
            // holder would see the new text.
            EXPECT_EQ(weak.WeakRef()->m_Obj.String(), before) << c.name;
        }
    }

    // Operands that are not strings or integers take the ordinary join.
    SCObject alone = Str("append-float");
    ASSERT_TRUE(v->StringAppend(alone, SCObject(1.5f), out));
    EXPECT_EQ(Text(out), "append-float1.5");
    EXPECT_EQ(Text(alone), "append-float");
}

TEST_F(ObjectAccessTest, ArithmeticMetamethods) {
    SCObject out;
    EXPECT_FALSE(v->ArithMetaMethod('+', Table(), SCObject(int32_t(1)), out));
    EXPECT_EQ(LastError(), "arith op + on between 'table' and 'integer'");
    SCObject inst = InstanceWith(SCMM_ADD, AddsArgument);
    // The operator character selects the metamethod: '+' finds _add and gives 100 + 5 = 105, while
    // '-' finds none in the class and fails.
    ASSERT_TRUE(v->ArithMetaMethod('+', inst, SCObject(int32_t(5)), out));
    EXPECT_EQ(out.Integer(), 105);
    EXPECT_FALSE(v->ArithMetaMethod('-', inst, SCObject(int32_t(5)), out));
    EXPECT_EQ(LastError(), "arith op - on between 'instance' and 'integer'");
    // Operands pushed for the metamethod call must be off the stack again, after the failed
    // operations too.
    EXPECT_EQ(FrameSize(), 0);
}

TEST_F(ObjectAccessTest, ClonesAndDeepEquality) {
    SCObject out;
    EXPECT_FALSE(v->Clone(SCObject(int32_t(1)), out));
    SCObject a = Array({SCObject(int32_t(1))});
    ASSERT_TRUE(v->Clone(a, out));
    EXPECT_NE(out.Array(), a.Array());

    SCObject t1 = Table(), t2 = Table();
    t1.Table()->NewSlot(Str("a"), Array({SCObject(int32_t(1)), SCObject(int32_t(2))}));
    t2.Table()->NewSlot(Str("a"), Array({SCObject(int32_t(1)), SCObject(2.0f)}));
    // Nested containers are compared by content, and the integer 2 equals the float 2.0 inside
    // them.
    EXPECT_TRUE(v->DeepEqual(t1, t2));
    EXPECT_FALSE(v->DeepEqual(Array({SCObject(0.0f)}), Array({SCObject(-0.0f)})));
    EXPECT_TRUE(v->DeepEqual(Array({}), Array({})));
    EXPECT_FALSE(v->DeepEqual(Array({}), Table()));
    // A slot with a null value still counts, so t2 now has one slot more than t1.
    t2.Table()->NewSlot(Str("b"), SCObject());
    EXPECT_FALSE(v->DeepEqual(t1, t2));
    // Deep equality follows the strict comparison and not that of ObjCmp, for which these two are
    // equal.
    EXPECT_FALSE(v->DeepEqual(SCObject(int32_t(16777217)), SCObject(16777216.0f)));

    SCObject cls(SCClass::Create(ss(), nullptr));
    cls.Class()->NewSlot(ss(), Str("x"), Array({SCObject(int32_t(1))}), false);
    SCObject i1(cls.Class()->CreateInstance()), i2(cls.Class()->CreateInstance());
    EXPECT_TRUE(v->DeepEqual(i1, i2));
    // The write changes i2 alone: its x is now [2] against [1] in i1.
    i2.Instance()->Set(Str("x"), Array({SCObject(int32_t(2))}));
    EXPECT_FALSE(v->DeepEqual(i1, i2));
}

int32_t NextIndex(HSCRIPTVM v) {  // _nexti: 0, 1, then null
    // A null previous index starts the walk at 0. Index 0 leads to 1, and 1 to a return without a
    // value, which the iteration takes as its end.
    if (v->StackGet(2).IsNull()) {
        sc_pushinteger(v, 0);
        return 1;
    }
    int32_t i = 0;
    sc_getinteger(v, 2, &i);
    if (i >= 1) return 0;
    sc_pushinteger(v, i + 1);
    return 1;
}
int32_t GetSquare(HSCRIPTVM v) {  // _get: key * key
    int32_t i = 0;
    sc_getinteger(v, 2, &i);
    // The added 10 keeps a value apart from its key: 0 gives 10 and 1 gives 11, where plain
    // squares would equal the keys.
    sc_pushinteger(v, i * i + 10);
    return 1;
}

TEST_F(ObjectAccessTest, IterationStepsOverEveryContainer) {
    auto walk = [&](const SCObject& container) {
        std::string seen;
        SCObject key, val, itr;
        int32_t jump = 0;
        // FOREACH_OP returns false on an error; otherwise jump is 1 while there is an element and
        // another value at the end, so the loop stops at either. itr starts as null and carries
        // the position from step to step.
        while (v->FOREACH_OP(container, key, val, itr, 0, 99, jump) && jump == 1) {
            SCObject k, x;
            v->ToString(key, k);
            v->ToString(val, x);
            seen += std::string(k.String()->Text()) + "=" + x.String()->Text() + ";";
        }
        return seen;
    };
    EXPECT_EQ(walk(Str("ab")), "0=97;1=98;");
    EXPECT_EQ(walk(Array({Str("x"), SCObject(true)})), "0=x;1=true;");
    SCObject t = Table();
    t.Table()->NewSlot(Str("a"), SCObject(int32_t(1)));
    EXPECT_EQ(walk(t), "a=1;");
    SCObject cls(SCClass::Create(ss(), nullptr));
    cls.Class()->NewSlot(ss(), Str("m"), SCObject(int32_t(3)), false);
    EXPECT_EQ(walk(cls), "m=3;");
    SCObject cls2(SCClass::Create(ss(), nullptr));
    cls2.Class()->NewSlot(ss(), Str("_nexti"), Native(NextIndex), false);
    cls2.Class()->NewSlot(ss(), Str("_get"), Native(GetSquare), false);
    SCObject inst(cls2.Class()->CreateInstance());
    EXPECT_EQ(walk(inst), "0=10;1=11;");

    SCObject key, val, itr;
    int32_t jump;
    EXPECT_FALSE(v->FOREACH_OP(SCObject(int32_t(1)), key, val, itr, 0, 99, jump));
    EXPECT_EQ(LastError(), "cannot iterate integer");
    SCObject ud(SCUserData::Create(ss(), 4));
    EXPECT_FALSE(v->FOREACH_OP(ud, key, val, itr, 0, 99, jump));
    EXPECT_EQ(LastError(), "cannot iterate userdata");
    // Instances need both metamethods. Without _nexti the step itself fails; with _nexti but no
    // _get, further down, the key 0 is produced but its value cannot be read, which gives the
    // other message.
    SCObject noNext(SCClass::Create(ss(), nullptr));
    SCObject bare(noNext.Class()->CreateInstance());
    EXPECT_FALSE(v->FOREACH_OP(bare, key, val, itr, 0, 99, jump));
    EXPECT_EQ(LastError(), "_nexti failed");
    SCObject cls3(SCClass::Create(ss(), nullptr));
    cls3.Class()->NewSlot(ss(), Str("_nexti"), Native(NextIndex), false);
    SCObject noGet(cls3.Class()->CreateInstance());
    // Reset so that the walk starts at the beginning, whatever the failed steps above left in it.
    itr.Null();
    EXPECT_FALSE(v->FOREACH_OP(noGet, key, val, itr, 0, 99, jump));
    EXPECT_EQ(LastError(), "_nexti returned an invalid idx");
}

// The value of sc_throwerror becomes the native's own return and marks the call as failed.
int32_t RefusesTheWrite(HSCRIPTVM v) { return sc_throwerror(v, "read only"); }

// A class's native _get and _set run from outside any run (the API's get and set): their frame is the only one,
// and none is current after it, whether the native succeeds or fails.
TEST_F(ObjectAccessTest, InstanceNativeGetAndSetFromOutsideAnyRun) {
    SCObject cls(SCClass::Create(ss(), nullptr));
    cls.Class()->NewSlot(ss(), Str("_get"), Native(GetSquare), false);
    cls.Class()->NewSlot(ss(), Str("_set"), Native(RefusesTheWrite), false);
    SCObject inst(cls.Class()->CreateInstance()), out;
    ASSERT_TRUE(v->Get(inst, SCObject(int32_t(3)), out, false, false));
    EXPECT_EQ(out.Integer(), 19);
    EXPECT_EQ(v->m_pCi, nullptr);
    EXPECT_FALSE(v->Set(inst, Str("x"), SCObject(int32_t(1)), false));
    EXPECT_EQ(v->m_pCi, nullptr);
    EXPECT_TRUE(v->m_CallStack.Empty());
}

// The quick form of GetSquare: integer keys below 100 only, counting its runs.
int32_t g_quickRuns = 0;
// A false return means declined, and the native then does the work. The type test comes before the
// value is read because the mask ".n" also admits floats, whose payload is no integer. The counter
// rises first, so declined calls count as well.
bool QuickSquare(HSCRIPTVM, const SCRawObject&, const SCRawObject& key, const SCRawObject*, SCRawObject& result) {
    ++g_quickRuns;
    if (key.m_Type != SCTYPE_INTEGER || key.Integer() >= 100) return false;
    result = {SCTYPE_INTEGER, uint32_t(key.Integer() * key.Integer() + 10)};
    return true;
}

// A metamethod's quick form gives what it can without a frame; what it declines, and every call whose checks
// fail, goes to the native, and changing the checks drops the form.
TEST_F(ObjectAccessTest, QuickInstanceMetamethodFormRunsOnlyWhereThePlainCallWould) {
    g_quickRuns = 0;
    // The check asks for exactly two parameters, `this` and a number, so a string key is refused
    // before either form runs.
    SCObject get = Native(GetSquare, 2, ".n");
    get.NativeClosure()->m_pQuickMeta = QuickSquare;
    SCObject cls(SCClass::Create(ss(), nullptr));
    cls.Class()->NewSlot(ss(), Str("_get"), get, false);
    SCObject inst(cls.Class()->CreateInstance()), out;
    const int32_t top = v->m_nTop;
    // The first call from outside any run goes to the native, which reads the thread's stack bounds.
    ASSERT_TRUE(v->Get(inst, SCObject(int32_t(3)), out, false, false));
    EXPECT_EQ(out.Integer(), 19);
    // Set back to 0 so that the first call has no part in the counts that follow.
    g_quickRuns = 0;
    ASSERT_TRUE(v->Get(inst, SCObject(int32_t(4)), out, false, false));
    EXPECT_EQ(out.Integer(), 26);
    EXPECT_EQ(g_quickRuns, 1);
    ASSERT_TRUE(v->Get(inst, SCObject(int32_t(200)), out, false, false));
    // 200 is over the quick form's limit: it runs and declines, and the native gives 200 * 200 +
    // 10 = 40010. The count therefore rises to 2.
    EXPECT_EQ(out.Integer(), 40010);
    EXPECT_EQ(g_quickRuns, 2);
    EXPECT_EQ(v->m_nTop, top);
    EXPECT_EQ(v->m_pCi, nullptr);

    // A key the mask refuses never reaches the quick form: the native's check raises its error.
    EXPECT_FALSE(v->Get(inst, Str("k"), out, false, false));
    const std::string refused = LastError();
    EXPECT_EQ(g_quickRuns, 2);
    // With the quick form taken away, the same call must raise the same error.
    get.NativeClosure()->m_pQuickMeta = nullptr;
    EXPECT_FALSE(v->Get(inst, Str("k"), out, false, false));
    EXPECT_EQ(LastError(), refused);

    get.NativeClosure()->m_pQuickMeta = QuickSquare;
    const SCObject clone(get.NativeClosure()->Clone());
    EXPECT_EQ(clone.NativeClosure()->m_pQuickMeta, QuickSquare);
    v->Push(get);
    // The closure is read from the top of the stack and left there, hence the Pop. Even an
    // identical check, 2 and ".n", drops the quick form, so code that sets both must set the check
    // first.
    ASSERT_TRUE(SC_SUCCEEDED(sc_setparamscheck(v, 2, ".n")));
    v->Pop();
    EXPECT_EQ(get.NativeClosure()->m_pQuickMeta, nullptr);
}

TEST_F(ObjectAccessTest, ArraySearch) {
    SCObject a = Array({SCObject(int32_t(1)), SCObject(2.0f), Str("2"), SCObject(int32_t(2))});
    // After the value come start, end and step, with the end itself left out. 0, 4, 1 scans
    // forward and stops at index 1, since 2 equals 2.0; 3, -1, -1 scans backward and finds the
    // integer at index 3.
    EXPECT_EQ(ArrayFind(v, a.Array(), SCObject(int32_t(2)), 0, 4, 1), 1);
    EXPECT_EQ(ArrayFind(v, a.Array(), SCObject(int32_t(2)), 3, -1, -1), 3);
    EXPECT_EQ(ArrayFind(v, a.Array(), Str("2"), 0, 4, 1), 2);
    EXPECT_EQ(ArrayFind(v, a.Array(), SCObject(int32_t(5)), 3, -1, -1), -1);
    SCObject empty = Array({});
    // Equal start and end make an empty range, which gives -1 like a value that is not found.
    EXPECT_EQ(ArrayFind(v, empty.Array(), SCObject(int32_t(5)), 0, 0, 1), -1);
}

}  // namespace SCVMObjectAccessTestLocal
