// CGameMenuMain: the front end's first page, titled with the active profile; asks for a name when none exists.
#pragma once

// New game, Continue, Load game and Profile in a column, Options and Extras side by side, Exit at the
// bottom. Continue and Load game stay in place but read-only while there is nothing to resume or load. The
// page also makes the fast menu window beside itself, and shows the one message the scripts may queue for
// the main menu. Without a profile the page is read-only until a profile has been made through the
// profile-name dialog, which cannot be cancelled. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenu.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIDialog.h"

class CGameMenuMain : public CGameMenu, public CUIDialogObserver {
public:
    explicit CGameMenuMain(int32_t pageArgument = 0);
    ~CGameMenuMain() override;
    const char* GetClassName() const override { return "CGameMenuMain"; }

    // The Options and Extras buttons, after the shared handler.
    void OnItemActivated(const Ptr<CUIItem>& item) override;
    // "profile" asks for a profile name while none is active; "message" shows the queued message.
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    // The profile name entered in the dialog.
    void OnValueAccepted(int tag, Ptr<CUIControl> edit) override;
    // Closing the create-error message asks for a name again.
    void OnDialogClosed(int tag, int button) override;

    Ptr<CUIControlButton> GetOptionsButton() const { return m_options; }
    Ptr<CUIControlButton> GetExtrasButton() const { return m_extras; }

private:
    // The capitalised profile name after the translation of the prefix key.
    void SetProfileTitle(const char* prefixKey);

    Ptr<CUIControlButton> m_options;
    Ptr<CUIControlButton> m_extras;
};
