// The sound engine's frame step: volumes, the instance sweep, the listener, ducking, reverb, occlusion, the
// managed events, the music and the event system; the occlusion rays and the reverb blend.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/CrtRand.h"
#include "core/ShellTrace.h"
#include "sound/AudioVolume.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"
#include "sound/SoundMusicPlayer.h"

namespace SoundFrameLocal {

// Until the world installs its physics ray (and after it has gone), nothing blocks sound.
bool CastNoRay(const Vec3&, const Vec3&, Vec3&) { return false; }

// Never null, since SetSoundRayCast swaps null for CastNoRay. The occlusion code calls it without
// a test.
SoundRayCast g_rayCast = &CastNoRay;

float Distance(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// from + (to - from) x u, for the integer fields truncated toward zero.
float BlendFloat(float from, float to, float u) { return from + (to - from) * u; }
// Truncation shows on odd steps: from 0 to -5 at u 0.5 is -2.5 and gives -2.
int BlendInt(int from, int to, float u) { return int(float(from) + float(to - from) * u); }

}  // namespace SoundFrameLocal

void SetSoundRayCast(SoundRayCast cast) { SoundFrameLocal::g_rayCast = cast ? cast : &SoundFrameLocal::CastNoRay; }

// The order of the steps matters. The audio volumes are tested against the new listener position,
// and a reverb they request is picked up by ApplyPendingReverb in the same frame. As
// UpdateReverbBlend has run by then, that blend is first heard in the next frame. The event
// system's own update comes last, so it sees everything set before it.
void CSoundEngine::Update(float dt, const Vec4& rotation, const Vec3& position) {
    if (!m_eventSystem) return;
    // Each step reports itself to the call trace, which tests read to check the frame's order.
    ShellTrace("UpdateMasterVolume");
    UpdateMasterVolume();
    // Doppler in the sweep still sees the listener of the two previous frames.
    ShellTrace("UpdateInstances");
    UpdateInstances(dt);

    // Has to stand between the sweep and the next line: earlier, the sweep would find the same
    // position twice, and later, the old position would be lost.
    m_prevListenerPos = m_listenerPos;
    m_listenerPos = position;
    // The rotation's third row (negated) and second row.
    const float a = rotation.x, b = rotation.y, c = rotation.z, d = rotation.w;
    // The scalar part is in rotation.x here, unlike the entity hooks' orientation, which has it
    // last. With no rotation (1, 0, 0, 0) forward is (0, 0, -1) and up is (0, 1, 0).
    const audio::Vector3 forward{2.0f * (a * c - b * d), -2.0f * (c * d + a * b), 2.0f * (b * b + c * c) - 1.0f};
    const audio::Vector3 up{2.0f * (b * c + a * d), 1.0f - 2.0f * (b * b + d * d), 2.0f * (c * d - a * b)};
    const audio::Vector3 at{position.x, position.y, position.z};
    ShellTrace("Set3DListenerAttributes");
    m_eventSystem->Set3DListenerAttributes(0, &at, nullptr, &forward, &up);

    UpdateAudioVolumes();

    ShellTrace("UpdateCategoryDucking");
    UpdateCategoryDucking(dt);
    ShellTrace("UpdateReverbBlend");
    UpdateReverbBlend(dt);
    ShellTrace("UpdateOcclusion");
    UpdateOcclusion(dt);
    ShellTrace("UpdateManagedInstances");
    UpdateManagedInstances();
    ShellTrace("ApplyPendingReverb");
    ApplyPendingReverb();
    if (m_music) {
        ShellTrace("CSoundMusicPlayer::Update");
        m_music->Update(dt);
    }
    ShellTrace("EventSystem::update");
    m_eventSystem->Update();
}

void CSoundEngine::UpdateAudioVolumes() {
    // The count is read again on each pass, so a list that changes during UpdateListener is not
    // read past its end.
    for (uint32_t i = 0; i < m_audioVolumes.Count(); ++i)
        if (CAudioVolume* volume = m_audioVolumes[i]; volume && volume->trigger) {
            ShellTrace("CAudioTrigger::UpdateListener");
            volume->trigger->UpdateListener(*volume, m_listenerPos);
        }
}

// --- Occlusion. ---

void CSoundEngine::UpdateOcclusion(float dt) {
    if (!m_eventSystem) return;
    const uint32_t count = m_instances.Count();
    // Instances added during the pass wait for the next frame because the first count caps the
    // loop. The second test covers a list that has become shorter.
    for (uint32_t i = 0; i < count && i < m_instances.Count(); ++i) {
        CSoundInstance* instance = m_instances[i];
        if (instance && instance->occludable > 0.0f && instance->event != audio::EventHandle::Null &&
            instance->IsPlaying(true))
            instance->UpdateOcclusion(dt);
    }
}

// Moves occlusion, which runs from 0 for a free path to 1 for fully blocked, towards a target
// found with two rays. The rays are cast only now and then, while the movement towards the target
// runs on every call, so the sound changes smoothly between tests. A target of -1 means nothing is
// in the way.
void CSoundInstance::UpdateOcclusion(float dt) {
    using namespace SoundFrameLocal;
    if (!g_soundEngine) return;
    const Vec3& listener = g_soundEngine->m_listenerPos;
    const float distance = Distance(position, listener);
    const float maxDistance = properties.fRolloffRange;
    // With a range of 50, an instance beyond 60 loses its occlusion at once and casts no rays.
    // Between 50 and 60 the step is 1, enough to reach any target in one call. Nearer than that
    // the step is dt, so going from 0 to 0.5 takes half a second.
    if (distance >= 1.2f * maxDistance) {
        // The event system is told only when there was occlusion to remove, not on every frame
        // spent out of range.
        if (occlusion != 0.0f) {
            occlusion = 0.0f;
            if (event != audio::EventHandle::Null && g_soundEngine->m_eventSystem)
                g_soundEngine->m_eventSystem->EventSet3DOcclusion(event, 0.0f, 0.0f);
        }
        return;
    }
    const float step = distance >= maxDistance ? 1.0f : dt;
    const float now = SoundGameTime();
    // This runs on the game clock, which stops in a pause, so no new rays are cast then. The
    // movement below uses dt and still goes on.
    if (now > nextOcclusionTest) {
        // Spread over frames: the next rays 0.1 to 0.15 s of game time later.
        nextOcclusionTest = now + 0.1f + float(CrtRand()) / float(kCrtRandMax) * 0.05f;
        Vec3 first{0.0f, 0.0f, 0.0f};
        if (!g_rayCast(position, listener, first)) {
            occlusionTarget = -1.0f;
        } else {
            Vec3 dir{listener.x - position.x, listener.y - position.y, listener.z - position.z};
            const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
            // With the source almost on the listener the length is near zero. The direction then
            // stays unscaled, which avoids a division by zero.
            if (length > 0.0000001f) dir = Vec3{dir.x / length, dir.y / length, dir.z / length};
            // Just inside the obstacle, then back from the listener: half the distance between the faces.
            const Vec3 inside{first.x + 0.005f * dir.x, first.y + 0.005f * dir.y, first.z + 0.005f * dir.z};
            Vec3 second{0.0f, 0.0f, 0.0f};
            // With the source at 0, the listener at 10 and a wall from 4 to 4.6, the first hit is
            // 4, the inside point 4.005 and the second hit 4.6. The distance 0.595 is halved to a
            // target of about 0.3. Faces about 2 or more apart give the full 1. With two walls the
            // second hit is on the one nearer the listener, so the gap between them counts too.
            if (g_rayCast(listener, inside, second)) {
                const float thickness = Distance(second, inside) * 0.5f;
                occlusionTarget = thickness < 1.0f ? thickness : 1.0f;
            } else {
                // The way is blocked but no far face was found, so the target is a trace of
                // occlusion instead of the -1 that means a free path.
                occlusionTarget = 0.01f;
            }
        }
    }
    const float before = occlusion;
    // Each move stops at the target instead of passing it: from 0.3 towards 0.29 with a step of
    // 0.016 it lands on 0.29, not 0.284. Without this the value would swing around the target. A
    // negative target only lets occlusion fall, and it stops at 0.
    if (occlusionTarget >= 0.0f) {
        if (occlusion > occlusionTarget)
            occlusion = occlusion - step < occlusionTarget ? occlusionTarget : occlusion - step;
        else if (occlusion < occlusionTarget)
            occlusion = occlusion + step > occlusionTarget ? occlusionTarget : occlusion + step;
    } else if (occlusion > 0.0f) {
        occlusion = occlusion - step < 0.0f ? 0.0f : occlusion - step;
    }
    // Passed on only when the value moved, so a settled instance costs no call.
    if (occlusion != before) ApplyOcclusion();
}

// --- Reverb. ---

void CSoundEngine::RequestReverb(const String& name, int32_t room) {
    // Compared with the marker and not tested for emptiness, since an empty pending name is a
    // waiting request to turn the reverb off. So "cave" followed by an empty name keeps "cave", an
    // empty name followed by "cave" gives "cave", and of two presets the later one wins.
    const bool pending = std::strcmp(m_reverbPending.c_str(), kSoundNoReverbRequest) != 0;
    if (name.IsEmpty()) {
        if (pending) return;
        m_reverbPending = String();
        m_reverbRoom = -10000;
        return;
    }
    m_reverbPending = name;
    m_reverbRoom = room;
}

bool CSoundEngine::ApplyPendingReverb() {
    if (std::strcmp(m_reverbPending.c_str(), kSoundNoReverbRequest) == 0) return false;
    // The blend starts from what is heard now, even in the middle of an earlier blend, so a new
    // request causes no jump.
    m_reverbFrom = m_reverbCurrent;
    if (m_reverbPending.IsEmpty()) {
        m_reverbTarget = audio::ReverbProperties();
    } else {
        audio::ReverbProperties preset;
        if (!m_eventSystem || m_eventSystem->GetReverbPreset(m_reverbPending.c_str(), &preset) != audio::RESULT_OK) {
            // An unknown preset is dropped, or the same lookup would fail again on every frame.
            m_reverbPending = String(kSoundNoReverbRequest);
            return false;
        }
        m_reverbTarget = preset;
    }
    m_reverbName = m_reverbPending;
    // The room level of the request replaces the preset's own, also when the reverb is being
    // turned off.
    m_reverbTarget.room = m_reverbRoom;
    m_reverbBlend = 1.0f;
    m_reverbPending = String(kSoundNoReverbRequest);
    return true;
}

// m_reverbBlend is the time left: 1 at the start of a blend, 0 when only the final copy remains,
// and below 0 when idle. It is 0 in a new engine, so the first call sends the default properties
// once.
void CSoundEngine::UpdateReverbBlend(float dt) {
    using namespace SoundFrameLocal;
    if (m_reverbBlend < 0.0f) return;
    if (m_reverbBlend > 0.0f) {
        // With a dt of 0.25 the calls use u = 0, 0.25, 0.5 and 0.75, and the fifth takes the other
        // branch.
        const float u = 1.0f - m_reverbBlend;
        const audio::ReverbProperties& from = m_reverbFrom;
        const audio::ReverbProperties& to = m_reverbTarget;
        audio::ReverbProperties& r = m_reverbCurrent;
        r.environment = BlendInt(from.environment, to.environment, u);
        r.envDiffusion = BlendFloat(from.envDiffusion, to.envDiffusion, u);
        r.room = BlendInt(from.room, to.room, u);
        r.roomHF = BlendInt(from.roomHF, to.roomHF, u);
        r.roomLF = BlendInt(from.roomLF, to.roomLF, u);
        r.decayTime = BlendFloat(from.decayTime, to.decayTime, u);
        r.decayHFRatio = BlendFloat(from.decayHFRatio, to.decayHFRatio, u);
        r.decayLFRatio = BlendFloat(from.decayLFRatio, to.decayLFRatio, u);
        r.reflections = BlendInt(from.reflections, to.reflections, u);
        r.reflectionsDelay = BlendFloat(from.reflectionsDelay, to.reflectionsDelay, u);
        r.reverb = BlendInt(from.reverb, to.reverb, u);
        r.reverbDelay = BlendFloat(from.reverbDelay, to.reverbDelay, u);
        r.modulationTime = BlendFloat(from.modulationTime, to.modulationTime, u);
        r.modulationDepth = BlendFloat(from.modulationDepth, to.modulationDepth, u);
        r.hfReference = BlendFloat(from.hfReference, to.hfReference, u);
        r.lfReference = BlendFloat(from.lfReference, to.lfReference, u);
        r.diffusion = BlendFloat(from.diffusion, to.diffusion, u);
        r.density = BlendFloat(from.density, to.density, u);
    } else {
        // Copies the target itself, so no rounding remains from the blend. The -1 then stops
        // further calls from sending the properties again.
        m_reverbCurrent = m_reverbTarget;
        m_reverbBlend = -1.0f;
    }
    if (m_eventSystem) m_eventSystem->SetReverbProperties(m_reverbCurrent);
    // Held at 0 because a negative value means idle: the next call would return early and the
    // final copy of the target would never happen.
    if (m_reverbBlend > 0.0f) m_reverbBlend = m_reverbBlend - dt < 0.0f ? 0.0f : m_reverbBlend - dt;
}

// The name is the one last accepted by ApplyPendingReverb, and it is empty after the reverb was
// turned off or before any request was applied.
int32_t CSoundEngine::GetCurrentReverb(String& name) const {
    name = m_reverbName;
    return m_reverbRoom;
}
