// The script functions of CSoundInstance and CSoundEngine and the registration of their API rows.
#include "sound/SoundScriptApi.h"

#include "script/bind/ScriptApiRows.h"

namespace SoundScript {

void Delete(CSoundInstance* instance) { ReleaseSoundInstance(instance); }

CSoundInstance* Init(const char* name, float x, float y, float z) { return SoundInstanceInit(name, x, y, z); }

void SetEntity(CSoundInstance* instance, int32_t id)
{
    if (instance)
        instance->SetEntity(id);
}

bool GetSoundProperties(CSoundInstance* instance, CSoundInstanceProperties* record)
{
    if (!instance)
        return false;
    instance->GetSoundProperties(*record);
    return true;
}

bool SetSoundProperties(CSoundInstance* instance, CSoundInstanceProperties* record)
{
    if (!instance)
        return false;
    instance->SetSoundProperties(*record);
    return true;
}

bool SetPosition(CSoundInstance* instance, float x, float y, float z)
{
    return instance && instance->SetPosition(Vec3{x, y, z});
}

bool LoadSoundBank(const char* path, bool loadSamples)
{
    return g_soundEngine && g_soundEngine->LoadSoundBank(loadSamples, String(path));
}

bool ReleaseSoundBank(const char* path) { return g_soundEngine && g_soundEngine->ReleaseSoundBank(String(path)); }

void ReloadBanks()
{
    if (g_soundEngine)
        g_soundEngine->ReloadBanks();
}

void StopAllSounds(bool immediate)
{
    if (g_soundEngine)
        g_soundEngine->StopAllSounds(immediate);
}

void StopAllSoundsExceptGUI(bool immediate)
{
    if (g_soundEngine)
        g_soundEngine->StopAllSoundsExceptGUI(immediate);
}

bool StopSoundByName(const char* name) { return g_soundEngine && g_soundEngine->StopSoundByName(name); }

bool LoadEventGroup(const char* project, const char* group)
{
    return g_soundEngine && g_soundEngine->LoadEventGroup(project, group);
}

bool ReleaseEventGroup(const char* project, const char* group)
{
    return g_soundEngine && g_soundEngine->ReleaseEventGroup(project, group);
}

bool IsPlayingSoundByName(const char* name)
{
    return g_soundEngine && g_soundEngine->IsPlayingSoundByName(name, false);
}

bool IsPlayingAnySubStringInSoundName(const char* text)
{
    return g_soundEngine && g_soundEngine->IsPlayingAnySubStringInSoundName(text);
}

CSoundInstance* PlayAndForgetJustFail(const char* name, float x, float y, float z)
{
    const Vec3 position{x, y, z};
    return g_soundEngine ? g_soundEngine->PlayAndForget(name, &position, true) : nullptr;
}

bool IsPlayingById(int32_t id) { return g_soundEngine && g_soundEngine->IsPlayingById(uint32_t(id)); }

void StopSoundById(int32_t id)
{
    if (g_soundEngine)
        g_soundEngine->StopSoundById(uint32_t(id));
}

CSoundInstance* PlayAndForget(const char* name, float x, float y, float z)
{
    const Vec3 position{x, y, z};
    return g_soundEngine ? g_soundEngine->PlayAndForget(name, &position, false) : nullptr;
}

} // namespace SoundScript

namespace ScriptBind {

void VisitSoundApi(IScriptApiSink& sink)
{
#include "script/bind/api/ApiSound.inc"
}

} // namespace ScriptBind

namespace SoundScriptApiLocal {
// The sound rows join the binding's table before any script starts.
struct CSoundApiRegistrar {
    CSoundApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitSoundApi); }
};
CSoundApiRegistrar g_soundApiRegistrar;
} // namespace SoundScriptApiLocal
