// The frame drawing order: eye set-up, filing and culling, texture distances, sorting and default states.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/scene/SceneMath.h"

namespace FrameDrawingTestLocal {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A 200 x 100 renderer on a recording device, with identity camera matrices: the view volume is
// -1..1 in x and y and 0..1 in z, seen from the origin.
class FrameDrawingTest : public ::testing::Test {
protected:
    // Builds by hand the part of the renderer that drawing a frame needs. The device and the back
    // buffer size must be set before the render targets are created, and SetupEyes comes last
    // because it reads the camera matrices written just above it. Multisampling is switched off
    // for the test and its old setting kept for TearDown.
    void SetUp() override {
        m_savedFsaa = r_fsaa.intValue;
        r_fsaa.SetInt(0);
        renderer = std::make_unique<CRenderer>();
        m_system = new gfx::RecordingSystem();
        renderer->SetSystem(m_system);
        gfx::PresentParameters pp;
        pp.backBufferWidth = 200;
        pp.backBufferHeight = 100;
        gfx::IDevice* created = nullptr;
        ASSERT_EQ(m_system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &created), gfx::kOk);
        renderer->device = created;
        renderer->presentParameters = pp;
        renderer->backBufferWidth = 200;
        renderer->backBufferHeight = 100;
        device = m_system->lastDevice;
        renderer->CreateVertexDeclarations();
        renderer->CreateRenderTargets();
        for (float(&m)[16] : Frame()->cameraMatrices) {
            // m is a reference to an array, so sizeof gives all 64 bytes of the matrix and not the
            // size of a pointer.
            std::memcpy(m, kIdentity, sizeof(m));
        }
        Frame()->nearDistance = 0.1f;
        Frame()->farDistance = 100.0f;
        Frame()->fieldOfView = 1.0f;
        renderer->SetupEyes();
    }
    // The console variables are global and the tests change them, so they are set back here even
    // when a test has stopped halfway. Shutdown runs while the renderer still exists.
    void TearDown() override {
        r_vis.SetInt(2);
        r_sort.SetInt(1);
        r_draw_dyn_meshes.SetInt(1);
        r_anisotropy.SetInt(3);
        renderer->Shutdown();
        renderer.reset();
        r_fsaa.SetInt(m_savedFsaa);
    }
    RenderFrameState* Frame() { return renderer->GetDrawingFrameState(); }
    // Appends an item with a box 0.1 wide around (x, 0, z). The fields that filing and sorting
    // read are set one by one, so nothing depends on what a new item contains. The returned
    // pointer holds until the next append, which may move the array.
    RenderItem* Item(uint32_t list, float x, float z, bool cull, uint32_t texture = 0) {
        RenderItem* item = Frame()->AddRenderItem();
        item->list = list;
        item->geometry = 0;
        item->primitiveCount = 0;
        item->vertexCount = 0;
        item->firstVertex = 0;
        item->startIndex = 0;
        item->shader = 0;
        item->objectKey = 0;
        for (uint32_t& t : item->textures) {
            t = 0;
        }
        // Slot 3 is used so that the distance tests also show that textures beyond the first slot
        // are looked at.
        item->textures[3] = texture;
        const float lo[3] = {x - 0.05f, -0.05f, z - 0.05f};
        const float hi[3] = {x + 0.05f, 0.05f, z + 0.05f};
        std::memcpy(item->boundsMin, lo, sizeof(lo));
        std::memcpy(item->boundsMax, hi, sizeof(hi));
        item->flags = cull ? uint32_t(RenderItem::FLAG_CULL) : 0u;
        return item;
    }
    // Grows the table until the handles below count exist, so that a test can name a texture by
    // number without loading one.
    void AddTextureSlots(uint32_t count) {
        while (renderer->textureTable.Count() < count) {
            renderer->textureTable.Append(TextureSlot());
        }
    }

    std::unique_ptr<CRenderer> renderer;
    gfx::RecordingSystem* m_system = nullptr;
    gfx::RecordingDevice* device = nullptr;
    int32_t m_savedFsaa = 0;
};

}  // namespace FrameDrawingTestLocal

using FrameDrawingTestLocal::FrameDrawingTest;

TEST_F(FrameDrawingTest, EyeSetUpMatricesScreenMatrixAndEyeCount) {
    float projection[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -1.0f, -1, 0, 0, -0.1f, 0};
    // The translation sits in elements 12 to 14. With no rotation, the inverse view and the eye
    // position are simply its negative, -5, -6 and -7.
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    std::memcpy(Frame()->cameraMatrices[0], view, sizeof(view));
    for (int i = 1; i <= 3; ++i) {
        std::memcpy(Frame()->cameraMatrices[i], projection, sizeof(projection));
    }
    // A singular view-projection inverts to the identity.
    std::memset(Frame()->cameraMatrices[6], 0, sizeof(float) * 16);
    Frame()->environment.stereo = 1;
    renderer->SetupEyes();
    const RenderCameraRecord& c = renderer->camera;
    EXPECT_EQ(renderer->eyeCount, 2u);
    // The bias goes into the depth scale alone, element 10 of the projection.
    EXPECT_FLOAT_EQ(c.decalProjection[2][10], -1.0f + r_decals_z_bias.floatValue);
    // Element 14 of view times projection: the view's z translation 7 times the biased depth
    // scale, plus the projection's own -0.1.
    EXPECT_FLOAT_EQ(c.decalViewProjection[0][14], 7.0f * (-1.0f + r_decals_z_bias.floatValue) - 0.1f);
    EXPECT_FLOAT_EQ(c.inverseProjection[0][0], 0.5f);
    EXPECT_FLOAT_EQ(c.inverseView[12], -5.0f);
    EXPECT_FLOAT_EQ(c.eyePositions[1][2], -7.0f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(c.inverseViewProjection[2][i], FrameDrawingTestLocal::kIdentity[i]) << i;
    }
    // Maps pixels to clip space on a 200 x 100 target. x is scaled by 2 / 200 and shifted by -1,
    // so 0 to 200 becomes -1 to 1. y is scaled by 2 / 100 and shifted by -0.98, so row 99 lands on
    // 1. Depth becomes 0.5 - 0.5 * z.
    const float screen[16] = {2.0f / 200, 0, 0, 0, 0, 2.0f / 100, 0, 0, 0, 0, -0.5f, 0, -1.0f, 98.0f * (-1.0f / 100),
                              0.5f,       1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(c.screenMatrix[i], screen[i]) << i;
    }
    EXPECT_EQ(c.renderWidth, 200u);
    EXPECT_EQ(c.scaledRenderHeight, 100u);
    Frame()->environment.stereo = 0;
    renderer->SetupEyes();
    EXPECT_EQ(renderer->eyeCount, 1u);
}

TEST_F(FrameDrawingTest, FilingCullingAndTextureDistances) {
    AddTextureSlots(8);
    // An item at x = 5 lies outside the -1 to 1 view volume. It is left out just when r_vis is 1,
    // the cull flag is set and the list is not 26; the last four cases each change one of these
    // conditions.
    const struct {
        const char* name;
        int vis;
        uint32_t list;
        float x;
        bool cull;
        bool filed;
    } cases[] = {
        {"inside", 1, 4, 0.0f, true, true},
        {"outside culled", 1, 4, 5.0f, true, false},
        {"outside list 26", 1, 26, 5.0f, true, true},
        {"outside without the cull flag", 1, 4, 5.0f, false, true},
        {"outside with r_vis 0", 0, 4, 5.0f, true, true},
        {"outside with r_vis 2", 2, 4, 5.0f, true, true},
    };
    for (const auto& c : cases) {
        Frame()->Clear();
        r_vis.SetInt(c.vis);
        RenderItem* item = Item(c.list, c.x, 0.5f, c.cull, 5);
        // Filing starts from empty lists. List 4 is used by several cases in a row, and its count
        // must still be 1 each time.
        renderer->FileRenderItems();
        const auto& list = renderer->renderLists[c.list];
        EXPECT_EQ(list.Count() == 1 && list[0] == item, c.filed) << c.name;
        // Filed or culled, the texture stays resident at the item's distance.
        const float dx = std::fabs(c.x) > 0.05f ? std::fabs(c.x) - 0.05f : 0.0f;
        const float expected = c.cull ? std::sqrt(dx * dx + 0.45f * 0.45f) : 0.0f;
        EXPECT_NEAR(renderer->textureDistances[5], expected, 1e-5f) << c.name;
        // FLT_MAX marks a texture that nothing in the frame uses.
        EXPECT_EQ(renderer->textureDistances[6], FLT_MAX) << c.name;
    }

    // Dynamic geometry is skipped entirely without r_draw_dyn_meshes; rain boxes and environment textures count.
    Frame()->Clear();
    GeometryBuffer dynamic;
    dynamic.dynamic = 1;
    dynamic.stride = 24;
    const uint32_t handle = renderer->RegisterGeometryBuffer(dynamic);
    // Unlike a culled item, an item with skipped dynamic geometry does not bring its texture in:
    // handle 2 stays at FLT_MAX below.
    Item(4, 0.0f, 0.5f, true, 2)->geometry = handle;
    RenderRainBoxRecord* rain = Frame()->AddRainBoxRecord();
    // A rain box supplies its own distance for its textures, whereas environment textures count as
    // distance 0.
    rain->cameraDistance = 12.0f;
    rain->textures[0] = 3;
    rain->textures[1] = 0;
    Frame()->environment.textures[0] = 4;
    r_draw_dyn_meshes.SetInt(0);
    renderer->FileRenderItems();
    EXPECT_EQ(renderer->renderLists[4].Count(), 0u);
    EXPECT_EQ(renderer->textureDistances[2], FLT_MAX);
    EXPECT_EQ(renderer->textureDistances[3], 12.0f);
    EXPECT_EQ(renderer->textureDistances[4], 0.0f);
}

TEST_F(FrameDrawingTest, SortsByDepthStateKeyAndObjectKey) {
    // Items are appended first and addressed afterwards: appending may move the array.
    Item(13, 0.0f, 0.2f, false);
    Item(13, 0.0f, 0.8f, false);
    Item(13, 0.0f, 0.5f, false);
    Item(3, 0.0f, 0.8f, false);
    Item(3, 0.0f, 0.2f, false);
    // The first key is larger as a whole but has the smaller low half (1 against 3), so the order
    // checked below shows that the full value is compared.
    Item(5, 0.0f, 0.5f, false)->objectKey = 0x20001;
    Item(5, 0.0f, 0.5f, false)->objectKey = 0x10003;
    Item(8, 0.0f, 0.5f, false)->shader = 2;
    Item(8, 0.0f, 0.5f, false)->shader = 1;
    RenderItem* items = Frame()->items.Data();
    // The shader fills the top byte of the state key, so even a texture byte of 0xFF in the lowest
    // place must not move this item behind the one with shader 2.
    items[8].textures[0] = 0x1FF;
    RenderItem *near13 = &items[0], *far13 = &items[1], *mid13 = &items[2], *far3 = &items[3], *near3 = &items[4];
    RenderItem *objectA = &items[6], *stateB = &items[7], *stateA = &items[8];

    // With sorting off the lists keep the order in which the items were appended.
    r_sort.SetInt(0);
    renderer->FileRenderItems();
    renderer->SortRenderLists();
    EXPECT_EQ(renderer->renderLists[13][0], near13);  // producer order
    EXPECT_EQ(renderer->renderLists[8][0], stateB);

    r_sort.SetInt(1);
    // Filing again rebuilds the lists in append order, so the sort does not start from an earlier
    // result.
    renderer->FileRenderItems();
    renderer->SortRenderLists();
    // Depth grows along the camera's z axis, which points backwards: with this camera +z is behind the eye.
    const auto& l13 = renderer->renderLists[13];
    // List 13 runs from the smallest depth to the largest, which is far to near as depth grows
    // backwards. List 3 below runs the other way, near to far.
    EXPECT_TRUE(l13[0]->sortDepth <= l13[1]->sortDepth && l13[1]->sortDepth <= l13[2]->sortDepth);
    EXPECT_EQ(l13[0], near13);
    EXPECT_EQ(l13[1], mid13);
    EXPECT_EQ(l13[2], far13);
    EXPECT_EQ(renderer->renderLists[3][0], far3);
    EXPECT_EQ(renderer->renderLists[3][1], near3);
    EXPECT_EQ(renderer->renderLists[5][0], objectA);
    EXPECT_EQ(renderer->renderLists[8][0], stateA);

    RenderItem keyed;
    keyed.shader = 0x1AB;
    keyed.geometry = 0x2CD;
    keyed.firstVertex = 0x12345;
    keyed.startIndex = 0x6789A;
    keyed.textures[0] = 0x3EF;
    keyed.textures[1] = 0x412;
    // From the top: shader byte AB, then geometry byte CD combined with the vertex's 23 to give
    // EF, the vertex's low byte 45, the start index's low half 789A, the empty byte 00, texture
    // 1's byte 12 and texture 0's byte EF. The higher bits of each field are cut off, so different
    // items can share a key; it serves for ordering, not for identity.
    CRenderer::ComputeStateKey(keyed);
    // The shifts overlap the geometry byte with the vertex's top byte and leave a gap before the textures.
    EXPECT_EQ(keyed.stateKey, 0xABEF45789A0012EFull);
}

TEST_F(FrameDrawingTest, DefaultStatesAnisotropyAndDumpFlag) {
    r_anisotropy.SetInt(3);
    renderer->SetDefaultRenderStates();
    const gfx::RecordingShadowState& s = device->GetState();
    EXPECT_EQ(s.samplerStates[0][gfx::SAMP_MAXANISOTROPY], 4u);
    // Sampler 13 is the last of those checked that wraps; 14 and 15 clamp.
    EXPECT_EQ(s.samplerStates[13][gfx::SAMP_ADDRESSU], uint32_t(gfx::TADDRESS_WRAP));
    EXPECT_EQ(s.samplerStates[14][gfx::SAMP_ADDRESSU], uint32_t(gfx::TADDRESS_CLAMP));
    EXPECT_EQ(s.samplerStates[15][gfx::SAMP_ADDRESSW], uint32_t(gfx::TADDRESS_CLAMP));
    EXPECT_EQ(s.renderStates[gfx::RS_CULLMODE], uint32_t(gfx::CULL_CW));
    EXPECT_EQ(s.renderStates[gfx::RS_DESTBLEND], uint32_t(gfx::BLEND_INVSRCALPHA));
    // The cached copy has to agree with the device.
    EXPECT_EQ(renderer->stateCache->samplers[14].GetField(SamplerState::ADDRESS_V), int32_t(gfx::TADDRESS_CLAMP));
    r_anisotropy.SetInt(0);
    renderer->SetDefaultRenderStates();
    EXPECT_EQ(device->GetState().samplerStates[0][gfx::SAMP_MAXANISOTROPY], 1u);

    // The dump is a one-shot request: DrawFrame sets the variable back to 0.
    r_dump_render_lists.SetInt(1);
    renderer->DrawFrame(0xFFFF);
    EXPECT_EQ(r_dump_render_lists.intValue, 0);
}

TEST_F(FrameDrawingTest, CameraConstantsAndDrawFlags) {
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    std::memcpy(Frame()->cameraMatrices[0], view, sizeof(view));
    Frame()->gameTime = 42.0f;
    renderer->SetupEyes();
    device->BeginScene();
    // The checks below count recorded calls, so logging must be on before the mark is taken and
    // the frame drawn.
    device->SetLogging(true);
    size_t mark = device->Mark();
    renderer->DrawFrame(0xFFF0);
    const gfx::RecordingShadowState& s = device->GetState();
    // c4-c6 hold the view's columns; c15 the camera position and the game time.
    EXPECT_FLOAT_EQ(s.vertexRegisters[4][3], 5.0f);
    EXPECT_FLOAT_EQ(s.vertexRegisters[6][3], 7.0f);
    EXPECT_FLOAT_EQ(s.vertexRegisters[15][0], -5.0f);
    EXPECT_FLOAT_EQ(s.vertexRegisters[15][3], 42.0f);
    // Counts the changes to the alpha test switch made since the given mark, which serves as a
    // trace of the two blocks that touch it.
    auto alphaTestCalls = [&](size_t from) {
        size_t n = 0;
        for (const gfx::RecordedCall& call : device->CallsSince(from)) {
            n += call.op == gfx::ERecOp::SetRenderState && call.ints[0] == gfx::RS_ALPHATESTENABLE;
        }
        return n;
    };
    // Without bits 1 and 2 neither the overlay-HUD block nor the console block runs.
    EXPECT_EQ(alphaTestCalls(mark), 0u);
    // A new mark leaves the first frame's calls out of the second count. 0xFFFF sets the low four
    // bits that 0xFFF0 left clear.
    mark = device->Mark();
    renderer->DrawFrame(0xFFFF);
    EXPECT_EQ(alphaTestCalls(mark), 2u);
}
