// QAreaLoader: the scripts' namespace that builds and tears down a level and sets up its look.
#pragma once

// The level scripts (the menus' loading continuations) call these; none reports an error to the script, load
// errors stay with the navigation and the world. Settings land in the area environment, the renderer's fog and
// post-processing blocks, the rain system and the world camera. Main thread only.

#include <cstdint>

struct QAreaLoader {
    // --- Level and navigation ---
    static int32_t LoadGeometry(const char* level);
    static void CreateEmptyNavigationData();
    static void LoadNavigation(const char* level);
    static void UnloadGeometry();
    static void UnloadNavigation();
    static void BeginAreaLoad();
    static void FinalizeMapLoad();
    static void BeginShutdown();
    static int32_t GetCurrentMapMeshesSize();
    // The id of level mesh `index`; 0 (no entity) outside 0 .. size - 1.
    static int32_t GetCurrentMapMeshId(int32_t index);
    static void LoadTransformableNavmesh(const char* name);
    // The quaternion comes w first.
    static void SetTransformableNavmesh(float x, float y, float z, float qw, float qx, float qy, float qz);
    static void DisableTransformableNavmesh();

    // --- Sun and shadows ---
    static void SetSunProperties(float pitch, float yaw, float intensity, float r, float g, float b);
    static void SetSunShadows(bool on);
    static void SetSunShadowIntensity(float value);
    static void SetSunShadowRange(float value);
    static void SetSunShadowSoftness(float value);
    static void SetSunSpecularIntensity(float value);
    static void SetSunLightSubtype(int32_t subtype, float value, float r, float g, float b);
    static void SetSunProjectorTexture(const char* name);
    static void SetSunProjectorScale(float u, float v);
    static void SetSunProjectorScrollSpeed(float u, float v);

    // --- Fog, glow and image ---
    static void SetFogProperties(float r, float g, float b, float start, float scale, float limit);
    static void SetFogHeightProperties(float r1, float g1, float b1, float heightA, float falloffA, float r2, float g2,
                                       float b2, float heightB, float falloffB, float limitB);
    static void SetGlowMod(float threshold, float strength);
    static void SetGlowProperties(float threshold, float value);
    static void SetGlowTint(float r, float g, float b, float intensity);
    static void SetVignetteProperties(bool on, float a, float b);
    static void SetNoiseProperties(bool on, float a, float b);
    static void SetImgProperties(float a, float b);
    static void SetImgSharpness(float value);
    static void SetImgGamma(float value);
    static void SetColorGradingLUT(const char* name);
    static void SetColorGradingStrength(float value);
    static void SetChromaticAberration(float value);

    // --- Sun shafts and radial blur ---
    static void SetSunShaftEnabled(bool on);
    static void SetSunShaftSunTexture(const char* name);
    static void SetSunShaftBillboardTexture(const char* name);
    static void SetSunShaftBillboardSizeMult(float value);
    static void SetSunShaftBillboardBlendMode(int32_t mode);
    static void SetSunShaftBillboardColor(float r, float g, float b, float intensity);
    static void SetSunShaftDecay(float value);
    static void SetSunShaftPitchYaw(float pitch, float yaw);
    static void SetSunShaftColor(float r, float g, float b, float intensity);
    // 0 keeps the stored size (the stored form is 8 / size).
    static void SetSunShaftSunSize(float size);
    static void SetSunShaftFadeStart(float value);
    static void SetSunShaftFadeEnd(float value);
    static void SetRadialBlurEnable(bool on);
    static void SetRadialBlurStrength(float value);
    static void SetRadialBlurAlpha(float value);

    // --- Wind, mood colour ---
    static void SetWindAngle(float degrees);
    static void SetWindAngleVariation(float degrees);
    static void SetWindStrength(float value);
    static void SetWindSpeed(float value);
    static void SetMoodColor(bool on, float r1, float g1, float b1, float r2, float g2, float b2);
    static void SetMoodColorParams(float a, float b, float c, float d);

    // --- Rain ---
    static void RainMapLoad();
    static void SetRainEnabled(bool on);
    static void SetRainPitch(float degrees);
    static void SetRainYaw(float degrees);
    static void SetRainBoxMinMax(float minX, float maxX, float minY, float maxY, float minZ, float maxZ);
    // An id without a live entity (freed, unknown, outside the table) stores none.
    static void SetRainFXID(int32_t id);
    static void SetRainSplashFXID(int32_t id);
    static void SetRainHeight(float value);

    // --- Depth of field, camera, ambient light ---
    static void SetDOF(bool on, float nearStart, float nearEnd, float farStart, float farEnd, float amount);
    static void SetFOVmult(float value);
    // The world camera's multiplier; 1 without a camera.
    static float GetFOVmult();
    static void EnableAnimatedFOV(bool on);
    static void SetAmbientColor(float r, float g, float b);
    static void SetAmbientCube(const char* name);
    static void SetAmbientCubeParams(float r, float g, float b, float intensity, float w);
    static void SetSpecularExponent(float value);
    static void SetSpecularMultiplier(float value);
};
