// CEntity: what is built so far of the world's entities - the id and the object id.
#pragma once

#include <cstdint>

#include "core/Placeholder.h"

// Entities are owned by the world; an entity's id is unique while it lives (0 = none). The object id is the
// id of the script object that stands for the entity, -1 when it has none.
class CEntity {
public:
    virtual ~CEntity() = default;
    virtual int32_t GetObjectId() const {
        IQ_PLACEHOLDER();
        return -1;
    }
    int32_t GetId() const { return m_id; }

    int32_t m_id = 0;
};
