// physkit::FootPlacementSolver: ground ray, eased ankle target, foot locking and the hip-knee-ankle solve.
#include "platform/physkit/PhysKitFootPlacement.h"

#include <algorithm>
#include <cmath>

#include "platform/physkit/PhysKitMath.h"

namespace physkit {

namespace FootPlacementLocal {

using namespace physkit::math;

// Places one foot in stages, each using the result of the one before: ground ray, eased state,
// ankle target, foot lock, knee bend, hip swing, foot tilt. The target is worked out partly in
// world space, where the ground and the lock live, and partly in model space, where the pose and
// the height limits live. Weight, ground height, plantedness and lock state carry over between
// calls, so one solver must serve one leg. The helpers above the solver blend points, rotations
// and single values.
Vector4 Lerp(const Vector4& a, const Vector4& b, float t) { return Add(a, Scale(Sub(b, a), t)); }
// A part of a rotation: the identity at 0, the rotation at 1.
Quaternion Partial(const Quaternion& q, float t) {
    // q and -q are the same rotation; the form with w >= 0 turns the shorter way, so a partial
    // turn never takes the long way round.
    Quaternion r = q.w < 0.0f ? Quaternion{-q.x, -q.y, -q.z, -q.w} : q;
    const float angle = 2.0f * std::acos(std::min(r.w, 1.0f));
    const float s = std::sqrt(std::max(0.0f, 1.0f - r.w * r.w));
    // Next to no rotation leaves no axis to divide out, so the identity stands in for it.
    if (s < 1e-6f) {
        return Quaternion{};
    }
    return AxisAngle({r.x / s, r.y / s, r.z / s, 0.0f}, angle * t);
}
Vector4 TransformPoint(const QsTransform& t, const Vector4& p) {
    return Add(RotateVector(t.rotation, {p.x * t.scale.x, p.y * t.scale.y, p.z * t.scale.z, 0.0f}), t.translation);
}
// Moves a clamped share of the remaining way per call: from 0 towards 1 with gain 0.2 it gives
// 0.2, then 0.36. Gain 0 holds the value and gain 1 jumps to the target.
float Ease(float current, float wanted, float gain) {
    return current + std::clamp(gain, 0.0f, 1.0f) * (wanted - current);
}

}  // namespace FootPlacementLocal

FootPlacementSolver::FootPlacementSolver(const Skeleton&, const FootPlacementSetup& setup) : m_setup(setup) {}

// Each call advances the eased state by one step, so call it once per step for the leg. An invalid
// bone index returns early with a reset output, leaving pose and state untouched.
void FootPlacementSolver::DoFootPlacement(const FootPlacementInput& input, FootPlacementOutput& output, Pose& pose) {
    using namespace FootPlacementLocal;
    output = FootPlacementOutput{};
    const int count = pose.GetBoneCount();
    if (m_setup.hip < 0 || m_setup.knee < 0 || m_setup.ankle < 0 || m_setup.hip >= count || m_setup.knee >= count ||
        m_setup.ankle >= count) {
        return;
    }
    const QsTransform& world = input.worldFromModel;
    const QsTransform modelFromWorld = InvertTransform(world);
    const Vector4 upWS = NormalisedOrKept(m_setup.worldUpWS);
    const Vector4 upMS = NormalisedOrKept(m_setup.modelUpMS);
    const Vector4 ankleMS = input.originalAnkleTransformMS.translation;
    const Vector4 ankleWS = TransformPoint(world, ankleMS);

    // The ground under the animated ankle.
    const Vector4 from = Add(ankleWS, Scale(upWS, m_setup.raycastDistanceUp));
    const Vector4 to = Sub(ankleWS, Scale(upWS, m_setup.raycastDistanceDown));
    float fraction = 1.0f;
    Vector4 normalWS = upWS;
    const bool hit = input.footPlacementOn && input.raycast && input.raycast->CastRay(from, to, fraction, normalWS);
    output.hitSomething = hit;
    // The caster may have written a normal even on a miss, so the up direction is put back.
    if (!hit) {
        normalWS = upWS;
    }
    const float groundHeight = Dot(Lerp(from, to, std::clamp(fraction, 0.0f, 1.0f)), upWS);

    // How planted the animated foot is: 1 at or below the planted height, 0 at or above the raised one.
    const float animatedHeight = Dot(ankleMS, upMS) - m_setup.originalGroundHeightMS;
    const float range = m_setup.footRaisedAnkleHeightMS - m_setup.footPlantedAnkleHeightMS;
    // With planted height 0.1 and raised height 0.3, an ankle at 0.2 gives (0.3 - 0.2) / 0.2 =
    // 0.5. Without a positive range the division is avoided and the foot is simply planted or not.
    const float planted = range > 0.0f
                              ? std::clamp((m_setup.footRaisedAnkleHeightMS - animatedHeight) / range, 0.0f, 1.0f)
                              : (animatedHeight <= m_setup.footPlantedAnkleHeightMS ? 1.0f : 0.0f);
    const float wantedWeight = hit ? 1.0f : 0.0f;
    // The first call takes the values as they are; easing from the zero defaults would drag the
    // foot in from height 0.
    if (!m_started) {
        m_started = true;
        m_weight = wantedWeight;
        m_groundHeight = groundHeight;
        m_planted = planted;
    } else {
        m_weight = Ease(m_weight, wantedWeight, input.onOffGain);
        // On a miss the last ground height is kept while the weight fades, so the foot leaves from
        // where it stood.
        if (hit) {
            m_groundHeight =
                Ease(m_groundHeight, groundHeight,
                     groundHeight > m_groundHeight ? input.groundAscendingGain : input.groundDescendingGain);
        }
        m_planted = Ease(m_planted, planted, planted > m_planted ? input.footPlantedGain : input.footRaisedGain);
    }

    // The ankle target: the ground plus the planted-to-animated height, within the ankle's range.
    const float above = m_planted * m_setup.footPlantedAnkleHeightMS + (1.0f - m_planted) * animatedHeight;
    // Only the height along up changes: with ground at 2.0, 0.1 above it and the ankle at 2.5, the
    // point moves by -0.4.
    const Vector4 targetWS = Add(ankleWS, Scale(upWS, m_groundHeight + above - Dot(ankleWS, upWS)));
    Vector4 targetMS = TransformPoint(modelFromWorld, targetWS);
    const float targetHeight = std::clamp(Dot(targetMS, upMS), m_setup.minAnkleHeightMS, m_setup.maxAnkleHeightMS);
    targetMS = Add(targetMS, Scale(upMS, targetHeight - Dot(targetMS, upMS)));

    // Foot locking: a fully planted foot keeps its world place; when it lifts it eases back to the animation.
    if (m_setup.useFootLocking && hit && m_planted >= 0.999f) {
        // The place is stored once, on the step the lock begins, and in world space so that it
        // stays put while the model moves.
        if (!m_locked) {
            m_locked = true;
            lockedWS = TransformPoint(world, targetMS);
        }
        const Vector4 heldMS = TransformPoint(modelFromWorld, lockedWS);
        // Only the horizontal place is held; the height still follows the eased ground target.
        targetMS = Add(heldMS, Scale(upMS, Dot(Sub(targetMS, heldMS), upMS)));
        unlockFromMS = targetMS;
        m_unlock = 0.0f;
    } else {
        if (m_locked) {
            m_locked = false;
        }
        // Starts at 1, so a foot that was never locked skips the blend.
        if (m_unlock < 1.0f) {
            m_unlock = Ease(m_unlock, 1.0f, input.footUnlockGain);
            // Easing nears 1 without landing on it, so the end is snapped. At gain 0.2 the
            // remainder shrinks by 0.8 a step and falls below 0.001 after 31 steps.
            m_unlock = m_unlock > 0.999f ? 1.0f : m_unlock;
            const Vector4 along = Scale(upMS, Dot(targetMS, upMS));
            const Vector4 flatTarget = Sub(targetMS, along);
            const Vector4 flatHeld = Sub(unlockFromMS, Scale(upMS, Dot(unlockFromMS, upMS)));
            targetMS = Add(Lerp(flatHeld, flatTarget, m_unlock), along);
        }
    }
    output.verticalError = Dot(Sub(targetMS, ankleMS), upMS);
    // At weight 0 the goal is the animated ankle itself, at 1 the full target.
    const Vector4 goal = Lerp(ankleMS, targetMS, m_weight);

    // Knee: bend about its hinge so that hip to ankle spans the distance to the goal, within the limits.
    const Vector4 hip = pose.GetBoneModel(m_setup.hip).translation;
    const QsTransform knee = pose.GetBoneModel(m_setup.knee);
    const Vector4 ankle = pose.GetBoneModel(m_setup.ankle).translation;
    const Vector4 thigh = Sub(knee.translation, hip);
    const Vector4 shin = Sub(ankle, knee.translation);
    const float l1 = Length(thigh), l2 = Length(shin);
    if (l1 > 1e-5f && l2 > 1e-5f) {
        const Vector4 axis = NormalisedOrKept(RotateVector(knee.rotation, m_setup.kneeAxisLS));
        const float bendNow = std::atan2(Dot(axis, Cross(thigh, shin)), Dot(thigh, shin));
        // Two bones can span only from |l1 - l2| to l1 + l2; lengths 0.5 and 0.4 reach 0.1 to 0.9.
        // The small margin keeps the leg just short of fully straight or folded.
        const float reach = std::clamp(Length(Sub(goal, hip)), std::fabs(l1 - l2) + 1e-5f, l1 + l2 - 1e-5f);
        // The law of cosines gives the angle inside the knee, and the bend is what is missing from
        // a half turn. With l1 = l2 = 0.5 and reach 0.7071 the cosine is 0, so both angles are 90
        // degrees.
        const float cosInside = std::clamp((l1 * l1 + l2 * l2 - reach * reach) / (2.0f * l1 * l2), -1.0f, 1.0f);
        float bend = 3.1415927f - std::acos(cosInside);
        const float minBend = std::acos(std::clamp(m_setup.cosineMinKneeAngle, -1.0f, 1.0f));
        const float maxBend = std::acos(std::clamp(m_setup.cosineMaxKneeAngle, -1.0f, 1.0f));
        bend = std::clamp(bend, std::min(minBend, maxBend), std::max(minBend, maxBend));
        QsTransform& kneeOut = pose.AccessBoneModel(m_setup.knee);
        // The pose already holds a bend of bendNow, so only the difference is turned, about the
        // axis in model space.
        kneeOut.rotation = Normalised(MultiplyQuaternions(AxisAngle(axis, bend - bendNow), kneeOut.rotation));

        // Hip: swing the whole leg so the ankle lies towards the goal.
        const Vector4 reached = NormalisedOrKept(Sub(pose.GetBoneModel(m_setup.ankle).translation, hip));
        const Vector4 wanted = NormalisedOrKept(Sub(goal, hip));
        if (Length(reached) > 0.5f && Length(wanted) > 0.5f) {
            QsTransform& hipOut = pose.AccessBoneModel(m_setup.hip);
            hipOut.rotation = Normalised(MultiplyQuaternions(Between(reached, wanted), hipOut.rotation));
        }
    }

    // Foot: the animated model rotation turned from the model's up onto the ground normal.
    const Vector4 normalMS = NormalisedOrKept(RotateVector(modelFromWorld.rotation, normalWS));
    const Quaternion tilt = Partial(Between(upMS, normalMS), m_weight);
    QsTransform& footOut = pose.AccessBoneModel(m_setup.ankle);
    // Written last and from the animated rotation, because the knee and hip turns have carried the
    // foot's own rotation along with them.
    footOut.rotation = Normalised(MultiplyQuaternions(tilt, input.originalAnkleTransformMS.rotation));
}

}  // namespace physkit
