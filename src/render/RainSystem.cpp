// The rain object's settings; the map, the boxes and the drops are stand-ins that trace what they would do.
#include "render/RainSystem.h"

#include "core/Placeholder.h"
#include "core/ShellTrace.h"

namespace RainSystemLocal {
constexpr float kFiveDegrees = 0.0872665f;
const Vec3 kEmptyMin{FLT_MAX, FLT_MAX, FLT_MAX};
const Vec3 kEmptyMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
}  // namespace RainSystemLocal

void CRainSystem::Clear() {
    using namespace RainSystemLocal;
    mapBoxMin = levelBoxMin = scriptBoxMin = kEmptyMin;
    mapBoxMax = levelBoxMax = scriptBoxMax = kEmptyMax;
    fallEffect = nullptr;
    splashEffect = nullptr;
    fallHeight = 20.0f;
    splashHeight = 4.0f;
    enabled = 0;
    effectsHidden = 0;
    pitch = kFiveDegrees;
    yaw = kFiveDegrees;
}

void CRainSystem::SetBoxBounds() {
    // The map box and the rain map follow once the rain is built.
    IQ_PLACEHOLDER();
    ShellTrace("CRainSystem::SetBoxBounds");
}

void CRainSystem::LoadRainMap(const String& levelName) {
    if (!enabled) return;
    mapName = String::Format("%s.rainmap", levelName.c_str());
    // Reading (or building) the map follows once the rain is built.
    IQ_PLACEHOLDER();
    ShellTrace("CRainSystem::LoadRainMap", mapName.c_str());
}

CRainSystem& GetRainSystem() {
    static CRainSystem rain;
    return rain;
}
