// The Animatix surface entity: reading its mesh, playing and fading its scene, picking the cursor, facing,
// bounds, render on mesh, tick visibility and item properties.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "WorldRenderFixture.h"
#include "animatix/AnimatixManager.h"
#include "console/CVarTable.h"
#include "render/GeometryRes.h"
#include "world/entities/EntityAnimatix.h"

namespace AnimatixEntityTestLocal {

// One call of the Animatix drawing.
struct SSubmission {
    // True when the call was given a draw mesh, false when the surface is drawn flat.
    bool mesh;
    uint32_t list;
    float matrix[16];
    float alpha;
    // Index 3 holds the largest u, which is 2 for the panel.
    float textureBounds[6];
    uint32_t cullTest;
    uint32_t groupCount;
};
// The recorder is a free function with no object to write to, so the calls land in this shared
// list. It outlives a single test, which is why SetUp clears it.
std::vector<SSubmission>& Submissions() {
    static std::vector<SSubmission> s_calls;
    return s_calls;
}
// Takes the place of the drawing hook. It copies the matrix and the bounds instead of keeping
// their pointers, so a test can read them after the call however long the caller's buffers live.
void RecordSubmission(const AnimatixDrawMesh* mesh, CAnimatixObject*, uint32_t list, const float* matrix, float alpha,
                      const float* textureBounds, const float*, uint32_t cullTest, const float*, uint32_t groupCount) {
    SSubmission s{};
    s.mesh = mesh != nullptr;
    s.list = list;
    std::memcpy(s.matrix, matrix, sizeof(s.matrix));
    s.alpha = alpha;
    std::memcpy(s.textureBounds, textureBounds, sizeof(s.textureBounds));
    s.cullTest = cullTest;
    s.groupCount = groupCount;
    Submissions().push_back(s);
}
// Cursor changes in the order they were told, shared between tests like the submissions and
// cleared by SetUp.
std::vector<std::string>& Changes() {
    static std::vector<std::string> s_changes;
    return s_changes;
}
// Drops the first argument and keeps only whether a cursor is present, so the tests compare plain
// sequences such as "in", "out".
void RecordChange(int32_t, bool present) { Changes().push_back(present ? "in" : "out"); }

// Exact for 0, 0.5, 1 and 2 only. Any other input comes out as 2, so a mesh with new texture
// coordinates needs its value added here first.
uint16_t Half(float v) {
    if (v == 0.0f) return 0x0000;
    if (v == 0.5f) return 0x3800;
    if (v == 1.0f) return 0x3C00;
    return 0x4000;  // 2
}

// A mesh vertex: position, then the texture coordinates (u, 1 - v) as halves at byte 24.
std::string Vertex(float x, float y, float z, float u, float v) {
    // The position fills bytes 0 to 11 and the two halves bytes 24 to 27; the rest of the 32 bytes
    // stay zero.
    std::string bytes(32, '\0');
    const float p[3] = {x, y, z};
    std::memcpy(&bytes[0], p, sizeof(p));
    // v is stored flipped: v = 1 is written as 0 and v = 0 as 1. The tests expect v as passed in,
    // so they also cover the reader undoing the flip.
    const uint16_t uv[2] = {Half(u), Half(1.0f - v)};
    std::memcpy(&bytes[24], uv, sizeof(uv));
    return bytes;
}

// Adds an in-memory scene, a small panel mesh and the two recorders to the world render fixture.
// The drawing hook, the change delivery and the manager are process-wide, so each is replaced in
// SetUp and put back or emptied in TearDown.
class AnimatixEntityTest : public WorldRenderFixture {
protected:
    void SetUp() override {
        WorldRenderFixture::SetUp();
        // A fresh manager keeps plays and handles of an earlier test out of this one.
        GetAnimatixManager() = CAnimatixManager{};
        Submissions().clear();
        Changes().clear();
        m_savedSubmit = CEntityAnimatix::s_submitRenderItems;
        CEntityAnimatix::s_submitRenderItems = &RecordSubmission;
        CAnimatixManager::SetActiveChangedDelivery(&RecordChange);
        const std::string scene = "<animatix id=\"s\" timeline_length=\"10\"><object id=\"dot\" /></animatix>";
        // The entities name the scene "screen" without its extension, while the file has to be
        // registered as screen.aix.
        ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(CAnimatixObject::GetScenePath(String("screen.aix")), scene.data(),
                                                     int(scene.size())));
        // The panel: scene point (u, v) at (3 + u, v, 0), u 0..2, v 0..1; two triangles facing -Z.
        WriteMesh("meshes/panel",
                  {Vertex(3, 0, 0, 0, 0), Vertex(5, 0, 0, 2, 0), Vertex(5, 1, 0, 2, 1), Vertex(3, 1, 0, 0, 1)},
                  {0, 1, 2, 0, 2, 3});
        // At 0 the surfaces tick and draw in these tests without having been seen. The tests about
        // unseen surfaces set 2 themselves.
        r_vis.SetInt(0);
    }
    void TearDown() override {
        r_vis.Set(r_vis.GetDefault());
        WorldRenderFixture::TearDown();
        g_geometryManager.DestroyAll();
        GetAnimatixManager().Clear();
        GetAnimatixManager() = CAnimatixManager{};
        // The delivery stays installed until the manager has been cleared and replaced, so a
        // change told on the way still has a receiver.
        CAnimatixManager::SetActiveChangedDelivery(nullptr);
        CEntityAnimatix::s_submitRenderItems = m_savedSubmit;
    }

    // Writes a mesh as two files: a text description (.meta) and the binary data (.qlm). The
    // description always names one chunk and one mesh, and its Bounds are the panel's box whatever
    // vertices are passed in.
    void WriteMesh(const std::string& name, const std::vector<std::string>& vertices,
                   const std::vector<uint16_t>& indices) {
        // The indices form a triangle list, so the panel's 6 indices give a PrimCount of 2.
        std::string meta =
            "[Chunk]\nBaseIndex = 0\nStartIndex = 0\nPrimCount = " + std::to_string(indices.size() / 3) +
            "\nBounds = ( 3, 0, 0 ) ( 5, 1, 0 )\n[Geometry]\nVertices = " + std::to_string(vertices.size()) +
            "\nIndices = " + std::to_string(indices.size()) +
            "\nMeshes = 1\n[Mesh]\nName = \"panel\"\nChunkStart = 0\nChunkCount = 1\n"
            "Bounds = ( 3, 0, 0 ) ( 5, 1, 0 )\n";
        m_folder.WriteFile(name + ".meta", meta);
        std::string bytes;
        for (const std::string& v : vertices) bytes += v;
        // The indices follow the vertices directly, 16 bits each with the low byte first: 2 is
        // written as 02 00.
        for (uint16_t index : indices) {
            bytes.push_back(char(index & 0xFF));
            bytes.push_back(char(index >> 8));
        }
        bytes.append("STMP");
        m_folder.WriteFile(name + ".qlm", bytes);
    }
    // The third argument is the extra name, which the mesh test reads back as "x".
    CEntityAnimatix* Panel() { return CEntityAnimatix::Create(String("screen"), String("meshes/panel"), String("x")); }
    // One frame: transforms and camera up to date, the late update, then the render preparation.
    void Frame(CEntityAnimatix* e) {
        Prepare();
        // Emptied on each frame, so a size of 1 in a test means one draw in the latest frame and
        // not since the start.
        Submissions().clear();
        e->LateUpdate();
        e->PrepareRender();
    }

    CEntityAnimatix::SubmitRenderItemsFn m_savedSubmit = nullptr;
};

}  // namespace AnimatixEntityTestLocal

using AnimatixEntityTestLocal::AnimatixEntityTest;
using AnimatixEntityTestLocal::Changes;
using AnimatixEntityTestLocal::Submissions;
using AnimatixEntityTestLocal::Vertex;

// The table takes one value or more from each class: normal numbers, the largest finite half
// (65504), the smallest and largest subnormals (2^-24 and 1023 x 2^-24), negative zero and both
// infinities. NaN is checked apart, since it never compares equal.
TEST(AnimatixHalfFloat, DecodesEveryClassOfValue) {
    const struct {
        uint16_t bits;
        float value;
    } cases[] = {{0x3C00, 1.0f},     {0xC000, -2.0f},         {0x3800, 0.5f},
                 {0x7BFF, 65504.0f}, {0x0001, 5.9604645e-8f}, {0x03FF, 6.0975552e-5f},
                 {0x8000, -0.0f},    {0x7C00, INFINITY},      {0xFC00, -INFINITY}};
    for (const auto& c : cases) {
        EXPECT_EQ(AnimatixHalfToFloat(c.bits), c.value) << std::hex << c.bits;
    }
    // -0.0 compares equal to 0.0, so the table alone would not notice a lost sign.
    EXPECT_TRUE(std::signbit(AnimatixHalfToFloat(0x8000)));
    const float nan = AnimatixHalfToFloat(0x7E01);
    ASSERT_TRUE(std::isnan(nan));
    uint32_t bits;
    std::memcpy(&bits, &nan, sizeof(bits));
    // The ten mantissa bits move up by 13: 0x201 becomes 0x402000, which with the exponent bits
    // 0x7F800000 gives 0x7FC02000.
    EXPECT_EQ(bits, 0x7FC02000u) << "the payload is kept";
}

TEST_F(AnimatixEntityTest, MeshGivesPickListBoundsPlaneMatrixOutlineAndGroupBoxes) {
    CEntityAnimatix* e = Panel();
    EXPECT_STREQ(e->m_extraName.c_str(), "x");
    EXPECT_EQ(e->m_pick.triangleCount, 2);
    EXPECT_EQ(e->m_textureBounds.min.x, 0.0f);
    EXPECT_EQ(e->m_textureBounds.min.y, 0.0f);
    EXPECT_EQ(e->m_textureBounds.max.x, 2.0f);
    EXPECT_EQ(e->m_textureBounds.max.y, 1.0f);
    // u spans 0..2: the base corners are the u extremes (3, 0, 0) and (5, 0, 0), the third (5, 1, 0).
    EXPECT_EQ(e->m_surfacePlane.x, 0.0f);
    EXPECT_EQ(e->m_surfacePlane.z, -1.0f);
    // Every corner has z = 0, so the plane passes through the origin and its distance term is 0.
    EXPECT_EQ(e->m_surfacePlane.w, 0.0f);
    // The rows are the u direction, the v direction, the normal axis and the origin. Scene point
    // (2, 1) therefore lands at 2 x (1, 0, 0) + 1 x (0, 1, 0) + (3, 0, 0) = (5, 1, 0), the panel's
    // far corner.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(e->m_surfaceMatrix[i], expected[i], 1e-6f) << i;
    ASSERT_EQ(e->m_outline.Count(), 4u);
    // The order matters as well as the points: the outline starts at (0, 0) and goes along u
    // first.
    const Vec2 hull[4] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(e->m_outline[i].x, hull[i].x) << i;
        EXPECT_EQ(e->m_outline[i].y, hull[i].y) << i;
    }
    ASSERT_EQ(e->m_groupBoxes.Count(), 1u);
    EXPECT_EQ(e->m_groupBoxes[0].max.x, 2.0f);
    EXPECT_EQ(e->m_groupBoxes[0].max.y, 1.0f);
    // The readable copy was given back: the entity holds no mesh.
    EXPECT_EQ(e->m_mesh, nullptr);
    // The scene was made for the outline's rectangle.
    ASSERT_TRUE(e->m_object);
    // Start has not been called here, yet the player already knows the scene, because creating the
    // entity makes it.
    CAnimatixManager::CPlaying* entry = GetAnimatixManager().FindPlaying(e->m_object.Get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->rootInfo.size.x, 2.0f);
}

TEST_F(AnimatixEntityTest, WithoutAUsableMeshTheUnitSquareServes) {
    // Three corners on one line, in space and in texture coordinates, so the triangle has no area
    // and spans no plane.
    WriteMesh("meshes/line", {Vertex(0, 0, 0, 0, 0), Vertex(1, 0, 0, 1, 0), Vertex(2, 0, 0, 2, 0)}, {0, 1, 2});
    WriteMesh("meshes/empty", {}, {});
    // No mesh name, a file that does not exist, a degenerate triangle, and a mesh that loads but
    // holds no vertices.
    const char* meshes[] = {"", "meshes/none", "meshes/line", "meshes/empty"};
    for (const char* mesh : meshes) {
        SCOPED_TRACE(mesh);
        CEntityAnimatix* e = CEntityAnimatix::Create(String("screen"), String(mesh), String());
        EXPECT_EQ(e->m_surfaceMatrix[12], 0.0f);
        EXPECT_EQ(e->m_surfaceMatrix[0], 1.0f);
        ASSERT_EQ(e->m_outline.Count(), 4u);
        EXPECT_EQ(e->m_outline[2].x, 1.0f);
        EXPECT_EQ(e->m_outline[2].y, 1.0f);
        const int32_t handle = e->Start();
        ASSERT_NE(handle, -1);
        // The size handed to the player is finite.
        const CAnimatixManager::CPlaying* entry = GetAnimatixManager().FindByHandle(handle);
        ASSERT_NE(entry, nullptr);
        const Vec2 size = entry->rootInfo.size;
        EXPECT_TRUE(std::isfinite(size.x) && std::isfinite(size.y));
        const SEntityBox box = e->GetBounds();
        EXPECT_TRUE(std::isfinite(box.min.x) && std::isfinite(box.max.y));
        if (std::string(mesh) == "meshes/empty") {
            // No corners to read, but the group still gets its (empty) box of texture coordinates.
            ASSERT_EQ(e->m_groupBoxes.Count(), 1u);
            // With no corner to widen it the box has its min above its max, which is how an empty
            // box reads. FLT_MIN is the smallest positive normal float, not the most negative one.
            EXPECT_EQ(e->m_groupBoxes[0].min.x, FLT_MAX);
            EXPECT_EQ(e->m_groupBoxes[0].max.x, FLT_MIN);
        }
        if (std::string(mesh) == "meshes/line") {
            // A degenerate layout keeps the bounds it measured and the identity and unit square.
            EXPECT_EQ(size.x, 2.0f);
            // The flat triangle still enters the pick list, though it gives no usable plane.
            EXPECT_EQ(e->m_pick.triangleCount, 1);
        } else {
            EXPECT_EQ(size.x, 1.0f);
            EXPECT_EQ(size.y, 1.0f);
        }
    }
    // Without a scene nothing starts or stops.
    CEntityAnimatix* none = CEntityAnimatix::Create(String("absent"), String(), String());
    EXPECT_FALSE(none->m_object);
    // -1 is the handle that stands for no play.
    EXPECT_EQ(none->Start(), -1);
    EXPECT_FALSE(none->StopBlended(0.5f));
}

TEST_F(AnimatixEntityTest, CursorPickingRangeAndReset) {
    CEntityAnimatix* e = Panel();
    // The range is measured to the entity's position at the origin, not to the panel one unit in
    // front of the camera: sqrt(4.5² + 0.25² + 1²) is about 4.62.
    m_camera->SetPosition(Vec3{4.5f, 0.25f, 1.0f});
    const int32_t handle = e->Start();
    ASSERT_NE(handle, -1);
    GetAnimatixManager().SetScriptId(handle, 9);
    // Drops whatever the start itself may have told, so the checks below count only changes made
    // by the frames.
    Changes().clear();

    // The default range of 2 does not reach the entity 4.6 away; 0 disables picking.
    Frame(e);
    EXPECT_FALSE(e->HasCursor());
    e->SetCursorMaxDistance(0.0f);
    Frame(e);
    EXPECT_FALSE(e->HasCursor());
    EXPECT_TRUE(Changes().empty());

    e->SetCursorMaxDistance(10.0f);
    Frame(e);
    ASSERT_TRUE(e->HasCursor());
    // The camera's x of 4.5 lies 1.5 past the panel's left edge at x = 3, and u runs one unit per
    // world unit.
    EXPECT_NEAR(e->m_cursor.x, 1.5f, 1e-4f);
    EXPECT_NEAR(e->m_cursor.y, 0.25f, 1e-4f);
    EXPECT_EQ(Changes(), (std::vector<std::string>{"in"}));
    Frame(e);
    EXPECT_EQ(Changes().size(), 1u) << "an unchanged cursor is not told again";

    // Out of range: back to no cursor, told once.
    m_camera->SetPosition(Vec3{4.5f, 0.25f, 20.0f});
    Frame(e);
    Frame(e);
    EXPECT_FALSE(e->HasCursor());
    EXPECT_EQ(e->m_cursor.x, kAnimatixNoCursor);
    EXPECT_EQ(Changes(), (std::vector<std::string>{"in", "out"}));

    // A scaled entity picks in its unscaled mesh space.
    e->SetScale(2.0f);
    // Divided by the scale of 2 this is (4.5, 0.25), the same panel point as before. The camera is
    // about 9.07 from the entity, so the range of 10 still reaches it.
    m_camera->SetPosition(Vec3{9.0f, 0.5f, 1.0f});
    Frame(e);
    EXPECT_NEAR(e->m_cursor.x, 1.5f, 1e-4f);
    EXPECT_NEAR(e->m_cursor.y, 0.25f, 1e-4f);

    // Not tick-visible while playing: the cursor is dropped and the player told.
    r_vis.SetInt(2);
    Changes().clear();
    Frame(e);
    EXPECT_FALSE(e->HasCursor());
    EXPECT_EQ(Changes(), (std::vector<std::string>{"out"}));
}

TEST_F(AnimatixEntityTest, FacingMirrorsAndFadesTheSurface) {
    CEntityAnimatix* e = Panel();
    e->SetAlphaNotFaced(0.25f);
    e->SetAlpha(0.5f);
    ASSERT_NE(e->Start(), -1);
    // A positive camera z is the faced side. Mode 1 mirrors when faced, mode 2 when not, and mode
    // 0 leaves the surface as it is. An unfaced surface multiplies its two alphas: 0.5 x 0.25 =
    // 0.125.
    const struct {
        int32_t mode;
        float cameraZ;
        bool mirrored;
        float alpha;
    } cases[] = {{0, 5.0f, false, 0.5f},
                 {1, 5.0f, true, 0.5f},
                 {1, -5.0f, false, 0.125f},
                 {2, 5.0f, false, 0.5f},
                 {2, -5.0f, true, 0.125f}};
    for (const auto& c : cases) {
        // Packs mode and camera side into one number for the failure text: mode 1 at z 5 reads
        // 105, mode 2 at z -5 reads 195.
        SCOPED_TRACE(c.mode * 100 + int(c.cameraZ));
        e->SetFaceCamera(c.mode);
        m_camera->SetPosition(Vec3{4.0f, 0.5f, c.cameraZ});
        Frame(e);
        EXPECT_EQ(e->m_faced, c.cameraZ > 0.0f);
        ASSERT_EQ(Submissions().size(), 1u);
        const AnimatixEntityTestLocal::SSubmission& s = Submissions()[0];
        EXPECT_FLOAT_EQ(s.alpha, c.alpha);
        // Mirrored about u = 1: u runs the other way and starts at the far end.
        EXPECT_EQ(s.matrix[0], c.mirrored ? -1.0f : 1.0f);
        // Plain, x = 3 + u; mirrored, x = 5 - u. Both put the middle, u = 1, at x = 4, so the
        // surface turns in place.
        EXPECT_EQ(s.matrix[12], c.mirrored ? 5.0f : 3.0f);
        EXPECT_EQ(s.list, 13u);
        // The flat layer culls its back: the winding the device calls counter-clockwise.
        EXPECT_EQ(s.cullTest, 2u);
        EXPECT_FALSE(s.mesh);
        EXPECT_EQ(s.groupCount, 0u);
        EXPECT_EQ(s.textureBounds[3], 2.0f);
    }
    // Scale and position carry the surface: bounds of u 0..2, v 0..1 at (3 + u, v) x 2 + (10, 0, 0).
    e->SetFaceCamera(0);
    e->SetScale(2.0f);
    e->SetPosition(Vec3{10.0f, 0.0f, 0.0f});
    e->SetSortGroupWeapon();
    e->SetCullTest(false);
    Frame(e);
    const SEntityBox box = e->GetBounds();
    // The scale is applied before the position: (3 + 0) x 2 + 10 = 16 and (3 + 2) x 2 + 10 = 20.
    // The other order would start at 26.
    EXPECT_FLOAT_EQ(box.min.x, 16.0f);
    EXPECT_FLOAT_EQ(box.max.x, 20.0f);
    EXPECT_FLOAT_EQ(box.max.y, 2.0f);
    ASSERT_EQ(Submissions().size(), 1u);
    // The weapon sort group moves the draw from list 13 to 14, and switching the cull test off
    // turns 2 into 0.
    EXPECT_EQ(Submissions()[0].list, 14u);
    EXPECT_EQ(Submissions()[0].cullTest, 0u);
    EXPECT_EQ(Submissions()[0].matrix[12], 16.0f);
}

TEST_F(AnimatixEntityTest, StopEndsAtOnceBlendedStopFadesAndStartMakesTheSceneAgain) {
    CEntityAnimatix* e = Panel();
    m_camera->SetPosition(Vec3{4.0f, 0.5f, 5.0f});
    Frame(e);
    EXPECT_TRUE(Submissions().empty()) << "nothing is drawn before a start";
    ASSERT_NE(e->Start(), -1);
    Frame(e);
    EXPECT_EQ(Submissions().size(), 1u);
    EXPECT_TRUE(e->Stop());
    EXPECT_EQ(e->m_playHandle, -1);
    Frame(e);
    EXPECT_TRUE(Submissions().empty());

    // A blended stop keeps drawing at the play's falling alpha until it reaches 0.
    const int32_t handle = e->Start();
    ASSERT_NE(handle, -1);
    EXPECT_TRUE(e->StopBlended(0.5f));
    EXPECT_EQ(e->m_fadingHandle, handle);
    // Half of the 0.5 second fade has passed, so half the alpha is left.
    GetAnimatixManager().Update(0.25f, 0.25f);
    Frame(e);
    ASSERT_EQ(Submissions().size(), 1u);
    EXPECT_NEAR(Submissions()[0].alpha, 0.5f, 1e-4f);
    // Brings the total to 0.75 seconds, past the end of the fade, which lets the entity forget the
    // fading handle on its next frame.
    GetAnimatixManager().Update(0.5f, 0.5f);
    Frame(e);
    EXPECT_TRUE(Submissions().empty());
    EXPECT_EQ(e->m_fadingHandle, -1);
    EXPECT_EQ(GetAnimatixManager().FindPlaying(e->m_object.Get()), nullptr) << "the player dropped the scene";

    // The next start makes the scene again and plays it.
    const int32_t again = e->Start();
    ASSERT_NE(again, -1);
    EXPECT_NE(GetAnimatixManager().FindPlaying(e->m_object.Get()), nullptr);
    Frame(e);
    ASSERT_EQ(Submissions().size(), 1u);
    EXPECT_EQ(Submissions()[0].alpha, 1.0f);

    // A start while a blended stop still fades starts afresh at full alpha.
    e->StopBlended(1.0f);
    GetAnimatixManager().Update(0.5f, 0.5f);
    ASSERT_NE(e->Start(), -1);
    EXPECT_EQ(e->m_fadingHandle, -1);
    // With the 0.5 seconds before the restart this makes 1.1, past the 1 second fade. Had the old
    // fade survived the restart, the surface would be gone by now instead of at full alpha.
    GetAnimatixManager().Update(0.6f, 0.6f);
    Frame(e);
    ASSERT_EQ(Submissions().size(), 1u);
    EXPECT_EQ(Submissions()[0].alpha, 1.0f);
}

TEST_F(AnimatixEntityTest, UnseenSurfacesNeitherTickNorDrawUnlessAlwaysTicking) {
    CEntityAnimatix* e = Panel();
    e->SetCursorMaxDistance(10.0f);
    // The camera is placed where the panel can be picked and is in range, so a missing cursor
    // below can only come from visibility.
    m_camera->SetPosition(Vec3{4.5f, 0.25f, 1.0f});
    ASSERT_NE(e->Start(), -1);
    r_vis.SetInt(2);
    // The visibility scene has not seen the entry.
    EXPECT_FALSE(e->IsTickVisible());
    Frame(e);
    EXPECT_FALSE(e->HasCursor());
    EXPECT_TRUE(Submissions().empty());
    CAnimatixManager::CPlaying* entry = GetAnimatixManager().FindPlaying(e->m_object.Get());
    // The entry is kept across the updates below, and its time shows whether the scene advanced.
    const float time = entry->time;
    GetAnimatixManager().Update(1.0f, 1.0f);
    EXPECT_EQ(entry->time, time) << "the player holds the scene still";

    e->SetAlwaysTick(true);
    Frame(e);
    EXPECT_TRUE(e->HasCursor());
    EXPECT_EQ(Submissions().size(), 1u);
    GetAnimatixManager().Update(1.0f, 1.0f);
    EXPECT_EQ(entry->time, time + 1.0f);

    // A hidden surface has no octree entry, which no view query sees: it stops picking and its scene stops.
    e->SetAlwaysTick(false);
    e->SetVisible(false);
    EXPECT_FALSE(e->IsTickVisible());
    Frame(e);
    EXPECT_FALSE(e->HasCursor());
    GetAnimatixManager().Update(1.0f, 1.0f);
    // Still the time reached while always ticking: this third update added nothing.
    EXPECT_EQ(entry->time, time + 1.0f);
}

TEST_F(AnimatixEntityTest, RenderOnMeshTakesThePlainMeshOrStaysOff) {
    CEntityAnimatix* e = Panel();
    ASSERT_NE(e->Start(), -1);
    e->SetRenderOnMesh(true);
    ASSERT_TRUE(e->m_renderOnMesh);
    ASSERT_NE(e->m_mesh, nullptr);
    EXPECT_EQ(e->m_meshBox.min.x, 3.0f);
    EXPECT_EQ(e->m_meshBox.max.y, 1.0f);
    e->SetScale(2.0f);
    // The facing test counts this side of the panel as unfaced, so the faced result below comes
    // from drawing on the mesh.
    m_camera->SetPosition(Vec3{4.0f, 0.5f, -5.0f});
    Frame(e);
    EXPECT_TRUE(e->m_faced) << "a surface drawn onto its mesh counts as faced";
    ASSERT_EQ(Submissions().size(), 1u);
    EXPECT_TRUE(Submissions()[0].mesh);
    EXPECT_EQ(Submissions()[0].groupCount, 1u);
    EXPECT_EQ(Submissions()[0].matrix[0], 2.0f) << "scale times world only";
    // The mesh's vertices already carry their offset of 3, so the matrix must not add the surface
    // origin again.
    EXPECT_EQ(Submissions()[0].matrix[12], 0.0f);
    SEntityBox box = e->GetBounds();
    // The mesh box scaled by 2: x from 3 to 6 and from 5 to 10.
    EXPECT_FLOAT_EQ(box.min.x, 6.0f);
    EXPECT_FLOAT_EQ(box.max.x, 10.0f);
    // Without post-processing the surface is drawn flat again.
    r_animatix_pp_enable.SetInt(0);
    Frame(e);
    // Restored before the assertion, because a failing ASSERT leaves the test at once and would
    // keep the variable at 0 for later tests.
    r_animatix_pp_enable.Set(r_animatix_pp_enable.GetDefault());
    ASSERT_EQ(Submissions().size(), 1u);
    EXPECT_FALSE(Submissions()[0].mesh);
    e->SetRenderOnMesh(false);
    EXPECT_EQ(e->m_mesh, nullptr);

    CEntityAnimatix* lost = CEntityAnimatix::Create(String("screen"), String("meshes/none"), String());
    // There is no mesh to draw on, so the request is refused and the flag stays off.
    lost->SetRenderOnMesh(true);
    EXPECT_FALSE(lost->m_renderOnMesh);
    EXPECT_EQ(lost->m_mesh, nullptr);
}

TEST_F(AnimatixEntityTest, ItemPropertiesReachThePlayingSurface) {
    CEntityAnimatix* e = Panel();
    const int32_t handle = e->Start();
    ASSERT_NE(handle, -1);
    CAnimatixObject* dot = e->m_object->FindItemRecursive(String("dot"), false);
    ASSERT_NE(dot, nullptr);
    // Properties are named and given as text, and the play handle says which surface is meant. The
    // change is made on the scene object itself, so the item found before the call shows it.
    EXPECT_TRUE(CEntityAnimatix::SetItemProperty(handle, String("dot"), String("texture"), String("glow")));
    EXPECT_STREQ(dot->sprite.c_str(), "glow");
    EXPECT_TRUE(CEntityAnimatix::SetItemProperty(handle, String("dot"), String("size_x"), String("1.5")));
    EXPECT_TRUE(CEntityAnimatix::SetItemProperty(handle, String("dot"), String("size_y"), String("0.25")));
    EXPECT_EQ(dot->baseSize.x, 1.5f);
    EXPECT_EQ(dot->baseSize.y, 0.25f);
    // An unknown property, an unknown item and an unknown handle are each refused.
    EXPECT_FALSE(CEntityAnimatix::SetItemProperty(handle, String("dot"), String("colour"), String("1")));
    EXPECT_FALSE(CEntityAnimatix::SetItemProperty(handle, String("nothing"), String("texture"), String("x")));
    EXPECT_FALSE(CEntityAnimatix::SetItemProperty(handle + 100, String("dot"), String("texture"), String("x")));
}
