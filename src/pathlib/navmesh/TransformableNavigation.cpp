// Moving-platform navigation: the transformable triangle tree, transformed mesh copies, and loading, placing
// and merging a platform's navigation into the live one.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/MemoryManager.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/GraphGenerator.h"
#include "pathlib/astarpathfinding/GraphModyficator.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/BinTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

// Lets navigation built in a platform's own frame serve wherever the platform now stands. Loading
// fills the platform mesh and wraps its triangle tree, copying rebuilds the live mesh from it, and
// each new pose then refreshes the live vertices, box and graphs. The live mesh shares the
// platform's tree by pointer, so vertices are carried out to the world by the matrix while tree
// queries are carried back by its inverse. Points are multiplied as rows: elements 0-2, 4-6 and
// 8-10 are the axes and 12-14 the translation.
Vec3 TransformPoint(const float* m, const Vec3& p) {
    return Vec3{p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

namespace TransformableNavigationLocal {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A box given by its corners, carried by a matrix: the centre transformed, the half extents by the
// absolute values of the 3 x 3 part.
void TransformBox(const float* m, const float inMin[3], const float inMax[3], float outMin[3], float outMax[3]) {
    const Vec3 centre{(inMin[0] + inMax[0]) * 0.5f, (inMin[1] + inMax[1]) * 0.5f, (inMin[2] + inMax[2]) * 0.5f};
    const float half[3] = {(inMax[0] - inMin[0]) * 0.5f, (inMax[1] - inMin[1]) * 0.5f, (inMax[2] - inMin[2]) * 0.5f};
    const Vec3 c = TransformPoint(m, centre);
    const float cc[3] = {c.x, c.y, c.z};
    for (int j = 0; j < 3; ++j) {
        // Absolute values keep the extent positive whatever the turn. With half extents (2, 1, 0)
        // and a quarter turn about z, x gets 2 * 0 + 1 * 1 = 1 and y gets 2 * 1 + 1 * 0 = 2. The
        // result encloses the turned box and can be larger than it.
        const float h =
            half[0] * std::fabs(m[0 * 4 + j]) + half[1] * std::fabs(m[1 * 4 + j]) + half[2] * std::fabs(m[2 * 4 + j]);
        outMin[j] = cc[j] - h;
        outMax[j] = cc[j] + h;
    }
}

}  // namespace TransformableNavigationLocal

// --- CTransformableBinTree ---

CTransformableBinTree::CTransformableBinTree(CBinTree* wrapped, const CNavMesh* platform)
    : tree(wrapped), mesh(platform) {
    // Until the first SetTransform, queries pass through unchanged.
    std::memcpy(inverse, TransformableNavigationLocal::kIdentity, sizeof(inverse));
    for (int i = 0; i < 3; ++i) {
        boxMin[i] = wrapped ? wrapped->boxMin[i] : 0.0f;
        boxMax[i] = wrapped ? wrapped->boxMax[i] : 0.0f;
    }
    isLeaf = 0;
}

// The wrapper owns the tree it wraps, so deleting the wrapper frees both.
CTransformableBinTree::~CTransformableBinTree() { delete tree; }

// The mesh passed in is ignored: the wrapped tree was built on the platform's local vertices, so
// it is searched with the platform mesh. Triangle numbers still fit the live copy, which takes
// over the triangle array in the same order.
uint16_t CTransformableBinTree::FindTriangle(float x, float y, float zMin, float zMax, const CNavMesh&) const {
    if (!tree || !mesh) return kNoTriangle;
    const Vec3 local = TransformPoint(inverse, Vec3{x, y, 0.0f});
    // The point is carried over at z = 0, so local.z is the shift for the height range. For an
    // unturned platform at height 100 it is -100, and the range 90 to 110 becomes -10 to 10. The
    // open ends are passed on untouched so that they stay exactly the limit values.
    const float low = zMin == -FLT_MAX ? zMin : local.z + zMin;
    const float high = zMax == FLT_MAX ? zMax : local.z + zMax;
    return tree->FindTriangle(local.x, local.y, low, high, *mesh);
}

bool CTransformableBinTree::ContainsTriangle(uint16_t triangle) const {
    return tree && tree->ContainsTriangle(triangle);
}

void CTransformableBinTree::CollectTrianglesInBox(const float queryMin[3], const float queryMax[3], TTriangleList& out,
                                                  const CNavMesh&) const {
    if (!tree || !mesh) return;
    float localMin[3], localMax[3];
    // The local box encloses the turned query box, so it can also take in triangles that the query
    // itself does not touch.
    TransformableNavigationLocal::TransformBox(inverse, queryMin, queryMax, localMin, localMax);
    tree->CollectTrianglesInBox(localMin, localMax, out, *mesh);
}

void CTransformableBinTree::SetTransform(const float* w) {
    // The inverse of a rigid matrix: the rotation transposed, the translation taken back through it.
    for (int i = 0; i < 3; ++i) {
        // Transposing inverts the rotation only while the axes are of unit length and at right
        // angles; a scaled matrix would give a wrong inverse.
        for (int j = 0; j < 3; ++j) inverse[i * 4 + j] = w[j * 4 + i];
        inverse[i * 4 + 3] = 0.0f;
    }
    // Uses the rotation just written, so it must follow the loop above. For a quarter turn about z
    // with x axis (0,1,0) and translation (10,0,0), the inverse translation is (0,10,0), which
    // takes the world point (10,0,0) back to the local origin.
    for (int j = 0; j < 3; ++j)
        inverse[12 + j] = -(w[12] * inverse[0 * 4 + j] + w[13] * inverse[1 * 4 + j] + w[14] * inverse[2 * 4 + j]);
    inverse[15] = 1.0f;
}

// --- Transformed mesh copies ---

bool CNavMesh::CopyTransformed(const CNavMesh& source, const float* matrix) {
    Clear();
    const uint32_t v = source.vertexCount, t = source.triangleCount;
    vertices = AllocRecords<Vec3>(v, MEMTAG_DEFAULT);
    triangles = AllocRecords<CTriangleIndices>(t, MEMTAG_DEFAULT);
    neighbours = AllocRecords<CTriangleIndices>(t, MEMTAG_DEFAULT);
    normals = AllocRecords<Vec3>(t, MEMTAG_DEFAULT);
    triangleStamps = AllocZeroedRecords<uint16_t>(t, MEMTAG_DEFAULT);
    // A null array is a failure only when its count is not zero, so an empty source mesh can be
    // copied.
    if ((v && !vertices) || (t && (!triangles || !neighbours || !normals || !triangleStamps))) {
        Clear();
        return false;
    }
    vertexCount = source.vertexCount;
    triangleCount = source.triangleCount;
    for (uint32_t i = 0; i < v; ++i) vertices[i] = TransformPoint(matrix, source.vertices[i]);
    if (t) {
        std::memcpy(triangles, source.triangles, sizeof(CTriangleIndices) * t);
        std::memcpy(neighbours, source.neighbours, sizeof(CTriangleIndices) * t);
        std::memcpy(normals, source.normals, sizeof(Vec3) * t);
    }
    boxMin = source.boxMin;
    boxMax = source.boxMax;
    // Shared, not copied: the platform stays the owner, and this pointer must be taken back before
    // the copy is cleared.
    tree = source.tree;
    // The stamps start at zero, so with 1 as the current stamp no triangle counts as visited yet.
    walkStamp = 1;
    return true;
}

// Starts from the source's local vertices on each call, never from its own last result, so
// rounding errors do not build up as the platform moves. The smaller count bounds the loop should
// the meshes differ.
void CNavMesh::UpdateTransform(const CNavMesh& source, const float* matrix) {
    const uint32_t v = vertexCount < source.vertexCount ? vertexCount : source.vertexCount;
    for (uint32_t i = 0; i < v; ++i) vertices[i] = TransformPoint(matrix, source.vertices[i]);
    const float inMin[3] = {source.boxMin.x, source.boxMin.y, source.boxMin.z};
    const float inMax[3] = {source.boxMax.x, source.boxMax.y, source.boxMax.z};
    float outMin[3], outMax[3];
    TransformableNavigationLocal::TransformBox(matrix, inMin, inMax, outMin, outMax);
    boxMin = Vec3{outMin[0], outMin[1], outMin[2]};
    boxMax = Vec3{outMax[0], outMax[1], outMax[2]};
}

bool CNavMesh::WrapTreeForTransform() {
    // Passing this ties the wrapper to the platform mesh, so a live mesh sharing the tree still
    // gets its queries answered from these local vertices. The mesh must therefore outlive that
    // sharing.
    CTransformableBinTree* wrapper = new CTransformableBinTree(tree, this);
    if (!wrapper) {
        delete tree;
        tree = nullptr;
        return false;
    }
    tree = wrapper;
    return true;
}

// --- Platform navigation ---

bool CNavMesh::LoadTransformable(CTransformableNavmesh& record, const String& baseName) {
    if (!record.mesh) {
        // Unlike the level's mesh (tagged "path" by its class), the platform's is counted under the default tag.
        void* block = g_memoryManager->Alloc(sizeof(CNavMesh), MEMTAG_DEFAULT);
        if (!block) return false;
        record.mesh = new (block) CNavMesh;
    }
    CNavMesh& mesh = *record.mesh;
    if (!record.loaded) {
        record.loaded = 1;
    } else {
        // No live copy shares the tree now (the manager takes it back first), so it goes with the mesh.
        mesh.occluderGrid.ClearShapes(true);
        mesh.occluderGrid.Clear(true);
        mesh.DestroyGraphs();
        mesh.Clear();
    }
    // A missing mesh file is not an error: a default mesh takes its place, and the grid is
    // initialised if that has not happened yet.
    if (!mesh.LoadFile(baseName)) {
        mesh.CreateDefault();
        if (!mesh.occluderGrid.initialised) mesh.occluderGrid.Init();
    }
    // Without stored waypoints the graphs are generated for a single radius, 0.75.
    if (!CNavGraph::LoadWaypointsFile(mesh, baseName)) {
        CGraphGeneratorSettings settings;
        settings.radii.Add(0.75f);
        mesh.GenerateGraphs(settings);
    }
    for (uint32_t i = 0; i < mesh.graphCount; ++i) mesh.graphs[i]->UpdateComponents();
    // Wrapped last, so all the loading and graph building above works on the plain tree in local
    // coordinates. Each load wraps once; a second call would put a wrapper around a wrapper.
    return mesh.WrapTreeForTransform();
}

void CNavMesh::SetTransformFromPose(CTransformableNavmesh* record, const Vec3& position, const Vec4& q) {
    if (!record) return;
    record->position = position;
    record->orientation = q;
    float* m = record->matrix;
    // The scalar part comes first, in q.x, and the quaternion must be of unit length. (1,0,0,0)
    // gives the identity; (0.7071, 0, 0, 0.7071) gives a first row of (0,-1,0) and a second of
    // (1,0,0).
    const float q0 = q.x, q1 = q.y, q2 = q.z, q3 = q.w;
    const float rows[16] = {1 - 2 * (q2 * q2 + q3 * q3),
                            2 * (q1 * q2 - q0 * q3),
                            2 * (q1 * q3 + q0 * q2),
                            0,
                            2 * (q1 * q2 + q0 * q3),
                            1 - 2 * (q1 * q1 + q3 * q3),
                            2 * (q2 * q3 - q0 * q1),
                            0,
                            2 * (q1 * q3 - q0 * q2),
                            2 * (q2 * q3 + q0 * q1),
                            1 - 2 * (q1 * q1 + q2 * q2),
                            0,
                            position.x,
                            position.y,
                            position.z,
                            1};
    std::memcpy(m, rows, sizeof(rows));
    // The pose and matrix are stored even for a platform that is not enabled; only the tree and
    // the live mesh wait for it.
    if (record->enabled && record->mesh && record->mesh->tree) {
        record->mesh->tree->SetTransform(m);
        // The result is not needed: if the live mesh is not a copy of this platform by its counts,
        // it is left as it was.
        if (CNavMesh* live = CPathfindManager::GetNavMesh()) UpdateTransformed(*live, *record->mesh, m);
    }
}

bool CNavMesh::CopyFromTransformable(CNavMesh& live, CNavMesh& platform, const float* matrix) {
    // Occluders and modificators are withdrawn first, while the graphs they were applied to still
    // exist.
    live.occluderGrid.WithdrawAllOccluders();
    for (CModificatorEntry& entry : live.modificators) entry.modificator->Remove(live);
    if (live.tree == platform.tree) live.tree = nullptr;  // a copy made before: the tree is the platform's
    live.Clear();
    live.DestroyGraphs();
    if (!live.CopyTransformed(platform, matrix)) return false;
    float radii[kMaxGraphs];
    for (uint32_t i = 0; i < platform.graphCount; ++i) radii[i] = platform.graphs[i]->radius;
    if (platform.graphCount > 0 && !live.CreateGraphs(platform.graphCount, radii)) return false;
    bool ok = true;
    // The copy stands before "&& ok", so the remaining graphs are still copied after one has
    // failed.
    for (uint32_t i = 0; i < platform.graphCount; ++i)
        ok = live.graphs[i]->CopyTransformed(*platform.graphs[i], matrix) && ok;
    return ok;
}

// Compares all counts before writing anything, so a mismatch leaves the live mesh untouched. Equal
// counts are taken as the sign that it is a copy of this platform; the contents are not compared.
bool CNavMesh::UpdateTransformed(CNavMesh& live, const CNavMesh& platform, const float* matrix) {
    if (live.graphCount != platform.graphCount || live.vertexCount != platform.vertexCount) return false;
    for (uint32_t i = 0; i < live.graphCount; ++i) {
        if (live.graphs[i]->nodes.Count() != platform.graphs[i]->nodes.Count() ||
            live.graphs[i]->links.Count() != platform.graphs[i]->links.Count())
            return false;
    }
    live.UpdateTransform(platform, matrix);
    for (uint32_t i = 0; i < live.graphCount; ++i) live.graphs[i]->Transform(*platform.graphs[i], matrix);
    return true;
}

}  // namespace PathLib
