// The particle emitter's draw records: sprites, trail ribbons and strips into the shared particle buffer, mesh
// particles through instancing, and the screen quads of particle lights.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "render/GeometryRes.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/DecalRendering.h"
#include "render/scene/ParticleRendering.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/SceneMath.h"
#include "resources/MaterialRes.h"
#include "world/World.h"
#include "world/effects/EntityFogVolume.h"
#include "world/effects/EntityParticleEmitter.h"
#include "world/effects/ParticleMath.h"
#include "world/entities/EntityCamera.h"

namespace ParticleRenderItemsLocal {

using namespace ParticleMath;

// Has static storage, because SCameraView keeps pointers to it after CameraView has returned.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Used for the debug box and the quad outlines, and also as the list of the particle draw itself,
// so a change here moves all of them.
constexpr uint32_t kDebugList = 13;

// The first three numbers of row r. In these row-vector matrices rows 0 to 2 are the axes; the
// callers read them as right, up and forward.
Vec3 Row(const float* m, int r) { return Vec3{m[4 * r], m[4 * r + 1], m[4 * r + 2]}; }
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
// Rounds to nearest rather than truncating: 0.5 is 127.5 and becomes 128.
uint32_t Channel(float v) { return uint32_t(std::lround(Clamp01(v) * 255.0f)); }
// The arguments come as r, g, b, a but alpha goes into the top byte, which makes this the reverse
// of ParticleMath::UnpackARGB.
uint32_t Pack(float r, float g, float b, float a) {
    return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}
// Maps -1..1 to 0..254, with 0 at 127. The clamp comes before the cast because converting an
// out-of-range float to a byte is undefined.
uint8_t PackAxis(float v) {
    const float packed = (v + 1.0f) * 127.0f;
    return uint8_t(packed < 0.0f ? 0.0f : packed > 255.0f ? 255.0f : packed);
}

// The third texture coordinate carries the brightness that was taken out of the packed colour, so
// the colour can stay within 8 bits per channel. The binormal starts as zero, and WriteSprites
// fills it in when lighting needs it.
void SetVertex(ParticleVertex& v, const Vec3& p, uint32_t colour, float u, float w, float brightness) {
    v.position[0] = p.x;
    v.position[1] = p.y;
    v.position[2] = p.z;
    v.colour = colour;
    v.uvw[0] = u;
    v.uvw[1] = w;
    v.uvw[2] = brightness;
    std::memset(v.binormal, 0, sizeof(v.binormal));
}

// The camera the particles are drawn for: identity at the origin without one.
struct SCameraView {
    Vec3 position{0.0f, 0.0f, 0.0f};
    // The matrices are borrowed, not copied: they point into the camera and its transform record,
    // so a view is meant to be used within the call that made it.
    const float* world = kIdentity;
    const float* view = kIdentity;
    const float* projection = kIdentity;
    float farDistance = 2700.0f;
    float aspect = 1.7777778f;
};

// Without a world or a default camera the defaults stand, so callers need no null check. A camera
// without a transform keeps the identity world matrix but still supplies its own position, view
// and projection.
SCameraView CameraView() {
    SCameraView out;
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    if (!camera) {
        return out;
    }
    out.position = camera->GetWorldPosition();
    if (camera->GetTransformId() != TRANSFORM_INVALID_ID) {
        out.world = g_world->m_hierarchy.GetRecord(camera->GetTransformId()).world;
    }
    out.view = camera->m_view;
    out.projection = camera->m_projection[2];
    out.farDistance = camera->m_far;
    out.aspect = camera->m_aspect;
    return out;
}

uint32_t TextureHandle(const CTextureRes* texture) { return texture ? uint32_t(texture->deviceHandle) : 0u; }

}  // namespace ParticleRenderItemsLocal

// The texture is a grid of sets by sets blocks, each holding columns by rows frames. With 2 sets
// and 4 by 4 frames, frame 21 is local frame 5 of set 1: uIndex = 1 * 4 + 1 = 5 and vIndex = 0 + 1
// = 1. Both scales are 1/8, so the cell starts at (0.625, 0.125).
void ParticleTextureCell(uint32_t frame, int32_t sets, int32_t columns, int32_t rows, SParticleTextureCell& out) {
    // Counts of zero or less are taken as 1, so the divisions and remainders below have no zero
    // divisor.
    const uint32_t s = sets > 0 ? uint32_t(sets) : 1u;
    const uint32_t x = columns > 0 ? uint32_t(columns) : 1u;
    const uint32_t y = rows > 0 ? uint32_t(rows) : 1u;
    const uint32_t framesPerSet = x * y;
    const uint32_t set = frame / framesPerSet;
    const uint32_t local = frame % framesPerSet;
    out.uIndex = (set % s) * x + (local % x);
    out.vIndex = (set / s) * y + (local / x);
    out.uScale = 1.0f / float(s * x);
    out.vScale = 1.0f / float(s * y);
    out.uOffset = float(out.uIndex) * out.uScale;
    out.vOffset = float(out.vIndex) * out.vScale;
}

// Brings a record into world space for the writers below. Records of a world-space emitter are
// copied; others go through the emitter's matrix, where the velocity is turned but not translated.
// Trail points must not be sent through here, since they are world positions in both cases.
void CEntityParticleEmitter::ParticleWorldState(const ParticleRecord& p, Vec3& position, Vec3& velocity) const {
    if (m_worldSpace != 0) {
        position = p.position;
        velocity = p.velocity;
        return;
    }
    const float* m = GetWorldMatrix();
    position = ParticleMath::TransformPoint(m, p.position);
    velocity = ParticleMath::Rotate(m, p.velocity);
}

// Writes four vertices for each visible particle and returns how many were left out. Visible
// sprites are packed without gaps, so the caller can simply shorten its triangle count. The
// forward axis of the sprite plane is handed back in facing for the lighting constants.
uint32_t CEntityParticleEmitter::WriteSprites(ParticleVertex* out, float farFade, float cameraDistance, bool tangent,
                                              const Vec3& cameraPosition, const float cameraWorld[16],
                                              const float view[16], Vec4& facing) const {
    using namespace ParticleRenderItemsLocal;
    float basis[16];
    // Modes 3 to 5 fix the sprite plane to the emitter through one of three prepared orientations;
    // the other modes face the camera.
    if (m_alignMode >= 3 && m_alignMode <= 5) {
        Matrix4Multiply(basis, g_particleRenderResources.orientation[m_alignMode - 3], GetWorldMatrix());
    } else {
        std::memcpy(basis, cameraWorld, sizeof(basis));
    }
    const Vec3 right = Row(basis, 0), up = Row(basis, 1), forward = Row(basis, 2);
    facing = Vec4{forward.x, forward.y, forward.z, 0.0f};
    // Width over height of the texture, used to divide the sprite's height: a 256 by 128 texture
    // gives 2, so the sprite is half as tall as it is wide.
    float ratio = 1.0f;
    if (m_diffuseTexture && m_diffuseTexture->GetHeight() != 0) {
        ratio = float(m_diffuseTexture->GetWidth()) / float(m_diffuseTexture->GetHeight());
    }
    // A texture with no width would make every sprite infinitely tall.
    if (!(ratio > 0.0f)) ratio = 1.0f;
    // The distance to the bounds decides whether fading can matter. With scale 0.25 and offset
    // -0.5, a box 10 units away gives 2, and the square root per particle is saved.
    const bool nearFade = m_nearFadeEnabled && cameraDistance * m_nearFadeScale + m_nearFadeOffset < 1.0f;
    const float rx = m_referencePoint.x, ry = m_referencePoint.y;
    // At a reference point of (0, 0) the corners run from -1 to 1, so the particle size is half an
    // edge. A reference x of 1 gives 0 to 2, and the sprite then turns about its left edge. The
    // corners are in the order top left, top right, bottom left, bottom right.
    const float cornerX[4] = {rx - 1.0f, rx + 1.0f, rx - 1.0f, rx + 1.0f};
    const float cornerY[4] = {ry + 1.0f, ry + 1.0f, ry - 1.0f, ry - 1.0f};
    uint32_t skipped = 0;
    for (uint32_t n = 0; n < m_count; ++n) {
        // Sorted emitters are written from the last record to the first, since the write order is
        // also the draw order.
        const uint32_t index = m_sorted != 0 ? m_count - 1 - n : n;
        const ParticleRecord& p = *GetRecord(index);
        Vec3 position, velocity;
        ParticleWorldState(p, position, velocity);

        uint32_t colour = p.colour;
        // Alpha stays in units of 0 to 255 through the fades.
        float alpha = float(colour >> 24);
        if (nearFade) {
            // Near and far fade multiply: alpha 200 with a near factor of 0.5 and a far factor of
            // 0.8 becomes 80.
            const float near = Clamp01(Length(Sub(cameraPosition, position)) * m_nearFadeScale + m_nearFadeOffset);
            alpha = std::round(near * alpha * farFade);
        } else if (farFade < 1.0f) {
            alpha = std::round(alpha * farFade);
        }
        // Nearly invisible sprites are dropped before anything is written. As out is not advanced,
        // the next visible particle takes their place.
        if (alpha <= 6.0f) {
            ++skipped;
            continue;
        }
        colour = (colour & 0x00FFFFFFu) | uint32_t(alpha) << 24;

        float a = p.size * m_aspect;
        float b = p.size / ratio;
        float c = 1.0f, s = 0.0f;
        // Modes 1, 2 and 6 turn the sprite by a direction of travel; the other modes turn it by
        // the particle's own X angle.
        if (m_alignMode == 1 || m_alignMode == 2 || m_alignMode == 6) {
            Vec3 v = velocity;
            // Mode 6 takes the direction from a trail point to the current position instead of the
            // velocity. The head is the next slot to be overwritten, so in a full ring it holds
            // the oldest point. With no trail points the velocity stays in use.
            if (m_alignMode == 6 && m_trailPointCount > 0) {
                const Vec3 d = Sub(position, p.TrailPoints()[p.trailHead % m_trailPointCount]);
                const float length = Length(d);
                v = length > 1e-7f ? Scale(d, 1.0f / length) : d;
            }
            // The cross product is perpendicular to both the travel and the line of sight. Its
            // view-space x and y become the cosine and sine of the turn, which lays the sprite's
            // width across the movement and its height along it.
            const Vec3 w = Rotate(view, Cross(v, Sub(cameraPosition, position)));
            const float planar = std::sqrt(w.x * w.x + w.y * w.y);
            // A particle at rest, or one moving straight along the line of sight, has no such
            // direction, so the sprite stays unturned.
            if (planar > 0.0f) {
                c = w.x / planar;
                s = w.y / planar;
            }
            if (m_alignMode == 2) {
                // The stretch grows linearly over the range, measured on the length of w. For a
                // range of 2 to 6, a length of 4 gives t = 0.5, and a scale of 3 then widens by 1
                // + (3 - 1) * 0.5 = 2.
                const float range = m_motionDeformVelocity.y - m_motionDeformVelocity.x;
                // An empty speed range switches the stretch on at its minimum instead of dividing by zero.
                const float over = Length(w) - m_motionDeformVelocity.x;
                const float t = range > 0.0f ? Clamp01(over / range) : (over >= 0.0f ? 1.0f : 0.0f);
                a *= 1.0f + (m_motionDeformScale.x - 1.0f) * t;
                b *= 1.0f + (m_motionDeformScale.y - 1.0f) * t;
            }
        } else {
            c = std::cos(p.angles.x);
            s = std::sin(p.angles.x);
        }

        SParticleTextureCell cell;
        ParticleTextureCell(p.frame, m_animationSets, m_frameColumns, m_frameRows, cell);
        // Mirroring swaps the two edges of the cell, so the sprite still reads the same frame.
        const bool mirrorU = (p.flipFlags & 1) != 0, mirrorV = (p.flipFlags & 2) != 0;
        const float uA = cell.uOffset + (mirrorU ? cell.uScale : 0.0f);
        const float uB = cell.uOffset + (mirrorU ? 0.0f : cell.uScale);
        const float vA = cell.vOffset + (mirrorV ? cell.vScale : 0.0f);
        const float vB = cell.vOffset + (mirrorV ? 0.0f : cell.vScale);
        const float us[4] = {uA, uB, uA, uB};
        const float vs[4] = {vA, vA, vB, vB};
        Vec3 corners[4];
        for (int k = 0; k < 4; ++k) {
            // Scaling comes before the turn, so a stretched sprite is stretched along its own axes
            // and not along those of the screen.
            const float x = cornerX[k] * a, y = cornerY[k] * b;
            const float xr = x * c - y * s, yr = x * s + y * c;
            corners[k] = Add(position, Add(Scale(right, xr), Scale(up, yr)));
            SetVertex(out[k], corners[k], colour, us[k], vs[k], p.brightness);
        }
        if (tangent) {
            // The binormal is the direction of the bottom edge, which includes the sprite's turn.
            // An edge of no length stays zero instead of being divided, and packs to 127 in each
            // axis.
            Vec3 edge = Sub(corners[3], corners[2]);
            const float length = Length(edge);
            edge = length > 0.0f ? Scale(edge, 1.0f / length) : edge;
            for (int k = 0; k < 4; ++k) {
                out[k].binormal[0] = PackAxis(edge.x);
                out[k].binormal[1] = PackAxis(edge.y);
                out[k].binormal[2] = PackAxis(edge.z);
            }
        }
        out += 4;
    }
    return skipped;
}

// Each particle becomes a ribbon of n + 1 vertex pairs, from its current position back to its
// oldest point. The caller reserves 2 * (m_trailsRequested + 1) vertices per particle, so
// m_trailPointCount must not be larger than the request.
void CEntityParticleEmitter::WriteTrailRibbons(ParticleVertex* out, const Vec3& cameraPosition) const {
    using namespace ParticleRenderItemsLocal;
    const uint32_t n = m_trailPointCount;
    // Without points the remainder below would divide by zero. The caller has zeroed the vertices,
    // so the quads it still draws have no area.
    if (n == 0) {
        return;
    }
    for (uint32_t k = 0; k < m_count; ++k) {
        const ParticleRecord& p = *GetRecord(m_sorted != 0 ? m_count - 1 - k : k);
        Vec3 position, velocity;
        ParticleWorldState(p, position, velocity);
        SParticleTextureCell cell;
        ParticleTextureCell(p.frame, m_animationSets, m_frameColumns, m_frameRows, cell);
        const Vec3* trail = p.TrailPoints();
        // Index 0 is the live position, 1 the newest stored point and n the oldest. With n = 4 and
        // head 1, i = 1 reads slot (1 + 8 - 1) % 4 = 0 and i = 4 reads slot 1. Adding 2 * n keeps
        // the unsigned subtraction from wrapping.
        auto point = [&](uint32_t i) { return i == 0 ? position : trail[(p.trailHead + 2 * n - i) % n]; };
        Vec3 side{p.size, 0.0f, 0.0f};
        for (uint32_t i = 0; i <= n; ++i) {
            const Vec3 a = point(i);
            // The last point has no following segment, so it keeps the side of the one before it.
            if (i < n) {
                // The side is at right angles to the segment and to the view, so the ribbon turns
                // its flat face to the camera. Dividing by the length gives it the particle size
                // as half width; a segment too short, or seen end on, falls back to the X axis.
                const Vec3 cross = Cross(Sub(cameraPosition, a), Sub(a, point(i + 1)));
                const float length = Length(cross);
                side = length < 1e-7f ? Vec3{p.size, 0.0f, 0.0f} : Scale(cross, p.size / length);
            }
            // The frame is spread once over the whole ribbon: with four points, pair 2 lies
            // halfway down the cell.
            const float v = cell.vOffset + float(i) * cell.vScale / float(n);
            SetVertex(out[0], Add(a, side), p.colour, cell.uOffset, v, p.brightness);
            SetVertex(out[1], Sub(a, side), p.colour, cell.uOffset + cell.uScale, v, p.brightness);
            out += 2;
        }
    }
}

// The whole emitter is one band, with a vertex pair per particle joined in record order. That is
// why m_sorted has no part here: another order would join different particles.
void CEntityParticleEmitter::WriteStrip(ParticleVertex* out, const Vec3& cameraPosition) const {
    using namespace ParticleRenderItemsLocal;
    const float* m = GetWorldMatrix();
    const Vec3 emitter{m[12], m[13], m[14]};
    // One side vector serves the whole strip. It is perpendicular to the emitter's second axis and
    // to the direction from the emitter to the camera.
    const Vec3 across = Cross(Row(m, 1), Sub(cameraPosition, emitter));
    const float length = Length(across);
    const Vec3 side = length < 1e-7f ? Vec3{1.0f, 0.0f, 0.0f} : Scale(across, 1.0f / length);
    // The cross product shrinks as the camera comes into line with the axis, where a flat strip
    // would be seen edge on, so its length also drives a fade. A fade distance of 2 and a length
    // of 0.5 give 0.25. A fade distance of zero or less turns this off.
    const float g = m_stripFadeDistance > 0.0f ? std::fmin(1.0f, length / m_stripFadeDistance) : 1.0f;
    // Blend mode 0 fades through alpha alone. The other modes select the additive shader, so the
    // colour has to be darkened as well.
    const bool fadeRgb = m_blendMode != 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        const ParticleRecord& p = *GetRecord(i);
        Vec3 position, velocity;
        ParticleWorldState(p, position, velocity);
        const Vec4 c = UnpackARGB(p.colour);
        // The first particle is made transparent, and the last one too when the tail fade is set;
        // interpolation then softens the strip towards its neighbour.
        const bool end = i == 0 || (m_stripTailFade && i + 1 == m_count);
        uint32_t colour;
        if (end) {
            colour = fadeRgb ? 0u : (p.colour & 0x00FFFFFFu);
        } else {
            const float k = fadeRgb ? g : 1.0f;
            colour = Pack(c.x * k, c.y * k, c.z * k, c.w * g);
        }
        // With repeats of 4, particle 8 gets coordinate 2, so the texture is tied to the record
        // index. Without repeats it is spread by age, from 0 at birth to 1 at death.
        const float along = m_textureRepeatsPerSegments > 0 ? float(i) / float(m_textureRepeatsPerSegments) : p.age;
        const Vec3 offset = Scale(side, p.size);
        SetVertex(out[0], Add(position, offset), colour, along, 0.0f, p.brightness);
        SetVertex(out[1], Sub(position, offset), colour, along, 1.0f, p.brightness);
        out += 2;
    }
}

// Expects the vertex pairs laid down by the writers above, where neighbouring quads share a pair.
// The line count has to match what the loops emit, because it sizes the reservation: 3 particles
// of 2 segments with diagonals take 3 * 2 * 5 = 30 lines.
void DrawParticleQuadOutlines(const ParticleVertex* vertices, uint32_t particles, uint32_t segments, bool diagonals) {
    const uint32_t lines = particles * segments * (diagonals ? 5u : 4u);
    if (lines == 0) {
        return;
    }
    // One line list for the whole emitter, each end in its own vertex's colour, fully opaque.
    PrimitiveVertex* out = AddPrimitiveItem(lines, ParticleRenderItemsLocal::kDebugList, 1, nullptr, nullptr, nullptr);
    if (!out) {
        return;
    }
    auto line = [&out](const ParticleVertex& a, const ParticleVertex& b) {
        for (const ParticleVertex* v : {&a, &b}) {
            *out++ =
                PrimitiveVertex{v->position[0], v->position[1], v->position[2], v->colour | 0xFF000000u, 0.0f, 0.0f};
        }
    };
    // One pair more than there are segments: a plain sprite has 4 vertices, and a ribbon of 3
    // segments has 8.
    const uint32_t stride = 2 * segments + 2;
    for (uint32_t p = 0; p < particles; ++p) {
        const ParticleVertex* v = vertices + p * stride;
        for (uint32_t j = 0; j < segments; ++j) {
            const ParticleVertex* q = v + 2 * j;
            // Vertices 0 and 1 are one pair and 2 and 3 the next, so the outline runs 0, 1, 3, 2
            // and back to 0.
            line(q[0], q[1]);
            line(q[1], q[3]);
            line(q[3], q[2]);
            line(q[2], q[0]);
            if (diagonals) {
                line(q[0], q[3]);
            }
        }
    }
}

// Turns the live particles into one render item. The tests for fade, size and buffers come first,
// so that an emitter that cannot be drawn takes no space in the shared vertex buffer; then one of
// the three writers fills the vertices, and the shader, item and constants are chosen from the
// settings. Emitter type 2 draws nothing here, and an emitter with a mesh is handed to
// BuildMeshParticles.
void CEntityParticleEmitter::BuildParticleRenderItems() {
    using namespace ParticleRenderItemsLocal;
    if (m_emitterType == 2) {
        return;
    }
    const SEntityBox box = GetBounds();
    const SCameraView camera = CameraView();
    const float cameraPoint[3] = {camera.position.x, camera.position.y, camera.position.z};
    const float boxMin[3] = {box.min.x, box.min.y, box.min.z};
    const float boxMax[3] = {box.max.x, box.max.y, box.max.z};
    const float distance = GetPointToBoxDistance(cameraPoint, boxMin, boxMax);
    const bool refracting = m_refractionScale > 0.0f;
    // The offscreen pass is meant for particles close to the camera, so it needs a distance below
    // the console limit. Forcing it on skips the emitter's flag and the distance, but not the
    // enable switch; refracting particles stay out of it in either case.
    const bool offscreen =
        ((m_offscreen && r_offscreen_min_distance.GetFloat() > distance) || r_offscreen_force_on.GetInt() != 0) &&
        r_offscreen_enable.GetInt() != 0 && !refracting;
    const float* m = GetWorldMatrix();
    const Vec3 origin{m[12], m[13], m[14]};
    // Measured from the emitter's origin, not from its bounds. With start 50, rate 0.02 and no
    // offset, distance 75 gives 0.5. A rate of 0 gives 0 at any distance, so nothing fades.
    const float far =
        Clamp01((Length(Sub(camera.position, origin)) - m_farFadeStart + m_farFadeOffset) * m_farFadeRate);
    const float fade = 1.0f - far;
    if (fade < 0.0001f) {
        return;
    }
    if (r_show_box.GetInt() != 0 || r_show_box_particle.GetInt() != 0 ||
        (r_show_box_offscreen.GetInt() != 0 && offscreen)) {
        DrawBox3D(DebugBox{box.min, box.max}, 0xFFFF0000u, kDebugList);
    }
    // For mesh particles the fade has decided only whether they are drawn; it is not passed on to
    // scale their alpha.
    if (m_mesh) {
        BuildMeshParticles();
        return;
    }
    const ParticleRenderResources& resources = g_particleRenderResources;
    uint32_t vertices = 0, triangles = 0, list = 0;
    if (m_emitterType == 0) {
        vertices = 4 * m_count;
        triangles = 2 * m_count;
        // Each further trail segment adds one vertex pair and two triangles per particle. Ten
        // particles with 3 trails need 40 + 40 = 80 vertices and 20 + 40 = 60 triangles, drawn
        // with list 2. Requests of 0 and 1 both mean a single quad and list 0.
        if (m_trailsRequested >= 2) {
            list = m_trailsRequested - 1;
            vertices += 2 * (m_trailsRequested - 1) * m_count;
            triangles += 2 * (m_trailsRequested - 1) * m_count;
        }
        // The prebuilt lists cover this many particles (and 16 segments): draw no more than they index.
        if (list >= kParticleStripList || m_count > kParticlesPerIndexList) {
            return;
        }
    } else {
        vertices = 2 * m_count;
        // Five particles make 10 vertices and 8 triangles. The test for an empty emitter keeps the
        // unsigned subtraction from wrapping.
        triangles = m_count >= 1 ? 2 * m_count - 2 : 0;
        list = kParticleStripList;
        // A strip has one quad fewer than it has particles, so it may hold one particle more than
        // the other lists.
        if (m_count > kParticlesPerIndexList + 1) {
            return;
        }
    }
    // Compared in 64 bits so that large counts cannot wrap. An emitter at or over the limit is
    // left out whole rather than cut short.
    if (uint64_t(kParticleVertexBytes) * vertices >= uint64_t(kParticleVertexLimit) * kParticleVertexBytes) {
        return;
    }
    if (!g_renderer || resources.particleBuffer == 0 || !g_renderer->geometryTable.IsValid(resources.particleBuffer)) {
        return;
    }
    // Lighting and specular are limited to emitter type 0, the sprites and ribbons. Either of them
    // makes WriteSprites fill in the binormals.
    const bool lit = m_lighting > 0.01f && m_emitterType == 0;
    const bool specular = m_specularWeight > 0.01f && m_emitterType == 0;
    GeometryBuffer& buffer = g_renderer->geometryTable[resources.particleBuffer];
    uint32_t firstVertex = 0;
    auto* out = reinterpret_cast<ParticleVertex*>(buffer.AllocVertices(vertices, &firstVertex));
    if (!out) {
        return;
    }
    // Skipped sprites leave unused vertices at the end of the block, and a ribbon without points
    // writes none at all. Zeroing keeps old buffer contents out of both.
    std::memset(static_cast<void*>(out), 0, size_t(vertices) * sizeof(ParticleVertex));
    // Ribbons keep the camera's forward axis; WriteSprites replaces it with that of its own plane.
    Vec4 facing{camera.world[8], camera.world[9], camera.world[10], 0.0f};
    uint32_t written = m_count;
    if (m_emitterType == 0 && m_trailsRequested == 0) {
        const uint32_t skipped =
            WriteSprites(out, fade, distance, lit || specular, camera.position, camera.world, camera.view, facing);
        // A skipped sprite takes two triangles with it: 10 particles with 3 skipped draw 14. The
        // vertex count still describes the whole block.
        triangles -= 2 * skipped;
        written -= skipped;
    } else if (m_emitterType == 0) {
        WriteTrailRibbons(out, camera.position);
    } else {
        WriteStrip(out, camera.position);
    }
    // Any non-zero value adds outlines, 2 adds the diagonals, and 3 shows outlines alone because
    // the item itself is left out further down.
    const int32_t show = r_show_particles.GetInt();
    if (show != 0) {
        if (m_emitterType == 0) {
            DrawParticleQuadOutlines(out, written, m_trailsRequested > 1 ? m_trailsRequested : 1, show == 2);
        } else if (m_count >= 1) {
            // A strip is outlined as a single ribbon. One particle gives zero segments and
            // therefore no lines.
            DrawParticleQuadOutlines(out, 1, m_count - 1, show == 2);
        }
    }

    bool fog = false;
    Vec4 fogFactor{1.0f, 1.0f, 1.0f, 1.0f};
    if (g_world && g_world->m_visibleFogVolumes.Count() != 0 && r_draw_fog_volumes.GetInt() != 0) {
        fog = true;
        // The fog is evaluated once, at the centre of the bounds, so one factor applies to the
        // whole emitter.
        const Vec3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                          (box.min.z + box.max.z) * 0.5f};
        for (CEntity* entity : g_world->m_visibleFogVolumes) {
            Vec4 volume;
            if (entity && entity->IsKind(ENTITY_FOG_VOLUME) &&
                static_cast<const CEntityFogVolume*>(entity)->ComputeFog(centre, volume)) {
                // Each volume blends its colour in by what it absorbs; the transmittances multiply.
                const float t = volume.w;
                // Starting from 1, a volume with transmittance 0.25 and colour 0.2 gives 0.25 +
                // 0.2 * 0.75 = 0.4 for the channel and 0.25 for w.
                fogFactor = Vec4{fogFactor.x * t + volume.x * (1.0f - t), fogFactor.y * t + volume.y * (1.0f - t),
                                 fogFactor.z * t + volume.z * (1.0f - t), fogFactor.w * t};
            }
        }
    }
    const bool soft = m_softness != 0.0f;
    const int32_t refraction = GetRefractionMode();
    uint32_t permutation = (soft ? PARTICLE_SOFT : 0u) | (specular ? PARTICLE_SPECULAR : 0u) |
                           (m_blendMode != 0 ? PARTICLE_BLEND_ADD : 0u) | (offscreen ? PARTICLE_OFFSCREEN : 0u) |
                           (fog ? PARTICLE_FOG_VOLUME : 0u);
    // Refraction comes before lighting in this choice. Its mode 2 is expressed by the refraction
    // and diffuse bits together, so the diffuse bit does not by itself mean that the particles are
    // lit.
    permutation |= refraction == 1   ? PARTICLE_REFRACTION
                   : refraction == 2 ? (PARTICLE_REFRACTION | PARTICLE_DIFFUSE)
                   : lit             ? PARTICLE_DIFFUSE
                                     : 0u;
    if (triangles == 0 || show == 3) {
        return;
    }
    RenderFrameState& frame = *g_renderer->GetWritingFrameState();
    RenderItem* item = frame.AddRenderItem();
    const CShaderRes* shader = resources.shaders[permutation];
    for (int k = 0; k < 3; ++k) {
        item->boundsMin[k] = boxMin[k];
        item->boundsMax[k] = boxMax[k];
    }
    item->list = kDebugList;
    item->primitiveType = 2;
    item->primitiveCount = triangles;
    item->vertexCount = vertices;
    item->firstVertex = firstVertex;
    // Picks the prebuilt index list chosen above: list 0 for single quads, trails minus one for
    // ribbons, or the strip list.
    item->startIndex = resources.indexListStart[list];
    item->geometry = resources.particleBuffer;
    item->shader = shader ? uint32_t(shader->deviceHandle) : 0u;
    // Just two stages are filled below; the rest must read as no texture.
    std::memset(item->textures, 0, sizeof(item->textures));
    item->textures[0] = TextureHandle(m_diffuseTexture);
    item->textures[1] = TextureHandle(m_normalTexture);
    item->sortOffset = m_zSortOffset;
    item->layerMask = m_groupPlayer ? 2u : 1u;
    item->flags = RenderItem::FLAG_CULL | (refracting ? RenderItem::FLAG_COPY_SCENE : 0u) |
                  (offscreen ? RenderItem::FLAG_REFRACTION : 0u);
    item->raster.cullMode = 0;
    item->raster.stencilPassOp = 1;
    item->raster.stencilMask = m_onWeapon ? 0 : 2;
    item->raster.stencilRef = 0;
    // Offscreen particles use blend mode 2 whatever the emitter asks for.
    item->raster.blendMode = uint8_t(offscreen ? 2 : m_blendMode);
    // Changes the blend bit and leaves the other raster flags as they came with the item.
    // Refracting particles are drawn without blending, and the item flag above asks for a copy of
    // the scene.
    item->raster.flags =
        uint8_t((item->raster.flags & ~RasterState::FLAG_BLEND) | (refracting ? 0 : RasterState::FLAG_BLEND));
    item->vertexConstants = 0;
    item->pixelConstants = 0;
    if (lit || specular) {
        const RenderFloat4 value{{facing.x, facing.y, facing.z, facing.w}};
        const uint32_t block = frame.AddConstantBlock(19, &value, 1);
        // The start of the list is noted before the entry is pushed, so that it names the first
        // entry; the end call then closes the list. The pixel constants below follow the same
        // order.
        item->vertexConstants = frame.constantLists.Count();
        frame.PushConstantListEntry(block);
        frame.EndVertexConstantList();
    }
    if (fog || soft || lit || specular || refracting) {
        // Four is the most that can be added below: the shared parameters, specular, the lighting
        // table and fog.
        uint32_t blocks[4];
        uint32_t count = 0;
        if (soft || lit || refracting) {
            // The screen's own proportions: the camera's aspect is a fixed setting, not the viewport's.
            const float heightOverWidth = g_renderer->viewportWidth != 0
                                              ? float(g_renderer->viewportHeight) / float(g_renderer->viewportWidth)
                                              : 1.0f / camera.aspect;
            // Softness, lighting and refraction share one vector, so any of the three needs this
            // block. The vertical refraction is scaled by the viewport's shape: at 1920 by 1080 it
            // is 0.5625 of the horizontal one.
            const RenderFloat4 value{{m_softness, m_lighting, m_refractionScale, m_refractionScale * heightOverWidth}};
            blocks[count++] = frame.AddConstantBlock(8, &value, 1);
        }
        if (specular) {
            const RenderFloat4 value{{m_specularColour.x, m_specularColour.y, m_specularColour.z, m_specularPower}};
            blocks[count++] = frame.AddConstantBlock(9, &value, 1);
        }
        if (lit) {
            RenderFloat4 table[6];
            for (int k = 0; k < 6; ++k) {
                table[k] = RenderFloat4{{m_lightingTable[k].x, m_lightingTable[k].y, m_lightingTable[k].z, 0.0f}};
            }
            blocks[count++] = frame.AddConstantBlock(45, table, 6);
        }
        if (fog) {
            const RenderFloat4 value{{fogFactor.x, fogFactor.y, fogFactor.z, fogFactor.w}};
            blocks[count++] = frame.AddConstantBlock(72, &value, 1);
        }
        item->pixelConstants = frame.constantLists.Count();
        for (uint32_t k = 0; k < count; ++k) frame.PushConstantListEntry(blocks[k]);
        frame.EndPixelConstantList();
    }
}

// Builds a quaternion from the half angles, expands it with MatrixFromQuaternion and keeps the 3
// by 3 part. A quarter turn about X gives q = (0.707, 0.707, 0, 0) and the rows (1, 0, 0), (0, 0,
// -1), (0, 1, 0).
void ParticleRotationFromAngles(const Vec3& angles, float rows[9]) {
    const float cx = std::cos(angles.x * 0.5f), sx = std::sin(angles.x * 0.5f);
    const float cy = std::cos(angles.y * 0.5f), sy = std::sin(angles.y * 0.5f);
    const float cz = std::cos(angles.z * 0.5f), sz = std::sin(angles.z * 0.5f);
    const Vec4 q{cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
                 cx * cy * sz - sx * sy * cz};
    float m[16];
    ParticleMath::MatrixFromQuaternion(q, Vec3{0.0f, 0.0f, 0.0f}, m);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) rows[3 * r + c] = m[4 * r + c];
    }
}

// Writes one instance per live particle in record order, with no skipping, so out must have room
// for m_count entries.
uint32_t CEntityParticleEmitter::WriteMeshInstances(ParticleInstance* out) const {
    using namespace ParticleRenderItemsLocal;
    for (uint32_t i = 0; i < m_count; ++i) {
        const ParticleRecord& p = *GetRecord(i);
        Vec3 position, velocity;
        ParticleWorldState(p, position, velocity);
        float rows[9];
        // Mode 1 points the mesh's X axis along the velocity and builds the other two axes from it
        // and world Z. When the velocity is parallel to Z the cross product vanishes and Y falls
        // back to (1, 0, 0), which is still perpendicular. A particle at rest is treated as moving
        // along X.
        if (m_alignMode == 1) {
            auto unit = [](const Vec3& v) {
                const float length = Length(v);
                return length < 1e-7f ? Vec3{1.0f, 0.0f, 0.0f} : Scale(v, 1.0f / length);
            };
            const Vec3 x = unit(velocity);
            const Vec3 y = unit(Cross(x, Vec3{0.0f, 0.0f, 1.0f}));
            const Vec3 z = unit(Cross(x, y));
            const Vec3 axes[3] = {x, y, z};
            for (int r = 0; r < 3; ++r) {
                rows[3 * r] = axes[r].x;
                rows[3 * r + 1] = axes[r].y;
                rows[3 * r + 2] = axes[r].z;
            }
        } else {
            ParticleRotationFromAngles(p.angles, rows);
        }
        const float at[3] = {position.x, position.y, position.z};
        ParticleInstance& instance = out[i];
        for (int r = 0; r < 3; ++r) {
            // Each of the first three rows holds a rotation row scaled by the particle size, with
            // one coordinate of the position in the fourth column. The last row is the colour.
            for (int c = 0; c < 3; ++c) instance.rows[r][c] = rows[3 * r + c] * p.size;
            instance.rows[r][3] = at[r];
        }
        const Vec4 colour = UnpackARGB(p.colour);
        // The brightness is multiplied back in here, because instances hold floats and may go
        // above 1: a channel of 0.5 with brightness 4 becomes 2.
        instance.rows[3][0] = colour.x * p.brightness;
        instance.rows[3][1] = colour.y * p.brightness;
        instance.rows[3][2] = colour.z * p.brightness;
        instance.rows[3][3] = colour.w * p.brightness;
    }
    return m_count;
}

// Draws the particles as instances of the mesh's first chunk, with one render item per pass that
// has a list. Counts that would fill the instance buffer draw nothing.
void CEntityParticleEmitter::BuildMeshParticles() {
    using namespace ParticleRenderItemsLocal;
    const ParticleRenderResources& resources = g_particleRenderResources;
    if (m_count == 0 || r_draw_mesh_particles.GetInt() == 0 ||
        uint64_t(kParticleInstanceBytes) * m_count >= kParticleInstanceBufferBytes) {
        return;
    }
    // A mesh without chunks has nothing to draw.
    if (!m_mesh || m_mesh->GetChunkCount() == 0 || !g_renderer || resources.instanceBuffer == 0 ||
        !g_renderer->geometryTable.IsValid(resources.instanceBuffer)) {
        return;
    }
    GeometryBuffer& buffer = g_renderer->geometryTable[resources.instanceBuffer];
    uint32_t firstInstance = 0;
    auto* out = reinterpret_cast<ParticleInstance*>(buffer.AllocVertices(m_count, &firstInstance));
    if (!out) {
        return;
    }
    // The instances are written once; the items of all passes below refer to the same range
    // through firstInstance.
    WriteMeshInstances(out);

    const CMeshMetaInfo& chunk = m_mesh->chunks[0];
    const float* m = GetWorldMatrix();
    const Vec3 centre{(chunk.boundsMin.x + chunk.boundsMax.x) * 0.5f, (chunk.boundsMin.y + chunk.boundsMax.y) * 0.5f,
                      (chunk.boundsMin.z + chunk.boundsMax.z) * 0.5f};
    const Vec3 half{chunk.boundsMax.x - centre.x, chunk.boundsMax.y - centre.y, chunk.boundsMax.z - centre.z};
    const Vec3 c = TransformPoint(m, centre);
    float box[6];
    for (int k = 0; k < 3; ++k) {
        // Bounds of the turned chunk box: each world axis adds up the half extents weighted by the
        // absolute matrix entries. Half extents of (1, 2, 3) turned a quarter about Z become (2,
        // 1, 3).
        const float h = half.x * std::fabs(m[k]) + half.y * std::fabs(m[4 + k]) + half.z * std::fabs(m[8 + k]);
        const float at = k == 0 ? c.x : k == 1 ? c.y : c.z;
        box[k] = at - h;
        box[3 + k] = at + h;
    }
    RenderFrameState& frame = *g_renderer->GetWritingFrameState();
    for (uint32_t pass = 0; pass < 3; ++pass) {
        const uint32_t list = chunk.renderList[pass];
        // Uses the instanced variant of the pass, whose shader reads the per-particle rows. A pass
        // with list 0 is not drawn.
        const CMeshMetaInfo::CPassBinding& slot = chunk.bindings[PASS_VARIANT_INSTANCED * 4 + pass];
        if (list == 0 || !chunk.material) {
            continue;
        }
        uint32_t vertexBlocks[16], pixelBlocks[16];
        uint32_t vertexCount = 0, pixelCount = 0;
        for (const CMeshMetaInfo::CConstantValue& entry : slot.vertexConstants) {
            // The local arrays hold 16 blocks, so further constants of a pass are left out rather
            // than written past the end.
            if (vertexCount == 16) break;
            const RenderFloat4 value{{entry.value.x, entry.value.y, entry.value.z, entry.value.w}};
            vertexBlocks[vertexCount++] = frame.AddConstantBlock(entry.registerIndex, &value, 1);
        }
        for (const CMeshMetaInfo::CConstantValue& entry : slot.pixelConstants) {
            if (pixelCount == 16) break;
            const RenderFloat4 value{{entry.value.x, entry.value.y, entry.value.z, entry.value.w}};
            pixelBlocks[pixelCount++] = frame.AddConstantBlock(entry.registerIndex, &value, 1);
        }
        RenderItem* item = frame.AddRenderItem();
        for (int k = 0; k < 3; ++k) {
            item->boundsMin[k] = box[k];
            item->boundsMax[k] = box[3 + k];
        }
        item->flags = RenderItem::FLAG_CULL;
        item->geometry = uint32_t(m_mesh->deviceHandle);
        item->instanceGeometry = resources.instanceBuffer;
        item->instanceCount = m_count;
        item->firstInstance = firstInstance;
        item->firstVertex = chunk.baseIndex;
        item->startIndex = chunk.startIndex;
        item->primitiveCount = chunk.primitiveCount;
        item->vertexCount = chunk.vertexRange;
        item->primitiveType = 2;
        item->list = list;
        // The sort offset and blend mode come from the chunk's material here, not from the
        // emitter's settings.
        item->sortOffset = chunk.material->sortOffset;
        const CShaderRes* shader = slot.shaders[0][0];
        item->shader = shader ? uint32_t(shader->deviceHandle) : 0u;
        item->raster.stencilPassOp = chunk.stencilPassOp[pass];
        item->raster.stencilMask = chunk.stencilMask[pass];
        item->raster.stencilRef = chunk.stencilRef[pass];
        item->raster.flags = uint8_t((item->raster.flags & ~RasterState::FLAG_BLEND) |
                                     ((chunk.passFlags[pass] & CHUNK_FLAG_ALPHA_BLEND) ? RasterState::FLAG_BLEND : 0));
        item->raster.cullMode = uint8_t(chunk.cullMode[pass]);
        item->raster.blendMode = uint8_t(chunk.material->blendMode);
        std::memset(item->textures, 0, sizeof(item->textures));
        for (const CMeshMetaInfo::CStageTexture& entry : slot.textures) {
            // Entries for stage 11 and above are ignored to stay inside the stages this draw
            // fills.
            if (entry.stage < 11) item->textures[entry.stage] = TextureHandle(entry.texture);
        }
        item->vertexConstants = frame.constantLists.Count();
        for (uint32_t k = 0; k < vertexCount; ++k) frame.PushConstantListEntry(vertexBlocks[k]);
        frame.EndVertexConstantList();
        // Fetches the item again by its position: it was the last one added, so it is still at the
        // end of the list.
        item = &frame.items[frame.items.Count() - 1];
        item->pixelConstants = frame.constantLists.Count();
        for (uint32_t k = 0; k < pixelCount; ++k) frame.PushConstantListEntry(pixelBlocks[k]);
        frame.EndPixelConstantList();
    }
}

// Writes a screen quad for each particle that carries a light, as four vertices of 16 floats: clip
// position, colour with attenuation, then the view-space centre and padding. A null matrix means
// that the positions are already in world space.
void CEntityParticleEmitter::BuildParticleLights(float intensity, const float* emitterMatrix) {
    using namespace ParticleRenderItemsLocal;
    if (!g_renderer || g_spriteQuadGeometryBuffer == 0 ||
        !g_renderer->geometryTable.IsValid(g_spriteQuadGeometryBuffer)) {
        return;
    }
    GeometryBuffer& buffer = g_renderer->geometryTable[g_spriteQuadGeometryBuffer];
    // Tested against the full particle count, not just those with lights, so an emitter too large
    // for the buffer gets no lights at all.
    if (uint64_t(buffer.stride) * 4u * m_count >= buffer.vertexBytes) {
        return;
    }
    const SCameraView camera = CameraView();
    // The floor keeps the attenuation below from dividing by zero.
    const float falloff = std::fmax(m_lightFalloff, 1.0f / 255.0f);
    uint32_t quads = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        const ParticleRecord& p = *GetRecord(i);
        const float radius = p.size * m_lightRadiusFactor;
        // Written as a negated comparison so that a radius that is not a number is rejected too.
        if (!p.lightFlag || !(radius > 0.01f)) {
            continue;
        }
        const Vec3 world = emitterMatrix ? TransformPoint(emitterMatrix, p.position) : p.position;
        const Vec3 centre = TransformPoint(camera.view, world);
        // The camera looks along negative Z in view space, so this is the depth of the sphere's
        // far side: a centre at -10 with radius 2 gives 12. A negative value means the sphere lies
        // wholly behind the camera, and one above the far distance drops the light.
        const float reach = radius - centre.z;
        if (reach < 0.0f || reach > camera.farDistance) {
            continue;
        }
        uint32_t first = 0;
        auto* out = reinterpret_cast<float*>(buffer.AllocVertices(4, &first));
        if (!out) {
            // When the buffer is full the remaining lights are given up, while the quads already
            // written stay and are counted.
            break;
        }
        const Vec4 colour = UnpackARGB(p.colour);
        // A larger light weakens more slowly: radius 2 with falloff 0.5 gives 1, and radius 4
        // gives 0.5.
        const float attenuation = 1.0f / (falloff * radius);
        // The view-space square around the sphere, projected at its near depth.
        const float xs[4] = {-radius, radius, radius, -radius};
        const float ys[4] = {radius, radius, -radius, -radius};
        for (int k = 0; k < 4; ++k) {
            // The nearest depth is used because the sphere's outline looks largest there: for a
            // centre at -10 and radius 2 the square stands at -8.
            const float corner[4] = {centre.x + xs[k], centre.y + ys[k], centre.z + radius, 1.0f};
            float* v = out + 16 * k;
            for (int c = 0; c < 4; ++c) {
                // Row vector times projection, without the divide by w, so the vertex holds clip
                // coordinates.
                v[c] = corner[0] * camera.projection[c] + corner[1] * camera.projection[4 + c] +
                       corner[2] * camera.projection[8 + c] + corner[3] * camera.projection[12 + c];
            }
            v[4] = colour.x * intensity;
            v[5] = colour.y * intensity;
            v[6] = colour.z * intensity;
            v[7] = attenuation;
            v[8] = centre.x;
            v[9] = centre.y;
            v[10] = centre.z;
            for (int c = 11; c < 16; ++c) v[c] = 0.0f;
        }
        ++quads;
    }
    // Adds just the quads that were written, so skipped particles do not raise the frame's
    // counter.
    g_renderer->GetWritingFrameState()->particleCounter += quads;
}
