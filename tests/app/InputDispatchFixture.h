// The application object over a headless platform with its own input manager, a small script world, and
// the input layer's neighbours (console, UI, menus, video, 2D animations) put in a neutral state.
#pragma once

#include "InputTestSupport.h"
#include "SystemFixture.h"
#include "TestScriptWorld.h"
#include "app/InputSteering.h"
#include "console/Console.h"
#include "ui/UIContainer.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindow.h"

// A shown, active window over the whole screen that takes or refuses keys, characters and moves.
class CInputTestWindow : public CUIWindow {
public:
    CInputTestWindow() : CUIWindow(uint32_t(-1), Ptr<CUIContainer>(new CUIContainer()), String()) {}
    bool OnKeyDown(int, bool) override { return takes; }
    bool OnChar(int) override { return takes; }
    bool OnMouseMove(Vec2, Vec2) override { return takes; }
    bool takes = true;
};

class InputDispatchFixture : public SystemFixture {
protected:
    InputDispatchFixture() {
        InputTestSupport::ResetGlobalInput();
        input.RegisterKeyNames();
        g_console.open = false;
        ResetUI();
        GetGameMenuManager().m_loadingState = 0;
        GetGameMenuManager().m_loadingScreenKind = 0;
        SetInputDispatchSteering(&steering);
        TestScriptWorldSupport::TestScriptWorld::Answer("IsPlayerActive", "true");
    }
    ~InputDispatchFixture() override {
        SetInputDispatchSteering(nullptr);
        g_console.open = false;
        ResetUI();
        GetGameMenuManager().m_loadingState = 0;
        for (CVar* var : {&s_mouse_sensitivity, &s_mouse_invert, &s_mouse_smooth, &ol_hide_cursor}) {
            var->Set(var->GetDefault());
        }
    }

    static void ResetUI() {
        GetUIFormsManager().Shutdown();
        GetUIFormsManager().enabled = false;
    }
    // Enables the UI and opens a window that takes (or refuses) what reaches it.
    static Ptr<CInputTestWindow> OpenUIWindow(bool takes) {
        GetUIFormsManager().Enable();
        Ptr<CInputTestWindow> window(new CInputTestWindow());
        window->takes = takes;
        window->SetVisible(true);
        window->SetActive(true, true);
        return window;
    }

    void Key(int code, bool down, int extra = 1) { system.DispatchKeyEvent(input, code, down, extra); }
    void Bind(const char* keyText, const char* command) { input.BindKey(true, String(keyText), String(command)); }
    // The words after "t_rec" of every run since the last take.
    static std::vector<std::string> TakeRuns() {
        std::vector<std::string> runs;
        for (const std::string& run : InputTestSupport::Recorded()) {
            runs.push_back(run.substr(run.find(' ') + 1));
        }
        InputTestSupport::Recorded().clear();
        return runs;
    }
    // The neighbours' calls, without the video player's state that every key dispatch reads.
    std::vector<std::string> TakeTrace() {
        std::vector<std::string> calls;
        for (const std::string& call : SystemFixture::TakeTrace()) {
            if (call != "GetVideoPlayerState") {
                calls.push_back(call);
            }
        }
        return calls;
    }
    // Types of the events queued in the ring, drained.
    std::vector<CInputEvent> DrainRing() {
        std::vector<CInputEvent> events;
        while (system.QueuedInputEventCount() > 0) {
            events.push_back(system.FetchInputEvent());
        }
        return events;
    }

    TestScriptWorldSupport::TestScriptWorld scripts;
    CInputDispatchSteering steering;
};

using Runs = std::vector<std::string>;
