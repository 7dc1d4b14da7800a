// The scan-code table of the keyboard messages and ScanCodeToKey.
#include "app/ScanCodes.h"

#include "platform/window/VirtualKeys.h"

namespace ScanCodesLocal {

// Engine key code by set-1 scan code; 0 where a key has no code (Scroll Lock, 0x54-0x56, 0x59 up).
constexpr uint8_t kScanCodeKeyTable[128] = {
    // 0x00-0x0F: -, Escape, 1 2 3 4 5 6 7 8 9 0, -, =, Backspace, Tab
    0,
    27,
    49,
    50,
    51,
    52,
    53,
    54,
    55,
    56,
    57,
    48,
    45,
    61,
    8,
    9,
    // 0x10-0x1F: q w e r t y u i o p [ ] Enter Ctrl a s
    113,
    119,
    101,
    114,
    116,
    121,
    117,
    105,
    111,
    112,
    91,
    93,
    13,
    137,
    97,
    115,
    // 0x20-0x2F: d f g h j k l ; ' ` LeftShift \ z x c v
    100,
    102,
    103,
    104,
    106,
    107,
    108,
    59,
    39,
    96,
    138,
    92,
    122,
    120,
    99,
    118,
    // 0x30-0x3F: b n m , . / RightShift pad* Alt Space CapsLock F1 F2 F3 F4 F5
    98,
    110,
    109,
    44,
    46,
    47,
    139,
    42,
    136,
    32,
    129,
    149,
    150,
    151,
    152,
    153,
    // 0x40-0x4F: F6 F7 F8 F9 F10 Pause/NumLock ScrollLock pad7 pad8 pad9 pad- pad4 pad5 pad6 pad+ pad1
    154,
    155,
    156,
    157,
    158,
    131,
    0,
    144,
    132,
    143,
    146,
    134,
    148,
    135,
    147,
    145,
    // 0x50-0x5F: pad2 pad3 pad0 pad. - - - F11 F12
    133,
    142,
    140,
    141,
    0,
    0,
    0,
    159,
    160,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0x60-0x7F: none
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
};

// VK_NUMPAD0 + this is "numpad0" (172).
constexpr int32_t kNumpadDigitKeyOffset = 76;

}  // namespace ScanCodesLocal

int32_t ScanCodeToKey(uint32_t lParam, int32_t virtualKey) {
    using namespace iq::window;
    uint32_t scanCode = (lParam >> 16) & 0xFF;
    if (scanCode > 0x7F) {
        return 0;
    }
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) {
        return virtualKey + ScanCodesLocal::kNumpadDigitKeyOffset;
    }
    return ScanCodesLocal::kScanCodeKeyTable[scanCode];
}
