// The idle menu frame on the recording device (the headless game's device): a full-size scene target and the
// back buffer cleared, a few dozen menu quads drawn, the frame presented. Frames per CPU second, and the share
// of one core that 60 such frames a second take (the headless game should stay far below 5%).
#include <benchmark/benchmark.h>

#include "platform/gfx/RecordingDevice.h"

namespace IdleFrameBenchLocal {

struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

void BM_IdleMenuFrame(benchmark::State& state) {
    gfx::RecordingSystem system;
    gfx::PresentParameters pp;
    pp.backBufferWidth = 1920;
    pp.backBufferHeight = 1080;
    pp.backBufferFormat = gfx::FMT_X8R8G8B8;
    pp.windowed = true;
    gfx::IDevice* created = nullptr;
    system.CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &created);
    gfx::RecordingDevice* device = system.lastDevice;
    gfx::ITexture* sceneTarget = nullptr;
    device->CreateTexture(1920, 1080, 1, gfx::USAGE_RENDERTARGET, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &sceneTarget);
    gfx::ISurface* sceneSurface = nullptr;
    sceneTarget->GetSurfaceLevel(0, &sceneSurface);
    gfx::ISurface* backBuffer = nullptr;
    device->GetBackBuffer(&backBuffer);
    gfx::ITexture* font = nullptr;
    device->CreateTexture(256, 256, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &font);
    Vertex quad[4] = {};
    for (auto _ : state) {
        device->BeginScene();
        device->SetRenderTarget(0, sceneSurface);
        device->Clear(gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->SetRenderTarget(0, backBuffer);
        device->Clear(gfx::CLEAR_TARGET, 0xFF102030u, 1.0f, 0);
        device->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
        device->SetTexture(0, font);
        for (int item = 0; item < 40; ++item) {
            quad[0].x = float(item);
            device->DrawPrimitiveUP(gfx::PT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        }
        device->EndScene();
        device->Present(nullptr);
    }
    state.counters["frames_per_cpu_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["core_fraction_at_60fps"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    font->Release();
    backBuffer->Release();
    sceneSurface->Release();
    sceneTarget->Release();
    created->Release();
}
BENCHMARK(BM_IdleMenuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace IdleFrameBenchLocal

BENCHMARK_MAIN();
