// CEntity: what is built so far of the world's entities - the id, the object id and the script handle.
#pragma once

#include <cstdint>

#include <vector>

#include "core/Placeholder.h"
#include "core/ScriptHandle.h"
#include "core/String.h"
#include "core/Vec.h"

class CAnimAnimatedSkeleton;

// Entities are owned by the world; an entity's id is unique while it lives (0 = none). The object id is the
// id of the script object that stands for the entity, -1 when it has none. Scripts hold entities through
// handles (core/ScriptHandle.h), so an entity the world destroys reads as null in every script value that
// named it. The world's entity issue gives it its real body.
class CEntity : public CScriptHandleTarget {
public:
    CEntity() { IQ_PLACEHOLDER(); }
    virtual ~CEntity() = default;
    virtual int32_t GetObjectId() const {
        IQ_PLACEHOLDER();
        return -1;
    }
    int32_t GetId() const { return m_id; }
    // The entity's place in the world: its transform node (-1 for none), world position and rotation
    // (scalar first), and whether it is in the world.
    int32_t GetTransformId() const { return m_transformId; }
    Vec3 GetWorldPosition() const {
        IQ_PLACEHOLDER();
        return m_standInPosition;
    }
    Vec4 GetWorldRotation() const {
        IQ_PLACEHOLDER();
        return m_standInRotation;
    }
    // The id of the owning agent or script object, -1 for none.
    int32_t GetOwnerId() const { return m_ownerId; }
    void SetOwnerId(int32_t id) { m_ownerId = id; }
    bool IsInWorld() const {
        IQ_PLACEHOLDER();
        return false;
    }
    // Takes the entity out of the world's scene before the world deletes it.
    void RemoveFromWorld() { IQ_PLACEHOLDER(); }

    // Bit 0: the entity carries a sound.
    enum : uint32_t { FLAG_CARRIES_SOUND = 0x1 };

    int32_t m_id = 0;
    int32_t m_transformId = -1;
    uint32_t m_flags = 0;
    int32_t m_ownerId = -1;
    // Stand-ins for the transform node's world placement until the hierarchy exists.
    Vec3 m_standInPosition = {0.0f, 0.0f, 0.0f};
    Vec4 m_standInRotation = {1.0f, 0.0f, 0.0f, 0.0f};
};

// An entity drawn with a mesh of chunks, each with its material instance.
class CEntityMesh : public CEntity {
public:
    // Sets a shader parameter of one chunk's material instance.
    virtual void SetChunkShaderParam(int32_t chunk, const String& name, const Vec4& value, bool byName) {
        IQ_PLACEHOLDER();
        m_standInParamWrites.push_back(SStandInParamWrite{chunk, name, value, byName});
    }
    // The same for every chunk in index order.
    virtual void SetShaderParamAllChunks(const String& name, const Vec4& value, bool byName) {
        IQ_PLACEHOLDER();
        m_standInParamWrites.push_back(SStandInParamWrite{-1, name, value, byName});
    }

    // Stand-in until materials exist: every parameter write, chunk -1 for all chunks.
    struct SStandInParamWrite {
        int32_t chunk;
        String name;
        Vec4 value;
        bool byName;
    };
    std::vector<SStandInParamWrite> m_standInParamWrites;
};

// A skinned-mesh entity: the owner of bone-following map objects and of its animated skeleton.
class CEntitySkinnedMesh : public CEntityMesh {
public:
    CAnimAnimatedSkeleton* m_animatedSkeleton = nullptr;
};

// Ids and transform nodes of the stand-in entities, unique while the program runs (never 0 or -1).
inline int32_t NextStandInEntityId() {
    static int32_t next = 0;
    return ++next;
}
inline int32_t NextStandInTransformId() {
    static int32_t next = -1;
    return ++next;
}
