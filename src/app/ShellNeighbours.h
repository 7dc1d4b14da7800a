// The application shell's calls into the script host, the renderer and the resource managers.
#pragma once

#include <cstdint>

#include "core/String.h"

// Each function stands for one operation of another subsystem and is named after it; it reports the call to
// the shell's call trace, then calls the subsystem.

class CTextureRes;
class CShaderRes;

// What the video player tells about its state.
struct SVideoPlayerState {
    bool playing = false;  // a video plays or fades; a held last frame alone does not count
};

// What the asynchronous I/O thread tells about its work.
struct SAsyncIOJobCounters {
    int32_t queued = 0;
    bool idle = true;
};

// Script host: its loaded flag, set once the init script has been taken in.
bool ScriptHostScriptsLoaded();
// Script host: calls the script world object's "SetPaused"(paused), without a result.
void ScriptWorldSetPaused(bool paused);

// Renderer: re-applies the video mode; true after the window was resized by the user.
void RendererApplyVideoMode(bool windowResized);
// Renderer: switches stereo rendering on or off; the driver's error code or 0.
int32_t RendererSetStereoActive(bool enable);
// Renderer: the video player's state.
SVideoPlayerState RendererGetVideoPlayerState();

// Texture manager: the texture of that name with one reference added, loaded on first use; the default
// texture or null when it cannot be made.
CTextureRes* TextureManagerGet(const String& name);
// Shader manager: the shader of that name, on the same terms.
CShaderRes* ShaderManagerGet(const String& name);
// Texture resource: loaded and its device texture exists.
bool TextureIsReady(const CTextureRes* texture);
// Texture resource: gives back one reference taken by TextureManagerGet.
void TextureRelease(CTextureRes* texture);

// Asynchronous I/O thread: its queued jobs and whether it is idle.
SAsyncIOJobCounters AsyncIOGetJobCounters();
