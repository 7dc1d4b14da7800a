// Benchmarks of a 20 x 20 UI grid drawn every frame: with nothing changed, and with a child changed each frame.
#include <benchmark/benchmark.h>

#include "render/scene/Draw2D.h"
#include "ui/UIContainerGrid.h"
#include "ui/UIFormsManager.h"

namespace UIGridBenchLocal {

// A fixed-size control with a caption-free cell.
class CBenchLeaf : public CUIItem {
public:
    CBenchLeaf() {
        // With these sizes the 20 columns ask for 20 * 30 = 600, the full width passed to Draw,
        // before anything the grid adds between cells. The 20 rows ask for 20 * 16 = 320 against a
        // height of 300.
        preferredSize = minimumSize = {30.0f, 16.0f};
        maximumSize = {-1.0f, -1.0f};
    }
    bool IsControl() override { return true; }
};

// Counts nothing and measures every text as empty: the cost left is the grid's own.
class CNullDraw2D final : public IDraw2D {
public:
    void DrawRect2D(Vec2, Vec2, uint32_t) override {}
    void DrawHorizontalGradientRect2D(Vec2, Vec2, uint32_t, uint32_t) override {}
    void DrawRectOutline2D(Vec2, Vec2, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DrawLine2D(uint32_t, Vec2, Vec2) override {}
    void DrawLineStrip2D(uint32_t, const Vec2*, uint32_t) override {}
    void DrawPolyline2D(const Vec2*, uint32_t, uint32_t, bool) override {}
    void DrawTexturedRect2D(Vec2, Vec2, CTextureRes*, uint32_t, uint32_t) override {}
    void DrawPrimitiveItem2D(EDraw2DPrimitive, const Draw2DVertex*, uint32_t, uint32_t) override {}
    void DrawText(Vec2, uint32_t, const char*, const String&, float, uint32_t) override {}
    float GetTextWidth(const String&, const char*) override { return 0.0f; }
    float GetFontLineHeight(const String&) override { return 16.0f; }
    int16_t GetFontMaxAdvance(const String&) override { return 8; }
};

struct CGridSetup {
    CGridSetup() : grid(new CUIContainerGrid(4.0f, -1)) {
        // Installed before the leaves are added, so the grid has a drawer from its first use on.
        SetDraw2D(&draw);
        GetUIFormsManager().Init();
        for (int row = 0; row < 20; ++row) {
            for (int column = 0; column < 20; ++column) {
                Ptr<CUIItem> leaf(new CBenchLeaf());
                grid->SetItem1x1(row, column, -1, leaf, String());
                // Keeps a second reference to one inner leaf, so the invalidating benchmark can
                // reach it without a grid lookup in the timed loop.
                if (row == 10 && column == 10) {
                    middle = leaf;
                }
            }
        }
    }
    // The drawer lives inside this struct, so the global pointer is reset here, before the members
    // are destroyed.
    ~CGridSetup() {
        grid->Detach();
        SetDraw2D(nullptr);
    }
    void Frame() {
        // A leaf invalidated just before Frame is picked up by this layout pass, ahead of the
        // drawing.
        grid->UpdateLayout();
        grid->Draw(0.0f, 0.0f, 600.0f, 300.0f, nullptr);
    }

    CNullDraw2D draw;
    Ptr<CUIContainerGrid> grid;
    // Members are destroyed in reverse order: this reference goes first, then the grid, then the
    // drawer.
    Ptr<CUIItem> middle;
};

void BM_GridFrameUnchanged(benchmark::State& state) {
    CGridSetup setup;
    // The first layout of all 400 leaves happens here, outside the timing.
    setup.Frame();
    for (auto _ : state) {
        setup.Frame();
    }
}
BENCHMARK(BM_GridFrameUnchanged);

// No frame runs ahead of this loop, so the first timed pass also carries the initial layout; its
// share shrinks as the iteration count grows.
void BM_GridFrameInvalidated(benchmark::State& state) {
    CGridSetup setup;
    for (auto _ : state) {
        // One leaf of 400 changes per pass. The call has to come before Frame, otherwise the
        // change would only be handled in the next pass.
        setup.middle->Invalidate(false);
        setup.Frame();
    }
}
BENCHMARK(BM_GridFrameInvalidated);

}  // namespace UIGridBenchLocal

BENCHMARK_MAIN();
