// CGameMenuOptionsGame: the game options page's rows and the difficulty question of a running game.
#include "menus/GameMenuOptionsGame.h"

#include "console/CVarTable.h"
#include "menus/GameMenuManager.h"
#include "menus/GameMenuNewGame.h"
#include "menus/MenuText.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/controls/UIDialogQuestion.h"

namespace GameMenuOptionsGameLocal {

// Builds the game options rows and keeps g_difficulty in step with the difficulty of the running
// world. A change of the variable reaches OnDifficultyChanged, which compares it with the world's
// value and asks the player, or in survival passes it straight on. OnDialogClosed then settles the
// difference in one direction: the world takes the variable's value, or the variable goes back to
// the world's. The world is reached by script calls, so its value is read afresh each time.
constexpr int32_t kFirstDifficultyWithoutRow = 4;

String LocalizeKey(const char* key) { return Localize(String(key)); }

// q_World.GetDifficulty(): an integer, a float truncated; null without a world. `isNumber` tells which.
int32_t CallWorldGetDifficulty(bool* isNumber) {
    *isNumber = false;
    ScriptObject world;
    GetScriptRootTable(world);
    if (!world.IsNull()) {
        world = world.GetValueByName("q_World");
    }
    if (world.IsNull()) {
        return 0;
    }
    ScriptObject answer;
    CScriptCall().BeginMethodByName(world, "GetDifficulty").CallWithResult(answer);
    // Script numbers may come back as either type. A float loses its fraction, so 2.7 reads as 2;
    // any other type counts as no answer.
    if (answer.m_Type == SCTYPE_INTEGER) {
        *isNumber = true;
        return answer.Integer();
    }
    if (answer.m_Type == SCTYPE_FLOAT) {
        *isNumber = true;
        return int32_t(answer.Float());
    }
    return 0;
}

// Drops the flag, so a missing world or an answer that is no number reads as difficulty 0.
int32_t CallWorldGetDifficulty() {
    bool isNumber = false;
    return CallWorldGetDifficulty(&isNumber);
}

bool IsSurvivalGame() { return bool(GetGameMenuManager().GetSurvivalHud()); }

}  // namespace GameMenuOptionsGameLocal

CGameMenuOptionsGame::CGameMenuOptionsGame(int32_t)
    : CGameMenuOptionsBase(Localize(String("UI_menu_label_options_game"))) {
    using namespace GameMenuOptionsGameLocal;
    ++refCount;
    showDefaultButton = false;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));
    const bool inGame = CGameMenuManager::IsAreaLoaded();
    // The script is asked only once an area is loaded and the game is not survival. The callback
    // is registered together with the row, so a page without the row never asks the question.
    if (inGame && !IsSurvivalGame() && CallWorldGetDifficulty() < kFirstDifficultyWithoutRow) {
        g_difficulty.AddChangeCallback(&CGameMenuOptionsGame::OnDifficultyChanged);
        AddOptionRow(&g_difficulty, 0, 0, LocalizeKey("UI_option_game_diff"));
    }
    AddOptionRow(&g_enable_hints, 0, 0, LocalizeKey("UI_option_game_hints"));
    AddOptionRow(&g_enable_blood, 0, 0, LocalizeKey("UI_option_game_blood"));
    AddOptionRow(&g_disable_sprint_effects, 0, 0, LocalizeKey("UI_option_disable_sprint_effects"));
    AddOptionRow(&s_skip_logo, 0, 0, LocalizeKey("UI_option_skip_logo"));
    if (inGame) {
        // The blood setting can be changed only while no area is loaded; in a running game its row
        // is shown but disabled.
        SetOptionDisabled(&g_enable_blood, true);
    }
    BuildAndShow();
    --refCount;
}

void CGameMenuOptionsGame::ClearContent() {
    CUIWindow::Close();
    g_difficulty.RemoveChangeCallback(&CGameMenuOptionsGame::OnDifficultyChanged);
}

void CGameMenuOptionsGame::OnDifficultyChanged(String, CVar* variable) {
    using namespace GameMenuOptionsGameLocal;
    if (!variable || !CGameMenuManager::IsAreaLoaded()) {
        return;
    }
    const int32_t current = CallWorldGetDifficulty();
    const int32_t chosen = variable->GetInt();
    // Equal values need no question. This also ends the callback that follows when a refused
    // change writes the world's value back into the variable.
    if (chosen == current) {
        return;
    }
    if (IsSurvivalGame()) {
        CallWorldSetDifficulty(chosen);
        return;
    }
    CGameMenuManager& menus = GetGameMenuManager();
    const Ptr<IMenuWindow> window = menus.GetCurrentMenuWindow();
    // The callback is static and has no page of its own, so it takes the current menu window; the
    // cast gives null when that is some other window.
    CGameMenuOptionsGame* page = dynamic_cast<CGameMenuOptionsGame*>(window.Get());
    const String text = FormatMenuText(LocalizeKey("UI_question_change_diff"),
                                       {menus.GetDifficultyName(current), menus.GetDifficultyName(chosen)});
    const Ptr<CUIDialogQuestion> question =
        CUIDialogQuestion::Ask(page, Ptr<CUIItem>(static_cast<CUIItem*>(window.Get())), String(), text,
                               LocalizeKey("UI_label_ok"), LocalizeKey("UI_label_cancel"), menus.GetWindowSkin());
    if (question) {
        question->m_nTag = kTagDifficulty;
    }
}

void CGameMenuOptionsGame::OnDialogClosed(int tag, int button) {
    using namespace GameMenuOptionsGameLocal;
    if (tag != kTagDifficulty) {
        CGameMenuOptionsBase::OnDialogClosed(tag, button);
        return;
    }
    if (!CGameMenuManager::IsAreaLoaded()) {
        return;
    }
    // Holds a reference to the page until the end of the method, through the script call and the
    // variable's callbacks.
    const Ptr<CUIWindow> self(this);
    // Only button 0 accepts. A refusal reads the world again instead of remembering the old
    // number.
    if (button == 0) {
        CallWorldSetDifficulty(g_difficulty.GetInt());
    } else {
        g_difficulty.SetInt(CallWorldGetDifficulty());
    }
    // The row still shows the player's choice after a refusal, so it is reloaded once the variable
    // is settled.
    ReloadFromVariables();
    UpdateButtons();
}
