// Voices mixed per second through the OpenAL loopback device: looping 3-D voices at 48 kHz stereo.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/OpenALOutput.h"
#include "platform/audio/SoundSystem.h"

namespace AudioMixBenchLocal {

// A project with one looping 3-D event over a one-second tone, in a temporary folder.
struct BenchFiles {
    // Writes the tone and the project that names it, so the sound has to lie in the same folder as
    // bench.fev.
    BenchFiles() {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/iq_audio_benchXXXXXX";
        if (!mkdtemp(name)) return;
        folder = name;
        SF_INFO info = {};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open((folder + "/tone.wav").c_str(), SFM_WRITE, &info);
        std::vector<float> tone(48000);
        // The step of 0.13 radians per sample gives about 993 Hz at 48000 samples a second (48000
        // * 0.13 / 6.283).
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.1f * std::sin(static_cast<float>(i) * 0.13f);
        sf_writef_float(file, tone.data(), static_cast<sf_count_t>(tone.size()));
        sf_close(file);
        FILE* project = std::fopen((folder + "/bench.fev").c_str(), "wb");
        std::fputs(
            "<soundproject format=\"1\" name=\"bench\"><event name=\"v\" mode=\"3d\" loop=\"1\" "
            "max_playbacks=\"64\" mindistance=\"1\" maxdistance=\"100\"><sound file=\"tone.wav\"/></event>"
            "</soundproject>",
            project);
        std::fclose(project);
    }
    // The files go first because rmdir removes only an empty directory.
    ~BenchFiles() {
        std::remove((folder + "/tone.wav").c_str());
        std::remove((folder + "/bench.fev").c_str());
        rmdir(folder.c_str());
    }
    std::string folder;
};

}  // namespace AudioMixBenchLocal

static void BM_MixLoopingVoices(benchmark::State& state) {
    // Built on the first call and shared by the runs for all three voice counts; the files are
    // removed at program exit.
    static AudioMixBenchLocal::BenchFiles files;
    const int voices = static_cast<int>(state.range(0));
    audio::SoundSystem* system = nullptr;
    audio::SoundSystem::Create(&system);
    audio::OpenALOptions options;
    options.loopback = true;
    auto output = std::make_shared<audio::OpenALOutput>(options);
    // The loopback output and the manual clock are both chosen before Init, so the system starts
    // with them in place.
    system->UseOutput(output);
    system->UseManualClock();
    audio::ProjectHandle project = audio::ProjectHandle::Null;
    // Load runs only when Init succeeded; a failure of either one skips the benchmark and releases
    // the system.
    if (system->Init(voices, audio::INIT_RIGHT_HANDED | audio::INIT_OCCLUSION_LOWPASS) != audio::RESULT_OK ||
        system->Load((files.folder + "/bench.fev").c_str(), &project) != audio::RESULT_OK) {
        state.SkipWithError("no loopback device or project");
        system->Release();
        return;
    }
    for (int i = 0; i < voices; ++i) {
        audio::EventHandle event = audio::EventHandle::Null;
        system->GetEvent("bench/v", audio::EVENT_DEFAULT, &event);
        // Voices sit on a circle of radius 3. Voice 9 is at 6.3 radians, just past a full turn of
        // 6.283, so later voices fall close to earlier ones but not on them.
        const float angle = static_cast<float>(i) * 0.7f;
        const audio::Vector3 at{3.0f * std::cos(angle), 0.5f, 3.0f * std::sin(angle)};
        system->EventSet3DAttributes(event, &at, nullptr, nullptr);
        // Occlusion cycles through 0, 0.3 and 0.6, so a run mixes unoccluded and occluded voices.
        system->EventSet3DOcclusion(event, static_cast<float>(i % 3) * 0.3f, 0.0f);
        system->EventStart(event);
    }
    // Runs once before the timed loop, so the first update after the starts is not measured.
    system->Update();
    // 480 stereo frames are 10 ms at 48 kHz, which must match the 0.01 s the clock advances per
    // step.
    std::vector<float> block(480 * 2);
    for (auto _ : state) {
        // 10 ms of sound per step, with a layer update every step as a game frame would.
        system->AdvanceManualClock(0.01);
        system->Update();
        output->PumpStreams();
        output->RenderFrames(block.data(), 480);
        benchmark::DoNotOptimize(block.data());
    }
    // 64 voices over 1000 steps make 64 * 0.01 * 1000 = 640 voice-seconds, which kIsRate then
    // divides by the elapsed time.
    state.counters["voice_seconds_per_second"] = benchmark::Counter(
        static_cast<double>(voices) * 0.01 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    system->Release();
}
BENCHMARK(BM_MixLoopingVoices)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
