// The menu fixture: the toolkit's window fixture, a script VM with a menu stack that records every call and
// answers as the test says, frames in the tick's order, and the shell trace collected.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../script_bind/ScriptApiTestSupport.h"

#include "../ui/UIWindowTestSupport.h"
#include "app/System.h"
#include "core/EventManager.h"
#include "core/ShellTrace.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "menus/MenuShellServices.h"
#include "render/FontRes.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "resources/AsyncIOThread.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/vm/SCVM.h"
#include "ui/UIFormsManager.h"
#include "ui/controls/UIDialog.h"
#include "ui/controls/UIDialogQuestion.h"

namespace MenuTestSupport {

// A menu stack that pushes, pops and clears an array of ids but never answers by itself: the test plays the
// script side. Every call is logged as "Name arg arg".
inline const char* const kRecordingStack = R"(
    calls <- []
    ids <- []
    playing <- false
    hidden <- false
    pushAnswer <- true
    sizeAnswer <- null
    topAnswer <- null
    area <- null
    function Log(name, args) {
        local line = name
        foreach (a in args) line += " " + a
        ::calls.append(line)
    }
    q_menuManager <- {
        Init = function() { ::Log("Init", []) }
        Push = function(id, p) { ::Log("Push", [id, p]); ::ids.append(id); return ::pushAnswer }
        Pop = function() { ::Log("Pop", []); if (::ids.len() > 0) ::ids.pop() }
        Clear = function(a, b) { ::Log("Clear", [a, b]); ::ids.clear() }
        Size = function() { return ::sizeAnswer != null ? ::sizeAnswer : ::ids.len() }
        Top = function() { return ::topAnswer != null ? ::topAnswer : (::ids.len() > 0 ? ::ids.top() : null) }
        Bottom = function() { return ::ids.len() > 0 ? ::ids[0] : null }
        IsPlaying = function() { return ::playing }
        IsAnimHidden = function() { return ::hidden }
        StartShowAnim = function(id, overlay) { ::Log("StartShowAnim", [id, overlay]) }
        StartHideAnim = function(flag) { ::Log("StartHideAnim", [flag]) }
        ClearQueuedEvents = function() { ::Log("ClearQueuedEvents", []) }
        SetPlaying = function(flag) { ::Log("SetPlaying", [flag]) }
        UpdateQueuedEvents = function() {}
    }
    q_StringTable <- { Get = function(key) { return key } }
    q_World <- {
        GetArea = function() { return ::area }
        qm_User = { UpdateProfile = function() { ::Log("UpdateProfile", []) } }
    }
)";

class MenuFixture : public UIWindowTestSupport::UIWindowFixture {
protected:
    void SetUp() override {
        UIWindowFixture::SetUp();
        // The menus start their frames by name: only the scenes a test ships may be found.
        UseOwnFileSystem();
        ScriptSystemStartup();
        g_pScriptHost->rootTable = ScriptObject(g_pScriptVM->m_RootTable);
        ASSERT_TRUE(Run(kRecordingStack));
        GetGameMenuManager().ResetState();
        CMenuShellServices services;
        services.quit = [](bool force) { ShellTrace("Quit", force ? "true" : "false"); };
        services.setPauseFlag = [](uint32_t bits) { ShellTrace("SetPauseFlag", std::to_string(bits).c_str()); };
        services.isBenchmarkMode = [] { return s_benchmarkMode; };
        SetMenuShellServices(&services);
        SetShellTraceSink(&MenuFixture::Record, this);
        // A player profile is active, as after the first start; tests of the first start clear it. Its folder
        // does not exist: the save list finds nothing there.
        g_saveSystem.profilesBasePath = String("/tmp/iq_menu_tests_no_profiles");
        g_saveSystem.profileName = String("tester");
        m_pendingCreates = g_asyncIOThread.pendingCreates.load();
        m_pendingReleases = g_asyncIOThread.pendingReleases.load();
    }
    void TearDown() override {
        SetShellTraceSink(nullptr, nullptr);
        SetMenuShellServices(nullptr);
        g_saveSystem.profileName = String();
        g_saveSystem.profilesBasePath = String();
        s_benchmarkMode = false;
        GetGameMenuManager().ResetState();
        CUIDialog::s_nOpenDialogs = 0;
        GetSystem().m_realFrameTime = 0.0f;
        GetSystem().m_runningTime = 0.0;
        if (g_eventManager) {
            g_eventManager->Update();
        }
        CUIItem::FlushReleaseList();
        DestroyScriptHost();
        UIWindowFixture::TearDown();
    }

    static void Record(void* context, const char* callee, const char* args) {
        std::string line = callee;
        if (*args != '\0') line += std::string(" ") + args;
        static_cast<MenuFixture*>(context)->trace.push_back(line);
    }

    // Compiles and runs the text with the root table as this; false when it does not compile.
    static bool Run(const std::string& source) { return ScriptApiTestSupport::Run(source, "menu_test.nut"); }
    static ScriptObject Root() { return ScriptObject(g_pScriptVM->m_RootTable); }
    // The script calls logged since the last take.
    static std::vector<std::string> TakeCalls() {
        std::vector<std::string> taken;
        ScriptObject calls = Root().GetValueByName("calls");
        for (int32_t i = 0; i < calls.Len(); ++i) {
            const char* text = sc_objtostring(calls.GetValueAt(i));
            taken.push_back(text ? text : "<not a string>");
        }
        Run("::calls.clear()");
        return taken;
    }
    // The ids on the script stack, bottom first.
    static void SetStack(const std::vector<std::string>& ids) {
        std::string source = "::ids = [";
        for (const std::string& id : ids) source += "\"" + id + "\",";
        EXPECT_TRUE(Run(source + "]"));
    }
    std::vector<std::string> TakeTrace() {
        std::vector<std::string> taken;
        taken.swap(trace);
        return taken;
    }

    // Init with the recording stack; the calls so far are dropped.
    void InitMenus() {
        GetGameMenuManager().Init();
        TakeCalls();
        TakeTrace();
    }
    // Plays the script side of a push that was asked for: Start, then the show animation's end.
    bool StartAndShow(const char* menuId, int32_t parameter = 0) {
        CGameMenuManager& menus = GetGameMenuManager();
        const bool started = menus.StartMenu(parameter, String(menuId));
        // The ids shown over a page are built by Start itself.
        return IsMenuIdKeptOpen(String(menuId)) ? started : menus.CreateMenuWindow();
    }

    // One frame tick: events, the release list, the forms manager.
    void Frame(float dt = 0.016f) {
        GetSystem().m_realFrameTime = dt;
        GetSystem().m_runningTime += dt;
        if (g_eventManager) {
            g_eventManager->Update();
        }
        CUIItem::FlushReleaseList();
        recorder.Clear();
        GetUIFormsManager().Update();
    }

    // The open question boxes, in creation order.
    static std::vector<Ptr<CUIDialogQuestion>> Questions() {
        std::vector<Ptr<CUIDialogQuestion>> found;
        CUIFormsManager& forms = GetUIFormsManager();
        for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
            if (auto* question = dynamic_cast<CUIDialogQuestion*>((*it).Get()); question && !question->m_bClosed) {
                found.push_back(Ptr<CUIDialogQuestion>(question));
            }
        }
        return found;
    }

    // Gives back the fonts and textures the test loaded (kept by their managers, as in the game until shut-down).
    // No frame is drawn here: their create and release commands never run, so they are dropped with their
    // pending counts, or a later load that waits for pending releases would be held for ever.
    void ReleaseFontsAndTextures() {
        ShutdownFonts();
        g_fontManager.DestroyAll();
        g_textureManager.DestroyAll();
        if (g_renderer) {
            g_renderer->GetWritingFrameState()->Clear();
        }
        g_asyncIOThread.pendingCreates = m_pendingCreates;
        g_asyncIOThread.pendingReleases = m_pendingReleases;
    }

    static inline bool s_benchmarkMode = false;
    std::vector<std::string> trace;
    int32_t m_pendingCreates = 0;
    int32_t m_pendingReleases = 0;
};

}  // namespace MenuTestSupport
