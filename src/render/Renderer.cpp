// CRenderer: construction, destruction and the post-processing parameter setters.
#include "render/Renderer.h"

#include "core/MemoryManager.h"
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"

namespace {
CRenderer g_rendererInstance;
}  // namespace

CRenderer* g_renderer = &g_rendererInstance;

CRenderer::CRenderer() {
    lock = CLowLevelMutex::Create();
    if (lock) {
        lock->Init();
    }
    fadeLock = CLowLevelMutex::Create();
    if (fadeLock) {
        fadeLock->Init();
    }
    // Entry 0 of each table is the default that handle 0 names.
    geometryTable.Append(GeometryBuffer());
    textureTable.Append(TextureSlot());
    shaderTable.Append(CShaderObject());
    void* memory = g_memoryManager->Alloc(sizeof(RenderStateCache), MEMTAG_RENDER);
    stateCache = memory ? new (memory) RenderStateCache() : nullptr;
}

CRenderer::~CRenderer() {
    if (renderThread.Owns() && (this == &g_rendererInstance || iq::os::CurrentThreadId() == renderThreadId)) {
        // The game stops its render thread before it returns from main, so a static renderer whose thread runs
        // is being destroyed inside exit() (Xlib calls it on the render thread when the display goes): the
        // thread may be this very caller or stuck for good, and waiting for it would hang the exit. It is let
        // go with everything it uses; the process is ending.
        renderThread.Detach();
        return;
    }
    // A render thread still running gets its quit frame, so no thread outlives the renderer.
    if (renderThread.Owns()) {
        GetWritingFrameState()->quit = 1;
        EndFrame();
        workDone->Wait();
        renderThread.Join();
        threaded = 0;
    }
    if (stateCache) {
        stateCache->~RenderStateCache();
        g_memoryManager->Free(stateCache);
        stateCache = nullptr;
    }
    // Device objects belong to the device: a renderer destroyed without Shutdown still returns them.
    if (device || system) {
        Shutdown();
    }
    for (uint32_t i = 0; i < geometryTable.Count(); ++i) {
        geometryTable[i].FreeMemory();
    }
    ReleaseSyncQueries();
    ReleaseOcclusionQueries();
    delete workReady;
    delete workDone;
    DestroyLowLevelMutex(&fadeLock);
    DestroyLowLevelMutex(&lock);
}

void CRenderer::SetVignetteProperties(float a, float b, bool enable) {
    vignette.a = a;
    vignette.b = b;
    vignette.enable = enable ? 1 : 0;
}

void CRenderer::SetNoiseProperties(float a, float b, bool enable) {
    noise.a = a;
    noise.b = b;
    noise.enable = enable ? 1 : 0;
}

void CRenderer::SetMoodColor(bool enable, const Vec4& colorA, const Vec4& colorB) {
    moodColor.enable = enable ? 1 : 0;
    const float values[8] = {colorA.x, colorA.y, colorA.z, colorA.w, colorB.x, colorB.y, colorB.z, colorB.w};
    for (int i = 0; i < 8; ++i) {
        moodColor.values[i] = values[i];
    }
}

void CRenderer::SetMoodColorParams(float a, float b, float c, float d) {
    moodColorParams[0] = a;
    moodColorParams[1] = b;
    moodColorParams[2] = c;
    moodColorParams[3] = d;
}

void CRenderer::Sleep(uint32_t milliseconds) {
    if (sleepFunction) {
        sleepFunction(milliseconds);
    } else {
        iq::os::SleepMs(milliseconds);
    }
}
