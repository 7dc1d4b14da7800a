// The environment module's state: the level's image settings and the pause look blended over them.
#pragma once

#include <cstdint>

// The area loader scripts write the six image settings (two image properties, sharpness, a fourth value,
// gamma, chromatic aberration). When gameplay pauses, the application object copies them into the paused
// set with its own look and starts a blend; the environment update blends between the two sets over 0.2 s,
// advancing the timer by the game frame time. Main thread only.
//
// Only the state exists so far; the per-frame updates come with the world.
enum EPauseLookState : int32_t {
    PAUSE_LOOK_NORMAL = 0,
    PAUSE_LOOK_BLENDING_IN = 1,
    PAUSE_LOOK_BLENDING_OUT = 2,
    PAUSE_LOOK_PAUSED = 3,
};

class CEnvironment {
public:
    static constexpr int kImageSettingCount = 6;

    float m_imageSettings[kImageSettingCount] = {};
    float m_pausedImageSettings[kImageSettingCount] = {};
    int32_t m_pauseLookState = PAUSE_LOOK_NORMAL;
    float m_pauseLookTimer = 0.0f;
};

CEnvironment& GetEnvironment();
