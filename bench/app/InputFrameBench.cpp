// Benchmarks of the per-frame input: a full ring of key events drained and routed, and the per-frame step.
#include <benchmark/benchmark.h>

#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "platform/window/HeadlessPlatform.h"

namespace {

// An application object over a headless platform with its own input objects; no bindings, no scripts.
struct InputFrameBenchSetup {
    InputFrameBenchSetup() : platform(iq::window::CHeadlessPlatform::MakeForTests()), system(Services()) {
        input.RegisterKeyNames();
        system.m_realFrameTime = 1.0f / 60.0f;
    }
    CSystem::SServices Services() { return {&platform, &input, &capture, &pad}; }

    // 1024 presses and releases of the letters, one full ring.
    void FillRing() {
        for (int i = 0; i < int(CSystem::kInputRingSize) / 2; ++i) {
            const int code = 'a' + i % 26;
            system.PushInputEvent(CInputEvent::KEY, code, 1, code - 'a' + 0x41);
            system.PushInputEvent(CInputEvent::KEY, code, 0, code - 'a' + 0x41);
        }
    }

    iq::window::CHeadlessPlatform platform;
    CInputManager input;
    CMouseCapture capture;
    CGamepad pad;
    CSystem system;
};

void BM_DrainFullRingAndInputFrame(benchmark::State& state) {
    InputFrameBenchSetup setup;
    for (auto _ : state) {
        state.PauseTiming();
        setup.FillRing();
        state.ResumeTiming();
        setup.system.ProcessInputEvents();
        setup.system.UpdateInputFrame();
    }
    state.SetItemsProcessed(state.iterations() * CSystem::kInputRingSize);
}
BENCHMARK(BM_DrainFullRingAndInputFrame);

// Every key state repeating and none held: the lost-release loop looks at all 256 states and the repeat loop
// steps every timer, running no command (no key is bound).
void BM_InputFrameAllKeysRepeating(benchmark::State& state) {
    InputFrameBenchSetup setup;
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
        CInputManager::CKeyState& key = setup.input.GetKeyState(code);
        key.repeatCount = 1;
        key.held = false;
    }
    for (auto _ : state) {
        setup.system.UpdateInputFrame();
    }
}
BENCHMARK(BM_InputFrameAllKeysRepeating);

}  // namespace

BENCHMARK_MAIN();
