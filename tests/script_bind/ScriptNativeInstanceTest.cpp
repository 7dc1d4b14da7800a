// Native instances: binding constructed objects, lookups by tag, construction by name and value pushes.
#include <set>

#include "ScriptBindFixture.h"
#include "script/bind/ScriptClassDecl.h"
#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/bind/ScriptNativeTypes.h"
#include "script/host/ScriptNames.h"

namespace {

using ScriptBind::EScriptClass;
using ScriptBind::ScriptTypeTag;

// The tag is only an integer cast to a pointer, and nothing here dereferences it. ObjectTableKeys
// casts the same number to int32_t to use it as a table key, so toy tags must fit in that type.
void* ToyTag(uintptr_t n) { return reinterpret_cast<void*>(n); }
constexpr uintptr_t kValueTag = 400, kATag = 401, kBTag = 402, kCTag = 403;

// Toy native objects that count their lives.
struct ToyObject {
    int32_t value = 0;
};
// Both counters are globals shared by the tests, so SetUp zeroes them. The difference g_made -
// g_released is the number of toy objects still alive.
int g_made = 0;
int g_released = 0;

// The hook gets an untyped pointer and deletes it as a ToyObject, so it may only be paired with
// objects made by new ToyObject(). The size argument is not needed for that.
int32_t ReleaseToy(void* object, int32_t) {
    ++g_released;
    delete static_cast<ToyObject*>(object);
    return 1;
}

// The tag is a template argument because a script constructor receives nothing but the VM; each
// instantiation is a separate function with its tag built in. The count goes up before binding, so
// a construction whose binding fails is counted too.
template <uintptr_t Tag>
int32_t ToyConstructor(HSCRIPTVM v) {
    ++g_made;
    return ScriptBind::BindNativeInstance(v, new ToyObject(), ToyTag(Tag), ReleaseToy);
}

class ScriptNativeInstanceTest : public ScriptBindTest {
protected:
    void SetUp() override {
        ScriptBindTest::SetUp();
        g_made = g_released = 0;
        // TValue alone; TA with TB and TC derived from it, all constructible.
        ScriptBind::CScriptClassDecl value(vm(), "TValue", nullptr, ToyTag(kValueTag), ToyConstructor<kValueTag>);
        // The order of these declarations matters to the hierarchy test: the class array read
        // through TA lists TA, TB and TC in this order, which makes TC the last entry.
        ScriptBind::CScriptClassDecl a(vm(), "TA", nullptr, ToyTag(kATag), ToyConstructor<kATag>);
        ScriptBind::CScriptClassDecl b(vm(), "TB", "TA", ToyTag(kBTag), ToyConstructor<kBTag>);
        ScriptBind::CScriptClassDecl c(vm(), "TC", "TA", ToyTag(kCTag), ToyConstructor<kCTag>);
    }
    // The integer keys of an instance's own object table.
    static std::set<uintptr_t> ObjectTableKeys(const ScriptObject& instance) {
        // Only the four toy tags are probed, so the length check below catches an entry filed
        // under some other key. A table with keys 401 and 999 would give the set {401} but a
        // length of 2, and fail.
        std::set<uintptr_t> keys;
        const ScriptObject table = instance.GetValue(ScriptNames::m_ot);
        for (uintptr_t tag : {kValueTag, kATag, kBTag, kCTag}) {
            ScriptObject key;
            key = int32_t(tag);
            if (table.Exists(key)) keys.insert(tag);
        }
        EXPECT_EQ(table.Len(), int32_t(keys.size()));
        return keys;
    }
};

TEST_F(ScriptNativeInstanceTest, AConstructedValueOwnsItsObjectUnderItsOwnTag) {
    ASSERT_TRUE(Run("v <- TValue()"));
    ScriptObject v = Global("v");
    ASSERT_NE(AsInstance(v), nullptr);
    EXPECT_EQ(ObjectTableKeys(v), (std::set<uintptr_t>{kValueTag}));
    // A class outside a hierarchy reads -1 here, while the instance of TA in the next test reads
    // null.
    EXPECT_EQ(v.GetInt(ScriptNames::m_ci), -1);
    EXPECT_EQ(v.GetInstanceUP(), AsInstance(v)->m_pUserPointer);
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(g_released, 0);
    Root().SetValue(ScriptVM::CreateString("v"), ScriptObject());
    // Clearing the global drops one reference, but the local v still holds the instance, so the
    // object must live on. SetNull drops the last reference, and the hook runs at once.
    EXPECT_EQ(g_released, 0);
    v.SetNull();
    EXPECT_EQ(g_released, 1);
}

// The class array is [TA, TB, TC], and all entries but the last are filed for every instance. An
// instance of TA therefore gets 401 and 402, although it is no TB; an instance of TC gets the same
// two plus its own 403.
TEST_F(ScriptNativeInstanceTest, InAHierarchyEveryClassArrayEntryButTheLastIsFiled) {
    const ScriptObject hierarchy = Global("TA").GetValue(ScriptNames::m_ca);
    ASSERT_EQ(hierarchy.Len(), 3);
    ASSERT_TRUE(Run("a <- TA(); c <- TC()"));
    EXPECT_EQ(ObjectTableKeys(Global("a")), (std::set<uintptr_t>{kATag, kBTag}));
    EXPECT_EQ(ObjectTableKeys(Global("c")), (std::set<uintptr_t>{kATag, kBTag, kCTag}));
    EXPECT_EQ(Global("a").GetValue(ScriptNames::m_ci).m_Type, uint32_t(SCTYPE_NULL));
    // Binding leaves the shared class array alone: every later instance binds the same way.
    const char* classes[] = {"TA", "TB", "TC"};
    // Comparing payloads checks identity: the array must still hold the very class objects the
    // globals name, not equal copies. The array is shared by the hierarchy, so a change made while
    // binding one instance would show up in the next one.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(hierarchy.GetValueAt(i).m_Payload, Global(classes[i]).m_Payload);
    EXPECT_EQ(Global("TB").GetInt(ScriptNames::m_ci), -1);
    ASSERT_TRUE(Run("a2 <- TA()"));
    EXPECT_EQ(ObjectTableKeys(Global("a2")), (std::set<uintptr_t>{kATag, kBTag}));
}

// The constructor runs with a plain table as "this". The toy object already exists when binding
// finds no instance to own it, so binding has to call the release hook itself or the object would
// leak: one made, one released.
TEST_F(ScriptNativeInstanceTest, WithoutAnInstanceTheObjectIsReleasedAndTheConstructorFails) {
    ASSERT_TRUE(Run("try { TValue.constructor.call({}) } catch (e) { err <- e }"));
    EXPECT_EQ(GlobalText("err"), "the object is not a class instance");
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(g_released, 1);
}

// Calling the constructor again on a live instance makes a second object for the same slot. The
// first one must be released then, as nothing would refer to it any more: two made, one released,
// one still owned.
TEST_F(ScriptNativeInstanceTest, ConstructingAgainReleasesTheEarlierObject) {
    ASSERT_TRUE(Run("v <- TValue(); v.constructor()"));
    EXPECT_EQ(g_made, 2);
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(ObjectTableKeys(Global("v")), (std::set<uintptr_t>{kValueTag}));
}

TEST_F(ScriptNativeInstanceTest, ConstructionByNameUsesTheRootTableOnly) {
    const int32_t top = Top();
    EXPECT_FALSE(ScriptBind::CreateConstructNativeClassInstance(vm(), "TMissing"));
    EXPECT_EQ(Top(), top);
    EXPECT_EQ(LastError(), "the index doesn't exist");

    // A class the root table reaches only through its delegate is not found.
    ASSERT_TRUE(Run("local d = { TDelegated = TValue }; ::setdelegate_target <- d"));
    ScriptObject delegate = Global("setdelegate_target");
    ASSERT_TRUE(vm()->DELEGATE_OP(Root(), delegate));
    // This lookup does follow the delegate, which proves the setup works; the refusal below is
    // then due to the lookup rule and not to a missing class.
    EXPECT_TRUE(Root().GetValueByName("TDelegated").m_Type == SCTYPE_CLASS);
    EXPECT_FALSE(ScriptBind::CreateConstructNativeClassInstance(vm(), "TDelegated"));
    EXPECT_EQ(Top(), top);
    // Setting a null delegate detaches the table again, so the rest of the test runs with a plain
    // root table.
    ASSERT_TRUE(vm()->DELEGATE_OP(Root(), ScriptObject()));

    // Success: one value more, an instance whose constructor has run.
    ASSERT_TRUE(ScriptBind::CreateConstructNativeClassInstance(vm(), "TValue"));
    ASSERT_EQ(Top(), top + 1);
    ASSERT_NE(AsInstance(vm()->Top()), nullptr);
    EXPECT_EQ(vm()->Top().Instance()->m_pClass, Global("TValue").Class());
    EXPECT_NE(vm()->Top().Instance()->m_pUserPointer, nullptr);
    EXPECT_EQ(g_made, 1);
    // The stack held the only reference to the instance, so popping it releases the native object
    // immediately.
    vm()->Pop();
    EXPECT_EQ(g_released, 1);
}

TEST_F(ScriptNativeInstanceTest, EnginePushedInstancesHoldThePointerWithoutHook) {
    const int32_t top = Top();
    EXPECT_FALSE(ScriptBind::CreateNativeClassInstance(vm(), "TMissing", nullptr));
    EXPECT_EQ(Top(), top);
    ASSERT_TRUE(Run("notAClass <- 5"));
    EXPECT_FALSE(ScriptBind::CreateNativeClassInstance(vm(), "notAClass", nullptr));
    EXPECT_EQ(Top(), top);

    // The object lives on the C++ stack and the instance only borrows it. A release hook would
    // delete memory that never came from new, hence the check below that m_pHook is null. The
    // object also has to outlive the instance, which is popped before the test ends.
    ToyObject object;
    ASSERT_TRUE(ScriptBind::CreateNativeClassInstance(vm(), "TB", &object));
    ASSERT_EQ(Top(), top + 1);
    SCInstance* raw = AsInstance(vm()->Top());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->m_pUserPointer, &object);
    EXPECT_EQ(raw->m_pHook, nullptr);
    // Its own class answers; a base-class binding finds nothing in the class's empty object table.
    void* found = nullptr;
    EXPECT_TRUE(ScriptBind::FindNativeObject(vm(), -1, ToyTag(kBTag), found));
    EXPECT_EQ(found, &object);
    EXPECT_FALSE(ScriptBind::FindNativeObject(vm(), -1, ToyTag(kATag), found));
    // The failed lookup sets an error although TB derives from TA: FindNativeObject and
    // GetInstanceArg follow different rules for base classes, and callers must choose with that in
    // mind.
    EXPECT_EQ(LastError(), "Invalid Instance Type");
    // An argument fetch walks the class chain instead.
    EXPECT_EQ(ScriptBind::GetInstanceArg(vm(), -1, ToyTag(kATag)), &object);
    vm()->Pop();
}

TEST_F(ScriptNativeInstanceTest, InstanceArgumentsAndLookupsRefuseWhatIsNotTheirs) {
    ASSERT_TRUE(
        Run("try {\n"
            "class TDerivedValue extends TValue { constructor() { TValue.constructor.call(this) } }\n"
            "class TImpostor extends CPPVec { constructor() { CString.constructor.call(this) } }\n"
            "derived <- TDerivedValue(); impostor <- TImpostor(); ns <- QSystem(); table <- {}\n"
            "} catch (e) { err <- e }"));
    // This text means that "err" was never set, so the whole script ran without throwing. Running
    // CString's constructor on a CPPVec subclass is thus no error in itself; only the later
    // lookups refuse the result.
    EXPECT_EQ(GlobalText("err"), "<not a string>");
    const struct {
        const char* global;
        uintptr_t tag;
        bool argOk;
        const char* argError;
        bool lookupOk;
        const char* lookupError;
    } cases[] = {
        // A script class extending a bound class reaches the object through its own "__ot".
        {"derived", kValueTag, true, "", true, ""},
        // A constructor of another class run on an instance never makes its object pass for this class's.
        {"impostor", uintptr_t(EScriptClass::CPPVec), false, "invalid type tag", false, "Invalid Instance Type"},
        // Every class has its own tag: a namespace instance is no water volume.
        {"ns", uintptr_t(EScriptClass::CPhysicsWater), false, "invalid type tag", false, "Invalid Instance Type"},
        {"ns", uintptr_t(EScriptClass::QSystem), true, "", true, ""},
        {"table", kValueTag, false, "the object is not a class instance", false, "the object is not a class instance"},
    };
    // Each row goes through both routes, which word their refusals differently: for the impostor
    // the argument fetch says "invalid type tag" and the lookup "Invalid Instance Type". Where
    // both succeed they must give the same address.
    for (const auto& c : cases) {
        const ScriptObject value = Global(c.global);
        vm()->Push(value);
        // Clearing the error first keeps a message from an earlier row from satisfying this row's
        // check.
        sc_clearerror(vm());
        void* arg = ScriptBind::GetInstanceArg(vm(), -1, ToyTag(c.tag));
        EXPECT_EQ(arg != nullptr, c.argOk) << c.global << " " << c.tag;
        if (!c.argOk) {
            EXPECT_EQ(LastError(), c.argError) << c.global << " " << c.tag;
        }
        void* found = nullptr;
        EXPECT_EQ(ScriptBind::FindNativeObject(vm(), -1, ToyTag(c.tag), found), c.lookupOk) << c.global;
        if (c.lookupOk) {
            EXPECT_EQ(found, arg) << c.global;
        } else {
            EXPECT_EQ(LastError(), c.lookupError) << c.global << " " << c.tag;
        }
        vm()->Pop();
    }
    // Only the derived class ran a toy constructor; the impostor ran CString's and QSystem is not
    // a toy.
    EXPECT_EQ(g_made, 1);
}

TEST_F(ScriptNativeInstanceTest, ValuePushesGiveIndependentCopies) {
    const int32_t top = Top();
    ASSERT_TRUE(ScriptBind::PushCPPVec(vm(), Vec3{1, 2, 3}));
    ASSERT_TRUE(ScriptBind::PushCPPVec(vm(), Vec3{1, 2, 3}));
    ASSERT_EQ(Top(), top + 2);
    auto* first = static_cast<Vec3*>(ScriptBind::GetInstanceArg(vm(), -2, ScriptTypeTag(EScriptClass::CPPVec)));
    auto* second = static_cast<Vec3*>(ScriptBind::GetInstanceArg(vm(), -1, ScriptTypeTag(EScriptClass::CPPVec)));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Writing 9 into the first vector must leave the second at 1, which shows that each push has
    // storage of its own.
    first->x = 9;
    EXPECT_EQ(second->x, 1);
    EXPECT_EQ(second->z, 3);

    ASSERT_TRUE(ScriptBind::PushCString(vm(), String("hello")));
    auto* text = static_cast<String*>(ScriptBind::GetInstanceArg(vm(), -1, ScriptTypeTag(EScriptClass::CString)));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, String("hello"));
    ASSERT_TRUE(ScriptBind::PushCPPQuat(vm(), Vec4{1, 0, 0, 0}));
    auto* quat = static_cast<Vec4*>(ScriptBind::GetInstanceArg(vm(), -1, ScriptTypeTag(EScriptClass::CPPQuat)));
    ASSERT_NE(quat, nullptr);
    EXPECT_EQ((*quat)[0], 1.0f);
    // Popping the difference removes the two vectors, the string and the quaternion without a
    // hand-kept count.
    vm()->Pop(vm()->m_nTop - top);

    // A class the script replaced or removed pushes nothing and leaves the stack alone.
    ASSERT_TRUE(Run("CPPVec = TValue"));
    // The global now names a bound class with another tag. Pushing by name alone would put vector
    // data into a TValue instance, so the push must fail, as it must when the global is null.
    EXPECT_FALSE(ScriptBind::PushCPPVec(vm(), Vec3{1, 2, 3}));
    EXPECT_EQ(Top(), top);
    ASSERT_TRUE(Run("CPPVec = null"));
    EXPECT_FALSE(ScriptBind::PushCPPVec(vm(), Vec3{1, 2, 3}));
    EXPECT_EQ(Top(), top);
}

}  // namespace
