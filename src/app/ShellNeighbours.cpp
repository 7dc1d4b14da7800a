// Placeholder bodies of the shell's calls into the script host, the renderer and the resource managers.
#include "app/ShellNeighbours.h"

#include <cstdio>

#include "app/ShellTrace.h"
#include "core/Placeholder.h"

namespace ShellNeighboursLocal {
const char* BoolText(bool value) { return value ? "true" : "false"; }
}  // namespace ShellNeighboursLocal

SShellNeighbourStandIns& ShellNeighbourStandIns() {
    static SShellNeighbourStandIns s_standIns;
    return s_standIns;
}

bool ScriptHostScriptsLoaded() {
    IQ_PLACEHOLDER();
    ShellTrace("ScriptsLoaded");
    return ShellNeighbourStandIns().scriptsLoaded;
}

void ScriptWorldSetPaused(bool paused) {
    IQ_PLACEHOLDER();
    ShellTrace("SetPaused", ShellNeighboursLocal::BoolText(paused));
}

void RendererApplyVideoMode(bool windowResized) {
    IQ_PLACEHOLDER();
    ShellTrace("ApplyVideoMode", ShellNeighboursLocal::BoolText(windowResized));
}

int32_t RendererSetStereoActive(bool enable) {
    IQ_PLACEHOLDER();
    ShellTrace("SetStereoActive", ShellNeighboursLocal::BoolText(enable));
    return 0;
}

SVideoPlayerState RendererGetVideoPlayerState() {
    IQ_PLACEHOLDER();
    ShellTrace("GetVideoPlayerState");
    return ShellNeighbourStandIns().videoPlayer;
}

CTextureRes* TextureManagerGet(const String& name) {
    IQ_PLACEHOLDER();
    ShellTrace("CResourceManager<CTextureRes>::Get", name.c_str());
    return nullptr;
}

CShaderRes* ShaderManagerGet(const String& name) {
    IQ_PLACEHOLDER();
    ShellTrace("CResourceManager<CShaderRes>::Get", name.c_str());
    return nullptr;
}

bool TextureIsReady(const CTextureRes* texture) {
    IQ_PLACEHOLDER();
    char text[32];
    std::snprintf(text, sizeof(text), "%p", static_cast<const void*>(texture));
    ShellTrace("TextureIsReady", text);
    return ShellNeighbourStandIns().texturesReady;
}

void TextureRelease(CTextureRes* texture) {
    IQ_PLACEHOLDER();
    char text[32];
    std::snprintf(text, sizeof(text), "%p", static_cast<const void*>(texture));
    ShellTrace("CEngineRes::Release", text);
}

SAsyncIOJobCounters AsyncIOGetJobCounters() {
    IQ_PLACEHOLDER();
    ShellTrace("AsyncIOGetJobCounters");
    return ShellNeighbourStandIns().asyncIO;
}
