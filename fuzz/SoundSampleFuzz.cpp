// libFuzzer entry for sound samples as our sound layer hands them to libsndfile: any bytes must decode or be
// refused without a fault, whole (an event's sample) and block by block (a streamed event and the decoder the
// outputs stream through).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/SampleDecoder.h"
#include "platform/audio/SoundSystem.h"

namespace SoundSampleFuzzLocal {

// Decodes the input as a sound sample in two ways: directly, block by block, with a SampleDecoder,
// and then through a sound system that plays this fixed project. The project's two events name
// different files, one marked as streamed, and the hooks answer both with the same input bytes.
// Both ways share the hooks and g_sample, which has to be filled before anything is opened.
const char kProject[] =
    "<soundproject format=\"1\" name=\"f\"><category name=\"c\"/><group name=\"g\">"
    "<event name=\"whole\" category=\"c\"><sound file=\"s.wav\"/></event>"
    "<event name=\"streamed\" category=\"c\" stream=\"1\"><sound file=\"t.wav\"/></event>"
    "</group></soundproject>";

std::string g_sample;

// Borrows the bytes and owns only the position, so the string must outlive the handle and stay
// unchanged while it is open.
struct OpenFile {
    const std::string* bytes;
    uint32_t position;
};

audio::Result Open(const char* name, int, uint32_t* size, void** handle, void**) {
    // Static because open handles keep a pointer to it after this function returns.
    static const std::string project(kProject);
    const std::string path(name);
    // The length test comes first, as size() - 4 would wrap round for a name shorter than four
    // characters.
    const bool isProject = path.size() >= 4 && path.compare(path.size() - 4, 4, ".fev") == 0;
    const bool isSample = path.size() >= 4 && path.compare(path.size() - 4, 4, ".wav") == 0;
    if (!isProject && !isSample) {
        return audio::RESULT_FILE_NOT_FOUND;
    }
    OpenFile* file = new OpenFile{isProject ? &project : &g_sample, 0};
    *size = static_cast<uint32_t>(file->bytes->size());
    *handle = file;
    return audio::RESULT_OK;
}

audio::Result Close(void* handle, void*) {
    delete static_cast<OpenFile*>(handle);
    return audio::RESULT_OK;
}

audio::Result Read(void* handle, void* buffer, uint32_t bytes, uint32_t* got, void*) {
    OpenFile& file = *static_cast<OpenFile*>(handle);
    // The position stays within the string, since Read and Seek both hold it there, so this
    // doesn't wrap.
    const uint32_t left = static_cast<uint32_t>(file.bytes->size()) - file.position;
    *got = bytes < left ? bytes : left;
    file.bytes->copy(static_cast<char*>(buffer), *got, file.position);
    file.position += *got;
    // A partly filled buffer is reported as end of file, with the real count in *got.
    return *got == bytes ? audio::RESULT_OK : audio::RESULT_FILE_EOF;
}

audio::Result Seek(void* handle, uint32_t position, void*) {
    OpenFile& file = *static_cast<OpenFile*>(handle);
    // Seeking exactly to the end is allowed; the next read then gets 0 bytes.
    if (position > file.bytes->size()) {
        return audio::RESULT_FILE_EOF;
    }
    file.position = position;
    return audio::RESULT_OK;
}

}  // namespace SoundSampleFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace SoundSampleFuzzLocal;
    g_sample.assign(reinterpret_cast<const char*>(data), size);
    audio::FileHooks hooks;
    hooks.open = Open;
    hooks.close = Close;
    hooks.read = Read;
    hooks.seek = Seek;

    audio::SampleDecoder decoder;
    if (decoder.Open(hooks, "fuzz/d.wav") == audio::RESULT_OK) {
        // Room for 256 frames with one float per channel: 512 floats for a stereo sample.
        std::vector<float> block(size_t(decoder.Channels()) * 256);
        // Stops at the end, on an error or after 64 blocks, which is at most 16384 frames, so a
        // sample that claims a huge length can't stall the run.
        for (int rounds = 0; rounds < 64 && decoder.Read(block.data(), 256) > 0; ++rounds) {}
        // Jumps to the middle after reading forward, so that decoding also has to resume from a
        // seek.
        decoder.Seek(decoder.Frames() / 2);
        decoder.Read(block.data(), 256);
    }

    audio::SoundSystem* system = nullptr;
    audio::SoundSystem::Create(&system);
    system->SetFileSystem(hooks, -1);
    system->UseManualClock();
    system->Init(8, audio::INIT_RIGHT_HANDED);
    audio::ProjectHandle project = audio::ProjectHandle::Null;
    if (system->Load("fuzz/p.fev", &project) == audio::RESULT_OK) {
        int count = 0;
        system->ProjectGetNumEvents(project, &count);
        for (int id = 0; id < count; ++id) {
            audio::EventHandle event = audio::EventHandle::Null;
            // An event that cannot be got is passed over and the others still play.
            if (system->ProjectGetEventByProjectID(project, id, audio::EVENT_DEFAULT, &event) == audio::RESULT_OK) {
                system->EventStart(event);
            }
        }
        // Moves the manual clock by a tenth of a second before the one Update, so the started
        // events have time to play.
        system->AdvanceManualClock(0.1);
        system->Update();
        system->ProjectRelease(project);
    }
    system->Release();
    return 0;
}
