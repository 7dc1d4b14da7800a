// The game played through on its demo data in one run: the first start's profile name, a new campaign through the
// menus into the demo level, a walk with a movement key held into the pillar ahead (where the player stops) while
// the level's crate falls, its sounds start and its walker paces the floor on the navigation mesh, a jump, a turn
// with the mouse and one with the arrow keys, Escape to the in-game menu and back, the game's own save, back to
// the main menu, that save loaded through the load page with the player and the walker back where the save found
// them, quit. The same run on the OpenGL device
// (Mesa's EGL device without a window) checks that the last frame of every step shows more than the clear colour;
// without such a device that test is skipped.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../GameFolder.h"
#include "../app/ShellCallTrace.h"
#include "FrameDriver.h"
#include "FrontEndLookup.h"
#include "StepPlayer.h"
#include "ai/Agent.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "app/GameMain.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "menus/GameMenuFast.h"
#include "menus/GameMenuLoad.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuWindow.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/navmesh/NavMesh.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "render/Renderer.h"
#include "resources/AsyncIOThread.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIDialogValue.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsSystemController.h"

extern char** environ;

namespace PlayThroughBootTestLocal {

// The run of the game is a child process of the test (the game starts up once per process).
constexpr const char* kRunVariable = "IQ_BOOT_PLAY_THROUGH_RUN";
constexpr const char* kTestName = "Boot.DemoPlayedThroughWithASaveAndItsLoad";
constexpr const char* kGLTestName = "Boot.DemoPlayedThroughOnOpenGL";
// Written by a run on OpenGL that found no device.
constexpr const char* kNoDeviceFile = "no_gl_device";
// The key code of the left mouse button in the input ring ("mouse_left").
constexpr int32_t kKeyMouseLeft = 164;
// Frames a step may wait before the run gives up.
constexpr int kStepFrames = 1500;
// How long the player keeps at things, in frames: the walk with the forward key held, a page or the level left to
// settle (fades, the level's start) before the player acts, the loaded level before the quit, and at least how long
// the level's walker is watched there. The run on OpenGL draws every frame in software: it takes the steps in fewer
// frames.
struct SPace {
    int walk;
    int settle;
    int loaded;
    int walkerLoaded;
};
constexpr SPace kHeadlessPace{300, 60, 60, 300};
constexpr SPace kOpenGLPace{40, 20, 20, 60};
// How far the forward walk goes at most (past the pillar, along the room: as far as its frames take it at 60 frames a
// second), how far the left arrow key turns the view, and how far the player walks back after the save.
constexpr float kWalk = 7.0f;
constexpr float kArrowTurn = 0.5f;
constexpr float kWalkBack = 1.0f;

// --- Looking at the game from its frame (main thread).

using FrontEndLookup::FindButton;
using FrontEndLookup::FindValueDialog;

std::string CurrentPage() {
    const Ptr<IMenuWindow> window = GetGameMenuManager().GetCurrentMenuWindow();
    return window && !window->readOnly ? window->GetClassName() : "";
}

bool HasArea() {
    ScriptObject world;
    GetScriptRootTable(world);
    if (world.IsNull()) return false;
    world = world.GetValueByName("q_World");
    ScriptObject area;
    if (!world.IsNull()) CScriptCall().BeginMethodByName(world, "GetArea").CallWithResult(area);
    return !area.IsNull();
}

// The level is on screen and the game has the mouse: the menus and the loading screen have gone.
bool InLevel() {
    CGameMenuManager& menus = GetGameMenuManager();
    return menus.IsLoadingClosed() && menus.GetLoadingThreadState(nullptr) == 0 && HasArea() &&
           GetSystem().MouseCapture().m_captured && menus.GetMenuStackSize() == 0;
}

bool CameraPosition(Vec3& out) {
    CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    if (!camera) return false;
    out = camera->GetPosition();
    return true;
}

float Distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The height of the room's crate: the one piece of the one physics system in the room (the second hall, east of
// x = 20, drops a crate of its own); false without it.
bool CrateHeight(float& out) {
    int found = 0;
    for (CPhysicsSystemController* controller : CPhysicsSystemController::AllControllers()) {
        if (controller->GetEntitiesCount() != 1) return false;
        CEntity* piece = controller->GetEntity(0);
        if (!piece || !piece->IsInWorld()) return false;
        if (piece->GetPosition().x < 15.0f) {
            out = piece->GetPosition().z;
            ++found;
        }
    }
    return found == 1;
}

// How many pixels of the frame last presented differ from the clear colour (opaque black); -1 when the back
// buffer cannot be read. Read between two frames' drawing: without the render thread the main thread draws each
// frame inside EndFrame, so during the frame's update no one else holds the context. With a path the frame is
// also written there as PNG, and with a picture the frame is handed back (X8R8G8B8, rows from the top).
struct SPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
};
int64_t DrawnPixels(const char* pngPath = nullptr, SPicture* picture = nullptr) {
    gfx::IDevice* device = g_renderer ? g_renderer->GetDevice() : nullptr;
    if (!device) return -1;
    gfx::ISurface* back = nullptr;
    if (device->GetBackBuffer(&back) != gfx::kOk || !back) return -1;
    gfx::SurfaceDesc desc;
    back->GetDesc(&desc);
    int64_t drawn = -1;
    std::vector<uint32_t> image;
    gfx::ISurface* copy = nullptr;
    if (device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::POOL_SYSTEMMEM, &copy) ==
        gfx::kOk) {
        gfx::LockedRect locked;
        if (device->GetRenderTargetData(back, copy) == gfx::kOk &&
            copy->LockRect(&locked, nullptr, gfx::LOCK_READONLY) == gfx::kOk) {
            drawn = 0;
            image.resize(size_t(desc.width) * desc.height);
            for (uint32_t y = 0; y < desc.height; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                                    size_t(y) * locked.pitch);
                for (uint32_t x = 0; x < desc.width; ++x) {
                    drawn += (row[x] & 0x00FFFFFFu) != 0;
                    image[size_t(y) * desc.width + x] = row[x] | 0xFF000000u;
                }
            }
            copy->UnlockRect();
        }
        copy->Release();
    }
    back->Release();
    if (picture && drawn >= 0) *picture = SPicture{desc.width, desc.height, image};
    std::vector<uint8_t> png;
    if (pngPath && drawn >= 0 &&
        gfx::GetImageCodec()->EncodePng(reinterpret_cast<const uint8_t*>(image.data()), desc.width, desc.height, false,
                                        &png)) {
        gfx::WriteImageFile(pngPath, png);
    }
    return drawn;
}

// --- The level's walker: its one agent, an NPC pacing the floor.

// The level's agents by the ids its script gives them: the player and the walker.
constexpr int32_t kPlayerId = 1;
constexpr int32_t kWalkerId = 1000;

CAgent* FindWalker() { return g_world ? g_world->FindAgent(kWalkerId) : nullptr; }
CAgent* FindPlayer() { return g_world ? g_world->FindAgent(kPlayerId) : nullptr; }

// The player's view: its yaw and aim pitch; false without the player.
bool PlayerView(float& yaw, float& pitch) {
    const CAgent* player = FindPlayer();
    const auto* body = player ? dynamic_cast<const CCreatureMoveBehavior*>(player->movement) : nullptr;
    if (!body) return false;
    yaw = body->yaw;
    pitch = body->GetAimPitch();
    return true;
}

// How far the point stands outside the pillar the player starts facing (its box in x and y).
float OutsidePillar(const Vec3& at) {
    const float dx = std::max({3.6f - at.x, 0.0f, at.x - 4.4f});
    const float dy = std::max({-4.4f - at.y, 0.0f, at.y + 3.6f});
    return std::sqrt(dx * dx + dy * dy);
}

// The point stands on the level's navigation mesh: the mesh lies under it within a hand's breadth of its height.
bool OnNavigationMesh(const Vec3& point) {
    const PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    float height = 0.0f;
    return mesh && mesh->GetHeightAt(point.x, point.y, -FLT_MAX, point.z + 1.0f, height) &&
           std::fabs(height - point.z) < 0.15f;
}

// What the player saw of the walker in one stay in the level.
struct SWalkerWatch {
    int frames = 0;
    // Frames whose walker position was not on the navigation mesh, and the first such position.
    int offMesh = 0;
    Vec3 firstOffMesh{};
    Vec3 first{};
    Vec3 last{};
    // The length of its way, and the farthest it got from where it was first seen.
    float travelled = 0.0f;
    float farthest = 0.0f;

    void See(const Vec3& at) {
        if (frames++ == 0) first = last = at;
        if (!OnNavigationMesh(at) && offMesh++ == 0) firstOffMesh = at;
        travelled += Distance(last, at);
        farthest = std::max(farthest, Distance(first, at));
        last = at;
    }
};

// Where the run on OpenGL copies its pictures of the main menu and the level when asked (the README's).
std::string ShotPath(const char* name) {
    const char* folder = std::getenv("IQ_PLAY_THROUGH_SHOTS");
    return folder && *folder ? std::string(folder) + "/" + name : std::string();
}

// The per-user screenshots folder the renderer writes its screenshot files to.
std::string ScreenshotFolder() {
    std::string folder = g_renderer ? g_renderer->screenshotFolder.c_str() : "";
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

// Asks the renderer for a screenshot file of the frame being drawn, as a render command: the whole back buffer
// in one pass, with the overlay and the HUD, the menus among them.
void QueueScreenshot() {
    if (!g_renderer) return;
    const uint32_t size = (g_renderer->backBufferWidth & 0xFFFFu) | (g_renderer->backBufferHeight << 16);
    constexpr uint32_t kToFile = 1u, kWithOverlay = 8u;
    g_renderer->PushRenderCommand(
        RenderCommand{RENDER_CMD_CAPTURE, size, 1u | (1u << 16), kToFile | kWithOverlay, 0, 0});
}

// The screenshot file the writer numbered `number` (it takes the first number without a file, so in a folder
// that starts empty the n-th screenshot of the run); empty when there is none.
std::string ScreenshotFile(int number) {
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "screen_%.2d ", number);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ScreenshotFolder(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".png") return entry.path().string();
    }
    return std::string();
}

// Pixels of a PNG file that differ from black; -1 when it cannot be read.
int64_t DrawnPixelsOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gfx::DecodedImage image;
    if (bytes.empty() || !gfx::GetImageCodec()->Decode(bytes.data(), bytes.size(), 0, &image) ||
        image.levelCount == 0) {
        return -1;
    }
    const std::vector<uint8_t>& pixels = image.Level(0, 0);
    int64_t drawn = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        drawn += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0;
    }
    return drawn;
}

// --- The player.

class CPlayer : public StepPlayer::CStepPlayer {
public:
    explicit CPlayer(bool readFrames)
        : CStepPlayer(kStepFrames), m_readFrames(readFrames), m_pace(readFrames ? kOpenGLPace : kHeadlessPace) {}

    // The walk: where it started and ended, and where the save was made.
    Vec3 walkStart{};
    Vec3 walkEnd{};
    Vec3 savedAt{};
    Vec3 walkedBackTo{};
    Vec3 loadedAt{};
    // The player at the end of the walk; the closest it came to the pillar ahead and the frames the pillar held it
    // up; the jump's start, top and landing heights.
    Vec3 walkEndPlayer{};
    Vec3 walkPrevious{};
    float closestToPillar = 1e9f;
    int framesHeldByPillar = 0;
    float jumpBase = 0.0f;
    float jumpPeak = 0.0f;
    float jumpLanded = 0.0f;
    // The view before the turns, after the mouse's and after the arrow key's, at the save and after the load.
    float yawBefore = 0.0f;
    float pitchBefore = 0.0f;
    float yawAfterMouse = 0.0f;
    float yawAfterArrow = 0.0f;
    float savedYaw = 0.0f;
    float savedPitch = 0.0f;
    float loadedYaw = 1e9f;
    float loadedPitch = 1e9f;
    bool sawPauseMenu = false;
    bool backFromPauseMenu = false;
    // The crate: its height when first seen and the lowest it reached, in the first and the loaded level.
    float crateFirst = -1.0f;
    float crateLowest = 1e9f;
    bool crateAfterLoad = false;
    // The walker in the level as first entered and in the level the save loaded; the agents left at the menu.
    SWalkerWatch walkerFirst;
    SWalkerWatch walkerLoaded;
    int agentsAtTheMenu = -1;
    // Where the walker stood when the save was made.
    Vec3 walkerSavedAt{};
    bool walkerAtTheSave = false;
    // The level's geometry left the world with the level.
    int levelEntitiesAtTheMenu = -1;
    bool sawSaving = false;
    uint32_t savesListed = 0;
    std::set<std::string> soundsStarted;
    // On OpenGL: the drawn pixels of the last frame of every step, in step order.
    std::vector<int64_t> stageFrames;
    // On OpenGL, the main menu as drawn when the game came back to it: the pixels of the renderer's missing-texture
    // checker (its two greys), and the bright pixels inside the "New game" button, its outline left out (the text).
    int64_t menuCheckerPixels = -1;
    int64_t menuTextPixels = -1;
    // The main menu's layout: the Options row at least as tall as the New game button, the fast menu window off
    // the page.
    float menuNewGameHeight = 0.0f;
    float menuOptionsHeight = 0.0f;
    bool fastWindowOverPage = true;
    // On OpenGL, the screenshot files asked of the renderer, in order, by the names the README gives them.
    std::vector<std::string> shots;

private:
    void Play() override {
        WatchSounds();
        if (HasArea()) {
            WatchCrate();
            WatchWalker();
        }
        Step();
    }
    std::string Where() const override {
        return std::string(" (page \"") + CurrentPage() + "\"" + (FindValueDialog() ? ", a name dialog open" : "") +
               ")";
    }
    void Next() {
        if (m_readFrames) stageFrames.push_back(DrawnPixels());
        CStepPlayer::Next();
    }
    // A click as the game's input ring takes it: the move and the press, the release a frame later.
    bool Click(const char* captionKey) {
        CUIControlButton* button = FindButton(Localize(String(captionKey)));
        if (!button) return false;
        const int32_t x = int32_t(button->drawX + button->drawWidth * 0.5f);
        const int32_t y = int32_t(button->drawY + button->drawHeight * 0.5f);
        GetSystem().PushInputEvent(CInputEvent::MOUSE_MOVE, x, y, 0);
        GetSystem().PushInputEvent(CInputEvent::KEY, kKeyMouseLeft, 1, iq::window::VK_LBUTTON);
        Later([] { GetSystem().PushInputEvent(CInputEvent::KEY, kKeyMouseLeft, 0, iq::window::VK_LBUTTON); });
        return true;
    }
    // The loading screen's prompt waits for a key once the level has loaded.
    static bool AtLoadingPrompt() {
        CGameMenuManager& menus = GetGameMenuManager();
        return menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f;
    }
    void WatchSounds() {
        if (!g_soundEngine) return;
        for (CSoundInstance* instance : g_soundEngine->m_instances) {
            if (instance) soundsStarted.insert(instance->eventName.c_str());
        }
    }
    // In the level entered first until the main menu, then in the loaded one; only once the player is in it.
    void WatchWalker() {
        if (!InLevel()) return;
        if (const CAgent* walker = FindWalker()) (m_step < 12 ? walkerFirst : walkerLoaded).See(walker->position);
    }
    void WatchCrate() {
        float height = 0.0f;
        if (!CrateHeight(height)) return;
        if (crateFirst < 0.0f) crateFirst = height;
        if (height < crateLowest) crateLowest = height;
    }

    void MeasureMenu() {
        const CUIControlButton* newGame = FindButton(Localize(String("UI_menu_new_game")));
        const CUIControlButton* options = FindButton(Localize(String("UI_menu_options")));
        if (newGame) menuNewGameHeight = newGame->drawHeight;
        if (options) menuOptionsHeight = options->drawHeight;
        const Ptr<IMenuWindow> page = GetGameMenuManager().GetCurrentMenuWindow();
        const CUIWindow* fast = g_pGameMenuFast.Get();
        if (!page || !fast) return;
        const bool apart = fast->position.x >= page->position.x + page->size.x ||
                           fast->position.x + fast->size.x <= page->position.x ||
                           fast->position.y >= page->position.y + page->size.y ||
                           fast->position.y + fast->size.y <= page->position.y;
        fastWindowOverPage = !apart;
    }

    void TakeShot(const char* name) {
        QueueScreenshot();
        shots.push_back(name);
    }

    void LookAtMenu() {
        TakeShot("main_menu.png");
        MeasureMenu();
        SPicture picture;
        if (DrawnPixels(nullptr, &picture) < 0) return;
        // The stand-in is a checker of both greys; a plain grey (the "saving" sign's text) is one of them only.
        int64_t darkGreys = 0;
        int64_t lightGreys = 0;
        for (uint32_t pixel : picture.pixels) {
            darkGreys += (pixel & 0xFFFFFFu) == 0x808080u;
            lightGreys += (pixel & 0xFFFFFFu) == 0xC0C0C0u;
        }
        menuCheckerPixels = std::min(darkGreys, lightGreys);
        const CUIControlButton* button = FindButton(Localize(String("UI_menu_new_game")));
        if (!button) return;
        menuTextPixels = 0;
        constexpr int32_t kInset = 4;
        const int32_t x0 = int32_t(button->drawX) + kInset, x1 = int32_t(button->drawX + button->drawWidth) - kInset;
        const int32_t y0 = int32_t(button->drawY) + kInset, y1 = int32_t(button->drawY + button->drawHeight) - kInset;
        for (int32_t y = std::max(y0, 0); y < std::min(y1, int32_t(picture.height)); ++y) {
            for (int32_t x = std::max(x0, 0); x < std::min(x1, int32_t(picture.width)); ++x) {
                menuTextPixels += ((picture.pixels[size_t(y) * picture.width + x] >> 8) & 0xFFu) > 0x90u;
            }
        }
    }

    // In the level with the forward key held: the walk into the pillar ahead, a jump, a turn with the mouse and one
    // with the arrow keys, Escape to the in-game menu and Escape back; then the next step.
    void PlayInLevel() {
        const CAgent* player = FindPlayer();
        const Vec3 at = player ? player->position : Vec3{};
        switch (m_phase) {
            case 0:  // walking
                if (player) {
                    const float outside = OutsidePillar(at);
                    closestToPillar = std::min(closestToPillar, outside);
                    // Held against the pillar: touching it, and not a step further this frame.
                    if (m_frames > 0 && outside < 0.6f && Distance(at, walkPrevious) < 0.005f) ++framesHeldByPillar;
                    walkPrevious = at;
                }
                // The walk ends after its frames or, on a slow machine (whose frames each walk farther), at its
                // distance from the start.
                if (m_frames >= m_pace.walk || (CameraPosition(walkEnd) && Distance(walkStart, walkEnd) >= kWalk)) {
                    KeyUp('W', 0x11);
                    CameraPosition(walkEnd);
                    walkEndPlayer = at;
                    jumpBase = jumpPeak = at.z;
                    KeyDown(iq::window::VK_SPACE, 0x39);
                    NextPhase();
                }
                break;
            case 1:  // the jump: the key held a few frames, then up and down again
                jumpPeak = std::max(jumpPeak, at.z);
                if (m_frames == 5) KeyUp(iq::window::VK_SPACE, 0x39);
                if (m_frames >= 120) {
                    jumpLanded = at.z;
                    PlayerView(yawBefore, pitchBefore);
                    // The mouse to the right: raw motion, as the platform reports it while the game holds the mouse
                    // of the active window (the headless platform has no focus of its own to report).
                    platform->QueueMessage(iq::window::EPlatformMessage::Activate, 1, 0);
                    platform->QueueMessage(iq::window::EPlatformMessage::RawMouse, 300, 0);
                    NextPhase();
                }
                break;
            case 2:
                if (m_frames >= 10) {
                    PlayerView(yawAfterMouse, pitchBefore);
                    KeyDown(iq::window::VK_LEFT, 0x4B);
                    NextPhase();
                }
                break;
            case 3:  // the arrow key held until the view has turned by its angle (the game turns it by time)
                if (PlayerView(yawAfterArrow, m_pitch) && yawAfterArrow - yawAfterMouse <= -kArrowTurn) {
                    KeyUp(iq::window::VK_LEFT, 0x4B);
                    Key(iq::window::VK_ESCAPE, 0x01);
                    NextPhase();
                }
                break;
            case 4:  // Escape opened the in-game menu: Escape again, once it has settled
                if (CurrentPage() != "CGameMenuInGame") {
                    m_frames = 0;
                } else if (m_frames >= m_pace.settle) {
                    sawPauseMenu = true;
                    Key(iq::window::VK_ESCAPE, 0x01);
                    NextPhase();
                }
                break;
            case 5:
                if (InLevel() && m_frames >= m_pace.settle) {
                    backFromPauseMenu = true;
                    Next();
                }
                break;
            default:
                break;
        }
    }
    void NextPhase() {
        ++m_phase;
        m_frames = 0;
    }

    void Step() {
        switch (m_step) {
            case 0:  // No profile yet: the name dialog over the main page.
                if (CurrentPage() == "CGameMenuMain" && FindValueDialog()) {
                    for (char c : std::string("tester")) {
                        platform->QueueMessage(iq::window::EPlatformMessage::Char, c);
                    }
                    Key(iq::window::VK_RETURN, 0x1C);
                    Next();
                }
                break;
            case 1:
                if (!FindValueDialog() && CurrentPage() == "CGameMenuMain" && Click("UI_menu_new_game")) Next();
                break;
            case 2:
                if (CurrentPage() == "CGameMenuNewGame" && Click("UI_menu_new_campaign")) Next();
                break;
            case 3:
                if (CurrentPage() == "CGameMenuNewCampaign" && Click("UI_difficulty_1")) Next();
                break;
            case 4:
                if (AtLoadingPrompt()) {
                    Key(iq::window::VK_SPACE, 0x39);
                    Next();
                }
                break;
            case 5:  // In the level, once the loading screen has faded: the forward key goes down and stays down.
                if (!InLevel()) {
                    m_frames = 0;
                } else if (m_frames >= m_pace.settle && CameraPosition(walkStart)) {
                    if (m_readFrames) TakeShot("demo_level.png");
                    KeyDown('W', 0x11);
                    Next();
                }
                break;
            case 6:
                PlayInLevel();
                break;
            case 7: {  // The game's own save of where the player stands and looks, once it stands still (or has
                       // had the time to settle: a slow frame may leave it a little motion).
                Vec3 now{};
                const bool still = CameraPosition(now) && m_frames > 1 && Distance(now, m_stillAt) < 1e-5f;
                m_stillAt = now;
                if (!still && m_frames < m_pace.settle) break;
                savedAt = now;
                PlayerView(savedYaw, savedPitch);
                if (const CAgent* walker = FindWalker()) {
                    walkerSavedAt = walker->position;
                    walkerAtTheSave = true;
                }
                CCommands::ExecuteString(String("save"));
                Next();
                break;
            }
            case 8:
                if (g_saveSystem.IsOperating()) {
                    sawSaving = true;
                } else if (sawSaving) {
                    CSaveSystem::CSaveArray rows;
                    g_saveSystem.ListSaves(rows, false);
                    savesListed = rows.Count();
                    KeyDown('S', 0x1F);
                    Next();
                }
                break;
            case 9:  // A step back, so the load has somewhere else to put the player.
                if (CameraPosition(walkedBackTo) && Distance(walkedBackTo, savedAt) >= kWalkBack) {
                    KeyUp('S', 0x1F);
                    CameraPosition(walkedBackTo);
                    CCommands::ExecuteString(String("menu"));
                    Next();
                }
                break;
            case 10:
                if (CurrentPage() == "CGameMenuInGame" && Click("UI_menu_return_to_menu")) Next();
                break;
            case 11:
                if (Click("UI_label_yes")) Next();
                break;
            case 12:  // Back at the main menu, once it has settled: its textures read, the frames since then drawn.
                if (CurrentPage() != "CGameMenuMain" || HasArea() || g_asyncIOThread.HasPendingJobs() ||
                    g_asyncIOThread.IsBusy()) {
                    m_frames = 0;
                } else if (m_frames >= m_pace.settle) {
                    levelEntitiesAtTheMenu = g_world ? int(g_world->m_levelEntities.Count()) : -1;
                    agentsAtTheMenu = g_world ? int(g_world->GetAgentCount()) : -1;
                    if (m_readFrames) LookAtMenu();
                    if (Click("UI_menu_load_game")) Next();
                }
                break;
            case 13:
                if (CurrentPage() == "CGameMenuLoad" && Click("UI_label_load")) Next();
                break;
            case 14:
                if (AtLoadingPrompt()) {
                    Key(iq::window::VK_SPACE, 0x39);
                    Next();
                }
                break;
            case 15:
                if (InLevel()) Next();
                break;
            case 16:  // The loading screen fades out before the level hears it has been entered.
                // A fast machine draws more frames a second: the walker is watched until it has gone its few
                // metres, or for as long as a step may take.
                if (m_frames >= m_pace.loaded && walkerLoaded.frames >= m_pace.walkerLoaded &&
                    (walkerLoaded.travelled > 3.0f || m_frames >= kStepFrames)) {
                    CameraPosition(loadedAt);
                    PlayerView(loadedYaw, loadedPitch);
                    float height = 0.0f;
                    crateAfterLoad = CrateHeight(height);
                    if (m_readFrames) stageFrames.push_back(DrawnPixels());
                    Finish();
                }
                break;
            default:
                break;
        }
    }

    bool m_readFrames;
    SPace m_pace;
    int m_phase = 0;
    Vec3 m_stillAt{};
    float m_pitch = 0.0f;
};

// The walker was there as the player stayed in the level, went a few metres and stood on the navigation mesh all
// the while.
void ExpectWalked(const SWalkerWatch& watch, int frames, const char* when) {
    EXPECT_GE(watch.frames, frames) << when;
    EXPECT_GT(watch.travelled, 2.0f) << when;
    EXPECT_GT(watch.farthest, 1.0f) << when;
    EXPECT_EQ(watch.offMesh, 0) << when << ": first off the mesh at " << watch.firstOffMesh.x << ", "
                                << watch.firstOffMesh.y << ", " << watch.firstOffMesh.z;
}

// The child's side: one run of the game in this process, headless or on OpenGL.
void PlayRun(bool onGL) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", "8000", 1);
    if (onGL) {
        setenv("IQ_GFX", "gl", 1);
        r_render_thread.SetInt(0);
    }
    // A slow run must not pause the level on its own; on OpenGL the console's newest lines are not drawn over
    // the frames that are read.
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n" << (onGL ? "s_console_lines_always_visible 0\n" : "");
    CPlayer player(onGL);
    const int code = FrameDriver::Play(player);

    EXPECT_EQ(code, 0);
    EXPECT_FALSE(player.failed) << player.failure;
    EXPECT_TRUE(player.finished);
    const bool noDevice = onGL && !player.stageFrames.empty() && player.stageFrames[0] < 0;
    if (!noDevice) {
        // The walker walked in the level, left with it, and came back with the load where the save found it.
        const SPace& pace = onGL ? kOpenGLPace : kHeadlessPace;
        ExpectWalked(player.walkerFirst, pace.walk, "in the level");
        ExpectWalked(player.walkerLoaded, pace.walkerLoaded, "in the loaded level");
        EXPECT_EQ(player.agentsAtTheMenu, 0);
        EXPECT_TRUE(player.walkerAtTheSave);
        EXPECT_LT(Distance(player.walkerSavedAt, player.walkerLoaded.first), 0.5f);
        std::printf("walker: %d frames, %.2f m; after the load %d frames, %.2f m, first %.3f m from the save\n",
                    player.walkerFirst.frames, player.walkerFirst.travelled, player.walkerLoaded.frames,
                    player.walkerLoaded.travelled, Distance(player.walkerSavedAt, player.walkerLoaded.first));
    }
    if (onGL) {
        if (!player.stageFrames.empty() && player.stageFrames[0] < 0) {
            std::ofstream(kNoDeviceFile) << "the back buffer could not be read\n";
            return;
        }
        // Every step's last frame showed something, from the name dialog to the loaded level.
        for (size_t step = 0; step < player.stageFrames.size(); ++step) {
            EXPECT_GT(player.stageFrames[step], 0) << "the last frame of step " << step;
        }
        EXPECT_EQ(player.stageFrames.size(), 17u);
        // The menu window's skin came from its atlas texture, and its entries' text was drawn inside them. The
        // streaming stand-in over any piece of the skin is hundreds of each of its two greys; a stray pixel of one
        // grey where blended edges meet is not it.
        std::printf("menu: %lld pixels of each of the stand-in's greys, %lld of text\n",
                    static_cast<long long>(player.menuCheckerPixels), static_cast<long long>(player.menuTextPixels));
        EXPECT_LT(player.menuCheckerPixels, 16);
        EXPECT_GT(player.menuTextPixels, 100);
        // The main menu's rows all fit: the Options row is not squeezed, the fast menu box is beside the page.
        EXPECT_GT(player.menuNewGameHeight, 0.0f);
        EXPECT_GE(player.menuOptionsHeight, player.menuNewGameHeight);
        EXPECT_FALSE(player.fastWindowOverPage);
        // The renderer wrote a screenshot file for each one asked of it, with the frame drawn in it; when asked,
        // they are copied out under the README's names.
        ASSERT_EQ(player.shots.size(), 2u);
        for (size_t i = 0; i < player.shots.size(); ++i) {
            const std::string file = ScreenshotFile(int(i));
            ASSERT_FALSE(file.empty()) << player.shots[i];
            EXPECT_GT(DrawnPixelsOfFile(file), 1000) << player.shots[i];
            const std::string copy = ShotPath(player.shots[i].c_str());
            if (!copy.empty()) {
                std::error_code error;
                std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, error);
                EXPECT_FALSE(error) << copy << ": " << error.message();
            }
        }
        return;
    }
    // The walk went over the floor, at the eyes' height, straight at the pillar ahead (the line from the start
    // runs through its middle): the body stopped at it, held up for a while with its radius (0.5 m) kept off it,
    // before it slid round its corner.
    std::printf("walk: %.2f m, closest %.3f m to the pillar, held %d frames; jump %.2f m\n",
                Distance(player.walkStart, player.walkEnd), player.closestToPillar, player.framesHeldByPillar,
                player.jumpPeak - player.jumpBase);
    EXPECT_GT(Distance(player.walkStart, player.walkEnd), 1.0f);
    EXPECT_NEAR(player.walkStart.z, player.walkEnd.z, 0.02f);
    EXPECT_GT(player.closestToPillar, 0.4f);
    EXPECT_LT(player.closestToPillar, 0.6f);
    EXPECT_GE(player.framesHeldByPillar, 10);
    // The jump left the floor and came back to it.
    EXPECT_GT(player.jumpPeak - player.jumpBase, 0.3f);
    EXPECT_NEAR(player.jumpLanded, player.jumpBase, 0.05f);
    // The mouse to the right turned the view right (the yaw grows clockwise), the left arrow key turned it back.
    EXPECT_GT(player.yawAfterMouse - player.yawBefore, 0.2f);
    EXPECT_LT(player.yawAfterArrow - player.yawAfterMouse, -0.2f);
    // Escape opened the in-game menu and Escape closed it again.
    EXPECT_TRUE(player.sawPauseMenu);
    EXPECT_TRUE(player.backFromPauseMenu);
    // The crate fell from where the level dropped it onto the floor (its half-height above it) and stayed there.
    EXPECT_GT(player.crateFirst, 2.0f);
    EXPECT_NEAR(player.crateLowest, 0.3f, 0.1f);
    // The wind started with the level, footsteps with the walk.
    EXPECT_TRUE(player.soundsStarted.count("global/world/wind"));
    EXPECT_TRUE(player.soundsStarted.count("global/world/footstep"));
    // The front end: its music loop, and the buttons' click.
    EXPECT_TRUE(player.soundsStarted.count("music/music/menu"));
    EXPECT_TRUE(player.soundsStarted.count("gui/gui/sfx/selected-load"));
    // The save was written and listed, and its load put the player back where it was made, with a new crate.
    EXPECT_EQ(player.levelEntitiesAtTheMenu, 0);
    EXPECT_TRUE(player.sawSaving);
    EXPECT_EQ(player.savesListed, 1u);
    std::printf("save at (%.4f, %.4f, %.4f), the load %.4f m from it\n", player.savedAt.x, player.savedAt.y,
                player.savedAt.z, Distance(player.savedAt, player.loadedAt));
    EXPECT_GT(Distance(player.savedAt, player.walkedBackTo), 0.5f);
    EXPECT_LT(Distance(player.savedAt, player.loadedAt), 1e-3f);
    EXPECT_NEAR(player.loadedYaw, player.savedYaw, 1e-3f);
    EXPECT_NEAR(player.loadedPitch, player.savedPitch, 1e-3f);
    EXPECT_TRUE(player.crateAfterLoad);
    std::fflush(stdout);
}

// The parent's side: this program again as the child, in a fixture game folder with a copy of the demo data and
// home and runtime folders of its own. The child's exit status, and whether it found no OpenGL device.
struct CRunResult {
    int status = -1;
    bool noDevice = false;
};

CRunResult SpawnRun(const char* testName, const char* run) {
    CRunResult result;
    char pattern[] = "/tmp/iq_play_through_boot_XXXXXX";
    if (!mkdtemp(pattern)) return result;
    const std::filesystem::path root = pattern;
    const std::filesystem::path game = root / "game";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(root / "home");
    GameFolder::SeedShaderCache(root / "home");
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    // The demo data, copied so the collision caches are written in the fixture.
    GameFolder::CopyData(GameFolder::RepositoryData(), game / "data");
    // The run on OpenGL draws in a smaller window, unless its pictures are taken for the README.
    if (std::strcmp(run, "gl") == 0 && !std::getenv("IQ_PLAY_THROUGH_SHOTS")) {
        GameFolder::SetWindowSize(game / "data", 640, 360);
    }
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    const std::string runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    const std::string filter = std::string("--gtest_filter=") + testName;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    setenv(kRunVariable, run, 1);
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(game);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    // The child runs the one test its filter names: a shard of the parent's run must not make it skip that test.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
    std::filesystem::current_path(saved);
    unsetenv(kRunVariable);
    int status = 0;
    if (spawned == 0 && waitpid(child, &status, 0) == child) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.noDevice = std::filesystem::exists(game / kNoDeviceFile);

    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::filesystem::remove_all(root);
    return result;
}

}  // namespace PlayThroughBootTestLocal

TEST(Boot, DemoPlayedThroughWithASaveAndItsLoad) {
    using namespace PlayThroughBootTestLocal;
    if (const char* run = getenv(kRunVariable)) {
        PlayRun(std::strcmp(run, "gl") == 0);
        return;
    }
    EXPECT_EQ(SpawnRun(kTestName, "headless").status, 0);
}

TEST(Boot, DemoPlayedThroughOnOpenGL) {
    using namespace PlayThroughBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun(true);
        return;
    }
    // The run works in a folder of its own: a folder for the pictures is taken from where the test started.
    if (const char* shots = std::getenv("IQ_PLAY_THROUGH_SHOTS"); shots && *shots) {
        setenv("IQ_PLAY_THROUGH_SHOTS", std::filesystem::absolute(shots).c_str(), 1);
    }
    const CRunResult result = SpawnRun(kGLTestName, "gl");
    const char* require = std::getenv("IQ_REQUIRE_GL");
    if (result.noDevice && !(require && std::strcmp(require, "1") == 0)) {
        GTEST_SKIP() << "no OpenGL device here";
    }
    EXPECT_FALSE(result.noDevice);
    EXPECT_EQ(result.status, 0);
}
