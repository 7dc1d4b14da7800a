// Flare geometry helpers shared with the world's flare entity and the render scene.
#pragma once

// Corners are 4-float records (w = 0). Screen sprites are sized so that 1.0 is 100 pixels on a 1080-line screen.

#include <cstdint>

struct RenderFlareRecord;

// v x a, where a is the unit axis of v's smallest absolute component (ties go to the later axis): a vector
// perpendicular to v, not normalised.
void GetLeastAlignedAxis(const float v[3], float out[3]);
// Four normalised-device corners of a screen sprite around (cx, cy, cz) on a width x height screen.
void ComputeSpriteTransform2D(float height, float width, float angle, float cx, float cy, float cz, float sizeX,
                              float sizeY, float corners[4][4]);
// The corners of a flare: a world billboard (occlusionSize 0) or a screen sprite unprojected to world space.
void ComputeBillboardCorners(float corners[4][4], const float centre[3], const RenderFlareRecord& record,
                             const float viewProjection[16], const float inverseViewProjection[16],
                             const float cameraRight[3], const float cameraUp[3], float width, float height);
// (red, green, blue, 1) as A8R8G8B8: each channel clamped to 0..1, scaled by 255 and rounded.
uint32_t PackFogColour(float red, float green, float blue);
