// QAreaLoader from scripts: its rows, the settings it stores, the level meshes, rain, the camera and navigation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../script_bind/ScriptApiTestSupport.h"
#include "WorldRenderFixture.h"
#include "ai/AgentsManager.h"
#include "ai/FlyerZone.h"
#include "ai/FlyerZoneGraph.h"
#include "ai/TriggerZone.h"
#include "console/CVarTable.h"
#include "core/ShellTrace.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"
#include "render/RainSystem.h"
#include "world/entities/EntityMapObject.h"
#include "world/script/ScriptAreaLoader.h"

namespace AreaLoaderScriptTestLocal {

using ScriptApiTestSupport::LastError;

// Puts a running script host on top of the render world. The tests drive the engine through script
// text and then read the C++ state directly, so a passing check covers both the binding and the
// setting behind it.
class AreaLoaderScriptTest : public WorldRenderFixture {
protected:
    // The base fixture comes first because the script calls act on its world, camera and renderer.
    // If the VM is missing, the fatal assertion leaves SetUp before the sink is installed, and
    // gtest skips the test body but still runs TearDown.
    void SetUp() override {
        WorldRenderFixture::SetUp();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
        GetRainSystem().Clear();
        // The lambda captures nothing, so it converts to a plain function pointer, and the vector
        // travels through the context argument instead. Each traced call is stored as one string,
        // callee(args), which tests can compare whole.
        SetShellTraceSink(
            [](void* context, const char* callee, const char* args) {
                static_cast<std::vector<std::string>*>(context)->push_back(std::string(callee) + "(" + args + ")");
            },
            &trace);
    }
    // The sink goes first because it holds the address of a member that dies with the fixture.
    // Navigation, rain and the console variables outlive a single test, so they are reset here.
    // The script host is destroyed before the world, the reverse of SetUp.
    void TearDown() override {
        SetShellTraceSink(nullptr, nullptr);
        QAreaLoader::UnloadNavigation();
        GetRainSystem().Clear();
        // SettingsStoreTheirForms changes both variables, and without this reset its values would
        // leak into later tests in the same process.
        for (CVar* v : {&g_explosions_glow_threshold_mod, &g_explosions_glow_strength_mod}) v->Set(v->GetDefault());
        DestroyScriptHost();
        WorldRenderFixture::TearDown();
    }
    // Runs one statement; the text of the error it raised, "" when none.
    static std::string Call(const std::string& statement) {
        // Clears the error kept from an earlier call. Otherwise a statement that succeeds would
        // report the previous failure.
        g_pScriptVM->m_LastError = SCObject();
        EXPECT_TRUE(ScriptApiTestSupport::Run(statement)) << statement;
        const std::string error = LastError();
        return error == "<none>" ? "" : error;
    }
    // The value of a numeric script expression.
    static float Number(const std::string& expression) {
        // The script stores its result in a root table slot, which C++ then reads back. The
        // tofloat() call lets integer results such as ids and counts use the same path, and
        // callers cast them back. A float holds whole numbers exactly up to 16777216.
        EXPECT_TRUE(ScriptApiTestSupport::Run("_number <- (" + expression + ").tofloat()")) << expression;
        return ScriptApiTestSupport::Root().GetFloatByName("_number");
    }
    // Adds the entity straight to the world's level list, without loading a map. The test does not
    // delete it, and UnloadGeometry takes it out of the list again.
    CEntity* AddLevelMesh() {
        CEntity* entity = new CEntity();
        m_world->m_levelEntities.Add(entity);
        return entity;
    }

    // Filled through the pointer given to the trace sink, so it must stay in place for as long as
    // the sink is installed.
    std::vector<std::string> trace;
};

TEST_F(AreaLoaderScriptTest, RowsFollowTheCheckData) {
    ScriptApiTestSupport::ExpectClassComplete(ScriptApiTestSupport::TableRows(), "QAreaLoader");
}

TEST_F(AreaLoaderScriptTest, SettingsStoreTheirForms) {
    // Both modifiers are set before SetGlowMod runs, since they enter the stored values. The
    // expected threshold 6.0 matches 3.0 * 2.0, and the expected strength lane 4.0 matches 2.0 /
    // 0.5.
    g_explosions_glow_threshold_mod.SetFloat(2.0f);
    g_explosions_glow_strength_mod.SetFloat(0.5f);
    // Many values are stored in another form than the one passed. Ambient colour is clamped and
    // rounded to bytes: 2 becomes 1, -1 becomes 0, and 0.5 * 255 = 127.5 becomes 128. Tint colours
    // match a division by the fourth argument: 0.2 / 0.5 = 0.4 for the glow and 0.2 / 2.0 = 0.1
    // for the billboard. The cube colour is multiplied by the fourth argument, 0.25 * 2.0 = 0.5,
    // while the fifth is stored as it is.
    ASSERT_EQ(Call("QAreaLoader.SetAmbientColor(2, -1, 0.5);"
                   "QAreaLoader.SetGlowTint(1.0, 0.2, 0.0, 0.5);"
                   "QAreaLoader.SetGlowMod(3.0, 2.0);"
                   "QAreaLoader.SetSunShaftColor(1.0, 0.2, 0.0, 0.5);"
                   "QAreaLoader.SetSunShaftBillboardColor(1.0, 0.2, 0.0, 2.0);"
                   "QAreaLoader.SetSunShaftSunSize(4);"
                   "QAreaLoader.SetRadialBlurStrength(1);"
                   "QAreaLoader.SetAmbientCubeParams(1.0, 0.5, 0.25, 2.0, 7.0);"
                   "QAreaLoader.SetSunShadowRange(55.0);"
                   "QAreaLoader.SetWindSpeed(3.5);"
                   "QAreaLoader.SetDOF(true, 1, 2, 3, 4, 5);"
                   "QAreaLoader.SetImgGamma(1.25);"),
              "");
    const AreaEnvironment& env = GetAreaEnvironment();
    // The table copies the floats when it is built, so it has to come after the script calls. Each
    // row carries a label so that a failure in the shared loop names the setting.
    struct Case {
        const char* what;
        float have, want;
    } cases[] = {
        {"ambient r", env.ambientColour.x, 1.0f},
        {"ambient g", env.ambientColour.y, 0.0f},
        {"ambient b (ties to even)", env.ambientColour.z, 128.0f / 255.0f},
        {"ambient a", env.ambientColour.w, 1.0f},
        {"glow tint r", env.glowTint.x, 2.0f},
        {"glow tint g", env.glowTint.y, 0.4f},
        {"glow tint w", env.glowTint.w, 0.0f},
        {"glow threshold", env.glowModifiers[0], 6.0f},
        {"glow strength lane", env.glowModifiers[5], 4.0f},
        {"shaft colour g", env.sunShafts.colour.y, 0.4f},
        {"shaft colour a", env.sunShafts.colour.w, 4.0f},
        {"billboard g", env.sunShafts.billboardColour.y, 0.1f},
        {"billboard a", env.sunShafts.billboardColour.w, 1.0f},
        {"sun size", env.sunShafts.sunSize, 2.0f},
        {"radial blur", env.radialBlurStrength, 0.001f},
        {"cube r", env.ambientCubeValues[0], 2.0f},
        {"cube b", env.ambientCubeValues[2], 0.5f},
        {"cube w", env.ambientCubeValues[3], 7.0f},
        {"shadow range", env.sunShadowRange, 55.0f},
        {"wind speed", env.windSpeed, 3.5f},
        {"dof far end", env.depthOfField[3], 4.0f},
        {"gamma", env.levelImage.values[IMAGE_GAMMA], 1.25f},
    };
    // The absolute tolerance absorbs rounding in the scaled values. It is still only one percent
    // of the smallest nonzero expectation, the 0.001 of the radial blur.
    for (const Case& c : cases) EXPECT_NEAR(c.have, c.want, 1e-5f) << c.what;
    EXPECT_TRUE(env.depthOfFieldEnabled);

    // A sun size of 0 keeps the stored factor instead of making it infinite.
    ASSERT_EQ(Call("QAreaLoader.SetSunShaftSunSize(0)"), "");
    // The 2.0 is left over from the SetSunShaftSunSize(4) call above, so this check depends on
    // running in the same test.
    EXPECT_FLOAT_EQ(env.sunShafts.sunSize, 2.0f);
}

TEST_F(AreaLoaderScriptTest, SunDirectionFollowsPitchAndYaw) {
    // A reference to the live settings, so it can be taken once and shows the result of each later
    // script call.
    const AreaEnvironment& env = GetAreaEnvironment();
    // Pitch and yaw are in degrees. A pitch of 90 points straight up whatever the yaw, which
    // isolates the z axis. The checks use a tolerance because the cosine of 90 degrees is not
    // exactly zero in floating point.
    ASSERT_EQ(Call("QAreaLoader.SetSunProperties(90, 0, 1, 1, 1, 1)"), "");
    EXPECT_NEAR(env.sunDirection.x, 0.0f, 1e-5f);
    EXPECT_NEAR(env.sunDirection.y, 0.0f, 1e-5f);
    EXPECT_NEAR(env.sunDirection.z, 1.0f, 1e-5f);
    EXPECT_NEAR(env.sunDirection.w, 0.0f, 1e-5f);
    // Here x is -cos(30) * sin(90) = -0.866025 and z is sin(30) = 0.5. The negative x fixes the
    // sense in which yaw turns.
    ASSERT_EQ(Call("QAreaLoader.SetSunProperties(30, 90, 1, 1, 1, 1)"), "");
    EXPECT_NEAR(env.sunDirection.x, -0.866025f, 1e-5f);
    EXPECT_NEAR(env.sunDirection.y, 0.0f, 1e-5f);
    EXPECT_NEAR(env.sunDirection.z, 0.5f, 1e-5f);
}

TEST_F(AreaLoaderScriptTest, FogAndPostProcessingReachTheRenderer) {
    ASSERT_EQ(Call("QAreaLoader.SetFogProperties(1.0, 0.2, 2.0, 5.0, 6.0, 7.0);"
                   "QAreaLoader.SetFogHeightProperties(0, 1, 0, 1, 2, 0, 0, 1, 3, 4, 5);"
                   "QAreaLoader.SetVignetteProperties(true, 0.3, 0.4);"
                   "QAreaLoader.SetNoiseProperties(true, 0.1, 0.7);"
                   "QAreaLoader.SetMoodColor(true, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6);"
                   "QAreaLoader.SetMoodColorParams(1, 2, 3, 4);"),
              "");
    const CRenderer& r = *m_renderer;
    // Fog is read from the frame state being written, whereas vignette, noise and mood colour are
    // read from the renderer itself.
    const RenderFogParameters& fog = m_renderer->GetWritingFrameState()->fog;
    EXPECT_FLOAT_EQ(fog.colour[0], 1.0f);
    // Fog colour also goes through bytes: 0.2 * 255 = 51, stored as 51 / 255.
    EXPECT_FLOAT_EQ(fog.colour[1], 51.0f / 255.0f);
    EXPECT_FLOAT_EQ(fog.colour[2], 1.0f);  // clamped
    EXPECT_FLOAT_EQ(fog.start, 5.0f);
    EXPECT_FLOAT_EQ(fog.scale, 6.0f);
    EXPECT_FLOAT_EQ(fog.limit, 7.0f);
    EXPECT_FLOAT_EQ(fog.colourA[1], 1.0f);
    EXPECT_FLOAT_EQ(fog.colourB[2], 1.0f);
    EXPECT_FLOAT_EQ(fog.colourB[0], 0.0f);
    // The eleven height arguments are two groups: a colour, height and falloff, then a colour,
    // height, falloff and limit. The scalars were passed as 1 to 5 in that order, so a swapped
    // pair shows up as a wrong index.
    const float heights[5] = {fog.heightA, fog.falloffA, fog.heightB, fog.falloffB, fog.limitB};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(heights[i], float(i + 1)) << i;
    EXPECT_EQ(r.vignette.enable, 1);
    EXPECT_FLOAT_EQ(r.vignette.a, 0.3f);
    EXPECT_FLOAT_EQ(r.vignette.b, 0.4f);
    EXPECT_EQ(r.noise.enable, 1);
    EXPECT_FLOAT_EQ(r.noise.b, 0.7f);
    EXPECT_EQ(r.moodColor.enable, 1);
    // Six script values fill eight lanes. Each colour triple is followed by a fixed 1.0, in lanes
    // 3 and 7.
    const float mood[8] = {0.1f, 0.2f, 0.3f, 1.0f, 0.4f, 0.5f, 0.6f, 1.0f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(r.moodColor.values[i], mood[i]) << i;
    EXPECT_FLOAT_EQ(r.moodColorParams[3], 4.0f);
}

TEST_F(AreaLoaderScriptTest, TexturesLoadTheirFilePartAndAnEmptyNameLeavesNone) {
    const AreaEnvironment& env = GetAreaEnvironment();
    // The same texture is named with forward slashes and with backslashes, and both must reduce to
    // the last path part. The backslashes are escaped twice, once for C++ and once for the script
    // source, so the script string holds single ones.
    for (const char* call : {"QAreaLoader.SetColorGradingLUT(\"textures/grading/lut\")",
                             "QAreaLoader.SetColorGradingLUT(\"textures\\\\grading\\\\lut\")"}) {
        ASSERT_EQ(Call(call), "");
        ASSERT_NE(env.colorGradingLUTTexture, nullptr) << call;
        EXPECT_STREQ(env.colorGradingLUTTexture->name.c_str(), "lut") << call;
        EXPECT_NE(env.colorGradingLUTHandle, 0u) << call;
    }
    // The loop has left a texture and a handle stored, so the checks below show that this call
    // drops both.
    ASSERT_EQ(Call("QAreaLoader.SetColorGradingLUT(\"\")"), "");
    EXPECT_EQ(env.colorGradingLUTTexture, nullptr);
    EXPECT_EQ(env.colorGradingLUTHandle, 0u);
}

TEST_F(AreaLoaderScriptTest, LevelMeshesAreCountedAndUnloaded) {
    CEntity* first = AddLevelMesh();
    CEntity* second = AddLevelMesh();
    // Kept in a variable because the id is needed after UnloadGeometry, when the world no longer
    // finds the entity.
    const int32_t secondId = second->GetId();
    EXPECT_EQ(int32_t(Number("QAreaLoader.GetCurrentMapMeshesSize()")), 2);
    EXPECT_EQ(int32_t(Number("QAreaLoader.GetCurrentMapMeshId(0)")), first->GetId());
    EXPECT_EQ(int32_t(Number("QAreaLoader.GetCurrentMapMeshId(1)")), secondId);
    // Index 2 equals the count, so it is the first one past the end. Both it and a negative index
    // give the invalid id rather than an error.
    for (const char* outside : {"QAreaLoader.GetCurrentMapMeshId(2)", "QAreaLoader.GetCurrentMapMeshId(-1)"})
        EXPECT_EQ(int32_t(Number(outside)), ENTITY_INVALID_ID) << outside;

    // Rain effects are looked up in the entity table; ids without a live entity store none.
    ASSERT_EQ(Call("QAreaLoader.SetRainFXID(" + std::to_string(secondId) + ")"), "");
    EXPECT_EQ(GetRainSystem().fallEffect, second);
    for (const char* id : {"0", "-7", "100000"}) {
        // Set again on each pass, so that the null check proves the call cleared the pointer and
        // did not merely find it empty.
        GetRainSystem().splashEffect = second;
        ASSERT_EQ(Call(std::string("QAreaLoader.SetRainSplashFXID(") + id + ")"), "");
        EXPECT_EQ(GetRainSystem().splashEffect, nullptr) << id;
    }

    ASSERT_EQ(Call("QAreaLoader.UnloadGeometry()"), "");
    EXPECT_EQ(int32_t(Number("QAreaLoader.GetCurrentMapMeshesSize()")), 0);
    EXPECT_EQ(GetRainSystem().fallEffect, nullptr);  // the rain state is cleared with the level
    EXPECT_EQ(m_world->GetEntity(secondId), nullptr);
    // The id was valid earlier in this test. After the unload it must count as an id without an
    // entity, not bring back the old pointer.
    ASSERT_EQ(Call("QAreaLoader.SetRainFXID(" + std::to_string(secondId) + ")"), "");
    EXPECT_EQ(GetRainSystem().fallEffect, nullptr);
    m_world->FlushDeletes();
}

TEST_F(AreaLoaderScriptTest, RainSettings) {
    CRainSystem& rain = GetRainSystem();
    // The rain map path is built from this name by adding the extension, giving
    // levels/yard.rainmap in the trace.
    m_world->m_levelName = "levels/yard";
    ASSERT_EQ(Call("QAreaLoader.RainMapLoad()"), "");  // rain off: nothing read
    // Rain must be enabled before RainMapLoad, which does nothing otherwise. Yaw and pitch are
    // passed in degrees and stored in radians, so 180 becomes pi. The box arguments alternate
    // minimum and maximum for each axis, so -2 and 2 are the y range.
    ASSERT_EQ(Call("QAreaLoader.SetRainEnabled(true);"
                   "QAreaLoader.SetRainYaw(180);"
                   "QAreaLoader.SetRainPitch(90);"
                   "QAreaLoader.SetRainHeight(12.5);"
                   "QAreaLoader.SetRainBoxMinMax(-1, 1, -2, 2, -3, 3);"
                   "QAreaLoader.RainMapLoad();"),
              "");
    EXPECT_EQ(rain.enabled, 1);
    EXPECT_NEAR(rain.yaw, 3.14159265f, 1e-5f);
    EXPECT_NEAR(rain.pitch, 1.5707963f, 1e-5f);
    EXPECT_FLOAT_EQ(rain.fallHeight, 12.5f);
    EXPECT_FLOAT_EQ(rain.scriptBoxMin.x, -1.0f);
    EXPECT_FLOAT_EQ(rain.scriptBoxMin.y, -2.0f);
    EXPECT_FLOAT_EQ(rain.scriptBoxMin.z, -3.0f);
    EXPECT_FLOAT_EQ(rain.scriptBoxMax.x, 1.0f);
    EXPECT_FLOAT_EQ(rain.scriptBoxMax.y, 2.0f);
    EXPECT_FLOAT_EQ(rain.scriptBoxMax.z, 3.0f);
    // Comparing the whole trace also proves that the first RainMapLoad, made with rain off,
    // recorded no load.
    EXPECT_EQ(trace, (std::vector<std::string>{"CRainSystem::LoadRainMap(levels/yard.rainmap)"}));
}

TEST_F(AreaLoaderScriptTest, FieldOfViewActsOnTheWorldCamera) {
    ASSERT_EQ(Call("QAreaLoader.SetFOVmult(1.5); QAreaLoader.EnableAnimatedFOV(true)"), "");
    EXPECT_FLOAT_EQ(m_camera->m_fovMultiplier, 1.5f);
    EXPECT_EQ(m_camera->m_animatedFov, 1);
    // The value is checked in the camera member and again through the script getter, so both sides
    // must refer to the same camera.
    EXPECT_FLOAT_EQ(Number("QAreaLoader.GetFOVmult()"), 1.5f);
    ASSERT_EQ(Call("QAreaLoader.EnableAnimatedFOV(false)"), "");
    EXPECT_EQ(m_camera->m_animatedFov, 0);
}

TEST_F(AreaLoaderScriptTest, NavigationSizesTheMapObjectGrid) {
    using PathLib::CPathfindManager;
    CEntityMapObjectGrid& grid = GetEntityMapObjectGrid();
    // No navigation files: the 20 x 20 square at the origin, ceil(20 / 16) + 1 cells of 16 units each way.
    ASSERT_EQ(Call("QAreaLoader.CreateEmptyNavigationData()"), "");
    EXPECT_TRUE(CPathfindManager::IsNavigationLoaded());
    ASSERT_NE(CPathfindManager::GetNavMesh()->tree, nullptr);
    EXPECT_FLOAT_EQ(grid.boundsMin.x, -10.0f);
    EXPECT_FLOAT_EQ(grid.boundsMax.y, 10.0f);
    EXPECT_EQ(grid.cellCountX, 3);
    EXPECT_EQ(grid.cellCountY, 3);

    ASSERT_EQ(Call("QAreaLoader.UnloadNavigation()"), "");
    EXPECT_FALSE(CPathfindManager::IsNavigationLoaded());
    EXPECT_EQ(grid.GetCellCount(), 0);

    // Missing files fall back to the default mesh.
    ASSERT_EQ(Call("QAreaLoader.LoadNavigation(\"levels/none\")"), "");
    EXPECT_TRUE(CPathfindManager::IsNavigationLoaded());
    // Nine is the 3 by 3 grid of the empty navigation data above, so the fallback covers the same
    // square.
    EXPECT_EQ(grid.GetCellCount(), 9);
}

TEST_F(AreaLoaderScriptTest, LoadBracketAndPlatform) {
    using PathLib::CPathfindManager;
    ASSERT_EQ(Call("QAreaLoader.CreateEmptyNavigationData(); QAreaLoader.AreaStarted();"
                   "QAreaLoader.BeginAreaLoad(); QAreaLoader.BeginAreaLoad()"),
              "");
    // Begin was called twice and the value is still 1: it is a flag, not a nesting count. A single
    // FinalizeMapLoad therefore resets it to 0.
    EXPECT_EQ(CPathfindManager::GetNavMesh()->areaLoadStarted, 1);
    // Two overlapping flyer zones as a map script makes them.
    CFlyerZone* zones[2];
    // The second square is shifted by 8, so it spans x from 8 to 18 against 0 to 10 and the two
    // share a strip 2 units wide. Height, points and group are all set before PostConstruction.
    for (int i = 0; i < 2; ++i) {
        zones[i] = static_cast<CFlyerZone*>(CTriggerZone::Create(TRIGGER_TYPE_FLYER));
        zones[i]->SetHeight(4.0f);
        for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{10, 10, 0}, Vec3{0, 10, 0}})
            zones[i]->AddPoint(Vec3{p.x + 8.0f * float(i), p.y, p.z});
        zones[i]->SetGroupId("air");
        zones[i]->PostConstruction();
    }
    // A navigation graph with one node not yet labelled.
    PathLib::CNavMesh* mesh = CPathfindManager::GetNavMesh();
    const float radius = 0.5f;
    ASSERT_TRUE(mesh->CreateGraphs(1, &radius));
    PathLib::CNavGraph* graph = mesh->graphs[0];
    ASSERT_TRUE(graph->ReserveNodes(1));
    ASSERT_NE(graph->AddNode(Vec3{1, 1, 0}, 0), nullptr);
    // Marks the labels as stale, so that the later checks can only pass if FinalizeMapLoad
    // recomputes them.
    graph->componentsValid = 0;
    // Navigation first, then the flyer zone graph, in one call.
    ASSERT_EQ(Call("QAreaLoader.FinalizeMapLoad()"), "");
    EXPECT_EQ(CPathfindManager::GetNavMesh()->areaLoadStarted, 0);
    EXPECT_TRUE(graph->componentsValid);
    EXPECT_NE(graph->nodes[0].component, 0) << "labelled (a node without links as blocked)";
    // Comes after the node checks, because graph points into the mesh and must not be used once
    // its graphs are destroyed.
    mesh->DestroyGraphs();
    EXPECT_TRUE(g_flyerZoneGraph.IsBuilt());
    // Fatal on purpose: the next line indexes the list and needs an element there.
    ASSERT_EQ(zones[0]->linkedZones.Count(), 1u);
    EXPECT_EQ(zones[0]->linkedZones[0], zones[1]);
    ASSERT_EQ(Call("QAreaLoader.BeginShutdown()"), "");
    EXPECT_FALSE(g_flyerZoneGraph.IsBuilt());
    EXPECT_EQ(g_flyerZoneGraph.GetNodes().Count(), 0u);
    // BeginShutdown drops the graph but leaves the zones alive, so the test destroys them itself
    // by id.
    g_agentsManager.DestroyTrigger(zones[0]->id);
    g_agentsManager.DestroyTrigger(zones[1]->id);

    // No platform active: disabling does nothing.
    ASSERT_EQ(Call("QAreaLoader.DisableTransformableNavmesh()"), "");
    EXPECT_TRUE(CPathfindManager::IsNavigationLoaded());
    // The pose's quaternion comes w first.
    ASSERT_EQ(Call("QAreaLoader.LoadTransformableNavmesh(\"levels/none_platform\");"
                   "QAreaLoader.SetTransformableNavmesh(1, 2, 3, 0.5, 0.1, 0.2, 0.3)"),
              "");
    const PathLib::CTransformableNavmesh* platform = CPathfindManager::GetTransformableNavmesh();
    // A platform exists even though the named files are not there, which lets the pose be set and
    // read back.
    ASSERT_NE(platform, nullptr);
    EXPECT_FLOAT_EQ(platform->position.z, 3.0f);
    // The four quaternion values keep the order of the arguments. The first one, 0.5, lands in the
    // member x and the last one, 0.3, in the member w.
    EXPECT_FLOAT_EQ(platform->orientation.x, 0.5f);
    EXPECT_FLOAT_EQ(platform->orientation.w, 0.3f);
}

TEST_F(AreaLoaderScriptTest, WrongArgumentsFailAndCallNothing) {
    // Read beforehand so the check compares against the actual value and not an assumed default.
    const float before = GetRainSystem().fallHeight;
    EXPECT_EQ(Call("QAreaLoader.SetRainHeight(\"high\")"), "wrong argument type, expected 'float' got 'high'");
    EXPECT_FLOAT_EQ(GetRainSystem().fallHeight, before);
    EXPECT_EQ(Call("QAreaLoader.SetColorGradingLUT(5)"), "wrong argument type, expected 'string' got '5'");
    EXPECT_EQ(GetAreaEnvironment().colorGradingLUTTexture, nullptr);
    // A bool is not converted to a float, although whole numbers are accepted, as in
    // SetSunShaftSunSize(4). The message names the type for a bool but shows the value itself for
    // a string or a number.
    EXPECT_EQ(Call("QAreaLoader.SetFOVmult(true)"), "wrong argument type, expected 'float' got 'bool'");
    EXPECT_FLOAT_EQ(m_camera->m_fovMultiplier, 1.0f);
}

}  // namespace AreaLoaderScriptTestLocal
