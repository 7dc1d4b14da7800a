// physkit::FootPlacementSolver: ground ray, eased ankle target, foot locking and the hip-knee-ankle solve.
#include "platform/physkit/PhysKitFootPlacement.h"

#include <algorithm>
#include <cmath>

#include "platform/physkit/PhysKitMath.h"

namespace physkit {

namespace FootPlacementLocal {

using namespace physkit::math;

Vector4 Lerp(const Vector4& a, const Vector4& b, float t) { return Add(a, Scale(Sub(b, a), t)); }
// A part of a rotation: the identity at 0, the rotation at 1.
Quaternion Partial(const Quaternion& q, float t) {
    Quaternion r = q.w < 0.0f ? Quaternion{-q.x, -q.y, -q.z, -q.w} : q;
    const float angle = 2.0f * std::acos(std::min(r.w, 1.0f));
    const float s = std::sqrt(std::max(0.0f, 1.0f - r.w * r.w));
    if (s < 1e-6f) {
        return Quaternion{};
    }
    return AxisAngle({r.x / s, r.y / s, r.z / s, 0.0f}, angle * t);
}
Vector4 TransformPoint(const QsTransform& t, const Vector4& p) {
    return Add(RotateVector(t.rotation, {p.x * t.scale.x, p.y * t.scale.y, p.z * t.scale.z, 0.0f}), t.translation);
}
float Ease(float current, float wanted, float gain) {
    return current + std::clamp(gain, 0.0f, 1.0f) * (wanted - current);
}

}  // namespace FootPlacementLocal

FootPlacementSolver::FootPlacementSolver(const Skeleton&, const FootPlacementSetup& setup) : setup_(setup) {}

void FootPlacementSolver::DoFootPlacement(const FootPlacementInput& input, FootPlacementOutput& output, Pose& pose) {
    using namespace FootPlacementLocal;
    output = FootPlacementOutput{};
    const int count = pose.GetBoneCount();
    if (setup_.hip < 0 || setup_.knee < 0 || setup_.ankle < 0 || setup_.hip >= count || setup_.knee >= count ||
        setup_.ankle >= count) {
        return;
    }
    const QsTransform& world = input.worldFromModel;
    const QsTransform modelFromWorld = InvertTransform(world);
    const Vector4 upWS = NormalisedOrKept(setup_.worldUpWS);
    const Vector4 upMS = NormalisedOrKept(setup_.modelUpMS);
    const Vector4 ankleMS = input.originalAnkleTransformMS.translation;
    const Vector4 ankleWS = TransformPoint(world, ankleMS);

    // The ground under the animated ankle.
    const Vector4 from = Add(ankleWS, Scale(upWS, setup_.raycastDistanceUp));
    const Vector4 to = Sub(ankleWS, Scale(upWS, setup_.raycastDistanceDown));
    float fraction = 1.0f;
    Vector4 normalWS = upWS;
    const bool hit = input.footPlacementOn && input.raycast && input.raycast->CastRay(from, to, fraction, normalWS);
    output.hitSomething = hit;
    if (!hit) {
        normalWS = upWS;
    }
    const float groundHeight = Dot(Lerp(from, to, std::clamp(fraction, 0.0f, 1.0f)), upWS);

    // How planted the animated foot is: 1 at or below the planted height, 0 at or above the raised one.
    const float animatedHeight = Dot(ankleMS, upMS) - setup_.originalGroundHeightMS;
    const float range = setup_.footRaisedAnkleHeightMS - setup_.footPlantedAnkleHeightMS;
    const float planted = range > 0.0f
                              ? std::clamp((setup_.footRaisedAnkleHeightMS - animatedHeight) / range, 0.0f, 1.0f)
                              : (animatedHeight <= setup_.footPlantedAnkleHeightMS ? 1.0f : 0.0f);
    const float wantedWeight = hit ? 1.0f : 0.0f;
    if (!started_) {
        started_ = true;
        weight_ = wantedWeight;
        groundHeight_ = groundHeight;
        planted_ = planted;
    } else {
        weight_ = Ease(weight_, wantedWeight, input.onOffGain);
        if (hit) {
            groundHeight_ = Ease(groundHeight_, groundHeight,
                                 groundHeight > groundHeight_ ? input.groundAscendingGain : input.groundDescendingGain);
        }
        planted_ = Ease(planted_, planted, planted > planted_ ? input.footPlantedGain : input.footRaisedGain);
    }

    // The ankle target: the ground plus the planted-to-animated height, within the ankle's range.
    const float above = planted_ * setup_.footPlantedAnkleHeightMS + (1.0f - planted_) * animatedHeight;
    const Vector4 targetWS = Add(ankleWS, Scale(upWS, groundHeight_ + above - Dot(ankleWS, upWS)));
    Vector4 targetMS = TransformPoint(modelFromWorld, targetWS);
    const float targetHeight = std::clamp(Dot(targetMS, upMS), setup_.minAnkleHeightMS, setup_.maxAnkleHeightMS);
    targetMS = Add(targetMS, Scale(upMS, targetHeight - Dot(targetMS, upMS)));

    // Foot locking: a fully planted foot keeps its world place; when it lifts it eases back to the animation.
    if (setup_.useFootLocking && hit && planted_ >= 0.999f) {
        if (!locked_) {
            locked_ = true;
            lockedWS = TransformPoint(world, targetMS);
        }
        const Vector4 heldMS = TransformPoint(modelFromWorld, lockedWS);
        targetMS = Add(heldMS, Scale(upMS, Dot(Sub(targetMS, heldMS), upMS)));
        unlockFromMS = targetMS;
        unlock_ = 0.0f;
    } else {
        if (locked_) {
            locked_ = false;
        }
        if (unlock_ < 1.0f) {
            unlock_ = Ease(unlock_, 1.0f, input.footUnlockGain);
            unlock_ = unlock_ > 0.999f ? 1.0f : unlock_;
            const Vector4 along = Scale(upMS, Dot(targetMS, upMS));
            const Vector4 flatTarget = Sub(targetMS, along);
            const Vector4 flatHeld = Sub(unlockFromMS, Scale(upMS, Dot(unlockFromMS, upMS)));
            targetMS = Add(Lerp(flatHeld, flatTarget, unlock_), along);
        }
    }
    output.verticalError = Dot(Sub(targetMS, ankleMS), upMS);
    const Vector4 goal = Lerp(ankleMS, targetMS, weight_);

    // Knee: bend about its hinge so that hip to ankle spans the distance to the goal, within the limits.
    const Vector4 hip = pose.GetBoneModel(setup_.hip).translation;
    const QsTransform knee = pose.GetBoneModel(setup_.knee);
    const Vector4 ankle = pose.GetBoneModel(setup_.ankle).translation;
    const Vector4 thigh = Sub(knee.translation, hip);
    const Vector4 shin = Sub(ankle, knee.translation);
    const float l1 = Length(thigh), l2 = Length(shin);
    if (l1 > 1e-5f && l2 > 1e-5f) {
        const Vector4 axis = NormalisedOrKept(RotateVector(knee.rotation, setup_.kneeAxisLS));
        const float bendNow = std::atan2(Dot(axis, Cross(thigh, shin)), Dot(thigh, shin));
        const float reach = std::clamp(Length(Sub(goal, hip)), std::fabs(l1 - l2) + 1e-5f, l1 + l2 - 1e-5f);
        const float cosInside = std::clamp((l1 * l1 + l2 * l2 - reach * reach) / (2.0f * l1 * l2), -1.0f, 1.0f);
        float bend = 3.1415927f - std::acos(cosInside);
        const float minBend = std::acos(std::clamp(setup_.cosineMinKneeAngle, -1.0f, 1.0f));
        const float maxBend = std::acos(std::clamp(setup_.cosineMaxKneeAngle, -1.0f, 1.0f));
        bend = std::clamp(bend, std::min(minBend, maxBend), std::max(minBend, maxBend));
        QsTransform& kneeOut = pose.AccessBoneModel(setup_.knee);
        kneeOut.rotation = Normalised(MultiplyQuaternions(AxisAngle(axis, bend - bendNow), kneeOut.rotation));

        // Hip: swing the whole leg so the ankle lies towards the goal.
        const Vector4 reached = NormalisedOrKept(Sub(pose.GetBoneModel(setup_.ankle).translation, hip));
        const Vector4 wanted = NormalisedOrKept(Sub(goal, hip));
        if (Length(reached) > 0.5f && Length(wanted) > 0.5f) {
            QsTransform& hipOut = pose.AccessBoneModel(setup_.hip);
            hipOut.rotation = Normalised(MultiplyQuaternions(Between(reached, wanted), hipOut.rotation));
        }
    }

    // Foot: the animated model rotation turned from the model's up onto the ground normal.
    const Vector4 normalMS = NormalisedOrKept(RotateVector(modelFromWorld.rotation, normalWS));
    const Quaternion tilt = Partial(Between(upMS, normalMS), weight_);
    QsTransform& footOut = pose.AccessBoneModel(setup_.ankle);
    footOut.rotation = Normalised(MultiplyQuaternions(tilt, input.originalAnkleTransformMS.rotation));
}

}  // namespace physkit
