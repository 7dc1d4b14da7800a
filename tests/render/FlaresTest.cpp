// Flares: occlusion fading, sprite sizes and corners, the flare items and buffer, and the fog setters.
#include <cmath>
#include <cstring>

#include "RecordingRendererFixture.h"
#include "render/Flares.h"

namespace FlaresTestLocal {

// Zeroing the whole record first leaves the fields not set below, such as fadeSpeed, additive and
// secondLayer, at 0. The tests then switch on just what they need.
RenderFlareRecord MakeFlare(int32_t occlusionSize, uint32_t texture, uint32_t key) {
    RenderFlareRecord r;
    std::memset(&r, 0, sizeof(r));
    r.position[2] = 0.5f;
    r.sizeX = r.sizeY = 1.0f;
    r.occlusionSize = occlusionSize;
    r.texture = texture;
    r.ownerKey = key;
    for (float& c : r.colour) {
        c = 1.0f;
    }
    return r;
}

class FlaresTest : public RecordingRendererFixture {
protected:
    // MakeRenderer has to come first, since the lines after it use the renderer it makes. The
    // frame time of 1/60 second is the one the fade expectations below are worked out with.
    void SetUp() override {
        MakeRenderer(200, 100);
        renderer->CreateOcclusionQueries();
        renderer->CreateFlareGeometry();
        renderer->frameCounter = 10;
        Frame()->realFrameTime = 1.0f / 60.0f;
    }
    // Keeps flareCounter in step with the vertices the flares will need: four for a sprite, and
    // four more for the test square when the flare has an occlusion size. A flare without a
    // texture adds none, because it is never drawn.
    void AddFlare(const RenderFlareRecord& record) {
        *Frame()->AddFlareRecord() = record;
        if (record.texture) {
            Frame()->flareCounter += record.occlusionSize ? 8 : 4;
        }
    }
};

}  // namespace FlaresTestLocal

using FlaresTestLocal::FlaresTest;

TEST(FlareGeometryTest, LeastAlignedAxisAndSpriteSize) {
    // The expected vector is the cross product of v and the axis of its smallest component: (3, 1,
    // 2) x (0, 1, 0) = (-2, 0, 3). The three-way tie in (1, 1, 1) goes to the z axis.
    const struct {
        float v[3];
        float expected[3];
    } axes[] = {{{1, 1, 1}, {1, -1, 0}}, {{0, 5, 5}, {0, 5, -5}}, {{3, 1, 2}, {-2, 0, 3}}};
    for (const auto& c : axes) {
        float out[3];
        GetLeastAlignedAxis(c.v, out);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(out[i], c.expected[i]);
        }
    }
    // Size 1 spans 100 pixels at 1080 lines and 200 at 2160, in both directions.
    const struct { float w, h, pixels; } screens[] = {{1920, 1080, 100}, {3840, 2160, 200}, {1280, 1080, 100}};
    // Corners are in clip space, where the screen is 2 units wide and high, so half the difference
    // times the screen size gives pixels. The 1280 x 1080 case still gives 100, which shows that
    // the height alone sets the scale.
    for (const auto& s : screens) {
        float corners[4][4];
        ComputeSpriteTransform2D(s.h, s.w, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 1.0f, corners);
        EXPECT_NEAR((corners[0][0] - corners[2][0]) / 2.0f * s.w, s.pixels, 1e-3f);
        EXPECT_NEAR((corners[1][1] - corners[0][1]) / 2.0f * s.h, s.pixels, 1e-3f);
        EXPECT_EQ(corners[3][3], 0.0f);
    }
    // 1.2 is clamped to 255, 0.5 * 255 = 127.5 rounds up to 128 (0x80), -1 is clamped to 0, and
    // the alpha byte is filled with 0xFF.
    EXPECT_EQ(PackFogColour(1.2f, 0.5f, -1.0f), 0xFFFF8000u);
}

TEST_F(FlaresTest, OcclusionFadeFollowsThePixelRatio) {
    RenderFlareRecord flare = FlaresTestLocal::MakeFlare(16, 5, 77);
    const float q[3] = {0.0f, 0.0f, 0.5f};
    // A flare of size 16 covers 16 * 16 = 256 pixels, so 128 passing pixels give a target of 0.5.
    // One step moves the fade by 1 - base^(500 * frame time), with base 0.9999 at fade speed 0 and
    // 0.5 at speed 10. At speed 10 that is 1 - 0.5^8.33, about 0.997, so half coverage reaches
    // about 0.498.
    const struct {
        float fadeSpeed;
        uint32_t pixels;
        float expected;
    } cases[] = {
        {0.0f, 128, (1.0f - std::pow(0.9999f, 500.0f / 60.0f)) * 0.5f},
        {10.0f, 128, (1.0f - std::pow(0.5f, 500.0f / 60.0f)) * 0.5f},
        {10.0f, 1000, 1.0f - std::pow(0.5f, 500.0f / 60.0f)},  // more than the square counts as all
    };
    for (const auto& c : cases) {
        flare.fadeSpeed = c.fadeSpeed;
        // A key not used before gets a slot of its own, so no fade is carried over from the
        // previous case.
        flare.ownerKey += 1;
        uint32_t cursor = 0;
        Frame()->items.Clear();
        renderer->geometryTable[renderer->flareGeometry].AllocVertices(16, nullptr);
        EXPECT_EQ(renderer->UpdateFlareOcclusion(flare, q, &cursor), 0.0f);  // a new slot starts at 0
        // The same key finds the slot that the call above made. Writing the result by hand plays
        // the part of the GPU's pixel count, which the second update then reads.
        OcclusionQuerySlot* slot = renderer->AcquireOcclusionQuery(flare.ownerKey);
        slot->query->result = c.pixels;
        EXPECT_NEAR(renderer->UpdateFlareOcclusion(flare, q, &cursor), c.expected, 1e-6f) << c.fadeSpeed;
        EXPECT_EQ(cursor, 8u);
        // Item 1 belongs to the second update. Its square follows the four vertices of the first,
        // hence firstVertex 4 and a cursor of 8.
        const RenderItem& test = Frame()->items[1];
        EXPECT_EQ(test.list, 12u);
        EXPECT_EQ(test.query, slot->query);
        EXPECT_EQ(test.firstVertex, 4u);
        EXPECT_EQ(test.geometry, renderer->flareGeometry);
        EXPECT_EQ(test.raster.cullMode, 0);
    }
    // With no occlusion size there is nothing to test: the flare is fully visible at once and
    // takes no vertices.
    flare.occlusionSize = 0;
    uint32_t cursor = 0;
    EXPECT_EQ(renderer->UpdateFlareOcclusion(flare, q, &cursor), 1.0f);
    EXPECT_EQ(cursor, 0u);
}

TEST_F(FlaresTest, BeyondTheQueryPoolFlaresAreInvisible) {
    const float q[3] = {0.0f, 0.0f, 0.5f};
    renderer->geometryTable[renderer->flareGeometry].AllocVertices(4 * 201, nullptr);
    uint32_t cursor = 0;
    // Each distinct key takes one slot, so this loop uses up the whole pool.
    for (uint32_t key = 0; key < kOcclusionQueryCount; ++key) {
        RenderFlareRecord flare = FlaresTestLocal::MakeFlare(16, 5, key);
        renderer->UpdateFlareOcclusion(flare, q, &cursor);
    }
    RenderFlareRecord extra = FlaresTestLocal::MakeFlare(16, 5, 999);
    // The flare that finds no free slot must report 0 and also add no test item, as it has no
    // query to put in one.
    const uint32_t before = Frame()->items.Count();
    EXPECT_EQ(renderer->UpdateFlareOcclusion(extra, q, &cursor), 0.0f);
    EXPECT_EQ(Frame()->items.Count(), before);
}

TEST_F(FlaresTest, DrawFlaresBuildsSpritesAndSkipsWhatCannotDraw) {
    // The flare with additive, shaderParam and secondLayer set picks entry 67 and the plain one
    // entry 0. The made-up ids 33 and 44 show further down which entry each item used.
    renderer->flareShaders[1 + 2 + 64] = 33;
    renderer->flareShaders[0] = 44;
    RenderFlareRecord screen = FlaresTestLocal::MakeFlare(16, 5, 1);
    screen.additive = 1;
    screen.shaderParam = 0.5f;
    screen.secondLayer = 1;
    AddFlare(FlaresTestLocal::MakeFlare(16, 0, 2));  // texture 0: skipped entirely
    AddFlare(screen);
    AddFlare(FlaresTestLocal::MakeFlare(0, 6, 3));
    renderer->DrawFlares();
    EXPECT_EQ(Frame()->flares.Count(), 0u);
    ASSERT_EQ(Frame()->items.Count(), 3u);
    // Item 0 is the occlusion square of the screen flare with vertices 0 to 3, item 1 its sprite
    // from vertex 4, and item 2 the billboard from vertex 8. Had the flare without a texture taken
    // any vertices, these starts would be shifted.
    const RenderItem& sprite = Frame()->items[1];
    EXPECT_EQ(sprite.list, 18u);
    EXPECT_EQ(sprite.shader, 33u);
    EXPECT_EQ(sprite.layerMask, 2u);
    EXPECT_EQ(sprite.raster.blendMode, 1);
    EXPECT_EQ(sprite.flags, uint32_t(RenderItem::FLAG_CULL));
    EXPECT_EQ(sprite.firstVertex, 4u);
    EXPECT_NE(sprite.pixelConstants, 0u);
    const RenderItem& billboard = Frame()->items[2];
    EXPECT_EQ(billboard.list, 13u);
    EXPECT_EQ(billboard.shader, 44u);
    EXPECT_EQ(billboard.textures[0], 6u);
    EXPECT_EQ(billboard.firstVertex, 8u);
    // The size of 1 reaches one unit to each side of the centre, so the box is 2 deep.
    EXPECT_FLOAT_EQ(billboard.boundsMax[2] - billboard.boundsMin[2], 2.0f);
    // The vertices just written are the ones drawn: the buffer swapped its arrays.
    const GeometryBuffer& buffer = renderer->geometryTable[renderer->flareGeometry];
    // Three squares of four vertices, at 32 bytes a vertex.
    EXPECT_EQ(buffer.drawVertices->size, 12u * 32u);
    EXPECT_EQ(buffer.buildVertices->size, 0u);

    // A frame whose flares would not fit the buffer draws none.
    Frame()->items.Clear();
    AddFlare(FlaresTestLocal::MakeFlare(0, 6, 4));
    // Overrides the count made by AddFlare. 6144 vertices of 32 bytes are 196608 bytes, and this
    // count is already refused. The flare list is still emptied, so the refused flares do not pile
    // up into the next frame.
    Frame()->flareCounter = 196608 / 32;
    renderer->DrawFlares();
    EXPECT_EQ(Frame()->items.Count(), 0u);
    EXPECT_EQ(Frame()->flares.Count(), 0u);
}

TEST_F(FlaresTest, FogSettersKeepEightBitColours) {
    renderer->SetFogProperties(PackFogColour(1.2f, 0.5f, 0.0f), 20.0f, 0.5f, 0.7f);
    // A reference into the writing frame, so the second setter's values show through it as well.
    const RenderFogParameters& fog = renderer->GetWritingFrameState()->fog;
    EXPECT_EQ(fog.colour[0], 1.0f);
    // The colour has been through a byte: 0.5 becomes 128, which reads back as about 0.502.
    EXPECT_FLOAT_EQ(fog.colour[1], 128.0f / 255.0f);
    EXPECT_EQ(fog.colour[3], 1.0f);
    EXPECT_EQ(fog.start, 20.0f);
    renderer->SetFogHeightProperties(PackFogColour(0, 0, 1), PackFogColour(1, 0, 0), 1, 2, 3, 4, 0.25f);
    EXPECT_EQ(fog.colourA[2], 1.0f);
    EXPECT_EQ(fog.colourB[0], 1.0f);
    EXPECT_EQ(fog.falloffB, 4.0f);
    EXPECT_EQ(fog.limitB, 0.25f);
    // A renderer whose setters were never called already has usable fog values.
    CRenderer fresh;
    EXPECT_EQ(fresh.GetWritingFrameState()->fog.start, 10.0f);
    EXPECT_EQ(fresh.GetWritingFrameState()->fog.limit, 0.8f);
}

TEST_F(FlaresTest, FogTravelsWithTheFrames) {
    // With a render thread: the frame handed over draws with the fog it was ended with, and each flip keeps the
    // fog for the next frame to write.
    renderer->threaded = 1;
    renderer->SetFogProperties(PackFogColour(1, 1, 1), 20.0f, 0.5f, 0.7f);
    renderer->FlipFrameState();
    EXPECT_EQ(renderer->GetDrawingFrameState()->fog.start, 20.0f);
    EXPECT_EQ(renderer->GetWritingFrameState()->fog.start, 20.0f);
    // Changes the writing frame alone; the frame already handed over must keep its 20 until the
    // next flip.
    renderer->SetFogProperties(PackFogColour(1, 1, 1), 30.0f, 0.5f, 0.7f);
    EXPECT_EQ(renderer->GetDrawingFrameState()->fog.start, 20.0f);
    renderer->FlipFrameState();
    EXPECT_EQ(renderer->GetDrawingFrameState()->fog.start, 30.0f);
    EXPECT_EQ(renderer->GetWritingFrameState()->fog.start, 30.0f);
    // The fixture's tear-down should find the renderer as it was set up: without a thread and on
    // frame 0.
    renderer->threaded = 0;
    renderer->frameIndex = 0;
}
