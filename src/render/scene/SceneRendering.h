// Start-up and shutdown of the render scene's draw builders, as the system start-up and shutdown call them.
#pragma once

// Placeholders until the draw builders exist: start-up succeeds, shutdown releases nothing.
bool InitAnimatixRendering();
void ShutdownAnimatixRendering();
void ShutdownParticleRendering();
void ShutdownPrimitiveRendering();
void ShutdownDecalRendering();
