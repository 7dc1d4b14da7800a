// Installs the agents manager into the physics layer: it destroys its physics triggers before a physics world goes.
#include "ai/AgentsManager.h"
#include "physics/PhysicsTrigger.h"

namespace AgentsManagerHooksLocal {

void DestroyAllPhysicsTriggers() { g_agentsManager.DestroyAllPhysicsTriggers(); }

struct CInstaller {
    CInstaller() { g_pfnDestroyAllPhysicsTriggers = DestroyAllPhysicsTriggers; }
};
CInstaller g_installer;

}  // namespace AgentsManagerHooksLocal
