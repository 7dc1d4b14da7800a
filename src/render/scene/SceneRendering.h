// Start-up and shutdown of the render scene's draw builders, as the system start-up and shutdown call them.
#pragma once

// Placeholders until the draw builders exist: start-up succeeds, shutdown releases nothing.
bool InitAnimatixRendering();
// The draw builders' shader permutations and dynamic geometry buffers; may run on the init thread.
void InitFlareRendering();
void InitLightningRendering();
void InitDecalGeometryBuffer();
void InitPrimitiveRendering();
void InitParticleRendering();
void InitDecalRendering();
void ShutdownAnimatixRendering();
void ShutdownParticleRendering();
void ShutdownPrimitiveRendering();
void ShutdownDecalRendering();
