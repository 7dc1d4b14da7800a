// The null output: scripted drivers, the init retry code, the voice limit, listener space and push streams.
#include "AudioTestFixture.h"

#include <cstring>

using namespace audio;

// Runs the sound system on the null output and reads back what reached it: driver answers, voice
// records, reverb and pushed samples. The driver test creates its own systems, because the script
// has to be set before Create; the others use the shared fixture. Voice records are read after a
// Step, whose Update passes the current state on to the output.
TEST(NullOutputDrivers, DefaultAndScriptedDrivers) {
    ResetNullDrivers();
    SoundSystem* system = nullptr;
    ASSERT_EQ(SoundSystem::Create(&system), RESULT_OK);
    int count = 0;
    ASSERT_EQ(system->GetNumDrivers(&count), RESULT_OK);
    EXPECT_EQ(count, 1);
    char name[256];
    ASSERT_EQ(system->GetDriverInfo(0, name, sizeof(name)), RESULT_OK);
    EXPECT_STREQ(name, "Null Output");
    uint32_t caps = 0xFF;
    int mode = 0;
    ASSERT_EQ(system->GetDriverCaps(0, &caps, &mode), RESULT_OK);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(mode, SPEAKER_STEREO);
    // Drivers can be queried before Init, but updating needs an initialised system.
    EXPECT_EQ(system->Update(), RESULT_NOT_INITIALIZED);
    uint32_t version = 0;
    ASSERT_EQ(system->GetVersion(&version), RESULT_OK);
    EXPECT_GE(version, 0x43603u);
    system->Release();

    NullDriverScript script;
    script.name = "SigmaTel Audio";
    script.caps = CAPS_EMULATED;
    script.speakerMode = SPEAKER_5POINT1;
    script.initResult = RESULT_OUTPUT_CREATE_BUFFER;
    ScriptNullDrivers(script);
    ASSERT_EQ(SoundSystem::Create(&system), RESULT_OK);
    ASSERT_EQ(system->GetDriverCaps(0, &caps, &mode), RESULT_OK);
    EXPECT_EQ(caps, CAPS_EMULATED);
    EXPECT_EQ(mode, SPEAKER_5POINT1);
    // Eight bytes hold seven characters and the terminator.
    ASSERT_EQ(system->GetDriverInfo(0, name, 8), RESULT_OK);
    EXPECT_STREQ(name, "SigmaTe") << "the name is cut to the buffer";
    EXPECT_EQ(system->Init(64, 0x8A), RESULT_OUTPUT_CREATE_BUFFER);
    // The same system is kept after the failed Init: the caller changes the speaker mode and tries
    // again.
    ASSERT_EQ(system->SetSpeakerMode(SPEAKER_STEREO), RESULT_OK);
    EXPECT_EQ(system->Init(64, 0x8A), RESULT_OK) << "the scripted failure comes once";
    system->Release();

    script = NullDriverScript();
    // With no drivers the count still succeeds and gives 0, while queries for driver 0 and Init
    // report RESULT_NO_DRIVER, even after the switch to the no-sound output.
    script.count = 0;
    ScriptNullDrivers(script);
    ASSERT_EQ(SoundSystem::Create(&system), RESULT_OK);
    ASSERT_EQ(system->GetNumDrivers(&count), RESULT_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(system->GetDriverCaps(0, &caps, &mode), RESULT_NO_DRIVER);
    EXPECT_EQ(system->SetOutput(OUTPUT_NO_SOUND), RESULT_OK);
    EXPECT_EQ(system->Init(64, 0), RESULT_NO_DRIVER);
    system->Release();
    // The script outlasts the system, so it is reset for the tests that follow.
    ResetNullDrivers();
}

class OneVoiceTest : public AudioTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which hands the number to Init.
        voices = 1;
        AudioTest::SetUp();
    }
};

TEST_F(OneVoiceTest, OnlyTheMostAudiblePlaybacksReachTheOutput) {
    LoadTestProject();
    const EventHandle quiet = Play("test/loop");
    // The quieter playback starts first, so audibility and not starting order has to decide who
    // gets the single voice.
    ASSERT_EQ(system->EventSetVolume(quiet, 0.2f), RESULT_OK);
    const EventHandle loud = Play("test/fade");
    Step(0.1);
    ASSERT_EQ(system->GetNullOutput()->Voices().size(), 1u);
    EXPECT_EQ(system->GetNullOutput()->Voices()[0].event, loud);
    EXPECT_EQ(system->GetNullOutput()->Voices()[0].file, "snd/tone1000.wav");
    EXPECT_EQ(State(quiet), STATE_PLAYING | STATE_CHANNELS_ACTIVE) << "a virtual playback still runs";
    ASSERT_EQ(system->EventStop(loud, true), RESULT_OK);
    Step(0.1);
    ASSERT_EQ(system->GetNullOutput()->Voices().size(), 1u);
    EXPECT_EQ(system->GetNullOutput()->Voices()[0].event, quiet);
    // The position counts both steps of 0.1 s, though the playback had no voice during the first.
    // The 0.25 s file has not wrapped yet at 0.2 s.
    EXPECT_NEAR(system->GetNullOutput()->Voices()[0].positionSeconds, 0.2 - 0.0, 1e-9);
}

TEST_F(AudioTest, VoicesRecordListenerSpacePitchReverbAndSpeakerLevels) {
    LoadTestProject();
    const Vector3 origin{0.0f, 0.0f, 0.0f}, forward{0.0f, 0.0f, -1.0f}, up{0.0f, 1.0f, 0.0f};
    ASSERT_EQ(system->Set3DListenerAttributes(0, &origin, nullptr, &forward, &up), RESULT_OK);
    // Only listener 0 is accepted here.
    EXPECT_EQ(system->Set3DListenerAttributes(1, &origin, nullptr, &forward, &up), RESULT_INVALID_PARAM);
    const EventHandle voice = Fetch("test/voice");
    // The listener looks along -z with +y up, so +x lies to its right and the recorded direction
    // should be (1, 0, 0).
    const Vector3 right{1.0f, 0.0f, 0.0f};
    ASSERT_EQ(system->EventSet3DAttributes(voice, &right, nullptr, nullptr), RESULT_OK);
    ASSERT_EQ(system->EventSetPitch(voice, 0.3f), RESULT_OK);
    ChannelReverbProperties dry;
    dry.direct = 0;
    // This room level is low enough for a reverb send of exactly 0, while the other playback keeps
    // its full send of 1.
    dry.room = -10000;
    dry.flags = 0xF0;
    ASSERT_EQ(system->EventSetReverbProperties(voice, dry), RESULT_OK);
    ASSERT_EQ(system->EventStart(voice), RESULT_OK);
    const EventHandle music = Play("test/loop");
    const float zero[8] = {};
    // An event handle cast to ChannelHandle addresses the event's channel. The zero mix clears the
    // levels first, so only those set for speaker 2 remain.
    ASSERT_EQ(system->ChannelSetSpeakerMix(static_cast<ChannelHandle>(music), zero), RESULT_OK);
    const float left[8] = {0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(system->ChannelSetSpeakerLevels(static_cast<ChannelHandle>(music), 2, left, 8), RESULT_OK);
    ReverbProperties hall;
    ASSERT_EQ(system->GetReverbPreset("hall", &hall), RESULT_OK);
    ASSERT_EQ(system->SetReverbProperties(hall), RESULT_OK);
    Step(0.0);

    const NullOutput& output = *system->GetNullOutput();
    ASSERT_EQ(output.Voices().size(), 2u);
    const VoiceRecord* v = &output.Voices()[0];
    const VoiceRecord* m = &output.Voices()[1];
    // The order of the records is not promised, so the two are matched by their event.
    if (v->event != voice) std::swap(v, m);
    EXPECT_NEAR(v->direction.x, 1.0f, 1e-6f);
    EXPECT_NEAR(v->direction.z, 0.0f, 1e-6f);
    // One unit of raw pitch is four octaves: 0.3 x 4 = 1.2, and 2^1.2 is about 2.297.
    EXPECT_NEAR(v->pitchFactor, 2.2974f, 1e-3f) << "raw 0.3 plays 2^1.2 times as fast";
    EXPECT_EQ(v->reverbSend, 0.0f);
    EXPECT_EQ(m->reverbSend, 1.0f);
    EXPECT_TRUE(m->hasSpeakerLevels);
    // The first index is the speaker, the second the channel of the sound, so [2][2] is the third
    // entry of the array set above.
    EXPECT_EQ(m->speakerLevels[2][2], 1.0f);
    EXPECT_EQ(m->speakerLevels[2][0], 0.5f);
    EXPECT_EQ(m->speakerLevels[0][0], 0.0f);
    EXPECT_EQ(output.Reverb().room, -1000);
    EXPECT_EQ(output.listenerForward.z, -1.0f);
}

TEST_F(AudioTest, PushStreamsRecordTheirSamples) {
    PushStreamHandle stream = PushStreamHandle::Null;
    ASSERT_EQ(system->CreatePushStream(2, 44100, &stream), RESULT_OK);
    const float samples[4] = {0.1f, -0.1f, 0.2f, -0.2f};
    ASSERT_EQ(system->PushStreamWrite(stream, samples, 4), RESULT_OK);
    ASSERT_EQ(system->PushStreamWrite(stream, samples, 2), RESULT_OK);
    // Sizes are in samples, not frames: with two channels, 3 samples would be one and a half
    // frames. The refused write adds nothing, which leaves 4 + 2 = 6 samples.
    EXPECT_EQ(system->PushStreamWrite(stream, samples, 3), RESULT_INVALID_PARAM) << "whole frames only";
    const auto& pushed = system->GetNullOutput()->pushed;
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].second.size(), 6u);
    ASSERT_EQ(system->PushStreamRelease(stream), RESULT_OK);
    // A released handle is recognised as stale instead of reaching another stream.
    EXPECT_EQ(system->PushStreamWrite(stream, samples, 2), RESULT_INVALID_HANDLE);
    void* handle = nullptr;
    ASSERT_EQ(system->GetOutputHandle(&handle), RESULT_OK);
    EXPECT_EQ(handle, system->GetNullOutput());
}
