// The post-processing chain on the recording device: which passes run into which targets, their constants and
// texture coordinates, and the cases that switch passes off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PassesFixture.h"
#include "core/CrtRand.h"

namespace PostProcessPassesTestLocal {

// Runs the post-processing passes on a 200 by 100 back buffer and compares the recorded draws,
// blits, targets, registers and texture coordinates with values worked out by hand. SetUp builds
// the renderer and gives a frame environment with glow off; a test then writes effect settings
// through Env() and console variables and calls RunChain, which binds the back buffer, starts the
// watch, runs the chain and returns the draw snapshots. Blits() reads from the same watch mark, so
// it describes the latest run only. The console variables are global, so TearDown has to put them
// back before the next test.
class PostProcessPassesTest : public PassesFixture {
protected:
    void SetUp() override {
        MakeRenderer(200, 100);
        RenderEnvironment& env = Frame()->environment;
        env.postGroupA[2] = 1.0f;  // neutral sharpness
        env.postGroupA[4] = 1.0f;  // image gamma
        // Glow is saved and switched off so that its source and blur draws do not mix with the
        // passes under test; a test that wants glow switches it on itself.
        m_savedGlow = pp_glow_enable.intValue;
        pp_glow_enable.SetInt(0);
    }
    void TearDown() override {
        // The glow switch gets its saved value back, the other variables fixed ones. A test that
        // changes a further variable must add it here, or the value leaks into later tests.
        pp_enable.SetInt(1);
        pp_glow_enable.SetInt(m_savedGlow);
        pp_dof_force_quality.SetInt(-1);
        r_debug_render_mode.SetInt(0);
        r_fxaa.SetInt(0);
        r_gamma.SetFloat(1.0f);
        PassesFixture::TearDown();
    }
    // Runs the chain onto the back buffer, as the frame order calls it.
    std::vector<DrawSnapshot> RunChain(uint32_t drawFlags) {
        // GetBackBuffer hands out a reference, which is released once the surface is bound.
        // Binding comes before Watch(), so the watch covers only what the chain does.
        gfx::ISurface* back = nullptr;
        device->GetBackBuffer(&back);
        device->SetRenderTarget(0, back);
        gfx::SafeRelease(back);
        Watch();
        // The second argument stays 0 throughout; drawFlags is the pass mask, whose bit 3 (value
        // 8) lets list 19 draw.
        renderer->RenderPostProcess(drawFlags, 0);
        return Draws();
    }
    RenderEnvironment& Env() { return Frame()->environment; }
    int32_t m_savedGlow = 1;
};

}  // namespace PostProcessPassesTestLocal

using PostProcessPassesTestLocal::PostProcessPassesTest;

TEST_F(PostProcessPassesTest, ChainCasesPassesAndTargets) {
    // The item goes into list 19 and carries 19 as its primitive count too, which is how ItemDraws
    // finds it among the draws. FileItems has to follow the append because the lists hold pointers
    // to the items.
    AddItem(19, 19);
    FileItems();
    const uint32_t back = BackBufferId();
    const uint32_t t20 = TargetId(20);
    const uint32_t t21 = TargetId(21);
    // Tone shader names carry a bit mask: tone9 is 1 for the base plus 8 for depth of field. The
    // passes alternate between targets 21 and 20, so none reads the target it writes, and the last
    // one goes to the back buffer. With all three effects that makes 21, 20, 21, 20, back. The
    // aberration of -0.5 shows that its size counts, not its sign.
    const struct {
        const char* name;
        int enable, debugMode;
        bool dof, radial;
        float aberration;
        std::vector<std::string> shaders;
        std::vector<uint32_t> targets;
    } cases[] = {
        {"post-processing off", 0, 0, true, true, 0.5f, {"blit"}, {back}},
        {"debug mode", 1, 3, true, true, 0.5f, {"blit"}, {back}},
        {"plain", 1, 0, false, false, 0.0f, {"tone1"}, {back}},
        {"aberration below its threshold", 1, 0, false, false, 0.001f, {"tone1"}, {back}},
        {"aberration only", 1, 0, false, false, -0.5f, {"tone1", "ca"}, {t21, back}},
        {"all three", 1, 0, true, true, 0.5f, {"tone9", "dof1", "ca", "radial", "radial"}, {t21, t20, t21, t20, back}},
        {"dof and radial", 1, 0, true, true, 0.0f, {"tone9", "dof1", "radial", "radial"}, {t21, t20, t21, back}},
    };
    for (const auto& c : cases) {
        // Every setting is written again for each case, since the environment and console
        // variables carry over from one run to the next.
        pp_enable.SetInt(c.enable);
        r_debug_render_mode.SetInt(c.debugMode);
        Env().depthOfField[0] = c.dof ? 1.0f : 0.0f;
        Env().radialBlurEnabled = c.radial ? 1 : 0;
        Env().postGroupA[5] = c.aberration;
        const auto draws = RunChain(8);
        std::vector<std::string> shaders;
        std::vector<uint32_t> targets;
        // The plain slot's copy of the scene into the X-format back buffer is a blit.
        for (const auto& [from, to] : Blits()) {
            // Blits are listed ahead of draws whatever their real order. That does no harm here
            // because an expected sequence holds either one blit or only draws. A blit from a
            // source other than target 19 gets a different name and fails the comparison.
            shaders.push_back(from == TargetId(19) ? "blit" : "other blit");
            targets.push_back(to);
        }
        for (const auto& d : draws) {
            if (d.op == gfx::ERecOp::DrawPrimitiveUP) {
                shaders.push_back(ShaderName(d.pixelShader));
                targets.push_back(d.renderTarget);
            }
        }
        EXPECT_EQ(shaders, c.shaders) << c.name;
        EXPECT_EQ(targets, c.targets) << c.name;
        // List 19 draws onto the back buffer without depth test, whatever the chain did.
        const auto list = ItemDraws(draws, 19);
        // The count must stop the test on failure, because the next checks index the first
        // element.
        ASSERT_EQ(list.size(), 1u) << c.name;
        EXPECT_EQ(list[0].renderTarget, back) << c.name;
        EXPECT_EQ(list[0].State(gfx::RS_ZENABLE), 0u) << c.name;
    }
    // Without pass-mask bit 3 the list stays undrawn.
    EXPECT_TRUE(ItemDraws(RunChain(7), 19).empty());
}

TEST_F(PostProcessPassesTest, ToneMappingSlotConstantsAndRectangles) {
    pp_glow_enable.SetInt(1);
    r_gamma.SetFloat(1.25f);
    renderer->SetVignetteProperties(0.2f, 0.6f, true);
    renderer->SetNoiseProperties(0.05f, 0.7f, true);
    RenderEnvironment& env = Env();
    // In order: threshold 0.8, blur radius 2, then the tint 1, 2, 3, which comes back in c1.xyz.
    const float glow[6] = {0.8f, 2.0f, 1.0f, 2.0f, 3.0f, 0.0f};
    std::memcpy(env.postGroupB, glow, sizeof(glow));
    // Saturation 0.9, brightness 1.1, sharpness 1.5, screen blur 0, image gamma 2 and aberration
    // 0. The two zeros keep the screen blur and aberration passes out of the run.
    const float image[6] = {0.9f, 1.1f, 1.5f, 0.0f, 2.0f, 0.0f};
    std::memcpy(env.postGroupA, image, sizeof(image));
    // Near range 1..3; far range empty (5..5): its terms stay 0 rather than infinite.
    const float dof[5] = {1.0f, 3.0f, 5.0f, 5.0f, 0.1f};
    std::memcpy(env.postGroupC, dof, sizeof(dof));
    env.depthOfField[0] = 1.0f;
    env.colorGrading[0] = 1.0f;
    env.colorGrading[1] = 0.75f;
    // Takes the two random numbers the chain will draw, then seeds again with 7 so the chain gets
    // the same pair. This holds only while nothing in the chain calls CrtRand before the noise
    // offset does.
    CrtSRand(7);
    const float r1 = float(CrtRand()) / 32767.0f;
    const float r2 = float(CrtRand()) / 32767.0f;
    CrtSRand(7);
    const auto draws = RunChain(0);
    // Vignette 2, grain 4, DoF 8, sharpen 32, glow 64, grading 128 on top of bit 0.
    const auto tone = ShaderDraws(draws, "tone" + std::to_string(1 | 2 | 4 | 8 | 32 | 64 | 128));
    ASSERT_EQ(tone.size(), 1u);
    const DrawSnapshot& d = tone[0];
    // With depth of field on, tone mapping is not the last pass, so it writes target 21 for that
    // pass to read.
    EXPECT_EQ(d.renderTarget, TargetId(21));
    const float bw = 200.0f;
    const float bh = 100.0f;
    // Target sizes are read from the renderer rather than assumed, because the passes may fill
    // just a part: 50 by 25 texels of target 13 and 100 by 50 of target 15.
    const float w13 = float(renderer->renderTargets[13].width);
    const float h13 = float(renderer->renderTargets[13].height);
    const float w15 = float(renderer->renderTargets[15].width);
    const float h15 = float(renderer->renderTargets[15].height);
    // The inverse of image gamma 2. Divided by the display gamma 1.25 it gives the exponent 0.4
    // used in c3.w and c4.
    const float g = 0.5f;
    // The vignette ramp in c2.xy takes 0.2 to 0 and 0.6 to 1: the scale is 1 / 0.4 = 2.5 and the
    // offset -0.5. In c4.x stands the root of 0.4, and c4.z divides the exponent out again,
    // leaving brightness 1.1. In c5.x the near range 1..3 gives 1 / (1 - 3) = -0.5, and c5.y is
    // the near start 1 times that.
    const float expected[6][4] = {
        {50.0f / w13 - 0.5f / bw, 25.0f / h13 - 0.5f / bh, 100.0f / w15 - 0.5f / bw, 50.0f / h15 - 0.5f / bh},
        {1.0f, 2.0f, 3.0f, 1.5f},
        {1.0f / 0.4f, -0.2f / 0.4f, g, 0.5f / bh},
        {0.05f, 0.7f, 0.9f, 1.1f * g / 1.25f},
        {std::sqrt(g / 1.25f), 0.75f, (1.1f * g / 1.25f) / (g / 1.25f), 0.0f},
        {-0.5f, 1.0f * -0.5f, 0.0f, 0.0f},
    };
    for (uint32_t r = 0; r < 6; ++r) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(d.Pixel(r, i), expected[r][i]) << "c" << r << "." << i;
        }
    }
    EXPECT_EQ(d.Texture(12), TextureId(19));
    EXPECT_EQ(d.Texture(13), TextureId(13));
    // Target 15 is bound although the slot has no sun shaft bit (16), so the binding does not
    // depend on the slot.
    EXPECT_EQ(d.Texture(11), TextureId(15));
    // The six rectangles: scene, glow, centred screen, noise at the random offset, shafts, zero.
    const float rects[6][4] = {
        {0.5f / bw, 0.5f / bh, 1.0f + 0.5f / bw, 1.0f + 0.5f / bh},
        {0.125f / w13, 0.125f / h13, 50.0f / w13 + 0.125f / w13, 25.0f / h13 + 0.125f / h13},
        {-0.5f, -0.5f, 0.5f, 0.5f},
        {r2, r1, bw + r2, bh + r1},
        {0.25f / w15, 0.25f / h15, 100.0f / w15 + 0.25f / w15, 50.0f / h15 + 0.25f / h15},
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (uint32_t set = 0; set < 6; ++set) {
        // The stride of 15 floats is 3 for the position plus 2 for each of the six sets; with the
        // default of 7, Rect would read the wrong vertices.
        const std::vector<float> rect = d.Rect(set, 15);
        ASSERT_EQ(rect.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            // The noise rectangle reaches past 200 and Rect averages two vertices, so the
            // comparison allows a small absolute error. The first random number moves the noise
            // vertically, the second horizontally.
            EXPECT_NEAR(rect[size_t(i)], rects[set][i], 1e-4f) << "rectangle " << set << "." << i;
        }
    }

    // Equal vignette values give an empty ramp: scale and offset 0, never an infinite constant.
    renderer->SetVignetteProperties(0.4f, 0.4f, true);
    // The slot number is unchanged: an empty ramp keeps the vignette bit, and only the constants
    // fall to zero.
    const auto again = ShaderDraws(RunChain(0), "tone" + std::to_string(1 | 2 | 4 | 8 | 32 | 64 | 128));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].Pixel(2, 0), 0.0f);
    EXPECT_EQ(again[0].Pixel(2, 1), 0.0f);
    renderer->SetVignetteProperties(0.6f, 0.2f, false);
    renderer->SetNoiseProperties(0.05f, 1.0f, false);
}

TEST_F(PostProcessPassesTest, DepthOfFieldSampleCountsAndConstants) {
    Env().depthOfField[0] = 1.0f;
    // At -1 the amount picks the sample count, from 0.1 for one sample to 0.5 for eight. A forced
    // value is an index, not a count: 0 gives dof1 and 2 gives dof4. Forcing 4 gives dof1, which
    // is also what the amount 0.1 picks by itself.
    const struct {
        float amount;
        int force;
        const char* shader;
    } cases[] = {{0.1f, -1, "dof1"}, {0.2f, -1, "dof2"}, {0.3f, -1, "dof4"}, {0.5f, -1, "dof8"},
                 {0.5f, 0, "dof1"},  {0.1f, 2, "dof4"},  {0.1f, 4, "dof1"}};
    for (const auto& c : cases) {
        Env().postGroupC[4] = c.amount;
        pp_dof_force_quality.SetInt(c.force);
        const auto dof = ShaderDraws(RunChain(0), c.shader);
        ASSERT_EQ(dof.size(), 1u) << c.amount << " forced " << c.force;
        const float w21 = float(renderer->renderTargets[21].width);
        const float h21 = float(renderer->renderTargets[21].height);
        // The radius is set for a height of 1080 lines and x is scaled by height over width, so
        // the blur stays round on screen. For amount 0.5, y is 2.5 / 1080 and x half of that.
        EXPECT_FLOAT_EQ(dof[0].Pixel(0, 0), 5.0f * c.amount * 100.0f / (1080.0f * 200.0f));
        EXPECT_FLOAT_EQ(dof[0].Pixel(0, 1), 5.0f * c.amount / 1080.0f);
        // The sampling limit is the centre of the last texel used, 199.5 and 99.5, so that taps do
        // not reach texels outside the 200 by 100 picture in a larger target.
        EXPECT_FLOAT_EQ(dof[0].Pixel(0, 2), 199.5f / w21);
        EXPECT_FLOAT_EQ(dof[0].Pixel(0, 3), 99.5f / h21);
        EXPECT_EQ(dof[0].Texture(0), TextureId(21));
    }
}

TEST_F(PostProcessPassesTest, GlowSourceAndBlurOffsets) {
    pp_glow_enable.SetInt(1);
    Env().postGroupB[0] = 0.8f;
    Env().postGroupB[1] = 2.0f;
    Env().postGroupB[2] = 1.0f;
    const auto draws = RunChain(0);
    const auto source = ShaderDraws(draws, "glow");
    ASSERT_EQ(source.size(), 1u);
    EXPECT_EQ(source[0].renderTarget, TargetId(13));
    EXPECT_EQ(source[0].state.viewport.width, 50u);
    EXPECT_EQ(source[0].state.viewport.height, 25u);
    // One minus the threshold: 1 - 0.8 = 0.2.
    EXPECT_FLOAT_EQ(source[0].Pixel(0, 0), 0.2f);
    EXPECT_FLOAT_EQ(source[0].Vertex(0, 2), -1.0f / 200.0f);
    const auto blur = ShaderDraws(draws, "blur");
    ASSERT_EQ(blur.size(), 4u);
    const float w13 = float(renderer->renderTargets[13].width);
    const float h13 = float(renderer->renderTargets[13].height);
    const float w20 = float(renderer->renderTargets[20].width);
    for (size_t i = 0; i < 4; ++i) {
        // The first pair of passes uses the radius 2 as set, the second pair twice that. Both are
        // scaled from 1080 lines to this height of 100, so the first step is about 0.185 texels.
        const float s = (i < 2 ? 2.0f : 4.0f) * 100.0f / 1080.0f;
        const bool vertical = i % 2 == 0;
        SCOPED_TRACE("blur pass " + std::to_string(i));
        // Pass 1 reads target 13 into 20 along y, pass 2 reads 20 back into 13 along x.
        EXPECT_EQ(blur[i].renderTarget, TargetId(vertical ? 20 : 13));
        EXPECT_EQ(blur[i].Texture(0), TextureId(vertical ? 13 : 20));
        // Offsets are divided by the size of the texture being read, not the one written: target
        // 13's height for the vertical pass and target 20's width for the horizontal one.
        const float axis = vertical ? h13 : w20;
        const float taps[3] = {s * 1.4652f / axis, s * 0.7916f / axis, s * 0.3661f / axis};
        // Three x, y offsets packed into two registers: c1 holds the first two, c2.xy the third,
        // and c2.zw stays 0. The component across the blur direction is 0.
        const float c1[8] = {vertical ? 0.0f : taps[0],
                             vertical ? taps[0] : 0.0f,
                             vertical ? 0.0f : taps[1],
                             vertical ? taps[1] : 0.0f,
                             vertical ? 0.0f : taps[2],
                             vertical ? taps[2] : 0.0f,
                             0,
                             0};
        for (int k = 0; k < 8; ++k) {
            EXPECT_FLOAT_EQ(blur[i].Pixel(1 + uint32_t(k / 4), k % 4), c1[k]) << k;
        }
        EXPECT_FLOAT_EQ(blur[i].Pixel(0, 0), 49.5f / (vertical ? w13 : w20));
    }
}

TEST_F(PostProcessPassesTest, ScreenBlurRunsOnlyAboveItsThresholdWithPostProcessing) {
    const struct {
        float amount;
        int enable;
        size_t draws;
    } cases[] = {{0.0001f, 1, 0}, {0.5f, 0, 0}, {0.5f, 1, 1}, {3.0f, 1, 1}};
    for (const auto& c : cases) {
        Env().postGroupA[3] = c.amount;
        pp_enable.SetInt(c.enable);
        const auto draws = RunChain(0);
        const auto blur = ShaderDraws(draws, "screenBlur");
        ASSERT_EQ(blur.size(), c.draws) << c.amount << " enable " << c.enable;
        // SetUp leaves glow off, so any "blur" draws counted here belong to the screen blur.
        if (c.draws) {
            // Four blur passes (radii 9a and 3a), then the blurred half-size copy onto the back buffer.
            EXPECT_EQ(ShaderDraws(draws, "blur").size(), 4u);
            EXPECT_EQ(blur[0].renderTarget, BackBufferId());
            EXPECT_EQ(blur[0].Texture(0), TextureId(20));
            const float w20 = float(renderer->renderTargets[20].width);
            // The blurred copy is 100 texels wide, so its last texel centre is at 99.5; the right
            // edge checked below is 100 plus half a texel.
            EXPECT_FLOAT_EQ(blur[0].Pixel(0, 0), 99.5f / w20);
            const std::vector<float> second = blur[0].Rect(1);
            ASSERT_EQ(second.size(), 4u);
            EXPECT_FLOAT_EQ(second[2], 100.5f / w20);
        }
    }
}

TEST_F(PostProcessPassesTest, FxaaRunsInPlaceOnlyWhenOn) {
    // Expects r_fxaa to be 0 on entry, the value TearDown leaves behind. Switched off, the pass
    // must make no device call at all, not even the copy.
    size_t mark = device->Mark();
    renderer->RenderFxaa(0);
    EXPECT_TRUE(device->CallsSince(mark).empty());
    r_fxaa.SetInt(1);
    Watch();
    // A mark of its own gives the full call records; Blits() returns only the surface ids and
    // would lose the filter checked below.
    mark = device->Mark();
    renderer->RenderFxaa(0);
    const auto copies = device->CallsSince(mark, gfx::ERecOp::StretchRect);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].ints[0], gfx::TEXF_POINT);
    // The scene is copied from 19 to 20 and drawn back into 19, because a target cannot be sampled
    // while it is being written.
    EXPECT_EQ(copies[0].ids[0], TargetId(19));
    EXPECT_EQ(copies[0].ids[1], TargetId(20));
    const auto fxaa = ShaderDraws(Draws(), "fxaa");
    ASSERT_EQ(fxaa.size(), 1u);
    EXPECT_EQ(fxaa[0].renderTarget, TargetId(19));
    const float w20 = float(renderer->renderTargets[20].width);
    EXPECT_FLOAT_EQ(fxaa[0].Pixel(0, 0), 1.0f / w20);
    EXPECT_FLOAT_EQ(fxaa[0].Rect(0)[2], 200.0f / w20 + 0.5f / w20);
}

TEST_F(PostProcessPassesTest, SunShaftsBehindTheCameraLeaveToneMappingWithoutThem) {
    // A view-projection whose w is -z: the sun is ahead when the shaft direction points down -z.
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
    std::memcpy(renderer->camera.matrices[4], projection, sizeof(projection));
    RenderEnvironment& env = Env();
    env.sunShaftBillboardSizeMultiplier = 2.0f;
    const float shafts[8] = {1.0f, 0.9f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    const struct {
        float z;
        bool drawn;
    } cases[] = {{-1.0f, true}, {1.0f, false}};
    for (const auto& c : cases) {
        // RenderSunShafts clears the first value when the sun is behind the camera, so the
        // settings are copied in afresh for each case.
        std::memcpy(env.sunShafts, shafts, sizeof(shafts));
        env.sunShaftDirection[2] = c.z;
        Watch();
        renderer->RenderSunShafts(0);
        const auto draws = Draws();
        EXPECT_EQ(ShaderDraws(draws, "mask").size(), c.drawn ? 1u : 0u) << c.z;
        EXPECT_EQ(ShaderDraws(draws, "shafts").size(), c.drawn ? 1u : 0u) << c.z;
        // This value is the link to tone mapping: at 0 the chain picks tone1, otherwise the shaft
        // bit 16 makes it tone17. RenderSunShafts therefore has to run before the chain.
        EXPECT_EQ(env.sunShafts[0], c.drawn ? 1.0f : 0.0f) << c.z;
        const auto tone = ShaderDraws(RunChain(0), c.drawn ? "tone17" : "tone1");
        EXPECT_EQ(tone.size(), 1u) << c.z;
        if (c.drawn) {
            const auto mask = ShaderDraws(draws, "mask");
            // The sun at the screen's centre: m = (0.5 x 100 / 200, 0.5 x 50 / 100).
            EXPECT_FLOAT_EQ(mask[0].Vertex(0, 0), 2.0f);
            EXPECT_FLOAT_EQ(mask[0].Vertex(0, 1), 1.0f);
            // With m = 0.25 on both axes, the offsets come to 0.5 - 1 = -0.5 and 0.5 - 0.5 = 0.
            EXPECT_FLOAT_EQ(mask[0].Vertex(0, 2), 0.5f - 4.0f * 0.25f);
            EXPECT_FLOAT_EQ(mask[0].Vertex(0, 3), 0.5f - 2.0f * 0.25f);
            EXPECT_EQ(mask[0].state.viewport.width, 100u);
            const auto image = ShaderDraws(draws, "shafts");
            EXPECT_EQ(image[0].renderTarget, TargetId(15));
            EXPECT_FLOAT_EQ(image[0].Pixel(0, 2), 0.9f);
            EXPECT_FLOAT_EQ(image[0].Pixel(1, 0), 1.0f);
        }
    }
}

TEST_F(PostProcessPassesTest, RadialBlurCoordinatesFollowStrengthAndCentre) {
    RenderEnvironment& env = Env();
    // Strength 0.01, a value passed unchanged to c0.x, and the centre at 0.25, 0.75.
    const float radial[4] = {0.01f, 0.6f, 0.25f, 0.75f};
    std::memcpy(env.radialBlur, radial, sizeof(radial));
    env.radialBlurEnabled = 1;
    const auto blur = ShaderDraws(RunChain(0), "radial");
    ASSERT_EQ(blur.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The second pass uses twice the strength, 0.02. An edge is placed at twice its distance
        // from the centre times the strength: left is (0 - 0.25) x 2 = -0.5 and right (1 - 0.25) x
        // 2 = 1.5, both times a.
        const float a = 0.01f * float(i + 1);
        const std::vector<float> second = blur[i].Rect(1);
        ASSERT_EQ(second.size(), 4u);
        EXPECT_NEAR(second[0], a * -0.5f, 1e-6f);
        EXPECT_NEAR(second[1], a * -1.5f, 1e-6f);
        EXPECT_NEAR(second[2], a * 1.5f, 1e-6f);
        EXPECT_NEAR(second[3], a * 0.5f, 1e-6f);
        EXPECT_FLOAT_EQ(blur[i].Pixel(0, 0), 0.6f);
    }
    EXPECT_EQ(blur[1].renderTarget, BackBufferId());
}

// The glow's passes and its read in the tone mapping run only where they can add to the picture: a black tint
// adds nothing, nor does a threshold of one or more over the scene's 0..1 colours. A curve that keeps every
// colour draws with the plain slot.
TEST_F(PostProcessPassesTest, PassesThatCannotChangeThePictureAreLeftOut) {
    // The rule for a threshold of one rests on a scene target that cannot hold colours above 1.
    // With another format the cases below would no longer follow, so the test stops here.
    ASSERT_EQ(renderer->renderTargets[19].format, uint32_t(gfx::FMT_A8R8G8B8));
    // Five glow draws are one source pass and four blur passes. Saturation 0.9 in the first five
    // cases keeps the curve from being an identity, so they end in a tone shader and not in a
    // blit. Gammas cancel when their product is 1, as 0.5 x 2 is. Glow that shows needs tone65 (1
    // + 64) even under an identity curve.
    const struct {
        const char* name;
        int glowEnable;
        float threshold, tint;
        float saturation, brightness, imageGamma, displayGamma;
        size_t glowDraws;
        const char* tone;
    } cases[] = {
        {"glow shows", 1, 0.8f, 4.0f, 0.9f, 1.0f, 1.0f, 1.0f, 5, "tone65"},
        {"glow switched off", 0, 0.8f, 4.0f, 0.9f, 1.0f, 1.0f, 1.0f, 0, "tone1"},
        {"black tint", 1, 0.8f, 0.0f, 0.9f, 1.0f, 1.0f, 1.0f, 0, "tone1"},
        {"threshold just under one", 1, 0.999f, 4.0f, 0.9f, 1.0f, 1.0f, 1.0f, 5, "tone65"},
        {"threshold one", 1, 1.0f, 4.0f, 0.9f, 1.0f, 1.0f, 1.0f, 0, "tone1"},
        {"identity curve", 1, 1.0f, 4.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0, "blit"},
        {"identity curve under glow", 1, 0.5f, 4.0f, 1.0f, 1.0f, 1.0f, 1.0f, 5, "tone65"},
        {"brightness", 1, 1.0f, 4.0f, 1.0f, 1.1f, 1.0f, 1.0f, 0, "tone1"},
        {"image gamma", 1, 1.0f, 4.0f, 1.0f, 1.0f, 2.0f, 1.0f, 0, "tone1"},
        {"gammas that cancel", 1, 1.0f, 4.0f, 1.0f, 1.0f, 0.5f, 2.0f, 0, "blit"},
    };
    for (const auto& c : cases) {
        pp_glow_enable.SetInt(c.glowEnable);
        r_gamma.SetFloat(c.displayGamma);
        const float glow[6] = {c.threshold, 2.0f, c.tint, c.tint, c.tint, 0.0f};
        std::memcpy(Env().postGroupB, glow, sizeof(glow));
        Env().postGroupA[0] = c.saturation;
        Env().postGroupA[1] = c.brightness;
        Env().postGroupA[4] = c.imageGamma;
        const auto draws = RunChain(0);
        EXPECT_EQ(ShaderDraws(draws, "glow").size() + ShaderDraws(draws, "blur").size(), c.glowDraws) << c.name;
        // The plain slot copies by a blit; every other slot draws.
        const bool blit = std::string(c.tone) == "blit";
        EXPECT_EQ(blit ? Blits().size() : ShaderDraws(draws, c.tone).size(), 1u) << c.name;
        // Also catches a blit made in addition to a tone mapping draw.
        EXPECT_EQ(Blits().size(), blit ? 1u : 0u) << c.name;
    }
}
