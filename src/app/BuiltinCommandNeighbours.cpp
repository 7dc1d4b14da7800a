// The built-in console commands' calls into the game menu manager and the save system.
#include "app/BuiltinCommandNeighbours.h"

#include <cstdio>

#include "core/ShellTrace.h"
#include "menus/GameMenuManager.h"
#include "render/Renderer.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptLoader.h"
#include "ui/controls/UIDialog.h"

// Passes single operations on to the menu manager, the save system, the renderer and the script
// host, so that callers need none of their headers. Nothing is stored here: each call fetches the
// current manager or global and acts at once. Some of the functions first write a trace entry, so
// the entry is there even if the operation then fails.
void MenuManagerShowMenu(const String& menuId, int32_t option) {
    GetGameMenuManager().ShowMenu(menuId, option);
}

// The dialogs keep a shared count, so this holds until the last open one is closed.
bool MenuManagerDialogOpen() { return CUIDialog::s_nOpenDialogs != 0; }

void MenuManagerToggleLevelStatistics() {
    ShellTrace("ToggleLevelStatistics");
    GetGameMenuManager().ToggleLevelStatistics();
}

int32_t MenuManagerGetMenuStackSize() {
    return GetGameMenuManager().GetMenuStackSize();
}

String MenuManagerGetTopMenuId() {
    ShellTrace("GetTopMenuId");
    return GetGameMenuManager().GetTopMenuId();
}

int32_t MenuManagerGetLoadingThreadState() {
    return GetGameMenuManager().GetLoadingThreadState(nullptr);
}

bool MenuManagerHasSurvivalHud() { return GetGameMenuManager().IsSurvivalHudActive(); }

bool MenuManagerIsBenchmarkRun() {
    return GetGameMenuManager().IsBenchmarkRun();
}

void MenuManagerSetBenchmarkRun(bool run) {
    ShellTrace("SetBenchmarkRun", run ? "true" : "false");
    GetGameMenuManager().SetBenchmarkRun(run);
}

void MenuManagerClearMenuStack() {
    ShellTrace("MenuStack.Clear");
    const ScriptObject& menuStack = GetGameMenuManager().m_menuStack;
    // The stack object may be null, and then there is nothing to call a method on.
    if (!menuStack.IsNull()) {
        CScriptCall().BeginMethodByName(menuStack, "Clear").Finish();
    }
}

void SaveSystemLoad(const String& name, bool setDifficulty) { g_saveSystem.Load(name, setDifficulty); }

bool SaveSystemCanResumeGame() { return g_saveSystem.CanResumeGame(); }

void SaveSystemResumeGame() { g_saveSystem.ResumeGame(); }

void RendererRestartVideo() {
    ShellTrace("VideoRestart");
    if (g_renderer == nullptr) {
        return;
    }
    // The request has to be in the frame state before EndFrame finishes that frame.
    g_renderer->GetWritingFrameState()->modeChangeRequested = 1;
    if (g_renderer->GetDevice() != nullptr) {
        g_renderer->EndFrame();
    }
}

void ScriptHostDoScriptFile(const char* path) {
    ShellTrace("DoScriptFile", path);
    DoScriptFile(path);
}
