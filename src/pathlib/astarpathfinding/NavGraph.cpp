// PathLib::CNavGraph: creation, the .waypoints reader, lookups by id, and the mesh's graph table.
#include "pathlib/astarpathfinding/NavGraph.h"

#include <cmath>
#include <cstdarg>

#include "core/CrtFormat.h"
#include "core/ErrorMessage.h"
#include "core/FileSystem.h"
#include "pathlib/NavFileReader.h"
#include "pathlib/astarpathfinding/AstarSearch.h"
#include "pathlib/astarpathfinding/CustomLink.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

namespace NavGraphLocal {

// Builds waypoint graphs from a .waypoints file and manages their lifetime. The loader checks the
// header, has the mesh create one graph per radius, then lets each graph read its own block from
// the same stream, in order; a fault in a block destroys the whole table. Reading turns the file's
// indexes into pointers within the graph's arrays and ends by building the node tree. Node sets
// are registered with a graph but owned elsewhere, so teardown empties them without deleting them.
constexpr uint16_t kWaypointsVersion = 3;

bool FailWaypointsLoad(const String& fileName, const char* fault) {
    const String text = String::Format("Waypoints \"%s\" cannot be loaded: %s.", fileName.c_str(), fault);
    ShowWarning(text.c_str());
    return false;
}

// The attribute makes the compiler check the arguments against the format string, as it does for
// printf.
String FormatFault(const char* format, ...) __attribute__((format(printf, 1, 2)));
String FormatFault(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    CrtVsnprintfWhole(text, sizeof(text), format, args);
    va_end(args);
    return String(text);
}

}  // namespace NavGraphLocal

CNodeSet::~CNodeSet() {
    Clear();
    ReleaseArray(nodes);
    ReleaseArray(links);
}

void CNodeSet::Clear() {
    for (CPathNode* node : nodes) {
        delete node;
    }
    for (CPathLink* link : links) {
        // CPathLink has no virtual destructor, so a link that belongs to a CCustomLink must be
        // deleted through that type.
        if (CCustomLink* custom = CCustomLink::FromLink(link)) {
            delete custom;
        } else {
            delete link;
        }
    }
    nodes.Resize(0);
    links.Resize(0);
}

CNavGraph::CNavGraph(CNavMesh* meshOwner, uint32_t slot, uint32_t serialNumber, float agentRadius)
    : owner(meshOwner), sizeIndex(slot), serial(serialNumber), radius(agentRadius) {
    // The search state can be missing afterwards, which is what IsValid reports.
    search = new CAstarSearch(this);
}

CNavGraph::~CNavGraph() {
    // The sets stay with their owners (a modificator keeps its set across level loads), but their nodes and
    // links are joined to this graph's nodes: emptied, they can no longer reach the freed ones.
    for (CBlockEntry& entry : blocks) {
        entry.set->Clear();
    }
    ReleaseElements();
    delete search;
}

// Shared by the destructor, Clear and a failed Read. Registered node sets are not touched here, so
// callers that free them do so themselves.
void CNavGraph::ReleaseElements() {
    delete nodeTree;
    nodeTree = nullptr;
    ReleaseArray(nodes);
    ReleaseArray(links);
    ReleaseArray(changedNodes);
    // The open list refers to nodes just freed, so it is emptied too. The search is null when its
    // creation failed and the half-made graph is being deleted.
    if (search) {
        search->open.Resize(0);
    }
}

void CNavGraph::Clear() {
    ReleaseElements();
    for (CBlockEntry& entry : blocks) {
        entry.set->Clear();
    }
    blocks.Resize(0);
    // Makes the next UpdateComponents label everything again.
    componentsValid = 0;
}

bool CNavGraph::BuildNodeTree() {
    if (!nodeTree) {
        nodeTree = new CNodeKdTree;
        if (!nodeTree) {
            return false;
        }
    }
    TDynArray<CPathNode*> items;
    // The tree is given pointers into the node array, so it has to be rebuilt whenever that array
    // moves. Without memory for the list the old contents are dropped, since they may refer to
    // nodes that are gone.
    if (!items.Resize(nodes.Count())) {
        nodeTree->Destroy();
        return false;
    }
    for (uint32_t i = 0; i < nodes.Count(); ++i) {
        items[i] = &nodes[i];
    }
    return nodeTree->Build(items.Data(), items.Count());
}

bool CNavGraph::Read(CNavFileReader& in, String& fault) {
    using NavGraphLocal::FormatFault;
    // Every failure leaves through here, so half-read nodes and links never outlive the call.
    auto fail = [this, &fault](const String& why) {
        fault = why;
        ReleaseElements();
        componentsValid = 0;
        return false;
    };

    uint16_t nodeCount = 0;
    uint16_t linkCount = 0;
    if (!in.U16(nodeCount) || !in.U16(linkCount)) {
        return fail("the file ends inside a graph header");
    }
    // Exact sizes; nodes pointing into the link array are set below, so moving the link block is harmless.
    if (!nodes.Resize(nodeCount) || !links.Resize(linkCount)) {
        return fail(FormatFault("no memory for %u nodes and %u links", unsigned(nodeCount), unsigned(linkCount)));
    }

    for (uint32_t i = 0; i < nodeCount; ++i) {
        CPathNode& node = nodes[i];
        // The file stores no ids; position in the array is the id, which GetNodeById depends on.
        node.id = i;
        node.parent = nullptr;
        node.g = node.f = 0.0f;
        node.openStamp = node.goalStamp = 0;
        node.component = 0;
        // One byte holds the count, so a node read from a file has at most 255 links.
        uint8_t linkTotal = 0;
        if (!in.U32(node.flags) || !in.F32(node.position.x) || !in.F32(node.position.y) || !in.F32(node.position.z) ||
            !in.U8(linkTotal)) {
            return fail(FormatFault("the file ends inside node %u", i));
        }
        if (!std::isfinite(node.position.x) || !std::isfinite(node.position.y) || !std::isfinite(node.position.z)) {
            return fail(FormatFault("node %u is not at a finite point", i));
        }
        if (!node.links.Resize(linkTotal)) {
            return fail(FormatFault("no memory for the links of node %u", i));
        }
        for (uint32_t k = 0; k < linkTotal; ++k) {
            uint16_t linkIndex = 0;
            if (!in.U16(linkIndex)) {
                return fail(FormatFault("the file ends inside node %u", i));
            }
            // With 5 links, indexes 0 to 4 pass. The address is taken before the link's own record
            // is read, which works because the array already has its full size.
            if (linkIndex >= linkCount) {
                return fail(FormatFault("node %u names link %u of %u", i, unsigned(linkIndex), unsigned(linkCount)));
            }
            node.links[k] = &links[linkIndex];
        }
    }

    for (uint32_t j = 0; j < linkCount; ++j) {
        CPathLink& link = links[j];
        link.id = j;
        uint16_t a = 0;
        uint16_t b = 0;
        if (!in.U32(link.flags) || !in.F32(link.length) || !in.U16(a) || !in.U16(b)) {
            return fail(FormatFault("the file ends inside link %u", j));
        }
        // A negative length would make a cycle that A* keeps improving for ever.
        if (!std::isfinite(link.length) || link.length < 0.0f) {
            return fail(FormatFault("link %u has the length %g", j, double(link.length)));
        }
        // Checked before the addresses are formed, so both ends lie inside the node array.
        if (a >= nodeCount || b >= nodeCount) {
            return fail(
                FormatFault("link %u joins nodes %u and %u of %u", j, unsigned(a), unsigned(b), unsigned(nodeCount)));
        }
        link.nodeA = &nodes[a];
        link.nodeB = &nodes[b];
        link.extraCost = 0.0f;
    }

    // The stored revision follows the links and replaces the graph's current one.
    if (!in.U32(revision)) {
        return fail("the file ends before a graph's revision");
    }
    componentsValid = 0;
    if (!BuildNodeTree()) {
        return fail("no memory for the node tree");
    }
    return true;
}

bool CNavGraph::LoadWaypointsFile(CNavMesh& mesh, const String& baseName) {
    const String fileName = String::Format("%s.waypoints", baseName.c_str());
    Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(fileName);
    // A missing file is not a fault: no warning is shown, and the mesh keeps its graphs.
    if (!reader || !reader->file->IsOpen()) {
        return false;
    }
    return LoadWaypointsFrom(mesh, *reader->file, fileName);
}

bool CNavGraph::LoadWaypointsFrom(CNavMesh& mesh, IFile& file, const String& fileName) {
    using NavGraphLocal::FailWaypointsLoad;
    CNavFileReader in(file);
    uint16_t version = 0;
    if (!in.U16(version)) {
        return FailWaypointsLoad(fileName, "the file ends inside its header");
    }
    if (version != NavGraphLocal::kWaypointsVersion) {
        return FailWaypointsLoad(fileName, NavGraphLocal::FormatFault("version %u is not %u", unsigned(version),
                                                                      unsigned(NavGraphLocal::kWaypointsVersion))
                                               .c_str());
    }
    uint8_t count = 0;
    if (!in.U8(count)) {
        return FailWaypointsLoad(fileName, "the file ends inside its header");
    }
    // Must come before the radii are read, because their array has room for kMaxGraphs values
    // only.
    if (count > kMaxGraphs) {
        return FailWaypointsLoad(
            fileName, NavGraphLocal::FormatFault("%u graphs, at most %u fit", unsigned(count), kMaxGraphs).c_str());
    }
    float radii[kMaxGraphs] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (!in.F32(radii[i])) {
            return FailWaypointsLoad(fileName, "the file ends inside its header");
        }
        if (!std::isfinite(radii[i])) {
            return FailWaypointsLoad(fileName, "an agent radius is not a finite number");
        }
    }

    // Creation destroys the mesh's present graphs first, so everything in the header is checked
    // before this point.
    if (!mesh.CreateGraphs(count, radii)) {
        return FailWaypointsLoad(fileName, "no memory for the graphs");
    }
    // Blocks carry no sizes or offsets: each one starts where the previous read stopped, so the
    // order cannot change. A fault in graph 2 also discards graphs 0 and 1.
    for (uint32_t i = 0; i < count; ++i) {
        String fault;
        if (!mesh.graphs[i]->Read(in, fault)) {
            mesh.DestroyGraphs();
            return FailWaypointsLoad(fileName, NavGraphLocal::FormatFault("graph %u: %s", i, fault.c_str()).c_str());
        }
    }
    // Leftover bytes mean the counts did not describe the file, so the graphs are rejected
    // although each was read without a fault.
    if (!in.AtEnd()) {
        mesh.DestroyGraphs();
        return FailWaypointsLoad(fileName, "data follows the last graph");
    }
    return true;
}

CPathNode* CNavGraph::GetNodeById(uint32_t id) {
    // Own nodes are found by position, without looking at the stored id. An id such as 0x20003
    // means block 2, index 3.
    if (id < 0x10000) {
        return id < nodes.Count() ? &nodes[id] : nullptr;
    }
    const CBlockEntry* entry = blocks.Find(id >> 16);
    if (entry == blocks.end()) {
        return nullptr;
    }
    const uint32_t index = id & 0xFFFF;
    return index < entry->set->nodes.Count() ? entry->set->nodes[index] : nullptr;
}

// Follows the same id scheme as GetNodeById. As the stored id is not consulted, CopyTransformed
// can call this before it has filled the links.
CPathLink* CNavGraph::GetLinkById(uint32_t id) {
    if (id < 0x10000) {
        return id < links.Count() ? &links[id] : nullptr;
    }
    const CBlockEntry* entry = blocks.Find(id >> 16);
    if (entry == blocks.end()) {
        return nullptr;
    }
    const uint32_t index = id & 0xFFFF;
    return index < entry->set->links.Count() ? entry->set->links[index] : nullptr;
}

bool CNavMesh::CreateGraphs(uint32_t count, const float* radii) {
    DestroyGraphs();
    if (count > kMaxGraphs) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The serial keeps counting across reloads, so a new graph in a reused slot can be told
        // from the one before.
        CNavGraph* graph = new CNavGraph(this, i, ++graphSerial, radii[i]);
        // One failure undoes the graphs already made, so the table is either complete or empty.
        if (!graph || !graph->IsValid()) {
            delete graph;
            DestroyGraphs();
            return false;
        }
        graphs[i] = graph;
        graphCount = i + 1;
    }
    return true;
}

void CNavMesh::DestroyGraphs() {
    // Walks the whole table whatever graphCount says; deleting an empty slot does nothing. Each
    // graph's destructor also empties the node sets registered with it.
    for (CNavGraph*& graph : graphs) {
        delete graph;
        graph = nullptr;
    }
    graphCount = 0;
}

}  // namespace PathLib
