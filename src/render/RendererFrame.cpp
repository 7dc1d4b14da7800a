// Start-up, render commands, the render thread, one drawn frame and the end of frame.
#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "core/Thread.h"
#include "platform/gfx/ShaderCompiler.h"
#include "render/Renderer.h"
#include "render/ShaderCache.h"
#include "render/VideoPlayer.h"
#include "resources/AsyncIOThread.h"

namespace {

constexpr float kRendererFramePi = 3.14159265358979f;

uint32_t RendererFloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float RendererBitsFloat(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

}  // namespace

// ---- Start and stop ----

bool CRenderer::Init() {
    // The shader compiler (our own device layer over libshaderc) starts where the compiler library was loaded.
    gfx::GetShaderCompiler();
    threaded = 0;
    frameIndex = 0;
    if (r_render_thread.intValue && StartRenderThread()) {
        threaded = 1;
        // The frame to write is now the other one: a fog set before start-up goes with it.
        GetWritingFrameState()->fog = GetDrawingFrameState()->fog;
    }
    if (!g_asyncIOThread.handlers.createGeometry) {
        g_asyncIOThread.handlers.createGeometry = &CRenderer::RunCreateGeometryJob;
    }
    if (!g_asyncIOThread.handlers.releaseGeometry) {
        g_asyncIOThread.handlers.releaseGeometry = &CRenderer::RunReleaseGeometryJob;
    }
    RegisterTextureJobHandlers();
    g_asyncIOThread.Start();
    ProbeAdapter();
    ApplyVideoMode(false);
    CreateWindow();
    CreateOrResetDevice();
    if (shellHooks.updateWindowCenter) {
        shellHooks.updateWindowCenter();
    }
    return device != nullptr;
}

bool CRenderer::StartRenderThread() {
    if (renderThread.Owns()) {
        return true;
    }
    delete workReady;
    delete workDone;
    workReady = new CWaitableEvent(false, false);
    workDone = new CWaitableEvent(false, false);
    return renderThread.Start(&CRenderer::RenderThreadEntry, this, &renderThreadId);
}

uint32_t CRenderer::RenderThreadEntry(void* self) { return static_cast<CRenderer*>(self)->RenderThreadProc(); }

uint32_t CRenderer::RenderThreadProc() {
    SetThreadName(iq::os::CurrentThreadId(), "Render Thread");
    do {
        workDone->Set();
        workReady->Wait();
        RenderFrame();
    } while (!GetDrawingFrameState()->quit);
    workDone->Set();
    return 1;
}

void CRenderer::StopRenderThread() {
    // The I/O thread stops streaming from here on; it does not read the frame states the main thread writes.
    g_asyncIOThread.rendererQuitting = true;
    GetWritingFrameState()->quit = 1;
    EndFrame();
    // The quit frame may still queue release jobs: the I/O thread stops only after the render thread's last
    // frame, so it runs each of them once (queued jobs go on the calling thread).
    if (renderThread.Owns()) {
        workDone->Wait();
        renderThread.Join();
        // From here on frames (if any) are drawn inline on the calling thread.
        threaded = 0;
    }
    g_asyncIOThread.Stop();
}

// ---- Commands ----

void CRenderer::PushRenderCommand(const RenderCommand& command) {
    ScopedLock hold(&lock);
    if (command.type == RENDER_CMD_CREATE_TEXTURE || command.type == RENDER_CMD_CREATE_GEOMETRY) {
        ++g_asyncIOThread.pendingCreates;
    } else if (command.type == RENDER_CMD_RELEASE_TEXTURE || command.type == RENDER_CMD_RELEASE_GEOMETRY) {
        ++g_asyncIOThread.pendingReleases;
    }
    GetWritingFrameState()->commands.Add(command);
}

void CRenderer::ReleaseResource(uint32_t geometryHandle) {
    if (geometryTable.IsValid(geometryHandle) && geometryTable[geometryHandle].dynamic) {
        ScopedLock hold(&lock);
        for (uint32_t i = 0; i < dynamicGeometryCount; ++i) {
            if (dynamicGeometry[i] == geometryHandle) {
                for (uint32_t k = i + 1; k < dynamicGeometryCount; ++k) {
                    dynamicGeometry[k - 1] = dynamicGeometry[k];
                }
                --dynamicGeometryCount;
                break;
            }
        }
    }
    PushRenderCommand(RenderCommand{RENDER_CMD_RELEASE_GEOMETRY, geometryHandle, 0, 0, 0, 0});
}

namespace {

// Empties a shader-table entry that still holds the pair (a reload may have refilled it meanwhile), then
// releases the pair.
void ReleaseShaderPairNow(CRenderer& renderer, gfx::IVertexShader* vertexShader, gfx::IPixelShader* pixelShader,
                          uint32_t shaderHandle) {
    if (shaderHandle != 0) {
        ScopedLock hold(GetShaderLock());
        if (renderer.shaderTable.IsValid(shaderHandle)) {
            CShaderObject& object = renderer.shaderTable[shaderHandle];
            if (object.vsShader == vertexShader && object.psShader == pixelShader) {
                object.vsShader = nullptr;
                object.psShader = nullptr;
                object.releasePending = false;
            }
        }
    }
    gfx::SafeRelease(vertexShader);
    gfx::SafeRelease(pixelShader);
}

}  // namespace

void CRenderer::ReleaseShaderPair(gfx::IVertexShader* vertexShader, gfx::IPixelShader* pixelShader,
                                  uint32_t shaderHandle) {
    if (!vertexShader && !pixelShader) {
        return;
    }
    if (!threaded || iq::os::CurrentThreadId() == renderThreadId) {
        ReleaseShaderPairNow(*this, vertexShader, pixelShader, shaderHandle);
        return;
    }
    void* pair[2] = {vertexShader, pixelShader};
    ScopedLock hold(&lock);
    RenderCommand command{RENDER_CMD_RELEASE_SHADERS, shaderHandle, 0, 0, 0, 0};
    GetWritingFrameState()->AddCommandPayloadBytes(pair, uint32_t(sizeof pair), command);
    if (command.payloadSize != sizeof pair) {
        // Out of memory for the command: the pair is kept alive rather than freed under the frame being drawn.
        return;
    }
    PushRenderCommand(command);
}

void CRenderer::WaitForFrameDrawn() {
    if (!threaded) {
        return;
    }
    ScopedLock hold(&lock);
    workDone->Wait();
    // The next EndFrame waits for the same signal.
    workDone->Set();
}

void CRenderer::RequestSaveThumbnail() {
    if (thumbnailPending) {
        return;
    }
    thumbnailPending = true;
    PushRenderCommand(RenderCommand{RENDER_CMD_CAPTURE, 512u | (256u << 16), 1u | (1u << 16), 0, 0, 0});
}

void CRenderer::ReleaseCapture() { PushRenderCommand(RenderCommand{RENDER_CMD_CAPTURE, 0, 0, 2, 0, 0}); }

void CRenderer::QueueVideoStop(float fade) {
    if (fade <= 0.0f) {
        g_videoPlayer.active = false;
        g_videoPlayer.hold = false;
    }
    PushRenderCommand(RenderCommand{RENDER_CMD_VIDEO_STOP, RendererFloatBits(fade), 0, 0, 0, 0});
}

void CRenderer::QueueVideoPlay(String name, bool firstOption, bool secondOption) {
    ScopedLock hold(&lock);
    RenderCommand command{RENDER_CMD_VIDEO_PLAY, 0, firstOption ? 1u : 0u, secondOption ? 1u : 0u, 0, 0};
    // The name travels as text in the payload rather than as a pointer in the command.
    GetWritingFrameState()->AddCommandPayloadBytes(name.c_str(), uint32_t(name.Length()), command);
    PushRenderCommand(command);
}

void CRenderer::QueueCaptureParameters() {
    const RenderEnvironment& environment = GetDrawingFrameState()->environment;
    uint32_t values[kCaptureParameterCount];
    std::memcpy(values, environment.postGroupA, 6 * 4);
    std::memcpy(values + 6, environment.postGroupB, 6 * 4);
    std::memcpy(values + 12, environment.postGroupC, 5 * 4);
    ScopedLock hold(&lock);
    RenderCommand command{RENDER_CMD_CAPTURE_PARAMETERS, 0, 0, 0, 0, 0};
    GetWritingFrameState()->AddCommandPayload(values, command);
    PushRenderCommand(command);
}

void CRenderer::ExecuteRenderCommands(const RenderCommand* commands, uint32_t count, const uint8_t* payload,
                                      uint32_t payloadSize, CommandPass pass) {
    const auto payloadFits = [payloadSize](const RenderCommand& c) {
        return c.payloadOffset <= payloadSize && c.payloadSize <= payloadSize - c.payloadOffset;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const RenderCommand& c = commands[i];
        // The frame's records may name what the main thread released while it built them: the I/O thread frees
        // it only once the frame is drawn.
        const bool release = c.type == RENDER_CMD_RELEASE_TEXTURE || c.type == RENDER_CMD_RELEASE_GEOMETRY;
        if (release != (pass == CommandPass::AfterDraw)) {
            continue;
        }
        switch (c.type) {
            case RENDER_CMD_CREATE_TEXTURE: {
                const TextureSlot* slot = textureTable.IsValid(c.value) ? &textureTable[c.value] : nullptr;
                if (slot && !slot->streamable) {
                    g_asyncIOThread.Enqueue(AsyncIOJob{ASYNC_JOB_LOAD_TEXTURE, int32_t(c.value)});
                } else if (slot && !slot->thumbnail) {
                    g_asyncIOThread.Enqueue(AsyncIOJob{ASYNC_JOB_LOAD_THUMBNAIL, int32_t(c.value)});
                } else {
                    // No job will finish this create: count it done now, or the loading waits never end.
                    --g_asyncIOThread.pendingCreates;
                }
                break;
            }
            case RENDER_CMD_RELEASE_TEXTURE:
                g_asyncIOThread.Enqueue(AsyncIOJob{ASYNC_JOB_RELEASE_TEXTURE, int32_t(c.value)});
                break;
            case RENDER_CMD_CREATE_GEOMETRY:
                g_asyncIOThread.Enqueue(AsyncIOJob{ASYNC_JOB_CREATE_GEOMETRY, int32_t(c.value)});
                break;
            case RENDER_CMD_RELEASE_GEOMETRY:
                g_asyncIOThread.Enqueue(AsyncIOJob{ASYNC_JOB_RELEASE_GEOMETRY, int32_t(c.value)});
                break;
            case RENDER_CMD_CAPTURE_CUBE_MAP:
                CaptureCubeMap(c.value);
                break;
            case RENDER_CMD_RELEASE_SHADERS:
                if (payloadFits(c) && c.payloadSize == 2 * sizeof(void*)) {
                    void* pair[2];
                    std::memcpy(pair, payload + c.payloadOffset, sizeof pair);
                    ReleaseShaderPairNow(*this, static_cast<gfx::IVertexShader*>(pair[0]),
                                         static_cast<gfx::IPixelShader*>(pair[1]), c.value);
                }
                break;
            case RENDER_CMD_CAPTURE: {
                const uint32_t flags = c.options & 0xFF;
                if (flags & 2) {
                    captureReady.store(false, std::memory_order_release);
                    heldCapture.Clear();
                    thumbnailPending = false;
                    break;
                }
                uint32_t drawFlags = 0xFFF0;
                if (flags & 4) {
                    drawFlags |= 1;
                }
                if (flags & 8) {
                    drawFlags |= 2 | 8;
                }
                TakeScreenshot(c.value & 0xFFFF, c.value >> 16, (flags & 1) != 0, drawFlags, (flags & 16) != 0,
                               uint16_t(c.extra & 0xFFFF), uint16_t(c.extra >> 16));
                break;
            }
            case RENDER_CMD_CAPTURE_PARAMETERS:
                if (payloadFits(c) && c.payloadSize >= kCaptureParameterCount * 4) {
                    std::memcpy(captureParameters, payload + c.payloadOffset, kCaptureParameterCount * 4);
                }
                break;
            case RENDER_CMD_VIDEO_PLAY:
                if (payloadFits(c)) {
                    char local[512];
                    const uint32_t n = c.payloadSize < sizeof(local) - 1 ? c.payloadSize : uint32_t(sizeof(local) - 1);
                    if (n) {
                        std::memcpy(local, payload + c.payloadOffset, n);
                    }
                    local[n] = '\0';
                    g_videoPlayer.Start(c.extra != 0, c.options != 0, String(local));
                }
                break;
            case RENDER_CMD_VIDEO_STOP:
                g_videoPlayer.Stop(RendererBitsFloat(c.value));
                break;
            case RENDER_CMD_VIDEO_PAUSE:
                g_videoPlayer.Pause();
                break;
            case RENDER_CMD_VIDEO_RESUME:
                g_videoPlayer.Resume();
                break;
            default:
                break;
        }
    }
}

void CRenderer::StashRenderCommands() {
    RenderFrameState* drawing = GetDrawingFrameState();
    const uint32_t oldPayload = pendingPayload.Count();
    const uint32_t oldCommands = pendingCommands.Count();
    const uint32_t newPayload = oldPayload + drawing->commandPayload.Count();
    const uint32_t newCommands = oldCommands + drawing->commands.Count();
    if (!pendingPayload.Reserve(newPayload) || !pendingPayload.Resize(newPayload) ||
        !pendingCommands.Reserve(newCommands)) {
        return;
    }
    if (drawing->commandPayload.Count()) {
        std::memcpy(pendingPayload.Data() + oldPayload, drawing->commandPayload.Data(),
                    drawing->commandPayload.Count());
    }
    for (const RenderCommand& command : drawing->commands) {
        RenderCommand moved = command;
        moved.payloadOffset += oldPayload;
        pendingCommands.Add(moved);
    }
}

// ---- One drawn frame ----

bool CRenderer::VideoGateSkipsFrame() { return g_videoPlayer.GateSkipsFrame(); }

void CRenderer::RenderFrame() {
    RenderFrameState* drawing = GetDrawingFrameState();
    if (deviceLost) {
        StashRenderCommands();
        return;
    }
    const auto runCommands = [this, drawing](CommandPass pass) {
        ExecuteRenderCommands(pendingCommands.Data(), pendingCommands.Count(), pendingPayload.Data(),
                              pendingPayload.Count(), pass);
        ExecuteRenderCommands(drawing->commands.Data(), drawing->commands.Count(), drawing->commandPayload.Data(),
                              drawing->commandPayload.Count(), pass);
    };
    drawnWorkStart = g_asyncIOThread.workCount.load();
    runCommands(CommandPass::BeforeDraw);
    DrawFrameAndPresent();
    // Drawn (or skipped): what the frame released is no longer read by this thread.
    runCommands(CommandPass::AfterDraw);
    pendingCommands.Clear();
    pendingPayload.Clear();
}

void CRenderer::DrawFrameAndPresent() {
    RenderFrameState* drawing = GetDrawingFrameState();
    {
        ScopedLock hold(&fadeLock);
        for (uint32_t i = textureFades.Count(); i > 0; --i) {
            TextureFade& fade = textureFades[i - 1];
            fade.bias -= drawing->realFrameTime * kRendererFramePi;
            if (textureTable.IsValid(uint32_t(fade.slot))) {
                textureTable[uint32_t(fade.slot)].lodBias = fade.bias > 0.0f ? fade.bias : 0.0f;
            }
            if (fade.bias < 0.0f) {
                for (uint32_t k = i; k < textureFades.Count(); ++k) {
                    textureFades[k - 1] = textureFades[k];
                }
                textureFades.Resize(textureFades.Count() - 1);
            }
        }
    }

    if (drawing->quit || VideoGateSkipsFrame() || !device) {
        return;
    }
    SetupEyes();
    BeginScene();
    DrawFrame(r_draw_weapon.intValue ? 0xFFFFu : 0xFFFEu);

    const int32_t sync = r_sync.intValue;
    if (sync > 0) {
        if (GpuQuery* current = syncQueries[syncIndex]) {
            if (current->state == GpuQuery::IDLE) {
                current->IssueEnd();
            }
        }
        syncIndex = (syncIndex + 1) % uint32_t(sync > 2 ? sync : 2);
        if (GpuQuery* next = syncQueries[syncIndex]) {
            next->Wait();
        }
    }
    EndSceneAndPresent(true);
}

// ---- End of frame (main thread) ----

void CRenderer::SetFrameTimes(float gameTime, float gameFrameTime, float realFrameTime) {
    pendingGameTime = gameTime;
    pendingGameFrameTime = gameFrameTime;
    pendingRealFrameTime = realFrameTime;
}

void CRenderer::SwapDynamicGeometry(bool keepFrame) {
    // The per-frame list grows on the Init Thread (RegisterGeometryBuffer) during start-up frames.
    ScopedLock hold(&lock);
    for (uint32_t i = 0; i < dynamicGeometryCount; ++i) {
        if (!geometryTable.IsValid(dynamicGeometry[i])) {
            continue;
        }
        GeometryBuffer& buffer = geometryTable[dynamicGeometry[i]];
        if (keepFrame) {
            buffer.SwapArrays();
        } else {
            buffer.ClearBuild();
        }
    }
}

void CRenderer::EndFrame() {
    RenderFrameState* writing = GetWritingFrameState();
    writing->gameTime = pendingGameTime;
    writing->gameFrameTime = pendingGameFrameTime;
    writing->realFrameTime = pendingRealFrameTime;
    inEndFrame = true;
    if (!threaded) {
        // The frame drawn is the one written: a command another thread (the loading thread) pushes while it
        // draws would be cleared with it unexecuted, and the list it grows is the one being read. The lock
        // holds those pushes until the flip, as the threaded path's swap does.
        ScopedLock hold(&lock);
        SwapDynamicGeometry(true);
        RenderFrame();
        FlipFrameState();
        inEndFrame = false;
        return;
    }
    ScopedLock hold(&lock);
    workDone->Wait();
    CheckDeviceLost();
    if (!deviceLost && RepeatsHandedFrame(*writing)) {
        // The render thread stays asleep: the frame is dropped as a lost device's would be, and the thread is
        // left idle for the next end of frame to find.
        SwapDynamicGeometry(false);
        writing->Clear();
        g_videoPlayer.ConsumeClosed();
        ++repeatedFrames;
        workDone->Set();
        hold.Release();
        inEndFrame = false;
        return;
    }
    if (device && !deviceLost && !device->ShowsFrames()) {
        handedFrame.Keep(*writing);
    } else {
        handedFrame.Forget();
    }
    if (!deviceLost) {
        if (writing->modeChangeRequested) {
            ApplyVideoMode(false);
            CreateWindow();
            CreateOrResetDevice();
            if (shellHooks.updateWindowCenter) {
                shellHooks.updateWindowCenter();
            }
        }
        SwapDynamicGeometry(true);
    } else {
        SwapDynamicGeometry(false);
    }
    FlipFrameState();
    workReady->Set();
    hold.Release();
    inEndFrame = false;
}

bool CRenderer::RepeatsHandedFrame(const RenderFrameState& writing) {
    // The vertices first: a moved text or shape shows there within a few bytes, while equal items are only
    // known after comparing all of them.
    if (!device || device->ShowsFrames() || g_asyncIOThread.workCount.load() != drawnWorkStart ||
        g_videoPlayer.active.load() || !DynamicGeometryRepeats() || !handedFrame.Matches(writing)) {
        return false;
    }
    // A fade lowers its texture's bias frame by frame.
    ScopedLock fades(&fadeLock);
    return textureFades.IsEmpty();
}

bool CRenderer::DynamicGeometryRepeats() {
    for (uint32_t i = 0; i < dynamicGeometryCount; ++i) {
        if (!geometryTable.IsValid(dynamicGeometry[i])) {
            continue;
        }
        const GeometryBuffer& buffer = geometryTable[dynamicGeometry[i]];
        const GeometryByteArray* built = buffer.buildVertices;
        const GeometryByteArray* drawn = buffer.drawVertices;
        const uint32_t builtSize = built ? built->size : 0;
        const uint32_t drawnSize = drawn ? drawn->size : 0;
        if (builtSize != drawnSize) {
            return false;
        }
        if (builtSize && (!built->data || !drawn->data || std::memcmp(built->data, drawn->data, builtSize) != 0)) {
            return false;
        }
    }
    return true;
}

void CRenderer::FlipFrameState() {
    ++frameCounter;
    const RenderFrameState* handed = GetWritingFrameState();
    frameIndex = threaded ? frameIndex ^ 1u : 0u;
    RenderFrameState* next = GetWritingFrameState();
    next->Clear();
    // The fog holds until the scripts set it again.
    if (next != handed) {
        next->fog = handed->fog;
    }
    g_videoPlayer.ConsumeClosed();
}

void CRenderer::ClearTextureFades() {
    // The biases are the drawing thread's: the fades end here and its next frame puts their slots' biases to 0.
    ScopedLock hold(&fadeLock);
    for (TextureFade& fade : textureFades) {
        fade.bias = -1.0f;
    }
}
