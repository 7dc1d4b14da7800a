// PathLib::CNavGraph: the waypoint graph of one agent size class, its element records, node sets and the
// .waypoints reader.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/String.h"
#include "core/Vec.h"
#include "pathlib/PathMemory.h"

// A level has one graph per agent size class (at most four), owned by the navigation mesh. Nodes and links
// read from a file or generated live by value in the graph's arrays and their ids are their indexes; nodes
// and links added at run time live in node sets and have the id (block id << 16) | index in the set. Links
// are undirected and nodes list every link that touches them, so whenever the link array moves every node's
// pointers move with it.
//
// Files are outside input: the reader checks every count, index and number and fails the load as a missing
// file does (no graph is left with half-read data), after one "Warning!" box that names the file and the
// fault. Single-threaded, like all of navigation.

class IFile;

namespace PathLib {

class CAstarSearch;
class CNavFileReader;
struct CPathRequest;
struct CReachRequest;
class CNavGraph;
class CNavMesh;
class CNodeKdTree;
struct CGraphGeneratorSettings;
class CPathLink;

// Flag bits shared by nodes and links; bits the engine does not know are kept as read.
enum EGraphElementFlags : uint32_t {
    GRAPH_ELEMENT_REMOVED = 0x1,
    GRAPH_ELEMENT_WALKABLE = 0x4,
    GRAPH_ELEMENT_BLOCKED = 0x8,
    GRAPH_ELEMENT_IN_NODE_SET = 0x10,
    GRAPH_ELEMENT_META = 0x20,
    GRAPH_ELEMENT_CUSTOM = 0x40,
    GRAPH_ELEMENT_BLOCKED_OTHER = 0x80,
};

struct CGraphElement {
    uint32_t id = 0;
    uint32_t flags = 0;
};

struct CPathNode : CGraphElement {
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)

    // Search record, owned by A*.
    CPathNode* parent = nullptr;
    float g = 0.0f;
    float f = 0.0f;
    uint32_t openStamp = 0;
    uint32_t goalStamp = 0;
    // Where the node was last placed in the open list: a hint, trusted only when that slot holds the node.
    uint32_t openIndex = 0;

    // --- Link list primitives (GraphEditing.cpp); each keeps both ends of a link consistent ---
    // False when the list cannot grow.
    bool AttachLink(CPathLink* link);
    // Erases the first occurrence, keeping the order; nothing when absent.
    void RemoveLink(CPathLink* link);
    // Overwrites the first occurrence of `from` with `to`.
    void ReplaceLink(CPathLink* from, CPathLink* to);
    // The first link whose far end is `other`, or null.
    CPathLink* FindLinkTo(const CPathNode* other) const;
    // Flags the node and each of its links removed.
    void Disable();
    // Flags every link removed, takes it out of the far end's list, nulls its ends; the list ends empty.
    void DetachAllLinks();
    // Makes `other` the end of every link of this node in this node's place.
    void RepointLinks(CPathNode* other);

    Vec3 position{0.0f, 0.0f, 0.0f};
    // Every link that touches the node, in the order they were attached.
    TDynArray<CPathLink*, TaggedAllocator<MEMTAG_PATH>> links;
    // Connectivity component: 0 not assigned yet, -1 blocked.
    int16_t component = 0;
};

class CPathLink : public CGraphElement {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)

    // The far end seen from `node`.
    CPathNode* GetOther(const CPathNode* node) const { return nodeA == node ? nodeB : nodeA; }
    // Sets both ends and the length to their straight distance.
    void SetEnds(CPathNode* a, CPathNode* b);
    void UpdateLength();
    // Replaces nodeA when it is `from`, else nodeB.
    void ReplaceEnd(const CPathNode* from, CPathNode* to);
    // Takes the link out of both ends' lists and nulls the ends (when it has ends).
    void Detach();

    float length = 0.0f;
    CPathNode* nodeA = nullptr;
    CPathNode* nodeB = nullptr;
    float extraCost = 0.0f;
};

// A block of run-time nodes and links registered with one graph under a block id.
class CNodeSet {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)

    virtual ~CNodeSet();
    // Frees every node (with its link list) and every link (custom ones through their own destructor); both
    // lists become empty.
    void Clear();
    // A new link of the set between two of the graph's nodes, attached to both: id (block id << 16) | index,
    // flags | 0x30, the straight length. CreateMetaLink makes it the record of a CMetaLink of kind -1. Null
    // when memory ran out.
    static CPathLink* CreateLink(CNodeSet* set, CNavGraph& graph, CPathNode* a, CPathNode* b, uint32_t flags);
    static CPathLink* CreateMetaLink(CNodeSet* set, CNavGraph& graph, CPathNode* a, CPathNode* b, uint32_t flags);

    TDynArray<CPathNode*> nodes;
    TDynArray<CPathLink*> links;
    uint16_t blockId = 0;
};

class CNavGraph {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_PATH)

    // One entry of the block table, kept ascending by key.
    struct CBlockEntry {
        uint32_t key;
        CNodeSet* set;
    };

    // An empty graph in slot `sizeIndex` of the mesh. Check IsValid: the search state may not have been made.
    CNavGraph(CNavMesh* owner, uint32_t sizeIndex, uint32_t serial, float radius);
    // Node sets still registered are emptied, not deleted: they belong to whoever made them.
    ~CNavGraph();
    CNavGraph(const CNavGraph&) = delete;
    CNavGraph& operator=(const CNavGraph&) = delete;

    bool IsValid() const { return search != nullptr; }

    // Reads "<baseName>.waypoints" into the mesh's graph table. False for a missing file (silently) and for
    // a damaged one (after a warning box); a version other than 3 or more than four graphs leaves the table
    // alone, a later fault leaves it empty.
    static bool LoadWaypointsFile(CNavMesh& mesh, const String& baseName);
    // The same over an open file; `fileName` names it in the warning box.
    static bool LoadWaypointsFrom(CNavMesh& mesh, IFile& file, const String& fileName);

    // Reads one graph block. On failure the graph is left empty and `fault` says what was wrong.
    bool Read(CNavFileReader& in, String& fault);

    // --- Search and connectivity (AstarSearch.cpp) ---
    // The cheapest chain from the request's start to its goal over links that pass its masks: true with
    // `path` filled (start first), false with `path` untouched. The open list is empty afterwards.
    bool FindPath(CAstarSearch& searchState, CPathRequest& request);
    // Which targets the last target reaches; true when every target was reached.
    bool FindReachable(CAstarSearch& searchState, CReachRequest& request);
    // Labels every node the start reaches over walkable, unblocked links with the id (the start is labelled
    // by the caller).
    void FillComponent(CPathNode* start, int16_t componentId);
    // Full labelling of the graph's own nodes; nothing while componentsValid is set.
    void UpdateComponents();
    // Incremental labelling of the nodes in changedNodes after edits.
    void UpdateChangedComponents();

    // --- Editing (GraphEditing.cpp) ---
    // Appends a node when the array has spare room (it never grows here: reserve first); null when full.
    CPathNode* AddNode(const Vec3& position, uint32_t flags);
    // Appends a link between two nodes. A full array shows "OUT OF LINKS ARRAY!" and grows (to twice the
    // node count, or geometrically when that gives no room); null only when memory runs out.
    CPathLink* AddLink(CPathNode* a, CPathNode* b, uint32_t flags);
    // Grows the node array to the capacity, moving every link end, the change list and the node tree along.
    bool ReserveNodes(uint32_t capacity);
    // Grows the link array to the capacity, moving every node's link pointers along.
    bool ReserveLinks(uint32_t capacity);
    // Re-joins a link to new ends with new flags; its extra cost stays.
    bool RelinkLink(CPathLink* link, CPathNode* a, CPathNode* b, uint32_t flags);
    // Fixed-capacity appends without change tracking; null when the array is full.
    CPathNode* AddCutNode(const Vec3& position, uint32_t flags);
    CPathLink* AddCutLink(CPathNode* a, CPathNode* b, uint32_t flags);
    // Records a touched node in changedNodes (sorted by id, once) while componentsValid is set.
    void TrackChange(CPathNode* node);

    // Node sets: registration hands out the next block id.
    bool RegisterNodeSet(CNodeSet* set);
    // Detaches every link of the set's nodes, takes them out of the node tree and drops the block id.
    void UnregisterNodeSet(CNodeSet* set);
    CPathNode* AddNodeToSet(CNodeSet* set, const Vec3& position, uint32_t flags);
    // `oneWay` attaches the link to its first end only.
    CPathLink* AddLinkToSet(CNodeSet* set, CPathNode* a, CPathNode* b, uint32_t flags, bool oneWay = false);

    // Links a node a modificator added to the first four graph nodes within 10 units (on every axis) that it
    // can reach straight with the graph's radius, none of the set's own; the links go to the set.
    void ConnectToNearbyNodes(CNodeSet* set, CPathNode* node);

    // --- Generation from the mesh (GraphGeneration.cpp) ---
    // Clears the graph and makes a node on every triangle, links across shared edges, moves nodes onto
    // accessible ground and splits links longer than 10 units. True.
    bool Generate(const CGraphGeneratorSettings& settings);
    void FixNodePositions();
    void SubdivideLinks();
    // Sends every unwalkable link between accessible ends around what blocks it.
    void RerouteLinks();
    // Appends to `points` (at most kMaxDetourPoints) the floor points that lead from a to b around every
    // blocker of the graph's radius; false when no way was found.
    bool FindDetour(const Vec3& a, const Vec3& b, TDynArray<Vec3>& points);
    static constexpr uint32_t kMaxDetourPoints = 128;

    // --- Walkability (GraphWalkability.cpp): line tests of the graph's size class and radius ---
    // Sets or clears link flag 0x4 from whether the graph's circle can move along it.
    void UpdateLinkWalkable(CPathLink* link);
    // Updates every plain link of the node, then node flag 0x4 = any of its links walkable.
    void UpdateNodeWalkable(CPathNode* node);
    // Re-tests the links near the box (an occluder was added, moved or removed); revision + 1.
    void UpdateWalkabilityInBox(const Vec3& boxMin, const Vec3& boxMax);
    // The mesh flags of this graph's tests.
    uint32_t GetQueryFlags() const { return 0x100u << sizeIndex; }

    // --- Transformed copies (GraphTransform.cpp) ---
    // Node i moves to the source's node i transformed; the tree is rebuilt and the revision grows. False
    // (nothing changed) when the node counts differ.
    bool Transform(const CNavGraph& source, const float* matrix);
    // Becomes a copy of the source's own nodes and links with positions transformed; link-list entries whose
    // link this graph does not have are left out. False when memory ran out.
    bool CopyTransformed(const CNavGraph& source, const float* matrix);

    // Drops every node and link flagged removed, renumbers ids to indexes and repairs every pointer.
    void Compact();

    // Frees the node tree, the node and link arrays and every node's link list, clears every registered node
    // set and empties the block table, ready to be generated again.
    void Clear();
    // Rebuilds the node tree over the graph's own nodes; false when memory ran out.
    bool BuildNodeTree();

    // An id below 0x10000 indexes the graph's own arrays; a higher one goes through the block table. Null
    // when the index is past its list or the block is not registered.
    CPathNode* GetNodeById(uint32_t id);
    CPathLink* GetLinkById(uint32_t id);

    TDynArray<CPathNode, TaggedAllocator<MEMTAG_PATH>> nodes;
    TDynArray<CPathLink, TaggedAllocator<MEMTAG_PATH>> links;
    CNavMesh* owner;
    CNodeKdTree* nodeTree = nullptr;
    CAstarSearch* search = nullptr;
    uint32_t sizeIndex;
    uint32_t serial;
    uint32_t revision = 0;
    uint16_t lastBlockId = 0;
    TSortedIdTable<CBlockEntry, TaggedAllocator<MEMTAG_PATH>> blocks;
    float radius;
    uint16_t lastComponentId = 1;
    uint8_t componentsValid = 0;
    TDynArray<CPathNode*, TaggedAllocator<MEMTAG_PATH>> changedNodes;

private:
    // Frees the node tree and the link lists, and empties both arrays.
    void ReleaseElements();
};

}  // namespace PathLib
