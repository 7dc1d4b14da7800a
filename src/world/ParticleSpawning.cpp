// The particle emitter's spawning: start time, spawn volume, the rain restriction and spawning along a line.
#include <cmath>

#include "core/CrtRand.h"
#include "world/EntityParticleEmitter.h"
#include "world/ParticleMath.h"

void CEntityParticleEmitter::RandomiseStartTime() {
    const float unit = float(CrtRand()) * (1.0f / float(kCrtRandMax));
    const float start = m_startTime + (-m_startTimeRandomness + unit * 2.0f * m_startTimeRandomness);
    m_effectiveStartTime = start < 0.0f ? 0.0f : start > 1.0f ? 1.0f : start;
}

// Cuts the shell between the outer and inner box into slabs that do not overlap: a pair across x,
// a pair across y between those, a pair across z in what is left. For half sizes 2 and 1 on every
// axis the slabs weigh 2, 1 and 0.5 per pair member, 7 in total, so one x slab gets a share of
// 2/7.
void CEntityParticleEmitter::RebuildSpawnVolume() {
    m_slabCount = 0;
    if (m_spawnType != 0) {
        return;
    }
    const Vec3& s = m_spawnHalfSize;
    const Vec3& i = m_innerHalfSize;
    auto addSlab = [this](float x0, float x1, float y0, float y1, float z0, float z1) {
        m_slabs[m_slabCount++] = SEntityBox{Vec3{x0, y0, z0}, Vec3{x1, y1, z1}};
    };
    // An inner box of no size means one solid box. Cutting it anyway would give y and z slabs of
    // zero thickness, which still carry weight below and would gather particles on planes.
    const bool solid = std::fabs(i.x) <= 1e-7f && std::fabs(i.y) <= 1e-7f && std::fabs(i.z) <= 1e-7f;
    if (!solid) {
        float x0 = -s.x, x1 = s.x, y0 = -s.y, y1 = s.y;
        if ((s.x - i.x) / 2.0f > 0.0f) {
            addSlab(i.x, s.x, y0, y1, -s.z, s.z);
            addSlab(-s.x, -i.x, y0, y1, -s.z, s.z);
            // The later slabs are confined to the gap between the two just added, otherwise the
            // corners would be covered twice.
            x0 = -i.x;
            x1 = i.x;
        }
        if ((s.y - i.y) / 2.0f > 0.0f) {
            addSlab(x0, x1, i.y, s.y, -s.z, s.z);
            addSlab(x0, x1, -s.y, -i.y, -s.z, s.z);
            y0 = -i.y;
            y1 = i.y;
        }
        if ((s.z - i.z) / 2.0f > 0.0f) {
            addSlab(x0, x1, y0, y1, i.z, s.z);
            addSlab(x0, x1, y0, y1, -s.z, -i.z);
        }
    }
    // When the inner box leaves no room on any axis, the whole outer box is used, so there is at
    // least one slab to weigh.
    if (m_slabCount == 0) {
        addSlab(-s.x, s.x, -s.y, s.y, -s.z, s.z);
    }
    m_totalSlabWeight = 0.0f;
    for (uint32_t k = 0; k < m_slabCount; ++k) {
        const SEntityBox& b = m_slabs[k];
        const float h[3] = {(b.max.x - b.min.x) * 0.5f, (b.max.y - b.min.y) * 0.5f, (b.max.z - b.min.z) * 0.5f};
        float weight = 1.0f;
        // A flat axis counts as 1 instead of 0, so a flat box is weighed by its area: half extents
        // 2, 3 and 0 give 6.
        for (float e : h) weight *= e > 0.0f ? e : 1.0f;
        m_slabWeights[k] = weight;
        m_totalSlabWeight += weight;
    }
    for (uint32_t k = 0; k < m_slabCount; ++k) {
        m_slabWeights[k] /= m_totalSlabWeight;
    }
}

// For spawn type 3, only the z part of the local velocity range survives. The fields themselves
// are overwritten, so their former values are lost.
void CEntityParticleEmitter::ApplyMotionCheck() {
    if (m_spawnType != 3) {
        return;
    }
    m_acceleration = Vec3{0.0f, 0.0f, 0.0f};
    m_angularSpeedMin = Vec3{0.0f, 0.0f, 0.0f};
    m_angularSpeedMax = Vec3{0.0f, 0.0f, 0.0f};
    m_damping = 0.0f;
    m_coneMin = 0.0f;
    m_coneMax = 0.0f;
    m_directionChance = 0.0f;
    m_localVelocityMin.x = m_localVelocityMin.y = 0.0f;
    m_localVelocityMax.x = m_localVelocityMax.y = 0.0f;
}

void CEntityParticleEmitter::SpawnParticlesOnLine(float timeStep, float fromX, float fromY, float fromZ, float toX,
                                                  float toY, float toZ, float rotationX, float rotationY,
                                                  float rotationZ, float rotationW) {
    using namespace ParticleMath;
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // lengths.
    if (!(m_trailSegmentLength > 0.0f)) {
        return;
    }
    const Vec3 from{fromX, fromY, fromZ};
    const Vec3 line = Sub(Vec3{toX, toY, toZ}, from);
    const float count = std::floor(Length(line) / m_trailSegmentLength);
    if (!(count >= 1.0f)) {
        return;
    }
    // Never more than the free records: a huge line spawns at most the capacity.
    const uint32_t room = m_capacity > m_count ? m_capacity - m_count : 0u;
    // The comparison is made in float before any conversion, because converting a count too large
    // for uint32_t would be undefined.
    const uint32_t n = count < float(room) ? uint32_t(count) : room;
    float matrix[16];
    MatrixFromQuaternion(Vec4{rotationW, rotationX, rotationY, rotationZ}, from, matrix);
    for (uint32_t i = 0; i < n; ++i) {
        // A line of length 10 with segments of 3 gives count 3 and s = 0, 1/3, 2/3: the start gets
        // a particle, the end does not. With room for only two, s = 1/3 and 2/3, so the points
        // nearest the end are kept.
        const float s = 1.0f - float(n) / count + float(i) / count;
        const Vec3 at = Add(from, Scale(line, s));
        matrix[12] = at.x;
        matrix[13] = at.y;
        matrix[14] = at.z;
        if (SpawnOneParticle(matrix)) {
            // Relies on a successful spawn having put the new particle in the last record. At s =
            // 0 it is advanced by the whole time step.
            UpdateParticles(m_count - 1, m_count, (1.0f - s) * timeStep);
        }
    }
}

// --- Seams the spawning rules fill

void CEntityParticleEmitter::SpawnParticles(float) { IQ_PLACEHOLDER(); }

bool CEntityParticleEmitter::SpawnOneParticle(const float*) {
    IQ_PLACEHOLDER();
    return false;
}
