// The particle simulation step of an emitter: motion, collision, ageing, looks, trail points, bounds; dead removal.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "anim/CurvesManager.h"
#include "console/CVarTable.h"
#include "physics/PhysicsParticles.h"
#include "world/Environment.h"
#include "world/effects/EntityParticleEmitter.h"
#include "world/effects/ParticleMath.h"

namespace ParticleSimulationLocal {

float CurveValue(CCurve2D& curve, float t) { return curve.ReadRanged(t, Vec2{1.0f, 1.0f}).y; }

// A colour variation byte as an offset about 0; a table, since every particle reads four of them a frame.
struct CChannelTable {
    float offsets[256] = {};
    constexpr CChannelTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            // Byte 0 gives -0.5 and 255 gives 0.5. No byte gives exactly 0: 127 and 128 land about
            // 0.002 either side of it.
            offsets[i] = float(i) / 255.0f - 0.5f;
        }
    }
};

constexpr CChannelTable g_channelTable;

// Shifts of 24, 16, 8 and 0 pick alpha, red, green and blue. The mask keeps the index within the
// 256 entries.
float Channel(uint32_t argb, int shift) { return g_channelTable.offsets[(argb >> shift) & 0xff]; }

// std::fmin and std::fmax are library calls here; these give the same value, a NaN argument included.
inline float MinOf(float a, float b) { return (a < b || b != b) ? a : b; }
inline float MaxOf(float a, float b) { return (a > b || b != b) ? a : b; }

}  // namespace ParticleSimulationLocal

// Advances the records in [first, end) by dt and grows m_localBounds around them. It neither
// empties the box nor removes dead particles, so the caller has to do both. An end past m_count
// changes nothing at all.
void CEntityParticleEmitter::UpdateParticles(uint32_t first, uint32_t end, float dt) {
    using namespace ParticleMath;
    using namespace ParticleSimulationLocal;
    if (!m_particles || end > m_count) {
        return;
    }
    const float* m = GetWorldMatrix();
    const bool worldSpace = m_worldSpace != 0;
    const AreaEnvironment& environment = GetAreaEnvironment();
    Vec3 wind{m_windFactor * environment.windVector[0], m_windFactor * environment.windVector[1], 0.0f};
    Vec3 acceleration;
    // Acceleration and wind must be in the space the positions are stored in, so one of the two
    // accelerations is rotated: the local one into world space, or the world one into the
    // emitter's space.
    if (worldSpace) {
        acceleration = Add(m_acceleration, Rotate(m, m_localAcceleration));
    } else {
        acceleration = Add(m_localAcceleration, InverseRotate(m, m_acceleration));
        wind = InverseRotate(m, wind);
    }
    // Clamped at 0 because a long step would otherwise reverse the velocity: damping 4 with dt 0.5
    // gives -1.
    const float damping = std::fmax(0.0f, 1.0f - m_damping * dt);

    float particlesSetting = p_particles.GetFloat();
    particlesSetting = particlesSetting < 1.0f ? particlesSetting : 1.0f;
    const float fraction = particlesSetting * m_physicsFraction;
    uint32_t collisionStride = 0;
    if (fraction > 0.0f) {
        // A fraction above 1 would truncate to 0: every particle is tested then.
        const float inverse = 1.0f / fraction;
        // Truncation rounds the stride down: a fraction of 0.3 gives 3.33, so every third particle
        // is tested. A stride of 0 means no collision tests.
        collisionStride = inverse < 1.0f ? 1u : uint32_t(inverse);
    }
    SParticlePhysicsSettings physics;
    physics.bounceMin = m_restitution.x;
    physics.bounceMax = m_restitution.y;
    physics.killOnHit = m_killOnHit;
    physics.eventChance = m_hitEventChance;

    const Vec4 tint = m_tintCurve ? m_tintCurve->Evaluate(m_cyclePosition) : Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    const bool tinted = bool(m_tintPowerCurve);
    const float tintPower = tinted ? CurveValue(*m_tintPowerCurve, m_cyclePosition) : 0.0f;

    Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe> path;
    if (m_spawnType == 5 && m_spawnPathId >= 0) {
        path = GetCurvesManager().GetCurve3D(m_spawnPathId);
        if (path && path->length < 0.0f) {
            path->Resample(Vec3{1.0f, 1.0f, 1.0f});
        }
        // A path that still has no positive length is dropped, since the loop divides by it. The
        // particles then move by velocity instead.
        if (path && !(path->length > 0.0f)) {
            path.Release();
        }
    }

    // The emitter's own parts of the bounds radius, the same for every particle.
    const float aspectFactor = m_aspect * m_aspect + 1.0f;
    const float referenceRadius =
        std::sqrt(m_referencePoint.x * m_referencePoint.x + m_referencePoint.y * m_referencePoint.y);
    const uint32_t n = m_trailPointCount;
    const uint32_t framesPerSet = uint32_t(m_frameColumns) * uint32_t(m_frameRows);
    // Held in locals: the record writes below could alias the members, which would reload them per particle.
    CCurveColor* const colourCurve = m_colourCurve.Get();
    CCurve2D* const sizeCurve = m_sizeCurve.Get();
    const float sizeMultiplier = m_sizeMultiplier;
    const Vec4 colourBase = m_colourBase;
    const float alphaMultiplier = m_alphaMultiplier;
    for (uint32_t i = first; i < end; ++i) {
        ParticleRecord& p = *GetRecord(i);
        Vec3* trail = p.TrailPoints();
        // Trail points are world positions, taken before the particle moves.
        if (n > 0) {
            const Vec3 at = worldSpace ? p.position : TransformPoint(m, p.position);
            // trailHead is the next slot to write, so the newest point lies one behind it. Adding
            // n first avoids unsigned wrap: with n = 4 and head 0 the index is 3.
            const Vec3& newest = trail[(p.trailHead + n - 1) % n];
            const bool tooClose =
                m_trailSegmentLength > 0.0f && m_trailsRequested > 0 && Length(Sub(at, newest)) <= m_trailSegmentLength;
            if (!tooClose) {
                trail[p.trailHead] = at;
                p.trailHead = (p.trailHead + 1) % n;
            }
        }

        const Vec3 previous = p.position;
        if (path) {
            // On a path only velocity.x counts, as speed along the curve, and wind has no effect.
            // A distance of 5 on a path of length 20 evaluates at 0.25.
            p.pathDistance += p.velocity.x * dt;
            path->Evaluate(p.position, p.pathDistance / path->length, Vec3{1.0f, 1.0f, 1.0f});
        } else {
            p.position = Add(p.position, Scale(Add(p.velocity, wind), dt));
        }

        // The stride applies to the absolute index, so splitting the range over several calls
        // would not change which particles are tested.
        if (worldSpace && collisionStride != 0 && i % collisionStride == 0) {
            SPhysicsParticle view;
            view.previousPosition = previous;
            view.position = p.position;
            view.velocity = p.velocity;
            Vec3* history = n > 0 ? &trail[(p.trailHead + n - 1) % n] : nullptr;
            view.historyPosition = history ? *history : previous;
            view.normalisedAge = p.age;
            // The test works on a copy, and its position, velocity, age and newest trail point are
            // written back. This comes before ageing, so an age changed by a hit counts in this
            // same step.
            ParticleSegmentTest(view, physics, &m_physicsInfo, m_agentId, m_waterEntryEvent);
            p.position = view.position;
            p.velocity = view.velocity;
            p.age = view.normalisedAge;
            if (history) {
                *history = view.historyPosition;
            }
        }

        const float oldAge = p.age;
        // Age runs from 0 to 1, where 1 means dead to the removal passes. With inverseLife 0.25, a
        // dt of 0.5 adds 0.125.
        const float newAge = MinOf(1.0f, p.age + p.inverseLife * dt);
        p.size = (1.0f + p.sizeOffset) * sizeMultiplier * (sizeCurve ? CurveValue(*sizeCurve, newAge) : 1.0f);
        // Velocity changes after the move, so this step's acceleration first shows in the next
        // step's position.
        p.velocity = Scale(Add(p.velocity, Scale(acceleration, dt)), damping);
        p.angles = Add(p.angles, Scale(p.angularSpeed, dt));
        p.age = newAge;

        Vec4 c = colourBase;
        if (colourCurve) {
            const Vec4 curve = colourCurve->Evaluate(newAge);
            c = Vec4{curve.x * c.x, curve.y * c.y, curve.z * c.z, curve.w * c.w};
        }
        // Blends the colour towards the tint and leaves alpha alone. Power 0 keeps the colour, 1
        // replaces it.
        if (tinted) {
            c.x += (tint.x - c.x) * tintPower;
            c.y += (tint.y - c.y) * tintPower;
            c.z += (tint.z - c.z) * tintPower;
        }
        c.w *= alphaMultiplier;
        const float luminance = 1.0f + p.luminanceOffset;
        const Vec4 final{
            Channel(p.colourVariation, 16) + luminance * c.x, Channel(p.colourVariation, 8) + luminance * c.y,
            Channel(p.colourVariation, 0) + luminance * c.z, Channel(p.colourVariation, 24) + luminance * c.w};
        // The brightest channel is split off as a separate factor: (2, 1, 0.5) is stored as colour
        // (1, 0.5, 0.25) with brightness 2.
        const float brightness = MaxOf(final.x, MaxOf(final.y, final.z));
        // No channel above 0 is black: dividing by it would store garbage.
        if (brightness > 0.0f) {
            p.colour = Vec4{final.x / brightness, final.y / brightness, final.z / brightness, final.w}.ToARGB();
            p.brightness = brightness;
        } else {
            p.colour = Vec4{0.0f, 0.0f, 0.0f, final.w}.ToARGB();
            p.brightness = 0.0f;
        }

        if (framesPerSet > 1 && p.inverseLife > 0.0f) {
            // rate * age is the number of frames played since birth. At 10 fps and inverseLife 0.5
            // the rate is 20, so going from age 0.04 to 0.06 moves from 0.8 to 1.2 and steps the
            // frame once.
            const float rate = m_animationFps / p.inverseLife;
            if (int64_t(rate * oldAge) != int64_t(rate * newAge)) {
                const uint32_t frame = p.frame;
                // The frame wraps inside its own set: with 4 frames per set, 7 goes back to 4, not
                // on to 8.
                p.frame = uint8_t(frame / framesPerSet * framesPerSet + (frame % framesPerSet + 1) % framesPerSet);
            }
        }

        if (!m_boundsFixed) {
            // A sprite's radius is its half diagonal plus the reference point's distance: size 3
            // and aspect 4/3 give 5 before that distance is added.
            const float radius =
                m_mesh ? m_meshRadius * p.size : std::sqrt(aspectFactor * p.size * p.size) + referenceRadius;
            m_localBounds.AddPoint(Vec3{p.position.x - radius, p.position.y - radius, p.position.z - radius});
            m_localBounds.AddPoint(Vec3{p.position.x + radius, p.position.y + radius, p.position.z + radius});
        }
    }
}

// Empties the box before the update so that it fits this step's particles only. Dead particles
// stay in the array until a removal pass runs.
void CEntityParticleEmitter::Simulate(float dt) {
    if (!m_boundsFixed) {
        m_localBounds.MakeEmpty();
    }
    UpdateParticles(0, m_count, dt);
    // With no particles no point was added and min is still at FLT_MAX, so a zero box at the
    // origin replaces the empty one.
    if (!m_boundsFixed &&
        !(m_localBounds.min.x < FLT_MAX && m_localBounds.min.y < FLT_MAX && m_localBounds.min.z < FLT_MAX)) {
        m_localBounds = SEntityBox{Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 0.0f}};
    }
}

// Slides live records down over dead ones and keeps their order. live never passes i, so a copy
// only overwrites a slot already examined.
void CEntityParticleEmitter::RemoveDeadStable() {
    uint32_t live = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (GetRecord(i)->age >= 1.0f) {
            continue;
        }
        if (live != i) {
            std::memcpy(GetRecord(live), GetRecord(i), m_stride);
        }
        ++live;
    }
    m_count = live;
    RefreshPreUpdateList();
}

// Fills each dead slot with the last live record, which needs fewer copies but loses the order.
// With slots live, dead, live, dead, slot 2 is copied to slot 1 and the count becomes 2.
void CEntityParticleEmitter::RemoveDeadUnordered() {
    for (uint32_t j = 0; j < m_count; ++j) {
        if (GetRecord(j)->age < 1.0f) {
            continue;
        }
        uint32_t last = m_count;
        while (last > j + 1 && GetRecord(last - 1)->age >= 1.0f) {
            --last;
        }
        if (last > j + 1) {
            std::memcpy(GetRecord(j), GetRecord(last - 1), m_stride);
            m_count = last - 1;
        } else {
            // Nothing live remains after j, so the array ends here and the loop stops.
            m_count = j;
        }
    }
    // Runs after the compaction because records have changed slots and the count may have dropped.
    RefreshPreUpdateList();
}
