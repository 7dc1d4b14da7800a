// The sound engine record: start-up with its fallbacks, the speaker-mode label, the instance registry and the
// shutdown order.
#include "sound/SoundEngine.h"

#include <cstdio>
#include <cstring>

#include "console/CVarTable.h"
#include "core/ShellTrace.h"
#include "sound/AudioVolume.h"
#include "sound/SoundBank.h"
#include "sound/SoundDucking.h"
#include "sound/SoundHooks.h"
#include "sound/SoundInstance.h"
#include "sound/SoundMusicPlayer.h"

// Brings the sound event system up and down and fills the tables the frame step reads. Init
// creates the system, checks its version and opens the output, and then loads the global bank,
// from which the ducking rules and category tables are read. Shutdown undoes this in order of
// dependence: the music and instances go first, then the rules and banks, and the event system
// last. The destructor runs Shutdown before it drops the remaining tables. A null m_eventSystem
// marks an engine without sound, so it has to be null whenever no system exists.
CSoundEngine* g_soundEngine = nullptr;

namespace SoundEngineLocal {
constexpr int kSoftwareChannels = 384;
constexpr int kEventChannels = 64;
constexpr uint32_t kInitFlags =
    audio::INIT_RIGHT_HANDED | audio::INIT_OCCLUSION_LOWPASS | audio::INIT_VOLUME_ZERO_VIRTUAL;
constexpr const char* kGlobalBankPath = "data/sound/global.fev";
constexpr const char* kDuckingGroup = "global/category_ducking";
}  // namespace SoundEngineLocal

// The pending name starts as the marker rather than empty, because an empty name is itself a
// request: it turns the reverb off.
CSoundEngine::CSoundEngine() : m_reverbPending(kSoundNoReverbRequest) {}

void* CSoundEngine::operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), 0); }

void* CSoundEngine::operator new(size_t size, const std::nothrow_t&) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), 0);
}

void CSoundEngine::operator delete(void* address) { g_memoryManager->Free(address); }

CSoundEngine::~CSoundEngine() {
    Shutdown();
    m_reverbPending = String();
    m_reverbName = String();
    m_duckingRules.Clear();
    // The slots hold pointers into the entries of the two category maps, so they go before the
    // maps do.
    m_categorySlots.Clear();
    m_categoryVolume.Clear();
    m_categoryDuck.Clear();
    m_audioVolumes = TDynArray<CAudioVolume*, TaggedAllocator<MEMTAG_SOUND>>();
    m_banks.Clear();
    m_instances = TSoundInstanceList();
    m_lastAudibleStart.Clear();
    m_audibleCount.Clear();
    // The map holds plain pointers, and Shutdown does not touch these lists, so each list record
    // is freed here before Clear drops the last pointer to it.
    for (TSoundMapIterator<TSoundInstanceList*> it(m_managedEvents); !it.IsEnd(); it.Advance())
        DeleteSoundList(it->value);
    m_managedEvents.Clear();
}

bool CSoundEngine::Init() {
    ShellTrace("CSoundEngine::Init");
    audio::MemoryHooks memory;
    memory.alloc = SoundMemAlloc;
    memory.realloc = SoundMemRealloc;
    memory.free = SoundMemFree;
    // The hooks have to be in place before Create, so that the event system takes and returns all
    // its memory through the same allocator.
    audio::SetMemoryHooks(memory);
    // On failure the pointer is put back to null, since every later operation tests it. The
    // failures further down leave the system in place, and Shutdown releases it.
    if (audio::SoundSystem::Create(&m_eventSystem) != audio::RESULT_OK) {
        m_eventSystem = nullptr;
        return false;
    }
    audio::SoundSystem* system = nullptr;
    if (m_eventSystem->GetSystemObject(&system) != audio::RESULT_OK || !system) return false;
    uint32_t version = 0;
    if (m_eventSystem->GetVersion(&version) != audio::RESULT_OK || version < kSoundMinimumVersion) return false;
    if (!InitOutput(system)) return false;
    system->SetAdvancedSettings(24, 60, 32);
    // Installed before LoadProjects, so that the bank files are already read through the engine's
    // file hooks.
    system->SetFileSystem(SoundFileHooks(), -1);
    // The start does not depend on this result: without the global bank, Init still creates the
    // music player and answers true.
    LoadProjects();
    m_music = new CSoundMusicPlayer(m_eventSystem);
    return true;
}

// Steps 5 to 15 of the start-up: the driver, the speaker mode, the format and the event system's init.
bool CSoundEngine::InitOutput(audio::SoundSystem* system) {
    using namespace SoundEngineLocal;
    int drivers = 0;
    system->GetNumDrivers(&drivers);
    if (drivers <= 0) {
        // No driver: no sound, and the game runs silent.
        system->SetOutput(audio::OUTPUT_NO_SOUND);
        return false;
    }
    if (system->SetOutput(audio::OUTPUT_DEFAULT) != audio::RESULT_OK) return false;
    uint32_t caps = 0;
    int driverMode = 0;
    if (system->GetDriverCaps(0, &caps, &driverMode) != audio::RESULT_OK) return false;
    // Keeps what the driver reported, not the mode chosen below, so the label from
    // GetSpeakerModeLabel does not change when stereo or mono is forced.
    if (m_speakerMode == kSoundSpeakerModeUnknown) m_speakerMode = driverMode;
    int mode = driverMode;
    if (s_sound_forcestereo.GetInt() != 0) mode = audio::SPEAKER_STEREO;
    // Tested after stereo, so mono wins when both variables are set.
    if (s_sound_forcemono.GetInt() != 0) mode = audio::SPEAKER_MONO;
    if (system->SetSpeakerMode(mode) != audio::RESULT_OK) return false;
    system->SetSoftwareChannels(kSoftwareChannels);
    // An emulated device gets a long mixing buffer against dropouts: 10 blocks of 1024 samples are
    // 10240 samples, about 0.21 s at 48000 Hz.
    if (caps & audio::CAPS_EMULATED) system->SetDSPBufferSize(1024, 10);
    char name[256] = {};
    if (system->GetDriverInfo(0, name, int(sizeof(name))) != audio::RESULT_OK) return false;
    // The text may stand anywhere in the driver name. The format is chosen here because it has to
    // be set before the event system's Init below.
    if (std::strstr(name, "SigmaTel"))
        system->SetSoftwareFormat(48000, 5, 0, 0, 1);
    else
        system->SetSoftwareFormat(48000, 2, 0, 8, 1);
    audio::Result result = m_eventSystem->Init(kEventChannels, kInitFlags);
    // Only this result earns a second try. Any other failure falls through to the return and makes
    // Init answer false.
    if (result == audio::RESULT_OUTPUT_CREATE_BUFFER) {
        // The card cannot open that speaker mode: once more in stereo.
        if (system->SetSpeakerMode(audio::SPEAKER_STEREO) != audio::RESULT_OK) return false;
        result = m_eventSystem->Init(kEventChannels, kInitFlags);
    }
    return result == audio::RESULT_OK;
}

// Can run more than once, as it does when the destructor follows an explicit call: each step
// leaves a null pointer or an empty table behind, and the steps that need the event system test
// for it. It therefore also works after an Init that stopped halfway.
bool CSoundEngine::Shutdown() {
    // The player stops its event at once.
    delete m_music;
    m_music = nullptr;
    // Volumes that scripts still hold keep no freed sound, and are no longer tested.
    for (CAudioVolume* volume : m_audioVolumes)
        if (volume) volume->sounds.Clear();
    m_audioVolumes.Clear();
    // Release changes the list: work from a copy.
    const TSoundInstanceList instances = m_instances;
    for (CSoundInstance* instance : instances) ReleaseSoundInstance(instance);
    m_instances.Clear();
    for (TSoundMapIterator<TSoundDuckingList*> it(m_duckingRules); !it.IsEnd(); it.Advance()) {
        // The list holds only pointers, so the rules are deleted first, then the list record, and
        // after the loop the map that pointed to it.
        for (CSoundDucking* rule : *it->value) delete rule;
        DeleteSoundList(it->value);
    }
    m_duckingRules.Clear();
    for (TSoundMapIterator<CSoundBank*> it(m_banks); !it.IsEnd(); it.Advance()) {
        CSoundBank* bank = it->value;
        // At shutdown the project goes whatever its count.
        --bank->refcount;
        // Projects are released through the event system, which is why the banks go before the
        // system itself is released below.
        if (bank->project != audio::ProjectHandle::Null && m_eventSystem) m_eventSystem->ProjectRelease(bank->project);
        bank->project = audio::ProjectHandle::Null;
        delete bank;
    }
    m_banks.Clear();
    if (m_eventSystem) {
        m_eventSystem->Release();
        m_eventSystem = nullptr;
    }
    return true;
}

// The keys follow the driver's mode number: 5 gives "sound_speakermode_51". The start value 9,
// left when no driver reported a mode, ends in the default case.
bool CSoundEngine::GetSpeakerModeLabel(String& label) const {
    if (!m_eventSystem) return false;
    switch (m_speakerMode) {
        case 1:
            label = "sound_speakermode_mono";
            break;
        case 2:
            label = "sound_speakermode_stereo";
            break;
        case 3:
            label = "sound_speakermode_40";
            break;
        case 4:
            label = "sound_speakermode_50";
            break;
        case 5:
            label = "sound_speakermode_51";
            break;
        case 6:
            label = "sound_speakermode_71";
            break;
        case 7:
            label = "sound_speakermode_stereo_prologic";
            break;
        default:
            label = "sound_speakermode_unknown";
            break;
    }
    return true;
}

void CSoundEngine::RegisterInstance(CSoundInstance* instance) { m_instances.Add(instance); }

void CSoundEngine::UnregisterInstance(CSoundInstance* instance) { m_instances.Remove(instance); }

// --- Start-up loading. ---

bool CSoundEngine::LoadProjects() {
    // The bank comes first because the ducking group and the categories are looked up in the
    // loaded project. Without it neither the rules nor the tables are filled.
    if (!LoadSoundBank(true, SoundEngineLocal::kGlobalBankPath)) return false;
    int categories = 0;
    if (m_eventSystem->GetNumCategories(&categories) != audio::RESULT_OK) return false;
    LoadDuckingRules();
    LoadCategoryTables();
    return true;
}

// Each property of the ducking group is the text of one rule, filed under its trigger. For "voice,
// music, -6, 1, 1, 1" the first comma is at 5, so the rule goes to the list of "voice" and
// FromText reads the rest. Several rules may share a trigger, and a property that cannot be used
// is skipped without ending the load.
void CSoundEngine::LoadDuckingRules() {
    audio::GroupHandle group = audio::GroupHandle::Null;
    if (m_eventSystem->GetGroup(SoundEngineLocal::kDuckingGroup, false, &group) != audio::RESULT_OK) return;
    int count = 0;
    if (m_eventSystem->GroupGetNumProperties(group, &count) != audio::RESULT_OK) return;
    for (int i = 0; i < count; ++i) {
        const char* value = nullptr;
        if (m_eventSystem->GroupGetPropertyByIndex(group, i, &value) != audio::RESULT_OK || !value) continue;
        const char* comma = std::strchr(value, ',');
        // A comma at position 0 would leave an empty trigger, so such a text is skipped like one
        // without a comma.
        if (!comma || comma == value) continue;
        const String text(value);
        const int32_t firstComma = int32_t(comma - value);
        const String trigger = SoundTrimmedField(value, 0, firstComma);
        CSoundDucking* rule = CSoundDucking::FromText(firstComma, true, text);
        if (!rule) continue;
        TSoundDuckingList** list = m_duckingRules.FindValue(trigger);
        if (!list) {
            TSoundDuckingList* created = NewSoundList<TSoundDuckingList>();
            if (!created) {
                // No list owns the rule yet, so it has to be deleted here or it would leak.
                delete rule;
                continue;
            }
            m_duckingRules.Set(trigger, created);
            // Looked up again because the rule must go into the list stored in the map, and the
            // earlier lookup returned null.
            list = m_duckingRules.FindValue(trigger);
        }
        (*list)->Add(rule);
    }
}

// Works in two passes. The first fills both maps under the same names, with the project's own
// volume as the duck factor and 1 as the script volume. The second builds one slot per category
// for the ducking pass.
void CSoundEngine::LoadCategoryTables() {
    int count = 0;
    if (m_eventSystem->GetNumCategories(&count) != audio::RESULT_OK) return;
    for (int i = 0; i < count; ++i) {
        audio::CategoryHandle category = audio::CategoryHandle::Null;
        const char* name = nullptr;
        if (m_eventSystem->GetCategoryByIndex(i, &category) != audio::RESULT_OK ||
            m_eventSystem->CategoryGetInfo(category, &name) != audio::RESULT_OK || !name)
            continue;
        float volume = 1.0f;
        // Sets the volume again, as a failed query may have left something else in it.
        if (m_eventSystem->CategoryGetVolume(category, &volume) != audio::RESULT_OK) volume = 1.0f;
        m_categoryDuck.Set(String(name), volume);
        m_categoryVolume.Set(String(name), 1.0f);
    }
    m_categorySlots.Clear();
    // Runs only once both maps are full, because a slot keeps the addresses of the key and values.
    // Entries added or removed later would call for the slots to be rebuilt.
    for (TSoundMapIterator<float> it(m_categoryDuck); !it.IsEnd(); it.Advance()) {
        SCategorySlot slot;
        slot.name = &it->key;
        slot.duck = &it->value;
        slot.volume = m_categoryVolume.FindValue(it->key);
        // An exact, case-sensitive match: a category whose name merely contains "music" does not
        // count.
        slot.music = std::strcmp(it->key.c_str(), "music") == 0;
        m_eventSystem->GetCategory(it->key.c_str(), &slot.handle);
        m_categorySlots.Add(slot);
    }
}
