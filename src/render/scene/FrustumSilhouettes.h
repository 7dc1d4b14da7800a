// The frustum silhouette table: for each set of frustum planes facing a direction, the outline loop of corners.
#pragma once

// Mask bit k stands for frustum plane k in the order of ExtractFrustumPlanes (near, far, left, right, bottom,
// top) and is set when that plane faces the observer. Corner indices follow GetFrustumCorners. Each mask has
// 0, 4 or 6 corners; the 64 loops fill the 240 indices exactly. Filled by a static initialiser before start-up
// and read-only afterwards.

#include <cstdint>

inline constexpr uint32_t kFrustumSilhouetteIndexCount = 240;

extern uint32_t FrustumSilhouetteFirst[64];
extern uint32_t FrustumSilhouetteCount[64];
extern uint32_t FrustumSilhouetteIndices[kFrustumSilhouetteIndexCount];

// Builds the three tables from the frustum's twelve edges; running it again rebuilds the same tables.
void InitFrustumClipTables();
