// Installs the AI's world hooks (ai/AgentsHooks.h): the agents manager finds agents and updates the physics
// system controllers and the map-object grid through the world.
#include "ai/AgentsHooks.h"
#include "core/Placeholder.h"
#include "physics/PhysicsServices.h"
#include "world/PhysicsSystemController.h"
#include "world/World.h"

namespace AgentsWorldLinkLocal {

CAgent* FindAgent(int32_t id) { return g_world ? g_world->FindAgent(id) : nullptr; }

void UpdateControllers()
{
    CPhysicsSystemController::UpdateAll(GetPhysicsServices().gameTime(), GetPhysicsServices().gameDelta());
}

void UpdateGrid()
{
    // The grid's cells and its per-frame refresh come with the world's map objects.
    IQ_PLACEHOLDER();
}

struct CInstaller {
    CInstaller()
    {
        g_agentsWorldHooks.findAgent = FindAgent;
        g_agentsWorldHooks.updateControllers = UpdateControllers;
        g_agentsWorldHooks.updateGrid = UpdateGrid;
    }
};
CInstaller g_installer;

}  // namespace AgentsWorldLinkLocal
