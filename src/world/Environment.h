// AreaEnvironment: the look of the running area - sun, ambient light, image values, post-processing and wind.
#pragma once

// One global record (GetAreaEnvironment) that lives for the whole run; loading another area leaves it as it
// is, so values hold until the area's scripts set them again. The area scripts fill it through the setters
// named after their QAreaLoader functions; the frame tick advances the wind and the image blend before the
// world update and copies the record into the writing frame state (PublishToFrame) before the world's render
// submission. The renderer sees it only through that copy. No lock: main thread only.
//
// Colours given as three floats are clamped to 0..1 and kept at 8 bits per channel, as the packed A8R8G8B8
// colours of the record-side setters are. Texture slots hold one reference each; ReleaseTextures gives them
// back at shutdown (tests call Reset, which does the same and restores the defaults).

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"

class CTextureRes;
class RenderFrameState;

// The six image values, in this order; the neutral values are sharpness 1, screen blur 0 and chromatic
// aberration 0.
enum EImageParameter : uint32_t {
    IMAGE_VALUE_A = 0,
    IMAGE_VALUE_B,
    IMAGE_SHARPNESS,
    IMAGE_SCREEN_BLUR,
    IMAGE_GAMMA,
    IMAGE_CHROMATIC_ABERRATION,
    IMAGE_PARAMETER_COUNT
};

struct ImageParameters {
    float values[IMAGE_PARAMETER_COUNT];
};

// How the current image values follow the level and the override.
enum EImageBlendMode : int32_t {
    IMAGE_BLEND_LEVEL = 0,
    IMAGE_BLEND_TO_OVERRIDE = 1,
    IMAGE_BLEND_TO_LEVEL = 2,
    IMAGE_BLEND_OVERRIDE = 3,
};

struct SunShaftSettings {
    bool enabled;
    float direction[3];
    float decay;
    Vec4 colour;
    float sunSize;
    float fadeStart;
    float fadeEnd;
    float billboardSizeMultiplier;
    Vec4 billboardColour;
    int32_t billboardBlendMode;
};

class AreaEnvironment {
public:
    AreaEnvironment();
    AreaEnvironment(const AreaEnvironment&) = delete;
    AreaEnvironment& operator=(const AreaEnvironment&) = delete;

    // Gives back the textures and restores every default (tests; the game keeps the record for the run).
    void Reset();

    // --- Per frame ---
    // The wind at the accumulated game time, which stands still while the game is paused.
    void UpdateWind(double gameTime);
    // Moves the current image values towards the blend's target by the real frame time.
    void UpdateImageBlend(float realFrameTime);
    // Fills the frame state's environment block, gated by the console variables.
    void PublishToFrame(RenderFrameState& frame) const;
    // Starts a 0.2 s blend to these values and holds them.
    void BeginImageOverride(const float values[IMAGE_PARAMETER_COUNT]);
    // Starts a 0.2 s blend back to the level values.
    void EndImageOverride();
    // Shutdown: the sun projector, ambient cube, sun-shaft sun, sun-shaft billboard and LUT textures, in
    // that order, each only when held.
    void ReleaseTextures();

    // --- Record-side setters (packed colours are A8R8G8B8) ---
    void SetSunProperties(float pitch, float yaw, float intensity, uint32_t packedColour);
    void SetSunLightSubtype(int32_t subtype, float value, uint32_t packedColour);
    void SetSunShaftDirection(float pitch, float yaw);
    void SetAmbientColour(uint32_t packedColour);
    void SetDepthOfField(bool enabled, const float values[5]);
    // Texture slots: the held texture is given back; a non-empty name holds the texture of its file part.
    void SetSunProjectorTextureName(const String& name);
    void SetAmbientCubeTextureName(const String& name);
    void SetSunShaftSunTextureName(const String& name);
    void SetSunShaftBillboardTextureName(const String& name);
    void SetColorGradingLUTName(const String& name);

    // --- The area scripts' setters (QAreaLoader) ---
    void SetAmbientColor(float r, float g, float b);
    void SetAmbientCube(const String& name) { SetAmbientCubeTextureName(name); }
    void SetAmbientCubeParams(float r, float g, float b, float intensity, float e);
    void SetSpecularExponent(float value) { specularExponent = value; }
    void SetSpecularMultiplier(float value) { specularMultiplier = value; }
    void SetSunLightSubtype(int32_t subtype, float value, float r, float g, float b);
    void SetSunProperties(float pitch, float yaw, float intensity, float r, float g, float b);
    void SetSunProjectorTexture(const String& name) { SetSunProjectorTextureName(name); }
    void SetSunProjectorScale(float u, float v);
    void SetSunProjectorScrollSpeed(float u, float v);
    void SetSunShadows(bool on) { sunShadows = on; }
    void SetSunShadowIntensity(float value) { sunShadowIntensity = value; }
    void SetSunShadowRange(float value) { sunShadowRange = value; }
    void SetSunShadowSoftness(float value) { sunShadowSoftness = value; }
    void SetSunSpecularIntensity(float value) { sunSpecularIntensity = value; }
    void SetDOF(bool enabled, float nearStart, float nearEnd, float farStart, float farEnd, float amount);
    void SetRadialBlurEnable(bool on) { radialBlurEnabled = on; }
    void SetRadialBlurStrength(float value) { radialBlurStrength = value * 0.001f; }
    void SetRadialBlurAlpha(float value) { radialBlurAlpha = value; }
    void SetSunShaftEnabled(bool on) { sunShafts.enabled = on; }
    void SetSunShaftPitchYaw(float pitch, float yaw) { SetSunShaftDirection(pitch, yaw); }
    void SetSunShaftDecay(float value) { sunShafts.decay = value; }
    void SetSunShaftColor(float r, float g, float b, float intensity);
    void SetSunShaftSunSize(float value) { sunShafts.sunSize = 8.0f / value; }
    void SetSunShaftFadeStart(float value) { sunShafts.fadeStart = value; }
    void SetSunShaftFadeEnd(float value) { sunShafts.fadeEnd = value; }
    void SetSunShaftBillboardSizeMult(float value) { sunShafts.billboardSizeMultiplier = value; }
    void SetSunShaftBillboardColor(float r, float g, float b, float intensity);
    void SetSunShaftBillboardBlendMode(int32_t mode) { sunShafts.billboardBlendMode = mode; }
    void SetSunShaftSunTexture(const String& name) { SetSunShaftSunTextureName(name); }
    void SetSunShaftBillboardTexture(const String& name) { SetSunShaftBillboardTextureName(name); }
    void SetWindAngle(float degrees) { windAngle = degrees; }
    void SetWindAngleVariation(float degrees) { windAngleVariation = degrees; }
    void SetWindStrength(float value) { windStrength = value; }
    void SetWindSpeed(float value) { windSpeed = value; }
    void SetColorGradingStrength(float value) { colorGradingStrength = value; }
    void SetColorGradingLUT(const String& name) { SetColorGradingLUTName(name); }
    void SetGlowProperties(float threshold, float value);
    void SetGlowTint(float r, float g, float b, float intensity);
    void SetGlowMod(float thresholdFactor, float strengthFactor);
    void SetImgProperties(float a, float b);
    void SetImgSharpness(float value) { levelImage.values[IMAGE_SHARPNESS] = value; }
    void SetImgGamma(float value) { levelImage.values[IMAGE_GAMMA] = value; }
    void SetChromaticAberration(float value) { levelImage.values[IMAGE_CHROMATIC_ABERRATION] = value; }

    // The colour a packed A8R8G8B8 value stands for, each channel / 255.
    static Vec4 UnpackColour(uint32_t packed);
    // The direction the sun (or the sun shafts) shines from: (-cos p sin y, -cos p cos y, sin p).
    static Vec3 DirectionFromPitchYaw(float pitchDegrees, float yawDegrees);

    // --- The record, in its order ---
    Vec4 ambientColour;
    CTextureRes* ambientCubeTexture;
    float ambientCubeValues[4];
    float specularExponent;
    float specularMultiplier;
    int32_t sunSubtype;
    Vec4 sunDirection;
    Vec4 sunColour;
    Vec4 subtypeColour;
    float subtypeValue;
    float sunPitch;
    float sunYaw;
    float sunIntensity;
    CTextureRes* sunProjectorTexture;
    float sunProjectorScale[2];
    float sunProjectorScrollSpeed[2];
    bool sunShadows;
    float sunShadowIntensity;
    float sunShadowRange;
    float sunShadowSoftness;
    float sunSpecularIntensity;
    bool depthOfFieldEnabled;
    float depthOfField[5];
    bool radialBlurEnabled;
    float radialBlurStrength;
    float radialBlurAlpha;
    float radialBlurCentre[2];
    SunShaftSettings sunShafts;
    float windAngle;
    float windAngleVariation;  // nothing reads it
    float windStrength;
    float windSpeed;
    float windVector[2];
    float windMagnitude;
    bool colorGrading;  // never set: the published flag is computed
    float colorGradingStrength;
    uint32_t colorGradingLUTHandle;
    float glowThreshold;
    float glowValue;
    Vec4 glowTint;
    float glowModifiers[6];
    CTextureRes* sunShaftSunTexture;
    CTextureRes* sunShaftBillboardTexture;
    CTextureRes* colorGradingLUTTexture;
    ImageParameters levelImage;
    ImageParameters currentImage;
    ImageParameters overrideImage;
    int32_t imageBlendMode;
    float imageBlendTimer;

private:
    void SetDefaults();
};

// The one record; built on first use, at program start.
AreaEnvironment& GetAreaEnvironment();
