// libFuzzer entry for the .occluder reader: any bytes must load or fail without a fault, and a shape that
// loads must make an occluder that answers queries.
#include <cstddef>
#include <cstdint>

#include "core/FileSystem.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/navmesh/NavMesh.h"
#include "pathlib/navmesh/Occluder.h"
#include "pathlib/navmesh/OccluderGrid.h"
#include "platform/os/MessageBox.h"

namespace OccluderShapeFuzzLocal {

void SwallowBox(iq::os::MessageBoxIcon, const char*, const char*) {}

}  // namespace OccluderShapeFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (iq::os::SetMessageBoxRecorder(OccluderShapeFuzzLocal::SwallowBox), true);
    (void)quiet;
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    g_fileSystem->RegisterMemoryFile("fuzz.occluder", data, int(size));
    // A tilted orientation on odd sizes takes the hull path as well.
    const Vec4 q = (size & 1) ? Vec4{0.9f, 0.3f, 0.1f, 0.2f} : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    const int32_t id = PathLib::CPathfindManager::CreateOccluder("fuzz", Vec3{1.0f, 2.0f, 0.0f}, false, q, 0);
    if (id >= 0) {
        PathLib::COccluder* occluder = mesh->occluderGrid.RemoveOccluder(uint32_t(id));
        if (occluder) {
            Vec3 a{0.5f, 0.5f, 0.5f};
            Vec3 b{3.0f, 4.0f, 0.5f};
            Vec3 onSegment{};
            Vec3 onOccluder{};
            Vec3 closest{};
            volatile bool free =
                occluder->IsSegmentFree(a, b) && occluder->IsCircleFree(a, 0.75f) && occluder->IsPointFree(b);
            volatile float d = occluder->GetSegmentDistance(a, b, 1.0f, onSegment, onOccluder) +
                               occluder->GetClosestEdgePoint(a, 5.0f, closest);
            (void)free;
            (void)d;
            delete occluder;
        }
    }
    mesh->occluderGrid.ClearShapes(true);
    g_fileSystem->UnregisterMemoryFile("fuzz.occluder");
    return 0;
}
