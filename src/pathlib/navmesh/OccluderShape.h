// PathLib::CConvexShape: one convex piece of a named occluder shape, chained to the shape's next piece.
#pragma once

#include <cfloat>
#include <cstdint>

#include "core/DynArray.h"
#include "core/Vec.h"
#include "pathlib/PathMemory.h"

namespace PathLib {

class CNavFileReader;

// A shape is the chain from its first piece; deleting a piece deletes the rest of its chain. Outlines are
// counter-clockwise in the shape's local frame; the box's z range is the piece's height range.
class CConvexShape {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)

    CConvexShape() = default;
    ~CConvexShape() { delete next; }
    CConvexShape(const CConvexShape&) = delete;
    CConvexShape& operator=(const CConvexShape&) = delete;

    // Reads one piece (vertex count, vertices, box). Null when the file is good; otherwise the fault.
    const char* ReadPiece(CNavFileReader& in);

    // Drops a vertex within 0.001 (in x and y) of its predecessor, then a last vertex within 0.001 of the
    // first. True when nothing was removed.
    static bool CleanOutline(TDynArray<Vec2>& outline);
    // Reverses the order when the outline turns clockwise.
    static void MakeCounterClockwise(TDynArray<Vec2>& outline);

    TDynArray<Vec2> outline;
    Vec3 boxMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 boxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint8_t keep = 0;
    CConvexShape* next = nullptr;
};

}  // namespace PathLib
