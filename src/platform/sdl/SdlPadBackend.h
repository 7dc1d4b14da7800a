// CSdlPadBackend: game pad 0 over SDL2's game-controller API, in the shape of XInput.
#pragma once

#include <cstdint>

#include "platform/pad/PadBackend.h"

struct _SDL_GameController;  // SDL's type behind SDL_GameController

namespace iq::sdl {

// User index 0 is the first controller opened; there is no other. Controllers are opened and closed as the
// SDL backend of the window layer sees them come and go (before it delivers DeviceChange), and at Init
// when one is present. Each GetState updates SDL's controllers first, so a poll reads the newest state.
//
// The Parts drive the motors as XInput does: a speed holds until it is changed. SDL stops a rumble after
// a duration, so a non-zero rumble is issued for a lease and issued again from the polls before the lease
// runs out. Main thread.
class CSdlPadBackend : public pad::IPadBackend {
public:
    static constexpr uint32_t kDefaultRumbleLeaseMs = 1000;

    CSdlPadBackend() = default;
    ~CSdlPadBackend() override;
    CSdlPadBackend(const CSdlPadBackend&) = delete;
    CSdlPadBackend& operator=(const CSdlPadBackend&) = delete;

    // Starts SDL's game-controller support and opens the first controller present. False when SDL
    // refuses (the backend then reports no pad).
    bool Init();

    // kPadNotConnected when no controller is open or it was pulled out. Buttons as XInput's masks (the
    // guide button is not one), sticks with up positive, triggers 0..255; the packet number changes with
    // the state.
    uint32_t GetState(uint32_t userIndex, pad::SPadState& state) override;
    // Sets both motors until the next call; kPadNotConnected without a controller.
    uint32_t SetState(uint32_t userIndex, uint16_t leftMotor, uint16_t rightMotor) override;

    // A controller came (SDL's device index): opened when none is open.
    void OnControllerAdded(int32_t deviceIndex);
    // A controller went (SDL's instance id): closed when it is ours, and the next one present opened.
    void OnControllerRemoved(int32_t instanceId);
    bool HasController() const { return m_controller != nullptr; }

    // How long one rumble call lasts; it is renewed after half of it.
    void SetRumbleLease(uint32_t milliseconds) { m_rumbleLeaseMs = milliseconds; }

private:
    void OpenFirstPresent();
    void Close();
    void IssueRumble();

    bool m_started = false;
    _SDL_GameController* m_controller = nullptr;
    int32_t m_instanceId = -1;
    pad::SPadState m_last;
    uint16_t m_leftMotor = 0;
    uint16_t m_rightMotor = 0;
    uint64_t m_rumbleIssuedAt = 0;
    uint32_t m_rumbleLeaseMs = kDefaultRumbleLeaseMs;
};

}  // namespace iq::sdl
