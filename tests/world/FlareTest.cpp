// The flare entity against a recording renderer: its setters, fades, flare records and bounds, and the
// volumetric shaft's quad, draw record, constants and noise scrolling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "WorldRenderFixture.h"
#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "physics/PhysicsServices.h"
#include "render/Flares.h"
#include "render/scene/FlareRendering.h"
#include "render/scene/RenderSceneResources.h"
#include "world/effects/EntityFlare.h"

namespace FlareTestLocal {

constexpr float kPi = 3.14159265f;
// The frame time the flare code sees. It is a global because the service takes a plain function
// pointer, which cannot carry a captured value.
float g_delta = 0.0f;
float Delta() { return g_delta; }

class FlareFixture : public WorldRenderFixture {
protected:
    // The base sets up the renderer before the shaft buffer is created in its geometry table. The
    // old delta function is saved before it is replaced, so that TearDown can put it back.
    void SetUp() override {
        WorldRenderFixture::SetUp();
        InitFlareGeometryBuffer();
        ASSERT_NE(g_flareGeometryBuffer, 0u);
        m_savedDelta = GetPhysicsServices().gameDelta;
        GetPhysicsServices().gameDelta = Delta;
        g_delta = 0.0f;
        r_vis.SetInt(0);
    }
    // The console variables and the physics services outlive a test, so they are restored here.
    // The buffer is released before the base takes down the renderer.
    void TearDown() override {
        GetPhysicsServices().gameDelta = m_savedDelta;
        r_vis.Set(r_vis.GetDefault());
        r_draw_flares.Set(r_draw_flares.GetDefault());
        ReleaseFlareGeometryBuffer();
        WorldRenderFixture::TearDown();
    }

    // A flare at the origin (Y axis up) with the "sky" texture, camera at `cameraAt` looking down -Z.
    CEntityFlare* MakeFlare(bool textured = true) {
        // Without a texture the flare appends no sprite record, which suits tests that look at the
        // setters or the shaft alone.
        CEntityFlare* flare = CEntityFlare::CreateFlare();
        if (textured) flare->SetTexture(String("data\\textures\\sky"));
        return flare;
    }
    // Moves the camera entity alone; the frame sees the new position after the next Prepare.
    void PlaceCamera(const Vec3& at) { m_camera->SetPosition(at); }
    // Prepare begins a new frame, so the records and counters read afterwards come from this
    // submission alone. Pass 1 is the one in which a flare is drawn.
    void Submit(CEntityFlare* flare) {
        Prepare();
        flare->SubmitRenderPart(0, 0, 1, SEntityBox{});
    }
    // Shafts are recognised by the geometry buffer they draw from. The items are copied in frame
    // order, so the last one is the latest shaft.
    std::vector<RenderItem> ShaftItems() {
        std::vector<RenderItem> items;
        for (const RenderItem& item : Frame()->items) {
            if (item.geometry == g_flareGeometryBuffer) items.push_back(item);
        }
        return items;
    }
    // The vertices of the frame's last shaft.
    const SFlareVolumetricVertex* ShaftVertices() {
        // Needs at least one shaft in the frame, since back() on an empty list is undefined. The
        // pointer leads into the buffer's build vertices, offset to that shaft's first corner.
        return reinterpret_cast<const SFlareVolumetricVertex*>(
                   m_renderer->geometryTable[g_flareGeometryBuffer].buildVertices->data) +
               ShaftItems().back().firstVertex;
    }
    // The colour of the first vertex of each debug primitive of list 13, alpha masked off.
    std::vector<uint32_t> DebugRgb() {
        // Keeps the order of submission, by which a test tells the shapes apart.
        std::vector<uint32_t> colours;
        for (const RenderItem& item : Frame()->items) {
            if (item.list != 13 || item.geometry != g_primitiveGeometryBuffer) continue;
            GeometryBuffer& buffer = m_renderer->geometryTable[item.geometry];
            colours.push_back(
                reinterpret_cast<const PrimitiveVertex*>(buffer.buildVertices->data)[item.firstVertex].colour &
                0xFFFFFFu);
        }
        return colours;
    }
    // The float values of a constant list (every block of it).
    std::vector<float> ConstantValues(uint32_t list, uint32_t* registerIndex) {
        // list is an index into constantLists, where block numbers follow one another up to a 0. A
        // list of 0 means no constants: the result is empty and registerIndex stays as it was.
        // With several blocks it ends up holding the last one's register.
        std::vector<float> values;
        for (uint32_t i = list; list != 0 && Frame()->constantLists[i] != 0; ++i) {
            const RenderConstantBlock& block = Frame()->constantBlocks[Frame()->constantLists[i]];
            *registerIndex = block.registerIndex;
            for (uint32_t k = 0; k < block.count; ++k) {
                for (float v : Frame()->constantPool[block.first + k].v) values.push_back(v);
            }
        }
        return values;
    }

    // The services' own delta function while the test's stands in for it.
    float (*m_savedDelta)() = nullptr;
};

}  // namespace FlareTestLocal

using FlareTestLocal::FlareFixture;
using FlareTestLocal::kPi;

TEST_F(FlareFixture, SettersStoreWhatTheFadesRead) {
    CEntityFlare* f = MakeFlare(false);
    EXPECT_FLOAT_EQ(f->m_farSlope, 0.02f);
    f->SetOcclusionFadeSpeed(1.0f);
    // A speed of 1 is stored as 100, while 0.5 is kept as given.
    EXPECT_EQ(f->m_occlusionFadeSpeed, 100.0f);
    f->SetOcclusionFadeSpeed(0.5f);
    EXPECT_EQ(f->m_occlusionFadeSpeed, 0.5f);
    f->SetParams(2.0f, 3.0f, 90.0f, 0.5f, false, 0.0f, 1);
    // A softness of 0 is stored as 0, avoiding the division that the inverse square would need; a
    // softness of 2 below gives 1 / 4 = 0.25. The rotation comes in degrees and is kept in
    // radians.
    EXPECT_EQ(f->m_softnessInvSq, 0.0f);
    EXPECT_FLOAT_EQ(f->m_rotation, kPi / 2.0f);
    f->SetParams(2.0f, 3.0f, 0.0f, 0.5f, true, 2.0f, 0);
    EXPECT_FLOAT_EQ(f->m_softnessInvSq, 0.25f);
    f->SetAngleParams(30.0f, 30.0f);
    // Equal angles leave no range to fade over. The slope is then 0 instead of a division by zero,
    // and the screen-centre setter does the same.
    EXPECT_EQ(f->m_angleSlope, 0.0f);
    f->SetAngleParams(30.0f, 60.0f);
    // 30 degrees are pi / 6 radians, so the slope is 6 / pi, about 1.91.
    EXPECT_NEAR(f->m_angleSlope, 6.0f / kPi, 1e-4f);
    f->SetScreenCenterOffParams(0.5f, 0.5f);
    EXPECT_EQ(f->m_screenSlope, 0.0f);
    f->SetDistanceParams(5.0f, 5.05f, 10.0f, 10.0f);
    // A range of 0.05 would give a slope of 20, but the result is 10, as for a range of 0.1. The
    // far range of no width is limited in the same way, with the sign turned because that fade
    // falls.
    EXPECT_EQ(f->m_nearSlope, 10.0f);
    EXPECT_EQ(f->m_farSlope, -10.0f);
    f->SetColor(0.5f, 0.25f, 0.125f, 3.0f);
    // The fourth argument is not an alpha: it goes to m_colourScale, and w stays 1.
    EXPECT_EQ(f->m_colour.w, 1.0f);
    EXPECT_EQ(f->m_colourScale, 3.0f);

    // Every flare takes the next index of one counter.
    const int32_t next = CEntityFlare::PeekNextFlareIndex();
    CEntityFlare* g = MakeFlare(false);
    EXPECT_EQ(g->m_flareIndex, next);
    EXPECT_EQ(CEntityFlare::PeekNextFlareIndex(), next + 1);
    EXPECT_LT(f->m_flareIndex, g->m_flareIndex);
}

// The far term is (distance - 150) x slope, held between 0 and 1. The default slope of +0.02 makes
// it grow, 0.5 at 175; the setter turns it to -0.02, so it falls, 0.5 at 125. The near term is (2
// - 1) / (3 - 1) = 0.5 at distance 2.
TEST_F(FlareFixture, DistanceFadeWithDefaultsAndWithTheSetter) {
    CEntityFlare* f = MakeFlare();
    const struct {
        bool setter;
        float distance;
        float fade;
    } cases[] = {{false, 100.0f, 0.0f}, {false, 175.0f, 0.5f}, {false, 250.0f, 1.0f},
                 {true, 2.0f, 0.5f},    {true, 3.0f, 1.0f},    {true, 100.0f, 1.0f},
                 {true, 125.0f, 0.5f},  {true, 150.0f, 0.0f},  {true, 400.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        // The flare is shared by the rows and the setter cannot be undone, so the rows with the
        // defaults have to come first.
        if (c.setter) f->SetDistanceParams(1.0f, 3.0f, 150.0f, 200.0f);
        PlaceCamera(Vec3{0.0f, 0.0f, c.distance});
        Prepare();
        Vec3 toCam;
        EXPECT_NEAR(f->ComputeFade(toCam), c.fade, 1e-4f);
        // toCam is a unit vector: it stays (0, 0, 1) whatever the distance.
        EXPECT_NEAR(toCam.z, 1.0f, 1e-6f);
    }
    // Below 150 with the defaults no record is appended; at 250 one at full strength.
    PlaceCamera(Vec3{0.0f, 0.0f, 100.0f});
    // A new flare, because the first one no longer has the default distances.
    CEntityFlare* fresh = MakeFlare();
    Submit(fresh);
    EXPECT_EQ(Frame()->flares.Count(), 0u);
    PlaceCamera(Vec3{0.0f, 0.0f, 250.0f});
    Submit(fresh);
    ASSERT_EQ(Frame()->flares.Count(), 1u);
    EXPECT_EQ(Frame()->flares[0].colour[3], 1.0f);
}

TEST_F(FlareFixture, AngleAndScreenCentreFades) {
    CEntityFlare* f = MakeFlare();
    // At distance 10 the near term is past its end at 1 and the far one has not begun at 1000.
    // Distance therefore contributes a full 1, and what is measured is the angle or the screen
    // term.
    f->SetDistanceParams(0.0f, 1.0f, 1000.0f, 1000.0f);
    f->SetAngleParams(0.0f, 90.0f);
    Vec3 toCam;
    // The camera on the flare's Y axis sees no angle fade; one at right angles to it fades it out.
    PlaceCamera(Vec3{0.0f, 10.0f, 0.0f});
    Prepare();
    EXPECT_NEAR(f->ComputeFade(toCam), 1.0f, 1e-4f);
    PlaceCamera(Vec3{0.0f, 0.0f, 10.0f});
    Prepare();
    EXPECT_NEAR(f->ComputeFade(toCam), 0.0f, 1e-4f);

    // Screen centre: full at the centre, none far off it, none applied behind the camera.
    f->SetAngleParams(90.0f, 90.0f);
    f->SetScreenCenterOffParams(0.0f, 0.5f);
    Prepare();
    EXPECT_NEAR(f->ComputeFade(toCam), 1.0f, 1e-4f);
    // 8 to the side at a depth of 10 is further from the screen centre than the 0.5 at which the
    // fade ends.
    f->SetPosition(Vec3{8.0f, 0.0f, 0.0f});
    Prepare();
    EXPECT_NEAR(f->ComputeFade(toCam), 0.0f, 1e-4f);
    // The camera is at z = 10 and looks down -Z, so z = 20 lies behind it; the sideways offset of
    // 5 then has no effect.
    f->SetPosition(Vec3{5.0f, 0.0f, 20.0f});
    Prepare();
    EXPECT_NEAR(f->ComputeFade(toCam), 1.0f, 1e-4f);
}

TEST_F(FlareFixture, RecordFieldsBudgetAndDrawing) {
    // Sets up the geometry that DrawFlares needs further down; appending records does not depend
    // on it.
    m_renderer->CreateFlareGeometry();
    CEntityFlare* f = MakeFlare();
    f->SetPosition(Vec3{0.0f, 0.0f, 0.0f});
    f->SetDistanceParams(1.0f, 3.0f, 150.0f, 200.0f);
    f->SetParams(2.0f, 3.0f, 90.0f, 0.5f, false, 2.0f, 0);
    f->SetColor(0.5f, 0.25f, 1.0f, 3.0f);
    f->SetOcclusionFadeSpeed(0.3f);
    f->SetSortOffset(7.0f);
    f->SetBlockRotation(true);
    f->SetGroupPlayer(true);
    PlaceCamera(Vec3{0.0f, 0.0f, 125.0f});  // distance fade 0.5
    Submit(f);
    ASSERT_EQ(Frame()->flares.Count(), 1u);
    // A copy, because DrawFlares empties the list while the texture is still compared afterwards.
    RenderFlareRecord r = Frame()->flares[0];
    // The counter is in vertices: a world-space flare takes four.
    EXPECT_EQ(Frame()->flareCounter, 4u);
    // In the order position, forward, up, right. An unrotated flare faces along the entity's Y
    // axis, with Z as up and X as right.
    const float expectAxes[4][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    const float* axes[4] = {r.position, r.forwardAxis, r.upAxis, r.rightAxis};
    for (int a = 0; a < 4; ++a) {
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(axes[a][i], expectAxes[a][i]) << a << i;
    }
    EXPECT_EQ(r.sizeX, 2.0f);
    EXPECT_EQ(r.sizeY, 3.0f);
    EXPECT_EQ(r.pull, 0.5f);
    EXPECT_EQ(r.sortOffset, 7.0f);
    EXPECT_EQ(r.occlusionSize, 0);
    EXPECT_FLOAT_EQ(r.fadeSpeed, 0.3f);
    EXPECT_FLOAT_EQ(r.angle, kPi / 2.0f);
    // fadeColour off: the colour stays, only alpha fades.
    EXPECT_FLOAT_EQ(r.colour[0], 0.5f);
    EXPECT_FLOAT_EQ(r.colour[1], 0.25f);
    EXPECT_FLOAT_EQ(r.colour[2], 1.0f);
    EXPECT_NEAR(r.colour[3], 0.5f, 1e-4f);
    float scale = 0.0f;
    // vertexExtra is an integer field that carries the bits of a float, so the scale has to be
    // copied out bytewise; a conversion would give another number.
    std::memcpy(&scale, &r.vertexExtra, sizeof(scale));
    EXPECT_EQ(scale, 3.0f);
    EXPECT_EQ(r.texture, uint32_t(f->m_texture->deviceHandle));
    EXPECT_NE(r.texture, 0u);
    EXPECT_EQ(r.ownerKey, uint32_t(f->m_flareIndex));
    EXPECT_EQ(r.additive, 0);
    EXPECT_EQ(r.oriented, 1);
    EXPECT_EQ(r.secondLayer, 1);
    // The softness of 2 arrives as its inverse square, 1 / 4.
    EXPECT_FLOAT_EQ(r.shaderParam, 0.25f);

    // The flare pass turns the record into its sprite.
    m_renderer->DrawFlares();
    // Drawing consumes the records, so the Submit further down starts from an empty list.
    EXPECT_EQ(Frame()->flares.Count(), 0u);
    uint32_t sprites = 0;
    for (const RenderItem& item : Frame()->items) {
        if (item.geometry == m_renderer->flareGeometry && item.textures[0] == r.texture) ++sprites;
    }
    EXPECT_EQ(sprites, 1u);

    // fadeColour on scales the colour too; a screen-space flare sends no softness and takes 8 vertices.
    f->SetParams(2.0f, 3.0f, 0.0f, 0.0f, true, 2.0f, 16);
    Submit(f);
    ASSERT_EQ(Frame()->flares.Count(), 1u);
    r = Frame()->flares[0];
    // The same distance fade of 0.5 now halves the colour, 0.5 to 0.25 and 1 to 0.5. The additive
    // flag changes with the fadeColour argument too.
    EXPECT_NEAR(r.colour[0], 0.25f, 1e-4f);
    EXPECT_NEAR(r.colour[2], 0.5f, 1e-4f);
    EXPECT_EQ(r.additive, 1);
    EXPECT_EQ(r.occlusionSize, 16);
    EXPECT_EQ(r.shaderParam, 0.0f);
    // 8 and not 12: Prepare started the count afresh.
    EXPECT_EQ(Frame()->flareCounter, 8u);

    // Hidden, untextured, the wrong pass or r_draw_flares 0: nothing.
    const struct {
        bool visible;
        bool textured;
        uint32_t pass;
        int draw;
    } off[] = {{false, true, 1, 1}, {true, false, 1, 1}, {true, true, 2, 1}, {true, true, 1, 0}};
    // Each row breaks a single condition and leaves the other three in order, so any one of them
    // is shown to be enough. The counter has to stay 0 as well, meaning that no vertices are set
    // aside for a flare that is not drawn.
    for (const auto& c : off) {
        f->SetVisible(c.visible);
        f->SetTexture(c.textured ? String("sky") : String());
        r_draw_flares.SetInt(c.draw);
        Prepare();
        f->SubmitRenderPart(0, 0, c.pass, SEntityBox{});
        EXPECT_EQ(Frame()->flares.Count(), 0u);
        EXPECT_EQ(Frame()->flareCounter, 0u);
    }
}

TEST_F(FlareFixture, BoundsInWorldAndScreenSpaceAndTheShaftCube) {
    CEntityFlare* f = MakeFlare(false);
    f->SetPosition(Vec3{1.0f, 2.0f, 3.0f});
    PlaceCamera(Vec3{1.0f, 2.0f, 20.0f});
    Prepare();
    SEntityBox box = f->GetBounds();
    // Without a texture the box shrinks to the flare's position.
    EXPECT_EQ(box.min.x, 1.0f);
    EXPECT_EQ(box.max.z, 3.0f);
    f->SetTexture(String("sky"));
    f->SetParams(2.0f, 4.0f, 0.0f, 0.0f, true, 0.0f, 0);
    box = f->GetBounds();
    // The larger size, 4, is used on each axis: 1 - 4 = -3, 2 + 4 = 6 and 3 + 4 = 7. The box
    // therefore holds whatever way the sprite turns.
    EXPECT_FLOAT_EQ(box.min.x, -3.0f);
    EXPECT_FLOAT_EQ(box.max.y, 6.0f);
    EXPECT_FLOAT_EQ(box.max.z, 7.0f);
    // The shaft's cube around C = p + Y x (offset + size y), half side max(size x, size y).
    f->SetVolumetricTexture(String("lut"));
    f->SetVolumetricSize(1.0f, 10.0f);
    f->SetVolumetricParams(5.0f, 0.0f);
    box = f->GetBounds();
    // The centre is at y = 2 + 5 + 10 = 17 and the half side is 10, so the top is at 27 and the
    // left at 1 - 10 = -9.
    EXPECT_FLOAT_EQ(box.max.y, 27.0f);
    EXPECT_FLOAT_EQ(box.min.x, -9.0f);
    f->SetVolumetricTexture(String());

    // Screen space: the unprojected sprite corners, in the flare's depth plane; behind the camera the point.
    f->SetParams(1.0f, 1.0f, 0.0f, 0.0f, true, 0.0f, 1);
    box = f->GetBounds();
    EXPECT_NEAR(box.min.z, 3.0f, 1e-3f);
    EXPECT_NEAR(box.max.z, 3.0f, 1e-3f);
    EXPECT_LT(box.min.x, 1.0f);
    EXPECT_GT(box.max.x, 1.0f);
    // The corners lie evenly about the flare's x of 1, so minimum and maximum add up to 2.
    EXPECT_NEAR(box.min.x + box.max.x, 2.0f, 1e-3f);
    PlaceCamera(Vec3{1.0f, 2.0f, -20.0f});
    Prepare();
    box = f->GetBounds();
    EXPECT_EQ(box.min.x, 1.0f);
    EXPECT_EQ(box.max.x, 1.0f);
}

TEST_F(FlareFixture, ShaftBufferAndItsRelease) {
    const GeometryBuffer& buffer = m_renderer->geometryTable[g_flareGeometryBuffer];
    EXPECT_EQ(buffer.stride, 32u);
    // 65536 bytes at 32 a vertex hold 2048 vertices, enough for 512 quads.
    EXPECT_EQ(buffer.vertexBytes, 65536u);
    // An ASSERT, because the loop below reads six 16-bit indices, which is exactly 12 bytes. They
    // form two triangles sharing the edge from corner 0 to corner 2.
    ASSERT_EQ(buffer.indexBytes, 12u);
    const auto* indices = static_cast<const uint16_t*>(buffer.initialIndexData);
    const uint16_t expected[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[i], expected[i]);
    EXPECT_EQ(buffer.vertexElements, kFlareVertexElements);
    ReleaseFlareGeometryBuffer();
    // 0 stands for "no buffer", the value SetUp and the shaft's submission check against.
    EXPECT_EQ(g_flareGeometryBuffer, 0u);
    // Without the buffer the shaft draws nothing.
    CEntityFlare* f = MakeFlare(false);
    f->SetVolumetricTexture(String("lut"));
    PlaceCamera(Vec3{0.0f, 1.0f, 300.0f});
    Prepare();
    EXPECT_FALSE(f->SubmitVolumetric());
    // Creates the buffer again, so that TearDown finds one to release as after any other test.
    InitFlareGeometryBuffer();
}

// Each draw record uploads its own vertices, so a frame's shafts together may pass the buffer's capacity.
TEST_F(FlareFixture, ShaftDrawsWhenTheFrameHasFilledTheBufferOnce) {
    CEntityFlare* f = MakeFlare(false);
    f->SetVolumetricTexture(String("lut"));
    PlaceCamera(Vec3{0.0f, 1.0f, 300.0f});
    Prepare();
    GeometryBuffer& buffer = m_renderer->geometryTable[g_flareGeometryBuffer];
    uint32_t first = 0;
    // Takes the whole capacity in one go, 65536 / 32 = 2048 vertices, so the shaft's four no
    // longer fit behind them.
    ASSERT_NE(buffer.AllocVertices(buffer.vertexBytes / buffer.stride, &first), nullptr);
    EXPECT_TRUE(f->SubmitVolumetric());
    EXPECT_EQ(ShaftItems().size(), 1u);
}

TEST_F(FlareFixture, ShaftFadesWithThePlaneDistance) {
    CEntityFlare* f = MakeFlare(false);
    f->SetVolumetricTexture(String("lut"));
    const struct {
        float distance;
        bool drawn;
        // The top byte of the vertex colour: the fade times 255, rounded. At 175 the fade is (175
        // - 150) / 50 = 0.5, and 127.5 becomes 128. A fade of 0 submits nothing and returns false.
        uint32_t alpha;
    } cases[] = {{100.0f, false, 0}, {149.0f, false, 0}, {175.0f, true, 128}, {200.0f, true, 255}, {500.0f, true, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        // C = (0, 1, 0); the camera straight in front of the shaft's plane.
        PlaceCamera(Vec3{0.0f, 1.0f, c.distance});
        Prepare();
        EXPECT_EQ(f->SubmitVolumetric(), c.drawn);
        ASSERT_EQ(ShaftItems().size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(ShaftVertices()[0].colour >> 24, c.alpha);
        }
    }
    // The near term alone reaches 1 at 2 + 1 / 0.33.
    f->SetVolumetricDistanceParams(2.0f, 2.0f + 1.0f / 0.33f, 1000.0f, 1000.0f);
    // The range is 1 / 0.33 wide, so the slope is 0.33. At 5.04 the term is 3.04 x 0.33, just over
    // 1, and is cut to 1, which gives the alpha of 255.
    EXPECT_FLOAT_EQ(f->m_volNearSlope, 0.33f);
    EXPECT_EQ(f->m_volFarSlope, -10.0f);
    PlaceCamera(Vec3{0.0f, 1.0f, 5.04f});
    Prepare();
    ASSERT_TRUE(f->SubmitVolumetric());
    EXPECT_EQ(ShaftVertices()[0].colour >> 24, 255u);
}

TEST_F(FlareFixture, ShaftQuadRecordAndBlendModes) {
    CEntityFlare* f = MakeFlare(false);
    f->SetVolumetricTexture(String("lut"));
    f->SetVolumetricSize(2.0f, 3.0f);
    f->SetVolumetricParams(1.0f, 0.0f);
    f->SetVolumetricColor(1.0f, 0.5f, 0.0f, 4.0f);
    f->SetVolumetricSortOffset(9.0f);
    f->SetGroupPlayer(true);
    f->SetVolumetricDistanceParams(0.0f, 20.0f, 1000.0f, 1000.0f);
    // The height of C is the offset 1 plus the size y of 3; the fade is 10 / 20.
    PlaceCamera(Vec3{0.0f, 4.0f, 10.0f});  // C = (0, 4, 0); fade 0.5
    // Modes 0, 1 and 3 carry the fade of 0.5 in alpha alone (0x80) and keep red at FF and green at
    // 80. Mode 2 scales the colour as well, to 80 and 40. Modes 2 and 3 share a row of shaders,
    // and the rows are 64 apart.
    const struct {
        int32_t mode;
        uint32_t colour;
        uint32_t shaderRow;
    } modes[] = {{0, 0x80FF8000u, 0}, {1, 0x80FF8000u, 1}, {2, 0x80804000u, 2}, {3, 0x80FF8000u, 2}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        f->SetVolumetricBlendMode(m.mode);
        Prepare();
        ASSERT_TRUE(f->SubmitVolumetric());
        const std::vector<RenderItem> items = ShaftItems();
        ASSERT_EQ(items.size(), 1u);
        const RenderItem& item = items[0];
        const SFlareVolumetricVertex* v = ShaftVertices();
        EXPECT_EQ(v[0].colour, m.colour);
        EXPECT_EQ(item.raster.blendMode, m.mode);
        EXPECT_EQ(f->GetVolumetricShaderIndex(), m.shaderRow * 64u);
        // The geometry and the draw record are checked once, for mode 0.
        if (m.mode != 0) continue;
        // Side = toCam x Y = (-1, 0, 0): corner 0 = C + s + u at (0, 1), then (0, 0), (1, 0), (1, 1).
        const Vec3 expected[4] = {{-2, 7, 0}, {-2, 1, 0}, {2, 1, 0}, {2, 7, 0}};
        const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(v[k].position.x, expected[k].x, 1e-5f) << k;
            EXPECT_NEAR(v[k].position.y, expected[k].y, 1e-5f) << k;
            EXPECT_NEAR(v[k].position.z, expected[k].z, 1e-5f) << k;
            EXPECT_EQ(v[k].u, uv[k][0]);
            EXPECT_EQ(v[k].v, uv[k][1]);
            // The fourth colour argument is stored beside the colour in each vertex, so a strength
            // above 1 is not cut off by the 8-bit channels.
            EXPECT_EQ(v[k].intensity, 4.0f);
        }
        EXPECT_EQ(item.list, 13u);
        EXPECT_EQ(item.primitiveType, 2u);
        EXPECT_EQ(item.primitiveCount, 2u);
        // Four corners drawn through the buffer's six shared indices, which is why the start index
        // is 0.
        EXPECT_EQ(item.vertexCount, 4u);
        EXPECT_EQ(item.startIndex, 0u);
        EXPECT_EQ(item.sortOffset, 9.0f);
        EXPECT_EQ(item.layerMask, 2u);
        EXPECT_EQ(item.textures[0], uint32_t(f->m_volTexture->deviceHandle));
        EXPECT_EQ(item.textures[1], 0u);
        EXPECT_EQ(item.raster.cullMode, 0);
        EXPECT_NE(item.raster.flags & RasterState::FLAG_BLEND, 0);
        // The item's bounds come from the quad itself: its left edge at -2 and its top at 7.
        EXPECT_EQ(item.boundsMin[0], -2.0f);
        EXPECT_EQ(item.boundsMax[1], 7.0f);
        // No softness, no noise: no constants.
        EXPECT_EQ(item.pixelConstants, 0u);
        EXPECT_EQ(item.vertexConstants, 0u);
    }
    // Block rotation: the side is the negated entity Z axis whatever the camera does.
    f->SetVolumetricBlockRotation(true);
    PlaceCamera(Vec3{10.0f, 4.0f, 0.0f});
    Prepare();
    ASSERT_TRUE(f->SubmitVolumetric());
    // If the side still followed the camera, toCam = (1, 0, 0) crossed with Y would be (0, 0, 1)
    // and this corner would be at z = +2. The negated Z axis puts it at -2.
    EXPECT_NEAR(ShaftVertices()[0].position.z, -2.0f, 1e-5f);
}

TEST_F(FlareFixture, ShaftConstantsShaderAndNoiseScrolling) {
    CEntityFlare* f = MakeFlare(false);
    f->SetVolumetricTexture(String("lut"));
    f->SetVolumetricSize(2.0f, 3.0f);
    f->SetVolumetricParams(0.0f, 0.5f);
    f->SetVolumetricBlendMode(2);
    f->SetVolumetricNoiseTexture(0, String("sky"));
    // Fixes the sequence of the C generator, so the random offsets are the same from run to run.
    CrtSRand(1);
    // Six arguments: add and randomise are on; turning randomise on seeds the offsets.
    f->SetVolumetricNoiseParams(0, 2.0f, 4.0f, 3.0f, 0.0f, 0.0f);
    // A reference into the flare, so the checks below see later changes; values to compare against
    // are copied out first.
    const CEntityFlare::CNoiseLayer& layer = f->m_noise[0];
    EXPECT_TRUE(layer.add);
    EXPECT_TRUE(layer.randomise);
    EXPECT_NEAR(layer.direction.y, -1.0f, 1e-6f);
    const float u0 = layer.offsetU;
    const float v0 = layer.offsetV;
    EXPECT_TRUE(u0 != 0.0f || v0 != 0.0f);
    // Already randomised: no new offsets.
    f->SetVolumetricNoiseParams(0, 2.0f, 4.0f, 3.0f, 0.0f, 0.0f, true, true);
    // The offsets are drawn when randomise goes from off to on. Setting the parameters again with
    // it on must not make the noise jump.
    EXPECT_EQ(layer.offsetU, u0);

    // Row 2 of the blend modes gives 2 x 64 = 128; the added 2, 4 and 8 switch on the three
    // further options that appear in the shader's name.
    EXPECT_EQ(f->GetVolumetricShaderIndex(), 128u + 2u + 4u + 8u);
    EXPECT_STREQ(GetFlareShaderName(f->GetVolumetricShaderIndex()).c_str(),
                 "flare(BLEND_MODE_MUL,SOFT,NOISE_ADD,NOISE,)");

    // A direction parallel to the shaft's axis scrolls only v, by speed x dt.
    f->SetVolumetricDistanceParams(0.0f, 0.2f, 1000.0f, 2000.0f);
    PlaceCamera(Vec3{0.0f, 3.0f, 10.0f});
    FlareTestLocal::g_delta = 0.5f;
    Prepare();
    ASSERT_TRUE(f->SubmitVolumetric());
    EXPECT_EQ(layer.offsetU, u0);
    // Speed 3 times the frame time of 0.5 is 1.5. The direction is -Y, yet v grows.
    EXPECT_FLOAT_EQ(layer.offsetV, v0 + 1.5f);
    const RenderItem item = ShaftItems()[0];
    EXPECT_EQ(item.textures[1], uint32_t(layer.texture->deviceHandle));
    uint32_t reg = 0;
    const std::vector<float> vs = ConstantValues(item.vertexConstants, &reg);
    // Two registers of four floats starting at 19. The first two values are scale times size, 2 x
    // 2 = 4 and 4 x 3 = 12; the offsets are those after this frame's scrolling.
    EXPECT_EQ(reg, 19u);
    ASSERT_EQ(vs.size(), 8u);
    EXPECT_EQ(vs[0], 4.0f);
    EXPECT_EQ(vs[1], 12.0f);
    EXPECT_EQ(vs[2], layer.offsetU);
    EXPECT_EQ(vs[3], layer.offsetV);
    const std::vector<float> ps = ConstantValues(item.pixelConstants, &reg);
    EXPECT_EQ(reg, 8u);
    ASSERT_EQ(ps.size(), 4u);
    // The shaft's softness of 0.5 as its inverse square, 1 / 0.25 = 4.
    EXPECT_EQ(ps[0], 4.0f);

    // Across the axis (yaw 90: direction (-1, 0, 0) = the side) only u moves, scaled by scaleU / scaleV.
    f->SetVolumetricNoiseParams(0, 2.0f, 4.0f, 3.0f, 0.0f, 90.0f, false, false);
    EXPECT_FALSE(layer.add);
    // Read after the setter and before the submission, so the difference is the scrolling of one
    // frame.
    const float u1 = layer.offsetU;
    const float v1 = layer.offsetV;
    Prepare();
    ASSERT_TRUE(f->SubmitVolumetric());
    // The step of 1.5 is scaled by 2 / 4, so u moves by 0.75.
    EXPECT_NEAR(layer.offsetU, u1 + 1.5f * 0.5f, 1e-5f);
    EXPECT_NEAR(layer.offsetV, v1, 1e-5f);
}

TEST_F(FlareFixture, SubmissionDrawsShaftAndDebugShapes) {
    CEntityFlare* f = MakeFlare();
    f->SetVolumetricTexture(String("lut"));
    // 300 is beyond the end of both default fades, so sprite and shaft are drawn at full strength.
    PlaceCamera(Vec3{0.0f, 1.0f, 300.0f});
    r_show_flares.SetInt(1);
    r_show_box_flare.SetInt(1);
    Submit(f);
    // Switched off right after the submission, since TearDown does not reset these two and a
    // failing ASSERT below would leave them on for later tests.
    r_show_flares.SetInt(0);
    r_show_box_flare.SetInt(0);
    EXPECT_EQ(ShaftItems().size(), 1u);
    EXPECT_EQ(Frame()->flares.Count(), 1u);
    // The shaft's quad in red, the flare's world quad in blue, then the red bounds box.
    const std::vector<uint32_t> colours = DebugRgb();
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[0], 0xFF0000u);
    EXPECT_EQ(colours[1], 0x0000FFu);
    EXPECT_EQ(colours[2], 0xFF0000u);
    // The debug shapes must leave the shared drawing opacity at 1, or whatever is drawn next would
    // inherit theirs.
    EXPECT_EQ(GetDraw2D().GetPrimitiveOpacity(), 1.0f);
}
