// The animation classes through scripts: building and driving a blend tree, and nodes dying with their skeleton.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ScriptBindToys.h"
#include "anim/AnimNodeAnimation.h"
#include "anim/AnimNodes.h"
#include "anim/AnimScriptApi.h"
#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "core/MemoryTags.h"
#include "resources/HavokRes.h"
#include "script/bind/ScriptNativeInstance.h"

namespace ScriptAnimationTestLocal {

using namespace physkit;

// Three bones; "walk" moves the root from 0 to 2 along X over a second.
Packfile* BuildScriptAnimPackfile(const String& name) {
    const std::string n = name.c_str();
    // "body" yields the skeleton alone, "walk" the same skeleton plus an animation and its
    // binding. Other names give null.
    if (n != "body" && n != "walk") {
        return nullptr;
    }
    auto c = std::make_unique<AnimationContainer>();
    auto s = std::make_unique<Skeleton>();
    s->bones = {{"root", -1, false}, {"spine", 0, false}, {"arm", 1, false}};
    s->referencePose.resize(3);
    c->skeletons.push_back(std::move(s));
    if (n == "walk") {
        auto a = std::make_unique<Animation>();
        a->duration = 1.0f;
        a->frameCount = 2;
        a->transformTrackCount = 3;
        // One transform per track and frame, frame after frame: 2 frames * 3 tracks = 6. Index 3
        // is therefore frame 1, track 0, which the binding below maps to bone 0, the root.
        a->transforms.resize(6);
        a->transforms[3].translation.x = 2.0f;
        auto b = std::make_unique<AnimationBinding>();
        // The binding keeps a raw pointer, so the animation must stay in the same container.
        // Moving the unique_ptr afterwards does not move the animation itself.
        b->animation = a.get();
        b->transformTrackToBone = {0, 1, 2};
        c->animations.push_back(std::move(a));
        c->bindings.push_back(std::move(b));
    }
    Packfile* file = new Packfile();
    file->Add(std::move(c));
    return file;
}

// Gives each test a skeleton built from the in-memory packfiles and shows it to scripts as the
// global "skel". Scripts and C++ work on the same object, so a test can change it from one side
// and check it from the other.
class ScriptAnimationTest : public ScriptBindToyTest {
protected:
    void SetUp() override {
        ScriptBindToyTest::SetUp();
        // The loader has to be in place before Create asks for "body", which exists only in
        // memory.
        previous = SetHavokPackfileLoader(BuildScriptAnimPackfile);
        skeleton.Create(String("body"), -1);
        ASSERT_TRUE(ScriptBind::PushEngineObject(g_pScriptVM, "CAnimAnimatedSkeleton", &skeleton));
        Root().SetObjectByName("skel", g_pScriptVM->Top());
        g_pScriptVM->Pop();
    }
    void TearDown() override {
        // Teardown runs backwards: skeleton, cached resources, loader, then the VM. Some tests
        // have already destroyed the skeleton, so Destroy must cope with a second call.
        skeleton.Destroy();
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(previous);
        ScriptBindToyTest::TearDown();
    }

    HavokPackfileLoader previous = nullptr;
    CAnimAnimatedSkeleton skeleton;
};

// Walk follows master weight 1, set to 0.5, so its weight reads 0.5. The other queries probe the
// limits: weight 7 of 2 reads 0, child 5 of 1 is a null node, and an unknown attachment point
// gives X = 0.
TEST_F(ScriptAnimationTest, ScriptsBuildAndDriveATree) {
    ASSERT_TRUE(
        Run("skel.SetBlendTreeMasterWeightsCount(2)\n"
            "blend <- CAnimNode.CreateAnimNodeBlend(skel)\n"
            "walk <- CAnimNode.CreateAnimNodeAnimation(skel, \"walk\", true)\n"
            "blend.AddChild(walk)\n"
            "walk.SetMasterWeight(1)\n"
            "skel.SetBlendTreeMasterWeight(1, 0.5)\n"
            "skel.SetBlendTreeRoot(blend)\n"
            "walk.DynamicActivate(skel)\n"
            "name <- walk.GetAnimationName()\n"
            "handle <- walk.GetAnimation()\n"
            "weight <- walk.GetWeight()\n"
            "index <- walk.GetMasterWeightIndex()\n"
            "outside <- skel.GetBlendTreeMasterWeight(7)\n"
            "childIsAnimation <- !CAnimNodeAnimation.IsNull(blend.GetChildren(0).AsAnimationNode())\n"
            "blendIsNoAnimation <- CAnimNodeAnimation.IsNull(blend.AsAnimationNode())\n"
            "pastEnd <- CAnimNode.IsNull(blend.GetChildren(5))\n"
            "rootChildren <- skel.GetBlendTreeRoot().GetChildrenCount()\n"
            "noPoint <- skel.GetAttachmentGlobalPosition(\"nope\").X\n"
            "length <- CAnimNode.GetAnimationLengthStatic(\"walk\")\n"));
    EXPECT_EQ(GlobalText("name"), "walk");
    // The cast is unchecked and relies on walk sitting at index 2 of the skeleton's nodes. A
    // change in the order or number of nodes made before it breaks this line.
    EXPECT_EQ(Global("handle").Integer(),
              int32_t(static_cast<CAnimNodeAnimation*>(skeleton.GetNodes()[2])->GetAnimation()));
    EXPECT_FLOAT_EQ(Global("weight").Float(), 0.5f);
    EXPECT_EQ(Global("index").Integer(), 1);
    EXPECT_EQ(Global("outside").Float(), 0.0f);
    EXPECT_TRUE(Global("childIsAnimation").Integer());
    EXPECT_TRUE(Global("blendIsNoAnimation").Integer());
    EXPECT_TRUE(Global("pastEnd").Integer());
    EXPECT_EQ(Global("rootChildren").Integer(), 1);
    EXPECT_EQ(Global("noPoint").Float(), 0.0f);
    EXPECT_FLOAT_EQ(Global("length").Float(), 1.0f);
    // Activated by the root and once more by the script: the kit skeleton holds the control twice.
    EXPECT_EQ(skeleton.GetAnimatedSkeleton()->GetAnimationControlCount(), 2);

    // Half a second into the one-second animation puts the position at 0.5, short of the end, so
    // wrapping plays no part.
    skeleton.UpdateControls(0.5f);
    ASSERT_TRUE(Run("time <- CAnimNode.GetPosition(walk)\ncomputed <- walk.GetComputedWeight()"));
    EXPECT_FLOAT_EQ(Global("time").Float(), 0.5f);
    EXPECT_FLOAT_EQ(Global("computed").Float(), 0.5f);
}

// Script variables outlive the nodes they refer to. A call through such a variable must raise a
// script error, not reach freed memory. The skeleton object itself is a fixture member and
// survives Destroy, so "skel" stays usable.
TEST_F(ScriptAnimationTest, NodesOfADestroyedSkeletonAreDeadToScripts) {
    ASSERT_TRUE(
        Run("blend <- CAnimNode.CreateAnimNodeBlend(skel)\n"
            "slot <- CAnimNode.CreateAnimNodeAnimationSlot(skel)\n"
            "loaded <- slot.LoadAnimation(\"walk\", false)\n"));
    EXPECT_TRUE(Global("loaded").Integer());
    skeleton.Destroy();
    EXPECT_EQ(ErrorOf("blend.GetWeight()"), "the native object is null or deleted");
    EXPECT_EQ(ErrorOf("slot.LoadAnimation(\"walk\", true)"), "the native object is null or deleted");
    EXPECT_EQ(ErrorOf("skel.SetBlendTreeActive(true)"), "<none>") << "the emptied skeleton still answers";
    // IsNull answers true for a dead node and raises no error, so scripts can test before calling.
    // The node made here belongs to the emptied skeleton and goes with the Destroy in TearDown.
    ASSERT_TRUE(
        Run("dead <- CAnimNode.IsNull(blend)\nfreshIsNull <- CAnimNode.IsNull(CAnimNode.CreateAnimNodeBlend(skel))"));
    EXPECT_TRUE(Global("dead").Integer());
    EXPECT_FALSE(Global("freshIsNull").Integer()) << "an empty skeleton still owns new nodes";
}

TEST_F(ScriptAnimationTest, EveryNodeTheScriptsMakeLivesUnderTheAnimationTag) {
    const auto counter = [](uint32_t record) {
        // Flush first, so that allocations still counted per thread show up in the shared record
        // read next.
        g_memoryManager->FlushThreadStats();
        return g_memoryStats[record].first.load();
    };
    // Each tag has two neighbouring records: tag 3, for example, would use 6 for bytes requested
    // and 7 for bytes held.
    const uint32_t requested = 2 * MEMTAG_ANIMATION, held = 2 * MEMTAG_ANIMATION + 1;
    // The override case needs a and b as inputs. Making them before the counters are read keeps
    // them out of the measured sizes.
    ASSERT_TRUE(Run("a <- CAnimNode.CreateAnimNodeBlend(skel); b <- CAnimNode.CreateAnimNodeBlend(skel)"));
    // The override also holds three per-bone arrays of the skeleton's three bones.
    const struct {
        const char* creator;
        size_t bytes;
    } cases[] = {
        {"CAnimNode.CreateAnimNodeBlend(skel)", sizeof(CAnimNodeBlend)},
        {"CAnimNode.CreateAnimNodeAnimation(skel, \"walk\", true)", sizeof(CAnimNodeAnimation)},
        {"CAnimNode.CreateAnimNodeAnimationSlot(skel)", sizeof(CAnimNodeAnimationSlot)},
        {"CAnimNode.CreateAnimNodeSelect(skel)", sizeof(CAnimNodeSelect)},
        {"CAnimNode.CreateAnimNodeOverride(skel, a, b)", sizeof(CAnimNodeOverride) + 3 * 3 * sizeof(float)},
    };
    const uint64_t heldBefore = counter(held);
    for (const auto& c : cases) {
        const uint64_t before = counter(requested);
        ASSERT_TRUE(Run(std::string("n <- ") + c.creator));
        // The size is a lower bound, since a creator may allocate more under the same tag. Reading
        // "before" anew for each case keeps one creator's bytes from covering for another's.
        EXPECT_GE(counter(requested), before + c.bytes) << c.creator;
    }
    // The skeleton owns its nodes and gives their blocks back with itself.
    skeleton.Destroy();
    // The first reading already included a and b. Destroying the skeleton frees them along with
    // the nodes from the loop, so the count must fall strictly below it.
    EXPECT_LT(counter(held), heldBefore);
}

}  // namespace ScriptAnimationTestLocal
