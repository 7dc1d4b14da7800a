// The pages that start a game: new game (with the hero mode), new game plus and the new campaign.
#pragma once

// A page hidden by an activation is read-only: it stays on screen, dimmed and without input, until the
// manager closes it. Entries the player cannot use yet (continuing from a final save, the hero mode) stay in
// their place, read-only. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "menus/GameMenu.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIDialog.h"

// "new_game": a new campaign, continuing from a final save, the hero mode (after a question), survival.
// q_World.SetDifficulty(d) through the root table; nothing without a world (the new game and survival pages).
void CallWorldSetDifficulty(int32_t difficulty);

class CGameMenuNewGame : public CGameMenu, public CUIDialogObserver {
public:
    explicit CGameMenuNewGame(int32_t pageArgument = 0);
    ~CGameMenuNewGame() override;
    const char* GetClassName() const override { return "CGameMenuNewGame"; }

    void OnItemActivated(const Ptr<CUIItem>& item) override;
    // The hero mode question (tag 0): OK starts the first level at difficulty 4.
    void OnDialogClosed(int tag, int button) override;

    Ptr<CUIControlButton> GetHeroButton() const { return m_hero; }

private:
    Ptr<CUIControlButton> m_hero;
};

// "new_game_plus": one button per difficulty 0 to 3; choosing one loads the chosen final save at it.
class CGameMenuNewGamePlus : public CGameMenu {
public:
    static constexpr int32_t kDifficulties = 4;

    explicit CGameMenuNewGamePlus(int32_t pageArgument = 0);
    ~CGameMenuNewGamePlus() override;
    const char* GetClassName() const override { return "CGameMenuNewGamePlus"; }

    void OnItemActivated(const Ptr<CUIItem>& item) override;

    Ptr<CUIControlButton> GetDifficultyButton(int32_t difficulty) const {
        return difficulty >= 0 && difficulty < kDifficulties ? m_buttons[difficulty] : Ptr<CUIControlButton>();
    }

private:
    Ptr<CUIControlButton> m_buttons[kDifficulties];
};

// "new_campaign": the difficulties 0 to 3, each the command "start_level 1 <d>", and Back.
class CGameMenuNewCampaign : public CGameMenu {
public:
    explicit CGameMenuNewCampaign(int32_t pageArgument = 0);
    const char* GetClassName() const override { return "CGameMenuNewCampaign"; }

    // The shared handler, then the page is read-only whatever was chosen.
    void OnItemActivated(const Ptr<CUIItem>& item) override;
};
