// Off-screen steps of item drawing, checked through the recording device's state and call log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/scene/SceneServices.h"

namespace OffscreenItemStepsTestLocal {

using gfx::ERecOp;

// Counts one kind of call in a log that was already copied, so a test can check several kinds
// against the same stretch of calls.
size_t CountOps(const std::vector<gfx::RecordedCall>& calls, ERecOp op) {
    return size_t(std::count_if(calls.begin(), calls.end(), [op](const gfx::RecordedCall& c) { return c.op == op; }));
}

// A 200 x 100 renderer with its render targets on a recording device inside a scene, logging on.
class OffscreenItemStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Multisampling is switched off before the render targets are made, since they are created
        // under this setting. The old value is kept because the cvar is global and outlives the
        // fixture.
        savedFsaa = r_fsaa.intValue;
        r_fsaa.SetInt(0);
        renderer = std::make_unique<CRenderer>();
        system = new gfx::RecordingSystem();
        renderer->SetSystem(system);
        gfx::PresentParameters pp;
        pp.backBufferWidth = 200;
        pp.backBufferHeight = 100;
        gfx::IDevice* created = nullptr;
        ASSERT_EQ(system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &created), gfx::kOk);
        renderer->device = created;
        // CreateRenderTargets takes its sizes from the stored parameters, so they must be in place
        // first. The two asserts on the viewport guard the numbers 200 and 100 that the tests
        // below calculate with.
        renderer->presentParameters = pp;
        device = system->lastDevice;
        renderer->CreateVertexDeclarations();
        renderer->CreateRenderTargets();
        ASSERT_EQ(renderer->viewportWidth, 200u);
        ASSERT_EQ(renderer->viewportHeight, 100u);
        // The scene is opened before logging starts, so neither this call nor the creation of the
        // targets shows up in a test's log.
        device->BeginScene();
        device->SetLogging(true);
    }
    void TearDown() override {
        // The slots are global but point to a shader owned by this fixture. They are cleared
        // before it is destroyed, so that no later test finds a dangling pointer.
        for (CShaderRes*& slot : g_sceneBuiltinShaders) {
            slot = nullptr;
        }
        renderer->Shutdown();
        renderer.reset();
        r_fsaa.SetInt(savedFsaa);
    }
    // A dynamic-free static entry that items can draw.
    uint32_t StaticGeometry() {
        // 320 bytes are 10 vertices of 32 bytes, the count that Item uses, and 60 bytes are 30
        // 16-bit indices.
        GeometryBuffer g;
        g.vertexBytes = 320;
        g.indexBytes = 60;
        g.stride = 32;
        g.vertexElements = kStaticMeshVertexElements;
        const uint32_t handle = renderer->RegisterGeometryBuffer(g);
        // A static registration is not drawable until its data has been loaded. No file stands
        // behind this one, so the flag is set by hand; otherwise items using it would be left out
        // of the draws that the tests count.
        renderer->geometryTable[handle].drawable = 1;
        return handle;
    }
    RenderItem Item(uint32_t geometry) {
        // Textures and shader are 0, meaning none. Tests that look only at the item's bounds pass
        // geometry 0 as well.
        RenderItem item;
        item.geometry = geometry;
        item.primitiveType = 2;
        item.vertexCount = 10;
        item.primitiveCount = 4;
        item.startIndex = 0;
        item.firstVertex = 0;
        item.shader = 0;
        for (uint32_t& t : item.textures) {
            t = 0;
        }
        return item;
    }
    // Installs a built-in shader backed by a fresh shader-table entry.
    void InstallBuiltinShader(ESceneBuiltinShader which) {
        // The fixture owns just one shader at a time. A second call in the same test would destroy
        // the first while its slot still points to it, so a test installs one at most.
        shaderRes = std::make_unique<CShaderRes>(String("builtin"));
        shaderRes->deviceHandle = renderer->shaderTable.Append(CShaderObject());
        g_sceneBuiltinShaders[which] = shaderRes.get();
    }
    // The pointer leads into the device's recorded state, so it shows the register as it is when
    // read, not as it was when the pointer was taken.
    const float* PixelRegister(uint32_t r) const { return device->GetState().pixelRegisters[r]; }

    int32_t savedFsaa = 0;
    std::unique_ptr<CRenderer> renderer;
    std::unique_ptr<CShaderRes> shaderRes;
    gfx::RecordingSystem* system = nullptr;
    gfx::RecordingDevice* device = nullptr;
};

TEST_F(OffscreenItemStepsTest, SceneCopyRectangleSwitchesAndClampConstant) {
    RenderItem item = Item(0);
    // The clamp values are fractions of target 20, the destination of the copy, while the pixel
    // positions in the table come from the 200 x 100 viewport.
    const float w = float(renderer->renderTargets[20].width);
    const float h = float(renderer->renderTargets[20].height);
    // In the first row x runs from 2 - 3 = -1, clamped to 0, up to 50 + 3 = 53. Flipped in a
    // height of 100, y 10 to 40 becomes 60 to 90, and 57 to 93 with the margin. The clamp lies one
    // pixel inside: 1, 58, 52, 92. In the off-screen row the left edge 247 is past the right edge
    // 200, so nothing is copied, yet the constant is still set.
    const struct {
        const char* name;
        uint32_t list;
        float minX, minY, maxX, maxY;
        int refraction, hud, decals, forceFull;
        size_t copies;
        bool clampSet;
        float clamp[4];
    } cases[] = {
        // The 3-pixel margin at x = 2 is clamped to column 0; y is flipped from the item's upward pixels.
        {"hud near the edge", 22, 2, 10, 50, 40, 1, 1, 1, 0, 1, true, {1 / w, 58 / h, 52 / w, 92 / h}},
        {"full-screen copy forced", 23, 2, 10, 50, 40, 1, 1, 1, 1, 1, true, {1 / w, 1 / h, 199 / w, 99 / h}},
        {"item off screen copies nothing",
         23,
         250,
         10,
         260,
         40,
         1,
         1,
         1,
         0,
         0,
         true,
         {248 / w, 58 / h, 199 / w, 92 / h}},
        {"refraction off", 23, 2, 10, 50, 40, 0, 1, 1, 0, 0, false, {}},
        {"hud refraction off", 22, 2, 10, 50, 40, 1, 0, 1, 0, 0, false, {}},
        {"hud switch spares list 23", 23, 2, 10, 50, 40, 1, 0, 1, 0, 1, true, {1 / w, 58 / h, 52 / w, 92 / h}},
        {"decal refraction off", 11, 2, 10, 50, 40, 1, 1, 0, 0, 0, false, {}},
    };
    for (const auto& c : cases) {
        r_refraction.SetInt(c.refraction);
        r_refraction_hud.SetInt(c.hud);
        r_refraction_decals.SetInt(c.decals);
        r_refraction_force_fs_copy.SetInt(c.forceFull);
        // No expected clamp value is negative, so -5 left in the register proves that a
        // switched-off copy returned before it set the constant.
        const float sentinel[4] = {-5, -5, -5, -5};
        device->SetPixelShaderConstantF(64, sentinel, 1);
        item.boundsMin[0] = c.minX;
        item.boundsMin[1] = c.minY;
        item.boundsMax[0] = c.maxX;
        item.boundsMax[1] = c.maxY;
        const size_t mark = device->Mark();
        // The list number decides which switch applies: 22 obeys the HUD switch and 11 the decal
        // switch, while 23 ignores the HUD switch. r_refraction turns off the copy for all of the
        // lists tried here.
        renderer->CopySceneBehindItem(c.list, &item, 0);
        const auto calls = device->CallsSince(mark);
        EXPECT_EQ(CountOps(calls, ERecOp::StretchRect), c.copies) << c.name;
        const float* c64 = PixelRegister(64);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(c64[i], c.clampSet ? c.clamp[i] : -5.0f) << c.name << " component " << i;
        }
    }
    // These cvars are global and the fixture does not restore them. Other tests here copy the
    // scene without setting them first, so they depend on refraction being left on and the forced
    // full copy off.
    r_refraction.SetInt(1);
    r_refraction_hud.SetInt(1);
    r_refraction_decals.SetInt(1);
    r_refraction_force_fs_copy.SetInt(0);
}

TEST_F(OffscreenItemStepsTest, SceneCopyWithoutAnItemTakesTheSceneColourWhole) {
    const size_t mark = device->Mark();
    // With no item there are no bounds to project, so the whole scene is copied from target 19 to
    // target 20, without filtering as the sizes match. The clamp still stays one pixel inside the
    // right edge: 199 instead of 200.
    renderer->CopySceneBehindItem(6, nullptr, 0);
    const auto copies = device->CallsSince(mark, ERecOp::StretchRect);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].ids[0], renderer->renderTargets[19].surface->GetId());
    EXPECT_EQ(copies[0].ids[1], renderer->renderTargets[20].surface->GetId());
    EXPECT_EQ(copies[0].ints[0], gfx::TEXF_NONE);
    EXPECT_FLOAT_EQ(PixelRegister(64)[2], 199.0f / float(renderer->renderTargets[20].width));
}

TEST_F(OffscreenItemStepsTest, RefractionGroupDrawsHalfSizeThenComposesAndRestoresStage13) {
    // The compose step draws with a built-in shader, so its slot has to be filled before the group
    // is drawn.
    InstallBuiltinShader(SCENE_SHADER_REFRACTION_COMPOSE);
    const uint32_t geometry = StaticGeometry();
    RenderItem r1 = Item(geometry);
    r1.flags = RenderItem::FLAG_REFRACTION;
    // Two neighbouring items with the refraction flag form one group. The counts below, one switch
    // to the half-size target, one clear and one compose, would double if each item were handled
    // alone.
    RenderItem r2 = r1;
    RenderItem* items[2] = {&r1, &r2};
    const size_t mark = device->Mark();
    renderer->DrawRenderItems(items, 2, 14, 0, 0xFFFFFFFFu);
    const auto calls = device->CallsSince(mark);

    const auto targets = device->CallsSince(mark, ERecOp::SetRenderTarget);
    ASSERT_EQ(targets.size(), 2u);
    // Colour goes to target 17 and depth to target 6 for the items, then back to 19 and 2 for the
    // compose. The viewport must change along with them: 200 x 100 halves to 100 x 50 and is then
    // set back.
    EXPECT_EQ(targets[0].ids[0], renderer->renderTargets[17].surface->GetId());
    EXPECT_EQ(targets[1].ids[0], renderer->renderTargets[19].surface->GetId());
    const auto depths = device->CallsSince(mark, ERecOp::SetDepthStencilSurface);
    ASSERT_EQ(depths.size(), 2u);
    EXPECT_EQ(depths[0].ids[0], renderer->renderTargets[6].surface->GetId());
    EXPECT_EQ(depths[1].ids[0], renderer->renderTargets[2].surface->GetId());
    const auto viewports = device->CallsSince(mark, ERecOp::SetViewport);
    ASSERT_EQ(viewports.size(), 2u);
    EXPECT_EQ(viewports[0].ints, (std::vector<int64_t>{0, 0, 100, 50}));
    EXPECT_EQ(viewports[1].ints, (std::vector<int64_t>{0, 0, 200, 100}));
    const auto clears = device->CallsSince(mark, ERecOp::Clear);
    ASSERT_EQ(clears.size(), 1u);
    // The flag is CLEAR_TARGET alone: the colour starts as opaque black, while the depth in target
    // 6 is kept for the items to be tested against.
    EXPECT_EQ(clears[0].ints, (std::vector<int64_t>{gfx::CLEAR_TARGET, 0xFF000000, 0}));

    // The compose quad comes after both items, then the list-14 states end the group.
    const auto quads = device->CallsSince(mark, ERecOp::DrawPrimitiveUP);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].ints[0], gfx::PT_TRIANGLEFAN);
    ASSERT_GE(calls.size(), 2u);
    // Drawing must end in the states that list 14 expects, depth test off and stencil on, and
    // these have to be the last calls, because the compose quad needs states of its own.
    EXPECT_EQ(calls[calls.size() - 2].ints, (std::vector<int64_t>{gfx::RS_ZENABLE, 0}));
    EXPECT_EQ(calls.back().ints, (std::vector<int64_t>{gfx::RS_STENCILENABLE, 1}));

    const gfx::RecordingShadowState& state = device->GetState();
    // Which depth texture exists depends on how the targets were created, so the expected one is
    // worked out here: target 9 if it has a texture, otherwise 6, and target 12 before both when
    // depth copies are supported.
    gfx::IBaseTexture* depth =
        renderer->renderTargets[9].texture ? renderer->renderTargets[9].texture : renderer->renderTargets[6].texture;
    if (r_caps_copy_depth.intValue && renderer->renderTargets[12].texture) {
        depth = renderer->renderTargets[12].texture;
    }
    EXPECT_EQ(state.textures[13], depth);
    // Stage 13 must be back on the depth texture with point sampling, since blending neighbouring
    // depths would give distances that belong to no surface.
    EXPECT_EQ(state.samplerStates[13][gfx::SAMP_MAGFILTER], gfx::TEXF_POINT);
    EXPECT_EQ(state.samplerStates[13][gfx::SAMP_MINFILTER], gfx::TEXF_POINT);
    EXPECT_EQ(state.samplerStates[13][gfx::SAMP_MIPFILTER], gfx::TEXF_NONE);
    EXPECT_EQ(state.renderStates[gfx::RS_COLORWRITEENABLE], 7u);
    EXPECT_EQ(state.renderStates[gfx::RS_SEPARATEALPHABLENDENABLE], 0u);
}

TEST_F(OffscreenItemStepsTest, AnimatixMarginsClippingAndConstants) {
    AnimatixSurfaceRecord r;
    // The fraction is dropped: the content counts as 100 wide. With 100.5 the margin would be
    // ceil(20.1 + 1) = 22 and not the 21 expected below.
    r.contentWidth = 100.5f;
    r.contentHeight = 50.0f;
    r.partBox[3] = 100.0f;
    r.partBox[4] = 50.0f;
    r.enabled = 1;
    r.aberrationOn = 1;
    r.aberrationX = 0.1f;
    r.aberrationY = -0.2f;
    r.distortionLength = 0.5f;
    r.distortionStart = 0.25f;
    r.desaturationAmount = 0.75f;
    float a[4] = {};
    float b[16] = {};
    // The value is set beforehand so that the check below can show that this slot is left as the
    // caller had it.
    b[3] = 42.0f;
    ASSERT_TRUE(renderer->DrawAnimatixSurface(r, 6, 0, a, b));
    // The larger offset widens both axes: margins ceil(20 + 1) and ceil(10 + 1).
    EXPECT_FLOAT_EQ(a[2] * 200.0f, 21.0f);
    EXPECT_FLOAT_EQ(a[3] * 100.0f, 11.0f);
    // The target is the content plus a margin on both sides: 100 + 2 x 21 = 142 and 50 + 2 x 11 =
    // 72.
    const float tw = 142.0f;
    const float th = 72.0f;
    // Written out in the steps of the calculation: the target's share of the viewport, divided by
    // the part's size, times the share of the target without its margins. The target size cancels
    // out, which leaves 1 / 200 and 1 / 100.
    EXPECT_FLOAT_EQ(a[0], tw / 200.0f / 100.0f * (tw - 42.0f) / tw);
    EXPECT_FLOAT_EQ(a[1], th / 100.0f / 50.0f * (th - 22.0f) / th);
    EXPECT_FLOAT_EQ(b[3], 42.0f) << "the fourth distortion value is not written";
    EXPECT_FLOAT_EQ(b[4], 4.0f);
    EXPECT_FLOAT_EQ(b[5], -1.0f);
    // The horizontal offset is 0.1 of the 100-pixel content, so 10 pixels, given as a fraction of
    // the 200-pixel viewport: 0.05.
    EXPECT_FLOAT_EQ(b[6], 100.0f * 0.1f / 200.0f);
    // The part of the viewport that the target covers: 142 / 200 = 0.71 and 72 / 100 = 0.72.
    EXPECT_FLOAT_EQ(b[10], tw / 200.0f);
    EXPECT_FLOAT_EQ(b[11], th / 100.0f);
    EXPECT_FLOAT_EQ(b[15], 0.75f);

    // A target wider than the viewport is clipped to it (the margin grows with the content: ceil(60 + 1)); a
    // half texel moves the offset afterwards.
    r.contentWidth = 300.0f;
    r.halfTexel = 1;
    ASSERT_TRUE(renderer->DrawAnimatixSurface(r, 6, 0, a, b));
    // 300 + 2 x 61 = 422 pixels would be needed, more than the 200 there are, so the covered share
    // stops at 1. The offset keeps the full margin of 61 and gains half a pixel: 61.5 / 200 =
    // 0.3075.
    EXPECT_FLOAT_EQ(b[10], 1.0f);
    EXPECT_FLOAT_EQ(a[2], 61.0f / 200.0f + 0.5f / 200.0f);
}

TEST_F(OffscreenItemStepsTest, AnimatixSurfaceDrawsItsTreeOffScreenOrNothingWithoutContent) {
    const uint32_t geometry = StaticGeometry();
    RenderItem tree = Item(geometry);
    tree.list = RENDER_LIST_OFFSCREEN;
    // The tree's items wait in the off-screen list and are reached only through the record's
    // firstItem and itemCount; the shown item merely carries the index of the record.
    renderer->renderLists[RENDER_LIST_OFFSCREEN].Add(&tree);
    RenderFrameState& frame = *renderer->GetDrawingFrameState();
    uint32_t index = 0;
    AnimatixSurfaceRecord* record = frame.AddAnimatixSurface(&index);
    record->firstItem = 0;
    record->itemCount = 1;
    record->partBox[3] = 64.0f;
    record->partBox[4] = 32.0f;
    RenderItem shown = Item(geometry);
    shown.animatixSurface = index;
    RenderItem* items[1] = {&shown};
    // Sixteen floats cover the four pixel registers from c60 on, which receive the surface's
    // second block of constants. -7 left in place means that the block was not set.
    const float sentinel[16] = {-7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7};

    const struct {
        const char* name;
        float width;
        size_t clears, draws;
        // Without content the shown item is still drawn, but with scale 0 in c28 and with no
        // off-screen pass. With content there are two draws, the tree into target 21 and then the
        // item itself, and c28.x is 1 / 200 because the part is as wide as the content.
        bool pixelConstants;
        float scaleX;  // c28.x: target width / back-buffer width / part width
    } cases[] = {{"no content", 0.0f, 0, 1, false, 0.0f}, {"content", 64.0f, 1, 2, true, 1.0f / 200.0f}};
    for (const auto& c : cases) {
        record->contentWidth = c.width;
        record->contentHeight = 32.0f;
        device->SetPixelShaderConstantF(60, sentinel, 4);
        const size_t mark = device->Mark();
        // The same item and record serve both rows; only the content width differs, and it is read
        // again at each draw.
        renderer->DrawRenderItems(items, 1, 6, 0, 0xFFFFFFFFu);
        const auto calls = device->CallsSince(mark);
        EXPECT_EQ(CountOps(calls, ERecOp::Clear), c.clears) << c.name;
        EXPECT_EQ(CountOps(calls, ERecOp::DrawIndexedPrimitive), c.draws) << c.name;
        EXPECT_EQ(PixelRegister(60)[0] == -7.0f, !c.pixelConstants) << c.name;
        EXPECT_FLOAT_EQ(device->GetState().vertexRegisters[28][0], c.scaleX) << c.name;
        if (c.clears) {
            const auto targets = device->CallsSince(mark, ERecOp::SetRenderTarget);
            // The second switch goes back from the off-screen target. The colour mask and the
            // stencil test must also be as list 6 needs them, since the shown item is drawn right
            // after the pass.
            ASSERT_EQ(targets.size(), 2u);
            EXPECT_EQ(targets[0].ids[0], renderer->renderTargets[21].surface->GetId());
            EXPECT_EQ(device->GetState().renderStates[gfx::RS_COLORWRITEENABLE], 7u);
            EXPECT_EQ(device->GetState().renderStates[gfx::RS_STENCILENABLE], 1u);
        }
    }
    // The list was given the address of a local item, so it is emptied before that item goes out
    // of scope. Clearing the frame drops the surface record as well.
    renderer->renderLists[RENDER_LIST_OFFSCREEN].Clear();
    frame.Clear();
}

TEST_F(OffscreenItemStepsTest, AnimatixTargetTextureMatchesOnlyItsExactName) {
    // The near misses are a longer name, one in lower case and one that is cut short, so neither a
    // prefix comparison nor one that ignores case would pass.
    const struct {
        const char* name;
        bool matches;
    } cases[] = {{"#rtAnimatixTarget", true},
                 {"#rtAnimatixTargetX", false},
                 {"#rtanimatixtarget", false},
                 {"#rtAnimatix", false}};
    for (const auto& c : cases) {
        TextureSlot slot;
        // Any pointer that is not null will do here, as the test only looks at whether it gets
        // cleared. It is set back to null at the end of the loop, so the slot never goes out of
        // scope with a pointer that is no texture.
        slot.thumbnail = reinterpret_cast<gfx::IBaseTexture*>(&slot);
        EXPECT_EQ(renderer->SetupAnimatixTargetTexture(slot, String(c.name)), c.matches) << c.name;
        // A match ties the slot to target 21, takes over its size and format and switches
        // streaming off, since there is no file to stream from. Otherwise the slot keeps its
        // initial values, where kRenderTargetCount stands for no target.
        EXPECT_EQ(slot.renderTarget, c.matches ? 21 : int32_t(kRenderTargetCount)) << c.name;
        EXPECT_EQ(slot.streamable, !c.matches) << c.name;
        EXPECT_EQ(slot.thumbnail == nullptr, c.matches) << c.name;
        EXPECT_EQ(slot.imageInfo.width, c.matches ? renderer->renderTargets[21].width : 0u) << c.name;
        EXPECT_EQ(slot.imageInfo.format, c.matches ? renderer->renderTargets[21].format : 0u) << c.name;
        slot.thumbnail = nullptr;
    }
}

TEST_F(OffscreenItemStepsTest, DepthResolveRunsOnlyWithTheCapAndEndsWithTheReszCode) {
    size_t mark = device->Mark();
    // Without the capability the function must return before its first device call, so that the
    // caller can choose another way and finds the state untouched.
    EXPECT_FALSE(renderer->ResolveDepthRESZ(2, 10));
    EXPECT_TRUE(device->CallsSince(mark).empty());

    renderer->caps[RENDER_CAP_RESZ] = true;
    mark = device->Mark();
    EXPECT_TRUE(renderer->ResolveDepthRESZ(2, 7));
    const auto calls = device->CallsSince(mark);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().op, ERecOp::SetDepthStencilSurface);
    // Writing the RESZ code to RS_POINTSIZE is what starts the resolve, so it has to come last,
    // after the depth surface, the destination texture and the draw are in place.
    EXPECT_EQ(calls.back().ints, (std::vector<int64_t>{gfx::RS_POINTSIZE, 0x7FA05000}));
    const auto draws = device->CallsSince(mark, ERecOp::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 1u);
    // One point with a 12-byte vertex, just a position of three floats. The draw exists to make
    // the bindings take effect, not to show anything.
    EXPECT_EQ(draws[0].ints, (std::vector<int64_t>{gfx::PT_POINTLIST, 1, 12}));
    EXPECT_EQ(device->GetState().textures[0], renderer->renderTargets[7].texture);
    // The colour mask must be fully open again, or later draws would lose colour channels.
    EXPECT_EQ(device->GetState().renderStates[gfx::RS_COLORWRITEENABLE], 15u);
}

TEST_F(OffscreenItemStepsTest, SunBillboardDrawsOnlyInFrontOfTheEye) {
    InstallBuiltinShader(SCENE_SHADER_SUN_BILLBOARD);
    RenderEnvironment& env = renderer->GetDrawingFrameState()->environment;
    env.sunBillboardTexture = 0;
    env.sunBillboardSize = 0.25f;
    env.sunShaftBillboardSizeMultiplier = 2.0f;
    env.sunBillboardColor[0] = 0.5f;
    // Clip w follows world z.
    float* vp = renderer->camera.matrices[4];
    std::fill(vp, vp + 16, 0.0f);
    vp[0] = vp[5] = vp[10] = 1.0f;
    vp[11] = 1.0f;
    // The row that draws stands last on purpose: the state checks after the loop look at what that
    // draw left behind.
    const struct {
        const char* name;
        uint32_t texture;
        float directionZ;
        size_t draws;
    } cases[] = {{"no texture", 0, 1.0f, 0}, {"behind the eye", 1, -1.0f, 0}, {"in front", 1, 1.0f, 1}};
    for (const auto& c : cases) {
        env.sunBillboardTexture = c.texture;
        env.sunShaftDirection[2] = c.directionZ;
        const size_t mark = device->Mark();
        // Both conditions have to hold, a texture and a positive clip w. A point behind the eye
        // would otherwise be mirrored onto the screen by the division by w.
        renderer->DrawSunBillboard(0);
        const auto draws = device->CallsSince(mark, ERecOp::DrawPrimitiveUP);
        EXPECT_EQ(draws.size(), c.draws) << c.name;
    }
    EXPECT_FLOAT_EQ(PixelRegister(0)[0], 0.5f);
    // Stage 0 holds the scene colour and stage 1 the billboard, which is clamped so that its edges
    // do not repeat.
    EXPECT_EQ(device->GetState().textures[0], renderer->renderTargets[19].texture);
    EXPECT_EQ(device->GetState().samplerStates[1][gfx::SAMP_ADDRESSU], gfx::TADDRESS_CLAMP);
    EXPECT_EQ(device->GetState().samplerStates[1][gfx::SAMP_ADDRESSV], gfx::TADDRESS_CLAMP);
    EXPECT_EQ(device->GetState().renderStates[gfx::RS_COLORWRITEENABLE], 15u);
}

TEST_F(OffscreenItemStepsTest, NearClipRadiiFollowEachEyesProjection) {
    RenderCameraRecord view;
    // Matrices 1 and 2 are the projections of the two eyes, and element 5 is the vertical scale.
    // Nothing else of the view is filled in, so the radii can depend only on this, the near
    // distance and the viewport's shape.
    view.matrices[1][5] = 1.0f;
    view.matrices[2][5] = 2.0f;
    renderer->ComputeNearClipRadii(view, 1.0f);
    // H = 2n / P[1][1], W = H x 200 / 100.
    EXPECT_FLOAT_EQ(view.nearClipRadii[0], std::sqrt(16.0f + 4.0f + 1.0f));
    EXPECT_FLOAT_EQ(view.nearClipRadii[1], std::sqrt(4.0f + 1.0f + 1.0f));
}

}  // namespace OffscreenItemStepsTestLocal

namespace OffscreenItemStepsTestLocal {

TEST_F(OffscreenItemStepsTest, ShutdownFreesEveryGeometryEntrysMemory) {
    const uint32_t handle = StaticGeometry();
    uint32_t first = 0;
    // The append makes sure that the entry owns an array that Shutdown has to free.
    ASSERT_NE(renderer->geometryTable[handle].AllocVertices(4, &first), nullptr);
    // TearDown calls Shutdown once more after this, so it must cope with a renderer that is
    // already shut down and with entries whose pointers are null.
    renderer->Shutdown();
    for (uint32_t i = 0; i < renderer->geometryTable.Count(); ++i) {
        EXPECT_EQ(renderer->geometryTable[i].drawVertices, nullptr) << i;
        EXPECT_EQ(renderer->geometryTable[i].buildVertices, nullptr) << i;
        EXPECT_EQ(renderer->geometryTable[i].vertexBuffer, nullptr) << i;
    }
}

}  // namespace OffscreenItemStepsTestLocal

namespace OffscreenItemStepsTestLocal {

TEST_F(OffscreenItemStepsTest, RefractionCopiesOnlyTheRectangleItsBoxCovers) {
    // A 90-degree perspective with near 1 and far 100 (view space = world space): the box x 0..10, y 0..10 at
    // z 10 covers the upper-right quarter of the view.
    float* vp = renderer->camera.matrices[4];
    // At z 10, w is 10, so the box edges 0 and 10 become 0 and 1 after the division: x from the
    // middle to the right edge, y from the middle to the top.
    std::fill(vp, vp + 16, 0.0f);
    vp[0] = vp[5] = 1.0f;
    vp[10] = 100.0f / 99.0f;
    vp[11] = 1.0f;
    vp[14] = -100.0f / 99.0f;
    renderer->camera.nearDistance = 1.0f;
    RenderItem item = Item(0);
    item.boundsMin[0] = item.boundsMin[1] = 0.0f;
    item.boundsMax[0] = item.boundsMax[1] = 10.0f;
    // The box is flat, so all its corners share one depth and the near plane at 1 does not cut it.
    item.boundsMin[2] = item.boundsMax[2] = 10.0f;
    const float w = float(renderer->renderTargets[20].width);
    const float h = float(renderer->renderTargets[20].height);
    const size_t mark = device->Mark();
    // For this list the bounds are world positions that go through the camera matrix, unlike the
    // pixel bounds of lists 22 and 23.
    renderer->CopySceneBehindItem(13, &item, 0);
    EXPECT_EQ(device->CallsSince(mark, ERecOp::StretchRect).size(), 1u);
    // The rectangle, 3 target pixels wider each way, is (97, 0) .. (200, 53); the clamp lies one pixel inside.
    const int32_t left = int32_t((0.5f - 3.0f / w) * 200.0f);
    const int32_t bottom = int32_t((0.5f + 3.0f / h) * 100.0f);
    const float* c64 = PixelRegister(64);
    EXPECT_FLOAT_EQ(c64[0], float(left + 1) / w);
    EXPECT_FLOAT_EQ(c64[1], 1.0f / h);
    EXPECT_FLOAT_EQ(c64[2], 199.0f / w);
    EXPECT_FLOAT_EQ(c64[3], float(bottom - 1) / h);
    // These two bounds catch a copy of the full screen, whose clamp would reach almost to 1 at the
    // bottom and almost to 0 on the left.
    EXPECT_LT(c64[3], 0.6f);
    EXPECT_GT(c64[0], 0.4f);
}

}  // namespace OffscreenItemStepsTestLocal
