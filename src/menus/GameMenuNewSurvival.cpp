// The new survival page: its map box, its difficulty buttons and the map they start.
#include "menus/GameMenuNewSurvival.h"

#include "console/CVarTable.h"
#include "console/Commands.h"
#include "console/Console.h"
#include "menus/GameMenuManager.h"
#include "menus/GameMenuNewGame.h"
#include "menus/MenuIds.h"
#include "script/host/ScriptCall.h"
#include "ui/UIFormsManager.h"
#include "ui/controls/UIDialogQuestion.h"

namespace GameMenuNewSurvivalLocal {

// Offers a fixed list of survival maps in a combo box with one button per difficulty, and starts
// the chosen map when a button is pressed. The box only holds the choice; the button's handler
// reads it, sets the difficulty in the scripts and the console variables, then runs the "map"
// command. A failure text from that command decides whether the page closes or stays up with a
// message. Other entries go to the base page.
struct CSurvivalMap {
    const char* id;
    const char* nameKey;
};

// The first row is the one selected when the page opens. The id goes into the "map" command as it
// stands, while the second string is a key for the localised name.
const CSurvivalMap kMaps[] = {
    {"dlc0_Hall", "dlc0_map_hall"},
    {"dlc0_Pad", "dlc0_map_pad"},
    {"dlc1_boss_arena_surv", "dlc1_survival_map1"},
    {"dlc1_factory_inside_surv", "dlc1_survival_map2"},
};

// Runs "map <id>" as the console would; why it failed in one line, or empty when the map's load was asked for.
String RunMapCommand(const String& mapId) {
    TParsedCommands commands;
    CCommands::ParseCommands(String::Format("map %s", mapId.c_str()), commands);
    const TCommandWords* words = commands.FindValue(0);
    TConstKeyPair<String, String> result;
    // Call is used because it hands back a result text. When it fails without one, a general line
    // is made, such as: Cannot load the map "dlc0_Pad".
    if (!words || CCommands::Call(*words, result)) {
        return String();
    }
    return result.value.IsEmpty() ? String::Format("Cannot load the map \"%s\"", mapId.c_str()) : result.value;
}

}  // namespace GameMenuNewSurvivalLocal

CGameMenuNewSurvival::CGameMenuNewSurvival(int32_t) : CGameMenu(true, Localize(String("UI_menu_new_survival"))) {
    using namespace GameMenuNewSurvivalLocal;
    // Held until the page is complete, so a temporary Ptr released during construction cannot
    // delete it.
    ++refCount;
    CGameMenuManager& menus = GetGameMenuManager();
    SetAnimatixName(String::Format("hud\\menu_window_1x1_big%s", menus.GetMenuAnimatixSuffix().c_str()));
    TUIListRows rows;
    for (const CSurvivalMap& map : kMaps) {
        // Both lists are filled in the same pass and therefore keep the order of kMaps.
        m_maps.Add(TConstKeyPair<String, String>(String(map.id), Localize(String(map.nameKey))));
        rows.Add(TUIListRow(String(map.id), Localize(String(map.nameKey))));
    }
    m_mapBox = Ptr<CUIControlComboBox>(new CUIControlComboBox(rows, String(kMaps[0].id)));
    if (m_mapBox) {
        m_mapBox->AddObserver(this);
        AddControlEntry(UIAlign(-1), false, Ptr<CUIItem>(static_cast<CUIItem*>(m_mapBox.Get())), String());
    }
    for (int32_t i = 0; i < kDifficulties; ++i) {
        m_buttons[i] = Ptr<CUIControlButton>(new CUIControlButton(menus.GetDifficultyName(i)));
        if (!m_buttons[i]) {
            continue;
        }
        m_buttons[i]->shrinkFontToFit = true;
        m_buttons[i]->AddObserver(this);
        AddControlEntry(UIAlign(-1), false, Ptr<CUIItem>(static_cast<CUIItem*>(m_buttons[i].Get())), String());
    }
    AddLinkEntry(-1, -1, Localize(String("UI_menu_back")), g_strMenuBack);
    FinishAndShow();
    --refCount;
}

CGameMenuNewSurvival::~CGameMenuNewSurvival() {
    // Box and buttons may be held elsewhere through their own Ptr, so the page takes itself off
    // their observer lists before it goes.
    if (m_mapBox) {
        m_mapBox->RemoveObserver(this);
    }
    for (Ptr<CUIControlButton>& button : m_buttons) {
        if (button) {
            button->RemoveObserver(this);
        }
    }
}

void CGameMenuNewSurvival::OnItemActivated(const Ptr<CUIItem>& item) {
    const Ptr<CUIWindow> self(this);
    for (int32_t d = 0; d < kDifficulties; ++d) {
        // Skips buttons that were not made and those that do not match; a match always returns
        // from inside the loop.
        if (!m_buttons[d] || item.Get() != static_cast<CUIItem*>(m_buttons[d].Get())) {
            continue;
        }
        // The difficulty is set before the map command, so the level starts with it. It stays set
        // if the command fails, and the next press overwrites it.
        CallWorldSetDifficulty(d);
        g_difficulty.SetInt(d);
        g_enable_arrow.SetInt(0);
        const String mapId = m_mapBox ? m_mapBox->GetValueText() : String();
        // A map that cannot load leaves the page up with the reason over it, so the player can choose again; closed
        // without a load the page would leave nothing on the screen.
        const String failure = GameMenuNewSurvivalLocal::RunMapCommand(mapId);
        if (!failure.IsEmpty()) {
            g_console.Print(nullptr, CConsole::kFailureColour, "Error: %s\n", failure.c_str());
            CUIDialogQuestion::ShowMessage(nullptr, Ptr<CUIItem>(static_cast<CUIItem*>(this)), String(), failure,
                                           Localize(String("UI_label_ok")), GetGameMenuManager().GetWindowSkin());
            return;
        }
        CUIFormsManager::CloseWindowLater(self);
        return;
    }
    // Using the map box is not a final choice. Without this return the page would turn read-only
    // before a difficulty could be picked.
    if (m_mapBox && item.Get() == static_cast<CUIItem*>(m_mapBox.Get())) {
        return;
    }
    CGameMenu::OnItemActivated(item);
    SetReadOnly(true);
}
