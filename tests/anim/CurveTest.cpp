// The curve template: evaluation, the build and its caching rule, breaks, smoothing and distances.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "anim/CurveClasses.h"

namespace {

using Curve2D = Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe>;
using Curve3D = Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe>;

// Exercises the curve template from the first evaluation on: nodes are added, Evaluate builds
// evenly spaced samples when it needs them, and later calls read between those samples. Node
// fields set by hand must be in place before the first evaluation, since afterwards the cached
// samples answer for as long as the scale stays the same. Version, sampledVersion, samples and
// length are read directly to tell a rebuild from a cached answer.
const Vec2 kUnit2{1.0f, 1.0f};
const Vec3 kUnit3{1.0f, 1.0f, 1.0f};

// Starting from -99 rather than 0 keeps an output that was never written from passing for the zero
// answer of an empty curve.
Vec2 At(CCurve2D& c, float t, Vec2 scale = kUnit2) {
    Vec2 out{-99.0f, -99.0f};
    return c.Evaluate(out, t, scale);
}

Vec3 At(CCurve3D& c, float t) {
    Vec3 out{-99.0f, -99.0f, -99.0f};
    return c.Evaluate(out, t, kUnit3);
}

TEST(CurveTest, EmptyAndSingleNodeCurvesNeverBuild) {
    Curve2D c(new CCurve2D(false));
    EXPECT_EQ(At(*c, 0.5f).x, 0.0f);
    EXPECT_EQ(At(*c, 0.5f).y, 0.0f);

    Ptr<CCurveQuaternion, PtrGuardianMultiThreadsUnsafe> q(new CCurveQuaternion(-1));
    Vec4 qv{9, 9, 9, 9};
    q->Evaluate(qv, 0.5f, Vec4{1, 1, 1, 1});
    EXPECT_TRUE(qv.x == 0 && qv.y == 0 && qv.z == 0 && qv.w == 0) << "an empty quaternion curve is not the identity";

    c->AddNode(Vec2{3.0f, 4.0f}, false);
    for (float t : {-1.0f, 0.0f, 0.3f, 1.0f, 7.0f}) {
        EXPECT_EQ(At(*c, t).y, 4.0f) << t;
    }
    EXPECT_EQ(c->samples.Count(), 0u);
    EXPECT_EQ(c->length, -1.0f);
}

TEST(CurveTest, ParameterEdgesAndStraightSegments) {
    Curve2D c(new CCurve2D(false));
    c->AddNode(Vec2{0.0f, 0.0f}, false);
    c->AddNode(Vec2{10.0f, 0.0f}, false);
    ASSERT_EQ(c->sampleCount, 64);
    struct Case {
        float t;
        float x;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Parameters at or below 0, and NaN, answer the start; those above 1 answer the end. In
    // between, t scales the length of 10, so 0.25 gives 2.5.
    const Case cases[] = {{0.0f, 0.0f},  {-1.0f, 0.0f}, {1e-7f, 0.0f}, {nan, 0.0f},
                          {0.25f, 2.5f}, {0.5f, 5.0f},  {1.0f, 10.0f}, {5.0f, 10.0f}};
    for (const Case& k : cases) {
        EXPECT_NEAR(At(*c, k.t).x, k.x, 1e-4f) << k.t;
    }
    EXPECT_FLOAT_EQ(c->length, 10.0f);
    EXPECT_EQ(c->samples.Count(), 64u);
    EXPECT_EQ(c->sampleStep, 63.0f);
}

TEST(CurveTest, ABreakJumpsWithoutBlendingAcrossIt) {
    Curve2D c(new CCurve2D(true));
    c->AddNode(Vec2{0, 0}, false);
    c->AddNode(Vec2{1, 0}, true);
    c->AddNode(Vec2{1, 1}, false);
    c->AddNode(Vec2{2, 1}, false);
    At(*c, 0.3f);
    EXPECT_EQ(c->breakCount, 1);
    EXPECT_EQ(c->cells.Count(), 63u);
    // The x span is 2, so the break at x = 1 falls on t = 0.5, inside cell 31 (t from 31/63 =
    // 0.492 to 32/63 = 0.508). Blending that cell's two samples would give values between 0 and 1,
    // which the exact comparison rejects.
    for (int i = 1; i < 1000; ++i) {
        const float t = float(i) / 1000.0f;
        const float y = At(*c, t).y;
        EXPECT_EQ(y, t < 0.5f ? 0.0f : 1.0f) << t;
    }
}

TEST(CurveTest, UseXAsTimeMeasuresByTheFirstComponent) {
    for (bool useX : {true, false}) {
        Curve2D c(new CCurve2D(useX));
        c->AddNode(Vec2{0, 0}, false);
        c->AddNode(Vec2{1, 10}, false);
        c->AddNode(Vec2{3, 10}, false);
        // By x the span is 3, so 0.25 means x = 0.75 and y = 7.5. By arc length the total is
        // sqrt(101) + 2 = 12.05, so 0.25 lies 3.01 along the first segment, about 0.3 of its
        // 10.05.
        const Vec2 v = At(*c, 0.25f);
        if (useX) {
            EXPECT_NEAR(v.x, 0.75f, 1e-4f);
            EXPECT_NEAR(v.y, 7.5f, 1e-4f);
        } else {
            EXPECT_NEAR(v.x, 0.30f, 0.005f);
            EXPECT_NEAR(v.y, 3.0f, 0.05f);
        }
    }
}

TEST(CurveTest, QuaternionsBlendSpherically) {
    Ptr<CCurveQuaternion, PtrGuardianMultiThreadsUnsafe> q(new CCurveQuaternion(-1));
    q->AddNode(Vec4{0, 0, 0, 1});
    q->AddNode(Vec4{0, 0, 0.7071f, 0.7071f});
    Vec4 v;
    q->Evaluate(v, 0.5f, Vec4{1, 1, 1, 1});
    EXPECT_NEAR(v.x, 0.0f, 1e-4f);
    EXPECT_NEAR(v.y, 0.0f, 1e-4f);
    // The ends are 0 and 90 degrees about z, so halfway is 45: z = sin 22.5 and w = cos 22.5.
    // Averaging the components would give 0.3536 and 0.8536, outside the tolerance.
    EXPECT_NEAR(v.z, 0.3827f, 1e-3f);
    EXPECT_NEAR(v.w, 0.9239f, 1e-3f);
}

TEST(CurveTest, BezierSegmentsFollowTheirHandles) {
    Curve3D c(new CCurve3D(-1));
    c->AddNode(Vec3{0, 0, 0});
    c->AddNode(Vec3{10, 0, 0});
    c->nodes[0].bezier = true;
    // Handles are offsets from their own node, so the control points are (0,0), (0,5), (10,5) and
    // (10,0). Were the in-handle absolute, x at the middle would be 1.25 instead of 5.
    c->nodes[0].outHandle = Vec3{0, 5, 0};
    c->nodes[1].inHandle = Vec3{0, 5, 0};
    EXPECT_EQ(At(*c, 0.0f).y, 0.0f);
    const Vec3 mid = At(*c, 0.5f);
    EXPECT_NEAR(mid.x, 5.0f, 0.05f);
    EXPECT_NEAR(mid.y, 3.75f, 0.05f);  // B(1/2) of 0, 5, 5, 0
    EXPECT_EQ(At(*c, 1.0f).x, 10.0f);
    EXPECT_EQ(c->nodes[0].arcTable.Count(), 32u);
    EXPECT_GT(c->length, 10.0f);
}

TEST(CurveTest, TheCachingRuleKeepsSamplesForTheSameScale) {
    Curve2D c(new CCurve2D(false));
    c->AddNode(Vec2{0, 0}, false);
    c->AddNode(Vec2{10, 0}, false);
    EXPECT_NEAR(At(*c, 0.5f).x, 5.0f, 1e-4f);

    // A new node with the same scale: the old samples stay.
    c->AddNode(Vec2{20, 0}, false);
    // Over the new length of 20 the answer would be 10; 5 comes from the old samples.
    // sampledVersion still catches up, so equal versions do not prove that the samples include the
    // newest nodes.
    EXPECT_NEAR(At(*c, 0.5f).x, 5.0f, 1e-4f);
    EXPECT_EQ(c->sampledVersion, c->version);

    // Another scale rebuilds, but the derived positions stay: appended nodes sit where the old last one was,
    // behind zero-length segments.
    c->AddNode(Vec2{30, 0}, false);
    At(*c, 0.5f, Vec2{2.0f, 2.0f});
    EXPECT_EQ(c->nodes[1].segmentLength, 0.0f);
    EXPECT_EQ(c->nodes[2].position, 10.0f);
    EXPECT_EQ(c->nodes[3].position, 10.0f);
    EXPECT_FLOAT_EQ(c->length, 10.0f);

    // Loading drops the samples: the next evaluation builds, even with the scale of the last build.
    ASSERT_TRUE(c->LoadFromString("<curve><node position=\"(0,0)\"/><node position=\"(4,0)\"/></curve>"));
    // The scale weighs the measured lengths and is not applied to the result: halfway from 0 to 4
    // reads 2, not 4.
    EXPECT_NEAR(At(*c, 0.5f, Vec2{2.0f, 2.0f}).x, 2.0f, 1e-4f);

    // A zero scale before the first build still builds (every length is then 0).
    Curve2D fresh(new CCurve2D(false));
    fresh->AddNode(Vec2{0, 0}, false);
    fresh->AddNode(Vec2{4, 0}, false);
    EXPECT_EQ(At(*fresh, 0.5f, Vec2{0, 0}).x, 4.0f);
    EXPECT_EQ(fresh->samples.Count(), 64u);
}

TEST(CurveTest, TinySampleCountsBecomeTwo) {
    for (int32_t n : {0, 1, -5}) {
        Curve3D c(new CCurve3D(n));
        EXPECT_EQ(c->sampleCount, 2) << n;
        // Two samples leave a single cell for the whole curve, so the jump between the two nodes
        // at x = 1 shares it with both straight parts.
        for (float x : {0.0f, 1.0f, 1.0f, 2.0f}) c->AddNode(Vec3{x, 0, 0}, -1.0f);
        c->nodes[1].brk = true;  // a break on the only cell must not send evaluation past the samples
        for (float t : {0.3f, 0.7f, 0.99f}) {
            const Vec3 v = At(*c, t);
            EXPECT_TRUE(std::isfinite(v.x)) << n << " " << t;
        }
        EXPECT_EQ(c->breakCount, 1);
        Vec3 out;
        EXPECT_TRUE(std::isfinite(c->FindPointAtDistance(0.5f, 0.1f, out)));
    }
}

TEST(CurveTest, MakeSmoothComputesOpenHandles) {
    Curve3D two(new CCurve3D(-1));
    two->AddNode(Vec3{0, 0, 0});
    two->AddNode(Vec3{1, 0, 0});
    const int32_t before = two->version;
    two->MakeSmooth(1.0f, false);
    EXPECT_EQ(two->version, before);
    EXPECT_FALSE(two->nodes[0].bezier);

    Curve3D c(new CCurve3D(-1));
    for (float x : {0.0f, 1.0f, 2.0f}) c->AddNode(Vec3{x, 0, 0});
    c->nodes[1].brk = true;
    const int32_t v = c->version;
    c->MakeSmooth(1.0f, false);
    EXPECT_EQ(c->version, v + 1);
    EXPECT_FALSE(c->nodes[1].brk);
    EXPECT_TRUE(c->nodes[0].bezier && c->nodes[1].bezier && c->nodes[2].bezier);
    EXPECT_FLOAT_EQ(c->nodes[1].inHandle.x, -0.4f);
    EXPECT_FLOAT_EQ(c->nodes[1].outHandle.x, 0.4f);
    // An end node gets only the handle that faces into the curve; the outward one stays 0. The
    // inner node's two handles mirror each other.
    EXPECT_FLOAT_EQ(c->nodes[0].outHandle.x, 0.25f);
    EXPECT_EQ(c->nodes[0].inHandle.x, 0.0f);
    EXPECT_FLOAT_EQ(c->nodes[2].inHandle.x, -0.25f);
    EXPECT_EQ(c->nodes[2].outHandle.x, 0.0f);

    // Closed: the ends take their neighbours across the seam.
    Curve3D loop(new CCurve3D(-1));
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 0, 0}}) loop->AddNode(p);
    loop->MakeSmooth(1.0f, true);
    EXPECT_FLOAT_EQ(loop->nodes[0].outHandle.x, loop->nodes[3].outHandle.x);
    EXPECT_FLOAT_EQ(loop->nodes[0].outHandle.y, loop->nodes[3].outHandle.y);
}

TEST(CurveTest, FindPointAtDistance) {
    Curve3D empty(new CCurve3D(-1));
    Vec3 out{7, 7, 7};
    // An empty curve reports -1 and leaves the output point untouched, so a caller has to check
    // the result before using the point.
    EXPECT_EQ(empty->FindPointAtDistance(0.0f, 1.0f, out), -1.0f);
    EXPECT_EQ(out.x, 7.0f);

    Curve3D c(new CCurve3D(-1));
    c->AddNode(Vec3{0, 0, 0});
    c->AddNode(Vec3{10, 0, 0});
    EXPECT_NEAR(c->FindPointAtDistance(0.0f, 2.5f, out), 0.25f, 1e-3f);
    EXPECT_NEAR(out.x, 2.5f, 1e-3f);
    EXPECT_EQ(c->FindPointAtDistance(1.0f, 2.5f, out), 1.0f);
    EXPECT_EQ(out.x, 10.0f);
    // Beyond the end, and a distance shorter than one sample step.
    EXPECT_EQ(c->FindPointAtDistance(0.5f, 100.0f, out), 1.0f);
    // t = 0.5 is 5 along the curve and 0.05 more gives 5.05, though one cell is 10 / 63 = 0.159
    // long. The answer therefore has to be interpolated within a cell.
    EXPECT_NEAR(c->FindPointAtDistance(0.5f, 0.05f, out), (5.05f / 10.0f), 1e-3f);
    EXPECT_NEAR(out.x, 5.05f, 1e-3f);

    // P on the next sample (a zero step ahead) answers that sample.
    Curve3D flat(new CCurve3D(-1));
    flat->AddNode(Vec3{1, 1, 1});
    flat->AddNode(Vec3{1, 1, 1});
    // The two nodes coincide, so all lengths are 0 and a division by the step would not give a
    // finite parameter.
    const float u = flat->FindPointAtDistance(0.5f, 1.0f, out);
    EXPECT_TRUE(std::isfinite(u));
    EXPECT_EQ(out.x, 1.0f);
}

TEST(CurveTest, CopyFromIsDeep) {
    CCurve2D a(false);
    a.AddNode(Vec2{0, 0}, false);
    a.AddNode(Vec2{1, 1}, false);
    a.nodes[0].bezier = true;
    a.valueYMax = 3.0f;
    // Evaluating first fills the samples, so the copy has a built state to carry over.
    At(a, 0.5f);
    CCurve2D b(true);
    b = a;
    EXPECT_EQ(b.version, a.version);
    EXPECT_EQ(b.sampledVersion, a.sampledVersion);
    EXPECT_EQ(b.samples.Count(), a.samples.Count());
    EXPECT_FALSE(b.useXAsTime);
    EXPECT_EQ(b.valueYMax, 3.0f);
    EXPECT_EQ(b.nodes[0].arcTable.Count(), a.nodes[0].arcTable.Count());
    EXPECT_NE(b.nodes[0].arcTable.root, a.nodes[0].arcTable.root);
    EXPECT_EQ(At(b, 0.4f).y, At(a, 0.4f).y);
    EXPECT_EQ(b.refCount, 0);
}

}  // namespace
