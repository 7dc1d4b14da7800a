// An application object over a headless test platform, started in a scratch folder with its own renderer on
// the recording device; the shell's call trace is recorded from every thread, and the global state the
// start-up touches is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ShellCallTrace.h"
#include "animatix/AnimatixManager.h"
#include "app/Gamepad.h"
#include "app/InitThread.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/QualityPresets.h"
#include "app/Startup.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "core/EventManager.h"
#include "menus/GameMenuManager.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessPlatform.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/VideoPlayer.h"
#include "render/scene/RenderSceneResources.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "sound/SoundEngine.h"
#include "world/World.h"

class StartupFixture : public ::testing::Test {
public:
    using Trace = std::vector<std::string>;

    StartupFixture() : platform(iq::window::CHeadlessPlatform::MakeForTests()), system(Services()) {
        char pattern[] = "/tmp/iq_startup_XXXXXX";
        folder = mkdtemp(pattern);
        savedFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder);

        renderer = std::make_unique<CRenderer>();
        renderer->SetSystem(new gfx::RecordingSystem());
        savedRenderer = g_renderer;
        g_renderer = renderer.get();
        r_render_thread.SetInt(0);

        g_videoPlayer.Reset();
        GetAnimatixManager() = CAnimatixManager{};
        savedRunningTime = GetSystem().m_runningTime;
        mainThread = std::this_thread::get_id();
        SetShellCallSink(&StartupFixture::RecordCall, this);
    }

    ~StartupFixture() override {
        SetShellCallSink(nullptr, nullptr);
        system.JoinInitThread();
        if (renderer->GetDevice() != nullptr) {
            renderer->StopRenderThread();
            renderer->Shutdown();
        }
        g_renderer = savedRenderer;
        GetGameMenuManager().ResetState();
        if (g_pScriptVM != nullptr) {
            DestroyScriptHost();
        }
        delete g_soundEngine;
        g_soundEngine = nullptr;
        delete g_world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        g_videoPlayer.Reset();
        GetAnimatixManager() = CAnimatixManager{};
        // The loading menu's textures were asked for by name: forget them (and the default they fell back on),
        // after the render scene's built-in table has let go of its own.
        ReleaseSceneBuiltinResources();
        g_textureManager.DestroyAll();
        GetSystem().m_runningTime = savedRunningTime;

        d_physics_collisions.RemoveChangeCallback(&OnDebugPhysicsCollisionsChanged);
        r_shadows_quality.RemoveChangeCallback(&OnShadowsQualityChanged);
        r_aa_quality.RemoveChangeCallback(&OnAAQualityChanged);
        pp_quality.RemoveChangeCallback(&OnPostProcessQualityChanged);
        r_particle_quality.RemoveChangeCallback(&OnParticleQualityChanged);
        r_texture_quality.RemoveChangeCallback(&OnTextureQualityChanged);
        g_remains_quality.RemoveChangeCallback(&OnRemainsQualityChanged);
        g_physics_quality.RemoveChangeCallback(&OnPhysicsQualityChanged);
        for (CVar* var : {&s_use_my_documents, &r_render_thread, &s_skip_logo, &s_fast_menu, &d_disable_main_menu,
                          &s_load_streaming_lock, &g_difficulty, &r_texture_quality, &r_aa_quality, &r_shadows_quality,
                          &pp_quality, &r_particle_quality, &r_anisotropy, &s_pad_layout_buttons, &s_pad_layout_sticks,
                          &s_pad_autoaim, &g_remains_quality, &g_physics_quality, &r_sync}) {
            var->Set(var->GetDefault());
        }
        std::filesystem::current_path(savedFolder);
        std::filesystem::remove_all(folder);
    }

    CSystem::SServices Services() { return {&platform, &input, &capture, &pad}; }

    // Writes a file of the scratch folder, its folders made.
    void WriteFile(const std::string& name, const std::string& text) {
        std::filesystem::path path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The script host started with the initial script taken in (root table held, scripts marked loaded),
    // then `source` run on the root table.
    static void StartScripts(const std::string& source) {
        ScriptSystemStartup();
        LoadInitScript();
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "fixture.nut");
        ASSERT_FALSE(main.IsNull()) << source;
        CScriptCall().BeginClosure(main).Finish();
    }
    static std::string ScriptText(const char* name) {
        ScriptObject root;
        GetScriptRootTable(root);
        const char* text = root.IsNull() ? nullptr : sc_objtostring(root.GetValueByName(name));
        return text != nullptr ? text : "<none>";
    }

    // Moves the application's running time (the event manager's clock) on and delivers what is due.
    static void AdvanceEvents(double seconds) {
        GetSystem().m_runningTime += seconds;
        g_eventManager->Update();
    }

    // The calls recorded on the main thread since the last take; `other` the init thread's.
    Trace TakeTrace() {
        std::lock_guard<std::mutex> hold(traceLock);
        Trace taken;
        taken.swap(trace);
        return taken;
    }
    Trace TakeOtherTrace() {
        std::lock_guard<std::mutex> hold(traceLock);
        Trace taken;
        taken.swap(otherTrace);
        return taken;
    }

    iq::window::CHeadlessPlatform platform;
    CInputManager input;
    CMouseCapture capture;
    CGamepad pad;
    CSystem system;
    std::unique_ptr<CRenderer> renderer;
    std::filesystem::path folder;
    // Called on the main thread after every recorded call, while the lock is not held.
    void (*onMainCall)(StartupFixture& fixture, const std::string& call) = nullptr;
    // Called on the other thread after every recorded call, while the lock is not held.
    void (*onOtherCall)(StartupFixture& fixture, const std::string& call) = nullptr;
    std::atomic<int> endFrames{0};
    // The start-up progress when each call of the other thread was reported.
    std::vector<float> otherProgress;
    // The name of the first other thread that reported a call.
    std::string otherThreadName;

private:
    static void RecordCall(void* context, const char* callee, const char* args) {
        auto* self = static_cast<StartupFixture*>(context);
        std::string call = callee;
        if (args[0] != '\0') {
            call += std::string(" ") + args;
        }
        const bool onMain = std::this_thread::get_id() == self->mainThread;
        {
            std::lock_guard<std::mutex> hold(self->traceLock);
            (onMain ? self->trace : self->otherTrace).push_back(call);
            if (!onMain) {
                self->otherProgress.push_back(self->system.m_startupProgress.load());
            }
            if (!onMain && self->otherThreadName.empty()) {
                char name[32] = {};
                pthread_getname_np(pthread_self(), name, sizeof(name));
                self->otherThreadName = name;
            }
        }
        if (onMain && call == "EndFrame") {
            ++self->endFrames;
            // The manual clock does not sleep: leave the init thread room to work.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (onMain && self->onMainCall != nullptr) {
            self->onMainCall(*self, call);
        }
        if (!onMain && self->onOtherCall != nullptr) {
            self->onOtherCall(*self, call);
        }
    }

    std::mutex traceLock;
    Trace trace;
    Trace otherTrace;
    std::thread::id mainThread;
    std::filesystem::path savedFolder;
    CRenderer* savedRenderer = nullptr;
    double savedRunningTime = 0.0;
};
