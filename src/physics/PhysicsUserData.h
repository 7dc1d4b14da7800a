// CPhysicsUserData, CPhysicsEntityInfo and CPhysicsContactInfo: what kit bodies point back to, and ray hits.
#pragma once

// Every kit body and phantom the engine makes carries a CPhysicsUserData in its user-data slot. Bit 0 of
// `type` marks a CPhysicsEntityInfo (the entity, bone and reporting settings of a body); test it before
// treating user data as one (AsEntityInfo). Characters carry user data of type 4. Ray casts fill a
// CPhysicsContactInfo, which scripts read through the accessors below.

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"

class CAgentBase;
class CEntityBase;

namespace physkit {
class Shape;
}

class CPhysicsUserData {
public:
    explicit CPhysicsUserData(uint8_t kind) : type(kind) {}
    virtual ~CPhysicsUserData() = default;

    uint8_t type;
};

class CPhysicsEntityInfo : public CPhysicsUserData {
public:
    // Empty: no entity, kind 0.
    CPhysicsEntityInfo();
    // A default info of an entity: kind 3, no category.
    explicit CPhysicsEntityInfo(CEntityBase* owner);
    // A mesh body whose ray hits resolve the hit part's material: kind 1.
    CPhysicsEntityInfo(CEntityBase* owner, uint32_t category);
    CPhysicsEntityInfo(const CPhysicsEntityInfo& other);
    CPhysicsEntityInfo& operator=(const CPhysicsEntityInfo& other);

    CEntityBase* entity = nullptr;
    uint8_t kind = 0;
    int32_t bone = -1;
    uint32_t collisionCategory = 0;
    uint32_t collisionReportMask = 0;
    float lastCollisionReport = 0.0f;
    float collisionReportInterval = 0.0f;
    float collisionMinSpeed = 0.0f;
    // Rotation watching (set when watching starts).
    int32_t activeIndex = -1;
    Vec3 rotationAxis = {0.0f, 0.0f, 0.0f};
    float rotationReportInterval = 0.0f;
    float lastRotationReport = 0.0f;
    float rotationTime = 0.0f;
    float rotationMinLinearSpeedSq = 0.0f;
    float rotationMinAngularSpeedSq = 0.0f;
    float rotationMinDuration = 0.0f;
    float lowContactTime = 100.0f;
    uint8_t watchFlags = 0;
    uint8_t rotationState = 0;
    uint8_t contactCount = 0;
    uint8_t requiredContacts = 0;
};

// The entity info behind a kit user-data pointer, or null for other kinds of user data.
inline CPhysicsEntityInfo* AsEntityInfo(void* userData) {
    CPhysicsUserData* data = static_cast<CPhysicsUserData*>(userData);
    return (data && (data->type & 1)) ? static_cast<CPhysicsEntityInfo*>(data) : nullptr;
}

class CPhysicsContactInfo {
public:
    bool Hit = false;
    float HitFraction = 1.0f;
    Vec4 HitPos = {0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 HitNormal = {0.0f, 0.0f, 0.0f, 0.0f};
    CPhysicsEntityInfo info;
    int32_t ChildHit = -1;
    int32_t triangle = -1;
    int32_t subPart = -1;
    int32_t part = -1;
    int32_t materialId = -1;
    physkit::Shape* meshShape = nullptr;
    String material;
    String diffuse;

    // The script accessors.
    const Vec4& GetHitPos() const { return HitPos; }
    float GetHitFraction() const { return HitFraction; }
    const Vec4& GetHitNormalVector() const { return HitNormal; }
    // Negates the normal's four components.
    void ReverseNormal();
    // "Diffuse" when it has a value, else "Material".
    String TraceHitMaterial() const;
    int32_t GetChildHit() const { return ChildHit; }
    CEntityBase* EntityHit() const { return info.entity; }
    // The hit entity's object id; -1 without an entity.
    int32_t OIDHit() const;
    // The agent with the hit entity's object id; null without an entity or object id.
    CAgentBase* AgentHit() const;
    int32_t BoneHit() const { return info.bone; }
};
