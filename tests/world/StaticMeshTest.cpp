// Mesh entities: per-entity chunk parameters, static mesh parts and groups, transforms with a body, dissolving
// and draw records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "console/CVarTable.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "render/GeometryRes.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/DecalRendering.h"
#include "resources/MaterialRes.h"
#include "world/Environment.h"
#include "world/World.h"
#include "world/effects/EntityDecal.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/script/ScriptEntity.h"

namespace StaticMeshTestLocal {

// A body that only reports and counts what the entity does with it.
class FakeBody : public CPhysicsObject {
public:
    // The getters hand back exactly what the last setter or the test stored. A test can therefore
    // pose the body by writing `position` and `rotation` directly, without raising a counter.
    void GetTransform(Vec3& p, SPhysicsRotation& r) const override {
        p = position;
        r = rotation;
    }
    void GetPosition(Vec3& p) const override { p = position; }
    void GetRotation(SPhysicsRotation& r) const override { r = rotation; }
    // A set of the whole transform has a counter of its own and leaves `positionSets` and
    // `rotationSets` alone. The counts thus tell which of the three calls the entity chose.
    void SetTransform(const Vec3& p, const SPhysicsRotation& r) override {
        position = p;
        rotation = r;
        ++transformSets;
    }
    void SetPosition(const Vec3& p) override {
        position = p;
        ++positionSets;
    }
    void SetRotation(const SPhysicsRotation& r) override {
        rotation = r;
        ++rotationSets;
    }
    Vec3 position{0.0f, 0.0f, 0.0f};
    SPhysicsRotation rotation;
    int transformSets = 0;
    int positionSets = 0;
    int rotationSets = 0;
};

// These two registers tie the test data together: SetUp maps the parameter names to them in the
// shaders, and MakeGeometry puts an entry for each into the chunk bindings. If the two sides
// disagreed, a parameter set by name would have no matching entry to change.
constexpr uint32_t kAlphaRegister = 12;
constexpr uint32_t kEmissiveRegister = 13;

// Fixture for mesh entities without real physics: a renderer, a world and geometries built in
// memory. The tests read results straight from the entity's fields, the geometry resource and the
// frame state being written. Both the world and the renderer are reached through globals, so one
// fixture must be torn down before the next is set up.
class StaticMeshTest : public ::testing::Test {
protected:
    // The renderer comes first because the shader objects below are appended to its table. The
    // world's hierarchy is published together with the world, and the area environment is reset
    // because it is global and a wind test writes to it.
    void SetUp() override {
        m_savedRenderer = g_renderer;
        m_renderer = std::make_unique<CRenderer>();
        g_renderer = m_renderer.get();
        m_world = new CWorld();
        g_world = m_world;
        g_worldHierarchy = &m_world->m_hierarchy;
        GetAreaEnvironment().Reset();

        // One description serves both shaders, so a parameter name leads to the same register in
        // the normal and the dissolve variant. Only the device handles differ.
        CShaderObject object;
        object.psConstantMap.Set(String("fAlphaMultiplier"),
                                 CShaderObject::CConstantDesc{kAlphaRegister, Vec4{1, 0, 1, 1}});
        // The emissive multiplier has a different value at each source: 3 as the shader's default,
        // (2, 1, 1, 1) in the material and 1 in the chunk bindings. A result therefore shows which
        // of them a relative change started from.
        object.psConstantMap.Set(String("fEmissiveMultiplier"),
                                 CShaderObject::CConstantDesc{kEmissiveRegister, Vec4{3, 3, 3, 3}});
        m_normalShader.deviceHandle = m_renderer->shaderTable.Append(object);
        m_dissolveShader.deviceHandle = m_renderer->shaderTable.Append(object);
        m_material.parameters.Set(String("fEmissiveMultiplier"), Vec4{2, 1, 1, 1});
        m_material.sortOffset = 1.5f;
        m_material.blendMode = 3;
    }
    // Entities go before the world, since leaving it and giving up the id both need a live world.
    // Geometries follow once no mesh is left to use them, and the renderer goes last. The
    // primitive limits are console variables that outlive the fixture, so they are put back here
    // even if a test stops early.
    void TearDown() override {
        for (CEntity* entity : m_owned) {
            // Many tests never add their mesh to the world, so removal depends on the entity's own
            // state. RemoveEntity is called in either case, because an entity has an id even
            // outside the world.
            if (entity->IsInWorld()) entity->RemoveFromWorld(m_world);
            m_world->RemoveEntity(entity);
            delete entity;
        }
        delete m_world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        g_geometryManager.DestroyAll();
        m_renderer.reset();
        g_renderer = m_savedRenderer;
        r_max_prims.SetInt(65536);
        r_min_prims.SetInt(0);
    }

    // A geometry of `groups` groups with `chunksPerGroup` chunks each, named "g<i>" and "c<j>".
    CGeometryRes* MakeGeometry(const char* name, uint32_t groups, uint32_t chunksPerGroup) {
        // The object is constructed in memory taken from the memory manager under the resource
        // tag, because it is handed to `g_geometryManager`, which TearDown empties with
        // DestroyAll. Tests must not delete the returned pointer.
        void* memory = g_memoryManager->Alloc(sizeof(CGeometryRes), MEMTAG_RESOURCE);
        CGeometryRes* geometry = new (memory) CGeometryRes(String(name));
        for (uint32_t g = 0; g < groups; ++g) {
            CMeshPartInfo part;
            part.name = String::Format("g%u", g);
            // The groups are unit cubes in a row along x: group 0 spans 0..1, group 1 spans 1..2
            // and so on. With a single group the mesh box is therefore 0..1 on each axis, which
            // the bounds tests rely on.
            part.boundsMin = Vec3{float(g), 0, 0};
            part.boundsMax = Vec3{float(g) + 1, 1, 1};
            // Groups own consecutive runs of chunks. With 3 groups of 2, g1 starts at 1 * 2 = 2
            // and holds chunks 2 and 3. Chunk names count through the whole geometry, so these are
            // "c2" and "c3", not "c0" and "c1".
            part.chunkStart = g * chunksPerGroup;
            part.chunkCount = chunksPerGroup;
            geometry->meshParts.Add(part);
            for (uint32_t c = 0; c < chunksPerGroup; ++c) {
                CMeshMetaInfo chunk;
                chunk.name = String::Format("c%u", g * chunksPerGroup + c);
                chunk.boundsMin = part.boundsMin;
                chunk.boundsMax = part.boundsMax;
                chunk.primitiveCount = 100;
                chunk.material = &m_material;
                // Only the first CHUNK_PASS_COUNT bindings, the normal row, are filled. The
                // bindings after them stay without a shader, which lets a test see what an entity
                // uses for a dissolve slot that the chunk does not define.
                for (uint32_t kind = 0; kind < CHUNK_PASS_COUNT; ++kind) {
                    // Pass 0 draws into list 3 and the other passes into list 5. The dissolve test
                    // depends on the 3, which becomes 4 for a fading mesh.
                    chunk.renderList[kind] = kind == 0 ? 3 : 5;
                    CMeshMetaInfo::CPassBinding& binding = chunk.bindings[kind];
                    binding.shaders[0][0] = &m_normalShader;
                    binding.pixelConstants.Add(CMeshMetaInfo::CConstantValue{kAlphaRegister, Vec4{1, 0, 1, 1}});
                    binding.pixelConstants.Add(CMeshMetaInfo::CConstantValue{kEmissiveRegister, Vec4{1, 1, 1, 1}});
                    // All bindings start with the same run id, so chunks count as alike until an
                    // entity changes one. The geometry's `runIdCounter` is set to the same 1
                    // below, in step with the id already in use.
                    binding.runId = 1;
                }
                geometry->chunks.Add(chunk);
            }
        }
        geometry->runIdCounter = 1;
        g_geometryManager.resources.Set(NormaliseResourceName(String(name)), geometry);
        return geometry;
    }
    // The geometry must have been registered by MakeGeometry under the same name, or the
    // expectation on SetGeometry fails. The default "*" shows all groups. The mesh is not added to
    // the world here, so tests can first set a body or hide groups.
    CEntityStaticMesh* MakeMesh(const char* geometry, const char* group = "*") {
        CEntityStaticMesh* mesh = new CEntityStaticMesh();
        m_owned.push_back(mesh);
        EXPECT_TRUE(mesh->SetGeometry(String(geometry), String(group)));
        return mesh;
    }
    // Gives the chunk of each part in the order the mesh holds them. The order is part of what the
    // group tests check, so it is not sorted.
    std::vector<uint16_t> PartChunks(const CEntityStaticMesh& mesh) {
        std::vector<uint16_t> out;
        for (const auto& part : mesh.m_parts) out.push_back(part.chunk);
        return out;
    }
    RenderFrameState& Frame() { return *m_renderer->GetWritingFrameState(); }

    CRenderer* m_savedRenderer = nullptr;
    std::unique_ptr<CRenderer> m_renderer;
    CWorld* m_world = nullptr;
    CShaderRes m_normalShader{String("normal")};
    CShaderRes m_dissolveShader{String("dissolve")};
    CMaterialRes m_material{String("mat")};
    std::vector<CEntity*> m_owned;
};

// Returns the first entry for the register. Without one the result is -99 in each component, a
// value no test expects, so an absent constant fails the comparison instead of passing for a zero.
Vec4 PixelValue(const CMeshMetaInfo::CPassBinding& slot, uint32_t registerIndex) {
    for (const auto& entry : slot.pixelConstants) {
        if (entry.registerIndex == registerIndex) return entry.value;
    }
    return Vec4{-99, -99, -99, -99};
}

TEST_F(StaticMeshTest, ChunkParametersAreTheEntitysOwnAndStampedOnChange) {
    CGeometryRes* geometry = MakeGeometry("props/two", 1, 2);
    // Bindings are laid out as rows of CHUNK_PASS_COUNT, so this is row 1 (dissolve), pass 2. It
    // is set before MakeMesh so that it is already in the resource when the entities build their
    // own chunk parameters from it.
    geometry->chunks[1].bindings[1 * CHUNK_PASS_COUNT + 2].shaders[0][0] = &m_dissolveShader;  // one own dissolve slot
    CEntityStaticMesh* mesh = MakeMesh("props/two");
    CEntityStaticMesh* other = MakeMesh("props/two");
    ASSERT_EQ(mesh->m_chunkParams.size(), 2u);
    const uint32_t stamp = mesh->m_paramStamp;

    // A name no shader declares: nothing changes, not even the stamps.
    mesh->SetChunkShaderParam(0, String("fColoring"), Vec4{5, 5, 5, 5}, false);
    EXPECT_EQ(mesh->m_paramStamp, stamp);
    EXPECT_EQ(mesh->m_chunkParams[0].slots[0][0].runId, 1u);

    // Relative: the material's (2, 1, 1, 1) times the value.
    mesh->SetChunkShaderParam(0, String("fEmissiveMultiplier"), Vec4{0.5f, 0.5f, 0.5f, 0.5f}, true);
    // x is 2 * 0.5 = 1 and y is 1 * 0.5 = 0.5. Starting from the shader's default of 3 would give
    // 1.5 in both, and starting from the chunk's 1 would give 0.5 in x.
    const Vec4 v = PixelValue(mesh->m_chunkParams[0].slots[0][0], kEmissiveRegister);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 0.5f);
    EXPECT_EQ(v.w, 0.5f);
    EXPECT_GT(mesh->m_paramStamp, stamp);
    // The run id tells whether chunks still have the same constants. Chunk 0 now differs from
    // chunk 1, so the two may no longer share one.
    EXPECT_NE(mesh->m_chunkParams[0].slots[0][0].runId, mesh->m_chunkParams[1].slots[0][0].runId);
    // The same value again keeps the stamp; the resource and the other entity keep theirs.
    const uint32_t changed = mesh->m_paramStamp;
    // A relative change starts from the material's value, not from the current one. Applying 0.5
    // twice therefore still gives 1 in x instead of 0.5, and there is nothing to stamp.
    mesh->SetChunkShaderParam(0, String("fEmissiveMultiplier"), Vec4{0.5f, 0.5f, 0.5f, 0.5f}, true);
    EXPECT_EQ(mesh->m_paramStamp, changed);
    EXPECT_EQ(PixelValue(geometry->chunks[0].bindings[0], kEmissiveRegister).x, 1.0f);
    EXPECT_EQ(PixelValue(other->m_chunkParams[0].slots[0][0], kEmissiveRegister).x, 1.0f);
    // In `other` the two chunks still share a run id, although the change to `mesh` has split its
    // pair. Run ids are therefore kept per entity, not in the shared geometry.
    EXPECT_EQ(other->m_chunkParams[0].slots[0][0].runId, other->m_chunkParams[1].slots[0][0].runId);

    // Chunks beyond the count are ignored; all chunks means indices below the count.
    mesh->SetChunkShaderParam(2, String("fAlphaMultiplier"), Vec4{0, 0, 0, 0}, false);
    mesh->SetChunkShaderParam(-1, String("fAlphaMultiplier"), Vec4{0, 0, 0, 0}, false);
    EXPECT_EQ(mesh->m_paramStamp, changed);
    mesh->SetShaderParamAllChunks(String("fAlphaMultiplier"), Vec4{0.25f, 0, 1, 1}, false);
    // MakeGeometry filled only row 0, yet the value is read from row 2, pass 3. A change has to
    // reach each variant's copy, or a mesh would lose its parameters on switching variant.
    EXPECT_EQ(PixelValue(mesh->m_chunkParams[1].slots[2][3], kAlphaRegister).x, 0.25f);

    // By name: an unknown chunk does nothing and is -1.
    EXPECT_EQ(mesh->GetChunkByName(String("c1")), 1);
    EXPECT_EQ(mesh->GetChunkByName(String("nope")), -1);
    const uint32_t before = mesh->m_paramStamp;
    mesh->SetChunkShaderParamByName(String("fAlphaMultiplier"), Vec4{0.75f, 0, 1, 1}, false, String("nope"));
    EXPECT_EQ(mesh->m_paramStamp, before);
    mesh->SetChunkEmissiveMultiplierByName(4.0f, String("c1"));
    EXPECT_EQ(PixelValue(mesh->m_chunkParams[1].slots[0][1], kEmissiveRegister).y, 4.0f);

    // A missing dissolve slot is the normal one; an own one is kept.
    EXPECT_EQ(mesh->m_chunkParams[0].slots[1][2].shaders[0][0], &m_normalShader);
    EXPECT_EQ(mesh->m_chunkParams[1].slots[1][2].shaders[0][0], &m_dissolveShader);
}

TEST_F(StaticMeshTest, GroupsMakePartsPerChunkAndFollowVisibility) {
    MakeGeometry("props/groups", 3, 2);
    CEntityStaticMesh* mesh = MakeMesh("props/groups");
    EXPECT_EQ(PartChunks(*mesh), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    mesh->SetChunkVisible(false, String("g1"));
    EXPECT_EQ(PartChunks(*mesh), (std::vector<uint16_t>{0, 1, 4, 5}));
    EXPECT_FALSE(mesh->IsChunkVisible(String("g1")));
    mesh->SetChunkVisible(true, String("g1"));
    // A group shown again is appended, so its chunks 2 and 3 come after 4 and 5. Part order
    // follows the order of showing, and a part index must not be taken for a chunk index or kept
    // across a visibility change.
    EXPECT_EQ(PartChunks(*mesh), (std::vector<uint16_t>{0, 1, 4, 5, 2, 3}));
    EXPECT_EQ(mesh->FindChunkGroup(String("g2")), 2);
    EXPECT_EQ(mesh->FindChunkGroup(String("x")), -1);

    // Only one group at first; unknown names change nothing.
    CEntityStaticMesh* single = MakeMesh("props/groups", "g2");
    // g2 begins at chunk 2 * 2 = 4, so the mesh has two parts, for chunks 4 and 5. Part 0 draws
    // chunk 4 here.
    EXPECT_EQ(PartChunks(*single), (std::vector<uint16_t>{4, 5}));
    single->SetChunkVisible(true, String("none"));
    EXPECT_EQ(PartChunks(*single), (std::vector<uint16_t>{4, 5}));

    // Groups changed while invisible show as they are when it is visible again; in the world, parts have cells.
    single->AddToWorld(m_world);
    for (const auto& part : single->m_parts) EXPECT_NE(part.cell, OCTREE_ENTRY_NONE);
    // Hiding the entity drops all its parts but keeps the record of which groups are shown. That
    // record can still be changed meanwhile, as the next call does with g0.
    single->SetVisible(false);
    EXPECT_EQ(single->GetRenderPartCount(), 0u);
    single->SetChunkVisible(true, String("g0"));
    single->SetVisible(true);
    // Becoming visible rebuilds the parts in group order. The result is 0, 1, 4, 5 although g0 was
    // switched on after g2, unlike the appending seen above when a single group is shown on a
    // visible mesh.
    EXPECT_EQ(PartChunks(*single), (std::vector<uint16_t>{0, 1, 4, 5}));
    for (const auto& part : single->m_parts) EXPECT_NE(part.cell, OCTREE_ENTRY_NONE);

    // No visible group: the inverted box.
    single->SetChunkVisible(false, String("*"));
    const SEntityBox box = single->GetBounds();
    // With the minimum at FLT_MAX and the maximum at -FLT_MAX, merging this box with a real one
    // gives just the real one. Code that uses the box alone has to expect a minimum above the
    // maximum.
    EXPECT_EQ(box.min.x, FLT_MAX);
    EXPECT_EQ(box.max.z, -FLT_MAX);

    // A second geometry replaces the first with its parts; an unknown one leaves none.
    MakeGeometry("props/one", 1, 1);
    EXPECT_TRUE(mesh->SetGeometry(String("props/one"), String("*")));
    EXPECT_EQ(PartChunks(*mesh), (std::vector<uint16_t>{0}));
    // A failed SetGeometry does not fall back to the previous geometry: "props/one" is gone as
    // well, and the mesh is left with no parts and a null geometry.
    EXPECT_FALSE(mesh->SetGeometry(String("props/missing"), String("*")));
    EXPECT_TRUE(mesh->m_parts.empty());
    EXPECT_EQ(mesh->GetGeometry(), nullptr);
}

// The script poly count asks each part's own cell: a mesh the view has not seen counts nothing.
TEST_F(StaticMeshTest, PolyCountCountsThePartsTheLastViewSaw) {
    MakeGeometry("props/counted", 3, 2);
    CEntityStaticMesh* mesh = MakeMesh("props/counted");
    mesh->SetChunkVisible(false, String("g1"));
    mesh->AddToWorld(m_world);
    const int32_t id = mesh->GetId();
    r_vis.SetInt(1);
    // Three groups of two chunks with 100 primitives each make 600. Hiding g1 takes away 200,
    // which leaves 400.
    EXPECT_EQ(EntityScript::GetPolyCount(id), 400) << "every shown part while culling is off";
    r_vis.SetInt(2);
    EXPECT_EQ(EntityScript::GetPolyCount(id), 0) << "no view has seen a part";
    // TearDown does not restore `r_vis`, so the test puts the default back itself. Otherwise the
    // culling mode would carry over into the tests that run after it.
    r_vis.Set(r_vis.GetDefault());
    EXPECT_EQ(EntityScript::GetPolyCount(0), 0);
}

TEST_F(StaticMeshTest, ScaleActsInMeshSpaceAndExactlyOneKeepsTheWorldMatrix) {
    MakeGeometry("props/box", 1, 1);
    CEntityStaticMesh* mesh = MakeMesh("props/box");
    mesh->AddToWorld(m_world);
    // The quaternion has its scalar part first, so (0.7071, 0, 0, 0.7071) has its turn in the z
    // component and (1, 0, 0, 0) is no turn at all.
    mesh->SetLocalTransform(Vec3{10, 0, 0}, Vec4{0.70710678f, 0, 0, 0.70710678f});  // quarter turn about z
    // The test reads the hierarchy record's matrix directly, so the new local transform has to be
    // worked into it first.
    m_world->m_hierarchy.UpdateTransform(mesh->GetTransformId());
    float m[16];
    mesh->GetScaledWorldMatrix(m);
    const float* world = m_world->m_hierarchy.GetRecord(mesh->GetTransformId()).world;
    // The comparison is exact, not within a tolerance. A scale of one must leave each float of the
    // matrix as it is, without rounding from a needless multiplication.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], world[i]);
    // Scale acts before the turn, so a factor on mesh x stretches only row 0 of the matrix. Row 1,
    // seen in m[5], and the translation in m[12] stay the same.
    mesh->m_scale = Vec3{2, 1, 1};
    mesh->GetScaledWorldMatrix(m);
    EXPECT_NEAR(m[0], 2 * world[0], 1e-6f);
    EXPECT_NEAR(m[1], 2 * world[1], 1e-6f);
    EXPECT_EQ(m[5], world[5]);
    EXPECT_EQ(m[12], 10.0f);
    // The mesh box (0..1 on x) becomes 2 long along the turned x axis.
    const SEntityBox box = mesh->GetBounds();
    EXPECT_NEAR(box.max.y - box.min.y, 2.0f, 1e-5f);
    // The world x extent stays 1 because after the quarter turn it comes from the mesh's y axis,
    // which is not scaled. Scaling in world space would have stretched x instead.
    EXPECT_NEAR(box.max.x - box.min.x, 1.0f, 1e-5f);
}

// Without a parent the local placement is the world one: both boxes turn the group the same way.
TEST_F(StaticMeshTest, LocalBoundsTurnTheGroupsAsTheWorldMatrixDoes) {
    MakeGeometry("props/turned", 1, 1);
    CEntityStaticMesh* mesh = MakeMesh("props/turned");
    mesh->AddToWorld(m_world);
    mesh->SetLocalTransform(Vec3{10, 0, 0}, Vec4{0.70710678f, 0, 0, 0.70710678f});  // quarter turn about z
    m_world->m_hierarchy.UpdateTransform(mesh->GetTransformId());
    // The mesh's unit box lands at x 10..11 and y -1..0: mesh +x turns to world -y, and mesh +y to
    // world +x. Turning the wrong way would put y at 0..1, so the sign of the minimum catches a
    // reversed rotation.
    const SEntityBox world = mesh->GetBounds();
    const SEntityBox local = mesh->GetLocalBounds();
    EXPECT_NEAR(world.min.y, -1.0f, 1e-5f);  // mesh +x turns to world -y
    EXPECT_NEAR(local.min.x, world.min.x, 1e-5f);
    EXPECT_NEAR(local.min.y, world.min.y, 1e-5f);
    EXPECT_NEAR(local.max.x, world.max.x, 1e-5f);
    EXPECT_NEAR(local.max.y, world.max.y, 1e-5f);
}

TEST_F(StaticMeshTest, BodyAndEntityFollowEachOther) {
    MakeGeometry("props/body", 1, 1);
    CEntityStaticMesh* mesh = MakeMesh("props/body");
    auto* body = new FakeBody();
    // A body turned so that its local +x points to world +y.
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Vec4 q = QuaternionFromWorldMatrix(turned);
    body->rotation = SPhysicsRotation{q.x, q.y, q.z, q.w};
    body->position = Vec3{1, 2, 3};
    // The body has to be set before AddToWorld, because that is where the entity takes over its
    // pose. The entity never gets a position of its own here, and still world[13] comes out as the
    // body's y of 2.
    mesh->physicsObject = body;
    mesh->AddToWorld(m_world);
    const float* world = m_world->m_hierarchy.GetRecord(mesh->GetTransformId()).world;
    EXPECT_NEAR(world[0], 0.0f, 1e-6f);
    EXPECT_NEAR(world[1], 1.0f, 1e-6f);
    EXPECT_NEAR(world[2], 0.0f, 1e-6f);
    EXPECT_EQ(world[13], 2.0f);
    EXPECT_TRUE(mesh->NeedsPreUpdate());

    // The negated quaternion is the same rotation: nothing changes and the body is left alone.
    const Vec4 current = mesh->GetOrientation();
    mesh->SetOrientation(Vec4{-current.x, -current.y, -current.z, -current.w});
    EXPECT_EQ(body->rotationSets, 0);
    EXPECT_EQ(mesh->GetOrientation().x, current.x);
    mesh->SetPosition(Vec3{4, 5, 6});
    // Exactly one position set also shows that AddToWorld only read the body's position and did
    // not write it back through SetPosition.
    EXPECT_EQ(body->positionSets, 1);
    EXPECT_EQ(body->position.y, 5.0f);

    // An attached static mesh's body follows its parent.
    MakeGeometry("props/child", 1, 1);
    CEntityStaticMesh* child = MakeMesh("props/child");
    auto* childBody = new FakeBody();
    child->physicsObject = childBody;
    child->AddToWorld(m_world);
    // The child joins the world first and is attached afterwards. From then on its transform is
    // relative, and its body has to be moved whenever the parent moves.
    m_world->m_hierarchy.SetParent(child->GetTransformId(), mesh->GetTransformId());
    child->SetLocalTransform(Vec3{1, 0, 0}, Vec4{1, 0, 0, 0});
    mesh->SetPosition(Vec3{7, 0, 0});
    // Attaching the child and setting its local transform may move the body as well, so only a
    // lower bound is checked. The final position is exact: (7, 0, 0) plus one unit along the
    // parent's turned x axis (0, 1, 0) gives (7, 1, 0).
    EXPECT_GE(childBody->positionSets, 1);
    EXPECT_NEAR(childBody->position.x, 7.0f, 1e-5f);  // the parent's turned x axis points along y
    EXPECT_NEAR(childBody->position.y, 1.0f, 1e-5f);
}

TEST_F(StaticMeshTest, DissolvingAndDiscarding) {
    MakeGeometry("props/fade", 1, 1);
    CEntityStaticMesh* mesh = MakeMesh("props/fade");
    // Zeros ask for the defaults: the fade lasts `r_dissolve_time`, and the wait before it is
    // `g_autodelete_parts_time` varied by up to a tenth either way. `dissolveRemaining` holds wait
    // and fade together, so the wait is what is left after subtracting the fade.
    mesh->StartDissolving(0.0f, 0.0f);
    const float fade = r_dissolve_time.GetFloat();
    const float wait = mesh->dissolveRemaining - fade;
    EXPECT_EQ(mesh->m_dissolveDuration, fade);
    EXPECT_GE(wait, g_autodelete_parts_time.GetFloat() * 0.9f - 1e-3f);
    EXPECT_LE(wait, g_autodelete_parts_time.GetFloat() * 1.1f + 1e-3f);

    CEntityStaticMesh* debris = MakeMesh("props/fade");
    // Discarded this way, the mesh waits between 2 and 5 seconds before its fade. The wait varies,
    // so only its range can be checked.
    debris->Discard(true);
    EXPECT_GE(debris->dissolveRemaining - debris->m_dissolveDuration, 2.0f);
    EXPECT_LE(debris->dissolveRemaining - debris->m_dissolveDuration, 5.0f + 1e-4f);
    CEntityStaticMesh* remains = MakeMesh("props/fade");
    remains->AddToWorld(m_world);
    remains->Discard(false);
    EXPECT_TRUE(remains->inRemains);
    // A negative remaining time means that no dissolve is running. Remains stay in the world
    // instead of fading out like the debris above.
    EXPECT_LT(remains->dissolveRemaining, 0.0f);

    // Half way through the fade: the alpha parameter with the 256/255 and 1/255 constants, and this mesh's
    // main list moves 3 -> 4 while the shared geometry keeps 3.
    CEntityStaticMesh* fading = MakeMesh("props/fade");
    fading->AddToWorld(m_world);
    fading->StartDissolving(1.0f, 2.0f);
    // Wait 1 plus fade 2 makes 3 seconds. After 2 of them 1 is left, and 1 / 2 gives the alpha of
    // 0.5. While dissolving, the mesh uses variant 1, so the alpha is read from slot row 1.
    fading->UpdateDissolve(2.0f);
    EXPECT_TRUE(fading->m_stateFlags & CEntityStaticMesh::STATE_DISSOLVE_VARIANT);
    EXPECT_EQ(fading->m_variant, 1u);
    const Vec4 alpha = PixelValue(fading->m_chunkParams[0].slots[1][0], kAlphaRegister);
    EXPECT_FLOAT_EQ(alpha.x, 0.5f);
    EXPECT_FLOAT_EQ(alpha.y, 0.5f * 1.003921628f - 0.003921569f);
    const int32_t context = fading->PrepareRender();
    const uint32_t first = Frame().items.Count();
    fading->SubmitRenderPart(context, 0, 1, fading->GetBounds());
    // The part gives two records, and the first is the one on the main list. That list is moved
    // for this entity's draw only, as the fresh mesh below shows.
    ASSERT_EQ(Frame().items.Count(), first + 2);
    EXPECT_EQ(Frame().items[first].list, 4u);
    EXPECT_EQ(MakeMesh("props/fade")->GetPartChunk(0)->renderList[0], 3u);

    // Manual dissolve off stops the variant.
    fading->m_stateFlags &= uint8_t(~CEntityStaticMesh::STATE_DISSOLVING);
    fading->SetManualDissolve(0.0f);
    EXPECT_EQ(fading->m_variant, 0u);
    // The alpha entry is back at the chunk's own (1, 0, 1, 1). Leaving the variant has to undo the
    // constants too, not just switch the shader.
    EXPECT_EQ(PixelValue(fading->m_chunkParams[0].slots[0][0], kAlphaRegister).y, 0.0f);
}

TEST_F(StaticMeshTest, DrawRecordsCarryIdSortOffsetWindAndLightLimits) {
    CGeometryRes* geometry = MakeGeometry("props/draw", 1, 2);
    geometry->chunks[1].windMultiplier = 2.0f;
    geometry->chunks[1].windDirection = Vec3{0.25f, -0.5f, 3.0f};
    AreaEnvironment& environment = GetAreaEnvironment();
    environment.windVector[0] = 0.5f;
    environment.windVector[1] = -1.0f;
    environment.windMagnitude = 4.0f;
    CEntityStaticMesh* mesh = MakeMesh("props/draw");
    mesh->AddToWorld(m_world);
    RenderFrameState& frame = Frame();
    // Both wind forms at c7: the multiplier times the area's wind, or the chunk's own direction times the
    // wind's magnitude.
    const struct {
        // With multiplier 2 and area wind (0.5, -1) the first form gives (1, -2, 0). With
        // direction (0.25, -0.5, 3) and magnitude 4 the second gives (1, -2, 12). Only z tells
        // them apart, so a mix-up of the two forms shows there.
        uint8_t flags;
        Vec4 wind;
    } forms[] = {
        {CHUNK_FLAG_WIND, Vec4{1.0f, -2.0f, 0.0f, 0.0f}},
        {CHUNK_FLAG_WIND | CHUNK_FLAG_WIND_DIRECTION, Vec4{1.0f, -2.0f, 12.0f, 0.0f}},
    };
    for (const auto& form : forms) {
        // The flags are changed in the shared geometry after the mesh was made and still take
        // effect, so they are read from the chunk when the part is submitted and not kept by the
        // entity.
        geometry->chunks[1].passFlags[0] = form.flags;
        const int32_t context = mesh->PrepareRender();
        EXPECT_EQ(frame.constantBlocks[uint32_t(context)].registerIndex, 16u);
        EXPECT_EQ(frame.constantBlocks[uint32_t(context)].count, 3u);
        const uint32_t first = frame.items.Count();
        mesh->SubmitRenderPart(context, 1, 1, mesh->GetBounds());
        ASSERT_EQ(frame.items.Count(), first + 2);
        const RenderItem& item = frame.items[first];
        // The entity id fills the key from bit 16 up and leaves the low half for the part, which
        // is 1 here. Ids therefore have to fit in 16 bits to stay distinct.
        EXPECT_EQ(item.objectKey, (uint32_t(mesh->GetId()) << 16) | 1u);
        EXPECT_EQ(item.sortOffset, 1.5f);
        EXPECT_EQ(item.raster.blendMode, 3u);
        // Vertex list: the transform block, the slot has no vertex constants, then the wind at c7.
        const uint32_t at = item.vertexConstants;
        EXPECT_EQ(frame.constantLists[at], uint32_t(context));
        const RenderConstantBlock& wind = frame.constantBlocks[frame.constantLists[at + 1]];
        EXPECT_EQ(wind.registerIndex, 7u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(frame.constantPool[wind.first].v[k], (&form.wind.x)[k]) << int(form.flags) << " " << k;
        }
        // A constant list ends with a 0, so block index 0 can never stand for a real block in a
        // list.
        EXPECT_EQ(frame.constantLists[at + 2], 0u);
    }

    // Local-light shadows stop at the primitive limits; the main view does not.
    EXPECT_EQ(mesh->SubmitPartForLightMask(0, 0x3), 1);
    EXPECT_EQ(frame.items[frame.items.Count() - 1].layerMask, 0x3u);
    // The chunk has 100 primitives, so a maximum of 99 rejects it, and so does a minimum of 101
    // further down. The maximum is reset in between so that each limit is tested alone.
    r_max_prims.SetInt(99);
    EXPECT_EQ(mesh->SubmitPartForLightMask(0, 0x3), 0);
    r_max_prims.SetInt(65536);
    r_min_prims.SetInt(101);
    EXPECT_EQ(mesh->SubmitPartForLightMask(0, 0x3), 0);
    // The minimum of 101 is still in force here. The main view adds its two records all the same,
    // which shows that the limits concern only the light mask path.
    const uint32_t before = frame.items.Count();
    mesh->SubmitRenderPart(mesh->PrepareRender(), 0, 1, mesh->GetBounds());
    EXPECT_EQ(frame.items.Count(), before + 2);
}

TEST_F(StaticMeshTest, LoadLevelReplacesTheLevelMeshAndClearLevelEntitiesFreesIt) {
    MakeGeometry("levels/yard", 2, 1);
    // The level mesh belongs to the world, which keeps it in `m_levelEntities`, so it must not be
    // added to `m_owned`. Deleting it in TearDown as well would free it twice.
    const int32_t first = m_world->LoadLevel(String("levels/yard"));
    auto* mesh = dynamic_cast<CEntityStaticMesh*>(m_world->GetEntity(first));
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->IsInWorld());
    EXPECT_TRUE(mesh->m_stateFlags & CEntityStaticMesh::STATE_LEVEL);
    EXPECT_EQ(PartChunks(*mesh), (std::vector<uint16_t>{0, 1}));
    EXPECT_STREQ(m_world->m_levelName.c_str(), "levels/yard");

    // The same name again: the name stays, the mesh is a new entity.
    const int32_t second = m_world->LoadLevel(String("levels/yard"));
    EXPECT_NE(second, first);
    // The old level's id stops resolving as soon as LoadLevel returns. Anything that kept the
    // first id must take the new one, even when the level name is the same.
    EXPECT_EQ(m_world->GetEntity(first), nullptr);
    EXPECT_STREQ(m_world->m_levelName.c_str(), "levels/yard");
    EXPECT_EQ(m_world->m_levelEntities.Count(), 1u);

    // A geometry that cannot load still gives the scripts an id.
    const int32_t missing = m_world->LoadLevel(String("levels/none"));
    EXPECT_NE(m_world->GetEntity(missing), nullptr);
    EXPECT_STREQ(m_world->m_levelName.c_str(), "levels/none");

    // Clearing takes the entities out of the id table at once, but deletion is deferred.
    // FlushDeletes at the end carries it out while the world still exists.
    m_world->ClearLevelEntities();
    EXPECT_EQ(m_world->GetEntity(missing), nullptr);
    EXPECT_EQ(m_world->m_levelEntities.Count(), 0u);
    m_world->FlushDeletes();
}

// The receiver-local triangle (0, 0, 0), (0, 0.1, 0), (e, 0, 0) turned about y, whose outward normal makes the
// cosine c with +z.
std::vector<Vec3> TiltedTriangle(float c) {
    // c is a cosine and has to lie within -1..1, since the root of a negative number would make
    // the triangle NaN.
    const float s = std::sqrt(1.0f - c * c);
    // The edge product of these points is (0.01 s, 0, 0.01 c), whose length is 0.01 because s and
    // c lie on the unit circle. Its normalised z is therefore c itself.
    return {Vec3{0, 0, 0}, Vec3{0, 0.1f, 0}, Vec3{-0.1f * c, 0, 0.1f * s}};
}

// A triangle whose single-precision normal makes exactly the cosine -0.7f (-0.699999988) with +z: the edge
// (0.7, 0, z) is nudged until the normal's length comes out exactly 0.25, so the division is exact.
std::vector<Vec3> TriangleAtTheFloatNearestMinusPoint7() {
    // A quarter is a power of two, so multiplying and dividing by it only moves the exponent. All
    // rounding is then left to the square root, which the search below can steer through z.
    const float k = 0.25f;
    const float x = 0.7f;
    const float start = std::sqrt(1.0f - x * x);
    for (int step = 0; step < 64; ++step) {
        // The search goes outwards from the computed z in steps of FLT_EPSILON on both sides. `a`
        // and `b` are the x and z of the edge product, since (0, k, 0) x (x, 0, z) is (k z, 0, -k
        // x).
        for (float z : {start + float(step) * FLT_EPSILON, start - float(step) * FLT_EPSILON}) {
            const float a = k * z;
            const float b = -k * x;
            if (std::sqrt(a * a + 0.0f + b * b) == k && b / k == -0.7f) {
                return {Vec3{0, 0, 0}, Vec3{0, k, 0}, Vec3{x, 0, z}};
            }
        }
    }
    // An empty result means that no z within 63 steps gave the exact values. The caller asserts
    // that there are three points, so this cannot pass for a triangle rejected by the limit.
    return {};
}

TEST_F(StaticMeshTest, DecalsKeepFacingTrianglesClippedToTheirBox) {
    m_material.flags2 = MATERIAL_DECAL_ENABLE;
    CGeometryRes* geometry = MakeGeometry("props/wall", 2, 1);
    CMaterialRes refusing{String("glass")};
    geometry->chunks[1].material = &refusing;
    CEntityStaticMesh* wall = MakeMesh("props/wall");
    wall->AddToWorld(m_world);
    const Vec3 at{0, 0, 0};
    const Vec3 into{0, 0, 1};
    // Wound counter-clockwise seen from -z, where the projection comes from.
    const std::vector<Vec3> small = {Vec3{0, 0, 0}, Vec3{0, 0.1f, 0}, Vec3{0.1f, 0, 0}};
    // Each decal is recorded in `m_owned` before Build runs, because a refused build still leaves
    // an entity to free. The wall, the hit point and the direction stay the same, so the cases
    // differ only in chunk and triangles.
    auto build = [&](uint32_t chunk, const std::vector<Vec3>& triangles) {
        auto* decal = new CEntityDecal();
        m_owned.push_back(decal);
        const bool built = decal->Build(wall, chunk, at, into, 1.0f, false, false, String("fx/hole"), 0.04f, triangles);
        return std::make_pair(built, decal);
    };
    // A chunk that refuses decals gets none.
    EXPECT_FALSE(build(1, small).first);
    // A triangle inside: exactly one triangle, parented to the wall.
    auto [inside, decal] = build(0, small);
    ASSERT_TRUE(inside);
    EXPECT_EQ(decal->m_vertices.size(), 3u);
    EXPECT_EQ(decal->m_receiverId, wall->GetId());
    EXPECT_TRUE(decal->IsInWorld());
    EXPECT_EQ(m_world->m_hierarchy.GetLinks(decal->GetTransformId()).parent, wall->GetTransformId());
    // Covering the whole box: the clipped square as a fan of two triangles.
    auto [cover, fan] = build(0, {Vec3{-3, -3, 0}, Vec3{-3, 5, 0}, Vec3{5, -3, 0}});
    ASSERT_TRUE(cover);
    EXPECT_EQ(fan->m_vertices.size(), 6u);
    // Faces against the projection within the limit only; beyond it nothing is left.
    EXPECT_TRUE(build(0, TiltedTriangle(-0.71f)).first);
    EXPECT_FALSE(build(0, TiltedTriangle(-0.69f)).first);
    const std::vector<Vec3> nearest = TriangleAtTheFloatNearestMinusPoint7();
    ASSERT_EQ(nearest.size(), 3u);
    EXPECT_FALSE(build(0, nearest).first);  // -0.699999988 widened is above the double -0.7
    // These are the points of `small` with the last two swapped, which flips the normal from -z to
    // +z. The cosine becomes 1, so winding alone decides that the face is dropped.
    EXPECT_FALSE(build(0, {Vec3{0, 0, 0}, Vec3{0.1f, 0, 0}, Vec3{0, 0.1f, 0}}).first);  // facing away
    EXPECT_FALSE(build(0, {Vec3{3, 3, 0}, Vec3{3, 3.1f, 0}, Vec3{3.1f, 3, 0}}).first);  // outside the box

    // Hiding the group the decal sits on drives fade B to 0 for good.
    decal->m_receiverGroup = 0;
    decal->Step(0.1f);
    EXPECT_EQ(decal->m_fadeB.Value(), 1.0f);
    wall->SetChunkVisible(false, String("g0"));
    decal->Step(0.1f);
    EXPECT_EQ(decal->m_fadeB.Value(), 0.0f);
    wall->SetChunkVisible(true, String("g0"));
    decal->Step(0.1f);
    EXPECT_EQ(decal->m_fadeB.Value(), 0.0f);
    // Fades run from the current value to 0 over their time.
    fan->m_fadeA.Start(2.0f);
    fan->Step(0.5f);
    EXPECT_FLOAT_EQ(fan->m_fadeA.Value(), 0.75f);
    fan->Destroy(1.0f);
    // With a time above zero Destroy only starts the fade. The decal stays in the world and keeps
    // its id until it is really removed.
    EXPECT_TRUE(fan->IsInWorld());
    fan->Step(0.25f);
    EXPECT_FLOAT_EQ(fan->m_fadeB.Value(), 0.75f);
    // Destroy(0) by id takes it out of the world and frees the id.
    const int32_t id = fan->GetId();
    CEntityDecal::DestroyById(id, 0.0f);
    EXPECT_EQ(m_world->GetEntity(id), nullptr);
    // DestroyById has handed the decal over for deletion, so it has to leave `m_owned` or TearDown
    // would delete it again. Only the pointer's value is compared, not the object behind it.
    m_owned.erase(std::find(m_owned.begin(), m_owned.end(), fan));
    m_world->FlushDeletes();
}

// The receiver's mesh scale is not its body's: the box is cut in the transform's own units.
TEST_F(StaticMeshTest, ADecalOnAScaledMeshIsCutToItsSizeInTheTransformsUnits) {
    m_material.flags2 = MATERIAL_DECAL_ENABLE;
    MakeGeometry("props/scaled", 1, 1);
    CEntityStaticMesh* wall = MakeMesh("props/scaled");
    wall->AddToWorld(m_world);
    // The scale is set before Build, so it could affect the cut. If it did, the extents below
    // would be off by a factor of two.
    wall->m_scale = Vec3{2, 2, 2};
    auto* decal = new CEntityDecal();
    m_owned.push_back(decal);
    ASSERT_TRUE(decal->Build(wall, 0, Vec3{0, 0, 0}, Vec3{0, 0, 1}, 1.0f, false, false, String("fx/hole"), 0.04f,
                             {Vec3{-3, -3, 0}, Vec3{-3, 5, 0}, Vec3{5, -3, 0}}));
    // The unit box turned 45 degrees about the projection by the up hint (1, 1, 1): corners at 0.5 x sqrt 2.
    EXPECT_NEAR(decal->m_localMin.x, -0.70710678f, 1e-5f);
    EXPECT_NEAR(decal->m_localMax.x, 0.70710678f, 1e-5f);
    EXPECT_NEAR(decal->m_localMax.y, 0.70710678f, 1e-5f);
}

TEST_F(StaticMeshTest, DecalTexturesFallBackToTheBlankOnes) {
    m_material.flags2 = MATERIAL_DECAL_ENABLE;
    MakeGeometry("props/plate", 1, 1);
    CEntityStaticMesh* plate = MakeMesh("props/plate");
    plate->AddToWorld(m_world);
    std::vector<CTextureRes*> made;
    // Each texture is registered under its normalised name, where the decal's lookups find it, and
    // is also kept in `made` so that its reference count can be checked at the end.
    auto texture = [&](const char* name) {
        void* memory = g_memoryManager->Alloc(sizeof(CTextureRes), MEMTAG_RESOURCE);
        CTextureRes* t = new (memory) CTextureRes(String(name));
        g_textureManager.resources.Set(NormaliseResourceName(String(name)), t);
        made.push_back(t);
    };
    // The sets are incomplete on purpose: "hole" has only a diffuse map, "scorch" only a normal
    // map, and "crack" lacks a diffuse one. None has a specular map, so blank_s is expected in
    // each case.
    for (const char* name :
         {"blank_d", "blank_s", "blank_e", "blank_n", "hole_d", "scorch_n", "crack_x", "crack_n", "crack_e"}) {
        texture(name);
    }
    const struct {
        const char* material;
        bool blankEmissive;
        const char* diffuse;
        const char* emissive;
        const char* normal;
        uint8_t detail;
    } cases[] = {
        {"decals/fx/hole", false, "hole_d", "blank_e", "blank_n", 0},
        {"decals/fx/scorch", false, "blank_d", "blank_e", "scorch_n", 0},
        {"decals/fx/crack", false, "blank_d", "crack_e", "crack_x", 1},
        {"decals/fx/crack", true, "blank_d", "blank_e", "crack_x", 1},
    };
    // Wound counter-clockwise seen from -z, where the projection comes from.
    const std::vector<Vec3> small = {Vec3{0, 0, 0}, Vec3{0, 0.1f, 0}, Vec3{0.1f, 0, 0}};
    std::vector<CEntityDecal*> decals;
    for (const auto& c : cases) {
        auto* decal = new CEntityDecal();
        // These decals stay out of `m_owned` because the test destroys them itself below. It has
        // to, since the reference counts are checked before TearDown runs.
        decals.push_back(decal);
        ASSERT_TRUE(decal->Build(plate, 0, Vec3{0, 0, 0}, Vec3{0, 0, 1}, 1.0f, false, c.blankEmissive,
                                 String(c.material), 0.04f, small));
        ASSERT_NE(decal->m_normal, nullptr);
        EXPECT_STREQ(decal->m_diffuse->name.c_str(), c.diffuse) << c.material;
        EXPECT_STREQ(decal->m_specular->name.c_str(), "blank_s") << c.material;
        EXPECT_STREQ(decal->m_emissive->name.c_str(), c.emissive) << c.material;
        EXPECT_STREQ(decal->m_normal->name.c_str(), c.normal) << c.material;
        EXPECT_EQ(decal->m_hasDetailMap, c.detail) << c.material;
    }
    for (CEntityDecal* decal : decals) {
        CEntityDecal::DestroyById(decal->GetId(), 0.0f);
    }
    // Deletion is deferred, so the pending deletes are carried out before the counts are read. The
    // expected count is 0, which means that being registered with the manager does not count as a
    // reference.
    m_world->FlushDeletes();
    // Every reference the decals took went back with them.
    for (CTextureRes* t : made) {
        EXPECT_EQ(t->GetRefCount(), 0) << t->name.c_str();
    }
    // TearDown empties only the geometry manager, so textures registered by a test have to be
    // destroyed by that test.
    g_textureManager.DestroyAll();
}

TEST_F(StaticMeshTest, DestroyOfADecalNeverInTheWorldOnlyFreesIt) {
    auto* decal = new CEntityDecal();
    const int32_t id = decal->GetId();
    // An entity can be found by its id from construction on, without being added to the world.
    // That is why DestroyById has to deal with one that was never there.
    ASSERT_NE(m_world->GetEntity(id), nullptr);
    CEntityDecal::DestroyById(id, 0.0f);
    EXPECT_EQ(m_world->GetEntity(id), nullptr);
    CEntityDecal::DestroyById(id, 0.0f);  // unknown ids are ignored
    CEntityDecal::DestroyById(9999, 1.0f);
    m_world->FlushDeletes();
}

TEST_F(StaticMeshTest, ThePhysicsLayerReadsAMeshsSurfaceAndBodyThroughTheWorld) {
    CGeometryRes* geometry = MakeGeometry("props/surface", 1, 2);
    geometry->chunks[1].textParameters.Set(String("Material"), String("metal"));
    geometry->chunks[1].textParameters.Set(String("Diffuse"), String("rust_d"));
    CEntityStaticMesh* mesh = MakeMesh("props/surface");
    mesh->physicsObject = new FakeBody();
    String material;
    String diffuse;
    // The last index selects the chunk, and the two strings are filled from that chunk's text
    // parameters "Material" and "Diffuse".
    GetPhysicsServices().entityMaterial(mesh, 0, 1, material, diffuse);
    EXPECT_STREQ(material.c_str(), "metal");
    EXPECT_STREQ(diffuse.c_str(), "rust_d");
    // `material` still holds "metal" from the call before. Chunk 0 has no text parameters, so the
    // empty result shows that the call overwrites the string instead of leaving an old surface in
    // it.
    GetPhysicsServices().entityMaterial(mesh, 0, 0, material, diffuse);
    EXPECT_STREQ(material.c_str(), "");
    EXPECT_EQ(GetPhysicsServices().entityDynamicObject(mesh), nullptr);  // a body of no physics system
}

// The decal builder over a registered decal buffer and four stand-in shaders.
class DecalBuilderTest : public StaticMeshTest {
protected:
    // The base SetUp has to run first because the buffer is registered with its renderer. The
    // builder takes its buffer and shaders from the global `g_decalRenderResources`, so that
    // record is filled by hand here.
    void SetUp() override {
        StaticMeshTest::SetUp();
        GeometryBuffer buffer;
        buffer.stride = kDecalVertexBytes;
        buffer.vertexBytes = kDecalBufferBytes;
        buffer.dynamic = 1;
        g_decalRenderResources.geometryHandle = int32_t(m_renderer->RegisterGeometryBuffer(buffer));
        CShaderRes* shaders[4] = {&m_normals, &m_normalsDetail, &m_colour, &m_colourDetail};
        // The handles 100 to 103 follow the order of the array, so the handle in a draw record
        // tells which of the four shaders was chosen.
        for (uint32_t i = 0; i < 4; ++i) shaders[i]->deviceHandle = int32_t(100 + i);
        g_decalRenderResources.shaderNormalsOnly = &m_normals;
        g_decalRenderResources.shaderNormalsOnlyDisplacement = &m_normalsDetail;
        g_decalRenderResources.shaderDecal = &m_colour;
        g_decalRenderResources.shaderDecalDisplacement = &m_colourDetail;
        m_diffuse.deviceHandle = 7;
        m_normal.deviceHandle = 9;
    }
    // The global record points at shaders that are members of this fixture and at a buffer of its
    // renderer. It is emptied before either goes away.
    void TearDown() override {
        g_decalRenderResources = DecalRenderResources();
        StaticMeshTest::TearDown();
    }
    // The input only points into `m_vertices`, and the next call refills that vector. An input
    // must therefore be used before Input is called again.
    SDecalDrawInput Input(uint32_t triangles, bool detail) {
        m_vertices.assign(size_t(triangles) * 3, DecalVertex{{0, 0, 0}, 0xFFFFFFFFu, {0, 0}});
        SDecalDrawInput input;
        input.id = 3;
        input.vertices = m_vertices.data();
        input.vertexCount = triangles * 3;
        // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix. All three
        // matrices become the identity, provided the input starts out zeroed.
        for (int i = 0; i < 16; i += 5) input.worldMatrix[i] = input.textureProjection[i] = input.tangentFrame[i] = 1;
        input.localMax = Vec3{1, 1, 1};
        input.diffuse = &m_diffuse;
        input.normal = &m_normal;
        input.hasDetailMap = detail;
        return input;
    }
    // The entries of a constant list up to its end.
    std::vector<uint32_t> Registers(uint32_t start) {
        // The walk stops at the 0 that ends each list. The entries are indices of constant blocks,
        // so the register is looked up in the block.
        std::vector<uint32_t> out;
        for (uint32_t at = start; Frame().constantLists[at] != 0; ++at) {
            out.push_back(Frame().constantBlocks[Frame().constantLists[at]].registerIndex);
        }
        return out;
    }

    CShaderRes m_normals{String("decal(ONLY_NORMALS,USE_ALPHA_TEST)")};
    CShaderRes m_normalsDetail{String("decal(ONLY_NORMALS,USE_ALPHA_TEST,USE_DISPLACEMENT_MAP)")};
    CShaderRes m_colour{String("decal")};
    CShaderRes m_colourDetail{String("decal(USE_DISPLACEMENT_MAP)")};
    CTextureRes m_diffuse{String("d")};
    CTextureRes m_normal{String("n")};
    std::vector<DecalVertex> m_vertices;
};

TEST_F(DecalBuilderTest, TwoRecordsPerDecalByDetailMap) {
    for (const bool detail : {false, true}) {
        SCOPED_TRACE(detail ? "with detail map" : "without");
        const uint32_t first = Frame().items.Count();
        ASSERT_EQ(BuildDecalRenderItems(Input(2, detail)), 2u);
        const RenderItem& normals = Frame().items[first];
        const RenderItem& colour = Frame().items[first + 1];
        EXPECT_EQ(normals.list, 5u);
        EXPECT_EQ(colour.list, 10u);
        // The handles come from SetUp: 100 and 101 for normals only, 102 and 103 for colour, with
        // the odd one of each pair used for a detail map.
        EXPECT_EQ(normals.shader, detail ? 101u : 100u);
        EXPECT_EQ(colour.shader, detail ? 103u : 102u);
        EXPECT_EQ(normals.objectKey, 3u << 16);
        EXPECT_EQ(normals.primitiveCount, 2u);
        EXPECT_EQ(colour.vertexCount, 6u);
        EXPECT_EQ(normals.textures[3], 9u);
        // The colour pass needs the normal map only when there is a detail map, and the constants
        // at register 31 follow the same rule. The normals pass binds both in either case.
        EXPECT_EQ(colour.textures[3], detail ? 9u : 0u);
        EXPECT_EQ(normals.raster.stencilRef, 3u);
        EXPECT_TRUE(colour.raster.flags & RasterState::FLAG_BLEND);
        EXPECT_EQ(Registers(normals.vertexConstants), (std::vector<uint32_t>{16, 28, 31}));
        EXPECT_EQ(Registers(colour.vertexConstants),
                  detail ? (std::vector<uint32_t>{16, 28, 31}) : (std::vector<uint32_t>{16, 28}));
        EXPECT_EQ(Registers(colour.pixelConstants), (std::vector<uint32_t>{12}));
    }
}

TEST_F(DecalBuilderTest, FadedDecalsStillDrawAndHugeOnesAreSkipped) {
    SDecalDrawInput input = Input(1, false);
    input.fadeB = 0.0f;
    input.shaderParameter = 0.25f;
    const uint32_t first = Frame().items.Count();
    ASSERT_EQ(BuildDecalRenderItems(input), 2u);
    // Follows the first pixel constant block of the normals record: the item gives the list, the
    // list the block, and the block its place in the pool.
    const RenderConstantBlock& fade =
        Frame().constantBlocks[Frame().constantLists[Frame().items[first].pixelConstants]];
    EXPECT_EQ(fade.registerIndex, 12u);
    EXPECT_EQ(Frame().constantPool[fade.first].v[0], 1.0f);
    EXPECT_EQ(Frame().constantPool[fade.first].v[1], 0.0f);
    EXPECT_EQ(Frame().constantPool[fade.first].v[2], 0.25f);
    // 3 x 24 x 21,846 bytes reach the buffer's capacity; one triangle fewer does not.
    EXPECT_EQ(BuildDecalRenderItems(Input(21846, false)), 0u);
    EXPECT_EQ(BuildDecalRenderItems(Input(21845, false)), 2u);
    // Without triangles there is nothing to draw, so not even empty records are made.
    EXPECT_EQ(BuildDecalRenderItems(Input(0, false)), 0u);
}

TEST_F(DecalBuilderTest, ShutdownEmptiesTheRecordAndTheQuadBufferHoldsItsIndices) {
    // These shaders are members of the fixture, not loaded resources. They are taken out of the
    // record first so that the shutdown does not come across them.
    g_decalRenderResources.shaderNormalsOnly = nullptr;
    g_decalRenderResources.shaderNormalsOnlyDisplacement = nullptr;
    g_decalRenderResources.shaderDecal = nullptr;
    g_decalRenderResources.shaderDecalDisplacement = nullptr;
    ShutdownDecalRendering();
    EXPECT_EQ(g_decalRenderResources.geometryHandle, 0);
    EXPECT_EQ(g_decalRenderResources.shaderDecal, nullptr);

    InitSpriteQuadBuffer();
    ASSERT_NE(g_spriteQuadGeometryBuffer, 0u);
    const GeometryBuffer& quads = m_renderer->geometryTable[g_spriteQuadGeometryBuffer];
    EXPECT_EQ(quads.stride, 64u);
    // There are 1,024 quads with six 16-bit indices each, which makes 6,144 indices of two bytes.
    EXPECT_EQ(quads.indexBytes, 6144u * 2u);
    const auto* indices = static_cast<const uint16_t*>(quads.initialIndexData);
    ASSERT_NE(indices, nullptr);
    // Each quad has four vertices and is drawn as 0, 1, 2 and 0, 2, 3 from its first one. The last
    // quad, 1023, starts at vertex 4 * 1023 = 4092 and ends at 4095, well within 16 bits.
    const uint16_t last[6] = {4092, 4093, 4094, 4092, 4094, 4095};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[6 * 1023 + i], last[i]);
    EXPECT_EQ(indices[4], 2u);
}

}  // namespace StaticMeshTestLocal
