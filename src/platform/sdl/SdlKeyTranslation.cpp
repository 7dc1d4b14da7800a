// Keys and characters: SDL scancodes to scan codes and virtual keys, typed control characters, and the
// Windows-1252 code page of the character messages.
#include "platform/sdl/SdlEventTranslation.h"

#include "platform/window/VirtualKeys.h"

namespace SdlKeyTranslationLocal {

using namespace iq::window;

// One row per SDL scancode. The other columns are not unique: Return and the pad's Enter share
// both 0x1C and VK_RETURN, so the table cannot be read backwards to find the SDL key.
struct SSdlKeyEntry {
    SDL_Scancode sdl;
    uint8_t scanCode;
    uint8_t virtualKey;         // without Num Lock, and for keys Num Lock does not change
    // 0 means that Num Lock changes nothing, and TranslateSdlScancode then falls back to
    // virtualKey. A new pad key that follows Num Lock needs both columns filled.
    uint8_t numLockVirtualKey;  // the pad's digits and "." with Num Lock on; 0 elsewhere
};

// The cast drops everything above the low byte without a warning, so a key code entered in the
// table must fit in 0xFF; 0x170 would silently turn into 0x70.
constexpr uint8_t Vk(int32_t virtualKey) { return uint8_t(virtualKey); }

// Every key a PC keyboard sends a key message for, by its place. Keys whose scan code the engine's table
// leaves at 0 (the Windows keys, Menu, F13-F24, the ISO key beside the left Shift) are here too: they reach
// the game as key code 0, as on Windows.
constexpr SSdlKeyEntry kSdlKeyEntries[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, Vk(VK_ESCAPE), 0},
    {SDL_SCANCODE_1, 0x02, '1', 0},
    {SDL_SCANCODE_2, 0x03, '2', 0},
    {SDL_SCANCODE_3, 0x04, '3', 0},
    {SDL_SCANCODE_4, 0x05, '4', 0},
    {SDL_SCANCODE_5, 0x06, '5', 0},
    {SDL_SCANCODE_6, 0x07, '6', 0},
    {SDL_SCANCODE_7, 0x08, '7', 0},
    {SDL_SCANCODE_8, 0x09, '8', 0},
    {SDL_SCANCODE_9, 0x0A, '9', 0},
    {SDL_SCANCODE_0, 0x0B, '0', 0},
    {SDL_SCANCODE_MINUS, 0x0C, Vk(VK_OEM_MINUS), 0},
    {SDL_SCANCODE_EQUALS, 0x0D, Vk(VK_OEM_PLUS), 0},
    {SDL_SCANCODE_BACKSPACE, 0x0E, Vk(VK_BACK), 0},
    {SDL_SCANCODE_TAB, 0x0F, Vk(VK_TAB), 0},
    {SDL_SCANCODE_Q, 0x10, 'Q', 0},
    {SDL_SCANCODE_W, 0x11, 'W', 0},
    {SDL_SCANCODE_E, 0x12, 'E', 0},
    {SDL_SCANCODE_R, 0x13, 'R', 0},
    {SDL_SCANCODE_T, 0x14, 'T', 0},
    {SDL_SCANCODE_Y, 0x15, 'Y', 0},
    {SDL_SCANCODE_U, 0x16, 'U', 0},
    {SDL_SCANCODE_I, 0x17, 'I', 0},
    {SDL_SCANCODE_O, 0x18, 'O', 0},
    {SDL_SCANCODE_P, 0x19, 'P', 0},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, Vk(VK_OEM_4), 0},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, Vk(VK_OEM_6), 0},
    {SDL_SCANCODE_RETURN, 0x1C, Vk(VK_RETURN), 0},
    {SDL_SCANCODE_LCTRL, 0x1D, Vk(VK_CONTROL), 0},
    {SDL_SCANCODE_A, 0x1E, 'A', 0},
    {SDL_SCANCODE_S, 0x1F, 'S', 0},
    {SDL_SCANCODE_D, 0x20, 'D', 0},
    {SDL_SCANCODE_F, 0x21, 'F', 0},
    {SDL_SCANCODE_G, 0x22, 'G', 0},
    {SDL_SCANCODE_H, 0x23, 'H', 0},
    {SDL_SCANCODE_J, 0x24, 'J', 0},
    {SDL_SCANCODE_K, 0x25, 'K', 0},
    {SDL_SCANCODE_L, 0x26, 'L', 0},
    {SDL_SCANCODE_SEMICOLON, 0x27, Vk(VK_OEM_1), 0},
    {SDL_SCANCODE_APOSTROPHE, 0x28, Vk(VK_OEM_7), 0},
    {SDL_SCANCODE_GRAVE, 0x29, Vk(VK_OEM_3), 0},
    {SDL_SCANCODE_LSHIFT, 0x2A, Vk(VK_SHIFT), 0},
    {SDL_SCANCODE_BACKSLASH, 0x2B, Vk(VK_OEM_5), 0},
    {SDL_SCANCODE_NONUSHASH, 0x2B, Vk(VK_OEM_5), 0},  // the same place on ISO keyboards
    {SDL_SCANCODE_Z, 0x2C, 'Z', 0},
    {SDL_SCANCODE_X, 0x2D, 'X', 0},
    {SDL_SCANCODE_C, 0x2E, 'C', 0},
    {SDL_SCANCODE_V, 0x2F, 'V', 0},
    {SDL_SCANCODE_B, 0x30, 'B', 0},
    {SDL_SCANCODE_N, 0x31, 'N', 0},
    {SDL_SCANCODE_M, 0x32, 'M', 0},
    {SDL_SCANCODE_COMMA, 0x33, Vk(VK_OEM_COMMA), 0},
    {SDL_SCANCODE_PERIOD, 0x34, Vk(VK_OEM_PERIOD), 0},
    {SDL_SCANCODE_SLASH, 0x35, Vk(VK_OEM_2), 0},
    {SDL_SCANCODE_RSHIFT, 0x36, Vk(VK_SHIFT), 0},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, Vk(VK_MULTIPLY), 0},
    {SDL_SCANCODE_LALT, 0x38, Vk(VK_MENU), 0},
    {SDL_SCANCODE_SPACE, 0x39, Vk(VK_SPACE), 0},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, Vk(VK_CAPITAL), 0},
    {SDL_SCANCODE_F1, 0x3B, Vk(VK_F1), 0},
    {SDL_SCANCODE_F2, 0x3C, Vk(VK_F1 + 1), 0},
    {SDL_SCANCODE_F3, 0x3D, Vk(VK_F1 + 2), 0},
    {SDL_SCANCODE_F4, 0x3E, Vk(VK_F1 + 3), 0},
    {SDL_SCANCODE_F5, 0x3F, Vk(VK_F1 + 4), 0},
    {SDL_SCANCODE_F6, 0x40, Vk(VK_F1 + 5), 0},
    {SDL_SCANCODE_F7, 0x41, Vk(VK_F1 + 6), 0},
    {SDL_SCANCODE_F8, 0x42, Vk(VK_F1 + 7), 0},
    {SDL_SCANCODE_F9, 0x43, Vk(VK_F1 + 8), 0},
    {SDL_SCANCODE_F10, 0x44, Vk(VK_F1 + 9), 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, Vk(VK_NUMLOCK), 0},
    {SDL_SCANCODE_PAUSE, 0x45, Vk(VK_PAUSE), 0},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, Vk(VK_SCROLL), 0},
    {SDL_SCANCODE_KP_7, 0x47, Vk(VK_HOME), Vk(VK_NUMPAD0 + 7)},
    {SDL_SCANCODE_KP_8, 0x48, Vk(VK_UP), Vk(VK_NUMPAD0 + 8)},
    {SDL_SCANCODE_KP_9, 0x49, Vk(VK_PRIOR), Vk(VK_NUMPAD0 + 9)},
    {SDL_SCANCODE_KP_MINUS, 0x4A, Vk(VK_SUBTRACT), 0},
    {SDL_SCANCODE_KP_4, 0x4B, Vk(VK_LEFT), Vk(VK_NUMPAD0 + 4)},
    {SDL_SCANCODE_KP_5, 0x4C, Vk(VK_CLEAR), Vk(VK_NUMPAD0 + 5)},
    {SDL_SCANCODE_KP_6, 0x4D, Vk(VK_RIGHT), Vk(VK_NUMPAD0 + 6)},
    {SDL_SCANCODE_KP_PLUS, 0x4E, Vk(VK_ADD), 0},
    {SDL_SCANCODE_KP_1, 0x4F, Vk(VK_END), Vk(VK_NUMPAD0 + 1)},
    {SDL_SCANCODE_KP_2, 0x50, Vk(VK_DOWN), Vk(VK_NUMPAD0 + 2)},
    {SDL_SCANCODE_KP_3, 0x51, Vk(VK_NEXT), Vk(VK_NUMPAD0 + 3)},
    {SDL_SCANCODE_KP_0, 0x52, Vk(VK_INSERT), Vk(VK_NUMPAD0)},
    {SDL_SCANCODE_KP_PERIOD, 0x53, Vk(VK_DELETE), Vk(VK_DECIMAL)},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, Vk(VK_OEM_102), 0},
    {SDL_SCANCODE_F11, 0x57, Vk(VK_F1 + 10), 0},
    {SDL_SCANCODE_F12, 0x58, Vk(VK_F12), 0},
    {SDL_SCANCODE_F13, 0x64, Vk(VK_F1 + 12), 0},
    {SDL_SCANCODE_F14, 0x65, Vk(VK_F1 + 13), 0},
    {SDL_SCANCODE_F15, 0x66, Vk(VK_F1 + 14), 0},
    {SDL_SCANCODE_F16, 0x67, Vk(VK_F1 + 15), 0},
    {SDL_SCANCODE_F17, 0x68, Vk(VK_F1 + 16), 0},
    {SDL_SCANCODE_F18, 0x69, Vk(VK_F1 + 17), 0},
    {SDL_SCANCODE_F19, 0x6A, Vk(VK_F1 + 18), 0},
    {SDL_SCANCODE_F20, 0x6B, Vk(VK_F1 + 19), 0},
    {SDL_SCANCODE_F21, 0x6C, Vk(VK_F1 + 20), 0},
    {SDL_SCANCODE_F22, 0x6D, Vk(VK_F1 + 21), 0},
    {SDL_SCANCODE_F23, 0x6E, Vk(VK_F1 + 22), 0},
    {SDL_SCANCODE_F24, 0x76, Vk(VK_F24), 0},
    // The 0xE0-prefixed keys: the message carries the scan code without its prefix.
    {SDL_SCANCODE_KP_ENTER, 0x1C, Vk(VK_RETURN), 0},
    {SDL_SCANCODE_RCTRL, 0x1D, Vk(VK_CONTROL), 0},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, Vk(VK_DIVIDE), 0},
    {SDL_SCANCODE_RALT, 0x38, Vk(VK_MENU), 0},
    {SDL_SCANCODE_HOME, 0x47, Vk(VK_HOME), 0},
    {SDL_SCANCODE_UP, 0x48, Vk(VK_UP), 0},
    {SDL_SCANCODE_PAGEUP, 0x49, Vk(VK_PRIOR), 0},
    {SDL_SCANCODE_LEFT, 0x4B, Vk(VK_LEFT), 0},
    {SDL_SCANCODE_RIGHT, 0x4D, Vk(VK_RIGHT), 0},
    {SDL_SCANCODE_END, 0x4F, Vk(VK_END), 0},
    {SDL_SCANCODE_DOWN, 0x50, Vk(VK_DOWN), 0},
    {SDL_SCANCODE_PAGEDOWN, 0x51, Vk(VK_NEXT), 0},
    {SDL_SCANCODE_INSERT, 0x52, Vk(VK_INSERT), 0},
    {SDL_SCANCODE_DELETE, 0x53, Vk(VK_DELETE), 0},
    {SDL_SCANCODE_LGUI, 0x5B, Vk(VK_LWIN), 0},
    {SDL_SCANCODE_RGUI, 0x5C, Vk(VK_RWIN), 0},
    {SDL_SCANCODE_APPLICATION, 0x5D, Vk(VK_APPS), 0},
};

// Unicode of Windows-1252's codes 0x80-0x9F; 0 where the code page leaves the code unassigned.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

}  // namespace SdlKeyTranslationLocal

namespace iq::sdl {

// A linear search in which the first matching row wins, so a second row for the same scancode
// would have no effect. The outputs are written only on a match, and callers must not read them
// after false.
bool TranslateSdlScancode(SDL_Scancode scancode, bool numLock, int32_t& scanCode, int32_t& virtualKey) {
    for (const SdlKeyTranslationLocal::SSdlKeyEntry& entry : SdlKeyTranslationLocal::kSdlKeyEntries) {
        if (entry.sdl == scancode) {
            scanCode = entry.scanCode;
            // With Num Lock on, the pad's 7 gives VK_NUMPAD0 + 7; with it off it gives VK_HOME
            // with scan code 0x47, the same pair as the Home key. Home itself has 0 in the last
            // column and so ignores Num Lock.
            virtualKey = (numLock && entry.numLockVirtualKey != 0) ? entry.numLockVirtualKey : entry.virtualKey;
            return true;
        }
    }
    // TranslateKey sends nothing at all for such a key, not even a control character.
    return false;
}

// The named keys are matched by position and before any modifier is looked at, so Ctrl+Backspace
// still gives 8 here. Only the letters depend on the layout and on Ctrl. The caller applies the
// left Alt rule itself.
int32_t SdlKeyControlCharacter(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t modifiers) {
    switch (scancode) {
        case SDL_SCANCODE_BACKSPACE:
            return 8;
        case SDL_SCANCODE_TAB:
            return 9;
        case SDL_SCANCODE_RETURN:
        // The pad's Enter types the same character as the main one, whatever the state of Num
        // Lock.
        case SDL_SCANCODE_KP_ENTER:
            return 13;
        case SDL_SCANCODE_ESCAPE:
            return 27;
        default:
            break;
    }
    // Ctrl with Alt is AltGr on Windows, which types the layout's characters, not control codes.
    if ((modifiers & KMOD_CTRL) != 0 && (modifiers & KMOD_ALT) == 0 && keycode >= SDLK_a && keycode <= SDLK_z) {
        // SDL's letter keycodes are the consecutive lower-case ASCII codes, so C gives 'c' - 'a' +
        // 1 = 3. Shift is not tested, and Ctrl+Shift+C gives 3 as well.
        return int32_t(keycode - SDLK_a) + 1;
    }
    // 0 stands for no character; TranslateKey tests for it and sends no Char.
    return 0;
}

// Works in two stages: codes that are the same in both sets return at once, and the rest are
// looked up in the table of 0x80-0x9F.
int32_t UnicodeToWindows1252(uint32_t codePoint) {
    // ASCII and 0xA0-0xFF have equal values in Unicode and in the code page. U+0080-U+009F are
    // left out on purpose: in the code page those bytes are other characters, so U+0085 must not
    // pass through as 0x85, which is the ellipsis.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return int32_t(codePoint);
    }
    for (int32_t i = 0; i < 32; ++i) {
        // The test for 0 keeps an unassigned slot from ever counting as a match.
        if (SdlKeyTranslationLocal::kWindows1252High[i] != 0 &&
            SdlKeyTranslationLocal::kWindows1252High[i] == codePoint) {
            // The slot's index is the code's distance from 0x80: U+2122 stands at index 25 and
            // gives 0x99.
            return 0x80 + i;
        }
    }
    // TranslateText takes a negative result as a sign to drop the character.
    return -1;
}

// Undoes UnicodeToWindows1252 for every assigned code. The unassigned ones do not come back: 0x81
// becomes U+0081 here, but the other function returns -1 for U+0081.
uint32_t Windows1252ToUnicode(uint8_t code) {
    // The range is tested before the table is read, which keeps the index within 0 to 31. Code
    // 0x99 reads index 25 and gives U+2122.
    if (code >= 0x80 && code < 0xA0 && SdlKeyTranslationLocal::kWindows1252High[code - 0x80] != 0) {
        return SdlKeyTranslationLocal::kWindows1252High[code - 0x80];
    }
    // Reached by codes outside 0x80-0x9F, whose value is already their code point, and by the
    // slots that hold 0.
    return code;
}

}  // namespace iq::sdl
