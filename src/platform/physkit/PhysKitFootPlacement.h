// physkit::FootPlacementSolver: plants one leg's foot on the ground a ray caster reports, by two-bone IK.
#pragma once

// One solver per leg (hip, knee, ankle). Each step casts a vertical ray under the animated ankle through the
// caller's ray caster, sets the ankle's target height to the ground plus the planted-to-raised height by how
// planted the animated foot is (clamped to the setup's ankle range), bends the knee about its hinge axis
// within the cosine limits, swings the hip so the ankle reaches the target, and turns the foot onto the
// ground normal. Ground height, the on/off weight and the plantedness are eased by the input's gains; with
// foot locking a planted foot keeps its world position while it stays planted.

#include "platform/physkit/PhysKit.h"
#include "platform/physkit/PhysKitScene.h"

namespace physkit {

class Pose;
class Skeleton;

// Answers the solver's ground ray: from, to (world space) -> fraction along it and the surface normal.
class FootRaycastInterface {
public:
    virtual ~FootRaycastInterface() = default;
    virtual bool CastRay(const Vector4& from, const Vector4& to, float& fraction, Vector4& normal) = 0;
};

struct FootPlacementSetup {
    int hip = -1, knee = -1, ankle = -1;
    Vector4 kneeAxisLS{0.0f, 0.0f, 1.0f, 0.0f};  // the knee's hinge axis in the knee's space
    Vector4 footEndLS;                           // the foot's end relative to the ankle
    Vector4 worldUpWS{0.0f, 0.0f, 1.0f, 0.0f};
    Vector4 modelUpMS{0.0f, 0.0f, 1.0f, 0.0f};
    float originalGroundHeightMS = 0.0f;
    float minAnkleHeightMS = -1.0e9f, maxAnkleHeightMS = 1.0e9f;
    float cosineMaxKneeAngle = -1.0f, cosineMinKneeAngle = 1.0f;  // cos(max) <= cos(bend) <= cos(min)
    float footPlantedAnkleHeightMS = 0.0f, footRaisedAnkleHeightMS = 0.0f;
    float raycastDistanceUp = 0.0f, raycastDistanceDown = 0.0f;
    bool useFootLocking = false;
};

struct FootPlacementInput {
    QsTransform originalAnkleTransformMS;  // the animated ankle
    QsTransform worldFromModel;
    FootRaycastInterface* raycast = nullptr;
    bool footPlacementOn = true;
    float onOffGain = 0.2f, groundAscendingGain = 1.0f, groundDescendingGain = 1.0f;
    float footPlantedGain = 1.0f, footRaisedGain = 1.0f, footUnlockGain = 0.2f;
};

struct FootPlacementOutput {
    float verticalError = 0.0f;  // target ankle height minus the animated one (model space)
    bool hitSomething = false;
};

class FootPlacementSolver : public ReferencedObject {
public:
    FootPlacementSolver(const Skeleton& skeleton, const FootPlacementSetup& setup);

    // Writes the leg's hip, knee and ankle model transforms into the pose (descendants follow).
    void DoFootPlacement(const FootPlacementInput& input, FootPlacementOutput& output, Pose& pose);

    const FootPlacementSetup& GetSetup() const { return m_setup; }

private:
    FootPlacementSetup m_setup;
    bool m_started = false;
    float m_weight = 0.0f;        // how much of the IK is applied, eased by the on/off gain
    float m_groundHeight = 0.0f;  // the eased ground height under the foot (world z)
    float m_planted = 0.0f;       // 1 fully planted, 0 raised, eased by the planted and raised gains
    bool m_locked = false;
    Vector4 lockedWS;       // the planted ankle's world position while locked
    float m_unlock = 1.0f;  // 0 right after unlocking, eased back to 1 (the animated x, y)
    Vector4 unlockFromMS;   // where the ankle was held when the lock let go
};

}  // namespace physkit
