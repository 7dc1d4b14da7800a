// PathLib::CNavMesh: the .navmesh reader, welding, adjacency, normals, bad-triangle reports and lifetime.
#include "pathlib/navmesh/NavMesh.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "core/CrtFormat.h"
#include "core/ErrorMessage.h"
#include "core/FileSystem.h"
#include "core/HeapSort.h"
#include "pathlib/NavFileReader.h"
#include "pathlib/astarpathfinding/GraphModyficator.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/BinTree.h"

namespace PathLib {

namespace NavMeshLocal {

// Compared for equality in ReadFrom, so a file with any other number, lower or higher, is refused
// before anything is allocated.
constexpr uint32_t kNavMeshVersion = 1;

// One load's fault: a warning box that names the file; the load then fails as a missing file does.
bool FailNavMeshLoad(const String& fileName, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The result is false on every path, so a caller that holds no blocks yet can return the call
// itself. Once ReadFrom has blocks to free, it calls this for the message only and returns through
// its own fail().
bool FailNavMeshLoad(const String& fileName, const char* format, ...) {
    char fault[256];
    va_list args;
    va_start(args, format);
    CrtVsnprintfWhole(fault, sizeof(fault), format, args);
    va_end(args);
    const String text = String::Format("Navigation mesh \"%s\" cannot be loaded: %s.", fileName.c_str(), fault);
    ShowWarning(text.c_str());
    return false;
}

bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Copies the bits instead of converting the value, so 1.0f gives 0x3F800000 and not 1. Welding
// needs this exact pattern, because it compares representations and not numbers.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The key is a 64-bit mix of a vertex's three coordinates and is not unique to a point, so equal
// keys only nominate candidates for welding.
struct WeldEntry {
    uint64_t key;
    uint32_t vertex;
};

// Sorted by key and then by the order of the vertices, so each group of equal keys starts with the vertex
// the weld map would have kept (first wins).
int CompareWeldEntries(const WeldEntry& a, const WeldEntry& b) {
    // Compares instead of subtracting, since a 64-bit difference would not fit the int result.
    if (a.key != b.key) {
        return a.key < b.key ? -1 : 1;
    }
    return a.vertex < b.vertex ? -1 : (a.vertex > b.vertex ? 1 : 0);
}

}  // namespace NavMeshLocal

CNavMesh::CNavMesh() {
    // An inverted box (min above max) stands for "empty": the first vertex folded in replaces both
    // ends.
    boxMin = Vec3{FLT_MAX, FLT_MAX, FLT_MAX};
    boxMax = Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

CNavMesh::~CNavMesh() {
    // The graphs go while the mesh arrays and the tree still exist; Destroy frees those last.
    DestroyGraphs();
    // The table owns its modificators, so they are deleted here; the array frees only its own
    // entries.
    for (CModificatorEntry& entry : modificators) {
        delete entry.modificator;
    }
    occluderGrid.Clear(true);
    Destroy();
}

bool CNavMesh::LoadFile(const String& baseName) {
    if (!Read(String::Format("%s.navmesh", baseName.c_str()))) {
        return false;
    }
    // The grid is made only after a successful read, when the mesh and its box are in place. A
    // later load finds it initialised and leaves it as it is.
    if (!occluderGrid.initialised) {
        occluderGrid.Init();
    }
    return true;
}

bool CNavMesh::Read(const String& fileName) {
    Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(fileName);
    if (!reader || !reader->file->IsOpen()) {
        return false;
    }
    return ReadFrom(*reader->file, fileName);
}

// The file holds a 32-bit version, a 16-bit vertex count and the vertices, then a 16-bit triangle
// count and the corner triples. Until the call to Clear below, the mesh is untouched, so every
// earlier failure leaves its old contents standing. After that point only a failed WeldAndCheck
// can fail the load, and the mesh is then empty.
bool CNavMesh::ReadFrom(IFile& file, const String& fileName) {
    using NavMeshLocal::FailNavMeshLoad;
    CNavFileReader in(file);
    uint32_t version = 0;
    if (!in.U32(version)) {
        return FailNavMeshLoad(fileName, "the file ends inside its header");
    }
    if (version != NavMeshLocal::kNavMeshVersion) {
        return FailNavMeshLoad(fileName, "version %u is not %u", version, NavMeshLocal::kNavMeshVersion);
    }

    // Everything is read into blocks of our own and checked before the mesh takes them.
    uint16_t newVertexCount = 0;
    uint16_t newTriangleCount = 0;
    // All three start null because fail() may run before some or all of them have been allocated.
    Vec3* newVertices = nullptr;
    CTriangleIndices* newTriangles = nullptr;
    CTriangleIndices* newNeighbours = nullptr;
    // Captures by reference, so it frees whatever the pointers hold at the time of the call. It
    // must not be used once the mesh has taken the blocks, or they would be freed twice.
    auto fail = [&]() {
        FreeRecords(newVertices);
        FreeRecords(newTriangles);
        FreeRecords(newNeighbours);
        return false;
    };

    if (!in.U16(newVertexCount)) {
        FailNavMeshLoad(fileName, "the file ends before its vertex count");
        return fail();
    }
    newVertices = AllocRecords<Vec3>(newVertexCount, MEMTAG_DEFAULT);
    // With a count of zero a null block is acceptable; only a null for a positive count means that
    // memory ran out.
    if (newVertexCount > 0 && !newVertices) {
        FailNavMeshLoad(fileName, "no memory for %u vertices", unsigned(newVertexCount));
        return fail();
    }
    if (!in.Bytes(newVertices, uint32_t(newVertexCount) * sizeof(Vec3))) {
        FailNavMeshLoad(fileName, "the file ends inside its %u vertices", unsigned(newVertexCount));
        return fail();
    }
    // A NaN would slip through the later steps, because every "less than" test against it is
    // false.
    for (uint32_t i = 0; i < newVertexCount; ++i) {
        if (!NavMeshLocal::IsFinite(newVertices[i])) {
            FailNavMeshLoad(fileName, "vertex %u is not a finite point", i);
            return fail();
        }
    }

    if (!in.U16(newTriangleCount)) {
        FailNavMeshLoad(fileName, "the file ends before its triangle count");
        return fail();
    }
    newTriangles = AllocRecords<CTriangleIndices>(newTriangleCount, MEMTAG_DEFAULT);
    // The file does not contain neighbours. This block is only reserved here; WeldAndCheck writes
    // all three entries of each triangle.
    newNeighbours = AllocRecords<CTriangleIndices>(newTriangleCount, MEMTAG_DEFAULT);
    if (newTriangleCount > 0 && (!newTriangles || !newNeighbours)) {
        FailNavMeshLoad(fileName, "no memory for %u triangles", unsigned(newTriangleCount));
        return fail();
    }
    if (!in.Bytes(newTriangles, uint32_t(newTriangleCount) * sizeof(CTriangleIndices))) {
        FailNavMeshLoad(fileName, "the file ends inside its %u triangles", unsigned(newTriangleCount));
        return fail();
    }
    for (uint32_t t = 0; t < newTriangleCount; ++t) {
        for (uint16_t corner : newTriangles[t].index) {
            // Later code indexes the vertices and the remap table by corner without checking. With
            // 4 vertices, corners 0 to 3 pass; with none, any triangle fails the load.
            if (corner >= newVertexCount) {
                FailNavMeshLoad(fileName, "triangle %u names vertex %u of %u", t, unsigned(corner),
                                unsigned(newVertexCount));
                return fail();
            }
        }
    }

    // Ownership passes here: the old arrays are freed and the mesh takes the new blocks together
    // with their counts. Normals, stamps and tree stay null until WeldAndCheck makes them.
    Clear();
    vertexCount = newVertexCount;
    triangleCount = newTriangleCount;
    vertices = newVertices;
    triangles = newTriangles;
    neighbours = newNeighbours;
    if (!WeldAndCheck()) {
        NavMeshLocal::FailNavMeshLoad(fileName, "no memory for the triangle tree");
        return false;
    }
    return true;
}

// The steps depend on their order. Neighbours are matched by vertex index, so welding must come
// first or triangles meeting at duplicated vertices would look unconnected. The tree is built from
// the finished mesh. A failed allocation clears `ok`, which skips the remaining allocating steps
// and ends in Clear.
bool CNavMesh::WeldAndCheck() {
    using NavMeshLocal::WeldEntry;
    Ptr<CFileWriterContainer> log;
    bool ok = true;

    // 1. Weld vertices with identical bit patterns (+0.0 and -0.0 stay apart). Duplicates stay in the array,
    // unreferenced.
    if (vertexCount > 0) {
        TDynArray<WeldEntry> weld;
        TDynArray<uint16_t> remap;
        ok = weld.Resize(vertexCount) && remap.Resize(vertexCount);
        if (ok) {
            for (uint32_t i = 0; i < vertexCount; ++i) {
                const uint64_t x = NavMeshLocal::FloatBits(vertices[i].x);
                const uint64_t y = NavMeshLocal::FloatBits(vertices[i].y);
                const uint64_t z = NavMeshLocal::FloatBits(vertices[i].z);
                // The shifted z overlaps the upper half of x and the lower half of y, so different
                // points can share a key. With equal y, z bits 0x1 and x bits 0 give the same key
                // as z bits 0 and x bits 0x10000. This is why the bytes are compared below.
                weld[i] = WeldEntry{(y << 32) ^ (z << 16) ^ x, i};
                // Starts as the identity, so a vertex without an earlier twin keeps its own index.
                remap[i] = uint16_t(i);
            }
            HeapSortAscending(weld.begin(), weld.end(), NavMeshLocal::CompareWeldEntries);
            for (uint32_t i = 0; i < vertexCount;) {
                const uint32_t first = weld[i].vertex;
                uint32_t j = i + 1;
                for (; j < vertexCount && weld[j].key == weld[i].key; ++j) {
                    // A different point with a colliding key is not welded.
                    const uint32_t other = weld[j].vertex;
                    if (std::memcmp(&vertices[other], &vertices[first], sizeof(Vec3)) == 0) {
                        remap[other] = uint16_t(first);
                    }
                }
                i = j;
            }
            for (uint32_t t = 0; t < triangleCount; ++t) {
                for (uint16_t& corner : triangles[t].index) {
                    corner = remap[corner];
                }
            }
        }
    }

    // 2. Neighbours. Edge keys sorted with the order in which the triangles meet them: the first triangle of
    // an edge owns it, every later one links with the owner and the owner with it (so on an edge shared by
    // three or more, the owner ends up pointing at the last).
    if (ok && triangleCount > 0) {
        TDynArray<uint64_t> edges;
        ok = edges.Resize(uint32_t(triangleCount) * 3);
        if (ok) {
            for (uint32_t t = 0; t < triangleCount; ++t) {
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint16_t a = triangles[t].index[k];
                    const uint16_t b = triangles[t].index[(k + 1) % 3];
                    // The smaller index goes into the high half, so direction does not matter: 3
                    // to 7 and 7 to 3 both give 0x00030007. Two counter-clockwise neighbours run
                    // along their shared edge in opposite directions.
                    const uint32_t key = a < b ? (uint32_t(a) << 16) | b : (uint32_t(b) << 16) | a;
                    // The low half records where the edge came from: triangle 5, edge 2 is stored
                    // as 17, and 17 / 3 = 5 and 17 % 3 = 2 recover it. It also breaks ties, so the
                    // lowest triangle comes first among equal edges.
                    edges[t * 3 + k] = (uint64_t(key) << 32) | (t * 3 + k);
                }
            }
            HeapSortAscending(edges.begin(), edges.end(),
                              [](uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); });
            const uint32_t n = edges.Count();
            for (uint32_t i = 0; i < n;) {
                const uint32_t key = uint32_t(edges[i] >> 32);
                const uint32_t owner = uint32_t(edges[i]) / 3;
                // Counts as border until a second triangle with the same edge turns up; an edge
                // used once keeps this value.
                neighbours[owner].index[uint32_t(edges[i]) % 3] = kNoTriangle;
                uint32_t j = i + 1;
                for (; j < n && uint32_t(edges[j] >> 32) == key; ++j) {
                    const uint32_t t = uint32_t(edges[j]) / 3;
                    neighbours[t].index[uint32_t(edges[j]) % 3] = uint16_t(owner);
                    for (uint32_t k = 0; k < 3; ++k) {
                        const uint16_t a = triangles[owner].index[k];
                        const uint16_t b = triangles[owner].index[(k + 1) % 3];
                        const uint32_t ownerKey = a < b ? (uint32_t(a) << 16) | b : (uint32_t(b) << 16) | a;
                        if (ownerKey == key) {
                            neighbours[owner].index[k] = uint16_t(t);
                            break;
                        }
                    }
                }
                i = j;
            }
        }
    }

    // 3. Normals, and reports of vertical or clockwise triangles (they stay in the mesh).
    if (ok) {
        // Frees any normals of an earlier run first, so that running this again on the same mesh
        // does not leak them.
        FreeRecords(normals);
        normals = AllocRecords<Vec3>(triangleCount, MEMTAG_DEFAULT);
        ok = triangleCount == 0 || normals;
    }
    for (uint32_t t = 0; ok && t < triangleCount; ++t) {
        Vec3 v[3];
        GetTriangleVertices(uint16_t(t), v);
        const float ux = v[1].x - v[0].x, uy = v[1].y - v[0].y, uz = v[1].z - v[0].z;
        const float wx = v[2].x - v[0].x, wy = v[2].y - v[0].y, wz = v[2].z - v[0].z;
        // The cross product of edges AB and AC. Its z is twice the signed area seen from above:
        // positive for counter-clockwise corners, negative for clockwise ones, zero for a vertical
        // triangle.
        Vec3 n{uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A triangle collapsed by welding has a zero cross product. It keeps that vector as its
        // normal, which avoids a division by zero, and is reported just below.
        if (length > 1e-7f) {
            n = Vec3{n.x / length, n.y / length, n.z / length};
        }
        normals[t] = n;
        // The tag describes the normal, which lies flat when the surface is vertical. The two
        // tests are independent, so a z of -5e-8 is reported under both tags.
        if (std::fabs(n.z) < 1e-7f) {
            ReportNavmeshError(log, "HORIZ %d; %f, %f, %f; %f, %f, %f; %f, %f, %f\n", int(t), v[0].x, v[0].y, v[0].z,
                               v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z);
        }
        if (n.z < 0.0f) {
            ReportNavmeshError(log, "DOWN %d; %f, %f, %f; %f, %f, %f; %f, %f, %f\n", int(t), v[0].x, v[0].y, v[0].z,
                               v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z);
        }
    }

    // 4. Box of every vertex, unreferenced duplicates included.
    boxMin = Vec3{FLT_MAX, FLT_MAX, FLT_MAX};
    boxMax = Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const Vec3& v = vertices[i];
        boxMin = Vec3{std::fmin(boxMin.x, v.x), std::fmin(boxMin.y, v.y), std::fmin(boxMin.z, v.z)};
        boxMax = Vec3{std::fmax(boxMax.x, v.x), std::fmax(boxMax.y, v.y), std::fmax(boxMax.z, v.z)};
    }

    // 5. Tree; 6. stamps.
    if (ok) {
        delete tree;
        tree = CBinTree::Build(*this);
        ok = tree != nullptr;
    }
    if (ok) {
        // The stamps are zeroed while the current stamp is 1, so no triangle of the new mesh
        // carries the current mark.
        walkStamp = 1;
        FreeRecords(triangleStamps);
        triangleStamps = AllocZeroedRecords<uint16_t>(triangleCount, MEMTAG_DEFAULT);
        ok = triangleCount == 0 || triangleStamps;
    }
    if (!ok) {
        Clear();
    }
    // 7. Releasing the log handle closes navmesh_errors.log.
    return ok;
}

void CNavMesh::Clear() {
    FreeRecords(vertices);
    FreeRecords(triangles);
    FreeRecords(neighbours);
    FreeRecords(normals);
    FreeRecords(triangleStamps);
    delete tree;
    // Nulling matters because Clear runs repeatedly: before a load, after a failure and again from
    // the destructor.
    vertices = nullptr;
    triangles = nullptr;
    neighbours = nullptr;
    normals = nullptr;
    triangleStamps = nullptr;
    tree = nullptr;
    vertexCount = 0;
    triangleCount = 0;
}

void CNavMesh::Destroy() {
    Clear();
    // Both stacks are scratch memory that Clear leaves alone, so a mesh that is reloaded can reuse
    // their blocks.
    ReleaseArray(walkStack);
    ReleaseArray(m_searchStack);
}

// The old contents are freed before the arguments are copied, so these must not point into this
// mesh's own arrays. Corners are not range-checked here and must be 0 to 3.
bool CNavMesh::CreateFromQuad(const Vec3 quadVertices[4], const uint16_t quadTriangles[6]) {
    Clear();
    vertices = AllocRecords<Vec3>(4, MEMTAG_DEFAULT);
    triangles = AllocRecords<CTriangleIndices>(2, MEMTAG_DEFAULT);
    neighbours = AllocRecords<CTriangleIndices>(2, MEMTAG_DEFAULT);
    if (!vertices || !triangles || !neighbours) {
        Clear();
        return false;
    }
    vertexCount = 4;
    triangleCount = 2;
    std::memcpy(vertices, quadVertices, 4 * sizeof(Vec3));
    std::memcpy(triangles, quadTriangles, 2 * sizeof(CTriangleIndices));
    return WeldAndCheck();
}

bool CNavMesh::CreateDefault() {
    const Vec3 square[4] = {{-10.0f, -10.0f, 0.0f}, {-10.0f, 10.0f, 0.0f}, {10.0f, 10.0f, 0.0f}, {10.0f, -10.0f, 0.0f}};
    // Both triples run counter-clockwise from above and share the diagonal 0-2. WeldAndCheck
    // therefore makes triangle 1 the neighbour of triangle 0 across edge 0, and triangle 0 that of
    // triangle 1 across edge 2; the other four edges are border.
    const uint16_t corners[6] = {0, 2, 1, 0, 3, 2};
    return CreateFromQuad(square, corners);
}

void CNavMesh::GetTriangleVertices(uint16_t triangle, Vec3 out[3]) const {
    // No range check: the index must be below triangleCount, so kNoTriangle must be filtered out
    // by the caller.
    const CTriangleIndices& corners = triangles[triangle];
    out[0] = vertices[corners.index[0]];
    out[1] = vertices[corners.index[1]];
    out[2] = vertices[corners.index[2]];
}

void ReportNavmeshError(Ptr<CFileWriterContainer>& log, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    CrtVsnprintfWhole(message, sizeof(message), format, args);
    va_end(args);

    char text[512];
    CrtSnprintfWhole(text, sizeof(text), "NAVMESH ERROR!\n%s", message);
    ShowMessageBox(text, iq::os::MessageBoxIcon::Warning, "Warning!", "");

    // If opening fails, the box has still been shown and the next report tries again.
    if (!log) {
        log = g_fileSystem->OpenFileForWriting("navmesh_errors.log");
    }
    if (log) {
        // Passed through "%s" because the message is already formatted; a percent sign in it must
        // not be read as a new conversion.
        FilePrintf(log, "%s", message);
    }
}

}  // namespace PathLib
