// libFuzzer entry for the .waypoints reader: any bytes must load or fail without a fault, and the graphs that
// load must hold only valid pointers.
#include <cstddef>
#include <cstdint>

#include "core/FileSystem.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"
#include "platform/os/MessageBox.h"

namespace WaypointsReaderFuzzLocal {

void SwallowBox(iq::os::MessageBoxIcon, const char*, const char*) {}

}  // namespace WaypointsReaderFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace WaypointsReaderFuzzLocal;
    static const bool quiet = (iq::os::SetMessageBoxRecorder(SwallowBox), true);
    (void)quiet;
    g_fileSystem->RegisterMemoryFile("fuzz.waypoints", data, int(size));
    PathLib::CNavMesh mesh;
    if (PathLib::CNavGraph::LoadWaypointsFile(mesh, "fuzz")) {
        float sum = 0;
        for (uint32_t g = 0; g < mesh.graphCount; ++g) {
            PathLib::CNavGraph& graph = *mesh.graphs[g];
            // Walk every pointer the file made; the sanitizer catches any that point astray.
            for (PathLib::CPathNode& node : graph.nodes) {
                for (PathLib::CPathLink* link : node.links) sum += link->GetOther(&node)->position.x + link->length;
            }
            for (PathLib::CPathLink& link : graph.links) sum += link.nodeA->position.y + link.nodeB->position.z;
            if (graph.nodes.Count() > 0) {
                graph.nodeTree->Remove(&graph.nodes[graph.nodes.Count() / 2]);
            }
        }
        volatile float sink = sum;
        (void)sink;
    }
    g_fileSystem->UnregisterMemoryFile("fuzz.waypoints");
    return 0;
}
