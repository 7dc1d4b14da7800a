// Hand-built SDL events and message helpers for the SDL backend tests.
#pragma once

#include <SDL.h>

#include <ostream>
#include <vector>

#include "platform/sdl/SdlEventTranslation.h"
#include "platform/window/WindowMessages.h"

namespace SdlTestEvents {

using iq::window::EPlatformMessage;
using iq::window::SPlatformMessage;

// The US layout's key of a place, as far as the tests need one: the letters.
inline SDL_Keycode UsKey(SDL_Scancode scancode) {
    // Letters run without gaps in both enumerations, so the offset carries over: SDL_SCANCODE_C is
    // 2 past A and gives SDLK_c.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return SDLK_a + (scancode - SDL_SCANCODE_A);
    }
    // The scancode with SDL's marker bit set, which is the true keycode of keys without a
    // character, such as F1.
    return SDL_SCANCODE_TO_KEYCODE(scancode);
}

// A keycode of 0 means the US key of that place; passing another one imitates a different layout,
// with the scancode unchanged.
inline SDL_Event Key(SDL_Scancode scancode, bool down, uint16_t modifiers = KMOD_NONE, SDL_Keycode keycode = 0,
                     bool repeat = false) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = keycode != 0 ? keycode : UsKey(scancode);
    event.key.keysym.mod = modifiers;
    return event;
}

inline SDL_Event Text(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // Cuts text that is too long for the event's fixed buffer and always ends it with a null.
    SDL_strlcpy(event.text.text, utf8, sizeof(event.text.text));
    return event;
}

inline SDL_Event Window(uint8_t kind, uint32_t windowId = 0, int32_t data1 = 0, int32_t data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId;
    event.window.event = kind;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

inline SDL_Event Motion(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return event;
}

// For events that need no more than a type, or whose other fields the caller fills in, as for a
// mouse button.
inline SDL_Event Of(uint32_t type) {
    SDL_Event event{};
    event.type = type;
    return event;
}

inline SPlatformMessage Msg(EPlatformMessage kind, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
    return SPlatformMessage{kind, a, b, c, d};
}

// Calls the translation directly, past SDL's queue and any window.
inline std::vector<SPlatformMessage> Translate(const SDL_Event& event,
                                               const iq::sdl::SSdlTranslationContext& context = {}) {
    std::vector<SPlatformMessage> out;
    iq::sdl::TranslateSdlEvent(event, context, out);
    return out;
}

}  // namespace SdlTestEvents

namespace iq::window {

// Lives in the message's own namespace so that argument-dependent lookup finds it from gtest and
// from std::vector's comparison.
inline bool operator==(const SPlatformMessage& a, const SPlatformMessage& b) {
    return a.kind == b.kind && a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d;
}

inline std::ostream& operator<<(std::ostream& out, const SPlatformMessage& m) {
    // std::hex sticks to the stream, so std::dec is needed before the parameters.
    return out << "{0x" << std::hex << int32_t(m.kind) << std::dec << ", " << m.a << ", " << m.b << ", " << m.c << "}";
}

}  // namespace iq::window
