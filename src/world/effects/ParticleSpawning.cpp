// The particle emitter's spawning: start time, spawn volume, the rain restriction and spawning along a line.
#include <cmath>

#include <cstring>

#include "anim/CurvesManager.h"
#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "physics/PhysicsParticles.h"
#include "render/RainSystem.h"
#include "world/effects/EntityParticleEmitter.h"
#include "world/effects/ParticleMath.h"

// Draws uniformly from m_startTime plus or minus m_startTimeRandomness and clamps to 0..1, the
// scale SpawnParticles compares with m_cyclePosition. With a start of 0.2 and randomness 0.3 the
// draw lies in -0.1..0.5, and its negative part becomes 0.
void CEntityParticleEmitter::RandomiseStartTime() {
    const float unit = float(CrtRand()) * (1.0f / float(kCrtRandMax));
    const float start = m_startTime + (-m_startTimeRandomness + unit * 2.0f * m_startTimeRandomness);
    m_effectiveStartTime = start < 0.0f ? 0.0f : start > 1.0f ? 1.0f : start;
}

// Cuts the box between the inner and outer half sizes into at most six slabs that do not overlap,
// each weighted by volume, so that SampleSpawnShape can pick a slab and then a uniform point in
// it. Call it again after either half size or the spawn type changes, because sampling reads the
// stored slabs.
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
    // An inner size of zero on all three axes means there is no hole, so the single full box below
    // is used.
    const bool solid = std::fabs(i.x) <= 1e-7f && std::fabs(i.y) <= 1e-7f && std::fabs(i.z) <= 1e-7f;
    if (!solid) {
        float x0 = -s.x, x1 = s.x, y0 = -s.y, y1 = s.y;
        // Each axis takes its two end slabs and then narrows the range left to the later axes,
        // which keeps the slabs from overlapping. An axis whose inner size reaches the outer one
        // adds none and keeps its full range.
        if ((s.x - i.x) / 2.0f > 0.0f) {
            addSlab(i.x, s.x, y0, y1, -s.z, s.z);
            addSlab(-s.x, -i.x, y0, y1, -s.z, s.z);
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
    // Reached for a solid box, and also when the inner box is at least as large as the outer one
    // on every axis. The division by the total weight further down relies on there being a slab.
    if (m_slabCount == 0) {
        addSlab(-s.x, s.x, -s.y, s.y, -s.z, s.z);
    }
    m_totalSlabWeight = 0.0f;
    for (uint32_t k = 0; k < m_slabCount; ++k) {
        const SEntityBox& b = m_slabs[k];
        const float h[3] = {(b.max.x - b.min.x) * 0.5f, (b.max.y - b.min.y) * 0.5f, (b.max.z - b.min.z) * 0.5f};
        float weight = 1.0f;
        // A flat side counts as 1 instead of 0, so a box without height is weighted by its area.
        // For outer half sizes of 2 and inner ones of 1 the pairs weigh 2, 1 and 0.5 per slab, 7
        // in total, which is 8 for the outer box less 1 for the hole.
        for (float e : h) weight *= e > 0.0f ? e : 1.0f;
        m_slabWeights[k] = weight;
        m_totalSlabWeight += weight;
    }
    // The weights now sum to 1, up to rounding, which lets SampleSpawnShape compare their running
    // sum with a draw from 0..1.
    for (uint32_t k = 0; k < m_slabCount; ++k) {
        m_slabWeights[k] /= m_totalSlabWeight;
    }
}

// Spawn type 3 takes position and direction from the rain system, so the settings that would bend,
// spin or slow a drop are zeroed. The configured values are overwritten, not saved; going back to
// another type needs them set again.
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

// Fills the stretch an emitter covered in one step with evenly spaced particles, each advanced by
// the time since the emitter passed its point.
void CEntityParticleEmitter::SpawnParticlesOnLine(float timeStep, float fromX, float fromY, float fromZ, float toX,
                                                  float toY, float toZ, float rotationX, float rotationY,
                                                  float rotationZ, float rotationW) {
    using namespace ParticleMath;
    if (!(m_trailSegmentLength > 0.0f)) {
        return;
    }
    const Vec3 from{fromX, fromY, fromZ};
    const Vec3 line = Sub(Vec3{toX, toY, toZ}, from);
    const float count = std::floor(Length(line) / m_trailSegmentLength);
    // Written as a negated test so that a NaN length also returns here.
    if (!(count >= 1.0f)) {
        return;
    }
    // Never more than the free records: a huge line spawns at most the capacity.
    const uint32_t room = m_capacity > m_count ? m_capacity - m_count : 0u;
    // The comparison is made in float, before the cast, since a count too large for uint32_t could
    // not be converted.
    const uint32_t n = count < float(room) ? uint32_t(count) : room;
    float matrix[16];
    // The quaternion arrives as x, y, z, w but Vec4 holds w first. The rotation is the same for
    // the whole line, so the matrix is built once and only its translation changes in the loop.
    MatrixFromQuaternion(Vec4{rotationW, rotationX, rotationY, rotationZ}, from, matrix);
    for (uint32_t i = 0; i < n; ++i) {
        // When capacity cuts the number, the points nearest the end of the line are kept. For a
        // length of 10.5 and a segment of 2 the count is 5 and s runs 0, 0.2 up to 0.8; with room
        // for only two it takes 0.6 and 0.8.
        const float s = 1.0f - float(n) / count + float(i) / count;
        const Vec3 at = Add(from, Scale(line, s));
        matrix[12] = at.x;
        matrix[13] = at.y;
        matrix[14] = at.z;
        if (SpawnOneParticle(matrix)) {
            // SpawnOneParticle has already raised m_count, so the new record is the last one. At s
            // = 0.6 and a step of 0.1 it is advanced by 0.04.
            UpdateParticles(m_count - 1, m_count, (1.0f - s) * timeStep);
        }
    }
}

// --- Spawning

namespace ParticleSpawningLocal {

constexpr float kTwoPi = 6.2831853f;
constexpr float kPi = 3.14159265f;

// Both ends can come up, so a test of the form Uniform01() <= chance passes for every draw when
// the chance is 1.
float Uniform01() { return float(CrtRand()) * (1.0f / float(kCrtRandMax)); }
float Uniform(float a, float b) { return a + Uniform01() * (b - a); }
// r / 32768: an integer choice below n never reaches n.
float Fraction() { return float(CrtRand()) * (1.0f / 32768.0f); }

// A missing curve yields 1, which leaves the products it is multiplied into unchanged.
float CurveValue(const CEntityParticleEmitter::Curve2DPtr& curve, float t) {
    if (!curve) return 1.0f;
    Vec2 out{0.0f, 0.0f};
    curve->Evaluate(out, t, Vec2{1.0f, 1.0f});
    return out.y;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Clamping first keeps an out-of-range value from spilling into the neighbouring channel's bits.
// 0.5 gives 127.5, which rounds to 128.
uint32_t PackChannel(float v, int shift) {
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return uint32_t(std::lround(v * 255.0f)) << shift;
}

// Tilts d by the cone angle c away from itself, then turns it by the azimuth a about d.
Vec3 TiltByCone(const Vec3& d, float c, float a) {
    using namespace ParticleMath;
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    Vec3 h{0.0f, 0.0f, 1.0f};
    // h becomes the axis on which d has its smallest component. An axis parallel to d would make
    // the cross product zero and leave nothing to tilt about.
    if (ay > ax && az > ax) {
        h = Vec3{1.0f, 0.0f, 0.0f};
    } else if (az > ay) {
        h = Vec3{0.0f, 1.0f, 0.0f};
    }
    // This is the part of h at right angles to d. For d = (0, 0, 1) h is the y axis and so is e,
    // and the cone angle then tilts d about y.
    const Vec3 e = Cross(Cross(d, h), d);
    const float sc = std::sin(c * 0.5f), sa = std::sin(a * 0.5f);
    const Vec4 q1{std::cos(c * 0.5f), e.x * sc, e.y * sc, e.z * sc};
    const Vec4 q2{std::cos(a * 0.5f), d.x * sa, d.y * sa, d.z * sa};
    const Vec4 q = QuaternionProduct(q1, q2);
    // v rotated by the conjugate of q: conj(q) v q.
    const Vec4 conj{q[0], -q[1], -q[2], -q[3]};
    const Vec4 r = QuaternionProduct(QuaternionProduct(conj, Vec4{0.0f, d.x, d.y, d.z}), q);
    return Vec3{r[1], r[2], r[3]};
}

}  // namespace ParticleSpawningLocal

// Chooses between three ways of spawning: by distance travelled for trails, once per burst, or
// steadily by rate. With a master emitter the burst or rate applies to each of the master's
// particles.
void CEntityParticleEmitter::SpawnParticles(float dt) {
    using namespace ParticleMath;
    if (!m_particles || m_count >= m_capacity) {
        return;
    }
    const float* world = GetWorldMatrix();
    if (m_emitterType == 1 && m_trailSegmentLength > 0.0f) {
        if (!(m_spawnMultiplier > 0.0f)) {
            return;
        }
        // The distance is measured from the emitter to its newest particle, the last record, so at
        // most one particle is added per call. A local-space position must be brought into the
        // world first to be comparable.
        bool spawn = m_count == 0;
        if (!spawn) {
            const Vec3 newest = GetRecord(m_count - 1)->position;
            const Vec3 at = m_worldSpace != 0 ? newest : TransformPoint(world, newest);
            spawn = Length(Sub(Vec3{world[12], world[13], world[14]}, at)) > m_trailSegmentLength;
        }
        if (spawn && SpawnOneParticle(world)) {
            UpdateParticles(m_count - 1, m_count, 0.0f);
        }
        return;
    }
    // Spawning has been switched off here; the emitter counts as dead only once its last particle
    // has gone.
    if (m_internalSpawnMultiplier <= 0.0f) {
        if (m_count == 0 && m_reportWhenDead) {
            ReportDead();
        }
        return;
    }
    const float rate = m_spawnMultiplier * m_internalSpawnMultiplier *
                       ParticleSpawningLocal::CurveValue(m_spawnCurve, m_cyclePosition);
    const bool burst = m_burstMin > 0;
    int32_t n = 0;
    if (burst) {
        if (m_burstFired || m_cyclePosition < m_effectiveStartTime) {
            return;
        }
        // The extra 1 makes m_burstMax reachable: for 3 to 5 the fraction is scaled by 3 and
        // truncated to 0, 1 or 2.
        const int32_t count =
            m_burstMin + int32_t(ParticleSpawningLocal::Fraction() * float(m_burstMax - m_burstMin + 1));
        n = int32_t(float(count) * rate);
        // Set even if the rate scales the burst down to nothing, so the burst is not tried again
        // while the flag stands.
        m_burstFired = true;
    } else {
        // Returning before the accumulator grows means the waiting time is not saved up and
        // released as a rush at the start.
        if (m_cyclePosition < m_effectiveStartTime) {
            return;
        }
        // Unspent time is carried over, so low rates still spawn. At rate 20 and a step of 0.03
        // the first call gives 0.6, hence none; the second gives 1.2, hence one, and 0.01 remains.
        m_spawnAccumulator += dt;
        n = int32_t(m_spawnAccumulator * rate);
    }
    if (n <= 0) {
        return;
    }
    // The time for all n is taken off even if fewer fit below, so a full emitter does not build up
    // a debt. A rate of 0 has already returned with n = 0, before this division.
    m_spawnAccumulator -= float(n) / rate;

    const uint32_t room = m_capacity - m_count;
    CEntityParticleEmitter* master = GetMasterEmitter();
    if (!master) {
        const uint32_t total = uint32_t(n) < room ? uint32_t(n) : room;
        // The capacity test at the top leaves room for at least one, so total is not 0. Four
        // particles in a step of 0.04 are advanced by 0.005, 0.015, 0.025 and 0.035, which spreads
        // a steady stream evenly; a burst gets no offset.
        const float step = dt / float(total);
        float offset = step * 0.5f;
        for (uint32_t i = 0; i < total; ++i) {
            if (SpawnOneParticle(world)) {
                UpdateParticles(m_count - 1, m_count, burst ? 0.0f : offset);
            }
            offset += step;
        }
        return;
    }
    const uint32_t m = master->m_count;
    if (m == 0) {
        return;
    }
    // The product is formed in 64 bits because two large counts could overflow 32.
    const uint64_t wanted = uint64_t(m) * uint64_t(n);
    const uint32_t total = wanted < room ? uint32_t(wanted) : room;
    // Each master particle gets the same share and the remainder is dropped. With 4 master
    // particles, n = 3 and room for 10, the share is 2 and 8 are spawned; with less room than
    // master particles there are none.
    const uint32_t per = total / m;
    if (per == 0) {
        return;
    }
    const float offset = burst ? 0.0f : dt / float(per) * 0.5f;
    float matrix[16];
    // The copy keeps this emitter's rotation, while the translation is replaced by each master
    // particle's position.
    std::memcpy(matrix, world, sizeof(matrix));
    for (uint32_t k = 0; k < m; ++k) {
        const Vec3 at = master->GetRecord(k)->position;
        matrix[12] = at.x;
        matrix[13] = at.y;
        matrix[14] = at.z;
        for (uint32_t i = 0; i < per; ++i) {
            if (SpawnOneParticle(matrix)) {
                UpdateParticles(m_count - 1, m_count, offset);
            }
        }
    }
}

// Gives a position p relative to the emitter and a direction d for every shape but rain, which
// SpawnOneParticle handles itself.
void CEntityParticleEmitter::SampleSpawnShape(Vec3& p, Vec3& d) const {
    using namespace ParticleMath;
    using namespace ParticleSpawningLocal;
    const Vec3& s = m_spawnHalfSize;
    const Vec3& i = m_innerHalfSize;
    switch (m_spawnType) {
        case 1: {
            const float alpha = Uniform01() * kTwoPi;
            const float beta = Uniform01() * kPi;
            d = Vec3{std::cos(alpha) * std::sin(beta), std::sin(alpha) * std::sin(beta), std::cos(beta)};
            const float rx = Uniform(i.x, s.x);
            const float ry = Uniform(i.y, s.y);
            const float rz = Uniform(i.z, s.z);
            p = Vec3{d.x * rx, d.y * ry, d.z * rz};
            return;
        }
        case 2: {
            const float alpha = Uniform01() * kTwoPi;
            d = Vec3{std::cos(alpha), std::sin(alpha), 0.0f};
            // For the ring the x and y half sizes serve as the two radii, and z is half the
            // height.
            const float r = Uniform(s.x, s.y);
            p = Vec3{d.x * r, d.y * r, Uniform(-s.z, s.z)};
            return;
        }
        case 4:
            // Without a path the particle is born like the point shape's.
            p = m_spawnPathId >= 0 ? GetCurvesManager().Evaluate3D(m_spawnPathId, Uniform01()) : Vec3{0.0f, 0.0f, 0.0f};
            d = Vec3{0.0f, 0.0f, 1.0f};
            return;
        case 5:
            p = Vec3{0.0f, 0.0f, 0.0f};
            d = Vec3{0.0f, 0.0f, 1.0f};
            return;
        default:
            break;
    }
    if (m_slabCount <= 1) {
        const float x = Uniform(-s.x, s.x);
        const float y = Uniform(-s.y, s.y);
        p = Vec3{x, y, Uniform(-s.z, s.z)};
    } else {
        // Walks the running sum of the weights until it reaches the draw. With weights 2/7, 2/7,
        // 1/7 and so on, a draw of 0.6 passes 0.286 and 0.571 and stops at slab 2. If rounding
        // leaves the sum just short of the draw, slab 0 is taken.
        const float pick = Uniform01();
        uint32_t slab = 0;
        float sum = 0.0f;
        for (uint32_t k = 0; k < m_slabCount; ++k) {
            sum += m_slabWeights[k];
            if (sum >= pick) {
                slab = k;
                break;
            }
        }
        const SEntityBox& b = m_slabs[slab];
        const float x = Uniform(b.min.x, b.max.x);
        const float y = Uniform(b.min.y, b.max.y);
        p = Vec3{x, y, Uniform(b.min.z, b.max.z)};
    }
    const float length = Length(p);
    // Particles head outward from the centre; a point at the centre has no direction, so x is used
    // instead of dividing by zero.
    d = length <= 1e-7f ? Vec3{1.0f, 0.0f, 0.0f} : Scale(p, 1.0f / length);
}

// Claims the next free record and fills it. True means a record was added, even one born dead, so
// callers may then update the record at m_count - 1.
bool CEntityParticleEmitter::SpawnOneParticle(const float* matrix) {
    using namespace ParticleMath;
    using namespace ParticleSpawningLocal;
    if (!m_particles || m_count >= m_capacity) {
        return false;
    }
    const bool rain = m_spawnType == 3;
    Vec3 p{0.0f, 0.0f, 0.0f};
    Vec3 d{0.0f, 0.0f, 1.0f};
    float fallLength = 0.0f;
    // Asked before a record is claimed, so a drop that finds no place leaves m_count untouched.
    if (rain &&
        !GetRainSystem().SpawnDrop(m_spawnHalfSize.x, m_spawnHalfSize.y, Vec3{matrix[12], matrix[13], matrix[14]},
                                   m_rainIsSplash, m_rainMapZOffset, d, p, fallLength)) {
        return false;
    }
    ParticleRecord& r = *GetRecord(m_count);
    // The early return below depends on this clearing, as it leaves colour and frame unset.
    std::memset(&r, 0, sizeof(ParticleRecord));
    ++m_count;
    RefreshPreUpdateList();

    r.inverseLife = 1.0f / Uniform(m_lifeMin, m_lifeMax);
    r.sizeOffset = Uniform(-m_sizeRandomness, m_sizeRandomness);
    r.lightFlag = Uniform01() <= m_lightChance ? 1 : 0;
    const uint8_t flipU = Uniform01() <= m_flipChance.x ? 1 : 0;
    const uint8_t flipV = Uniform01() <= m_flipChance.y ? 2 : 0;
    r.flipFlags = uint8_t(flipU + flipV);
    const float sx = Uniform(m_angularSpeedMin.x, m_angularSpeedMax.x);
    const float sy = Uniform(m_angularSpeedMin.y, m_angularSpeedMax.y);
    r.angularSpeed = Vec3{sx, sy, Uniform(m_angularSpeedMin.z, m_angularSpeedMax.z)};
    const float ax = Uniform(m_angleMin.x, m_angleMax.x);
    const float ay = Uniform(m_angleMin.y, m_angleMax.y);
    r.angles = Vec3{ax, ay, Uniform(m_angleMin.z, m_angleMax.z)};

    if (!rain) {
        SampleSpawnShape(p, d);
        // These modes replace the shape's direction with a drawn vector that is not normalised, so
        // its length also scales the speed. A draw close to zero falls back to the minimum vector.
        if (m_velocitySourceMode == 1 || m_velocitySourceMode == 2) {
            const float vx = Uniform(m_localVelocityMin.x, m_localVelocityMax.x);
            const float vy = Uniform(m_localVelocityMin.y, m_localVelocityMax.y);
            d = Vec3{vx, vy, Uniform(m_localVelocityMin.z, m_localVelocityMax.z)};
            if (Length(d) < 0.001f) {
                d = m_localVelocityMin;
            }
        }
        const float cone = Uniform(m_coneMin, m_coneMax);
        const float azimuth = Uniform01() * kTwoPi;
        d = TiltByCone(d, cone, azimuth);
    }
    const float speed = (1.0f + Uniform(-m_speedRandomness, m_speedRandomness)) * m_speedMultiplier *
                        CurveValue(m_speedCurve, m_cyclePosition);
    const float sign = Uniform01() <= m_directionChance ? 1.0f : -1.0f;
    Vec3 velocity = Scale(d, speed * sign);
    // The drop's life is fitted to its fall and replaces the drawn one: a fall of 10 at speed 5
    // gives 0.5, a life of 2. An almost still drop keeps the drawn life.
    if (rain && Length(velocity) > 0.01f) {
        r.inverseLife = Length(velocity) / fallLength;
    }

    const bool worldSpace = m_worldSpace != 0;
    // A world-space emitter turns the velocity by its own rotation except in mode 2; a local-space
    // one turns it in mode 2 only.
    const bool turnVelocity = worldSpace ? m_velocitySourceMode != 2 : m_velocitySourceMode == 2;
    r.velocity = turnVelocity ? Rotate(matrix, velocity) : velocity;
    r.position = worldSpace ? TransformPoint(matrix, p) : p;

    // The integer reading switches the trace: a fraction such as 0.5 thins the collision tests but has no trace.
    if (worldSpace && m_spawnTraceLength > 0.0f && p_particles.GetInt() != 0) {
        // The trace runs backwards along the matrix's third axis, so it follows the emitter's tilt
        // and is not always straight down.
        const Vec3 axis{matrix[8], matrix[9], matrix[10]};
        const Vec3 to = Sub(r.position, Scale(axis, m_spawnTraceLength));
        Vec3 hit, normal;
        if (!ParticleLineTest(r.position, to, hit, normal)) {
            // Nothing below to stand on: born dead, gone at the next removal.
            r.age = 1.0f;
            return true;
        }
        r.position = hit;
    }

    // Variation is centred on 0.5, so zero randomness stores 128 in every channel.
    const float cr = Uniform(0.5f - m_colourRandomness.x, 0.5f + m_colourRandomness.x);
    const float cg = Uniform(0.5f - m_colourRandomness.y, 0.5f + m_colourRandomness.y);
    const float cb = Uniform(0.5f - m_colourRandomness.z, 0.5f + m_colourRandomness.z);
    const float ca = Uniform(0.5f - m_colourRandomness.w, 0.5f + m_colourRandomness.w);
    r.colourVariation = PackChannel(ca, 24) | PackChannel(cr, 16) | PackChannel(cg, 8) | PackChannel(cb, 0);
    r.luminanceOffset = Uniform(-m_luminanceRandomness, m_luminanceRandomness);

    const Vec3 worldPosition = TransformPoint(matrix, p);
    Vec3* trail = r.TrailPoints();
    // All trail points start at the birth place, so a new trail has no length and shows nothing
    // left from the record's previous use.
    for (uint32_t k = 0; k < m_trailPointCount; ++k) trail[k] = worldPosition;

    const int32_t framesPerSet = m_frameColumns * m_frameRows;
    if (framesPerSet > 1) {
        int32_t frame = int32_t(Fraction() * float(m_animationSets * m_animationSets)) * framesPerSet;
        // Without the random start a particle begins on the first frame of its set.
        if (m_animationInitialRandom) {
            frame += int32_t(Fraction() * float(framesPerSet));
        }
        r.frame = uint8_t(frame);
    }
    return true;
}
