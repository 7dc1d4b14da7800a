// CGameMenuManager: the menu window factory, the three questions and their answers, the statistics page.
#include <cstdio>

#include "menus/GameMenuAchievements.h"
#include "menus/GameMenuChangeProfile.h"
#include "menus/GameMenuCredits.h"
#include "menus/GameMenuDeath.h"
#include "menus/GameMenuExtras.h"
#include "menus/GameMenuFrontPages.h"
#include "menus/GameMenuHints.h"
#include "menus/GameMenuLeaderboard.h"
#include "menus/GameMenuLevelCompleted.h"
#include "menus/GameMenuLevelSelect.h"
#include "menus/GameMenuLoad.h"
#include "menus/GameMenuMain.h"
#include "menus/GameMenuManager.h"
#include "menus/GameMenuNewGame.h"
#include "menus/GameMenuNewSurvival.h"
#include "menus/GameMenuObjectives.h"
#include "menus/GameMenuOptionsAudio.h"
#include "menus/GameMenuOptionsControls.h"
#include "menus/GameMenuOptionsControlsKeys.h"
#include "menus/GameMenuOptionsControlsPad.h"
#include "menus/GameMenuOptionsGame.h"
#include "menus/GameMenuOptionsGraphics.h"
#include "menus/GameMenuPDA.h"
#include "menus/GameMenuProfile.h"
#include "menus/MenuIds.h"
#include "menus/MenuShellServices.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/controls/UIDialogQuestion.h"

namespace GameMenuFactoryLocal {

// What the factory makes for an id: a page built with its argument (the current parameter where the id
// takes it), or nothing.
struct CPageEntry {
    // Turns the current menu id and parameter into a page, an action or a question.
    // CreateMenuWindow first looks the id up in the page table; resuming, exiting, returning to
    // the main menu and restarting have their own branches, and other ids make nothing. A question
    // carries a tag from 1 to 3, by which OnDialogClosed picks what to do: button 0 carries it
    // out, another button leads back to the current page. The remaining methods open or close the
    // level-completed page, whose parameter tells the console's statistics (-2) from benchmark
    // results (-1).
    const String* menuId;
    Ptr<CUIWindow> (*make)(int32_t parameter);
};

// The argument is fixed in the table and the current parameter is ignored. That lets one class
// serve two ids: CGameMenuLoad gets 0 for loading a game and 1 for the plus variant.
template <class Page, int32_t Argument>
Ptr<CUIWindow> MakeWith(int32_t) {
    return Ptr<CUIWindow>(static_cast<CUIWindow*>(new Page(Argument)));
}

// Passes the current parameter to the page: the -2 from ToggleLevelStatistics becomes the argument
// that IsStatisticsPageFromConsole later compares.
template <class Page>
Ptr<CUIWindow> MakeWithParameter(int32_t parameter) {
    return Ptr<CUIWindow>(static_cast<CUIWindow*>(new Page(parameter)));
}

// Ids without an entry ("resume_game", the questions, "upgrades", "back_to_game", "credits_video",
// "credits_final") are handled in CreateMenuWindow or make nothing.
const CPageEntry kPages[] = {
    {&g_strMenuMain, &MakeWith<CGameMenuMain, 0>},
    {&g_strMenuNewGame, &MakeWith<CGameMenuNewGame, 0>},
    {&g_strMenuNewGamePlus, &MakeWith<CGameMenuNewGamePlus, 0>},
    {&g_strMenuLoadGame, &MakeWith<CGameMenuLoad, 0>},
    {&g_strMenuLoadGamePlus, &MakeWith<CGameMenuLoad, 1>},
    {&g_strMenuNewCampaign, &MakeWith<CGameMenuNewCampaign, 0>},
    {&g_strMenuNewSurvival, &MakeWith<CGameMenuNewSurvival, 0>},
    {&g_strMenuInGame, &MakeWith<CGameMenuInGame, 0>},
    {&g_strMenuObjectives, &MakeWith<CGameMenuObjectives, 0>},
    {&g_strMenuPda, &MakeWith<CGameMenuPDA, 0>},
    {&g_strMenuHints, &MakeWith<CGameMenuHints, 0>},
    {&g_strMenuOptions, &MakeWith<CGameMenuOptions, 0>},
    {&g_strMenuExtras, &MakeWith<CGameMenuExtras, 0>},
    {&g_strMenuProfile, &MakeWithParameter<CGameMenuProfile>},
    {&g_strMenuAchievements, &MakeWith<CGameMenuAchievements, 0>},
    {&g_strMenuLeaderboard, &MakeWith<CGameMenuLeaderboard, 0>},
    {&g_strMenuProfileChange, &MakeWith<CGameMenuChangeProfile, 0>},
    {&g_strMenuOptionsVideo, &MakeWith<CGameMenuOptionsGraphics, 0>},
    {&g_strMenuOptionsAudio, &MakeWith<CGameMenuOptionsAudio, 0>},
    {&g_strMenuOptionsControls, &MakeWith<CGameMenuOptionsControls, 0>},
    {&g_strMenuOptionsControlsKeys, &MakeWith<CGameMenuOptionsControlsKeys, 0>},
    {&g_strMenuOptionsControlsPad, &MakeWith<CGameMenuOptionsControlsPad, 0>},
    {&g_strMenuOptionsGame, &MakeWith<CGameMenuOptionsGame, 0>},
    {&g_strMenuDeath, &MakeWith<CGameMenuDeath, 0>},
    {&g_strMenuLevelCompleted, &MakeWithParameter<CGameMenuLevelCompleted>},
    {&g_strMenuLevelSelect, &MakeWith<CGameMenuLevelSelect, 0>},
    {&g_strMenuCredits, &MakeWithParameter<CGameMenuCredits>},
};

const CPageEntry* FindPage(const String& menuId) {
    for (const CPageEntry& entry : kPages) {
        // The table holds addresses, so the id strings are read at lookup and need not be
        // constructed before the table is.
        if (*entry.menuId == menuId) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace GameMenuFactoryLocal

// Returns true when a page was set or the branch of a question was taken, and false when there is
// no window to show, which includes a successful resume.
bool CGameMenuManager::CreateMenuWindow() {
    const String menuId = m_currentMenuId;
    const int32_t parameter = m_currentParameter;
    // The request is used up before anything is built. Clearing it later would wipe an id set
    // while the page is being constructed.
    m_currentMenuId = String();

    if (const GameMenuFactoryLocal::CPageEntry* page = GameMenuFactoryLocal::FindPage(menuId)) {
        const Ptr<CUIWindow> window = page->make(parameter);
        if (!window) {
            return false;
        }
        SetCurrentMenuWindow(menuId, window);
    } else if (menuId == g_strMenuResumeGame) {
        if (g_saveSystem.CanResumeGame()) {
            // A resumed game shows no chosen loading video.
            SetLoadingVideoName(String());
            // The stack is cleared only once the resume has worked, so after a failure the player
            // still has the page it was chosen from.
            if (g_saveSystem.ResumeGame()) {
                ClearMenuStack(true);
            }
        }
        return false;
    } else if (menuId == g_strMenuExit) {
        // Statistics opened from the console are closed before the question. The stack size is
        // read again below, so this case and an exit asked for with no menu open both set the
        // pause flag.
        if (GetMenuStackSize() == 1 && GetTopMenuId() == g_strMenuLevelCompleted && IsStatisticsPageFromConsole()) {
            ClearMenuStack(true);
        }
        if (GetMenuStackSize() == 0) {
            MenuShellSetPauseFlag(1);
        }
        m_pendingMenuName = g_strMenuExit;
        // A loaded level selects the text that warns of unsaved progress.
        const bool levelLoaded = !GetWorldArea().IsNull();
        AskQuestion(1, levelLoaded ? "UI_question_exit_unsaved" : "UI_question_exit", "UI_label_exit",
                    "UI_label_cancel", -10000.0f);
    } else if (menuId == g_strMenuReturnToMain) {
        // A nonzero parameter skips the question. ShowMenu then gets 1, the same call a confirmed
        // question makes in OnDialogClosed.
        if (parameter != 0) {
            ShowMenu(g_strMenuMain, 1);
        } else {
            m_pendingMenuName = g_strMenuReturnToMain;
            AskQuestion(2, "UI_question_return_to_main_unsaved", "UI_label_yes", "UI_label_cancel", 0.0f);
        }
    } else if (menuId == g_strMenuRestartLevel) {
        if (parameter != 0) {
            // Takes the path of a "yes" to question 3, so a restart without asking updates the
            // profile and clears the menus in the same way.
            OnDialogClosed(3, 0);
        } else {
            m_pendingMenuName = g_strMenuRestartLevel;
            AskQuestion(3, "UI_question_restart_level", "UI_label_yes", "UI_label_cancel", 0.0f);
        }
    } else {
        return false;
    }

    // A waiting notice is shown once, over whatever window is current. The branches that returned
    // false above leave it for the next call that gets this far.
    if (!m_pendingNotice.IsEmpty()) {
        CUIDialogQuestion::ShowMessage(nullptr, Ptr<CUIItem>(static_cast<CUIItem*>(m_currentWindow.Get())), String(),
                                       m_pendingNotice, Localize(String("UI_label_ok")), m_windowSkin);
        m_pendingNotice = String();
    }
    return true;
}

// The tag must match a case in OnDialogClosed, and button0 is the label of the choice that carries
// the action out. A depth of 0 means the dialog keeps its own, so 0 cannot be asked for
// explicitly.
void CGameMenuManager::AskQuestion(int tag, const char* questionKey, const char* button0, const char* button1,
                                   float depth) {
    const Ptr<CUIDialogQuestion> question =
        CUIDialogQuestion::Ask(this, Ptr<CUIItem>(), String(), Localize(String(questionKey)), Localize(String(button0)),
                               Localize(String(button1)), m_windowSkin);
    if (!question) {
        return;
    }
    question->m_nTag = tag;
    if (depth != 0.0f) {
        question->animatixDepth = depth;
    }
}

// The cast gives null for another kind of page or no window, and the answer is then false.
bool CGameMenuManager::IsStatisticsPageFromConsole() const {
    const CGameMenuLevelCompleted* page = dynamic_cast<const CGameMenuLevelCompleted*>(m_currentWindow.Get());
    return page && page->GetArgument() == -2;
}

// Walks from the script root through q_World to qm_User and stops at the first null. The script
// call is skipped then, but the save below does not depend on it.
void CGameMenuManager::UpdateProfile(bool save) {
    ScriptObject user;
    GetScriptRootTable(user);
    if (!user.IsNull()) {
        user = user.GetValueByName("q_World");
    }
    if (!user.IsNull()) {
        user = user.GetValueByName("qm_User");
    }
    if (!user.IsNull()) {
        CScriptCall().BeginMethodByName(user, "UpdateProfile").Finish();
    }
    // Benchmark runs never write the profile, even when a save is asked for.
    if (save && !MenuShellIsBenchmarkMode()) {
        g_saveSystem.ScriptSaveProfile();
        g_saveSystem.DataFinalize();
    }
}

// Puts back the pending name the caller saved before popping, then posts a focus event to the
// current window. Without a menu window, or with a detached one, neither happens.
void CGameMenuManager::RestoreFocus(const String& pendingOnEntry) {
    IMenuWindow* window = dynamic_cast<IMenuWindow*>(m_currentWindow.Get());
    if (!window || window->detached) {
        return;
    }
    if (m_pendingMenuName != pendingOnEntry) {
        m_pendingMenuName = pendingOnEntry;
    }
    if (g_eventManager) {
        g_eventManager->PostEvent(g_strEventNameFocusPrevious, 0, static_cast<IEventListener*>(window));
    }
}

void CGameMenuManager::OnDialogClosed(int tag, int button) {
    // Taken before the switch because PopMenu may change the pending name, and RestoreFocus needs
    // the earlier one.
    const String pendingOnEntry = m_pendingMenuName;
    switch (tag) {
        case 1:
            if (button == 0) {
                // With the main menu at the bottom there is no profile update before quitting.
                // Otherwise the script updates it, but false means it is not saved here.
                if (GetBottomMenuId() != g_strMenuMain) {
                    UpdateProfile(false);
                }
                MenuShellQuit(true);
                return;
            }
            PopMenu();
            break;
        case 2:
            if (button == 0) {
                if (GetBottomMenuId() == g_strMenuInGame) {
                    UpdateProfile(true);
                }
                ShowMenu(g_strMenuMain, 1);
                return;
            }
            PopMenu();
            break;
        case 3:
            if (button == 0) {
                // The bottom id has to be read before ClearMenuStack empties the stack, and the
                // profile is saved before the level restarts.
                if (GetBottomMenuId() == g_strMenuInGame) {
                    UpdateProfile(true);
                }
                ClearMenuStack(true);
                RestartLevel();
                return;
            }
            // Unlike the two questions above, a refusal pops no page here.
            break;
        default:
            break;
    }
    RestoreFocus(pendingOnEntry);
}

// Opens the statistics only when no menu is up and closes only a page it opened itself. A
// level-completed page with another argument, such as -1, stays.
void CGameMenuManager::ToggleLevelStatistics() {
    const int32_t size = GetMenuStackSize();
    if (size == 1 && GetTopMenuId() == g_strMenuLevelCompleted) {
        if (IsStatisticsPageFromConsole()) {
            ClearMenuStack(false);
        }
    } else if (size == 0) {
        ShowMenu(g_strMenuLevelCompleted, -2);
    }
}

void CGameMenuManager::OnBenchmarkCompleted(float a, float b, float c) {
    ClearMessages(true);
    // Stored before ShowMenu so that the results are in place when the page is built.
    m_benchmarkResults[0] = a;
    m_benchmarkResults[1] = b;
    m_benchmarkResults[2] = c;
    ShowMenu(g_strMenuLevelCompleted, -1);
}

void CGameMenuManager::OnLevelCompleted(int32_t parameter) {
    ClearMenuStack(true);
    ClearMessages(false);
    ShowMenu(g_strMenuLevelCompleted, parameter);
}
