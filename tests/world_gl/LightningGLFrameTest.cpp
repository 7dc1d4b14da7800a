// A lightning bolt with its glow and arms striking a crate of the demo level, drawn on the OpenGL device in
// both render modes: all additive, and the glow strip alpha blended.
#include <cmath>
#include <vector>

#include "WorldGLFixture.h"
#include "core/CrtRand.h"
#include "platform/gfx/ImageCodec.h"
#include "render/scene/LightningRendering.h"
#include "world/effects/EntityLightning.h"

namespace LightningGLFrameTestLocal {

class LightningGLFrame : public WorldGLFixture {
protected:
    void SetUp() override {
        WorldGLFixture::SetUp();
        if (!m_renderer) return;
        InitLightningRendering();
        String name;
        for (uint32_t i = 0; i < kLightningShaderCount; ++i) {
            g_builtinRenderResources.lightning[i] = g_shaderManager.Get(GetLightningShaderName(i));
        }
    }
    // The bolt atlas under the default name "Beam": the glow band (v 0..0.2), two strip rows with a hot core
    // (0.2..0.6) and five arm cells tapering towards their tips (0.6..1).
    void WriteBeamAtlas() {
        constexpr uint32_t kSide = 128;
        std::vector<uint32_t> pixels(kSide * kSide);
        for (uint32_t y = 0; y < kSide; ++y) {
            const float v = (float(y) + 0.5f) / float(kSide);
            for (uint32_t x = 0; x < kSide; ++x) {
                const float u = (float(x) + 0.5f) / float(kSide);
                float core = 0.0f;
                float glow = 0.0f;
                if (v < 0.2f) {
                    glow = 0.7f * std::exp(-std::pow((v - 0.1f) / 0.05f, 2.0f));
                } else if (v < 0.6f) {
                    const float t = std::fmod(v - 0.2f, 0.2f) / 0.2f;
                    core = std::exp(-std::pow((t - 0.5f) / 0.12f, 2.0f));
                } else {
                    const float along = std::fmod(u, 0.2f) / 0.2f;
                    const float width = 0.2f * (1.0f - along) + 0.03f;
                    core = std::exp(-std::pow(((v - 0.6f) / 0.4f - 0.5f) / width, 2.0f));
                }
                const auto byte = [](float f) {
                    return uint32_t(std::lround(std::fmin(std::fmax(f, 0.0f), 1.0f) * 255.0f));
                };
                const float a = std::fmax(core, glow);
                pixels[y * kSide + x] = byte(a) << 24 | byte(0.6f * glow + 0.8f * core) << 16 |
                                        byte(0.7f * glow + 0.9f * core) << 8 | byte(glow + core);
            }
        }
        std::vector<uint8_t> png;
        ASSERT_TRUE(
            gfx::GetImageCodec()->EncodePng(reinterpret_cast<const uint8_t*>(pixels.data()), kSide, kSide, true, &png));
        ASSERT_TRUE(gfx::WriteImageFile(m_folder.Path("data/textures/Beam.png"), png));
        TDynArray<String> extensions;
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
    }
    void TearDown() override {
        if (m_renderer) ReleaseLightningGeometryBuffer();
        WorldGLFixture::TearDown();
    }
};

}  // namespace LightningGLFrameTestLocal

using LightningGLFrameTestLocal::LightningGLFrame;

TEST_F(LightningGLFrame, ABoltWithGlowAndArmsOverACrateInBothModes) {
    BuildDemoLevel();
    // From under the roof down onto the crate by the west wall.
    WriteBeamAtlas();
    CrtSRand(11);
    CEntityLightning* bolt = CEntityLightning::CreateLightning();
    // The ends are in the entity's space; the entity stands in the bolt's middle, so that its first bounds
    // (a unit box around it) are seen and it starts simulating.
    bolt->SetLocalTransform(Vec3{-5.0f, -1.0f, 2.6f}, Vec4{1, 0, 0, 0});
    bolt->SetStartPosition(0.0f, 0.0f, 1.6f);
    bolt->SetEndPosition(0.0f, 0.0f, -1.6f);
    bolt->SetSegmentLength(0.35f);
    bolt->SetSegmentWidth(0.12f);
    bolt->SetSegmentWidthScaleAtStart(1.0f);
    bolt->SetSegmentLengthScale(1.0f);
    bolt->SetSegmentMaxMoveDist(0.25f);
    bolt->SetStartRadius(0.3f);
    bolt->SetEndRadius(0.3f);
    bolt->SetStartMoveSpeed(2.0f, 4.0f);
    bolt->SetEndMoveSpeed(2.0f, 4.0f);
    bolt->SetMovingTexWidth(0.3f);
    bolt->SetMovingTexturePerMeter(0.5f);
    bolt->SetMovingTextureSpeed(1.0f);
    bolt->SetSegmentMoveTime(0.05f, 0.1f);
    bolt->SetSegmentNotMoveTime(0.05f, 0.1f);
    bolt->SetVisibleTime(10.0f, 10.0f);
    bolt->SetHiddenTime(0.1f, 0.1f);
    bolt->SetArmSize(0.5f);
    bolt->SetArmTimeBetween(0.02f, 0.04f);
    bolt->SetArmLifeTime(1.0f, 1.0f);
    bolt->SetArmScale(0.6f, 1.0f);
    bolt->SetArmAngle(0.4f, 0.8f);
    bolt->SetArmPosition(0.1f, 0.9f);
    bolt->SetActive(true);
    bolt->Create();
    LoadDeviceData();
    for (int tick = 0; tick < 6; ++tick) {
        m_world->Tick(kTick);
        SubmitFrame();
    }
    // The bolt moved its points and grew arms over the ticks.
    ASSERT_EQ(bolt->m_bolts.Count(), 1u);
    EXPECT_GT(bolt->m_bolts[0]->arms.Count(), 0u);
    for (const bool blended : {false, true}) {
        SCOPED_TRACE(blended ? "blended" : "additive");
        bolt->SetRenderBlended(blended);
        SubmitFrame();
        uint32_t items = 0;
        for (const RenderItem& item : Frame()->items) items += item.geometry == g_lightningGeometryBuffer;
        EXPECT_EQ(items, blended ? 2u : 1u);
        const gfx_gl_test::Image image = DrawSubmittedFrame();
        ASSERT_EQ(image.width, kWidth);
        EXPECT_TRUE(gfx_gl_test::MatchesGolden(image, blended ? "lightning_blended" : "lightning_additive"));
    }
}
