// CPhysicsWater: the physics world's water volumes, the bodies floating in them and their buoyancy.
#pragma once

// Each water volume is an oriented box phantom on the phantom layer 19 whose top face is the surface. The kit
// tells the water which bodies begin and end overlapping a box (on the stepping thread, under the lock);
// after every world step Update pushes the floating bodies up and along the current and tells the box's
// script owner when a body enters or leaves the water and when a particle hits it. A body in several boxes
// is handled by the first box in id order. Characters get events but no force. Floating bodies are keyed by
// the kit body's serial, so they are walked in one fixed order. Script calls and Update: main thread.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "core/ScriptHandle.h"
#include "core/Vec.h"
#include "physics/PhysicsPhantom.h"
#include "platform/physkit/PhysKitPhantom.h"

class CPhysicsWorld;
struct SPhysicsRotation;

// Event code GAMEPLAY of the scripts' agent events, with the texts that say what happened.
constexpr int32_t EVENT_PHYSICS_GAMEPLAY = 23;

// Scripts reach a water box as "CPhysicsWater" through its handle, which reads null once the box is destroyed.
class CPhysicsWaterPhantom : public IPhantom, public CScriptHandleTarget {
public:
    CPhysicsWaterPhantom() = default;
    ~CPhysicsWaterPhantom() override;
    CPhysicsWaterPhantom(const CPhysicsWaterPhantom&) = delete;
    CPhysicsWaterPhantom& operator=(const CPhysicsWaterPhantom&) = delete;

    bool IsTrigger() const override { return false; }
    int32_t GetOwner() const override { return ownerObjectId; }

    void SetEnabled(bool enabled) { flags = uint8_t(enabled ? (flags | kEnabled) : (flags & ~kEnabled)); }
    bool IsEnabled() const { return (flags & kEnabled) != 0; }
    uint32_t GetId() const { return waterId; }
    // Stored as given: no relative conversion.
    void SetDensity(float value) { density = value; }
    // World space, stored as given.
    void SetFlow(const Vec3& value) { flow = value; }

    static constexpr uint8_t kEnabled = 1;
    static constexpr uint8_t kRelativeDensity = 4;

    physkit::Phantom* phantom = nullptr;
    uint32_t waterId = 0;
    int32_t ownerObjectId = -1;
    Vec3 flow = {0.0f, 0.0f, 0.0f};
    // The top face's plane: normal . p + distance = 0, normal pointing out of the water.
    Vec3 surfaceNormal = {0.0f, 0.0f, 1.0f};
    float surfaceDistance = 0.0f;
    float linearDrag = 0.0f;
    float angularDrag = 0.0f;
    float density = 1.0f;
    uint8_t flags = 0;
};

class CPhysicsWater : public physkit::PhantomListener {
public:
    struct SFloatingEntity {
        physkit::Body* body = nullptr;
        float volume = 0.0f;
        float sizeSq = 0.0f;
        uint16_t overlapCount = 0;
        bool isCharacter = false;
        uint32_t prevStamp = 0;
        uint32_t waterId = 0;
        int32_t ownerObjectId = -1;
        uint32_t stamp = 0;
    };
    struct SParticleHit {
        int32_t ownerObjectId;
        int32_t emitterAgentId;
        Vec3 position;
    };

    // A closed convex mesh with outward triangles standing in for a primitive shape: what its submerged part is
    // clipped from.
    struct SProxyMesh {
        std::vector<Vec3> vertices;
        std::vector<std::array<int32_t, 3>> triangles;
    };
    // The signed volume below a plane and its moment (the sum of volume times centre), summed over triangles.
    struct SSubmergedMoment {
        float volume = 0.0f;
        Vec3 moment = {0.0f, 0.0f, 0.0f};
    };

    CPhysicsWater() = default;
    ~CPhysicsWater() override;
    CPhysicsWater(const CPhysicsWater&) = delete;
    CPhysicsWater& operator=(const CPhysicsWater&) = delete;

    // A water box of the half extents at the pose, added to the physics world with the next id. A density
    // value of 0 or below is relative: the water is 1 / |value| times as dense as each body in it. Null when
    // the box cannot be built.
    CPhysicsWaterPhantom* CreatePhantom(const Vec3& position, const SPhysicsRotation& rotation, const Vec3& halfExtents,
                                        const Vec3& localFlow, float density, float linearDrag, float angularDrag,
                                        int32_t ownerObjectId);
    // Unknown ids do nothing.
    void DestroyPhantom(uint32_t id);
    CPhysicsWaterPhantom* GetPhantom(uint32_t id) const;
    // Deletes every box and forgets the floating bodies and particle hits (the level is cleared).
    void ClearFloatingEntities();
    void AddParticleHit(const SParticleHit& hit);
    // After each world step: buoyancy for dt = simulatedTime, then the events.
    void Update(float simulatedTime);
    // Whether the floating table holds the body of that kit serial.
    bool HasEntry(uint32_t serial) const;

    // The volume of a shape by its kind's formula (0 for kinds that do not float).
    static float GetShapeVolume(const physkit::Shape* shape);
    // Appends the 8 corners of the box and its 12 triangles.
    static void BuildBoxMesh(const Vec3& centre, const Vec3& halfExtents, SProxyMesh& out);
    // Appends an octahedron whose faces are split in four, the edge midpoints pushed out onto the sphere: 30
    // vertices, 32 triangles.
    static void BuildSphereMesh(const Vec3& centre, float radius, SProxyMesh& out);
    // Adds the part of one outward triangle below the plane, fanned to the reference point, to the moment;
    // heights are the corners' signed distances above the plane. Over a closed mesh the sum is the submerged
    // volume and its moment.
    static void AccumulateSubmergedMoment(const Vec3 (&corners)[3], const float (&heights)[3], const Vec3& reference,
                                          SSubmergedMoment& moment);

    void OnPhantomOverlapBegin(physkit::Phantom* phantom, physkit::Body* body) override;
    void OnPhantomOverlapEnd(physkit::Phantom* phantom, physkit::Body* body) override;

    // The world whose kit world holds the boxes (set by the physics world).
    CPhysicsWorld* physicsWorld = nullptr;
    uint32_t updateCounter = 0;
    std::map<uint32_t, CPhysicsWaterPhantom*> phantoms;
    uint32_t phantomCount = 0;
    std::map<uint32_t, SFloatingEntity> floating;  // by body serial
    std::vector<SParticleHit> particleHits;

private:
    void Push(const CPhysicsWaterPhantom& water, SFloatingEntity& entry, float gravity, float dt);
    void Report(const SFloatingEntity& entry, const char* what);

    std::mutex m_lock;
};

// The volume of the body's shape below the plane (normal . p + distance = 0, normal pointing up out of the
// water) and the centre of that volume in world space; 0 and the origin when nothing is below.
float PhysicsSubmergedVolume(const physkit::Body* body, const Vec3& normal, float distance, Vec3& centre);
