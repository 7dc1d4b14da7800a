// The shell's answers to the physics layer: its clocks, frame counter, bullet time and collision display.
#include "app/PhysicsServicesInstall.h"

#include "app/DebugPhysicsCollisions.h"
#include "app/System.h"
#include "physics/PhysicsServices.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"

// Fills the physics layer's global service table in place with small functions that look up the
// system object or the script world at each call, so they hold no pointers that could go stale.
// The clock, bullet time and frame entries read values from the system object. The landing and
// playspace entries turn a physics event into a script method call, and drop it when the script
// object is null. The collision entries forward to the debug display and return whether there was
// one.
void InstallShellPhysicsServices() {
    SPhysicsServices& services = GetPhysicsServices();
    // The game time is narrowed to float here: near 20000 neighbouring values lie about 0.002
    // apart. Short intervals are better taken from gameDelta than from two of these readings.
    services.gameTime = [] { return float(GetSystem().m_gameTime); };
    services.gameDelta = [] { return GetSystem().m_gameFrameTime; };
    services.bulletTime = [] { return GetSystem().m_bulletTime; };
    services.frameNumber = [] { return GetSystem().m_frameCounter; };
    services.objectLeavesPlayspace = [](int32_t objectId, int32_t entityId) {
        ScriptObject world;
        GetScriptWorld(world);
        if (!world.IsNull()) {
            CScriptCall()
                .BeginMethodByName(world, "OnObjectLeavesPlayspace")
                .PushInt(objectId)
                .PushInt(entityId)
                .Finish();
        }
    };
    services.userOnLand = [](float r) {
        ScriptObject world;
        GetScriptWorld(world);
        if (world.IsNull()) {
            return;
        }
        const ScriptObject user = world.GetValueByName("qm_User");
        if (!user.IsNull()) {
            CScriptCall().BeginMethodByName(user, "OnLand").PushFloat(r).Finish();
        }
    };
    services.debugCollision = [](int32_t objectIdA, int32_t objectIdB, const Vec3& position) {
        CDebugPhysicsCollisions* display = GetSystem().m_physicsCollisions;
        if (!display) {
            return false;
        }
        display->AddCollision(objectIdA, objectIdB, position);
        return true;
    };
    services.debugCollisionInfo = [](int32_t entityId, int32_t reportMask, float reportInterval, float minSpeed) {
        CDebugPhysicsCollisions* display = GetSystem().m_physicsCollisions;
        if (!display) {
            return false;
        }
        display->SetInfo(entityId, reportMask, reportInterval, minSpeed);
        return true;
    };
}
