// CVisibilityBsp and CConvexMesh: faces, the shared-vertex mesh with its twins, the partition and its splits.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "console/Console.h"
#include "render/scene/VisibilityBsp.h"

namespace OccluderTreeTestLocal {

// Turns a point list into a polygon, keeping the given order. It counts up from the count a fresh
// PortalPolygon starts with, so that has to be 0. The tests pass two to four points; two give a
// polygon that has no plane.
PortalPolygon Polygon(std::initializer_list<Vec3> points) {
    PortalPolygon p;
    for (const Vec3& v : points) {
        p.points[p.count++] = v;
    }
    return p;
}

// Runs the build steps in the order they depend on each other, starting the partition at node 0.
// The result of FinishBuild is dropped, so a test that cares about a failed build calls the steps
// itself.
void Rebuild(CVisibilityBsp& bsp) {
    bsp.PrepareFaces();
    bsp.BuildMesh();
    bsp.BuildNode(0);
    bsp.FinishBuild();
}

// Collects the half-edges of one face by following next from the face's entry in faceRings until
// it comes round again. The set's size is therefore the face's edge count; the cap of 64 ends the
// walk on a ring that keeps yielding new half-edges.
std::set<uint16_t> Ring(const CConvexMesh& mesh, uint32_t face) {
    std::set<uint16_t> ring;
    uint16_t e = mesh.faceRings[face];
    do {
        ring.insert(e);
        e = mesh.halfEdges[e].next;
    } while (e != mesh.faceRings[face] && ring.size() < 64);
    return ring;
}

// Every leaf holds one face and every face sits in one leaf.
void ExpectOneFacePerLeaf(const CVisibilityBsp& bsp) {
    // A face met in a second leaf makes insert report false. With duplicates ruled out, comparing
    // the set's size with the face count at the end shows that no face is missing from the leaves.
    std::set<int32_t> faces;
    for (const VisBspNode& node : bsp.nodes) {
        if (node.firstChild < 0) {
            EXPECT_GE(node.firstFace, 0);
            EXPECT_TRUE(faces.insert(node.firstFace).second);
        } else {
            EXPECT_EQ(node.firstFace, -1);
        }
    }
    EXPECT_EQ(faces.size(), bsp.GetFaceCount());
}

// Two unit squares meet along x = 1: 4 + 4 corners less the 2 shared ones give 6 vertices. The 8
// edges take half-edges 1 to 8, because entry 0 is reserved and is its own twin; a twin of 0
// therefore means the edge has no neighbour.
TEST(OccluderTree, VerticesAreSharedAndTheCommonEdgeIsTwinned) {
    CVisibilityBsp bsp;
    bsp.AddPolygon(Polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), String("a"));
    bsp.AddPolygon(Polygon({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}), String("b"));
    bsp.PrepareFaces();
    bsp.BuildMesh();
    const CConvexMesh& mesh = bsp.mesh;
    EXPECT_EQ(mesh.vertices.Count(), 6u);
    ASSERT_EQ(mesh.halfEdges.Count(), 9u);
    ASSERT_EQ(mesh.faceRings.Count(), 2u);
    EXPECT_EQ(mesh.halfEdges[0].twin, 0u);
    uint32_t twinned = 0;
    for (uint32_t h = 1; h < mesh.halfEdges.Count(); ++h) {
        const MeshHalfEdge& e = mesh.halfEdges[h];
        if (e.twin != 0) {
            ++twinned;
            EXPECT_EQ(mesh.halfEdges[e.twin].twin, h);
            EXPECT_EQ(mesh.halfEdges[e.twin].start, e.end);
        }
    }
    // The common edge counts twice, once per direction: (1,0) to (1,1) in the first square and
    // back again in the second.
    EXPECT_EQ(twinned, 2u);
    EXPECT_EQ(Ring(mesh, 0).size(), 4u);
    EXPECT_EQ(Ring(mesh, 1).size(), 4u);
}

TEST(OccluderTree, OnePolygonIsARootLeaf) {
    CVisibilityBsp bsp;
    bsp.AddPolygon(Polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), String("a"));
    Rebuild(bsp);
    ASSERT_EQ(bsp.nodes.Count(), 1u);
    EXPECT_EQ(bsp.nodes[0].firstChild, -1);
    EXPECT_EQ(bsp.nodes[0].firstFace, 0);
    EXPECT_TRUE(bsp.faceLinks.IsEmpty());
}

// The planes are z = 0 and z = 5, so a root plane constant of -5 identifies the second polygon as
// the splitter. Its own face still goes down into a leaf, which makes three nodes: the root and
// two leaves.
TEST(OccluderTree, ParallelPolygonsSplitAtTheLaterOneWithOneFacePerLeaf) {
    CVisibilityBsp bsp;
    bsp.AddPolygon(Polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), String("first"));
    bsp.AddPolygon(Polygon({{0, 0, 5}, {1, 0, 5}, {1, 1, 5}}), String("second"));
    Rebuild(bsp);
    ASSERT_EQ(bsp.nodes.Count(), 3u);
    EXPECT_EQ(bsp.nodes[0].plane[3], -5.0f);
    EXPECT_EQ(bsp.GetFaceCount(), 2u);
    ExpectOneFacePerLeaf(bsp);
}

TEST(OccluderTree, ACrossingPolygonIsCutIntoTwinnedFacesThatKeepItsName) {
    CVisibilityBsp bsp;
    // Each cuts the other's plane; the later-registered upright one wins the tie and cuts the floor.
    bsp.AddPolygon(Polygon({{-10, 0, 0}, {10, 0, 0}, {10, 20, 0}, {-10, 20, 0}}), String("floor"));
    bsp.AddPolygon(Polygon({{0, 0, -5}, {0, 20, -5}, {0, 20, 15}, {0, 0, 15}}), String("upright"));
    Rebuild(bsp);
    ASSERT_EQ(bsp.GetFaceCount(), 3u);
    // The cut keeps one half of the floor as face 0 and appends the other as face 2, after the
    // upright's face 1. The new face has to take over name, active state and plane.
    EXPECT_EQ(bsp.faceNames[2], String("floor"));
    EXPECT_EQ(bsp.faceActive[2], 1);
    EXPECT_EQ(bsp.facePlanes[2].v[2], bsp.facePlanes[0].v[2]);
    ExpectOneFacePerLeaf(bsp);
    const CConvexMesh& mesh = bsp.mesh;
    const std::set<uint16_t> a = Ring(mesh, 0);
    const std::set<uint16_t> b = Ring(mesh, 2);
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(b.size(), 4u);
    // The halves meet only along the cut, the line x = 0 from y = 0 to y = 20, so exactly one
    // half-edge of face 0 has its twin in face 2.
    uint32_t shared = 0;
    for (uint16_t h : a) {
        if (b.count(mesh.halfEdges[h].twin)) {
            ++shared;
            EXPECT_EQ(mesh.vertices[mesh.halfEdges[h].start].x, 0.0f);
            EXPECT_EQ(mesh.vertices[mesh.halfEdges[h].end].x, 0.0f);
        }
    }
    EXPECT_EQ(shared, 1u);
    // Both halves lie on their own side of the cut.
    for (uint16_t h : a) EXPECT_GE(mesh.vertices[mesh.halfEdges[h].start].x * bsp.nodes[0].plane[0], 0.0f);
    // The root plane is x = 0, so x times plane[0] is the signed distance whichever way the normal
    // points. Face 0 keeps the front side and face 2 the back; vertices on the cut give 0, hence
    // the inclusive comparisons.
    for (uint16_t h : b) EXPECT_LE(mesh.vertices[mesh.halfEdges[h].start].x * bsp.nodes[0].plane[0], 0.0f);
}

TEST(OccluderTree, PolygonsWithoutAPlaneAreDropped) {
    CVisibilityBsp bsp;
    bsp.AddPolygon(Polygon({{0, 0, 0}, {1, 0, 0}}), String("two"));
    // Three points on one line span no area and so define no normal.
    bsp.AddPolygon(Polygon({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}), String("collinear"));
    bsp.AddPolygon(Polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), String("kept"));
    Rebuild(bsp);
    ASSERT_EQ(bsp.GetFaceCount(), 1u);
    EXPECT_EQ(bsp.faceNames[0], String("kept"));
    // The input list shrinks together with the faces, so index 0 means the kept triangle in both.
    EXPECT_EQ(bsp.inputPolygons.Count(), 1u);
}

TEST(OccluderTree, SwitchingByNameLastsUntilTheNextRebuild) {
    CVisibilityBsp bsp;
    bsp.AddPolygon(Polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), String("door"));
    bsp.AddPolygon(Polygon({{0, 0, 5}, {1, 0, 5}, {1, 1, 5}}), String("door"));
    bsp.AddPolygon(Polygon({{0, 0, 9}, {1, 0, 9}, {1, 1, 9}}), String("wall"));
    Rebuild(bsp);
    // One call switches both faces named "door", leaving 3 - 2 = 1 active. The return value tells
    // whether any face had the name.
    EXPECT_TRUE(bsp.SetActiveByName(String("door"), false));
    EXPECT_FALSE(bsp.SetActiveByName(String("window"), false));
    int32_t active = 0;
    for (int32_t a : bsp.faceActive) active += a;
    EXPECT_EQ(active, 1);
    // A rebuild starts from the registered polygons again.
    const TDynArray<PortalPolygon, TaggedAllocator<MEMTAG_VIS>> polygons = bsp.inputPolygons;
    // Both lists are copied before Clear because the loop below refills the originals. Names and
    // polygons pair up by index here: the three triangles are parallel, so none was cut.
    const TDynArray<String, TaggedAllocator<MEMTAG_VIS>> names = bsp.faceNames;
    bsp.Clear();
    for (uint32_t i = 0; i < polygons.Count(); ++i) bsp.AddPolygon(polygons[i], names[i]);
    Rebuild(bsp);
    for (int32_t a : bsp.faceActive) EXPECT_EQ(a, 1);
}

TEST(OccluderTree, PassingTheSixteenBitIndicesDropsTheBuildWithOneLine) {
    CVisibilityBsp bsp;
    // 16384 separate quads need 65536 vertices, one more than the indices hold.
    for (int i = 0; i < 16384; ++i) {
        // Unit tiles on a 128 by 128 grid with a spacing of 3 never touch, so no corners are
        // shared: tile 129 starts at (3, 3) and tile 0 ends at (1, 1).
        const float x = float(i % 128) * 3.0f;
        const float y = float(i / 128) * 3.0f;
        bsp.AddPolygon(Polygon({{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}}), String("tile"));
    }
    bsp.PrepareFaces();
    bsp.BuildMesh();
    ASSERT_NE(bsp.mesh.LimitHit(), nullptr);
    EXPECT_STREQ(bsp.mesh.LimitHit(), "vertices");
    // The build goes on after the limit is hit; FinishBuild is what reports the failure and drops
    // the result.
    bsp.BuildNode(0);
    EXPECT_FALSE(bsp.FinishBuild());
    bool said = false;
    // Looks through several console lines rather than one, and GetLine may give null.
    for (int back = 0; back < 4; ++back) {
        const CConsole::CLine* line = g_console.GetLine(back);
        said |= line && line->text && std::strstr(line->text, "more than 65535 vertices");
    }
    EXPECT_TRUE(said);
    EXPECT_EQ(bsp.GetFaceCount(), 0u);
    EXPECT_EQ(bsp.nodes.Count(), 1u);
    // No face is left to carry the name, although 16384 polygons were registered with it.
    EXPECT_FALSE(bsp.SetActiveByName(String("tile"), true));
    // The next build starts clean.
    bsp.AddPolygon(Polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), String("tile"));
    // Clear is not called first: a count of 1 shows that the dropped build left no polygons
    // behind, and the null limit that its error did not stick.
    Rebuild(bsp);
    EXPECT_EQ(bsp.GetFaceCount(), 1u);
    EXPECT_EQ(bsp.mesh.LimitHit(), nullptr);
}

}  // namespace OccluderTreeTestLocal
