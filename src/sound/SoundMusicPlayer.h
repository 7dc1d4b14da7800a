// CSoundMusicPlayer: the one music event with its eight stem channels, their levels and fades.
#pragma once

#include <cstdint>

#include "core/MemoryManager.h"
#include "core/String.h"
#include "platform/audio/AudioTypes.h"

namespace audio {
class SoundSystem;
}

// Channels 2k and 2k+1 are stem k's left and right; every even speaker carries the stems' left channels and
// every odd one their right channels, each weighted by its level. The engine makes the player at Init, over
// its event system, and deletes it at shutdown. A music event goes: created (pause request) -> paused ->
// start request -> started, waiting for its channel -> channel found, resumed -> playing; fading every
// stem's left level to 0 stops it.
class CSoundMusicPlayer {
public:
    // Request bits of `flags`.
    enum EFlags : int32_t { FLAG_PAUSE = 0x1, FLAG_RESUME = 0x2, FLAG_START = 0x4, FLAG_STARTED = 0x8 };

    explicit CSoundMusicPlayer(audio::SoundSystem* system = nullptr) : m_system(system) {}
    // Stops the event at once and forgets it.
    ~CSoundMusicPlayer();
    CSoundMusicPlayer(const CSoundMusicPlayer&) = delete;
    CSoundMusicPlayer& operator=(const CSoundMusicPlayer&) = delete;

    // The frame's step of the state machine and the stem fades (dt in real seconds).
    void Update(float dt);
    // Routes the eight levels to the speakers of the channel.
    void ApplySpeakerLevels();
    // After levels changed: routes them, and stops the event when every stem's left level is 0.
    void ApplyLevelChange();

    static void* operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), 0); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }

    float level[8] = {};
    float target[8] = {};
    float fadeTime[4] = {0.125f, 1.0f, 1.0f, 1.0f};
    String name;
    audio::SoundHandle sound = audio::SoundHandle::Null;
    audio::EventHandle event = audio::EventHandle::Null;
    audio::ChannelHandle channel = audio::ChannelHandle::Null;
    int32_t flags = 0;
    uint32_t startMs = 0;

private:
    audio::SoundSystem* m_system = nullptr;
};
