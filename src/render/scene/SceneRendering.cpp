// The render scene's draw builders' start-up steps, as the system start-up names them.
#include "render/scene/SceneRendering.h"

#include "render/scene/DecalRendering.h"
#include "render/scene/FlareRendering.h"
#include "render/scene/LightningRendering.h"

// The flare builder's start-up is the volumetric shafts' quad buffer (FlareRendering.cpp).
void InitFlareRendering() { InitFlareGeometryBuffer(); }
// The lightning builder's start-up is its shared quad buffer (LightningRendering.cpp).
void InitLightningRendering() { InitLightningGeometryBuffer(); }
// The decal geometry start-up step makes the particle light buffer (DecalRendering.cpp).
void InitDecalGeometryBuffer() { InitSpriteQuadBuffer(); }
// InitParticleRendering and ShutdownParticleRendering live with the particle resources (ParticleRendering.cpp).
