// Material parameter updaters: the handle registry, the writes into the mesh and the three updater kinds.
#include "world/effects/MaterialParamUpdaters.h"

#include <cmath>
#include <cstring>

#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"

namespace MaterialParamUpdatersLocal {

// Drives shader parameters of mesh entities over time through updaters addressed by integer
// handles. A handle is an index into one process-wide vector that owns the updaters; the create
// functions build an updater and register it, and the free functions at the end reach it through
// Find. UpdateAll advances each live updater, whose new value goes through Apply and Write to the
// mesh, and drops those whose mesh has gone. Updaters keep the entity's id and not a pointer, so
// the mesh is looked up again for every write.
std::vector<CMaterialParamUpdater*>& Registry() {
    static std::vector<CMaterialParamUpdater*> registry;
    return registry;
}

// Indices of the null slots in the registry. They stay in range because Drop shortens the registry
// only by the live last slot it has just emptied, never by a slot listed here.
std::vector<int32_t>& FreeHandles() {
    static std::vector<int32_t> handles;
    return handles;
}

bool Named(const char* name, const char* wanted) { return name && std::strcmp(name, wanted) == 0; }

}  // namespace MaterialParamUpdatersLocal

CMaterialParamUpdater::CMaterialParamUpdater(int32_t entity, int32_t paramValue, bool byNameFlag, bool all)
    : entityId(entity), param(paramValue), byName(byNameFlag), allChunks(all) {}

// The base does nothing per tick; a kind that moves over time overrides this.
void CMaterialParamUpdater::Update(float) {}

String CMaterialParamUpdater::ParamName(int32_t param) {
    switch (param) {
        case EMISSIVE_MULTIPLIER:
            return String("fEmissiveMultiplier");
        case ALPHA_TEST:
            return String("fAlphaTest");
        default:
            return String("");
    }
}

void CMaterialParamUpdater::Write(const Vec4& value) {
    CEntityMesh* mesh = g_world ? dynamic_cast<CEntityMesh*>(g_world->GetEntity(entityId)) : nullptr;
    if (!mesh) {
        // Only a flag is set, since Write may be running inside this updater's own Update;
        // UpdateAll deletes it afterwards.
        entityGone = true;
        return;
    }
    const String name = ParamName(param);
    if (allChunks) {
        mesh->SetShaderParamAllChunks(name, value, byName);
        return;
    }
    for (int32_t chunk : chunks) {
        mesh->SetChunkShaderParam(chunk, name, value, byName);
    }
}

int32_t CMaterialParamUpdater::Register(CMaterialParamUpdater* updater) {
    std::vector<CMaterialParamUpdater*>& registry = MaterialParamUpdatersLocal::Registry();
    std::vector<int32_t>& freeHandles = MaterialParamUpdatersLocal::FreeHandles();
    // The most recently freed slot is reused first. With handles 0, 1 and 2 given out, Drop(1)
    // leaves a null in the middle and the next Register returns 1 again.
    if (!freeHandles.empty()) {
        const int32_t handle = freeHandles.back();
        freeHandles.pop_back();
        registry[size_t(handle)] = updater;
        return handle;
    }
    registry.push_back(updater);
    return int32_t(registry.size()) - 1;
}

CMaterialParamUpdater* CMaterialParamUpdater::Find(int32_t handle) {
    const std::vector<CMaterialParamUpdater*>& registry = MaterialParamUpdatersLocal::Registry();
    return handle >= 0 && size_t(handle) < registry.size() ? registry[size_t(handle)] : nullptr;
}

// Unknown and already dropped handles are ignored. Other handles keep their meaning because a
// middle slot is set to null instead of being erased.
void CMaterialParamUpdater::Drop(int32_t handle) {
    CMaterialParamUpdater* updater = Find(handle);
    if (!updater) {
        return;
    }
    std::vector<CMaterialParamUpdater*>& registry = MaterialParamUpdatersLocal::Registry();
    delete updater;
    registry[size_t(handle)] = nullptr;
    if (size_t(handle) + 1 == registry.size()) {
        registry.pop_back();
    } else {
        MaterialParamUpdatersLocal::FreeHandles().push_back(handle);
    }
}

void CMaterialParamUpdater::UpdateAll(float dt) {
    const std::vector<CMaterialParamUpdater*>& registry = MaterialParamUpdatersLocal::Registry();
    // Walks by index, with the size read on each pass, because Drop may shorten the vector during
    // the loop. That happens only for the last slot, so no updater is skipped.
    for (size_t handle = 0; handle < registry.size(); ++handle) {
        CMaterialParamUpdater* updater = registry[handle];
        if (!updater) {
            continue;
        }
        // An id that now leads to something other than a mesh also counts as gone, and without a
        // world every updater is dropped.
        if (!g_world || !dynamic_cast<CEntityMesh*>(g_world->GetEntity(updater->entityId))) {
            updater->entityGone = true;
        } else {
            updater->Update(dt);
        }
        // Tested after Update as well, since a failed Write sets the flag there.
        if (updater->entityGone) {
            Drop(int32_t(handle));
        }
    }
}

// Counts slots, not live updaters: with three registered and the middle one dropped it still
// returns 3.
int32_t CMaterialParamUpdater::GetRegistryCount() { return int32_t(MaterialParamUpdatersLocal::Registry().size()); }

void CMaterialParamUpdater::DropAll() {
    for (CMaterialParamUpdater* updater : MaterialParamUpdatersLocal::Registry()) {
        delete updater;
    }
    MaterialParamUpdatersLocal::Registry().clear();
    // Both lists must be emptied together, or a leftover free handle would index past the end of
    // the new registry.
    MaterialParamUpdatersLocal::FreeHandles().clear();
}

bool CMaterialParamUpdaterSimple::SetParam(const char* name, float value) {
    if (!MaterialParamUpdatersLocal::Named(name, "Value")) {
        return false;
    }
    // Written at once, with the one float in all four components.
    Write(Vec4{value, value, value, value});
    return true;
}

CMaterialParamUpdaterLinear::CMaterialParamUpdaterLinear(int32_t entity, int32_t paramValue, bool byNameFlag, bool all,
                                                         float initial)
    : CMaterialParamUpdater(entity, paramValue, byNameFlag, all), value(initial), target(initial) {}

// Moves value towards target by rate times dt and stops exactly on it. With target 1, acceleration
// 2 and dt 0.1, a value of 0.5 becomes 0.7, while 0.9 would reach 1.1 and is set to 1. That last
// step is still applied, and later calls return early.
void CMaterialParamUpdaterLinear::Update(float dt) {
    if (target > value) {
        value += acceleration * dt;
        if (value > target) {
            value = target;
        }
    } else if (target < value) {
        value -= deceleration * dt;
        if (value < target) {
            value = target;
        }
    } else {
        return;  // resting on the target: nothing to write
    }
    Apply(value);
}

bool CMaterialParamUpdaterLinear::SetParam(const char* name, float v) {
    using MaterialParamUpdatersLocal::Named;
    if (Named(name, "Target")) {
        target = v;
    } else if (Named(name, "Acceleration")) {
        // Rates are kept as magnitudes because Update takes the direction from comparing value
        // with target; a negative rate would move away from it.
        acceleration = std::fabs(v);
    } else if (Named(name, "Deceleration")) {
        deceleration = std::fabs(v);
    } else if (Named(name, "Value")) {
        // Setting both ends any movement under way. The write has to happen here, since Update
        // sees a resting updater and writes nothing.
        value = target = v;
        Apply(v);
    } else {
        return false;
    }
    return true;
}

void CMaterialParamUpdaterLinear::Apply(float v) { Write(Vec4{v, v, v, v}); }

CMaterialParamUpdaterColorMap::CMaterialParamUpdaterColorMap(int32_t entity, int32_t paramValue, bool byNameFlag,
                                                             bool all, float initial, const char* curveText)
    : CMaterialParamUpdaterLinear(entity, paramValue, byNameFlag, all, initial), curve(new CCurveColor()) {
    curve->LoadFromString(String(curveText ? curveText : ""));
}

// The curve goes with the updater.
CMaterialParamUpdaterColorMap::~CMaterialParamUpdaterColorMap() = default;

// Target and rates act on the curve's input, not on the colour: the inherited Update moves the
// number and the curve turns it into the four components.
void CMaterialParamUpdaterColorMap::Apply(float v) { Write(curve->Evaluate(v)); }

int32_t MaterialParamUpdaterCreateSimple(CEntityMesh* entity, int32_t param, bool byName, bool allChunks) {
    if (!entity) {
        // Find rejects negative handles, so later calls with this -1 do nothing.
        return -1;
    }
    return CMaterialParamUpdater::Register(new CMaterialParamUpdaterSimple(entity->m_id, param, byName, allChunks));
}

int32_t MaterialParamUpdaterCreateLinear(CEntityMesh* entity, int32_t param, bool byName, bool allChunks, float value) {
    if (!entity) {
        return -1;
    }
    auto* updater = new CMaterialParamUpdaterLinear(entity->m_id, param, byName, allChunks, value);
    updater->Apply(value);
    return CMaterialParamUpdater::Register(updater);
}

int32_t MaterialParamUpdaterCreateColorMap(CEntityMesh* entity, int32_t param, bool byName, bool allChunks, float value,
                                           const char* curveText) {
    if (!entity) {
        return -1;
    }
    auto* updater = new CMaterialParamUpdaterColorMap(entity->m_id, param, byName, allChunks, value, curveText);
    // The qualified name bypasses the virtual override, so the curve is not evaluated: 0.5 is
    // written as 0.5 in all four components.
    updater->CMaterialParamUpdaterLinear::Apply(value);  // the first write is the plain value
    return CMaterialParamUpdater::Register(updater);
}

void MaterialParamUpdaterAddChunk(int32_t handle, int32_t chunk) {
    if (CMaterialParamUpdater* updater = CMaterialParamUpdater::Find(handle)) {
        // Adding a chunk writes nothing by itself; the list is read by later writes, and only when
        // allChunks is false.
        updater->chunks.push_back(chunk);
    }
}

bool MaterialParamUpdaterSetParamFloat(int32_t handle, const char* name, float value) {
    CMaterialParamUpdater* updater = CMaterialParamUpdater::Find(handle);
    // False covers both an unknown handle and a name the updater's kind does not accept.
    return updater && updater->SetParam(name, value);
}

void MaterialParamUpdaterDrop(int32_t handle) { CMaterialParamUpdater::Drop(handle); }
