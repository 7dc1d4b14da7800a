// The animated skeleton and its blend tree over packfiles built in memory: weights, fades, masks, leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/AnimEvents.h"
#include "anim/AnimNodeAnimation.h"
#include "anim/AnimNodes.h"
#include "anim/AnimTransformProcedure.h"
#include "anim/AnimatedSkeleton.h"
#include "resources/HavokRes.h"

namespace AnimTreeTestLocal {

using namespace physkit;

// Runs the animated skeleton and its blend nodes over small packfiles built in memory, with
// numbers simple enough to work out by hand. The fixture installs BuildAnimPackfile as the loader,
// and skeletons and clip nodes then ask it for content by name. Tests join nodes into a tree and
// set it as root, which hands the clip controls to the skeleton. UpdateControls passes weights and
// time down, and SamplePose turns the result into the pose that is read back. Agent events and the
// camera's field of view leave through static function pointers into logs that SetUp clears.
std::unique_ptr<Skeleton> Bones(bool fov, const char* firstName = "root") {
    auto s = std::make_unique<Skeleton>();
    s->bones = {{firstName, -1, false}, {"spine", 0, false}, {"arm", 1, false}};
    s->referencePose.resize(3);
    if (fov) {
        s->floatSlots = {"FOV"};
        s->referenceFloats = {90.0f};
    }
    return s;
}

// One animation of a second over the three bones (or the bones listed): the root moves along X from 0 to
// rootTo; extracted motion 0 -> 1 along X turning 90 degrees about Z when asked.
void AddClip(AnimationContainer& c, float rootTo, std::vector<int16_t> bones, bool motion) {
    auto a = std::make_unique<Animation>();
    a->duration = 1.0f;
    a->frameCount = 2;
    // The count and the loops below read the bone list, so it may be moved into the binding only
    // after them.
    a->transformTrackCount = uint32_t(bones.size());
    // Transforms are stored frame by frame, with the tracks side by side inside a frame.
    for (int f = 0; f < 2; ++f) {
        for (size_t t = 0; t < bones.size(); ++t) {
            QsTransform x;
            // The test is on the bone a track drives, not on the track's number, so a clip whose
            // list leaves out bone 0 does not move at all.
            x.translation.x = bones[t] == 0 && f == 1 ? rootTo : 0.0f;
            a->transforms.push_back(x);
        }
        if (motion) {
            QsTransform m;
            m.translation.x = float(f);
            // A quarter turn about Z has a half angle of 45 degrees, whose sine and cosine are
            // both sqrt(0.5); here the scalar part is last.
            m.rotation = f == 0 ? Quaternion{} : Quaternion{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
            a->extractedMotion.push_back(m);
        }
    }
    auto b = std::make_unique<AnimationBinding>();
    // Taken before the clip is moved into the container; the move changes the owner but not the
    // clip's address.
    b->animation = a.get();
    b->transformTrackToBone = std::move(bones);
    c.animations.push_back(std::move(a));
    c.bindings.push_back(std::move(b));
}

Packfile* BuildAnimPackfile(const String& name) {
    const std::string n = name.c_str();
    auto c = std::make_unique<AnimationContainer>();
    // Leaves the container without a skeleton, a different failure from an unknown name, which
    // gives no packfile at all.
    if (n == "empty") {
    } else if (n == "skel" || n == "fovskel") {
        c->skeletons.push_back(Bones(n == "fovskel"));
    } else if (n == "walk" || n == "anims\\npc\\walk.hkx") {
        c->skeletons.push_back(Bones(false));
        AddClip(*c, 2.0f, {0, 1, 2}, true);
    } else if (n == "run") {
        c->skeletons.push_back(Bones(false));
        AddClip(*c, 4.0f, {0, 1, 2}, false);
    } else if (n == "upper") {
        c->skeletons.push_back(Bones(false));
        // Track 0 drives the arm and track 1 the spine, so track and bone numbers differ and
        // mixing them up shows in the weights.
        AddClip(*c, 0.0f, {2, 1}, false);
    } else if (n == "two") {
        c->skeletons.push_back(Bones(false));
        AddClip(*c, 1.0f, {0, 1, 2}, false);
        AddClip(*c, 1.0f, {0, 1, 2}, false);
    } else if (n == "other") {
        // The first bone's name differs from "root", which makes this clip unfit for the test
        // skeleton although the bone count is the same.
        c->skeletons.push_back(Bones(false, "pelvis"));
        AddClip(*c, 1.0f, {0, 1, 2}, false);
    } else {
        return nullptr;
    }
    Packfile* file = new Packfile();
    file->Add(std::move(c));
    return file;
}

// The hook is a plain function pointer, so the log has to be static. A call becomes one row of
// floats: owner, code, handle, delta and wraps, at indexes 0 to 4.
struct AgentEventLog {
    static inline std::vector<std::vector<float>> calls;
    static void Record(int32_t owner, int32_t code, int32_t handle, float delta, int32_t wraps) {
        calls.push_back({float(owner), float(code), float(handle), delta, float(wraps)});
    }
};

// Stands in for the camera. The value is in radians, and -1 means that nothing has been set since
// SetUp.
struct FovLog {
    static inline bool enabled = false;
    static inline float value = -1.0f;
    static bool Enabled() { return enabled; }
    static void Set(float radians) { value = radians; }
};

// A node that counts the weight passes it receives.
class CountingNode : public CAnimNode {
public:
    // Registers itself with the skeleton, which from then on deletes it like the other nodes, so
    // tests create it with new and let go.
    explicit CountingNode(CAnimAnimatedSkeleton* owner) : CAnimNode(owner) { owner->AddNode(this, false); }
    void UpdateWeights(float parentWeight, float*, float*) override {
        ++passes;
        lastWeight = parentWeight;
        computedWeight = GetWeight() * parentWeight;
    }
    int passes = 0;
    float lastWeight = -1.0f;
};

// Holds one skeleton and resets the static logs before each test, because they would otherwise
// keep the calls of the test before.
class AnimTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = SetHavokPackfileLoader(BuildAnimPackfile);
        AgentEventLog::calls.clear();
        CAnimAnimationListener::s_agentEvent = AgentEventLog::Record;
        FovLog::enabled = false;
        FovLog::value = -1.0f;
        CAnimAnimatedSkeleton::s_cameraAnimatedFovEnabled = FovLog::Enabled;
        CAnimAnimatedSkeleton::s_setCameraFov = FovLog::Set;
    }
    void TearDown() override {
        // The skeleton is destroyed before the resources it uses, and the previous loader comes
        // back last.
        skeleton.Destroy();
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(previous);
    }
    // Track weight of the bone's track in the node's control.
    static int TrackWeight(CAnimNodeAnimation* node, int track) { return node->GetControl()->GetTrackWeight(track); }

    HavokPackfileLoader previous = nullptr;
    CAnimAnimatedSkeleton skeleton;
};

TEST_F(AnimTreeTest, SkeletonWithoutPackfileAnswersNeutrally) {
    // One name has no packfile and the other a packfile without a skeleton. Both must leave an
    // object whose methods can still be called and give neutral answers.
    for (const char* name : {"missing", "empty"}) {
        skeleton.Create(String(name), 3);
        EXPECT_FALSE(skeleton.IsValid()) << name;
        EXPECT_EQ(skeleton.FindBone("root"), -1);
        EXPECT_EQ(skeleton.FindFloatSlot("FOV"), -1);
        EXPECT_EQ(skeleton.GetFloatSlotValue(0), 0.0f);
        EXPECT_EQ(skeleton.GetBlendTreeRoot(), nullptr);
        skeleton.SetBlendTreeRoot(nullptr);
        skeleton.SetBlendTreeActive(true);
        skeleton.UpdateControls(0.1f);
        skeleton.SamplePose(nullptr, true);
        Vec3 p;
        Vec4 q;
        skeleton.GetRootBoneTransform(p, q);
        // The identity rotation has 1 in x because the scalar part comes first in this Vec4,
        // unlike in the packfile's quaternions.
        EXPECT_EQ(q.x, 1.0f);
        EXPECT_EQ(skeleton.GetMotionVelocity(0.1f).x, 0.0f);
        skeleton.Destroy();
    }
}

TEST_F(AnimTreeTest, WeightModesAndMasterWeights) {
    skeleton.Create(String("skel"), -1);
    ASSERT_TRUE(skeleton.IsValid());
    skeleton.SetBlendTreeMasterWeightsCount(1);
    auto* node = new CAnimNodeBlend(&skeleton);
    struct Case {
        int lo, pk, hi;
        float master, expected;
    };
    // The remap is a triangle that is 0 at low, 1 at the peak and 0 at high. With -10, 0, 10 a
    // master of -5 gives (-5 + 10) / 10 = 0.5, and 20 lies outside and gives 0. When all three are
    // equal, the peak itself gives 1 and other values 0, with no division by the zero width.
    for (const Case& c : {Case{-10, 0, 10, -5, 0.5f}, Case{-10, 0, 10, 0, 1}, Case{-10, 0, 10, 5, 0.5f},
                          Case{-10, 0, 10, 20, 0}, Case{0, 0, 0, 0, 1}, Case{0, 0, 0, -1, 0}}) {
        node->SetMasterWeightRemapped(0, float(c.lo), float(c.pk), float(c.hi));
        skeleton.SetBlendTreeMasterWeight(0, c.master);
        EXPECT_FLOAT_EQ(node->GetWeight(), c.expected) << c.lo << " " << c.pk << " " << c.hi << " @ " << c.master;
    }
    // The limits are kept as small signed integers: 300 is clamped to 127, while -4.7 and 2.9 lose
    // their fraction toward zero and become -4 and 2.
    node->SetMasterWeightRemapped(0, 300.0f, -4.7f, 2.9f);
    EXPECT_EQ(node->remapLow, 127);
    EXPECT_EQ(node->remapPeak, -4);
    EXPECT_EQ(node->remapHigh, 2);

    // Weight and index apart: a direct weight write leaves the master index alone.
    node->SetMasterWeight(0);
    node->SetWeight(12345.0f);
    EXPECT_EQ(node->GetMasterWeightIndex(), 0);
    skeleton.SetBlendTreeMasterWeight(0, 0.25f);
    EXPECT_FLOAT_EQ(node->GetWeight(), 0.25f);
    // Out of range: reads 0, writes ignored.
    node->SetMasterWeight(7);
    EXPECT_EQ(node->GetWeight(), 0.0f);
    skeleton.SetBlendTreeMasterWeight(7, 1.0f);
    EXPECT_EQ(skeleton.GetBlendTreeMasterWeight(7), 0.0f);

    // Setting the count starts the weights afresh: index 0 held 0.25 and reads 0 afterwards.
    skeleton.SetBlendTreeMasterWeightsCount(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(skeleton.GetBlendTreeMasterWeight(i), 0.0f);
    }
}

TEST_F(AnimTreeTest, SelectFadesSwitchesAndCompletesOnDeactivate) {
    skeleton.Create(String("skel"), -1);
    auto* select = new CAnimNodeSelect(&skeleton);
    for (int i = 0; i < 3; ++i) {
        select->AddChild(new CountingNode(&skeleton));
    }
    select->Switch(0, 0.0f);
    // A fade of 0.5 seconds moves the old entry down and the new one up together, so both stand at
    // 0.5 after 0.25 seconds.
    select->Switch(1, 0.5f);
    select->Advance(0.25f);
    EXPECT_FLOAT_EQ(select->entries[0].current, 0.5f);
    EXPECT_FLOAT_EQ(select->entries[1].current, 0.5f);
    select->Advance(0.25f);
    // This step goes past the end of the fade; the weights stop at 0 and 1 instead of
    // overshooting.
    select->Advance(0.25f);
    EXPECT_FLOAT_EQ(select->entries[0].current, 0.0f);
    EXPECT_FLOAT_EQ(select->entries[1].current, 1.0f);
    // The description shows the weight from the last weight pass, and none has run yet, hence
    // 0.00.
    EXPECT_EQ(std::string(select->GetDescription().c_str()), "Select ( weight: 0.00, target: 1 )");

    select->Switch(2, 0.0f);
    EXPECT_EQ(select->entries[1].current, 0.0f);
    EXPECT_EQ(select->entries[2].current, 1.0f);
    // Sets the weight of one entry, and with a time of 0 it takes effect at once.
    select->BlendNodeWeight(0, 0.3f, 0.0f);
    EXPECT_FLOAT_EQ(select->entries[0].current, 0.3f);
    select->BlendNodeWeight(9, 1.0f, 0.0f);  // ignored
    EXPECT_EQ(select->GetChildren(9), nullptr);

    select->Switch(0, 1.0f);
    select->Advance(0.1f);
    // Only 0.1 of a one-second fade has passed. Deactivating jumps to the targets, so a
    // half-finished fade is not left standing while the tree is off.
    select->Deactivate();
    EXPECT_EQ(select->entries[0].current, 1.0f);
    EXPECT_EQ(select->entries[2].current, 0.0f);

    // Weight pass hands current x weight to each child.
    select->UpdateWeights(0.5f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(static_cast<CountingNode*>(select->GetChildren(0))->lastWeight, 0.5f);
    EXPECT_FLOAT_EQ(static_cast<CountingNode*>(select->GetChildren(1))->lastWeight, 0.0f);
}

TEST_F(AnimTreeTest, BlendSkipsAZeroSubtreeAndNullChildren) {
    skeleton.Create(String("skel"), -1);
    auto* blend = new CAnimNodeBlend(&skeleton);
    auto* child = new CountingNode(&skeleton);
    blend->AddChild(nullptr);
    blend->AddChild(child);
    // A null child keeps its place and is counted; the weight pass has to step over it.
    EXPECT_EQ(blend->GetChildrenCount(), 2);
    // With a weight of zero before and after, there is nothing new to hand down, so the child is
    // not visited. The later pass at 0.5 reaches it once.
    blend->UpdateWeights(0.0f, nullptr, nullptr);
    blend->UpdateWeights(0.0f, nullptr, nullptr);
    EXPECT_EQ(child->passes, 0);
    blend->UpdateWeights(0.5f, nullptr, nullptr);
    EXPECT_EQ(child->passes, 1);
    EXPECT_EQ(std::string(blend->GetDescription().c_str()), "Blend ( weight: 0.50 )");
    blend->Deactivate();
    EXPECT_EQ(blend->GetComputedWeight(), 0.0f);

    // An active root without child does nothing.
    skeleton.SetBlendTreeActive(true);
    skeleton.UpdateControls(0.1f);
    // The skeleton has a root node of its own even when no tree was set; SetBlendTreeRoot puts the
    // given node below it.
    EXPECT_EQ(std::string(skeleton.GetBlendTreeRoot()->GetDescription().c_str()), "Blend tree root");
}

TEST_F(AnimTreeTest, OverrideSplitsBonesByMaskAndBalance) {
    skeleton.Create(String("skel"), -1);
    auto* base = new CountingNode(&skeleton);
    auto* over = new CountingNode(&skeleton);
    auto* node = new CAnimNodeOverride(&skeleton, base, over);
    // Index 0 answers the base, and even an index past the two inputs answers the override.
    EXPECT_EQ(node->GetChildren(5), over);
    EXPECT_EQ(node->GetChildren(0), base);
    // Masks the spine and what hangs below it, so the arm gets 1 as well while the root stays at
    // 0.
    node->OverrideBoneHierarchy(String("spine"), 1.0f);
    EXPECT_EQ(node->mask[0], 0.0f);
    EXPECT_EQ(node->mask[2], 1.0f);
    node->OverrideBone(String("nope"), 5.0f);

    float bones[3] = {1, 1, 1};
    float scale = 1.0f;
    node->SetBalance(0.0f, 0.0f);
    node->UpdateWeights(1.0f, bones, &scale);
    EXPECT_EQ(over->lastWeight, 0.0f);
    EXPECT_EQ(base->lastWeight, 1.0f);

    node->SetBalance(1.0f, 0.0f);
    node->OverrideBone(String("root"), 1.0f);
    // With mask and balance both 1 on the three bones, the base's share is 1 - 1 * 1 = 0 for each
    // of them. The motion scale grows from 1 by the root's mask times the balance, giving 2.
    node->UpdateWeights(1.0f, bones, &scale);
    for (float w : node->inputWeights) {
        EXPECT_EQ(w, 0.0f);
    }
    EXPECT_FLOAT_EQ(scale, 2.0f) << "the override's share of the root bone adds to the motion";

    // The time is that of a full change from 0 to 1, so 2 seconds means 0.5 per second. From 1 the
    // balance is 0.75 after half a second and reaches 0.5 after one, where it stays.
    node->SetBalance(0.5f, 2.0f);
    node->Advance(0.5f);
    EXPECT_FLOAT_EQ(node->GetBalance(), 0.75f);
    node->Advance(0.5f);
    EXPECT_FLOAT_EQ(node->GetBalance(), 0.5f);
    node->Advance(0.5f);
    EXPECT_FLOAT_EQ(node->GetBalance(), 0.5f);
    EXPECT_EQ(std::string(node->GetDescription().c_str()), "Override ( balance: 0.50, weight: 1.00 )");
}

TEST_F(AnimTreeTest, TreeDrivesControlsIntoThePose) {
    skeleton.Create(String("skel"), 42);
    skeleton.SetBlendTreeMasterWeightsCount(1);
    auto* blend = new CAnimNodeBlend(&skeleton);
    auto* walk = new CAnimNodeAnimation(&skeleton, String("walk"), true);
    auto* run = new CAnimNodeAnimation(&skeleton, String("run"), false);
    // Its skeleton does not match, so the node stays in the tree without a control or a handle.
    // That is why setting the root below adds two controls for three children.
    auto* bad = new CAnimNodeAnimation(&skeleton, String("other"), true);
    blend->AddChild(walk);
    blend->AddChild(run);
    blend->AddChild(bad);
    EXPECT_EQ(std::string(bad->GetDescription().c_str()), "Animation invalid");
    EXPECT_EQ(bad->GetAnimation(), 0);
    ASSERT_NE(walk->GetControl(), nullptr);
    EXPECT_NE(walk->GetAnimation(), 0);
    EXPECT_NE(walk->GetAnimation(), run->GetAnimation());
    EXPECT_EQ(walk->GetControl()->GetEaseWeight(), 0.0f) << "eased out until activated";

    skeleton.SetBlendTreeRoot(blend);
    EXPECT_EQ(skeleton.GetAnimatedSkeleton()->GetAnimationControlCount(), 2);
    skeleton.UpdateControls(0.5f);
    skeleton.SamplePose(nullptr, false);
    // Both at weight 1 and half way: roots at 1 and 2 blend to 1.5.
    Vec3 p;
    Vec4 q;
    skeleton.GetRootBoneTransform(p, q);
    EXPECT_FLOAT_EQ(p.x, 1.5f);
    EXPECT_EQ(q.x, 1.0f);
    float matrices[48];
    skeleton.GetBoneMatrices(matrices, 3);
    // A matrix takes 16 floats, column by column, so element 12 is the X translation of the first
    // bone.
    EXPECT_FLOAT_EQ(matrices[12], 1.5f) << "translation in the fourth column";

    // Inactive: control weights stay, no pass and no time step.
    skeleton.SetBlendTreeActive(false);
    EXPECT_EQ(walk->GetComputedWeight(), 0.0f);
    EXPECT_EQ(walk->GetControl()->GetMasterWeight(), 1.0f);
    skeleton.UpdateControls(0.25f);
    EXPECT_FLOAT_EQ(walk->GetLocalTime(), 0.5f);

    // Speeds: a stopped animation stays stopped under an override, SetSpeed starts it.
    run->SetSpeed(0.0f);
    blend->RecursiveOverrideSpeed(2.0f);
    EXPECT_EQ(walk->GetSpeed(), 2.0f);
    EXPECT_EQ(run->GetSpeed(), 0.0f);
    // Unlike the override of speeds, SetSpeed on the blend also reaches children that were
    // stopped.
    blend->SetSpeed(2.0f);
    EXPECT_EQ(run->GetSpeed(), 2.0f);

    // The one-shot wraps once and holds; the looping one reports its wraps under the owner id.
    skeleton.SetBlendTreeActive(true);
    skeleton.UpdateControls(0.5f);  // walk 1.5 -> wraps; run 1.5 -> ends
    // At speed 2 a step of 0.5 adds a full second, from 0.5 to 1.5. The clip lasts one second, so
    // the one-shot is held at 1.0 while the looping clip wraps.
    EXPECT_FLOAT_EQ(run->GetLocalTime(), 1.0f);
    ASSERT_EQ(AgentEventLog::calls.size(), 2u);
    EXPECT_EQ(AgentEventLog::calls[0][0], 42.0f);
    EXPECT_EQ(AgentEventLog::calls[0][1], 8.0f);
    EXPECT_EQ(AgentEventLog::calls[0][4], 1.0f);

    // A second root setting adds every control again: events come twice.
    AgentEventLog::calls.clear();
    skeleton.SetBlendTreeRoot(blend);
    // The controls from the first setting are not taken out, so two become four. Code that sets a
    // root again has to reckon with this.
    EXPECT_EQ(skeleton.GetAnimatedSkeleton()->GetAnimationControlCount(), 4);
    skeleton.UpdateControls(0.5f);
    EXPECT_EQ(AgentEventLog::calls.size(), 2u);
    EXPECT_EQ(AgentEventLog::calls[0][2], float(walk->GetAnimation()));

    // Master weight 0 reports nothing.
    AgentEventLog::calls.clear();
    blend->SetWeight(0.0f);
    skeleton.UpdateControls(0.5f);
    skeleton.UpdateControls(0.5f);
    EXPECT_TRUE(AgentEventLog::calls.empty());
}

TEST_F(AnimTreeTest, PartialBindingWeightsTracksByTheirBones) {
    skeleton.Create(String("skel"), -1);
    auto* upper = new CAnimNodeAnimation(&skeleton, String("upper"), true);
    auto* node = new CAnimNodeOverride(&skeleton, new CAnimNodeBlend(&skeleton), upper);
    node->OverrideBone(String("arm"), 1.0f);
    node->OverrideBone(String("spine"), 0.5f);
    skeleton.SetBlendTreeRoot(node);
    skeleton.UpdateControls(0.1f);
    // Track weights are bytes. A mask of 1 gives 255, and 0.5 gives 127.5, which is cut to 127.
    EXPECT_EQ(TrackWeight(upper, 0), 255) << "track 0 drives the arm";
    EXPECT_EQ(TrackWeight(upper, 1), 127) << "track 1 drives the spine";
}

TEST_F(AnimTreeTest, SlotLoadsDescribesAndQueries) {
    skeleton.Create(String("skel"), 1);
    auto* slot = new CAnimNodeAnimationSlot(&skeleton);
    EXPECT_FALSE(slot->LoadAnimation(String("missing"), true));
    // Mixed separators are accepted, and the path names the same file as the all-slash form used
    // below.
    ASSERT_TRUE(slot->LoadAnimation(String("anims\\npc/walk.hkx"), true));
    skeleton.SetBlendTreeRoot(slot);
    slot->SetWeight(0.5f);
    skeleton.UpdateControls(0.25f);
    EXPECT_EQ(std::string(slot->GetDescription().c_str()),
              "Animation walk.hkx ( weight: 0.5, progress: 0.25, speed: 1 )");
    const int32_t handle = slot->GetAnimation();
    // The same file with the same looping flag returns false and keeps the time, so false does not
    // by itself mean that the slot is empty.
    EXPECT_FALSE(slot->LoadAnimation(String("anims/npc/walk.hkx"), true)) << "nothing changes";
    EXPECT_FLOAT_EQ(slot->GetLocalTime(), 0.25f);
    // Changing just the looping flag replaces the control: time restarts at 0, a new handle is
    // given out and the old one no longer resolves.
    EXPECT_TRUE(slot->LoadAnimation(String("anims/npc/walk.hkx"), false));
    EXPECT_EQ(slot->GetLocalTime(), 0.0f);
    EXPECT_NE(slot->GetAnimation(), handle);
    EXPECT_EQ(CAnimAnimationControl::FromHandle(uint32_t(handle)), nullptr);
    EXPECT_FALSE(slot->LoadAnimation(String("other"), true)) << "another skeleton";
    // A failed load does not keep the previous clip; the slot ends up with no animation and handle
    // 0.
    EXPECT_EQ(slot->GetAnimation(), 0);

    EXPECT_FLOAT_EQ(CAnimNodeAnimation::GetAnimationLengthStatic(String("walk")), 1.0f);
    // This packfile holds two clips, so no single length can be given and the answer is 0.
    EXPECT_EQ(CAnimNodeAnimation::GetAnimationLengthStatic(String("two")), 0.0f);
    auto* walk = new CAnimNodeAnimation(&skeleton, String("walk"), true);
    EXPECT_FLOAT_EQ(walk->GetAnimationTransposition(0.5f).x, 0.5f);
    const Vec4 turn = walk->GetAnimationRotation(1.0f);
    EXPECT_NEAR(turn.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(turn.w, -std::sqrt(0.5f), 1e-5f) << "engine convention negates the vector part";
    EXPECT_EQ(slot->GetAnimationRotation(0.0f).x, 1.0f);
}

TEST_F(AnimTreeTest, MotionDeltaScalesTheTurnAndFovFollowsTheSlot) {
    skeleton.Create(String("skel"), -1);
    auto* walk = new CAnimNodeAnimation(&skeleton, String("walk"), true);
    auto* node = new CAnimNodeOverride(&skeleton, walk, nullptr);
    node->OverrideBone(String("root"), -0.5f);  // motionScale 1 - 0.5
    skeleton.SetBlendTreeRoot(node);
    // A tiny step is enough to run the weight pass that works out the motion scale. The time is
    // then put back to 0, so that the delta below covers the whole clip.
    skeleton.UpdateControls(0.001f);
    ASSERT_FLOAT_EQ(skeleton.GetMotionScale(), 0.5f);
    walk->SetLocalTime(0.0f);
    Vec3 velocity;
    Vec4 rotation;
    // Over one second the clip moves 1 along X and turns 90 degrees; at scale 0.5 that leaves 0.5
    // and a 45 degree turn.
    skeleton.GetMotionDelta(1.0f, velocity, rotation);
    // Half of the quarter turn: cos(22.5 degrees) as the scalar part.
    EXPECT_NEAR(rotation.x, std::cos(float(M_PI) / 8.0f), 1e-4f);
    EXPECT_NEAR(velocity.x, 0.5f, 1e-4f);

    // No FOV slot: the camera is left alone even when enabled.
    FovLog::enabled = true;
    skeleton.SamplePose(nullptr, false);
    EXPECT_EQ(FovLog::value, -1.0f);
    // This skeleton has a FOV slot with a reference value of 90 degrees. With no animation set,
    // that value reaches the camera, converted to radians, while the slot itself keeps degrees.
    skeleton.Create(String("fovskel"), -1);
    skeleton.SamplePose(nullptr, false);
    EXPECT_FLOAT_EQ(FovLog::value, 90.0f * 0.017453292f);
    EXPECT_EQ(skeleton.FindFloatSlot("FOV"), 0);
    EXPECT_FLOAT_EQ(skeleton.GetFloatSlotValue(0), 90.0f);
}

TEST_F(AnimTreeTest, ANodeBecomingActiveCatchesUpOnTheFrameItMissed) {
    skeleton.Create(String("skel"), -1);
    auto* blend = new CAnimNodeBlend(&skeleton);
    auto* walk = new CAnimNodeAnimation(&skeleton, String("walk"), true);
    blend->AddChild(walk);
    CAnimNodeAnimation::SetupEvents(walk, 5, ScriptObject(), ScriptObject());
    ASSERT_NE(walk->GetEvents(), nullptr);
    CAnimEvent event;
    event.time = 0.1f;
    walk->GetEvents()->list->events.Add(event);
    // With no weight the clip's time still runs, but its events are held back, so the event at 0.1
    // is passed without entering the queue.
    blend->SetWeight(0.0f);
    skeleton.SetBlendTreeRoot(blend);
    skeleton.UpdateControls(0.3f);  // silent: the time moves on to 0.3
    EXPECT_TRUE(CAnimEvents::GetQueue().IsEmpty());
    blend->SetWeight(0.5f);
    skeleton.UpdateControls(0.1f);  // seeks back to 0.0, then plays to 0.3: the event at 0.1 passes
    EXPECT_EQ(CAnimEvents::GetQueue().Count(), 1u);
    skeleton.Destroy();  // the cursor goes before the shared lists
    CAnimEvents::Shutdown();
}

// Moves its bone along Y by a fixed offset, in either space; counts deletions and advances.
struct ShiftProcedure : IAnimTransformProcedure {
    ShiftProcedure(bool model, float by, int* deleted) : model(model), by(by), deleted(deleted) {}
    ~ShiftProcedure() override { ++*deleted; }
    bool IsModelSpace() const override { return model; }
    // Accepts any parameter name, so a false result from SetProcedureFloat comes from the skeleton
    // having no procedure on that bone.
    bool SetFloat(const char*, float value) override {
        by = value;
        return true;
    }
    void Advance(float dt) override { advanced += dt; }
    void Apply(CEntityBase*, QsTransform& t) override { t.translation.y += by; }
    bool model;
    float by;
    int* deleted;
    float advanced = 0.0f;
};

TEST_F(AnimTreeTest, ProceduresReplaceInPlaceAndDescendantsFollow) {
    skeleton.Create(String("skel"), -1);
    int deleted = 0;
    // There is no bone -1. The procedure is refused, yet deleted at once, so the skeleton takes
    // ownership even when it does not keep it.
    skeleton.SetProcedure(-1, new ShiftProcedure(false, 1.0f, &deleted));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(skeleton.GetProcedureCount(), 0);
    skeleton.SetProcedure(1, new ShiftProcedure(false, 1.0f, &deleted));
    auto* model = new ShiftProcedure(true, 10.0f, &deleted);
    skeleton.SetProcedure(0, model);
    auto* local = new ShiftProcedure(false, 2.0f, &deleted);
    skeleton.SetProcedure(1, local);  // replaces the first, keeps its place
    // One deletion is the refused procedure and the other the first one on bone 1, replaced by the
    // new one; the procedures on bones 0 and 1 remain.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(skeleton.GetProcedureCount(), 2);
    EXPECT_TRUE(skeleton.SetProcedureFloat(1, "by", 3.0f));
    EXPECT_FALSE(skeleton.SetProcedureFloat(2, "by", 3.0f));

    // Inactive tree: procedures still advance.
    skeleton.UpdateControls(0.5f);
    EXPECT_FLOAT_EQ(local->advanced, 0.5f);
    skeleton.SamplePose(nullptr, false);
    Skeleton const* bones = skeleton.GetSkeleton();
    ASSERT_NE(bones, nullptr);
    float m[48];
    skeleton.GetBoneMatrices(m, 3);
    EXPECT_FLOAT_EQ(m[13], 10.0f) << "root moved in model space";
    // Element 13 is the Y translation and 16 skips the root's matrix. The root's 10 is inherited
    // and the spine adds its local 3, changed from 2 above; the arm has no procedure and inherits
    // 13.
    EXPECT_FLOAT_EQ(m[16 + 13], 13.0f) << "spine follows and adds its local shift";
    EXPECT_FLOAT_EQ(m[32 + 13], 13.0f) << "the arm follows the spine";

    // Clearing deletes the procedure, which brings the count to 3. The second call finds nothing
    // on the bone and returns false.
    EXPECT_TRUE(skeleton.ClearProcedure(0));
    EXPECT_FALSE(skeleton.ClearProcedure(0));
    EXPECT_EQ(deleted, 3);
}

}  // namespace AnimTreeTestLocal
