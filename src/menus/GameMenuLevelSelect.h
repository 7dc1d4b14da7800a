// The level select page: any level of q_levels at a chosen difficulty, started through "start_level".
#pragma once

// The list's values are the levels' indices in q_levels, the difficulty box's the difficulties 0 to 3 (1 at
// first). An empty q_levels leaves the list empty and the start button read-only; an element that is not a
// string keeps its index and shows it. Start always leaves the page, even when the command fails. Main thread
// only.

#include <cstdint>

#include "core/Ptr.h"
#include "menus/GameMenu.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIControlListBox.h"
#include "ui/controls/UIDialog.h"

class CGameMenuLevelSelect : public CGameMenu, public CUIDialogObserver {
public:
    explicit CGameMenuLevelSelect(int32_t pageArgument = 0);
    ~CGameMenuLevelSelect() override;
    const char* GetClassName() const override { return "CGameMenuLevelSelect"; }

    void OnItemActivated(const Ptr<CUIItem>& item) override;

    Ptr<CUIControlListBox> GetLevelList() const { return m_levelList; }
    Ptr<CUIControlComboBox> GetDifficultyBox() const { return m_difficultyBox; }
    Ptr<CUIControlButton> GetStartButton() const { return m_startButton; }

private:
    Ptr<CUIControlListBox> m_levelList;
    Ptr<CUIControlComboBox> m_difficultyBox;
    Ptr<CUIControlButton> m_startButton;
};
