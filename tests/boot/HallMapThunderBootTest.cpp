// The map that begins in the second hall, headless: the hall thunders once when the player is in it, not a second
// time for the loading screen's fade-out, whose frames show the hall before the level has started.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../GameRun.h"
#include "../TestDataDir.h"
#include "FrameDriver.h"
#include "StepPlayer.h"
#include "menus/GameMenuManager.h"
#include "platform/audio/NullOutput.h"
#include "platform/audio/SoundSystem.h"
#include "platform/window/VirtualKeys.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptObject.h"
#include "sound/SoundEngine.h"

namespace HallMapThunderBootTestLocal {

constexpr const char* kRunVariable = "IQ_BOOT_HALL_MAP_THUNDER_RUN";
constexpr const char* kTestName = "Boot.TheHallMapThundersOnceWhenThePlayerIsIn";
constexpr const char* kThunder = "global/world/explosion";
// Seconds of level time the player stands in the hall before the thunders are counted.
constexpr float kStandSeconds = 1.0f;
// Frames a step may wait before the run gives up.
constexpr int kStepFrames = 3000;

int Thunders() {
    audio::NullOutput* output =
        g_soundEngine && g_soundEngine->m_eventSystem ? g_soundEngine->m_eventSystem->GetNullOutput() : nullptr;
    if (!output) return -1;
    return int(std::count_if(output->started.begin(), output->started.end(),
                             [](const audio::NullOutput::StartedEvent& e) { return e.path == kThunder; }));
}

// The level's time since it started, -1 before the area is complete.
float LevelTime() {
    ScriptObject root;
    GetScriptRootTable(root);
    if (root.IsNull()) return -1.0f;
    const ScriptObject world = root.GetValueByName("q_World");
    const ScriptObject area = world.IsNull() ? ScriptObject() : world.GetValueByName("area");
    if (area.IsNull() || !area.GetBoolByName("qm_Completed")) return -1.0f;
    return area.GetFloatByName("qm_Time");
}

class CPlayer : public StepPlayer::CStepPlayer {
public:
    CPlayer() : CStepPlayer(kStepFrames) {}

    int thunders = -2;

private:
    void Play() override {
        CGameMenuManager& menus = GetGameMenuManager();
        if (m_step == 0 && menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
            Key(iq::window::VK_SPACE, 0x39);
            Next();
        } else if (m_step == 1 && LevelTime() >= kStandSeconds) {
            thunders = Thunders();
            Finish();
        }
    }
};

void PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", "20000", 1);
    std::ofstream("autoexec.cfg") << "map dlc0_Hall\n";
    CPlayer player;
    const int code = FrameDriver::Play(player);

    EXPECT_EQ(code, 0);
    ASSERT_FALSE(player.failed) << player.failure;
    ASSERT_TRUE(player.finished);
    EXPECT_EQ(player.thunders, 1);
    std::fflush(stdout);
}

}  // namespace HallMapThunderBootTestLocal

TEST(Boot, TheHallMapThundersOnceWhenThePlayerIsIn) {
    using namespace HallMapThunderBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun();
        return;
    }
    GameRun::CFolders folders("iq_hall_map_thunder_boot_");
    ASSERT_TRUE(folders.Made());
    GameFolder::LinkData(folders.game);
    EXPECT_EQ(GameRun::Spawn(kRunVariable, kTestName, 1, folders.game), 0);
}
