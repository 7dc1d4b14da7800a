// The window as far as the item model needs it.
#include "ui/UIWindow.h"

#include "core/Placeholder.h"
#include "ui/UIFormsManager.h"

CUIWindow::CUIWindow() : skin(GetUIFormsManager().GetDefaultSkin()) {}

void CUIWindow::SetActive(bool active, bool) {
    // Activation goes through the forms manager once windows are registered there.
    IQ_PLACEHOLDER();
    focused = active;
}

void CUIWindow::OnItemFocusLost(CUIItem* item) {
    if (focusedItem.Get() == item) {
        focusedItem.Release();
    }
}
