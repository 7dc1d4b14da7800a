// Fire-and-forget event starts per second: PlayAndForget of a short event, the frame sweep freeing the
// finished ones.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio/SoundSystem.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"

namespace SoundStartBenchLocal {

// A project with one short 3-D event (10 ms of a constant level) in a temporary folder.
struct BenchFiles {
    BenchFiles() {
        char name[] = "/tmp/iq_sound_benchXXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        if (!mkdtemp(name)) return;
        folder = name;
        SF_INFO info = {};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open((folder + "/tick.wav").c_str(), SFM_WRITE, &info);
        // 480 mono frames at 48000 Hz last 480 / 48000 = 0.01 s, half of the 0.02 s the clock
        // moves per frame.
        std::vector<float> samples(480, 0.1f);
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
        FILE* project = std::fopen((folder + "/bench.fev").c_str(), "wb");
        // max_playbacks equals the largest batch registered below, 64 starts in one frame.
        std::fputs(
            "<soundproject format=\"1\" name=\"bench\"><event name=\"tick\" mode=\"3d\" max_playbacks=\"64\" "
            "maxdistance=\"50\"><sound file=\"tick.wav\"/></event></soundproject>",
            project);
        std::fclose(project);
    }
    // The files go first because rmdir only removes an empty folder.
    ~BenchFiles() {
        std::remove((folder + "/tick.wav").c_str());
        std::remove((folder + "/bench.fev").c_str());
        rmdir(folder.c_str());
    }
    std::string folder;
};

}  // namespace SoundStartBenchLocal

static void BM_PlayAndForgetStarts(benchmark::State& state) {
    // The library calls this function again for each argument and while it settles the iteration
    // count. Being static, the files are written once and removed at program exit.
    static SoundStartBenchLocal::BenchFiles files;
    // Set before the sound system exists, so the variable is in place for both Create and Init.
    setenv("IQ_AUDIO", "null", 1);
    CSoundEngine engine;
    g_soundEngine = &engine;
    audio::SoundSystem* system = nullptr;
    audio::SoundSystem::Create(&system);
    system->UseManualClock();
    audio::ProjectHandle project = audio::ProjectHandle::Null;
    if (system->Init(64, 0) != audio::RESULT_OK ||
        system->Load((files.folder + "/bench.fev").c_str(), &project) != audio::RESULT_OK) {
        state.SkipWithError("no project");
        system->Release();
        g_soundEngine = nullptr;
        return;
    }
    // The engine gets the system only after Init and Load succeeded. The failure path above
    // therefore releases the system itself and leaves without calling engine.Shutdown.
    engine.m_eventSystem = system;
    const int perFrame = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < perFrame; ++i) {
            const Vec3 at{static_cast<float>(i), 0.0f, 1.0f};
            benchmark::DoNotOptimize(engine.PlayAndForget("bench/tick", &at, false));
        }
        // A 20 ms frame: every tick has ended and the sweep frees it.
        system->AdvanceManualClock(0.02);
        // The clock has to move before Update, and UpdateInstances runs after it, so the sweep
        // sees the state at the new time.
        system->Update();
        engine.UpdateInstances(0.02f);
    }
    // kIsRate divides by the elapsed time: 16 starts a frame over 1000 iterations give 16000
    // before that division.
    state.counters["starts_per_second"] = benchmark::Counter(
        static_cast<double>(perFrame) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    engine.Shutdown();
    g_soundEngine = nullptr;
}
BENCHMARK(BM_PlayAndForgetStarts)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
