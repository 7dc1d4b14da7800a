// The engine operations behind the script class CEntity's natives: parenting, deletion, look-ups.
#pragma once

// Failures a script can cause (an entity out of the world, a parent inside the child's own subtree) print
// the script error report with the call stack and change nothing. Main thread only.

#include <cstdint>

#include "core/String.h"

class CEntity;

// Parents the child's transform to the parent's (null, or a parent outside the world: unparents). False, with
// the report, when the child is not in the world or the parent lies in the child's subtree. Bodies are not
// moved here: the child's OnParentSet does that.
bool EntitySetParent(CEntity* child, CEntity* parent);
// Parents to the parent's attachment of the name when it has one (true), else to the parent itself (false).
bool EntitySetParentAttachment(CEntity* child, CEntity* parent, const String& attachment);
// Parents to the parent's bone transform; the child's transform id, or -1 (nothing changes) without the bone.
int32_t EntitySetParentAttachmentForBone(CEntity* child, CEntity* parent, int32_t bone);
// Unparents and takes the entity out of the world, then frees its id (deleted at the end of the frame).
void EntityDelete(CEntity* entity);
// The same for the entity of the id; nothing for an empty slot.
void EntityDeleteById(int32_t id);
// A plain entity (type bits 0) added to the world at once.
CEntity* EntityCreateDummy();
CEntity* EntityGetById(int32_t id);
// The id of the entity holding the parent transform, 0 for none.
int32_t EntityGetParentEntityId(const CEntity* entity);
// Brings the entity's world matrix up to date now.
void EntityUpdateTransformation(CEntity* entity);
// Takes effect the next time the entity enters the octree.
void EntitySetAlwaysVisible(CEntity* entity, bool alwaysVisible);
