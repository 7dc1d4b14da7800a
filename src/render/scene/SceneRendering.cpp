// The render scene's draw builders that are still placeholders, and the start-up steps they share.
#include "render/scene/SceneRendering.h"

#include "core/Placeholder.h"
#include "render/scene/DecalRendering.h"
#include "render/scene/LightningRendering.h"

void InitFlareRendering() { IQ_PLACEHOLDER(); }
// The lightning builder's start-up is its shared quad buffer (LightningRendering.cpp).
void InitLightningRendering() { InitLightningGeometryBuffer(); }
// The decal geometry start-up step makes the particle light buffer (DecalRendering.cpp).
void InitDecalGeometryBuffer() { InitSpriteQuadBuffer(); }
// InitParticleRendering and ShutdownParticleRendering live with the particle resources (ParticleRendering.cpp).
