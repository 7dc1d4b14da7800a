// Monotone-chain convex hull and Sutherland-Hodgman clipping.
#include "core/ConvexPolygon.h"

#include <algorithm>

#include "core/PlaneGeometry.h"

namespace {

float IsLeft(const Vec2& p0, const Vec2& p1, const Vec2& p2) {
    return (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
}

void SiftDown(Vec2* heap, int count, int at) {
    // Min-heap: the smaller child rises while it is below its parent.
    for (;;) {
        int child = 2 * at + 1;
        if (child >= count) return;
        if (child + 1 < count && IsPointGreaterXY(heap[child], heap[child + 1])) ++child;
        if (!IsPointGreaterXY(heap[at], heap[child])) return;
        std::swap(heap[at], heap[child]);
        at = child;
    }
}

// Clip line a x + b y + c = 0 of the directed edge A -> B; positive on its right.
struct ClipLine {
    float a, b, c;
    explicit ClipLine(const Vec2& from, const Vec2& to)
        : a(to.y - from.y), b(from.x - to.x), c(-((to.y - from.y) * from.x + (from.x - to.x) * from.y)) {}
    bool Inside(const Vec2& p) const { return a * p.x + b * p.y + c > 0.0f; }
};

// Where the segment S-P crosses the clip line, by Cramer's rule on the two line equations.
Vec2 Crossing(const ClipLine& line, const Vec2& s, const Vec2& p) {
    const float a2 = p.y - s.y;
    const float b2 = s.x - p.x;
    const float c2 = -(a2 * s.x + b2 * s.y);
    const float det = line.a * b2 - a2 * line.b;
    return {(line.b * c2 - b2 * line.c) / det, (a2 * line.c - line.a * c2) / det};
}

void ClipAgainstLine(TDynArray<Vec2>& input, const ClipLine& line, TDynArray<Vec2>& output) {
    if (input.Count() < 2) {
        input.Clear();
        output.Clear();
        return;
    }
    Vec2 s = input[input.Count() - 1];
    bool sInside = line.Inside(s);
    for (const Vec2& p : input) {
        const bool pInside = line.Inside(p);
        if (pInside) {
            if (!sInside) output.Add(Crossing(line, s, p));
            output.Add(p);
        } else if (sInside) {
            output.Add(Crossing(line, s, p));
        }
        s = p;
        sInside = pInside;
    }
    input.Clear();
}

}  // namespace

void SortPointsXY(Vec2* points, int count) {
    // Build the min-heap by inserting in index order: a child rises unless it is greater than its parent.
    for (int i = 1; i < count; ++i) {
        for (int c = i; c > 0;) {
            const int parent = (c - 1) / 2;
            if (IsPointGreaterXY(points[c], points[parent])) break;
            std::swap(points[c], points[parent]);
            c = parent;
        }
    }
    // Move the minimum to the end each round, which leaves the range descending, then reverse it.
    for (int end = count - 1; end > 0; --end) {
        std::swap(points[0], points[end]);
        SiftDown(points, end, 0);
    }
    std::reverse(points, points + count);
}

int ComputeConvexHull2D(Vec2* points, int& count, TDynArray<Vec2>& hull) {
    SortPointsXY(points, count);
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (n > 0 && points[i].x == points[n - 1].x && points[i].y == points[n - 1].y) continue;
        points[n++] = points[i];
    }
    count = n;
    // A short block grows to exactly n + 1, the most the hull can hold with its closing repeat.
    if (n == 0 || !hull.Resize(static_cast<uint32_t>(n + 1))) {
        hull.Clear();
        return 0;
    }
    Vec2* h = hull.Data();
    const Vec2* p = points;
    int top = -1;
    // n + 1 slots always suffice for finite points; the bound only guards against NaN coordinates.
    auto push = [&](const Vec2& v) {
        if (top < n) h[++top] = v;
    };

    int minmax = 0;
    while (minmax + 1 < n && p[minmax + 1].x == p[0].x) ++minmax;
    if (minmax == n - 1) {
        // All on one vertical line: at most its two ends.
        push(p[0]);
        if (p[minmax].y != p[0].y) push(p[minmax]);
        push(p[0]);
    } else {
        int maxmin = n - 2;
        while (maxmin >= 0 && p[maxmin].x == p[n - 1].x) --maxmin;
        ++maxmin;

        // Lower chain from the lowest of the leftmost points to the lowest of the rightmost.
        push(p[0]);
        for (int i = minmax + 1; i <= maxmin; ++i) {
            if (i < maxmin && IsLeft(p[0], p[maxmin], p[i]) >= 0.0f) continue;
            while (top > 0 && !(IsLeft(h[top - 1], h[top], p[i]) > 0.0f)) --top;
            push(p[i]);
        }
        if (maxmin != n - 1) push(p[n - 1]);
        const int bot = top;

        // Upper chain back from the highest of the rightmost points to the highest of the leftmost.
        for (int i = maxmin - 1; i >= minmax; --i) {
            if (i > minmax && IsLeft(p[n - 1], p[minmax], p[i]) >= 0.0f) continue;
            while (top > bot && !(IsLeft(h[top - 1], h[top], p[i]) > 0.0f)) --top;
            push(p[i]);
        }
        if (minmax != 0) push(p[0]);
    }
    // The last push is p[0] again; leave it out.
    hull.Resize(static_cast<uint32_t>(top));
    return top;
}

void ClipPolygonConvex2D(TDynArray<Vec2>& subject, const Vec2* clip, int clipCount) {
    if (clipCount < 3) return;
    const Vec2& c0 = clip[0];
    const Vec2& c1 = clip[1];
    const Vec2& c2 = clip[2];
    const float cross = (c2.y - c0.y) * (c1.x - c0.x) - (c1.y - c0.y) * (c2.x - c0.x);

    // Two work buffers take turns: each step clips one into the other and empties the one it read.
    TDynArray<Vec2> buffers[2] = {subject, TDynArray<Vec2>()};
    int current = 0;
    for (int e = 0; e < clipCount; ++e) {
        // Walk the edges clockwise so that the interior lies to their right.
        Vec2 from, to;
        if (cross > 0.0f) {
            from = clip[(clipCount - e) % clipCount];
            to = clip[clipCount - 1 - e];
        } else {
            from = clip[(e + clipCount - 1) % clipCount];
            to = clip[e];
        }
        ClipAgainstLine(buffers[current], ClipLine(from, to), buffers[1 - current]);
        current = 1 - current;
    }
    subject = buffers[current];
}
