// The script classes CAnimatixObject and CAnimatix: their native types and the functions the rows bind.
#pragma once

// A script value of CAnimatixObject (and of the CCurve2D its curve getters return) holds a counted reference,
// so a tree the manager drops while a script still holds one of its objects stays valid until the script
// lets go. CAnimatix is a table of statics over the Animatix manager, in the scripts' argument order.

#include <cstdint>

#include "anim/CurveClasses.h"
#include "animatix/AnimatixObject.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptValueClasses.h"

// The native type of the CAnimatix function table (it has no objects).
struct CAnimatixFunctions {};

IQ_SCRIPT_ENGINE_CLASS(CAnimatixObject);
IQ_SCRIPT_COUNTED_CLASS(CAnimatixObject, PtrGuardianMultiThreadsUnsafe);
IQ_SCRIPT_ENGINE_CLASS(CCurve2D);
IQ_SCRIPT_COUNTED_CLASS(CCurve2D, PtrGuardianMultiThreadsUnsafe);
IQ_SCRIPT_CLASS(CAnimatixFunctions, "CAnimatix", ScriptBind::EScriptClass::CAnimatix, false);

namespace ScriptBind {
class IScriptApiSink;
// The Animatix classes' rows (ApiAnimatix.inc, then CCurve2D's in animatix/ApiCurve2D.inc); registered with
// the binding at static initialisation.
void VisitAnimatixApi(IScriptApiSink& sink);
}  // namespace ScriptBind

namespace AnimatixScript {

// CAnimatixObject statics.
CAnimatixObject* GetById(int32_t handle);
CAnimatixObject* GetByPointer(void* address);

// CAnimatix statics.
int32_t CountUsedTextures(const char* name);
const char* GetUsedTexture(int32_t index);
Vec3 GetCursorPosition(int32_t handle);
void PreLoad(const char* name);
int32_t Start(const char* name, float depth);
int32_t StartBlended(const char* name, float blendTime, float depth, bool soundEnabled);
void SetPosition(int32_t handle, float x, float y);
void SetSize(int32_t handle, float width, float height);
void SetUseEngineTime(int32_t handle, bool value);
void SetSoundEnabled(int32_t handle, bool value);
void SetSoundRange(int32_t handle, float range);
bool SetProperty(int32_t handle, const char* itemId, const char* key, const char* value);
bool SetAlpha(int32_t handle, float alpha);
bool SetDrawInPause(int32_t handle, bool value);
void SetStereoDepthCrosshair(int32_t handle);
void SetStereoDist(int32_t handle, float distance);
bool SetScriptId(int32_t handle, int32_t scriptId);
bool Stop(int32_t handle);
bool StopBlended(int32_t handle, float blendTime);

}  // namespace AnimatixScript
