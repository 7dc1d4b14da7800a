// The application object's pause flags, their notification and the frame timer.
#include "app/System.h"

#include "app/ShellSteps.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "sound/SoundEngine.h"
#include "world/Environment.h"

namespace SystemPauseLocal {

// The look of the paused game: the level's image values with these two replaced.
constexpr float kPausedImageValueA = 0.3f;
constexpr float kPausedScreenBlur = 1.0f;
// A long stall (a load, a debugger break) advances the game by at most this much per frame.
constexpr float kMaxGameFrameTime = 0.1f;

}  // namespace SystemPauseLocal

void CSystem::SetPauseFlag(uint32_t bits) {
    if ((m_pauseFlags & bits) == bits) {
        return;
    }
    uint32_t oldFlags = m_pauseFlags;
    m_pauseFlags |= bits;
    OnPauseFlagsChanged(oldFlags);
}

void CSystem::ClearPauseFlag(uint32_t bits) {
    if ((m_pauseFlags & bits) == 0) {
        return;
    }
    uint32_t oldFlags = m_pauseFlags;
    // The high word belongs to the loading operations; only they clear it.
    m_pauseFlags &= ~bits | PAUSE_HIGH_WORD;
    if (m_pauseFlags != oldFlags) {
        OnPauseFlagsChanged(oldFlags);
    }
}

void CSystem::SetLoadingFlag(bool inProgress) {
    uint32_t oldFlags = m_pauseFlags;
    if (inProgress) {
        if ((m_pauseFlags & PAUSE_LOADING) != 0) {
            return;
        }
        m_pauseFlags |= PAUSE_LOADING;
    } else {
        if ((m_pauseFlags & PAUSE_HIGH_WORD) != 0) {
            return;
        }
        m_pauseFlags |= PAUSE_LOAD_REQUESTED;
    }
    OnPauseFlagsChanged(oldFlags);
}

void CSystem::ClearLoadingFlags() {
    uint32_t oldFlags = m_pauseFlags;
    m_pauseFlags &= PAUSE_LOW_WORD;
    // Before the scripts are in there is no script world to tell.
    NotifyShellStep(EShellStep::ScriptsLoaded);
    if (AreScriptsLoaded()) {
        OnPauseFlagsChanged(oldFlags);
    }
}

void CSystem::OnPauseFlagsChanged(uint32_t oldFlags) {
    bool wasPaused = oldFlags != 0;
    bool paused = m_pauseFlags != 0;
    if (wasPaused != paused) {
        CSoundEngine::UpdatePauseDucking(g_soundEngine, paused);
        NotifyShellStepFlag(EShellStep::SetPaused, paused);
        ScriptObject world;
        GetScriptWorld(world);
        if (!world.IsNull()) {
            CScriptCall().BeginMethodByName(world, "SetPaused").PushBool(paused ? 1 : 0).Finish();
        }
    }

    bool wasGameplayPaused = (oldFlags & ~uint32_t(PAUSE_DEBUG)) != 0;
    bool gameplayPaused = IsGameplayPaused();
    if (wasGameplayPaused != gameplayPaused) {
        AreaEnvironment& environment = GetAreaEnvironment();
        if (gameplayPaused) {
            float look[IMAGE_PARAMETER_COUNT];
            for (uint32_t i = 0; i < IMAGE_PARAMETER_COUNT; ++i) {
                look[i] = environment.levelImage.values[i];
            }
            look[IMAGE_VALUE_A] = SystemPauseLocal::kPausedImageValueA;
            look[IMAGE_SCREEN_BLUR] = SystemPauseLocal::kPausedScreenBlur;
            environment.BeginImageOverride(look);
        } else {
            environment.EndImageOverride();
        }
    }
}

void CSystem::UpdateFrameTimer() {
    bool paused = IsPaused();
    int64_t now = Platform().PerformanceCounter();
    // The init thread asks for a fresh start of game time; only the main thread writes the timer fields.
    if (m_frameTimerResetRequested.exchange(false)) {
        m_gameTime = 0.0;
        m_lastCounter = now;
        m_gameFrameTime = 0.0f;
        m_previousGameFrameTime = 0.0f;
        m_realFrameTime = 0.0f;
        return;
    }
    m_realFrameTime = float(double(now - m_lastCounter) / double(m_counterFrequency));
    m_lastCounter = now;
    m_previousGameFrameTime = m_gameFrameTime;
    if (!paused) {
        float step = m_timeScale == 1.0f ? m_realFrameTime : m_realFrameTime * m_timeScale;
        if (step > SystemPauseLocal::kMaxGameFrameTime) {
            step = SystemPauseLocal::kMaxGameFrameTime;
        }
        m_gameFrameTime = step;
        m_gameTime += step;
    } else {
        m_gameFrameTime = 0.0f;
    }
    m_runningTime += m_realFrameTime;
}
