// The profile statistics page: the active profile's statistics in a basic and a details view.
#pragma once

// The head line holds the title (the profile's capitalised name after a prefix) between an empty label and
// the view button; the label keeps the button's width so the title stays centred. The grid below shows the
// overall statistics and total points, or the points per campaign level and per survival map. A row of
// buttons leads back, to the achievements and, when the page was opened with argument 0, to the change
// profile page. The statistics are collected when the page is built and at every view switch, never in
// between; opened during a game the scripts first bring the profile up to date. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenu.h"
#include "saves/SaveSystem.h"
#include "ui/UIContainerGrid.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIDialog.h"

class CGameMenuProfile : public CGameMenu, public CUIDialogObserver {
public:
    // Levels of the first campaign, and the points a level of each campaign gives at most.
    static constexpr int32_t kFirstCampaignLevels = 7;
    static constexpr int32_t kFirstCampaignPoints = 1000;
    static constexpr int32_t kSecondCampaignPoints = 800;

    explicit CGameMenuProfile(int32_t pageArgument = 0);
    ~CGameMenuProfile() override;
    const char* GetClassName() const override { return "CGameMenuProfile"; }

    // Builds the grid for the current view once; later events only reach the base. Always true.
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    // Back, profiles, achievements and the view button.
    void OnItemActivated(const Ptr<CUIItem>& item) override;
    // Draws the page, then gives the head label the view button's current width.
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;

    // The value texts of the basic view.
    static String PlayTimeText(float seconds);
    static String KillsByEnvironmentText(int32_t kills, int32_t killsByEnvironment);
    static String DamageText(float damage);

    Ptr<CUIControlButton> GetBackButton() const { return m_back; }
    Ptr<CUIControlButton> GetProfilesButton() const { return m_profiles; }
    Ptr<CUIControlButton> GetAchievementsButton() const { return m_achievements; }
    Ptr<CUIControlButton> GetViewButton() const { return m_view; }
    Ptr<CUIControlLabel> GetHeadLabel() const { return m_headLabel; }
    Ptr<CUIControlLabel> GetTitleLabel() const { return m_titleLabel; }
    Ptr<CUIContainerGrid> GetStatsGrid() const { return m_grid; }
    Ptr<CUIContainerGrid> GetButtonRow() const { return m_buttonRow; }
    bool IsBuilt() const { return m_built; }
    bool IsDetailsView() const { return m_details; }

private:
    // Twice the skin font's line height, 0.8 of that in the details view.
    float IconSize() const;
    void BuildBasicView(CSaveSystem::CProfileStats& stats, float iconSize);
    void BuildDetailsView(CSaveSystem::CProfileStats& stats, float iconSize);
    void Rebuild();

    Ptr<CUIControlButton> m_back;
    Ptr<CUIControlButton> m_profiles;
    Ptr<CUIControlButton> m_achievements;
    Ptr<CUIControlButton> m_view;
    Ptr<CUIControlLabel> m_headLabel;
    Ptr<CUIControlLabel> m_titleLabel;
    Ptr<CUIContainerGrid> m_grid;
    Ptr<CUIContainerGrid> m_buttonRow;
    bool m_built = false;
    bool m_details = false;
};
