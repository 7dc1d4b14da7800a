// The creature movement base: body, shapes, pins, orientation, forces, fall reports and the visibility scan.
#include "ai/behaviours/CreatureMoveBehavior.h"

#include <algorithm>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentEvents.h"
#include "ai/AgentsHooks.h"
#include "ai/AgentsManager.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWater.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"

namespace {

// Ties a creature's agent to its physics body and to what it can see. Shapes and freeze bits asked
// for before there is a body are held as pending, and attaching creates the body and applies them.
// After a physics step the body's position goes to the agent, while a position set on the agent
// goes to the body. The per-frame update runs a timed visibility scan, which compares the ids in
// range with those seen before and raises a spotted or vanished event for each difference.
constexpr uint16_t kAttachFreezeFlags = 24;

// Whether the agent still stands in the world with this behaviour after a script handler ran. Without a
// world to ask (no hook) the agent is taken as still there.
bool StillOwns(int32_t agentId, const CAgent* agent, const CMovementBehavior* behavior) {
    const CAgent* found = g_agentsWorldHooks.findAgent ? FindAgentInWorld(agentId) : agent;
    // The pointers are compared first, so the agent is read only if the lookup gave that same
    // agent. The behaviour is only compared, never read, as it may be gone.
    return found == agent && agent->movement == behavior;
}

}  // namespace

// The static_cast checks nothing itself, so IsCreature must be true only for classes derived from
// CCreatureMoveBehavior.
CCreatureMoveBehavior* AsCreature(CMovementBehavior* behavior) {
    return behavior && behavior->IsCreature() ? static_cast<CCreatureMoveBehavior*>(behavior) : nullptr;
}

CCreatureMoveBehavior::CCreatureMoveBehavior(CAgent* owner, uint32_t typeCode) : CMovementBehavior(owner, typeCode) {}

CCreatureMoveBehavior::~CCreatureMoveBehavior() {
    // An agent deleted without a detach must not stay in the creature list.
    if (agent) g_agentsManager.RemoveCreature(agent);
    // The behaviour owns its body; deleting null does nothing when none was made.
    delete body;
}

// --- Per frame ---

void CCreatureMoveBehavior::Update() { UpdateVisibilityScan(); }

void CCreatureMoveBehavior::PostPhysicsUpdate() {
    if (!body || !agent) return;
    body->PostStep();
    // After a step the body decides the position, and the agent must take it before its transform
    // is applied to the entity.
    agent->position = body->GetPosition();
    agent->ApplyTransformToEntity(1);
}

// --- World membership ---

void CCreatureMoveBehavior::AttachPhysic(CWorld* world) {
    (void)world;
    // A detach keeps the body, so a later attach reuses it and adds only the shapes requested
    // since.
    if (!body) body = CreatePhysicsCharacter();
    if (!body) return;
    for (const SShapeRequest& request : pendingShapes) {
        if (request.kind == 0)
            body->AddCapsule(request.layerMask, request.radius, request.upper, request.lower);
        else
            body->AddCylinder(request.layerMask, request.radius, request.upper, request.lower);
    }
    // Emptied so that the next attach does not add the same shapes twice.
    pendingShapes.Resize(0);
    if (pendingFreezeFlags) {
        body->AddFreezeFlags(pendingFreezeFlags);
        pendingFreezeFlags = 0;
    }
    // Frozen (24) through its first two steps, then into the physics world.
    body->Freeze();
    if (addedToAgentsList && agent) g_agentsManager.AddCreature(agent);
}

void CCreatureMoveBehavior::DetachPhysic(CWorld* world) {
    (void)world;
    if (body) body->RemoveFromWorld();
    // addedToAgentsList stays set, which is how a later attach knows to put the agent back on the
    // creature list.
    if (addedToAgentsList && agent) g_agentsManager.RemoveCreature(agent);
}

void CCreatureMoveBehavior::OnSpawn() {
    if (spawned || !agent) return;
    spawned = true;
    addedToAgentsList = true;
    g_agentsManager.AddCreature(agent);
}

void CCreatureMoveBehavior::OnPositionChanged() {
    // Without this the next PostPhysicsUpdate would overwrite the agent's new position with the
    // body's old one.
    if (body && agent) body->SetPosition(agent->position);
}

// --- Body settings ---

void CCreatureMoveBehavior::SetMass(float newMass) {
    mass = newMass;
    if (!body) return;
    // The stored mass serves a body made later, as the NPC and flyer bodies are created with it;
    // an existing body has to be told here.
    body->massFactor = newMass;
    body->UpdateMass();
}

void CCreatureMoveBehavior::Pin(bool pin, uint32_t flags) {
    const uint16_t bits = uint16_t(flags);
    if (!body) {
        // Pins and unpins add up until there is a body: pinning 3 and then unpinning 1 leaves 2
        // for AttachPhysic to apply.
        pendingFreezeFlags = pin ? uint16_t(pendingFreezeFlags | bits) : uint16_t(pendingFreezeFlags & ~bits);
        return;
    }
    if (pin)
        body->AddFreezeFlags(bits);
    else
        body->RemoveFreezeFlags(bits);
}

// Holds the aim pitch as well as the yaw. With pitch 0 and a yaw of 90 degrees the result is about
// (0.707, 0, 0, 0.707).
void CCreatureMoveBehavior::GetYawOrientation(Vec4& out) const {
    // pitch (about x) times yaw (about z), Hamilton product, scalar first.
    const float pw = std::cos(aimPitch * 0.5f), px = std::sin(aimPitch * 0.5f);
    const float yw = std::cos(yaw * 0.5f), yz = std::sin(yaw * 0.5f);
    out = Vec4{pw * yw, px * yw, -px * yz, pw * yz};
}

void CCreatureMoveBehavior::GetPitchOrientation(Vec4& out) const {
    out = Vec4{std::cos(aimPitch * 0.5f), std::sin(aimPitch * 0.5f), 0.0f, 0.0f};
}

void CCreatureMoveBehavior::ApplyForce(const Vec3& force, bool replace, int32_t forceType) {
    // Without a body the force is dropped, unlike shapes and pins, which wait for the attach.
    if (body) body->AddImpulse(force, replace, uint8_t(forceType));
}

void CCreatureMoveBehavior::GetVelocity(Vec3& out) const { out = body ? body->velocity : Vec3{0.0f, 0.0f, 0.0f}; }

// Always queued, even when a body exists; the shape reaches the body at the next AttachPhysic.
void CCreatureMoveBehavior::CreateCapsule(int32_t layerMask, float radius, float lower, float upper) {
    pendingShapes.Add(SShapeRequest{0, uint32_t(layerMask), radius, lower, upper});
}

void CCreatureMoveBehavior::CreateCylinder(int32_t layerMask, float radius, float lower, float upper) {
    pendingShapes.Add(SShapeRequest{1, uint32_t(layerMask), radius, lower, upper});
}

void CCreatureMoveBehavior::ClearCollisionShape() {
    if (body) {
        body->ReleaseShapes();
        body->RebuildShapes();
    }
    // Waiting requests go too, or the next attach would bring them back.
    pendingShapes.Resize(0);
}

void CCreatureMoveBehavior::SetMovementSpeed(float speed, float acceleration) {
    movementSpeed = speed;
    accelerationMultiplier = acceleration;
    if (body) body->maxSpeed = speed;
}

void CCreatureMoveBehavior::SetGhostMode(bool on) {
    if (body) body->SetShapesGhost(on);
    if (agent)
        agent->collisionFlags =
            on ? agent->collisionFlags | COLLISION_GHOST : agent->collisionFlags & ~uint32_t(COLLISION_GHOST);
}

// --- The body's owner ---

CPhysicsCharacter::SAgentRecord* CCreatureMoveBehavior::GetAgentRecord() {
    // The record is a member refilled on each call, so the returned pointer is valid only as long
    // as this behaviour and its contents change with the next call.
    agentRecord.objectId = agent ? agent->id : -1;
    agentRecord.entity = agent ? agent->entity : nullptr;
    return &agentRecord;
}

void CCreatureMoveBehavior::Unused() {
    if (!agent) return;
    const Vec3 v = body ? body->velocity : Vec3{0.0f, 0.0f, 0.0f};
    PhysicsAgentEvent(
        agent->id, AGENT_EVENT_VELOCITY_HIGH,
        {SPhysicsEventArg::FromFloat(v.x), SPhysicsEventArg::FromFloat(v.y), SPhysicsEventArg::FromFloat(v.z)});
}

void CCreatureMoveBehavior::OnLanded(float speed) {
    if (agent) PhysicsAgentEvent(agent->id, AGENT_EVENT_FALLEN_FROM_HEIGHT, {SPhysicsEventArg::FromFloat(speed)});
}

void CCreatureMoveBehavior::OnStartedFalling() {
    if (agent) PhysicsAgentEvent(agent->id, AGENT_EVENT_FALLING, {});
}

// --- Visibility ---

void CCreatureMoveBehavior::SetVisibilityRange(float visibilityRange, float hearingRange) {
    visibility.visibilityRange = visibilityRange;
    visibility.hearingRange = hearingRange;
    if (!agent) return;
    // The COLLISION_USE_VISIBILITY bit switches the timed scan on. Two zero ranges clear it; other
    // ranges set it, unless visibility is unlimited, when they are only stored.
    if (visibilityRange == 0.0f && hearingRange == 0.0f)
        agent->SetCollisionFlags(agent->collisionFlags & ~uint32_t(COLLISION_USE_VISIBILITY));
    else if (!unlimitedVisibility)
        agent->SetCollisionFlags(agent->collisionFlags | COLLISION_USE_VISIBILITY);
}

// Unlimited visibility replaces the timed scan with a single ShowAllCreaturesTo call. Switching it
// off turns the scan back on, except for a player, whose flags are left alone.
void CCreatureMoveBehavior::SetUnlimitedVisibility(bool on) {
    unlimitedVisibility = on;
    if (!agent) return;
    if (on) {
        agent->SetCollisionFlags(agent->collisionFlags & ~uint32_t(COLLISION_USE_VISIBILITY));
        g_agentsManager.ShowAllCreaturesTo(agent);
    } else if (!(agent->collisionFlags & COLLISION_IS_PLAYER)) {
        agent->SetCollisionFlags(agent->collisionFlags | COLLISION_USE_VISIBILITY);
    }
}

// Works one way: the newcomer's visibilityMask must share a bit with this creature's observeMask.
// True means the id was newly added; no event is raised here, so that is left to the caller.
bool CCreatureMoveBehavior::NoticeCreature(const CAgent* newcomer) {
    if (!newcomer || newcomer == agent) return false;
    const CCreatureMoveBehavior* other = AsCreature(newcomer->movement);
    if (!other || !(other->visibility.visibilityMask & visibility.observeMask)) return false;
    CIdList& seen = visibility.seen;
    const int32_t* at = std::lower_bound(seen.begin(), seen.end(), newcomer->id);
    if (at != seen.end() && *at == newcomer->id) return false;
    // Inserted at the lower bound to keep the list ascending; ScanVisibility's merge would
    // otherwise report false changes.
    seen.Insert(uint32_t(at - seen.begin()), newcomer->id);
    return true;
}

bool CCreatureMoveBehavior::ForgetCreature(int32_t agentId) {
    CIdList& seen = visibility.seen;
    const int32_t* at = std::lower_bound(seen.begin(), seen.end(), agentId);
    if (at == seen.end() || *at != agentId) return false;
    const uint32_t index = uint32_t(at - seen.begin());
    for (uint32_t i = index; i + 1 < seen.Count(); ++i) seen[i] = seen[i + 1];
    seen.Resize(seen.Count() - 1);
    return true;
}

void CCreatureMoveBehavior::UpdateVisibilityScan() {
    if (!agent || !(agent->collisionFlags & COLLISION_USE_VISIBILITY)) return;
    const float now = GetPhysicsServices().gameTime();
    if (now < visibility.nextScanTime) return;
    // Counted from now and not from the missed due time, so a slow frame causes no run of catch-up
    // scans. With an interval of 0.5, a scan due at 10.0 but run at 10.2 is next due at 10.7.
    visibility.nextScanTime = now + visibility.scanInterval;
    ScanVisibility();
}

void CCreatureMoveBehavior::ScanVisibility() {
    if (!agent) return;
    CIdList found;
    const CAgentsManager::SAgentFilter filter{visibility.observeMask, agent->id};
    if (visibility.visibilityRange > visibility.hearingRange)
        g_agentsManager.CollectVisibleAgentsInRange(agent->position, visibility.visibilityRange, found, filter, agent,
                                                    visibility.hearingRange);
    else
        g_agentsManager.CollectAgentsInRange(agent->position, visibility.visibilityRange, found, filter);
    std::sort(found.begin(), found.end());

    // One merge of the old and the new sorted lists; the events wait until the list is settled.
    CIdList spotted, vanished;
    const CIdList& seen = visibility.seen;
    uint32_t n = 0, o = 0;
    while (n < found.Count() || o < seen.Count()) {
        // With seen {3, 8} and found {3, 5}, 3 is in both and passes silently, 5 is spotted and 8
        // has vanished.
        if (o == seen.Count() || (n < found.Count() && found[n] < seen[o])) {
            spotted.Add(found[n++]);
        } else if (n == found.Count() || seen[o] < found[n]) {
            vanished.Add(seen[o++]);
        } else {
            ++n;
            ++o;
        }
    }
    // Assigned only after the merge, which reads the old list through a reference, and before the
    // events, so that handlers meet the new list.
    visibility.seen = found;

    // In ascending id order of the merge: the two lists interleave.
    const int32_t agentId = agent->id;
    // Copied to a local because a handler may destroy this behaviour, after which its members
    // cannot be read.
    CAgent* const owner = agent;
    uint32_t s = 0, v = 0;
    while (s < spotted.Count() || v < vanished.Count()) {
        const bool takeSpotted = v == vanished.Count() || (s < spotted.Count() && spotted[s] < vanished[v]);
        const int32_t id = takeSpotted ? spotted[s++] : vanished[v++];
        PhysicsAgentEvent(agentId, takeSpotted ? AGENT_EVENT_AGENT_SPOTTED : AGENT_EVENT_AGENT_VANISHED,
                          {SPhysicsEventArg::FromInt(id)});
        // If a handler removed the agent or changed its movement, the remaining events are
        // dropped.
        if (!StillOwns(agentId, owner, this)) return;
    }
}

bool CCreatureMoveBehavior::InWater() const {
    // The world's floating bodies are looked up by the rigid body's serial; with no body, rigid
    // body or world the answer is false.
    const physkit::Body* rigid = body ? body->GetBody() : nullptr;
    if (!rigid || !g_pPhysicsWorld) return false;
    return g_pPhysicsWorld->water.floating.count(rigid->GetSerial()) != 0;
}
