// The concrete curve classes: CCurve2D (with a y range), CCurve3D, CCurve4D, CCurveQuaternion and CCurveColor.
#pragma once

// These are what the engine holds: Animatix channels and particle speeds use 2D curves, emitters, cables and
// paths 3D curves, paths quaternion curves, and colour-map materials and particles a CCurveColor, which pairs
// a 4D curve (t, r, g, b) with a 2D alpha curve (t, a), both measured along their first component.

#include "anim/Curve.h"

class CCurve2D : public CCurve<Vec2, CalculateVec<Vec2>> {
public:
    explicit CCurve2D(bool useXAsTime);
    CCurve2D(const CCurve2D& other) : CCurve(other), valueYMin(other.valueYMin), valueYMax(other.valueYMax) {}
    CCurve2D& operator=(const CCurve2D& other) {
        CopyFrom(other);
        valueYMin = other.valueYMin;
        valueYMax = other.valueYMax;
        return *this;
    }

    CurveXMLNodePtr SaveToXML(const String& id) const override;
    bool LoadFromXML(const CurveXMLNodePtr& element) override;
    // The template's value with y mapped from 0..1 onto valueYMin..valueYMax (the empty curve's too).
    Vec2& Evaluate(Vec2& out, float t, const Vec2& scale) override;
    // Evaluate's value without the virtual call.
    Vec2 ReadRanged(float t, const Vec2& scale) {
        Vec2 out = Read(t, scale);
        out.y = valueYMin + (valueYMax - valueYMin) * out.y;
        return out;
    }
    // The scripts' AddNode: a node at (x, y) with the break flag.
    void AddScriptNode(float x, float y, bool brk) { AddNode(Vec2{x, y}, brk); }

    float valueYMin = 0.0f;
    float valueYMax = 1.0f;
};

class CCurve3D : public CCurve<Vec3, CalculateVec<Vec3>> {
public:
    // sampleCount -1 reads "a_curve_default_size".
    explicit CCurve3D(int32_t sampleCount) : CCurve(false, sampleCount) {}
};

// Values (t, r, g, b): always measured by the first component.
class CCurve4D : public CCurve<Vec4, CalculateVec<Vec4>> {
public:
    CCurve4D() : CCurve(true, -1) {}
};

// Quaternions stored (x, y, z, w), unlike the engine's scalar-first Vec4 quaternions.
class CCurveQuaternion : public CCurve<Vec4, CalculateQuaternion> {
public:
    explicit CCurveQuaternion(int32_t sampleCount) : CCurve(false, sampleCount) {}
};

class CCurveColor : public ICurve {
public:
    CCurveColor();
    ~CCurveColor() override;

    const char* GetClassName() const override { return "CCurveColor"; }
    // Clears the colour curve, then the alpha curve.
    void Clear() override;
    bool IsEmpty() const override;
    CurveXMLNodePtr SaveToXML(const String& id) const override;
    bool LoadFromXML(const CurveXMLNodePtr& element) override;

    // (r, g, b, a) at t: red, green and blue from the colour curve's last three components, alpha from the
    // alpha curve's y (its range applied); both with the unit scale.
    // Inline: particles read it once per particle and frame.
    Vec4 Evaluate(float t) {
        const Vec4 c = colour->Read(t, Vec4{1.0f, 1.0f, 1.0f, 1.0f});
        const Vec2 a = alpha->ReadRanged(t, Vec2{1.0f, 1.0f});
        return Vec4{c.y, c.z, c.w, a.y};
    }

    Ptr<CCurve4D, PtrGuardianMultiThreadsUnsafe> colour;
    Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe> alpha;
};
