// Animatix benchmark: one frame of a generated 500-object scene (timelines, curves, clipping) in the manager.
#include <benchmark/benchmark.h>

#include <string>

#include "animatix/AnimatixManager.h"
#include "render/scene/Draw2D.h"

namespace AnimatixFrameBenchLocal {

// 50 groups of 10 objects: looping timelines, alpha and position curves, a clip triangle on every group.
std::string MakeAnimatixBenchScene() {
    std::string text = "<animatix id=\"root\" timeline_length=\"8\" timeline_loop=\"1\">";
    // Each group is one container with nine children, so 50 * 10 gives the 500 objects, with the
    // root on top.
    for (int g = 0; g < 50; ++g) {
        text +=
            "<object timeline_length=\"-0.5\" timeline_loop=\"1\" base_size=\"(0.5,0.5)\" clip_children=\"1\">"
            "<curve id=\"clipping\"><node position=\"(0,0)\" /><node position=\"(1,0)\" />"
            "<node position=\"(0.5,1)\" /></curve>";
        for (int i = 0; i < 9; ++i) {
            text +=
                "<object timeline_length=\"-0.25\" timeline_loop=\"1\" sprite=\"s\" base_size=\"(0.2,0.2)\">"
                "<curve id=\"alpha\" use_x_as_time=\"1\"><node position=\"(0,0)\" /><node position=\"(1,1)\" />"
                "</curve><curve id=\"position\"><node position=\"(0,0)\" /><node position=\"(1,1)\" /></curve>"
                "</object>";
        }
        // The group closes only after its children, which nests the nine sprites under the object
        // that has clip_children set.
        text += "</object>";
    }
    return text + "</animatix>";
}

// The scene is generated, read and started before the loop, so only the manager's update is timed.
// The library may call this function several times while it settles on an iteration count, and
// each call builds its own scene.
void BM_AnimatixFrame500(benchmark::State& state) {
    GetDraw2D().SetScreenSize(1920, 1080);
    CAnimatixManager& manager = GetAnimatixManager();
    AnimatixObjectPtr root = ReadAnimatixText(String(MakeAnimatixBenchScene().c_str()), String("bench.aix"));
    if (!root) {
        state.SkipWithError("the generated scene did not read");
        return;
    }
    manager.StartObject(0.0f, 0.0f, false, false, root);
    for (auto _ : state) {
        manager.Update(1.0f / 60.0f, 1.0f / 60.0f);
    }
    // Empties the shared manager, so that a repeated call does not update the previous scene along
    // with its own.
    manager.Clear();
}
BENCHMARK(BM_AnimatixFrame500);

}  // namespace AnimatixFrameBenchLocal

BENCHMARK_MAIN();
