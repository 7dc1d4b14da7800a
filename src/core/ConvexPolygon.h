// Convex hull and convex clipping of plane polygons.
#pragma once

#include <vector>

#include "core/Vec.h"

// Output polygon. ADAPTER: a stand-in for the engine's dynamic array of Vec2 (memory tag 16) until that
// container exists. Only size, capacity, reserve, resize, data and indexing are used, so the swap stays
// inside this file pair and its callers' declarations.
using Polygon2D = std::vector<Vec2>;

// Ascending by x, then y (heap sort, in place).
void SortPointsXY(Vec2* points, int count);

// Monotone-chain hull. Sorts the points and removes duplicates in place (`count` shrinks accordingly),
// then writes the hull counter-clockwise (y up) from the lowest-x, lowest-y point, without collinear
// points and without repeating the first vertex. The hull's block holds at least count + 1 points and
// stays allocated. Returns the hull's vertex count.
int ComputeConvexHull2D(Vec2* points, int& count, Polygon2D& hull);

// Sutherland-Hodgman: `subject` becomes its part inside the convex `clip` polygon (either winding).
// Points on a clip edge count as outside. A clip polygon of fewer than 3 vertices clips nothing; a
// subject of fewer than 2 vertices clips to nothing.
void ClipPolygonConvex2D(Polygon2D& subject, const Vec2* clip, int clipCount);
