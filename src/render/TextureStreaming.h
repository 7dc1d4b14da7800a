// The texture streaming decision the frame drawing runs over its texture distance table.
#pragma once

#include <cstdint>

class CRenderer;

// Requests the full textures of slots in range (nearest first) and evicts out-of-range ones beyond the
// r_tex_lru_size budget, oldest first. distances holds one nearest camera distance per texture slot.
void RunTextureStreamingDecision(CRenderer& renderer, const float* distances, uint32_t count);
