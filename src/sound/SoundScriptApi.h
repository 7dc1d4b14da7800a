// The script classes CSoundInstance, CSoundEngine and CSoundInstanceProperties: their native types and the
// functions the rows bind.
#pragma once

// A script value of CSoundInstance holds the instance's handle word, so an instance the engine frees (the
// fire-and-forget sweep, shutdown, a sound restart) reads as null in every script value. Values made by
// CSoundInstance.Init own their instance and free it when the VM releases them; values of PlayAndForget
// results refer to an instance the engine owns and release nothing. CSoundEngine is a namespace of statics
// over g_soundEngine: without an engine they answer false, 0 or null.

#include <cstdint>

#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptValueClasses.h"
#include "sound/AudioVolume.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"
#include "sound/SoundInstanceProperties.h"

IQ_SCRIPT_ENGINE_CLASS(CSoundInstance);
IQ_SCRIPT_ENGINE_CLASS(CSoundEngine);
IQ_SCRIPT_ENGINE_CLASS(CAudioVolume);
IQ_SCRIPT_CLASS(CSoundInstanceProperties, "CSoundInstanceProperties",
                ScriptBind::EScriptClass::CSoundInstanceProperties, true);

template <>
struct ScriptBind::TScriptOwnedRelease<CSoundInstance> {
    static void Release(CSoundInstance* instance) { ReleaseSoundInstance(instance); }
};

namespace ScriptBind {
class IScriptApiSink;
// CSoundInstanceProperties(): a default record; (range, inside cone, outside cone, cone volume) sets those. The
// record comes from the engine allocator under the "sound" tag.
int32_t CSoundInstancePropertiesConstructor(HSCRIPTVM v);
// The sound classes' rows (ApiSound.inc); registered with the binding at static initialisation.
void VisitSoundApi(IScriptApiSink& sink);
}  // namespace ScriptBind

namespace SoundScript {

// CSoundInstance statics.
void Delete(CSoundInstance* instance);
CSoundInstance* Init(const char* name, float x, float y, float z);
void SetEntity(CSoundInstance* instance, int32_t id);
bool GetSoundProperties(CSoundInstance* instance, CSoundInstanceProperties* record);
bool SetSoundProperties(CSoundInstance* instance, CSoundInstanceProperties* record);
bool SetPosition(CSoundInstance* instance, float x, float y, float z);

// CSoundEngine statics.
bool LoadSoundBank(const char* path, bool loadSamples);
bool ReleaseSoundBank(const char* path);
void ReloadBanks();
void StopAllSounds(bool immediate);
void StopAllSoundsExceptGUI(bool immediate);
bool StopSoundByName(const char* name);
bool LoadEventGroup(const char* project, const char* group);
bool ReleaseEventGroup(const char* project, const char* group);
bool IsPlayingSoundByName(const char* name);
bool IsPlayingAnySubStringInSoundName(const char* text);
CSoundInstance* PlayAndForgetJustFail(const char* name, float x, float y, float z);
bool IsPlayingById(int32_t id);
void StopSoundById(int32_t id);
CSoundInstance* PlayAndForget(const char* name, float x, float y, float z);
bool SetCategoryVolume(const char* category, float volume);
bool GetPaused();
bool InitMusic(const char* name);
bool StartMusic(float seconds);
int32_t MusicGetPlaybackPosition();
bool SetMusicLevel(float stem0, float stem1, float stem2, float stem3, float seconds);
float GetMarker(int32_t index);
void ReleaseMusic(const char* name);
// (trigger, ducked, level), as scripts pass them.
void AddCategoryCategoryDucking(const char* trigger, const char* ducked, float level);
void RemoveCategoryCategoryDucking(const char* trigger);

}  // namespace SoundScript
