// A lightning bolt's quads: the sampled bolt strip, its glow strip and its arms, and their draw records.
#include <cmath>

#include "core/CrtRand.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/scene/LightningRendering.h"
#include "world/World.h"
#include "world/effects/EntityLightning.h"
#include "world/effects/LightningMath.h"
#include "world/entities/EntityCamera.h"

using namespace LightningMath;

namespace EntityLightningGeometryLocal {

// The samples of the bolt being built; every bolt fills and empties them within its own build.
Vec3 g_samples[CEntityLightning::kMaxSamples];
// Entry i is the length from sample i - 1 to sample i, and entry 0 is 0, so strip quad d finds its
// own length at index d.
float g_distances[CEntityLightning::kMaxSamples];

constexpr SLightningRect kZeroRect{0.0f, 0.0f, 0.0f, 0.0f};

// The four weights add up to 1, with t = 0 giving p0 and t = 1 giving p3, so two segments that
// share a point meet there.
Vec3 Bezier(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
    const float s = 1.0f - t;
    return Add(Add(Scale(p0, s * s * s), Scale(p1, 3.0f * t * s * s)),
               Add(Scale(p2, 3.0f * t * t * s), Scale(p3, t * t * t)));
}

// Appends a sample unless it repeats the last one; false once the buffer is full.
bool AddSample(uint32_t& m, const Vec3& s) {
    // A repeat counts as success and is tested before the capacity, so the caller goes on
    // sampling. Dropping it keeps zero-length quads out of the strip.
    if (m > 0 && Equal(s, g_samples[m - 1])) {
        return true;
    }
    if (m >= CEntityLightning::kMaxSamples) {
        return false;
    }
    g_distances[m] = m == 0 ? 0.0f : Length(Sub(s, g_samples[m - 1]));
    g_samples[m] = s;
    ++m;
    return true;
}

// The cross product is at right angles to both the line to the eye and the strip, so edges laid
// along it turn the quad's flat side to the viewer.
Vec3 Side(const Vec3& eye, const Vec3& sample, const Vec3& dir) { return NormaliseOrX(Cross(Sub(eye, sample), dir)); }

// A random integer lo + trunc(rand / 32768 x (hi - lo + 1)): one draw.
int32_t RandomIntInRange(int32_t lo, int32_t hi) {
    // With lo = 3 and hi = 7, a draw of 16384 gives 0.5 x 5 = 2.5, cut to 2, so the result is 5.
    return lo + int32_t(float(CrtRand()) / 32768.0f * float(hi - lo + 1));
}

uint8_t ToByte(float value) {
    // The negated test also catches NaN, whose conversion to an integer would be undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return uint8_t(value);
}

}  // namespace EntityLightningGeometryLocal

// Smooths the drawn points into samples, spans each pair of neighbouring samples with a main and a
// glow quad, adds one quad per arm and submits the result as one or two draw records. The sample
// buffers are shared by all bolts, so two builds must not overlap. Returns before step 6 leave
// pendingArms waiting, while later ones have already turned it into arms.
void CEntityLightning::CLightning::BuildGeometry() {
    namespace L = EntityLightningGeometryLocal;
    const CEntityLightning& o = *owner;
    const int32_t n = PointCount();
    // 1. Fade.
    float fade = 1.0f;
    // A hidden bolt fades out from the end of its visible time: with visibleDuration 0.5,
    // cycleTimer 0.6 and a blend-out of 0.4, d is 0.1, fade is 0.75 and fade255 is 191.
    if (hidden) {
        const float d = cycleTimer - visibleDuration;
        if (d > o.m_blendOutTime) {
            return;
        }
        fade = o.m_blendOutTime > 0.0f ? 1.0f - d / o.m_blendOutTime : 1.0f;
    }
    // points[0] is read below, so an empty chain has to leave here.
    if (n == 0) {
        return;
    }
    const uint16_t fade255 = L::ToByte(fade * 255.0f);

    // 2 - 3. Handles of the drawn segments, then their samples.
    const int32_t segments = drawLast < n ? drawLast : n - 1;
    // Each handle is half the step to the neighbour on the far side of its point. The two ends of
    // the whole chain have no such neighbour and get zero, which also keeps i + 2 inside the
    // array.
    for (int32_t i = 0; i < segments; ++i) {
        CPoint& p = points[uint32_t(i)];
        p.handleOut = i == 0 ? Vec3{0, 0, 0} : Scale(Sub(p.world, points[uint32_t(i - 1)].world), 0.5f);
        p.handleIn =
            i == n - 2 ? Vec3{0, 0, 0} : Scale(Sub(points[uint32_t(i + 1)].world, points[uint32_t(i + 2)].world), 0.5f);
    }
    // This needs the next point's outgoing handle, hence a second pass. For points at x = 0, 2 and
    // 6, the first segment has handleIn (2 - 6) / 2 = -2 and the next handleOut is (2 - 0) / 2 =
    // 1, so handleIn becomes (-2 - 1) / 2 = -1.5.
    for (int32_t i = 0; i < segments; ++i) {
        CPoint& p = points[uint32_t(i)];
        p.handleIn = Scale(Sub(p.handleIn, points[uint32_t(i + 1)].handleOut), 0.5f);
    }
    uint32_t m = 0;
    // Added before the loop so that sample 0 exists even when no segment is drawn; the edges and
    // arms below rely on it.
    L::AddSample(m, points[0].world);
    bool full = false;
    for (int32_t i = 0; i < segments; ++i) {
        CPoint& p = points[uint32_t(i)];
        CPoint& q = points[uint32_t(i + 1)];
        // The mirrored handle makes the curve pass through the shared point without a kink. It
        // must be set before the next turn reads it as p.handleOut.
        q.handleOut = Scale(p.handleIn, -1.0f);
        if (full) {
            continue;  // the handles still carry over to the next frame
        }
        const Vec3 p1 = Add(p.world, p.handleOut);
        const Vec3 p2 = Add(q.world, p.handleIn);
        // Later segments skip k = 0 because it is the previous segment's end point.
        const int32_t kFirst = i == 0 ? 0 : 1;
        // The last segment stops at the drawn fraction: 0.35 gives k up to 3. A fraction below 0.1
        // adds no sample, and a bolt of one segment is drawn in full.
        const int32_t kLast = (i == segments - 1 && i != 0) ? int32_t(10.0f * drawLastFraction) : 10;
        for (int32_t k = kFirst; k <= kLast && !full; ++k) {
            full = !L::AddSample(m, L::Bezier(p.world, p1, p2, q.world, float(k) * 0.1f));
        }
    }

    // 4 - 5. The eye and the first edge.
    Vec3 eye{0, 0, 0};
    if (g_world && g_world->GetDefaultCamera()) {
        eye = g_world->GetDefaultCamera()->GetWorldPosition();
    }
    const Vec3 dir0 = m >= 2 ? NormaliseOrX(Sub(L::g_samples[1], L::g_samples[0])) : Vec3{1.0f, 0.0f, 0.0f};
    // The strip loop works out just the far edge of each quad, so the first near edge is prepared
    // here.
    const Vec3 side0 = L::Side(eye, L::g_samples[0], dir0);
    const float w0 = o.m_segmentWidthScaleAtStart * o.m_segmentWidth;
    Vec3 prevPlus = Add(L::g_samples[0], Scale(side0, w0));
    Vec3 prevMinus = Sub(L::g_samples[0], Scale(side0, w0));

    // 6. Due arms; those beyond the cap are lost.
    if (pendingArms >= 1) {
        // Roots outside 0..1 are held to the samples; a root at sample 0 takes (1, 0, 0) for its direction.
        const int32_t highest = int32_t(m) - 1;
        auto clampSample = [&](int32_t s) { return s < 0 ? 0 : (s > highest ? highest : s); };
        int32_t created = 0;
        // Stops at the cap, at the number of due arms, or when the map gives no entry.
        while (arms.Count() < kMaxArms && created < pendingArms) {
            CArm arm;
            // Picks one of five columns, u = 0 to 0.8; the arm quad then covers 0.2 by 0.4 of the
            // texture from there.
            arm.cell = Vec2{0.2f * float(CrtRand() % 5), 0.6f};
            arm.age = 0.0f;
            arm.life = LightningRandomRange(o.m_armLifeTime.min, o.m_armLifeTime.max);
            // The total includes the life, so total - life is the fade time used when the arm is
            // drawn.
            arm.total = arm.life + LightningRandomRange(o.m_armBlendOutTime.min, o.m_armBlendOutTime.max);
            // With 41 samples and a position range of 0.25 to 0.75, the root falls on samples 10
            // to 30.
            const int32_t lo = clampSample(int32_t(o.m_armPosition.min * float(m - 1)));
            const int32_t hi = clampSample(int32_t(o.m_armPosition.max * float(m - 1)));
            arm.sample = clampSample(L::RandomIntInRange(lo, hi));
            arm.scale = LightningRandomRange(o.m_armScale.min, o.m_armScale.max);
            const Vec3 a = arm.sample > 0 ? NormaliseOrX(Sub(L::g_samples[arm.sample], L::g_samples[arm.sample - 1]))
                                          : Vec3{1.0f, 0.0f, 0.0f};
            arm.direction = GetRandFromCone(RandomPerpendicular(a), o.m_armAngle.min, o.m_armAngle.max);
            auto* entry = arms.FindOrInsert(nextArmKey).element;
            if (!entry) {
                break;
            }
            entry->value = arm;
            ++nextArmKey;
            ++created;
        }
        pendingArms = 0;
    }

    // 7.
    UpdateTextureSlot(0, 0.0f);

    // 8. Counts and the reservation.
    int32_t glowQuads = int32_t(m) - 1;
    // With 31 samples and 2 arms there are 32 main and 30 glow quads. Without m_renderBlended the
    // glow quads join the main range, giving 62 and 0; both cases need 248 vertices.
    int32_t mainQuads = int32_t(m) - 1 + int32_t(arms.Count());
    if (!o.m_renderBlended) {
        mainQuads += glowQuads;
        glowQuads = 0;
    }
    const uint64_t vertexCount = 4ull * uint64_t(mainQuads + glowQuads);
    // A bolt that would reach the buffer size is dropped whole rather than cut, and a lone sample
    // without arms has nothing to draw.
    if (vertexCount * kLightningVertexBytes >= kLightningBufferBytes || vertexCount == 0) {
        return;
    }
    if (!g_renderer || g_lightningGeometryBuffer == 0 ||
        !g_renderer->geometryTable.IsValid(g_lightningGeometryBuffer)) {
        return;
    }
    GeometryBuffer& buffer = g_renderer->geometryTable[g_lightningGeometryBuffer];
    uint32_t first = 0;
    auto* vertices = reinterpret_cast<SLightningVertex*>(buffer.AllocVertices(uint32_t(vertexCount), &first));
    if (!vertices) {
        return;
    }
    SLightningVertex* mainCursor = vertices;
    // Main quads take the front of the reservation and glow quads the rest, matching the start of
    // the second draw record.
    SLightningVertex* glowCursor = vertices + 4 * mainQuads;

    // 9 - 10. The strip.
    float g = float(index) - o.m_movingTextureSpeed * time;
    // Quads and budget both start at 0, so the first turn of the loop opens slot 0.
    int32_t slot = -1;
    int32_t slotQuads = 0, slotBudget = 0;
    float slotRunning = 0.0f, slotLength = 0.0f, uPrev = 0.0f, spanLength = 1.0f, s = 0.0f;
    Vec3 prevSide = side0;
    Vec3 prevSample = L::g_samples[0];
    for (uint32_t d = 1; d < m; ++d) {
        if (slotQuads == slotBudget) {
            slot = (slot + 1) % int32_t(kTextureSlotCount);
            textureSlotsUsed = textureSlotsUsed > slot + 1 ? textureSlotsUsed : slot + 1;
            UpdateTextureSlot(slot, 0.0f);
            slotRunning = 0.0f;
            uPrev = 0.0f;
            slotQuads = 0;
            slotBudget = 0;
            slotLength = 0.0f;
            // Measures the next texture span: at least one quad, then more until spanLength is
            // reached or the samples run out. Quads of 0.4 with a span of 1 give a budget of 3 and
            // a slotLength of 1.2.
            for (uint32_t q = d; q < m && (slotBudget == 0 || slotLength < spanLength); ++q) {
                slotLength += L::g_distances[q];
                ++slotBudget;
            }
        }
        const CTextureSlot& ts = textureSlots[slot];
        const Vec3 dir = NormaliseOrX(Sub(L::g_samples[d], L::g_samples[d - 1]));
        const Vec3 side = L::Side(eye, L::g_samples[d], dir);
        // s is still the length up to the quad's near end. With a start scale of 0.2 over a length
        // of 4, s = 1 gives 0.4. A zero scale length takes the first branch, which avoids the
        // division.
        const float f = o.m_segmentWidthScaleLength <= s
                            ? 1.0f
                            : o.m_segmentWidthScaleAtStart +
                                  s * (1.0f - o.m_segmentWidthScaleAtStart) / o.m_segmentWidthScaleLength;
        // Read at the next slot change, so spans grow along the bolt: with a scale of 5, s = 12
        // gives 3.
        spanLength = std::floor(s / o.m_segmentLengthScale) + 1.0f;
        s += L::g_distances[d];
        const Vec3 plus = Add(L::g_samples[d], Scale(side, o.m_segmentWidth * f));
        const Vec3 minus = Sub(L::g_samples[d], Scale(side, o.m_segmentWidth * f));
        slotRunning += L::g_distances[d];
        // u runs from 0 to 0.5 over the slot's quads, however long they are.
        const float u = slotLength > 0.0f ? slotRunning / slotLength * 0.5f : 0.0f;
        uint8_t crossFade = 0;
        // After the hold time the next cell fades in: hold 0.2, period 0.6 and timer 0.3 give a
        // crossFade of 63 and a weight of 192 for the current cell. Without blend time the switch
        // is immediate.
        if (ts.timer >= ts.holdTime) {
            const float blendTime = ts.period - ts.holdTime;
            crossFade = blendTime > 0.0f ? L::ToByte((ts.timer - ts.holdTime) * 255.0f / blendTime) : 255;
        }
        EmitLightningQuad(
            mainCursor, SLightningRect{ts.cell.x + uPrev, ts.cell.y, ts.cell.x + u, ts.cell.y + 0.2f}, fade255,
            uint8_t(255 - crossFade), false, true, prevMinus, prevPlus, minus, plus,
            SLightningRect{ts.nextCell.x + uPrev, ts.nextCell.y, ts.nextCell.x + u, ts.nextCell.y + 0.2f});
        const float hw = o.m_movingTexWidth * f;
        const Vec3 prevGlowPlus = Add(prevSample, Scale(prevSide, hw));
        const Vec3 prevGlowMinus = Sub(prevSample, Scale(prevSide, hw));
        const Vec3 glowPlus = Add(L::g_samples[d], Scale(side, hw));
        const Vec3 glowMinus = Sub(L::g_samples[d], Scale(side, hw));
        // g grows by the same amount as u1 - u0, so the glow texture runs on unbroken from quad to
        // quad.
        const float u0 = g + textureSlots[0].flickerValue;
        const float u1 = u0 + o.m_movingTexturePerMeter * L::g_distances[d];
        g += o.m_movingTexturePerMeter * L::g_distances[d];
        // The cursor choice must agree with the quad counts of step 8, or one range would overrun
        // its share.
        EmitLightningQuad(o.m_renderBlended ? glowCursor : mainCursor, SLightningRect{u0, 0.0f, u1, 0.2f}, fade255, 255,
                          true, false, prevGlowMinus, prevGlowPlus, glowMinus, glowPlus, L::kZeroRect);
        // The far edge becomes the next near edge, so neighbouring quads join without a gap.
        prevPlus = plus;
        prevMinus = minus;
        prevSide = side;
        prevSample = L::g_samples[d];
        uPrev = u;
        ++slotQuads;
    }

    // 11. Arms, in key order; a root beyond this frame's samples is held to the last one.
    for (TMapIterator<int32_t, CArm, TaggedAllocator<MEMTAG_ENTITY>> it(arms); !it.IsEnd(); it.Advance()) {
        const CArm& arm = (*it).value;
        const int32_t root = arm.sample < int32_t(m) ? arm.sample : int32_t(m) - 1;
        const Vec3 base = L::g_samples[root < 0 ? 0 : root];
        const Vec3 toEye = Sub(eye, base);
        const Vec3 side = NormaliseOrX(Cross(toEye, arm.direction));
        const float size = arm.scale * o.m_armSize;
        // This is the part of the arm's direction that lies across the line of sight, so the arm
        // quad faces the eye while leaning the way the arm points.
        const Vec3 ext = NormaliseOrX(Cross(Scale(side, size), toEye));
        const Vec3 across = Scale(side, size);
        const Vec3 tip = Add(base, Scale(ext, size));
        uint8_t alpha = 255;
        // With life 1, total 1.5 and age 1.25, 127 is taken off and alpha is 128.
        if (arm.age > arm.life) {
            const float span = arm.total - arm.life;
            alpha = uint8_t(255 - (span > 0.0f ? L::ToByte((arm.age - arm.life) * 255.0f / span) : 255));
        }
        EmitLightningQuad(mainCursor, SLightningRect{arm.cell.x, arm.cell.y, arm.cell.x + 0.2f, arm.cell.y + 0.4f},
                          fade255, alpha, false, false, Add(base, across), Sub(base, across), Add(tip, across),
                          Sub(tip, across), L::kZeroRect);
    }

    // 12.
    const uint32_t texture = o.m_texture ? uint32_t(o.m_texture->deviceHandle) : 0u;
    if (mainQuads > 0) {
        SubmitLightningItem(o.m_softness, 1, int32_t(first), mainQuads, texture, o.m_bounds, o.m_groupPlayer);
    }
    if (glowQuads > 0) {
        SubmitLightningItem(o.m_softness, 0, int32_t(first) + 4 * mainQuads, glowQuads, texture, o.m_bounds,
                            o.m_groupPlayer);
    }
}
