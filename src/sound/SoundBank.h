// CSoundBank: one loaded event project file and its load count.
#pragma once

#include <cstdint>

#include "core/MemoryManager.h"
#include "core/String.h"
#include "platform/audio/SoundSystem.h"

class CSoundBank {
public:
    explicit CSoundBank(audio::SoundSystem* system) : eventSystem(system) {}
    // Releases the project when it was loaded.
    ~CSoundBank();
    CSoundBank(const CSoundBank&) = delete;
    CSoundBank& operator=(const CSoundBank&) = delete;

    // A loaded bank only counts up; otherwise the project is read (a project still set from a failed
    // release is released first) and, with loadSamples, every group's samples. False when the file does not
    // load; a file that is there but malformed also prints one console line naming it and the fault.
    bool Load(bool loadSamples, String path);

    static void* operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), 0); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }

    audio::SoundSystem* eventSystem;
    audio::ProjectHandle project = audio::ProjectHandle::Null;
    int32_t refcount = 0;
};
