// Render items, raster and sampler words, and the appends and clearing of a frame state.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "render/RenderFrameState.h"

// A new item's bounds are inside out, minimum at FLT_MAX and maximum at -FLT_MAX, so merging a
// first point by min and max gives exactly that point.
TEST(RenderItemTest, StartValues) {
    const RenderItem item;
    EXPECT_EQ(item.boundsMin[0], FLT_MAX);
    EXPECT_EQ(item.boundsMax[2], -FLT_MAX);
    EXPECT_EQ(item.sortOffset, 0.0f);
    EXPECT_EQ(item.layerMask, 1u);
    EXPECT_EQ(item.firstInstance, 0u);
    EXPECT_EQ(item.instanceCount, 0u);
    EXPECT_EQ(item.instanceGeometry, 0u);
    EXPECT_EQ(item.animatixSurface, 0u);
    EXPECT_EQ(item.flags, 0u);
    EXPECT_EQ(item.vertexConstants, 0u);
    EXPECT_EQ(item.pixelConstants, 0u);
    EXPECT_EQ(item.query, nullptr);
    EXPECT_EQ(item.raster.cullMode, 1);
    EXPECT_EQ(item.raster.stencilPassOp, 1);
    EXPECT_EQ(item.raster.blendMode, 0);
    // Just these two bits are pinned; masking leaves the other flag bits free to start with a
    // different value.
    EXPECT_EQ(item.raster.flags & (RasterState::FLAG_SCISSOR | RasterState::FLAG_BLEND), 0);
}

// The word packs six signed 4-bit fields into its low 24 bits. SetDefault rewrites those and keeps
// bits 24 to 31, so 0xAB000000 becomes 0xAB222111.
TEST(SamplerStateTest, DefaultKeepsTheTopByteAndKeywordsMatchExactly) {
    SamplerState word(0xAB000000u);
    word.SetDefault();
    EXPECT_EQ(word.word, 0xAB222111u);
    EXPECT_EQ(word.GetField(SamplerState::MIP_FILTER), 2);
    // -1 is stored as the nibble 0xF, and GetField must sign-extend it, or it would read back as
    // 15.
    word.SetField(SamplerState::ADDRESS_V, -1);
    EXPECT_EQ(word.GetField(SamplerState::ADDRESS_V), -1) << "fields are signed 4-bit values";

    // Every text goes through both parsers. A word that a parser does not know gives its fallback,
    // 2 for filters and 1 for addresses, so Mirror reads as filter 2 and address 2. Case and a
    // trailing space count as differences.
    const struct {
        const char* text;
        int32_t filter;
        int32_t address;
    } cases[] = {
        {"None", 0, 1},   {"Point", 1, 1}, {"Linear", 2, 1}, {"Anisotropic", 3, 1},
        {"linear", 2, 1}, {"Wrap", 2, 1},  {"Mirror", 2, 2}, {"Clamp", 2, 3},
        {"clamp", 2, 1},  {"", 2, 1},      {"Clamp ", 2, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SamplerState::ParseFilterKeyword(String(c.text)), c.filter) << c.text;
        EXPECT_EQ(SamplerState::ParseAddressKeyword(String(c.text)), c.address) << c.text;
    }
}

TEST(RenderFrameStateTest, ConstantListsReadBackInOrderAndAnItemWithoutConstantsReadsTheEmptyList) {
    RenderFrameState frame;
    RenderItem* plain = frame.AddRenderItem();
    EXPECT_EQ(frame.constantLists[plain->vertexConstants], 0u) << "the empty list";
    EXPECT_EQ(frame.constantLists[plain->pixelConstants], 0u);

    const RenderFloat4 a[2] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}};
    const RenderFloat4 b[1] = {{{9, 10, 11, 12}}};
    const RenderFloat4 c[1] = {{{13, 14, 15, 16}}};
    // AddConstantBlock puts the values into the shared pool and returns the index of a block
    // holding the register, the count and the first pool position.
    const uint32_t blockA = frame.AddConstantBlock(28, a, 2);
    const uint32_t blockB = frame.AddConstantBlock(4, b, 1);
    const uint32_t blockC = frame.AddConstantBlock(60, c, 1);
    RenderItem* item = frame.AddRenderItem();
    // An item refers to its list by the start position, so the count has to be taken before the
    // first push. Taken later, it would skip entries.
    item->vertexConstants = frame.constantLists.Count();
    frame.PushConstantListEntry(blockA);
    frame.PushConstantListEntry(blockB);
    frame.EndVertexConstantList();
    item->pixelConstants = frame.constantLists.Count();
    frame.PushConstantListEntry(blockC);
    frame.EndPixelConstantList();

    std::vector<float> vertexValues;
    std::vector<uint32_t> vertexRegisters;
    // A list is a run of block indices closed by 0, which works because block 0 is reserved and no
    // added block gets that index. Here the walk visits registers 28 and 4 and collects the first
    // components 1, 5 and 9.
    for (uint32_t i = item->vertexConstants; frame.constantLists[i] != 0; ++i) {
        const RenderConstantBlock& block = frame.constantBlocks[frame.constantLists[i]];
        vertexRegisters.push_back(block.registerIndex);
        for (uint32_t k = 0; k < block.count; ++k) {
            vertexValues.push_back(frame.constantPool[block.first + k].v[0]);
        }
    }
    EXPECT_EQ(vertexRegisters, (std::vector<uint32_t>{28, 4}));
    EXPECT_EQ(vertexValues, (std::vector<float>{1, 5, 9}));
    const RenderConstantBlock& pixel = frame.constantBlocks[frame.constantLists[item->pixelConstants]];
    EXPECT_EQ(pixel.registerIndex, 60u);
    EXPECT_EQ(frame.constantPool[pixel.first].v[3], 16.0f);
    EXPECT_EQ(frame.constantLists[item->pixelConstants + 1], 0u);
}

// Equal frames are told apart by their bytes: appended items carry every byte of their source, padding
// included, also after the array has grown under them.
TEST(RenderFrameStateTest, AppendedItemsAreByteCopiesOfTheStartItemOrTheirSource) {
    RenderFrameState frame;
    RenderItem source;
    // Filling the whole object, padding too, makes a member-by-member copy show up in the memcmp
    // below.
    std::memset(static_cast<void*>(&source), 0xA5, sizeof source);
    source.shader = 7;
    // The fill pattern is not a usable address, so the pointer is put back to null.
    source.query = nullptr;
    frame.AddRenderItem(source);
    // With growth to 2n + 2 the capacity runs 2, 6, 14, 30, 62, 126, so the first item is moved
    // several times before it is compared.
    for (int i = 0; i < 100; ++i) {
        frame.AddRenderItem();
    }
    const RenderItem start;
    ASSERT_EQ(frame.items.Count(), 101u);
    EXPECT_EQ(std::memcmp(&frame.items[0], &source, sizeof source), 0);
    // This compares padding as well, so it holds only if a start item has fixed values in its
    // padding bytes.
    EXPECT_EQ(std::memcmp(&frame.items[100], &start, sizeof start), 0);
}

TEST(RenderFrameStateTest, AppendsGrowAsSpecifiedAndPayloadsLocateTheirValues) {
    RenderFrameState frame;
    // 99 is not a possible answer here, so the 0 below must have been written by the call.
    uint32_t index = 99;
    frame.AddLightRecord(&index);
    EXPECT_EQ(index, 0u);
    frame.AddLightRecord(&index);
    frame.AddLightRecord(&index);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(frame.lights.Capacity(), 3u) << "records grow by exactly one";
    for (int i = 0; i < 3; ++i) {
        frame.AddRenderItem();
    }
    EXPECT_EQ(frame.items.Capacity(), 6u) << "items grow to 2n + 2";

    uint32_t surface = 0;
    frame.AddAnimatixSurface(&surface);
    frame.AddAnimatixSurface(&surface);
    EXPECT_EQ(surface, 2u) << "1-based";

    uint32_t values[17];
    for (uint32_t i = 0; i < 17; ++i) {
        values[i] = 100 + i;
    }
    RenderCommand first{7, 0, 0, 0, 0, 0};
    RenderCommand second{7, 0, 0, 0, 0, 0};
    // The append fills in the command's offset and size. 17 words of 4 bytes are 68 bytes, so the
    // second payload starts at 68 and both together take 136.
    frame.AddCommandPayload(values, first);
    frame.AddCommandPayload(values, second);
    EXPECT_EQ(first.payloadOffset, 0u);
    EXPECT_EQ(second.payloadOffset, 68u);
    EXPECT_EQ(second.payloadSize, 68u);
    EXPECT_EQ(frame.commandPayload.Capacity(), 136u) << "the payload grows to exactly its size";
    uint32_t last = 0;
    // The payload is raw bytes, so the word is copied out. Word 16 of the second payload lies at
    // byte 68 + 64 = 132 and holds 100 + 16 = 116.
    std::memcpy(&last, frame.commandPayload.Data() + second.payloadOffset + 16 * 4, 4);
    EXPECT_EQ(last, 116u);
}

TEST(RenderFrameStateTest, ClearKeepsQuitTheFirstEntriesAndCapacity) {
    RenderFrameState frame;
    const RenderFloat4 v[1] = {{{1, 1, 1, 1}}};
    frame.AddConstantBlock(0, v, 1);
    frame.PushConstantListEntry(1);
    frame.EndVertexConstantList();
    frame.AddRenderItem();
    frame.commands.Add(RenderCommand{1, 2, 0, 0, 0, 0});
    frame.particleCounter = 5;
    frame.lightCounter = 3;
    frame.quit = 1;
    frame.modeChangeRequested = 1;
    frame.Clear();
    EXPECT_EQ(frame.items.Count(), 0u);
    EXPECT_GT(frame.items.Capacity(), 0u);
    // Clear must leave entry 0 in the blocks and in the lists: index 0 stands for the empty list,
    // and a fresh item points there.
    EXPECT_EQ(frame.constantBlocks.Count(), 1u);
    EXPECT_EQ(frame.constantBlocks[0].count, 0u);
    EXPECT_EQ(frame.constantLists.Count(), 1u);
    EXPECT_EQ(frame.constantLists[0], 0u);
    EXPECT_EQ(frame.constantPool.Count(), 0u);
    EXPECT_EQ(frame.commands.Count(), 0u);
    EXPECT_EQ(frame.particleCounter, 0u);
    EXPECT_EQ(frame.lightCounter, 0u);
    EXPECT_EQ(frame.modeChangeRequested, 0);
    EXPECT_EQ(frame.quit, 1) << "quit survives the flip";
}
