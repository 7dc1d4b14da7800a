// The leaderboard page: the board and view choices over a results grid, and Back.
#pragma once

// There is no score service: the grid keeps its one empty row, and a change of board or view changes nothing
// (the page stays usable). Every event counts as handled; a dialog the page observes closing leaves the page.
// Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenu.h"
#include "ui/UIContainerGrid.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIDialog.h"
#include "ui/controls/UIDialogQuestion.h"

class CGameMenuLeaderboard : public CGameMenu, public CUIDialogObserver {
public:
    explicit CGameMenuLeaderboard(int32_t pageArgument = 0);
    ~CGameMenuLeaderboard() override;
    const char* GetClassName() const override { return "CGameMenuLeaderboard"; }

    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    void OnItemActivated(const Ptr<CUIItem>& item) override;
    void OnDialogClosed(int tag, int button) override;

    Ptr<CUIContainerGrid> GetResultsGrid() const { return resultsGrid; }
    Ptr<CUIControlComboBox> GetViewCombo() const { return viewCombo; }
    Ptr<CUIControlComboBox> GetBoardCombo() const { return boardCombo; }
    const String& GetBoard() const { return board; }
    int32_t GetRowCount() const { return rowCount; }

private:
    Ptr<CUIDialogQuestion> question;
    Ptr<CUIContainerGrid> resultsGrid;
    Ptr<CUIControlComboBox> viewCombo;
    Ptr<CUIControlComboBox> boardCombo;
    int32_t rowCount = 50;
    String board;
};
