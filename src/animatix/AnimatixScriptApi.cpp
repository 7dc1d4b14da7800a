// The script functions of CAnimatix and CAnimatixObject and the registration of their API rows (with CCurve2D's).
#include "animatix/AnimatixScriptApi.h"

#include "animatix/AnimatixManager.h"
#include "animatix/AnimatixScriptInterface.h"
#include "script/bind/ScriptApiRows.h"

namespace AnimatixScript {

CAnimatixObject* GetById(int32_t handle) { return CAnimatixObject::GetById(handle); }

// The object stays alive past the Ptr: the script value takes its own reference.
CAnimatixObject* GetByPointer(void* address) { return CAnimatixObject::GetByPointer(address).Get(); }

int32_t CountUsedTextures(const char* name) { return CAnimatix::CountUsedTextures(String(name)); }

// The name as the manager's list holds it, so the text outlives the call.
const char* GetUsedTexture(int32_t index) {
    const CAnimatixManager& manager = GetAnimatixManager();
    if (index < 0 || index >= manager.CountUsedTextures()) {
        return "";
    }
    return manager.GetUsedTextures()[uint32_t(index)].c_str();
}

Vec3 GetCursorPosition(int32_t handle) { return CAnimatix::GetCursorPosition(handle); }

void PreLoad(const char* name) { CAnimatix::PreLoad(String(name)); }

int32_t Start(const char* name, float depth) { return CAnimatix::Start(String(name), depth); }

int32_t StartBlended(const char* name, float blendTime, float depth, bool soundEnabled) {
    return CAnimatix::StartBlended(String(name), blendTime, depth, soundEnabled);
}

void SetPosition(int32_t handle, float x, float y) { CAnimatix::SetPosition(handle, x, y); }

void SetSize(int32_t handle, float width, float height) { CAnimatix::SetSize(handle, width, height); }

void SetUseEngineTime(int32_t handle, bool value) { CAnimatix::SetUseEngineTime(handle, value); }

void SetSoundEnabled(int32_t handle, bool value) { CAnimatix::SetSoundEnabled(handle, value); }

void SetSoundRange(int32_t handle, float range) { CAnimatix::SetSoundRange(handle, range); }

bool SetProperty(int32_t handle, const char* itemId, const char* key, const char* value) {
    return CAnimatix::SetProperty(handle, String(itemId), String(key), String(value));
}

bool SetAlpha(int32_t handle, float alpha) { return CAnimatix::SetAlpha(handle, alpha); }

bool SetDrawInPause(int32_t handle, bool value) { return CAnimatix::SetDrawInPause(handle, value); }

void SetStereoDepthCrosshair(int32_t handle) { CAnimatix::SetStereoDepthCrosshair(handle); }

void SetStereoDist(int32_t handle, float distance) { CAnimatix::SetStereoDist(handle, distance); }

bool SetScriptId(int32_t handle, int32_t scriptId) { return CAnimatix::SetScriptId(handle, scriptId); }

bool Stop(int32_t handle) { return CAnimatix::Stop(handle); }

bool StopBlended(int32_t handle, float blendTime) { return CAnimatix::StopBlended(handle, blendTime); }

}  // namespace AnimatixScript

namespace ScriptBind {

// The bound variable "visible" sits in a class with a virtual table; its offset is still fixed and is all the
// variable handlers use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void VisitAnimatixApi(IScriptApiSink& sink) {
#include "animatix/ApiAnimatix.inc"
#include "animatix/ApiCurve2D.inc"
}
#pragma GCC diagnostic pop

}  // namespace ScriptBind

namespace AnimatixScriptApiLocal {
// The Animatix rows join the binding's table before any script starts.
struct CAnimatixApiRegistrar {
    CAnimatixApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitAnimatixApi); }
};
CAnimatixApiRegistrar g_animatixApiRegistrar;
}  // namespace AnimatixScriptApiLocal
