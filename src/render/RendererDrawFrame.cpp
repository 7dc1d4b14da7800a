// The drawing order of one frame: filing and culling, texture distances, sorting, default states, the passes.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "render/PassHelpers.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/TextureStreaming.h"
#include "render/VideoPlayer.h"
#include "render/scene/SceneMath.h"
#include "render/scene/SceneServices.h"

namespace RendererDrawFrameLocal {

constexpr uint32_t kTargetSceneColorMultisampled = 18;
constexpr uint32_t kTargetSceneColor = 19;
constexpr uint32_t kFillWireframe = 2;
constexpr uint32_t kFillSolid = 3;

// Heap sort into ascending order of key(item).
template <typename Key>
void HeapSort(RenderItem** items, uint32_t count, Key key) {
    // Moves items[root] down a max-heap whose children sit at 2 * root + 1 and 2 * root + 2,
    // swapping with the larger child until neither child is greater. Positions from end onwards
    // are outside the heap.
    auto siftDown = [&](uint32_t root, uint32_t end) {
        while (2 * root + 1 < end) {
            uint32_t child = 2 * root + 1;
            if (child + 1 < end && key(items[child]) < key(items[child + 1])) {
                ++child;
            }
            if (!(key(items[root]) < key(items[child]))) {
                return;
            }
            RenderItem* t = items[root];
            items[root] = items[child];
            items[child] = t;
            root = child;
        }
    };
    for (uint32_t i = count / 2; i > 0; --i) {
        siftDown(i - 1, count);
    }
    // The greatest remaining item goes behind the shrinking heap, which leaves the array
    // ascending. Counts of 0 and 1 pass through both loops untouched. Items with equal keys may
    // change places, so no caller can rely on their filing order.
    for (uint32_t end = count; end > 1; --end) {
        RenderItem* t = items[0];
        items[0] = items[end - 1];
        items[end - 1] = t;
        siftDown(0, end - 1);
    }
}

// Slot 0 stands for no texture, and numbers past the table are ignored, so callers pass handles
// unchecked.
void KeepNearest(TDynArray<float, TaggedAllocator<MEMTAG_RENDER>>& table, uint32_t slot, float distance) {
    if (slot >= 1 && slot < table.Count() && distance < table[slot]) {
        table[slot] = distance;
    }
}

void UploadRows(gfx::IDevice* device, uint32_t first, const float m[16], uint32_t rows) {
    // Transposed: register r holds column r of the row-vector matrix.
    float t[16];
    // The translation in m[12] to m[14] ends up in t[3], t[7] and t[11], the w of the first three
    // registers. That is why three rows are enough for a matrix without projection.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            t[r * 4 + c] = m[c * 4 + r];
        }
    }
    device->SetVertexShaderConstantF(first, t, rows);
}

}  // namespace RendererDrawFrameLocal

// The key only groups items that share state. The shader's low byte fills the top 8 bits, so it
// outweighs everything else; the low byte of textures[0] sits at the bottom and decides last.
void CRenderer::ComputeStateKey(RenderItem& item) {
    uint64_t key = item.shader & 0xFF;
    key = (key << 8) | (item.geometry & 0xFF);
    key = (key << 8) | (item.firstVertex & 0xFFFF);
    key = (key << 16) | (item.startIndex & 0xFFFF);
    key = (key << 16) | (item.textures[1] & 0xFF);
    key = (key << 8) | (item.textures[0] & 0xFF);
    item.stateKey = key;
}

// Sorts by the plane value of the box centre plus sortOffset, smallest first. With plane (0, 0, 1,
// 0) a box from z -10 to -6 gets -8 and comes before one centred at -2. A positive sortOffset
// moves an item towards the end of the list.
void CRenderer::SortByDepth(const float plane[4], uint32_t list) {
    auto& items = renderLists[list];
    for (RenderItem* item : items) {
        const float c[3] = {(item->boundsMin[0] + item->boundsMax[0]) * 0.5f,
                            (item->boundsMin[1] + item->boundsMax[1]) * 0.5f,
                            (item->boundsMin[2] + item->boundsMax[2]) * 0.5f};
        item->sortDepth = plane[0] * c[0] + plane[1] * c[1] + plane[2] * c[2] + plane[3] + item->sortOffset;
    }
    RendererDrawFrameLocal::HeapSort(items.Data(), items.Count(), [](const RenderItem* i) { return i->sortDepth; });
}

void CRenderer::SortByObjectKey(uint32_t list) {
    auto& items = renderLists[list];
    RendererDrawFrameLocal::HeapSort(items.Data(), items.Count(), [](const RenderItem* i) { return i->objectKey; });
}

void CRenderer::SortByStateKey(uint32_t list) {
    auto& items = renderLists[list];
    RendererDrawFrameLocal::HeapSort(items.Data(), items.Count(), [](const RenderItem* i) { return i->stateKey; });
}

// Turns the frame's items into the per-pass lists and records for the texture slots the nearest
// distance at which something uses them, which DrawFrame then hands to the streaming decision. The
// lists hold pointers into frame->items, so that array must not move or shrink until the frame is
// drawn.
void CRenderer::FileRenderItems() {
    namespace L = RendererDrawFrameLocal;
    RenderFrameState* frame = GetDrawingFrameState();
    float planes[6][4];
    ExtractFrustumPlanes(camera.matrices[6], planes);
    // In a row-vector camera-to-world matrix the last row, elements 12 to 14, is the camera
    // position.
    const float* eye = &camera.inverseView[12];

    const uint32_t slots = textureTable.Count();
    textureDistances.Resize(slots);
    for (float& d : textureDistances) {
        // FLT_MAX marks a slot nothing in this frame asks for. The old values have to go, since
        // KeepNearest can only lower them.
        d = FLT_MAX;
    }
    for (auto& list : renderLists) {
        list.Clear();
    }
    const bool drawDynamic = r_draw_dyn_meshes.intValue != 0;
    const bool visibility = r_vis.intValue == 1;
    for (RenderItem& item : frame->items) {
        if (!drawDynamic && geometryTable.IsValid(item.geometry) && geometryTable[item.geometry].dynamic) {
            continue;
        }
        // Without FLAG_CULL an item is filed untested and keeps distance 0, so its textures count
        // as the nearest possible.
        float distance = 0.0f;
        bool file = true;
        if (item.flags & RenderItem::FLAG_CULL) {
            distance = GetPointToBoxDistance(eye, item.boundsMin, item.boundsMax);
            // Sun shadow items skip the frustum test because something out of view can still cast
            // a shadow into it.
            if (visibility && item.list != RENDER_LIST_SUN_SHADOWS) {
                file = TestBoxAgainstFrustum(item.boundsMin, item.boundsMax, planes) != 0;
            }
        }
        if (file && item.list < kRenderListCount) {
            renderLists[item.list].Add(&item);
        }
        // Culled items keep their textures resident: they may come into view next frame.
        for (uint32_t texture : item.textures) {
            L::KeepNearest(textureDistances, texture, distance);
        }
    }

    const RenderEnvironment& env = frame->environment;
    for (uint32_t texture : env.textures) {
        L::KeepNearest(textureDistances, texture, 0.0f);
    }
    for (CTextureRes* builtin : g_sceneBuiltinTextures) {
        if (builtin) {
            L::KeepNearest(textureDistances, uint32_t(builtin->deviceHandle), 0.0f);
        }
    }
    for (const RenderRainBoxRecord& rain : frame->rainBoxes) {
        for (uint32_t texture : rain.textures) {
            L::KeepNearest(textureDistances, texture, rain.cameraDistance);
        }
    }
    for (const RenderLightRecord& light : frame->lights) {
        const uint32_t texture = uint32_t(light.projectorTexture);
        if (texture) {
            // Straight-line distance from the camera to the light: an offset of (3, 4, 0) gives 5.
            const float d[3] = {light.position[0] - eye[0], light.position[1] - eye[1], light.position[2] - eye[2]};
            L::KeepNearest(textureDistances, texture, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        }
    }
}

// Needs the lists from FileRenderItems and must run before the passes read them. With r_sort off
// the items keep their filing order, as do the lists not named here in either case.
void CRenderer::SortRenderLists() {
    if (!r_sort.intValue) {
        return;
    }
    for (RenderItem* item : renderLists[8]) {
        ComputeStateKey(*item);
    }
    SortByStateKey(8);
    SortByObjectKey(5);
    SortByObjectKey(10);
    SortByObjectKey(11);
    // Right-handed cameras look down their negative z axis: ascending depth along +z is far to near.
    // The plane is the camera-to-world matrix's z row as it stands (its fourth component included).
    const float* v = camera.inverseView;
    // v[11] adds the same amount to each item and so cannot change the order.
    const float plane[4] = {v[8], v[9], v[10], v[11]};
    SortByDepth(plane, 13);
    SortByDepth(plane, 14);
    SortByDepth(plane, 15);
    // The opposite sign gives near to far: depths of -8 and -2 become 8 and 2, and the nearer item
    // comes first.
    const float negated[4] = {-plane[0], -plane[1], -plane[2], -plane[3]};
    SortByDepth(negated, 3);
}

// Puts the device and stateCache on one common footing. The raw device calls here bypass the
// cache, so the cache is set to its defaults as well; one that disagreed with the device could not
// be relied on by later passes.
void CRenderer::SetDefaultRenderStates() {
    if (!device) {
        return;
    }
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    device->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_CW);
    device->SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA);
    device->SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA);
    device->SetRenderState(gfx::RS_STENCILREF, 0);
    device->SetRenderState(gfx::RS_STENCILMASK, 0);
    device->SetRenderState(gfx::RS_STENCILPASS, gfx::STENCILOP_KEEP);
    device->SetRenderState(gfx::RS_SCISSORTESTENABLE, 0);
    device->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    const int32_t anisotropy = r_anisotropy.intValue;
    // r_anisotropy is an exponent: 1 gives 1, 3 gives 4 and 5 gives 16, while 0 or less also gives
    // 1. The shift is capped at 31 because shifting a 32-bit value further is undefined.
    const uint32_t maxAnisotropy = anisotropy > 0 ? (1u << (anisotropy - 1 < 31 ? anisotropy - 1 : 31)) : 1u;
    float lodBias = r_mip_lod.floatValue;
    uint32_t lodBits;
    std::memcpy(&lodBits, &lodBias, sizeof(lodBits));
    for (uint32_t stage = 0; stage < 16; ++stage) {
        device->SetSamplerState(stage, gfx::SAMP_ADDRESSU, gfx::TADDRESS_WRAP);
        device->SetSamplerState(stage, gfx::SAMP_ADDRESSV, gfx::TADDRESS_WRAP);
        device->SetSamplerState(stage, gfx::SAMP_ADDRESSW, gfx::TADDRESS_WRAP);
        device->SetSamplerState(stage, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
        device->SetSamplerState(stage, gfx::SAMP_MINFILTER, gfx::TEXF_LINEAR);
        device->SetSamplerState(stage, gfx::SAMP_MIPFILTER, gfx::TEXF_LINEAR);
        device->SetSamplerState(stage, gfx::SAMP_MAXANISOTROPY, maxAnisotropy);
        device->SetSamplerState(stage, gfx::SAMP_MIPMAPLODBIAS, lodBits);
        device->SetSamplerState(stage, gfx::SAMP_MAXMIPLEVEL, uint32_t(r_mip_max.intValue));
        device->SetTexture(stage, nullptr);
    }
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    const float pointSize = 4.0f;
    uint32_t pointBits;
    std::memcpy(&pointBits, &pointSize, sizeof(pointBits));
    device->SetRenderState(gfx::RS_POINTSIZE, pointBits);
    if (stateCache) {
        stateCache->SetDefaults(device);
    }
    // A frequency of 1 ends instancing on a stream; a count left over would repeat the next draw.
    device->SetStreamSourceFreq(0, 1);
    device->SetStreamSourceFreq(1, 1);
    const struct {
        ESceneBuiltinTexture which;
        uint32_t stage;
    } bound[] = {{SCENE_TEXTURE_GRADIENT, 14}, {SCENE_TEXTURE_THUMB_MIP, 15}};
    // This must follow the loop above, which sets wrapping, the bias and a null texture on all 16
    // stages.
    for (const auto& b : bound) {
        const CTextureRes* texture = g_sceneBuiltinTextures[b.which];
        const uint32_t handle = texture ? uint32_t(texture->deviceHandle) : 0u;
        device->SetSamplerState(b.stage, gfx::SAMP_ADDRESSU, gfx::TADDRESS_CLAMP);
        device->SetSamplerState(b.stage, gfx::SAMP_ADDRESSV, gfx::TADDRESS_CLAMP);
        device->SetSamplerState(b.stage, gfx::SAMP_ADDRESSW, gfx::TADDRESS_CLAMP);
        device->SetSamplerState(b.stage, gfx::SAMP_MIPMAPLODBIAS, 0);
        device->SetTexture(b.stage, handle && textureTable.IsValid(handle) ? textureTable[handle].GetBound() : nullptr);
        if (stateCache) {
            // The stage was changed directly on the device, so the cache's own record gets the
            // same addressing and texture.
            SamplerState word = stateCache->samplers[b.stage];
            word.SetField(SamplerState::ADDRESS_U, gfx::TADDRESS_CLAMP);
            word.SetField(SamplerState::ADDRESS_V, gfx::TADDRESS_CLAMP);
            word.SetField(SamplerState::ADDRESS_W, gfx::TADDRESS_CLAMP);
            stateCache->samplers[b.stage] = word;
            stateCache->textures[b.stage] = int32_t(handle);
        }
    }
}

// Uploads the camera registers: c0 to c3 and c8 to c11 depend on the eye, c4 to c6 and c15 do not.
// A negative eye leaves the first two groups as they are, which DrawFrame uses before an eye is
// chosen.
void CRenderer::SetCameraVertexConstants(int32_t eye) {
    namespace L = RendererDrawFrameLocal;
    if (eye >= 0) {
        L::UploadRows(device, 0, camera.matrices[4 + (eye & 1)], 4);
        L::UploadRows(device, 8, camera.matrices[1 + (eye & 1)], 4);
    }
    L::UploadRows(device, 4, camera.matrices[0], 3);
    const float c15[4] = {camera.inverseView[12], camera.inverseView[13], camera.inverseView[14],
                          GetDrawingFrameState()->gameTime};
    device->SetVertexShaderConstantF(15, c15, 1);
}

void CRenderer::DrawListAfterComposition(uint32_t eye) {
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    constexpr uint32_t kRgb = 7;
    // With a mask of 0 the items are depth-tested but leave no colour; r_draw_flare_occlusion
    // makes them visible. Depth writes are off above so they cannot hide what is drawn later.
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, r_draw_flare_occlusion.intValue ? kRgb : 0u);
    auto& list = renderLists[RENDER_LIST_FLARE_OCCLUSION];
    DrawRenderItems(list.Data(), list.Count(), RENDER_LIST_FLARE_OCCLUSION, eye, 0xFFFFFFFFu);
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, kRgb);
}

void CRenderer::DrawSceneBackdrop(uint32_t eye) {
    // What the post-processing leaves of an empty scene: the render area in opaque black. With one eye that is
    // what the scene's start left there (the same area cleared to the same black, nothing drawn since): only the
    // second eye, drawn over the first one's layers, clears again.
    if (eyeCount == 2) {
        SetDefaultRenderStates();
        SetActiveStereoEye(eye);
    }
    if (heldBackBuffer) {
        device->SetRenderTarget(0, heldBackBuffer);
    }
    SetViewportSize(camera.renderWidth, camera.renderHeight);
    if (eyeCount == 2) {
        device->Clear(gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    }
    // The states the post-processing hands to the 2-D layers.
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, PassHelpers::kColorWriteAll);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    if (stateCache) {
        // Working on a copy of the cached state changes only the cull mode and two flags; applying
        // it through the cache keeps the cache and the device in step.
        RasterState raster = stateCache->raster;
        raster.cullMode = 0;
        raster.flags = uint8_t(raster.flags & ~(RasterState::FLAG_SCISSOR | RasterState::FLAG_BLEND));
        ApplyRasterState(raster, *stateCache);
        SetInstanceCount(0, *stateCache);
    }
}

// Draws a frame whose back buffer BeginScene has taken hold of: file and sort, then geometry for
// the eyes in use, lighting once, and per eye composition, translucents, post-processing and the
// 2-D layers. In drawFlags, 2 turns on the overlay, video and HUD, and 4 the console.
void CRenderer::DrawFrame(uint32_t drawFlags) {
    namespace L = RendererDrawFrameLocal;
    RenderFrameState* frame = GetDrawingFrameState();
    DrawFlares();
    FileRenderItems();
    // Uses the distances just filled by FileRenderItems, so it cannot move ahead of it.
    RunTextureStreamingDecision(*this, textureDistances.Data(), textureDistances.Count());
    PrepareLights();
    SortRenderLists();
    if (r_dump_render_lists.intValue && !r_dump_render_lists.IsReadOnly()) {
        r_dump_render_lists.SetInt(0);
    }
    // Filing and sorting work without a device. From here on the device is used unchecked, also
    // inside SetCameraVertexConstants.
    if (!device) {
        return;
    }
    SetDefaultRenderStates();
    SetCameraVertexConstants(-1);
    SetFrameConstants();

    const uint32_t fill = r_wireframe.intValue ? L::kFillWireframe : L::kFillSolid;
    const bool scene = !frame->noScene;
    if (scene) {
        device->SetRenderState(gfx::RS_FILLMODE, fill);
        // Lighting runs once after the loop, so the geometry of both eyes has to be complete
        // first.
        for (uint32_t eye = 0; eye < eyeCount; ++eye) {
            RenderGeometryPass(eye, drawFlags);
        }
        device->SetRenderState(gfx::RS_FILLMODE, L::kFillSolid);
        RenderLighting();
    }

    for (uint32_t eye = 0; eye < eyeCount; ++eye) {
        if (!scene) {
            DrawSceneBackdrop(eye);
        } else {
            SetCameraVertexConstants(int32_t(eye));
            const RenderEnvironment& env = frame->environment;
            const float rw = float(camera.renderWidth);
            const float rh = float(camera.renderHeight ? camera.renderHeight : 1);
            // w starts as the aspect ratio, about 1.78 for 1280 by 720; a render height of 0
            // counts as 1 to keep the division defined.
            float c0[4] = {0.0f, 0.0f, 0.0f, rw / rh};
            PassHelpers::GetCompositionAmbient(env, c0);
            device->SetPixelShaderConstantF(0, c0, 1);
            const float c51[4] = {camera.inverseView[12], camera.inverseView[13], camera.inverseView[14],
                                  camera.inverseView[15]};
            device->SetPixelShaderConstantF(51, c51, 1);

            SetFrameConstants();
            // This scale belongs to the scaledRenderWidth viewport used for composition; after the
            // switch to renderWidth the rays are set again with 1.
            SetViewRayConstants(false, eye, 1.0f / camera.renderScaleX, 1.0f / camera.renderScaleY);
            const RenderTargetRecord& multisampled = renderTargets[L::kTargetSceneColorMultisampled];
            device->SetRenderTarget(
                0, multisampled.surface ? multisampled.surface : renderTargets[L::kTargetSceneColor].surface);
            device->SetDepthStencilSurface(GetDepthSurface(eye, true));
            SetViewportSize(camera.scaledRenderWidth, camera.scaledRenderHeight);
            device->Clear(gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);

            device->SetRenderState(gfx::RS_FILLMODE, fill);
            RenderComposition(eye, drawFlags);
            device->SetRenderState(gfx::RS_FILLMODE, L::kFillSolid);

            device->SetRenderTarget(0, renderTargets[L::kTargetSceneColor].surface);
            // Colour target and depth surface change together, since Direct3D 9 needs their
            // multisampling to match.
            device->SetDepthStencilSurface(GetDepthSurface(eye, false));
            SetViewportSize(camera.renderWidth, camera.renderHeight);
            SetViewRayConstants(false, eye, 1.0f, 1.0f);
            SetCameraVertexConstants(int32_t(eye));

            DrawListAfterComposition(eye);

            SetFrameConstants();
            SetViewRayConstants(false, eye, 1.0f, 1.0f);
            device->SetRenderState(gfx::RS_FILLMODE, fill);
            RenderTranslucents(eye, drawFlags);
            device->SetRenderState(gfx::RS_FILLMODE, L::kFillSolid);

            RenderFxaa(eye);
            RenderSunShafts(eye);
            if (eyeCount == 2) {
                SetDefaultRenderStates();
                SetActiveStereoEye(eye);
            }
            if (heldBackBuffer) {
                device->SetRenderTarget(0, heldBackBuffer);
            }
            SetViewportSize(camera.renderWidth, camera.renderHeight);
            RenderPostProcess(drawFlags, eye);
            // A clear still pending must happen now: done later by EndSceneAndPresent it would
            // wipe the overlay, HUD and console.
            FinishBackBufferClear();
        }

        // The 2-D layers are drawn with this depth surface bound, so the scene's depth and stencil
        // are wiped before them.
        device->SetDepthStencilSurface(GetDepthSurface(eye, true));
        // An empty scene drew no depth since the scene's start cleared it (one eye, not supersampled).
        if (scene || eyeCount == 2 || r_fsaa.intValue) {
            device->Clear(gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0, 1.0f, 0);
        }

        if (drawFlags & 2) {
            RenderOverlay(eye);
            SetViewportSize(camera.backBufferWidth, camera.backBufferHeight);
            device->SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
            if (stateCache) {
                RasterState raster = stateCache->raster;
                raster.blendMode = 0;
                raster.flags = uint8_t((raster.flags | RasterState::FLAG_BLEND) & ~RasterState::FLAG_SCISSOR);
                ApplyRasterState(raster, *stateCache);
            }
            g_videoPlayer.UpdateFrame(float(camera.videoRect[0]), float(camera.videoRect[1]),
                                      float(camera.videoRect[2]), float(camera.videoRect[3]), float(camera.renderWidth),
                                      float(camera.renderHeight), frame->realFrameTime);
            RenderHud(eye);
        }
        if (drawFlags & 4) {
            // Viewport and states are set again because the console may be drawn without the block
            // above, when drawFlags has 4 but not 2.
            SetViewportSize(camera.backBufferWidth, camera.backBufferHeight);
            device->SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
            if (stateCache) {
                RasterState raster = stateCache->raster;
                raster.flags = uint8_t((raster.flags | RasterState::FLAG_BLEND) & ~RasterState::FLAG_SCISSOR);
                ApplyRasterState(raster, *stateCache);
            }
            RenderConsole(eye);
        }
    }
    device->SetRenderState(gfx::RS_SCISSORTESTENABLE, 0);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    device->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    if (stateCache) {
        // The device's raster state goes back with the cache's, so whatever draws next finds them agreeing
        // (the lighting leaves additive blending and its cull modes behind).
        ApplyRasterState(RasterState(), *stateCache);
        stateCache->SetDefaults(device);
    }
}
