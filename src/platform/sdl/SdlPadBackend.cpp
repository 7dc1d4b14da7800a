// Game pad 0 over SDL's game controllers: XInput's button masks, stick and trigger ranges, and motors
// that run until they are changed.
#include "platform/sdl/SdlPadBackend.h"

#include <SDL.h>

#include <string>

#include "platform/sdl/SdlSubsystems.h"

namespace SdlPadBackendLocal {

using namespace iq::pad;

// Pairs an SDL button with the bit it sets in the packed button word, so GetState can translate
// the whole pad in one loop.
struct SSdlPadButton {
    SDL_GameControllerButton sdl;
    uint16_t mask;
};

// A button that is not in this table is never reported. Several held buttons combine, since each
// row sets its own mask with OR.
constexpr SSdlPadButton kSdlPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, PAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, PAD_A},
    {SDL_CONTROLLER_BUTTON_B, PAD_B},
    {SDL_CONTROLLER_BUTTON_X, PAD_X},
    {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
};

// SDL's vertical axes point down, XInput's up; -(-32768) does not fit and becomes 32767.
int16_t UpPositive(int16_t value) { return value == -32768 ? int16_t(32767) : int16_t(-value); }

// SDL's triggers run 0..32767, XInput's 0..255.
uint8_t TriggerByte(int16_t value) {
    // Zero and negative readings count as a released trigger; a negative one would otherwise wrap
    // in the cast to an unsigned byte.
    if (value <= 0) {
        return 0;
    }
    // Half the divisor is added so the division rounds to nearest. 64 gives 0, 65 gives 1, 16384
    // gives 128 and 32767 gives exactly 255, so the result fits the byte.
    return uint8_t((int32_t(value) * 255 + 32767 / 2) / 32767);
}

}  // namespace SdlPadBackendLocal

namespace iq::sdl {

// The controller is closed before the subsystem it belongs to is stopped. The stop is skipped when
// Init never succeeded, so starts and stops stay paired.
CSdlPadBackend::~CSdlPadBackend() {
    Close();
    if (m_started) {
        StopSdlSubsystems(SDL_INIT_GAMECONTROLLER);
    }
}

// A repeated call returns true without starting the subsystem again. The error text is dropped;
// the caller learns of a failure through the result.
bool CSdlPadBackend::Init() {
    if (m_started) {
        return true;
    }
    std::string error;
    if (!StartSdlSubsystems(SDL_INIT_GAMECONTROLLER, nullptr, error)) {
        return false;
    }
    m_started = true;
    OpenFirstPresent();
    return true;
}

// Tries the device indexes in order and stops at the first that opens. A joystick that is no game
// controller, or one that fails to open, leaves m_controller null, so the loop goes on to the
// next.
void CSdlPadBackend::OpenFirstPresent() {
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count && m_controller == nullptr; ++i) {
        OnControllerAdded(i);
    }
}

// An added event for a pad already opened by Init ends here, because m_controller is set.
void CSdlPadBackend::OnControllerAdded(int32_t deviceIndex) {
    if (!m_started || m_controller != nullptr || !SDL_IsGameController(deviceIndex)) {
        return;
    }
    m_controller = SDL_GameControllerOpen(deviceIndex);
    if (m_controller == nullptr) {
        return;
    }
    // Removal events carry the instance id, not the device index used to open the pad, so the id
    // is kept for OnControllerRemoved.
    m_instanceId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(m_controller));
    // Input and motor speeds of the previous pad must not carry over: old speeds would make the
    // next poll start a rumble on the new one.
    m_last = pad::SPadState{};
    m_leftMotor = 0;
    m_rightMotor = 0;
}

void CSdlPadBackend::OnControllerRemoved(int32_t instanceId) {
    if (m_controller == nullptr || instanceId != m_instanceId) {
        return;
    }
    // Close comes first, because OnControllerAdded opens nothing while m_controller is set.
    Close();
    OpenFirstPresent();
}

void CSdlPadBackend::Close() {
    if (m_controller != nullptr) {
        SDL_GameControllerClose(m_controller);
        m_controller = nullptr;
        m_instanceId = -1;
    }
}

uint32_t CSdlPadBackend::GetState(uint32_t userIndex, pad::SPadState& state) {
    using namespace SdlPadBackendLocal;
    if (userIndex != 0 || m_controller == nullptr) {
        return pad::kPadNotConnected;
    }
    // Brings SDL's readings up to date without waiting for the event pump.
    SDL_GameControllerUpdate();
    if (!SDL_GameControllerGetAttached(m_controller)) {
        return pad::kPadNotConnected;
    }
    pad::SPadState now;
    for (const SSdlPadButton& button : kSdlPadButtons) {
        if (SDL_GameControllerGetButton(m_controller, button.sdl) != 0) {
            now.buttons |= button.mask;
        }
    }
    now.leftTrigger = TriggerByte(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    now.rightTrigger = TriggerByte(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    now.thumbLX = SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTX);
    now.thumbLY = UpPositive(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTY));
    now.thumbRX = SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_RIGHTX);
    now.thumbRY = UpPositive(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_RIGHTY));
    // The old number is copied before the comparison, so a difference can only come from the
    // input. A changed state then gets the next number; an unchanged one keeps it.
    now.packetNumber = m_last.packetNumber;
    if (!(now == m_last)) {
        now.packetNumber = m_last.packetNumber + 1;
    }
    m_last = now;
    state = now;

    // Renewal depends on polling: with a lease of 1000 ms, the first poll 500 ms or more after the
    // last issue renews it. If polls stop, the rumble ends with its lease.
    if ((m_leftMotor != 0 || m_rightMotor != 0) && SDL_GetTicks64() - m_rumbleIssuedAt >= m_rumbleLeaseMs / 2) {
        IssueRumble();
    }
    return pad::kPadSuccess;
}

uint32_t CSdlPadBackend::SetState(uint32_t userIndex, uint16_t leftMotor, uint16_t rightMotor) {
    if (userIndex != 0 || m_controller == nullptr || !SDL_GameControllerGetAttached(m_controller)) {
        return pad::kPadNotConnected;
    }
    // The speeds are kept because GetState issues them again when the lease is half over.
    m_leftMotor = leftMotor;
    m_rightMotor = rightMotor;
    IssueRumble();
    return pad::kPadSuccess;
}

void CSdlPadBackend::IssueRumble() {
    // A controller without motors refuses; XInput reports success for such a pad too.
    bool running = m_leftMotor != 0 || m_rightMotor != 0;
    // Both speeds at zero are sent with no duration, which stops a running rumble at once. The
    // result is ignored, so SetState succeeds on a pad without motors.
    SDL_GameControllerRumble(m_controller, m_leftMotor, m_rightMotor, running ? m_rumbleLeaseMs : 0);
    m_rumbleIssuedAt = SDL_GetTicks64();
}

}  // namespace iq::sdl
