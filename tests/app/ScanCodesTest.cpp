// ScanCodeToKey: the scan-code table and the numeric pad's digits.
#include "app/ScanCodes.h"

#include <gtest/gtest.h>

#include "platform/window/VirtualKeys.h"

using namespace iq::window;

// Runs ScanCodeToKey over a table of Windows key messages and compares the key number it returns
// with the expected one. Each row gives the message's lParam, which carries the scan code,
// together with its virtual key. The rows pin down which of the two decides: the scan code tells
// left shift from right shift, the virtual key tells a pad digit from the same pad key without Num
// Lock, and a key that has no number gives 0.
TEST(ScanCodeToKey, TranslatesKeyMessages) {
    struct Case {
        // Bits 16 to 23 hold the scan code and bit 24 the extended flag, so 0x80u << 16 is scan
        // code 0x80, the first one past 0x7F.
        uint32_t lParam;
        // Needed where one scan code has two meanings: 0x4C gives 148 with VK_CLEAR, but 177 with
        // VK_NUMPAD0 + 5, which is numpad0's 172 plus 5.
        int32_t virtualKey;
        int32_t expected;
        const char* what;
    };
    for (Case c : {
             Case{MakeKeyMessageLParam(0x01), VK_ESCAPE, 27, "escape"},
             Case{MakeKeyMessageLParam(0x0B), '0', 48, "row 0"},
             Case{MakeKeyMessageLParam(0x10), 'Q', 113, "q"},
             Case{MakeKeyMessageLParam(0x2C), 'Z', 122, "z"},
             Case{MakeKeyMessageLParam(0x39), VK_SPACE, 32, "space"},
             Case{0x80u << 16, 0, 0, "scan above 0x7F"},
             Case{(0xFFu << 16) | 1, VK_NUMPAD0 + 3, 0, "scan above 0x7F wins over the pad digit"},
             Case{MakeKeyMessageLParam(0x52), VK_NUMPAD0, 172, "numpad0"},
             Case{MakeKeyMessageLParam(0x49), VK_NUMPAD9, 181, "numpad9"},
             Case{MakeKeyMessageLParam(0x4C), VK_CLEAR, 148, "pad 5 without Num Lock"},
             Case{MakeKeyMessageLParam(0x4C), VK_NUMPAD0 + 5, 177, "pad 5 with Num Lock"},
             Case{MakeKeyMessageLParam(0x45), VK_PAUSE, 131, "pause"},
             Case{MakeKeyMessageLParam(0x45), VK_NUMLOCK, 131, "num lock"},
             Case{MakeKeyMessageLParam(0x46), VK_SCROLL, 0, "scroll lock"},
             Case{MakeKeyMessageLParam(0x1D), VK_CONTROL, 137, "left ctrl"},
             Case{MakeKeyMessageLParam(0x1D) | (1u << 24), VK_CONTROL, 137, "right ctrl (extended)"},
             Case{MakeKeyMessageLParam(0x2A), VK_SHIFT, 138, "left shift"},
             Case{MakeKeyMessageLParam(0x36), VK_SHIFT, 139, "right shift"},
             Case{MakeKeyMessageLParam(0x48) | (1u << 24), VK_UP, 132, "arrow up"},
             Case{MakeKeyMessageLParam(0x48), VK_UP, 132, "pad 8 without Num Lock"},
             Case{MakeKeyMessageLParam(0x44), VK_F1 + 9, 158, "f10"},
             Case{MakeKeyMessageLParam(0x58), VK_F12, 160, "f12"},
             Case{MakeKeyMessageLParam(0x56), VK_OEM_102, 0, "ISO extra key"},
         }) {
        // A failing row prints its description and the loop goes on, so one run shows all the
        // wrong rows.
        EXPECT_EQ(ScanCodeToKey(c.lParam, c.virtualKey), c.expected) << c.what;
    }
}
