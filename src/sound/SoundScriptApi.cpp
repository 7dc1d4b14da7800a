// The script functions of CSoundInstance and CSoundEngine and the registration of their API rows.
#include "sound/SoundScriptApi.h"

#include "core/MemoryTags.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptNativeTypes.h"
#include "script/vm/SCApi.h"

namespace SoundScript {

// Frees the memory too, so the script must not use the instance afterwards.
void Delete(CSoundInstance* instance) { ReleaseSoundInstance(instance); }

// Gives the script null when the event cannot be bound.
CSoundInstance* Init(const char* name, float x, float y, float z) { return SoundInstanceInit(name, x, y, z); }

void SetEntity(CSoundInstance* instance, int32_t id) {
    if (instance) instance->SetEntity(id);
}

bool GetSoundProperties(CSoundInstance* instance, CSoundInstanceProperties* record) {
    if (!instance) return false;
    // The method's own result is dropped: true only says that there was an instance. record must
    // not be null, as it is dereferenced unchecked.
    instance->GetSoundProperties(*record);
    return true;
}

bool SetSoundProperties(CSoundInstance* instance, CSoundInstanceProperties* record) {
    if (!instance) return false;
    // As in the getter, a refused record still answers true.
    instance->SetSoundProperties(*record);
    return true;
}

bool SetPosition(CSoundInstance* instance, float x, float y, float z) {
    return instance && instance->SetPosition(Vec3{x, y, z});
}

bool LoadSoundBank(const char* path, bool loadSamples) {
    // The engine takes these two arguments in the opposite order from the script.
    return g_soundEngine && g_soundEngine->LoadSoundBank(loadSamples, String(path));
}

bool ReleaseSoundBank(const char* path) { return g_soundEngine && g_soundEngine->ReleaseSoundBank(String(path)); }

void ReloadBanks() {
    if (g_soundEngine) g_soundEngine->ReloadBanks();
}

void StopAllSounds(bool immediate) {
    if (g_soundEngine) g_soundEngine->StopAllSounds(immediate);
}

void StopAllSoundsExceptGUI(bool immediate) {
    if (g_soundEngine) g_soundEngine->StopAllSoundsExceptGUI(immediate);
}

bool StopSoundByName(const char* name) { return g_soundEngine && g_soundEngine->StopSoundByName(name); }

bool LoadEventGroup(const char* project, const char* group) {
    return g_soundEngine && g_soundEngine->LoadEventGroup(project, group);
}

bool ReleaseEventGroup(const char* project, const char* group) {
    return g_soundEngine && g_soundEngine->ReleaseEventGroup(project, group);
}

bool IsPlayingSoundByName(const char* name) {
    // countPending is false, so a script sees a sound as playing only once it has active channels.
    return g_soundEngine && g_soundEngine->IsPlayingSoundByName(name, false);
}

bool IsPlayingAnySubStringInSoundName(const char* text) {
    return g_soundEngine && g_soundEngine->IsPlayingAnySubStringInSoundName(text);
}

CSoundInstance* PlayAndForgetJustFail(const char* name, float x, float y, float z) {
    const Vec3 position{x, y, z};
    // Null also when the event already has its maximum of instances. Otherwise the engine's sweep
    // frees the instance, so the script must not delete it.
    return g_soundEngine ? g_soundEngine->PlayAndForget(name, &position, true) : nullptr;
}

// Script integers are signed, and the cast restores the handle's bits: 0x80000001 reaches the
// script as -2147483647 and comes back unchanged.
bool IsPlayingById(int32_t id) { return g_soundEngine && g_soundEngine->IsPlayingById(uint32_t(id)); }

void StopSoundById(int32_t id) {
    if (g_soundEngine) g_soundEngine->StopSoundById(uint32_t(id));
}

CSoundInstance* PlayAndForget(const char* name, float x, float y, float z) {
    const Vec3 position{x, y, z};
    // Here the instance limit is not checked beforehand; ownership is the same as for
    // PlayAndForgetJustFail.
    return g_soundEngine ? g_soundEngine->PlayAndForget(name, &position, false) : nullptr;
}

bool SetCategoryVolume(const char* category, float volume) {
    return g_soundEngine && g_soundEngine->SetCategoryVolume(category, volume);
}

bool GetPaused() { return g_soundEngine && g_soundEngine->GetPaused(); }

bool InitMusic(const char* name) { return g_soundEngine && g_soundEngine->InitMusic(name); }

bool StartMusic(float seconds) { return g_soundEngine && g_soundEngine->StartMusic(seconds); }

// Without an engine the answer is the same -1 as for music without a channel.
int32_t MusicGetPlaybackPosition() { return g_soundEngine ? g_soundEngine->MusicGetPlaybackPosition() : -1; }

bool SetMusicLevel(float stem0, float stem1, float stem2, float stem3, float seconds) {
    return g_soundEngine && g_soundEngine->SetMusicLevel(stem0, stem1, stem2, stem3, seconds);
}

float GetMarker(int32_t index) { return g_soundEngine ? g_soundEngine->GetMarker(index) : -1.0f; }

// The name is ignored, since the engine has just one music player to release.
void ReleaseMusic(const char*) {
    if (g_soundEngine) g_soundEngine->ReleaseMusic();
}

void AddCategoryCategoryDucking(const char* trigger, const char* ducked, float level) {
    // The script names the trigger first, the engine the ducked category. Both are plain strings,
    // so the compiler would not notice a swap.
    if (g_soundEngine) g_soundEngine->AddCategoryCategoryDucking(ducked, trigger, level);
}

void RemoveCategoryCategoryDucking(const char* trigger) {
    if (g_soundEngine) g_soundEngine->RemoveCategoryCategoryDucking(trigger);
}

}  // namespace SoundScript

namespace ScriptBind {

int32_t CSoundInstancePropertiesConstructor(HSCRIPTVM v) {
    const int32_t n = ArgCount(v);
    // Either no arguments, which leaves the defaults of -1, or all four; a partial list is a
    // script error.
    if (n != 0 && n != 4) return sc_throwerror(v, "Invalid CSoundInstanceProperties Constructor arguments");
    auto* record = NewNativeObject<CSoundInstanceProperties>(MEMTAG_SOUND);
    if (!record) return 1;
    if (n == 4) {
        // Script arguments begin at stack index 2, after the object itself. Their order is not
        // that of the struct: (30, 60, 90, 0.5) sets a rolloff range of 30, cones of 60 and 90 and
        // a cone volume of 0.5. nMode cannot be given.
        record->fRolloffRange = ArgFloat(v, 2);
        record->fInsideCone = ArgFloat(v, 3);
        record->fOutsideCone = ArgFloat(v, 4);
        record->fConeVolume = ArgFloat(v, 5);
    }
    // The release function goes along with the record, so that it can be freed together with its
    // script object.
    return BindNativeInstance(v, record, ScriptTypeTag(EScriptClass::CSoundInstanceProperties),
                              &ReleaseNativeObject<CSoundInstanceProperties>);
}

// The included rows form the function's body, so the functions they name must be declared above
// this point.
void VisitSoundApi(IScriptApiSink& sink) {
#include "sound/ApiSound.inc"
}

}  // namespace ScriptBind

namespace SoundScriptApiLocal {
// The sound rows join the binding's table before any script starts.
struct CSoundApiRegistrar {
    CSoundApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitSoundApi); }
};
// Nothing refers to this object; its constructor does the work during static initialization.
// Without it the sound functions would not be registered.
CSoundApiRegistrar g_soundApiRegistrar;
}  // namespace SoundScriptApiLocal
