// CMovementBehavior: how an agent moves - the base every behaviour derives from, with its default bodies.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/ScriptHandle.h"
#include "core/Vec.h"

// An agent owns exactly one behaviour; the behaviour knows its agent and its type code. The defaults do
// nothing and answer neutrally (false, 0, null, identity quaternions, zero vectors); each behaviour overrides
// what it takes part in. Quaternions are (w, x, y, z) in a Vec4 (operator[] 0 is w).
//
// Scripts hold behaviours through handles: one that CAgent::ChangeBehavior replaces resolves to null at once,
// and its memory waits for the end of the world's frame (DeleteRetired), since the script handler that asked
// for the change may have been raised by one of its own operations, which is still running.

class CAgent;
class CEntityBase;
class CForceInfo;
struct CPlayerControls;
class CTriggerable;
class CWorld;

// Behaviour type codes (scripts' EAgentBehaviorType): bits 1 creature, 2 player, 4 NPC, 8 custom, 16 static,
// 32 physical, 64 ragdoll, 128 flyer, used only in these combinations.
enum EAgentBehaviorType : uint32_t {
    BEHAVIOR_PLAYER_CREATURE = 3,
    BEHAVIOR_CREATURE = 5,
    BEHAVIOR_FLYER = 129,
    BEHAVIOR_CUSTOM = 8,
    BEHAVIOR_STATIC = 16,
    BEHAVIOR_PHYSICAL = 32,
    BEHAVIOR_RAGDOLL = 96,
};

class CMovementBehavior : public CScriptHandleTarget {
public:
    CMovementBehavior() = default;
    CMovementBehavior(CAgent* owner, uint32_t typeCode) : agent(owner), code(typeCode) {}
    virtual ~CMovementBehavior();
    CMovementBehavior(const CMovementBehavior&) = delete;
    CMovementBehavior& operator=(const CMovementBehavior&) = delete;

    static void* operator new(size_t size) { return g_memoryManager->Alloc(uint32_t(size), MEMTAG_AI); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }

    // The behaviour of the code's class for the agent; null for any code but the seven above.
    static CMovementBehavior* Create(uint32_t code, CAgent* agent);
    // A replaced behaviour: its script handle goes now, its memory at the next DeleteRetired.
    static void Retire(CMovementBehavior* behavior);
    // Deletes the retired behaviours (the world calls it at the end of its frame and when it goes).
    static void DeleteRetired();
    static uint32_t GetRetiredCount();

    // --- What the scripts call (CBehavior and its subclasses): each reaches the virtual operation, so the
    // behaviour's own kind answers whichever script class was used ---
    Vec3 ScriptGetLockedTarget() const;
    Vec3 ScriptGetVelocity() const;
    // Locks onto the agent of the id; an id without an agent changes nothing.
    void ScriptLockOrientationToObject(int32_t agentId);
    // The force record's force vector, with the replace flag and the force type.
    void ScriptApplyForce(CForceInfo* force, bool replace, int32_t forceType);

    // Tests on the code that the rest of the game makes.
    bool IsCreature() const { return (code & 1) != 0; }
    bool IsNPC() const { return (code & BEHAVIOR_CREATURE) == BEHAVIOR_CREATURE; }
    bool IsFlyer() const { return (code & BEHAVIOR_FLYER) == BEHAVIOR_FLYER; }
    bool IsCustom() const { return (code & BEHAVIOR_CUSTOM) == BEHAVIOR_CUSTOM; }

    // Per frame, for agents on the world's per-frame list: before and after the physics step.
    virtual void Update() {}
    virtual void PostPhysicsUpdate() {}
    virtual void AttachPhysic(CWorld* world) { (void)world; }
    virtual void DetachPhysic(CWorld* world) { (void)world; }
    virtual void OnSpawn() {}
    // The agent's position, rotation, radius, height offset or entity was set from outside.
    virtual void OnPositionChanged() {}
    virtual void OnOrientationChanged() {}
    virtual void OnRadiusChanged() {}
    virtual void OnHeightChanged(float heightOffset) { (void)heightOffset; }
    virtual void OnEntityChanged(CEntityBase* entity) { (void)entity; }
    virtual void SetMaxForce(float force) { (void)force; }
    virtual void SetMass(float mass) { (void)mass; }
    // Adds (true) or removes (false) freeze flags: 1 from scripts, 2 during the world's warm-up ticks.
    virtual void Pin(bool pin, uint32_t flags) {
        (void)pin;
        (void)flags;
    }
    virtual void GetYawOrientation(Vec4& out) const { out = Vec4{1.0f, 0.0f, 0.0f, 0.0f}; }
    virtual void GetPitchOrientation(Vec4& out) const { out = Vec4{1.0f, 0.0f, 0.0f, 0.0f}; }
    virtual uint32_t GetDefaultCollisionFlags() const { return 0; }
    // Whether the agent goes on the world's per-frame list.
    virtual bool IsUpdateable() const { return true; }
    virtual void AnimationControl(bool on, int32_t flags) {
        (void)on;
        (void)flags;
    }
    virtual bool IsUnderAnimationControl() const { return false; }
    // Once a frame for the agent the player controls (and once when control is given to it): the behaviour
    // takes this frame's look, movement and actions from the controls.
    virtual bool ApplyInput(const CPlayerControls& controls) {
        (void)controls;
        return false;
    }
    // 0 failed, 1 nothing to do, 2 a path was planned.
    virtual int32_t TaskMove(const Vec3& target, int32_t moveFlags, float moveParameter, float inexactRadius) {
        (void)target;
        (void)moveFlags;
        (void)moveParameter;
        (void)inexactRadius;
        return 0;
    }
    virtual int32_t TaskCorrectPath(const Vec3& target) {
        (void)target;
        return 0;
    }
    virtual void TaskStop(int32_t reason) { (void)reason; }
    virtual void TaskResume(int32_t reason) { (void)reason; }
    virtual void TaskIdle() {}
    virtual void LockOrientationToPosition(float x, float y, float z) {
        (void)x;
        (void)y;
        (void)z;
    }
    virtual void LockOrientationToObject(CAgent* target) { (void)target; }
    virtual void SetLockOrientationShift(float x, float y, float z) {
        (void)x;
        (void)y;
        (void)z;
    }
    virtual void SetDefaultLockOrientationShift(float x, float y, float z) {
        (void)x;
        (void)y;
        (void)z;
    }
    virtual void UnlockOrientation() {}
    virtual void GetLockedTarget(Vec3& out) const { out = Vec3{0.0f, 0.0f, 0.0f}; }
    virtual bool IsOrientationLocked() const { return false; }
    // forceType: 0 a point force, 1 an explosion.
    virtual void ApplyForce(const Vec3& force, bool replace, int32_t forceType) {
        (void)force;
        (void)replace;
        (void)forceType;
    }
    virtual void GetVelocity(Vec3& out) const { out = Vec3{0.0f, 0.0f, 0.0f}; }
    // Called by nothing; kept so the table keeps its shape.
    virtual void Reserved35(uint32_t value) { (void)value; }
    virtual void InterpolatePosition(float a, float b, float c, float d, float e) {
        (void)a;
        (void)b;
        (void)c;
        (void)d;
        (void)e;
    }
    virtual bool IsInterpolatingPosition() const { return false; }
    // The zones the agent stands in, for behaviours that take part in trigger zones.
    virtual CTriggerable* GetTriggerable() { return nullptr; }
    virtual void CreateCapsule(int32_t layerMask, float radius, float lower, float upper) {
        (void)layerMask;
        (void)radius;
        (void)lower;
        (void)upper;
    }
    virtual void CreateCylinder(int32_t layerMask, float radius, float lower, float upper) {
        (void)layerMask;
        (void)radius;
        (void)lower;
        (void)upper;
    }
    virtual void ClearCollisionShape() {}

    // The scripts' Pin (CBehavior, CBehaviorCreature): freeze flag 1, so unpinning never ends the warm-up's
    // freeze (flag 2).
    void ScriptPin(bool pinned) { Pin(pinned, 1); }
    // The length of the behaviour's velocity (CBehaviorFlyer.GetVelocityScalar).
    float GetVelocityScalar() const {
        Vec3 v;
        GetVelocity(v);
        return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }

    // The world's tick names this by its older name.
    void PostUpdate() { PostPhysicsUpdate(); }

    CAgent* agent = nullptr;
    // One of EAgentBehaviorType; 0 for a behaviour made outside Create.
    uint32_t code = 0;

protected:
    // A replaced behaviour answers no script from now on.
    void DropScriptHandle() { ReleaseScriptHandle(); }
};
