// The static script functions of the cable, fog volume, rain box and occluder entity classes.
#pragma once

#include <cstdint>

class CEntity;
class CEntityCable;
class CEntityFogVolume;
class CEntityOccluder;
class CEntityRainBox;

namespace EntityKindsScript {

// Each answers only its own kind (null otherwise). The occluder's too: an entity of another kind under the
// occluder's class would have its members run on an object that is no occluder.
CEntityCable* GetCableById(int32_t id);
CEntityFogVolume* GetFogVolumeById(int32_t id);
CEntityRainBox* GetRainBoxById(int32_t id);
CEntityOccluder* GetOccluderById(int32_t id);

}  // namespace EntityKindsScript
