// libFuzzer entry for the .navmesh reader: any bytes must load or fail without a fault, and what loads must
// answer queries.
#include <cstddef>
#include <cstdint>

#include "core/FileSystem.h"
#include "pathlib/navmesh/NavMesh.h"
#include "platform/os/MessageBox.h"

namespace NavMeshReaderFuzzLocal {

void SwallowBox(iq::os::MessageBoxIcon, const char*, const char*) {}

}  // namespace NavMeshReaderFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace NavMeshReaderFuzzLocal;
    static const bool quiet = (iq::os::SetMessageBoxRecorder(SwallowBox), true);
    (void)quiet;
    g_fileSystem->RegisterMemoryFile("fuzz.navmesh", data, int(size));
    PathLib::CNavMesh mesh;
    if (mesh.Read("fuzz.navmesh") && mesh.triangleCount > 0) {
        // Query around the first and last triangles, so walks cross whatever adjacency the file made.
        for (uint16_t t : {uint16_t(0), uint16_t(mesh.triangleCount - 1)}) {
            Vec3 v[3];
            mesh.GetTriangleVertices(t, v);
            const Vec3 centre{(v[0].x + v[1].x + v[2].x) / 3, (v[0].y + v[1].y + v[2].y) / 3,
                              (v[0].z + v[1].z + v[2].z) / 3};
            Vec3 out{};
            Vec3 other{};
            float h = 0;
            mesh.GetHeightNear(centre, h);
            mesh.IsCircleOnMesh(centre, 1.0f);
            mesh.IsSegmentOnMesh(centre, v[1], 0);
            mesh.IsSweptSegmentOnMesh(centre, 0.5f, 0, v[2]);
            mesh.FindTriangleAlongSegment(centre, Vec2{v[2].x + 1, v[2].y - 1});
            mesh.FindClosestBorderPoint(centre, 2.0f, out);
            mesh.FindClosestBorderPointAhead(Vec2{1, 0}, centre, 2.0f, out);
            mesh.FindClosestBorderPointsToSegment(centre, Vec2{v[0].x, v[0].y}, 1.0f, out, other);
            mesh.FindClosestEdgePointInBox(centre, 1.0f, out);
        }
    }
    g_fileSystem->UnregisterMemoryFile("fuzz.navmesh");
    return 0;
}
