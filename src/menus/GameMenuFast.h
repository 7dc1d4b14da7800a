// CGameMenuFast: the small window beside the main menu with the one check box for fast menu animations.
#pragma once

// Not a menu page: the main page makes it once into the slot below, and the manager clears and empties that
// slot when it clears the menu stack. The box and s_fast_menu stay in step both ways: ticking writes the
// variable, and a change of the variable from anywhere else (console, configuration) ticks or clears the
// box. Main thread only.

#include "core/Ptr.h"
#include "ui/UIItem.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlCheckBox.h"

class CVar;

class CGameMenuFast : public CUIWindow, public CUIItemObserver {
public:
    CGameMenuFast();
    ~CGameMenuFast() override;
    const char* GetClassName() const override { return CUIWindow::GetClassName(); }
    // Closes the window and stops following s_fast_menu.
    void ClearContent() override;

    // Nothing is drawn while a video plays.
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    // The box reports a click as a change of its value.
    void OnItemChanged(const Ptr<CUIItem>& item) override;
    void OnItemActivated(const Ptr<CUIItem>& item) override;

    Ptr<CUIControlCheckBox> GetCheckBox() const { return m_checkBox; }

private:
    static void OnFastMenuChanged(String name, CVar* variable);

    Ptr<CUIControlCheckBox> m_checkBox;
    bool m_following = false;
};

// The manager's fast-menu slot.
extern Ptr<CGameMenuFast> g_pGameMenuFast;
// Clears the window in the slot, if any, and empties the slot.
void ReleaseGameMenuFast();
