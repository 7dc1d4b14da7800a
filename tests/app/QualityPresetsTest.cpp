// The quality settings' callbacks and the debug physics-collision display.
#include <vector>

#include "SystemFixture.h"
#include "app/DebugPhysicsCollisions.h"
#include "app/QualityPresets.h"

namespace QualityPresetsTestLocal {

// Tests callbacks that turn one quality level into values for a set of other variables. Both the
// levels and the variables they drive are global, so the fixture saves their flags at the start
// and restores defaults and flags at the end.
class QualityPresets : public SystemFixture {
protected:
    QualityPresets() {
        // Flags are saved by position, so Dependents must return the same variables in the same
        // order each time it is called.
        for (CVar* var : Dependents()) savedFlags.push_back(var->flags);
    }
    ~QualityPresets() override {
        const std::vector<CVar*> vars = Dependents();
        for (size_t i = 0; i < vars.size(); ++i) {
            // Three steps in a fixed order: clear the flags so that a read-only variable accepts
            // its default, set the default, then put the saved flags back. Restoring the flags
            // first could block the reset.
            vars[i]->flags = 0;
            vars[i]->Set(vars[i]->GetDefault());
            vars[i]->flags = savedFlags[i];
        }
    }

    std::vector<uint32_t> savedFlags;

    // Holds the level variables as well as those they change. A variable that a callback newly
    // starts to write belongs in this list too, or its value would leak into later tests.
    static std::vector<CVar*> Dependents() {
        return {&r_texture_quality,
                &r_tex_lru_size,
                &r_shadows_quality,
                &r_shadows_spot,
                &r_shadows_point,
                &r_shadows_res,
                &r_shadows_filtering,
                &r_aa_quality,
                &r_fsaa,
                &r_fxaa,
                &pp_quality,
                &pp_sun_shafts_enable,
                &pp_glow_enable,
                &pp_sharpen_enable,
                &pp_radial_blur_enable,
                &pp_dof_enable,
                &r_draw_hud_refraction,
                &pp_screen_blur_enable,
                &r_particle_quality,
                &r_offscreen_enable,
                &p_particles,
                &g_remains_quality,
                &g_physics_quality,
                &p_fps,
                &p_max_steps,
                &g_autodelete_meshes_min_time,
                &g_autodelete_parts_time,
                &g_autodelete_meshes_limit,
                &g_autodelete_meshes_limit_large,
                &g_autodelete_skinned_meshes_stay_onlevel,
                &g_autodelete_skinned_meshes_max_onlevel};
    }

    // Sets the level (the callback installed or not, it runs once here) and reads the dependents.
    static std::vector<int32_t> Apply(CVar& level, CVarChangeCallback callback, const char* text,
                                      const std::vector<CVar*>& dependents) {
        // Clears only the level's own flags. Those of the dependents are left alone, because the
        // read-only test relies on them.
        level.flags = 0;
        level.Set(text);
        // The callback receives the variable itself and works from its value, so the level has to
        // be set before this call.
        callback(level.GetName(), &level);
        std::vector<int32_t> values;
        for (CVar* var : dependents) values.push_back(var->GetInt());
        return values;
    }

    // Sets every dependent to a marker so a level that changes nothing shows.
    static void Mark(const std::vector<CVar*>& dependents, int32_t marker) {
        // Goes through SetInt, so the variable's own rules apply to the marker as well.
        for (CVar* var : dependents) var->SetInt(marker);
    }
};

// Each row sets one level and compares the variables in the order of its dependents list. Most
// callbacks here ignore a level outside their range, such as 3 for the shadows or -1 for the
// antialiasing, which an empty expected list stands for.
TEST_F(QualityPresets, IntegerTablesByLevel) {
    struct Case {
        CVar* level;
        CVarChangeCallback callback;
        std::vector<CVar*> dependents;
        const char* text;
        std::vector<int32_t> expected;  // empty: nothing changes
    };
    // The expected numbers follow this order. Shadow level 2, {1, 1, 2048, 1}, means spot and
    // point shadows on, a resolution of 2048 and filtering on.
    const std::vector<CVar*> shadows = {&r_shadows_spot, &r_shadows_point, &r_shadows_res, &r_shadows_filtering};
    const std::vector<CVar*> aa = {&r_fsaa, &r_fxaa};
    const std::vector<CVar*> post = {&pp_sun_shafts_enable,  &pp_glow_enable, &pp_sharpen_enable,
                                     &pp_radial_blur_enable, &pp_dof_enable,  &r_draw_hud_refraction,
                                     &pp_screen_blur_enable};
    // A higher level means a smaller value here: 250, 100 and then 16 for both 2 and 3.
    const std::vector<CVar*> texture = {&r_tex_lru_size};
    // Physics has no ignored level: 1 and 2 give 120 and 8, while 0 and even -3 give 60 and 4.
    const std::vector<CVar*> physics = {&p_fps, &p_max_steps};
    const Case cases[] = {
        {&r_texture_quality, OnTextureQualityChanged, texture, "0", {250}},
        {&r_texture_quality, OnTextureQualityChanged, texture, "1", {100}},
        {&r_texture_quality, OnTextureQualityChanged, texture, "3", {16}},
        {&r_texture_quality, OnTextureQualityChanged, texture, "2", {16}},
        {&r_shadows_quality, OnShadowsQualityChanged, shadows, "0", {0, 0, 1024, 0}},
        {&r_shadows_quality, OnShadowsQualityChanged, shadows, "1", {1, 1, 1024, 0}},
        {&r_shadows_quality, OnShadowsQualityChanged, shadows, "2", {1, 1, 2048, 1}},
        {&r_shadows_quality, OnShadowsQualityChanged, shadows, "3", {}},
        {&r_aa_quality, OnAAQualityChanged, aa, "0", {0, 0}},
        {&r_aa_quality, OnAAQualityChanged, aa, "1", {0, 1}},
        {&r_aa_quality, OnAAQualityChanged, aa, "2", {1, 0}},
        {&r_aa_quality, OnAAQualityChanged, aa, "3", {2, 0}},
        {&r_aa_quality, OnAAQualityChanged, aa, "-1", {}},
        {&pp_quality, OnPostProcessQualityChanged, post, "0", {0, 0, 0, 0, 0, 0, 1}},
        {&pp_quality, OnPostProcessQualityChanged, post, "1", {0, 1, 1, 1, 0, 0, 1}},
        {&pp_quality, OnPostProcessQualityChanged, post, "2", {1, 1, 1, 1, 1, 1, 1}},
        {&pp_quality, OnPostProcessQualityChanged, post, "3", {}},
        {&g_physics_quality, OnPhysicsQualityChanged, physics, "2", {120, 8}},
        {&g_physics_quality, OnPhysicsQualityChanged, physics, "1", {120, 8}},
        {&g_physics_quality, OnPhysicsQualityChanged, physics, "0", {60, 4}},
        {&g_physics_quality, OnPhysicsQualityChanged, physics, "-3", {60, 4}},
    };
    for (const Case& c : cases) {
        // Flip each dependent away from what the level would give, so a level that changes nothing shows.
        Mark(c.dependents, c.expected.empty() ? 1 : 0);
        std::vector<int32_t> expected = c.expected;
        if (expected.empty()) {
            // Reads the values back after marking instead of assuming 1, so the comparison is with
            // what the variables really stored. This must happen before Apply, or a wrong change
            // would become the expectation.
            for (CVar* var : c.dependents) expected.push_back(var->GetInt());
        }
        EXPECT_EQ(Apply(*c.level, c.callback, c.text, c.dependents), expected)
            << c.level->GetName().c_str() << " " << c.text;
    }
}

TEST_F(QualityPresets, ReadOnlyDependentKeepsItsValueExceptForRemainsAndPhysics) {
    Mark({&r_shadows_spot, &r_shadows_point, &r_shadows_res, &r_shadows_filtering}, 0);
    // Level 2 would set the resolution to 2048. The read-only flag keeps it at the marker 0, while
    // the other three still change, so one refused write does not stop the rest.
    r_shadows_res.flags = uint32_t(ECVarFlag::ReadOnly);
    EXPECT_EQ(Apply(r_shadows_quality, OnShadowsQualityChanged, "2",
                    {&r_shadows_spot, &r_shadows_point, &r_shadows_res, &r_shadows_filtering}),
              (std::vector<int32_t>{1, 1, 0, 1}));

    g_autodelete_meshes_limit.flags = uint32_t(ECVarFlag::ReadOnly);
    // The remains callback writes past the flag: level 1 stores 25 although the limit is
    // read-only. The list is empty because the value is read directly below.
    Apply(g_remains_quality, OnRemainsQualityChanged, "1", {});
    EXPECT_EQ(g_autodelete_meshes_limit.GetInt(), 25);

    // p_fps and p_max_steps are read-only as declared, and the step count goes past its stored maximum.
    ASSERT_TRUE(p_fps.IsReadOnly());
    EXPECT_EQ(Apply(g_physics_quality, OnPhysicsQualityChanged, "1", {&p_fps, &p_max_steps}),
              (std::vector<int32_t>{120, 8}));
}

TEST_F(QualityPresets, ParticlesAndRemainsByLevel) {
    struct Case {
        const char* text;
        int32_t offscreen;
        float particles;
    };
    for (const Case& c : {Case{"0", 1, 0.0f}, Case{"1", 1, 0.5f}, Case{"2", 1, 1.0f}, Case{"3", 0, 1.0f}}) {
        // 5 and 0.25 are values that none of these levels produce, so a write that did not happen
        // cannot pass by chance.
        r_offscreen_enable.SetInt(5);
        p_particles.SetFloat(0.25f);
        Apply(r_particle_quality, OnParticleQualityChanged, c.text, {});
        EXPECT_EQ(r_offscreen_enable.GetInt(), c.offscreen) << c.text;
        EXPECT_FLOAT_EQ(p_particles.GetFloat(), c.particles) << c.text;
    }
    // The loop left 1.0 behind, so a distinct value is set again before trying level 4, which is
    // outside the range and must leave it alone.
    p_particles.SetFloat(0.25f);
    Apply(r_particle_quality, OnParticleQualityChanged, "4", {});
    EXPECT_FLOAT_EQ(p_particles.GetFloat(), 0.25f);

    struct RemainsCase {
        const char* text;
        // The times are compared as text, so the exact form counts: 4 in place of 4.0 would fail.
        const char* minTime;
        const char* partsTime;
        int32_t limit;
        int32_t maxOnLevel;
    };
    // Unlike the particle level, a remains level far outside the range still takes effect: -5
    // gives the smallest values of the three rows and 9 the largest.
    for (const RemainsCase& c : {RemainsCase{"-5", "1.0", "10.0", 10, 3}, RemainsCase{"2", "4.0", "25.0", 35, 7},
                                 RemainsCase{"9", "5.5", "35.0", 45, 9}}) {
        Apply(g_remains_quality, OnRemainsQualityChanged, c.text, {});
        EXPECT_EQ(std::string(g_autodelete_meshes_min_time.GetValue().c_str()), c.minTime) << c.text;
        EXPECT_EQ(std::string(g_autodelete_parts_time.GetValue().c_str()), c.partsTime) << c.text;
        EXPECT_EQ(g_autodelete_meshes_limit.GetInt(), c.limit) << c.text;
        EXPECT_EQ(g_autodelete_skinned_meshes_max_onlevel.GetInt(), c.maxOnLevel) << c.text;
    }
}

TEST_F(QualityPresets, PhysicsCollisionDisplayLivesWhileTheVariableIsOn) {
    // The display hangs on the system returned by GetSystem, so that is the one to look at. It
    // must start without a display, or the creation below would prove nothing.
    CSystem& global = GetSystem();
    ASSERT_EQ(global.m_physicsCollisions, nullptr);
    d_physics_collisions.Set("1");
    OnDebugPhysicsCollisionsChanged(d_physics_collisions.GetName(), &d_physics_collisions);
    CDebugPhysicsCollisions* display = global.m_physicsCollisions;
    ASSERT_NE(display, nullptr);
    // A second change to on must keep the same object. Making a new one would lose the collisions
    // gathered so far.
    OnDebugPhysicsCollisionsChanged(d_physics_collisions.GetName(), &d_physics_collisions);
    EXPECT_EQ(global.m_physicsCollisions, display);

    d_physics_collisions.Set("0");
    OnDebugPhysicsCollisionsChanged(d_physics_collisions.GetName(), &d_physics_collisions);
    EXPECT_EQ(global.m_physicsCollisions, nullptr);
    // Switching off again with no display present must be harmless, as the callback can run
    // without the value having changed.
    OnDebugPhysicsCollisionsChanged(d_physics_collisions.GetName(), &d_physics_collisions);
    EXPECT_EQ(global.m_physicsCollisions, nullptr);
    // This variable is not among the dependents that the destructor resets, so the test puts it
    // back itself.
    d_physics_collisions.Set(d_physics_collisions.GetDefault());
}

TEST_F(QualityPresets, CollisionsAreKeyedByTheOrderedPairAndStampedWithTheFrame) {
    CDebugPhysicsCollisions display(system);
    // The frame is read from the system when a collision is added, so the counter has to be set
    // before each call.
    system.m_frameCounter = 40;
    display.AddCollision(9, 3, Vec3{1.0f, 2.0f, 3.0f});
    system.m_frameCounter = 41;
    // The same pair in the other order: both calls are stored under (3, 9), so this one replaces
    // the first, leaving frame 41 and x = 4. With (5, 5), which is kept as a pair of its own, that
    // makes two entries.
    display.AddCollision(3, 9, Vec3{4.0f, 5.0f, 6.0f});
    display.AddCollision(5, 5, Vec3{});
    EXPECT_EQ(display.m_collisions.Count(), 2u);
    auto* pair = display.m_collisions.Find(CDebugPhysicsCollisions::TPairKey(3, 9));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->element.value.frame, 41u);
    EXPECT_FLOAT_EQ(pair->element.value.position.x, 4.0f);
    // The ordering is done by AddCollision and not by the key, so code that looks up a pair itself
    // must pass the smaller id first.
    EXPECT_EQ(display.m_collisions.Find(CDebugPhysicsCollisions::TPairKey(9, 3)), nullptr);

    display.SetInfo(12, 2, 0.5f, 0.75f);
    // The same id again replaces the stored values instead of adding a second entry: 3 and 1.75
    // remain.
    display.SetInfo(12, 3, 1.5f, 1.75f);
    auto* info = display.m_savedState.Find(12);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->element.value.intValue, 3);
    EXPECT_FLOAT_EQ(info->element.value.secondFloat, 1.75f);
}

}  // namespace QualityPresetsTestLocal
