// IMenuWindow: construction and the event part every menu window shares.
#include "menus/MenuWindow.h"

IMenuWindow::IMenuWindow(const String& title) : CUIWindow(uint32_t(-1), uint32_t(-1), title) {}

IMenuWindow::~IMenuWindow() {
    if (g_eventManager) {
        g_eventManager->CancelEventsFor(this);
    }
}

bool IMenuWindow::OnEvent(const String&, uintptr_t, uint32_t, float) { return false; }
