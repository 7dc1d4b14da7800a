// The game's own frames from its own data, each beside its floor in the same run: the idle main menu and the
// demo level headless (recording device) against a loop that only wakes 60 times a second, and on OpenGL at
// 1280x720 against a program that only clears and presents at that size. Each game run is a child process
// (the game starts once per process) that runs GameMain in a game folder of its own and reports the CPU time
// of the whole process (every thread: the render thread, the software rasteriser's) over a stretch of frames.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/GameMain.h"
#include "app/ShellSteps.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "core/ShellTrace.h"
#include "menus/GameMenuManager.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "ui/controls/UIDialog.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

extern char** environ;

namespace GameFramesBenchLocal {

// The child's run ("name", "menu" or "level"), its game folder and the file it writes its figures to.
constexpr const char* kRunVariable = "IQ_BENCH_GAME_RUN";
constexpr const char* kFolderVariable = "IQ_BENCH_GAME_FOLDER";
constexpr const char* kResultVariable = "IQ_BENCH_GAME_RESULT";
// A net only: every run quits by itself once it has measured.
constexpr const char* kFrameCap = "20000";

double Seconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU seconds of the process and wall seconds over a number of frames.
struct CFrameCost {
    double cpu = 0.0;
    double wall = 0.0;
    uint32_t frames = 0;
    double CpuPerFrame() const { return frames ? cpu / frames : 0.0; }
    double CoreFraction() const { return wall > 0.0 ? cpu / wall : 0.0; }
};

// ---- The child: one game run, watched from the main thread's traced calls ----

struct CGameWatch {
    std::string run;
    uint32_t warmUp = 0;
    uint32_t measured = 0;
    bool named = false;
    bool atMenu = false;
    bool prompted = false;
    bool inLevel = false;
    bool quitting = false;
    uint32_t frames = 0;
    double cpuStart = 0.0;
    double wallStart = 0.0;
    CFrameCost cost;

    void Quit() {
        if (!quitting) {
            CCommands::ExecuteString(String("quit"));
            quitting = true;
        }
    }
    // Normal frames (the Animatix update): the profile's name at the first start, the level's prompt.
    void OnFrame() {
        auto* platform = dynamic_cast<iq::window::CHeadlessPlatform*>(&GetSystem().Platform());
        if (!platform) {
            return;
        }
        if (run == "name") {
            if (!named && CUIDialog::s_nOpenDialogs > 0) {
                for (char c : std::string("bench")) {
                    platform->QueueMessage(iq::window::EPlatformMessage::Char, c);
                }
                platform->QueueMessage(iq::window::EPlatformMessage::KeyDown, iq::window::VK_RETURN, 0x1C);
                platform->QueueMessage(iq::window::EPlatformMessage::KeyUp, iq::window::VK_RETURN, 0x1C);
                named = true;
            } else if (named && CUIDialog::s_nOpenDialogs == 0) {
                Quit();
            }
            return;
        }
        if (run != "level" || inLevel) {
            return;
        }
        CGameMenuManager& menus = GetGameMenuManager();
        if (!prompted) {
            if (menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
                platform->QueueMessage(iq::window::EPlatformMessage::KeyDown, iq::window::VK_SPACE, 0x39);
                platform->QueueMessage(iq::window::EPlatformMessage::KeyUp, iq::window::VK_SPACE, 0x39);
                prompted = true;
            }
            return;
        }
        if (!menus.IsLoadingClosed() || menus.GetLoadingThreadState(nullptr) != 0 || !g_world ||
            g_world->m_levelEntities.Count() == 0) {
            return;
        }
        // Where the level's script stands the camera: in the room's corner, looking across it.
        if (CEntityCamera* camera = g_world->GetDefaultCamera(); camera && camera->GetPosition().x == 30.0f) {
            camera->SetPosition(Vec3{6.0f, -6.0f, 2.2f});
            camera->SetOrientation(Vec4{0.69726f, -0.60612f, -0.25106f, -0.28881f});
        }
        inLevel = true;
    }
    // Every frame's hand-over to the renderer: the stretch measured.
    void OnEndFrame() {
        if (atMenu && traced) {
            // The main menu is up: the trace sink has done its work and costs the measured frames nothing.
            SetShellTraceSink(nullptr, nullptr);
            traced = false;
        }
        const bool ready = run == "menu" ? atMenu && CUIDialog::s_nOpenDialogs == 0 : run == "level" && inLevel;
        if (!ready || quitting) {
            return;
        }
        ++frames;
        if (frames == warmUp) {
            cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
            wallStart = Seconds(CLOCK_MONOTONIC);
        } else if (frames == warmUp + measured) {
            cost.cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
            cost.wall = Seconds(CLOCK_MONOTONIC) - wallStart;
            cost.frames = measured;
            Quit();
        }
    }
    bool inside = false;
    bool traced = false;
};

// The core call trace: only the main menu's showing matters here.
void OnTrace(void* context, const char* callee, const char* args) {
    if (std::strcmp(callee, "ShowMenu") == 0 && std::strncmp(args, "main", 4) == 0) {
        static_cast<CGameWatch*>(context)->atMenu = true;
    }
}

// The shell's steps, told apart by value: the watch costs the measured frames next to nothing.
void OnStep(void* context, EShellStep step, const char*) {
    auto* watch = static_cast<CGameWatch*>(context);
    if (step == EShellStep::EndFrame) {
        watch->OnEndFrame();
    } else if (!watch->inside && step == EShellStep::AnimatixUpdate) {
        watch->inside = true;
        watch->OnFrame();
        watch->inside = false;
    }
}

int RunChild(const char* run) {
    const char* folder = std::getenv(kFolderVariable);
    const char* resultPath = std::getenv(kResultVariable);
    if (!folder || !resultPath || chdir(folder) != 0) {
        return 2;
    }
    const bool gl = std::strcmp(std::getenv("IQ_GFX") ? std::getenv("IQ_GFX") : "", "gl") == 0;
    CGameWatch watch;
    watch.run = run;
    // Software drawing is slow: fewer frames on OpenGL.
    watch.warmUp = gl ? 10 : 60;
    watch.measured = watch.run == "level" ? (gl ? 20 : 180) : (gl ? 60 : 300);
    // The game in a 1280x720 window: a window's mode is its window.
    r_fullscreen.SetInt(gl ? 0 : r_fullscreen.GetInt());
    std::ofstream("autoexec.cfg") << (watch.run == "level" ? "g_autopause_enabled 0\nstart_level 1\n"
                                                           : "g_autopause_enabled 0\n");
    // Only the menu run looks for the main menu's showing.
    watch.traced = watch.run == "menu";
    if (watch.traced) {
        SetShellTraceSink(&OnTrace, &watch);
    }
    SetShellStepObserver(&OnStep, &watch);
    char program[] = "korvane";
    char* argv[] = {program, nullptr};
    const int code = GameMain(1, argv);
    SetShellStepObserver(nullptr, nullptr);
    SetShellTraceSink(nullptr, nullptr);
    std::ofstream(resultPath) << watch.cost.cpu << ' ' << watch.cost.wall << ' ' << watch.cost.frames << '\n';
    return code;
}

// ---- The parent: a game folder shared by the runs, and the runs themselves ----

class CGameFolder {
public:
    CGameFolder() {
        char pattern[] = "/tmp/iq_bench_game_XXXXXX";
        if (!mkdtemp(pattern)) {
            return;
        }
        m_root = pattern;
        std::filesystem::create_directories(m_root / "game");
        std::filesystem::create_directories(m_root / "home");
        std::filesystem::create_directories(m_root / "run");
        std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all);
        // A copy: the level writes its collision cache beside its geometry.
        std::filesystem::copy(std::filesystem::path(IQ_SOURCE_DIR) / "data", m_root / "game" / "data",
                              std::filesystem::copy_options::recursive);
        setenv("HOME", (m_root / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("IQ_PLATFORM", "headless", 1);
        setenv("IQ_AUDIO", "null", 1);
        setenv("IQ_MAX_FRAMES", kFrameCap, 1);
        // The first start asks for a profile's name; later ones go straight to the main menu.
        CFrameCost ignored;
        m_ready = Run("name", "record", ignored);
    }
    ~CGameFolder() {
        if (!m_root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_root, ignored);
        }
    }
    bool Ready() const { return m_ready; }

    // One game run; false when it did not end well or measured nothing.
    bool Run(const char* run, const char* gfx, CFrameCost& cost) {
        const std::filesystem::path result = m_root / "result.txt";
        std::filesystem::remove(result);
        setenv(kRunVariable, run, 1);
        setenv(kFolderVariable, (m_root / "game").c_str(), 1);
        setenv(kResultVariable, result.c_str(), 1);
        setenv("IQ_GFX", gfx, 1);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child starts in its game folder: the game's file system takes the folder the process starts in,
        // before any code of the child runs.
        posix_spawn_file_actions_addchdir_np(&actions, (m_root / "game").c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (m_root / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
        pid_t child = 0;
        const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        unsetenv(kRunVariable);
        int status = 0;
        if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return false;
        }
        // A script that stopped on an error leaves a game that does less than the player's: not a measurement.
        std::ifstream errors(m_root / "stderr.txt");
        const std::string printed((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
        if (printed.find("AN ERROR HAS OCCURED") != std::string::npos) {
            std::fprintf(stderr, "%s", printed.c_str());
            return false;
        }
        std::ifstream in(result);
        in >> cost.cpu >> cost.wall >> cost.frames;
        return std::strcmp(run, "name") == 0 || cost.frames > 0;
    }

private:
    std::filesystem::path m_root;
    bool m_ready = false;
};

CGameFolder& Folder() {
    static CGameFolder folder;
    return folder;
}

// The floors and the game's figures, for the ratios of the later benchmarks.
CFrameCost g_idleLoop;
CFrameCost g_headlessMenu;
CFrameCost g_glClear;

void Report(benchmark::State& state, const CFrameCost& cost) {
    state.SetIterationTime(cost.CpuPerFrame());
    state.counters["cpu_ms_per_frame"] = cost.CpuPerFrame() * 1e3;
    state.counters["core_percent"] = cost.CoreFraction() * 100.0;
    state.counters["frames"] = cost.frames;
}

// Runs the game once for the benchmark's single iteration.
bool MeasureGame(benchmark::State& state, const char* run, const char* gfx, CFrameCost& cost) {
    bool measured = false;
    for (auto _ : state) {
        measured = Folder().Ready() && Folder().Run(run, gfx, cost);
        if (!measured) {
            state.SkipWithError((std::string("the ") + run + " run on " + gfx + " did not end well").c_str());
            break;
        }
        Report(state, cost);
    }
    return measured;
}

// The floor of an idle frame: wake 60 times a second and do nothing, paced as the headless game paces itself.
void BM_IdleLoop60(benchmark::State& state) {
    for (auto _ : state) {
        constexpr uint32_t kFrames = 180;
        const double cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double wallStart = Seconds(CLOCK_MONOTONIC);
        for (uint32_t i = 0; i < kFrames; ++i) {
            usleep(useconds_t(1e6 / 60.0));
        }
        g_idleLoop.cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        g_idleLoop.wall = Seconds(CLOCK_MONOTONIC) - wallStart;
        g_idleLoop.frames = kFrames;
        Report(state, g_idleLoop);
    }
}
BENCHMARK(BM_IdleLoop60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HeadlessMainMenu(benchmark::State& state) {
    if (MeasureGame(state, "menu", "record", g_headlessMenu) && g_idleLoop.CoreFraction() > 0.0) {
        state.counters["x_idle_loop"] = g_headlessMenu.CoreFraction() / g_idleLoop.CoreFraction();
    }
}
BENCHMARK(BM_HeadlessMainMenu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HeadlessDemoLevel(benchmark::State& state) {
    CFrameCost cost;
    if (MeasureGame(state, "level", "record", cost) && g_headlessMenu.CpuPerFrame() > 0.0) {
        state.counters["x_menu_frame"] = cost.CpuPerFrame() / g_headlessMenu.CpuPerFrame();
    }
}
BENCHMARK(BM_HeadlessDemoLevel)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor of a drawn frame: the OpenGL device without a window, cleared and presented at 1280x720.
void BM_GLClearOnly1280x720(benchmark::State& state) {
    setenv("IQ_GFX", "gl", 1);
    gfx::ISystem* system = gfx::CreateSystem();
    gfx::PresentParameters pp;
    pp.backBufferWidth = 1280;
    pp.backBufferHeight = 720;
    pp.backBufferFormat = gfx::FMT_X8R8G8B8;
    pp.windowed = true;
    gfx::IDevice* device = nullptr;
    if (!system || !gfx::Succeeded(system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &device)) || !device) {
        gfx::SafeRelease(system);
        state.SkipWithError("no OpenGL device here");
        return;
    }
    // Paced as the game paces a pass without a window: each frame is stretched to a display's refresh.
    auto frame = [device] {
        const double start = Seconds(CLOCK_MONOTONIC);
        device->BeginScene();
        device->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
        device->EndScene();
        device->Present(nullptr);
        const double rest = 1.0 / 60.0 - (Seconds(CLOCK_MONOTONIC) - start);
        if (rest >= 0.001) {
            usleep(useconds_t(uint32_t(rest * 1000.0) * 1000u));
        }
    };
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    for (auto _ : state) {
        constexpr uint32_t kFrames = 120;
        const double cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double wallStart = Seconds(CLOCK_MONOTONIC);
        for (uint32_t i = 0; i < kFrames; ++i) {
            frame();
        }
        g_glClear.cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        g_glClear.wall = Seconds(CLOCK_MONOTONIC) - wallStart;
        g_glClear.frames = kFrames;
        Report(state, g_glClear);
    }
    device->Release();
    system->Release();
}
BENCHMARK(BM_GLClearOnly1280x720)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void GLGameFrame(benchmark::State& state, const char* run) {
    if (g_glClear.frames == 0) {
        state.SkipWithError("no OpenGL device here");
        return;
    }
    CFrameCost cost;
    if (MeasureGame(state, run, "gl", cost)) {
        state.counters["x_clear_frame"] = cost.CpuPerFrame() / g_glClear.CpuPerFrame();
    }
}

void BM_GLMainMenu1280x720(benchmark::State& state) { GLGameFrame(state, "menu"); }
BENCHMARK(BM_GLMainMenu1280x720)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_GLDemoLevel1280x720(benchmark::State& state) { GLGameFrame(state, "level"); }
BENCHMARK(BM_GLDemoLevel1280x720)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace GameFramesBenchLocal

int main(int argc, char** argv) {
    if (const char* run = std::getenv(GameFramesBenchLocal::kRunVariable)) {
        return GameFramesBenchLocal::RunChild(run);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
