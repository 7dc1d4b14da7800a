// SPhysicsServices: what the physics layer asks of the script host, the world and the shell, in one replaceable table.
#pragma once

// The physics layer sits below the subsystems it reports to, so it reaches them through these functions.
// The shell installs the real ones at start-up; tests install recorders. Defaults answer neutrally: no
// script calls, no entities, game time 0, bullet time 1, the performance counter for the real-time clock.

#include <cstdint>
#include <initializer_list>

#include "core/String.h"
#include "core/Vec.h"

class CEntityBase;
class CPhysicsObjectDynamic;

// One argument of an "AgentEvent" call after the object id and event code.
struct SPhysicsEventArg {
    enum Kind : uint8_t { Int, Float, Bool, Text } kind;
    int32_t i;
    float f;
    // A text argument: a literal, alive for the program's run.
    const char* s;

    static SPhysicsEventArg FromInt(int32_t value) { return {Int, value, 0.0f, nullptr}; }
    static SPhysicsEventArg FromFloat(float value) { return {Float, 0, value, nullptr}; }
    static SPhysicsEventArg FromBool(bool value) { return {Bool, value ? 1 : 0, 0.0f, nullptr}; }
    static SPhysicsEventArg FromText(const char* value) { return {Text, 0, 0.0f, value}; }
};

struct SPhysicsServices {
    // AgentEvent(objectId, code, args...) on the scripts' root table.
    void (*agentEvent)(int32_t objectId, int32_t code, const SPhysicsEventArg* args, int32_t count);
    // "OnObjectLeavesPlayspace"(objectId, entityId) on the script world object.
    void (*objectLeavesPlayspace)(int32_t objectId, int32_t entityId);
    // The live entity of an id, or null.
    CEntityBase* (*findEntity)(int32_t entityId);
    // Hands a contact to the debug display of physics collisions; false when that display does not exist.
    bool (*debugCollision)(int32_t objectIdA, int32_t objectIdB, const Vec3& position);
    // A direction in the entity's frame turned into the world by the entity's world rotation.
    Vec3 (*entityDirectionToWorld)(CEntityBase* entity, const Vec3& direction);
    // The values of "Material" and "Diffuse" in the material of the entity's global part.
    void (*entityMaterial)(CEntityBase* entity, int32_t part, int32_t materialId, String& material, String& diffuse);
    // The number of the current frame.
    uint32_t (*frameNumber)();
    float (*gameTime)();
    // The frame timer's game delta time.
    float (*gameDelta)();
    float (*bulletTime)();
    // Seconds of the performance counter.
    double (*realTime)();
    // The script method "OnLand"(r) of the scripts' user object (member "qm_User" of the script world object).
    void (*userOnLand)(float r);
    // The dynamic physics object of a static-mesh entity (a body of a loaded physics system), else null.
    CPhysicsObjectDynamic* (*entityDynamicObject)(CEntityBase* entity);
    // Hands an entity's collision values to the debug display of physics collisions instead of the entity;
    // false when that display does not exist.
    bool (*debugCollisionInfo)(int32_t entityId, int32_t reportMask, float reportInterval, float minSpeed);
};

SPhysicsServices& GetPhysicsServices();
// Puts the defaults back.
void ResetPhysicsServices();

// Shorthands for the layer's own callers.
void PhysicsAgentEvent(int32_t objectId, int32_t code, std::initializer_list<SPhysicsEventArg> args);
