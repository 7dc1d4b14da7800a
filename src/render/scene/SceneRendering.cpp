// The render scene's draw builders (placeholders until they are built).
#include "render/scene/SceneRendering.h"

#include "core/Placeholder.h"

bool InitAnimatixRendering() {
    IQ_PLACEHOLDER();
    return true;
}

void ShutdownAnimatixRendering() { IQ_PLACEHOLDER(); }
void ShutdownParticleRendering() { IQ_PLACEHOLDER(); }
void ShutdownPrimitiveRendering() { IQ_PLACEHOLDER(); }
void ShutdownDecalRendering() { IQ_PLACEHOLDER(); }
