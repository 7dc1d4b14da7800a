// The shader permutation names of a mesh chunk, built from its material.
#pragma once

// Up to four names, one per chunk pass (base, composition, sun shadow, local shadow), with dissolve and
// instanced variants of each, or for a forward-lit chunk a table of sixteen names (row bit 0 ambient cube,
// row bit 1 no lighting, column the light count). Building them also sets the chunk's render lists, its
// per-pass flags, stencil and cull values and its wind values.

#include "core/String.h"
#include "resources/MeshMetaInfo.h"

class CMaterialRes;

struct ChunkShaderNames {
    // By binding index (variant x 4 + pass): the name of shader [0][0]; empty: no shader.
    String bindings[kChunkBindingCount];
    // Forward-lit chunks only: [row][light count] of binding 0.
    String forward[4][4];
    bool forwardLit = false;
};

// Builds the names for a chunk (its skinned flag is bit 0 of its base-pass flags) and sets its render values.
void BuildChunkShaderNames(const CMaterialRes& material, CMeshMetaInfo& chunk, ChunkShaderNames* out);
