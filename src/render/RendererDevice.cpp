// The renderer's device steps: adapter probe, device creation and reset, loss, scenes, geometry buffers, shutdown.
#include <cstring>

#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/VideoPlayer.h"
#include "resources/AsyncIOThread.h"

namespace RendererDeviceLocal {

// One capability flag: the format check, and the flag that must already be set (or RENDER_CAP_COUNT).
struct CapabilityCheck {
    uint32_t usage;
    uint32_t resourceType;
    uint32_t format;
    uint32_t needs;
};

// Entry i decides caps[i], so the order must follow the RENDER_CAP_ values. The last four entries
// read a flag found earlier in the same ProbeAdapter loop, so the two render-target entries they
// name have to stay ahead of them.
constexpr CapabilityCheck kCapabilityChecks[RENDER_CAP_COUNT] = {
    {gfx::USAGE_DEPTHSTENCIL, gfx::RTYPE_SURFACE, gfx::FMT_RAWZ, RENDER_CAP_COUNT},
    {gfx::USAGE_DEPTHSTENCIL, gfx::RTYPE_SURFACE, gfx::FMT_INTZ, RENDER_CAP_COUNT},
    {gfx::USAGE_RENDERTARGET, gfx::RTYPE_SURFACE, gfx::FMT_NULL, RENDER_CAP_COUNT},
    {gfx::USAGE_RENDERTARGET, gfx::RTYPE_SURFACE, gfx::FMT_A2R10G10B10, RENDER_CAP_COUNT},
    {0, gfx::RTYPE_TEXTURE, gfx::FMT_ATI1, RENDER_CAP_COUNT},
    {0, gfx::RTYPE_TEXTURE, gfx::FMT_ATI2, RENDER_CAP_COUNT},
    {0, gfx::RTYPE_SURFACE, gfx::FMT_NVDB, RENDER_CAP_COUNT},
    {0, gfx::RTYPE_SURFACE, gfx::FMT_RESZ, RENDER_CAP_COUNT},
    {gfx::USAGE_RENDERTARGET, gfx::RTYPE_SURFACE, gfx::FMT_A16B16G16R16, RENDER_CAP_COUNT},
    {gfx::USAGE_RENDERTARGET, gfx::RTYPE_SURFACE, gfx::FMT_A16B16G16R16F, RENDER_CAP_COUNT},
    {gfx::USAGE_QUERY_FILTER, gfx::RTYPE_TEXTURE, gfx::FMT_A16B16G16R16, RENDER_CAP_16BIT_TARGET},
    {gfx::USAGE_QUERY_FILTER, gfx::RTYPE_TEXTURE, gfx::FMT_A16B16G16R16F, RENDER_CAP_16F_TARGET},
    {gfx::USAGE_QUERY_POSTPIXELSHADER_BLENDING, gfx::RTYPE_TEXTURE, gfx::FMT_A16B16G16R16, RENDER_CAP_16BIT_TARGET},
    {gfx::USAGE_QUERY_POSTPIXELSHADER_BLENDING, gfx::RTYPE_TEXTURE, gfx::FMT_A16B16G16R16F, RENDER_CAP_16F_TARGET},
};

constexpr uint32_t kDeviceBehaviourFlags = gfx::CREATE_MULTITHREADED | gfx::CREATE_PUREDEVICE |
                                           gfx::CREATE_HARDWARE_VERTEXPROCESSING |
                                           gfx::CREATE_DISABLE_DRIVER_MANAGEMENT_EX;

// The screen-quad vertex of the restart image: position and one float4 texture coordinate.
struct RestartQuadVertex {
    float x, y, z;
    float u, v, s, t;
};

}  // namespace RendererDeviceLocal

// The adapter's video memory in megabytes. Neither DirectDraw nor WMI exists here: the measurement fails
// and the caller keeps its default.
static bool QueryAdapterMemory(uint32_t measured, uint32_t* megabytes) {
    if (measured == 0) {
        return false;
    }
    *megabytes = measured;
    return true;
}

// Takes over the caller's reference: the new pointer is stored without adding one. ProbeAdapter
// creates a system only when none is held.
void CRenderer::SetSystem(gfx::ISystem* newSystem) {
    gfx::SafeRelease(system);
    system = newSystem;
}

void CRenderer::ProbeAdapter() {
    if (!system) {
        system = gfx::CreateSystem();
    }
    if (!system) {
        return;
    }
    const uint32_t count = system->GetAdapterCount();
    if (count == 0) {
        return;
    }
    // count is at least 1 here, so count - 1 cannot wrap. With two adapters a configured index of
    // 5 becomes 1.
    if (adapterIndex > count - 1) {
        adapterIndex = count - 1;
    }
    for (uint32_t a = 0; a < count; ++a) {
        gfx::AdapterIdentifier id;
        if (a == adapterIndex && gfx::Succeeded(system->GetAdapterIdentifier(a, &id))) {
            vendor = std::strstr(id.description, "NVIDIA") ? 1 : std::strstr(id.description, "ATI") ? 2 : 0;
        }
    }
    QueryAdapterMemory(measuredAdapterMemoryMB, &adapterMemoryMB);
    ApplyAutoTextureQuality();
    for (uint32_t i = 0; i < RENDER_CAP_COUNT; ++i) {
        const RendererDeviceLocal::CapabilityCheck& check = RendererDeviceLocal::kCapabilityChecks[i];
        // A dependent flag needs both halves: if the A16B16G16R16F render target check failed,
        // filtering of that format is reported as absent even when its own query succeeds.
        caps[i] = gfx::Succeeded(system->CheckDeviceFormat(adapterIndex, gfx::DEVTYPE_HAL, gfx::FMT_X8R8G8B8,
                                                           check.usage, check.resourceType, check.format)) &&
                  (check.needs == RENDER_CAP_COUNT || caps[check.needs]);
    }
    // Shader permutations are named after the depth format they read (GetShaderCapsMode).
    SetShaderDepthFormatSupport(caps[RENDER_CAP_INTZ], caps[RENDER_CAP_RAWZ]);
    // Driver stereo is absent: both flags stay clear.
    stereoEnabledInDriver = false;
    stereoActive = false;
}

void CRenderer::SetupStereo() {
    if (!stereoEnabledInDriver) {
        r_stereo_enable.TrySetInt(0);
        r_stereo_eye_separation.TrySetFloat(0.0f);
        r_stereo_separation.TrySetFloat(0.0f);
    }
}

// Returns 0 when nothing had to change or the switch was handled. The equality test comes first,
// so switching off what is already off returns 0 even without a driver.
int32_t CRenderer::UpdateStereoActivation(uint8_t wanted) {
    if ((wanted != 0) == stereoActive) {
        return 0;
    }
    // Asking the driver whether stereo is on fails without a stereo driver: that error goes back as it is.
    constexpr int32_t kStereoDriverError = -1;
    if (!stereoEnabledInDriver) {
        return kStereoDriverError;
    }
    // Stereo is held to fullscreen at 120 Hz. A request to switch it on at 60 Hz becomes off and
    // still returns 0, so the outcome shows in stereoActive.
    if (!fullscreen || refreshRate != 120) {
        wanted = 0;
    }
    stereoActive = wanted != 0;
    r_stereo_enable.TrySetInt(stereoActive ? 1 : 0);
    return 0;
}

// Builds presentParameters from the current settings, then resets the device if there is one and
// creates it otherwise. ResetDevice reads the same member again when CheckDeviceLost calls it.
void CRenderer::CreateOrResetDevice() {
    const uint32_t closestTo60 = BuildVideoModeLists();
    if (!system) {
        return;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    GetWindowedBackBufferSize(&width, &height);
    // Direct3D 9 requires a refresh rate of 0 in windowed mode. In fullscreen a configured rate
    // wins; with refreshRate 0 and a closest listed rate of 59, the device gets 59.
    const uint32_t rate = fullscreen ? (refreshRate != 0 ? refreshRate : closestTo60) : 0;

    gfx::PresentParameters& pp = presentParameters;
    pp = gfx::PresentParameters();
    pp.backBufferWidth = width;
    pp.backBufferHeight = height;
    pp.backBufferFormat = gfx::FMT_X8R8G8B8;
    pp.backBufferCount = fullscreen && r_tripple_buffering.intValue ? 2 : 1;
    pp.multiSampleType = 0;
    pp.swapEffect = gfx::SWAPEFFECT_DISCARD;
    // Our devices draw into the window they are given, windowed or not.
    pp.deviceWindow = windowHandle;
    pp.windowed = !fullscreen;
    pp.enableAutoDepthStencil = false;
    pp.fullScreenRefreshRate = rate;
    pp.presentationInterval = r_vsync.intValue ? gfx::kPresentIntervalOne : gfx::kPresentIntervalImmediate;
    if (fullscreen) {
        ValidateFullscreenMode();
    }

    if (device) {
        // A device belongs to the adapter it was created on, so a changed adapterIndex calls for a
        // new device where a plain reset would do otherwise.
        ResetDevice(adapterIndex != deviceAdapterIndex);
        deviceLost = !device || !gfx::Succeeded(device->TestCooperativeLevel());
    } else if (gfx::Succeeded(system->CreateDevice(adapterIndex, gfx::DEVTYPE_HAL, windowHandle,
                                                   RendererDeviceLocal::kDeviceBehaviourFlags, &pp, &device)) &&
               device) {
        deviceAdapterIndex = adapterIndex;
        SetupStereo();
        SetDefaultRenderStates();
        CreateVertexDeclarations();
        CreateRenderTargets();
        CreateFlareGeometry();
    } else {
        device = nullptr;
    }
    UpdateSafeRegion();
}

void CRenderer::CheckDeviceLost() {
    if (!device) {
        return;
    }
    const gfx::Result level = device->TestCooperativeLevel();
    deviceLost = false;
    if (level == gfx::kErrDeviceLost) {
        // A lost device cannot be reset yet. Waiting a second on the calling thread keeps repeated
        // calls from polling at full speed.
        Sleep(1000);
        deviceLost = true;
    } else if (level == gfx::kErrDeviceNotReset) {
        ResetDevice(false);
        deviceLost = !device || !gfx::Succeeded(device->TestCooperativeLevel());
    }
}

// Direct3D 9 refuses a reset while default-pool resources exist, so this releases them, notes in
// three lists what has to come back, resets or recreates the device and then rebuilds from the
// lists. The lists are cleared only after the rebuild, so handles noted before a failed reset are
// still there for a later one that succeeds.
void CRenderer::ResetDevice(bool recreate) {
    g_asyncIOThread.Pause();
    for (uint32_t handle = 0; handle < geometryTable.Count(); ++handle) {
        GeometryBuffer& g = geometryTable[handle];
        if (g.vertexBuffer || g.indexBuffer || g.declaration) {
            gfx::SafeRelease(g.vertexBuffer);
            gfx::SafeRelease(g.indexBuffer);
            gfx::SafeRelease(g.declaration);
            // A static buffer loses its contents, so it is marked as not drawable. A dynamic one
            // keeps its mark, and CreateGeometryDeviceBuffers fills it from the initial data if
            // there is some.
            if (!g.dynamic) {
                g.drawable = 0;
            }
            restoreGeometry.Add(handle);
        }
    }
    for (uint32_t slot = 0; slot < textureTable.Count(); ++slot) {
        TextureSlot& t = textureTable[slot];
        if (t.name.IsEmpty()) {
            continue;
        }
        if (t.thumbnail) {
            gfx::SafeRelease(t.thumbnail);
            restoreThumbnails.Add(slot);
        }
        // Every full texture goes with the device; the fixed and background ones come back here, the streamed
        // ones when the streaming decision asks for them again.
        if (t.fullTexture) {
            gfx::SafeRelease(t.fullTexture);
            t.sizeBytes = 0;
            if (!t.streamable || t.background) {
                restoreFullTextures.Add(slot);
            }
        }
    }
    ReleaseVertexDeclarations();
    ReleaseDeviceObjects();

    if (recreate) {
        // Shader objects belong to the device, so they are let go before it and rebuilt on the new
        // one. A plain reset keeps them, which is why only this branch handles them.
        ReleaseShaderDeviceData();
        gfx::SafeRelease(device);
        if (!system ||
            !gfx::Succeeded(system->CreateDevice(adapterIndex, gfx::DEVTYPE_HAL, windowHandle,
                                                 RendererDeviceLocal::kDeviceBehaviourFlags, &presentParameters,
                                                 &device)) ||
            !device) {
            device = nullptr;
            return;
        }
        deviceAdapterIndex = adapterIndex;
        SetupStereo();
        RestoreShaderDeviceData();
        // A new device holds its own defaults, not what the state cache believes is bound.
        SetDefaultRenderStates();
    } else if (!device || !gfx::Succeeded(device->Reset(&presentParameters))) {
        // The worker stays paused until a later reset succeeds.
        return;
    }

    // The declarations come first because the restart image is drawn with one of them. The image
    // is shown before the targets, geometry and textures are rebuilt, so it is on screen during
    // the slow part.
    CreateVertexDeclarations();
    ShowRestartingVideoImage();
    CreateRenderTargets();
    for (uint32_t handle : restoreGeometry) {
        CreateGeometryDeviceData(handle);
    }
    for (uint32_t slot : restoreFullTextures) {
        RestoreTextureSlot(slot, true);
    }
    for (uint32_t slot : restoreThumbnails) {
        RestoreTextureSlot(slot, false);
    }
    restoreGeometry.Clear();
    restoreFullTextures.Clear();
    restoreThumbnails.Clear();
    g_asyncIOThread.Resume();
}

// Loads, decodes, draws and presents one picture as a frame of its own, so it must be called
// outside a scene. Anything missing, from the package entry to a decodable image, ends it
// silently.
void CRenderer::ShowRestartingVideoImage() {
    if (!device || !g_fileSystem) {
        return;
    }
    const String path = g_fileSystem->FindPackageName(String("hud_restarting_video"));
    if (path.IsEmpty()) {
        return;
    }
    Ptr<CFileReaderContainer> file = g_fileSystem->OpenFile(path);
    if (!file) {
        return;
    }
    if (!file->file) {
        return;
    }
    const int size = file->file->GetSize();
    if (size <= 0) {
        return;
    }
    TDynArray<uint8_t, TaggedAllocator<MEMTAG_RENDER>> bytes;
    if (!bytes.Resize(uint32_t(size)) || file->file->Read(bytes.Data(), size) != size) {
        return;
    }
    gfx::ITexture* texture = nullptr;
    const bool decoded = imageDecoder ? imageDecoder(device, bytes.Data(), uint32_t(size), &texture)
                                      : CreateTextureFromFileInMemory(device, bytes.Data(), uint32_t(size), &texture);
    if (!decoded || !texture) {
        return;
    }
    gfx::SurfaceDesc desc;
    texture->GetLevelDesc(0, &desc);
    device->BeginScene();
    SetViewportSize(presentParameters.backBufferWidth, presentParameters.backBufferHeight);
    device->Clear(gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device->SetTexture(0, texture);
    // These states keep leftovers of the last frame from hiding the quad: no scissor, depth,
    // stencil or blending, and no culling, so its winding does not matter.
    device->SetRenderState(gfx::RS_SCISSORTESTENABLE, 0);
    device->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    device->SetRenderState(gfx::RS_ZENABLE, 0);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    BindVideoShader();
    const float bw = float(presentParameters.backBufferWidth ? presentParameters.backBufferWidth : 1);
    const float bh = float(presentParameters.backBufferHeight ? presentParameters.backBufferHeight : 1);
    // Clip space spans 2 units across the back buffer, so a half extent of width / bw units is the image's
    // own pixel size (width / (2 * bw) would show it at half size).
    const float hx = float(desc.width) / bw;
    const float hy = float(desc.height) / bh;
    // A fan from the top-left corner; v runs downwards while clip-space y runs up.
    const RendererDeviceLocal::RestartQuadVertex quad[4] = {{-hx, hy, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                                                            {hx, hy, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
                                                            {hx, -hy, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                                                            {-hx, -hy, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f}};
    device->SetVertexDeclaration(builtinDeclarations[BUILTIN_DECL_SCREEN_QUAD]);
    device->DrawPrimitiveUP(gfx::PT_TRIANGLEFAN, 2, quad, sizeof(quad[0]));
    // The device holds a reference to a bound texture; unbinding it lets the Release below free
    // the image.
    device->SetTexture(0, nullptr);
    device->EndScene();
    Present();
    texture->Release();
}

void CRenderer::BeginScene() {
    if (!device) {
        return;
    }
    device->BeginScene();
    gfx::SafeRelease(heldBackBuffer);
    device->GetBackBuffer(&heldBackBuffer);
    if (heldBackBuffer) {
        device->SetRenderTarget(0, heldBackBuffer);
    }
    const RenderFrameState* frame = GetDrawingFrameState();
    // With one eye and a scene to draw, the colour clear is put off, since DrawFrame composes the
    // scene in other targets first. Two eyes or an empty scene clear at once.
    backBufferClearHeld = heldBackBuffer && eyeCount == 1 && frame && !frame->noScene;
    for (uint32_t eye = 0; eye < eyeCount; ++eye) {
        device->SetDepthStencilSurface(GetDepthSurface(eye, true));
        SetRenderViewport();
        // With r_fsaa set only colour is cleared here. If the colour clear is held as well, flags
        // ends up 0 and Clear is not called at all.
        uint32_t flags = r_fsaa.intValue ? uint32_t(gfx::CLEAR_TARGET)
                                         : uint32_t(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL);
        if (backBufferClearHeld) {
            flags &= ~uint32_t(gfx::CLEAR_TARGET);
        }
        if (flags) {
            device->Clear(flags, 0xFF000000u, 1.0f, 0);
        }
    }
}

// Makes up the colour clear BeginScene put off. It may be called at different points of a scene:
// the flag is dropped first, so the clear happens at most once a frame, and the bound target is
// put back afterwards.
void CRenderer::FinishBackBufferClear() {
    if (!backBufferClearHeld) {
        return;
    }
    backBufferClearHeld = false;
    if (!device || !heldBackBuffer) {
        return;
    }
    gfx::ISurface* target = nullptr;
    device->GetRenderTarget(0, &target);
    gfx::Viewport viewport{};
    const bool restoreViewport = gfx::Succeeded(device->GetViewport(&viewport));
    device->SetRenderTarget(0, heldBackBuffer);
    SetRenderViewport();
    device->Clear(gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device->SetRenderTarget(0, target);
    gfx::SafeRelease(target);
    // SetRenderTarget sets the viewport to the whole new target, so the old viewport has to be
    // restored after the target, not before.
    if (restoreViewport) {
        device->SetViewport(&viewport);
    }
}

void CRenderer::Present() {
    if (!device) {
        return;
    }
    if (!fullscreen && r_windowed_fixed_backbuffer.intValue) {
        // The back buffer covers the virtual screen; the window shows its client part.
        const iq::window::SPlatformRect client = iq::window::GetPlatform().GetGameClientRect();
        const gfx::Rect source{0, 0, client.Width(), client.Height()};
        device->Present(&source);
    } else {
        device->Present(nullptr);
    }
}

// The held clear comes before EndScene, while heldBackBuffer is still valid. With present false
// the scene is closed without being shown.
void CRenderer::EndSceneAndPresent(bool present) {
    if (!device) {
        return;
    }
    FinishBackBufferClear();
    device->EndScene();
    if (present) {
        Present();
    }
    // An open reference to the back buffer would make the next device reset fail.
    gfx::SafeRelease(heldBackBuffer);
}

void CRenderer::SetViewportSize(uint32_t width, uint32_t height) {
    if (device) {
        const gfx::Viewport viewport{0, 0, width, height, 0.0f, 1.0f};
        device->SetViewport(&viewport);
    }
}

void CRenderer::SetRenderViewport() { SetViewportSize(viewportWidth, viewportHeight); }

void CRenderer::ClearTarget(uint32_t flags, uint32_t color) {
    if (device) {
        device->Clear(flags, color, 1.0f, 0);
    }
}

// Direct3D 9 has no depth bounds state; the driver takes them through the adaptive tessellation
// states, with the NVDB code in X as the switch and the limits in Z and W. If one of the four
// conditions fails, X becomes 0 and the test is off.
void CRenderer::SetDepthBounds(bool enable, float zmin, float zmax) {
    if (!device) {
        return;
    }
    if (caps[RENDER_CAP_DEPTH_BOUNDS] && r_caps_nvdb.intValue && enable && r_depth_bounds.intValue) {
        uint32_t minBits = 0;
        uint32_t maxBits = 0;
        // SetRenderState takes a 32-bit integer, so the float's bits are passed unchanged: 0.5
        // goes in as 0x3F000000.
        std::memcpy(&minBits, &zmin, 4);
        std::memcpy(&maxBits, &zmax, 4);
        device->SetRenderState(gfx::RS_ADAPTIVETESS_X, gfx::FMT_NVDB);
        device->SetRenderState(gfx::RS_ADAPTIVETESS_Z, minBits);
        device->SetRenderState(gfx::RS_ADAPTIVETESS_W, maxBits);
    } else {
        device->SetRenderState(gfx::RS_ADAPTIVETESS_X, 0);
    }
}

// Makes the buffers an entry still lacks. A part with 0 bytes or an existing buffer counts as
// done, so the call can be repeated after a partial failure. False means a needed buffer could not
// be made even after the streamed textures were given up.
bool CRenderer::CreateGeometryDeviceBuffers(GeometryBuffer& entry) {
    if (!device) {
        return false;
    }
    const uint32_t vertexUsage = gfx::USAGE_WRITEONLY | (entry.dynamic ? uint32_t(gfx::USAGE_DYNAMIC) : 0u);
    auto createVertices = [&]() {
        return entry.vertexBytes == 0 || entry.vertexBuffer ||
               gfx::Succeeded(
                   device->CreateVertexBuffer(entry.vertexBytes, vertexUsage, gfx::POOL_DEFAULT, &entry.vertexBuffer));
    };
    auto createIndices = [&]() {
        return entry.indexBytes == 0 || entry.indexBuffer ||
               gfx::Succeeded(device->CreateIndexBuffer(entry.indexBytes, gfx::USAGE_WRITEONLY, gfx::FMT_INDEX16,
                                                        gfx::POOL_DEFAULT, &entry.indexBuffer));
    };
    if (!createVertices()) {
        // Cleared so that the second attempt does not take a leftover pointer for an existing
        // buffer.
        entry.vertexBuffer = nullptr;
        ReleaseStreamedTextures();
        if (!createVertices()) {
            entry.vertexBuffer = nullptr;
            return false;
        }
    }
    if (!createIndices()) {
        entry.indexBuffer = nullptr;
        ReleaseStreamedTextures();
        if (!createIndices()) {
            entry.indexBuffer = nullptr;
            return false;
        }
    }
    // A dynamic buffer starts from its initial data where the producer gave some.
    if (entry.dynamic) {
        FillGeometryDeviceBuffers(entry.initialVertexData, entry, entry.initialIndexData);
    }
    if (entry.vertexElements && !entry.declaration) {
        if (!gfx::Succeeded(device->CreateVertexDeclaration(entry.vertexElements, &entry.declaration))) {
            entry.declaration = nullptr;
        }
    }
    return true;
}

// Copies the given data over the whole of each buffer. Either pointer may be null to leave that
// buffer alone; a given one must point to at least vertexBytes or indexBytes bytes.
void CRenderer::FillGeometryDeviceBuffers(const void* vertexData, GeometryBuffer& entry, const void* indexData) {
    void* bits = nullptr;
    if (vertexData && entry.vertexBuffer &&
        gfx::Succeeded(entry.vertexBuffer->Lock(0, entry.vertexBytes, &bits, gfx::LOCK_NOSYSLOCK)) && bits) {
        std::memcpy(bits, vertexData, entry.vertexBytes);
        entry.vertexBuffer->Unlock();
    }
    // Cleared so a failed index lock cannot leave the vertex pointer to be written through.
    bits = nullptr;
    if (indexData && entry.indexBuffer &&
        gfx::Succeeded(entry.indexBuffer->Lock(0, entry.indexBytes, &bits, gfx::LOCK_NOSYSLOCK)) && bits) {
        std::memcpy(bits, indexData, entry.indexBytes);
        entry.indexBuffer->Unlock();
    }
}

void CRenderer::ReleaseStreamedTextures() {
    for (uint32_t slot = 0; slot < textureTable.Count(); ++slot) {
        TextureSlot& t = textureTable[slot];
        if (t.streamable && t.fullTexture) {
            gfx::SafeRelease(t.fullTexture);
            t.sizeBytes = 0;
            t.useFallback = false;
        }
    }
}

void CRenderer::FreeGeometryMemory() {
    for (uint32_t i = 0; i < geometryTable.Count(); ++i) {
        GeometryBuffer& g = geometryTable[i];
        gfx::SafeRelease(g.vertexBuffer);
        gfx::SafeRelease(g.indexBuffer);
        gfx::SafeRelease(g.declaration);
        g.drawable = 0;
        FreeGeometryMemory(g);
    }
}

// Takes things down from the outside in: video, then the resources, then the device they belong
// to, and last the window the device draws into.
void CRenderer::Shutdown() {
    // An open video holds textures and a reading thread: they go before the device.
    g_videoPlayer.Shutdown();
    gfx::SafeRelease(heldBackBuffer);
    FreeGeometryMemory();
    for (uint32_t i = 0; i < textureTable.Count(); ++i) {
        gfx::SafeRelease(textureTable[i].fullTexture);
        gfx::SafeRelease(textureTable[i].thumbnail);
    }
    for (uint32_t i = 0; i < shaderTable.Count(); ++i) {
        shaderTable[i].ReleaseShaders();
    }
    DestroyDevice();
    iq::window::IPlatform& platform = iq::window::GetPlatform();
    if (windowBuilt && platform.HasGameWindow()) {
        platform.ShowGameWindow(false);
        platform.DestroyGameWindow();
    }
    windowBuilt = false;
    windowHandle = nullptr;
}

// The order matters: the device step puts windowHandle into its parameters, so the mode and the
// window have to be settled first.
void CRenderer::RestartVideo() {
    ApplyVideoMode(false);
    CreateWindow();
    CreateOrResetDevice();
    if (shellHooks.updateWindowCenter) {
        shellHooks.updateWindowCenter();
    }
}

void CRenderer::ApplyAutoTextureQuality() {
    // -1 asks for an automatic choice. The choice is written back into the variable, so later
    // probes find a set value and leave it alone.
    if (r_texture_quality.intValue == -1) {
        r_texture_quality.SetInt(adapterMemoryMB >= 512 && adapterMemoryMB < 1024 ? 1 : 0);
    }
}
