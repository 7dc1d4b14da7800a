// The shadow maps' frame-to-frame cache: what it keeps, what it draws again, and the casters' footprints.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/ShadowMapCache.h"

namespace ShadowMapCacheTestLocal {

// Two 100 x 100 viewports side by side; x and y in [-1, 1] fill each (w = 1).
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

ShadowMapViewport Viewport(uint32_t index) {
    ShadowMapViewport v;
    v.x = index * 100;
    v.width = 100;
    v.height = 100;
    v.worldToClip = kIdentity;
    v.layerBit = 1u << index;
    return v;
}

RenderItem Caster(float x, float y, float half, uint32_t layers = 3) {
    RenderItem item;
    item.flags = RenderItem::FLAG_CULL;
    item.layerMask = layers;
    item.boundsMin[0] = x - half;
    item.boundsMin[1] = y - half;
    item.boundsMin[2] = 0.0f;
    item.boundsMax[0] = x + half;
    item.boundsMax[1] = y + half;
    item.boundsMax[2] = 0.0f;
    return item;
}

struct Frame {
    std::vector<RenderItem> items;
    std::vector<uint64_t> hashes;
};

class ShadowMapCacheTest : public ::testing::Test {
protected:
    // One frame through the cache: true when the whole map is drawn.
    bool Update(const Frame& frame, uint64_t passKey = 7) {
        std::vector<const RenderItem*> items;
        for (const RenderItem& item : frame.items) items.push_back(&item);
        return cache.Update(passKey, viewports, 2, frame.hashes.data(), items.data(), uint32_t(items.size()), dirty);
    }
    CShadowMapCache cache;
    ShadowMapViewport viewports[2] = {Viewport(0), Viewport(1)};
    ShadowMapRect dirty[2];
};

void ExpectRect(const ShadowMapRect& r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

}  // namespace ShadowMapCacheTestLocal

using ShadowMapCacheTestLocal::Caster;
using ShadowMapCacheTestLocal::ExpectRect;
using ShadowMapCacheTestLocal::ShadowMapCacheTest;

TEST_F(ShadowMapCacheTest, AnUnchangedMapIsKeptAndAChangedPassDrawsItWhole) {
    ShadowMapCacheTestLocal::Frame frame{{Caster(0.0f, 0.0f, 0.1f), Caster(0.5f, 0.5f, 0.1f)}, {11, 22}};
    EXPECT_TRUE(Update(frame)) << "a new cache holds nothing";
    EXPECT_FALSE(Update(frame));
    EXPECT_TRUE(dirty[0].Empty());
    EXPECT_TRUE(dirty[1].Empty());
    // The same casters in another order are the same map.
    ShadowMapCacheTestLocal::Frame swapped{{frame.items[1], frame.items[0]}, {22, 11}};
    EXPECT_FALSE(Update(swapped));
    EXPECT_TRUE(dirty[0].Empty());
    EXPECT_TRUE(Update(frame, 8)) << "another pass key";
    EXPECT_FALSE(Update(frame, 8));
    cache.Invalidate();
    EXPECT_TRUE(Update(frame, 8));
}

TEST_F(ShadowMapCacheTest, AMovedCasterDirtiesItsOldAndNewFootprintsInItsViewportsOnly) {
    ShadowMapCacheTestLocal::Frame frame{{Caster(0.0f, 0.0f, 0.1f, 1), Caster(0.5f, 0.5f, 0.1f, 3)}, {11, 22}};
    Update(frame);
    // The first caster, drawn in viewport 0 only, moves right by 0.2 (10 pixels).
    frame.items[0] = Caster(0.2f, 0.0f, 0.1f, 1);
    frame.hashes[0] = 12;
    EXPECT_FALSE(Update(frame));
    // Box [-0.11, 0.11] (5% margin) then [0.09, 0.31]: pixels 44.5..65.5 wide, two texels more on each side.
    ExpectRect(dirty[0], 42, 42, 68, 58);
    EXPECT_TRUE(dirty[1].Empty());

    // A caster that goes and one that comes dirty their own footprints, in every viewport they are drawn in.
    frame.items[1] = Caster(-0.5f, -0.5f, 0.1f, 3);
    frame.hashes[1] = 33;
    EXPECT_FALSE(Update(frame));
    ExpectRect(dirty[0], 17, 17, 83, 83);
    ExpectRect(dirty[1], 117, 17, 183, 83);
}

TEST_F(ShadowMapCacheTest, FootprintsCoverThePushAndFallBackToTheWholeViewport) {
    ShadowMapViewport v = ShadowMapCacheTestLocal::Viewport(1);
    ExpectRect(CShadowMapCache::Footprint(v, Caster(0.0f, 0.0f, 0.1f)), 142, 42, 158, 58);
    // Drawn elsewhere: nothing here, unless the viewport draws every caster.
    EXPECT_TRUE(CShadowMapCache::Footprint(v, Caster(0.0f, 0.0f, 0.1f, 1)).Empty());
    v.layerBit = 0xFFFFFFFFu;
    EXPECT_FALSE(CShadowMapCache::Footprint(v, Caster(0.0f, 0.0f, 0.1f, 0)).Empty());
    // Pushed 0.5 along x: the footprint reaches 25 pixels further right.
    v.push[0] = 0.5f;
    ExpectRect(CShadowMapCache::Footprint(v, Caster(0.0f, 0.0f, 0.1f)), 142, 42, 183, 58);
    v.push[0] = 0.0f;
    // Clamped to the viewport.
    ExpectRect(CShadowMapCache::Footprint(v, Caster(0.9f, 0.0f, 0.5f)), 165, 20, 200, 80);

    RenderItem unbounded = Caster(0.0f, 0.0f, 0.1f);
    unbounded.flags = 0;
    ExpectRect(CShadowMapCache::Footprint(v, unbounded), 100, 0, 200, 100);
    // A box reaching behind a perspective projection's eye (w = -z) has no footprint of its own.
    const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
    v.worldToClip = perspective;
    RenderItem behind = Caster(0.0f, 0.0f, 0.1f);
    behind.boundsMin[2] = -2.0f;
    behind.boundsMax[2] = 0.5f;
    ExpectRect(CShadowMapCache::Footprint(v, behind), 100, 0, 200, 100);
    behind.boundsMax[2] = -1.0f;
    EXPECT_LT(CShadowMapCache::Footprint(v, behind).right, 200);
}

TEST_F(ShadowMapCacheTest, AViewportThatMovesDrawsTheMapWholeAndTheFootprintsFollowIt) {
    ShadowMapCacheTestLocal::Frame frame{{Caster(0.0f, 0.0f, 0.1f, 1)}, {11}};
    Update(frame);
    // Viewport 0's matrix moves it 0.4 (20 pixels) to the right under the same pass key: the map is drawn whole,
    // and once the caster changes the footprint it leaves is the one in the moved viewport.
    const float shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.4f, 0, 0, 1};
    viewports[0].worldToClip = shifted;
    EXPECT_TRUE(Update(frame));
    EXPECT_FALSE(Update(frame));
    frame.hashes[0] = 12;
    frame.items[0] = Caster(0.0f, 0.5f, 0.1f, 1);
    EXPECT_FALSE(Update(frame));
    ExpectRect(dirty[0], 62, 17, 78, 58);
    // So does a viewport's push.
    viewports[1].push[2] = 0.5f;
    EXPECT_TRUE(Update(frame));

    // A pass drawn whole takes its casters' footprints for the next frame's comparison.
    EXPECT_TRUE(Update(frame, 9));
    frame.hashes[0] = 13;
    frame.items[0] = Caster(-0.5f, 0.5f, 0.1f, 1);
    EXPECT_FALSE(Update(frame, 9));
    ExpectRect(dirty[0], 37, 17, 78, 33);
}

TEST(ShadowMapCacheHash, EveryByteAndTheLengthCount) {
    const uint8_t bytes[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    const uint64_t whole = CShadowMapCache::Hash(bytes, sizeof(bytes));
    for (size_t i = 0; i < sizeof(bytes); ++i) {
        uint8_t changed[19];
        std::memcpy(changed, bytes, sizeof(bytes));
        changed[i] ^= 0x80;
        EXPECT_NE(CShadowMapCache::Hash(changed, sizeof(changed)), whole) << "byte " << i;
    }
    // Pieces hashed in turn, and trailing zero bytes, are told apart from other splits.
    EXPECT_EQ(CShadowMapCache::Hash(bytes + 8, 11, CShadowMapCache::Hash(bytes, 8)), whole);
    const uint8_t zeros[9] = {};
    EXPECT_NE(CShadowMapCache::Hash(zeros, 9), CShadowMapCache::Hash(zeros, 8));
    EXPECT_NE(CShadowMapCache::Hash(zeros, 3), CShadowMapCache::Hash(zeros, 2));
    EXPECT_NE(CShadowMapCache::Hash(zeros, 0), CShadowMapCache::Hash(zeros, 1));
}
