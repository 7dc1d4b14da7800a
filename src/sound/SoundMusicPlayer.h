// CSoundMusicPlayer: the one music event with its eight stem channels, their levels and fades.
#pragma once

#include <cstdint>

#include "core/MemoryManager.h"
#include "core/String.h"
#include "platform/audio/AudioTypes.h"

// Channels 2k and 2k+1 are stem k's left and right. The engine makes the player at Init and stops its event
// at shutdown; the state machine comes with the music itself.
class CSoundMusicPlayer {
public:
    // Request bits of `flags`.
    enum EFlags : int32_t { FLAG_PAUSE = 0x1, FLAG_RESUME = 0x2, FLAG_START = 0x4, FLAG_STARTED = 0x8 };

    CSoundMusicPlayer();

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
};
