// The entity info constructors and the ray-hit record's script accessors.
#include "physics/PhysicsUserData.h"

#include "entity/AgentBase.h"
#include "entity/EntityBase.h"

// Sets up and copies the data that ties a physics body to its entity, and answers script questions
// about a ray hit. The entity info constructors all use type 1 and differ in kind and category.
// The hit accessors work from the stored info, with AgentHit building on OIDHit.
CPhysicsEntityInfo::CPhysicsEntityInfo() : CPhysicsUserData(1) {}

CPhysicsEntityInfo::CPhysicsEntityInfo(CEntityBase* owner) : CPhysicsUserData(1), entity(owner), kind(3) {}

CPhysicsEntityInfo::CPhysicsEntityInfo(CEntityBase* owner, uint32_t category)
    : CPhysicsUserData(1), entity(owner), kind(1), collisionCategory(category) {}

// The base needs a type at construction; the assignment then copies the fields.
CPhysicsEntityInfo::CPhysicsEntityInfo(const CPhysicsEntityInfo& other) : CPhysicsUserData(other.type) {
    *this = other;
}

// Copies field by field and also serves the copy constructor, so a new field must be added here or
// both kinds of copy will miss it.
CPhysicsEntityInfo& CPhysicsEntityInfo::operator=(const CPhysicsEntityInfo& other) {
    type = other.type;
    entity = other.entity;
    kind = other.kind;
    bone = other.bone;
    collisionCategory = other.collisionCategory;
    collisionReportMask = other.collisionReportMask;
    lastCollisionReport = other.lastCollisionReport;
    collisionReportInterval = other.collisionReportInterval;
    collisionMinSpeed = other.collisionMinSpeed;
    activeIndex = other.activeIndex;
    rotationAxis = other.rotationAxis;
    rotationReportInterval = other.rotationReportInterval;
    lastRotationReport = other.lastRotationReport;
    rotationTime = other.rotationTime;
    rotationMinLinearSpeedSq = other.rotationMinLinearSpeedSq;
    rotationMinAngularSpeedSq = other.rotationMinAngularSpeedSq;
    rotationMinDuration = other.rotationMinDuration;
    lowContactTime = other.lowContactTime;
    watchFlags = other.watchFlags;
    rotationState = other.rotationState;
    contactCount = other.contactCount;
    requiredContacts = other.requiredContacts;
    return *this;
}

// Flips w together with x, y and z.
void CPhysicsContactInfo::ReverseNormal() { HitNormal = Vec4{-HitNormal.x, -HitNormal.y, -HitNormal.z, -HitNormal.w}; }

// The diffuse name takes precedence, with material used when it is empty.
String CPhysicsContactInfo::TraceHitMaterial() const { return diffuse == String() ? material : diffuse; }

int32_t CPhysicsContactInfo::OIDHit() const { return EntityAgentOf(info.entity); }

CAgentBase* CPhysicsContactInfo::AgentHit() const {
    const int32_t objectId = OIDHit();
    // An id of -1 means no agent, so the lookup is skipped.
    return objectId == -1 ? nullptr : CAgentBase::Find(objectId);
}
