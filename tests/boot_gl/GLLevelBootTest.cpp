// The demo level entered the console's way on the OpenGL device without a window: autoexec.cfg's
// "start_level 1", the loading thread, the continue prompt, then normal frames with the level; the last frame in
// the room differs from the clear colour and from the loading screen. The same run then goes to the level's
// second hall and checks from the game's screenshots that each of its effects draws where it stands. Then the
// game executable itself runs on that folder the same way and ends at its frame cap.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "../app/ShellCallTrace.h"
#include "BackBufferImage.h"
#include "DemoHallWatch.h"
#include "ai/Agent.h"
#include "app/GameMain.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "menus/GameMenuManager.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "render/GeometryRes.h"
#include "ui/controls/UIDialog.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityStaticMesh.h"

extern char** environ;
extern const char iqKorvanePath[];

namespace GLLevelBootTestLocal {

// Each run of the game is a child process of the test (the game starts up once per process).
constexpr const char* kRunVariable = "IQ_BOOT_GL_LEVEL_RUN";
constexpr const char* kTestName = "GLBoot.DemoLevelFromTheConsoleDrawsTheRoom";
// A net only: each run quits by itself (the first once the profile is named, the second after kLevelFrames
// frames in the level), however long the logo and the loading take on a busy machine.
constexpr int kFrameCap = 5000;
constexpr int kLevelFrames = 40;
// A child's verdicts, for the parent's messages. A played run has a code of its own: a child that ran no test at
// all also ends with 0.
constexpr int kPlayed = 3;
constexpr int kNoDevice = 77;

CEntityStaticMesh* LevelMesh() {
    if (!g_world || g_world->m_levelEntities.Count() != 1) return nullptr;
    return static_cast<CEntityStaticMesh*>(g_world->m_levelEntities[0]);
}

// Watches the run from its frames (main thread): names the profile on the first run; on the second presses a
// key at the continue prompt, keeps the loading screen's picture and then the last frame with the level.
struct CLevelWatch {
    void OnProfileFrame(iq::window::CHeadlessPlatform& platform) {
        if (!named && CUIDialog::s_nOpenDialogs > 0) {
            for (char c : std::string("tester")) platform.QueueMessage(iq::window::EPlatformMessage::Char, c);
            platform.QueueMessage(iq::window::EPlatformMessage::KeyDown, iq::window::VK_RETURN, 0x1C);
            platform.QueueMessage(iq::window::EPlatformMessage::KeyUp, iq::window::VK_RETURN, 0x1C);
            named = true;
        } else if (named && CUIDialog::s_nOpenDialogs == 0 && !quitting) {
            CCommands::ExecuteString(String("quit"));
            quitting = true;
        }
    }
    void OnFrame() {
        auto* platform = dynamic_cast<iq::window::CHeadlessPlatform*>(&GetSystem().Platform());
        if (!platform) return;
        if (run == 1) {
            OnProfileFrame(*platform);
            return;
        }
        CGameMenuManager& menus = GetGameMenuManager();
        if (!prompted) {
            if (menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
                platform->QueueMessage(iq::window::EPlatformMessage::KeyDown, iq::window::VK_SPACE, 0x39);
                platform->QueueMessage(iq::window::EPlatformMessage::KeyUp, iq::window::VK_SPACE, 0x39);
                prompted = true;
                readLoading = true;
            }
            return;
        }
        if (!menus.IsLoadingClosed() || menus.GetLoadingThreadState(nullptr) != 0) return;
        CEntityStaticMesh* level = LevelMesh();
        if (!level || !level->IsInWorld()) return;
        if (levelFrames == 0) {
            // The camera rows of the entity scripts may be absent: stand the camera where the level's script
            // would, in the room's corner looking across it.
            CEntityCamera* camera = g_world->GetDefaultCamera();
            if (camera && camera->GetPosition().x == 30.0f) {
                camera->SetPosition(Vec3{6.0f, -6.0f, 2.2f});
                camera->SetOrientation(Vec4{0.69726f, -0.60612f, -0.25106f, -0.28881f});
            }
        }
        if (levelFrames < kLevelFrames) {
            ++levelFrames;
            return;
        }
        if (hall.OnFrame() && !quitting) {
            CCommands::ExecuteString(String("quit"));
            quitting = true;
        }
    }
    // Without the render thread the main thread draws each frame inside EndFrame: on entry the back buffer
    // holds the frame presented last.
    void OnEndFrame() {
        if (readLoading) {
            readLoading = !loading.Read();
        } else if (levelFrames > 1 && levelFrames < kLevelFrames) {
            last.Read();
        }
    }

    int run = 0;
    bool named = false;
    bool quitting = false;
    bool prompted = false;
    bool readLoading = false;
    int levelFrames = 0;
    CBackBufferImage loading;
    CBackBufferImage last;
    CDemoHallWatch hall;
    bool inside = false;
};

// The walker's skinned body is drawn and animated: its bones move between the two pictures of it walking and the
// picture changes round its chest, and its feet are placed on the floor; killed, its ragdoll brings the top of its
// body down and the picture changes where its chest stood.
void CheckWalker(const CDemoHallWatch& hall) {
    const CDemoHallWatch::SWalkerLook* looks = hall.walkerLooks;
    // The README's pictures of the walker: walking, and fallen.
    if (const char* keep = getenv("IQ_PLAY_THROUGH_SHOTS")) {
        std::error_code failed;
        const char* names[2] = {"demo_walker.png", "demo_walker_ragdoll.png"};
        for (int i = 0; i < 2; ++i) {
            std::filesystem::copy_file(looks[i + 1].shot, std::filesystem::path(keep) / names[i],
                                       std::filesystem::copy_options::overwrite_existing, failed);
        }
    }
    CShot shots[3];
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(shots[i].Load(looks[i].shot)) << i << ": " << looks[i].shot;
    ASSERT_EQ(looks[0].pose.size(), looks[1].pose.size());
    ASSERT_FALSE(looks[0].pose.empty()) << "the walker has no bones";
    float moved = 0.0f;
    for (size_t i = 0; i < looks[0].pose.size(); ++i)
        moved = std::max(moved, std::fabs(looks[0].pose[i] - looks[1].pose[i]));
    std::printf("walker: its bones moved by up to %.3f in %d frames\n", moved, CDemoHallWatch::kWalkerGap);
    EXPECT_GT(moved, 0.01f);
    for (int i = 0; i < 2; ++i) {
        const auto [x, y] = looks[i].pixel;
        ASSERT_TRUE(x >= 0 && y >= 0 && uint32_t(x) < shots[i].width && uint32_t(y) < shots[i].height)
            << "the walker is out of sight at (" << x << ", " << y << ")";
        const uint32_t differing = shots[1 - i].Differing(shots[i], x, y, 12);
        std::printf("walker: walking at (%d, %d): %u pixels differ\n", x, y, differing);
        EXPECT_GT(differing, 20u);
    }
    // Standing on the floor: the foot placement holds both feet, and the lower ankle is about its planted height.
    for (int i = 0; i < 2; ++i) {
        std::printf("walker: its lower ankle %.3f m over the floor\n", looks[i].ankle);
        EXPECT_TRUE(looks[i].feetPlaced) << i;
        EXPECT_GT(looks[i].ankle, 0.0f) << i;
        EXPECT_LT(looks[i].ankle, 0.15f) << i;
    }
    std::printf("walker: the top of its body went from %.2f to %.2f m in %d frames\n", looks[1].top, looks[2].top,
                hall.fallFrames);
    EXPECT_LT(looks[2].top, looks[1].top - CDemoHallWatch::kFallen);
    const auto [x, y] = looks[1].pixel;
    const uint32_t differing = shots[2].Differing(shots[1], x, y, 12);
    std::printf("walker: fallen, where its chest stood (%d, %d): %u pixels differ\n", x, y, differing);
    EXPECT_GT(differing, 60u);
}

// The save taken in the hall with the walker fallen and its ragdoll at rest, loaded into the level made anew: the
// walker stands where it stood, dead, its ragdoll's bodies where they lay, turned as they lay, and they stay there.
void CheckWalkerLoaded(const CDemoHallWatch& hall) {
    EXPECT_NEAR(hall.loadedAt.x, hall.savedAt.x, 1e-3f);
    EXPECT_NEAR(hall.loadedAt.y, hall.savedAt.y, 1e-3f);
    EXPECT_TRUE(hall.loadedDead) << "the loaded walker is not a ragdoll";
    std::printf("walker: %d ragdoll bodies awake once fallen, %d at the save\n", hall.awakeFallen, hall.awakeAtSave);
    EXPECT_EQ(hall.awakeFallen, 0) << "the fallen ragdoll did not come to rest";
    EXPECT_EQ(hall.awakeAtSave, 0);
    ASSERT_FALSE(hall.savedBodies.empty());
    ASSERT_EQ(hall.loadedBodies.size(), hall.savedBodies.size());
    ASSERT_EQ(hall.settledBodies.size(), hall.savedBodies.size());
    // Seven numbers a body: its place, then its rotation. Exact at the load; once the hall has settled, each body
    // is still where it lay and turned as it lay.
    float loaded = 0.0f, settled = 0.0f, turned = 0.0f;
    for (size_t i = 0; i < hall.savedBodies.size(); ++i) {
        loaded = std::max(loaded, std::fabs(hall.loadedBodies[i] - hall.savedBodies[i]));
    }
    for (size_t i = 0; i + 7 <= hall.savedBodies.size(); i += 7) {
        const float* a = &hall.settledBodies[i];
        const float* b = &hall.savedBodies[i];
        settled = std::max(settled, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
        const float dot = std::fabs(a[3] * b[3] + a[4] * b[4] + a[5] * b[5] + a[6] * b[6]);
        turned = std::max(turned, 2.0f * std::acos(std::min(dot, 1.0f)));
    }
    std::printf("walker: loaded, its ragdoll's bodies %.4f from the save, up to %.4f m and %.4f rad after %d frames\n",
                loaded, settled, turned, CDemoHallWatch::kSettleFrames);
    EXPECT_LT(loaded, 1e-3f);
    EXPECT_LT(settled, 0.01f);
    EXPECT_LT(turned, 0.02f);
}

// The loaded walker looks as it lay: seen from where its fall was watched, the picture round its ragdoll's bodies
// (in either picture) is the one taken of it fallen before the save, but for a few pixels.
void CheckWalkerLoadedLook(const CDemoHallWatch& hall) {
    CShot fallen, loaded;
    ASSERT_TRUE(fallen.Load(hall.walkerFallenShot)) << hall.walkerFallenShot;
    ASSERT_TRUE(loaded.Load(hall.walkerLoadedShot)) << hall.walkerLoadedShot;
    ASSERT_EQ(fallen.width, loaded.width);
    ASSERT_EQ(fallen.height, loaded.height);
    ASSERT_FALSE(hall.walkerFallenPixels.empty());
    ASSERT_EQ(hall.walkerLoadedPixels.size(), hall.walkerFallenPixels.size());
    // The bodies' box, widened by the limbs' reach beyond a body's centre.
    constexpr int kReach = 30;
    int x0 = int(fallen.width), y0 = int(fallen.height), x1 = -1, y1 = -1;
    for (const auto* pixels : {&hall.walkerFallenPixels, &hall.walkerLoadedPixels}) {
        for (const auto& [x, y] : *pixels) {
            x0 = std::min(x0, x - kReach);
            y0 = std::min(y0, y - kReach);
            x1 = std::max(x1, x + kReach);
            y1 = std::max(y1, y + kReach);
        }
    }
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, int(fallen.width) - 1);
    y1 = std::min(y1, int(fallen.height) - 1);
    ASSERT_TRUE(x0 <= x1 && y0 <= y1) << "the fallen walker is out of sight";
    uint32_t differing = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const uint8_t* a = fallen.At(uint32_t(x), uint32_t(y));
            const uint8_t* b = loaded.At(uint32_t(x), uint32_t(y));
            bool differs = false;
            for (int c = 0; c < 3; ++c) differs = differs || std::abs(int(a[c]) - int(b[c])) > 8;
            differing += differs ? 1u : 0u;
        }
    }
    std::printf("walker: fallen and loaded, %u of the %d pixels round its bodies differ\n", differing,
                (x1 - x0 + 1) * (y1 - y0 + 1));
    EXPECT_LE(differing, 10u);
}

// The gate zone in the room's corner took the player into the hall, whose zone thundered. Then the same save: a
// save keeps no state of an emitter itself, so the load makes the sparks and the rain anew with the settings they
// had, running and shown at once as the loaded player stands in the hall, and the sparks rise again; the loaded
// level keeps that the hall has thundered and does not thunder again.
void CheckHallLoaded(const CDemoHallWatch& hall) {
    const char* names[2] = {"sparks", "rain"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const CDemoHallWatch::SEmitterLook& saved = hall.savedEmitters[i];
        const CDemoHallWatch::SEmitterLook& loaded = hall.loadedEmitters[i];
        const CDemoHallWatch::SEmitterLook& settled = hall.settledEmitters[i];
        ASSERT_TRUE(saved.found && loaded.found && settled.found);
        EXPECT_NE(loaded.entity, saved.entity) << "the emitter was not made anew";
        EXPECT_EQ(settled.entity, loaded.entity);
        // The sparks stand where they stood; the rain is placed round the camera by the rain each frame.
        if (i == 0) {
            EXPECT_NEAR(loaded.place.x, saved.place.x, 1e-4f);
            EXPECT_NEAR(loaded.place.y, saved.place.y, 1e-4f);
            EXPECT_NEAR(loaded.place.z, saved.place.z, 1e-4f);
        }
        EXPECT_EQ(loaded.looped, saved.looped);
        EXPECT_EQ(loaded.alwaysSimulate, saved.alwaysSimulate);
        EXPECT_EQ(loaded.cycleDuration, saved.cycleDuration);
        EXPECT_EQ(loaded.spawning, saved.spawning);
        EXPECT_EQ(loaded.capacity, saved.capacity);
        EXPECT_EQ(loaded.spawnType, saved.spawnType);
        // In the hall at the save, and at once after the load.
        EXPECT_FALSE(saved.paused);
        EXPECT_TRUE(saved.visible);
        EXPECT_FALSE(loaded.paused);
        EXPECT_TRUE(loaded.visible);
        std::printf("hall: the %s had %u particles at the save, %u once the loaded hall settled\n", names[i],
                    saved.particles, settled.particles);
        EXPECT_GT(settled.particles, 0u);
    }
    EXPECT_GT(hall.savedEmitters[0].particles, 0u);
    std::printf("hall: the gate took the player to (%.2f, %.2f)\n", hall.enteredAt.x, hall.enteredAt.y);
    EXPECT_TRUE(hall.enteredAt.x > CDemoHallWatch::kHallMin[0] && hall.enteredAt.x < CDemoHallWatch::kHallMax[0] &&
                hall.enteredAt.y > CDemoHallWatch::kHallMin[1] && hall.enteredAt.y < CDemoHallWatch::kHallMax[1]);
    ASSERT_GE(hall.thundersBefore, 0) << "no null sound output";
    std::printf("hall: thunders started %d before the hall, %d in it, %d after the load\n", hall.thundersBefore,
                hall.thundersEntered, hall.thundersLoaded);
    EXPECT_EQ(hall.thundersEntered, hall.thundersBefore + 1);
    EXPECT_EQ(hall.thundersLoaded, hall.thundersEntered);
}

// Each of the hall's things changes the picture around where it stands against the empty hall, and the fog
// reddens the sparks seen through it.
void CheckHall(const CDemoHallWatch& hall) {
    ASSERT_FALSE(hall.failed) << hall.error;
    ASSERT_TRUE(hall.done);
    std::printf("hall: %d frames, %.1f s\n", hall.frames, hall.seconds);
    CheckWalker(hall);
    CheckWalkerLoaded(hall);
    CheckWalkerLoadedLook(hall);
    CheckHallLoaded(hall);
    CShot empty;
    ASSERT_TRUE(empty.Load(hall.emptyShot)) << hall.emptyShot;
    EXPECT_EQ(empty.width, CDemoHallWatch::kShotWidth);
    constexpr int kRadius = 12;
    for (const CDemoHallWatch::SSubject& subject : hall.subjects) {
        SCOPED_TRACE(subject.name);
        CShot shot;
        ASSERT_TRUE(shot.Load(subject.shot)) << subject.shot;
        for (const auto& [x, y] : subject.pixels) {
            const uint32_t differing = shot.Differing(empty, x, y, subject.radius);
            std::printf("hall: %s at (%d, %d): %u pixels differ\n", subject.name.c_str(), x, y, differing);
            EXPECT_GT(differing, 60u) << "at (" << x << ", " << y << ")";
        }
    }
    // The same frozen frame with and without the fog volumes' tint: the same sparks, so what differs is the fog's
    // doing, on the sparks' pixels only. How much it reddens each of them does not hang on how many sparks the
    // frame holds round the point.
    CShot unfogged, fogged;
    ASSERT_TRUE(unfogged.Load(hall.unfoggedShot));
    ASSERT_TRUE(fogged.Load(hall.fogShot));
    const auto [x, y] = hall.subjects[0].pixels[0];
    uint32_t tinted = 0;
    const double gain = fogged.RedOverGreenGain(unfogged, x, y, kRadius, tinted);
    std::printf("hall: the fog tints %u pixels at the sparks, red over green by %.1f more\n", tinted, gain);
    EXPECT_GT(tinted, 20u);
    EXPECT_GT(gain, 10.0);

    // The crate's physics system, made anew by the load 3 m up, falls under its controller.
    for (const CDemoHallWatch::SSubject& subject : hall.subjects) {
        if (subject.name != "crate") continue;
        std::printf("hall: the crate's centre %.2f m over the floor\n", subject.anchors[0].z);
        EXPECT_LT(subject.anchors[0].z, 2.5f);
    }

    // The flyer wanders in its zone: it moves away from where the settled hall saw it, and never leaves the zone
    // by more than its steering's slack.
    ASSERT_GE(hall.flyerPath.size(), 2u) << "the hall has no flyer";
    const Vec3 from = hall.flyerPath.front();
    float farthest = 0.0f;
    for (const Vec3& p : hall.flyerPath) {
        farthest = std::max(farthest, std::hypot(p.x - from.x, p.y - from.y, p.z - from.z));
        const float at[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_GE(at[axis], CDemoHallWatch::kFlyerZoneMin[axis] - 0.5f) << axis;
            EXPECT_LE(at[axis], CDemoHallWatch::kFlyerZoneMax[axis] + 0.5f) << axis;
        }
    }
    std::printf("hall: the flyer went %.2f m from where it was seen first\n", farthest);
    EXPECT_GT(farthest, 0.5f);
}

void OnTrace(void* context, const char* callee, const char*) {
    auto* watch = static_cast<CLevelWatch*>(context);
    if (std::strcmp(callee, "EndFrame") == 0) {
        watch->OnEndFrame();
        return;
    }
    if (watch->inside || std::strcmp(callee, "CAnimatixManager::Update") != 0) return;
    watch->inside = true;
    watch->OnFrame();
    watch->inside = false;
}

int PlayRun(int run) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_GFX", "gl", 1);
    // The null sound output records the events it starts: the hall's thunder is counted there.
    setenv("IQ_AUDIO", "null", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    r_render_thread.SetInt(0);
    // In a window of the smallest wide off-screen mode: the software device draws the whole pipeline for
    // every frame. The runs' settings file keeps it for the executable.
    r_fullscreen.SetInt(0);
    r_fullscreen_modes.Set(String(getenv("IQ_PLAY_THROUGH_SHOTS") ? "1280x720" : "640x360"));
    std::ofstream("autoexec.cfg") << (run == 1 ? "g_autopause_enabled 0\n" : "g_autopause_enabled 0\nstart_level 1\n");
    CLevelWatch watch;
    watch.run = run;
    watch.hall.shotRoot = std::filesystem::path(getenv("HOME") ? getenv("HOME") : ".");
    if (const char* shots = getenv("IQ_PLAY_THROUGH_SHOTS"))
        watch.hall.wholeHallCopy = std::filesystem::path(shots) / "demo_hall.png";
    SetShellCallSink(&OnTrace, &watch);
    char program[] = "korvane";
    char* argv[] = {program, nullptr};
    const int code = GameMain(1, argv);
    SetShellCallSink(nullptr, nullptr);

    EXPECT_EQ(code, 0);
    if (run == 1) {
        EXPECT_TRUE(watch.quitting);
        return ::testing::Test::HasFailure() ? 1 : kPlayed;
    }
    if (watch.loading.pixels.empty() && watch.last.pixels.empty()) {
        return kNoDevice;
    }
    EXPECT_TRUE(watch.prompted);
    EXPECT_GE(watch.levelFrames, 30);
    EXPECT_FALSE(watch.loading.pixels.empty());
    EXPECT_FALSE(watch.last.pixels.empty());
    const uint32_t area = watch.last.width * watch.last.height;
    // The room fills the view: most pixels are drawn, and most differ from the loading screen.
    EXPECT_GT(watch.last.DrawnPixels(), area * 9 / 10);
    EXPECT_GT(watch.last.DifferingPixels(watch.loading), area / 2);
    CheckHall(watch.hall);
    std::fflush(stdout);
    return ::testing::Test::HasFailure() ? 1 : kPlayed;
}

int SpawnRun(int run, const std::filesystem::path& game) { return GameRun::Spawn(kRunVariable, kTestName, run, game); }

// The game executable on the folder (a link to it there: the game runs in its executable's folder); its
// standard error goes to the returned text.
int RunExecutable(const std::filesystem::path& game, std::string& errors) {
    const std::filesystem::path executable = game / "korvane";
    std::error_code ignored;
    std::filesystem::create_hard_link(iqKorvanePath, executable, ignored);
    if (ignored) std::filesystem::copy_file(iqKorvanePath, executable, ignored);
    const std::filesystem::path errorPath = game / "korvane_err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_GFX", "gl", 1);
    setenv("IQ_MAX_FRAMES", "100", 1);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("IQ_PLATFORM");
    unsetenv("IQ_GFX");
    unsetenv("IQ_MAX_FRAMES");
    int status = 0;
    const bool ended = spawned == 0 && waitpid(pid, &status, 0) == pid;
    std::stringstream text;
    text << std::ifstream(errorPath).rdbuf();
    errors = text.str();
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace GLLevelBootTestLocal

TEST(GLBoot, DemoLevelFromTheConsoleDrawsTheRoom) {
    using namespace GLLevelBootTestLocal;
    if (const char* run = getenv(kRunVariable)) {
        std::exit(PlayRun(std::atoi(run)));
    }
    GameRun::CFolders folders("iq_gl_level_boot_");
    ASSERT_TRUE(folders.Made());
    const std::filesystem::path& game = folders.game;
    // The demo data, copied so the level's collision cache is written in the fixture.
    GameFolder::CopyData(GameFolder::RepositoryData(), game / "data");

    ASSERT_EQ(SpawnRun(1, game), kPlayed);
    const int drawn = SpawnRun(2, game);
    const char* require = std::getenv("IQ_REQUIRE_GL");
    const bool skip = drawn == kNoDevice && !(require && std::strcmp(require, "1") == 0);
    if (!skip) {
        EXPECT_EQ(drawn, kPlayed) << (drawn == kNoDevice ? "no OpenGL device"
                                      : drawn == 0       ? "the drawn run ran no test"
                                                         : "the drawn run failed");
        // The executable on the same folder (the profile is named now): it loads the level, waits at the
        // continue prompt and ends at its frame cap.
        std::string errors;
        EXPECT_EQ(RunExecutable(game, errors), 0) << errors;
        EXPECT_NE(errors.find("IQ_MAX_FRAMES: 100 frames reached, quitting"), std::string::npos) << errors;
    }
    if (skip) GTEST_SKIP() << "no OpenGL device here";
}
