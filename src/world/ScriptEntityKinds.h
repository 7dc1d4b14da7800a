// The static script functions of the cable, fog volume, rain box and occluder entity classes.
#pragma once

#include <cstdint>

class CEntity;
class CEntityCable;
class CEntityFogVolume;
class CEntityOccluder;
class CEntityRainBox;

namespace EntityKindsScript {

// Each answers only its own kind (null otherwise); the occluder's takes any kind, as CEntity.GetById does.
CEntityCable* GetCableById(int32_t id);
CEntityFogVolume* GetFogVolumeById(int32_t id);
CEntityRainBox* GetRainBoxById(int32_t id);
CEntityOccluder* GetOccluderById(int32_t id);

}  // namespace EntityKindsScript
