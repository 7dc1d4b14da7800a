// Test support: navigation meshes built in memory (grids with holes, stacked floors).
#pragma once

#include <functional>
#include <vector>

#include "pathlib/PathMemory.h"
#include "pathlib/navmesh/NavMesh.h"

namespace NavTestSupport {

struct MeshData {
    std::vector<Vec3> vertices;
    std::vector<uint16_t> triangles;  // three corners each, counter-clockwise from above
};

// Fills an empty mesh and derives the rest, as a load does.
inline bool BuildMesh(PathLib::CNavMesh& mesh, const MeshData& data) {
    mesh.Clear();
    mesh.vertexCount = uint16_t(data.vertices.size());
    mesh.triangleCount = uint16_t(data.triangles.size() / 3);
    mesh.vertices = PathLib::AllocRecords<Vec3>(mesh.vertexCount, MEMTAG_DEFAULT);
    mesh.triangles = PathLib::AllocRecords<PathLib::CTriangleIndices>(mesh.triangleCount, MEMTAG_DEFAULT);
    mesh.neighbours = PathLib::AllocRecords<PathLib::CTriangleIndices>(mesh.triangleCount, MEMTAG_DEFAULT);
    for (size_t i = 0; i < data.vertices.size(); ++i) mesh.vertices[i] = data.vertices[i];
    for (size_t t = 0; t < data.triangles.size() / 3; ++t) {
        for (int k = 0; k < 3; ++k) mesh.triangles[t].index[k] = data.triangles[3 * t + k];
    }
    return mesh.WeldAndCheck();
}

// Unit squares (x0 + i, y0 + j) for i < nx, j < ny at height z, each cut along its diagonal from (i, j) to
// (i + 1, j + 1); cells for which `skip` answers true are left out. Appends to `data`.
inline void AddGrid(MeshData& data, int nx, int ny, float x0, float y0, float z,
                    const std::function<bool(int, int)>& skip = nullptr) {
    const uint16_t base = uint16_t(data.vertices.size());
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) data.vertices.push_back(Vec3{x0 + float(i), y0 + float(j), z});
    }
    auto at = [&](int i, int j) { return uint16_t(base + j * (nx + 1) + i); };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            if (skip && skip(i, j)) continue;
            data.triangles.insert(data.triangles.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            data.triangles.insert(data.triangles.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
}

}  // namespace NavTestSupport
