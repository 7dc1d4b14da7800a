// Convex hull and convex clipping of plane polygons.
#pragma once

#include "core/DynArray.h"
#include "core/Vec.h"

// Polygons are TDynArray<Vec2> (memory tag 16): the vertices in order, the closing edge implicit.

// Ascending by x, then y (heap sort, in place).
void SortPointsXY(Vec2* points, int count);

// Monotone-chain hull. Sorts the points and removes duplicates in place (`count` shrinks accordingly),
// then writes the hull counter-clockwise (y up) from the lowest-x, lowest-y point, without collinear
// points and without repeating the first vertex. The hull's block holds at least count + 1 points and
// stays allocated. Returns the hull's vertex count (0, with an empty hull, when its block cannot grow).
int ComputeConvexHull2D(Vec2* points, int& count, TDynArray<Vec2>& hull);

// Sutherland-Hodgman: `subject` becomes its part inside the convex `clip` polygon (either winding).
// Points on a clip edge count as outside. A clip polygon of fewer than 3 vertices clips nothing; a
// subject of fewer than 2 vertices clips to nothing.
void ClipPolygonConvex2D(TDynArray<Vec2>& subject, const Vec2* clip, int clipCount);
