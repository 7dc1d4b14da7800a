// The new game, new game plus and new campaign pages: their entries and what their choices start.
#include "menus/GameMenuNewGame.h"

#include "console/CVarTable.h"
#include "console/Commands.h"
#include "menus/GameMenuLoad.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/UIFormsManager.h"
#include "ui/controls/UIDialogQuestion.h"

namespace GameMenuNewGameLocal {

// Builds three menu pages in their constructors and turns an activated entry into a link, a
// console command or a save load. Links and command entries go through the base page's handler,
// while buttons made here are recognised by comparing the activated item's pointer. The hero
// button only asks a question, and its start command runs later, in OnDialogClosed. The plus page
// sets the difficulty in the scripts and in the console variable before it loads the save.
// Handlers hold a Ptr to their own page, since handling a choice may close it.
constexpr int kHeroQuestionTag = 0;
constexpr int32_t kFirstLevel = 1;
constexpr int32_t kHeroDifficulty = 4;

String LocalizeKey(const char* key) { return Localize(String(key)); }

void SetBigWindow(CGameMenu& page) {
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    page.SetAnimatixName(String::Format("hud\\menu_window_1x1_big%s", suffix.c_str()));
}

// The console command that starts the campaign's first level at the difficulty.
String StartLevelCommand(int32_t difficulty) {
    // Difficulty 2 gives "start_level 1 2"; the hero mode passes 4 and gives "start_level 1 4".
    return String::Format("start_level %d %d", int(kFirstLevel), int(difficulty));
}

}  // namespace GameMenuNewGameLocal

// Two null checks are needed because one variable holds first the root table, then its "q_World"
// value. Without either, no script call is made, and callers still set g_difficulty themselves.
void CallWorldSetDifficulty(int32_t difficulty) {
    ScriptObject world;
    GetScriptRootTable(world);
    if (!world.IsNull()) {
        world = world.GetValueByName("q_World");
    }
    if (!world.IsNull()) {
        CScriptCall().BeginMethodByName(world, "SetDifficulty").PushInt(difficulty).Finish();
    }
}

// --- New game

CGameMenuNewGame::CGameMenuNewGame(int32_t) : CGameMenu(true, Localize(String("UI_menu_new_game"))) {
    using namespace GameMenuNewGameLocal;
    // The page counts one reference to itself while it is built, so a temporary Ptr to it cannot
    // drop the count to zero and delete it half made.
    ++refCount;
    SetBigWindow(*this);
    const bool hasFinalSave = g_saveSystem.EnsureSaveInfoLoaded(true) != 0;
    AddLinkEntry(-1, -1, LocalizeKey("UI_menu_new_campaign"), g_strMenuNewCampaign);
    const int32_t continueGame = AddLinkEntry(-1, -1, LocalizeKey("UI_menu_continue_game"), g_strMenuLoadGamePlus);
    SetEntryDisabled(continueGame, !hasFinalSave);
    m_hero = Ptr<CUIControlButton>(new CUIControlButton(LocalizeKey("UI_menu_hero_mode")));
    if (m_hero) {
        m_hero->AddObserver(this);
        const int32_t hero =
            AddControlEntry(UIAlign(-1), false, Ptr<CUIItem>(static_cast<CUIItem*>(m_hero.Get())), String());
        // The hero mode opens through either condition: with d_force_enable_heroic at 1 and no
        // final save it is enabled, with 0 and no final save it is disabled.
        SetEntryDisabled(hero, d_force_enable_heroic.GetInt() == 0 && !hasFinalSave);
    }
    AddLinkEntry(-1, -1, LocalizeKey("UI_menu_new_survival"), g_strMenuNewSurvival);
    AddLinkEntry(-1, -1, LocalizeKey("UI_menu_back"), g_strMenuBack);
    FinishAndShow();
    --refCount;
}

CGameMenuNewGame::~CGameMenuNewGame() {
    // The button is reference counted and may outlive the page, so it must not keep a pointer to a
    // destroyed observer.
    if (m_hero) {
        m_hero->RemoveObserver(this);
    }
}

void CGameMenuNewGame::OnItemActivated(const Ptr<CUIItem>& item) {
    using namespace GameMenuNewGameLocal;
    const Ptr<CUIWindow> self(this);
    if (m_hero && item.Get() == static_cast<CUIItem*>(m_hero.Get())) {
        const Ptr<CUIDialogQuestion> question = CUIDialogQuestion::Ask(
            this, Ptr<CUIItem>(static_cast<CUIItem*>(this)), String(), LocalizeKey("UI_question_hero_mode"),
            LocalizeKey("UI_label_ok"), LocalizeKey("UI_label_cancel"), skin);
        if (question) {
            question->m_nTag = kHeroQuestionTag;
        }
        // Returns before the base handler and the read-only step, so the page still takes input if
        // the player cancels.
        return;
    }
    CGameMenu::OnItemActivated(item);
    // Left or not, the page takes no second choice.
    SetReadOnly(true);
}

void CGameMenuNewGame::OnDialogClosed(int tag, int button) {
    using namespace GameMenuNewGameLocal;
    // Button 0 is OK, the first label given to Ask; Cancel leaves the page as it was.
    if (tag != kHeroQuestionTag || button != 0) {
        return;
    }
    const Ptr<CUIWindow> self(this);
    CCommands::ExecuteString(StartLevelCommand(kHeroDifficulty));
    SetReadOnly(true);
    // The page is handed over for a later close because this callback is still running on it.
    CUIFormsManager::CloseWindowLater(self);
}

// --- New game plus

CGameMenuNewGamePlus::CGameMenuNewGamePlus(int32_t) : CGameMenu(true, Localize(String("UI_menu_continue_game"))) {
    using namespace GameMenuNewGameLocal;
    ++refCount;
    SetBigWindow(*this);
    CGameMenuManager& menus = GetGameMenuManager();
    for (int32_t i = 0; i < kDifficulties; ++i) {
        // The index in m_buttons is the difficulty itself, 0 to 3, which OnItemActivated relies on
        // when it searches for the pressed button.
        m_buttons[i] = Ptr<CUIControlButton>(new CUIControlButton(menus.GetDifficultyName(i)));
        if (!m_buttons[i]) {
            continue;
        }
        // The look of the buttons the base makes.
        m_buttons[i]->shrinkFontToFit = true;
        m_buttons[i]->AddObserver(this);
        AddControlEntry(UIAlign(-1), false, Ptr<CUIItem>(static_cast<CUIItem*>(m_buttons[i].Get())), String());
    }
    AddLinkEntry(-1, -1, LocalizeKey("UI_menu_back"), g_strMenuBack);
    FinishAndShow();
    --refCount;
}

CGameMenuNewGamePlus::~CGameMenuNewGamePlus() {
    for (Ptr<CUIControlButton>& button : m_buttons) {
        if (button) {
            button->RemoveObserver(this);
        }
    }
}

void CGameMenuNewGamePlus::OnItemActivated(const Ptr<CUIItem>& item) {
    const Ptr<CUIWindow> self(this);
    // The base handler runs first for every item, so Back is dealt with there; the search below
    // then finds no button, leaves -1 and returns.
    CGameMenu::OnItemActivated(item);
    int32_t difficulty = -1;
    for (int32_t i = 0; i < kDifficulties; ++i) {
        if (m_buttons[i] && item.Get() == static_cast<CUIItem*>(m_buttons[i].Get())) {
            difficulty = i;
        }
    }
    if (difficulty < 0) {
        return;
    }
    CGameMenuManager& menus = GetGameMenuManager();
    menus.SetLoadingVideoName(String());
    // Script world and console variable are both set before Load, so the load starts with the
    // chosen difficulty already in place.
    CallWorldSetDifficulty(difficulty);
    g_difficulty.SetInt(difficulty);
    g_enable_arrow.SetInt(0);
    if (g_saveSystem.Load(CGameMenuLoad::s_newGamePlusSaveName, false)) {
        // Only a load that was accepted leaves the page and clears the menu stack; after a refusal
        // the stack is untouched.
        LeavePage();
        // Kind 4 is a loading screen without a load behind it, so after a refusal it has to be
        // ended here. Other kinds are left alone.
        menus.ClearMenuStack(true);
    } else if (menus.m_loadingScreenKind.load() == 4) {
        menus.LoadingStop();
    }
}

// --- New campaign

CGameMenuNewCampaign::CGameMenuNewCampaign(int32_t) : CGameMenu(true, Localize(String("UI_menu_new_campaign"))) {
    using namespace GameMenuNewGameLocal;
    SetBigWindow(*this);
    CGameMenuManager& menus = GetGameMenuManager();
    for (int32_t difficulty = 0; difficulty < 4; ++difficulty) {
        // Each entry carries its finished command, "start_level 1 0" to "start_level 1 3", so the
        // handler needs no search for the difficulty. Difficulty 4 is reached only through the
        // hero question.
        AddCommandEntry(menus.GetDifficultyName(difficulty), StartLevelCommand(difficulty));
    }
    AddLinkEntry(-1, -1, LocalizeKey("UI_menu_back"), g_strMenuBack);
    FinishAndShow();
}

void CGameMenuNewCampaign::OnItemActivated(const Ptr<CUIItem>& item) {
    // Keeps the page alive through the base handler, which may close it, so that SetReadOnly still
    // has an object to work on.
    const Ptr<CUIWindow> self(this);
    CGameMenu::OnItemActivated(item);
    SetReadOnly(true);
}
