// The engine namespaces of static functions: QRandom, QTimer, QMathCPP and the resource classes.
#pragma once

// QRandom draws from the engine's generator (core/RandomGenerator.h), DiceVecFromNormal from the run-time
// rand() (core/CrtRand.h); tests put their own outputs in through SetScriptRandomSource. The resource statics
// give scripts one reference per Create and take it back with the matching Remove. Main thread only.

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"
#include "resources/ResourceKinds.h"

// Where QRandom takes its 32-bit outputs; null restores the engine's generator.
using ScriptRandomSource = uint32_t (*)();
void SetScriptRandomSource(ScriptRandomSource source);

struct QRandom {
    static int32_t Hash();
    static int32_t Dice(int32_t min, int32_t max);
    static bool Coin();
    static float Float();
    static float DiceFloat(float a, float b);
    static Vec3 DiceVecFromNormal(float nx, float ny, float nz, float tiltMin, float tiltMax, float spinMin,
                                  float spinMax);
};

struct QTimer {
    // The root table's "CurrentDelta" and "CurrentTime" (the scripts set them); 0 when missing.
    static float GetDelta();
    static float GetTime();
    // Microseconds of the performance counter, in the low 27 bits.
    static int32_t GetTime_us();
    // The application's real time and real frame time, in seconds: they run on in pause and are not scaled by
    // bullet time (0 until the application installs its clock).
    static float GetEngineTime();
    static float GetEngineDelta();
};

// The application's clock as QTimer reads it; the application installs it at static initialisation (the
// script host sits below the application).
struct SScriptEngineClock {
    float (*engineTime)() = nullptr;
    float (*engineFrameTime)() = nullptr;
};
extern SScriptEngineClock g_scriptEngineClock;

struct QMathCPP {
    // Signed angle in radians from (x1, y1) to (x2, y2), in [-pi, pi].
    static float AngleBetweenVectors(float x1, float y1, float x2, float y2);
};

// The resource statics: one template each for Create, Remove and the null test.
template <class T>
T* ScriptCreateResource(const char* name) {
    return ResourceScriptAccess::Get<T>(String(name));
}
template <class T>
void ScriptRemoveResource(T* resource) {
    if (resource) ResourceScriptAccess::Release(resource);
}
// The geometry of the name must exist before its physics shape is built from it.
CPhysicsShapeRes* ScriptCreateMopp(const char* name);
// Textures are asked for by the file name alone: the text after the last '/' or '\'.
CTextureRes* ScriptCreateTexture(const char* path);
String ScriptTextureRequestName(const char* path);
