// CCurvesManager: the registry that hands out curve ids, shares curves built from the same text, and evaluates.
#pragma once

// Scripts build curves node by node or from a curve text and refer to them by small integer ids; engine objects
// (emitters, cables, lightning, path animators) take curves by id or share the one curve built from a text.
// Ids start at 0, are never reused and keep rising across ClearAllCurves; -1 means no curve. An id that holds a
// curve of another kind counts as unknown. Curves live as long as any Ptr holds them, so a curve dropped from
// the registry keeps working for its holders.
//
// Script quaternions are (w, x, y, z), as the engine's Vec4 quaternions; curves store (x, y, z, w): every
// operation here converts. Main thread only; no lock.

#include <cstdint>

#include "anim/CurveClasses.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/Vec.h"

class CCurvesManager {
public:
    using CurvePtr = Ptr<ICurve, PtrGuardianMultiThreadsUnsafe>;

    CCurvesManager() = default;
    CCurvesManager(const CCurvesManager&) = delete;
    CCurvesManager& operator=(const CCurvesManager&) = delete;

    // --- Engine operations ---
    // The curve under id, or null. Never adds an entry.
    CurvePtr GetCurve(int32_t id) const;
    // The 3D curve under id; null for an unknown id or another kind.
    Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe> GetCurve3D(int32_t id) const;
    // Values with the unit scale; an unknown id gives (0, 0), (0, 0, 0) and the identity (w 1, x 0, y 0, z 0).
    Vec2 Evaluate2D(int32_t id, float t) const;
    Vec3 Evaluate3D(int32_t id, float t) const;
    Vec4 EvaluateQuaternion(int32_t id, float t) const;
    // The shared curve of a curve text, parsed on first use; null for the empty text, a text that does not load
    // (nothing is cached then) or one cached as another kind.
    Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe> LoadCurve2D(const String& text);
    Ptr<CCurveColor, PtrGuardianMultiThreadsUnsafe> LoadCurveColor(const String& text);

    // --- Script functions ---
    // A new id for the shared curve of the text; -1 (no id taken) when it does not load.
    int32_t CreateCurve2D(const String& text);
    int32_t CreateCurveColor(const String& text);
    // A new id for a new empty curve; sampleCount -1 reads "a_curve_default_size".
    int32_t CreateCurve3D(int32_t sampleCount);
    int32_t CreateCurveQuaternion(int32_t sampleCount);
    void DeleteCurve(int32_t id);
    // Empties both maps; ids keep counting.
    void ClearAllCurves();
    float GetValue2D(int32_t id, float t) const { return Evaluate2D(id, t).y; }
    Vec3 GetValue3D(int32_t id, float t) const { return Evaluate3D(id, t); }
    Vec4 GetValueQuaternion(int32_t id, float t) const { return EvaluateQuaternion(id, t); }
    // time -1 lets the curve derive the node's position.
    void AddNode3D(int32_t id, float x, float y, float z, float time);
    void MakeCurve3DSmooth(int32_t id, float tension, bool closed);
    Vec4 GetTangentOrientation(int32_t id, float t, float upX, float upY, float upZ) const;
    void AddNodeQuaternion(int32_t id, float w, float x, float y, float z);
    void AddNodeQuaternionWithLengthPosition(int32_t id, float w, float x, float y, float z, float position);

    // The id the next created curve takes.
    int32_t GetNextId() const { return m_nextId; }
    uint32_t GetTextCount() const { return m_texts.Count(); }

private:
    template <typename C>
    C* Find(int32_t id) const;
    int32_t Register(const CurvePtr& curve);

    TMap<int32_t, CurvePtr, TaggedAllocator<MEMTAG_CURVE>> m_ids;
    TMap<String, CurvePtr, TaggedAllocator<MEMTAG_CURVE>> m_texts;
    int32_t m_nextId = 0;
};

// The one manager of the run.
CCurvesManager& GetCurvesManager();

// The orientation (w, x, y, z) of a frame looking along the curve at t, with up as the up hint: forward from
// the curve's values at t -/+ 0.01, side = forward x up, up = side x forward; a degenerate axis becomes (1, 0, 0).
Vec4 GetCurveTangentOrientation(CCurve3D& curve, float t, const Vec3& up);
