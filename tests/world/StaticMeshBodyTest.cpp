// Static meshes over real physics bodies: the rotation across the physics boundary, the level's body and decals
// spawned at ray contacts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../physics/PhysicsShapeFixture.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/GeometryRes.h"
#include "render/Renderer.h"
#include "resources/MaterialRes.h"
#include "script/bind/ScriptValueClasses.h"
#include "world/World.h"
#include "world/effects/EntityDecal.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/script/ScriptDecal.h"
#include "world/script/ScriptPhysic.h"

namespace StaticMeshBodyTestLocal {

using PhysicsShapeFixtureLocal::FakeGeometry;

// A world over the shape fixture's data folder and geometry source (the world brings its own physics world).
class StaticMeshBodyTest : public PhysicsShapeFixtureLocal::PhysicsShapeTest {
protected:
    void SetUp() override {
        PhysicsShapeTest::SetUp();
        m_savedRenderer = g_renderer;
        m_renderer = std::make_unique<CRenderer>();
        g_renderer = m_renderer.get();
        m_world = new CWorld();
        g_world = m_world;
        g_worldHierarchy = &m_world->m_hierarchy;
    }
    void TearDown() override {
        for (CEntity* entity : m_owned) {
            if (entity->IsInWorld()) entity->RemoveFromWorld(m_world);
            m_world->RemoveEntity(entity);
            delete entity;
        }
        m_world->ClearLevelEntities();
        m_world->FlushDeletes();
        delete m_world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        g_geometryManager.DestroyAll();
        m_renderer.reset();
        g_renderer = m_savedRenderer;
        PhysicsShapeTest::TearDown();
    }
    // A static mesh in the world over a fixed bar 4 long on its local x axis, turned in the kit by `kitTurn`.
    CEntityStaticMesh* MeshOnBar(const Vec3& at, const physkit::Quaternion& kitTurn) {
        auto* bar = new CPhysicsObjectStatic();
        EXPECT_TRUE(bar->CreateBlocker(SPhysicsRotation{}, at, Vec3{4.0f, 0.2f, 0.2f}, 0x8));
        bar->GetRigidBody()->SetRotation(kitTurn);
        auto* mesh = new CEntityStaticMesh();
        m_owned.push_back(mesh);
        mesh->physicsObject = bar;
        mesh->AddToWorld(m_world);
        return mesh;
    }
    bool HitDown(float x, float y, CPhysicsContactInfo& hit) {
        return CPhysicsWorld::CastRay(Vec4{x, y, 5.0f, 0.0f}, &hit, &m_world->m_physics, 0xFFFFFFFFu, true,
                                      Vec4{x, y, -5.0f, 0.0f});
    }
    bool HitsDown(float x, float y) {
        CPhysicsContactInfo hit;
        return HitDown(x, y, hit) && hit.Hit;
    }

    CRenderer* m_savedRenderer = nullptr;
    std::unique_ptr<CRenderer> m_renderer;
    CWorld* m_world = nullptr;
    std::vector<CEntity*> m_owned;
};

TEST_F(StaticMeshBodyTest, RotationsCrossThePhysicsBoundaryAsThePhysicalTurn) {
    // The kit's quarter turn about z: the bar now lies along world y.
    const float h = std::sqrt(0.5f);
    CEntityStaticMesh* turned = MeshOnBar(Vec3{0, 0, 0}, physkit::Quaternion{0.0f, 0.0f, h, h});
    ASSERT_TRUE(HitsDown(0.0f, 1.5f));
    ASSERT_FALSE(HitsDown(1.5f, 0.0f));
    const float* m = m_world->m_hierarchy.GetRecord(turned->GetTransformId()).world;
    EXPECT_NEAR(m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(m[1], 1.0f, 1e-6f);
    EXPECT_NEAR(m[2], 0.0f, 1e-6f);

    // The reverse: an entity turned so that its row 0 is (0, 1, 0) lays its bar along world y.
    CEntityStaticMesh* mesh = MeshOnBar(Vec3{10, 0, 0}, physkit::Quaternion{});
    ASSERT_TRUE(HitsDown(11.5f, 0.0f));
    const float rowZeroAlongY[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    mesh->SetOrientation(QuaternionFromWorldMatrix(rowZeroAlongY));
    EXPECT_TRUE(HitsDown(10.0f, 1.5f));
    EXPECT_FALSE(HitsDown(11.5f, 0.0f));
}

// A level of three 2 x 2 floor squares at z 0 around x = 0, 3 and 6, one chunk each; part "floor" holds the
// first two chunks, part "annex" the third. The middle chunk's material refuses decals.
class LevelDecalTest : public StaticMeshBodyTest {
protected:
    void SetUp() override {
        StaticMeshBodyTest::SetUp();
        FakeGeometry g;
        for (float cx : {0.0f, 3.0f, 6.0f}) {
            const uint16_t v = uint16_t(g.Vertex(cx - 1, -1, 0));
            g.Vertex(cx + 1, -1, 0);
            g.Vertex(cx + 1, 1, 0);
            g.Vertex(cx - 1, 1, 0);
            // Counter-clockwise seen from above, as the level's meshes are: (b - a) x (c - a) points up.
            g.Chunk({v, uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3)});
        }
        g.Part("floor", 0, 2);
        g.Part("annex", 2, 1);
        source.geometries["lvl(CPU)"] = g;
        source.geometries["lvl"] = g;

        m_accepting.flags2 = MATERIAL_DECAL_ENABLE;
        void* memory = g_memoryManager->Alloc(sizeof(CGeometryRes), MEMTAG_RESOURCE);
        CGeometryRes* geometry = new (memory) CGeometryRes(String("lvl"));
        CMeshPartInfo part;
        part.name = String("level");
        part.boundsMin = Vec3{-1, -1, 0};
        part.boundsMax = Vec3{7, 1, 0};
        part.chunkStart = 0;
        part.chunkCount = 3;
        geometry->meshParts.Add(part);
        for (CMaterialRes* material : {&m_accepting, &m_refusing, &m_accepting}) {
            CMeshMetaInfo chunk;
            chunk.boundsMin = part.boundsMin;
            chunk.boundsMax = part.boundsMax;
            chunk.primitiveCount = 2;
            chunk.material = material;
            geometry->chunks.Add(chunk);
        }
        g_geometryManager.resources.Set(NormaliseResourceName(String("lvl")), geometry);
        m_levelId = m_world->LoadLevel(String("lvl"));
    }
    // The scripts' record of a ray contact straight down at (x, y).
    ScriptBindRecords::CPhysicsContactInfo ContactDown(float x, float y) {
        CPhysicsContactInfo hit;
        HitDown(x, y, hit);
        ScriptBindRecords::CPhysicsContactInfo record;
        FillScriptContact(hit, record);
        return record;
    }

    CMaterialRes m_accepting{String("stone")};
    CMaterialRes m_refusing{String("glass")};
    int32_t m_levelId = 0;
};

TEST_F(LevelDecalTest, TheLevelMeshOwnsAFixedBodyOfItsShape) {
    auto* level = dynamic_cast<CEntityStaticMesh*>(m_world->GetEntity(m_levelId));
    ASSERT_NE(level, nullptr);
    auto* body = dynamic_cast<CPhysicsObjectStatic*>(level->physicsObject);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->info.entity, level);
    EXPECT_EQ(body->info.bone, -1);
    EXPECT_EQ(body->info.collisionCategory, 0x10000000u);
    EXPECT_EQ(body->GetRigidBody()->GetMotionType(), physkit::MOTION_FIXED);
    CPhysicsContactInfo hit;
    ASSERT_TRUE(HitDown(6.0f, 0.0f, hit));
    EXPECT_EQ(hit.info.entity, level);
    EXPECT_EQ(hit.materialId, 2);
}

TEST_F(LevelDecalTest, DecalsSpawnAtRayContactsOnTheHitChunk) {
    // A hit on the first part's chunk and one on the second part's only chunk (its own mesh shape, key group 0
    // but chunk 2 of the shape resource); both get the triangles around the hit, clipped to the box.
    for (float x : {0.0f, 6.0f}) {
        const ScriptBindRecords::CPhysicsContactInfo contact = ContactDown(x, 0.25f);
        ASSERT_TRUE(contact.Hit);
        const int32_t id = QDecal::Spawn("decals/hole", const_cast<ScriptBindRecords::CPhysicsContactInfo*>(&contact),
                                         1.0f, false, 0.0f, 0.0f, false);
        auto* decal = dynamic_cast<CEntityDecal*>(m_world->GetEntity(id));
        ASSERT_NE(decal, nullptr) << x;
        EXPECT_EQ(decal->m_receiverId, m_levelId);
        ASSERT_GE(decal->m_vertices.size(), 6u);
        EXPECT_EQ(decal->m_vertices.size() % 3, 0u);
        // Every vertex lies on the floor and inside the decal's box: the texture projection maps it into 0..1.
        const float* t = decal->m_textureProjection;
        for (const DecalVertex& v : decal->m_vertices) {
            EXPECT_EQ(v.position[2], 0.0f);
            for (int j = 0; j < 3; ++j) {
                const float u = v.position[0] * t[j] + v.position[1] * t[4 + j] + v.position[2] * t[8 + j] + t[12 + j];
                EXPECT_NEAR(u, 0.5f, 0.5f + 1e-4f) << x << " " << j;
            }
        }
        QDecal::Destroy(id, 0.0f);
        EXPECT_EQ(m_world->GetEntity(id), nullptr);
    }

    // No decal: a chunk that refuses them, a contact that hit nothing, a contact on anything but a static mesh.
    ScriptBindRecords::CPhysicsContactInfo refused = ContactDown(3.0f, 0.0f);
    ASSERT_TRUE(refused.Hit);
    EXPECT_EQ(QDecal::Spawn("decals/hole", &refused, 1.0f, false, 0.0f, 0.0f, false), 0);
    ScriptBindRecords::CPhysicsContactInfo missed = ContactDown(20.0f, 0.0f);
    EXPECT_FALSE(missed.Hit);
    EXPECT_EQ(QDecal::Spawn("decals/hole", &missed, 1.0f, false, 0.0f, 0.0f, false), 0);
    CEntity* plain = new CEntity();
    m_owned.push_back(plain);
    ScriptBindRecords::CPhysicsContactInfo onEntity = ContactDown(0.0f, 0.0f);
    onEntity.entityInfo.entity = reinterpret_cast<uintptr_t>(plain);
    EXPECT_EQ(QDecal::Spawn("decals/hole", &onEntity, 1.0f, false, 0.0f, 0.0f, false), 0);
    m_world->FlushDeletes();
}

}  // namespace StaticMeshBodyTestLocal
