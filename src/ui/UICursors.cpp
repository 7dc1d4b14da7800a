// The forms manager's cursors (the arrow built from the arrow bitmaps, the sizing cursors) and the system
// text clipboard, both through the window layer.
#include "platform/window/Platform.h"
#include "render/scene/Draw2D.h"
#include "ui/UIClipboard.h"
#include "ui/UIFormsManager.h"
#include "ui/UIInput.h"

namespace UICursorsLocal {

// Supplies the forms manager's cursor handles and passes clipboard text to and from the platform.
// Slot 0 of cursors holds the arrow, built from a bitmap or else taken from the system, and slots
// 1 to 4 hold the sizing cursors in this table's order. ApplyCursorRequest fills the empty slots
// when a request is pending, and SetResizeCursor runs it before picking one.
constexpr iq::window::ESystemCursor kSizingCursorKinds[4] = {
    iq::window::ESystemCursor::SizeNorthSouth,
    iq::window::ESystemCursor::SizeWestEast,
    iq::window::ESystemCursor::SizeNorthWestSouthEast,
    iq::window::ESystemCursor::SizeNorthEastSouthWest,
};

}  // namespace UICursorsLocal

// Returns 0 for a zero handle and for a bitmap that is unreadable or empty, which LoadArrowCursor
// answers with the system arrow.
uintptr_t CreateCursorFromBitmap(uintptr_t bitmap) {
    if (bitmap == 0) {
        return 0;
    }
    iq::window::IPlatform& platform = iq::window::GetPlatform();
    iq::window::SPlatformBitmap image;
    if (!platform.ReadBitmapPixels(bitmap, image) || image.pixels.empty()) {
        return 0;
    }
    // Exactly black is the transparent background; every other pixel keeps its colour.
    std::vector<uint8_t> transparent(image.pixels.size(), 0);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        // The top byte is masked off, so 0xFF000000 counts as black just like 0.
        if ((image.pixels[i] & 0xFFFFFFu) == 0) {
            transparent[i] = 1;
        }
    }
    return platform.CreateColorCursor(image, transparent, 0, 0);
}

void CUIFormsManager::LoadArrowCursor() {
    const uint32_t height = GetDraw2D().GetScreenHeight();
    // A height of 767 takes slot 0, 768 to 1023 slot 1, and 1024 or more slot 2.
    const int slot = height < 768 ? 0 : height < 1024 ? 1 : 2;
    iq::window::IPlatform& platform = iq::window::GetPlatform();
    uintptr_t arrow = CreateCursorFromBitmap(GetUIArrowCursorBitmap(slot));
    if (arrow == 0) {
        arrow = platform.LoadSystemCursor(iq::window::ESystemCursor::Arrow);
    }
    cursors[0] = arrow;
    SetUIGameCursor(arrow);
    platform.SetCursor(arrow);
}

void CUIFormsManager::ShowCursor(uintptr_t currentSystemCursor) {
    // While the flag is set, further calls keep the handle recorded by the first.
    if (cursorShown) {
        return;
    }
    cursorShown = true;
    systemCursorAtShow = currentSystemCursor;
}

void CUIFormsManager::ApplyCursorRequest() {
    if (!cursorRequestPending) {
        return;
    }
    cursorRequestPending = false;
    iq::window::IPlatform& platform = iq::window::GetPlatform();
    for (int i = 0; i < 4; ++i) {
        if (cursors[i + 1] == 0) {
            cursors[i + 1] = platform.LoadSystemCursor(UICursorsLocal::kSizingCursorKinds[i]);
        }
    }
    if (cursors[0] == 0) {
        LoadArrowCursor();
    } else {
        SetUIGameCursor(cursors[0]);
        platform.SetCursor(cursors[0]);
    }
}

void CUIFormsManager::SetResizeCursor(Vec2 d) {
    ApplyCursorRequest();
    // Index 4 is left for components of opposite sign: (0, 1) gives 1, (1, 0) gives 2, (-1, -1)
    // multiplies to 1 and gives 3, and (1, -1) stays at 4.
    int index = 4;
    if (d.x == 0.0f && d.y == 0.0f) {
        index = 0;
    } else if (d.x == 0.0f) {
        index = 1;
    } else if (d.y == 0.0f) {
        index = 2;
    } else if (d.x * d.y == 1.0f) {
        index = 3;
    }
    if (cursors[index] != currentCursor) {
        currentCursor = cursors[index];
        SetUIGameCursor(currentCursor);
    }
}

bool SetClipboardText(const String& text) { return iq::window::GetPlatform().SetClipboardText(text.c_str()); }

String GetClipboardText() {
    const std::string text = iq::window::GetPlatform().GetClipboardText();
    return text.empty() ? String() : String(text.c_str());
}
