// Start-up, render commands and the end of frame.
#include "render/Renderer.h"

#include "console/CVarTable.h"
#include "core/Placeholder.h"
#include "resources/AsyncIOThread.h"

bool CRenderer::Init() {
    threaded = 0;
    frameIndex = 0;
    ProbeAdapter();
    ApplyVideoMode(false);
    CreateWindow();
    CreateOrResetDevice();
    return device != nullptr;
}

void CRenderer::InitResources() { IQ_PLACEHOLDER(); }

void CRenderer::SetFrameTimes(float gameTime, float gameFrameTime, float realFrameTime) {
    pendingGameTime = gameTime;
    pendingGameFrameTime = gameFrameTime;
    pendingRealFrameTime = realFrameTime;
}

void CRenderer::PushRenderCommand(const RenderCommand& command) {
    ScopedLock hold(&lock);
    if (command.type == RENDER_CMD_CREATE_TEXTURE || command.type == RENDER_CMD_CREATE_GEOMETRY) {
        ++g_asyncIOThread.pendingCreates;
    } else if (command.type == RENDER_CMD_RELEASE_TEXTURE || command.type == RENDER_CMD_RELEASE_GEOMETRY) {
        ++g_asyncIOThread.pendingReleases;
    }
    GetWritingFrameState()->commands.Add(command);
}

void CRenderer::EndFrame() {
    RenderFrameState* writing = GetWritingFrameState();
    writing->gameTime = pendingGameTime;
    writing->gameFrameTime = pendingGameFrameTime;
    writing->realFrameTime = pendingRealFrameTime;
    inEndFrame = true;
    RenderFrame();
    FlipFrameState();
    inEndFrame = false;
}

void CRenderer::RenderFrame() {
    RenderFrameState* drawing = GetDrawingFrameState();
    ExecuteRenderCommands(drawing->commands.Data(), drawing->commands.Count(), drawing->commandPayload.Data(),
                          drawing->commandPayload.Count());
    if (drawing->quit || !device) {
        return;
    }
    BeginScene();
    DrawFrame(0xFFFF);
    EndSceneAndPresent(true);
}

void CRenderer::ExecuteRenderCommands(const RenderCommand*, uint32_t, const uint8_t*, uint32_t) { IQ_PLACEHOLDER(); }

void CRenderer::StashRenderCommands() { IQ_PLACEHOLDER(); }

void CRenderer::FlipFrameState() {
    ++frameCounter;
    frameIndex = threaded ? frameIndex ^ 1u : 0u;
    GetWritingFrameState()->Clear();
}

bool CRenderer::StartRenderThread() {
    IQ_PLACEHOLDER();
    return false;
}

void CRenderer::StopRenderThread() {
    GetWritingFrameState()->quit = 1;
    EndFrame();
}

void CRenderer::ReleaseResource(uint32_t geometryHandle) {
    (void)geometryHandle;
    IQ_PLACEHOLDER();
}

void CRenderer::RequestSaveThumbnail() { IQ_PLACEHOLDER(); }
void CRenderer::ReleaseCapture() { IQ_PLACEHOLDER(); }
void CRenderer::QueueVideoStop(float) { IQ_PLACEHOLDER(); }
void CRenderer::QueueCaptureParameters() { IQ_PLACEHOLDER(); }

void CRenderer::ClearTextureFades() {
    ScopedLock hold(&fadeLock);
    for (const TextureFade& fade : textureFades) {
        if (textureTable.IsValid(uint32_t(fade.slot))) {
            textureTable[uint32_t(fade.slot)].lodBias = 0.0f;
        }
    }
    textureFades.Clear();
}
