// CUIFormsManager: the UI forms manager, as far as the input layer offers it keys, characters and the pointer.
#pragma once

#include "core/Ptr.h"
#include "ui/UIWindowSkin.h"

// One global object; the input layer offers it every key, character and pointer move that the console did
// not take, on the main thread. Each input operation answers whether the UI took the input.
//
// Only the input entry points exist so far: placeholder operations that report themselves to the shell's
// call trace and answer from the stand-in switches below, which tests set.
class CUIFormsManager {
public:
    CUIFormsManager();
    ~CUIFormsManager();

    // Start-up on the init thread: builds the default skin from the ui_* variables as they are now (and from
    // the line height of "generic").
    void Init();
    // The default skin; empty before Init. Every new window starts with it.
    Ptr<CUIWindowSkin> GetDefaultSkin() const;

    // Whether the UI accepts this key now (UI input enabled, mouse free, an active window that wants it).
    bool WantsKey(int code) const;
    // A key going down or up; mouse buttons act at the UI pointer. True when taken.
    bool OnKey(int code, bool down);
    // A typed character for the active window. True when taken.
    bool OnChar(int code);
    // Moves the UI pointer (hover of popup menus and windows). True when taken.
    bool OnMouseMove(float x, float y);

    // Stand-in answers until the forms exist.
    bool m_standInWantsKeys = false;
    bool m_standInTakesKeys = false;
    bool m_standInTakesChars = false;
    bool m_standInTakesMouseMoves = false;

private:
    Ptr<CUIWindowSkin> defaultSkin_;
};

CUIFormsManager& GetUIFormsManager();
