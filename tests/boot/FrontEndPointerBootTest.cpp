// The front end played with the pointer and keys as a window delivers them, in a whole game run: Escape while a
// drop-down list is open, a slider's knob dragged, a row of a scrolled page clicked, the first click after the
// level hands the pointer back, the close-window question answered with a click, and a click with the pointer
// left still since the start.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "../app/ShellCallTrace.h"
#include "FrameDriver.h"
#include "StepPlayer.h"
#include "app/GameMain.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "core/Vec.h"
#include "menus/GameMenuManager.h"
#include "menus/GameMenuOptionsBase.h"
#include "menus/MenuWindow.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlCheckBox.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIControlLineEditWithSlider.h"
#include "ui/controls/UIControlSlider.h"
#include "ui/controls/UIDialogQuestion.h"
#include "ui/controls/UIDialogValue.h"

extern char** environ;

namespace FrontEndPointerBootTestLocal {

using iq::window::EPlatformMessage;

constexpr const char* kRunVariable = "IQ_BOOT_FRONT_END_POINTER_RUN";
constexpr const char* kTestName = "Boot.FrontEndPlayedWithPointerAndKeys";
// Frames a step may wait before the run gives up.
constexpr int kStepFrames = 1200;

template <class T>
void Collect(CUIItem* item, std::vector<T*>& found) {
    if (!item) return;
    if (auto* typed = dynamic_cast<T*>(item)) found.push_back(typed);
    for (TTreeIterator<TUIItemSet> it(item->children); !it.IsEnd(); it.Advance()) {
        Collect((*it).Get(), found);
    }
}

// The live windows: registered, shown, not closing.
std::vector<CUIWindow*> LiveWindows() {
    std::vector<CUIWindow*> live;
    CUIFormsManager& forms = GetUIFormsManager();
    for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
        CUIWindow* window = (*it).Get();
        if (window && !window->closed && !window->closing && window->visible) live.push_back(window);
    }
    return live;
}

// Menu pages on screen that still take input.
int LivePages() {
    int pages = 0;
    for (CUIWindow* window : LiveWindows()) {
        if (dynamic_cast<IMenuWindow*>(window) && !window->readOnly) ++pages;
    }
    return pages;
}

CUIControlButton* FindButton(const char* captionKey) {
    const String caption = Localize(String(captionKey));
    for (CUIWindow* window : LiveWindows()) {
        if (window->readOnly) continue;
        std::vector<CUIControlButton*> buttons;
        Collect(static_cast<CUIItem*>(window), buttons);
        for (CUIControlButton* button : buttons) {
            if (button->GetValueText() == caption && !button->readOnly && button->drawWidth > 0.0f) return button;
        }
    }
    return nullptr;
}

bool QuestionOpen() {
    for (CUIWindow* window : LiveWindows()) {
        if (dynamic_cast<CUIDialogQuestion*>(window)) return true;
    }
    return false;
}

CUIDialogValue* FindValueDialog() {
    for (CUIWindow* window : LiveWindows()) {
        if (auto* dialog = dynamic_cast<CUIDialogValue*>(window); dialog && !dialog->m_bClosed) return dialog;
    }
    return nullptr;
}

// The menu id of the page on screen, when it takes input.
std::string Page() {
    CGameMenuManager& menus = GetGameMenuManager();
    const Ptr<IMenuWindow> window = menus.GetCurrentMenuWindow();
    return window && !window->readOnly ? menus.GetCurrentMenuName().c_str() : "";
}

CUIControl* OptionControl(CVar& variable) {
    auto* page = dynamic_cast<CGameMenuOptionsBase*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    if (!page) return nullptr;
    for (const CGameMenuOptionsBase::CVarInfo& info : page->GetVarInfos()) {
        if (info.variable == &variable) return info.control.Get();
    }
    return nullptr;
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

// --- The player: what a window delivers, in the order a window delivers it.

class CPlayer : public StepPlayer::CStepPlayer {
public:
    explicit CPlayer(int run) : CStepPlayer(kStepFrames), m_run(run) {}

    std::vector<std::string> findings;

private:
    std::string Where() const override { return " (page \"" + Page() + "\")"; }
    void Note(const std::string& finding) { findings.push_back(finding); }
    bool ClickButton(const char* captionKey) {
        CUIControlButton* button = FindButton(captionKey);
        if (!button) return false;
        Click(button->drawX + button->drawWidth * 0.5f, button->drawY + button->drawHeight * 0.5f);
        return true;
    }

    // The first combo box of the page that takes input.
    static CUIControlComboBox* PageCombo() {
        const Ptr<IMenuWindow> page = GetGameMenuManager().GetCurrentMenuWindow();
        std::vector<CUIControlComboBox*> combos;
        Collect(static_cast<CUIItem*>(page.Get()), combos);
        for (CUIControlComboBox* combo : combos) {
            if (!combo->readOnly && combo->boxWidth > 0.0f) return combo;
        }
        return nullptr;
    }

    // Escape over an open drop-down list closes the list, and the page, its place on the stack and the screen
    // stay as they were.
    bool ComboEscape(const char* page) {
        switch (m_comboStep) {
            case 0:
                // The load page fills itself a moment after it opens, read-only meanwhile.
                if (Page() == page && Waited(120)) {
                    m_combo = PageCombo();
                    if (!m_combo) {
                        Fail(std::string("no combo box on ") + page);
                        return false;
                    }
                    // A long page may hold it below its view, as the keyboard's focus would find it.
                    m_combo->ScrollIntoView(Vec2{0.0f, 0.0f}, Vec2{0.0f, 0.0f}, false, true);
                    ++m_comboStep;
                    m_frames = 0;
                }
                return false;
            case 1:  // Drawn where it now is: its box is that of this frame.
                if (Waited(5)) {
                    Click(m_combo->boxPosition.x + m_combo->boxWidth - 6.0f, m_combo->boxPosition.y + 6.0f);
                    ++m_comboStep;
                    m_frames = 0;
                }
                return false;
            case 2:
                if (m_combo->IsDropDownOpen() && Waited(3)) {
                    m_stackBefore = GetGameMenuManager().GetMenuStackSize();
                    Escape();
                    ++m_comboStep;
                    m_frames = 0;
                }
                return false;
            default:
                if (!Waited(20)) return false;
                if (m_combo->IsDropDownOpen()) Note(std::string(page) + ": the list stayed open");
                if (Page() != page) Note(std::string(page) + ": the page became \"" + Page() + "\"");
                if (GetGameMenuManager().GetMenuStackSize() != m_stackBefore) {
                    Note(std::string(page) + ": the menu stack changed");
                }
                if (LivePages() != 1) Note(std::string(page) + ": " + std::to_string(LivePages()) + " live pages");
                m_comboStep = 0;
                m_combo = nullptr;
                return true;
        }
    }

    // The second run: a click on Options where the pointer was left before the game started (no move tells the
    // game where it is); then the save the first run made opens the load page, whose difficulty list is tried.
    void PlaySecondRun() {
        switch (m_step) {
            case 0:
                if (Page() == "main" && Waited(30)) {
                    Activate();
                    Next();
                }
                break;
            case 1:
                if (Waited(5)) {
                    const CUIControlButton* options = FindButton("UI_menu_options");
                    if (!options) {
                        Fail("no Options button");
                        break;
                    }
                    ClickWithoutMotion(options->drawX + options->drawWidth * 0.5f,
                                       options->drawY + options->drawHeight * 0.5f);
                    Next();
                }
                break;
            case 2:
                if (Page() == "options" && Waited(5)) {
                    Escape();
                    Next();
                } else if (Waited(60) && Page() != "options") {
                    Fail("a click on Options, the pointer there since the start, opened nothing");
                }
                break;
            case 3:
                if (Page() == "main" && Waited(5) && ClickButton("UI_menu_load_game")) Next();
                break;
            case 4:
                if (ComboEscape("load_game")) {
                    Escape();
                    Next();
                }
                break;
            case 5:
                if (Page() == "main" && Waited(5)) Finish();
                break;
            default:
                break;
        }
    }

    void Play() override {
        if (m_run == 2) {
            PlaySecondRun();
            return;
        }
        CGameMenuManager& menus = GetGameMenuManager();
        switch (m_step) {
            case 0:  // The window has the focus; no profile yet: the name dialog.
                if (Page() == "main" && FindValueDialog()) {
                    Activate();
                    Characters("tester");
                    Key(iq::window::VK_RETURN, 0x1C, 13);
                    Next();
                }
                break;
            case 1:
                if (!FindValueDialog() && Page() == "main" && Waited(5) && ClickButton("UI_menu_options")) Next();
                break;
            case 2:
                if (Page() == "options" && Waited(5) && ClickButton("UI_menu_options_video")) Next();
                break;
            case 3:
                if (ComboEscape("options/video")) Next();
                break;
            case 4:  // The wheel scrolls the list; a click on the vertical sync box then ticks that box.
                if (Waited(5)) {
                    auto* box = dynamic_cast<CUIControlCheckBox*>(OptionControl(r_vsync));
                    if (!box) {
                        Fail("no vertical sync box");
                        break;
                    }
                    Move(box->drawX + 2.0f, box->drawY + 2.0f);
                    for (int i = 0; i < 6; ++i) {
                        platform->QueueMessage(EPlatformMessage::MouseWheel, -120);
                    }
                    m_vsyncBefore = box->GetValueText();
                    Next();
                }
                break;
            case 5:
                if (Waited(5)) {
                    CUIControl* box = OptionControl(r_vsync);
                    Click(box->drawX + box->drawWidth * 0.5f, box->drawY + box->drawHeight * 0.5f);
                    Next();
                }
                break;
            case 6:
                if (Waited(5)) {
                    if (OptionControl(r_vsync)->GetValueText() == m_vsyncBefore) {
                        Note("the click on the scrolled vertical sync box changed nothing");
                    }
                    Escape();
                    Next();
                }
                break;
            case 7:
                if (Page() == "options" && Waited(5) && ClickButton("UI_menu_options_controls")) Next();
                break;
            case 8:  // The knob dragged 200 pixels to the right.
                if (Page() == "options/controls" && Waited(5)) {
                    auto* composite = dynamic_cast<CUIControlLineEditWithSlider*>(OptionControl(s_mouse_sensitivity));
                    m_slider = composite ? composite->slider.Get() : nullptr;
                    if (!m_slider || m_slider->trackLength <= 0.0f) {
                        Fail("no mouse sensitivity slider");
                        break;
                    }
                    m_valueBefore = s_mouse_sensitivity.GetFloat();
                    const float knobY = m_slider->drawY + m_slider->trackTop + 4.0f;
                    Move(m_slider->drawX + m_slider->knobPos, knobY);
                    Press();
                    Next();
                }
                break;
            case 9:
                if (Waited(2)) {
                    Move(float(m_x + 100), float(m_y));
                    Next();
                }
                break;
            case 10:
                if (Waited(2)) {
                    Move(float(m_x + 100), float(m_y));
                    Next();
                }
                break;
            case 11:
                if (Waited(2)) {
                    Release();
                    Next();
                }
                break;
            case 12:
                if (Waited(3)) {
                    const float range = 3.0f - 0.1f;
                    const float expected = std::min(3.0f, m_valueBefore + 200.0f * range / m_slider->trackLength);
                    const float got = s_mouse_sensitivity.GetFloat();
                    if (std::fabs(got - expected) > 0.02f) {
                        Note("the 200-pixel drag gave " + std::to_string(got) + ", not " + std::to_string(expected));
                    }
                    m_slider = nullptr;
                    Escape();
                    Next();
                }
                break;
            case 13:
                if (Page() == "options" && Waited(5)) {
                    Escape();
                    Next();
                }
                break;
            case 14:  // Into the level.
                if (Page() == "main" && Waited(5) && ClickButton("UI_menu_new_game")) Next();
                break;
            case 15:
                if (Page() == "new_game" && Waited(5) && ClickButton("UI_menu_new_campaign")) Next();
                break;
            case 16:
                if (Page() == "new_campaign" && Waited(5) && ClickButton("UI_difficulty_1")) Next();
                break;
            case 17:
                if (menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
                    Key(iq::window::VK_SPACE, 0x39, ' ');
                    Next();
                }
                break;
            case 18:  // In the level, with the pointer held by the game: Escape, then Back to game.
                if (menus.IsLoadingClosed() && menus.GetLoadingThreadState(nullptr) == 0 && HasArea() &&
                    GetSystem().MouseCapture().m_captured && Waited(10)) {
                    Escape();
                    Next();
                }
                break;
            case 19:
                if (Page() == "ingame" && !GetSystem().MouseCapture().m_captured && Waited(5) &&
                    ClickButton("UI_menu_back_to_game")) {
                    Next();
                }
                break;
            case 20:
                if (Waited(20)) {
                    if (QuestionOpen()) Note("Back to game opened a question");
                    if (menus.GetMenuStackSize() != 0) Note("Back to game left the menu open");
                    CCommands::ExecuteString(String("save"));
                    Next();
                }
                break;
            case 21:  // The window's close button in the level: the question, answered Exit with a click.
                if (Waited(20)) {
                    platform->QueueMessage(EPlatformMessage::Close);
                    Next();
                }
                break;
            case 22:
                if (QuestionOpen() && Waited(10) && ClickButton("UI_label_exit")) Next();
                break;
            case 23:
                if (Waited(60)) {
                    Note("Exit on the close-window question did not quit");
                    Finish();
                }
                break;
            default:
                break;
        }
    }

    int m_run;
    int m_comboStep = 0;
    CUIControlComboBox* m_combo = nullptr;
    int m_stackBefore = 0;
    String m_vsyncBefore;
    CUIControlSlider* m_slider = nullptr;
    float m_valueBefore = 0.0f;
};

void PlayRun(int run) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", "8000", 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    CPlayer player(run);
    const int code = FrameDriver::Play(player);

    EXPECT_EQ(code, 0);
    EXPECT_FALSE(player.failed) << player.failure;
    if (run == 1) {
        // The click on Exit ends the run before the player gives up on it.
        EXPECT_EQ(player.Step(), 23);
        EXPECT_FALSE(player.finished);
    } else {
        EXPECT_TRUE(player.finished);
    }
    std::string findings;
    for (const std::string& finding : player.findings) findings += "\n  " + finding;
    EXPECT_TRUE(player.findings.empty()) << findings;
    std::fflush(stdout);
}

int SpawnRun(int run, const std::filesystem::path& game) { return GameRun::Spawn(kRunVariable, kTestName, run, game); }

}  // namespace FrontEndPointerBootTestLocal

TEST(Boot, FrontEndPlayedWithPointerAndKeys) {
    using namespace FrontEndPointerBootTestLocal;
    if (const char* run = getenv(kRunVariable)) {
        PlayRun(std::atoi(run));
        return;
    }
    GameRun::CFolders folders("iq_front_end_pointer_");
    ASSERT_TRUE(folders.Made());
    const std::filesystem::path& game = folders.game;
    GameFolder::LinkData(game);

    EXPECT_EQ(SpawnRun(1, game), 0);
    // The second run finds the profile and the save of the first.
    EXPECT_EQ(SpawnRun(2, game), 0);
}
