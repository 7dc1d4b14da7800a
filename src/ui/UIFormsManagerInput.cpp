// The forms manager's input entry points: keys, characters, the left button and pointer moves.
#include <string>

#include "console/CVarTable.h"
#include "core/ShellTrace.h"
#include "ui/UICoords.h"
#include "ui/UIFormsManager.h"
#include "ui/UIInput.h"
#include "ui/UIWindowFrames.h"

namespace UIFormsManagerInputLocal {

// Pixels on each side of a window edge that grab it for resizing.
constexpr float kResizeGrip = 3.0f;

bool WindowsShown() { return ui_windows_visible.GetInt() != 0; }

bool ContainsPoint(const CUIWindow& window, Vec2 point) { return IsPointInRect(window.position, window.size, point); }

}  // namespace UIFormsManagerInputLocal

// With no active window only the left button is wanted, because OnKey can use it to pick a menu
// row, restore a minimized window or activate one.
bool CUIFormsManager::WantsKey(int code) const {
    ShellTrace("CUIFormsManager::WantsKey", std::to_string(code).c_str());
    if (!enabled || IsUICursorLocked()) {
        return false;
    }
    if (!activeWindow) {
        return code == kUIKeyMouseLeft;
    }
    if (!UIFormsManagerInputLocal::WindowsShown()) {
        return code == kUIKeyMouseLeft || code == kUIKeyMouseDoubleClick;
    }
    return activeWindow->IsKeyAccepted(code);
}

bool CUIFormsManager::OnChar(int code) {
    ShellTrace("CUIFormsManager::OnChar", std::to_string(code).c_str());
    if (!enabled || !activeWindow || !UIFormsManagerInputLocal::WindowsShown()) {
        return false;
    }
    // The local reference keeps the window alive for the whole call, even if its handler changes
    // activeWindow.
    const Ptr<CUIWindow> window = activeWindow;
    return window->OnChar(code);
}

// Keys other than the left button go straight to the active window. A left press is offered in
// turn to the menus, the resize edges, the minimized bar and the windows from the top down; what
// remains goes to the active window and then to its scene.
bool CUIFormsManager::OnKey(int code, bool down) {
    using namespace UIFormsManagerInputLocal;
    ShellTrace("CUIFormsManager::OnKey", (std::to_string(code) + (down ? " 1" : " 0")).c_str());
    if (!enabled) {
        return false;
    }
    if (code != kUIKeyMouseLeft) {
        if (!activeWindow || !WindowsShown()) {
            return false;
        }
        const Ptr<CUIWindow> window = activeWindow;
        return window->OnKey(code, down);
    }
    // Recorded before any early return, so the button state stays right even when a menu or a
    // resize takes the press.
    leftButtonDown = down;
    const Vec2 m = GetUIMousePosition();
    bool handOver = true;
    if (down) {
        if (PressMenu()) {
            return true;
        }
        const Vec2 direction = GetResizeDirection(m);
        // A non-zero direction implies an active window, which is why activeWindow is dereferenced
        // below without a check.
        if (direction.x != 0.0f || direction.y != 0.0f) {
            resizing = true;
            resizeDirection = direction;
            // OnMouseMove works out each resize step from these starting values, so they must stay
            // unchanged during the drag.
            resizeMouseStart = m;
            resizeWindowPosition = activeWindow->position;
            resizeWindowSize = activeWindow->size;
            return true;
        }
        resizing = false;
        if (WindowsShown()) {
            // While the active window is modal, neither the minimized bar nor other windows are
            // searched. A press outside it notifies the observer and still continues to the
            // hand-over below.
            if (activeWindow && IsWindowModal(activeWindow.Get())) {
                if (!ContainsPoint(*activeWindow, m) && activeWindow->observer) {
                    activeWindow->observer->OnWindowDeactivated(activeWindow);
                }
                pressPosition = m;
            } else {
                for (TTreeIterator<TMinimizedMap> it(minimizedWindows); !it.IsEnd(); it.Advance()) {
                    const CWindowMinimized& record = (*it).value;
                    if (IsPointInRect(record.buttonPosition, record.buttonSize, m)) {
                        // Copied out of the map because restoring the window may remove its
                        // record; the immediate return also avoids advancing the iterator after
                        // such a change.
                        const Ptr<CUIWindow> window = (*it).key;
                        window->SetMinimized(false);
                        window->SetActive(true, true);
                        return true;
                    }
                }
                pressPosition = m;
                handOver = false;
                // The last entry is the topmost, so the first hit wins where windows overlap. With
                // three windows i takes 2, 1, 0; an empty order skips the loop.
                for (uint32_t i = windowOrder.Count(); i-- > 0;) {
                    const Ptr<CUIWindow> window = windowOrder[i];
                    if (ContainsPoint(*window, m)) {
                        if (window != activeWindow) {
                            window->SetActive(true, true);
                        }
                        handOver = true;
                        break;
                    }
                }
                // A press on empty space clears the activation and reports the press as not taken.
                if (!handOver) {
                    if (activeWindow) {
                        const Ptr<CUIWindow> previous = activeWindow;
                        previous->SetActive(false, true);
                    }
                    activeWindow.Release();
                    return false;
                }
            }
        }
    } else {
        // A release ends the resize and still falls through, so the active window sees the button
        // go up.
        resizing = false;
    }
    // Checked again because the callbacks above may have changed the active window.
    if (!activeWindow) {
        return false;
    }
    const Ptr<CUIWindow> window = activeWindow;
    // The window gets coordinates relative to its own corner: a pointer at (120, 80) over a window
    // at (100, 50) arrives as (20, 30).
    if (window->OnMouseButton({m.x - window->position.x, m.y - window->position.y}, leftButtonDown)) {
        return true;
    }
    if (window->animatixHandle != -1) {
        return GetUIWindowFrames().OnMouseKey(window->animatixHandle, code, down);
    }
    return false;
}

bool CUIFormsManager::OnMouseMove(float x, float y) {
    ShellTrace("CUIFormsManager::OnMouseMove", (std::to_string(int(x)) + " " + std::to_string(int(y))).c_str());
    if (!enabled) {
        return false;
    }
    if (HitTestMenus({x, y})) {
        return true;
    }
    if (!activeWindow || !activeWindow->container || !UIFormsManagerInputLocal::WindowsShown()) {
        return false;
    }
    const Ptr<CUIWindow> window = activeWindow;
    // During a drag the cursor keeps the stored direction, as the pointer may leave the grip zone.
    SetResizeCursor(resizing ? resizeDirection : GetResizeDirection({x, y}));
    if (resizing) {
        Vec2 newPosition = resizeWindowPosition;
        Vec2 newSize = resizeWindowSize;
        const float dx = x - resizeMouseStart.x;
        const float dy = y - resizeMouseStart.y;
        if (resizeDirection.x > 0.0f) {
            newSize.x = resizeWindowSize.x + dx;
        } else if (resizeDirection.x < 0.0f) {
            // Dragging the left edge moves the position and changes the width by opposite amounts,
            // so the right edge stays put: x 100 and width 200 with dx -30 become x 70 and width
            // 230, both ending at 300.
            newPosition.x = resizeWindowPosition.x + dx;
            newSize.x = resizeWindowSize.x - dx;
        }
        if (resizeDirection.y > 0.0f) {
            newSize.y = resizeWindowSize.y + dy;
        } else if (resizeDirection.y < 0.0f) {
            newPosition.y = resizeWindowPosition.y + dy;
            newSize.y = resizeWindowSize.y - dy;
        }
        // The position follows only when SetSize returns true; otherwise a refused size would make
        // the window slide along with the pointer.
        if (window->SetSize(newSize.x, newSize.y)) {
            window->position = newPosition;
            window->autoPlace = false;
        }
        return false;
    }
    // The second argument is the distance from the last recorded press, and is passed whether or
    // not the button is still down.
    if (window->OnMouseMove({x, y}, {x - pressPosition.x, y - pressPosition.y})) {
        return true;
    }
    if (window->animatixHandle != -1) {
        return GetUIWindowFrames().UpdateHover(window->animatixHandle, x, y);
    }
    return false;
}

Vec2 CUIFormsManager::GetResizeDirection(Vec2 m) const {
    using UIFormsManagerInputLocal::kResizeGrip;
    if (!activeWindow || !(activeWindow->styleFlags & UIWS_RESIZABLE)) {
        return {0.0f, 0.0f};
    }
    const float left = activeWindow->position.x;
    const float top = activeWindow->position.y;
    const float right = left + activeWindow->size.x;
    const float bottom = top + activeWindow->size.y;
    Vec2 direction{0.0f, 0.0f};
    // The side edges count only within the window's exact height, and the top and bottom only
    // within its exact width. For a window at (100, 50) sized 200 by 100, (299, 149) gives (1, 1),
    // (302, 100) gives (1, 0) and (302, 152) gives (0, 0).
    if (m.y >= top && m.y <= bottom) {
        if (m.x >= left - kResizeGrip && m.x <= left + kResizeGrip) {
            direction.x = -1.0f;
        } else if (m.x >= right - kResizeGrip && m.x <= right + kResizeGrip) {
            direction.x = 1.0f;
        }
    }
    if (m.x >= left && m.x <= right) {
        if (m.y >= top - kResizeGrip && m.y <= top + kResizeGrip) {
            direction.y = -1.0f;
        } else if (m.y >= bottom - kResizeGrip && m.y <= bottom + kResizeGrip) {
            direction.y = 1.0f;
        }
    }
    return direction;
}
