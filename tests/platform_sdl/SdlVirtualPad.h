// A virtual game controller for the SDL tests: no device needed.
#pragma once

#include <SDL.h>

#include <utility>
#include <vector>

// Attaches on construction, detaches on destruction. Rumble calls reach `rumbles`.
class CSdlVirtualPad {
public:
    CSdlVirtualPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.userdata = this;
        desc.Rumble = &CSdlVirtualPad::OnRumble;
        deviceIndex = SDL_JoystickAttachVirtualEx(&desc);
        // The device index moves as others come and go; the instance id stays.
        instanceId = SDL_JoystickGetDeviceInstanceID(deviceIndex);
        joystick = SDL_JoystickOpen(deviceIndex);
    }
    ~CSdlVirtualPad() { Detach(); }

    void Detach() {
        if (joystick != nullptr) {
            SDL_JoystickClose(joystick);
            joystick = nullptr;
            for (int i = 0; i < SDL_NumJoysticks(); ++i) {
                if (SDL_JoystickGetDeviceInstanceID(i) == instanceId) {
                    SDL_JoystickDetachVirtual(i);
                    break;
                }
            }
        }
    }

    void SetButton(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
    }
    void SetAxis(SDL_GameControllerAxis axis, int16_t value) { SDL_JoystickSetVirtualAxis(joystick, axis, value); }

    int deviceIndex = -1;
    SDL_JoystickID instanceId = -1;
    SDL_Joystick* joystick = nullptr;
    std::vector<std::pair<uint16_t, uint16_t>> rumbles;

private:
    static int SDLCALL OnRumble(void* userdata, Uint16 low, Uint16 high) {
        static_cast<CSdlVirtualPad*>(userdata)->rumbles.emplace_back(low, high);
        return 0;
    }
};
