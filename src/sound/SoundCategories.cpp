// Category volumes, the per-frame ducking pass, the ducking rules scripts add, and the pause states.
#include <cstdio>
#include <cstring>

#include "console/CVarTable.h"
#include "core/ShellTrace.h"
#include "sound/SoundDucking.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"

namespace SoundCategoriesLocal {

// Works out how loud each sound category is and which categories are paused. UpdateCategoryDucking
// counts the audible instances per category, sets the duck factors back to 1, lets the category
// rules and then the instances' own rules lower them, and sends factor times volume to the sound
// system. Script calls only change the stored volumes and the rules in m_duckingRules, which that
// pass reads. SetPauseState drives the pause side: it starts or stops the two ducking events named
// here and pauses categories, with m_pauseState and m_categoriesPaused as shared state.
constexpr const char* kPauseEvent = "global/category_ducking/gamepaused";
constexpr const char* kMovieEvent = "global/category_ducking/gamepausedMovie";

// The two-query playing test of the ducking pass: a state without the error bit, then one with it playing.
bool IsEventPlaying(audio::SoundSystem* system, audio::EventHandle event) {
    uint32_t state = 0;
    if (system->EventGetState(event, &state) != audio::RESULT_OK || (state & audio::STATE_ERROR)) return false;
    return system->EventGetState(event, &state) == audio::RESULT_OK && !(state & audio::STATE_ERROR) &&
           (state & audio::STATE_PLAYING);
}

bool IsNamed(const String& name, const char* text) { return std::strcmp(name.c_str(), text) == 0; }

void SetCategoryPaused(audio::SoundSystem* system, const char* name, bool paused) {
    audio::CategoryHandle category = audio::CategoryHandle::Null;
    if (system->GetCategory(name, &category) == audio::RESULT_OK) system->CategorySetPaused(category, paused);
}

}  // namespace SoundCategoriesLocal

// Only stores the value, limited to 0 to 1, so 1.5 becomes 1. A category not already in the table
// is refused, not added.
bool CSoundEngine::SetCategoryVolume(const char* category, float volume) {
    float* stored = m_categoryVolume.FindValue(String(category));
    if (!stored) return false;
    *stored = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    return true;
}

// The map key is the category that triggers the rule, while the rule's name is the category it
// lowers. Adding the same pair twice gives two rules, which do not duck deeper together because
// ApplyCategoryDuck keeps the lowest factor.
void CSoundEngine::AddCategoryCategoryDucking(const char* ducked, const char* trigger, float level) {
    CSoundDucking* rule = new CSoundDucking();
    if (!rule) return;
    rule->name = String(ducked);
    rule->level = level;
    rule->attack = 2.0f;
    rule->hold = 1.0f;
    rule->release = 2.0f;
    const String key(trigger);
    TSoundDuckingList** found = m_duckingRules.FindValue(key);
    TSoundDuckingList* list = found ? *found : nullptr;
    if (!list) {
        list = NewSoundList<TSoundDuckingList>();
        // Without a list nothing would own the rule, so it is deleted and the map stays unchanged.
        if (!list) {
            delete rule;
            return;
        }
        m_duckingRules.Set(key, list);
    }
    list->Add(rule);
}

// Removes every rule of this trigger, whichever categories they lower. Their envelopes go with
// them, so the next pass no longer applies their factors and there is no release fade.
void CSoundEngine::RemoveCategoryCategoryDucking(const char* trigger) {
    const String key(trigger);
    TSoundDuckingList** found = m_duckingRules.FindValue(key);
    if (!found) return;
    TSoundDuckingList* list = *found;
    for (CSoundDucking* rule : *list) delete rule;
    DeleteSoundList(list);
    m_duckingRules.Remove(key);
}

// Rules combine by minimum, not by product: factors of 0.5 and 0.3 leave the category at 0.3, not
// 0.15. This works only because the pass sets the factors to 1 first. A category without an entry
// is ignored.
void CSoundEngine::ApplyCategoryDuck(const String& category, float factor) {
    float* duck = m_categoryDuck.FindValue(category);
    if (duck && *duck > factor) *duck = factor;
}

void CSoundEngine::UpdateCategoryDucking(float dt) {
    using namespace SoundCategoriesLocal;
    if (!m_eventSystem) return;
    // The counts start again at zero; the categories' entries stay, so a frame allocates nothing.
    // Walked in place: neither walk here adds or removes an entry, so they need no iterator (which copies each
    // key it passes, a counted copy and its end under the reference lock).
    using AudibleMap = TSoundMap<int32_t>;
    for (auto* node = AudibleMap::Leftmost(m_audibleCount.root); node; node = AudibleMap::NextInOrder(node))
        node->element.value = 0;
    const uint32_t count = m_instances.Count();
    for (uint32_t i = 0; i < count; ++i) {
        CSoundInstance* instance = m_instances[i];
        if (!instance || instance->event == audio::EventHandle::Null || !IsEventPlaying(m_eventSystem, instance->event))
            continue;
        float audibility = 0.0f;
        // An instance that plays but is practically inaudible does not trigger its category's
        // rules.
        if (!instance->GetAudibility(audibility) || audibility <= 0.001f) continue;
        int32_t* audible = m_audibleCount.FindValue(instance->categoryName);
        if (audible)
            ++*audible;
        else
            m_audibleCount.Set(instance->categoryName, 1);
        // The newest start time is kept across frames and only moves forward. The maxAfterStart
        // test below measures from it.
        float* latest = m_lastAudibleStart.FindValue(instance->categoryName);
        if (!latest)
            m_lastAudibleStart.Set(instance->categoryName, instance->startTime);
        else if (instance->startTime > *latest)
            *latest = instance->startTime;
    }

    // The factors must return to 1 before any rule runs, since ApplyCategoryDuck can only lower
    // them; without this a category would never get louder again.
    for (SCategorySlot& slot : m_categorySlots) *slot.duck = 1.0f;

    const float now = SoundGameTime();
    using RuleMap = TSoundMap<TSoundDuckingList*>;
    for (auto* node = RuleMap::Leftmost(m_duckingRules.root); node; node = RuleMap::NextInOrder(node)) {
        const String& category = node->element.key;
        const int32_t* audibleCount = m_audibleCount.FindValue(category);
        const bool audible = audibleCount != nullptr && *audibleCount > 0;
        for (CSoundDucking* rule : *node->element.value) {
            bool active = audible;
            // Limits ducking to a time after the category's newest start. With maxAfterStart 3 and
            // a start at 10, the rule turns inactive once the time passes 13, even if the sound is
            // still audible; a new start makes it active again.
            if (active && rule->maxAfterStart > 0.0f) {
                const float* latest = m_lastAudibleStart.FindValue(category);
                if (latest && now > *latest + rule->maxAfterStart) active = false;
            }
            // Inactive rules are updated too, because their hold and release advance only through
            // this call.
            rule->Update(dt, active);
            ApplyCategoryDuck(rule->name, rule->factor);
        }
    }

    // Instances the rules' own work adds are left for the next frame.
    for (uint32_t i = 0; i < count && i < m_instances.Count(); ++i)
        if (m_instances[i]) UpdateInstanceDucking(m_instances[i], dt);

    for (SCategorySlot& slot : m_categorySlots) {
        float current = 0.0f;
        if (m_eventSystem->CategoryGetVolume(slot.handle, &current) != audio::RESULT_OK) {
            // Not there when the tables were made, or made anew since: found by its name again.
            if (m_eventSystem->GetCategory(slot.name->c_str(), &slot.handle) != audio::RESULT_OK ||
                m_eventSystem->CategoryGetVolume(slot.handle, &current) != audio::RESULT_OK)
                continue;
        }
        // A duck factor of 0.5 and a stored volume of 0.8 give 0.4. The music slot takes its
        // volume from the console variable instead, and a slot without a stored volume counts as
        // 1.
        float volume = *slot.duck;
        if (slot.music) {
            volume *= s_sound_musicvolume.GetFloat();
        } else {
            volume *= slot.volume ? *slot.volume : 1.0f;
        }
        // Compared with what the sound system reports, not with a remembered value, so a volume
        // changed elsewhere is set back on the next pass.
        if (volume != current) m_eventSystem->CategorySetVolume(slot.handle, volume);
    }
}

// Rules attached to one instance follow that instance's event, not the audibility of its category.
// A stopped or unbound instance still updates its rules as inactive, so the ducking fades out.
void CSoundEngine::UpdateInstanceDucking(CSoundInstance* instance, float dt) {
    if (!m_eventSystem || instance->farExplosion || instance->duckings.IsEmpty()) return;
    const bool playing = instance->event != audio::EventHandle::Null &&
                         SoundCategoriesLocal::IsEventPlaying(m_eventSystem, instance->event);
    for (CSoundDucking* rule : instance->duckings) {
        bool active = playing;
        // A duration of 0 or less means no time limit. With 0.05 left and a step of 0.1, remaining
        // becomes -0.05 and the rule starts to let go, although the event may still play.
        if (rule->duration > 0.0f) {
            // The limit runs in game play only: not while the categories are paused.
            if (rule->remaining > 0.0f && !m_categoriesPaused) rule->remaining -= dt;
            if (rule->remaining < 0.0f) active = false;
        }
        rule->Update(dt, active);
        ApplyCategoryDuck(rule->name, rule->factor);
    }
}

void CSoundEngine::UpdateMasterVolume() {
    if (!m_eventSystem) return;
    const float volume = s_sound_volume.GetFloat();
    // The sound system is called only when the console variable differs from the last value
    // handled.
    if (volume == m_masterVolume) return;
    audio::CategoryHandle master = audio::CategoryHandle::Null;
    if (m_eventSystem->GetCategory("master", &master) == audio::RESULT_OK)
        m_eventSystem->CategorySetVolume(master, volume);
    m_masterVolume = volume;
}

// Stops all instances of the event, whoever started them, but marks only those with engineDucking
// for the sweep. Nothing is freed here, so the loop over m_instances needs no copy.
void CSoundEngine::StopEngineDucking(const char* path) {
    if (!m_eventSystem) return;
    const String name(path);
    for (CSoundInstance* instance : m_instances) {
        if (!instance || instance->eventName != name) continue;
        instance->Stop();
        // The engine's own pause ducking goes to the sweep, which frees it after its fade and release.
        if (instance->engineDucking) instance->fireAndForget = true;
    }
}

void CSoundEngine::SetPauseState(int32_t state) {
    using namespace SoundCategoriesLocal;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(state));
    ShellTrace("SetPauseState", text);
    // Must be set before the switch, because PauseDucking reads it. Values other than 0 to 3 are
    // recorded and do nothing else.
    m_pauseState = state;
    switch (state) {
        case 0:
            // State 0 lifts the pause directly: it stops both ducking events and resumes the
            // categories without going through PauseDucking.
            StopEngineDucking(kPauseEvent);
            SetCategoriesPaused(false);
            StopEngineDucking(kMovieEvent);
            break;
        case 1:
            // The sounds are stopped before PauseDucking starts the pause event, so that event is
            // not among them.
            StopAllSounds(true);
            PauseDucking(true);
            // A step of one second moves running envelopes on at once instead of by a frame. A
            // rule that was idle only enters its attack on this call.
            UpdateCategoryDucking(1.0f);
            break;
        case 2:
            for (CSoundInstance* instance : m_instances)
                if (instance && instance->event != audio::EventHandle::Null) instance->ApplyVolume();
            PauseDucking(true);
            UpdateCategoryDucking(1.0f);
            break;
        case 3:
            // The earlier movie event is stopped first, so entering state 3 again does not stack a
            // second one.
            StopEngineDucking(kMovieEvent);
            if (CSoundInstance* movie = PlayAndForget(kMovieEvent, nullptr, false)) {
                // Kept running until a later state stops it.
                movie->fireAndForget = false;
                movie->engineDucking = true;
            }
            break;
        default:
            break;
    }
}

void CSoundEngine::UpdatePauseDucking(CSoundEngine* engine, bool paused) {
    ShellTrace("UpdatePauseDucking", paused ? "true" : "false");
    if (engine) engine->PauseDucking(paused);
}

void CSoundEngine::PauseDucking(bool paused) {
    using namespace SoundCategoriesLocal;
    CSoundEngine* engine = this;
    // While a pause state above 0 is set, a request to unpause is ignored; the categories resume
    // through SetPauseState(0).
    if (engine->m_pauseState > 0 && !paused) return;
    const String name(kPauseEvent);
    // If the pause event already plays, the call ends here, so repeated pause requests neither
    // restart the ducking nor add another instance.
    if (paused && engine->m_eventSystem) {
        for (CSoundInstance* instance : engine->m_instances)
            if (instance && instance->eventName == name && instance->event != audio::EventHandle::Null &&
                IsEventPlaying(engine->m_eventSystem, instance->event))
                return;
    }
    engine->StopEngineDucking(kPauseEvent);
    if (!paused) {
        engine->SetCategoriesPaused(false);
        return;
    }
    CSoundInstance* ducking = nullptr;
    if (engine->m_eventSystem) {
        ducking = new CSoundInstance();
        if (ducking && ducking->BindEvent(kPauseEvent)) {
            ducking->fireAndForget = true;
            ducking->engineDucking = true;
            ducking->Play();
        } else {
            ReleaseSoundInstance(ducking);
            ducking = nullptr;
        }
    }
    // The categories are paused even when the pause event could not be bound, so a missing event
    // costs only the ducking.
    engine->SetCategoriesPaused(true);
    // With the mark cleared the sweep leaves the instance alone; StopEngineDucking sets it again
    // when the pause ends, which is what gets it freed.
    if (ducking) ducking->fireAndForget = false;
}

void CSoundEngine::SetCategoriesPaused(bool paused) {
    // Repeated calls with the same value return early and leave the sound system alone.
    // UpdateInstanceDucking reads the flag too, to hold the time limits during a pause.
    if (paused == m_categoriesPaused) return;
    m_categoriesPaused = paused;
    if (!m_eventSystem) return;
    for (TSoundMapIterator<float> it(m_categoryDuck); !it.IsEnd(); it.Advance()) {
        // Music and gui keep playing through a general pause; SetMusicPaused and SetGuiPaused
        // control them.
        if (SoundCategoriesLocal::IsNamed(it->key, "music") || SoundCategoriesLocal::IsNamed(it->key, "gui")) continue;
        SoundCategoriesLocal::SetCategoryPaused(m_eventSystem, it->key.c_str(), paused);
    }
    m_eventSystem->Update();
}

void CSoundEngine::SetGuiPaused(bool paused) {
    ShellTrace("SetGuiPaused", paused ? "true" : "false");
    if (m_eventSystem) SoundCategoriesLocal::SetCategoryPaused(m_eventSystem, "gui", paused);
}

// Acts on the categories directly and leaves m_categoriesPaused as it is, so music can be paused
// or resumed independently of the general pause.
void CSoundEngine::SetMusicPaused(bool paused, bool alsoGui) {
    ShellTrace("SetMusicPaused",
               paused ? (alsoGui ? "true true" : "true false") : (alsoGui ? "false true" : "false false"));
    if (!m_eventSystem) return;
    SoundCategoriesLocal::SetCategoryPaused(m_eventSystem, "music", paused);
    if (alsoGui) SoundCategoriesLocal::SetCategoryPaused(m_eventSystem, "gui", paused);
}
