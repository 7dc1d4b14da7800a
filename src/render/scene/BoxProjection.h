// The extent of a world box on screen or in a texture: clip-space bounds and normalised rectangles.
#pragma once

// Matrices are row-vector view-projections in rows (16 floats), clip space as Direct3D's (x and y -1..1, z 0..1).
// Boxes are world-space minimum and maximum corners. Bounds are {min x, min y, min z, max x, max y, max z};
// rectangles are (left, top, right, bottom) in 0..1 with v growing downward.

// The clip-space bounds of the part of the box in front of clip w = wThreshold (the caller passes the near
// distance): the corners in front of the near plane and the crossings of the box edges with w = wThreshold.
// A box wholly behind gives min (1, 1, 1) and max (-1, -1, 0).
void GetBoxClipBounds(const float viewProjection[16], const float boxMin[3], const float boxMax[3], float wThreshold,
                      float out[6]);
// GetBoxClipBounds as a texture-space rectangle widened by the margin (x, y) and clamped to 0..1.
void GetBoxScreenRect(const float boxMin[3], const float boxMax[3], const float viewProjection[16], float out[4],
                      const float margin[2], float wThreshold);
// Bounds from the eight corners alone: a corner behind the near plane counts with its x and y undivided and z 0.
void GetBoxNdcBounds(const float viewProjection[16], const float boxMin[3], const float boxMax[3], float out[6]);
// GetBoxNdcBounds as a texture-space rectangle, not clamped.
void GetBoxTextureRect(const float viewProjection[16], const float boxMin[3], const float boxMax[3], float out[4]);
// Appends a + (b - a) t with t = (a.w - wThreshold) / (a.w - b.w) to out[count] when 0 <= t <= 1.
void AppendSegmentCrossing(const float a[4], const float b[4], float wThreshold, float out[][4], int& count);
