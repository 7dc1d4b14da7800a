// Space tests: ray and plane, segment and box, segment point, cylinder distance and sphere extent.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/SpaceGeometry.h"

namespace {

BoundingBox Box(Vec3 lo, Vec3 hi) { return {lo, hi}; }

TEST(SpaceGeometry, RayPlaneUsesTheWiderTolerance) {
    // Plane z = 1: (0, 0, 1, -1).
    const Vec4 plane = {0, 0, 1, -1};
    Vec3 point = {9, 9, 9};
    float t = 9;
    EXPECT_FALSE(RayPlaneIntersection(plane, {1, 0, 5e-7f}, {0, 0, 0}, point, t));
    EXPECT_EQ(t, 9);
    EXPECT_TRUE(RayPlaneIntersection(plane, {0, 0, 2e-6f}, {0, 0, 0}, point, t));
    EXPECT_FLOAT_EQ(t, 500000);
    // Behind the origin: t is negative and still reported.
    EXPECT_TRUE(RayPlaneIntersection(plane, {0, 0, 2e-6f}, {3, 4, 2}, point, t));
    EXPECT_FLOAT_EQ(t, -500000);
    EXPECT_FLOAT_EQ(point.x, 3);
    EXPECT_FLOAT_EQ(point.z, 1);
}

TEST(SpaceGeometry, SegmentAgainstBox) {
    const BoundingBox box = Box({0, 0, 0}, {2, 2, 2});
    float nearD, farD;
    EXPECT_TRUE(SegmentAABBDistances({-1, 1, 1}, {1, 1, 1}, box, nearD, farD));
    EXPECT_FLOAT_EQ(nearD, 1);
    EXPECT_FLOAT_EQ(farD, 3);  // beyond the segment's end
    // Starting inside: near is 0.
    EXPECT_TRUE(SegmentAABBDistances({1, 1, 1}, {1, 5, 1}, box, nearD, farD));
    EXPECT_FLOAT_EQ(nearD, 0);
    EXPECT_FLOAT_EQ(farD, 1);
    // A point inside the box: both distances 0, not a NaN.
    EXPECT_TRUE(SegmentAABBDistances({1, 1, 1}, {1, 1, 1}, box, nearD, farD));
    EXPECT_EQ(nearD, 0.0f);
    EXPECT_EQ(farD, 0.0f);
    // Stops short, points away, misses sideways.
    EXPECT_FALSE(SegmentAABBDistances({-3, 1, 1}, {-1, 1, 1}, box, nearD, farD));
    EXPECT_FALSE(SegmentAABBDistances({-1, 1, 1}, {-3, 1, 1}, box, nearD, farD));
    EXPECT_FALSE(SegmentAABBDistances({-1, 3, 1}, {3, 3.5f, 1}, box, nearD, farD));
    // Reversed direction on every axis.
    EXPECT_TRUE(SegmentAABBDistances({3, 3, 3}, {1, 1, 1}, box, nearD, farD));
    EXPECT_NEAR(nearD, std::sqrt(3.0f), 1e-6f);
}

TEST(SpaceGeometry, FirstHitReturnsThePointAndKeepsThePerThreadCopy) {
    const BoundingBox box = Box({0, 0, 0}, {2, 2, 2});
    float t = -1;
    Vec3 hit = {};
    ASSERT_TRUE(SegmentAABBFirstHit({-2, 1, 0.5f}, {2, 1, 0.5f}, box, t, hit));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FLOAT_EQ(hit.x, 0);
    EXPECT_FLOAT_EQ(hit.z, 0.5f);
    EXPECT_FLOAT_EQ(g_segmentAABBHitPoint.x, 0);

    // Another thread's hit does not disturb this thread's point.
    std::thread([&] {
        float t2;
        Vec3 other;
        EXPECT_TRUE(SegmentAABBFirstHit({1, 1, 5}, {1, 1, -5}, box, t2, other));
        EXPECT_FLOAT_EQ(g_segmentAABBHitPoint.z, 2);
    }).join();
    EXPECT_FLOAT_EQ(g_segmentAABBHitPoint.x, 0);
    EXPECT_FLOAT_EQ(g_segmentAABBHitPoint.z, 0.5f);

    // Starting inside: t is 0, the point is P0.
    ASSERT_TRUE(SegmentAABBFirstHit({1, 1, 1}, {9, 1, 1}, box, t, hit));
    EXPECT_EQ(t, 0);
    EXPECT_EQ(hit.x, 1);
    EXPECT_FALSE(SegmentAABBFirstHit({3, 3, 3}, {4, 4, 4}, box, t, hit));
}

TEST(SpaceGeometry, ClosestPointOnSegment3D) {
    const Vec3 a = {0, 0, 0}, b = {0, 0, 4};
    Vec3 out;
    ClosestPointOnSegment3D(b, {1, 1, 2}, a, out);
    EXPECT_FLOAT_EQ(out.z, 2);
    EXPECT_FLOAT_EQ(out.x, 0);
    ClosestPointOnSegment3D(b, {1, 1, -3}, a, out);
    EXPECT_EQ(out.z, 0);
    EXPECT_EQ(&ClosestPointOnSegment3D(b, {0, 0, 9}, a, out), &out);
    EXPECT_EQ(out.z, 4);
    // A zero-length segment runs along x: points ahead on x give B (= A), behind give A.
    ClosestPointOnSegment3D(a, {5, 0, 0}, a, out);
    EXPECT_EQ(out.x, 0);
}

TEST(SpaceGeometry, DistanceToVerticalCylinder) {
    const Vec3 base = {0, 0, 1};
    const float top = 3, r = 1;
    struct Case {
        Vec3 p;
        float distance;
    };
    const Case cases[] = {
        {{0.5f, 0, 2}, 0},  // inside
        {{0.5f, 0, 0}, 1},  // below, within the radius
        {{0, 0.5f, 5}, 2},  // above
        {{4, 0, 2}, 3},     // beside
        {{4, 0, 7}, 5},     // above and beside: rim (1, 0, 3)
        {{0, -4, -3}, 5},   // below and beside: rim (0, -1, 1)
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(DistanceToVerticalCylinder(base, c.p, top, r), c.distance)
            << c.p.x << "," << c.p.y << "," << c.p.z;
    }
}

TEST(SpaceGeometry, ProjectSphereExtent) {
    Vec2 lo, hi;
    // Contains the viewer: the full screen.
    ProjectSphereExtent({0.5f, 0, -1}, 3, 1, 1, lo, hi);
    EXPECT_EQ(lo.x, -1);
    EXPECT_EQ(lo.y, -1);
    EXPECT_EQ(hi.x, 1);
    EXPECT_EQ(hi.y, 1);

    // Centred ahead at distance 10, radius 1: tangent slope 1/sqrt(99).
    ProjectSphereExtent({0, 0, -10}, 1, 2, 1, lo, hi);
    const float slope = 1 / std::sqrt(99.0f);
    EXPECT_NEAR(hi.x, 2 * slope, 1e-5f);
    EXPECT_NEAR(lo.x, -2 * slope, 1e-5f);
    EXPECT_NEAR(hi.y, slope, 1e-5f);
    EXPECT_NEAR(lo.y, -slope, 1e-5f);

    // Off to the side: clamped at 1.
    ProjectSphereExtent({30, 0, -10}, 1, 1, 1, lo, hi);
    EXPECT_EQ(hi.x, 1);
    EXPECT_GT(lo.x, 2.5f - 1);
}

}  // namespace
