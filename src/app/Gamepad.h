// CGamepad: game pad 0, polled once per main-loop pass and mapped to game input once per frame.
#pragma once

#include <cstdint>

#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"
#include "platform/pad/PadBackend.h"

// The game reads one pad, user index 0, through the installed pad backend. Detect polls it (the main loop
// with false each pass while connected, the window procedure with true on a device change); a successful
// poll converts the sticks and triggers through square dead zones into floats. Once per frame UpdateFrame
// turns the pad into game input: in menus the left stick and the buttons act as arrow keys, Space and
// Escape; in play the sticks move and look (with optional aim assistance) and the buttons run the player
// action commands through the command registry, so the action gates apply to them as to keys.
//
// Keys the pad sends carry extra -1; the lost-release check of the next frame releases them, so a held
// D-pad direction is one press for the bindings while the UI and the console see it held.
//
// One global object, built at static initialisation without polling; tests construct their own and attach
// it to their application object and a fake backend. Main thread only.

class CSystem;

class CGamepad {
public:
    // Pseudo button masks of the two triggers, beside the backend's button bits.
    static constexpr uint32_t kMaskLeftTrigger = 0x10000;
    static constexpr uint32_t kMaskRightTrigger = 0x20000;

    // One poll's raw state and its converted triggers (0 to 1).
    struct CPadReading {
        iq::pad::SPadState raw;
        float leftTrigger = 0.0f;
        float rightTrigger = 0.0f;
    };

    // A button that acts as a key in menus.
    struct CState {
        bool held = false;
        bool pressedInMenu = false;
        int32_t code = 0;
    };

    // The A button while the weapon is holstered clicks the left mouse button instead of jumping.
    enum EAClickState : int32_t {
        A_CLICK_NONE = 0,
        A_CLICK_HOLSTERED = 1,
        A_CLICK_HELD = 2,
    };

    CGamepad();
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    // Whom the pad works with; null means the global application object or the installed backend.
    void Attach(CSystem* system);
    void AttachBackend(iq::pad::IPadBackend* backend);

    // Polls the pad when it is connected or when forced. The first failed poll while connected releases
    // everything the pad holds, zeroes sticks and states and stops the motors.
    void Detect(bool force);
    // Converts the current raw state: sticks and triggers through their dead zones.
    void Update();
    // Releases every held menu key and the attack actions; empties the button states, movement and look.
    void ReleaseAll();
    // The per-frame mapping, first step of the per-frame input.
    void UpdateFrame();
    // One button acting as a key in menus: click mode sends a press and release (or a character to the
    // console and the UI), hold mode follows the button.
    void ProcessButton(int32_t code, uint32_t mask, bool clickMode);
    // One stick-made key in menus: offered as a character first, else pressed and released.
    void SendKeyOrChar(int32_t code);
    // Aim assistance applies this frame: connected, enabled, allowed by the scripts and the pad in use.
    bool QueryAutoAim();
    // Motor speeds 0 to 1, only while connected; "s_pad_vibration" 0 stops them.
    void SetVibration(float left, float right);

    // Button tests; the masks include the two trigger pseudo masks.
    static bool IsButtonDown(const CPadReading& state, uint32_t mask);
    bool WasPressed(uint32_t mask) const;
    bool WasReleased(uint32_t mask) const;
    // A press of any button or trigger this poll.
    bool AnyButtonPressed() const;
    // No button, trigger or stick changed since the previous poll.
    bool StateUnchanged() const;

    // One axis through a dead zone: value / maximum clamped to [lowerBound, 1], the dead zone's share cut
    // off and the rest stretched back to 0..1, the sign kept.
    static float ApplyDeadZone(float value, float deadZone, float maximum, float lowerBound);

    uint32_t m_userIndex = 0;
    bool m_connected = false;
    CPadReading m_current;
    CPadReading m_previous;
    Vec2 m_leftStick = {0.0f, 0.0f};
    Vec2 m_rightStick = {0.0f, 0.0f};
    // Real time of the last stick-made arrow key per axis; 0 while the axis is inside the threshold.
    float m_stickRepeatX = 0.0f;
    float m_stickRepeatY = 0.0f;
    TMap<int32_t, CState, TaggedAllocator<MEMTAG_MAP>> m_buttonStates;
    Vec3 m_movement = {0.0f, 0.0f, 0.0f};
    float m_lookYaw = 0.0f;
    float m_lookPitch = 0.0f;
    // 1 while "+attack" / "+attack2" has been sent for the trigger.
    float m_primaryTriggerFlag = 0.0f;
    float m_secondaryTriggerFlag = 0.0f;
    int32_t m_aClickState = A_CLICK_NONE;
    // "+jump" / "+sprint" ran for A / the left thumb and their release is due; an unplugged pad runs it.
    bool m_jumpHeld = false;
    bool m_sprintHeld = false;

private:
    CSystem& System() const;
    iq::pad::IPadBackend& Backend() const;
    void OnDisconnected();
    void UpdateMenuFrame();
    void UpdatePlayFrame();
    // Dispatches one key event with the pad's extra.
    void SendKey(int32_t code, bool down);
    // Offers a code as a character to the console, then the UI; true when one took it.
    bool OfferCharacter(int32_t code, bool uiOnlyWhenVisible);

    CSystem* m_system = nullptr;
    iq::pad::IPadBackend* m_backend = nullptr;
};

CGamepad& GetGamepad();

// The global pad's motors (also the scripts' shake level and the crash handler's stop).
void SetGamepadVibration(float left, float right);
// The global pad's aim assistance query (also the scripts' "AllowAutoAim").
bool QueryGamepadAutoAim();
