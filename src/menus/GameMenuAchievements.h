// CGameMenuAchievements: the page that describes one achievement at a time, chosen by the scripts.
#pragma once

// The page holds four labels under its title (name, description, points, progress) and a Back link. The
// scripts pick the achievement with QMenu.SetCurrentAchievement and fade the labels out with
// QMenu.ClearCurrentAchievement; what is shown is read at that moment from the achievement object and the
// player object (q_World.qm_User). After the first second the arrow keys go to the page's scene through
// q_menuManager.AnimatixEvent. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenu.h"
#include "script/host/ScriptObject.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIDialog.h"
#include "ui/controls/UIDialogQuestion.h"

class CGameMenuAchievements : public CGameMenu, public CUIDialogObserver {
public:
    // The factory's argument is not used.
    explicit CGameMenuAchievements(int32_t pageArgument = 0);
    ~CGameMenuAchievements() override;
    const char* GetClassName() const override { return "CGameMenuAchievements"; }

    // Keeps the achievement and the flag, then shows it at once (delay exactly 0) or after the delay. A
    // delayed show displays the achievement current when it is delivered.
    void SetCurrentAchievement(const ScriptObject& achievement, bool isUnlocked, float delay);
    // Fades the labels out, at once or after the delay; the achievement and its texts are kept.
    void ClearCurrentAchievement(float delay);

    // Parameter 0 fades the labels out, any other shows the current achievement; "start" first tells the
    // scene "activate". Every event that gets past the base is answered.
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    // After the first second the arrow keys drive the scene's buttons (the left arrow the right button).
    bool OnKeyDown(int key, bool pressed) override;
    // Any dialog closed to the page goes back.
    void OnDialogClosed(int tag, int button) override;

    // The text of the points label for the player object's answer and tier key.
    static String FormatPoints(const String& points, const String& tierKey);

    Ptr<CUIControlLabel> titleLabel;
    Ptr<CUIControlLabel> descriptionLabel;
    Ptr<CUIControlLabel> progressLabel;
    Ptr<CUIControlLabel> pointsLabel;
    // The page opens no dialog of its own.
    Ptr<CUIDialogQuestion> question;
    ScriptObject currentAchievement;
    bool unlocked = false;
    // Engine time of construction, in seconds.
    double creationTime = 0.0;
};
