// CHavokRes over packfiles built in memory: lookups, the translation lock, reloads, hull triangles and clones.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/physkit/PhysKitConstraint.h"
#include "resources/HavokRes.h"

namespace HavokResTestLocal {

using namespace physkit;

// Counts the loader's calls, which shows whether a Get read the packfile again or used what was
// loaded.
int g_loads = 0;
// While set, the loader returns null for every name, as if the file could not be read.
bool g_failLoads = false;

// Bone i has parent i - 1, so b0 gets -1 and is the root. Each bone gets one reference pose, which
// keeps the two arrays the same length.
std::unique_ptr<Skeleton> MakeChain(const char* name, int bones) {
    auto skeleton = std::make_unique<Skeleton>();
    skeleton->name = name;
    for (int i = 0; i < bones; ++i) {
        skeleton->bones.push_back(Bone{"b" + std::to_string(i), int16_t(i - 1), false});
        skeleton->referencePose.push_back(QsTransform{});
    }
    return skeleton;
}

std::unique_ptr<ShapeRecord> Cube(float half) {
    auto shape = std::make_unique<ShapeRecord>();
    shape->type = SHAPE_CONVEX_VERTICES;
    // The three low bits of i pick the sign of x, y and z: i = 5 (binary 101) gives (+half, -half,
    // +half). The eight values cover each corner once.
    for (int i = 0; i < 8; ++i) {
        shape->points.push_back({i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half, 0.0f});
    }
    return shape;
}

// Two skeletons (0: a five-bone chain with a branch), two animations, two mappers onto skeleton 0, a
// physics system of two bodies (one a transform over a list of three hulls) on a breakable hinge.
Packfile* BuildTestPackfile(const String& name) {
    // Counted before the checks, so failed loads are included in the total.
    ++g_loads;
    if (g_failLoads || name != String("actor")) {
        return nullptr;
    }
    Packfile* file = new Packfile();
    auto container = std::make_unique<AnimationContainer>();
    auto first = MakeChain("body", 4);
    // The branch is bone 4 and hangs from the root beside b1. Its pose is added too, to match the
    // bone count.
    first->bones.push_back(Bone{"branch", 0, false});
    first->referencePose.push_back(QsTransform{});
    container->skeletons.push_back(std::move(first));
    container->skeletons.push_back(MakeChain("other", 3));
    container->animations.push_back(std::make_unique<Animation>());
    container->animations.push_back(std::make_unique<Animation>());
    container->bindings.push_back(std::make_unique<AnimationBinding>());
    // One binding but two animations: a lookup for the single binding succeeds, while the one for
    // the single animation gives null.
    container->bindings.back()->animation = container->animations[0].get();
    // These plain pointers are taken before the container moves into the file. The move hands over
    // ownership without moving the skeletons, so the mappers can keep the pointers.
    Skeleton* body = container->skeletons[0].get();
    Skeleton* other = container->skeletons[1].get();
    file->Add(std::move(container));
    for (int i = 0; i < 2; ++i) {
        auto mapper = std::make_unique<SkeletonMapper>();
        mapper->skeletonA = i == 0 ? body : other;
        mapper->skeletonB = i == 0 ? other : body;
        file->Add(std::move(mapper));
    }
    // A second mapper from body to other. The container is object 0, so the mappers are objects 1,
    // 2 and 3, and both 1 and 3 match a search from body.
    auto late = std::make_unique<SkeletonMapper>();
    late->skeletonA = body;
    late->skeletonB = other;
    file->Add(std::move(late));

    auto data = std::make_unique<PhysicsData>();
    auto system = std::make_unique<PhysicsSystemRecord>();
    system->bodies.resize(2);
    auto list = std::make_unique<ShapeRecord>();
    list->type = SHAPE_LIST;
    for (int i = 0; i < 3; ++i) {
        list->children.push_back(Cube(0.5f + 0.1f * float(i)));
    }
    auto placed = std::make_unique<ShapeRecord>();
    placed->type = SHAPE_TRANSFORM;
    placed->children.push_back(std::move(list));
    system->bodies[0].shape = std::move(placed);
    system->bodies[1].shape = std::make_unique<ShapeRecord>();
    system->bodies[1].shape->radius = 0.5f;
    system->bodies[1].position = {2.0f, 0.0f, 0.0f, 0.0f};
    ConstraintRecord hinge;
    hinge.type = CONSTRAINT_LIMITED_HINGE;
    hinge.bodyA = 0;
    hinge.bodyB = 1;
    hinge.breakable = true;
    hinge.breakingThreshold = std::numeric_limits<float>::quiet_NaN();
    system->constraints.push_back(hinge);
    // The first push_back stored a copy, so this changes only the second constraint: one threshold
    // is NaN and the other 25.
    hinge.breakingThreshold = 25.0f;
    system->constraints.push_back(hinge);
    data->systems.push_back(std::move(system));
    file->Add(std::move(data));
    file->byteSize = 1234;
    return file;
}

class HavokResTest : public ::testing::Test {
protected:
    // The counter and the switch are globals that outlive a test, so each test starts by resetting
    // them. The loader in place before is kept for TearDown.
    void SetUp() override {
        g_loads = 0;
        g_failLoads = false;
        previous = SetHavokPackfileLoader(BuildTestPackfile);
    }
    void TearDown() override {
        // The resources go while the test's loader is still installed, and only then does the
        // earlier one come back.
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(previous);
    }
    HavokPackfileLoader previous = nullptr;
};

TEST_F(HavokResTest, MissingFileOrNoLoaderGivesNoResource) {
    EXPECT_EQ(g_havokResManager.Get(String("missing")), nullptr);
    // With no loader, even the name that would load gives null. TearDown restores the loader saved
    // in SetUp, so this does not reach other tests.
    SetHavokPackfileLoader(nullptr);
    EXPECT_EQ(g_havokResManager.Get(String("actor")), nullptr);
}

TEST_F(HavokResTest, LookupsFollowTheContainer) {
    CHavokRes* res = g_havokResManager.Get(String("actor"));
    ASSERT_NE(res, nullptr);
    ASSERT_NE(res->animationContainer, nullptr);
    EXPECT_EQ(res->FindScene(), nullptr);
    EXPECT_EQ(res->FindRagdollInstance(), nullptr);
    EXPECT_EQ(res->GetSingleAnimation(), nullptr) << "two animations";
    EXPECT_EQ(res->GetSingleBinding(), res->animationContainer->bindings[0].get());
    EXPECT_EQ(res->GetSkinCount(), 0);
    EXPECT_EQ(res->GetSkin(0), nullptr);
    EXPECT_EQ(res->GetAttachment(-1), nullptr);

    Skeleton* body = res->GetFirstSkeleton();
    ASSERT_NE(body, nullptr);
    SkeletonMapper* from = nullptr;
    SkeletonMapper* to = nullptr;
    // The first output is a mapper whose skeletonA is body, the second one whose skeletonB is
    // body.
    res->FindSkeletonMappers(body, from, to);
    EXPECT_EQ(from, res->rootContainer->objects[3]) << "the last match wins";
    EXPECT_EQ(to, res->rootContainer->objects[2]);
    Skeleton stranger;
    // Both outputs still hold the mappers found above, so this shows that a search without a match
    // clears them.
    res->FindSkeletonMappers(&stranger, from, to);
    EXPECT_EQ(from, nullptr);
    EXPECT_EQ(to, nullptr);

    ResourceInfo info;
    res->GetInfo(info);
    EXPECT_TRUE(info.resident);
    EXPECT_EQ(info.sizeBytes, 1234u);
    res->Release();
}

TEST_F(HavokResTest, TranslationLockSparesRootsAndTheirChildrenOfSkeletonZeroOnly) {
    CHavokRes* res = g_havokResManager.Get(String("actor"));
    ASSERT_NE(res, nullptr);
    const std::vector<Bone>& bones = res->animationContainer->skeletons[0]->bones;
    // b0 root, b1 child of 0, b2 child of 1, b3 child of 2, branch child of 0.
    const bool expected[] = {false, false, true, true, false};
    for (size_t i = 0; i < bones.size(); ++i) {
        EXPECT_EQ(bones[i].lockTranslation, expected[i]) << bones[i].name;
    }
    // Bone b2 of this chain also lies two steps below its root, yet stays free, as the lock covers
    // skeleton 0 only.
    for (const Bone& bone : res->animationContainer->skeletons[1]->bones) {
        EXPECT_FALSE(bone.lockTranslation);
    }
    res->Release();
}

TEST_F(HavokResTest, LastReleaseDropsEverythingAndTheNextGetReadsAgain) {
    CHavokRes* res = g_havokResManager.Get(String("actor"));
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(g_loads, 1);
    const ShapeRecord* list = res->GetFirstPhysicsSystem()->bodies[0].shape->children[0].get();
    for (const auto& hull : list->children) {
        ASSERT_NE(hull->userData, 0u) << "each hull of a list inside a transform gets its triangles";
        // The hull's userData carries the address of its triangle data as an integer, so it must
        // be cast back before use.
        const auto* geometry = reinterpret_cast<const SHavokConvexGeometry*>(hull->userData);
        // A cube has six faces of two triangles, so 12 triangles with three indices each.
        EXPECT_EQ(geometry->triangles.size(), 12u * 3u);
    }
    // The last Release frees the packfile's content but not the resource itself. The list pointer
    // above must not be used from here on.
    res->Release();
    EXPECT_EQ(res->rootContainer, nullptr);
    EXPECT_EQ(res->animationContainer, nullptr);
    EXPECT_EQ(res->physicsData, nullptr);
    EXPECT_EQ(res->GetFirstSkeleton(), nullptr);

    g_failLoads = true;
    // This differs from a first Get, which gives null when loading fails. The reference is taken
    // even so, and needs the Release below.
    EXPECT_EQ(g_havokResManager.Get(String("actor")), res) << "the resource stays mapped";
    EXPECT_EQ(g_loads, 2);
    EXPECT_EQ(res->GetAnimationContainer(), nullptr) << "a failed reload leaves no lookups";
    res->Release();

    // A failed reload is not final: once the loader works again, the same resource is filled by a
    // third load.
    g_failLoads = false;
    EXPECT_EQ(g_havokResManager.Get(String("actor")), res);
    EXPECT_EQ(g_loads, 3);
    EXPECT_NE(res->GetFirstSkeleton(), nullptr);
    res->Release();
}

TEST_F(HavokResTest, CloneMakesLiveBodiesAndKeepsTheTemplateThresholds) {
    CHavokRes* res = g_havokResManager.Get(String("actor"));
    ASSERT_NE(res, nullptr);
    PhysicsSystem* clone = res->ClonePhysicsSystem();
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->bodies.size(), 2u);
    // A clone's bodies exist but are in no world yet.
    EXPECT_EQ(clone->bodies[0]->GetWorld(), nullptr);
    ASSERT_EQ(clone->constraints.size(), 2u);
    // NaN is unequal even to itself, so an equality check would fail here and isnan is needed.
    EXPECT_TRUE(std::isnan(clone->constraints[0]->GetBreakingThreshold()));
    EXPECT_EQ(clone->constraints[1]->GetBreakingThreshold(), 25.0f);
    PhysicsSystem* second = res->ClonePhysicsSystem();
    // Each clone has bodies of its own, so releasing one leaves the other's alone.
    EXPECT_NE(second->bodies[0], clone->bodies[0]);
    second->RemoveReference();
    clone->RemoveReference();
    res->Release();
}

}  // namespace HavokResTestLocal
