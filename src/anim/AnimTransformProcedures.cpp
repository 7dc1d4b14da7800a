// Bone transform procedures: the rotation's speed easing and angle wrap, the look-at's frame and blend.
#include "anim/AnimTransformProcedures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/AnimQuatMath.h"
#include "anim/AnimatedSkeleton.h"
#include "entity/EntityBase.h"

namespace AnimTransformProceduresLocal {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kInverseTwoPi = 0.15915494f;

}  // namespace AnimTransformProceduresLocal

// --- Rotation ----------------------------------------------------------------------------------------------

float CAnimTransformProcedureRotation::WrapAngle(float angle) {
    using namespace AnimTransformProceduresLocal;
    // Truncation drops whole turns and leaves less than one turn of either sign, so a single
    // correction below is enough: 10 rad is 1.59 turns, leaves 3.717, and the last branch makes
    // that -2.566.
    angle -= std::trunc(angle * kInverseTwoPi) * kTwoPi;
    if (angle < -kPi) {
        angle += kTwoPi;
    } else if (angle > kPi) {
        angle -= kTwoPi;
    }
    return angle;
}

// The initialisers run in the order the fields are declared, so `speed` is already in radians per
// second when the three fields after it copy it. Moving `speed` below them in the class would make
// them read an unset value.
CAnimTransformProcedureRotation::CAnimTransformProcedureRotation(const Vec3& axisGiven, float angleDegrees,
                                                                 float speedDegrees)
    : axis{axisGiven.x, axisGiven.y, axisGiven.z, 0.0f},
      angle(WrapAngle(angleDegrees * AnimTransformProceduresLocal::kDegreesToRadians)),
      speed(speedDegrees * AnimTransformProceduresLocal::kDegreesToRadians),
      targetSpeed(speed),
      acceleration(speed),
      deceleration(speed) {}

bool CAnimTransformProcedureRotation::SetFloat(const char* name, float value) {
    const float radians = value * AnimTransformProceduresLocal::kDegreesToRadians;
    if (std::strcmp(name, "Speed") == 0) {
        // Setting both leaves Advance nothing to ease, so the new speed holds at once.
        // "TargetSpeed" alone lets the current speed drift towards it.
        speed = targetSpeed = radians;
    } else if (std::strcmp(name, "TargetSpeed") == 0) {
        targetSpeed = radians;
    } else if (std::strcmp(name, "Acceleration") == 0) {
        // Kept as a magnitude because Advance supplies the direction itself, adding acceleration
        // and subtracting deceleration.
        acceleration = std::fabs(radians);
    } else if (std::strcmp(name, "Deceleration") == 0) {
        deceleration = std::fabs(radians);
    } else {
        return false;
    }
    return true;
}

// The speed is eased first and the angle then moves by the new speed. The min and max stop the
// speed at its target: from 1 towards 2 at acceleration 4, a dt of 0.5 would reach 3 but gives 2,
// and the angle grows by 1. Acceleration serves any rise in the signed speed, so it also slows a
// negative spin.
void CAnimTransformProcedureRotation::Advance(float dt) {
    if (targetSpeed > speed) {
        speed = std::min(speed + acceleration * dt, targetSpeed);
    } else if (targetSpeed < speed) {
        speed = std::max(speed - deceleration * dt, targetSpeed);
    }
    angle = WrapAngle(angle + dt * speed);
}

void CAnimTransformProcedureRotation::Apply(CEntityBase*, physkit::QsTransform& t) {
    using namespace AnimQuatMath;
    // The axis is held in the bone's local frame, so the bone's current rotation carries it over
    // before the turn is built. `angle` is the total gathered by Advance, not one frame's step.
    const Vector4 turned = NormalisedOrKept(physkit::RotateVector(t.rotation, axis));
    t.rotation = physkit::MultiplyQuaternions(t.rotation, AxisAngle(turned, angle));
}

// --- Look-at -----------------------------------------------------------------------------------------------

bool (*CAnimTransformProcedureLookAt::s_attachmentWorldPosition)(CEntityBase*, const String&, Vec3&) = nullptr;

// The axis numbers go through unsigned modulo 3, so any int lands on 0, 1 or 2 and can index the
// rows in Apply: 4 becomes 1 and -1 becomes 0.
CAnimTransformProcedureLookAt::CAnimTransformProcedureLookAt(int32_t target, const char* attachmentName,
                                                             const Vec3& upGiven, int look, int upIndex, float rate)
    : up(upGiven),
      targetEntity(target),
      targetName(attachmentName ? attachmentName : ""),
      speed(rate),
      lookAxis(uint8_t(uint32_t(look) % 3u)),
      upAxis(uint8_t(uint32_t(upIndex) % 3u)) {
    // An up vector too short to divide by keeps its given length.
    const float length = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    if (length > 1e-7f) {
        up = Vec3{up.x / length, up.y / length, up.z / length};
    }
    // Picks the axis that is neither look nor up: for look 0 and up 1 the first try is 1, which is
    // taken, so side becomes 2.
    sideAxis = uint8_t((lookAxis + 1) % 3);
    if (sideAxis == upAxis) {
        sideAxis = uint8_t((lookAxis + 2) % 3);
    }
}

bool CAnimTransformProcedureLookAt::SetFloat(const char* name, float value) {
    if (std::strcmp(name, "Speed") != 0) {
        return false;
    }
    speed = value;
    return true;
}

// The sign of `speed` chooses the direction: 2 fades in fully over half a second, -2 fades out in
// the same time, and 0 holds the blend. The blend moves even while Apply finds no target.
void CAnimTransformProcedureLookAt::Advance(float dt) { blend = std::clamp(blend + speed * dt, 0.0f, 1.0f); }

void CAnimTransformProcedureLookAt::Apply(CEntityBase* mesh, physkit::QsTransform& t) {
    using namespace AnimQuatMath;
    // Equal look and up axes give no frame: the bone stays as animated.
    if (blend == 0.0f || !mesh || lookAxis == upAxis) {
        return;
    }
    // Looked up by id on each call, so no pointer outlives the entity; once it is gone the bone
    // simply stays as animated.
    CEntityBase* target = CEntityBase::Find(targetEntity);
    if (!target) {
        return;
    }
    Vec3 p;
    if (targetName.IsEmpty()) {
        p = target->GetWorldPosition();
    } else if (!s_attachmentWorldPosition || !s_attachmentWorldPosition(target, targetName, p)) {
        return;
    }
    // Into the mesh's model space: the inverse of its world rotation and position.
    const Vec3 origin = mesh->GetWorldPosition();
    // The conjugate undoes a rotation only for a unit quaternion, so the mesh's orientation must
    // be normalised.
    const Quaternion meshRotation = FromEngine(mesh->GetWorldOrientation());
    const Vector4 local =
        physkit::RotateVector(Conjugate(meshRotation), {p.x - origin.x, p.y - origin.y, p.z - origin.z, 0.0f});
    const Vector4 d = NormalisedOrKept(Sub(local, t.translation));

    const Vector4 upDirection{up.x, up.y, up.z, 0.0f};
    // The sign keeps the three rows right-handed whichever axes are chosen. With look 0 and up 1,
    // look cross up already gives axis 2; with look 0 and up 2 it gives minus axis 1, so both
    // cross products are flipped. A mirrored frame would have no quaternion.
    const float s = upAxis == (lookAxis + 1) % 3 ? 1.0f : -1.0f;
    Vector4 rows[3];
    rows[lookAxis] = d;
    rows[sideAxis] = NormalisedOrKept(Scale(Cross(d, upDirection), s));
    // Up is rebuilt from the other two rows, so the look direction stays exact and the given up
    // vector only settles the roll around it.
    rows[upAxis] = NormalisedOrKept(Scale(Cross(rows[sideAxis], d), s));
    // Local axis i goes onto row i: the rows are the rotation's columns.
    const Quaternion q = FromColumns(rows[0], rows[1], rows[2]);
    // Below full blend the path starts at the animated rotation: 0.25 covers a quarter of the arc
    // to the look-at frame.
    t.rotation = blend == 1.0f ? q : Slerp(t.rotation, q, blend);
}

// --- Script methods ----------------------------------------------------------------------------------------

void ProceduralTransformCreateRotation(CAnimAnimatedSkeleton& skeleton, int bone, const Vec3& axis, float angle,
                                       float speed) {
    skeleton.SetProcedure(bone, new CAnimTransformProcedureRotation(axis, angle, speed));
}

void ProceduralTransformCreateLookAt(CAnimAnimatedSkeleton& skeleton, int bone, int targetEntity,
                                     const char* attachmentName, const Vec3& up, int lookAxis, int upAxis,
                                     float speed) {
    skeleton.SetProcedure(bone,
                          new CAnimTransformProcedureLookAt(targetEntity, attachmentName, up, lookAxis, upAxis, speed));
}

bool ProceduralTransformSetFloat(CAnimAnimatedSkeleton& skeleton, int bone, const char* name, float value) {
    // A null name is stopped here because the procedures pass it straight to strcmp.
    return name && skeleton.SetProcedureFloat(bone, name, value);
}

bool ProceduralTransformClear(CAnimAnimatedSkeleton& skeleton, int bone) { return skeleton.ClearProcedure(bone); }
