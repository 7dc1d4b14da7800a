// The particle emitter entity: lifecycle, storage, the per-frame update, bounds and render submission.
#include "world/effects/EntityParticleEmitter.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "core/MemoryManager.h"
#include "physics/PhysicsServices.h"
#include "render/GeometryRes.h"
#include "render/TextureRes.h"
#include "render/scene/DebugShapes.h"
#include "world/World.h"
#include "world/effects/ParticleMath.h"

namespace EntityParticleEmitterLocal {

// GetWorldMatrix hands out a pointer to this, so it must outlive the call.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr uint32_t kDebugList = 13;
constexpr uint32_t kBoxColour = 0xFFFF0000u;
constexpr uint32_t kSimulatedColour = 0xFF008000u;

// AddBox takes both corners as points, so an empty box has to be filtered out first or its extreme
// corners would stretch the target. The negated test counts a NaN minimum as empty too.
bool IsEmpty(const SEntityBox& box) { return !(box.min.x < FLT_MAX && box.min.y < FLT_MAX && box.min.z < FLT_MAX); }

void AddBox(SEntityBox& to, const SEntityBox& box) {
    to.AddPoint(box.min);
    to.AddPoint(box.max);
}

// The world box of a local box under a rigid matrix: centre transformed, half-extents through |rotation|.
SEntityBox TransformBox(const float* m, const SEntityBox& box) {
    const Vec3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    const Vec3 e{(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f};
    const Vec3 c = ParticleMath::TransformPoint(m, centre);
    // Absolute values give the extents of the turned box: half-extents 2 and 1 in x and y, turned
    // a quarter about Z, become 1 and 2.
    const Vec3 h{e.x * std::fabs(m[0]) + e.y * std::fabs(m[4]) + e.z * std::fabs(m[8]),
                 e.x * std::fabs(m[1]) + e.y * std::fabs(m[5]) + e.z * std::fabs(m[9]),
                 e.x * std::fabs(m[2]) + e.y * std::fabs(m[6]) + e.z * std::fabs(m[10])};
    return SEntityBox{Vec3{c.x - h.x, c.y - h.y, c.z - h.z}, Vec3{c.x + h.x, c.y + h.y, c.z + h.z}};
}

SEntityBox EmptyBox() {
    SEntityBox box;
    box.MakeEmpty();
    return box;
}

}  // namespace EntityParticleEmitterLocal

CEntityParticleEmitter::CEntityParticleEmitter() : CEntityRenderable(ENTITY_PARTICLE_EMITTER), m_physicsInfo(this) {
    // Until particles fill the box, GetBounds falls back to the emitter's origin.
    m_localBounds.MakeEmpty();
}

CEntityParticleEmitter::~CEntityParticleEmitter() {
    FreeStorage();
    for (CTextureRes** texture : {&m_diffuseTexture, &m_normalTexture}) {
        if (*texture) {
            (*texture)->Release();
            *texture = nullptr;
        }
    }
    if (m_mesh) {
        m_mesh->Release();
        m_mesh = nullptr;
    }
    m_tintCurve.Release();
    m_tintPowerCurve.Release();
    m_spawnCurve.Release();
    m_speedCurve.Release();
    m_colourCurve.Release();
    m_sizeCurve.Release();
}

CEntityParticleEmitter* CEntityParticleEmitter::CreateEmptyEmitter() { return new CEntityParticleEmitter(); }

// Storage comes first so that the emitter has its record array by the time it joins the world.
// Without a world it just gets its storage.
void CEntityParticleEmitter::Create() {
    ResetStorage();
    if (g_world) {
        AddToWorld(g_world);
    }
}

// --- Storage

void CEntityParticleEmitter::FreeStorage() {
    // Pointers are cleared after the free, so the destructor or a reallocation can call this on an
    // emitter that has no storage.
    if (m_particles) {
        g_memoryManager->Free(m_particles);
        m_particles = nullptr;
    }
    if (m_boundsHistory) {
        g_memoryManager->Free(m_boundsHistory);
        m_boundsHistory = nullptr;
    }
    m_arraySize = 0;
}

// Leaves m_count alone, so an emitter with live particles has to go through ResetStorage;
// otherwise the count would cover zeroed records.
void CEntityParticleEmitter::AllocateStorage() {
    if (m_capacity == 0) {
        m_capacity = 1;
    }
    FreeStorage();
    // Sizes are worked out in 64 bits so that the limit test sees the true product: 65536 records
    // of 65536 bytes would wrap to 0 in 32 bits.
    const uint64_t stride = ParticleRecordStride(m_trailPointCount);
    const uint64_t arraySize = uint64_t(m_capacity) * stride;
    const uint64_t historySize = uint64_t(m_trailPointCount) * sizeof(SEntityBox);
    // A request beyond what one block can hold leaves the emitter without storage: it then spawns nothing.
    if (arraySize > UINT32_MAX || historySize > UINT32_MAX) {
        m_stride = 0;
        return;
    }
    m_stride = uint32_t(stride);
    m_particles = static_cast<uint8_t*>(g_memoryManager->Alloc(uint32_t(arraySize), MEMTAG_PARTICLES));
    // If the allocation fails, m_arraySize keeps the 0 set by FreeStorage.
    if (m_particles) {
        std::memset(m_particles, 0, size_t(arraySize));
        m_arraySize = arraySize;
    }
    if (m_trailPointCount != 0) {
        m_boundsHistory = static_cast<SEntityBox*>(g_memoryManager->Alloc(uint32_t(historySize), MEMTAG_DEFAULT));
        if (m_boundsHistory) {
            // Empty boxes are skipped by GetBounds until ShiftBoundsHistory has replaced them with
            // real ones.
            for (uint32_t i = 0; i < m_trailPointCount; ++i) m_boundsHistory[i].MakeEmpty();
        }
    }
}

void CEntityParticleEmitter::ResetStorage() {
    AllocateStorage();
    m_count = 0;
    // NeedsPreUpdate depends on m_count, so the count is zeroed before the list is refreshed.
    RefreshPreUpdateList();
    m_spawnAccumulator = 0.0f;
    m_cyclePosition = 0.0f;
    m_burstFired = false;
    // The next update that gets as far as the warm-up test runs the warm-up again.
    m_warmedUp = false;
}

void CEntityParticleEmitter::UpdateTrailPointCount() {
    // Particles with physics and align mode 6 need at least one trail point: no requested trails
    // then gives 1, while 3 requested stay 3.
    const uint32_t minimum = (m_physicsFraction > 0.0f || m_alignMode == 6) ? 1u : 0u;
    const uint32_t count = m_trailsRequested > minimum ? m_trailsRequested : minimum;
    // An unchanged count must not reach ResetStorage, which would drop the live particles for
    // nothing.
    if (count != m_trailPointCount) {
        m_trailPointCount = count;
        ResetStorage();
    }
}

CEntityParticleEmitter* CEntityParticleEmitter::GetMasterEmitter() const {
    if (m_masterId == ENTITY_INVALID_ID || !g_world) {
        return nullptr;
    }
    CEntity* entity = g_world->GetEntity(m_masterId);
    // The id may belong to another kind of entity, so the kind is checked before the cast.
    return entity && entity->IsKind(ENTITY_PARTICLE_EMITTER) ? static_cast<CEntityParticleEmitter*>(entity) : nullptr;
}

const float* CEntityParticleEmitter::GetWorldMatrix() const {
    if (!g_world || m_transformId == TRANSFORM_INVALID_ID) {
        return EntityParticleEmitterLocal::kIdentity;
    }
    return g_world->m_hierarchy.GetRecord(m_transformId).world;
}

int32_t CEntityParticleEmitter::GetRefractionMode() const {
    if (m_refractionScale <= 0.0f) {
        return 0;
    }
    return m_refractionNoDiffuse ? 2 : 1;
}

// --- Entity operations

bool CEntityParticleEmitter::NeedsPreUpdate() const {
    // The result changes with the speed, the internal multiplier and the particle count, so code
    // that changes one of them has to refresh the pre-update list.
    return IsInWorld() && m_rotationSpeed > 0.0f && (m_internalSpawnMultiplier != 0.0f || m_count > 0);
}

void CEntityParticleEmitter::PreUpdate() {
    if (!g_world || m_transformId == TRANSFORM_INVALID_ID) {
        return;
    }
    // A quaternion holds half the angle: 2 radians per second over 0.05 s gives half = 0.05 for a
    // turn of 0.1.
    const float half = m_rotationSpeed * GetPhysicsServices().gameDelta() * 0.5f;
    const Vec4 spin{std::cos(half), 0.0f, 0.0f, std::sin(half)};
    CTransformHierarchy& hierarchy = g_world->m_hierarchy;
    const CTransformHierarchy::CRecord& record = hierarchy.GetRecord(m_transformId);
    hierarchy.SetLocalTransform(m_transformId, record.localPosition,
                                ParticleMath::QuaternionProduct(record.localRotation, spin));
}

void CEntityParticleEmitter::PostUpdate() {
    // With no live particles the octree entry keeps its last box.
    if (m_count > 0 && m_octreeEntry != OCTREE_ENTRY_NONE && g_world) {
        g_world->m_visibility.UpdateRenderable(m_octreeEntry, GetBounds());
    }
}

void CEntityParticleEmitter::LateUpdate() { Update(GetPhysicsServices().gameDelta()); }

void CEntityParticleEmitter::ReportDead() { PhysicsAgentEvent(m_agentId, kParticlesDeadEvent, {}); }

// The tests run in a fixed order: simulation switch, finished emitter, pause, warm-up, visibility.
// A paused emitter can therefore still report that it is dead, and the warm-up runs even when the
// emitter is out of sight.
void CEntityParticleEmitter::Update(float dt) {
    if (s_simulate_particles.GetInt() == 0) {
        return;
    }
    // Nothing is alive and nothing can spawn, so the emitter has finished. Fixed bounds were set
    // by script and are kept.
    if (m_internalSpawnMultiplier == 0.0f && m_count == 0) {
        if (!m_boundsFixed) {
            m_localBounds.MakeEmpty();
        }
        // The cycle is rewound so that a later restart begins afresh. The flag stays set, so the
        // event is sent again on each update spent in this state.
        if (m_reportWhenDead) {
            m_cyclePosition = 0.0f;
            m_burstFired = false;
            RandomiseStartTime();
            ReportDead();
        }
        return;
    }
    if (m_paused) {
        return;
    }
    if (!m_warmedUp && m_warmupTime > 0.0f) {
        RunWarmup();
    }
    // Unseen emitters freeze; the strip keeps simulating because its ribbon depends on continuity.
    if (!m_alwaysSimulate && m_count > 0 && m_emitterType != 1 && m_octreeEntry != OCTREE_ENTRY_NONE && g_world &&
        !g_world->m_visibility.IsEntryVisible(m_octreeEntry)) {
        // An emitter without particles does not stop here, so it can still spawn its first ones
        // while unseen.
        return;
    }
    AdvanceCycle(dt, false);
}

void CEntityParticleEmitter::RunWarmup() {
    const int32_t fps = p_particles_warmup_fps.GetInt();
    if (fps > 0) {
        const float step = 1.0f / float(fps);
        // Time x fps rather than time / step: the rounded step would lose the last whole step (29 of 30).
        const int32_t steps = int32_t(m_warmupTime * GetPhysicsServices().bulletTime() * float(fps));
        // A warm-up of 0.5 s at 60 steps per second and normal game speed runs 30 steps.
        for (int32_t i = 0; i < steps; ++i) {
            AdvanceCycle(step, true);
        }
    }
    // Set even when the step rate is 0 or less, so the warm-up is not tried again every frame.
    m_warmedUp = true;
}

void CEntityParticleEmitter::ShiftBoundsHistory() {
    if (m_boundsFixed || m_trailPointCount == 0 || !m_boundsHistory) {
        return;
    }
    // Drops the oldest box at index 0 to free the last place. With a single trail point the move
    // covers no bytes and the box is simply replaced.
    std::memmove(m_boundsHistory, m_boundsHistory + 1, sizeof(SEntityBox) * (m_trailPointCount - 1));
    m_boundsHistory[m_trailPointCount - 1] = m_localBounds;
}

void CEntityParticleEmitter::RemoveDead() {
    // Additive sprites look the same in any order, so they take the cheaper removal.
    if (m_blendMode == 1 && m_emitterType == 0) {
        RemoveDeadUnordered();
    } else {
        // A strip joins neighbouring records into one ribbon, so closing the gaps must keep their
        // order.
        RemoveDeadStable();
    }
}

// Dead records are removed before spawning, which frees their places for new particles. Spawning
// comes last, so new particles are first moved by the next step.
void CEntityParticleEmitter::AdvanceCycle(float dt, bool warmup) {
    // The position is a fraction of the cycle: 0.5 s of a 2 s cycle adds 0.25.
    m_cyclePosition += dt / m_cycleDuration;
    if (m_cyclePosition >= 1.0f && m_looped) {
        // Subtracting 1 rather than setting 0 keeps the overshoot, so 1.03 goes on from 0.03 and
        // the cycle does not drift. An emitter that is not looped stays past 1 and stops spawning.
        m_cyclePosition -= 1.0f;
        if (!warmup) {
            m_burstFired = false;
            RandomiseStartTime();
        }
    }
    // Must come before Simulate, while m_localBounds still holds the box of the previous step.
    ShiftBoundsHistory();
    if (!warmup && r_show_sim_particles.GetInt() > 0) {
        const SEntityBox bounds = GetBounds();
        DrawBox3D(DebugBox{bounds.min, bounds.max}, EntityParticleEmitterLocal::kSimulatedColour,
                  EntityParticleEmitterLocal::kDebugList);
    }
    Simulate(dt);
    RemoveDead();
    if (m_cyclePosition <= 1.0f) {
        SpawnParticles(dt);
        return;
    }
    // Reached once the cycle is over; the report waits until the last particle has gone.
    if (!warmup && m_count == 0 && m_reportWhenDead) {
        ReportDead();
    }
}

SEntityBox CEntityParticleEmitter::GetBounds() const {
    using namespace EntityParticleEmitterLocal;
    const float* m = GetWorldMatrix();
    SEntityBox box = m_localBounds;
    if (m_boundsHistory) {
        for (uint32_t i = 0; i < m_trailPointCount; ++i) {
            if (!IsEmpty(m_boundsHistory[i])) AddBox(box, m_boundsHistory[i]);
        }
    }
    // The trace lengthens the spawn box along the emitter's negative Z: a half-size of 1 and a
    // length of 5 give z from -6 to 1. It goes through the matrix here because the other
    // world-space boxes are already in world coordinates.
    if (m_worldSpace != 0 && m_spawnTraceLength > 0.0f) {
        const Vec3& h = m_spawnHalfSize;
        AddBox(box, TransformBox(m, SEntityBox{Vec3{-h.x, -h.y, -(h.z + m_spawnTraceLength)}, h}));
    }
    const Vec3 origin{m[12], m[13], m[14]};
    if (IsEmpty(box)) {
        return SEntityBox{origin, origin};
    }
    // Boxes of emitter-space particles and fixed boxes are local, so they still need the matrix. A
    // box simulated in world space would be moved twice.
    if (m_worldSpace == 0 || m_boundsFixed) {
        box = TransformBox(m, box);
    }
    box.AddPoint(origin);
    return box;
}

// The debug axes and box come before the visibility and pause tests, so they also show emitters
// that draw no particles.
void CEntityParticleEmitter::SubmitRenderPart(int32_t, uint16_t, uint32_t passMask, const SEntityBox&) {
    using namespace EntityParticleEmitterLocal;
    if ((passMask & 1u) == 0) {
        return;
    }
    const float* m = GetWorldMatrix();
    if (r_show_basis.GetInt() != 0) {
        DrawAxes3D(m);
    }
    const SEntityBox bounds = GetBounds();
    if (r_show_box.GetInt() != 0) {
        DrawBox3D(DebugBox{bounds.min, bounds.max}, kBoxColour, kDebugList);
    }
    if (!IsVisible() || r_draw_particles.GetInt() == 0 || m_paused) {
        return;
    }
    // Type 2 draws nothing, sprites need one particle, and a strip needs two to span a quad.
    if (m_emitterType == 2 || (m_emitterType == 0 && m_count < 1) || (m_emitterType == 1 && m_count < 2)) {
        return;
    }
    if (m_lightChance != 0.0f && r_draw_lights_particle.GetInt() != 0 && r_draw_lights.GetInt() != 0 &&
        m_trailsRequested == 0) {
        float intensity =
            std::sin(m_flickerSpeed * GetPhysicsServices().gameTime()) * m_flickerAmount + m_lightBaseIntensity;
        // Flicker can push the sine below zero: a base of 1 and an amount of 1.5 reach -0.5, which
        // is held at 0.
        intensity = intensity < 0.0f ? 0.0f : intensity;
        // Emitter-space particles need the matrix to reach the world; null stands for positions
        // that are already there.
        BuildParticleLights(intensity, m_worldSpace == 0 ? m : nullptr);
    }
    BuildParticleRenderItems();
}

// The draw builders live in ParticleRenderItems.cpp.
