// Vec2, Vec3 and Vec4: the engine's small float vectors, and colour packing.
#pragma once

#include <cstdint>

// Plain aggregates of 32-bit floats, copied member by member. A Vec4 serves three uses:
// a point or direction (x, y, z, w), a colour (r, g, b, a in x, y, z, w, nominally 0..1) and a
// quaternion, which is stored scalar first: x holds w, y holds x, z holds y, w holds z. Read
// quaternions through operator[] (0 = w, 1..3 = the vector part) to keep that order visible.
struct Vec2 {
    float x, y;
};

struct Vec3 {
    float x, y, z;
};

struct Vec4 {
    float x, y, z, w;

    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }

    // Packs a colour as A8R8G8B8: each component clamped to 0..1 (NaN counts as 1), scaled by 255 and
    // rounded to nearest with ties to even, as the processor rounds by default.
    uint32_t ToARGB() const;
};
