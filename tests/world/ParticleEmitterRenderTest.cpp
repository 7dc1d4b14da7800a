// The particle emitter against a renderer: its texture slots and its debug displays.
#include <gtest/gtest.h>

#include "WorldRenderFixture.h"
#include "console/CVarTable.h"
#include "world/effects/EntityParticleEmitter.h"

namespace ParticleEmitterRenderTestLocal {

// Runs a particle emitter against the render fixture and checks which textures its slots hold and
// which debug boxes it draws. The boxes are recognised by their colours in the frame, so leftover
// drawing has to be cleared between checks.
class ParticleEmitterRender : public WorldRenderFixture {
protected:
    void TearDown() override {
        for (CVar* var : {&r_show_box, &r_show_sim_particles}) var->Set(var->GetDefault());
        WorldRenderFixture::TearDown();
    }
};

TEST_F(ParticleEmitterRender, TexturesAreFoundByTheirFilePart) {
    CEntityParticleEmitter* e = CEntityParticleEmitter::CreateEmptyEmitter();
    e->Create();
    // The folders are dropped and only the last part, "sky", is used for the lookup.
    e->SetTextureDiffuse("fx\\smoke\\sky");
    e->SetTextureNormal("lut");
    ASSERT_NE(e->m_diffuseTexture, nullptr);
    ASSERT_NE(e->m_normalTexture, nullptr);
    EXPECT_EQ(std::string(e->m_diffuseTexture->name.c_str()), "sky");
    const int32_t held = e->m_normalTexture->refCount;
    // The pointer is kept because the slot is null after the next call, while the count still has
    // to be read.
    CTextureRes* normal = e->m_normalTexture;
    e->SetTextureNormal("");
    EXPECT_EQ(e->m_normalTexture, nullptr);
    EXPECT_EQ(normal->refCount, held - 1) << "the slot gives its reference back";
}

TEST_F(ParticleEmitterRender, DebugBoxesOfBoundsAndSimulation) {
    CEntityParticleEmitter* e = CEntityParticleEmitter::CreateEmptyEmitter();
    e->Create();
    e->SetEmitterTime(10.0f);
    e->SetSpawnMultiplierInternal(1.0f);
    Prepare();
    r_show_box.SetInt(1);
    e->SubmitRenderPart(0, 0, 2, SEntityBox{});
    EXPECT_TRUE(DebugColours().empty()) << "the shadow pass draws nothing";
    e->SubmitRenderPart(0, 0, 1, SEntityBox{});
    EXPECT_EQ(DebugColours(), std::vector<uint32_t>{0xFFFF0000u});

    r_show_box.SetInt(0);
    r_show_sim_particles.SetInt(1);
    // Removes the bounds box drawn above, so that only the colour from the simulation display is
    // left.
    Frame()->Clear();
    e->Update(0.1f);
    EXPECT_EQ(DebugColours(), std::vector<uint32_t>{0xFF008000u});
}

}  // namespace ParticleEmitterRenderTestLocal
