// The hall as play begins, headless, for the map that begins in the room and the one that begins in the hall: the
// loading screen's warm-up has built and seen the hall, yet at the first frame of play its crate is still at the
// height it drops from and its spark fountain is empty; the crate then falls to the floor.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "FrameDriver.h"
#include "StepPlayer.h"
#include "menus/GameMenuManager.h"
#include "platform/window/VirtualKeys.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCApi.h"
#include "world/World.h"
#include "world/effects/EntityParticleEmitter.h"
#include "world/physics/PhysicsSystemController.h"

namespace HallStartBootTestLocal {

constexpr const char* kRunVariable = "IQ_BOOT_HALL_START_RUN";
constexpr const char* kTestName = "Boot.TheHallBeginsAsItsStartMakesIt";
// Seconds of level time in which the dropped crate reaches the floor.
constexpr float kFallSeconds = 2.0f;
constexpr int kStepFrames = 3000;

// The level's own table, null before the area is complete.
ScriptObject StartedLevel() {
    ScriptObject root;
    GetScriptRootTable(root);
    const ScriptObject world = root.IsNull() ? root : root.GetValueByName("q_World");
    const ScriptObject area = world.IsNull() ? world : world.GetValueByName("area");
    if (area.IsNull() || !area.GetBoolByName("qm_Completed")) return ScriptObject();
    return area.GetValueByName("qm_Level");
}

float LevelTime() {
    ScriptObject root;
    GetScriptRootTable(root);
    const ScriptObject area = root.GetValueByName("q_World").GetValueByName("area");
    return area.IsNull() ? -1.0f : area.GetFloatByName("qm_Time");
}

// The height of the hall's crate (the one physics system east of x = 15); false without it.
bool HallCrateHeight(float& out) {
    for (CPhysicsSystemController* controller : CPhysicsSystemController::AllControllers()) {
        CEntity* piece = controller->GetEntitiesCount() == 1 ? controller->GetEntity(0) : nullptr;
        if (piece && piece->IsInWorld() && piece->GetPosition().x > 15.0f) {
            out = piece->GetPosition().z;
            return true;
        }
    }
    return false;
}

// The live sparks of the hall's fountain; -1 without it.
int FountainSparks(const ScriptObject& level) {
    const ScriptObject fountain = level.GetValueByName("fountain");
    ScriptObject id;
    if (fountain.IsNull()) return -1;
    CScriptCall().BeginMethodByName(fountain, "GetId").CallWithResult(id);
    if (id.m_Type != SCTYPE_INTEGER) return -1;
    auto* emitter =
        g_world ? dynamic_cast<CEntityParticleEmitter*>(g_world->GetEntity(int32_t(id.m_Payload))) : nullptr;
    return emitter ? int(emitter->m_count) : -1;
}

class CPlayer : public StepPlayer::CStepPlayer {
public:
    CPlayer() : CStepPlayer(kStepFrames) {}

    float firstHeight = -1.0f;
    int firstSparks = -2;
    float lowest = 1e9f;

private:
    void Play() override {
        CGameMenuManager& menus = GetGameMenuManager();
        if (m_step == 0 && menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
            Key(iq::window::VK_SPACE, 0x39);
            Next();
        } else if (m_step == 1) {
            const ScriptObject level = StartedLevel();
            if (level.IsNull()) return;
            if (!HallCrateHeight(firstHeight)) {
                Fail("no hall crate at the first frame of play");
                return;
            }
            firstSparks = FountainSparks(level);
            Next();
        } else if (m_step == 2) {
            float height = 0.0f;
            if (HallCrateHeight(height) && height < lowest) lowest = height;
            if (LevelTime() >= kFallSeconds) Finish();
        }
    }
};

void PlayRun(int run) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", "20000", 1);
    std::ofstream("autoexec.cfg") << (run == 1 ? "map demo\n" : "map dlc0_Hall\n");
    CPlayer player;
    const int code = FrameDriver::Play(player);

    EXPECT_EQ(code, 0);
    ASSERT_FALSE(player.failed) << player.failure;
    ASSERT_TRUE(player.finished);
    // Dropped from 3 m; at most the first frame of its fall.
    EXPECT_GT(player.firstHeight, 2.9f);
    // A frame's sparks at most, not a fountain that has run through the warm-up.
    EXPECT_GE(player.firstSparks, 0);
    EXPECT_LT(player.firstSparks, 20);
    // On the floor, its half-height above it.
    EXPECT_NEAR(player.lowest, 0.3f, 0.1f);
    std::fflush(stdout);
}

}  // namespace HallStartBootTestLocal

TEST(Boot, TheHallBeginsAsItsStartMakesIt) {
    using namespace HallStartBootTestLocal;
    if (const char* run = getenv(kRunVariable)) {
        PlayRun(std::atoi(run));
        return;
    }
    GameRun::CFolders folders("iq_hall_start_boot_");
    ASSERT_TRUE(folders.Made());
    GameFolder::LinkData(folders.game);
    for (int run : {1, 2}) {
        EXPECT_EQ(GameRun::Spawn(kRunVariable, kTestName, run, folders.game), 0) << "run " << run;
    }
}
