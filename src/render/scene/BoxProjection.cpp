// Projected box bounds: near-plane cut bounds, corner bounds and their rectangles.
#include "render/scene/BoxProjection.h"

#include <cfloat>

namespace BoxProjectionLocal {

// The twelve box edges as corner pairs; corner k takes x from min when bit 0 is set, y by bit 1, z by bit 2.
constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                               {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Multiplies each corner as a row vector with w = 1. The corner numbering has to match kEdges,
// where the two ends of an edge differ in exactly one bit.
void ProjectCorners(const float m[16], const float boxMin[3], const float boxMax[3], float clip[8][4]) {
    for (int k = 0; k < 8; ++k) {
        const float x = (k & 1) ? boxMin[0] : boxMax[0];
        const float y = (k & 2) ? boxMin[1] : boxMax[1];
        const float z = (k & 4) ? boxMin[2] : boxMax[2];
        for (int c = 0; c < 4; ++c) {
            clip[k][c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
        }
    }
}

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void ClampBounds(float out[6]) {
    for (int i = 0; i < 2; ++i) {
        out[i] = Clamp(out[i], -1.0f, 1.0f);
        out[3 + i] = Clamp(out[3 + i], -1.0f, 1.0f);
    }
    out[2] = Clamp(out[2], 0.0f, 1.0f);
    out[5] = Clamp(out[5], 0.0f, 1.0f);
}

// Merges a point already divided by w; NaN coordinates (w = 0) merge nothing.
void Merge(const float p[3], float out[6]) {
    for (int i = 0; i < 3; ++i) {
        if (p[i] < out[i]) {
            out[i] = p[i];
        }
        if (p[i] > out[3 + i]) {
            out[3 + i] = p[i];
        }
    }
}

}  // namespace BoxProjectionLocal

// For w values 1 and 5 and a threshold of 2, t = (1 - 2) / (1 - 5) = 0.25, which gives a point
// with w = 2. The negated test also rejects the NaN from 0 / 0, when both ends lie exactly on the
// threshold. The caller provides room in out, since count is not checked here.
void AppendSegmentCrossing(const float a[4], const float b[4], float wThreshold, float out[][4], int& count) {
    const float t = (a[3] - wThreshold) / (a[3] - b[3]);
    if (!(t >= 0.0f && t <= 1.0f)) {
        return;
    }
    for (int c = 0; c < 4; ++c) {
        out[count][c] = a[c] + (b[c] - a[c]) * t;
    }
    ++count;
}

void GetBoxClipBounds(const float m[16], const float boxMin[3], const float boxMax[3], float wThreshold, float out[6]) {
    namespace L = BoxProjectionLocal;
    float clip[8][4];
    L::ProjectCorners(m, boxMin, boxMax, clip);
    // Each box edge adds at most one crossing, so twelve entries are enough.
    float crossings[12][4];
    int crossingCount = 0;
    for (const auto& edge : L::kEdges) {
        const float wa = clip[edge[0]][3];
        const float wb = clip[edge[1]][3];
        // The order of the ends is unknown, so both directions are tested. The comparisons are
        // inclusive, so an end lying exactly on the threshold counts as a crossing.
        if ((wa <= wThreshold && wThreshold <= wb) || (wb <= wThreshold && wThreshold <= wa)) {
            AppendSegmentCrossing(clip[edge[0]], clip[edge[1]], wThreshold, crossings, crossingCount);
        }
    }
    // Inverted extremes let the first merged point set both sides. If nothing is merged, clamping
    // leaves each minimum above its maximum, which callers can use to recognise an empty result.
    out[0] = out[1] = out[2] = FLT_MAX;
    out[3] = out[4] = out[5] = -FLT_MAX;
    for (const auto& p : clip) {
        // Corners with negative clip z are left out because dividing by their w could mirror or
        // blow up the position; the edge crossings stand in for them.
        if (p[2] >= 0.0f) {
            const float divided[3] = {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
            L::Merge(divided, out);
        }
    }
    for (int i = 0; i < crossingCount; ++i) {
        const float* p = crossings[i];
        const float divided[3] = {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
        L::Merge(divided, out);
    }
    L::ClampBounds(out);
}

void GetBoxScreenRect(const float boxMin[3], const float boxMax[3], const float m[16], float out[4],
                      const float margin[2], float wThreshold) {
    namespace L = BoxProjectionLocal;
    float bounds[6];
    GetBoxClipBounds(m, boxMin, boxMax, wThreshold, bounds);
    out[0] = L::Clamp((bounds[0] + 1.0f) * 0.5f - margin[0], 0.0f, 1.0f);
    // The y axis flips, so the top comes from the maximum y: y from -0.5 to 0.5 gives top 0.25 and
    // bottom 0.75 before the margin.
    out[1] = L::Clamp(0.5f - bounds[4] * 0.5f - margin[1], 0.0f, 1.0f);
    out[2] = L::Clamp((bounds[3] + 1.0f) * 0.5f + margin[0], 0.0f, 1.0f);
    out[3] = L::Clamp(0.5f - bounds[1] * 0.5f + margin[1], 0.0f, 1.0f);
}

void GetBoxNdcBounds(const float m[16], const float boxMin[3], const float boxMax[3], float out[6]) {
    namespace L = BoxProjectionLocal;
    float clip[8][4];
    L::ProjectCorners(m, boxMin, boxMax, clip);
    for (int k = 0; k < 8; ++k) {
        const float* p = clip[k];
        const float point[3] = {p[2] < 0.0f ? p[0] : p[0] / p[3], p[2] < 0.0f ? p[1] : p[1] / p[3],
                                p[2] < 0.0f ? 0.0f : p[2] / p[3]};
        // The first corner seeds both minimum and maximum, so no sentinel values are needed and
        // the result always covers at least one point.
        if (k == 0) {
            for (int i = 0; i < 3; ++i) {
                out[i] = out[3 + i] = point[i];
            }
        } else {
            L::Merge(point, out);
        }
    }
    L::ClampBounds(out);
}

void GetBoxTextureRect(const float m[16], const float boxMin[3], const float boxMax[3], float out[4]) {
    float bounds[6];
    GetBoxNdcBounds(m, boxMin, boxMax, bounds);
    // The bounds were already limited to -1..1, so this mapping lands in 0..1 without a clamp of
    // its own.
    out[0] = (bounds[0] + 1.0f) * 0.5f;
    out[1] = 0.5f - bounds[4] * 0.5f;
    out[2] = (bounds[3] + 1.0f) * 0.5f;
    out[3] = 0.5f - bounds[1] * 0.5f;
}
