// The renderer's construction, records, queries and the headless start-up with an inline end of frame.
#include <gtest/gtest.h>

#include <memory>

#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"

// Each table starts with one entry, so handle 0 refers to something valid before anything is
// registered.
TEST(RendererCoreTest, ConstructionMakesDefaultEntriesAndParameterDefaults) {
    auto renderer = std::make_unique<CRenderer>();
    EXPECT_EQ(renderer->geometryTable.Count(), 1u);
    EXPECT_EQ(renderer->textureTable.Count(), 1u);
    EXPECT_EQ(renderer->shaderTable.Count(), 1u);
    // The tables reserve their room up front, so appends up to these sizes move no entries.
    EXPECT_EQ(renderer->geometryTable.Capacity(), 2048u);
    EXPECT_EQ(renderer->shaderTable.Capacity(), 10000u);
    EXPECT_EQ(renderer->textureTable.Capacity(), 8192u);
    const TextureSlot& slot = renderer->textureTable[0];
    EXPECT_EQ(slot.renderTarget, 22);
    EXPECT_TRUE(slot.streamable);
    EXPECT_TRUE(slot.inUse);
    // The sampler word is compared without its top byte, which is not part of the defaults.
    EXPECT_EQ(renderer->shaderTable[0].samplerStates[10].word & 0xFFFFFFu, 0x222111u);
    EXPECT_EQ(renderer->renderTargets[21].usage, uint32_t(gfx::USAGE_RENDERTARGET));
    ASSERT_NE(renderer->stateCache, nullptr);
    EXPECT_EQ(renderer->stateCache->instanceCount, 0u);
    EXPECT_FLOAT_EQ(renderer->vignette.a, 0.6f);
    EXPECT_FLOAT_EQ(renderer->noise.b, 1.0f);
    EXPECT_FLOAT_EQ(renderer->moodColorParams[3], 300.0f);
    // Every frame state needs its reserved block and list entry from the start, because items
    // without constants point at index 0.
    for (const RenderFrameState& frame : renderer->frameStates) {
        EXPECT_EQ(frame.constantBlocks.Count(), 1u);
        EXPECT_EQ(frame.constantLists.Count(), 1u);
    }

    renderer->SetVignetteProperties(0.1f, 0.2f, true);
    renderer->SetMoodColor(true, Vec4{1, 2, 3, 4}, Vec4{5, 6, 7, 8});
    renderer->SetMoodColorParams(9, 8, 7, 6);
    EXPECT_EQ(renderer->vignette.enable, 1);
    // The two vectors are stored one after the other as eight floats, so index 7 is the last
    // component of the second.
    EXPECT_FLOAT_EQ(renderer->moodColor.values[7], 8.0f);
    EXPECT_FLOAT_EQ(renderer->moodColorParams[0], 9.0f);
}

TEST(RendererCoreTest, WritingAndDrawingStatesDifferOnlyWhenThreaded) {
    auto renderer = std::make_unique<CRenderer>();
    EXPECT_EQ(renderer->GetWritingFrameState(), renderer->GetDrawingFrameState());
    // Setting the flag directly starts no thread, so the flip below can be checked step by step
    // from here.
    renderer->threaded = 1;
    EXPECT_NE(renderer->GetWritingFrameState(), renderer->GetDrawingFrameState());
    RenderFrameState* writing = renderer->GetWritingFrameState();
    // The item marks the state being written, so it can be recognised after the flip has made that
    // state the drawn one.
    renderer->AddRenderItem();
    renderer->FlipFrameState();
    EXPECT_EQ(renderer->GetDrawingFrameState(), writing) << "the finished frame is drawn next";
    EXPECT_EQ(renderer->GetDrawingFrameState()->items.Count(), 1u);
    EXPECT_EQ(renderer->frameCounter, 1u);
}

TEST(RendererCoreTest, GeometryBufferArraysSwapAndClear) {
    GeometryBuffer buffer;
    ASSERT_NE(buffer.drawVertices, nullptr);
    ASSERT_NE(buffer.buildVertices, nullptr);
    GeometryByteArray* draw = buffer.drawVertices;
    GeometryByteArray* build = buffer.buildVertices;
    // The size is set by hand, so the swap has 64 bytes to move to the draw side.
    build->size = 64;
    buffer.builtVertexCount = 2;
    buffer.name = String("meshes\\a.qlm");
    GeometryBuffer entry;
    // The entry's own arrays go first, because Assign replaces its pointers with those of the
    // buffer and would otherwise leak them.
    entry.FreeMemory();
    entry.Assign(buffer);
    EXPECT_EQ(entry.buildVertices, build) << "the arrays are shared";
    EXPECT_EQ(entry.name, String("meshes\\a.qlm"));
    // The filled array becomes the drawn one. The old drawn array is emptied for the next build,
    // and the built vertex count starts again at 0.
    entry.SwapArrays();
    EXPECT_EQ(entry.drawVertices, build);
    EXPECT_EQ(entry.buildVertices, draw);
    EXPECT_EQ(entry.buildVertices->size, 0u);
    EXPECT_EQ(entry.builtVertexCount, 0u);
    EXPECT_EQ(build->size, 64u) << "the drawn array keeps its bytes";
    // Both objects point at the same two arrays, so they are freed through one of them and not a
    // second time.
    entry.FreeMemory();
}

TEST(RendererCoreTest, GpuQueryMovesThroughItsStates) {
    gfx::RecordingSystem system;
    gfx::PresentParameters pp;
    gfx::IDevice* device = nullptr;
    ASSERT_EQ(system.CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &device), gfx::kOk);
    auto* recording = static_cast<gfx::RecordingDevice*>(device);
    // The device is scripted to answer 17 after one pending poll.
    recording->SetQueryAnswer(17, 1);
    GpuQuery query;
    ASSERT_TRUE(query.Create(device, gfx::QUERY_OCCLUSION));
    query.End();
    EXPECT_EQ(query.state, GpuQuery::IDLE) << "End only ends a begun query";
    query.Begin();
    EXPECT_EQ(query.state, GpuQuery::BEGUN);
    query.End();
    EXPECT_EQ(query.state, GpuQuery::ISSUED);
    // Poll does not block. While the answer is pending it returns the last known one, here the
    // starting 0, and the query stays ISSUED so a later call can ask again.
    EXPECT_EQ(query.Poll(), 0u) << "pending: the previous answer";
    EXPECT_EQ(query.state, GpuQuery::ISSUED);
    EXPECT_EQ(query.Poll(), 17u);
    EXPECT_EQ(query.state, GpuQuery::IDLE);
    // An end issued without a begin can be waited on too, and Wait returns with the query IDLE and
    // ready for use.
    query.IssueEnd();
    query.Wait();
    EXPECT_EQ(query.state, GpuQuery::IDLE);
    query.ReleaseQuery();
    device->Release();
}

TEST(RendererCoreTest, ShaderObjectFindsConstantsByName) {
    CShaderObject shader;
    Vec4 value{9, 9, 9, 9};
    uint32_t reg = 99;
    EXPECT_FALSE(shader.FindPixelConstant(String("tint"), &value, &reg));
    CShaderObject::CConstantDesc desc;
    desc.registerIndex = 7;
    desc.defaultValue = Vec4{1, 2, 3, 0};
    shader.psConstantMap.Set(String("tint"), desc);
    ASSERT_TRUE(shader.FindPixelConstant(String("tint"), &value, &reg));
    EXPECT_EQ(reg, 7u);
    EXPECT_FLOAT_EQ(value.y, 2.0f);
    // The value pointer may be null when just the register is wanted.
    EXPECT_TRUE(shader.FindPixelConstant(String("tint"), nullptr, &reg));
    // Pixel and vertex constants live in separate maps, so a name set in one is not found in the
    // other.
    EXPECT_FALSE(shader.FindVertexConstant(String("tint"), nullptr, &reg));
}

TEST(RendererCoreTest, HeadlessInitMakesAModeSizedDeviceAndEndFrameDrawsInline) {
    // Without a render thread, EndFrame draws and presents on the calling thread, so the results
    // can be checked right after it.
    r_render_thread.SetInt(0);
    r_fullscreen.SetInt(0);
    r_fullscreen_modes.Set(String("1280x720"));
    auto renderer = std::make_unique<CRenderer>();
    auto* system = new gfx::RecordingSystem();
    renderer->SetSystem(system);
    ASSERT_TRUE(renderer->Init());
    gfx::RecordingDevice* device = system->lastDevice;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetPresentParameters().backBufferWidth, 1280u);
    EXPECT_EQ(device->GetPresentParameters().backBufferHeight, 720u);
    EXPECT_EQ(device->GetBehaviorFlags(), 0x454u);
    EXPECT_EQ(renderer->backBufferWidth, 1280u);
    EXPECT_FALSE(renderer->IsThreaded());

    renderer->SetFrameTimes(12.0f, 0.016f, 0.02f);
    renderer->AddRenderItem();
    renderer->EndFrame();
    EXPECT_EQ(device->GetPresentCount(), 1u);
    EXPECT_EQ(renderer->frameCounter, 1u);
    // Writing and drawing share one state here, so it is cleared after the draw and not swapped.
    EXPECT_EQ(renderer->GetWritingFrameState()->items.Count(), 0u) << "the one frame state was cleared";
    EXPECT_FLOAT_EQ(renderer->GetWritingFrameState()->gameTime, 12.0f) << "times stay until the next end of frame";
    // Stopping sends a last frame with the quit mark, which must end drawing without another
    // present.
    renderer->StopRenderThread();
    EXPECT_EQ(device->GetPresentCount(), 1u) << "the quit frame draws nothing";
    renderer->Shutdown();
    EXPECT_EQ(renderer->GetDevice(), nullptr);
    r_fullscreen.SetInt(1);
    r_render_thread.SetInt(1);
}

TEST(RendererCoreTest, AutomaticTextureQualityFollowsVideoMemory) {
    auto renderer = std::make_unique<CRenderer>();
    // Of these sizes, 512 and 1023 MB give quality 1, while 300 and 1024 give 0. The result thus
    // does not rise or fall steadily with memory.
    const struct {
        uint32_t megabytes;
        int32_t quality;
    } cases[] = {{300, 0}, {512, 1}, {1023, 1}, {1024, 0}};
    for (const auto& c : cases) {
        // -1 asks for an automatic choice. It has to be set again in each round because applying
        // it overwrites the variable.
        r_texture_quality.Set(String("-1"));
        renderer->adapterMemoryMB = c.megabytes;
        renderer->ApplyAutoTextureQuality();
        EXPECT_EQ(r_texture_quality.intValue, c.quality) << c.megabytes << " MB";
    }
    r_texture_quality.Set(String("2"));
    renderer->ApplyAutoTextureQuality();
    EXPECT_EQ(r_texture_quality.intValue, 2) << "a chosen quality stays";
    r_texture_quality.Set(String("0"));
}
