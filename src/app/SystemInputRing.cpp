// The application object's input event ring: appending with double-click detection, fetching, clearing.
#include "app/System.h"

#include <cmath>

#include "app/InputManager.h"

namespace SystemInputRingLocal {

constexpr int32_t kKeyMouseLeft = 164;         // "mouse_left"
constexpr int32_t kKeyMouseDoubleClick = 165;  // "mouse_double_click"
// Two left presses closer than this in time and space make a double click.
constexpr double kDoubleClickSeconds = 0.4;
constexpr float kDoubleClickPixels = 5.0f;

}  // namespace SystemInputRingLocal

void CSystem::PushToRing(int32_t type, int32_t code, int32_t value, int32_t extra) {
    if (m_writeCount - m_readCount >= kInputRingSize) {
        ++m_readCount;  // full: the oldest event goes
    }
    m_eventRing[m_writeCount & (kInputRingSize - 1)] = CInputEvent{type, code, value, extra};
    ++m_writeCount;
}

void CSystem::PushInputEvent(int32_t type, int32_t code, int32_t value, int32_t extra) {
    using namespace SystemInputRingLocal;
    // Key codes index 256-entry tables downstream.
    if (type == CInputEvent::KEY && (code < 0 || code > 255)) {
        return;
    }
    double now = m_runningTime;
    if (type >= CInputEvent::KEY && type <= CInputEvent::MOUSE_MOVE) {
        m_lastInputTime = now;
    }
    PushToRing(type, code, value, extra);

    if (type == CInputEvent::KEY && code == kKeyMouseLeft && value != 0) {
        double previousTime = m_lastClickTime;
        float previousX = m_lastClickX;
        float previousY = m_lastClickY;
        m_lastClickTime = now;
        m_lastClickX = InputManager().m_cursorX;
        m_lastClickY = InputManager().m_cursorY;
        if (now - previousTime < kDoubleClickSeconds) {
            float dx = m_lastClickX - previousX;
            float dy = m_lastClickY - previousY;
            if (std::sqrt(dx * dx + dy * dy) < kDoubleClickPixels) {
                PushToRing(CInputEvent::KEY, kKeyMouseDoubleClick, 1, 0);
                PushToRing(CInputEvent::KEY, kKeyMouseDoubleClick, 0, 0);
            }
            // A third quick press starts a new pair rather than making a second double click.
            m_lastClickTime = 0.0;
        }
    }
}

CInputEvent CSystem::FetchInputEvent() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_writeCount != m_readCount) {
            CInputEvent event = m_eventRing[m_readCount & (kInputRingSize - 1)];
            ++m_readCount;
            return event;
        }
        if (attempt == 0) {
            PumpMessages();
        }
    }
    return CInputEvent{};
}

void CSystem::ClearInputEvents() {
    m_readCount = m_writeCount;
    m_discardEvents = true;
}

void CSystem::SetInputBlocked(bool blocked) {
    if (blocked == m_inputBlocked) {
        return;
    }
    m_inputBlocked = blocked;
    if (!blocked) {
        ClearInputEvents();
    }
}
