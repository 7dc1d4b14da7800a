// The shell's calls into the script host, the renderer and the resource managers, each reported to the
// shell's call trace.
#include "app/ShellNeighbours.h"

#include <cstdio>

#include "core/ShellTrace.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/VideoPlayer.h"
#include "resources/AsyncIOThread.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"

namespace ShellNeighboursLocal {
// Forwards the shell's requests to the script host, renderer, video player, resource managers and
// I/O thread. Each call is traced first, with its argument as text where it has one, and only then
// passed on, so the trace also shows calls that turn out to do nothing. The functions keep no
// state of their own; results come straight from the subsystem or are copied into a small struct.
const char* BoolText(bool value) { return value ? "true" : "false"; }
}  // namespace ShellNeighboursLocal

bool ScriptHostScriptsLoaded() {
    ShellTrace("ScriptsLoaded");
    return AreScriptsLoaded();
}

// Without a script world the call is traced and otherwise ignored.
void ScriptWorldSetPaused(bool paused) {
    ShellTrace("SetPaused", ShellNeighboursLocal::BoolText(paused));
    ScriptObject world;
    GetScriptWorld(world);
    if (!world.IsNull()) {
        CScriptCall().BeginMethodByName(world, "SetPaused").PushBool(paused ? 1 : 0).Finish();
    }
}

void RendererApplyVideoMode(bool windowResized) {
    ShellTrace("ApplyVideoMode", ShellNeighboursLocal::BoolText(windowResized));
    g_renderer->ApplyVideoMode(windowResized);
}

int32_t RendererSetStereoActive(bool enable) {
    ShellTrace("SetStereoActive", ShellNeighboursLocal::BoolText(enable));
    return g_renderer->UpdateStereoActivation(enable ? 1 : 0);
}

SVideoPlayerState RendererGetVideoPlayerState() {
    ShellTrace("GetVideoPlayerState");
    SVideoPlayerState state;
    state.playing = g_videoPlayer.IsVideoPlaying();
    return state;
}

CTextureRes* TextureManagerGet(const String& name) {
    ShellTrace("CResourceManager<CTextureRes>::Get", name.c_str());
    return g_textureManager.Get(name);
}

CShaderRes* ShaderManagerGet(const String& name) {
    ShellTrace("CResourceManager<CShaderRes>::Get", name.c_str());
    return g_shaderManager.Get(name);
}

bool TextureIsReady(const CTextureRes* texture) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", static_cast<const void*>(texture));
    ShellTrace("TextureIsReady", text);
    // Ready once the renderer's slot of the texture holds a device texture; slot 0 is "none".
    if (texture == nullptr || !texture->hasDeviceData || texture->deviceHandle <= 0) {
        return false;
    }
    // The handle is known to be positive here, so the conversion cannot wrap: 0 and -1 have
    // already returned false, while 3 becomes slot 3. IsValid must come before the table is
    // indexed.
    const uint32_t slot = uint32_t(texture->deviceHandle);
    return g_renderer->textureTable.IsValid(slot) && g_renderer->textureTable[slot].GetBound() != nullptr;
}

// Null is accepted: it is traced and nothing is released.
void TextureRelease(CTextureRes* texture) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", static_cast<const void*>(texture));
    ShellTrace("CEngineRes::Release", text);
    if (texture != nullptr) {
        texture->Release();
    }
}

SAsyncIOJobCounters AsyncIOGetJobCounters() {
    ShellTrace("AsyncIOGetJobCounters");
    SAsyncIOJobCounters counters;
    // The two values come from separate calls with no lock held across them here, so treat them as
    // a momentary reading.
    counters.queued = int32_t(g_asyncIOThread.GetQueuedCount());
    counters.idle = !g_asyncIOThread.IsBusy();
    return counters;
}
