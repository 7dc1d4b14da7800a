// The game pad's per-frame mapping: the loading screen, menus (keys and characters) and play (movement,
// look, aim assistance and the action commands).
#include <cmath>

#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/KeyCodes.h"
#include "app/MouseCapture.h"
#include "app/PlayerScript.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "console/Console.h"
#include "menus/GameMenuManager.h"
#include "render/Renderer.h"
#include "ui/UIFormsManager.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace GamepadFrameLocal {

using namespace iq::pad;

constexpr int32_t kLoadingNone = 0;
constexpr int32_t kLoadingFinishedWaiting = 3;
// A loading kind, unlike the two states above: it is compared with the value GetLoadingThreadState
// writes through its pointer.
constexpr int32_t kLoadingScreenNoWait = 4;
constexpr int32_t kInitStateComplete = 5;
// Stick deflection that makes arrow keys in menus, and their repeat period.
constexpr float kMenuStickThreshold = 0.8f;
constexpr float kMenuStickRepeatSeconds = 0.25f;
constexpr float kHolsteredLookScale = 0.5f;
constexpr float kLookEpsilon = 1e-7f;
// A screen point at or below this is "no target".
constexpr float kNoAimPoint = -1000.0f;

constexpr uint32_t kDpadMasks = PAD_DPAD_UP | PAD_DPAD_DOWN | PAD_DPAD_LEFT | PAD_DPAD_RIGHT;

// sign × (ratio × a + (1 − ratio) × a^power) × sensitivity × speed × frame time × scale; tiny values raw.
float LookCurve(float raw, float ratio, float power, float sensitivity, float speed, float frameTime, float scale) {
    // Example: raw 0.5 with ratio 0.5 and power 2 gives 0.5 × 0.5 + 0.5 × 0.25 = 0.375 before the
    // speed factors. Full deflection gives 1 for any ratio and power, so these two shape the curve
    // without changing the top speed.
    const float a = std::fabs(raw);
    if (a <= kLookEpsilon) {
        // Keeps a centred stick at 0 whatever the power is: with power 0, pow(0, 0) is 1 and the
        // view would turn by itself.
        return raw;
    }
    const float sign = raw < 0.0f ? -1.0f : 1.0f;
    return sign * (ratio * a + (1.0f - ratio) * std::pow(a, power)) * sensitivity * speed * frameTime * scale;
}

}  // namespace GamepadFrameLocal

void CGamepad::UpdateFrame() {
    using namespace GamepadFrameLocal;
    CSystem& system = System();
    CGameMenuManager& menus = GetGameMenuManager();
    // Set before the early return, so the menus also learn that the pad is gone.
    menus.m_padConnected = m_connected;
    if (!m_connected) {
        return;
    }

    int32_t loadingKind = 0;
    const int32_t loadingState = menus.GetLoadingThreadState(&loadingKind);
    // The finished loading screen waits for a press. The frame ends here with or without one, so
    // the press that continues is not also mapped to a key or an action.
    if (loadingState == kLoadingFinishedWaiting && loadingKind != kLoadingScreenNoWait) {
        if (AnyButtonPressed()) {
            menus.ContinueAfterLoading();
        }
        return;
    }
    if (loadingState == kLoadingNone && IsVideoPlaying()) {
        if (AnyButtonPressed()) {
            menus.OnLoadingScreenInput();
        }
        return;
    }
    // Presses made while this gate is shut are not replayed later: the polls go on and their edges
    // pass.
    if (system.m_initState.load() < kInitStateComplete || loadingState != kLoadingNone || system.m_inputBlocked) {
        return;
    }

    const bool menu = menus.GetMenuStackSize() > 0;
    // Keys pressed on the other side of the menus would otherwise stay held there.
    using TStateIterator = TMapIterator<int32_t, CState, TaggedAllocator<MEMTAG_MAP>>;
    // Example: D-pad up is held while the menu closes. Its state has pressedInMenu true and menu
    // is now false, so the key goes up here. When the button is let go later, held is already
    // false and no second release is sent.
    for (TStateIterator it(m_buttonStates); !it.IsEnd(); it.Advance()) {
        CState& state = it->value;
        if (state.held && state.pressedInMenu != menu) {
            state.held = false;
            SendKey(state.code, false);
        }
    }

    if (!StateUnchanged()) {
        system.MouseCapture().HideCursorForPad(true);
        system.m_lastInputTime = system.m_runningTime;
    }

    if (menu) {
        UpdateMenuFrame();
    } else {
        UpdatePlayFrame();
    }
}

void CGamepad::UpdateMenuFrame() {
    using namespace GamepadFrameLocal;
    // The repeat times hold the moment of the last key. With the stick pushed at 10.0 s a key goes
    // out at once, none at 10.1 s, and the next from 10.25 s on. Each axis keeps its own time, so
    // a diagonal push makes keys on both.
    const float now = float(System().m_runningTime);
    if (std::fabs(m_leftStick.x) > kMenuStickThreshold) {
        if (now - m_stickRepeatX >= kMenuStickRepeatSeconds) {
            m_stickRepeatX = now;
            SendKeyOrChar(m_leftStick.x < 0.0f ? KEY_ARROW_LEFT : KEY_ARROW_RIGHT);
        }
    } else {
        // Back inside the threshold the time returns to 0, so the next push sends its key without
        // waiting for the repeat period.
        m_stickRepeatX = 0.0f;
    }
    if (std::fabs(m_leftStick.y) > kMenuStickThreshold) {
        if (now - m_stickRepeatY >= kMenuStickRepeatSeconds) {
            m_stickRepeatY = now;
            SendKeyOrChar(m_leftStick.y > 0.0f ? KEY_ARROW_UP : KEY_ARROW_DOWN);
        }
    } else {
        m_stickRepeatY = 0.0f;
    }

    // The flag picks the mode: true sends one click per press, false keeps the key down as long as
    // the button, which the D-pad directions need to be seen as held.
    ProcessButton(KEY_SPACE, PAD_A, true);
    ProcessButton(KEY_ESCAPE, PAD_B, true);
    ProcessButton(KEY_ARROW_UP, PAD_DPAD_UP, false);
    ProcessButton(KEY_ARROW_DOWN, PAD_DPAD_DOWN, false);
    ProcessButton(KEY_ARROW_LEFT, PAD_DPAD_LEFT, false);
    ProcessButton(KEY_ARROW_RIGHT, PAD_DPAD_RIGHT, false);
    ProcessButton(KEY_ESCAPE, PAD_BACK, true);
    ProcessButton(KEY_ESCAPE, PAD_START, true);
    // Repeated each menu frame, so a vibration started in play does not run on behind a menu.
    SetVibration(0.0f, 0.0f);
}

void CGamepad::UpdatePlayFrame() {
    using namespace GamepadFrameLocal;
    CSystem& system = System();
    const bool buttonsSwapped = s_pad_layout_buttons.GetInt() != 0;
    const bool sticksSwapped = s_pad_layout_sticks.GetInt() != 0;
    // From here on the code works with roles, not with physical triggers and sticks. The button
    // layout swaps the triggers and the shoulder buttons together; the stick layout is independent
    // of it.
    const float primary = buttonsSwapped ? m_current.leftTrigger : m_current.rightTrigger;
    const float secondary = buttonsSwapped ? m_current.rightTrigger : m_current.leftTrigger;
    const Vec2 lookStick = sticksSwapped ? m_leftStick : m_rightStick;
    const Vec2 moveStick = sticksSwapped ? m_rightStick : m_leftStick;

    const bool holstered = CallPlayerScript(EPlayerScriptTable::ScriptWorld, "IsWeaponHolstered", nullptr, 0).IsTrue();
    float lookScale = 1.0f;
    if (holstered) {
        lookScale = kHolsteredLookScale;
    } else {
        // The world camera's field-of-view multiplier: 1 normally, below 1 while zoomed in.
        const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
        // Without a world or a camera the look speed stays unscaled. A multiplier of 0.4 slows the
        // look to 40%; values of 1 and above change nothing.
        const float fov = camera ? camera->m_fovMultiplier : 1.0f;
        if (fov < 1.0f) {
            lookScale = fov;
        }
    }

    const float frameTime = system.m_realFrameTime;
    // Pushing the look stick to the right gives a negative yaw. The inversion setting below
    // affects pitch only.
    const float rawYaw = -lookStick.x;
    const float rawPitch = s_pad_look_invert.GetInt() != 0 ? -lookStick.y : lookStick.y;
    // Includes the frame time, so the result is the turn for this one frame and not a rate. It is
    // assigned, not added, so nothing carries over from the frame before.
    m_lookYaw = LookCurve(rawYaw, s_pad_look_linear_ratio_x.GetFloat(), s_pad_look_pow_x.GetFloat(),
                          s_pad_look_sensitivity_x.GetFloat(), s_pad_look_speed_x.GetFloat(), frameTime, lookScale);
    m_lookPitch = LookCurve(rawPitch, s_pad_look_linear_ratio_y.GetFloat(), s_pad_look_pow_y.GetFloat(),
                            s_pad_look_sensitivity_y.GetFloat(), s_pad_look_speed_y.GetFloat(), frameTime, lookScale);

    float aimX = 0.0f;
    float aimY = 0.0f;
    // Must come after the look values, which QueryAutoAim reads in mode 2. The movement and
    // trigger flags it reads are still those of an earlier frame, as both are updated further
    // down.
    if (QueryAutoAim() && GetPlayerAutoAimPoint(aimX, aimY) && aimX > kNoAimPoint && aimY > kNoAimPoint) {
        // 0 x 0 before a video mode is applied.
        const uint32_t width = g_renderer != nullptr ? g_renderer->backBufferWidth : 0;
        const uint32_t height = g_renderer != nullptr ? g_renderer->backBufferHeight : 0;
        const float centreX = float(width) * 0.5f;
        const float centreY = float(height) * 0.5f;
        const float centreLength = std::sqrt(centreX * centreX + centreY * centreY);
        // Without a back buffer (headless) there is no screen to aim on; the ratio would be NaN.
        if (centreLength > 0.0f) {
            float dx = centreX - aimX;
            float dy = centreY - aimY;
            const float length = std::sqrt(dx * dx + dy * dy);
            // The distance as a share of half the screen diagonal. On 1920 x 1080 with the target
            // at (1260, 540), length is 300 and centreLength about 1101, so k is 0.27 and dx
            // becomes -1. Yaw drops, as with a push to the right, and the pull fades as the target
            // nears the centre.
            const float k = length / centreLength;
            // A target exactly in the centre has length 0; dividing would give NaN. Left as they
            // are, dx and dy are next to nothing and so is k.
            if (length > kLookEpsilon) {
                dx /= length;
                dy /= length;
            }
            const float speed = s_pad_autoaim_speed.GetFloat();
            // Added to the stick's own turn, so the player can still steer against the pull.
            m_lookYaw += speed * s_pad_look_sensitivity_x.GetFloat() * k * frameTime * dx;
            m_lookPitch -= speed * s_pad_look_sensitivity_y.GetFloat() * k * frameTime * dy;
        }
    }

    // Pushing the stick forward gives a negative z. No frame time is applied here, unlike for the
    // look values.
    m_movement = {moveStick.x, 0.0f, -moveStick.y};

    if (holstered) {
        // Stays 2 while A is held, so drawing the weapon then still lets the button up.
        if (m_aClickState != A_CLICK_HELD) {
            m_aClickState = A_CLICK_HOLSTERED;
        }
        if (WasPressed(PAD_A)) {
            SendKey(KEY_MOUSE_LEFT, true);
            m_aClickState = A_CLICK_HELD;
        }
        if (WasReleased(PAD_A)) {
            SendKey(KEY_MOUSE_LEFT, false);
            m_aClickState = A_CLICK_HOLSTERED;
        }
    } else {
        // The weapon was drawn during a click. The mouse button has to go up here, because the
        // later release of A takes the jump path below and sends no mouse event.
        if (m_aClickState == A_CLICK_HELD) {
            SendKey(KEY_MOUSE_LEFT, false);
        }
        m_aClickState = A_CLICK_NONE;
        // The dead zone has already been cut off, so any value above 0 is a real pull. The flag
        // makes a held trigger send "+attack" once, and the release follows when the value is back
        // at 0, that is at raw 30 or less. The flag belongs to the role: if the layout changes
        // during a pull, the other trigger reads 0 and the attack ends.
        if (primary > 0.0f) {
            if (m_primaryTriggerFlag == 0.0f) {
                CCommands::ExecuteString("+attack");
                m_primaryTriggerFlag = 1.0f;
            }
        } else if (m_primaryTriggerFlag == 1.0f) {
            CCommands::ExecuteString("-attack");
            m_primaryTriggerFlag = 0.0f;
        }
        if (secondary > 0.0f) {
            if (m_secondaryTriggerFlag == 0.0f) {
                CCommands::ExecuteString("+attack2");
                m_secondaryTriggerFlag = 1.0f;
            }
        } else if (m_secondaryTriggerFlag == 1.0f) {
            CCommands::ExecuteString("-attack2");
            m_secondaryTriggerFlag = 0.0f;
        }
        if (WasPressed(PAD_A)) {
            CCommands::ExecuteString("+jump");
            // Remembered so that OnDisconnected can send "-jump" if the pad goes away before A is
            // released.
            m_jumpHeld = true;
        }
        if (WasReleased(PAD_A)) {
            CCommands::ExecuteString("-jump");
            m_jumpHeld = false;
        }
    }

    // Outside the holster branches, so sprint works with the weapon drawn or put away.
    if (WasPressed(PAD_LEFT_THUMB)) {
        CCommands::ExecuteString("+sprint");
        m_sprintHeld = true;
    }
    if (WasReleased(PAD_LEFT_THUMB)) {
        CCommands::ExecuteString("-sprint");
        m_sprintHeld = false;
    }
    if (WasPressed(PAD_START)) {
        CCommands::ExecuteString("menu");
    }
    if (WasPressed(PAD_BACK)) {
        CCommands::ExecuteString("menu_objectives");
    }
    if (WasPressed(PAD_Y)) {
        CCommands::ExecuteString("menu_pda");
    }
    const uint32_t nextShoulder = buttonsSwapped ? PAD_LEFT_SHOULDER : PAD_RIGHT_SHOULDER;
    const uint32_t prevShoulder = buttonsSwapped ? PAD_RIGHT_SHOULDER : PAD_LEFT_SHOULDER;
    if (WasPressed(nextShoulder)) {
        CCommands::ExecuteString("weapon_mode_next");
    }
    if (WasPressed(prevShoulder)) {
        CCommands::ExecuteString("weapon_mode_prev");
    }
    // One condition for both buttons, so pressing them in the same poll selects the weapon once.
    if (WasPressed(PAD_DPAD_RIGHT) || WasPressed(PAD_B)) {
        CCommands::ExecuteString(String("select_weapon 1"));
    }
    if (WasPressed(PAD_DPAD_LEFT) || WasPressed(PAD_X)) {
        CCommands::ExecuteString(String("select_weapon 2"));
    }
    // The D-pad pair steps through the same modes as the shoulders but ignores the button layout.
    if (WasPressed(PAD_DPAD_UP)) {
        CCommands::ExecuteString("weapon_mode_next");
    }
    if (WasPressed(PAD_DPAD_DOWN)) {
        CCommands::ExecuteString("weapon_mode_prev");
    }
}

// The console comes first, and what it takes does not reach the UI. ProcessButton asks for visible
// windows, while the stick's arrow keys are offered to the UI forms regardless.
bool CGamepad::OfferCharacter(int32_t code, bool uiOnlyWhenVisible) {
    if (g_console.HandleChar(code)) {
        return true;
    }
    if (uiOnlyWhenVisible && ui_windows_visible.GetInt() == 0) {
        return false;
    }
    return GetUIFormsManager().OnChar(code);
}

void CGamepad::ProcessButton(int32_t code, uint32_t mask, bool clickMode) {
    using namespace GamepadFrameLocal;
    CSystem& system = System();
    if (clickMode) {
        if (!WasPressed(mask)) {
            return;
        }
        // With input blocked or the right mouse button held the code is not offered as a
        // character; it goes out as a plain key instead.
        const bool mayOffer = !system.m_inputBlocked && !system.InputManager().IsKeyHeld(KEY_MOUSE_RIGHT);
        if (mayOffer && OfferCharacter(code, true)) {
            return;
        }
        // Down and up go out together and no button state is stored, so a click leaves nothing for
        // ReleaseAll to undo.
        SendKey(code, true);
        SendKey(code, false);
        return;
    }

    // Keyed by button and not by key code, so buttons that share a code would keep separate
    // states.
    const int32_t key = int32_t(mask);
    if (WasPressed(mask)) {
        const CState* existing = m_buttonStates.FindValue(key);
        if (existing != nullptr && existing->held) {
            return;
        }
        // One D-pad direction at a time. With up held, a press of right is dropped, and letting go
        // of up does not bring it back: right has to be pressed anew.
        if ((mask & kDpadMasks) != 0) {
            for (uint32_t other :
                 {uint32_t(PAD_DPAD_UP), uint32_t(PAD_DPAD_DOWN), uint32_t(PAD_DPAD_LEFT), uint32_t(PAD_DPAD_RIGHT)}) {
                const CState* state = m_buttonStates.FindValue(int32_t(other));
                if (other != mask && state != nullptr && state->held) {
                    return;
                }
            }
        }
        m_buttonStates.Set(key, CState{true, true, code});
        SendKey(code, true);
        return;
    }
    if (WasReleased(mask)) {
        CState* state = m_buttonStates.FindValue(key);
        // ReleaseAll or the menu change in UpdateFrame may have released the key already; then
        // nothing more is sent. The stored code is used, so the release matches the press.
        if (state != nullptr && state->held) {
            state->held = false;
            SendKey(state->code, false);
        }
    }
}

void CGamepad::SendKeyOrChar(int32_t code) {
    CSystem& system = System();
    const bool mayOffer = !system.m_inputBlocked && !system.InputManager().IsKeyHeld(KEY_MOUSE_RIGHT);
    if (mayOffer && OfferCharacter(code, false)) {
        return;
    }
    SendKey(code, true);
    SendKey(code, false);
}

// Mode 0 or below turns the assistance off. Mode 2 grants it while the player moves, looks or
// fires, any other positive mode only while a trigger's attack is running. The scripts can refuse
// it in each mode.
bool CGamepad::QueryAutoAim() {
    const int32_t mode = s_pad_autoaim.GetInt();
    if (!m_connected || mode <= 0) {
        return false;
    }
    const bool primaryHeld = m_primaryTriggerFlag != 0.0f;
    const bool secondaryHeld = m_secondaryTriggerFlag != 0.0f;
    // In mode 2 the first argument is 1 even when the primary trigger is not pulled, so the
    // scripts are asked as if it were.
    const CInputScriptArg args[] = {{true, (mode == 2 || primaryHeld) ? 1 : 0}, {true, secondaryHeld ? 1 : 0}};
    if (!CallPlayerScript(EPlayerScriptTable::ScriptWorld, "AllowAutoAim", args, 2).IsTrue()) {
        return false;
    }
    const bool firing = primaryHeld || secondaryHeld;
    if (mode == 2) {
        // Exact tests against 0 work because the dead zones turn a resting stick into exactly 0.
        const bool inUse = m_movement.x != 0.0f || m_movement.z != 0.0f || m_lookYaw != 0.0f || m_lookPitch != 0.0f;
        return inUse || firing;
    }
    return firing;
}
