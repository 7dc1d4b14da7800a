// The light entity: clamps, cone terms, bounds, octree membership, pulse, frame record, shadows and the
// world's forward-light selection.
#include <cmath>
#include <vector>

#include "WorldRenderFixture.h"
#include "console/CVarTable.h"
#include "physics/PhysicsServices.h"
#include "render/RenderFrameState.h"
#include "render/SunCascades.h"
#include "world/entities/EntityLight.h"

namespace LightEntityTestLocal {

// Takes a light entity from its setters to the record it writes into the frame. Most tests create
// a light, place it, set a few values and then read either its members or the record that
// PrepareRender produced. Casters placed near a light note the masks they are submitted with,
// which shows what the shadow pass picked. The game clock and the console variables are shared by
// all tests, so the fixture sets them up and restores them around each one.
float g_gameTime = 0.0f;
// The physics services hold a plain function pointer, so the clock is a free function over a
// global that tests can set directly.
float GameTime() { return g_gameTime; }

// A one-part shadow caster that records the layer masks it is submitted with.
class CCaster : public CEntityRenderable {
public:
    CCaster() : CEntityRenderable(ENTITY_DUMMY) {}
    bool CastsShadows() const override { return true; }
    // Returning 1 makes one submission count as one shadow item, so a record's shadowItemCount
    // equals the number of submissions it caused.
    int32_t SubmitPartForLight(uint16_t, uint32_t layerMask) override {
        masks.push_back(layerMask);
        return 1;
    }
    std::vector<uint32_t> masks;
};

class LightEntity : public WorldRenderFixture {
protected:
    void SetUp() override {
        WorldRenderFixture::SetUp();
        m_savedGameTime = GetPhysicsServices().gameTime;
        GetPhysicsServices().gameTime = GameTime;
        g_gameTime = 0.0f;
        // At 0 no screen size is measured, so a light is recorded wherever the camera looks. Tests
        // of the screen-size gate raise it themselves.
        r_vis.SetInt(0);
    }
    void TearDown() override {
        GetPhysicsServices().gameTime = m_savedGameTime;
        for (CVar* v : {&r_vis, &r_shadows_spot, &r_shadows_point, &r_shadows_local_force_res, &r_draw_lights_spot,
                        &r_lights_min_size}) {
            v->Set(v->GetDefault());
        }
        WorldRenderFixture::TearDown();
    }
    // Moves the entity, brings the world matrices up to date and its octree entry with them.
    void Place(CEntity* entity, const Vec3& position, const Vec4& rotation = Vec4{1, 0, 0, 0}) {
        // The order matters: UpdateAll derives the world matrices from the new local transform,
        // and UpdateBounds comes last so that the bounds use them.
        entity->SetLocalTransform(position, rotation);
        m_world->m_hierarchy.UpdateAll();
        entity->UpdateBounds();
    }
    CCaster* AddCaster(const Vec3& position) {
        auto* caster = new CCaster();
        caster->AddToWorld(m_world);
        Place(caster, position);
        return caster;
    }
    // The records PrepareRender wrote into a cleared frame.
    const RenderLightRecord* Render(CEntityLight* light) {
        // Clearing first keeps records of earlier calls out of the count below. The returned
        // pointer refers to frame storage, so a record has to be read before the next call of
        // Render.
        Frame()->Clear();
        light->PrepareRender();
        // Null means the light was held back by one of its gates. More than one record would also
        // give null.
        return Frame()->lights.Count() == 1 ? &Frame()->lights[0] : nullptr;
    }
    float (*m_savedGameTime)() = nullptr;
};

}  // namespace LightEntityTestLocal

using namespace LightEntityTestLocal;

TEST_F(LightEntity, SettersClampRangeAndConeAngles) {
    CEntityLight* light = CEntityLight::Create();
    // A range of 0.05 is raised to 0.1, and the start is held 0.1 below the range, here at 0.
    // Scale -10 and bias 1 then describe 1 - 10 * d, which falls to 0 exactly at the range.
    light->SetRange(0.05f, 1.0f);
    EXPECT_FLOAT_EQ(light->m_range, 0.1f);
    EXPECT_FLOAT_EQ(light->m_attenuationStart, 0.0f);
    EXPECT_FLOAT_EQ(light->m_distanceScale, -10.0f);
    EXPECT_FLOAT_EQ(light->m_distanceBias, 1.0f);
    light->SetRange(4.0f, -1.0f);
    EXPECT_FLOAT_EQ(light->m_attenuationStart, 0.0f);
    // A start beyond the range is pulled back to 4.0 - 0.1 = 3.9, which keeps the fade from having
    // zero or negative length.
    light->SetRange(4.0f, 9.0f);
    EXPECT_FLOAT_EQ(light->m_attenuationStart, 3.9f);

    struct Case {
        int32_t kind;
        float hotspot, falloff, wantHotspot, wantFalloff;
    };
    // The falloff lies between 0.1 and a limit by kind: pi / 2 - 0.2 for a spot, pi - 0.2 for
    // point and angle tube. The hotspot stays at least 0.1 below the clamped falloff. In the last
    // case 3.0 becomes 2.9415927, so 2.95 drops to 2.8415927, while in the first the falloff of
    // 0.1 leaves only 0 for the hotspot.
    for (const Case& c : {Case{LIGHT_SPOT, 0.5f, 0.05f, 0.0f, 0.1f}, Case{LIGHT_SPOT, 1.0f, 3.0f, 1.0f, 1.3707963f},
                          Case{LIGHT_POINT, 1.0f, 3.0f, 1.0f, 2.9415927f},
                          Case{LIGHT_ANGLE_TUBE, 2.95f, 3.0f, 2.8415927f, 2.9415927f}}) {
        light->SetLightType(c.kind);
        light->SetHotspotFalloff(c.hotspot, c.falloff);
        EXPECT_FLOAT_EQ(light->m_hotspot, c.wantHotspot) << c.kind << " " << c.hotspot;
        EXPECT_FLOAT_EQ(light->m_falloff, c.wantFalloff) << c.kind << " " << c.falloff;
    }
    // The cone terms come from double-precision cosines.
    light->SetLightType(LIGHT_SPOT);
    light->SetHotspotFalloff(0.3f, 0.7f);
    const double ch = std::cos(double(0.3f));
    const double cf = std::cos(double(0.7f));
    // Exact equality is intended: the terms are computed in double and rounded once, and float
    // cosines could differ in the last bits. Scale times cosine plus bias gives 1 at the hotspot's
    // cosine and 0 at the falloff's.
    EXPECT_EQ(light->m_coneScale, float(1.0 / (ch - cf)));
    EXPECT_EQ(light->m_coneBias, float(cf / (cf - ch)));
    // Point and tube lights have no cone.
    light->SetLightType(LIGHT_TUBE);
    EXPECT_EQ(light->m_coneScale, 0.0f);
    EXPECT_EQ(light->m_coneBias, 1.0f);
}

TEST_F(LightEntity, AConeNeverSetHasFiniteTermsAndAKindChangeDoesNotReclamp) {
    CEntityLight* light = CEntityLight::Create();
    light->SetLightType(LIGHT_SPOT);  // hotspot = falloff = 0
    // Equal angles have equal cosines, and the scale would divide by their zero difference. Scale
    // 0 with bias 1 gives a constant 1 instead.
    EXPECT_EQ(light->m_coneScale, 0.0f);
    EXPECT_EQ(light->m_coneBias, 1.0f);

    light->SetLightType(LIGHT_POINT);
    // 2.0 is within the point limit of about 2.94 but above the spot limit of about 1.37, so it
    // shows whether the change of kind clamps again.
    light->SetHotspotFalloff(0.0f, 2.0f);
    light->SetLightType(LIGHT_SPOT);
    EXPECT_FLOAT_EQ(light->m_falloff, 2.0f);
    // The cone box follows the unclamped angle: its rim lies behind the light.
    const SEntityBox box = light->GetBounds();
    // cos(2.0) is about -0.42, so the box reaches to negative y although the cone points along +y.
    EXPECT_NEAR(box.min.y, std::cos(2.0f), 1e-6f);
    EXPECT_NEAR(box.max.x, std::sin(2.0f), 1e-6f);
    // Setting the subtype applies the limit of the current kind, which the change of kind alone
    // had not done.
    light->SetLightSubtype(1, 0.5f, 1, 1, 1);
    EXPECT_FLOAT_EQ(light->m_falloff, 1.3707963f);
}

TEST_F(LightEntity, BoundsPerKind) {
    CEntityLight* light = CEntityLight::Create();
    Place(light, Vec3{1, 2, 3});
    light->SetRange(2.0f, 0.0f);
    light->SetTubeLen(4.0f);
    struct Case {
        int32_t kind;
        Vec3 min, max;
    };
    // Half width of the cone's rim: range 2 times the sine of the falloff 0.5, about 0.96. The
    // spot box uses it in x and z and runs along y from the light at 2 to 2 + 2 = 4.
    const float s = 2.0f * std::sin(0.5f);
    // A tube adds half its length to the range along y, so 2 + 2 = 4 each way gives -2 to 6. An
    // unknown kind such as 7 yields an inverted box, with min above max, which contains no point.
    for (const Case& c :
         {Case{LIGHT_POINT, {-1, 0, 1}, {3, 4, 5}}, Case{LIGHT_SPOT, {1 - s, 2, 3 - s}, {1 + s, 4, 3 + s}},
          Case{LIGHT_TUBE, {-1, -2, 1}, {3, 6, 5}}, Case{LIGHT_ANGLE_TUBE, {-1, -2, 1}, {3, 6, 5}},
          Case{7, {FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}}}) {
        light->SetLightType(c.kind);
        // The angles are set after the kind because their limits depend on it. 0.5 is inside the
        // limit of each kind that has one.
        light->SetHotspotFalloff(0.2f, 0.5f);
        const SEntityBox box = light->GetBounds();
        EXPECT_NEAR(box.min.x, c.min.x, 1e-5f) << c.kind;
        EXPECT_NEAR(box.min.y, c.min.y, 1e-5f) << c.kind;
        EXPECT_NEAR(box.min.z, c.min.z, 1e-5f) << c.kind;
        EXPECT_NEAR(box.max.x, c.max.x, 1e-5f) << c.kind;
        EXPECT_NEAR(box.max.y, c.max.y, 1e-5f) << c.kind;
        EXPECT_NEAR(box.max.z, c.max.z, 1e-5f) << c.kind;
    }
}

TEST_F(LightEntity, LightsOctreeFollowsWorldAndVisibility) {
    CVisibilityScene& scene = m_world->m_visibility;
    // Counts the light entries that a query box of zero size at the point returns.
    auto found = [&](const Vec3& p) {
        OctreeIdList ids;
        scene.QueryLights(SEntityBox{p, p}, ids);
        return ids.Count();
    };
    CEntityLight* light = CEntityLight::Create();
    // Create has already put the light into the world, so its entry exists before any placement.
    EXPECT_EQ(scene.GetLightCount(), 1u);
    EXPECT_EQ(scene.GetRenderableCount(), 0u) << "a light has no renderables entry";
    Place(light, Vec3{100, 100, 0});
    EXPECT_EQ(found(Vec3{100, 100, 0}), 1u);
    EXPECT_EQ(found(Vec3{0, 0, 0}), 0u);

    light->SetVisible(false);
    EXPECT_EQ(scene.GetLightCount(), 0u);
    // The handle is reset along with the removal, so the hidden light keeps no reference to an
    // entry that is gone.
    EXPECT_EQ(light->m_octreeEntry, OCTREE_ENTRY_NONE);
    // Hiding twice must not remove a second time, and a bounds update while hidden must not bring
    // the entry back.
    light->SetVisible(false);
    light->UpdateBounds();
    EXPECT_EQ(scene.GetLightCount(), 0u);
    light->SetVisible(true);
    EXPECT_EQ(scene.GetLightCount(), 1u);

    light->RemoveFromWorld(m_world);
    EXPECT_EQ(scene.GetLightCount(), 0u);
    light->SetVisible(false);
    light->SetVisible(true);  // out of the world: no entry
    EXPECT_EQ(scene.GetLightCount(), 0u);
    // An entry needs both conditions, visible and in the world. The light was made visible while
    // outside, so joining the world is enough to restore it.
    light->AddToWorld(m_world);
    EXPECT_EQ(scene.GetLightCount(), 1u);
}

TEST_F(LightEntity, PulseOnGameTimeAndItsLateUpdateMembership) {
    CEntityLight* light = CEntityLight::Create();
    // An index of -1 marks a light that is not in the late update list.
    auto listed = [&] { return light->m_lateUpdateIndex != -1; };
    EXPECT_FALSE(listed());
    light->SetAnimSpeed(2.0f);
    light->SetAnimAmplitude(0.5f);
    light->SetAnimType(1);
    EXPECT_TRUE(listed());
    g_gameTime = 0.7f;
    light->LateUpdate();
    // At time 0.7 the sine takes 2.0 * 0.7 = 1.4, which gives about 0.985 * 0.5 = 0.493. The
    // product is formed in double before it is narrowed to float.
    EXPECT_FLOAT_EQ(light->m_animValue, float(std::sin(2.0 * double(0.7f)) * 0.5));

    light->SetAnimType(2);
    g_gameTime = 0.2f;  // x = 0.4: a rising saw
    light->LateUpdate();
    // Before the half period the value follows 2 * x * amplitude, so 2 * 0.4 * 0.5 = 0.4. After
    // it, x - 1 takes the place of x: 2 * (0.8 - 1) * 0.5 = -0.2.
    EXPECT_FLOAT_EQ(light->m_animValue, 0.4f);
    g_gameTime = 0.4f;  // x = 0.8: past the half period, negative
    light->LateUpdate();
    EXPECT_NEAR(light->m_animValue, -0.2f, 1e-6f);

    // A dim light stops pulsing and keeps its last value, which still reaches the record.
    light->SetIntensity(0.01f);
    EXPECT_FALSE(listed());
    g_gameTime = 0.1f;
    // LateUpdate is called directly although the light is no longer listed. A running saw would
    // give 0.2 at x = 0.2, so the unchanged -0.2 shows that the dim light skips the calculation.
    light->LateUpdate();
    EXPECT_NEAR(light->m_animValue, -0.2f, 1e-6f);
    const RenderLightRecord* record = Render(light);
    ASSERT_NE(record, nullptr);
    // The record holds the sum of intensity and pulse value, and it is not held at zero: 0.01 -
    // 0.2 = -0.19.
    EXPECT_NEAR(record->intensity, 0.01f - 0.2f, 1e-6f);

    // The pulse kind was kept while the light was dim, so raising the intensity alone lists it
    // again.
    light->SetIntensity(1.0f);
    EXPECT_TRUE(listed());
    light->SetAnimType(0);
    EXPECT_FALSE(listed());
    // Switching the pulse off resets the value to 0, unlike dimming, which keeps the last one.
    // Otherwise a stale offset would go on changing the recorded intensity.
    EXPECT_EQ(light->m_animValue, 0.0f);
}

TEST_F(LightEntity, RecordCarriesTheLightInFieldOrder) {
    CEntityLight* light = CEntityLight::Create();
    Place(light, Vec3{1, 2, 3});
    light->SetLightType(LIGHT_SPOT);
    light->SetHotspotFalloff(0.2f, 0.6f);
    light->SetRange(5.0f, 1.0f);
    light->SetColor(0.5f, 0.25f, 1.0f);
    light->SetIntensity(2.0f);
    light->SetSpecularIntensity(3.0f);
    light->SetLightSubtype(2, 0.75f, 0.1f, 0.2f, 0.3f);
    light->SetTubeLen(6.0f);
    light->SetClipBoxEnabled(true);
    light->SetClipBoxAngle(90.0f, 0.0f, 180.0f);
    light->SetShadowsUseSpotEnable(true);
    light->SetProjectorTex("fx\\lights\\sky");
    ASSERT_NE(light->m_projectorTexture, nullptr);

    const RenderLightRecord* r = Render(light);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->position[0], 1.0f);
    EXPECT_EQ(r->position[2], 3.0f);
    EXPECT_EQ(r->position[3], 0.0f);
    EXPECT_EQ(r->screenSize, 1.0f) << "r_vis 0 measures nothing";
    EXPECT_EQ(r->kind, LIGHT_SPOT);
    EXPECT_EQ(r->range, 5.0f);
    EXPECT_EQ(r->attenuationStart, 1.0f);
    EXPECT_EQ(r->colour[1], 0.25f);
    EXPECT_EQ(r->colour[3], 1.0f);
    EXPECT_EQ(r->subtypeColour[2], 0.3f);
    EXPECT_EQ(r->intensity, 2.0f);
    EXPECT_EQ(r->specularIntensity, 3.0f);
    EXPECT_EQ(r->subtypeParameter, 0.75f);
    EXPECT_EQ(r->subtype, 2);
    EXPECT_EQ(r->castsShadow, 0);
    EXPECT_EQ(r->pointSpotShadow, 0) << "only a point light casts spot shadows";
    EXPECT_EQ(r->projectorTexture, light->m_projectorTexture->deviceHandle);
    EXPECT_EQ(r->yAxis[1], 1.0f);
    EXPECT_FLOAT_EQ(r->falloff, 0.6f);
    // The record stores half of the tube length, 6 / 2 = 3.
    EXPECT_EQ(r->tubeHalfLength, 3.0f);
    EXPECT_EQ(r->clipBoxEnabled, 1);
    // The clip box angles are set in degrees and recorded in radians, so 180 becomes pi.
    EXPECT_NEAR(r->clipBoxAngles[2], 3.1415927f, 1e-6f);
    EXPECT_EQ(r->clipBoxSize[0], 2.0f);
    // The strength is not set in this test, so 0.8 is the value a new light starts with. The fade
    // test below relies on the same base.
    EXPECT_EQ(r->shadowStrength, 0.8f);
    // The spot starts at y = 2 and reaches its range of 5 along +y, which puts the top of the box
    // at 7.
    EXPECT_FLOAT_EQ(r->boundsMax[1], 7.0f);
    // Red 0.5 times intensity 2 gives 1.0.
    EXPECT_FLOAT_EQ(light->m_premultipliedColour.x, 1.0f);
    EXPECT_FLOAT_EQ(light->m_premultipliedColour.w, 3.0f);

    light->SetLightType(LIGHT_POINT);
    EXPECT_EQ(Render(light)->pointSpotShadow, 1);
    // The projector texture is still set on the light here, but the two tube kinds record a handle
    // of 0 in its place.
    for (int32_t kind : {LIGHT_TUBE, LIGHT_ANGLE_TUBE}) {
        light->SetLightType(kind);
        EXPECT_EQ(Render(light)->projectorTexture, 0) << kind;
    }
    light->SetProjectorTex("");
    EXPECT_EQ(light->m_projectorTexture, nullptr);
}

TEST_F(LightEntity, RecordGatesAndScreenSize) {
    CEntityLight* light = CEntityLight::Create();
    Place(light, Vec3{30, 10, -10});  // below the camera, which looks down
    light->SetLightType(LIGHT_SPOT);
    light->SetHotspotFalloff(0.2f, 0.6f);
    r_draw_lights_spot.SetInt(0);
    EXPECT_EQ(Render(light), nullptr);
    r_draw_lights_spot.SetInt(1);
    light->SetVisible(false);
    EXPECT_EQ(Render(light), nullptr);
    light->SetVisible(true);

    // Brings the camera's bounds up to date before r_vis 1 starts testing the light against the
    // camera.
    m_camera->UpdateBounds();
    r_vis.SetInt(1);
    const RenderLightRecord* seen = Render(light);
    ASSERT_NE(seen, nullptr);
    EXPECT_GT(seen->screenSize, 0.0f);
    EXPECT_LT(seen->screenSize, 1.0f);
    r_lights_min_size.SetFloat(10000.0f);
    EXPECT_EQ(Render(light), nullptr) << "too small on screen";
    r_lights_min_size.SetFloat(0.0f);
    Place(light, Vec3{30, 10, 100});  // behind the camera
    EXPECT_EQ(Render(light), nullptr);
    // At r_vis 2 PrepareRender leaves out its own camera test, so the same light behind the camera
    // is recorded again.
    r_vis.SetInt(2);
    EXPECT_NE(Render(light), nullptr) << "the visibility scene culls at r_vis 2";
}

TEST_F(LightEntity, ShadowFadeAndKindRules) {
    CEntityLight* light = CEntityLight::Create();
    Place(light, Vec3{30, 10, 0});
    light->SetRange(10.0f, 5.0f);
    light->SetCastShadows(true);
    CCaster* caster = AddCaster(Vec3{30, 15, 0});

    // Point light with spot shadows: r_shadows_spot decides, not r_shadows_point.
    light->SetShadowsUseSpotEnable(true);
    r_shadows_point.SetInt(0);
    // r_shadows_point is already 0 here, so a shadow can only come from the r_shadows_spot rule.
    EXPECT_EQ(Render(light)->castsShadow, 1);
    r_shadows_spot.SetInt(0);
    EXPECT_EQ(Render(light)->castsShadow, 0);
    // The flag still says which kind of shadow the light is set to use, even while the console
    // variable suppresses that shadow.
    EXPECT_EQ(Render(light)->pointSpotShadow, 1);
    r_shadows_spot.SetInt(1);
    light->SetShadowsUseSpotEnable(false);
    EXPECT_EQ(Render(light)->castsShadow, 0) << "cube shadows follow r_shadows_point";
    r_shadows_point.SetInt(1);
    EXPECT_EQ(Render(light)->castsShadow, 1);

    for (int32_t kind : {LIGHT_TUBE, LIGHT_ANGLE_TUBE}) {
        light->SetLightType(kind);
        EXPECT_EQ(Render(light)->castsShadow, 0) << kind;
    }
    light->SetLightType(LIGHT_POINT);

    // The camera (30, 10, 5) is 2 from the light's box. Fading from 1 to 3 leaves half the shadow; with the
    // fade ending at 1.5 there is none, and the strength stays unfaded.
    light->SetRange(0.5f, 0.0f);
    Place(light, Vec3{30, 10, 2.5f});
    light->SetShadowFadeoutStart(1.0f);
    light->SetShadowFadeoutEnd(3.0f);
    // The caster moves along with the light, because the smaller range of 0.5 would no longer
    // reach its old place.
    Place(caster, Vec3{30, 10, 2.5f});
    const RenderLightRecord* half = Render(light);
    // The box top is at 2.5 + 0.5 = 3 and the camera at z = 5, hence the distance of 2. The fade
    // is (3 - 2) / (3 - 1) = 0.5, and 0.5 * 0.8 = 0.4.
    EXPECT_NEAR(half->shadowStrength, 0.4f, 1e-4f);
    EXPECT_EQ(half->castsShadow, 1);
    light->SetShadowFadeoutEnd(1.5f);
    const RenderLightRecord* beyond = Render(light);
    EXPECT_EQ(beyond->castsShadow, 0);
    EXPECT_EQ(beyond->shadowStrength, 0.8f);
    EXPECT_EQ(beyond->shadowItemCount, 0u);
}

TEST_F(LightEntity, CubeShadowMasksFacesAndCountsItems) {
    CEntityLight* light = CEntityLight::Create();
    Place(light, Vec3{30, 10, 0});
    light->SetRange(10.0f, 5.0f);
    light->SetCastShadows(true);
    CCaster* east = AddCaster(Vec3{35, 10, 0});
    CCaster* below = AddCaster(Vec3{30, 10, -5});
    // The offset is 8 in both x and y, within 10 on each axis, but the distance is the square root
    // of 128, about 11.3.
    CCaster* far = AddCaster(Vec3{38, 18, 0});  // inside the light's box, outside its sphere
    light->SetIgnoreShadowCaster(0);

    Frame()->Clear();
    // Presetting the running count shows that firstShadowItem is taken from it. The steps of
    // Render are written out here because this has to happen after the clear and before
    // PrepareRender.
    Frame()->shadowCasterItemCount = 7;
    light->PrepareRender();
    const RenderLightRecord& r = Frame()->lights[0];
    EXPECT_EQ(r.castsShadow, 1);
    ASSERT_EQ(east->masks.size(), 1u);
    // The mask holds one bit per cube face: bit 0 for +x, bit 1 for -x and bit 5 for -z in the
    // cases tested here. A caster that lies in one face only is submitted once with that single
    // bit.
    EXPECT_EQ(east->masks[0], 1u << 0) << "+x face";
    ASSERT_EQ(below->masks.size(), 1u);
    EXPECT_EQ(below->masks[0], 1u << 5) << "-z face";
    EXPECT_TRUE(far->masks.empty());
    // Counts the faces that received a caster, two here. A spot light has a single frustum and
    // reports 1 at most.
    EXPECT_EQ(r.faceHitCount, 2u);
    EXPECT_EQ(r.firstShadowItem, 7u);
    EXPECT_EQ(r.shadowItemCount, 2u);
    // The frame's count moves on by the items of this light, 7 + 2 = 9, so the items of a
    // following light would start at 9.
    EXPECT_EQ(Frame()->shadowCasterItemCount, 9u);
    // Camera inside the box: quality 0.5 of half the atlas, at most a third of its height.
    const uint32_t atlas = GetShadowMapSize();
    EXPECT_EQ(r.shadowMapWidth, std::min(atlas / 4, atlas / 3));

    light->SetIgnoreShadowCaster(east->GetId());
    const RenderLightRecord* again = Render(light);
    EXPECT_EQ(again->shadowItemCount, 1u);
    // The ignored caster got no further submission, so its list still has only the mask of the
    // first frame. The one item counted is the caster below.
    EXPECT_EQ(east->masks.size(), 1u);

    // Moved east of the caster, the light sees it through its -x face.
    light->SetIgnoreShadowCaster(0);
    Place(light, Vec3{40, 10, 0});
    ASSERT_NE(Render(light), nullptr);
    ASSERT_EQ(east->masks.size(), 2u);
    // The caster at x = 35 is now 5 to the west of the light at 40, so its face changes from bit 0
    // to bit 1.
    EXPECT_EQ(east->masks[1], 1u << 1) << "-x face";
}

TEST_F(LightEntity, SpotShadowFrustumAndTextureMatrix) {
    CEntityLight* light = CEntityLight::Create();
    Place(light, Vec3{30, 10, 0});
    light->SetLightType(LIGHT_SPOT);
    light->SetHotspotFalloff(0.3f, 0.6f);
    light->SetRange(10.0f, 5.0f);
    light->SetCastShadows(true);
    // The cone points along +y from y = 10, so this caster is 6 ahead and inside the range, while
    // the next one is 6 behind.
    CCaster* ahead = AddCaster(Vec3{30, 16, 0});
    CCaster* behind = AddCaster(Vec3{30, 4, 0});
    m_camera->UpdateBounds();

    const RenderLightRecord* r = Render(light);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->castsShadow, 1);
    ASSERT_EQ(ahead->masks.size(), 1u);
    // A spot shadow has no cube faces to choose from, so its layer mask is 0. A mask of 0
    // therefore does not mean that the caster was rejected.
    EXPECT_EQ(ahead->masks[0], 0u);
    EXPECT_TRUE(behind->masks.empty());
    EXPECT_EQ(r->shadowItemCount, 1u);
    EXPECT_EQ(r->faceHitCount, 1u);

    // A point on the light's axis, given in camera space, lands in the middle of the light's shadow tile.
    const float world[4] = {30, 15, 0, 1};
    float view[4] = {};
    float shadow[4] = {};
    // Vectors are rows here: component c sums over column c of the matrix. The shadow matrix
    // expects camera space, so the view matrix has to be applied first.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) view[c] += world[k] * m_camera->m_view[k * 4 + c];
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) shadow[c] += view[k] * r->shadowMatrix[k * 4 + c];
    const float atlas = float(GetShadowMapSize());
    // The division by w completes the projection. The tile begins at the atlas origin, so its
    // middle is half its width and height as a fraction of the atlas.
    EXPECT_NEAR(shadow[0] / shadow[3], 0.5f * float(r->shadowMapWidth) / atlas, 1e-4f);
    EXPECT_NEAR(shadow[1] / shadow[3], 0.5f * float(r->shadowMapHeight) / atlas, 1e-4f);

    // Without spot shadows nothing of the shadow is written.
    r_shadows_spot.SetInt(0);
    const RenderLightRecord* none = Render(light);
    EXPECT_EQ(none->castsShadow, 0);
    EXPECT_EQ(none->shadowMapWidth, 0u);
}

TEST_F(LightEntity, ShadowMapSizeRule) {
    CEntityLight* light = CEntityLight::Create();
    light->SetShadowQuality(0.5f);
    m_world->m_hierarchy.UpdateAll();
    struct Case {
        float cameraDistance;  // the record's box sits this far below the camera (30, 10, 5)
        float lodDistance;
        int32_t forced;
        uint32_t width, height;
    };
    // At distance 0 quality 0.5 gives 0.5 * 512 = 256 for both sides, not 200 for the height. The
    // LOD distance is taken off first, so 29 - 4 = 25 gives the same 128 as plain 25. The result
    // never falls below 32. A forced size replaces the rule but keeps the limits: 10 becomes 32,
    // and 5000 becomes 512 by 400.
    for (const Case& c :
         {Case{0, 0, 0, 256, 256}, Case{25, 0, 0, 128, 128}, Case{29, 4, 0, 128, 128}, Case{10000, 0, 0, 32, 32},
          Case{0, 0, 10, 32, 32}, Case{0, 0, 300, 300, 300}, Case{0, 0, 5000, 512, 400}}) {
        r_shadows_local_force_res.SetInt(c.forced);
        // The size rule is called directly on a record with only its bounds filled in. The box is
        // a single point straight below the camera, so the distance is exactly the one in the
        // case.
        RenderLightRecord record = {};
        record.boundsMin[0] = record.boundsMax[0] = 30.0f;
        record.boundsMin[1] = record.boundsMax[1] = 10.0f;
        record.boundsMin[2] = record.boundsMax[2] = 5.0f - c.cameraDistance;
        light->SetShadowLODDistance(c.lodDistance);
        light->ChooseShadowMapSize(record, 512, 400);
        EXPECT_EQ(record.shadowMapWidth, c.width) << c.cameraDistance << " " << c.forced;
        EXPECT_EQ(record.shadowMapHeight, c.height) << c.cameraDistance << " " << c.forced;
    }
}

TEST_F(LightEntity, ProjectorAnimatixKeepsOnlyAnAnimatixSurfaceId) {
    CEntityLight* light = CEntityLight::Create();
    auto* surface = new CEntityRenderable(ENTITY_ANIMATIX);
    // The entity kind is a set of flags, and this one has the wanted flag plus another. It is
    // refused below, so the kind has to match exactly.
    auto* other = new CEntityRenderable(ENTITY_ANIMATIX | ENTITY_MESH);
    light->SetProjectorAnimatix(surface->GetId());
    EXPECT_EQ(light->m_projectorAnimatix, surface->GetId());
    // Besides the mixed kind, the ids are -1, one that no entity here has, and the light's own.
    // The first pass also shows that a refused id clears the valid one set before, rather than
    // leaving it in place.
    for (int32_t id : {other->GetId(), -1, 9999, light->GetId()}) {
        light->SetProjectorAnimatix(id);
        EXPECT_EQ(light->m_projectorAnimatix, -1) << id;
    }
}

TEST_F(LightEntity, SelectLightsRanksTheFourLargestAndZeroesFreeLanes) {
    const SEntityBox box{Vec3{-1, -1, -1}, Vec3{1, 1, 1}};
    Vec4 block[15];
    // Both outputs start with values the call must overwrite, so the checks show that they are
    // written even when no light is found. The call returns true in that case as well.
    uint32_t blocks = 99;
    bool ambient = true;
    EXPECT_TRUE(m_world->SelectLights(box, blocks, ambient, block));
    EXPECT_EQ(blocks, 0u);
    EXPECT_FALSE(ambient);

    // Ranges 1..5 at the origin: larger ranges make larger keys.
    std::vector<CEntityLight*> lights;
    for (int i = 1; i <= 6; ++i) {
        CEntityLight* light = CEntityLight::Create();
        light->SetRange(float(i), 0.0f);
        // Red carries the light's number, which lets the block show which light landed in which
        // lane.
        light->SetColor(float(i), 0, 0);
        // The sixth, the largest, has the box in its octree box but not in its sphere.
        Place(light, i == 6 ? Vec3{5.5f, 5.5f, 0} : Vec3{0, 0, 0});
        // The sixth light has range 6, and the nearest corner of the box is 4.5 away in x and in
        // y. That is within 6 on each axis but about 6.36 in distance.
        lights.push_back(light);
    }
    // The filler of -7 makes any lane that the call does not write stand out.
    for (Vec4& r : block) r = Vec4{-7, -7, -7, -7};
    ASSERT_TRUE(m_world->SelectLights(box, blocks, ambient, block));
    EXPECT_EQ(blocks, 1u);
    for (int lane = 0; lane < 4; ++lane) {
        // Lanes run from the largest key down, so lanes 0 to 3 hold lights 5, 4, 3 and 2, and
        // light 1 finds no room.
        EXPECT_EQ(block[lane].x, float(5 - lane)) << "colour of lane " << lane;
        // Rows 0 to 3 hold one light each, while rows such as 8 and 11 hold one component for all
        // four lanes. Light 5 is at index 4 of the vector, hence 4 - lane.
        EXPECT_EQ(block[11][lane], lights[4 - lane]->m_distanceScale);
        EXPECT_EQ(block[7 + 1][lane], 1.0f) << "Y axis";
    }

    // Two lights: lanes 2 and 3 carry no light colour.
    for (int i = 2; i < 6; ++i) lights[i]->SetVisible(false);
    GetAreaEnvironment().SetAmbientCubeParams(0, 0, 0, 1, 0.02f);
    // The ambient settings reach SelectLights through the frame, so they have to be published
    // before the call. With the cube enabled there, the ambient output turns true.
    GetAreaEnvironment().PublishToFrame(*Frame());
    for (Vec4& r : block) r = Vec4{-7, -7, -7, -7};
    ASSERT_TRUE(m_world->SelectLights(box, blocks, ambient, block));
    EXPECT_EQ(blocks, 1u);
    EXPECT_EQ(block[0].x, 2.0f);
    EXPECT_EQ(block[1].x, 1.0f);
    for (int lane : {2, 3}) {
        EXPECT_EQ(block[lane].x, 0.0f);
        EXPECT_EQ(block[lane].w, 0.0f);
    }
    ASSERT_NE(Frame()->environment.ambientCube[ENV_AMBIENT_CUBE_ENABLED], 0.0f);
    EXPECT_TRUE(ambient);
}

TEST_F(LightEntity, TouchesBoxAndImportance) {
    CEntityLight* light = CEntityLight::Create();
    light->SetRange(2.0f, 0.0f);
    const SEntityBox near{Vec3{1.9f, 0, 0}, Vec3{3, 1, 1}};
    const SEntityBox far{Vec3{2.1f, 0, 0}, Vec3{3, 1, 1}};
    // The box begins at x = 1.9, inside the sphere of radius 2 around the origin. The other begins
    // at 2.1 and just misses it.
    EXPECT_TRUE(light->TouchesBox(near));
    EXPECT_FALSE(light->TouchesBox(far));
    light->SetLightType(LIGHT_TUBE);
    // The same box counts as touched for a tube, so the sphere test that refused it at 2.1 does
    // not decide for this kind.
    EXPECT_TRUE(light->TouchesBox(far));
    light->SetLightType(LIGHT_POINT);
    light->SetColor(1, 1, 1);
    light->SetIntensity(2.0f);
    light->ComputeImportance();
    // The colour (1, 1, 1) has length sqrt(3), so the first term is 2 * 1.732 = 3.464, and adding
    // 0.5 gives about 3.964. The member is read only after ComputeImportance has refreshed it.
    EXPECT_FLOAT_EQ(light->m_importance, 2.0f * std::sqrt(3.0f) + 0.25f * 2.0f);
}
