// Installs the sound engine's output into the renderer's video player, which sits below the sound engine.
#include "render/VideoPlayer.h"
#include "sound/SoundEngine.h"

namespace SoundVideoOutputHookLocal {

audio::SoundSystem* EngineOutput() { return g_soundEngine ? g_soundEngine->m_eventSystem : nullptr; }

// A plain pointer set before main; the player asks for the output only once the engine may exist.
struct CInstall {
    CInstall() { VideoSoundOutputQuery = &EngineOutput; }
};
CInstall s_install;

}  // namespace SoundVideoOutputHookLocal
