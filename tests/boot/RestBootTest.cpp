// Bodies that come to rest, in whole game runs on the demo's hall entered with the console's map command: the
// walker killed by the level's script falls as a ragdoll and every body of it sleeps a few seconds after; the player
// walked into the hall's south-west corner stays there with no key held, and a jump at the corner, or in it, lands
// it back against both walls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "../TestDataDir.h"
#include "FrameDriver.h"
#include "HallPauseWatch.h"
#include "ai/Agent.h"
#include "app/System.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptLoader.h"
#include "world/entities/EntityMesh.h"
#include "world/physics/PhysicsRagdoll.h"

namespace RestBootTestLocal {

using namespace HallPauseWatch;

constexpr const char* kRunVariable = "IQ_BOOT_REST_RUN";
constexpr int kFrameCap = 20000;
// Game seconds the fallen walker has to sleep in, counted from the kill (its fall takes about one).
constexpr double kSleepWithin = 8.0;
// Where the player stands pressed into the hall's south-west corner: the walls' inner faces at x 20.4 and y -5.6,
// less its radius of 0.5.
constexpr float kCornerX = 20.9f;
constexpr float kCornerY = -5.1f;

CEntitySkinnedMesh* WalkerBody() {
    const CAgent* agent = g_world ? g_world->FindAgent(kWalkerId) : nullptr;
    auto* body = agent ? static_cast<CEntity*>(agent->GetEntity()) : nullptr;
    return body && body->IsKind(ENTITY_SKINNED_MESH) ? static_cast<CEntitySkinnedMesh*>(body) : nullptr;
}

Vec3 PlayerAt() {
    const CAgent* player = g_world ? g_world->FindAgent(kPlayerId) : nullptr;
    return player ? player->GetPosition() : Vec3{0.0f, 0.0f, 0.0f};
}

// How far the player stands from the corner's place, along each wall.
float FromCorner(const Vec3& at) { return std::fmax(std::fabs(at.x - kCornerX), std::fabs(at.y - kCornerY)); }

double Now() { return GetSystem().m_gameTime; }

// Takes the game from the profile question to the hall (the console's map command and the continue prompt), and
// lets it settle with the player in it; then the test's own part plays, from kSettled on.
class CRestPlayer : public CHallPlayer {
protected:
    static constexpr int kSettled = kInHall + 1;

    // False until the player has stood in the hall a while.
    bool Settled() {
        if (!ToTheHall()) return false;
        if (m_step != kInHall) return true;
        if (!InLevel() || !g_world->FindAgent(kPlayerId)) {
            m_frames = 0;
        } else if (m_frames >= 30) {
            Next();
        }
        return false;
    }
};

// Kills the walker and watches its ragdoll until every body sleeps.
class CWalkerWatch : public CRestPlayer {
public:
    bool ragdoll = false;
    double killedAt = -1.0;
    double sleptAt = -1.0;
    int stillAwake = -1;

private:
    void Play() override {
        if (!Settled()) return;
        if (killedAt < 0.0) {
            const std::string kill = "::q_World.area.qm_Level.KillWalker()";
            ScriptObject main = sc_compilebuffer(kill.data(), int32_t(kill.size()), "restwatch.nut");
            if (!main.IsNull()) CScriptCall().BeginClosure(main).Finish();
            killedAt = Now();
            return;
        }
        CEntitySkinnedMesh* walker = WalkerBody();
        if (!walker || !walker->m_ragdoll || !walker->m_ragdoll->IsValid()) {
            Finish();
            return;
        }
        const physkit::Ragdoll& bodies = *walker->m_ragdoll->drivenInstance;
        int awake = 0;
        for (const physkit::Body* body : bodies.GetBodies()) awake += body->IsActive() ? 1 : 0;
        if (awake == 0 && sleptAt < 0.0) sleptAt = Now();
        if (awake > 0) sleptAt = -1.0;
        // Asleep, and still asleep a second later; or the time is up.
        if ((sleptAt >= 0.0 && Now() - sleptAt > 1.0) || Now() - killedAt > kSleepWithin + 2.0) {
            ragdoll = walker->IsRagdollActive();
            stillAwake = awake;
            Finish();
        }
    }
};

// Walks the player into the hall's corner, lets go, and jumps.
class CCornerWatch : public CRestPlayer {
public:
    static constexpr int kDone = kSettled + 6;
    double from = 0.0;
    Vec3 released{};
    Vec3 afterRest{};
    Vec3 afterJumpAt{};
    Vec3 afterStillJump{};

private:
    void Play() override {
        if (!Settled()) return;
        const Vec3 at = PlayerAt();
        switch (m_step) {
            case kSettled:  // The player starts looking across the hall from near its south-west corner: back into it.
                KeyDown('S', 0x1F);
                Next();
                break;
            case kSettled + 1:  // In the corner and stopped there: the key up.
                cornerFrames = FromCorner(at) < 0.002f ? cornerFrames + 1 : 0;
                if (cornerFrames >= 20) {
                    KeyUp('S', 0x1F);
                    Next();
                } else if (m_frames > 600) {
                    Fail("the player did not reach the corner");
                }
                break;
            case kSettled + 2:  // Released; five seconds with no key.
                if (m_frames == 2) {
                    released = at;
                    from = Now();
                } else if (m_frames > 2 && Now() - from > 5.0) {
                    afterRest = at;
                    KeyDown('W', 0x11);
                    Next();
                }
                break;
            case kSettled + 3:  // A few steps out of the corner...
                if (Now() - from > 5.4) {
                    KeyUp('W', 0x11);
                    Next();
                }
                break;
            case kSettled +
                4:  // ... then back at it with a jump, the key held until the player has landed against the walls.
                if (m_frames == 10) {
                    KeyDown('S', 0x1F);
                    Key(iq::window::VK_SPACE, 0x39);
                    from = Now();
                } else if (m_frames > 10 && Now() - from > 2.0) {
                    KeyUp('S', 0x1F);
                    from = Now();
                    Next();
                }
                break;
            case kSettled + 5:  // Settled after the key: a jump standing in the corner.
                if (Now() - from > 1.0) {
                    afterJumpAt = at;
                    Key(iq::window::VK_SPACE, 0x39);
                    from = Now();
                    Next();
                }
                break;
            case kSettled + 6:
                if (Now() - from > 2.0) {
                    afterStillJump = at;
                    Finish();
                }
                break;
            default:
                break;
        }
    }
    int cornerFrames = 0;
};

template <class TWatch>
int Play(TWatch& watch) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    return FrameDriver::Play(watch);
}

// The test's one game run in a child process on a copy of the demo's data.
int Spawn(const char* testName) {
    GameRun::CFolders folders("iq_rest_boot_");
    if (!folders.Made()) return -1;
    GameFolder::CopyData(GameFolder::RepositoryData(), folders.game / "data");
    return GameRun::Spawn(kRunVariable, testName, 1, folders.game);
}

}  // namespace RestBootTestLocal

TEST(Boot, FallenWalkerSleepsSoonAfter) {
    using namespace RestBootTestLocal;
    if (!getenv(kRunVariable)) {
        EXPECT_EQ(Spawn("Boot.FallenWalkerSleepsSoonAfter"), 0);
        return;
    }
    CWalkerWatch watch;
    EXPECT_EQ(Play(watch), 0);
    ASSERT_FALSE(watch.failed) << watch.failure;
    ASSERT_TRUE(watch.finished);
    ASSERT_GE(watch.killedAt, 0.0) << "the hall was not reached";
    EXPECT_TRUE(watch.ragdoll) << "the killed walker is not a ragdoll";
    std::printf("walker: %d bodies awake; asleep %.2f s after the kill\n", watch.stillAwake,
                watch.sleptAt < 0.0 ? -1.0 : watch.sleptAt - watch.killedAt);
    EXPECT_EQ(watch.stillAwake, 0);
    ASSERT_GE(watch.sleptAt, 0.0) << "the ragdoll never slept";
    EXPECT_LT(watch.sleptAt - watch.killedAt, kSleepWithin);
}

TEST(Boot, PlayerStaysInACornerAndLandsAgainstItsWalls) {
    using namespace RestBootTestLocal;
    if (!getenv(kRunVariable)) {
        EXPECT_EQ(Spawn("Boot.PlayerStaysInACornerAndLandsAgainstItsWalls"), 0);
        return;
    }
    CCornerWatch watch;
    EXPECT_EQ(Play(watch), 0);
    ASSERT_FALSE(watch.failed) << watch.failure;
    ASSERT_TRUE(watch.finished);
    ASSERT_EQ(watch.Step(), CCornerWatch::kDone) << "the player did not reach the corner";
    const auto report = [](const char* when, const Vec3& at) {
        std::printf("player %s: (%.4f, %.4f), %.4f m from the corner\n", when, at.x, at.y, FromCorner(at));
    };
    report("released", watch.released);
    report("5 s later", watch.afterRest);
    report("after the jump at the corner", watch.afterJumpAt);
    report("after a jump in it", watch.afterStillJump);
    EXPECT_LT(FromCorner(watch.released), 0.002f);
    EXPECT_LT(std::hypot(watch.afterRest.x - watch.released.x, watch.afterRest.y - watch.released.y), 5e-4f);
    EXPECT_LT(FromCorner(watch.afterJumpAt), 0.002f);
    EXPECT_LT(FromCorner(watch.afterStillJump), 0.002f);
}
