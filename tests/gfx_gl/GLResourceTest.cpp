// The OpenGL device's resources: formats, depth textures, cube and volume textures, buffers, threads, queries.
#include <chrono>
#include <cstring>
#include <thread>

#include "GLTestDevice.h"
#include "platform/gfx/ShaderBlob.h"

namespace gfx_gl_test {

using namespace gfx;

namespace GLResourceTestLocal {

// Runs GetData until the answer is there (flushing), or gives up after a minute: the driver's threads may be
// slow to get to it on a busy machine.
Result WaitForQuery(IQuery* query, void* data, uint32_t size) {
    // A steady clock keeps the one-minute limit unaffected by changes to the wall clock.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The first call comes before the loop, so an answer that is already there returns without a
    // sleep. The flush flag pushes pending commands on, without which the wait could last until
    // the limit.
    Result r = query->GetData(data, size, kGetDataFlush);
    while (r == kNotReady && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r = query->GetData(data, size, kGetDataFlush);
    }
    // On a timeout this is still kNotReady, and an error ends the loop at once with its own code,
    // so a caller comparing against kOk fails in both cases.
    return r;
}

}  // namespace GLResourceTestLocal

// One texel of each format, drawn unblended, reads back as the ARGB the format means.
TEST_F(GLDeviceTest, FormatsSampleAsTheirChannels) {
    // Half floats in R, G, B, A order: 0x3C00 is 1.0 (sign 0, exponent 15, fraction 0), so this is
    // opaque red.
    const uint16_t halfRedOpaque[4] = {0x3C00, 0x0000, 0x0000, 0x3C00};
    const float half = 0.5f;
    // Texel bytes are in memory order, low byte first. A4R4G4B4 "\xF0\x80" is the word 0x80F0:
    // alpha 8 widens to 0x88 and green F to 0xFF, giving 0x8800FF00. A2R10G10B10 is 0xC00003FF:
    // alpha 3 and blue 0x3FF, both full. Formats with no alpha must read as opaque, A8 as black
    // with its alpha, and R32F with green and blue at 0.
    const struct {
        const char* name;
        uint32_t format;
        uint32_t bytes;
        const void* texel;
        uint32_t expected;
    } cases[] = {
        {"A8", FMT_A8, 1, "\x80", 0x80000000u},
        {"L8", FMT_L8, 1, "\x40", 0xFF404040u},
        {"A8L8", FMT_A8L8, 2, "\x40\x80", 0x80404040u},
        {"R5G6B5", FMT_R5G6B5, 2, "\x00\xF8", 0xFFFF0000u},
        {"A1R5G5B5", FMT_A1R5G5B5, 2, "\x1F\x80", 0xFF0000FFu},
        {"A4R4G4B4", FMT_A4R4G4B4, 2, "\xF0\x80", 0x8800FF00u},
        {"X8R8G8B8", FMT_X8R8G8B8, 4, "\x33\x22\x11\x00", 0xFF112233u},
        {"A8R8G8B8", FMT_A8R8G8B8, 4, "\x33\x22\x11\x44", 0x44112233u},
        {"A2R10G10B10", FMT_A2R10G10B10, 4, "\xFF\x03\x00\xC0", 0xFF0000FFu},
        {"A16B16G16R16F", FMT_A16B16G16R16F, 8, halfRedOpaque, 0xFFFF0000u},
        {"R32F", FMT_R32F, 4, &half, 0xFF800000u},
    };
    UseShaders(TextureShader());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The texture is a single row, so the texel size doubles as the row size. MakeTexture
        // hands the texture to m_owned, which keeps it alive until TearDown.
        ITexture* texture = MakeTexture(1, 1, c.format, c.texel, c.bytes);
        ASSERT_NE(texture, nullptr);
        // Clearing to zero in all four channels means that an expected alpha of 0xFF can only come
        // from the draw.
        m_device->Clear(CLEAR_TARGET, 0x00000000u, 1.0f, 0);
        m_device->SetTexture(0, texture);
        DrawQuad(0.0f, 0.0f, 8.0f, 8.0f, 0xFFFFFFFFu);
        const Image image = ReadBackBuffer();
        // Pixel (4, 4) lies well inside the 8x8 quad. The tolerance absorbs rounding: 0.5 in R32F
        // is 127.5 of 255, which may be stored as 127 or 128.
        EXPECT_LE(ChannelDifference(image.At(4, 4), c.expected), 2) << std::hex << image.At(4, 4);
    }
}

// Depth drawn with no colour target (NULL) into an INTZ texture is sampled back as depth in every channel.
TEST_F(GLDeviceTest, IntzDepthDrawnWithoutColourIsSampled) {
    DepthTexturePass pass;
    ASSERT_TRUE(BeginDepthTexturePass(pass));
    ITexture* depth = pass.depth;
    // Without the depth test enabled no depth is written, and the texture would keep its cleared
    // 1.0 throughout.
    m_device->SetRenderState(RS_ZENABLE, 1);
    UseShaders(ColourShader());
    // The quad covers x from 0 to 32 at depth 0.25, and the right half keeps the 1.0 that
    // BeginDepthTexturePass cleared it to. The two halves tell drawn depth from cleared depth.
    DrawQuad(0.0f, 0.0f, 32.0f, 64.0f, 0xFFFFFFFFu, 0.25f);

    // The back buffer and its own depth surface go back first, so that the INTZ texture is no
    // longer the depth target when it is sampled.
    m_device->SetRenderTarget(0, pass.back);
    m_device->SetDepthStencilSurface(pass.backDepth);
    // This test has not cleared the back buffer's depth, so the depth test is switched off to keep
    // it from deciding what is drawn.
    m_device->SetRenderState(RS_ZENABLE, 0);
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    m_device->SetTexture(0, depth);
    UseShaders(TextureShader());
    DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFFFFu);
    const Image image = ReadBackBuffer();
    // 0.25 * 255 is 63.75, which rounds to 64, or 0x40, and the alpha channel carries it too. At x
    // = 50 the cleared depth 1.0 reads as 0xFF.
    EXPECT_LE(ChannelDifference(image.At(10, 10), 0x40404040u), 2) << std::hex << image.At(10, 10);
    EXPECT_EQ(image.At(50, 10), 0xFFFFFFFFu);
}

// A depth clear held while the depth texture stays bound to a unit: draws whose program does not sample that
// unit leave it held, and the first program that samples the texture reads the cleared value, not the old depth.
TEST_F(GLDeviceTest, HeldDepthClearIsDoneForTheProgramThatSamplesIt) {
    DepthTexturePass pass;
    ASSERT_TRUE(BeginDepthTexturePass(pass));
    ITexture* depth = pass.depth;
    m_device->SetRenderState(RS_ZENABLE, 1);
    m_device->SetRenderState(RS_ZWRITEENABLE, 1);
    UseShaders(ColourShader());
    // This leaves 0.25 in the left half, so a lost clear would show there as 0x40 instead of the
    // 0xBF checked at the end.
    DrawQuad(0.0f, 0.0f, 32.0f, 64.0f, 0xFFFFFFFFu, 0.25f);
    // The whole depth image cleared again: held until something reads it.
    ASSERT_EQ(m_device->Clear(CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 0.75f, 0), kOk);

    m_device->SetRenderTarget(0, pass.back);
    m_device->SetDepthStencilSurface(pass.backDepth);
    m_device->SetRenderState(RS_ZENABLE, 0);
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // ColourShader only writes the vertex colour, so neither unit is sampled by the next draw
    // although both hold the depth texture.
    for (uint32_t unit : {0u, 5u}) {
        m_device->SetTexture(unit, depth);
    }
    UseShaders(ColourShader());
    DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, 0xFF0000FFu);
    // Blue here shows that the bound but unsampled depth texture did not disturb the draw.
    EXPECT_EQ(ReadBackBuffer().At(10, 10), 0xFF0000FFu);
    // Unit 0 keeps the depth texture, and that is the unit TextureShader samples through s0.
    m_device->SetTexture(5, nullptr);
    UseShaders(TextureShader());
    DrawQuad(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFFFFu);
    const Image image = ReadBackBuffer();
    // Before the held clear the depth was 0.25 at x = 10 and 1.0 at x = 50. Both must now read
    // 0.75 * 255 = 191.25, or 0xBF.
    for (uint32_t x : {10u, 50u}) {
        EXPECT_LE(ChannelDifference(image.At(x, 10), 0xBFBFBFBFu), 2) << x << ": " << std::hex << image.At(x, 10);
    }
    // The texture is unbound and depth writes are turned off again once the last image has been
    // read.
    m_device->SetTexture(0, nullptr);
    m_device->SetRenderState(RS_ZWRITEENABLE, 0);
}

// Renders into one mip level of one cube face through its surface. Level 1 of a non-first face is
// used so that an ignored face or level would be noticed by the size or the colour.
TEST_F(GLDeviceTest, CubeFacesAndMipLevelsAreTargets) {
    ICubeTexture* cube = nullptr;
    // A level count of 0 asks for the full chain: an edge of 8 gives 8, 4, 2 and 1, hence the four
    // levels expected below.
    ASSERT_EQ(m_device->CreateCubeTexture(8, 0, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &cube), kOk);
    m_owned.push_back(cube);
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    ISurface* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(CUBEFACE_NEGATIVE_Y, 1, &face), kOk);
    m_owned.push_back(face);
    SurfaceDesc desc;
    face->GetDesc(&desc);
    EXPECT_EQ(desc.width, 4u);
    ASSERT_EQ(m_device->SetRenderTarget(0, face), kOk);
    // The depth surface still bound belongs to the back buffer, not to this 4x4 face, so it is
    // taken off before the clear.
    m_device->SetDepthStencilSurface(nullptr);
    Viewport vp;
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.width, 4u);  // setting target 0 resets the viewport to it
    m_device->Clear(CLEAR_TARGET, 0xFF123456u, 1.0f, 0);
    const Image image = ReadTarget(face);
    ASSERT_EQ(image.width, 4u);
    // (3, 3) is the last pixel of the 4x4 face, so the clear must have reached its far corner.
    EXPECT_EQ(image.At(3, 3), 0xFF123456u);
}

// Fills the two slices of a volume with different colours and samples one of them, which checks
// both the slice layout of LockBox and the third texture coordinate.
TEST_F(GLDeviceTest, VolumeTextureSlicesAreSampled) {
    IVolumeTexture* volume = nullptr;
    ASSERT_EQ(m_device->CreateVolumeTexture(2, 2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &volume), kOk);
    m_owned.push_back(volume);
    LockedBox locked;
    ASSERT_EQ(volume->LockBox(0, &locked, nullptr, 0), kOk);
    // Pitches are in bytes: two texels of 4 bytes make a row of 8, and two rows make a slice of
    // 16. Slice 1 therefore starts at texel 4, which the fill loop relies on.
    EXPECT_EQ(locked.rowPitch, 8);
    EXPECT_EQ(locked.slicePitch, 16);
    auto* texels = static_cast<uint32_t*>(locked.bits);
    for (int i = 0; i < 4; ++i) {
        texels[i] = 0xFF0000FFu;      // slice 0 blue
        texels[4 + i] = 0xFFFF0000u;  // slice 1 red
    }
    volume->UnlockBox(0);
    // With two slices, 0.75 is the centre of the second one, (1 + 0.5) / 2, so even linear
    // filtering takes nothing from the blue slice.
    IPixelShader* shader = MakePixelShader("o0 = texture(s3, vec3(uv, 0.75));");
    ASSERT_NE(shader, nullptr);
    m_owned.push_back(shader);
    // Unit 3 matches the binding of s3 in the text that MakePixelShader puts around the body.
    m_device->SetTexture(3, volume);
    UseShaders(shader);
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DrawQuad(0.0f, 0.0f, 8.0f, 8.0f, 0xFFFFFFFFu);
    EXPECT_EQ(ReadBackBuffer().At(4, 4), 0xFFFF0000u);
}

// DISCARD (at the start and further in) and NOOVERWRITE locks of one dynamic buffer between draws keep every
// draw's vertices.
TEST_F(GLDeviceTest, DynamicBufferLocksBetweenDraws) {
    IVertexBuffer* buffer = nullptr;
    // Room for two quads of four vertices: the draws below start at vertex 0 or at vertex 4.
    ASSERT_EQ(m_device->CreateVertexBuffer(8 * sizeof(Vertex), USAGE_DYNAMIC | USAGE_WRITEONLY, POOL_DEFAULT, &buffer),
              kOk);
    m_owned.push_back(buffer);
    // Writes a 16x16 quad with its corners in order around the edge, as a triangle fan needs.
    auto quad = [](Vertex* v, float x, float y, uint32_t colour) {
        const float corners[4][2] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
        for (int i = 0; i < 4; ++i) {
            v[i] = Vertex{x + corners[i][0], y + corners[i][1], 0.0f, 0.0f, 0.0f, colour};
        }
    };
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    UseShaders(ColourShader());
    // The stream is bound once and not again, so the binding has to follow the buffer through the
    // discards below.
    m_device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    void* p = nullptr;
    ASSERT_EQ(buffer->Lock(0, 4 * sizeof(Vertex), &p, LOCK_DISCARD), kOk);
    quad(static_cast<Vertex*>(p), 0, 0, 0xFFFF0000u);
    buffer->Unlock();
    ASSERT_EQ(m_device->DrawPrimitive(PT_TRIANGLEFAN, 0, 2), kOk);
    // NOOVERWRITE promises to leave alone vertices that earlier draws may still be reading. This
    // lock keeps the promise by writing vertices 4 to 7 after a draw from 0 to 3.
    ASSERT_EQ(buffer->Lock(4 * sizeof(Vertex), 4 * sizeof(Vertex), &p, LOCK_NOOVERWRITE), kOk);
    quad(static_cast<Vertex*>(p), 32, 0, 0xFF00FF00u);
    buffer->Unlock();
    ASSERT_EQ(m_device->DrawPrimitive(PT_TRIANGLEFAN, 4, 2), kOk);
    // The red quad was drawn from these same vertices, so without fresh storage a draw still
    // pending could pick up the blue ones.
    ASSERT_EQ(buffer->Lock(0, 4 * sizeof(Vertex), &p, LOCK_DISCARD), kOk);
    quad(static_cast<Vertex*>(p), 0, 32, 0xFF0000FFu);
    buffer->Unlock();
    ASSERT_EQ(m_device->DrawPrimitive(PT_TRIANGLEFAN, 0, 2), kOk);
    // A discard past the start: the new storage holds the vertices written there.
    ASSERT_EQ(buffer->Lock(4 * sizeof(Vertex), 4 * sizeof(Vertex), &p, LOCK_DISCARD), kOk);
    quad(static_cast<Vertex*>(p), 32, 32, 0xFFFFFF00u);
    buffer->Unlock();
    ASSERT_EQ(m_device->DrawPrimitive(PT_TRIANGLEFAN, 4, 2), kOk);
    const Image image = ReadBackBuffer();
    // Each point is the centre of one quad, so a draw that used another draw's vertices leaves a
    // wrong colour or the black background.
    EXPECT_EQ(image.At(8, 8), 0xFFFF0000u);
    EXPECT_EQ(image.At(40, 8), 0xFF00FF00u);
    EXPECT_EQ(image.At(8, 40), 0xFF0000FFu);
    EXPECT_EQ(image.At(40, 40), 0xFFFFFF00u);
}

// A loader thread creates, fills and releases resources without the context; they reach GL at first use.
TEST_F(GLDeviceTest, ResourcesMadeOnAnotherThreadAreDrawn) {
    ITexture* texture = nullptr;
    IVertexBuffer* buffer = nullptr;
    ITexture* dropped = MakeTexture(1, 1, FMT_A8R8G8B8, "\0\0\0\0", 4);
    m_device->SetTexture(1, dropped);  // realised by the next draw, released below on the loader thread
    // MakeTexture has just put the texture last in m_owned. It is taken out because the releaser
    // thread below gives up that reference, and TearDown would otherwise release it a second time.
    m_owned.pop_back();
    // Failures inside the thread leave the pointers null instead of asserting there. The main
    // thread checks them after the join.
    std::thread loader([&] {
        uint32_t texels[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
        if (m_device->CreateTexture(2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture) == kOk) {
            LockedRect locked;
            texture->LockRect(0, &locked, nullptr, 0);
            // Rows are copied one at a time because the pitch may be larger than the 8 bytes of
            // two texels.
            for (int y = 0; y < 2; ++y) {
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, texels, 8);
            }
            texture->UnlockRect(0);
        }
        const Vertex quad[4] = {
            {0, 0, 0, 0, 0, ~0u}, {16, 0, 0, 1, 0, ~0u}, {16, 16, 0, 1, 1, ~0u}, {0, 16, 0, 0, 1, ~0u}};
        if (m_device->CreateVertexBuffer(sizeof(quad), USAGE_WRITEONLY, POOL_MANAGED, &buffer) == kOk) {
            void* p = nullptr;
            // Offset and size of 0 stand for the whole buffer here, since all four vertices are
            // copied in next.
            buffer->Lock(0, 0, &p, 0);
            std::memcpy(p, quad, sizeof(quad));
            buffer->Unlock();
        }
    });
    // The join makes the loader's writes to texture and buffer visible here, so neither pointer
    // may be read before it.
    loader.join();
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(buffer, nullptr);
    m_owned.insert(m_owned.end(), {texture, buffer});
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    UseShaders(TextureShader());
    m_device->SetTexture(0, texture);
    m_device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    ASSERT_EQ(m_device->DrawPrimitive(PT_TRIANGLEFAN, 0, 2), kOk);
    // Unbound first, so that the reference dropped on the other thread is not competing with a
    // texture binding on the device.
    m_device->SetTexture(1, nullptr);
    std::thread releaser([&] { dropped->Release(); });
    releaser.join();
    // The readback comes after the release on the other thread, so the draw must have kept its
    // result through it.
    EXPECT_EQ(ReadBackBuffer().At(8, 8), 0xFF00FF00u);
}

// Counts the samples of a visible quad, then reuses the same query for a quad that the depth test
// rejects completely.
TEST_F(GLDeviceTest, OcclusionQueryCountsSamplesExactly) {
    IQuery* query = nullptr;
    ASSERT_EQ(m_device->CreateQuery(QUERY_OCCLUSION, &query), kOk);
    m_owned.push_back(query);
    m_device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    UseShaders(ColourShader());
    ASSERT_EQ(query->Issue(ISSUE_BEGIN), kOk);
    DrawQuad(10.0f, 10.0f, 20.0f, 17.0f, 0xFFFFFFFFu);
    ASSERT_EQ(query->Issue(ISSUE_END), kOk);
    uint32_t samples = 0;
    ASSERT_EQ(GLResourceTestLocal::WaitForQuery(query, &samples, sizeof(samples)), kOk);
    // The quad is 10 pixels wide and 7 high, which makes 70 samples at one sample per pixel.
    EXPECT_EQ(samples, 70u);

    m_device->SetRenderState(RS_ZENABLE, 1);
    // CMP_NEVER fails every sample whatever the stored depth. It takes effect only with the depth
    // test enabled, hence the state set before it.
    m_device->SetRenderState(RS_ZFUNC, CMP_NEVER);
    query->Issue(ISSUE_BEGIN);
    DrawQuad(10.0f, 10.0f, 20.0f, 17.0f, 0xFFFFFFFFu);
    query->Issue(ISSUE_END);
    ASSERT_EQ(GLResourceTestLocal::WaitForQuery(query, &samples, sizeof(samples)), kOk);
    // The variable still held 70 from the first count, so a 0 must have been written by the second
    // answer.
    EXPECT_EQ(samples, 0u);
}

TEST_F(GLDeviceTest, EventQueryIsAFence) {
    IQuery* query = nullptr;
    ASSERT_EQ(m_device->CreateQuery(QUERY_EVENT, &query), kOk);
    m_owned.push_back(query);
    EXPECT_EQ(query->GetData(nullptr, 0, 0), kErrInvalidCall);  // never issued
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // An event query has no beginning: ISSUE_END alone places the fence after the clear.
    ASSERT_EQ(query->Issue(ISSUE_END), kOk);
    // It starts at 0, so the 1 expected below shows that GetData wrote the answer and did not just
    // return kOk.
    uint8_t done = 0;
    ASSERT_EQ(GLResourceTestLocal::WaitForQuery(query, &done, 1), kOk);
    EXPECT_EQ(done, 1);
}

TEST_F(GLDeviceTest, ResetRebuildsTheBackBufferAtTheNewSize) {
    EXPECT_EQ(m_device->TestCooperativeLevel(), kOk);
    // SetUp left a scene open. It is closed before the Reset and a new one is begun on the rebuilt
    // back buffer.
    m_device->EndScene();
    PresentParameters parameters;
    // Width and height differ, so swapping them would be caught by the viewport and image checks.
    parameters.backBufferWidth = 32;
    parameters.backBufferHeight = 16;
    parameters.backBufferFormat = FMT_X8R8G8B8;
    parameters.enableAutoDepthStencil = true;
    parameters.autoDepthStencilFormat = FMT_D24S8;
    ASSERT_EQ(m_device->Reset(&parameters), kOk);
    ASSERT_EQ(m_device->BeginScene(), kOk);
    Viewport vp;
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.width, 32u);
    EXPECT_EQ(vp.height, 16u);
    // The clear passes alpha 0 on purpose, to show that the X8 format does not give it back.
    m_device->Clear(CLEAR_TARGET, 0x00ABCDEFu, 1.0f, 0);
    m_device->EndScene();
    ASSERT_EQ(m_device->Present(nullptr), kOk);
    const Image image = ReadBackBuffer();  // off-screen the back buffer stays readable after Present
    ASSERT_EQ(image.width, 32u);
    ASSERT_EQ(image.height, 16u);
    EXPECT_EQ(image.At(31, 15), 0xFFABCDEFu);  // X8 reads back opaque
}

TEST_F(GLDeviceTest, BadShadersFailCleanly) {
    // The bytes after the third are zero. The array stands for data that is no shader blob at all.
    const uint8_t junk[16] = {1, 2, 3};
    IVertexShader* vs = nullptr;
    EXPECT_NE(m_device->CreateVertexShader(junk, sizeof(junk), &vs), kOk);
    // This blob is well formed but marked as a pixel shader, so the refusal has to come from its
    // stage.
    const std::vector<uint8_t> pixelBlob = MakeShaderBlob(SHADER_PIXEL, "#version 450 core\nvoid main() {}\n");
    EXPECT_NE(m_device->CreateVertexShader(pixelBlob.data(), pixelBlob.size(), &vs), kOk);  // wrong stage
    IPixelShader* broken = MakePixelShader("this is not GLSL");
    ASSERT_NE(broken, nullptr);  // GLSL compiles at first use, on the drawing thread
    m_owned.push_back(broken);
    UseShaders(broken);
    const Vertex tri[3] = {{0, 0, 0, 0, 0, 0}, {8, 0, 0, 0, 0, 0}, {0, 8, 0, 0, 0, 0}};
    // The compile error surfaces as the result of the draw. DrawPrimitiveUP is called directly
    // because DrawQuad asserts that its draw succeeds.
    EXPECT_EQ(m_device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(Vertex)), kErrInvalidCall);
}

TEST_F(GLDeviceTest, LocksOfTargetsAndBadRectanglesAreRefused) {
    ITexture* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target), kOk);
    m_owned.push_back(target);
    LockedRect locked;
    // A render target in the default pool cannot be locked. ReadTarget goes through a system
    // memory copy for that reason.
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), kErrInvalidCall);
    ITexture* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture), kOk);
    m_owned.push_back(texture);
    // A 4x4 texture has levels of 4, 2 and 1, so the valid indices are 0 to 2 and level 3 is
    // refused below.
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    // The right edge of 5 passes the texture's width of 4 while the other edges fit, so a single
    // bad edge must be enough.
    const Rect outside{2, 2, 5, 4};
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), kErrInvalidCall);
    EXPECT_EQ(texture->LockRect(3, &locked, nullptr, 0), kErrInvalidCall);
    const Rect inside{1, 2, 3, 4};
    // This lock succeeds after two refused ones, so a refusal must not leave the level marked as
    // locked.
    ASSERT_EQ(texture->LockRect(0, &locked, &inside, 0), kOk);
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), kErrInvalidCall);  // already locked
    EXPECT_EQ(texture->UnlockRect(0), kOk);
    // The level is no longer locked after the first unlock, and a second one is an error, not a
    // no-op.
    EXPECT_EQ(texture->UnlockRect(0), kErrInvalidCall);
}

}  // namespace gfx_gl_test
