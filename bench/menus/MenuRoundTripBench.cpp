// Benchmark of one menu round trip on the demo's script stack: main -> options -> Back, each page built,
// finished, laid out, drawn and released, the focus restored on the main page.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/EventManager.h"
#include "menus/GameMenu.h"
#include "menus/GameMenuManager.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/vm/SCVM.h"
#include "ui/UIFormsManager.h"

namespace MenuRoundTripBenchLocal {

// Draws nothing; measures every character 8 wide.
class CMenusNullDraw2D final : public IDraw2D {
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
    // Gives layout a fixed 8 per character without loading a font, so a label of 7 characters is
    // 56 wide and a null text 0.
    float GetTextWidth(const String&, const char* text) override {
        float width = 0.0f;
        for (const char* c = text; c && *c; ++c) {
            width += 8.0f;
        }
        return width;
    }
    float GetFontLineHeight(const String&) override { return 16.0f; }
    int16_t GetFontMaxAdvance(const String&) override { return 8; }
};

// Starts the UI, script and menu globals and leaves the main page open, ready for the timed trips.
// The globals are process-wide, so only one setup may be alive at a time.
struct CMenusSetup {
    CMenusSetup() {
        SetDraw2D(&draw);
        GetUIFormsManager().Init();
        GetUIFormsManager().Enable();
        ScriptSystemStartup();
        // Has to follow ScriptSystemStartup, which provides the VM, and come before the script
        // runs.
        g_pScriptHost->rootTable = ScriptObject(g_pScriptVM->m_RootTable);
        // The data folder comes from a macro that the build must define as a string literal.
        std::ifstream in(std::string(IQ_BENCH_DATA_DIR) + "/scriptsbin/init.nut");
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "init.nut");
        // A null closure means the script did not compile; it is then not run, and setup continues
        // without it.
        if (!main.IsNull()) {
            CScriptCall().BeginClosure(main).Finish();
        }
        GetGameMenuManager().Init();
        // The page is asked for only after the start script has run and the menu manager is
        // initialised. The two frames that follow bring it up before timing begins.
        GetGameMenuManager().ShowMenu(String("main"), 0);
        Frames(2);
    }
    ~CMenusSetup() {
        // The pages are cleared while the UI and script systems still exist, and two frames let
        // the queued work and releases finish.
        GetGameMenuManager().ClearMenuStack(true);
        Frames(2);
        GetGameMenuManager().ResetState();
        GetUIFormsManager().Shutdown();
        // Flushes once more after the UI has shut down, so items released by the last steps are
        // gone before the script host is destroyed.
        CUIItem::FlushReleaseList();
        DestroyScriptHost();
        SetDraw2D(nullptr);
    }
    // Runs the menu part of a game frame in a fixed order: queued menus and events first, then the
    // release of dropped items, then the forms update. Items released by the events are therefore
    // gone before the forms are updated.
    void Frames(int count) {
        CGameMenuManager& menus = GetGameMenuManager();
        for (int i = 0; i < count; ++i) {
            menus.ReplayQueuedMenus();
            menus.UpdateQueuedEvents();
            // The event manager is optional here; without one, frames simply skip its update.
            if (g_eventManager) {
                g_eventManager->Update();
            }
            CUIItem::FlushReleaseList();
            GetUIFormsManager().Update();
        }
    }
    // Activates the entry of the current page (negative: counted from the end).
    void Activate(int32_t index) {
        // The page is looked up on each call because the previous activation may have replaced it.
        // With no window, or one that is not a CGameMenu, nothing happens.
        CGameMenu* page = dynamic_cast<CGameMenu*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
        if (!page) {
            return;
        }
        // With 5 entries, -1 becomes 4, the last one. An index for which FindEntry returns null is
        // ignored.
        const int32_t at = index < 0 ? int32_t(page->GetEntryCount()) + index : index;
        if (const CGameMenu::CItem* entry = page->FindEntry(at)) {
            page->OnItemActivated(entry->control);
        }
    }

    // A member, so it outlives the destructor body, which resets the global drawing pointer as its
    // last step.
    CMenusNullDraw2D draw;
};

void BM_MainOptionsBack(benchmark::State& state) {
    CMenusSetup setup;
    for (auto _ : state) {
        // The first entry of the main page opens options, and the last entry there is Back. The
        // trip must end on the main page, since the next iteration again picks entry 0 of whatever
        // page is current.
        setup.Activate(0);
        setup.Frames(2);
        setup.Activate(-1);
        // These frames let the return finish inside the iteration that caused it, so its cost is
        // not carried into the next one.
        setup.Frames(3);
    }
}
BENCHMARK(BM_MainOptionsBack);

}  // namespace MenuRoundTripBenchLocal

BENCHMARK_MAIN();
