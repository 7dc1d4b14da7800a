// CAnimatix: the scene functions scripts call, in the scripts' argument order, over the Animatix manager.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"

namespace CAnimatix {

// Starts the scene of the name at the depth: no blend, no sound, the whole screen. The handle, or -1.
int32_t Start(const String& name, float depth);
int32_t StartBlended(const String& name, float blendTime, float depth, bool soundEnabled);
bool Stop(int32_t handle);
bool StopBlended(int32_t handle, float blendTime);
// Loads (and caches) the scene's template; false when it cannot be read.
bool PreLoad(const String& name);
// Collects the texture names the scene's template uses; their number.
int32_t CountUsedTextures(const String& name);
String GetUsedTexture(int32_t index);
bool SetUseEngineTime(int32_t handle, bool value);
bool SetDrawInPause(int32_t handle, bool value);
bool SetAlpha(int32_t handle, float alpha);
bool SetSoundEnabled(int32_t handle, bool value);
bool SetSoundRange(int32_t handle, float range);
bool SetScriptId(int32_t handle, int32_t scriptId);
bool SetSize(int32_t handle, float width, float height);
bool SetPosition(int32_t handle, float x, float y);
bool SetStereoDist(int32_t handle, float distance);
bool SetStereoDepthCrosshair(int32_t handle);
bool SetProperty(int32_t handle, const String& itemId, const String& key, const String& value);
Vec3 GetCursorPosition(int32_t handle);

}  // namespace CAnimatix
