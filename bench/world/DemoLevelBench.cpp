// A frame of the demo level: the world's tick and its render submission over the level built by the engine
// calls its script makes, on the recording device with logging off; frames per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>

#include "core/FileSystem.h"
#include "physics/PhysicsShapeRes.h"
#include "physics/PhysicsStartup.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/GeometryRes.h"
#include "render/Renderer.h"
#include "render/ResourceManagers.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/SceneRendering.h"
#include "resources/MaterialRes.h"
#include "world/Environment.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"
#include "world/physics/GeometryShapeSource.h"
#include "world/script/ScriptAreaLoader.h"

namespace DemoLevelBenchLocal {

// Assembles the engine by hand, loads the demo level, times a repeated frame and takes everything
// down again within one function. The file system and its name map come first, then the renderer
// with its device, physics and the world, and only then the level, whose loading draws on them.
// The frame lambda ticks the world and submits it for rendering; it runs once untimed before the
// loop. Globals are plain pointers to objects this function owns, so the teardown clears them as
// their objects go.
void BM_DemoLevelFrame(benchmark::State& state) {
    // The game's own data folder: the level and the shipped shaders (the collision cache it writes is ignored).
    if (chdir(IQ_SOURCE_DIR) != 0) {
        state.SkipWithError("no source folder");
        return;
    }
    auto fileSystem = std::make_unique<CFileSystem>(String(IQ_SOURCE_DIR), String(""));
    g_fileSystem = fileSystem.get();
    TDynArray<String> extensions;
    // The extension list ends with a null entry, which stops the loop.
    for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
    fileSystem->BuildNameMap(extensions, fileSystem->GetDataFolder());
    auto renderer = std::make_unique<CRenderer>();
    auto* system = new gfx::RecordingSystem();
    gfx::PresentParameters pp;
    pp.backBufferWidth = 320;
    pp.backBufferHeight = 180;
    system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &renderer->device);
    renderer->SetSystem(system);
    // The cast is unchecked and relies on the device having been created by the RecordingSystem
    // above.
    static_cast<gfx::RecordingDevice*>(renderer->device)->SetLogging(false);
    g_renderer = renderer.get();
    InitPrimitiveRendering();
    // Physics and the geometry shape source are in place before LoadGeometry runs, and are shut
    // down only after the shape resources are destroyed.
    PhysicsStartup(0);
    InstallGeometryShapeSource();
    CWorld* world = new CWorld();
    g_world = world;
    g_worldHierarchy = &world->m_hierarchy;
    world->CreateDefaultCamera();
    // The environment is shared and outlives this function, which the library may call several
    // times, so it is reset here and again in the teardown.
    GetAreaEnvironment().Reset();

    // What the level's script does, in the same calls.
    QAreaLoader::LoadGeometry("data\\levels\\demo\\demo");
    QAreaLoader::SetSunProperties(70.0f, 35.0f, 1.4f, 1.0f, 0.93f, 0.8f);
    QAreaLoader::SetSunShadows(true);
    QAreaLoader::SetSunShadowRange(40.0f);
    QAreaLoader::SetAmbientColor(0.16f, 0.17f, 0.2f);
    QAreaLoader::SetFogProperties(0.55f, 0.6f, 0.68f, 6.0f, 0.035f, 0.6f);
    CEntityCamera* camera = world->GetDefaultCamera();
    camera->SetPosition(Vec3{6.0f, -6.0f, 2.2f});
    // The squares of the four components add up to about 1; keep that unit length when changing
    // the view.
    camera->SetOrientation(Vec4{0.69726f, -0.60612f, -0.25106f, -0.28881f});

    // The hierarchy is updated after the tick has moved things, and the camera bounds after that,
    // so Render works from this frame's transforms.
    auto frame = [&] {
        world->Tick(1.0f / 60.0f);
        world->m_hierarchy.UpdateAll();
        camera->UpdateBounds();
        RenderFrameState* writing = renderer->GetWritingFrameState();
        // Has to come before PublishToFrame, since clearing afterwards would wipe the environment
        // just written.
        writing->Clear();
        GetAreaEnvironment().PublishToFrame(*writing);
        world->Render();
    };
    frame();
    for (auto _ : state) frame();
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);

    QAreaLoader::UnloadGeometry();
    // Flushes pending deletions while the world and its globals still exist.
    world->FlushDeletes();
    delete world;
    g_world = nullptr;
    g_worldHierarchy = nullptr;
    GetAreaEnvironment().Reset();
    ShutdownPrimitiveRendering();
    // The resource managers are emptied while the renderer is still set up, so resources go before
    // the device they were made on.
    g_geometryManager.DestroyAll();
    g_materialManager.DestroyAll();
    g_textureManager.DestroyAll();
    g_shaderManager.DestroyAll();
    g_physicsShapeResManager.DestroyAll();
    UninstallGeometryShapeSource();
    PhysicsShutdown();
    g_renderer = nullptr;
    renderer->Shutdown();
    renderer.reset();
    g_fileSystem = nullptr;
}
BENCHMARK(BM_DemoLevelFrame)->Unit(benchmark::kMillisecond);

}  // namespace DemoLevelBenchLocal

BENCHMARK_MAIN();
