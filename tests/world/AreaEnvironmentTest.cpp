// The area environment: setters and their stored forms, sun directions, wind, image blend, textures, frame copy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/scene/RenderSceneResources.h"
#include "world/Environment.h"

namespace AreaEnvironmentTestLocal {

// Follows the area environment through its three stages: setters convert values into stored forms,
// per-frame updates move the wind and the image blend, and PublishToFrame copies the state into a
// frame after applying the console variables that gate each effect. The environment is a shared
// object, so the fixture resets it and the variables around each test. A derived fixture adds a
// renderer and a data folder with two images, to follow how texture slots take and return
// references.
constexpr float kTolerance = 1e-4f;

// Refers to the shared environment instead of owning one, so it resets it both when a test begins
// and when it ends.
class AreaEnvironmentTest : public ::testing::Test {
protected:
    AreaEnvironmentTest() : env(GetAreaEnvironment()) { env.Reset(); }
    ~AreaEnvironmentTest() override {
        env.Reset();
        // Console variables outlive a test. One that a new test changes has to be added to this
        // list, or its value carries over into the tests that follow.
        for (CVar* v : {&r_draw_lights, &r_draw_lights_directional, &r_draw_lights_ambient_cube, &pp_sharpen_enable,
                        &pp_screen_blur_enable, &pp_ca_enable, &pp_ca_force_val, &pp_sun_shafts_enable,
                        &pp_radial_blur_enable, &pp_dof_enable, &pp_color_grading_enable,
                        &g_explosions_glow_threshold_mod, &g_explosions_glow_strength_mod}) {
            v->Set(v->GetDefault());
        }
    }
    // Clears the frame's environment first, so a value left by an earlier publish cannot satisfy a
    // check. The returned reference points into the fixture's frame and shows new values after the
    // next call.
    const RenderEnvironment& Publish() {
        frame.environment = RenderEnvironment{};
        env.PublishToFrame(frame);
        return frame.environment;
    }

    AreaEnvironment& env;
    RenderFrameState frame;
};

TEST_F(AreaEnvironmentTest, SettersStoreTheirForms) {
    // Colours keep 8 bits per channel, clamped, alpha 1.
    env.SetAmbientColor(0.5f, 1.2f, -1.0f);
    // 0.5 x 255 = 127.5 is rounded up to 128. The 1.2 and the -1 are clamped to 1 and 0.
    EXPECT_FLOAT_EQ(env.ambientColour.x, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(env.ambientColour.y, 1.0f);
    EXPECT_FLOAT_EQ(env.ambientColour.z, 0.0f);
    EXPECT_FLOAT_EQ(env.ambientColour.w, 1.0f);
    env.SetSunLightSubtype(3, 0.25f, 0.1f, 0.2f, 0.3f);
    EXPECT_EQ(env.sunSubtype, 3);
    EXPECT_FLOAT_EQ(env.subtypeValue, 0.25f);
    // 0.1 x 255 = 25.5, rounded up to 26.
    EXPECT_FLOAT_EQ(env.subtypeColour.x, 26.0f / 255.0f);

    // Glow tint and shaft colour x 4, billboard colour / 4.
    env.SetGlowTint(0.5f, 0.0f, 1.0f, 2.0f);
    // The fourth argument is a strength that multiplies the colour: 128/255 x 2 x 4. It is not
    // stored as alpha, which stays 0 here.
    EXPECT_FLOAT_EQ(env.glowTint.x, 128.0f / 255.0f * 8.0f);
    EXPECT_FLOAT_EQ(env.glowTint.z, 8.0f);
    EXPECT_FLOAT_EQ(env.glowTint.w, 0.0f);
    env.SetSunShaftColor(1.0f, 0.0f, 0.0f, 0.5f);
    // Red 1 x strength 0.5 x 4 = 2. The alpha of 1 gets the factor 4 but not the strength.
    EXPECT_FLOAT_EQ(env.sunShafts.colour.x, 2.0f);
    EXPECT_FLOAT_EQ(env.sunShafts.colour.w, 4.0f);
    env.SetSunShaftBillboardColor(1.0f, 1.0f, 0.0f, 2.0f);
    // Red 1 x strength 2 / 4 = 0.5, while the alpha stays 1.
    EXPECT_FLOAT_EQ(env.sunShafts.billboardColour.x, 0.5f);
    EXPECT_FLOAT_EQ(env.sunShafts.billboardColour.w, 1.0f);

    g_explosions_glow_threshold_mod.SetFloat(2.0f);
    g_explosions_glow_strength_mod.SetFloat(3.0f);
    env.glowModifiers[1] = 7.0f;
    env.SetGlowMod(0.5f, 0.25f);
    // The first entry is the argument 0.5 times the threshold variable's 2. The second must keep
    // the 7 written just before, since SetGlowMod does not touch it.
    const float mods[6] = {1.0f, 7.0f, 3.0f, 3.0f, 3.0f, 3.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(env.glowModifiers[i], mods[i]) << i;

    env.SetRadialBlurStrength(1.0f);
    // Stored in another scale than it is passed in, as is the sun size below: reading either field
    // back does not return the argument.
    EXPECT_FLOAT_EQ(env.radialBlurStrength, 0.001f);
    env.SetSunShaftSunSize(4.0f);
    EXPECT_FLOAT_EQ(env.sunShafts.sunSize, 2.0f);
    env.SetAmbientCubeParams(0.5f, 1.0f, 2.0f, 3.0f, 0.7f);
    // The fourth argument scales the first three: 0.5, 1 and 2 times 3. The fifth is stored as it
    // is.
    const float cube[4] = {1.5f, 3.0f, 6.0f, 0.7f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(env.ambientCubeValues[i], cube[i]);
    env.SetDOF(true, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f);
    EXPECT_TRUE(env.depthOfFieldEnabled);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(env.depthOfField[i], float(i + 1));
    env.SetImgProperties(0.4f, 0.6f);
    env.SetImgSharpness(1.5f);
    env.SetImgGamma(2.2f);
    env.SetChromaticAberration(0.3f);
    // None of the four setters above writes index 3, so it keeps the 0 from the reset.
    const float image[6] = {0.4f, 0.6f, 1.5f, 0.0f, 2.2f, 0.3f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(env.levelImage.values[i], image[i]);

    // The record-side halves unpack A8R8G8B8.
    env.SetSunProperties(45.0f, 10.0f, 2.0f, 0xFF00FF80u);
    EXPECT_FLOAT_EQ(env.sunColour.y, 1.0f);
    EXPECT_FLOAT_EQ(env.sunColour.z, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(env.sunPitch, 45.0f);
    EXPECT_FLOAT_EQ(env.sunYaw, 10.0f);
    EXPECT_FLOAT_EQ(env.sunIntensity, 2.0f);
}

TEST_F(AreaEnvironmentTest, SunDirectionFromPitchAndYaw) {
    // The expected values follow x = -sin(yaw) cos(pitch), y = -cos(yaw) cos(pitch), z =
    // sin(pitch). For pitch 30 and yaw 90 that is -0.866, 0 and 0.5; a pitch of 90 points straight
    // up whatever the yaw.
    struct Case {
        float pitch, yaw;
        float x, y, z;
    } const cases[] = {{90, 0, 0, 0, 1}, {30, 90, -0.866025f, 0, 0.5f}, {0, 180, 0, 1, 0}, {0, 0, 0, -1, 0}};
    for (const Case& c : cases) {
        env.SetSunProperties(c.pitch, c.yaw, 1.0f, 1.0f, 1.0f, 1.0f);
        EXPECT_NEAR(env.sunDirection.x, c.x, kTolerance) << c.pitch << " " << c.yaw;
        EXPECT_NEAR(env.sunDirection.y, c.y, kTolerance) << c.pitch << " " << c.yaw;
        EXPECT_NEAR(env.sunDirection.z, c.z, kTolerance) << c.pitch << " " << c.yaw;
        EXPECT_EQ(env.sunDirection.w, 0.0f);
    }
    // The shafts keep a direction of their own, set apart from the sun's but by the same
    // convention.
    env.SetSunShaftPitchYaw(30.0f, 90.0f);
    EXPECT_NEAR(env.sunShafts.direction[0], -0.866025f, kTolerance);
    EXPECT_NEAR(env.sunShafts.direction[2], 0.5f, kTolerance);
}

TEST_F(AreaEnvironmentTest, WindFollowsGameTimeOnly) {
    env.UpdateWind(0.0);
    // At time 0 the default wind has a magnitude of 0.125 and blows at 45 degrees: 0.125 x 0.7071
    // = 0.0884 on both axes.
    EXPECT_NEAR(env.windVector[0], 0.0884f, kTolerance);
    EXPECT_NEAR(env.windVector[1], 0.0884f, kTolerance);
    EXPECT_NEAR(env.windMagnitude, 0.125f, kTolerance);
    // A paused game does not advance its time: the wind holds.
    env.UpdateWind(3.0);
    const float held[2] = {env.windVector[0], env.windVector[1]};
    env.UpdateWind(3.0);
    // Compared exactly: the wind is worked out from the time passed in, so the same time must give
    // the same bits.
    EXPECT_EQ(env.windVector[0], held[0]);
    EXPECT_EQ(env.windVector[1], held[1]);
    EXPECT_NE(held[0], 0.0884f);
    // The angle sets the direction: 90 degrees blows along y only.
    env.SetWindAngle(90.0f);
    env.UpdateWind(0.0);
    EXPECT_NEAR(env.windVector[0], 0.0f, kTolerance);
    EXPECT_NEAR(env.windVector[1], 0.125f, kTolerance);
}

TEST_F(AreaEnvironmentTest, ImageBlendReachesTheOverrideOnTheFirstFramePastTwoTenthsAndBlendsBack) {
    // Differs from the level's look in the first value, 0.3 against 1, and in the screen blur, 1
    // against 0. These are the two values followed below.
    const float look[6] = {0.3f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    env.UpdateImageBlend(0.06f);
    EXPECT_EQ(env.currentImage.values[IMAGE_VALUE_A], 1.0f);
    env.BeginImageOverride(look);
    EXPECT_EQ(env.imageBlendMode, IMAGE_BLEND_TO_OVERRIDE);
    float previous = env.currentImage.values[IMAGE_VALUE_A];
    for (int frame = 0; frame < 3; ++frame) {  // 0.06, 0.12, 0.18 s
        env.UpdateImageBlend(0.06f);
        // Each step must come closer to 0.3 without reaching it while the blend is under 0.2
        // seconds.
        EXPECT_LT(env.currentImage.values[IMAGE_VALUE_A], previous) << frame;
        EXPECT_NE(env.currentImage.values[IMAGE_VALUE_A], 0.3f) << frame;
        previous = env.currentImage.values[IMAGE_VALUE_A];
    }
    env.UpdateImageBlend(0.06f);  // 0.24 s
    // Exact equality is meant: once the time is past 0.2 seconds the override's values are taken
    // as they are, with no rounding left over from the blend.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(env.currentImage.values[i], look[i]) << i;
    EXPECT_EQ(env.imageBlendMode, IMAGE_BLEND_OVERRIDE);
    // Once the override is reached it holds, so even a long step changes nothing.
    env.UpdateImageBlend(1.0f);
    EXPECT_EQ(env.currentImage.values[IMAGE_SCREEN_BLUR], 1.0f);

    env.EndImageOverride();
    // Halfway back, so the value lies strictly between the two looks.
    env.UpdateImageBlend(0.1f);
    EXPECT_GT(env.currentImage.values[IMAGE_VALUE_A], 0.3f);
    EXPECT_LT(env.currentImage.values[IMAGE_VALUE_A], 1.0f);
    // Makes 0.21 seconds in total, past the end, so the level's own values return exactly.
    env.UpdateImageBlend(0.11f);
    EXPECT_EQ(env.currentImage.values[IMAGE_VALUE_A], 1.0f);
    EXPECT_EQ(env.currentImage.values[IMAGE_SCREEN_BLUR], 0.0f);
    EXPECT_EQ(env.imageBlendMode, IMAGE_BLEND_LEVEL);
}

TEST_F(AreaEnvironmentTest, PublishToFrameGates) {
    struct Case {
        const char* name;
        // Plain function pointers, so the lambdas in the table cannot capture anything: a set-up
        // works on the environment it is given and on the global console variables, and a check
        // sees only the published result.
        void (*setUp)(AreaEnvironment&);
        bool (*check)(const RenderEnvironment&);
    } const cases[] = {
        {"defaults light the sun, no cube", [](AreaEnvironment&) {},
         [](const RenderEnvironment& e) {
             return e.sun[ENV_SUN_ENABLED] == 1.0f && e.ambientCube[ENV_AMBIENT_CUBE_ENABLED] == 0.0f;
         }},
        {"a sun colour of 0.005 switches the directional light off",
         [](AreaEnvironment& a) {
             // Nearly black but not zero, which shows that the sun is switched off below a small
             // threshold and not only at 0.
             a.sunColour = Vec4{0.005f, 0.005f, 0.005f, 1.0f};
         },
         [](const RenderEnvironment& e) { return e.sun[ENV_SUN_ENABLED] == 0.0f; }},
        {"r_draw_lights_directional 0", [](AreaEnvironment&) { r_draw_lights_directional.SetInt(0); },
         [](const RenderEnvironment& e) { return e.sun[ENV_SUN_ENABLED] == 0.0f; }},
        {"the ambient cube with a value", [](AreaEnvironment& a) { a.SetAmbientCubeParams(0, 0, 0, 1, 0.02f); },
         [](const RenderEnvironment& e) { return e.ambientCube[ENV_AMBIENT_CUBE_ENABLED] == 1.0f; }},
        {"the ambient cube without r_draw_lights",
         [](AreaEnvironment& a) {
             a.SetAmbientCubeParams(1, 1, 1, 1, 1);
             r_draw_lights.SetInt(0);
         },
         [](const RenderEnvironment& e) {
             return e.ambientCube[ENV_AMBIENT_CUBE_ENABLED] == 0.0f && e.sun[ENV_SUN_ENABLED] == 0.0f;
         }},
        {"sharpness and screen blur gated to neutral",
         [](AreaEnvironment& a) {
             // Written straight into the current image, so the case needs no blend update before
             // publishing.
             a.currentImage.values[IMAGE_SHARPNESS] = 2.0f;
             a.currentImage.values[IMAGE_SCREEN_BLUR] = 0.5f;
             pp_sharpen_enable.SetInt(0);
             pp_screen_blur_enable.SetInt(0);
         },
         [](const RenderEnvironment& e) {
             // Neutral means 1 for sharpness and 0 for blur, the values that leave the picture
             // unchanged.
             return e.postGroupA[IMAGE_SHARPNESS] == 1.0f && e.postGroupA[IMAGE_SCREEN_BLUR] == 0.0f &&
                    e.sharpen[ENV_POST_ENABLED] == 0.0f;
         }},
        {"sharpness and screen blur pass while enabled",
         [](AreaEnvironment& a) {
             a.currentImage.values[IMAGE_SHARPNESS] = 2.0f;
             a.currentImage.values[IMAGE_SCREEN_BLUR] = 0.5f;
         },
         [](const RenderEnvironment& e) {
             return e.postGroupA[IMAGE_SHARPNESS] == 2.0f && e.screenBlur[ENV_POST_VALUE] == 0.5f;
         }},
        {"forced aberration 0.5 without pp_ca_enable",
         [](AreaEnvironment& a) {
             a.currentImage.values[IMAGE_CHROMATIC_ABERRATION] = 0.2f;
             pp_ca_enable.SetInt(0);
             // A forced value wins even though the effect itself is disabled and the image asks
             // for 0.2.
             pp_ca_force_val.SetFloat(0.5f);
         },
         [](const RenderEnvironment& e) { return e.postGroupA[IMAGE_CHROMATIC_ABERRATION] == 0.5f; }},
        {"forced aberration 0.0005 leaves the gated value",
         [](AreaEnvironment& a) {
             a.currentImage.values[IMAGE_CHROMATIC_ABERRATION] = 0.2f;
             pp_ca_enable.SetInt(0);
             // Too small to count as forced, so the disabled effect publishes 0.
             pp_ca_force_val.SetFloat(0.0005f);
         },
         [](const RenderEnvironment& e) { return e.postGroupA[IMAGE_CHROMATIC_ABERRATION] == 0.0f; }},
        {"sun shafts off with pp_sun_shafts_enable 0",
         [](AreaEnvironment& a) {
             a.SetSunShaftEnabled(true);
             pp_sun_shafts_enable.SetInt(0);
         },
         [](const RenderEnvironment& e) { return e.sunShafts[ENV_SUN_SHAFTS_ENABLED] == 0.0f; }},
        {"sun shafts as set", [](AreaEnvironment& a) { a.SetSunShaftEnabled(true); },
         [](const RenderEnvironment& e) { return e.sunShafts[ENV_SUN_SHAFTS_ENABLED] == 1.0f; }},
        {"radial blur as set while enabled", [](AreaEnvironment& a) { a.SetRadialBlurEnable(true); },
         [](const RenderEnvironment& e) { return e.radialBlurEnabled == 1; }},
        {"radial blur or else by alpha and strength",
         [](AreaEnvironment& a) {
             a.SetRadialBlurEnable(true);
             // The variable at 0 does not switch the blur off by itself: with the default alpha
             // and strength it stays on. The next case lowers the alpha to 0.005 and only then
             // does it go off.
             pp_radial_blur_enable.SetInt(0);
         },
         [](const RenderEnvironment& e) { return e.radialBlurEnabled == 1; }},
        {"radial blur off with a faint alpha",
         [](AreaEnvironment& a) {
             a.SetRadialBlurEnable(true);
             a.SetRadialBlurAlpha(0.005f);
             pp_radial_blur_enable.SetInt(0);
         },
         [](const RenderEnvironment& e) { return e.radialBlurEnabled == 0; }},
        {"depth of field off with pp_dof_enable 0",
         [](AreaEnvironment& a) {
             a.SetDOF(true, 1, 2, 3, 4, 5);
             pp_dof_enable.SetInt(0);
         },
         [](const RenderEnvironment& e) {
             // The gate clears only the enabled flag; the parameters are still copied, as the last
             // one, 5, shows.
             return e.depthOfField[ENV_DEPTH_OF_FIELD_ENABLED] == 0.0f && e.postGroupC[4] == 5.0f;
         }},
        {"depth of field as set", [](AreaEnvironment& a) { a.SetDOF(true, 1, 2, 3, 4, 5); },
         [](const RenderEnvironment& e) { return e.depthOfField[ENV_DEPTH_OF_FIELD_ENABLED] == 1.0f; }},
        {"colour grading never on without a LUT", [](AreaEnvironment& a) { a.SetColorGradingStrength(5.0f); },
         [](const RenderEnvironment& e) { return e.colorGrading[ENV_COLOR_GRADING_ENABLED] == 0.0f; }},
        {"colour grading with a LUT handle", [](AreaEnvironment& a) { a.colorGradingLUTHandle = 9; },
         [](const RenderEnvironment& e) {
             // The 9 is a made-up handle with no texture behind it. Publishing looks at the handle
             // alone and passes it on.
             return e.colorGrading[ENV_COLOR_GRADING_ENABLED] == 1.0f && e.textures[ENV_TEXTURE_COLOR_GRADING_LUT] == 9;
         }},
        {"colour grading off below strength 0.0001",
         [](AreaEnvironment& a) {
             a.colorGradingLUTHandle = 9;
             // Half the limit of 0.0001, so the grading counts as off although a LUT handle is
             // set.
             a.SetColorGradingStrength(0.00005f);
         },
         [](const RenderEnvironment& e) { return e.colorGrading[ENV_COLOR_GRADING_ENABLED] == 0.0f; }},
        {"glow adds its modifiers",
         [](AreaEnvironment& a) {
             a.glowModifiers[0] = 0.5f;
             a.glowModifiers[5] = 1.0f;
         },
         [](const RenderEnvironment& e) {
             // Modifiers are added to the stored glow values: 1 + 0.5 = 1.5 at index 0 and 0 + 1 =
             // 1 at index 5. Indices 1 and 2 have no modifier and show the stored 2 and 4.
             return e.postGroupB[0] == 1.5f && e.postGroupB[1] == 2.0f && e.postGroupB[2] == 4.0f &&
                    e.postGroupB[5] == 1.0f;
         }},
    };
    for (const Case& c : cases) {
        // The environment and the variables start from their defaults for each case, so the cases
        // do not depend on their order. A case that sets a variable missing from the list below
        // would leak into the next ones.
        env.Reset();
        for (CVar* v :
             {&r_draw_lights, &r_draw_lights_directional, &pp_sharpen_enable, &pp_screen_blur_enable, &pp_ca_enable,
              &pp_ca_force_val, &pp_sun_shafts_enable, &pp_radial_blur_enable, &pp_dof_enable}) {
            v->Set(v->GetDefault());
        }
        c.setUp(env);
        EXPECT_TRUE(c.check(Publish())) << c.name;
    }
}

TEST_F(AreaEnvironmentTest, PublishedSunTerms) {
    env.SetSunProperties(90.0f, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f);
    env.SetSunSpecularIntensity(0.5f);
    env.SetSpecularMultiplier(3.0f);
    env.SetSunLightSubtype(2, 0.75f, 0.0f, 1.0f, 0.0f);
    const RenderEnvironment& e = Publish();
    // Red 1 times the sun intensity of 2.
    EXPECT_FLOAT_EQ(e.sun[ENV_SUN_COLOUR], 2.0f);
    // The specular term starts from the colour's luminance: pure red weighs 0.2126, then come the
    // specular intensity 0.5, the sun intensity 2 and the multiplier 3, giving 0.6378.
    EXPECT_FLOAT_EQ(e.sun[ENV_SUN_COLOUR + 3], 0.2126f * 0.5f * 2.0f * 3.0f);
    // The subtype colour is scaled by the sun intensity too, but the subtype value in the next
    // check is passed through unchanged.
    EXPECT_FLOAT_EQ(e.sun[ENV_SUN_SUBTYPE_COLOUR + 1], 2.0f);
    EXPECT_FLOAT_EQ(e.sun[ENV_SUN_SUBTYPE_COLOUR + 3], 0.75f);
    EXPECT_FLOAT_EQ(e.sun[ENV_SUN_SUBTYPE], 2.0f);
    EXPECT_FLOAT_EQ(e.sun[ENV_SUN_DIRECTION + 2], 1.0f);
    // The shadow intensity and the billboard size are not set in this test, so these are the
    // values a reset leaves.
    EXPECT_FLOAT_EQ(e.ambientCube[ENV_SUN_SHADOW_INTENSITY], 0.8f);
    EXPECT_FLOAT_EQ(e.sunBillboardSize, 2.0f);
}

// A renderer with a recording device over a data folder with two textures.
class AreaEnvironmentTextureTest : public AreaEnvironmentTest {
protected:
    void SetUp() override {
        m_folder.MakeFolder("data/textures");
        for (const char* name : {"sky", "lut"}) {
            // A 4 by 4 image with four bytes per pixel, 64 bytes in all.
            std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
            std::vector<uint8_t> png;
            ASSERT_TRUE(gfx::GetImageCodec()->EncodePng(pixels.data(), 4, 4, true, &png));
            ASSERT_TRUE(gfx::WriteImageFile(m_folder.Path(std::string("data/textures/") + name + ".png"), png));
        }
        m_savedFileSystem = g_fileSystem;
        m_savedRenderer = g_renderer;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        m_renderer = std::make_unique<CRenderer>();
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 4;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &m_renderer->device);
        m_renderer->SetSystem(system);
        g_renderer = m_renderer.get();
        g_renderSceneResources = RenderSceneResources();
        TDynArray<String> extensions;
        // The extension list ends with a null pointer.
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
        // Built after the images have been written, so that both can be found through the map by
        // name alone.
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
    }
    void TearDown() override {
        // The order matters: the environment is reset while its textures still exist, and the
        // textures are destroyed while the test's renderer is still the global one. Only then do
        // the renderer and the file system go.
        env.Reset();
        g_textureManager.DestroyAll();
        g_renderer = m_savedRenderer;
        m_renderer->Shutdown();
        m_renderer.reset();
        g_fileSystem = m_savedFileSystem;
        m_fileSystem.reset();
    }

    TempFolder m_folder;
    std::unique_ptr<CFileSystem> m_fileSystem;
    std::unique_ptr<CRenderer> m_renderer;
    CFileSystem* m_savedFileSystem = nullptr;
    CRenderer* m_savedRenderer = nullptr;
};

TEST_F(AreaEnvironmentTextureTest, TextureSlotsHoldByFilePartAndReleaseAll) {
    // Only the file part of the name counts. This path and the plain "sky" below give the same
    // texture, which therefore ends up with two references.
    env.SetSunProjectorTexture("levels\\town\\sky");
    env.SetAmbientCube("sky");
    ASSERT_NE(env.sunProjectorTexture, nullptr);
    EXPECT_EQ(env.sunProjectorTexture, env.ambientCubeTexture);
    CTextureRes* sky = env.sunProjectorTexture;
    EXPECT_EQ(sky->GetRefCount(), 2);
    env.SetSunShaftSunTexture("sky");
    env.SetSunShaftBillboardTexture("fx/sky");
    env.SetColorGradingLUT("grading/lut");
    ASSERT_NE(env.colorGradingLUTTexture, nullptr);
    EXPECT_NE(env.colorGradingLUTHandle, 0u);
    EXPECT_EQ(env.colorGradingLUTHandle, uint32_t(env.colorGradingLUTTexture->deviceHandle));
    // Four slots now hold the sky texture with one reference each. The LUT is a texture of its own
    // and does not count here.
    EXPECT_EQ(sky->GetRefCount(), 4);

    const RenderEnvironment& e = Publish();
    EXPECT_EQ(e.textures[ENV_TEXTURE_SUN_PROJECTOR], uint32_t(sky->deviceHandle));
    EXPECT_EQ(e.sunBillboardTexture, uint32_t(sky->deviceHandle));
    EXPECT_EQ(e.colorGrading[ENV_COLOR_GRADING_ENABLED], 1.0f);

    // Replacing a slot gives its texture back; an empty name leaves it empty.
    env.SetAmbientCube("");
    EXPECT_EQ(env.ambientCubeTexture, nullptr);
    EXPECT_EQ(sky->GetRefCount(), 3);

    CTextureRes* lut = env.colorGradingLUTTexture;
    env.ReleaseTextures();
    // The count can be read at 0 because the texture manager keeps a texture that nobody
    // references; TearDown destroys it later.
    EXPECT_EQ(sky->GetRefCount(), 0);
    EXPECT_EQ(lut->GetRefCount(), 0);
    EXPECT_EQ(env.sunProjectorTexture, nullptr);
    EXPECT_EQ(env.sunShaftSunTexture, nullptr);
    EXPECT_EQ(env.sunShaftBillboardTexture, nullptr);
    EXPECT_EQ(env.colorGradingLUTTexture, nullptr);
}

TEST_F(AreaEnvironmentTextureTest, ALutWithoutDeviceHandleIsStillGivenBack) {
    env.SetColorGradingLUT("lut");
    CTextureRes* lut = env.colorGradingLUTTexture;
    ASSERT_NE(lut, nullptr);
    // Remembered instead of assumed to be 1, so the check below is only about the one reference
    // the slot gives back.
    const int32_t held = lut->GetRefCount();
    env.colorGradingLUTHandle = 0;  // a texture whose device side is not made
    env.SetColorGradingLUT("");
    // The release has to go by the texture pointer: judged by the handle, which is 0 here, the
    // slot would look empty and the reference would stay behind.
    EXPECT_EQ(lut->GetRefCount(), held - 1);
    EXPECT_EQ(env.colorGradingLUTTexture, nullptr);
    EXPECT_EQ(env.colorGradingLUTHandle, 0u);
}

}  // namespace AreaEnvironmentTestLocal
