// Golden frames of the OpenGL device: clears, textured quads, targets, copies, culling and instancing.
#include <cstring>
#include <thread>

#include "GLTestDevice.h"

namespace gfx_gl_test {

using namespace gfx;

// Drives the device through its public calls, reads the result back as an Image and compares
// chosen pixels with colours worked out by hand; several tests also match the whole image against
// a named golden frame. State set on m_device persists from call to call, so the order of state
// changes, clears and draws matters within a test, and loops over cases must set again whatever an
// earlier case changed. Quads are given in pixels with y pointing down, and the expected values
// put pixel centres on whole coordinates. Colours are packed as 0xAARRGGBB. Sample points mostly
// sit on the last pixel inside an edge or the first one outside it, so an error of a single pixel
// shows.
TEST_F(GLDeviceTest, ClearFillsOnlyTheViewport) {
    ASSERT_EQ(m_device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0), kOk);
    Viewport vp;
    vp.x = 8;
    vp.y = 4;
    vp.width = 20;
    vp.height = 30;
    m_device->SetViewport(&vp);
    ASSERT_EQ(m_device->Clear(CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), kOk);
    const Image image = ReadBackBuffer();
    ASSERT_EQ(image.width, kWidth);
    EXPECT_EQ(image.At(8, 4), 0xFFFF0000u);    // the viewport's top-left pixel: rows count from the top
    EXPECT_EQ(image.At(27, 33), 0xFFFF0000u);  // its bottom-right pixel
    EXPECT_EQ(image.At(7, 4), 0xFF202020u);
    EXPECT_EQ(image.At(28, 33), 0xFF202020u);
    EXPECT_EQ(image.At(8, 34), 0xFF202020u);
    EXPECT_TRUE(MatchesGolden(image, "clear_viewport"));
}

// A quad from pixel 10 to 20 covers exactly pixels 10-19, and texture coordinates at texel centres sample
// those centres: linear filtering returns each texel (to within one step) unblended with its neighbours.
TEST_F(GLDeviceTest, QuadIsPixelExactAndSamplesTexelCentres) {
    // Every texel gets its own colour, since blue is 255 - i, so a shift by one column or row
    // can't go unnoticed. Texel 12, for example, has red 444 & 0xFF = 0xBC, green 0x84 and blue
    // 0xF3. The rows are tightly packed, which makes the pitch 10 * 4 = 40 bytes.
    uint32_t texels[10 * 10];
    for (uint32_t i = 0; i < 100; ++i) {
        texels[i] = 0xFF000000u | ((i * 37u) & 0xFF) << 16 | ((i * 11u) & 0xFF) << 8 | (255 - i);
    }
    ITexture* texture = MakeTexture(10, 10, FMT_A8R8G8B8, texels, 40);
    ASSERT_NE(texture, nullptr);
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    m_device->SetTexture(0, texture);
    m_device->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    m_device->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    m_device->SetRenderState(RS_CULLMODE, CULL_NONE);
    UseShaders(TextureShader());
    // The coordinates run from 0.05 to 1.05, not from 0 to 1, because pixel centres lie on whole
    // coordinates. Pixel 10 gets u = 0.05, the centre of texel 0 (0.5 / 10), and pixel 19 gets
    // 0.05 + 9 * 0.1 = 0.95, the centre of texel 9. With 0 to 1, linear filtering would land on
    // texel borders and mix neighbours.
    DrawQuad(10.0f, 10.0f, 20.0f, 20.0f, 0xFFFFFFFFu, 0.0f, 0.05f, 0.05f, 1.05f, 1.05f);
    const Image image = ReadBackBuffer();
    // The loop runs one pixel past the quad on each side, so the ring at 9 and 20 must still hold
    // the black of the clear. This catches a quad that is too large as well as one that is too
    // small.
    for (uint32_t y = 9; y <= 20; ++y) {
        for (uint32_t x = 9; x <= 20; ++x) {
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            const uint32_t want = inside ? texels[(y - 10) * 10 + (x - 10)] : 0xFF000000u;
            // Within one step: the fill-rule nudge moves rows by 1/256 of a pixel.
            ASSERT_LE(ChannelDifference(image.At(x, y), want), 1) << "pixel " << x << ", " << y;
        }
    }
    EXPECT_TRUE(MatchesGolden(image, "textured_quad"));
}

}  // namespace gfx_gl_test

namespace gfx_gl_test {

using namespace gfx;

// Magnifies one compressed block to 16 x 16 pixels, so that each texel row becomes a band four
// pixels high that can be sampled at its middle.
TEST_F(GLDeviceTest, Dxt1BlockDecodesToItsFourColours) {
    // colour0 pure red, colour1 pure blue (colour0 > colour1: four-colour mode); row r uses index r.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    // The pitch of a compressed texture counts rows of blocks: one 4 x 4 block across takes 8
    // bytes.
    ITexture* texture = MakeTexture(4, 4, FMT_DXT1, block, 8);
    ASSERT_NE(texture, nullptr);
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    m_device->SetTexture(0, texture);
    UseShaders(TextureShader());
    DrawQuad(0.0f, 0.0f, 16.0f, 16.0f, 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    const Image image = ReadBackBuffer();
    // Index 2 is two thirds colour0 plus one third colour1: red 255 * 2 / 3 = 0xAA, blue 255 / 3 =
    // 0x55. Index 3 swaps the weights. The index bytes 0x00, 0x55, 0xAA and 0xFF repeat the
    // two-bit values 0, 1, 2 and 3 across a row.
    const uint32_t rows[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu};
    for (uint32_t r = 0; r < 4; ++r) {
        // Row r is read at y = 4r + 2, where v = (4r + 2) / 16 is the centre of that texel row; r
        // = 1 gives y = 6 and v = 0.375. The tolerance of 2 leaves room for decoders that round
        // the interpolated colours differently.
        EXPECT_LE(ChannelDifference(image.At(2, r * 4 + 2), rows[r]), 2) << "row " << r;
    }
    EXPECT_TRUE(MatchesGolden(image, "dxt1_block"));
}

// Each case draws a red quad, then a green one over it with the case's states; the centre pixel tells.
struct StateCase {
    const char* name;
    // Applied on top of the baseline that the test loop sets, before the first quad.
    std::vector<std::pair<uint32_t, uint32_t>> firstStates;
    float firstZ;
    uint32_t firstColour;
    // Applied on top of firstStates, which stay in force. An empty list therefore draws the second
    // quad with exactly the states of the first, and a stencil case need not repeat its reference
    // value.
    std::vector<std::pair<uint32_t, uint32_t>> secondStates;
    float secondZ;
    uint32_t secondColour;
    // Colour of the centre pixel after both draws, alpha included; compared with a tolerance of 2
    // per channel.
    uint32_t expected;
};

// Runs each case from the same baseline and the same cleared buffers: depth 1.0, stencil 0 and a
// target that is zero in all channels, alpha included.
TEST_F(GLDeviceTest, DepthStencilAndBlendStates) {
    const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, halfGreen = 0x8000FF00u;
    // The blend results can be checked by hand. Half green over red has source alpha 0x80 / 0xFF,
    // about 0.502: red 255 * 0.498 = 0x7F, green 255 * 0.502 = 0x80, alpha 128 * 0.502 + 255 *
    // 0.498 = 0xBF. Reverse subtract takes the source from the target, so red is 0xFF - 0x40 =
    // 0xBF and the rest stays. With only red and alpha written, green 0x00 and blue 0xFF survive
    // from the first quad.
    const StateCase cases[] = {
        {"depth less keeps the nearer", {{RS_ZENABLE, 1}, {RS_ZFUNC, CMP_LESS}}, 0.5f, red, {}, 0.7f, green, red},
        {"depth greater takes the farther",
         {{RS_ZENABLE, 1}, {RS_ZFUNC, CMP_LESS}},
         0.5f,
         red,
         {{RS_ZFUNC, CMP_GREATER}},
         0.7f,
         green,
         green},
        {"depth writes off leave the buffer",
         {{RS_ZENABLE, 1}, {RS_ZWRITEENABLE, 0}},
         0.5f,
         red,
         {{RS_ZWRITEENABLE, 1}, {RS_ZFUNC, CMP_LESS}},
         0.7f,
         green,
         green},
        {"stencil equal passes where written",
         {{RS_STENCILENABLE, 1}, {RS_STENCILFUNC, CMP_ALWAYS}, {RS_STENCILREF, 3}, {RS_STENCILPASS, STENCILOP_REPLACE}},
         0.0f,
         red,
         {{RS_STENCILFUNC, CMP_EQUAL}, {RS_STENCILPASS, STENCILOP_KEEP}},
         0.0f,
         green,
         green},
        {"stencil not-equal fails where written",
         {{RS_STENCILENABLE, 1}, {RS_STENCILFUNC, CMP_ALWAYS}, {RS_STENCILREF, 3}, {RS_STENCILPASS, STENCILOP_REPLACE}},
         0.0f,
         red,
         {{RS_STENCILFUNC, CMP_NOTEQUAL}},
         0.0f,
         green,
         red},
        {"alpha blending mixes",
         {},
         0.0f,
         red,
         {{RS_ALPHABLENDENABLE, 1}, {RS_SRCBLEND, BLEND_SRCALPHA}, {RS_DESTBLEND, BLEND_INVSRCALPHA}},
         0.0f,
         halfGreen,
         0xBF7F8000u},
        {"separate alpha keeps the target's alpha",
         {},
         0.0f,
         0x40FF0000u,
         {{RS_ALPHABLENDENABLE, 1},
          {RS_SEPARATEALPHABLENDENABLE, 1},
          {RS_SRCBLEND, BLEND_ONE},
          {RS_DESTBLEND, BLEND_ZERO},
          {RS_SRCBLENDALPHA, BLEND_ZERO},
          {RS_DESTBLENDALPHA, BLEND_ONE}},
         0.0f,
         green,
         0x4000FF00u},
        {"reverse subtract",
         {},
         0.0f,
         0xFFFF8000u,
         {{RS_ALPHABLENDENABLE, 1}, {RS_SRCBLEND, BLEND_ONE}, {RS_DESTBLEND, BLEND_ONE}, {RS_BLENDOP, 3}},
         0.0f,
         0x00400000u,
         0xFFBF8000u},
        {"colour writes only red and alpha",
         {},
         0.0f,
         0xFF0000FFu,
         {{RS_COLORWRITEENABLE, COLORWRITE_RED | COLORWRITE_ALPHA}},
         0.0f,
         0x80FFFF00u,
         0x80FF00FFu},
    };
    UseShaders(ColourShader());
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what earlier cases left behind. If depth testing with CMP_LESS stayed on, the
        // second quad of "stencil equal passes where written" would fail at the same depth 0.0 as
        // the first and the pixel would stay red. Blend factors and the stencil reference are not
        // reset: they matter only while blending or stencil is enabled, and the cases that enable
        // those set the values they use. A case that changes another state needs a line for it
        // here.
        m_device->SetRenderState(RS_ZENABLE, 0);
        m_device->SetRenderState(RS_ZWRITEENABLE, 1);
        m_device->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        m_device->SetRenderState(RS_STENCILENABLE, 0);
        m_device->SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
        m_device->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
        m_device->SetRenderState(RS_ALPHABLENDENABLE, 0);
        m_device->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
        m_device->SetRenderState(RS_BLENDOP, 1);
        m_device->SetRenderState(RS_COLORWRITEENABLE, 0xF);
        ASSERT_EQ(m_device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0x00000000u, 1.0f, 0), kOk);
        for (const auto& s : c.firstStates) {
            m_device->SetRenderState(s.first, s.second);
        }
        // The first quad covers only the middle and the second covers it completely, so the centre
        // pixel (32, 32) lies well inside both and no edge rule affects it.
        DrawQuad(16.0f, 16.0f, 48.0f, 48.0f, c.firstColour, c.firstZ);
        for (const auto& s : c.secondStates) {
            m_device->SetRenderState(s.first, s.second);
        }
        DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, c.secondColour, c.secondZ);
        const Image image = ReadBackBuffer();
        EXPECT_LE(ChannelDifference(image.At(32, 32), c.expected), 2)
            << std::hex << image.At(32, 32) << " != " << c.expected;
    }
}

// Depth and stencil clears of the whole buffer take effect however the later draws test and write.
TEST_F(GLDeviceTest, DepthClearsHoldForLaterTests) {
    const uint32_t black = 0xFF000000u, red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
    // Restores the full viewport and a depth test that reads but doesn't write, so later draws are
    // tested against the cleared value itself until a block turns writes on. It must run before a
    // full clear, because Clear is confined to the viewport. The stencil reference of 3 differs
    // from the cleared 0, which lets a written stencil value be told from a cleared one.
    auto reset = [&] {
        Viewport full;
        full.width = kWidth;
        full.height = kHeight;
        m_device->SetViewport(&full);
        m_device->SetRenderState(RS_ZENABLE, 1);
        m_device->SetRenderState(RS_ZWRITEENABLE, 0);
        m_device->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        m_device->SetRenderState(RS_STENCILENABLE, 0);
        m_device->SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
        m_device->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
        m_device->SetRenderState(RS_STENCILREF, 3);
    };
    UseShaders(ColourShader());
    {
        SCOPED_TRACE("a nearer clear value still rejects farther fragments");
        reset();
        m_device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, black, 0.5f, 0);
        // 0.7 is not less than or equal to 0.5, so green is rejected and black stays; red at 0.3
        // then passes. A clear that fell back to 1.0 would let green through.
        DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, green, 0.7f);
        EXPECT_EQ(ReadBackBuffer().At(32, 32), black);
        DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, red, 0.3f);
        EXPECT_EQ(ReadBackBuffer().At(32, 32), red);
    }
    {
        SCOPED_TRACE("a clear of part of the buffer keeps the whole one's value around it");
        reset();
        m_device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, black, 0.5f, 0);
        Viewport part;
        part.x = part.y = 16;
        part.width = part.height = 32;
        m_device->SetViewport(&part);
        // Only pixels 16 to 47 each way get depth 1.0, while the surroundings keep 0.5. A quad at
        // 0.7 then passes at (24, 24) and fails at (4, 4).
        m_device->Clear(CLEAR_ZBUFFER, black, 1.0f, 0);
        // Needed for the viewport: without it the green quad would be confined to the part, and
        // the check at (4, 4) would hold without testing the depth there.
        reset();
        DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, green, 0.7f);
        const Image image = ReadBackBuffer();
        EXPECT_EQ(image.At(24, 24), green);
        EXPECT_EQ(image.At(4, 4), black);
    }
    {
        SCOPED_TRACE("a depth-only clear keeps the stencil");
        reset();
        m_device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, black, 1.0f, 0);
        m_device->SetRenderState(RS_STENCILENABLE, 1);
        m_device->SetRenderState(RS_STENCILPASS, STENCILOP_REPLACE);
        // Marks the left half with stencil 3 and leaves the right half at 0.
        DrawQuad(0.0f, 0.0f, 32.0f, 64.0f, red);
        m_device->Clear(CLEAR_ZBUFFER, black, 1.0f, 0);
        m_device->SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
        m_device->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
        // Drawn everywhere but passes only where the stencil equals 3. If the depth clear had
        // wiped the stencil too, the left half would stay red.
        DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, green);
        const Image image = ReadBackBuffer();
        EXPECT_EQ(image.At(8, 32), green);
        EXPECT_EQ(image.At(48, 32), black);
    }
    {
        SCOPED_TRACE("depth written after draws that pass everywhere is tested against");
        reset();
        m_device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, black, 1.0f, 0);
        // Depth writes are still off, so this quad shows red but leaves the buffer at 1.0. Blue
        // then writes 0.4 in the left half. Green at 0.6 loses to 0.4 on the left yet passes
        // against 1.0 on the right, although red was drawn nearer at 0.5.
        DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, red, 0.5f);
        m_device->SetRenderState(RS_ZWRITEENABLE, 1);
        DrawQuad(0.0f, 0.0f, 32.0f, 64.0f, blue, 0.4f);
        m_device->SetRenderState(RS_ZWRITEENABLE, 0);
        DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, green, 0.6f);
        const Image image = ReadBackBuffer();
        EXPECT_EQ(image.At(8, 32), blue);
        EXPECT_EQ(image.At(48, 32), green);
    }
}

// Checks that one scissor rectangle limits both a draw and a clear, and that a new rectangle takes
// effect while the test stays enabled.
TEST_F(GLDeviceTest, ScissorClipsDrawsAndClears) {
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // Left, top, right, bottom, with right and bottom exclusive: the rectangle holds columns 4 to
    // 19 and rows 8 to 39. Hence (19, 39) is drawn and (20, 39) is not.
    const Rect scissor{4, 8, 20, 40};
    m_device->SetScissorRect(&scissor);
    m_device->SetRenderState(RS_SCISSORTESTENABLE, 1);
    UseShaders(ColourShader());
    DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, 0xFF00FF00u);
    m_device->SetScissorRect(&scissor);
    const Rect other{40, 40, 60, 60};
    m_device->SetScissorRect(&other);
    // The clear must obey the scissor as well: it fills only 40 to 59 each way, so the green from
    // the draw survives and (39, 40) stays black.
    m_device->Clear(CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    const Image image = ReadBackBuffer();
    EXPECT_EQ(image.At(4, 8), 0xFF00FF00u);
    EXPECT_EQ(image.At(19, 39), 0xFF00FF00u);
    EXPECT_EQ(image.At(20, 39), 0xFF000000u);
    EXPECT_EQ(image.At(3, 8), 0xFF000000u);
    EXPECT_EQ(image.At(40, 40), 0xFFFF0000u);
    EXPECT_EQ(image.At(39, 40), 0xFF000000u);
}

// Front faces wind clockwise on screen (y down), as the engine's meshes do.
TEST_F(GLDeviceTest, CullModesDropTheirWinding) {
    UseShaders(ColourShader());
    const Vertex clockwise[3] = {
        {8, 8, 0, 0, 0, 0xFFFF0000u}, {56, 8, 0, 0, 0, 0xFFFF0000u}, {8, 56, 0, 0, 0, 0xFFFF0000u}};
    // Shares the diagonal from (56, 8) to (8, 56) with the clockwise triangle and lies on its
    // other side. The two don't overlap, so (12, 12) tells only of the first and (52, 52) only of
    // the second, whichever is drawn last.
    const Vertex counterClockwise[3] = {
        {56, 56, 0, 0, 0, 0xFF00FF00u}, {56, 8, 0, 0, 0, 0xFF00FF00u}, {8, 56, 0, 0, 0, 0xFF00FF00u}};
    const struct {
        uint32_t cull;
        bool clockwiseShown;
        bool counterShown;
    } cases[] = {{CULL_NONE, true, true}, {CULL_CCW, true, false}, {CULL_CW, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cull);
        m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        m_device->SetRenderState(RS_CULLMODE, c.cull);
        ASSERT_EQ(m_device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, clockwise, sizeof(Vertex)), kOk);
        ASSERT_EQ(m_device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, counterClockwise, sizeof(Vertex)), kOk);
        const Image image = ReadBackBuffer();
        EXPECT_EQ(image.At(12, 12), c.clockwiseShown ? 0xFFFF0000u : 0xFF000000u);
        EXPECT_EQ(image.At(52, 52), c.counterShown ? 0xFF00FF00u : 0xFF000000u);
        if (c.cull == CULL_CCW) {
            EXPECT_TRUE(MatchesGolden(image, "cull_ccw"));
        }
    }
}

// Draws once into two textures bound together and reads each back, to show that the shader's two
// outputs and the clear reach their own targets.
TEST_F(GLDeviceTest, TwoTargetsAtOnce) {
    ITexture* targets[2] = {};
    ISurface* surfaces[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(m_device->CreateTexture(32, 32, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &targets[i]), kOk);
        // A failing ASSERT_EQ leaves the test at once, so each object goes into m_owned before the
        // next check can end the test.
        m_owned.push_back(targets[i]);
        targets[i]->GetSurfaceLevel(0, &surfaces[i]);
        m_owned.push_back(surfaces[i]);
        ASSERT_EQ(m_device->SetRenderTarget(uint32_t(i), surfaces[i]), kOk);
    }
    // Only colour takes part here, so the depth surface is unbound before the clear and the draw.
    m_device->SetDepthStencilSurface(nullptr);
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // The size is that of the targets, not of the back buffer; it is what makes quad coordinates
    // count in pixels of a 32 x 32 surface.
    UseShaders(ColourShader(), 32, 32);
    DrawQuad(8.0f, 8.0f, 24.0f, 24.0f, 0xFF336699u);
    const Image first = ReadTarget(surfaces[0]);
    const Image second = ReadTarget(surfaces[1]);
    EXPECT_EQ(first.At(8, 8), 0xFF336699u);
    EXPECT_EQ(second.At(8, 8), 0x00CC9966u);  // the shader writes the complement to the second target
    EXPECT_EQ(second.At(0, 0), 0xFF000000u);  // Clear cleared both
    EXPECT_TRUE(MatchesGolden(second, "two_targets_second"));
}

// Rows drawn at the top of a render target are the rows at v = 0 when it is sampled.
TEST_F(GLDeviceTest, RenderToTextureKeepsItsOrientation) {
    ITexture* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(32, 32, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target), kOk);
    m_owned.push_back(target);
    ISurface* surface = nullptr;
    target->GetSurfaceLevel(0, &surface);
    m_owned.push_back(surface);
    ISurface* back = nullptr;
    m_device->GetBackBuffer(&back);
    m_owned.push_back(back);
    m_device->SetRenderTarget(0, surface);
    m_device->Clear(CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    UseShaders(ColourShader(), 32, 32);
    // The bands cross in the top-left corner, where green wins because it is drawn last. The
    // samples taken later avoid that corner.
    DrawQuad(0.0f, 0.0f, 32.0f, 8.0f, 0xFFFF0000u);  // a red band along the top
    DrawQuad(0.0f, 0.0f, 4.0f, 32.0f, 0xFF00FF00u);  // a green band down the left
    // The texture has to stop being the render target before it is sampled, as OpenGL leaves
    // reading from the texture being drawn to undefined. No viewport is set here, so the samples
    // at 40 rely on the change of target 0 to widen it beyond 32 x 32.
    m_device->SetRenderTarget(0, back);
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    m_device->SetTexture(0, target);
    UseShaders(TextureShader());
    DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFFFFu);
    const Image image = ReadBackBuffer();
    // The texture is doubled in size, so (40, 2) shows texel (20, 1) in the red band. Upside down,
    // the same pixel would show a texel near the bottom, which is blue.
    EXPECT_EQ(image.At(40, 2), 0xFFFF0000u);
    EXPECT_EQ(image.At(2, 40), 0xFF00FF00u);
    EXPECT_EQ(image.At(40, 40), 0xFF0000FFu);
    EXPECT_TRUE(MatchesGolden(image, "render_to_texture"));
}

// Scales a 2 x 2 target of four colours into two 32 x 32 quadrants of the back buffer, once per
// filter, and checks both the placement and the filtering.
TEST_F(GLDeviceTest, StretchRectPointAndLinear) {
    ITexture* source = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &source), kOk);
    m_owned.push_back(source);
    ISurface* from = nullptr;
    source->GetSurfaceLevel(0, &from);
    m_owned.push_back(from);
    ISurface* back = nullptr;
    m_device->GetBackBuffer(&back);
    m_owned.push_back(back);
    m_device->SetRenderTarget(0, from);
    const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (uint32_t i = 0; i < 4; ++i) {
        // A clear confined to a 1 x 1 viewport sets a single pixel. Index i goes to column i % 2
        // and row i / 2, so blue (i = 2) lands at (0, 1), in the bottom row.
        Viewport vp;
        vp.x = i % 2;
        vp.y = i / 2;
        vp.width = vp.height = 1;
        m_device->SetViewport(&vp);
        m_device->Clear(CLEAR_TARGET, colours[i], 1.0f, 0);
    }
    // Relies on the change of target 0 to replace the last 1 x 1 viewport; otherwise the clear
    // below would reach one pixel only.
    m_device->SetRenderTarget(0, back);
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    const Rect left{0, 0, 32, 32};
    const Rect right{32, 32, 64, 64};
    // A null source rectangle means the whole surface. Each source pixel becomes a 16 x 16 block
    // here, so the colour changes exactly between columns 15 and 16 and between rows 15 and 16.
    ASSERT_EQ(m_device->StretchRect(from, nullptr, back, &left, TEXF_POINT), kOk);
    ASSERT_EQ(m_device->StretchRect(from, nullptr, back, &right, TEXF_LINEAR), kOk);
    const Image image = ReadBackBuffer();
    EXPECT_EQ(image.At(15, 0), 0xFFFF0000u);
    EXPECT_EQ(image.At(16, 0), 0xFF00FF00u);
    EXPECT_EQ(image.At(0, 16), 0xFF0000FFu);
    // Offset 15 maps to 15.5 / 16 = 0.97 in source pixels, close to the meeting point of all four,
    // so linear filtering mixes them there while the point copy still has plain red.
    EXPECT_NE(image.At(32 + 15, 32 + 15), image.At(15, 15));  // linear blends across the middle
    EXPECT_TRUE(MatchesGolden(image, "stretch_rect"));
}

// Draws one indexed quad three times in a single call, moved each time by an offset taken from a
// second vertex stream.
TEST_F(GLDeviceTest, InstancedIndexedDraw) {
    const Vertex quad[4] = {{0, 0, 0, 0, 0, 0xFFFFFF00u},
                            {8, 0, 0, 0, 0, 0xFFFFFF00u},
                            {8, 8, 0, 0, 0, 0xFFFFFF00u},
                            {0, 8, 0, 0, 0, 0xFFFFFF00u}};
    // Two triangles sharing the diagonal from corner 0 to corner 2. Both wind clockwise on screen,
    // so they are front faces and survive CULL_CCW.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    const float offsets[3][2] = {{4, 4}, {24, 30}, {50, 10}};
    IVertexBuffer* vertices = nullptr;
    IVertexBuffer* instances = nullptr;
    IIndexBuffer* index = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(quad), USAGE_WRITEONLY, POOL_MANAGED, &vertices), kOk);
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(offsets), USAGE_WRITEONLY, POOL_MANAGED, &instances), kOk);
    ASSERT_EQ(m_device->CreateIndexBuffer(sizeof(indices), USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &index), kOk);
    m_owned.insert(m_owned.end(), {vertices, instances, index});
    void* p = nullptr;
    // Offset 0 with size 0 locks the whole buffer. The pointer holds only until the matching
    // Unlock, which is why p is fetched anew for each buffer.
    vertices->Lock(0, 0, &p, 0);
    std::memcpy(p, quad, sizeof(quad));
    vertices->Unlock();
    instances->Lock(0, 0, &p, 0);
    std::memcpy(p, offsets, sizeof(offsets));
    instances->Unlock();
    index->Lock(0, 0, &p, 0);
    std::memcpy(p, indices, sizeof(indices));
    index->Unlock();
    // Stream 0 advances per vertex and stream 1 per instance. The colour sits at byte 20, after
    // three position floats and two texture coordinate floats; the latter are not declared because
    // this draw doesn't use them. The offset has usage index 1, which keeps it apart from ordinary
    // texture coordinates at index 0.
    const VertexElement elements[] = {
        {0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},
        {0, 20, DECLTYPE_D3DCOLOR, 0, DECLUSAGE_COLOR, 0},
        {1, 0, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 1},
        DeclEnd(),
    };
    IVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), kOk);
    m_owned.push_back(declaration);
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    UseShaders(ColourShader());
    m_device->SetVertexDeclaration(declaration);
    m_device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
    // The stride of 8 bytes is one offset of two floats.
    m_device->SetStreamSource(1, instances, 0, 8);
    // The number of instances is given here and not in the draw call: stream 0 repeats its indexed
    // data 3 times, and stream 1 moves on by one element per instance. The 3 must not exceed the
    // number of offsets in the instance buffer.
    m_device->SetStreamSourceFreq(0, kStreamIndexedData | 3);
    m_device->SetStreamSourceFreq(1, kStreamInstanceData | 1);
    m_device->SetIndices(index);
    // The arguments describe a single instance: 4 vertices from index 0 on and 2 triangles.
    ASSERT_EQ(m_device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2), kOk);
    // The frequencies stay on the device, so both go back to 1 to keep later draws from being
    // instanced.
    m_device->SetStreamSourceFreq(0, 1);
    m_device->SetStreamSourceFreq(1, 1);
    const Image image = ReadBackBuffer();
    EXPECT_EQ(image.At(4, 4), 0xFFFFFF00u);
    // The last pixel of the second instance: 24 + 7 = 31 and 30 + 7 = 37. The first instance spans
    // 4 to 11, so (12, 4) is the first pixel beyond it.
    EXPECT_EQ(image.At(31, 37), 0xFFFFFF00u);
    EXPECT_EQ(image.At(50, 10), 0xFFFFFF00u);
    EXPECT_EQ(image.At(12, 4), 0xFF000000u);
    EXPECT_TRUE(MatchesGolden(image, "instancing"));
}

}  // namespace gfx_gl_test

namespace gfx_gl_test {

using namespace gfx;

// A 2 x 1 texture (red | blue) drawn with u from -0.5 to 1.5 over 16 pixels shows each address mode.
TEST_F(GLDeviceTest, SamplerAddressModes) {
    const uint32_t texels[2] = {0xFFFF0000u, 0xFF0000FFu};
    ITexture* texture = MakeTexture(2, 1, FMT_A8R8G8B8, texels, 8);
    ASSERT_NE(texture, nullptr);
    const uint32_t red = texels[0], blue = texels[1];
    // Wrapping turns u = -0.375 into 0.625, in the blue half, and 1.375 into 0.375, in the red
    // half. Mirroring gives 0.375 (red) and 0.625 (blue), and clamping takes the nearest edge
    // texel, red on the left and blue on the right. With a border, both lie outside and show the
    // border colour.
    const struct {
        uint32_t address;
        uint32_t border;
        uint32_t first;  // pixel 1 (u = -0.375: pixel i's centre has u = -0.5 + i / 8)
        uint32_t last;   // pixel 15 (u = 1.375)
    } cases[] = {
        {TADDRESS_WRAP, 0, blue, red},
        {TADDRESS_MIRROR, 0, red, blue},
        {TADDRESS_CLAMP, 0, red, blue},
        {TADDRESS_BORDER, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u},
    };
    UseShaders(TextureShader());
    m_device->SetTexture(0, texture);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        m_device->SetSamplerState(0, SAMP_ADDRESSU, c.address);
        m_device->SetSamplerState(0, SAMP_BORDERCOLOR, c.border);
        m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        DrawQuad(0.0f, 0.0f, 16.0f, 4.0f, 0xFFFFFFFFu, 0.0f, -0.5f, 0.0f, 1.5f, 1.0f);
        const Image image = ReadBackBuffer();
        // The comparisons are exact and so need point sampling. Linear filtering would blend red
        // with blue or with the border at some of these pixels, for example at u = 0.125 with
        // wrapping.
        EXPECT_EQ(image.At(1, 1), c.first);
        EXPECT_EQ(image.At(15, 1), c.last);
        EXPECT_EQ(image.At(5, 1), red);  // u = 0.125: inside the texture for every mode
    }
}

// The render thread draws and presents; the main thread then takes the context over to draw (as for the restart
// image) and finally destroys the device.
TEST_F(GLDeviceTest, ContextMovesToTheThreadThatDraws) {
    // A scene is already open when the test body starts, so it is ended before the present that
    // gives up the context.
    m_device->EndScene();
    m_device->Present(nullptr);  // lets the context go
    // Both start as errors, so a call that never ran can't pass for a success. The thread only
    // records the results; they are checked on the main thread.
    Result begun = kErrInvalidCall, presented = kErrInvalidCall;
    std::thread render([&] {
        begun = m_device->BeginScene();
        m_device->Clear(CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
        m_device->EndScene();
        presented = m_device->Present(nullptr);
    });
    // Joining first makes begun and presented safe to read and guarantees that the render thread
    // has finished its Present, and with it let go of the context, before this thread needs it.
    render.join();
    EXPECT_EQ(begun, kOk);
    EXPECT_EQ(presented, kOk);
    // Reads before this thread begins a scene of its own: the green cleared by the other thread
    // must still be in the back buffer after its Present.
    EXPECT_EQ(ReadBackBuffer().At(1, 1), 0xFF00FF00u);
    ASSERT_EQ(m_device->BeginScene(), kOk);
    // A different colour from the render thread's, so the last check proves that this thread's own
    // clear took effect after the context moved.
    m_device->Clear(CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    EXPECT_EQ(ReadBackBuffer().At(1, 1), 0xFFFF0000u);
}

}  // namespace gfx_gl_test
