// CUIDialogColor: the modal colour dialog, a colour picker above "Cancel" and "Ok".
#pragma once

// Every picker change reaches the observer live (OnColorChanged); Ok answers the picked colour once
// (OnColorChosen); Cancel answers the starting colour through both notifications, so an observer that
// applied the live changes undoes them with the same code. The dialog answers once and then waits on the
// close queue; clearing it closes the window, activates its owner again and drops the observer.
// Main thread only.

#include "core/Ptr.h"
#include "core/String.h"
#include "ui/UIColor.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIDialog.h"

class CUIControlButton;
class CUIControlColorPicker;

class CUIDialogColor : public CUIWindow, public CUIItemObserver, public CUIDialog {
public:
    // Empty when memory runs out. The caller sets m_nTag afterwards.
    static Ptr<CUIDialogColor> Create(const ColorWithIntensity* startingColour, CUIDialogObserver* observer,
                                      const Ptr<CUIWindow>& owner, const String& title);
    ~CUIDialogColor() override;
    const char* GetClassName() const override { return "CUIDialogColor"; }
    void ClearContent() override;

    void OnItemChanged(const Ptr<CUIItem>& item) override;

    Ptr<CUIWindow> m_pOwner;
    Ptr<CUIControlColorPicker> m_pPicker;
    Ptr<CUIControlButton> m_pOk;
    Ptr<CUIControlButton> m_pCancel;
    ColorWithIntensity m_SavedColor;

private:
    CUIDialogColor(const ColorWithIntensity& startingColour, CUIDialogObserver* observer, const Ptr<CUIWindow>& owner,
                   const String& title);
    void Build();
    ColorWithIntensity PickedColour() const;
};
