// ICurve and the keyframe curve template CCurve<T, Calc>: nodes, the sample build and constant-time evaluation.
#pragma once

// A curve is an ordered list of nodes joined by straight (or spherical, for quaternions) segments or by cubic
// Bezier segments. It is read at t in [0, 1], t running along the curve in proportion to its length, which is
// the scaled arc length, the first component alone (use_x_as_time) or the times given in the nodes.
//
// Evaluation never walks the nodes: a build (Resample) lays N evenly spaced samples and a table of the sample
// indices that start an interpolation cell, and evaluation blends two neighbouring samples. The build runs when
// evaluation finds the version changed AND the scale differs from the cached one; evaluating with the scale of
// the last build keeps the old samples even after the nodes changed (path animators and particles rely on the
// unit scale staying valid). A curve with two or more nodes and no samples always builds.
//
// Curves are shared through Ptr<..., PtrGuardianMultiThreadsUnsafe> and allocated under the "curve" tag. No
// lock: one curve is used by one thread at a time, and evaluation rewrites the cached samples.

#include <cstdint>

#include "core/DynArray.h"
#include "core/FileDataSimpleXMLNode.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/RefCountedObject.h"
#include "core/String.h"
#include "core/Vec.h"

using CurveXMLNodePtr = Ptr<CFileDataSimpleXMLNode, PtrGuardianMultiThreadsUnsafe>;

// The change counter of an editable object: 1 at construction, +1 on every change.
class CVersionable {
public:
    int32_t version = 1;
};

// What every curve kind offers: clearing, emptiness and the XML form.
class ICurve : public CRefCountedObject {
public:
    const char* GetClassName() const override { return "ICurve"; }

    // Parses the text as XML and loads from its root element; false when the text has no root element or
    // the root is of the wrong kind (the curve is then unchanged).
    virtual bool LoadFromString(const String& text);
    // Removes every node; the cached samples stay.
    virtual void Clear() = 0;
    virtual bool IsEmpty() const = 0;
    // A new element for the curve; the id goes into "id" when not empty.
    virtual CurveXMLNodePtr SaveToXML(const String& id) const = 0;
    // Replaces the nodes and flags from the element; false (nothing changed) for a null or foreign element.
    virtual bool LoadFromXML(const CurveXMLNodePtr& element) = 0;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);
};

// Component access for the value types of curves.
template <typename T>
struct TCurveComponents;
template <>
struct TCurveComponents<Vec2> {
    static constexpr int kCount = 2;
};
template <>
struct TCurveComponents<Vec3> {
    static constexpr int kCount = 3;
};
template <>
struct TCurveComponents<Vec4> {
    static constexpr int kCount = 4;
};

template <typename T>
inline float& CurveComponent(T& v, int i) {
    return (&v.x)[i];
}
template <typename T>
inline float CurveComponent(const T& v, int i) {
    return (&v.x)[i];
}

// Vector policy: Euclidean step length (each component scaled) and linear blending.
template <typename T>
struct CalculateVec {
    static float StepLength(const T& p, const T& q, const T& scale);
    static T Blend(const T& a, const T& b, float w) {
        T r;
        for (int c = 0; c < TCurveComponents<T>::kCount; ++c) {
            CurveComponent(r, c) = CurveComponent(a, c) + (CurveComponent(b, c) - CurveComponent(a, c)) * w;
        }
        return r;
    }
};

// Quaternion policy, values stored (x, y, z, w): the step "length" is the dot product and blending is a
// spherical interpolation along the shorter arc. Results are not normalised.
struct CalculateQuaternion {
    static float StepLength(const Vec4& p, const Vec4& q, const Vec4& scale);
    static Vec4 Blend(const Vec4& a, const Vec4& b, float w);
};

// One node of a curve.
template <typename T>
struct CCurveNode {
    using ArcTable = TMap<float, float, TaggedAllocator<MEMTAG_CURVE>>;

    T value{};
    bool bezier = false;         // the segment to the next node is a cubic Bezier
    bool smooth = false;         // editing flag only
    bool brk = false;            // the segment to the next node has length 0: the curve jumps
    T inHandle{};                // "bezier[0]": offset to the control point before the node
    T outHandle{};               // "bezier[1]": offset to the control point after the node
    ArcTable arcTable;           // Bezier parameter -> length along the segment
    float positionTime = -1.0f;  // the stored time; -1 when not given
    float position = -1.0f;      // working position; builds write derived positions here and they stay
    float segmentLength = 0.0f;
};

template <typename T, typename Calc>
class CCurve : public ICurve, public CVersionable {
public:
    using Node = CCurveNode<T>;
    using NodeArray = TDynArray<Node, TaggedAllocator<MEMTAG_CURVE>>;
    using SampleArray = TDynArray<T, TaggedAllocator<MEMTAG_CURVE>>;
    using CellArray = TDynArray<int32_t, TaggedAllocator<MEMTAG_CURVE>>;

    // sampleCount -1 reads "a_curve_default_size"; counts below 2 become 2.
    CCurve(bool useXAsTime, int32_t sampleCount);
    CCurve(const CCurve& other) : ICurve(), CVersionable() { CopyFrom(other); }
    CCurve& operator=(const CCurve& other) {
        CopyFrom(other);
        return *this;
    }

    void Clear() override;
    bool IsEmpty() const override { return nodes.Count() == 0; }
    CurveXMLNodePtr SaveToXML(const String& id) const override;
    bool LoadFromXML(const CurveXMLNodePtr& element) override;

    // The value at t (see the banner); returns out.
    virtual T& Evaluate(T& out, float t, const T& scale);
    // This class's Evaluate without the virtual call, inline for loops that read a curve once per item.
    T Read(float t, const T& scale);

    // Appends a node (flags clear, zero handles) and raises the version. time -1 lets the build derive it.
    void AddNode(const T& value, bool brk);
    void AddNode(const T& value, float time);
    void AddNode(const T& value) { AddNode(value, -1.0f); }

    // The build; does nothing when scale equals the cached scale or the curve has fewer than 2 nodes.
    void Resample(const T& scale);
    // Automatic Bezier handles for every node (more than 2 nodes); closed: the last node repeats the first.
    void MakeSmooth(float tension, bool closed);
    // The point at straight-line distance ahead of the point at t, and its parameter; -1 for an empty curve.
    // Builds with the unit scale when needed. Used with 3D curves.
    float FindPointAtDistance(float t, float distance, T& out);
    // Copies every field but the reference count; the nodes' arc tables are deep copies.
    void CopyFrom(const CCurve& other);

    int32_t sampledVersion = 0;
    int32_t sampleCount = 0;
    NodeArray nodes;
    SampleArray samples;
    float sampleStep = 0.0f;
    int32_t breakCount = 0;
    CellArray cells;
    T cachedScale{};
    bool useXAsTime = false;
    float length = -1.0f;

protected:
    // Reads the common "curve" element into the nodes; the kinds add their own attributes.
    bool LoadCurveElement(const CFileDataSimpleXMLNode& element);
    CurveXMLNodePtr SaveCurveElement(const String& id) const;

private:
    // The build without the cached-scale test.
    void Build(const T& scale);
    // Builds when asked by the caching rule, or always when the curve has no samples yet.
    void EnsureSamples(const T& scale);
    static T BezierPoint(const Node& from, const Node& to, float tau);
    float Step(const T& p, const T& q, const T& scale) const;
};

// Parameters at or below this read the first node.
inline constexpr float kCurveStartParameter = 1e-7f;

template <typename T, typename Calc>
inline T CCurve<T, Calc>::Read(float t, const T& scale) {
    const uint32_t nodeCount = nodes.Count();
    if (nodeCount == 0) {
        return T{};
    }
    if (nodeCount == 1 || !(t > kCurveStartParameter)) {  // a NaN t counts as 0
        return nodes[0].value;
    }
    if (samples.Count() == 0 || version != sampledVersion) {
        EnsureSamples(scale);
    }
    const uint32_t n = samples.Count();
    if (t >= 1.0f) {
        return samples[n - 1];
    }
    uint32_t i;
    float w;
    if (breakCount == 0) {
        const float f = sampleStep * t;
        i = uint32_t(f);
        w = f - float(i);
    } else {
        const float f = float(cells.Count() - 1) * t;
        const uint32_t c = uint32_t(f);
        w = f - float(c);
        i = uint32_t(cells[c < cells.Count() ? c : cells.Count() - 1]);
    }
    if (i > n - 2) {
        i = n - 2;  // float rounding or a break on the last cell must not read past the samples
    }
    return Calc::Blend(samples[i], samples[i + 1], w);
}

extern template class CCurve<Vec2, CalculateVec<Vec2>>;
extern template class CCurve<Vec3, CalculateVec<Vec3>>;
extern template class CCurve<Vec4, CalculateVec<Vec4>>;
extern template class CCurve<Vec4, CalculateQuaternion>;

// The "%g" text of a vector: "(a,b)", "(a,b,c)" or "(a,b,c,d)".
String FormatCurveVector(const float* components, int count);
// Reads a vector of that pattern (blanks only before numbers); components that do not convert become 0.
// False when a component is beyond the float range.
bool ParseCurveVector(const String& text, float* components, int count);
