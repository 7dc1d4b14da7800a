// Occluder shapes: reading a piece of a .occluder file, and the grid's library of named shapes.
#include "pathlib/navmesh/OccluderShape.h"

#include <cmath>

#include "core/ErrorMessage.h"
#include "core/FileSystem.h"
#include "core/String.h"
#include "pathlib/NavFileReader.h"
#include "pathlib/navmesh/OccluderGrid.h"

namespace PathLib {

namespace OccluderShapeLocal {

// Builds convex shapes from ".occluder" files and keeps them in a map under their names. A request
// looks in the map first; on a miss the file is opened and one piece after another is read,
// cleaned, turned counter-clockwise and linked to the one before it. Faults travel back as text,
// with null for success, and any fault frees the whole chain, so the map never receives a
// half-read shape. The map owns what it holds, and pointers handed out last until the library is
// cleared.
constexpr float kWeldDistance = 0.001f;

// The tolerance applies to each axis separately and is strict: two points 0.0009 apart in both x
// and y count as the same although they lie about 0.0013 apart.
bool NearlySame(const Vec2& a, const Vec2& b) {
    return std::fabs(a.x - b.x) < kWeldDistance && std::fabs(a.y - b.y) < kWeldDistance;
}

}  // namespace OccluderShapeLocal

// Compacts in place: kept is both the count and the next write position, and it never passes i, so
// no unread vertex is overwritten. For example (0,0), (0.0005,0), (1,0), (1,1), (0,0.0005) becomes
// (0,0), (1,0), (1,1) and the result is false.
bool CConvexShape::CleanOutline(TDynArray<Vec2>& outline) {
    using OccluderShapeLocal::NearlySame;
    const uint32_t count = outline.Count();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Compared with the last vertex kept, so a run of repeats collapses to its first vertex.
        if (kept > 0 && NearlySame(outline[i], outline[kept - 1])) {
            continue;
        }
        outline[kept++] = outline[i];
    }
    // The closing pair is tested apart because the loop never compares the end with the start.
    // Without kept > 1 a lone vertex would match itself and be dropped.
    if (kept > 1 && NearlySame(outline[kept - 1], outline[0])) {
        --kept;
    }
    outline.Resize(kept);
    return kept == count;
}

// Relies on convexity: one vertex to the right of the closing edge, last to first, settles the
// direction for all. For (0,0), (0,1), (1,1), (1,0) the first cross product is -1, so the order is
// reversed. A vertex in line with that edge gives 0 and decides nothing, so the search goes on.
void CConvexShape::MakeCounterClockwise(TDynArray<Vec2>& outline) {
    const uint32_t n = outline.Count();
    if (n < 3) {
        return;
    }
    const Vec2 last = outline[n - 1];
    const Vec2 first = outline[0];
    for (uint32_t k = 1; k + 1 < n; ++k) {
        const float cross = (outline[k].y - last.y) * (first.x - last.x) - (outline[k].x - last.x) * (first.y - last.y);
        if (cross < 0.0f) {
            for (uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
                const Vec2 swap = outline[i];
                outline[i] = outline[j];
                outline[j] = swap;
            }
            return;
        }
    }
}

const char* CConvexShape::ReadPiece(CNavFileReader& in) {
    uint16_t count = 0;
    if (!in.U16(count)) {
        return "the file ends inside a piece";
    }
    if (!outline.Resize(count)) {
        return "a piece's outline does not fit in memory";
    }
    for (Vec2& vertex : outline) {
        in.F32(vertex.x);
        in.F32(vertex.y);
    }
    if (!in.Ok()) {
        return "the file ends inside a piece";
    }
    // Must precede the clean: comparisons with NaN are false, so such a vertex would neither be
    // welded nor trigger a reversal, and would pass unnoticed.
    for (const Vec2& vertex : outline) {
        if (!std::isfinite(vertex.x) || !std::isfinite(vertex.y)) {
            return "a vertex is not a finite number";
        }
    }
    CleanOutline(outline);
    // Fewer than three vertices enclose nothing, whether or not the clean removed any.
    if (outline.Count() < 3) {
        return "a piece has fewer than three distinct vertices";
    }
    MakeCounterClockwise(outline);
    float box[6];
    for (float& value : box) {
        in.F32(value);
    }
    if (!in.Ok()) {
        return "the file ends inside a piece's box";
    }
    for (const float value : box) {
        if (!std::isfinite(value)) {
            return "a piece's box is not a finite number";
        }
    }
    boxMin = {box[0], box[1], box[2]};
    boxMax = {box[3], box[4], box[5]};
    return nullptr;
}

CConvexShape* COccluderGrid::LoadShapeFile(const String& name) {
    const String fileName = String::Format("%s.occluder", name.c_str());
    Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(fileName);
    if (!reader || !reader->file->IsOpen()) {
        return nullptr;
    }
    CNavFileReader in(*reader->file);
    const char* fault = nullptr;
    CConvexShape* first = nullptr;
    uint32_t version = 0;
    // A version 1 file stores no piece count, so the preset 1 stands; only version 2 reads it.
    uint16_t pieceCount = 1;
    if (!in.U32(version)) {
        fault = "the file ends inside its header";
    } else if (version != 1 && version != 2) {
        fault = "its version is neither 1 nor 2";
    } else if (version == 2 && !in.U16(pieceCount)) {
        fault = "the file ends inside its header";
    } else if (pieceCount == 0) {
        fault = "it holds no piece";
    } else {
        first = new CConvexShape;
        CConvexShape* piece = first;
        for (uint32_t i = 0; !fault; ++i) {
            if (!piece) {
                fault = "it does not fit in memory";
                break;
            }
            fault = piece->ReadPiece(in);
            // Tested before the next allocation, so the chain never ends in an empty piece.
            if (fault || i + 1 == pieceCount) {
                break;
            }
            piece->next = new CConvexShape;
            piece = piece->next;
        }
    }
    if (fault) {
        // Frees every piece linked so far through the destructor; first is still null after a
        // header fault, which delete accepts.
        delete first;
        // Once per name until the library is cleared: scripts may ask for a broken shape every frame.
        if (!warnedShapes.Find(name)) {
            warnedShapes.FindOrInsert(name);
            const String text = String::Format("Occluder \"%s\" cannot be loaded: %s.", fileName.c_str(), fault);
            ShowWarning(text.c_str());
        }
        return nullptr;
    }
    return first;
}

CConvexShape* COccluderGrid::GetShape(const String& name) {
    if (auto* entry = shapes.Find(name)) {
        return entry->element.value;
    }
    CConvexShape* shape = LoadShapeFile(name);
    if (!shape) {
        return nullptr;
    }
    auto inserted = shapes.FindOrInsert(name);
    // Without a map entry nobody would own the shape, so it is deleted rather than returned.
    if (!inserted.element) {
        delete shape;
        return nullptr;
    }
    inserted.element->value = shape;
    return shape;
}

void COccluderGrid::ClearShapes(bool all) {
    // Forgotten in both modes, so a shape that is still broken is reported again.
    warnedShapes.Clear();
    if (all) {
        for (ShapeMapIterator it(shapes); !it.IsEnd(); it.Advance()) {
            delete (*it).value;
        }
        shapes.Clear();
        return;
    }
    for (ShapeMapIterator it(shapes); !it.IsEnd(); it.Advance()) {
        if ((*it).value->keep == 0) {
            delete (*it).value;
            const String key = (*it).key;
            shapes.Remove(key);
        }
    }
}

}  // namespace PathLib
