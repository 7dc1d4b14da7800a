// Audibility: volume, category chain and pause, rolloff and its scale, cone, occlusion and the voice limit.
#include "AudioTestFixture.h"

#include <cmath>
#include <limits>

using namespace audio;

TEST_F(AudioTest, CategoryChainMultipliesAndPauseSilences) {
    LoadTestProject();
    const EventHandle shot = Play("test/weapons/pistol/shot");  // pistols 0.5 inside weapon 0.5
    EXPECT_FLOAT_EQ(Audibility(shot), 0.25f);
    CategoryHandle master = CategoryHandle::Null, weapon = CategoryHandle::Null;
    ASSERT_EQ(system->GetCategory("master", &master), RESULT_OK);
    ASSERT_EQ(system->GetCategory("weapon", &weapon), RESULT_OK);
    // Halving the master and doubling the event cancel out: 0.5 x 0.5 x 0.5 x 2 = 0.25. The event
    // volume may therefore exceed 1 and make up for a quieter category.
    ASSERT_EQ(system->CategorySetVolume(master, 0.5f), RESULT_OK);
    ASSERT_EQ(system->EventSetVolume(shot, 2.0f), RESULT_OK);
    EXPECT_FLOAT_EQ(Audibility(shot), 0.25f);

    // The pause is set on the outer category, while the shot sits in the pistols category inside
    // it, so a pause has to reach down the chain. The voice stays in the output's list, marked as
    // paused, and is not removed.
    ASSERT_EQ(system->CategorySetPaused(weapon, true), RESULT_OK);
    Step(0.5);
    EXPECT_EQ(Audibility(shot), 0.0f);
    uint32_t ms = 0;
    ASSERT_EQ(system->ChannelGetPosition(static_cast<ChannelHandle>(shot), &ms), RESULT_OK);
    EXPECT_EQ(ms, 0u) << "a paused category holds its playbacks";
    ASSERT_EQ(system->GetNullOutput()->Voices().size(), 1u);
    EXPECT_TRUE(system->GetNullOutput()->Voices()[0].paused);
    ASSERT_EQ(system->CategorySetPaused(weapon, false), RESULT_OK);
    ASSERT_EQ(system->EventSetPaused(shot, true), RESULT_OK);
    Step(0.5);
    EXPECT_EQ(Audibility(shot), 0.0f);
    ASSERT_EQ(system->EventSetPaused(shot, false), RESULT_OK);
    // Of the 1.5 s stepped in this test only this last half second counts. The two paused halves,
    // one by category and one by event, add nothing, which leaves the position at 500 ms.
    Step(0.5);
    ASSERT_EQ(system->ChannelGetPosition(static_cast<ChannelHandle>(shot), &ms), RESULT_OK);
    EXPECT_NEAR(ms, 500u, 1u);
}

TEST_F(AudioTest, AudibilityIsClampedAndNaNCountsAsZero) {
    LoadTestProject();
    const EventHandle loop = Play("test/loop");
    ASSERT_EQ(system->EventSetVolume(loop, 10.0f), RESULT_OK);
    EXPECT_FLOAT_EQ(Audibility(loop), 4.0f);
    // NaN needs a case of its own, because every ordered comparison with it is false and a plain
    // range check can let it through to the output.
    ASSERT_EQ(system->EventSetVolume(loop, std::numeric_limits<float>::quiet_NaN()), RESULT_OK);
    EXPECT_EQ(Audibility(loop), 0.0f);
    ASSERT_EQ(system->EventSetVolume(loop, -1.0f), RESULT_OK);
    EXPECT_EQ(Audibility(loop), 0.0f);
}

TEST_F(AudioTest, RolloffScaleConeAndOcclusion) {
    LoadTestProject();
    struct Case {
        const char* path;
        float distance;
        float scale;
        float expected;
    };
    // The voice event has distances 2 and 20, so 4 units give 2 / 4 = 0.5. The linear one runs
    // from 2 to 12: at 7 it gives (12 - 7) / 10 = 0.5. Scaled by 2 it runs from 4 to 24, and 14
    // gives (24 - 14) / 20 = 0.5.
    const Case cases[] = {
        {"test/voice", 1.0f, 1.0f, 1.0f},   // inside the minimum distance
        {"test/voice", 4.0f, 1.0f, 0.5f},   // inverse: min / d
        {"test/voice", 40.0f, 1.0f, 0.1f},  // held at min / max beyond the maximum
        {"test/voice", 4.0f, 2.0f, 1.0f},   // the scale moves both distances
        {"test/linear", 7.0f, 1.0f, 0.5f}, {"test/linear", 12.0f, 1.0f, 0.0f}, {"test/linear", 14.0f, 2.0f, 0.5f},
    };
    for (const Case& c : cases) {
        const EventHandle event = Fetch(c.path);
        const Vector3 position{c.distance, 0.0f, 0.0f};
        ASSERT_EQ(system->EventSet3DAttributes(event, &position, nullptr, nullptr), RESULT_OK);
        if (c.scale != 1.0f) {
            // With the last argument true, the number is a factor for this playback and not a
            // distance. Reading with false, as below, still returns the definition's own distance.
            ASSERT_EQ(system->EventSetPropertyByIndex(event, PROPERTY_MAX_DISTANCE, c.scale, true), RESULT_OK);
        }
        ASSERT_EQ(system->EventStart(event), RESULT_OK);
        EXPECT_NEAR(Audibility(event), c.expected, 1e-5f) << c.path << " at " << c.distance << " scale " << c.scale;
        float read = 0.0f;
        ASSERT_EQ(system->EventGetPropertyByIndex(event, PROPERTY_MAX_DISTANCE, &read, false), RESULT_OK);
        EXPECT_EQ(read, c.path[5] == 'v' ? 20.0f : 12.0f) << "the definition keeps its distance";
        system->EventStop(event, true);
    }

    // Cone 90/180 with outside volume 0.2, source 2 units away (inside the minimum distance).
    struct ConeCase {
        Vector3 facing;
        float expected;
    };
    // Cone angles are full widths, so the angle off the axis is doubled before comparing: 67.5
    // becomes 135, midway between 90 and 180, giving 1 - 0.5 x 0.8 = 0.6. The facing need not have
    // unit length, as the 45 degree case shows.
    const ConeCase cones[] = {
        {{-1.0f, 0.0f, 0.0f}, 1.0f},              // facing the listener
        {{1.0f, 0.0f, 0.0f}, 0.2f},               // facing away
        {{0.0f, 1.0f, 0.0f}, 0.2f},               // 90 degrees off: a full cone of 180, the outside edge
        {{-1.0f, 1.0f, 0.0f}, 1.0f},              // 45 degrees off: the inside cone's edge
        {{-0.3826834f, 0.9238795f, 0.0f}, 0.6f},  // 67.5 degrees off: halfway from inside to outside
    };
    for (const ConeCase& c : cones) {
        const EventHandle event = Fetch("test/linear");
        const Vector3 position{2.0f, 0.0f, 0.0f};
        ASSERT_EQ(system->EventSet3DAttributes(event, &position, nullptr, &c.facing), RESULT_OK);
        ASSERT_EQ(system->EventStart(event), RESULT_OK);
        EXPECT_NEAR(Audibility(event), c.expected, 1e-4f) << c.facing.x << "," << c.facing.y;
        system->EventStop(event, true);
    }

    const EventHandle occluded = Play("test/loop");
    ASSERT_EQ(system->EventSet3DOcclusion(occluded, 0.5f, 0.25f), RESULT_OK);
    EXPECT_FLOAT_EQ(Audibility(occluded), 0.75f);
    // The voice's values are read after an update, here one of zero length so that no time passes.
    // The single voice expected next also relies on the loops above having stopped their
    // playbacks.
    Step(0.0);
    ASSERT_EQ(system->GetNullOutput()->Voices().size(), 1u);
    EXPECT_FLOAT_EQ(system->GetNullOutput()->Voices()[0].lowPassGain, 0.5f);
}
