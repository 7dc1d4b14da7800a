// QRandom, QTimer, QMathCPP, QDecal and the resource statics.
#include <cmath>
#include <string>
#include <vector>

#include "ScriptHostFixture.h"
#include "core/CrtRand.h"
#include "script/bind/ScriptHostClasses.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/vm/ScriptValueWriter.h"

namespace ScriptEngineStaticsTestLocal {

// The generator outputs the next draws give, and how many were taken.
std::vector<uint32_t> g_outputs;
// Serves both as the read position and as the number of draws, so it keeps growing while the index
// wraps.
size_t g_drawn = 0;
// The list repeats from its start when it runs out: with two outputs, the third draw gives the
// first again. An empty list gives 0 and counts no draw.
uint32_t NextOutput() { return g_outputs.empty() ? 0 : g_outputs[g_drawn++ % g_outputs.size()]; }

}  // namespace ScriptEngineStaticsTestLocal

namespace {

using ScriptEngineStaticsTestLocal::g_drawn;
using ScriptEngineStaticsTestLocal::g_outputs;

// Puts a fixed list of numbers in place of the engine's generator, so that results at the edges of
// a range can be calculated beforehand.
class ScriptEngineStaticsTest : public ScriptHostTest {
protected:
    void SetUp() override {
        ScriptHostTest::SetUp();
        SetScriptRandomSource(&ScriptEngineStaticsTestLocal::NextOutput);
        g_drawn = 0;
    }
    void TearDown() override {
        // Takes the test's source out again, so that later tests do not draw from this list.
        SetScriptRandomSource(nullptr);
        ScriptHostTest::TearDown();
    }
    static void Outputs(std::vector<uint32_t> outputs) {
        g_outputs = std::move(outputs);
        // Restarting the count makes the first output the next one drawn and lets a test count its
        // own draws.
        g_drawn = 0;
    }
};

TEST_F(ScriptEngineStaticsTest, DiceAndFloatsFromTheGeneratorOutputs) {
    const uint32_t top = 0xFFFFFFFFu;
    Outputs({top});
    EXPECT_EQ(QRandom::Dice(3, 3), 3);
    // With the bounds reversed the second argument comes back, even for the highest output.
    EXPECT_EQ(QRandom::Dice(5, 2), 2);
    EXPECT_EQ(g_drawn, 2u);  // the refused range still draws
    for (uint32_t u : {0u, 0x7FFFFFFFu, 0x80000000u, top}) {
        Outputs({u});
        // Both ends can come up, and the outputs are split in half: 0x7FFFFFFF still gives 0 and
        // 0x80000000 gives 1.
        EXPECT_EQ(QRandom::Dice(0, 1), u < 0x80000000u ? 0 : 1) << u;
    }
    // Just below 2^32 a float has steps of 256. The first output is 2^32 - 128, a tie that rounds
    // up to 2^32 and gives exactly 1; the second is one lower and rounds down.
    Outputs({top - 127, top - 128, 0});
    EXPECT_EQ(QRandom::Float(), 1.0f);
    EXPECT_LT(QRandom::Float(), 1.0f);
    EXPECT_EQ(QRandom::Float(), 0.0f);
    Outputs({0x12345678u});
    EXPECT_EQ(QRandom::DiceFloat(2, 2), 2.0f);
    Outputs({5, 0xFFFFFFFEu});
    EXPECT_TRUE(QRandom::Coin());
    // The output is taken as a signed number: 0xFFFFFFFE is -2.
    EXPECT_EQ(QRandom::Hash(), -2);
    EXPECT_EQ(g_drawn, 2u);
}

TEST_F(ScriptEngineStaticsTest, DiceVecFromNormalWithoutTiltKeepsTheNormal) {
    // Three axes and one slanted unit vector (0.36 + 0.64 = 1), since a method that builds side
    // directions from a normal can go wrong on a single axis.
    const float normals[][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.6f, 0.8f, 0}};
    for (const auto& n : normals) {
        CrtSRand(7);
        const Vec3 r = QRandom::DiceVecFromNormal(n[0], n[1], n[2], 0, 0, 0.5f, 2.0f);
        EXPECT_NEAR(r.x, n[0], 1e-5);
        EXPECT_NEAR(r.y, n[1], 1e-5);
        EXPECT_NEAR(r.z, n[2], 1e-5);
        // Two draws of the run-time generator, not of the engine's.
        CrtSRand(7);
        CrtRand();
        CrtRand();
        // The third number after seed 7. If the method draws exactly twice, the next draw after it
        // gives this same number.
        const int expected = CrtRand();
        CrtSRand(7);
        QRandom::DiceVecFromNormal(n[0], n[1], n[2], 0, 0, 0.5f, 2.0f);
        EXPECT_EQ(CrtRand(), expected);
    }
    EXPECT_EQ(g_drawn, 0u);
    // A tilt moves the result off the normal.
    CrtSRand(7);
    const Vec3 tilted = QRandom::DiceVecFromNormal(0, 0, 1, 1.0f, 1.0f, 0, 0);
    // Both tilt bounds are 1, so the angle is 1 radian whatever is drawn, and z is its cosine,
    // about 0.54.
    EXPECT_NEAR(tilted.z, std::cos(1.0f), 1e-4);
}

TEST_F(ScriptEngineStaticsTest, TimerReadsTheScriptsClockAndTheCounter) {
    ASSERT_TRUE(
        Run("none <- [QTimer.GetDelta(), QTimer.GetTime()]\n"
            "CurrentDelta <- 0.25; CurrentTime <- 12; set <- [QTimer.GetDelta(), QTimer.GetTime()]"));
    // Before a script has set the two globals, both getters give 0 instead of failing.
    EXPECT_EQ(Global("none").GetValueAt(0).Float(), 0.0f);
    EXPECT_EQ(Global("none").GetValueAt(1).Float(), 0.0f);
    EXPECT_EQ(Global("set").GetValueAt(0).Float(), 0.25f);
    // The script stored the integer 12; the getter still hands it out as a float.
    EXPECT_EQ(Global("set").GetValueAt(1).Float(), 12.0f);
    for (int i = 0; i < 100; ++i) {
        const int32_t us = QTimer::GetTime_us();
        EXPECT_GE(us, 0);
        // The upper limit is 2^27 - 1, so the counter stays inside a positive 32-bit integer.
        EXPECT_LE(us, 134217727);
    }
}

TEST_F(ScriptEngineStaticsTest, AngleBetweenVectors) {
    const float pi = 3.14159265f;
    const struct {
        // The angle is signed, from the first vector to the second: swapping the axes turns pi/2
        // into -pi/2. Lengths do not matter, as the pair (2, 0) and (0, 5) shows, and opposite
        // vectors give plus pi.
        float x1, y1, x2, y2, angle;
    } cases[] = {
        {1, 0, 0, 1, pi / 2}, {0, 1, 1, 0, -pi / 2}, {2, 0, 0, 5, pi / 2},
        {1, 0, -1, 0, pi},    {0, 0, 1, 0, pi / 2},  // a zero vector: the arc cosine of the raw dot, 0
        {0, 0, 0, 0, pi / 2},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(QMathCPP::AngleBetweenVectors(c.x1, c.y1, c.x2, c.y2), c.angle, 1e-5)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
}

TEST_F(ScriptEngineStaticsTest, DecalsNeedAHitAndResourcesTheirNames) {
    ASSERT_TRUE(
        Run("decal <- QDecal.Spawn(\"blood\", CPhysicsContactInfo(), 1.0, true, 2.0, 0.0, false)\n"
            "QDecal.Destroy(5, 0.0); CGeometryRes.RemoveMesh(null)\n"
            "local none = CGeometryRes.CreateMesh(\"m\"); CGeometryRes.RemoveMesh(none)\n"
            "nullMesh <- CGeometryRes.IsNull(none); nullTexture <- CTextureRes.IsTextureNull(null)"));
    // A fresh contact record describes no hit, so Spawn gives 0 in place of a decal.
    EXPECT_EQ(Global("decal").Integer(), 0);
    // Removing null, or the mesh that CreateMesh returned here, must go through without an error,
    // or Run would already have failed.
    EXPECT_TRUE(Global("nullMesh").Bool());
    EXPECT_TRUE(Global("nullTexture").Bool());
    // Either kind of slash ends the folder part, even when both occur in one path; only the file
    // name remains.
    EXPECT_EQ(ScriptTextureRequestName("data\\textures/wall.dds"), ScriptTextureRequestName("wall.dds"));
    EXPECT_STREQ(ScriptTextureRequestName("data\\textures\\wall.dds").c_str(), "wall.dds");
}

TEST_F(ScriptEngineStaticsTest, WritingTwoInstancesOfOneClassWalksTheRootTableOnce) {
    ASSERT_TRUE(Run("class Dot { n = 1 }\nvalue <- [Dot(), Dot(), CPPVec(), CPPVec()]"));
    ScriptValueBufferWriter writer(g_pScriptVM);
    ASSERT_TRUE(writer.Write(Global("value")));
    // Four instances but only two classes, hence two walks. The result of a walk has to be kept
    // per class for this to hold.
    EXPECT_EQ(writer.RootTableWalks(), 2u);
    SCObject name;
    EXPECT_TRUE(writer.FindScriptClassName(Global("Dot"), name));
    EXPECT_STREQ(name.String()->Text(), "Dot");
    // Asking for Dot again is answered without another walk.
    EXPECT_EQ(writer.RootTableWalks(), 2u);
    // A class only reachable through another table has no name.
    ASSERT_TRUE(Run("holder <- {}; holder.Hidden <- class {}"));
    EXPECT_FALSE(writer.FindScriptClassName(Global("holder").GetValueByName("Hidden"), name));
}

}  // namespace
