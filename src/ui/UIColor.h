// Color: the UI's packed A8R8G8B8 colour and its HSV, brightness and alpha functions.
#pragma once

#include <cstdint>

#include "core/Vec.h"

// Channels convert to 0..1 floats by /255 and back by (value x 255 + 0.5, truncated, clamped to 0..255).
// Every HSV value is in 0..1.
struct Color {
    uint32_t argb = 0;

    constexpr Color() = default;
    constexpr Color(uint32_t value) : argb(value) {}
    constexpr operator uint32_t() const { return argb; }

    // The alpha byte times factor, rounded; red, green and blue kept. Factors are in 0..1.
    static Color MultiplyAlpha(Color c, float factor);
    static void ToHSV(Color c, float& hue, float& saturation, float& value);
    // Opaque.
    static Color FromHSV(float hue, float saturation, float value);
    // Adds delta to the HSV value (clamped to 0..1); the alpha byte is kept.
    static Color AdjustBrightness(Color c, float delta);
    // Opaque.
    static Color FromVec3(const Vec3& rgb);
    static Vec3 ToVec3(Color c);
};

// A packed colour with a multiplier on its red, green and blue for high dynamic range.
struct ColorWithIntensity {
    uint32_t colour = 0;
    float intensity = 1.0f;

    // A linear colour split so that its largest channel above 1 becomes the intensity; the channels (alpha
    // unscaled) are then packed as Vec4::ToARGB packs them.
    static ColorWithIntensity FromVec4(const Vec4& linear);
};

// Grey gives hue 0.5 and saturation 0; pure red gives hue 1.
void RGBToHSV(float r, float g, float b, float& hue, float& saturation, float& value);
// Hue 1 counts as the last sector's end.
void HSVToRGB(float hue, float saturation, float value, float& r, float& g, float& b);
