// Path animators: building paths from script tables, advancing them, and moving their objects.
#include "world/entities/AnimPath.h"

#include <cmath>

#include "ai/Agent.h"
#include "anim/AnimEvents.h"
#include "anim/CurvesManager.h"
#include "core/MemoryManager.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "script/host/ScriptCall.h"
#include "world/World.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsSystemController.h"

namespace AnimPathLocal {

constexpr float kPi = 3.14159265358979323846f;

// Engine quaternions are Vec4 (w, x, y, z) by position; this spells the components out.
struct SQuat {
    float w, x, y, z;
};

SQuat FromVec4(const Vec4& q) { return SQuat{q[0], q[1], q[2], q[3]}; }
Vec4 ToVec4(const SQuat& q) { return Vec4{q.w, q.x, q.y, q.z}; }

// With Rotate below, Multiply(a, b) turns by a first and then by b. The order of arguments matters
// wherever orientations are combined in this code.
SQuat Multiply(const SQuat& a, const SQuat& b) {
    return SQuat{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                 a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z, a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x};
}

// The engine's rotation of a vector by a quaternion.
Vec3 Rotate(const SQuat& q, const Vec3& p) {
    // This is conj(q) p q, the opposite sense to the common q p conj(q). A quarter turn about z, w
    // = z = 0.7071, takes (1, 0, 0) to (0, -1, 0).
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    return Vec3{(1.0f - 2.0f * (y * y + z * z)) * p.x + 2.0f * (x * y + w * z) * p.y + 2.0f * (x * z - w * y) * p.z,
                2.0f * (x * y - w * z) * p.x + (1.0f - 2.0f * (x * x + z * z)) * p.y + 2.0f * (y * z + w * x) * p.z,
                2.0f * (x * z + w * y) * p.x + 2.0f * (y * z - w * x) * p.y + (1.0f - 2.0f * (x * x + y * y)) * p.z};
}

float Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(const Vec3& v, float k) { return Vec3{v.x * k, v.y * k, v.z * k}; }

const Vec2 kUnit2{1.0f, 1.0f};
const Vec3 kUnit3{1.0f, 1.0f, 1.0f};
const Vec4 kUnit4{1.0f, 1.0f, 1.0f, 1.0f};
const Vec4 kIdentity{1.0f, 0.0f, 0.0f, 0.0f};

// Manager state: the table sorted by id, the active paths sorted by id (so callbacks keep one order from run to
// run), and the next id.
struct SManagerState {
    // Owns the paths: an entry leaves the table just before its path is deleted.
    CAnimPathManager::Table table;
    // Holds plain pointers into the table's paths, so a path must be taken out here before it is
    // freed.
    TDynArray<CAnimPath*, TaggedAllocator<MEMTAG_DYNARRAY>> active;
    // Starting at 1 leaves 0 free to mean a path that is not registered, which Activate and
    // Advance test for.
    int32_t nextId = 1;
};

SManagerState& State() {
    static SManagerState state;
    return state;
}

// The first index whose id is not below id.
uint32_t LowerBound(const CAnimPathManager::Table& table, int32_t id) {
    // Binary search that relies on the table being sorted. With ids 1, 3 and 7, looking for 4
    // gives index 2; an id above all others gives Count(), so callers must check the index before
    // reading.
    uint32_t low = 0, high = table.Count();
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        if (table[mid].id < id) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

template <typename A>
void RemoveAt(A& array, uint32_t index) {
    // An index past the end is ignored, which RemoveControlledObject uses when no orientations
    // were stored. Later elements move down one by one, so sorted arrays stay sorted.
    const uint32_t count = array.Count();
    if (index >= count) {
        return;
    }
    for (uint32_t i = index; i + 1 < count; ++i) {
        array[i] = array[i + 1];
    }
    array.Resize(count - 1);
}

// A script method call this.name() or this.name(argument...) on the path's script object.
ScriptObject CallMethod(const ScriptObject& object, const char* name) {
    ScriptObject out;
    // Without an object or a script machine the result is a null object, and the caller converts
    // that.
    if (object.IsNull() || !g_pScriptVM) {
        return out;
    }
    CScriptCall().BeginMethodByName(object, name).CallWithResult(out);
    return out;
}

void CallSetPrivateVal(const ScriptObject& object, const char* key, const SCRawObject& value) {
    if (object.IsNull() || !g_pScriptVM) {
        return;
    }
    CScriptCall().BeginMethodByName(object, "SetPrivateVal").PushString(key).PushObject(value).Finish();
}

void CallSetPrivateValInt(const ScriptObject& object, const char* key, int32_t value) {
    if (object.IsNull() || !g_pScriptVM) {
        return;
    }
    CScriptCall().BeginMethodByName(object, "SetPrivateVal").PushString(key).PushInt(value).Finish();
}

// Whether the table's member holds a non-zero value (false when missing).
bool ReadFlag(const ScriptObject& table, const char* name) {
    return !table.IsNull() && table.GetBool(ScriptVM::CreateString(name));
}

CEntity* FindEntity(int32_t entityId) { return (entityId != 0 && g_world) ? g_world->GetEntity(entityId) : nullptr; }

// Through the entity's own setter: a static mesh's moves its transform record (what draws it and what queries
// read) and brings its body and attached bodies along.
void SetEntityTransform(CEntity* entity, const Vec3& position, const Vec4& orientation) {
    entity->SetLocalTransform(position, orientation);
}

// Stops a body the path let go of: a fixed body keeps still anyway; every body gets the resting damping.
void StopBody(CPhysicsObject* object) {
    physkit::Body* body = object->GetRigidBody();
    if (body && body->GetMotionType() != physkit::MOTION_FIXED) {
        body->Activate();
        // The body is woken first, then both velocities are cleared, so nothing the path gave it
        // carries on.
        object->SetLinearVelocity(0.0f, 0.0f, 0.0f);
        object->SetAngularVelocity(0.0f, 0.0f, 0.0f);
    }
    object->SetAngularDamping(CAnimPath::kRestAngularDamping);
}

}  // namespace AnimPathLocal

// --- CAnimPath ---

void* CAnimPath::operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), MEMTAG_DEFAULT); }

void CAnimPath::operator delete(void* address) { g_memoryManager->Free(address); }

CAnimPath::CAnimPath(const ScriptObject& object) : scriptObject(object) {}

CAnimPath::~CAnimPath() {
    delete eventCursor;  // frees its private list too
    eventCursor = nullptr;
}

int32_t CAnimPath::GetScriptObjectId() const {
    return sc_objtointeger(AnimPathLocal::CallMethod(scriptObject, "GetId"));
}

// Reads the whole template: flags first, then the curves, then the events. The path is neither in
// the manager's table nor active at this point.
void CAnimPath::InitFromTemplate(const ScriptObject& templ) {
    duration = templ.GetFloatByName("Duration");
    SetFlag(FLAG_USE_VELOCITY, templ.Exists("UseVelocity") && templ.GetBoolByName("UseVelocity"));
    static const struct {
        const char* key;
        uint32_t flag;
    } kFlagKeys[] = {{"UseAnimpathPosition", FLAG_USE_ANIMPATH_POSITION},
                     {"UseWorldPosition", FLAG_USE_WORLD_POSITION},
                     {"EnablePathStartEvents", FLAG_ENABLE_PATH_START_EVENTS},
                     {"SetTangentOrientation", FLAG_SET_TANGENT_ORIENTATION},
                     {"SetTangentOrientation_UseObjOrient", FLAG_SET_TANGENT_ORIENTATION_USE_OBJ_ORIENT}};
    for (const auto& entry : kFlagKeys) {
        SetFlag(entry.flag, AnimPathLocal::ReadFlag(templ, entry.key));
    }
    tangentUp = templ.GetValueByName("SetTangentOrientationUp").GetVec3();
    if (templ.Exists("UseSelectedMesh")) {
        const char* name = sc_objtostring(templ.GetValueByName("UseSelectedMesh"));
        selectedMesh = String(name ? name : "");
        // An empty name leaves the feature off, and the path then moves its objects in the
        // ordinary way.
        SetFlag(FLAG_USE_SELECTED_MESH, !selectedMesh.IsEmpty());
    }
    // The target and the progress keep the values they already have when the template does not
    // give them.
    if (templ.Exists("TimeTarget")) {
        target = templ.GetFloatByName("TimeTarget");
    }
    if (templ.Exists("TimeProgress")) {
        time = templ.GetFloatByName("TimeProgress");
    }
    CreatePath(templ);
    CreateSpeed(templ);
    const ScriptObject events = templ.GetValueByName("AnimEvents");
    if (events.m_Type == SCTYPE_ARRAY && events.Len() > 0) {
        CAnimEventList* list = new CAnimEventList(false);
        if (list) {
            CAnimEvents::ParseEvents(*list, events, 1.0f);
            // Events go to the path's own script object until SetEventsReceiverId names another
            // receiver.
            eventCursor = new CAnimEventCursor(GetScriptObjectId(), nullptr, 1.0f);
            if (eventCursor) {
                // From here the cursor owns the list; if the cursor could not be made, the list
                // has to be freed below.
                eventCursor->SetList(list);
            } else {
                delete list;
            }
        }
    }
}

// Builds matching position and rotation curves from the vertices. With fewer than two vertices
// both curves stay without nodes.
void CAnimPath::CreatePath(const ScriptObject& table) {
    using namespace AnimPathLocal;
    SetFlag(FLAG_LOOP, ReadFlag(table, "Loop"));
    SetFlag(FLAG_RESTART_ON_LOOP, ReadFlag(table, "RestartOnLoop"));
    pathCurve = CurvePath(new CCurve3D(kCurveSampleCount));
    rotationCurve = CurveRotation(new CCurveQuaternion(kCurveSampleCount));
    const ScriptObject verts = table.GetValueByName("Verts");
    const int32_t n = verts.Len();
    if (n <= 1 || !pathCurve || !rotationCurve) {
        return;
    }
    const bool useVertsT = ReadFlag(table, "UseVertsT");
    float length = 0.0f;
    Vec3 previous{0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < n; ++i) {
        const ScriptObject vert = verts.GetValueAt(i);
        const Vec3 p = vert.GetValueByName("Position").GetVec3();
        const Vec4 q = vert.GetValueByName("Orientation").GetQuat();
        // The engine keeps w first while the rotation curve stores x, y, z, w. Evaluate undoes
        // this order when it reads the curve.
        const Vec4 stored{q[1], q[2], q[3], q[0]};
        if (i > 0) {
            // The distance travelled serves as the rotation key where a vertex has no usable T.
            // Vertices at 0, 3 and 7 along a line get the keys 0, 3 and 7.
            length += Length(Sub(p, previous));
        }
        previous = p;
        const bool hasT = vert.Exists("T");
        const float t = hasT ? vert.GetFloatByName("T") : 0.0f;
        if (useVertsT) {
            pathCurve->AddNode(p, hasT ? t : -1.0f);
            rotationCurve->AddNode(stored, hasT ? t : length);
        } else {
            pathCurve->AddNode(p, -1.0f);
            rotationCurve->AddNode(stored, length);
        }
    }
    // A loop is closed by adding the first vertex again at the end, so the motion leads back to
    // its start. A path that restarts on loop jumps back instead and needs no closing stretch.
    if (HasFlag(FLAG_LOOP) && !HasFlag(FLAG_RESTART_ON_LOOP)) {
        const ScriptObject first = verts.GetValueAt(0);
        const Vec3 p = first.GetValueByName("Position").GetVec3();
        const Vec4 q = first.GetValueByName("Orientation").GetQuat();
        const Vec4 stored{q[1], q[2], q[3], q[0]};
        // The closing stretch counts towards the length: in the example of 0, 3 and 7 it adds
        // another 7 and the last key is 14.
        length += Length(Sub(p, previous));
        if (useVertsT) {
            // With explicit T values the end of the path is 1, the value Advance wraps at.
            pathCurve->AddNode(p, 1.0f);
            rotationCurve->AddNode(stored, 1.0f);
        } else {
            pathCurve->AddNode(p, -1.0f);
            rotationCurve->AddNode(stored, length);
        }
    }
    // Smoothing comes last because it has to see every node, including the closing one.
    pathCurve->MakeSmooth(table.GetFloatByName("Smooth"), HasFlag(FLAG_LOOP));
}

void CAnimPath::CreateSpeed(const ScriptObject& table) {
    // Cleared first, so a table without a speed text removes an earlier curve and Evaluate then
    // uses the time unchanged.
    speedCurve = CurveSpeed();
    const char* text = sc_objtostring(table.GetValueByName("Speed"));
    if (text) {
        speedCurve = GetCurvesManager().LoadCurve2D(String(text));
    }
}

// Returns 0 when there is no controller or no mesh of that name; FindEntity treats 0 as no entity.
int32_t CAnimPath::SelectedMeshEntity(CPhysicsSystemController* controller) const {
    if (!controller) {
        return 0;
    }
    const CEntity* entity = controller->GetEntity(controller->GetEntityIndexByName(selectedMesh.c_str()));
    return entity ? entity->GetId() : 0;
}

void CAnimPath::AddControlledObject(int32_t objectId, int32_t entityId, CPhysicsSystemController* controller) {
    // Driving by velocity works on the controller's bodies. A single object without a controller
    // switches the whole path to direct placement, including objects added before it.
    if (HasFlag(FLAG_USE_VELOCITY) && !controller) {
        SetFlag(FLAG_USE_VELOCITY, false);
    }
    if (HasFlag(FLAG_SET_TANGENT_ORIENTATION_USE_OBJ_ORIENT)) {
        const ScriptObject object = GetScriptObjectById(objectId);
        const ScriptObject templ = object.GetValueByName("qm_Template");
        const ScriptObject privateValues = templ.GetValueByName("Private");
        Vec4 original = AnimPathLocal::kIdentity;
        // The first orientation seen is kept on the script object, because ApplyKinematic
        // overwrites the template's. An object added a second time thus still starts from its
        // original orientation, not from where the path left it.
        if (!privateValues.IsNull() && privateValues.Exists("_originalOrientation")) {
            original = privateValues.GetValueByName("_originalOrientation").GetQuat();
        } else {
            const ScriptObject current = templ.GetValueByName("Orientation");
            if (!current.IsNull()) {
                original = current.GetQuat();
                // A clone is stored since the path later writes into the template's Orientation in
                // place, which would change a shared value too.
                AnimPathLocal::CallSetPrivateVal(object, "_originalOrientation", current.Clone());
            }
        }
        // Added in step with controlledObjects so that both arrays use the same index. Evaluate
        // reads only the first.
        originalOrientations.Add(original);
    }
    if (HasFlag(FLAG_USE_SELECTED_MESH)) {
        entityId = SelectedMeshEntity(controller);
    }
    controlledObjects.Add(CControlledObject{objectId, entityId, controller});
}

void CAnimPath::RemoveControlledObject(int32_t objectId) {
    for (uint32_t i = 0; i < controlledObjects.Count(); ++i) {
        if (controlledObjects[i].objectId == objectId) {
            // Both arrays lose the same index, which keeps each orientation beside its object.
            AnimPathLocal::RemoveAt(controlledObjects, i);
            AnimPathLocal::RemoveAt(originalOrientations, i);
            return;
        }
    }
}

void CAnimPath::ClearControlledObjects() {
    controlledObjects.Clear();
    originalOrientations.Clear();
}

void CAnimPath::UseSelectedMesh(const String& name) {
    SetFlag(FLAG_USE_SELECTED_MESH, true);
    selectedMesh = name;
    // Entity ids were looked up under the old name, so each must be found again through its own
    // controller.
    for (CControlledObject& object : controlledObjects) {
        object.entityId = SelectedMeshEntity(object.controller);
    }
}

void CAnimPath::SetEventsReceiverId(int32_t receiverId) {
    if (eventCursor) {
        eventCursor->ownerId = receiverId;
    }
}

void CAnimPath::FireStarted() {
    if (HasFlag(FLAG_ENABLE_PATH_START_EVENTS) && !scriptObject.IsNull() && g_pScriptVM) {
        CScriptCall().BeginMethodByName(scriptObject, "FireEvent").PushString("OnPathStarted").Finish();
    }
}

void CAnimPath::FireCompleted() {
    if (scriptObject.IsNull() || !g_pScriptVM) {
        return;
    }
    // The callbacks may delete this path: keep the object alive past them and touch no member afterwards.
    const ScriptObject object = scriptObject;
    CScriptCall().BeginMethodByName(object, "FireEvent").PushString("OnPathCompleted").Finish();
    CScriptCall().BeginMethodByName(object, "Deactivate").Finish();
}

// Starts the path, then marks each controlled object with the id of the path's script object. The
// active flag is set before the callback, so a callback that activates the path again is turned
// away by the manager.
void CAnimPath::Activate() {
    SetFlag(FLAG_ACTIVE, true);
    arrived = false;
    // The id is copied before the callback, because a deleted path's members can no longer be
    // read.
    const int32_t pathId = id;
    FireStarted();
    if (pathId != 0 && !CAnimPathManager::IsLive(pathId, this)) {
        return;  // deleted by the start callback
    }
    const int32_t ownId = GetScriptObjectId();
    for (const CControlledObject& controlled : controlledObjects) {
        const ScriptObject object = GetScriptObjectById(controlled.objectId);
        if (!object.IsNull()) {
            AnimPathLocal::CallSetPrivateValInt(object, "_animPathControlled", ownId);
        }
    }
}

// Releases everything the path controls: bodies are stopped, the marks on the objects go back to 0
// and the lists are emptied. The objects must be added again before the path can move them another
// time.
void CAnimPath::Deactivate() {
    SetFlag(FLAG_ACTIVE, false);
    if (eventCursor) {
        eventCursor->Flush();
    }
    // Controllers are reached only through objects that still exist: a gone object's controller may be freed.
    TDynArray<ScriptObject, TaggedAllocator<MEMTAG_DYNARRAY>> objects;
    // One entry per controlled object, null included, so the index below still matches.
    for (const CControlledObject& controlled : controlledObjects) {
        objects.Add(GetScriptObjectById(controlled.objectId));
    }
    // Only velocity driving leaves bodies moving; directly placed objects need no stop.
    if (HasFlag(FLAG_USE_VELOCITY)) {
        for (uint32_t i = 0; i < controlledObjects.Count(); ++i) {
            CPhysicsSystemController* controller = controlledObjects[i].controller;
            if (objects[i].IsNull() || !controller) {
                continue;
            }
            for (const CPhysicsSystemController::CEntityController* piece : controller->entities) {
                CEntityStaticMesh* mesh = piece ? piece->entity : nullptr;
                if (mesh && mesh->InWorld() && mesh->physicsObject) {
                    AnimPathLocal::StopBody(mesh->physicsObject);
                }
            }
        }
    }
    for (const ScriptObject& object : objects) {
        if (!object.IsNull()) {
            AnimPathLocal::CallSetPrivateValInt(object, "_animPathControlled", 0);
        }
    }
    ClearControlledObjects();
}

// Moves the time towards the target, forwards or backwards, wraps or ends it, and applies the new
// pose. Time is a fraction of the path, so a step of 0.02 with a duration of 4 adds 0.005.
void CAnimPath::Advance(float step) {
    if (step == 0.0f) {
        return;
    }
    // A duration of 0 covers the full 0..1 range in a single step.
    const float rate = duration == 0.0f ? 1.0f : step / duration;
    bool finished = false;
    float next;
    if (target > time) {
        next = time + rate;
        // Landing exactly on the target does not finish yet; the next call takes the other branch,
        // whose test includes equality. In a loop the overshoot is dropped: 0.98 plus 0.05
        // restarts at 0, not at 0.03.
        if (next > target) {
            if (HasFlag(FLAG_LOOP)) {
                FireStarted();
                next = 0.0f;
            } else {
                finished = true;
                next = target;
            }
        }
    } else {
        next = time - rate;
        // Running backwards, 0.02 less 0.05 falls below a target of 0 and a loop continues from 1.
        if (next <= target) {
            if (HasFlag(FLAG_LOOP)) {
                FireStarted();
                // A forward loop that landed exactly on its end restarts at 0 like one that passed it; restarting
                // at 1 would hold it there for good.
                next = (time == target && target >= 1.0f) ? 0.0f : 1.0f;
            } else {
                finished = true;
                next = target;
            }
        }
    }
    // A start callback may delete the path.
    const int32_t ownId = id;
    if (ownId != 0 && !CAnimPathManager::IsLive(ownId, this)) {
        return;
    }
    const bool velocity = HasFlag(FLAG_USE_VELOCITY);
    ApplyTime(next, false);
    // Velocity paths are left out because their bodies have still to cover the last gap;
    // ApplyVelocity reports their completion.
    if (finished && !velocity && (ownId == 0 || CAnimPathManager::IsLive(ownId, this))) {
        FireCompleted();
    }
}

// Computes the pose for time t without changing the path or its objects. The speed curve remaps
// the time, the curves give position and rotation, and the result may then be carried into the
// frame of the path's own object.
void CAnimPath::Evaluate(float t, Vec3& outPosition, Vec4& outOrientation) {
    using namespace AnimPathLocal;
    float u = t;
    if (speedCurve) {
        Vec2 value{0.0f, 0.0f};
        speedCurve->Evaluate(value, t, kUnit2);
        // A speed curve may overshoot, but the path curves are read only between 0 and 1.
        u = value.y < 0.0f ? 0.0f : (value.y > 1.0f ? 1.0f : value.y);
    }
    Vec3 p{0.0f, 0.0f, 0.0f};
    if (pathCurve) {
        pathCurve->Evaluate(p, u, kUnit3);
    }
    Vec4 q = kIdentity;
    if (HasFlag(FLAG_SET_TANGENT_ORIENTATION)) {
        if (pathCurve) {
            q = GetCurveTangentOrientation(*pathCurve, u, tangentUp);
        }
        if (HasFlag(FLAG_SET_TANGENT_ORIENTATION_USE_OBJ_ORIENT) && originalOrientations.Count() > 0) {
            // Applies the object's original orientation first and the tangent's second. All
            // objects share one pose, so the first object's orientation serves for all.
            q = ToVec4(Multiply(FromVec4(originalOrientations[0]), FromVec4(q)));
        }
    } else if (rotationCurve) {
        Vec4 stored;
        rotationCurve->Evaluate(stored, u, kUnit4);
        q = Vec4{stored.w, stored.x, stored.y, stored.z};
    }
    if (HasFlag(FLAG_USE_ANIMPATH_POSITION)) {
        Vec3 parentPosition{0.0f, 0.0f, 0.0f};
        Vec4 parentOrientation = kIdentity;
        if (HasFlag(FLAG_USE_WORLD_POSITION)) {
            parentPosition = CallMethod(scriptObject, "GetWorldPosition").GetVec3();
            parentOrientation = CallMethod(scriptObject, "GetWorldOrientation").GetQuat();
        } else {
            const ScriptObject templ = scriptObject.GetValueByName("qm_Template");
            parentPosition = templ.GetValueByName("Position").GetVec3();
            parentOrientation = templ.GetValueByName("Orientation").GetQuat();
        }
        const SQuat parent = FromVec4(parentOrientation);
        // The point is rotated in the parent's frame before the parent's position is added; the
        // other order would swing the parent's offset as well. The orientation likewise turns by
        // the path first and the parent second.
        p = Add(Rotate(parent, p), parentPosition);
        q = ToVec4(Multiply(FromVec4(q), parent));
    }
    outPosition = p;
    outOrientation = q;
}

// Sets the time, moves the event cursor and places the objects. A manual change seeks the cursor
// instead of advancing it and places the objects directly, so that a jump in time does not become
// a huge velocity.
void CAnimPath::ApplyTime(float t, bool manual) {
    time = t;
    if (eventCursor) {
        if (manual) {
            eventCursor->Seek(t);
        } else {
            eventCursor->Advance(t);
        }
    }
    Evaluate(time, position, orientation);
    if (HasFlag(FLAG_USE_VELOCITY) && !manual) {
        ApplyVelocity();
    } else {
        ApplyKinematic();
    }
}

void CAnimPath::ApplyKinematic() {
    using namespace AnimPathLocal;
    for (uint32_t i = 0; i < controlledObjects.Count(); ++i) {
        // A copy, so the entry being worked on does not change if the list is altered during the
        // calls below.
        const CControlledObject controlled = controlledObjects[i];
        const ScriptObject object = GetScriptObjectById(controlled.objectId);
        if (object.IsNull()) {
            continue;
        }
        if (HasFlag(FLAG_USE_SELECTED_MESH)) {
            if (CEntity* entity = FindEntity(controlled.entityId)) {
                SetEntityTransform(entity, position, orientation);
            }
            // Only the chosen mesh moves here, so the object's template keeps its own position and
            // orientation.
            continue;
        }
        if (controlled.controller && controlled.entityId != 0) {
            // Every piece of the controller receives the same pose.
            for (const CPhysicsSystemController::CEntityController* piece : controlled.controller->entities) {
                if (piece && piece->entity) {
                    SetEntityTransform(piece->entity, position, orientation);
                }
            }
        } else if (CAgent* agent = g_world ? g_world->FindAgent(controlled.objectId) : nullptr) {
            AgentMoveTo(agent, position, orientation);
        } else if (CEntity* entity = FindEntity(controlled.entityId)) {
            SetEntityTransform(entity, position, orientation);
        }
        const ScriptObject templ = object.GetValueByName("qm_Template");
        // Keeps the script's template in step with the object, which now stands elsewhere.
        templ.GetValueByName("Position").SetVec3(position);
        templ.GetValueByName("Orientation").SetQuat(orientation);
    }
}

// Gives each body the velocities that would bring it to the path's pose within one physics step,
// so that it moves by simulation rather than by being placed.
void CAnimPath::ApplyVelocity() {
    using namespace AnimPathLocal;
    // The inverse step turns a gap into a speed: 0.1 units with an inverse of 60 gives 6 units per
    // second. Without a physics world the velocities become 0.
    const float k = g_pPhysicsWorld ? g_pPhysicsWorld->invSimulatedTime : 0.0f;
    const SQuat m_target = FromVec4(orientation);
    const SQuat conjTarget{m_target.w, -m_target.x, -m_target.y, -m_target.z};
    // Exact comparison works because Advance assigns the target itself when the path finishes.
    const bool atTarget = time == target;
    bool allIdle = true;
    for (uint32_t i = 0; i < controlledObjects.Count(); ++i) {
        const CControlledObject controlled = controlledObjects[i];
        if (GetScriptObjectById(controlled.objectId).IsNull() || !controlled.controller) {
            continue;
        }
        for (const CPhysicsSystemController::CEntityController* piece : controlled.controller->entities) {
            CEntityStaticMesh* mesh = piece ? piece->entity : nullptr;
            if (!mesh) {
                continue;
            }
            CPhysicsObject* body = mesh->physicsObject;
            if (!body) {
                // A piece without a body cannot be driven, so it is placed directly and does not
                // hold back completion.
                SetEntityTransform(mesh, position, orientation);
                continue;
            }
            // The call that first reaches the target still sends the body over the last gap. Only
            // the next call, with arrived set, stops it and restores the resting damping.
            if (atTarget && arrived) {
                body->SetLinearVelocity(0.0f, 0.0f, 0.0f);
                body->SetAngularVelocity(0.0f, 0.0f, 0.0f);
                body->SetAngularDamping(kRestAngularDamping);
                continue;
            }
            allIdle = false;
            Vec3 bodyPosition{0.0f, 0.0f, 0.0f};
            SPhysicsRotation bodyRotation;
            body->GetTransform(bodyPosition, bodyRotation);
            Vec3 v = Scale(Sub(position, bodyPosition), k);
            // The difference between the body's rotation and the target's; it is the identity when
            // the two agree.
            SQuat d = Multiply(SQuat{bodyRotation.w, bodyRotation.x, bodyRotation.y, bodyRotation.z}, conjTarget);
            const float d2 = d.w * d.w + d.x * d.x + d.y * d.y + d.z * d.z;
            // acos needs a unit quaternion. A zero one cannot be normalised and is taken as no
            // turn.
            if (d2 == 0.0f) {
                d = SQuat{1.0f, 0.0f, 0.0f, 0.0f};
            } else if (d2 != 1.0f) {
                const float n = std::sqrt(d2);
                d = SQuat{d.w / n, d.x / n, d.y / n, d.z / n};
            }
            // Rounding can push w slightly past 1, for which acos would return NaN.
            const float half = std::acos(d.w < -1.0f ? -1.0f : (d.w > 1.0f ? 1.0f : d.w));
            float angle = 2.0f * half;
            const float s = std::sin(half);
            Vec3 axis{0.0f, 0.0f, 1.0f};
            // For a tiny turn the sine is close to zero and dividing by it would give a wild axis,
            // so the z axis stays.
            if (!(std::fabs(s) < 1e-5f)) {
                axis = Vec3{d.x / s, d.y / s, d.z / s};
                const float axisLength = Length(axis);
                if (axisLength > 1e-7f) {
                    axis = Scale(axis, 1.0f / axisLength);
                }
            }
            if (angle < -kPi) {
                angle = -2.0f * kPi - angle;
                axis = Scale(axis, -1.0f);
            } else if (angle > kPi) {
                // Takes the shorter way round: 270 degrees becomes 90 degrees about the opposite
                // axis.
                angle = 2.0f * kPi - angle;
                axis = Scale(axis, -1.0f);
            }
            const Vec3 omega = Scale(axis, k * angle);
            const float omegaLength = Length(omega);
            if (omegaLength > 0.0f) {
                Vec3 centre{0.0f, 0.0f, 0.0f};
                body->GetCenterOfMass(centre);
                // The body turns about its centre of mass, but the path places its origin. The
                // linear velocity is corrected for the offset between them; when they coincide r
                // is 0 and nothing is added.
                const Vec3 r = Sub(bodyPosition, centre);
                v = Add(v, Scale(Sub(Rotate(d, r), r), k));
                // The body's limit would otherwise cut the velocity and leave it behind the path.
                // The limit is only ever raised here, with a margin of 1.
                if (omegaLength > body->GetMaxAngularVelocity()) {
                    body->SetMaxAngularVelocity(omegaLength + 1.0f);
                }
            }
            const float speed = Length(v);
            if (speed > body->GetMaxLinearVelocity()) {
                body->SetMaxLinearVelocity(speed + 1.0f);
            }
            body->SetLinearVelocity(v.x, v.y, v.z);
            body->SetAngularVelocity(omega.x, omega.y, omega.z);
            // Damping would eat into the velocity during the step and make the body fall short.
            body->SetAngularDamping(0.0f);
            body->ClearLinearDamping();
        }
    }
    // Stored after the loop, so the test above sees whether the previous call was already at the
    // target.
    arrived = atTarget;
    // A path with no body left to drive also counts as idle and completes at once, wherever its
    // time stands. This comes last since the callbacks may delete the path.
    if (allIdle) {
        FireCompleted();
    }
}

// --- CAnimPathManager ---

CAnimPathManager::CEntry* CAnimPathManager::End() {
    AnimPathLocal::SManagerState& state = AnimPathLocal::State();
    return state.table.Data() + state.table.Count();
}

// Returns End() for an unknown id. The pointer refers into the table, so it must not be kept while
// paths are created or deleted.
CAnimPathManager::CEntry* CAnimPathManager::FindById(int32_t id) {
    AnimPathLocal::SManagerState& state = AnimPathLocal::State();
    const uint32_t at = AnimPathLocal::LowerBound(state.table, id);
    if (at < state.table.Count() && state.table[at].id == id) {
        return state.table.Data() + at;
    }
    return End();
}

// Gives null for an unknown id, which is why the calls by id further down do nothing for a deleted
// path.
CAnimPath* CAnimPathManager::GetPath(int32_t id) {
    CEntry* entry = FindById(id);
    return entry != End() ? entry->path : nullptr;
}

// Only compares addresses and never reads through path, so it can be asked about one already
// freed. Ids are not reused before Shutdown, so a new path at the same address is not mistaken for
// the old one.
bool CAnimPathManager::IsLive(int32_t id, const CAnimPath* path) { return path && GetPath(id) == path; }

uint32_t CAnimPathManager::GetPathCount() { return AnimPathLocal::State().table.Count(); }

uint32_t CAnimPathManager::GetActiveCount() { return AnimPathLocal::State().active.Count(); }

// A path activated during the walk is not in the copy and first advances on the next call.
void CAnimPathManager::Update(float dt, float physicsDt) {
    AnimPathLocal::SManagerState& state = AnimPathLocal::State();
    // Callbacks may activate, deactivate or delete paths: walk a copy, and skip paths deleted meanwhile.
    Table paths;
    paths.Reserve(state.active.Count());
    for (CAnimPath* path : state.active) {
        paths.Add(CEntry{path->id, path});
    }
    for (const CEntry& entry : paths) {
        if (!IsLive(entry.id, entry.path)) {
            continue;
        }
        CAnimPath* path = entry.path;
        // Velocity paths use the physics time step because their speeds are worked out for the
        // physics step.
        path->Advance(path->HasFlag(CAnimPath::FLAG_USE_VELOCITY) ? physicsDt : dt);
    }
}

// The path enters the table only once it is fully read, and it stays inactive until Activate. The
// result is -1 when memory runs out.
int32_t CAnimPathManager::CreateFromTemplate(const ScriptObject& object, const ScriptObject& templ) {
    AnimPathLocal::SManagerState& state = AnimPathLocal::State();
    CAnimPath* path = new CAnimPath(object);
    if (!path) {
        return -1;
    }
    path->InitFromTemplate(templ);
    path->id = state.nextId++;
    // Ids only grow, so the new entry goes last.
    state.table.Add(CEntry{path->id, path});
    return path->id;
}

void CAnimPathManager::Delete(int32_t id) {
    // Runs script callbacks, which may delete this same path; hence the table is searched only
    // afterwards and a missing entry simply returns.
    Deactivate(id);
    AnimPathLocal::SManagerState& state = AnimPathLocal::State();
    const uint32_t at = AnimPathLocal::LowerBound(state.table, id);
    if (at >= state.table.Count() || state.table[at].id != id) {
        return;
    }
    CAnimPath* path = state.table[at].path;
    // Taken out before the delete, so no lookup can return a path that is being destroyed.
    AnimPathLocal::RemoveAt(state.table, at);
    // A callback during Deactivate may have activated it again.
    for (uint32_t i = 0; i < state.active.Count(); ++i) {
        if (state.active[i] == path) {
            AnimPathLocal::RemoveAt(state.active, i);
            break;
        }
    }
    delete path;
}

// Works from the end of the table, where removal moves no other entry, and repeats until it is
// empty, so paths created by callbacks go too.
void CAnimPathManager::DeleteAll() {
    AnimPathLocal::SManagerState& state = AnimPathLocal::State();
    while (state.table.Count() > 0) {
        const int32_t id = state.table[state.table.Count() - 1].id;
        Delete(id);
        // A path that a callback kept in the table is dropped without its callbacks.
        if (state.table.Count() > 0 && state.table[state.table.Count() - 1].id == id) {
            CAnimPath* path = state.table[state.table.Count() - 1].path;
            state.table.Resize(state.table.Count() - 1);
            delete path;
        }
    }
    // Any pointer still here would refer to a freed path.
    state.active.Clear();
}

void CAnimPathManager::Shutdown() {
    DeleteAll();
    // Ids may start over only because no path is left that could carry an old one.
    AnimPathLocal::State().nextId = 1;
}

void CAnimPathManager::Activate(int32_t id) {
    CAnimPath* path = GetPath(id);
    if (!path || path->HasFlag(CAnimPath::FLAG_ACTIVE)) {
        return;
    }
    AnimPathLocal::SManagerState& state = AnimPathLocal::State();
    uint32_t at = 0;
    // Finds the place that keeps the list sorted by id.
    while (at < state.active.Count() && state.active[at]->id < path->id) {
        ++at;
    }
    // Inserted before the path starts, so a start callback that deactivates or deletes it finds it
    // in the list and can remove it.
    state.active.Insert(at, path);
    path->Activate();
}

void CAnimPathManager::Deactivate(int32_t id) {
    CAnimPath* path = GetPath(id);
    if (!path || !path->HasFlag(CAnimPath::FLAG_ACTIVE)) {
        return;
    }
    path->Deactivate();
    AnimPathLocal::SManagerState& state = AnimPathLocal::State();
    for (uint32_t i = 0; i < state.active.Count(); ++i) {
        // Compares the pointer only, without reading the path, since the callbacks have run by
        // now.
        if (state.active[i] == path) {
            AnimPathLocal::RemoveAt(state.active, i);
            break;
        }
    }
}

void CAnimPathManager::CreatePath(int32_t id, const ScriptObject& table) {
    if (CAnimPath* path = GetPath(id)) path->CreatePath(table);
}

void CAnimPathManager::CreateSpeed(int32_t id, const ScriptObject& table) {
    if (CAnimPath* path = GetPath(id)) path->CreateSpeed(table);
}

void CAnimPathManager::AddControlledObject(int32_t id, int32_t objectId, int32_t entityId,
                                           CPhysicsSystemController* controller) {
    if (CAnimPath* path = GetPath(id)) path->AddControlledObject(objectId, entityId, controller);
}

void CAnimPathManager::RemoveControlledObject(int32_t id, int32_t objectId) {
    if (CAnimPath* path = GetPath(id)) path->RemoveControlledObject(objectId);
}

void CAnimPathManager::ClearControlledObjects(int32_t id) {
    if (CAnimPath* path = GetPath(id)) path->ClearControlledObjects();
}

// Moves the objects at once, even if the path is not active. SetTime below only stores the value,
// and the pose follows on the next advance.
void CAnimPathManager::SetProgress(int32_t id, float t, bool manual) {
    if (CAnimPath* path = GetPath(id)) path->ApplyTime(t, manual);
}

void CAnimPathManager::GetCurrentPositionAndOrientation(int32_t id, const ScriptObject& vector,
                                                        const ScriptObject& quaternion) {
    CAnimPath* path = GetPath(id);
    if (!path) {
        return;
    }
    Vec3 p;
    Vec4 q;
    // Evaluated afresh from the stored time, so a time just set is reflected although no object
    // has moved yet.
    path->Evaluate(path->time, p, q);
    // The handle is copied because the parameter is const; the values are written into the
    // script's own vector.
    ScriptObject(vector).SetVec3(p);
    ScriptObject(quaternion).SetQuat(q);
}

void CAnimPathManager::SetTime(int32_t id, float t) {
    if (CAnimPath* path = GetPath(id)) path->time = t;
}

float CAnimPathManager::GetTime(int32_t id) {
    const CAnimPath* path = GetPath(id);
    // -1 marks an unknown id, as it lies outside the 0..1 range of path time.
    return path ? path->time : -1.0f;
}

void CAnimPathManager::SetTarget(int32_t id, float t) {
    // A target below the current time makes the path run backwards.
    if (CAnimPath* path = GetPath(id)) path->target = t;
}

float CAnimPathManager::GetTarget(int32_t id) {
    const CAnimPath* path = GetPath(id);
    return path ? path->target : -1.0f;
}

void CAnimPathManager::SetDuration(int32_t id, float seconds) {
    // A change in mid-path alters only the pace from here on, since time is stored as a fraction
    // and not in seconds.
    if (CAnimPath* path = GetPath(id)) path->duration = seconds;
}

float CAnimPathManager::GetDuration(int32_t id) {
    const CAnimPath* path = GetPath(id);
    return path ? path->duration : -1.0f;
}

void CAnimPathManager::UseSelectedMesh(int32_t id, const String& name) {
    if (CAnimPath* path = GetPath(id)) path->UseSelectedMesh(name);
}

void CAnimPathManager::SetEventsReceiverId(int32_t id, int32_t receiverId) {
    if (CAnimPath* path = GetPath(id)) path->SetEventsReceiverId(receiverId);
}
