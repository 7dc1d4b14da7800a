// The demo level built by its own script through the engine calls a level load makes, run for 30 ticks and
// submitted as one frame on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "../GameFolder.h"
#include "../script_bind/ScriptApiTestSupport.h"
#include "WorldRenderFixture.h"
#include "ai/FlyerZoneGraph.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShapeRes.h"
#include "physics/PhysicsStartup.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/GeometryRes.h"
#include "render/ResourceManagers.h"
#include "resources/MaterialRes.h"
#include "script/host/ScriptHost.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/GeometryShapeSource.h"
#include "world/script/ScriptAreaLoader.h"

namespace DemoLevelFrameTestLocal {

using ScriptApiTestSupport::LastError;

class DemoLevelFrame : public WorldRenderFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(PhysicsStartup(0));
        InstallGeometryShapeSource();
        WorldRenderFixture::SetUp();
        const std::filesystem::path repo = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / "..";
        m_folder.MakeFolder("data/levels");
        m_folder.MakeFolder("data/scriptsbin/levels");
        GameFolder::CopyData(repo / "data" / "levels" / "demo", m_folder.Path("data/levels/demo"));
        m_folder.WriteFile("data/scriptsbin/levels/demo.nut", ReadWhole(repo / "data/scriptsbin/levels/demo.nut"));
        TDynArray<String> extensions;
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override {
        QAreaLoader::UnloadGeometry();
        QAreaLoader::UnloadNavigation();
        m_world->FlushDeletes();
        DestroyScriptHost();
        WorldRenderFixture::TearDown();
        g_geometryManager.DestroyAll();
        g_materialManager.DestroyAll();
        g_physicsShapeResManager.DestroyAll();
        UninstallGeometryShapeSource();
        PhysicsShutdown();
    }
    // Runs the level's script as the loader does: with an area of its own as `this`.
    void RunLevelScript() {
        g_pScriptVM->m_LastError = SCObject();
        ASSERT_TRUE(ScriptApiTestSupport::Run("::loadfile(\"data/scriptsbin/levels/demo.nut\").call({})"));
        EXPECT_EQ(LastError(), "<none>");
    }
};

}  // namespace DemoLevelFrameTestLocal

using DemoLevelFrameTestLocal::DemoLevelFrame;

TEST_F(DemoLevelFrame, TheScriptBuildsTheLevelAndOneFrameHoldsIt) {
    RunLevelScript();
    ASSERT_EQ(m_world->m_levelEntities.Count(), 1u);
    auto* level = static_cast<CEntityStaticMesh*>(m_world->m_levelEntities[0]);
    ASSERT_TRUE(level->IsInWorld());
    ASSERT_NE(level->m_geometry, nullptr);
    EXPECT_EQ(level->m_geometry->GetChunkCount(), 2u);
    // The collision body comes from the level's CPU copy.
    EXPECT_NE(level->physicsObject, nullptr);

    // The look the script set.
    const AreaEnvironment& env = GetAreaEnvironment();
    EXPECT_FLOAT_EQ(env.sunShadowRange, 40.0f);
    EXPECT_GT(env.sunDirection.z, 0.9f);  // towards the sun, high over the opening
    EXPECT_NEAR(m_renderer->GetWritingFrameState()->fog.start, 6.0f, 1e-6f);
    EXPECT_NEAR(m_renderer->GetWritingFrameState()->fog.scale, 0.035f, 1e-6f);
    EXPECT_NEAR(m_renderer->GetWritingFrameState()->fog.limit, 0.6f, 1e-6f);

    // Without the entity rows bound the script leaves the camera where the engine put it: stand it where the
    // script would.
    if (m_camera->GetPosition().x == 30.0f) {
        m_camera->SetPosition(Vec3{6.0f, -6.0f, 2.2f});
        m_camera->SetOrientation(Vec4{0.69726f, -0.60612f, -0.25106f, -0.28881f});
    }

    // 30 frames as the game runs them: a tick, then the submission into a fresh frame state (the visibility
    // query of a tick reads the view and shadow volumes the submission before it built).
    for (int tick = 0; tick < 30; ++tick) {
        m_world->Tick(1.0f / 30.0f);
        Prepare();
        GetAreaEnvironment().PublishToFrame(*Frame());
        m_world->Render();
    }

    // Both chunks of the level drew for the view and for the sun's shadow.
    std::set<uint32_t> viewChunks, shadowChunks;
    for (const RenderItem& item : Frame()->items) {
        if (item.geometry != uint32_t(level->m_geometry->deviceHandle)) continue;
        if (item.objectKey >> 16 != uint32_t(level->GetId())) continue;
        // List 26 is the sun's cascaded shadow maps.
        (item.list == 26 ? shadowChunks : viewChunks).insert(item.objectKey & 0xFFFF);
    }
    EXPECT_EQ(viewChunks, (std::set<uint32_t>{0, 1}));
    EXPECT_EQ(shadowChunks, (std::set<uint32_t>{0, 1}));
    // Three growing sun cascades over the room.
    const float* c = Frame()->environment.cascades;
    EXPECT_GT(c[kCascadeRadius], 0.0f);
    EXPECT_GT(c[kCascadeStride + kCascadeRadius], c[kCascadeRadius]);
    EXPECT_GT(c[2 * kCascadeStride + kCascadeRadius], c[kCascadeStride + kCascadeRadius]);
    EXPECT_EQ(Frame()->environment.sun[ENV_SUN_ENABLED], 1.0f);
    // The point light with its cube shadow and the spot come with the light entity's script rows; a build
    // without them has the sun alone.
    const bool lightRows =
        ScriptApiTestSupport::Eval("(\"CEntityLight\" in getroottable() && \"Create\" in ::CEntityLight) ? 1 : 0")
            .Integer() != 0;
    if (lightRows) {
        ASSERT_EQ(Frame()->lights.Count(), 2u);
        // The point light's cube shadow has the level's parts (local shadow casters by their materials) as casters.
        EXPECT_EQ(Frame()->lights[0].castsShadow + Frame()->lights[1].castsShadow, 1);
    } else {
        EXPECT_EQ(Frame()->lights.Count(), 0u);
    }

    // The fog terms the frame's shaders get: scale and -start x scale in register 12, the colour and the
    // limit in 41 and 57.
    auto* device = static_cast<gfx::RecordingDevice*>(m_renderer->device);
    m_renderer->SetFrameConstants();
    const gfx::RecordingShadowState& state = device->GetState();
    EXPECT_NEAR(state.vertexRegisters[12][0], 0.035f, 1e-6f);
    EXPECT_NEAR(state.vertexRegisters[12][1], -6.0f * 0.035f, 1e-6f);
    EXPECT_NEAR(state.pixelRegisters[41][0], 0.55f, 0.01f);
    EXPECT_NEAR(state.pixelRegisters[41][2], 0.68f, 0.01f);
    EXPECT_NEAR(state.pixelRegisters[57][0], 0.4f, 1e-6f);
}

// The script loads the committed navigation data through the loose files (not the empty square it falls back to).
TEST_F(DemoLevelFrame, TheScriptLoadsTheLevelsNavigation) {
    g_flyerZoneGraph.Clear();
    RunLevelScript();
    // The script ends the map load: the flyer zone graph is built and the waypoint graph labelled.
    EXPECT_TRUE(g_flyerZoneGraph.IsBuilt());
    g_flyerZoneGraph.Clear();
    ASSERT_TRUE(PathLib::CPathfindManager::IsNavigationLoaded());
    EXPECT_EQ(PathLib::CPathfindManager::GetNavigationName(), String("data\\levels\\demo\\demo"));
    PathLib::CNavMesh& mesh = *PathLib::CPathfindManager::GetNavMesh();
    const std::string waypoints = ReadWhole(std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "data" / "levels" /
                                            "demo" / "demo.waypoints");
    ASSERT_GT(waypoints.size(), 9u);
    ASSERT_EQ(mesh.graphCount, 1u);
    EXPECT_EQ(mesh.graphs[0]->nodes.Count(), uint32_t(uint8_t(waypoints[7]) | uint8_t(waypoints[8]) << 8));
    EXPECT_TRUE(mesh.graphs[0]->componentsValid);
    EXPECT_GT(mesh.triangleCount, 2);
    EXPECT_TRUE(mesh.IsPointAccessible(0, Vec3{0.0f, 0.0f, 0.0f}, 0.0f));
    EXPECT_FALSE(mesh.IsPointAccessible(0, Vec3{4.0f, 4.0f, 0.0f}, 0.0f)) << "a pillar";
}
