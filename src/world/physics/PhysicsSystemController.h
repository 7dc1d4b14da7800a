// CPhysicsSystemController: the script handle of one breakable object - its pieces as entities, breaking, queries.
#pragma once

// The controller owns its CPhysicsSystem and one static mesh entity per separate piece (in creation order:
// the index scripts use). Breaking turns children into pieces of their own and records each step in the
// break history, which InitializePhysicSystem replays when a saved game is restored. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/String.h"
#include "core/Vec.h"
#include "physics/PhysicsRotation.h"
#include "world/entities/EntityMapObject.h"
#include "world/physics/PhysicsSystemSkeleton.h"

class CAgent;
class CAnimAnimatedSkeleton;
class CBreakInfo;
class CEntity;
class CEntityStaticMesh;
class CForceInfo;
class CPhysicsObject;
class CPhysicsSystem;
class ScriptObject;

// A force on a breakable object, as scripts hand it over: type 1 is an explosion.
struct SPhysicsForce {
    int32_t type = 2;
    Vec3 force{0.0f, 0.0f, 0.0f};
    float radius = -1.0f;
    Vec3 hitPosition{0.0f, 0.0f, 0.0f};
    CEntity* entity = nullptr;
    int32_t childIndex = -1;
};

// The outcome of a break: bit 0 performed (Break only), bit 1 parent destroyed, bit 2 new pieces.
struct SPhysicsBreakResult {
    uint32_t flags = 0;
    int32_t newEntitiesIndex = -1;
};

// One record's entry of GetSystemInfo: texts as scripts see them (empty: no entry).
struct SPhysicsSystemInfoEntry {
    std::string name;
    std::string state;
    std::string type;
    bool animated = false;
    std::vector<SPhysicsSystemInfoEntry> children;
};

// Stand-ins for the script side the controller calls: "AgentEvent"(owner, code, entity id) and the owner's
// "TestAutodelete"(body name), which accepts when the call succeeds with a non-zero payload. Null: the scripts
// are called.
extern void (*g_pfnPhysicsSystemAgentEvent)(int32_t owner, int32_t code, int32_t entityId);
extern bool (*g_pfnPhysicsSystemScriptAutodelete)(int32_t owner, const char* bodyName);

class CPhysicsSystemController {
public:
    // The piece entity as a map object of the world's grid. Deleting it takes the entity out of the grid
    // and the world and deletes it.
    class CEntityController : public CEntityMapObject {
    public:
        explicit CEntityController(CEntityStaticMesh* mesh);
        ~CEntityController() override;
        CEntityController(const CEntityController&) = delete;
        CEntityController& operator=(const CEntityController&) = delete;
        Vec3 GetPosition() const override;
        CEntity* GetEntity() const override;
        void GetBounds(Vec3& min, Vec3& max) const override;

        CEntityStaticMesh* entity = nullptr;
    };

    struct SHistoryEntry {
        int bodyIndex = 0;
        int childSlot = 0;
    };

    static constexpr int32_t kSubEntityDestroyedEvent = 14;

    explicit CPhysicsSystemController(int32_t ownerId);
    ~CPhysicsSystemController();
    CPhysicsSystemController(const CPhysicsSystemController&) = delete;
    CPhysicsSystemController& operator=(const CPhysicsSystemController&) = delete;

    // True also when the object does not load (scripts test IsDead); then one console line names it.
    bool InitializePhysicSystem(const String& name, const String& pieceGeometry, const SPhysicsRotation& rotation,
                                const Vec3& position, uint32_t chunkMask, uint32_t bodyMask, float massFactor,
                                bool highQuality, bool pieceMeshFlag, bool keepDebris);
    // dt: the frame's time step, for the skeleton drive.
    void Update(float gameTime, float dt = 0.0f);

    SPhysicsBreakResult Break(const SPhysicsForce& info, bool scriptTest, bool dissolveDebris);
    SPhysicsBreakResult BreakPassive(CEntity* entity);
    bool TestAutodelete(bool scriptTest, CPhysicsObject* piece);

    // Script methods.
    CEntity* GetEntity(int index) const;
    int GetEntitiesCount() const { return int(entities.size()); }
    bool IsDead() const { return entities.empty(); }
    String GetEntityNameById(int32_t entityId) const;
    int GetEntityIndexByName(const char* name) const;
    void SetVelocity(const Vec3& v);
    void SetAngularVelocity(const Vec3& v);
    Vec3 GetVelocity() const;
    Vec3 GetAngularVelocity() const;
    static bool HasSurfaceVelocity(CEntity* entity);
    static Vec3 GetSurfaceVelocity(CEntity* entity);
    void Pin(bool value);
    void PinEntity(CEntity* entity, bool value);
    void ApplyForce(const SPhysicsForce& info);
    void UpdateCollisionGroup(uint32_t chunkMask, uint32_t bodyMask);
    void SetOwner(int32_t ownerId);
    void ManualDissolve(float amount);
    void DestroySubMesh(CEntity* entity);
    int HistoryBreaksCount() const { return int(history.size()); }
    int HistoryBreakParentIdx(int i) const;
    int HistoryBreakChildIdx(int i) const;
    void HistoryPush(int bodyIndex, int childSlot) { history.push_back({bodyIndex, childSlot}); }
    std::vector<SPhysicsSystemInfoEntry> GetSystemInfo() const;
    bool IsActive() const;
    void Deactivate();
    int GetObjectState(CEntity* entity, int shapeKey) const;
    static bool IsEntityDeletionDelayed(CEntity* entity);
    bool TrackConstraints(const char* pieceName, float reportInterval, float minSpeed, bool reportReversals,
                          int32_t ownerId, bool angular);
    void TrackRotation(CEntity* entity, float reportInterval, float minLinearSpeed, float minAngularSpeed,
                       float minDuration, const char* axisName);
    // The root piece named after an attachment, placed at the attachment's world transform: its record, or
    // -1 when no root bears the name (then nothing moves).
    int PlacePieceAtAttachment(const char* attachmentName, const Vec3& position, const SPhysicsRotation& rotation);
    // Makes that root a piece entity of its own where the attachment is (the skinned mesh's owner id), unless
    // it is one already; null when there is nothing to make.
    CEntity* CreatePhysicMeshFromAttachment(const char* attachmentName, const Vec3& position,
                                            const SPhysicsRotation& rotation, int32_t meshOwnerId, bool discard);
    void AttachToWorld(float gameTime);
    void DetachFromWorld();
    void DissolveSubMeshes();
    // Called by a static mesh of this owner when its dissolve finishes.
    void OnPieceDissolved() { dissolveFinished = true; }

    // The controller of an owner id, null when none.
    static CPhysicsSystemController* FindByOwner(int32_t ownerId);
    static const std::vector<std::pair<int32_t, CPhysicsSystemController*>>& OwnerMap();
    static void EraseOwner(int32_t ownerId);

    // Makes the skeleton holder over the animation (replacing one made before) and maps the bones.
    CPhysicsSystemSkeleton* CreateSkeleton(std::unique_ptr<IPhysicsSkeletonSource> source, const Vec3& position,
                                           const SPhysicsRotation& rotation, bool teleport);
    // The same over the animated skeleton of that name, made for the owner.
    CPhysicsSystemSkeleton* CreateSkeleton(const String& skeletonName, const Vec3& position,
                                           const SPhysicsRotation& rotation, bool teleport);
    // The skeleton's proxy entity and animated skeleton; null without a skeleton.
    CEntity* GetRootEntity() const;
    CAnimAnimatedSkeleton* GetSkeleton() const;

    // The script methods whose arguments or results are script values (PhysicsSystemScriptApi.cpp).
    void ScriptApplyForce(CForceInfo* info);
    CBreakInfo ScriptBreak(CForceInfo* info, bool scriptTest, bool dissolveDebris);
    CBreakInfo ScriptBreakPassive(CEntity* entity);
    bool ScriptInitializePhysicSystem(const char* objectName, const char* pieceGeometry, const Vec3& position,
                                      const Vec4& rotation, int32_t chunkMask, int32_t bodyMask, float massFactor,
                                      bool highQuality, bool meshFlag, bool keepDebris);
    void ScriptCreateSkeleton(const char* skeletonName, const Vec3& position, const Vec4& rotation, bool teleport);
    void ScriptEnableAnimation(bool enable, bool settle);
    void ScriptSetVelocity(float x, float y, float z) { SetVelocity(Vec3{x, y, z}); }
    void ScriptSetAngularVelocity(float x, float y, float z) { SetAngularVelocity(Vec3{x, y, z}); }
    void ScriptSetOwner(CAgent* agent);
    ScriptObject ScriptGetSystemInfo() const;
    void ScriptPinEntity(bool value, CEntity* entity) { PinEntity(entity, value); }
    void ScriptDynamicAnimationPrepare();
    void ScriptDynamicAnimationCleanup();
    void ScriptDynamicAnimationBreak();
    void ScriptDisableAnimationOnEntity(CEntity* entity);
    ScriptObject ScriptSerializeAnimationState() const;
    void ScriptDeserializeAnimationState(ScriptObject state);

    // Every live controller, in creation order: the world updates them once per frame.
    static const std::vector<CPhysicsSystemController*>& AllControllers();
    // Deletes the pieces, the skeleton and the physics system, and leaves the owner map: the controller is dead
    // (IsDead) but still valid for its script, which may hold it longer.
    void ReleaseSystem();
    // Every controller's ReleaseSystem: the world calls it before it goes, since the pieces are its entities
    // and the systems hold the physics world's bodies and the shared physics resources that follow it.
    static void ReleaseAllSystems();
    static void UpdateAll(float gameTime, float dt);
    void UpdateCollisionGroupForAnimatedMeshes(uint32_t chunkMask, uint32_t bodyMask);
    // Mass, linear and angular damping, friction, restitution of a static mesh's body; a negative value leaves
    // its property as it is. False without such a body.
    static bool SetPhysProperties(CEntity* entity, float mass, float linearDamping, float angularDamping,
                                  float friction, float restitution);

    CPhysicsSystem* system = nullptr;
    std::unique_ptr<CPhysicsSystemSkeleton> skeleton;
    float nextGridUpdate = 0.0f;
    bool pinned = false;
    bool dissolveFinished = false;
    std::vector<CEntityController*> entities;
    int32_t owner = 0;
    std::vector<SHistoryEntry> history;
    String name;
    uint8_t pieceMeshFlag = 0;

private:
    void UpdateGrid(float gameTime);
    int FindPiece(const CEntity* entity) const;
    CEntityStaticMesh* MakePieceEntity(int record, const String& geometry);
    void AddPiece(CEntityStaticMesh* mesh);
    void RemovePieceAt(int index);
    void DestroyParent(int pieceIndex, SPhysicsBreakResult& result);
    // The record of a dynamic piece entity of this system, -1 when it is not one.
    int PieceRecord(CEntity* entity) const;
    void InsertOwner();
    void FillInfo(int record, SPhysicsSystemInfoEntry& out) const;
};
