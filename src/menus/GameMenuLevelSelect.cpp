// The level select page: its level list, difficulty box and start button.
#include "menus/GameMenuLevelSelect.h"

#include "console/Commands.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptObject.h"

namespace GameMenuLevelSelectLocal {

// Turns a level and a difficulty picked by the player into one start_level console command. The
// constructor reads the script's levels once, so a later change to q_levels shows only on a new
// page. Both boxes use index text as row keys, and activating the start button puts the two chosen
// keys into the command and closes the page. The page observes its three controls from
// construction to destruction.
Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// One row per element of the root table's q_levels, in iteration order, valued by its index.
void ReadLevels(TUIListRows& rows) {
    ScriptObject root;
    GetScriptRootTable(root);
    if (root.IsNull() || !root.Exists("q_levels")) {
        return;
    }
    const ScriptObject levels = root.GetValueByName("q_levels");
    if (levels.IsNull()) {
        return;
    }
    ScriptIteration it;
    ScriptObject::BeginIteration(levels, it);
    for (int32_t index = 0; ScriptObject::Next(it); ++index) {
        const String value = String::Format("%d", int(index));
        // An element that is not a string still takes a row, which keeps the keys equal to
        // positions: "a", 5, "b" gives keys 0, 1, 2, and the middle row shows "1".
        const char* name = it.value.m_Type == SCTYPE_STRING ? sc_objtostring(it.value) : nullptr;
        rows.Add(TUIListRow(value, name ? Localize(String::Format("levelname_%s", name)) : value));
    }
    ScriptObject::EndIteration(it);
}

}  // namespace GameMenuLevelSelectLocal

CGameMenuLevelSelect::CGameMenuLevelSelect(int32_t) : CGameMenu(false, String("Select level")) {
    using namespace GameMenuLevelSelectLocal;
    // The page is handed to observers before its creator holds it.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_1x1_big%s", suffix.c_str()));

    TUIListRows levels;
    ReadLevels(levels);
    TUIListRows difficulties;
    for (int32_t d = 0; d <= 3; ++d) {
        difficulties.Add(TUIListRow(String::Format("%d", int(d)), GetGameMenuManager().GetDifficultyName(d)));
    }
    m_levelList = Ptr<CUIControlListBox>(new CUIControlListBox(levels, levels.Count() > 0 ? levels[0].key : String()));
    // Row 1 exists because the loop above adds four rows unconditionally; the level list has no
    // such promise, hence its Count test.
    m_difficultyBox = Ptr<CUIControlComboBox>(new CUIControlComboBox(difficulties, difficulties[1].key));
    m_startButton = Ptr<CUIControlButton>(new CUIControlButton(String("Start game")));
    if (m_levelList) {
        m_levelList->AddObserver(this);
        AddControlEntry(UIAlign(-1), true, AsItem(m_levelList.Get()), String());
    }
    if (m_difficultyBox) {
        m_difficultyBox->AddObserver(this);
        AddControlEntry(UIAlign(-1), false, AsItem(m_difficultyBox.Get()), String("Difficulty"));
    }
    if (m_startButton) {
        m_startButton->AddObserver(this);
        // Without a level there is nothing to start.
        m_startButton->SetReadOnly(levels.Count() == 0);
        AddControlEntry(UIAlign(-1), false, AsItem(m_startButton.Get()), String());
    }
    AddLinkEntry(-1, -1, String("Back"), g_strMenuBack);
    FinishAndShow();
    // A bare decrement gives back the constructor's own reference without a release that could
    // delete the page before its creator holds it.
    --refCount;
}

// The getters share the controls, so one can outlive the page and must not keep it as an observer.
CGameMenuLevelSelect::~CGameMenuLevelSelect() {
    if (m_levelList) {
        m_levelList->RemoveObserver(this);
    }
    if (m_difficultyBox) {
        m_difficultyBox->RemoveObserver(this);
    }
    if (m_startButton) {
        m_startButton->RemoveObserver(this);
    }
}

void CGameMenuLevelSelect::OnItemActivated(const Ptr<CUIItem>& item) {
    // Holds the page until the end of the method, past the base handler and ClosePage.
    const Ptr<CUIWindow> self(this);
    CGameMenu::OnItemActivated(item);
    if (!m_startButton || item.Get() != static_cast<CUIItem*>(m_startButton.Get())) {
        return;
    }
    const String level = m_levelList ? m_levelList->GetValueText() : String();
    const String difficulty = m_difficultyBox ? m_difficultyBox->GetValueText() : String();
    // The third level at difficulty 1 gives "start_level 2 1".
    CCommands::ExecuteString(String::Format("start_level %s %s", level.c_str(), difficulty.c_str()));
    ClosePage(*this);
}
