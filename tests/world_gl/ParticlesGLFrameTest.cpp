// Particle emitters drawn in the demo level on the OpenGL device: lit sprites inside a fog volume (their item's
// pixel registers c45..c50 and c72), a trail ribbon and a strip, in front of the lit crates.
#include <cmath>
#include <cstring>

#include "WorldGLFixture.h"
#include "core/CrtRand.h"
#include "world/effects/EntityFogVolume.h"
#include "world/effects/EntityParticleEmitter.h"

namespace ParticlesGLFrameTestLocal {

class ParticlesGLFrame : public WorldGLFixture {
protected:
    void SetUp() override {
        WorldGLFixture::SetUp();
        if (m_renderer) InitParticleRendering();
        // Fog volumes fog the particles only with their switch (a read-only setting the game leaves off).
        r_draw_fog_volumes.SetInt(1);
    }
    void TearDown() override {
        r_draw_fog_volumes.SetInt(0);
        if (m_renderer) ShutdownParticleRendering();
        WorldGLFixture::TearDown();
    }
    // An emitter that spawns nothing by itself, its bounds fixed around its place.
    CEntityParticleEmitter* MakeEmitter(const Vec3& at, const char* texture) {
        CEntityParticleEmitter* e = CEntityParticleEmitter::CreateEmptyEmitter();
        e->Create();
        e->SetLocalTransform(at, Vec4{1, 0, 0, 0});
        e->SetEmitterTime(1.0f);
        e->SetSpawnMultiplier(0.0f);
        e->SetLocalBoxFixed(true);
        e->SetLocalBoxMin(-2.0f, -2.0f, -2.0f);
        e->SetLocalBoxMax(2.0f, 2.0f, 2.0f);
        e->SetTextureDiffuse(texture);
        return e;
    }
    static ParticleRecord& Add(CEntityParticleEmitter& e, const Vec3& position, float size, uint32_t colour) {
        ParticleRecord& p = *e.GetRecord(e.m_count++);
        std::memset(&p, 0, e.m_stride);
        p.position = position;
        p.size = size;
        p.colour = colour;
        p.brightness = 1.0f;
        return p;
    }
};

}  // namespace ParticlesGLFrameTestLocal

using ParticlesGLFrameTestLocal::ParticlesGLFrame;

TEST_F(ParticlesGLFrame, SpritesRibbonAndStripInFrontOfTheLitCrates) {
    BuildDemoLevel();
    const Vec3 spritesAt = InFrontOfCamera(-2.0f, 0.2f, 5.0f);
    const Vec3 ribbonAt = InFrontOfCamera(-1.6f, -0.7f, 3.5f);
    const Vec3 stripAt = InFrontOfCamera(1.6f, -0.2f, 4.5f);

    // Lit sprites: a warm key light from above, a blue fill from below, seen through a blue fog box.
    CEntityParticleEmitter* sprites = MakeEmitter(spritesAt, "noise");
    sprites->SetTextureNormal("generic");
    sprites->SetLighting(1.0f);
    sprites->SetLight(0, 1.0f, 0.8f, 0.5f, 0.1f, 0.2f, 0.6f, 1.5f, 30.0f, 45.0f);
    CEntityFogVolume* fog = CEntityFogVolume::CreateFogVolume();
    fog->SetLocalTransform(spritesAt, Vec4{1, 0, 0, 0});
    fog->SetScale(1.2f, 1.2f, 1.2f);
    fog->SetColor(0.2f, 0.4f, 0.9f);
    fog->SetDensity(0.3f);
    // A ribbon of one particle with five trail points, additive.
    CEntityParticleEmitter* ribbon = MakeEmitter(ribbonAt, "generic");
    ribbon->SetTrailsNum(5);
    ribbon->SetBlendMode(1);
    // A strip of six particles.
    CEntityParticleEmitter* strip = MakeEmitter(stripAt, "generic");
    strip->SetEmitterType(1);
    LoadDeviceData();
    // Two ticks find the new entities visible; the particles are placed after them, so nothing moves them.
    for (int tick = 0; tick < 2; ++tick) {
        m_world->Tick(kTick);
        SubmitFrame();
    }

    CrtSRand(7);
    for (int i = 0; i < 12; ++i) {
        const Vec3 p = InFrontOfCamera(-2.0f + 0.5f * float(i % 4 - 1.5f), 0.2f + 0.45f * float(i / 4 - 1), 5.0f);
        ParticleRecord& r = Add(*sprites, p, 0.12f, i % 2 ? 0xFFFFC080u : 0xFF80C0FFu);
        r.angles = Vec3{0.0f, 0.0f, 0.4f * float(i)};
    }
    ParticleRecord& head = Add(*ribbon, ribbonAt, 0.12f, 0xFFFF6020u);
    for (uint32_t k = 0; k < 5; ++k) {
        // Oldest first in the ring from the head: a curve rising to the right.
        const float t = float(k + 1) / 5.0f;
        head.TrailPoints()[k] = InFrontOfCamera(-1.6f + 0.7f * t, -0.7f + 0.6f * t * t, 3.5f);
    }
    head.trailHead = 0;
    for (int i = 0; i < 6; ++i) {
        const float t = float(i) / 5.0f;
        Add(*strip, InFrontOfCamera(1.6f + 0.3f * std::sin(3.0f * t), -0.2f + 1.2f * t, 4.5f), 0.15f, 0xFF60FF60u);
    }
    SubmitFrame();
    // The items carry the lit sprites' six-axis table (c45..c50) and the fog factor (c72) to the pixel stage.
    uint32_t particleItems = 0;
    uint32_t registers = 0;
    for (const RenderItem& item : Frame()->items) {
        if (item.geometry != g_particleRenderResources.particleBuffer) continue;
        ++particleItems;
        for (uint32_t i = item.pixelConstants; item.pixelConstants && i < Frame()->constantLists.Count(); ++i) {
            const uint32_t block = Frame()->constantLists[i];
            if (block == 0) break;
            const RenderConstantBlock& b = Frame()->constantBlocks[block];
            registers += (b.registerIndex == 45 && b.count == 6) + (b.registerIndex == 72);
        }
    }
    EXPECT_EQ(particleItems, 3u);
    // The table on the lit sprites; the fog factor on all three (a visible volume gives every emitter its
    // factor, 1 where the volume is not in between).
    EXPECT_EQ(registers, 1u + 3u);
    const gfx_gl_test::Image image = DrawSubmittedFrame();
    ASSERT_EQ(image.width, kWidth);
    EXPECT_TRUE(gfx_gl_test::MatchesGolden(image, "particles"));
}
