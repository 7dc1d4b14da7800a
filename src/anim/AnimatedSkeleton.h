// CAnimAnimatedSkeleton: the animation state of a skinned mesh: kit skeleton and pose, blend tree, master weights.
#pragma once

// A skeleton is made from a packfile resource: its first skeleton, a kit animated skeleton and pose on it,
// the blend tree root and the loop listener. Without the packfile the object stays empty and answers every
// call with its neutral result (-1, null, zero, identity, no-op). Nodes made for the skeleton belong to it
// and are deleted with it. Weight pass, time step and sampling run once per frame through UpdateControls
// and SamplePose. The named attachment points (every bone, then the packfile's bone attachments) get
// transform nodes in the world's transform hierarchy between CreateAttachmentNodes and DestroyAttachmentNodes.

#include <cstdint>
#include <vector>

#include "core/ScriptHandle.h"
#include "core/String.h"
#include "core/Vec.h"
#include "platform/physkit/PhysKitAnimatedSkeleton.h"

class CHavokRes;
class CAnimNode;
class CAnimNodeRoot;
class CAnimNodeAnimation;
class CAnimAnimationListener;
class CEntityBase;
class IAnimTransformProcedure;
class CAnimStateWriter;
class CAnimStateReader;
class ScriptObject;
namespace physkit {
class FootPlacementSolver;
}

// What a script table gives for one leg of the engine's own IK method (bone names already looked up).
struct SIKThreeJointsSetup {
    int32_t joint1 = -1;
    int32_t effector = -1;
    Vec4 traceOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    float heightMinToJoint1 = 0.0f;
    float heightMaxToJoint1 = 0.0f;
    float heightPlanted = 0.0f;
    float heightRaised = 0.0f;
};

// What a script table gives for the two foot-placement solvers (angles in degrees).
struct SIKFootPlacementSetup {
    float kneeAngleMin = 0.0f, kneeAngleMax = 180.0f;
    float ankleHeightPlanted = 0.0f, ankleHeightRaised = 0.0f, ankleHeightMin = 0.0f, ankleHeightMax = 0.0f;
    Vec3 kneeAxis = {0.0f, 0.0f, 1.0f};
    float raycastDistanceDown = 0.0f, raycastDistanceUp = 0.0f;
    bool useFootLocking = false;
    float groundAscendingGain = 0.0f, groundDescendingGain = 0.0f, plantedGain = 0.0f, raisedGain = 0.0f;
    float errorWeight = 0.0f;
    // Left, then right: foot (ankle), knee and hip bones.
    int32_t foot[2] = {-1, -1}, knee[2] = {-1, -1}, hip[2] = {-1, -1};
};

// Scripts hold skeletons (and their nodes) through handles: a deleted one reads as null.
class CAnimAnimatedSkeleton : public CScriptHandleTarget {
public:
    // A named point that follows a bone: offset is its transform in the bone's space (column-major).
    struct CAttachment {
        String name;
        int32_t bone = 0;
        physkit::Matrix4 offset;
        int32_t transformId = -1;  // its node in the transform hierarchy, -1 before CreateAttachmentNodes
    };

    // One leg of the engine's own method.
    struct CIKThreeJoints {
        physkit::Quaternion effectorRotation;  // the last model rotation given to the effector
        physkit::Vector4 target;               // the last smoothed effector target (model space)
        physkit::Vector4 traceOffset;          // added to the effector before the ground ray
        int32_t effector = -1;
        int32_t joint1 = -1;
        float heightMinToJoint1 = 0.0f, heightMaxToJoint1 = 0.0f;
        float heightPlanted = 0.0f, heightRaised = 0.0f;
    };

    struct CIKData {
        CIKData() = default;
        ~CIKData();
        CIKData(const CIKData&) = delete;
        CIKData& operator=(const CIKData&) = delete;

        // true adds one to the count and snaps the next solve; false takes one away. The count saturates.
        void Enable(bool enable);

        std::vector<CIKThreeJoints> legs;
        physkit::Quaternion footRotations[2];
        physkit::FootPlacementSolver* footSolvers[2] = {nullptr, nullptr};
        int32_t footBones[2] = {-1, -1};
        float groundAscendingGain = 0.0f, groundDescendingGain = 0.0f, plantedGain = 0.0f, raisedGain = 0.0f;
        float errorWeight = 0.0f, raycastDistanceUp = 0.0f, raycastDistanceDown = 0.0f;
        // Until a script sets them the body is not offset at all.
        float filterSpeed = 0.0f;
        float maxOffset = 0.0f;
        float snap = 0.0f;       // 1 makes the next IK step snap to its target instead of blending
        int8_t enableCount = 1;  // the foot IK runs while this is 1 or more
    };

    CAnimAnimatedSkeleton() = default;
    ~CAnimAnimatedSkeleton() { Destroy(); }
    CAnimAnimatedSkeleton(const CAnimAnimatedSkeleton&) = delete;
    CAnimAnimatedSkeleton& operator=(const CAnimAnimatedSkeleton&) = delete;

    // Loads the skeleton file's packfile; stays empty when it does not load or holds no skeleton.
    void Create(const String& fileName, int32_t ownerId);
    void Destroy();
    bool IsValid() const { return animatedSkeleton != nullptr; }

    // Advances the tree, runs the weight pass and steps the controls (only while the tree is active).
    void UpdateControls(float dt);
    // Samples and blends the controls into the pose, applies the "FOV" track and the bone procedures.
    void SamplePose(CEntityBase* entity, bool ikAllowed);

    // Takes ownership: replaces (and deletes) the bone's procedure in place, or appends; bone -1 deletes it.
    void SetProcedure(int bone, IAnimTransformProcedure* procedure);
    bool ClearProcedure(int bone);
    bool SetProcedureFloat(int bone, const char* name, float value);
    int GetProcedureCount() const { return int(procedures.size()); }

    Vec3 GetMotionVelocity(float dt) const;
    // Velocity and the rotation over dt (engine quaternion W, X, Y, Z), the angle scaled by motionScale.
    void GetMotionDelta(float dt, Vec3& velocity, Vec4& rotation) const;
    // Bone 0's model transform; the rotation as an engine quaternion (W, X, Y, Z, vector part negated).
    void GetRootBoneTransform(Vec3& position, Vec4& rotation);

    // Moves the node of every attachment that has something parented to it to its bone.
    void UpdateAttachments();
    // Moves the attachment's node and brings its world matrix up to date; its transform id (-1 without node).
    int32_t UpdateAttachment(CAttachment& attachment);
    // First match by name: a bone's point beats a packfile attachment of the same name.
    CAttachment* FindAttachment(const String& name);
    CAttachment* GetAttachment(int index);
    int GetAttachmentCount() const { return int(attachments.size()); }
    // The updated attachment's transform id; -1 when there is none.
    int32_t GetAttachmentTransformId(const String& name);
    int32_t GetAttachmentTransformId(int index);
    // One transform node per attachment, parented to the mesh's transform.
    void CreateAttachmentNodes(int32_t parentTransformId);
    // Takes the entities parented to the nodes out of the world, frees the nodes and drops the attachments.
    void DestroyAttachmentNodes();

    int FindBone(const char* name) const;
    int16_t FindBoneByString(const String& name) const { return int16_t(FindBone(name.c_str())); }
    int FindFloatSlot(const char* name) const;
    float GetFloatSlotValue(int index) const;
    int GetBoneCount() const;
    const physkit::Skeleton* GetSkeleton() const { return skeleton; }
    // Model transforms of bones 0 .. count-1 as column-major 4 x 4 matrices (16 floats each).
    void GetBoneMatrices(float* out, int count);

    void AddNode(CAnimNode* node, bool advanced);
    void AddAnimationNode(CAnimNodeAnimation* node);
    void ActivateAnimationNodes();

    // Script methods.
    void SetBlendTreeActive(bool active);
    void SetBlendTreeRoot(CAnimNode* node);
    CAnimNode* GetBlendTreeRoot() const;
    void SetBlendTreeMasterWeightsCount(int count);
    // Indexes at or past the count read 0 and ignore writes.
    void SetBlendTreeMasterWeight(int index, float value);
    float GetBlendTreeMasterWeight(int index) const;
    Vec3 GetMovementDelta(float dt) const { return GetMotionVelocity(dt); }
    // World position and rotation of the updated attachment: zero and identity when there is none.
    Vec3 GetAttachmentGlobalPosition(const char* name);
    Vec4 GetAttachmentGlobalOrientation(const char* name);

    // Saved state (AnimTreeState.cpp). The hash of the tree's shape (the root's child's).
    uint32_t GetStructureHash() const;
    // Appends the creature state record: hash, master weights, node states.
    void SaveTreeState(std::vector<uint8_t>& out) const;
    // Reads the hash and, when it is this tree's, the master weights and node states. False when the hash
    // differed (nothing more is read); the reader reports a short record.
    bool LoadTreeState(CAnimStateReader& in);

    // Foot IK (AnimFootIK.cpp). Without IK data IKEnable does nothing; the others make it.
    void IKEnable(bool enable);
    void IKSetFilterParams(float filterSpeed, float maxOffset);
    // False (nothing added) when a bone is missing.
    bool IKCreateThreeJointsSolver(const SIKThreeJointsSetup& setup);
    bool IKCreateFootPlacementSolver(const SIKFootPlacementSetup& setup);
    // The same from script tables ("Joint1", "Effector", ... ; "LegLeft", "LegRight" ...).
    bool IKCreateThreeJointsSolver(const ScriptObject& table);
    bool IKCreateFootPlacementSolver(const ScriptObject& table);

    physkit::AnimatedSkeleton* GetAnimatedSkeleton() const { return animatedSkeleton; }
    physkit::Pose* GetPose() const { return pose; }
    CAnimAnimationListener* GetListener() const { return listener; }
    float GetMotionScale() const { return motionScale; }
    // The time step of the last UpdateControls (the previous frame's while a weight pass runs).
    float GetLastStep() const { return lastStep; }
    const std::vector<CAnimNode*>& GetNodes() const { return nodes; }
    CIKData* GetIKData() const { return ik; }

    // The camera's animated field of view: whether it is enabled and where the "FOV" track goes (radians).
    static bool (*s_cameraAnimatedFovEnabled)();
    static void (*s_setCameraFov)(float radians);

    void SolveIK(CEntityBase* entity);

private:
    CIKData& MakeIKData();

    physkit::AnimatedSkeleton* animatedSkeleton = nullptr;
    physkit::Pose* pose = nullptr;
    CHavokRes* resource = nullptr;
    const physkit::Skeleton* skeleton = nullptr;
    CIKData* ik = nullptr;
    int8_t fovSlot = -1;
    CAnimAnimationListener* listener = nullptr;
    CAnimNodeRoot* root = nullptr;
    std::vector<CAnimNode*> nodes;
    std::vector<CAnimNode*> advanceNodes;
    std::vector<CAnimNodeAnimation*> animationNodes;
    std::vector<float> masterWeights;
    float motionScale = 1.0f;
    float lastStep = 0.0f;
    struct SProcedure {
        int32_t bone;
        IAnimTransformProcedure* procedure;
    };
    std::vector<SProcedure> procedures;
    std::vector<CAttachment> attachments;
};

// The foot-IK record of the skeleton that the animation node drives, or null.
CAnimAnimatedSkeleton::CIKData* AnimNodeFindIKData(CAnimNode* node);
