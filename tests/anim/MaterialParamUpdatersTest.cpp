// Material parameter updaters: linear movement, parameters, colour maps, chunks, handles and vanished entities.
#include <gtest/gtest.h>

#include <vector>

#include "AnimWorldScope.h"
#include "world/World.h"
#include "world/effects/MaterialParamUpdaters.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"

namespace MaterialParamUpdatersTestLocal {

// What an updater wrote: chunk -1 for all chunks.
struct Write {
    // The -1 is set by the recorder itself, in SetShaderParamAllChunks, and does not come from the
    // updater.
    int32_t chunk;
    String name;
    Vec4 value;
    // Holds the flag that the mesh receives as relative. The tests show that it is the third
    // argument of the create functions.
    bool byName;
};

// A mesh kind that keeps every parameter write instead of applying it.
template <typename TMesh>
struct Recording : TMesh {
    // Passes the arguments on to the mesh's constructor, so one template serves both the static
    // mesh, which takes an entity type, and the skinned mesh, which takes none.
    template <typename... TArgs>
    explicit Recording(TArgs... args) : TMesh(args...) {}
    const CGeometryBaseRes* GetGeometry() const override { return nullptr; }
    // The base class is not called, so no material is touched and the list holds the writes in the
    // order they came.
    void SetChunkShaderParam(int32_t chunk, const String& name, const Vec4& value, bool relative) override {
        writes.push_back(Write{chunk, name, value, relative});
    }
    void SetShaderParamAllChunks(const String& name, const Vec4& value, bool relative) override {
        writes.push_back(Write{-1, name, value, relative});
    }
    std::vector<Write> writes;
};

// world is declared first and so is built before, and destroyed after, the scope and the two
// meshes.
class MaterialParamUpdatersTest : public ::testing::Test {
protected:
    // The updaters live in a global registry. TearDown runs before the fixture's members are
    // destroyed, so they are dropped while the meshes still exist. The empty registry also lets
    // the handles start at 0 again in the next test.
    void TearDown() override { CMaterialParamUpdater::DropAll(); }
    std::vector<Write>& Writes() { return mesh.writes; }

    CWorld world;
    AnimWorldScope scope{world};
    Recording<CEntityMesh> mesh{ENTITY_STATIC_MESH};
    Recording<CEntitySkinnedMesh> other;
};

TEST_F(MaterialParamUpdatersTest, LinearRisesAtItsRateAndStopsOnTheTarget) {
    const int32_t h = MaterialParamUpdaterCreateLinear(&mesh, EMISSIVE_MULTIPLIER, true, true, 0.0f);
    ASSERT_EQ(Writes().size(), 1u);  // the initial value, at once
    EXPECT_EQ(Writes()[0].chunk, -1);
    EXPECT_EQ(Writes()[0].name, String("fEmissiveMultiplier"));
    EXPECT_TRUE(Writes()[0].byName);
    EXPECT_TRUE(MaterialParamUpdaterSetParamFloat(h, "Target", 1.0f));
    // Used as a constant rate in units per second, not as a growing speed: the steps below are all
    // 0.5 * 0.1 = 0.05.
    EXPECT_TRUE(MaterialParamUpdaterSetParamFloat(h, "Acceleration", 0.5f));
    Writes().clear();
    for (int frame = 0; frame < 25; ++frame) {
        CMaterialParamUpdater::UpdateAll(0.1f);
    }
    // From 0 to 1 in steps of 0.05 takes 20 frames. The five frames after that must write nothing.
    ASSERT_EQ(Writes().size(), 20u);  // then nothing more once on the target
    EXPECT_NEAR(Writes()[0].value.x, 0.05f, 1e-6f);
    // The tenth step gives 10 * 0.05 = 0.5. Reading x, w and y in turn shows that a plain number
    // fills the whole vector.
    EXPECT_NEAR(Writes()[9].value.w, 0.5f, 1e-5f);
    // Compared exactly, since the last step ends on the target itself and not on a sum with
    // rounding errors.
    EXPECT_EQ(Writes()[19].value.y, 1.0f);

    // Downwards at the deceleration, a magnitude.
    EXPECT_TRUE(MaterialParamUpdaterSetParamFloat(h, "Deceleration", -2.0f));
    auto* linear = static_cast<CMaterialParamUpdaterLinear*>(CMaterialParamUpdater::Find(h));
    EXPECT_EQ(linear->deceleration, 2.0f);
    EXPECT_TRUE(MaterialParamUpdaterSetParamFloat(h, "Target", 0.0f));
    CMaterialParamUpdater::UpdateAll(0.1f);
    // One frame down from 1 at the new rate: 1 - 2 * 0.1 = 0.8.
    EXPECT_NEAR(linear->value, 0.8f, 1e-6f);
    // "Value" writes at once and stops the movement.
    Writes().clear();
    EXPECT_TRUE(MaterialParamUpdaterSetParamFloat(h, "Value", 0.3f));
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Writes()[0].value.z, 0.3f);
    CMaterialParamUpdater::UpdateAll(0.1f);
    EXPECT_EQ(Writes().size(), 1u);
    // Setting the value moves the target along with it. With the old target of 0 the update above
    // would have written again.
    EXPECT_EQ(linear->target, 0.3f);

    // Names must match in case: the first two differ from valid names by their first letter. A
    // refused name returns false and leaves the value alone.
    for (const char* name : {"value", "target", "Speed", ""}) {
        EXPECT_FALSE(MaterialParamUpdaterSetParamFloat(h, name, 9.0f)) << name;
    }
    EXPECT_FALSE(MaterialParamUpdaterSetParamFloat(h, nullptr, 9.0f));
    EXPECT_EQ(linear->value, 0.3f);
}

TEST_F(MaterialParamUpdatersTest, ParamsChunksAndSimpleWrites) {
    const int32_t simple = MaterialParamUpdaterCreateSimple(&mesh, ALPHA_TEST, false, false);
    EXPECT_TRUE(Writes().empty());  // nothing until a value is set
    // True means that the parameter is known, not that something was written.
    EXPECT_TRUE(MaterialParamUpdaterSetParamFloat(simple, "Value", 0.5f));
    EXPECT_TRUE(Writes().empty());  // no chunks listed, not all chunks
    MaterialParamUpdaterAddChunk(simple, 2);
    MaterialParamUpdaterAddChunk(simple, 0);
    // The list keeps order and duplicates, so one value is written to chunks 2, 0 and 2. Adding a
    // chunk writes nothing itself; the earlier 0.5 is not sent later.
    MaterialParamUpdaterAddChunk(simple, 2);
    // The simple updater has no movement and therefore no target.
    EXPECT_FALSE(MaterialParamUpdaterSetParamFloat(simple, "Target", 0.5f));
    EXPECT_TRUE(MaterialParamUpdaterSetParamFloat(simple, "Value", 0.25f));
    ASSERT_EQ(Writes().size(), 3u);
    EXPECT_EQ(Writes()[0].chunk, 2);
    EXPECT_EQ(Writes()[1].chunk, 0);
    EXPECT_EQ(Writes()[2].chunk, 2);
    EXPECT_EQ(Writes()[1].name, String("fAlphaTest"));
    EXPECT_FALSE(Writes()[1].byName);
    EXPECT_EQ(Writes()[1].value.x, 0.25f);

    Writes().clear();
    // 2 and -1 lie outside the known parameters 0 and 1. The updater is still created and writes
    // its start value, but under an empty name.
    MaterialParamUpdaterCreateLinear(&mesh, 2, false, true, 0.7f);
    MaterialParamUpdaterCreateLinear(&mesh, -1, false, true, 0.7f);
    ASSERT_EQ(Writes().size(), 2u);
    EXPECT_TRUE(Writes()[0].name.IsEmpty());
    EXPECT_TRUE(Writes()[1].name.IsEmpty());
    // Without a mesh there is nothing to update, and -1 takes the place of a handle.
    EXPECT_EQ(MaterialParamUpdaterCreateSimple(nullptr, 0, false, true), -1);
}

TEST_F(MaterialParamUpdatersTest, ColourMapWritesTheCurveColour) {
    const char* curve =
        "<curve_color><curve id=\"alpha\"><node position=\"(0,1)\"/><node position=\"(1,0)\"/></curve>"
        "<curve id=\"color\"><node position=\"(0,1,0,0)\"/><node position=\"(1,0,0,1)\"/></curve></curve_color>";
    const int32_t h = MaterialParamUpdaterCreateColorMap(&mesh, EMISSIVE_MULTIPLIER, false, true, 0.0f, curve);
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Writes()[0].value.x, 0.0f);  // the start value as a float, not the colour
    EXPECT_EQ(Writes()[0].value.w, 0.0f);
    // The value is the position on the curves. Half way from red to blue gives 0.5 red and 0.5
    // blue, with alpha half way from 1 to 0.
    MaterialParamUpdaterSetParamFloat(h, "Value", 0.5f);
    ASSERT_EQ(Writes().size(), 2u);
    EXPECT_NEAR(Writes()[1].value.x, 0.5f, 1e-5f);
    EXPECT_NEAR(Writes()[1].value.y, 0.0f, 1e-5f);
    EXPECT_NEAR(Writes()[1].value.z, 0.5f, 1e-5f);
    EXPECT_NEAR(Writes()[1].value.w, 0.5f, 1e-5f);
    MaterialParamUpdaterSetParamFloat(h, "Target", 1.0f);
    CMaterialParamUpdater::UpdateAll(0.25f);
    // No rate was set, so the default of 1 per second applies: 0.5 + 0.25 = 0.75, which is also
    // the blue part there.
    EXPECT_NEAR(Writes().back().value.z, 0.75f, 1e-5f);

    // A text that does not load (or none) leaves the curve empty: black, transparent.
    const int32_t bad = MaterialParamUpdaterCreateColorMap(&mesh, 0, false, true, 0.5f, nullptr);
    MaterialParamUpdaterSetParamFloat(bad, "Value", 0.5f);
    EXPECT_EQ(Writes().back().value.x, 0.0f);
    MaterialParamUpdaterDrop(h);  // frees the curve with the updater (checked by the sanitizer build)
}

TEST_F(MaterialParamUpdatersTest, HandlesAreReusedLastFreedFirst) {
    std::vector<int32_t> h;
    for (int i = 0; i < 4; ++i) {
        h.push_back(MaterialParamUpdaterCreateSimple(&mesh, 0, false, true));
    }
    EXPECT_EQ(h, (std::vector<int32_t>{0, 1, 2, 3}));
    MaterialParamUpdaterDrop(1);
    EXPECT_EQ(MaterialParamUpdaterCreateSimple(&mesh, 0, false, true), 1);
    MaterialParamUpdaterDrop(0);
    MaterialParamUpdaterDrop(2);
    // Freed handles are taken back like a stack: 0 was dropped first and 2 last, so 2 is given out
    // before 0.
    EXPECT_EQ(MaterialParamUpdaterCreateSimple(&mesh, 0, false, true), 2);
    EXPECT_EQ(MaterialParamUpdaterCreateSimple(&mesh, 0, false, true), 0);
    // The highest handle shrinks the registry; dropped or unknown handles are ignored.
    MaterialParamUpdaterDrop(3);
    EXPECT_EQ(CMaterialParamUpdater::GetRegistryCount(), 3);
    // Handle 3 is already gone, so the second drop must not shrink the registry again.
    MaterialParamUpdaterDrop(3);
    MaterialParamUpdaterDrop(-1);
    MaterialParamUpdaterDrop(99);
    EXPECT_EQ(CMaterialParamUpdater::GetRegistryCount(), 3);
    // No freed handle is waiting, so the registry grows and its old count becomes the handle.
    EXPECT_EQ(MaterialParamUpdaterCreateSimple(&mesh, 0, false, true), 3);
    MaterialParamUpdaterAddChunk(42, 1);
    EXPECT_FALSE(MaterialParamUpdaterSetParamFloat(42, "Value", 1.0f));
}

TEST_F(MaterialParamUpdatersTest, UpdateAllRunsInHandleOrderAndDropsUpdatersOfGoneEntities) {
    // The handles are 0, 1 and 2, with the two updaters of the skinned mesh on both sides of the
    // one that must survive.
    const int32_t a = MaterialParamUpdaterCreateLinear(&other, 0, false, true, 0.0f);
    const int32_t b = MaterialParamUpdaterCreateLinear(&mesh, 0, false, true, 0.0f);
    const int32_t c = MaterialParamUpdaterCreateLinear(&other, 1, false, true, 0.0f);
    // Targets are set from the last handle to the first, so a run in the order of these calls
    // would swap the two names checked below.
    for (int32_t h : {c, b, a}) {
        MaterialParamUpdaterSetParamFloat(h, "Target", 1.0f);
    }
    other.writes.clear();
    CMaterialParamUpdater::UpdateAll(0.1f);
    ASSERT_EQ(other.writes.size(), 2u);
    EXPECT_EQ(other.writes[0].name, String("fEmissiveMultiplier"));
    EXPECT_EQ(other.writes[1].name, String("fAlphaTest"));

    // The C++ object lives on and keeps recording, so a write to the removed entity would still be
    // seen.
    world.RemoveEntity(&other);  // the skinned mesh's id is freed
    other.writes.clear();
    CMaterialParamUpdater::UpdateAll(0.1f);
    EXPECT_TRUE(other.writes.empty());
    EXPECT_EQ(CMaterialParamUpdater::Find(a), nullptr);
    EXPECT_EQ(CMaterialParamUpdater::Find(c), nullptr);
    EXPECT_NE(CMaterialParamUpdater::Find(b), nullptr);
    // Dropping handle 2, the highest, shrinks the registry from 3 to 2. Handle 0 leaves a free
    // slot below b, which keeps handle 1.
    EXPECT_EQ(CMaterialParamUpdater::GetRegistryCount(), 2);
}

}  // namespace MaterialParamUpdatersTestLocal
