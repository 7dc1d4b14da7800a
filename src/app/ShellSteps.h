// The points of the shell's start-up, frame, input and shutdown that tests watch to check their order.
#pragma once

#include <cstdint>

// One value for each point; the shell notifies the observer just before it makes the call the point stands for.
enum class EShellStep : uint8_t {
    // --- Frame
    Sleep,  // detail: milliseconds
    ReleaseLoadingThread,
    ProcessInputEvents,
    UpdateInputFrame,
    BudgetBeginFrame,
    BudgetDraw,
    UpdateCameraBounds,
    UpdateVisibilityFromCamera,
    UpdateVisibilityGrid,
    EventManagerUpdate,
    SoundEngineUpdate,
    UpdateWind,
    UpdatePauseLook,
    AnimatixUpdate,
    AnimatixDrawAll,
    TextureManagerUpdateAll,
    FlushReleaseList,
    UIFormsUpdate,
    ConsoleUpdate,
    UpdatePostProcessParameters,
    WorldRender,
    UpdateHud,
    EndFrame,
    ShaderCacheSave,
    // --- Quit, shutdown and sound restart
    VideoStop,
    ReleaseEnvironmentResources,
    AnimatixClear,
    ShutdownScripts,
    ClearAnimationEvents,
    CreateSoundEngine,
    DeleteSoundEngine,
    DeleteWorld,
    ConsoleShutdown,
    UIFormsShutdown,
    ShutdownDecalRendering,
    ShutdownAnimatixRendering,
    ShutdownParticleRendering,
    ShutdownFonts,
    ShutdownPrimitiveRendering,
    DestroyAllResourceManagers,
    StopRenderThread,
    RendererShutdown,
    ShutdownPhysics,
    RemoveBindHandlerCommands,
    ClearCurves,
    ScriptWorldCall,      // detail: the function
    ScriptMenuStackCall,  // detail: the function
    // --- Start-up
    BuildActionList,
    UIFormsInit,
    LoadArrowCursor,
    UIFormsShowCursor,
    ConsoleCreateWindow,
    ScriptSystemStartup,
    LoadInitScript,
    DoScriptFile,  // detail: the file
    ShaderCacheLoad,
    RegisterKeyNamesAndCommands,
    ConsoleInit,
    LoadConfiguration,
    IndexResourceFiles,  // detail: the extensions, space-separated
    RendererInit,
    RendererInitResources,
    InitFonts,
    InitAnimatixRendering,
    InitFlareRendering,
    InitLightningRendering,
    InitDecalGeometryBuffer,
    InitPrimitiveRendering,
    InitParticleRendering,
    InitDecalRendering,
    ClearTextureFades,
    RequestVideoStop,  // detail: the fade time
    VideoPlay,         // detail: "hold loop name"
    UseSoundEngineOutput,
    ExecConfigFile,  // detail: the file
    ExecuteString,   // detail: the text
    GetArea,
    RegisterRawInputDevices,
    // The quality variables' change callbacks; detail: the variable's name.
    TextureQualityChanged,
    ShadowsQualityChanged,
    AAQualityChanged,
    PostProcessQualityChanged,
    ParticleQualityChanged,
    RemainsQualityChanged,
    PhysicsQualityChanged,
    DebugPhysicsCollisionsChanged,
    // --- Application object
    ScriptsLoaded,
    SetPaused,        // detail: the flag
    ApplyVideoMode,   // detail: window resized
    SetStereoActive,  // detail: the flag
    GetVideoPlayerState,
    GetTexture,      // detail: the name
    GetShader,       // detail: the name
    TextureIsReady,  // detail: the texture's address
    TextureRelease,  // detail: the texture's address
    // --- Input
    SetEntityVisible,     // detail: the flag
    GetStaticMesh,        // detail: the name
    GetSkinnedMesh,       // detail: the name
    AnimatixMouseButton,  // detail: 1 down, 0 up
    AnimatixMouseMove,    // detail: "x y"
    ConsoleMouseMove,     // detail: "x y"
    // --- Built-in commands
    ToggleLevelStatistics,
    GetTopMenuId,
    SetBenchmarkRun,  // detail: the flag
    ClearMenuStack,
    VideoRestart,
};

// Tests install an observer; the game installs none. `detail` is "" unless the step's comment names one.
using ShellStepObserver = void (*)(void* context, EShellStep step, const char* detail);

// Null removes the observer. The start-up's init thread notifies too: an observer that records both locks.
void SetShellStepObserver(ShellStepObserver observer, void* context);

namespace ShellStepsLocal {
extern ShellStepObserver g_observer;
}

// True while an observer is installed: a notifying call builds its detail text only then.
inline bool ShellStepObserved() { return ShellStepsLocal::g_observer != nullptr; }

void NotifyShellStep(EShellStep step, const char* detail = "");
// "true" or "false".
void NotifyShellStepFlag(EShellStep step, bool flag);
void NotifyShellStepNumber(EShellStep step, int64_t number);
// The address as "%p" prints it.
void NotifyShellStepAddress(EShellStep step, const void* address);
// "x y", each truncated to an integer.
void NotifyShellStepPoint(EShellStep step, float x, float y);
