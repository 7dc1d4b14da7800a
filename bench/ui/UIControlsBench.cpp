// Benchmark of 100 labels and 100 buttons drawn every frame with nothing changed: the line cache and the
// lazy layout should leave only the drawing itself.
#include <benchmark/benchmark.h>

#include <string>

#include "render/scene/Draw2D.h"
#include "ui/UIContainerGrid.h"
#include "ui/UIFormsManager.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"

namespace UIControlsBenchLocal {

// Draws nothing; measures every character 8 wide.
class CControlsNullDraw2D final : public IDraw2D {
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
    // Counts bytes up to the terminating zero, so "Apply" measures 40 and "Row 99" measures 48. A
    // null text measures 0.
    float GetTextWidth(const String&, const char* text) override {
        float width = 0.0f;
        for (const char* c = text; c && *c; ++c) {
            width += 8.0f;
        }
        return width;
    }
    float GetFontLineHeight(const String&) override { return 16.0f; }
    // Matches the 8 units per character in GetTextWidth; change the two together, or the two
    // measurements disagree.
    int16_t GetFontMaxAdvance(const String&) override { return 8; }
};

struct CControlsSetup {
    CControlsSetup() : grid(new CUIContainerGrid(4.0f, -1)) {
        // Installed before any control is created, so text measured from here on uses the fixed
        // widths above.
        SetDraw2D(&draw);
        GetUIFormsManager().Init();
        for (int row = 0; row < 100; ++row) {
            const std::string text = "Row " + std::to_string(row);
            // The label texts all differ while the buttons share one caption, giving 101 distinct
            // texts over 200 controls.
            grid->SetItem1x1(row, 0, -1, Ptr<CUIItem>(new CUIControlLabel(String(text.c_str()))), String());
            grid->SetItem1x1(row, 1, -1, Ptr<CUIItem>(new CUIControlButton(String("Apply"))), String());
        }
    }
    // The global drawer points at a member of this struct, so it has to be cleared before that
    // member goes. The grid is detached while the drawer is still installed.
    ~CControlsSetup() {
        grid->Detach();
        SetDraw2D(nullptr);
    }
    void Frame() {
        // Layout comes first so that Draw works with current positions.
        grid->UpdateLayout();
        grid->Draw(0.0f, 0.0f, 400.0f, 3000.0f, nullptr);
    }

    // Declared before grid, so it is constructed earlier and destroyed later than the grid that
    // draws through it.
    CControlsNullDraw2D draw;
    Ptr<CUIContainerGrid> grid;
};

void BM_LabelsAndButtonsUnchanged(benchmark::State& state) {
    CControlsSetup setup;
    // An untimed first frame pays for the initial layout and fills the line cache, so the loop
    // meets a settled grid.
    setup.Frame();
    for (auto _ : state) {
        setup.Frame();
    }
}
BENCHMARK(BM_LabelsAndButtonsUnchanged);

}  // namespace UIControlsBenchLocal
