// Installs the AI's world hooks (ai/AgentsHooks.h): the agents manager finds agents and updates the physics
// system controllers and the map-object grid through the world; agents get the entities only the world makes, and
// physical agents keep a map object in the grid. What agents ask of their own entities goes through the entity base.
#include "ai/AgentsHooks.h"
#include "ai/behaviours/PhysicalBehavior.h"
#include "core/TransformHierarchy.h"
#include "physics/PhysicsServices.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMapObject.h"
#include "world/physics/PhysicsSystemController.h"

namespace AgentsWorldLinkLocal {

// Answers null while no world is set, so callers have to handle a null agent.
CAgent* FindAgent(int32_t id) { return g_world ? g_world->FindAgent(id) : nullptr; }

void UpdateControllers() {
    // Time and step are read from the physics services at the moment of the call; UpdateGrid reads
    // the same clock.
    CPhysicsSystemController::UpdateAll(GetPhysicsServices().gameTime(), GetPhysicsServices().gameDelta());
}

void UpdateGrid() { GetEntityMapObjectGrid().UpdateObjects(GetPhysicsServices().gameTime()); }

void SetAgentUpdated(CAgent* agent, bool updated) {
    if (g_world) g_world->SetAgentUpdated(agent, updated);
}

CWorld* World() { return g_world; }

// Without a world the call is dropped and not remembered: an agent registered then is not
// registered when a world appears later.
void RegisterAgent(CAgent* agent) {
    if (g_world) g_world->RegisterAgent(agent);
}

void UnregisterAgent(CAgent* agent) {
    if (g_world) g_world->UnregisterAgent(agent);
}

// The dummy is already in the world when the caller receives it; null means there was no world to
// put it in.
CEntityBase* CreateDummyEntity() {
    if (!g_world) return nullptr;
    CEntity* dummy = new CEntity(ENTITY_DUMMY);
    dummy->AddToWorld(g_world);
    return dummy;
}

// Answers the carrier's entity id, or 0 without a world. A null or empty attachment name parents
// the carrier to the entity itself; a null base still makes a carrier, with a null parent.
int32_t CreateSoundCarrier(CEntityBase* base, const char* attachment) {
    if (!g_world) return 0;
    CEntity* parent = static_cast<CEntity*>(base);
    CEntity* carrier = new CEntity(ENTITY_DUMMY);
    carrier->AddToWorld(g_world);
    if (attachment && attachment[0] && parent)
        carrier->ScriptSetParentAttachment(parent, attachment);
    else
        carrier->ScriptSetParent(parent);
    // Has to follow the parenting, so that the node is brought up to date with its new parent
    // before the caller gets the id. A negative transform id means there is no node to update.
    if (g_worldHierarchy && carrier->GetTransformId() >= 0) g_worldHierarchy->EnsureUpToDate(carrier->GetTransformId());
    return carrier->GetId();
}

// The grid's object for a physical agent: it reads the behaviour.
class CAgentMapObject : public CEntityMapObject {
public:
    // Keeps a bare pointer and reads through it on each query, so the behaviour must outlive this
    // object.
    explicit CAgentMapObject(CPhysicalBehavior* owner) : behavior(owner) {}
    Vec3 GetPosition() const override { return behavior->GetMapPosition(); }
    CEntity* GetEntity() const override { return static_cast<CEntity*>(behavior->GetMapEntity()); }
    void GetBounds(Vec3& min, Vec3& max) const override { behavior->GetMapBounds(min, max); }

    CPhysicalBehavior* behavior;
};

// The returned object is the caller's handle for GridRefresh and must end in GridRemove, which
// deletes it.
CEntityMapObject* GridAdd(CPhysicalBehavior* behavior) {
    auto* object = new CAgentMapObject(behavior);
    GetEntityMapObjectGrid().AddObject(object);
    return object;
}

// Writes the registered position in either case and answers whether it changed, compared exactly.
// Going from (1, 2, 0) to (1, 3, 0) gives true.
bool GridRefresh(CEntityMapObject* object, Vec3& position) {
    // A copy, because the update may overwrite the field; a reference would compare equal to
    // itself.
    const Vec3 before = object->registeredPosition;
    GetEntityMapObjectGrid().UpdateObject(object);
    position = object->registeredPosition;
    return position.x != before.x || position.y != before.y || position.z != before.z;
}

void GridRemove(CEntityMapObject* object) {
    // Unregistered before the delete, so the grid is not left with a dangling pointer.
    GetEntityMapObjectGrid().RemoveObject(object);
    delete object;
}

// The hooks are set while g_installer is constructed at static initialisation. That works before a
// world exists because the functions read g_world on each call.
struct CInstaller {
    CInstaller() {
        g_agentsWorldHooks.findAgent = FindAgent;
        g_agentsWorldHooks.updateControllers = UpdateControllers;
        g_agentsWorldHooks.updateGrid = UpdateGrid;
        g_agentsWorldHooks.setAgentUpdated = SetAgentUpdated;
        g_agentsWorldHooks.world = World;
        g_agentsWorldHooks.registerAgent = RegisterAgent;
        g_agentsWorldHooks.unregisterAgent = UnregisterAgent;
        g_agentsWorldHooks.createDummyEntity = CreateDummyEntity;
        g_agentsWorldHooks.createSoundCarrier = CreateSoundCarrier;
        g_agentsWorldHooks.gridAdd = GridAdd;
        g_agentsWorldHooks.gridRefresh = GridRefresh;
        g_agentsWorldHooks.gridRemove = GridRemove;
    }
};
CInstaller g_installer;

}  // namespace AgentsWorldLinkLocal
