// ParticleRecord: one live particle of an emitter, followed in memory by its ring of trail points.
#pragma once

// An emitter keeps its particles in one block of capacity records, each ParticleRecordStride(trail points)
// bytes apart: the fixed fields below, then one Vec3 per trail point. Records are only ever reached through
// the stride (never indexed as an array of ParticleRecord). Positions and velocities are in the particle
// space (the world, or the emitter's own space); trail points are world positions in both.

#include <cstddef>
#include <cstdint>

#include "core/Vec.h"

struct ParticleRecord {
    float inverseLife;  // 1 / life time in seconds
    float sizeOffset;
    // Per-channel offset A8R8G8B8 around the middle value: the offset is channel / 255 - 0.5.
    uint32_t colourVariation;
    float luminanceOffset;
    Vec3 angularSpeed;  // radians per second about X, Y, Z
    float age;          // 0 at birth, 1 = dead
    float size;
    // A8R8G8B8, rgb normalised so that the largest channel is 255; brightness is the factor taken out.
    uint32_t colour;
    float brightness;
    Vec3 angles;
    float pathDistance;
    Vec3 velocity;
    uint8_t frame;      // set x frames per set + frame in set
    uint8_t lightFlag;  // the particle carries a light
    uint8_t flipFlags;  // bit 0 mirrors u, bit 1 mirrors v
    uint8_t reserved;
    // Ring index of the next trail point to write; 32 bits so that any trail length indexes correctly.
    uint32_t trailHead;
    Vec3 position;

    Vec3* TrailPoints() { return reinterpret_cast<Vec3*>(this + 1); }
    const Vec3* TrailPoints() const { return reinterpret_cast<const Vec3*>(this + 1); }
};

static_assert(sizeof(ParticleRecord) % alignof(Vec3) == 0, "trail points follow the record unpadded");

// Bytes of one record with its trail points, in 64 bits so that no trail count can wrap it.
constexpr uint64_t ParticleRecordStride(uint32_t trailPoints) {
    return uint64_t(sizeof(ParticleRecord)) + uint64_t(trailPoints) * sizeof(Vec3);
}
