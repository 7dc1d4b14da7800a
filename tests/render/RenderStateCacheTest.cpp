// The state cache and item drawing, checked through the recording device's call log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/scene/RenderSceneResources.h"

namespace RenderStateCacheTestLocal {

using gfx::ERecOp;

// Reduces recorded calls to their operations, in order, for tests where the sequence matters and
// the arguments do not.
std::vector<ERecOp> Ops(const std::vector<gfx::RecordedCall>& calls) {
    std::vector<ERecOp> out;
    for (const gfx::RecordedCall& c : calls) {
        out.push_back(c.op);
    }
    return out;
}

// A renderer with a recording device inside a scene, logging on.
class RenderStateCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = std::make_unique<CRenderer>();
        // The fixture keeps this raw pointer for access but does not delete it; the renderer is
        // given the system through SetSystem.
        system = new gfx::RecordingSystem();
        renderer->SetSystem(system);
        gfx::PresentParameters pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        gfx::IDevice* created = nullptr;
        ASSERT_EQ(system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &created), gfx::kOk);
        renderer->device = created;
        device = system->lastDevice;
        // The scene is begun before logging starts, so that call stays out of the log the tests
        // read.
        device->BeginScene();
        device->SetLogging(true);
        cache = renderer->stateCache;
    }
    void TearDown() override {
        // Entry 0 is the table's default and is skipped. The others are freed while the renderer
        // and its device still exist, since their buffers came from that device.
        for (uint32_t i = 1; i < renderer->geometryTable.Count(); ++i) {
            renderer->geometryTable[i].FreeMemory();
        }
        renderer->Shutdown();
        renderer.reset();
    }
    // A static entry with vertex and index buffers.
    uint32_t StaticGeometry() {
        GeometryBuffer g;
        // 320 bytes at a stride of 32 hold exactly the 10 vertices that Item asks for.
        g.vertexBytes = 320;
        g.indexBytes = 60;
        g.stride = 32;
        g.vertexElements = kStaticMeshVertexElements;
        const uint32_t handle = renderer->RegisterGeometryBuffer(g);
        // The item loop passes over entries that are not drawable, so the flag is set by hand
        // here.
        renderer->geometryTable[handle].drawable = 1;
        return handle;
    }
    // Builds a plain item of 10 vertices and 4 triangles on layer 1. Primitive type 2 reaches the
    // device as PT_TRIANGLELIST. Texture handles are zeroed, which equals the cache's start state
    // and so causes no binding.
    RenderItem Item(uint32_t geometry) {
        RenderItem item;
        item.geometry = geometry;
        item.primitiveType = 2;
        item.vertexCount = 10;
        item.primitiveCount = 4;
        item.startIndex = 0;
        item.firstVertex = 0;
        item.layerMask = 1;
        for (uint32_t& t : item.textures) {
            t = 0;
        }
        return item;
    }

    std::unique_ptr<CRenderer> renderer;
    gfx::RecordingSystem* system = nullptr;
    gfx::RecordingDevice* device = nullptr;
    RenderStateCache* cache = nullptr;
};

TEST_F(RenderStateCacheTest, RasterStateSetsOnlyWhatDiffersInItsOrder) {
    RasterState state;
    // The mark is kept across the next three applies, so the single scissor call found later also
    // proves that the first two made none.
    size_t mark = device->Mark();
    renderer->ApplyRasterState(state, *cache);
    EXPECT_TRUE(device->CallsSince(mark).empty()) << "equal state";

    state.flags |= RasterState::FLAG_RECT_CHANGED;
    state.reserved[1] = 7;
    renderer->ApplyRasterState(state, *cache);
    EXPECT_TRUE(device->CallsSince(mark).empty()) << "flag bit 1 and the reserved bytes make no call";
    EXPECT_EQ(cache->raster.reserved[1], 7) << "but are stored";

    // The rectangle is sent when it changes, even though the scissor test itself is still off.
    state.scissorRight = 100;
    renderer->ApplyRasterState(state, *cache);
    EXPECT_EQ(Ops(device->CallsSince(mark)), std::vector<ERecOp>{ERecOp::SetScissorRect});

    mark = device->Mark();
    // Starting from the last applied state means that each call below comes from a field changed
    // here.
    RasterState all = state;
    all.cullMode = 2;
    all.flags |= RasterState::FLAG_BLEND | RasterState::FLAG_SCISSOR;
    all.scissorLeft = 5;
    all.blendMode = 1;
    all.stencilRef = 3;
    all.stencilPassOp = 3;
    all.stencilMask = 0xF0;
    renderer->ApplyRasterState(all, *cache);
    const auto calls = device->CallsSince(mark);
    // The rows give the call order and the translated values: cull mode 2 becomes 3, and blend
    // mode 1 becomes one/one. The scissor row has the new left edge 5 beside the right edge 100
    // kept from the earlier apply.
    const std::vector<std::vector<int64_t>> expected = {
        {gfx::RS_CULLMODE, 3},   {gfx::RS_ALPHABLENDENABLE, 1},      {gfx::RS_SCISSORTESTENABLE, 1},
        {5, 0, 100, 0},          {gfx::RS_SRCBLEND, gfx::BLEND_ONE}, {gfx::RS_DESTBLEND, gfx::BLEND_ONE},
        {gfx::RS_STENCILREF, 3}, {gfx::RS_STENCILPASS, 3},           {gfx::RS_STENCILMASK, 0xF0}};
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].ints, expected[i]) << i;
    }

    // Blend mode 4 leaves one/one and sets only the separate alpha factors.
    mark = device->Mark();
    all.blendMode = 4;
    renderer->ApplyRasterState(all, *cache);
    const auto blend = device->CallsSince(mark);
    ASSERT_EQ(blend.size(), 2u);
    EXPECT_EQ(blend[0].ints, (std::vector<int64_t>{gfx::RS_SRCBLENDALPHA, gfx::BLEND_ZERO}));
    EXPECT_EQ(blend[1].ints, (std::vector<int64_t>{gfx::RS_DESTBLENDALPHA, gfx::BLEND_INVSRCALPHA}));
    // This is read from the device's state, because the log has no call for it.
    EXPECT_EQ(device->GetState().renderStates[gfx::RS_SRCBLEND], uint32_t(gfx::BLEND_ONE));
}

TEST_F(RenderStateCacheTest, SamplerWordsCompareWholeAndApplyChangedFieldsInOrder) {
    size_t mark = device->Mark();
    SamplerState word;
    // Just the top byte differs from the cached default. The whole words are unequal, so the new
    // one is stored, but no field changed and nothing is sent.
    word.word |= 0x5A000000u;
    renderer->ApplySamplerState(3, cache->samplers, word);
    EXPECT_TRUE(device->CallsSince(mark).empty()) << "the top byte is stored without a call";
    EXPECT_EQ(cache->samplers[3].word, word.word);

    // The mip filter is edited first, yet its call comes last: calls follow the fixed field order,
    // not the order of edits. Address V goes from 1 to 3 and the mip filter from 2 to 1.
    word.SetField(SamplerState::MIP_FILTER, 1);
    word.SetField(SamplerState::ADDRESS_V, 3);
    renderer->ApplySamplerState(3, cache->samplers, word);
    const auto calls = device->CallsSince(mark);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ints, (std::vector<int64_t>{3, gfx::SAMP_ADDRESSV, 3}));
    EXPECT_EQ(calls[1].ints, (std::vector<int64_t>{3, gfx::SAMP_MIPFILTER, 1}));

    EXPECT_EQ(SamplerState::ParseFilterKeyword(String("linear")), 2) << "keywords are case-sensitive";
    EXPECT_EQ(SamplerState::ParseAddressKeyword(String("clamp")), 1);
    EXPECT_EQ(SamplerState::ParseAddressKeyword(String("Clamp")), 3);
}

TEST_F(RenderStateCacheTest, ItemTexturesBindByHandleWithTheSlotBiasAndBindTexturePoisons) {
    gfx::ITexture* full = nullptr;
    gfx::ITexture* thumb = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &full), gfx::kOk);
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &thumb), gfx::kOk);
    TextureSlot slot;
    slot.fullTexture = full;
    slot.thumbnail = thumb;
    slot.lodBias = 0.5f;
    // With eviction pending the slot still has its full texture, but binding must already use the
    // thumbnail.
    slot.evictPending = true;
    const uint32_t evicting = uint32_t(renderer->textureTable.Append(slot));
    TextureSlot thumbOnly;
    // Two slots now hold the same texture, so each needs a reference of its own.
    thumb->AddRef();
    thumbOnly.thumbnail = thumb;
    thumbOnly.lodBias = 0.5f;
    const uint32_t small = uint32_t(renderer->textureTable.Append(thumbOnly));
    // A console variable outlives the test, so it is put back to 0 at the end.
    r_mip_lod.SetFloat(0.25f);

    const uint32_t geometry = StaticGeometry();
    RenderItem item = Item(geometry);
    item.textures[0] = evicting;
    item.textures[1] = small;
    size_t mark = device->Mark();
    renderer->ApplyRenderItemState(*cache, item, 0);
    EXPECT_EQ(device->GetState().textures[0], thumb) << "eviction pending: the thumbnail";
    float bias = 0.0f;
    // Sampler states are kept as 32-bit words, so the float is recovered by copying its bits.
    std::memcpy(&bias, &device->GetState().samplerStates[0][gfx::SAMP_MIPMAPLODBIAS], 4);
    // The bias is the slot's 0.5 plus r_mip_lod's 0.25, although the thumbnail is what got bound.
    EXPECT_FLOAT_EQ(bias, 0.75f) << "still the full texture's bias";
    std::memcpy(&bias, &device->GetState().samplerStates[1][gfx::SAMP_MIPMAPLODBIAS], 4);
    // A slot without a full texture gets no bias at all: neither its own 0.5 nor the setting's
    // 0.25 is applied.
    EXPECT_FLOAT_EQ(bias, 0.0f);
    EXPECT_EQ(device->CallsSince(mark, ERecOp::SetTexture).size(), 2u) << "stages 2-10 keep handle 0";

    mark = device->Mark();
    renderer->ApplyRenderItemState(*cache, item, 0);
    EXPECT_TRUE(device->CallsSince(mark, ERecOp::SetTexture).empty());
    // BindTexture takes a texture pointer and has no handle to remember. It therefore stores -1,
    // which matches no handle, and the next item has to bind this stage again. Without that, the
    // cache would take handle 0's slot as still bound from before.
    renderer->BindTexture(SamplerState(), 0, *cache, full);
    EXPECT_EQ(cache->textures[0], -1);
    mark = device->Mark();
    renderer->ApplyRenderItemState(*cache, item, 0);
    EXPECT_EQ(device->CallsSince(mark, ERecOp::SetTexture).size(), 1u) << "the poisoned stage binds again";
    r_mip_lod.SetFloat(0.0f);
}

TEST_F(RenderStateCacheTest, InstancingGeometryAndShadersChangeOnlyWhenNeeded) {
    size_t mark = device->Mark();
    renderer->SetInstanceCount(5, *cache);
    // The repeated count is found in the cache, so both calls together produce one pair of
    // frequency settings.
    renderer->SetInstanceCount(5, *cache);
    auto calls = device->CallsSince(mark, ERecOp::SetStreamSourceFreq);
    ASSERT_EQ(calls.size(), 2u);
    // In Direct3D 9 the bit 0x40000000 marks indexed data and 0x80000000 instance data. Stream 0
    // is thus repeated 5 times, while stream 1 advances once per instance.
    EXPECT_EQ(calls[0].ints, (std::vector<int64_t>{0, 0x40000005}));
    EXPECT_EQ(calls[1].ints, (std::vector<int64_t>{1, 0x80000001}));
    mark = device->Mark();
    // Going back to defaults has to undo instancing on the device too, or later plain draws would
    // still use the instanced frequencies.
    cache->SetDefaults(device);
    calls = device->CallsSince(mark, ERecOp::SetStreamSourceFreq);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ints, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(cache->instanceCount, 0u);
    // The top byte is masked off because SetDefault does not touch it.
    EXPECT_EQ(cache->samplers[7].word & 0xFFFFFFu, 0x222111u);

    const uint32_t main = StaticGeometry();
    GeometryBuffer instance;
    instance.vertexBytes = 64;
    instance.stride = 16;
    instance.vertexElements = kFlareVertexElements;
    const uint32_t inst = renderer->RegisterGeometryBuffer(instance);
    // Combines a mesh in stream 0 with an instance buffer in stream 1. The declaration is taken
    // from the instance entry, not from the mesh, since it has to describe both streams.
    const GeometryBinding binding =
        CRenderer::MakeGeometryBinding(renderer->geometryTable[main], &renderer->geometryTable[inst], 48);
    EXPECT_EQ(binding.declaration, renderer->geometryTable[inst].declaration);
    EXPECT_EQ(binding.stride1, 16u);
    mark = device->Mark();
    renderer->BindGeometry(binding, *cache);
    // Indices, then the two streams, then the declaration; each is sent once because all of them
    // differ from the cache.
    EXPECT_EQ(Ops(device->CallsSince(mark)),
              (std::vector<ERecOp>{ERecOp::SetIndices, ERecOp::SetStreamSource, ERecOp::SetStreamSource,
                                   ERecOp::SetVertexDeclaration}));
    mark = device->Mark();
    renderer->BindGeometry(binding, *cache);
    EXPECT_TRUE(device->CallsSince(mark).empty());
}

TEST_F(RenderStateCacheTest, EqualItemsDrawWithOnlyConstantsAndTheDrawBetweenThem) {
    const uint32_t geometry = StaticGeometry();
    // Constant lists are read from the frame state being drawn, so the block and the list must be
    // added to that one.
    RenderFrameState& frame = *renderer->GetDrawingFrameState();
    const RenderFloat4 values[2] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}};
    const uint32_t block = frame.AddConstantBlock(10, values, 2);
    RenderItem a = Item(geometry);
    a.vertexConstants = frame.constantLists.Count();
    frame.PushConstantListEntry(block);
    frame.EndVertexConstantList();
    // The copy includes the list's start position, so both items share one constant list.
    RenderItem b = a;
    RenderItem* items[2] = {&a, &b};
    // This first draw brings the cache to the item's state, so the log after the mark holds what a
    // repeated item still costs.
    renderer->DrawRenderItems(items, 1, 6, 0, 0xFFFFFFFFu);
    const size_t mark = device->Mark();
    renderer->DrawRenderItems(items, 2, 6, 0, 0xFFFFFFFFu);
    // Constants are not cached: they are sent again for each item even when the values are the
    // same, while every other state is found equal and left out.
    EXPECT_EQ(Ops(device->CallsSince(mark)),
              (std::vector<ERecOp>{ERecOp::SetVertexShaderConstantF, ERecOp::DrawIndexedPrimitive,
                                   ERecOp::SetVertexShaderConstantF, ERecOp::DrawIndexedPrimitive}));
    const auto draws = device->CallsSince(mark, ERecOp::DrawIndexedPrimitive);
    // The arguments are the type, base vertex 0, lowest index 0, 10 vertices, start index 0 and 4
    // primitives.
    EXPECT_EQ(draws[0].ints, (std::vector<int64_t>{gfx::PT_TRIANGLELIST, 0, 0, 10, 0, 4}));
    // The block goes to register 10 as two four-component vectors.
    EXPECT_EQ(device->CallsSince(mark, ERecOp::SetVertexShaderConstantF)[0].ints, (std::vector<int64_t>{10, 2}));
}

TEST_F(RenderStateCacheTest, ItemLoopSkipsByLayerDrawabilityAndSizeAndBracketsQueries) {
    const uint32_t geometry = StaticGeometry();
    RenderItem unmasked = Item(geometry);
    // A mask of 0 shares no bit with any layer, so a plain AND would reject this item for every
    // layer argument.
    unmasked.layerMask = 0;
    RenderItem undrawable = Item(StaticGeometry());
    renderer->geometryTable[undrawable.geometry].drawable = 0;
    GeometryBuffer ring;
    ring.dynamic = 1;
    ring.vertexBytes = 320;
    ring.stride = 32;
    const uint32_t dynamicHandle = renderer->RegisterGeometryBuffer(ring);
    RenderItem tooBig = Item(dynamicHandle);
    tooBig.vertexCount = 11;  // 352 bytes in a 320-byte buffer
    // Of the three items just the first draws: the second is not drawable, and the third needs 11
    // x 32 = 352 bytes where its buffer has 320.
    RenderItem* items[3] = {&unmasked, &undrawable, &tooBig};

    size_t mark = device->Mark();
    renderer->DrawRenderItems(items, 3, 6, 0, 0xFFFFFFFFu);
    EXPECT_EQ(device->CallsSince(mark, ERecOp::DrawIndexedPrimitive).size(), 1u) << "-1 draws a mask-0 item";
    EXPECT_TRUE(device->CallsSince(mark, ERecOp::Lock).empty()) << "the oversized item uploads nothing";
    mark = device->Mark();
    // With layer bit 2 the AND is done and gives 0, so the same item that was drawn for 0xFFFFFFFF
    // is now skipped.
    renderer->DrawRenderItems(items, 1, 26, 0, 2);
    EXPECT_TRUE(device->CallsSince(mark, ERecOp::DrawIndexedPrimitive).empty());

    GpuQuery query;
    ASSERT_TRUE(query.Create(device, gfx::QUERY_OCCLUSION));
    RenderItem queried = Item(geometry);
    queried.query = &query;
    RenderItem* one[1] = {&queried};
    mark = device->Mark();
    renderer->DrawRenderItems(one, 1, 6, 0, 0xFFFFFFFFu);
    const auto issues = device->CallsSince(mark, ERecOp::QueryIssue);
    // One issue begins the query before the draw and one ends it after. The state stays ISSUED
    // because nothing has polled the answer yet.
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(query.state, GpuQuery::ISSUED);
    // The query object lives on the stack and holds a device query, so it is released before
    // TearDown shuts the device down.
    query.ReleaseQuery();
}

TEST_F(RenderStateCacheTest, ARefractionRunEndsWithTheListsDepthAndStencilStates) {
    const uint32_t geometry = StaticGeometry();
    RenderItem r1 = Item(geometry);
    // Three neighbouring items with this flag form one run, which should be prepared once and not
    // once per item.
    r1.flags = RenderItem::FLAG_REFRACTION;
    RenderItem r2 = r1;
    RenderItem r3 = r1;
    RenderItem plain = Item(geometry);
    RenderItem* items[4] = {&r1, &r2, &r3, &plain};
    // The list number decides what the run restores: list 13 has depth and stencil on, 14 has
    // depth off, and 15 has both off.
    const struct {
        uint32_t list;
        int64_t z, stencil;
    } cases[] = {{13, 1, 1}, {14, 0, 1}, {15, 0, 0}};
    renderer->DrawRenderItems(&items[3], 1, 6, 0, 0xFFFFFFFFu);  // the cache now holds the items' state
    for (const auto& c : cases) {
        const size_t mark = device->Mark();
        renderer->DrawRenderItems(items, 4, c.list, 0, 0xFFFFFFFFu);
        const auto calls = device->CallsSince(mark);
        std::vector<ERecOp> ops = Ops(calls);
        // One group: one clear of the distortion target; the list's states follow the third draw, just
        // before the plain item's.
        EXPECT_EQ(std::count(ops.begin(), ops.end(), ERecOp::Clear), 1) << c.list;
        ASSERT_EQ(std::count(ops.begin(), ops.end(), ERecOp::DrawIndexedPrimitive), 4);
        ASSERT_EQ(ops.back(), ERecOp::DrawIndexedPrimitive);
        const size_t last = ops.size() - 1;
        ASSERT_GE(last, 2u);
        // The last call is the plain item's draw, so the two calls before it must be the restored
        // states. Nothing else comes between, since the plain item's own state is already in the
        // cache.
        EXPECT_EQ(calls[last - 2].ints, (std::vector<int64_t>{gfx::RS_ZENABLE, c.z}));
        EXPECT_EQ(calls[last - 1].ints, (std::vector<int64_t>{gfx::RS_STENCILENABLE, c.stencil}));
    }
}

TEST(TextureLookupTest, MipCapAddsTheClassSkipAndTheSettingWithinTheMipCount) {
    CRenderer renderer;
    // The scene resources are global. A copy is kept and put back, so the classes added here do
    // not reach other tests.
    RenderSceneResources saved = g_renderSceneResources;
    TextureClass cls;
    cls.mipSkip[0] = 0;
    cls.mipSkip[2] = 2;
    // The first class is a filler that puts the tested one at index 1, where the slot looks it up.
    g_renderSceneResources.textureClasses.Add(TextureClass());
    g_renderSceneResources.textureClasses.Add(cls);
    TextureSlot slot;
    slot.textureClass = 1;
    slot.imageInfo.mipLevels = 10;
    // The class skip for the quality plus the cap is limited to the last mip. Quality 2 and cap 1
    // give 2 + 1 = 3; cap 11 gives 13, limited to 10 - 1 = 9; with 3 mips the 3 becomes 2. A mip
    // count of 0 applies no limit, so 3 stays.
    const struct {
        int32_t quality, cap;
        uint32_t mips, expected;
    } cases[] = {{2, 1, 10, 3}, {0, 0, 10, 0}, {2, 11, 10, 9}, {2, 1, 0, 3}, {2, 1, 3, 2}};
    for (const auto& c : cases) {
        r_texture_quality.SetInt(c.quality);
        r_mip_cap.SetInt(c.cap);
        slot.imageInfo.mipLevels = c.mips;
        EXPECT_EQ(renderer.GetTextureMipCap(slot), c.expected) << c.quality << " " << c.cap << " " << c.mips;
    }
    r_texture_quality.Set(r_texture_quality.GetDefault());
    r_mip_cap.SetInt(0);
    g_renderSceneResources = saved;

    TDynArray<String> patterns;
    patterns.Add(String("ui\\hud"));
    slot.name = String("textures/ui/hud/a");
    EXPECT_TRUE(TextureNameMatchesAny(slot, patterns)) << "slashes read as backslashes";
    slot.name = String("textures/ui/hut/a");
    EXPECT_FALSE(TextureNameMatchesAny(slot, patterns));
    slot.name = String("textures/UI/HUD/x");
    EXPECT_FALSE(TextureNameMatchesAny(slot, patterns)) << "case-sensitive";
}

TEST(ScreenSpaceDrawTest, TriangleExtrapolatesAndQuadRunsVTheOtherWay) {
    float t[3][7];
    // The triangle's corners (-3,-1), (1,-1) and (1,3) cover the whole screen square, so
    // coordinates have to run past their ranges. At x = -3 the first u goes from 0..1 to -1, and
    // the second from 0.25..0.75 to 0.25 - 0.5 = -0.25. At y = 3 the second v goes from 0.5..1 to
    // 0.
    MakeFullScreenTriangle(t, 0.0f, 0.0f, 1.0f, 1.0f, 0.25f, 0.5f, 0.75f, 1.0f);
    const float triangle[3][7] = {
        {-3, -1, 0, -1, 1, -0.25f, 1}, {1, -1, 0, 1, 1, 0.75f, 1}, {1, 3, 0, 1, -1, 0.75f, 0}};
    for (int v = 0; v < 3; ++v) {
        for (int k = 0; k < 7; ++k) {
            EXPECT_FLOAT_EQ(t[v][k], triangle[v][k]) << v << "," << k;
        }
    }
    float q[4][7];
    // Clip-space y points up while texture v points down, so the bottom corners get the larger v:
    // 1 in the first set and 3 in the second.
    MakeScreenQuad(q, 0.5f, -1, -1, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3);
    const float quad[4][7] = {
        {-1, -1, 0.5f, 0, 1, 2, 3}, {1, -1, 0.5f, 1, 1, 3, 3}, {1, 1, 0.5f, 1, 0, 3, 2}, {-1, 1, 0.5f, 0, 0, 2, 2}};
    for (int v = 0; v < 4; ++v) {
        for (int k = 0; k < 7; ++k) {
            EXPECT_FLOAT_EQ(q[v][k], quad[v][k]) << v << "," << k;
        }
    }
}

}  // namespace RenderStateCacheTestLocal
