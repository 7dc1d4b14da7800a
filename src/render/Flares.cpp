// Flares: occlusion-faded screen sprites and world billboards, their geometry buffer, and the fog parameters.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/MemoryManager.h"
#include "render/Flares.h"
#include "render/Renderer.h"

namespace FlaresLocal {

// Builds camera-facing or oriented flare quads and the fog settings of a frame. DrawFlares
// reserves vertices for the whole frame at once, then passes each record through
// UpdateFlareOcclusion, which may add a test square, and AddFlareSprite, which adds the visible
// quad; both write at a shared cursor and queue render items that are drawn later. The visibility
// used now therefore comes from queries drawn earlier, smoothed in the flare's query slot. The fog
// setters are separate and write to the frame state being filled, under the renderer's lock.
constexpr uint32_t kFlareBufferBytes = 196608;
constexpr uint32_t kFlareStride = 32;
// One quad's indices serve all flares, since each item's firstVertex moves them to its own four
// vertices.
const uint16_t kFlareIndices[6] = {0, 1, 2, 0, 2, 3};
// Paired by index with the corners built below: u is 0 on the +a side and v is 0 on the +b side.
// Reordering either table alone would turn or mirror the texture.
const float kCornerUv[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};

struct FlareVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
    uint32_t extra;
    uint32_t unused;
};
static_assert(sizeof(FlareVertex) == kFlareStride, "flare vertices are 32 bytes");

// The clamp keeps a bright or negative channel from spilling into its neighbours when the bytes
// are combined. Adding 0.5 rounds to nearest, so 0.5 becomes 128.
uint32_t PackChannel(float value) {
    value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return uint32_t(value * 255.0f + 0.5f);
}

// Takes red, green, blue, alpha and puts alpha in the top byte, then red, green and blue: (1, 0.5,
// 0, 1) packs to 0xFFFF8000.
uint32_t PackColour(const float c[4]) {
    return PackChannel(c[3]) << 24 | PackChannel(c[0]) << 16 | PackChannel(c[1]) << 8 | PackChannel(c[2]);
}

void UnpackColour(uint32_t colour, float out[4]) {
    out[0] = float((colour >> 16) & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float(colour & 0xFF) / 255.0f;
    out[3] = float(colour >> 24) / 255.0f;
}

// Multiplies a row vector by the matrix, so translation sits in m[12] to m[14]. The input is read
// again after the first output is written, so p and out must not overlap.
void Transform(const float p[4], const float m[16], float out[4]) {
    for (int c = 0; c < 4; ++c) {
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
    }
}

// A normalised-device point back to world space.
void Unproject(float x, float y, float z, const float inverse[16], float out[3]) {
    const float p[4] = {x, y, z, 1.0f};
    float w[4];
    Transform(p, inverse, w);
    // Undoes the perspective divide. A w of 0 leaves the point undivided instead of producing
    // infinities.
    const float s = w[3] != 0.0f ? 1.0f / w[3] : 1.0f;
    out[0] = w[0] * s;
    out[1] = w[1] * s;
    out[2] = w[2] * s;
}

}  // namespace FlaresLocal

// Alpha is fixed at 1, so the top byte is 255.
uint32_t PackFogColour(float red, float green, float blue) {
    const float c[4] = {red, green, blue, 1.0f};
    return FlaresLocal::PackColour(c);
}

// Returns the cross product of v with the axis along which v is smallest, not that axis itself.
// The result is perpendicular to v but not normalised: (0, 0, 1) picks the y axis and gives (-1,
// 0, 0). Choosing the smallest component keeps the product well away from zero for any unit
// vector. v and out must not overlap.
void GetLeastAlignedAxis(const float v[3], float out[3]) {
    const float ax = std::fabs(v[0]);
    const float ay = std::fabs(v[1]);
    const float az = std::fabs(v[2]);
    float a[3] = {0.0f, 0.0f, 0.0f};
    if (ax < ay && ax < az) {
        a[0] = 1.0f;
    } else if (ay < az) {
        a[1] = 1.0f;
    } else {
        a[2] = 1.0f;
    }
    out[0] = v[1] * a[2] - v[2] * a[1];
    out[1] = v[2] * a[0] - v[0] * a[2];
    out[2] = v[0] * a[1] - v[1] * a[0];
}

// Works in normalised device coordinates, with height passed before width. At 1920 by 1080 a size
// of 1 gives half extents of 0.0521 and 0.0926, which is 50 pixels each way, so the sprite is 100
// pixels square; at other resolutions it scales with the height.
void ComputeSpriteTransform2D(float height, float width, float angle, float cx, float cy, float cz, float sizeX,
                              float sizeY, float corners[4][4]) {
    const float kx = 100.0f * height / (1080.0f * width);
    const float ky = 100.0f / 1080.0f;
    // The sizes scale the screen axes after the rotation, so at 90 degrees a sprite of 2 by 1 is
    // still 2 wide and 1 high, with its texture turned.
    const float a[3] = {kx * sizeX * std::cos(angle), ky * sizeY * std::sin(angle), 0.0f};
    const float b[3] = {kx * sizeX * std::cos(angle + 1.5707964f), ky * sizeY * std::sin(angle + 1.5707964f), 0.0f};
    const float c[3] = {cx, cy, cz};
    const float signs[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 3; ++i) {
            corners[k][i] = c[i] + signs[k][0] * a[i] + signs[k][1] * b[i];
        }
        corners[k][3] = 0.0f;
    }
}

void ComputeBillboardCorners(float corners[4][4], const float centre[3], const RenderFlareRecord& record,
                             const float viewProjection[16], const float inverseViewProjection[16],
                             const float cameraRight[3], const float cameraUp[3], float width, float height) {
    namespace L = FlaresLocal;
    // Without an occlusion size the flare is a world billboard: its sizes are world units and it
    // shrinks with distance.
    if (record.occlusionSize == 0) {
        float r[3], u[3];
        for (int i = 0; i < 3; ++i) {
            // Negating the record's right axis makes u increase along that axis at angle 0, given
            // the order of kCornerUv.
            r[i] = record.oriented ? -record.rightAxis[i] : cameraRight[i];
            u[i] = record.oriented ? record.upAxis[i] : cameraUp[i];
        }
        const float t = record.angle;
        const float half = 1.5707964f;
        float a[3], b[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = std::cos(t) * record.sizeX * r[i] + std::sin(t) * record.sizeY * u[i];
            b[i] = std::cos(t + half) * record.sizeX * r[i] + std::sin(t + half) * record.sizeY * u[i];
        }
        const float signs[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 3; ++i) {
                corners[k][i] = centre[i] + signs[k][0] * a[i] + signs[k][1] * b[i];
            }
            corners[k][3] = 0.0f;
        }
        return;
    }
    // An occlusion-tested flare keeps its size on screen at any distance. Its centre is projected,
    // the corners are laid out there at the centre's depth, then taken back to world space so both
    // kinds share one vertex format. The two matrices must be inverses of each other, or the
    // sprite would drift off its position.
    const float p[4] = {centre[0], centre[1], centre[2], 1.0f};
    float clip[4];
    L::Transform(p, viewProjection, clip);
    const float w = clip[3] != 0.0f ? clip[3] : 1.0f;
    float screen[4][4];
    ComputeSpriteTransform2D(height, width, record.angle, clip[0] / w, clip[1] / w, clip[2] / w, record.sizeX,
                             record.sizeY, screen);
    for (int k = 0; k < 4; ++k) {
        L::Unproject(screen[k][0], screen[k][1], screen[k][2], inverseViewProjection, corners[k]);
        corners[k][3] = 0.0f;
    }
}

void CRenderer::CreateFlareGeometry() {
    GeometryBuffer buffer;
    buffer.vertexElements = kFlareVertexElements;
    buffer.vertexBytes = FlaresLocal::kFlareBufferBytes;
    buffer.stride = FlaresLocal::kFlareStride;
    buffer.dynamic = 1;
    buffer.singleBuffered = 1;
    buffer.indexBytes = sizeof(FlaresLocal::kFlareIndices);
    // The entry owns its initial data blocks (they are freed with it).
    if (void* indices = g_memoryManager->Alloc(sizeof(FlaresLocal::kFlareIndices), MEMTAG_GEOMETRY)) {
        std::memcpy(indices, FlaresLocal::kFlareIndices, sizeof(FlaresLocal::kFlareIndices));
        buffer.initialIndexData = indices;
    }
    flareGeometry = RegisterGeometryBuffer(buffer);
}

// Returns the flare's smoothed visibility and queues the test that a later call will read. A flare
// without an occlusion size is fully visible, and one that gets no query slot is hidden; neither
// moves the cursor.
float CRenderer::UpdateFlareOcclusion(RenderFlareRecord& record, const float position[3], uint32_t* vertexCursor) {
    namespace L = FlaresLocal;
    if (record.occlusionSize == 0) {
        return 1.0f;
    }
    OcclusionQuerySlot* slot = AcquireOcclusionQuery(record.ownerKey);
    if (!slot) {
        return 0.0f;
    }
    // Polled before the new test is queued, so the count belongs to an earlier draw. Without a
    // query it is 0 and the flare fades out.
    const uint32_t pixels = slot->query ? slot->query->Poll() : 0u;
    const uint32_t square = uint32_t(record.occlusionSize) * uint32_t(record.occlusionSize);
    // With a size of 16 the square has 256 pixels, so 64 visible ones give 0.25. Pixels beyond the
    // screen edge are not counted, so a flare also fades as it leaves the screen.
    float ratio = square ? float(pixels) / float(square) : 1.0f;
    ratio = ratio < 0.0f ? 0.0f : (ratio > 1.0f ? 1.0f : ratio);
    // Turns the fade speed into the share of the old value that is kept. Speed 1 gives 0.9; with a
    // frame time of 0.02 the exponent is 10 and v is about 0.35, so the new ratio weighs 0.65. Two
    // frames of 0.01 keep the same share, which makes the fade independent of frame rate. The
    // clamps take effect at speeds above 5 and below 0.001.
    float t = 1.0f - 0.1f * record.fadeSpeed;
    t = t < 0.5f ? 0.5f : (t > 0.9999f ? 0.9999f : t);
    const float v = std::pow(t, 500.0f * GetDrawingFrameState()->realFrameTime);
    slot->lastVisible = (1.0f - v) * ratio + v * slot->lastVisible;

    // The test square: occlusionSize pixels on a side, centred on the flare's projection at its depth.
    GeometryBuffer& buffer = geometryTable[flareGeometry];
    auto* vertices = reinterpret_cast<L::FlareVertex*>(buffer.buildVertices->data) + *vertexCursor;
    const float p[4] = {position[0], position[1], position[2], 1.0f};
    float clip[4];
    L::Transform(p, camera.matrices[6], clip);
    const float w = clip[3] != 0.0f ? clip[3] : 1.0f;
    const float x = clip[0] / w, y = clip[1] / w, z = clip[2] / w;
    // Device coordinates span 2 across the screen, so size over width is half the square: 16 /
    // 1920 reaches 8 pixels to each side.
    const float hx = float(record.occlusionSize) / float(camera.renderWidth ? camera.renderWidth : 1);
    const float hy = float(record.occlusionSize) / float(camera.renderHeight ? camera.renderHeight : 1);
    const float corners[4][2] = {{x - hx, y - hy}, {x - hx, y + hy}, {x + hx, y + hy}, {x + hx, y - hy}};
    for (int k = 0; k < 4; ++k) {
        std::memset(&vertices[k], 0, sizeof(vertices[k]));
        float world[3];
        L::Unproject(corners[k][0], corners[k][1], z, camera.inverseViewProjection[2], world);
        vertices[k].x = world[0];
        vertices[k].y = world[1];
        vertices[k].z = world[2];
    }
    RenderItem* item = GetDrawingFrameState()->AddRenderItem();
    item->list = RENDER_LIST_FLARE_OCCLUSION;
    item->primitiveType = 2;
    item->vertexCount = 4;
    item->primitiveCount = 2;
    item->startIndex = 0;
    item->firstVertex = *vertexCursor;
    item->geometry = flareGeometry;
    item->shader = flareOcclusionShader;
    item->raster.cullMode = 0;
    item->raster.blendMode = 0;
    for (uint32_t& texture : item->textures) {
        texture = 0;
    }
    item->sortOffset = 0.0f;
    item->query = slot->query;
    *vertexCursor += 4;
    return slot->lastVisible;
}

void CRenderer::AddFlareSprite(const RenderFlareRecord& record, const float position[3], uint32_t* vertexCursor,
                               float visibility) {
    namespace L = FlaresLocal;
    float corners[4][4];
    // The rows of the inverse view matrix are the camera's axes in world space, with its position
    // in the fourth row.
    const float* right = &camera.inverseView[0];
    const float* up = &camera.inverseView[4];
    ComputeBillboardCorners(corners, position, record, camera.matrices[6], camera.inverseViewProjection[2], right, up,
                            float(camera.backBufferWidth ? camera.backBufferWidth : 1),
                            float(camera.backBufferHeight ? camera.backBufferHeight : 1));
    float colour[4] = {record.colour[0], record.colour[1], record.colour[2], record.colour[3] * visibility};
    // Additive sprites fade in colour as well as alpha: at visibility 0.5 a channel of 1 is packed
    // as 128.
    if (record.additive) {
        for (int i = 0; i < 3; ++i) {
            colour[i] *= visibility;
        }
    }
    const uint32_t packed = L::PackColour(colour);
    GeometryBuffer& buffer = geometryTable[flareGeometry];
    auto* vertices = reinterpret_cast<L::FlareVertex*>(buffer.buildVertices->data) + *vertexCursor;
    for (int k = 0; k < 4; ++k) {
        vertices[k] = L::FlareVertex{corners[k][0],      corners[k][1],      corners[k][2],      packed,
                                     L::kCornerUv[k][0], L::kCornerUv[k][1], record.vertexExtra, 0u};
    }
    RenderFrameState* frame = GetDrawingFrameState();
    RenderItem* item = frame->AddRenderItem();
    item->list = record.occlusionSize != 0 ? 18u : 13u;
    item->primitiveType = 2;
    item->vertexCount = 4;
    item->primitiveCount = 2;
    item->startIndex = 0;
    item->firstVertex = *vertexCursor;
    item->geometry = flareGeometry;
    const float half = record.sizeX > record.sizeY ? record.sizeX : record.sizeY;
    for (int i = 0; i < 3; ++i) {
        item->boundsMin[i] = position[i] - half;
        item->boundsMax[i] = position[i] + half;
    }
    item->flags = RenderItem::FLAG_CULL;
    item->layerMask = record.secondLayer ? 2u : 1u;
    item->raster.cullMode = 1;
    item->raster.flags = uint8_t(item->raster.flags | RasterState::FLAG_BLEND);
    item->raster.blendMode = record.additive ? 1 : 0;
    for (uint32_t& texture : item->textures) {
        texture = 0;
    }
    item->textures[0] = record.texture;
    item->sortOffset = record.sortOffset;
    item->objectKey = 0;
    // The index is a sum of choices: 1 for occlusion-tested, 2 for a shader parameter and 64 for
    // additive, so an additive tested flare without the parameter uses 65.
    item->shader = flareShaders[(record.occlusionSize != 0 ? 1 : 0) + (record.shaderParam > 0.0001f ? 2 : 0) +
                                (record.additive ? 64 : 0)];
    if (record.shaderParam > FLT_MIN) {
        const RenderFloat4 value = {{record.shaderParam, 0.0f, 0.0f, 0.0f}};
        const uint32_t block = frame->AddConstantBlock(8, &value, 1);
        // Fetched again as the last item of the frame, which holds only while nothing adds another
        // item after AddRenderItem above.
        item = &frame->items[frame->items.Count() - 1];
        // The list's start has to be noted before its first entry is pushed. UploadConstantList
        // later walks from here to the terminator.
        item->pixelConstants = frame->constantLists.Count();
        frame->PushConstantListEntry(block);
        frame->EndPixelConstantList();
    }
    *vertexCursor += 4;
}

void CRenderer::DrawFlares() {
    RenderFrameState* frame = GetDrawingFrameState();
    if (!geometryTable.IsValid(flareGeometry) || flareGeometry == 0) {
        frame->flares.Clear();
        return;
    }
    GeometryBuffer& buffer = geometryTable[flareGeometry];
    const uint32_t n = frame->flareCounter;
    // The buffer holds 6144 vertices of 32 bytes, and the strict comparison allows at most 6143. A
    // frame asking for more draws no flares, and its records are still cleared.
    if (uint64_t(n) * buffer.stride < buffer.vertexBytes) {
        uint32_t cursor = 0;
        // With a count of 0 nothing is reserved and end equals the cursor, so the check in the
        // loop stops before any write.
        if (n == 0 || buffer.AllocVertices(n, &cursor)) {
            const uint32_t end = cursor + n;
            for (uint32_t i = 0; i < frame->flares.Count(); ++i) {
                RenderFlareRecord& record = frame->flares[i];
                if (record.texture == 0) {
                    continue;
                }
                // Records and the vertex count come from separate producers: never write past the reservation.
                if (cursor + (record.occlusionSize != 0 ? 8u : 4u) > end) {
                    break;
                }
                float d[3] = {camera.inverseView[12] - record.position[0], camera.inverseView[13] - record.position[1],
                              camera.inverseView[14] - record.position[2]};
                const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // A flare at the camera has no direction to normalise, so the division is skipped
                // and the pull hardly moves it.
                if (length > 1e-7f) {
                    for (float& c : d) {
                        c /= length;
                    }
                }
                // Moves the flare towards the camera by pull world units: at 10 units away, a pull
                // of 2 leaves it 8 away. The test and the sprite both use this point, so the
                // visibility is measured where the sprite is drawn.
                const float q[3] = {record.position[0] + d[0] * record.pull, record.position[1] + d[1] * record.pull,
                                    record.position[2] + d[2] * record.pull};
                // Has to run first: it supplies the sprite's visibility and moves the cursor past
                // the test square.
                const float visibility = UpdateFlareOcclusion(record, q, &cursor);
                AddFlareSprite(record, q, &cursor, visibility);
            }
        }
    }
    frame->flares.Clear();
    buffer.SwapArrays();
}

// The frame state is fetched after the lock is taken, so it cannot be looked up before another
// holder of the lock has finished. The colour is unpacked to four floats from 0 to 1, the reverse
// of PackFogColour.
void CRenderer::SetFogProperties(uint32_t colour, float fogStart, float fogScale, float fogLimit) {
    ScopedLock hold(&lock);
    RenderFogParameters& fog = GetWritingFrameState()->fog;
    FlaresLocal::UnpackColour(colour, fog.colour);
    fog.start = fogStart;
    fog.scale = fogScale;
    fog.limit = fogLimit;
}

// Writes fields apart from those of SetFogProperties, so the two can be called in either order.
void CRenderer::SetFogHeightProperties(uint32_t colourA, uint32_t colourB, float heightA, float falloffA, float heightB,
                                       float falloffB, float limitB) {
    ScopedLock hold(&lock);
    RenderFogParameters& fog = GetWritingFrameState()->fog;
    FlaresLocal::UnpackColour(colourA, fog.colourA);
    FlaresLocal::UnpackColour(colourB, fog.colourB);
    fog.heightA = heightA;
    fog.falloffA = falloffA;
    fog.heightB = heightB;
    fog.falloffB = falloffB;
    fog.limitB = limitB;
}
