// The .navmesh reader: welding, adjacency, normals, bad-triangle reports, the error log and damaged files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>

#include "../platform/TempFolder.h"
#include "NavFileWriter.h"
#include "pathlib/navmesh/BinTree.h"
#include "pathlib/navmesh/NavMesh.h"

using namespace NavTestSupport;
using PathLib::CNavMesh;

namespace {

// Runs each test in a fresh current folder, where navmesh_errors.log is written.
class NavMeshFileTest : public ::testing::Test {
protected:
    // The old folder is remembered before the change because the log is written under a relative
    // name and TearDown has to find its way back.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previous = cwd;
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
    }
    // Runs before the members are destroyed, so the process has already left the temporary folder
    // when m_folder goes away.
    void TearDown() override { ASSERT_EQ(chdir(m_previous.c_str()), 0); }

    // Sends the mesh through the real byte format instead of filling CNavMesh directly, so the
    // reader's own checks, welding and reports all take part. The result is that of Read.
    bool Load(CNavMesh& mesh, const MeshFile& file, const std::string& name = "level.navmesh") {
        RegisterFile(name, WriteNavMesh(file));
        return mesh.Read(name.c_str());
    }
    std::string Log() const { return m_folder.ReadFile("navmesh_errors.log"); }
    bool LogExists() const { return access(m_folder.Path("navmesh_errors.log").c_str(), F_OK) == 0; }

    TempFolder m_folder;
    std::string m_previous;
};

// Two triangles of a unit square, counter-clockwise from above.
MeshFile Square() {
    // Corners 0 and 2 are the ends of the diagonal that both triangles share; the other four edges
    // are border.
    MeshFile m;
    m.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    m.triangles = {0, 1, 2, 0, 2, 3};
    return m;
}

TEST_F(NavMeshFileTest, WriterProducesTheFileLayout) {
    MeshFile m;
    m.vertices = {1.0f, -2.0f, 0.5f};
    m.triangles = {0, 0, 0};
    // Floats appear low byte first: 1.0f is 0x3F800000 and so reads 00 00 80 3F. The triangle
    // names vertex 0 three times, which the writer accepts because it checks nothing.
    const Bytes expected = {0x01, 0x00, 0x00, 0x00,                          // version 1
                            0x01, 0x00,                                      // one vertex
                            0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0,  // 1.0, -2.0
                            0x00, 0x00, 0x00, 0x3F,                          // 0.5
                            0x01, 0x00,                                      // one triangle
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(WriteNavMesh(m), expected);
}

TEST_F(NavMeshFileTest, ReadKeepsWhatWasWritten) {
    BoxRecorder boxes;
    CNavMesh mesh;
    const MeshFile file = Square();
    ASSERT_TRUE(Load(mesh, file));
    ASSERT_EQ(mesh.vertexCount, 4);
    ASSERT_EQ(mesh.triangleCount, 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mesh.vertices[i].x, file.vertices[3 * i]);
        EXPECT_EQ(mesh.vertices[i].y, file.vertices[3 * i + 1]);
        EXPECT_EQ(mesh.vertices[i].z, file.vertices[3 * i + 2]);
    }
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh.triangles[t].index[k], file.triangles[3 * t + k]);
    }
    // Neighbour slot k belongs to the edge from corner k to corner (k + 1) % 3. Triangle 0 is 0,
    // 1, 2, so its edge 2-0 is slot 2; triangle 1 is 0, 2, 3, so the same edge is its slot 0.
    EXPECT_EQ(mesh.neighbours[0].index[2], 1);  // edge 2-0
    EXPECT_EQ(mesh.neighbours[1].index[0], 0);  // edge 0-2
    EXPECT_EQ(mesh.boxMin.x, 0.0f);
    EXPECT_EQ(mesh.boxMax.y, 1.0f);
    EXPECT_NE(mesh.tree, nullptr);
    EXPECT_EQ(mesh.walkStamp, 1);
    EXPECT_TRUE(boxes.boxes().empty());
    // The log is created only when there is something to report, so after a good load the file
    // must not exist.
    EXPECT_FALSE(LogExists());
}

TEST_F(NavMeshFileTest, PerTriangleVerticesWeldIntoOneConnectedMesh) {
    // The square again, written with three vertices of its own per triangle.
    MeshFile m;
    // Vertices 3 and 4 repeat 0 and 2, and only vertex 5 is new. Welding therefore turns triangle
    // 1 from 3, 4, 5 into 0, 2, 5, and the shared edge 0-2 can be found by comparing indices.
    m.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
    m.triangles = {0, 1, 2, 3, 4, 5};
    CNavMesh mesh;
    ASSERT_TRUE(Load(mesh, m));
    EXPECT_EQ(mesh.vertexCount, 6);  // duplicates stay in the array, unreferenced
    EXPECT_EQ(mesh.triangles[1].index[0], 0);
    EXPECT_EQ(mesh.triangles[1].index[1], 2);
    EXPECT_EQ(mesh.neighbours[0].index[2], 1);
    EXPECT_EQ(mesh.neighbours[1].index[0], 0);
    EXPECT_EQ(mesh.neighbours[0].index[0], PathLib::kNoTriangle);
}

TEST_F(NavMeshFileTest, WeldGoesByBitPatterns) {
    // Vertex 3 is bit-identical to vertex 1; vertex 4 differs from vertex 0 only by the sign of zero.
    MeshFile m;
    // 0.0f and -0.0f compare equal as floats but differ in the top bit, so vertex 4 must stay
    // separate. Triangle 1 changes from 4, 3, 2 to 4, 1, 2.
    m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, -0.0f, 0, 0};
    m.triangles = {0, 1, 2, 4, 3, 2};
    CNavMesh mesh;
    ASSERT_TRUE(Load(mesh, m));
    EXPECT_EQ(mesh.triangles[1].index[0], 4);
    EXPECT_EQ(mesh.triangles[1].index[1], 1);
    // Edge 1-2 is shared; edge 0-1 and edge 4-1 are not.
    EXPECT_EQ(mesh.neighbours[0].index[1], 1);
    // Both triangles run this edge from 1 to 2, so the match must not depend on neighbours listing
    // it in opposite directions.
    EXPECT_EQ(mesh.neighbours[1].index[1], 0);
    EXPECT_EQ(mesh.neighbours[0].index[0], PathLib::kNoTriangle);
    EXPECT_EQ(mesh.neighbours[1].index[0], PathLib::kNoTriangle);
}

TEST_F(NavMeshFileTest, DefaultSquare) {
    BoxRecorder boxes;
    CNavMesh mesh;
    ASSERT_TRUE(mesh.CreateDefault());
    EXPECT_EQ(mesh.vertexCount, 4);
    EXPECT_EQ(mesh.triangleCount, 2);
    // One row per triangle, one column per edge; 0xFFFF stands for an edge without a neighbour.
    // The only shared edge is slot 0 of triangle 0 and slot 2 of triangle 1.
    const uint16_t expected[2][3] = {{1, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0}};
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh.neighbours[t].index[k], expected[t][k]) << t << k;
        EXPECT_EQ(mesh.normals[t].x, 0.0f);
        EXPECT_EQ(mesh.normals[t].y, 0.0f);
        EXPECT_EQ(mesh.normals[t].z, 1.0f);
    }
    EXPECT_EQ(mesh.boxMin.x, -10.0f);
    EXPECT_EQ(mesh.boxMax.y, 10.0f);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(NavMeshFileTest, BadTrianglesAreReportedInOrderAndKept) {
    BoxRecorder boxes;
    MeshFile m;
    // Vertex 3 stands 5 above vertex 1, which makes triangle 3 vertical; vertex 4 serves only the
    // triangle with two equal corners.
    m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 5, 2, 0, 0};
    m.triangles = {0, 1, 2,   // fine
                   3, 3, 4,   // two equal corners: zero normal
                   0, 2, 1,   // clockwise
                   0, 3, 1};  // vertical
    CNavMesh mesh;
    // Bad triangles are reported but do not fail the load, and all four are kept, so the indices
    // in the reports still match the mesh.
    ASSERT_TRUE(Load(mesh, m));
    EXPECT_EQ(mesh.triangleCount, 4);

    const std::string horiz1 =
        "HORIZ 1; 1.000000, 0.000000, 5.000000; 1.000000, 0.000000, 5.000000; 2.000000, 0.000000, 0.000000\n";
    const std::string down2 =
        "DOWN 2; 0.000000, 0.000000, 0.000000; 0.000000, 1.000000, 0.000000; 1.000000, 0.000000, 0.000000\n";
    const std::string horiz3 =
        "HORIZ 3; 0.000000, 0.000000, 0.000000; 1.000000, 0.000000, 5.000000; 1.000000, 0.000000, 0.000000\n";
    // Equal corners give a zero cross product. Dividing by its length would produce NaN, which
    // fails these comparisons, so the normal has to stay zero.
    EXPECT_EQ(mesh.normals[1].x, 0.0f);
    EXPECT_EQ(mesh.normals[1].z, 0.0f);

    // A vertical triangle's normal has z = 0, so it is HORIZ only; reports come in triangle order.
    EXPECT_EQ(Log(), horiz1 + down2 + horiz3);
    ASSERT_EQ(boxes.boxes().size(), 3u);
    // Triangle 0 is fine, so box 1 belongs to triangle 2, the clockwise one.
    EXPECT_EQ(boxes.boxes()[1].caption, "Warning!");
    EXPECT_EQ(boxes.boxes()[1].icon, iq::os::MessageBoxIcon::Warning);
    // down2 already ends in a line break, so the box text ends in three.
    EXPECT_EQ(boxes.boxes()[1].text, "NAVMESH ERROR!\n" + down2 + "\n\n");
}

TEST_F(NavMeshFileTest, TinyNegativeNormalZIsReportedTwice) {
    BoxRecorder boxes;
    MeshFile m;
    // Normal z of about -1e-8: vertical by the threshold and wound clockwise.
    m.vertices = {0, 0, 0, 1, 0, 0, 0, -1e-8f, 1};
    // The edges from corner 0 are (1, 0, 0) and (0, -1e-8, 1), whose cross product is (0, -1,
    // -1e-8). The z part is small enough for HORIZ and negative, which is enough for DOWN; the two
    // checks do not exclude each other.
    m.triangles = {0, 1, 2};
    CNavMesh mesh;
    ASSERT_TRUE(Load(mesh, m));
    // Guards the setup: if z rounded to zero, only the HORIZ report would be due and the count
    // below would mislead.
    ASSERT_LT(mesh.normals[0].z, 0.0f);
    ASSERT_EQ(boxes.boxes().size(), 2u);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test.
    EXPECT_EQ(boxes.boxes()[0].text.rfind("NAVMESH ERROR!\nHORIZ 0;", 0), 0u);
    EXPECT_EQ(boxes.boxes()[1].text.rfind("NAVMESH ERROR!\nDOWN 0;", 0), 0u);
}

TEST_F(NavMeshFileTest, LogIsNewPerReportingLoadAndACleanLoadLeavesIt) {
    // Leftover text makes both rules visible: a clean load must neither empty nor delete the log,
    // and a reporting load must replace it instead of appending.
    m_folder.WriteFile("navmesh_errors.log", "old contents\n");
    BoxRecorder boxes;
    CNavMesh clean;
    ASSERT_TRUE(Load(clean, Square()));
    EXPECT_EQ(Log(), "old contents\n");

    MeshFile bad = Square();
    bad.triangles = {0, 2, 1};
    CNavMesh reported;
    ASSERT_TRUE(Load(reported, bad, "bad.navmesh"));
    EXPECT_EQ(Log(),
              "DOWN 0; 0.000000, 0.000000, 0.000000; 1.000000, 1.000000, 0.000000; 1.000000, 0.000000, "
              "0.000000\n");
}

TEST_F(NavMeshFileTest, ReportsAreCutAt511Characters) {
    BoxRecorder boxes;
    Ptr<CFileWriterContainer> log;
    const std::string longText(600, 'x');
    PathLib::ReportNavmeshError(log, "%s", longText.c_str());
    // The writer is let go before the log is read back, so that text it may still hold reaches the
    // file.
    log = nullptr;
    EXPECT_EQ(Log(), std::string(511, 'x'));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    // The prefix is 15 characters with its line break, so 496 characters of the message fit within
    // 511. The two closing line breaks come after the cut. The log line has no prefix and keeps
    // all 511.
    EXPECT_EQ(boxes.boxes()[0].text, "NAVMESH ERROR!\n" + std::string(511 - 15, 'x') + "\n\n");
}

TEST_F(NavMeshFileTest, MissingFileFailsSilently) {
    BoxRecorder boxes;
    CNavMesh mesh;
    // A missing file returns false like a damaged one, but without a box.
    EXPECT_FALSE(mesh.Read("no such level.navmesh"));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(mesh.vertexCount, 0);
}

// Each damaged file is read into a mesh that already holds the square. A reader that cleared or
// filled the mesh before finishing its checks would fail here.
TEST_F(NavMeshFileTest, DamagedFilesFailWithOneBoxAndLeaveTheMeshAsItWas) {
    const Bytes good = WriteNavMesh(Square());
    struct Case {
        const char* what;
        Bytes bytes;
        const char* fault;
    };
    MeshFile version2 = Square();
    version2.version = 2;
    MeshFile badCorner = Square();
    // Element 4 is corner 1 of triangle 1. The square has vertices 0 to 3, so 4 is the first index
    // out of range.
    badCorner.triangles[4] = 4;
    MeshFile notFinite = Square();
    // Element 7 is the y of vertex 2, so the finite check has to cover more than x.
    notFinite.vertices[7] = NAN;
    MeshFile infinite = Square();
    infinite.vertices[0] = INFINITY;
    // The cuts follow the layout: 4 bytes of version, 2 of vertex count, 48 of vertices, 2 of
    // triangle count and 12 of corners, 68 in all. Five bytes leave half a vertex count, 54 end
    // exactly after the vertices, and 67 lack only the last byte of a corner.
    const Case cases[] = {
        {"version 2", WriteNavMesh(version2), "version 2 is not 1"},
        {"short header", Bytes(good.begin(), good.begin() + 3), "ends inside its header"},
        {"no vertex count", Bytes(good.begin(), good.begin() + 5), "before its vertex count"},
        {"short vertices", Bytes(good.begin(), good.begin() + 20), "inside its 4 vertices"},
        {"no triangle count", Bytes(good.begin(), good.begin() + 6 + 48), "before its triangle count"},
        {"short triangles", Bytes(good.begin(), good.end() - 1), "inside its 2 triangles"},
        {"corner past the vertices", WriteNavMesh(badCorner), "triangle 1 names vertex 4 of 4"},
        {"NaN", WriteNavMesh(notFinite), "vertex 2 is not a finite point"},
        {"infinity", WriteNavMesh(infinite), "vertex 0 is not a finite point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNavMesh mesh;
        ASSERT_TRUE(Load(mesh, Square(), "good.navmesh"));
        const PathLib::CBinTree* tree = mesh.tree;
        // Created after the good load and anew for each case, so the single box expected below can
        // only come from the damaged read.
        BoxRecorder boxes;
        RegisterFile("damaged.navmesh", c.bytes);
        EXPECT_FALSE(mesh.Read("damaged.navmesh"));
        EXPECT_EQ(mesh.vertexCount, 4);
        EXPECT_EQ(mesh.triangleCount, 2);
        // The same pointer shows that the old tree was kept, not rebuilt from equal data.
        EXPECT_EQ(mesh.tree, tree);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].caption, "Warning!");
        EXPECT_NE(boxes.boxes()[0].text.find("\"damaged.navmesh\""), std::string::npos) << boxes.boxes()[0].text;
        EXPECT_NE(boxes.boxes()[0].text.find(c.fault), std::string::npos) << boxes.boxes()[0].text;
    }
}

}  // namespace
