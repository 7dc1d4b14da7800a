// The SDL window layer's system cursors, colour cursors made from bitmaps, and the text clipboard, whose
// 8-bit Windows-1252 texts travel as UTF-8.
#include <SDL.h>

#include <cstring>

#include "platform/sdl/SdlPlatform.h"

namespace iq::sdl {

using window::ESystemCursor;
using window::PlatformCursor;
using window::SPlatformBitmap;

namespace SdlPlatformClipboardLocal {

// Code points of the bytes 0x80-0x9F; 0 where the code page has no character.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Writes one to three bytes, which is enough because the callers pass a byte or a 16-bit table
// entry. 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// A byte of the code page for a code point; -1 when the code page cannot hold it.
int ToCp1252(uint32_t code) {
    // In these ranges the code page and Unicode agree. Code points 0x80 to 0x9F are left out,
    // since the code page uses those bytes for other characters.
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
        return int(code);
    }
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] != 0 && kCp1252High[i] == code) {
            // The position in the table gives the byte: 0x20AC is entry 0 and returns 0x80, 0x0178
            // is entry 31 and returns 0x9F.
            return 0x80 + i;
        }
    }
    return -1;
}

}  // namespace SdlPlatformClipboardLocal

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: as a signed char, bytes from 0x80 up would be negative and miss
    // the table range.
    for (unsigned char c : text) {
        if (c >= 0x80 && c < 0xA0) {
            const uint16_t code = SdlPlatformClipboardLocal::kCp1252High[c - 0x80];
            // Bytes without a character, such as 0x81, are dropped, so the output can hold fewer
            // characters than the input.
            if (code != 0) {
                SdlPlatformClipboardLocal::AppendUtf8(out, code);
            }
        } else {
            SdlPlatformClipboardLocal::AppendUtf8(out, c);
        }
    }
    return out;
}

// Decodes one sequence at a time and looks each code point up in the code page. Malformed bytes
// and characters the code page lacks are skipped, so the conversion never fails but may shorten
// the text.
std::string Utf8ToCp1252(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        size_t length = 1;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            // The lead byte gives the sequence length and the top bits of the code point. For E2
            // 82 AC the lead leaves 2, and the two following bytes add six bits each, giving
            // 0x20AC.
            code = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            length = 4;
        } else {
            ++i;  // a stray continuation byte
            continue;
        }
        // A sequence cut off by the end of the text is invalid; the check also keeps the loop
        // below from reading past the end.
        bool valid = i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            // Only the lead byte is skipped, so the byte that broke the sequence is looked at
            // again. C3 followed by 41 loses the C3 but keeps the letter A.
            ++i;
            continue;
        }
        i += length;
        const int byte = SdlPlatformClipboardLocal::ToCp1252(code);
        if (byte >= 0) {
            out += char(byte);
        }
    }
    return out;
}

uintptr_t CSdlPlatform::LoadBitmapImage(int32_t resourceId) {
    if (!m_started) {
        return 0;
    }
    std::string path = m_imageFolder + "/cursor_" + std::to_string(resourceId) + ".bmp";
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (loaded == nullptr) {
        return 0;
    }
    // Read before the conversion, because the converted ARGB surface has an alpha mask whatever
    // the file held.
    const bool hasAlpha = loaded->format->Amask != 0;
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (surface == nullptr) {
        return 0;
    }
    // Bitmaps of 24 bits mark their background black. Images that carry alpha are brought to that rule: the
    // see-through ground becomes black and drawn black a shade above it, so it stays visible.
    if (hasAlpha && SDL_LockSurface(surface) == 0) {
        for (int y = 0; y < surface->h; ++y) {
            // Rows are found through the pitch, in bytes, since a row may be longer than its
            // pixels.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                    size_t(y) * size_t(surface->pitch));
            for (int x = 0; x < surface->w; ++x) {
                // Alpha below one half counts as background. 0x40FFFFFF becomes 0xFF000000, while
                // opaque black 0xFF000000 becomes 0xFF010101 and so is not taken for background.
                if ((row[x] >> 24) < 0x80) {
                    row[x] = 0xFF000000u;
                } else if ((row[x] & 0xFFFFFFu) == 0) {
                    row[x] = 0xFF010101u;
                }
            }
        }
        SDL_UnlockSurface(surface);
    }
    // The handle is the surface pointer itself. The list keeps ownership, so callers must not free
    // it, and ReadBitmapPixels uses the list to recognise its handles.
    m_iconImages.push_back(reinterpret_cast<uintptr_t>(surface));
    return m_iconImages.back();
}

bool CSdlPlatform::ReadBitmapPixels(uintptr_t bitmap, SPlatformBitmap& out) {
    bool known = false;
    // The handle is looked up before it is cast, so a value this platform did not hand out is
    // never dereferenced.
    for (uintptr_t image : m_iconImages) {
        known = known || image == bitmap;
    }
    if (bitmap == 0 || !known) {
        return false;
    }
    auto* surface = reinterpret_cast<SDL_Surface*>(bitmap);
    // The loop below reads four bytes per pixel in this layout, so other formats are refused. On
    // each false return out is untouched.
    if (surface->format->format != SDL_PIXELFORMAT_ARGB8888 || SDL_LockSurface(surface) != 0) {
        return false;
    }
    out.width = surface->w;
    out.height = surface->h;
    // The output is packed without row padding: pixel x, y sits at y * width + x.
    out.pixels.assign(size_t(surface->w) * size_t(surface->h), 0);
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                            size_t(y) * size_t(surface->pitch));
        for (int x = 0; x < surface->w; ++x) {
            // Alpha is cleared, leaving 0x00RRGGBB, so background pixels from LoadBitmapImage read
            // as 0 and drawn black as 0x010101.
            out.pixels[size_t(y) * size_t(surface->w) + size_t(x)] = row[x] & 0xFFFFFFu;
        }
    }
    SDL_UnlockSurface(surface);
    return true;
}

PlatformCursor CSdlPlatform::LoadSystemCursor(ESystemCursor kind) {
    if (!m_started) {
        return 0;
    }
    // The arrow also serves for a kind that no case below names.
    SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
    switch (kind) {
        case ESystemCursor::Arrow:
            id = SDL_SYSTEM_CURSOR_ARROW;
            break;
        case ESystemCursor::SizeNorthSouth:
            id = SDL_SYSTEM_CURSOR_SIZENS;
            break;
        case ESystemCursor::SizeWestEast:
            id = SDL_SYSTEM_CURSOR_SIZEWE;
            break;
        case ESystemCursor::SizeNorthWestSouthEast:
            id = SDL_SYSTEM_CURSOR_SIZENWSE;
            break;
        case ESystemCursor::SizeNorthEastSouthWest:
            id = SDL_SYSTEM_CURSOR_SIZENESW;
            break;
    }
    SDL_Cursor* cursor = SDL_CreateSystemCursor(id);
    if (cursor == nullptr) {
        return 0;
    }
    // Each call creates a new cursor that stays in the list, so callers should keep the handle
    // rather than load it repeatedly.
    m_cursorImages.push_back(reinterpret_cast<PlatformCursor>(cursor));
    return m_cursorImages.back();
}

PlatformCursor CSdlPlatform::CreateColorCursor(const SPlatformBitmap& image, const std::vector<uint8_t>& transparent,
                                               int32_t hotX, int32_t hotY) {
    const size_t count = size_t(image.width) * size_t(image.height);
    // Both arrays need exactly one entry per pixel, because the loop below indexes them without
    // further checks. A negative size makes count meaningless, but the size tests come first and
    // reject it.
    if (!m_started || image.width <= 0 || image.height <= 0 || image.pixels.size() != count ||
        transparent.size() != count) {
        return 0;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
        return 0;
    }
    for (int y = 0; y < image.height; ++y) {
        auto* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch));
        for (int x = 0; x < image.width; ++x) {
            const size_t i = size_t(y) * size_t(image.width) + size_t(x);
            // Any non-zero mask byte makes the pixel fully transparent. The others get full alpha,
            // whatever the top byte of the source held.
            row[x] = transparent[i] != 0 ? 0u : (0xFF000000u | (image.pixels[i] & 0xFFFFFFu));
        }
    }
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
    // The cursor does not need the surface once it is created, so the surface is freed whether or
    // not SDL accepted the image.
    SDL_FreeSurface(surface);
    if (cursor == nullptr) {
        return 0;
    }
    m_cursorImages.push_back(reinterpret_cast<PlatformCursor>(cursor));
    return m_cursorImages.back();
}

bool CSdlPlatform::SetClipboardText(const std::string& text) {
    // The text is passed as a C string, so it ends at its first zero byte. Returns false before
    // Init as well as when SDL refuses.
    return m_started && SDL_SetClipboardText(Cp1252ToUtf8(text).c_str()) == 0;
}

// An empty result can mean no text, an SDL failure or a call before Init; the caller cannot tell
// them apart.
std::string CSdlPlatform::GetClipboardText() {
    if (!m_started || SDL_HasClipboardText() != SDL_TRUE) {
        return std::string();
    }
    char* utf8 = SDL_GetClipboardText();
    if (utf8 == nullptr) {
        return std::string();
    }
    std::string text = Utf8ToCp1252(utf8);
    // SDL allocated this buffer, so SDL_free must release it, and only after the conversion has
    // read it.
    SDL_free(utf8);
    return text;
}

}  // namespace iq::sdl
