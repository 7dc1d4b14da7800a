// The quality settings' change callbacks, each setting its group of finer variables, and the switch of the
// debug physics-collision display.
#include "app/QualityPresets.h"

#include <new>

#include "app/DebugPhysicsCollisions.h"
#include "app/ShellSteps.h"
#include "app/System.h"
#include "console/CVar.h"
#include "console/CVarTable.h"

namespace QualityPresetsLocal {

// A read-only dependent keeps its value; the others of the group are still set.
void SetIntUnlessReadOnly(CVar& variable, int32_t value) {
    if (!variable.IsReadOnly()) {
        variable.SetInt(value);
    }
}

void SetFloatUnlessReadOnly(CVar& variable, float value) {
    if (!variable.IsReadOnly()) {
        variable.SetFloat(value);
    }
}

// Sets the group's variables from one row of a level table; a level outside the table changes nothing.
template <size_t Levels, size_t Count>
void ApplyIntRow(int32_t level, CVar* const (&variables)[Count], const int32_t (&table)[Levels][Count]) {
    // The level is checked before it indexes the table. Count is deduced from both arrays, so a
    // table whose rows do not match the variable list in length does not compile.
    if (level < 0 || level >= int32_t(Levels)) {
        return;
    }
    for (size_t i = 0; i < Count; ++i) {
        SetIntUnlessReadOnly(*variables[i], table[level][i]);
    }
}

}  // namespace QualityPresetsLocal

void OnTextureQualityChanged(String name, CVar* variable) {
    NotifyShellStep(EShellStep::TextureQualityChanged, name.c_str());
    // Level 0 gives 250, level 1 gives 100, and 2, higher or negative levels give 16. Unlike the
    // table callbacks, no level is ignored here.
    const int32_t level = variable->GetInt();
    // Every level below "high" gets the smallest cache.
    const int32_t size = level == 0 ? 250 : level == 1 ? 100 : 16;
    QualityPresetsLocal::SetIntUnlessReadOnly(r_tex_lru_size, size);
}

void OnShadowsQualityChanged(String name, CVar* variable) {
    NotifyShellStep(EShellStep::ShadowsQualityChanged, name.c_str());
    static CVar* const kVariables[] = {&r_shadows_spot, &r_shadows_point, &r_shadows_res, &r_shadows_filtering};
    // Rows are levels and columns follow kVariables. Level 0 turns spot and point shadows off but
    // still sets the resolution to 1024; level 2 differs from level 1 only in resolution 2048 and
    // filtering 1.
    static constexpr int32_t kTable[3][4] = {{0, 0, 1024, 0}, {1, 1, 1024, 0}, {1, 1, 2048, 1}};
    QualityPresetsLocal::ApplyIntRow(variable->GetInt(), kVariables, kTable);
}

void OnAAQualityChanged(String name, CVar* variable) {
    NotifyShellStep(EShellStep::AAQualityChanged, name.c_str());
    static CVar* const kVariables[] = {&r_fsaa, &r_fxaa};
    // Level 1 uses r_fxaa alone; levels 2 and 3 set r_fsaa to 1 and 2 with r_fxaa back at 0, so no
    // row turns both on.
    static constexpr int32_t kTable[4][2] = {{0, 0}, {0, 1}, {1, 0}, {2, 0}};
    QualityPresetsLocal::ApplyIntRow(variable->GetInt(), kVariables, kTable);
}

void OnPostProcessQualityChanged(String name, CVar* variable) {
    NotifyShellStep(EShellStep::PostProcessQualityChanged, name.c_str());
    static CVar* const kVariables[] = {&pp_sun_shafts_enable,  &pp_glow_enable, &pp_sharpen_enable,
                                       &pp_radial_blur_enable, &pp_dof_enable,  &r_draw_hud_refraction,
                                       &pp_screen_blur_enable};
    // Level 1 adds glow, sharpen and radial blur to level 0; sun shafts, depth of field and HUD
    // refraction need level 2. The last column, screen blur, is 1 in every row.
    static constexpr int32_t kTable[3][7] = {{0, 0, 0, 0, 0, 0, 1}, {0, 1, 1, 1, 0, 0, 1}, {1, 1, 1, 1, 1, 1, 1}};
    QualityPresetsLocal::ApplyIntRow(variable->GetInt(), kVariables, kTable);
}

void OnParticleQualityChanged(String name, CVar* variable) {
    NotifyShellStep(EShellStep::ParticleQualityChanged, name.c_str());
    static constexpr int32_t kOffscreen[4] = {1, 1, 1, 0};
    static constexpr float kParticles[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    const int32_t level = variable->GetInt();
    // Checked here because this group mixes an integer and a float variable, which ApplyIntRow
    // cannot take. Levels 2 and 3 both give p_particles 1.0 and differ only in r_offscreen_enable,
    // 1 against 0.
    if (level < 0 || level > 3) {
        return;
    }
    QualityPresetsLocal::SetIntUnlessReadOnly(r_offscreen_enable, kOffscreen[level]);
    QualityPresetsLocal::SetFloatUnlessReadOnly(p_particles, kParticles[level]);
}

void OnRemainsQualityChanged(String name, CVar* variable) {
    NotifyShellStep(EShellStep::RemainsQualityChanged, name.c_str());
    static CVar* const kVariables[] = {&g_autodelete_meshes_min_time,
                                       &g_autodelete_parts_time,
                                       &g_autodelete_meshes_limit,
                                       &g_autodelete_meshes_limit_large,
                                       &g_autodelete_skinned_meshes_stay_onlevel,
                                       &g_autodelete_skinned_meshes_max_onlevel};
    // The values are text because they go through CVar::Set, which lets fractions and whole
    // numbers share one table. Columns follow kVariables, so level 1 sets
    // g_autodelete_meshes_min_time to 2.5 and g_autodelete_meshes_limit to 25.
    static const char* const kTable[4][6] = {{"1.0", "10.0", "10", "20", "1", "3"},
                                             {"2.5", "18.0", "25", "50", "2", "5"},
                                             {"4.0", "25.0", "35", "70", "3", "7"},
                                             {"5.5", "35.0", "45", "90", "4", "9"}};
    int32_t level = variable->GetInt();
    // Out-of-range levels are pinned rather than ignored: -1 uses row 0 and 7 uses row 3.
    level = level < 0 ? 0 : level > 3 ? 3 : level;
    // Set also when read-only: the level decides these.
    for (size_t i = 0; i < 6; ++i) {
        kVariables[i]->Set(kTable[level][i]);
    }
}

void OnPhysicsQualityChanged(String name, CVar* variable) {
    NotifyShellStep(EShellStep::PhysicsQualityChanged, name.c_str());
    // Set also when read-only; the step count may go above the variable's stored maximum.
    const bool ultra = variable->GetInt() >= 1;
    // Both values double together, so their ratio stays the same: 4/60 and 8/120 are both 1/15.
    p_fps.SetInt(ultra ? 120 : 60);
    p_max_steps.SetInt(ultra ? 8 : 4);
}

void OnDebugPhysicsCollisionsChanged(String name, CVar* variable) {
    NotifyShellStep(EShellStep::DebugPhysicsCollisionsChanged, name.c_str());
    CSystem& system = GetSystem();
    if (variable->GetInt() != 0) {
        // An existing display is kept when the callback runs again with a nonzero value; replacing
        // the pointer would leak the old object.
        if (system.m_physicsCollisions == nullptr) {
            // A failed allocation leaves the display off.
            system.m_physicsCollisions = new (std::nothrow) CDebugPhysicsCollisions(system);
        }
        return;
    }
    if (system.m_physicsCollisions != nullptr) {
        // The meshes are restored while the display still exists. Setting the pointer to null
        // after the delete makes a second switch-off do nothing and lets the next switch-on build
        // a new display.
        system.m_physicsCollisions->RestoreMeshes();
        system.m_physicsCollisions->Clear();
        delete system.m_physicsCollisions;
        system.m_physicsCollisions = nullptr;
    }
}
