// The curves manager: ids, the shared text cache, evaluation by id and tangent frames.
#include <gtest/gtest.h>

#include "anim/CurvesManager.h"

namespace {

// A straight line from 0 to 4 over positions 0 to 1, so position 0.5 must give 4 * 0.5 = 2.
const char* const kLine = "<curve><node position=\"(0,0)\"/><node position=\"(1,4)\"/></curve>";

// The expected values are given scalar first. The manager returns w in q.x and z in q.w, so the
// members are compared shifted by one place.
void ExpectQuat(const Vec4& q, float w, float x, float y, float z) {
    EXPECT_NEAR(q.x, w, 1e-4f);
    EXPECT_NEAR(q.y, x, 1e-4f);
    EXPECT_NEAR(q.z, y, 1e-4f);
    EXPECT_NEAR(q.w, z, 1e-4f);
}

TEST(CurvesManagerTest, IdsStartAtZeroAndAreNeverReused) {
    CCurvesManager m;
    EXPECT_EQ(m.CreateCurve3D(-1), 0);
    EXPECT_EQ(m.CreateCurveQuaternion(16), 1);
    m.DeleteCurve(1);
    EXPECT_EQ(m.CreateCurve3D(8), 2);
    m.ClearAllCurves();
    EXPECT_FALSE(m.GetCurve(0));
    // Clearing empties the table but keeps the counter: ids 0, 1 and 2 were given out before, so
    // this curve gets 3 and not 0.
    EXPECT_EQ(m.CreateCurve2D(kLine), 3);
    EXPECT_EQ(m.GetCurve3D(2), nullptr);

    // Failed texts take no id and leave nothing cached.
    for (const char* text : {"", "<node/>", "junk"}) {
        EXPECT_EQ(m.CreateCurve2D(text), -1) << text;
        EXPECT_EQ(m.CreateCurveColor(text), -1) << text;
    }
    // Ids 0 to 3 were taken above and the six failed calls did not move the counter. The one
    // cached text is kLine, created after the clear.
    EXPECT_EQ(m.GetNextId(), 4);
    EXPECT_EQ(m.GetTextCount(), 1u);
    EXPECT_EQ(GetCurvesManager().GetCurve(-1), nullptr);
}

TEST(CurvesManagerTest, OneTextIsParsedOnceAndShared) {
    CCurvesManager m;
    const int32_t a = m.CreateCurve2D(kLine);
    const int32_t b = m.CreateCurve2D(kLine);
    EXPECT_NE(a, b);
    EXPECT_EQ(m.GetCurve(a), m.GetCurve(b));
    // Loading by text returns the very object that the ids refer to, not a copy.
    EXPECT_EQ(m.LoadCurve2D(kLine).Get(), m.GetCurve(a).Get());
    EXPECT_EQ(m.LoadCurveColor(kLine), nullptr) << "cached as another kind";
    EXPECT_EQ(m.GetTextCount(), 1u);
    EXPECT_FLOAT_EQ(m.GetValue2D(a, 0.5f), 2.0f);

    const char* colour = "<curve_color><curve id=\"alpha\"><node position=\"(0,1)\"/></curve></curve_color>";
    const int32_t c = m.CreateCurveColor(colour);
    EXPECT_EQ(m.LoadCurveColor(colour).Get(), m.GetCurve(c).Get());
    EXPECT_EQ(m.GetValue2D(c, 0.5f), 0.0f) << "a colour curve is not a 2D curve";
}

TEST(CurvesManagerTest, UnknownIdsAndOtherKindsGiveNeutralValues) {
    CCurvesManager m;
    const int32_t quat = m.CreateCurveQuaternion(-1);
    const int32_t line = m.CreateCurve3D(-1);
    m.AddNode3D(quat, 1, 2, 3, -1);  // wrong kind: nothing happens
    EXPECT_TRUE(m.GetCurve(quat)->IsEmpty());
    m.AddNodeQuaternion(line, 1, 0, 0, 0);
    EXPECT_TRUE(m.GetCurve(line)->IsEmpty());
    // 99 was never given out, while quat exists but holds another kind. Both must end in the same
    // zero result.
    for (int32_t id : {99, quat}) {
        EXPECT_EQ(m.GetValue2D(id, 0.5f), 0.0f);
        const Vec3 v = m.GetValue3D(id, 0.5f);
        EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0);
    }
    ExpectQuat(m.GetValueQuaternion(99, 0.5f), 1, 0, 0, 0);
    ExpectQuat(m.GetValueQuaternion(line, 0.5f), 1, 0, 0, 0);
}

TEST(CurvesManagerTest, NodesThroughScriptFunctions) {
    CCurvesManager m;
    const int32_t id = m.CreateCurve3D(-1);
    m.AddNode3D(id, 0, 0, 0, -1);
    m.AddNode3D(id, 1, 0, 0, -1);
    m.AddNode3D(id, 2, 0, 0, -1);
    m.MakeCurve3DSmooth(id, 1.0f, false);
    Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe> held = m.GetCurve3D(id);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->nodes[1].bezier);
    // The nodes lie at x 0, 1 and 2, so half way along the length of 2 is x = 1. The tolerance
    // leaves room for the sampled bezier.
    EXPECT_NEAR(m.GetValue3D(id, 0.5f).x, 1.0f, 1e-3f);

    // A holder keeps a deleted curve working.
    m.DeleteCurve(id);
    EXPECT_FALSE(m.GetCurve(id));
    Vec3 out;
    EXPECT_NEAR(held->Evaluate(out, 1.0f, Vec3{1, 1, 1}).x, 2.0f, 1e-5f);

    // Quaternions go in and come out as (w, x, y, z).
    const int32_t q = m.CreateCurveQuaternion(-1);
    m.AddNodeQuaternion(q, 0.5f, 0.5f, 0.5f, 0.5f);
    ExpectQuat(m.GetValueQuaternion(q, 0.3f), 0.5f, 0.5f, 0.5f, 0.5f);
    m.AddNodeQuaternionWithLengthPosition(q, 1, 0, 0, 0, 3.0f);
    auto* stored = dynamic_cast<CCurveQuaternion*>(m.GetCurve(q).Get());
    ASSERT_NE(stored, nullptr);
    // Nodes are stored as x, y, z, w although the calls take and return w first: the 1 passed
    // first below lands in value.w and the 0 after it in value.x.
    EXPECT_EQ(stored->nodes[0].value.w, 0.5f);
    EXPECT_EQ(stored->nodes[1].value.w, 1.0f);
    EXPECT_EQ(stored->nodes[1].value.x, 0.0f);
    EXPECT_EQ(stored->nodes[1].positionTime, 3.0f);
}

TEST(CurvesManagerTest, TangentOrientation) {
    CCurvesManager m;
    struct Case {
        Vec3 to;
        float w, x, y, z;
    };
    // The expected turns are about Z and start from +Y, which needs none. +X is a quarter turn,
    // with cos 45 = sin 45 = 0.7071 in w and z; -Y is a half turn, with w = 0 and z = 1.
    const Case cases[] = {
        {Vec3{0, 10, 0}, 1, 0, 0, 0},
        {Vec3{10, 0, 0}, 0.70710677f, 0, 0, 0.70710677f},
        {Vec3{0, -10, 0}, 0, 0, 0, 1},  // the largest-diagonal branch
    };
    for (const Case& c : cases) {
        const int32_t id = m.CreateCurve3D(-1);
        m.AddNode3D(id, 0, 0, 0, -1);
        m.AddNode3D(id, c.to.x, c.to.y, c.to.z, -1);
        ExpectQuat(m.GetTangentOrientation(id, 0.5f, 0, 0, 1), c.w, c.x, c.y, c.z);
    }
    // One node: no tangent, forward is +X.
    const int32_t single = m.CreateCurve3D(-1);
    m.AddNode3D(single, 5, 5, 5, -1);
    ExpectQuat(m.GetTangentOrientation(single, 0.5f, 0, 0, 1), 0.70710677f, 0, 0, 0.70710677f);
    // An unknown id gives the identity, unlike the single node above, whose curve exists and falls
    // back to +X.
    ExpectQuat(m.GetTangentOrientation(12345, 0.5f, 0, 0, 1), 1, 0, 0, 0);
}

}  // namespace
