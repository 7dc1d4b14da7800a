// The UI colour conversions.
#include "ui/UIColor.h"

#include <algorithm>
#include <cmath>

namespace UIColorLocal {

// Converts packed UI colours to and from float channels, HSV and vectors. The HSV functions unpack
// bytes to 0..1, go through RGBToHSV and HSVToRGB and pack the result again, so those two must
// agree on how hue runs and where it ends. PackRGB leaves the alpha byte 0; its callers add their
// own, either opaque or taken from the source colour.
float ChannelToFloat(uint32_t c, int shift) { return float((c >> shift) & 0xFFu) / 255.0f; }

// 0.5 gives 127.5 + 0.5 = 128. The clamp keeps a negative or overbright channel from spilling into
// its neighbours when PackRGB shifts it.
uint32_t FloatToChannel(float f) {
    int v = int(f * 255.0f + 0.5f);
    if (v < 0) {
        v = 0;
    }
    if (v > 255) {
        v = 255;
    }
    return uint32_t(v);
}

uint32_t PackRGB(float r, float g, float b) {
    return (FloatToChannel(r) << 16) | (FloatToChannel(g) << 8) | FloatToChannel(b);
}

}  // namespace UIColorLocal

void RGBToHSV(float r, float g, float b, float& hue, float& saturation, float& value) {
    const float maxC = std::fmax(r, std::fmax(g, b));
    const float minC = std::fmin(r, std::fmin(g, b));
    value = maxC;
    if (maxC == minC) {
        hue = 0.5f;
        saturation = 0.0f;
        return;
    }
    const float d = maxC - minC;
    // The smallest channel picks one third of the hue range: green (0, 1, 0) has r smallest and
    // gives (3 - 1) / 6 = 1/3. d is not 0 here, as equal channels returned above.
    if (r == minC) {
        hue = (3.0f - (g - b) / d) / 6.0f;
    } else if (g == minC) {
        hue = (5.0f - (b - r) / d) / 6.0f;
    } else {
        hue = (1.0f - (r - g) / d) / 6.0f;
    }
    if (hue < 0.0f) {
        hue += 1.0f;
    }
    saturation = d / maxC;
}

void HSVToRGB(float hue, float saturation, float value, float& r, float& g, float& b) {
    if (saturation == 0.0f) {
        r = g = b = value;
        return;
    }
    int sector;
    float f;
    // Flooring would give sector 6 with f 0, and so magenta at full saturation. Sector 5 with f 1
    // makes q equal to p, the red that RGBToHSV reports as hue 1.
    if (hue == 1.0f) {
        sector = 5;
        f = 1.0f;
    } else {
        sector = int(std::floor(hue * 6.0f));
        f = hue * 6.0f - float(sector);
    }
    const float p = (1.0f - saturation) * value;
    const float q = (1.0f - f * saturation) * value;
    const float t = (1.0f - (1.0f - f) * saturation) * value;
    switch (sector) {
        case 0:
            r = value;
            g = t;
            b = p;
            break;
        case 1:
            r = q;
            g = value;
            b = p;
            break;
        case 2:
            r = p;
            g = value;
            b = t;
            break;
        case 3:
            r = p;
            g = q;
            b = value;
            break;
        case 4:
            r = t;
            g = p;
            b = value;
            break;
        default:
            r = value;
            g = p;
            b = q;
            break;
    }
}

Color Color::MultiplyAlpha(Color c, float factor) {
    // The factor must stay in 0..1, because the sum is not clamped before the shift. 255 x 0.5 +
    // 0.5 gives 128.
    const uint32_t alpha = uint32_t(float(c.argb >> 24) * factor + 0.5f);
    return Color((c.argb & 0x00FFFFFFu) | (alpha << 24));
}

void Color::ToHSV(Color c, float& hue, float& saturation, float& value) {
    RGBToHSV(UIColorLocal::ChannelToFloat(c, 16), UIColorLocal::ChannelToFloat(c, 8),
             UIColorLocal::ChannelToFloat(c, 0), hue, saturation, value);
}

Color Color::FromHSV(float hue, float saturation, float value) {
    float r, g, b;
    HSVToRGB(hue, saturation, value, r, g, b);
    return Color(0xFF000000u | UIColorLocal::PackRGB(r, g, b));
}

Color Color::AdjustBrightness(Color c, float delta) {
    float h, s, v;
    ToHSV(c, h, s, v);
    // Black has saturation 0, so raising its value gives grey: 0xFF000000 with delta 0.5 becomes
    // 0xFF808080.
    v = std::fmin(1.0f, std::fmax(0.0f, v + delta));
    float r, g, b;
    HSVToRGB(h, s, v, r, g, b);
    return Color((c.argb & 0xFF000000u) | UIColorLocal::PackRGB(r, g, b));
}

Color Color::FromVec3(const Vec3& rgb) { return Color(0xFF000000u | UIColorLocal::PackRGB(rgb.x, rgb.y, rgb.z)); }

ColorWithIntensity ColorWithIntensity::FromVec4(const Vec4& linear) {
    const float m = std::max(linear.x, std::max(linear.y, linear.z));
    ColorWithIntensity out;
    Vec4 scaled = linear;
    if (m > 1.0f) {
        // (2, 1, 0.5) becomes intensity 2 and (1, 0.5, 0.25).
        out.intensity = m;
        scaled.x *= 1.0f / m;
        scaled.y *= 1.0f / m;
        scaled.z *= 1.0f / m;
    }
    out.colour = scaled.ToARGB();
    return out;
}

Vec3 Color::ToVec3(Color c) {
    return {UIColorLocal::ChannelToFloat(c, 16), UIColorLocal::ChannelToFloat(c, 8),
            UIColorLocal::ChannelToFloat(c, 0)};
}
