// A script game object's sounds over the null output: voice lines, animation sounds, channels, the sound set.
#include <string>

#include "SoundEngineFixture.h"
#include "ai/Agent.h"
#include "ai/AgentsHooks.h"
#include "anim/AnimEvents.h"
#include "core/RandomGenerator.h"
#include "sound/SoundInstance.h"

namespace AgentSoundTestLocal {

// Plays voice lines and animation sounds on one agent and checks which of its channels hold or
// play them. The fixture loads a small sound project and switches the sound system to a manual
// clock, so sounds advance just when a test calls Frame. Game time is a separate clock that reads
// this variable. Channel 0 is shared by voice lines and animation sounds, which is why an
// exclusive line can block both.
float g_gameTime = 10.0f;

// Two voice lines and a long and a short effect; wind.wav lasts 2 s.
constexpr const char* kAgentProject = R"(<soundproject format="1" name="vo">
<group name="merc"><event name="hello_01" max_playbacks="4"><sound file="wind.wav"/></event></group>
<group name="default"><event name="hello_01" max_playbacks="4"><sound file="wind.wav"/></event></group>
<event name="hello" max_playbacks="4"><sound file="wind.wav"/></event>
<event name="step" max_playbacks="8"><sound file="wind.wav"/></event>
</soundproject>)";

}  // namespace AgentSoundTestLocal

// Setup order matters: the project and its wave file are added before the engine starts, and the
// project is loaded once the event system exists.
class AgentSoundTest : public SoundEngineTest {
protected:
    void SetUp() override {
        using namespace AgentSoundTestLocal;
        SoundEngineTest::SetUp();
        AddFile("data/sound/vo.fev", kAgentProject);
        AddFile("data/sound/wind.wav", SoundEngineFixtureLocal::ReadBundled("wind.wav"));
        SoundClock clock;
        clock.gameTime = [] { return g_gameTime; };
        clock.realFrameTime = [] { return 0.0f; };
        SetSoundClock(clock);
        Start();
        system = engine->m_eventSystem;
        system->UseManualClock();
        audio::ProjectHandle project;
        ASSERT_EQ(system->Load("data/sound/vo.fev", &project), audio::RESULT_OK);
        agent.id = 1;
        // A fixed seed makes the probability draws the same on each run.
        CRandomGenerator::Seed(5489);
    }
    void TearDown() override {
        agent.soundChannels[0].Clear();
        // The clock set in SetUp is engine-wide, so a default one is put back before the base
        // class tears down.
        SetSoundClock(SoundClock());
        SoundEngineTest::TearDown();
    }
    // Moves the sound system first and the engine's instances after it, both by the same step. A
    // test needs enough frames to cover a sound's length: 40 of the default steps make 2 s.
    void Frame(float seconds = 0.05f) {
        system->AdvanceManualClock(seconds);
        system->Update();
        engine->UpdateInstances(seconds);
    }
    CAnimSoundEvent Sound(const char* name, int32_t channel) {
        CAnimSoundEvent record;
        record.sound = String(name);
        record.layer = channel;
        record.bindToActor = false;
        return record;
    }
    // Counts the handles stored in the channel, whereas CountPlayingSounds asks how many of them
    // are playing.
    int Held(int channel) const { return int(agent.soundChannels[channel].Count()); }

    audio::SoundSystem* system = nullptr;
    CAgent agent;
};

// The name must have three parts for the set to apply: the middle one is swapped for the set's
// name and spaces around the parts are trimmed. Other shapes come back as they were.
TEST_F(AgentSoundTest, SoundSetReplacesTheMiddleSegment) {
    struct Case {
        const char* name;
        const char* want;
    } cases[] = {
        {"vo/default/hello_01", "vo/merc/hello_01"},
        {" vo / default/hello_01 ", "vo/merc/hello_01"},
        {"vo/hello", "vo/hello"},            // one "/": unchanged
        {"/vo/default/x", "/vo/default/x"},  // a leading "/": unchanged
        {"hello", "hello"},
    };
    // Before a set is chosen even a three-part name stays as it is.
    EXPECT_STREQ(agent.ApplySoundSet(String("vo/default/hello_01")).c_str(), "vo/default/hello_01");
    agent.SetSoundSet("merc");
    for (const Case& c : cases) EXPECT_STREQ(agent.ApplySoundSet(String(c.name)).c_str(), c.want) << c.name;
    agent.SetSoundSet(nullptr);
    EXPECT_TRUE(agent.soundSet.IsEmpty());
}

// In these calls the third argument makes a line exclusive and the fourth lets it interrupt. An
// empty name and an unknown event are both refused with false.
TEST_F(AgentSoundTest, AnExclusiveVoiceHoldsTheChannelUntilInterrupted) {
    agent.SetSoundSet("merc");
    EXPECT_FALSE(agent.PlayVO("", false, false, false));
    EXPECT_FALSE(agent.PlayVO("vo/nothing", false, false, false));
    ASSERT_TRUE(agent.PlayVO("vo/default/hello_01", false, true, false));  // plays vo/merc/hello_01
    Frame();
    EXPECT_EQ(agent.CountPlayingSounds(0), 1);
    // Keeps the first line's handle, so its state can still be queried after the channel has moved
    // on to another sound.
    const uint32_t first = agent.soundChannels[0][0];
    EXPECT_FALSE(agent.PlayVO("vo/hello", false, false, false)) << "the voice is held";
    ASSERT_TRUE(agent.PlayVO("vo/hello", false, false, true)) << "interrupt takes it";
    ASSERT_EQ(Held(0), 1);
    EXPECT_NE(agent.soundChannels[0][0], first);
    // The line that took over was not started as exclusive, so the flag must fall along with the
    // old line.
    EXPECT_FALSE(agent.exclusiveVoice);
    // The first was stopped, not cut: it counts no more once the layer has run.
    Frame();
    Frame();
    // Starts at 0 so that the check below also holds if the query writes nothing for a handle that
    // has expired.
    uint32_t state = 0;
    system->EventGetState(audio::EventHandle(first), &state);
    EXPECT_NE(state & audio::STATE_PLAYING, audio::STATE_PLAYING);
    EXPECT_EQ(agent.CountPlayingSounds(0), 1);

    // An exclusive line that has finished no longer holds the voice.
    ASSERT_TRUE(agent.PlayVO("vo/hello", false, true, true));
    // 60 frames of 0.05 s make 3 s, which is past the 2 s length of the wave file.
    for (int i = 0; i < 60; ++i) Frame();
    EXPECT_EQ(agent.CountPlayingSounds(0), 0);
    // Accepted without interrupt, which shows that the channel frees itself once the exclusive
    // line has ended.
    EXPECT_TRUE(agent.PlayVO("vo/hello", false, false, false));
}

TEST_F(AgentSoundTest, ChannelsAccumulateOrReplaceAndStopVOLeavesTheAnimationSounds) {
    // Two rounds are needed to tell the channels apart: channel 1 ends up with two sounds, while
    // channels 3 and 0 keep just the newer one.
    for (int i = 0; i < 2; ++i) {
        agent.PlayAnimationSound(Sound("vo/step", 1));
        agent.PlayAnimationSound(Sound("vo/step", 3));
        agent.PlayAnimationSound(Sound("vo/step", 0));
    }
    agent.PlayAnimationSound(Sound("vo/step", 7));  // beyond the five: untracked
    // A negative channel is handled like one that is too high: the agent keeps no handle, so the
    // counts below don't change.
    agent.PlayAnimationSound(Sound("vo/step", -1));
    Frame();
    EXPECT_EQ(Held(1), 2);
    EXPECT_EQ(agent.CountPlayingSounds(1), 2) << "channel 1 keeps what plays";
    EXPECT_EQ(Held(3), 1) << "channel 3 replaces";
    EXPECT_EQ(Held(0), 1);
    EXPECT_EQ(Held(4), 0);

    // Skip-when-busy: refused while channel 1 plays, taken on an idle channel.
    CAnimSoundEvent busy = Sound("vo/step", 1);
    // The flag looks at the sound's own channel, so the same record is refused on channel 1 and
    // accepted on channel 4, which is empty.
    busy.dontPlayIfSoundsOnLayer = true;
    agent.PlayAnimationSound(busy);
    EXPECT_EQ(Held(1), 2);
    busy.layer = 4;
    agent.PlayAnimationSound(busy);
    EXPECT_EQ(Held(4), 1);

    // StopVO empties channel 0 and leaves channel 1 with its two sounds; SetDead then clears all
    // the channels.
    agent.StopVO();
    EXPECT_EQ(Held(0), 0);
    EXPECT_EQ(Held(1), 2);
    agent.SetDead();
    for (int c = 0; c < CAgent::kSoundChannelCount; ++c) EXPECT_EQ(Held(c), 0) << c;
}

TEST_F(AgentSoundTest, ProbabilityAndUnknownEvents) {
    CAnimSoundEvent rare = Sound("vo/step", 2);
    rare.probability = 0.0f;  // only a draw of exactly 0 passes
    // With probability 0, twenty tries must leave the channel empty; with 1 a single try is
    // enough.
    for (int i = 0; i < 20; ++i) agent.PlayAnimationSound(rare);
    EXPECT_EQ(Held(2), 0);
    rare.probability = 1.0f;
    agent.PlayAnimationSound(rare);
    EXPECT_EQ(Held(2), 1);
    agent.PlayAnimationSound(Sound("vo/none", 2));  // does not bind: dropped
    // An event that can't be found must not push out the sound already held, so the count stays at
    // 1.
    EXPECT_EQ(Held(2), 1);
    // An exclusive voice refuses channel-0 animation sounds while it plays.
    ASSERT_TRUE(agent.PlayVO("vo/hello", false, true, false));
    // The voice line has to be playing before the animation sound asks for channel 0, since it is
    // a playing exclusive line that blocks it.
    Frame();
    agent.PlayAnimationSound(Sound("vo/step", 0));
    EXPECT_EQ(Held(0), 1);
    EXPECT_TRUE(agent.exclusiveVoice);
}
