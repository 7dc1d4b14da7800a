// physkit ragdoll runtime: instances, clone and split, powering, pose exchange and the rigid-body controller.
#include "platform/physkit/PhysKitRagdoll.h"

#include <algorithm>

#include "platform/physkit/PhysKitLocal.h"

namespace physkit {
namespace PhysKitRagdollLocal {

// The scale is dropped, because a body's transform has only rotation and position.
Transform ToTransform(const QsTransform& t) { return Transform{t.rotation, t.translation}; }

QsTransform ToQs(const Transform& t) {
    QsTransform out;
    out.translation = t.position;
    out.rotation = t.rotation;
    return out;
}

// Equals the inverse only for unit quaternions, which rotations are expected to be.
Quaternion Conjugate(const Quaternion& q) { return Quaternion{-q.x, -q.y, -q.z, q.w}; }

}  // namespace PhysKitRagdollLocal

// Builds everything from the record and hands it to Create, which takes its own references. The
// caller owns the returned instance.
Ragdoll* Ragdoll::Clone(const RagdollInstance& record) {
    if (!record.skeleton) {
        return nullptr;
    }
    std::vector<Body*> bodies;
    for (const RigidBodyRecord& bodyRecord : record.bodies) {
        Body* body = CreateBodyFromRecord(bodyRecord);
        if (!body) {
            // A missing body would shift the indices that joints and bones use, so one failure
            // releases those already made and gives up the whole clone.
            for (Body* made : bodies) {
                made->RemoveReference();
            }
            return nullptr;
        }
        // A light limb turns fast for a small move (a 1 kg foot's surface moves 9 cm/s at 2 rad/s): lying on
        // the floor against its joint's limits it trembles above the library's 1 rad/s for a step now and then,
        // and each tremble starts its sleep timer again. Ragdoll bodies rest below 2.5 rad/s instead, which a
        // limb lying still stays under and a limb still falling or rolling does not.
        body->SetSleepingSpeeds(0.8f, 2.5f);
        bodies.push_back(body);
    }
    std::vector<Constraint*> constraints;
    const int bodyCount = int(bodies.size());
    for (const ConstraintRecord& c : record.constraints) {
        // A joint naming a body outside the list is left out and the clone goes on. With 10
        // bodies, the valid indices are 0 to 9.
        if (c.bodyA < 0 || c.bodyA >= bodyCount || c.bodyB < 0 || c.bodyB >= bodyCount) {
            continue;
        }
        // Joints that cannot be made are skipped, so a constraint's index here can be lower than
        // its index in the record. Body indices always match.
        if (Constraint* made = CreateConstraintFromRecord(c, bodies[size_t(c.bodyA)], bodies[size_t(c.bodyB)])) {
            constraints.push_back(made);
        }
    }
    // Sized by the skeleton, not the record: bones past the end of the record's map stay at -1,
    // and surplus entries are ignored.
    std::vector<int16_t> boneToBody(record.skeleton->bones.size(), int16_t(-1));
    for (size_t bone = 0; bone < boneToBody.size() && bone < record.boneToBody.size(); ++bone) {
        const int16_t body = record.boneToBody[bone];
        boneToBody[bone] = (body >= 0 && body < bodyCount) ? body : int16_t(-1);
    }
    Ragdoll* ragdoll = Create(bodies, constraints, record.skeleton, boneToBody);
    // The creation references are dropped only after Create has added its own. Dropping them
    // earlier could destroy the objects before the ragdoll holds them.
    for (Constraint* made : constraints) {
        made->RemoveReference();
    }
    for (Body* made : bodies) {
        made->RemoveReference();
    }
    return ragdoll;
}

// Adds a reference to each body and constraint, none of which may be null. The skeleton is only
// pointed to, with no reference taken.
Ragdoll* Ragdoll::Create(const std::vector<Body*>& bodies, const std::vector<Constraint*>& constraints,
                         Skeleton* skeleton, const std::vector<int16_t>& boneToBody) {
    if (!skeleton) {
        return nullptr;
    }
    Ragdoll* ragdoll = new Ragdoll();
    ragdoll->m_skeleton = skeleton;
    ragdoll->m_bodies = bodies;
    ragdoll->m_constraints = constraints;
    for (Body* body : bodies) {
        body->AddReference();
    }
    for (Constraint* constraint : constraints) {
        constraint->AddReference();
    }
    ragdoll->m_boneToBody.assign(skeleton->bones.size(), int16_t(-1));
    for (size_t bone = 0; bone < ragdoll->m_boneToBody.size() && bone < boneToBody.size(); ++bone) {
        const int16_t body = boneToBody[bone];
        // An index outside the given bodies becomes -1, so later lookups can trust the map without
        // checking against the body list.
        ragdoll->m_boneToBody[bone] = (body >= 0 && size_t(body) < bodies.size()) ? body : int16_t(-1);
    }
    return ragdoll;
}

// Constraints are released before the bodies they join. Nothing is taken out of a world here.
Ragdoll::~Ragdoll() {
    for (Constraint* constraint : m_constraints) {
        constraint->RemoveReference();
    }
    for (Body* body : m_bodies) {
        body->RemoveReference();
    }
}

// Out-of-range indices give null, which lets GetBodyOfBone pass on the -1 of a bone without a
// body.
Body* Ragdoll::GetBody(int index) const {
    return (index >= 0 && index < GetBodyCount()) ? m_bodies[size_t(index)] : nullptr;
}

Constraint* Ragdoll::GetConstraint(int index) const {
    return (index >= 0 && index < GetConstraintCount()) ? m_constraints[size_t(index)] : nullptr;
}

int Ragdoll::GetBodyIndexOfBone(int bone) const {
    return (bone >= 0 && bone < GetBoneCount()) ? m_boneToBody[size_t(bone)] : -1;
}

Body* Ragdoll::GetBodyOfBone(int bone) const { return GetBody(GetBodyIndexOfBone(bone)); }

// A linear search that returns the lowest bone when several map to the same body.
int Ragdoll::GetBoneOfBody(int bodyIndex) const {
    for (size_t bone = 0; bone < m_boneToBody.size(); ++bone) {
        // Without the sign check, an index of -1 would match the first bone that has no body.
        if (bodyIndex >= 0 && m_boneToBody[bone] == bodyIndex) {
            return int(bone);
        }
    }
    return -1;
}

int Ragdoll::FindConstraint(const Constraint* constraint) const {
    auto found = std::find(m_constraints.begin(), m_constraints.end(), constraint);
    return found == m_constraints.end() ? -1 : int(found - m_constraints.begin());
}

// Only the first body decides whether the call is refused. Later bodies or constraints that
// already have a world are passed over, and an empty ragdoll is accepted.
bool Ragdoll::AddToWorld(World* world) {
    if (!world || (!m_bodies.empty() && m_bodies[0]->GetWorld())) {
        return false;
    }
    for (Body* body : m_bodies) {
        if (!body->GetWorld()) {
            world->AddBody(body);
        }
    }
    for (Constraint* constraint : m_constraints) {
        if (!constraint->GetWorld()) {
            world->AddConstraint(constraint);
        }
    }
    return true;
}

// Each member is removed from the world it reports itself, so calling this twice, or on a partly
// added ragdoll, does no harm.
void Ragdoll::RemoveFromWorld() {
    for (Constraint* constraint : m_constraints) {
        if (World* world = constraint->GetWorld()) {
            world->RemoveConstraint(constraint);
        }
    }
    for (Body* body : m_bodies) {
        if (World* world = body->GetWorld()) {
            world->RemoveBody(body);
        }
    }
}

bool Ragdoll::ReplaceConstraint(int index, Constraint* constraint) {
    Constraint* old = GetConstraint(index);
    if (!old || !constraint || old->GetWorld() || constraint->GetWorld()) {
        return false;
    }
    // Referenced before the old one is released, so putting a constraint in its own place does not
    // destroy it.
    constraint->AddReference();
    m_constraints[size_t(index)] = constraint;
    old->RemoveReference();
    return true;
}

void Ragdoll::GetPoseModelSpace(Pose& pose, const QsTransform& worldFromModel) const {
    // Inverted once for all bones. With the model placed at x = 10 and unrotated, a body at x = 12
    // gives its bone a model position of x = 2.
    const QsTransform modelFromWorld = InvertTransform(worldFromModel);
    const int bones = std::min(GetBoneCount(), pose.GetBoneCount());
    // Parents come first, so a written bone never moves one written before it.
    for (int bone = 0; bone < bones; ++bone) {
        if (const Body* body = GetBodyOfBone(bone)) {
            QsTransform model = MultiplyTransforms(modelFromWorld, PhysKitRagdollLocal::ToQs(body->GetTransform()));
            // Bodies carry no scale, so the pose's own scale for the bone is kept.
            model.scale = pose.GetBoneModel(bone).scale;
            pose.SetBoneModel(bone, model);
        }
    }
}

void Ragdoll::SetPoseModelSpace(Pose& pose, const QsTransform& worldFromModel) {
    const int bones = std::min(GetBoneCount(), pose.GetBoneCount());
    for (int bone = 0; bone < bones; ++bone) {
        if (Body* body = GetBodyOfBone(bone)) {
            // The reverse of GetPoseModelSpace: a bone at x = 2 in a model placed at x = 10 puts
            // its body at x = 12. The bone's scale is lost on the way.
            const QsTransform world = MultiplyTransforms(worldFromModel, pose.GetBoneModel(bone));
            body->SetTransform(PhysKitRagdollLocal::ToTransform(world));
            // Old velocities would carry the body away from the new pose at the next step.
            body->SetLinearVelocity({});
            body->SetAngularVelocity({});
            body->Activate();
        }
    }
}

namespace RagdollUtils {

// Call this before AddToWorld: ReplaceConstraint refuses joints that are in a world, and the
// ragdoll then keeps its unpowered ones.
void PowerConstraints(Ragdoll& ragdoll, PositionConstraintMotor* motor, bool enabled) {
    for (int i = 0; i < ragdoll.GetConstraintCount(); ++i) {
        Constraint* powered = Constraint::CreatePowered(*ragdoll.GetConstraint(i), motor, enabled);
        // Null means this joint cannot be powered, and the original stays in its slot.
        if (powered) {
            ragdoll.ReplaceConstraint(i, powered);
            // Drops the creation reference. The ragdoll holds its own if the swap worked; if it
            // was refused, this frees the copy.
            powered->RemoveReference();
        }
    }
}

void SetMotorsEnabled(Ragdoll& ragdoll, bool enabled) {
    for (Constraint* constraint : ragdoll.GetConstraints()) {
        constraint->SetMotorEnabled(enabled);
    }
}

void SetMotorTargetsFromPose(Ragdoll& ragdoll, Pose& pose) {
    const std::vector<Body*>& bodies = ragdoll.GetBodies();
    for (Constraint* constraint : ragdoll.GetConstraints()) {
        // Joints without a motor have nothing to aim.
        if (!constraint->GetMotor()) {
            continue;
        }
        // The joint knows its bodies but not its bones, so each body is looked up in the ragdoll's
        // list and its index turned into a bone.
        auto a = std::find(bodies.begin(), bodies.end(), constraint->GetBodyA());
        auto b = std::find(bodies.begin(), bodies.end(), constraint->GetBodyB());
        const int boneA = a == bodies.end() ? -1 : ragdoll.GetBoneOfBody(int(a - bodies.begin()));
        const int boneB = b == bodies.end() ? -1 : ragdoll.GetBoneOfBody(int(b - bodies.begin()));
        // Also guards against a pose with fewer bones than the ragdoll.
        if (boneA < 0 || boneB < 0 || boneA >= pose.GetBoneCount() || boneB >= pose.GetBoneCount()) {
            continue;
        }
        const Quaternion& qa = pose.GetBoneModel(boneA).rotation;
        const Quaternion qb = PhysKitRagdollLocal::Conjugate(pose.GetBoneModel(boneB).rotation);
        // The inverse of B's rotation times A's gives A as seen from B. With B turned 30 degrees
        // and A 90 about the same axis, the target is 60.
        constraint->SetMotorTarget(MultiplyQuaternions(qb, qa));
    }
}

void SetMotorTargetsToRest(Ragdoll& ragdoll) {
    // A newly built pose serves as the rest pose and lives only for this call.
    Pose rest(ragdoll.GetSkeleton());
    SetMotorTargetsFromPose(ragdoll, rest);
}

bool IsInSubtree(const Skeleton& skeleton, int bone, int ancestor) {
    const int count = int(skeleton.bones.size());
    // Climbs the parents until it meets the ancestor or leaves the skeleton at a root's negative
    // parent. The step limit ends the walk even if parent links form a loop.
    for (int steps = 0; bone >= 0 && bone < count && steps <= count; ++steps) {
        if (bone == ancestor) {
            return true;
        }
        bone = skeleton.bones[size_t(bone)].parent;
    }
    return false;
}

// The source ragdoll is not changed. Both new instances reference the same live bodies and
// constraints, and the caller must release each of them.
bool Split(const Ragdoll& ragdoll, int bone, Ragdoll*& rest, Ragdoll*& limb) {
    rest = nullptr;
    limb = nullptr;
    if (ragdoll.GetBodyIndexOfBone(bone) < 0) {
        return false;
    }
    const Skeleton& skeleton = ragdoll.GetSkeleton();
    const std::vector<Body*>& bodies = ragdoll.GetBodies();
    std::vector<char> inLimb(bodies.size(), 0);
    for (size_t i = 0; i < bodies.size(); ++i) {
        const int owner = ragdoll.GetBoneOfBody(int(i));
        // A body with no bone has no place in the hierarchy and stays with the rest.
        inLimb[i] = owner >= 0 && IsInSubtree(skeleton, owner, bone);
    }
    // Splitting here would leave a rest with no bodies.
    if (std::all_of(inLimb.begin(), inLimb.end(), [](char c) { return c != 0; })) {
        return false;
    }
    std::vector<Body*> parts[2];
    std::vector<int16_t> newIndex(bodies.size(), -1);
    for (size_t i = 0; i < bodies.size(); ++i) {
        std::vector<Body*>& part = parts[inLimb[i] ? 1 : 0];
        // The size before the push is the body's index in its new part. Sides 0, 0, 1, 1, 0 give
        // new indices 0, 1, 0, 1, 2.
        newIndex[i] = int16_t(part.size());
        part.push_back(bodies[i]);
    }
    std::vector<Constraint*> joints[2];
    for (Constraint* constraint : ragdoll.GetConstraints()) {
        auto a = std::find(bodies.begin(), bodies.end(), constraint->GetBodyA());
        auto b = std::find(bodies.begin(), bodies.end(), constraint->GetBodyB());
        if (a == bodies.end() || b == bodies.end()) {
            continue;
        }
        const char sideA = inLimb[size_t(a - bodies.begin())];
        // Only a joint with both bodies on one side is kept. A joint across the cut would tie the
        // two instances together.
        if (sideA == inLimb[size_t(b - bodies.begin())]) {
            joints[sideA ? 1 : 0].push_back(constraint);
        }
    }
    std::vector<int16_t> maps[2];
    maps[0].assign(size_t(ragdoll.GetBoneCount()), int16_t(-1));
    maps[1] = maps[0];
    for (int b = 0; b < ragdoll.GetBoneCount(); ++b) {
        const int index = ragdoll.GetBodyIndexOfBone(b);
        if (index >= 0) {
            // Each bone is mapped in one part only and stays -1 in the other. If old body 3 is
            // second in the limb, its bone gets 1 in the limb's map.
            maps[inLimb[size_t(index)] ? 1 : 0][size_t(b)] = newIndex[size_t(index)];
        }
    }
    rest = Ragdoll::Create(parts[0], joints[0], &ragdoll.GetSkeleton(), maps[0]);
    limb = Ragdoll::Create(parts[1], joints[1], &ragdoll.GetSkeleton(), maps[1]);
    return true;
}

}  // namespace RagdollUtils

// The controller keeps the ragdoll alive until its own destruction, and the pointer must not be
// null.
RagdollRigidBodyController::RagdollRigidBodyController(Ragdoll* ragdoll) : m_ragdoll(ragdoll) {
    m_ragdoll->AddReference();
}

RagdollRigidBodyController::~RagdollRigidBodyController() { m_ragdoll->RemoveReference(); }

// Sets velocities and never moves a body directly, so it has to be called again for each step that
// should follow the pose.
void RagdollRigidBodyController::DriveToPose(float dt, Pose& pose, const QsTransform& worldFromModel) {
    // The velocities are distances divided by dt, so a zero or negative step is ignored and not
    // counted.
    if (dt <= 0.0f) {
        return;
    }
    const int bones = std::min(m_ragdoll->GetBoneCount(), pose.GetBoneCount());
    for (int bone = 0; bone < bones; ++bone) {
        Body* body = m_ragdoll->GetBodyOfBone(bone);
        // A fixed body does not move by velocity.
        if (!body || body->GetMotionType() == MOTION_FIXED) {
            continue;
        }
        // Velocities act on the centre of mass: aim it where the target transform puts it.
        const btTransform target =
            ToBt(PhysKitRagdollLocal::ToTransform(MultiplyTransforms(worldFromModel, pose.GetBoneModel(bone))));
        btQuaternion targetRotation = target.getRotation();
        // Multiplied transforms can drift from unit length, and the angular velocity is worked out
        // from unit rotations.
        targetRotation.normalize();
        btVector3 linear, angular;
        btTransformUtil::calculateVelocityQuaternion(ToBt(body->GetCenterOfMassInWorld()),
                                                     target(ToBt(body->GetCenterOfMassLocal())),
                                                     ToBt(body->GetRotation()), targetRotation, dt, linear, angular);
        // A centre of mass 0.1 m from its target with dt 0.02 needs 5 m/s. A gain of 0.5 sets 2.5
        // m/s, closing half the distance in that step.
        body->SetLinearVelocity(FromBt(linear * gain));
        body->SetAngularVelocity(FromBt(angular * gain));
    }
    ++m_driveCount;
}

// Only the count returns to zero; the velocities already given to the bodies stay.
void RagdollRigidBodyController::Reset() { m_driveCount = 0; }

}  // namespace physkit
