// The recording device: CPU resources, pixel copies and clears, shadow state, the log, hooks and faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/gfx/GfxFormats.h"
#include "platform/gfx/RecordingDevice.h"

namespace {

// Drives a device that keeps its resources in CPU memory, then checks it through locked pixels,
// shadow state, the call log and scripted failures. Each fixture test gets a fresh device with a
// 16 by 8 back buffer, released in TearDown before the system member is destroyed. The pixel tests
// share one path: take a surface from a texture, bind it, set a viewport, clear or copy, then lock
// the texture to inspect pixels. A lock counts as a read, so where a test reads decides whether
// earlier writes are still held back. The tests without the fixture build their own system.
class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::PresentParameters pp;
        pp.backBufferWidth = 16;
        pp.backBufferHeight = 8;
        pp.backBufferFormat = gfx::FMT_X8R8G8B8;
        gfx::IDevice* created = nullptr;
        ASSERT_EQ(m_system.CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0x454, &pp, &created), gfx::kOk);
        // The tests need the concrete type for scripting calls such as FailLocks and SetFrameHook.
        // The downcast holds because the system that made the device is a RecordingSystem.
        m_device = static_cast<gfx::RecordingDevice*>(created);
    }
    void TearDown() override { gfx::SafeRelease(m_device); }

    // Makes a one-level render target in the default pool. The caller owns the returned reference
    // and has to release it. The check is an EXPECT because a fatal gtest assertion may only stand
    // in a function that returns void.
    gfx::ITexture* MakeTarget(uint32_t w, uint32_t h, uint32_t format = gfx::FMT_A8R8G8B8) {
        gfx::ITexture* t = nullptr;
        EXPECT_EQ(m_device->CreateTexture(w, h, 1, gfx::USAGE_RENDERTARGET, format, gfx::POOL_DEFAULT, &t), gfx::kOk);
        return t;
    }
    // Reads one pixel of level 0 through a read-only lock. It steps 4 bytes per pixel, so it suits
    // 32-bit formats only, which includes D24S8. The level must not be locked already, since a
    // second lock is refused. The lock also forces held-back writes into real pixels, so calling
    // this changes what the device stores.
    static uint32_t Pixel(gfx::ITexture* t, uint32_t x, uint32_t y) {
        gfx::LockedRect locked;
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, gfx::LOCK_READONLY), gfx::kOk);
        uint32_t v = 0;
        std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        t->UnlockRect(0);
        return v;
    }

    gfx::RecordingSystem m_system;
    gfx::RecordingDevice* m_device = nullptr;
};

}  // namespace

TEST_F(RecordingDeviceTest, TexturesHaveFullChainsAndLockablePitchedMemory) {
    gfx::ITexture* t = nullptr;
    // A level count of 0 asks for the full chain. The larger side decides its length: 64, 32, 16,
    // 8, 4, 2, 1 gives seven levels, while the height reaches 1 at level 4 and stays there.
    ASSERT_EQ(m_device->CreateTexture(64, 16, 0, 0, gfx::FMT_DXT1, gfx::POOL_DEFAULT, &t), gfx::kOk);
    EXPECT_EQ(t->GetLevelCount(), 7u);
    gfx::SurfaceDesc desc;
    ASSERT_EQ(t->GetLevelDesc(6, &desc), gfx::kOk);
    EXPECT_EQ(desc.width, 1u);
    EXPECT_EQ(desc.height, 1u);
    gfx::LockedRect locked;
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), gfx::kOk);
    // For a block format the pitch covers a row of 4 by 4 blocks, not a row of pixels: 64 / 4 = 16
    // blocks.
    EXPECT_EQ(locked.pitch, 16 * 8);  // 16 blocks of 8 bytes
    EXPECT_NE(t->LockRect(0, &locked, nullptr, 0), gfx::kOk) << "a locked level cannot be locked again";
    EXPECT_EQ(t->UnlockRect(0), gfx::kOk);
    // The unlock above ended the only lock, so a second one has nothing to end and must report
    // failure.
    EXPECT_NE(t->UnlockRect(0), gfx::kOk);
    // The chain has levels 0 to 6, so 7 is the first index past the end.
    EXPECT_NE(t->LockRect(7, &locked, nullptr, 0), gfx::kOk);

    gfx::IVolumeTexture* volume = nullptr;
    ASSERT_EQ(m_device->CreateVolumeTexture(4, 4, 4, 0, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &volume), gfx::kOk);
    gfx::LockedBox box;
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), gfx::kOk);
    // Four pixels of 4 bytes make a 16-byte row, and four such rows make a 64-byte slice.
    EXPECT_EQ(box.rowPitch, 16);
    EXPECT_EQ(box.slicePitch, 64);
    volume->UnlockBox(0);
    gfx::ICubeTexture* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(8, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &cube), gfx::kOk);
    gfx::ISurface* face = nullptr;
    EXPECT_EQ(cube->GetCubeMapSurface(gfx::CUBEFACE_NEGATIVE_Z, 0, &face), gfx::kOk);
    // The six faces are numbered 0 to 5, so 6 is the first invalid one.
    EXPECT_NE(cube->GetCubeMapSurface(6, 0, &face), gfx::kOk);
    gfx::SafeRelease(face);
    cube->Release();
    volume->Release();
    t->Release();
}

TEST_F(RecordingDeviceTest, BuffersLockWithinTheirSizeOnly) {
    gfx::IVertexBuffer* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(256, gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC, gfx::POOL_DEFAULT, &vb),
              gfx::kOk);
    void* data = nullptr;
    // The range would end at 200 + 100 = 300, past the 256 bytes. The next lock ends at 128 + 128
    // = 256 exactly, which is still allowed, so the pair pins the limit from both sides.
    EXPECT_NE(vb->Lock(200, 100, &data, 0), gfx::kOk);
    ASSERT_EQ(vb->Lock(128, 128, &data, gfx::LOCK_NOOVERWRITE | gfx::LOCK_NOSYSLOCK), gfx::kOk);
    std::memset(data, 0xAB, 128);
    vb->Unlock();
    gfx::IIndexBuffer* ib = nullptr;
    // A colour format is no index format, so creation must fail. No buffer results, and only the
    // one made by the next call is released.
    EXPECT_NE(m_device->CreateIndexBuffer(64, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &ib), gfx::kOk);
    ASSERT_EQ(m_device->CreateIndexBuffer(64, 0, gfx::FMT_INDEX16, gfx::POOL_DEFAULT, &ib), gfx::kOk);
    ib->Release();
    vb->Release();
}

TEST_F(RecordingDeviceTest, ClearFillsOnlyTheViewportOfBoundTargetsAndDepth) {
    gfx::ITexture* colour = MakeTarget(8, 8);
    gfx::ITexture* depthTexture = nullptr;
    ASSERT_EQ(
        m_device->CreateTexture(8, 8, 1, gfx::USAGE_DEPTHSTENCIL, gfx::FMT_D24S8, gfx::POOL_DEFAULT, &depthTexture),
        gfx::kOk);
    gfx::ISurface* target = nullptr;
    gfx::ISurface* depth = nullptr;
    colour->GetSurfaceLevel(0, &target);
    depthTexture->GetSurfaceLevel(0, &depth);
    m_device->SetRenderTarget(0, target);
    m_device->SetDepthStencilSurface(depth);
    // Origin (2, 2) and size 4 by 4 cover pixels 2 to 5 on both axes. The checks below sit on both
    // sides of that edge: 2 and 5 are filled, 1 and 6 keep the zero of a new surface.
    gfx::Viewport vp{2, 2, 4, 4, 0.0f, 1.0f};
    m_device->SetViewport(&vp);
    m_device->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0xFF112233u, 1.0f, 7);
    EXPECT_EQ(Pixel(colour, 2, 2), 0xFF112233u);
    EXPECT_EQ(Pixel(colour, 5, 5), 0xFF112233u);
    EXPECT_EQ(Pixel(colour, 1, 2), 0u);
    EXPECT_EQ(Pixel(colour, 6, 5), 0u);
    // Depth takes the upper 24 bits and stencil the lower 8. A depth of 1.0 becomes 0xFFFFFF, so
    // with stencil 7 the pixel reads 0xFFFFFF07.
    EXPECT_EQ(Pixel(depthTexture, 3, 3), (0xFFFFFFu << 8) | 7u);
    EXPECT_EQ(Pixel(depthTexture, 0, 0), 0u);
    // The depth argument 0.0 must be ignored because its flag is not set. If it were applied, the
    // pixel would read 2 instead of 0xFFFFFF02.
    m_device->Clear(gfx::CLEAR_STENCIL, 0, 0.0f, 2);
    EXPECT_EQ(Pixel(depthTexture, 3, 3), (0xFFFFFFu << 8) | 2u) << "a stencil clear keeps the depth";
    target->Release();
    depth->Release();
    depthTexture->Release();
    colour->Release();
}

// Whole-surface clears are kept as one value until something reads the pixels: reads must see exactly what
// filling every pixel would have left, whatever order clears, partial clears and writes come in.
TEST_F(RecordingDeviceTest, WholeSurfaceClearsReadBackAsIfEveryPixelWereFilled) {
    gfx::ITexture* colour = MakeTarget(8, 8);
    gfx::ITexture* depthTexture = nullptr;
    ASSERT_EQ(
        m_device->CreateTexture(8, 8, 1, gfx::USAGE_DEPTHSTENCIL, gfx::FMT_D24S8, gfx::POOL_DEFAULT, &depthTexture),
        gfx::kOk);
    gfx::ISurface* target = nullptr;
    gfx::ISurface* depth = nullptr;
    colour->GetSurfaceLevel(0, &target);
    depthTexture->GetSurfaceLevel(0, &depth);
    m_device->SetRenderTarget(0, target);
    m_device->SetDepthStencilSurface(depth);
    gfx::Viewport whole{0, 0, 8, 8, 0.0f, 1.0f};
    m_device->SetViewport(&whole);
    EXPECT_EQ(Pixel(colour, 7, 7), 0u) << "a new surface reads zero";
    // The stencil plane is left out here and cleared by the next call, which in turn leaves out
    // depth. The held-back value therefore has to be merged plane by plane: depth 0 in the upper
    // bits and stencil 5 in the lower ones give 5.
    m_device->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF112233u, 0.0f, 0);
    m_device->Clear(gfx::CLEAR_STENCIL, 0, 1.0f, 5);
    EXPECT_EQ(Pixel(colour, 0, 0), 0xFF112233u);
    EXPECT_EQ(Pixel(colour, 7, 7), 0xFF112233u);
    EXPECT_EQ(Pixel(depthTexture, 4, 4), 5u) << "the stencil clear kept the cleared depth";
    // A partial clear over a whole one, then a whole one over pixels that were read.
    gfx::Viewport corner{0, 0, 2, 2, 0.0f, 1.0f};
    m_device->SetViewport(&corner);
    // Only pixels 0 and 1 on each axis change, so the surface no longer has a single value.
    // Stencil is not flagged, so the corner becomes 0xFFFFFF05, keeping the earlier 5, while pixel
    // (2, 2) still reads 5.
    m_device->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
    EXPECT_EQ(Pixel(colour, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(Pixel(colour, 2, 2), 0xFF112233u);
    EXPECT_EQ(Pixel(depthTexture, 1, 1), (0xFFFFFFu << 8) | 5u);
    EXPECT_EQ(Pixel(depthTexture, 2, 2), 5u);
    m_device->SetViewport(&whole);
    m_device->Clear(gfx::CLEAR_TARGET, 0xFF445566u, 1.0f, 0);
    // This pixel lay inside the corner clear and the next one outside it. Both must show the new
    // colour, so neither the older partial clear nor the pixels made by earlier reads may show
    // through.
    EXPECT_EQ(Pixel(colour, 1, 1), 0xFF445566u);
    EXPECT_EQ(Pixel(colour, 6, 3), 0xFF445566u);
    // A clear while the target is locked fills the locked pixels themselves.
    gfx::LockedRect locked;
    ASSERT_EQ(colour->LockRect(0, &locked, nullptr, 0), gfx::kOk);
    m_device->Clear(gfx::CLEAR_TARGET, 0xFF778899u, 1.0f, 0);
    uint32_t seen = 0;
    // The caller already holds a pointer to the pixels, so the clear has to reach that memory at
    // once and not wait for the next lock. Row 3 plus 12 bytes is pixel (3, 3).
    std::memcpy(&seen, static_cast<uint8_t*>(locked.bits) + 3 * locked.pitch + 12, 4);
    EXPECT_EQ(seen, 0xFF778899u);
    colour->UnlockRect(0);
    target->Release();
    depth->Release();
    depthTexture->Release();
    colour->Release();
}

TEST_F(RecordingDeviceTest, StretchRectScalesAndReadBackCopiesPixels) {
    gfx::ITexture* source = MakeTarget(2, 2);
    gfx::ITexture* destination = MakeTarget(4, 4);
    gfx::LockedRect locked;
    source->LockRect(0, &locked, nullptr, 0);
    const uint32_t texels[4] = {1, 2, 3, 4};
    for (int y = 0; y < 2; ++y) {
        // Rows are copied one at a time because the pitch belongs to the device and need not equal
        // the 8 bytes that two texels take.
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, texels + y * 2, 8);
    }
    source->UnlockRect(0);
    gfx::ISurface* from = nullptr;
    gfx::ISurface* to = nullptr;
    source->GetSurfaceLevel(0, &from);
    destination->GetSurfaceLevel(0, &to);
    // Null rectangles mean the whole surface on both sides, so each source texel covers a 2 by 2
    // block. Destination (3, 0) maps to source x = 3 * 2 / 4 = 1 and y = 0, which holds 2, and (1,
    // 3) maps to (0, 1), which holds 3.
    ASSERT_EQ(m_device->StretchRect(from, nullptr, to, nullptr, gfx::TEXF_NONE), gfx::kOk);
    EXPECT_EQ(Pixel(destination, 0, 0), 1u);
    EXPECT_EQ(Pixel(destination, 3, 0), 2u);
    EXPECT_EQ(Pixel(destination, 1, 3), 3u);
    EXPECT_EQ(Pixel(destination, 3, 3), 4u);
    // The right and bottom edges at 5 lie beyond the 2 by 2 source, and the copy must be refused,
    // not clipped.
    const gfx::Rect outside{0, 0, 5, 5};
    EXPECT_NE(m_device->StretchRect(from, &outside, to, nullptr, gfx::TEXF_NONE), gfx::kOk);

    gfx::ISurface* readBack = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, gfx::FMT_A8R8G8B8, gfx::POOL_SYSTEMMEM, &readBack), gfx::kOk);
    ASSERT_EQ(m_device->GetRenderTargetData(to, readBack), gfx::kOk);
    readBack->LockRect(&locked, nullptr, gfx::LOCK_READONLY);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + 3 * locked.pitch + 12), 4u);
    readBack->UnlockRect();
    // The read-back surface is 4 by 4 and this source is 2 by 2. Unlike StretchRect, this call
    // does not scale.
    EXPECT_NE(m_device->GetRenderTargetData(from, readBack), gfx::kOk) << "sizes differ";
    readBack->Release();
    from->Release();
    to->Release();
    source->Release();
    destination->Release();
}

// Writes nobody reads keep no pixels: a frame of partial and whole clears and copies from cleared surfaces
// leaves the pixel memory where it was; a read makes it, and the next whole clear frees it.
TEST_F(RecordingDeviceTest, ClearsAndCopiesNobodyReadsKeepNoPixelMemory) {
    gfx::ITexture* colour = MakeTarget(16, 8);
    gfx::ITexture* copy = MakeTarget(16, 8);
    gfx::ITexture* shadow = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 8, 1, gfx::USAGE_DEPTHSTENCIL, gfx::FMT_D24S8, gfx::POOL_DEFAULT, &shadow),
              gfx::kOk);
    gfx::ISurface* target = nullptr;
    gfx::ISurface* copyTarget = nullptr;
    gfx::ISurface* depth = nullptr;
    colour->GetSurfaceLevel(0, &target);
    copy->GetSurfaceLevel(0, &copyTarget);
    shadow->GetSurfaceLevel(0, &depth);
    // The baseline is taken after the surfaces exist, so it already includes whatever creating
    // them costs. No pixel may be read between here and the comparison after the loop, because a
    // read allocates.
    const size_t before = gfx::RecordingDevice::GetPixelMemoryBytes();
    for (int frame = 0; frame < 3; ++frame) {
        m_device->SetRenderTarget(0, target);
        m_device->SetDepthStencilSurface(depth);
        // Cascade viewports side by side, depth only, then stencil only, then both; the whole surface last.
        for (uint32_t x : {0u, 8u}) {
            gfx::Viewport part{x, 0, 8, 8, 0.0f, 1.0f};
            m_device->SetViewport(&part);
            m_device->Clear(gfx::CLEAR_ZBUFFER, 0, 0.5f, 0);
            m_device->Clear(gfx::CLEAR_STENCIL | gfx::CLEAR_TARGET, 0xFF0000FFu, 1.0f, 3);
        }
        const gfx::Rect half{0, 0, 8, 8};
        // The left half holds one colour after the first part's clear, so this partial copy can
        // also be kept as a value instead of pixels.
        ASSERT_EQ(m_device->StretchRect(target, &half, copyTarget, &half, gfx::TEXF_NONE), gfx::kOk);
        gfx::Viewport whole{0, 0, 16, 8, 0.0f, 1.0f};
        m_device->SetViewport(&whole);
        m_device->Clear(gfx::CLEAR_ZBUFFER, 0, 1.0f, 0);
        // This clear covers each plane of the whole surface, so the partial writes before it no
        // longer matter. The full copy after it then has a single value to take over.
        m_device->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(m_device->StretchRect(target, nullptr, copyTarget, nullptr, gfx::TEXF_NONE), gfx::kOk);
    }
    EXPECT_EQ(gfx::RecordingDevice::GetPixelMemoryBytes(), before);
    EXPECT_EQ(Pixel(copy, 15, 7), 0xFF000000u) << "the copy of a cleared surface reads as the clear";
    // The read above had to produce real pixels for the copy, which shows that the counter does
    // move and that the equality before it means something.
    EXPECT_GT(gfx::RecordingDevice::GetPixelMemoryBytes(), before);
    m_device->SetRenderTarget(0, copyTarget);
    // The copy target is also 16 by 8, so the clear covers all of it. Its pixels can be dropped
    // for one value, and the count returns to the baseline.
    m_device->Clear(gfx::CLEAR_TARGET, 0xFF123456u, 1.0f, 0);
    EXPECT_EQ(gfx::RecordingDevice::GetPixelMemoryBytes(), before);
    // The device keeps references to bound surfaces, so they are unbound before the test gives up
    // its own.
    m_device->SetRenderTarget(0, nullptr);
    m_device->SetDepthStencilSurface(nullptr);
    target->Release();
    copyTarget->Release();
    depth->Release();
    shadow->Release();
    copy->Release();
    colour->Release();
}

// Writes kept back read as writing every pixel at once would have left them: the same random run of clears
// and copies on surfaces held locked (so each write goes to the pixels) and on surfaces nobody reads.
TEST_F(RecordingDeviceTest, WritesKeptBackReadAsWritesMadeAtOnce) {
    // One set of the textures a run needs. Each pointer owns a reference that is released at the
    // end of the test.
    struct Surfaces {
        gfx::ITexture* colour = nullptr;
        gfx::ITexture* depth = nullptr;
        gfx::ITexture* source = nullptr;
    };
    auto make = [&] {
        Surfaces s;
        s.colour = MakeTarget(16, 8);
        s.source = MakeTarget(16, 8);
        EXPECT_EQ(
            m_device->CreateTexture(16, 8, 1, gfx::USAGE_DEPTHSTENCIL, gfx::FMT_D24S8, gfx::POOL_DEFAULT, &s.depth),
            gfx::kOk);
        return s;
    };
    Surfaces direct = make();
    Surfaces kept = make();
    // Plays 400 pseudo-random clears and copies on one set of surfaces. The seed is taken by value
    // and nothing else varies, so two calls with the same seed issue identical operations.
    // Contents are not reset first, so each run carries on from what the previous seed left.
    auto run = [&](Surfaces& s, uint32_t seed) {
        gfx::ISurface* colour = nullptr;
        gfx::ISurface* depth = nullptr;
        gfx::ISurface* source = nullptr;
        s.colour->GetSurfaceLevel(0, &colour);
        s.depth->GetSurfaceLevel(0, &depth);
        s.source->GetSurfaceLevel(0, &source);
        // The copies' source holds one value throughout.
        m_device->SetRenderTarget(0, source);
        gfx::Viewport whole{0, 0, 16, 8, 0.0f, 1.0f};
        m_device->SetViewport(&whole);
        m_device->Clear(gfx::CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
        m_device->SetRenderTarget(0, colour);
        m_device->SetDepthStencilSurface(depth);
        for (int step = 0; step < 400; ++step) {
            // A linear congruential step, where unsigned wrap-around is well defined. The low bits
            // of such a generator repeat quickly, so they are shifted out before use.
            seed = seed * 214013u + 2531011u;
            const uint32_t r = seed >> 8;
            // About one step in eight covers the whole surface. Without these steps, the path that
            // drops older writes in favour of one value would rarely be reached.
            const bool all = (r & 7) == 0;
            const uint32_t x = all ? 0 : r % 12, y = all ? 0 : (r >> 4) % 6;
            // The size is limited by what the origin leaves, so the rectangle stays inside the
            // surface and is never empty. With x = 11 the width is 1 to 5 and ends at 16 at most;
            // with y = 5 the height is 1 to 3 and ends at 8 at most.
            const uint32_t w = all ? 16 : 1 + (r >> 7) % (16 - x), h = all ? 8 : 1 + (r >> 11) % (8 - y);
            if (((r >> 14) & 15) == 0) {
                const gfx::Rect to{int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
                // The whole source is scaled into the rectangle. As the source has one colour, the
                // result does not depend on how the scaling picks its texels.
                m_device->StretchRect(source, nullptr, colour, &to, gfx::TEXF_NONE);
                continue;
            }
            gfx::Viewport vp{x, y, w, h, 0.0f, 1.0f};
            m_device->SetViewport(&vp);
            const uint32_t flags = 1 + (r >> 18) % 7;  // target, depth, stencil: any non-empty mix
            // The colour carries the step number, so a mismatch points to the write that was lost
            // or misplaced. Depth cycles through 0, 0.25, 0.5, 0.75 and 1. From step 256 on the
            // stencil value no longer fits 8 bits, and both paths must cut it down alike.
            m_device->Clear(flags, 0xFF000000u | step, float(step % 5) / 4.0f, uint32_t(step));
        }
        m_device->SetRenderTarget(0, nullptr);
        m_device->SetDepthStencilSurface(nullptr);
        colour->Release();
        depth->Release();
        source->Release();
    };
    gfx::LockedRect lockedColour;
    gfx::LockedRect lockedDepth;
    // These locks stay open through all the seeds, which forces the direct set to take every write
    // in its pixels. They must be taken before the first run.
    ASSERT_EQ(direct.colour->LockRect(0, &lockedColour, nullptr, 0), gfx::kOk);
    ASSERT_EQ(direct.depth->LockRect(0, &lockedDepth, nullptr, 0), gfx::kOk);
    for (uint32_t seed : {1u, 77u, 4242u}) {
        run(direct, seed);
        run(kept, seed);
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 16; ++x) {
                uint32_t colourPixel = 0;
                uint32_t depthPixel = 0;
                // The direct set is read through the pointers already held, because Pixel would
                // try to lock a locked level and fail.
                std::memcpy(&colourPixel, static_cast<uint8_t*>(lockedColour.bits) + y * lockedColour.pitch + x * 4, 4);
                std::memcpy(&depthPixel, static_cast<uint8_t*>(lockedDepth.bits) + y * lockedDepth.pitch + x * 4, 4);
                ASSERT_EQ(Pixel(kept.colour, x, y), colourPixel) << "seed " << seed << " at " << x << ", " << y;
                ASSERT_EQ(Pixel(kept.depth, x, y), depthPixel) << "seed " << seed << " at " << x << ", " << y;
            }
        }
        // Whole clears next time round free the pixels the reads made.
    }
    direct.colour->UnlockRect(0);
    direct.depth->UnlockRect(0);
    for (Surfaces* s : {&direct, &kept}) {
        s->colour->Release();
        s->depth->Release();
        s->source->Release();
    }
}

TEST_F(RecordingDeviceTest, ShadowStateKeepsStatesStreamsAndRegisters) {
    m_device->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    m_device->SetSamplerState(3, gfx::SAMP_ADDRESSU, gfx::TADDRESS_CLAMP);
    gfx::IVertexBuffer* vb = nullptr;
    m_device->CreateVertexBuffer(64, 0, gfx::POOL_DEFAULT, &vb);
    m_device->SetStreamSource(1, vb, 16, 32);
    m_device->SetStreamSourceFreq(0, gfx::kStreamIndexedData | 5);
    const float four[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two registers of four floats start at 28, so register 29 gets 5 to 8 and its last component
    // is 8.
    m_device->SetVertexShaderConstantF(28, four, 2);
    m_device->SetPixelShaderConstantF(255, four, 1);
    // Register 255 is the last one, and two registers from there would need 256 as well.
    EXPECT_NE(m_device->SetPixelShaderConstantF(255, four, 2), gfx::kOk) << "past register 255";
    const gfx::Rect scissor{1, 2, 3, 4};
    m_device->SetScissorRect(&scissor);

    const gfx::RecordingShadowState& s = m_device->GetState();
    EXPECT_EQ(s.renderStates[gfx::RS_CULLMODE], uint32_t(gfx::CULL_NONE));
    EXPECT_EQ(s.samplerStates[3][gfx::SAMP_ADDRESSU], uint32_t(gfx::TADDRESS_CLAMP));
    EXPECT_EQ(s.streams[1].buffer, vb);
    EXPECT_EQ(s.streams[1].offset, 16u);
    EXPECT_EQ(s.streams[1].stride, 32u);
    EXPECT_EQ(s.streams[0].frequency, gfx::kStreamIndexedData | 5);
    EXPECT_FLOAT_EQ(s.vertexRegisters[29][3], 8.0f);
    EXPECT_FLOAT_EQ(s.pixelRegisters[255][0], 1.0f);
    EXPECT_EQ(s.scissor.bottom, 4);
    EXPECT_NE(s.renderTargets[0], nullptr) << "the back buffer is bound at creation";
    // The device holds its own reference to what is bound.
    EXPECT_EQ(vb->Release(), 1u);
    m_device->SetStreamSource(1, nullptr, 0, 0);
}

TEST_F(RecordingDeviceTest, LogIsOffByDefaultAndReadsFromAMark) {
    m_device->SetRenderState(gfx::RS_ZENABLE, 0);
    // Counters run whether logging is on or off; only the list of calls depends on SetLogging.
    EXPECT_EQ(m_device->GetCount(gfx::ERecOp::SetRenderState), 1u);
    EXPECT_TRUE(m_device->CallsSince(0).empty());
    m_device->SetLogging(true);
    m_device->SetRenderState(gfx::RS_ZENABLE, 1);
    // A mark is a position in the log, so the ZENABLE call just made falls before it and is left
    // out of the calls read below.
    const size_t mark = m_device->Mark();
    m_device->SetRenderState(gfx::RS_STENCILREF, 9);
    const gfx::Viewport vp{0, 0, 4, 4, 0.25f, 0.75f};
    m_device->SetViewport(&vp);
    const std::vector<gfx::RecordedCall> calls = m_device->CallsSince(mark);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, gfx::ERecOp::SetRenderState);
    EXPECT_EQ(calls[0].ints, (std::vector<int64_t>{gfx::RS_STENCILREF, 9}));
    // A call's arguments are split by type: the depth range lands in floats, apart from the
    // integer list.
    EXPECT_EQ(calls[1].floats, (std::vector<float>{0.25f, 0.75f}));
    EXPECT_STREQ(gfx::GetRecOpName(calls[1].op), "SetViewport");
    EXPECT_EQ(m_device->CallsSince(mark, gfx::ERecOp::SetViewport).size(), 1u);
    // The three are the call made while logging was off, the one before the mark and the one after
    // it.
    EXPECT_EQ(m_device->GetCount(gfx::ERecOp::SetRenderState), 3u);
}

TEST_F(RecordingDeviceTest, HookSeesEachDrawAndEndSceneWithTheTargetPixels) {
    std::vector<gfx::ERecOp> seen;
    uint32_t firstPixel = 0;
    // The lambda returns void, so a failed ASSERT leaves only this hook call and the test goes on.
    // The width of 16 is the back buffer's, since no other target is bound.
    m_device->SetFrameHook([&](const gfx::RecordedFrameView& view) {
        seen.push_back(view.op);
        ASSERT_NE(view.pixels, nullptr);
        EXPECT_EQ(view.width, 16u);
        std::memcpy(&firstPixel, view.pixels, 4);
    });
    // The refused draw must not reach the hook either, as the expected list below starts with
    // DrawPrimitiveUP.
    EXPECT_NE(m_device->DrawPrimitive(gfx::PT_TRIANGLELIST, 0, 1), gfx::kOk) << "draws need a scene";
    m_device->BeginScene();
    m_device->Clear(gfx::CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    const float vertices[9] = {};
    // Nine floats are three vertices of 12 bytes, enough for one triangle.
    m_device->DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 1, vertices, 12);
    m_device->EndScene();
    m_device->Present(nullptr);
    EXPECT_EQ(seen, (std::vector<gfx::ERecOp>{gfx::ERecOp::DrawPrimitiveUP, gfx::ERecOp::EndScene}));
    // Each hook call overwrites this value, so it is the pixel seen at EndScene. The clear must
    // have been written into real pixels by then.
    EXPECT_EQ(firstPixel, 0xFF00FF00u);
    EXPECT_EQ(m_device->GetPresentCount(), 1u);
}

TEST_F(RecordingDeviceTest, InjectedFaults) {
    // Arms one failure for vertex buffers only. The texture created in between must neither fail
    // nor use it up.
    m_device->FailCreations(gfx::RECFAIL_VERTEXBUFFER, 1);
    gfx::IVertexBuffer* vb = nullptr;
    gfx::ITexture* t = nullptr;
    EXPECT_EQ(m_device->CreateVertexBuffer(32, 0, gfx::POOL_DEFAULT, &vb), gfx::kErrOutOfVideoMemory);
    EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &t), gfx::kOk)
        << "other kinds are not affected";
    ASSERT_EQ(m_device->CreateVertexBuffer(32, 0, gfx::POOL_DEFAULT, &vb), gfx::kOk) << "the fault was used up";
    m_device->FailLocks(1);
    void* data = nullptr;
    // The armed failure hits this lock, and the identical call after it succeeds, so the fault
    // counts down by attempts.
    EXPECT_NE(vb->Lock(0, 0, &data, 0), gfx::kOk);
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), gfx::kOk);
    vb->Unlock();

    m_device->SetCooperativeLevel(gfx::kErrDeviceNotReset);
    EXPECT_EQ(m_device->TestCooperativeLevel(), gfx::kErrDeviceNotReset);
    m_device->SetResetResult(gfx::kErrInvalidCall);
    gfx::PresentParameters pp = m_device->GetPresentParameters();
    EXPECT_NE(m_device->Reset(&pp), gfx::kOk);
    m_device->SetResetResult(gfx::kOk);
    pp.backBufferWidth = 32;
    // A successful reset does three things the checks rely on: it takes the new width, rebuilds
    // the back buffer and returns the cooperative level to kOk. The vertex buffer and texture from
    // the default pool are still alive here, and the reset is accepted all the same.
    EXPECT_EQ(m_device->Reset(&pp), gfx::kOk);
    EXPECT_EQ(m_device->TestCooperativeLevel(), gfx::kOk);
    gfx::ISurface* back = nullptr;
    m_device->GetBackBuffer(&back);
    gfx::SurfaceDesc desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.width, 32u);
    back->Release();

    // The second argument is the number of polls answered with kNotReady before the result is
    // given. Both polls below count, with or without the flush flag, and the third returns 42.
    m_device->SetQueryAnswer(42, 2);
    gfx::IQuery* q = nullptr;
    ASSERT_EQ(m_device->CreateQuery(gfx::QUERY_OCCLUSION, &q), gfx::kOk);
    q->Issue(gfx::ISSUE_BEGIN);
    q->Issue(gfx::ISSUE_END);
    uint32_t answer = 0;
    EXPECT_EQ(q->GetData(&answer, 4, 0), gfx::kNotReady);
    EXPECT_EQ(q->GetData(&answer, 4, gfx::kGetDataFlush), gfx::kNotReady);
    EXPECT_EQ(q->GetData(&answer, 4, 0), gfx::kOk);
    EXPECT_EQ(answer, 42u);
    m_device->SetCooperativeLevel(gfx::kErrDeviceLost);
    // A lost device takes precedence even over a query whose answer was already delivered.
    EXPECT_EQ(q->GetData(&answer, 4, 0), gfx::kErrDeviceLost);
    q->Release();
    vb->Release();
    t->Release();
}

TEST(RecordingSystemTest, AdaptersModesAndCapabilitiesAreScripted) {
    gfx::RecordingSystem system;
    gfx::RecordingAdapter second;
    second.description = "NVIDIA Test Card";
    // Left, top, right, bottom: a 1280 by 1024 monitor that starts where a 1920-wide one would
    // end.
    second.monitor = gfx::Rect{1920, 0, 3200, 1024};
    second.modes = {
        {1280, 1024, 60, gfx::FMT_X8R8G8B8}, {1280, 1024, 75, gfx::FMT_X8R8G8B8}, {640, 480, 60, gfx::FMT_R5G6B5}};
    // The system already has one adapter, so this one gets index 1.
    system.adapters.push_back(second);
    system.unsupportedFormats = {gfx::FMT_INTZ};
    EXPECT_EQ(system.GetAdapterCount(), 2u);
    gfx::AdapterIdentifier id;
    ASSERT_EQ(system.GetAdapterIdentifier(1, &id), gfx::kOk);
    EXPECT_STREQ(id.description, "NVIDIA Test Card");
    gfx::Rect monitor;
    system.GetAdapterMonitorRect(1, &monitor);
    EXPECT_EQ(monitor.left, 1920);
    EXPECT_EQ(system.GetAdapterModeCount(1, gfx::FMT_X8R8G8B8), 2u);
    gfx::DisplayMode mode;
    // The mode index counts only modes of the requested format. Index 1 is the 75 Hz entry, and
    // index 2 is past the end although the unfiltered list has a third mode.
    ASSERT_EQ(system.EnumAdapterModes(1, gfx::FMT_X8R8G8B8, 1, &mode), gfx::kOk);
    EXPECT_EQ(mode.refreshRate, 75u);
    EXPECT_NE(system.EnumAdapterModes(1, gfx::FMT_X8R8G8B8, 2, &mode), gfx::kOk);
    EXPECT_NE(system.CheckDeviceFormat(0, gfx::DEVTYPE_HAL, gfx::FMT_X8R8G8B8, gfx::USAGE_DEPTHSTENCIL,
                                       gfx::RTYPE_SURFACE, gfx::FMT_INTZ),
              gfx::kOk);
    // Only formats on the unsupported list are refused, so this one passes without being
    // registered anywhere.
    EXPECT_EQ(system.CheckDeviceFormat(0, gfx::DEVTYPE_HAL, gfx::FMT_X8R8G8B8, gfx::USAGE_RENDERTARGET,
                                       gfx::RTYPE_SURFACE, gfx::FMT_NULL),
              gfx::kOk);
    system.createDeviceResult = gfx::kErrNotAvailable;
    gfx::PresentParameters pp;
    gfx::IDevice* device = nullptr;
    // The scripted result is returned and no device is made, so there is nothing to release.
    EXPECT_EQ(system.CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &device), gfx::kErrNotAvailable);
    EXPECT_EQ(device, nullptr);
}

TEST(GfxSystemTest, EveryChoiceGivesAWorkingSystemUntilTheOpenGLDeviceExists) {
    for (const char* choice : {"record", "gl", "unknown"}) {
        // The choice is passed through the environment, so it must be set before CreateSystem. The
        // last argument lets each round replace the previous value.
        setenv("IQ_GFX", choice, 1);
        gfx::ISystem* system = gfx::CreateSystem();
        ASSERT_NE(system, nullptr) << choice;
        EXPECT_GE(system->GetAdapterCount(), 1u);
        system->Release();
    }
    // The variable belongs to the whole process and would otherwise carry over into tests that run
    // later.
    unsetenv("IQ_GFX");
}
