// Engine-object handles: instances hold generation-checked words that die with their engine object.
#include <thread>

#include "ScriptBindFixture.h"
#include "core/ScriptHandle.h"
#include "script/bind/ScriptClassDecl.h"
#include "script/bind/ScriptNativeInstance.h"

namespace {

TEST(ScriptHandleTableTest, WordsAreOddResolveWhileLiveAndNeverComeBack) {
    int a = 0, b = 0;
    const uint32_t live = ScriptHandles::LiveCount();
    const uintptr_t wordA = ScriptHandles::Acquire(&a);
    ASSERT_NE(wordA, 0u);
    EXPECT_TRUE(ScriptHandles::IsHandleWord(wordA));
    EXPECT_EQ(ScriptHandles::Resolve(wordA), &a);
    EXPECT_EQ(ScriptHandles::LiveCount(), live + 1);
    // Plain (even) addresses and null pass through.
    EXPECT_EQ(ScriptHandles::Resolve(reinterpret_cast<uintptr_t>(&b)), &b);
    EXPECT_EQ(ScriptHandles::Resolve(uintptr_t(0)), nullptr);
    EXPECT_EQ(ScriptHandles::Acquire(nullptr), 0u);

    ScriptHandles::Release(wordA);
    EXPECT_EQ(ScriptHandles::Resolve(wordA), nullptr);
    EXPECT_EQ(ScriptHandles::LiveCount(), live);
    // The freed slot serves the next object under a new generation; the old word stays dead.
    const uintptr_t wordB = ScriptHandles::Acquire(&b);
    EXPECT_EQ(wordB & 0xFFFFFFFFu, wordA & 0xFFFFFFFFu);
    EXPECT_NE(wordB, wordA);
    EXPECT_EQ(ScriptHandles::Resolve(wordA), nullptr);
    EXPECT_EQ(ScriptHandles::Resolve(wordB), &b);
    // Releasing a stale word does not free the slot's new owner.
    ScriptHandles::Release(wordA);
    EXPECT_EQ(ScriptHandles::Resolve(wordB), &b);
    ScriptHandles::Release(wordB);
    // A forged word naming a slot past the table resolves to nothing.
    EXPECT_EQ(ScriptHandles::Resolve((uintptr_t(1) << 32) | (uintptr_t(0x7FFFFFF0) << 1) | 1), nullptr);
}

// A toy engine class as the world's entities will be: scripts see it, the engine owns and destroys it.
class TEngineThing : public CScriptHandleTarget {
public:
    int32_t health = 100;
};

constexpr uintptr_t kThingTag = 500;
void* ThingTag() { return reinterpret_cast<void*>(kThingTag); }

class ScriptEngineHandleTest : public ScriptBindTest {
protected:
    void SetUp() override {
        ScriptBindTest::SetUp();
        ScriptBind::CScriptClassDecl thing(vm(), "TThing", nullptr, ThingTag());
    }
    // Every way from the instance on the top to its native object, which must agree.
    static void* ResolveAllWays() {
        const ScriptObject instance(vm()->Top());
        void* viaHandle = instance.GetInstanceUP();
        void* viaArg = ScriptBind::GetInstanceArg(vm(), -1, ThingTag());
        void* viaLookup = reinterpret_cast<void*>(1);
        EXPECT_TRUE(ScriptBind::FindNativeObject(vm(), -1, ThingTag(), viaLookup));
        EXPECT_EQ(viaHandle, viaArg);
        EXPECT_EQ(viaHandle, viaLookup);
        return viaHandle;
    }
};

TEST_F(ScriptEngineHandleTest, AnInstanceNeverHoldsTheAddressAndGoesNullWithTheObject) {
    auto* thing = new TEngineThing();
    ASSERT_TRUE(ScriptBind::PushEngineObject(vm(), "TThing", thing));
    const ScriptObject held(vm()->Top());
    void* word = held.Instance()->m_pUserPointer;
    EXPECT_NE(word, static_cast<void*>(thing));
    EXPECT_TRUE(ScriptHandles::IsHandleWord(reinterpret_cast<uintptr_t>(word)));
    EXPECT_EQ(ResolveAllWays(), thing);

    // Each push is a new instance of the same object, under the same handle.
    ASSERT_TRUE(ScriptBind::PushEngineObject(vm(), "TThing", thing));
    EXPECT_NE(vm()->Top().m_Payload, held.m_Payload);
    EXPECT_EQ(vm()->Top().Instance()->m_pUserPointer, word);
    vm()->Pop();

    // The engine destroys the object on another thread: the script's instance now reads null.
    std::thread([thing] { delete thing; }).join();
    EXPECT_EQ(ResolveAllWays(), nullptr);

    // A new object that takes the freed slot is never reached through the old instance.
    auto* successor = new TEngineThing();
    ASSERT_TRUE(ScriptBind::PushEngineObject(vm(), "TThing", successor));
    EXPECT_EQ(ResolveAllWays(), successor);
    vm()->Pop();
    EXPECT_EQ(ResolveAllWays(), nullptr);
    vm()->Pop();
    delete successor;

    // A null engine object gives an instance holding null.
    ASSERT_TRUE(ScriptBind::PushEngineObject(vm(), "TThing", static_cast<TEngineThing*>(nullptr)));
    EXPECT_EQ(ResolveAllWays(), nullptr);
    vm()->Pop();
}

TEST_F(ScriptEngineHandleTest, ScriptsKeepingAnInstanceSurviveTheObject) {
    const uint32_t live = ScriptHandles::LiveCount();
    auto* thing = new TEngineThing();
    ASSERT_TRUE(ScriptBind::PushEngineObject(vm(), "TThing", thing));
    Root().SetValue(ScriptVM::CreateString("kept"), vm()->Top());
    vm()->Pop();
    EXPECT_EQ(ScriptHandles::LiveCount(), live + 1);
    delete thing;
    EXPECT_EQ(ScriptHandles::LiveCount(), live);
    EXPECT_EQ(Global("kept").GetInstanceUP(), nullptr);
    vm()->Push(Global("kept"));
    EXPECT_EQ(ScriptBind::GetInstanceArg(vm(), -1, ThingTag()), nullptr);
    vm()->Pop();
}

TEST(ScriptHandleTargetTest, CopiesTakeHandlesOfTheirOwn) {
    TEngineThing original;
    const uintptr_t word = original.GetScriptHandle(&original);
    EXPECT_EQ(original.GetScriptHandle(&original), word);
    TEngineThing copy(original);
    EXPECT_FALSE(copy.HasScriptHandle());
    const uintptr_t copyWord = copy.GetScriptHandle(&copy);
    EXPECT_NE(copyWord, word);
    EXPECT_EQ(ScriptHandles::Resolve(copyWord), &copy);
    EXPECT_EQ(ScriptHandles::Resolve(word), &original);
}

}  // namespace
