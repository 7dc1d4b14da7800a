// Animatix scenes on world surfaces: the pick list that turns a ray hit on the surface's mesh into a cursor,
// and the bounding box of an outline.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/Vec.h"

// The surface's triangles with precomputed planes; a ray hit interpolates the values given at the corners
// (the surface coordinates). Built once by the entity; picking allocates nothing. Main thread only.
struct AnimatixPickList {
    // Twelve floats per triangle A, B, C: n = (B - A) x (C - A), d = n.A; g, g0 (the weight of C at a point
    // of the plane is g.P + g0) and h, h0 (the weight of B).
    struct Triangle {
        Vec3 n;
        float d;
        Vec3 g;
        float g0;
        Vec3 h;
        float h0;
    };
    // The values of one channel at the corners A, C and B, in that order.
    struct Values {
        float a;
        float c;
        float b;
    };
    struct Hit {
        Vec3 point;
        float t;
        float weightC;
        float weightB;
        int32_t triangle;
    };

    // Forgets both arrays without freeing them.
    void Clear();
    // Room for the triangles and two channels each; the contents are set by SetTriangle. False when memory
    // runs out (the list is then empty).
    bool Init(int32_t count);
    // Returns both arrays to the allocator.
    void Free();
    // Fills triangle i from its corners and copies one value triple per channel.
    void SetTriangle(int32_t index, const Vec3& a, const Vec3& b, const Vec3& c, const Values* values);
    // Tests one triangle against the ray and the best hit so far (hit.t); true, hit updated, when it is
    // strictly nearer and strictly inside. Only rays along +n hit; a triangle behind the origin hits too.
    bool IntersectTriangle(const Vec3& origin, const Vec3& direction, Hit& hit, int32_t index) const;
    // The channel values at the nearest hit (the lowest index among equals); false, output untouched, without
    // a hit.
    bool Pick(const Vec3& origin, const Vec3& direction, float* output) const;

    Triangle* triangles = nullptr;
    Values* values = nullptr;
    int32_t triangleCount = 0;
    int32_t channelCount = 0;
};

// The bounding box of the points; min starts at (999999.875, 999999.875) and max at its negation, so an empty
// list leaves those.
void GetPointsBounds(const TDynArray<Vec2>& points, Vec2& min, Vec2& max);
