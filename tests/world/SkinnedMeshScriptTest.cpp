// Skinned meshes and the other entity kinds from scripts: CEntitySkinnedMesh's members and statics, the CEntity
// statics on a real skinned mesh (named chunks, bones, debug drawing), cables, fog volumes, rain boxes and
// occluders, over a renderer that records its debug items.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../platform_physkit/PhysKitRagdollFixture.h"
#include "../script_bind/ScriptApiTestSupport.h"
#include "WorldRenderFixture.h"
#include "console/CVarTable.h"
#include "core/MemoryStats.h"
#include "kitpack/KitPackXml.h"
#include "physics/PhysicsLayers.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "render/SkinnedMeshRes.h"
#include "resources/HavokRes.h"
#include "resources/MaterialRes.h"
#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/host/ScriptHost.h"
#include "world/World.h"
#include "world/effects/EntityFogVolume.h"
#include "world/effects/EntityRainBox.h"
#include "world/effects/MaterialParamUpdaters.h"
#include "world/entities/EntityCable.h"
#include "world/entities/EntityMesh.h"
#include "world/entities/EntityOccluder.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/entities/SkinnedBoneMapObject.h"
#include "world/physics/PhysicsRagdoll.h"
#include "world/script/ScriptEntity.h"
#include "world/script/ScriptWorldClasses.h"

namespace SkinnedMeshScriptTestLocal {

using ScriptApiTestSupport::Eval;
using ScriptApiTestSupport::LastError;

// Registers the fixture's shader gives to its three constants. They differ, so a write to the
// wrong one shows up.
constexpr uint32_t kAlphaRegister = 12;
constexpr uint32_t kEmissiveRegister = 13;
constexpr uint32_t kScrollRegister = 14;
// The render list in which the skeleton lines are expected.
constexpr uint32_t kOverlayList = 21;

// "arm": the four-body arm with its ragdoll; "sample": the kitpack tool's ragdoll sample built from its XML;
// anything else: an empty file.
physkit::Packfile* LoadPackfile(const String& name) {
    // Called in place of the real packfile loader, with the ragdoll or animation name as the key.
    // The result is never null: if the sample's XML cannot be built, the test is marked as failed
    // and an empty file is still returned.
    if (std::strcmp(name.c_str(), "arm") == 0) return PhysKitRagdollFixtureLocal::BuildArmRagdollPackfile();
    if (std::strcmp(name.c_str(), "sample") == 0) {
        std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../../tools/kitpack/samples/ragdoll.xml", std::ios::binary);
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        if (physkit::Packfile* file = KitPackFromXml(xml, &error)) return file;
        ADD_FAILURE() << error;
    }
    return new physkit::Packfile();
}

class SkinnedMeshScriptTest : public WorldRenderFixture {
protected:
    // The order matters: the loader must be in place before a mesh asks for a packfile, and shader
    // and material are filled in before MakeResource stores pointers to them.
    void SetUp() override {
        WorldRenderFixture::SetUp();
        m_previousLoader = SetHavokPackfileLoader(LoadPackfile);
        // The shader lists its constants by name, with register and default value. Script calls
        // name a parameter, and this map leads from the name to the register.
        CShaderObject object;
        object.psConstantMap.Set(String("fAlphaMultiplier"),
                                 CShaderObject::CConstantDesc{kAlphaRegister, Vec4{1, 1, 1, 1}});
        object.psConstantMap.Set(String("fEmissiveMultiplier"),
                                 CShaderObject::CConstantDesc{kEmissiveRegister, Vec4{1, 1, 1, 1}});
        object.psConstantMap.Set(String("BaseUVScaleScroll"),
                                 CShaderObject::CConstantDesc{kScrollRegister, Vec4{1, 1, 0, 0}});
        m_shader.deviceHandle = m_renderer->shaderTable.Append(object);
        // The material has its own value for the emissive constant and none for alpha, so the
        // tests cover both the material's value and the shader's default. Four different
        // components show which one was read.
        m_material.parameters.Set(String("fEmissiveMultiplier"), Vec4{2, 4, 6, 8});
        MakeResource();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    // The script host goes first, then the deletes still queued, then the world, and the resource
    // managers last. The previous loader returns once no mesh is left to use the test's one.
    void TearDown() override {
        DestroyScriptHost();
        m_world->FlushDeletes();
        // The world goes first: its meshes hold the resources.
        delete m_world;
        m_world = nullptr;
        g_world = nullptr;
        g_skinnedMeshManager.DestroyAll();
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(m_previousLoader);
        WorldRenderFixture::TearDown();
    }

    // Chunks "body" (10 primitives), "head" (5) and "body" again (7).
    void MakeResource() {
        // The object is built in a block from the engine's allocator, because the skinned mesh
        // manager takes it over: TearDown leaves it to DestroyAll and the test never deletes it.
        void* memory = g_memoryManager->Alloc(sizeof(CAnimSkinnedMeshRes), MEMTAG_RESOURCE);
        m_resource = new (memory) CAnimSkinnedMeshRes(String("chars/arm"));
        // Two chunks share a name on purpose, so a call by name can be seen to reach the right
        // ones.
        const char* names[3] = {"body", "head", "body"};
        const uint32_t prims[3] = {10, 5, 7};
        for (int c = 0; c < 3; ++c) {
            CMeshMetaInfo chunk;
            chunk.name = String(names[c]);
            chunk.startIndex = uint32_t(c) * 100;
            chunk.primitiveCount = prims[c];
            chunk.vertexRange = 100;
            chunk.material = &m_material;
            for (uint32_t kind = 0; kind < CHUNK_PASS_COUNT; ++kind) {
                // Pass 0 goes to render list 3, pass 1 to list 0, pass 2 to list 5 and so on
                // upwards.
                chunk.renderList[kind] = kind == 1 ? 0 : 3 + kind;
                CMeshMetaInfo::CPassBinding& binding = chunk.bindings[kind];
                binding.shaders[0][0] = &m_shader;
                for (uint32_t reg : {kAlphaRegister, kEmissiveRegister, kScrollRegister}) {
                    // All three constants start at 1 in every component, so a register that still
                    // reads 1 has not been written.
                    binding.pixelConstants.Add(CMeshMetaInfo::CConstantValue{reg, Vec4{1, 1, 1, 1}});
                }
                // Chunks with the same run id can be drawn as one part; the counter set below
                // matches this single run.
                binding.runId = 1;
            }
            m_resource->chunks.Add(chunk);
        }
        m_resource->runIdCounter = 1;
        // Held from the start: a first reference would build the mesh from its (missing) kit file.
        m_resource->refCount = 1;
        // Stored under the normalised name, so that creating a mesh with "chars/arm" finds this
        // object instead of loading one.
        g_skinnedMeshManager.resources.Set(NormaliseResourceName(String("chars/arm")), m_resource);
    }

    // A skinned mesh in the world, held by the script as the global `name`.
    CEntitySkinnedMesh* MakeMesh(const std::string& name, const char* ragdoll = "arm") {
        // The three names are the animation, the mesh resource and the ragdoll; an empty last name
        // gives a mesh without a ragdoll. The script global comes from CEntity.GetById and so has
        // the CEntity type. Tests that call skinned mesh members fetch it again through
        // CEntitySkinnedMesh.GetById.
        CEntitySkinnedMesh* mesh = CEntitySkinnedMesh::CreateMesh(String("arm"), String("chars/arm"), String(ragdoll));
        mesh->AddToWorld(m_world);
        Exec(name + " <- CEntity.GetById(" + std::to_string(mesh->GetId()) + ")");
        return mesh;
    }
    // The value of a pixel register in the chunk's main-pass slot (the resource's until the mesh has its own).
    Vec4 Register(CEntitySkinnedMesh* mesh, int chunk, uint32_t reg) {
        // A mesh gets its own copy of a chunk's constants when a parameter is first set; until
        // then the values are read from the shared resource. The result is -1 in all components if
        // the register is not listed.
        const CMeshMetaInfo::CPassBinding* slot = mesh->GetChunkSlot(uint32_t(chunk), 0);
        if (!slot || !mesh->m_chunkParams[size_t(chunk)].initialised)
            slot = &m_resource->chunks[uint32_t(chunk)].bindings[0];
        {
            for (const CMeshMetaInfo::CConstantValue& value : slot->pixelConstants) {
                if (value.registerIndex == reg) return value.value;
            }
        }
        return Vec4{-1, -1, -1, -1};
    }
    // The items of a render list in the frame.
    std::vector<const RenderItem*> Items(uint32_t list) {
        // The pointers lead into the frame's own item list, so they must be fetched again after
        // the frame is cleared or drawn into.
        std::vector<const RenderItem*> items;
        for (const RenderItem& item : Frame()->items) {
            if (item.list == list) items.push_back(&item);
        }
        return items;
    }
    // Several items can share a geometry buffer, so the item's first vertex is added to the start
    // of the data.
    const PrimitiveVertex* Vertices(const RenderItem& item) {
        GeometryBuffer& buffer = m_renderer->geometryTable[item.geometry];
        return reinterpret_cast<const PrimitiveVertex*>(buffer.buildVertices->data) + item.firstVertex;
    }

    // The expression is put in brackets so that tofloat applies to its whole value. A result that
    // is no number gives -999, which none of the checks expect.
    static float Number(const std::string& expression) {
        const ScriptObject value = Eval("(" + expression + ").tofloat()");
        return value.IsNumeric() ? SCToFloat(value) : -999.0f;
    }
    // Goes through a float, which holds whole numbers exactly up to 16,777,216; ids and counts
    // here are far below that.
    static int Int(const std::string& expression) { return int(Number(expression)); }
    static bool Bool(const std::string& expression) { return Eval(expression).Bool(); }
    // A value that is not a string gives a marker text, so it cannot be confused with an empty
    // name.
    static std::string Text(const std::string& expression) {
        const ScriptObject value = Eval(expression);
        return value.IsString() ? std::string(value.String()->Text()) : std::string("<not a string>");
    }
    // Run can succeed although the script raised an error, so the last error is cleared first and
    // checked afterwards. A failed assertion leaves this helper only; the calling test goes on.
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

    HavokPackfileLoader m_previousLoader = nullptr;
    // The resource's chunks point at this shader and at the material below. As members they
    // outlive TearDown, where the resource is destroyed.
    CShaderRes m_shader{String("skinned")};
    CMaterialRes m_material{String("mat")};
    CAnimSkinnedMeshRes* m_resource = nullptr;
};

TEST_F(SkinnedMeshScriptTest, ASkinnedMeshIsItsOwnSkinnedInstanceAndIsNeverScaled) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->IsInWorld());
    EXPECT_FALSE(Bool("CEntitySkinnedMesh.IsNull(CEntity.GetById(m.GetId()).AsSkinnedMesh())"));
    // Brings the transform up to date first, so that a dirty flag afterwards could only come from
    // the scale calls.
    m_world->m_hierarchy.UpdateAll();
    Exec("CEntity.SetScale(m, 3); CEntity.SetScaleXYZ(m, 1, 2, 3)");
    EXPECT_FALSE(m_world->m_hierarchy.IsDirty(mesh->GetTransformId()));
    // Script globals are cleared at the end of a test so that no handle to an entity remains in
    // the script machine.
    Exec("m = null");
}

TEST_F(SkinnedMeshScriptTest, NamedChunksTakeTheirParametersAndDefaults) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    ASSERT_NE(mesh, nullptr);
    // Only "head", chunk 1, may change. The checks read the constants as they would be bound, not
    // a value kept by the script side.
    Exec("CEntity.SetChunkEmissiveMultiplierByName(m, 3, \"head\")");
    EXPECT_FLOAT_EQ(Register(mesh, 1, kEmissiveRegister).w, 3.0f);
    EXPECT_FLOAT_EQ(Register(mesh, 0, kEmissiveRegister).w, 1.0f) << "the body keeps its value";
    Exec("CEntity.SetUVscroll(m, 1, 2, 3, 4, \"body\")");
    // The third number is the register's z. The head still reads 1 there, its starting value from
    // the resource.
    EXPECT_FLOAT_EQ(Register(mesh, 0, kScrollRegister).z, 3.0f);
    EXPECT_FLOAT_EQ(Register(mesh, 1, kScrollRegister).z, 1.0f);
    // Multiplied: against the material's value where it has one, else the shader's default.
    Exec("CEntity.SetMaterialParamChunk(m, \"head\", \"fEmissiveMultiplier\", 0.5, 0.5, 0.5, 0.5, true)");
    // The last script argument asks for multiplication: the material's y of 4 times 0.5 gives 2.
    EXPECT_FLOAT_EQ(Register(mesh, 1, kEmissiveRegister).y, 2.0f);
    // With false the four numbers are written as they are, so w becomes 0.25.
    Exec("CEntity.SetMaterialParamChunk(m, \"head\", \"fAlphaMultiplier\", 0.5, 0.5, 0.5, 0.25, false)");
    EXPECT_FLOAT_EQ(Register(mesh, 1, kAlphaRegister).w, 0.25f);
    // No such chunk, and indexes outside the chunks: nothing changes.
    Exec(
        "CEntity.SetChunkEmissiveMultiplierByName(m, 9, \"tail\");"
        "CEntity.SetChunkAlphaMultiplier(m, 9, 3); CEntity.SetChunkAlphaMultiplier(m, 9, -1)");
    // The rejected calls used 9, a value written nowhere else, so finding it in a register would
    // show that a bad name or index had reached a chunk.
    for (int chunk = 0; chunk < 3; ++chunk) {
        EXPECT_NE(Register(mesh, chunk, kEmissiveRegister).x, 9.0f) << chunk;
        EXPECT_NE(Register(mesh, chunk, kAlphaRegister).x, 9.0f) << chunk;
    }

    // The default is the material's own value, not the current one: d[0] is 2 although the head's
    // register was just set to 2 * 0.5 = 1.
    Exec("d <- CEntity.GetDefaultMaterialParam(m, \"head\", \"fEmissiveMultiplier\")");
    EXPECT_EQ(Int("d.len()"), 4);
    EXPECT_FLOAT_EQ(Number("d[0]"), 2.0f);
    EXPECT_FLOAT_EQ(Number("d[3]"), 8.0f);
    // This name is in neither the material nor the shader, so there is no default to give.
    EXPECT_TRUE(Bool("CEntity.GetDefaultMaterialParam(m, \"head\", \"fAlphaTest\") == null"));
    EXPECT_TRUE(Bool("CEntity.GetDefaultMaterialParam(m, \"tail\", \"fEmissiveMultiplier\") == null"));

    // The whole mesh is one part (on chunk 0) once a chunk shows, counted while its cell is seen.
    const std::string id = std::to_string(mesh->GetId());
    // With 1 the mesh counts without having been seen by a view; with 2 it must have been seen.
    r_vis.SetInt(1);
    EXPECT_EQ(Int("CEntity.GetPolyCount(" + id + ")"), 0);
    mesh->ShowAllChunks();
    // 10 is the primitive count of chunk 0, which carries the whole part. The chunks' own counts
    // would add up to 22.
    EXPECT_EQ(Int("CEntity.GetPolyCount(" + id + ")"), 10);
    r_vis.SetInt(2);
    EXPECT_EQ(Int("CEntity.GetPolyCount(" + id + ")"), 0) << "no view has seen it";
    // The variable is global, so it goes back to its default for the tests that follow.
    r_vis.Set(r_vis.GetDefault());
    EXPECT_EQ(Int("CEntity.GetPolyCountShadows(" + id + ")"), 0);
    Exec("m = null; d = null");
}

TEST_F(SkinnedMeshScriptTest, DebugDrawingQueuesTheWireBoxAndTheSkeletonLines) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    ASSERT_NE(mesh, nullptr);
    Prepare();
    // The box is drawn from the entity's bounds, so they are computed before the script call.
    mesh->UpdateBounds();
    Exec("CEntity.DrawBoundingBox(m, 0xff00ff00)");
    ASSERT_EQ(DebugColours(), std::vector<uint32_t>{0xFF00FF00u});
    const RenderItem* box = Items(13)[0];
    // Twelve edges as separate lines of two vertices each, hence the 24 vertices searched below.
    EXPECT_EQ(box->primitiveCount, 12u);
    const SEntityBox bounds = mesh->GetBounds();
    bool minCorner = false;
    // Looks for the minimum corner anywhere in the list, so the check does not depend on the order
    // of the edges.
    for (uint32_t v = 0; v < 24; ++v) {
        const PrimitiveVertex& p = Vertices(*box)[v];
        minCorner = minCorner || (p.x == bounds.min.x && p.y == bounds.min.y && p.z == bounds.min.z);
    }
    EXPECT_TRUE(minCorner) << "the wire box spans the world bounds";

    // One white overlay line per ragdoll bone with a parent, from the bone's body to its parent's.
    Exec("CEntity.DrawSkeleton(m, 0)");
    std::vector<const RenderItem*> lines = Items(kOverlayList);
    ASSERT_EQ(lines.size(), 1u);
    // The arm has four ragdoll bones and the root has no parent, which leaves three lines in one
    // item.
    EXPECT_EQ(lines[0]->primitiveCount, 3u);
    Vec3 hand{}, forearm{};
    ASSERT_TRUE(mesh->m_ragdoll->GetBonePosition(3, hand));
    ASSERT_TRUE(mesh->m_ragdoll->GetBonePosition(2, forearm));
    // Two vertices per line, so the third line, from the hand to the forearm, starts at vertex 4.
    const PrimitiveVertex* last = Vertices(*lines[0]) + 4;
    EXPECT_FLOAT_EQ(last[0].x, hand.x);
    EXPECT_FLOAT_EQ(last[1].x, forearm.x);
    EXPECT_EQ(last[0].colour, 0xFFFFFFFFu);

    // A cut-off limb is drawn where the animation has it (the hand at x 0.9), not where its bodies went.
    ASSERT_GE(mesh->DisableJointForBone(2), 0);
    // Body 1 of the limb is the hand. Moved to x 50, it would pull the line far away if the
    // drawing still followed the bodies.
    mesh->m_ragdoll->GetLimb(0)->GetBody(1)->SetPosition(physkit::Vector4{50.0f, 0.0f, 1.0f, 0.0f});
    // Removes the earlier lines, so the next count covers the new call alone.
    Frame()->Clear();
    Exec("CEntity.DrawSkeleton(m, 0)");
    lines = Items(kOverlayList);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0]->primitiveCount, 3u);
    EXPECT_NEAR(Vertices(*lines[0])[4].x, 0.9f, 1e-4f);

    // Without a ragdoll, or for another kind, nothing is drawn.
    Frame()->Clear();
    MakeMesh("bare", "");
    // A dummy is not a skinned mesh, yet the static accepts it and draws nothing.
    Exec("CEntity.DrawSkeleton(bare, 0); CEntity.DrawSkeleton(CEntity.CreateDummy(), 0)");
    EXPECT_TRUE(Items(kOverlayList).empty());
    Exec("m = null; bare = null");
}

TEST_F(SkinnedMeshScriptTest, RowsFollowTheCheckData) {
    // The bound members are gathered once and then checked class by class, so a failure names the
    // incomplete class.
    const ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();
    for (const char* name : {"CEntitySkinnedMesh", "CEntityCable", "CEntityFogVolume", "CEntityRainBox",
                             "CEntityOccluder", "CSkinnedBoneMapObject"}) {
        ScriptApiTestSupport::ExpectClassComplete(sink, name);
    }
}

TEST_F(SkinnedMeshScriptTest, CreationAddsEachKindAndGetByIdAnswersOnlyItsKind) {
    Exec(
        "m <- CEntitySkinnedMesh.CreateMesh(\"arm\", \"chars/arm\", \"arm\");"
        "c <- CEntityCable.CreateCable(); f <- CEntityFogVolume.CreateFogVolume();"
        "r <- CEntityRainBox.CreateRainBox(); o <- CEntityOccluder.CreateOccluder()");
    // The three names in order: the animation, the mesh resource, the ragdoll.
    auto* mesh = static_cast<CEntitySkinnedMesh*>(EntityScript::GetById(Int("m.GetId()")));
    ASSERT_NE(mesh, nullptr);
    // The mesh uses the fixture's resource itself, which shows that the second name was looked up
    // in the manager.
    EXPECT_EQ(mesh->m_geometry, m_resource);
    // The animation skeleton has six bones, the ragdoll four. Functions that take a bone index
    // differ in which of the two they mean.
    EXPECT_EQ(mesh->m_boneCount, 6);
    ASSERT_NE(mesh->m_ragdoll, nullptr);
    EXPECT_TRUE(mesh->m_ragdoll->IsValid());
    EXPECT_EQ(Text("m.GetResourceName()"), "chars/arm");
    const char* names[5] = {"m", "c", "f", "r", "o"};
    // The same order as the names above, so classes[k] fits names[k]. The occluder has no entry
    // here and is checked separately after the loop.
    const char* classes[4] = {"CEntitySkinnedMesh", "CEntityCable", "CEntityFogVolume", "CEntityRainBox"};
    for (const char* name : names) {
        EXPECT_TRUE(EntityScript::GetById(Int(std::string(name) + ".GetId()"))->IsInWorld()) << name;
        for (int k = 0; k < 4; ++k) {
            const std::string lookup = std::string(classes[k]) + ".GetById(" + name + ".GetId())";
            // The look-up must give null unless the entity is of the class asked. Comparing the
            // pointers works because both come from the same array.
            EXPECT_EQ(Bool(std::string(classes[k]) + ".IsNull(" + lookup + ")"), name != names[k]) << lookup;
        }
    }
    // The occluder's look-up answers occluders only: its members would run on a mesh as if on an occluder.
    EXPECT_TRUE(Bool("CEntityOccluder.IsNull(CEntityOccluder.GetById(m.GetId()))"));
    EXPECT_EQ(Int("CEntityOccluder.GetById(o.GetId()).GetId()"), Int("o.GetId()"));

    // The cable takes a curve and builds itself; SetTemplate does nothing.
    Exec("c.SetCurve(-1); c.Create(); c.SetActive(true); CEntityCable.SetTemplate(c, {a = 1})");
    auto* cable = static_cast<CEntityCable*>(EntityScript::GetById(Int("c.GetId()")));
    EXPECT_NE(cable->m_curve.Get(), nullptr) << "an unknown curve id gives an empty curve";
    EXPECT_EQ(cable->m_active, 1);
    Exec("m = null; c = null; f = null; r = null; o = null");
}

// A script's bone map object is an engine block (tag 0), first re-examined at once and then every 1.75 s.
TEST_F(SkinnedMeshScriptTest, ABoneMapObjectFromAScriptStartsWithItsCheckTimes) {
    MakeMesh("m");
    // Allocation counts are gathered per thread and reach the global table on a flush, so one is
    // needed before each reading.
    g_memoryManager->FlushThreadStats();
    const uint64_t before = g_memoryStats[2 * MEMTAG_DEFAULT].first.load();
    Exec("b <- CSkinnedBoneMapObject(m.AsSkinnedMesh(), 1)");
    g_memoryManager->FlushThreadStats();
    // At least the object's size: the script machine may allocate under the same tag in the same
    // call.
    EXPECT_GE(g_memoryStats[2 * MEMTAG_DEFAULT].first.load(), before + sizeof(CSkinnedBoneMapObject));
    // The native object is read from the top of the script stack. The pop after it must match this
    // push to keep the stack balanced.
    g_pScriptVM->Push(Eval("b"));
    auto* object = static_cast<CSkinnedBoneMapObject*>(ScriptBind::GetOwnedNativeObject(
        g_pScriptVM, -1, ScriptBind::ScriptTypeTag(ScriptBind::EScriptClass::CSkinnedBoneMapObject)));
    g_pScriptVM->Pop();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetBoneId(), 1);
    // A next check time of 0 is already due, which gives the immediate first examination.
    EXPECT_EQ(object->nextCheckTime, 0.0f);
    EXPECT_EQ(object->checkInterval, 1.75f);
    EXPECT_EQ(object->registeredPosition.x, 0.0f);
    // The minimum starts above the maximum: an empty box, which no position lies in yet.
    EXPECT_GT(object->boundsMin.x, object->boundsMax.x);
    Exec("b = null; m = null");
}

TEST_F(SkinnedMeshScriptTest, FogRainAndOccluderMembersReachTheirEntities) {
    Exec(
        "f <- CEntityFogVolume.CreateFogVolume(); f.SetDensity(0.25); f.SetColor(1, 0.5, 0); f.SetScale(2, 3, 4);"
        "f.SetMaxVal(0.75); f.SetHeightFogStart(5); f.SetHeightFogEnable(true)");
    // Members are read from the native entity, so the test shows that each script setter reached
    // its own field and component.
    auto* fog = static_cast<CEntityFogVolume*>(EntityScript::GetById(Int("f.GetId()")));
    EXPECT_FLOAT_EQ(fog->m_density, 0.25f);
    EXPECT_FLOAT_EQ(fog->m_colour.y, 0.5f);
    EXPECT_FLOAT_EQ(fog->m_scale.z, 4.0f);
    EXPECT_FLOAT_EQ(fog->m_maxValue, 0.75f);
    EXPECT_EQ(fog->m_heightFogEnabled, 1);

    Exec(
        "r <- CEntityRainBox.CreateRainBox(); r.SetSplashTexture(\"sky\"); r.SetFallTexture(\"lut\");"
        "r.SetSizeX(7); r.SetFallSpeed(3); r.SetSplashTextureTileY(0.5); r.SetAgent(12)");
    auto* rain = static_cast<CEntityRainBox*>(EntityScript::GetById(Int("r.GetId()")));
    // The texture setters take a name; what arrives in the entity is the texture found for it.
    ASSERT_NE(rain->m_splashTexture, nullptr);
    EXPECT_EQ(std::string(rain->m_splashTexture->name.c_str()), "sky");
    ASSERT_NE(rain->m_fallTexture, nullptr);
    EXPECT_FLOAT_EQ(rain->m_size.x, 7.0f);
    EXPECT_FLOAT_EQ(rain->m_fallSpeed, 3.0f);
    EXPECT_FLOAT_EQ(rain->m_splashTiling.y, 0.5f);
    EXPECT_EQ(rain->m_agentId, 12);

    Exec("o <- CEntityOccluder.CreateOccluder()");
    // AddConvex returns the new convex's index. AddVertex takes that index first and returns the
    // vertex's index within the convex, or -1 for a convex that does not exist.
    EXPECT_EQ(Int("o.AddConvex()"), 0);
    EXPECT_EQ(Int("o.AddConvex()"), 1);
    EXPECT_EQ(Int("o.AddVertex(1, 0, 0, 0)"), 0);
    EXPECT_EQ(Int("o.AddVertex(1, 1, 0, 0)"), 1);
    EXPECT_EQ(Int("o.AddVertex(1, 1, 0, 1)"), 2);
    EXPECT_EQ(Int("o.AddVertex(5, 1, 0, 1)"), -1) << "no such convex";
    Exec("o.Rebuild(\"wall\")");
    auto* occluder = static_cast<CEntityOccluder*>(EntityScript::GetById(Int("o.GetId()")));
    // Rebuild's argument becomes the entity's name.
    EXPECT_EQ(std::string(occluder->GetName().c_str()), "wall");
    EXPECT_EQ(occluder->GetSlotCount(), 2u);
    Exec("o.Clear()");
    EXPECT_EQ(occluder->GetConvexCount(), 0u);
    Exec("f = null; r = null; o = null");
}

TEST_F(SkinnedMeshScriptTest, AttachmentsAnswerFromTheirTransformOrTheFallback) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    Exec("m <- CEntitySkinnedMesh.GetById(m.GetId()); m.SetPosition(10, 0, 0)");
    // The attachment's world matrix follows the entity's new position only after this update.
    m_world->m_hierarchy.UpdateAll();
    const int32_t hand = mesh->GetAttachmentTransformId(String("hand"));
    ASSERT_NE(hand, TRANSFORM_INVALID_ID);
    // Translation is in elements 12 to 14 of the matrix, so X is compared with 12 and Z with 14.
    const float* world = m_world->m_hierarchy.GetRecord(hand).world;
    EXPECT_FLOAT_EQ(Number("CEntitySkinnedMesh.GetAttachmentGlobalPosition(m, \"hand\").X"), world[12]);
    EXPECT_FLOAT_EQ(Number("CEntitySkinnedMesh.GetAttachmentGlobalPosition(m, \"hand\").Z"), world[14]);
    EXPECT_NEAR(Number("CEntitySkinnedMesh.GetAttachmentGlobalOrientation(m, \"hand\").W"), 1.0f, 1e-5f);
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetAttachmentBoneIndex(m, \"hand\")"),
              mesh->FindAttachment(String("hand"))->bone);
    // A missing attachment: the entity's world transform, or zero and identity for the local ones.
    EXPECT_FLOAT_EQ(Number("CEntitySkinnedMesh.GetAttachmentGlobalPosition(m, \"tail\").X"), 10.0f);
    EXPECT_FLOAT_EQ(Number("CEntitySkinnedMesh.GetAttachmentGlobalOrientation(m, \"tail\").W"), 1.0f);
    Exec(
        "lp <- CEntitySkinnedMesh.GetAttachmentLocalPosition(m, \"tail\");"
        "lq <- CEntitySkinnedMesh.GetAttachmentLocalOrientation(m, \"tail\")");
    // The local look-ups still return objects with usable members for a missing attachment, not
    // null.
    EXPECT_TRUE(Bool("lp.X == 0 && lp.Y == 0 && lp.Z == 0"));
    EXPECT_TRUE(Bool("lq.W == 1 && lq.X == 0 && lq.Y == 0 && lq.Z == 0"));
    // The index is what tells a missing attachment from one at the origin: -1 is no valid bone.
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetAttachmentBoneIndex(m, \"tail\")"), -1);
    Exec("m = null; lp = null; lq = null");
}

TEST_F(SkinnedMeshScriptTest, BonesByNameIndexRootAndParent) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    Exec("m <- CEntitySkinnedMesh.GetById(m.GetId())");
    // The arm's ragdoll is a chain: torso 0, upperarm 1, forearm 2, hand 3. The expected roots and
    // parents below follow from it.
    EXPECT_EQ(Text("CEntitySkinnedMesh.GetBoneNameById(m, 3)"), "hand");
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetBoneByName(m, \"forearm\")"), 2);
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetRootBone(m, 3)"), 0);
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetParentBone(m, 2)"), 1);
    // The root itself has no parent, which is answered with -1.
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetParentBone(m, 0)"), -1);
    // Animation bones without a ragdoll bone walk up: the finger to the hand, the head to the torso.
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetRagdollBoneForAnimBone(m, 4)"), 3);
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetRagdollBoneForAnimBone(m, 5)"), 0);
    // Indexes and names outside the tables.
    for (const char* bone : {"-1", "4", "1000"}) {
        // 4 is the first index past the four ragdoll bones, although it is a valid animation bone
        // (the finger).
        const std::string b = bone;
        EXPECT_EQ(Text("CEntitySkinnedMesh.GetBoneNameById(m, " + b + ")"), "") << b;
        EXPECT_EQ(Int("CEntitySkinnedMesh.GetRootBone(m, " + b + ")"), -1) << b;
        EXPECT_EQ(Int("CEntitySkinnedMesh.GetParentBone(m, " + b + ")"), -1) << b;
        // The setters have no result to check; Exec makes sure that they raise no script error for
        // a bad index.
        Exec("CEntitySkinnedMesh.SetBonePhysicsLayer(m, " + b +
             ", 2); CEntitySkinnedMesh.SetBoneTranslationLocked(m, " + b + ", true)");
    }
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetRagdollBoneForAnimBone(m, -1)"), -1);
    // This function takes animation bones, of which there are six, so 6 is its first bad index.
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetRagdollBoneForAnimBone(m, 6)"), -1);
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetBoneByName(m, \"tail\")"), -1);

    // Layer and translation lock of one bone.
    Exec("CEntitySkinnedMesh.SetBonePhysicsLayer(m, 2, 0x10); CEntitySkinnedMesh.SetBoneTranslationLocked(m, 2, true)");
    const physkit::Body* forearm = mesh->m_ragdoll->drivenInstance->GetBodyOfBone(2);
    // The low five bits of the filter info hold the layer. The script passes a mask, which is
    // turned into a layer number before it is stored.
    EXPECT_EQ(forearm->GetFilterInfo() & 31u, uint32_t(GetLayerFromMask(0x10)));
    EXPECT_TRUE(mesh->m_ragdoll->instance->GetSkeleton().bones[2].lockTranslation);
    // The neighbouring bone stays unlocked, so the lock is set for one bone and not for the whole
    // skeleton.
    EXPECT_FALSE(mesh->m_ragdoll->instance->GetSkeleton().bones[1].lockTranslation);

    // Disabled bones: none until a limb comes off at the elbow (forearm and hand).
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetDisabledBonesCount(m)"), 0);
    // Cutting at the forearm takes the hand with it. The list then holds two bones with the
    // forearm first, so index 2 is just past its end.
    Exec("m.DisableJointForBone(2)");
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetDisabledBonesCount(m)"), 2);
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetDisabledBone(m, 0)"), 2);
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetDisabledBone(m, 2)"), -1);
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetDisabledBone(m, -1)"), -1);

    // Without a ragdoll every bone function gives its neutral answer.
    MakeMesh("bare", "");
    Exec("bare <- CEntitySkinnedMesh.GetById(bare.GetId())");
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetDisabledBonesCount(bare)"), 0);
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetDisabledBone(bare, 0)"), -1);
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetBoneByName(bare, \"hand\")"), -1);
    EXPECT_EQ(Text("CEntitySkinnedMesh.GetBoneNameById(bare, 0)"), "");
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetRagdollBoneForAnimBone(bare, 4)"), -1);
    // None of these has a ragdoll to act on, and none may raise an error.
    Exec(
        "CEntitySkinnedMesh.SetRagdollGravityFactor(bare, 2); CEntitySkinnedMesh.PauseRagdoll(bare, true);"
        "CEntitySkinnedMesh.DeactivateRagdoll(bare); CEntitySkinnedMesh.SetRagdollInstantDriving(bare, true);"
        "CEntitySkinnedMesh.SetRagdollMassMultiplier(bare, 2)");
    EXPECT_TRUE(Bool("CEntitySkinnedMesh.SerializeRagdollState(bare) == null"));
    // Even a table with the expected key is refused when there is no ragdoll to put the state
    // into.
    EXPECT_FALSE(Bool("CEntitySkinnedMesh.UnserializeRagdollState(bare, {BoneTransforms = []})"));
    Exec("m = null; bare = null");
}

TEST_F(SkinnedMeshScriptTest, RagdollBodiesFromTheEntityStatics) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    Exec("m <- CEntitySkinnedMesh.GetById(m.GetId())");
    const std::string id = std::to_string(mesh->GetId());
    CSkinnedMeshRagdoll& ragdoll = *mesh->m_ragdoll;
    EXPECT_FLOAT_EQ(Number("CEntity.GetMass(" + id + ", 1)"), PhysKitRagdollFixtureLocal::kArmMasses[1]);
    // For a bone that does not exist the mass is -1, which cannot be mistaken for a real one.
    EXPECT_FLOAT_EQ(Number("CEntity.GetMass(" + id + ", -1)"), -1.0f);
    Vec3 hand{}, torso{};
    ASSERT_TRUE(ragdoll.GetBonePosition(3, hand));
    ASSERT_TRUE(ragdoll.GetBonePosition(0, torso));
    // The finger (animation bone 4) has the hand's body.
    EXPECT_FLOAT_EQ(Number("CEntity.GetCenterOfMass4Bone(m, 4).X"), hand.x);
    // The main bone is the torso, bone 0.
    EXPECT_FLOAT_EQ(Number("CEntity.GetMainBonePosition(m).Z"), torso.z);
    // The conjugate of the body's rotation in the kit.
    ragdoll.drivenInstance->GetBodyOfBone(3)->SetRotation(physkit::Quaternion{0.0f, 0.0f, 0.6f, 0.8f});
    Exec("q <- CEntity.GetRotation4Bone(m, 3)");
    // The body was given z 0.6 and w 0.8. The conjugate keeps w and flips the sign of z.
    EXPECT_NEAR(Number("q.W"), 0.8f, 1e-5f);
    EXPECT_NEAR(Number("q.Z"), -0.6f, 1e-5f);

    // The gravity factor keeps the upper 16 bits of the float in every body.
    for (float factor : {1.0f, 1.3f}) {
        Exec("CEntitySkinnedMesh.SetRagdollGravityFactor(m, " + std::to_string(factor) + ")");
        // 1.0 has no bits set in the lower half and is stored exactly. 1.3 is 3FA66666 in hex and
        // becomes 3FA60000, which is 1.296875, so the comparison is made on bits and not on the
        // requested factor.
        uint32_t expected;
        std::memcpy(&expected, &factor, 4);
        expected &= 0xFFFF0000u;
        for (const physkit::Body* body : ragdoll.drivenInstance->GetBodies()) {
            const float stored = body->GetGravityFactor();
            uint32_t bits;
            std::memcpy(&bits, &stored, 4);
            EXPECT_EQ(bits, expected) << factor;
        }
    }
    Exec("CEntitySkinnedMesh.SetRagdollMassMultiplier(m, 2); CEntitySkinnedMesh.SetRagdollInstantDriving(m, true)");
    // The multiplier applies to the ragdoll's original masses, here doubled.
    EXPECT_FLOAT_EQ(ragdoll.GetMass(3), 2.0f * PhysKitRagdollFixtureLocal::kArmMasses[3]);
    EXPECT_EQ(ragdoll.instantDriving, 1);

    // Pausing takes the bodies out of the physics world; resuming puts the main ragdoll back, once.
    const physkit::Body* first = ragdoll.drivenInstance->GetBody(0);
    // The bodies must be in a physics world to begin with, or the pause below would prove nothing.
    ASSERT_NE(first->GetWorld(), nullptr);
    Exec("CEntitySkinnedMesh.PauseRagdoll(m, true)");
    EXPECT_EQ(first->GetWorld(), nullptr);
    // The second resume must do nothing, as these bodies are already back in the world.
    Exec("CEntitySkinnedMesh.PauseRagdoll(m, false); CEntitySkinnedMesh.PauseRagdoll(m, false)");
    EXPECT_NE(first->GetWorld(), nullptr);

    // Released and pushed: the impulse (a CPPVec) moves the bodies.
    Exec(
        "m.EnableRagdoll(); m.FreezeRagdoll(false); m.RagdollImpulse(CPPVec(0, 50, 0));"
        "m.RagdollImpulseToBone(3, CPPVec(0, 0, 5), 0.5)");
    EXPECT_TRUE(mesh->IsRagdollActive());
    // The impulse pointed along +y, so the root body must now be moving that way.
    EXPECT_GT(ragdoll.drivenInstance->GetBody(0)->GetLinearVelocity().y, 0.0f);
    Exec("m.DisableRagdollBlended(0.5)");
    // The ragdoll is not switched off at once: a positive fall rate means its share fades out over
    // time.
    EXPECT_GT(mesh->m_ragdollBlend.fallRate, 0.0f) << "blending out";
    // Sub-ragdolls: a limb off at the wrist, detached from the rest; an index past the limbs is ignored.
    Exec("m.DisableJointForBone(3); m.DetachSubRagdoll(0); m.DetachSubRagdoll(5)");
    // Detaching a limb does not remove it from the list, and the bad index 5 adds or removes
    // nothing.
    EXPECT_EQ(ragdoll.GetLimbCount(), 1);
    Exec("CEntitySkinnedMesh.DeactivateRagdoll(m)");
    for (const physkit::Body* body : ragdoll.drivenInstance->GetBodies()) EXPECT_FALSE(body->IsActive());
    Exec("q = null; m = null");
}

TEST_F(SkinnedMeshScriptTest, RagdollStateRoundTripsThroughAScriptValue) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    Exec(
        "m <- CEntitySkinnedMesh.GetById(m.GetId()); m.DisableJointForBone(3); saved <- "
        "CEntitySkinnedMesh.SerializeRagdollState(m)");
    // Seven numbers for each of the four bones, in bone order, with the position's x first.
    EXPECT_EQ(Int("saved.BoneTransforms.len()"), 7 * 4);
    EXPECT_EQ(Int("saved.Limbs.len()"), 1);
    // The position is taken from the original mesh's hand, to be compared later with the copy's.
    physkit::Body* hand = mesh->m_ragdoll->drivenInstance->GetBodyOfBone(3);
    const Vec3 before{hand->GetTransform().position.x, hand->GetTransform().position.y,
                      hand->GetTransform().position.z};

    // A fresh mesh takes the saved state: the limb comes off and the bodies go where they were.
    CEntitySkinnedMesh* copy = MakeMesh("copy");
    // Entry 21 is 3 * 7, the hand's x. Changing it shows that the copy takes the saved numbers and
    // does not merely start in the same pose.
    Exec("copy <- CEntitySkinnedMesh.GetById(copy.GetId()); saved.BoneTransforms[21] = 5.0");
    EXPECT_TRUE(Bool("CEntitySkinnedMesh.UnserializeRagdollState(copy, saved)"));
    // The limb cut from the original is cut from the copy as well, from the saved limb list.
    EXPECT_EQ(copy->m_ragdoll->GetLimbCount(), 1);
    const physkit::Transform moved = copy->m_ragdoll->drivenInstance->GetBodyOfBone(3)->GetTransform();
    EXPECT_FLOAT_EQ(moved.position.x, 5.0f);
    // z was not edited, so it must match the original's hand.
    EXPECT_FLOAT_EQ(moved.position.z, before.z);

    // The older array form, and values of neither form.
    EXPECT_FALSE(Bool("CEntitySkinnedMesh.UnserializeRagdollState(copy, array(13, 0.0))"));
    // A value of the wrong type is answered with false and raises no script error.
    EXPECT_FALSE(Bool("CEntitySkinnedMesh.UnserializeRagdollState(copy, 5)"));
    // Other kinds: null and false.
    Exec("d <- CEntity.CreateDummy()");
    // These statics accept other entity kinds, so a caller has to look at the result.
    EXPECT_TRUE(Bool("CEntitySkinnedMesh.SerializeRagdollState(d) == null"));
    EXPECT_FALSE(Bool("CEntitySkinnedMesh.UnserializeRagdollState(d, saved)"));
    Exec("m = null; copy = null; saved = null; d = null");
}

TEST_F(SkinnedMeshScriptTest, ChunksTracksProceduresIkAndUpdatersReachTheAnimation) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    Exec("m <- CEntitySkinnedMesh.GetById(m.GetId())");
    EXPECT_EQ(Int("m.GetChunkByName(\"head\")"), 1);
    EXPECT_EQ(Int("m.GetChunkByName(\"tail\")"), -1);
    // Index 7 is past the three chunks and must leave the visible list with "head" alone.
    Exec("m.SetChunkVisible(true, \"head\"); m.SetChunkVisibleByIndex(true, 7)");
    EXPECT_EQ(std::vector<uint16_t>(mesh->m_visibleChunks.begin(), mesh->m_visibleChunks.end()),
              std::vector<uint16_t>{1});
    EXPECT_EQ(Int("m.GetFloatTrackIndex(\"nothing\")"), -1);
    EXPECT_FLOAT_EQ(Number("m.GetFloatTrack(99)"), 0.0f);
    // The ragdoll's four bones are counted here, not the animation's six.
    EXPECT_EQ(Int("m.GetNumBones()"), 4);
    EXPECT_FALSE(Bool("m.GetSkeleton() == null"));

    CAnimAnimatedSkeleton* skeleton = mesh->m_animatedSkeleton;
    // The procedure belongs to bone 1. Setting a value for bone 2, which has none, therefore
    // answers false, and clearing bone 1 brings the count back to 0.
    Exec("m.ProceduralTransformCreateRotation(1, CPPVec(0, 0, 1), 10, 5)");
    EXPECT_EQ(skeleton->GetProcedureCount(), 1);
    EXPECT_TRUE(Bool("m.ProceduralTransformSetFloat(1, \"Speed\", 20)"));
    EXPECT_FALSE(Bool("m.ProceduralTransformSetFloat(2, \"Speed\", 20)"));
    EXPECT_TRUE(Bool("m.ProceduralTransformClear(1)"));
    EXPECT_EQ(skeleton->GetProcedureCount(), 0);

    // A three-joint leg from its table.
    Exec(
        "m.IKCreateThreeJointsSolver({Joint1 = \"upperarm\", Effector = \"hand\", TraceOffsetMS = CPPVec(0, 0, 0),"
        "HeightMinToJoint1 = -1, HeightMaxToJoint1 = 1, HeightPlanted = 0.25, HeightRaised = 0.5})");
    // The solver data exists once a solver has been created; this is checked before its legs are
    // read.
    ASSERT_NE(skeleton->GetIKData(), nullptr);
    ASSERT_EQ(skeleton->GetIKData()->legs.size(), 1u);
    // The joint names in the table are turned into bone indexes: upperarm is 1 and hand is 3.
    EXPECT_EQ(skeleton->GetIKData()->legs[0].joint1, 1);
    EXPECT_EQ(skeleton->GetIKData()->legs[0].effector, 3);
    Exec("m.IKSetFilterParams(2, 0.5); m.IKEnable(true)");
    EXPECT_FLOAT_EQ(skeleton->GetIKData()->filterSpeed, 2.0f);
    // Foot placement: both legs' solvers from their sub-tables.
    Exec(
        "local leg = {BoneFoot = \"hand\", BoneKnee = \"forearm\", BoneHip = \"upperarm\"};"
        "m.IKCreateFootPlacementSolver({KneeAngleMin = 0, KneeAngleMax = 170, AnkleHeightPlanted = 0.1,"
        "AnkleHeightRaised = 0.3, AnkleHeightMin = 0, AnkleHeightMax = 0.5, KneeAxisBS = CPPVec(0, 1, 0),"
        "RaycastDistanceDown = 1, RaycastDistanceUp = 0.5, UseFootLocking = 0, GroundAscendingGain = 1,"
        "GroundDescendingGain = 1, PlantedGain = 1, RaisedGain = 1, ErrorWeight = 0.5, LegLeft = leg, LegRight = "
        "leg})");
    // Left and right are given the same sub-table, so finding the second solver shows that
    // LegRight was read as well.
    EXPECT_NE(skeleton->GetIKData()->footSolvers[1], nullptr);
    EXPECT_EQ(skeleton->GetIKData()->footBones[0], 3);
    EXPECT_FLOAT_EQ(skeleton->GetIKData()->raycastDistanceDown, 1.0f);

    // A linear updater writes its value to every chunk at once and moves towards its target.
    const int handle = Int("CEntitySkinnedMesh.MaterialParamUpdaterCreateLinear(m, 0, false, true, 2)");
    ASSERT_GE(handle, 0);
    // Chunk 2 is the last one and is already written, with no update in between, so creation
    // itself applies the start value to the whole mesh.
    EXPECT_FLOAT_EQ(Register(mesh, 2, kEmissiveRegister).x, 2.0f);
    const std::string h = std::to_string(handle);
    // A linear updater has a parameter called "Target" but none called "Colour"; an unknown name
    // is answered with false, not an error.
    EXPECT_TRUE(Bool("CEntitySkinnedMesh.MaterialParamUpdaterSetParamFloat(" + h + ", \"Target\", 3)"));
    EXPECT_FALSE(Bool("CEntitySkinnedMesh.MaterialParamUpdaterSetParamFloat(" + h + ", \"Colour\", 3)"));
    Exec("CEntitySkinnedMesh.MaterialParamUpdaterDrop(" + h + ")");
    // A dropped handle no longer resolves, so code that keeps a handle must expect null from Find.
    EXPECT_EQ(CMaterialParamUpdater::Find(handle), nullptr);
    const int simple = Int("CEntitySkinnedMesh.MaterialParamUpdaterCreateSimple(m, 1, false, false)");
    // This updater starts without chunks, so the one added here is the whole list.
    Exec("CEntitySkinnedMesh.MaterialParamUpdaterAddChunk(" + std::to_string(simple) + ", 1)");
    ASSERT_NE(CMaterialParamUpdater::Find(simple), nullptr);
    EXPECT_EQ(CMaterialParamUpdater::Find(simple)->chunks, std::vector<int32_t>{1});
    // Updaters are found by handle outside the mesh, so the remaining one is dropped here and not
    // left for the next test.
    CMaterialParamUpdater::DropAll();
    Exec("m = null");
}

TEST_F(SkinnedMeshScriptTest, WrongArgumentsFailInTheBinderAndCallNothing) {
    CEntitySkinnedMesh* mesh = MakeMesh("m");
    Exec("m <- CEntitySkinnedMesh.GetById(m.GetId()); light <- CEntityLight.Create()");
    EXPECT_NE(Fails("CEntitySkinnedMesh.PauseRagdoll(null, true)"), "<none>");
    EXPECT_NE(Fails("CEntitySkinnedMesh.PauseRagdoll(light, true)"), "<none>") << "a light is no skinned mesh";
    EXPECT_NE(Fails("CEntitySkinnedMesh.SetRagdollGravityFactor(m, \"heavy\")"), "<none>");
    // An integer is not taken for a bool, even if it is 1.
    EXPECT_NE(Fails("m.SetChunkVisible(1, \"head\")"), "<none>");
    // The look-up answers a null instance for another kind of entity, and calling a member on that
    // raises the error.
    EXPECT_NE(Fails("CEntityFogVolume.GetById(m.GetId()).SetDensity(1)"), "<none>") << "a null instance";
    // The convex index and three coordinates are needed; the last coordinate is left out.
    EXPECT_NE(Fails("CEntityOccluder.CreateOccluder().AddVertex(0, 1, 2)"), "<none>");
    EXPECT_NE(Fails("CSkinnedBoneMapObject(light, 1)"), "<none>");
    // No refused call may have done part of its work: the bodies are still in the physics world
    // and no chunk became visible.
    EXPECT_NE(mesh->m_ragdoll->drivenInstance->GetBody(0)->GetWorld(), nullptr);
    EXPECT_TRUE(mesh->m_visibleChunks.IsEmpty());
    Exec("m = null; light = null");
}

TEST_F(SkinnedMeshScriptTest, TheKitpackRagdollSampleAsASkinnedMeshOnTheLevel) {
    Exec("s <- CEntitySkinnedMesh.CreateMesh(\"sample\", \"chars/arm\", \"sample\")");
    // The mesh shares the arm's render resource, while animation and ragdoll both come from the
    // sample file, so the values below are the sample's.
    auto* mesh = static_cast<CEntitySkinnedMesh*>(EntityScript::GetById(Int("s.GetId()")));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->m_ragdoll, nullptr);
    ASSERT_TRUE(mesh->m_ragdoll->IsValid());
    const std::string id = std::to_string(mesh->GetId());
    EXPECT_EQ(Int("s.GetNumBones()"), 4);
    EXPECT_EQ(Text("CEntitySkinnedMesh.GetBoneNameById(s, 3)"), "arm");
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetBoneByName(s, \"head\")"), 2);
    // Here the bones branch: the head is 2 and the arm is 3, yet the arm's parent is 1.
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetParentBone(s, 3)"), 1);
    // The hand has no ragdoll bone of its own: the arm's.
    EXPECT_EQ(Int("CEntitySkinnedMesh.GetRagdollBoneForAnimBone(s, 4)"), 3);
    EXPECT_FLOAT_EQ(Number("CEntity.GetMass(" + id + ", 2)"), 5.0f);
    EXPECT_NEAR(Number("CEntity.GetMainBonePosition(s).Z"), 1.0f, 1e-4f);
    Prepare();
    Exec("CEntity.DrawSkeleton(s, 0)");
    ASSERT_EQ(Items(kOverlayList).size(), 1u);
    // Four ragdoll bones again, one of them the root, so three lines.
    EXPECT_EQ(Items(kOverlayList)[0]->primitiveCount, 3u);
    Exec("saved <- CEntitySkinnedMesh.SerializeRagdollState(s)");
    EXPECT_EQ(Int("saved.BoneTransforms.len()"), 28);
    // The state is put back into the mesh it came from, which must work without a fresh entity.
    EXPECT_TRUE(Bool("CEntitySkinnedMesh.UnserializeRagdollState(s, saved)"));
    Exec("s = null; saved = null");
}

}  // namespace SkinnedMeshScriptTestLocal
