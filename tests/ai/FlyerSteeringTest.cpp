// Flyer steering: the weighted sum, each steering primitive, the zone probes and the motion model.
#include <cmath>
#include <vector>

#include "FlyerFixture.h"
#include "ai/AgentRotation.h"
#include "ai/behaviours/FlyerSteering.h"
#include "core/RandomGenerator.h"

namespace FlyerSteeringTestLocal {

using namespace FlyerSteering;

// The checks are EXPECT, not ASSERT, so a wrong x does not hide a wrong y or z, and `what` tells
// which case of a table failed.
void ExpectVec(const Vec3& actual, const Vec3& expected, const char* what, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A flyer at p with a fresh sum.
SFlyerState At(const Vec3& p) {
    // Each case needs a new flyer because the sum is a running mean: a direction left from an
    // earlier case would be averaged into the next. Callers set only the fields their case depends
    // on and leave the rest at the defaults.
    SFlyerState flyer;
    flyer.position = p;
    return flyer;
}

}  // namespace FlyerSteeringTestLocal

using namespace FlyerSteeringTestLocal;

TEST(FlyerSteering, SumIsAWeightedMean) {
    FlyerSteeringSum sum;
    sum.Add(Vec3{1, 0, 0});
    sum.Add(Vec3{0, 0, 0});  // a zero of weight 1 pulls the mean toward zero
    ExpectVec(sum.direction, Vec3{0.5f, 0, 0}, "after zero");
    // The old mean counts with the weight it has gathered: (0.5 x 2 + 0 x 2) / 4 = 0.25 in x and
    // (0 x 2 + 3 x 2) / 4 = 1.5 in y.
    sum.Add(Vec3{0, 3, 0}, 2.0f);
    ExpectVec(sum.direction, Vec3{0.25f, 1.5f, 0}, "after weight 2");
    EXPECT_FLOAT_EQ(sum.weight, 4.0f);

    // Adding weight 0 to a fresh sum would divide 0 by 0, so the direction has to stay at zero.
    FlyerSteeringSum empty;
    empty.Add(Vec3{1, 1, 1}, 0.0f);  // no total weight: no mean, no NaN
    ExpectVec(empty.direction, Vec3{0, 0, 0}, "weight 0");
    EXPECT_EQ(empty.weight, 0.0f);
}

TEST(FlyerSteering, SeekAndArrive) {
    struct SeekCase {
        Vec3 target;
        float speed;
        Vec3 expected;
    };
    // A target 0.4 away counts as reached and gives zero. One 2 away gives a vector as long as the
    // speed, 3, whatever the distance.
    for (const SeekCase& test : {SeekCase{{0.4f, 0, 0}, 3.0f, {0, 0, 0}}, SeekCase{{0, 2, 0}, 3.0f, {0, 3, 0}}}) {
        SFlyerState flyer = At(Vec3{0, 0, 0});
        SteerSeek(flyer, test.target, test.speed);
        ExpectVec(flyer.steering.direction, test.expected, "seek");
        EXPECT_EQ(flyer.steering.weight, 1.0f) << "a zero is added too";
    }

    struct ArriveCase {
        Vec3 target;
        float slowRadius;
        Vec3 expected;
        bool arrived;
    };
    // The slow radius 0 must give full speed and not divide by zero. At distance 8 with radius 4
    // the ramp would pass 1, so it is capped there. Only the target at the flyer's own position
    // reports arrival.
    for (const ArriveCase& test :
         {ArriveCase{{0, 0, 0}, 4.0f, {0, 0, 0}, true}, ArriveCase{{2, 0, 0}, 0.0f, {1, 0, 0}, false},
          ArriveCase{{2, 0, 0}, 4.0f, {0.6f, 0, 0}, false},  // (2/4 x 0.8 + 0.2)
          ArriveCase{{0, 0, 8}, 4.0f, {0, 0, 1}, false}}) {
        SFlyerState flyer = At(Vec3{0, 0, 0});
        EXPECT_EQ(SteerArrive(flyer, test.target, test.slowRadius), test.arrived);
        ExpectVec(flyer.steering.direction, test.expected, "arrive");
        EXPECT_EQ(flyer.steering.weight, 1.0f);
    }
}

TEST(FlyerSteering, KeepAltitude) {
    struct Case {
        float height;
        float expectedZ;
        float weight;
    };
    // Heights 0.15 and -0.1 lie in a dead band and add no weight at all. Beyond it the weight
    // grows linearly to 0.4 at height 4 and stays there, while the direction is a plain unit up or
    // down. For -2 it is (2 - 0.15) / (4 - 0.15) x 0.4 = 0.192, where 0.25974026 is 1 / 3.85.
    for (const Case& test : {Case{0.15f, 0, 0}, Case{-0.1f, 0, 0}, Case{4.0f, 1, 0.4f}, Case{10.0f, 1, 0.4f},
                             Case{-2.0f, -1, 1.85f * 0.25974026f * 0.4f}}) {
        // With the flyer at z = 0, an absolute height and a height relative to the flyer are the
        // same number, so these cases do not tell the two apart.
        SFlyerState flyer = At(Vec3{3, 3, 0});
        SteerKeepAltitude(flyer, test.height);
        EXPECT_NEAR(flyer.steering.weight, test.weight, 1e-5f) << test.height;
        ExpectVec(flyer.steering.direction, Vec3{0, 0, test.expectedZ}, "altitude");
    }
}

TEST(FlyerSteering, KeepMoving) {
    struct Case {
        Vec3 control;
        float speed;
        Vec3 expected;
    };
    // The vertical part of the control is dropped. (1, 1) is already longer than the speed 1 and
    // is kept as it is; (0.3, 0.4) has length 0.5 and is stretched by 2 to (0.6, 0.8).
    for (const Case& test : {Case{{1, 1, 0.5f}, 1.0f, {1, 1, 0}}, Case{{0.3f, 0.4f, 0.9f}, 1.0f, {0.6f, 0.8f, 0}}}) {
        SFlyerState flyer = At(Vec3{0, 0, 0});
        flyer.control = test.control;
        SteerKeepMoving(flyer, test.speed);
        EXPECT_FLOAT_EQ(flyer.steering.weight, 0.2f);
        ExpectVec(flyer.steering.direction, test.expected, "keep moving");
    }

    // Standing still: a random horizontal direction of the speed's length.
    CRandomGenerator::Seed(7);
    // The test draws the angle first, then seeds again so that the steering draws the same number.
    // This holds only while SteerKeepMoving takes its angle from the first NextUnit after the seed
    // and uses sine for x and cosine for y.
    const float t = 6.2831855f * float(CRandomGenerator::NextUnit());
    CRandomGenerator::Seed(7);
    SFlyerState still = At(Vec3{0, 0, 0});
    SteerKeepMoving(still, 2.0f);
    ExpectVec(still.steering.direction, Vec3{2.0f * std::sin(t), 2.0f * std::cos(t), 0}, "still");
}

TEST_F(FlyerTest, FriendsSeparation) {
    // Zones are registered when made, so tests that build one use the FlyerTest fixture, whose
    // TearDown destroys them and clears the graph.
    CFlyerZone* zone = MakeBoxZone(-50, -50, 50, 50, -10, 20);
    struct Case {
        std::vector<Vec3> others;
        Vec3 expected;
        float weight;
    };
    // Only the nearest flyer counts, and the push of length 0.65 points away from it. Distance
    // changes the weight, not the push: at 10 it is 2 x (20 - 10) / (20 - 6), a linear fall that
    // starts at 6 and ends at 20.
    const Case cases[] = {
        {{{3, 0, 0}, {0, 5, 0}}, {-0.65f, 0, 0}, 2.0f},              // the nearest, within near: full weight
        {{{0, 10, 0}, {25, 0, 0}}, {0, -0.65f, 0}, 2.0f * 10 / 14},  // falls off between near and far
        {{{0, 0, 21}}, {0, 0, 0}, 0.0f},                             // beyond far
        {{{0, 0, 0}}, {0, 0, 0}, 0.0f},                              // coincident: no direction
    };
    for (const Case& test : cases) {
        // The vector gets its full size before any address is taken, because the zone is handed
        // pointers to its elements and growing it would move them. The loop at the end of the body
        // unregisters the flyers before these locals go out of scope.
        std::vector<SFlyerState> others(test.others.size());
        SFlyerState self = At(Vec3{0, 0, 0});
        self.steering.zone = zone;
        // The flyer itself is in the zone's list too, at distance 0, so the steering must skip it
        // or it would be its own nearest neighbour.
        zone->AddFlyer(&self);
        for (size_t i = 0; i < others.size(); ++i) {
            others[i].position = test.others[i];
            zone->AddFlyer(&others[i]);
        }
        SteerFriendsSeparation(self, 2.0f);
        EXPECT_NEAR(self.steering.weight, test.weight, 1e-5f);
        ExpectVec(self.steering.direction, test.expected, "separation");
        while (zone->flyers.Count()) zone->RemoveFlyer(zone->flyers[0]);
    }
    SFlyerState alone = At(Vec3{0, 0, 0});  // no zone: nothing
    SteerFriendsSeparation(alone, 1.0f);
    EXPECT_EQ(alone.steering.weight, 0.0f);
}

TEST_F(FlyerTest, Orbit) {
    CFlyerZone* zone = MakeBoxZone(-50, -50, 50, 50, 2, 20);
    struct Case {
        const char* what;
        Vec3 target;
        uint32_t flags;
        float radius, height, speed;
        Vec3 velocity, control;
        bool inZone;
        Vec3 expected;
        uint32_t flagsAfter;
    };
    // The radial pull ignores an error up to 1.5 and is full from 6: distance 5 with radius 0
    // gives (5 - 1.5) / 4.5 = 0.78, while distance 5 with radius 4 gives nothing. The vertical
    // pull has the same ramp at half strength. In "zone floor" the goal at -10 is lifted to 3, one
    // above the zone's bottom of 2. In flags, 1 turns circling on, 2 is its sense, 4 asks to
    // choose the sense and 8 asks to check it.
    const Case cases[] = {
        {"radial, far", {10, 0, 0}, 0, 4, 0, 0, {}, {}, false, {1, 0, 0}, 0},
        {"radial, ramp", {5, 0, 0}, 0, 0, 0, 0, {}, {}, false, {3.5f * 0.22222222f, 0, 0}, 0},
        {"radial, outward", {2, 0, 0}, 0, 6, 0, 0, {}, {}, false, {-2.5f * 0.22222222f, 0, 0}, 0},
        {"on the circle", {5, 0, 0}, 0, 4, 0, 0, {}, {}, false, {0, 0, 0}, 0},
        {"on the axis", {0, 0, 0}, 0, 4, 0, 0, {}, {}, false, {0, 0, 0}, 0},
        {"vertical ramp", {0, 0, 3}, 0, 0, 0, 0, {}, {}, false, {0, 0, 1.5f * 0.11111111f}, 0},
        {"vertical far", {0, 0, -10}, 0, 0, 0, 0, {}, {}, false, {0, 0, -0.5f}, 0},
        {"zone floor", {0, 0, -10}, 0, 0, 0, 0, {}, {}, true, {0, 0, 1.5f * 0.11111111f}, 0},
        {"sense from velocity", {10, 0, 0}, 5, 10, 0, 0.5f, {0, 1, 0}, {}, false, {0, 0.5f, 0}, 3},
        {"sense from velocity, other way", {10, 0, 0}, 5, 10, 0, 0.5f, {0, -1, 0}, {}, false, {0, -0.5f, 0}, 1},
        {"check keeps the sense", {10, 0, 0}, 0xB, 10, 0, 0.5f, {}, {0, 1, 0}, false, {0, 0.5f, 0}, 3},
        {"check flips against control", {10, 0, 0}, 0xB, 10, 0, 0.5f, {}, {0, -1, 0}, false, {0, -0.5f, 0}, 1},
        {"check flips when still", {10, 0, 0}, 0x9, 10, 0, 0.5f, {}, {0.01f, 0, 0}, false, {0, 0.5f, 0}, 3},
        {"near the axis: no sense", {0.5f, 0, 0}, 0xD, 0.5f, 0, 0.5f, {0, 1, 0}, {}, false, {0, 0, 0}, 0xD},
        {"clamped to 1", {20, 0, 0}, 3, 4, 0, 1.0f, {}, {}, false, {0.70710677f, 0.70710677f, 0}, 3},
    };
    for (const Case& test : cases) {
        SFlyerState flyer = At(Vec3{0, 0, 0});
        flyer.velocity = test.velocity;
        flyer.control = test.control;
        flyer.steering.zone = test.inZone ? zone : nullptr;
        // SteerOrbit writes the flags back, so it gets a copy. A handled request is cleared, as
        // when 5 becomes 3 or 1, but near the axis 0xD comes back whole, so the request is still
        // there for a later call.
        uint32_t flags = test.flags;
        SteerOrbit(flyer, test.target, flags, test.radius, test.height, test.speed);
        ExpectVec(flyer.steering.direction, test.expected, test.what);
        EXPECT_EQ(flags, test.flagsAfter) << test.what;
    }

    // No velocity across the target: the sense is a random bit.
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        // The expected sense is the low bit of the first number after the seed. The second Seed
        // rewinds the generator so that SteerOrbit draws that same number.
        CRandomGenerator::Seed(seed);
        const bool bit = (CRandomGenerator::NextUInt32() & 1u) != 0;
        CRandomGenerator::Seed(seed);
        SFlyerState flyer = At(Vec3{0, 0, 0});
        // The target lies along +x, so this velocity has no part across it and cannot decide the
        // sense.
        flyer.velocity = Vec3{1, 0, 0};
        uint32_t flags = 5;
        SteerOrbit(flyer, Vec3{10, 0, 0}, flags, 10, 0, 0.5f);
        EXPECT_EQ(flags, bit ? 3u : 1u) << seed;
    }
}

TEST_F(FlyerTest, ToZoneCentre) {
    // The centre is (5, 5, 2). From (1, 5, 2) it is 4 away, yet the result has length 1. At the
    // centre a zero is still added with weight 1, which damps the other steerings in the sum.
    CFlyerZone* zone = MakeBoxZone(0, 0, 10, 10, 0, 4);
    SFlyerState flyer = At(Vec3{1, 5, 2});
    flyer.steering.zone = zone;
    SteerToZoneCentre(flyer);
    ExpectVec(flyer.steering.direction, Vec3{1, 0, 0}, "normalised");
    SFlyerState there = At(Vec3{5, 5, 2});
    there.steering.zone = zone;
    SteerToZoneCentre(there);
    ExpectVec(there.steering.direction, Vec3{0, 0, 0}, "at the centre");
    EXPECT_EQ(there.steering.weight, 1.0f);
}

TEST(FlyerSteering, ClearanceProbeOrder) {
    SClearanceProbe probes[14];
    GetClearanceProbes(Vec3{0, 0, 0}, 2.0f, probes);
    // The size is 2, and heights are halved throughout. A corner is (1.1547, 1.1547, 0.57735),
    // whose length is 1.1547 x 1.5 = 1.732, the 0.8660254 x 2 checked below.
    const float i = 0.57735026f * 2.0f;
    const Vec3 expected[14] = {{0, 0, 1},      {0, 0, -1},      {0, 2, 0},       {0, -2, 0},      {2, 0, 0},
                               {-2, 0, 0},     {i, i, i / 2},   {i, -i, i / 2},  {-i, i, i / 2},  {-i, -i, i / 2},
                               {i, i, -i / 2}, {i, -i, -i / 2}, {-i, i, -i / 2}, {-i, -i, -i / 2}};
    // The index ranges depend on the order: 0 and 1 are vertical, 2 to 5 horizontal and 6 to 13
    // the corners.
    for (int k = 0; k < 14; ++k) {
        ExpectVec(probes[k].point, expected[k], "probe");
        EXPECT_NEAR(probes[k].length, k < 2 ? 1.0f : (k < 6 ? 2.0f : 0.8660254f * 2.0f), 1e-5f) << k;
    }
}

TEST_F(FlyerTest, ProbeClearanceAndKeepClearance) {
    CFlyerZone* zone = MakeBoxZone(0, 0, 10, 10, 0, 4);
    Vec3 push{0, 0, 0};
    EXPECT_FALSE(ProbeClearance(zone, Vec3{5, 5, 2}, 2.0f, push)) << "the box fits";
    EXPECT_FALSE(ProbeClearance(nullptr, Vec3{5, 5, 2}, 2.0f, push));

    // Near a wall: only the +x axis probe leaves (at 1 of its 2); the corners' box fits.
    EXPECT_TRUE(ProbeClearance(zone, Vec3{9, 5, 2}, 2.0f, push));
    ExpectVec(push, Vec3{-0.5f, 0, 0}, "wall");

    // Near the top: the up probe and the four upper corners leave.
    push = Vec3{0, 0, 0};
    EXPECT_TRUE(ProbeClearance(zone, Vec3{5, 5, 3.5f}, 2.0f, push));
    // A probe pushes back along its unit direction by the share of it that lies outside. The top
    // is 0.5 above, and a corner probe meets it after 1.5 of its 1.732, so 0.134 is outside. Its
    // unit z is 0.5 / 1.5, hence the division here and the 0.5 below. The x and y parts of the
    // four corners cancel out.
    const float corner = (1.0f - 1.5f / 1.7320508f) / 1.5f;
    ExpectVec(push, Vec3{0, 0, -0.5f - 4 * 0.5f * corner}, "top");

    // Keep clearance: radius (s v)^2 / (a s) x factor; push clamped to 1, weight its length x weight.
    struct Case {
        float speed, acceleration, factor;
        Vec3 position;
        Vec3 expected;
        float weight;
    };
    // Speed 2 and acceleration 2 give 4 / 2 x 1 = 2, the radius of the wall probe above, so the
    // push is the same -0.5. Acceleration 0 would divide by zero and has to end in no steering
    // instead.
    for (const Case& test : {Case{2, 2, 1, {9, 5, 2}, {-0.5f, 0, 0}, 0.5f * 5},
                             Case{0, 2, 1, {9, 5, 2}, {0, 0, 0}, 0},     // no speed: no radius
                             Case{2, 0, 1, {9, 5, 2}, {0, 0, 0}, 0},     // no acceleration: no radius
                             Case{2, 2, 1, {5, 5, 2}, {0, 0, 0}, 0}}) {  // room all round
        SFlyerState flyer = At(test.position);
        flyer.steering.zone = zone;
        flyer.cruiseSpeed = test.speed;
        flyer.acceleration = test.acceleration;
        SteerKeepClearance(flyer, 5.0f, test.factor);
        EXPECT_NEAR(flyer.steering.weight, test.weight, 1e-5f);
        ExpectVec(flyer.steering.direction, test.expected, "keep clearance");
    }
}

TEST_F(FlyerTest, BoundaryProbesAndAvoidance) {
    CFlyerZone* zone = MakeBoxZone(0, 0, 10, 10, 0, 4);
    // Along the y = 10 wall, out through x = 10.
    const Vec3 p{5, 9, 2};
    const Vec3 v{6, 0, 0};
    Vec3 direction;
    float strength = 0.0f;
    // This is an ASSERT because the numbers checked after it have no meaning when no boundary was
    // found.
    ASSERT_TRUE(ProbeBoundary(zone, p, v, 6.0f, direction, strength));
    const float l = 0.57735026f * 6.0f;
    // The y = 10 wall is 1 away and a side probe reaches l = 3.4641 across, so 1 - 1 / 3.4641 =
    // 0.711 of it is outside. The strength is this larger share, not the 1/6.
    const float kSide = 1.0f - 1.0f / l, kOther = 1.0f / 6.0f;
    EXPECT_NEAR(strength, kSide, 1e-4f);
    ExpectVec(direction, Vec3{6.0f / l, -(kSide + 1) + (kOther + 1), 0}, "direction");

    SFlyerState flyer = At(p);
    flyer.steering.zone = zone;
    SteerAvoidZoneBoundary(flyer, v);
    // The steering normalises the probed direction and scales it to 0.3, while the strength goes
    // only into the weight, 0.711 x 0.5 = 0.356. Leaving z out of the length is right because the
    // expected direction is flat.
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    ExpectVec(flyer.steering.direction, Vec3{direction.x / length * 0.3f, direction.y / length * 0.3f, 0}, "push");
    EXPECT_NEAR(flyer.steering.weight, kSide * 0.5f, 1e-4f);

    struct Case {
        const char* what;
        Vec3 velocity;
        bool zoned;
    };
    // With velocity 3 the look-ahead ends at (8, 9, 2), inside, so there is no push even though
    // the side wall is only 1 away. Straight up leaves through the top and still gives none, as
    // this steering acts on horizontal motion. A speed of 1e-8 is too small to give a direction.
    for (const Case& test : {Case{"stays inside", {3, 0, 0}, true}, Case{"straight up", {0, 0, 6}, true},
                             Case{"no zone", {6, 0, 0}, false}, Case{"standing", {1e-8f, 0, 0}, true}}) {
        SFlyerState other = At(p);
        other.steering.zone = test.zoned ? zone : nullptr;
        other.velocity = test.velocity;
        SteerAvoidBoundaryAlongVelocity(other);
        EXPECT_EQ(other.steering.weight, 0.0f) << test.what;
    }
    // Along the velocity it is the same as the look-ahead.
    SFlyerState moving = At(p);
    moving.steering.zone = zone;
    moving.velocity = v;
    SteerAvoidBoundaryAlongVelocity(moving);
    EXPECT_NEAR(moving.steering.weight, kSide * 0.5f, 1e-4f);
}

TEST(FlyerSteering, UpdateVelocity) {
    struct Case {
        Vec3 velocity, control;
        float dt;
        Vec3 expected;
    };
    // The velocity goal is the control times the cruise speed 4, and one step may change the
    // velocity by at most acceleration x dt. In the last case the goal is zero and the limit 2 x
    // 0.25 = 0.5, so 2 brakes to 1.5.
    for (const Case& test : {Case{{0, 0, 0}, {1, 0, 0}, 0.5f, {1, 0, 0}},     // limited: a s dt = 1
                             Case{{3.5f, 0, 0}, {1, 0, 0}, 0.5f, {4, 0, 0}},  // within reach: the goal
                             Case{{0, 2, 0}, {0, 0, 0}, 0.25f, {0, 1.5f, 0}}}) {
        SFlyerState flyer = At(Vec3{0, 0, 0});
        flyer.cruiseSpeed = 4.0f;
        flyer.acceleration = 2.0f;
        flyer.velocity = test.velocity;
        flyer.control = test.control;
        UpdateVelocity(flyer, test.dt);
        ExpectVec(flyer.velocity, test.expected, "velocity");
        ExpectVec(flyer.outputVelocity, test.expected, "output");
    }

    // The facing: the velocity goal, or the lock point while locked.
    SFlyerState flyer = At(Vec3{0, 0, 0});
    // The high turning rate lets one update finish the whole turn, so the yaw can be compared with
    // its final value. Yaw 0 faces +y and a quarter turn faces +x.
    flyer.turningRate = 100.0f;
    flyer.control = Vec3{1, 0, 0};
    flyer.lockPoint = Vec3{0, 10, 0};
    UpdateVelocity(flyer, 1.0f);
    EXPECT_NEAR(flyer.yaw, 1.5707964f, 1e-5f) << "toward +x";
    // The control still points to +x, so a yaw back at 0 shows that the lock point overrides the
    // direction of travel.
    flyer.orientationLocked = true;
    UpdateVelocity(flyer, 1.0f);
    EXPECT_NEAR(flyer.yaw, 0.0f, 1e-5f) << "toward the lock point at +y";
}

TEST(FlyerSteering, SteerOrientationPitchAndRoll) {
    struct Case {
        const char* what;
        Vec3 facing;
        float maneuverability, acceleration, dt, pitchTurnState;
        float pitchAfter, pitchTurnStateAfter;
    };
    const float rate = 0.2617994f;
    // The turn state moves by at most 0.2 in a step of 0.1 here, and the pitch moves by state x dt
    // x rate. Starting from state 1, it only drops to 0.8, so the pitch still goes the wrong way
    // for this step. With maneuverability 100 the pitch would overshoot and is held at maxPitch.
    const Case cases[] = {
        {"clamped to the maximum", {0, 1, 10}, 100, 100, 1, 0, -0.5f, -1},
        {"rate limited", {0, 1, 10}, 1, 1, 0.1f, 0, -0.2f * 0.1f * rate, -0.2f},
        {"against the turn state", {0, 1, 10}, 1, 1, 0.1f, 1, 0.8f * 0.1f * rate, 0.8f},
        {"level", {0, 1, 0}, 1, 1, 0.1f, 0, 0, 0},
    };
    for (const Case& test : cases) {
        SFlyerState flyer = At(Vec3{0, 0, 0});
        flyer.maxPitch = 0.5f;
        flyer.maneuverability = test.maneuverability;
        flyer.acceleration = test.acceleration;
        flyer.pitchTurnState = test.pitchTurnState;
        SteerOrientation(flyer, test.facing, test.dt);
        EXPECT_NEAR(flyer.pitch, test.pitchAfter, 1e-5f) << test.what;
        EXPECT_NEAR(flyer.pitchTurnState, test.pitchTurnStateAfter, 1e-5f) << test.what;
    }

    // Roll follows the turn rate; no horizontal facing keeps the yaw.
    SFlyerState flyer = At(Vec3{0, 0, 0});
    flyer.yaw = 0.3f;
    flyer.turnRate = 0.5f;
    flyer.yawTurnState = 1.0f;
    SteerOrientation(flyer, Vec3{0, 0, 1}, 0.1f);
    // The turn rate is read after the call, so the roll is compared with the rate as the call left
    // it. The factor is negative: the roll has the opposite sign to the turn.
    EXPECT_NEAR(flyer.roll, flyer.turnRate * -0.6981317f, 1e-6f);
    EXPECT_LT(flyer.pitch, 0.0f) << "nose up is a negative pitch";
}

TEST(FlyerSteering, TurnTowardsYaw) {
    struct Case {
        const char* what;
        float yaw, target, turnRate;
        float turnRateAfter, yawAfter;
    };
    // This is (0.172 x pi) x 0.1 = 0.054 radians, where 0.08 is the turn rate reached after one
    // step from rest.
    const float step = (0.08f * 0.9f + 0.1f) * 3.1415927f * 0.1f;  // one step from rest at full demand
    // The demand is the angle left over 90 degrees, capped at 1, which is why 120 degrees turns no
    // faster than 90. Across pi it is 0.2832 / 1.5708 = 0.18.
    const Case cases[] = {
        {"90 degrees: full turn", 0, 1.5707964f, 0, 0.08f, step},
        {"120 degrees: the same", 0, 2.0943952f, 0, 0.08f, step},
        {"the other way", 0, -2.0f, 0, -0.08f, -step},
        // 2pi - 6 to go, the short way through pi: a demand of 0.18 gives a rate of 2 x 0.2475 x 0.1.
        {"across pi", 3.0f, -3.0f, 0, 0.04950f, 3.02138f},
        {"snaps when a step exceeds the rest", 0, 0.001f, 0, 0, 0.001f},
        {"no turn rate, no step", 0, 0.01f, 0, 0, 0},
    };
    for (const Case& test : cases) {
        SFlyerState flyer = At(Vec3{0, 0, 0});
        flyer.yaw = test.yaw;
        flyer.turnRate = test.turnRate;
        TurnTowardsYaw(flyer, test.target, 0.1f);
        EXPECT_NEAR(flyer.turnRate, test.turnRateAfter, 1e-4f) << test.what;
        EXPECT_NEAR(flyer.yaw, test.yawAfter, 2e-3f) << test.what;
    }
}

TEST(FlyerSteering, ApplyOrientationIsRollPitchYaw) {
    SFlyerState flyer = At(Vec3{0, 0, 0});
    // With two quarter turns every component has size 0.5, so only the sign of the last one
    // depends on the order of multiplication.
    flyer.roll = 1.5707964f;
    flyer.pitch = 1.5707964f;
    ApplyOrientation(flyer);
    // roll x pitch (the other order would give +0.5 last).
    EXPECT_NEAR(flyer.rotation[0], 0.5f, 1e-5f);
    EXPECT_NEAR(flyer.rotation[1], 0.5f, 1e-5f);
    EXPECT_NEAR(flyer.rotation[2], 0.5f, 1e-5f);
    EXPECT_NEAR(flyer.rotation[3], -0.5f, 1e-5f);

    // With roll and pitch at zero only the yaw is left, which shows the layout: w comes first and
    // z last, each from half the angle. YawOfQuat must then give back the same yaw.
    flyer.roll = 0.0f;
    flyer.pitch = 0.0f;
    flyer.yaw = 1.0f;
    ApplyOrientation(flyer);
    EXPECT_NEAR(flyer.rotation[0], std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(flyer.rotation[3], std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(YawOfQuat(flyer.rotation), 1.0f, 1e-5f);
}
