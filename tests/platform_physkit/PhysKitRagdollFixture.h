// A four-body arm ragdoll in a kit file: torso, upper arm, forearm and hand, with both skeleton mappers.
#pragma once

// Animation skeleton (skeleton 0): 0 torso, 1 upper arm, 2 forearm, 3 hand, 4 finger (below the hand), 5 head
// (below the torso); the finger and the head have no ragdoll bone. Ragdoll skeleton (skeleton 1): 0 torso,
// 1 upper arm, 2 forearm, 3 hand, bones and bodies in step. The arm reaches along +x from (0.3, 0, 1) in
// steps of 0.3; each body's frame is its bone's model transform. Joints: a cone at the shoulder, a limited
// hinge about y at the elbow, a cone at the wrist; joint i joins body i + 1 (A) to body i (B).

#include <cmath>
#include <memory>

#include "platform/physkit/PhysKitAnimation.h"
#include "platform/physkit/PhysKitPackfile.h"
#include "platform/physkit/PhysKitPhysicsData.h"

namespace PhysKitRagdollFixtureLocal {

constexpr float kArmMasses[4] = {10.0f, 3.0f, 2.0f, 1.0f};

inline std::unique_ptr<physkit::Skeleton> ArmSkeleton(const char* name, bool withExtras) {
    auto skeleton = std::make_unique<physkit::Skeleton>();
    skeleton->name = name;
    const char* names[6] = {"torso", "upperarm", "forearm", "hand", "finger", "head"};
    const int16_t parents[6] = {-1, 0, 1, 2, 3, 0};
    const physkit::Vector4 offsets[6] = {{0, 0, 1, 0},    {0.3f, 0, 0, 0}, {0.3f, 0, 0, 0},
                                         {0.3f, 0, 0, 0}, {0.1f, 0, 0, 0}, {0, 0, 0.3f, 0}};
    const int count = withExtras ? 6 : 4;
    for (int i = 0; i < count; ++i) {
        skeleton->bones.push_back({std::string(withExtras ? "" : "rd_") + names[i], parents[i], false});
        physkit::QsTransform t;
        t.translation = offsets[i];
        skeleton->referencePose.push_back(t);
    }
    return skeleton;
}

inline physkit::RigidBodyRecord ArmBody(const char* name, float x, float mass, bool torso) {
    physkit::RigidBodyRecord body;
    body.name = name;
    body.shape = std::make_unique<physkit::ShapeRecord>();
    if (torso) {
        body.shape->type = physkit::SHAPE_BOX;
        body.shape->halfExtents = {0.1f, 0.1f, 0.2f, 0.0f};
        body.shape->convexRadius = 0.0f;
    } else {
        body.shape->type = physkit::SHAPE_CAPSULE;
        body.shape->vertexA = {0.05f, 0.0f, 0.0f, 0.0f};
        body.shape->vertexB = {mass < 1.5f ? 0.1f : 0.22f, 0.0f, 0.0f, 0.0f};
        body.shape->radius = 0.04f;
    }
    body.position = {x, 0.0f, 1.0f, 0.0f};
    body.mass = mass;
    body.angularDamping = 0.3f;
    body.linearDamping = 0.05f;
    body.friction = 0.8f;
    body.restitution = 0.0f;
    body.quality = physkit::QUALITY_MOVING;
    return body;
}

// Owns everything; the ragdoll's skeleton is the container's skeleton 1.
inline physkit::Packfile* BuildArmRagdollPackfile() {
    using namespace physkit;
    Packfile* file = new Packfile();
    auto container = std::make_unique<AnimationContainer>();
    container->skeletons.push_back(ArmSkeleton("body", true));
    container->skeletons.push_back(ArmSkeleton("ragdoll", false));
    Skeleton* animSkeleton = container->skeletons[0].get();
    Skeleton* ragdollSkeleton = container->skeletons[1].get();
    file->Add(std::move(container));

    auto ragdoll = std::make_unique<RagdollInstance>();
    ragdoll->skeleton = ragdollSkeleton;
    const char* names[4] = {"torso", "upperarm", "forearm", "hand"};
    for (int i = 0; i < 4; ++i) {
        ragdoll->bodies.push_back(ArmBody(names[i], 0.3f * float(i), kArmMasses[i], i == 0));
        ragdoll->boneToBody.push_back(int16_t(i));
    }
    for (int i = 0; i < 3; ++i) {
        ConstraintRecord c;
        c.type = i == 1 ? CONSTRAINT_LIMITED_HINGE : CONSTRAINT_RAGDOLL_CONE;
        c.bodyA = i + 1;
        c.bodyB = i;
        c.frameB.position = {0.3f, 0.0f, 0.0f, 0.0f};
        if (i == 1) {
            // The hinge turns about its frames' x: point that along y (and the frames' y along -z).
            c.frameA.rotation = {-0.5f, -0.5f, 0.5f, 0.5f};
            c.frameB.rotation = {-0.5f, -0.5f, 0.5f, 0.5f};
            c.minAngle = -1.2f;
            c.maxAngle = 1.2f;
        } else {
            c.coneAngle = i == 0 ? 0.8f : 0.5f;
            c.twistMin = -0.3f;
            c.twistMax = 0.3f;
        }
        ragdoll->constraints.push_back(c);
    }
    file->Add(std::move(ragdoll));

    auto toRagdoll = std::make_unique<SkeletonMapper>();
    toRagdoll->skeletonA = animSkeleton;
    toRagdoll->skeletonB = ragdollSkeleton;
    auto fromRagdoll = std::make_unique<SkeletonMapper>();
    fromRagdoll->skeletonA = ragdollSkeleton;
    fromRagdoll->skeletonB = animSkeleton;
    for (int16_t i = 0; i < 4; ++i) {
        toRagdoll->simpleMappings.push_back({i, i, QsTransform{}});
        fromRagdoll->simpleMappings.push_back({i, i, QsTransform{}});
    }
    file->Add(std::move(toRagdoll));
    file->Add(std::move(fromRagdoll));
    return file;
}

}  // namespace PhysKitRagdollFixtureLocal
