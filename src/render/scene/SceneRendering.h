// Start-up and shutdown of the render scene's draw builders, as the system start-up and shutdown call them.
#pragma once

// The Animatix tables (AnimatixRendering.cpp): start-up always succeeds.
bool InitAnimatixRendering();
void ShutdownAnimatixRendering();
// The draw builders' shader permutations and dynamic geometry buffers; may run on the init thread. The
// particles' live in ParticleRendering.h, the decals' in DecalRendering.h (InitDecalGeometryBuffer makes the
// particle light buffer), the lightning's in LightningRendering.h (InitLightningRendering makes its quad buffer),
// the flares' in FlareRendering.h (InitFlareRendering makes the shafts' quad buffer).
void InitFlareRendering();
void InitLightningRendering();
void InitDecalGeometryBuffer();
void InitPrimitiveRendering();
void InitParticleRendering();
void InitDecalRendering();
void ShutdownParticleRendering();
void ShutdownPrimitiveRendering();
void ShutdownDecalRendering();
