// Skinned meshes from scripts: the CEntity statics on a real skinned mesh (named chunks, debug drawing), over a
// renderer that records its debug items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../platform_physkit/PhysKitRagdollFixture.h"
#include "../script_bind/ScriptApiTestSupport.h"
#include "WorldRenderFixture.h"
#include "console/CVarTable.h"
#include "render/SkinnedMeshRes.h"
#include "resources/HavokRes.h"
#include "resources/MaterialRes.h"
#include "script/host/ScriptHost.h"
#include "world/EntityMesh.h"
#include "world/EntityStaticMesh.h"
#include "world/PhysicsRagdoll.h"
#include "world/ScriptEntity.h"
#include "world/ScriptWorldClasses.h"

namespace SkinnedMeshScriptTestLocal {

using ScriptApiTestSupport::Eval;
using ScriptApiTestSupport::LastError;

constexpr uint32_t kAlphaRegister = 12;
constexpr uint32_t kEmissiveRegister = 13;
constexpr uint32_t kScrollRegister = 14;
constexpr uint32_t kOverlayList = 21;

// "arm": the four-body arm with its ragdoll; anything else: an empty file.
physkit::Packfile* LoadPackfile(const String& name) {
    if (std::strcmp(name.c_str(), "arm") == 0) return PhysKitRagdollFixtureLocal::BuildArmRagdollPackfile();
    return new physkit::Packfile();
}

class SkinnedMeshScriptTest : public WorldRenderFixture {
protected:
    void SetUp() override {
        WorldRenderFixture::SetUp();
        previousLoader_ = SetHavokPackfileLoader(LoadPackfile);
        CShaderObject object;
        object.psConstantMap.Set(String("fAlphaMultiplier"), CShaderObject::CConstantDesc{kAlphaRegister, Vec4{1, 1, 1, 1}});
        object.psConstantMap.Set(String("fEmissiveMultiplier"),
                                 CShaderObject::CConstantDesc{kEmissiveRegister, Vec4{1, 1, 1, 1}});
        object.psConstantMap.Set(String("BaseUVScaleScroll"), CShaderObject::CConstantDesc{kScrollRegister, Vec4{1, 1, 0, 0}});
        shader_.deviceHandle = renderer_->shaderTable.Append(object);
        material_.parameters.Set(String("fEmissiveMultiplier"), Vec4{2, 4, 6, 8});
        MakeResource();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override {
        DestroyScriptHost();
        world_->FlushDeletes();
        // The world goes first: its meshes hold the resources.
        delete world_;
        world_ = nullptr;
        g_world = nullptr;
        g_skinnedMeshManager.DestroyAll();
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(previousLoader_);
        WorldRenderFixture::TearDown();
    }

    // Chunks "body" (10 primitives), "head" (5) and "body" again (7).
    void MakeResource() {
        void* memory = g_memoryManager->Alloc(sizeof(CAnimSkinnedMeshRes), MEMTAG_RESOURCE);
        resource_ = new (memory) CAnimSkinnedMeshRes(String("chars/arm"));
        const char* names[3] = {"body", "head", "body"};
        const uint32_t prims[3] = {10, 5, 7};
        for (int c = 0; c < 3; ++c) {
            CMeshMetaInfo chunk;
            chunk.name = String(names[c]);
            chunk.startIndex = uint32_t(c) * 100;
            chunk.primitiveCount = prims[c];
            chunk.vertexRange = 100;
            chunk.material = &material_;
            for (uint32_t kind = 0; kind < CHUNK_PASS_COUNT; ++kind) {
                chunk.renderList[kind] = kind == 1 ? 0 : 3 + kind;
                CMeshMetaInfo::CPassBinding& binding = chunk.bindings[kind];
                binding.shaders[0][0] = &shader_;
                for (uint32_t reg : {kAlphaRegister, kEmissiveRegister, kScrollRegister}) {
                    binding.pixelConstants.Add(CMeshMetaInfo::CConstantValue{reg, Vec4{1, 1, 1, 1}});
                }
                binding.runId = 1;
            }
            resource_->chunks.Add(chunk);
        }
        resource_->runIdCounter = 1;
        // Held from the start: a first reference would build the mesh from its (missing) kit file.
        resource_->refCount = 1;
        g_skinnedMeshManager.resources.Set(NormaliseResourceName(String("chars/arm")), resource_);
    }

    // A skinned mesh in the world, held by the script as the global `name`.
    CEntitySkinnedMesh* MakeMesh(const std::string& name, const char* ragdoll = "arm") {
        CEntitySkinnedMesh* mesh = CEntitySkinnedMesh::CreateMesh(String("arm"), String("chars/arm"), String(ragdoll));
        mesh->AddToWorld(world_);
        Exec(name + " <- CEntity.GetById(" + std::to_string(mesh->GetId()) + ")");
        return mesh;
    }
    // The value of a pixel register in the chunk's main-pass slot (the resource's until the mesh has its own).
    Vec4 Register(CEntitySkinnedMesh* mesh, int chunk, uint32_t reg) {
        const CMeshMetaInfo::CPassBinding* slot = mesh->GetChunkSlot(uint32_t(chunk), 0);
        if (!slot || !mesh->m_chunkParams[size_t(chunk)].initialised) slot = &resource_->chunks[uint32_t(chunk)].bindings[0];
        {
            for (const CMeshMetaInfo::CConstantValue& value : slot->pixelConstants) {
                if (value.registerIndex == reg) return value.value;
            }
        }
        return Vec4{-1, -1, -1, -1};
    }
    // The items of a render list in the frame.
    std::vector<const RenderItem*> Items(uint32_t list) {
        std::vector<const RenderItem*> items;
        for (const RenderItem& item : Frame()->items) {
            if (item.list == list) items.push_back(&item);
        }
        return items;
    }
    const PrimitiveVertex* Vertices(const RenderItem& item) {
        GeometryBuffer& buffer = renderer_->geometryTable[item.geometry];
        return reinterpret_cast<const PrimitiveVertex*>(buffer.buildVertices->data) + item.firstVertex;
    }

    static float Number(const std::string& expression) {
        const ScriptObject value = Eval("(" + expression + ").tofloat()");
        return value.IsNumeric() ? SCToFloat(value) : -999.0f;
    }
    static int Int(const std::string& expression) { return int(Number(expression)); }
    static bool Bool(const std::string& expression) { return Eval(expression).Bool(); }
    static std::string Text(const std::string& expression) {
        const ScriptObject value = Eval(expression);
        return value.IsString() ? std::string(value.String()->Text()) : std::string("<not a string>");
    }
    static void Exec(const std::string& statements) {
        g_pScriptVM->m_LastError = SCObject();
        ASSERT_TRUE(ScriptApiTestSupport::Run(statements)) << statements;
        ASSERT_EQ(LastError(), "<none>") << statements;
    }
    static std::string Fails(const std::string& statements) {
        g_pScriptVM->m_LastError = SCObject();
        EXPECT_TRUE(ScriptApiTestSupport::Run(statements)) << statements;
        return LastError();
    }

    HavokPackfileLoader previousLoader_ = nullptr;
    CShaderRes shader_{String("skinned")};
    CMaterialRes material_{String("mat")};
    CAnimSkinnedMeshRes* resource_ = nullptr;
};

TEST_F(SkinnedMeshScriptTest, ASkinnedMeshIsItsOwnSkinnedInstanceAndIsNeverScaled) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->IsInWorld());
    EXPECT_FALSE(Bool("CEntitySkinnedMesh.IsNull(CEntity.GetById(m.GetId()).AsSkinnedMesh())"));
    world_->m_hierarchy.UpdateAll();
    Exec("CEntity.SetScale(m, 3); CEntity.SetScaleXYZ(m, 1, 2, 3)");
    EXPECT_FALSE(world_->m_hierarchy.IsDirty(mesh->GetTransformId()));
    Exec("m = null");
}

TEST_F(SkinnedMeshScriptTest, NamedChunksTakeTheirParametersAndDefaults) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    ASSERT_NE(mesh, nullptr);
    Exec("CEntity.SetChunkEmissiveMultiplierByName(m, 3, \"head\")");
    EXPECT_FLOAT_EQ(Register(mesh, 1, kEmissiveRegister).w, 3.0f);
    EXPECT_FLOAT_EQ(Register(mesh, 0, kEmissiveRegister).w, 1.0f) << "the body keeps its value";
    Exec("CEntity.SetUVscroll(m, 1, 2, 3, 4, \"body\")");
    EXPECT_FLOAT_EQ(Register(mesh, 0, kScrollRegister).z, 3.0f);
    EXPECT_FLOAT_EQ(Register(mesh, 1, kScrollRegister).z, 1.0f);
    // Multiplied: against the material's value where it has one, else the shader's default.
    Exec("CEntity.SetMaterialParamChunk(m, \"head\", \"fEmissiveMultiplier\", 0.5, 0.5, 0.5, 0.5, true)");
    EXPECT_FLOAT_EQ(Register(mesh, 1, kEmissiveRegister).y, 2.0f);
    Exec("CEntity.SetMaterialParamChunk(m, \"head\", \"fAlphaMultiplier\", 0.5, 0.5, 0.5, 0.25, false)");
    EXPECT_FLOAT_EQ(Register(mesh, 1, kAlphaRegister).w, 0.25f);
    // No such chunk, and indexes outside the chunks: nothing changes.
    Exec("CEntity.SetChunkEmissiveMultiplierByName(m, 9, \"tail\");"
         "CEntity.SetChunkAlphaMultiplier(m, 9, 3); CEntity.SetChunkAlphaMultiplier(m, 9, -1)");
    for (int chunk = 0; chunk < 3; ++chunk) {
        EXPECT_NE(Register(mesh, chunk, kEmissiveRegister).x, 9.0f) << chunk;
        EXPECT_NE(Register(mesh, chunk, kAlphaRegister).x, 9.0f) << chunk;
    }

    Exec("d <- CEntity.GetDefaultMaterialParam(m, \"head\", \"fEmissiveMultiplier\")");
    EXPECT_EQ(Int("d.len()"), 4);
    EXPECT_FLOAT_EQ(Number("d[0]"), 2.0f);
    EXPECT_FLOAT_EQ(Number("d[3]"), 8.0f);
    EXPECT_TRUE(Bool("CEntity.GetDefaultMaterialParam(m, \"head\", \"fAlphaTest\") == null"));
    EXPECT_TRUE(Bool("CEntity.GetDefaultMaterialParam(m, \"tail\", \"fEmissiveMultiplier\") == null"));

    // The whole mesh is one part (on chunk 0) once a chunk shows, counted while its cell is seen.
    const std::string id = std::to_string(mesh->GetId());
    r_vis.SetInt(1);
    EXPECT_EQ(Int("CEntity.GetPolyCount(" + id + ")"), 0);
    mesh->ShowAllChunks();
    EXPECT_EQ(Int("CEntity.GetPolyCount(" + id + ")"), 10);
    r_vis.SetInt(2);
    EXPECT_EQ(Int("CEntity.GetPolyCount(" + id + ")"), 0) << "no view has seen it";
    r_vis.Set(r_vis.GetDefault());
    EXPECT_EQ(Int("CEntity.GetPolyCountShadows(" + id + ")"), 0);
    Exec("m = null; d = null");
}

TEST_F(SkinnedMeshScriptTest, DebugDrawingQueuesTheWireBoxAndTheSkeletonLines) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    ASSERT_NE(mesh, nullptr);
    Prepare();
    mesh->UpdateBounds();
    Exec("CEntity.DrawBoundingBox(m, 0xff00ff00)");
    ASSERT_EQ(DebugColours(), std::vector<uint32_t>{0xFF00FF00u});
    const RenderItem* box = Items(13)[0];
    EXPECT_EQ(box->primitiveCount, 12u);
    const SEntityBox bounds = mesh->GetBounds();
    bool minCorner = false;
    for (uint32_t v = 0; v < 24; ++v) {
        const PrimitiveVertex& p = Vertices(*box)[v];
        minCorner = minCorner || (p.x == bounds.min.x && p.y == bounds.min.y && p.z == bounds.min.z);
    }
    EXPECT_TRUE(minCorner) << "the wire box spans the world bounds";

    // One white overlay line per ragdoll bone with a parent, from the bone's body to its parent's.
    Exec("CEntity.DrawSkeleton(m, 0)");
    std::vector<const RenderItem*> lines = Items(kOverlayList);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->primitiveCount, 3u);
    Vec3 hand{}, forearm{};
    ASSERT_TRUE(mesh->m_ragdoll->GetBonePosition(3, hand));
    ASSERT_TRUE(mesh->m_ragdoll->GetBonePosition(2, forearm));
    const PrimitiveVertex* last = Vertices(*lines[0]) + 4;
    EXPECT_FLOAT_EQ(last[0].x, hand.x);
    EXPECT_FLOAT_EQ(last[1].x, forearm.x);
    EXPECT_EQ(last[0].colour, 0xFFFFFFFFu);

    // Without a ragdoll, or for another kind, nothing is drawn.
    Frame()->Clear();
    MakeMesh("bare", "");
    Exec("CEntity.DrawSkeleton(bare, 0); CEntity.DrawSkeleton(CEntity.CreateDummy(), 0)");
    EXPECT_TRUE(Items(kOverlayList).empty());
    Exec("m = null; bare = null");
}

}  // namespace SkinnedMeshScriptTestLocal
