// The render scene's draw builders (placeholders until they are built).
#include "render/scene/SceneRendering.h"

#include "core/Placeholder.h"
#include "render/scene/DecalRendering.h"
#include "render/scene/LightningRendering.h"

void ShutdownParticleRendering() { IQ_PLACEHOLDER(); }

void InitFlareRendering() { IQ_PLACEHOLDER(); }
// The lightning builder's start-up is its shared quad buffer (LightningRendering.cpp).
void InitLightningRendering() { InitLightningGeometryBuffer(); }
// The decal geometry start-up step makes the particle light buffer (DecalRendering.cpp).
void InitDecalGeometryBuffer() { InitSpriteQuadBuffer(); }
void InitParticleRendering() { IQ_PLACEHOLDER(); }
