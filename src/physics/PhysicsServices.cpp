// The physics layer's service table and its neutral defaults.
#include "physics/PhysicsServices.h"

#include <time.h>

#include "script/host/AgentEventCall.h"

namespace PhysicsServicesLocal {

void DefaultAgentEvent(int32_t objectId, int32_t code, const SPhysicsEventArg* args, int32_t count) {
    CScriptCall call = BeginAgentEventCall(objectId, code);
    for (int32_t i = 0; i < count; ++i) {
        const SPhysicsEventArg& arg = args[i];
        switch (arg.kind) {
            case SPhysicsEventArg::Int:
                call.PushInt(arg.i);
                break;
            case SPhysicsEventArg::Float:
                call.PushFloat(arg.f);
                break;
            case SPhysicsEventArg::Bool:
                call.PushBool(arg.i != 0 ? 1 : 0);
                break;
            case SPhysicsEventArg::Text:
                call.PushString(arg.s ? arg.s : "");
                break;
        }
    }
    call.Finish();
}

// Without the shell nobody hears of bodies leaving the play space or of the player landing.
void DefaultObjectLeavesPlayspace(int32_t, int32_t) {}

// Without a world there are no entities; the world installs its own look-ups.
CEntityBase* DefaultFindEntity(int32_t) { return nullptr; }

bool DefaultDebugCollision(int32_t, int32_t, const Vec3&) { return false; }

Vec3 DefaultEntityDirectionToWorld(CEntityBase*, const Vec3& direction) { return direction; }

// Without a world no entity names a surface.
void DefaultEntityMaterial(CEntityBase*, int32_t, int32_t, String& material, String& diffuse) {
    material = String();
    diffuse = String();
}

uint32_t DefaultFrameNumber() { return 0; }

float DefaultGameTime() { return 0.0f; }

float DefaultGameDelta() { return 0.0f; }

float DefaultBulletTime() { return 1.0f; }

double DefaultRealTime() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void DefaultUserOnLand(float) {}

CPhysicsObjectDynamic* DefaultEntityDynamicObject(CEntityBase* entity) {
    // Without a world no entity owns a physics object; the world installs its static meshes' answer.
    (void)entity;
    return nullptr;
}

bool DefaultDebugCollisionInfo(int32_t, int32_t, float, float) { return false; }

SPhysicsServices Defaults() {
    return SPhysicsServices{DefaultAgentEvent,
                            DefaultObjectLeavesPlayspace,
                            DefaultFindEntity,
                            DefaultDebugCollision,
                            DefaultEntityDirectionToWorld,
                            DefaultEntityMaterial,
                            DefaultFrameNumber,
                            DefaultGameTime,
                            DefaultGameDelta,
                            DefaultBulletTime,
                            DefaultRealTime,
                            DefaultUserOnLand,
                            DefaultEntityDynamicObject,
                            DefaultDebugCollisionInfo};
}

SPhysicsServices g_physicsServices = Defaults();

}  // namespace PhysicsServicesLocal

SPhysicsServices& GetPhysicsServices() { return PhysicsServicesLocal::g_physicsServices; }

void ResetPhysicsServices() { PhysicsServicesLocal::g_physicsServices = PhysicsServicesLocal::Defaults(); }

void PhysicsAgentEvent(int32_t objectId, int32_t code, std::initializer_list<SPhysicsEventArg> args) {
    GetPhysicsServices().agentEvent(objectId, code, args.begin(), int32_t(args.size()));
}
