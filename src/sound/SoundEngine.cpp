// The sound engine's operations that the application shell calls; placeholders until the sound system exists.
#include "sound/SoundEngine.h"

#include <cstdio>

#include "core/ShellTrace.h"
#include "core/Placeholder.h"

CSoundEngine* g_soundEngine = nullptr;

void CSoundEngine::UpdatePauseDucking(CSoundEngine*, bool paused) {
    IQ_PLACEHOLDER();
    ShellTrace("UpdatePauseDucking", paused ? "true" : "false");
}

void CSoundEngine::SetMusicPaused(bool paused, bool alsoGui) {
    IQ_PLACEHOLDER();
    ShellTrace("SetMusicPaused", paused ? (alsoGui ? "true true" : "true false") : (alsoGui ? "false true" : "false false"));
}

void CSoundEngine::SetGuiPaused(bool paused) {
    IQ_PLACEHOLDER();
    ShellTrace("SetGuiPaused", paused ? "true" : "false");
}

bool CSoundEngine::IsCreditsMusicPlaying() const {
    IQ_PLACEHOLDER();
    ShellTrace("IsCreditsMusicPlaying");
    return m_creditsMusicPlaying;
}

bool CSoundEngine::Init() {
    IQ_PLACEHOLDER();
    ShellTrace("CSoundEngine::Init");
    return true;
}

void CSoundEngine::SetPauseState(int32_t state) {
    IQ_PLACEHOLDER();
    m_pauseState = state;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(state));
    ShellTrace("SetPauseState", text);
}
