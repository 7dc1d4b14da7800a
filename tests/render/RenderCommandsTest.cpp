// Render commands, the end of frame (inline and threaded), stashing while lost, fades and frame pacing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/ShaderBlob.h"
#include "platform/os/Thread.h"
#include "render/Renderer.h"
#include "render/VideoPlayer.h"
#include "resources/AsyncIOThread.h"

namespace {

// The I/O worker runs the jobs on its own thread once the renderer started it: the record is locked, and tests
// stop the worker (which runs what is queued) before they read it.
std::vector<std::pair<uint32_t, int32_t>> g_cmdJobs;
std::mutex g_cmdJobsLock;

void CmdTestRecord(uint32_t type, int32_t value) {
    std::lock_guard<std::mutex> hold(g_cmdJobsLock);
    g_cmdJobs.push_back({type, value});
}

bool CmdTestGeometry(int32_t h) {
    CmdTestRecord(5, h);
    return true;
}
// The thread of the last release job (the kernel's id).
std::atomic<uint32_t> g_cmdReleaseThread{0};
bool CmdTestReleaseGeometry(int32_t h) {
    g_cmdReleaseThread = iq::os::CurrentThreadId();
    CmdTestRecord(10, h);
    return true;
}
bool CmdTestTexture(int32_t s) {
    CmdTestRecord(17, s);
    return true;
}
bool CmdTestThumbnail(int32_t s) {
    CmdTestRecord(33, s);
    return true;
}
void CmdTestNoSleep(uint32_t) {}

// A renderer made current (g_renderer) with a recording device and the I/O thread's handlers recording jobs.
class RenderCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_cmdJobs.clear();
        r_render_thread.SetInt(0);
        m_renderer = std::make_unique<CRenderer>();
        m_renderer->sleepFunction = CmdTestNoSleep;
        m_system = new gfx::RecordingSystem();
        m_renderer->SetSystem(m_system);
        m_previous = g_renderer;
        g_renderer = m_renderer.get();
        m_savedHandlers = g_asyncIOThread.handlers;
        g_asyncIOThread.handlers =
            AsyncIOHandlers{CmdTestGeometry, CmdTestReleaseGeometry, CmdTestTexture, CmdTestThumbnail};
        g_asyncIOThread.pendingCreates = 0;
        g_asyncIOThread.pendingReleases = 0;
    }
    void TearDown() override {
        if (m_renderer->GetDevice()) {
            m_renderer->StopRenderThread();
        }
        g_asyncIOThread.Stop();
        g_asyncIOThread.handlers = m_savedHandlers;
        g_renderer = m_previous;
        m_renderer.reset();
        r_render_thread.SetInt(1);
        r_sync.SetInt(2);
    }
    void InitRenderer() {
        ASSERT_TRUE(m_renderer->Init());
        m_device = m_system->lastDevice;
    }

    std::unique_ptr<CRenderer> m_renderer;
    gfx::RecordingSystem* m_system = nullptr;
    gfx::RecordingDevice* m_device = nullptr;
    CRenderer* m_previous = nullptr;
    AsyncIOHandlers m_savedHandlers;
};

}  // namespace

TEST_F(RenderCommandsTest, PushCountsCreatesAndReleases) {
    for (uint32_t type : {1u, 2u, 3u, 4u, 5u, 9u}) {
        m_renderer->PushRenderCommand(RenderCommand{type, 0, 0, 0, 0, 0});
    }
    EXPECT_EQ(g_asyncIOThread.pendingCreates, 2);
    EXPECT_EQ(g_asyncIOThread.pendingReleases, 2);
    EXPECT_EQ(m_renderer->GetWritingFrameState()->commands.Count(), 6u);
}

TEST_F(RenderCommandsTest, CommandsTurnIntoJobsCapturesAndSnapshots) {
    TextureSlot fixedSlot;
    fixedSlot.streamable = false;
    m_renderer->textureTable.Append(fixedSlot);      // 1: full texture
    m_renderer->textureTable.Append(TextureSlot());  // 2: thumbnail first
    TextureSlot withThumb;
    gfx::ITexture* thumb = nullptr;
    gfx::RecordingSystem localSystem;
    gfx::PresentParameters pp;
    gfx::IDevice* localDevice = nullptr;
    localSystem.CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &localDevice);
    localDevice->CreateTexture(2, 2, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &thumb);
    withThumb.thumbnail = thumb;
    m_renderer->textureTable.Append(withThumb);  // 3: nothing to do

    uint32_t values[17];
    for (uint32_t i = 0; i < 17; ++i) {
        values[i] = 1000 + i;
    }
    RenderCommand snapshot{7, 0, 0, 0, 0, 0};
    m_renderer->GetWritingFrameState()->AddCommandPayload(values, snapshot);
    const RenderCommand commands[] = {{1, 1, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0}, {1, 3, 0, 0, 0, 0}, {2, 3, 0, 0, 0, 0},
                                      {3, 8, 0, 0, 0, 0}, {4, 9, 0, 0, 0, 0}, snapshot,           {42, 0, 0, 0, 0, 0}};
    for (const RenderCommand& c : commands) {
        m_renderer->PushRenderCommand(c);
    }
    EXPECT_EQ(g_asyncIOThread.pendingCreates, 4);
    m_renderer->EndFrame();
    EXPECT_EQ(g_cmdJobs, (std::vector<std::pair<uint32_t, int32_t>>{{17, 1}, {33, 2}, {5, 8}, {10, 9}}));
    EXPECT_FALSE(m_renderer->textureTable[3].inUse) << "job 66 released slot 3";
    EXPECT_EQ(g_asyncIOThread.pendingCreates, 0) << "the create without a job is counted down at once";
    EXPECT_EQ(g_asyncIOThread.pendingReleases, 0);
    EXPECT_EQ(m_renderer->captureParameters[16], 1016u);

    m_renderer->heldCapture.Add(uint8_t(1));
    m_renderer->captureReady = true;
    m_renderer->RequestSaveThumbnail();
    m_renderer->RequestSaveThumbnail();
    const RenderFrameState* writing = m_renderer->GetWritingFrameState();
    ASSERT_EQ(writing->commands.Count(), 1u) << "nothing while a thumbnail is pending";
    EXPECT_EQ(writing->commands[0].value, 512u | (256u << 16));
    EXPECT_EQ(writing->commands[0].extra, 1u | (1u << 16));
    m_renderer->ReleaseCapture();
    EXPECT_EQ(writing->commands[1].options, 2u);
    m_renderer->EndFrame();
    EXPECT_FALSE(m_renderer->thumbnailPending);
    EXPECT_FALSE(m_renderer->captureReady);
    EXPECT_TRUE(m_renderer->heldCapture.IsEmpty());
    localDevice->Release();
}

TEST_F(RenderCommandsTest, ReleaseResourceDropsADynamicHandleKeepingTheOrder) {
    for (uint32_t i = 0; i < 3; ++i) {
        GeometryBuffer buffer;
        buffer.dynamic = 1;
        const int32_t handle = m_renderer->geometryTable.Append(buffer);
        m_renderer->dynamicGeometry[m_renderer->dynamicGeometryCount++] = uint32_t(handle);
    }
    m_renderer->ReleaseResource(2);
    EXPECT_EQ(m_renderer->dynamicGeometryCount, 2u);
    EXPECT_EQ(m_renderer->dynamicGeometry[0], 1u);
    EXPECT_EQ(m_renderer->dynamicGeometry[1], 3u);
    const RenderCommand& queued = m_renderer->GetWritingFrameState()->commands[0];
    EXPECT_EQ(queued.type, 4u);
    EXPECT_EQ(queued.value, 2u);
}

TEST_F(RenderCommandsTest, InlineFramesRunTheirCommandsAtTheEndOfTheSameFrame) {
    InitRenderer();
    EXPECT_FALSE(m_renderer->IsThreaded());
    m_renderer->PushRenderCommand(RenderCommand{3, 6, 0, 0, 0, 0});
    EXPECT_TRUE(g_cmdJobs.empty());
    m_renderer->EndFrame();
    g_asyncIOThread.Stop();
    EXPECT_EQ(g_cmdJobs.size(), 1u);
    EXPECT_EQ(m_device->GetPresentCount(), 1u);
}

TEST_F(RenderCommandsTest, CommandsOfLostFramesRunLaterInOrderWithRebasedPayloads) {
    InitRenderer();
    m_renderer->deviceLost = true;
    for (uint32_t frame = 0; frame < 2; ++frame) {
        uint32_t values[17] = {};
        values[0] = frame + 1;
        RenderCommand c{7, 0, 0, 0, 0, 0};
        m_renderer->GetWritingFrameState()->AddCommandPayload(values, c);
        m_renderer->PushRenderCommand(c);
        m_renderer->PushRenderCommand(RenderCommand{3, 10 + frame, 0, 0, 0, 0});
        m_renderer->EndFrame();
    }
    EXPECT_TRUE(g_cmdJobs.empty());
    EXPECT_EQ(m_device->GetPresentCount(), 0u);
    ASSERT_EQ(m_renderer->pendingCommands.Count(), 4u);
    EXPECT_EQ(m_renderer->pendingCommands[2].payloadOffset, 68u);

    m_renderer->deviceLost = false;
    m_renderer->PushRenderCommand(RenderCommand{3, 20, 0, 0, 0, 0});
    m_renderer->EndFrame();
    g_asyncIOThread.Stop();
    EXPECT_EQ(g_cmdJobs, (std::vector<std::pair<uint32_t, int32_t>>{{5, 10}, {5, 11}, {5, 20}}));
    EXPECT_EQ(m_renderer->captureParameters[0], 2u) << "the second frame's payload, found at its own offset";
    EXPECT_TRUE(m_renderer->pendingCommands.IsEmpty());
}

// Without the render thread the frame drawn is the one written: a command another thread (a loading thread)
// pushes while it draws waits for the flip and runs with the next frame instead of being cleared with this one.
TEST_F(RenderCommandsTest, InlineEndFrameKeepsACommandAnotherThreadPushesWhileItDraws) {
    InitRenderer();
    ASSERT_FALSE(m_renderer->IsThreaded());
    std::thread pusher;
    std::atomic<bool> pushed{false};
    bool heldWhileDrawing = false;
    m_device->SetFrameHook([&](const gfx::RecordedFrameView&) {
        if (pusher.joinable()) return;
        heldWhileDrawing = m_renderer->lock->IsLocked();
        pusher = std::thread([&] {
            m_renderer->PushRenderCommand(RenderCommand{3, 7, 0, 0, 0, 0});
            pushed = true;
        });
        // Unheld, the push lands in the frame being drawn, before the flip.
        for (int i = 0; !heldWhileDrawing && !pushed && i < 100000000; ++i) std::this_thread::yield();
    });
    m_renderer->EndFrame();
    ASSERT_TRUE(pusher.joinable()) << "the frame was drawn";
    pusher.join();
    m_device->SetFrameHook(nullptr);
    EXPECT_TRUE(heldWhileDrawing);
    ASSERT_EQ(m_renderer->GetWritingFrameState()->commands.Count(), 1u) << "the command waits for the next frame";
    m_renderer->EndFrame();
    g_asyncIOThread.Stop();
    EXPECT_EQ(g_cmdJobs, (std::vector<std::pair<uint32_t, int32_t>>{{5, 7}}));
}

bool CmdTestReleaseTexture(int32_t s) {
    CmdTestRecord(66, s);
    return true;
}

// A frame's records may still name a texture or geometry the main thread released while building it: the release
// reaches the I/O thread only after that frame's scene has ended, drawn inline or on the render thread. The worker
// is stopped so each job runs where it is queued, and the scene's end is marked in the same record.
TEST_F(RenderCommandsTest, AFramesReleasesGoOnlyAfterTheFrameIsDrawn) {
    for (const int threaded : {0, 1}) {
        SCOPED_TRACE(threaded ? "render thread" : "inline");
        if (threaded) {
            TearDown();
            SetUp();
        }
        r_render_thread.SetInt(threaded);
        InitRenderer();
        ASSERT_EQ(m_renderer->IsThreaded(), threaded != 0);
        g_asyncIOThread.Stop();
        const AsyncIODeviceHooks savedHooks = g_asyncIODeviceHooks;
        g_asyncIODeviceHooks.releaseTexture = CmdTestReleaseTexture;
        m_device->SetFrameHook([](const gfx::RecordedFrameView& view) {
            if (view.op == gfx::ERecOp::EndScene) CmdTestRecord(0, 0);
        });
        m_renderer->PushRenderCommand(RenderCommand{RENDER_CMD_RELEASE_GEOMETRY, 7, 0, 0, 0, 0});
        m_renderer->PushRenderCommand(RenderCommand{RENDER_CMD_RELEASE_TEXTURE, 4, 0, 0, 0, 0});
        m_renderer->PushRenderCommand(RenderCommand{RENDER_CMD_CREATE_GEOMETRY, 8, 0, 0, 0, 0});
        // Threaded, the second end of frame waits for the first frame to be drawn.
        m_renderer->EndFrame();
        m_renderer->WaitForFrameDrawn();
        m_device->SetFrameHook(nullptr);
        g_asyncIODeviceHooks = savedHooks;
        EXPECT_EQ(g_cmdJobs, (std::vector<std::pair<uint32_t, int32_t>>{{5, 8}, {0, 0}, {10, 7}, {66, 4}}));
        EXPECT_EQ(g_asyncIOThread.pendingReleases, 0);
    }
}

TEST_F(RenderCommandsTest, FadesFallByRealTimeTimesPiAndZeroStaysOneMoreFrame) {
    m_renderer->textureTable.Append(TextureSlot());
    m_renderer->textureTable.Append(TextureSlot());
    m_renderer->textureFades.Add(TextureFade{1, 4.0f});
    m_renderer->textureFades.Add(TextureFade{2, 0.0f});
    m_renderer->SetFrameTimes(0.0f, 0.0f, 1.0f / 3.14159265358979f);
    m_renderer->EndFrame();
    ASSERT_EQ(m_renderer->textureFades.Count(), 1u) << "the entry at exactly 0 was removed once it fell below";
    EXPECT_NEAR(m_renderer->textureTable[1].lodBias, 3.0f, 1e-5f);
    EXPECT_EQ(m_renderer->textureTable[2].lodBias, 0.0f);

    m_renderer->textureFades.Clear();
    m_renderer->textureFades.Add(TextureFade{2, 1.0f});
    m_renderer->EndFrame();
    ASSERT_EQ(m_renderer->textureFades.Count(), 1u) << "exactly 0 stays for one more frame";
    EXPECT_EQ(m_renderer->textureFades[0].bias, 0.0f);
    m_renderer->EndFrame();
    EXPECT_EQ(m_renderer->textureFades.Count(), 0u);

    m_renderer->textureFades.Add(TextureFade{1, 2.0f});
    m_renderer->textureTable[1].lodBias = 2.0f;
    m_renderer->ClearTextureFades();
    EXPECT_EQ(m_renderer->textureTable[1].lodBias, 2.0f) << "the drawing thread's, until it draws again";
    m_renderer->EndFrame();
    EXPECT_EQ(m_renderer->textureTable[1].lodBias, 0.0f);
    EXPECT_TRUE(m_renderer->textureFades.IsEmpty());
}

TEST_F(RenderCommandsTest, FramePacingRingsOverMaxOfSyncAndTwo) {
    InitRenderer();
    m_device->SetLogging(true);
    struct {
        int32_t sync;
        std::vector<uint32_t> ring;  // the ring index after each of four frames
    } cases[] = {{0, {0, 0, 0, 0}}, {1, {1, 0, 1, 0}}, {2, {1, 0, 1, 0}}, {3, {1, 2, 0, 1}}};
    for (const auto& c : cases) {
        r_sync.SetInt(c.sync);
        m_renderer->syncIndex = 0;
        const size_t mark = m_device->Mark();
        std::vector<uint32_t> ring;
        for (int f = 0; f < 4; ++f) {
            m_renderer->EndFrame();
            ring.push_back(m_renderer->syncIndex);
        }
        EXPECT_EQ(ring, c.ring) << "r_sync " << c.sync;
        const size_t issues = m_device->CallsSince(mark, gfx::ERecOp::QueryIssue).size();
        EXPECT_EQ(issues, c.sync == 0 ? 0u : 4u) << "r_sync " << c.sync;
    }
}

TEST_F(RenderCommandsTest, ThreadedFramesHandOverAndStopAfterOneMoreHandOverDrawingNothing) {
    r_render_thread.SetInt(1);
    InitRenderer();
    ASSERT_TRUE(m_renderer->IsThreaded());
    RenderFrameState* first = m_renderer->GetWritingFrameState();
    m_renderer->PushRenderCommand(RenderCommand{3, 1, 0, 0, 0, 0});
    m_renderer->AddRenderItem();
    m_renderer->SetFrameTimes(1.0f, 0.5f, 0.25f);
    m_renderer->EndFrame();
    EXPECT_EQ(m_renderer->GetDrawingFrameState(), first);
    EXPECT_NE(m_renderer->GetWritingFrameState(), first);
    EXPECT_FLOAT_EQ(first->gameFrameTime, 0.5f);
    m_renderer->EndFrame();  // waits for the first frame to be drawn
    // The render thread may already be presenting the second frame it was just handed.
    EXPECT_GE(m_device->GetPresentCount(), 1u);
    m_renderer->StopRenderThread();
    g_asyncIOThread.Stop();
    EXPECT_EQ(g_cmdJobs.size(), 1u) << "the I/O worker ran the job (at the latest when it stopped)";
    EXPECT_EQ(m_device->GetPresentCount(), 2u) << "the second frame, then nothing for the quit frame";
    EXPECT_FALSE(m_renderer->IsThreaded());
}

// A shader dropped on the main thread may still be bound by the frame the render thread draws: its device
// objects go with the next frame's commands. Without the render thread they go at once.
static void DropShaderPairAndDrawTwoFrames(CRenderer& renderer, gfx::RecordingDevice& device) {
    gfx::ShaderBlob vertexBlob;
    gfx::ShaderBlob pixelBlob;
    pixelBlob.stage = gfx::SHADER_PIXEL;
    const std::vector<uint8_t> vertexBytes = gfx::WriteShaderBlob(vertexBlob);
    const std::vector<uint8_t> pixelBytes = gfx::WriteShaderBlob(pixelBlob);
    gfx::IVertexShader* vertexShader = nullptr;
    gfx::IPixelShader* pixelShader = nullptr;
    ASSERT_EQ(device.CreateVertexShader(vertexBytes.data(), vertexBytes.size(), &vertexShader), gfx::kOk);
    ASSERT_EQ(device.CreatePixelShader(pixelBytes.data(), pixelBytes.size(), &pixelShader), gfx::kOk);
    // The test's own references, to watch the counts.
    vertexShader->AddRef();
    pixelShader->AddRef();
    renderer.ReleaseShaderPair(vertexShader, pixelShader);
    const uint32_t held = renderer.IsThreaded() ? 2u : 1u;
    EXPECT_EQ(vertexShader->GetRefCount(), held);
    EXPECT_EQ(pixelShader->GetRefCount(), held);
    renderer.EndFrame();
    renderer.EndFrame();  // the frame holding the release has been drawn
    EXPECT_EQ(vertexShader->GetRefCount(), 1u);
    EXPECT_EQ(pixelShader->GetRefCount(), 1u);
    vertexShader->Release();
    pixelShader->Release();
}

TEST_F(RenderCommandsTest, ADroppedShaderPairOutlivesTheFrameBeingDrawn) {
    r_render_thread.SetInt(1);
    InitRenderer();
    ASSERT_TRUE(m_renderer->IsThreaded());
    DropShaderPairAndDrawTwoFrames(*m_renderer, *m_device);
}

TEST_F(RenderCommandsTest, ADroppedShaderPairGoesAtOnceWithoutTheRenderThread) {
    InitRenderer();
    ASSERT_FALSE(m_renderer->IsThreaded());
    DropShaderPairAndDrawTwoFrames(*m_renderer, *m_device);
}

// exit() called on the render thread (Xlib's handler does so when the display goes) runs the static renderer's
// destructor on that very thread: it lets the thread go instead of waiting for it, and the process ends. A
// child process plays it out; the game's renderer is the one the fixture found current.
TEST_F(RenderCommandsTest, ExitCalledOnTheRenderThreadEndsTheProcess) {
    CRenderer* game = m_previous;
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        r_render_thread.SetInt(1);
        g_renderer = game;
        game->sleepFunction = CmdTestNoSleep;
        auto* system = new gfx::RecordingSystem();
        game->SetSystem(system);
        if (!game->Init() || !game->IsThreaded()) _exit(2);
        system->lastDevice->SetFrameHook([](const gfx::RecordedFrameView&) { std::exit(7); });
        for (int i = 0; i < 4; ++i) game->EndFrame();
        _exit(3);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = waitpid(child, &status, WNOHANG);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the process hung in exit()";
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(RenderCommandsTest, StopRunsTheQuitFramesReleaseJobsOnceAndNeverOnTheRenderThread) {
    r_render_thread.SetInt(1);
    InitRenderer();
    ASSERT_TRUE(m_renderer->IsThreaded());
    for (int round = 0; round < 20; ++round) {
        const uint32_t renderThread = m_renderer->renderThreadId;
        g_cmdJobs.clear();
        g_cmdReleaseThread = 0;
        // The release travels in the quit frame: the render thread queues its job while the shutdown goes on.
        m_renderer->PushRenderCommand(RenderCommand{RENDER_CMD_RELEASE_GEOMETRY, 7, 0, 0, 0, 0});
        m_renderer->StopRenderThread();
        EXPECT_EQ(g_cmdJobs, (std::vector<std::pair<uint32_t, int32_t>>{{10, 7}})) << "round " << round;
        EXPECT_NE(g_cmdReleaseThread.load(), renderThread) << "round " << round;
        EXPECT_FALSE(g_asyncIOThread.hasWorker);
        EXPECT_EQ(g_asyncIOThread.GetQueuedCount(), 0u);
        EXPECT_EQ(g_asyncIOThread.pendingReleases, 0);
        // Start both threads again for the next round.
        m_renderer->GetWritingFrameState()->quit = 0;
        m_renderer->GetDrawingFrameState()->quit = 0;
        ASSERT_TRUE(m_renderer->StartRenderThread());
        m_renderer->threaded = 1;
        g_asyncIOThread.Start();
    }
}

TEST_F(RenderCommandsTest, ThreadedEndFrameSwapsDynamicBuffersOrOnlyClearsWhenLost) {
    r_render_thread.SetInt(1);
    InitRenderer();
    GeometryBuffer buffer;
    buffer.dynamic = 1;
    const uint32_t handle = uint32_t(m_renderer->geometryTable.Append(buffer));
    m_renderer->dynamicGeometry[m_renderer->dynamicGeometryCount++] = handle;
    GeometryBuffer& entry = m_renderer->geometryTable[handle];
    GeometryByteArray* built = entry.buildVertices;
    built->size = 32;
    m_renderer->EndFrame();
    EXPECT_EQ(entry.drawVertices, built) << "the frame's vertices go to the drawing side";
    entry.buildVertices->size = 32;
    m_device->SetCooperativeLevel(gfx::kErrDeviceLost);
    m_renderer->EndFrame();
    EXPECT_TRUE(m_renderer->deviceLost);
    EXPECT_EQ(entry.drawVertices, built) << "no swap while lost";
    EXPECT_EQ(entry.buildVertices->size, 0u);
    m_device->SetCooperativeLevel(gfx::kOk);
    m_renderer->EndFrame();
    EXPECT_FALSE(m_renderer->deviceLost);
}

// On a device nobody watches, a front-end frame equal to the one handed over last is not handed over again: the
// render thread sleeps through it. Any change of an item, a vertex, a constant, a command, the I/O worker's work
// or a watcher on the device makes the next frame drawn.
TEST_F(RenderCommandsTest, AnUnchangedFrontEndFrameIsNotDrawnAgainOnAnUnwatchedDevice) {
    r_render_thread.SetInt(1);
    InitRenderer();
    ASSERT_TRUE(m_renderer->IsThreaded());
    GeometryBuffer buffer;
    buffer.dynamic = 1;
    buffer.stride = 16;
    const uint32_t handle = uint32_t(m_renderer->geometryTable.Append(buffer));
    m_renderer->dynamicGeometry[m_renderer->dynamicGeometryCount++] = handle;

    using FChange = void (*)(CRenderer&, RenderFrameState&, RenderItem&, uint8_t*, gfx::RecordingDevice&);
    // Builds the front-end frame (one item that no list files, four vertices), changes it and ends it; true when
    // the render thread drew it.
    const auto frameDrawn = [&](FChange change) {
        RenderFrameState& frame = *m_renderer->GetWritingFrameState();
        frame.noScene = 1;
        RenderItem* item = frame.AddRenderItem();
        item->list = kRenderListCount;
        item->geometry = handle;
        item->vertexCount = 4;
        uint8_t* vertices = m_renderer->geometryTable[handle].AllocVertices(4, &item->firstVertex);
        std::memset(vertices, 0x11, 4 * 16);
        if (change) {
            change(*m_renderer, frame, *item, vertices, *m_device);
        }
        const uint32_t presents = m_device->GetPresentCount();
        m_renderer->EndFrame();
        m_renderer->WaitForFrameDrawn();
        EXPECT_EQ(m_renderer->GetWritingFrameState()->items.Count(), 0u) << "the next frame starts empty";
        EXPECT_EQ(m_renderer->geometryTable[handle].buildVertices->size, 0u);
        return m_device->GetPresentCount() != presents;
    };
    struct SCase {
        const char* name;
        FChange change;
    } cases[] = {
        {"an item's texture", [](CRenderer&, RenderFrameState&, RenderItem& item, uint8_t*,
                                 gfx::RecordingDevice&) { item.textures[0] = 3; }},
        {"a vertex's byte", [](CRenderer&, RenderFrameState&, RenderItem&, uint8_t* vertices,
                               gfx::RecordingDevice&) { vertices[37] = 0x12; }},
        {"a constant",
         [](CRenderer&, RenderFrameState& frame, RenderItem&, uint8_t*, gfx::RecordingDevice&) {
             const RenderFloat4 value{{1.0f, 0.0f, 0.0f, 1.0f}};
             frame.AddConstantBlock(4, &value, 1);
         }},
        {"a second item", [](CRenderer&, RenderFrameState& frame, RenderItem&, uint8_t*,
                             gfx::RecordingDevice&) { frame.AddRenderItem()->list = kRenderListCount; }},
        {"a command", [](CRenderer& renderer, RenderFrameState&, RenderItem&, uint8_t*,
                         gfx::RecordingDevice&) { renderer.PushRenderCommand(RenderCommand{}); }},
        {"a level",
         [](CRenderer&, RenderFrameState& frame, RenderItem&, uint8_t*, gfx::RecordingDevice&) { frame.noScene = 0; }},
        {"a device watched through its log", [](CRenderer&, RenderFrameState&, RenderItem&, uint8_t*,
                                                gfx::RecordingDevice& device) { device.SetLogging(true); }},
        // Last: the worker's run of the job counts as work too, a frame or two later.
        {"a job for the I/O worker",
         [](CRenderer&, RenderFrameState&, RenderItem&, uint8_t*, gfx::RecordingDevice&) {
             g_asyncIOThread.Enqueue(AsyncIOJob{ASYNC_JOB_LOAD_TEXTURE, 1});
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        frameDrawn(nullptr);
        EXPECT_FALSE(frameDrawn(nullptr)) << "the same frame again";
        EXPECT_TRUE(frameDrawn(c.change));
        m_device->SetLogging(false);
    }
    EXPECT_GT(m_renderer->repeatedFrames, 0u);
    m_device->SetFrameHook([](const gfx::RecordedFrameView&) {});
    frameDrawn(nullptr);
    EXPECT_TRUE(frameDrawn(nullptr)) << "a device watched through its hook draws every frame";
    m_device->SetFrameHook(nullptr);
}

TEST_F(RenderCommandsTest, VideoStopAndCaptureParametersTravelAsCommands) {
    RenderEnvironment& environment = m_renderer->GetDrawingFrameState()->environment;
    for (int i = 0; i < 6; ++i) {
        environment.postGroupA[i] = float(i);
        environment.postGroupB[i] = float(10 + i);
    }
    for (int i = 0; i < 5; ++i) {
        environment.postGroupC[i] = float(20 + i);
    }
    m_renderer->QueueCaptureParameters();
    g_videoPlayer.active = true;
    m_renderer->QueueVideoStop(0.0f);
    EXPECT_FALSE(g_videoPlayer.active) << "a stop without fade clears the player at once";
    m_renderer->QueueVideoPlay(String("data\\cs\\intro.lst"), true, false);
    const RenderFrameState* writing = m_renderer->GetWritingFrameState();
    ASSERT_EQ(writing->commands.Count(), 3u);
    EXPECT_EQ(writing->commands[1].type, 9u);
    const RenderCommand& play = writing->commands[2];
    EXPECT_EQ(play.type, 8u);
    EXPECT_EQ(play.extra, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(writing->commandPayload.Data()) + play.payloadOffset,
                          play.payloadSize),
              "data\\cs\\intro.lst")
        << "the name travels in the payload";
    m_renderer->EndFrame();
    float restored[17];
    std::memcpy(restored, m_renderer->captureParameters, sizeof(restored));
    EXPECT_EQ(restored[5], 5.0f);
    EXPECT_EQ(restored[6], 10.0f);
    EXPECT_EQ(restored[16], 24.0f);
}
