// The extras page: the game's videos to replay, the credits and the benchmark.
#pragma once

// The list shows the two logo videos, then the videos the player's profile script has unlocked, ordered by the
// number before the "#" of their "video_title_" text (the title follows the "#"). The play button stays
// read-only until a row is activated; it plays the selected file over the page. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "menus/GameMenu.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlListBox.h"

class CGameMenuExtras : public CGameMenu {
public:
    explicit CGameMenuExtras(int32_t pageArgument = 0);
    ~CGameMenuExtras() override;
    const char* GetClassName() const override { return "CGameMenuExtras"; }

    void OnItemActivated(const Ptr<CUIItem>& item) override;

    // The rows from the profile script's unlocked videos: (file name, title) after the logos.
    static void BuildVideoRows(TUIListRows& rows);

    Ptr<CUIControlListBox> GetVideoList() const { return m_videoList; }
    Ptr<CUIControlButton> GetPlayButton() const { return m_playButton; }

private:
    Ptr<CUIControlListBox> m_videoList;
    Ptr<CUIControlButton> m_playButton;
};
