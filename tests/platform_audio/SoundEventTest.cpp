// Events and playbacks: handles, stealing, the clock, pitch, loops, fade-out, loading, channels and sounds.
#include "AudioTestFixture.h"

#include <cmath>
#include <limits>

using namespace audio;

// Every call has to check the handle it is given. A bad event number must give
// RESULT_INVALID_HANDLE from calls that read and from calls that change something, and the same
// goes for category, sound and channel handles.
TEST_F(AudioTest, ForgedAndStaleHandlesFailEveryCall) {
    LoadTestProject();
    const EventHandle live = Play("test/loop");
    const uint32_t raw = static_cast<uint32_t>(live);
    // Two of these differ from the live handle in one half only. Adding 0x10000 keeps the low 16
    // bits and changes the upper part; the next keeps the upper 16 bits and sets the low ones to
    // 0xFFFF. A lookup that compared just one half would let one of them through.
    const EventHandle forged[] = {EventHandle::Null, static_cast<EventHandle>(raw + 0x10000u),
                                  static_cast<EventHandle>((raw & 0xFFFF0000u) | 0xFFFFu),
                                  static_cast<EventHandle>(0x7FFFFFFFu)};
    for (EventHandle event : forged) {
        uint32_t state = 0;
        EXPECT_EQ(system->EventGetState(event, &state), RESULT_INVALID_HANDLE);
        EXPECT_EQ(system->EventStart(event), RESULT_INVALID_HANDLE);
        EXPECT_EQ(system->EventStop(event, true), RESULT_INVALID_HANDLE);
        EXPECT_EQ(system->EventSetVolume(event, 1.0f), RESULT_INVALID_HANDLE);
        ChannelGroupHandle group;
        EXPECT_EQ(system->EventGetChannelGroup(event, &group), RESULT_INVALID_HANDLE);
    }
    EXPECT_EQ(system->CategorySetVolume(static_cast<CategoryHandle>(0x00010005u), 1.0f), RESULT_INVALID_HANDLE);
    CategoryHandle master = CategoryHandle::Null;
    ASSERT_EQ(system->GetCategory("master", &master), RESULT_OK);
    // This is the valid master handle with its top bit set. A lookup that masked the bit away
    // would find the master category and return RESULT_OK.
    EXPECT_EQ(system->CategorySetVolume(static_cast<CategoryHandle>(static_cast<uint32_t>(master) | 0x80000000u), 1.0f),
              RESULT_INVALID_HANDLE)
        << "only event handles carry the definition bit";
    uint32_t length = 0;
    EXPECT_EQ(system->SoundGetLength(static_cast<SoundHandle>(0x00050000u), &length), RESULT_INVALID_HANDLE);
    // The number of a playing event handle, cast to a channel handle, reaches that playback's
    // channel. Other tests use the same cast to read a position without going through the channel
    // group.
    EXPECT_EQ(system->ChannelGetPosition(static_cast<ChannelHandle>(raw), &length), RESULT_OK);
    EXPECT_EQ(system->ChannelGetPosition(static_cast<ChannelHandle>(0x00050001u), &length), RESULT_INVALID_HANDLE);
}

TEST_F(AudioTest, InfoHandleIsTheDefinitionAndCountsPlayingPlaybacks) {
    LoadTestProject();
    const EventHandle info = Fetch("test/weapons/pistol/quiet", EVENT_INFOONLY);
    // An information handle can be queried but not played or changed, and the refusal has its own
    // result, distinct from that of an invalid handle. The active count is worked out at the time
    // of the query: the same handle reports 0 before the Play below and 1 after it.
    EXPECT_EQ(system->EventStart(info), RESULT_INFO_ONLY);
    EXPECT_EQ(system->EventSetVolume(info, 0.5f), RESULT_INFO_ONLY);
    EventInfo details;
    ASSERT_EQ(system->EventGetInfo(info, &details), RESULT_OK);
    EXPECT_EQ(details.instancesActive, 0);
    EXPECT_EQ(details.maxInstances, 2);
    EXPECT_EQ(details.lengthMs, 1000);
    Play("test/weapons/pistol/quiet");
    ASSERT_EQ(system->EventGetInfo(info, &details), RESULT_OK);
    EXPECT_EQ(details.instancesActive, 1);
    ASSERT_EQ(system->EventGetInfo(Fetch("test/loop", EVENT_INFOONLY), &details), RESULT_OK);
    EXPECT_EQ(details.lengthMs, -1) << "a looping event has no length";

    float value = 0.0f;
    ASSERT_EQ(system->EventGetPropertyByIndex(info, PROPERTY_MODE, &value, false), RESULT_OK);
    EXPECT_EQ(value, static_cast<float>(MODE_2D));
    ASSERT_EQ(system->EventGetPropertyByIndex(info, PROPERTY_MAX_PLAYBACKS, &value, false), RESULT_OK);
    EXPECT_EQ(value, 2.0f);
    const char* text = nullptr;
    // A named property fills both outputs, here the text "1" and the number 1.0f. It belongs to a
    // single event: the quiet event has no property of that name and gives RESULT_NOT_FOUND.
    ASSERT_EQ(system->EventGetProperty(Fetch("test/weapons/pistol/shot", EVENT_INFOONLY), "managed", &text, &value),
              RESULT_OK);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(system->EventGetProperty(info, "managed", &text, &value), RESULT_NOT_FOUND);
}

TEST_F(AudioTest, FetchReusesAStoppedPlaybackBeforeStealing) {
    LoadTestProject();
    const EventHandle a = Play("test/weapons/pistol/fail");
    const EventHandle b = Play("test/weapons/pistol/fail");
    ASSERT_EQ(system->EventStop(a, true), RESULT_OK);
    // With two playbacks of this event playing, a third fetch fails, so this one can succeed only
    // by taking over the stopped playback. That makes handle a invalid, leaves b playing, and
    // returns c stopped, still in need of its own start.
    const EventHandle c = Fetch("test/weapons/pistol/fail");
    uint32_t state = 0;
    EXPECT_EQ(system->EventGetState(a, &state), RESULT_INVALID_HANDLE) << "the reused playback's old handle is stale";
    EXPECT_EQ(State(b), STATE_PLAYING | STATE_CHANNELS_ACTIVE);
    EXPECT_EQ(State(c), 0u);
}

TEST_F(AudioTest, TwoPlaybacksUnderEachStealMode) {
    LoadTestProject();
    struct Case {
        const char* path;
        Result third;
        int stolen;  // index of the stolen playback, -1 for none
    };
    // The first playback is the older; the second is the quieter.
    const Case cases[] = {
        {"test/weapons/pistol/shot", RESULT_OK, 0},
        {"test/weapons/pistol/quiet", RESULT_OK, 1},
        {"test/weapons/pistol/fail", RESULT_EVENT_FAILED, -1},
    };
    // The step between the two plays makes the first one older, and the low volume goes to the
    // second, so age and loudness point at different playbacks: stealing the oldest gives index 0,
    // stealing the quietest gives index 1. Only 0.2 s pass in all, so both are still playing when
    // the third is asked for.
    for (const Case& c : cases) {
        EventHandle playing[2] = {Play(c.path), EventHandle::Null};
        Step(0.1);
        playing[1] = Play(c.path);
        ASSERT_EQ(system->EventSetVolume(playing[1], 0.1f), RESULT_OK);
        Step(0.1);
        EventHandle third = EventHandle::Null;
        EXPECT_EQ(system->GetEvent(c.path, EVENT_DEFAULT, &third), c.third) << c.path;
        for (int i = 0; i < 2; ++i) {
            uint32_t state = 0;
            const Result result = system->EventGetState(playing[i], &state);
            if (i == c.stolen) {
                EXPECT_EQ(result, RESULT_INVALID_HANDLE) << c.path << " playback " << i;
            } else {
                EXPECT_EQ(result, RESULT_OK) << c.path << " playback " << i;
                EXPECT_EQ(state & STATE_PLAYING, STATE_PLAYING) << c.path << " playback " << i;
            }
        }
        if (c.stolen >= 0) {
            EXPECT_EQ(State(third), 0u) << "the stolen playback comes back stopped";
            // The low 16 bits identify the playback and survive its reuse. The upper bits must
            // change, since the old handle was refused above although its low half still matches.
            EXPECT_EQ(static_cast<uint32_t>(third) & 0xFFFFu, static_cast<uint32_t>(playing[c.stolen]) & 0xFFFFu);
        }
    }
}

TEST_F(AudioTest, UpdateAdvancesByTheClockTimesThePitchFactor) {
    LoadTestProject();
    const EventHandle normal = Play("test/fade");
    const EventHandle fast = Fetch("test/fade");
    ASSERT_EQ(system->EventSetPitch(fast, 0.25f), RESULT_OK);  // 2^(4 x 0.25) = 2
    ASSERT_EQ(system->EventStart(fast), RESULT_OK);
    const EventHandle loop = Play("test/loop");
    const EventHandle silent = Play("test/silent");

    // After 300 ms the fast playback is at 300 x 2 = 600 ms, and the loop reads 50 ms because
    // whole laps making up 250 ms have been taken off. At 550 ms the fast one would be at 1100 ms,
    // past its 1000 ms sound, while the normal one is at 550 ms and ends only with the step to
    // 1050 ms.
    Step(0.3);
    ChannelHandle channel = static_cast<ChannelHandle>(loop);
    uint32_t ms = 0;
    ASSERT_EQ(system->ChannelGetPosition(channel, &ms), RESULT_OK);
    EXPECT_NEAR(ms, 50u, 1u) << "a loop wraps";
    ASSERT_EQ(system->ChannelGetPosition(static_cast<ChannelHandle>(fast), &ms), RESULT_OK);
    EXPECT_NEAR(ms, 600u, 1u);
    Step(0.25);
    EXPECT_EQ(State(fast), 0u) << "a one-shot ends at its length";
    EXPECT_EQ(State(normal), STATE_PLAYING | STATE_CHANNELS_ACTIVE);
    Step(0.5);
    EXPECT_EQ(State(normal), 0u);
    EXPECT_EQ(State(loop), STATE_PLAYING | STATE_CHANNELS_ACTIVE);
    EXPECT_EQ(State(silent), STATE_PLAYING) << "an event without sounds plays without channels";
    // With no sound to run out, time alone does not end this playback; it takes a stop. Even a
    // stop that allows a fade-out ends it within the call, as no update comes before the state is
    // read.
    Step(100.0);
    EXPECT_EQ(State(silent), STATE_PLAYING);
    ASSERT_EQ(system->EventStop(silent, false), RESULT_OK);
    EXPECT_EQ(State(silent), 0u);
}

TEST_F(AudioTest, StopWithFadeOutEndsAfterTheFadeAndImmediateStopAtOnce) {
    LoadTestProject();
    const EventHandle faded = Play("test/fade");
    const EventHandle cut = Play("test/fade");
    Step(0.1);
    ASSERT_EQ(system->EventStop(faded, false), RESULT_OK);
    ASSERT_EQ(system->EventStop(cut, true), RESULT_OK);
    EXPECT_EQ(State(cut), 0u);
    // Half the volume after 250 ms means a fade of 500 ms, which the next step passes at 550 ms.
    // The sound itself is then only at 650 of its 1000 ms, so it is the fade that ends the
    // playback and not the end of the sound.
    Step(0.25);
    EXPECT_EQ(State(faded), STATE_PLAYING | STATE_CHANNELS_ACTIVE);
    EXPECT_NEAR(Audibility(faded), 0.5f, 1e-3f) << "halfway through the fade";
    Step(0.3);
    EXPECT_EQ(State(faded), 0u);
}

TEST_F(AudioTest, NonBlockingFetchStaysLoadingForTheConfiguredUpdates) {
    LoadTestProject();
    system->SetNonBlockingLoadUpdates(2);
    const EventHandle event = Fetch("test/loop", EVENT_NONBLOCKING);
    EXPECT_EQ(State(event), STATE_LOADING);
    EXPECT_EQ(system->EventStart(event), RESULT_NOT_READY);
    // Loading is counted in updates, not in seconds, so steps of zero length are enough: with 2
    // configured, the first leaves one to go and the second finishes. The start refused while
    // loading is not kept for later; the event comes up stopped and has to be started again.
    Step(0.0);
    EXPECT_EQ(State(event), STATE_LOADING);
    Step(0.0);
    EXPECT_EQ(State(event), 0u);
    EXPECT_EQ(system->EventStart(event), RESULT_OK);
}

// Updates skip events none of whose playbacks is busy: an event that went quiet over a few updates loads, plays
// and fades again when asked, and its voice reaches the output.
TEST_F(AudioTest, AnEventQuietForSomeUpdatesLoadsPlaysAndFadesAgain) {
    LoadTestProject();
    system->SetNonBlockingLoadUpdates(1);
    const EventHandle event = Play("test/fade");
    Step(0.1);
    ASSERT_EQ(system->EventStop(event, true), RESULT_OK);
    Step(0.1);
    Step(0.1);
    // This must be a reference to the output's own list. The checks further down read it again
    // after more updates, and a copy taken here would stay empty.
    const auto& voices = system->GetNullOutput()->Voices();
    EXPECT_TRUE(voices.empty());

    const EventHandle loading = Fetch("test/fade", EVENT_NONBLOCKING);
    EXPECT_EQ(State(loading), STATE_LOADING);
    Step(0.0);
    EXPECT_EQ(State(loading), 0u);
    // This update runs between loading and starting. The position of 200 ms read below counts only
    // the step after the start, so time spent loaded but stopped does not move the playback.
    Step(0.1);
    ASSERT_EQ(system->EventStart(loading), RESULT_OK);
    Step(0.2);
    uint32_t ms = 0;
    ASSERT_EQ(system->ChannelGetPosition(static_cast<ChannelHandle>(loading), &ms), RESULT_OK);
    EXPECT_NEAR(ms, 200u, 1u);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].event, loading);

    ASSERT_EQ(system->EventStop(loading, false), RESULT_OK);
    Step(0.25);
    EXPECT_NEAR(Audibility(loading), 0.5f, 1e-3f) << "halfway through the fade";
    Step(0.3);
    EXPECT_EQ(State(loading), 0u);
    Step(0.1);
    EXPECT_TRUE(voices.empty());
}

TEST_F(AudioTest, ChannelsSoundsAndMarkers) {
    LoadTestProject();
    const EventHandle event = Play("test/weapons/pistol/shot");
    ChannelGroupHandle group = ChannelGroupHandle::Null;
    // The sound is reached in stages: the event gives its channel group, the group gives a channel
    // by index, counted from 0, and the channel gives the sound it is playing now.
    ASSERT_EQ(system->EventGetChannelGroup(event, &group), RESULT_OK);
    int count = 0;
    ASSERT_EQ(system->ChannelGroupGetNumChannels(group, &count), RESULT_OK);
    ASSERT_EQ(count, 1);
    ChannelHandle channel = ChannelHandle::Null;
    ASSERT_EQ(system->ChannelGroupGetChannel(group, 0, &channel), RESULT_OK);
    SoundHandle sound = SoundHandle::Null;
    ASSERT_EQ(system->ChannelGetCurrentSound(channel, &sound), RESULT_OK);
    uint32_t value = 0;
    ASSERT_EQ(system->SoundGetLength(sound, &value), RESULT_OK);
    EXPECT_EQ(value, 1000u);
    int point = -1;
    ASSERT_EQ(system->SoundGetSyncPoint(sound, 1, &point), RESULT_OK);
    ASSERT_EQ(system->SoundGetSyncPointInfo(sound, point, &value), RESULT_OK);
    EXPECT_EQ(value, 1500u);
    EXPECT_EQ(system->SoundGetSyncPoint(sound, 2, &point), RESULT_BAD_INDEX);

    // A seek takes effect from the next update: 800 + 100 = 900 ms. A position of 1001 lies beyond
    // the 1000 ms sound and is refused. The following 200 ms carry the playback past its end,
    // after which the channel handle is no longer valid.
    ASSERT_EQ(system->ChannelSetPosition(channel, 800), RESULT_OK);
    Step(0.1);
    ASSERT_EQ(system->ChannelGetPosition(channel, &value), RESULT_OK);
    EXPECT_NEAR(value, 900u, 1u);
    EXPECT_EQ(system->ChannelSetPosition(channel, 1001), RESULT_INVALID_PARAM);
    Step(0.2);
    EXPECT_EQ(system->ChannelGetPosition(channel, &value), RESULT_INVALID_HANDLE) << "the channel ends with the sound";

    ParameterHandle rpm = ParameterHandle::Null;
    const EventHandle withParameter = Fetch("test/weapons/pistol/fail");
    ASSERT_EQ(system->EventGetParameter(withParameter, "rpm", &rpm), RESULT_OK);
    float parameter = 0.0f;
    ASSERT_EQ(system->ParameterGetValue(rpm, &parameter), RESULT_OK);
    EXPECT_EQ(parameter, 2.0f);
    // An out-of-range value is not an error: the call returns RESULT_OK and the parameter is held
    // at its limit, so 50 reads back as 10.
    ASSERT_EQ(system->ParameterSetValue(rpm, 50.0f), RESULT_OK);
    ASSERT_EQ(system->ParameterGetValue(rpm, &parameter), RESULT_OK);
    EXPECT_EQ(parameter, 10.0f);
    EXPECT_EQ(system->EventGetParameter(withParameter, "gear", &rpm), RESULT_NOT_FOUND);
}

TEST_F(AudioTest, MissingAndUndecodableSamplesFailTheFetch) {
    LoadTestProject();
    EventHandle event = EventHandle::Null;
    // The results tell three failures apart: an event whose sample file is absent, one whose
    // sample cannot be decoded, and a path that names no event. For the first two, the error text
    // also names the sample file.
    EXPECT_EQ(system->GetEvent("test/missing", EVENT_DEFAULT, &event), RESULT_FILE_NOT_FOUND);
    EXPECT_NE(system->GetLastErrorText().find("snd/nothere.wav"), std::string::npos);
    EXPECT_EQ(system->GetEvent("test/bad", EVENT_DEFAULT, &event), RESULT_DECODE);
    EXPECT_NE(system->GetLastErrorText().find("snd/broken.wav"), std::string::npos);
    EXPECT_EQ(system->GetEvent("test/nothing", EVENT_DEFAULT, &event), RESULT_NOT_FOUND);
    // An information handle needs no sample.
    EXPECT_EQ(system->GetEvent("test/missing", EVENT_INFOONLY, &event), RESULT_OK);

    GroupHandle group = GroupHandle::Null;
    ASSERT_EQ(system->GetGroup("test/weapons/pistol", false, &group), RESULT_OK);
    EXPECT_EQ(system->GroupLoadEventData(group, RESOURCE_STREAMS_AND_SAMPLES, 0), RESULT_OK);
    const EventHandle shot = Play("test/weapons/pistol/shot");
    const EventHandle sharing = Play("test/fade");  // the same file, outside the group
    // Freeing works by group, not by file. The playback outside the group uses the same file and
    // must go on, so the group may not take the data away from it. After 500 ms it is still within
    // its 1000 ms and should be playing.
    EXPECT_EQ(system->GroupFreeEventData(group, EventHandle::Null, true), RESULT_OK);
    EXPECT_EQ(State(shot), 0u) << "freeing a group's data stops its playbacks";
    Step(0.5);
    EXPECT_EQ(State(sharing), STATE_PLAYING | STATE_CHANNELS_ACTIVE);
    EXPECT_EQ(system->EventStart(Fetch("test/weapons/pistol/shot")), RESULT_OK) << "freed data is decoded again";
}
