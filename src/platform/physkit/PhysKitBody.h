// physkit::Body: a rigid body built from a construction record - fixed, keyframed or dynamic.
#pragma once

// A body has an origin (its transform) and a centre of mass given in the origin's frame; every transform
// read or written is the origin's. Fixed bodies never move; keyframed bodies move by the velocity they are
// given, push dynamic bodies and are not pushed; dynamic bodies are simulated. Switching motion type keeps
// the mass and inertia for a later return to dynamic. Velocities are world-space; a body asleep is not
// simulated until something wakes it (a velocity or impulse change, a contact with an active body).

#include <cstdint>

#include "platform/physkit/PhysKit.h"

namespace physkit {

class Shape;
class World;
class Body;

// Told of the contacts of one body during the step, on the stepping thread: a new contact point, a point
// gone, and each step once per touching body while they stay in contact.
class BodyContactListener {
public:
    virtual ~BodyContactListener() = default;
    virtual void OnBodyContactAdded(Body* self, Body* other) = 0;
    virtual void OnBodyContactRemoved(Body* self, Body* other) = 0;
    virtual void OnBodyContactProcess(Body* self, Body* other) = 0;
};

enum MotionType : int32_t {
    MOTION_INVALID = 0,
    MOTION_DYNAMIC = 1,
    MOTION_KEYFRAMED = 4,
    MOTION_FIXED = 5,
};

// Simulation quality: how hard the kit tries against tunnelling. Kept for the owner; all qualities step alike.
enum QualityType : int32_t {
    QUALITY_INVALID = -1,
    QUALITY_FIXED = 0,
    QUALITY_KEYFRAMED = 1,
    QUALITY_DEBRIS = 2,
    QUALITY_MOVING = 3,
    QUALITY_CRITICAL = 4,
    QUALITY_BULLET = 5,
    QUALITY_USER = 6,
    QUALITY_CHARACTER = 7,
    QUALITY_KEYFRAMED_REPORTING = 8,
};

struct BodyCinfo {
    Shape* shape = nullptr;  // required; the body takes a reference
    Vector4 position;
    Quaternion rotation;
    Vector4 linearVelocity;
    Vector4 angularVelocity;
    MotionType motionType = MOTION_DYNAMIC;
    float mass = 1.0f;
    // Diagonal of the inertia tensor in the body's frame; all zero: computed from the shape and the mass.
    Vector4 inertiaDiagonal;
    Vector4 centerOfMass;  // in the origin's frame
    float friction = 0.5f;
    float restitution = 0.4f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float maxLinearVelocity = 200.0f;
    float maxAngularVelocity = 200.0f;
    float gravityFactor = 1.0f;
    QualityType quality = QUALITY_INVALID;
    uint32_t filterInfo = 0;
    const char* name = nullptr;  // copied
    void* userData = nullptr;
};

class Body : public ReferencedObject {
public:
    struct Native;

    // A body with one reference, or null without a shape.
    static Body* Create(const BodyCinfo& info);

    World* GetWorld() const { return m_world; }
    // A number no other body of this run has: a stable key where addresses would give no fixed order.
    uint32_t GetSerial() const { return m_serial; }
    Shape* GetShape() const { return m_shape; }
    // Replaces the collision shape (the body takes a reference, drops the old one); mass and inertia stay.
    void SetShape(Shape* shape);
    // A body with its rotation locked is never turned by contacts or impulses (characters).
    void SetRotationLocked(bool locked);
    bool IsRotationLocked() const { return m_rotationLocked; }
    const char* GetName() const { return m_name; }
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* data) { m_userData = data; }
    uint32_t GetFilterInfo() const { return m_filterInfo; }
    // In a world, the body's pairs are re-filtered at once.
    void SetFilterInfo(uint32_t info);

    Transform GetTransform() const;
    // The pose at a time between the world's two kept pose times (clamped to them), interpolated.
    Transform GetTransformAt(float time) const;
    Vector4 GetPosition() const;
    Quaternion GetRotation() const;
    void SetTransform(const Transform& transform);
    void SetPosition(const Vector4& position);
    void SetRotation(const Quaternion& rotation);
    // The centre of mass in world space and in the origin's frame.
    Vector4 GetCenterOfMassInWorld() const;
    Vector4 GetCenterOfMassLocal() const { return m_centerOfMass; }

    Vector4 GetLinearVelocity() const;
    Vector4 GetAngularVelocity() const;
    void SetLinearVelocity(const Vector4& velocity);
    void SetAngularVelocity(const Vector4& velocity);
    // The velocity of the body's material at a world point.
    Vector4 GetPointVelocity(const Vector4& point) const;
    void ApplyLinearImpulse(const Vector4& impulse);
    void ApplyAngularImpulse(const Vector4& impulse);
    void ApplyPointImpulse(const Vector4& impulse, const Vector4& point);

    MotionType GetMotionType() const { return m_motionType; }
    void SetMotionType(MotionType type);
    float GetMass() const { return m_mass; }
    void SetMass(float mass);
    QualityType GetQualityType() const { return m_quality; }
    void SetQualityType(QualityType quality) { m_quality = quality; }

    float GetFriction() const;
    void SetFriction(float friction);
    float GetRestitution() const;
    void SetRestitution(float restitution);
    float GetLinearDamping() const;
    float GetAngularDamping() const;
    void SetDamping(float linear, float angular);
    // The speeds below which the body counts as resting and may fall asleep (the library's defaults are 0.8 m/s
    // and 1 rad/s).
    void SetSleepingSpeeds(float linear, float angular);
    float GetMaxLinearVelocity() const { return m_maxLinearVelocity; }
    void SetMaxLinearVelocity(float speed);
    float GetMaxAngularVelocity() const { return m_maxAngularVelocity; }
    void SetMaxAngularVelocity(float speed);
    float GetGravityFactor() const { return m_gravityFactor; }
    void SetGravityFactor(float factor);

    // A conveyor surface: while enabled, the body's contacts carry what touches it along the world velocity
    // (tangential part) while the body itself stays put. Applied to new and existing contacts every step.
    void SetSurfaceVelocity(const Vector4& velocity) { m_surfaceVelocity = velocity; }
    const Vector4& GetSurfaceVelocity() const { return m_surfaceVelocity; }
    void SetSurfaceVelocityEnabled(bool enabled);
    bool IsSurfaceVelocityEnabled() const { return m_surfaceVelocityEnabled; }
    // One listener of the body's contacts, or null; the caller keeps it alive while set.
    void SetContactListener(BodyContactListener* listener);
    BodyContactListener* GetContactListener() const { return m_contactListener; }

    bool IsActive() const;
    void Activate();
    void Deactivate();

    Native* GetNative() const { return m_native; }

private:
    friend class World;
    friend struct BodyAccess;
    Body() = default;
    ~Body() override;
    // A body's block (the body, its record and its library body) comes from the kit's pool of body blocks.
    static void operator delete(void* block);

    // What the world reads of every body at every step comes first, on one cache line.
    Native* m_native = nullptr;
    World* m_world = nullptr;
    MotionType m_motionType = MOTION_DYNAMIC;
    float m_maxLinearVelocity = 200.0f;
    float m_maxAngularVelocity = 200.0f;
    uint32_t m_serial = 0;
    Shape* m_shape = nullptr;
    char* m_name = nullptr;
    void* m_userData = nullptr;
    uint32_t m_filterInfo = 0;
    QualityType m_quality = QUALITY_INVALID;
    float m_mass = 1.0f;
    Vector4 m_inertia;
    Vector4 m_centerOfMass;
    float m_gravityFactor = 1.0f;
    bool m_rotationLocked = false;
    bool m_surfaceVelocityEnabled = false;
    Vector4 m_surfaceVelocity;
    BodyContactListener* m_contactListener = nullptr;
};

}  // namespace physkit
