// The geometry pass and the deferred lighting on the recording device: the light records' mapping, slots,
// volumes and sort, the geometry pass's targets and stencil, the sun, cascades, local lights and their shadow
// maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "PassesFixture.h"
#include "render/DeferredLights.h"
#include "render/scene/DecalRendering.h"

namespace DeferredLightingTestLocal {

// Item tags (primitive counts) that no light volume draws with.
constexpr uint32_t kTagWeaponFirst = 11;
constexpr uint32_t kTagWeapon = 12;
constexpr uint32_t kTagOpaque = 13;
constexpr uint32_t kTagOpaqueSecond = 14;
constexpr uint32_t kTagDecal = 15;

// Builds a light on which the tests change only what they care about. Kinds 0 to 3 are point,
// spot, tube and angle tube. The defaults are easy to trace: full attenuation ends at half the
// range, the axes are the unit axes, and colour 1 and second colour 0.5 with intensity 2 reach the
// shader as 2 and 1.
RenderLightRecord MakeLight(int32_t kind, float x, float y, float z, float range) {
    RenderLightRecord r;
    // Zeroing the record first means no shadow, projector, clip box or tube length unless a test
    // sets one.
    std::memset(&r, 0, sizeof(r));
    r.position[0] = x;
    r.position[1] = y;
    r.position[2] = z;
    r.kind = kind;
    r.range = range;
    r.attenuationStart = range * 0.5f;
    for (int i = 0; i < 4; ++i) {
        r.colour[i] = 1.0f;
        r.subtypeColour[i] = 0.5f;
    }
    r.intensity = 2.0f;
    r.specularIntensity = 1.0f;
    r.subtypeParameter = 0.25f;
    r.xAxis[0] = 1.0f;
    r.yAxis[1] = 1.0f;
    r.zAxis[2] = 1.0f;
    r.hotspot = 0.3f;
    r.falloff = 0.6f;
    return r;
}

// A point light at (0, 0, -30) of range 4 whose 64 x 32 cube faces take `count` casters from the first.
RenderLightRecord MakeShadowedPoint(uint32_t count) {
    RenderLightRecord point = MakeLight(0, 0.0f, 0.0f, -30.0f, 4.0f);
    point.castsShadow = 1;
    point.shadowMapWidth = 64;
    point.shadowMapHeight = 32;
    // The casters are counted from the start of list 27, in the order the tests add them, so a
    // test using this light must add its casters before those of other lights.
    point.firstShadowItem = 0;
    point.shadowItemCount = count;
    return point;
}

// Adds to the fixture a set of light shaders, one for each slot that has a name, and helpers that
// pick the clears and the light volumes out of the recording. Lights go into the frame with
// AddLight; PrepareLights then turns them into sorted records, and RenderLighting or
// DrawLightBatch draws those.
class DeferredLightingTest : public PassesFixture {
protected:
    void SetUp() override { Make(0); }
    void Make(int32_t fsaa) {
        // SetUp has already made a renderer when a test calls Make again with another
        // supersampling setting, so the old one is torn down before it is replaced.
        if (renderer) {
            PassesFixture::TearDown();
        }
        MakeRenderer(200, 100, fsaa);
        BuiltinRenderResources& r = g_builtinRenderResources;
        String name;
        for (uint32_t i = 0; i < kDeferredLightShaderCount; ++i) {
            // Slots without a name get no shader here. PrepareLights drops a light that falls on
            // such an empty slot, which the slot test relies on.
            if (GetDeferredLightShaderName(i, &name)) {
                r.deferredLight[i] = MakeShader("light" + std::to_string(i));
            }
        }
        r.particleLight = MakeShader("particleLight");
    }
    void AddLight(const RenderLightRecord& light) {
        uint32_t index = 0;
        *Frame()->AddLightRecord(&index) = light;
    }
    // Clears since the mark with the colour target bound at each: {target id, flags, colour}.
    std::vector<std::vector<uint32_t>> Clears(size_t mark) {
        // A clear call does not name its target, so the target is followed through the
        // SetRenderTarget calls for index 0. Tracking starts at the mark: a clear that comes
        // before the first such call is reported with target 0.
        std::vector<std::vector<uint32_t>> out;
        uint32_t target = 0;
        for (const gfx::RecordedCall& call : device->CallsSince(mark)) {
            if (call.op == gfx::ERecOp::SetRenderTarget && call.ints[0] == 0) {
                target = call.ids[0];
            } else if (call.op == gfx::ERecOp::Clear) {
                out.push_back({target, uint32_t(call.ints[0]), uint32_t(call.ints[1])});
            }
        }
        return out;
    }
    // Volumes are told apart by their triangle counts: 224 for the sphere, 96 for the spot's cone
    // and 192 for the capsule. An item with one of these counts as its tag would be taken for a
    // volume, so tags have to avoid them.
    std::vector<DrawSnapshot> VolumeDraws(const std::vector<DrawSnapshot>& draws) {
        std::vector<DrawSnapshot> out;
        for (const DrawSnapshot& d : draws) {
            if (d.op == gfx::ERecOp::DrawIndexedPrimitive &&
                (d.primitiveCount == 224 || d.primitiveCount == 96 || d.primitiveCount == 192)) {
                out.push_back(d);
            }
        }
        return out;
    }
    // Gives the device id of the shader in a slot, for comparison with the id recorded at a draw;
    // 0 stands for an empty slot.
    uint32_t SlotShaderId(uint32_t slot) {
        const CShaderRes* shader = g_builtinRenderResources.deferredLight[slot];
        return shader ? renderer->shaderTable[uint32_t(shader->deviceHandle)].psShader->GetId() : 0u;
    }
};

// Resets the switches these tests change, also when an ASSERT ends the test early. The hardware
// depth switch goes back to its own default and not to a number written here.
struct LightSwitchGuard {
    ~LightSwitchGuard() {
        r_shadows_filtering.SetInt(1);
        r_lights_force_cam_inter.SetInt(0);
        r_draw_opaques.SetInt(1);
        r_draw_decals.SetInt(1);
        r_caps_copy_depth.SetInt(0);
        r_shadows.SetInt(1);
        r_caps_hw_depth.Set(r_caps_hw_depth.GetDefault());
    }
};

}  // namespace DeferredLightingTestLocal

using DeferredLightingTestLocal::DeferredLightingTest;
using DeferredLightingTestLocal::LightSwitchGuard;
using DeferredLightingTestLocal::MakeLight;
using DeferredLightingTestLocal::MakeShadowedPoint;

// Every field read gets a value of its own where the neighbours could be confused, so that a
// swapped pair shows. Most fields are carried over as they are. Three kinds are derived: the
// shadow range is the light's range, the tube's length is twice its half length, and the clip
// box's half extents are half its size.
TEST(DeferredLightEntryTest, TheWorldsRecordIsReadByRole) {
    RenderLightRecord r = MakeLight(1, 1.0f, 2.0f, 3.0f, 8.0f);
    r.attenuationStart = 6.0f;
    r.subtypeColour[1] = 0.75f;
    r.specularIntensity = 0.4f;
    r.subtypeParameter = 0.9f;
    r.subtype = 2;
    r.castsShadow = 1;
    r.pointSpotShadow = 1;
    r.projectorTexture = 7;
    r.tubeHalfLength = 1.5f;
    r.clipBoxEnabled = 1;
    r.clipBoxFalloff = 0.3f;
    r.clipBoxOffset[2] = 4.0f;
    r.clipBoxSize[0] = 2.0f;
    r.clipBoxSize[1] = 6.0f;
    r.firstShadowItem = 5;
    r.shadowItemCount = 3;
    r.shadowMatrix[5] = 9.0f;
    r.shadowViewProjection[6] = 8.0f;
    r.shadowStrength = 0.7f;
    r.shadowMapWidth = 256;
    r.shadowMapHeight = 128;
    const DeferredLightEntry e = ReadLightEntry(r);
    EXPECT_EQ(e.position[2], 3.0f);
    EXPECT_EQ(e.type, 1u);
    EXPECT_EQ(e.outerRadius, 8.0f);
    EXPECT_EQ(e.innerRadius, 6.0f);
    EXPECT_EQ(e.secondColour[1], 0.75f);
    EXPECT_EQ(e.intensity, 2.0f);
    EXPECT_EQ(e.specularFactor, 0.4f);
    EXPECT_EQ(e.furtherFactor, 0.9f);
    EXPECT_EQ(e.subtype, 2u);
    EXPECT_TRUE(e.castsDynamicShadows);
    EXPECT_TRUE(e.spotShadows);
    EXPECT_EQ(e.shadowRange, 8.0f);
    EXPECT_EQ(e.projectorTexture, 7u);
    EXPECT_EQ(e.orientation[1][1], 1.0f);
    EXPECT_EQ(e.innerConeAngle, 0.3f);
    EXPECT_EQ(e.outerConeAngle, 0.6f);
    // 2 * 1.5 = 3.
    EXPECT_EQ(e.tubeLength, 3.0f);
    EXPECT_TRUE(e.clipBoxEnabled);
    EXPECT_EQ(e.clipBoxFadeDistance, 0.3f);
    EXPECT_EQ(e.clipBoxCentre[2], 4.0f);
    // 2 / 2 = 1 here and 6 / 2 = 3 for the next axis.
    EXPECT_EQ(e.clipBoxHalfExtents[0], 1.0f);
    EXPECT_EQ(e.clipBoxHalfExtents[1], 3.0f);
    EXPECT_EQ(e.firstShadowCaster, 5u);
    EXPECT_EQ(e.shadowCasterCount, 3u);
    EXPECT_EQ(e.shadowTextureMatrix[5], 9.0f);
    EXPECT_EQ(e.shadowViewProjection[6], 8.0f);
    EXPECT_EQ(e.shadowFade, 0.7f);
    EXPECT_EQ(e.shadowTileWidth, 256u);
    EXPECT_EQ(e.shadowTileHeight, 128u);
}

// A shader slot is a sum: 128 * type + 32 * sub-type, plus 1 for shadows, 2 for a projector, 4 for
// a clip box, 8 for a spot shadow and 16 for filtering. The last two count only with shadows: the
// light that casts none stays at slot 0 though its spot shadow flag and the filtering are on.
TEST_F(DeferredLightingTest, SlotsFlagsShapesAndEmptySlots) {
    LightSwitchGuard guard;
    struct Case {
        const char* what;
        int32_t kind;
        uint8_t shadow, spotShadow, clipBox;
        int32_t projector;
        int32_t filtering;
        int32_t expectedSlot;  // -1: not drawn
        uint8_t shape;
    };
    // A point with a filtered spot shadow gives 1 + 8 + 16 = 25, a spot with a projector 128 + 2 =
    // 130, and a tube with a clip box 256 + 4 = 260. The last column is the volume's shape: 0
    // sphere, 1 cone, 2 capsule. The angle tube has a type of its own but shares the tube's shape.
    const Case cases[] = {
        {"plain point", 0, 0, 0, 0, 0, 1, 0, 0},
        {"shadowed point, filtered", 0, 1, 0, 0, 0, 1, 1 | 16, 0},
        {"shadowed point, unfiltered", 0, 1, 0, 0, 0, 0, 1, 0},
        {"point with spot shadow", 0, 1, 1, 0, 0, 1, 1 | 8 | 16, 0},
        {"spot shadow flag on a light casting none", 0, 0, 1, 0, 0, 1, 0, 0},
        {"spot with projector", 1, 0, 0, 0, 3, 1, 128 + 2, 1},
        {"tube with clip box", 2, 0, 0, 1, 0, 1, 256 + 4, 2},
        {"angle tube uses the capsule", 3, 0, 0, 0, 0, 1, 384, 2},
        {"shadowed tube has no permutation", 2, 1, 0, 0, 0, 1, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r_shadows_filtering.SetInt(c.filtering);
        // Emptying the frame's lights keeps the record count at one per case; PrepareLights builds
        // its records anew from what the frame holds.
        Frame()->lights.Clear();
        RenderLightRecord light = MakeLight(c.kind, 0.0f, 0.0f, -50.0f, 2.0f);
        light.castsShadow = c.shadow;
        light.pointSpotShadow = c.spotShadow;
        light.clipBoxEnabled = c.clipBox;
        light.projectorTexture = c.projector;
        light.subtype = c.kind == 3 ? 1 : 0;
        AddLight(light);
        renderer->PrepareLights();
        // A light whose slot is empty yields no record at all, so the drawing code does not have
        // to deal with a missing shader.
        if (c.expectedSlot < 0) {
            EXPECT_EQ(renderer->lightRecords.Count(), 0u);
            continue;
        }
        ASSERT_EQ(renderer->lightRecords.Count(), 1u);
        const LightRenderRecord& record = renderer->lightRecords[0];
        // The angle tube is given sub-type 1 above, which adds 32: its slot is 384 + 32 = 416.
        const uint32_t slot = uint32_t(c.expectedSlot) + (c.kind == 3 ? 32u : 0u);
        EXPECT_EQ(record.ShaderIndex(), uint32_t(g_builtinRenderResources.deferredLight[slot]->deviceHandle));
        EXPECT_EQ(record.sortKey[LIGHT_KEY_SHAPE], c.shape);
        EXPECT_EQ(record.sortKey[LIGHT_KEY_SHADOWS], c.shadow);
    }
}

// Checks the flag that tells whether the camera stands in a light's volume, which later decides
// between near and far faces. The near clip radius is part of the test because a volume cut by the
// near plane would already lose its near faces.
TEST_F(DeferredLightingTest, CameraInsideByKindAndTheForcedAnswers) {
    LightSwitchGuard guard;
    const float nearRadius = renderer->camera.nearClipRadii[0];
    ASSERT_GT(nearRadius, 0.0f);
    struct Case {
        const char* what;
        RenderLightRecord light;
        uint8_t inside;
    };
    std::vector<Case> cases;
    // Sphere radius = range x the sphere's enclosing scale; inside below near radius + radius + 0.1.
    const float sphere = renderer->lightVolumes[LIGHT_VOLUME_SPHERE].enclosingScale;
    // The distance is fixed at 5, and the range is solved from 5 = near radius + range * scale +
    // 0.1, then moved by 0.01 to either side. The two cases therefore straddle the limit whatever
    // the near radius and the mesh's scale are.
    cases.push_back(
        {"point just out of reach", MakeLight(0, 0, 0, -5.0f, (5.0f - nearRadius - 0.1f) / sphere - 0.01f), 0});
    cases.push_back({"point just in reach", MakeLight(0, 0, 0, -5.0f, (5.0f - nearRadius - 0.1f) / sphere + 0.01f), 1});
    RenderLightRecord tube = MakeLight(2, 0.0f, 10.0f, -2.0f, 1.5f);
    // The tube runs along y from 10 - 9.5 = 0.5 to 19.5 at z = -2. The nearest point is (0, 0.5,
    // -2), and the square root of 0.25 + 4 is 2.06. Measuring to the centre instead would give
    // 10.2 and the wrong answer.
    tube.tubeHalfLength = 9.5f;  // the segment passes 2.06 from the camera
    cases.push_back({"tube near its segment", tube, 1});
    tube.tubeHalfLength = 0.0f;  // a point 10.2 away
    cases.push_back({"tube of no length is a point", tube, 0});
    RenderLightRecord spot = MakeLight(1, 0.0f, 0.0f, -2.0f, 5.0f);
    cases.push_back({"spot facing away", spot, 0});
    // The cone opens along the light's y axis. Turning that axis to +z points it from z = -2 at
    // the camera in the origin; the z axis is turned along with it so that the three axes stay at
    // right angles.
    spot.yAxis[1] = 0.0f;
    spot.yAxis[2] = 1.0f;
    spot.zAxis[1] = -1.0f;
    spot.zAxis[2] = 0.0f;
    cases.push_back({"spot facing the camera", spot, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame()->lights.Clear();
        AddLight(c.light);
        renderer->PrepareLights();
        ASSERT_EQ(renderer->lightRecords.Count(), 1u);
        EXPECT_EQ(renderer->lightRecords[0].sortKey[LIGHT_KEY_INSIDE_EYE0], c.inside);
        EXPECT_EQ(renderer->lightRecords[0].sortKey[LIGHT_KEY_INSIDE_EYE1], c.inside);
    }
    // A setting of 1 forces outside and 2 forces inside, hence force - 1, for both eyes. The light
    // left from the last case has the camera inside, so the forced 0 truly overrides the computed
    // answer.
    for (int32_t force : {1, 2}) {
        r_lights_force_cam_inter.SetInt(force);
        renderer->PrepareLights();
        EXPECT_EQ(renderer->lightRecords[0].sortKey[LIGHT_KEY_INSIDE_EYE0], force - 1);
        EXPECT_EQ(renderer->lightRecords[0].sortKey[LIGHT_KEY_INSIDE_EYE1], force - 1);
    }
}

// The depth bounds limit a light to the depths its sphere can touch. They are taken at the nearest
// and farthest view depth of the sphere, enlarged by the mesh's scale and 0.1, and projected. The
// same records then show that the volume's transform already includes the projection.
TEST_F(DeferredLightingTest, DepthBoundsAndVolumeTransforms) {
    // A perspective projection whose w is -z (near 1, far 100).
    const float n = 1.0f, f = 100.0f;
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, f / (n - f), -1, 0, 0, n * f / (n - f), 0};
    // Indices 1 to 6 all get the projection, so the view adds nothing and positions in the world
    // are positions in view space. SetupEyes has to follow, as it takes the frame's matrices over
    // into the camera, and PrepareLights has to come after that.
    for (int m : {1, 2, 3}) std::memcpy(Frame()->cameraMatrices[m], projection, sizeof(projection));
    for (int m : {4, 5, 6}) std::memcpy(Frame()->cameraMatrices[m], projection, sizeof(projection));
    renderer->SetupEyes();
    AddLight(MakeLight(0, 0.0f, 0.0f, -20.0f, 2.0f));  // wholly in front
    AddLight(MakeLight(0, 3.0f, 0.0f, -1.0f, 4.0f));   // reaches behind the camera
    renderer->PrepareLights();
    ASSERT_EQ(renderer->lightRecords.Count(), 2u);
    for (const LightRenderRecord& record : renderer->lightRecords) {
        const float z = record.entry.position[2];
        const float reach = record.entry.outerRadius * renderer->lightVolumes[0].enclosingScale + 0.1f;
        // The projected z divided by w = -viewZ. With near 1 and far 100 a point at -1 gives 0 and
        // one at -100 gives 1, so nearer points have the smaller bound.
        auto depth = [&](float viewZ) { return (viewZ * f / (n - f) + n * f / (n - f)) / -viewZ; };
        // The light at -20 lies fully in front, so both of its bounds are plain projections. The
        // one at -1 with range 4 reaches past the camera, where dividing by w would turn the sign,
        // so its near bound is set to 0.
        if (z < -10.0f) {
            EXPECT_FLOAT_EQ(record.depthBounds[0], depth(z + reach));
            EXPECT_FLOAT_EQ(record.depthBounds[2], depth(z - reach));
        } else {
            EXPECT_EQ(record.depthBounds[0], 0.0f) << "the near point lies behind the camera";
            EXPECT_FLOAT_EQ(record.depthBounds[3], depth(z - reach));
        }
        // The volume's transform carries the mesh's top (0, 1, 0) to the top of the light's sphere.
        const float* m = record.volumeTransform[0];
        // Carrying (0, 1, 0) through the matrix adds its second and fourth rows. The result is
        // still before the division by w: x is the light's x, y is its radius, and w is -z, for
        // example 20 for the light at -20.
        const float top[4] = {m[4] + m[12], m[5] + m[13], m[6] + m[14], m[7] + m[15]};
        const float r = record.entry.outerRadius;
        const float expected[3] = {record.entry.position[0], r, 0.0f};
        EXPECT_FLOAT_EQ(top[0], expected[0]);
        EXPECT_FLOAT_EQ(top[1], expected[1]);
        EXPECT_FLOAT_EQ(top[3], -z);
    }
}

// Records are sorted by falling key. Shadows weigh most, then shader, shape and the camera being
// inside, so that lights that share a shader and a mesh stand next to each other and can be drawn
// with few changes of state.
TEST_F(DeferredLightingTest, SortPutsShadowCastersFirstThenShaderShapeAndInside) {
    AddLight(MakeLight(2, 0.0f, 0.0f, -50.0f, 2.0f));
    RenderLightRecord caster = MakeLight(1, 0.0f, 0.0f, -40.0f, 2.0f);
    caster.castsShadow = 1;
    AddLight(caster);
    AddLight(MakeLight(0, 0.0f, 0.0f, -30.0f, 2.0f));
    AddLight(MakeLight(0, 0.0f, 0.0f, -1.0f, 2.0f));  // the camera inside
    renderer->PrepareLights();
    ASSERT_EQ(renderer->lightRecords.Count(), 4u);
    EXPECT_EQ(renderer->lightRecords[0].entry.type, 1u) << "the caster";
    // Neighbours are compared by the whole key, and the shadow part must be 0 from the second
    // record on: with a single caster, that puts it first.
    for (uint32_t i = 1; i < 4; ++i) {
        EXPECT_GE(renderer->lightRecords[i - 1].Key(), renderer->lightRecords[i].Key());
        EXPECT_EQ(renderer->lightRecords[i].sortKey[LIGHT_KEY_SHADOWS], 0);
    }
    // The two plain points share shader and shape: the inside one comes first.
    EXPECT_EQ(renderer->lightRecords[2].entry.position[2], -1.0f);
    EXPECT_EQ(renderer->lightRecords[3].entry.position[2], -30.0f);
}

// Draws one item in each of lists 1 to 5 and checks targets, constants and the states of each
// draw. The expected order is weapon, opaques, decals; within the weapon, list 2 comes before list
// 1, which is why list 2's tag is the one called first.
TEST_F(DeferredLightingTest, GeometryPassTargetsConstantsAndStencil) {
    LightSwitchGuard guard;
    float vp[16];
    // The values 1 to 16 make each element name its place. Columns land in the registers, so c0 is
    // (1, 5, 9, 13) and c3 begins with 4.
    for (int i = 0; i < 16; ++i) vp[i] = float(i + 1);
    std::memcpy(renderer->camera.matrices[4], vp, sizeof(vp));
    AddItem(1, DeferredLightingTestLocal::kTagWeapon);
    AddItem(2, DeferredLightingTestLocal::kTagWeaponFirst);
    AddItem(3, DeferredLightingTestLocal::kTagOpaque);
    AddItem(4, DeferredLightingTestLocal::kTagOpaqueSecond);
    AddItem(5, DeferredLightingTestLocal::kTagDecal);
    FileItems();
    // Mark is for the clears and Watch for the draws. Watch starts a new list of draws, so the
    // second run at the end sees its own draws alone.
    size_t mark = device->Mark();
    Watch();
    renderer->RenderGeometryPass(0, 1);
    std::vector<DrawSnapshot> draws = Draws();
    const auto clears = Clears(mark);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0][0], TargetId(13));
    EXPECT_EQ(clears[0][1], uint32_t(gfx::CLEAR_TARGET)) << "depth and stencil were cleared when the scene began";
    EXPECT_EQ(clears[0][2], 0x00FF0000u);
    // The weapon passes the stencil test everywhere and writes bits 0 and 1. What follows writes
    // bit 0 and is turned away where the stencil already equals its reference, so the weapon's
    // pixels are not drawn over. The first weapon list ignores depth but writes it; the decals
    // test depth but do not write it.
    const struct {
        uint32_t tag;
        uint32_t writeMask, function, zEnable, zWrite;
    } expected[] = {
        {DeferredLightingTestLocal::kTagWeaponFirst, 3, gfx::CMP_ALWAYS, 0, 1},
        {DeferredLightingTestLocal::kTagWeapon, 3, gfx::CMP_ALWAYS, 1, 1},
        {DeferredLightingTestLocal::kTagOpaque, 1, gfx::CMP_NOTEQUAL, 1, 1},
        {DeferredLightingTestLocal::kTagOpaqueSecond, 1, gfx::CMP_NOTEQUAL, 1, 1},
        {DeferredLightingTestLocal::kTagDecal, 1, gfx::CMP_NOTEQUAL, 1, 0},
    };
    ASSERT_EQ(draws.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].tag);
        const DrawSnapshot& d = draws[i];
        EXPECT_EQ(d.primitiveCount, expected[i].tag);
        EXPECT_EQ(d.State(gfx::RS_STENCILWRITEMASK), expected[i].writeMask);
        EXPECT_EQ(d.State(gfx::RS_STENCILFUNC), expected[i].function);
        EXPECT_EQ(d.State(gfx::RS_ZENABLE), expected[i].zEnable);
        EXPECT_EQ(d.State(gfx::RS_ZWRITEENABLE), expected[i].zWrite);
        EXPECT_EQ(d.renderTarget, TargetId(13));
        EXPECT_EQ(d.depthStencil, TargetId(2));
    }
    // c0..c3 carry VP's columns; the decals get the decal view-projection.
    EXPECT_EQ(draws[0].Vertex(0, 1), 5.0f);
    EXPECT_EQ(draws[0].Vertex(3, 0), 4.0f);
    EXPECT_EQ(draws[4].Vertex(0, 0), renderer->camera.decalViewProjection[0][0]);
    // Without a readable depth format the pass writes linear depth as its second target, until its end.
    ASSERT_TRUE(draws[4].state.renderTargets[1]);
    // Target 7 must be unbound when the pass ends, because later passes sample the linear depth
    // and would otherwise read a texture that is still being written.
    EXPECT_EQ(draws[4].state.renderTargets[1]->GetId(), TargetId(7));
    EXPECT_FALSE(device->GetState().renderTargets[1]);

    // Without the weapon bit and the opaque switch only the decals draw.
    r_draw_opaques.SetInt(0);
    Watch();
    renderer->RenderGeometryPass(0, 0);
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveCount, DeferredLightingTestLocal::kTagDecal);
}

// Supersampling doubles the width, 400 x 100 for a 200 x 100 image. The supersampled depth is a
// surface of its own that nothing cleared at the start of the scene, so this pass clears depth and
// stencil along with the colour.
TEST_F(DeferredLightingTest, SupersampledGeometryPassClearsDepthAndCopiesItWithTheCopyCap) {
    LightSwitchGuard guard;
    Make(1);
    size_t mark = device->Mark();
    renderer->RenderGeometryPass(0, 1);
    auto clears = Clears(mark);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0][1], uint32_t(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL));
    EXPECT_EQ(device->GetState().viewport.width, 400u);
    EXPECT_EQ(device->GetState().viewport.height, 100u);
    auto copies = [&](size_t from) {
        uint32_t n = 0;
        for (const gfx::RecordedCall& call : device->CallsSince(from)) {
            // The driver's depth copy has no call of its own; it shows up as a point list drawn
            // from user memory, so those are counted. The comparison adds 1 or 0 to the sum.
            n += call.op == gfx::ERecOp::DrawPrimitiveUP && call.ints[0] == gfx::PT_POINTLIST;
        }
        return n;
    };
    EXPECT_EQ(copies(mark), 0u);
    // With a readable depth the driver can copy, the supersampled depth goes to its copy.
    r_caps_copy_depth.SetInt(1);
    r_caps_hw_depth.SetInt(1);
    renderer->caps[RENDER_CAP_RESZ] = renderer->caps[RENDER_CAP_INTZ] = true;
    // The targets were created under the old settings. They are released and created again so that
    // target 11, the copy's destination, exists before the pass looks for it.
    renderer->ReleaseDeviceObjects();
    renderer->CreateRenderTargets();
    ASSERT_NE(renderer->renderTargets[11].texture, nullptr);
    mark = device->Mark();
    renderer->RenderGeometryPass(0, 1);
    EXPECT_EQ(copies(mark), 1u);
    // After the copy the pass's depth surface, target 4, is bound again.
    EXPECT_EQ(device->GetState().depthStencil->GetId(), TargetId(4));
}

// The local lights blend additively into target 15, so it must start at zero even when neither sun
// nor ambient light writes it. The clear replaces the full-screen draw that would otherwise set
// each pixel.
TEST_F(DeferredLightingTest, NoSunAndNoAmbientClearsTheLightBuffer) {
    size_t mark = device->Mark();
    Watch();
    renderer->RenderLighting();
    EXPECT_TRUE(Draws().empty());
    const auto clears = Clears(mark);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0][0], TargetId(15));
    EXPECT_EQ(clears[0][1], uint32_t(gfx::CLEAR_TARGET));
    EXPECT_EQ(clears[0][2], 0u);
}

// The full-screen pass picks its slot as local lights do, with type 4 for the sun alone, 5 for sun
// and ambient cube, and 6 for the cube alone. Sub-type 2 adds 64 wherever the sun shines, which
// makes 576, 593, 704 and 768 for the four cases.
TEST_F(DeferredLightingTest, SunAndAmbientSlotAndConstants) {
    LightSwitchGuard guard;
    RenderEnvironment& env = Frame()->environment;
    const float sun[8] = {0.5f, 0.6f, 0.7f, 0.3f, 0.1f, 0.2f, 0.3f, 0.4f};
    std::memcpy(&env.sun[ENV_SUN_COLOUR], sun, sizeof(sun));
    env.sun[ENV_SUN_ENABLED] = 1.0f;
    env.sun[ENV_SUN_SUBTYPE] = 2.0f;
    env.sun[ENV_SPECULAR_EXPONENT] = 24.0f;
    env.sun[ENV_SUN_DIRECTION + 1] = 1.0f;
    env.ambientCube[ENV_AMBIENT_CUBE_ENABLED] = 1.0f;
    struct Case {
        const char* what;
        bool sunOn, shadows, cubeTexture;
        uint32_t slot;
    };
    const Case cases[] = {
        {"sun alone", true, false, false, 4 * 128 + 2 * 32},
        {"sun with shadows", true, true, false, 4 * 128 + 2 * 32 + 1 + 16},
        {"sun and ambient cube", true, false, true, 5 * 128 + 2 * 32},
        {"ambient only", false, false, true, 6 * 128},
    };
    // Target 15's texture id stands for the cube: only its presence counts.
    const uint32_t cubeSlot = [&] {
        // The slot borrows the texture of target 19. The added reference belongs to the slot, so
        // that releasing the slot and releasing the target do not drop the same one twice.
        TextureSlot slot;
        slot.fullTexture = renderer->renderTargets[19].texture;
        slot.fullTexture->AddRef();
        return uint32_t(renderer->textureTable.Append(slot));
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env.sun[ENV_SUN_ENABLED] = c.sunOn ? 1.0f : 0.0f;
        env.ambientCube[ENV_SUN_SHADOWS] = c.shadows ? 1.0f : 0.0f;
        env.ambientCube[ENV_SUN_SHADOW_INTENSITY] = 0.75f;
        env.ambientCube[ENV_SUN_SHADOW_SOFTNESS] = 1.0f;
        env.ambientCube[ENV_AMBIENT_CUBE_VALUES] = c.cubeTexture ? 0.5f : 0.0f;
        env.textures[ENV_TEXTURE_AMBIENT_CUBE] = c.cubeTexture ? cubeSlot : 0;
        env.cascades[kCascadeRadius] = 10.0f;
        env.cascades[kCascadeStride + kCascadeRadius] = 20.0f;
        env.cascades[2 * kCascadeStride + kCascadeRadius] = 40.0f;
        for (uint32_t k = 0; k < kCascadeCount; ++k) {
            for (int d = 0; d < 4; ++d) {
                // Steps of 5 run down the diagonal of a 4 x 4 matrix, elements 0, 5, 10 and 15, so
                // this sets each cascade's two matrices to the identity.
                env.cascades[k * kCascadeStride + kCascadeViewToShadow + d * 5] = 1.0f;
                env.cascades[k * kCascadeStride + kCascadeWorldToShadow + d * 5] = 1.0f;
            }
        }
        env.cascades[kCascadeStride + kCascadeViewToShadow + 12] = 0.5f;  // cascade 1 moved along x
        Watch();
        renderer->RenderLighting();
        const std::vector<DrawSnapshot> draws = Draws();
        std::vector<DrawSnapshot> full;
        // The shadow casters and volumes use indexed draws; the full-screen pass draws from user
        // memory, which sets it apart.
        for (const DrawSnapshot& d : draws) {
            if (d.op == gfx::ERecOp::DrawPrimitiveUP) full.push_back(d);
        }
        ASSERT_EQ(full.size(), 1u);
        const DrawSnapshot& d = full[0];
        EXPECT_EQ(d.pixelShader, SlotShaderId(c.slot));
        EXPECT_EQ(d.renderTarget, TargetId(15));
        EXPECT_EQ(d.State(gfx::RS_ZENABLE), 0u);
        // With blending off the pass overwrites the whole buffer, so no clear is needed before it.
        // That is the counterpart of the case with neither sun nor ambient.
        EXPECT_EQ(d.State(gfx::RS_ALPHABLENDENABLE), 0u) << "the sun writes the buffer";
        EXPECT_EQ(d.Texture(12), TextureId(13));
        EXPECT_EQ(d.Pixel(0, 0), 0.5f);
        EXPECT_EQ(d.Pixel(1, 3), 0.4f);
        EXPECT_EQ(d.Pixel(2, 0), 24.0f);
        EXPECT_EQ(d.Pixel(3, 1), 1.0f) << "the sun direction in view space";
        if (c.cubeTexture) {
            EXPECT_EQ(d.Pixel(20, 0), 0.5f);
            EXPECT_NE(d.Texture(14), 0u);
        }
        if (c.shadows) {
            // A cascade fills a square half as wide as the map, and the shader's coordinates are
            // scaled by k to leave a border for the filter. If the map were 2048 wide, k would be
            // 1024 / 1030, about 0.994.
            const float size = float(renderer->renderTargets[0].width);
            const float k = size / 2 / (6.0f + size / 2);
            EXPECT_FLOAT_EQ(d.Pixel(6, 0), 0.75f);
            EXPECT_FLOAT_EQ(d.Pixel(6, 3), k);
            EXPECT_FLOAT_EQ(d.Pixel(7, 1), 0.5f * 6.0f / size / 2.0f);
            // The divisors 2 above and 4 here match the radii 20 and 40 of cascades 1 and 2
            // against cascade 0's 10: the wider a cascade, the fewer of its texels cover the same
            // softness.
            EXPECT_FLOAT_EQ(d.Pixel(12, 2), 0.5f / 4.0f);
            EXPECT_EQ(d.Pixel(7, 3), 1.0f / size) << "a texel's width";
            EXPECT_EQ(d.Pixel(12, 3), 1.0f / float(renderer->renderTargets[0].height)) << "a texel's height";
            // The shift of 0.5 is mapped from -1..1 to 0..1, (0.5 + 1) * 0.5 = 0.75, and half a
            // texel of the cascade's square is added so that samples fall on texel centres.
            EXPECT_FLOAT_EQ(d.Pixel(14, 0), (0.5f + 1.0f) * 0.5f + 0.5f / (size / 2)) << "cascade 1's offset";
            EXPECT_EQ(d.Texture(13), TextureId(0));
        }
    }
}

// The plain shadowed sun first writes zero to the surfaces facing away from it and marks them; its own pass
// skips the marks and clears them as they fail. Sub-types that light those surfaces (the cases above) and the
// sun without shadows, cheap enough a pixel, draw once.
TEST_F(DeferredLightingTest, PlainShadowedSunSkipsTheSurfacesAFacingPassMarked) {
    // The scheme uses stencil bit 6 as a mark beside bit 0, which the geometry pass sets on
    // surfaces. A lit pixel facing away goes from 0x01 to 0x41 in the first draw. The sun's draw
    // wants 0x01 under mask 0x41, so this pixel fails, and the failure zeroes bit 6 again: back to
    // 0x01.
    LightSwitchGuard guard;
    const CShaderRes* facing = g_builtinRenderResources.sunFacingMark = MakeShader("sunFacing");
    const uint32_t facingId = renderer->shaderTable[uint32_t(facing->deviceHandle)].psShader->GetId();
    RenderEnvironment& env = Frame()->environment;
    env.sun[ENV_SUN_ENABLED] = 1.0f;
    env.sun[ENV_SUN_DIRECTION + 1] = 1.0f;
    // Renders the lighting with the sun's shadows on or off and returns the full-screen draws
    // alone. The environment is shared between the calls, so a call changes just this one switch.
    auto fullScreenDraws = [&](bool shadows) {
        env.ambientCube[ENV_SUN_SHADOWS] = shadows ? 1.0f : 0.0f;
        Watch();
        renderer->RenderLighting();
        std::vector<DrawSnapshot> full;
        for (const DrawSnapshot& d : Draws()) {
            if (d.op == gfx::ERecOp::DrawPrimitiveUP) full.push_back(d);
        }
        return full;
    };
    // Slot 4 * 128 = 512: the same sun without shadows draws once although the facing shader is
    // present.
    const std::vector<DrawSnapshot> unshadowed = fullScreenDraws(false);
    ASSERT_EQ(unshadowed.size(), 1u);
    EXPECT_EQ(unshadowed[0].pixelShader, SlotShaderId(4 * 128));
    const std::vector<DrawSnapshot> full = fullScreenDraws(true);
    ASSERT_EQ(full.size(), 2u);
    const DrawSnapshot& mark = full[0];
    EXPECT_EQ(mark.pixelShader, facingId);
    EXPECT_EQ(mark.renderTarget, TargetId(15));
    EXPECT_EQ(mark.State(gfx::RS_COLORWRITEENABLE), 15u) << "the marked pixels get their zero";
    EXPECT_EQ(mark.State(gfx::RS_STENCILFUNC), uint32_t(gfx::CMP_EQUAL));
    // The compare looks at bit 0 alone, while the reference 0x41 also holds the mark. The write
    // mask 0x40 then lets REPLACE store bit 6 and nothing else, so the surface and weapon bits
    // stay as they were.
    EXPECT_EQ(mark.State(gfx::RS_STENCILMASK), 1u);
    EXPECT_EQ(mark.State(gfx::RS_STENCILREF), 0x41u);
    EXPECT_EQ(mark.State(gfx::RS_STENCILPASS), uint32_t(gfx::STENCILOP_REPLACE));
    EXPECT_EQ(mark.State(gfx::RS_STENCILWRITEMASK), 0x40u);
    EXPECT_FLOAT_EQ(mark.Pixel(3, 1), 1.0f) << "the sun direction, as the sun's pass reads it";
    const DrawSnapshot& sun = full[1];
    EXPECT_EQ(sun.pixelShader, SlotShaderId(4 * 128 + 1 + 16));
    EXPECT_EQ(sun.State(gfx::RS_STENCILFUNC), uint32_t(gfx::CMP_EQUAL));
    // Both bits are compared now: bit 0 has to be set and the mark clear. The write mask stays at
    // 0x40, so ZERO on failure takes away the mark without harming bit 0.
    EXPECT_EQ(sun.State(gfx::RS_STENCILMASK), 0x41u);
    EXPECT_EQ(sun.State(gfx::RS_STENCILREF), 1u);
    EXPECT_EQ(sun.State(gfx::RS_STENCILFAIL), uint32_t(gfx::STENCILOP_ZERO));
    EXPECT_EQ(sun.State(gfx::RS_STENCILWRITEMASK), 0x40u);
    EXPECT_EQ(sun.State(gfx::RS_ALPHABLENDENABLE), 0u);
    // No mark outlives the pass, and the local lights' stencil states are theirs again.
    const gfx::RecordingShadowState& after = device->GetState();
    EXPECT_EQ(after.renderStates[gfx::RS_STENCILWRITEMASK], 0u);
    EXPECT_EQ(after.renderStates[gfx::RS_STENCILFAIL], uint32_t(gfx::STENCILOP_KEEP));
}

// The three cascades share one map as squares of half its width: the first at the top left, the
// second beside it, the third below the first. A caster that falls into all of them is therefore
// drawn three times, each time with another viewport, matrix and bias.
TEST_F(DeferredLightingTest, CascadesFillThreeQuadrantsWithScaledBiases) {
    LightSwitchGuard guard;
    RenderEnvironment& env = Frame()->environment;
    env.sun[ENV_SUN_ENABLED] = 1.0f;
    env.ambientCube[ENV_SUN_SHADOWS] = 1.0f;
    for (uint32_t k = 0; k < kCascadeCount; ++k) {
        // The radii are 5, 10 and 20, and the biases grow by the same factors 1, 2 and 4, since a
        // texel of a wider cascade covers more of the world.
        env.cascades[k * kCascadeStride + kCascadeRadius] = float(1u << k) * 5.0f;
        for (int d = 0; d < 4; ++d) {
            env.cascades[k * kCascadeStride + kCascadeViewToShadow + d * 5] = 1.0f;
            // The diagonal is 1, 2 or 3 according to the cascade, so the first vertex constant at
            // a draw tells whose matrix was used.
            env.cascades[k * kCascadeStride + kCascadeWorldToShadow + d * 5] = float(k + 1);
        }
    }
    // A caster in every cascade (no valid bounds: flag bit 0 clear).
    AddItem(26, 17);
    FileItems();
    Watch();
    renderer->RenderLighting();
    const std::vector<DrawSnapshot> casters = ItemDraws(Draws(), 17);
    ASSERT_EQ(casters.size(), 3u);
    const uint32_t half = renderer->renderTargets[0].width / 2;
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DrawSnapshot& d = casters[i];
        EXPECT_EQ(d.depthStencil, TargetId(0));
        EXPECT_EQ(d.renderTarget, TargetId(1));
        EXPECT_EQ(d.State(gfx::RS_COLORWRITEENABLE), 0u);
        // The remainder gives the column and the quotient the row: i = 2 lands at (0, half).
        EXPECT_EQ(d.state.viewport.x, (i % 2) * half);
        EXPECT_EQ(d.state.viewport.y, (i / 2) * half);
        EXPECT_EQ(d.state.viewport.width, half);
        EXPECT_FLOAT_EQ(d.Vertex(8, 0), r_shadows_csm_depth_bias.floatValue * float(1u << i));
        EXPECT_FLOAT_EQ(d.Vertex(8, 1), r_shadows_csm_depth_slope_bias.floatValue * float(1u << i));
        EXPECT_EQ(d.Vertex(0, 0), float(i + 1));
    }
    EXPECT_EQ(casters[0].Vertex(9, 2), -0.0f);

    // Without the switch there is no cascade pass.
    r_shadows.SetInt(0);
    Watch();
    renderer->RenderLighting();
    EXPECT_TRUE(ItemDraws(Draws(), 17).empty());
}

// Follows four lights through one frame: a shadowed point, a shadowed spot, a tube with a clip box
// and a plain point. The casting lights share one map, so each must draw its shadows and then its
// volume before the next one may overwrite the map. The other two need no map and come together at
// the end.
TEST_F(DeferredLightingTest, LocalLightsDrawByKindWithShadowCastersOneAtATime) {
    LightSwitchGuard guard;
    RenderLightRecord point = MakeShadowedPoint(1);
    point.shadowStrength = 0.6f;
    AddLight(point);
    RenderLightRecord spot = MakeLight(1, 0.0f, 0.0f, -20.0f, 4.0f);
    spot.castsShadow = 1;
    spot.shadowMapWidth = 128;
    spot.shadowMapHeight = 64;
    // Index 1 is the second item of list 27, so the order of the two AddItem calls below decides
    // which light owns which caster.
    spot.firstShadowItem = 1;
    spot.shadowItemCount = 1;
    spot.shadowStrength = 0.5f;
    spot.shadowMatrix[0] = 3.0f;
    AddLight(spot);
    RenderLightRecord box = MakeLight(2, 0.0f, 0.0f, -40.0f, 4.0f);
    box.clipBoxEnabled = 1;
    box.clipBoxFalloff = 0.005f;
    box.clipBoxSize[0] = 2.0f;
    AddLight(box);
    AddLight(MakeLight(0, 0.0f, 0.0f, -50.0f, 4.0f));
    AddItem(27, 18);  // the point light's caster
    AddItem(27, 19);  // the spot light's caster
    FileItems();
    renderer->PrepareLights();
    ASSERT_EQ(renderer->lightRecords.Count(), 4u);
    Watch();
    renderer->RenderLighting();
    const std::vector<DrawSnapshot> draws = Draws();

    // The cube map draws its caster once per face, in its tile.
    const std::vector<DrawSnapshot> cube = ItemDraws(draws, 18);
    ASSERT_EQ(cube.size(), 6u);
    for (uint32_t face = 0; face < 6; ++face) {
        // The six faces lie in two columns and three rows of 64 x 32 tiles: face 3 is at (64, 32)
        // and face 5 at (64, 64).
        EXPECT_EQ(cube[face].state.viewport.x, (face % 2) * 64u);
        EXPECT_EQ(cube[face].state.viewport.y, (face / 2) * 32u);
    }
    const std::vector<DrawSnapshot> spotCaster = ItemDraws(draws, 19);
    ASSERT_EQ(spotCaster.size(), 1u);
    EXPECT_EQ(spotCaster[0].state.viewport.width, 128u);
    // The bias scales with the width of the light's tile against 1024, so a tile of 128 takes an
    // eighth of the setting.
    EXPECT_FLOAT_EQ(spotCaster[0].Vertex(8, 0), 128.0f / 1024.0f * r_shadows_local_depth_bias.floatValue);

    // Volumes: each caster right after its map, then the other two in one batch.
    const std::vector<DrawSnapshot> volumes = VolumeDraws(draws);
    ASSERT_EQ(volumes.size(), 4u);
    size_t spotMapAt = 0, cubeMapAt = 0, spotVolumeAt = 0, pointVolumeAt = 0;
    // Finds where maps and volumes stand in the order of draws. The plain point draws the same
    // 224-triangle sphere later in the batch, so for that count the first hit is kept, which is
    // the shadowed one.
    for (size_t i = 0; i < draws.size(); ++i) {
        if (draws[i].primitiveCount == 19) spotMapAt = i;
        if (draws[i].primitiveCount == 18) cubeMapAt = i;
        if (draws[i].primitiveCount == 96) spotVolumeAt = i;
        if (draws[i].primitiveCount == 224 && pointVolumeAt == 0) pointVolumeAt = i;
    }
    // Both casters weigh the same in the first part of the sort key, and what breaks the tie is
    // the shader's index. The test accepts either order, as long as each volume follows its own
    // map.
    const bool spotFirst = spotMapAt < cubeMapAt;
    EXPECT_TRUE(spotFirst ? (spotMapAt < spotVolumeAt && spotVolumeAt < cubeMapAt && cubeMapAt < pointVolumeAt)
                          : (cubeMapAt < pointVolumeAt && pointVolumeAt < spotMapAt && spotMapAt < spotVolumeAt));
    for (const DrawSnapshot& d : volumes) {
        EXPECT_EQ(d.renderTarget, TargetId(15));
        // The volumes add to what the sun left in target 15. They test the stencil but write none
        // of it here.
        EXPECT_EQ(d.State(gfx::RS_ALPHABLENDENABLE), 1u);
        EXPECT_EQ(d.State(gfx::RS_STENCILFUNC), uint32_t(gfx::CMP_EQUAL));
        EXPECT_EQ(d.State(gfx::RS_STENCILWRITEMASK), 0u);
        EXPECT_EQ(d.State(gfx::RS_ZFUNC), uint32_t(gfx::CMP_LESSEQUAL));
        EXPECT_EQ(d.Texture(13), renderer->localShadowMap.texture->GetId()) << "the local lights' own map";
        // The colour 1 and the second colour 0.5 are multiplied by the intensity 2 before they are
        // sent, so the shader gets 2 and 1.
        EXPECT_EQ(d.Pixel(0, 0), 2.0f) << "colour x intensity";
        EXPECT_EQ(d.Pixel(1, 0), 1.0f) << "second colour x intensity";
        EXPECT_EQ(d.Pixel(1, 3), 0.25f);
    }
    const DrawSnapshot& spotVolume = draws[spotVolumeAt];
    EXPECT_FLOAT_EQ(spotVolume.Pixel(9, 0), 3.0f) << "the spot shadow matrix";
    EXPECT_FLOAT_EQ(spotVolume.Pixel(13, 0), 0.5f);
    EXPECT_FLOAT_EQ(spotVolume.Pixel(13, 2), 1.1f * 4.0f / float(renderer->renderTargets[0].width));
    EXPECT_FLOAT_EQ(spotVolume.Pixel(4, 2), -20.0f) << "c4 is the spot's view-space position";
    const DrawSnapshot& pointVolume = draws[pointVolumeAt];
    // The term far / (near - far) of a perspective projection with near 0.1 and the light's range
    // 4 as far, about -1.026. It turns a distance along a face's axis into the depth stored in
    // that face.
    EXPECT_FLOAT_EQ(pointVolume.Pixel(12, 0), 4.0f / (0.1f - 4.0f));
    EXPECT_FLOAT_EQ(pointVolume.Pixel(14, 0), 0.6f);
    // A texel, and the faces' edge scale: four texels in from the borders of a 64 x 32 tile.
    const float mapWidth = float(renderer->renderTargets[0].width);
    EXPECT_EQ(pointVolume.Pixel(13, 2), 1.0f / mapWidth);
    EXPECT_EQ(pointVolume.Pixel(13, 3), 1.0f / float(renderer->renderTargets[0].height));
    // Worked out, 1 - 4/64 = 0.9375 across and 1 - 4/32 = 0.875 down. The margin is a fixed number
    // of texels, so the flatter side of the tile gives up a larger share.
    EXPECT_FLOAT_EQ(pointVolume.Pixel(14, 2), 1.0f - 4.0f / 64.0f);
    EXPECT_FLOAT_EQ(pointVolume.Pixel(14, 3), 1.0f - 4.0f / 32.0f);
    // The light fades from half its range to the full range: -1 / (4 - 2) = -0.5.
    EXPECT_FLOAT_EQ(pointVolume.Pixel(4, 0), -1.0f / 2.0f) << "-1 / (outer - inner)";
    // The tube's clip box fades over 0.01 or less: s = 100.
    for (const DrawSnapshot& d : volumes) {
        if (d.primitiveCount == 192) {
            // The falloff of 0.005 is raised to 0.01, which caps the slope at 1 / 0.01 = 100.
            // Dividing by the falloff itself would give 200, and a falloff of 0 would have no
            // slope at all.
            EXPECT_FLOAT_EQ(d.Pixel(25, 0), -100.0f);
            EXPECT_FLOAT_EQ(d.Pixel(25, 1), 100.0f);
            EXPECT_FLOAT_EQ(d.Pixel(3, 2), -40.0f);
            EXPECT_FLOAT_EQ(d.Pixel(4, 3), 0.0f) << "no tube length";
        }
    }
}

// Shadow maps keep their depth from frame to frame: unchanged casters draw nothing, and a caster that moves has
// its old and new footprints cleared and drawn again (every caster there, the scissor keeping them inside).
TEST_F(DeferredLightingTest, AShadowMapIsDrawnAgainOnlyWhereACasterMoved) {
    LightSwitchGuard guard;
    // One point light with two casters is drawn in four frames: the first fills the map, the
    // second changes nothing, in the third one caster moves, and in the fourth the light itself
    // does. What is drawn and cleared in each shows how much of the kept map was reused.
    AddLight(MakeShadowedPoint(2));
    // Both casters in front of one face only (bit 0), away from the other five.
    RenderItem* moving = AddItem(27, 18, 1u);
    RenderItem* still = AddItem(27, 19, 1u);
    for (RenderItem* item : {moving, still}) {
        // The flag marks the bounds as usable. Without it the renderer could neither leave out the
        // five other faces nor work out a footprint to clear.
        item->flags = RenderItem::FLAG_CULL;
        const float y = item == moving ? 0.0f : 1.0f;
        // The light is at (0, 0, -30), so boxes at x from 1.5 to 1.7 with y near 0 or 1 lie well
        // within the face towards +x. The gap in y keeps their footprints apart on that face.
        const float lo[3] = {1.5f, y - 0.1f, -30.1f};
        const float hi[3] = {1.7f, y + 0.1f, -29.9f};
        std::memcpy(item->boundsMin, lo, sizeof(lo));
        std::memcpy(item->boundsMax, hi, sizeof(hi));
    }
    FileItems();
    renderer->PrepareLights();
    const uint32_t mapId = renderer->localShadowMap.surface->GetId();
    // The frame's draws and the clears of the shadow map (drawn with the shadow colour target bound).
    auto frame = [&](std::vector<std::vector<uint32_t>>* clears) {
        // A frame without new shadows must show neither caster draws nor clears of the map, so the
        // helper gathers both. Clears of other targets are dropped, as the light buffer has clears
        // of its own.
        const size_t mark = device->Mark();
        Watch();
        renderer->RenderLighting();
        std::vector<DrawSnapshot> draws = Draws();
        clears->clear();
        for (const std::vector<uint32_t>& clear : Clears(mark)) {
            if (clear[0] == TargetId(1)) clears->push_back(clear);
        }
        return draws;
    };
    std::vector<std::vector<uint32_t>> clears;
    std::vector<DrawSnapshot> draws = frame(&clears);
    ASSERT_EQ(ItemDraws(draws, 18).size(), 1u);
    EXPECT_EQ(ItemDraws(draws, 18)[0].depthStencil, mapId) << "local lights draw into a map of their own";
    // The first time there is nothing to keep, so the face is drawn whole and the scissor stays
    // off.
    EXPECT_EQ(ItemDraws(draws, 18)[0].State(gfx::RS_SCISSORTESTENABLE), 0u);
    EXPECT_EQ(VolumeDraws(draws).back().Texture(13), renderer->localShadowMap.texture->GetId());

    draws = frame(&clears);
    EXPECT_TRUE(ItemDraws(draws, 18).empty()) << "nothing changed: the map is kept";
    EXPECT_TRUE(ItemDraws(draws, 19).empty());
    EXPECT_TRUE(clears.empty());
    EXPECT_EQ(VolumeDraws(draws).size(), 1u) << "the light itself is drawn every frame";

    // Minimum and maximum move together, so the box keeps its size. The pointer still leads to the
    // item the renderer reads, which is why the move counts without filing again. The old span of
    // y is -0.1 to 0.1, the new one -0.05 to 0.15, and the part drawn again has to cover both.
    moving->boundsMin[1] += 0.05f;
    moving->boundsMax[1] += 0.05f;
    draws = frame(&clears);
    const std::vector<DrawSnapshot> moved = ItemDraws(draws, 18);
    // The clear removes the depth of whatever lies in the rectangle, not just that of the moved
    // caster. The one that stayed must be drawn too, or its shadow would get a hole wherever the
    // two overlap.
    const std::vector<DrawSnapshot> kept = ItemDraws(draws, 19);
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_EQ(kept.size(), 1u) << "every caster is drawn again inside the moved one's footprints";
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0][1], uint32_t(gfx::CLEAR_ZBUFFER));
    for (const DrawSnapshot& d : {moved[0], kept[0]}) {
        EXPECT_EQ(d.State(gfx::RS_SCISSORTESTENABLE), 1u);
        const gfx::Rect& r = d.state.scissor;
        // The rectangle stays inside the face's 64 x 32 tile; going past it would clear depth that
        // belongs to a neighbouring face.
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, 64);
        EXPECT_LE(r.bottom, 32);
        EXPECT_LT(r.right - r.left, 64) << "only a part of the face";
    }
    // The scissor goes with the map: the light's volume draws unclipped.
    EXPECT_EQ(VolumeDraws(draws).back().State(gfx::RS_SCISSORTESTENABLE), 0u);

    // Another light's map (a new pass) is drawn whole.
    renderer->lightRecords[0].entry.position[0] += 0.5f;
    draws = frame(&clears);
    EXPECT_EQ(ItemDraws(draws, 18)[0].State(gfx::RS_SCISSORTESTENABLE), 0u);
    ASSERT_EQ(clears.size(), 1u);
}

// Within a batch the states are changed only where one light differs from the last. These three
// share shader and mesh, so going in and out of a volume may change the depth and cull tests but
// must not bind the shader or the index buffer again. With no empty shader assigned here, each
// light takes one draw.
TEST_F(DeferredLightingTest, EnteringAVolumeFlipsCullAndDepthTestWithoutRebinding) {
    AddLight(MakeLight(0, 0.0f, 0.0f, -40.0f, 2.0f));
    AddLight(MakeLight(0, 0.0f, 0.0f, -1.0f, 2.0f));  // the camera inside
    AddLight(MakeLight(0, 0.0f, 0.0f, -30.0f, 2.0f));
    renderer->PrepareLights();
    ASSERT_EQ(renderer->lightRecords[0].sortKey[LIGHT_KEY_INSIDE_EYE0], 1);
    // Outside, inside, outside: the middle one swaps the tests only.
    std::swap(renderer->lightRecords[0], renderer->lightRecords[1]);
    // DrawLightBatch is called without the passes that normally come before it, so the states it
    // builds on are set here.
    renderer->SetDefaultRenderStates();
    size_t mark = device->Mark();
    Watch();
    renderer->DrawLightBatch(3, renderer->lightRecords.Data(), 0, 0);
    const std::vector<DrawSnapshot> volumes = VolumeDraws(Draws());
    ASSERT_EQ(volumes.size(), 3u);
    // From outside, the near faces are drawn where they lie in front of a surface. From inside,
    // the near faces are behind the camera or cut by the near plane, so the far faces are drawn
    // instead, where they lie behind a surface; both the cull order and the depth test turn round.
    const uint32_t expectedFunc[3] = {gfx::CMP_LESSEQUAL, gfx::CMP_GREATEREQUAL, gfx::CMP_LESSEQUAL};
    const uint32_t expectedCull[3] = {gfx::CULL_CW, gfx::CULL_CCW, gfx::CULL_CW};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(volumes[i].State(gfx::RS_ZFUNC), expectedFunc[i]) << i;
        EXPECT_EQ(volumes[i].State(gfx::RS_CULLMODE), expectedCull[i]) << i;
    }
    uint32_t shaderBinds = 0, indexBinds = 0;
    for (const gfx::RecordedCall& call : device->CallsSince(mark)) {
        shaderBinds += call.op == gfx::ERecOp::SetPixelShader;
        indexBinds += call.op == gfx::ERecOp::SetIndices;
    }
    EXPECT_EQ(shaderBinds, 1u);
    EXPECT_EQ(indexBinds, 1u);
    // The batch puts the usual depth test back even though its lights switched it in between.
    EXPECT_EQ(device->GetState().renderStates[gfx::RS_ZFUNC], uint32_t(gfx::CMP_LESSEQUAL));
}

// For a sphere seen from outside, two draws narrow the shading to surfaces inside the volume: the
// first marks those in front of the far faces, the second shades marked ones behind the near
// faces. The mark is stencil bit 7: a surface at 0x01 becomes 0x81, and shading or a failed depth
// test takes it back to 0x01.
TEST_F(DeferredLightingTest, VolumesSeenFromOutsideMarkTheirFarFacesBeforeShading) {
    const CShaderRes* empty = g_builtinRenderResources.deferredLightEmpty = MakeShader("lightEmpty");
    const uint32_t emptyId = renderer->shaderTable[uint32_t(empty->deviceHandle)].psShader->GetId();
    AddLight(MakeLight(0, 0.0f, 0.0f, -40.0f, 2.0f));  // a sphere seen from outside
    AddLight(MakeLight(0, 0.0f, 0.0f, -1.0f, 2.0f));   // the camera inside
    AddLight(MakeLight(2, 0.0f, 0.0f, -30.0f, 2.0f));  // a capsule: drawn once
    renderer->PrepareLights();
    renderer->SetDefaultRenderStates();
    const uint32_t refBefore = device->GetState().renderStates[gfx::RS_STENCILREF];
    Watch();
    renderer->DrawLightBatch(3, renderer->lightRecords.Data(), 0, 0);
    const std::vector<DrawSnapshot> volumes = VolumeDraws(Draws());
    // Four draws for three lights: the outer sphere takes two, the sphere around the camera and
    // the capsule one each.
    ASSERT_EQ(volumes.size(), 4u);
    size_t marks = 0;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const DrawSnapshot& d = volumes[i];
        // Draws that do not use the empty shader are the ones that shade, and they need all four
        // colour channels open again after a marking draw.
        if (d.pixelShader != emptyId) {
            EXPECT_EQ(d.State(gfx::RS_COLORWRITEENABLE), 15u) << i;
            continue;
        }
        ++marks;
        // The far faces behind a lit surface set the mark bit; nothing is written but the stencil.
        EXPECT_EQ(d.primitiveCount, 224u);
        EXPECT_EQ(d.State(gfx::RS_COLORWRITEENABLE), 0u);
        EXPECT_EQ(d.State(gfx::RS_ZFUNC), uint32_t(gfx::CMP_GREATEREQUAL));
        EXPECT_EQ(d.State(gfx::RS_CULLMODE), uint32_t(gfx::CULL_CCW));
        EXPECT_EQ(d.State(gfx::RS_STENCILFUNC), uint32_t(gfx::CMP_EQUAL));
        // Only bit 0 is compared, though the reference 0x81 holds both bits. The mark can thus be
        // stored by REPLACE from the same reference the shading draw compares with, and the
        // reference need not change in between.
        EXPECT_EQ(d.State(gfx::RS_STENCILMASK), 1u);
        EXPECT_EQ(d.State(gfx::RS_STENCILREF), 0x81u);
        EXPECT_EQ(d.State(gfx::RS_STENCILPASS), uint32_t(gfx::STENCILOP_REPLACE));
        EXPECT_EQ(d.State(gfx::RS_STENCILWRITEMASK), 0x80u);
        // Then the near faces shade the marked pixels and clear every mark they cover.
        ASSERT_LT(i + 1, volumes.size());
        // The shading draw has to be the very next volume; another light in between would see or
        // clear marks that are not its own.
        const DrawSnapshot& shade = volumes[i + 1];
        EXPECT_EQ(shade.primitiveCount, 224u);
        EXPECT_EQ(shade.State(gfx::RS_ZFUNC), uint32_t(gfx::CMP_LESSEQUAL));
        EXPECT_EQ(shade.State(gfx::RS_CULLMODE), uint32_t(gfx::CULL_CW));
        EXPECT_EQ(shade.State(gfx::RS_STENCILFUNC), uint32_t(gfx::CMP_EQUAL));
        EXPECT_EQ(shade.State(gfx::RS_STENCILMASK), 0x81u);
        EXPECT_EQ(shade.State(gfx::RS_STENCILREF), 0x81u);
        EXPECT_EQ(shade.State(gfx::RS_STENCILPASS), uint32_t(gfx::STENCILOP_ZERO));
        // The depth test can fail on a marked pixel when the surface lies in front of the sphere.
        // Zeroing the mark there as well keeps it from leaking into the next light.
        EXPECT_EQ(shade.State(gfx::RS_STENCILZFAIL), uint32_t(gfx::STENCILOP_ZERO));
        EXPECT_EQ(shade.State(gfx::RS_STENCILWRITEMASK), 0x80u);
    }
    EXPECT_EQ(marks, 1u);
    // The batch leaves the stencil's writes, operations and reference as the light passes had them.
    const gfx::RecordingShadowState& after = device->GetState();
    EXPECT_EQ(after.renderStates[gfx::RS_STENCILWRITEMASK], 0u);
    EXPECT_EQ(after.renderStates[gfx::RS_STENCILZFAIL], uint32_t(gfx::STENCILOP_KEEP));
    EXPECT_EQ(after.renderStates[gfx::RS_STENCILPASS], uint32_t(gfx::STENCILOP_KEEP));
    // The reference is compared with the value read before the batch, because the light passes set
    // it once and rely on it afterwards.
    EXPECT_EQ(after.renderStates[gfx::RS_STENCILREF], refBefore);
    EXPECT_EQ(after.renderStates[gfx::RS_ZFUNC], uint32_t(gfx::CMP_LESSEQUAL));
}

// The particles' lights go out in one draw, with the particle counter setting its size: 3
// particles with two triangles each make 6.
TEST_F(DeferredLightingTest, ParticleLightsAreTwoTrianglesEach) {
    Frame()->environment.sun[ENV_SUN_ENABLED] = 1.0f;
    GeometryBuffer buffer;
    // At a stride of 64, 0x40000 bytes hold 4096 vertices, four for each of 1024 quads. The 0x3000
    // index bytes come to 12 for each of those quads. Three particles use a small part of both.
    buffer.vertexBytes = 0x40000;
    buffer.indexBytes = 0x3000;
    buffer.stride = 64;
    buffer.dynamic = 1;
    buffer.vertexElements = kStaticMeshVertexElements;
    // The quad buffer is a global shared by other code, so its old value is kept and put back
    // right after the draws are read, before an ASSERT could end the test.
    const uint32_t saved = g_spriteQuadGeometryBuffer;
    g_spriteQuadGeometryBuffer = renderer->RegisterGeometryBuffer(buffer);
    Frame()->particleCounter = 3;
    Watch();
    renderer->RenderLighting();
    const std::vector<DrawSnapshot> draws = Draws();
    g_spriteQuadGeometryBuffer = saved;
    std::vector<DrawSnapshot> quads;
    for (const DrawSnapshot& d : draws) {
        if (ShaderName(d.pixelShader) == "particleLight") quads.push_back(d);
    }
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].primitiveCount, 6u);
    EXPECT_EQ(quads[0].renderTarget, TargetId(15));
    EXPECT_EQ(quads[0].State(gfx::RS_CULLMODE), uint32_t(gfx::CULL_CCW));
    EXPECT_EQ(quads[0].Texture(12), TextureId(13));
    // The pass switches the stencil off when it is done, so later passes that want it must enable
    // it themselves.
    EXPECT_EQ(device->GetState().renderStates[gfx::RS_STENCILENABLE], 0u);
}
