// The console's opening and closing sounds play on the sound engine: the console sits below it and owns the hook.
#include "console/DisplayHooks.h"
#include "sound/SoundEngine.h"

namespace SoundConsoleHookLocal {

// Fire and forget; silent without a running engine or when the event is missing.
void Play(const char* event) {
    if (g_soundEngine && g_soundEngine->m_eventSystem) g_soundEngine->PlayAndForget(event, nullptr, false);
}

struct CInstall {
    CInstall() { ConsoleSoundPlay = &Play; }
};
CInstall s_install;

}  // namespace SoundConsoleHookLocal
