// Agents: life cycle, placement, collision flags and behaviour changes, the script methods, random ranges.
#include "ai/Agent.h"

#include <cmath>

#include "ai/AgentRotation.h"
#include "ai/AgentsHooks.h"
#include "ai/AgentsManager.h"
#include "core/CrtRand.h"
#include "entity/EntityBase.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"
#include "script/host/ScriptObject.h"

namespace AgentLocal {

// Keeps an agent's own state (position, rotation, size, collision flags) in step with its movement
// behaviour, the entity that shows it and the manager's proximity list. Setters store the value
// first and then pass it on, so the behaviour's callbacks find the new value in the agent.
// Behaviour, entity and world hooks may each be missing, and the calls then do less instead of
// failing. Flag changes go through SetCollisionFlags, which also enters the agent in the proximity
// list or takes it out; only teardown clears the list bit itself.
CWorld* World() { return g_agentsWorldHooks.world ? g_agentsWorldHooks.world() : nullptr; }

// A comparison with a non-number counts as different.
bool SamePosition(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace AgentLocal

// When no behaviour can be made for the type, the agent still exists, without movement and with
// its flags untouched. Otherwise the default flags may put it in the proximity list here, before
// AddToWorld.
CAgent::CAgent(int32_t agentId, uint32_t behaviorType) : id(agentId) {
    movement = CMovementBehavior::Create(behaviorType, this);
    ownsMovement = movement != nullptr;
    if (movement) {
        updatedEveryFrame = movement->IsUpdateable();
        SetCollisionFlags(movement->GetDefaultCollisionFlags());
    }
}

CAgent::~CAgent() { Destroy(); }

// Clears each thing as it lets go of it, so a second call, such as the destructor's after an
// explicit one, finds nothing left to release.
void CAgent::Destroy() {
    if (collisionFlags & COLLISION_IN_PROXIMITY_LIST) {
        // The manager was given this pointer, so the agent has to leave the list before its memory
        // goes.
        g_agentsManager.RemoveProximityAgent(this);
        collisionFlags &= ~uint32_t(COLLISION_IN_PROXIMITY_LIST);
    }
    // A behaviour the agent did not make is only forgotten here, not freed.
    if (ownsMovement) delete movement;
    movement = nullptr;
    ownsMovement = false;
    if (entity) entity->Remove();
    entity = nullptr;
    // The sounds play on; only the handles go.
    for (CSoundChannel& channel : soundChannels) channel = CSoundChannel();
    soundSet = String();
}

void CAgent::AddToWorld() {
    inWorld = true;
    if (g_agentsWorldHooks.registerAgent) g_agentsWorldHooks.registerAgent(this);
    if (movement) movement->AttachPhysic(AgentLocal::World());
}

void CAgent::RemoveFromWorld() {
    inWorld = false;
    if (g_agentsWorldHooks.unregisterAgent) g_agentsWorldHooks.unregisterAgent(this);
    if (movement) movement->DetachPhysic(AgentLocal::World());
    if (entity) entity->LeaveWorld();
}

void CAgent::Update() {
    if (movement) movement->Update();
}

void CAgent::PostUpdate() {
    if (movement) movement->PostUpdate();
}

// --- Script statics ---

CAgent* CAgent::Create(int32_t agentId, int32_t behaviorType) {
    return new CAgent(agentId, uint32_t(behaviorType));  // null when the AI tag's memory runs out
}

void CAgent::Delete(CAgent* agent) {
    if (!agent) return;
    // Has to come before the delete: it needs the behaviour and the entity, which Destroy drops.
    agent->RemoveFromWorld();
    delete agent;  // the destructor is Destroy
}

void CAgent::Add2World(CAgent* agent, float x, float y, float z) {
    if (!agent) return;
    // Joins the world first, so the behaviour already has its physics attached when SetPosition
    // reports the new place.
    agent->AddToWorld();
    agent->SetPosition(Vec3{x, y, z});
}

CEntityBase* CAgent::SetDummyMesh(CAgent* agent) {
    CEntityBase* dummy =
        (agent && g_agentsWorldHooks.createDummyEntity) ? g_agentsWorldHooks.createDummyEntity() : nullptr;
    if (dummy) agent->ControlEntity(dummy);
    return dummy;
}

void CAgent::AttachPhysic(CAgent* agent) {
    if (agent && agent->movement) agent->movement->AttachPhysic(AgentLocal::World());
}

void CAgent::DetachPhysic(CAgent* agent) {
    if (agent && agent->movement) agent->movement->DetachPhysic(AgentLocal::World());
}

void CAgent::SetMass(CAgent* agent, float mass) {
    if (agent) agent->SetMass(mass);
}

bool CAgent::SetPositionAndOrientationFast(int32_t agentId, const ScriptObject& p, const ScriptObject& q) {
    CAgent* agent = FindAgentInWorld(agentId);
    if (!agent) return false;
    agent->SetPosition(Vec3{p.GetFloatByName("X"), p.GetFloatByName("Y"), p.GetFloatByName("Z")});
    Vec4 rotation;
    // Agent rotations are stored w first, so W goes to index 0.
    rotation[0] = q.GetFloatByName("W");
    rotation[1] = q.GetFloatByName("X");
    rotation[2] = q.GetFloatByName("Y");
    rotation[3] = q.GetFloatByName("Z");
    agent->SetRotation(rotation);
    return true;
}

// --- Placement ---

void CAgent::SetPosition(const Vec3& value) {
    position = value;
    if (movement) movement->OnPositionChanged();
    ApplyTransformToEntity(false);
}

void CAgent::SetRotation(const Vec4& value) {
    rotation = value;
    if (movement) movement->OnOrientationChanged();
    // Also when unlinked: an unlinked agent still turns its entity.
    if (entity) entity->SetOrientation(rotation);
}

void CAgent::MoveBody(float offset) {
    // Shifts only the entity; the agent's position stays as it was.
    heightOffset = offset;
    ApplyTransformToEntity(false);
}

void CAgent::ApplyTransformToEntity(bool direct) {
    // An unlinked agent moves without taking its entity along, but its trigger contacts below are
    // still updated.
    if (entity && !(collisionFlags & COLLISION_UNLINKED)) {
        const Vec3 raised{position.x, position.y, position.z + heightOffset};
        entity->SetBehaviourTransform(raised, rotation, direct);
    }
    // Skipped while the agent stands at its recorded position, so a change of heightOffset alone
    // doesn't touch the contacts.
    if ((collisionFlags & COLLISION_IN_PROXIMITY_LIST) && !AgentLocal::SamePosition(position, recordedPosition))
        g_agentsManager.UpdateTriggerContacts(this, position, direct);
}

void CAgent::SmoothEntityOffset(float target, float rate, float limit) {
    // Moves the offset a fraction t of the way to the target, then clamps it. With a delta of 0.1,
    // a rate of 5, an offset of 0 and a target of 1, t is 0.5 and the offset 0.5, or 0.3 if the
    // limit is 0.3. The entity isn't moved here; the next ApplyTransformToEntity uses the new
    // offset.
    float t = GetPhysicsServices().gameDelta() * rate;
    // Without this cap a long frame would carry the offset past the target.
    if (t > 1.0f) t = 1.0f;
    float offset = (1.0f - t) * heightOffset + t * target;
    if (offset < -limit) offset = -limit;
    if (offset > limit) offset = limit;
    heightOffset = offset;
}

void CAgent::AnimationControlledRotate() {
    Vec4 root;  // x, y, z, w
    if (!entity || !entity->GetRootBoneRotation(root)) return;
    Vec4 inverse;
    // Conjugates the bone's rotation, which is its inverse for a unit quaternion, and changes the
    // order from w last to w first: (x, y, z, w) becomes (w, -x, -y, -z).
    inverse[0] = root[3];
    inverse[1] = -root[0];
    inverse[2] = -root[1];
    inverse[3] = -root[2];
    SetRotation(QuatMultiply(rotation, inverse));
}

// --- Flags, behaviour ---

void CAgent::SetCollisionFlags(uint32_t flags) {
    // 0x8 says whether the agent is in the list, whatever the caller passes: only this function changes it.
    const bool listed = (collisionFlags & COLLISION_IN_PROXIMITY_LIST) != 0;
    const bool wanted = (flags & kProximityListFlags) != 0;
    // Drops the caller's 0x8 and puts back the real state: passing 0x8 for an unlisted agent
    // doesn't mark it as listed.
    collisionFlags = (flags & ~uint32_t(COLLISION_IN_PROXIMITY_LIST)) | (listed ? COLLISION_IN_PROXIMITY_LIST : 0u);
    if (wanted && !listed) {
        // Recorded before the insertion, so the agent counts as not having moved since it was
        // listed.
        recordedPosition = position;
        g_agentsManager.InsertProximityAgent(this);
        collisionFlags |= COLLISION_IN_PROXIMITY_LIST;
    } else if (!wanted && listed) {
        g_agentsManager.RemoveProximityAgent(this);
        collisionFlags &= ~uint32_t(COLLISION_IN_PROXIMITY_LIST);
    }
}

bool CAgent::ChangeBehavior(uint32_t type) {
    if (movement && movement->code == type) return false;
    // Made before the old behaviour is touched, so a failure leaves the agent just as it was.
    CMovementBehavior* replacement = CMovementBehavior::Create(type, this);
    if (!replacement) return false;
    CWorld* world = AgentLocal::World();
    if (CMovementBehavior* old = movement) {
        // The old behaviour gives up its physics before the new one attaches to the same world.
        old->DetachPhysic(world);
        // The old one may be the caller's caller (a script handler its own operation raised): its memory goes
        // at the end of the world's frame. One the agent did not make is not the agent's to free.
        if (ownsMovement) CMovementBehavior::Retire(old);
    }
    movement = replacement;
    ownsMovement = true;
    movement->AttachPhysic(world);
    // The new behaviour decides the flags in kBehaviorOwnedFlags; the rest, set on the agent
    // itself, carry over.
    SetCollisionFlags(movement->GetDefaultCollisionFlags() | (collisionFlags & ~kBehaviorOwnedFlags));
    RefreshUpdateFlag();
    return true;
}

void CAgent::RefreshUpdateFlag() {
    const bool wanted = movement && movement->IsUpdateable();
    // The hook hears only of real changes, so it isn't called when both behaviours want the same.
    if (wanted == updatedEveryFrame) return;
    updatedEveryFrame = wanted;
    if (g_agentsWorldHooks.setAgentUpdated) g_agentsWorldHooks.setAgentUpdated(this, wanted);
}

void CAgent::SetMass(float mass) {
    if (movement) movement->SetMass(mass);
}

// --- Script methods ---

void CAgent::ChangeId(int32_t newId) {
    CWorld* world = AgentLocal::World();
    // Unregistering and detaching happen while id still holds the old value, and registering and
    // attaching once it holds the new one, so neither side is left with an entry under the old id.
    if (g_agentsWorldHooks.unregisterAgent) g_agentsWorldHooks.unregisterAgent(this);
    if (movement) movement->DetachPhysic(world);
    id = newId;
    if (g_agentsWorldHooks.registerAgent) g_agentsWorldHooks.registerAgent(this);
    if (movement) movement->AttachPhysic(world);
    if (entity) entity->SetAgent(id);
}

void CAgent::ControlEntity(CEntityBase* newEntity) {
    // The previous entity is only released from the agent, not removed; the caller decides what
    // becomes of it.
    if (entity) entity->SetAgent(-1);
    entity = newEntity;
    if (entity) {
        // Places the entity at once, even for an unlinked agent.
        entity->SetBehaviourTransform(position, rotation, false);
        entity->SetAgent(id);
    }
    // Outside the world the behaviour isn't told.
    if (inWorld && movement) movement->OnEntityChanged(entity);
}

CMovementBehavior* CAgent::GetCreatureBehavior() const {
    return (movement && (movement->code & 0x1)) ? movement : nullptr;
}

CMovementBehavior* CAgent::GetCustomBehavior() const {
    return (movement && (movement->code & 0x8)) ? movement : nullptr;
}

CMovementBehavior* CAgent::GetFlyerBehavior() const {
    // Both bits are needed: code 0x80 alone gives null, while 0x81 also passes
    // GetCreatureBehavior.
    return (movement && (movement->code & 0x81) == 0x81) ? movement : nullptr;
}

void CAgent::OnSpawn() {
    if (movement) movement->OnSpawn();
}

Vec4 CAgent::GetYawOrientation() const {
    // The identity rotation, w first, is the answer when there is no behaviour.
    Vec4 q{1.0f, 0.0f, 0.0f, 0.0f};
    if (movement) movement->GetYawOrientation(q);
    return q;
}

Vec4 CAgent::GetPitchOrientation() const {
    Vec4 q{1.0f, 0.0f, 0.0f, 0.0f};
    if (movement) movement->GetPitchOrientation(q);
    return q;
}

Vec3 CAgent::GetCenterOfMass() const { return entity ? entity->GetCenterOfMass() : position; }

void CAgent::SetHeight(float value) {
    height = value;
    if (movement) movement->OnHeightChanged(value);
}

void CAgent::SetRadius(float value) {
    if (value == radius) return;  // false for a non-number on either side
    radius = value;
    if (movement) movement->OnRadiusChanged();
}

void CAgent::SetMaxForce(float value) {
    if (movement) movement->SetMaxForce(value);
}

void CAgent::CreateCapsule(int32_t layer, float a, float b, float c) {
    if (movement) movement->CreateCapsule(layer, a, b, c);
}

void CAgent::CreateCylinder(int32_t layer, float a, float b, float c) {
    if (movement) movement->CreateCylinder(layer, a, b, c);
}

void CAgent::ClearCollisionShape() {
    if (movement) movement->ClearCollisionShape();
}

void CAgent::SetUseable(bool on) {
    // Goes through SetCollisionFlags instead of changing the bit directly, so that list membership
    // follows.
    SetCollisionFlags(on ? (collisionFlags | COLLISION_IS_USABLE) : (collisionFlags & ~uint32_t(COLLISION_IS_USABLE)));
}

void CAgent::SetPickable() { SetCollisionFlags(collisionFlags | COLLISION_IS_PICKABLE); }

void CAgent::SetNonPickable() { SetCollisionFlags(collisionFlags & ~uint32_t(COLLISION_IS_PICKABLE)); }

void CAgent::SetEffectedByExplosions(bool on) {
    const uint32_t bit = COLLISIONS_EFFECTED_BY_EXPLOSIONS;
    SetCollisionFlags(on ? (collisionFlags | bit) : (collisionFlags & ~bit));
}

void CAgent::UnlinkEntity(bool unlink) {
    const uint32_t bit = COLLISION_UNLINKED;
    SetCollisionFlags(unlink ? (collisionFlags | bit) : (collisionFlags & ~bit));
}

bool CAgent::TestVisibility(const CAgent* other) const { return TestVisibility(this, other); }

bool CAgent::TestVisibility(const CAgent* observer, const CAgent* target) {
    // With an agent or the physics world missing, the answer is visible.
    if (!observer || !target || !g_pPhysicsWorld) return true;
    // The ray runs between points 1.5 above the two positions, so that it doesn't skim the ground.
    const Vec4 from{observer->position.x, observer->position.y, observer->position.z + 1.5f, 0.0f};
    const Vec4 to{target->position.x, target->position.y, target->position.z + 1.5f, 0.0f};
    CPhysicsContactInfo hit;
    // Asks only about the static level layer; a clear ray means visible.
    return !CPhysicsWorld::CastRay(from, &hit, g_pPhysicsWorld, EPL_LevelStatic, false, to);
}

CScriptCall CAgent::BeginAgentEventCall(int32_t code) const { return ::BeginAgentEventCall(id, code); }

void AgentMoveTo(CAgent* agent, const Vec3& position, const Vec4& orientation) {
    if (!agent) return;
    agent->SetPosition(position);
    agent->SetRotation(orientation);
}

float RandomFloatInRange(float lo, float hi) {
    // Both ends can come out: a CrtRand of 0 gives lo and 32767 gives hi.
    const float r = float(CrtRand()) * (1.0f / 32767.0f);
    return lo + (hi - lo) * r;
}

int32_t RandomIntInRange(int32_t lo, int32_t hi) {
    // Dividing by 32768 keeps r below 1 for values up to 32767, so the result can't pass hi. For 1
    // to 3, the largest r times 3 is about 2.9999, which truncates to 2 and gives 3.
    const float r = float(CrtRand()) * (1.0f / 32768.0f);
    return lo + int32_t(r * float(hi - lo + 1));
}
