// Bound member variables: records, keys, "__ScTypes", the handlers' reads and writes, and every type code.
#include <cstddef>
#include <cstring>
#include <string>

#include "ScriptBindToys.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/bind/ScriptValueClasses.h"
#include "script/bind/ScriptVariables.h"

namespace ScriptVariablesTestLocal {

// Calls a handler directly with (this, name[, value]) and returns its result; the pushed value in `out`.
int32_t CallHandler(SCFUNCTION handler, const SCRawObject& self, const char* name, const SCRawObject* value,
                    ScriptObject& out) {
    // The stack height at entry is kept so that the pop at the end can remove whatever the call
    // left, without counting the pieces.
    HSCRIPTVM v = g_pScriptVM;
    const int32_t top = v->m_nTop;
    // A plain native closure without free variables is enough, because the handlers take all they
    // need from the stack: the instance, the name and, for a write, the value, pushed in that
    // order.
    sc_newclosure(v, handler, 0);
    v->Push(self);
    sc_pushstring(v, name, -1);
    if (value) v->Push(*value);
    // The argument count includes `this`, so a read passes 2 and a write 3. The result is asked
    // for, and the last flag keeps the VM from raising the error through its handler; callers read
    // it with LastError instead.
    const SCRESULT r = sc_call(v, value ? 3 : 2, true, false);
    // A result lies on the stack only after a successful call. After a failure `out` keeps what it
    // held before.
    if (SC_SUCCEEDED(r)) out = v->Top();
    // The number of slots differs between success, where a result is on top, and failure. Popping
    // the difference from the height at entry covers both, so repeated calls in a loop do not pile
    // up slots.
    v->Pop(v->m_nTop - top);
    return r;
}

// Set by EveryTypeCodeAndAccess to a static byte array, so the pointer stays valid after that test
// ends.
ScriptBind::ScriptStringVarBase* g_buffer = nullptr;
// Its address is what the text records store, so it must live as long as they do; static storage
// gives that.
const char g_constText[] = "fixed";
// Only the address matters: a script reads it as a user pointer, and the test compares the
// pointer, not the number.
int32_t g_marker = 0;

void CopyToyValue(void* destination, const void* source) {
    *static_cast<TValue*>(destination) = *static_cast<const TValue*>(source);
}

}  // namespace ScriptVariablesTestLocal

namespace {

using ScriptBind::VarRef;
using ScriptVariablesTestLocal::CallHandler;

// Adds a C++ view of the records behind script instances, so that a test can check the stored
// bytes and not only what a script reads back.
class ScriptVariablesTest : public ScriptBindToyTest {
protected:
    // Looks up the record behind a global instance by the class tag of T. The cast is right only
    // if the global's class carries that tag; `record` starts as null, so a lookup that sets
    // nothing yields null. The root table still refers to the instance after the pop, which keeps
    // the returned record usable.
    template <class T>
    T* Native(const char* global) {
        g_pScriptVM->Push(Global(global));
        void* record = nullptr;
        ScriptBind::FindNativeObject(g_pScriptVM, -1, ScriptBind::TScriptClassOf<T>::Tag(), record);
        g_pScriptVM->Pop();
        return static_cast<T*>(record);
    }
};

// The cases share one instance per class and run in order. A string is written to X while it holds
// 1.5 and to nMode while it holds -2, so the 0 read back is a stored 0 and not a value left alone.
// Integers are cut toward zero: -2.9 gives -2, not -3. Hit takes only a real bool as true; the
// integer 1 gives false.
TEST_F(ScriptVariablesTest, WritesConvertByTheFieldType) {
    ASSERT_TRUE(Run("v <- CPPVec(); s <- CSoundInstanceProperties(); c <- CPhysicsContactInfo()"));
    const struct {
        const char* assignment;
        const char* read;
        float expected;
    } cases[] = {
        {"v.X = 2", "v.X", 2.0f},          {"v.X = 1.5", "v.X", 1.5f},        {"v.X = \"s\"", "v.X", 0.0f},
        {"v.X = true", "v.X", 0.0f},       {"s.nMode = 2.9", "s.nMode", 2},   {"s.nMode = -2.9", "s.nMode", -2},
        {"s.nMode = \"7\"", "s.nMode", 0}, {"c.Hit = 1", "c.Hit ? 1 : 0", 0}, {"c.Hit = true", "c.Hit ? 1 : 0", 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(std::string(c.assignment) + "; got <- " + c.read)) << c.assignment;
        const ScriptObject got = Global("got");
        // -99 stands for a result that is not a number; no case expects it, so such a result fails
        // the comparison.
        EXPECT_FLOAT_EQ(got.IsNumeric() ? SCToFloat(got) : -99.0f, c.expected) << c.assignment;
    }
    // Types the field keeps: the float stays a float, the integer an integer.
    ASSERT_TRUE(Run("v.X = 2; fx <- v.X; s.nMode = 3.5; im <- s.nMode"));
    // The integer 2 comes back as a float, because the field decides the type and not the value
    // assigned.
    EXPECT_EQ(Global("fx").m_Type, uint32_t(SCTYPE_FLOAT));
    EXPECT_EQ(Global("im").m_Type, uint32_t(SCTYPE_INTEGER));
    // Relies on the last case of the table having left Hit true, and reads it from the record
    // rather than through a script.
    EXPECT_EQ(Native<ScriptBindRecords::CPhysicsContactInfo>("c")->Hit, true);
}

TEST_F(ScriptVariablesTest, HandlersPushTheStoredValue) {
    ASSERT_TRUE(Run("v <- CPPVec()"));
    ScriptObject out;
    SCObject two(int32_t(2));
    // The set handler returns the value after conversion: an integer 2 goes in, and a float 2.0 is
    // pushed.
    ASSERT_EQ(CallHandler(&ScriptBind::InstanceVarSetFunc, Global("v"), "X", &two, out), SC_OK);
    EXPECT_EQ(out.m_Type, uint32_t(SCTYPE_FLOAT));
    EXPECT_FLOAT_EQ(out.Float(), 2.0f);
    EXPECT_EQ(CallHandler(&ScriptBind::InstanceVarGetFunc, Global("v"), "Q", nullptr, out), SC_ERROR);
    EXPECT_EQ(LastError(), "getInstanceVarInfo: Could not retrieve UserData");
    // Without an instance as `this` the handlers fail with no message of their own.
    g_pScriptVM->m_LastError.Null();
    EXPECT_EQ(CallHandler(&ScriptBind::InstanceVarGetFunc, Root(), "X", nullptr, out), SC_ERROR);
}

// No refused access may alter the record. X starts at 1, is given null and an array, which do not
// convert, and must still be 1 when read from the record.
TEST_F(ScriptVariablesTest, WrongValuesAndNamesFail) {
    ASSERT_TRUE(Run("v <- CPPVec(1, 2, 3)"));
    EXPECT_NE(ErrorOf("v.X = null"), "<none>");
    EXPECT_NE(ErrorOf("v.X = []"), "<none>");
    EXPECT_NE(ErrorOf("local q = v.Q"), "<none>");
    EXPECT_NE(ErrorOf("v.Q = 1"), "<none>");
    EXPECT_FLOAT_EQ(Native<Vec3>("v")->x, 1.0f);
    // An instance without a record: the access fails and touches nothing.
    ASSERT_TRUE(ScriptBind::CreateNativeClassInstance(g_pScriptVM, "CPPVec", nullptr));
    // CreateNativeClassInstance leaves the new instance on the stack. It is stored in the root
    // table before the pop, as the stack slot is otherwise its only visible holder.
    Root().SetObjectByName("empty", g_pScriptVM->Top());
    g_pScriptVM->Pop();
    // From a script the VM words the failure as a missing index. The direct call below shows the
    // handler's own text for the same instance.
    EXPECT_EQ(ErrorOf("empty.X = 1"), "the index 'X' does not exist");
    ScriptObject out;
    EXPECT_EQ(CallHandler(&ScriptBind::InstanceVarGetFunc, Global("empty"), "X", nullptr, out), SC_ERROR);
    EXPECT_EQ(LastError(), "the native object is null or deleted");
}

TEST_F(ScriptVariablesTest, QuaternionStoresWFirstAndSubclassesReachTheRecord) {
    ASSERT_TRUE(
        Run("q <- CPPQuat(); q.W = 5; q.X = 6; q.Y = 7; q.Z = 8\n"
            "class MyVec extends CPPVec { function Sum() { return X + Y + Z } }\n"
            "m <- MyVec(1, 2, 3); m.Y = 10; sum <- m.Sum()"));
    const Vec4* q = Native<Vec4>("q");
    ASSERT_NE(q, nullptr);
    // W was assigned 5 and sits at element 0, followed by X, Y and Z. Four different numbers make
    // a swapped pair visible.
    EXPECT_EQ((*q)[0], 5.0f);
    EXPECT_EQ((*q)[1], 6.0f);
    EXPECT_EQ((*q)[2], 7.0f);
    EXPECT_EQ((*q)[3], 8.0f);
    // The method reads the record through the subclass: 1 + 10 + 3, with the 10 coming from the
    // later write to Y.
    EXPECT_FLOAT_EQ(Global("sum").Float(), 14.0f);
}

TEST_F(ScriptVariablesTest, EachAccessFindsTheRecordOfItsOwnInstanceAndClass) {
    // One name read in turn from two classes and a subclass; then an instance whose own "_vX" holds no record,
    // while the others of its class keep theirs; then more names than the handlers keep keys for.
    ASSERT_TRUE(
        Run("class MyVec extends CPPVec {}\n"
            "v <- CPPVec(1, 2, 3); q <- CPPQuat(); m <- MyVec(4, 5, 6); w <- CPPVec(7, 8, 9); q.X = 10\n"
            "sum <- 0.0; for (local i = 0; i < 3; i++) sum += v.X + q.X + m.X\n"
            "w._vX = 1; wx <- v.X\n"
            "for (local i = 0; i < 200; i++) try { v[\"n\" + i] } catch (e) {}\n"
            "after <- v.X + q.X + m.Y"));
    // Each of the three rounds adds 1 from v, 10 from q and 4 from m, so the sum is 3 * 15. A
    // record found for one class and wrongly used for the next would change it.
    EXPECT_FLOAT_EQ(Global("sum").Float(), 45.0f);
    // Writing "_vX" on w changes that instance alone, so v still finds the class's record.
    EXPECT_FLOAT_EQ(Global("wx").Float(), 1.0f);
    EXPECT_EQ(ErrorOf("local x = w.X"), "the index 'X' does not exist");
    EXPECT_EQ(ErrorOf("w.X = 2"), "the index 'X' does not exist");
    // The failed write of 2 left the native value from the constructor in place.
    EXPECT_FLOAT_EQ(Native<Vec3>("w")->x, 7.0f);
    // 1 + 10 + 5, read after 200 failed lookups of different names, so whatever the handlers keep
    // per name must still lead to the right records.
    EXPECT_FLOAT_EQ(Global("after").Float(), 16.0f);
}

TEST_F(ScriptVariablesTest, RecordsKeysAndTypeNames) {
    // Three scalar types after the engine's registrations.
    const ScriptObject types = Global("__ScTypes");
    ASSERT_EQ(types.m_Type, uint32_t(SCTYPE_TABLE));
    EXPECT_EQ(types.Len(), 3);
    const struct {
        int32_t key;
        const char* name;
    } names[] = {{72, "int"}, {73, "float"}, {74, "bool"}};
    for (const auto& n : names) {
        // The table is keyed by integers, so the code is put into a script object as a number and
        // not as text.
        ScriptObject key;
        key = n.key;
        EXPECT_STREQ(sc_objtostring(types.GetValue(key)), n.name);
    }
    // The record of X lives in the class under "_vX"; X itself is no member.
    const ScriptObject vec = Global("CPPVec");
    EXPECT_EQ(vec.GetValueByName("_vX").m_Type, uint32_t(SCTYPE_USERDATA));
    // If X were an ordinary member the VM would find it directly, and the access would not reach
    // the handlers.
    EXPECT_FALSE(vec.Exists("X"));
    // Names agreeing in their first 255 characters share one record.
    const std::string a = std::string(255, 'n') + "aaaaa" + std::string(40, 'x');
    const std::string b = std::string(255, 'n') + "bbbbb" + std::string(40, 'y');
    const ScriptObject value = Global("TValue");
    VarRef* first = ScriptBind::CreateVarRef(value, a.c_str());
    ASSERT_NE(first, nullptr);
    // The same pointer comes back, which shows that the second call found the first record instead
    // of making another.
    EXPECT_EQ(ScriptBind::CreateVarRef(value, b.c_str()), first);
    char key[ScriptBind::kVarKeySize];
    ScriptBind::MakeVarKey(a.c_str(), key);
    // The prefix "_v" and the 255 characters that are kept: 2 + 255.
    EXPECT_EQ(std::strlen(key), 257u);
    // A key that holds a plain value is no record: null, with the type error, and the value stays.
    ScriptObject five;
    five = int32_t(5);
    // Plants an integer under the key that the name "Plain" turns into. The temporary copy is
    // needed because `value` is const; it refers to the same class.
    ScriptObject(value).SetValue(ScriptVM::CreateString("_vPlain"), five);
    // Cleared first, so that the message checked below can only come from CreateVarRef.
    g_pScriptVM->m_LastError = SCObject();
    EXPECT_EQ(ScriptBind::CreateVarRef(value, "Plain"), nullptr);
    ASSERT_EQ(g_pScriptVM->m_LastError.m_Type, uint32_t(SCTYPE_STRING));
    EXPECT_STREQ(g_pScriptVM->m_LastError.String()->Text(), "wrong argument type, expected 'userdata' got '5'");
    EXPECT_EQ(value.GetValueByName("_vPlain").m_Type, uint32_t(SCTYPE_INTEGER));
}

// The type codes the engine never registers, on toy registrations.
TEST_F(ScriptVariablesTest, EveryTypeCodeAndAccess) {
    using namespace ScriptBind;
    // Static, because the records registered below hold the raw address of these bytes.
    alignas(8) static unsigned char bufferBytes[8];
    ScriptVariablesTestLocal::g_buffer = reinterpret_cast<ScriptStringVarBase*>(bufferBytes);
    ScriptVariablesTestLocal::g_buffer->maxLength = 4;
    std::strcpy(ScriptVariablesTestLocal::g_buffer->text, "ab");
    const uint32_t valueTag = uint32_t(TScriptClassOf<TValue>::kTag);
    const ScriptObject value = Global("TValue");
    // Registers one variable on TValue. The offset is read according to the access: a byte offset
    // into the instance for a field, an address for a static, and for an integer constant the
    // value itself.
    auto reg = [&](const char* name, uintptr_t offset, int32_t type, int16_t access, const char* typeName = "",
                   uint32_t classTag = 0, uint32_t copyTag = 0, ScriptCopyFunction copy = nullptr) {
        VarRef r{};
        r.offset = offset;
        r.type = type;
        // A class tag of 0 means TValue here, so most registrations can leave it out.
        r.classTag = classTag ? classTag : valueTag;
        r.copyTag = copyTag ? copyTag : 100 + uint32_t(type);
        r.access = access;
        r.typeName = typeName;
        r.copy = copy;
        // A fatal assertion inside a lambda returns only from the lambda; the test goes on with
        // the next registration.
        ASSERT_TRUE(RegisterVarRef(value, name, r)) << name;
    };
    // The 42 is stored in the offset itself; there is no memory behind this constant.
    reg("Answer", uintptr_t(42), VAR_TYPE_INT, VAR_ACCESS_CONSTANT);
    reg("Text", reinterpret_cast<uintptr_t>(ScriptVariablesTestLocal::g_constText), VAR_TYPE_CONST_TEXT,
        VAR_ACCESS_CONSTANT);
    // The same text and type as "Text" but with static access, a pair that the get handler
    // refuses.
    reg("BadText", reinterpret_cast<uintptr_t>(ScriptVariablesTestLocal::g_constText), VAR_TYPE_CONST_TEXT,
        VAR_ACCESS_STATIC);
    reg("Buffer", reinterpret_cast<uintptr_t>(bufferBytes), VAR_TYPE_STRING_BUFFER, VAR_ACCESS_STATIC);
    // Shares the bytes with "Buffer"; only the access differs, and that alone makes the read fail.
    reg("ConstBuffer", reinterpret_cast<uintptr_t>(bufferBytes), VAR_TYPE_STRING_BUFFER, VAR_ACCESS_CONSTANT);
    reg("Marker", reinterpret_cast<uintptr_t>(&ScriptVariablesTestLocal::g_marker), VAR_TYPE_USER_POINTER,
        VAR_ACCESS_STATIC);
    reg("Fixed", offsetof(TValue, x), VAR_TYPE_FLOAT, VAR_ACCESS_READ_ONLY);
    // An instance-typed field of the engine class.
    VarRef pos{};
    // The distance between the field and the start of the live engine object, which is the offset
    // to add to any TEngine record.
    pos.offset = uintptr_t(reinterpret_cast<char*>(&g_toys.engine->position) - reinterpret_cast<char*>(g_toys.engine));
    pos.type = VAR_TYPE_INSTANCE;
    pos.classTag = uint32_t(TScriptClassOf<TEngine>::kTag);
    // This tag names the class an assigned instance must have. It is TValue's, so the assignment
    // of a CPPVec ends in the mismatch error below.
    pos.copyTag = valueTag;
    pos.typeName = "TValue";
    pos.copy = &ScriptVariablesTestLocal::CopyToyValue;
    ASSERT_TRUE(RegisterVarRef(Global("TEngine"), "Pos", pos));

    ASSERT_TRUE(
        Run("t <- TValue(); answer <- t.Answer; text <- t.Text; buffer <- t.Buffer\n"
            "t.Buffer = \"wxyz-long\"; stored <- t.Buffer; marker <- t.Marker\n"
            "e <- TRecorder.TheEngine(); e.Pos.SetX(4.5); posX <- e.Pos.GetX()\n"
            "local n = TValue(); n.SetX(9.0); e.Pos = n"));
    EXPECT_EQ(Global("answer").Integer(), 42);
    EXPECT_EQ(GlobalText("text"), "fixed");
    EXPECT_EQ(GlobalText("buffer"), "ab");
    EXPECT_EQ(GlobalText("stored"), "wxyz");  // cut to the buffer's four characters
    EXPECT_EQ(Global("marker").m_Type, uint32_t(SCTYPE_USERPOINTER));
    EXPECT_EQ(Global("marker").UserPointer(), &ScriptVariablesTestLocal::g_marker);
    // The value was set through the result of one read of e.Pos and fetched through another, so
    // reading the field gives access to it and not to a separate copy.
    EXPECT_FLOAT_EQ(Global("posX").Float(), 4.5f);
    EXPECT_FLOAT_EQ(g_toys.engine->position.x, 9.0f);  // the assignment copied onto the field

    // In a script the VM reports a failed access by its index; the handlers' own texts are checked below.
    const char* failing[] = {"t.Answer = 1", "t.Fixed = 1",     "local x = t.BadText", "local x = t.ConstBuffer",
                             "t.Marker = 1", "e.Pos = CPPVec()"};
    for (const char* statement : failing) EXPECT_NE(ErrorOf(statement).find("does not exist"), std::string::npos);
    // The handlers' own texts, without the VM's wording around a failed access.
    const struct {
        const char* self;
        const char* name;
        // Chooses the handler: true calls the set handler with a value, false the get handler
        // without one.
        bool write;
        const char* error;
    } direct[] = {
        {"t", "Answer", true, "setVar(): Cannot write to constant: Answer"},
        {"t", "Fixed", true, "setVar(): Cannot write to constant: Fixed"},
        {"t", "BadText", false, "getVar(): Invalid type+access: 'const SCChar *' without VAR_ACCESS_CONSTANT"},
        {"t", "ConstBuffer", false,
         "getVar(): Invalid type+access: 'ScriptStringVarBase' with VAR_ACCESS_CONSTANT (use VAR_ACCESS_READ_ONLY "
         "instead)"},
        {"t", "Marker", true, "setVar(): Cannot write to an SCUserPointer: Marker"},
        {"e", "Pos", true, "INSTANCE type assignment mismatch"},
        {"t", "BadText", true, "<none>"},
    };
    ASSERT_TRUE(Run("wrong <- CPPVec()"));
    for (const auto& d : direct) {
        ScriptObject out;
        // One CPPVec serves every write. The constants and the user pointer are refused whatever
        // the value; for Pos it is the wrong class on purpose.
        const ScriptObject wrong = Global("wrong");
        g_pScriptVM->m_LastError = SCObject();
        EXPECT_EQ(CallHandler(d.write ? &InstanceVarSetFunc : &InstanceVarGetFunc, Global(d.self), d.name,
                              d.write ? &wrong : nullptr, out),
                  SC_ERROR)
            << d.name;
        EXPECT_EQ(LastError(), d.error) << d.name;
    }
}

}  // namespace
