// Default delegates: the method tables of tables, arrays, strings, numbers, functions, classes and the rest.
#include "ScriptBaseLibFixture.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCTable.h"

namespace {

// Calls the methods scripts see on built-in values, either one at a time through CallMember or
// from compiled source through Run. Results are compared as text: Items joins the elements with
// commas and shows a boolean merely as "bool", so tests that care about its value read the element
// as well.
class DelegatesTest : public BaseLibTest {
protected:
    SCObject Array(std::initializer_list<SCObject> values) {
        SCObject a(SCArray::Create(ss(), 0));
        for (const SCObject& value : values) a.Array()->Append(value);
        return a;
    }
    SCObject Ints(std::initializer_list<int32_t> values) {
        SCObject a(SCArray::Create(ss(), 0));
        for (int32_t value : values) a.Array()->Append(SCObject(value));
        return a;
    }
    static SCObject I(int32_t i) { return SCObject(i); }
    // The marker lets a result of the wrong type fail the comparison with a readable message,
    // without treating it as a string.
    std::string Text(const SCObject& o) { return o.IsString() ? o.String()->Text() : "<not a string>"; }
};

TEST_F(DelegatesTest, TablesHoldNamedNativesWithTheirMasks) {
    struct Delegate {
        const SCObject* table;
        // The exact number of entries, so adding a method to a delegate or removing one means
        // changing this figure.
        int32_t members;
        const char* probe;
        // Counts the receiver as well. A positive value is the exact number, so rawset takes 3:
        // table, key and value. A negative one is a minimum, so slice with -1 can be called with
        // no arguments.
        int32_t check;
        // How many leading parameters have a type mask, again with the receiver first. rawset has
        // 1 mask for 3 parameters, so its key and value may have any type.
        uint32_t masks;
    } delegates[] = {{&ss()->m_TableDefaultDelegate, 8, "rawset", 3, 1},
                     {&ss()->m_ArrayDefaultDelegate, 17, "extend", 2, 2},
                     {&ss()->m_StringDefaultDelegate, 9, "slice", -1, 3},
                     {&ss()->m_NumberDefaultDelegate, 5, "tochar", 1, 1},
                     {&ss()->m_ClosureDefaultDelegate, 8, "bindenv", 2, 2},
                     {&ss()->m_GeneratorDefaultDelegate, 3, "getstatus", 1, 1},
                     {&ss()->m_ThreadDefaultDelegate, 5, "wakeup", -1, 1},
                     {&ss()->m_ClassDefaultDelegate, 7, "setattributes", 3, 3},
                     {&ss()->m_InstanceDefaultDelegate, 4, "getclass", 1, 1},
                     {&ss()->m_WeakRefDefaultDelegate, 3, "ref", 1, 1}};
    for (const Delegate& d : delegates) {
        ASSERT_TRUE(d.table->IsTable()) << d.probe;
        EXPECT_EQ(d.table->Table()->CountUsed(), d.members) << d.probe;
        SCObject fn;
        ASSERT_TRUE(d.table->Table()->Get(Str(d.probe), fn)) << d.probe;
        // The native's own name must agree with its key.
        EXPECT_EQ(Text(fn.NativeClosure()->m_Name), d.probe);
        EXPECT_EQ(fn.NativeClosure()->m_nParamsCheck, d.check) << d.probe;
        EXPECT_EQ(fn.NativeClosure()->m_TypeCheck.Size(), d.masks) << d.probe;
    }
    // "c x|y|t": any function, then an instance, class or table.
    SCObject bindenv;
    ss()->m_ClosureDefaultDelegate.Table()->Get(Str("bindenv"), bindenv);
    // Two bits are set here, for script and native functions. The next mask has three, 0x8000,
    // 0x4000 and 0x20, one for each type allowed as an environment.
    EXPECT_EQ(bindenv.NativeClosure()->m_TypeCheck[0], 0x300);
    EXPECT_EQ(bindenv.NativeClosure()->m_TypeCheck[1], 0xC020);
}

TEST_F(DelegatesTest, TableRawAccess) {
    SCObject t(SCTable::Create(ss(), 0)), out;
    // A delegate with _newslot and _get must not be consulted by the raw methods.
    SCObject hooks(SCTable::Create(ss(), 0));
    // Both hooks throw, so if a raw method consulted either one the call would fail instead of
    // giving a wrong value unnoticed.
    hooks.Table()->NewSlot(Str("_newslot"), Native([](HSCRIPTVM v) { return sc_throwerror(v, "hooked"); }));
    hooks.Table()->NewSlot(Str("_get"), Native([](HSCRIPTVM v) { return sc_throwerror(v, "hooked"); }));
    t.Table()->SetDelegate(hooks.Table());

    ASSERT_TRUE(CallMember(t, "rawset", {Str("k"), I(7)}, &out));
    EXPECT_TRUE(out.IsNull());
    // A null key is refused even on the raw path.
    EXPECT_FALSE(CallMember(t, "rawset", {SCObject(), I(1)}));
    EXPECT_EQ(LastError(), "null key");
    ASSERT_TRUE(CallMember(t, "rawget", {Str("k")}, &out));
    EXPECT_EQ(out.Integer(), 7);
    // A missing key is an error for rawget, where rawin answers false and rawdelete gives null.
    EXPECT_FALSE(CallMember(t, "rawget", {Str("missing")}));
    EXPECT_EQ(LastError(), "the index doesn't exist");
    ASSERT_TRUE(CallMember(t, "rawin", {Str("k")}, &out));
    EXPECT_TRUE(out.Bool());
    ASSERT_TRUE(CallMember(t, "rawin", {Str("missing")}, &out));
    EXPECT_FALSE(out.Bool());
    ASSERT_TRUE(CallMember(t, "len", {}, &out));
    EXPECT_EQ(out.Integer(), 1);
    ASSERT_TRUE(CallMember(t, "rawdelete", {Str("k")}, &out));
    EXPECT_EQ(out.Integer(), 7);
    // The key went with the call before, so this one finds nothing and still succeeds.
    ASSERT_TRUE(CallMember(t, "rawdelete", {Str("k")}, &out));
    EXPECT_TRUE(out.IsNull());

    // Twenty entries make the table grow, so the node count compared below is more than that of a
    // new table.
    for (int32_t i = 0; i < 20; ++i) t.Table()->NewSlot(I(i), I(i));
    int32_t nodes = t.Table()->NodeCount();
    ASSERT_TRUE(CallMember(t, "clear", {}, &out));
    EXPECT_EQ(t.Table()->CountUsed(), 0);
    // clear removes the entries but keeps the nodes allocated for them.
    EXPECT_EQ(t.Table()->NodeCount(), nodes);
}

TEST_F(DelegatesTest, ArrayEditing) {
    SCObject a = Ints({1, 2}), out;
    ASSERT_TRUE(CallMember(a, "append", {I(3)}));
    ASSERT_TRUE(CallMember(a, "push", {I(4)}));
    ASSERT_TRUE(CallMember(a, "extend", {Ints({5, 6})}));
    // A float index is truncated, so 0.9 inserts at 0.
    ASSERT_TRUE(CallMember(a, "insert", {SCObject(0.9f), I(0)}));
    EXPECT_EQ(Items(a), "0,1,2,3,4,5,6");
    ASSERT_TRUE(CallMember(a, "remove", {I(1)}, &out));
    // remove and pop return the value they took out: 1 from index 1, then 6 from the end. top
    // leaves its value in place.
    EXPECT_EQ(out.Integer(), 1);
    ASSERT_TRUE(CallMember(a, "pop", {}, &out));
    EXPECT_EQ(out.Integer(), 6);
    ASSERT_TRUE(CallMember(a, "top", {}, &out));
    EXPECT_EQ(out.Integer(), 5);
    ASSERT_TRUE(CallMember(a, "reverse", {}));
    EXPECT_EQ(Items(a), "5,4,3,2,0");
    // The filler goes into the two new cells only; the five existing values stay. Without a filler
    // the new cells would be null.
    ASSERT_TRUE(CallMember(a, "resize", {I(7), Str("f")}));
    EXPECT_EQ(Items(a), "5,4,3,2,0,f,f");
    ASSERT_TRUE(CallMember(a, "resize", {I(2)}));
    EXPECT_EQ(Items(a), "5,4");
    ASSERT_TRUE(CallMember(a, "len", {}, &out));
    EXPECT_EQ(out.Integer(), 2);

    // The array holds two values here. insert accepts index 2 as an append, so its first bad index
    // is 3, while remove already fails at 2.
    struct Failure {
        const char* method;
        std::initializer_list<SCObject> args;
        const char* message;
    } failures[] = {
        {"insert", {I(3), I(9)}, "index out of range"}, {"insert", {I(-1), I(9)}, "index out of range"},
        {"remove", {I(2)}, "idx out of range"},         {"remove", {I(-1)}, "idx out of range"},
        {"resize", {I(-1)}, "negative size"},           {"resize", {SCObject(-0.5f + -1.0f)}, "negative size"}};
    // The float size is -1.5, which truncates to -1 and is still negative; -0.5 would have become
    // 0.
    for (const Failure& f : failures) {
        EXPECT_FALSE(CallMember(a, f.method, f.args)) << f.method;
        EXPECT_EQ(LastError(), f.message) << f.method;
    }
    // A refused call must not have changed the array on its way to the error.
    EXPECT_EQ(Items(a), "5,4");

    SCObject empty = Ints({});
    EXPECT_FALSE(CallMember(empty, "pop", {}));
    EXPECT_EQ(LastError(), "empty array");
    EXPECT_FALSE(CallMember(empty, "top", {}));
    EXPECT_EQ(LastError(), "top() on a empty array");

    SCObject big(SCArray::Create(ss(), 40));
    ASSERT_TRUE(CallMember(big, "resize", {I(5)}));
    // Unlike SCArray::Resize, the script method applies the shrink rule afterwards: 5 is at most
    // 40 / 4 and more than four, so the storage drops to five cells.
    EXPECT_EQ(big.Array()->Capacity(), 5u);
    ASSERT_TRUE(CallMember(big, "clear", {}));
    EXPECT_EQ(big.Array()->Size(), 0u);
}

TEST_F(DelegatesTest, Slicing) {
    // A negative index has the length added, so on three values slice(-2) starts at 1. A missing
    // end means the length. slice(-5) starts at -2: an array fills the two positions before its
    // start with null, while a string reports an error. Equal indexes give an empty result, and an
    // end before the start is an error.
    struct Case {
        const char* receiver;  // "array" (1, 2, 3) or "string" ("abc")
        std::initializer_list<SCObject> args;
        const char* result;  // items or text, or the error message after "!"
    } cases[] = {
        {"array", {I(-2)}, "2,3"},
        {"array", {I(-5)}, "null,null,1,2,3"},
        {"array", {I(1), I(-1)}, "2"},
        {"array", {SCObject(1.9f), I(3)}, "2,3"},
        {"array", {}, "1,2,3"},
        {"array", {I(2), I(1)}, "!wrong indexes"},
        {"array", {I(0), I(4)}, "!slice out of range"},
        {"string", {I(1)}, "bc"},
        {"string", {I(-2)}, "bc"},
        {"string", {I(1), I(1)}, ""},
        {"string", {I(1), I(4)}, "!slice out of range"},
        {"string", {I(-5)}, "!slice out of range"},
        {"string", {I(-5), I(-4)}, "!slice out of range"},
        {"string", {I(2), I(0)}, "!wrong indexes"},
    };
    for (const Case& c : cases) {
        bool isArray = std::string(c.receiver) == "array";
        SCObject self = isArray ? Ints({1, 2, 3}) : Str("abc"), out;
        bool ok = CallMember(self, "slice", c.args, &out);
        if (c.result[0] == '!') {
            EXPECT_FALSE(ok) << c.receiver << " " << c.result;
            // Skips the "!" that marks the entry as an error.
            EXPECT_EQ(LastError(), c.result + 1);
        } else {
            ASSERT_TRUE(ok) << c.receiver << " " << c.result << ": " << LastError();
            EXPECT_EQ(isArray ? Items(out) : Text(out), c.result);
        }
    }
}

TEST_F(DelegatesTest, FindingValues) {
    // Holds 2 as a float, a string and an integer, to show which of them count as equal. A search
    // for integer 2 matches the float at index 1, but not the string.
    SCObject mixed = Array({I(1), SCObject(2.0f), Str("2"), I(2)}), out;
    struct Case {
        const char* method;
        SCObject array;
        SCObject value;
        int32_t index;
    } cases[] = {{"findfirst", mixed, I(2), 1},          {"findlast", mixed, I(2), 3},
                 {"findfirst", mixed, Str("2"), 2},      {"findlast", mixed, SCObject(2.0f), 3},
                 {"findlast", mixed, I(9), -1},          {"findfirst", Ints({}), I(1), -1},
                 {"findlast", Ints({}), SCObject(), -1}, {"findfirst", mixed, SCObject(true), -1}};
    // No match gives -1 rather than null or an error, on an empty array too. true does not match
    // the 1 at index 0, so a boolean is not taken for a number.
    for (const Case& c : cases) {
        ASSERT_TRUE(CallMember(c.array, c.method, {c.value}, &out));
        EXPECT_EQ(out.Integer(), c.index) << c.method;
    }
}

// Comparators for the sort tests; `this` is the root table, whose "victim" is the array being sorted.
int32_t Descending(HSCRIPTVM v) {
    // Slot 1 is `this`, and the values to compare are in slots 2 and 3. For 1 and 2 the result is
    // 1.5, which truncates to 1, so the sign survives and the larger value goes first.
    v->Push(SCObject(float(v->StackGet(3).Integer() - v->StackGet(2).Integer()) * 1.5f));
    return 1;
}
// Returns a string without raising an error. The sort is expected to carry on and take the result
// as "equal".
int32_t NotANumber(HSCRIPTVM v) {
    v->Push(SCObject(SCString::Create(v->m_pSharedState, "x")));
    return 1;
}
// Puts the first value after the second whichever way round they come, an order no arrangement can
// satisfy.
int32_t AlwaysAfter(HSCRIPTVM v) {
    v->Push(SCObject(int32_t(1)));
    return 1;
}
int32_t ThrowsText(HSCRIPTVM v) { return sc_throwerror(v, "bad compare"); }
// Raises an error object that has no text, so the sort has to supply a message of its own.
int32_t ThrowsTable(HSCRIPTVM v) {
    v->Raise_ErrorObject(SCObject(SCTable::Create(v->m_pSharedState, 0)));
    // The error is already set; -1 tells the VM that the native failed.
    return -1;
}
// The pointer is borrowed. The local reference ends on return, and the array lives on because the
// root table's slot still holds it.
SCArray* Victim(HSCRIPTVM v) {
    SCObject a;
    v->m_RootTable.Table()->Get(SCObject(SCString::Create(v->m_pSharedState, "victim")), a);
    return a.Array();
}
// Changes the size in the middle of the sort. The append may also move the cells, so the sort
// cannot go on with what it knew about the array before the call.
int32_t Grows(HSCRIPTVM v) {
    Victim(v)->Append(SCObject());
    v->Push(SCObject(int32_t(-1)));
    return 1;
}
// Leaves no elements at all, so any index the sort still holds is out of range once this returns.
int32_t Clears(HSCRIPTVM v) {
    Victim(v)->Resize(0);
    v->Push(SCObject(int32_t(1)));
    return 1;
}

TEST_F(DelegatesTest, SortingWithAndWithoutComparator) {
    struct Case {
        std::initializer_list<int32_t> values;
        // Null calls sort without an argument.
        SCFUNCTION comparator;  // null: the VM's comparison
        const char* result;     // sorted items, or the error message after "!"
    } cases[] = {
        {{3, 1, 2}, nullptr, "1,2,3"},
        {{5, 3, 9, 1, 3, 7, 2, 8}, nullptr, "1,2,3,3,5,7,8,9"},
        {{1, 2, 3, 4}, Descending, "4,3,2,1"},  // float results are truncated
        {{3, 1, 2}, NotANumber, "1,2,3"},       // everything equal: this input comes out in this order
        {{1, 2}, AlwaysAfter, "!Invalid qsort, probably compare function defect"},
        {{2, 1}, ThrowsText, "!bad compare"},
        {{2, 1}, ThrowsTable, "!compare func failed"},
        {{4, 3, 2, 1}, Grows, "!array modified during sort"},
        {{4, 3, 2, 1}, Clears, "!array modified during sort"},
        {{7}, ThrowsText, "7"},  // one value: the comparator is never called
        {{}, ThrowsText, ""},
    };
    for (const Case& c : cases) {
        SCObject a = Ints(c.values);
        // Replaces the previous array under the same name, so Grows and Clears always act on the
        // one being sorted now.
        v->m_RootTable.Table()->NewSlot(Str("victim"), a);
        bool ok = c.comparator ? CallMember(a, "sort", {Native(c.comparator)}) : CallMember(a, "sort", {});
        if (c.result[0] == '!') {
            EXPECT_FALSE(ok) << c.result;
            EXPECT_EQ(LastError(), c.result + 1);
        } else {
            ASSERT_TRUE(ok) << c.result << ": " << LastError();
            EXPECT_EQ(Items(a), c.result);
        }
    }
    // The VM's own comparison has no order between an integer and a string, and its error must
    // reach the caller of sort.
    SCObject mixed = Array({I(1), Str("a")});
    EXPECT_FALSE(CallMember(mixed, "sort", {}));
    EXPECT_EQ(LastError(), "comparsion between 'a' and '1'");
}

TEST_F(DelegatesTest, ScriptComparators) {
    SCObject out;
    // Comparators that change the array name it in the list after the parameters, as in `: (b)`,
    // because a function does not otherwise see the locals around it. Each failure is caught
    // inside the script, so one run collects the results in order.
    ASSERT_TRUE(
        Run("local log = []\n"
            "local a = [3, 1, 2]\n"
            "a.sort(function(x, y) { return y - x })\n"
            "log.push(a[0]); log.push(a[2])\n"
            "local b = [4, 3, 2, 1]\n"
            "try { b.sort(function(x, y) : (b) { b.clear(); return x - y }) } catch (e) { log.push(e) }\n"
            "local c = [4, 3, 2, 1]\n"
            "try { c.sort(function(x, y) : (c) { c.push(0); return x - y }) } catch (e) { log.push(e) }\n"
            "local d = [2, 1]\n"
            "try { d.sort(function(x, y) { throw \"no order\" }) } catch (e) { log.push(e) }\n"
            "local e = [3, 1, 2]\n"
            "e.sort(function(x, y) { return null })\n"
            "log.push(e[0])\n"
            "return log",
            &out))
        << LastError();
    // The first two values come from the descending sort, then two modification errors, then the
    // thrown text unchanged. The final 1 shows that a null result counts as "equal" and gives the
    // same order as a string result.
    EXPECT_EQ(Items(out), "3,1,array modified during sort,array modified during sort,no order,1");
}

// Every kind of script comparator: the ones a sort calls through its prepared window and the ones it calls as
// any other call (another arity, default values, variable arguments, a generator, a bound environment).
TEST_F(DelegatesTest, ScriptComparatorKinds) {
    struct Case {
        const char* values;  // the array, then any local the comparator needs
        const char* comparator;
        const char* result;  // sorted items, or the error message after "!"
    } cases[] = {
        {"[3, 1, 2]", "function(x, y) { return x - y }", "1,2,3"},
        {"[1, 2, 3, 4]", "function(x, y) { return (y - x) * 1.5 }", "4,3,2,1"},
        {"[\"pear\", \"apple\", \"fig\"]", "function(x, y) { return x < y ? -1 : (x > y ? 1 : 0) }", "apple,fig,pear"},
        {"[3, 1, 2]", "function(x, y) { local d = x - y; x = [x]; y = {}; return d }", "1,2,3"},
        {"[2, 1]", "function(x, y) { return this == getroottable() ? x - y : y - x }", "1,2"},
        {"[1, 2]; local env = {dir = -1}", "(function(x, y) { return this.dir * (x - y) }).bindenv(env)", "2,1"},
        {"[3, 1, 2]", "function(x, y, z = 1) { return z * (x - y) }", "1,2,3"},
        {"[3, 1, 2]", "function(...) { return vargv[0] - vargv[1] }", "1,2,3"},
        {"[3, 1, 2]", "function(x, y) { return \"x\" }", "1,2,3"},
        {"[2, 1]", "function(x) { return 0 }", "!wrong number of parameters"},
        {"[2, 1]", "function(x, y, z) { return 0 }", "!wrong number of parameters"},
        {"[2, 1]", "function(x, y) { yield 1 }", "!trying to yield a 'generator',only genenerator can be yielded"},
        {"[2, 1]", "function(x, y) { throw {} }", "!compare func failed"},
        {"[2, 1]", "function(x, y) { return x.nope }", "!the index 'nope' does not exist"},
        {"[1, 2]", "function(x, y) { return 1 }", "!Invalid qsort, probably compare function defect"},
    };
    // The comparator is called with `this` and two values. One parameter or three required ones
    // therefore fail, while a third with a default value passes. The row that overwrites x and y
    // checks that assigning to parameters does not reach the array.
    for (const Case& c : cases) {
        // Taken before the run because sort has several ways out, by result, by error and by a
        // refused call, and each must restore the stack level.
        int32_t top = v->m_nTop;
        SCObject out;
        // The values are pasted in behind "local a = ", so an entry may go on with another
        // statement, as the row that declares env does.
        bool ok = Run(std::string("local a = ") + c.values + "\na.sort(" + c.comparator + ")\nreturn a", &out);
        EXPECT_EQ(v->m_nTop, top) << c.comparator;
        if (c.result[0] == '!') {
            EXPECT_FALSE(ok) << c.comparator;
            EXPECT_EQ(LastError(), c.result + 1) << c.comparator;
        } else {
            ASSERT_TRUE(ok) << c.comparator << ": " << LastError();
            EXPECT_EQ(Items(out), c.result) << c.comparator;
        }
    }
}

// The sort lets go of the values it gave the comparator; a sort inside a comparator sorts on its own window.
TEST_F(DelegatesTest, ComparatorArgumentsAreLetGoAndSortsNest) {
    SCObject out;
    // The sorted array is [{v = 1}, t], and clearing it drops the last reference the script holds
    // to t. If the sort's window still held it, the weak reference would answer "kept". In the
    // nested part both inner arrays already start with their largest value, so y[0] - x[0] is
    // right even if y has not been sorted yet.
    ASSERT_TRUE(
        Run("local t = {v = 2}\n"
            "local w = t.weakref()\n"
            "local a = [t, {v = 1}]\n"
            "t = null\n"
            "a.sort(function(x, y) { return x.v - y.v })\n"
            "local first = a[0].v\n"
            "a.clear()\n"
            "local b = [[3, 1, 2], [6, 5, 4]]\n"
            "b.sort(function(x, y) { x.sort(function(p, q) { return q - p }); return y[0] - x[0] })\n"
            "return [first, w.ref() == null ? \"gone\" : \"kept\", b[0][0], b[0][2], b[1][0]]",
            &out))
        << LastError();
    // The outer sort puts [6, 5, 4] first because its comparator is descending as well.
    EXPECT_EQ(Items(out), "1,gone,6,4,3");
}

// The comparator's window is laid over the slots above the sort's arguments, where the calling function's
// dead temporaries may still sit (here the loop's locals): they are let go, as pushing over them would.
TEST_F(DelegatesTest, ComparatorWindowLetsGoOfDeadTemporaries) {
    SCObject out;
    // After the loop no variable refers to its table except the weak w. An old slot holding either
    // t or the array u, which has five references to t, would be enough to give "kept".
    ASSERT_TRUE(
        Run("local a = [3, 1, 2]\n"
            "local w = null\n"
            "local f = function(x, y) { return x - y }\n"
            "for (local i = 0; i < 1; i++) { local t = {}; local u = [t, t, t, t, t]; w = t.weakref() }\n"
            "a.sort(f)\n"
            "return [w.ref() == null ? \"gone\" : \"kept\", a[0]]",
            &out))
        << LastError();
    EXPECT_EQ(Items(out), "gone,1");
}

// A thread may call itself; the result must survive the clean-up of its own stack.
TEST_F(DelegatesTest, ThreadCallingItself) {
    SCObject out;
    // th is a slot of the root table because the function has to find its own thread by name. The
    // calls go down from 3 to 0, where "done" is returned; each level then appends its n on the
    // way out, giving 1, 2 and 3.
    ASSERT_TRUE(
        Run("th <- null\n"
            "th = newthread(function(n) { return n == 0 ? \"done\" : th.call(n - 1) + n })\n"
            "return th.call(3)",
            &out))
        << LastError();
    EXPECT_STREQ(out.String()->Text(), "done123");
    // The root table and the thread hold each other; nothing collects cycles.
    v->m_RootTable.Table()->Remove(Str("th"));
}

TEST_F(DelegatesTest, LongReversedAndSortedInputs) {
    SCObject a(SCArray::Create(ss(), 0));
    // Stores 1000 down to 1, fully reversed input for the first sort. The second sort gets the
    // same values already in order.
    for (int32_t i = 0; i < 1000; ++i) a.Array()->Append(I(1000 - i));
    ASSERT_TRUE(CallMember(a, "sort", {}));
    ASSERT_TRUE(CallMember(a, "sort", {}));
    // ASSERT stops at the first wrong position rather than reporting up to a thousand.
    for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(a.Array()->m_Values[uint32_t(i)].Integer(), i + 1);
}

TEST_F(DelegatesTest, StringMethods) {
    SCObject out;
    // The text is read as a number first and then truncated, so a fraction is accepted and
    // dropped.
    ASSERT_TRUE(CallMember(Str("12.5"), "tointeger", {}, &out));
    EXPECT_EQ(out.m_Type, SCTYPE_INTEGER);
    EXPECT_EQ(out.Integer(), 12);
    ASSERT_TRUE(CallMember(Str("12.5"), "tofloat", {}, &out));
    EXPECT_EQ(out.Float(), 12.5f);
    ASSERT_TRUE(CallMember(Str("7"), "tofloat", {}, &out));
    // tofloat gives a float even where the text looks like an integer.
    EXPECT_EQ(out.m_Type, SCTYPE_FLOAT);
    for (const char* method : {"tointeger", "tofloat"}) {
        EXPECT_FALSE(CallMember(Str("abc"), method, {}));
        EXPECT_EQ(LastError(), "cannot convert the string");
    }
    ASSERT_TRUE(CallMember(Str("a\xC9z"), "len", {}, &out));
    // Length counts bytes, and \xC9 is one byte.
    EXPECT_EQ(out.Integer(), 3);
    // In Latin-1 these two bytes are the upper and lower case of one letter, so a wider case
    // mapping would change one of them. Here just the ASCII letters change.
    ASSERT_TRUE(CallMember(Str("MiXed \xC9\xE9!"), "tolower", {}, &out));
    EXPECT_EQ(Text(out), "mixed \xC9\xE9!");
    ASSERT_TRUE(CallMember(Str("MiXed \xC9\xE9!"), "toupper", {}, &out));
    EXPECT_EQ(Text(out), "MIXED \xC9\xE9!");
    ASSERT_TRUE(CallMember(Str(""), "toupper", {}, &out));
    EXPECT_EQ(Text(out), "");
    ASSERT_TRUE(CallMember(Str("same"), "tostring", {}, &out));
    EXPECT_EQ(Text(out), "same");

    struct Find {
        const char* text;
        const char* needle;
        // The marker for "not given" is -99 because -1 is itself a start worth testing: it gives
        // null and does not count from the end.
        int32_t start;  // -99: not given
        int32_t index;  // -1: null
    } finds[] = {{"abcab", "b", -99, 1},  {"abcab", "b", 3, 4}, {"abcab", "b", 5, -1}, {"abcab", "b", -1, -1},
                 {"abcab", "x", -99, -1}, {"", "", -99, -1},    {"abcab", "", 2, 2},   {"abcab", "cab", 0, 2}};
    // The start must be below the length of the text. An empty needle is therefore found at 2 in
    // "abcab", but not in an empty text, and start 5 finds nothing in five characters.
    for (const Find& f : finds) {
        bool ok = f.start == -99 ? CallMember(Str(f.text), "find", {Str(f.needle)}, &out)
                                 : CallMember(Str(f.text), "find", {Str(f.needle), I(f.start)}, &out);
        ASSERT_TRUE(ok);
        if (f.index < 0)
            EXPECT_TRUE(out.IsNull()) << f.text << " " << f.needle << " " << f.start;
        else
            EXPECT_EQ(out.Integer(), f.index) << f.text << " " << f.needle << " " << f.start;
    }
    // A zero byte ends the searched text.
    ASSERT_TRUE(CallMember(SCObject(SCString::Create(ss(), "ab\0cd", 5)), "find", {Str("c")}, &out));
    // The letter does occur behind the zero byte, so null shows that the search stopped before it.
    EXPECT_TRUE(out.IsNull());
}

TEST_F(DelegatesTest, NumberMethods) {
    // Floats are truncated toward zero, so -3.7 gives -3 and not -4. Booleans convert as 1 and 0.
    struct Case {
        SCObject value;
        int32_t integer;
        float real;
    } cases[] = {
        {I(-3), -3, -3.0f}, {SCObject(-3.7f), -3, -3.7f}, {SCObject(true), 1, 1.0f}, {SCObject(false), 0, 0.0f}};
    for (const Case& c : cases) {
        SCObject out;
        ASSERT_TRUE(CallMember(c.value, "tointeger", {}, &out));
        EXPECT_EQ(out.m_Type, SCTYPE_INTEGER);
        EXPECT_EQ(out.Integer(), c.integer);
        ASSERT_TRUE(CallMember(c.value, "tofloat", {}, &out));
        EXPECT_EQ(out.m_Type, SCTYPE_FLOAT);
        EXPECT_EQ(out.Float(), c.real);
    }
    // The code is cut to its low byte after truncation: 321 is 256 + 65, and 65.9 becomes 65, so
    // all three give "A".
    for (const SCObject& code : {I(65), I(321), SCObject(65.9f)}) {
        SCObject out;
        ASSERT_TRUE(CallMember(code, "tochar", {}, &out));
        EXPECT_EQ(Text(out), "A");
    }
    SCObject out;
    ASSERT_TRUE(CallMember(I(0), "tochar", {}, &out));
    // Checked by length, since as C text a string holding one zero byte looks empty.
    EXPECT_EQ(out.String()->Length(), 1);
    ASSERT_TRUE(CallMember(I(5), "weakref", {}, &out));
    // A number has no object to refer to, so weakref returns the number itself.
    EXPECT_EQ(out.Integer(), 5);
    ASSERT_TRUE(CallMember(SCObject(true), "tostring", {}, &out));
    EXPECT_EQ(Text(out), "true");
}

TEST_F(DelegatesTest, FunctionInformation) {
    SCObject info, field, sort;
    ss()->m_ArrayDefaultDelegate.Table()->Get(Str("sort"), sort);
    ASSERT_TRUE(CallMember(sort, "getinfos", {}, &info));
    ASSERT_TRUE(info.Table()->Get(Str("native"), field));
    EXPECT_TRUE(field.Bool());
    ASSERT_TRUE(info.Table()->Get(Str("name"), field));
    EXPECT_EQ(Text(field), "sort");
    ASSERT_TRUE(info.Table()->Get(Str("paramscheck"), field));
    // The receiver is required and the comparator is optional, which is the minimum form -1.
    EXPECT_EQ(field.Integer(), -1);
    ASSERT_TRUE(info.Table()->Get(Str("typecheck"), field));
    // One mask for each checked parameter: 64 is the array receiver, and 768 is 0x300, the same
    // function mask that bindenv uses.
    EXPECT_EQ(Items(field), "64,768");

    // A native without a name or type check still has both fields, set to null, so a script can
    // read them without a missing-index error.
    ASSERT_TRUE(CallMember(Native([](HSCRIPTVM) { return int32_t(0); }), "getinfos", {}, &info));
    ASSERT_TRUE(info.Table()->Get(Str("typecheck"), field));
    EXPECT_TRUE(field.IsNull());
    ASSERT_TRUE(info.Table()->Get(Str("name"), field));
    EXPECT_TRUE(field.IsNull());

    SCObject out;
    // The parameter list counts `this`, so f has four entries with c at index 3. For g the "..."
    // is an entry too, which makes three. Defaults are stored under the parameter's name, not its
    // position.
    ASSERT_TRUE(
        Run("function f(a, b = 5, c = \"x\") {}\n"
            "function g(a, ...) {}\n"
            "local fi = f.getinfos(), gi = g.getinfos()\n"
            "local p = fi.parameters, q = gi.parameters\n"
            "return [fi.native, fi.name, fi.src, p.len(), p[0], p[3], fi.varargs, fi.defaults.len(),\n"
            "        fi.defaults.b, fi.defaults.c, q.len(), q[2], gi.varargs, gi.defaults.len()]",
            &out));
    EXPECT_EQ(Items(out), "bool,f,test,4,this,c,bool,2,5,x,3,...,bool,0");
    // Items prints any boolean as "bool", so two of them are read directly: f is not native, and g
    // takes variable arguments.
    EXPECT_FALSE(out.Array()->m_Values[0].Bool());
    EXPECT_TRUE(out.Array()->m_Values[12].Bool());
}

TEST_F(DelegatesTest, CallingFunctions) {
    // Static because the handler below is a lambda without captures and cannot reach a local. It
    // is reset by hand, as a static keeps its count if the test runs again in the same process.
    static int s_Handled;
    s_Handled = 0;
    v->m_ErrorHandler = Native([](HSCRIPTVM) {
        ++s_Handled;
        return int32_t(0);
    });
    SCObject out;
    // With base = 100 the four calls give 100 + 1 + 2 = 103, then 107, 111 and 115. The bound
    // function is called with null as `this` and still gives 102, so the bound environment wins
    // over the one passed in.
    ASSERT_TRUE(
        Run("local log = []\n"
            "local add = function(a, b) { return this.base + a + b }\n"
            "local ctx = { base = 100 }\n"
            "log.push(add.call(ctx, 1, 2)); log.push(add.pcall(ctx, 3, 4))\n"
            "log.push(add.acall([ctx, 5, 6])); log.push(add.pacall([ctx, 7, 8]))\n"
            "local bound = add.bindenv(ctx)\n"
            "log.push(bound.call(null, 1, 1))\n"
            "local fail = function() { throw \"oops\" }\n"
            "try { fail.pcall(this) } catch (e) { log.push(e) }\n"
            "try { fail.pacall([this]) } catch (e) { log.push(e) }\n"
            "try { fail.call(this) } catch (e) { log.push(e) }\n"
            "try { fail.acall([this]) } catch (e) { log.push(e) }\n"
            "return log",
            &out));
    EXPECT_EQ(Items(out), "103,107,111,115,102,oops,oops,oops,oops");
    // Only call and acall pass the failure to the error handler.
    EXPECT_EQ(s_Handled, 2);
    // The message counts from the receiver as parameter 0, so the integer passed as environment is
    // parameter 1.
    EXPECT_FALSE(CallMember(Native([](HSCRIPTVM) { return int32_t(0); }), "bindenv", {I(1)}));
    EXPECT_EQ(LastError(), "parameter 1 has an invalid type 'integer' ; expected: 'table|class|instance'");
}

TEST_F(DelegatesTest, ClassesInstancesWeakRefsAndGenerators) {
    SCObject out;
    // instance() creates the object without running the constructor, so raw.y keeps the declared 2
    // while d.y is 9. rawin on an instance also finds the inherited x. The generator is
    // "suspended" before its first step and "dead" once the foreach has run it to the end.
    ASSERT_TRUE(
        Run("class Base { x = 1 }\n"
            "class Derived extends Base {\n  y = 2\n  constructor() { y = 9 }\n  function m() {}\n}\n"
            "local d = Derived(), raw = Derived.instance(), w = d.weakref()\n"
            "function gen() { yield 1 }\n"
            "local g = gen()\n"
            "local before = g.getstatus()\n"
            "foreach (v in g) {}\n"
            "return [Base.getbase(), Derived.getbase() == Base, Derived.rawin(\"m\"), Derived.rawin(\"z\"),\n"
            "        d.getclass() == Derived, d.rawin(\"x\"), d.rawin(\"q\"), raw.y, d.y,\n"
            "        w.ref() == d, typeof w, before, g.getstatus(), Base.getattributes(null)]",
            &out));
    // The leading null is the base of a class that extends nothing, and the last one is a class
    // without attributes.
    EXPECT_EQ(Items(out), "null,bool,bool,bool,bool,bool,bool,2,9,bool,weakref,suspended,dead,null");
    const SCObject* values = out.Array()->m_Values.Data();
    // These two loops check the elements that appear above merely as "bool"; the numbers are
    // positions in the returned array.
    for (int32_t i : {1, 2, 4, 5, 9}) EXPECT_TRUE(values[i].Bool()) << i;
    for (int32_t i : {3, 6}) EXPECT_FALSE(values[i].Bool()) << i;

    // Asking for the attributes of a member the class lacks is an error, not null.
    EXPECT_FALSE(Run("class C { a = 1 }\nreturn C.getattributes(\"nope\")"));
    EXPECT_EQ(LastError(), "wrong index");
    ASSERT_TRUE(
        Run("class C { a = 1 }\nC.setattributes(\"a\", 5)\nreturn [C.setattributes(\"a\", 6), C.getattributes(\"a\")]",
            &out));
    // setattributes returns the value it replaces, so the second call yields 5, and 6 is what
    // remains.
    EXPECT_EQ(Items(out), "5,6");

    SCObject gone;
    {
        // The table's last count ends with this block, while the weak reference in gone lives on.
        SCObject t(SCTable::Create(ss(), 0));
        ASSERT_TRUE(CallMember(t, "weakref", {}, &gone));
    }
    // A weak reference whose target has died can still be called, and ref answers null.
    ASSERT_TRUE(CallMember(gone, "ref", {}, &out));
    EXPECT_TRUE(out.IsNull());
}

}  // namespace
