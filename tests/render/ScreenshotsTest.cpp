// Captures on the recording device: sizes, interleaved passes, supersampling, file names, cube maps, matrices.
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "RecordingRendererFixture.h"
#include "platform/gfx/ImageCodec.h"
#include "render/Screenshots.h"

namespace ScreenshotsTestLocal {

// The colour every pass paints over the whole back buffer (the device itself draws nothing).
uint32_t (*g_paint)(uint32_t passX, uint32_t passY, uint32_t sample) = nullptr;
// Each call of PaintPass appends two floats, so n passes leave 2n entries. The tests use the count
// to learn how many passes ran: 18 for 3 x 3 passes, 32 for sixteen samples, 24 for two cubes of
// six faces.
std::vector<float> g_projections;

// Installed as the renderer's capturePassHook. The projection is recorded before the back buffer
// is locked, so a failed lock still counts as a pass and shows up as wrong pixels rather than as a
// wrong number of entries.
void PaintPass(CRenderer& renderer, uint32_t passX, uint32_t passY, uint32_t sample) {
    g_projections.push_back(renderer.camera.matrices[3][8]);
    g_projections.push_back(renderer.camera.matrices[3][9]);
    gfx::LockedRect locked;
    if (!renderer.heldBackBuffer || !gfx::Succeeded(renderer.heldBackBuffer->LockRect(&locked, nullptr, 0))) {
        return;
    }
    gfx::SurfaceDesc desc;
    renderer.heldBackBuffer->GetDesc(&desc);
    const uint32_t colour = g_paint(passX, passY, sample);
    for (uint32_t y = 0; y < desc.height; ++y) {
        // The pitch is in bytes and may be larger than width * 4, so the row address is worked out
        // on a byte pointer and only then treated as pixels.
        auto* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch));
        for (uint32_t x = 0; x < desc.width; ++x) {
            row[x] = colour;
        }
    }
    renderer.heldBackBuffer->UnlockRect();
}

class ScreenshotsTest : public RecordingRendererFixture {
protected:
    // The working directory moves into the temporary folder before anything is captured, because
    // the tests name their output by relative paths such as "shots" and "data/screenshots". The
    // old directory is stored first so that TearDown can go back to it.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        MakeRenderer(640, 360);
        renderer->screenshotFolder = String("shots");
        m_folder.MakeFolder("shots");
        renderer->capturePassHook = PaintPass;
        // The vector is a global and outlives each test, so entries left by an earlier test would
        // spoil the pass counts.
        g_projections.clear();
        g_paint = [](uint32_t, uint32_t, uint32_t) { return 0xFF204060u; };
    }
    // The base fixture is torn down while the temporary folder is still the working directory. The
    // directory is then changed back before m_folder is destroyed, since members go only after
    // TearDown has returned.
    void TearDown() override {
        RecordingRendererFixture::TearDown();
        ASSERT_EQ(chdir(m_previousFolder.c_str()), 0);
    }
    // The one PNG written to the shots folder, decoded.
    bool ReadShot(const std::string& name, gfx::DecodedImage* out) {
        // An empty read is reported as a failure here, so the decoder is not asked to handle zero
        // bytes.
        const std::string bytes = m_folder.ReadFile("shots/" + name);
        return !bytes.empty() && gfx::GetImageCodec()->Decode(bytes.data(), bytes.size(), 0, out);
    }
    // Packs four decoded bytes into the same layout the paint hooks write. The bytes 60 40 20 FF
    // give 0xFF204060, with p[3] as the top byte. Rows are taken to be exactly width * 4 bytes
    // apart, and x and y are not checked against the size.
    static uint32_t Pixel(const gfx::DecodedImage& image, uint32_t x, uint32_t y) {
        const uint8_t* p = &image.Level(0, 0)[(size_t(y) * image.width + x) * 4];
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

    TempFolder m_folder;
    std::string m_previousFolder;
};

}  // namespace ScreenshotsTestLocal

using ScreenshotsTestLocal::ScreenshotsTest;

// Width and height are clamped separately: 1 x 1 is raised to 2 x 2, while 5000 x 100 has only its
// width cut to 640. The frame has a single colour, so scaling cannot change the pixel that is
// read.
TEST_F(ScreenshotsTest, SizesAreClampedToTheBackBuffer) {
    const struct { uint32_t w, h, expectW, expectH; } cases[] = {{1, 1, 2, 2}, {5000, 100, 640, 100}};
    int number = 0;
    for (const auto& c : cases) {
        renderer->TakeScreenshot(c.w, c.h, true, 0xFFF0, false, 1, 1);
        gfx::DecodedImage image;
        // The number goes up with each case because the file of the previous one is still in the
        // folder. The returned name starts with "shots/", and substr(6) drops those six characters
        // since ReadShot puts them back.
        const std::string name =
            MakeScreenshotFileName(String("shots"), number++, &renderer->camera.inverseView[12]).c_str();
        ASSERT_TRUE(ReadShot(name.substr(6), &image));
        EXPECT_EQ(image.width, c.expectW);
        EXPECT_EQ(image.height, c.expectH);
        EXPECT_EQ(Pixel(image, 1, 1), 0xFF204060u);
    }
    EXPECT_EQ(renderer->backBufferWidth, 640u);  // the view comes back
    EXPECT_EQ(renderer->viewportHeight, 360u);
}

TEST_F(ScreenshotsTest, PassesInterleaveIntoTheFinalImage) {
    // Gives each pass its own red and green. Pass (1, 2) paints red 50 * 1 + 10 = 60 = 0x3C and
    // green 50 * 2 + 10 = 110 = 0x6E, which is the 0xFF3C6E00 expected below.
    ScreenshotsTestLocal::g_paint = [](uint32_t px, uint32_t py, uint32_t) {
        return 0xFF000000u | (50 * px + 10) << 16 | (50 * py + 10) << 8;
    };
    // The variable must read the same after a capture of several passes, so its value is kept here
    // for comparison.
    const float lod = r_mip_lod.floatValue;
    renderer->TakeScreenshot(640, 360, true, 0xFFF0, false, 3, 3);
    EXPECT_EQ(r_mip_lod.floatValue, lod);
    gfx::DecodedImage image;
    ASSERT_TRUE(ReadShot("screen_00 0 0 0.png", &image));
    ASSERT_EQ(image.width, 1920u);
    ASSERT_EQ(image.height, 1080u);
    // Final pixel (3x + a, 3y + b) comes from pixel (x, y) of pass (a, b). Column 3x + 1 and row
    // 3y + 2 therefore belong to pass (1, 2), tried at the first, a middle and the last pixel of
    // the 640 x 360 pass.
    for (uint32_t x : {0u, 17u, 639u}) {
        for (uint32_t y : {0u, 200u, 359u}) {
            EXPECT_EQ(Pixel(image, 3 * x + 1, 3 * y + 2), 0xFF3C6E00u) << x << "," << y;
        }
    }
    EXPECT_EQ(ScreenshotsTestLocal::g_projections.size(), 18u);
}

TEST_F(ScreenshotsTest, SupersamplingAveragesSixteenShiftedRenders) {
    ScreenshotsTestLocal::g_paint = [](uint32_t, uint32_t, uint32_t s) { return 0xFF000000u | (16 * s) << 16; };
    renderer->TakeScreenshot(64, 32, true, 0xFFF0, true, 1, 1);
    gfx::DecodedImage image;
    ASSERT_TRUE(ReadShot("screen_00 0 0 0.png", &image));
    EXPECT_EQ(Pixel(image, 5, 5), 0xFF780000u);  // (16 * 0 + ... + 16 * 15) / 16 = 120
    // One x, y offset per sample, in fractions of a pixel and in the order of rendering. Clip
    // space is 2 units wide, so an offset becomes 2 * offset / size: sample 0 gives 2 * 0.375 / 64
    // = 0.01171875 in x and 2 * 0.4375 / 32 = 0.02734375 in y.
    const float table[16][2] = {{0.375f, 0.4375f}, {0.625f, 0.0625f}, {0.875f, 0.1875f}, {0.125f, 0.0625f},
                                {0.375f, 0.6875f}, {0.875f, 0.4375f}, {0.625f, 0.5625f}, {0.375f, 0.9375f},
                                {0.625f, 0.3125f}, {0.125f, 0.5625f}, {0.125f, 0.8125f}, {0.375f, 0.1875f},
                                {0.875f, 0.9375f}, {0.875f, 0.6875f}, {0.125f, 0.3125f}, {0.625f, 0.8125f}};
    ASSERT_EQ(ScreenshotsTestLocal::g_projections.size(), 32u);
    for (int s = 0; s < 16; ++s) {
        // The projection's centre moves by exactly the table's offset, in pixels of the 64 x 32 image.
        EXPECT_NEAR(ScreenshotsTestLocal::g_projections[s * 2], 2.0f * table[s][0] / 64.0f, 1e-5f) << s;
        EXPECT_NEAR(ScreenshotsTestLocal::g_projections[s * 2 + 1], 2.0f * table[s][1] / 32.0f, 1e-5f) << s;
    }
}

TEST_F(ScreenshotsTest, FileNumbersAndPositions) {
    // Coordinates are multiplied by 100 and cut towards zero: -5.678 becomes -567, where rounding
    // would give -568.
    const float position[3] = {1.234f, -5.678f, 0.0f};
    EXPECT_STREQ(MakeScreenshotFileName(String("shots"), 1, position).c_str(), "shots/screen_01 123 -567 0.png");
    // This file holds number 00 although its position differs, so the next capture has to take 01:
    // a number is used up whatever follows it in the name.
    m_folder.WriteFile("shots/screen_00 9 9 9.png", "x");
    // A view matrix with no rotation holds the negated camera position in its last row. Its
    // inverse therefore gives back 1.234 and -5.678, the position used above.
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1.234f, 5.678f, 0, 1};
    std::memcpy(Frame()->cameraMatrices[0], view, sizeof(view));
    renderer->TakeScreenshot(8, 8, true, 0xFFF0, false, 1, 1);
    gfx::DecodedImage image;
    EXPECT_TRUE(ReadShot("screen_01 123 -567 0.png", &image));
    // An unwritable folder is skipped harmlessly.
    renderer->screenshotFolder = String("shots/missing/deeper");
    // No assertion follows; the test only needs this call to return.
    renderer->TakeScreenshot(8, 8, true, 0xFFF0, false, 1, 1);
}

TEST_F(ScreenshotsTest, MemoryCaptureHoldsOnePngOrNoImage) {
    // With false as the third argument the PNG goes to heldCapture and not to a file.
    renderer->TakeScreenshot(512, 256, false, 0xFFF0, false, 1, 1);
    ASSERT_TRUE(renderer->captureReady);
    ASSERT_GT(renderer->heldCapture.Count(), 0u);
    gfx::ImageInfo info;
    ASSERT_TRUE(gfx::GetImageCodec()->GetInfo(renderer->heldCapture.Data(), renderer->heldCapture.Count(), &info));
    EXPECT_EQ(info.width, 512u);
    EXPECT_EQ(info.height, 256u);
    const uint32_t held = renderer->heldCapture.Count();
    renderer->TakeScreenshot(64, 64, false, 0xFFF0, false, 1, 1);  // ignored while one is held
    EXPECT_EQ(renderer->heldCapture.Count(), held);

    // The bytes and the flag are both reset by hand, since a held capture would make the next
    // request be ignored.
    renderer->heldCapture.Clear();
    renderer->captureReady = false;
    device->FailCreations(gfx::RECFAIL_SURFACE, -1);
    renderer->TakeScreenshot(64, 64, false, 0xFFF0, false, 1, 1);
    device->FailCreations(gfx::RECFAIL_SURFACE, 0);
    // A failed capture still raises captureReady. Whoever waits for it must look at the count as
    // well, because zero bytes mean there is no image.
    EXPECT_TRUE(renderer->captureReady);
    EXPECT_EQ(renderer->heldCapture.Count(), 0u);
}

// A capture smaller than the back buffer is the whole frame scaled, drawn at the render targets' own size: a
// quarter-size screenshot and a save thumbnail each show the frame's four quadrants in their own quadrants.
TEST_F(ScreenshotsTest, SmallerCapturesScaleTheWholeFrame) {
    struct SSeen {
        uint32_t backBufferWidth, backBufferHeight, viewportWidth, viewportHeight, surfaceWidth, surfaceHeight;
    };
    // Static, so that the hook below can reach it without a capture. It is cleared because a
    // repeated run in the same process would find the old entries.
    static std::vector<SSeen> seen;
    seen.clear();
    // Red on the left, blue on the right, with green in the bottom half.
    renderer->capturePassHook = [](CRenderer& r, uint32_t, uint32_t, uint32_t) {
        // Zeroed, so a missing back buffer is recorded as 0 x 0 and fails the size checks at the
        // end.
        gfx::SurfaceDesc desc{};
        if (r.heldBackBuffer) r.heldBackBuffer->GetDesc(&desc);
        seen.push_back(
            {r.backBufferWidth, r.backBufferHeight, r.viewportWidth, r.viewportHeight, desc.width, desc.height});
        gfx::LockedRect locked;
        if (!r.heldBackBuffer || !gfx::Succeeded(r.heldBackBuffer->LockRect(&locked, nullptr, 0))) return;
        for (uint32_t y = 0; y < desc.height; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch));
            for (uint32_t x = 0; x < desc.width; ++x) {
                row[x] = (x < desc.width / 2 ? 0xFFFF0000u : 0xFF0000FFu) | (y < desc.height / 2 ? 0u : 0x0000FF00u);
            }
        }
        r.heldBackBuffer->UnlockRect();
    };
    // Samples both sides of each middle line, for width 320 the columns 0, 159, 160 and 319.
    // Colours blended across the edge or a shifted frame would fail. The ASSERTs leave only this
    // lambda, not the test.
    auto expectQuadrants = [](const gfx::DecodedImage& image, uint32_t w, uint32_t h) {
        ASSERT_EQ(image.width, w);
        ASSERT_EQ(image.height, h);
        for (uint32_t y : {0u, h / 2 - 1, h / 2, h - 1}) {
            for (uint32_t x : {0u, w / 2 - 1, w / 2, w - 1}) {
                const uint32_t expected = (x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu) | (y < h / 2 ? 0u : 0x0000FF00u);
                EXPECT_EQ(Pixel(image, x, y), expected) << w << "x" << h << " at " << x << "," << y;
            }
        }
    };

    renderer->TakeScreenshot(320, 180, true, 0xFFF0, false, 1, 1);
    gfx::DecodedImage shot;
    ASSERT_TRUE(ReadShot("screen_00 0 0 0.png", &shot));
    expectQuadrants(shot, 320, 180);

    // 512 x 256 has other proportions than 640 x 360, so this also shows that the frame is
    // stretched to fit and not cropped.
    renderer->TakeScreenshot(512, 256, false, 0xFFF0, false, 1, 1);
    gfx::DecodedImage thumbnail;
    ASSERT_TRUE(
        gfx::GetImageCodec()->Decode(renderer->heldCapture.Data(), renderer->heldCapture.Count(), 0, &thumbnail));
    expectQuadrants(thumbnail, 512, 256);

    ASSERT_EQ(seen.size(), 2u);
    for (const SSeen& pass : seen) {
        EXPECT_EQ(pass.backBufferWidth, 640u);
        EXPECT_EQ(pass.backBufferHeight, 360u);
        EXPECT_EQ(pass.viewportWidth, 640u);
        EXPECT_EQ(pass.viewportHeight, 360u);
        EXPECT_EQ(pass.surfaceWidth, 640u);
        EXPECT_EQ(pass.surfaceHeight, 360u);
    }
}

TEST_F(ScreenshotsTest, CubeMapsAreNumberedInTheScreenshotsFolder) {
    m_folder.MakeFolder("data/screenshots");
    // Occupies number 00, so the two captures below must become 01 and 02.
    m_folder.WriteFile("data/screenshots/cube_00.dds", "x");
    renderer->CaptureCubeMap(16);
    renderer->CaptureCubeMap(16);
    const std::string bytes = m_folder.ReadFile("data/screenshots/cube_01.dds");
    gfx::ImageInfo info;
    ASSERT_TRUE(gfx::GetImageCodec()->GetInfo(bytes.data(), bytes.size(), &info));
    EXPECT_EQ(info.width, 16u);
    EXPECT_EQ(info.resourceType, uint32_t(gfx::RTYPE_CUBETEXTURE));
    EXPECT_FALSE(m_folder.ReadFile("data/screenshots/cube_02.dds").empty());
    EXPECT_EQ(ScreenshotsTestLocal::g_projections.size(), 24u);
    EXPECT_EQ(renderer->backBufferWidth, 640u);
}

TEST(CubeFaceMatricesTest, FacesWidenByTheTexelBorder) {
    float faces[6][16];
    BuildCubeFaceViewMatrices(faces, 0.0f, 0.0f, 0.0f, 50.0f, 512.0f, 512.0f);
    // Half of 512 is 256, and two texels less is 254. At distance 0.1 the half width is thus 0.1 *
    // 256 / 254, about 0.10079, so a face sees slightly past 45 degrees.
    const float g = 0.1f * 256.0f / 254.0f;
    // Face 0 looks along +x with its x axis along +z: a point at angle atan(g / 0.1) lands on the edge.
    const float p[4] = {1.0f, 0.0f, g / 0.1f, 1.0f};
    float clip[4] = {};
    // Row vector times matrix: p[r] is multiplied by row r, with the translation in the last row.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            clip[c] += p[r] * faces[0][r * 4 + c];
        }
    }
    EXPECT_NEAR(clip[0] / clip[3], 1.0f, 1e-5f);
    EXPECT_NEAR(clip[1] / clip[3], 0.0f, 1e-6f);
    // Needed beside the two quotients, since a point behind the viewer has a negative w and could
    // divide to the same values.
    EXPECT_GT(clip[3], 0.0f);
}
