// CSoundInstanceProperties: the cone and rolloff record that scripts and the Animatix manager pass to sounds.
#pragma once

#include <cstdint>

// A negative value asks for the default. nMode is filled with the instance's event mode by
// CSoundInstance::GetSoundProperties; scripts construct the record as a value class.
struct CSoundInstanceProperties {
    int32_t nMode = -1;
    float fInsideCone = -1.0f;
    float fOutsideCone = -1.0f;
    float fConeVolume = -1.0f;
    float fRolloffRange = -1.0f;
};
