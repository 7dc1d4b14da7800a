// The sound engine's frame step: volumes, the instance sweep, the listener, ducking, the managed events, the
// music and the event system.
#include <cstdint>

#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"
#include "sound/SoundMusicPlayer.h"

void CSoundEngine::Update(float dt, const Vec4& rotation, const Vec3& position)
{
    if (!m_eventSystem)
        return;
    UpdateMasterVolume();
    // Doppler in the sweep still sees the listener of the two previous frames.
    UpdateInstances(dt);

    m_prevListenerPos = m_listenerPos;
    m_listenerPos = position;
    // The rotation's third row (negated) and second row.
    const float a = rotation.x, b = rotation.y, c = rotation.z, d = rotation.w;
    const audio::Vector3 forward{2.0f * (a * c - b * d), -2.0f * (c * d + a * b), 2.0f * (b * b + c * c) - 1.0f};
    const audio::Vector3 up{2.0f * (b * c + a * d), 1.0f - 2.0f * (b * b + d * d), 2.0f * (c * d - a * b)};
    const audio::Vector3 at{position.x, position.y, position.z};
    m_eventSystem->Set3DListenerAttributes(0, &at, nullptr, &forward, &up);

    UpdateCategoryDucking(dt);
    UpdateManagedInstances();
    if (m_music)
        m_music->Update(dt);
    m_eventSystem->Update();
}
