// The shell's call trace for tests: its steps and the core call trace in one stream, each step under the name
// of the operation it stands for ("EndFrame", "CConsole::Shutdown").
#pragma once

#include "app/ShellSteps.h"
#include "core/ShellTrace.h"

// Merges two sources of trace calls into one sink, so that a test sees them in the order they
// happen. Calls from the core trace reach the sink directly, already named; shell steps arrive as
// enum values at OnStep, which turns them into text with ShellStepName and passes them on.
// SetShellCallSink connects both sources and keeps the sink and its context in g_sink, which
// OnStep reads through its context pointer. There is one sink at a time, so a later call replaces
// the earlier one. Tests compare the names as exact text, so changing a string here changes what
// they must expect.
inline const char* ShellStepName(EShellStep step) {
    // There is no default case, so compilers that check switches over enums can warn when a new
    // step has no name here.
    switch (step) {
        // The duration is not part of the name but comes as the detail: the shutdown test expects
        // "Sleep 10".
        case EShellStep::Sleep:
            return "Sleep";
        case EShellStep::ReleaseLoadingThread:
            return "ReleaseLoadingThread";
        case EShellStep::ProcessInputEvents:
            return "ProcessInputEvents";
        case EShellStep::UpdateInputFrame:
            return "UpdateInputFrame";
        case EShellStep::BudgetBeginFrame:
            return "CBudgetInfo::BeginFrame";
        case EShellStep::BudgetDraw:
            return "CBudgetInfo::Draw";
        // The traced name leaves out the camera: look for "UpdateBounds", not for the enumerator's
        // name.
        case EShellStep::UpdateCameraBounds:
            return "UpdateBounds";
        case EShellStep::UpdateVisibilityFromCamera:
            return "UpdateVisibilityFromCamera";
        case EShellStep::UpdateVisibilityGrid:
            return "UpdateVisibilityGrid";
        case EShellStep::EventManagerUpdate:
            return "CEventManager::Update";
        case EShellStep::SoundEngineUpdate:
            return "CSoundEngine::Update";
        case EShellStep::UpdateWind:
            return "UpdateWind";
        case EShellStep::UpdatePauseLook:
            return "UpdatePauseLook";
        case EShellStep::AnimatixUpdate:
            return "CAnimatixManager::Update";
        case EShellStep::AnimatixDrawAll:
            return "CAnimatixManager::DrawAll";
        // Traced as plain "UpdateAll", without the class prefix that other manager steps carry.
        case EShellStep::TextureManagerUpdateAll:
            return "UpdateAll";
        // The shutdown test expects this as the very last call, after the resource managers, the
        // renderer and the curves are gone.
        case EShellStep::FlushReleaseList:
            return "FlushReleaseList";
        case EShellStep::UIFormsUpdate:
            return "CUIFormsManager::Update";
        case EShellStep::ConsoleUpdate:
            return "CConsole::Update";
        case EShellStep::UpdatePostProcessParameters:
            return "UpdatePostProcessParameters";
        case EShellStep::WorldRender:
            return "CWorld::Render";
        case EShellStep::UpdateHud:
            return "UpdateHud";
        // StartupFixture compares with this exact text to count frames and to give the init thread
        // time to work. With another name its counter would stay at 0.
        case EShellStep::EndFrame:
            return "EndFrame";
        // In a shutdown this is the last call reported before the shut-down flag is set; the next
        // one, "KillLoadingThread", already sees the flag.
        case EShellStep::ShaderCacheSave:
            return "CShaderCache::Save";
        case EShellStep::VideoStop:
            return "CVideoPlayer::Stop";
        case EShellStep::ReleaseEnvironmentResources:
            return "ReleaseEnvironmentResources";
        case EShellStep::AnimatixClear:
            return "CAnimatixManager::Clear";
        // The shutdown test expects the scripts to end before the sound engine and the world are
        // deleted.
        case EShellStep::ShutdownScripts:
            return "ShutdownScripts";
        case EShellStep::ClearAnimationEvents:
            return "ClearAnimationEvents";
        case EShellStep::CreateSoundEngine:
            return "CreateSoundEngine";
        case EShellStep::DeleteSoundEngine:
            return "DeleteSoundEngine";
        // Reported even when there is no world: the shutdown test sets g_world to null and still
        // expects this name.
        case EShellStep::DeleteWorld:
            return "DeleteWorld";
        case EShellStep::ConsoleShutdown:
            return "CConsole::Shutdown";
        case EShellStep::UIFormsShutdown:
            return "CUIFormsManager::Shutdown";
        case EShellStep::ShutdownDecalRendering:
            return "ShutdownDecalRendering";
        case EShellStep::ShutdownAnimatixRendering:
            return "ShutdownAnimatixRendering";
        case EShellStep::ShutdownParticleRendering:
            return "ShutdownParticleRendering";
        case EShellStep::ShutdownFonts:
            return "ShutdownFonts";
        case EShellStep::ShutdownPrimitiveRendering:
            return "ShutdownPrimitiveRendering";
        case EShellStep::DestroyAllResourceManagers:
            return "DestroyAllResourceManagers";
        // Expected after the resource managers are destroyed and directly before
        // "CRenderer::Shutdown".
        case EShellStep::StopRenderThread:
            return "StopRenderThread";
        case EShellStep::RendererShutdown:
            return "CRenderer::Shutdown";
        case EShellStep::ShutdownPhysics:
            return "ShutdownPhysics";
        case EShellStep::RemoveBindHandlerCommands:
            return "RemoveBindHandlerCommands";
        case EShellStep::ClearCurves:
            return "ClearCurves";
        // One step serves all calls into the script world, and the detail names the function:
        // restarting the sound gives "ScriptWorld PurgeCache" and later "ScriptWorld SoundInit".
        case EShellStep::ScriptWorldCall:
            return "ScriptWorld";
        // Works like the world call above, so the same function on the menu stack reads
        // "ScriptMenuStack SoundInit" and the two stay distinct.
        case EShellStep::ScriptMenuStackCall:
            return "ScriptMenuStack";
        case EShellStep::BuildActionList:
            return "BuildActionList";
        case EShellStep::UIFormsInit:
            return "CUIFormsManager::Init";
        case EShellStep::LoadArrowCursor:
            return "LoadArrowCursor";
        case EShellStep::UIFormsShowCursor:
            return "CUIFormsManager::ShowCursor";
        case EShellStep::ConsoleCreateWindow:
            return "CConsole::CreateConsoleWindow";
        case EShellStep::ScriptSystemStartup:
            return "ScriptSystemStartup";
        case EShellStep::LoadInitScript:
            return "LoadInitScript";
        case EShellStep::DoScriptFile:
            return "DoScriptFile";
        case EShellStep::ShaderCacheLoad:
            return "CShaderCache::Load";
        case EShellStep::RegisterKeyNamesAndCommands:
            return "RegisterKeyNamesAndCommands";
        case EShellStep::ConsoleInit:
            return "CConsole::Init";
        case EShellStep::LoadConfiguration:
            return "LoadConfiguration";
        case EShellStep::IndexResourceFiles:
            return "IndexResourceFiles";
        case EShellStep::RendererInit:
            return "CRenderer::Init";
        case EShellStep::RendererInitResources:
            return "CRenderer::InitResources";
        case EShellStep::InitFonts:
            return "InitFonts";
        case EShellStep::InitAnimatixRendering:
            return "InitAnimatixRendering";
        case EShellStep::InitFlareRendering:
            return "InitFlareRendering";
        case EShellStep::InitLightningRendering:
            return "InitLightningRendering";
        case EShellStep::InitDecalGeometryBuffer:
            return "InitDecalGeometryBuffer";
        case EShellStep::InitPrimitiveRendering:
            return "InitPrimitiveRendering";
        case EShellStep::InitParticleRendering:
            return "InitParticleRendering";
        case EShellStep::InitDecalRendering:
            return "InitDecalRendering";
        case EShellStep::ClearTextureFades:
            return "ClearTextureFades";
        case EShellStep::RequestVideoStop:
            return "RequestVideoStop";
        case EShellStep::VideoPlay:
            return "CVideoPlayer::Play";
        case EShellStep::UseSoundEngineOutput:
            return "UseSoundEngineOutput";
        case EShellStep::ExecConfigFile:
            return "ExecConfigFile";
        case EShellStep::ExecuteString:
            return "ExecuteString";
        case EShellStep::GetArea:
            return "GetArea";
        case EShellStep::RegisterRawInputDevices:
            return "RegisterRawInputDevices";
        // The change steps from here to the physics collisions one are traced under their
        // callbacks' names, which begin with "On", unlike the enumerators.
        case EShellStep::TextureQualityChanged:
            return "OnTextureQualityChanged";
        case EShellStep::ShadowsQualityChanged:
            return "OnShadowsQualityChanged";
        case EShellStep::AAQualityChanged:
            return "OnAAQualityChanged";
        case EShellStep::PostProcessQualityChanged:
            return "OnPostProcessQualityChanged";
        case EShellStep::ParticleQualityChanged:
            return "OnParticleQualityChanged";
        case EShellStep::RemainsQualityChanged:
            return "OnRemainsQualityChanged";
        case EShellStep::PhysicsQualityChanged:
            return "OnPhysicsQualityChanged";
        case EShellStep::DebugPhysicsCollisionsChanged:
            return "OnDebugPhysicsCollisionsChanged";
        case EShellStep::ScriptsLoaded:
            return "ScriptsLoaded";
        case EShellStep::SetPaused:
            return "SetPaused";
        case EShellStep::ApplyVideoMode:
            return "ApplyVideoMode";
        case EShellStep::SetStereoActive:
            return "SetStereoActive";
        case EShellStep::GetVideoPlayerState:
            return "GetVideoPlayerState";
        // The resource lookups differ only in the template argument, so a test must compare the
        // whole string to tell a texture from a shader or a mesh.
        case EShellStep::GetTexture:
            return "CResourceManager<CTextureRes>::Get";
        case EShellStep::GetShader:
            return "CResourceManager<CShaderRes>::Get";
        case EShellStep::TextureIsReady:
            return "TextureIsReady";
        // The name is that of the resource base class, so the trace text alone does not say that a
        // texture was released.
        case EShellStep::TextureRelease:
            return "CEngineRes::Release";
        case EShellStep::SetEntityVisible:
            return "CEntity::SetVisible";
        case EShellStep::GetStaticMesh:
            return "CResourceManager<CGeometryRes>::Get";
        case EShellStep::GetSkinnedMesh:
            return "CResourceManager<CAnimSkinnedMeshRes>::Get";
        case EShellStep::AnimatixMouseButton:
            return "CAnimatixManager::OnMouseButton";
        case EShellStep::AnimatixMouseMove:
            return "CAnimatixManager::OnMouseMove";
        case EShellStep::ConsoleMouseMove:
            return "CConsole::OnMouseMove";
        case EShellStep::ToggleLevelStatistics:
            return "ToggleLevelStatistics";
        case EShellStep::GetTopMenuId:
            return "GetTopMenuId";
        case EShellStep::SetBenchmarkRun:
            return "SetBenchmarkRun";
        // Written with a dot, unlike the C++ names with "::".
        case EShellStep::ClearMenuStack:
            return "MenuStack.Clear";
        case EShellStep::VideoRestart:
            return "VideoRestart";
    }
    // Reached only by a value without a case above. The trace then shows "?" instead of losing the
    // call, so a comparison with an expected trace fails visibly.
    return "?";
}

namespace ShellCallTraceLocal {
// Pairs the sink with its own context, because the step observer has room for just one context
// pointer and needs both.
struct SSink {
    ShellTraceSink sink = nullptr;
    void* context = nullptr;
};
// Being inline, this is one object shared by all the sources that include the header. It has
// static lifetime, so the address given to the observer stays valid.
inline SSink g_sink;

// Adapts the observer's signature to the sink's: the step becomes a name, the detail passes
// through unchanged. It runs on whichever thread reports the step, so a sink that collects calls
// from several threads needs its own lock, as StartupFixture has.
inline void OnStep(void* context, EShellStep step, const char* detail) {
    const SSink* sink = static_cast<const SSink*>(context);
    // The sink is called without a null check, since this observer is installed only together with
    // a sink. The detail should be an empty string when there is nothing to add: StartupFixture
    // reads its first character without checking the pointer.
    sink->sink(sink->context, ShellStepName(step), detail);
}
}  // namespace ShellCallTraceLocal

// Installs `sink` for the shell's steps and the core call trace alike; null removes both.
inline void SetShellCallSink(ShellTraceSink sink, void* context) {
    // The core trace takes the sink as it is, because its calls already come with names.
    SetShellTraceSink(sink, context);
    // Filled in before the observer is installed, so that the first step reported already finds
    // the sink.
    ShellCallTraceLocal::g_sink = {sink, context};
    if (sink != nullptr) {
        // The context handed over is g_sink, not the caller's context; OnStep takes the caller's
        // from there.
        SetShellStepObserver(&ShellCallTraceLocal::OnStep, &ShellCallTraceLocal::g_sink);
    } else {
        SetShellStepObserver(nullptr, nullptr);
    }
}
