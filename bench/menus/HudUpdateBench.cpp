// Benchmark of one HUD frame: ten message lines on show and a briefing typing into its scene.
#include <benchmark/benchmark.h>

#include "animatix/AnimatixManager.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuShellServices.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCVM.h"
#include "ui/UIFormsManager.h"

namespace HudUpdateBenchLocal {

// Draws nothing; measures every character 8 wide and every line 16 high.
class CHudNullDraw2D final : public IDraw2D {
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
    // Counts bytes up to the terminator, so a 50-character line measures 400, the width of the
    // briefing's box. A null text measures 0.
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

// The HUD's sounds go nowhere.
bool PlayNothing(const char*) { return false; }
// Always answers that no sound is playing, so the HUD never sees one in progress.
bool NothingPlays(const char*) { return false; }

// Brings up the drawing, UI, script and menu globals that a HUD frame uses, and takes them down
// again. These are process-wide, so two setups must not be alive at once.
struct CHudSetup {
    CHudSetup() {
        SetDraw2D(&draw);
        GetUIFormsManager().Init();
        ScriptSystemStartup();
        // The root table belongs to the script VM, so this has to follow ScriptSystemStartup.
        g_pScriptHost->rootTable = ScriptObject(g_pScriptVM->m_RootTable);
        CMenuShellServices services;
        // Both clocks report a fixed 16 ms, so each frame advances the HUD by the same amount
        // however fast the benchmark runs.
        services.getGameFrameTime = [] { return 0.016f; };
        services.getRealFrameTime = [] { return 0.016f; };
        SetMenuShellServices(&services);
        CHudSoundHooks hooks{&PlayNothing, &NothingPlays};
        SetHudSoundHooks(&hooks);
        CGameMenuManager& menus = GetGameMenuManager();
        menus.Init();

        // The briefing's scene: a text box of five lines.
        scene = new CAnimatixObject();
        // The child's name is what LayOut searches for, so the two strings must stay the same.
        scene->CreateChild(String("text"));
        // The handle returned here is needed by LayOut and by the briefing, so the scene starts
        // before either of them.
        handle = GetAnimatixManager().StartObject(0.0f, 10000.0f, false, false, scene);
        LayOut();
        CGameMenuHudState& hud = menus.GetHudState();
        CBriefing briefing;
        briefing.animatixHandle = handle;
        // The message is created first because the briefing refers to it by id. Its 70 characters
        // measure 560, more than the 400 of the box, so the text has to wrap.
        briefing.floatingMessageId = menus.CreateFloatingMessage(
            handle, String("k"), String("A briefing long enough to wrap over a few lines of its box and to page"));
        // The id was created just above, so the lookup is used without a null check.
        hud.floatingMessages.FindValue(briefing.floatingMessageId)->briefing = true;
        hud.briefings.Add(briefing);
        for (int i = 0; i < CGameMenuHudState::kSlotCount; ++i) {
            hud.slots[i].message.text = String::Format("Line %d of the HUD messages on show", i);
            hud.slots[i].message.spacing = 1.5f;
            // So long a duration, against 0.016 per frame, keeps the lines on show for the whole
            // run.
            hud.slots[i].duration = 1.0e9f;
            // The step of 24 is the line height of 16 times the spacing of 1.5, so slot 3 sits at
            // -72 and the lines do not overlap.
            hud.slots[i].yOffset = -24.0f * float(i);
        }
    }
    // The HUD state goes first because its briefing refers to the scene by handle. The drawing
    // pointer is cleared last, while the member it points to still exists.
    ~CHudSetup() {
        GetGameMenuManager().ResetState();
        // Assigning an empty manager drops the running scene before its content is cleared and the
        // last reference here is released.
        GetAnimatixManager() = CAnimatixManager{};
        scene->ClearContent();
        scene.Release();
        SetHudSoundHooks(nullptr);
        SetMenuShellServices(nullptr);
        GetUIFormsManager().Shutdown();
        DestroyScriptHost();
        SetDraw2D(nullptr);
    }
    // Gives the text box its place and size by hand. If the scene or its child is not found,
    // nothing is changed.
    void LayOut() {
        if (CAnimatixObject* root = GetAnimatixManager().GetObject(handle)) {
            if (CAnimatixObject* text = root->FindItemRecursive(String("text"), false)) {
                text->playInfo.center = Vec2{512.0f, 300.0f};
                text->playInfo.size = Vec2{400.0f, 100.0f};
            }
        }
    }

    CHudNullDraw2D draw;
    AnimatixObjectPtr scene;
    // Stays -1 until StartObject supplies a handle.
    int32_t handle = -1;
};

void BM_HudFrameTenLinesAndABriefing(benchmark::State& state) {
    // Setup and teardown lie outside the loop. The HUD state carries over between iterations, so
    // the briefing's typing moves on from frame to frame.
    CHudSetup setup;
    CGameMenuManager& menus = GetGameMenuManager();
    for (auto _ : state) {
        menus.UpdateHud();
    }
}
BENCHMARK(BM_HudFrameTenLinesAndABriefing);

}  // namespace HudUpdateBenchLocal
