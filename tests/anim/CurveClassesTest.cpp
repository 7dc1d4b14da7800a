// The curve classes: the 2D range, the colour pair, their defaults and names.
#include <gtest/gtest.h>

#include "anim/CurveClasses.h"
#include "core/MemoryManager.h"

namespace {

// Checks the concrete curve types through their public fields: how results map to the Y range,
// which defaults each constructor leaves, how the colour curve joins its two inner curves, and
// which memory tag they count under. Curves are held by reference-counting pointers, so leaving a
// scope releases them, and the memory test depends on that.
template <typename C>
using P = Ptr<C, PtrGuardianMultiThreadsUnsafe>;

TEST(CurveClassesTest, TheYRangeAppliesToEveryResult) {
    P<CCurve2D> c(new CCurve2D(false));
    c->valueYMin = 2.0f;
    c->valueYMax = 4.0f;
    Vec2 out;
    c->Evaluate(out, 0.5f, Vec2{1, 1});
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 2.0f) << "the empty curve's (0, 0) too";
    c->AddNode(Vec2{0, 0.5f}, false);
    c->AddNode(Vec2{1, 0.5f}, false);
    c->Evaluate(out, 0.5f, Vec2{1, 1});
    // The range maps y as min + y * (max - min): 2 + 0.5 * (4 - 2) = 3.
    EXPECT_EQ(out.y, 3.0f);
}

TEST(CurveClassesTest, ConstructorDefaults) {
    P<CCurve2D> two(new CCurve2D(false));
    P<CCurve3D> three(new CCurve3D(100));
    P<CCurve4D> four(new CCurve4D());
    P<CCurveQuaternion> quat(new CCurveQuaternion(-1));
    EXPECT_FALSE(two->useXAsTime);
    EXPECT_FALSE(three->useXAsTime);
    EXPECT_TRUE(four->useXAsTime);
    EXPECT_EQ(three->sampleCount, 100);
    // An argument of -1 selects the default of 64 samples, while the 100 above is kept as given.
    EXPECT_EQ(quat->sampleCount, 64);
    EXPECT_EQ(two->version, 1);
    EXPECT_EQ(two->sampledVersion, 0);
    EXPECT_EQ(two->length, -1.0f);
    EXPECT_STREQ(three->GetClassName(), "ICurve");
    P<CCurveColor> colour(new CCurveColor());
    EXPECT_STREQ(colour->GetClassName(), "CCurveColor");
    EXPECT_TRUE(colour->alpha->useXAsTime);
    EXPECT_EQ(colour->alpha->refCount, 1);
}

TEST(CurveClassesTest, ColourCurves) {
    P<CCurveColor> c(new CCurveColor());
    EXPECT_TRUE(c->IsEmpty());
    const Vec4 none = c->Evaluate(0.5f);
    EXPECT_TRUE(none.x == 0 && none.y == 0 && none.z == 0 && none.w == 0);

    c->alpha->AddNode(Vec2{0, 1}, false);
    EXPECT_FALSE(c->IsEmpty()) << "alpha nodes alone";
    c->alpha->AddNode(Vec2{1, 0}, false);
    c->colour->AddNode(Vec4{0, 1, 0, 0});
    c->colour->AddNode(Vec4{1, 0, 0, 1});
    // A colour node's first component is time and the other three become x, y and z of the result;
    // w comes from the alpha curve. Halfway, (1,0,0) and (0,0,1) give (0.5,0,0.5), and alpha from
    // 1 to 0 gives 0.5.
    const Vec4 mid = c->Evaluate(0.5f);
    EXPECT_NEAR(mid.x, 0.5f, 1e-5f);
    EXPECT_NEAR(mid.y, 0.0f, 1e-5f);
    EXPECT_NEAR(mid.z, 0.5f, 1e-5f);
    EXPECT_NEAR(mid.w, 0.5f, 1e-5f);

    const int32_t colourVersion = c->colour->version;
    const int32_t alphaVersion = c->alpha->version;
    c->Clear();
    EXPECT_TRUE(c->IsEmpty());
    EXPECT_EQ(c->colour->version, colourVersion + 1);
    EXPECT_EQ(c->alpha->version, alphaVersion + 1);
}

TEST(CurveClassesTest, CurvesLiveUnderTheCurveTag) {
    const auto held = [] {
        // This thread's counts are flushed first, or the totals read next could miss its latest
        // allocations.
        g_memoryManager->FlushThreadStats();
        return g_memoryManager->Stats()[2 * MEMTAG_CURVE + 1].first.load();
    };
    const uint64_t before = held();
    {
        P<CCurveColor> c(new CCurveColor());
        c->colour->AddNode(Vec4{0, 0, 0, 0});
        EXPECT_GT(held(), before);
    }
    EXPECT_EQ(held(), before);
}

}  // namespace
