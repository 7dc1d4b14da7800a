// The keyframe curve template: policies, node editing, the sample build, evaluation and smoothing.
#include "anim/Curve.h"

#include <cmath>

#include "console/CVarTable.h"

namespace CurveBuildLocal {

// Bezier segments are measured at 32 points: j x (the float nearest 1/31), so j = 31 gives exactly 1.
constexpr int kArcPoints = 32;
constexpr float kArcParameterStep = 0.032258064f;
// At a dot product of 0.999 the angle is about 0.045 radians; closer than that, Blend uses plain
// linear weights.
constexpr float kSlerpLinearThreshold = 0.001f;
constexpr float kSmoothHandleFactor = 0.4f;

template <typename T>
bool SameValue(const T& a, const T& b) {
    // Components are compared exactly, with no tolerance: the smallest change of scale counts as
    // different, and a NaN component never matches, not even itself.
    for (int c = 0; c < TCurveComponents<T>::kCount; ++c) {
        if (CurveComponent(a, c) != CurveComponent(b, c)) {
            return false;
        }
    }
    return true;
}

template <typename T>
T Add(const T& a, const T& b) {
    T r;
    for (int c = 0; c < TCurveComponents<T>::kCount; ++c)
        CurveComponent(r, c) = CurveComponent(a, c) + CurveComponent(b, c);
    return r;
}

template <typename T>
T Sub(const T& a, const T& b) {
    T r;
    for (int c = 0; c < TCurveComponents<T>::kCount; ++c)
        CurveComponent(r, c) = CurveComponent(a, c) - CurveComponent(b, c);
    return r;
}

template <typename T>
T Scale(const T& a, float s) {
    T r;
    for (int c = 0; c < TCurveComponents<T>::kCount; ++c) CurveComponent(r, c) = CurveComponent(a, c) * s;
    return r;
}

template <typename T>
float LengthSquared(const T& a) {
    float sum = 0.0f;
    for (int c = 0; c < TCurveComponents<T>::kCount; ++c) sum += CurveComponent(a, c) * CurveComponent(a, c);
    return sum;
}

template <typename T>
T Unit() {
    T r;
    for (int c = 0; c < TCurveComponents<T>::kCount; ++c) CurveComponent(r, c) = 1.0f;
    return r;
}

// Visits the entries of an arc table in ascending key order until the visitor returns true.
template <typename Table, typename Visitor>
void WalkArcTable(const Table& table, Visitor visit) {
    using Item = typename Table::AVLitem;
    // In-order walk with an explicit stack of pending ancestors, so there is no recursion. A build
    // stores at most 32 keys per table (0 and the 31 measured parameters), far below what 64
    // levels can hold. The visitor gets the value by reference and may rewrite it, as the
    // rescaling in Build does.
    Item* stack[64];
    int top = 0;
    Item* node = table.root;
    while (node || top > 0) {
        while (node) {
            stack[top++] = node;
            node = node->left;
        }
        node = stack[--top];
        if (visit(node->element.key, node->element.value)) {
            return;
        }
        node = node->right;
    }
}

int32_t DefaultSampleCount(int32_t requested) {
    // The lower bound applies to the console variable as well as to an explicit request, so 0 or 1
    // from either source becomes 2.
    const int32_t n = requested == -1 ? int32_t(a_curve_default_size.intValue) : requested;
    // Fewer than two samples leave the build nothing to divide by and evaluation nothing to blend.
    return n < 2 ? 2 : n;
}

}  // namespace CurveBuildLocal

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor. Memory from here must go back through the matching operator delete below.
void* ICurve::operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), MEMTAG_CURVE); }

void ICurve::operator delete(void* address) { g_memoryManager->Free(address); }

bool ICurve::LoadFromString(const String& text) {
    CurveXMLNodePtr root = CFileDataSimpleXMLNode::Parse(text);
    if (!root) {
        return false;
    }
    return LoadFromXML(root);
}

// --- Policies ---

template <typename T>
float CalculateVec<T>::StepLength(const T& p, const T& q, const T& scale) {
    float sum = 0.0f;
    for (int c = 0; c < TCurveComponents<T>::kCount; ++c) {
        // The scale weights the difference before squaring: from (0,0) to (3,4), scale (1,1) gives
        // 5 and scale (1,0) gives 3.
        const float d = (CurveComponent(q, c) - CurveComponent(p, c)) * CurveComponent(scale, c);
        sum += d * d;
    }
    return std::sqrt(sum);
}

// StepLength is defined in this source file, so every vector type used with the policy needs an
// instantiation here to link.
template struct CalculateVec<Vec2>;
template struct CalculateVec<Vec3>;
template struct CalculateVec<Vec4>;

// The scale parameter is unused; it is there so that CCurve::Step can call both policies the same
// way.
float CalculateQuaternion::StepLength(const Vec4& p, const Vec4& q, const Vec4&) {
    return p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
}

Vec4 CalculateQuaternion::Blend(const Vec4& a, const Vec4& b, float w) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    float sign = 1.0f;
    // q and -q are the same rotation. A negative dot product means b lies on the far side, so the
    // angle is taken to -b and the sign is put into b's weight at the end.
    if (d < 0.0f) {
        d = -d;
        sign = -1.0f;
    }
    float wa;
    float wb;
    // Near-parallel inputs make sin(theta) almost zero, and dividing by it would lose precision or
    // give NaN. The test also catches a dot product rounded slightly above 1, which acos could not
    // take.
    if (1.0f - d < CurveBuildLocal::kSlerpLinearThreshold) {
        wa = 1.0f - w;
        wb = w;
    } else {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        // At d = 0 and w = 0.5, theta is pi/2 and both weights are about 0.707, so two
        // perpendicular unit inputs give a unit result.
        wa = std::sin((1.0f - w) * theta) / s;
        wb = std::sin(w * theta) / s;
    }
    wb *= sign;
    return Vec4{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

// --- The template ---

template <typename T, typename Calc>
CCurve<T, Calc>::CCurve(bool m_useXAsTime, int32_t m_sampleCount)
    : sampleCount(CurveBuildLocal::DefaultSampleCount(m_sampleCount)), useXAsTime(m_useXAsTime) {}

template <typename T, typename Calc>
void CCurve<T, Calc>::CopyFrom(const CCurve& other) {
    if (this == &other) {
        return;
    }
    // Both counters are copied with the samples and the cached scale, so the copy is exactly as
    // stale or current as its source and does not build merely because it was copied.
    version = other.version;
    sampledVersion = other.sampledVersion;
    sampleCount = other.sampleCount;
    nodes = other.nodes;  // node copies copy their arc tables
    samples = other.samples;
    sampleStep = other.sampleStep;
    breakCount = other.breakCount;
    cells = other.cells;
    cachedScale = other.cachedScale;
    useXAsTime = other.useXAsTime;
    length = other.length;
}

template <typename T, typename Calc>
void CCurve<T, Calc>::Clear() {
    // Samples, cells and the cached scale survive. Read returns a zero value while there are no
    // nodes, before it looks at the samples.
    nodes.Clear();
    ++version;
}

template <typename T, typename Calc>
void CCurve<T, Calc>::AddNode(const T& value, bool brk) {
    // The position keeps its default of -1, which tells Build to derive it from the segment
    // lengths.
    Node node;
    node.value = value;
    node.brk = brk;
    nodes.Add(node);
    ++version;
}

template <typename T, typename Calc>
void CCurve<T, Calc>::AddNode(const T& value, float time) {
    Node node;
    node.value = value;
    // positionTime keeps the time as given, while position is the working copy that Build reads
    // and may overwrite.
    node.positionTime = time;
    node.position = time;
    nodes.Add(node);
    ++version;
}

template <typename T, typename Calc>
float CCurve<T, Calc>::Step(const T& p, const T& q, const T& scale) const {
    // With x as time, only the first component counts and the scale is ignored; the absolute value
    // keeps lengths non-negative when x runs backwards.
    if (useXAsTime) {
        return std::fabs(q.x - p.x);
    }
    return Calc::StepLength(p, q, scale);
}

template <typename T, typename Calc>
T CCurve<T, Calc>::BezierPoint(const Node& from, const Node& to, float tau) {
    // Cubic Bernstein weights, which add up to 1: tau = 0.5 gives 0.125, 0.375, 0.375, 0.125. The
    // handles are offsets from their own node, so moving a node carries its control points along.
    const float s = 1.0f - tau;
    const float b0 = s * s * s;
    const float b1 = 3.0f * s * s * tau;
    const float b2 = 3.0f * s * tau * tau;
    const float b3 = tau * tau * tau;
    T r;
    for (int c = 0; c < TCurveComponents<T>::kCount; ++c) {
        const float p0 = CurveComponent(from.value, c);
        const float p1 = p0 + CurveComponent(from.outHandle, c);
        const float p3 = CurveComponent(to.value, c);
        const float p2 = p3 + CurveComponent(to.inHandle, c);
        CurveComponent(r, c) = p0 * b0 + p1 * b1 + p2 * b2 + p3 * b3;
    }
    return r;
}

template <typename T, typename Calc>
void CCurve<T, Calc>::Resample(const T& scale) {
    if (CurveBuildLocal::SameValue(scale, cachedScale) || nodes.Count() < 2) {
        return;
    }
    Build(scale);
}

template <typename T, typename Calc>
void CCurve<T, Calc>::EnsureSamples(const T& scale) {
    if (samples.Count() == 0) {
        // Nothing was ever built (or a load dropped the samples): there is nothing stale to keep.
        sampledVersion = version;
        // Build is called directly because Resample would return early if the scale happened to
        // equal the cached one, for example a zero scale on a new curve, and leave no samples to
        // read.
        Build(scale);
    } else if (version != sampledVersion) {
        // The version is marked as seen even if Resample then keeps the old samples. A later
        // change of scale alone therefore does not build; it takes another version change.
        sampledVersion = version;
        Resample(scale);
    }
}

template <typename T, typename Calc>
void CCurve<T, Calc>::Build(const T& scale) {
    using namespace CurveBuildLocal;
    const uint32_t nodeCount = nodes.Count();
    if (nodeCount < 2) {
        return;
    }
    cachedScale = scale;
    const uint32_t n = uint32_t(sampleCount);
    if (!samples.Resize(n) || !cells.Reserve(n)) {
        return;
    }
    breakCount = 0;
    length = 0.0f;
    TDynArray<uint8_t> skip;
    if (!skip.Resize(n)) {
        return;
    }

    // Positions and segment lengths.
    float running = 0.0f;
    // Lays the nodes along the length axis. running is the sum of the segment lengths so far and
    // gives a position to each node that has none. Positions derived by an earlier build are no
    // longer -1, so they count as given on the next one.
    for (uint32_t i = 0; i + 1 < nodeCount; ++i) {
        Node& node = nodes[i];
        Node& next = nodes[i + 1];
        if (node.brk) {
            node.position = running;
            node.segmentLength = 0.0f;
            continue;
        }
        if (node.bezier) {
            float arc = 0.0f;
            // Equal end values skip the measuring and leave arc at 0, whatever the handles are.
            if (!SameValue(node.value, next.value)) {
                T previous = BezierPoint(node, next, 0.0f);
                for (int j = 1; j < kArcPoints; ++j) {
                    const float tau = float(j) * kArcParameterStep;
                    const T point = BezierPoint(node, next, tau);
                    arc += Step(previous, point, scale);
                    node.arcTable.Set(tau, arc);
                    previous = point;
                }
            }
            // With a given position, the time span replaces the measured length. The table is
            // rescaled to match: arc 4 over span 2 gives factor 0.5, so an entry of 3 becomes 1.5.
            // The entry at 1 is then set to the span itself, free of rounding. A next node without
            // a position takes this one's, which makes the span 0.
            if (node.position != -1.0f) {
                if (next.position == -1.0f) {
                    next.position = node.position;
                }
                const float span = next.position - node.position;
                const float factor = arc > 0.0f ? span / arc : 0.0f;
                WalkArcTable(node.arcTable, [factor](float, float& value) {
                    value *= factor;
                    return false;
                });
                node.arcTable.Set(0.0f, 0.0f);
                node.arcTable.Set(1.0f, span);
                node.segmentLength = span;
            } else {
                node.arcTable.Set(0.0f, 0.0f);
                node.arcTable.Set(1.0f, arc);
                node.segmentLength = arc;
                node.position = running;
            }
            running += node.segmentLength;
            continue;
        }
        // Same rule as for Bezier segments: given positions set the length, otherwise the distance
        // between the values does.
        if (node.position != -1.0f) {
            if (next.position == -1.0f) {
                next.position = node.position;
            }
            node.segmentLength = next.position - node.position;
        } else {
            node.segmentLength = Step(node.value, next.value, scale);
            node.position = running;
        }
        running += node.segmentLength;
    }
    nodes[nodeCount - 1].position = running;
    length = running;

    // Samples.
    uint32_t m = 1;
    // Targets are evenly spaced over the total: n = 5 and length 8 give 0, 2, 4, 6, 8. They
    // ascend, so m, the node ending the current segment, only moves forward and one pass serves
    // all samples.
    for (uint32_t k = 0; k < n; ++k) {
        const float target = float(k) * running / float(n - 1);
        bool ended = false;
        while (target > nodes[m].position) {
            // Passing a break node means samples k-1 and k lie on opposite sides of the jump, so
            // the cell starting at k-1 must not be blended. With nodes at 0, 4 (break), 4 and 8
            // and the targets above, sample 2 sits at 4 and sample 3 at 6, so cell 2 is skipped.
            // Several breaks between the same two samples count once.
            if (nodes[m].brk && k > 0 && !skip[k - 1]) {
                skip[k - 1] = 1;
                ++breakCount;
            }
            // Rounding can put the final target just past the last node; it then takes that node's
            // value.
            if (++m == nodeCount) {
                samples[k] = nodes[nodeCount - 1].value;
                ended = true;
                break;
            }
        }
        if (ended) {
            break;
        }
        const Node& from = nodes[m - 1];
        const Node& to = nodes[m];
        float u = (target - from.position) / from.segmentLength;
        if (std::isnan(u)) {
            u = 1.0f;  // a target on a zero-length segment takes the segment's end
        } else if (u < 0.0f) {
            u = 0.0f;
        } else if (u > 1.0f) {
            u = 1.0f;
        }
        if (!from.bezier) {
            samples[k] = Calc::Blend(from.value, to.value, u);
            continue;
        }
        if (u == 0.0f) {
            samples[k] = from.value;
            continue;
        }
        if (u == 1.0f) {
            samples[k] = to.value;
            continue;
        }
        // Turns a length into a Bezier parameter by searching the arc table, so samples are spaced
        // by length and not by parameter. Between entries 0.25 -> 1 and 0.5 -> 3, s = 2 gives tau
        // = 0.375.
        const float s = u * from.segmentLength;
        float tau = -1.0f;
        float prevKey = 0.0f;
        float prevValue = 0.0f;
        bool first = true;
        WalkArcTable(from.arcTable, [&](float key, float& value) {
            if (first) {
                prevKey = key;
                prevValue = value;
                first = false;
            }
            if (value >= s) {
                // The first entry qualifying has nothing before it to interpolate from.
                tau = value == prevValue ? key : prevKey + (s - prevValue) / (value - prevValue) * (key - prevKey);
                return true;
            }
            prevKey = key;
            prevValue = value;
            return false;
        });
        samples[k] = BezierPoint(from, to, tau);
    }

    // Cells: every sample not marked as straddling a break.
    cells.Clear();
    // Only skip[k - 1] is ever set, so the last sample keeps its entry and cells is not left
    // empty. In the example above, cells becomes 0, 1, 3, 4.
    for (uint32_t k = 0; k < n; ++k) {
        if (!skip[k]) {
            cells.Add(int32_t(k));
        }
    }
    // Multiplying t by this gives the sample index plus the blend weight: with 5 samples, t = 0.6
    // gives 2.4, so sample 2 with weight 0.4. Read uses it only when there are no breaks.
    sampleStep = float(n - 1);
}

template <typename T, typename Calc>
T& CCurve<T, Calc>::Evaluate(T& out, float t, const T& scale) {
    out = Read(t, scale);
    return out;
}

template <typename T, typename Calc>
void CCurve<T, Calc>::MakeSmooth(float tension, bool closed) {
    using namespace CurveBuildLocal;
    const uint32_t n = nodes.Count();
    // With two nodes or fewer nothing changes, not even the version. Otherwise every segment
    // becomes a Bezier and existing breaks are removed.
    if (n <= 2) {
        return;
    }
    const float c = tension * 0.5f;
    for (uint32_t i = 0; i < n; ++i) {
        nodes[i].bezier = true;
        nodes[i].brk = false;
    }
    const auto interior = [&](uint32_t i, uint32_t prev, uint32_t next) {
        const T& cur = nodes[i].value;
        // The two scaled differences add up to c times (next - prev). With tension 1 and
        // neighbours 10 apart, h is 0.5 * 10 * 0.4 = 2. Opposite handles of equal size keep the
        // tangent continuous through the node.
        const T h = Scale(Add(Scale(Sub(nodes[next].value, cur), c), Scale(Sub(cur, nodes[prev].value), c)),
                          kSmoothHandleFactor);
        nodes[i].inHandle = Scale(h, -1.0f);
        nodes[i].outHandle = h;
    };
    for (uint32_t i = 1; i + 1 < n; ++i) {
        interior(i, i - 1, i + 1);
    }
    // The last node repeats the first, so the real neighbours across the seam are n-2 and 1. Both
    // end nodes use them and get matching handles.
    if (closed) {
        interior(0, n - 2, 1);
        interior(n - 1, n - 2, 1);
    } else {
        // Each open end aims its one used handle at a point pulled back from its neighbour,
        // without kSmoothHandleFactor. Values 0, 10, 20 with tension 1 give ((10 - 5) - 0) * 0.5 =
        // 2.5 at the start and -2.5 at the end.
        const T& v0 = nodes[0].value;
        const T& v1 = nodes[1].value;
        const T& v2 = nodes[2].value;
        nodes[0].inHandle = T{};
        nodes[0].outHandle = Scale(Sub(Sub(v1, Scale(Sub(v2, v1), c)), v0), c);
        const T& a = nodes[n - 1].value;
        const T& b = nodes[n - 2].value;
        const T& d = nodes[n - 3].value;
        nodes[n - 1].outHandle = T{};
        nodes[n - 1].inHandle = Scale(Sub(Sub(a, Scale(Sub(b, d), c)), b), -c);
    }
    ++version;
}

template <typename T, typename Calc>
float CCurve<T, Calc>::FindPointAtDistance(float t, float distance, T& out) {
    using namespace CurveBuildLocal;
    const uint32_t nodeCount = nodes.Count();
    if (nodeCount == 0) {
        return -1.0f;
    }
    if (nodeCount == 1) {
        out = nodes[0].value;
        return 1.0f;
    }
    EnsureSamples(Unit<T>());
    const uint32_t sampleTotal = samples.Count();
    if (t >= 1.0f) {
        out = samples[sampleTotal - 1];
        return 1.0f;
    }
    if (!(t > 0.0f)) {
        t = 0.0f;  // negative or NaN parameters start at the first sample
    }
    // From here on, positions are counted in cells, as in Read, so the returned parameter can be
    // passed back to evaluation. Without breaks, cells and samples have the same indices.
    const uint32_t n = cells.Count();
    const float cellSpan = float(n - 1);
    const float f = t * cellSpan;
    uint32_t i = uint32_t(f);
    if (n >= 2 && i > n - 2) {
        i = n - 2;
    }
    const float w = f - float(i);
    uint32_t j = uint32_t(cells[i]);
    if (j > sampleTotal - 2) {
        j = sampleTotal - 2;
    }
    const T p = Add(samples[j], Scale(Sub(samples[j + 1], samples[j]), w));

    // Binary search for the last cell whose start is within the distance of p: lo stays within it
    // (or at the starting cell), hi stays beyond it or at n. This relies on distance from p
    // growing along the curve; where the path turns back, it finds one crossing, not necessarily
    // the nearest.
    uint32_t lo = i;
    uint32_t hi = n;
    const float d2 = distance * distance;
    while (hi > lo + 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (LengthSquared(Sub(samples[uint32_t(cells[mid])], p)) <= d2) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    // The answer lies in p's own cell. s is the fraction of the way from p to the next sample, and
    // only 1 - w of the cell remains: i = 2, w = 0.25, s = 0.5 gives 2.625 cells.
    if (lo == i) {
        const T dir = Sub(samples[j + 1], p);
        const float dirLength = std::sqrt(LengthSquared(dir));
        if (!(dirLength > 0.0f) || n < 2) {
            // P sits on the next sample: that sample is the answer.
            out = samples[j + 1];
            return n < 2 ? 1.0f : float(i + 1) / cellSpan;
        }
        const float s = distance / dirLength;
        out = Add(p, Scale(dir, s));
        return (float(i) + w + s * (1.0f - w)) / cellSpan;
    }
    // Even the last sample is within the distance, so the result stops at the end of the curve.
    if (lo == n - 1) {
        out = samples[sampleTotal - 1];
        return 1.0f;
    }
    const uint32_t ai = uint32_t(cells[lo]);
    const T& a = samples[ai];
    const T& b = samples[ai + 1 < sampleTotal ? ai + 1 : ai];
    const float da = std::sqrt(LengthSquared(Sub(a, p)));
    const float db = std::sqrt(LengthSquared(Sub(b, p)));
    // Interpolates between the two distances, not along an exact sphere intersection: da = 3, db =
    // 5 and distance 4 give u = 0.5. Equal distances give 0, which avoids a division by zero.
    const float u = db != da ? (distance - da) / (db - da) : 0.0f;
    out = Add(a, Scale(Sub(b, a), u));
    return (float(lo) + u) / cellSpan;
}

// These pair with the extern template declarations in the header; a new value type or policy needs
// a line in both places.
template class CCurve<Vec2, CalculateVec<Vec2>>;
template class CCurve<Vec3, CalculateVec<Vec3>>;
template class CCurve<Vec4, CalculateVec<Vec4>>;
template class CCurve<Vec4, CalculateQuaternion>;
