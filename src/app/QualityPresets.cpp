// The quality presets' change callbacks (placeholders until the presets are built).
#include "app/QualityPresets.h"

#include "core/ShellTrace.h"
#include "console/CVar.h"
#include "core/Placeholder.h"

void OnDebugPhysicsCollisionsChanged(String name, CVar*) {
    IQ_PLACEHOLDER();
    ShellTrace("OnDebugPhysicsCollisionsChanged", name.c_str());
}

void OnShadowsQualityChanged(String name, CVar*) {
    IQ_PLACEHOLDER();
    ShellTrace("OnShadowsQualityChanged", name.c_str());
}

void OnAAQualityChanged(String name, CVar*) {
    IQ_PLACEHOLDER();
    ShellTrace("OnAAQualityChanged", name.c_str());
}

void OnPostProcessQualityChanged(String name, CVar*) {
    IQ_PLACEHOLDER();
    ShellTrace("OnPostProcessQualityChanged", name.c_str());
}

void OnParticleQualityChanged(String name, CVar*) {
    IQ_PLACEHOLDER();
    ShellTrace("OnParticleQualityChanged", name.c_str());
}

void OnTextureQualityChanged(String name, CVar*) {
    IQ_PLACEHOLDER();
    ShellTrace("OnTextureQualityChanged", name.c_str());
}

void OnRemainsQualityChanged(String name, CVar*) {
    IQ_PLACEHOLDER();
    ShellTrace("OnRemainsQualityChanged", name.c_str());
}

void OnPhysicsQualityChanged(String name, CVar*) {
    IQ_PLACEHOLDER();
    ShellTrace("OnPhysicsQualityChanged", name.c_str());
}
