// The shared constants and the passes after the lighting, checked on the recording device's state at each draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "PassesFixture.h"
#include "render/TextureRes.h"

namespace CompositionPassesTestLocal {

// The passes are called directly on a renderer built for a 200 x 100 image with one eye and no
// supersampling. Most numbers expected below come from that size: the half-size viewport of 100 x
// 50, the last pixel at 199 and 99, and the aspect of 2. Changing the size means changing those
// values too.
class CompositionPassesTest : public PassesFixture {
protected:
    void SetUp() override { MakeRenderer(200, 100); }
    // A texture slot with a device texture, for the passes that bind the frame's textures.
    uint32_t TextureSlotWithTexture() {
        // The slot takes over the reference that CreateTexture hands out, with no AddRef. Tests
        // therefore name the texture by the returned table index and release it through
        // textureTable[index].fullTexture. The table may grow with Append, so the index is what is
        // kept, not a pointer to the slot.
        TextureSlot slot;
        gfx::ITexture* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &texture), gfx::kOk);
        slot.fullTexture = texture;
        return uint32_t(renderer->textureTable.Append(slot));
    }
};

// Restores the switches the passes read.
struct SwitchGuard {
    // Being a destructor, this also runs when a failed ASSERT returns from the middle of a test,
    // so one failure does not switch passes off for the tests after it. It sets fixed values
    // rather than saved ones. A test that changes a switch missing from this list has to put it
    // back itself.
    ~SwitchGuard() {
        r_draw_opaques.SetInt(1);
        r_draw_decals.SetInt(1);
        r_refraction.SetInt(1);
        r_refraction_decals.SetInt(1);
        r_refraction_hud.SetInt(1);
        r_fsaa_fill_stencil.SetInt(1);
        r_draw_translucents.SetInt(1);
        r_draw_translucents_gun.SetInt(1);
        r_draw_translucents_gun2.SetInt(1);
        r_debug_render_mode.SetInt(0);
        r_draw_hud.SetInt(1);
        r_draw_hud_refraction.SetInt(1);
        r_draw_hud_console.SetInt(1);
        r_draw_overlay.SetInt(1);
        r_gamma.SetFloat(1.0f);
    }
};

}  // namespace CompositionPassesTestLocal

using CompositionPassesTestLocal::CompositionPassesTest;
using CompositionPassesTestLocal::SwitchGuard;

// Checks vertex registers 42 to 44 for both values of the exact flag. The first two values of 42
// and of 43 and the whole of 44 are common to both; the last two values of 42 and 43 depend on the
// flag. Register 44 is made of negated terms of the inverse projection: elements 11, 8, 15 and 12,
// which are -2, 0.1, 4 and 0.3, arrive as 2, -0.1, -4 and -0.3.
TEST_F(CompositionPassesTest, ViewRayConstantsExactAndNot) {
    // A projection whose inverse has distinct terms: M[0][0] = 0.5, M[1][1] = 0.25, and the depth terms.
    float inverse[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0.1f, 0, 0, -2.0f, 0.3f, 0, -1.0f, 4.0f};
    // The matrix goes to index 1 because the calls below pass 1 as their second argument. Filling
    // another index would leave the pass reading terms this test did not choose.
    std::memcpy(renderer->camera.inverseProjection[1], inverse, sizeof(inverse));
    // The two render scales differ so that a mix-up of the axes shows. In the case that is not
    // exact, x divides by 200 * 2 while y divides by 100 * 1.
    renderer->camera.renderScaleX = 2.0f;
    renderer->camera.renderScaleY = 1.0f;
    // Worked out, the exact case expects -0.0025 and 0.01 in register 42, then 0.499375 and
    // -0.2525 in register 43. These carry the inverse's 0.5 and 0.25. The other case ignores the
    // matrix and divides the plain steps by the render scale: 0.00125 and 0.02, then 0.000625 and
    // 0.01.
    const struct {
        bool exact;
        float z, w, z2, w2;
    } cases[] = {
        {true, -2.0f * 0.5f * 0.5f / 200.0f, 2.0f * 0.25f * 2.0f / 100.0f, -0.5f * (0.5f / 400.0f - 1.0f),
         -0.25f * (2.0f / 200.0f + 1.0f)},
        {false, 0.5f / (200.0f * 2.0f), 2.0f / 100.0f, 0.5f / 800.0f, 1.0f / 100.0f},
    };
    for (const auto& c : cases) {
        renderer->SetViewRayConstants(c.exact, 1, 0.5f, 2.0f);
        const auto& v = device->GetState().vertexRegisters;
        const float expected[12] = {0.5f / 200.0f, 2.0f / 100.0f, c.z,  c.w,   0.5f / 400.0f, 2.0f / 200.0f,
                                    c.z2,          c.w2,          2.0f, -0.1f, -4.0f,         -0.3f};
        // The twelve values lie flat over three registers of four, so i = 6 is the third value of
        // register 43.
        for (int i = 0; i < 12; ++i) {
            EXPECT_FLOAT_EQ(v[42 + i / 4][i % 4], expected[i]) << (c.exact ? "exact " : "not exact ") << i;
        }
    }
}

// Checks how SetFrameConstants spreads the fog block over vertex registers 12 and 13 and pixel
// registers 41 and 55 to 59. The inputs are chosen so that the derived products come out as short
// decimals, and the second half repeats the call with the fog terms at zero.
TEST_F(CompositionPassesTest, FrameConstantsFromTheFogBlock) {
    // Near 1 and far 11 leave a depth range of 10, which gives the two values of -0.1 at the end
    // of vertex register 12.
    renderer->camera.nearDistance = 1.0f;
    renderer->camera.farDistance = 11.0f;
    RenderFogParameters& fog = renderer->GetDrawingFrameState()->fog;
    const float colour[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const float colourA[4] = {0.4f, 0.6f, 0.8f, 0.5f};
    const float colourB[4] = {1.0f, 0.5f, 0.25f, 2.0f};
    std::memcpy(fog.colour, colour, sizeof(colour));
    std::memcpy(fog.colourA, colourA, sizeof(colourA));
    std::memcpy(fog.colourB, colourB, sizeof(colourB));
    fog.start = 10.0f;
    fog.scale = 0.5f;
    fog.limit = 0.75f;
    fog.heightA = 3.0f;
    fog.falloffA = 0.2f;
    fog.heightB = 5.0f;
    fog.falloffB = 0.4f;
    fog.limitB = 0.25f;
    renderer->SetFrameConstants();
    const auto& v = device->GetState().vertexRegisters;
    const auto& p = device->GetState().pixelRegisters;
    // The fog distance is folded into a multiply and an add: scale 0.5 and -start * scale = -10 *
    // 0.5 = -5. The height terms are folded the same way, as -0.2 and -0.4 from the falloffs, then
    // falloff * height: 0.2 * 3 = 0.6 and 0.4 * 5 = 2.
    const float c12[8] = {0.5f, -5.0f, -0.1f, -0.1f, -0.2f, -0.4f, 0.6f, 2.0f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(v[12 + i / 4][i % 4], c12[i]) << "vertex " << 12 + i / 4 << "." << i % 4;
    }
    // The first three rows are the colours as given. The last two are colourA and colourB with
    // their rgb multiplied by their own fourth value, which itself stays as it is: 0.4 * 0.5 = 0.2
    // for A, and 1.0 * 2 = 2.0 for B.
    const float pixel[][4] = {{0.1f, 0.2f, 0.3f, 1.0f},   {0.4f, 0.6f, 0.8f, 0.5f}, {1.0f, 0.5f, 0.25f, 2.0f},
                              {0.25f, 0.75f, 0.0f, 0.0f}, {0.2f, 0.3f, 0.4f, 0.5f}, {2.0f, 1.0f, 0.5f, 2.0f}};
    const uint32_t registers[] = {41, 55, 56, 57, 58, 59};
    for (int r = 0; r < 6; ++r) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(p[registers[r]][i], pixel[r][i]) << "pixel " << registers[r] << "." << i;
        }
    }
    // With every fog term off the shaders multiply by one.
    fog.scale = 0.0f;
    fog.falloffA = 0.0f;
    fog.falloffB = 0.0f;
    // The registers change only through another call, since writing to the fog block touches no
    // device state. The references v and p look at the device's live state, so p shows the new
    // values without being fetched again.
    renderer->SetFrameConstants();
    for (uint32_t r : {58u, 59u}) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(p[r][i], 1.0f) << "pixel " << r << "." << i;
        }
    }
}

// The border colour is unpacked from ARGB: 0x80FF6633 has alpha 128, red 255, green 102 and blue
// 51. Red, green and blue become 1.0, 0.4 and 0.2 and are multiplied by the intensity 2. The alpha
// is sent inverted, 1 - 128/255, about 0.498, next to the border size.
TEST_F(CompositionPassesTest, DissolveConstantsAndMask) {
    r_dissolve_border_color.SetInt(int32_t(0x80FF6633u));
    r_dissolve_border_color_intensity.SetFloat(2.0f);
    r_dissolve_border_size.SetFloat(5.0f);
    const uint32_t slot = TextureSlotWithTexture();
    CTextureRes mask(String("dissolveMask"));
    mask.deviceHandle = int32_t(slot);
    // The global table now points at an object on this test's stack. It has to be cleared before
    // the test returns, or later passes would follow a dangling pointer. The resource leads to the
    // texture through deviceHandle, an index into the renderer's texture table.
    g_sceneBuiltinTextures[SCENE_TEXTURE_DISSOLVE_MASK] = &mask;
    renderer->SetDissolveConstants();
    const auto& p = device->GetState().pixelRegisters;
    EXPECT_FLOAT_EQ(p[70][0], 2.0f);
    EXPECT_FLOAT_EQ(p[70][1], 0.4f * 2.0f);
    EXPECT_FLOAT_EQ(p[70][2], 0.2f * 2.0f);
    EXPECT_FLOAT_EQ(p[71][0], 5.0f);
    EXPECT_FLOAT_EQ(p[71][1], 1.0f - 128.0f / 255.0f);
    EXPECT_EQ(device->GetState().textures[12], renderer->textureTable[slot].fullTexture);
    g_sceneBuiltinTextures[SCENE_TEXTURE_DISSOLVE_MASK] = nullptr;
    gfx::SafeRelease(renderer->textureTable[slot].fullTexture);
    // SwitchGuard does not cover these three, so the test sets them at its end. The checks above
    // are EXPECT and not ASSERT, so a failing one still reaches these lines.
    r_dissolve_border_color.SetInt(int32_t(0xFF38384Du));
    r_dissolve_border_color_intensity.SetFloat(0.5f);
    r_dissolve_border_size.SetFloat(15.0f);
}

// Each list from 6 to 11 gets one item whose primitive count equals the list number, so the
// recorded draws tell which lists were drawn and in what order. The state at each draw is then
// checked by that number.
TEST_F(CompositionPassesTest, CompositionListsStatesAndDecalConstants) {
    SwitchGuard guard;
    for (uint32_t list = 6; list <= 11; ++list) {
        AddItem(list, list);
    }
    // Items are filed after the last one is added and before the pass is called, because the test
    // calls the pass directly instead of going through DrawFrame. The same filing then serves the
    // five cases, which differ only in switches and flags.
    FileItems();
    // Bit 0 of the flags admits lists 6 and 7. List 7 draws before 6. Switching the opaques off
    // removes 6, 7 and 8; switching the decals off removes 9, 10 and 11 together with the copy
    // they need. Without decal refraction list 11 is still drawn, but the image is not copied for
    // it.
    const struct {
        const char* name;
        uint32_t flags;
        int opaques, decals, refractionDecals;
        std::vector<uint32_t> drawn;
        size_t copies;
    } cases[] = {
        {"everything", 1, 1, 1, 1, {7, 6, 8, 9, 10, 11}, 1},
        {"no weapon", 0, 1, 1, 1, {8, 9, 10, 11}, 1},
        {"no opaques", 1, 0, 1, 1, {9, 10, 11}, 1},
        {"no decals", 1, 1, 0, 1, {7, 6, 8}, 0},
        {"no decal refraction", 1, 1, 1, 0, {7, 6, 8, 9, 10, 11}, 0},
    };
    for (const auto& c : cases) {
        r_draw_opaques.SetInt(c.opaques);
        r_draw_decals.SetInt(c.decals);
        r_refraction_decals.SetInt(c.refractionDecals);
        Watch();
        // Two records are kept side by side: Watch and Draws give the full state at each draw,
        // while Mark and CallsSince give the raw calls. The copies are not draws, so they can only
        // be counted in the second.
        const size_t mark = device->Mark();
        renderer->RenderComposition(0, c.flags);
        const auto draws = Draws();
        std::vector<uint32_t> drawn;
        for (const auto& d : draws) {
            drawn.push_back(d.primitiveCount);
        }
        EXPECT_EQ(drawn, c.drawn) << c.name;
        EXPECT_EQ(device->CallsSince(mark, gfx::ERecOp::StretchRect).size(), c.copies) << c.name;
        for (const auto& d : draws) {
            const uint32_t list = d.primitiveCount;
            SCOPED_TRACE(std::string(c.name) + ", list " + std::to_string(list));
            EXPECT_EQ(d.Texture(13), TextureId(15));
            // List 7 draws without a depth test. Lists 6 and 8 test for equal depth, so they shade
            // only where the depth buffer already holds that same surface. The decals from list 9
            // on accept nearer depth as well, and write red, green and blue (mask 7) but leave
            // alpha alone.
            EXPECT_EQ(d.State(gfx::RS_ZENABLE), list == 7 ? 0u : 1u);
            EXPECT_EQ(d.State(gfx::RS_ZFUNC), list <= 8 ? gfx::CMP_EQUAL : gfx::CMP_LESSEQUAL);
            EXPECT_EQ(d.State(gfx::RS_COLORWRITEENABLE), list <= 8 ? 15u : 7u);
            if (list >= 8) {
                EXPECT_EQ(d.State(gfx::RS_STENCILENABLE), 1u);
                // From list 8 on, stencil writes are limited to bit 2, so the lower bits set by
                // earlier passes survive.
                EXPECT_EQ(d.State(gfx::RS_STENCILWRITEMASK), 4u);
                EXPECT_EQ(d.State(gfx::RS_STENCILFUNC), gfx::CMP_EQUAL);
            }
            if (list >= 9) {
                // c0..c3 the decal view-projection's columns, c8..c11 the decal projection's.
                const float* vpd = renderer->camera.decalViewProjection[0];
                const float* pd = renderer->camera.decalProjection[0];
                for (int r = 0; r < 4; ++r) {
                    for (int k = 0; k < 4; ++k) {
                        // The matrix is stored by rows and the registers take columns, so value k
                        // of register r comes from element k * 4 + r. For instance c1's third
                        // value is element 9.
                        EXPECT_FLOAT_EQ(d.Vertex(uint32_t(r), k), vpd[k * 4 + r]);
                        EXPECT_FLOAT_EQ(d.Vertex(8 + uint32_t(r), k), pd[k * 4 + r]);
                    }
                }
            }
            if (list == 11) {
                EXPECT_EQ(d.Texture(11), TextureId(20));
                if (c.copies) {
                    // Register 64 holds the size of a texel and the position of the last pixel of
                    // the 200 x 100 image, 199 and 99, over the size of the target. It is checked
                    // only when a copy was made; without one the pass has no reason to set it for
                    // this draw.
                    EXPECT_FLOAT_EQ(d.Pixel(64, 0), 1.0f / float(renderer->renderTargets[20].width));
                    EXPECT_FLOAT_EQ(d.Pixel(64, 2), 199.0f / float(renderer->renderTargets[20].width));
                    EXPECT_FLOAT_EQ(d.Pixel(64, 3), 99.0f / float(renderer->renderTargets[20].height));
                }
            }
        }
    }
    // No supersampling: nothing is resolved and there is no target 18.
    EXPECT_EQ(renderer->renderTargets[18].surface, nullptr);
}

// The composition lights opaque surfaces with the light buffer plus pixel c0's ambient colour (the aspect in its
// fourth value); when the sun and ambient pass has put the ambient cube into the light buffer, c0 adds no light.
TEST_F(CompositionPassesTest, FrameAmbientColourReachesTheCompositionUnlessTheCubeLightsIt) {
    const uint32_t cubeSlot = TextureSlotWithTexture();
    // Three things must hold together before c0 drops its colour: the cube is enabled, it has a
    // texture, and its values are not all zero. The last three cases break one of them each, and
    // the frame's own colour has to come back.
    const struct {
        const char* name;
        float enabled;
        uint32_t texture;
        float cubeValue;
        float ambient[3];
    } cases[] = {
        {"no cube", 0.0f, 0, 0.0f, {0.16f, 0.17f, 0.2f}},
        {"cube lights the buffer", 1.0f, cubeSlot, 0.5f, {0.0f, 0.0f, 0.0f}},
        {"cube switched off", 0.0f, cubeSlot, 0.5f, {0.16f, 0.17f, 0.2f}},
        {"cube without texture", 1.0f, 0, 0.5f, {0.16f, 0.17f, 0.2f}},
        {"cube values all 0", 1.0f, cubeSlot, 0.0f, {0.16f, 0.17f, 0.2f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clear empties the frame, so the environment and the item are filled in again on each
        // round. Without it a case would inherit the cube settings of the one before.
        Frame()->Clear();
        RenderEnvironment& env = Frame()->environment;
        const float colour[4] = {0.16f, 0.17f, 0.2f, 1.0f};
        std::memcpy(&env.ambientCube[ENV_AMBIENT_COLOUR], colour, sizeof(colour));
        env.ambientCube[ENV_AMBIENT_CUBE_ENABLED] = c.enabled;
        env.ambientCube[ENV_AMBIENT_CUBE_VALUES] = c.cubeValue;
        env.textures[ENV_TEXTURE_AMBIENT_CUBE] = c.texture;
        AddItem(8, 8);
        Watch();
        // This test runs the whole frame, because the choice depends on what the sun and ambient
        // pass did before the composition.
        renderer->DrawFrame(0);
        const auto opaque = ItemDraws(Draws(), 8);
        ASSERT_EQ(opaque.size(), 1u);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(opaque[0].Pixel(0, i), c.ambient[i]) << i;
        // The fourth value is the aspect, 200 / 100 = 2, and it stays there even when the colour
        // is zero.
        EXPECT_FLOAT_EQ(opaque[0].Pixel(0, 3), 2.0f);
    }
}

// The item is in list 9, so the decal lists are not empty as a whole, yet list 11, the one that
// samples the copied image, is. The copy is tied to that list alone.
TEST_F(CompositionPassesTest, EmptyRefractiveDecalListMakesNoCopy) {
    SwitchGuard guard;
    AddItem(9, 9);
    FileItems();
    const size_t mark = device->Mark();
    renderer->RenderComposition(0, 1);
    EXPECT_EQ(device->CallsSince(mark, gfx::ERecOp::StretchRect).size(), 0u);
}

TEST_F(CompositionPassesTest, TranslucentsSkippedBySwitchOrDebugMode) {
    SwitchGuard guard;
    AddItem(13, 13);
    FileItems();
    // The two rounds test one reason at a time. In the first the switch is off with debug mode 0;
    // in the second the switch is on and the debug mode is 12. In both the pass must return before
    // its first device call.
    for (int mode : {0, 1}) {
        r_draw_translucents.SetInt(mode == 0 ? 0 : 1);
        r_debug_render_mode.SetInt(mode == 0 ? 0 : 12);
        const size_t mark = device->Mark();
        renderer->RenderTranslucents(0, 1);
        EXPECT_TRUE(device->CallsSince(mark).empty()) << mode;
    }
}

// Runs the translucents first with no item and then with one in list 18. The half-size depth costs
// a clear and a draw, so both must be missing when there is nothing to read it.
TEST_F(CompositionPassesTest, HalfDepthFilledOnlyWhenATranslucentItemCanReadIt) {
    SwitchGuard guard;
    const uint32_t halfDepth = TargetId(6);
    const struct {
        bool item;
        size_t clears;
        std::vector<uint32_t> drawn;  // 0 for the half-size depth's pass, else the item's tag
    } cases[] = {{false, 0, {}}, {true, 1, {0, 18}}};
    for (const auto& c : cases) {
        if (c.item) {
            AddItem(18, 18);
        }
        FileItems();
        Watch();
        const size_t mark = device->Mark();
        renderer->RenderTranslucents(0, 1);
        const auto clears = device->CallsSince(mark, gfx::ERecOp::Clear);
        std::vector<uint32_t> drawn;
        for (const auto& d : Draws()) {
            // A draw with target 6 bound as depth belongs to the downsampling and is recorded as
            // 0. The expected {0, 18} therefore also says that the half-size depth is filled
            // before the item that reads it.
            drawn.push_back(d.depthStencil == halfDepth ? 0u : d.primitiveCount);
        }
        EXPECT_EQ(clears.size(), c.clears) << c.item;
        EXPECT_EQ(drawn, c.drawn) << c.item;
    }
    // Left out, the pass leaves the device in the state its draw would have seen and left.
    gfx::RecordingShadowState after[2];
    for (bool fill : {false, true}) {
        // Both rounds begin by setting depth writes and the colour target to the same values.
        // Otherwise the second could match the first merely by inheriting what that one left
        // behind.
        device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
        device->SetRenderTarget(0, renderer->renderTargets[19].surface);
        const RenderTargetRecord* t = renderer->renderTargets;
        renderer->DownsampleDepth(t[17], t[2], t[2].texture, t[6], 200, 100, 100, 50, fill);
        // The flag is the index: after[0] holds the state with the draw left out and after[1] the
        // state with it made.
        after[fill] = device->GetState();
    }
    EXPECT_EQ(std::memcmp(after[0].renderStates, after[1].renderStates, sizeof(after[0].renderStates)), 0);
    EXPECT_EQ(after[0].renderTargets[0], after[1].renderTargets[0]);
    EXPECT_EQ(after[0].depthStencil, after[1].depthStencil);
    EXPECT_EQ(after[0].pixelShader, after[1].pixelShader);
    EXPECT_EQ(after[0].textures[15], after[1].textures[15]);
}

// Draws lists 13 to 18 with pass flags 1 and 0, and checks for each draw the order, the shared
// textures and constants, and the depth and stencil states of its list. The sun's four values
// differ so that products can be told from plain copies.
TEST_F(CompositionPassesTest, TranslucentListsMasksSamplersAndConstants) {
    SwitchGuard guard;
    RenderEnvironment& env = Frame()->environment;
    const float sun[4] = {0.5f, 0.25f, 2.0f, 3.0f};
    std::memcpy(env.sun, sun, sizeof(sun));
    const float cube[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    std::memcpy(&env.ambientCube[4], cube, sizeof(cube));
    const uint32_t cubeSlot = TextureSlotWithTexture();
    env.textures[ENV_TEXTURE_AMBIENT_CUBE] = cubeSlot;
    // Items of lists 13, 17 and 18 with mask bit 0 (tag = list) and without it (tag = list + 100).
    for (uint32_t list : {13u, 17u, 18u}) {
        AddItem(list, list, 1);
        AddItem(list, list + 100, 2);
    }
    for (uint32_t list : {14u, 15u, 16u}) {
        AddItem(list, list);
    }
    FileItems();
    const RenderTargetRecord* t = renderer->renderTargets;
    // The expected half-size depth follows an order of preference: target 12 if the copy switch is
    // on and the target exists, then target 9, then target 6.
    gfx::IBaseTexture* halfDepth = r_caps_copy_depth.intValue && t[12].texture ? t[12].texture
                                   : t[9].texture                              ? t[9].texture
                                                                               : t[6].texture;
    // With bit 0 set the lists run in the order 13, 14, 15, 17, 18, 16, so 16 comes last in spite
    // of its number, and items of both masks are drawn. With the bit clear, lists 14 to 16 are
    // left out, and of the others only the items with mask bit 0 remain.
    const struct {
        uint32_t flags;
        std::vector<uint32_t> drawn;
    } cases[] = {
        {1, {13, 113, 14, 15, 17, 117, 18, 118, 16}},
        {0, {13, 17, 18}},
    };
    for (const auto& c : cases) {
        Watch();
        const size_t mark = device->Mark();
        renderer->RenderTranslucents(0, c.flags);
        const auto draws = Draws();
        std::vector<uint32_t> drawn;
        for (const auto& d : draws) {
            // The depth downsampling is a draw too but not an indexed one, so this test keeps it
            // out of the list of items.
            if (d.op == gfx::ERecOp::DrawIndexedPrimitive) drawn.push_back(d.primitiveCount);
        }
        EXPECT_EQ(drawn, c.drawn) << "pass mask " << c.flags;
        // The half-size depth: a viewport of half the render size on the half-size depth target.
        const auto viewports = device->CallsSince(mark, gfx::ERecOp::SetViewport);
        ASSERT_FALSE(viewports.empty());
        EXPECT_EQ(viewports[0].ints, (std::vector<int64_t>{0, 0, 100, 50}));
        for (const auto& d : draws) {
            if (d.op != gfx::ERecOp::DrawIndexedPrimitive) continue;
            // The tags of the second kind of item are the list plus 100, so the remainder gives
            // the list back: 113 becomes 13.
            const uint32_t list = d.primitiveCount % 100;
            SCOPED_TRACE("list " + std::to_string(d.primitiveCount));
            EXPECT_EQ(d.renderTarget, TargetId(19));
            EXPECT_EQ(d.state.textures[15], renderer->GetDepthTexture(0, false));
            EXPECT_EQ(d.state.textures[13], halfDepth);
            EXPECT_EQ(d.Texture(11), TextureId(20));
            EXPECT_EQ(d.state.textures[14], renderer->textureTable[cubeSlot].fullTexture);
            // Register 65 carries the sun as given, here its third value 2. Register 66 carries it
            // multiplied by its fourth value: 0.5 * 3 = 1.5 and 3 * 3 = 9.
            EXPECT_FLOAT_EQ(d.Pixel(65, 2), 2.0f);
            EXPECT_FLOAT_EQ(d.Pixel(66, 0), 1.5f);
            EXPECT_FLOAT_EQ(d.Pixel(66, 3), 9.0f);
            EXPECT_FLOAT_EQ(d.Pixel(68, 3), 4.0f);
            EXPECT_FLOAT_EQ(d.Pixel(73, 0), 1.0f);
            // List 17 turns the depth test round and draws where it lies behind the stored
            // surface. Lists 14, 15, 16 and 18 draw with the depth test off.
            EXPECT_EQ(d.State(gfx::RS_ZFUNC), list == 17 ? gfx::CMP_GREATER : gfx::CMP_LESSEQUAL);
            EXPECT_EQ(d.State(gfx::RS_ZENABLE), (list == 13 || list == 17) ? 1u : 0u);
            EXPECT_EQ(d.State(gfx::RS_STENCILENABLE), (list == 13 || list == 14 || list == 17) ? 1u : 0u);
            if (list == 14) {
                EXPECT_EQ(d.State(gfx::RS_STENCILWRITEMASK), 0u);
            }
            if (list == 13) {
                EXPECT_EQ(d.State(gfx::RS_STENCILWRITEMASK), 4u);
            }
        }
        // The depth inputs are unbound at the end.
        const auto& s = device->GetState();
        // A depth texture left bound for sampling would clash with a later pass that binds the
        // same surface as its depth target, so the samplers must be empty after the pass.
        EXPECT_EQ(s.textures[15], nullptr);
        EXPECT_EQ(s.textures[13], nullptr);
        EXPECT_EQ(s.textures[11], nullptr);
    }
    gfx::SafeRelease(renderer->textureTable[cubeSlot].fullTexture);
}

// Runs overlay, HUD and console in frame order, then the HUD for two eyes, then the HUD's copy of
// the back buffer, and last the switches. Later steps reuse the items filed by the earlier ones,
// so the order of the steps matters.
TEST_F(CompositionPassesTest, OverlayHudAndConsole) {
    SwitchGuard guard;
    for (uint32_t list : {20u, 21u, 23u, 24u, 25u}) {
        AddItem(list, list);
    }
    FileItems();
    r_gamma.SetFloat(1.25f);
    Watch();
    renderer->RenderOverlay(0);
    renderer->RenderHud(0);
    renderer->RenderConsole(0);
    auto draws = Draws();
    std::vector<uint32_t> drawn;
    for (const auto& d : draws) {
        drawn.push_back(d.primitiveCount);
    }
    EXPECT_EQ(drawn, (std::vector<uint32_t>{20, 21, 23, 24, 25}));
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_EQ(draws[0].State(gfx::RS_ZWRITEENABLE), 1u);
    EXPECT_EQ(draws[1].State(gfx::RS_ZWRITEENABLE), 0u);
    const float* screen = renderer->camera.screenMatrix;
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_FLOAT_EQ(draws[i].Vertex(0, 0), screen[0]);
        EXPECT_FLOAT_EQ(draws[i].Vertex(1, 3), screen[13]);
    }
    // One eye: no stereo side; list 24 undoes the display gamma.
    EXPECT_FLOAT_EQ(draws[2].Vertex(29, 0), 0.0f);
    // The factor is 1 / r_gamma: 1 / 1.25 = 0.8.
    EXPECT_FLOAT_EQ(draws[3].Pixel(0, 0), 0.8f);
    // The console's view rays are unscaled.
    EXPECT_FLOAT_EQ(draws[4].Vertex(42, 0), 1.0f / 200.0f);

    // Two eyes: the HUD moves -1 / +1; an empty list 22 makes no copy, a filled one copies the back buffer.
    renderer->eyeCount = 2;
    for (uint32_t eye = 0; eye < 2; ++eye) {
        Watch();
        renderer->RenderHud(eye);
        draws = Draws();
        ASSERT_FALSE(draws.empty());
        EXPECT_FLOAT_EQ(draws[0].Vertex(29, 0), eye == 0 ? -1.0f : 1.0f);
    }
    // Back to one eye before the copies are counted.
    renderer->eyeCount = 1;
    size_t mark = device->Mark();
    renderer->RenderHud(0);
    EXPECT_EQ(device->CallsSince(mark, gfx::ERecOp::StretchRect).size(), 0u);
    // A new item counts only after the items are filed again. From here list 22 stays filled, so
    // the missing copy further down is due to the switch and not to an empty list.
    AddItem(22, 22);
    FileItems();
    mark = device->Mark();
    renderer->RenderHud(0);
    const auto copies = device->CallsSince(mark, gfx::ERecOp::StretchRect);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].ids[0], BackBufferId());
    EXPECT_EQ(copies[0].ids[1], TargetId(20));
    r_refraction_hud.SetInt(0);
    mark = device->Mark();
    renderer->RenderHud(0);
    EXPECT_EQ(device->CallsSince(mark, gfx::ERecOp::StretchRect).size(), 0u);

    // Switched off, each pass leaves the device alone.
    r_draw_overlay.SetInt(0);
    r_draw_hud.SetInt(0);
    r_draw_hud_console.SetInt(0);
    mark = device->Mark();
    renderer->RenderOverlay(0);
    renderer->RenderHud(0);
    renderer->RenderConsole(0);
    EXPECT_TRUE(device->CallsSince(mark).empty());
}

// The third argument turns supersampling on. The renderer then has target 18, which the
// composition draws into, beside the plain target 19.
class SupersampledCompositionTest : public PassesFixture {
protected:
    void SetUp() override { MakeRenderer(200, 100, 1); }
};

// The composition must end by bringing the supersampled results down to 200 x 100: colour by a
// filtered copy from target 18 to 19, and depth by a draw into target 2. Stencil values cannot be
// carried by either, so they are drawn in again by two further passes when the switch is on.
TEST_F(SupersampledCompositionTest, ResolveDownsamplesDepthAndRefillsStencil) {
    SwitchGuard guard;
    ASSERT_NE(renderer->renderTargets[18].surface, nullptr);
    for (int fill : {1, 0}) {
        r_fsaa_fill_stencil.SetInt(fill);
        Watch();
        const size_t mark = device->Mark();
        renderer->RenderComposition(0, 1);
        const auto draws = Draws();
        const auto copies = device->CallsSince(mark, gfx::ERecOp::StretchRect);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].ids[0], TargetId(18));
        EXPECT_EQ(copies[0].ids[1], TargetId(19));
        EXPECT_EQ(copies[0].ints[0], gfx::TEXF_LINEAR);
        const auto down = ShaderDraws(draws, "downsample");
        ASSERT_EQ(down.size(), 1u);
        EXPECT_EQ(down[0].depthStencil, TargetId(2));
        EXPECT_EQ(down[0].state.viewport.width, 200u);
        EXPECT_EQ(down[0].state.viewport.height, 100u);
        const auto weapon = ShaderDraws(draws, "fillWeapon");
        const auto xray = ShaderDraws(draws, "fillXray");
        ASSERT_EQ(weapon.size(), size_t(fill));
        ASSERT_EQ(xray.size(), size_t(fill));
        if (fill) {
            // The weapon sets bits 0 and 1 and the second fill sets bits 0 and 2. Write mask and
            // reference are equal, so the named bits are set and the remaining ones stay
            // untouched.
            EXPECT_EQ(weapon[0].State(gfx::RS_STENCILWRITEMASK), 3u);
            EXPECT_EQ(weapon[0].State(gfx::RS_STENCILREF), 3u);
            EXPECT_EQ(xray[0].State(gfx::RS_STENCILWRITEMASK), 5u);
            EXPECT_EQ(xray[0].State(gfx::RS_STENCILREF), 5u);
            EXPECT_EQ(xray[0].State(gfx::RS_STENCILPASS), gfx::STENCILOP_REPLACE);
            EXPECT_EQ(xray[0].State(gfx::RS_COLORWRITEENABLE), 0u);
            EXPECT_EQ(xray[0].Texture(12), TextureId(13));
        }
    }
}
