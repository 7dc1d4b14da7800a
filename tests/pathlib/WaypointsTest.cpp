// The .waypoints reader and graph lookups: records, ids, link lists, damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "NavFileWriter.h"
#include "pathlib/astarpathfinding/AstarSearch.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"

using namespace NavTestSupport;
using PathLib::CNavGraph;
using PathLib::CNavMesh;

namespace {

// Two graphs: a triangle of nodes with an unlisted link, and an empty one.
WaypointsFile TwoGraphs() {
    WaypointsFile f;
    // One radius for each graph, in the same order as the graphs below. Both values are exact in
    // float, so the tests can compare them with ==.
    f.radii = {0.5f, 1.25f};
    GraphBlock g;
    // Each node is its flags, x, y, z and the indexes of its links. Nodes 0 to 2 each list two
    // links, node 3 none.
    g.nodes = {{0x4, 0, 0, 0, {0, 2}}, {0x4 | 0x200, 3, 0, 1, {0, 1}}, {0x4, 0, 4, -1, {1, 2}}, {0x8, 9, 9, 9, {}}};
    // Each link is its flags, length and two node indexes. The lengths are 3, 5 and 4 although the
    // nodes also differ in z, and link 3 says 7 for nodes about 15.6 apart. A reader that worked
    // out lengths from positions would fail the comparison.
    g.links = {{0x4, 3.0f, 0, 1}, {0x4, 5.0f, 1, 2}, {0x4 | 0x1000, 4.0f, 2, 0}, {0x4, 7.0f, 3, 0}};
    g.revision = 17;
    f.graphs = {g, GraphBlock{{}, {}, 3}};
    return f;
}

bool Load(CNavMesh& mesh, const Bytes& bytes, const char* base = "level") {
    // The file is registered with its extension, while the loader is given the bare base name and
    // adds the extension itself. Messages name the full file, so tests that look for one pass
    // their own base.
    RegisterFile(std::string(base) + ".waypoints", bytes);
    return CNavGraph::LoadWaypointsFile(mesh, base);
}

// Checks the writer against bytes put down by hand. The other tests feed the reader with this
// writer, so without this a layout mistake shared by both would go unseen.
TEST(WaypointsTest, WriterProducesTheFileLayout) {
    WaypointsFile f;
    f.radii = {1.0f};
    f.graphs = {GraphBlock{{{0x4, 1.0f, 0, 0, {0}}}, {{0x4, 2.0f, 0, 0}}, 9}};
    // Values are little-endian: 1.0f is 0x3F800000 and appears as 00 00 80 3F. The version takes
    // two bytes but the graph count only one, so the header with one radius is 7 bytes long.
    const Bytes expected = {0x03, 0x00, 0x01, 0x00, 0x00, 0x80, 0x3F,  // version 3, one graph, radius 1
                            0x01, 0x00, 0x01, 0x00,                    // N 1, L 1
                            0x04, 0x00, 0x00, 0x00,                    // node flags
                            0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,        // one link: index 0
                            0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,  // link flags, length 2
                            0x00, 0x00, 0x00, 0x00,                          // nodes 0, 0
                            0x09, 0x00, 0x00, 0x00};                         // revision
    EXPECT_EQ(WriteWaypoints(f), expected);
}

TEST(WaypointsTest, ReadKeepsWhatWasWritten) {
    // Has to exist before the load, so that a message box raised while reading is caught.
    BoxRecorder boxes;
    CNavMesh mesh;
    const WaypointsFile f = TwoGraphs();
    ASSERT_TRUE(Load(mesh, WriteWaypoints(f)));
    EXPECT_TRUE(boxes.boxes().empty());
    ASSERT_EQ(mesh.graphCount, 2u);
    for (uint32_t gi = 0; gi < 2; ++gi) {
        SCOPED_TRACE(gi);
        CNavGraph& graph = *mesh.graphs[gi];
        const GraphBlock& block = f.graphs[gi];
        EXPECT_EQ(graph.radius, f.radii[gi]);
        EXPECT_EQ(graph.sizeIndex, gi);
        // Serials count from 1 in a fresh mesh, so graph 0 has serial 1 and graph 1 has serial 2.
        EXPECT_EQ(graph.serial, gi + 1);
        EXPECT_EQ(graph.owner, &mesh);
        EXPECT_EQ(graph.revision, block.revision);
        // Loading does not label components: the graph is marked as not valid and its nodes keep
        // component 0 until something labels them.
        EXPECT_EQ(graph.componentsValid, 0);
        ASSERT_EQ(graph.nodes.Count(), block.nodes.size());
        ASSERT_EQ(graph.links.Count(), block.links.size());
        for (uint32_t i = 0; i < graph.nodes.Count(); ++i) {
            const PathLib::CPathNode& node = graph.nodes[i];
            EXPECT_EQ(node.id, i);
            EXPECT_EQ(node.flags, block.nodes[i].flags);  // unknown bits kept
            EXPECT_EQ(node.position.x, block.nodes[i].x);
            EXPECT_EQ(node.position.z, block.nodes[i].z);
            EXPECT_EQ(node.component, 0);
            ASSERT_EQ(node.links.Count(), block.nodes[i].links.size());
            for (uint32_t k = 0; k < node.links.Count(); ++k) {
                // Link indexes from the file become pointers into this graph's own link array, so
                // the address is compared and not just the contents.
                EXPECT_EQ(node.links[k], &graph.links[block.nodes[i].links[k]]);
            }
            // A loaded node's id is its array index with no block number in the upper bits, so the
            // lookup goes to the graph's own nodes.
            EXPECT_EQ(graph.GetNodeById(i), &node);
        }
        for (uint32_t j = 0; j < graph.links.Count(); ++j) {
            const PathLib::CPathLink& link = graph.links[j];
            EXPECT_EQ(link.id, j);
            EXPECT_EQ(link.flags, block.links[j].flags);
            EXPECT_EQ(link.length, block.links[j].length);
            EXPECT_EQ(link.nodeA, &graph.nodes[block.links[j].nodeA]);
            EXPECT_EQ(link.nodeB, &graph.nodes[block.links[j].nodeB]);
            // Not part of the file's link record; it starts at zero.
            EXPECT_EQ(link.extraCost, 0.0f);
            EXPECT_EQ(graph.GetLinkById(j), &link);
        }
        ASSERT_NE(graph.nodeTree, nullptr);
        ASSERT_NE(graph.search, nullptr);
        EXPECT_EQ(graph.search->searchNumber, 0u);
    }
    // Link 3 names node 3 and node 0, yet neither lists it: link lists come from the node records alone.
    EXPECT_TRUE(mesh.graphs[0]->nodes[3].links.IsEmpty());
    // The empty graph has an empty node tree.
    EXPECT_EQ(mesh.graphs[1]->nodeTree->root, nullptr);
}

// An id holds a block number in its upper 16 bits and an index in the lower 16: (3 << 16) | 2 is
// 196610, entry 2 of block 3. Block 0 stands for the graph's own arrays, as in the test above.
TEST(WaypointsTest, NodeSetLookupsGoThroughTheBlockTable) {
    CNavMesh mesh;
    ASSERT_TRUE(Load(mesh, WriteWaypoints(TwoGraphs())));
    CNavGraph& graph = *mesh.graphs[0];
    PathLib::CNodeSet set;
    set.blockId = 3;
    PathLib::CPathNode nodes[3];
    PathLib::CPathLink link;
    for (PathLib::CPathNode& n : nodes) set.nodes.Add(&n);
    set.links.Add(&link);
    // The key of the entry must equal the set's blockId. The table is kept sorted by it, so
    // entries go in through InsertSorted.
    ASSERT_NE(graph.blocks.InsertSorted(CNavGraph::CBlockEntry{3, &set}), nullptr);
    EXPECT_EQ(graph.GetNodeById((3u << 16) | 2), &nodes[2]);
    EXPECT_EQ(graph.GetLinkById((3u << 16) | 0), &link);
    // Index 3 is the first one past the set's three nodes.
    EXPECT_EQ(graph.GetNodeById((3u << 16) | 3), nullptr);
    // Blocks 2 and 4 lie on either side of the only entry, so a search that settles for the
    // nearest block instead of an exact match fails one of these two checks.
    EXPECT_EQ(graph.GetNodeById((2u << 16) | 0), nullptr);
    EXPECT_EQ(graph.GetNodeById((4u << 16) | 0), nullptr);
    set.nodes.Resize(0);  // the records above live on the stack
    set.links.Resize(0);
    graph.UnregisterNodeSet(&set);  // and so does the set, which goes before the graph
}

TEST(WaypointsTest, MissingFileFailsSilently) {
    BoxRecorder boxes;
    CNavMesh mesh;
    EXPECT_FALSE(CNavGraph::LoadWaypointsFile(mesh, "nowhere"));
    // A file that is not there only returns false; the box is kept for files that exist but cannot
    // be read.
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST(WaypointsTest, WrongVersionsLeaveTheGraphTableAlone) {
    CNavMesh mesh;
    ASSERT_TRUE(Load(mesh, WriteWaypoints(TwoGraphs())));
    // Kept to show that a refused file leaves the very same graph objects in place, not equal ones
    // rebuilt.
    CNavGraph* before = mesh.graphs[0];
    // The versions just below and just above the accepted 3.
    for (uint16_t version : {uint16_t(2), uint16_t(4)}) {
        // A new recorder for each version, so the count of one box below holds for each load by
        // itself.
        BoxRecorder boxes;
        WaypointsFile f = TwoGraphs();
        f.version = version;
        EXPECT_FALSE(Load(mesh, WriteWaypoints(f), "versioned"));
        EXPECT_EQ(mesh.graphCount, 2u);
        EXPECT_EQ(mesh.graphs[0], before);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_NE(boxes.boxes()[0].text.find("\"versioned.waypoints\""), std::string::npos);
        EXPECT_NE(boxes.boxes()[0].text.find("version"), std::string::npos);
    }
}

TEST(WaypointsTest, DamagedFilesFailWithOneBoxAndNoGraphs) {
    const Bytes good = WriteWaypoints(TwoGraphs());
    // Applies one change to a fresh copy of the two graphs and writes it, so each case has a
    // single fault and the cases do not affect each other.
    auto with = [](auto change) {
        WaypointsFile f = TwoGraphs();
        change(f);
        return WriteWaypoints(f);
    };
    Bytes trailing = good;
    trailing.push_back(0);
    struct Case {
        const char* what;
        Bytes bytes;
        // Part of the message that must appear, which shows that the load failed for the intended
        // reason and not for some other damage.
        const char* fault;
    };
    // Limits worth knowing: with 4 links index 4 is the first bad one. The cut at 4 bytes ends
    // inside the first radius, after 2 bytes of version and 1 of count. The cut at 20 is past the
    // node and link counts but inside node 0, whose flags and position alone take 16 bytes. The
    // "five graphs" case enlarges only the radii, as the writer takes the graph count from there.
    const Case cases[] = {
        {"one trailing byte", trailing, "data follows the last graph"},
        {"cut short", Bytes(good.begin(), good.end() - 1), "before a graph's revision"},
        {"cut inside a node", Bytes(good.begin(), good.begin() + 20), "inside node 0"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 4), "inside its header"},
        {"link index past the links", with([](WaypointsFile& f) { f.graphs[0].nodes[1].links[1] = 4; }),
         "node 1 names link 4 of 4"},
        {"node index past the nodes", with([](WaypointsFile& f) { f.graphs[0].links[2].nodeB = 9; }),
         "link 2 joins nodes 2 and 9 of 4"},
        {"five graphs", with([](WaypointsFile& f) { f.radii.resize(5, 1.0f); }), "5 graphs"},
        {"NaN position", with([](WaypointsFile& f) { f.graphs[0].nodes[2].y = NAN; }), "node 2"},
        {"negative length", with([](WaypointsFile& f) { f.graphs[0].links[1].length = -1.0f; }), "link 1"},
        {"infinite length", with([](WaypointsFile& f) { f.graphs[0].links[0].length = INFINITY; }), "link 0"},
        {"NaN radius", with([](WaypointsFile& f) { f.radii[1] = NAN; }), "radius"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new mesh for each case, so an empty table afterwards means that nothing half-read was
        // left behind.
        CNavMesh mesh;
        BoxRecorder boxes;
        EXPECT_FALSE(Load(mesh, c.bytes, "damaged"));
        EXPECT_EQ(mesh.graphCount, 0u);
        // The slot itself must be null too, even when the fault lies in the second graph and the
        // first was read in full.
        EXPECT_EQ(mesh.graphs[0], nullptr);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].caption, "Warning!");
        EXPECT_NE(boxes.boxes()[0].text.find("\"damaged.waypoints\""), std::string::npos);
        EXPECT_NE(boxes.boxes()[0].text.find(c.fault), std::string::npos) << boxes.boxes()[0].text;
    }
}

TEST(WaypointsTest, GraphTableMakesAndDestroysGraphs) {
    CNavMesh mesh;
    const float radii[4] = {0.5f, 1, 2, 3};
    ASSERT_TRUE(mesh.CreateGraphs(4, radii));
    EXPECT_EQ(mesh.graphCount, 4u);
    EXPECT_EQ(mesh.graphs[3]->serial, 4u);
    EXPECT_EQ(mesh.graphs[3]->lastComponentId, 1);
    EXPECT_EQ(mesh.graphs[3]->lastBlockId, 0);
    // A second call replaces the whole table instead of adding to it.
    ASSERT_TRUE(mesh.CreateGraphs(1, radii));
    EXPECT_EQ(mesh.graphCount, 1u);
    // Serials go on from 4 to 5 rather than starting over, so a new graph in slot 0 can be told
    // from the one that was there before.
    EXPECT_EQ(mesh.graphs[0]->serial, 5u);
    // Slots past the new count are cleared, leaving no pointer to a destroyed graph.
    EXPECT_EQ(mesh.graphs[1], nullptr);
    // Four is the most the table takes. The array has only four radii, so the count must be
    // refused before a fifth is read.
    EXPECT_FALSE(mesh.CreateGraphs(5, radii));
    mesh.DestroyGraphs();
    EXPECT_EQ(mesh.graphCount, 0u);
}

}  // namespace
