// The renderer's device: probe, window, device creation and reset, render targets, light volumes, loss, queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessPlatform.h"
#include "render/LightVolumes.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"

namespace RendererDeviceTestLocal {

// The renderer takes a plain function pointer for sleeping, which carries no context, so the slept
// time is summed in a global.
uint32_t g_sleptMs = 0;
void RecordSleep(uint32_t ms) { g_sleptMs += ms; }
// This is a global for the same reason: the window-centring hook is a bare function pointer.
uint32_t g_centreCalls = 0;
void CountCentre() { ++g_centreCalls; }

// A renderer on a scripted recording system and a headless window layer in test mode; the variables it
// touches go back to their defaults afterwards.
class RendererDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window layer is replaced before the renderer exists, so no window call can reach the
        // real system.
        iq::window::SetPlatform(&platform);
        renderer = std::make_unique<CRenderer>();
        system = new gfx::RecordingSystem();
        renderer->SetSystem(system);
        // Waiting for a lost device now adds to a counter and takes no time.
        renderer->sleepFunction = &RecordSleep;
        renderer->shellHooks.updateWindowCenter = &CountCentre;
        // The globals outlive each test, so they start again from zero here.
        g_sleptMs = 0;
        g_centreCalls = 0;
        // Small shadow maps keep the recording device's CPU targets cheap.
        r_shadows_res.SetInt(128);
    }
    void TearDown() override {
        // The renderer is shut down while the headless platform is still installed, because
        // Shutdown destroys the window through it.
        renderer->Shutdown();
        renderer.reset();
        iq::window::SetPlatform(nullptr);
        // The list builders may have given these defaults; they go back to the table's.
        r_fullscreen_modes.SetDefault(String(""));
        // The defaults come back before the loop below, which sets each variable to whatever its
        // default is at that moment. In the other order the values would keep a default made by
        // the tested code.
        r_fullscreen_refreshes.SetDefault(String(""));
        r_fullscreen_aspect.SetDefault(String(""));
        r_fullscreen_monitor.SetDefault(String("0"));
        for (CVar* v :
             {static_cast<CVar*>(&r_fullscreen), static_cast<CVar*>(&r_fullscreen_modes),
              static_cast<CVar*>(&r_fullscreen_refreshes), static_cast<CVar*>(&r_fullscreen_monitor),
              static_cast<CVar*>(&r_fullscreen_aspect), static_cast<CVar*>(&r_win_pos_x),
              static_cast<CVar*>(&r_win_pos_y), static_cast<CVar*>(&r_win_width), static_cast<CVar*>(&r_win_height),
              static_cast<CVar*>(&r_tripple_buffering), static_cast<CVar*>(&r_vsync),
              static_cast<CVar*>(&r_shadows_res), static_cast<CVar*>(&r_shadows_format), static_cast<CVar*>(&r_fsaa),
              static_cast<CVar*>(&r_quality_lighting), static_cast<CVar*>(&r_caps_copy_depth),
              static_cast<CVar*>(&r_caps_hw_depth), static_cast<CVar*>(&r_texture_quality),
              static_cast<CVar*>(&r_windowed_fixed_backbuffer)}) {
            v->Set(v->GetDefault());
        }
    }

    // Probe, mode, window and device as the start-up does, without the threads.
    void Start() {
        // The order matters: the probe supplies the adapter facts and display modes, the mode
        // gives the size, the window is made for that size, and the device is created for the
        // window.
        renderer->ProbeAdapter();
        renderer->ApplyVideoMode(false);
        renderer->CreateWindow();
        renderer->CreateOrResetDevice();
        device = system->lastDevice;
    }

    // This member is declared before the renderer, so it is destroyed after it.
    iq::window::CHeadlessPlatform platform = iq::window::CHeadlessPlatform::MakeForTests();
    std::unique_ptr<CRenderer> renderer;
    gfx::RecordingSystem* system = nullptr;
    gfx::RecordingDevice* device = nullptr;
};

TEST_F(RendererDeviceTest, ProbeClampsTheAdapterAndReadsVendorMemoryAndCapabilities) {
    system->adapters.resize(3);
    system->adapters[0].description = "Some Intel adapter";
    system->adapters[1].description = "AMD ATI Radeon HD";
    system->adapters[2].description = "NVIDIA GeForce";
    // An index past the end is limited to the last adapter, so 9 of 3 becomes 2. The vendor number
    // is derived from the description text, and a text that is not recognised gives 0.
    const struct { uint32_t wanted, chosen, vendor; } adapters[] = {{0, 0, 0}, {1, 1, 2}, {9, 2, 1}};
    for (const auto& c : adapters) {
        renderer->adapterIndex = c.wanted;
        renderer->ProbeAdapter();
        EXPECT_EQ(renderer->adapterIndex, c.chosen);
        EXPECT_EQ(renderer->vendor, c.vendor) << c.wanted;
    }

    // A measured size of 0 means that nothing was measured and keeps the 256 MB set beforehand;
    // any other value replaces it. The quality then follows the resulting size.
    const struct {
        uint32_t measured;
        uint32_t megabytes;
        int32_t quality;
    } memory[] = {{0, 256, 0}, {300, 300, 0}, {512, 512, 1}, {1024, 1024, 0}};
    for (const auto& c : memory) {
        // The probe settles the automatic quality, so the variable goes back to -1 before each
        // round.
        r_texture_quality.Set(String("-1"));
        renderer->adapterMemoryMB = 256;
        renderer->measuredAdapterMemoryMB = c.measured;
        renderer->ProbeAdapter();
        EXPECT_EQ(renderer->adapterMemoryMB, c.megabytes);
        EXPECT_EQ(r_texture_quality.intValue, c.quality) << c.measured << " MB";
    }

    // The filter and blend flags need their target flag as well.
    system->unsupportedFormats = {gfx::FMT_INTZ, gfx::FMT_A16B16G16R16};
    renderer->ProbeAdapter();
    // Two missing formats turn off four flags, 1, 8, 10 and 12, because abilities that build on a
    // format go with it.
    const bool expected[RENDER_CAP_COUNT] = {true, false, true, true,  true, true,  true,
                                             true, false, true, false, true, false, true};
    for (uint32_t i = 0; i < RENDER_CAP_COUNT; ++i) {
        EXPECT_EQ(renderer->HasCap(ERenderCap(i)), expected[i]) << "flag " << i;
    }

    // The depth formats found reach the shader permutations' names.
    r_caps_hw_depth.SetInt(1);
    // The shader object is made once, before the probes, so the changing names show that the depth
    // support is read when the name is built.
    const CShaderRes video{String("video")};
    // The formats are tried in a fixed order. INTZ needs no suffix, RAWZ is used when INTZ is
    // missing, and R32F when both are.
    const struct {
        std::vector<uint32_t> unsupported;
        const char* id;
    } depth[] = {
        {{}, "video"}, {{gfx::FMT_INTZ}, "video(CAPS_RAWZ)"}, {{gfx::FMT_INTZ, gfx::FMT_RAWZ}, "video(CAPS_R32F)"}};
    for (const auto& c : depth) {
        system->unsupportedFormats = c.unsupported;
        renderer->ProbeAdapter();
        EXPECT_STREQ(video.BuildPermutationId().c_str(), c.id);
    }
    // The depth support is shared by all shaders and outlives the renderer, so it is put back for
    // the tests that follow.
    SetShaderDepthFormatSupport(false, false);
}

TEST_F(RendererDeviceTest, WindowIsCreatedOnceThenRestyledAndPlaced) {
    r_fullscreen.SetInt(0);
    r_fullscreen_modes.Set(String("1280x720"));
    // The position is out of range on one axis and valid on the other, which shows that each axis
    // is corrected by itself.
    r_win_pos_x.SetInt(-2000);
    r_win_pos_y.SetInt(40);
    Start();
    ASSERT_TRUE(platform.HasGameWindow());
    EXPECT_EQ(platform.GetWindowTitle(), "Korvane");
    EXPECT_TRUE(platform.IsWindowVisible());
    EXPECT_FALSE(platform.IsFullScreen());
    EXPECT_FALSE(platform.IsResizable()) << "a window whose back buffer follows the mode keeps its size";
    // The mode's size applies to the client area, while the configured position applies to the
    // outer rectangle, which includes the frame.
    const iq::window::SPlatformRect client = platform.GetGameClientRect();
    EXPECT_EQ(client.Width(), 1280);
    EXPECT_EQ(client.Height(), 720);
    const iq::window::SPlatformRect outer = platform.GetGameWindowRect();
    EXPECT_EQ(outer.left, 0) << "a position below -1000 becomes 0";
    EXPECT_EQ(outer.top, 40);

    // Changing the variables does nothing by itself; RestartVideo reads them and carries window
    // and device over to the new mode.
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1920x1080"));
    renderer->RestartVideo();
    EXPECT_EQ(platform.WindowCreationCount(), 1u) << "an existing window is restyled, not made again";
    EXPECT_TRUE(platform.IsFullScreen());
    EXPECT_EQ(platform.GetGameWindowRect().left, 0);
    EXPECT_EQ(platform.GetGameClientRect().Width(), 1920);
    EXPECT_EQ(g_centreCalls, 1u) << "the restart re-centres the window";
    EXPECT_EQ(system->lastDevice, device) << "the same adapter resets the device";
    EXPECT_EQ(device->GetPresentParameters().backBufferWidth, 1920u);
}

TEST_F(RendererDeviceTest, PresentParametersFollowTheModeAndSettings) {
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1280x720"));
    r_fullscreen_refreshes.Set(String("0"));
    // Triple buffering counts the front buffer, so it asks for two back buffers, and double
    // buffering for one.
    r_tripple_buffering.SetInt(1);
    r_vsync.SetInt(1);
    const uint32_t x8 = gfx::FMT_X8R8G8B8;
    // 1280x720 is offered at three rates, so the chosen size exists in the list whatever rate is
    // picked.
    system->adapters[0].modes = {{1280, 720, 50, x8}, {1280, 720, 60, x8}, {1280, 720, 75, x8}, {1920, 1080, 60, x8}};
    Start();
    ASSERT_NE(device, nullptr);
    const gfx::PresentParameters& pp = device->GetPresentParameters();
    EXPECT_EQ(pp.backBufferWidth, 1280u);
    EXPECT_EQ(pp.backBufferCount, 2u);
    EXPECT_FALSE(pp.windowed);
    EXPECT_EQ(pp.presentationInterval, gfx::kPresentIntervalOne);
    EXPECT_EQ(pp.swapEffect, uint32_t(gfx::SWAPEFFECT_DISCARD));
    EXPECT_FALSE(pp.enableAutoDepthStencil);
    EXPECT_EQ(device->GetBehaviorFlags(), 0x454u);

    // A mode the adapter lacks falls back to its desktop size with the default rate.
    r_fullscreen_modes.Set(String("1600x900"));
    r_fullscreen_refreshes.Set(String("75"));
    r_tripple_buffering.SetInt(0);
    r_vsync.SetInt(0);
    renderer->ApplyVideoMode(false);
    renderer->CreateOrResetDevice();
    EXPECT_EQ(device->GetPresentParameters().backBufferWidth, 1920u);
    EXPECT_EQ(device->GetPresentParameters().backBufferHeight, 1080u);
    EXPECT_EQ(device->GetPresentParameters().fullScreenRefreshRate, 0u);
    EXPECT_EQ(device->GetPresentParameters().backBufferCount, 1u);
    EXPECT_EQ(device->GetPresentParameters().presentationInterval, gfx::kPresentIntervalImmediate);
    // The fallback is written back to the variables, so they name the mode in use and not the
    // refused one.
    EXPECT_STREQ(r_fullscreen_modes.GetValue().c_str(), "1920x1080");
    EXPECT_STREQ(r_fullscreen_refreshes.GetValue().c_str(), "0");
    // The safe region is recalculated with the mode and so follows the fallback's width.
    EXPECT_EQ(renderer->GetSafeRegion().width, 1920);
}

// A window's mode is the window: the back buffer and the full-size targets take r_win_width x r_win_height
// rather than the desktop's size; a resize re-sizes them through the end of frame's mode change; full screen
// keeps its mode.
TEST_F(RendererDeviceTest, AWindowsBackBufferAndTargetsHaveTheWindowsSize) {
    r_fullscreen.SetInt(0);
    r_win_width.SetInt(1280);
    r_win_height.SetInt(720);
    Start();
    ASSERT_NE(device, nullptr);
    // The mode variable still names the desktop's size although the window is smaller, so it
    // cannot be read as the back buffer's size in a window.
    EXPECT_STREQ(r_fullscreen_modes.GetValue().c_str(), "1920x1080") << "the list's default is the desktop";
    EXPECT_EQ(device->GetPresentParameters().backBufferWidth, 1280u);
    EXPECT_EQ(device->GetPresentParameters().backBufferHeight, 720u);
    // Target 19 has the size of the scene, and target 2 is the depth target that goes with it.
    constexpr uint32_t kSceneColour = 19;
    ASSERT_NE(renderer->renderTargets[kSceneColour].surface, nullptr);
    EXPECT_EQ(renderer->renderTargets[kSceneColour].width, 1280u);
    EXPECT_EQ(renderer->renderTargets[2].height, 720u);

    // The window layer's size message: the variables, then the mode for a resized window.
    r_win_width.SetInt(1000);
    r_win_height.SetInt(600);
    // With true the new size is taken at once, but the device is left alone. The request goes into
    // the frame state being written, and the device follows at the end of a frame.
    renderer->ApplyVideoMode(true);
    EXPECT_EQ(renderer->backBufferWidth, 1000u);
    ASSERT_EQ(renderer->GetWritingFrameState()->modeChangeRequested, 1);
    // These three calls do by hand what the end of a frame does for a requested mode change.
    renderer->ApplyVideoMode(false);
    renderer->CreateWindow();
    renderer->CreateOrResetDevice();
    EXPECT_EQ(device->GetPresentParameters().backBufferWidth, 1000u);
    EXPECT_EQ(renderer->renderTargets[kSceneColour].width, 1000u);
    EXPECT_EQ(renderer->renderTargets[kSceneColour].height, 600u);
    // The earlier request would still be set in this state, so it is cleared before testing that
    // an equal size makes no new one.
    renderer->GetWritingFrameState()->Clear();
    renderer->ApplyVideoMode(true);
    EXPECT_EQ(renderer->GetWritingFrameState()->modeChangeRequested, 0) << "the same size asks for nothing";

    // A mode the player chose other than the desktop's sizes the window; full screen keeps the mode.
    r_fullscreen_modes.Set(String("1280x720"));
    r_win_width.SetInt(1920);
    r_win_height.SetInt(1080);
    renderer->ApplyVideoMode(false);
    renderer->CreateOrResetDevice();
    EXPECT_EQ(device->GetPresentParameters().backBufferWidth, 1280u);
    // In full screen the roles turn round: the window variables now say 1280x720, and the back
    // buffer has to ignore them.
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1920x1080"));
    r_win_width.SetInt(1280);
    r_win_height.SetInt(720);
    renderer->ApplyVideoMode(false);
    renderer->CreateOrResetDevice();
    EXPECT_EQ(device->GetPresentParameters().backBufferWidth, 1920u);
    EXPECT_EQ(renderer->renderTargets[kSceneColour].height, 1080u);
}

TEST_F(RendererDeviceTest, AnotherAdapterAfterAModeChangeRecreatesTheDevice) {
    system->adapters.resize(2);
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1920x1080"));
    Start();
    ASSERT_NE(device, nullptr);
    // The first start creates a device and does not reset one, so the different id below can be
    // told from a reset.
    EXPECT_EQ(device->GetCount(gfx::ERecOp::Reset), 0u);
    const uint32_t firstId = device->GetId();
    r_fullscreen_monitor.SetInt(1);
    renderer->ApplyVideoMode(false);
    renderer->CreateOrResetDevice();
    // A device is tied to its adapter, so moving to monitor 1 needs a new one. From here on it is
    // reached through lastDevice, because the fixture's pointer still names the first.
    ASSERT_NE(system->lastDevice->GetId(), firstId);
    EXPECT_EQ(system->lastDevice->GetAdapter(), 1u);
    EXPECT_EQ(renderer->deviceAdapterIndex, 1u);
    EXPECT_NE(renderer->renderTargets[2].texture, nullptr) << "targets come back on the new device";
    // The new device starts from the renderer's default states, not its own.
    const float pointSize = 4.0f;
    // Render states are 32-bit words, so the float is compared by its bits: 4.0 is 0x40800000.
    uint32_t pointBits = 0;
    std::memcpy(&pointBits, &pointSize, 4);
    EXPECT_EQ(system->lastDevice->GetState().renderStates[gfx::RS_POINTSIZE], pointBits);
    EXPECT_EQ(system->lastDevice->GetState().samplerStates[0][gfx::SAMP_MIPFILTER], uint32_t(gfx::TEXF_LINEAR));
}

TEST_F(RendererDeviceTest, RenderTargetsFollowSettingsAndCapabilities) {
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1280x720"));
    // The wanted size becomes a power of two between 128 and 8192: 100 is raised to 128, 1000
    // becomes 1024, and 9000 is cut to 8192.
    const struct {
        int32_t res;
        uint32_t size;
    } shadows[] = {{100, 128}, {1000, 1024}, {2048, 2048}, {9000, 8192}};
    Start();
    // Only the descriptions matter here: the textures themselves are refused.
    device->FailCreations(gfx::RECFAIL_TEXTURE, -1);
    for (const auto& c : shadows) {
        r_shadows_res.SetInt(c.res);
        // Targets are released before they are made again, since creating over existing ones would
        // lose track of them.
        renderer->ReleaseDeviceObjects();
        renderer->CreateRenderTargets();
        EXPECT_EQ(renderer->renderTargets[0].width, c.size) << c.res;
        EXPECT_EQ(renderer->renderTargets[0].height, c.size) << c.res;
    }
    // Setting 0 leaves the choice to the vendor: vendor 2 gets D16 and vendor 1 gets D24X8. The
    // other settings name a format themselves, so setting 1 gives D24X8 even for vendor 2.
    const struct {
        int32_t setting;
        uint32_t vendor;
        uint32_t format;
    } formats[] = {{0, 2, gfx::FMT_D16}, {0, 1, gfx::FMT_D24X8}, {1, 2, gfx::FMT_D24X8},
                   {2, 0, gfx::FMT_D16}, {4, 0, gfx::FMT_D32},   {3, 0, gfx::FMT_D24X8}};
    for (const auto& c : formats) {
        r_shadows_format.SetInt(c.setting);
        renderer->vendor = c.vendor;
        renderer->ReleaseDeviceObjects();
        renderer->CreateRenderTargets();
        EXPECT_EQ(renderer->renderTargets[0].format, c.format) << c.setting << " vendor " << c.vendor;
        EXPECT_EQ(renderer->renderTargets[0].usage, uint32_t(gfx::USAGE_DEPTHSTENCIL));
    }
    device->FailCreations(gfx::RECFAIL_TEXTURE, 0);
    r_shadows_res.SetInt(128);

    // Supersampling 1 doubles only the width.
    r_fsaa.SetInt(1);
    renderer->ReleaseDeviceObjects();
    renderer->CreateRenderTargets();
    // Twice 1280 is 2560, with the height unchanged. Target 13 follows this size, while target 19
    // stays at the back buffer's.
    EXPECT_EQ(renderer->renderTargets[4].width, 2560u);
    EXPECT_EQ(renderer->renderTargets[4].height, 720u);
    EXPECT_EQ(renderer->renderTargets[13].width, 2560u);
    EXPECT_EQ(renderer->renderTargets[19].width, 1280u);
    // The second argument asks for the supersampled surface; with false the normal-sized depth is
    // returned even while supersampling is on.
    EXPECT_EQ(renderer->GetDepthSurface(0, true), renderer->renderTargets[4].surface);
    EXPECT_EQ(renderer->GetDepthSurface(0, false), renderer->renderTargets[2].surface);
    r_fsaa.SetInt(0);
    renderer->ReleaseDeviceObjects();
    renderer->CreateRenderTargets();
    EXPECT_EQ(renderer->renderTargets[4].texture, nullptr);
    // This target is half the back buffer's width, 1280 / 2 = 640.
    EXPECT_EQ(renderer->renderTargets[6].width, 640u);
    EXPECT_EQ(renderer->renderTargets[3].texture, nullptr) << "eye 1 only with driver stereo";
    // Eye 1 is answered from its own record although that record has no texture, and does not fall
    // back to eye 0.
    EXPECT_EQ(renderer->GetDepthSurface(1, true), renderer->renderTargets[3].surface);
}

TEST_F(RendererDeviceTest, DepthIsCopiedReadDirectlyOrWrittenAsLinearDepth) {
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1280x720"));
    // With RESZ and INTZ the depth stays D24S8 and is copied to a readable texture. Without RESZ
    // the depth target itself takes a readable format, INTZ before RAWZ. In the last row RESZ is
    // there but has no format to copy into, so linear depth is written to an R32F target.
    const struct {
        std::vector<uint32_t> missing;
        uint32_t depthFormat;
        bool copy, linear;
    } cases[] = {
        {{}, gfx::FMT_D24S8, true, false},
        {{gfx::FMT_RESZ}, gfx::FMT_INTZ, false, false},
        {{gfx::FMT_RESZ, gfx::FMT_INTZ}, gfx::FMT_RAWZ, false, false},
        {{gfx::FMT_INTZ, gfx::FMT_RAWZ}, gfx::FMT_D24S8, false, true},
    };
    for (const auto& c : cases) {
        system->unsupportedFormats = c.missing;
        renderer->ProbeAdapter();
        // The device is made in the first round and kept. Later rounds change just the
        // capabilities and build the targets again.
        if (!renderer->GetDevice()) {
            Start();
        }
        renderer->ReleaseDeviceObjects();
        renderer->CreateRenderTargets();
        const RenderTargetRecord* t = renderer->renderTargets;
        EXPECT_EQ(t[2].format, c.depthFormat);
        EXPECT_EQ(t[10].texture != nullptr, c.copy);
        EXPECT_EQ(t[12].texture != nullptr, c.copy) << "half-size copy with r_caps_copy_depth";
        EXPECT_EQ(t[7].texture != nullptr, c.linear);
        if (c.copy) {
            EXPECT_EQ(t[10].format, uint32_t(gfx::FMT_INTZ));
            // Callers ask GetDepthTexture and need not know the method: it gives the copy, the
            // linear target or the depth target itself, whichever this setup fills.
            EXPECT_EQ(renderer->GetDepthTexture(0, true), t[10].texture);
        } else if (c.linear) {
            EXPECT_EQ(t[7].format, uint32_t(gfx::FMT_R32F));
            EXPECT_EQ(renderer->GetDepthTexture(0, true), t[7].texture);
        } else {
            EXPECT_EQ(renderer->GetDepthTexture(0, true), t[2].texture);
        }
    }
    // The normal and light buffers by capability.
    EXPECT_EQ(renderer->renderTargets[13].format, uint32_t(gfx::FMT_A2R10G10B10));
    EXPECT_EQ(renderer->renderTargets[15].format, uint32_t(gfx::FMT_A16B16G16R16));
    // Each buffer falls back separately: the normals to 8 bits per channel, the light to the
    // floating-point format with the same channel width.
    system->unsupportedFormats = {gfx::FMT_A2R10G10B10, gfx::FMT_A16B16G16R16};
    renderer->ProbeAdapter();
    renderer->ReleaseDeviceObjects();
    renderer->CreateRenderTargets();
    EXPECT_EQ(renderer->renderTargets[13].format, uint32_t(gfx::FMT_A8R8G8B8));
    EXPECT_EQ(renderer->renderTargets[15].format, uint32_t(gfx::FMT_A16B16G16R16F));
    // The low lighting quality takes the 8-bit format although the floating-point one is still
    // available.
    r_quality_lighting.SetInt(0);
    renderer->ReleaseDeviceObjects();
    renderer->CreateRenderTargets();
    EXPECT_EQ(renderer->renderTargets[15].format, uint32_t(gfx::FMT_A8R8G8B8));
}

TEST(RendererLightVolumeTest, ShapesHaveTheirCountsRadiiAndTriangles) {
    TLightVolumeVertices v;
    TLightVolumeIndices i;
    float scale = 0.0f;
    // The round shapes have 16 segments and two poles. The sphere has 7 rings, so 7 x 16 + 2 = 114
    // vertices, and two fans of 16 triangles plus 6 bands of 32 make 224. The cone has 3 rings and
    // the capsule 6, by the same count.
    const struct {
        uint32_t shape, vertices, triangles;
    } counts[] = {{LIGHT_VOLUME_SPHERE, 114, 224},
                  {LIGHT_VOLUME_CONE, 50, 96},
                  {LIGHT_VOLUME_CAPSULE, 98, 192},
                  {LIGHT_VOLUME_BOX, 8, 12}};
    for (const auto& c : counts) {
        ASSERT_TRUE(BuildLightVolume(c.shape, v, i, &scale));
        EXPECT_EQ(v.Count(), c.vertices) << c.shape;
        EXPECT_EQ(i.Count(), c.triangles * 3) << c.shape;
        // The indices are 16 bits wide, and one past the vertex count would make the device read
        // outside the buffer.
        for (uint16_t index : i) {
            ASSERT_LT(index, v.Count());
        }
    }
    // Number 3 is not a shape that can be built, and the builder reports that by returning false.
    EXPECT_FALSE(BuildLightVolume(3, v, i, &scale));

    const double pi = 3.14159265358979323846;
    ASSERT_TRUE(BuildLightVolume(LIGHT_VOLUME_SPHERE, v, i, &scale));
    // Flat faces between points on a sphere cut inside it, so the radius is enlarged until the
    // faces enclose the unit sphere. Half a step is pi/16 both around and from pole to pole, hence
    // the squared cosine: 1 / 0.9619 is about 1.0396.
    const float r = float(1.0 / (std::cos(pi / 16) * std::cos(pi / 16)));
    EXPECT_FLOAT_EQ(scale, r);
    // The poles are the first and the last vertex, with the rings between them from bottom to top.
    EXPECT_FLOAT_EQ(v[0].y, -r);
    EXPECT_FLOAT_EQ(v[113].y, r);
    // Ring 0 at angle -3pi/8, segment 2 at pi/4.
    EXPECT_NEAR(v[3].x, r * std::cos(-3 * pi / 8) * std::cos(pi / 4), 1e-5);
    EXPECT_NEAR(v[3].y, r * std::sin(-3 * pi / 8), 1e-5);
    const uint16_t firstTriangles[] = {0, 1, 2, 0, 16, 1};
    EXPECT_EQ(i[0], firstTriangles[0]);
    EXPECT_EQ(i[2], firstTriangles[2]);
    // The bottom fan's last triangle starts at index 15 x 3 = 45 and joins vertex 16 back to
    // vertex 1, which closes the ring.
    EXPECT_EQ(i[45], 0);
    EXPECT_EQ(i[46], 16);
    EXPECT_EQ(i[47], 1);
    // The first band: (b + 16, b, a) and (a + 16, b + 16, a) with a = 1, b = 2.
    EXPECT_EQ(i[48], 18);
    EXPECT_EQ(i[49], 2);
    EXPECT_EQ(i[50], 1);
    EXPECT_EQ(i[51], 17);
    EXPECT_EQ(i[52], 18);
    EXPECT_EQ(i[53], 1);
    // The top fan: (113, 98, 97) first, (113, 97, 112) last.
    EXPECT_EQ(i[i.Count() - 48], 113);
    EXPECT_EQ(i[i.Count() - 47], 98);
    EXPECT_EQ(i[i.Count() - 46], 97);
    EXPECT_EQ(i[i.Count() - 2], 97);
    EXPECT_EQ(i[i.Count() - 1], 112);

    ASSERT_TRUE(BuildLightVolume(LIGHT_VOLUME_CONE, v, i, &scale));
    // The side is widened for the 16 flat segments with a margin of 5 percent, about 1.0706 in
    // all. The returned scale adds another factor of 1.12.
    const float rc = float(1.05 / std::cos(pi / 16));
    EXPECT_FLOAT_EQ(scale, 1.12f * rc);
    EXPECT_FLOAT_EQ(v[1].y, 1.0f);
    EXPECT_FLOAT_EQ(v[1].x, rc);
    // Vertex 33 = 1 + 2 x 16 starts the third ring. Its w is the radius times sin(pi/4), and at
    // the last vertex w has grown to the full radius.
    EXPECT_NEAR(v[33].w, rc * std::sin(2 * pi / 8), 1e-5);
    EXPECT_FLOAT_EQ(v[49].w, rc);

    ASSERT_TRUE(BuildLightVolume(LIGHT_VOLUME_CAPSULE, v, i, &scale));
    // The capsule uses its own margin of 10 percent over the same segment correction, about
    // 1.1215.
    const float rs = float(1.1 / std::cos(pi / 16));
    EXPECT_FLOAT_EQ(scale, rs);
    // w names the end a vertex belongs to, -1 for the lower half and 1 for the upper. Both halves
    // are built around the same origin, so the shape has to be pulled apart by this sign.
    EXPECT_FLOAT_EQ(v[0].w, -1.0f);
    EXPECT_NEAR(v[1].y, rs * std::sin(-pi / 3), 1e-5);
    // Vertex 49 = 1 + 3 x 16 is the first of the upper half.
    EXPECT_NEAR(v[49].y, -rs * std::sin(-pi / 3), 1e-5) << "the upper half mirrors y";
    EXPECT_FLOAT_EQ(v[49].w, 1.0f);
    EXPECT_FLOAT_EQ(v[97].y, rs);

    ASSERT_TRUE(BuildLightVolume(LIGHT_VOLUME_BOX, v, i, &scale));
    // A box has no curved surface to enclose, so no enlargement is reported and its corners sit at
    // exactly -1 and 1.
    EXPECT_FLOAT_EQ(scale, 0.0f);
    EXPECT_FLOAT_EQ(v[5].x, 1.0f);
    EXPECT_FLOAT_EQ(v[5].y, -1.0f);
    EXPECT_FLOAT_EQ(v[5].z, 1.0f);
    // Two triangles for each of the six faces. The index order is fixed because it sets the
    // winding, which decides what culling keeps.
    const uint16_t box[36] = {0, 3, 1, 3, 0, 2, 3, 2, 6, 3, 6, 7, 7, 5, 1, 7, 1, 3,
                              1, 4, 0, 4, 1, 5, 0, 4, 6, 0, 6, 2, 7, 4, 5, 4, 7, 6};
    for (uint32_t k = 0; k < 36; ++k) {
        EXPECT_EQ(i[k], box[k]) << k;
    }
}

TEST_F(RendererDeviceTest, DeviceObjectsExistWithTheDeviceAndGoWithReleaseDeviceObjects) {
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1280x720"));
    Start();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(renderer->lightVolumes[LIGHT_VOLUME_SPHERE].vertexCount, 114u);
    EXPECT_NE(renderer->lightVolumes[LIGHT_VOLUME_BOX].indexBuffer, nullptr);
    EXPECT_EQ(renderer->lightVolumes[4].vertexBuffer, nullptr);
    // Declarations are shared by all draws of their kind, so a single missing one is an error even
    // when the others exist.
    for (gfx::IVertexDeclaration* declaration : renderer->builtinDeclarations) {
        ASSERT_NE(declaration, nullptr);
    }
    EXPECT_EQ(renderer->builtinDeclarations[BUILTIN_DECL_THREE_COORDS]->GetElementCount(), 4u);
    // The fourth element is checked by its offset, since a wrong one would shift what the shader
    // reads without any creation error.
    EXPECT_EQ(renderer->builtinDeclarations[BUILTIN_DECL_THREE_COORDS]->GetElements()[3].offset, 44u);
    // A late entry is looked at, which a loop that stopped early would have left empty.
    EXPECT_NE(renderer->occlusionQueries[199].query, nullptr);
    EXPECT_NE(renderer->syncQueries[2], nullptr);

    renderer->ReleaseDeviceObjects();
    EXPECT_EQ(renderer->syncQueries[0], nullptr);
    EXPECT_EQ(renderer->occlusionQueries[0].query, nullptr);
    EXPECT_EQ(renderer->lightVolumes[LIGHT_VOLUME_SPHERE].vertexBuffer, nullptr);
    EXPECT_EQ(renderer->renderTargets[19].texture, nullptr);
    // The record's size is cleared along with its texture, so nothing can mistake a released
    // target for one that still fits.
    EXPECT_EQ(renderer->renderTargets[19].width, 0u);

    // The mesh layouts.
    EXPECT_EQ(kStaticMeshVertexElements[5].offset, 28u);
    EXPECT_EQ(kStaticMeshVertexElements[5].type, gfx::DECLTYPE_SHORT2N);
    EXPECT_EQ(kSkinnedMeshVertexElements[5].offset, 20u);
    EXPECT_EQ(kSkinnedMeshVertexElements[5].usageIndex, 1u);
    EXPECT_EQ(kSkinnedMeshVertexElements[7].type, gfx::DECLTYPE_UBYTE4);
    // The end marker is at position 8, so the skinned layout has eight elements. Without the
    // marker a reader would run past the table.
    EXPECT_TRUE(gfx::IsDeclEnd(kSkinnedMeshVertexElements[8]));
    EXPECT_EQ(kFlareVertexElements[2].type, gfx::DECLTYPE_FLOAT3);
}

TEST_F(RendererDeviceTest, SceneBeginsPresentsAndSetsDepthBounds) {
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1280x720"));
    Start();
    ASSERT_NE(device, nullptr);
    // The log is switched on after the start, so the marks below cover the scene calls alone.
    device->SetLogging(true);
    // A scene frame's colour clear waits for the post-processing that covers the back buffer; when nothing
    // covered it, the scene's end clears it (the viewport and targets as they were).
    size_t mark = device->Mark();
    renderer->BeginScene();
    auto clears = device->CallsSince(mark, gfx::ERecOp::Clear);
    ASSERT_EQ(clears.size(), 1u);
    // Depth and stencil must be fresh before the first draw, while the colour can wait.
    EXPECT_EQ(clears[0].ints[0], gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL);
    EXPECT_EQ(device->GetState().depthStencil, renderer->renderTargets[2].surface);
    EXPECT_EQ(device->GetState().viewport.width, 1280u);
    // Another target and an odd viewport are left bound, so the restoring after the late clear
    // becomes visible.
    device->SetRenderTarget(0, renderer->renderTargets[19].surface);
    renderer->SetViewportSize(64, 32);
    renderer->EndSceneAndPresent(true);
    clears = device->CallsSince(mark, gfx::ERecOp::Clear);
    ASSERT_EQ(clears.size(), 2u);
    // The late clear has to bind the back buffer for a moment, which would disturb the state if
    // the previous target and the 64-wide viewport were not put back.
    EXPECT_EQ(clears[1].ints[0], gfx::CLEAR_TARGET);
    EXPECT_EQ(device->GetState().renderTargets[0], renderer->renderTargets[19].surface);
    EXPECT_EQ(device->GetState().viewport.width, 64u);
    EXPECT_EQ(device->GetPresentCount(), 1u);

    // A frame without a scene clears all at once.
    renderer->GetDrawingFrameState()->noScene = 1;
    mark = device->Mark();
    renderer->BeginScene();
    clears = device->CallsSince(mark, gfx::ERecOp::Clear);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].ints[0], gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL);
    renderer->EndSceneAndPresent(true);
    // The count stays at one, because the end must not clear over what was drawn since the
    // beginning.
    EXPECT_EQ(device->CallsSince(mark, gfx::ERecOp::Clear).size(), 1u);

    // Setting 2 doubles both directions, so the 1280x720 scene is drawn into 2560x1440 targets.
    r_fsaa.SetInt(2);
    renderer->ReleaseDeviceObjects();
    renderer->CreateRenderTargets();
    mark = device->Mark();
    renderer->BeginScene();
    clears = device->CallsSince(mark, gfx::ERecOp::Clear);
    ASSERT_EQ(clears.size(), 1u);
    // The back buffer's own depth is not what the supersampled passes use, so it is left out of
    // this clear.
    EXPECT_EQ(clears[0].ints[0], gfx::CLEAR_TARGET) << "supersampled: colour only";
    // The render size stays the back buffer's; the eyes scale it once for the supersampled passes.
    EXPECT_EQ(device->GetState().viewport.width, 1280u);
    EXPECT_EQ(device->GetState().viewport.height, 720u);
    // If the render size were already doubled at this point, SetupEyes would double it again, to
    // 5120.
    renderer->SetupEyes();
    EXPECT_EQ(renderer->camera.renderWidth, 1280u);
    EXPECT_EQ(renderer->camera.renderHeight, 720u);
    EXPECT_EQ(renderer->camera.scaledRenderWidth, 2560u);
    EXPECT_EQ(renderer->camera.scaledRenderHeight, 1440u);
    EXPECT_EQ(renderer->renderTargets[4].width, 2560u);
    EXPECT_EQ(renderer->renderTargets[4].height, 1440u);
    renderer->EndSceneAndPresent(false);

    renderer->SetDepthBounds(true, 0.25f, 0.75f);
    // Direct3D 9 has no depth bounds call. The test is reached through the adaptive tessellation
    // states: the code NVDB in X turns it on, and W takes the upper bound as float bits.
    EXPECT_EQ(device->GetState().renderStates[gfx::RS_ADAPTIVETESS_X], uint32_t(gfx::FMT_NVDB));
    float zmax = 0.0f;
    std::memcpy(&zmax, &device->GetState().renderStates[gfx::RS_ADAPTIVETESS_W], 4);
    EXPECT_FLOAT_EQ(zmax, 0.75f);
    // The capability is removed by hand. The same request must now write 0, which also turns off
    // the bounds enabled just before.
    renderer->caps[RENDER_CAP_DEPTH_BOUNDS] = false;
    renderer->SetDepthBounds(true, 0.25f, 0.75f);
    EXPECT_EQ(device->GetState().renderStates[gfx::RS_ADAPTIVETESS_X], 0u);
}

TEST_F(RendererDeviceTest, WindowedFixedBackBufferPresentsTheClientRectangle) {
    system->adapters.resize(2);
    // The second display stands to the right of the first and is 1280 wide, so the two span 1920 +
    // 1280 = 3200. The height is the larger of 1080 and 1024.
    system->adapters[1].monitor = gfx::Rect{1920, 0, 3200, 1024};
    r_fullscreen.SetInt(0);
    r_windowed_fixed_backbuffer.Set(String("1"));
    r_win_width.SetInt(1000);
    r_win_height.SetInt(600);
    Start();
    ASSERT_NE(device, nullptr);
    uint32_t w = 0;
    uint32_t h = 0;
    renderer->GetWindowedBackBufferSize(&w, &h);
    EXPECT_EQ(w, 3200u) << "the virtual screen spans both displays";
    EXPECT_EQ(h, 1080u);
    EXPECT_EQ(device->GetPresentParameters().backBufferWidth, 3200u);
    // The device's buffer and the renderer's size differ here: passes work with the window's 1000
    // while the buffer stays at 3200.
    EXPECT_EQ(renderer->backBufferWidth, 1000u);
    // Resizing is allowed because the fixed buffer already covers the virtual screen, so the
    // device does not have to change with the window.
    EXPECT_TRUE(platform.IsResizable());
    renderer->Present();
    // Just the client-sized part is presented; the whole buffer would be squeezed into the window.
    EXPECT_EQ(device->GetLastPresentSource().right, 1000);
    EXPECT_EQ(device->GetLastPresentSource().bottom, 600);
}

TEST_F(RendererDeviceTest, LostDeviceWaitsThenResetsAndRetriesAFailedReset) {
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1280x720"));
    Start();
    ASSERT_NE(device, nullptr);
    renderer->CheckDeviceLost();
    EXPECT_FALSE(renderer->deviceLost);
    EXPECT_EQ(g_sleptMs, 0u);

    // A device in this state cannot be reset yet, so the check marks it lost, waits a second and
    // makes no attempt.
    device->SetCooperativeLevel(gfx::kErrDeviceLost);
    renderer->CheckDeviceLost();
    EXPECT_TRUE(renderer->deviceLost);
    EXPECT_EQ(g_sleptMs, 1000u);
    EXPECT_EQ(device->GetCount(gfx::ERecOp::Reset), 0u);

    // A dynamic entry loses its buffers with the reset and gets them back.
    GeometryBuffer entry;
    entry.dynamic = 1;
    entry.vertexBytes = 64;
    entry.drawable = 1;
    const int32_t handle = renderer->geometryTable.Append(entry);
    // The buffers are created on the table's copy and not on the local entry, because the reset
    // walks the table.
    ASSERT_TRUE(renderer->CreateGeometryDeviceBuffers(renderer->geometryTable[uint32_t(handle)]));
    gfx::IVertexBuffer* before = renderer->geometryTable[uint32_t(handle)].vertexBuffer;
    ASSERT_NE(before, nullptr);

    device->SetCooperativeLevel(gfx::kErrDeviceNotReset);
    // The device now allows a reset, but the reset itself is scripted to fail.
    device->SetResetResult(gfx::kErrDeviceLost);
    renderer->CheckDeviceLost();
    EXPECT_TRUE(renderer->deviceLost) << "a failed reset leaves the device lost";
    // The objects were released before the attempt and stay gone after the failure. Making them
    // again has to wait for a reset that works.
    EXPECT_EQ(renderer->renderTargets[2].texture, nullptr);
    EXPECT_EQ(renderer->geometryTable[uint32_t(handle)].vertexBuffer, nullptr);

    device->SetResetResult(gfx::kOk);
    renderer->CheckDeviceLost();
    EXPECT_FALSE(renderer->deviceLost);
    // The failed attempt counts as well, so two resets are recorded.
    EXPECT_EQ(device->GetCount(gfx::ERecOp::Reset), 2u);
    EXPECT_NE(renderer->renderTargets[2].texture, nullptr);
    EXPECT_NE(renderer->occlusionQueries[0].query, nullptr);
    EXPECT_NE(renderer->geometryTable[uint32_t(handle)].vertexBuffer, nullptr);
    EXPECT_EQ(renderer->geometryTable[uint32_t(handle)].drawable, 1);
    // The list of geometry to bring back is emptied once used, or the next reset would handle the
    // same entries again.
    EXPECT_EQ(renderer->restoreGeometry.Count(), 0u);
    renderer->geometryTable[uint32_t(handle)].FreeMemory();
}

TEST_F(RendererDeviceTest, GeometryBuffersRetryOnceAfterDroppingStreamedTextures) {
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1280x720"));
    Start();
    ASSERT_NE(device, nullptr);
    TextureSlot streamed;
    streamed.name = String("textures/a");
    streamed.sizeBytes = 4096;
    streamed.useFallback = true;
    // The copy is taken before any texture is assigned, so each slot can own one of its own.
    TextureSlot pinned = streamed;
    // A slot that may not be streamed has no way to be loaded again on demand, so making room must
    // leave it alone.
    pinned.streamable = false;
    gfx::ITexture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &texture), gfx::kOk);
    streamed.fullTexture = texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &texture), gfx::kOk);
    pinned.fullTexture = texture;
    const uint32_t s = uint32_t(renderer->textureTable.Append(streamed));
    const uint32_t p = uint32_t(renderer->textureTable.Append(pinned));

    GeometryBuffer entry;
    entry.vertexBytes = 320;
    entry.indexBytes = 60;
    entry.vertexElements = kStaticMeshVertexElements;
    const int32_t handle = renderer->geometryTable.Append(entry);
    GeometryBuffer& g = renderer->geometryTable[uint32_t(handle)];

    // Just the first buffer creation fails. The renderer then drops streamed textures and tries
    // again, so the call as a whole succeeds.
    device->FailCreations(gfx::RECFAIL_VERTEXBUFFER, 1);
    EXPECT_TRUE(renderer->CreateGeometryDeviceBuffers(g));
    EXPECT_NE(g.vertexBuffer, nullptr);
    EXPECT_NE(g.indexBuffer, nullptr);
    EXPECT_NE(g.declaration, nullptr);
    EXPECT_EQ(renderer->textureTable[s].fullTexture, nullptr) << "streamed textures make room";
    // The slot's size and fallback mark are reset with its texture, so the memory count stays true
    // and the slot reads as not loaded.
    EXPECT_EQ(renderer->textureTable[s].sizeBytes, 0u);
    EXPECT_FALSE(renderer->textureTable[s].useFallback);
    EXPECT_NE(renderer->textureTable[p].fullTexture, nullptr);

    const int32_t second = renderer->geometryTable.Append(GeometryBuffer());
    renderer->geometryTable[uint32_t(second)].vertexBytes = 32;
    // Two failures use up both the first try and the retry. The call has to give up with false and
    // not go on for as long as creation fails.
    device->FailCreations(gfx::RECFAIL_VERTEXBUFFER, 2);
    EXPECT_FALSE(renderer->CreateGeometryDeviceBuffers(renderer->geometryTable[uint32_t(second)])) << "one retry only";
    renderer->geometryTable[uint32_t(handle)].FreeMemory();
    renderer->geometryTable[uint32_t(second)].FreeMemory();
}

TEST_F(RendererDeviceTest, OcclusionQueriesAreRecycledOldestFirstAfterAFrameOfRest) {
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1280x720"));
    Start();
    ASSERT_NE(device, nullptr);
    // Slots record the frame of their last use, so the test moves the counter by hand to control
    // their age.
    renderer->frameCounter = 5;
    OcclusionQuerySlot* first = renderer->AcquireOcclusionQuery(1000);
    ASSERT_EQ(first, &renderer->occlusionQueries[0]);
    EXPECT_EQ(renderer->AcquireOcclusionQuery(1000), first) << "an owner keeps its slot";
    // The counter is set back so that all slots after the first look one frame older than slot 0.
    renderer->frameCounter = 4;
    for (uint32_t k = 1; k < kOcclusionQueryCount; ++k) {
        ASSERT_NE(renderer->AcquireOcclusionQuery(1000 + k), nullptr);
    }
    renderer->frameCounter = 5;
    // Slot 0 was used in frame 5 and the others in frame 4. None has rested for a full frame, and
    // its answer may still be pending, so the new owner gets null and has to cope without a query.
    EXPECT_EQ(renderer->AcquireOcclusionQuery(1), nullptr) << "every slot was used in the previous frame";
    // In frame 6 the slots last used in frame 4 have rested, while slot 0, used in frame 5, has
    // not. Slot 1 is the first of the equally old ones.
    renderer->frameCounter = 6;
    OcclusionQuerySlot* recycled = renderer->AcquireOcclusionQuery(2);
    EXPECT_EQ(recycled, &renderer->occlusionQueries[1]) << "the oldest use, the earlier slot on a tie";
    EXPECT_EQ(recycled->ownerKey, 2u);
    EXPECT_EQ(recycled->lastUse, 6u);
    // The new owner must not receive the previous owner's unfinished query, so a recycled slot is
    // handed out idle.
    EXPECT_EQ(recycled->query->state, GpuQuery::IDLE);
}

TEST_F(RendererDeviceTest, ShutdownDestroysTheDeviceAndTheWindow) {
    r_fullscreen.SetInt(1);
    r_fullscreen_modes.Set(String("1280x720"));
    Start();
    ASSERT_TRUE(platform.HasGameWindow());
    // TearDown calls Shutdown once more after this, so a second call with no device, system or
    // window left must do no harm.
    renderer->Shutdown();
    EXPECT_EQ(renderer->GetDevice(), nullptr);
    EXPECT_EQ(renderer->system, nullptr);
    EXPECT_FALSE(platform.HasGameWindow());
    EXPECT_EQ(renderer->renderTargets[0].texture, nullptr);
}

}  // namespace RendererDeviceTestLocal
