// CEntity: the world's entity as scripts reach it today; the world's entity issue gives it its real body.
#pragma once

#include "core/Placeholder.h"
#include "core/ScriptHandle.h"

// Scripts hold entities through handles (core/ScriptHandle.h), so an entity the world destroys reads as null
// in every script value that named it.
class CEntity : public CScriptHandleTarget {
public:
    CEntity() { IQ_PLACEHOLDER(); }
    virtual ~CEntity() = default;
};

// A skinned-mesh entity: the owner of bone-following map objects.
class CEntitySkinnedMesh : public CEntity {};
