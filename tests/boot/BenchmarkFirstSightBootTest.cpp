// The benchmark started from the command line, headless: the hall that its route cuts to is drawn with nothing new.
// Every pair of shaders the device draws with is one a graphics driver must build the first time (the OpenGL
// device compiles and links a program then, which stalls that frame for a long while on a slow machine), and every
// texture made is a load: the loading screen's warm-up has seen the hall already, so neither happens in it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../GameRun.h"
#include "../TestDataDir.h"
#include "FrameDriver.h"
#include "ai/Agent.h"
#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "world/World.h"

namespace BenchmarkFirstSightBootTestLocal {

constexpr const char* kRunVariable = "IQ_BOOT_BENCHMARK_FIRST_SIGHT_RUN";
constexpr const char* kTestName = "Boot.TheBenchmarksHallIsDrawnWithNoNewShadersOrTextures";
constexpr int32_t kPlayerId = 1;
// The second hall's floor begins at x 20.
constexpr float kHallWest = 20.0f;

// Watches the device's draws from the game's own frames: without the render thread the device draws on the main
// thread, inside the frame, so the hook and the frame share this state without a lock.
class CWatcher {
public:
    void OnFrame() {
        if (!m_device) Hook();
        const CAgent* player = g_world ? g_world->FindAgent(kPlayerId) : nullptr;
        if (!inHall && m_device && player && player->GetPosition().x > kHallWest) {
            inHall = true;
            m_texturesAtHall = m_device->GetCount(gfx::ERecOp::CreateTexture);
        }
        if (inHall && m_device) texturesMadeInHall = m_device->GetCount(gfx::ERecOp::CreateTexture) - m_texturesAtHall;
    }

    bool hooked = false;
    bool inHall = false;
    uint64_t drawsInHall = 0;
    // The shader pairs first drawn with once the route was in the hall, as "vertex/pixel" ids.
    std::vector<std::string> newPairsInHall;
    uint64_t texturesMadeInHall = 0;

private:
    void Hook() {
        m_device = g_renderer ? dynamic_cast<gfx::RecordingDevice*>(g_renderer->GetDevice()) : nullptr;
        if (!m_device) return;
        hooked = true;
        m_device->SetFrameHook([this](const gfx::RecordedFrameView& view) {
            if (view.op == gfx::ERecOp::EndScene) return;
            const gfx::RecordingShadowState& state = m_device->GetState();
            const uint32_t vertex = state.vertexShader ? state.vertexShader->GetId() : 0;
            const uint32_t pixel = state.pixelShader ? state.pixelShader->GetId() : 0;
            if (inHall) ++drawsInHall;
            if (m_pairs.insert({vertex, pixel}).second && inHall) {
                newPairsInHall.push_back(std::to_string(vertex) + "/" + std::to_string(pixel));
            }
        });
    }

    gfx::RecordingDevice* m_device = nullptr;
    std::set<std::pair<uint32_t, uint32_t>> m_pairs;
    uint64_t m_texturesAtHall = 0;
};

void PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", "20000", 1);
    r_render_thread.SetInt(0);
    CWatcher watcher;
    const int code = FrameDriver::Play(watcher, "-benchmark");

    EXPECT_EQ(code, 0);
    ASSERT_TRUE(watcher.hooked) << "the game did not draw on the recording device";
    ASSERT_TRUE(watcher.inHall) << "the route never reached the hall";
    EXPECT_GT(watcher.drawsInHall, 0u);
    std::string pairs;
    for (const std::string& pair : watcher.newPairsInHall) pairs += " " + pair;
    EXPECT_TRUE(watcher.newPairsInHall.empty())
        << watcher.newPairsInHall.size() << " shader pairs were first drawn with in the hall:" << pairs;
    EXPECT_EQ(watcher.texturesMadeInHall, 0u);
    EXPECT_TRUE(std::filesystem::exists("benchmark_results.txt"));
    std::fflush(stdout);
}

}  // namespace BenchmarkFirstSightBootTestLocal

TEST(Boot, TheBenchmarksHallIsDrawnWithNoNewShadersOrTextures) {
    using namespace BenchmarkFirstSightBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun();
        return;
    }
    GameRun::CFolders folders("iq_benchmark_first_sight_boot_");
    ASSERT_TRUE(folders.Made());
    GameFolder::LinkData(folders.game);
    EXPECT_EQ(GameRun::Spawn(kRunVariable, kTestName, 1, folders.game), 0);
}
