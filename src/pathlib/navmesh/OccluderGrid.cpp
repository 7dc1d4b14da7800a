// PathLib::COccluderGrid: filing, the occluder table, graph application and the queries over all occluders.
#include "pathlib/navmesh/OccluderGrid.h"

#include <cfloat>
#include <cmath>

#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"
#include "pathlib/navmesh/Occluder.h"
#include "pathlib/navmesh/OccluderShape.h"

namespace PathLib {

namespace OccluderGridLocal {

// ((int)max - (int)min + 1) / 32 + 1 without undefined conversions: an empty or non-finite extent gives one
// cell, a huge one the cap.
uint32_t CellCount(float minimum, float maximum) {
    // Written as a negated comparison so that NaN also ends up here.
    if (!(minimum <= maximum) || !std::isfinite(minimum) || !std::isfinite(maximum)) {
        return 1;
    }
    // From 0 to 30 the span is 31 and gives one cell; from -10.5 to 100.2 it is 100 + 10 + 1 = 111
    // and gives 3 + 1 = 4. Doubles keep huge extents from overflowing, and the cap is checked
    // before the conversion to an integer.
    const double span = std::trunc(double(maximum)) - std::trunc(double(minimum)) + 1.0;
    const double cells = std::floor(span / 32.0) + 1.0;
    return cells >= double(COccluderGrid::kMaxCells) ? COccluderGrid::kMaxCells : uint32_t(cells);
}

}  // namespace OccluderGridLocal

COccluderGrid::~COccluderGrid() {
    ClearShapes(true);
    Clear(true);
    // Clear does nothing on a grid that is not initialised, so occluders added to such a grid are
    // deleted here. After a Clear that ran, the table is empty.
    for (CIdEntry& entry : occluders) {
        delete entry.occluder;
    }
}

// Only lays out empty cells over the mesh's box. Occluders already in the table are filed later,
// by BakePersistentOccluders and ReinsertTemporaryOccluders.
void COccluderGrid::Init() {
    initialised = 1;
    boxMin = mesh->boxMin;
    boxMax = mesh->boxMax;
    width = OccluderGridLocal::CellCount(boxMin.x, boxMax.x);
    height = OccluderGridLocal::CellCount(boxMin.y, boxMax.y);
    cells.Resize(0);
    if (!cells.Resize(width * height)) {
        // Without memory for the cells the grid stays off: nothing is filed and queries find no
        // occluder.
        initialised = 0;
        width = height = 0;
    }
}

// With false, the cells go but the occluders keep their ids and their place in the table, ready to
// be filed again after another Init.
void COccluderGrid::Clear(bool deleteOccluders) {
    if (!initialised) {
        return;
    }
    if (deleteOccluders) {
        for (CIdEntry& entry : occluders) {
            // Its node sets leave the graphs first: a graph destroyed later empties the sets still listed in it.
            if (!entry.occluder->IsPersistent()) {
                WithdrawFromGraphs(entry.occluder);
            }
            delete entry.occluder;
        }
        occluders.Resize(0);
        // Ids may start again at 1 because the table is empty now.
        lastId = 0;
    }
    ReleaseArray(cells);
    width = height = 0;
    initialised = 0;
}

// Coordinates off the grid are clamped to the border cells. Filing and queries both come through
// here, so an occluder outside the mesh's box is still found by a query out there. With four
// cells, f = 5.2 gives 3 and f = -0.3 gives 0; NaN gives 0 too.
uint32_t COccluderGrid::CellIndex(float coordinate, int axis) const {
    const float origin = axis == 0 ? boxMin.x : boxMin.y;
    const uint32_t count = axis == 0 ? width : height;
    const float f = (coordinate - origin) / kCellSize;
    if (!(f >= 0.0f) || count == 0) {
        return 0;
    }
    if (f >= float(count)) {
        return count - 1;
    }
    return uint32_t(f);
}

void COccluderGrid::File(COccluder* occluder) {
    // The range is kept on the occluder so that Unfile visits the same cells even if the box has
    // grown since, and so that queries can tell which cell to examine it in. An occluder with an
    // empty box gets a reversed range and is filed nowhere.
    occluder->cellMinX = CellIndex(occluder->boxMin.x, 0);
    occluder->cellMaxX = CellIndex(occluder->boxMax.x, 0);
    occluder->cellMinY = CellIndex(occluder->boxMin.y, 1);
    occluder->cellMaxY = CellIndex(occluder->boxMax.y, 1);
    if (!initialised) {
        return;
    }
    for (uint32_t y = occluder->cellMinY; y <= occluder->cellMaxY; ++y) {
        for (uint32_t x = occluder->cellMinX; x <= occluder->cellMaxX; ++x) {
            cells[y * width + x].Add(occluder);
        }
    }
}

void COccluderGrid::Unfile(COccluder* occluder) {
    if (!initialised) {
        return;
    }
    // The extra bounds guard against a range worked out for a larger grid.
    for (uint32_t y = occluder->cellMinY; y <= occluder->cellMaxY && y < height; ++y) {
        for (uint32_t x = occluder->cellMinX; x <= occluder->cellMaxX && x < width; ++x) {
            auto& cell = cells[y * width + x];
            for (uint32_t i = 0; i < cell.Count(); ++i) {
                if (cell[i] == occluder) {
                    // Moving the rest down keeps the cell's order, which decides the occluder a
                    // query meets first. One entry per cell is removed, so an occluder must not be
                    // filed twice.
                    for (uint32_t k = i + 1; k < cell.Count(); ++k) cell[k - 1] = cell[k];
                    cell.Resize(cell.Count() - 1);
                    break;
                }
            }
        }
    }
}

void COccluderGrid::ApplyToGraphs(COccluder* occluder) {
    for (uint32_t n = 0; n < mesh->graphCount; ++n) {
        // A set bit leaves that graph out: mask 5 (binary 101) skips graphs 0 and 2 and applies to
        // 1 and 3.
        if (!(occluder->mask & (1u << n)) && mesh->graphs[n]) {
            occluder->ApplyToGraph(*mesh->graphs[n]);
        }
    }
}

// Goes by the same mask as ApplyToGraphs, so the mask must not change while the occluder is in; a
// newly set bit would leave its node set behind in that graph.
void COccluderGrid::WithdrawFromGraphs(COccluder* occluder) {
    for (uint32_t n = 0; n < mesh->graphCount; ++n) {
        if (!(occluder->mask & (1u << n)) && mesh->graphs[n]) {
            occluder->WithdrawFromGraph(*mesh->graphs[n]);
        }
    }
}

uint32_t COccluderGrid::AddOccluder(COccluder* occluder) {
    occluder->id = ++lastId;
    // New ids are the highest so far, and the table stays sorted by id for the binary search in
    // RemoveOccluder.
    occluders.InsertSorted(CIdEntry{occluder->id, occluder});
    // Once an area load has started, a dynamic occluder is only listed; ReinsertTemporaryOccluders
    // files it and cuts the graphs later. A persistent one is filed at once.
    if (mesh->areaLoadStarted && !occluder->IsPersistent()) {
        return occluder->id;
    }
    File(occluder);
    // Comes after filing, so grid queries made during the cut already meet this occluder.
    ApplyToGraphs(occluder);
    return occluder->id;
}

// Hands the occluder back without deleting it, so the caller owns it from then on. An unknown id
// gives null.
COccluder* COccluderGrid::RemoveOccluder(uint32_t id) {
    uint32_t low = 0;
    uint32_t high = occluders.Count();
    // Entries before low have smaller ids, and those from high on have the wanted id or a larger
    // one. Looking for 3 in 1, 3, 4: mid 1 moves high to 1, mid 0 moves low to 1, and entry 1 is
    // the match.
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (occluders[mid].key < id) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low >= occluders.Count() || occluders[low].key != id) {
        return nullptr;
    }
    COccluder* occluder = occluders[low].occluder;
    // Must come before the withdrawal, which works out walkability again: grid queries made then
    // should no longer meet this occluder.
    Unfile(occluder);
    for (uint32_t k = low + 1; k < occluders.Count(); ++k) occluders[k - 1] = occluders[k];
    occluders.Resize(occluders.Count() - 1);
    WithdrawFromGraphs(occluder);
    return occluder;
}

// The occluders stay in the table with their ids, so ReinsertTemporaryOccluders can put them back.
void COccluderGrid::WithdrawTemporaryOccluders() {
    for (CIdEntry& entry : occluders) {
        if (!entry.occluder->IsPersistent()) {
            Unfile(entry.occluder);
            WithdrawFromGraphs(entry.occluder);
        }
    }
}

// Takes persistent occluders out of the cells too. They remain in the table, and
// BakePersistentOccluders files them again.
void COccluderGrid::WithdrawAllOccluders() {
    for (CIdEntry& entry : occluders) {
        Unfile(entry.occluder);
        WithdrawFromGraphs(entry.occluder);
    }
}

void COccluderGrid::ReinsertTemporaryOccluders() {
    for (CIdEntry& entry : occluders) {
        if (!entry.occluder->IsPersistent()) {
            // A map finalised without an area load started still has its occluders in: filing or cutting them
            // twice would leave a stale cell entry and node set behind when one is removed. Both undo steps do
            // nothing for an occluder that is out.
            Unfile(entry.occluder);
            WithdrawFromGraphs(entry.occluder);
            File(entry.occluder);
            ApplyToGraphs(entry.occluder);
        }
    }
}

void COccluderGrid::BakePersistentOccluders() {
    for (CIdEntry& entry : occluders) {
        COccluder* occluder = entry.occluder;
        if (!occluder->IsPersistent()) {
            continue;
        }
        // There is no Unfile first, unlike in ReinsertTemporaryOccluders, so persistent occluders
        // must be out of the cells when this is called.
        File(occluder);
        for (uint32_t n = 0; n < mesh->graphCount; ++n) {
            if (!(occluder->mask & (1u << n)) && mesh->graphs[n]) {
                // For a single persistent occluder this is the base's empty method, and the cut
                // happens in BakeIntoGraph.
                occluder->ApplyToGraph(*mesh->graphs[n]);
                occluder->BakeIntoGraph(*mesh->graphs[n]);
            }
        }
    }
    // Done once per graph after the last cut, since baking only detaches and flags what it takes
    // out. The revision goes up even for a graph that no occluder touched.
    for (uint32_t n = 0; n < mesh->graphCount; ++n) {
        if (mesh->graphs[n]) {
            mesh->graphs[n]->Compact();
            ++mesh->graphs[n]->revision;
        }
    }
}

// Calls visit for occluders whose box meets the query's, until one call returns false; that false
// is the result. The free tests return "free" from visit, so the first blocker ends the search. A
// grid that is not initialised gives true, meaning nothing is in the way.
template <typename Visit>
bool COccluderGrid::ForEachCandidate(float minX, float minY, float maxX, float maxY, float zLow, float zHigh,
                                     uint32_t queryMask, Visit visit) {
    if (!initialised) {
        return true;
    }
    const uint32_t x0 = CellIndex(minX, 0), x1 = CellIndex(maxX, 0);
    const uint32_t y0 = CellIndex(minY, 1), y1 = CellIndex(maxY, 1);
    for (uint32_t y = y0; y <= y1; ++y) {
        for (uint32_t x = x0; x <= x1; ++x) {
            for (COccluder* o : cells[y * width + x]) {
                // Examined only in the first cell of the overlap of its range with the query's.
                if (x != (o->cellMinX > x0 ? o->cellMinX : x0) || y != (o->cellMinY > y0 ? o->cellMinY : y0)) {
                    continue;
                }
                // One shared bit is enough to skip the occluder; a query mask of 0 skips none.
                if ((o->mask & queryMask) != 0) {
                    continue;
                }
                if (o->boxMin.x > maxX || minX > o->boxMax.x || o->boxMin.y > maxY || minY > o->boxMax.y ||
                    o->boxMin.z > zHigh || zLow > o->boxMax.z) {
                    continue;
                }
                if (!visit(o)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The height range reaches 2 above the higher end. For a segment at height 0, an occluder starting
// at 1.5 is tested and one starting at 2.5 is passed over.
bool COccluderGrid::IsSegmentFree(const Vec3& a, const Vec3& b, uint32_t queryMask) {
    return ForEachCandidate(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y),
                            std::fmin(a.z, b.z), std::fmax(a.z, b.z) + 2.0f, queryMask,
                            [&](COccluder* o) { return o->IsSegmentFree(a, b); });
}

// The box grows by the radius, so occluders beside the line but within reach of the circle are
// visited too.
bool COccluderGrid::IsSweptSegmentFree(const Vec3& a, const Vec3& b, float radius, uint32_t queryMask) {
    return ForEachCandidate(std::fmin(a.x, b.x) - radius, std::fmin(a.y, b.y) - radius, std::fmax(a.x, b.x) + radius,
                            std::fmax(a.y, b.y) + radius, std::fmin(a.z, b.z), std::fmax(a.z, b.z) + 2.0f, queryMask,
                            [&](COccluder* o) { return o->IsSweptCircleFree(a, b, radius); });
}

bool COccluderGrid::IsCircleFree(const Vec3& p, float radius, uint32_t queryMask) {
    return ForEachCandidate(p.x - radius, p.y - radius, p.x + radius, p.y + radius, p.z, p.z + 2.0f, queryMask,
                            [&](COccluder* o) { return o->IsCircleFree(p, radius); });
}

// Gives the distance to the nearest outline point, or FLT_MAX with `out` untouched when there is
// none within reach. The visitor always returns true because a later occluder may be nearer; on a
// tie the first one found stays.
float COccluderGrid::FindClosestFreePoint(const Vec3& p, float maxDistance, Vec3& out, uint32_t queryMask) {
    float best = FLT_MAX;
    ForEachCandidate(p.x - maxDistance, p.y - maxDistance, p.x + maxDistance, p.y + maxDistance, p.z, p.z + 2.0f,
                     queryMask, [&](COccluder* o) {
                         Vec3 c;
                         const float d = o->GetClosestEdgePoint(p, maxDistance, c);
                         if (d < best) {
                             best = d;
                             out = c;
                         }
                         return true;
                     });
    return best;
}

float COccluderGrid::FindClosestEdgePointAhead(const Vec2& direction, const Vec3& p, float maxDistance, Vec3& out,
                                               uint32_t queryMask) {
    float best = FLT_MAX;
    // The search box covers all sides of the point; the occluder itself leaves out what is not
    // ahead.
    ForEachCandidate(p.x - maxDistance, p.y - maxDistance, p.x + maxDistance, p.y + maxDistance, p.z, p.z + 2.0f,
                     queryMask, [&](COccluder* o) {
                         Vec3 c;
                         const float d = o->GetClosestEdgePointAhead(direction, p, maxDistance, c);
                         if (d < best) {
                             best = d;
                             out = c;
                         }
                         return true;
                     });
    return best;
}

float COccluderGrid::FindClosestEdgePointToSegment(const Vec3& a, const Vec3& b, float radius, Vec3& onSegment,
                                                   Vec3& onOccluder) {
    float best = FLT_MAX;
    // The mask passed is 0, so occluders count here whatever size classes they ignore.
    ForEachCandidate(std::fmin(a.x, b.x) - radius, std::fmin(a.y, b.y) - radius, std::fmax(a.x, b.x) + radius,
                     std::fmax(a.y, b.y) + radius, std::fmin(a.z, b.z), std::fmax(a.z, b.z) + 2.0f, 0,
                     [&](COccluder* o) {
                         Vec3 s;
                         Vec3 c;
                         const float d = o->GetSegmentDistance(a, b, radius, s, c);
                         if (d < best) {
                             best = d;
                             onSegment = s;
                             onOccluder = c;
                         }
                         return true;
                     });
    return best;
}

// True with `out` untouched means that no occluder holds the point, so callers must not read `out`
// as a found position in that case.
bool COccluderGrid::FindEscapePoint(const Vec3& p, float radius, Vec3& out, uint32_t queryMask) {
    bool result = true;
    ForEachCandidate(p.x, p.y, p.x, p.y, p.z, p.z, queryMask, [&](COccluder* o) {
        // The box may hold the point while the outline does not; such an occluder is passed over.
        if (o->IsPointFree(p)) {
            return true;
        }
        result = o->FindEscapePoint(*mesh, p, radius, out);
        // The first occluder that holds the point settles the result, even when it finds no way
        // out.
        return false;
    });
    return result;
}

}  // namespace PathLib
