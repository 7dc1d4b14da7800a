// Dispatch through the API table's thunks: receivers, statics, arguments, results and registration.
#include <cmath>

#include "ScriptBindToys.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassDecl.h"

namespace {

using ScriptDispatchTest = ScriptBindToyTest;

// The texts tell three failures apart: the receiver is no instance (in `TBase.GetValue()` it is
// the class itself), it is an instance without an object for this class, or it is a proper
// instance whose object is null. The check happens on each call, since a script can pass any
// receiver through `call`.
TEST_F(ScriptDispatchTest, ReceiverMustBeAnInstanceOfTheClass) {
    const struct {
        const char* statement;
        const char* error;
    } cases[] = {
        {"TBase.GetValue()", "the object is not a class instance"},
        {"TBase.GetValue.call({})", "the object is not a class instance"},
        {"TBase.GetValue.call(null)", "the object is not a class instance"},
        {"TBase.GetValue.call(5)", "the object is not a class instance"},
        {"TBase.GetValue.call(TRecorder.TheTwo())", "Invalid Instance Type"},
        // An engine-pushed derived instance answers only to what its own class registers again.
        {"TRecorder.TheDerived().BaseOnly()", "Invalid Instance Type"},
        {"TRecorder.NullBase().GetValue()", "the native object is null or deleted"},
        {"TRecorder.TheDerived().GetValue()", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.statement), c.error) << c.statement;
}

TEST_F(ScriptDispatchTest, MethodsReachTheRightObject) {
    g_toys.derived.value = 5;
    // TTwo places its TRight part behind TLeft, which has a virtual table pointer and a field of
    // its own. Without the adjustment of `this`, Right() would read TLeft's bytes instead of 22.
    // The value 5 set from C++ shows that the script works on the toy object itself.
    ASSERT_TRUE(
        Run("derivedKind <- TRecorder.TheDerived().Kind()\n"
            "overrideKind <- TRecorder.DerivedAsBase().Kind()\n"
            "right <- TRecorder.TheTwo().Right()\n"
            "value <- TRecorder.TheDerived().GetValue()\n"
            "class Mine extends TValue {}\n"
            "local m = Mine(); m.SetX(2.5); mineX <- m.GetX()"));
    EXPECT_EQ(Global("derivedKind").Integer(), 2);
    EXPECT_EQ(Global("overrideKind").Integer(), 2);  // a base-bound virtual reaches the override
    EXPECT_EQ(Global("right").Integer(), 22);        // the second base gets its own `this`
    EXPECT_EQ(Global("value").Integer(), 5);
    EXPECT_FLOAT_EQ(Global("mineX").Float(), 2.5f);  // a script subclass passes through "__ot"
}

TEST_F(ScriptDispatchTest, DeletedEngineObjectFailsAsReceiverAndArgument) {
    ASSERT_TRUE(Run("engine <- TRecorder.TheEngine(); id <- engine.Id()"));
    EXPECT_EQ(Global("id").Integer(), 7);
    // The script still holds `engine` here. Its instance doesn't own the object but reaches it
    // through a handle, so the deletion turns the next call into a script error instead of a read
    // of freed memory.
    delete g_toys.engine;
    g_toys.engine = nullptr;
    EXPECT_EQ(ErrorOf("engine.Id()"), "the native object is null or deleted");
}

TEST_F(ScriptDispatchTest, ReceiverIsHeldWhileTheMethodRuns) {
    // The script drops its only reference during the call; the object goes after the method has returned.
    ASSERT_TRUE(Run("held <- TValue(); held.RunThenWrite(function() { ::held <- null; ::releasedInside <- 0 })"));
    // RunThenWrite calls the script function, which clears `held`, and then writes to its object.
    // Without a reference held by the dispatch, that write would land in freed memory.
    EXPECT_TRUE(Global("held").IsNull());
    // Exactly one release: 0 would mean that the extra reference leaked, and 2 that the object was
    // released twice.
    EXPECT_EQ(g_toys.releasedValues, 1);
}

TEST_F(ScriptDispatchTest, AliasHoldsItsScriptOwnedOwner) {
    // The temporary TValue's only reference after the call is the alias that Self returned.
    ASSERT_TRUE(Run("alias <- TValue().Self(); alias.SetX(3.0); x <- alias.GetX()"));
    EXPECT_FLOAT_EQ(Global("x").Float(), 3.0f);
    // Self returns a pointer into the temporary TValue, so the alias has to keep that instance
    // alive. The count stays 0 while the alias exists and becomes 1 as soon as the alias is
    // cleared.
    EXPECT_EQ(g_toys.releasedValues, 0);
    ASSERT_TRUE(Run("alias <- null"));
    EXPECT_EQ(g_toys.releasedValues, 1);
}

TEST_F(ScriptDispatchTest, StaticsIgnoreTheirReceiver) {
    // The four calls have different receivers: the class, an instance, the root table (a bare call
    // through a local) and a derived class that finds the function by inheritance. Each must give
    // 3 * 3 = 9.
    ASSERT_TRUE(
        Run("a <- TBase.Triple(3); b <- TRecorder.TheBase().Triple(3)\n"
            "local f = TBase.Triple; c <- f(3); d <- TDerived.Triple(3)"));
    for (const char* name : {"a", "b", "c", "d"}) EXPECT_EQ(Global(name).Integer(), 9) << name;
}

// Integers and floats convert into each other, but bools, strings and null don't pass as numbers.
// A float is cut towards zero, so -2.7 gives -2, and NaN or a value too large for 32 bits gives
// -2147483648. In the error text, "got" shows the value of a number or string, but the type name
// for a bool or null. Missing arguments are an error; surplus ones are ignored.
TEST_F(ScriptDispatchTest, ScalarArgumentsAreStrict) {
    const struct {
        const char* call;
        const char* seen;   // what the function received; null when it must not be called
        const char* error;  // the error the script caught
    } cases[] = {
        {"TakeInt(2.7)", "2", "<none>"},
        {"TakeInt(-2.7)", "-2", "<none>"},
        {"TakeInt(3000000000.0)", "-2147483648", "<none>"},
        {"TakeInt(0.0 / 0.0)", "-2147483648", "<none>"},
        {"TakeInt(true)", nullptr, "wrong argument type, expected 'integer' got 'bool'"},
        {"TakeInt(\"4\")", nullptr, "wrong argument type, expected 'integer' got '4'"},
        {"TakeFloat(3)", "3.000000", "<none>"},
        {"TakeFloat(null)", nullptr, "wrong argument type, expected 'float' got 'null'"},
        {"TakeBool(true)", "true", "<none>"},
        {"TakeBool(1)", nullptr, "wrong argument type, expected 'bool' got '1'"},
        {"TakeString(\"hi\")", "hi", "<none>"},
        {"TakeString(5)", nullptr, "wrong argument type, expected 'string' got '5'"},
        {"TakeUserPointer(1.5)", nullptr, "wrong argument type, expected 'userdata' got '1.5'"},
        {"TakeTwoStrings(1, 2)", nullptr, "wrong argument type, expected 'string' got '1'"},
        {"TakeTwoStrings(\"a\", 2)", nullptr, "wrong argument type, expected 'string' got '2'"},
        {"TakeInt()", nullptr, "wrong number of parameters"},
        {"TakeTwoStrings(\"a\")", nullptr, "wrong number of parameters"},
        {"TakeInt(4, \"surplus\", null)", "4", "<none>"},
    };
    for (const auto& c : cases) {
        // The record grows with every call, so it is cleared for each case. Otherwise the size
        // check below would count calls from earlier rows.
        g_toys.seen.clear();
        EXPECT_EQ(ErrorOf(std::string("TRecorder.") + c.call), c.error) << c.call;
        if (c.seen) {
            ASSERT_EQ(g_toys.seen.size(), 1u) << c.call;
            EXPECT_EQ(g_toys.seen[0], c.seen) << c.call;
        } else {
            // All arguments have to be checked before the function runs. For TakeTwoStrings("a",
            // 2) the first argument is fine, yet nothing may be recorded.
            EXPECT_TRUE(g_toys.seen.empty()) << c.call;
        }
    }
}

TEST_F(ScriptDispatchTest, UserPointerArgument) {
    ScriptObject pointer;
    // The value is put together by hand from a type and a raw address and handed to the script
    // through the root slot "ptr". The payload is just the address of g_toys, which has to reach
    // the function unchanged.
    pointer.m_Type = SCTYPE_USERPOINTER;
    pointer.m_Payload = reinterpret_cast<uintptr_t>(&g_toys);
    Root().SetObjectByName("ptr", pointer);
    ASSERT_TRUE(Run("same <- TRecorder.TakeUserPointer(ptr)"));
    EXPECT_TRUE(Global("same").Integer());
}

TEST_F(ScriptDispatchTest, ClassArguments) {
    g_toys.derived.value = 8;
    ASSERT_TRUE(Run("unrelated <- TRecorder.TheTwo(); dead <- TRecorder.TheEngine()"));
    // The script keeps `dead` after its object is gone. Passed as a TBase it still fails with
    // "invalid type tag", which shows that the class is checked before the object behind the
    // instance is looked at.
    delete g_toys.engine;
    g_toys.engine = nullptr;
    const struct {
        const char* call;
        const char* error;
        int32_t result;  // checked when there is no error
    } cases[] = {
        {"BaseValue(TRecorder.TheDerived())", "<none>", 8},  // a derived instance arrives unadjusted
        {"BaseValue(null)", "the object is not a class instance", 0},
        {"BaseValue(TRecorder.NullBase())", "the native object is null or deleted", 0},
        {"BaseValue(unrelated)", "invalid type tag", 0},
        {"BaseValue(dead)", "invalid type tag", 0},
        {"BaseValueOrNull(null)", "<none>", -100},
        {"BaseValueOrNull(TRecorder.NullBase())", "<none>", -100},
        {"BaseValueOrNull(5)", "the object is not a class instance", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf(std::string("result <- TRecorder.") + c.call), c.error) << c.call;
        if (std::string(c.error) == "<none>") {
            // A failed call never reaches its assignment, so `result` would still hold the value
            // of an earlier row. It is read only when the call succeeded.
            EXPECT_EQ(Global("result").Integer(), c.result) << c.call;
        }
    }
}

TEST_F(ScriptDispatchTest, ValueAndObjectArguments) {
    // ScaleValue works on the script's own object: 2.0 * 4.0 gives 8.0, both as the result and in
    // a later GetX. EchoObject has to return the same table, since `==` on two separate empty
    // tables would be false. ObjectRefCount sees 3 references, against 2 when the count is read at
    // rest.
    ASSERT_TRUE(
        Run("local v = TValue(); v.SetX(2.0); scaled <- TRecorder.ScaleValue(v, 4.0); after <- v.GetX()\n"
            "local t = {}; same <- TRecorder.EchoObject(t) == t\n"
            "tbl <- {}; during <- TRecorder.ObjectRefCount(tbl)"));
    // During the call: the root slot, the argument slot and the fetch's own handle; at rest here: the root
    // slot and this test's handle.
    EXPECT_EQ(Global("during").Integer(), int32_t(Global("tbl").RefCounted()->m_uRef) + 1);
    EXPECT_FLOAT_EQ(Global("scaled").Float(), 8.0f);
    EXPECT_FLOAT_EQ(Global("after").Float(), 8.0f);  // passed by reference
    EXPECT_TRUE(Global("same").Integer());
    EXPECT_EQ(ErrorOf("TRecorder.ScaleValue(TRecorder.TheBase(), 1.0)"), "invalid type tag");
}

TEST_F(ScriptDispatchTest, ScalarResults) {
    ASSERT_TRUE(
        Run("ones <- TRecorder.AllOnes(); tenth <- TRecorder.PointOne(); empty <- TRecorder.NullText()\n"
            "hello <- TRecorder.TakeString(\"hello\")\n"
            "first <- TRecorder.TakeBool(true); nothing <- TRecorder.Nothing(\"x\", 1)"));
    // The function returns an unsigned value with all 32 bits set. The bits pass through unchanged
    // and the script reads them as the signed integer -1.
    EXPECT_EQ(Global("ones").Integer(), -1);
    // The double 0.1 is narrowed to the script's float. Exact comparison works because the
    // narrowing rounds to the same float as the literal 0.1f.
    EXPECT_EQ(Global("tenth").Float(), 0.1f);
    // A null text arrives as an empty string, so a script can use the result as a string without
    // testing for null.
    EXPECT_EQ(GlobalText("empty"), "");
    EXPECT_EQ(GlobalText("hello"), "hello");
    EXPECT_EQ(Global("first").m_Type, uint32_t(SCTYPE_BOOL));
    EXPECT_TRUE(Global("nothing").IsNull());
    EXPECT_EQ(ErrorOf("TRecorder.Nothing(1, 1)"), "wrong argument type, expected 'string' got '1'");
}

TEST_F(ScriptDispatchTest, InstanceResults) {
    // Each returned pointer gets a new instance, so two results for the same object compare as
    // different. A null pointer also becomes an instance, which is truthy in a condition; a script
    // has to ask IsNull to find out.
    ASSERT_TRUE(
        Run("local a = TRecorder.TheBase(), b = TRecorder.TheBase(); distinct <- a != b\n"
            "local n = TRecorder.NullBase(); truthy <- n ? true : false; isNull <- TRecorder.IsNull(n)\n"
            "notNull <- TRecorder.IsNull(a)\n"
            "asBase <- TRecorder.DerivedAsBase() instanceof TBase"));
    EXPECT_TRUE(Global("distinct").Integer());
    EXPECT_TRUE(Global("truthy").Integer());
    EXPECT_TRUE(Global("isNull").Integer());
    EXPECT_FALSE(Global("notNull").Integer());
    EXPECT_TRUE(Global("asBase").Integer());  // the signature's class, not the object's
}

TEST_F(ScriptDispatchTest, SharedIsNullAndNullTemplates) {
    // Null() gives an instance of TBase with no object behind it, not script null. IsNull answers
    // true for both forms and false for live objects, and it still rejects values that are neither
    // null nor an instance, such as 5.
    ASSERT_TRUE(
        Run("local n = TBase.Null(); nullClass <- n instanceof TBase\n"
            "answers <- [TBase.IsNull(n), TBase.IsNull(null), TBase.IsNull(TRecorder.TheBase()),\n"
            "            TBase.IsNull(TRecorder.TheDerived())]"));
    EXPECT_TRUE(Global("nullClass").Bool());
    const ScriptObject answers = Global("answers");
    EXPECT_TRUE(answers.GetValueAt(0).Bool());
    EXPECT_TRUE(answers.GetValueAt(1).Bool());
    EXPECT_FALSE(answers.GetValueAt(2).Bool());
    EXPECT_FALSE(answers.GetValueAt(3).Bool());  // a derived class passes the argument check
    EXPECT_EQ(ErrorOf("TBase.IsNull(5)"), "the object is not a class instance");
}

TEST_F(ScriptDispatchTest, ReferenceResultsAliasAndCopiesDoNot) {
    g_toys.value.x = 1.0f;
    // `copyAgain` is taken after both writes. It reads 5, which shows that the write through `ref`
    // reached g_toys.value and that the 9 written to `copy` did not.
    ASSERT_TRUE(
        Run("ref <- TRecorder.ValueRef(); copy <- TRecorder.ValueCopy()\n"
            "ref.SetX(5.0); copy.SetX(9.0); copyAgain <- TRecorder.ValueCopy().GetX()"));
    EXPECT_FLOAT_EQ(g_toys.value.x, 5.0f);
    EXPECT_FLOAT_EQ(Global("copyAgain").Float(), 5.0f);
    // The second round goes the other way: a change made in C++ shows through `ref` as 7, while
    // `copy` keeps its 9.
    g_toys.value.x = 7.0f;
    ASSERT_TRUE(Run("refX <- ref.GetX(); copyX <- copy.GetX()"));
    EXPECT_FLOAT_EQ(Global("refX").Float(), 7.0f);
    EXPECT_FLOAT_EQ(Global("copyX").Float(), 9.0f);
}

TEST_F(ScriptDispatchTest, AliasesOfEngineStorageResolveThroughTheOwnersHandle) {
    // `pos` points to a member inside the engine object, and the engine instance it came from is
    // only a temporary. The alias has to find its storage again through the owner's handle on each
    // use, or it would be left pointing into freed memory after the deletion below.
    ASSERT_TRUE(Run("pos <- TRecorder.TheEngine().Position(); pos.SetX(4.0)"));
    EXPECT_FLOAT_EQ(g_toys.engine->position.x, 4.0f);
    g_toys.engine->position.x = 6.0f;
    ASSERT_TRUE(Run("x <- pos.GetX(); scaled <- TRecorder.ScaleValue(pos, 2.0)"));
    EXPECT_FLOAT_EQ(Global("x").Float(), 6.0f);
    // The argument path resolves the alias too: ScaleValue turns the 6.0 stored from C++ into 12.0
    // in the engine object itself.
    EXPECT_FLOAT_EQ(g_toys.engine->position.x, 12.0f);
    delete g_toys.engine;
    g_toys.engine = nullptr;
    EXPECT_EQ(ErrorOf("pos.GetX()"), "the native object is null or deleted");
    EXPECT_EQ(ErrorOf("TRecorder.ScaleValue(pos, 2.0)"), "the native object is null or deleted");
}

TEST_F(ScriptDispatchTest, CopiesAreBuiltOnTheCallingVM) {
    ASSERT_TRUE(
        Run("local th = newthread(function() { return TRecorder.ValueCopy() })\n"
            "copy <- th.call()"));
    // The null check comes first because a null pointer also differs from g_pScriptVM, and the
    // next line would then pass without any copy having been built.
    EXPECT_NE(g_toys.constructorVM, nullptr);
    EXPECT_NE(g_toys.constructorVM, g_pScriptVM);
    // The copy was made on the thread's machine and is read here from the main one, so it has to
    // carry the normal class tag of TValue.
    EXPECT_EQ(TagOf(Global("copy")), ScriptBind::TScriptClassOf<TValue>::Tag());
}

TEST_F(ScriptDispatchTest, RemovedResultClassGivesNullAndAReport) {
    const int32_t top = Top();
    // Results find their class through the root table, so clearing the two slots makes both pushes
    // fail. The script must go on: each failed result is null, `after` is still set, and the stack
    // height is unchanged.
    ASSERT_TRUE(
        Run("::TBase <- null; ::TValue <- null\n"
            "gone <- TRecorder.TheBase(); goneCopy <- TRecorder.ValueCopy(); after <- 1"));
    EXPECT_TRUE(Global("gone").IsNull());
    EXPECT_TRUE(Global("goneCopy").IsNull());
    EXPECT_EQ(Global("after").Integer(), 1);
    EXPECT_EQ(Top(), top);
    const std::string instance = "ScriptBind error!\nPush(): could not create INSTANCE (check registration name)\n";
    const std::string copy = "ScriptBind error!\nPush(): could not create INSTANCE copy (check registration name)\n";
    // rfind with position 0 tests for a prefix, so the instance report must come first in the
    // output. The call stack has to follow it, while the report for the copy may stand anywhere in
    // the text.
    ASSERT_EQ(m_printed.rfind(instance, 0), 0u) << m_printed;
    EXPECT_NE(m_printed.find("*FUNCTION [", instance.size()), std::string::npos) << m_printed;
    EXPECT_NE(m_printed.find(copy), std::string::npos) << m_printed;
}

TEST_F(ScriptDispatchTest, StaticConstructorGetsTheVMAndOnlyTheScriptArguments) {
    ScriptObject cls;
    // TBuilt is registered under TValue's tag, because GetX looks for its object under that tag.
    // With another tag, the object made by BuildValue would not be found.
    ASSERT_TRUE(ScriptBind::RegisterClassType(vm(), cls, ScriptBind::TScriptClassOf<TValue>::Tag(), "TBuilt", nullptr));
    ScriptBind::CreateClass(cls);
    ScriptBind::RegisterMethod(cls, "GetX", &ScriptBind::MethodThunk<TValue, &TValue::GetX, 0>);
    const ScriptBind::ScriptApiRow row = ScriptBind::MakeCtorRow<&TRecorder::BuildValue, 0>();
    ScriptBind::RegisterStaticFunction(cls, "constructor", row.function);
    ASSERT_TRUE(Run("built <- TBuilt(6).GetX()"));
    EXPECT_FLOAT_EQ(Global("built").Float(), 6.0f);
    EXPECT_EQ(g_toys.constructorVM, g_pScriptVM);
    // The machine pointer that BuildValue takes is supplied by the thunk and doesn't count as a
    // script argument. TBuilt(6) therefore has two slots, and TBuilt() fails because its one
    // integer is missing.
    EXPECT_EQ(g_toys.constructorFrame, 2);  // the instance and the one script argument
    EXPECT_EQ(ErrorOf("TBuilt()"), "wrong number of parameters");
}

TEST_F(ScriptDispatchTest, AnyArgumentConstructorReadsWhatItIsGiven) {
    ASSERT_TRUE(Run("none <- TUnrelated(); three <- TUnrelated(1, \"x\", null)"));
    // The count includes `this`, so a call without arguments records "1" and one with three
    // records "4". The comparison covers the whole vector and relies on `seen` being empty when
    // the test starts.
    EXPECT_EQ(g_toys.seen, (std::vector<std::string>{"1", "4"}));
}

TEST_F(ScriptDispatchTest, RegistrationRules) {
    ASSERT_TRUE(Run("twice <- TRecorder.Twice(); text <- TValue().tostring(); engineRow <- CString().ToString()"));
    EXPECT_EQ(GlobalText("engineRow"), "");     // the engine's own rows are registered at start-up
    EXPECT_EQ(Global("twice").Integer(), 2);    // the last binding of a name wins
    EXPECT_EQ(GlobalText("text"), "a TValue");  // a metamethod name becomes a metamethod
    const ScriptObject attributes = Global("TValue").GetAttributes();
    ASSERT_EQ(attributes.m_Type, uint32_t(SCTYPE_TABLE));
    EXPECT_EQ(attributes.Len(), 2);
    EXPECT_TRUE(attributes.GetBoolByName("serialize"));
    EXPECT_TRUE(attributes.GetBoolByName("compact"));
    // Member closures carry no name and no parameter check of the machine.
    ASSERT_TRUE(Run("staticInfo <- TRecorder.Twice.getinfos(); methodInfo <- CString.ToString.getinfos()"));
    for (const char* info : {"staticInfo", "methodInfo"}) {
        const ScriptObject table = Global(info);
        EXPECT_EQ(table.GetValueByName("name").m_Type, uint32_t(SCTYPE_NULL)) << info;
        // A count of 0 switches off the machine's own parameter check, so the thunks have to
        // report missing arguments themselves. It also lets surplus arguments through, as in
        // TakeInt(4, "surplus", null).
        EXPECT_EQ(table.GetValueByName("paramscheck").Integer(), 0) << info;
        EXPECT_EQ(table.GetValueByName("typecheck").m_Type, uint32_t(SCTYPE_NULL)) << info;
    }
}

TEST_F(ScriptDispatchTest, SignatureDescriptors) {
    using namespace ScriptBind;
    // The text comes from the function's type and the flags alone; nothing is called. For a value
    // class such as TValue, a plain name means a copy and "ref" marks an alias. For other classes
    // it is the reverse: a pointer is plain and a result by value is marked "copy". A machine
    // parameter is left out, so BuildValue reads "(int) -> int".
    const struct {
        void (*describe)(CSignatureText&);
        const char* text;
    } cases[] = {
        {&DescribeScriptSignature<decltype(&TRecorder::MakeVec), 0>, "(float, float, float) -> CPPVec"},
        {&DescribeScriptSignature<decltype(&TRecorder::TakeTwoStrings), 0>, "(string, string) -> none"},
        {&DescribeScriptSignature<decltype(&TRecorder::TakeUserPointer), 0>, "(userpointer) -> bool"},
        {&DescribeScriptSignature<decltype(&TRecorder::ScaleValue), 0>, "(TValue, float) -> float"},
        {&DescribeScriptSignature<decltype(&TRecorder::EchoObject), 0>, "(object) -> object"},
        {&DescribeScriptSignature<decltype(&TRecorder::BaseValue), 0>, "(TBase) -> int"},
        {&DescribeScriptSignature<decltype(&TRecorder::TheDerived), 0>, "() -> TDerived"},
        {&DescribeScriptSignature<decltype(&TRecorder::ValueRef), 0>, "() -> TValue ref"},
        {&DescribeScriptSignature<decltype(&TRecorder::ValueCopy), 0>, "() -> TValue"},
        {&DescribeScriptSignature<decltype(&TRecorder::BuildValue), 0>, "(int) -> int"},
        {&DescribeScriptSignature<decltype(&TValue::Self), 0>, "() -> TValue ref"},
        {&DescribeScriptSignature<decltype(&TBase::SetValue), 0>, "(int) -> none"},
        {&DescribeScriptSignature<decltype(&TValue::Describe), 0>, "() -> string"},
        {&DescribeScriptSignature<TTwo (*)(), 0>, "() -> TTwo copy"},
        {&DescribeScriptSignature<const TTwo& (*)(), kApiRefResult>, "() -> TTwo"},
        {&DescribeScriptSignature<const Vec4& (*)(), kApiRefResult>, "() -> CPPQuat ref"},
        {&DescribeScriptSignature<const String& (*)(), 0>, "() -> CString"},
    };
    for (const auto& c : cases) {
        CSignatureText text;
        c.describe(text);
        EXPECT_STREQ(text.text, c.text);
    }
}

}  // namespace
