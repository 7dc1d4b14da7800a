// CMovementBehavior::Create, the behaviours' retirement after a change, and the base's destructor.
#include "ai/behaviours/CustomMoveBehavior.h"
#include "ai/behaviours/FlyerMovementBehavior.h"
#include "ai/behaviours/NPCMoveBehavior.h"
#include "ai/behaviours/PhysicalBehavior.h"
#include "ai/behaviours/PlayerMoveBehavior.h"

namespace {

using CRetiredList = TDynArray<CMovementBehavior*, TaggedAllocator<MEMTAG_DYNARRAY>>;

// Creates movement behaviours by code and frees them late. Retire cuts a behaviour off from its
// script handle and agent and queues it in this one shared list; the memory goes only when
// DeleteRetired runs, so a behaviour stays allocated until then.
CRetiredList& Retired() {
    static CRetiredList list;
    return list;
}

}  // namespace

CMovementBehavior::~CMovementBehavior() = default;

// An unknown code gives null, so the caller must check the result.
CMovementBehavior* CMovementBehavior::Create(uint32_t code, CAgent* agent) {
    switch (code) {
        case BEHAVIOR_PLAYER_CREATURE:
            return new CPlayerMoveBehavior(agent);
        case BEHAVIOR_CREATURE:
            return new CNPCMoveBehavior(agent);
        case BEHAVIOR_FLYER:
            return new CFlyerMovementBehavior(agent);
        case BEHAVIOR_CUSTOM:
            return new CCustomMoveBehavior(agent);
        case BEHAVIOR_STATIC:
            return new CStaticMoveBehavior(agent);
        case BEHAVIOR_PHYSICAL:
            return new CPhysicalBehavior(agent);
        case BEHAVIOR_RAGDOLL:
            return new CRagdollMoveBehavior(agent);
        default:
            return nullptr;
    }
}

// The list takes no notice of duplicates: a behaviour retired twice before a DeleteRetired would
// be deleted twice.
void CMovementBehavior::Retire(CMovementBehavior* behavior) {
    if (!behavior) return;
    behavior->DropScriptHandle();
    behavior->agent = nullptr;
    Retired().Add(behavior);
}

void CMovementBehavior::DeleteRetired() {
    // A destructor may retire more: those wait for the next call.
    CRetiredList taken;
    // Copying and clearing come before the first delete, so a destructor's Retire adds to the
    // shared list and not to the array being walked.
    taken = Retired();
    Retired().Clear();
    for (CMovementBehavior* behavior : taken) delete behavior;
}

uint32_t CMovementBehavior::GetRetiredCount() { return Retired().Count(); }
