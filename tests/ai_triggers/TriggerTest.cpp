// Trigger volumes: building the shape, the point, box, line and segment queries, random points, shared centres.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "ai_triggers/AreaTrigger.h"
#include "ai_triggers/Trigger.h"
#include "core/RandomGenerator.h"

// Drives the building calls and reads the fields directly: AddPoint feeds both the outline and the
// box, SetHeight sets the top, and Clear takes the shape back to its start.
TEST(Trigger, PointsHeightAndClearShapeTheBox) {
    CTrigger trigger;
    // An empty box is turned inside out, min at FLT_MAX and max at -FLT_MAX, so that the first
    // point added becomes both ends whatever its coordinates are.
    EXPECT_FLOAT_EQ(trigger.boxMin.x, FLT_MAX);
    EXPECT_FLOAT_EQ(trigger.boxMax.x, -FLT_MAX);
    trigger.AddPoint(Vec3{0.0f, 0.0f, 2.0f});
    trigger.AddPoint(Vec3{4.0f, 0.0f, 1.0f});
    trigger.AddPoint(Vec3{4.0f, 0.0f, -1.0f});  // the same corner: the box grows, the outline does not
    trigger.AddPoint(Vec3{4.0f, 3.0f, 1.0f});
    EXPECT_EQ(trigger.outline.Count(), 3u);
    // The lowest z added becomes the bottom: 2, 1, -1 and 1 give -1.
    EXPECT_FLOAT_EQ(trigger.boxMin.z, -1.0f);
    EXPECT_FLOAT_EQ(trigger.boxMax.z, -1.0f) << "height 0: the top is the bottom";
    trigger.SetHeight(5.0f);
    // Setting the height after the points still moves the top: -1 + 5 = 4.
    EXPECT_FLOAT_EQ(trigger.boxMax.z, 4.0f);
    EXPECT_FLOAT_EQ(trigger.boxMax.y, 3.0f);
    // The outline is the triangle (0,0), (4,0), (4,3), whose slanted side is y = 0.75x. At x 3 the
    // limit is 2.25, so y 1 is inside; at x 1 it is 0.75, so y 2 is not. The z of 4 is the top
    // itself, which counts.
    EXPECT_TRUE(trigger.ContainsPoint(Vec3{3.0f, 1.0f, 4.0f}));
    EXPECT_FALSE(trigger.ContainsPoint(Vec3{1.0f, 2.0f, 0.0f})) << "inside the box, outside the outline";

    CTrigger* shape = &trigger;
    shape->Clear();
    EXPECT_EQ(trigger.outline.Count(), 0u);
    EXPECT_FLOAT_EQ(trigger.boxMin.x, FLT_MAX);
    EXPECT_FLOAT_EQ(trigger.height, 5.0f);
    // The single new point gives bottom 1, and with the kept height the top is 1 + 5 = 6.
    trigger.AddPoint(Vec3{1.0f, 1.0f, 1.0f});
    EXPECT_FLOAT_EQ(trigger.boxMax.z, 6.0f) << "the height survives the clear";
}

// GetClosestOutlinePoint reports by its return value whether it wrote an answer, so the test
// checks both the result and what is left in out.
TEST(Trigger, ClosestOutlinePointOnEdgesAndCorners) {
    CTrigger square;
    // Starts at a value no query here can yield, so an unwritten answer shows.
    Vec2 out{-7.0f, -7.0f};
    EXPECT_FALSE(square.GetClosestOutlinePoint(Vec2{1.0f, 1.0f}, out));
    EXPECT_FLOAT_EQ(out.x, -7.0f) << "an empty outline leaves the answer alone";
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{10, 10, 0}, Vec3{0, 10, 0}}) square.AddPoint(p);
    struct Case {
        Vec2 query, want;
    };
    // Inside at (5,4) the bottom edge is 4 away, the sides 5 and the top 6, so the bottom wins.
    // For (13,-2) the foot on the bottom edge would be at x 13, and it is held to the edge's end
    // at 10.
    const Case cases[] = {
        {{5.0f, 0.0f}, {5.0f, 0.0f}},     // on an edge: the point itself
        {{5.0f, -3.0f}, {5.0f, 0.0f}},    // beside an edge
        {{13.0f, -2.0f}, {10.0f, 0.0f}},  // beyond an edge's end: the corner
        {{5.0f, 4.0f}, {5.0f, 0.0f}},     // inside: the nearest edge
        {{-1.0f, 5.0f}, {0.0f, 5.0f}},    // the closing edge from the last corner to the first
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(square.GetClosestOutlinePoint(c.query, out));
        EXPECT_FLOAT_EQ(out.x, c.want.x) << c.query.x << " " << c.query.y;
        EXPECT_FLOAT_EQ(out.y, c.want.y) << c.query.x << " " << c.query.y;
    }
    // Corners at 5 and 5: a tie keeps the first edge's answer.
    ASSERT_TRUE(square.GetClosestOutlinePoint(Vec2{5.0f, 5.0f}, out));
    // All four edges are 5 away from the middle. The bottom edge was added first and gives (5,0);
    // if a tie replaced the earlier answer, the last edge would give (0,5).
    EXPECT_FLOAT_EQ(out.y, 0.0f);
    // Beyond sqrt(99999) nothing is written, unless the caller lifts the bound.
    EXPECT_FALSE(square.GetClosestOutlinePoint(Vec2{500.0f, 0.0f}, out));
    // The nearest corner (10,0) is 490 away, and 490 squared is 240100, over the default bound of
    // 99999.
    ASSERT_TRUE(square.GetClosestOutlinePoint(Vec2{500.0f, 0.0f}, out, FLT_MAX));
    EXPECT_FLOAT_EQ(out.x, 10.0f);
}

TEST(Trigger, ScriptMeasuresAreZeroInsideAndMeasureToTheOutline) {
    CTrigger square;  // 10 x 10, z 0..5
    // Here the height comes before the points, and the box still ends up at 0..5, so the two calls
    // may come in either order.
    square.SetHeight(5.0f);
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{10, 10, 0}, Vec3{0, 10, 0}}) square.AddPoint(p);
    EXPECT_EQ(square.GetMinZ(), 0.0f);
    EXPECT_EQ(square.GetMaxZ(), 5.0f);
    // IsInside accepts half a unit below the bottom, and no more; nothing above the top.
    EXPECT_TRUE(square.IsInside(5, 5, -0.5f));
    EXPECT_FALSE(square.IsInside(5, 5, -0.51f));
    EXPECT_FALSE(square.IsInside(5, 5, 5.01f));
    // The expected results: flat is for PointDistance2D, full for PointDistance. They part above
    // the zone: at (5,4,9) flat is 0 because the point is within the outline, while full still
    // measures sideways to the edge, sqrt(4*4 + 4*4) = 5.656854.
    struct Case {
        float x, y, z, flat, full;
    } cases[] = {
        {5, 4, 2, 0, 0},          // inside: 0, not a negative depth
        {13, 4, 2, 3, 3},         // beside the zone
        {5, 4, 9, 0, 5.656854f},  // straight above: 4 to the nearest edge and 4 up
        {5, -3, -4, 3, 5},        // below and beside: 3 and 4
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(square.PointDistance2D(c.x, c.y), c.flat) << c.x << " " << c.y << " " << c.z;
        EXPECT_FLOAT_EQ(square.PointDistance(c.x, c.y, c.z), c.full) << c.x << " " << c.y << " " << c.z;
    }
    // The point (12,3) is beside the right-hand edge, so x is pulled back to 10 and y stays 3.
    const Vec3 nearest = square.CalculateNearestPoint(12, 3);
    EXPECT_EQ(nearest.x, 10.0f);
    EXPECT_EQ(nearest.y, 3.0f);
    EXPECT_EQ(nearest.z, 0.0f);
}

namespace {

// Three outlines over the bottom 0 and height 5: a square, an L (its notch at x, y > 4) and a right triangle.
void Build(CTrigger& trigger, std::initializer_list<Vec2> corners, float bottom = 0.0f, float height = 5.0f) {
    // The corners go in at one z, so the box runs from bottom to bottom + height.
    trigger.SetHeight(height);
    // The order of the corners is the order of the edges, and the last corner joins back to the
    // first without being repeated.
    for (const Vec2& c : corners) trigger.AddPoint(Vec3{c.x, c.y, bottom});
}

// Builds a new set of the three shapes for each test that declares one, so a change made in one
// test cannot reach the next. The square is convex and fills its box; the L and the triangle leave
// part of theirs empty, which shows up a query that looks at the box alone.
struct Shapes {
    CPassiveTrigger square{-2147483647};
    CPassiveTrigger ell{-2147483646};
    CPassiveTrigger triangle{-2147483645};
    Shapes() {
        Build(square, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        Build(ell, {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}});
        Build(triangle, {{0, 0}, {10, 0}, {0, 10}});
    }
    // The order here matches the inside[3] columns in PointTestsOverThreeShapes. The pointers lead
    // to members of this same object, so a copied Shapes would still point into the first one.
    const CPassiveTrigger* all[3] = {&square, &ell, &triangle};
};

}  // namespace

TEST(Trigger, FreshTriggerContainsNothing) {
    CPassiveTrigger fresh(-2147483647);
    // The last point uses the very values an empty box starts from, and a tolerance of 100 is lost
    // in rounding beside FLT_MAX. Neither may turn into a hit.
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{1e30f, -1e30f, 0}, Vec3{-FLT_MAX, FLT_MAX, FLT_MAX}}) {
        EXPECT_FALSE(fresh.IsInside(p.x, p.y, p.z));
        EXPECT_FALSE(fresh.ContainsPoint(p));
        EXPECT_FALSE(fresh.ContainsPoint(p, 100.0f));
    }
    EXPECT_EQ(fresh.GetObjectsInsideCount(), 0);
    // With nothing inside, index 0 is already past the end, and the answer is -1.
    EXPECT_EQ(fresh.GetObjectInside(0), -1);
    EXPECT_EQ(fresh.AsMoveable(), nullptr);
}

TEST(Trigger, PointTestsOverThreeShapes) {
    Shapes s;
    struct Case {
        Vec3 p;
        bool inside[3];  // square, L, triangle
    };
    // The triangle's long side is x + y = 10: (7,2) and (2,7) add up to 9 and are inside, (7,7)
    // adds up to 14 and is not. The same two points lie in the two arms of the L.
    const Case cases[] = {
        {{2, 2, 1}, {true, true, true}},
        {{7, 7, 1}, {true, false, false}},  // in the L's notch, beyond the hypotenuse
        {{7, 2, 1}, {true, true, true}},
        {{2, 7, 1}, {true, true, true}},
        {{2, 2, -0.4f}, {true, true, true}},  // up to half a unit below the bottom counts
        {{2, 2, -0.6f}, {false, false, false}},
        {{2, 2, 5.0f}, {true, true, true}},  // the top itself
        {{2, 2, 5.01f}, {false, false, false}},
        {{11, 2, 1}, {false, false, false}},
    };
    for (const Case& c : cases)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(s.all[k]->IsInside(c.p.x, c.p.y, c.p.z), c.inside[k])
                << "shape " << k << " at " << c.p.x << " " << c.p.y << " " << c.p.z;
    // ContainsPoint has no half-unit grace, only its tolerance.
    EXPECT_FALSE(s.square.ContainsPoint(Vec3{2, 2, -0.4f}));
    // The tolerance widens the height range at both ends, to -0.5..5.5, so -0.4 and 5.4 both pass.
    EXPECT_TRUE(s.square.ContainsPoint(Vec3{2, 2, -0.4f}, 0.5f));
    EXPECT_TRUE(s.square.ContainsPoint(Vec3{2, 2, 5.4f}, 0.5f));
}

TEST(Trigger, BoxesOverlapsAndSegments) {
    Shapes s;
    EXPECT_TRUE(s.square.ContainsBox(Vec3{1, 1, 1}, Vec3{3, 3, 2}));
    // The box spans x 1..3 and y 1..8, all within the L's upright arm, which is 4 wide.
    EXPECT_TRUE(s.ell.ContainsBox(Vec3{1, 1, 1}, Vec3{3, 8, 2}));
    EXPECT_FALSE(s.ell.ContainsBox(Vec3{1, 1, 1}, Vec3{6, 6, 2})) << "the box spans the notch's corner";
    EXPECT_FALSE(s.triangle.ContainsBox(Vec3{1, 1, 1}, Vec3{8, 8, 2})) << "an edge crosses the box";
    // The box lies within the outline but ends at z 6, and the top is 5.
    EXPECT_FALSE(s.square.ContainsBox(Vec3{1, 1, 1}, Vec3{3, 3, 6})) << "above the top";

    // The neighbour shares the edge x = 10, the next one begins half a unit further on, and the
    // third has the same outline with its bottom at 6, one unit over the square's top.
    CPassiveTrigger touching(-2147483600), apart(-2147483601), above(-2147483602);
    Build(touching, {{10, 0}, {20, 0}, {20, 10}, {10, 10}});
    Build(apart, {{10.5f, 0}, {20, 0}, {20, 10}, {10.5f, 10}});
    Build(above, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 6.0f);
    // Sharing an edge without any common area counts as an overlap, whichever of the two is asked.
    EXPECT_TRUE(s.square.Overlaps(touching));
    EXPECT_TRUE(touching.Overlaps(s.square));
    EXPECT_FALSE(s.square.Overlaps(apart));
    EXPECT_FALSE(s.square.Overlaps(above)) << "outlines overlap, height ranges do not";
    EXPECT_TRUE(s.triangle.Overlaps(s.ell));

    // TouchesSegment (new point, old point).
    EXPECT_TRUE(s.square.TouchesSegment(Vec3{5, 5, 1}, Vec3{20, 5, 1})) << "ends inside";
    // Neither end is inside, so this hit can come only from the edges being crossed.
    EXPECT_TRUE(s.square.TouchesSegment(Vec3{-5, 5, 1}, Vec3{20, 5, 1})) << "passes through";
    EXPECT_FALSE(s.ell.TouchesSegment(Vec3{6, 6, 1}, Vec3{9, 9, 1})) << "inside the notch";
    // From the notch down to y 2 the segment crosses the edge y = 4 into the lower arm.
    EXPECT_TRUE(s.ell.TouchesSegment(Vec3{6, 6, 1}, Vec3{6, 2, 1}));
    EXPECT_FALSE(s.square.TouchesSegment(Vec3{-5, 5, 8}, Vec3{20, 5, 8})) << "above the box";
    // Both points lie within the triangle's box but add up to 18 and 17, past the long side at 10,
    // so a box test alone would answer wrongly.
    EXPECT_FALSE(s.triangle.TouchesSegment(Vec3{9, 9, 1}, Vec3{8, 9, 1}));

    // Squared distances: 0 inside, to the nearest outline point outside, plus the height gap in 3-D.
    EXPECT_FLOAT_EQ(s.square.GetDistanceSquared2D(Vec2{5, 5}), 0.0f);
    // The nearest point is the corner (10,10): 3*3 + 4*4 = 25.
    EXPECT_FLOAT_EQ(s.square.GetDistanceSquared2D(Vec2{13, 14}), 25.0f);
    // From (7,7) in the notch the walls x = 4 and y = 4 are both 3 away, which gives 9 although
    // the point is within the L's box.
    EXPECT_FLOAT_EQ(s.ell.GetDistanceSquared2D(Vec2{7, 7}), 9.0f);
    // The nearest point on the long side is (5,5): 1 + 1 = 2.
    EXPECT_FLOAT_EQ(s.triangle.GetDistanceSquared2D(Vec2{6, 6}), 2.0f);
    EXPECT_FLOAT_EQ(s.square.GetDistanceSquared(Vec3{5, 5, 2}), 0.0f);
    EXPECT_FLOAT_EQ(s.square.GetDistanceSquared(Vec3{5, 5, 7}), 29.0f)
        << "above the top: the nearest edge 5 away plus 2 above";
    // The flat 25 plus the square of the 1 unit below the bottom.
    EXPECT_FLOAT_EQ(s.square.GetDistanceSquared(Vec3{13, 14, -1}), 26.0f);
    CTrigger empty;
    // With no outline to measure to, the answer is the largest float, so an empty trigger loses
    // any search for the nearest.
    EXPECT_EQ(empty.GetDistanceSquared2D(Vec2{1, 1}), FLT_MAX);
}

TEST(Trigger, LineTestsAndTraces) {
    Shapes s;
    EXPECT_TRUE(s.square.IsLineInside(Vec3{2, 2, 1}, Vec3{8, 8, 4}));
    EXPECT_FALSE(s.square.IsLineInside(Vec3{2, 2, 1}, Vec3{12, 8, 4})) << "ends outside";
    EXPECT_FALSE(s.square.IsLineInside(Vec3{2, 2, 1}, Vec3{8, 8, 6})) << "rises above the top";
    // Both ends are inside the L, but the middle of the line, (5,5), is in the notch, so testing
    // the ends is not enough.
    EXPECT_FALSE(s.ell.IsLineInside(Vec3{2, 8, 1}, Vec3{8, 2, 1})) << "cuts across the notch";
    EXPECT_TRUE(s.ell.IsLineInside(Vec3{2, 8, 1}, Vec3{2, 2, 1}));

    struct Trace {
        Vec3 a, b, want;
        const char* what;
    };
    // The climb goes from z 1 to z 9 and meets the top, 5, halfway, hence x 6. A start outside is
    // handed back unchanged even though the end is inside.
    const Trace traces[] = {
        {{12, 5, 1}, {5, 5, 1}, {12, 5, 1}, "from outside: the start"},
        {{2, 2, 1}, {8, 8, 4}, {8, 8, 4}, "inside to inside: the end"},
        {{5, 5, 1}, {15, 5, 1}, {10, 5, 1}, "through a wall: the crossing"},
        {{5, 5, 1}, {7, 5, 9}, {6, 5, 5}, "up through the top: the point at the top height"},
    };
    for (const Trace& t : traces) {
        const Vec3 got = s.square.TraceLineInside(t.a, t.b);
        EXPECT_FLOAT_EQ(got.x, t.want.x) << t.what;
        EXPECT_FLOAT_EQ(got.y, t.want.y) << t.what;
        EXPECT_FLOAT_EQ(got.z, t.want.z) << t.what;
    }
    // The trace leaves the upright arm at x = 4. The L's box reaches to 10, so this shows that the
    // outline stops the line.
    const Vec3 notch = s.ell.TraceLineInside(Vec3{2, 8, 1}, Vec3{8, 8, 1});
    EXPECT_FLOAT_EQ(notch.x, 4.0f);

    const Vec3 untouched{-99, -99, -99};
    // TraceSegment returns true when the segment stays inside and false when it writes an exit, so
    // exit starts at a value that no trace here gives.
    Vec3 exit = untouched;
    EXPECT_TRUE(s.square.TraceSegment(exit, false, Vec3{5, 5, 1}, Vec3{8, 8, 4}));
    EXPECT_FLOAT_EQ(exit.x, untouched.x) << "no exit: the point is left alone";
    // Halfway up from z 1 to z 9 is the top, and halfway from x 5 to x 6 is 5.5.
    EXPECT_FALSE(s.square.TraceSegment(exit, false, Vec3{5, 5, 1}, Vec3{6, 5, 9}));
    EXPECT_FLOAT_EQ(exit.x, 5.5f);
    EXPECT_FLOAT_EQ(exit.z, 5.0f) << "out through the top";
    EXPECT_FALSE(s.square.TraceSegment(exit, false, Vec3{-5, 5, 1}, Vec3{5, 5, 1}));
    EXPECT_FLOAT_EQ(exit.x, 0.0f) << "a start outside is not rejected: the wall it crosses is the exit";
    // The second argument asks for the start to be tested first. The segment is the same as
    // before, yet the exit moves from the wall at x 0 to the start at x -5.
    EXPECT_FALSE(s.square.TraceSegment(exit, true, Vec3{-5, 5, 1}, Vec3{5, 5, 1}));
    EXPECT_FLOAT_EQ(exit.x, -5.0f) << "with the start test the start itself";
    EXPECT_FALSE(s.square.TraceSegment(exit, false, Vec3{5, 5, 1}, Vec3{15, 5, 1}));
    EXPECT_FLOAT_EQ(exit.x, 10.0f);
    exit = untouched;
    // Start and end are the same, so there is no wall to cross and no climb to measure along. The
    // exit is that point itself, with z left at 6 and not brought down to the top.
    EXPECT_FALSE(s.square.TraceSegment(exit, false, Vec3{5, 5, 6}, Vec3{5, 5, 6})) << "level above the top";
    EXPECT_FLOAT_EQ(exit.z, 6.0f);
}

TEST(Trigger, EdgeScans) {
    Shapes s;
    // These scans look at the edges and not at the area: a rectangle or a segment wholly within
    // the outline gives no hit.
    EXPECT_TRUE(s.square.OutlineTouchesRect2D(Vec2{9, 4}, Vec2{11, 6}));
    EXPECT_FALSE(s.square.OutlineTouchesRect2D(Vec2{2, 2}, Vec2{3, 3})) << "inside, no edge";
    EXPECT_FALSE(s.square.OutlineTouchesRect2D(Vec2{12, 2}, Vec2{13, 3}));
    // No corner of the triangle lies in this rectangle, but the long side passes through (5,5).
    EXPECT_TRUE(s.triangle.OutlineTouchesRect2D(Vec2{4, 4}, Vec2{6, 6})) << "the hypotenuse";

    EXPECT_TRUE(s.square.IntersectsSegment2D(Vec2{5, 5}, Vec2{15, 5}));
    EXPECT_TRUE(s.square.IntersectsSegment2D(Vec2{10, 5}, Vec2{15, 5})) << "an end point on an edge counts";
    EXPECT_FALSE(s.square.IntersectsSegment2D(Vec2{11, 0}, Vec2{11, 10}));
    EXPECT_FALSE(s.square.IntersectsSegment2D(Vec2{2, 2}, Vec2{8, 8}));

    float t = FLT_MAX;
    s.square.GetSegmentHitDistance2D(Vec2{-5, 5}, Vec2{15, 5}, t);
    // The result is a fraction of the segment and not a length. The segment is 20 long; the walls
    // are 5 and 15 along it, at 0.25 and 0.75.
    EXPECT_FLOAT_EQ(t, 0.25f) << "the nearest of the two walls";
    // The last argument is read as well as written: 0.1 is nearer than 0.25 and stays, so one
    // value can be carried over several outlines.
    t = 0.1f;
    s.square.GetSegmentHitDistance2D(Vec2{-5, 5}, Vec2{15, 5}, t);
    EXPECT_FLOAT_EQ(t, 0.1f) << "only lowered";
    t = FLT_MAX;
    s.square.GetSegmentHitDistance2D(Vec2{2, 2}, Vec2{8, 8}, t);
    EXPECT_EQ(t, FLT_MAX);
}

TEST(Trigger, RandomPoints) {
    Shapes s;
    // A fixed seed makes the 2000 points the same on each run.
    CRandomGenerator::Seed(1234);
    for (int i = 0; i < 2000; ++i) {
        const Vec3 p = s.ell.CalculateRandomPoint(1);
        ASSERT_TRUE(s.ell.IsInsideOutline(p.x, p.y)) << p.x << " " << p.y;
        ASSERT_GE(p.z, 0.0f);
        ASSERT_LE(p.z, 5.0f);
    }

    // The fan: r0 picks a triangle by its running area, r1 and r2 weight its corners, r3 gives z.
    const Vec2* c = s.ell.outline.Data();
    // The areas of the triangles fanned out from corner (0,0). The second, with (10,4) and (4,4),
    // is (10*4 - 4*4) / 2 = 12. Together they make 64, the whole area of the L.
    const float areas[4] = {20.0f, 12.0f, 12.0f, 20.0f};
    bool chosen[4] = {};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        CRandomGenerator::Seed(seed);
        const Vec3 got = s.ell.CalculateRandomPoint(0);
        // Seeding again with the same value lets the test draw the four numbers the call has just
        // used. It works only while the call draws them in this order and takes no others before
        // them.
        CRandomGenerator::Seed(seed);
        const float r0 = float(CRandomGenerator::NextUnit()), r1 = float(CRandomGenerator::NextUnit());
        const float r2 = float(CRandomGenerator::NextUnit()), r3 = float(CRandomGenerator::NextUnit());
        int k = 0;
        // With r0 = 0.4 the target is 25.6: the first area, 20, falls short, the second brings the
        // sum to 32, so k stops at 1. The k < 3 check keeps the index within the four areas.
        for (float sum = areas[0]; sum < 64.0f * r0 && k < 3;) sum += areas[++k];
        chosen[k] = true;
        // The three weights add up to 1, so the point stays within the triangle: r1 = r2 = 0.5
        // gives 0.5, 0.25 and 0.25.
        EXPECT_NEAR(got.x, c[0].x * r1 + c[k + 1].x * r2 * (1 - r1) + c[k + 2].x * (1 - r1) * (1 - r2), 1e-4f);
        EXPECT_NEAR(got.y, c[0].y * r1 + c[k + 1].y * r2 * (1 - r1) + c[k + 2].y * (1 - r1) * (1 - r2), 1e-4f);
        EXPECT_NEAR(got.z, 5.0f * r3, 1e-4f);
    }
    EXPECT_TRUE(chosen[0] && chosen[1] && chosen[2] && chosen[3]) << "every triangle drawn at some seed";

    CTrigger line;  // three corners on a line: no area, mode 1 gives up and takes the fan
    Build(line, {{0, 0}, {5, 0}, {10, 0}});
    // Whatever weights are drawn, all corners have y 0, so the result needs no fixed seed.
    const Vec3 onLine = line.CalculateRandomPoint(1);
    EXPECT_FLOAT_EQ(onLine.y, 0.0f);
    CTrigger two;
    // Two corners form no triangle, and the point is the middle between them: (0 + 4) / 2, (0 + 2)
    // / 2, and bottom 1 plus half the height of 2.
    Build(two, {{0, 0}, {4, 2}}, 1.0f, 2.0f);
    const Vec3 centre = two.CalculateRandomPoint(0);
    EXPECT_FLOAT_EQ(centre.x, 2.0f);
    EXPECT_FLOAT_EQ(centre.y, 1.0f);
    EXPECT_FLOAT_EQ(centre.z, 2.0f);
    CTrigger empty;
    const Vec3 none = empty.CalculateRandomPoint(1);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
}

TEST(Trigger, SharedCentreAndMove) {
    CTrigger a, b, far;
    Build(a, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0.0f, 5.0f);
    // The outlines overlap over 5..10 on both axes, hence 7.5. The heights are 0..5 and 2..7.
    Build(b, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}, 2.0f, 5.0f);
    Build(far, {{20, 20}, {30, 20}, {30, 30}, {20, 30}});
    const Vec3 shared = CTrigger::GetSharedCentre(a, b);
    EXPECT_NEAR(shared.x, 7.5f, 1e-4f);
    EXPECT_NEAR(shared.y, 7.5f, 1e-4f);
    EXPECT_FLOAT_EQ(shared.z, 3.5f) << "the middle of 2..5";
    const Vec3 none = CTrigger::GetSharedCentre(a, far);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 0.0f);

    // Outlines that only touch share the middle of what they touch along, not the origin.
    CTrigger side, halfSide, corner;
    Build(side, {{10, 0}, {20, 0}, {20, 10}, {10, 10}});
    // This one shares just y 5..10 of the edge x = 10, so the middle is 7.5, while the full edge
    // gives 5.
    Build(halfSide, {{10, 5}, {20, 5}, {20, 15}, {10, 15}});
    // It meets the square at (10,10) alone. Its corners run the other way round, so the answer
    // must not depend on the direction of the outline.
    Build(corner, {{20, 10}, {10, 10}, {20, 20}});  // clockwise
    const struct {
        const CTrigger* other;
        float x, y;
    } touching[] = {{&side, 10.0f, 5.0f}, {&halfSide, 10.0f, 7.5f}, {&corner, 10.0f, 10.0f}};
    for (const auto& t : touching) {
        const Vec3 centre = CTrigger::GetSharedCentre(a, *t.other);
        EXPECT_NEAR(centre.x, t.x, 1e-4f) << t.y;
        EXPECT_NEAR(centre.y, t.y, 1e-4f) << t.y;
    }

    // The square goes to x 1..11, y 2..12, z 3..8. The first point below is inside only after the
    // move, the second only before it, so outline and box must both have moved.
    a.Move(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(a.IsInside(10.5f, 11.5f, 7.5f));
    EXPECT_FALSE(a.IsInside(0.5f, 1.5f, 1.0f));
    EXPECT_FLOAT_EQ(a.boxMin.z, 3.0f);
    EXPECT_FLOAT_EQ(a.boxMax.z, 8.0f);
    CTrigger empty;
    // Moving a trigger without points must leave it containing nothing, even at the offset itself.
    empty.Move(1.0f, 1.0f, 1.0f);
    EXPECT_FALSE(empty.IsInside(1.0f, 1.0f, 1.0f));
}
