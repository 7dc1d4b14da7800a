// libFuzzer entry for sound projects: any text must load or fail with a code and a text, and what loads must
// answer its walks and play its sound-less events.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/audio/SoundSystem.h"

namespace SoundProjectFuzzLocal {

// Serves the input as the text of one in-memory sound project through four file hooks, loads it
// into a new sound system, starts the events it can get and runs a single update. The text sits in
// this global because the hooks are handed only names and handles, so it must be filled before
// Load. A handle is a heap uint32_t with the read position, made by the open hook and freed by the
// close hook.
std::string g_soundProjectFuzzText;

audio::Result SoundProjectFuzzOpen(const char* name, int, uint32_t* size, void** handle, void**) {
    // Any other name is refused, so a sound file that the project refers to cannot be opened.
    if (std::string(name) != "fuzz/p.fev") return audio::RESULT_FILE_NOT_FOUND;
    *size = static_cast<uint32_t>(g_soundProjectFuzzText.size());
    *handle = new uint32_t(0);
    return audio::RESULT_OK;
}

audio::Result SoundProjectFuzzClose(void* handle, void*) {
    delete static_cast<uint32_t*>(handle);
    return audio::RESULT_OK;
}

audio::Result SoundProjectFuzzRead(void* handle, void* buffer, uint32_t bytes, uint32_t* got, void*) {
    uint32_t& position = *static_cast<uint32_t*>(handle);
    // Cannot wrap below zero: reads advance by at most what is left and seeks past the end are
    // refused.
    const uint32_t left = static_cast<uint32_t>(g_soundProjectFuzzText.size()) - position;
    *got = bytes < left ? bytes : left;
    g_soundProjectFuzzText.copy(static_cast<char*>(buffer), *got, position);
    position += *got;
    // A short read still delivers its bytes along with the end-of-file code: 8-byte reads of a
    // 10-byte text give 8 and OK, then 2 and EOF.
    return *got == bytes ? audio::RESULT_OK : audio::RESULT_FILE_EOF;
}

audio::Result SoundProjectFuzzSeek(void* handle, uint32_t position, void*) {
    if (position > g_soundProjectFuzzText.size()) return audio::RESULT_FILE_EOF;
    *static_cast<uint32_t*>(handle) = position;
    return audio::RESULT_OK;
}

}  // namespace SoundProjectFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace SoundProjectFuzzLocal;
    g_soundProjectFuzzText.assign(reinterpret_cast<const char*>(data), size);
    audio::SoundSystem* system = nullptr;
    audio::SoundSystem::Create(&system);
    audio::FileHooks hooks;
    hooks.open = SoundProjectFuzzOpen;
    hooks.close = SoundProjectFuzzClose;
    hooks.read = SoundProjectFuzzRead;
    hooks.seek = SoundProjectFuzzSeek;
    system->SetFileSystem(hooks, -1);
    // Time now moves only through AdvanceManualClock, so a run doesn't depend on the machine's
    // speed.
    system->UseManualClock();
    system->Init(8, audio::INIT_RIGHT_HANDED);
    audio::ProjectHandle project = audio::ProjectHandle::Null;
    if (system->Load("fuzz/p.fev", &project) == audio::RESULT_OK) {
        int count = 0;
        system->ProjectGetNumEvents(project, &count);
        for (int id = 0; id < count; ++id) {
            audio::EventHandle event = audio::EventHandle::Null;
            if (system->ProjectGetEventByProjectID(project, id, audio::EVENT_DEFAULT, &event) == audio::RESULT_OK)
                system->EventStart(event);
        }
        // The clock moves first, so that Update has half a second of playback to handle.
        system->AdvanceManualClock(0.5);
        system->Update();
        system->ProjectRelease(project);
    } else if (system->GetLastErrorText().empty()) {
        __builtin_trap();  // a refused project always says why
    }
    system->Release();
    return 0;
}
