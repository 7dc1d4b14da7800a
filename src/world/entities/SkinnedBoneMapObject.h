// CSkinnedBoneMapObject: a map object that follows one bone of a skinned-mesh entity through its ragdoll body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "world/entities/EntityMapObject.h"

class CEntitySkinnedMesh;

// Scripts make one per bone they want found by place (hit zones of a ragdoll), register it in the world's grid
// and update it; it answers the centre of mass and the box of the ragdoll body the mesh maps to the bone. The
// mesh is held by id, so a mesh the world deleted reads as gone: the object then keeps its last filed place
// and has empty bounds.
class CSkinnedBoneMapObject : public CUpdateableEntityMapObject {
public:
    CSkinnedBoneMapObject(CEntitySkinnedMesh* mesh, int32_t bone);
    // Leaves the grid when still registered, so the grid never lists a freed object.
    ~CSkinnedBoneMapObject() override;
    CSkinnedBoneMapObject(const CSkinnedBoneMapObject&) = delete;
    CSkinnedBoneMapObject& operator=(const CSkinnedBoneMapObject&) = delete;

    // A new object (made with new) following `bone` of `mesh`; null without a mesh. It is first re-examined at
    // once and then every kCheckInterval seconds of game time.
    static CSkinnedBoneMapObject* Create(CEntitySkinnedMesh* mesh, int32_t bone);
    static constexpr float kCheckInterval = 1.75f;

    IQ_TAGGED_NEW(MEMTAG_DEFAULT)

    Vec3 GetPosition() const override;
    CEntity* GetEntity() const override;
    int32_t GetBoneIndex() const override { return boneIndex; }
    void GetBounds(Vec3& min, Vec3& max) const override;

    // Script methods.
    void Register();
    void Unregister();
    // When the game time has passed the next check time: re-files the object and sets the next check.
    void Update();
    int32_t GetBoneId() const { return boneIndex; }

private:
    CEntitySkinnedMesh* Mesh() const;

    int32_t meshId = 0;
    CEntitySkinnedMesh* mesh = nullptr;
    int32_t boneIndex = -1;
    bool registered = false;
};
