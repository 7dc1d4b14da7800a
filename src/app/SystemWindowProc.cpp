// The game window's procedure: window variables, activation and closing, keys and mouse buttons into the
// input ring; and the message pump that runs it.
#include "app/System.h"

#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/ScanCodes.h"
#include "app/ShellSteps.h"
#include "console/CVarTable.h"
#include "menus/GameMenuManager.h"
#include "platform/os/QuitSignals.h"
#include "platform/window/VirtualKeys.h"
#include "render/Renderer.h"

namespace SystemWindowProcLocal {

using iq::window::EPlatformMessage;
using iq::window::ESizeKind;
using iq::window::SPlatformMessage;

// Key codes of the mouse buttons and the wheel.
constexpr int32_t kKeyMouseLeft = 164;
constexpr int32_t kKeyMouseRight = 166;
constexpr int32_t kKeyMouseMiddle = 167;
constexpr int32_t kKeyMouse4 = 168;
constexpr int32_t kKeyMouse5 = 169;
constexpr int32_t kKeyMouseWheelDown = 170;
constexpr int32_t kKeyMouseWheelUp = 171;

// The stereo driver's separation word is scaled to 0..1.
constexpr float kStereoSeparationScale = 1.5259022e-05f;

bool IsVirtualKey(int32_t key) { return key >= 0 && key <= 255; }

// Where the platform says a free pointer is, the input manager has it at once: input thrown away or held back
// (the start-up, a video) must not lose the pointer's place. A move tells the UI, as the user's own would. A
// zero position is taken as no position, as it is no movement.
void PlaceFreePointer(CInputManager& input, CMouseCapture& capture, int32_t x, int32_t y) {
    if (capture.m_captured || (x == 0 && y == 0)) {
        return;
    }
    input.m_cursorX = float(x);
    input.m_cursorY = float(y);
    capture.OnMouseMove(x, y);
}

}  // namespace SystemWindowProcLocal

bool CSystem::WindowProc(const iq::window::SPlatformMessage& message) {
    using namespace SystemWindowProcLocal;
    namespace WindowKeys = iq::window;

    switch (message.kind) {
        case EPlatformMessage::Create:
            m_windowCreated = true;
            break;

        case EPlatformMessage::Destroy:
            m_windowCreated = false;
            break;

        case EPlatformMessage::Move:
            if (r_fullscreen.GetInt() == 0) {
                // The variables keep the outer window's corner; the message gives the client area's.
                iq::window::SPlatformRect insets = Platform().GetFrameInsets();
                r_win_pos_x.TrySetInt(message.a - insets.left);
                r_win_pos_y.TrySetInt(message.b - insets.top);
                if (m_active) {
                    MouseCapture().m_captureWanted = true;
                }
            }
            MouseCapture().UpdateWindowCenter();
            break;

        case EPlatformMessage::Size:
            switch (ESizeKind(message.a)) {
                case ESizeKind::Restored:
                case ESizeKind::Maximised:
                    if (r_fullscreen.GetInt() == 0) {
                        r_win_width.TrySetInt(message.b);
                        r_win_height.TrySetInt(message.c);
                        NotifyShellStepFlag(EShellStep::ApplyVideoMode, true);
                        g_renderer->ApplyVideoMode(true);
                    }
                    m_minimised = false;
                    m_mouseButtonsSwapped = Platform().MouseButtonsSwapped();
                    break;
                case ESizeKind::Minimised:
                case ESizeKind::MaxHide:
                    m_minimised = true;
                    break;
                case ESizeKind::MaxShow:
                    break;
            }
            break;

        case EPlatformMessage::Activate:
            OnActivate(message.a != 0, message.b != 0);
            break;

        case EPlatformMessage::Close:
        case EPlatformMessage::Quit:
            Quit(false);
            break;

        case EPlatformMessage::SetCursor:
            if (m_gameCursor != 0) {
                Platform().SetCursor(m_gameCursor);
                return true;
            }
            break;

        // Raw deltas only steer the captured view. A free pointer is placed by the position its own move message
        // carries: the system's answer to "where is the cursor now" can lag behind the user's moves for seconds,
        // and a click would then land where the pointer was.
        case EPlatformMessage::RawMouse:
            if (s_mouse_raw_input.GetInt() != 0 && MouseCapture().m_captured) {
                MouseCapture().OnMouseInput(true, message.a, message.b);
            }
            break;

        case EPlatformMessage::MouseMove:
            // Where the pointer only is places a free pointer; mouse look takes moves by the user.
            if (message.c != 0) {
                PlaceFreePointer(InputManager(), MouseCapture(), message.a, message.b);
                break;
            }
            if (s_mouse_raw_input.GetInt() == 0 || !MouseCapture().m_captured) {
                MouseCapture().OnMouseMove(message.a, message.b);
            }
            break;

        case EPlatformMessage::KeyDown: {
            int32_t virtualKey = message.a;
            // The keyboard's own auto-repeat is ignored: one press until the release.
            if (!IsVirtualKey(virtualKey) || m_keyDown[virtualKey] != 0) {
                break;
            }
            m_keyDown[virtualKey] = 1;
            PushInputEvent(CInputEvent::KEY, ScanCodeToKey(MakeKeyMessageLParam(message.b), virtualKey), 1, virtualKey);
            break;
        }

        case EPlatformMessage::KeyUp: {
            int32_t virtualKey = message.a;
            // A release whose press was never queued (held when the window got focus) is not passed on.
            if (!IsVirtualKey(virtualKey) || m_keyDown[virtualKey] == 0) {
                break;
            }
            m_keyDown[virtualKey] = 0;
            PushInputEvent(CInputEvent::KEY, ScanCodeToKey(MakeKeyMessageLParam(message.b), virtualKey), 0, virtualKey);
            break;
        }

        case EPlatformMessage::Char:
            PushInputEvent(CInputEvent::CHARACTER, message.a, 0, 0);
            break;

        case EPlatformMessage::MouseButton: {
            // The code follows the message's button; `extra` names the physical button.
            int32_t value = message.b != 0 ? 1 : 0;
            // A press acts where the pointer is, also when no move told the game of it (left still since the start).
            if (value != 0) {
                PlaceFreePointer(InputManager(), MouseCapture(), message.c, message.d);
            }
            switch (message.a) {
                case WindowKeys::VK_LBUTTON:
                    PushInputEvent(CInputEvent::KEY, kKeyMouseLeft, value,
                                   m_mouseButtonsSwapped ? WindowKeys::VK_RBUTTON : WindowKeys::VK_LBUTTON);
                    break;
                case WindowKeys::VK_RBUTTON:
                    PushInputEvent(CInputEvent::KEY, kKeyMouseRight, value,
                                   m_mouseButtonsSwapped ? WindowKeys::VK_LBUTTON : WindowKeys::VK_RBUTTON);
                    break;
                case WindowKeys::VK_MBUTTON:
                    PushInputEvent(CInputEvent::KEY, kKeyMouseMiddle, value, WindowKeys::VK_MBUTTON);
                    break;
                case WindowKeys::VK_XBUTTON1:
                    PushInputEvent(CInputEvent::KEY, kKeyMouse4, value, WindowKeys::VK_XBUTTON1);
                    break;
                case WindowKeys::VK_XBUTTON2:
                    PushInputEvent(CInputEvent::KEY, kKeyMouse5, value, WindowKeys::VK_XBUTTON2);
                    break;
                default:
                    break;
            }
            break;
        }

        case EPlatformMessage::MouseWheel: {
            // One press and release per message, whatever the number of notches.
            int32_t key = message.a < 0 ? kKeyMouseWheelDown : kKeyMouseWheelUp;
            PushInputEvent(CInputEvent::KEY, key, 1, 0);
            PushInputEvent(CInputEvent::KEY, key, 0, 0);
            break;
        }

        case EPlatformMessage::DeviceChange:
            Gamepad().Detect(true);
            break;

        case EPlatformMessage::StereoNotify: {
            bool enable = message.a != 0;
            r_stereo_enable.SetInt(enable ? 1 : 0);
            r_stereo_separation.SetFloat(float(message.b & 0xFFFF) * kStereoSeparationScale);
            NotifyShellStepFlag(EShellStep::SetStereoActive, enable);
            g_renderer->UpdateStereoActivation(enable ? 1 : 0);
            // The video options page shows the switch; tell it to refresh.
            CGameMenuManager& menus = GetGameMenuManager();
            if (menus.GetCurrentMenuName() == String("options/video")) {
                menus.PostEventToCurrentMenuWindow(String("r_stereo_enable"));
            }
            break;
        }

        default:
            break;
    }
    return false;
}

void CSystem::PumpMessages() {
    // Ctrl-C or SIGTERM end the run as the "quit" command does, with a window or without; the window's own
    // Quit message (the session ends) asks first.
    if (iq::os::TakeQuitSignal() != 0) {
        Quit(true);
    }
    iq::window::SPlatformMessage message;
    while (Platform().NextMessage(message)) {
        if (message.kind == iq::window::EPlatformMessage::Quit) {
            // Quitting only clears the running flag; the queue is still emptied.
            Quit(false);
            continue;
        }
        WindowProc(message);
    }
}
