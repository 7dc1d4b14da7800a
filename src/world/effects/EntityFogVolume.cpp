// The fog volume entity: its bounds, its fog record and the fog along a view segment.
#include "world/effects/EntityFogVolume.h"

#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "core/SpaceGeometry.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/scene/DebugShapes.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace EntityFogVolumeLocal {

constexpr uint32_t kBoxColour = 0xFFFFFF00u;
constexpr uint32_t kDebugList = 13;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Without a world or a transform the volume is treated as sitting unrotated at the origin.
// Otherwise the pointer leads into the hierarchy's record, so callers use it at once and do not
// keep it.
const float* WorldMatrixOf(const CEntity& entity) {
    if (!g_world || entity.m_transformId == TRANSFORM_INVALID_ID) {
        return kIdentity;
    }
    return g_world->m_hierarchy.GetRecord(entity.m_transformId).world;
}

}  // namespace EntityFogVolumeLocal

SEntityBox GetOrientedBoxBounds(const float m[16], const Vec3& e) {
    // Each world axis gathers the absolute share of all three local axes. Half extents (2, 1, 1)
    // turned 45 degrees about Z give an X half of 2 * 0.707 + 1 * 0.707 = 2.12.
    const Vec3 half{e.x * std::fabs(m[0]) + e.y * std::fabs(m[4]) + e.z * std::fabs(m[8]),
                    e.x * std::fabs(m[1]) + e.y * std::fabs(m[5]) + e.z * std::fabs(m[9]),
                    e.x * std::fabs(m[2]) + e.y * std::fabs(m[6]) + e.z * std::fabs(m[10])};
    return SEntityBox{Vec3{m[12] - half.x, m[13] - half.y, m[14] - half.z},
                      Vec3{m[12] + half.x, m[13] + half.y, m[14] + half.z}};
}

CEntityFogVolume* CEntityFogVolume::CreateFogVolume() {
    CEntityFogVolume* volume = new CEntityFogVolume();
    if (g_world) {
        volume->AddToWorld(g_world);
    }
    return volume;
}

SEntityBox CEntityFogVolume::GetBounds() const {
    return GetOrientedBoxBounds(EntityFogVolumeLocal::WorldMatrixOf(*this), m_scale);
}

int32_t CEntityFogVolume::PrepareRender() {
    using namespace EntityFogVolumeLocal;
    const SEntityBox bounds = GetBounds();
    if (r_show_box.GetInt() != 0 || r_show_box_fog_volume.GetInt() != 0) {
        DrawBox3D(DebugBox{bounds.min, bounds.max}, kBoxColour, kDebugList);
    }
    if (!g_renderer) {
        return 0;
    }
    RenderFogVolumeRecord* record = g_renderer->GetWritingFrameState()->AddFogVolumeRecord();
    if (!record) {
        return 0;
    }
    std::memcpy(record->worldMatrix, WorldMatrixOf(*this), sizeof(record->worldMatrix));
    record->scale[0] = m_scale.x;
    record->scale[1] = m_scale.y;
    record->scale[2] = m_scale.z;
    record->colour[0] = m_colour.x;
    record->colour[1] = m_colour.y;
    record->colour[2] = m_colour.z;
    record->density = m_density;
    record->maxValue = m_maxValue;
    // The height fog and the maximum value go to the renderer alone; ComputeFog takes neither into
    // account.
    record->heightFogStart = m_heightFogStart;
    record->heightFogEnabled = m_heightFogEnabled;
    return 0;
}

bool CEntityFogVolume::ComputeFog(const Vec3& point, Vec4& out) const {
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    const Vec3 eye = camera ? camera->GetWorldPosition() : Vec3{0.0f, 0.0f, 0.0f};
    float tIn = 0.0f;
    float tOut = 0.0f;
    // The segment is tested against the axis-aligned box of GetBounds, so for a rotated volume the
    // space around its corners counts as fog too. On a miss, out is left untouched.
    if (!SegmentAABBDistances(eye, point, GetBounds(), tIn, tOut)) {
        return false;
    }
    // The factor is -ln 2, which makes the result 2^-(thickness * density): 10 metres at density
    // 0.2 let 0.25 through.
    float transmittance = std::exp((tOut - tIn) * m_density * -0.69315f);
    // The upper clamp matters for a negative density, which the setter accepts and which would
    // push the result above 1.
    transmittance = transmittance < 0.0f ? 0.0f : transmittance > 1.0f ? 1.0f : transmittance;
    out = Vec4{m_colour.x, m_colour.y, m_colour.z, transmittance};
    return true;
}
