// CPhysicsSystemController: making piece entities, replaying and performing breaks, and the per-piece queries.
#include "world/physics/PhysicsSystemController.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "console/Console.h"
#include "physics/PhysicsListeners.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsSurfaceVelocity.h"
#include "physics/PhysicsSystem.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitConstraint.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptNames.h"
#include "script/host/ScriptObject.h"
#include "world/World.h"
#include "world/entities/EntityProxy.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsAnimatedSkeletonSource.h"

// Runs one breakable physics system for an owner: loads its bodies, gives each live body a mesh
// entity, breaks pieces apart and cleans up what is destroyed. Load and BreakRecord report fresh
// records in the shared scratch list CPhysicsSystem::newPieces, and MakePieceEntity and AddPiece
// turn those into entries of entities. Breaks are noted in history, which InitializePhysicSystem
// replays to rebuild a broken system. Two global lists connect controllers to the world: one of
// all controllers, for updates and release, and one sorted by owner id, for lookups. Record
// numbers index system->bodies, piece indices index entities, and the two must not be mixed.
void (*g_pfnPhysicsSystemAgentEvent)(int32_t owner, int32_t code, int32_t entityId) = nullptr;
bool (*g_pfnPhysicsSystemScriptAutodelete)(int32_t owner, const char* bodyName) = nullptr;

namespace PhysicsSystemControllerLocal {

// Never destroyed: a controller that a script still holds at exit is deleted with the script VM, after every
// ordinary global is gone, and still finds both lists.
std::vector<std::pair<int32_t, CPhysicsSystemController*>>& OwnerMapList() {
    static auto* list = new std::vector<std::pair<int32_t, CPhysicsSystemController*>>();
    return *list;
}
std::vector<CPhysicsSystemController*>& ControllerList() {
    static auto* list = new std::vector<CPhysicsSystemController*>();
    return *list;
}

// Keeps the list sorted by id, which the binary searches in FindByOwner and EraseOwner rely on. An
// id occurs at most once: with ids 3 and 7 present, 5 goes in before 7, while a second 7 only
// replaces the controller stored there.
void InsertOwnerPair(int32_t id, CPhysicsSystemController* controller) {
    auto& map = OwnerMapList();
    auto it =
        std::lower_bound(map.begin(), map.end(), id, [](const auto& pair, int32_t key) { return pair.first < key; });
    if (it != map.end() && it->first == id) {
        it->second = controller;
        return;
    }
    map.insert(it, {id, controller});
}

// Gives "" for a missing object, body or name, so callers can hand the result to strcmp or String
// without a null test. The pointer comes straight from the body and is not copied here, so it must
// not be kept once the body is gone.
const char* BodyName(const CPhysicsObject* object) {
    const physkit::Body* body = object ? object->GetRigidBodyConst() : nullptr;
    return (body && body->GetName()) ? body->GetName() : "";
}

void SendAgentEvent(int32_t owner, int32_t entityId) {
    // An installed hook takes the place of the normal agent event, so an event goes to one of the
    // two and not to both.
    if (g_pfnPhysicsSystemAgentEvent) {
        g_pfnPhysicsSystemAgentEvent(owner, CPhysicsSystemController::kSubEntityDestroyedEvent, entityId);
        return;
    }
    PhysicsAgentEvent(owner, CPhysicsSystemController::kSubEntityDestroyedEvent, {SPhysicsEventArg::FromInt(entityId)});
}

// The owner's script method "TestAutodelete"(body name): true, a non-zero number or any object accepts; null,
// false, 0, a missing owner or method and a failed call refuse.
bool AskScriptAutodelete(int32_t owner, const char* bodyName) {
    // When this hook is set, its answer is final and the owner's script is not asked.
    if (g_pfnPhysicsSystemScriptAutodelete) return g_pfnPhysicsSystemScriptAutodelete(owner, bodyName);
    const ScriptObject object = GetScriptObjectById(owner);
    if (object.IsNull()) return false;
    ScriptObject answer;
    CScriptCall call;
    call.BeginMethod(object, ScriptNames::TestAutodelete).PushString(bodyName).CallWithResult(answer);
    return !call.Failed() && answer.m_Payload != 0;
}

// The mesh's post-physics update: its transform follows its body.
void FollowBody(CEntityStaticMesh* mesh) {
    if (!mesh || !mesh->physicsObject) return;
    SPhysicsRotation r;
    mesh->physicsObject->GetTransform(mesh->worldPosition, r);
    // The quaternion is stored with w first, so the identity rotation (x 0, y 0, z 0, w 1) is
    // written as 1, 0, 0, 0.
    mesh->worldRotation = Vec4{r.w, r.x, r.y, r.z};
}

void OnOwnerDissolveFinished(int32_t ownerId) {
    if (CPhysicsSystemController* controller = CPhysicsSystemController::FindByOwner(ownerId)) {
        controller->OnPieceDissolved();
    }
}

void OnAgentUnregistered(int32_t agentId) { CPhysicsSystemController::EraseOwner(agentId); }

// The world tells the controllers of finished dissolves, of agents that leave and of its own end.
struct CWorldHookRegistrar {
    CWorldHookRegistrar() {
        CEntityStaticMesh::s_onDissolveFinished = &OnOwnerDissolveFinished;
        CWorld::s_onAgentUnregistered = &OnAgentUnregistered;
        CWorld::s_onDestroying = &CPhysicsSystemController::ReleaseAllSystems;
    }
};
// Constructing this global installs the hooks during static initialisation, so no start-up code
// has to call anything here.
CWorldHookRegistrar g_worldHookRegistrar;

}  // namespace PhysicsSystemControllerLocal

// --- CEntityController ---

CPhysicsSystemController::CEntityController::CEntityController(CEntityStaticMesh* mesh) : entity(mesh) {}

// A piece owns its mesh and, through it, the physics object, so deleting the piece ends all three.
// The grid has to drop its pointer to the piece before the piece dies.
CPhysicsSystemController::CEntityController::~CEntityController() {
    GetEntityMapObjectGrid().RemoveObject(this);
    if (!entity) return;
    // Out of the world and its update lists, then deleted (the world queues the delete once it exists).
    entity->RemoveFromWorld();
    if (CPhysicsObject* object = entity->physicsObject) {
        if (g_pPhysicsWorld) object->RemoveFromWorld(g_pPhysicsWorld);
        delete object;
        // Cleared so that the mesh, which may outlive this call in the world's delete queue, holds
        // no pointer to the deleted object.
        entity->physicsObject = nullptr;
    }
    entity->m_id = 0;
    entity->m_transformId = -1;
    delete entity;
}

Vec3 CPhysicsSystemController::CEntityController::GetPosition() const {
    return entity ? entity->worldPosition : Vec3{0.0f, 0.0f, 0.0f};
}

CEntity* CPhysicsSystemController::CEntityController::GetEntity() const { return entity; }

void CPhysicsSystemController::CEntityController::GetBounds(Vec3& min, Vec3& max) const {
    if (entity) {
        entity->GetWorldBounds(min, max);
    } else {
        CEntityMapObject::GetBounds(min, max);
    }
}

// --- CPhysicsSystemController ---

CPhysicsSystemController::CPhysicsSystemController(int32_t ownerId) : owner(ownerId) {
    PhysicsSystemControllerLocal::ControllerList().push_back(this);
}

// The skeleton goes first, then the pieces, which delete their own physics objects, and last the
// system. Everything is left null or empty, so a second call does nothing; that happens when the
// world's end releases the systems and the destructor runs later.
void CPhysicsSystemController::ReleaseSystem() {
    skeleton.reset();
    for (CEntityController* piece : entities) delete piece;
    entities.clear();
    if (system) {
        system->Destroy();
        delete system;
        system = nullptr;
    }
    auto& map = PhysicsSystemControllerLocal::OwnerMapList();
    // Matches by controller pointer and not by owner id, so an entry that now belongs to another
    // controller under the same id stays.
    map.erase(std::remove_if(map.begin(), map.end(), [this](const auto& pair) { return pair.second == this; }),
              map.end());
}

// The controllers themselves live on, empty, and stay in the list; only the destructor takes one
// out.
void CPhysicsSystemController::ReleaseAllSystems() {
    for (CPhysicsSystemController* controller : PhysicsSystemControllerLocal::ControllerList()) {
        controller->ReleaseSystem();
    }
}

const std::vector<CPhysicsSystemController*>& CPhysicsSystemController::AllControllers() {
    return PhysicsSystemControllerLocal::ControllerList();
}

void CPhysicsSystemController::UpdateAll(float gameTime, float dt) {
    // An update may delete nothing but pieces, so the list stays as it is during the walk.
    for (CPhysicsSystemController* controller : PhysicsSystemControllerLocal::ControllerList()) {
        controller->Update(gameTime, dt);
    }
}

CPhysicsSystemController::~CPhysicsSystemController() {
    ReleaseSystem();
    auto& all = PhysicsSystemControllerLocal::ControllerList();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

const std::vector<std::pair<int32_t, CPhysicsSystemController*>>& CPhysicsSystemController::OwnerMap() {
    return PhysicsSystemControllerLocal::OwnerMapList();
}

// Null when no controller is entered under the id, which is also the case after DetachFromWorld.
CPhysicsSystemController* CPhysicsSystemController::FindByOwner(int32_t ownerId) {
    const auto& map = PhysicsSystemControllerLocal::OwnerMapList();
    auto it = std::lower_bound(map.begin(), map.end(), ownerId,
                               [](const auto& pair, int32_t key) { return pair.first < key; });
    return (it != map.end() && it->first == ownerId) ? it->second : nullptr;
}

void CPhysicsSystemController::EraseOwner(int32_t ownerId) {
    auto& map = PhysicsSystemControllerLocal::OwnerMapList();
    auto it = std::lower_bound(map.begin(), map.end(), ownerId,
                               [](const auto& pair, int32_t key) { return pair.first < key; });
    if (it != map.end() && it->first == ownerId) map.erase(it);
}

void CPhysicsSystemController::InsertOwner() { PhysicsSystemControllerLocal::InsertOwnerPair(owner, this); }

// Builds the mesh for one body record and links both ways: the object's info names the mesh, and
// the mesh holds the object. The body's name selects the chunk of the geometry. The record must be
// in range and have an owner, as neither is tested. The mesh is not yet in the world or in
// entities; the caller does both.
CEntityStaticMesh* CPhysicsSystemController::MakePieceEntity(int record, const String& geometry) {
    CPhysicsObjectDynamic* object = system->bodies[size_t(record)].owner;
    CEntityStaticMesh* mesh = new CEntityStaticMesh();
    mesh->SetGeometry(geometry, String(PhysicsSystemControllerLocal::BodyName(object)));
    mesh->meshFlag = pieceMeshFlag;
    mesh->SetOwnerId(owner);
    object->info.entity = mesh;
    object->info.kind = 1;
    object->info.bone = -1;
    object->info.collisionCategory = 0x20000000u;
    object->info.lowContactTime = 100.0f;
    object->ApplyMaterialSurfaceVelocity();
    mesh->physicsObject = object;
    // Comes after physicsObject is set, so the refresh sees the mesh with its body.
    mesh->RefreshPreUpdateList();
    return mesh;
}

// Passes ownership of the mesh to a new piece at the back of entities. Since new pieces are
// appended, those of one break lie side by side, which is what newEntitiesIndex counts on.
void CPhysicsSystemController::AddPiece(CEntityStaticMesh* mesh) {
    CEntityController* piece = new CEntityController(mesh);
    GetEntityMapObjectGrid().AddObject(piece);
    entities.push_back(piece);
}

void CPhysicsSystemController::RemovePieceAt(int index) {
    if (index < 0 || index >= int(entities.size())) return;
    CEntityController* piece = entities[size_t(index)];
    // The piece leaves the list before it is deleted, so entities does not hold a dead pointer
    // while the destructor runs. All later pieces move down by one, so indices fetched earlier are
    // stale.
    entities.erase(entities.begin() + index);
    delete piece;
}

// Loads the system anew and brings it to the state that history describes. History is not cleared
// here, so calling this again replays the same breaks. The steps depend on each other: load,
// replay, drop debris, make entities, then set which chunks are visible on them.
bool CPhysicsSystemController::InitializePhysicSystem(const String& objectName, const String& pieceGeometry,
                                                      const SPhysicsRotation& rotation, const Vec3& position,
                                                      uint32_t chunkMask, uint32_t bodyMask, float massFactor,
                                                      bool highQuality, bool meshFlag, bool keepDebris) {
    std::vector<int>& newPieces = CPhysicsSystem::newPieces;
    // The name and the mesh flag are kept because pieces made later also use them: Break and
    // BreakPassive pass name as the geometry, and MakePieceEntity copies the flag.
    name = objectName;
    pieceMeshFlag = meshFlag ? 1 : 0;
    if (system) {
        // Pieces go before the old system, the same order as in ReleaseSystem, because they delete
        // the physics objects they hold.
        for (CEntityController* piece : entities) delete piece;
        entities.clear();
        system->Destroy();
        delete system;
    }
    system = new CPhysicsSystem(this);
    system->chunkLayerMask = chunkMask;
    system->bodyLayerMask = bodyMask;
    // The list is static and shared by all systems, so it is emptied before each use; leftovers
    // would be taken for records of this system.
    newPieces.clear();
    if (!system->Load(rotation, position, massFactor, objectName, highQuality)) {
        g_console.Print(nullptr, 0xFFFF0000u, "Error: physics system \"%s\" cannot be loaded\n", objectName.c_str());
        newPieces.clear();
        return true;
    }
    if (!history.empty()) {
        for (const SHistoryEntry& entry : history) {
            // What a single replayed break releases is thrown away, because a later entry may
            // break that same piece again. The final set is gathered from the record states after
            // the last entry.
            newPieces.clear();
            system->BreakRecord(entry.bodyIndex, entry.childSlot);
        }
        newPieces.clear();
        for (int i = 0; i < int(system->bodies.size()); ++i) {
            if (system->bodies[size_t(i)].state == CPhysicsSystem::StateActive && system->bodies[size_t(i)].owner) {
                newPieces.push_back(i);
            }
        }
        if (!keepDebris) {
            for (size_t k = 0; k < newPieces.size();) {
                CPhysicsSystem::CBodyRecord& record = system->bodies[size_t(newPieces[k])];
                if (TestAutodelete(true, record.owner)) {
                    record.state = CPhysicsSystem::StateDestroyed;
                    // The last element fills the gap and k stays, so the moved element is tested
                    // too. With records 4, 6, 9 and 4 refused a place, the list becomes 9, 6 and 9
                    // is tested next.
                    newPieces[k] = newPieces.back();
                    newPieces.pop_back();
                } else {
                    ++k;
                }
            }
        }
        // The loop above only marks records, since the test still needs the owner's body name; the
        // owners are deleted in one pass afterwards.
        system->DeleteDestroyedOwners();
    }
    entities.reserve(newPieces.size());
    if (pieceGeometry.IsEmpty()) {
        // Without geometry no entities are made. The records wait as not active until
        // PlacePieceAtAttachment finds a root by its body name and activates it.
        for (int i : newPieces) system->bodies[size_t(i)].state = CPhysicsSystem::StateNotActive;
    } else {
        for (int i : newPieces) {
            CEntityStaticMesh* mesh = MakePieceEntity(i, pieceGeometry);
            PhysicsSystemControllerLocal::FollowBody(mesh);
            AddPiece(mesh);
        }
    }
    // Visibility is restored in two passes. The first hides each broken parent's whole chunk and
    // shows all its child chunks, the second hides the children that broke off. For children A, B,
    // C and breaks of slots 0 and 2, pass one shows all three and pass two leaves B. In a single
    // pass the entry for slot 2 would show A again.
    if (!history.empty()) {
        auto entityOf = [this](int record) -> CEntityStaticMesh* {
            if (record < 0 || record >= int(system->bodies.size())) return nullptr;
            CPhysicsObjectDynamic* object = system->bodies[size_t(record)].owner;
            return object ? dynamic_cast<CEntityStaticMesh*>(object->info.entity) : nullptr;
        };
        for (const SHistoryEntry& entry : history) {
            CEntityStaticMesh* mesh = entityOf(entry.bodyIndex);
            // A parent that was itself used up or dropped as debris has no entity, so there is
            // nothing to show or hide.
            if (!mesh) continue;
            mesh->HideChunk(PhysicsSystemControllerLocal::BodyName(system->bodies[size_t(entry.bodyIndex)].owner));
            for (int k = 0; k < system->bodies[size_t(entry.bodyIndex)].childCount; ++k) {
                const int child = system->GetChildRecord(entry.bodyIndex, k);
                mesh->ShowChunk(system->bodies[size_t(child)].body ? system->bodies[size_t(child)].body->GetName()
                                                                   : "");
            }
        }
        for (const SHistoryEntry& entry : history) {
            // A negative slot names no child; such an entry matters only to the first pass.
            if (entry.childSlot < 0) continue;
            const int child = system->GetChildRecord(entry.bodyIndex, entry.childSlot);
            CEntityStaticMesh* mesh = entityOf(entry.bodyIndex);
            if (child < 0 || !mesh || !system->bodies[size_t(child)].owner) continue;
            mesh->HideChunk(PhysicsSystemControllerLocal::BodyName(system->bodies[size_t(child)].owner));
        }
    }
    newPieces.clear();
    return true;
}

// The built-in test comes first and its refusal is final. The script is asked only when that test
// passes and scriptTest is set; without scriptTest the built-in test alone decides.
bool CPhysicsSystemController::TestAutodelete(bool scriptTest, CPhysicsObject* piece) {
    if (!PhysicsPieceMayAutodelete(piece)) return false;
    if (!scriptTest) return true;
    return PhysicsSystemControllerLocal::AskScriptAutodelete(owner, PhysicsSystemControllerLocal::BodyName(piece));
}

// Compares pointers only and does not read through the argument, so it also answers for an entity
// that is not a piece here. The result is an index into entities, or -1.
int CPhysicsSystemController::FindPiece(const CEntity* entity) const {
    if (!entity) return -1;
    for (int i = 0; i < int(entities.size()); ++i) {
        if (entities[size_t(i)]->entity == entity) return i;
    }
    return -1;
}

// Maps an entity to its index in system->bodies, and gives -1 unless it is a static mesh listed as
// a piece of this controller. A result of 0 or more therefore also proves the type, which the
// static_cast in Break and BreakPassive builds on.
int CPhysicsSystemController::PieceRecord(CEntity* entity) const {
    CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(entity);
    if (!mesh || !system || FindPiece(mesh) < 0) return -1;
    return system->RecordOfObject(mesh->physicsObject);
}

// Sets bit 2 of the flags and deletes the parent piece. The event is sent first because the id is
// read from the living mesh. The parent lies before the new pieces in entities, so its removal
// moves them down by one: with 5 pieces before the break the new ones start at 5, and at 4 once
// the parent is gone.
void CPhysicsSystemController::DestroyParent(int pieceIndex, SPhysicsBreakResult& result) {
    result.flags |= 2u;
    CEntityStaticMesh* mesh = entities[size_t(pieceIndex)]->entity;
    PhysicsSystemControllerLocal::SendAgentEvent(owner, mesh->GetId());
    result.newEntitiesIndex -= 1;
    mesh->RemoveFromWorld();
    RemovePieceAt(pieceIndex);
}

// Breaks a piece under a force and pushes what comes loose. Type 1 is a blast that tries every
// child slot; other types break only the slot belonging to the hit shape. In the result, bit 1
// means the entity was a piece of this system, bit 2 that the parent was destroyed and bit 4 that
// new pieces exist, starting at newEntitiesIndex. When i is negative the flags stay at their
// default.
SPhysicsBreakResult CPhysicsSystemController::Break(const SPhysicsForce& info, bool scriptTest, bool dissolveDebris) {
    using namespace PhysicsSystemControllerLocal;
    SPhysicsBreakResult result;
    if (!info.entity) return result;
    result.newEntitiesIndex = int(entities.size());
    // Only a dynamic piece of this system breaks; anything else is left as it is.
    const int i = PieceRecord(info.entity);
    if (i < 0) return result;
    CEntityStaticMesh* parent = static_cast<CEntityStaticMesh*>(info.entity);
    CPhysicsObject* parentObject = parent->physicsObject;
    std::vector<int>& newPieces = CPhysicsSystem::newPieces;
    newPieces.clear();
    result.flags = 1u;
    const char* parentName = BodyName(parentObject);
    const int childCount = system->bodies[size_t(i)].childCount;
    bool parentHidden = false;
    // The whole chunk is visible only until the first break. Later breaks find it hidden and leave
    // parentHidden false, so children that already broke off are not shown again. A piece without
    // children keeps its chunk.
    if (parent->IsChunkVisible(parentName) && childCount > 0) {
        parent->HideChunk(parentName);
        parentHidden = true;
    }
    auto showChildren = [&]() {
        for (int k = 0; k < childCount; ++k) {
            const physkit::Body* body = system->bodies[size_t(system->GetChildRecord(i, k))].body;
            parent->ShowChunk(body ? body->GetName() : "");
        }
    };
    // Each new piece gets its entity and enters the world; pushed is the impulse for it.
    auto releasePieces = [&](bool used, auto&& push) {
        for (int r : newPieces) {
            CEntityStaticMesh* mesh = MakePieceEntity(r, name);
            CPhysicsObjectDynamic* object = system->bodies[size_t(r)].owner;
            // Places the mesh at its body before it enters the world; the second call below picks
            // up the transform after the body was added.
            FollowBody(mesh);
            push(mesh, object);
            if (g_pPhysicsWorld) object->AddToWorld(g_pPhysicsWorld);
            mesh->AddToWorld();
            FollowBody(mesh);
            AddPiece(mesh);
            if (TestAutodelete(scriptTest, object)) mesh->Discard(dissolveDebris);
            // The released child now has its own mesh, so the parent must stop drawing that chunk.
            // If the parent was used up this is needless, as it is about to be deleted.
            if (!used) parent->HideChunk(BodyName(object));
        }
        newPieces.clear();
    };
    const Vec3 hit = info.hitPosition;
    if (info.type == 1) {
        const float forceLength =
            std::sqrt(info.force.x * info.force.x + info.force.y * info.force.y + info.force.z * info.force.z);
        for (int s = 0; s < childCount; ++s) {
            const bool used = system->BreakRecord(i, s);
            // Only breaks that released something or used up the parent are recorded, so a replay
            // does not repeat attempts without effect.
            if (!newPieces.empty() || used) history.push_back({i, s});
            if (parentHidden && !used && childCount > 0) showChildren();
            if (!newPieces.empty()) {
                result.flags |= 4u;
                releasePieces(used, [&](CEntityStaticMesh*, CPhysicsObjectDynamic* object) {
                    // Radially away from the blast: from the hit position to the piece's centre of mass.
                    Vec3 com{0.0f, 0.0f, 0.0f};
                    object->GetCenterOfMass(com);
                    const Vec3 d{com.x - hit.x, com.y - hit.y, com.z - hit.z};
                    const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                    // The push fades linearly to zero at the radius. With a force of length 100,
                    // radius 10 and distance 4, ratio is 0.4 and scale is 100 * 0.6 / 4 = 15,
                    // which gives an impulse of length 60. A radius of zero or less makes ratio 1,
                    // so the pieces get no push.
                    float ratio = info.radius > 0.0f ? dist / info.radius : 1.0f;
                    ratio = std::clamp(ratio, 0.0f, 1.0f);
                    // Very close to the centre the direction is meaningless and the division by
                    // dist would blow up, so such a piece gets no impulse.
                    if (dist > 0.05f) {
                        const float scale = forceLength * (1.0f - ratio) / dist;
                        object->ApplyPointImpulse(hit, Vec3{d.x * scale, d.y * scale, d.z * scale});
                    }
                });
            }
            if (used) {
                // DestroyParent wants an index into entities, not the record number i, hence the
                // search. The mesh is deleted by this call, so the remaining slots cannot be tried
                // and the method returns.
                DestroyParent(FindPiece(parent), result);
                return result;
            }
        }
        if (g_pPhysicsWorld) {
            parentObject->RemoveFromWorld(g_pPhysicsWorld);
            parentObject->AddToWorld(g_pPhysicsWorld);
        }
        // A parent that survives takes the whole force at the hit position, without the fading
        // used for the pieces.
        parentObject->ApplyPointImpulse(hit, info.force);
        return result;
    }
    // The hit names a shape by key; this turns it into the slot number that BreakRecord and
    // history use.
    const int s = system->ChildSlotFromShapeKey(info.childIndex, i);
    const bool used = system->BreakRecord(i, s);
    if (parentHidden && !used && childCount > 0) showChildren();
    if (!newPieces.empty()) {
        result.flags = 5u;
        releasePieces(used, [&](CEntityStaticMesh*, CPhysicsObjectDynamic* object) {
            object->ApplyPointImpulse(hit, info.force);
        });
    }
    if (used) {
        // The pieces are released before this, because releasePieces works on the parent and
        // newEntitiesIndex is corrected on the assumption that they are already appended.
        DestroyParent(FindPiece(parent), result);
    } else {
        if ((result.flags & 4u) && g_pPhysicsWorld) {
            parentObject->RemoveFromWorld(g_pPhysicsWorld);
            parentObject->AddToWorld(g_pPhysicsWorld);
        }
        parentObject->ApplyPointImpulse(hit, info.force);
    }
    // 6 covers bits 2 and 4. Flags of 1 mean nothing came loose and are not recorded, while 3 and
    // 5 are. Only the two numbers are stored, so it does not matter that the parent may be deleted
    // by now.
    if (result.flags & 6u) history.push_back({i, s});
    return result;
}

// Tries every child slot like a blast, but with no impulse and no autodelete test. Bit 1 of the
// flags is not set here; only 2 and 4 can appear.
SPhysicsBreakResult CPhysicsSystemController::BreakPassive(CEntity* entity) {
    using namespace PhysicsSystemControllerLocal;
    SPhysicsBreakResult result;
    if (!dynamic_cast<CEntityStaticMesh*>(entity)) return result;
    result.newEntitiesIndex = int(entities.size());
    const int i = PieceRecord(entity);
    if (i < 0) return result;
    CEntityStaticMesh* parent = static_cast<CEntityStaticMesh*>(entity);
    CPhysicsObject* parentObject = parent->physicsObject;
    std::vector<int>& newPieces = CPhysicsSystem::newPieces;
    newPieces.clear();
    const char* parentName = BodyName(parentObject);
    const int childCount = system->bodies[size_t(i)].childCount;
    bool parentHidden = false;
    if (parent->IsChunkVisible(parentName) && childCount > 0) {
        parent->HideChunk(parentName);
        parentHidden = true;
    }
    // Read before the breaks, since the new pieces take over the parent's state: children of a
    // pinned parent stay in place instead of falling.
    const bool parentPinned = parentObject->IsKeyframedOrFixed();
    for (int s = 0; s < childCount; ++s) {
        const bool used = system->BreakRecord(i, s);
        if (!newPieces.empty() || used) history.push_back({i, s});
        if (parentHidden && !used) {
            for (int k = 0; k < childCount; ++k) {
                const physkit::Body* body = system->bodies[size_t(system->GetChildRecord(i, k))].body;
                parent->ShowChunk(body ? body->GetName() : "");
            }
        }
        if (!newPieces.empty()) {
            result.flags |= 4u;
            for (int r : newPieces) {
                CEntityStaticMesh* mesh = MakePieceEntity(r, name);
                CPhysicsObjectDynamic* object = system->bodies[size_t(r)].owner;
                if (g_pPhysicsWorld) object->AddToWorld(g_pPhysicsWorld);
                mesh->AddToWorld();
                FollowBody(mesh);
                AddPiece(mesh);
                object->SetPinned(parentPinned);
                if (!used) parent->HideChunk(BodyName(object));
            }
            newPieces.clear();
        }
        // Once the parent is used up it is deleted, so neither the next slot nor the return to the
        // world below may touch it.
        if (used) {
            DestroyParent(FindPiece(parent), result);
            return result;
        }
    }
    if (g_pPhysicsWorld) {
        parentObject->RemoveFromWorld(g_pPhysicsWorld);
        parentObject->AddToWorld(g_pPhysicsWorld);
    }
    return result;
}

CEntity* CPhysicsSystemController::GetEntity(int index) const {
    if (index < 0 || index >= int(entities.size())) return nullptr;
    return entities[size_t(index)]->entity;
}

// Gives "" for an unknown id as well as for a piece without a dynamic object or a body name, so
// callers cannot tell these apart.
String CPhysicsSystemController::GetEntityNameById(int32_t entityId) const {
    for (const CEntityController* piece : entities) {
        if (piece->entity->GetId() != entityId) continue;
        CPhysicsObject* object = piece->entity->physicsObject;
        if (!object || !object->AsDynamic()) return String("");
        return String(PhysicsSystemControllerLocal::BodyName(object));
    }
    return String("");
}

// The match is exact, and the first piece wins when several share a name. The index holds only
// until a piece is removed.
int CPhysicsSystemController::GetEntityIndexByName(const char* bodyName) const {
    if (!bodyName) return -1;
    for (int i = 0; i < int(entities.size()); ++i) {
        CPhysicsObject* object = entities[size_t(i)]->entity->physicsObject;
        if (object && std::strcmp(PhysicsSystemControllerLocal::BodyName(object), bodyName) == 0) return i;
    }
    return -1;
}

void CPhysicsSystemController::SetVelocity(const Vec3& v) {
    for (CEntityController* piece : entities) {
        if (CPhysicsObject* object = piece->entity->physicsObject) object->SetLinearVelocity(v.x, v.y, v.z);
    }
}

void CPhysicsSystemController::SetAngularVelocity(const Vec3& v) {
    for (CEntityController* piece : entities) {
        if (CPhysicsObject* object = piece->entity->physicsObject) object->SetAngularVelocity(v.x, v.y, v.z);
    }
}

// One piece speaks for the whole system: the first one that has a physics object. The result is
// not an average, and zero also stands for a system with no such piece.
Vec3 CPhysicsSystemController::GetVelocity() const {
    for (const CEntityController* piece : entities) {
        const CPhysicsObject* object = piece->entity->physicsObject;
        if (!object) continue;
        // A pinned (fixed or keyframed) first piece reads as still.
        return object->IsKeyframedOrFixed() ? Vec3{0.0f, 0.0f, 0.0f} : object->GetLinearVelocity();
    }
    return Vec3{0.0f, 0.0f, 0.0f};
}

// Follows the same rule as GetVelocity: the first piece with a physics object answers for all.
Vec3 CPhysicsSystemController::GetAngularVelocity() const {
    for (const CEntityController* piece : entities) {
        const CPhysicsObject* object = piece->entity->physicsObject;
        if (!object) continue;
        // A pinned (fixed or keyframed) first piece reads as still.
        return object->IsKeyframedOrFixed() ? Vec3{0.0f, 0.0f, 0.0f} : object->GetAngularVelocity();
    }
    return Vec3{0.0f, 0.0f, 0.0f};
}

bool CPhysicsSystemController::HasSurfaceVelocity(CEntity* entity) {
    CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(entity);
    return mesh && mesh->physicsObject && mesh->physicsObject->HasSurfaceVelocity();
}

Vec3 CPhysicsSystemController::GetSurfaceVelocity(CEntity* entity) {
    CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(entity);
    CPhysicsObject* object = mesh ? mesh->physicsObject : nullptr;
    // A surface velocity that exists but is switched off reads as zero, just like none at all.
    if (!object || !object->surfaceVelocity || !object->surfaceVelocity->IsEnabled()) return Vec3{0.0f, 0.0f, 0.0f};
    return object->surfaceVelocity->GetVelocity();
}

void CPhysicsSystemController::Pin(bool value) {
    pinned = value;
    for (CEntityController* piece : entities) {
        CPhysicsObject* object = piece->entity->physicsObject;
        // A piece whose own chunk is hidden, as Break and BreakPassive do to a broken parent, is
        // passed over. PinEntity has no such test and acts on the mesh it is given.
        if (object && piece->entity->IsChunkVisible(PhysicsSystemControllerLocal::BodyName(object))) {
            object->SetPinned(value);
        }
    }
}

void CPhysicsSystemController::PinEntity(CEntity* entity, bool value) {
    CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(entity);
    if (mesh && mesh->physicsObject) mesh->physicsObject->SetPinned(value);
}

void CPhysicsSystemController::ApplyForce(const SPhysicsForce& info) {
    CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(info.entity);
    if (!mesh || !mesh->physicsObject) return;
    // A blast pushes at the mesh's own position, other types at the hit position. Nothing breaks
    // here and no distance fading applies.
    const Vec3 point = info.type == 1 ? mesh->worldPosition : info.hitPosition;
    mesh->physicsObject->ApplyPointImpulse(point, info.force);
}

void CPhysicsSystemController::UpdateCollisionGroup(uint32_t chunkMask, uint32_t bodyMask) {
    if (!system) return;
    // Covers all records, including those without an entity, so a piece released later already has
    // the new layers.
    for (int i = 0; i < int(system->bodies.size()); ++i) system->SetRecordLayers(i, chunkMask, bodyMask);
    system->chunkLayerMask = chunkMask;
    system->bodyLayerMask = bodyMask;
}

void CPhysicsSystemController::SetOwner(int32_t ownerId) {
    // The old entry is found by the old id, so it must be erased before owner changes. If another
    // controller is entered under the new id, InsertOwner takes that entry over.
    EraseOwner(owner);
    owner = ownerId;
    InsertOwner();
    for (CEntityController* piece : entities) piece->entity->SetOwnerId(ownerId);
}

void CPhysicsSystemController::ManualDissolve(float amount) {
    for (CEntityController* piece : entities) piece->entity->manualDissolve = amount;
}

void CPhysicsSystemController::DestroySubMesh(CEntity* entity) {
    const int index = FindPiece(entity);
    if (index < 0) return;
    // FindPiece has shown that the pointer is one of the pieces, so its id can be read; the event
    // must go out before RemovePieceAt deletes the mesh.
    PhysicsSystemControllerLocal::SendAgentEvent(owner, entity->GetId());
    entities[size_t(index)]->entity->RemoveFromWorld();
    RemovePieceAt(index);
}

// Together with HistoryBreakChildIdx this lets a caller walk the recorded breaks in order. The
// result is a record number in system->bodies, or -1 outside the list.
int CPhysicsSystemController::HistoryBreakParentIdx(int i) const {
    return (i >= 0 && i < int(history.size())) ? history[size_t(i)].bodyIndex : -1;
}

int CPhysicsSystemController::HistoryBreakChildIdx(int i) const {
    return (i >= 0 && i < int(history.size())) ? history[size_t(i)].childSlot : -1;
}

void CPhysicsSystemController::FillInfo(int record, SPhysicsSystemInfoEntry& out) const {
    static const char* const kStates[] = {"Unknown", "Not Active", "Active", "Destroyed"};
    static const char* const kTypes[] = {"Unknown", "Shootable", "Destructible"};
    const CPhysicsSystem::CBodyRecord& r = system->bodies[size_t(record)];
    out.name = r.owner ? PhysicsSystemControllerLocal::BodyName(r.owner) : "";
    // The state is used directly as an index into the table, so state 2 reads as "Active". A value
    // outside the table gives "" instead of reading past its end.
    out.state = (r.state >= 0 && r.state <= 3) ? kStates[r.state] : "";
    out.type = (r.type >= 0 && r.type <= 2) ? kTypes[r.type] : "";
    out.animated = skeleton && skeleton->IsAnimated(record);
    for (int k = 0; k < r.childCount; ++k) {
        out.children.emplace_back();
        // Goes down the tree depth first. The reference from back() stays valid during the call,
        // because the recursion appends only to lists further down.
        FillInfo(system->GetChildRecord(record, k), out.children.back());
    }
}

std::vector<SPhysicsSystemInfoEntry> CPhysicsSystemController::GetSystemInfo() const {
    std::vector<SPhysicsSystemInfoEntry> out;
    if (!system) return out;
    for (int i = 0; i < int(system->bodies.size()); ++i) {
        // Only roots start an entry; the other records are reached through their parents, and
        // listing them here too would show them twice.
        if (!system->bodies[size_t(i)].isRoot) continue;
        out.emplace_back();
        FillInfo(i, out.back());
    }
    return out;
}

int CPhysicsSystemController::GetObjectState(CEntity* entity, int shapeKey) const {
    CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(entity);
    const int record = (mesh && system) ? system->RecordOfObject(mesh->physicsObject) : -1;
    if (record < 0) return -1;
    // The shape key picks a part below the piece's record, and the state returned is that part's,
    // not necessarily the piece's own.
    const int selected = system->GetObjectState(shapeKey, record);
    return selected < 0 ? -1 : system->bodies[size_t(selected)].state;
}

bool CPhysicsSystemController::IsEntityDeletionDelayed(CEntity* entity) {
    CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(entity);
    // A negative value means no dissolve is running. Zero still counts as delayed, because a
    // finished piece stays until UpdateGrid collects it.
    return mesh && !(mesh->dissolveRemaining < 0.0f);
}

bool CPhysicsSystemController::TrackConstraints(const char* pieceName, float reportInterval, float minSpeed,
                                                bool reportReversals, int32_t ownerId, bool angular) {
    const int index = GetEntityIndexByName(pieceName);
    if (index < 0 || !system) return false;
    CEntityStaticMesh* mesh = entities[size_t(index)]->entity;
    mesh->SetOwnerId(ownerId);
    bool handed = false;
    for (const CPhysicsSystem::SConstraint& entry : system->constraints) {
        // Constraints with no body in the world are left out, as there is no motion to follow.
        if (entry.bodiesInWorld < 1 || !entry.constraint) continue;
        const physkit::Body* bodies[2] = {entry.constraint->GetBodyA(), entry.constraint->GetBodyB()};
        bool names = false;
        // Either end may belong to the piece, so both bodies are checked. The result is true as
        // soon as at least one constraint reached the listener.
        for (const physkit::Body* body : bodies) {
            const CPhysicsEntityInfo* info = body ? AsEntityInfo(body->GetUserData()) : nullptr;
            if (info && info->entity == mesh) names = true;
        }
        if (!names || !g_pPhysicsWorld || !g_pPhysicsWorld->constraintListener) continue;
        g_pPhysicsWorld->constraintListener->TrackConstraint(entry.constraint, reportInterval, minSpeed,
                                                             reportReversals, angular);
        handed = true;
    }
    return handed;
}

void CPhysicsSystemController::TrackRotation(CEntity* entity, float reportInterval, float minLinearSpeed,
                                             float minAngularSpeed, float minDuration, const char* axisName) {
    CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(entity);
    CPhysicsObject* object = mesh ? mesh->physicsObject : nullptr;
    if (!object || !object->AsDynamic() || !object->GetRigidBody()) return;
    Vec3 axis{0.0f, 0.0f, 0.0f};
    // Only the first letter counts and it must be lower case. A missing or different name leaves
    // the zero vector, meaning no particular axis is passed on.
    const char first = axisName ? axisName[0] : '\0';
    if (first == 'x') axis = {1.0f, 0.0f, 0.0f};
    if (first == 'y') axis = {0.0f, 1.0f, 0.0f};
    if (first == 'z') axis = {0.0f, 0.0f, 1.0f};
    if (g_pPhysicsWorld && g_pPhysicsWorld->contactEventListener) {
        g_pPhysicsWorld->contactEventListener->WatchEntity(object->GetRigidBody(), reportInterval, minLinearSpeed,
                                                           minAngularSpeed, minDuration, axis);
    }
}

int CPhysicsSystemController::PlacePieceAtAttachment(const char* attachmentName, const Vec3& position,
                                                     const SPhysicsRotation& rotation) {
    if (!system || !attachmentName) return -1;
    int found = -1;
    system->ForEachRoot([&](int i) {
        CPhysicsObjectDynamic* object = system->bodies[size_t(i)].owner;
        // ForEachRoot offers no early exit here, so this test makes the first match win and skips
        // the rest.
        if (found >= 0 || !object) return;
        if (std::strcmp(PhysicsSystemControllerLocal::BodyName(object), attachmentName) == 0) found = i;
    });
    if (found < 0) return -1;
    system->bodies[size_t(found)].owner->SetTransform(position, rotation);
    system->bodies[size_t(found)].state = CPhysicsSystem::StateActive;
    // This is a record number for system->bodies, not an index into entities, as no entity exists
    // yet.
    return found;
}

// Turns a waiting root body into a piece of its own in the world, with an owner id that may differ
// from the controller's. The mesh returned belongs to the piece made by AddPiece, so the caller
// must not delete it.
CEntity* CPhysicsSystemController::CreatePhysicMeshFromAttachment(const char* attachmentName, const Vec3& position,
                                                                  const SPhysicsRotation& rotation, int32_t meshOwnerId,
                                                                  bool discard) {
    const int record = PlacePieceAtAttachment(attachmentName, position, rotation);
    if (record < 0) return nullptr;
    CPhysicsObjectDynamic* object = system->bodies[size_t(record)].owner;
    const physkit::Body* body = object ? object->GetRigidBody() : nullptr;
    // A body that is already in a world has been handed out before, and a second mesh for it would
    // leave two entities sharing one physics object.
    if (!body || body->GetWorld()) return nullptr;
    CEntityStaticMesh* mesh = new CEntityStaticMesh();
    object->info.entity = mesh;
    object->info.kind = 1;
    object->info.bone = -1;
    object->info.collisionCategory = 0x40000000u;
    object->info.lowContactTime = 100.0f;
    object->ApplyMaterialSurfaceVelocity();
    mesh->SetGeometry(name, String(attachmentName));
    mesh->physicsObject = object;
    mesh->RefreshPreUpdateList();
    if (g_pPhysicsWorld) object->AddToWorld(g_pPhysicsWorld);
    mesh->AddToWorld();
    mesh->SetOwnerId(meshOwnerId);
    PhysicsSystemControllerLocal::FollowBody(mesh);
    AddPiece(mesh);
    // Only the built-in test runs here; the script is not asked.
    if (TestAutodelete(false, object)) mesh->Discard(discard);
    return mesh;
}

void CPhysicsSystemController::AttachToWorld(float gameTime) {
    for (CEntityController* piece : entities) {
        CEntityStaticMesh* mesh = piece->entity;
        if (mesh->physicsObject && g_pPhysicsWorld) mesh->physicsObject->AddToWorld(g_pPhysicsWorld);
        mesh->AddToWorld();
        PhysicsSystemControllerLocal::FollowBody(mesh);
        GetEntityMapObjectGrid().AddObject(piece);
    }
    InsertOwner();
    if (skeleton) skeleton->AttachToWorld();
    static std::minstd_rand random(12345u);
    const float uniform = float(random() - random.min()) / (float(random.max() - random.min()) + 1.0f);
    // The first grid update falls between 0.5 and 1 after gameTime, so that controllers attached
    // together do not all update in the same frame. With gameTime 10 and uniform 0.25 it is due at
    // 10.625. The generator has a fixed seed, so the sequence is the same in each run.
    nextGridUpdate = gameTime + 0.5f * (1.0f + uniform);
}

// The pieces stay in entities with their meshes and bodies, so AttachToWorld can put the same
// system back.
void CPhysicsSystemController::DetachFromWorld() {
    if (skeleton) skeleton->DetachFromWorld();
    EraseOwner(owner);
    for (CEntityController* piece : entities) {
        GetEntityMapObjectGrid().RemoveObject(piece);
        CEntityStaticMesh* mesh = piece->entity;
        if (mesh->physicsObject && g_pPhysicsWorld) mesh->physicsObject->RemoveFromWorld(g_pPhysicsWorld);
        mesh->RemoveFromWorld();
    }
}

// Only starts the dissolve. The pieces stay in the list until UpdateGrid finds their remaining
// time at zero.
void CPhysicsSystemController::DissolveSubMeshes() {
    for (CEntityController* piece : entities) {
        piece->entity->inRemains = false;
        piece->entity->Dissolve(0.01f, 0.9f * CEntityStaticMesh::kDefaultDissolveDuration);
    }
}

CPhysicsSystemSkeleton* CPhysicsSystemController::CreateSkeleton(std::unique_ptr<IPhysicsSkeletonSource> source,
                                                                 const Vec3& position, const SPhysicsRotation& rotation,
                                                                 bool teleport) {
    // The new skeleton is built completely before the assignment destroys the old one. The pointer
    // returned is owned by the controller and ends with the next CreateSkeleton or ReleaseSystem.
    skeleton = std::make_unique<CPhysicsSystemSkeleton>(this, std::move(source), position, rotation, teleport);
    return skeleton.get();
}

CPhysicsSystemSkeleton* CPhysicsSystemController::CreateSkeleton(const String& skeletonName, const Vec3& position,
                                                                 const SPhysicsRotation& rotation, bool teleport) {
    return CreateSkeleton(std::make_unique<CPhysicsAnimatedSkeletonSource>(skeletonName, owner), position, rotation,
                          teleport);
}

bool CPhysicsSystemController::IsActive() const { return system && system->IsActive(); }

void CPhysicsSystemController::Deactivate() {
    // The flag lives on the present system; InitializePhysicSystem creates a new one, so it has to
    // be set again after a reload.
    if (system) system->startInactive = true;
}

void CPhysicsSystemController::UpdateCollisionGroupForAnimatedMeshes(uint32_t chunkMask, uint32_t bodyMask) {
    if (skeleton) skeleton->UpdateCollisionGroup(chunkMask, bodyMask);
}

bool CPhysicsSystemController::SetPhysProperties(CEntity* entity, float mass, float linearDamping, float angularDamping,
                                                 float friction, float restitution) {
    CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(entity);
    physkit::Body* body = (mesh && mesh->physicsObject) ? mesh->physicsObject->GetRigidBody() : nullptr;
    if (!body) return false;
    // A negative argument means "leave as it is", here and for the other properties, while zero is
    // a real value and is applied.
    if (mass >= 0.0f) body->SetMass(mass);
    if (linearDamping >= 0.0f || angularDamping >= 0.0f) {
        // Both dampings are set in one call, so the one not given is filled in from the body. With
        // linear -1 and angular 0.5 the linear value stays and the angular one becomes 0.5.
        body->SetDamping(linearDamping >= 0.0f ? linearDamping : body->GetLinearDamping(),
                         angularDamping >= 0.0f ? angularDamping : body->GetAngularDamping());
    }
    if (friction >= 0.0f) body->SetFriction(friction);
    if (restitution >= 0.0f) body->SetRestitution(restitution);
    return true;
}

CEntity* CPhysicsSystemController::GetRootEntity() const { return skeleton ? skeleton->proxy.get() : nullptr; }

CAnimAnimatedSkeleton* CPhysicsSystemController::GetSkeleton() const {
    return (skeleton && skeleton->animatedSkeleton) ? skeleton->animatedSkeleton->GetAnimatedSkeleton() : nullptr;
}

void CPhysicsSystemController::Update(float gameTime, float dt) {
    UpdateGrid(gameTime);
    if (skeleton) skeleton->Update(dt);
}

void CPhysicsSystemController::UpdateGrid(float gameTime) {
    if (gameTime < nextGridUpdate) return;
    // Counted from the current time, not from the missed date, so a long frame does not lead to a
    // burst of updates. A call at 10.3 sets the next one to 10.8.
    nextGridUpdate = gameTime + 0.5f;
    for (CEntityController* piece : entities) GetEntityMapObjectGrid().UpdateObject(piece);
    // The walk below is needed only after a dissolve was reported. The flag is cleared before the
    // walk, which removes all finished pieces at once.
    if (!dissolveFinished) return;
    dissolveFinished = false;
    for (int i = 0; i < int(entities.size());) {
        CEntityStaticMesh* mesh = entities[size_t(i)]->entity;
        // Exactly zero marks a finished dissolve, as negative values mean none is running. After a
        // removal i stays, because the next piece has moved into its place.
        if (mesh->dissolveRemaining == 0.0f) {
            PhysicsSystemControllerLocal::SendAgentEvent(owner, mesh->GetId());
            mesh->RemoveFromWorld();
            RemovePieceAt(i);
        } else {
            ++i;
        }
    }
}
