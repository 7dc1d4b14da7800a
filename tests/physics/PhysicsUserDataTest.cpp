// Entity infos (constructors, copies, the type bit) and the ray-hit record's script accessors.
#include <gtest/gtest.h>

#include "physics/PhysicsUserData.h"
#include "world/entities/Entity.h"

namespace PhysicsUserDataTestLocal {

// Checks entity infos and ray-hit records as plain values, with no physics world running. An
// entity info is built or copied first, then placed in a CPhysicsContactInfo, whose accessors read
// the entity, object id and bone back out of it. The test entity answers GetAgent with a chosen
// number, which is what OIDHit returns.
class ScriptedEntity : public CEntity {
public:
    // The fixed id 42 differs from every object id used below, so an accessor returning the wrong
    // one of the two would show.
    explicit ScriptedEntity(int32_t objectId) : m_objectId(objectId) { m_id = 42; }
    int32_t GetAgent() const override { return m_objectId; }

private:
    int32_t m_objectId;
};

TEST(PhysicsEntityInfo, ConstructorsAndCopy) {
    ScriptedEntity entity(7);
    const CPhysicsEntityInfo empty;
    const CPhysicsEntityInfo plain(&entity);
    const CPhysicsEntityInfo mesh(&entity, 0x30);
    struct Case {
        const CPhysicsEntityInfo* info;
        CEntity* entity;
        uint8_t kind;
        // The constructor decides the kind: 0 without an entity, 3 with an entity alone, 1 once a
        // collision category is given.
        uint32_t category;
    } cases[] = {{&empty, nullptr, 0, 0}, {&plain, &entity, 3, 0}, {&mesh, &entity, 1, 0x30}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.info->type, 1);
        EXPECT_EQ(c.info->entity, c.entity);
        EXPECT_EQ(c.info->kind, c.kind);
        EXPECT_EQ(c.info->collisionCategory, c.category);
        EXPECT_EQ(c.info->bone, -1);
        EXPECT_EQ(c.info->collisionReportMask, 0u);
        EXPECT_EQ(c.info->collisionMinSpeed, 0.0f);
        EXPECT_EQ(c.info->lowContactTime, 100.0f);
        EXPECT_EQ(c.info->watchFlags, 0);
        EXPECT_EQ(c.info->contactCount, 0);
    }
    // Fields are set away from their defaults, so a copy that skipped one of them would be
    // noticed.
    CPhysicsEntityInfo source(&entity, 4);
    source.bone = 12;
    source.rotationAxis = {0.0f, 1.0f, 0.0f};
    source.requiredContacts = 2;
    source.lastCollisionReport = 3.5f;
    const CPhysicsEntityInfo copy(source);
    CPhysicsEntityInfo assigned;
    assigned = source;
    // The cast gives both list elements the same pointer type, which the braced list needs for its
    // type to be deduced.
    for (const CPhysicsEntityInfo* info : {&copy, const_cast<const CPhysicsEntityInfo*>(&assigned)}) {
        EXPECT_EQ(info->entity, &entity);
        EXPECT_EQ(info->kind, 1);
        EXPECT_EQ(info->bone, 12);
        EXPECT_EQ(info->rotationAxis.y, 1.0f);
        EXPECT_EQ(info->requiredContacts, 2);
        EXPECT_EQ(info->lastCollisionReport, 3.5f);
    }
}

TEST(PhysicsEntityInfo, OnlyTypeBitZeroIsEntityInfo) {
    CPhysicsEntityInfo info;
    // 4 has bit zero clear, while an entity info's type is 1. Null is accepted and gives null.
    CPhysicsUserData character(4);
    EXPECT_EQ(AsEntityInfo(&info), &info);
    EXPECT_EQ(AsEntityInfo(&character), nullptr);
    EXPECT_EQ(AsEntityInfo(nullptr), nullptr);
}

TEST(PhysicsContactInfo, ScriptAccessors) {
    CPhysicsContactInfo hit;
    EXPECT_FALSE(hit.Hit);
    EXPECT_EQ(hit.ChildHit, -1);
    EXPECT_EQ(hit.OIDHit(), -1) << "no entity";
    EXPECT_EQ(hit.AgentHit(), nullptr);
    EXPECT_EQ(hit.EntityHit(), nullptr);

    // An object id of -1 does not mean that nothing was hit: EntityHit still returns the entity.
    ScriptedEntity noObject(-1);
    hit.info = CPhysicsEntityInfo(&noObject);
    EXPECT_EQ(hit.EntityHit(), &noObject);
    EXPECT_EQ(hit.OIDHit(), -1);
    EXPECT_EQ(hit.AgentHit(), nullptr);
    ScriptedEntity scripted(9);
    hit.info = CPhysicsEntityInfo(&scripted);
    hit.info.bone = 5;
    EXPECT_EQ(hit.OIDHit(), 9);
    EXPECT_EQ(hit.BoneHit(), 5);

    struct Case {
        const char* material;
        const char* diffuse;
        const char* expected;
    } cases[] = {{"metal", "", "metal"}, {"metal", "rust", "rust"}, {"", "", ""}, {"", "rust", "rust"}};
    // A diffuse name takes precedence over the material: metal with rust gives rust.
    for (const Case& c : cases) {
        hit.material = String(c.material);
        hit.diffuse = String(c.diffuse);
        EXPECT_EQ(hit.TraceHitMaterial(), String(c.expected)) << c.material << "/" << c.diffuse;
    }

    hit.HitNormal = {0.0f, 0.0f, 1.0f, 0.5f};
    // All four components change sign, the fourth included: 0.5 becomes -0.5.
    hit.ReverseNormal();
    EXPECT_EQ(hit.GetHitNormalVector().z, -1.0f);
    EXPECT_EQ(hit.GetHitNormalVector().w, -0.5f);
    const CPhysicsContactInfo copy = hit;
    EXPECT_EQ(copy.diffuse, hit.diffuse);
    EXPECT_EQ(copy.info.entity, &scripted);
}

}  // namespace PhysicsUserDataTestLocal
