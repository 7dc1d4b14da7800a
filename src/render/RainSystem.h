// CRainSystem: the one rain object - the level scripts' rain settings, its boxes and its rain map.
#pragma once

// Until the rain itself is built (map, drops, effects), the object keeps the settings the scripts write and
// traces the steps that would act on them. Effect entities are held as opaque pointers: the world looks them up
// and owns them. Main thread only.

#include <cfloat>
#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"

class CEntity;

class CRainSystem {
public:
    CRainSystem() { Clear(); }

    // The defaults: fall height 20, splash height 4, no effects, rain off, pitch and yaw 5 degrees, empty boxes.
    void Clear();
    // Recomputes the map box from the level box and the script box.
    void SetBoxBounds();
    // With rain enabled, reads "<levelName>.rainmap"; otherwise does nothing.
    void LoadRainMap(const String& levelName);

    String mapName;
    Vec3 mapBoxMin;
    Vec3 mapBoxMax;
    Vec3 levelBoxMin;
    Vec3 levelBoxMax;
    Vec3 scriptBoxMin;
    Vec3 scriptBoxMax;
    CEntity* fallEffect;
    CEntity* splashEffect;
    float fallHeight;
    float splashHeight;
    uint8_t enabled;
    uint8_t effectsHidden;
    float pitch;  // radians
    float yaw;    // radians
};

// The game's rain object; built on first use.
CRainSystem& GetRainSystem();
