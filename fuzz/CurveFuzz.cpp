// libFuzzer entry for curve texts: any text must load or fail on every curve class without a fault, and what
// loads must write a text that reads back as itself, evaluate, measure distances and write itself again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "anim/CurveClasses.h"

namespace CurveFuzzLocal {

// A node with both break and bezier set is written as a break and loads with bezier clear, its out handle still
// written: the state the writer can give back has bezier clear on every break.
template <typename C>
void CurveFuzzClearBezierOnBreaks(C& curve) {
    for (uint32_t i = 0; i < curve.nodes.Count(); ++i) {
        if (curve.nodes[i].brk) {
            curve.nodes[i].bezier = false;
        }
    }
}

// What a curve writes must read back and write the same text again.
template <typename C>
void CurveFuzzRoundTrip(const C& curve, C& again) {
    const String written = curve.SaveToXML("fuzz")->ToString();
    if (!again.LoadFromString(written) || again.SaveToXML("fuzz")->ToString() != written) {
        __builtin_trap();
    }
}

template <typename C, typename T>
void CurveFuzzExercise(C& curve, C& copy, C& again, const String& text, const T& scale) {
    if (!curve.LoadFromString(text)) {
        return;
    }
    if (!copy.LoadFromString(text)) {
        __builtin_trap();
    }
    CurveFuzzClearBezierOnBreaks(copy);
    CurveFuzzRoundTrip(copy, again);
    T out{};
    float sink = 0.0f;
    for (float t : {-1.0f, 0.0f, 0.25f, 0.5f, 0.999f, 1.0f, 3.0f}) {
        curve.Evaluate(out, t, scale);
        sink += out.x;
    }
    T point{};
    sink += curve.FindPointAtDistance(0.3f, 0.5f, point);
    curve.MakeSmooth(1.0f, false);
    curve.Evaluate(out, 0.5f, scale);
    sink += out.x + float(curve.SaveToXML("fuzz")->ToString().Length());
    volatile float keep = sink;
    (void)keep;
}

}  // namespace CurveFuzzLocal

// Three curves of a class: the one exercised, a copy for the round trip and the curve that reads it back.
template <typename C, typename T, typename... Args>
void CurveFuzzClass(const String& text, const T& scale, Args... args) {
    Ptr<C, PtrGuardianMultiThreadsUnsafe> curve(new C(args...));
    Ptr<C, PtrGuardianMultiThreadsUnsafe> copy(new C(args...));
    Ptr<C, PtrGuardianMultiThreadsUnsafe> again(new C(args...));
    CurveFuzzLocal::CurveFuzzExercise(*curve, *copy, *again, text, scale);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CurveFuzzLocal;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const String text(bytes.c_str());
    CurveFuzzClass<CCurve2D>(text, Vec2{1, 1}, false);
    CurveFuzzClass<CCurve3D>(text, Vec3{1, 1, 1}, -1);
    CurveFuzzClass<CCurve4D>(text, Vec4{1, 1, 1, 1});
    CurveFuzzClass<CCurveQuaternion>(text, Vec4{1, 1, 1, 1}, -1);
    Ptr<CCurveColor, PtrGuardianMultiThreadsUnsafe> colour(new CCurveColor());
    if (colour->LoadFromString(text)) {
        Ptr<CCurveColor, PtrGuardianMultiThreadsUnsafe> copy(new CCurveColor());
        Ptr<CCurveColor, PtrGuardianMultiThreadsUnsafe> again(new CCurveColor());
        copy->LoadFromString(text);
        CurveFuzzClearBezierOnBreaks(*copy->alpha);
        CurveFuzzClearBezierOnBreaks(*copy->colour);
        CurveFuzzRoundTrip(*copy, *again);
        volatile float keep = colour->Evaluate(0.5f).x + float(colour->SaveToXML("")->ToString().Length());
        (void)keep;
    }
    return 0;
}
