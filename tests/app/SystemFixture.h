// A fresh application object over a headless test platform, with its own input manager, mouse capture and
// pad, the shell's call trace recorded, and the shared state it touches put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShellCallTrace.h"
#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "menus/GameMenuManager.h"
#include "platform/window/HeadlessPlatform.h"
#include "render/VideoPlayer.h"
#include "script/host/ScriptHost.h"
#include "sound/SoundEngine.h"
#include "world/Environment.h"

class SystemFixture : public ::testing::Test {
protected:
    SystemFixture() : platform(iq::window::CHeadlessPlatform::MakeForTests()), system(Services()) {
        g_videoPlayer.Reset();
        SetScriptsLoaded(false);
        GetAreaEnvironment().Reset();
        GetGameMenuManager().ResetState();
        g_soundEngine = &sound;
        SetShellCallSink(&SystemFixture::RecordCall, this);
    }
    ~SystemFixture() override {
        SetShellCallSink(nullptr, nullptr);
        g_soundEngine = nullptr;
        g_videoPlayer.Reset();
        SetScriptsLoaded(false);
        for (CVar* var : {&r_fullscreen, &r_win_pos_x, &r_win_pos_y, &r_win_width, &r_win_height, &r_stereo_enable,
                          &r_stereo_separation, &g_autopause_enabled, &s_mouse_raw_input}) {
            var->flags = 0;
            var->Set(var->GetDefault());
        }
    }

    CSystem::SServices Services() { return {&platform, &input, &capture, &pad}; }

    // The script host's loaded flag, as the initial script sets it.
    static void SetScriptsLoaded(bool loaded) {
        if (g_pScriptHost != nullptr) {
            g_pScriptHost->scriptsLoaded = loaded;
        }
    }

    // The calls recorded since the last TakeTrace, as "callee args".
    std::vector<std::string> TakeTrace() {
        std::vector<std::string> taken;
        taken.swap(trace);
        return taken;
    }

    iq::window::CHeadlessPlatform platform;
    CInputManager input;
    CMouseCapture capture;
    CGamepad pad;
    CSoundEngine sound;
    CSystem system;
    std::vector<std::string> trace;

private:
    static void RecordCall(void* context, const char* callee, const char* args) {
        std::string call = callee;
        if (args[0] != '\0') {
            call += std::string(" ") + args;
        }
        static_cast<SystemFixture*>(context)->trace.push_back(call);
    }
};

using Trace = std::vector<std::string>;
