// The messages the window layer delivers to the game's window procedure, shaped like the Windows ones.
#pragma once

#include <cstdint>

namespace iq::window {

// Message kinds carry the numbers of the Windows messages they stand for, so tables written against those
// numbers read the same here. One kind may cover a family of Windows messages (all mouse buttons are one
// kind); the fields say which member it is.
enum class EPlatformMessage : int32_t {
    None = 0,
    Create = 0x0001,        // the game window exists
    Destroy = 0x0002,       // the game window is gone
    Move = 0x0003,          // a: client-area left, b: client-area top, in screen coordinates
    Size = 0x0005,          // a: ESizeKind, b: client width, c: client height
    Activate = 0x0006,      // a: EActivateKind, b: 1 when the window is minimised
    Close = 0x0010,         // the user asked to close the window (the close button, Alt+F4)
    Quit = 0x0012,          // the session asks the program to end
    SetCursor = 0x0020,     // the cursor entered or moved over the client area: pick its image
    RawMouse = 0x00FF,      // a: dx, b: dy, relative device counts
    KeyDown = 0x0100,       // a: virtual key (VirtualKeys.h), b: set-1 scan code (0..0x7F, 0xE0-prefixed keys too)
    KeyUp = 0x0101,         // as KeyDown
    Char = 0x0102,          // a: character code
    MouseMove = 0x0200,     // a: x, b: y, client coordinates; c: 1 when it only tells where the pointer is
                            // (it entered the window, the window got the focus), 0 for a move by the user
    MouseButton = 0x0201,   // a: the button as its virtual key (VK_LBUTTON ...), after any swap; b: 1 down, 0 up;
                            // c: x, d: y, the pointer's client position at the press or release
    MouseWheel = 0x020A,    // a: delta, 120 per notch; positive away from the user
    DeviceChange = 0x0219,  // an input device was plugged in or out
    StereoNotify = 3000,    // a: 1 when stereo is on, b: eye separation 0..65535
};

enum class ESizeKind : int32_t {
    Restored = 0,
    Minimised = 1,
    Maximised = 2,
    MaxShow = 3,
    MaxHide = 4,
};

enum class EActivateKind : int32_t {
    Inactive = 0,
    Active = 1,
    ClickActive = 2,
};

// One message: a kind and four 32-bit fields whose meaning the kind gives; unused fields are 0.
struct SPlatformMessage {
    EPlatformMessage kind = EPlatformMessage::None;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    int32_t d = 0;
};

}  // namespace iq::window
