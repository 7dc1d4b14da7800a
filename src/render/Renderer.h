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
// Threads: appends and EndFrame on the main thread only; commands are pushed under the renderer lock, and so
// are geometry registrations, which the Init Thread makes too; RenderFrame and everything it calls on the drawing
// thread. The shell feeds the frame timer values with
// SetFrameTimes before EndFrame.

#include <atomic>
#include <cstdint>

#include "core/DynArray.h"
#include "core/FileContainer.h"
#include "core/LowLevelMutex.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/WaitableEvent.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Thread.h"
#include "platform/window/Platform.h"
#include "render/DeferredLights.h"
#include "render/RenderFrameCopy.h"
#include "render/RenderFrameState.h"
#include "render/RenderItem.h"
#include "render/RenderRecords.h"
#include "render/ShadowMapCache.h"

class CFontRes;
class CShaderRes;
class CTextureRes;

// Reads data\resource.cfg into the render scene's streaming patterns and texture classes.
void LoadResourceConfig();

// A fixed table of records addressed by handle: entries are constructed as they are appended and never removed.
// Other threads read the table while one appends (the Init Thread registers geometry while the main and drawing
// threads walk it), so the count is published only once the entry is built; appenders on different threads hold
// the renderer lock.
template <typename T, uint32_t N>
class TRenderTable {
public:
    TRenderTable() = default;
    TRenderTable(const TRenderTable&) = delete;
    TRenderTable& operator=(const TRenderTable&) = delete;
    ~TRenderTable() { Clear(); }

    // The new entry's handle; -1 when the table is full.
    int32_t Append(const T& record) {
        const uint32_t count = m_count.load(std::memory_order_relaxed);
        if (count >= N) {
            return -1;
        }
        new (&Storage()[count]) T(record);
        m_count.store(count + 1, std::memory_order_release);
        return int32_t(count);
    }
    T& operator[](uint32_t handle) { return Storage()[handle]; }
    const T& operator[](uint32_t handle) const { return Storage()[handle]; }
    uint32_t Count() const { return m_count.load(std::memory_order_acquire); }
    static constexpr uint32_t Capacity() { return N; }
    bool IsValid(uint32_t handle) const { return handle < Count(); }
    void Clear() {
        for (uint32_t i = Count(); i > 0; --i) {
            Storage()[i - 1].~T();
        }
        m_count.store(0, std::memory_order_release);
    }

private:
    T* Storage() { return reinterpret_cast<T*>(m_storage); }
    const T* Storage() const { return reinterpret_cast<const T*>(m_storage); }
    alignas(T) unsigned char m_storage[sizeof(T) * N];
    std::atomic<uint32_t> m_count{0};
};

constexpr uint32_t kGeometryTableSize = 2048;
constexpr uint32_t kShaderTableSize = 10000;
constexpr uint32_t kTextureTableSize = 8192;
constexpr uint32_t kDynamicGeometryListSize = 16;
constexpr uint32_t kOcclusionQueryCount = 200;

// The bytes of a texture file read for decoding.
using TextureFileBytes = TDynArray<uint8_t, TaggedAllocator<MEMTAG_TEXTURE>>;

// A texture whose mip bias fades towards 0 after it was loaded.
struct TextureFade {
    int32_t slot;
    float bias;
};

// The camera of the drawn frame, copied from the drawing frame state by SetupEyes. Matrix triples are ordered
// eye 0, eye 1, mono.
struct RenderCameraRecord {
    // View, projection of eye 0, eye 1, mono, view-projection of eye 0, eye 1, mono (the frame state's order).
    float matrices[7][16] = {};
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    float fieldOfView = 0.0f;
    float inverseProjection[3][16] = {};
    float inverseViewProjection[3][16] = {};
    float decalProjection[3][16] = {};      // the projection with the decal depth bias
    float decalViewProjection[3][16] = {};  // view x decal projection
    float inverseView[16] = {};             // camera to world: rows are the camera axes and its position
    float screenMatrix[16] = {};            // two-dimensional drawing in pixels
    float eyePositions[2][3] = {};
    float nearClipRadii[2] = {};
    int32_t videoRect[4] = {};  // x, y, width, height
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    uint32_t renderWidth = 0;
    uint32_t renderHeight = 0;
    float renderScaleX = 1.0f;
    float renderScaleY = 1.0f;
    uint32_t scaledRenderWidth = 0;
    uint32_t scaledRenderHeight = 0;
};

// The part of the (possibly multi-display) mode in which the HUD and menus are placed, in pixels.
struct RenderSafeRegion {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Capability flags of the adapter, probed in this order.
enum ERenderCap : uint32_t {
    RENDER_CAP_RAWZ,
    RENDER_CAP_INTZ,
    RENDER_CAP_NULL_TARGET,
    RENDER_CAP_10BIT_COLOR,
    RENDER_CAP_ATI1,
    RENDER_CAP_ATI2,
    RENDER_CAP_DEPTH_BOUNDS,
    RENDER_CAP_RESZ,
    RENDER_CAP_16BIT_TARGET,
    RENDER_CAP_16F_TARGET,
    RENDER_CAP_16BIT_FILTER,
    RENDER_CAP_16F_FILTER,
    RENDER_CAP_16BIT_BLEND,
    RENDER_CAP_16F_BLEND,
    RENDER_CAP_COUNT
};

// One light-volume mesh: float4 vertices and 16-bit indices.
struct LightVolumeMesh {
    gfx::IVertexBuffer* vertexBuffer = nullptr;
    gfx::IIndexBuffer* indexBuffer = nullptr;
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    float enclosingScale = 0.0f;
};
constexpr uint32_t kLightVolumeCount = 8;
enum ELightVolumeShape : uint32_t {
    LIGHT_VOLUME_SPHERE = 0,
    LIGHT_VOLUME_CONE = 1,
    LIGHT_VOLUME_CAPSULE = 2,
    LIGHT_VOLUME_BOX = 7
};

// The built-in vertex declarations made with the device.
enum EBuiltinDeclaration : uint32_t {
    BUILTIN_DECL_POSITION4 = 0,     // light volumes
    BUILTIN_DECL_SCREEN_QUAD = 1,   // position + one float4 coordinate
    BUILTIN_DECL_TWO_COORDS = 2,    // position + two float4 coordinates
    BUILTIN_DECL_THREE_COORDS = 3,  // position + three float4 coordinates (six-rectangle triangle)
    BUILTIN_DECL_POSITION3 = 4,     // position only (the depth resolve's single point)
    BUILTIN_DECL_COUNT = 5
};

// Vertex layouts of the mesh and flare geometry buffers (32-byte vertices), ended by DeclEnd().
extern const gfx::VertexElement kStaticMeshVertexElements[];
extern const gfx::VertexElement kSkinnedMeshVertexElements[];
extern const gfx::VertexElement kFlareVertexElements[];

// One adapter of the display-mode tables.
struct VideoAdapterRecord {
    String name;
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
};

// One resolution of an adapter with its refresh rates (ascending; the first 0 ends the list).
struct VideoModeRecord {
    uint32_t adapter = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t refreshRates[31] = {};
    uint16_t spare = 0;
};
constexpr uint32_t kVideoModeRateCount = 31;

// Orders display modes by width, then height, then refresh rate: negative, 0 or positive.
int CompareDisplayModes(const gfx::DisplayMode& a, const gfx::DisplayMode& b);
// Bits per pixel of a texture format for memory estimates.
uint32_t GetFormatBitsPerPixel(uint32_t format);

// The display rectangles of a spanned (NVIDIA Surround) display: inclusive pixel rectangles.
struct SpannedDisplayRect {
    int32_t left, top, right, bottom;
};
class ISpannedDisplayProvider {
public:
    virtual ~ISpannedDisplayProvider() = default;
    // The display rectangles of the spanned mode of this size; false when the driver has none.
    virtual bool GetDisplayRects(uint32_t modeWidth, uint32_t modeHeight,
                                 TDynArray<SpannedDisplayRect, TaggedAllocator<MEMTAG_RENDER>>& out) = 0;
};
// One display of an AMD display group: its whole and its visible rectangle (x, y, width, height).
struct DisplayGroupEntry {
    int32_t rect[4];
    int32_t visibleRect[4];
    bool preferred;
};
class IDisplayGroupProvider {
public:
    virtual ~IDisplayGroupProvider() = default;
    // The displays of the group of the primary display; false when there is no active group.
    virtual bool GetActiveGroup(TDynArray<DisplayGroupEntry, TaggedAllocator<MEMTAG_RENDER>>& out) = 0;
};
// What the machine offers: neither driver library exists here, so both report "absent".
ISpannedDisplayProvider* GetSystemSpannedDisplayProvider();
IDisplayGroupProvider* GetSystemDisplayGroupProvider();

// What the renderer calls back into the shell and the script host, which it does not link: installed by the
// program's start-up, null in tests that do not need them.
struct RendererShellHooks {
    // Re-reads the game window's rectangle and centre for the mouse input.
    void (*updateWindowCenter)() = nullptr;
    // Whether the scripts' string table can answer yet.
    bool (*stringTableAvailable)() = nullptr;
    // The scripts' text of a localisation key.
    String (*localize)(const String& key) = nullptr;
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
    // Releases a shader pair: on the drawing thread after the frame it draws now while that thread runs (the
    // frame may still bind them), at once otherwise. Takes over the callers' references. With a shader-table
    // handle the entry's pointers are emptied there too, while they are still this pair: the drawing thread
    // reads the table's device objects, so only it (or a caller while it does not run) empties them.
    void ReleaseShaderPair(gfx::IVertexShader* vertexShader, gfx::IPixelShader* pixelShader, uint32_t shaderHandle = 0);
    // Blocks until the drawing thread has finished the frame handed over last (at once without it): until the
    // next EndFrame nothing of the renderer runs there, so the caller may release what that frame drew.
    void WaitForFrameDrawn();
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
    // The fades, the scene and the present of the drawing frame, between its two command passes.
    void DrawFrameAndPresent();
    // Which of a frame's commands run: the releases of textures and geometry wait until the frame that may
    // still draw them has been drawn, the rest run before it is drawn.
    enum class CommandPass { BeforeDraw, AfterDraw };
    void ExecuteRenderCommands(const RenderCommand* commands, uint32_t count, const uint8_t* payload,
                               uint32_t payloadSize, CommandPass pass);
    void StashRenderCommands();
    void FlipFrameState();
    bool StartRenderThread();
    uint32_t RenderThreadProc();
    static uint32_t RenderThreadEntry(void* self);
    // The frame is skipped while a playing video's next frame is not due yet.
    bool VideoGateSkipsFrame();
    // keepFrame: swap the build and draw arrays of the per-frame dynamic buffers; else only empty the builds.
    void SwapDynamicGeometry(bool keepFrame);
    // The writing frame would draw what the render thread drew last, on a device nobody watches, with the I/O
    // worker idle since: the end of frame need not hand it over. Called with the render thread idle.
    bool RepeatsHandedFrame(const RenderFrameState& writing);
    // Each per-frame dynamic buffer holds the vertices it handed over last.
    bool DynamicGeometryRepeats();
    // The render scene's built-in textures and shader permutations (made by the render scene).
    void CreateBuiltinResources();

    // ---- Device (RendererDevice.cpp, RendererWindow.cpp) ----
    // The adapter (clamped), vendor, memory, automatic texture quality and capability flags.
    void ProbeAdapter();
    // Creates the game window, or restyles and places the existing one.
    void CreateWindow();
    // Mode lists, present parameters, then a reset of the device or its creation with its objects.
    void CreateOrResetDevice();
    void CheckDeviceLost();
    // Releases and restores every device object around a device reset (or a new device when recreate).
    void ResetDevice(bool recreate);
    // Draws the "hud_restarting_video" image centred on a black screen and presents it.
    void ShowRestartingVideoImage();
    void BeginScene();
    // Does the back buffer's clear that BeginScene held, if it is still held (the drawing targets and the viewport
    // stay as they were).
    void FinishBackBufferClear();
    void Present();
    void EndSceneAndPresent(bool present);
    void SetViewportSize(uint32_t width, uint32_t height);
    void SetRenderViewport();
    void ClearTarget(uint32_t flags, uint32_t color);
    void SetDepthBounds(bool enable, float zmin, float zmax);
    // The device buffers of a geometry entry, retried once after dropping the streamed textures.
    bool CreateGeometryDeviceBuffers(GeometryBuffer& entry);
    // Copies whole vertex and index data into the entry's device buffers; a null source or buffer is skipped.
    void FillGeometryDeviceBuffers(const void* vertexData, GeometryBuffer& entry, const void* indexData);
    // Releases the full texture of every streamable slot.
    void ReleaseStreamedTextures();
    // Frees the device objects and the memory of every geometry entry (at shutdown).
    void FreeGeometryMemory();
    // Frees an entry's initial data blocks and both byte arrays.
    void FreeGeometryMemory(GeometryBuffer& entry);
    void Shutdown();
    void RestartVideo();
    bool HasCap(ERenderCap cap) const { return caps[cap]; }
    // Driver stereo does not exist here: the stereo variables go to 0 unless read-only.
    void SetupStereo();
    // ---- State cache and item drawing (RenderStateCache.cpp, DrawRenderItems.cpp) ----
    // Each sets only what differs from what the cache believes is bound, then stores the new value.
    void ApplyRasterState(const RasterState& state, RenderStateCache& cache);
    void ApplySamplerState(uint32_t stage, SamplerState* words, SamplerState word);
    // Binds a texture outside the slot system: the stage's slot handle becomes -1 and its bias 0.
    void BindTexture(SamplerState word, uint32_t stage, RenderStateCache& cache, gfx::IBaseTexture* texture);
    void BindShaderPair(const CShaderObject& shader, RenderStateCache& cache);
    void ApplyShaderSamplers(RenderStateCache& cache, const CShaderObject& shader);
    void BindGeometry(const GeometryBinding& binding, RenderStateCache& cache);
    void BindGeometryEntry(const GeometryBuffer& entry);
    static GeometryBinding MakeGeometryBinding(const GeometryBuffer& main, const GeometryBuffer* instance,
                                               uint32_t offset1);
    void SetInstanceCount(uint32_t count, RenderStateCache& cache);
    void ApplyRenderItemState(RenderStateCache& cache, const RenderItem& item, uint32_t firstInstance);
    // Draws the items in order for one pass (list number, stereo eye; layer mask -1 draws every item).
    void DrawRenderItems(RenderItem* const* items, uint32_t count, uint32_t list, uint32_t eye, uint32_t layerMask);
    // Screen-space draws from memory; each switches instancing off first.
    void DrawFullScreenTriangle(float uLeft, float vTop, float uRight, float vBottom, float sLeft, float tTop,
                                float sRight, float tBottom);
    void DrawFullScreenTriangle6(const float rectangles[24]);
    void DrawScreenQuad(float depth, float xA, float yA, float xB, float yB, float uA, float vA, float uB, float vB,
                        float sA, float tA, float sB, float tB);
    // ---- Off-screen steps of the item loop (OffscreenItemSteps.cpp) ----
    // Copies the scene behind an item (null: the whole viewport) into the scene-copy target and sets the
    // shader's clamp rectangle c64.
    void CopySceneBehindItem(uint32_t list, const RenderItem* item, uint32_t eye);
    // A run of refracting items draws into the half-size distortion target; its end composes it over the scene
    // and restores the list's depth and stencil states.
    void BeginRefractionGroup(uint32_t eye);
    void EndRefractionGroup(uint32_t list, uint32_t eye, const float boxMin[3], const float boxMax[3]);
    void ComposeRefraction(const float boxMin[3], const float boxMax[3], uint32_t eye);
    // Fills c28 (vertexConstant) and, when the record has content, draws its tree into the Animatix target and
    // fills c60-c63 (pixelConstants); false when the record has no content and pixelConstants is untouched.
    bool DrawAnimatixSurface(const AnimatixSurfaceRecord& record, uint32_t list, uint32_t eye, float vertexConstant[4],
                             float pixelConstants[16]);
    // Texture creation of "#..." names: "#rtAnimatixTarget" (exactly) becomes the Animatix target; false and
    // the slot unchanged for any other name.
    bool SetupAnimatixTargetTexture(TextureSlot& slot, const String& name);
    // The driver's RESZ copy of a multisampled depth target into a texture target; false (nothing done)
    // without the RESZ capability.
    bool ResolveDepthRESZ(uint32_t depthTarget, uint32_t textureTarget);
    // The sun's billboard over the scene colour; nothing when the sun is behind the eye.
    void DrawSunBillboard(uint32_t eye);
    // The distance from the eye to the corners of each eye's near plane, stored in the view.
    void ComputeNearClipRadii(RenderCameraRecord& view, float nearDistance);
    // The per-eye view-ray constants of the lighting (scaled for a smaller target).
    void SetViewRayConstants(bool exact, uint32_t eye, float scaleX, float scaleY);

    // The number of top mip levels a slot's file leaves out: its class's skip at the current texture quality
    // plus r_mip_cap, at most the file's mip count - 1.
    uint32_t GetTextureMipCap(const TextureSlot& slot) const;

    // ---- Texture slots (TextureSlots.cpp) ----
    // Describes a slot for a texture resource (its file's or built-in name), chooses its index and queues its
    // creation; a full table leaves the resource without a slot (handle 0).
    void CreateTextureSlot(CTextureRes* res, const String& name);
    // Rewrites the thumbnail cache files of an image file unless both are newer than it.
    void UpdateTextureThumbnail(const String& fileName);
    // The whole file (nothing for a render-target slot); false when it cannot be opened.
    bool ReadTextureFile(const TextureSlot* slot, const String& fileName, TextureFileBytes& out);
    // Creates the slot's full texture or thumbnail from file bytes; the bytes are freed in every case.
    bool CreateTextureFromMemory(uint32_t slot, TextureFileBytes& data, bool thumbnail);
    // The I/O thread's full texture load (job 17, streaming) and thumbnail load (job 33).
    bool ReloadTexture(uint32_t slot);
    bool LoadTextureThumbnail(uint32_t slot);
    // Width / height of the resource's image; 1 without a resource or a description.
    float GetTextureAspect(const CTextureRes* res) const;

    // ---- Texture streaming (TextureStreaming.cpp), drawing thread, once per drawn frame ----
    // Every slot's nearest distance back to "unused this frame" (FLT_MAX), the array sized to the table.
    void ResetTextureDistances();
    // Lowers a slot's nearest distance of this frame; handles outside the table are ignored.
    void NoteTextureDistance(uint32_t slot, float distance);
    // Requests in-range streamable textures without their full texture (nearest first) from the I/O thread and
    // evicts the oldest out-of-range full textures beyond r_tex_lru_size MB (job 128).
    void UpdateTextureStreaming();

    // ---- Geometry buffers (GeometryBuffers.cpp) ----
    // Creates a producer's buffer on the device and enters it; dynamic buffers join the per-frame list.
    // Handle 0 (refused, with a console warning) when the table or the list is full.
    uint32_t RegisterGeometryBuffer(const GeometryBuffer& buffer);
    // Enters a mesh's buffer without device data, at the mesh's old handle while that one is free.
    void PlaceGeometryBuffer(const GeometryBuffer& buffer, uint32_t* handle);
    // Copies an item's vertices into the ring of a dynamic buffer; the base vertex of the draw.
    uint32_t UploadDynamicVertices(GeometryBuffer& entry, uint32_t count, uint32_t first);
    // Device buffers of an entry, and for a static one its bytes from its file; false leaves it undrawable.
    bool CreateGeometryDeviceData(uint32_t handle);
    bool RefillGeometryBuffer(GeometryBuffer& entry, Ptr<CFileReaderContainer> reader);
    void ReleaseGeometryDeviceData(GeometryBuffer& entry);
    // Describes the device buffers of a static (.qlm) or skinned (.qls) mesh file of 32-byte vertices and
    // 16-bit indices, enters it at the mesh's handle (kept while its entry is free) and queues its creation.
    void QueueStaticMeshCreate(const String& fileName, uint32_t vertexCount, uint32_t indexCount,
                               uint32_t* deviceHandle);
    void QueueSkinnedMeshCreate(const String& fileName, uint32_t vertexCount, uint32_t indexCount,
                                uint32_t* deviceHandle);
    // The I/O thread's geometry jobs (create: job 5, release: job 10).
    static bool RunCreateGeometryJob(int32_t handle);
    static bool RunReleaseGeometryJob(int32_t handle);
    // Releases a handle's device data and arrays and frees the entry for the next placement; false for handle
    // 0 and handles outside the table.
    bool ReleaseGeometryBuffers(uint32_t handle);

    // Steps of a reset that other parts of the renderer own (RendererRestore.cpp).
    void ReleaseShaderDeviceData();
    // Releases the device shaders of a shader-table entry at once (the device goes away with its objects); the
    // entry and its handle stay.
    void ReleaseDeviceShader(uint32_t handle);
    void RestoreShaderDeviceData();
    void RestoreTextureSlot(uint32_t slot, bool fullTexture);
    // Binds the "video(RGB_INPUT)" shader pair.
    void BindVideoShader();

    // ---- Render targets (RenderTargets.cpp) ----
    void CreateRenderTargets();
    void CreateRenderTarget(RenderTargetRecord& record);
    void ReleaseRenderTarget(RenderTargetRecord& record);
    gfx::ISurface* GetDepthSurface(uint32_t eye, bool preferSupersampled);
    gfx::IBaseTexture* GetDepthTexture(uint32_t eye, bool preferSupersampled);
    void CreateVertexDeclarations();
    void ReleaseVertexDeclarations();
    // The light-volume meshes in their table slots, each made by its shape's function.
    void CreateLightVolumes();
    void CreateSphereVolume(gfx::IDevice* dev, LightVolumeMesh& record);
    void CreateConeVolume(gfx::IDevice* dev, LightVolumeMesh& record);
    void CreateCapsuleVolume(gfx::IDevice* dev, LightVolumeMesh& record);
    void CreateBoxVolume(gfx::IDevice* dev, LightVolumeMesh& record);

    // ---- Queries and device lifetime (RendererQueries.cpp) ----
    // The three event queries of the frame pacing.
    void CreateSyncQueries();
    void ReleaseSyncQueries();
    void CreateOcclusionQueries();
    // The slot owned by the key, else the least recently used slot not used in this or the previous
    // frame; null when every slot is that recent.
    OcclusionQuerySlot* AcquireOcclusionQuery(uint32_t ownerKey);
    void ReleaseOcclusionQueries();
    // Sync queries, light volumes, render targets and the occlusion pool.
    void ReleaseDeviceObjects();
    // The declarations, the device objects, the bindings, then the device and the system.
    void DestroyDevice();

    // ---- Display modes and video options (VideoModes.cpp, SafeRegion.cpp) ----
    // Rebuilds the adapter and mode tables and the four option lists; the chosen mode's rate closest to 60.
    uint32_t BuildVideoModeLists();
    int32_t BuildMonitorList();
    int32_t BuildFullscreenAspectList(uint32_t adapter);
    String BuildFullscreenModeList(uint32_t adapter, int32_t aspect);
    uint32_t BuildRefreshRateList(uint32_t adapter, int32_t aspect, const String& mode);
    static int32_t GetAspectClass(const VideoModeRecord& mode);
    // Corrects the adapter, mode and refresh rate of the present parameters to what the tables offer.
    void ValidateFullscreenMode();
    void ApplyVideoMode(bool clampToWindow);
    void GetWindowedBackBufferSize(uint32_t* width, uint32_t* height);
    // The size is the chosen adapter's desktop size (the mode list's default).
    bool IsDesktopSize(int32_t width, int32_t height);
    void UpdateSafeRegion();
    const RenderSafeRegion& GetSafeRegion() const { return safeRegion; }
    void ClearTextureFades();
    // After a profile's configuration ran: an automatic texture quality (-1) becomes 1 with 512 to 1023 MB
    // of video memory, else 0.
    void ApplyAutoTextureQuality();
    // Switches driver stereo on or off (the window's stereo notification calls it); the driver's status.
    int32_t UpdateStereoActivation(uint8_t wanted);
    // The device's present mode, for the video options page.
    bool IsFullscreen() const { return fullscreen; }
    uint32_t GetRefreshRate() const { return refreshRate; }
    // Stereo 3D can be switched on (a stereo driver is enabled).
    bool IsStereoAvailable() const { return stereoEnabledInDriver; }
    gfx::IDevice* GetDevice() { return device; }
    // The system a test hands in before Init (the renderer takes it over); null: chosen by IQ_GFX.
    void SetSystem(gfx::ISystem* system);

    // ---- Eyes and the frame's drawing order (RendererEyes.cpp, RendererDrawFrame.cpp) ----
    // Fills the camera record from the drawing frame state, the current mode and the safe region.
    void SetupEyes();
    // The decal projections (r_decals_z_bias added at row 2, column 2) and view x each of them.
    void ComputeDecalMatrices(RenderCameraRecord& view);
    // Inverses of the projections and view-projections, the camera-to-world matrix and the eye positions.
    void ComputeInverseMatrices(RenderCameraRecord& view);
    // Files, culls and sorts the drawing frame state's items and runs the passes per eye. Draw flags: bit 0
    // the weapon, bit 1 overlay, video and HUD, bit 2 the console.
    void DrawFrame(uint32_t drawFlags);
    // A frame without a level: the render area cleared as an empty scene would leave it, for the 2-D layers.
    void DrawSceneBackdrop(uint32_t eye);
    // Files the frame's items into the render lists and measures each texture's nearest distance.
    void FileRenderItems();
    // Sorts the lists as r_sort asks (list 8 by state key, 5/10/11 by object key, 13-15 and 3 by depth).
    void SortRenderLists();
    void SortByDepth(const float plane[4], uint32_t list);
    void SortByObjectKey(uint32_t list);
    void SortByStateKey(uint32_t list);
    static void ComputeStateKey(RenderItem& item);
    void DrawListAfterComposition(uint32_t eye);
    void SetDefaultRenderStates();
    // Vertex c0-c3 view-projection of the eye, c4-c6 view, c8-c11 projection of the eye, c15 camera and time.
    void SetCameraVertexConstants(int32_t eye);

    // ---- Geometry pass and deferred lighting (GeometryPass.cpp, DeferredLighting.cpp, LightSetup.cpp) ----
    // Builds and sorts the frame's light records (once per frame, before the geometry pass).
    void PrepareLights();
    // Normals (and linear depth), depth and stencil of the opaque lists; draw flag bit 0 draws the weapon.
    void RenderGeometryPass(uint32_t eye, uint32_t drawFlags);
    // Sun and ambient, local lights with their shadow maps and particle lights into the light buffers.
    void RenderLighting();
    void RenderShadowCascades(CascadeShadowInfo& info);
    void RenderDeferredLights(uint32_t eye, bool sunShadows, bool ambientCube, const CascadeShadowInfo& info);
    void DrawLightBatch(uint32_t count, const LightRenderRecord* records, uint32_t first, uint32_t eye);
    void DrawLightVolume(const uint8_t previousKey[8], const LightRenderRecord& record, uint32_t eye);
    void SetPointLightConstants(const LightRenderRecord& record, uint32_t eye);
    void SetSpotLightConstants(const LightRenderRecord& record, uint32_t eye);
    void SetTubeLightConstants(const LightRenderRecord& record, uint32_t eye);
    void SetAngleTubeLightConstants(const LightRenderRecord& record, uint32_t eye);
    void SetLightClipBoxConstants(const LightRenderRecord& record);
    void SetupPointLightVolume(LightRenderRecord& record);
    void SetupSpotLightVolume(LightRenderRecord& record);
    void SetupTubeLightVolume(LightRenderRecord& record);
    void SetupAngleTubeLightVolume(LightRenderRecord& record);
    void BindLightPassInputs(uint32_t eye);
    void RenderSpotLightShadowMap(const DeferredLightEntry& entry);
    void RenderPointLightShadowMap(const DeferredLightEntry& entry);
    // ---- Shadow maps kept from frame to frame (ShadowMapDrawing.cpp) ----
    // A hash of everything that drawing the caster reads: item, geometry, shaders, textures, constants.
    uint64_t HashShadowCaster(const RenderItem& item);
    // The cache's verdict on the frame's casters: true when the whole map is to be cleared and drawn, else
    // `dirty` holds each viewport's part to draw again.
    bool PlanShadowMap(CShadowMapCache& cache, uint64_t passKey, const ShadowMapViewport* viewports,
                       uint32_t viewportCount, RenderItem* const* items, uint32_t count, ShadowMapRect dirty[]);
    // Draws the casters of `list` in `layerMask` into the bound map: all of it when `whole`, else only `rect`,
    // which is cleared first and keeps every caster inside it.
    void DrawShadowCasters(bool whole, const ShadowMapRect& rect, RenderItem* const* items, uint32_t count,
                           uint32_t list, uint32_t layerMask);
    // The map local lights draw into: their own, so the sun's keeps its cascades for the next frame; the sun's
    // when theirs could not be made.
    RenderTargetRecord& LocalShadowTarget();
    void RenderParticleLights(uint32_t eye);
    // ---- Stereo: no device here has a stereo driver, so there is no eye to switch ----
    void SetActiveStereoEye(uint32_t eye);

    // ---- Shared constants (FrameConstants.cpp) ----
    // Fog (vertex c12, c13; pixel c41, c55..c59) and the depth range, from `fog` and the camera.
    void SetFrameConstants();
    // Pixel c70, c71 from the dissolve variables and the "dissolveMask" texture on stage 12.
    void SetDissolveConstants();

    // ---- Passes after the lighting (CompositionPasses.cpp); the pass mask's bit 0 draws the weapon ----
    void RenderComposition(uint32_t eye, uint32_t drawFlags);
    void RenderTranslucents(uint32_t eye, uint32_t drawFlags);
    void RenderOverlay(uint32_t eye);
    void RenderHud(uint32_t eye);
    void RenderConsole(uint32_t eye);
    // Writes a smaller (or same-size) depth buffer, and linear depth into the colour target when target 7 exists.
    // With `fill` false the device is left in the same state without the clear and the draw (nothing reads
    // the smaller depth this frame).
    void DownsampleDepth(const RenderTargetRecord& colorTarget, const RenderTargetRecord& sourceDepth,
                         gfx::IBaseTexture* sourceTexture, const RenderTargetRecord& destinationDepth,
                         uint32_t sourceWidth, uint32_t sourceHeight, uint32_t destinationWidth,
                         uint32_t destinationHeight, bool fill = true);

    // ---- Post-processing (PostProcessPasses.cpp, SunShafts.cpp) ----
    void RenderFxaa(uint32_t eye);
    void RenderSunShafts(uint32_t eye);
    // Expects the back buffer as colour target 0 with the render-size viewport.
    void RenderPostProcess(uint32_t drawFlags, uint32_t eye);
    // Two-pass blur of the top-left width x height region of the source (radius in pixels of a 1080-line image).
    void RenderBlur(RenderTargetRecord& source, RenderTargetRecord& temporary, uint32_t width, uint32_t height,
                    float radius);
    void RenderGlowSource(RenderTargetRecord& target, uint32_t width, uint32_t height);
    void RenderToneMapping(bool postProcessOn, gfx::ISurface* target, const RenderTargetRecord& scene,
                           const RenderTargetRecord& glow, const RenderTargetRecord& shafts, uint32_t quarterWidth,
                           uint32_t quarterHeight, uint32_t eye);
    void RenderDepthOfField(gfx::ISurface* target, const RenderTargetRecord& source);
    void RenderChromaticAberration(gfx::ISurface* target, const RenderTargetRecord& source, float amount);
    void RenderRadialBlur(gfx::ISurface* target, const RenderTargetRecord& source, float scale);
    void RenderScreenBlur(float amount);
    void RenderSunShaftMask(RenderTargetRecord& target, uint32_t width, uint32_t height, const float sun[2]);
    void RenderSunShaftImage(RenderTargetRecord& target, const RenderTargetRecord& mask, uint32_t width,
                             uint32_t height, const float sun[2], float fade);
    // Binds a built-in shader's pair; false (nothing bound) while the slot is empty.
    bool BindBuiltinShader(const CShaderRes* shader);

    // ---- Flares and fog (Flares.cpp) ----
    void DrawFlares();
    float UpdateFlareOcclusion(RenderFlareRecord& record, const float position[3], uint32_t* vertexCursor);
    void AddFlareSprite(const RenderFlareRecord& record, const float position[3], uint32_t* vertexCursor,
                        float visibility);
    // Registers the flare buffer (each time the device is made).
    void CreateFlareGeometry();
    // The fog lives in the frame states, not beside them: the setters write the writing frame's (under the
    // renderer lock, as the area scripts of a load call them on the loading thread), each flip carries it into
    // the next frame to write, and the drawing thread reads only the frame it draws.
    void SetFogProperties(uint32_t colour, float fogStart, float fogScale, float fogLimit);
    void SetFogHeightProperties(uint32_t colourA, uint32_t colourB, float heightA, float falloffA, float heightB,
                                float falloffB, float limitB);

    // ---- Captures (Screenshots.cpp) ----
    // Renders the view at width x height in passesX x passesY interleaved passes (optionally 16 samples each)
    // and saves it as PNG to the screenshots folder or into the held capture.
    void TakeScreenshot(uint32_t width, uint32_t height, bool toFile, uint32_t drawFlags, bool supersample,
                        uint32_t passesX, uint32_t passesY);
    void CaptureCubeMap(uint32_t size);
    // Recomputes view-projections, inverses, decal matrices and near-clip radii after a projection change.
    void RecomputeCameraMatrices();

    // ---- Members ----
    // Display. The sizes are the main thread's: it sets them at device creation, reset and mode change, while
    // the drawing thread is idle, and reads them any time (the world's cameras and lights); the drawing thread
    // only reads them. The screenshot and thumbnail captures draw at these sizes and change only the camera
    // record and the eye count, which are the drawing thread's. The cube-map capture (a developer command) still
    // draws its faces by changing them for its frame.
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
    bool caps[RENDER_CAP_COUNT] = {};
    bool fullscreen = false;
    bool windowFullscreen = false;  // what the window was last built for
    bool windowBuilt = false;
    bool deviceLost = false;
    uint32_t modeWidth = 0;
    uint32_t modeHeight = 0;
    uint32_t refreshRate = 0;
    uint32_t renderScaleX = 1;
    uint32_t renderScaleY = 1;
    uint32_t modeFormat = gfx::FMT_X8R8G8B8;  // the format display modes are enumerated in
    bool adapterLocked = false;               // keeps the adapter from following r_fullscreen_monitor
    bool stereoEnabledInDriver = false;
    bool stereoActive = false;
    RenderSafeRegion safeRegion;
    RendererShellHooks shellHooks;
    gfx::WindowHandle windowHandle = nullptr;  // the window layer's native window (null headless)
    // Device objects released by a reset, restored once it succeeds.
    TDynArray<uint32_t, TaggedAllocator<MEMTAG_RENDER>> restoreGeometry;
    TDynArray<uint32_t, TaggedAllocator<MEMTAG_RENDER>> restoreFullTextures;
    TDynArray<uint32_t, TaggedAllocator<MEMTAG_RENDER>> restoreThumbnails;
    // Decodes an image file into a one-level texture; null: the engine's own decoder.
    bool (*imageDecoder)(gfx::IDevice* device, const void* data, uint32_t size, gfx::ITexture** out) = nullptr;
    // Test seams: the video memory figure the probe reports (0: not measurable, the default stays), the
    // multi-display providers (null: the machine's own).
    uint32_t measuredAdapterMemoryMB = 0;
    ISpannedDisplayProvider* spannedDisplays = nullptr;
    IDisplayGroupProvider* displayGroups = nullptr;

    TDynArray<VideoAdapterRecord, TaggedAllocator<MEMTAG_RENDER>> videoAdapters;
    TDynArray<VideoModeRecord, TaggedAllocator<MEMTAG_RENDER>> videoModes;

    gfx::IVertexDeclaration* builtinDeclarations[BUILTIN_DECL_COUNT] = {};
    LightVolumeMesh lightVolumes[kLightVolumeCount];
    // The frame's local lights, sorted by key; emptied, not freed, each frame.
    TDynArray<LightRenderRecord, TaggedAllocator<MEMTAG_RENDER>> lightRecords;
    OcclusionQuerySlot occlusionQueries[kOcclusionQueryCount];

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
    // Guards the fade list: the I/O worker appends, the drawing thread walks it and removes the ended fades, the
    // main thread ends them all. A slot's lodBias is written by the drawing thread alone, which draws with it.
    CLowLevelMutex* fadeLock = nullptr;
    // Streaming state of the drawing thread: nearest distance per slot this frame, the slots whose resident
    // full texture was not needed (oldest first) and the bytes of that list that were kept (a statistic).
    TDynArray<float, TaggedAllocator<MEMTAG_RENDER>> textureDistances;
    TDynArray<int32_t, TaggedAllocator<MEMTAG_RENDER>> outOfRangeTextures;
    uint64_t outOfRangeBytes = 0;

    RenderTargetRecord renderTargets[kRenderTargetCount];
    // The local lights' shadow map, beside the sun's (target 0), and what each map holds from the last frame.
    RenderTargetRecord localShadowMap;
    CShadowMapCache sunShadowCache;
    CShadowMapCache localShadowCache;
    TDynArray<uint64_t, TaggedAllocator<MEMTAG_RENDER>> shadowCasterHashes;
    // While set, every item drawn keeps inside casterClip (DrawShadowCasters).
    bool clipCasters = false;
    ShadowMapRect casterClip;
    gfx::ISurface* heldBackBuffer = nullptr;
    // A one-eye scene's post-processing writes every pixel of the back buffer it covers: the colour clear of the
    // scene's start waits for it, and happens only where the post-processing turns out not to cover the buffer.
    bool backBufferClearHeld = false;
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
    // The front-end frame handed over last (main thread), and the I/O worker's work count as the render thread
    // began drawing it: while the count still reads the same, the worker has done nothing since, nor while the
    // frame was drawn (the texture streaming asked for nothing). Read by the main thread once the render thread
    // is idle.
    RenderFrameCopy handedFrame;
    uint32_t drawnWorkStart = 0;
    uint32_t repeatedFrames = 0;  // frames ended without a hand-over, as they repeated the last one

    RenderCameraRecord camera;
    uint32_t eyeCount = 1;
    // Flares.
    uint32_t flareGeometry = 0;
    // Device shader handles of the flare permutations (index: occlusion-tested 1, shader parameter 2,
    // additive 64) and of the occlusion test; 0 until the render scene makes them.
    uint32_t flareShaders[128] = {};
    uint32_t flareOcclusionShader = 0;
    // Test hook of the captures: called after every DrawFrame of a capture pass (the device draws nothing).
    void (*capturePassHook)(CRenderer& renderer, uint32_t passX, uint32_t passY, uint32_t sample) = nullptr;
    // Where screenshots go ("<user>/screenshots" when empty).
    String screenshotFolder;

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

    // Capture state. The render thread publishes a capture by raising captureReady (release) after
    // heldCapture is filled; the saving thread reads the flag (acquire) before the bytes. The release command
    // is queued by the main thread, so the command order rules out a capture after it.
    std::atomic<bool> thumbnailPending{false};
    std::atomic<bool> captureReady{false};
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

// Whether any pattern occurs in the slot's name (backslash separators, case-sensitive).
bool TextureNameMatchesAny(const TextureSlot& slot, const TDynArray<String>& patterns);

// The vertices {x, y, z, u, v, s, t} of the full-screen triangle and of the screen quad (a fan).
void MakeFullScreenTriangle(float out[3][7], float uLeft, float vTop, float uRight, float vBottom, float sLeft,
                            float tTop, float sRight, float tBottom);
void MakeScreenQuad(float out[4][7], float depth, float xA, float yA, float xB, float yB, float uA, float vA, float uB,
                    float vB, float sA, float tA, float sB, float tB);

// The thumbnail cache paths of an image file ("<data>\\thumbs\\<base>.thumb" and ".info"); false for a name
// without a "." or a folder separator.
bool MakeThumbnailPaths(const String& fileName, String* thumbnailPath, String* infoPath);
// The thumbnail's reduction factor and the top DDS levels its decoding leaves out.
void ComputeThumbnailReduction(uint32_t width, uint32_t height, uint32_t depth, uint32_t* factor, uint32_t* skip);
// Installs the texture jobs of the I/O thread (jobs 17 and 33) unless a test put its own.
void RegisterTextureJobHandlers();

// Creates a one-level texture of an image file's own size and format from its bytes; false when it cannot.
bool CreateTextureFromFileInMemory(gfx::IDevice* device, const void* data, uint32_t size, gfx::ITexture** out);

// The renderer. Points at the engine's one instance; tests may point it at their own for a while.
extern CRenderer* g_renderer;

// Fonts and text (FontRes.cpp, TextDrawing.cpp).
bool InitFonts();
void ShutdownFonts();
CFontRes* GetFontRes(const String& name);
void DrawText(float x, float y, uint32_t color, const char* text, const String& fontName, bool snap, uint32_t list,
              float scale, float stereoDepth);
