// Particle drawing (the shared resources, the sprite, ribbon and strip writers, the translucent record, mesh
// particle instances and particle light quads) and the rain map's debug view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "WorldRenderFixture.h"
#include "console/CVarTable.h"
#include "render/GeometryRes.h"
#include "render/RainSystem.h"
#include "render/scene/DecalRendering.h"
#include "render/scene/ParticleRendering.h"
#include "render/scene/PrimitiveDrawing.h"
#include "resources/MaterialRes.h"
#include "world/effects/EntityParticleEmitter.h"

namespace ParticleRenderTestLocal {

// Fixture that gives each test live particle resources and a sprite quad buffer on top of the base
// world and renderer. Tests fill emitter records by hand with Add, then either call a writer
// directly on a local vertex array, or call Prepare and a Build method and inspect the render
// items and vertices recorded in Frame().
class ParticleRender : public WorldRenderFixture {
protected:
    void SetUp() override {
        WorldRenderFixture::SetUp();
        InitParticleRendering();
        InitSpriteQuadBuffer();
    }
    void TearDown() override {
        // These variables are global, so a value set by one test would carry over into the next.
        // Resetting here also covers a test that an ASSERT ends early.
        for (CVar* var : {&r_show_particles, &r_offscreen_force_on}) var->Set(var->GetDefault());
        ShutdownParticleRendering();
        // Must run before the base TearDown, while m_renderer can still be used. Zeroing the
        // global handle keeps a stale id from being released or drawn with later.
        if (g_spriteQuadGeometryBuffer != 0) m_renderer->ReleaseResource(g_spriteQuadGeometryBuffer);
        g_spriteQuadGeometryBuffer = 0;
        WorldRenderFixture::TearDown();
    }
    CEntityParticleEmitter* Make() {
        CEntityParticleEmitter* e = CEntityParticleEmitter::CreateEmptyEmitter();
        e->Create();
        return e;
    }
    // A white particle of size 1 at the position, appended by hand.
    static ParticleRecord& Add(CEntityParticleEmitter& e, Vec3 position, float size = 1.0f) {
        // Takes the slot at the old count and raises the count without checking capacity, so the
        // caller must stay within the emitter's maximum. The clear uses the emitter's stride
        // instead of sizeof(ParticleRecord), so per-particle data stored behind the fixed part is
        // zeroed too.
        ParticleRecord& p = *e.GetRecord(e.m_count++);
        std::memset(&p, 0, e.m_stride);
        p.position = position;
        p.size = size;
        p.colour = 0xFFFFFFFFu;
        p.brightness = 1.0f;
        return p;
    }
    // Picks the current frame's items that draw from the shared particle buffer. The test against
    // 0 keeps items without geometry from matching when that buffer's handle is itself 0. The
    // pointers refer into the frame's item array, so fetch them again after each Prepare.
    std::vector<const RenderItem*> ParticleItems() {
        std::vector<const RenderItem*> items;
        for (const RenderItem& item : Frame()->items) {
            if (item.geometry == g_particleRenderResources.particleBuffer && item.geometry != 0) items.push_back(&item);
        }
        return items;
    }
    // A running total that Prepare does not reset: vertices from earlier builds in the same test
    // still count.
    uint32_t BuiltVertices() {
        return m_renderer->geometryTable[g_particleRenderResources.particleBuffer].builtVertexCount;
    }
    // The argument counts vertices, not bytes, so an item's firstVertex can be passed straight in.
    const ParticleVertex* Vertices(uint32_t first) {
        GeometryBuffer& buffer = m_renderer->geometryTable[g_particleRenderResources.particleBuffer];
        return reinterpret_cast<const ParticleVertex*>(buffer.buildVertices->data) + first;
    }
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void ExpectAt(const ParticleVertex& v, float x, float y, float z) {
    EXPECT_NEAR(v.position[0], x, 1e-5f);
    EXPECT_NEAR(v.position[1], y, 1e-5f);
    EXPECT_NEAR(v.position[2], z, 1e-5f);
}

TEST_F(ParticleRender, ResourcesAreMadeOnceAndGivenBack) {
    EXPECT_EQ(std::string(ParticleShaderName(0).c_str()), "particle_sprites(FOG,MOOD_COLOR,)");
    // 127 sets all seven low option bits. The name then has REFRACTION_NO_DIFFUSE and neither the
    // REFRACTION nor the PARTICLE_DIFFUSE define that the two cases below produce.
    EXPECT_EQ(std::string(ParticleShaderName(127).c_str()),
              "particle_sprites(FOG,MOOD_COLOR,BLEND_MODE_ADD,SOFT,PARTICLE_SPECULAR,REFRACTION_NO_DIFFUSE,OFFSCREEN,"
              "FOGVOLUME,)");
    EXPECT_EQ(std::string(ParticleShaderName(PARTICLE_REFRACTION).c_str()),
              "particle_sprites(FOG,MOOD_COLOR,REFRACTION,)");
    EXPECT_EQ(std::string(ParticleShaderName(PARTICLE_DIFFUSE).c_str()),
              "particle_sprites(FOG,MOOD_COLOR,PARTICLE_DIFFUSE,)");

    const ParticleRenderResources& r = g_particleRenderResources;
    // 841728 is 137 * 6144, where 6144 is 1024 quads of 6 indices. That fits sixteen lists of 1 to
    // 16 segments for 1024 particles (1 + 2 + ... + 16 = 136) plus one strip list of 1024 quads.
    EXPECT_EQ(ParticleIndexCount(), 841728u);
    for (const CShaderRes* shader : r.shaders) EXPECT_NE(shader, nullptr);
    ASSERT_NE(r.particleBuffer, 0u);
    ASSERT_NE(r.instanceBuffer, 0u);
    // Two bytes per index, as the indices are 16-bit.
    EXPECT_EQ(m_renderer->geometryTable[r.particleBuffer].indexBytes, 841728u * 2);
    EXPECT_EQ(m_renderer->geometryTable[r.particleBuffer].vertexBytes, 3145728u);
    // 4096 instances of 64 bytes, which is four rows of four floats each.
    EXPECT_EQ(m_renderer->geometryTable[r.instanceBuffer].vertexBytes, 262144u);
    EXPECT_EQ(r.indexListStart[0], 0u);
    EXPECT_EQ(r.indexListStart[1], 1024u * 6);
    EXPECT_EQ(r.indexListStart[16], 841728u - 1024u * 6);
    std::vector<uint16_t> indices(ParticleIndexCount());
    uint32_t starts[kParticleIndexListCount];
    BuildParticleIndices(indices.data(), starts);
    // List 0: quads 4 vertices apart; list 1: two segments per particle, 6 vertices apart; the strip.
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 12),
              (std::vector<uint16_t>{0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6}));
    // Both segments of a particle share the middle pair 2, 3, so two segments need 6 vertices
    // instead of 8. The next particle starts at 6 and shares nothing with the first.
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + starts[1], indices.begin() + starts[1] + 18),
              (std::vector<uint16_t>{0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4, 6, 7, 9, 6, 9, 8}));
    // The second quad of the strip list reuses vertices 2 and 3 of the first, which joins
    // neighbouring particles. In list 0 the second quad starts at vertex 4 instead.
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + starts[16] + 6, indices.begin() + starts[16] + 12),
              (std::vector<uint16_t>{2, 3, 5, 2, 5, 4}));
    // Align mode 3 turns x onto -z: a quarter turn about y.
    EXPECT_EQ(r.orientation[0][2], 1.0f);
    EXPECT_EQ(r.orientation[0][8], -1.0f);

    ShutdownParticleRendering();
    // r refers to the global struct, so these checks see the values after the shutdown, not a copy
    // from before it.
    EXPECT_EQ(r.particleBuffer, 0u);
    EXPECT_EQ(r.instanceBuffer, 0u);
    for (const CShaderRes* shader : r.shaders) EXPECT_EQ(shader, nullptr);
    // Set up again so that the shutdown in TearDown finds resources to release, as it does after
    // the other tests.
    InitParticleRendering();
}

// Calls WriteSprites directly, with identity matrices and the camera at the origin, so corners can
// be worked out by hand. The corners come as top left, top right, bottom left, bottom right, and
// the return value is the number of particles left out.
TEST_F(ParticleRender, SpriteCornersFadesMirrorsAndOrder) {
    CEntityParticleEmitter* e = Make();
    // Aspect 2 with size 1 gives half extents of 2 and 1, so a particle at x 10 spans 8 to 12
    // across and -1 to 1 up.
    e->SetAspect(2.0f);
    Add(*e, Vec3{10, 0, 0});
    ParticleVertex v[8];
    Vec4 facing;
    const Vec3 camera{0, 0, 0};
    ASSERT_EQ(e->WriteSprites(v, 1.0f, 0.0f, false, camera, kIdentity, kIdentity, facing), 0u);
    // Camera x is world x, camera y world y: +-2 across, +-1 up.
    ExpectAt(v[0], 8, 1, 0);
    ExpectAt(v[1], 12, 1, 0);
    ExpectAt(v[2], 8, -1, 0);
    ExpectAt(v[3], 12, -1, 0);
    EXPECT_EQ(facing.z, 1.0f);
    EXPECT_EQ(v[0].uvw[0], 0.0f);
    EXPECT_EQ(v[1].uvw[0], 1.0f);
    EXPECT_EQ(v[2].uvw[1], 1.0f);

    // Reference (1, 1): the particle sits at the quad's corner x 0, y 0.
    e->SetReferencePoint(1.0f, 1.0f);
    e->WriteSprites(v, 1.0f, 0.0f, false, camera, kIdentity, kIdentity, facing);
    ExpectAt(v[2], 10, 0, 0);
    ExpectAt(v[1], 14, 2, 0);
    e->SetReferencePoint(0.0f, 0.0f);

    // Faded alpha 7 is written, 6 is left out.
    EXPECT_EQ(e->WriteSprites(v, 7.0f / 255.0f, 0.0f, false, camera, kIdentity, kIdentity, facing), 0u);
    EXPECT_EQ(v[0].colour >> 24, 7u);
    EXPECT_EQ(e->WriteSprites(v, 6.0f / 255.0f, 0.0f, false, camera, kIdentity, kIdentity, facing), 1u);

    // Mirror-u swaps the u of every corner; sorted emitters write the newest first.
    e->GetRecord(0)->flipFlags = 1;
    e->WriteSprites(v, 1.0f, 0.0f, false, camera, kIdentity, kIdentity, facing);
    EXPECT_EQ(v[0].uvw[0], 1.0f);
    EXPECT_EQ(v[1].uvw[0], 0.0f);
    EXPECT_EQ(v[3].uvw[0], 0.0f);
    Add(*e, Vec3{20, 0, 0});
    e->SetSorted(1);
    e->WriteSprites(v, 1.0f, 0.0f, false, camera, kIdentity, kIdentity, facing);
    // The particle at x 20 was added last and so comes first, with its left edge at 20 - 2 = 18.
    // The older one follows from vertex 4, at 10 - 2 = 8.
    EXPECT_NEAR(v[0].position[0], 18.0f, 1e-5f);
    EXPECT_NEAR(v[4].position[0], 8.0f, 1e-5f);
}

// The cases with 2 sets show the sets laid out in a 2 by 2 grid, so both scales are 1 / (2 * 4).
// Frame 21 is cell 5 of set 1: column 1, row 1, moved right by one set to (5, 1). Frame 35 is cell
// 3 of set 2: column 3, row 0, moved down by one set to (3, 4).
TEST_F(ParticleRender, AtlasCells) {
    struct Case {
        uint32_t frame;
        int32_t sets, columns, rows;
        uint32_t u, v;
        float uScale, vScale;
    };
    const Case cases[] = {{21, 2, 4, 4, 5, 1, 1.0f / 8, 1.0f / 8},
                          {0, 1, 1, 1, 0, 0, 1, 1},
                          {35, 2, 4, 4, 3, 4, 1.0f / 8, 1.0f / 8},
                          {3, 1, 16, 1, 3, 0, 1.0f / 16, 1}};
    for (const Case& c : cases) {
        SParticleTextureCell cell;
        ParticleTextureCell(c.frame, c.sets, c.columns, c.rows, cell);
        EXPECT_EQ(cell.uIndex, c.u) << c.frame;
        EXPECT_EQ(cell.vIndex, c.v) << c.frame;
        EXPECT_FLOAT_EQ(cell.uScale, c.uScale);
        EXPECT_FLOAT_EQ(cell.vScale, c.vScale);
        // The offset is the cell index times the cell size: for frame 21, 5 * 1/8 = 0.625.
        EXPECT_FLOAT_EQ(cell.uOffset, float(c.u) * c.uScale);
    }
}

// Checks the two writers that join points by vertex pairs. A strip makes one pair per particle and
// links the particles to each other, while a ribbon links one particle to its own trail. Three
// points give six vertices in both cases, which exactly fills v.
TEST_F(ParticleRender, StripAndRibbonGeometry) {
    CEntityParticleEmitter* strip = Make();
    strip->SetEmitterType(1);
    for (int i = 0; i < 3; ++i) Add(*strip, Vec3{float(i), 0, 0}, 0.5f);
    ParticleVertex v[6];
    strip->WriteStrip(v, Vec3{0, 0, 10});
    // The emitter's y axis crossed with the way to the camera (+z): the side is +x.
    EXPECT_EQ(v[0].colour >> 24, 0u) << "the head pair is transparent";
    EXPECT_EQ(v[1].colour >> 24, 0u);
    EXPECT_EQ(v[2].colour >> 24, 255u);
    EXPECT_EQ(v[5].colour >> 24, 255u) << "no tail fade";
    // The second particle sits at x 1 with size 0.5, so its pair lies at 1.5 and 0.5.
    ExpectAt(v[2], 1.5f, 0, 0);
    ExpectAt(v[3], 0.5f, 0, 0);
    EXPECT_EQ(v[2].uvw[0], 0.25f);  // four particles per texture repeat
    EXPECT_EQ(v[3].uvw[1], 1.0f);
    strip->SetTrailSegmentFadeOut(true);
    strip->WriteStrip(v, Vec3{0, 0, 10});
    EXPECT_EQ(v[5].colour >> 24, 0u);

    // A ribbon of two trail points: the particle, then its trail from the newest.
    CEntityParticleEmitter* ribbon = Make();
    // Set before the particle is added, so its record already has room for two trail points when
    // they are written below.
    ribbon->SetTrailsNum(2);
    ParticleRecord& p = Add(*ribbon, Vec3{0, 0, 0});
    p.TrailPoints()[0] = Vec3{0, 2, 0};  // older
    p.TrailPoints()[1] = Vec3{0, 1, 0};  // newest
    // The trail is a ring. With the head at 0 the newest point is the one just before it, wrapping
    // round to slot 1, and the oldest is slot 0. Hence the second vertex pair lies at y 1 and the
    // third at y 2.
    p.trailHead = 0;
    ribbon->WriteTrailRibbons(v, Vec3{0, 0, 10});
    EXPECT_NEAR(v[2].position[1], 1.0f, 1e-5f);
    EXPECT_NEAR(v[4].position[1], 2.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(v[0].position[0]), 1.0f, 1e-5f) << "sideways by the size";
    // Here the second texture coordinate runs along the ribbon and reaches 1 at its far end; in
    // the strip above it runs across the pair.
    EXPECT_NEAR(v[4].uvw[1], 1.0f, 1e-5f);
}

// Follows one emitter through distance fade, plain blending, refraction, off-screen drawing and
// the debug mode. Each step changes settings, calls Prepare for a fresh frame and builds again, so
// the items seen belong to that step alone.
TEST_F(ParticleRender, TheTranslucentRecord) {
    CEntityParticleEmitter* e = Make();
    e->SetMaxDistance(10.0f, 20.0f);  // far fade from 10 at rate 0.1
    Prepare();
    const Vec3 camera = m_camera->GetWorldPosition();
    Add(*e, Vec3{0, 0, 0});
    e->SetLocalTransform(Vec3{camera.x + 25, camera.y, camera.z}, Vec4{1, 0, 0, 0});
    Prepare();
    e->BuildParticleRenderItems();
    EXPECT_TRUE(ParticleItems().empty()) << "faded out at 25";
    EXPECT_EQ(BuiltVertices(), 0u);

    e->SetLocalTransform(Vec3{camera.x + 15, camera.y, camera.z}, Vec4{1, 0, 0, 0});
    Prepare();
    // Puts the particle at the emitter's new world position by hand, rather than relying on the
    // transform change to move an existing record.
    e->GetRecord(0)->position = e->GetWorldPosition();
    e->BuildParticleRenderItems();
    ASSERT_EQ(ParticleItems().size(), 1u);
    const RenderItem& item = *ParticleItems()[0];
    EXPECT_EQ(item.list, 13u);
    EXPECT_EQ(item.primitiveCount, 2u);
    EXPECT_EQ(item.vertexCount, 4u);
    // Bit 1 is set in all three records checked in this test; refraction adds 2 and the off-screen
    // path adds 4.
    EXPECT_EQ(item.flags, 1u);
    EXPECT_TRUE(item.raster.flags & RasterState::FLAG_BLEND);
    EXPECT_EQ(item.raster.stencilMask, 2u);
    EXPECT_EQ(item.shader, g_particleRenderResources.shaders[0]->deviceHandle);
    // The fade at 15 is 1 - (15 - 10) * 0.1 = 0.5, and half of 255 rounds to 128. At 25 the same
    // formula falls below zero, so nothing was written.
    EXPECT_EQ(Vertices(item.firstVertex)[0].colour >> 24, 128u) << "half faded at 15";

    // Refraction: no off-screen path, no blending, and it wins over lighting in the permutation.
    m_renderer->viewportWidth = 1600;
    m_renderer->viewportHeight = 1000;
    e->SetRefractionScale(0.5f);
    e->SetLighting(1.0f);
    // Off-screen drawing is forced on while refraction is active, so the flags of 3 below, without
    // the 4, show that refraction takes precedence.
    r_offscreen_force_on.SetInt(1);
    Prepare();
    e->BuildParticleRenderItems();
    ASSERT_EQ(ParticleItems().size(), 1u);
    const RenderItem& refracting = *ParticleItems()[0];
    EXPECT_EQ(refracting.flags, 3u);
    EXPECT_FALSE(refracting.raster.flags & RasterState::FLAG_BLEND);
    EXPECT_EQ(refracting.shader, g_particleRenderResources.shaders[PARTICLE_REFRACTION]->deviceHandle);
    EXPECT_NE(refracting.vertexConstants, 0u) << "lit sprites get their facing";
    ASSERT_NE(refracting.pixelConstants, 0u);
    // Constants are reached in steps: the item holds an index into constantLists, the entry there
    // selects a block, and the block's first indexes the pool of four-component values.
    const RenderConstantBlock& block = Frame()->constantBlocks[Frame()->constantLists[refracting.pixelConstants]];
    EXPECT_EQ(block.registerIndex, 8u);
    EXPECT_FLOAT_EQ(Frame()->constantPool[block.first].v[2], 0.5f);
    EXPECT_FLOAT_EQ(Frame()->constantPool[block.first].v[3], 0.5f * 1000.0f / 1600.0f)
        << "the viewport's height / width";
    // With refraction and lighting off, the off-screen variable still forced on takes effect, and
    // both the blend mode and the shader change.
    e->SetRefractionScale(0.0f);
    e->SetLighting(0.0f);
    Prepare();
    e->BuildParticleRenderItems();
    ASSERT_EQ(ParticleItems().size(), 1u);
    EXPECT_EQ(ParticleItems()[0]->flags, 5u);
    EXPECT_EQ(ParticleItems()[0]->raster.blendMode, 2u);
    EXPECT_EQ(ParticleItems()[0]->shader, g_particleRenderResources.shaders[PARTICLE_OFFSCREEN]->deviceHandle);
    r_offscreen_force_on.SetInt(0);

    // "r_show_particles" 3: vertices and lines, no record.
    r_show_particles.SetInt(3);
    Prepare();
    e->BuildParticleRenderItems();
    EXPECT_TRUE(ParticleItems().empty());
    // Four vertices for each of the four builds that wrote the sprite, since the total runs on
    // over all frames of the test. The faded-out build added none; this last one wrote vertices
    // although it made no record.
    EXPECT_EQ(BuiltVertices(), 4u + 4u + 4u + 4u);
    r_show_particles.SetInt(0);

    // A strip of one particle writes its pair but no triangles: no record.
    CEntityParticleEmitter* strip = Make();
    strip->SetEmitterType(1);
    Add(*strip, Vec3{0, 0, 0});
    Prepare();
    strip->BuildParticleRenderItems();
    EXPECT_TRUE(ParticleItems().empty());
}

TEST_F(ParticleRender, QuadOutlinesAreOneLineListInTheVerticesOwnColours) {
    // One quad segment whose four corners differ in colour and alpha.
    ParticleVertex quad[4] = {};
    const uint32_t colours[4] = {0x10FF0000u, 0x2000FF00u, 0x300000FFu, 0x00FFFFFFu};
    for (int k = 0; k < 4; ++k) {
        // Bit 0 of the corner number gives x and bit 1 gives z, the same left-right, then next-row
        // order that the sprite writer uses.
        quad[k].position[0] = float(k & 1);
        quad[k].position[2] = float(k >> 1);
        quad[k].colour = colours[k];
    }
    struct Case {
        bool diagonals;
        uint32_t lines;
    };
    for (const Case& c : {Case{false, 4u}, Case{true, 5u}}) {
        // A fresh frame for each case, so the count of one item holds for the second case as well.
        Prepare();
        DrawParticleQuadOutlines(quad, 1, 1, c.diagonals);
        ASSERT_EQ(Frame()->items.Count(), 1u) << "one line list, not an item per line";
        const RenderItem& item = Frame()->items[0];
        EXPECT_EQ(item.list, 13u);
        EXPECT_EQ(item.primitiveType, 1u);
        EXPECT_EQ(item.primitiveCount, c.lines);
        EXPECT_EQ(item.raster.stencilMask, 2u);
        EXPECT_TRUE(item.raster.flags & RasterState::FLAG_BLEND);
        const auto* v =
            reinterpret_cast<const PrimitiveVertex*>(m_renderer->geometryTable[item.geometry].buildVertices->data) +
            item.firstVertex;
        // Edges 0-1, 1-3, 3-2, 2-0 (then the diagonal 0-3), each end in its own corner's colour.
        const int ends[10] = {0, 1, 1, 3, 3, 2, 2, 0, 0, 3};
        // A line list stores both ends of each line, so 4 lines take 8 vertices and 5 take 10.
        for (uint32_t i = 0; i < 2 * c.lines; ++i) {
            // The colour is kept but alpha is forced to full, so even corner 3, with alpha 0,
            // gives a visible 0xFFFFFFFF.
            EXPECT_EQ(v[i].colour, colours[ends[i]] | 0xFF000000u) << i;
            EXPECT_EQ(v[i].x, quad[ends[i]].position[0]) << i;
        }
    }
}

TEST_F(ParticleRender, MeshInstancesAndLights) {
    float rows[9];
    ParticleRotationFromAngles(Vec3{0, 0, 0}, rows);
    EXPECT_EQ(std::vector<float>(rows, rows + 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    CEntityParticleEmitter* e = Make();
    Add(*e, Vec3{1, 2, 3}, 2.0f).colour = 0x80FF0000u;
    ParticleInstance instance;
    ASSERT_EQ(e->WriteMeshInstances(&instance), 1u);
    // The upper 3 by 3 part is the rotation times the size, here 2 on the diagonal. The last
    // column of the first three rows holds the position, and row 3 holds the colour as floats,
    // with red first and alpha last.
    EXPECT_EQ(instance.rows[0][0], 2.0f);
    EXPECT_EQ(instance.rows[1][1], 2.0f);
    EXPECT_EQ(instance.rows[0][1], 0.0f);
    EXPECT_EQ(instance.rows[2][3], 3.0f);
    EXPECT_EQ(instance.rows[3][0], 1.0f);
    EXPECT_NEAR(instance.rows[3][3], 128.0f / 255.0f, 1e-6f);

    // Lights: only flagged particles with a radius above 0.01, in front of the camera.
    GeometryBuffer& lights = m_renderer->geometryTable[g_spriteQuadGeometryBuffer];
    e->SetLightsParams(1.0f, 1.0f, 0.0f);
    Prepare();
    // The buffer's count is a running total, so the lights are measured as a difference and their
    // vertices are read from this offset.
    const uint32_t before = lights.builtVertexCount;
    // Five units in front of the camera (its view looks down its -z axis), and five behind it.
    const float* view = m_world->m_hierarchy.GetRecord(m_camera->GetTransformId()).world;
    const Vec3 eye = m_camera->GetWorldPosition();
    // Elements 8 to 10 of the camera's world matrix are its z axis. Subtracting moves along the
    // view direction, adding moves behind the camera.
    const Vec3 ahead{eye.x - 5 * view[8], eye.y - 5 * view[9], eye.z - 5 * view[10]};
    const Vec3 behind{eye.x + 5 * view[8], eye.y + 5 * view[9], eye.z + 5 * view[10]};
    e->GetRecord(0)->lightFlag = 1;
    e->GetRecord(0)->position = ahead;
    Add(*e, ahead, 0.005f).lightFlag = 1;
    Add(*e, ahead, 1.0f);  // no flag
    Add(*e, behind, 1.0f).lightFlag = 1;
    // Of the four particles only record 0 qualifies: the second has radius 0.005, the third has no
    // flag and the fourth is behind the camera. One light makes one quad of 4 vertices.
    e->BuildParticleLights(1.0f, nullptr);
    EXPECT_EQ(Frame()->particleCounter, 1u);
    ASSERT_EQ(lights.builtVertexCount - before, 4u);
    // Each vertex of this buffer is 16 floats.
    const float* v = reinterpret_cast<const float*>(lights.buildVertices->data) + 16u * before;
    // The particle's size is 2, and 1 / (2 * 1/255) is 127.5. Raising a falloff of 0 to 1/255
    // keeps the result finite.
    EXPECT_NEAR(v[7], 255.0f / 2.0f, 1e-3f) << "falloff 0 counts as 1/255";
    EXPECT_NEAR(v[4], 1.0f, 1e-6f);
    EXPECT_NEAR(v[10], -5.0f, 1e-3f) << "the view-space centre";
}

}  // namespace ParticleRenderTestLocal

namespace ParticleRenderTestLocal {

// The rain map's debug view draws with the primitive drawing, so it is tested against the same renderer.
TEST_F(ParticleRender, RainMapDebugView) {
    CRainSystem& rain = GetRainSystem();
    rain.Clear();
    rain.enabled = 1;
    rain.pitch = rain.yaw = 0.0f;
    // The direction is derived from pitch and yaw, so it has to be updated after they are set.
    rain.UpdateDirection();
    rain.mapBoxMin = Vec3{0, 0, 0};
    rain.mapBoxMax = Vec3{10, 10, 10};
    rain.width = rain.height = 21;
    ASSERT_TRUE(rain.cells.Resize(21 * 21));
    for (uint16_t& c : rain.cells) c = 65535;
    Prepare();
    rain.Render();
    EXPECT_EQ(Frame()->items.Count(), 0u) << "off without r_show_rain_map";
    // No new Prepare is needed: the first Render added nothing, so the rain lines will be item 0
    // of this frame.
    r_show_rain_map.SetInt(1);
    // The camera at (30, 10) is cell (63, 21): the window is columns 13..20 of every row.
    rain.Render();
    ASSERT_GE(Frame()->items.Count(), 3u);
    const RenderItem& lines = Frame()->items[0];
    EXPECT_EQ(lines.list, 8u);
    EXPECT_EQ(lines.primitiveType, 1u);
    // 21 cells over 10 units is 2.1 cells per unit, which puts the camera at 30 * 2.1 = 63.
    // Columns 13 to 20 are 8 of the 21, with one line for each cell in all 21 rows.
    EXPECT_EQ(lines.primitiveCount, 8u * 21u);
    EXPECT_EQ(Frame()->items[1].list, 3u);
    const auto* v =
        reinterpret_cast<const PrimitiveVertex*>(m_renderer->geometryTable[lines.geometry].buildVertices->data) +
        lines.firstVertex;
    EXPECT_EQ(v[0].colour, 0xFFFF00FFu);
    EXPECT_FLOAT_EQ(v[0].z, 10.0f) << "the top of a full cell";
    EXPECT_FLOAT_EQ(v[1].z, 10.2f) << "0.2 back up the rain line";
    // Then the translucent filled box, at opacity 0.3, and the opacity back to 1.
    const RenderItem& box = Frame()->items[Frame()->items.Count() - 2];
    const auto* b =
        reinterpret_cast<const PrimitiveVertex*>(m_renderer->geometryTable[box.geometry].buildVertices->data) +
        box.firstVertex;
    EXPECT_EQ(box.primitiveType, 2u);
    EXPECT_EQ(b[0].colour & 0x00FFFFFFu, 0x00FF00FFu);
    EXPECT_NEAR(float(b[0].colour >> 24), 0.3f * 255.0f, 1.0f);
    // The opacity is state of the shared 2D drawer, so a value left at 0.3 would fade whatever is
    // drawn next.
    EXPECT_EQ(GetDraw2D().GetPrimitiveOpacity(), 1.0f);
    // TearDown restores neither this variable nor the shared rain system, so the test resets both
    // itself.
    r_show_rain_map.SetInt(0);
    rain.Clear();
}

}  // namespace ParticleRenderTestLocal

namespace ParticleRenderTestLocal {

TEST_F(ParticleRender, MeshParticlesDrawTheFirstChunkInstanced) {
    CMaterialRes material{String("rock")};
    material.sortOffset = 0.5f;
    CGeometryRes mesh{String("fx/rock")};
    ASSERT_TRUE(mesh.chunks.Resize(2));
    for (uint32_t k = 0; k < 2; ++k) {
        // Passes whose list stays 0 are not drawn, so setting only entries 0 and 2 makes two items
        // for the chunk.
        mesh.chunks[k].renderList[0] = 3;
        mesh.chunks[k].renderList[2] = 6;
        mesh.chunks[k].material = &material;
        // Different start indices tell the chunks apart: an item from chunk 1 would start at 100.
        mesh.chunks[k].startIndex = 100 * k;
        mesh.chunks[k].primitiveCount = 10;
    }
    CEntityParticleEmitter* e = Make();
    // Room for the overflow case further down, as Add itself does not check the capacity.
    e->SetParticlesMax(5000);
    for (int i = 0; i < 2; ++i) Add(*e, Vec3{float(i), 0, 0});
    e->m_mesh = &mesh;
    Prepare();
    e->BuildParticleRenderItems();
    std::vector<const RenderItem*> instanced;
    for (const RenderItem& item : Frame()->items) {
        if (item.instanceGeometry != 0) instanced.push_back(&item);
    }
    // Passes 0 and 2 have a list (pass 1 has none); only chunk 0 draws.
    ASSERT_EQ(instanced.size(), 2u);
    EXPECT_EQ(instanced[0]->list, 3u);
    EXPECT_EQ(instanced[1]->list, 6u);
    for (const RenderItem* item : instanced) {
        // Both particles go into one draw per pass, not one item per particle.
        EXPECT_EQ(item->instanceCount, 2u);
        EXPECT_EQ(item->instanceGeometry, g_particleRenderResources.instanceBuffer);
        EXPECT_EQ(item->startIndex, 0u);
        EXPECT_EQ(item->sortOffset, 0.5f);
    }

    // 5,000 live particles overflow the 4,096 instances: nothing is drawn.
    while (e->m_count < 5000) Add(*e, Vec3{0, 0, 0});
    Prepare();
    e->BuildParticleRenderItems();
    EXPECT_EQ(Frame()->items.Count(), 0u);

    // A mesh without chunks draws nothing, and no sprites instead.
    e->m_count = 2;
    CGeometryRes empty{String("fx/empty")};
    e->m_mesh = &empty;
    Prepare();
    e->BuildParticleRenderItems();
    EXPECT_EQ(Frame()->items.Count(), 0u);
    e->m_mesh = nullptr;  // the meshes live on this stack
}

}  // namespace ParticleRenderTestLocal
