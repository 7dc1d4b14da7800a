// The trigger shape: points, height and clearing, and the nearest point of the outline.
#include <gtest/gtest.h>

#include <cfloat>

#include "ai/triggers/Trigger.h"

TEST(Trigger, PointsHeightAndClearShapeTheBox)
{
    CTrigger trigger;
    EXPECT_FLOAT_EQ(trigger.boxMin.x, FLT_MAX);
    EXPECT_FLOAT_EQ(trigger.boxMax.x, -FLT_MAX);
    trigger.AddPoint(Vec3{0.0f, 0.0f, 2.0f});
    trigger.AddPoint(Vec3{4.0f, 0.0f, 1.0f});
    trigger.AddPoint(Vec3{4.0f, 0.0f, -1.0f});  // the same corner: the box grows, the outline does not
    trigger.AddPoint(Vec3{4.0f, 3.0f, 1.0f});
    EXPECT_EQ(trigger.outline.Count(), 3u);
    EXPECT_FLOAT_EQ(trigger.boxMin.z, -1.0f);
    EXPECT_FLOAT_EQ(trigger.boxMax.z, -1.0f) << "height 0: the top is the bottom";
    trigger.SetHeight(5.0f);
    EXPECT_FLOAT_EQ(trigger.boxMax.z, 4.0f);
    EXPECT_FLOAT_EQ(trigger.boxMax.y, 3.0f);
    EXPECT_TRUE(trigger.ContainsPoint(Vec3{3.0f, 1.0f, 4.0f}));
    EXPECT_FALSE(trigger.ContainsPoint(Vec3{1.0f, 2.0f, 0.0f})) << "inside the box, outside the outline";

    CTrigger* shape = &trigger;
    shape->Clear();
    EXPECT_EQ(trigger.outline.Count(), 0u);
    EXPECT_FLOAT_EQ(trigger.boxMin.x, FLT_MAX);
    EXPECT_FLOAT_EQ(trigger.height, 5.0f);
    trigger.AddPoint(Vec3{1.0f, 1.0f, 1.0f});
    EXPECT_FLOAT_EQ(trigger.boxMax.z, 6.0f) << "the height survives the clear";
}

TEST(Trigger, ClosestOutlinePointOnEdgesAndCorners)
{
    CTrigger square;
    Vec2 out{-7.0f, -7.0f};
    EXPECT_FALSE(square.GetClosestOutlinePoint(Vec2{1.0f, 1.0f}, out));
    EXPECT_FLOAT_EQ(out.x, -7.0f) << "an empty outline leaves the answer alone";
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{10, 10, 0}, Vec3{0, 10, 0}})
        square.AddPoint(p);
    struct Case {
        Vec2 query, want;
    };
    const Case cases[] = {
        {{5.0f, 0.0f}, {5.0f, 0.0f}},    // on an edge: the point itself
        {{5.0f, -3.0f}, {5.0f, 0.0f}},   // beside an edge
        {{13.0f, -2.0f}, {10.0f, 0.0f}}, // beyond an edge's end: the corner
        {{5.0f, 4.0f}, {5.0f, 0.0f}},    // inside: the nearest edge
        {{-1.0f, 5.0f}, {0.0f, 5.0f}},   // the closing edge from the last corner to the first
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(square.GetClosestOutlinePoint(c.query, out));
        EXPECT_FLOAT_EQ(out.x, c.want.x) << c.query.x << " " << c.query.y;
        EXPECT_FLOAT_EQ(out.y, c.want.y) << c.query.x << " " << c.query.y;
    }
    // Corners at 5 and 5: a tie keeps the first edge's answer.
    ASSERT_TRUE(square.GetClosestOutlinePoint(Vec2{5.0f, 5.0f}, out));
    EXPECT_FLOAT_EQ(out.y, 0.0f);
    // Beyond sqrt(99999) nothing is written, unless the caller lifts the bound.
    EXPECT_FALSE(square.GetClosestOutlinePoint(Vec2{500.0f, 0.0f}, out));
    ASSERT_TRUE(square.GetClosestOutlinePoint(Vec2{500.0f, 0.0f}, out, FLT_MAX));
    EXPECT_FLOAT_EQ(out.x, 10.0f);
}
