// Animatix shape drawing: a tree's triangle batches become render items in the shared Animatix buffer, drawn
// directly or through the Animatix render target and composed back with its post-processing.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "animatix/AnimatixManager.h"
#include "animatix/AnimatixObject.h"
#include "console/CVarTable.h"
#include "platform/gfx/GfxTypes.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/scene/AnimatixRendering.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/SceneServices.h"

namespace AnimatixRenderItemsLocal {

// These numbers are compared with the list a caller passes in and are written to the items, so
// they must agree with the numbering callers use. The third is a destination only: items meant for
// the render target go there, while the caller's list is kept for the composition.
constexpr uint32_t kListRefraction = 22;
constexpr uint32_t kListHud = 23;
constexpr uint32_t kListTarget = 28;

// Batches of nested submissions: drawing a hosted window may draw another tree. Kept between frames so
// that drawing allocates nothing once warm (main thread only).
std::vector<std::unique_ptr<CAnimatixBatches>> g_batchPool;
// The number of submissions under way, which is also the index of the next pool entry to hand out.
uint32_t g_depth = 0;

// Takes the scratch batches of one submission and gives them back, windows released, on every exit.
class CBatchScope {
public:
    // The pool grows by one entry when a nesting level is reached for the first time: the
    // outermost submission takes entry 0, a tree drawn by one of its windows takes entry 1. The
    // pool holds pointers, so when the vector reallocates, the batches that outer scopes still
    // refer to stay where they are.
    CBatchScope() {
        if (g_batchPool.size() <= g_depth) {
            g_batchPool.push_back(std::make_unique<CAnimatixBatches>());
        }
        m_batches = g_batchPool[g_depth++].get();
        m_batches->Reset();
    }
    // The windows are released while the entry still counts as taken. Were the release to start a
    // submission, it would get a deeper entry, not this one.
    ~CBatchScope() {
        m_batches->windows.Clear();
        --g_depth;
    }
    // A copy would lower g_depth a second time and hand an entry in use to another submission.
    CBatchScope(const CBatchScope&) = delete;
    CBatchScope& operator=(const CBatchScope&) = delete;
    CAnimatixBatches& Batches() { return *m_batches; }

private:
    CAnimatixBatches* m_batches = nullptr;
};

CTextureRes* ResourceOf(const CAnimatixTexture* texture) { return texture ? texture->GetTextureRes() : nullptr; }

uint32_t HandleOf(const CTextureRes* texture) { return texture ? uint32_t(texture->deviceHandle) : 0u; }

// A missing texture counts as not alpha-only, which matters where AddItem decides on the shader
// bits.
bool IsAlphaOnly(const CTextureRes* texture) { return texture && texture->GetFormat() == gfx::FMT_A8; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The horizontal offset between the eyes of an object at the depth: 0 without stereo or in front of the near
// plane; the depth is kept between the convergence and 100.
float StereoDepthOffset(const RenderFrameState& frame, float depth) {
    const RenderEnvironment& env = frame.environment;
    if (!env.stereo || depth <= frame.nearDistance) {
        return 0.0f;
    }
    const float d = Clamp(depth, env.stereoConvergence, 100.0f);
    // This is separation * (1 - convergence / d). With separation 0.06 and convergence 5, depth 10
    // gives 0.03, depth 200 is cut to 100 and gives 0.057, and depths up to 5 give 0. The test for
    // 0 guards the division when the convergence is 0.
    return d != 0.0f ? env.stereoSeparation - env.stereoSeparation * env.stereoConvergence / d : 0.0f;
}

// The camera's distance to the box (0 inside it); the camera is where the view matrix (rows, row vectors)
// takes the origin from.
float CameraDistance(const RenderFrameState& frame, const float* box) {
    const float* v = frame.cameraMatrices[0];
    float eye[3];
    for (int j = 0; j < 3; ++j) {
        // A view matrix takes the eye to the origin, so eye * R + t = 0, and the eye is -t times
        // the transpose of R. That holds only while the 3x3 part is a pure rotation; a scaled view
        // matrix would need a true inverse.
        eye[j] = -(v[12] * v[j * 4 + 0] + v[13] * v[j * 4 + 1] + v[14] * v[j * 4 + 2]);
    }
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // On one axis the eye lies below the box, above it or within it. For a box from 2 to 5, an
        // eye at 0 gives 2, an eye at 9 gives 4 and an eye at 3 gives 0.
        const float below = box[axis] - eye[axis];
        const float above = eye[axis] - box[axis + 3];
        const float outside = below > 0.0f ? below : (above > 0.0f ? above : 0.0f);
        sum += outside * outside;
    }
    return std::sqrt(sum);
}

// (x, y, z, 1) times the 4x4 matrix in rows.
void Transform(const float* m, const float p[3], float out[4]) {
    // The input is read again for each output column, so out must not overlap p.
    for (int c = 0; c < 4; ++c) {
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    }
}

// With row vectors the product applies a first and then b. The output must not overlap either
// input, since both are read until the last element is done.
void Multiply(const float* a, const float* b, float out[16]) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a[r * 4 + k] * b[k * 4 + c];
            }
            out[r * 4 + c] = sum;
        }
    }
}

// The 8 corners of a local box carried by the matrix, wrapped in an axis-aligned box.
void TransformBox(const float* matrix, const float* box, float out[6]) {
    out[0] = out[1] = out[2] = FLT_MAX;
    out[3] = out[4] = out[5] = -FLT_MAX;
    // Bits 0, 1 and 2 of k choose max over min for x, y and z, so k = 5 is (max x, min y, max z).
    // The w of the result is dropped, so the matrix must be affine.
    for (uint32_t k = 0; k < 8; ++k) {
        const float p[3] = {box[(k & 1) ? 3 : 0], box[(k & 2) ? 4 : 1], box[(k & 4) ? 5 : 2]};
        float q[4];
        Transform(matrix, p, q);
        for (int axis = 0; axis < 3; ++axis) {
            out[axis] = std::fmin(out[axis], q[axis]);
            out[axis + 3] = std::fmax(out[axis + 3], q[axis]);
        }
    }
}

// The pixel rectangle a batch covers (z 0), for a batch without a known texture box.
void ScreenRectangle(const TDynArray<CAnimatixTriangle, TaggedAllocator<MEMTAG_ANIMATIX>>& batch, float out[6]) {
    float lo[2] = {1.0f, 1.0f};
    float hi[2] = {-1.0f, -1.0f};
    for (const CAnimatixTriangle& triangle : batch) {
        for (const CAnimatixShapeVertex& corner : triangle.vertices) {
            lo[0] = std::fmin(lo[0], corner.x);
            lo[1] = std::fmin(lo[1], corner.y);
            hi[0] = std::fmax(hi[0], corner.x);
            hi[1] = std::fmax(hi[1], corner.y);
        }
    }
    const float size[2] = {float(g_renderer->viewportWidth), float(g_renderer->viewportHeight)};
    for (int axis = 0; axis < 2; ++axis) {
        out[axis] = std::fmax(std::floor(lo[axis] - 0.5f), 0.0f);
        // The far edge is rounded to the nearest pixel and cut at the viewport: 100.6 becomes 101,
        // and 2000 on a viewport 1920 wide becomes 1920.
        out[axis + 3] = std::fmin(std::floor(hi[axis] + 0.5f), size[axis]);
    }
    out[2] = out[5] = 0.0f;
}

// Min above max marks a box that holds nothing, and the first point merged into it sets both
// sides.
void SetEmptyBox(float box[6]) {
    box[0] = box[1] = box[2] = FLT_MAX;
    box[3] = box[4] = box[5] = -FLT_MAX;
}

// What every item of one submission shares.
struct CSubmission {
    RenderFrameState* frame = nullptr;
    uint32_t list = 0;
    uint32_t bits = 0;
    bool renderToTexture = false;
    bool refraction = false;
    float refractionStrength = 0.0f;
    // Both boxes are six floats, min then max. They belong to the caller, may be null, and are
    // read only while Submit runs.
    const float* worldBounds = nullptr;
    const float* textureBounds = nullptr;
    uint32_t cullTest = 0;
    float w = 0.0f;
    float alpha = 1.0f;
    // Unlike the other members, this one is replaced for each batch before the batch's items are
    // added.
    uint32_t matrixBlock = 0;
    CTextureRes* defaultBlend = nullptr;
};

// The colour is packed as 0xAARRGGBB. Intensity scales red, green and blue but not alpha, and may
// push them above 1: 0x80FF0000 with intensity 2 gives red 2.0 and alpha 0.502, the latter then
// multiplied by the submission's alpha. The stereo offset travels as the fourth position
// component.
void PutVertices(AnimatixVertex* out, const CAnimatixTriangle& triangle, const CSubmission& s) {
    const float intensity = triangle.intensity;
    const float r = float((triangle.colour >> 16) & 0xFF) / 255.0f * intensity;
    const float g = float((triangle.colour >> 8) & 0xFF) / 255.0f * intensity;
    const float b = float(triangle.colour & 0xFF) / 255.0f * intensity;
    const float a = float(triangle.colour >> 24) / 255.0f * s.alpha;
    for (int i = 0; i < 3; ++i) {
        const CAnimatixShapeVertex& corner = triangle.vertices[i];
        out[i] =
            AnimatixVertex{corner.x,     corner.y,    triangle.depthOffsets[i], s.w, r, g, b, a, corner.u, corner.v,
                           corner.maskU, corner.maskV};
    }
}

// Appends one item of `count` triangles and returns its vertices (null when the buffer cannot grow; the item
// then draws nothing).
AnimatixVertex* AddItem(const CSubmission& s, uint32_t count, bool perTriangle, float sortBias, const float* screenRect,
                        CTextureRes* texture, CTextureRes* blend, CTextureRes* refractionTexture) {
    RenderFrameState& frame = *s.frame;
    RenderItem* item = frame.AddRenderItem();
    // perTriangle separates the two ways of drawing: false for a whole batch on the atlas texture,
    // true for a single triangle with its own textures. Only the second kind can refract.
    const bool refractionItem = perTriangle && s.refraction;
    const float* bounds = s.worldBounds;
    if (refractionItem && (s.list == kListRefraction || s.list == kListHud)) {
        // Refraction items take the texture box or, without one, the pixel rectangle of the batch.
        // Other items take the world box; if that is null, the item's bounds stay as AddRenderItem
        // left them.
        bounds = s.textureBounds ? s.textureBounds : screenRect;
    }
    if (bounds) {
        std::memcpy(item->boundsMin, bounds, sizeof(item->boundsMin));
        std::memcpy(item->boundsMax, bounds + 3, sizeof(item->boundsMax));
    }
    // Culling is asked for only when drawing directly into the other lists. The box of a
    // refraction item can be in pixels and would mean nothing in a world-space test.
    if (!s.renderToTexture && s.list != kListRefraction && s.list != kListHud) {
        item->flags |= RenderItem::FLAG_CULL;
    }
    if (refractionItem) {
        item->flags |= RenderItem::FLAG_REFRACTION;
    }
    item->list = s.renderToTexture ? kListTarget : s.list;
    item->primitiveType = 2;
    item->vertexCount = 3 * count;
    item->primitiveCount = count;
    // Triangles of one batch get rising offsets, such as 0.03 for triangle 3, so their place in
    // the batch remains visible in the sort value.
    item->sortOffset = sortBias;
    item->geometry = g_animatixRendering.geometryBuffer;
    // A local copy, because the bit added below depends on this item's textures and must not carry
    // over to the next item.
    uint32_t bits = s.bits;
    // A whole batch repeats its atlas texture in the second stage. A single triangle uses its own
    // mask and falls back to the base mask of the play info.
    CTextureRes* const stage1 = !perTriangle ? texture : (blend ? blend : s.defaultBlend);
    // The shader may skip texture colour only if neither stage supplies any. An A8 texture without
    // blending qualifies; the same texture blended with a coloured mask does not, nor does one
    // whose blend texture is missing.
    const bool blendAlphaOnly = !(bits & ANIMATIX_TEXTURE_BLEND) || !perTriangle || IsAlphaOnly(stage1);
    if (IsAlphaOnly(texture) && blendAlphaOnly) {
        bits |= ANIMATIX_TEXTURE_NO_RGB;
    }
    item->shader = GetAnimatixShader(bits);
    item->textures[0] = HandleOf(texture);
    if (!perTriangle || (bits & ANIMATIX_TEXTURE_BLEND)) {
        item->textures[1] = HandleOf(stage1);
    }
    if (perTriangle && s.refraction) {
        item->textures[2] = HandleOf(refractionTexture);
        // The vertical strength is scaled by height / width so that the shift covers the same
        // number of pixels on both axes: on 1920x1080 a strength of 0.1 becomes 0.1 and 0.05625.
        const float aspect =
            g_renderer->viewportWidth ? float(g_renderer->viewportHeight) / float(g_renderer->viewportWidth) : 1.0f;
        const RenderFloat4 strength{{s.refractionStrength, s.refractionStrength * aspect, 0.0f, 0.0f}};
        const uint32_t block = frame.AddConstantBlock(8, &strength, 1);
        // The item is looked up again as the last one in the frame, so later writes do not rest on
        // the pointer taken before the constant block was added. No other item may be added in
        // between.
        item = &frame.items[frame.items.Count() - 1];
        // The start of the list is noted before its entry is pushed. This list must also be closed
        // before the vertex constant list below begins, as both are written to the same array.
        item->pixelConstants = frame.constantLists.Count();
        frame.PushConstantListEntry(block);
        frame.EndPixelConstantList();
    }
    item->raster.cullMode = uint8_t(s.cullTest);
    item->raster.stencilPassOp = 1;
    item->raster.stencilMask = s.renderToTexture ? 0 : 2;
    item->raster.stencilRef = 0;
    item->raster.blendMode = 0;
    if (!refractionItem) {
        item->raster.flags |= RasterState::FLAG_BLEND;
    }
    // Items for the render target carry no matrix. The composition item gets the matrix block
    // instead and places the finished picture in the world.
    if (!s.renderToTexture) {
        item->vertexConstants = frame.constantLists.Count();
        frame.PushConstantListEntry(s.matrixBlock);
        frame.EndVertexConstantList();
    }
    GeometryBuffer& buffer = g_renderer->geometryTable[g_animatixRendering.geometryBuffer];
    AnimatixVertex* out = reinterpret_cast<AnimatixVertex*>(buffer.AllocVertices(3 * count, &item->firstVertex));
    // The item stays in the frame with zero counts, because the surface record has already counted
    // it. Taking it out would shift the item range of this record and of those after it.
    if (!out) {
        item->vertexCount = 0;
        item->primitiveCount = 0;
    }
    return out;
}

void Submit(const AnimatixDrawMesh* mesh, CAnimatixObject* root, uint32_t list, const float* matrix, float alpha,
            const float* textureBounds, const float* worldBounds, uint32_t cullTest, const float* groupBoxes,
            uint32_t groupCount) {
    // The buffer index is checked here because the code below looks up the geometry table with it
    // without further tests.
    if (!root || !matrix || r_draw_animatix.GetInt() == 0 || !IsAnimatixRenderingReady() || !g_renderer ||
        !g_renderer->geometryTable.IsValid(g_animatixRendering.geometryBuffer)) {
        return;
    }
    CSubmission s;
    s.frame = g_renderer->GetWritingFrameState();
    s.worldBounds = worldBounds;
    s.textureBounds = textureBounds;
    s.cullTest = cullTest;
    s.alpha = alpha;
    s.w = StereoDepthOffset(*s.frame, root->stereoDistance);

    AnimatixPostProcess pp;
    // A mesh asks for the render target by default. Without a mesh the tree is drawn directly,
    // unless its play info turns post-processing on below.
    pp.renderToTexture = mesh != nullptr;
    pp.multiGroup = mesh != nullptr && groupCount >= 2;
    // For a mesh with several groups, or without a world box, the distance counts as 0, so it
    // cannot exceed a minimum distance of 0 or more.
    const float distance =
        (worldBounds && (!mesh || mesh->groupCount < 2)) ? CameraDistance(*s.frame, worldBounds) : 0.0f;
    const CAnimatixPlayInfo* state = root->rootPlayInfo;
    // This test comes first, so the setting and the distance limit override both the mesh's
    // default and the play info's request.
    if (r_animatix_pp_enable.GetInt() == 0 || distance > r_animatix_pp_min_distance.GetFloat()) {
        pp.renderToTexture = false;
    } else if (state && state->postProcessEnabled) {
        pp.renderToTexture = true;
        pp.aberrationX = state->chromaticAberration.x;
        pp.aberrationY = state->chromaticAberration.y;
        // The effect flags come from the parameters, so a zero offset or amplitude leaves its pass
        // out of the composition shader.
        pp.chromaticAberration = pp.aberrationX != 0.0f || pp.aberrationY != 0.0f;
        pp.distortionAmount = state->distortionAmplitude;
        pp.distortion = pp.distortionAmount != 0.0f;
        pp.distortionA = state->distortionAnimation.y;
        // The phase is speed times game time: speed 0.5 at 12 gives 6.
        pp.distortionPhase = state->distortionAnimation.x * s.frame->gameTime;
        pp.distortionB = state->distortion.x;
        pp.distortionC = state->distortion.y;
        const uint32_t colour = state->desaturationColor;
        pp.desaturationColour[0] = float((colour >> 16) & 0xFF) / 255.0f;
        pp.desaturationColour[1] = float((colour >> 8) & 0xFF) / 255.0f;
        pp.desaturationColour[2] = float(colour & 0xFF) / 255.0f;
        pp.desaturationAmount = state->desaturationStrength;
        // White at strength 1 is the neutral setting and counts as off. All 32 bits are compared,
        // so 0x00FFFFFF turns the effect on.
        pp.desaturation = colour != 0xFFFFFFFFu || state->desaturationStrength != 1.0f;
    }
    s.renderToTexture = pp.renderToTexture;
    // A refracting HUD tree moves to the refraction list, but only when drawn directly. The list
    // variable itself changes, so the shader bits below must be worked out after this step.
    if (list == kListHud && !s.renderToTexture && root->refractionScale > 0.0001f) {
        list = kListRefraction;
        s.refraction = true;
        s.refractionStrength = root->refractionScale;
    }
    s.list = list;
    const bool blendSetting = state && state->baseMask;
    s.defaultBlend = blendSetting ? ResourceOf(state->baseMask->texture.Get()) : nullptr;
    // Drawn directly, the HUD list gets neither HDR nor fog, the refraction list gets fog alone,
    // and other lists get both. Going through the render target removes fog but leaves HDR as the
    // caller's list decides.
    s.bits = (list != kListRefraction && list != kListHud ? ANIMATIX_HDR : 0u) |
             (blendSetting ? ANIMATIX_TEXTURE_BLEND : 0u) | (s.renderToTexture ? ANIMATIX_RENDER_TO_TEXTURE : 0u) |
             (s.refraction ? ANIMATIX_REFRACTION : 0u) | (list != kListHud && !s.renderToTexture ? ANIMATIX_FOG : 0u);

    // The scope must outlive the loops below: they read its batches and windows, and nested
    // drawing relies on the depth it holds. Its destructor also covers the early return.
    CBatchScope scope;
    CAnimatixBatches& batches = scope.Batches();
    root->BuildTriangles(batches);
    // The scratch list holds the windows while they draw (a window may close its frame): it belongs to this
    // submission's depth until the scope's exit clears it, and a window's own drawing submits one level deeper.
    const auto& windows = batches.windows;

    const CAnimatixAtlas* atlas = root->atlas.Get();
    // With an atlas texture all triangles of a batch share one texture and fit in one item.
    // Otherwise each triangle may bring its own textures and needs an item to itself.
    const bool wholeBatches = atlas && atlas->texture;
    CTextureRes* atlasTexture = wholeBatches ? ResourceOf(atlas->texture.Get()) : nullptr;
    // Each mesh group with chunks gets a full pass over the batches, with its own surface record
    // and composition. A mesh without groups draws nothing.
    const uint32_t passes = mesh ? mesh->groupCount : 1;
    for (uint32_t g = 0; g < passes; ++g) {
        if (mesh && mesh->groups[g].chunkCount == 0) {
            continue;
        }
        for (uint32_t b = 0; b < batches.BatchCount(); ++b) {
            const auto& batch = batches.Batch(b);
            const uint32_t n = batch.Count();
            if (n > 0) {
                // The product is taken in 64 bits so that a large count cannot wrap and pass the
                // test. A batch as large as the whole buffer ends the submission, including later
                // batches and windows; what was added before stays in the frame.
                if (uint64_t(3) * n * sizeof(AnimatixVertex) >=
                    g_renderer->geometryTable[g_animatixRendering.geometryBuffer].vertexBytes) {
                    return;
                }
                RenderFrameState& frame = *s.frame;
                RenderFloat4 columns[3];
                for (int c = 0; c < 3; ++c) {
                    for (int r = 0; r < 4; ++r) {
                        // The matrix is stored in rows, and the constants take its first three
                        // columns. The translation in elements 12 to 14 thereby lands in the
                        // fourth component of each, and the last column is dropped, as it holds
                        // nothing for an affine matrix.
                        columns[c].v[r] = matrix[r * 4 + c];
                    }
                }
                s.matrixBlock = frame.AddConstantBlock(16, columns, 3);
                float screenRect[6];
                ScreenRectangle(batch, screenRect);
                // Record numbers start at 1; SubmitComposition rejects 0 and subtracts 1 to index.
                uint32_t recordNumber = 0;
                if (s.renderToTexture) {
                    AnimatixSurfaceRecord* record = frame.AddAnimatixSurface(&recordNumber);
                    // The record claims its range of target items before they exist, so exactly
                    // itemCount items must follow. With the counter at 10 and a batch of 4
                    // separate triangles, the range is 10 to 13 and the counter moves to 14.
                    record->firstItem = frame.animatixSurfaceCounter;
                    record->itemCount = wholeBatches ? 1 : n;
                    frame.animatixSurfaceCounter += record->itemCount;
                    SetEmptyBox(record->partBox);
                    SetEmptyBox(record->treeBox);
                    if (textureBounds) {
                        // The group boxes lie six floats apart, so group 2 starts at float 12. A
                        // group beyond the supplied boxes uses the whole texture box and is not
                        // marked as a part.
                        const bool groups = groupBoxes != nullptr && g < groupCount;
                        std::memcpy(record->partBox, groups ? groupBoxes + 6 * g : textureBounds,
                                    sizeof(record->partBox));
                        std::memcpy(record->treeBox, textureBounds, sizeof(record->treeBox));
                        record->isPart = groups ? 1 : 0;
                    } else {
                        // Without a texture box the pixel rectangle stands in for the part, and
                        // treeBox keeps its empty value.
                        std::memcpy(record->partBox, screenRect, sizeof(record->partBox));
                    }
                    if (atlas) {
                        record->halfTexel = atlas->qat ? 1 : 0;
                    }
                    record->enabled = pp.multiGroup;
                    record->active = pp.renderToTexture;
                    record->distortionOn = pp.distortion;
                    record->aberrationOn = pp.chromaticAberration;
                    record->desaturationOn = pp.desaturation;
                    record->aberrationX = pp.aberrationX;
                    record->aberrationY = pp.aberrationY;
                    record->distortionAmount = pp.distortionAmount;
                    record->distortionParamA = pp.distortionA;
                    // The names do not line up here: ParamB takes the time-driven phase, while
                    // distortionB and distortionC, from the play info's distortion pair, become
                    // start and length.
                    record->distortionParamB = pp.distortionPhase;
                    record->distortionStart = pp.distortionB;
                    record->distortionLength = pp.distortionC;
                    std::memcpy(record->desaturationTint, pp.desaturationColour, sizeof(record->desaturationTint));
                    record->desaturationAmount = pp.desaturationAmount;
                }
                if (wholeBatches) {
                    AnimatixVertex* out = AddItem(s, n, false, 0.0f, screenRect, atlasTexture, nullptr, nullptr);
                    for (uint32_t i = 0; out && i < n; ++i) {
                        PutVertices(out + 3 * i, batch[i], s);
                    }
                } else {
                    for (uint32_t i = 0; i < n; ++i) {
                        const CAnimatixTriangle& triangle = batch[i];
                        AnimatixVertex* out =
                            AddItem(s, 1, true, 0.01f * float(i), screenRect, ResourceOf(triangle.texture),
                                    ResourceOf(triangle.maskTexture), ResourceOf(triangle.refractionTexture));
                        if (out) {
                            PutVertices(out, triangle, s);
                        }
                    }
                }
                if (s.renderToTexture) {
                    float groupWorldBox[6];
                    const float* worldBox = worldBounds;
                    // With several groups, each composition is bounded by its own group's box
                    // carried into the world, which is tighter than the box of the whole tree.
                    if (mesh && mesh->groupCount >= 2) {
                        TransformBox(matrix, mesh->groups[g].localBox, groupWorldBox);
                        worldBox = groupWorldBox;
                    }
                    // This must follow the record, whose part box the composition reads. The list
                    // passed on is the caller's, since the items themselves went to the target
                    // list.
                    CAnimatixObject::SubmitComposition(pp, list, recordNumber, mesh, g, matrix, cullTest, worldBox,
                                                       s.matrixBlock);
                }
            }
            // Window b draws after batch b and before batch b + 1, which keeps the tree's drawing
            // order. It draws even if its batch is empty, and once in every pass.
            if (b < windows.Count() && windows[b]) {
                windows[b]->Draw(0.0f, 0.0f, 0.0f, 0.0f, nullptr);
            }
        }
    }
}

}  // namespace AnimatixRenderItemsLocal

void CAnimatixObject::SubmitRenderItems(const AnimatixDrawMesh* mesh, CAnimatixObject* root, uint32_t list,
                                        const float* matrix, float alpha, const float* textureBounds,
                                        const float* worldBounds, uint32_t cullTest, const float* groupBoxes,
                                        uint32_t groupCount) {
    AnimatixRenderItemsLocal::Submit(mesh, root, list, matrix, alpha, textureBounds, worldBounds, cullTest, groupBoxes,
                                     groupCount);
}

// With no mesh or boxes, the tree goes through the render target only if its play info enables
// post-processing, and its camera distance counts as 0.
void CAnimatixObject::SubmitDrawnTree(CAnimatixObject* root, CEntityAnimatix* /*entity*/, uint32_t list,
                                      const float* transform, float alpha) {
    SubmitRenderItems(nullptr, root, list, transform, alpha, nullptr, nullptr, 0, nullptr, 0);
}

// Adds the item that shows the render target in the scene, on the mesh group's geometry if there
// is one and otherwise on a quad built from the record's part box. It also estimates how large
// that surface appears on screen and stores the size in the record.
void CAnimatixObject::SubmitComposition(const AnimatixPostProcess& pp, uint32_t list, uint32_t recordNumber,
                                        const AnimatixDrawMesh* mesh, uint32_t groupIndex, const float* matrix,
                                        uint32_t cullTest, const float* worldBox, uint32_t vertexConstantBlock) {
    namespace L = AnimatixRenderItemsLocal;
    if (!g_renderer || !IsAnimatixRenderingReady()) {
        return;
    }
    RenderFrameState& frame = *g_renderer->GetWritingFrameState();
    if (recordNumber == 0 || recordNumber > frame.animatixSurfaces.Count()) {
        return;
    }
    const uint32_t shader = GetPpAnimatixShader((pp.desaturation ? PP_ANIMATIX_DESATURATION : 0u) |
                                                (pp.distortion ? PP_ANIMATIX_DISTORTION : 0u) |
                                                (pp.chromaticAberration ? PP_ANIMATIX_CHROMATIC_ABERRATION : 0u));
    const AnimatixMeshGroup* group = mesh && groupIndex < mesh->groupCount ? &mesh->groups[groupIndex] : nullptr;
    float corners[8][3];
    uint32_t cornerCount = 4;
    uint32_t firstVertex = 0;
    bool haveVertices = false;
    if (group) {
        // Faces at min z then max z, each (min x, min y), (max x, min y), (max x, max y), (min x, max y).
        const float* box = group->localBox;
        cornerCount = 8;
        for (uint32_t k = 0; k < 8; ++k) {
            // The low two bits of k walk round a face and k >= 4 selects max z, so k = 6 is (max
            // x, max y, max z).
            const uint32_t i = k & 3;
            corners[k][0] = box[(i == 1 || i == 2) ? 3 : 0];
            corners[k][1] = box[(i >= 2) ? 4 : 1];
            corners[k][2] = box[k >= 4 ? 5 : 2];
        }
        if (r_show_box_animatix_chunks.GetInt() != 0) {
            // The debug box takes min where its corner bits are set.
            const DebugBox debugBox{Vec3{box[0], box[1], box[2]}, Vec3{box[3], box[4], box[5]}};
            DrawBoxTransformed3D(matrix, 0xFFFFFF00u, debugBox);
        }
    } else {
        const float* box = frame.animatixSurfaces[recordNumber - 1].partBox;
        const float lo[2] = {box[0], box[1]};
        const float hi[2] = {box[3], box[4]};
        const float z = box[2];
        // The quad's corners run row by row, unlike the circular order of the box faces above, so
        // the size calculation below pairs them differently.
        const float c[4][2] = {{lo[0], lo[1]}, {hi[0], lo[1]}, {lo[0], hi[1]}, {hi[0], hi[1]}};
        for (uint32_t k = 0; k < 4; ++k) {
            corners[k][0] = c[k][0];
            corners[k][1] = c[k][1];
            corners[k][2] = z;
        }
        GeometryBuffer& buffer = g_renderer->geometryTable[g_animatixRendering.geometryBuffer];
        AnimatixVertex* out = reinterpret_cast<AnimatixVertex*>(buffer.AllocVertices(6, &firstVertex));
        // If the buffer cannot grow, the corners are still set and the size is still worked out;
        // only the item ends up with zero counts.
        if (out) {
            haveVertices = true;
            // Two triangles, 0-3-2 and 0-1-3, share the diagonal from corner 0 to corner 3.
            static const uint32_t kOrder[6] = {0, 3, 2, 0, 1, 3};
            for (uint32_t i = 0; i < 6; ++i) {
                const float* p = corners[kOrder[i]];
                const float u = p[0];
                const float v = lo[1] + hi[1] - p[1];  // mirrored inside the box
                // The vertices are plain white because colour and alpha were already applied to
                // the triangles drawn into the target; using them here would apply them twice.
                out[i] = AnimatixVertex{p[0], p[1], p[2], 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, u, v, u, v};
            }
        }
    }

    const float renderWidth = float(g_renderer->viewportWidth);
    const float renderHeight = float(g_renderer->viewportHeight);
    // The full viewport is the fallback: the HUD list keeps it, and so does a surface that reaches
    // across the near plane.
    float width = renderWidth;
    float height = renderHeight;
    if (list != L::kListHud) {
        float m[16];
        // The tree's matrix applies first and frame matrix 6 second. The result is treated as clip
        // space, with a near test on z and a division by w.
        L::Multiply(matrix, frame.cameraMatrices[6], m);
        float px[8][2];
        bool nearPlane = false;
        for (uint32_t k = 0; k < cornerCount; ++k) {
            float q[4];
            L::Transform(m, corners[k], q);
            // The division by w gives no usable position for such a corner. Leaving the loop early
            // leaves px partly unset, so the lengths below must not be read in this case.
            if (q[2] < 0.0f) {
                nearPlane = true;
                break;
            }
            const float cw = q[3] != 0.0f ? q[3] : FLT_MIN;
            // y is scaled by the width too: the sizes are compared as square pixels.
            px[k][0] = L::Clamp(q[0] / cw, -1.0f, 1.0f) * renderWidth * 0.5f;
            px[k][1] = L::Clamp(q[1] / cw, -1.0f, 1.0f) * renderWidth * 0.5f;
        }
        if (!nearPlane) {
            auto length = [&px](uint32_t a, uint32_t b) {
                return std::hypot(px[a][0] - px[b][0], px[a][1] - px[b][1]);
            };
            if (!group) {
                width = std::fmax(length(0, 1), length(2, 3));
                height = std::fmax(length(0, 2), length(1, 3));
            } else {
                width = 0.0f;
                height = 0.0f;
                // Each face lists its four sides and both diagonals. The width is the longest of
                // these over the two z faces, and the height is the longest of the four edges
                // joining them, so they follow the box's own axes and not the screen's.
                static const uint32_t kFaceEdges[6][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}};
                for (uint32_t face = 0; face < 2; ++face) {
                    for (const auto& edge : kFaceEdges) {
                        width = std::fmax(width, length(edge[0] + 4 * face, edge[1] + 4 * face));
                    }
                }
                for (uint32_t k = 0; k < 4; ++k) {
                    height = std::fmax(height, length(k, k + 4));
                }
            }
            width = L::Clamp(width, 0.0f, renderWidth);
            // Since y was scaled by the width, a quad filling a 1920x1080 screen measures 1920
            // high and is cut to 1080 here.
            height = L::Clamp(height, 0.0f, renderHeight);
        }
        const int32_t forced = r_animatix_force_res.GetInt();
        // The setting is a percentage of the viewport: 50 on 1920x1080 gives 960x540. It replaces
        // the estimate even when the near plane was crossed, but does not reach the HUD list.
        if (forced != 0) {
            width = float(forced) * renderWidth * 0.01f;
            height = float(forced) * renderHeight * 0.01f;
        }
    }
    AnimatixSurfaceRecord& record = frame.animatixSurfaces[recordNumber - 1];
    record.contentWidth = width;
    record.contentHeight = height;

    RenderItem* item = frame.AddRenderItem();
    if (worldBox) {
        std::memcpy(item->boundsMin, worldBox, sizeof(item->boundsMin));
        std::memcpy(item->boundsMax, worldBox + 3, sizeof(item->boundsMax));
    }
    if (list != L::kListHud) {
        item->flags |= RenderItem::FLAG_CULL;
    }
    item->list = list;
    item->primitiveType = 2;
    if (group) {
        // A group's geometry lives in the mesh's own buffer and is drawn with its index range,
        // whereas the quad uses the shared Animatix buffer.
        item->geometry = mesh->geometry;
        item->firstVertex = group->firstVertex;
        item->vertexCount = group->vertexCount;
        item->startIndex = group->startIndex;
        item->primitiveCount = group->primitiveCount;
    } else {
        item->geometry = g_animatixRendering.geometryBuffer;
        item->firstVertex = firstVertex;
        item->vertexCount = haveVertices ? 6 : 0;
        item->primitiveCount = haveVertices ? 2 : 0;
    }
    // This number ties the item to the record that holds its effect parameters, its size and the
    // range of target items making up its picture.
    item->animatixSurface = recordNumber;
    item->shader = shader;
    item->textures[0] = L::HandleOf(g_sceneBuiltinTextures[SCENE_TEXTURE_ANIMATIX_TARGET]);
    item->raster.cullMode = uint8_t(cullTest);
    item->raster.stencilPassOp = 1;
    item->raster.stencilMask = 2;
    item->raster.stencilRef = 0;
    item->raster.blendMode = 2;
    item->raster.flags |= RasterState::FLAG_BLEND;
    // This is the batch's matrix block, which the target items left out, so the tree's transform
    // is applied once, here.
    item->vertexConstants = frame.constantLists.Count();
    frame.PushConstantListEntry(vertexConstantBlock);
    frame.EndVertexConstantList();
}
