// The world's render submission, the fog volume and rain box entities, and one whole frame into the frame state.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "WorldRenderFixture.h"
#include "console/CVarTable.h"
#include "core/ShellTrace.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShapeRes.h"
#include "render/RenderFrameState.h"
#include "render/scene/DebugDrawQueues.h"
#include "world/Environment.h"
#include "world/effects/EntityFogVolume.h"
#include "world/effects/EntityRainBox.h"
#include "world/entities/EntityStaticMesh.h"

// The tests write the query results by hand: the passes that fill them are tested on their own.
struct VisibilitySceneTestAccess {
    // These accessors return references, so what a test adds or clears changes the scene's own
    // state and is what the next Render or DrawDebug reads.
    static OctreeIdList& visibleRenderables(CVisibilityScene& s) { return s.m_visibleRenderables; }
    static OctreeIdList& shadowCasters(CVisibilityScene& s) { return s.m_shadowCasters; }
    static OctreeIdList& visibleLights(CVisibilityScene& s) { return s.m_visibleLights; }
    static TBitSet& visibleRenderableBits(CVisibilityScene& s) { return s.m_visibleRenderableBits; }
    static TBitSet& shadowCasterBits(CVisibilityScene& s) { return s.m_shadowCasterBits; }
    static TBitSet& visibleLightBits(CVisibilityScene& s) { return s.m_visibleLightBits; }
    static TBitSet& eventsRequested(CVisibilityScene& s) { return s.m_eventsRequested; }
    static TBitSet& becameVisible(CVisibilityScene& s) { return s.m_becameVisible; }
    static TBitSet& becameHidden(CVisibilityScene& s) { return s.m_becameHidden; }
    static uint8_t& resultsFresh(CVisibilityScene& s) { return s.m_resultsFresh; }
};

namespace WorldRenderTestLocal {

// The arguments of one SubmitRenderPart call. In the mask, bit 1 stands for the view and bit 2 for
// the shadows, so 3 means both passes at once.
struct Submission {
    int32_t context;
    uint16_t part;
    uint32_t mask;
};

// A drawn entity of two parts that counts its calls and files one item per submitted part.
class CCountingEntity : public CEntityRenderable {
public:
    CCountingEntity() : CEntityRenderable(ENTITY_DUMMY) {}
    // The context counts the calls: 101 for the first, 102 for the second. A submission that
    // carries it therefore shows which prepare it belongs to.
    int32_t PrepareRender() override { return 100 + ++prepares; }
    uint32_t GetRenderPartCount() const override { return 2; }
    // The offset of 10 tells two paths apart: parts 10 and 11 came through this method, while part
    // 0 came from elsewhere, such as the octree entry.
    uint16_t GetPartChunkIndex(uint16_t part) const override { return uint16_t(part + 10); }
    // Leaves evidence in three places: the submissions list, the shell trace, where it can be
    // ordered against the engine's own steps, and the frame's items. The object key holds the id
    // in the upper 16 bits and the part in the lower, so id 5 with part 10 gives 0x0005000A.
    void SubmitRenderPart(int32_t context, uint16_t part, uint32_t mask, const SEntityBox& bounds) override {
        submissions.push_back(Submission{context, part, mask});
        ShellTrace("SubmitRenderPart");
        RenderItem* item = g_renderer->GetWritingFrameState()->AddRenderItem();
        item->layerMask = mask;
        item->objectKey = (uint32_t(m_id) << 16) | part;
        item->boundsMin[0] = bounds.min.x;
    }
    int prepares = 0;
    std::vector<Submission> submissions;
};

// Adds console variable cleanup to the fixture and a shortcut for placing counting entities.
class WorldRender : public WorldRenderFixture {
protected:
    void TearDown() override {
        // Console variables are globals that outlive the test, so each one listed goes back to its
        // default. A test that changes a variable outside this list has to restore it itself.
        for (CVar* v : {&r_vis, &r_shadows_csm_force_shadow_range, &v_show_boxes, &v_show_split, &v_show_events,
                        &d_visual_debug, &r_show_box_fog_volume, &r_show_box_rain_box}) {
            v->Set(v->GetDefault());
        }
        WorldRenderFixture::TearDown();
    }
    // The flag is set before the entity enters the world, so it is already in place when the world
    // takes the entity in. The tests do not delete the entity; the world does.
    CCountingEntity* AddCounting(const Vec3& position, bool alwaysVisible = false) {
        auto* entity = new CCountingEntity();
        entity->m_alwaysVisible = alwaysVisible ? 1 : 0;
        entity->AddToWorld(m_world);
        entity->SetPosition(position);
        return entity;
    }
};

// With r_vis at 1 the visibility lists are not consulted, so the entity 500 units away is
// submitted just like the one at the origin. One call with mask 3 serves both passes, unlike the
// culled path, which makes one call per pass.
TEST_F(WorldRender, WithoutCullingEveryEntityPreparesOnceAndSubmitsEachPartForBothPasses) {
    r_vis.SetInt(1);
    CCountingEntity* a = AddCounting(Vec3{0, 0, 0});
    CCountingEntity* b = AddCounting(Vec3{500, 0, 0});
    Prepare();
    m_world->Render();
    for (CCountingEntity* e : {a, b}) {
        EXPECT_EQ(e->prepares, 1);
        ASSERT_EQ(e->submissions.size(), 2u);
        for (uint16_t i = 0; i < 2; ++i) {
            // Still 101 for both parts: the single prepare of the frame is reused across the
            // parts.
            EXPECT_EQ(e->submissions[i].context, 101);
            EXPECT_EQ(e->submissions[i].part, uint16_t(10 + i));
            EXPECT_EQ(e->submissions[i].mask, 3u);
        }
    }
    // The camera prepared itself in the loop; the cascades followed.
    EXPECT_EQ(Frame()->nearDistance, m_camera->m_near);
    // The radius in the third block. Cascade k starts at k * kCascadeStride, so a positive value
    // here shows that the last of the three was reached.
    EXPECT_GT(Frame()->environment.cascades[2 * kCascadeStride + kCascadeRadius], 0.0f);
}

TEST_F(WorldRender, SunCascadesAreWrittenEveryFrameAndFollowTheCameraAndTheRange) {
    // The written part of each cascade block: its two matrices and its radius.
    constexpr uint32_t kWritten = kCascadeRadius + 1;
    // Returns the written floats of all cascades in one vector. The fill with -1 wipes what the
    // previous call left, so equal results mean the values were really written again. Prepare also
    // brings a moved camera's matrices up to date first.
    const auto write = [this] {
        Prepare();
        std::fill(std::begin(Frame()->environment.cascades), std::end(Frame()->environment.cascades), -1.0f);
        m_world->WriteSunCascades();
        std::vector<float> out;
        for (uint32_t k = 0; k < kCascadeCount; ++k) {
            const float* block = Frame()->environment.cascades + k * kCascadeStride;
            out.insert(out.end(), block, block + kWritten);
        }
        return out;
    };
    // A reference into the shared environment, so assignments below take effect at once. Both test
    // directions are unit vectors: 0.48, 0.6, 0.64 and 0, 0.6, 0.8 have squares that add up to 1.
    Vec4& sun = GetAreaEnvironment().sunDirection;
    const Vec4 savedSun = sun;
    sun = Vec4{0.48f, 0.6f, 0.64f, 0.0f};
    const Vec3 start = m_camera->GetPosition();
    const std::vector<float> first = write();
    EXPECT_GT(first[kCascadeRadius], 0.0f);
    EXPECT_EQ(write(), first) << "a still frame writes the same cascades again";
    m_camera->SetPosition(Vec3{7.0f, 3.0f, 1.0f});
    EXPECT_NE(write(), first) << "a moved camera";
    // Going back to the start must give the first result bit for bit, which shows that the
    // cascades depend on the current inputs and not on the path taken to them.
    m_camera->SetPosition(start);
    EXPECT_EQ(write(), first);
    sun = Vec4{0.0f, 0.6f, 0.8f, 0.0f};
    EXPECT_NE(write(), first) << "another sun";
    sun = Vec4{0.48f, 0.6f, 0.64f, 0.0f};
    // The sun is put back first, so the range is the one input that differs from the first call.
    // The variable itself returns to its default in TearDown.
    r_shadows_csm_force_shadow_range.SetFloat(40.0f);
    EXPECT_NE(write(), first) << "another shadow range";
    sun = savedSun;
}

// Three ways through the culled path: an entity flagged as always visible needs no list entry, one
// listed by its octree entry is drawn for the passes that list it, and one in neither list is not
// even prepared.
TEST_F(WorldRender, CulledSubmissionPreparesEachEntryOnceAndSubmitsPerPass) {
    CCountingEntity* always = AddCounting(Vec3{0, 0, 0}, true);
    CCountingEntity* both = AddCounting(Vec3{10, 0, 0});
    CCountingEntity* unseen = AddCounting(Vec3{20, 0, 0});
    Prepare();
    // What the visibility passes would have found: one entry visible and a shadow caster.
    CVisibilityScene& scene = m_world->m_visibility;
    // The lists hold octree entries, not entity ids. They are filled once and serve both frames
    // below, since Render does not empty them here.
    VisibilitySceneTestAccess::visibleRenderables(scene).Add(both->m_octreeEntry);
    VisibilitySceneTestAccess::shadowCasters(scene).Add(both->m_octreeEntry);
    for (int frame = 0; frame < 2; ++frame) {
        // Cleared per frame, so the always-visible entity shows two submissions each time, one for
        // the view and one for the shadows. The other entity is left to add up: two frames of two
        // passes make the 4 checked after the loop.
        always->submissions.clear();
        m_world->Render();
        ASSERT_EQ(always->submissions.size(), 2u) << frame;
        EXPECT_EQ(always->submissions[0].mask, 1u);
        EXPECT_EQ(always->submissions[1].mask, 2u);
        // Equal contexts mean that the shadow pass reused the prepare made for the view in the
        // same frame.
        EXPECT_EQ(always->submissions[0].context, always->submissions[1].context);
    }
    EXPECT_EQ(always->prepares, 2);
    EXPECT_EQ(both->prepares, 2);
    ASSERT_EQ(both->submissions.size(), 4u);
    EXPECT_EQ(both->submissions[0].mask, 1u);
    EXPECT_EQ(both->submissions[1].mask, 2u);
    EXPECT_EQ(both->submissions[0].part, 0u);  // the octree entry's part
    EXPECT_EQ(unseen->prepares, 0);
    // Render leaves the results marked as no longer fresh.
    EXPECT_EQ(VisibilitySceneTestAccess::resultsFresh(scene), 0);
}

// Trace sink for the order test: the context pointer is the vector of names to append to, and the
// third argument is ignored.
void RecordTrace(void* context, const char* callee, const char*) {
    static_cast<std::vector<std::string>*>(context)->push_back(callee);
}

TEST_F(WorldRender, CulledStepsRunInOrder) {
    AddCounting(Vec3{0, 0, 0}, true);
    Prepare();
    std::vector<std::string> trace;
    // Installed after Prepare, so the trace holds the steps of Render alone. It must be taken out
    // again before the vector leaves its scope, because the sink keeps a bare pointer to it.
    SetShellTraceSink(&RecordTrace, &trace);
    m_world->Render();
    SetShellTraceSink(nullptr, nullptr);
    // The two submissions in the middle are the view and shadow passes of the one always-visible
    // entity. The lists are compared whole, so a new trace call on this path needs an entry here.
    const std::vector<std::string> expected = {"CRainSystem::Render", "CVisibilityScene::BuildShadowVisibility",
                                               "SubmitRenderPart", "SubmitRenderPart",
                                               "CVisibilityScene::DispatchVisibilityEvents"};
    EXPECT_EQ(trace, expected);
    // The camera wrote its values before the cascades read its matrices.
    EXPECT_EQ(Frame()->fieldOfView, m_camera->m_fieldOfView);
}

TEST_F(WorldRender, ShadowRangeIsForcedOnlyAboveATenThousandth) {
    GetAreaEnvironment().SetSunShadowRange(70.0f);
    struct Case {
        // The comparison is strict: 0.0001 still gives the area's 70, while 0.0002 is taken as the
        // range, however small. Zero therefore means not forced.
        float forced, range;
    } const cases[] = {{0.0f, 70.0f}, {0.0001f, 70.0f}, {0.0002f, 0.0002f}, {20.0f, 20.0f}};
    for (const Case& c : cases) {
        r_shadows_csm_force_shadow_range.SetFloat(c.forced);
        EXPECT_FLOAT_EQ(CWorld::GetSunShadowRange(), c.range) << c.forced;
    }
}

TEST_F(WorldRender, FogVolumesCollected) {
    // Being set invisible does not keep a volume out of the collection: this one is gathered
    // without a visibility bit. The next one is visible but has no bit, so culling drops it, and
    // the last has its bit set.
    CEntityFogVolume* hidden = CEntityFogVolume::CreateFogVolume();
    hidden->SetVisible(false);
    CEntityFogVolume* shown = CEntityFogVolume::CreateFogVolume();
    CEntityFogVolume* seen = CEntityFogVolume::CreateFogVolume();
    Prepare();
    // Bit n needs a set of at least n + 1 bits, hence the + 1 before SetBit.
    VisibilitySceneTestAccess::visibleRenderableBits(m_world->m_visibility).Resize(seen->m_octreeEntry + 1u);
    VisibilitySceneTestAccess::visibleRenderableBits(m_world->m_visibility).ClearAll();
    VisibilitySceneTestAccess::visibleRenderableBits(m_world->m_visibility).SetBit(seen->m_octreeEntry);
    m_world->CollectVisibleFogVolumes();
    ASSERT_EQ(m_world->m_visibleFogVolumes.Count(), 2u);
    EXPECT_EQ(m_world->m_visibleFogVolumes[0], hidden);
    EXPECT_EQ(m_world->m_visibleFogVolumes[1], seen);
    r_vis.SetInt(1);
    // Without culling all three volumes count. The result is 3 and not 5, so a collection starts
    // from an empty list instead of adding to the previous one.
    m_world->CollectVisibleFogVolumes();
    EXPECT_EQ(m_world->m_visibleFogVolumes.Count(), 3u);
    (void)shown;
}

// Goes through the debug displays one at a time, switching each off before the next, because
// DrawDebug runs them all and their shapes would mix in the same frame.
TEST_F(WorldRender, DebugDisplays) {
    CCountingEntity* seen = AddCounting(Vec3{0, 0, 0});
    AddCounting(Vec3{5, 0, 0});
    Prepare();
    CVisibilityScene& scene = m_world->m_visibility;
    // Sized to every octree entry, so the second entity has a bit that is clear and counts as not
    // visible, rather than lying outside the set.
    VisibilitySceneTestAccess::visibleRenderableBits(scene).Resize(scene.Renderables().entries.Count());
    VisibilitySceneTestAccess::visibleRenderableBits(scene).ClearAll();
    VisibilitySceneTestAccess::visibleRenderableBits(scene).SetBit(seen->m_octreeEntry);
    VisibilitySceneTestAccess::shadowCasterBits(scene).Resize(scene.Renderables().entries.Count());
    VisibilitySceneTestAccess::shadowCasterBits(scene).ClearAll();
    VisibilitySceneTestAccess::shadowCasterBits(scene).SetBit(seen->m_octreeEntry);

    // Starts each drawing from an empty frame, so the colours belong to the display that is
    // switched on at that moment.
    const auto draw = [&]() {
        Frame()->Clear();
        scene.DrawDebug(0.0f);
        return DebugColours();
    };
    EXPECT_TRUE(draw().empty());  // every display off, "v_show_split" -1 among them
    struct Case {
        int mode;
        // The colours expected for each mode, as alpha, red, green, blue. The marked entity is
        // white in mode 1 and green in mode 3, the unmarked one red in both; mode 2 finds nothing
        // to draw in this scene.
        std::vector<uint32_t> colours;
    } const cases[] = {{1, {0xFFFFFFFFu, 0xFFFF0000u}}, {2, {}}, {3, {0xFF00FF00u, 0xFFFF0000u}}};
    for (const Case& c : cases) {
        v_show_boxes.SetInt(c.mode);
        std::vector<uint32_t> colours = draw();
        // Both sides are sorted, so the test fixes which boxes are drawn but not their order.
        std::sort(colours.begin(), colours.end());
        std::vector<uint32_t> expected = c.colours;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(colours, expected) << c.mode;
    }
    v_show_boxes.SetInt(0);

    // Events: became visible magenta, became hidden green, only requested blue.
    const int32_t ids[3] = {seen->m_id, m_camera->m_id, m_world->GetEntity(seen->m_id + 1)->m_id};
    for (TBitSet* bits :
         {&VisibilitySceneTestAccess::eventsRequested(scene), &VisibilitySceneTestAccess::becameVisible(scene),
          &VisibilitySceneTestAccess::becameHidden(scene)}) {
        // These sets are indexed by entity id, unlike the ones above, which go by octree entry.
        // With 64 bits, the ids of this small world have to stay below 64.
        bits->Resize(64);
        bits->ClearAll();
    }
    // All three ids have asked for events; the first two then get a change on top. The third is
    // left with the request alone and shows the colour for that.
    for (int32_t id : ids) VisibilitySceneTestAccess::eventsRequested(scene).SetBit(uint32_t(id));
    VisibilitySceneTestAccess::becameVisible(scene).SetBit(uint32_t(ids[0]));
    VisibilitySceneTestAccess::becameHidden(scene).SetBit(uint32_t(ids[1]));
    v_show_events.SetInt(1);
    std::vector<uint32_t> colours = draw();
    std::sort(colours.begin(), colours.end());
    std::vector<uint32_t> expected = {0xFFFF00FFu, 0xFF00FF00u, 0xFF0000FFu};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(colours, expected);
    v_show_events.SetInt(0);

    // The queues are flushed (and drawn) only with "d_visual_debug" 1.
    DebugDrawRecord record;
    record.colour = 0xFF123456u;
    record.parameters[0] = 1.0f;
    record.lifetime = -1.0f;
    // Every fifth element is 1: indices 0, 5, 10 and 15, the diagonal of a 4 by 4 identity matrix.
    for (int i = 0; i < 16; ++i) record.transform[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    g_debugDrawQueues[DEBUG_DRAW_BOXES].Add(record);
    d_visual_debug.SetInt(0);
    // With the variable at 0 the record is neither drawn nor used up; it is still in the queue for
    // the draw with 1 below.
    EXPECT_TRUE(draw().empty() && Frame()->items.Count() == 0u);
    d_visual_debug.SetInt(1);
    draw();
    EXPECT_GT(Frame()->items.Count(), 0u);
    // The queues are global, so a record left behind would show up in a later test.
    ClearDebugDrawQueues();
}

TEST_F(WorldRender, DebugDrawRecordsFollowTheirEntityUntilItIsGone) {
    CCountingEntity* entity = AddCounting(Vec3{3, 4, 5});
    Prepare();
    DebugDrawRecord line;
    line.colour = 0xFF123456u;
    line.lifetime = -1.0f;
    line.entityId = uint32_t(entity->m_id);
    // Elements 4 to 6 hold the line's end point and the first ones its start, both relative to the
    // entity. With the entity at (3, 4, 5) the line runs from there to (4, 4, 5).
    line.transform[4] = 1.0f;  // from the entity's origin one unit along its x
    g_debugDrawQueues[DEBUG_DRAW_LINES].Add(line);

    FlushDebugDrawQueues(0.0f);
    // The record survives the flush, so it would be drawn again on the next one for as long as its
    // entity exists.
    ASSERT_EQ(g_debugDrawQueues[DEBUG_DRAW_LINES].Count(), 1u);
    ASSERT_EQ(Frame()->items.Count(), 1u);
    const RenderItem& item = Frame()->items[0];
    const auto* v =
        reinterpret_cast<const PrimitiveVertex*>(m_renderer->geometryTable[item.geometry].buildVertices->data) +
        item.firstVertex;
    EXPECT_EQ((std::vector<float>{v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z}),
              (std::vector<float>{3, 4, 5, 4, 4, 5}));

    m_world->RemoveEntity(entity);
    // The record knows its entity by id alone. Once the delete has gone through, the next flush
    // finds no entity, drops the record and draws nothing.
    m_world->FlushDeletes();
    Frame()->Clear();
    FlushDebugDrawQueues(0.0f);
    EXPECT_EQ(g_debugDrawQueues[DEBUG_DRAW_LINES].Count(), 0u);
    EXPECT_EQ(Frame()->items.Count(), 0u);
    ClearDebugDrawQueues();
}

TEST_F(WorldRender, FogVolumeRecordAndFogAlongTheView) {
    CEntityFogVolume* fog = CEntityFogVolume::CreateFogVolume();
    fog->SetPosition(Vec3{30.0f, 20.0f, 5.0f});  // 10 ahead of the camera at (30, 10, 5) along y
    // The scale acts as half extents, so the box reaches from y = 19 to 21 and a ray along y
    // crosses 2 units of fog.
    fog->SetScale(1.0f, 1.0f, 1.0f);
    fog->SetColor(0.1f, 0.2f, 0.3f);
    fog->SetDensity(0.5f);
    fog->SetMaxVal(0.7f);
    fog->SetHeightFogStart(4.0f);
    fog->SetHeightFogEnable(true);
    Prepare();
    // Called by hand, without a full Render, so the frame holds this volume's record and nothing
    // else of its kind.
    fog->PrepareRender();
    ASSERT_EQ(Frame()->fogVolumes.Count(), 1u);
    const RenderFogVolumeRecord& r = Frame()->fogVolumes[0];
    // The translation sits in elements 12 to 14 of the matrix, so 13 is the y position.
    EXPECT_EQ(r.worldMatrix[13], 20.0f);
    EXPECT_EQ(r.worldMatrix[0], 1.0f);
    EXPECT_EQ(r.scale[2], 1.0f);
    EXPECT_EQ(r.colour[1], 0.2f);
    EXPECT_EQ(r.density, 0.5f);
    EXPECT_EQ(r.maxValue, 0.7f);
    EXPECT_EQ(r.heightFogStart, 4.0f);
    EXPECT_EQ(r.heightFogEnabled, 1);

    Vec4 out{};
    // The w of the result is the share of light that is left: density 0.5 over a length of 2 gives
    // 2 to the power of -1, or 0.5. With density 0 nothing is lost and w is 1, yet the call still
    // reports a crossing.
    ASSERT_TRUE(fog->ComputeFog(Vec3{30.0f, 40.0f, 5.0f}, out));  // behind: the whole 2 m, one halving
    EXPECT_NEAR(out.w, 0.5f, 1e-4f);
    EXPECT_EQ(out.x, 0.1f);
    ASSERT_TRUE(fog->ComputeFog(Vec3{30.0f, 20.0f, 5.0f}, out));  // inside: the part beyond counts too
    EXPECT_NEAR(out.w, 0.5f, 1e-4f);
    fog->SetDensity(0.0f);
    ASSERT_TRUE(fog->ComputeFog(Vec3{30.0f, 40.0f, 5.0f}, out));
    EXPECT_EQ(out.w, 1.0f);
    // The ray ends at y = 15, before the near face at 19. The next one runs along x from the
    // camera and does not meet the box either; both give false rather than a result without fog.
    EXPECT_FALSE(fog->ComputeFog(Vec3{30.0f, 15.0f, 5.0f}, out));  // short of the box
    EXPECT_FALSE(fog->ComputeFog(Vec3{40.0f, 10.0f, 5.0f}, out));  // beside it

    // A turned box: the bounds hold the rotated extents.
    fog->SetScale(1.0f, 2.0f, 3.0f);
    fog->SetOrientation(Vec4{std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)});  // 90 degrees about z
    // The bounds are read after the hierarchy has taken up the new turn. Scale (1, 2, 3) turned by
    // a quarter about z swaps the x and y extents to (2, 1, 3).
    Prepare();
    const SEntityBox box = fog->GetBounds();
    EXPECT_NEAR(box.max.x - 30.0f, 2.0f, 1e-4f);
    EXPECT_NEAR(box.max.y - 20.0f, 1.0f, 1e-4f);
    EXPECT_NEAR(box.max.z - 5.0f, 3.0f, 1e-4f);
}

TEST_F(WorldRender, RainBoxRecordNearFlagAndTextures) {
    CEntityRainBox* rain = CEntityRainBox::CreateRainBox();
    rain->SetSizeX(1.0f);
    rain->SetSizeY(2.0f);
    rain->SetSizeZ(3.0f);
    rain->SetSplashIntensity(0.1f);
    rain->SetFallIntensity(0.2f);
    rain->SetFallSpeed(0.3f);
    rain->SetFalloffSize(0.4f);
    rain->SetFallTextureTileX(2.0f);
    rain->SetSplashTextureTileY(3.0f);
    // The folder part of the name makes no difference: both names lead to the same texture object,
    // which then carries one reference for each of the two slots.
    rain->SetSplashTexture("fx\\rain\\sky");
    rain->SetFallTexture("sky");
    ASSERT_NE(rain->m_splashTexture, nullptr);
    EXPECT_EQ(rain->m_splashTexture, rain->m_fallTexture);
    CTextureRes* sky = rain->m_splashTexture;

    // The y size of 2 is a half extent, so an offset of 2.5 leaves the camera 0.5 outside the box;
    // at offset 0 it is inside and the distance is 0. The near flag still holds at 0.59 and is
    // gone at 0.7.
    struct Case {
        float offsetY;
        float distance;
        uint8_t nearFlag;
    } const cases[] = {{0.0f, 0.0f, 1}, {2.5f, 0.5f, 1}, {2.59f, 0.59f, 1}, {2.7f, 0.7f, 0}};
    for (const Case& c : cases) {
        rain->SetPosition(Vec3{30.0f, 10.0f + c.offsetY, 5.0f});  // the camera stands at (30, 10, 5)
        Prepare();
        rain->PrepareRender();
        ASSERT_EQ(Frame()->rainBoxes.Count(), 1u);
        const RenderRainBoxRecord& r = Frame()->rainBoxes[0];
        EXPECT_NEAR(r.cameraDistance, c.distance, 1e-4f) << c.offsetY;
        EXPECT_EQ(r.cameraNear, c.nearFlag) << c.offsetY;
    }
    // This is the record of the last case, with the offset 2.7, which is why the y position
    // checked below is 12.7.
    const RenderRainBoxRecord& r = Frame()->rainBoxes[0];
    // The box matrix has the sizes on its diagonal, while the world matrix shares its translation.
    EXPECT_EQ(r.boxMatrix[0], 1.0f);
    EXPECT_EQ(r.boxMatrix[5], 2.0f);
    EXPECT_EQ(r.boxMatrix[10], 3.0f);
    EXPECT_NEAR(r.boxMatrix[13], 12.7f, 1e-4f);
    EXPECT_NEAR(r.worldMatrix[13], 12.7f, 1e-4f);
    EXPECT_EQ(r.textures[0], uint32_t(sky->deviceHandle));
    EXPECT_NE(r.textures[0], 0u);
    EXPECT_EQ(r.splashIntensity, 0.1f);
    EXPECT_EQ(r.fallSpeed, 0.3f);
    EXPECT_EQ(r.falloffSize, 0.4f);
    EXPECT_EQ(r.fallTiling[0], 2.0f);
    EXPECT_EQ(r.splashTiling[1], 3.0f);
    EXPECT_EQ(r.size[1], 2.0f);

    rain->SetSplashTexture("");
    EXPECT_EQ(rain->m_splashTexture, nullptr);
    // The splash slot has given its reference back, and the one that remains is the fall slot's.
    EXPECT_EQ(sky->GetRefCount(), 1);
    Frame()->Clear();
    rain->PrepareRender();
    // A slot without a texture is written to the record as handle 0.
    EXPECT_EQ(Frame()->rainBoxes[0].textures[0], 0u);
    EXPECT_EQ(rain->GetAgent(), -1);
    rain->SetAgent(7);
    EXPECT_EQ(rain->GetAgent(), 7);

    // The destructor gives the fall texture back.
    m_world->RemoveEntity(rain);
    m_world->FlushDeletes();
    // Reading the count is possible because the texture object stays in place at zero references
    // until the fixture destroys all textures.
    EXPECT_EQ(sky->GetRefCount(), 0);
}

// Nothing is written into the visibility lists by hand here. The plain entity adds no item, so
// both items in the frame come from the always-visible one.
TEST_F(WorldRender, OneFrameThroughTheWorld) {
    GetAreaEnvironment().SetSunProperties(60.0f, 30.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    auto* dummy = new CEntity();
    dummy->AddToWorld(m_world);
    CCountingEntity* always = AddCounting(Vec3{0, 0, 0}, true);
    Prepare();
    // Must follow Prepare, which clears the frame and would wipe the published environment.
    GetAreaEnvironment().PublishToFrame(*Frame());
    m_world->Render();

    // The always-visible entity drew its part for the view and for the shadows.
    ASSERT_EQ(Frame()->items.Count(), 2u);
    EXPECT_EQ(Frame()->items[0].layerMask, 1u);
    EXPECT_EQ(Frame()->items[1].layerMask, 2u);
    // The lower 16 bits are zero, so it is part 0 that was submitted, although the entity reports
    // two parts.
    EXPECT_EQ(Frame()->items[0].objectKey, uint32_t(always->m_id) << 16);
    // The camera's values.
    EXPECT_EQ(Frame()->nearDistance, m_camera->m_near);
    EXPECT_EQ(Frame()->farDistance, m_camera->m_far);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Frame()->cameraMatrices[0][i], m_camera->m_view[i]) << i;
    // The cascades: growing radii and a shadow matrix that maps the camera into the first cascade.
    const float* c = Frame()->environment.cascades;
    EXPECT_GT(c[kCascadeRadius], 0.0f);
    EXPECT_GT(c[kCascadeStride + kCascadeRadius], c[kCascadeRadius]);
    EXPECT_GT(c[2 * kCascadeStride + kCascadeRadius], c[kCascadeStride + kCascadeRadius]);
    const float* viewToShadow = c + kCascadeViewToShadow;
    const float z = -2.0f;  // a point just ahead of the camera, in its view space
    // The view-space point (0, 0, z, 1) as a row vector times the matrix: x and y are zero, so
    // elements 8 and 9 scaled by z plus the translation in 12 and 13 remain. The cascade covers -1
    // to 1 on both axes.
    const float sx = z * viewToShadow[8] + viewToShadow[12];
    const float sy = z * viewToShadow[9] + viewToShadow[13];
    EXPECT_LT(std::fabs(sx), 1.0f);
    EXPECT_LT(std::fabs(sy), 1.0f);
    EXPECT_EQ(Frame()->environment.sun[ENV_SUN_ENABLED], 1.0f);
}

// A fixed body that only has a collision mesh to show.
class CShapeOnlyBody : public CPhysicsObject {
public:
    // The shape is borrowed, not owned, so it has to outlive this body.
    explicit CShapeOnlyBody(CPhysicsShapeRes* shape) : m_shape(shape) {}
    // The body reports the origin without a turn, so any offset in the drawn triangles comes from
    // the mesh's own transform.
    void GetTransform(Vec3& p, SPhysicsRotation& r) const override {
        p = Vec3{0, 0, 0};
        r = SPhysicsRotation{};
    }
    void GetPosition(Vec3& p) const override { p = Vec3{0, 0, 0}; }
    void GetRotation(SPhysicsRotation& r) const override { r = SPhysicsRotation{}; }
    CPhysicsShapeRes* GetShapeResource() const override { return m_shape; }

private:
    CPhysicsShapeRes* m_shape;
};

// "r_show_basis" draws the scaled world matrix's axes, "r_show_hit_map" the body's collision triangles placed by
// the transform, flagged ones magenta; neither draws anything while off.
TEST_F(WorldRender, StaticMeshDrawsItsBasisAndHitMapOnRequest) {
    CPhysicsShapeRes shape{String("hit_map_test")};
    shape.vertices = {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
    // Two triangles over the four vertices: (0, 1, 2) and (0, 2, 3).
    shape.indices = {0, 1, 2, 0, 2, 3};
    shape.subparts.push_back(CPhysicsShapeRes::CSubpart{0, 4, 0, 2, 0});
    CPhysicsShapeRes::CHitData flags;
    // One byte per triangle: the first is not flagged, the second is.
    flags.bytes = {0, 1};
    shape.hitData.push_back(flags);
    auto* mesh = new CEntityStaticMesh();
    mesh->physicsObject = new CShapeOnlyBody(&shape);
    mesh->AddToWorld(m_world);
    // A scale of 2 together with the position x = 5 lets the checks tell scaled from unscaled
    // drawing: the x unit vector ends at 7 or at 6.
    mesh->m_scale = Vec3{2, 2, 2};
    m_world->m_hierarchy.SetLocalTransform(mesh->GetTransformId(), Vec3{5, 0, 0}, Vec4{1, 0, 0, 0});
    Prepare();
    const auto vertexOf = [&](const RenderItem& item, uint32_t k) {
        GeometryBuffer& buffer = m_renderer->geometryTable[item.geometry];
        // Returns a copy of the item's k-th vertex; k counts from the item's own start in the
        // shared buffer.
        return reinterpret_cast<const PrimitiveVertex*>(buffer.buildVertices->data)[item.firstVertex + k];
    };

    mesh->PrepareRender();
    EXPECT_EQ(Frame()->items.Count(), 0u);

    r_show_basis.SetInt(1);
    mesh->PrepareRender();
    // Put back right after the call, because TearDown does not reset this variable or the hit map
    // one.
    r_show_basis.Set(r_show_basis.GetDefault());
    ASSERT_GE(Frame()->items.Count(), 1u);
    const RenderItem& axes = Frame()->items[0];
    EXPECT_EQ(axes.list, 8u);
    // Three lines with two vertices each: 0 and 1 are the x axis, which runs from 5 to 7.
    EXPECT_EQ(axes.primitiveCount, 3u);
    EXPECT_EQ(vertexOf(axes, 0).x, 5.0f);
    EXPECT_EQ(vertexOf(axes, 1).x, 7.0f);  // the x axis, scaled
    EXPECT_EQ(vertexOf(axes, 1).colour, 0xFFFF0000u);

    // Clears away the axes, so that item 0 below is the hit map.
    Frame()->Clear();
    r_show_hit_map.SetInt(1);
    mesh->PrepareRender();
    r_show_hit_map.Set(r_show_hit_map.GetDefault());
    ASSERT_EQ(Frame()->items.Count(), 1u);
    const RenderItem& hits = Frame()->items[0];
    EXPECT_EQ(hits.list, 10u);
    EXPECT_EQ(hits.primitiveType, 2u);
    EXPECT_EQ(hits.primitiveCount, 2u);
    EXPECT_EQ(vertexOf(hits, 1).x, 6.0f);  // (1, 0, 0) placed without the scale
    EXPECT_EQ(vertexOf(hits, 0).colour, 0x00FFFF00u);
    // The triangles are written out with three vertices each, so vertex 3 opens the second,
    // flagged triangle, and vertex 5 is its last corner, the shape's (0, 0, 1).
    EXPECT_EQ(vertexOf(hits, 3).colour, 0xFFFF00FFu);
    EXPECT_EQ(vertexOf(hits, 5).z, 1.0f);
}

}  // namespace WorldRenderTestLocal
