// Error boxes over the game window through SDL's simple message box.
#include "platform/sdl/SdlMessageBox.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

#include "platform/os/MessageBox.h"
#include "platform/sdl/SdlEventTranslation.h"

namespace SdlMessageBoxLocal {

// Boxes may come from any thread; the parent is read once per box.
std::atomic<SDL_Window*> g_parent{nullptr};

uint32_t SdlMessageBoxFlags(iq::os::MessageBoxIcon icon) {
    switch (icon) {
        case iq::os::MessageBoxIcon::Error:
            return SDL_MESSAGEBOX_ERROR;
        case iq::os::MessageBoxIcon::Warning:
            return SDL_MESSAGEBOX_WARNING;
        case iq::os::MessageBoxIcon::Information:
            return SDL_MESSAGEBOX_INFORMATION;
    }
    return SDL_MESSAGEBOX_ERROR;
}

void PresentSdlMessageBox(iq::os::MessageBoxIcon icon, const char* caption, const char* text) {
    std::string utf8Caption = iq::sdl::Windows1252ToUtf8(caption);
    std::string utf8Text = iq::sdl::Windows1252ToUtf8(text);
    if (SDL_ShowSimpleMessageBox(SdlMessageBoxFlags(icon), utf8Caption.c_str(), utf8Text.c_str(), g_parent.load()) !=
        0) {
        // No box could be shown (the display went away): the text must not be lost.
        fprintf(stderr, "[%s] %s\n", caption, text);
    }
}

}  // namespace SdlMessageBoxLocal

namespace iq::sdl {

void InstallSdlMessageBoxPresenter(SDL_Window* parent) {
    SdlMessageBoxLocal::g_parent.store(parent);
    iq::os::SetMessageBoxPresenter(parent != nullptr ? &SdlMessageBoxLocal::PresentSdlMessageBox : nullptr);
}

std::string Windows1252ToUtf8(const char* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (const unsigned char* cursor = reinterpret_cast<const unsigned char*>(text); *cursor != 0; ++cursor) {
        uint32_t codePoint = Windows1252ToUnicode(*cursor);
        if (codePoint < 0x80) {
            out += char(codePoint);
        } else if (codePoint < 0x800) {
            out += char(0xC0 | (codePoint >> 6));
            out += char(0x80 | (codePoint & 0x3F));
        } else {
            out += char(0xE0 | (codePoint >> 12));
            out += char(0x80 | ((codePoint >> 6) & 0x3F));
            out += char(0x80 | (codePoint & 0x3F));
        }
    }
    return out;
}

}  // namespace iq::sdl
