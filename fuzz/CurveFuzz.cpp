// libFuzzer entry for curve texts: any text must load or fail on every curve class without a fault, and what
// loads must write a text that reads back as itself, evaluate, measure distances and write itself again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "anim/CurveClasses.h"

namespace {

// What a curve writes must read back and write the same text again.
template <typename C>
void CurveFuzzRoundTrip(const C& curve, C& again) {
    const String written = curve.SaveToXML("fuzz")->ToString();
    if (!again.LoadFromString(written) || again.SaveToXML("fuzz")->ToString() != written) {
        __builtin_trap();
    }
}

template <typename C, typename T>
void CurveFuzzExercise(C& curve, C& again, const String& text, const T& scale) {
    if (!curve.LoadFromString(text)) {
        return;
    }
    CurveFuzzRoundTrip(curve, again);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const String text(bytes.c_str());
    Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe> c2(new CCurve2D(false));
    Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe> c2Again(new CCurve2D(false));
    CurveFuzzExercise(*c2, *c2Again, text, Vec2{1, 1});
    Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe> c3(new CCurve3D(-1));
    Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe> c3Again(new CCurve3D(-1));
    CurveFuzzExercise(*c3, *c3Again, text, Vec3{1, 1, 1});
    Ptr<CCurve4D, PtrGuardianMultiThreadsUnsafe> c4(new CCurve4D());
    Ptr<CCurve4D, PtrGuardianMultiThreadsUnsafe> c4Again(new CCurve4D());
    CurveFuzzExercise(*c4, *c4Again, text, Vec4{1, 1, 1, 1});
    Ptr<CCurveQuaternion, PtrGuardianMultiThreadsUnsafe> q(new CCurveQuaternion(-1));
    Ptr<CCurveQuaternion, PtrGuardianMultiThreadsUnsafe> qAgain(new CCurveQuaternion(-1));
    CurveFuzzExercise(*q, *qAgain, text, Vec4{1, 1, 1, 1});
    Ptr<CCurveColor, PtrGuardianMultiThreadsUnsafe> colour(new CCurveColor());
    if (colour->LoadFromString(text)) {
        Ptr<CCurveColor, PtrGuardianMultiThreadsUnsafe> colourAgain(new CCurveColor());
        CurveFuzzRoundTrip(*colour, *colourAgain);
        volatile float keep = colour->Evaluate(0.5f).x + float(colour->SaveToXML("")->ToString().Length());
        (void)keep;
    }
    return 0;
}
