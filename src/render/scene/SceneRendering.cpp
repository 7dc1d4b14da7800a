// The render scene's draw builders (placeholders until they are built).
#include "render/scene/SceneRendering.h"

#include "core/Placeholder.h"

void ShutdownParticleRendering() { IQ_PLACEHOLDER(); }
void ShutdownDecalRendering() { IQ_PLACEHOLDER(); }

void InitFlareRendering() { IQ_PLACEHOLDER(); }
void InitLightningRendering() { IQ_PLACEHOLDER(); }
void InitDecalGeometryBuffer() { IQ_PLACEHOLDER(); }
void InitParticleRendering() { IQ_PLACEHOLDER(); }
void InitDecalRendering() { IQ_PLACEHOLDER(); }
