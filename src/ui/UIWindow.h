// CUIWindow: a top-level UI item with its skin, as far as the item model and the skins need it today.
#pragma once

// A window is the root of an item tree: GetWindow answers the window itself, IsWindowActive its focused
// flag, and its items draw with its skin. Registration with the forms manager, layout, drawing and input of
// windows come with the window's own code; until then SetActive only records the flag.

#include "core/Ptr.h"
#include "ui/UIItem.h"
#include "ui/UIWindowSkin.h"

class CUIWindow : public virtual CUIItem {
public:
    // Starts with the forms manager's default skin.
    CUIWindow();
    const char* GetClassName() const override { return "CUIWindow"; }

    bool IsControl() override { return false; }
    bool IsWindowActive() override { return focused; }
    Ptr<CUIWindow> GetWindow() override { return Ptr<CUIWindow>(this); }

    // Activates or deactivates the window.
    virtual void SetActive(bool active, bool takeFocus);
    // An item of the window dropped the focus: the window forgets it as its focused item.
    void OnItemFocusLost(CUIItem* item);

    Ptr<CUIWindowSkin> skin;
    // The item that last held the focus inside the window.
    Ptr<CUIItem> focusedItem;
};
