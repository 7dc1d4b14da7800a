// The lightning bolt simulation: point layout, wander, blink cycle, arm clock, texture slots, traces, effects.
#include <cmath>

#include "core/CrtRand.h"
#include "world/World.h"
#include "world/effects/EntityLightning.h"
#include "world/effects/LightningMath.h"

using namespace LightningMath;

namespace EntityLightningBoltLocal {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// d tilted by theta about t = (d x e) x d, then spun about d by phi.
Vec3 TiltAndSpin(const Vec3& d, float theta, float phi) {
    // Quaternions are stored w first and hold half the angle: theta = pi / 2 gives w = cos(pi / 4)
    // = 0.707. The tilt has to act before the spin, because a spin about d leaves d itself
    // unchanged and phi would then have no effect.
    const Vec3 t = Cross(Cross(d, SmallestAxis(d)), d);
    const float st = std::sin(theta * 0.5f), sp = std::sin(phi * 0.5f);
    const Vec4 qt{std::cos(theta * 0.5f), st * t.x, st * t.y, st * t.z};
    const Vec4 qs{std::cos(phi * 0.5f), sp * d.x, sp * d.y, sp * d.z};
    return LightningMath::Rotate(ParticleMath::QuaternionProduct(qt, qs), d);
}

}  // namespace EntityLightningBoltLocal

// A draw of 32767 maps to exactly 1, so the upper end is included.
float LightningRandomUnit() { return float(CrtRand()) / 32767.0f; }

// Equal bounds still consume a draw, so setting a range to a constant does not shift the draws
// that follow. The bounds are not ordered or clamped.
float LightningRandomRange(float minimum, float maximum) {
    return minimum + LightningRandomUnit() * (maximum - minimum);
}

// --- Directions

Vec3 CEntityLightning::RandomPerpendicular(const Vec3& d) {
    const float phi = EntityLightningBoltLocal::kTwoPi * LightningRandomUnit();
    return EntityLightningBoltLocal::TiltAndSpin(d, EntityLightningBoltLocal::kHalfPi, phi);
}

// Theta is drawn first, then phi, in separate statements because C++ leaves the evaluation order
// of arguments open. Theta is uniform in angle, not in area, so directions crowd towards the axis.
// Expects a unit d.
Vec3 CEntityLightning::GetRandFromCone(const Vec3& d, float minAngle, float maxAngle) {
    const float theta = LightningRandomRange(minAngle, maxAngle);
    const float phi = EntityLightningBoltLocal::kTwoPi * LightningRandomUnit();
    return EntityLightningBoltLocal::TiltAndSpin(d, theta, phi);
}

Vec4 CEntityLightning::OrientationFromDirection(const Vec3& d) {
    Vec3 z = d;
    if (Length(d) > kTiny) {
        z = Scale(d, 1.0f / Length(d));
    }
    // This double product equals z * (e . z) - e, the negated part of the helper axis e that is
    // perpendicular to z. It is shorter than 1 unless e is already perpendicular, hence the second
    // normalisation.
    Vec3 x = Cross(Cross(SmallestAxis(z), z), z);
    if (Length(x) > kTiny) {
        x = Scale(x, 1.0f / Length(x));
    }
    const Vec3 y = Cross(z, x);
    // The rows are the axes x, y, z. With y = z x x the basis is right-handed, and the local z
    // axis ends up along d.
    const float m[16] = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1};
    return QuaternionFromWorldMatrix(m);
}

// Takes two draws, u before v. u is 0 or 0.5 and v is 0.2 or 0.4, which makes four possible cells.
Vec2 CEntityLightning::RandomAtlasCell() {
    const float u = 0.5f * float(CrtRand() % 2);
    const float v = 0.2f * float((CrtRand() % 2) + 1);
    return Vec2{u, v};
}

// --- Bolt

CEntityLightning::CLightning::CLightning(CEntityLightning* m_owner, int32_t m_index) : owner(m_owner), index(m_index) {}

int32_t CEntityLightning::CLightning::PointCount(float segmentLength, float pathLength) {
    if (!(segmentLength > 0.0f)) {
        return 3;
    }
    float c = segmentLength / pathLength;
    // The negated comparisons also catch NaN, which would pass a plain c > 0.5 test. The floor of
    // 3 points matters to the callers: they divide by n - 1 and read points[1] and points[n - 2].
    if (!(c <= 0.5f) || !(pathLength > 0.0f)) {
        c = 0.5f;  // also a zero path length (c infinite) and a curve not measured yet
    }
    // Segment 1 on path 16 gives c = 0.0625 and 17 points. c is a rounded float: 1 / 6 rounds up,
    // its reciprocal falls just below 6, and the result is 6 points. The cap is tested in double
    // because converting an oversized value to int32_t is undefined.
    const double n = 1.0 - std::trunc(-1.0 / double(c));
    return n > double(kMaxPoints) ? kMaxPoints : int32_t(n);
}

// With a curve set, the end positions and handles play no part. Otherwise the handles are offsets
// from their ends, not positions; at t = 0.5 the four control points weigh 1/8, 3/8, 3/8 and 1/8.
Vec3 CEntityLightning::CLightning::EvaluatePath(float t) const {
    if (owner->m_curve) {
        Vec3 out{0, 0, 0};
        owner->m_curve->Evaluate(out, t, Vec3{1.0f, 1.0f, 1.0f});
        return out;
    }
    const Vec3& p0 = owner->m_startPosition;
    const Vec3 p1 = Add(p0, startHandle);
    const Vec3& p3 = owner->m_endPosition;
    const Vec3 p2 = Add(p3, endHandle);
    const float s = 1.0f - t;
    return Add(Add(Scale(p0, s * s * s), Scale(p1, 3.0f * t * s * s)),
               Add(Scale(p2, 3.0f * t * t * s), Scale(p3, t * t * t)));
}

void CEntityLightning::CLightning::Generate() {
    time = 0.0f;
    hidden = true;
    // Zero durations make the first Update with dt >= 0 start a blink cycle at once and show the
    // bolt. The zero arm interval likewise only draws the first real interval there, without
    // counting an arm.
    cycleTimer = visibleDuration = cycleDuration = 0.0f;
    armTimer = armInterval = 0.0f;
    pendingArms = 0;
    nextArmKey = 0;
    textureSlotsUsed = 0;
    drawLast = 0;

    // The Bezier's length is estimated as 1.5 times the straight distance. Ends 4 apart with
    // segment length 0.75 give 6, c = 0.125 and 9 points.
    float length = 1.5f * Length(Sub(owner->m_endPosition, owner->m_startPosition));
    if (owner->m_curve) {
        length = 0.0f;
        if (owner->m_curve->nodes.Count() >= 2) {
            Vec3 unused{0, 0, 0};
            owner->m_curve->Evaluate(unused, 0.5f, Vec3{1.0f, 1.0f, 1.0f});  // builds the samples when due
            length = owner->m_curve->length;
        }
    }
    const int32_t n = PointCount(owner->m_segmentLength, length);
    points.Clear();
    points.Reserve(uint32_t(n));
    for (int32_t i = 0; i < n; ++i) points.Add(CPoint{});

    // The handles must be set before the first EvaluatePath, which reads them.
    startHandle = startHandleNew = owner->m_startNormal;
    endHandle = endHandleNew = owner->m_endNormal;

    CPoint& first = points[0];
    // A new cycle starts from the previous target, so "to" is seeded here; otherwise the first
    // move would start at the local origin.
    first.to = first.current = EvaluatePath(0.0f);
    CPoint& last = points[uint32_t(n - 1)];
    last.to = last.current = EvaluatePath(1.0f);
    // Timer and period are both 0, so this call goes straight to a new cycle. The ends go first
    // because their cycle draws the handles that shape the path on which the inner points are then
    // placed.
    UpdatePoint(0, 0.0f);
    UpdatePoint(n - 1, 0.0f);
    for (int32_t i = 1; i < n - 1; ++i) {
        CPoint& p = points[uint32_t(i)];
        p.to = p.current = EvaluatePath(float(i) / float(n - 1));
        UpdatePoint(i, 0.0f);
    }
}

// Shifts each point by the change of its base, so its wander offset and running cycle survive. A
// base going from (1, 0, 0) to (3, 0, 0) takes current (1, 0.2, 0) to (3, 0.2, 0).
void CEntityLightning::CLightning::Rebase() {
    const int32_t n = PointCount();
    for (int32_t i = 0; i < n; ++i) {
        CPoint& p = points[uint32_t(i)];
        const Vec3 newBase = EvaluatePath(float(i) / float(n - 1));
        const Vec3 offset = Sub(newBase, p.base);
        p.current = Add(p.current, offset);
        p.from = Add(p.from, offset);
        p.to = Add(p.to, offset);
        p.base = newBase;
    }
}

// A cycle moves the point from "from" to "to" during moveDuration, rests there until period, then
// starts the next one. At dt = 0.01 the timer gains 0.02 a step, so a period of 0.5 lasts about 25
// steps, not 50.
void CEntityLightning::CLightning::UpdatePoint(int32_t i, float dt) {
    const int32_t n = PointCount();
    CPoint& p = points[uint32_t(i)];
    p.timer += dt;
    // An undefined move time (a still end point with a zero speed range: 0 / 0) ends the cycle at once; the test
    // is explicit rather than left to comparisons with NaN.
    if (!std::isnan(p.period) && p.timer < p.period) {
        p.timer += dt;  // a point in its cycle runs at twice the frame time
        // The strict test also keeps a zero moveDuration out of the division: the point goes
        // directly to its target.
        if (p.timer < p.moveDuration) {
            const float s = p.timer / p.moveDuration;
            p.current = Lerp(p.from, p.to, s);
            if (i == 0) {
                startHandle = Lerp(startHandleNew, startHandleOld, s);
            } else if (i == n - 1) {
                endHandle = Lerp(endHandleNew, endHandleOld, s);
            }
        } else {
            p.current = p.to;
        }
        // Inner points follow the wander of the ends, weighted by nearness. If the start has
        // wandered by +0.4 in y and the end by nothing, a point at u = 0.25 shifts by +0.3.
        // current was recomputed just above, so the shift does not accumulate. Update goes in
        // index order, so the last point still has its previous step's position here.
        if (i > 0 && i < n - 1) {
            const float u = float(i) / float(n - 1);
            const Vec3 dS = Sub(owner->m_startPosition, points[0].current);
            const Vec3 dE = Sub(owner->m_endPosition, points[uint32_t(n - 1)].current);
            p.current = Sub(p.current, Lerp(dS, dE, u));
        }
        return;
    }
    // The new cycle leaves current alone; the point starts moving on its next step.
    NewPointCycle(i);
}

// An end point takes six draws here and an inner point four. Adding, removing or reordering one
// changes every later random value.
void CEntityLightning::CLightning::NewPointCycle(int32_t i) {
    const int32_t n = PointCount();
    CPoint& p = points[uint32_t(i)];
    const CEntityLightning& o = *owner;
    if (i == 0 || i == n - 1) {
        const bool start = i == 0;
        const Vec3& normal = start ? o.m_startNormal : o.m_endNormal;
        const Vec3& end = start ? o.m_startPosition : o.m_endPosition;
        p.direction = RandomPerpendicular(NormaliseOrX(normal));
        p.from = p.to;
        p.base = end;
        p.to = Add(end, Scale(p.direction, start ? o.m_startRadius : o.m_endRadius));
        // A jump makes the distance 0, so with a non-zero speed the move takes no time and the
        // point appears at its new target. A chance of 0 never jumps.
        if (LightningRandomUnit() < (start ? o.m_startJumpChance : o.m_endJumpChance)) {
            p.from = p.to;
        }
        const float length = Length(normal);
        Vec3& handleOld = start ? startHandleOld : endHandleOld;
        Vec3& handleNew = start ? startHandleNew : endHandleNew;
        Vec3& handle = start ? startHandle : endHandle;
        handleOld = handleNew;
        // A zero handle stays zero (its direction would be 0 / 0).
        const Vec3 axis = length > 0.0f ? Scale(normal, 1.0f / length) : Vec3{1.0f, 0.0f, 0.0f};
        // The cone works on a direction, so the length is divided out before and multiplied back
        // after. A zero normal still takes both draws.
        handle = handleNew = Scale(GetRandFromCone(axis, 0.0f, start ? o.m_startMaxCone : o.m_endMaxCone), length);
        const SRange& speed = start ? o.m_startMoveSpeed : o.m_endMoveSpeed;
        // Distance over speed: 0.4 at speed 2 takes 0.2 s. Speed 0 with distance left gives an
        // infinite duration, so the point stays at "from" and its cycle does not end.
        p.moveDuration = Length(Sub(p.from, p.to)) / LightningRandomRange(speed.min, speed.max);
    } else {
        const float u = float(i) / float(n - 1);
        const Vec3 b = EvaluatePath(u);
        const Vec3 a = EvaluatePath(float(i - 1) / float(n - 1));
        p.direction = RandomPerpendicular(NormaliseOrX(Sub(b, a)));
        p.from = p.to;
        p.base = b;
        const float r = LightningRandomUnit() - 0.5f;
        // Half the amplitude is a sine over time, nearly in phase along the bolt since 0.1 * u is
        // at most 0.1; the other half is random. The factor stays within -1 to 1: sine 1 and r =
        // 0.25 give 0.75, or 0.3 for a distance of 0.4.
        p.to = Add(b, Scale(p.direction, o.m_segmentMaxMoveDist * (0.5f * std::sin(0.1f * u + time) + r)));
        p.moveDuration = LightningRandomRange(o.m_segmentMoveTime.min, o.m_segmentMoveTime.max);
    }
    p.period = LightningRandomRange(o.m_segmentNotMoveTime.min, o.m_segmentNotMoveTime.max) + p.moveDuration;
    p.timer = 0.0f;
}

void CEntityLightning::CLightning::UpdateTextureSlot(int32_t slot, float dt) {
    if (slot < 0 || uint32_t(slot) >= kTextureSlotCount) {
        return;
    }
    CTextureSlot& s = textureSlots[slot];
    const CEntityLightning& o = *owner;
    s.timer += dt;
    if (s.timer >= s.period) {
        // An x of -1 marks a slot that has not rolled yet, as real cells have 0 or 0.5 there.
        // Later rolls promote the announced next cell, so a blend ends on the cell that is shown
        // next.
        s.cell = s.nextCell.x != -1.0f ? s.nextCell : RandomAtlasCell();
        s.nextCell = RandomAtlasCell();
        s.timer = 0.0f;
        s.holdTime = LightningRandomRange(o.m_segmentShowTime.min, o.m_segmentShowTime.max);
        s.period = LightningRandomRange(o.m_segmentBlendTime.min, o.m_segmentBlendTime.max) + s.holdTime;
    }
    s.flickerTimer += dt;
    if (s.flickerTimer >= s.flickerPeriod) {
        s.flickerTimer = 0.0f;
        s.flickerPeriod = 0.25f * LightningRandomUnit() + 0.05f;
        s.flickerValue = LightningRandomUnit();
    }
}

bool CEntityLightning::CLightning::Update(float dt) {
    CEntityLightning& o = *owner;
    const int32_t n = PointCount();
    // 1. Blink cycle.
    const bool wasHidden = hidden;
    cycleTimer += dt;
    // Visible 1 and hidden 0.5 show the bolt for the first 1 s of every 1.5 s. With a hidden range
    // of 0 the other branch never hides it. Overshoot past the cycle is dropped.
    if (cycleTimer >= cycleDuration) {
        hidden = false;
        cycleTimer = 0.0f;
        visibleDuration = LightningRandomRange(o.m_visibleTime.min, o.m_visibleTime.max);
        cycleDuration = visibleDuration + LightningRandomRange(o.m_hiddenTime.min, o.m_hiddenTime.max);
    } else {
        hidden = cycleTimer >= visibleDuration;
    }
    // 2. Arms age and die.
    for (TMapIterator<int32_t, CArm, TaggedAllocator<MEMTAG_ENTITY>> it(arms); !it.IsEnd(); it.Advance()) {
        CArm& arm = (*it).value;
        arm.age += dt;
        if (arm.age >= arm.total) {
            arms.Remove((*it).key);
        }
    }
    // 3. Arm clock; a remainder beyond whole intervals is dropped.
    armTimer += dt;
    if (armTimer >= armInterval) {
        // A zero interval would never end the loop, so it counts no arm. A timer of 0.25 with
        // interval 0.1 counts two. Arms also fall due while the bolt is hidden.
        if (armInterval > 0.0f) {
            do {
                pendingArms += 1;
                armTimer -= armInterval;
            } while (armTimer >= armInterval);
        }
        armTimer = 0.0f;
        armInterval = LightningRandomRange(o.m_armTimeBetween.min, o.m_armTimeBetween.max);
    }
    if (n == 0) {
        return true;
    }
    // 4. World positions (before the points move).
    for (CPoint& p : points) {
        // Taken before UpdatePoint runs, so the bounds and the traces below use the positions from
        // the start of this step.
        p.world = o.ToWorld(p.current);
        o.m_bounds.AddPoint(p.world);
    }
    // 5 - 7.
    for (int32_t slot = 0; slot < textureSlotsUsed; ++slot) UpdateTextureSlot(slot, dt);
    time += dt;
    for (int32_t i = 0; i < n; ++i) UpdatePoint(i, dt);
    // 8 - 11. Effect anchors, cut by the traces.
    startFxPosition = points[0].current;
    // Both directions point from their end into the bolt.
    Vec3 dStart = NormaliseOrX(Sub(points[1].current, points[0].current));
    endFxPosition = points[uint32_t(n - 1)].current;
    Vec3 dEnd = NormaliseOrX(Sub(points[uint32_t(n - 2)].current, points[uint32_t(n - 1)].current));
    // Resets the drawn range to the whole bolt, so a cut made by an earlier step's trace does not
    // persist.
    drawLast = n - 1;
    drawLastFraction = 1.0f;
    TraceEnds(dStart, dEnd);
    startFxRotation = OrientationFromDirection(dStart);
    endFxRotation = OrientationFromDirection(dEnd);
    // 12. Effects follow only a shown bolt.
    if (!hidden) {
        PlaceEffects();
    }
    // 13.
    if (hidden != wasHidden && o.m_ownerId != -1) {
        // States are compared once per step, so a hidden phase that falls entirely between two
        // steps queues nothing.
        o.m_pendingEvents.Add(CVisibilityEvent{index, hidden});
    }
    return true;
}

void CEntityLightning::CLightning::TraceEnds(Vec3& dStart, Vec3& dEnd) {
    CEntityLightning& o = *owner;
    const int32_t n = PointCount();
    if (!s_castRay) {
        return;
    }
    Vec3 hit{0, 0, 0}, normal{0, 0, 0};
    float fraction = 1.0f;
    if (o.m_startFxTrace) {
        // Searches from the middle back to the start, so the hit nearest the middle wins. With 9
        // points the segments tried are 4-5, 3-4, down to 0-1.
        for (int32_t k = n / 2; k >= 0; --k) {
            if (k + 1 >= n) {
                continue;
            }
            if (s_castRay(points[uint32_t(k)].world, points[uint32_t(k + 1)].world, kTraceLayerMask, hit, normal,
                          fraction)) {
                startFxPosition = InverseRotate(o.m_worldRotation, Sub(hit, o.m_worldPosition));
                // The average of surface normal and bolt direction need not have unit length,
                // since OrientationFromDirection normalises it.
                dStart = Scale(Add(normal, dStart), 0.5f);
                break;
            }
        }
    }
    if (o.m_endFxTrace) {
        for (int32_t k = o.m_endFxTraceFromStart ? 0 : n / 2; k <= n - 2; ++k) {
            if (s_castRay(points[uint32_t(k)].world, points[uint32_t(k + 1)].world, kTraceLayerMask, hit, normal,
                          fraction)) {
                // A hit a quarter of the way along segment 5-6 gives drawLast 6 and fraction 0.25.
                // The start trace moves only its anchor and leaves the drawn range alone.
                drawLastFraction = fraction;
                drawLast = k + 1;
                endFxPosition = InverseRotate(o.m_worldRotation, Sub(hit, o.m_worldPosition));
                dEnd = Scale(Add(normal, dEnd), 0.5f);
                break;
            }
        }
    }
}

void CEntityLightning::CLightning::PlaceEffects() {
    CEntityLightning& o = *owner;
    if (!g_world) {
        return;
    }
    const bool global = o.m_fxGlobalPosition;
    auto place = [&](int32_t id, const Vec3& position, const Vec4& rotation) {
        // Effects are held by id and looked up on every placement, so one that is not found is
        // skipped. Id 0 means none.
        CEntity* fx = id != 0 ? g_world->GetEntity(id) : nullptr;
        if (!fx) {
            return;
        }
        if (global) {
            fx->SetLocalTransform(o.ToWorld(position), ParticleMath::QuaternionProduct(rotation, o.m_worldRotation));
        } else {
            fx->SetLocalTransform(position, rotation);
        }
    };
    place(startFx, startFxPosition, startFxRotation);
    place(endFx, endFxPosition, endFxRotation);
    const int64_t step = int64_t(o.m_segmentFxGap) + 1;
    for (uint32_t j = 0; j < segmentFx.Count(); ++j) {
        // The first effect sits one step in, not on point 0: a gap of 1 uses points 2, 4, 6. The
        // 64-bit product keeps a large gap from overflowing.
        const int64_t at = step * int64_t(j + 1);
        // More effects than GetSegmentFxCount allows would sit past the last point: they are skipped.
        if (at < 0 || at >= int64_t(points.Count())) {
            continue;
        }
        CEntity* fx = segmentFx[j] != 0 ? g_world->GetEntity(segmentFx[j]) : nullptr;
        if (fx) {
            const CPoint& p = points[uint32_t(at)];
            // Only the position is set; the effect keeps its own rotation.
            fx->SetPosition(global ? p.world : p.current);
        }
    }
}
