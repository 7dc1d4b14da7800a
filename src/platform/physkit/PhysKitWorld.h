// physkit::World: the simulation world - bodies, the collision filter, fixed steps and ray casts.
#pragma once

// A world simulates its bodies by one fixed step per Step call with the solver settings of its construction
// record. The broad-phase volume is a box centred on the origin; a body that leaves it is handled by the
// border behaviour (made fixed by default) and reported to the border listener after the step. Rays carry a
// filter information that the world's filter tests against bodies and list children; hits report the body,
// the fraction along the ray, the world normal and the path of shape keys from the root shape.

#include <cstdint>
#include <vector>

#include "platform/physkit/PhysKit.h"

namespace physkit {

class Body;
class CollisionFilter;
class Constraint;
class Phantom;
class Shape;

enum BorderBehaviour : int32_t {
    BORDER_ASSERT = 0,
    BORDER_FIX_ENTITY = 1,
    BORDER_REMOVE_ENTITY = 2,
    BORDER_DO_NOTHING = 3,
};

struct WorldCinfo {
    Vector4 gravity = {0.0f, 0.0f, -9.81f, 0.0f};
    float broadPhaseWorldSize = 1000.0f;  // edge of the cube centred on the origin
    int solverIterations = 4;
    float solverTau = 0.6f;
    float solverDamping = 1.0f;
    BorderBehaviour borderBehaviour = BORDER_ASSERT;
    float expectedMaxLinearVelocity = 200.0f;
    float expectedMinDeltaTime = 1.0f / 30.0f;
};

enum ActivationMode : int32_t {
    ADD_ACTIVE = 0,
    ADD_INACTIVE = 1,
};

// What a world tells its listeners, on the stepping thread after each step (removals at once).
struct ContactPointEvent {
    Body* bodyA = nullptr;
    Body* bodyB = nullptr;
    Vector4 position;
    // The normal on B's surface, pointing towards A.
    Vector4 normal;
    // (velocity of A - velocity of B) at the point along the normal, when the point appeared (before the
    // solver ran): negative when the bodies approach.
    float projectedVelocity = 0.0f;
};

class WorldListener {
public:
    virtual ~WorldListener() = default;
    virtual void OnContactPointAdded(const ContactPointEvent& event) { (void)event; }
    virtual void OnContactPointRemoved(Body* bodyA, Body* bodyB) {
        (void)bodyA;
        (void)bodyB;
    }
    // A body starts or stops being simulated (joining a world awake counts as activation).
    virtual void OnBodyActivated(Body* body) { (void)body; }
    virtual void OnBodyDeactivated(Body* body) { (void)body; }
    // Before the body leaves the world (its contact removals and its constraints' removals come first).
    virtual void OnBodyRemoved(Body* body) { (void)body; }
    virtual void OnConstraintAdded(Constraint* constraint) { (void)constraint; }
    virtual void OnConstraintRemoved(Constraint* constraint) { (void)constraint; }
    // After the step in which the solver broke it.
    virtual void OnConstraintBroken(Constraint* constraint) { (void)constraint; }
    virtual void OnConstraintRepaired(Constraint* constraint) { (void)constraint; }
};

// Told, after the step, of each body that left the broad-phase volume (after the border behaviour).
class BorderListener {
public:
    virtual ~BorderListener() = default;
    virtual void OnBodyLeftBroadPhase(Body* body) = 0;
};

constexpr int kMaxShapeKeyDepth = 8;
constexpr int32_t kInvalidShapeKey = -1;

struct RayInput {
    Vector4 from;
    Vector4 to;
    uint32_t filterInfo = 0;
    bool enableShapeCollectionFilter = true;
};

struct RayHit {
    float fraction = 1.0f;
    Vector4 normal;
    // What was hit: a body (broad-phase type 1) or a phantom (type 2).
    Body* body = nullptr;
    Phantom* phantom = nullptr;
    // The leaf shape hit (a convex shape or a mesh).
    Shape* shape = nullptr;
    // One key per level from the root shape, then kInvalidShapeKey.
    int32_t shapeKeys[kMaxShapeKeyDepth] = {-1, -1, -1, -1, -1, -1, -1, -1};

    bool HasHit() const { return body != nullptr || phantom != nullptr; }
};

enum SupportState : int32_t {
    SUPPORT_UNSUPPORTED = 0,
    SUPPORT_SLIDING = 1,
    SUPPORT_SUPPORTED = 2,
};

struct SupportInfo {
    SupportState state = SUPPORT_UNSUPPORTED;
    // The mean velocity of the supporting bodies at the support points.
    Vector4 velocity;
    // The mean angular velocity of the supporting bodies.
    Vector4 angularVelocity;
    // A supporting body that is keyframed (a moving platform), else null.
    Body* keyframedSupport = nullptr;
};

struct ClosestPoint {
    float distance = 0.0f;
    Vector4 position;
    // Points from the obstacle towards the queried shape.
    Vector4 normal;
    Body* body = nullptr;
};

class World : public ReferencedObject {
public:
    struct Native;

    static World* Create(const WorldCinfo& info);

    void SetGravity(const Vector4& gravity);
    Vector4 GetGravity() const;
    const WorldCinfo& GetCinfo() const { return m_cinfo; }

    // Takes a reference to the filter (null: everything collides) and re-filters every pair.
    void SetCollisionFilter(CollisionFilter* filter);
    CollisionFilter* GetCollisionFilter() const { return m_filter; }
    void SetBorderListener(BorderListener* listener) { m_borderListener = listener; }

    // Adds the body (the world takes a reference), awake or asleep. False when it is in a world already.
    bool AddBody(Body* body, ActivationMode mode = ADD_ACTIVE);
    // Removes the body and drops the world's reference. False when it is not in this world.
    bool RemoveBody(Body* body);
    int GetBodyCount() const { return int(m_bodies.size()); }
    Body* GetBody(int index) const { return m_bodies[index]; }
    // Constraints: both bodies must be in this world; the world takes a reference.
    bool AddConstraint(Constraint* constraint);
    bool RemoveConstraint(Constraint* constraint);
    int GetConstraintCount() const { return int(m_constraints.size()); }

    // Phantoms: the world takes a reference while the phantom is in it.
    bool AddPhantom(Phantom* phantom);
    bool RemovePhantom(Phantom* phantom);
    int GetPhantomCount() const { return int(m_phantoms.size()); }

    // Re-tests every pair of the body after a change of its filter information or its list children.
    void UpdateCollisionFilterOnBody(Body* body);

    void AddWorldListener(WorldListener* listener);
    void RemoveWorldListener(WorldListener* listener);

    // One fixed step of dt seconds.
    void Step(float dt);
    // A step in two halves: integrate (solve and move the bodies by dt, the clock stays), then collide
    // (find contacts, islands and sleepers) and advance the clock by the integrated dt. Step is both in one.
    void StepIntegrate(float dt);
    void StepCollideAndAdvanceTime();
    bool IsIntegrationPending() const { return m_pendingDt > 0.0f; }
    float GetCurrentTime() const { return m_currentTime; }
    // Bodies keep their poses before and after the last integration, at these times.
    float GetPoseTimeBefore() const { return m_poseTimeBefore; }
    float GetPoseTimeAfter() const { return m_poseTimeAfter; }

    // What holds the body up along `up`: supported on a surface no steeper than maxSlope (radians) from up,
    // sliding on a steeper one that still faces up, else unsupported. Contacts are asked first, then a short
    // ray down from the bottom of the body.
    SupportState GetSupport(const Body* body, const Vector4& up, float maxSlope, SupportInfo& out) const;
    // The deepest (or nearest touching) point between the shape placed by transform and the world's bodies
    // other than `ignore`, filtered with filterInfo: false when the shape touches nothing.
    bool GetClosestPoint(const Shape* shape, const Transform& transform, uint32_t filterInfo, const Body* ignore,
                         ClosestPoint& out) const;

    // Every mesh triangle of the body that the shape placed by transform touches, once each: the mesh shape
    // (the parent of the triangle) and the key (sub-part << 16) | triangle. Convex parts give no hit.
    struct PenetrationHit {
        const Shape* parentShape = nullptr;
        uint32_t shapeKey = 0;
    };
    void GetPenetrations(const Shape* shape, const Transform& transform, const Body* body,
                         std::vector<PenetrationHit>& out) const;

    // The closest hit; false (and out untouched but for its defaults) when nothing is hit.
    bool CastRay(const RayInput& input, RayHit& out) const;
    // Every hit, in no particular order; out is cleared first.
    void CastRayAll(const RayInput& input, std::vector<RayHit>& out) const;

    Native* GetNative() const { return m_native; }

private:
    World() = default;
    ~World() override;
    // Keeps each body's pose before the step and moves the keyframed bodies by their velocities.
    void KeepPoses(float dt);
    void ClampVelocities();
    void ApplyBorder();
    void HandleLeaving(const std::vector<Body*>& leaving);
    friend struct WorldEvents;
    friend class Constraint;

    std::vector<WorldListener*> m_listeners;
    float m_pendingDt = 0.0f;
    float m_poseTimeBefore = 0.0f;
    float m_poseTimeAfter = 0.0f;

    WorldCinfo m_cinfo;
    CollisionFilter* m_filter = nullptr;
    BorderListener* m_borderListener = nullptr;
    std::vector<Body*> m_bodies;
    std::vector<Phantom*> m_phantoms;
    std::vector<Constraint*> m_constraints;
    float m_currentTime = 0.0f;
    Native* m_native = nullptr;
};

}  // namespace physkit
