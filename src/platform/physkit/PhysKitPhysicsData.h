// physkit physics data: the records of prebuilt physics systems, ragdolls and skeleton mappers, and their clones.
#pragma once

// A file describes physics systems as records (named bodies with shape trees and every construction value,
// constraints with frames, limits and an optional breaking threshold); CloneSystem makes live kit bodies and
// constraints from them, outside any world. A shape record's userData word is free for the file's owner
// (the packfile resource keeps derived hull triangles there).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitScene.h"
#include "platform/physkit/PhysKitShape.h"

namespace physkit {

class Constraint;
class Skeleton;

struct ShapeRecord {
    ShapeType type = SHAPE_SPHERE;
    float radius = 0.0f;                                 // sphere, capsule, cylinder
    float convexRadius = kDefaultConvexRadius;           // box, cylinder, convex vertices
    Vector4 halfExtents;                                 // box
    Vector4 vertexA, vertexB;                            // capsule, cylinder
    std::vector<Vector4> points;                         // convex vertices
    std::vector<std::unique_ptr<ShapeRecord>> children;  // list: any number; transform: exactly one
    Transform childTransform;                            // transform
    uintptr_t userData = 0;

    // The kit shape of the tree (one reference), or null when a record cannot be made.
    Shape* CreateShape() const;
};

struct RigidBodyRecord {
    std::string name;
    std::unique_ptr<ShapeRecord> shape;
    Vector4 position;
    Quaternion rotation;
    Vector4 linearVelocity;
    Vector4 angularVelocity;
    MotionType motionType = MOTION_DYNAMIC;
    float mass = 1.0f;
    Vector4 inertiaDiagonal;
    Vector4 centerOfMass;
    float friction = 0.5f;
    float restitution = 0.4f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float maxLinearVelocity = 200.0f;
    float maxAngularVelocity = 200.0f;
    float gravityFactor = 1.0f;
    QualityType quality = QUALITY_INVALID;
    uint32_t filterInfo = 0;
};

enum ConstraintType : uint32_t {
    CONSTRAINT_BALL_AND_SOCKET = 1,
    CONSTRAINT_LIMITED_HINGE = 2,
    CONSTRAINT_RAGDOLL_CONE = 3,
};

struct ConstraintRecord {
    ConstraintType type = CONSTRAINT_BALL_AND_SOCKET;
    int32_t bodyA = 0;
    int32_t bodyB = -1;  // -1: the world
    // The joint's frame in each body's space (in world space for the world side): the pivot and, for hinges
    // and cones, the axis as the frame's X axis.
    Transform frameA;
    Transform frameB;
    float minAngle = 0.0f;  // hinge limits about X, radians
    float maxAngle = 0.0f;
    float coneAngle = 0.0f;  // ragdoll: half angle of the cone about X
    float twistMin = 0.0f;
    float twistMax = 0.0f;
    bool breakable = false;
    float breakingThreshold = 0.0f;
};

struct PhysicsSystemRecord {
    std::string name;
    std::vector<RigidBodyRecord> bodies;
    std::vector<ConstraintRecord> constraints;
};

class PhysicsData : public PackfileObject {
public:
    PhysicsData() : PackfileObject(OBJECT_PHYSICS_DATA) {}
    std::vector<std::unique_ptr<PhysicsSystemRecord>> systems;
};

// Constraint i joins body i + 1 to its parent body (a lower index).
class RagdollInstance : public PackfileObject {
public:
    RagdollInstance() : PackfileObject(OBJECT_RAGDOLL_INSTANCE) {}
    std::vector<RigidBodyRecord> bodies;
    std::vector<ConstraintRecord> constraints;
    Skeleton* skeleton = nullptr;     // a skeleton of the same file
    std::vector<int16_t> boneToBody;  // per bone of the skeleton; -1: no body
};

struct SimpleMapping {
    int16_t boneA = -1;
    int16_t boneB = -1;
    QsTransform aFromBTransform;
};

class SkeletonMapper : public PackfileObject {
public:
    SkeletonMapper() : PackfileObject(OBJECT_SKELETON_MAPPER) {}
    Skeleton* skeletonA = nullptr;
    Skeleton* skeletonB = nullptr;
    std::vector<SimpleMapping> simpleMappings;
};

// A live body of the record outside any world (one reference), or null when its shape cannot be made.
Body* CreateBodyFromRecord(const RigidBodyRecord& record);
// A live joint of the record between two made bodies (one reference), or null.
Constraint* CreateConstraintFromRecord(const ConstraintRecord& record, Body* a, Body* b);

// Live kit objects made from a system record: they belong to the system and live while it does.
class PhysicsSystem : public ReferencedObject {
public:
    // Bodies and constraints of the record, in order, outside any world; null when a body cannot be made.
    // Constraints to the world are not made (the kit's constraints join two bodies).
    static PhysicsSystem* Create(const PhysicsSystemRecord& record);

    std::string name;
    std::vector<Body*> bodies;
    std::vector<Constraint*> constraints;
    // The record index of each made constraint.
    std::vector<int32_t> constraintRecords;

private:
    ~PhysicsSystem() override;
};

}  // namespace physkit
