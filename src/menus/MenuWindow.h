// IMenuWindow: the base of every full-screen menu window, the one the menu manager holds as current.
#pragma once

// A window of the UI toolkit that also listens to events (pages receive "eventNameFocusPrevious" and their
// own events). It answers no event itself and cancels the events still queued for it when destroyed.
// Main thread only.

#include "core/EventManager.h"
#include "core/String.h"
#include "ui/UIWindow.h"

class IMenuWindow : public CUIWindow, public IEventListener {
public:
    // The default style and placement, with the title.
    explicit IMenuWindow(const String& title);
    ~IMenuWindow() override;

    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
};
