// CAnimAnimatedSkeleton: creation from a packfile, the per-frame weight pass, step and sampling, and queries.
#include "anim/AnimatedSkeleton.h"

#include <algorithm>
#include <cmath>

#include "anim/AnimNodeAnimation.h"
#include "anim/AnimNodes.h"
#include "anim/AnimTransformProcedure.h"
#include "core/Rotation.h"
#include "core/TransformHierarchy.h"
#include "entity/EntityBase.h"
#include "entity/EntityWorld.h"
#include "resources/HavokRes.h"

namespace AnimatedSkeletonAnimLocal {

// Without a world camera there is no animated field of view; the world installs its own pair.
bool CameraFovDisabled() { return false; }

// Does nothing with its argument; it exists so that the setter pointer below is callable from the
// start and SamplePose needs no null check.
void CameraFovIgnored(float) {}

// The engine's quaternion: scalar first, vector part negated against the kit's.
Vec4 ToEngineQuaternion(const physkit::Quaternion& q) { return Vec4{q.w, -q.x, -q.y, -q.z}; }

// a x b for column-major 4 x 4 matrices.
physkit::Matrix4 MultiplyColumnMajor(const physkit::Matrix4& a, const physkit::Matrix4& b) {
    // The element at (row, col) sits at m[col * 4 + row], so a translation occupies m[12] to
    // m[14]. Because b is applied first, out.m[12] is a.m[0] * b.m[12] + a.m[4] * b.m[13] + a.m[8]
    // * b.m[14] + a.m[12] * b.m[15]: b's offset turned by a, then moved by a when b.m[15] is 1.
    physkit::Matrix4 out;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float v = 0.0f;
            for (int k = 0; k < 4; ++k) {
                v += a.m[k * 4 + row] * b.m[col * 4 + k];
            }
            out.m[col * 4 + row] = v;
        }
    }
    return out;
}

}  // namespace AnimatedSkeletonAnimLocal

bool (*CAnimAnimatedSkeleton::s_cameraAnimatedFovEnabled)() = AnimatedSkeletonAnimLocal::CameraFovDisabled;
void (*CAnimAnimatedSkeleton::s_setCameraFov)(float) = AnimatedSkeletonAnimLocal::CameraFovIgnored;

void CAnimAnimatedSkeleton::Create(const String& fileName, int32_t ownerId) {
    // Makes a repeated Create start from the empty state. motionScale is reset separately because
    // Destroy leaves it alone.
    Destroy();
    motionScale = 1.0f;
    resource = g_havokResManager.Get(fileName);
    if (!resource) {
        return;
    }
    physkit::AnimationContainer* container = resource->GetAnimationContainer();
    // This points into the packfile's container, so the resource has to stay held for as long as
    // skeleton, the pose and the kit skeleton are in use.
    skeleton = container && !container->skeletons.empty() ? container->skeletons[0].get() : nullptr;
    if (!skeleton) {
        return;  // nothing to animate: the object answers as an empty one
    }
    animatedSkeleton = new physkit::AnimatedSkeleton(*skeleton);
    pose = new physkit::Pose(*skeleton);
    // Lets GetFloatSlotValue read 0 for each track until the first SamplePose fills the slots.
    std::fill(pose->FloatSlots().begin(), pose->FloatSlots().end(), 0.0f);
    // Looked up once here and kept, so SamplePose does no name search per frame; -1 means the
    // skeleton has no such track.
    fovSlot = int8_t(FindFloatSlot("FOV"));
    listener = new CAnimAnimationListener(ownerId);
    root = new CAnimNodeRoot(this);
    attachments.reserve(skeleton->bones.size() + container->attachments.size());
    // Bone points come first, so attachment index i is bone i for each i below the bone count.
    // With 50 bones, the first packfile attachment has index 50.
    for (size_t i = 0; i < skeleton->bones.size(); ++i) {
        CAttachment point;
        point.name = String(skeleton->bones[i].name.c_str());
        point.bone = int32_t(i);
        attachments.push_back(point);
    }
    for (const std::unique_ptr<physkit::BoneAttachment>& source : container->attachments) {
        CAttachment point;
        point.name = String(source->name.c_str());
        point.bone = source->bone;
        point.offset = source->boneFromAttachment;
        attachments.push_back(point);
    }
}

// Runs from both Create and the destructor, and a second call finds only null pointers and empty
// lists. Objects built on the packfile's skeleton go before the resource is released.
void CAnimAnimatedSkeleton::Destroy() {
    if (animatedSkeleton) {
        animatedSkeleton->RemoveReference();
        animatedSkeleton = nullptr;
    }
    delete pose;
    pose = nullptr;
    // Nodes release their controls (and their resources) before the skeleton's packfile goes.
    for (CAnimNode* node : nodes) {
        delete node;
    }
    // advanceNodes and animationNodes hold further pointers to nodes and own nothing, so they are
    // only emptied.
    nodes.clear();
    advanceNodes.clear();
    animationNodes.clear();
    root = nullptr;
    if (resource) {
        resource->Release();
        resource = nullptr;
    }
    skeleton = nullptr;
    delete listener;
    listener = nullptr;
    delete ik;
    ik = nullptr;
    for (SProcedure& entry : procedures) {
        delete entry.procedure;
    }
    procedures.clear();
    masterWeights.clear();
    // This drops the transform ids without giving them back to the hierarchy.
    // DestroyAttachmentNodes does that, so it has to run before Destroy, while the ids are still
    // known.
    attachments.clear();
    fovSlot = -1;
}

void CAnimAnimatedSkeleton::UpdateControls(float dt) {
    if (!root) {
        return;
    }
    // An inactive or childless tree skips the whole block, so its controls keep their time and
    // weights. The bone procedures below advance regardless.
    if (root->active && root->child) {
        // Nodes advance before the weight pass so that the weights computed below already reflect
        // this frame's node state.
        for (CAnimNode* node : advanceNodes) {
            node->Advance(dt);
        }
        // The pass receives a pointer to motionScale and may change it, so it restarts from 1 each
        // frame; otherwise scales would pile up from frame to frame. The bone weights are refilled
        // for the same reason.
        motionScale = 1.0f;
        std::fill(root->boneWeights.begin(), root->boneWeights.end(), 1.0f);
        root->child->UpdateWeights(1.0f, root->boneWeights.data(), &motionScale);
        animatedSkeleton->StepDeltaTime(dt);
    }
    for (SProcedure& entry : procedures) {
        if (entry.procedure) {
            entry.procedure->Advance(dt);
        }
    }
    // Stored last: a node that asks GetLastStep during the pass above must still get the previous
    // step.
    lastStep = dt;
}

void CAnimAnimatedSkeleton::SamplePose(CEntityBase* entity, bool ikAllowed) {
    if (!animatedSkeleton) {
        return;
    }
    // Overwrites the pose from the controls, so everything that adjusts bones has to come after
    // this line and be repeated every frame.
    animatedSkeleton->SampleAndCombine(*pose);
    if (fovSlot >= 0 && s_cameraAnimatedFovEnabled()) {
        // The track is in degrees and the setter takes radians: a value of 90 is passed on as
        // about 1.5708.
        s_setCameraFov(pose->FloatSlots()[size_t(fovSlot)] * 0.017453292f);
    }
    // Writing one space keeps the descendants' local transforms, so they follow the bone.
    for (SProcedure& entry : procedures) {
        // SetProcedure accepts a null procedure and does not check the bone against the skeleton,
        // so both are filtered here.
        if (!entry.procedure || entry.bone < 0 || entry.bone >= pose->GetBoneCount()) {
            continue;
        }
        // Procedures run in list order, each on the pose left by the earlier ones, so a
        // model-space procedure on a child bone sees what was done to its parent before it.
        if (entry.procedure->IsModelSpace()) {
            physkit::QsTransform t = pose->GetBoneModel(entry.bone);
            entry.procedure->Apply(entity, t);
            pose->SetBoneModel(entry.bone, t);
        } else {
            physkit::QsTransform t = pose->GetBoneLocal(entry.bone);
            entry.procedure->Apply(entity, t);
            pose->SetBoneLocal(entry.bone, t);
        }
    }
    // IK comes last so that it solves from the final animated bones, procedures included.
    if (ikAllowed && ik) {
        SolveIK(entity);
    }
}

void CAnimAnimatedSkeleton::SetProcedure(int bone, IAnimTransformProcedure* procedure) {
    // FindBone gives -1 for an unknown name. Ownership has already passed to this call, so the
    // procedure must be deleted here or it would leak.
    if (bone == -1) {
        delete procedure;
        return;
    }
    for (SProcedure& entry : procedures) {
        if (entry.bone == bone) {
            // Setting the same pointer again must not delete it, or the entry would keep a
            // dangling pointer.
            if (entry.procedure != procedure) {
                delete entry.procedure;
            }
            // Replacing in place keeps the entry's position in the running order. A null leaves an
            // idle entry that GetProcedureCount still counts.
            entry.procedure = procedure;
            return;
        }
    }
    procedures.push_back(SProcedure{bone, procedure});
}

bool CAnimAnimatedSkeleton::ClearProcedure(int bone) {
    // The decrement sits in the condition because i is unsigned: with 3 entries it visits 2, 1, 0
    // and stops. SetProcedure keeps one entry per bone, so the first hit is the only one.
    for (size_t i = procedures.size(); i-- > 0;) {
        if (procedures[i].bone == bone) {
            delete procedures[i].procedure;
            procedures.erase(procedures.begin() + std::ptrdiff_t(i));
            return true;
        }
    }
    return false;
}

bool CAnimAnimatedSkeleton::SetProcedureFloat(int bone, const char* name, float value) {
    for (SProcedure& entry : procedures) {
        if (entry.bone == bone) {
            // False covers three cases: no entry for the bone, an entry with a null procedure, and
            // a procedure that turns the name down.
            return entry.procedure && entry.procedure->SetFloat(name, value);
        }
    }
    return false;
}

Vec3 CAnimAnimatedSkeleton::GetMotionVelocity(float dt) const {
    // A zero step would divide by zero below, so it counts as no motion.
    if (!animatedSkeleton || dt == 0.0f) {
        return Vec3{0.0f, 0.0f, 0.0f};
    }
    const physkit::QsTransform delta = animatedSkeleton->GetDeltaReferenceFrame(dt);
    // Scales and converts to units per second in one factor: with dt 0.02, motionScale 0.5 and a
    // movement of 0.1, k is 25 and the velocity 2.5.
    const float k = motionScale / dt;
    return Vec3{delta.translation.x * k, delta.translation.y * k, delta.translation.z * k};
}

void CAnimAnimatedSkeleton::GetMotionDelta(float dt, Vec3& velocity, Vec4& rotation) const {
    velocity = GetMotionVelocity(dt);
    rotation = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    if (!animatedSkeleton) {
        return;
    }
    // Unlike the velocity, the rotation is the turn over the whole of dt and is not divided by it.
    rotation = AnimatedSkeletonAnimLocal::ToEngineQuaternion(animatedSkeleton->GetDeltaReferenceFrame(dt).rotation);
    if (motionScale != 1.0f) {
        // rotation.x holds the scalar part, the cosine of half the turn, so h is the half angle.
        // The clamp keeps a rounding result such as 1.0000001 from making acos return NaN.
        const float h = std::acos(std::clamp(rotation.x, -1.0f, 1.0f));
        const float s = std::sin(h);
        float ax = 0.0f, ay = 0.0f, az = 1.0f;
        // With almost no turn the sine is near zero and the axis cannot be recovered by division,
        // so the Z axis stands in; the resulting rotation is still close to identity.
        if (std::fabs(s) >= 0.00001f) {
            ax = rotation.y / s;
            ay = rotation.z / s;
            az = rotation.w / s;
        }
        // A 40 degree turn gives h = 20 degrees; with motionScale 0.5, half is 10 degrees, which
        // rebuilds a 20 degree turn about the same axis.
        const float half = h * motionScale;
        const float sh = std::sin(half);
        rotation = Vec4{std::cos(half), ax * sh, ay * sh, az * sh};
    }
}

void CAnimAnimatedSkeleton::GetRootBoneTransform(Vec3& position, Vec4& rotation) {
    // Both outputs are set before the check so that an empty skeleton still returns a usable
    // identity.
    position = Vec3{0.0f, 0.0f, 0.0f};
    rotation = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    if (!pose || pose->GetBoneCount() == 0) {
        return;
    }
    const physkit::QsTransform& model = pose->GetBoneModel(0);
    position = Vec3{model.translation.x, model.translation.y, model.translation.z};
    rotation = AnimatedSkeletonAnimLocal::ToEngineQuaternion(model.rotation);
}

int CAnimAnimatedSkeleton::FindBone(const char* name) const { return skeleton && name ? skeleton->FindBone(name) : -1; }

int CAnimAnimatedSkeleton::FindFloatSlot(const char* name) const {
    if (!skeleton || !name) {
        return -1;
    }
    for (size_t i = 0; i < skeleton->floatSlots.size(); ++i) {
        if (skeleton->floatSlots[i] == name) {
            return int(i);
        }
    }
    return -1;
}

float CAnimAnimatedSkeleton::GetFloatSlotValue(int index) const {
    if (!pose || index < 0 || size_t(index) >= pose->FloatSlots().size()) {
        return 0.0f;
    }
    return pose->FloatSlots()[size_t(index)];
}

int CAnimAnimatedSkeleton::GetBoneCount() const { return skeleton ? int(skeleton->bones.size()) : 0; }

void CAnimAnimatedSkeleton::GetBoneMatrices(float* out, int count) {
    if (!pose || !out) {
        return;
    }
    const std::vector<physkit::QsTransform>& model = pose->GetSyncedModelPose();
    // At most the skeleton's own bones are written: with 50 bones and count 60, 800 floats are
    // filled and the last 10 matrices stay as the caller left them. A negative count writes
    // nothing.
    const int bones = std::min(count, int(model.size()));
    for (int i = 0; i < bones; ++i) {
        const physkit::Matrix4 m = physkit::TransformToMatrix(model[size_t(i)]);
        std::copy(m.m, m.m + 16, out + size_t(i) * 16);
    }
}

void CAnimAnimatedSkeleton::AddNode(CAnimNode* node, bool advanced) {
    // This list is the owning one, which Destroy deletes from. The order of registration is also
    // the order in which UpdateControls advances nodes.
    nodes.push_back(node);
    if (advanced) {
        advanceNodes.push_back(node);
    }
}

// Adds no ownership: a node has to be in nodes as well, through AddNode, to be deleted with the
// skeleton.
void CAnimAnimatedSkeleton::AddAnimationNode(CAnimNodeAnimation* node) { animationNodes.push_back(node); }

void CAnimAnimatedSkeleton::ActivateAnimationNodes() {
    for (CAnimNodeAnimation* node : animationNodes) {
        node->DynamicActivate();
    }
}

void CAnimAnimatedSkeleton::SetBlendTreeActive(bool active) {
    if (!root) {
        return;
    }
    // Deactivate reaches the tree before the flag drops, since UpdateControls will no longer visit
    // it. Switching back on only sets the flag and does not activate the animation nodes.
    if (!active && root->child) {
        root->child->Deactivate();
    }
    root->active = active;
}

void CAnimAnimatedSkeleton::SetBlendTreeRoot(CAnimNode* node) {
    if (!root) {
        return;
    }
    // The given node hangs under the fixed root. A previous child is not deleted; it stays in
    // nodes until Destroy. A null node leaves the flag on, but UpdateControls then has nothing to
    // run.
    root->child = node;
    ActivateAnimationNodes();
    root->active = true;
}

// Returns the fixed root created in Create, not the node passed to SetBlendTreeRoot, which is its
// child.
CAnimNode* CAnimAnimatedSkeleton::GetBlendTreeRoot() const { return root; }

void CAnimAnimatedSkeleton::SetBlendTreeMasterWeightsCount(int count) {
    // Resizing also discards earlier values: every weight is 0 afterwards. A negative count gives
    // an empty list.
    masterWeights.assign(size_t(std::max(0, count)), 0.0f);
}

void CAnimAnimatedSkeleton::SetBlendTreeMasterWeight(int index, float value) {
    if (index >= 0 && size_t(index) < masterWeights.size()) {
        masterWeights[size_t(index)] = value;
    }
}

float CAnimAnimatedSkeleton::GetBlendTreeMasterWeight(int index) const {
    return index >= 0 && size_t(index) < masterWeights.size() ? masterWeights[size_t(index)] : 0.0f;
}

namespace AnimatedSkeletonAnimLocal {
// The hierarchy attachment nodes live in; null before the world exists.
CTransformHierarchy* AttachmentHierarchy() { return g_worldHierarchy; }
}  // namespace AnimatedSkeletonAnimLocal

int32_t CAnimAnimatedSkeleton::UpdateAttachment(CAttachment& attachment) {
    CTransformHierarchy* hierarchy = AnimatedSkeletonAnimLocal::AttachmentHierarchy();
    // When the node cannot be moved its id is still returned, so callers keep a valid parent with
    // its last transform; without a node that id is -1.
    if (!hierarchy || attachment.transformId < 0 || !pose || attachment.bone < 0 ||
        attachment.bone >= pose->GetBoneCount()) {
        return attachment.transformId;
    }
    // The offset is expressed in the bone's space, so it goes on the right: offset first, then the
    // bone's model transform.
    const physkit::Matrix4 m = AnimatedSkeletonAnimLocal::MultiplyColumnMajor(
        physkit::TransformToMatrix(pose->GetBoneModel(attachment.bone)), attachment.offset);
    // The kit's columns are the engine's rows, so the axes read straight from the first two columns.
    Vec4 rotation;
    GetMatrixRotation(m.m, m.m + 4, rotation);
    // The node's parent is the mesh's transform: the model-space transform is its local one.
    hierarchy->SetLocalTransform(attachment.transformId, Vec3{m.m[12], m.m[13], m.m[14]}, rotation);
    // Refreshes the world matrix at once, because the global position and orientation getters read
    // it straight after this call.
    hierarchy->UpdateTransform(attachment.transformId);
    return attachment.transformId;
}

// Nodes with no children are skipped and keep an old transform; the lookup functions call
// UpdateAttachment themselves before handing out an id.
void CAnimAnimatedSkeleton::UpdateAttachments() {
    CTransformHierarchy* hierarchy = AnimatedSkeletonAnimLocal::AttachmentHierarchy();
    if (!hierarchy) {
        return;
    }
    for (CAttachment& attachment : attachments) {
        // Only points something hangs on are worth moving every frame.
        if (attachment.transformId >= 0 &&
            hierarchy->GetLinks(attachment.transformId).firstChild != TRANSFORM_INVALID_ID) {
            UpdateAttachment(attachment);
        }
    }
}

CAnimAnimatedSkeleton::CAttachment* CAnimAnimatedSkeleton::FindAttachment(const String& name) {
    for (CAttachment& attachment : attachments) {
        if (attachment.name == name) {
            // Points into the vector, so it is good only until Create, Destroy or
            // DestroyAttachmentNodes changes the list.
            return &attachment;
        }
    }
    return nullptr;
}

CAnimAnimatedSkeleton::CAttachment* CAnimAnimatedSkeleton::GetAttachment(int index) {
    return index >= 0 && size_t(index) < attachments.size() ? &attachments[size_t(index)] : nullptr;
}

int32_t CAnimAnimatedSkeleton::GetAttachmentTransformId(const String& name) {
    CAttachment* attachment = FindAttachment(name);
    return attachment ? UpdateAttachment(*attachment) : -1;
}

int32_t CAnimAnimatedSkeleton::GetAttachmentTransformId(int index) {
    CAttachment* attachment = GetAttachment(index);
    return attachment ? UpdateAttachment(*attachment) : -1;
}

void CAnimAnimatedSkeleton::CreateAttachmentNodes(int32_t parentTransformId) {
    CTransformHierarchy* hierarchy = AnimatedSkeletonAnimLocal::AttachmentHierarchy();
    if (!hierarchy) {
        return;
    }
    // Needs the list filled by Create, and one DestroyAttachmentNodes between two calls: a second
    // run would overwrite the ids without releasing them.
    for (CAttachment& attachment : attachments) {
        attachment.transformId = hierarchy->CreateId(nullptr);
        hierarchy->SetParent(attachment.transformId, parentTransformId);
    }
}

void CAnimAnimatedSkeleton::DestroyAttachmentNodes() {
    CTransformHierarchy* hierarchy = AnimatedSkeletonAnimLocal::AttachmentHierarchy();
    if (hierarchy) {
        for (CAttachment& attachment : attachments) {
            const int32_t id = attachment.transformId;
            if (id < 0) {
                continue;
            }
            int32_t child = hierarchy->GetLinks(id).firstChild;
            while (child != TRANSFORM_INVALID_ID) {
                // Read before the child is touched, because leaving the world or being reparented
                // can change its sibling link and cut the walk short.
                const int32_t next = hierarchy->GetLinks(child).nextSibling;
                if (CEntityBase* entity = hierarchy->GetEntity(child)) {
                    entity->LeaveWorld();
                }
                // A child still hanging here would point at a freed id.
                if (hierarchy->GetLinks(child).parent == id) {
                    hierarchy->SetParent(child, TRANSFORM_INVALID_ID);
                }
                child = next;
            }
            // The node is taken out of the hierarchy while its id is still valid; the release has
            // to come last.
            hierarchy->Unlink(id);
            hierarchy->SetDirty(id);
            hierarchy->ReleaseId(id);
            attachment.transformId = -1;
        }
    }
    // The points go even without a hierarchy, so lookups by name or index find nothing until
    // Create builds the list again.
    attachments.clear();
}

Vec3 CAnimAnimatedSkeleton::GetAttachmentGlobalPosition(const char* name) {
    CAttachment* attachment = name ? FindAttachment(String(name)) : nullptr;
    const int32_t id = attachment ? UpdateAttachment(*attachment) : -1;
    CTransformHierarchy* hierarchy = AnimatedSkeletonAnimLocal::AttachmentHierarchy();
    if (id < 0 || !hierarchy) {
        return Vec3{0.0f, 0.0f, 0.0f};
    }
    const float* world = hierarchy->GetRecord(id).world;
    // Elements 12 to 14 of the world matrix are its translation.
    return Vec3{world[12], world[13], world[14]};
}

Vec4 CAnimAnimatedSkeleton::GetAttachmentGlobalOrientation(const char* name) {
    CAttachment* attachment = name ? FindAttachment(String(name)) : nullptr;
    const int32_t id = attachment ? UpdateAttachment(*attachment) : -1;
    Vec4 rotation{1.0f, 0.0f, 0.0f, 0.0f};
    CTransformHierarchy* hierarchy = AnimatedSkeletonAnimLocal::AttachmentHierarchy();
    if (id >= 0 && hierarchy) {
        const float* world = hierarchy->GetRecord(id).world;
        // The rotation comes from the first two axes, at floats 0 and 4. If the name is null or
        // unknown, or there is no node, the identity set above is returned.
        GetMatrixRotation(world, world + 4, rotation);
    }
    return rotation;
}
