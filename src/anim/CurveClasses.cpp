// The concrete curve classes: the 2D range and the colour pair (their XML form is in CurveXML.cpp).
#include "anim/CurveClasses.h"

CCurve2D::CCurve2D(bool m_useXAsTime) : CCurve(m_useXAsTime, -1) {}

Vec2& CCurve2D::Evaluate(Vec2& out, float t, const Vec2& scale) {
    out = ReadRanged(t, scale);
    return out;
}

CCurveColor::CCurveColor() : colour(new CCurve4D()), alpha(new CCurve2D(true)) {}

CCurveColor::~CCurveColor() {
    alpha.Release();
    colour.Release();
}

void CCurveColor::Clear() {
    colour->Clear();
    alpha->Clear();
}

bool CCurveColor::IsEmpty() const { return colour->IsEmpty() && alpha->IsEmpty(); }
