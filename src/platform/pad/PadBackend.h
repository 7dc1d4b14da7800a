// IPadBackend: reading a game pad's state and driving its two motors, in the shape of XInput.
#pragma once

#include <cstdint>

namespace iq::pad {

// The engine polls pad 0 once per frame and sets its motors; a backend answers from the system's game
// controllers (SDL2 with a display), from nothing (headless runs) or from a script (tests). Main thread.

// Button bits of SPadState::buttons, with XInput's values.
enum EPadButton : uint16_t {
    PAD_DPAD_UP = 0x0001,
    PAD_DPAD_DOWN = 0x0002,
    PAD_DPAD_LEFT = 0x0004,
    PAD_DPAD_RIGHT = 0x0008,
    PAD_START = 0x0010,
    PAD_BACK = 0x0020,
    PAD_LEFT_THUMB = 0x0040,
    PAD_RIGHT_THUMB = 0x0080,
    PAD_LEFT_SHOULDER = 0x0100,
    PAD_RIGHT_SHOULDER = 0x0200,
    PAD_A = 0x1000,
    PAD_B = 0x2000,
    PAD_X = 0x4000,
    PAD_Y = 0x8000,
};

// Results of GetState and SetState, with the Windows error numbers.
constexpr uint32_t kPadSuccess = 0;
constexpr uint32_t kPadNotConnected = 1167;

struct SPadState {
    uint32_t packetNumber = 0;  // changes whenever the state changes
    uint16_t buttons = 0;       // EPadButton bits
    uint8_t leftTrigger = 0;    // 0..255
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;  // -32768..32767; up and right are positive
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;

    bool operator==(const SPadState&) const = default;
};

class IPadBackend {
public:
    virtual ~IPadBackend() = default;
    // kPadSuccess and the state, or kPadNotConnected (the state is left as it was).
    virtual uint32_t GetState(uint32_t userIndex, SPadState& state) = 0;
    // Motor speeds 0..65535 for the low-frequency (left) and high-frequency (right) motor.
    virtual uint32_t SetState(uint32_t userIndex, uint16_t leftMotor, uint16_t rightMotor) = 0;
};

// The installed backend; the null backend until the program entry sets another.
IPadBackend& GetPadBackend();
// Not owned; null brings back the null backend.
void SetPadBackend(IPadBackend* backend);

}  // namespace iq::pad
