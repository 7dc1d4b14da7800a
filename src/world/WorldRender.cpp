// The world's render submission: fog volumes, debug displays, rain, entities, camera and sun cascades.
#include "world/World.h"

#include <cstring>

#include "console/CVarTable.h"
#include "core/ShellTrace.h"
#include "physics/PhysicsServices.h"
#include "render/RainSystem.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/SunCascades.h"
#include "world/Environment.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCamera.h"

namespace WorldRenderLocal {

void RenderRain() {
    ShellTrace("CRainSystem::Render");
    GetRainSystem().Render();
}

}  // namespace WorldRenderLocal

// The fog list, debug drawing and rain are handled on both paths; "r_vis" then chooses between
// submission through the visibility scene and the plain loop over m_inWorld.
void CWorld::Render() {
    CollectVisibleFogVolumes();
    m_visibility.DrawDebug(GetPhysicsServices().gameDelta());
    WorldRenderLocal::RenderRain();
    if (r_vis.GetInt() >= 2) {
        if (m_camera) {
            // The camera is prepared before WriteSunCascades reads its projection and near
            // distance. The path without culling keeps the same order, since its loop prepares the
            // camera along with the other entities.
            m_camera->PrepareRender();
        }
        WriteSunCascades();
        float outermost = 0.0f;
        if (g_renderer) {
            // Reads back the radius of cascade 2 from the block WriteSunCascades has just filled,
            // so this cannot move above that call. Without a renderer the radius stays 0.
            outermost = g_renderer->GetWritingFrameState()->environment.cascades[2 * kCascadeStride + kCascadeRadius];
        }
        m_visibility.BuildShadowVisibility(outermost);
        m_visibility.SubmitVisible();
        m_visibility.DispatchVisibilityEvents();
        return;
    }
    // No culling: every entity in the world, the default camera among them, draws all its parts for both passes.
    for (uint32_t i = 0; i < m_inWorld.Count(); ++i) {
        CEntity* entity = m_inWorld[i];
        // PrepareRender comes first because the context it returns is passed to every part of the
        // entity.
        const int32_t context = entity->PrepareRender();
        const uint32_t parts = entity->GetRenderPartCount();
        for (uint32_t part = 0; part < parts; ++part) {
            entity->SubmitRenderPart(context, entity->GetPartChunkIndex(uint16_t(part)), 3, entity->GetBounds());
        }
    }
    WriteSunCascades();
}

void CWorld::CollectVisibleFogVolumes() {
    m_visibleFogVolumes.Clear();
    const bool culled = r_vis.GetInt() >= 2;
    for (CEntity* volume : m_fogVolumes) {
        if (volume->m_octreeEntry == OCTREE_ENTRY_NONE || !culled ||
            m_visibility.IsEntryVisible(volume->m_octreeEntry)) {
            m_visibleFogVolumes.Add(volume);
        }
    }
}

float CWorld::GetSunShadowRange() {
    const float forced = r_shadows_csm_force_shadow_range.GetFloat();
    return forced > 0.0001f ? forced : GetAreaEnvironment().sunShadowRange;
}

void CWorld::WriteSunCascades() {
    // Without a renderer or a camera the frame state's cascades and the kept copy both stay
    // untouched.
    if (!g_renderer || !m_camera) {
        return;
    }
    SunCascadeInputs in;
    const Vec4& sun = GetAreaEnvironment().sunDirection;
    in.sunDirection[0] = sun.x;
    in.sunDirection[1] = sun.y;
    in.sunDirection[2] = sun.z;
    in.nearDistance = m_camera->m_near;
    std::memcpy(in.clipToView, m_camera->m_inverseProjection[CAMERA_EYE_CENTRE], sizeof(in.clipToView));
    if (m_camera->m_transformId != TRANSFORM_INVALID_ID) {
        std::memcpy(in.cameraWorld, m_hierarchy.GetRecord(m_camera->m_transformId).world, sizeof(in.cameraWorld));
    } else {
        // Indices 0, 5, 10 and 15 are the diagonal, so a camera without a transform gets the
        // identity matrix.
        for (int i = 0; i < 16; ++i) in.cameraWorld[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
    in.splitFactor = r_shadows_csm_split_factor.GetFloat();
    in.shadowMapSize = GetShadowMapSize();
    const float range = GetSunShadowRange();
    float* cascades = g_renderer->GetWritingFrameState()->environment.cascades;
    // Each cascade's matrices and radius, the part of its block the computation writes.
    constexpr uint32_t kWritten = kCascadeRadius + 1;
    // The radius is the last float copied, so both matrices have to start before it in the block.
    static_assert(kCascadeWorldToShadow < kWritten && kCascadeViewToShadow < kWritten, "written part of a block");
    // The comparison is bitwise over the range and the whole input struct. Anything new that
    // influences the cascades must be added to one of them, or a change in it would leave stale
    // cascades in use.
    if (m_sunCascadesKept && std::memcmp(&range, &m_keptSunRange, sizeof(range)) == 0 &&
        std::memcmp(&in, &m_keptSunInputs, sizeof(in)) == 0) {
        // A match still has to fill the current writing frame state. The kept copy is packed
        // kWritten floats apart while the blocks lie kCascadeStride apart, so each cascade is
        // copied separately.
        for (uint32_t k = 0; k < kCascadeCount; ++k) {
            std::memcpy(cascades + k * kCascadeStride, &m_keptSunCascades[k * kWritten], kWritten * sizeof(float));
        }
        return;
    }
    ::ComputeSunCascades(in, range, cascades);
    m_keptSunInputs = in;
    m_keptSunRange = range;
    m_sunCascadesKept = true;
    for (uint32_t k = 0; k < kCascadeCount; ++k) {
        std::memcpy(&m_keptSunCascades[k * kWritten], cascades + k * kCascadeStride, kWritten * sizeof(float));
    }
}
