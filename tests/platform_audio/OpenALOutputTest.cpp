// The OpenAL output over a loopback device: what the layer's voices sound like, measured on the mixed samples.
#include "AudioTestFixture.h"

#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/OpenALOutput.h"

using namespace audio;

namespace OpenALOutputTestLocal {

// Plays generated tones through the OpenAL output on a loopback device, which returns the mixed
// samples to the test. A test starts events, calls Step so that the layer passes its state to the
// output, then calls Mix to render stereo samples and measures them with Rms or, for one
// frequency, Amplitude. Two times run apart: Step moves the layer's manual clock, while Mix
// advances only the device. The fixture subclasses change the options or the speaker mode before
// Init.
constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// A WAV file's bytes: frames of `channels` samples made by wave(frame, channel).
std::string Wav(int channels, int rate, int64_t frames, const std::function<float(int64_t, int)>& wave) {
    char path[] = "/tmp/iq_openal_testXXXXXX";
    // mkstemp creates and opens the file in one step and writes the chosen name into the array,
    // which is used later to read the file back and remove it.
    const int fd = mkstemp(path);
    if (fd < 0) return std::string();
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    // Float samples keep the wave free of rounding to whole-number steps.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // The last argument makes sf_close close the descriptor as well. The close must come before
    // the file is read back, since it completes the header and the data.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, 1);
    std::vector<float> data(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) data[static_cast<size_t>(f * channels + c)] = wave(f, c);
    sf_writef_float(file, data.data(), frames);
    sf_close(file);
    std::string bytes;
    FILE* in = std::fopen(path, "rb");
    char buffer[8192];
    size_t got;
    while (in && (got = std::fread(buffer, 1, sizeof(buffer), in)) > 0) bytes.append(buffer, got);
    if (in) std::fclose(in);
    std::remove(path);
    return bytes;
}

float Sine(double hz, int64_t frame, int rate = kRate) {
    // The peak is 0.5, so the RMS level of the tone is 0.5 / sqrt(2), about 0.354, the figure the
    // level test compares with.
    return static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(frame) / rate));
}

// Stems 0-3 of the music file: one tone each, the same on both channels of the stem.
constexpr double kStemHz[4] = {500.0, 1100.0, 2300.0, 4700.0};

// Each tone has its own frequency where a test must tell sounds apart in one mix. The volumes 1,
// 0.6 and 0.3 of the last three events rank them by audibility, and the two "twotone" events play
// one file both as a loaded sound and as a stream.
constexpr const char* kProject = R"(<soundproject format="1" name="al">
<reverb name="hall" room="0" reflections="0" reverb="0" decaytime="3" density="100" diffusion="100"/>
<event name="tone" loop="1"><sound file="tone1k.wav"/></event>
<event name="fade" loop="1" fadeout="0.2"><sound file="tone1k.wav"/></event>
<event name="voice" mode="3d" mindistance="5" loop="1"><sound file="tone1k.wav"/></event>
<event name="hiss" loop="1"><sound file="tone8k.wav"/></event>
<event name="music" stream="1" loop="1"><sound file="stems.wav"/></event>
<event name="looped" stream="1" loop="1"><sound file="short.wav"/></event>
<event name="twotone"><sound file="twotone.wav"/></event>
<event name="twotonestream" stream="1"><sound file="twotone.wav"/></event>
<event name="low" loop="1" volume="1"><sound file="tone500.wav"/></event>
<event name="mid" loop="1" volume="0.6"><sound file="tone1500.wav"/></event>
<event name="quiet" loop="1" volume="0.3"><sound file="tone2500.wav"/></event>
</soundproject>)";

// Frequencies of one channel of interleaved stereo: the tone's amplitude (Goertzel).
double Amplitude(const std::vector<float>& stereo, int channel, double hz) {
    const size_t n = stereo.size() / 2;
    // The tone's angle per frame: for 1000 Hz at 48000 frames a second it is 2 pi / 48, about
    // 0.131.
    const double w = 2.0 * kPi * hz / kRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // A resonator tuned to the wanted frequency: that tone builds up in s1 and s2 over the
        // frames while others mostly cancel out.
        const double s0 = stereo[i * 2 + static_cast<size_t>(channel)] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared strength of the tone. Rounding can push it slightly below zero when the tone is
    // absent, hence the max before the square root.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude A over n frames gives a strength of about A * n / 2, so 2 / n turns it
    // back into A. Windows that hold whole cycles are the most exact: 0.2 s is 9600 frames, or 200
    // cycles of 1000 Hz.
    return 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(n);
}

double Rms(const std::vector<float>& stereo, int channel) {
    double sum = 0.0;
    const size_t n = stereo.size() / 2;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<double>(stereo[i * 2 + static_cast<size_t>(channel)]) *
               stereo[i * 2 + static_cast<size_t>(channel)];
    // No frames counts as silence instead of dividing by zero.
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// Empty configuration folders, so that no user's OpenAL settings change the mixed samples.
class QuietConfig {
public:
    // Has to run before the OpenAL library reads its settings. The variables stay changed for the
    // rest of the process.
    QuietConfig() {
        char folder[] = "/tmp/iq_openal_homeXXXXXX";
        if (mkdtemp(folder)) path = folder;
        setenv("HOME", path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", path.c_str(), 1);
        // ALSOFT_CONF names a settings file directly and would get round the empty folders.
        unsetenv("ALSOFT_CONF");
    }
    // rmdir removes the folder only if it is still empty.
    ~QuietConfig() { rmdir(path.c_str()); }
    std::string path;
};

}  // namespace OpenALOutputTestLocal

class OpenALOutputTest : public AudioTest {
protected:
    // Suites derived from this one call it again, but the static local is built once and lives
    // until the program ends.
    static void SetUpTestSuite() { static OpenALOutputTestLocal::QuietConfig config; }
    // The base SetUp comes first because it clears the file map and runs Init, calling BeforeInit
    // on the way. The files of this fixture are added after that, and its project is loaded last.
    void SetUp() override {
        using namespace OpenALOutputTestLocal;
        AudioTest::SetUp();
        auto& files = AudioTestFixtureLocal::Files();
        files["al/al.fev"] = kProject;
        files["al/tone1k.wav"] = Wav(1, kRate, kRate, [](int64_t f, int) { return Sine(1000.0, f); });
        files["al/tone8k.wav"] = Wav(1, kRate, kRate, [](int64_t f, int) { return Sine(8000.0, f); });
        files["al/tone500.wav"] = Wav(1, kRate, kRate, [](int64_t f, int) { return Sine(500.0, f); });
        files["al/tone1500.wav"] = Wav(1, kRate, kRate, [](int64_t f, int) { return Sine(1500.0, f); });
        files["al/tone2500.wav"] = Wav(1, kRate, kRate, [](int64_t f, int) { return Sine(2500.0, f); });
        // 22050 / 4 is 5512 frames, about a quarter of a second. The rate differs from that of the
        // device, so the sound also has to be resampled.
        files["al/short.wav"] = Wav(1, 22050, 22050 / 4, [](int64_t f, int) { return Sine(1000.0, f, 22050); });
        // Two neighbouring channels share a stem: channels 4 and 5 both give 4 / 2 = 5 / 2 = 2,
        // the tone of 2300 Hz.
        files["al/stems.wav"] = Wav(8, kRate, kRate, [](int64_t f, int c) { return Sine(kStemHz[c / 2], f); });
        // The frequency changes half way, at 0.5 s, so the tone heard tells which half is playing.
        files["al/twotone.wav"] =
            Wav(1, kRate, kRate, [](int64_t f, int) { return Sine(f < kRate / 2 ? 1000.0 : 3000.0, f); });
        ASSERT_EQ(system->Load("al/al.fev", &project), RESULT_OK) << system->GetLastErrorText();
    }
    // The output must be handed over before Init, and the options are read when it is built. An
    // override therefore sets its fields first and calls this method last.
    void BeforeInit() override {
        output = std::make_shared<OpenALOutput>(options);
        ASSERT_EQ(system->UseOutput(output), RESULT_OK);
        // 0 leaves the system's own speaker mode in place.
        if (speakerMode) {
            ASSERT_EQ(system->SetSpeakerMode(speakerMode), RESULT_OK);
        }
    }
    // Mixes `seconds` of output, refilling the streams every 10 ms as the stream thread would.
    std::vector<float> Mix(double seconds) {
        const int frames = static_cast<int>(seconds * OpenALOutputTestLocal::kRate);
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        // 480 frames are 10 ms at 48000 a second. Mix(0.05) renders 2400 frames in five rounds; if
        // the total is not a multiple of 480, the last round is shorter.
        for (int done = 0; done < frames; done += 480) {
            // Streams are topped up before the block is rendered, so that the block does not run
            // out of queued sound.
            output->PumpStreams();
            EXPECT_TRUE(output->RenderFrames(out.data() + done * 2, std::min(480, frames - done)));
        }
        return out;
    }
    // Renders the settling time and throws it away, so that the start of a sound or a change of
    // gain stays out of the measured part.
    std::vector<float> After(double settle, double seconds) {
        Mix(settle);
        return Mix(seconds);
    }

    // Only the loopback flag differs from the defaults. Being a member, the options can still be
    // changed by a subclass in BeforeInit.
    OpenALOptions options = [] {
        OpenALOptions loopback;
        loopback.loopback = true;
        return loopback;
    }();
    int speakerMode = 0;
    std::shared_ptr<OpenALOutput> output;
};

TEST_F(OpenALOutputTest, ATonePlaysAtTheLevelItsGainGives) {
    using namespace OpenALOutputTestLocal;
    ASSERT_EQ(output->GetDriverCount(), 1);
    const EventHandle tone = Play("al/tone");
    Step(0.0);
    const std::vector<float> full = After(0.05, 0.2);
    const double level = Rms(full, 0);
    // A centred mono source: equal in both channels, below the tone's own 0.354 by the pan law only.
    EXPECT_NEAR(Rms(full, 1), level, level * 0.01);
    EXPECT_GT(level, 0.354 * 0.5);
    EXPECT_LT(level, 0.354 * 1.01);
    // The peak of a sine is sqrt(2) times its RMS level, so this shows that the output is the pure
    // tone and not noise of the same loudness.
    EXPECT_NEAR(Amplitude(full, 0, 1000.0), level * std::sqrt(2.0), level * 0.05);

    for (float volume : {0.5f, 0.25f}) {
        // Volume acts as a linear gain: 0.5 must halve the measured level and 0.25 must quarter
        // it.
        ASSERT_EQ(system->EventSetVolume(tone, volume), RESULT_OK);
        Step(0.0);
        EXPECT_NEAR(Rms(After(0.05, 0.2), 0), level * volume, level * 0.02) << volume;
    }
    EXPECT_EQ(output->GetErrorCount(), 0);
}

TEST_F(OpenALOutputTest, PauseAndAFinishedFadeOutSilence) {
    const EventHandle tone = Play("al/tone");
    const EventHandle fade = Play("al/fade");
    Step(0.0);
    EXPECT_GT(OpenALOutputTestLocal::Rms(After(0.05, 0.1), 0), 0.1);

    ASSERT_EQ(system->EventSetPaused(tone, true), RESULT_OK);
    // With false the event ends through its fade-out of 0.2 s; with true it would stop at once.
    ASSERT_EQ(system->EventStop(fade, false), RESULT_OK);
    // Half of the fade has passed on the layer's clock. Mixing does not advance it, and with the
    // other tone paused, whatever is heard comes from the fading event.
    Step(0.1);
    EXPECT_GT(OpenALOutputTestLocal::Rms(After(0.05, 0.1), 0), 0.01) << "the fade-out is still running";
    // 0.1 + 0.15 = 0.25 s is past the end of the fade.
    Step(0.15);
    EXPECT_LT(OpenALOutputTestLocal::Rms(After(0.05, 0.1), 0), 1e-4);

    ASSERT_EQ(system->EventSetPaused(tone, false), RESULT_OK);
    Step(0.0);
    EXPECT_GT(OpenALOutputTestLocal::Rms(After(0.05, 0.1), 0), 0.1) << "resumed";
}

TEST_F(OpenALOutputTest, AVoiceToTheRightIsLouderOnTheRight) {
    const Vector3 origin{0.0f, 0.0f, 0.0f}, forward{0.0f, 0.0f, -1.0f}, up{0.0f, 1.0f, 0.0f};
    ASSERT_EQ(system->Set3DListenerAttributes(0, &origin, nullptr, &forward, &up), RESULT_OK);
    const EventHandle voice = Fetch("al/voice");
    // Two units to the right, inside the minimum distance of 5, so direction and not distance
    // makes the difference between the channels.
    const Vector3 right{2.0f, 0.0f, 0.0f};
    ASSERT_EQ(system->EventSet3DAttributes(voice, &right, nullptr, nullptr), RESULT_OK);
    ASSERT_EQ(system->EventStart(voice), RESULT_OK);
    Step(0.0);
    const std::vector<float> mixed = After(0.05, 0.2);
    EXPECT_GT(OpenALOutputTestLocal::Rms(mixed, 1), 2.0 * OpenALOutputTestLocal::Rms(mixed, 0));
}

class OpenALMonoTest : public OpenALOutputTest {
protected:
    void BeforeInit() override {
        // Set before the base method, which passes the mode to the system ahead of Init.
        speakerMode = SPEAKER_MONO;
        OpenALOutputTest::BeforeInit();
    }
};

// A 3D voice placed off to the right and an eight-channel stream play together. Both have to
// arrive equally in the two output channels.
TEST_F(OpenALMonoTest, TheMonoSpeakerModeCentresEveryVoice) {
    const EventHandle voice = Fetch("al/voice");
    const Vector3 right{3.0f, 0.0f, 0.0f};
    ASSERT_EQ(system->EventSet3DAttributes(voice, &right, nullptr, nullptr), RESULT_OK);
    ASSERT_EQ(system->EventStart(voice), RESULT_OK);
    Play("al/music");
    Step(0.0);
    const std::vector<float> mixed = After(0.05, 0.2);
    EXPECT_GT(OpenALOutputTestLocal::Rms(mixed, 0), 0.05);
    EXPECT_NEAR(OpenALOutputTestLocal::Rms(mixed, 1), OpenALOutputTestLocal::Rms(mixed, 0), 1e-3);
}

TEST_F(OpenALOutputTest, MusicStemsFollowTheSpeakerLevelsOfSpeakersZeroAndOne) {
    using namespace OpenALOutputTestLocal;
    const EventHandle music = Play("al/music");
    const ChannelHandle channel = static_cast<ChannelHandle>(music);
    const float zero[8] = {};
    // Starting from a zero mix, only the levels set below can let a stem through.
    ASSERT_EQ(system->ChannelSetSpeakerMix(channel, zero), RESULT_OK);
    // One entry for each channel of the file. Channels 0 and 1 both carry stem 0, so sending 0 to
    // the left and 1 to the right puts the same tone on both sides.
    const float left[8] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const float right[8] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(system->ChannelSetSpeakerLevels(channel, 0, left, 8), RESULT_OK);
    ASSERT_EQ(system->ChannelSetSpeakerLevels(channel, 1, right, 8), RESULT_OK);
    Step(0.0);
    const std::vector<float> mixed = After(0.1, 0.3);
    for (int side = 0; side < 2; ++side) {
        const double stem0 = Amplitude(mixed, side, kStemHz[0]);
        EXPECT_GT(stem0, 0.2) << side;
        for (int stem = 1; stem < 4; ++stem)
            EXPECT_LT(Amplitude(mixed, side, kStemHz[stem]), stem0 * 0.01) << "stem " << stem << " side " << side;
    }

    // Stem 2 alone, left only.
    const float stem2Left[8] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(system->ChannelSetSpeakerLevels(channel, 0, stem2Left, 8), RESULT_OK);
    ASSERT_EQ(system->ChannelSetSpeakerLevels(channel, 1, zero, 8), RESULT_OK);
    Step(0.0);
    // The 0.3 s of settling is longer than the 0.2 s a stream keeps queued, so sound queued before
    // the change has played out.
    const std::vector<float> later = After(0.3, 0.3);
    EXPECT_GT(Amplitude(later, 0, kStemHz[2]), 0.2);
    EXPECT_LT(Amplitude(later, 0, kStemHz[0]), 0.01);
    EXPECT_LT(Rms(later, 1), 0.01);
}

TEST_F(OpenALOutputTest, FullOcclusionTakesTheHighFrequencies) {
    using namespace OpenALOutputTestLocal;
    // The low-pass needs the effects extension; without it the check below would measure the gain
    // alone.
    ASSERT_TRUE(output->HasEfx());
    const EventHandle hiss = Play("al/hiss");
    Step(0.0);
    const double clear = Amplitude(After(0.05, 0.2), 0, 8000.0);
    ASSERT_GT(clear, 0.1);
    // Full occlusion of the direct path and none for the reverb.
    ASSERT_EQ(system->EventSet3DOcclusion(hiss, 1.0f, 0.0f), RESULT_OK);
    Step(0.0);
    // Occlusion halves the gain and low-passes: far below half at 8 kHz.
    EXPECT_LT(Amplitude(After(0.05, 0.2), 0, 8000.0), clear * 0.5 * 0.5);
}

TEST_F(OpenALOutputTest, ReverbLeavesATailAfterTheSourceStops) {
    using namespace OpenALOutputTestLocal;
    ReverbProperties hall;
    ASSERT_EQ(system->GetReverbPreset("hall", &hall), RESULT_OK);
    // The pass with default reverb properties is the control: there the sound must end with the
    // source, which ties the tail of the second pass to the hall preset.
    for (bool reverbOn : {false, true}) {
        ASSERT_EQ(system->SetReverbProperties(reverbOn ? hall : ReverbProperties()), RESULT_OK);
        const EventHandle tone = Play("al/tone");
        Step(0.0);
        // Gives the reverb half a second of sound to build up from.
        Mix(0.5);
        ASSERT_EQ(system->EventStop(tone, true), RESULT_OK);
        Step(0.0);
        const double tail = Rms(After(0.05, 0.2), 0);
        if (reverbOn)
            EXPECT_GT(tail, 1e-3);
        else
            EXPECT_LT(tail, 1e-5);
        // Longer than the hall's decay time of 3 s, so a pass leaves no tail for whatever is
        // measured next.
        Mix(4.0);
    }
    EXPECT_EQ(output->GetErrorCount(), 0);
}

TEST_F(OpenALOutputTest, StreamsWrapTheirLoopsAndBothKindsSeekToASetPosition) {
    using namespace OpenALOutputTestLocal;
    const EventHandle looped = Play("al/looped");
    Step(0.0);
    const std::vector<float> first = Mix(0.2);
    // With the first 0.2 s this makes 0.8 s, or 3.2 times the quarter-second file, so the next
    // window starts in the fourth pass.
    Mix(0.6);
    const std::vector<float> wrapped = Mix(0.2);
    EXPECT_GT(Amplitude(wrapped, 0, 1000.0), 0.5 * Amplitude(first, 0, 1000.0)) << "still playing after 4 loops";
    ASSERT_EQ(system->EventStop(looped, true), RESULT_OK);

    for (const char* path : {"al/twotone", "al/twotonestream"}) {
        const EventHandle event = Play(path);
        Step(0.0);
        const std::vector<float> start = After(0.02, 0.1);
        EXPECT_GT(Amplitude(start, 0, 1000.0), 10.0 * Amplitude(start, 0, 3000.0)) << path;
        // The position is in milliseconds: 600 lies in the second half, where the tone is 3000 Hz.
        // The window measured runs from about 0.62 to 0.72 s, well before the file ends.
        ASSERT_EQ(system->ChannelSetPosition(static_cast<ChannelHandle>(event), 600), RESULT_OK);
        Step(0.0);
        const std::vector<float> moved = After(0.02, 0.1);
        EXPECT_GT(Amplitude(moved, 0, 3000.0), 10.0 * Amplitude(moved, 0, 1000.0)) << path;
        ASSERT_EQ(system->EventStop(event, true), RESULT_OK);
    }
}

TEST_F(OpenALOutputTest, PushedPcmComesOutAndAClosedOutputDropsIt) {
    using namespace OpenALOutputTestLocal;
    PushStreamHandle stream = PushStreamHandle::Null;
    ASSERT_EQ(system->CreatePushStream(1, kRate, &stream), RESULT_OK);
    // 4800 mono samples, a tenth of a second.
    std::vector<float> tone(kRate / 10);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = Sine(1000.0, static_cast<int64_t>(i));
    ASSERT_EQ(system->PushStreamWrite(stream, tone.data(), static_cast<uint32_t>(tone.size())), RESULT_OK);
    EXPECT_GT(Amplitude(Mix(0.08), 0, 1000.0), 0.1);
    // 0.08 s of the 0.1 s has been mixed, so the remaining 0.02 s plays out within the settling
    // time and silence follows.
    EXPECT_LT(Rms(After(0.1, 0.1), 0), 1e-5) << "ran dry";

    // An underrun restarts the source with the next samples.
    ASSERT_EQ(system->PushStreamWrite(stream, tone.data(), static_cast<uint32_t>(tone.size())), RESULT_OK);
    ASSERT_EQ(system->PushStreamSetGain(stream, 0.5f), RESULT_OK);
    const double half = Amplitude(Mix(0.08), 0, 1000.0);
    EXPECT_GT(half, 0.05);

    ASSERT_EQ(system->PushStreamWrite(stream, tone.data(), static_cast<uint32_t>(tone.size())), RESULT_OK);
    ASSERT_EQ(system->PushStreamSetPaused(stream, true), RESULT_OK);
    EXPECT_LT(Rms(Mix(0.05), 0), 1e-5) << "paused";
    // Flushing while paused drops what is queued; otherwise the tone would be heard as soon as the
    // stream resumes.
    ASSERT_EQ(system->PushStreamFlush(stream), RESULT_OK);
    ASSERT_EQ(system->PushStreamSetPaused(stream, false), RESULT_OK);
    EXPECT_LT(Rms(Mix(0.05), 0), 1e-5) << "flushed";

    // The video keeps the output; the sound system going away closes it.
    std::shared_ptr<Output> kept = system->GetOutput();
    // 0 stands for no stream, so a real one has another number.
    const uint32_t own = kept->OpenPushStream(2, kRate);
    ASSERT_NE(own, 0u);
    system->Release();
    // TearDown releases the system unless the pointer is null.
    system = nullptr;
    // A holder of the output may outlive the system. Samples are then refused, a new stream gets
    // number 0, and flushing or closing the old one must do no harm.
    EXPECT_FALSE(kept->PushSamples(own, tone.data(), 2));
    EXPECT_EQ(kept->OpenPushStream(2, kRate), 0u);
    kept->FlushPush(own);
    kept->ClosePushStream(own);
}

// A thread that calls the output (the video's sound push does) keeps no context of the output's afterwards:
// OpenAL would report it as a leak when the program ends.
TEST_F(OpenALOutputTest, CallersKeepNoContext) {
    using namespace OpenALOutputTestLocal;
    // The function belongs to an OpenAL extension, so it is looked up at run time.
    const auto threadContext =
        reinterpret_cast<PFNALCGETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
    ASSERT_NE(threadContext, nullptr);
    std::vector<float> tone(960, 0.25f);
    // Any value but null, so that a null afterwards shows that the thread really ran and stored
    // its answer.
    ALCcontext* left = reinterpret_cast<ALCcontext*>(1);
    std::thread pusher([&] {
        const uint32_t stream = output->OpenPushStream(2, kRate);
        EXPECT_NE(stream, 0u);
        EXPECT_TRUE(output->PushSamples(stream, tone.data(), static_cast<uint32_t>(tone.size())));
        output->SetPushGain(stream, 0.5f);
        output->SetPushPaused(stream, true);
        output->FlushPush(stream);
        output->ClosePushStream(stream);
        // The context is set per thread, so it has to be asked for on the thread that made the
        // calls.
        left = threadContext();
    });
    // Joining first makes it correct to read the value the other thread wrote.
    pusher.join();
    EXPECT_EQ(left, nullptr);
    Mix(0.02);
    // The same holds for the test's own thread, which has just pumped and rendered.
    EXPECT_EQ(threadContext(), nullptr);
}

class OpenALStreamThreadTest : public OpenALOutputTest {
protected:
    void BeforeInit() override {
        // The thread option is read when the base method builds the output.
        options.streamThread = true;
        OpenALOutputTest::BeforeInit();
    }
};

TEST_F(OpenALStreamThreadTest, TheStreamThreadRefillsWithoutUpdatesOrPumping) {
    using namespace OpenALOutputTestLocal;
    Play("al/looped");
    Step(0.0);
    // 0.4 s of sound, twice what a stream keeps queued, with no layer update in between (a loading frame).
    std::vector<float> chunk(480 * 2);
    std::vector<float> last;
    for (int i = 0; i < 40; ++i) {
        // 20 ms of waiting for 10 ms of sound leaves the stream thread time to refill. Rendering
        // is called directly because Mix would pump the streams itself and hide a thread that does
        // nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(output->RenderFrames(chunk.data(), 480));
        // Only the last five blocks count, from 0.35 s on. The first fill of 0.2 s is used up by
        // then, so sound here must come from a refill.
        if (i >= 35) last.insert(last.end(), chunk.begin(), chunk.end());
    }
    EXPECT_GT(Amplitude(last, 0, 1000.0), 0.1);
}

class OpenALTwoSourcesTest : public OpenALOutputTest {
protected:
    void BeforeInit() override {
        options.maxSources = 2;
        OpenALOutputTest::BeforeInit();
    }
};

// The quietest event starts alone and is heard, then two louder ones take both sources. It has to
// give up the source it already holds, so starting first is no advantage.
TEST_F(OpenALTwoSourcesTest, WithMoreVoicesThanSourcesTheLeastAudibleAreSilent) {
    using namespace OpenALOutputTestLocal;
    ASSERT_EQ(output->GetSourceCount(), 2);
    Play("al/quiet");
    Step(0.0);
    EXPECT_GT(Amplitude(After(0.05, 0.1), 0, 2500.0), 0.02) << "alone it has a source";
    Play("al/low");
    Play("al/mid");
    Step(0.0);
    // The three tones differ in frequency, so one mix shows which of them sounds.
    const std::vector<float> mixed = After(0.05, 0.2);
    EXPECT_GT(Amplitude(mixed, 0, 500.0), 0.1);
    EXPECT_GT(Amplitude(mixed, 0, 1500.0), 0.05);
    EXPECT_LT(Amplitude(mixed, 0, 2500.0), 1e-3);
}

class OpenALWithoutEfxTest : public OpenALOutputTest {
protected:
    void BeforeInit() override {
        // Makes the output work as it would on a device without the effects extension.
        options.useEfx = false;
        OpenALOutputTest::BeforeInit();
    }
};

TEST_F(OpenALWithoutEfxTest, EverythingButFiltersAndReverbStillWorks) {
    EXPECT_FALSE(output->HasEfx());
    ReverbProperties hall;
    ASSERT_EQ(system->GetReverbPreset("hall", &hall), RESULT_OK);
    ASSERT_EQ(system->SetReverbProperties(hall), RESULT_OK);
    const EventHandle hiss = Play("al/hiss");
    ASSERT_EQ(system->EventSet3DOcclusion(hiss, 1.0f, 0.0f), RESULT_OK);
    Play("al/music");
    Step(0.0);
    // Occlusion may still lower the gain, but the high tone remains without the filter. The music
    // adds nothing here, since its highest stem is at 4700 Hz.
    EXPECT_GT(OpenALOutputTestLocal::Amplitude(After(0.05, 0.2), 0, 8000.0), 0.1);
    EXPECT_EQ(output->GetErrorCount(), 0);
}

// Goes in by two ways: through the sound system, and through records handed straight to Render.
// The proof is the error count of 0 at the end, meaning that OpenAL refused none of the values it
// was given.
TEST_F(OpenALOutputTest, ValuesOutOfOpenALsRangesAreClampedAndNaNIsNeutral) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = std::numeric_limits<float>::max();
    ReverbProperties wild;
    wild.room = 100000;
    wild.decayTime = 1e9f;
    wild.decayHFRatio = nan;
    wild.hfReference = -5.0f;
    wild.density = nan;
    wild.modulationTime = 0.0f;
    wild.reflectionsDelay = huge;
    ASSERT_EQ(system->SetReverbProperties(wild), RESULT_OK);
    const EventHandle tone = Play("al/tone");
    ASSERT_EQ(system->EventSetVolume(tone, huge), RESULT_OK);
    // On the raw scale where 0.3 plays 2^1.2 times as fast, 4.0 asks for 2^16 times.
    ASSERT_EQ(system->EventSetPitch(tone, 4.0f), RESULT_OK);
    Step(0.0);
    Mix(0.05);

    // The output straight, as a careless caller could drive it.
    VoiceRecord voice;
    // A handle made up by the test, which no sound system gave out.
    voice.event = static_cast<EventHandle>(0x12345u);
    voice.file = "raw";
    std::vector<float> pcm(4800, 0.25f);
    // The record holds a bare pointer, so the samples must stay alive while it is rendered.
    voice.pcm = pcm.data();
    voice.channels = 1;
    voice.rate = 48000;
    voice.frames = 4800;
    voice.is3d = true;
    voice.gain = nan;
    voice.pitchFactor = -3.0f;
    voice.lowPassGain = nan;
    voice.reverbSend = huge;
    voice.positionSeconds = -1.0;
    voice.direction = {std::numeric_limits<float>::infinity(), nan, 0.0f};
    output->Render({voice}, wild);
    voice.pitchFactor = nan;
    voice.gain = -1.0f;
    // The second record changes the serial together with the position, which now lies far past the
    // 0.1 s of samples.
    voice.seekSerial = 7;
    voice.positionSeconds = 1e12;
    output->Render({voice}, wild);
    Mix(0.05);
    EXPECT_EQ(output->GetErrorCount(), 0);
}

TEST(AudioOutputChoice, TheEnvironmentChoosesTheOutput) {
    struct Case {
        const char* audio;
        const char* platform;
        const char* ci;
        bool openal;
    };
    // A known name in IQ_AUDIO decides alone. Without one, sound needs the "sdl" platform and no
    // CI variable, so the same window setting is silent on a build machine. A null entry means the
    // variable is unset.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},  // headless by default
        {nullptr, "sdl", nullptr, true},     // a window plays sound
        {nullptr, "sdl", "true", false},     // but not in CI
        {nullptr, "headless", nullptr, false},
        {"openal", "headless", "true", true},  // asked for by name
        {"null", "sdl", nullptr, false},
        {"speakers", "sdl", nullptr, false},  // unknown: the null output, with a warning
    };
    const char* names[3] = {"IQ_AUDIO", "IQ_PLATFORM", "CI"};
    // The values are copied because the pointer getenv returns may not survive a later setenv.
    std::string saved[3];
    // Tells a variable that was unset from one that was set but empty, so both are restored as
    // they were.
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* value = std::getenv(names[i]);
        had[i] = value != nullptr;
        saved[i] = value ? value : "";
    }
    for (const Case& c : cases) {
        const char* values[3] = {c.audio, c.platform, c.ci};
        for (int i = 0; i < 3; ++i) {
            // Unsetting matters as much as setting, or a value from the previous case would carry
            // over.
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        std::shared_ptr<Output> chosen = CreateChosenOutput();
        ASSERT_TRUE(chosen);
        // The cast gives null for another kind of output, so the comparison shows which kind was
        // chosen.
        EXPECT_EQ(dynamic_cast<OpenALOutput*>(chosen.get()) != nullptr, c.openal)
            << (c.audio ? c.audio : "-") << " " << (c.platform ? c.platform : "-") << " " << (c.ci ? c.ci : "-");
    }
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}
