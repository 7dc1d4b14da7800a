// The skinned mesh entity: loading, chunks, palette and bounds, merged records, dissolve, ragdoll blend-out,
// attachments and the script methods that must answer without a ragdoll.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../platform_physkit/PhysKitRagdollFixture.h"
#include "ai/Agent.h"
#include "ai/AgentsHooks.h"
#include "console/CVarTable.h"
#include "physics/PhysicsServices.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/SkinnedMeshRes.h"
#include "render/TextureRes.h"
#include "resources/HavokRes.h"
#include "resources/MaterialRes.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"
#include "world/World.h"
#include "world/effects/EntityLightning.h"
#include "world/entities/EntityLight.h"
#include "world/entities/EntityMesh.h"
#include "world/entities/EntityProxy.h"
#include "world/physics/PhysicsRagdoll.h"

namespace SkinnedMeshTestLocal {

// The shader's constant map and the chunk bindings in MakeResource both use this register, so a
// parameter set by the name "fAlphaMultiplier" lands on the constant each chunk already carries.
constexpr uint32_t kAlphaRegister = 12;
// The frame time the tests dictate. It is a global because gameDelta is a plain function pointer
// and Delta() cannot capture anything; SetUp puts it back to zero before each test.
float g_delta = 0.0f;
float Delta() { return g_delta; }

// "arm": the four-body arm with its ragdoll; "many": a chain of 80 bones; anything else: an empty file.
physkit::Packfile* LoadPackfile(const String& name) {
    if (std::strcmp(name.c_str(), "arm") == 0) {
        return PhysKitRagdollFixtureLocal::BuildArmRagdollPackfile();
    }
    auto* file = new physkit::Packfile();
    if (std::strcmp(name.c_str(), "many") == 0) {
        auto container = std::make_unique<physkit::AnimationContainer>();
        auto skeleton = std::make_unique<physkit::Skeleton>();
        // Each bone's parent is the one before it: bone 0 gets -1 and is the root, bone 79 gets
        // 78. The reference pose grows in step, one transform per bone, so both arrays end with 80
        // entries.
        for (int i = 0; i < 80; ++i) {
            skeleton->bones.push_back({"b" + std::to_string(i), int16_t(i - 1), false});
            skeleton->referencePose.push_back(physkit::QsTransform{});
        }
        container->skeletons.push_back(std::move(skeleton));
        file->Add(std::move(container));
    }
    return file;
}

// Replaces the globals the skinned mesh works through (packfile loader, game clock, renderer,
// world and hierarchy) and seeds one mesh resource that Make() finds by name. A test therefore
// needs no files on disk and sets the frame time through g_delta.
class SkinnedMeshTest : public ::testing::Test {
protected:
    // The renderer has to exist before the shader is appended to its table, because the handle the
    // records carry comes from that table.
    void SetUp() override {
        m_previousLoader = SetHavokPackfileLoader(LoadPackfile);
        m_savedDelta = GetPhysicsServices().gameDelta;
        GetPhysicsServices().gameDelta = Delta;
        g_delta = 0.0f;
        m_savedRenderer = g_renderer;
        m_renderer = std::make_unique<CRenderer>();
        g_renderer = m_renderer.get();
        m_world = new CWorld();
        g_world = m_world;
        // Points into the world object itself, so it is valid only as long as m_world and is
        // cleared together with g_world.
        g_worldHierarchy = &m_world->m_hierarchy;

        CShaderObject object;
        // The default has the same value as the constant in every chunk binding, so a new mesh
        // starts with alpha 1 in x.
        object.psConstantMap.Set(String("fAlphaMultiplier"),
                                 CShaderObject::CConstantDesc{kAlphaRegister, Vec4{1, 0, 1, 1}});
        m_shader.deviceHandle = m_renderer->shaderTable.Append(object);
        m_material.blendMode = 2;
        MakeResource();
    }
    // The world goes first, while the mesh resources its entities point at are still there; then
    // the resource managers are emptied. The saved renderer pointer returns only after the test's
    // own renderer is gone.
    void TearDown() override {
        delete m_world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        g_skinnedMeshManager.DestroyAll();
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(m_previousLoader);
        GetPhysicsServices().gameDelta = m_savedDelta;
        m_renderer.reset();
        g_renderer = m_savedRenderer;
        // Console variables outlive a test, so the two that tests change go back to their defaults
        // here, even when a test stopped early on a failed assertion.
        for (CVar* v : {&r_merge_dips, &r_dissolve_time}) v->Set(v->GetDefault());
    }

    // Chunks "body" (indices 0..29), "head" (30..44) and "body" again (300..): the first two are contiguous.
    void MakeResource() {
        // Built with placement new in the engine's allocator, not with plain new, so it must not
        // be paired with a plain delete. TearDown leaves it to the manager's DestroyAll.
        void* memory = g_memoryManager->Alloc(sizeof(CAnimSkinnedMeshRes), MEMTAG_RESOURCE);
        m_resource = new (memory) CAnimSkinnedMeshRes(String("chars/arm"));
        const char* names[3] = {"body", "head", "body"};
        // Ten triangles use 30 indices, so "head" starts exactly where the first "body" ends and
        // itself ends at 45. The third chunk starts at 300, and that gap keeps it out of any
        // merged record.
        const uint32_t starts[3] = {0, 30, 300};
        const uint32_t prims[3] = {10, 5, 7};
        for (int c = 0; c < 3; ++c) {
            CMeshMetaInfo chunk;
            chunk.name = String(names[c]);
            chunk.startIndex = starts[c];
            chunk.primitiveCount = prims[c];
            chunk.vertexRange = 100;
            chunk.material = &m_material;
            for (uint32_t kind = 0; kind < CHUNK_PASS_COUNT; ++kind) {
                // Kind 1 is left with list 0; the others get 3 plus the kind, so kind 0 goes to
                // list 3, kind 2 to list 5 and kind 3 to list 6. A test can tell from a record's
                // list which pass produced it.
                chunk.renderList[kind] = kind == 1 ? 0 : 3 + kind;
                CMeshMetaInfo::CPassBinding& binding = chunk.bindings[kind];
                binding.shaders[0][0] = &m_shader;
                binding.pixelConstants.Add(CMeshMetaInfo::CConstantValue{kAlphaRegister, Vec4{1, 0, 1, 1}});
                // All bindings start with the same stamp, which is what lets neighbouring chunks
                // share a record until a parameter changes.
                binding.runId = 1;
            }
            m_resource->chunks.Add(chunk);
        }
        // Keeps the counter in line with the stamp handed out above, as 1 is already in use by
        // every binding.
        m_resource->runIdCounter = 1;
        // Held from the start: a first reference would build the mesh from its (missing) kit file.
        m_resource->refCount = 1;
        // Registered under the normalised name, so CreateMesh with "chars/arm" picks up this
        // object instead of loading one.
        g_skinnedMeshManager.resources.Set(NormaliseResourceName(String("chars/arm")), m_resource);
    }
    CEntitySkinnedMesh* Make(const char* animation = "arm", const char* mesh = "chars/arm",
                             const char* ragdoll = "arm") {
        return CEntitySkinnedMesh::CreateMesh(String(animation), String(mesh), String(ragdoll));
    }
    RenderFrameState& Frame() { return *m_renderer->GetWritingFrameState(); }
    // The main-view records of one submission: (start index, primitive count) per record.
    std::vector<std::pair<uint32_t, uint32_t>> MainRecords(CEntitySkinnedMesh* mesh) {
        // Clearing has to come before PrepareRender: the context it returns is an index into this
        // frame's constant blocks and would mean nothing after a clear.
        Frame().Clear();
        const int32_t context = mesh->PrepareRender();
        mesh->SubmitRenderPart(context, 0, 1, mesh->GetBounds());
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const RenderItem& item : Frame().items) out.emplace_back(item.startIndex, item.primitiveCount);
        return out;
    }
    // Copies the engine's container into a std::vector so that gtest can compare and print it.
    std::vector<uint16_t> Visible(const CEntitySkinnedMesh* mesh) {
        return std::vector<uint16_t>(mesh->m_visibleChunks.begin(), mesh->m_visibleChunks.end());
    }

    HavokPackfileLoader m_previousLoader = nullptr;
    float (*m_savedDelta)() = nullptr;
    CRenderer* m_savedRenderer = nullptr;
    std::unique_ptr<CRenderer> m_renderer;
    CWorld* m_world = nullptr;
    // The chunks hold raw pointers to this shader and the material below. Both are fixture
    // members, so they are still alive when TearDown destroys the resource.
    CShaderRes m_shader{String("skinned")};
    CMaterialRes m_material{String("mat")};
    // Not owned by the fixture: MakeResource hands it to g_skinnedMeshManager. Tests use the
    // pointer to alter the shared mesh data.
    CAnimSkinnedMeshRes* m_resource = nullptr;
};

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace SkinnedMeshTestLocal

using namespace SkinnedMeshTestLocal;

TEST_F(SkinnedMeshTest, LoadingAndTheBoneLimit) {
    CEntitySkinnedMesh* mesh = Make();
    // Six is the bone count of the animation skeleton. The ragdoll made from the same file has
    // four bodies, so the two counts must not be mixed up.
    EXPECT_EQ(mesh->m_boneCount, 6);
    EXPECT_EQ(mesh->m_geometry, m_resource);
    ASSERT_NE(mesh->m_ragdoll, nullptr);
    EXPECT_TRUE(mesh->m_ragdoll->IsValid());
    // A new mesh shows nothing until chunks are switched on, which is why it has no render part
    // although its resource holds three chunks.
    EXPECT_TRUE(mesh->m_visibleChunks.IsEmpty());
    EXPECT_EQ(mesh->GetRenderPartCount(), 0u);
    EXPECT_EQ(mesh->GetResourceName(), String("chars/arm"));
    // No bounds have been computed from the bones yet, so this is the box a mesh starts with.
    const SEntityBox box = mesh->GetBounds();
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_EQ(box.max.z, 1.0f);

    // Eighty bones are over the limit. The mesh then drops its geometry and its ragdoll, although
    // both names are valid, but keeps the skeleton and the bone count.
    CEntitySkinnedMesh* many = Make("many");
    EXPECT_EQ(many->m_boneCount, 80);
    EXPECT_EQ(many->m_geometry, nullptr);
    EXPECT_EQ(many->m_ragdoll, nullptr);
    // With no geometry, showing all chunks must do no harm, and a context of 0 says that no
    // palette was written.
    many->ShowAllChunks();
    EXPECT_EQ(many->PrepareRender(), 0);
    ASSERT_NE(many->m_animatedSkeleton, nullptr) << "it still animates";
}

TEST_F(SkinnedMeshTest, ChunkVisibilityIsSortedWithoutDuplicates) {
    CEntitySkinnedMesh* mesh = Make();
    mesh->SetChunkVisible(true, String("nothing"));
    // The star is not a wildcard here; it is just another name that no chunk has. ShowAllChunks is
    // the call that shows everything.
    mesh->SetChunkVisible(true, String("*"));
    EXPECT_TRUE(Visible(mesh).empty());
    mesh->SetChunkVisible(true, String("head"));
    mesh->SetChunkVisible(true, String("head"));
    EXPECT_EQ(Visible(mesh), (std::vector<uint16_t>{1}));
    // One name can stand for several chunks: "body" matches 0 and 2, which must end up on either
    // side of the 1 already listed. Sorted order is what lets neighbours in the index buffer be
    // found next to each other.
    mesh->SetChunkVisible(true, String("body"));
    EXPECT_EQ(Visible(mesh), (std::vector<uint16_t>{0, 1, 2}));
    mesh->SetChunkVisible(false, String("body"));
    EXPECT_EQ(Visible(mesh), (std::vector<uint16_t>{1}));
    // 3 is the first index past the three chunks; -1 and 70000 do not even fit the list's 16-bit
    // entries.
    for (int32_t index : {3, -1, 70000}) mesh->SetChunkVisibleByIndex(true, index);
    EXPECT_EQ(Visible(mesh), (std::vector<uint16_t>{1})) << "indices past the chunks are ignored";
    mesh->SetChunkVisibleByIndex(true, 0);
    EXPECT_EQ(Visible(mesh), (std::vector<uint16_t>{0, 1}));
    mesh->ShowAllChunks();
    EXPECT_EQ(Visible(mesh), (std::vector<uint16_t>{0, 1, 2}));
    // Three visible chunks still count as one render part. How many records that part becomes is
    // decided later, when it is submitted.
    EXPECT_EQ(mesh->GetRenderPartCount(), 1u);
}

TEST_F(SkinnedMeshTest, ContiguousChunksOfOneStampMergeIntoOneRecord) {
    CEntitySkinnedMesh* mesh = Make();
    mesh->ShowAllChunks();
    // The first two chunks join as 10 + 5 = 15 primitives from index 0. The third starts at 300
    // rather than 45 and stays on its own.
    EXPECT_EQ(MainRecords(mesh), (Pairs{{0, 15}, {300, 7}}));
    // A changed parameter gives the head a stamp of its own.
    mesh->SetChunkShaderParam(1, String("fAlphaMultiplier"), Vec4{0.5f, 0, 1, 1}, false);
    EXPECT_EQ(MainRecords(mesh), (Pairs{{0, 10}, {30, 5}, {300, 7}}));
    // Gives the body the very value the head already has. They still do not merge, since stamps
    // are compared and not the constants behind them.
    mesh->SetChunkShaderParam(0, String("fAlphaMultiplier"), Vec4{0.5f, 0, 1, 1}, false);
    EXPECT_EQ(MainRecords(mesh), (Pairs{{0, 10}, {30, 5}, {300, 7}})) << "equal values, new stamps";
    // A fresh mesh with untouched parameters would give two records, as in the first check, so the
    // three seen here come from switching r_merge_dips off.
    CEntitySkinnedMesh* other = Make();
    other->ShowAllChunks();
    r_merge_dips.SetInt(0);
    EXPECT_EQ(MainRecords(other), (Pairs{{0, 10}, {30, 5}, {300, 7}}));

    // Records: the palette block first in the vertex list, the material's blend mode, no object id.
    r_merge_dips.SetInt(1);
    Frame().Clear();
    const int32_t context = other->PrepareRender();
    ASSERT_NE(context, 0);
    const RenderConstantBlock& palette = Frame().constantBlocks[uint32_t(context)];
    EXPECT_EQ(palette.registerIndex, CEntitySkinnedMesh::kPaletteRegister);
    // Each bone takes three registers of four floats, so 6 bones need 18.
    EXPECT_EQ(palette.count, 18u);
    other->SubmitRenderPart(context, 0, 1, other->GetBounds());
    const RenderItem& item = Frame().items[0];
    EXPECT_EQ(item.list, 3u);
    // A record stores where its list starts in constantLists, and the entries there are block
    // indices. A zero entry ends a list, so a usable block index is never 0.
    EXPECT_EQ(Frame().constantLists[item.vertexConstants], uint32_t(context));
    EXPECT_EQ(item.raster.blendMode, 2);
    EXPECT_EQ(item.objectKey, 0u);
}

TEST_F(SkinnedMeshTest, ShadowRecordsAndDestroyedTextures) {
    CEntitySkinnedMesh* mesh = Make();
    mesh->ShowAllChunks();
    // The resources are locals of this test, while the mesh lives on past it; the last line of the
    // test drops the mesh's pointers to them.
    CTextureRes normal(String("normal"));
    CTextureRes destroyed(String("destroyed"));
    normal.deviceHandle = 11;
    destroyed.deviceHandle = 22;
    for (CMeshChunkParams& params : mesh->m_chunkParams) {
        // Every slot gets both textures on stage 1, one in the normal list and one in the
        // alternate list, so the handle in a record (11 or 22) shows which list was read.
        for (auto& slot : params.slots[0]) {
            slot.textures.Add(CMeshMetaInfo::CStageTexture{1, &normal});
            slot.alternateTextures.Add(CMeshMetaInfo::CStageTexture{1, &destroyed});
        }
    }
    Frame().Clear();
    EXPECT_EQ(mesh->SubmitPartForLight(7, 0x24), 2) << "the merged body and head, then the second body";
    ASSERT_EQ(Frame().items.Count(), 2u);
    const RenderItem& item = Frame().items[0];
    // List 6 is the one given to kind 3. The blend mode is 0 here although the material asks for
    // 2, so the shadow record does not take it from the material.
    EXPECT_EQ(item.list, 6u);
    EXPECT_EQ(item.layerMask, 0x24u);
    EXPECT_EQ(item.raster.blendMode, 0);
    EXPECT_EQ(item.textures[1], 11u);
    EXPECT_NE(item.pixelConstants, 0u) << "the pixel list is always opened";

    // From here on the alternate textures are used, so the same chunks yield handle 22 instead of
    // 11.
    mesh->SetDestroMaterial();
    Frame().Clear();
    mesh->SubmitRenderPart(mesh->PrepareRender(), 0, 2, mesh->GetBounds());
    ASSERT_EQ(Frame().items.Count(), 2u);
    EXPECT_EQ(Frame().items[0].list, 5u);
    EXPECT_EQ(Frame().items[0].textures[1], 22u);
    // In this mode the mesh gives no records to the pass that has just produced two.
    mesh->m_shadowMode = 1;
    Frame().Clear();
    mesh->SubmitRenderPart(mesh->PrepareRender(), 0, 2, mesh->GetBounds());
    EXPECT_EQ(Frame().items.Count(), 0u);
    // Must stay at the end: the slots point at the two local textures, which are gone before
    // TearDown destroys the mesh.
    mesh->m_chunkParams.clear();
}

TEST_F(SkinnedMeshTest, PaletteAndBoundsFollowTheBonesInTheWorld) {
    CEntitySkinnedMesh* mesh = Make();
    mesh->AddToWorld(m_world);
    mesh->SetPosition(Vec3{10, 0, 0});
    // The order matters: the hierarchy first turns the new position into world matrices, and
    // UpdateBounds then builds the palette and the box from them.
    m_world->m_hierarchy.UpdateAll();
    mesh->UpdateBounds();
    // The arm: torso at (0, 0, 1), the hand's finger reaching x = 1.0, the head at z = 1.3; padded by 0.5.
    const SEntityBox box = mesh->GetBounds();
    // In x the box runs from 10 + 0 - 0.5 = 9.5 to 10 + 1.0 + 0.5 = 11.5; in z from 1 - 0.5 = 0.5
    // to 1.3 + 0.5 = 1.8.
    EXPECT_NEAR(box.min.x, 9.5f, 1e-5f);
    EXPECT_NEAR(box.max.x, 11.5f, 1e-5f);
    EXPECT_NEAR(box.min.z, 0.5f, 1e-5f);
    EXPECT_NEAR(box.max.z, 1.8f, 1e-5f);
    // Bone 0's palette rows: the transposed skinning matrix, translation in the fourth column.
    EXPECT_NEAR(mesh->m_palette[3], 10.0f, 1e-5f);
    // Element 11 is the fourth column of the third row, the z translation, which is the torso's
    // height of 1.
    EXPECT_NEAR(mesh->m_palette[11], 1.0f, 1e-5f);

    // With a bind pose the inverse bind matrix applies first: a shift of -1 in x.
    m_resource->bindPose = static_cast<float*>(g_memoryManager->Alloc(64, MEMTAG_SKINNED));
    // Here the translation sits in the last row, elements 12 to 14, unlike in the palette, where
    // it is moved to the fourth column.
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1};
    std::memcpy(m_resource->bindPose, shift, sizeof(shift));
    // The 64 bytes allocated above hold a single 4x4 matrix, so the count must say 1; a higher one
    // would read past the end.
    m_resource->boneCount = 1;
    mesh->UpdateBounds();
    // 10 - 1 = 9 for bone 0. Bone 1 begins 12 floats further on and keeps its plain world position
    // of 10.3.
    EXPECT_NEAR(mesh->m_palette[3], 9.0f, 1e-5f);
    EXPECT_NEAR(mesh->m_palette[12 + 3], 10.3f, 1e-5f) << "bone 1 has no bind matrix";
}

TEST_F(SkinnedMeshTest, AttachmentsAreTransformNodesWhileInTheWorld) {
    CEntitySkinnedMesh* mesh = Make();
    EXPECT_EQ(mesh->GetAttachmentTransformId(String("hand")), TRANSFORM_INVALID_ID);
    mesh->AddToWorld(m_world);
    ASSERT_NE(mesh->FindAttachment(String("hand")), nullptr);
    const int32_t hand = mesh->GetAttachmentTransformId(String("hand"));
    EXPECT_NE(hand, TRANSFORM_INVALID_ID);
    // The attachment's node hangs directly under the mesh's own node, not under that of another
    // bone.
    EXPECT_EQ(m_world->m_hierarchy.GetLinks(hand).parent, mesh->m_transformId);
    EXPECT_EQ(mesh->GetBoneTransformId(3), hand) << "ragdoll bone 3 is the hand";
    EXPECT_EQ(mesh->GetAttachmentTransformId(String("nothing")), TRANSFORM_INVALID_ID);
    // The nodes go away with the mesh, so an id fetched earlier must not be used after this call.
    mesh->RemoveFromWorld(m_world);
    EXPECT_EQ(mesh->GetAttachmentTransformId(String("hand")), TRANSFORM_INVALID_ID);
}

// The registered script world logs its CEntitySkinnedMesh_StartDissolve calls.
class SkinnedMeshDissolveTest : public SkinnedMeshTest {
protected:
    void SetUp() override {
        SkinnedMeshTest::SetUp();
        ScriptSystemStartup();
        // The stub appends "id:time " for each call, so the log shows the arguments as well as the
        // order of calls.
        const std::string source = R"(
            world <- { log = "", CEntitySkinnedMesh_StartDissolve = function(id, time) { log += "" + id + ":" + time + " " } }
        )";
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "dissolve.nut");
        ASSERT_FALSE(main.IsNull());
        CScriptCall().BeginClosure(main).Finish();
        const ScriptObject root(g_pScriptVM->m_RootTable);
        // Possible only after the closure has run, because running it is what puts "world" in the
        // root table.
        SetRegisteredWorld(root.GetValueByName("world"));
    }
    // Undoes SetUp in reverse: the world and its meshes are destroyed while the script host still
    // exists.
    void TearDown() override {
        SkinnedMeshTest::TearDown();
        DestroyScriptHost();
    }
    std::string Log() {
        const ScriptObject root(g_pScriptVM->m_RootTable);
        const ScriptObject log = root.GetValueByName("world").GetValueByName("log");
        // The marker text makes a missing log fail as a readable mismatch instead of reading a
        // string that is not there.
        return log.IsString() ? std::string(log.String()->Text()) : std::string("<not a string>");
    }
};

TEST_F(SkinnedMeshDissolveTest, DissolveVariantTimeAndScriptNotice) {
    CEntitySkinnedMesh* held = Make();
    held->SetAgent(42);
    held->ShowAllChunks();
    // A time of 0 switches to the dissolve variant but starts no countdown: alpha stays at 1 and
    // the mesh stays visible however much time passes.
    held->StartDissolving(5.0f, 0.0f);
    EXPECT_EQ(held->m_variant, 1u);
    EXPECT_EQ(held->m_dissolveRemaining, 0.0f);
    const CMeshMetaInfo::CPassBinding* slot = held->GetChunkSlot(0, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->pixelConstants[0].value.x, 1.0f);
    EXPECT_EQ(slot->pixelConstants[0].value.y, 0.0f);
    g_delta = 1.0f;
    held->PostUpdate();
    EXPECT_EQ(held->GetRenderPartCount(), 1u) << "a zero duration never counts down";

    r_dissolve_time.SetFloat(3.0f);
    CEntitySkinnedMesh* fading = Make();
    fading->ShowAllChunks();
    // A negative time asks for the default, so the remaining time becomes the 3 seconds just set
    // in r_dissolve_time.
    fading->StartDissolving(0.0f, -1.0f);
    EXPECT_EQ(fading->m_dissolveRemaining, 3.0f);
    fading->PostUpdate();  // 2 of 3 left
    EXPECT_FLOAT_EQ(fading->GetChunkSlot(2, 0)->pixelConstants[0].value.x, 2.0f / 3.0f);
    // Larger than the 2 seconds left, so the rest must stop at 0 and not go negative. Alpha then
    // reaches 0 and the chunks are hidden.
    g_delta = 2.5f;
    fading->PostUpdate();
    EXPECT_EQ(fading->m_dissolveRemaining, 0.0f);
    EXPECT_EQ(fading->GetRenderPartCount(), 0u);
    EXPECT_EQ(fading->GetChunkSlot(2, 0)->pixelConstants[0].value.x, 0.0f);

    // The first mesh reports its agent 42 and time 0. The second has no agent and reports -1, and
    // its time is the resolved 3, not the -1 passed in.
    EXPECT_EQ(Log(), "42:0 -1:3 ");
}

TEST_F(SkinnedMeshTest, RagdollEnableAndBlendOutInTheNextFrame) {
    CEntitySkinnedMesh* mesh = Make();
    mesh->AddToWorld(m_world);
    CAgent agent;
    agent.id = 9;
    m_world->RegisterAgent(&agent);
    mesh->SetAgent(9);
    // Enabling takes effect at once: the blend weight is already 1 with no frame in between.
    mesh->EnableRagdoll();
    EXPECT_TRUE(mesh->IsRagdollActive());
    EXPECT_EQ(mesh->m_ragdollBlend.weight, 1.0f);
    EXPECT_EQ(mesh->m_ragdoll->mode, 1);
    mesh->FreezeRagdoll(true);
    EXPECT_EQ(mesh->m_ragdoll->frozen, 1);
    mesh->FreezeRagdoll(false);
    EXPECT_EQ(mesh->m_ragdoll->frozen, 0);
    mesh->DisableRagdollBlended(0.0f);
    // A blend time of 0 is not divided by; it gives the finite rate of 1000 per second.
    EXPECT_FLOAT_EQ(mesh->m_ragdollBlend.fallRate, 1000.0f);
    // Switching off also moves the agent to where the ragdoll's root lies, so the animation
    // resumes there and not where the fall began.
    const Vec3 root = mesh->m_ragdoll->GetRootPosition();
    EXPECT_EQ(agent.position.x, root.x);
    EXPECT_EQ(agent.position.z, root.z);
    // One frame takes 1000 / 60, about 16.7, off a weight of 1, so the blend ends in this single
    // PreUpdate with the weight held at 0.
    g_delta = 1.0f / 60.0f;
    mesh->PreUpdate();
    EXPECT_FALSE(mesh->IsRagdollActive());
    EXPECT_EQ(mesh->m_ragdollBlend.weight, 0.0f);
    // -1 marks that no blend is running, the same value a mesh has that never started one.
    EXPECT_EQ(mesh->m_ragdollBlend.fallRate, -1.0f);
    EXPECT_EQ(mesh->m_ragdoll->mode, 0) << "back to following the animation";
    // The agent is a local variable, so the world must let go of it before the test returns.
    m_world->UnregisterAgent(&agent);
}

// A lightning end that follows a bone of a mesh with a ragdoll sits on the body the ragdoll maps to that bone.
TEST_F(SkinnedMeshTest, LightningEndFollowsTheRagdollBodyOfItsBone) {
    CEntitySkinnedMesh* mesh = Make();
    mesh->AddToWorld(m_world);
    mesh->SetPosition(Vec3{0.0f, 0.0f, 5.0f});
    m_world->m_hierarchy.UpdateAll();
    Vec3 body{0, 0, 0};
    // Takes the body's position straight from the ragdoll as the expected value, and stops the
    // test if bone 3 has no body.
    ASSERT_TRUE(mesh->m_ragdoll->GetBoneBodyPosition(3, body));
    CEntityLightning* bolt = CEntityLightning::CreateLightning();
    bolt->SetLightningsNumber(1);
    bolt->Create();
    bolt->SetActive(true);
    // The bolt is given the entity's id and a bone, not a position; the end point is worked out in
    // Update.
    bolt->SetEndPositionEntity(mesh->GetId(), 3);
    bolt->Update(0.01f);
    EXPECT_NEAR(bolt->m_endPosition.x, body.x, 1e-4f);
    EXPECT_NEAR(bolt->m_endPosition.y, body.y, 1e-4f);
    EXPECT_NEAR(bolt->m_endPosition.z, body.z, 1e-4f);
    EXPECT_FALSE(bolt->m_endPosition.x == 0.0f && bolt->m_endPosition.y == 0.0f && bolt->m_endPosition.z == 5.0f)
        << "not the mesh's own position";
}

// The grid's ragdoll behaviour reads the box of the ragdoll's bodies through the entity base.
TEST_F(SkinnedMeshTest, TheAgentsSeeTheRagdollBoundsOfSkinnedMeshesOnly) {
    CEntitySkinnedMesh* mesh = Make();
    mesh->AddToWorld(m_world);
    Vec3 min{}, max{};
    // Called through the base type, as a caller would that does not know it has a skinned mesh.
    CEntityBase* asBase = mesh;
    ASSERT_TRUE(asBase->GetRagdollBounds(min, max));
    const Vec3 root = mesh->m_ragdoll->GetRootPosition();
    EXPECT_LE(min.x, root.x);
    EXPECT_GE(max.x, root.x);
    EXPECT_FALSE(Make("arm", "chars/arm", "")->GetRagdollBounds(min, max)) << "no ragdoll";
    CEntity plain;
    EXPECT_FALSE(plain.GetRagdollBounds(min, max)) << "not a skinned mesh";
}

TEST_F(SkinnedMeshTest, ThePlayersLookAtAimsAtEntitiesAndTheirAttachments) {
    // What the player's look-at asks: the entity of the id through the entity base, then its attachment.
    const auto aim = [](int32_t id, const String& name, Vec3& at) {
        // An unknown id finds no entity, and the test of the pointer turns that into a plain
        // false.
        CEntityBase* entity = CEntityBase::Find(id);
        return entity && entity->GetAttachmentWorldPosition(name, at);
    };
    CEntitySkinnedMesh* mesh = Make();
    mesh->AddToWorld(m_world);
    mesh->SetPosition(Vec3{10, 0, 0});
    m_world->m_hierarchy.UpdateAll();
    Vec3 at{};
    ASSERT_TRUE(aim(mesh->GetId(), String(), at));
    EXPECT_EQ(at.x, 10.0f) << "no name: the entity's own position";
    ASSERT_TRUE(aim(mesh->GetId(), String("hand"), at));
    // Elements 12 to 14 of a world matrix hold its position. The comparison can be exact because
    // both sides read the same node.
    const float* hand = m_world->m_hierarchy.GetRecord(mesh->GetAttachmentTransformId(String("hand"))).world;
    EXPECT_EQ(at.x, hand[12]);
    EXPECT_EQ(at.z, hand[14]);
    EXPECT_GT(at.x, 10.0f) << "the hand reaches out along x";
    EXPECT_FALSE(aim(mesh->GetId(), String("nothing"), at));
    EXPECT_FALSE(aim(mesh->GetId() + 1000, String(), at)) << "no such entity";
    CEntityProxy proxy;  // stands for no model: no attachments
    proxy.AddToWorld();
    EXPECT_FALSE(aim(proxy.GetId(), String("hand"), at));
    EXPECT_TRUE(aim(proxy.GetId(), String(), at));
    // The proxy and the plain entity live on the stack, so each has to leave the world before its
    // scope ends.
    proxy.RemoveFromWorld();
    CEntity plain;
    plain.AddToWorld(m_world);
    EXPECT_FALSE(aim(plain.GetId(), String("hand"), at)) << "plain entities have none";
    plain.RemoveFromWorld(m_world);
}

TEST_F(SkinnedMeshTest, WithoutRagdollOrTracksTheCallsAnswerNeutrally) {
    CEntitySkinnedMesh* mesh = Make("arm", "chars/arm", "");
    EXPECT_EQ(mesh->m_ragdoll, nullptr);
    mesh->EnableRagdoll();
    mesh->DisableRagdollBlended(0.5f);
    mesh->FreezeRagdoll(true);
    mesh->RagdollImpulse(Vec3{1, 0, 0});
    mesh->DetachSubRagdoll(0);
    EXPECT_FALSE(mesh->IsRagdollActive());
    EXPECT_EQ(mesh->m_ragdollBlend.fallRate, -1.0f);
    EXPECT_EQ(mesh->GetRootBoneVelocity(), 0.0f);
    // The count is of ragdoll bones, so it is 0 here although the skeleton has bones, and 4 for
    // the mesh with a ragdoll below.
    EXPECT_EQ(mesh->GetNumBones(), 0);
    EXPECT_EQ(mesh->DisableJointForBone(1), -1);
    EXPECT_EQ(mesh->GetFloatTrackIndex(String("nothing")), -1);
    // -1 is also what a failed GetFloatTrackIndex returns, so its result can be passed on
    // unchecked and reads as 0.
    for (int32_t index : {-1, 0, 99}) EXPECT_EQ(mesh->GetFloatTrack(index), 0.0f) << index;

    // The same calls with a ragdoll.
    CEntitySkinnedMesh* ragdolled = Make();
    EXPECT_EQ(ragdolled->GetNumBones(), 4);
    EXPECT_EQ(ragdolled->GetRootBoneVelocity(), 0.0f);

    // IK and procedures reach the animation instance.
    mesh->IKSetFilterParams(2.0f, 0.5f);
    ASSERT_NE(mesh->m_animatedSkeleton->GetIKData(), nullptr);
    EXPECT_EQ(mesh->m_animatedSkeleton->GetIKData()->filterSpeed, 2.0f);
    mesh->IKEnable(true);
    // Enabling is counted: the count was already 1 after the filter parameters were set, so this
    // call makes it 2 and the next one takes off only its own.
    EXPECT_EQ(mesh->m_animatedSkeleton->GetIKData()->enableCount, 2);
    mesh->IKEnable(false);
    EXPECT_EQ(mesh->m_animatedSkeleton->GetIKData()->enableCount, 1);
    mesh->ProceduralTransformCreateRotation(1, Vec3{0, 0, 1}, 10.0f, 5.0f);
    EXPECT_EQ(mesh->m_animatedSkeleton->GetProcedureCount(), 1);
    EXPECT_TRUE(mesh->ProceduralTransformSetFloat(1, String("Speed"), 20.0f));
    // No procedure was created under 2, so setting a value there reports failure rather than
    // creating one.
    EXPECT_FALSE(mesh->ProceduralTransformSetFloat(2, String("Speed"), 20.0f));
    EXPECT_TRUE(mesh->ProceduralTransformClear(1));
    EXPECT_EQ(mesh->m_animatedSkeleton->GetProcedureCount(), 0);
}

TEST_F(SkinnedMeshTest, AutoDeleteStartsTheDissolveOrFilesTheRemains) {
    CEntitySkinnedMesh* kept = Make();
    kept->AddToWorld(m_world);
    kept->SetAutoDelete(false);
    // Turning auto-delete off files the mesh among the world's remains; turning it on again takes
    // it out and starts the dissolve.
    ASSERT_EQ(m_world->m_skinnedRemains.Count(), 1u);
    kept->SetAutoDelete(true);
    EXPECT_EQ(m_world->m_skinnedRemains.Count(), 0u);
    EXPECT_EQ(kept->m_dissolving, 1);
    kept->SetAutoDelete(false);
    EXPECT_EQ(m_world->m_skinnedRemains.Count(), 0u) << "ignored while dissolving";
}

TEST_F(SkinnedMeshTest, ForwardLitChunksTakeTheLightsAndALightCountsTheMeshAsCaster) {
    CShaderRes litShader(String("lit"));
    litShader.deviceHandle = m_renderer->shaderTable.Append(CShaderObject());
    // Only the third chunk becomes forward lit, and only for kind 0, so the merged body and head
    // remain an ordinary record to compare with.
    m_resource->chunks[2].passFlags[0] |= CHUNK_FLAG_FORWARD_LIT;
    m_resource->chunks[2].bindings[0].shaders[0][1] = &litShader;
    CEntitySkinnedMesh* mesh = Make();
    mesh->ShowAllChunks();
    mesh->AddToWorld(m_world);
    m_world->m_hierarchy.UpdateAll();
    mesh->UpdateBounds();
    CEntityLight* light = CEntityLight::Create();
    light->SetRange(5.0f, 1.0f);
    light->UpdateBounds();

    Frame().Clear();
    mesh->SubmitRenderPart(mesh->PrepareRender(), 0, 1, mesh->GetBounds());
    ASSERT_EQ(Frame().items.Count(), 2u);
    const RenderItem& lit = Frame().items[1];
    EXPECT_EQ(lit.shader, uint32_t(litShader.deviceHandle)) << "one light group";
    bool lightBlock = false;
    // Walks the record's list of block indices up to the closing 0, looking for the light
    // constants among whatever other blocks the record carries.
    for (uint32_t i = lit.pixelConstants; Frame().constantLists[i] != 0; ++i) {
        const RenderConstantBlock& block = Frame().constantBlocks[Frame().constantLists[i]];
        lightBlock = lightBlock || (block.registerIndex == 74 && block.count == 15);
    }
    EXPECT_TRUE(lightBlock);

    // The light's cube shadow asks the mesh for its local-shadow records and counts them.
    light->SetCastShadows(true);
    // Unlike mode 1 in the shadow test above, this mode still lets the mesh give records to a
    // local light.
    mesh->m_shadowMode = 2;
    Frame().Clear();
    light->PrepareRender();
    ASSERT_EQ(Frame().lights.Count(), 1u);
    EXPECT_EQ(Frame().lights[0].castsShadow, 1);
    // Counts records, not meshes: the merged body and head make one, the second body another. With
    // one light, the frame's total is the same 2.
    EXPECT_EQ(Frame().lights[0].shadowItemCount, 2u);
    EXPECT_EQ(Frame().shadowCasterItemCount, 2u);
    ASSERT_EQ(Frame().items.Count(), 2u);
    EXPECT_EQ(Frame().items[0].list, 6u);
    EXPECT_NE(Frame().items[0].layerMask, 0u) << "the cube faces the mesh touches";
}
