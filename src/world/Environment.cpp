// The area environment record: its defaults, setters, wind, image blend, texture slots and frame copy.
#include "world/Environment.h"

#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "render/RenderFrameState.h"
#include "render/TextureRes.h"

namespace EnvironmentLocal {

// Keeps the area's look in one record and turns it into data for the renderer. Setters write into
// the record, colours mostly by way of 8-bit channels; UpdateWind and UpdateImageBlend derive
// values from it over time; PublishToFrame reads the outcome, applies the console variables and
// fills the frame block without changing the record. UpdateImageBlend has to run before
// PublishToFrame, or the frame gets the image values of the previous update. The wind results stay
// in the record. Each texture slot owns one reference, which goes through ReleaseSlot before the
// slot is filled again.
constexpr float kDegreesToRadians = 0.01745329f;
// UpdateImageBlend writes the reciprocal out as the factor 5.0, so the two have to change
// together: at 0.2 s the blend fraction is 0.2 * 5 = 1.
constexpr float kImageBlendSeconds = 0.2f;

// A float colour as the packed form keeps it: each channel clamped and rounded to 8 bits, alpha 255.
uint32_t PackColour(float r, float g, float b) { return Vec4{r, g, b, 1.0f}.ToARGB(); }

// Gives back the slot's texture (when one is held) and empties the slot.
void ReleaseSlot(CTextureRes*& slot) {
    // Emptying the slot after the release makes a second call harmless: without it the same
    // reference would be given back twice.
    if (slot) {
        slot->Release();
        slot = nullptr;
    }
}

// Holds the texture of the name's file part, or nothing for an empty name.
CTextureRes* GetTextureByFilePart(const String& name) {
    if (name.IsEmpty()) {
        return nullptr;
    }
    // Only the file part is the key, so two names with different folders but the same file name
    // ask for the same texture.
    return g_textureManager.Get(name.GetFileName());
}

// 0 stands for "no texture" in the published handles; the colour grading test relies on that.
uint32_t HandleOf(const CTextureRes* texture) { return texture ? uint32_t(texture->deviceHandle) : 0u; }

float Flag(bool on) { return on ? 1.0f : 0.0f; }

}  // namespace EnvironmentLocal

AreaEnvironment::AreaEnvironment() {
    // The slots must be null before any setter runs, because setters release what a slot holds.
    // SetDefaults leaves them alone, and calling Reset here would release uninitialised pointers.
    ambientCubeTexture = nullptr;
    sunProjectorTexture = nullptr;
    sunShaftSunTexture = nullptr;
    sunShaftBillboardTexture = nullptr;
    colorGradingLUTTexture = nullptr;
    SetDefaults();
}

void AreaEnvironment::Reset() {
    // Both calls are needed: ReleaseTextures empties the five slots, and SetDefaults writes all
    // the other fields, the cached LUT handle included.
    ReleaseTextures();
    SetDefaults();
}

// Covers every field but the five texture pointers. A new field needs its default here, since the
// constructor and Reset both depend on this method.
void AreaEnvironment::SetDefaults() {
    ambientColour = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    for (float& v : ambientCubeValues) v = 0.0f;
    specularExponent = 64.0f;
    specularMultiplier = 1.0f;
    sunSubtype = 0;
    sunDirection = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    sunColour = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    subtypeColour = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    subtypeValue = 0.5f;
    sunPitch = 90.0f;
    sunYaw = 0.0f;
    sunIntensity = 1.0f;
    sunProjectorScale[0] = sunProjectorScale[1] = 1.0f;
    sunProjectorScrollSpeed[0] = sunProjectorScrollSpeed[1] = 0.0f;
    sunShadows = true;
    sunShadowIntensity = 0.8f;
    sunShadowRange = 50.0f;
    sunShadowSoftness = 0.5f;
    sunSpecularIntensity = 1.0f;
    depthOfFieldEnabled = false;
    // Same order as SetDOF packs: near start, near end, far start, far end, amount.
    const float dof[5] = {10.0f, 20.0f, 1.0f, 0.0f, 1.0f};
    std::memcpy(depthOfField, dof, sizeof(dof));
    radialBlurEnabled = false;
    // Already in stored units: SetRadialBlurStrength(1) gives the same 0.001.
    radialBlurStrength = 0.001f;
    radialBlurAlpha = 1.0f;
    radialBlurCentre[0] = radialBlurCentre[1] = 0.5f;
    sunShafts.enabled = false;
    sunShafts.direction[0] = 0.0f;
    sunShafts.direction[1] = 0.0f;
    sunShafts.direction[2] = 1.0f;
    sunShafts.decay = 0.9f;
    sunShafts.colour = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    sunShafts.sunSize = 2.0f;
    sunShafts.fadeStart = 0.9f;
    sunShafts.fadeEnd = 1.0f;
    sunShafts.billboardSizeMultiplier = 1.0f;
    sunShafts.billboardColour = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    sunShafts.billboardBlendMode = 0;
    windAngle = 45.0f;
    windAngleVariation = 25.0f;
    windStrength = 0.25f;
    windSpeed = 1.0f;
    windVector[0] = windVector[1] = 0.0f;
    windMagnitude = 0.0f;
    colorGrading = false;
    colorGradingStrength = 1.0f;
    colorGradingLUTHandle = 0;
    glowThreshold = 1.0f;
    glowValue = 2.0f;
    // Equals SetGlowTint(1, 1, 1, 1): white times 4, with the fourth component 0.
    glowTint = Vec4{4.0f, 4.0f, 4.0f, 0.0f};
    for (float& v : glowModifiers) v = 0.0f;
    // In EImageParameter order: A 1, B 1, sharpness 1, screen blur 0, gamma 1, chromatic
    // aberration 0. All three sets start equal, so an update before any setter changes nothing.
    const ImageParameters level = {{1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f}};
    levelImage = level;
    currentImage = level;
    overrideImage = level;
    imageBlendMode = IMAGE_BLEND_LEVEL;
    imageBlendTimer = 0.0f;
}

// --- Per frame

void AreaEnvironment::UpdateWind(double gameTime) {
    // The phase is computed from the total time, not accumulated. A new windSpeed therefore shifts
    // it at once: at 100 s, going from speed 1 to 2 moves t from 20 to 40.
    const float t = windSpeed * float(gameTime) * 0.2f;
    const float theta = windAngle * EnvironmentLocal::kDegreesToRadians;
    const float ct = std::cos(t);
    // The cosine product swings slowly within -0.5..0.5 and the sine adds a quick flutter of up to
    // 0.02. At t = 0 the gust is 0.5, which with the default strength 0.25 gives a magnitude of
    // 0.125. A negative gust turns the vector round.
    const float gust = std::cos(5.0f * t) * std::cos(3.0f * t) * ct * ct * 0.5f + std::sin(25.0f * t) * 0.02f;
    windVector[0] = std::cos(theta) * gust * windStrength;
    windVector[1] = std::sin(theta) * gust * windStrength;
    // The length drops the gust's sign; only windVector shows which way the wind blows.
    windMagnitude = std::sqrt(windVector[0] * windVector[0] + windVector[1] * windVector[1]);
}

void AreaEnvironment::UpdateImageBlend(float realFrameTime) {
    const auto blendTowards = [this, realFrameTime](const ImageParameters& target, int32_t doneMode) {
        // The time is added before the test, so a single frame longer than 0.2 s lands on the
        // target at once. The test also keeps the fraction below from passing 1, so the values
        // can't overshoot.
        imageBlendTimer += realFrameTime;
        if (imageBlendTimer > EnvironmentLocal::kImageBlendSeconds) {
            currentImage = target;
            imageBlendMode = doneMode;
            return;
        }
        // Each frame starts from the value moved the frame before, so the approach is faster than linear.
        const float f = imageBlendTimer * 5.0f;
        // Example with frames of 0.05 s, from 0 to a target of 1: the fractions 0.25, 0.5 and 0.75
        // give 0.25, 0.625 and 0.906, and the fourth frame arrives at 1.
        for (uint32_t i = 0; i < IMAGE_PARAMETER_COUNT; ++i) {
            currentImage.values[i] += (target.values[i] - currentImage.values[i]) * f;
        }
    };
    // The two settled modes copy their set on every update, so a change to the level values shows
    // at the next one. The two moving modes read their target afresh each time, so a level value
    // set during the blend back is followed too.
    switch (imageBlendMode) {
        case IMAGE_BLEND_LEVEL:
            currentImage = levelImage;
            break;
        case IMAGE_BLEND_TO_OVERRIDE:
            blendTowards(overrideImage, IMAGE_BLEND_OVERRIDE);
            break;
        case IMAGE_BLEND_TO_LEVEL:
            blendTowards(levelImage, IMAGE_BLEND_LEVEL);
            break;
        case IMAGE_BLEND_OVERRIDE:
            currentImage = overrideImage;
            break;
        default:
            break;
    }
}

void AreaEnvironment::BeginImageOverride(const float values[IMAGE_PARAMETER_COUNT]) {
    // The parameter is really a pointer, so the size comes from the member; the caller must supply
    // six floats in EImageParameter order. currentImage is left alone, so the blend starts from
    // whatever is showing, even halfway through a blend back.
    std::memcpy(overrideImage.values, values, sizeof(overrideImage.values));
    imageBlendMode = IMAGE_BLEND_TO_OVERRIDE;
    imageBlendTimer = 0.0f;
}

void AreaEnvironment::EndImageOverride() {
    // The override values are kept but no longer read. The timer restarts, so the way back takes
    // its full 0.2 s even if the override had not been reached yet.
    imageBlendMode = IMAGE_BLEND_TO_LEVEL;
    imageBlendTimer = 0.0f;
}

void AreaEnvironment::ReleaseTextures() {
    using EnvironmentLocal::ReleaseSlot;
    ReleaseSlot(sunProjectorTexture);
    ReleaseSlot(ambientCubeTexture);
    ReleaseSlot(sunShaftSunTexture);
    ReleaseSlot(sunShaftBillboardTexture);
    ReleaseSlot(colorGradingLUTTexture);
}

void AreaEnvironment::PublishToFrame(RenderFrameState& frame) const {
    using EnvironmentLocal::Flag;
    using EnvironmentLocal::HandleOf;
    RenderEnvironment& env = frame.environment;

    float* sun = env.sun;
    sun[ENV_SPECULAR_EXPONENT] = specularExponent;
    sun[ENV_SPECULAR_MULTIPLIER] = specularMultiplier;
    // Rec. 709 luma weights, which add up to 1, so white gives 1. It uses the colour before
    // intensity, because intensity is multiplied in below.
    const float luminance = 0.2126f * sunColour.x + 0.7152f * sunColour.y + 0.0722f * sunColour.z;
    const float published[3] = {sunColour.x * sunIntensity, sunColour.y * sunIntensity, sunColour.z * sunIntensity};
    bool directional = r_draw_lights.GetInt() != 0 && r_draw_lights_directional.GetInt() != 0;
    // A sun too dark to matter is switched off: white at intensity 0.005 publishes 0.005 per
    // channel and fails. One channel at 0.01 or more keeps it on.
    if (published[0] < 0.01f && published[1] < 0.01f && published[2] < 0.01f) {
        directional = false;
    }
    sun[ENV_SUN_ENABLED] = Flag(directional);
    for (int i = 0; i < 4; ++i) sun[ENV_SUN_DIRECTION + i] = sunDirection[i];
    for (int i = 0; i < 3; ++i) sun[ENV_SUN_COLOUR + i] = published[i];
    // The fourth component carries the specular brightness. specularMultiplier is published on its
    // own above and is also part of this product, so changing it alters both.
    sun[ENV_SUN_COLOUR + 3] = luminance * sunSpecularIntensity * sunIntensity * specularMultiplier;
    for (int i = 0; i < 3; ++i) sun[ENV_SUN_SUBTYPE_COLOUR + i] = subtypeColour[i] * sunIntensity;
    sun[ENV_SUN_SUBTYPE_COLOUR + 3] = subtypeValue;
    sun[ENV_SUN_SUBTYPE] = float(sunSubtype);

    float* ambient = env.ambientCube;
    env.textures[ENV_TEXTURE_SUN_PROJECTOR] = HandleOf(sunProjectorTexture);
    for (int i = 0; i < 2; ++i) {
        ambient[ENV_SUN_PROJECTOR_SCALE + i] = sunProjectorScale[i];
        ambient[ENV_SUN_PROJECTOR_SCROLL + i] = sunProjectorScrollSpeed[i];
    }
    ambient[ENV_SUN_SHADOWS] = Flag(sunShadows);
    ambient[ENV_SUN_SHADOW_INTENSITY] = sunShadowIntensity;
    ambient[ENV_SUN_SHADOW_SOFTNESS] = sunShadowSoftness;
    bool cube = r_draw_lights.GetInt() != 0 && r_draw_lights_ambient_cube.GetInt() != 0;
    // The fourth value counts as well: SetAmbientCubeParams with a black colour but e at 0.01 or
    // more keeps the cube on. The default zeros switch it off.
    if (ambientCubeValues[0] < 0.01f && ambientCubeValues[1] < 0.01f && ambientCubeValues[2] < 0.01f &&
        ambientCubeValues[3] < 0.01f) {
        cube = false;
    }
    ambient[ENV_AMBIENT_CUBE_ENABLED] = Flag(cube);
    for (int i = 0; i < 4; ++i) ambient[ENV_AMBIENT_COLOUR + i] = ambientColour[i];
    env.textures[ENV_TEXTURE_AMBIENT_CUBE] = HandleOf(ambientCubeTexture);
    for (int i = 0; i < 4; ++i) ambient[ENV_AMBIENT_CUBE_VALUES + i] = ambientCubeValues[i];

    // A copy, so the gates below don't touch currentImage, and the area's own value is back as
    // soon as a console variable is turned on again.
    ImageParameters image = currentImage;
    const bool sharpen = pp_sharpen_enable.GetInt() != 0;
    const bool screenBlur = pp_screen_blur_enable.GetInt() != 0;
    const bool aberration = pp_ca_enable.GetInt() != 0;
    if (!sharpen) image.values[IMAGE_SHARPNESS] = 1.0f;
    if (!screenBlur) image.values[IMAGE_SCREEN_BLUR] = 0.0f;
    if (!aberration) image.values[IMAGE_CHROMATIC_ABERRATION] = 0.0f;
    // The forced value wins over the gate: the console can show an aberration the area does not set.
    const float forced = pp_ca_force_val.GetFloat();
    // A forced value within 0.001 of zero means "not forced". The sign is kept, so negative values
    // can be forced too.
    if (std::fabs(forced) >= 0.001f) image.values[IMAGE_CHROMATIC_ABERRATION] = forced;
    std::memcpy(env.postGroupA, image.values, sizeof(image.values));
    env.sharpen[ENV_POST_VALUE] = image.values[IMAGE_SHARPNESS];
    env.sharpen[ENV_POST_ENABLED] = Flag(sharpen);
    env.screenBlur[ENV_POST_VALUE] = image.values[IMAGE_SCREEN_BLUR];
    env.screenBlur[ENV_POST_ENABLED] = Flag(screenBlur);
    env.chromaticAberration[ENV_POST_VALUE] = image.values[IMAGE_CHROMATIC_ABERRATION];
    env.chromaticAberration[ENV_POST_ENABLED] = Flag(aberration);

    const bool shafts = pp_sun_shafts_enable.GetInt() != 0 && sunShafts.enabled;
    env.sunShafts[ENV_SUN_SHAFTS_ENABLED] = Flag(shafts);
    env.sunShafts[ENV_SUN_SHAFTS_DECAY] = sunShafts.decay;
    env.sunShafts[ENV_SUN_SHAFTS_FADE_START] = sunShafts.fadeStart;
    env.sunShafts[ENV_SUN_SHAFTS_FADE_END] = sunShafts.fadeEnd;
    for (int i = 0; i < 4; ++i) env.sunShafts[ENV_SUN_SHAFTS_COLOUR + i] = sunShafts.colour[i];
    for (int i = 0; i < 3; ++i) env.sunShaftDirection[i] = sunShafts.direction[i];
    env.sunShaftBillboardSizeMultiplier = sunShafts.billboardSizeMultiplier;
    env.sunBillboardSize = sunShafts.sunSize;
    for (int i = 0; i < 4; ++i) env.sunBillboardColor[i] = sunShafts.billboardColour[i];
    // Narrowed to 8 bits, so the mode has to lie in 0..255; 256 would arrive as 0.
    env.sunBillboardBlendMode = uint8_t(sunShafts.billboardBlendMode);
    env.sunShaftSunTexture = HandleOf(sunShaftSunTexture);
    env.sunBillboardTexture = HandleOf(sunShaftBillboardTexture);
    env.textures[ENV_TEXTURE_SUN_SHAFT_BILLBOARD] = env.sunBillboardTexture;

    bool radial = false;
    if (pp_radial_blur_enable.GetInt() != 0) {
        radial = radialBlurEnabled;
    } else if (radialBlurAlpha > 0.01f && radialBlurStrength > 0.00001f) {
        radial = radialBlurEnabled;
    }
    env.radialBlurEnabled = radial ? 1 : 0;
    env.radialBlur[ENV_RADIAL_BLUR_STRENGTH] = radialBlurStrength;
    env.radialBlur[ENV_RADIAL_BLUR_ALPHA] = radialBlurAlpha;
    env.radialBlur[ENV_RADIAL_BLUR_CENTRE] = radialBlurCentre[0];
    env.radialBlur[ENV_RADIAL_BLUR_CENTRE + 1] = radialBlurCentre[1];

    env.depthOfField[ENV_DEPTH_OF_FIELD_ENABLED] = Flag(pp_dof_enable.GetInt() != 0 && depthOfFieldEnabled);
    std::memcpy(env.postGroupC, depthOfField, sizeof(depthOfField));

    // The handle is the one cached by SetColorGradingLUTName. An empty LUT name leaves it 0, which
    // turns grading off whatever the strength.
    const bool grading =
        pp_color_grading_enable.GetInt() != 0 && colorGradingStrength >= 0.0001f && colorGradingLUTHandle != 0;
    env.colorGrading[ENV_COLOR_GRADING_ENABLED] = Flag(grading);
    env.colorGrading[ENV_COLOR_GRADING_STRENGTH] = colorGradingStrength;
    env.textures[ENV_TEXTURE_COLOR_GRADING_LUT] = colorGradingLUTHandle;

    // The modifiers are added on top, so the area's own glow settings survive a SetGlowMod call
    // and return once its factors are 0.
    env.postGroupB[0] = glowThreshold + glowModifiers[0];
    env.postGroupB[1] = glowValue + glowModifiers[1];
    for (int i = 0; i < 4; ++i) env.postGroupB[2 + i] = glowTint[i] + glowModifiers[2 + i];
}

// --- Record-side setters

Vec4 AreaEnvironment::UnpackColour(uint32_t packed) {
    // Example: 0x80FF4000 gives x = 1, y = 64/255, z = 0 and w = 128/255. The top byte needs no
    // mask because the value is unsigned.
    return Vec4{float((packed >> 16) & 0xFF) / 255.0f, float((packed >> 8) & 0xFF) / 255.0f,
                float(packed & 0xFF) / 255.0f, float(packed >> 24) / 255.0f};
}

// A unit vector. Pitch 0 and yaw 0 give (0, -1, 0), pitch 0 and yaw 90 give (-1, 0, 0), and pitch
// 90 gives (0, 0, 1) for any yaw, up to rounding.
Vec3 AreaEnvironment::DirectionFromPitchYaw(float pitchDegrees, float yawDegrees) {
    const float p = pitchDegrees * EnvironmentLocal::kDegreesToRadians;
    const float y = yawDegrees * EnvironmentLocal::kDegreesToRadians;
    return Vec3{-std::cos(p) * std::sin(y), -std::cos(p) * std::cos(y), std::sin(p)};
}

// PublishToFrame reads only the direction, so the angles have to change through here: writing
// sunPitch or sunYaw alone doesn't turn the sun.
void AreaEnvironment::SetSunProperties(float pitch, float yaw, float intensity, uint32_t packedColour) {
    const Vec3 d = DirectionFromPitchYaw(pitch, yaw);
    sunDirection = Vec4{d.x, d.y, d.z, 0.0f};
    sunPitch = pitch;
    sunYaw = yaw;
    sunIntensity = intensity;
    sunColour = UnpackColour(packedColour);
}

void AreaEnvironment::SetSunLightSubtype(int32_t subtype, float value, uint32_t packedColour) {
    sunSubtype = subtype;
    subtypeValue = value;
    subtypeColour = UnpackColour(packedColour);
}

// The shafts keep their own direction; moving the sun with SetSunProperties doesn't move them.
void AreaEnvironment::SetSunShaftDirection(float pitch, float yaw) {
    const Vec3 d = DirectionFromPitchYaw(pitch, yaw);
    sunShafts.direction[0] = d.x;
    sunShafts.direction[1] = d.y;
    sunShafts.direction[2] = d.z;
}

void AreaEnvironment::SetAmbientColour(uint32_t packedColour) { ambientColour = UnpackColour(packedColour); }

void AreaEnvironment::SetDepthOfField(bool enabled, const float values[5]) {
    depthOfFieldEnabled = enabled;
    // Sized by the member array, five floats; sizeof(values) would be the size of a pointer.
    std::memcpy(depthOfField, values, sizeof(depthOfField));
}

void AreaEnvironment::SetSunProjectorTextureName(const String& name) {
    // The old reference is gone before the lookup, even when the new name is the same. The other
    // texture setters keep this order.
    EnvironmentLocal::ReleaseSlot(sunProjectorTexture);
    sunProjectorTexture = EnvironmentLocal::GetTextureByFilePart(name);
}

void AreaEnvironment::SetAmbientCubeTextureName(const String& name) {
    EnvironmentLocal::ReleaseSlot(ambientCubeTexture);
    ambientCubeTexture = EnvironmentLocal::GetTextureByFilePart(name);
}

void AreaEnvironment::SetSunShaftSunTextureName(const String& name) {
    EnvironmentLocal::ReleaseSlot(sunShaftSunTexture);
    sunShaftSunTexture = EnvironmentLocal::GetTextureByFilePart(name);
}

void AreaEnvironment::SetSunShaftBillboardTextureName(const String& name) {
    EnvironmentLocal::ReleaseSlot(sunShaftBillboardTexture);
    sunShaftBillboardTexture = EnvironmentLocal::GetTextureByFilePart(name);
}

void AreaEnvironment::SetColorGradingLUTName(const String& name) {
    // Released whenever one is held, also one whose device handle is 0: it is still a counted reference.
    EnvironmentLocal::ReleaseSlot(colorGradingLUTTexture);
    colorGradingLUTTexture = EnvironmentLocal::GetTextureByFilePart(name);
    // Must follow the lookup: PublishToFrame uses this cached number and not the texture, so
    // filling the slot without it would leave the old handle in use.
    colorGradingLUTHandle = EnvironmentLocal::HandleOf(colorGradingLUTTexture);
}

// --- The area scripts' setters

void AreaEnvironment::SetAmbientColor(float r, float g, float b) {
    // Going through the packed form costs range and precision: 0.25 becomes 64/255, about 0.251,
    // and 2.0 becomes 1. The fourth component ends up as 1.
    SetAmbientColour(EnvironmentLocal::PackColour(r, g, b));
}

// Unlike the colour setters this one neither clamps nor rounds, so r * intensity may exceed 1. e
// is stored without the intensity.
void AreaEnvironment::SetAmbientCubeParams(float r, float g, float b, float intensity, float e) {
    ambientCubeValues[0] = r * intensity;
    ambientCubeValues[1] = g * intensity;
    ambientCubeValues[2] = b * intensity;
    ambientCubeValues[3] = e;
}

void AreaEnvironment::SetSunLightSubtype(int32_t subtype, float value, float r, float g, float b) {
    SetSunLightSubtype(subtype, value, EnvironmentLocal::PackColour(r, g, b));
}

void AreaEnvironment::SetSunProperties(float pitch, float yaw, float intensity, float r, float g, float b) {
    // Only the colour is clamped. A sun brighter than 1 has to come from the intensity.
    SetSunProperties(pitch, yaw, intensity, EnvironmentLocal::PackColour(r, g, b));
}

void AreaEnvironment::SetSunProjectorScale(float u, float v) {
    sunProjectorScale[0] = u;
    sunProjectorScale[1] = v;
}

void AreaEnvironment::SetSunProjectorScrollSpeed(float u, float v) {
    sunProjectorScrollSpeed[0] = u;
    sunProjectorScrollSpeed[1] = v;
}

void AreaEnvironment::SetDOF(bool enabled, float nearStart, float nearEnd, float farStart, float farEnd, float amount) {
    const float values[5] = {nearStart, nearEnd, farStart, farEnd, amount};
    SetDepthOfField(enabled, values);
}

void AreaEnvironment::SetSunShaftColor(float r, float g, float b, float intensity) {
    const Vec4 c = UnpackColour(EnvironmentLocal::PackColour(r, g, b));
    // Scaled after the clamp, so the intensity can take the result past 1: white at intensity 0.5
    // gives 2 per channel. The fourth component is 4 at any intensity.
    sunShafts.colour = Vec4{c.x * intensity * 4.0f, c.y * intensity * 4.0f, c.z * intensity * 4.0f, 4.0f};
}

void AreaEnvironment::SetSunShaftBillboardColor(float r, float g, float b, float intensity) {
    const Vec4 c = UnpackColour(EnvironmentLocal::PackColour(r, g, b));
    // Divided by 4 where the shaft colour is multiplied, so white needs intensity 4 to reach the
    // default of 1 per channel.
    sunShafts.billboardColour = Vec4{c.x * intensity / 4.0f, c.y * intensity / 4.0f, c.z * intensity / 4.0f, 1.0f};
}

void AreaEnvironment::SetGlowProperties(float threshold, float value) {
    glowThreshold = threshold;
    glowValue = value;
}

void AreaEnvironment::SetGlowTint(float r, float g, float b, float intensity) {
    const Vec4 c = UnpackColour(EnvironmentLocal::PackColour(r, g, b));
    // With the fourth component 0, the published one comes from the glow modifier alone.
    glowTint = Vec4{c.x * intensity * 4.0f, c.y * intensity * 4.0f, c.z * intensity * 4.0f, 0.0f};
}

void AreaEnvironment::SetGlowMod(float thresholdFactor, float strengthFactor) {
    // Each call replaces the previous modifiers. The console variables are read here and not at
    // publish, so changing one takes effect at the next call. Index 1, added to glowValue, is left
    // as it is.
    glowModifiers[0] = thresholdFactor * g_explosions_glow_threshold_mod.GetFloat();
    // The 4 matches the scale in SetGlowTint: a factor of 0.5 with the console variable at 1 adds
    // 2 to each tint component.
    const float strength = strengthFactor * g_explosions_glow_strength_mod.GetFloat() * 4.0f;
    for (int i = 2; i < 6; ++i) glowModifiers[i] = strength;
}

// Writes the level set only, so during a held override the change stays hidden until
// EndImageOverride blends back.
void AreaEnvironment::SetImgProperties(float a, float b) {
    levelImage.values[IMAGE_VALUE_A] = a;
    levelImage.values[IMAGE_VALUE_B] = b;
}

AreaEnvironment& GetAreaEnvironment() {
    // The class has no destructor that releases its slots, so ReleaseTextures has to be called at
    // shutdown.
    static AreaEnvironment s_areaEnvironment;
    return s_areaEnvironment;
}
