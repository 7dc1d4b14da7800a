// CSkinnedBoneMapObject: a map object that follows one bone of a skinned-mesh entity.
#pragma once

#include <cstdint>

#include "core/Placeholder.h"
#include "world/Entity.h"
#include "world/EntityMesh.h"

// Scripts make these to attach world queries to a bone; the world's map objects give them their body.
class CSkinnedBoneMapObject {
public:
    virtual ~CSkinnedBoneMapObject() = default;
    // A new map object (made with new) following `bone` of `mesh`; null while the world has no map objects.
    static CSkinnedBoneMapObject* Create(CEntitySkinnedMesh* mesh, int32_t bone) {
        IQ_PLACEHOLDER();
        (void)mesh;
        (void)bone;
        return nullptr;
    }

    // The script methods: into, out of and along the map-object grid.
    void Register() { IQ_PLACEHOLDER(); }
    void Unregister() { IQ_PLACEHOLDER(); }
    void Update() { IQ_PLACEHOLDER(); }
    int32_t GetBoneId() const { return boneIndex; }

    int32_t boneIndex = -1;
};
