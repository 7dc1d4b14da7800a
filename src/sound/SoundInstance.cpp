// Sound instances: construction and registration, validity, release.
#include "sound/SoundInstance.h"

#include "sound/SoundDucking.h"
#include "sound/SoundEngine.h"
#include "world/World.h"

CSoundInstance::CSoundInstance()
{
    if (g_soundEngine)
        g_soundEngine->RegisterInstance(this);
}

bool CSoundInstance::IsValid() const
{
    if (event == audio::EventHandle::Null || !g_soundEngine || !g_soundEngine->m_eventSystem)
        return false;
    uint32_t state = 0;
    return g_soundEngine->m_eventSystem->EventGetState(event, &state) == audio::RESULT_OK &&
           (state & audio::STATE_ERROR) == 0;
}

void CSoundInstance::StopAndDetach()
{
    halted = true;
    if (IsValid())
        g_soundEngine->m_eventSystem->EventStop(event, false);
    event = audio::EventHandle::Null;
    if (entityId != 0 && g_world) {
        if (CEntity* entity = g_world->GetEntity(entityId))
            g_world->RemoveEntity(entity);
    }
    entityId = 0;
    for (CSoundDucking* ducking : duckings)
        delete ducking;
    duckings.Clear();
}

void CSoundInstance::Release()
{
    StopAndDetach();
    if (g_soundEngine) {
        if (managed) {
            if (TSoundInstanceList** list = g_soundEngine->m_managedEvents.FindValue(eventName)) {
                TSoundInstanceList* instances = *list;
                instances->Remove(this);
                if (instances->IsEmpty()) {
                    g_soundEngine->m_managedEvents.Remove(eventName);
                    delete instances;
                }
            }
        }
        g_soundEngine->UnregisterInstance(this);
    }
    eventName = String();
    categoryName = String();
    duckings = TDynArray<CSoundDucking*, TaggedAllocator<MEMTAG_SOUND>>();
}

void ReleaseSoundInstance(CSoundInstance* instance)
{
    if (!instance)
        return;
    instance->Release();
    delete instance;
}
