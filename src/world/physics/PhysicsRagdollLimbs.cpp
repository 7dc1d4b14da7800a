// CSkinnedMeshRagdoll: bone lookups, impulses and body properties, limbs cut off as sub-ragdolls, saved state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/PhysicsLayers.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitConstraint.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "platform/physkit/PhysKitWorld.h"
#include "world/physics/PhysicsRagdoll.h"

namespace PhysicsRagdollLimbsLocal {

// Stands in limbRagdollBones for a limb body that belongs to no ragdoll bone. The list holds
// bytes, so real bone numbers have to stay below this value.
constexpr uint8_t kNoRagdollBone = 255;

Vec3 ToVec3(const physkit::Vector4& v) { return Vec3{v.x, v.y, v.z}; }
// The fourth component is 0 because these vectors are impulses, not points.
physkit::Vector4 ToKit(const Vec3& v) { return physkit::Vector4{v.x, v.y, v.z, 0.0f}; }

physkit::Vector4 Scaled(const Vec3& v, float f) { return physkit::Vector4{v.x * f, v.y * f, v.z * f, 0.0f}; }

// The quaternion of a rotation matrix given row by row.
physkit::Quaternion QuaternionFromRows(const float* m) {
    // The branches choose which quaternion component to take from the diagonal, so that the
    // divisor s stays well away from zero. The identity has trace 3, giving s = 4 and w = 1. A
    // half turn about x has the diagonal 1, -1, -1 and trace -1, so the next branch gives s = 4
    // and x = 1, where the trace formula would divide by zero.
    const float trace = m[0] + m[4] + m[8];
    physkit::Quaternion q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s, 0.25f * s};
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const float s = std::sqrt(1.0f + m[0] - m[4] - m[8]) * 2.0f;
        q = {0.25f * s, (m[1] + m[3]) / s, (m[2] + m[6]) / s, (m[7] - m[5]) / s};
    } else if (m[4] > m[8]) {
        const float s = std::sqrt(1.0f + m[4] - m[0] - m[8]) * 2.0f;
        q = {(m[1] + m[3]) / s, 0.25f * s, (m[5] + m[7]) / s, (m[2] - m[6]) / s};
    } else {
        const float s = std::sqrt(1.0f + m[8] - m[0] - m[4]) * 2.0f;
        q = {(m[2] + m[6]) / s, (m[5] + m[7]) / s, 0.25f * s, (m[3] - m[1]) / s};
    }
    return q;
}

}  // namespace PhysicsRagdollLimbsLocal

// Asks the remaining ragdoll first, then the limbs in the order they were cut. Limbs keep the bone
// numbers of the whole ragdoll, so the same number can be tried on each piece.
physkit::Ragdoll* CSkinnedMeshRagdoll::FindInstanceForBone(int bone) const {
    if (!instance) {
        return nullptr;
    }
    if (instance->GetBodyIndexOfBone(bone) >= 0) {
        return instance;
    }
    for (physkit::Ragdoll* limb : limbs) {
        if (limb->GetBodyIndexOfBone(bone) >= 0) {
            return limb;
        }
    }
    return nullptr;
}

// Side A of animToRagdoll is the animation skeleton. Without a mapper the count is 0, which keeps
// the loops of the callers from touching the null mapper.
int CSkinnedMeshRagdoll::GetAnimBoneCount() const {
    return (animToRagdoll && animToRagdoll->skeletonA) ? int(animToRagdoll->skeletonA->bones.size()) : 0;
}

// An animation bone without a mapping of its own takes the ragdoll bone of its nearest mapped
// ancestor: an unmapped finger under a hand mapped to bone 5 answers 5. Only the simple mappings
// are searched.
int CSkinnedMeshRagdoll::GetRagdollBoneForAnimBone(int animBone) const {
    const int count = GetAnimBoneCount();
    // The step limit ends the climb even if the parent links form a loop.
    for (int steps = 0; animBone >= 0 && animBone < count && steps <= count; ++steps) {
        for (const physkit::SimpleMapping& mapping : animToRagdoll->simpleMappings) {
            if (mapping.boneA == animBone) {
                return mapping.boneB;
            }
        }
        animBone = animToRagdoll->skeletonA->bones[size_t(animBone)].parent;
    }
    return -1;
}

// Runs the forward lookup for every animation bone, so bones that reach the ragdoll bone through
// an ancestor are included. Results are appended; the caller clears the vector.
void CSkinnedMeshRagdoll::GetAnimBonesForRagdollBone(int bone, std::vector<int>& out) const {
    // The forward lookup answers -1 for unmapped bones, so without this test a bone of -1 would
    // collect all of them.
    if (bone < 0) {
        return;
    }
    for (int animBone = 0; animBone < GetAnimBoneCount(); ++animBone) {
        if (GetRagdollBoneForAnimBone(animBone) == bone) {
            out.push_back(animBone);
        }
    }
}

// Climbs from the bone towards the skeleton root and stops below the first joint that is missing
// or disabled, which gives the top bone of the connected piece.
int CSkinnedMeshRagdoll::GetRootBone(int bone) const {
    if (!drivenInstance || bone < 0 || bone >= drivenInstance->GetBoneCount()) {
        return -1;
    }
    const physkit::Skeleton& skeleton = drivenInstance->GetSkeleton();
    for (int steps = 0; steps <= drivenInstance->GetBoneCount(); ++steps) {
        const int parent = skeleton.bones[size_t(bone)].parent;
        // Relies on the order of the ragdoll's arrays: the joint between body i and its parent is
        // constraint i - 1, so body 3 hangs on constraint 2.
        const physkit::Constraint* joint = drivenInstance->GetConstraint(drivenInstance->GetBodyIndexOfBone(bone) - 1);
        if (parent < 0 || !joint || !joint->IsEnabled()) {
            break;
        }
        bone = parent;
    }
    return bone;
}

// Compares the names of the bodies, not those of the skeleton bones, and is case sensitive. Bones
// without a named body are passed over, and the lowest bone wins when names repeat.
int CSkinnedMeshRagdoll::GetBoneByName(const char* name) const {
    if (!drivenInstance || !name) {
        return -1;
    }
    for (int bone = 0; bone < drivenInstance->GetBoneCount(); ++bone) {
        const physkit::Body* body = drivenInstance->GetBodyOfBone(bone);
        if (body && body->GetName() && std::strcmp(body->GetName(), name) == 0) {
            return bone;
        }
    }
    return -1;
}

String CSkinnedMeshRagdoll::GetBoneNameById(int bone) const {
    const physkit::Body* body = drivenInstance ? drivenInstance->GetBodyOfBone(bone) : nullptr;
    return String(body ? body->GetName() : nullptr);
}

// Searches the cut limbs too. The answer -1 means no body, which keeps it distinct from a body
// whose mass is 0.
float CSkinnedMeshRagdoll::GetMass(int bone) const {
    const physkit::Ragdoll* inst = FindInstanceForBone(bone);
    const physkit::Body* body = inst ? inst->GetBodyOfBone(bone) : nullptr;
    return body ? body->GetMass() : -1.0f;
}

// The box spans the centres of mass of all bodies in the piece that holds the bone, so every bone
// of one piece gets the same box. The extent of a single body's shape comes from
// GetBoneBodyBounds.
BoundingBox CSkinnedMeshRagdoll::GetBoneBounds(int bone) const {
    BoundingBox box;
    box.MakeEmpty();
    if (const physkit::Ragdoll* inst = FindInstanceForBone(bone)) {
        for (const physkit::Body* body : inst->GetBodies()) {
            box.AddPoint(PhysicsRagdollLimbsLocal::ToVec3(body->GetCenterOfMassInWorld()));
        }
    }
    return box;
}

// Asks drivenInstance, which DetachLimb leaves in place when it replaces instance, so no search
// through the limbs is made.
bool CSkinnedMeshRagdoll::GetBonePosition(int bone, Vec3& out) const {
    const physkit::Body* body = drivenInstance ? drivenInstance->GetBodyOfBone(bone) : nullptr;
    if (!body) {
        return false;
    }
    out = PhysicsRagdollLimbsLocal::ToVec3(body->GetCenterOfMassInWorld());
    return true;
}

bool CSkinnedMeshRagdoll::GetBoneBodyPosition(int bone, Vec3& out) const {
    const physkit::Body* body = drivenInstance ? drivenInstance->GetBodyOfBone(bone) : nullptr;
    if (!body) {
        return false;
    }
    out = PhysicsRagdollLimbsLocal::ToVec3(body->GetPosition());
    return true;
}

bool CSkinnedMeshRagdoll::GetBoneBodyBounds(int bone, BoundingBox& out) const {
    const physkit::Body* body = drivenInstance ? drivenInstance->GetBodyOfBone(bone) : nullptr;
    const physkit::Shape* shape = body ? body->GetShape() : nullptr;
    // A body without a shape has no box and answers like a missing body, with out left unwritten.
    if (!shape) {
        return false;
    }
    physkit::Vector4 min;
    physkit::Vector4 max;
    shape->GetAabb(body->GetTransform(), min, max);
    out.min = PhysicsRagdollLimbsLocal::ToVec3(min);
    out.max = PhysicsRagdollLimbsLocal::ToVec3(max);
    return true;
}

bool CSkinnedMeshRagdoll::GetBoneRotation(int bone, SPhysicsRotation& out) const {
    const physkit::Body* body = drivenInstance ? drivenInstance->GetBodyOfBone(bone) : nullptr;
    if (!body) {
        return false;
    }
    out = PhysicsRotationFromKit(body->GetRotation());
    return true;
}

Vec3 CSkinnedMeshRagdoll::GetRootPosition() const {
    Vec3 out{0.0f, 0.0f, 0.0f};
    // The result can be ignored: a failed lookup does not write out, so the zero vector stands.
    GetBonePosition(0, out);
    return out;
}

Vec3 CSkinnedMeshRagdoll::GetRootLocalCenterOfMass() const {
    const physkit::Body* body = drivenInstance ? drivenInstance->GetBodyOfBone(0) : nullptr;
    return body ? PhysicsRagdollLimbsLocal::ToVec3(body->GetCenterOfMassLocal()) : Vec3{0.0f, 0.0f, 0.0f};
}

// Linear speed of the first body alone; its spin and the motion of the other bodies do not count.
float CSkinnedMeshRagdoll::GetSpeed() const {
    const physkit::Body* body = drivenInstance ? drivenInstance->GetBody(0) : nullptr;
    if (!body) {
        return 0.0f;
    }
    const physkit::Vector4 v = body->GetLinearVelocity();
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

int CSkinnedMeshRagdoll::GetParentBone(int bone) const {
    if (!drivenInstance || bone < 0 || bone >= drivenInstance->GetBoneCount()) {
        return -1;
    }
    return drivenInstance->GetSkeleton().bones[size_t(bone)].parent;
}

void CSkinnedMeshRagdoll::SetBoneLockTranslation(int bone, bool locked) {
    if (instance && bone >= 0 && bone < instance->GetBoneCount()) {
        instance->GetSkeleton().bones[size_t(bone)].lockTranslation = locked;
    }
}

// The answer can also be 255, for a limb body that belongs to no bone.
int CSkinnedMeshRagdoll::GetDisabledBone(int index) const {
    if (index < 0 || index >= GetDisabledBonesCount()) {
        return -1;
    }
    return limbRagdollBones[size_t(index)];
}

// Each body gets a share by its mass, so all of them change velocity by the same amount, impulse /
// total. With masses 10, 30 and 60 an impulse of 100 splits into 10, 30 and 60, adding a speed of
// 1 to each. Cut limbs are not pushed.
void CSkinnedMeshRagdoll::Impulse(const Vec3& impulse) {
    if (!instance) {
        return;
    }
    float total = 0.0f;
    for (const physkit::Body* body : instance->GetBodies()) {
        total += body->GetMass();
    }
    if (total <= 0.0f) {
        return;
    }
    for (physkit::Body* body : instance->GetBodies()) {
        body->Activate();
        body->ApplyLinearImpulse(PhysicsRagdollLimbsLocal::Scaled(impulse, body->GetMass() / total));
    }
}

// When one bone is an ancestor of the other, the answer is the number of parent steps between
// them. Bones on separate branches get the sum of both chain lengths, each counted up to and
// including the root: two children of the root give 2 + 2 = 4.
int CSkinnedMeshRagdoll::GetBoneDistance(int a, int b) const {
    if (!instance) {
        return 0;
    }
    const physkit::Skeleton& skeleton = instance->GetSkeleton();
    const int count = int(skeleton.bones.size());
    auto stepsUpTo = [&](int from, int to) {
        for (int steps = 0; from >= 0 && from < count && steps <= count; ++steps) {
            if (from == to) {
                return steps;
            }
            from = skeleton.bones[size_t(from)].parent;
        }
        return -1;
    };
    auto chainLength = [&](int from) {
        int length = 0;
        for (; from >= 0 && from < count && length <= count; ++length) {
            from = skeleton.bones[size_t(from)].parent;
        }
        return length;
    };
    int d = stepsUpTo(a, b);
    // stepsUpTo only climbs, so the pair is tried the other way round before the bones count as
    // being on separate branches.
    if (d < 0) {
        d = stepsUpTo(b, a);
    }
    return d >= 0 ? d : chainLength(a) + chainLength(b);
}

// Spreads the impulse over the piece that holds the bone, weighting each body by falloff to the
// power of its bone distance, times its mass. With falloff 0.5 and equal masses, bones at
// distances 0, 1 and 2 weigh 1, 0.5 and 0.25 and get about 57, 29 and 14 percent. A falloff of 1
// leaves a split by mass alone.
void CSkinnedMeshRagdoll::ImpulseToBone(const Vec3& impulse, int bone, float falloff) {
    physkit::Ragdoll* inst = FindInstanceForBone(bone);
    if (!inst) {
        return;
    }
    // Without a positive falloff nothing spreads: the bone's own body takes the whole impulse.
    if (falloff <= 0.0f) {
        if (physkit::Body* body = inst->GetBodyOfBone(bone)) {
            body->Activate();
            body->ApplyLinearImpulse(PhysicsRagdollLimbsLocal::ToKit(impulse));
        }
        return;
    }
    // Indexed by bone number; bones without a body keep weight 0 and add nothing to the total.
    std::vector<float> weights(size_t(inst->GetBoneCount()), 0.0f);
    float total = 0.0f;
    for (int i = 0; i < inst->GetBoneCount(); ++i) {
        if (const physkit::Body* body = inst->GetBodyOfBone(i)) {
            weights[size_t(i)] = std::pow(falloff, float(GetBoneDistance(bone, i))) * body->GetMass();
            total += weights[size_t(i)];
        }
    }
    // Dividing by the total makes the shares add up to the given impulse, so it must not be zero.
    if (total <= 0.0f) {
        return;
    }
    for (int i = 0; i < inst->GetBoneCount(); ++i) {
        if (physkit::Body* body = inst->GetBodyOfBone(i)) {
            body->Activate();
            body->ApplyLinearImpulse(PhysicsRagdollLimbsLocal::Scaled(impulse, weights[size_t(i)] / total));
        }
    }
}

// Scales the present masses, so calls build on each other: a factor of 2 given twice makes the
// bodies four times as heavy.
void CSkinnedMeshRagdoll::SetMassMultiplier(float factor) {
    if (!drivenInstance) {
        return;
    }
    for (physkit::Body* body : drivenInstance->GetBodies()) {
        body->SetMass(factor * body->GetMass());
    }
}

void CSkinnedMeshRagdoll::SetGravityFactor(float factor) {
    if (!drivenInstance) {
        return;
    }
    // The kit keeps the factor as a half float: the upper 16 bits of the single.
    uint32_t bits;
    std::memcpy(&bits, &factor, 4);
    // Cutting the lower bits rounds towards zero: 0.1 becomes 0.099609375, while 1.0 and 0.5 pass
    // unchanged.
    bits &= 0xFFFF0000u;
    float stored;
    std::memcpy(&stored, &bits, 4);
    for (physkit::Body* body : drivenInstance->GetBodies()) {
        body->SetGravityFactor(stored);
    }
}

void CSkinnedMeshRagdoll::SetBoneLayer(int bone, uint32_t layerMask) {
    physkit::Ragdoll* inst = FindInstanceForBone(bone);
    physkit::Body* body = inst ? inst->GetBodyOfBone(bone) : nullptr;
    if (!body) {
        return;
    }
    const int32_t layer = GetLayerFromMask(layerMask);
    // The shape collection gets the new layer together with the system group the body already has,
    // so the body stays in its group.
    SetShapeCollectionFilterInfo(body->GetShape(), layer,
                                 physkit::GroupFilter::GetSystemGroupFromFilterInfo(body->GetFilterInfo()));
    // Replaces the layer in bits 0 to 4, clears bit 15 and keeps the rest: layer 5 on 0x00038023
    // gives 0x00030025.
    body->SetFilterInfo(uint32_t(layer & 31) | (body->GetFilterInfo() & 0xFFFF7FE0u));
    // A body already in a world needs its collision filtering worked out again after the change;
    // outside a world there is nothing to update.
    if (physkit::World* world = body->GetWorld()) {
        world->UpdateCollisionFilterOnBody(body);
    }
}

physkit::Ragdoll* CSkinnedMeshRagdoll::GetLimb(int index) const {
    return (index >= 0 && index < GetLimbCount()) ? limbs[size_t(index)] : nullptr;
}

// Opens the joint above the bone, splits instance into the rest and the limb, then gives the limb
// its own motors and collision group and updates the bone lists. Answers the new limb's index, or
// -1 when no limb was made.
int CSkinnedMeshRagdoll::DetachLimb(int bone) {
    if (!instance) {
        return -1;
    }
    // Nothing would remain above the root, so the whole ragdoll is released instead.
    if (bone == 0) {
        EnableRagdoll();
        return -1;
    }
    physkit::Body* body = instance->GetBodyOfBone(bone);
    // A bone that left with an earlier limb has no body in instance any more, so it cannot be cut
    // a second time.
    if (!body) {
        return -1;
    }
    // The joint that holds the bone's body to the rest.
    for (physkit::Constraint* joint : instance->GetConstraints()) {
        // Takes the body at the far end of the joint, or null when the joint does not touch the
        // bone's body.
        physkit::Body* other = joint->GetBodyA() == body   ? joint->GetBodyB()
                               : joint->GetBodyB() == body ? joint->GetBodyA()
                                                           : nullptr;
        if (!other) {
            continue;
        }
        const auto& bodies = instance->GetBodies();
        const int otherIndex = int(std::find(bodies.begin(), bodies.end(), other) - bodies.begin());
        const int owner = instance->GetBoneOfBody(otherIndex);
        if (owner >= 0 && physkit::RagdollUtils::IsInSubtree(instance->GetSkeleton(), owner, bone)) {
            continue;  // a joint inside the limb
        }
        if (joint->IsEnabled()) {
            joint->SetEnabled(false);
            if (physkit::World* world = joint->GetWorld()) {
                world->RemoveConstraint(joint);
            }
        }
        // One joint ties the bone to the rest, so the search ends at the first joint that leads
        // out of the limb.
        break;
    }
    physkit::Ragdoll* rest = nullptr;
    physkit::Ragdoll* limb = nullptr;
    if (!physkit::RagdollUtils::Split(*instance, bone, rest, limb)) {
        return -1;
    }
    // The controller was built on the old instance, so it goes before that ragdoll's reference is
    // given up, and a new one is built on the rest.
    delete controller;
    instance->RemoveReference();
    instance = rest;
    controller = new physkit::RagdollRigidBodyController(instance);

    physkit::RagdollUtils::SetMotorsEnabled(*limb, true);
    // The limb's motors now pull towards the rest pose instead of an animated one.
    physkit::RagdollUtils::SetMotorTargetsToRest(*limb);
    SetCollisionGroup(limb, physkit::MOTION_DYNAMIC, physkit::QUALITY_CRITICAL, EPL_Ragdolls, true);
    limbs.push_back(limb);

    // The first cut starts animatedBones with every animation bone; each cut, this one included,
    // then takes out the bones its limb covers.
    if (limbs.size() == 1) {
        animatedBones.clear();
        for (int animBone = 0; animBone < GetAnimBoneCount(); ++animBone) {
            animatedBones.push_back(uint8_t(animBone));
        }
    }
    std::vector<int> covered;
    for (int i = 0; i < limb->GetBodyCount(); ++i) {
        const int r = limb->GetBoneOfBody(i);
        limbRagdollBones.push_back(r < 0 ? PhysicsRagdollLimbsLocal::kNoRagdollBone : uint8_t(r));
        covered.clear();
        // Appends nothing when r is -1, so a body without a bone takes no animation bones out of
        // the list.
        GetAnimBonesForRagdollBone(r, covered);
        for (int animBone : covered) {
            animatedBones.erase(std::remove(animatedBones.begin(), animatedBones.end(), uint8_t(animBone)),
                                animatedBones.end());
        }
    }
    // The limb was appended last, so this is its index; Unserialize hands it to
    // RemoveLimbFromWorld.
    return GetLimbCount() - 1;
}

// The first body stands for the whole limb, and a limb already out is left alone. It stays in
// limbs, so the indices of the others do not shift.
void CSkinnedMeshRagdoll::RemoveLimbFromWorld(int index) {
    physkit::Ragdoll* limb = GetLimb(index);
    if (limb && limb->GetBodyCount() > 0 && limb->GetBody(0)->GetWorld()) {
        limb->RemoveFromWorld();
    }
}

// Writes position, then the quaternion as x, y, z, w, in body order. SetBodyTransforms reads the
// same layout, so three bodies make 21 numbers.
void CSkinnedMeshRagdoll::GetBodyTransforms(std::vector<float>& out) const {
    out.clear();
    if (!drivenInstance) {
        return;
    }
    for (const physkit::Body* body : drivenInstance->GetBodies()) {
        const physkit::Transform t = body->GetTransform();
        out.insert(out.end(),
                   {t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w});
    }
}

bool CSkinnedMeshRagdoll::SetBodyTransforms(const std::vector<float>& values) {
    // Checked before any body is moved, so a record of the wrong size leaves the pose as it was.
    // Four bodies need exactly 28 numbers.
    if (!drivenInstance || values.size() % 7 != 0 || int(values.size() / 7) != drivenInstance->GetBodyCount()) {
        return false;
    }
    for (int i = 0; i < drivenInstance->GetBodyCount(); ++i) {
        const float* v = values.data() + size_t(i) * 7;
        physkit::Quaternion q{v[3], v[4], v[5], v[6]};
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // Saved rotations may not be of unit length, so they are normalised; one of zero length
        // cannot be and gets the default quaternion.
        q = length > 0.0f ? physkit::Quaternion{q.x / length, q.y / length, q.z / length, q.w / length}
                          : physkit::Quaternion{};
        // The records hold no speeds: the bodies start still where they are put, not with the speeds of the pose
        // they replace (a walker killed mid-stride on a load would carry its stride into the loaded bodies).
        physkit::Body* body = drivenInstance->GetBody(i);
        body->SetTransform(physkit::Transform{q, physkit::Vector4{v[0], v[1], v[2], 0.0f}});
        body->SetLinearVelocity(physkit::Vector4{});
        body->SetAngularVelocity(physkit::Vector4{});
    }
    return true;
}

SRagdollSavedState CSkinnedMeshRagdoll::Serialize() const {
    SRagdollSavedState state;
    state.hasBoneTransforms = true;
    GetBodyTransforms(state.boneTransforms);
    if (!limbs.empty()) {
        state.hasLimbs = true;
        // Limbs are written in the order they were cut, which loading has to repeat: a forearm cut
        // before its upper arm could not be cut from the rest afterwards.
        for (const physkit::Ragdoll* limb : limbs) {
            const physkit::Body* first = limb->GetBody(0);
            int32_t root = GetRootBone(limb->GetBoneOfBody(0));
            if (first && !first->GetWorld()) {
                // Root bone 5 of a limb out of the world is saved as 0x8005. A root of -1 stays
                // negative with the bit set, and loading skips it.
                root |= kLimbOutOfWorld;
            }
            state.limbs.push_back(root);
        }
    }
    return state;
}

// Cuts the saved limbs first and places the bodies last, so the saved transforms have the final
// word over the pose.
bool CSkinnedMeshRagdoll::Unserialize(const SRagdollSavedState& value) {
    if (value.isArray) {
        if (value.array.empty() || value.array.size() % 12 != 0) {
            return false;
        }
        std::vector<float> records;
        for (size_t i = 0; i < value.array.size(); i += 12) {
            const float* v = value.array.data() + i;
            // An older record is three position numbers followed by the nine of the rotation
            // matrix, turned here into the 7-number form.
            const physkit::Quaternion q = PhysicsRagdollLimbsLocal::QuaternionFromRows(v + 3);
            records.insert(records.end(), {v[0], v[1], v[2], q.x, q.y, q.z, q.w});
        }
        return SetBodyTransforms(records);
    }
    if (value.hasLimbs) {
        const int bones = drivenInstance ? drivenInstance->GetBoneCount() : 0;
        for (int32_t entry : value.limbs) {
            // The low 15 bits are the bone and bit 15 is the out-of-world mark, so 0x8005 gives
            // bone 5.
            const int bone = entry & 0x7FFF;
            if (entry < 0 || bone >= bones) {
                continue;  // names no bone of this ragdoll
            }
            const int index = DetachLimb(bone);
            // The index is -1 when no limb was made, as for bone 0, which only releases the
            // ragdoll.
            if ((entry & kLimbOutOfWorld) && index >= 0 && index < GetLimbCount()) {
                RemoveLimbFromWorld(index);
            }
        }
    }
    if (value.hasBoneTransforms && value.boneTransforms.size() % 7 == 0) {
        // The result is not passed on: transforms for another number of bodies leave the pose
        // alone, and the load still answers true with its limbs cut.
        SetBodyTransforms(value.boneTransforms);
    }
    return true;
}
