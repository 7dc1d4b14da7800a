// PathLib::CGraphGeneratorSettings: what the manager asks of graphs generated from the navigation mesh.
#pragma once

#include <cstdint>

#include "core/DynArray.h"

namespace PathLib {

// One graph per radius (at most four); extra room is reserved beyond what the triangles need.
struct CGraphGeneratorSettings {
    uint8_t enabled = 1;
    TDynArray<float> radii;
    uint32_t extraNodes = 0;
    uint32_t extraLinks = 0;
};

}  // namespace PathLib
