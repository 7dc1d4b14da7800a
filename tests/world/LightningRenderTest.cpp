// Lightning geometry against a recording renderer: samples, quads, arms, fades and the draw records.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../script_bind/ScriptApiTestSupport.h"
#include "WorldRenderFixture.h"
#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "render/ShaderRes.h"
#include "render/scene/LightningRendering.h"
#include "render/scene/RenderSceneResources.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptObject.h"
#include "world/effects/EntityLightning.h"

namespace LightningRenderTestLocal {

// The scripted hit: a ray strikes only when it starts exactly at this point. The value 1e30 lies
// far outside the scene, so no ray matches until a test moves it, and SetUp puts it back before
// each test.
Vec3 g_hitFrom{1e30f, 0, 0};
float g_hitFraction = 1.0f;
bool ScriptedRay(const Vec3& from, const Vec3& to, uint32_t, Vec3& hit, Vec3& normal, float& fraction) {
    // Exact comparison without a tolerance, so a test has to copy the very point the bolt traces
    // from. A rounded or recomputed position would count as a miss.
    if (from.x != g_hitFrom.x || from.y != g_hitFrom.y || from.z != g_hitFrom.z) {
        return false;
    }
    fraction = g_hitFraction;
    hit = Vec3{from.x + (to.x - from.x) * fraction, from.y + (to.y - from.y) * fraction,
               from.z + (to.z - from.z) * fraction};
    normal = Vec3{0, 0, 1};
    return true;
}

class LightningRender : public WorldRenderFixture {
protected:
    void SetUp() override {
        // The base fixture comes first because the geometry buffer is created in the renderer it
        // provides.
        WorldRenderFixture::SetUp();
        InitLightningGeometryBuffer();
        // Handle 0 means that there is no buffer, which is also the state after a release.
        ASSERT_NE(g_lightningGeometryBuffer, 0u);
        m_savedRay = CEntityLightning::s_castRay;
        CEntityLightning::s_castRay = ScriptedRay;
        g_hitFrom = Vec3{1e30f, 0, 0};
        r_vis.SetInt(0);
        // The same seed for each test makes the random bolt shapes and arm choices repeat from run
        // to run.
        CrtSRand(1);
    }
    void TearDown() override {
        CEntityLightning::s_castRay = m_savedRay;
        r_vis.Set(r_vis.GetDefault());
        // The buffer has to go while the fixture's renderer still exists, hence the reverse order
        // of SetUp.
        ReleaseLightningGeometryBuffer();
        WorldRenderFixture::TearDown();
    }

    // An active 3-point bolt from (0, 2, 0) along +X, seen from the camera.
    CEntityLightning* MakeBolt() {
        CEntityLightning* e = CEntityLightning::CreateLightning();
        e->SetStartPosition(0, 2, 0);
        e->SetEndPosition(4, 2, 0);
        // The path is 1.5 x 4 = 6 long, so a segment of 100 would leave less than one segment. The
        // point count is then held at its minimum of 3, which gives 1 + 10 x 2 = 21 samples, the
        // base of the vertex counts below.
        e->SetSegmentLength(100.0f);
        e->SetActive(true);
        e->Create();
        return e;
    }
    void Step(CEntityLightning* e, float dt) {
        m_world->m_hierarchy.UpdateAll();
        e->Update(dt);
    }
    // The lightning records of the frame.
    std::vector<RenderItem> Items() {
        std::vector<RenderItem> items;
        for (const RenderItem& item : Frame()->items) {
            // Lightning records are told from the rest of the scene by their shared geometry
            // handle alone.
            if (item.geometry == g_lightningGeometryBuffer) items.push_back(item);
        }
        return items;
    }
    // Draws the entity's current state without advancing time. The tests that call it repeatedly
    // rely on getting the records of the latest frame only. The items are copies, so they outlive
    // the next call.
    std::vector<RenderItem> Draw(CEntityLightning* e) {
        Prepare();
        e->PrepareRender();
        return Items();
    }
    // Start of the whole vertex buffer. Add an item's firstVertex to reach its own quads.
    const SLightningVertex* Vertices() {
        return reinterpret_cast<const SLightningVertex*>(
            m_renderer->geometryTable[g_lightningGeometryBuffer].buildVertices->data);
    }

    decltype(CEntityLightning::s_castRay) m_savedRay = nullptr;
};

TEST_F(LightningRender, QuadBufferAndItsIndexList) {
    const GeometryBuffer& buffer = m_renderer->geometryTable[g_lightningGeometryBuffer];
    EXPECT_EQ(buffer.stride, 32u);
    // 262144 bytes / 32 per vertex = 8192 vertices, or 2048 quads. With 6 two-byte indices per
    // quad, that needs 2048 x 12 = 24576 index bytes.
    EXPECT_EQ(buffer.vertexBytes, 262144u);
    ASSERT_EQ(buffer.indexBytes, 24576u);
    const auto* indices = static_cast<const uint16_t*>(buffer.initialIndexData);
    ASSERT_NE(indices, nullptr);
    const uint16_t expected[12] = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(indices[i], expected[i]) << i;
    // The last index of the last quad: 4 x 2047 + 2 = 8190, which still fits a 16-bit index.
    EXPECT_EQ(indices[6 * 2047 + 5], 4 * 2047 + 2);
    ReleaseLightningGeometryBuffer();
    EXPECT_EQ(g_lightningGeometryBuffer, 0u);
    // Creates the buffer again so that TearDown finds the state SetUp left.
    InitLightningGeometryBuffer();
}

TEST_F(LightningRender, QuadColoursAndCorners) {
    // Red is fade x blend >> 8. Green equals red, or is 0xFF with fullGreen. Blue is fade x (255 -
    // blend) >> 8 with blendBlue, else 0xFF. In the last row, 200 x 100 >> 8 = 78 (0x4E) and 200 x
    // 155 >> 8 = 121 (0x79). The shift divides by 256, so 255 x 255 gives 0xFE and a computed
    // channel never reaches 0xFF.
    struct Case {
        uint16_t fade;
        uint8_t blend;
        bool fullGreen, blendBlue;
        uint32_t colour;
    } cases[] = {{255, 255, false, true, 0xFEFE00u},
                 {255, 0, false, true, 0x0000FEu},
                 {255, 255, true, false, 0xFEFFFFu},
                 {127, 255, false, false, 0x7E7EFFu},
                 {200, 100, false, true, 0x4E4E79u}};
    for (const Case& c : cases) {
        EXPECT_EQ(LightningQuadColour(c.fade, c.blend, c.fullGreen, c.blendBlue), c.colour)
            << c.fade << " " << int(c.blend);
    }
    SLightningVertex quad[4];
    SLightningVertex* cursor = quad;
    EmitLightningQuad(cursor, SLightningRect{0.1f, 0.2f, 0.3f, 0.4f}, 255, 255, false, false, Vec3{0, 0, 0},
                      Vec3{1, 0, 0}, Vec3{2, 0, 0}, Vec3{3, 0, 0}, SLightningRect{5, 6, 7, 8});
    // The cursor moves on by four vertices, so consecutive calls pack their quads without gaps, as
    // the index list expects.
    EXPECT_EQ(cursor, quad + 4);
    // Corners 0 and 1 share the rectangle's first u, and 2 and 3 its second, while v alternates.
    // Together with the index order 0 1 3, 0 3 2 this covers the rectangle with two triangles.
    const float uv[4][4] = {{0.1f, 0.2f, 5, 6}, {0.1f, 0.4f, 5, 8}, {0.3f, 0.2f, 7, 6}, {0.3f, 0.4f, 7, 8}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(quad[k].position.x, float(k));
        EXPECT_EQ(quad[k].colour >> 24, 0u) << "alpha 0";
        EXPECT_FLOAT_EQ(quad[k].uv0.x, uv[k][0]);
        EXPECT_FLOAT_EQ(quad[k].uv0.y, uv[k][1]);
        EXPECT_FLOAT_EQ(quad[k].uv1.x, uv[k][2]);
        EXPECT_FLOAT_EQ(quad[k].uv1.y, uv[k][3]);
    }
}

TEST_F(LightningRender, NothingBeforeActivationOrTheFirstUpdate) {
    CEntityLightning* e = MakeBolt();
    e->SetActive(false);
    Step(e, 0.01f);
    EXPECT_TRUE(Draw(e).empty());
    // Activation alone shows nothing: a bolt is created hidden, and it takes an update of the
    // active entity to turn it visible.
    e->SetActive(true);
    EXPECT_TRUE(Draw(e).empty()) << "a hidden bolt with no blend-out draws nothing";
}

TEST_F(LightningRender, ThreePointBoltInOneAdditiveItemOrTwo) {
    CEntityLightning* e = MakeBolt();
    ASSERT_EQ(e->m_bolts[0]->PointCount(), 3);
    Step(e, 0.01f);
    std::vector<RenderItem> items = Draw(e);
    ASSERT_EQ(items.size(), 1u);
    // 21 samples: 20 strip quads, each followed by its glow quad.
    EXPECT_EQ(items[0].vertexCount, 160u);
    // 160 vertices are 40 quads of two triangles each.
    EXPECT_EQ(items[0].primitiveCount, 80u);
    EXPECT_EQ(items[0].list, 13u);
    EXPECT_EQ(items[0].raster.blendMode, 1u);
    EXPECT_NE(items[0].raster.flags & RasterState::FLAG_BLEND, 0u);
    EXPECT_EQ(items[0].layerMask, 1u);
    EXPECT_EQ(items[0].pixelConstants, 0u) << "softness 0: no constant list";
    const SLightningVertex* v = Vertices() + items[0].firstVertex;
    // Strip and glow quads alternate, so even quads are strip and odd ones glow. The green byte
    // tells them apart: glow quads have it at 0xFF, which a computed strip channel can't reach.
    for (int q = 0; q < 40; q += 2) {
        EXPECT_NE(v[4 * q].colour & 0xFF00u, 0xFF00u) << "strip quad " << q;
        EXPECT_EQ(v[4 * (q + 1)].colour & 0xFFFFu, 0xFFFFu) << "glow quad " << q + 1;
    }

    // Both settings act on the next draw without another Create or update. Blending needs a
    // different raster state for the glow, so the interleaved quads become two runs of 20: the
    // strip first, the glow right behind it in the same buffer.
    e->SetRenderBlended(true);
    e->m_groupPlayer = true;
    items = Draw(e);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].vertexCount, 80u);
    EXPECT_EQ(items[0].raster.blendMode, 1u);
    EXPECT_EQ(items[1].vertexCount, 80u);
    EXPECT_EQ(items[1].raster.blendMode, 0u) << "the glow strip is alpha blended";
    EXPECT_EQ(items[1].firstVertex, items[0].firstVertex + 80);
    EXPECT_EQ(items[1].layerMask, 2u);
}

TEST_F(LightningRender, EndTraceCutsTheDrawnBolt) {
    struct Case {
        int32_t segment;
        uint32_t quads;  // strip quads: samples - 1
    } cases[] = {{1, 13}, {0, 10}};
    // With a hit at 0.37 of segment 1, the 10 quads of segment 0 stay and 3 more follow (0.37 x 10
    // = 3.7, whole quads only), 13 in all. With a hit in segment 0 that segment is still drawn
    // whole, 10 quads.
    for (const Case& c : cases) {
        CEntityLightning* e = MakeBolt();
        e->SetEndPosTrace(true, true);
        // This first update makes the bolt visible and settles its points. Only then is there a
        // position to place the hit at.
        Step(e, 0.01f);
        g_hitFrom = e->ToWorld(e->m_bolts[0]->points[uint32_t(c.segment)].current);
        g_hitFraction = 0.37f;
        // A step of zero time traces again from the points just read, before they can move away
        // from g_hitFrom.
        Step(e, 0.0f);
        ASSERT_EQ(e->m_bolts[0]->drawLast, c.segment + 1);
        std::vector<RenderItem> items = Draw(e);
        ASSERT_EQ(items.size(), 1u);
        // Four vertices per quad, and a glow quad for each strip quad: 13 gives 104 vertices, 10
        // gives 80.
        EXPECT_EQ(items[0].vertexCount, 4u * 2u * c.quads) << "segment " << c.segment;
        // Leaves the next case's bolt as the only active one.
        e->SetActive(false);
    }
}

TEST_F(LightningRender, HiddenBoltFadesOutOverTheBlendOutTime) {
    CEntityLightning* e = MakeBolt();
    e->SetVisibleTime(0.1f, 0.1f);
    // A hidden phase this long keeps the bolt from turning visible again while the fade is
    // measured.
    e->SetHiddenTime(10.0f, 10.0f);
    e->SetBlendOutTime(0.5f);
    Step(e, 0.01f);
    // The first step only opens the visible phase. Of these 0.35 s, 0.1 s finish it and 0.25 s are
    // spent hidden, so the fade is 1 - 0.25 / 0.5 = 0.5, stored as 127.
    Step(e, 0.35f);  // a quarter second into the hidden phase
    ASSERT_TRUE(e->IsHidden(0));
    std::vector<RenderItem> items = Draw(e);
    ASSERT_EQ(items.size(), 1u);
    const SLightningVertex* v = Vertices() + items[0].firstVertex;
    EXPECT_EQ((v[0].colour >> 16) & 0xFFu, (127u * 255u) >> 8) << "fade 0.5";
    // Vertex 4 opens the first glow quad. The fade shows only in its red byte, 127 x 255 >> 8 =
    // 126, while green and blue stay full.
    EXPECT_EQ(v[4].colour, ((127u * 255u) >> 8) << 16 | 0xFFFFu);
    // Now 0.55 s into the hidden phase, past the blend-out time of 0.5 s.
    Step(e, 0.3f);
    EXPECT_TRUE(Draw(e).empty()) << "gone after the blend-out";
}

TEST_F(LightningRender, DueArmsBeyondFiftyAreDropped) {
    CEntityLightning* e = MakeBolt();
    Step(e, 0.01f);
    CEntityLightning::CLightning& b = *e->m_bolts[0];
    // Arms are made while drawing, from this counter. Setting it directly avoids waiting for the
    // simulation to ask for them.
    b.pendingArms = 60;
    std::vector<RenderItem> items = Draw(e);
    EXPECT_EQ(b.arms.Count(), 50u);
    // The 10 arms above the limit are given up, not kept for the next frame.
    EXPECT_EQ(b.pendingArms, 0);
    ASSERT_EQ(items.size(), 1u);
    // 40 quads of strip and glow plus one quad per arm: 4 x 90 = 360 vertices.
    EXPECT_EQ(items[0].vertexCount, 4u * (40u + 50u));
    for (TMapIterator<int32_t, CEntityLightning::CLightning::CArm, TaggedAllocator<MEMTAG_ENTITY>> it(b.arms);
         !it.IsEnd(); it.Advance()) {
        const int32_t sample = (*it).value.sample;
        EXPECT_TRUE(sample >= 1 && sample <= 20) << sample;
    }
    // Arm roots outside 0..1 are held to the bolt's samples.
    e->SetArmPosition(-2.0f, 5.0f);
    // Emptying the map makes room under the limit of 50 and leaves only arms rooted in the new
    // range to check.
    b.arms.Clear();
    b.pendingArms = 20;
    Draw(e);
    for (TMapIterator<int32_t, CEntityLightning::CLightning::CArm, TaggedAllocator<MEMTAG_ENTITY>> it(b.arms);
         !it.IsEnd(); it.Advance()) {
        const int32_t sample = (*it).value.sample;
        EXPECT_TRUE(sample >= 0 && sample <= 20) << sample;
    }
    // A range starting at 0 may root an arm at the first sample, which has no previous one to give it a direction.
    e->SetArmPosition(0.0f, 0.0f);
    b.arms.Clear();
    b.pendingArms = 5;
    Draw(e);
    ASSERT_EQ(b.arms.Count(), 5u);
    for (TMapIterator<int32_t, CEntityLightning::CLightning::CArm, TaggedAllocator<MEMTAG_ENTITY>> it(b.arms);
         !it.IsEnd(); it.Advance()) {
        const CEntityLightning::CLightning::CArm& arm = (*it).value;
        EXPECT_EQ(arm.sample, 0);
        EXPECT_TRUE(std::isfinite(arm.direction.x) && std::isfinite(arm.direction.y) && std::isfinite(arm.direction.z));
    }
}

TEST_F(LightningRender, SoftnessAddsItsConstant) {
    CEntityLightning* e = MakeBolt();
    e->SetSoftness(0.5f);
    Step(e, 0.01f);
    std::vector<RenderItem> items = Draw(e);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_NE(items[0].pixelConstants, 0u);
    const RenderFrameState& frame = *Frame();
    // The item holds an index into constantLists, the entry there picks a block, and the block's
    // first field points into constantPool.
    const RenderConstantBlock& block = frame.constantBlocks[frame.constantLists[items[0].pixelConstants]];
    EXPECT_EQ(block.registerIndex, 8u);
    EXPECT_EQ(block.count, 1u);
    EXPECT_FLOAT_EQ(frame.constantPool[block.first].v[0], 4.0f);
    // A list ends with 0, which is why an item can use 0 for having no list at all.
    EXPECT_EQ(frame.constantLists[items[0].pixelConstants + 1], 0u);
}

TEST_F(LightningRender, SettingsTableReadsEveryKeyAndMissingKeysReadZero) {
    ScriptSystemStartup();
    ASSERT_NE(g_pScriptVM, nullptr);
    // The default atlas "Beam" joins the fixture's textures.
    std::vector<uint8_t> pixels(4 * 4 * 4, 0xFF), png;
    ASSERT_TRUE(gfx::GetImageCodec()->EncodePng(pixels.data(), 4, 4, true, &png));
    ASSERT_TRUE(gfx::WriteImageFile(m_folder.Path("data/textures/Beam.png"), png));
    TDynArray<String> extensions;
    for (const char* const* x = GetLoadExtensionOrder(0); *x; ++x) extensions.Add(String(*x));
    // The name map has to be built again because Beam.png was written after the fixture set up its
    // files. Until then the lookup of the default atlas in CreateLightning could not find it.
    m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
    CEntityLightning* e = CEntityLightning::CreateLightning();
    ASSERT_NE(e->m_texture, nullptr);
    EXPECT_EQ(std::string(e->m_texture->name.c_str()), "Beam");
    ASSERT_TRUE(ScriptApiTestSupport::Run(
        "_t <- { texture = \"fx\\\\bolts\\\\sky\", renderBlended = true, groupPlayer = true, lightningsNumber = 2,"
        " endFxTraceGeometryFromStart = true, startRadius = 0.25, visibleTime = { X = 0.5, Y = 0.75 },"
        " armAngle = { X = 0.1, Y = 0.2 }, segmentLength = 2.0, segmentFxGap = 3, softnessStartDistance = 0.5 }"));
    {
        // The block ends the table handle's life before the script host is destroyed.
        const ScriptObject table = ScriptApiTestSupport::Root().GetValueByName("_t");
        CEntityLightning::SetTemplate(e, table);
    }
    ASSERT_NE(e->m_texture, nullptr);
    EXPECT_EQ(std::string(e->m_texture->name.c_str()), "sky") << "looked up by the file-name part";
    EXPECT_TRUE(e->m_renderBlended && e->m_groupPlayer && e->m_endFxTraceFromStart);
    EXPECT_FALSE(e->m_startFxTrace);
    EXPECT_EQ(e->m_lightningsNumber, 2);
    EXPECT_FLOAT_EQ(e->m_startRadius, 0.25f);
    EXPECT_FLOAT_EQ(e->m_visibleTime.min, 0.5f);
    // X and Y of a range table become its min and max.
    EXPECT_FLOAT_EQ(e->m_visibleTime.max, 0.75f);
    EXPECT_FLOAT_EQ(e->m_armAngle.max, 0.2f);
    EXPECT_EQ(e->m_segmentFxGap, 3);
    EXPECT_FLOAT_EQ(e->m_softness, 0.5f);
    EXPECT_EQ(e->m_segmentWidth, 0.0f) << "a missing key reads 0";
    EXPECT_EQ(e->m_armSize, 0.0f);
    EXPECT_EQ(e->m_hiddenTime.max, 0.0f);

    ASSERT_TRUE(ScriptApiTestSupport::Run("_t <- {}"));
    {
        const ScriptObject table = ScriptApiTestSupport::Root().GetValueByName("_t");
        e->ApplyTemplate(table);
    }
    // The template only changes the settings. The bolt list follows at the next Create, here with
    // a count of 0.
    e->Create();
    EXPECT_EQ(e->m_bolts.Count(), 0u) << "no lightningsNumber: no bolts";
    // It was true after the first template, so an absent key overwrites the old value with zero
    // and does not keep it.
    EXPECT_FALSE(e->m_renderBlended);
    DestroyScriptHost();
}

TEST_F(LightningRender, ShaderFamilyCompilesInItsFourNames) {
    // Goes by the table's own count, and EXPECT lets the loop run on, so one failing shader does
    // not hide the errors of the others.
    for (uint32_t i = 0; i < kLightningShaderCount; ++i) {
        CShaderRes shader{GetLightningShaderName(i)};
        ShaderByteCodePair pair;
        std::string errors;
        EXPECT_TRUE(shader.Compile(pair, &errors)) << shader.name.c_str() << ": " << errors;
    }
}

}  // namespace LightningRenderTestLocal
