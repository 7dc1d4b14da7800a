// Ducking rules: the rule text and the envelope.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sound/SoundDucking.h"

// Tests a ducking rule on its own, without an engine or audio output. The first test turns rule
// texts into rules and compares the fields; the others set the fields directly and step the
// envelope by hand. Update takes the elapsed seconds and whether the trigger is active, and moves
// the rule from idle through attack, ducked, hold and release back to idle. The factor goes from 1
// down to the level and back.
TEST(SoundDucking, FromTextReadsTheFields) {
    struct Case {
        const char* text;
        bool global;
        const char* name;
        float level, attack, hold, release, maxAfterStart, duration;
    };
    // Levels are given in decibels: -6 is 10^(-6/20), about 0.501, -60 becomes 0, and 3 is cut to
    // 1. An optional last number is maxAfterStart in a global rule and duration in an instance
    // rule; -1 means there is none.
    const Case cases[] = {
        {"weapon, music, -6, 0.5, 1, 2", true, "music", 0.501f, 0.5f, 1.0f, 2.0f, -1.0f, -1.0f},
        {"weapon, music, -60, 0, 0, 1", true, "music", 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, -1.0f},
        {"weapon, music, 3, 1, 1, 1", true, "music", 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f},
        {"weapon,  music , -6, 1, 2, 3, 4", true, "music", 0.501f, 1.0f, 2.0f, 3.0f, 4.0f, -1.0f},
        {"music, -6, 1, 2, 3, 5", false, "music", 0.501f, 1.0f, 2.0f, 3.0f, -1.0f, 5.0f},
        {"music, -6, 1, 2, 3", false, "music", 0.501f, 1.0f, 2.0f, 3.0f, -1.0f, -1.0f},
        // Missing fields keep the initial values.
        {"weapon, music", true, "music", 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f},
        {"weapon, music, -6", true, "music", 0.501f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f},
        {"weapon,", true, "", 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f},
        {"weapon, music, -6, 1,", true, "music", 0.501f, 1.0f, 0.0f, 0.0f, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        const String text(c.text);
        const char* comma = std::strchr(c.text, ',');
        // A global rule passes the position of the comma after its trigger, 6 for "weapon, music".
        // An instance rule has no trigger field and passes -2.
        CSoundDucking* rule = CSoundDucking::FromText(c.global ? int32_t(comma - c.text) : -2, c.global, text);
        ASSERT_NE(rule, nullptr);
        EXPECT_STREQ(rule->name.c_str(), c.name) << c.text;
        EXPECT_NEAR(rule->level, c.level, 1e-3f) << c.text;
        EXPECT_EQ(rule->attack, c.attack) << c.text;
        EXPECT_EQ(rule->hold, c.hold) << c.text;
        EXPECT_EQ(rule->release, c.release) << c.text;
        EXPECT_EQ(rule->maxAfterStart, c.maxAfterStart) << c.text;
        EXPECT_EQ(rule->duration, c.duration) << c.text;
        EXPECT_EQ(rule->remaining, c.duration) << c.text;
        EXPECT_EQ(rule->state, CSoundDucking::STATE_IDLE);
        EXPECT_EQ(rule->factor, 1.0f);
        // FromText hands over a new object that the caller has to delete.
        delete rule;
    }
}

TEST(SoundDucking, TheEnvelopeAttacksHoldsAndReleases) {
    CSoundDucking rule;
    rule.level = 0.5f;
    rule.attack = 1.0f;
    rule.hold = 0.5f;
    rule.release = 2.0f;
    EXPECT_TRUE(rule.IsIdle());
    rule.Update(0.1f, false);
    EXPECT_TRUE(rule.IsIdle()) << "idle stays idle without a trigger";
    // The update that leaves idle changes just the state; the factor starts to move with the next
    // one.
    rule.Update(0.1f, true);
    EXPECT_EQ(rule.state, CSoundDucking::STATE_ATTACK);
    EXPECT_EQ(rule.factor, 1.0f);
    rule.Update(0.5f, true);
    // Half of the 1 s attack towards 0.5: 1 - 0.5 x 0.5 = 0.75.
    EXPECT_NEAR(rule.factor, 0.75f, 1e-6f);
    // 1.1 s in all passes the attack time, and the factor stops exactly at the level.
    rule.Update(0.6f, true);
    EXPECT_EQ(rule.state, CSoundDucking::STATE_DUCKED);
    EXPECT_EQ(rule.factor, 0.5f);
    rule.Update(0.1f, false);
    EXPECT_EQ(rule.state, CSoundDucking::STATE_HOLD);
    rule.Update(0.3f, false);
    EXPECT_EQ(rule.state, CSoundDucking::STATE_HOLD);
    // 0.6 s in all is past the 0.5 s hold.
    rule.Update(0.3f, false);
    EXPECT_EQ(rule.state, CSoundDucking::STATE_RELEASE);
    rule.Update(1.0f, false);
    // Half of the 2 s release: 0.5 + 0.5 x 0.5 = 0.75.
    EXPECT_NEAR(rule.factor, 0.75f, 1e-6f);
    rule.Update(1.5f, false);
    EXPECT_TRUE(rule.IsIdle());
    EXPECT_EQ(rule.factor, 1.0f);
}

TEST(SoundDucking, StoppingMidAttackReleasesFromTheCurrentFactor) {
    CSoundDucking rule;
    rule.level = 0.2f;
    rule.attack = 1.0f;
    rule.release = 2.0f;
    // A step of 0 s enters the attack without using up any of its time.
    rule.Update(0.0f, true);
    rule.Update(0.25f, true);
    const float reached = rule.factor;
    // A quarter of the way from 1 to 0.2: 1 - 0.8 x 0.25 = 0.8.
    EXPECT_NEAR(reached, 0.8f, 1e-6f);
    rule.Update(0.0f, false);
    EXPECT_EQ(rule.state, CSoundDucking::STATE_RELEASE);
    // A linear release from 0.2 to 1 in 2 s passes 0.8 after 1.5 s, so the rule has to join it
    // there; starting at its beginning would drop the factor to 0.2.
    rule.Update(0.0f, false);
    EXPECT_NEAR(rule.factor, reached, 1e-6f) << "no jump";
    rule.Update(0.0f, true);
    EXPECT_EQ(rule.state, CSoundDucking::STATE_ATTACK);
    rule.Update(0.0f, true);
    EXPECT_NEAR(rule.factor, reached, 1e-6f) << "and back again";
}

TEST(SoundDucking, AnAttackOfZeroReachesTheLevelOnTheFirstStep) {
    // A step of 0 together with an attack of 0 is the hard case: dividing elapsed time by attack
    // time would be 0/0, which is NaN.
    for (float dt : {0.016f, 0.0f}) {
        CSoundDucking rule;
        rule.level = 0.3f;
        rule.Update(dt, true);
        rule.Update(dt, true);
        EXPECT_EQ(rule.factor, 0.3f) << dt;
        EXPECT_EQ(rule.state, CSoundDucking::STATE_DUCKED) << dt;
        rule.Update(dt, false);
        rule.Update(dt, false);
        EXPECT_FALSE(std::isnan(rule.factor)) << "a release of 0 ends at once";
        EXPECT_TRUE(rule.IsIdle()) << dt;
    }
}
