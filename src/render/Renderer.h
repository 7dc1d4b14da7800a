// CRenderer: the renderer core: its tables, the two frame states, render commands and the end of frame.
#pragma once

// The renderer is one global object (g_renderer). Producers on the main thread append render items, records
// and commands to the *writing* frame state; CRenderer::EndFrame hands that state to the drawing thread (the
// "Render Thread", or the main thread itself when r_render_thread is off) and gives the main thread the other
// one. Geometry buffers, textures and device shaders are addressed by handles into fixed tables; handle 0 of
// each table is a default entry meaning "none".
//
// Render lists (ERenderList): 0 none; 1-5 geometry pass (2 weapon first, 3 sorted front to back, 5 decals);
// 6-11 composition (7, 6, 8..11); 12 flare occlusion; 13-18 translucents; 19 post-processing; 20-21 overlay;
// 22-24 HUD (23 2-D UI and text); 25 console; 26 sun shadow cascades; 27 local shadow maps; 28 off-screen.
//
// Threads: appends and EndFrame on the main thread only; commands are pushed under the renderer lock;
// RenderFrame and everything it calls on the drawing thread. The shell feeds the frame timer values with
// SetFrameTimes before EndFrame.

#include <cstdint>

#include "core/DynArray.h"
#include "core/LowLevelMutex.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Thread.h"
#include "render/RenderEvent.h"
#include "render/RenderFrameState.h"
#include "render/RenderItem.h"
#include "render/RenderRecords.h"

class CFontRes;

// Reads data\resource.cfg into the render scene's streaming patterns and texture classes.
void LoadResourceConfig();

// A fixed table of records addressed by handle: entries are constructed as they are appended and never removed.
template <typename T, uint32_t N>
class TRenderTable {
public:
    TRenderTable() = default;
    TRenderTable(const TRenderTable&) = delete;
    TRenderTable& operator=(const TRenderTable&) = delete;
    ~TRenderTable() { Clear(); }

    // The new entry's handle; -1 when the table is full.
    int32_t Append(const T& record) {
        if (count_ >= N) {
            return -1;
        }
        new (&Storage()[count_]) T(record);
        return int32_t(count_++);
    }
    T& operator[](uint32_t handle) { return Storage()[handle]; }
    const T& operator[](uint32_t handle) const { return Storage()[handle]; }
    uint32_t Count() const { return count_; }
    static constexpr uint32_t Capacity() { return N; }
    bool IsValid(uint32_t handle) const { return handle < count_; }
    void Clear() {
        for (uint32_t i = count_; i > 0; --i) {
            Storage()[i - 1].~T();
        }
        count_ = 0;
    }

private:
    T* Storage() { return reinterpret_cast<T*>(storage_); }
    const T* Storage() const { return reinterpret_cast<const T*>(storage_); }
    alignas(T) unsigned char storage_[sizeof(T) * N];
    uint32_t count_ = 0;
};

constexpr uint32_t kGeometryTableSize = 2048;
constexpr uint32_t kShaderTableSize = 10000;
constexpr uint32_t kTextureTableSize = 8192;
constexpr uint32_t kDynamicGeometryListSize = 16;
constexpr uint32_t kOcclusionQueryCount = 200;

// A texture whose mip bias fades towards 0 after it was loaded.
struct TextureFade {
    int32_t slot;
    float bias;
};

// The camera of the drawn frame, copied from the drawing frame state when a frame is drawn.
struct RenderCameraRecord {
    float matrices[7][16] = {};
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    float fieldOfView = 0.0f;
};

// The rectangle of the screen that is safe for HUD text, in 0..1 of the back buffer.
struct RenderSafeRegion {
    float left = 0.0f;
    float top = 0.0f;
    float right = 1.0f;
    float bottom = 1.0f;
};

class CRenderer {
public:
    CRenderer();
    ~CRenderer();
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;

    // ---- Frame states and appends (main thread) ----
    RenderFrameState* GetWritingFrameState() { return &frameStates[threaded ? frameIndex ^ 1u : frameIndex]; }
    RenderFrameState* GetDrawingFrameState() { return &frameStates[frameIndex]; }
    RenderItem* AddRenderItem() { return GetWritingFrameState()->AddRenderItem(); }
    AnimatixSurfaceRecord* AddAnimatixSurface(uint32_t* index) {
        return GetWritingFrameState()->AddAnimatixSurface(index);
    }

    // ---- Post-processing parameters (the scripts write the same blocks) ----
    void SetVignetteProperties(float a, float b, bool enable);
    void SetNoiseProperties(float a, float b, bool enable);
    void SetMoodColor(bool enable, const Vec4& colorA, const Vec4& colorB);
    void SetMoodColorParams(float a, float b, float c, float d);

    // ---- Start, frames and stop (RendererFrame.cpp) ----
    // Start-up from the system start-up: the render thread (r_render_thread, read only here), the I/O
    // thread, the adapter, the video mode, the window and the device. False when no device could be made.
    bool Init();
    // Reads data\resource.cfg, preloads thumbnails when asked and makes the built-in resources.
    void InitResources();
    // The frame timer values of the frame being ended (game time, game frame time, real frame time).
    void SetFrameTimes(float gameTime, float gameFrameTime, float realFrameTime);
    // Hands the writing frame state over (or draws it inline without the render thread).
    void EndFrame();
    // Appends a command to the writing frame state under the lock; create and release commands count
    // as pending work of the I/O thread.
    void PushRenderCommand(const RenderCommand& command);
    // Releases a geometry handle on the drawing thread (a dynamic one leaves the per-frame list first).
    void ReleaseResource(uint32_t geometryHandle);
    // Queues a 512 x 256 capture for a save game; nothing while one is pending.
    void RequestSaveThumbnail();
    // Queues the release of the held capture.
    void ReleaseCapture();
    // Stops the video, at once when the fade is 0 or less.
    void QueueVideoStop(float fade);
    // Queues the three post-processing groups of the drawing frame state as the capture parameters.
    void QueueCaptureParameters();
    // Queues the start of a video or play list (the name travels in the command's payload).
    void QueueVideoPlay(String name, bool firstOption, bool secondOption);
    // Sets quit, hands over one last frame, stops the I/O thread and waits for the render thread.
    void StopRenderThread();
    bool IsThreaded() const { return threaded != 0; }

    // Drawing thread.
    void RenderFrame();
    void ExecuteRenderCommands(const RenderCommand* commands, uint32_t count, const uint8_t* payload,
                               uint32_t payloadSize);
    void StashRenderCommands();
    void FlipFrameState();
    bool StartRenderThread();
    uint32_t RenderThreadProc();
    static uint32_t RenderThreadEntry(void* self);
    // The frame is skipped while a playing video's next frame is not due yet.
    bool VideoGateSkipsFrame();
    // keepFrame: swap the build and draw arrays of the per-frame dynamic buffers; else only empty the builds.
    void SwapDynamicGeometry(bool keepFrame);
    // The render scene's built-in textures and shader permutations (made by the render scene).
    void CreateBuiltinResources();

    // ---- Device (RendererDevice.cpp) ----
    void ProbeAdapter();
    void ApplyVideoMode(bool windowResized);
    void CreateWindow();
    void CreateOrResetDevice();
    void CheckDeviceLost();
    // The three event queries of the frame pacing.
    void CreateSyncQueries();
    void ResetDevice(bool recreate);
    void BeginScene();
    void EndSceneAndPresent(bool present);
    void Shutdown();
    void UpdateSafeRegion();
    const RenderSafeRegion& GetSafeRegion() const { return safeRegion; }
    void ClearTextureFades();
    // After a profile's configuration ran: an automatic texture quality (-1) becomes 1 with 512 to 1023 MB
    // of video memory, else 0.
    void ApplyAutoTextureQuality();
    // Switches driver stereo on or off (the window's stereo notification calls it); the driver's status.
    int32_t UpdateStereoActivation(uint8_t wanted);
    gfx::IDevice* GetDevice() { return device; }
    // The system a test hands in before Init (the renderer takes it over); null: chosen by IQ_GFX.
    void SetSystem(gfx::ISystem* system);

    // ---- Placeholders of later parts of the frame ----
    void SetupEyes();
    void DrawFrame(uint32_t drawFlags);
    void TakeScreenshot(uint32_t width, uint32_t height, bool supersample, uint32_t drawFlags, bool toFile,
                        uint16_t valueA, uint16_t valueB);
    void CaptureCubeMap(uint32_t size);

    // ---- Members ----
    // Display
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    uint32_t viewportWidth = 0;  // the render size
    uint32_t viewportHeight = 0;
    gfx::ISystem* system = nullptr;
    gfx::IDevice* device = nullptr;
    gfx::PresentParameters presentParameters;
    uint32_t adapterIndex = 0;
    uint32_t deviceAdapterIndex = 0;
    uint32_t vendor = 0;  // 0 other, 1 NVIDIA, 2 ATI
    uint32_t adapterMemoryMB = 256;
    bool fullscreen = false;
    bool deviceLost = false;
    RenderSafeRegion safeRegion;

    // Pending commands stashed while the device is lost.
    TDynArray<RenderCommand, TaggedAllocator<MEMTAG_RENDER>> pendingCommands;
    TDynArray<uint8_t, TaggedAllocator<MEMTAG_RENDER>> pendingPayload;

    // Tables
    TRenderTable<GeometryBuffer, kGeometryTableSize> geometryTable;
    TRenderTable<CShaderObject, kShaderTableSize> shaderTable;
    TRenderTable<TextureSlot, kTextureTableSize> textureTable;
    uint32_t dynamicGeometryCount = 0;
    uint32_t dynamicGeometry[kDynamicGeometryListSize] = {};
    TDynArray<TextureFade, TaggedAllocator<MEMTAG_DYNARRAY>> textureFades;
    // Guards the fade list: the I/O worker appends, the drawing thread walks, the main thread clears.
    CLowLevelMutex* fadeLock = nullptr;

    RenderTargetRecord renderTargets[kRenderTargetCount];
    gfx::ISurface* heldBackBuffer = nullptr;
    RenderStateCache* stateCache = nullptr;
    CLowLevelMutex* lock = nullptr;
    RenderFrameState frameStates[2];
    TDynArray<RenderItem*, TaggedAllocator<MEMTAG_RENDER>> renderLists[kRenderListCount];

    uint32_t frameIndex = 0;    // the drawing frame state
    uint32_t frameCounter = 0;  // frames ended
    uint32_t threaded = 0;      // 1 while the render thread runs
    iq::os::NativeThread renderThread;
    uint32_t renderThreadId = 0;
    CWaitableEvent* workReady = nullptr;
    CWaitableEvent* workDone = nullptr;
    bool inEndFrame = false;

    RenderCameraRecord camera;
    uint32_t eyeCount = 1;

    // Frame pacing ring of event queries.
    uint32_t syncIndex = 0;
    GpuQuery* syncQueries[3] = {};

    // Post-processing parameter blocks.
    struct {
        uint8_t enable = 0;
        float a = 0.6f;
        float b = 0.2f;
    } vignette;
    struct {
        uint8_t enable = 0;
        float a = 0.05f;
        float b = 1.0f;
    } noise;
    struct {
        uint8_t enable = 0;
        float values[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    } moodColor;
    float moodColorParams[4] = {1.0f, 1.0f, 1.0f, 300.0f};

    // Capture state.
    bool thumbnailPending = false;
    bool captureReady = false;
    TDynArray<uint8_t, TaggedAllocator<MEMTAG_RENDER>> heldCapture;
    uint32_t captureParameters[kCaptureParameterCount] = {};

    // Frame timer values fed by the shell.
    float pendingGameTime = 0.0f;
    float pendingGameFrameTime = 0.0f;
    float pendingRealFrameTime = 0.0f;

    // Sleeps of the device-lost path go through here so tests need not wait.
    void (*sleepFunction)(uint32_t milliseconds) = nullptr;

private:
    void Sleep(uint32_t milliseconds);
};

// The renderer. Points at the engine's one instance; tests may point it at their own for a while.
extern CRenderer* g_renderer;

// Fonts and text (placeholders until the font system is built).
bool InitFonts();
void ShutdownFonts();
CFontRes* GetFontRes(String name);
void DrawText(float x, float y, uint32_t color, const char* text, String fontName, bool snap, uint32_t list,
              float scale, float stereoDepth);
