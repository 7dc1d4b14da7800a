// The survival maps and the level's restart played through the platform's input queue in whole game runs: every
// map the survival page offers loads with the player in that map's arena; a map that cannot load says why in one
// line and leaves a page the player can use, from the page and from the console; and Restart level on the pause
// menu puts the level back as it starts in the room, the hall and an arena.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "FrameDriver.h"
#include "FrontEndLookup.h"
#include "HallPauseWatch.h"
#include "StepPlayer.h"
#include "ai/Agent.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "app/System.h"
#include "console/Commands.h"
#include "console/Console.h"
#include "menus/GameMenuManager.h"
#include "menus/GameMenuNewSurvival.h"
#include "menus/MenuWindow.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIDialog.h"
#include "ui/controls/UIDialogQuestion.h"
#include "world/World.h"
#include "world/physics/PhysicsSystemController.h"

namespace SurvivalBootTestLocal {

using HallPauseWatch::AreaName;
using HallPauseWatch::CurrentPage;
using HallPauseWatch::InLevel;

constexpr const char* kRunVariable = "IQ_BOOT_SURVIVAL_RUN";
constexpr int32_t kPlayerId = 1;
constexpr int32_t kWalkerId = 1000;
// A net only: every run quits by itself once it has seen what it came for.
constexpr int kFrameCap = 12000;
// Frames a step may wait before the run gives up.
constexpr int kStepFrames = 1500;

// A rectangle of the floor.
struct SRect {
    float x0, y0, x1, y1;
    bool Holds(const Vec3& at) const { return at.x > x0 && at.x < x1 && at.y > y0 && at.y < y1; }
};

// The survival page's maps, in the order of its map box, each with the arena of the demo level it enters.
struct SMap {
    const char* id;
    SRect arena;
};
const SMap kMaps[] = {
    {"dlc0_Hall", {20.4f, -5.6f, 31.6f, 5.6f}},
    {"dlc0_Pad", {-9.6f, 24.4f, 9.6f, 43.6f}},
    {"dlc1_boss_arena_surv", {20.4f, 20.4f, 43.6f, 43.6f}},
    {"dlc1_factory_inside_surv", {44.4f, -9.6f, 63.6f, 9.6f}},
};

// --- Looking at the game from its frame (main thread).

CAgent* FindAgent(int32_t id) { return g_world ? g_world->FindAgent(id) : nullptr; }

bool AtLoadingPrompt() {
    CGameMenuManager& menus = GetGameMenuManager();
    return menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f;
}

// The running level's time, as its area counts it; -1 without an area.
float LevelTime() {
    ScriptObject world;
    GetScriptRootTable(world);
    if (world.IsNull()) return -1.0f;
    world = world.GetValueByName("q_World");
    ScriptObject area;
    if (!world.IsNull()) CScriptCall().BeginMethodByName(world, "GetArea").CallWithResult(area);
    return area.IsNull() ? -1.0f : area.GetFloatByName("qm_Time");
}

// The height of the room's crate (the one physics system west of the hall); false without it.
bool RoomCrateHeight(float& out) {
    for (CPhysicsSystemController* controller : CPhysicsSystemController::AllControllers()) {
        CEntity* piece = controller->GetEntitiesCount() == 1 ? controller->GetEntity(0) : nullptr;
        if (piece && piece->IsInWorld() && piece->GetPosition().x < 15.0f) {
            out = piece->GetPosition().z;
            return true;
        }
    }
    return false;
}

// The question or message box on screen, when there is one.
CUIDialogQuestion* OpenQuestion() {
    CUIFormsManager& forms = GetUIFormsManager();
    for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
        auto* question = dynamic_cast<CUIDialogQuestion*>((*it).Get());
        if (question && !question->closed && !question->closing && question->visible) return question;
    }
    return nullptr;
}

CGameMenuNewSurvival* SurvivalPage() {
    return dynamic_cast<CGameMenuNewSurvival*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
}

float Distance2D(const Vec3& a, float x, float y) { return std::hypot(a.x - x, a.y - y); }

// --- The players: what a window delivers, through the platform's queue; clicks without raw motion.

class CSurvivalPlayer : public StepPlayer::CStepPlayer {
public:
    CSurvivalPlayer() : CStepPlayer(kStepFrames) { rawMotion = false; }

protected:
    std::string Where() const override { return " (page \"" + CurrentPage() + "\")"; }

    // The window has the focus (the pointer reaches the pages), and the first start asks for a profile name; true
    // once it has been given.
    bool NameGiven() {
        if (m_frames == 1) Activate();
        if (CUIDialog::s_nOpenDialogs == 0) return CurrentPage() == "CGameMenuMain" && m_frames > 30;
        if (m_frames % 30 == 2) {
            Characters("tester");
            HallPauseWatch::Key(*platform, iq::window::VK_RETURN, 0x1C);
        }
        return false;
    }

    // Chooses the survival page's map `index` as a player does: a click on the map box opens its list, the down
    // arrow steps to the map and Return takes it. True once the list has closed.
    bool ChooseMap(int index) {
        CGameMenuNewSurvival* page = SurvivalPage();
        CUIControlComboBox* box = page ? page->GetMapBox().Get() : nullptr;
        if (!box || m_frames < 10) return false;
        if (m_frames == 10) {
            Click(box->boxPosition.x + box->boxWidth - 6.0f, box->boxPosition.y + 6.0f);
        } else if (m_frames > 20 && m_frames <= 20 + index) {
            Key(iq::window::VK_DOWN, 0x50);
        } else if (m_frames == 25 + index) {
            Key(iq::window::VK_RETURN, 0x1C, 13);
        } else if (m_frames > 35 + index) {
            return !box->IsDropDownOpen();
        }
        return false;
    }

    // Main menu > New game > Survival; true once the survival page has been asked for.
    bool ToSurvivalPage() {
        if (m_step == 1 && CurrentPage() == "CGameMenuMain" && m_frames > 10 && ClickCaption("UI_menu_new_game")) {
            Next();
        } else if (m_step == 2 && CurrentPage() == "CGameMenuNewGame" && m_frames > 10 &&
                   ClickCaption("UI_menu_new_survival")) {
            return true;
        }
        return false;
    }
};

// --- One map of the survival page, chosen and started through the page.

class CMapPlayer : public CSurvivalPlayer {
public:
    explicit CMapPlayer(int map) : m_map(map) {}

    std::string area;
    Vec3 at{};

private:
    void Play() override {
        switch (m_step) {
            case 0:
                if (NameGiven()) Next();
                break;
            case 1:
            case 2:
                if (ToSurvivalPage()) Next();
                break;
            case 3:
                if (ChooseMap(m_map)) Next();
                break;
            case 4: {  // The map chosen, the second difficulty starts it.
                CGameMenuNewSurvival* page = SurvivalPage();
                const std::string chosen = page && page->GetMapBox() ? page->GetMapBox()->GetValueText().c_str() : "";
                if (chosen != kMaps[m_map].id) return Fail("the map box holds \"" + chosen + "\"");
                if (Click(page->GetDifficultyButton(1).Get())) Next();
                break;
            }
            case 5:
                if (AtLoadingPrompt()) {
                    Key(iq::window::VK_SPACE, 0x39);
                    Next();
                }
                break;
            case 6:  // In the map: where the player stands.
                if (!InLevel() || !FindAgent(kPlayerId)) {
                    m_frames = 1;
                } else if (m_frames > 10) {
                    area = AreaName();
                    at = FindAgent(kPlayerId)->GetPosition();
                    Finish();
                }
                break;
            default:
                break;
        }
    }

    int m_map;
};

// --- A map that cannot load: from the page (the data's scripts know one map less), then from the console.

class CFailingMapPlayer : public CSurvivalPlayer {
public:
    std::string pageMessage;
    std::string pageUnderMessage;
    int loadingAfterPage = -1;
    std::string pageAfterBack;
    std::vector<std::string> consoleLines;
    std::string pageAfterConsole;

private:
    void Play() override {
        switch (m_step) {
            case 0:
                if (NameGiven()) Next();
                break;
            case 1:
            case 2:
                if (ToSurvivalPage()) Next();
                break;
            case 3:  // The last map, which these scripts do not know.
                if (ChooseMap(3)) Next();
                break;
            case 4:
                if (Click(SurvivalPage() ? SurvivalPage()->GetDifficultyButton(0).Get() : nullptr)) Next();
                break;
            case 5:  // What is on screen a while later: the reason over the page.
                if (m_frames < 30) break;
                if (CUIDialogQuestion* box = OpenQuestion(); box && box->m_pLabel) {
                    pageMessage = box->m_pLabel->GetValueText().c_str();
                }
                pageUnderMessage = CurrentPage();
                loadingAfterPage = GetGameMenuManager().GetLoadingThreadState(nullptr);
                if (!ClickCaption("UI_label_ok")) return Fail("no OK button over the page");
                Next();
                break;
            case 6:  // The page takes input again: its Back goes back to New game.
                if (m_frames > 10 && !OpenQuestion() && ClickCaption("UI_menu_back")) Next();
                break;
            case 7:
                if (m_frames < 20) break;
                pageAfterBack = CurrentPage();
                HallPauseWatch::ToggleConsole(*platform);
                Next();
                break;
            case 8:  // The console: a map nobody knows.
                if (!g_console.IsOpen()) break;
                m_linesBefore = g_console.lineCount;
                HallPauseWatch::Type(*platform, "map nowhere");
                Next();
                break;
            case 9:
                if (m_frames < 20) break;
                // The lines printed since, from the one that was still open then; the newest may be open and empty.
                for (int back = g_console.lineCount - m_linesBefore; back >= 0; --back) {
                    const CConsole::CLine* line = g_console.GetLine(back);
                    if (line && line->text && *line->text) consoleLines.push_back(line->text);
                }
                pageAfterConsole = CurrentPage();
                Finish();
                break;
            default:
                break;
        }
    }

    int m_linesBefore = 0;
};

// --- Restart level in each place a level is entered.

// Where a restart is tried: the console line that enters it, where the player starts and which way it looks.
struct SPlace {
    const char* line;
    float x, y, yaw;
};
const SPlace kPlaces[] = {
    {"start_level 1", 6.0f, -6.0f, -0.785398f},
    {"map dlc0_Hall", 21.4f, -4.6f, 0.785398f},
    {"map dlc0_Pad", 0.0f, 25.5f, 0.0f},
};

// The level as the player finds it: the player, its view, the room's crate, the walker and the level's time.
struct SLevelState {
    Vec3 player{};
    float yaw = 0.0f;
    float pitch = 0.0f;
    float crate = -1.0f;
    Vec3 walker{};
    float time = -1.0f;
};

SLevelState LevelState() {
    SLevelState state;
    if (const CAgent* player = FindAgent(kPlayerId)) {
        state.player = player->GetPosition();
        if (const auto* body = dynamic_cast<const CCreatureMoveBehavior*>(player->movement)) {
            state.yaw = body->yaw;
            state.pitch = body->GetAimPitch();
        }
    }
    RoomCrateHeight(state.crate);
    if (const CAgent* walker = FindAgent(kWalkerId)) state.walker = walker->GetPosition();
    state.time = LevelTime();
    return state;
}

struct SRestartSeen {
    SLevelState entered;
    SLevelState played;
    SLevelState restarted;
};

// Level seconds of the walk before a restart: the left turn's, the forward key's, and the wait until the state is
// taken (the crate has landed and the walker has gone a few metres by then).
constexpr float kTurnSeconds = 1.0f / 3.0f;
constexpr float kWalkSeconds = 1.0f;
constexpr float kPlaySeconds = 3.0f;

class CRestartPlayer : public CSurvivalPlayer {
public:
    std::vector<SRestartSeen> seen;

private:
    std::string Where() const override {
        return " (place " + std::to_string(m_place) + ", page \"" + CurrentPage() + "\")";
    }
    void Play() override {
        switch (m_step) {
            case 0:
                if (NameGiven()) {
                    HallPauseWatch::ToggleConsole(*platform);
                    Next();
                }
                break;
            case 1:
                if (!g_console.IsOpen()) break;
                HallPauseWatch::Type(*platform, kPlaces[m_place].line);
                Next();
                break;
            case 2:
            case 9:
                if (AtLoadingPrompt()) {
                    Key(iq::window::VK_SPACE, 0x39);
                    Next();
                }
                break;
            case 3:  // The level's first frame with the player in it.
                if (InLevel() && FindAgent(kPlayerId)) {
                    seen.push_back({LevelState(), {}, {}});
                    Next();
                }
                break;
            case 4:  // A walk of a second, turning left for a while, then a wait for the crate to land; by the level's
                     // time, as the game moves the player by it.
                if (m_frames == 1) {
                    m_walkFrom = LevelTime();
                    m_walkPart = 0;
                    KeyDown('W', 0x11);
                    KeyDown(iq::window::VK_LEFT, 0x4B);
                } else if (m_walkPart == 0 && LevelTime() - m_walkFrom >= kTurnSeconds) {
                    KeyUp(iq::window::VK_LEFT, 0x4B);
                    m_walkPart = 1;
                } else if (m_walkPart == 1 && LevelTime() - m_walkFrom >= kWalkSeconds) {
                    KeyUp('W', 0x11);
                    m_walkPart = 2;
                } else if (m_walkPart == 2 && LevelTime() - m_walkFrom >= kPlaySeconds) {
                    seen.back().played = LevelState();
                    Escape();
                    Next();
                }
                break;
            case 5:  // Escape > Restart level > Yes.
                if (CurrentPage() == "CGameMenuInGame" && m_frames > 10 && ClickCaption("UI_menu_restart_level")) {
                    Next();
                }
                break;
            case 6:
                if (m_frames > 5 && ClickCaption("UI_label_yes")) Next();
                break;
            case 7:
            case 8:  // The loading screen comes up...
                if (GetGameMenuManager().GetLoadingThreadState(nullptr) != 0) m_step = 9;
                break;
            case 10:  // ... and the restarted level's first frame.
                if (InLevel() && FindAgent(kPlayerId)) {
                    seen.back().restarted = LevelState();
                    if (++m_place == int(std::size(kPlaces))) {
                        Finish();
                        break;
                    }
                    HallPauseWatch::ToggleConsole(*platform);
                    GoTo(1);
                }
                break;
            default:
                break;
        }
    }

    int m_place = 0;
    float m_walkFrom = 0.0f;
    int m_walkPart = 0;
};

// --- The runs.

template <class TPlayer>
void Play(TPlayer& player) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    EXPECT_EQ(FrameDriver::Play(player), 0);
    EXPECT_FALSE(player.failed) << player.failure;
    EXPECT_TRUE(player.finished);
}

void PlayMap(int map) {
    CMapPlayer player(map);
    Play(player);
    EXPECT_EQ(player.area, "demo");
    EXPECT_TRUE(kMaps[map].arena.Holds(player.at)) << "the player stands at " << player.at.x << ", " << player.at.y;
}

void PlayFailingMap() {
    CFailingMapPlayer player;
    Play(player);
    // From the page: the reason in one line over the page, no load, and the page works on.
    EXPECT_EQ(player.pageMessage,
              "Cannot load the map \"dlc1_factory_inside_surv\": there is no map named \"dlc1_factory_inside_surv\"");
    EXPECT_EQ(player.pageUnderMessage, "CGameMenuNewSurvival");
    EXPECT_EQ(player.loadingAfterPage, 0);
    EXPECT_EQ(player.pageAfterBack, "CGameMenuNewGame");
    // From the console: the typed line and the reason, nothing more; the page under it stays.
    ASSERT_EQ(player.consoleLines.size(), 2u);
    EXPECT_NE(player.consoleLines[0].find("map nowhere"), std::string::npos) << player.consoleLines[0];
    EXPECT_EQ(player.consoleLines[1], "Cannot load the map \"nowhere\": there is no map named \"nowhere\"");
    EXPECT_EQ(player.pageAfterConsole, "CGameMenuNewGame");
}

void PlayRestarts() {
    CRestartPlayer player;
    Play(player);
    EXPECT_EQ(player.seen.size(), std::size(kPlaces));
    for (size_t i = 0; i < player.seen.size() && i < std::size(kPlaces); ++i) {
        const SPlace& place = kPlaces[i];
        const SRestartSeen& seen = player.seen[i];
        SCOPED_TRACE(place.line);
        // The level as entered, and as played: the player walked and turned, the crate landed, the walker went,
        // time passed.
        EXPECT_LT(Distance2D(seen.entered.player, place.x, place.y), 0.01f);
        EXPECT_NEAR(seen.entered.yaw, place.yaw, 1e-3f);
        EXPECT_GT(seen.entered.crate, 2.0f);
        EXPECT_GT(Distance2D(seen.played.player, place.x, place.y), 0.5f);
        EXPECT_GT(std::fabs(seen.played.yaw - place.yaw), 0.1f);
        EXPECT_LT(seen.played.crate, 1.0f);
        EXPECT_GT(Distance2D(seen.played.walker, seen.entered.walker.x, seen.entered.walker.y), 1.0f);
        EXPECT_GT(seen.played.time, 2.0f);
        // Restarted: all of it as the level starts.
        EXPECT_LT(Distance2D(seen.restarted.player, place.x, place.y), 0.01f)
            << "the player stands at " << seen.restarted.player.x << ", " << seen.restarted.player.y;
        EXPECT_NEAR(seen.restarted.yaw, place.yaw, 1e-3f);
        EXPECT_NEAR(seen.restarted.pitch, 0.0f, 1e-3f);
        EXPECT_GT(seen.restarted.crate, 2.0f);
        EXPECT_LT(Distance2D(seen.restarted.walker, seen.entered.walker.x, seen.entered.walker.y), 0.5f);
        EXPECT_LT(seen.restarted.time, 0.5f);
    }
}

// This program again as the child, in its own game folder with the demo data; `editScripts` changes the copy.
int SpawnRun(int run, const char* testName, void (*editScripts)(const std::filesystem::path& data) = nullptr) {
    GameRun::CFolders folders("iq_survival_boot_");
    if (!folders.Made()) return -1;
    const std::filesystem::path data = folders.game / "data";
    GameFolder::CopyData(GameFolder::RepositoryData(), data);
    if (editScripts) editScripts(data);
    return GameRun::Spawn(kRunVariable, testName, run, folders.game);
}

// The demo's scripts without the factory map (when they know it): the page still offers it.
void ForgetTheFactory(const std::filesystem::path& data) {
    const std::filesystem::path init = data / "scriptsbin" / "init.nut";
    std::ifstream in(init);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t at = text.find("    dlc1_factory_inside_surv = ");
    if (at == std::string::npos) return;
    text.erase(at, text.find('\n', at) + 1 - at);
    std::ofstream(init, std::ios::trunc) << text;
}

}  // namespace SurvivalBootTestLocal

// A run for each map the page offers, each chosen in the map box and started by a difficulty button.
TEST(Boot, EverySurvivalMapLoadsIntoItsArena) {
    using namespace SurvivalBootTestLocal;
    if (const char* run = getenv(kRunVariable)) return PlayMap(std::atoi(run) - 1);
    for (int map = 0; map < int(std::size(kMaps)); ++map) {
        SCOPED_TRACE(kMaps[map].id);
        EXPECT_EQ(SpawnRun(map + 1, "Boot.EverySurvivalMapLoadsIntoItsArena"), 0);
    }
}

TEST(Boot, MapThatCannotLoadSaysWhyAndLeavesAPage) {
    using namespace SurvivalBootTestLocal;
    if (getenv(kRunVariable)) return PlayFailingMap();
    EXPECT_EQ(SpawnRun(1, "Boot.MapThatCannotLoadSaysWhyAndLeavesAPage", &ForgetTheFactory), 0);
}

TEST(Boot, RestartLevelPutsTheLevelBackAsItStarts) {
    using namespace SurvivalBootTestLocal;
    if (getenv(kRunVariable)) return PlayRestarts();
    EXPECT_EQ(SpawnRun(1, "Boot.RestartLevelPutsTheLevelBackAsItStarts"), 0);
}
