// GameMain: the program's entry and its main loop.
#include "app/GameMain.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Gamepad.h"
#include "app/MouseCapture.h"
#include "app/Startup.h"
#include "app/System.h"
#include "app/UnattendedLoading.h"
#include "console/CVarTable.h"
#include "platform/os/QuitSignals.h"
#include "platform/os/SingleInstance.h"
#include "platform/pad/PadBackend.h"
#include "platform/sdl/SdlPadBackend.h"
#include "platform/sdl/SdlPlatform.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/PlatformChoice.h"
#include "render/FontRes.h"
#include "render/Renderer.h"

namespace GameMainLocal {

// The lock's name: one copy of the game per user.
constexpr const char* kSingleInstanceName = "Quill Mutex";
// Resource numbers of the window icon and the three arrow cursors (by display height: below 768 lines,
// 768 to 1023, 1024 up).
constexpr int32_t kIconResource = 107;
constexpr int32_t kArrowCursorResources[3] = {104, 105, 106};
constexpr uint32_t kMinimisedSleepMs = 100;
// A headless run has no vertical sync: each pass is stretched to a display's refresh.
constexpr double kHeadlessPassSeconds = 1.0 / 60.0;

// Kept for the whole run: the application object holds a pointer to it.
std::string g_commandLine;

// The frame rate in the bottom-right corner, one character width short of the right edge.
void DrawFrameRate(float passTime) {
    const float rate = 1.0f / passTime;
    char text[64];
    std::snprintf(text, sizeof(text), "fps: %6.2f", double(rate));
    CFontRes* font = GetFontRes(String("generic"));
    if (font == nullptr || g_renderer == nullptr) {
        return;
    }
    // The font's fixed character width and its line height, in pixels.
    const float charWidth = float(font->maxAdvance);
    const float lineHeight = font->lineHeight;
    const float x = float(g_renderer->backBufferWidth) - charWidth * float(std::strlen(text) + 1);
    const float y = float(g_renderer->backBufferHeight) - lineHeight;
    DrawText(x, y, 0xFFFFFF00u, text, String("generic"), true, 23, 1.0f, 0.0f);
}

}  // namespace GameMainLocal

std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i] != nullptr ? argv[i] : "";
    }
    return line;
}

bool ParseMaxFrames(const char* text, uint32_t& frames) {
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + uint64_t(*p - '0');
        if (value > UINT32_MAX) {
            return false;
        }
    }
    if (value == 0) {
        return false;
    }
    frames = uint32_t(value);
    return true;
}

int GameMain(int argc, char** argv) {
    using namespace GameMainLocal;

    const iq::window::SPlatformChoice choice = iq::window::ChoosePlatformFromEnvironment();
    if (!choice.valid) {
        std::fprintf(stderr, "%s\n", choice.error.c_str());
        return 1;
    }
    // The drawing and sound devices default by IQ_PLATFORM: a window chosen by the display alone must get the
    // window's devices too. Set before any thread starts.
    setenv("IQ_PLATFORM", choice.kind == iq::window::EPlatformKind::Headless ? "headless" : "sdl", 0);
    uint32_t maxFrames = 0;
    if (const char* maxFramesText = std::getenv("IQ_MAX_FRAMES"); maxFramesText != nullptr) {
        if (!ParseMaxFrames(maxFramesText, maxFrames)) {
            std::fprintf(stderr, "IQ_MAX_FRAMES: '%s' is not a positive whole number of frames\n", maxFramesText);
            return 1;
        }
    }

    // A second copy ends silently before it touches anything; when the lock cannot be tried at all, this
    // copy goes on as if it were the only one.
    if (iq::os::AcquireSingleInstance(kSingleInstanceName) == iq::os::ESingleInstance::Refused) {
        return 0;
    }
    // Without its data the game would start to an empty screen and idle: it says what is missing instead.
    if (const String missing = FindMissingGameData(); !missing.IsEmpty()) {
        std::fprintf(stderr, "The game cannot start. %s\n", missing.c_str());
        return 1;
    }

    // The platform lives until the process ends: the shutdown and the static destructors may still use it.
    const bool headless = choice.kind == iq::window::EPlatformKind::Headless;
    iq::window::IPlatform* platform = nullptr;
    if (headless) {
        platform = new iq::window::CHeadlessPlatform(iq::window::CHeadlessPlatform::EClock::Real);
    } else {
        auto* sdl = new iq::sdl::CSdlPlatform();
        if (!sdl->Init()) {
            std::fprintf(stderr, "IQ_PLATFORM: sdl: %s\n", sdl->InitError().c_str());
            return 1;
        }
        auto* pad = new iq::sdl::CSdlPadBackend();
        if (pad->Init()) {
            sdl->AttachPadBackend(pad);
            iq::pad::SetPadBackend(pad);
        }
        platform = sdl;
    }
    iq::window::SetPlatform(platform);
    // Ctrl-C and SIGTERM end a run with or without a window the same way (SDL is told to leave them alone).
    iq::os::InstallQuitSignalHandlers();

    CSystem& system = GetSystem();
    system.AttachPlatform(platform);
    system.m_windowIcon = platform->LoadIconImage(kIconResource);
    for (int i = 0; i < 3; ++i) {
        system.m_arrowCursorBitmaps[i] = platform->LoadBitmapImage(kArrowCursorResources[i]);
    }
    system.m_running = true;
    g_commandLine = JoinCommandLine(argc, argv);
    system.m_commandLine = g_commandLine.c_str();
    system.m_mouseButtonsSwapped = platform->MouseButtonsSwapped();

    CGamepad& pad = system.Gamepad();
    pad.Detect(true);
    system.Startup();
    if (system.m_startupFailed) {
        system.Shutdown();
        iq::os::RestoreQuitSignalHandlers();
        return 1;
    }

    CUnattendedLoading unattended;
    unattended.InitFromEnvironment();

    // The running flag is tested before each pass: a quit during the start-up wait runs no pass.
    const double frequency = double(platform->PerformanceFrequency());
    uint32_t ticks = 0;
    while (system.m_running) {
        if (system.m_minimised) {
            platform->Sleep(kMinimisedSleepMs);
        }
        const int64_t passStart = platform->PerformanceCounter();
        system.MouseCapture().Apply();
        // A pad that went away is found again by the device-change handling, not here.
        if (pad.m_connected) {
            pad.Detect(false);
        }
        system.Tick();
        unattended.Update();
        ++ticks;
        if (maxFrames != 0 && ticks == maxFrames) {
            std::fprintf(stderr, "IQ_MAX_FRAMES: %u frames reached, quitting\n", maxFrames);
            system.Quit(true);
        }
        const int64_t passEnd = platform->PerformanceCounter();
        const float passTime = float(double(passEnd - passStart) / frequency);
        if (r_show_fps.GetInt() != 0) {
            DrawFrameRate(passTime);
        }
        if (headless && system.m_running) {
            const double spent = double(platform->PerformanceCounter() - passStart) / frequency;
            const double rest = kHeadlessPassSeconds - spent;
            if (rest >= 0.001) {
                platform->Sleep(uint32_t(rest * 1000.0));
            }
        }
    }

    system.Shutdown();
    iq::os::RestoreQuitSignalHandlers();
    return system.m_exitCode;
}
