// CAgent: a script game object - an id, an optional entity, a movement behaviour, its place, size and sounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/MovementBehavior.h"
#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/ScriptHandle.h"
#include "core/String.h"
#include "core/Vec.h"
#include "entity/AgentBase.h"
#include "script/host/AgentEventCall.h"

// An agent joins under one id (shared with the scripts) the entity that shows it, the behaviour that moves it,
// its own position, rotation, radius and height, and five sound channels. Scripts create and drive agents; the
// world keeps those added to it in its agent map by id and runs the behaviours of the ones that need a
// per-frame update. The entity is held by its base (entity/EntityBase.h); what only the world does (its agent map,
// dummy entities, skinned-mesh specifics) goes through g_agentsWorldHooks (ai/AgentsHooks.h), since the world sits
// above the AI. Quaternions are (w, x, y, z). Main thread only (scripts and world tick).

class CCreatureMoveBehavior;
class CCustomMoveBehavior;
class CEntityBase;
class CFlyerMovementBehavior;
class CWorld;
class ScriptObject;
struct CAnimSoundEvent;

// Collision flag bits of an agent (what zones and proximity queries test).
enum EAgentCollisionFlags : uint32_t {
    COLLISION_IS_CREATURE = 1,
    COLLISION_IS_PLAYER = 2,
    COLLISION_IS_NPC = 4,
    COLLISION_IN_PROXIMITY_LIST = 8,  // set while the agent is in the agents manager's proximity list
    COLLISION_IS_VISIBLE = 16,
    COLLISION_USE_VISIBILITY = 32,  // the creature's periodic visibility scan runs
    COLLISION_IS_USABLE = 0x40,
    COLLISION_IS_PICKABLE = 0x80,
    COLLISIONS_EFFECTED_BY_EXPLOSIONS = 0x100,
    COLLISION_PARENTED = 0x200,
    COLLISION_GHOST = 0x400,
    COLLISION_IS_WALKER = 0x1000,
    COLLISION_UNLINKED = 0x2000,  // the agent no longer writes its entity's transform
};

// Any of these bits puts an agent into the proximity list.
constexpr uint32_t kProximityListFlags = 0x10C7;
// The bits a behaviour change replaces by the new behaviour's defaults.
constexpr uint32_t kBehaviorOwnedFlags = 0x1135;

class CAgent : public CAgentBase {
public:
    static constexpr int kSoundChannelCount = 5;
    using CSoundChannel = TDynArray<uint32_t, TaggedAllocator<MEMTAG_DYNARRAY>>;

    static void* operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), MEMTAG_AI); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }

    // An agent without a behaviour (tests give it one of their own, which it does not delete).
    CAgent() = default;
    // An agent with a behaviour of the type: its per-frame flag and collision flags are the behaviour's
    // answers; with a proximity bit among them it joins the proximity list. Not in the world yet.
    CAgent(int32_t agentId, uint32_t behaviorType);
    // Destroy.
    ~CAgent();
    CAgent(const CAgent&) = delete;
    CAgent& operator=(const CAgent&) = delete;

    // --- Life cycle (the script statics of CAgent build on these) ---
    // Leaves the proximity list, deletes the behaviour, has the world remove the entity, frees the sound
    // channels without stopping their sounds. Safe to call twice.
    void Destroy();
    void AddToWorld();
    void RemoveFromWorld();
    void Update();
    void PostUpdate();

    // --- The script statics of CAgent ---
    // A new agent, not in the world; null when the allocation fails.
    static CAgent* Create(int32_t agentId, int32_t behaviorType);
    // RemoveFromWorld, Destroy, then the record is freed.
    static void Delete(CAgent* agent);
    static void Add2World(CAgent* agent, float x, float y, float z);
    // A plain entity made and added to the world, controlled by the agent; null without a world.
    static CEntityBase* SetDummyMesh(CAgent* agent);
    // The behaviour alone enters or leaves the world (the agent map is not touched).
    static void AttachPhysic(CAgent* agent);
    static void DetachPhysic(CAgent* agent);
    static void SetMass(CAgent* agent, float mass);
    // The world's agent of the id placed at position.X/Y/Z turned to rotation.W/X/Y/Z; false without one.
    static bool SetPositionAndOrientationFast(int32_t agentId, const ScriptObject& position,
                                              const ScriptObject& rotation);

    // --- Placement ---
    void SetPosition(const Vec3& value);
    void SetRotation(const Vec4& value);
    // Writes the position raised by the entity offset and the rotation to the entity (not while unlinked);
    // direct writes a skinned mesh's hierarchy node straight. An agent in the proximity list that moved
    // then updates its trigger contacts.
    void ApplyTransformToEntity(bool direct);
    // Moves the entity offset toward the target at the rate (per second of game frame time), within +-limit.
    void SmoothEntityOffset(float target, float rate, float limit);
    // Turns the agent by the inverse of its skinned mesh's root-bone rotation (animations that turn).
    void AnimationControlledRotate();

    // --- Flags, behaviour ---
    // Stores the flags (0x8 is kept: it records list membership); joins or leaves the proximity list as the
    // proximity bits say.
    void SetCollisionFlags(uint32_t flags);
    // Nothing for the current type (or a type the factory does not make); otherwise the old behaviour leaves
    // the world and is retired, the new one enters it, the behaviour-owned flags follow it.
    // Returns whether it changed.
    bool ChangeBehavior(uint32_t type);
    // Re-reads the behaviour's per-frame wish and tells the world when it changed.
    void RefreshUpdateFlag();
    void SetMass(float mass);

    // --- Script methods ---
    int32_t GetId() const { return id; }
    // Unregisters under the old id and registers under the new one (entity owner id too).
    void ChangeId(int32_t newId);
    CEntityBase* GetEntity() const override { return entity; }
    // The old entity forgets the agent; the new one is placed at the agent and names it.
    void ControlEntity(CEntityBase* newEntity);
    CMovementBehavior* GetBehavior() const { return movement; }
    CMovementBehavior* GetCreatureBehavior() const;
    CMovementBehavior* GetCustomBehavior() const;
    CMovementBehavior* GetFlyerBehavior() const;
    void OnSpawn();
    void SetPosition(float x, float y, float z) { SetPosition(Vec3{x, y, z}); }
    Vec3 GetPosition() const { return position; }
    void SetOrientation(float w, float x, float y, float z) {
        Vec4 q;
        q[0] = w;
        q[1] = x;
        q[2] = y;
        q[3] = z;
        SetRotation(q);
    }
    Vec4 GetOrientation() const { return rotation; }
    Vec4 GetYawOrientation() const;
    Vec4 GetPitchOrientation() const;
    // The entity's centre of mass, else the agent's position.
    Vec3 GetCenterOfMass() const;
    void SetHeight(float value);
    float GetHeight() const { return height; }
    // Notifies the behaviour only when the value changes (a non-number always counts as a change).
    void SetRadius(float value);
    float GetRadius() const { return radius; }
    void SetCollisionVerticalOffset(float value) { collisionVerticalOffset = value; }
    void SetMaxForce(float value);
    void CreateCapsule(int32_t layer, float a, float b, float c);
    void CreateCylinder(int32_t layer, float a, float b, float c);
    void ClearCollisionShape();
    uint32_t GetCollisionFlags() const { return collisionFlags; }
    void SetUseable(bool on);
    void SetPickable();
    void SetNonPickable();
    void SetEffectedByExplosions(bool on);
    void UnlinkEntity(bool unlink);
    void SetParented() { collisionFlags |= COLLISION_PARENTED; }
    // Nothing of the static level between both agents' positions raised by 1.5.
    bool TestVisibility(const CAgent* other) const;
    static bool TestVisibility(const CAgent* observer, const CAgent* target);

    // root.AgentEvent(id, code, ...) begun for this agent; the caller pushes the rest and performs it.
    CScriptCall BeginAgentEventCall(int32_t code) const;

    // --- What the scripts' rows bind (world/script/ScriptAgent.h) ---
    // The stored position and rotation themselves: a script's vector shows and changes the agent's.
    Vec3* ScriptGetPosition() { return &position; }
    Vec4* ScriptGetOrientation() { return &rotation; }
    void ScriptChangeBehavior(int32_t type) { ChangeBehavior(uint32_t(type)); }
    // The behaviour as the class its kind bits name, null for another kind (ai/BehaviorScriptApi.cpp).
    CCreatureMoveBehavior* ScriptGetCreatureBehavior() const;
    CCustomMoveBehavior* ScriptGetCustomBehavior() const;
    CFlyerMovementBehavior* ScriptGetFlyerBehavior() const;

    // --- Sounds (AgentSounds.cpp) ---
    void SetSoundSet(const char* name);
    // Plays a voice line on channel 0; false when the voice is held, the name is empty or nothing started.
    bool PlayVO(const char* name, bool attach, bool exclusive, bool interrupt);
    void StopVO() { StopSoundChannel(0); }
    void SetDead() { StopSoundChannel(-1); }
    // -1 stops all five channels.
    void StopSoundChannel(int32_t channel) override;
    int32_t CountPlayingSounds(int32_t channel) const;
    void AddSoundToChannel(int32_t channel, uint32_t eventHandle);
    void PlayAnimationSound(const CAnimSoundEvent& record) override;
    // The foot IK's lift: the offset, then the transform written to the entity.
    void MoveBody(float offset) override;
    // The name with the sound set in place of its middle path segment (unchanged without one).
    String ApplySoundSet(const String& name) const;

    int32_t id = 0;
    CEntityBase* entity = nullptr;
    CMovementBehavior* movement = nullptr;
    Vec3 position = {0.0f, 0.0f, 0.0f};
    Vec4 rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    // heightOffset (the base's) is added to z when the transform is written to the entity: the foot IK lowers or
    // raises the body by it.
    float radius = 0.5f;
    float height = 2.0f;
    // The collision cylinder's bottom is the position's z raised by this.
    float collisionVerticalOffset = 0.0f;
    String soundSet;
    uint32_t collisionFlags = 0;
    bool inWorld = false;
    // The behaviour's per-frame wish, as last read; mirrors membership in the world's per-frame list.
    bool updatedEveryFrame = false;
    // Where the proximity list last saw the agent (the list is sorted by its x); valid while 0x8 is set.
    Vec3 recordedPosition = {0.0f, 0.0f, 0.0f};
    bool exclusiveVoice = false;
    // Channel 0 voice, 1 to 4 animation sounds: the sound layer's event handles.
    CSoundChannel soundChannels[kSoundChannelCount];

private:
    // Set when the agent made the behaviour: only then does it delete it.
    bool ownsMovement = false;
};

// Moves the agent and its entity to the position and orientation (w, x, y, z): what path animators do to the
// agents they carry.
void AgentMoveTo(CAgent* agent, const Vec3& position, const Vec4& orientation);

// The scripts' random ranges over the engine's 15-bit generator (CrtRand).
float RandomFloatInRange(float lo, float hi);
int32_t RandomIntInRange(int32_t lo, int32_t hi);
