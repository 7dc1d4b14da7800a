// CEntity and CEntityRenderable: the base of everything placed in the world - ids, transforms, list membership.
#pragma once

// An entity is registered in the world's entity table by its constructor (its id is its table index, never
// reused) and stays out of the world until AddToWorld: then it holds a transform id and is a member of the
// world's lists it needs. RemoveFromWorld takes it and every entity parented below it out again; the world
// frees the id (CWorld::RemoveEntity) and deletes the object at the end of the frame. The three update lists
// follow the Needs*Update answers, which every kind only gives while the entity is in the world.
//
// Kinds are told apart by their type bits (EEntityTypeBits). Scripts hold entities through handles
// (core/ScriptHandle.h), so one the world destroys reads as null in every script value that named it.
// Quaternions are Vec4 scalar first (w, x, y, z). Main thread only.

#include <cstddef>
#include <cstdint>

#include <vector>

#include "core/BoundingBox.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/ScriptHandle.h"
#include "core/String.h"
#include "core/Vec.h"
#include "entity/EntityBase.h"

class CAnimAnimatedSkeleton;
class CEntitySkinnedMesh;
class CMeshMetaInfo;
class CWorld;

constexpr int32_t ENTITY_INVALID_ID = 0;
constexpr uint16_t OCTREE_ENTRY_NONE = 0xffff;

enum EEntityTypeBits : uint16_t {
    ENTITY_DUMMY = 0x0000,
    ENTITY_CAMERA = 0x0001,
    ENTITY_OCCLUDER = 0x0002,
    ENTITY_MESH = 0x0004,
    ENTITY_STATIC_MESH = 0x000c,
    ENTITY_SKINNED_MESH = 0x0014,
    ENTITY_PARTICLE_EMITTER = 0x0020,
    ENTITY_LIGHT = 0x0040,
    ENTITY_ANIMATIX = 0x0080,
    ENTITY_LIGHTNING = 0x0100,
    ENTITY_DECAL = 0x0200,
    ENTITY_FLARE = 0x0400,
    ENTITY_CABLE = 0x0800,
    ENTITY_RAIN_BOX = 0x1000,
    ENTITY_FOG_VOLUME = 0x2000,
    ENTITY_PROXY = 0x4000,
};

// An axis-aligned box, as the octree keeps it.
using SEntityBox = BoundingBox;

class CEntity : public CEntityBase {
public:
    // Registers the entity with the world (it gets its id); it is not in the world yet.
    explicit CEntity(uint16_t typeBits = ENTITY_DUMMY);
    // Frees the object only; the world's removal steps come first. An entity deleted while its table slot
    // or the world's lists still name it is taken out of them, so the world never keeps a freed entity.
    virtual ~CEntity();

    static void* operator new(size_t size) { return g_memoryManager->Alloc(uint32_t(size), MEMTAG_ENTITY); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }

    // --- Virtual operations (kinds replace them) ---
    virtual int32_t GetBoneTransformId(int32_t bone);
    virtual int32_t GetAttachmentTransformId(const String& name);
    virtual void OnParentSet() {}
    virtual bool IsRenderable() const { return false; }
    virtual void GetWorldTransform(Vec3& position, Vec4& rotation) const;
    // The translation row of the world matrix; the origin while not in the world.
    Vec3 GetWorldPosition() const override;
    Vec4 GetWorldOrientation() const override;
    void SetLocalTransform(const Vec3& position, const Vec4& rotation) override;
    virtual void SetPosition(const Vec3& position);
    void SetOrientation(const Vec4& rotation) override;
    virtual void GetLocalTransform(Vec3& position, Vec4& rotation) const;
    Vec3 GetPosition() const override;
    virtual Vec4 GetOrientation() const;
    virtual void AddToWorld(CWorld* world);
    virtual void RemoveFromWorld(CWorld* world);
    virtual bool NeedsPreUpdate() const { return false; }
    virtual void RefreshPreUpdateList();
    virtual void PreUpdate() {}
    virtual bool NeedsPostUpdate() const { return false; }
    virtual void RefreshPostUpdateList();
    virtual void PostUpdate() {}
    virtual bool NeedsLateUpdate() const { return false; }
    virtual void RefreshLateUpdateList();
    virtual void LateUpdate() {}
    // Called once in every frame in which the entity's world transform changed.
    virtual void UpdateBounds() {}
    virtual int32_t PrepareRender() { return 0; }
    virtual void SubmitRenderPart(int32_t context, uint16_t part, uint32_t passMask, const SEntityBox& bounds);
    // A local light's shadow casters: the part's shadow-map items with the light's layer mask (bit i: cube
    // face i, 0 for a spot shadow); the number of items made.
    virtual int32_t SubmitPartForLight(uint16_t part, uint32_t layerMask);
    virtual uint32_t GetRenderPartCount() const { return 1; }
    virtual uint16_t GetPartChunkIndex(uint16_t) const { return 0; }
    virtual uint16_t GetPartOctreeCell(uint16_t) const { return 0xffff; }
    // The material chunk of a part's octree key; null for kinds without chunks.
    virtual const CMeshMetaInfo* GetPartChunk(uint16_t) const { return nullptr; }
    virtual bool CastsShadows() const { return false; }
    virtual void StartDissolving(float delay, float duration);
    virtual void SetDestroMaterial() {}
    // The id of the agent that controls the entity, -1 for none.
    int32_t GetAgent() const override { return -1; }
    void SetAgent(int32_t agentId) override;
    virtual void SetVisible(bool visible);
    Vec3 GetCenterOfMass() const override { return GetWorldPosition(); }
    virtual Vec3 GetLocalCenterOfMass() const { return Vec3{0.0f, 0.0f, 0.0f}; }
    // A 1 x 1 x 1 box around the centre of mass.
    SEntityBox GetBounds() const override;
    void LeaveWorld() override { RemoveFromWorld(); }
    // The animated body's answers (entities/EntityBody.cpp): skinned meshes have them, and proxies attachments.
    void SetBehaviourTransform(const Vec3& position, const Vec4& rotation, bool direct) override;
    bool GetRagdollBounds(Vec3& min, Vec3& max) const override;
    bool GetRootBoneRotation(Vec4& xyzw) const override;
    bool GetAttachmentWorldPosition(const String& name, Vec3& position) override;
    CAnimAnimatedSkeleton* GetAnimatedSkeleton() const override;

    // --- Plain accessors (the id, transform id, in-world flag and owner are the base's) ---
    uint16_t GetTypeBits() const { return m_typeBits; }
    // True when the kind's bits are all set (the mesh kinds share 0x4).
    bool IsKind(uint16_t bits) const { return (m_typeBits & bits) == bits; }
    // The world's RemoveFromWorld (the game has one world).
    void RemoveFromWorld();

    // --- Script members (ScriptEntity.cpp): the script's argument forms of the operations above ---
    void ScriptSetPosition(float x, float y, float z);
    void ScriptSetOrientation(float w, float x, float y, float z);
    void ScriptSetParent(CEntity* parent);
    bool ScriptSetParentAttachment(CEntity* parent, const char* attachment);
    int32_t ScriptSetParentAttachmentForBone(CEntity* parent, int32_t bone);
    int32_t ScriptGetAttachmentTransformId(const char* name);
    // This entity when it is a skinned mesh, else null.
    CEntitySkinnedMesh* AsSkinnedMesh();

    int32_t m_renderablesIndex = -1;
    int32_t m_preUpdateIndex = -1;
    int32_t m_postUpdateIndex = -1;
    int32_t m_lateUpdateIndex = -1;
    uint16_t m_octreeEntry = OCTREE_ENTRY_NONE;
    uint16_t m_typeBits = ENTITY_DUMMY;
    uint16_t m_reserved = 0;
    uint8_t m_alwaysVisible = 0;
    // Set while the entity waits in the world's pending deletes, so it is queued once.
    uint8_t m_queuedForDelete = 0;
    // The table slot the world gave the entity, 0 once freed; the id field may be cleared by owners outside
    // the world, this one tells the destructor which slot still names the entity.
    int32_t m_tableSlot = 0;
};

// A drawn entity: it keeps an entry in the world's renderables octree while it is in the world and visible.
class CEntityRenderable : public CEntity {
public:
    explicit CEntityRenderable(uint16_t typeBits) : CEntity(typeBits) {}

    bool IsRenderable() const override { return true; }
    void AddToWorld(CWorld* world) override;
    void RemoveFromWorld(CWorld* world) override;
    void UpdateBounds() override;
    void SetVisible(bool visible) override;
    uint32_t GetRenderPartCount() const override { return m_visible ? 1u : 0u; }
    bool IsVisible() const { return m_visible != 0; }

    uint8_t m_visible = 1;
};

// Quaternion (w, x, y, z) of a row-vector world matrix: rows 0 and 1 normalised (a row shorter than 1e-7
// becomes (1, 0, 0)), row 2 their cross product, then the trace method.
Vec4 QuaternionFromWorldMatrix(const float m[16]);
