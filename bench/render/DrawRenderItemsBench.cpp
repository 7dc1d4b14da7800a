// Drawing item lists through the state cache on the recording device (logging off): items per second and
// device calls per item show how much the cache filters.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"

namespace DrawRenderItemsBenchLocal {

// Each benchmark builds a BenchScene, has it make a list of items for one EVariation, and draws
// that same list again and again through the renderer. Items differ by whether their index is even
// or odd, so neighbours in the list are what decides how much state changes from draw to draw.
// Setup has a fixed order: the system goes to the renderer, then the device is made, then the
// buffers, textures and shaders the items refer to by handle. The device's counts are reset after
// all of that, so they hold only what the drawing itself caused.
enum EVariation { kEqualState = 0, kAlternatingTextures = 1, kFullyVarying = 2 };

// A renderer on a recording device with a few geometry entries, texture slots and shaders to vary over.
struct BenchScene {
    std::unique_ptr<CRenderer> renderer = std::make_unique<CRenderer>();
    gfx::RecordingSystem* system = new gfx::RecordingSystem();
    // The same device the renderer draws to, kept under its concrete type because DrawItems needs
    // its ResetCounts and GetCount.
    gfx::RecordingDevice* device = nullptr;
    uint32_t geometry[2] = {};
    uint32_t textures[2] = {};
    uint32_t shaders[2] = {};

    BenchScene() {
        renderer->SetSystem(system);
        gfx::PresentParameters pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        gfx::IDevice* created = nullptr;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &created);
        renderer->device = created;
        device = system->lastDevice;
        // Opened once here, ahead of ResetCounts, so it never shows up in the calls per item.
        device->BeginScene();
        for (uint32_t& handle : geometry) {
            GeometryBuffer g;
            // 3200 bytes at a stride of 32 make 100 vertices, which matches the vertexCount of 100
            // in MakeItems; change them together.
            g.vertexBytes = 3200;
            g.indexBytes = 600;
            g.stride = 32;
            g.vertexElements = kStaticMeshVertexElements;
            handle = renderer->RegisterGeometryBuffer(g);
            renderer->geometryTable[handle].drawable = 1;
        }
        for (uint32_t& handle : textures) {
            TextureSlot slot;
            gfx::ITexture* texture = nullptr;
            device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &texture);
            slot.fullTexture = texture;
            handle = uint32_t(renderer->textureTable.Append(slot));
        }
        for (uint32_t i = 0; i < 2; ++i) {
            CShaderObject shader;
            // The two shaders differ only in this filter, 1 for the first and 2 for the second, so
            // switching shaders also switches a sampler state.
            shader.samplerStates[0].SetField(SamplerState::MIN_FILTER, int32_t(i + 1));
            shaders[i] = uint32_t(renderer->shaderTable.Append(shader));
        }
    }
    ~BenchScene() {
        // Starts at 1 and leaves entry 0 alone; the entries are freed before Shutdown, while the
        // renderer is still up.
        for (uint32_t i = 1; i < renderer->geometryTable.Count(); ++i) {
            renderer->geometryTable[i].FreeMemory();
        }
        renderer->Shutdown();
    }

    std::vector<RenderItem> MakeItems(uint32_t count, EVariation variation) {
        std::vector<RenderItem> items(count);
        for (uint32_t i = 0; i < count; ++i) {
            RenderItem& item = items[i];
            const uint32_t odd = i & 1;
            item.primitiveType = 2;
            item.vertexCount = 100;
            item.primitiveCount = 50;
            // The same handle in every slot first, so that slot 0 is the only texture that can
            // differ between items.
            for (uint32_t& t : item.textures) {
                t = 0;
            }
            // Item 5 is odd: with kAlternatingTextures it gets geometry[0], shaders[0] and
            // textures[1], with kFullyVarying the second of all three.
            item.geometry = geometry[variation == kFullyVarying ? odd : 0];
            item.shader = shaders[variation == kFullyVarying ? odd : 0];
            item.textures[0] = textures[variation == kEqualState ? 0 : odd];
            if (variation == kFullyVarying) {
                item.raster.blendMode = uint8_t(odd);
                item.raster.cullMode = uint8_t(odd + 1);
                // Cycles through 0 to 7, so neighbours differ even at the wrap from item 7 to item
                // 8.
                item.raster.scissorRight = int16_t(i & 7);
            }
        }
        return items;
    }
};

void DrawItems(benchmark::State& state, EVariation variation) {
    BenchScene scene;
    const uint32_t count = uint32_t(state.range(0));
    std::vector<RenderItem> items = scene.MakeItems(count, variation);
    // These point into the storage of items, which must not grow or be destroyed while they are in
    // use.
    std::vector<RenderItem*> pointers;
    for (RenderItem& item : items) {
        pointers.push_back(&item);
    }
    scene.device->ResetCounts();
    for (auto _ : state) {
        scene.renderer->DrawRenderItems(pointers.data(), count, 6, 0, 0xFFFFFFFFu);
    }
    uint64_t calls = 0;
    for (uint32_t op = 0; op < uint32_t(gfx::ERecOp::Count); ++op) {
        calls += scene.device->GetCount(gfx::ERecOp(op));
    }
    // Calls add up over all iterations, so they are divided by all items drawn: 10 iterations of
    // 1000 items with 25,000 calls would give 2.5.
    const double drawn = double(state.iterations()) * double(count);
    state.SetItemsProcessed(int64_t(drawn));
    state.counters["calls_per_item"] = drawn > 0 ? double(calls) / drawn : 0.0;
}

void BM_DrawEqualStateItems(benchmark::State& state) { DrawItems(state, kEqualState); }
void BM_DrawAlternatingTextures(benchmark::State& state) { DrawItems(state, kAlternatingTextures); }
void BM_DrawFullyVaryingItems(benchmark::State& state) { DrawItems(state, kFullyVarying); }

}  // namespace DrawRenderItemsBenchLocal

BENCHMARK(DrawRenderItemsBenchLocal::BM_DrawEqualStateItems)->Arg(1000);
BENCHMARK(DrawRenderItemsBenchLocal::BM_DrawAlternatingTextures)->Arg(1000);
BENCHMARK(DrawRenderItemsBenchLocal::BM_DrawFullyVaryingItems)->Arg(1000);

BENCHMARK_MAIN();
