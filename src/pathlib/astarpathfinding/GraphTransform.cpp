// PathLib::CNavGraph: transformed copies of a platform's graph and moving them in place.
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/BinTree.h"

namespace PathLib {

// Copies a graph's geometry through a matrix into this graph. CopyTransformed builds nodes and
// links anew from the source, while Transform only moves existing nodes, pairing them by index and
// refusing when the counts differ. Both rebuild the node tree after the positions are written,
// because it is built from the nodes, and both raise the revision even when that build fails.
bool CNavGraph::Transform(const CNavGraph& source, const float* matrix) {
    if (nodes.Count() != source.nodes.Count()) return false;
    for (uint32_t i = 0; i < nodes.Count(); ++i) nodes[i].position = TransformPoint(matrix, source.nodes[i].position);
    const bool built = BuildNodeTree();
    ++revision;
    return built;
}

bool CNavGraph::CopyTransformed(const CNavGraph& source, const float* matrix) {
    ReleaseArray(nodes);
    ReleaseArray(links);
    const uint32_t nodeCount = source.nodes.Count(), linkCount = source.links.Count();
    // Both arrays reach their final size before any pointer is taken: the node loop stores
    // addresses of links whose records are filled only afterwards.
    if (!nodes.Reserve(nodeCount) || !links.Reserve(linkCount) || !nodes.Resize(nodeCount) ||
        !links.Resize(linkCount)) {
        ReleaseArray(nodes);
        ReleaseArray(links);
        return false;
    }
    bool ok = true;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const CPathNode& from = source.nodes[i];
        CPathNode& node = nodes[i];
        node.id = from.id;
        node.flags = from.flags;
        node.component = from.component;
        node.parent = nullptr;
        node.g = node.f = 0.0f;
        node.openStamp = node.goalStamp = 0;
        node.position = TransformPoint(matrix, from.position);
        node.links.Resize(0);
        for (const CPathLink* link : from.links) {
            // Links of node sets live only in the source's blocks; the copy has none of them.
            CPathLink* own = link ? GetLinkById(link->id) : nullptr;
            if (own && !node.links.Add(own)) ok = false;
        }
    }
    // Ends are looked up by id, so each link joins this graph's nodes and not the source's.
    for (uint32_t j = 0; j < linkCount; ++j) {
        const CPathLink& from = source.links[j];
        CPathLink& link = links[j];
        link.id = from.id;
        link.flags = from.flags;
        link.length = from.length;
        link.extraCost = 0.0f;
        link.nodeA = from.nodeA ? GetNodeById(from.nodeA->id) : nullptr;
        link.nodeB = from.nodeB ? GetNodeById(from.nodeB->id) : nullptr;
    }
    // The build stands first so that it runs even after a link list could not grow.
    ok = BuildNodeTree() && ok;
    ++revision;
    return ok;
}

}  // namespace PathLib
