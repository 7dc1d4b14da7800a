// CPhysicsObjectStaticPremade: a static object that also carries the single body of a packfile's physics system.
#pragma once

// The fixed list body comes from the physics-shape resource of the name, the premade body from a clone of
// the packfile's system 0 (which must hold exactly one body). Both move together; the object holds the
// clone, the two resources and a reference on each body until it is destroyed.

#include "physics/PhysicsObject.h"

class CHavokRes;
namespace physkit {
class PhysicsSystem;
}

class CPhysicsObjectStaticPremade : public CPhysicsObjectStatic {
public:
    CPhysicsObjectStaticPremade() = default;
    ~CPhysicsObjectStaticPremade() override;

    // False (resources released) when the packfile, its system or the shape resource is missing, no list
    // shape is built, or the system does not hold exactly one body (the list body then stays).
    bool CreateFromResources(const String& name, const Vec3& position, const SPhysicsRotation& rotation);

    physkit::Body* premadeBody = nullptr;
    physkit::PhysicsSystem* premadeSystem = nullptr;
    CHavokRes* havokResource = nullptr;

protected:
    void ForEachExtraBody(void (*action)(physkit::Body*, void*), void* context) override;

private:
    void ReleaseResources();
};
