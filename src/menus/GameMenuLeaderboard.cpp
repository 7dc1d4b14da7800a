// The leaderboard page: its two choice boxes, the results grid and Back.
#include "menus/GameMenuLeaderboard.h"

#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "menus/MenuText.h"
#include "script/host/ScriptCall.h"
#include "ui/UIContainerOrder.h"
#include "ui/controls/UIControlLabel.h"

namespace GameMenuLeaderboardLocal {

// Builds the leaderboard page in its constructor: two combo boxes and a results grid are created,
// set into order containers and added as page entries, with Back as a link entry below them. The
// page registers itself as an observer of both combos, so the destructor has to take it off again.
// Events and activations go on to the base menu, and a closed dialog pops the page through the
// menu manager.
String LocalizeKey(const char* key) { return Localize(String(key)); }

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// A label that takes whatever room its cell offers.
Ptr<CUIControlLabel> FillerLabel() {
    Ptr<CUIControlLabel> label(new CUIControlLabel(String()));
    if (label) {
        label->SetMaxExtent(Vec2{99999.0f, 99999.0f});
    }
    return label;
}

Ptr<CUIControlComboBox> MakeCombo(const TUIListRows& rows, CUIItemObserver* observer) {
    // The first row's key becomes the starting choice, so rows must hold at least one entry. For
    // the boards that is "Total Score", the text the board member also starts with.
    Ptr<CUIControlComboBox> combo(new CUIControlComboBox(rows, rows[0].key));
    if (combo) {
        combo->AddObserver(observer);
        combo->LockWidth();
        combo->SetMaxTextChars(999);
    }
    return combo;
}

}  // namespace GameMenuLeaderboardLocal

CGameMenuLeaderboard::CGameMenuLeaderboard(int32_t)
    : CGameMenu(true, GameMenuLeaderboardLocal::LocalizeKey("UI_menu_leaderboard")), board("Total Score") {
    using namespace GameMenuLeaderboardLocal;
    // The page is handed to observers before its creator holds it.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));
    spacerStretches = false;

    Ptr<CUIContainerOrder> list(new CUIContainerOrder(UIAlign(-1)));
    resultsGrid = Ptr<CUIContainerGrid>(new CUIContainerGrid(0.0f, UIAlign(-1)));
    if (resultsGrid) {
        resultsGrid->SetVerticalScrollAllowed(false);
        if (const Ptr<CUIControlLabel> empty = FillerLabel()) {
            resultsGrid->SetItem1x1(0, 0, UIAlign(-1), AsItem(empty.Get()), String());
        }
        if (list) {
            list->AddUnnamedItem(0x400, true, AsItem(resultsGrid.Get()));
        }
    }

    TUIListRows views;
    // The keys "0" to "2" identify the choice whatever the language; rowCount starts at 50, so the
    // first caption is formatted with 50.
    views.Add(TUIListRow(String("0"), FormatMenuText(LocalizeKey("UI_label_leaderboard_top"), {rowCount})));
    views.Add(TUIListRow(String("1"), LocalizeKey("UI_label_leaderboard_around")));
    views.Add(TUIListRow(String("2"), LocalizeKey("UI_label_leaderboard_friends")));
    TUIListRows boards;
    boards.Add(TUIListRow(String("Total Score"), LocalizeKey("UI_leaderboard_total_score")));
    boards.Add(TUIListRow(String("Survival: Arrival hall"), LocalizeKey("UI_leaderboard_survival_hall")));
    boards.Add(TUIListRow(String("Survival: Landing pad"), LocalizeKey("UI_leaderboard_survival_pad")));
    viewCombo = MakeCombo(views, this);
    boardCombo = MakeCombo(boards, this);

    Ptr<CUIContainerOrder> row(new CUIContainerOrder(false, 0.0f, UIAlign(8)));
    if (row) {
        if (boardCombo) {
            row->AddUnnamedItem(UIAlign(-1), false, AsItem(boardCombo.Get()));
        }
        // The empty label stands between the two combos and takes the spare width, which keeps
        // them apart.
        if (const Ptr<CUIControlLabel> filler = FillerLabel()) {
            row->AddUnnamedItem(UIAlign(-1), true, AsItem(filler.Get()));
        }
        if (viewCombo) {
            row->AddUnnamedItem(UIAlign(-1), false, AsItem(viewCombo.Get()));
        }
        AddControlEntry(UIAlign(8), false, AsItem(row.Get()), String());
    }
    if (list) {
        AddControlEntry(UIAlign(-1), true, AsItem(list.Get()), String());
    }
    AddLinkEntry(0x1004, 8, LocalizeKey("UI_label_back"), g_strMenuBack);
    FinishAndShow();
    // A plain decrement undoes the increment above without destroying the page, even at zero, so
    // the creator can still take its reference.
    --refCount;
}

CGameMenuLeaderboard::~CGameMenuLeaderboard() {
    // The getters hand out counted pointers, so a combo can outlive the page and must not keep it
    // as an observer.
    for (const Ptr<CUIControlComboBox>& combo : {viewCombo, boardCombo}) {
        if (combo) {
            combo->RemoveObserver(this);
        }
    }
}

bool CGameMenuLeaderboard::OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                                   float secondsSincePosted) {
    CGameMenu::OnEvent(event, parameter, framesSincePosted, secondsSincePosted);
    return true;
}

void CGameMenuLeaderboard::OnItemActivated(const Ptr<CUIItem>& item) {
    // There are no scores to fetch for another board or view: the page stays as it is and usable, since a
    // read-only current page would make the manager refuse every menu.
    const Ptr<CUIWindow> self(this);
    // Base handling may close the page; self keeps it alive until the call returns.
    CGameMenu::OnItemActivated(item);
}

// Both arguments are ignored: whichever button closed the dialog, the menu is popped.
void CGameMenuLeaderboard::OnDialogClosed(int, int) { GetGameMenuManager().PopMenu(); }
