// The start-up's calls into other subsystems, each reported to the shell's call trace.
#include "app/StartupNeighbours.h"

#include <cstdio>
#include <string>

#include "animatix/AnimatixObject.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "core/ShellTrace.h"
#include "app/System.h"
#include "console/Commands.h"
#include "console/Configuration.h"
#include "console/Console.h"
#include "core/FileSystem.h"
#include "render/Renderer.h"
#include "render/ShaderCache.h"
#include "render/VideoPlayer.h"
#include "render/scene/AnimatixRendering.h"
#include "render/scene/SceneRendering.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "console/CVarTable.h"
#include "ui/UIFormsManager.h"

// Wraps single operations of other subsystems so that each leaves its name in the shell's call
// trace. The name is traced before the operation runs, so a step that fails or returns early still
// shows up. Most wrappers only forward the call, and their order is up to the caller. A few also
// do the setup their operation depends on, such as the renderer's hooks, the cache folder or the
// frame times.
void SystemProcessInputEvents(CSystem& system) {
    ShellTrace("ProcessInputEvents");
    system.ProcessInputEvents();
}

void InputManagerBuildActionList() {
    ShellTrace("BuildActionList");
    GetInputManager().BuildActionList();
}

void UIFormsManagerInit() {
    ShellTrace("CUIFormsManager::Init");
    CUIFormsManager& forms = GetUIFormsManager();
    forms.Init();
    // Init runs whatever the setting is; the variable only decides whether the forms are switched
    // on afterwards.
    if (ui_enabled.GetInt() != 0) {
        forms.Enable();
    }
}

void UIFormsManagerLoadArrowCursor() {
    ShellTrace("LoadArrowCursor");
    GetUIFormsManager().LoadArrowCursor();
}

void UIFormsManagerShowCursor(iq::window::PlatformCursor systemCursor) {
    ShellTrace("CUIFormsManager::ShowCursor");
    // The system cursor is handed on as a plain integer, the form in which the forms manager takes
    // it.
    GetUIFormsManager().ShowCursor(uintptr_t(systemCursor));
}

void ConsoleCreateWindow() {
    ShellTrace("CConsole::CreateConsoleWindow");
    g_console.CreateConsoleWindow();
}

void StartScriptSystem() {
    ShellTrace("ScriptSystemStartup");
    ScriptSystemStartup();
}

bool RunInitScript() {
    ShellTrace("LoadInitScript");
    // The result goes back unchanged, so reacting to a failed init script is the caller's task.
    return LoadInitScript();
}

bool RunStartupScriptFile(const char* name) {
    ShellTrace("DoScriptFile", name);
    return DoScriptFile(name);
}

void LoadShaderCache(const String& cacheFolder) {
    ShellTrace("CShaderCache::Load");
    // Load takes no argument and works from this field, so the folder has to be set first.
    g_shaderCache.cacheFolder = cacheFolder;
    g_shaderCache.Load();
}

void StartupRegisterKeyNamesAndCommands() {
    ShellTrace("RegisterKeyNamesAndCommands");
    RegisterKeyNamesAndCommands();
}

void StartupConsoleInit() {
    ShellTrace("CConsole::Init");
    g_console.Init();
}

void StartupLoadConfiguration() {
    ShellTrace("LoadConfiguration");
    LoadConfiguration();
}

void IndexResourceFiles(const String& dataFolder, const TDynArray<String>& extensions) {
    std::string listed;
    for (const String& extension : extensions) {
        // No space goes before the first entry, so the trace reads for example ".anim .dds .png".
        listed += listed.empty() ? "" : " ";
        listed += extension.c_str();
    }
    ShellTrace("IndexResourceFiles", listed.c_str());
    // The step is traced even without a file system, but then no index is built.
    if (g_fileSystem != nullptr) {
        g_fileSystem->BuildNameMap(extensions, dataFolder);
    }
}

namespace StartupNeighboursRendererLocal {

// The scripts' string table answers once the initial script has set it up.
bool StringTableAvailable() { return HasLocalizedString(String("UI_option_video_full_screen_aspect_0")); }

}  // namespace StartupNeighboursRendererLocal

bool RendererInit() {
    ShellTrace("CRenderer::Init");
    // All three hooks are set before Init, so they are ready for anything it calls or starts.
    g_renderer->shellHooks.updateWindowCenter = &UpdateWindowCenter;
    g_renderer->shellHooks.stringTableAvailable = &StartupNeighboursRendererLocal::StringTableAvailable;
    g_renderer->shellHooks.localize = &Localize;
    return g_renderer->Init();
}

void RendererInitResources() {
    ShellTrace("CRenderer::InitResources");
    g_renderer->InitResources();
}

void StartupInitFonts() {
    ShellTrace("InitFonts");
    InitFonts();
}

void StartupInitAnimatixRendering() {
    ShellTrace("InitAnimatixRendering");
    // The submission function is installed only after the Animatix rendering has been set up.
    InitAnimatixRendering();
    // The engine's drawer reaches the Animatix submission, a layer above it, through this seam.
    SetAnimatixSubmission(&CAnimatixObject::SubmitDrawnTree);
}

void InitDrawBuilders() {
    // Each name is traced just before its own call, so the last one in the trace shows which
    // builder was reached if the sequence breaks off.
    ShellTrace("InitFlareRendering");
    InitFlareRendering();
    ShellTrace("InitLightningRendering");
    InitLightningRendering();
    ShellTrace("InitDecalGeometryBuffer");
    InitDecalGeometryBuffer();
    ShellTrace("InitPrimitiveRendering");
    InitPrimitiveRendering();
    ShellTrace("InitParticleRendering");
    InitParticleRendering();
    ShellTrace("InitDecalRendering");
    InitDecalRendering();
}

void RendererEndFrame(const CSystem& system) {
    ShellTrace("EndFrame");
    // A start-up whose device could not be made still runs its frames; there is nothing to hand over.
    if (g_renderer->GetDevice() == nullptr) {
        return;
    }
    // The times are set before EndFrame so that the frame goes out with its own times. The game
    // time is narrowed to float on the way.
    g_renderer->SetFrameTimes(float(system.m_gameTime), system.m_gameFrameTime, system.m_realFrameTime);
    g_renderer->EndFrame();
}

void RendererClearTextureFades() {
    ShellTrace("ClearTextureFades");
    g_renderer->ClearTextureFades();
}

void RendererRequestVideoStop(float fadeTime) {
    char text[32];
    // The fade time is written in short form, so 0.5 is traced as "0.5". The renderer gets the
    // number itself, not this text.
    std::snprintf(text, sizeof(text), "%g", double(fadeTime));
    ShellTrace("RequestVideoStop", text);
    g_renderer->QueueVideoStop(fadeTime);
}

bool VideoPlayerPlay(bool hold, bool loop, const String& name) {
    char text[300];
    // A name too long for the buffer is cut in the trace only; Play below receives it whole.
    std::snprintf(text, sizeof(text), "%d %d %s", hold ? 1 : 0, loop ? 1 : 0, name.c_str());
    ShellTrace("CVideoPlayer::Play", text);
    // The third argument is fixed to false here, and the caller gets the player's own answer.
    return g_videoPlayer.Play(hold, loop, false, name);
}

void VideoPlayerUseSoundEngineOutput() {
    ShellTrace("UseSoundEngineOutput");
    g_videoPlayer.UseSoundEngineOutput();
}

void StartupExecConfigFile(const String& fileName, bool echo) {
    ShellTrace("ExecConfigFile", fileName.c_str());
    ExecConfigFile(fileName, echo);
}

void StartupExecuteString(const String& text) {
    // The whole command text goes into the trace, before any command in it takes effect.
    ShellTrace("ExecuteString", text.c_str());
    CCommands::ExecuteString(text);
}

bool ScriptWorldHasArea() {
    ShellTrace("GetArea");
    ScriptObject world;
    GetScriptWorld(world);
    // Without a script world there is no object to call, so the answer is false and the method
    // call is skipped.
    if (world.IsNull()) {
        return false;
    }
    ScriptObject area;
    // The method is looked up by name on the world object, and its answer lands in the local
    // object. Only whether that is null matters, so the area itself is not passed on.
    CScriptCall().BeginMethodByName(world, "GetArea").CallWithResult(area);
    return !area.IsNull();
}
