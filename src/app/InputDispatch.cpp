// Per-frame input: draining the input ring, routing keys and mouse moves, the per-frame step and the look.
#include "ai/Agent.h"
#include "animatix/AnimatixManager.h"
#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/InputSteering.h"
#include "app/MouseCapture.h"
#include "app/PlayerScript.h"
#include "app/ShellSteps.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "console/Console.h"
#include "menus/CatchKey.h"
#include "menus/GameMenuManager.h"
#include "script/host/ScriptNames.h"
#include "ui/UIFormsManager.h"
#include "world/World.h"

#include <cstring>

namespace InputDispatchLocal {

const CInputDispatchSteering* g_steering = nullptr;

// A left or right button event at the cursor for the 2D animations; true when taken.
bool AnimatixOnMouseButton(int32_t code, bool down) {
    NotifyShellStep(EShellStep::AnimatixMouseButton, down ? "1" : "0");
    const bool taken = GetAnimatixManager().OnMouseKey(down, code);
    return taken || (g_steering && g_steering->animatixTakesButtons);
}

// The cursor position for the 2D animations; true when taken.
bool AnimatixOnMouseMove(float x, float y) {
    NotifyShellStepPoint(EShellStep::AnimatixMouseMove, x, y);
    GetAnimatixManager().OnMouseMove(x, y);
    return g_steering && g_steering->animatixTakesMoves;
}

// The console's scroll bar follows the pointer while it is dragged; true when taken.
bool ConsoleOnMouseMove(float x, float y) {
    NotifyShellStepPoint(EShellStep::ConsoleMouseMove, x, y);
    const bool dragged = g_console.UpdateScrollDrag(x, y);
    return dragged || (g_steering && g_steering->consoleTakesMoves);
}

// Loading states of the menu manager.
constexpr int32_t kLoadingNone = 0;
constexpr int32_t kLoadingFinishedWaiting = 3;
// The loading screen kind that does not wait for a key.
constexpr int32_t kLoadingScreenNoWait = 4;
// Frames of held-back player input after the player becomes active.
constexpr int32_t kInputHoldFrames = 2;
// Key repeat: the first repeat after half a second, then ten a second.
constexpr float kFirstRepeatSeconds = 0.5f;
constexpr float kNextRepeatSeconds = 0.1f;
constexpr int32_t kPadVirtualKey = -1;
constexpr float kPi = 3.14159265358979f;

// Keys that the menus see repeated while held.
bool IsMenuRepeatKey(int code) {
    return (code >= KEY_ARROW_UP && code <= KEY_ARROW_RIGHT) || code == KEY_ENTER || code == KEY_SPACE;
}

}  // namespace InputDispatchLocal

void SetInputDispatchSteering(const CInputDispatchSteering* steering) { InputDispatchLocal::g_steering = steering; }

void CSystem::ProcessInputEvents() {
    using namespace InputDispatchLocal;
    CInputManager& input = InputManager();
    const bool active =
        m_pauseFlags == 0 &&
        CallPlayerScript(EPlayerScriptTable::ScriptWorld, ScriptNames::IsPlayerActive, nullptr, 0).IsTrue();
    if (!active) {
        input.m_inputHoldCounter = kInputHoldFrames;
    } else if (input.m_inputHoldCounter > 0) {
        --input.m_inputHoldCounter;
    }

    const bool discard = m_discardEvents;
    m_discardEvents = false;
    for (;;) {
        const CInputEvent event = FetchInputEvent();
        if (event.type == CInputEvent::NONE) {
            break;
        }
        if (discard) {
            continue;
        }
        switch (event.type) {
            case CInputEvent::KEY:
                DispatchKeyEvent(input, event.code, event.value != 0, event.extra);
                break;
            case CInputEvent::CHARACTER:
                // Typing while the right button steers the view would land in whatever is under the cursor.
                if (m_inputBlocked || input.IsKeyHeld(KEY_MOUSE_RIGHT)) {
                    break;
                }
                if (!g_console.HandleChar(event.code)) {
                    GetUIFormsManager().OnChar(event.code);
                }
                break;
            case CInputEvent::MOUSE_MOVE:
                DispatchMouseMove(input, float(event.code), float(event.value));
                break;
            default:
                break;
        }
    }
}

void CSystem::DispatchKeyEvent(CInputManager& input, int32_t code, bool down, int32_t extra) {
    using namespace InputDispatchLocal;
    code &= 0xFF;
    CGameMenuManager& menus = GetGameMenuManager();
    int32_t loadingKind = 0;
    const int32_t loadingState = menus.GetLoadingThreadState(&loadingKind);
    if (loadingState == kLoadingFinishedWaiting && loadingKind != kLoadingScreenNoWait) {
        if (down) {
            m_keyPressedAtPrompt[code] = 1;
            m_keysPressedAtPrompt = true;
        } else if (m_keyPressedAtPrompt[code] != 0) {
            std::memset(m_keyPressedAtPrompt, 0, sizeof(m_keyPressedAtPrompt));
            m_keysPressedAtPrompt = false;
            menus.ContinueAfterLoading();
        }
        return;
    }
    if (m_keysPressedAtPrompt) {
        // A prompt left some other way (the pad, an unattended run) leaves no press behind for the next one.
        std::memset(m_keyPressedAtPrompt, 0, sizeof(m_keyPressedAtPrompt));
        m_keysPressedAtPrompt = false;
    }
    if (loadingState == kLoadingNone && IsVideoPlaying()) {
        if (!down) {
            menus.OnLoadingScreenInput();
        }
        return;
    }
    if (m_inputBlocked) {
        return;
    }
    if (down && input.m_keyCatcher != nullptr) {
        // The keys page binds keyboard and mouse keys; of the pad only Escape (Back) reaches it.
        if (extra == kPadVirtualKey && code != KEY_ESCAPE) {
            return;
        }
        if (input.m_keyCatcher->OnKeyCaught(code, extra)) {
            return;
        }
    }

    const bool consoleWants = g_console.AcceptsKey(code);
    const bool isMouseButton = code == KEY_MOUSE_LEFT || code == KEY_MOUSE_RIGHT;
    CUIFormsManager& ui = GetUIFormsManager();
    const bool uiWants = !input.IsKeyHeld(KEY_MOUSE_RIGHT) && ui.WantsKey(code);
    const int modifiers = input.GetModifierSet(code);

    // The key state follows every event, whoever takes it, and a due release command runs first.
    CInputManager::CKeyState& state = input.GetKeyState(code);
    const bool freshPress = down && !state.held;
    state.held = down;
    state.virtualKey = extra;
    if (down) {
        ++state.repeatCount;
    } else {
        state.repeatCount = 0;
        state.repeatTimer = 0.0f;
        input.RunReleaseBinding(code, modifiers);
    }

    if (consoleWants && g_console.HandleKey(code, down)) {
        return;
    }
    if (uiWants && ui.OnKey(code, down)) {
        return;
    }
    if (isMouseButton && AnimatixOnMouseButton(code, down)) {
        return;
    }
    if (!freshPress) {
        return;
    }
    // The right button over a free cursor starts mouse look rather than the second attack.
    if (code == KEY_MOUSE_RIGHT && !MouseCapture().m_captured) {
        return;
    }
    input.RunPressBindings(code, modifiers);
}

void CSystem::DispatchMouseMove(CInputManager& input, float x, float y) {
    if (m_inputBlocked) {
        return;
    }
    CMouseCapture& capture = MouseCapture();
    if (capture.m_cursorHiddenForPad) {
        capture.HideCursorForPad(false);
    }
    if (capture.m_captured) {
        if (input.m_rightButtonCapture && !input.IsKeyHeld(KEY_MOUSE_RIGHT)) {
            input.m_rightButtonCapture = false;
            capture.m_captured = false;
            capture.UpdateMouseCapture();
            return;
        }
        input.m_mouseLookX += x;
        input.m_mouseLookY += y;
        input.m_cursorX = -1.0f;
        input.m_cursorY = -1.0f;
        return;
    }
    if (input.IsKeyHeld(KEY_MOUSE_RIGHT)) {
        if (!input.m_rightButtonCapture) {
            input.m_rightButtonCapture = true;
            capture.m_captured = true;
            capture.UpdateMouseCapture();
        }
        return;
    }
    input.m_cursorX = x;
    input.m_cursorY = y;
    if (InputDispatchLocal::ConsoleOnMouseMove(x, y) || GetUIFormsManager().OnMouseMove(x, y)) {
        return;
    }
    InputDispatchLocal::AnimatixOnMouseMove(x, y);
}

void CSystem::UpdateInputFrame() {
    using namespace InputDispatchLocal;
    CInputManager& input = InputManager();
    Gamepad().UpdateFrame();

    // Releases that never arrived (focus lost while a key was held); routed in the next frame.
    iq::window::IPlatform& platform = Platform();
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
        const CInputManager::CKeyState& state = input.GetKeyState(code);
        if (!state.held || state.virtualKey == 0) {
            continue;
        }
        if (platform.GetAsyncKeyState(state.virtualKey) == 0) {
            PushInputEvent(CInputEvent::KEY, code, 0, state.virtualKey);
            if (state.virtualKey >= 0 && state.virtualKey <= 255) {
                m_keyDown[state.virtualKey] = 0;
            }
        }
    }

    if (g_console.IsOpen()) {
        return;
    }

    int32_t menuStackSize = -1;  // asked once, and only when a menu key repeats
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
        CInputManager::CKeyState& state = input.GetKeyState(code);
        if (state.repeatCount <= 0) {
            continue;
        }
        state.repeatTimer += m_realFrameTime;
        const float period = state.repeatCount == 1 ? kFirstRepeatSeconds : kNextRepeatSeconds;
        if (state.repeatTimer < period) {
            continue;
        }
        const String& plain = input.GetKeyBindings(code).plain[input.GetModifierSet(code) & 7];
        if (!plain.IsEmpty()) {
            CCommands::ExecuteString(plain);
        }
        state.repeatTimer = 0.0f;
        if (IsMenuRepeatKey(code)) {
            if (menuStackSize < 0) {
                menuStackSize = GetGameMenuManager().GetMenuStackSize();
            }
            if (menuStackSize > 0) {
                PushInputEvent(CInputEvent::KEY, code, 1, state.virtualKey);
            }
        }
    }

    input.UpdateLook(m_pauseFlags, m_realFrameTime, Gamepad().m_lookYaw, Gamepad().m_lookPitch);
    input.UpdateMovementVector();

    if (input.m_playerAgentId != 0 && input.m_playerAgentId != -1) {
        CAgent* agent = g_world ? g_world->FindAgent(input.m_playerAgentId) : nullptr;
        if (agent != nullptr && agent->movement != nullptr) {
            agent->movement->ApplyInput(input.GetPlayerControls());
        }
    }
}

void UpdateInputFrame() { GetSystem().UpdateInputFrame(); }

void CInputManager::UpdateLook() {
    const CSystem& system = GetSystem();
    UpdateLook(system.m_pauseFlags, system.m_realFrameTime, GetGamepad().m_lookYaw, GetGamepad().m_lookPitch);
}

void CInputManager::UpdateLook(uint32_t pauseFlags, float realFrameTime, float padYaw, float padPitch) {
    using namespace InputDispatchLocal;
    if (m_inputHoldCounter > 0) {
        m_lookPitch = 0.0f;
        m_lookYaw = 0.0f;
        m_lookRoll = 0.0f;
        m_mouseLookX = 0.0f;
        m_mouseLookY = 0.0f;
        return;
    }
    float sensitivity = s_mouse_sensitivity.GetFloat();
    if (sensitivity == 0.0f) {
        sensitivity = 0.1f;  // the lowest setting, never "off"
    }
    const float mouseScale = sensitivity * 0.1f * kPi / 180.0f;
    const float keyScale = m_lookSpeedScale * realFrameTime * kPi / 2.0f;
    const auto held = [this](int action) { return m_actions[action].held ? 1.0f : 0.0f; };
    const float yaw =
        keyScale * held(ACTION_ROTATE_LEFT) - keyScale * held(ACTION_ROTATE_RIGHT) - mouseScale * m_mouseLookX + padYaw;
    const float pitch =
        keyScale * held(ACTION_LOOK_UP) - mouseScale * m_mouseLookY - keyScale * held(ACTION_LOOK_DOWN) + padPitch;
    const bool gameplayPaused = (pauseFlags & ~uint32_t(CSystem::PAUSE_DEBUG)) != 0;
    if (!gameplayPaused ||
        CallPlayerScript(EPlayerScriptTable::ScriptWorld, ScriptNames::IsCameraFree, nullptr, 0).IsTrue()) {
        m_lookPitch = pitch;
        m_lookYaw = yaw;
        m_lookRoll = 0.0f;
    }
    m_mouseLookX = 0.0f;
    m_mouseLookY = 0.0f;
}
