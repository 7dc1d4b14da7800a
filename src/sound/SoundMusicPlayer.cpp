// The music player: choosing, starting and releasing the music event, stem levels and fades, markers.
#include "sound/SoundMusicPlayer.h"

#include "core/ShellTrace.h"
#include "platform/audio/SoundSystem.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"

namespace SoundMusicPlayerLocal {

// The first channel of the group, depth-first: its own channels by index, then its subgroups.
bool FindFirstMusicChannel(audio::SoundSystem* system, audio::ChannelGroupHandle group, audio::ChannelHandle& out) {
    int channels = 0;
    // A failed count query is not the end of the search: the channels are skipped and the
    // subgroups are still tried.
    if (system->ChannelGroupGetNumChannels(group, &channels) == audio::RESULT_OK) {
        for (int i = 0; i < channels; ++i) {
            audio::ChannelHandle channel = audio::ChannelHandle::Null;
            int index = 0;
            // A channel is accepted only when its index can be read too; the index itself is not
            // used, the call just shows that the handle answers. out is written on success alone,
            // so after false the caller's value is unchanged.
            if (system->ChannelGroupGetChannel(group, i, &channel) == audio::RESULT_OK &&
                system->ChannelGetIndex(channel, &index) == audio::RESULT_OK) {
                out = channel;
                return true;
            }
        }
    }
    int groups = 0;
    if (system->ChannelGroupGetNumGroups(group, &groups) == audio::RESULT_OK) {
        for (int i = 0; i < groups; ++i) {
            audio::ChannelGroupHandle child = audio::ChannelGroupHandle::Null;
            if (system->ChannelGroupGetGroup(group, i, &child) == audio::RESULT_OK &&
                FindFirstMusicChannel(system, child, out))
                return true;
        }
    }
    return false;
}

}  // namespace SoundMusicPlayerLocal

CSoundMusicPlayer::~CSoundMusicPlayer() {
    // There is no fade-out here, unlike the switch to another event in InitMusic. A player made
    // without a system has nothing to stop and only resets its fields.
    if (m_system && event != audio::EventHandle::Null) m_system->EventStop(event, true);
    event = audio::EventHandle::Null;
    sound = audio::SoundHandle::Null;
    channel = audio::ChannelHandle::Null;
    flags = 0;
    startMs = 0;
}

void CSoundMusicPlayer::ApplySpeakerLevels() {
    if (!m_system) return;
    // One pass serves speakers 2 * pair and 2 * pair + 1 with the same two rows. With level[0] =
    // level[1] = 0.5 and the rest 0, speakers 0, 2, 4 and 6 take input channel 0 at 0.5, and
    // speakers 1, 3, 5 and 7 take input channel 1 at 0.5.
    for (int pair = 0; pair < 4; ++pair) {
        const float left[8] = {level[0], 0.0f, level[2], 0.0f, level[4], 0.0f, level[6], 0.0f};
        const float right[8] = {0.0f, level[1], 0.0f, level[3], 0.0f, level[5], 0.0f, level[7]};
        m_system->ChannelSetSpeakerLevels(channel, 2 * pair, left, 8);
        m_system->ChannelSetSpeakerLevels(channel, 2 * pair + 1, right, 8);
    }
}

// Requests are served one step per call. InitMusic and StartMusic in the same frame leave flags at
// 0x5; the next calls turn that into 0x4 (paused), 0x8 (started), 0x2 (channel found), and the
// fourth resumes the event, provided the load is done and each step succeeds at once.
void CSoundMusicPlayer::Update(float dt) {
    if (!m_system || event == audio::EventHandle::Null) return;
    uint32_t state = 0;
    // Requests made during loading stay in flags until the event is ready; the fades wait as well.
    if (m_system->EventGetState(event, &state) != audio::RESULT_OK || (state & audio::STATE_LOADING)) return;
    if (flags & FLAG_PAUSE) {
        flags &= ~FLAG_PAUSE;
        m_system->EventSetPaused(event, true);
        return;
    }
    // The channel can only be looked up after EventStart, which is why finding it is a step of its
    // own. FLAG_STARTED stays set until a channel turns up.
    if (flags & FLAG_STARTED) {
        audio::ChannelGroupHandle group = audio::ChannelGroupHandle::Null;
        audio::ChannelHandle found = audio::ChannelHandle::Null;
        if (m_system->EventGetChannelGroup(event, &group) != audio::RESULT_OK ||
            !SoundMusicPlayerLocal::FindFirstMusicChannel(m_system, group, found))
            return;  // tried again next frame
        channel = found;
        m_system->ChannelGetCurrentSound(channel, &sound);
        const float silent[8] = {};
        // The mix is zeroed before the levels are routed, so the stem levels have the last word on
        // the output.
        m_system->ChannelSetSpeakerMix(channel, silent);
        // ApplyLevelChange would not do here: with the levels still at 0 it would stop the event
        // that has just been started.
        ApplySpeakerLevels();
        flags &= ~FLAG_STARTED;
        // The event is still paused, so the jump to startMs is not heard.
        m_system->ChannelSetPosition(channel, startMs);
        audio::ChannelReverbProperties dry;
        dry.direct = 0;
        dry.room = -10000;
        dry.flags = 0xF0;
        m_system->EventSetReverbProperties(event, dry);
        // Resuming is left to the next call, after the position, routing and reverb have been set.
        flags |= FLAG_RESUME;
        return;
    }
    if (flags & FLAG_START) {
        // Pausing before the start keeps the opening silent until the start position is set. If
        // EventStart fails, FLAG_START remains and the next call tries again.
        m_system->EventSetPaused(event, true);
        if (m_system->EventStart(event) == audio::RESULT_OK) flags = (flags & ~FLAG_START) | FLAG_STARTED;
        return;
    }
    // This step does not return, so the fades already move in the call that resumes the event.
    if (flags & FLAG_RESUME) {
        flags &= ~FLAG_RESUME;
        m_system->EventSetPaused(event, false);
    }
    if (channel == audio::ChannelHandle::Null) return;
    bool changed = false;
    for (int k = 0; k < 8; ++k) {
        if (level[k] == target[k]) continue;
        // The step is measured against the full range 0 to 1, not against the remaining distance.
        // With dt = 0.05 and a fade time of 2 the step is 0.025: from 1 to 0 takes 2 seconds, from
        // 0.5 to 0 only 1. The clamp below lands exactly on the target, which the equality test
        // above relies on.
        const float step = dt / fadeTime[k / 2];
        if (level[k] < target[k])
            level[k] = level[k] + step >= target[k] ? target[k] : level[k] + step;
        else
            level[k] = level[k] - step <= target[k] ? target[k] : level[k] - step;
        changed = true;
    }
    if (changed) ApplyLevelChange();
}

void CSoundMusicPlayer::ApplyLevelChange() {
    if (!m_system || channel == audio::ChannelHandle::Null) return;
    ApplySpeakerLevels();
    // Every stem silent: the event stops at once, its handles stay.
    if (level[0] == 0.0f && level[2] == 0.0f && level[4] == 0.0f && level[6] == 0.0f) m_system->EventStop(event, true);
}

// --- The engine's music calls. ---

bool CSoundEngine::InitMusic(const char* eventName) {
    if (!m_music || !m_eventSystem || !eventName || !*eventName) return false;
    CSoundMusicPlayer& music = *m_music;
    const String name(eventName);
    if (music.event != audio::EventHandle::Null) {
        // The same event is reused if its state can be read without error. While it loads or has
        // channels it is left alone; otherwise it gets a new pause request, ready for the next
        // StartMusic.
        if (name == music.name) {
            uint32_t state = 0;
            if (m_eventSystem->EventGetState(music.event, &state) == audio::RESULT_OK &&
                !(state & audio::STATE_ERROR)) {
                if (state & (audio::STATE_LOADING | audio::STATE_CHANNELS_ACTIVE)) return true;
                music.flags |= CSoundMusicPlayer::FLAG_PAUSE;
                return true;
            }
            // An event in error is fetched again.
        } else {
            m_eventSystem->EventStop(music.event, false);
            audio::ProjectHandle project = audio::ProjectHandle::Null;
            audio::GroupHandle group = audio::GroupHandle::Null;
            // If one of these calls fails, the function returns with the old handle, name and
            // flags still in place.
            if (m_eventSystem->GetProject("music", &project) != audio::RESULT_OK ||
                m_eventSystem->ProjectGetGroup(project, "music/combat", false, &group) != audio::RESULT_OK ||
                m_eventSystem->GroupFreeEventData(group, music.event, false) != audio::RESULT_OK)
                return false;
        }
    }
    // Cleared before the fetch, so that a failed GetEvent leaves a player without an event, which
    // Update ignores.
    music.event = audio::EventHandle::Null;
    music.sound = audio::SoundHandle::Null;
    music.channel = audio::ChannelHandle::Null;
    music.flags = 0;
    music.startMs = 0;
    audio::EventHandle fetched = audio::EventHandle::Null;
    if (m_eventSystem->GetEvent(eventName, audio::EVENT_NONBLOCKING, &fetched) != audio::RESULT_OK) {
        music.name = String();
        return false;
    }
    music.event = fetched;
    music.name = name;
    music.flags |= CSoundMusicPlayer::FLAG_PAUSE;
    // Only the targets go to 0; level keeps its values. Unless SetMusicLevel gives new targets,
    // levels left from the previous event fade out within a second of playing and stop the new
    // one.
    for (int k = 0; k < 8; ++k) music.target[k] = 0.0f;
    for (int k = 0; k < 4; ++k) music.fadeTime[k] = 1.0f;
    return true;
}

// This only records the request; Update does the starting. Call InitMusic first, since fetching an
// event clears flags and startMs.
bool CSoundEngine::StartMusic(float seconds) {
    if (!m_music || !m_eventSystem) return false;
    uint32_t state = 0;
    if (m_music->event != audio::EventHandle::Null &&
        m_eventSystem->EventGetState(m_music->event, &state) == audio::RESULT_OK &&
        (state & audio::STATE_CHANNELS_ACTIVE))
        return false;
    m_music->flags |= CSoundMusicPlayer::FLAG_START;
    // Fractions of a millisecond are cut off: 12.5 seconds gives 12500. Going through int64_t
    // keeps a small negative value defined, as a direct conversion to unsigned would not be; it
    // wraps instead.
    m_music->startMs = uint32_t(int64_t(seconds * 1000.0f));
    return true;
}

bool CSoundEngine::SetMusicLevel(float stem0, float stem1, float stem2, float stem3, float seconds) {
    if (!m_music) return false;
    const float levels[4] = {stem0, stem1, stem2, stem3};
    bool immediate = false;
    for (int k = 0; k < 4; ++k) {
        // A negative level leaves that stem's target and fade time alone: (1, -1, -1, 0) over 2
        // seconds raises stem 0, lowers stem 3 and does not touch the other two.
        if (levels[k] < 0.0f) continue;
        m_music->target[2 * k] = m_music->target[2 * k + 1] = levels[k];
        if (seconds > 0.0f) {
            m_music->fadeTime[k] = seconds;
        } else {
            // No time to fade over: the stem takes its level at once.
            m_music->level[2 * k] = m_music->level[2 * k + 1] = levels[k];
            immediate = true;
        }
    }
    // Applied once, after the loop, so the silence test sees the final levels. In an immediate
    // switch from stem 0 to stem 1, applying per stem would find all of them at 0 midway and stop
    // the event.
    if (immediate) m_music->ApplyLevelChange();
    return true;
}

int32_t CSoundEngine::MusicGetPlaybackPosition() {
    if (!m_music || !m_eventSystem || m_music->channel == audio::ChannelHandle::Null) return -1;
    uint32_t position = 0;
    // A failed query answers 0, while -1 means that no channel has been found yet.
    if (m_eventSystem->ChannelGetPosition(m_music->channel, &position) != audio::RESULT_OK) return 0;
    return int32_t(position);
}

float CSoundEngine::GetMarker(int32_t index) {
    if (!m_music || !m_eventSystem || m_music->channel == audio::ChannelHandle::Null ||
        m_music->sound == audio::SoundHandle::Null)
        return -1.0f;
    int point = 0;
    uint32_t offset = 0;
    if (m_eventSystem->SoundGetSyncPoint(m_music->sound, index, &point) != audio::RESULT_OK ||
        m_eventSystem->SoundGetSyncPointInfo(m_music->sound, point, &offset) != audio::RESULT_OK)
        return -1.0f;
    // The offset is turned from milliseconds into seconds: 2500 gives 2.5.
    return float(offset) * 0.001f;
}

void CSoundEngine::ReleaseMusic() {
    if (!m_music) return;
    if (m_eventSystem && m_music->event != audio::EventHandle::Null) m_eventSystem->EventStop(m_music->event, true);
    // The player itself stays, with its name and levels. The null event makes the next InitMusic
    // fetch again even for the same name.
    m_music->event = audio::EventHandle::Null;
    m_music->sound = audio::SoundHandle::Null;
    m_music->channel = audio::ChannelHandle::Null;
    m_music->flags = 0;
    m_music->startMs = 0;
}

bool CSoundEngine::IsCreditsMusicPlaying() const {
    ShellTrace("IsCreditsMusicPlaying");
    const String credits("music/music/credits");
    // An instance bearing the name is enough; its playing state is not asked, and the music
    // player's own event is not considered.
    for (const CSoundInstance* instance : m_instances)
        if (instance && instance->eventName == credits) return true;
    return false;
}
