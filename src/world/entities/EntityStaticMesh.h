// CEntityStaticMesh: a geometry resource drawn chunk by chunk at a transform, optionally driven by a body.
#pragma once

// Each material chunk of a visible chunk group is one render part with its own octree entry, so the world's
// submission culls and draws chunk by chunk (main view, sun shadow, local-light shadow maps). Groups are the
// geometry's named mesh parts; scripts show and hide them. A mesh with a physics object follows its body
// when it is a free dynamic body, and drives it otherwise (moves through the entity's setters, parents).
// Dissolving counts a delay and a fade down in the post-update and fades the chunks' alpha parameter; the
// owning physics system controller hears when it ends. Main thread only.
//
// The physics system controller still keeps its own view of its pieces (the fields below the entity's
// own): the placement it reads, the hidden body names and a world flag for pieces made without a world.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/String.h"
#include "world/entities/EntityMesh.h"

class CGeometryRes;
class CPhysicsObject;

// Ids of entities made without a world, unique while the program runs (never 0).
inline int32_t NextStandInEntityId() {
    static int32_t next = 1 << 24;
    return ++next;
}

class CEntityStaticMesh : public CEntityMesh {
public:
    // The dissolve duration the physics controller's pieces take, seconds.
    static constexpr float kDefaultDissolveDuration = 1.0f;

    struct SPart {
        uint16_t chunk;
        uint16_t cell;
    };

    // Without a world (the physics layer's own tests) the mesh takes an id of its own.
    CEntityStaticMesh();
    ~CEntityStaticMesh() override;

    const CGeometryBaseRes* GetGeometry() const override;
    // SetChunkShaderParam for the material chunk of every render part.
    virtual void SetShaderParamVisibleChunks(const String& name, const Vec4& value, bool relative);

    // Replaces any earlier geometry (its parts leave the octree) and shows the named group ("*": all).
    // False, leaving the mesh without geometry, when the resource cannot be had.
    bool SetGeometry(const String& geometryName, const String& visibleGroup);
    // Shows or hides every group of that name ("*": every group): its chunks gain parts at the end or lose
    // all of theirs. While invisible only the bits change; the parts follow when the mesh shows again.
    void SetChunkVisible(bool show, const String& group);
    bool IsChunkVisible(const String& group) const;
    int32_t FindChunkGroup(const String& group) const;
    // The chunk's "Diffuse" and "Material" entries, empty when missing.
    void GetChunkMaterialInfo(uint32_t chunk, String& diffuse, String& material) const;
    // Dissolve after 2 to 5 s, or leave the mesh with the world's remains.
    void Discard(bool dissolve);
    void SetManualDissolve(float amount);
    // The visible groups' boxes moved by the local position and rotation (no scale, no parent).
    SEntityBox GetLocalBounds() const;
    void AddPart(uint16_t chunk);
    void RemovePart(uint16_t chunk);
    // The world matrix with the scale applied in mesh space; the world matrix itself at scale (1, 1, 1).
    void GetScaledWorldMatrix(float out[16]) const;
    // A mesh-space box moved into the world by the scaled world matrix.
    SEntityBox WorldBoxOf(const Vec3& min, const Vec3& max) const;
    // One dissolve step of dt seconds.
    void UpdateDissolve(float dt);
    // The mass of the mesh's body; 0 without one or for a fixed body.
    float GetBodyMass() const;

    // --- CEntity ---
    void OnParentSet() override;
    void SetLocalTransform(const Vec3& position, const Vec4& rotation) override;
    void SetPosition(const Vec3& position) override;
    void SetOrientation(const Vec4& rotation) override;
    void AddToWorld(CWorld* world) override;
    void RemoveFromWorld(CWorld* world) override;
    bool NeedsPreUpdate() const override;
    void PreUpdate() override;
    bool NeedsPostUpdate() const override;
    void PostUpdate() override;
    void UpdateBounds() override;
    int32_t PrepareRender() override;
    void SubmitRenderPart(int32_t context, uint16_t part, uint32_t passMask, const SEntityBox& bounds) override;
    int32_t SubmitPartForLight(uint16_t part, uint32_t layerMask) override;
    // The part for a light's shadow map with the mask of cube faces it touches; 1 when a record was made.
    int32_t SubmitPartForLightMask(uint16_t chunk, uint32_t layerMask);
    uint32_t GetRenderPartCount() const override;
    uint16_t GetPartChunkIndex(uint16_t part) const override;
    uint16_t GetPartOctreeCell(uint16_t part) const override;
    const CMeshMetaInfo* GetPartChunk(uint16_t chunk) const override;
    void StartDissolving(float delay, float duration) override;
    void SetDestroMaterial() override {}
    int32_t GetAgent() const override { return ownerId; }
    void SetAgent(int32_t agentId) override { ownerId = agentId; }
    void SetVisible(bool visible) override;
    Vec3 GetCenterOfMass() const override;
    Vec3 GetLocalCenterOfMass() const override;
    SEntityBox GetBounds() const override;

private:
    void SetChunkVisibleFromBits();
    void StartDissolveVariant();
    void StopDissolveVariant();
    // The chunk's target list for the pass kind, with this mesh's dissolve switch applied.
    uint32_t RenderListOf(uint32_t chunk, uint32_t kind) const;
    bool BuildRecord(int32_t context, uint16_t chunk, uint32_t kind, const SEntityBox& bounds, bool forLight,
                     uint32_t layerMask);
    // The transposed scaled world matrix as the 3-register block for c16; its block index.
    int32_t AddWorldMatrixBlock(const float scaledWorld[16]) const;
    // "r_show_hit_map": the triangles of the body's collision mesh, placed by the transform (no scale).
    void DrawHitMap() const;

public:
    // --- The physics controller's view ---
    void SetOwnerId(int32_t id) { ownerId = id; }
    void HideChunk(const char* chunk);
    void ShowChunk(const char* chunk);
    bool IsChunkVisible(const char* chunk) const;
    // Joins (leaves) g_world when it exists; without one only the flag changes.
    void AddToWorld();
    void RemoveFromWorld();
    bool InWorld() const { return inWorld; }
    void Dissolve(float delay, float duration) { StartDissolving(delay, duration); }
    void GetWorldBounds(Vec3& min, Vec3& max) const;

    // Set by the physics layer: a finished dissolve marks the owner's controller.
    static inline void (*s_onDissolveFinished)(int32_t ownerId) = nullptr;

    enum : uint8_t { STATE_DISSOLVE_VARIANT = 0x1, STATE_LEVEL = 0x2, STATE_DISSOLVING = 0x4 };

    std::vector<SPart> m_parts;
    CGeometryRes* m_geometry = nullptr;
    // Owned, unless it is a body of a physics system (the system frees those).
    CPhysicsObject* physicsObject = nullptr;
    String geometryName;
    // The agent or script object that owns the mesh, -1 for none.
    int32_t ownerId = -1;
    std::vector<uint8_t> m_groupVisible;
    Vec3 m_scale{1.0f, 1.0f, 1.0f};
    // Seconds left of the dissolve (delay and fade): negative while not dissolving, exactly 0 once finished.
    float dissolveRemaining = -1.0f;
    float m_dissolveDuration = 0.0f;
    uint8_t m_stateFlags = 0;
    // Main-view render lists switched 3 -> 4 by this mesh's dissolve, per chunk; the resource keeps its own.
    std::vector<uint8_t> m_dissolveList;

    String chunkName;
    std::set<std::string> hiddenChunks;
    uint8_t meshFlag = 0;
    bool inWorld = false;
    bool inRemains = false;
    float manualDissolve = 0.0f;
    Vec3 worldPosition{0.0f, 0.0f, 0.0f};
    Vec4 worldRotation{1.0f, 0.0f, 0.0f, 0.0f};
};
