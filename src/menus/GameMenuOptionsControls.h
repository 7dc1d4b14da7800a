// CGameMenuOptionsControls: the controls options page (mouse and pad settings, links to the keys and pad pages).
#pragma once

// Every row applies at once. The pad rows and the pad layout button are disabled while no pad is connected,
// checked every frame. The two link buttons leave the page keeping its changes and open their page; coming
// back, the base's focus restore finds the button by the id of the page it opened. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenuOptionsBase.h"
#include "ui/controls/UIControlButton.h"

class CGameMenuOptionsControls : public CGameMenuOptionsBase {
public:
    explicit CGameMenuOptionsControls(int32_t pageArgument = 0);
    ~CGameMenuOptionsControls() override;
    const char* GetClassName() const override { return "CGameMenuOptionsControls"; }
    void ClearContent() override { CUIWindow::Close(); }

    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    // The two link buttons; every other item goes to the base.
    void OnItemActivated(const Ptr<CUIItem>& item) override;
    void OnItemChanged(const Ptr<CUIItem>& item) override;

    Ptr<CUIControlButton> GetKeysButton() const { return keysButton; }
    Ptr<CUIControlButton> GetPadLayoutButton() const { return padLayoutButton; }

private:
    Ptr<CUIControlButton> keysButton;
    Ptr<CUIControlButton> padLayoutButton;
};
