// One SDL event into the messages the game window's procedure handles: keys, characters, mouse, window
// state, quitting and device changes.
#include "platform/sdl/SdlEventTranslation.h"

#include "platform/window/VirtualKeys.h"

namespace SdlEventTranslationLocal {

using iq::window::EActivateKind;
using iq::window::EPlatformMessage;
using iq::window::ESizeKind;
using iq::window::SPlatformMessage;

// The wheel's delta per notch, as Windows reports it.
constexpr int32_t kWheelDeltaPerNotch = 120;

// Each call adds one message at the end, so the order of the calls is the order in which the game
// gets them. What a to d mean depends on the kind; values that are not given stay 0.
void Push(std::vector<SPlatformMessage>& out, EPlatformMessage kind, int32_t a = 0, int32_t b = 0, int32_t c = 0,
          int32_t d = 0) {
    out.push_back(SPlatformMessage{kind, a, b, c, d});
}

// Where the pointer is, when it is over the window: a pointer left still since the start, or brought in without
// a motion over the window, would otherwise stay wherever the game last heard of it.
void PushPointerPlace(const iq::sdl::SSdlTranslationContext& context, std::vector<SPlatformMessage>& out) {
    if (context.pointerInWindow) {
        // The third value is 1 here, while the move that TranslateMotion sends leaves it at 0, so
        // a receiver can tell a restated place from a real motion.
        Push(out, EPlatformMessage::MouseMove, context.pointerX, context.pointerY, 1);
    }
}

// Decodes one UTF-8 sequence at `text` (before `end`); returns its length (at least 1) and the code point, or -1 in
// `codePoint` for a malformed sequence, whose first byte is then skipped.
int DecodeUtf8(const unsigned char* text, const unsigned char* end, int32_t& codePoint) {
    // The caller guarantees text < end, so the lead byte can be read unchecked. Its high bits give
    // the length and its low bits the first part of the value: for C3 A9 the lead leaves 3, and (3
    // << 6) | 0x29 makes U+00E9.
    unsigned char lead = text[0];
    int length = 0;
    uint32_t value = 0;
    // The smallest code point that needs this many bytes. It turns away overlong forms: C0 80
    // decodes to 0, which is below 0x80.
    uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte without a lead (0x80-0xBF) or a byte from 0xF8 up cannot begin a
        // sequence.
        codePoint = -1;
        return 1;
    }
    for (int i = 1; i < length; ++i) {
        // The bound is tested first so that nothing past `end` is read. The text's closing zero
        // also fails the continuation test, so a cut-off sequence cannot run over it. Only the
        // lead is consumed, which lets the byte that broke the sequence be decoded as a lead
        // itself.
        if (text + i >= end || (text[i] & 0xC0) != 0x80) {
            codePoint = -1;
            return 1;
        }
        value = (value << 6) | (text[i] & 0x3F);
    }
    // Besides overlong forms this refuses the surrogates D800-DFFF and values past the end of
    // Unicode, such as F4 90 80 80, which gives 0x110000.
    bool valid = value >= minimum && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    codePoint = valid ? int32_t(value) : -1;
    return valid ? length : 1;
}

// Left Alt without AltGr makes Windows send system characters, which the game does not take.
bool SystemCharacterModifiers(uint16_t modifiers) {
    return (modifiers & KMOD_LALT) != 0 && (modifiers & (KMOD_RALT | KMOD_MODE)) == 0;
}

// A press gives KeyDown and then, for some keys, a Char; printable characters arrive separately
// through TranslateText. A key without a table entry gives neither message.
void TranslateKey(const SDL_KeyboardEvent& key, std::vector<SPlatformMessage>& out) {
    int32_t scanCode = 0;
    int32_t virtualKey = 0;
    if (!iq::sdl::TranslateSdlScancode(key.keysym.scancode, (key.keysym.mod & KMOD_NUM) != 0, scanCode, virtualKey)) {
        return;
    }
    if (key.type == SDL_KEYUP) {
        Push(out, EPlatformMessage::KeyUp, virtualKey, scanCode);
        return;
    }
    // Repeats are sent like presses, as Windows does; the window procedure ignores them.
    Push(out, EPlatformMessage::KeyDown, virtualKey, scanCode);
    // Ctrl+C gives KeyDown 'C' and then Char 3. Left Alt+Tab gives the KeyDown alone, because the
    // modifiers hold the character back. Repeats pass here too, so a held Backspace sends a Char 8
    // each time.
    int32_t control = iq::sdl::SdlKeyControlCharacter(key.keysym.scancode, key.keysym.sym, key.keysym.mod);
    if (control != 0 && !SystemCharacterModifiers(key.keysym.mod)) {
        Push(out, EPlatformMessage::Char, control);
    }
}

void TranslateText(const SDL_TextInputEvent& text, const iq::sdl::SSdlTranslationContext& context,
                   std::vector<SPlatformMessage>& out) {
    // A text event carries no modifiers, so the Alt state comes from the keys followed by
    // UpdateSdlTranslationContext. This is the text side of the rule in SystemCharacterModifiers.
    if (context.leftAltDown && !context.rightAltDown) {
        return;
    }
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(text.text);
    // The text is a fixed array: the loop ends at its closing zero, or at the array's end if there
    // is none.
    const unsigned char* end = cursor + SDL_TEXTINPUTEVENT_TEXT_SIZE;
    while (cursor < end && *cursor != 0) {
        int32_t codePoint = 0;
        // The cursor moves on before the code point is judged, so the `continue` below cannot
        // repeat the same bytes.
        cursor += DecodeUtf8(cursor, end, codePoint);
        // Control characters come from their keys; text never carries them.
        if (codePoint < 0x20 || codePoint == 0x7F) {
            // Malformed bytes are dropped here as well, since their code point of -1 is below
            // 0x20.
            continue;
        }
        // The game gets one code page byte per character: U+20AC arrives as 0x80, while a Cyrillic
        // letter has no code and is dropped without a substitute.
        int32_t code = iq::sdl::UnicodeToWindows1252(uint32_t(codePoint));
        if (code >= 0) {
            Push(out, EPlatformMessage::Char, code);
        }
    }
}

void TranslateMouseButton(const SDL_MouseButtonEvent& button, std::vector<SPlatformMessage>& out) {
    using namespace iq::window;
    int32_t virtualKey = 0;
    switch (button.button) {
        case SDL_BUTTON_LEFT:
            virtualKey = VK_LBUTTON;
            break;
        case SDL_BUTTON_RIGHT:
            virtualKey = VK_RBUTTON;
            break;
        case SDL_BUTTON_MIDDLE:
            virtualKey = VK_MBUTTON;
            break;
        case SDL_BUTTON_X1:
            virtualKey = VK_XBUTTON1;
            break;
        case SDL_BUTTON_X2:
            virtualKey = VK_XBUTTON2;
            break;
        default:
            // Buttons beyond the second extra one have no virtual key here and give no message.
            return;
    }
    // Press and release share one message kind; the second value is 1 for a press and 0 for a
    // release.
    Push(out, EPlatformMessage::MouseButton, virtualKey, button.type == SDL_MOUSEBUTTONDOWN ? 1 : 0, button.x,
         button.y);
}

void TranslateWheel(const SDL_MouseWheelEvent& wheel, std::vector<SPlatformMessage>& out) {
    // SDL reports the opposite sign when the system's scrolling is flipped, and negating undoes
    // that: a flipped y of -2 becomes 2 notches and is sent as 240.
    int32_t notches = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    // A sideways turn alone is nothing to the game.
    if (notches == 0) {
        return;
    }
    Push(out, EPlatformMessage::MouseWheel, notches * kWheelDeltaPerNotch);
}

void TranslateMotion(const SDL_MouseMotionEvent& motion, const iq::sdl::SSdlTranslationContext& context,
                     std::vector<SPlatformMessage>& out) {
    // The arrival is known only by its exact position while the warp is pending. Its jump must not
    // count as mouse travel, but the MouseMove below is still sent so that the game learns the new
    // place.
    bool warpArrival = context.warpPending && motion.x == context.warpX && motion.y == context.warpY;
    if (!warpArrival && (motion.xrel != 0 || motion.yrel != 0)) {
        Push(out, EPlatformMessage::RawMouse, motion.xrel, motion.yrel);
    }
    Push(out, EPlatformMessage::MouseMove, motion.x, motion.y);
}

void TranslateWindow(const SDL_WindowEvent& window, const iq::sdl::SSdlTranslationContext& context,
                     std::vector<SPlatformMessage>& out) {
    // Only window events are filtered by window; the keys, text and mouse events above are taken
    // from whichever window sent them.
    if (context.windowId != 0 && window.windowID != context.windowId) {
        return;
    }
    switch (window.event) {
        case SDL_WINDOWEVENT_MOVED:
            // SDL places windows by their client area, which is what the message carries.
            Push(out, EPlatformMessage::Move, window.data1, window.data2);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Push(out, EPlatformMessage::Size, int32_t(ESizeKind::Restored), window.data1, window.data2);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            // This event has no size of its own, so the context must already hold the current
            // client size when it is translated.
            Push(out, EPlatformMessage::Size, int32_t(ESizeKind::Restored), context.clientWidth, context.clientHeight);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            Push(out, EPlatformMessage::Size, int32_t(ESizeKind::Maximised), context.clientWidth, context.clientHeight);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            Push(out, EPlatformMessage::Size, int32_t(ESizeKind::Minimised));
            // The second value is 1 only for a minimise; a plain change of focus sends 0.
            Push(out, EPlatformMessage::Activate, int32_t(EActivateKind::Inactive), 1);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // The activation goes first, so the pointer's place reaches a window that has already
            // been told it is active.
            Push(out, EPlatformMessage::Activate, int32_t(EActivateKind::Active), 0);
            PushPointerPlace(context, out);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            Push(out, EPlatformMessage::Activate, int32_t(EActivateKind::Inactive), 0);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            Push(out, EPlatformMessage::Close);
            break;
        case SDL_WINDOWEVENT_ENTER:
            Push(out, EPlatformMessage::SetCursor);
            PushPointerPlace(context, out);
            break;
        default:
            break;
    }
}

}  // namespace SdlEventTranslationLocal

namespace iq::sdl {

// The result depends on the event and the context alone, and neither is changed. Call
// UpdateSdlTranslationContext with the same event afterwards, not before; `out` is not cleared, so
// several events can be gathered in one list.
void TranslateSdlEvent(const SDL_Event& event, const SSdlTranslationContext& context,
                       std::vector<window::SPlatformMessage>& out) {
    using namespace SdlEventTranslationLocal;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            TranslateKey(event.key, out);
            break;
        case SDL_TEXTINPUT:
            TranslateText(event.text, context, out);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            TranslateMouseButton(event.button, out);
            break;
        case SDL_MOUSEWHEEL:
            TranslateWheel(event.wheel, out);
            break;
        case SDL_MOUSEMOTION:
            TranslateMotion(event.motion, context, out);
            break;
        case SDL_WINDOWEVENT:
            TranslateWindow(event.window, context, out);
            break;
        case SDL_QUIT:
            // The session ends (SIGINT, SIGTERM, logging out); closing the window is Close instead.
            Push(out, EPlatformMessage::Quit);
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            Push(out, EPlatformMessage::DeviceChange);
            break;
        default:
            break;
    }
}

// This follows only the Alt flags and the end of a warp; the client size, the pointer's place and
// the start of a warp must be set by the caller.
void UpdateSdlTranslationContext(const SDL_Event& event, SSdlTranslationContext& context) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool down = event.type == SDL_KEYDOWN;
            if (event.key.keysym.scancode == SDL_SCANCODE_LALT) {
                context.leftAltDown = down;
            } else if (event.key.keysym.scancode == SDL_SCANCODE_RALT) {
                context.rightAltDown = down;
            }
            break;
        }
        case SDL_MOUSEMOTION:
            // The same test as in TranslateMotion, which must have run first: with warpPending
            // already cleared it would send the warp's jump as RawMouse. A motion to another
            // position leaves the warp pending.
            if (context.warpPending && event.motion.x == context.warpX && event.motion.y == context.warpY) {
                context.warpPending = false;
            }
            break;
        default:
            break;
    }
}

}  // namespace iq::sdl
