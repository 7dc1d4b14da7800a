// Path animators: CAnimPath moves level objects along a keyframed path; CAnimPathManager owns them by id.
#pragma once

// A path is made from a script table and driven by scripts through the manager's static functions, which take
// the path's id first. Every frame the world tick calls CAnimPathManager::Update, which advances the active
// paths: each one moves its controlled objects kinematically (entity, agent or part transforms) or, in
// velocity mode, gives the physics bodies of breakable objects the velocities that carry them onto the path in
// this frame's physics step. The path's script object hears "OnPathStarted" and "OnPathCompleted" and has its
// Deactivate method called when the path finishes.
//
// Quaternions are (w, x, y, z) in the engine's Vec4, as elsewhere; the rotation curve stores (x, y, z, w).
// Ids start at 1 and are never reused. Unknown ids make setters do nothing and getters return -1.
// Main thread only: script callbacks made during Update may activate, deactivate or delete paths.

#include <cstdint>

#include "anim/CurveClasses.h"
#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/Vec.h"
#include "script/host/ScriptObject.h"

class CAnimEventCursor;
class CAnimEventList;
class CPhysicsSystemController;

class CAnimPath {
public:
    // Flag bits.
    static constexpr uint32_t FLAG_ACTIVE = 0x1;
    static constexpr uint32_t FLAG_USE_VELOCITY = 0x2;
    static constexpr uint32_t FLAG_USE_SELECTED_MESH = 0x4;
    static constexpr uint32_t FLAG_LOOP = 0x8;
    static constexpr uint32_t FLAG_RESTART_ON_LOOP = 0x10;
    static constexpr uint32_t FLAG_ENABLE_PATH_START_EVENTS = 0x20;
    static constexpr uint32_t FLAG_SET_TANGENT_ORIENTATION = 0x40;
    static constexpr uint32_t FLAG_SET_TANGENT_ORIENTATION_USE_OBJ_ORIENT = 0x80;
    static constexpr uint32_t FLAG_USE_ANIMPATH_POSITION = 0x100;
    static constexpr uint32_t FLAG_USE_WORLD_POSITION = 0x200;

    // Curves sample every path with this many points.
    static constexpr int32_t kCurveSampleCount = 256;
    // The angular damping a body keeps once a path lets go of it.
    static constexpr float kRestAngularDamping = 0.05f;

    // One object the path moves: its script object id (found with the scripts' GetById), the entity moved when
    // neither a controller nor an agent moves it (with UseSelectedMesh: the selected part's entity; 0 for none)
    // and its breakable object's controller, or null.
    struct CControlledObject {
        int32_t objectId = 0;
        int32_t entityId = 0;
        CPhysicsSystemController* controller = nullptr;
    };

    using CurvePath = Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe>;
    using CurveRotation = Ptr<CCurveQuaternion, PtrGuardianMultiThreadsUnsafe>;
    using CurveSpeed = Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe>;

    explicit CAnimPath(const ScriptObject& object);
    // Frees the cursor (and its private event list); the curves are released.
    ~CAnimPath();
    CAnimPath(const CAnimPath&) = delete;
    CAnimPath& operator=(const CAnimPath&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);

    // Fills the path from a template table (duration, flags, curves, speed, events).
    void InitFromTemplate(const ScriptObject& templ);
    // Rebuilds the position and rotation curves from P."Verts" (fewer than two vertices: empty curves).
    void CreatePath(const ScriptObject& table);
    // Replaces the speed curve by the shared curve of S."Speed"; none when the text is missing or bad.
    void CreateSpeed(const ScriptObject& table);
    void AddControlledObject(int32_t objectId, int32_t entityId, CPhysicsSystemController* controller);
    void RemoveControlledObject(int32_t objectId);
    void ClearControlledObjects();
    void UseSelectedMesh(const String& name);
    void SetEventsReceiverId(int32_t receiverId);

    void Activate();
    void Deactivate();
    // One frame of play: moves the time towards the target by step / duration.
    void Advance(float step);
    // Sets the time, moves the event cursor (a jump when manual), evaluates and moves the objects.
    void ApplyTime(float t, bool manual);
    // The position and orientation at path time t.
    void Evaluate(float t, Vec3& outPosition, Vec4& outOrientation);

    bool HasFlag(uint32_t flag) const { return (flags & flag) != 0; }
    void SetFlag(uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }

    TDynArray<CControlledObject, TaggedAllocator<MEMTAG_DYNARRAY>> controlledObjects;
    TDynArray<Vec4, TaggedAllocator<MEMTAG_DYNARRAY>> originalOrientations;
    ScriptObject scriptObject;
    CurvePath pathCurve;
    CurveRotation rotationCurve;
    CurveSpeed speedCurve;
    Vec4 orientation{1.0f, 0.0f, 0.0f, 0.0f};
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 tangentUp{0.0f, 0.0f, 1.0f};
    String selectedMesh;
    CAnimEventCursor* eventCursor = nullptr;
    float time = 0.0f;
    float target = 1.0f;
    float duration = 0.0f;
    bool arrived = false;
    uint32_t flags = 0;
    // The id the manager gave the path (0 until it is registered).
    int32_t id = 0;

private:
    void FireStarted();
    void FireCompleted();
    int32_t GetScriptObjectId() const;
    // The entity of the controller's part named selectedMesh, 0 without controller or part.
    int32_t SelectedMeshEntity(CPhysicsSystemController* controller) const;
    void ApplyKinematic();
    void ApplyVelocity();
};

class CAnimPathManager {
public:
    struct CEntry {
        int32_t id;
        CAnimPath* path;
    };
    using Table = TDynArray<CEntry, TaggedAllocator<MEMTAG_DYNARRAY>>;

    // --- Engine operations ---
    // Advances every active path: velocity paths by physicsDt, the others by dt.
    static void Update(float dt, float physicsDt);
    // The table entry with the id, or End() when there is none.
    static CEntry* FindById(int32_t id);
    static CEntry* End();
    // The path of the id, or null.
    static CAnimPath* GetPath(int32_t id);
    // Deletes every path; ids keep counting.
    static void DeleteAll();
    // Deletes every path and starts the ids at 1 again, as at start-up.
    static void Shutdown();
    static uint32_t GetPathCount();
    static uint32_t GetActiveCount();
    // Whether the path is (still) in the table under the id; reads nothing of a deleted path.
    static bool IsLive(int32_t id, const CAnimPath* path);

    // --- Script functions ---
    static int32_t CreateFromTemplate(const ScriptObject& object, const ScriptObject& templ);
    static void Delete(int32_t id);
    static void Activate(int32_t id);
    static void Deactivate(int32_t id);
    static void CreatePath(int32_t id, const ScriptObject& table);
    static void CreateSpeed(int32_t id, const ScriptObject& table);
    static void AddControlledObject(int32_t id, int32_t objectId, int32_t entityId,
                                    CPhysicsSystemController* controller);
    static void RemoveControlledObject(int32_t id, int32_t objectId);
    static void ClearControlledObjects(int32_t id);
    static void SetProgress(int32_t id, float t, bool manual);
    // Writes the position into the vector's "X", "Y", "Z" and the orientation into the quaternion's
    // "W", "X", "Y", "Z".
    static void GetCurrentPositionAndOrientation(int32_t id, const ScriptObject& vector,
                                                 const ScriptObject& quaternion);
    static void SetTime(int32_t id, float t);
    static float GetTime(int32_t id);
    static void SetTarget(int32_t id, float t);
    static float GetTarget(int32_t id);
    static void SetDuration(int32_t id, float seconds);
    static float GetDuration(int32_t id);
    static void UseSelectedMesh(int32_t id, const String& name);
    static void SetEventsReceiverId(int32_t id, int32_t receiverId);
};
