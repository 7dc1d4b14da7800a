// physkit::Constraint: ball-and-socket, limited-hinge and ragdoll-cone joints between two bodies that may break.
#pragma once

// A constraint holds its two bodies (one reference each) and joins them at a world pivot given when it is
// made. With a breaking threshold it breaks when the solver needs a larger impulse than that to hold it; a
// broken constraint stops acting until repaired. The world tells its listeners when constraints are added,
// removed, broken or repaired; a body leaving the world takes its constraints out first.

#include "platform/physkit/PhysKit.h"

namespace physkit {

class Body;
class World;

class Constraint : public ReferencedObject {
public:
    struct Native;

    // A joint of a and b at the world point; null without two distinct bodies.
    static Constraint* CreateBallAndSocket(Body* a, Body* b, const Vector4& pivot);
    // A hinge about the Z axis of the joint frames (each in its body's space), limited to [minAngle, maxAngle].
    static Constraint* CreateLimitedHinge(Body* a, Body* b, const Transform& frameInA, const Transform& frameInB,
                                          float minAngle, float maxAngle);
    // A ragdoll joint: the frames' X axes stay within a cone of coneAngle and twist by at most twistAngle.
    static Constraint* CreateRagdollCone(Body* a, Body* b, const Transform& frameInA, const Transform& frameInB,
                                         float coneAngle, float twistAngle);

    Body* GetBodyA() const { return bodyA_; }
    Body* GetBodyB() const { return bodyB_; }
    World* GetWorld() const { return world_; }
    void* GetUserData() const { return userData_; }
    void SetUserData(void* data) { userData_ = data; }

    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // The impulse above which it breaks; 0 never breaks.
    void SetBreakingThreshold(float impulse);
    float GetBreakingThreshold() const { return breakingThreshold_; }
    bool IsBroken() const { return broken_; }
    void Repair();

    Native* GetNative() const { return native_; }

private:
    friend class World;
    friend struct WorldEvents;
    Constraint() = default;
    ~Constraint() override;

    Body* bodyA_ = nullptr;
    Body* bodyB_ = nullptr;
    World* world_ = nullptr;
    void* userData_ = nullptr;
    bool enabled_ = true;
    bool broken_ = false;
    float breakingThreshold_ = 0.0f;
    Native* native_ = nullptr;
};

}  // namespace physkit
