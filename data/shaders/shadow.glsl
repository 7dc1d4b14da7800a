// shadow.glsl: shadow casters into the shadow map (depth only). Vertex c0..c3: the light's view-projection;
// c8 = {depth bias, slope bias}; c9: away from the sun (BIAS_LIGHT_DIR, a sun cascade) or the light's position
// (LINEAR_Z, a local light's map, compared in the map's own perspective depth). A local light's bias is added
// to each pixel's depth, the slope part scaled by how steeply the depth changes across the pixel; a cascade's
// pushes the caster away from the sun (below).
// USE_ALPHA_TEST: DiffuseMap's alpha under c8.x of the pixel stage drops the texel. DISSOLVE,
// DISSOLVE_FROM_DIFFUSE: dissolved parts cast nothing. The other mesh defines act in mesh.glsl.
#version 450 core
#include "common.glsl"
#if defined(DISSOLVE) || defined(DISSOLVE_FROM_DIFFUSE)
#define DISSOLVING
#endif
#include "mesh.glsl"

#ifdef VERTEX_SHADER
layout(location = 8) uniform vec4 DepthBias;
layout(location = 9) uniform vec4 LightVector;
out vec2 texCoord;
flat out vec2 bias;

void vs_main() {
    MeshVertex v = TransformMeshVertex();
    texCoord = v.texCoord;
#ifdef BIAS_LIGHT_DIR
    // c8 holds fractions of a cascade's depth as Direct3D's depth bias does, but that depth spans 3000 units,
    // far too coarse for contact shadows: the caster is pushed away from the sun by those fractions of 30 units
    // instead, the slope part growing as the surface turns from the sun (c8 grows with the cascade's texels).
    vec3 away = normalize(LightVector.xyz);
    float facing = clamp(abs(dot(v.normal, away)), 0.1, 1.0);
    float slope = sqrt(1.0 - facing * facing) / facing;
    v.position += away * (DepthBias.x + DepthBias.y * slope) * 30.0;
    bias = vec2(0.0);
#else
    bias = DepthBias.xy;
#endif
    WritePosition(v.position);
}
#endif

#ifdef PIXEL_SHADER
#if defined(USE_ALPHA_TEST) || defined(DISSOLVE_FROM_DIFFUSE)
layout(binding = 0) uniform sampler2D DiffuseMap;
#endif
#ifdef USE_ALPHA_TEST
layout(location = 8) uniform vec4 AlphaReference = vec4(0.5, 0.0, 0.0, 0.0);
#endif
#ifdef DISSOLVING
layout(binding = 12) uniform sampler2D DissolveMask;
layout(location = 9) uniform vec4 DissolveAmount = vec4(0.0, 0.0, 0.0, 0.0);
#endif
in vec2 texCoord;
flat in vec2 bias;
layout(location = 0) out vec4 outColor;

void ps_main() {
#ifdef USE_ALPHA_TEST
    if (texture(DiffuseMap, texCoord).a < AlphaReference.x) {
        discard;
    }
#endif
#ifdef DISSOLVING
#ifdef DISSOLVE_FROM_DIFFUSE
    float mask = texture(DiffuseMap, texCoord).a;
#else
    float mask = texture(DissolveMask, texCoord).r;
#endif
    if (mask < DissolveAmount.x) {
        discard;
    }
#endif
    float slope = max(abs(dFdx(gl_FragCoord.z)), abs(dFdy(gl_FragCoord.z)));
    gl_FragDepth = clamp(gl_FragCoord.z + bias.x + bias.y * slope, 0.0, 1.0);
    outColor = vec4(0.0);
}
#endif
