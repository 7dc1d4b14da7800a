// deferredParticleLight.glsl: small point lights of particles, each a screen quad over the light's reach.
// Vertices: the corner's clip position, (r, g, b, 1 / reach) and the light's view-space centre. Vertex c0..c3:
// the view-projection; c19..c21: the view matrix's first three columns (with them the projection is recovered
// for the pixel's view ray); c44: the inverse projection's depth terms. Pixel c0 scales the lights; the scene
// depth is on sampler 15, the normal buffer on sampler 12. Lambert with a linear falloff, added to the light
// buffer.
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
layout(location = 19) uniform vec4 ViewColumn0;
layout(location = 20) uniform vec4 ViewColumn1;
layout(location = 21) uniform vec4 ViewColumn2;
layout(location = 44) uniform vec4 ViewRayC;
layout(location = IN_POSITION) in vec4 inPosition;
layout(location = IN_TEXCOORD0) in vec4 inLight;
layout(location = IN_TEXCOORD1) in vec3 inCentre;
noperspective out vec2 ray;
flat out vec4 light;
flat out vec3 centre;
flat out vec4 depthTerms;

void vs_main() {
    mat4 view = mat4(ViewColumn0, ViewColumn1, ViewColumn2, vec4(0.0, 0.0, 0.0, 1.0));
    mat4 projection = inverse(view) * ViewProjection;
    vec2 ndc = inPosition.xy / max(inPosition.w, 1e-6);
    ray = ndc / vec2(projection[0][0], projection[1][1]);
    light = inLight;
    centre = inCentre;
    depthTerms = ViewRayC;
    gl_Position = inPosition;
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 15) uniform sampler2D SceneDepth;
layout(binding = 12) uniform sampler2D NormalBuffer;
layout(location = 0) uniform vec4 LightScale = vec4(1.0, 1.0, 1.0, 1.0);
noperspective in vec2 ray;
flat in vec4 light;
flat in vec3 centre;
flat in vec4 depthTerms;
layout(location = 0) out vec4 outColor;

void ps_main() {
    float d = texelFetch(SceneDepth, ivec2(gl_FragCoord.xy), 0).r;
#ifdef CAPS_R32F
    float z = d / min(depthTerms.z + depthTerms.x, -1e-6);
#else
    float z = 1.0 / min(d * depthTerms.x + depthTerms.z, -1e-6);
#endif
    vec3 p = vec3(ray * -z, z);
    vec3 n = normalize(texelFetch(NormalBuffer, ivec2(gl_FragCoord.xy), 0).xyz * 2.0 - 1.0);
    vec3 toLight = centre - p;
    float distance = length(toLight);
    float falloff = clamp(1.0 - distance * light.w, 0.0, 1.0);
    float ndl = max(dot(n, toLight / max(distance, 1e-5)), 0.0);
    outColor = vec4(light.rgb * LightScale.rgb * ndl * falloff, 0.0);
}
#endif
