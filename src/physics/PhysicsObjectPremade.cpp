// CPhysicsObjectStaticPremade: building the list body and the premade body from a name's two resources.
#include "physics/PhysicsObjectPremade.h"

#include "physics/PhysicsShapeRes.h"
#include "platform/physkit/PhysKitPhysicsData.h"
#include "resources/HavokRes.h"

// Pairs a fixed list body built from a name's shape resource with the one body of that name's
// packfile system. CreateFromResources acquires the packfile resource, the system clone and the
// shape resource in turn, and on failure gives back what it holds through ReleaseResources. On
// success the premade body has a reference of its own, which destruction drops before the system
// and the two resources go.
CPhysicsObjectStaticPremade::~CPhysicsObjectStaticPremade() {
    if (premadeBody) {
        premadeBody->RemoveReference();
        premadeBody = nullptr;
    }
    ReleaseResources();
}

// Each pointer is tested first and cleared once released, so this can run after a partial
// CreateFromResources and again from the destructor without dropping a reference twice.
void CPhysicsObjectStaticPremade::ReleaseResources() {
    if (premadeSystem) {
        premadeSystem->RemoveReference();
        premadeSystem = nullptr;
    }
    if (havokResource) {
        havokResource->Release();
        havokResource = nullptr;
    }
    if (shapeResource) {
        shapeResource->Release();
        shapeResource = nullptr;
    }
}

void CPhysicsObjectStaticPremade::ForEachExtraBody(void (*action)(physkit::Body*, void*), void* context) {
    // Null until CreateFromResources has got through all its checks, so a failed object offers no
    // extra body.
    if (premadeBody) {
        action(premadeBody, context);
    }
}

bool CPhysicsObjectStaticPremade::CreateFromResources(const String& name, const Vec3& position,
                                                      const SPhysicsRotation& rotation) {
    havokResource = g_havokResManager.Get(name);
    if (!havokResource) {
        return false;
    }
    premadeSystem = havokResource->ClonePhysicsSystem();
    if (!premadeSystem) {
        ReleaseResources();
        return false;
    }
    shapeResource = GetPhysicsShapeResource(name);
    if (!shapeResource) {
        ReleaseResources();
        return false;
    }
    // Every chunk on the dynamic level layer (4), each with a new system group.
    physkit::Shape* shape = shapeResource->BuildListShape(0x10u);
    if (!shape) {
        ReleaseResources();
        return false;
    }
    if (!CreateFixedBody(shape, position, rotation)) {
        ReleaseResources();
        return false;
    }
    if (premadeSystem->bodies.size() != 1) {
        ReleaseResources();
        return false;
    }
    premadeBody = premadeSystem->bodies[0];
    // Matched by the RemoveReference in the destructor.
    premadeBody->AddReference();
    premadeBody->SetMotionType(physkit::MOTION_FIXED);
    premadeBody->SetQualityType(physkit::QUALITY_FIXED);
    premadeBody->SetTransform(
        physkit::Transform{PhysicsRotationToKit(rotation), physkit::Vector4{position.x, position.y, position.z, 0.0f}});
    premadeBody->SetUserData(&info);
    // The low-resolution dynamic level layer (5) in a group of its own.
    premadeBody->SetFilterInfo(MakeFilterInfo(1u << 5));
    return true;
}
