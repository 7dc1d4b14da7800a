// The game on the OpenGL device without a window: the frames of its start-up show the loading menu, not the
// clear colour. The back buffer is read between two frames, when no thread holds the context, from the first
// frame on until one shows more than the clear colour.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../GameFolder.h"
#include "../app/ShellCallTrace.h"
#include "BackBufferImage.h"
#include "app/GameMain.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "render/Renderer.h"

namespace GLBootTestLocal {

// What the early frame showed: its size and how many pixels differ from the clear colour (opaque black).
struct CFrameRecord {
    uint32_t endFrames = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t drawnPixels = 0;
    bool read = false;
};

void ReadBackBuffer(CFrameRecord& record) {
    CBackBufferImage image;
    if (!image.Read()) return;
    record.read = true;
    record.width = image.width;
    record.height = image.height;
    record.drawnPixels = image.DrawnPixels();
}

void OnShellCall(void* context, const char* callee, const char*) {
    auto* record = static_cast<CFrameRecord*>(context);
    // Without the render thread the main thread draws each frame inside EndFrame: before the next one the back
    // buffer holds the frame last presented.
    if (std::strcmp(callee, "EndFrame") == 0 && ++record->endFrames >= 2 && record->drawnPixels == 0) {
        ReadBackBuffer(*record);
    }
}

TEST(GLBoot, AnEarlyFrameShowsTheLoadingMenu) {
    char pattern[] = "/tmp/iq_gl_boot_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    const std::filesystem::path game = root / "game";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(root / "home");
    GameFolder::SeedShaderCache(root / "home");
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    GameFolder::LinkData(game);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_GFX", "gl", 1);
    setenv("IQ_MAX_FRAMES", "300", 1);
    r_render_thread.SetInt(0);
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(game);

    CFrameRecord record;
    SetShellCallSink(&OnShellCall, &record);
    char program[] = "korvane";
    char* argv[] = {program, nullptr};
    testing::internal::CaptureStderr();
    const int code = GameMain(1, argv);
    const std::string errors = testing::internal::GetCapturedStderr();
    SetShellCallSink(nullptr, nullptr);
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(root);

    EXPECT_EQ(code, 0);
    // Without an OpenGL device the game runs its frames without drawing: nothing to read.
    const char* require = std::getenv("IQ_REQUIRE_GL");
    if (!record.read && !(require && std::strcmp(require, "1") == 0)) {
        GTEST_SKIP() << "no OpenGL device here: " << errors;
    }
    ASSERT_TRUE(record.read) << errors;
    EXPECT_GT(record.width, 0u);
    // Frames are read from the first one on until one shows more than the clear colour.
    EXPECT_GT(record.drawnPixels, 0u) << errors;
}

}  // namespace GLBootTestLocal
