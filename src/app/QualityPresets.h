// The change callbacks of the quality settings and of the debug physics-collision display.
#pragma once

#include "core/String.h"

class CVar;

// The start-up adds them before the configuration files run; installing the settings' option lists on the
// init thread runs them once more, so the dependent variables follow the current levels.
void OnDebugPhysicsCollisionsChanged(String name, CVar* variable);
void OnShadowsQualityChanged(String name, CVar* variable);
void OnAAQualityChanged(String name, CVar* variable);
void OnPostProcessQualityChanged(String name, CVar* variable);
void OnParticleQualityChanged(String name, CVar* variable);
void OnTextureQualityChanged(String name, CVar* variable);
void OnRemainsQualityChanged(String name, CVar* variable);
void OnPhysicsQualityChanged(String name, CVar* variable);
