// The shader constants every pass shares: the view rays, the per-frame fog and depth terms, the dissolve border.
#include <cstdint>

#include "console/CVarTable.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/scene/SceneServices.h"

namespace FrameConstantsLocal {

// Computes constants on the CPU and uploads them to fixed shader registers. The view rays depend
// on the eye and the offset passed in, the fog and depth terms on the drawing frame state and the
// camera, and the dissolve border on console variables. The three methods are independent of one
// another, and each does nothing without a device. NonZero turns a zero divisor into 1, so an
// unset screen size or scale still gives finite values.
float NonZero(float value) { return value != 0.0f ? value : 1.0f; }

// The fog block's colours carry their intensity in alpha.
void ScaledColour(const float colour[4], float out[4]) {
    out[0] = colour[0] * colour[3];
    out[1] = colour[1] * colour[3];
    out[2] = colour[2] * colour[3];
    out[3] = colour[3];
}

}  // namespace FrameConstantsLocal

void CRenderer::SetViewRayConstants(bool exact, uint32_t eye, float sx, float sy) {
    using FrameConstantsLocal::NonZero;
    if (!device) {
        return;
    }
    const float* m = camera.inverseProjection[eye & 1];
    const float bw = NonZero(float(camera.backBufferWidth));
    const float bh = NonZero(float(camera.backBufferHeight));
    float z;
    float w;
    float z2;
    float w2;
    if (exact) {
        const float vw = NonZero(float(camera.renderWidth));
        const float vh = NonZero(float(camera.renderHeight));
        z = -2.0f * m[0] * sx / vw;
        w = 2.0f * m[5] * sy / vh;
        // With sx and sy at 0 these come to m[0] and -m[5].
        z2 = -m[0] * (sx / (2.0f * vw) - 1.0f);
        w2 = -m[5] * (sy / (2.0f * vh) + 1.0f);
    } else {
        // The offset in scaled pixels: sx 1 on a 1920-wide back buffer at scale 0.5 gives 1/960,
        // and z2 half of that.
        z = sx / (bw * NonZero(camera.renderScaleX));
        w = sy / (bh * NonZero(camera.renderScaleY));
        z2 = z / 2.0f;
        w2 = w / 2.0f;
    }
    const float rays[12] = {sx / bw,       sy / bh,       z,      w,     sx / (2.0f * bw), sy / (2.0f * bh), z2, w2,
                            -m[2 * 4 + 3], -m[2 * 4 + 0], -m[15], -m[12]};
    device->SetVertexShaderConstantF(42, rays, 3);
}

void CRenderer::SetFrameConstants() {
    if (!device) {
        return;
    }
    const RenderFogParameters& f = GetDrawingFrameState()->fog;
    const float n = camera.nearDistance;
    const float range = camera.farDistance - n;
    // Sent with n * depthScale as a scale and bias that take view z from -near to 0 and from -far
    // to 1. For near 1 and far 101, z -101 gives 1.01 - 0.01 = 1. Equal distances give 0 instead
    // of a division by zero.
    const float depthScale = range != 0.0f ? -1.0f / range : 0.0f;
    // The fog terms are multiplied out in the same way: (d - start) * scale, and (height - h) *
    // falloff for A and B. Start 50 and scale 0.01 reach 1 at distance 150.
    const float c12[8] = {f.scale,
                          -(f.start * f.scale),
                          depthScale,
                          n * depthScale,
                          -f.falloffA,
                          -f.falloffB,
                          f.heightA * f.falloffA,
                          f.heightB * f.falloffB};
    device->SetVertexShaderConstantF(12, c12, 2);

    device->SetPixelShaderConstantF(41, f.colour, 1);
    const float c55[12] = {f.colourA[0], f.colourA[1], f.colourA[2],   f.colourA[3],    f.colourB[0], f.colourB[1],
                           f.colourB[2], f.colourB[3], 1.0f - f.limit, 1.0f - f.limitB, 0.0f,         0.0f};
    device->SetPixelShaderConstantF(55, c55, 3);
    // Fog is on while any of its three terms is: shaders then multiply by the height-fog colours, else by one.
    float c58[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    if (f.scale != 0.0f || f.falloffA != 0.0f || f.falloffB != 0.0f) {
        // Registers 55 and 56 carry these colours unscaled; here (0.5, 0.5, 0.5, 2) goes out as
        // (1, 1, 1, 2).
        FrameConstantsLocal::ScaledColour(f.colourA, c58);
        FrameConstantsLocal::ScaledColour(f.colourB, c58 + 4);
    }
    device->SetPixelShaderConstantF(58, c58, 2);
}

void CRenderer::SetDissolveConstants() {
    if (!device) {
        return;
    }
    const uint32_t colour = uint32_t(r_dissolve_border_color.intValue);
    const float intensity = r_dissolve_border_color_intensity.floatValue;
    // The colour is packed as A8R8G8B8. Intensity scales only red, green and blue; alpha is sent
    // inverted in the second register, so 0xFF becomes 0.
    const float c70[8] = {float((colour >> 16) & 0xFF) / 255.0f * intensity,
                          float((colour >> 8) & 0xFF) / 255.0f * intensity,
                          float(colour & 0xFF) / 255.0f * intensity,
                          0.0f,
                          r_dissolve_border_size.floatValue,
                          1.0f - float(colour >> 24) / 255.0f,
                          0.0f,
                          0.0f};
    device->SetPixelShaderConstantF(70, c70, 2);
    const CTextureRes* mask = g_sceneBuiltinTextures[SCENE_TEXTURE_DISSOLVE_MASK];
    const uint32_t handle = mask ? uint32_t(mask->deviceHandle) : 0u;
    // Handle 0 stands for no mask. Sampler 12 then keeps its present binding, though the constants
    // above have been set.
    if (handle != 0 && textureTable.IsValid(handle) && stateCache) {
        BindTexture(stateCache->samplers[12], 12, *stateCache, textureTable[handle].GetBound());
    }
}
