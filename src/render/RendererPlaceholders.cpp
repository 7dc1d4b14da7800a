// Renderer calls whose parts are not built yet: they return the neutral result their callers expect.
#include "core/Placeholder.h"
#include "render/Renderer.h"
#include "render/TextureStreaming.h"

// Driver stereo does not exist here: there is no eye to switch.
void CRenderer::SetActiveStereoEye(uint32_t) { IQ_PLACEHOLDER(); }

// The streaming decision comes with the device textures' streaming; until then full textures stay as loaded.
