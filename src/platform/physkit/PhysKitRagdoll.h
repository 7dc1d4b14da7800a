// physkit ragdoll runtime: live ragdoll instances, their clones and splits, powering, pose exchange, the controller.
#pragma once

// A ragdoll instance holds bodies, the constraints that join them, the ragdoll skeleton and a map from bone
// to body (-1: the bone has no body here). Each body's transform is its bone's model transform placed in the
// world. Instances share the skeleton of the packfile they came from; the file must outlive them. A split
// instance keeps the whole skeleton and maps only the bones whose bodies it holds.
//
// Powered joints follow targets given as body A's rotation relative to body B's (A is the child of a joint
// whose bodies come from a ragdoll record, B its parent). The rigid-body controller drives bodies by their
// velocities, so they keep pushing and being pushed like any simulated body.

#include <cstdint>
#include <vector>

#include "platform/physkit/PhysKitPhysicsData.h"
#include "platform/physkit/PhysKitPose.h"

namespace physkit {

class Body;
class Constraint;
class PositionConstraintMotor;
class World;

class Ragdoll : public ReferencedObject {
public:
    // Live bodies and constraints of the record, outside any world; null when a body cannot be made or the
    // record has no skeleton.
    static Ragdoll* Clone(const RagdollInstance& record);
    // An instance over the given bodies and constraints (references added); boneToBody indexes the bodies.
    static Ragdoll* Create(const std::vector<Body*>& bodies, const std::vector<Constraint*>& constraints,
                           Skeleton* skeleton, const std::vector<int16_t>& boneToBody);

    int GetBodyCount() const { return int(m_bodies.size()); }
    Body* GetBody(int index) const;
    int GetConstraintCount() const { return int(m_constraints.size()); }
    Constraint* GetConstraint(int index) const;
    const std::vector<Body*>& GetBodies() const { return m_bodies; }
    const std::vector<Constraint*>& GetConstraints() const { return m_constraints; }
    Skeleton& GetSkeleton() const { return *m_skeleton; }
    int GetBoneCount() const { return int(m_boneToBody.size()); }
    const std::vector<int16_t>& GetBoneToBody() const { return m_boneToBody; }
    // -1 for a bone outside the skeleton or without a body here.
    int GetBodyIndexOfBone(int bone) const;
    Body* GetBodyOfBone(int bone) const;
    // The bone mapped to the body, -1 when none.
    int GetBoneOfBody(int bodyIndex) const;
    // The index of the constraint, -1 when it is not this instance's.
    int FindConstraint(const Constraint* constraint) const;

    // Bodies join first, then the constraints. False when the first body is already in a world.
    bool AddToWorld(World* world);
    // Constraints leave first, then the bodies; those in no world are passed over.
    void RemoveFromWorld();
    // Replaces the constraint at the index (reference added, the old one dropped); out of the world only.
    bool ReplaceConstraint(int index, Constraint* constraint);

    // The bodies' transforms, relative to worldFromModel, written as the model transforms of their bones;
    // bones without a body keep their local transforms.
    void GetPoseModelSpace(Pose& pose, const QsTransform& worldFromModel) const;
    // Teleports every body to its bone's model transform placed by worldFromModel; velocities are zeroed and
    // the bodies woken.
    void SetPoseModelSpace(Pose& pose, const QsTransform& worldFromModel);

private:
    ~Ragdoll() override;

    std::vector<Body*> m_bodies;
    std::vector<Constraint*> m_constraints;
    Skeleton* m_skeleton = nullptr;
    std::vector<int16_t> m_boneToBody;
};

// What the ragdoll utility does to instances.
namespace RagdollUtils {

// Every constraint that can be powered (limited hinges, ragdoll cones) is replaced by its powered copy with
// the motor; motors start as enabled says, aiming at the joint's current angles.
void PowerConstraints(Ragdoll& ragdoll, PositionConstraintMotor* motor, bool enabled);
// Switches every powered constraint's motor on or off.
void SetMotorsEnabled(Ragdoll& ragdoll, bool enabled);
// Targets from the pose's model transforms: a joint aims at the rotation of its child bone relative to its
// parent bone. Joints whose bodies have no bones are left alone.
void SetMotorTargetsFromPose(Ragdoll& ragdoll, Pose& pose);
// Targets from the skeleton's reference pose.
void SetMotorTargetsToRest(Ragdoll& ragdoll);
// Splits at the bone: the limb holds the bodies of the bone's subtree that the ragdoll holds and the
// constraints among them; the rest holds the other bodies and the constraints among those. The joint that
// held the limb goes to neither. False (and null outputs) when the bone has no body or is the whole ragdoll.
bool Split(const Ragdoll& ragdoll, int bone, Ragdoll*& rest, Ragdoll*& limb);
// Whether the bone is the ancestor or lies below it in the skeleton.
bool IsInSubtree(const Skeleton& skeleton, int bone, int ancestor);

}  // namespace RagdollUtils

// Drives the bodies of an instance towards a pose: each body's velocities are set so that it would reach its
// target over dt, times the gain.
class RagdollRigidBodyController {
public:
    PHYSKIT_DECLARE_KIT_MEMORY
    explicit RagdollRigidBodyController(Ragdoll* ragdoll);
    ~RagdollRigidBodyController();
    RagdollRigidBodyController(const RagdollRigidBodyController&) = delete;
    RagdollRigidBodyController& operator=(const RagdollRigidBodyController&) = delete;

    Ragdoll* GetRagdoll() const { return m_ragdoll; }
    void DriveToPose(float dt, Pose& pose, const QsTransform& worldFromModel);
    // Forgets the previous drive (after a teleport).
    void Reset();
    int GetDriveCount() const { return m_driveCount; }

    float gain = 1.0f;

private:
    Ragdoll* m_ragdoll;
    int m_driveCount = 0;
};

}  // namespace physkit
