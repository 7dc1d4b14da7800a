// CPhysicsObject and its kinds: the physical body of one entity - static, static premade and dynamic.
#pragma once

// An entity moves, pins, pushes and queries its body only through its object. Engine rotations are
// quaternions (w, x, y, z) that turn the other way from the kit's: engine = kit with the vector negated.
// The object's `info` is the user data of every body it owns.

#include <cstdint>
#include <vector>

#include "core/String.h"
#include "core/Vec.h"
#include "physics/PhysicsRotation.h"
#include "physics/PhysicsUserData.h"
#include "platform/physkit/PhysKitBody.h"

class CPhysicsShapeRes;
class CPhysicsSurfaceVelocity;
class CPhysicsWorld;
class CPhysicsObjectDynamic;

// The decal a triangle collection is for: the chunk wanted, its key group and the mesh shape's identity.
struct SPhysicsDecalTarget {
    uint32_t keyGroup = 0;
    uint32_t chunkIndex = 0;
    uintptr_t shapeTag = 0;
};

class CPhysicsObject {
public:
    CPhysicsObject() = default;
    virtual ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    virtual void GetTransform(Vec3& position, SPhysicsRotation& rotation) const = 0;
    virtual void GetPosition(Vec3& position) const = 0;
    virtual void GetRotation(SPhysicsRotation& rotation) const = 0;
    virtual void GetCenterOfMass(Vec3& point) const { GetPosition(point); }
    virtual void GetCenterOfMassLocal(Vec3& point) const { (void)point; }
    virtual CPhysicsShapeRes* GetShapeResource() const { return nullptr; }
    virtual void SetTransform(const Vec3& position, const SPhysicsRotation& rotation) {
        (void)position;
        (void)rotation;
    }
    virtual void SetPosition(const Vec3& position) { (void)position; }
    // Re-aims the surface velocity by the new rotation.
    virtual void SetRotation(const SPhysicsRotation& rotation);
    virtual void AddToWorld(CPhysicsWorld* world) { (void)world; }
    virtual void RemoveFromWorld(CPhysicsWorld* world) { (void)world; }
    virtual void ApplyPointImpulse(const Vec3& point, const Vec3& impulse) {
        (void)point;
        (void)impulse;
    }
    virtual void ApplyLinearImpulse(const Vec3& impulse) { (void)impulse; }
    virtual physkit::Body* GetRigidBody() { return nullptr; }
    virtual const physkit::Body* GetRigidBodyConst() const { return nullptr; }
    virtual CPhysicsObjectDynamic* AsDynamic() { return nullptr; }

    // Pinning and velocities act on GetRigidBody; fixed bodies ignore them and read zero.
    void SetPinned(bool pinned);
    bool IsKeyframedOrFixed() const;
    void SetLinearVelocity(float x, float y, float z);
    Vec3 GetLinearVelocity() const;
    void SetAngularVelocity(float x, float y, float z);
    Vec3 GetAngularVelocity() const;
    void SetMaxLinearVelocity(float speed);
    float GetMaxLinearVelocity() const;
    void SetMaxAngularVelocity(float speed);
    float GetMaxAngularVelocity() const;
    void SetAngularDamping(float damping);
    void ClearLinearDamping();

    // Makes the body a conveyor of v (in the body's frame; handed on unrotated), enabled.
    void EnableSurfaceVelocity(const Vec3& v);
    Vec3 GetSurfaceVelocity() const;
    bool HasSurfaceVelocity() const;
    void SetSurfaceVelocityEnabled(bool enabled);
    // A level mesh (kind 1) whose first chunk's material has a surface velocity becomes a conveyor.
    void ApplyMaterialSurfaceVelocity();
    // (new system group << 16) | the mask's lowest layer.
    static uint32_t MakeFilterInfo(uint32_t layerMask);

    // Appends, three points each, the triangles of the target's chunk that a box (full extents, placed by
    // the transform) touches.
    void CollectDecalTriangles(const Vec3& size, const physkit::Transform& transform, const SPhysicsDecalTarget& target,
                               std::vector<Vec3>& out);

    CPhysicsEntityInfo info;
    CPhysicsSurfaceVelocity* surfaceVelocity = nullptr;
    Vec3 localSurfaceVelocity = {0.0f, 0.0f, 0.0f};

protected:
    // The world velocity: localSurfaceVelocity turned by the kit rotation.
    void AimSurfaceVelocity(const physkit::Quaternion& kitRotation);
};

class CPhysicsObjectStatic : public CPhysicsObject {
public:
    CPhysicsObjectStatic() = default;
    ~CPhysicsObjectStatic() override;

    void GetTransform(Vec3& position, SPhysicsRotation& rotation) const override;
    void GetPosition(Vec3& position) const override;
    void GetRotation(SPhysicsRotation& rotation) const override;
    CPhysicsShapeRes* GetShapeResource() const override { return shapeResource; }
    void SetTransform(const Vec3& position, const SPhysicsRotation& rotation) override;
    void SetPosition(const Vec3& position) override;
    void SetRotation(const SPhysicsRotation& rotation) override;
    void AddToWorld(CPhysicsWorld* world) override;
    void RemoveFromWorld(CPhysicsWorld* world) override;
    physkit::Body* GetRigidBody() override { return body; }
    const physkit::Body* GetRigidBodyConst() const override { return body; }

    // A fixed body of the named shape resource's list shape (friction 1, restitution 1).
    bool CreateFromShape(const String& shapeName, const Vec3& position, const SPhysicsRotation& rotation);
    // A fixed box (full extents) on the lowest layer of the mask.
    bool CreateBlocker(const SPhysicsRotation& rotation, const Vec3& position, const Vec3& size, uint32_t layerMask);
    void UpdateBlocker(const Vec3& size);

    physkit::Body* body = nullptr;
    CPhysicsShapeRes* shapeResource = nullptr;

protected:
    bool CreateFixedBody(physkit::Shape* shape, const Vec3& position, const SPhysicsRotation& rotation);
    // The other bodies the object moves with its own (the premade body).
    virtual void ForEachExtraBody(void (*action)(physkit::Body*, void*), void* context) {
        (void)action;
        (void)context;
    }
};

// The level loader's step for the level geometry: a static object of the level's shape at the origin, info
// kind 1 with category 0x10000000, its material surface velocity applied. Null when the shape cannot be made.
CPhysicsObjectStatic* CreateLevelGeometryObject(const String& levelName, CEntityBase* entity);

// The body record of a loaded physics system that a dynamic object points at.
struct SPhysicsBodyRecord {
    physkit::Body* body = nullptr;
    CPhysicsObjectDynamic* owner = nullptr;
};

// What a dynamic object needs of its physics system.
class IPhysicsObjectSystem {
public:
    virtual ~IPhysicsObjectSystem() = default;
    virtual SPhysicsBodyRecord* GetBodyRecord(int index) = 0;
    virtual CPhysicsShapeRes* GetShapeResource() = 0;
    virtual void AddBodyToWorld(int index, CPhysicsWorld* world) = 0;
    virtual void RemoveBodyFromWorld(int index, CPhysicsWorld* world) = 0;
};

class CPhysicsObjectDynamic : public CPhysicsObject {
public:
    CPhysicsObjectDynamic(int bodyIndex, IPhysicsObjectSystem* system);
    ~CPhysicsObjectDynamic() override;

    void GetTransform(Vec3& position, SPhysicsRotation& rotation) const override;
    void GetPosition(Vec3& position) const override;
    void GetRotation(SPhysicsRotation& rotation) const override;
    void GetCenterOfMass(Vec3& point) const override;
    void GetCenterOfMassLocal(Vec3& point) const override;
    CPhysicsShapeRes* GetShapeResource() const override;
    void SetTransform(const Vec3& position, const SPhysicsRotation& rotation) override;
    void SetPosition(const Vec3& position) override;
    void SetRotation(const SPhysicsRotation& rotation) override;
    void AddToWorld(CPhysicsWorld* world) override;
    void RemoveFromWorld(CPhysicsWorld* world) override;
    void ApplyPointImpulse(const Vec3& point, const Vec3& impulse) override;
    void ApplyLinearImpulse(const Vec3& impulse) override;
    physkit::Body* GetRigidBody() override;
    const physkit::Body* GetRigidBodyConst() const override;
    CPhysicsObjectDynamic* AsDynamic() override { return this; }

    IPhysicsObjectSystem* system = nullptr;
    int bodyIndex = -1;
    physkit::Transform localToBody;
    physkit::Transform bodyModelTransform;

private:
    physkit::Transform ModelTransform() const;
    void SetModelTransform(const physkit::Transform& model);
};

// The engine's shape resources by name (one reference each; release with Release). Null when none loads.
CPhysicsShapeRes* GetPhysicsShapeResource(const String& name);
