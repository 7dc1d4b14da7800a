// CEntityMesh and CEntitySkinnedMesh: drawn meshes of material chunks, with per-entity copies of the chunks'
// shader parameters.
#pragma once

// Each material chunk of the geometry carries twelve shader slots ([group][pass kind]: group 0 normal,
// 1 dissolve, 2 instanced; kinds 0 and 1 main view, 2 sun shadow, 3 local-light shadow). A mesh copies a
// chunk's slots the first time it draws the chunk, so a parameter changed on one entity never reaches the
// shared resource or other entities. Every effective change gives the changed slot a new stamp from the
// entity's counter: equal stamps mean equal parameters, which lets draws be merged. Main thread only.

#include <cfloat>
#include <cstdint>

#include <vector>

#include "anim/AnimatedSkeleton.h"
#include "core/DynArray.h"
#include "core/String.h"
#include "core/Vec.h"
#include "resources/MeshMetaInfo.h"
#include "world/entities/Entity.h"
#include "world/entities/SkinnedMeshRagdollBlend.h"

class CAnimSkinnedMeshRes;
class CGeometryBaseRes;
class CHavokRes;
class CShaderRes;
class CSkinnedMeshRagdoll;

// The per-entity copy of one chunk's slots.
struct CMeshChunkParams {
    CMeshMetaInfo::CPassBinding slots[3][CHUNK_PASS_COUNT];
    uint8_t initialised = 0;
};

class CEntityMesh : public CEntityRenderable {
public:
    explicit CEntityMesh(uint16_t typeBits) : CEntityRenderable(typeBits) {}

    // The drawn resource's chunk table; null without geometry.
    virtual const CGeometryBaseRes* GetGeometry() const = 0;
    // Sets one named shader constant of one chunk in all twelve slots; `relative` multiplies the value by the
    // material's (or the shader's default) value of that parameter. Chunks outside the blocks are ignored.
    virtual void SetChunkShaderParam(int32_t chunk, const String& name, const Vec4& value, bool relative);
    // SetChunkShaderParam for every chunk that has a block.
    virtual void SetShaderParamAllChunks(const String& name, const Vec4& value, bool relative);

    void SetChunkShaderParamByName(const String& name, const Vec4& value, bool relative, const String& chunkName);
    void SetChunkEmissiveMultiplierByName(float value, const String& chunkName);
    // The first chunk with that name; -1 when none.
    int32_t GetChunkByName(const String& chunkName) const;
    String GetChunkName(int32_t chunk) const;
    // Selects the slot group (1 dissolve, 0 normal) and sizes the blocks to the geometry's chunks, keeping
    // the existing ones; the stamp restarts from the geometry's. Nothing without geometry.
    void RebuildChunkParams(bool dissolveVariant);
    // Copies the resource's slots into the chunk's block on first use; a missing dissolve or instanced slot
    // takes the normal one of the same kind.
    void EnsureChunkParams(uint32_t chunk);
    // The slot a draw of the chunk reads: the current group's, of that pass kind. Null without a block.
    const CMeshMetaInfo::CPassBinding* GetChunkSlot(uint32_t chunk, uint32_t kind) const;

    bool CastsShadows() const override;

    // The stamp a geometry's parameter sets start from: its highest run id.
    static uint32_t GeometryStamp(const CGeometryBaseRes* geometry);

    std::vector<CMeshChunkParams> m_chunkParams;
    uint32_t m_variant = 0;
    // 0 casts when the geometry does, 1 never, 2 always.
    uint32_t m_shadowMode = 0;
    uint32_t m_reservedWord = 0;
    float m_directionalStrength = 0.5f;
    // The rain-map state scripts give the mesh.
    int32_t m_rainMapState = 0;
    uint32_t m_paramStamp = 0;
};

// A skinned-mesh entity: an animated character or object drawn through a bone palette (CEntitySkinnedMesh.cpp).
//
// Load makes its animation instance (the animated skeleton, owned), the palette, the mesh resource and the
// ragdoll; a skeleton of more than kMaxBones bones animates but draws nothing (the palette would not fit the
// vertex constants from c28). The whole mesh is one render part; scripts choose its visible chunks. While in
// the world all three update lists call it: the ragdoll blends out before physics, the dissolve fades after
// it, the ragdoll snaps to a moved pose late, and UpdateBounds turns the pose into the palette and the box.
// The agent id is the owner id of the base. Tests may hand it a skeleton of their own (m_animatedSkeleton),
// which it never frees.
class CEntitySkinnedMesh : public CEntityMesh {
public:
    static constexpr int32_t kMaxBones = 76;
    static constexpr uint32_t kPaletteRegister = 28;

    CEntitySkinnedMesh();
    ~CEntitySkinnedMesh() override;

    // "CEntitySkinnedMesh.CreateMesh": a new mesh loaded from the three names; not in the world yet.
    static CEntitySkinnedMesh* CreateMesh(const String& animation, const String& mesh, const String& ragdoll);
    void Load(const String& animation, const String& mesh, const String& ragdoll);

    const CGeometryBaseRes* GetGeometry() const override;

    // --- Chunks ---
    void ShowAllChunks();
    // Shows (inserting in order, once) or hides every chunk of exactly that name.
    void SetChunkVisible(bool show, const String& name);
    // An index outside the resource's chunks changes nothing.
    void SetChunkVisibleByIndex(bool show, int32_t index);
    String GetResourceName() const;

    // --- Attachments ---
    CAnimAnimatedSkeleton::CAttachment* FindAttachment(const String& name);

    // --- CEntity ---
    int32_t GetBoneTransformId(int32_t bone) override;
    int32_t GetAttachmentTransformId(const String& name) override;
    void SetLocalTransform(const Vec3& position, const Vec4& rotation) override;
    void SetPosition(const Vec3& position) override;
    void AddToWorld(CWorld* world) override;
    void RemoveFromWorld(CWorld* world) override;
    bool NeedsPreUpdate() const override { return IsInWorld(); }
    bool NeedsPostUpdate() const override { return IsInWorld(); }
    bool NeedsLateUpdate() const override { return IsInWorld(); }
    void PreUpdate() override;
    void PostUpdate() override;
    void LateUpdate() override;
    void UpdateBounds() override;
    // The palette block (bone count x 3 registers at c28); 0 when invisible or without a mesh resource.
    int32_t PrepareRender() override;
    void SubmitRenderPart(int32_t context, uint16_t part, uint32_t passMask, const SEntityBox& bounds) override;
    int32_t SubmitPartForLight(uint16_t part, uint32_t layerMask) override;
    uint32_t GetRenderPartCount() const override { return m_visibleChunks.Count() != 0 ? 1u : 0u; }
    // The delay is not used; a negative duration takes "r_dissolve_time".
    void StartDissolving(float delay, float duration) override;
    void SetDestroMaterial() override { m_destroyedMaterial = 1; }
    int32_t GetAgent() const override { return GetOwnerId(); }
    void SetAgent(int32_t agentId) override;
    Vec3 GetCenterOfMass() const override;
    Vec3 GetLocalCenterOfMass() const override;
    // The box of the last UpdateBounds; (-1, -1, -1)..(1, 1, 1) before the first.
    SEntityBox GetBounds() const override;

    // --- Script methods ---
    void EnableRagdoll();
    // Blends the ragdoll out over the time and puts the agent where the ragdoll lies; nothing without a
    // ragdoll.
    void DisableRagdollBlended(float time);
    void FreezeRagdoll(bool freeze);
    void RagdollImpulse(const Vec3& impulse);
    void RagdollImpulseToBone(int32_t bone, const Vec3& impulse, float strength);
    void DetachSubRagdoll(int32_t index);
    void OverrideRagdollCollisionGroup(uint32_t layerMask);
    int32_t DisableJointForBone(int32_t bone);
    int32_t GetNumBones() const;
    float GetRootBoneVelocity() const;
    // -1 for a name no float track has.
    int32_t GetFloatTrackIndex(const String& name) const;
    // 0 for an index outside the tracks.
    float GetFloatTrack(int32_t index) const;
    void IKSetFilterParams(float a, float b);
    void IKEnable(bool enable);
    bool IKCreateThreeJointsSolver(const SIKThreeJointsSetup& setup);
    bool IKCreateFootPlacementSolver(const SIKFootPlacementSetup& setup);
    // Angle and speed in degrees.
    void ProceduralTransformCreateRotation(int32_t bone, const Vec3& axis, float angle, float speed);
    void ProceduralTransformCreateLookAt(int32_t bone, int32_t target, const String& attachment, const Vec3& up,
                                         int32_t lookAxis, int32_t upAxis, float speed);
    // The procedure of the bone: its named float, or its removal; the skeleton's answer.
    bool ProceduralTransformSetFloat(int32_t bone, const String& name, float value);
    bool ProceduralTransformClear(int32_t bone);
    void SetAutoDelete(bool autoDelete);

    bool IsRagdollActive() const { return m_ragdollBlend.active; }

    // --- Script forms of the methods above (text arguments and results; world/script/ScriptSkinnedMesh.cpp) ---
    int32_t ScriptGetChunkByName(const char* name) const;
    void ScriptSetChunkVisible(bool show, const char* name);
    int32_t ScriptGetFloatTrackIndex(const char* name) const;
    // The resource's own name: valid while the mesh holds it.
    const char* ScriptGetResourceName() const;
    void ScriptProceduralTransformCreateLookAt(int32_t bone, int32_t target, const char* attachment, const Vec3& up,
                                               int32_t lookAxis, int32_t upAxis, float speed);
    bool ScriptProceduralTransformSetFloat(int32_t bone, const char* name, float value);
    // The solvers' set-ups come as script tables ("Joint1", "Effector", ...; "LegLeft", "LegRight", ...).
    void ScriptIKCreateFootPlacementSolver(const ScriptObject& table);
    void ScriptIKCreateThreeJointsSolver(const ScriptObject& table);
    CAnimAnimatedSkeleton* GetSkeleton() const { return m_animatedSkeleton; }

    CAnimAnimatedSkeleton* m_animatedSkeleton = nullptr;
    CAnimSkinnedMeshRes* m_geometry = nullptr;
    int32_t m_boneCount = 0;
    float* m_palette = nullptr;  // bone count x 16 floats, memory tag "skinned"
    TDynArray<uint16_t, TaggedAllocator<MEMTAG_ENTITY>> m_visibleChunks;
    CHavokRes* m_ragdollResource = nullptr;
    CSkinnedMeshRagdoll* m_ragdoll = nullptr;
    // Weight, blend rate (-1: not blending out) and the active flag.
    SSkinnedMeshRagdollBlend m_ragdollBlend;
    SEntityBox m_bounds{Vec3{FLT_MAX, FLT_MAX, FLT_MAX}, Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    float m_dissolveRemaining = -1.0f;
    uint8_t m_dissolving = 0;
    uint8_t m_destroyedMaterial = 0;

private:
    // The records of every visible chunk for the pass kind, merged where allowed; their number.
    int32_t BuildRecords(int32_t context, uint32_t kind, const SEntityBox& bounds, bool forLight, uint32_t layerMask);
    bool ShowChunk(uint16_t chunk);
    void HideChunk(uint16_t chunk);

    // The skeleton Load made (freed with the entity).
    CAnimAnimatedSkeleton* m_ownedSkeleton = nullptr;
};
