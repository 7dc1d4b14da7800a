// SDL events into the window layer's Windows-shaped messages: a pure translation, tested on built events.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/window/WindowMessages.h"

namespace iq::sdl {

// What the translation needs beyond the event itself. The backend keeps it up to date from the events it
// translated (UpdateSdlTranslationContext) and from the window.
struct SSdlTranslationContext {
    uint32_t windowId = 0;    // the game window's; window events of other windows give nothing (0: any)
    int32_t clientWidth = 0;  // the client size, for restore and maximise, which carry none
    int32_t clientHeight = 0;
    bool leftAltDown = false;   // as the key events translated so far left them
    bool rightAltDown = false;  // AltGr on layouts that have one
    // A warp of the cursor to this client position is under way: the motion that reports its arrival is
    // the warp, not the user, and gives no raw delta.
    bool warpPending = false;
    int32_t warpX = 0;
    int32_t warpY = 0;
    // The pointer is over the game window, at this client position: entering the window and gaining the focus
    // carry no position of their own.
    bool pointerInWindow = false;
    int32_t pointerX = 0;
    int32_t pointerY = 0;
};

// Appends the messages of one event to `out`: none for events the game does not hear of, several where
// Windows sends several (a key and its character, a motion as raw delta and position, a minimise as size
// and activation, entering the window or gaining the focus as that and where the pointer is). Device events give
// DeviceChange only; opening or closing the controller is the caller's.
void TranslateSdlEvent(const SDL_Event& event, const SSdlTranslationContext& context,
                       std::vector<window::SPlatformMessage>& out);

// Follows the Alt keys and the warp echo after `event` was translated.
void UpdateSdlTranslationContext(const SDL_Event& event, SSdlTranslationContext& context);

// The set-1 scan code and the Windows virtual key of an SDL scancode. Scan codes name positions: the key
// in the Q position is 0x10 and 'Q' whatever the layout. Right Ctrl, right Alt, the pad's Enter and the
// pad's "/" carry the scan codes of their left or main forms; both Shifts are VK_SHIFT. The pad's digits
// and "." are VK_NUMPAD0-9 and VK_DECIMAL with Num Lock on, else the navigation keys (pad 5: VK_CLEAR).
// False for keys that send no key message (Print Screen, keys a PC keyboard does not have).
bool TranslateSdlScancode(SDL_Scancode scancode, bool numLock, int32_t& scanCode, int32_t& virtualKey);

// The control character that a key press types on Windows (Backspace 8, Tab 9, Enter 13, Escape 27,
// Ctrl+A..Z 1..26), or 0. `keycode` is the layout's key, which decides the letter of Ctrl+letter.
int32_t SdlKeyControlCharacter(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t modifiers);

// The Windows-1252 code of a Unicode code point, or -1 when that code page cannot hold it.
int32_t UnicodeToWindows1252(uint32_t codePoint);
// The Unicode code point of a Windows-1252 code; the five unassigned codes keep their value, as Windows
// converts them.
uint32_t Windows1252ToUnicode(uint8_t code);

}  // namespace iq::sdl
