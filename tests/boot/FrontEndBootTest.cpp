// The front end played through in a whole game run: the first start's profile name, New game, New campaign, a
// difficulty, the loading screen, the level, the in-game menu, back to the main menu, quit; then a second run.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "../app/ShellCallTrace.h"
#include "FrontEndLookup.h"
#include "app/GameMain.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuWindow.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "render/Renderer.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIDialogQuestion.h"
#include "ui/controls/UIDialogValue.h"

extern char** environ;

namespace FrontEndBootTestLocal {

// The run of the game is a child process of the test (the game starts up once per process); these name the
// run to the child.
constexpr const char* kRunVariable = "IQ_BOOT_FRONT_END_RUN";
constexpr const char* kTestName = "Boot.FrontEndFromFirstStartToTheLevelAndBack";
// The key code of the left mouse button in the input ring ("mouse_left").
constexpr int32_t kKeyMouseLeft = 164;
// Frames a step may wait before the run gives up (the frame cap ends the run then).
constexpr int kStepFrames = 1200;

// --- Looking at the game from its frame (main thread).

// Every button of the item's tree.
using FrontEndLookup::CollectButtons;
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

std::string Title() {
    const Ptr<IMenuWindow> window = GetGameMenuManager().GetCurrentMenuWindow();
    return window ? window->title.c_str() : "";
}

// --- The player.

class CPlayer {
public:
    explicit CPlayer(int run) : m_run(run) {}

    // One frame of the script: acts when the state it waits for holds.
    void OnFrame() {
        auto* platform = dynamic_cast<iq::window::CHeadlessPlatform*>(&GetSystem().Platform());
        if (!platform || failed || finished) return;
        ++m_frames;
        if (m_frames > kStepFrames) {
            Fail("step " + std::to_string(m_step) + " waited too long");
            return;
        }
        if (m_releaseMouse) {
            GetSystem().PushInputEvent(CInputEvent::KEY, kKeyMouseLeft, 0, iq::window::VK_LBUTTON);
            m_releaseMouse = false;
            return;
        }
        // No page shows the string table's mark of a missing text.
        if (FindButton(String("[unknown string id]"))) untranslated = true;
        if (m_run == 1) {
            FirstRun(*platform);
        } else {
            SecondRun();
        }
    }

    bool failed = false;
    bool finished = false;
    std::string failure;
    std::string titleAfterName;
    std::string titleOfSecondRun;
    bool dialogOnSecondRun = false;
    bool captureInLevel = false;
    int stackInLevel = -1;
    bool untranslated = false;
    int changesDrawn = 0;
    int changesMissed = 0;
    std::string missedRounds;

private:
    void Fail(const std::string& why) {
        failed = true;
        failure = why + " (page \"" + CurrentPage() + "\"" + (FindValueDialog() ? ", a name dialog open" : "") + ")";
        if (CUIDialogValue* dialog = FindValueDialog(); dialog && dialog->m_pEdit) {
            failure += std::string(" holding \"") + dialog->m_pEdit->GetValueText().c_str() + "\"";
        }
        std::vector<CUIControlButton*> buttons;
        for (TTreeIterator<CUIFormsManager::TWindowSet> it(GetUIFormsManager().windows); !it.IsEnd(); it.Advance()) {
            CollectButtons((*it).Get(), buttons);
        }
        for (CUIControlButton* button : buttons) {
            failure += std::string("\n  button \"") + button->GetValueText().c_str() + "\" at " +
                       std::to_string(button->drawX) + " " + std::to_string(button->drawY) + " " +
                       std::to_string(button->drawWidth) + (button->readOnly ? " read-only" : "");
        }
        CCommands::ExecuteString(String("quit"));
    }
    void Next() {
        ++m_step;
        m_frames = 0;
    }
    // A press at the button's drawn centre, released on the next frame. The pointer goes into the input
    // ring as the mouse reader puts it there (the menus hold no mouse capture).
    bool Click(iq::window::CHeadlessPlatform&, const char* captionKey) {
        CUIControlButton* button = FindButton(Localize(String(captionKey)));
        if (!button) return false;
        const int32_t x = int32_t(button->drawX + button->drawWidth * 0.5f);
        const int32_t y = int32_t(button->drawY + button->drawHeight * 0.5f);
        GetSystem().PushInputEvent(CInputEvent::MOUSE_MOVE, x, y, 0);
        GetSystem().PushInputEvent(CInputEvent::KEY, kKeyMouseLeft, 1, iq::window::VK_LBUTTON);
        m_releaseMouse = true;
        return true;
    }
    // A key pressed and released, with its set-1 scan code.
    void Key(iq::window::CHeadlessPlatform& platform, int32_t key, int32_t scanCode) {
        platform.QueueMessage(iq::window::EPlatformMessage::KeyDown, key, scanCode);
        platform.QueueMessage(iq::window::EPlatformMessage::KeyUp, key, scanCode);
    }

    void FirstRun(iq::window::CHeadlessPlatform& platform) {
        CGameMenuManager& menus = GetGameMenuManager();
        switch (m_step) {
            case 0:  // No profile: the name dialog, over the main page.
                if (CurrentPage() == "CGameMenuMain" && FindValueDialog()) {
                    for (char c : std::string("tester")) {
                        platform.QueueMessage(iq::window::EPlatformMessage::Char, c);
                    }
                    Key(platform, iq::window::VK_RETURN, 0x1C);
                    Next();
                }
                break;
            case 1:
                if (!FindValueDialog() && CurrentPage() == "CGameMenuMain") {
                    titleAfterName = Title();
                    if (Click(platform, "UI_menu_new_game")) Next();
                }
                break;
            case 2:
                if (CurrentPage() == "CGameMenuNewGame" && Click(platform, "UI_menu_new_campaign")) Next();
                break;
            case 3:
                if (CurrentPage() == "CGameMenuNewCampaign" && Click(platform, "UI_difficulty_1")) Next();
                break;
            case 4:  // The level is loaded: the prompt waits for a key.
                if (menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
                    Key(platform, iq::window::VK_SPACE, 0x39);
                    Next();
                }
                break;
            case 5:
                // In the level the menus give the mouse back to the game (at the end of a frame).
                if (menus.IsLoadingClosed() && menus.GetLoadingThreadState(nullptr) == 0 && HasArea() &&
                    GetSystem().MouseCapture().m_captured) {
                    stackInLevel = menus.GetMenuStackSize();
                    captureInLevel = true;
                    CCommands::ExecuteString(String("menu"));
                    Next();
                }
                break;
            case 6:
                if (CurrentPage() == "CGameMenuInGame" && Click(platform, "UI_menu_return_to_menu")) Next();
                break;
            case 7:
                if (Click(platform, "UI_label_yes")) Next();
                break;
            case 8:
                if (CurrentPage() == "CGameMenuMain" && !HasArea()) {
                    CCommands::ExecuteString(String("quit"));
                    finished = true;
                }
                break;
            default:
                break;
        }
    }

    void SecondRun() {
        if (FindValueDialog()) dialogOnSecondRun = true;
        if (m_step == 0 && CurrentPage() == "CGameMenuMain" && m_frames > 60) {
            titleOfSecondRun = Title();
            Next();
        } else if (m_step > 0) {
            IdleMenuChanges();
        }
    }

    // At the idle main menu the frames that repeat the last one are not drawn again: a caption changed after such
    // a frame is drawn in the very next frame (several rounds on several buttons, as the menu's own animations
    // draw some frames too).
    void IdleMenuChanges() {
        constexpr int kRounds = 4;
        const uint32_t repeated = g_renderer->repeatedFrames;
        const uint32_t handed = g_renderer->frameCounter;
        const bool lastRepeated = repeated != m_repeatedSeen;
        m_repeatedSeen = repeated;
        if (m_awaitDrawn) {
            // The change went into the frame ended since the last look.
            (handed == m_handedBefore + 1 ? changesDrawn : changesMissed) += 1;
            if (handed != m_handedBefore + 1) missedRounds += " " + std::to_string(m_round);
            m_awaitDrawn = false;
            ++m_round;
            return;
        }
        if (!lastRepeated) return;
        std::vector<CUIControlButton*> buttons;
        for (TTreeIterator<CUIFormsManager::TWindowSet> it(GetUIFormsManager().windows); !it.IsEnd(); it.Advance()) {
            CollectButtons((*it).Get(), buttons);
        }
        buttons.erase(std::remove_if(buttons.begin(), buttons.end(),
                                     [](CUIControlButton* b) { return b->readOnly || b->drawWidth <= 0.0f; }),
                      buttons.end());
        if (buttons.size() < 2) return;
        CUIControlButton* button = buttons[size_t(m_round) % buttons.size()];
        if (m_round < kRounds) {
            button->SetValueFromString(String(("Caption " + std::to_string(m_round)).c_str()));
            m_handedBefore = handed;
            m_awaitDrawn = true;
        } else {
            CCommands::ExecuteString(String("quit"));
            finished = true;
        }
    }

    int m_run;
    int m_step = 0;
    int m_frames = 0;
    bool m_releaseMouse = false;
    int m_round = 0;
    uint32_t m_repeatedSeen = 0;
    uint32_t m_handedBefore = 0;
    bool m_awaitDrawn = false;
};

struct CRunRecord {
    CPlayer* player = nullptr;
    bool inside = false;
    std::atomic<int> profileSaves{0};
};

// The frame's first trace line of the main thread drives the player; the profile saves are counted.
void OnTrace(void* context, const char* callee, const char*) {
    auto* record = static_cast<CRunRecord*>(context);
    const std::string line = callee;
    if (line == "ScriptSaveProfile") ++record->profileSaves;
    if (record->inside || line != "CAnimatixManager::Update") return;
    record->inside = true;
    record->player->OnFrame();
    record->inside = false;
}

// The child's side: one run of the game in this process, in the folders the parent made.
void PlayRun(int run) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", "6000", 1);
    // A slow run must not pause the level on its own.
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    CPlayer player(run);
    CRunRecord record;
    record.player = &player;
    SetShellCallSink(&OnTrace, &record);
    char program[] = "korvane";
    char* argv[] = {program, nullptr};
    const int code = GameMain(1, argv);
    SetShellCallSink(nullptr, nullptr);

    EXPECT_EQ(code, 0);
    EXPECT_FALSE(player.failed) << player.failure;
    EXPECT_TRUE(player.finished);
    EXPECT_FALSE(player.untranslated);
    // The profile lives in the user folder: the first run makes it, the second finds it.
    EXPECT_FALSE(g_saveSystem.profilesBasePath.IsEmpty());
    if (run == 1) {
        EXPECT_EQ(player.stackInLevel, 0);
        EXPECT_TRUE(player.captureInLevel);
        // Leaving the level through the in-game menu saves the profile.
        EXPECT_GE(record.profileSaves.load(), 1);
        EXPECT_NE(player.titleAfterName.find("Tester"), std::string::npos) << player.titleAfterName;
    } else {
        EXPECT_FALSE(player.dialogOnSecondRun);
        EXPECT_NE(player.titleOfSecondRun.find("Tester"), std::string::npos) << player.titleOfSecondRun;
        EXPECT_EQ(player.changesDrawn, 4);
        EXPECT_EQ(player.changesMissed, 0)
            << "a change at the idle menu was not drawn in the next frame, rounds" << player.missedRounds;
    }
    std::fflush(stdout);
}

// The parent's side: this program again, as the child, in the folders; its exit status.
int SpawnRun(int run, const std::filesystem::path& game) { return GameRun::Spawn(kRunVariable, kTestName, run, game); }

}  // namespace FrontEndBootTestLocal

TEST(Boot, FrontEndFromFirstStartToTheLevelAndBack) {
    using namespace FrontEndBootTestLocal;
    if (const char* run = getenv(kRunVariable)) {
        PlayRun(std::atoi(run));
        return;
    }
    GameRun::CFolders folders("iq_front_end_boot_");
    ASSERT_TRUE(folders.Made());
    const std::filesystem::path& game = folders.game;
    GameFolder::LinkData(game);

    EXPECT_EQ(SpawnRun(1, game), 0);
    // The second run starts with the profile the first one made.
    EXPECT_EQ(SpawnRun(2, game), 0);
}
