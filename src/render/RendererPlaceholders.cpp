// Renderer calls whose parts are not built yet: they return the neutral result their callers expect.
#include "core/Placeholder.h"
#include "render/Renderer.h"
#include "render/TextureStreaming.h"

// The geometry and lighting passes draw nothing yet: the composition reads an empty light buffer.
void CRenderer::PrepareLights() { IQ_PLACEHOLDER(); }
void CRenderer::RenderGeometryPass(uint32_t, uint32_t) { IQ_PLACEHOLDER(); }
void CRenderer::RenderLighting() { IQ_PLACEHOLDER(); }
// Driver stereo does not exist here: there is no eye to switch.
void CRenderer::SetActiveStereoEye(uint32_t) { IQ_PLACEHOLDER(); }

// The streaming decision comes with the device textures' streaming; until then full textures stay as loaded.
