// CEntity: what is built so far of the world's entities - the id, the object id and the script handle.
#pragma once

#include <cstdint>

#include "core/Placeholder.h"
#include "core/ScriptHandle.h"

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

    int32_t m_id = 0;
};

// A skinned-mesh entity: the owner of bone-following map objects.
class CEntitySkinnedMesh : public CEntity {};
