// ScanCodeToKey: the engine key code of a keyboard message, from its scan code and virtual key.
#pragma once

#include <cstdint>

// The scan code is bits 16-23 of the message's lParam (PC set 1); bit 24 (the extended-key flag) is not
// looked at, so the arrow keys and the numeric pad's arrows, both Ctrl keys, both Alt keys, both Enter keys
// and "/" and the pad's divide key give one code each. Scan codes above 0x7F give 0. The numeric pad's
// digits with Num Lock on (VK_NUMPAD0..9) give 172..181 whatever their scan code.
int32_t ScanCodeToKey(uint32_t lParam, int32_t virtualKey);

// The lParam of a key message with this scan code (the window layer delivers the scan code on its own).
constexpr uint32_t MakeKeyMessageLParam(int32_t scanCode) { return (uint32_t(scanCode) & 0xFF) << 16; }
