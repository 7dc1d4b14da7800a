// The particle emitter's script setters: stored values, their conversions and side effects.
#include <cmath>

#include "anim/CurvesManager.h"
#include "render/GeometryRes.h"
#include "render/TextureRes.h"
#include "world/World.h"
#include "world/effects/EntityParticleEmitter.h"
#include "world/effects/ParticleMath.h"

namespace ParticleEmitterSettingsLocal {

// Pi / 180 in single precision: 90 degrees becomes about 1.5708. The cone and start angle setters
// multiply by it, while the rotation speed setters store their arguments unscaled.
constexpr float kDegreesToRadians = 0.01745329f;

// The slot holds a reference that has to be given back before another takes its place. Clearing
// the pointer right after the release means that an empty name leaves a null slot rather than a
// stale pointer; the draw code turns a null slot into texture handle 0.
void SetTexture(CTextureRes*& slot, const String& name) {
    if (slot) {
        slot->Release();
        slot = nullptr;
    }
    if (!name.IsEmpty()) {
        slot = g_textureManager.Get(name.GetFileName());
    }
}

using ParticleMath::Length;

}  // namespace ParticleEmitterSettingsLocal

// --- Control and cycle

void CEntityParticleEmitter::SetMasterEmitterEntityId(int32_t id) {
    // The id is checked just once, here: without a world, or when the id names something other
    // than a particle emitter, the invalid id is stored. What is kept is an id and not a pointer,
    // so a user of m_masterId has to look the entity up again.
    CEntity* entity = g_world ? g_world->GetEntity(id) : nullptr;
    m_masterId = entity && entity->IsKind(ENTITY_PARTICLE_EMITTER) ? id : ENTITY_INVALID_ID;
}

void CEntityParticleEmitter::SetEmitterType(int32_t type) {
    m_emitterType = type;
    // The check comes after the store so that it sees the new value. The velocity, damping,
    // acceleration and rotation speed setters below keep the same order.
    ApplyMotionCheck();
}

void CEntityParticleEmitter::SetEmitterRotationSpeed(float radiansPerSecond) {
    m_rotationSpeed = radiansPerSecond;
    // As with the motion check, the list is refreshed after the store so that it is judged by the
    // new speed.
    RefreshPreUpdateList();
}

void CEntityParticleEmitter::SetEmitterTintCurve(const String& curve) {
    m_tintCurve = GetCurvesManager().LoadCurveColor(curve);
}

void CEntityParticleEmitter::SetEmitterTintPowerCurve(const String& curve) {
    m_tintPowerCurve = GetCurvesManager().LoadCurve2D(curve);
}

void CEntityParticleEmitter::SetParticlesMax(int32_t n) {
    // Rounds up to a multiple of four, so 5 gives (5 + 3) / 4 * 4 = 8 and 8 stays 8; negative
    // counts become 0. The sum is made in 64 bits because adding 3 to a count near the int32
    // maximum would overflow.
    const uint64_t requested = n < 0 ? 0u : (uint64_t(n) + 3u) / 4u * 4u;
    // The clamp is applied to the 64-bit value, before it is narrowed.
    m_capacity = uint32_t(requested < kMaxCapacity ? requested : kMaxCapacity);
    // The reset has to follow the new capacity, since the particle block is laid out for that many
    // records.
    ResetStorage();
}

// --- Trails

void CEntityParticleEmitter::SetTrailsNum(int32_t count) {
    // The request is stored before the point count is updated from it. Drawing reads both:
    // m_trailsRequested chooses between sprites and ribbons and picks the index list, while
    // m_trailPointCount is the length of the ring in a record.
    m_trailsRequested = uint32_t(count);
    UpdateTrailPointCount();
}

// --- Spawning

void CEntityParticleEmitter::SetSpawnType(int32_t type) {
    m_spawnType = type;
    // The volume depends on the type and on both box sizes, so all three setters rebuild it after
    // storing, and scripts may call them in any order.
    RebuildSpawnVolume();
}

void CEntityParticleEmitter::SetSpawnBurstCountMinMax(float minimum, float maximum) {
    // The casts drop the fraction. The minimum is settled first because the maximum is then raised
    // to it: (-2.5, 4.7) gives 0 and 4, and (5, 3) gives 5 and 5.
    m_burstMin = int32_t(minimum);
    m_burstMin = m_burstMin < 0 ? 0 : m_burstMin;
    m_burstMax = int32_t(maximum);
    m_burstMax = m_burstMax < m_burstMin ? m_burstMin : m_burstMax;
}

void CEntityParticleEmitter::SetSpawnStartTime(float start) {
    m_startTime = start;
    // Start time and randomness both lead to a new draw, so the later of the two calls works with
    // both values.
    RandomiseStartTime();
}

void CEntityParticleEmitter::SetSpawnStartTimeRandomness(float randomness) {
    m_startTimeRandomness = randomness;
    RandomiseStartTime();
}

void CEntityParticleEmitter::SetSpawnCurve(const String& curve) {
    m_spawnCurve = GetCurvesManager().LoadCurve2D(curve);
}

void CEntityParticleEmitter::SetSpawnMultiplierInternal(float multiplier) {
    m_internalSpawnMultiplier = multiplier;
    RefreshPreUpdateList();
}

void CEntityParticleEmitter::SetSpawnBoxSize(float x, float y, float z) {
    // The three numbers are taken as half extents and stored without halving.
    m_spawnHalfSize = Vec3{x, y, z};
    RebuildSpawnVolume();
}

void CEntityParticleEmitter::SetSpawnBoxSizeMin(float x, float y, float z) {
    m_innerHalfSize = Vec3{x, y, z};
    RebuildSpawnVolume();
}

// --- Velocity and motion

void CEntityParticleEmitter::SetVelocityLocalMin(float x, float y, float z) {
    m_localVelocityMin = Vec3{x, y, z};
    ApplyMotionCheck();
}

void CEntityParticleEmitter::SetVelocityLocalMax(float x, float y, float z) {
    m_localVelocityMax = Vec3{x, y, z};
    ApplyMotionCheck();
}

void CEntityParticleEmitter::SetSpeedCurve(const String& curve) {
    m_speedCurve = GetCurvesManager().LoadCurve2D(curve);
}

void CEntityParticleEmitter::SetVelocityConeMin(float degrees) {
    // Scripts give degrees and the field holds radians: 45 is stored as about 0.785.
    m_coneMin = degrees * ParticleEmitterSettingsLocal::kDegreesToRadians;
    ApplyMotionCheck();
}

void CEntityParticleEmitter::SetVelocityConeMax(float degrees) {
    m_coneMax = degrees * ParticleEmitterSettingsLocal::kDegreesToRadians;
    ApplyMotionCheck();
}

void CEntityParticleEmitter::SetVelocityDirection(float chance) {
    m_directionChance = chance;
    ApplyMotionCheck();
}

void CEntityParticleEmitter::SetVelocityDamping(float damping) {
    m_damping = damping;
    ApplyMotionCheck();
}

void CEntityParticleEmitter::SetAcceleration(float x, float y, float z) {
    m_acceleration = Vec3{x, y, z};
    ApplyMotionCheck();
}

void CEntityParticleEmitter::SetRotationX(float minimum, float maximum) {
    // One axis is set at a time, so the other components of both vectors keep their values. No
    // motion check follows here, unlike in the rotation speed setters.
    m_angleMin.x = minimum * ParticleEmitterSettingsLocal::kDegreesToRadians;
    m_angleMax.x = maximum * ParticleEmitterSettingsLocal::kDegreesToRadians;
}

void CEntityParticleEmitter::SetRotationY(float minimum, float maximum) {
    m_angleMin.y = minimum * ParticleEmitterSettingsLocal::kDegreesToRadians;
    m_angleMax.y = maximum * ParticleEmitterSettingsLocal::kDegreesToRadians;
}

void CEntityParticleEmitter::SetRotationZ(float minimum, float maximum) {
    m_angleMin.z = minimum * ParticleEmitterSettingsLocal::kDegreesToRadians;
    m_angleMax.z = maximum * ParticleEmitterSettingsLocal::kDegreesToRadians;
}

void CEntityParticleEmitter::SetRotationSpeedX(float minimum, float maximum) {
    m_angularSpeedMin.x = minimum;
    m_angularSpeedMax.x = maximum;
    ApplyMotionCheck();
}

void CEntityParticleEmitter::SetRotationSpeedY(float minimum, float maximum) {
    m_angularSpeedMin.y = minimum;
    m_angularSpeedMax.y = maximum;
    ApplyMotionCheck();
}

void CEntityParticleEmitter::SetRotationSpeedZ(float minimum, float maximum) {
    m_angularSpeedMin.z = minimum;
    m_angularSpeedMax.z = maximum;
    ApplyMotionCheck();
}

void CEntityParticleEmitter::SetLifeTime(float minimum, float maximum) {
    m_lifeMin = minimum;
    m_lifeMax = maximum;
}

void CEntityParticleEmitter::SetPhysics(float fraction) {
    // An unchanged fraction returns before the trail point count is worked out again.
    if (fraction == m_physicsFraction) {
        return;
    }
    m_physicsFraction = fraction;
    UpdateTrailPointCount();
}

void CEntityParticleEmitter::SetPhysicsBounciness(float minimum, float maximum) {
    m_restitution = Vec2{minimum, maximum};
}

// --- Appearance

void CEntityParticleEmitter::SetColorBase(int32_t argb) { m_colourBase = ParticleMath::UnpackARGB(uint32_t(argb)); }

void CEntityParticleEmitter::SetColorRGBARandomness(int32_t argb) {
    // UnpackARGB reorders the channels to (r, g, b, a): 0x80FF0000 becomes (1, 0, 0, 0.502).
    m_colourRandomness = ParticleMath::UnpackARGB(uint32_t(argb));
}

void CEntityParticleEmitter::SetColorCurve(const String& curve) {
    m_colourCurve = GetCurvesManager().LoadCurveColor(curve);
}

void CEntityParticleEmitter::SetSizeCurve(const String& curve) { m_sizeCurve = GetCurvesManager().LoadCurve2D(curve); }

void CEntityParticleEmitter::SetSoftnessStartDistance(float distance) {
    // Stored as the inverse square, so a distance of 0.5 gives 4. Distances under 0.0001,
    // negatives included, give 0, which BuildParticleRenderItems reads as soft particles switched
    // off.
    m_softness = distance >= 0.0001f ? 1.0f / (distance * distance) : 0.0f;
}

void CEntityParticleEmitter::SetFadeOutStartEnd(float start, float end) {
    // The fade factor is distance * scale + offset, 0 at start and 1 at end. For start 2 and end 6
    // the scale is 0.25 and the offset -0.5, so distance 4 gives 0.5. A span of 0.01 or less would
    // divide by almost zero, so it turns the fade off; scale and offset then keep their old
    // values, which WriteSprites leaves unread.
    m_nearFadeEnabled = std::fabs(end - start) > 0.01f;
    if (m_nearFadeEnabled) {
        m_nearFadeScale = -1.0f / (start - end);
        m_nearFadeOffset = start / (start - end);
    }
}

void CEntityParticleEmitter::SetMaxDistance(float start, float end) {
    m_farFadeStart = start;
    // A rate of 0 means no far fade, and is chosen when end is not more than 0.1 beyond start.
    // From 50 to 100 the rate is 0.02, so at distance 75, with no fade offset, the particles are
    // half faded.
    m_farFadeRate = end > start + 0.1f ? 1.0f / (end - start) : 0.0f;
}

void CEntityParticleEmitter::SetAlignParticle(int32_t mode) {
    m_alignMode = mode;
    // The alignment matters to the trail because mode 6 turns sprites by a stored trail point,
    // even when no ribbon is requested.
    UpdateTrailPointCount();
}

void CEntityParticleEmitter::SetTextureDiffuse(const String& name) {
    ParticleEmitterSettingsLocal::SetTexture(m_diffuseTexture, name);
}

void CEntityParticleEmitter::SetTextureNormal(const String& name) {
    ParticleEmitterSettingsLocal::SetTexture(m_normalTexture, name);
}

void CEntityParticleEmitter::SetGeometry(const String& name) {
    using namespace ParticleEmitterSettingsLocal;
    // The old mesh is released first. An empty name then leaves m_mesh null, which sends drawing
    // back to sprites, ribbons or strips.
    if (m_mesh) {
        m_mesh->Release();
        m_mesh = nullptr;
    }
    if (!name.IsEmpty()) {
        m_mesh = g_geometryManager.Get(name);
    }
    if (!m_mesh) {
        return;
    }
    float radius = 0.0f;
    for (uint32_t c = 0; c < m_mesh->GetChunkCount(); ++c) {
        const CMeshMetaInfo& chunk = m_mesh->chunks[c];
        bool drawn = false;
        // A chunk counts as drawn when at least one pass has a shader in its first slot; other
        // chunks do not widen the radius.
        for (uint32_t pass = 0; pass < CHUNK_PASS_COUNT; ++pass) {
            drawn = drawn || chunk.bindings[pass].shaders[0][0] != nullptr;
        }
        if (drawn) {
            // Takes the longer of the two corner distances from the mesh origin: corners (-1, -1,
            // -1) and (2, 2, 1) give max(1.73, 3) = 3.
            radius = std::fmax(radius, std::fmax(Length(chunk.boundsMin), Length(chunk.boundsMax)));
        }
    }
    m_meshRadius = radius;
}

void CEntityParticleEmitter::SetLight(int32_t index, float r1, float g1, float b1, float r2, float g2, float b2,
                                      float intensity, float pitch, float yaw) {
    if (index != 0 && index != 1) {
        return;
    }
    constexpr float kPi = 3.14159265f;
    // Both colours are stored with the intensity multiplied in. A lights the side facing along the
    // direction and B the opposite side.
    m_lightColourA[index] = Vec3{r1 * intensity, g1 * intensity, b1 * intensity};
    m_lightColourB[index] = Vec3{r2 * intensity, g2 * intensity, b2 * intensity};
    // The quarter turn puts pitch 0 in the horizontal plane: pitch 0 and yaw 0 give (0, -1, 0),
    // and pitch 90 gives (0, 0, 1).
    const float p = pitch * kPi / 180.0f - kPi / 2.0f;
    const float y = yaw * kPi / 180.0f;
    m_lightDirection[index] = Vec3{std::sin(y) * std::sin(p), std::cos(y) * std::sin(p), std::cos(p)};
    static const Vec3 kAxes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Each table entry sums both lights, so setting one light rebuilds all six from the stored
    // colours and directions. The order +X, -X, +Y, -Y, +Z, -Z is also the order in which the
    // renderer uploads the entries.
    for (int a = 0; a < 6; ++a) {
        Vec3 entry{0.0f, 0.0f, 0.0f};
        for (int light = 0; light < 2; ++light) {
            // For a light along (0, 0, 1), the +Z entry gets colour A in full, the -Z entry gets
            // colour B, and the four side entries get nothing from it.
            const float d = ParticleMath::Dot(m_lightDirection[light], kAxes[a]);
            const float front = d > 0.0f ? d : 0.0f;
            const float back = -d > 0.0f ? -d : 0.0f;
            entry = ParticleMath::Add(entry, ParticleMath::Add(ParticleMath::Scale(m_lightColourA[light], front),
                                                               ParticleMath::Scale(m_lightColourB[light], back)));
        }
        m_lightingTable[a] = entry;
    }
}

void CEntityParticleEmitter::SetSpecular(float intensity, float power, float r, float g, float b) {
    m_specularColour = Vec3{r * intensity, g * intensity, b * intensity};
    m_specularPower = power;
    // Kept apart from the premultiplied colour because the renderer tests it: at 0.01 or less the
    // specular shader is not chosen.
    m_specularWeight = intensity;
}

void CEntityParticleEmitter::SetAnimationFrames(int32_t n) {
    // 9 is the one long strip of 16 frames.
    if (n == 9) {
        m_frameColumns = 16;
        m_frameRows = 1;
    } else {
        // Any other n is a square grid, so 4 means 16 frames. Zero or negative values are stored
        // as they are; ParticleTextureCell counts them as 1.
        m_frameColumns = n;
        m_frameRows = n;
    }
}

void CEntityParticleEmitter::SetLightsParams(float radius, float intensity, float falloff) {
    // BuildParticleLights multiplies this factor by the particle size to get a light's radius, and
    // raises a falloff below 1/255 to that value.
    m_lightRadiusFactor = radius;
    m_lightBaseIntensity = intensity;
    m_lightFalloff = falloff;
}

void CEntityParticleEmitter::SetLightsIntensityFlicker(float amount, float speed) {
    m_flickerAmount = amount;
    m_flickerSpeed = speed;
}
