// The mouse capture: taking and giving back the cursor, mouse-look mode and reading mouse movement.
#include "app/MouseCapture.h"

#include "app/ShellSteps.h"
#include "app/System.h"
#include "console/CVarTable.h"

void CMouseCapture::Attach(iq::window::IPlatform* platform, CSystem* system) {
    m_platform = platform;
    m_system = system;
}

iq::window::IPlatform& CMouseCapture::Platform() const {
    return m_platform != nullptr ? *m_platform : iq::window::GetPlatform();
}

CSystem& CMouseCapture::System() const { return m_system != nullptr ? *m_system : GetSystem(); }

// The display count loops leave the cursor hidden or shown whatever the count was before.
void CMouseCapture::HideSystemCursor() {
    while (Platform().ShowCursor(false) >= 0) {}
}

void CMouseCapture::ShowSystemCursor() {
    while (Platform().ShowCursor(true) < 0) {}
}

void CMouseCapture::Acquire() {
    if (m_captureHeld) {
        return;
    }
    m_captureHeld = true;
    UpdateMouseCapture();
}

void CMouseCapture::Release() {
    if (!m_captureHeld) {
        return;
    }
    m_captureHeld = false;
    iq::window::IPlatform& platform = Platform();
    platform.SetRelativeMouseMode(false);
    platform.ClipCursor(nullptr);
    platform.ReleaseCapture();
    ShowSystemCursor();
}

void CMouseCapture::Apply() {
    if (m_captureWanted) {
        Acquire();
    } else {
        Release();
    }
}

void CMouseCapture::UpdateWindowCenter() {
    iq::window::IPlatform& platform = Platform();
    m_windowRect = platform.GetGameWindowRect();
    m_clientRect = platform.GetGameClientRect();
    // Integer division truncates towards 0, also left of or above the primary screen.
    m_centreX = (m_windowRect.left + m_windowRect.right) / 2;
    m_centreY = (m_windowRect.top + m_windowRect.bottom) / 2;
}

void CMouseCapture::UpdateMouseCapture() {
    UpdateWindowCenter();
    iq::window::IPlatform& platform = Platform();
    if (m_captured) {
        platform.SetCursorPos(m_centreX, m_centreY);
        platform.ClipCursor(&m_windowRect);
        HideSystemCursor();
        // Raw deltas come from the platform's relative mode; without it the cursor is warped back.
        platform.SetRelativeMouseMode(s_mouse_raw_input.GetInt() != 0);
        return;
    }
    platform.SetRelativeMouseMode(false);
    platform.ClipCursor(nullptr);
    platform.SetCursor(System().m_gameCursor);
    if (ol_hide_cursor.GetInt() == 1 || m_cursorHiddenForPad) {
        HideSystemCursor();
    } else {
        ShowSystemCursor();
    }
}

void CMouseCapture::SetMouseCaptured(bool captured) {
    if (captured == m_captured) {
        return;
    }
    m_captured = captured;
    UpdateMouseCapture();
}

void CMouseCapture::HideCursorForPad(bool hidden) {
    if (hidden == m_cursorHiddenForPad) {
        return;
    }
    m_cursorHiddenForPad = hidden;
    if (m_captured) {
        return;
    }
    if (hidden) {
        HideSystemCursor();
    } else {
        ShowSystemCursor();
    }
}

void CMouseCapture::OnMouseInput(bool hasRawDelta, int32_t rawDeltaX, int32_t rawDeltaY) {
    ReadMouse(hasRawDelta, rawDeltaX, rawDeltaY, nullptr);
}

void CMouseCapture::OnMouseMove(int32_t clientX, int32_t clientY) {
    // The position the event carries, in screen coordinates like the platform's cursor position.
    const int32_t screen[2] = {m_clientRect.left + clientX, m_clientRect.top + clientY};
    ReadMouse(false, 0, 0, screen);
}

void CMouseCapture::ReadMouse(bool hasRawDelta, int32_t rawDeltaX, int32_t rawDeltaY, const int32_t* eventCursor) {
    if (!m_captureWanted) {
        return;
    }
    iq::window::IPlatform& platform = Platform();
    // The pointer's position when the event was made: asking the platform now may give a stale answer (an X
    // server under load reports the old place for seconds).
    const auto cursorPosition = [&platform, eventCursor](int32_t& x, int32_t& y) {
        if (eventCursor != nullptr) {
            x = eventCursor[0];
            y = eventCursor[1];
        } else {
            platform.GetCursorPos(x, y);
        }
    };
    int32_t x = 0;
    int32_t y = 0;
    if (m_captured) {
        if (hasRawDelta) {
            x = rawDeltaX;
            y = rawDeltaY;
            platform.SetCursorPos(m_centreX, m_centreY);
        } else {
            int32_t cursorX = 0;
            int32_t cursorY = 0;
            cursorPosition(cursorX, cursorY);
            if (cursorX == m_centreX && cursorY == m_centreY) {
                return;  // the echo of our own warp back to the centre
            }
            platform.SetCursorPos(m_centreX, m_centreY);
            x = cursorX - m_centreX;
            y = cursorY - m_centreY;
        }
        if (s_mouse_invert.GetInt() != 0) {
            y = -y;
        }
        if (s_mouse_smooth.GetInt() != 0) {
            const int32_t rawX = x;
            const int32_t rawY = y;
            x = (m_previousDeltaX + rawX) / 2;
            y = (m_previousDeltaY + rawY) / 2;
            m_previousDeltaX = rawX;
            m_previousDeltaY = rawY;
        }
    } else {
        int32_t cursorX = 0;
        int32_t cursorY = 0;
        cursorPosition(cursorX, cursorY);
        cursorX = cursorX < m_clientRect.left ? m_clientRect.left : cursorX;
        cursorX = cursorX > m_clientRect.right ? m_clientRect.right : cursorX;
        cursorY = cursorY < m_clientRect.top ? m_clientRect.top : cursorY;
        cursorY = cursorY > m_clientRect.bottom ? m_clientRect.bottom : cursorY;
        x = cursorX - m_clientRect.left;
        y = cursorY - m_clientRect.top;
    }
    // A zero position or delta is taken as no movement.
    if (x == 0 && y == 0) {
        return;
    }
    System().PushInputEvent(CInputEvent::MOUSE_MOVE, x, y, 0);
}

CMouseCapture& GetMouseCapture() {
    static CMouseCapture s_mouseCapture;
    return s_mouseCapture;
}

void RegisterRawMouseInput() {
    NotifyShellStep(EShellStep::RegisterRawInputDevices);
    // The platform reports raw mouse deltas (RawMouse) without a registration; the window procedure picks
    // them or the cursor moves by "s_mouse_raw_input".
}

void UpdateWindowCenter() { GetMouseCapture().UpdateWindowCenter(); }
void UpdateMouseCapture() { GetMouseCapture().UpdateMouseCapture(); }
void SetMouseCaptured(bool captured) { GetMouseCapture().SetMouseCaptured(captured); }
void HideCursorForPad(bool hidden) { GetMouseCapture().HideCursorForPad(hidden); }
