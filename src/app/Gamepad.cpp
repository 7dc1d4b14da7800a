// The game pad's poll, dead zones, button tests, motors and release, and the global pad.
#include "app/Gamepad.h"

#include <cmath>

#include "app/InputManager.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "core/CrashReport.h"

namespace GamepadLocal {

// In raw stick units out of 32767, so the left stick ignores about 24% of its travel and the right
// about 27%.
constexpr float kLeftStickDeadZone = 7849.0f;
constexpr float kRightStickDeadZone = 8689.0f;
constexpr float kStickMaximum = 32767.0f;
constexpr float kTriggerDeadZone = 30.0f;
constexpr float kTriggerMaximum = 255.0f;
// Compared with the converted trigger, not the raw one. A raw value of 31, one step past the dead
// zone, already gives 1/225 = 0.0044 and counts as down.
constexpr float kTriggerDownThreshold = 0.0001f;
constexpr int32_t kPadExtra = -1;

float Clamp(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

// Motor speed: clamped to 0..1 first, so a level out of range never wraps in the 16-bit speed.
uint16_t MotorSpeed(float level) { return uint16_t(Clamp(level, 0.0f, 1.0f) * 65535.0f); }

void StopGlobalPadForCrash() { SetGamepadVibration(0.0f, 0.0f); }

}  // namespace GamepadLocal

// m_connected is still false here, so SetVibration returns before it reads the console variable or
// reaches a backend. That keeps construction at static initialisation free of both.
CGamepad::CGamepad() { SetVibration(0.0f, 0.0f); }

// Reaches the backend when the pad is still connected, so an attached backend has to outlive the
// pad. Held keys are dropped without release events; call ReleaseAll first where those matter.
CGamepad::~CGamepad() {
    SetVibration(0.0f, 0.0f);
    m_buttonStates.Clear();
}

void CGamepad::Attach(CSystem* system) { m_system = system; }

void CGamepad::AttachBackend(iq::pad::IPadBackend* backend) { m_backend = backend; }

// Resolved on each call instead of being stored, so building a pad does not touch the global
// application object.
CSystem& CGamepad::System() const { return m_system != nullptr ? *m_system : GetSystem(); }

iq::pad::IPadBackend& CGamepad::Backend() const { return m_backend != nullptr ? *m_backend : iq::pad::GetPadBackend(); }

// Example for the left stick: raw 20308 gives n = 0.62 and share = 0.24, so the result is (0.62 -
// 0.24) / 0.76 = 0.5. The output starts from 0 at the edge of the dead zone, without a jump.
// deadZone must be smaller than maximum, or the division breaks down.
float CGamepad::ApplyDeadZone(float value, float deadZone, float maximum, float lowerBound) {
    using GamepadLocal::Clamp;
    // A raw -32768 divided by 32767 lands just below -1; the clamp brings it back. Triggers pass 0
    // as the lower bound because they have no negative side.
    const float n = Clamp(value / maximum, lowerBound, 1.0f);
    const float share = deadZone / maximum;
    const float r = Clamp((std::fabs(n) - share) / (1.0f - share), 0.0f, 1.0f);
    if (n > 0.0f) {
        return r;
    }
    return n < 0.0f ? -r : 0.0f;
}

void CGamepad::Detect(bool force) {
    if (!m_connected && !force) {
        return;
    }
    // Copied before the read, as the press and release tests compare the two readings. An edge
    // therefore lasts exactly until the next poll.
    m_previous = m_current;
    if (Backend().GetState(m_userIndex, m_current.raw) == iq::pad::kPadSuccess) {
        m_connected = true;
        // Button tests on the triggers use the converted values, so the conversion has to follow
        // each successful read.
        Update();
        return;
    }
    if (m_connected) {
        OnDisconnected();
    }
}

// Runs once per lost pad: Detect calls it only while m_connected is set, and it clears that flag.
// The motors are stopped through the backend directly because SetVibration does nothing once the
// flag is false.
void CGamepad::OnDisconnected() {
    ReleaseAll();
    // The last state read may hold jump or sprint; with the pad gone their release would never come.
    if (m_jumpHeld) {
        CCommands::ExecuteString("-jump");
        m_jumpHeld = false;
    }
    if (m_sprintHeld) {
        CCommands::ExecuteString("-sprint");
        m_sprintHeld = false;
    }
    m_connected = false;
    m_leftStick = {0.0f, 0.0f};
    m_rightStick = {0.0f, 0.0f};
    // With both readings blank no button test reports an edge. A button already down when the pad
    // comes back then counts as a new press.
    m_current = CPadReading{};
    m_previous = CPadReading{};
    // Sent while still connected: the motors of a pad that comes back must not run on.
    Backend().SetState(m_userIndex, 0, 0);
}

void CGamepad::Update() {
    using namespace GamepadLocal;
    const iq::pad::SPadState& raw = m_current.raw;
    m_leftStick.x = ApplyDeadZone(float(raw.thumbLX), kLeftStickDeadZone, kStickMaximum, -1.0f);
    m_leftStick.y = ApplyDeadZone(float(raw.thumbLY), kLeftStickDeadZone, kStickMaximum, -1.0f);
    m_rightStick.x = ApplyDeadZone(float(raw.thumbRX), kRightStickDeadZone, kStickMaximum, -1.0f);
    m_rightStick.y = ApplyDeadZone(float(raw.thumbRY), kRightStickDeadZone, kStickMaximum, -1.0f);
    m_current.leftTrigger = ApplyDeadZone(float(raw.leftTrigger), kTriggerDeadZone, kTriggerMaximum, 0.0f);
    m_current.rightTrigger = ApplyDeadZone(float(raw.rightTrigger), kTriggerDeadZone, kTriggerMaximum, 0.0f);
}

void CGamepad::SetVibration(float left, float right) {
    if (!m_connected) {
        return;
    }
    // Read at each call, so switching the variable off takes effect with the next vibration
    // request, not at once.
    if (s_pad_vibration.GetInt() == 0) {
        left = 0.0f;
        right = 0.0f;
    }
    Backend().SetState(m_userIndex, GamepadLocal::MotorSpeed(left), GamepadLocal::MotorSpeed(right));
}

void CGamepad::ReleaseAll() {
    using TStateIterator = TMapIterator<int32_t, CState, TaggedAllocator<MEMTAG_MAP>>;
    for (TStateIterator it(m_buttonStates); !it.IsEnd(); it.Advance()) {
        CState& state = it->value;
        if (state.held) {
            // Cleared before the event goes out, so the state already shows the key as up while
            // the event is handled.
            state.held = false;
            SendKey(state.code, false);
        }
    }
    // The flag only takes the values 0 and 1, so the exact comparison holds. "-attack" goes out
    // only if the pad itself sent "+attack".
    if (m_primaryTriggerFlag == 1.0f) {
        CCommands::ExecuteString("-attack");
    }
    if (m_secondaryTriggerFlag == 1.0f) {
        CCommands::ExecuteString("-attack2");
    }
    m_buttonStates.Clear();
    m_movement = {0.0f, 0.0f, 0.0f};
    m_lookYaw = 0.0f;
    m_lookPitch = 0.0f;
    m_primaryTriggerFlag = 0.0f;
    m_secondaryTriggerFlag = 0.0f;
    m_aClickState = A_CLICK_NONE;
}

void CGamepad::SendKey(int32_t code, bool down) {
    CSystem& system = System();
    system.DispatchKeyEvent(system.InputManager(), code, down, GamepadLocal::kPadExtra);
}

bool CGamepad::IsButtonDown(const CPadReading& state, uint32_t mask) {
    // The trigger masks are not bits of raw.buttons, so they must be handled before the bit test.
    if (mask == kMaskLeftTrigger) {
        return state.leftTrigger > GamepadLocal::kTriggerDownThreshold;
    }
    if (mask == kMaskRightTrigger) {
        return state.rightTrigger > GamepadLocal::kTriggerDownThreshold;
    }
    return (state.raw.buttons & mask) != 0;
}

bool CGamepad::WasPressed(uint32_t mask) const {
    return IsButtonDown(m_current, mask) && !IsButtonDown(m_previous, mask);
}

bool CGamepad::WasReleased(uint32_t mask) const {
    return !IsButtonDown(m_current, mask) && IsButtonDown(m_previous, mask);
}

bool CGamepad::AnyButtonPressed() const {
    using namespace iq::pad;
    static constexpr uint32_t kMasks[] = {PAD_A,
                                          PAD_B,
                                          PAD_X,
                                          PAD_Y,
                                          PAD_DPAD_UP,
                                          PAD_DPAD_DOWN,
                                          PAD_DPAD_LEFT,
                                          PAD_DPAD_RIGHT,
                                          PAD_LEFT_THUMB,
                                          PAD_RIGHT_THUMB,
                                          kMaskLeftTrigger,
                                          kMaskRightTrigger,
                                          PAD_LEFT_SHOULDER,
                                          PAD_RIGHT_SHOULDER,
                                          PAD_START,
                                          PAD_BACK};
    for (uint32_t mask : kMasks) {
        if (WasPressed(mask)) {
            return true;
        }
    }
    return false;
}

// Compares raw values, before the dead zones: one unit of stick drift inside a dead zone already
// counts as a change.
bool CGamepad::StateUnchanged() const {
    const iq::pad::SPadState& a = m_current.raw;
    const iq::pad::SPadState& b = m_previous.raw;
    return a.buttons == b.buttons && a.leftTrigger == b.leftTrigger && a.rightTrigger == b.rightTrigger &&
           a.thumbLX == b.thumbLX && a.thumbLY == b.thumbLY && a.thumbRX == b.thumbRX && a.thumbRY == b.thumbRY;
}

CGamepad& GetGamepad() {
    static CGamepad s_gamepad;
    // Initialised after s_gamepad and only once, so the crash hook is set when the pad it will
    // reach already exists.
    static const bool s_crashHookInstalled = [] {
        CrashStopGamepadVibration = &GamepadLocal::StopGlobalPadForCrash;
        return true;
    }();
    (void)s_crashHookInstalled;
    return s_gamepad;
}

void SetGamepadVibration(float left, float right) { GetGamepad().SetVibration(left, right); }

bool QueryGamepadAutoAim() { return GetGamepad().QueryAutoAim(); }
