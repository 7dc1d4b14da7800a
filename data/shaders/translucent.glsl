// translucent.glsl: blended mesh surfaces, lit forward. The diffuse colour (DiffuseMap on stage 0) times the light of
// up to four forward lights (FORWARD_LIGHT4_CNT=n: item pixel c20 + 2i = {view-space position, 1 / range}, c21 + 2i =
// {colour, 0}) plus the frame's ambient colour (c67, set by the translucent pass), or the ambient cube (AMBIENT_CUBE,
// sampler 14, by the view-space normal). NO_LIGHTING shows the diffuse colour as it is. REFRACTION bends the scene copy
// (sampler 11, clamped to c64's rectangle) by the normal times c9.x behind the surface. FOG blends towards the fog
// colour; BLEND_MODE_ADD outputs colour times alpha for additive blending; USE_LDR_ENCODE keeps the result in 0..1.
// WEAPON2 and MOOD_COLOR need nothing of their own here. The other mesh defines act in mesh.glsl.
#version 450 core
#include "common.glsl"
#include "mesh.glsl"

#ifndef FORWARD_LIGHT4_CNT
#define FORWARD_LIGHT4_CNT 0
#endif

#ifdef VERTEX_SHADER
layout(location = 4) uniform vec4 ViewColumn0;
layout(location = 5) uniform vec4 ViewColumn1;
layout(location = 6) uniform vec4 ViewColumn2;
layout(location = 12) uniform vec4 FogDepth;
out vec3 viewPosition;
out vec3 viewNormal;
out vec2 texCoord;
out float fogAmount;

void vs_main() {
    MeshVertex v = TransformMeshVertex();
    vec4 p = vec4(v.position, 1.0);
    viewPosition = vec3(dot(p, ViewColumn0), dot(p, ViewColumn1), dot(p, ViewColumn2));
    viewNormal = vec3(dot(v.normal, ViewColumn0.xyz), dot(v.normal, ViewColumn1.xyz), dot(v.normal, ViewColumn2.xyz));
    texCoord = v.texCoord;
    fogAmount = clamp(-viewPosition.z * FogDepth.x + FogDepth.y, 0.0, 1.0);
    WritePosition(v.position);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D DiffuseMap;
#ifndef NO_LIGHTING
layout(location = 67) uniform vec4 AmbientColour;
#if FORWARD_LIGHT4_CNT > 0
layout(location = 20) uniform vec4 ForwardLight0Position;
layout(location = 21) uniform vec4 ForwardLight0Colour;
layout(location = 22) uniform vec4 ForwardLight1Position;
layout(location = 23) uniform vec4 ForwardLight1Colour;
layout(location = 24) uniform vec4 ForwardLight2Position;
layout(location = 25) uniform vec4 ForwardLight2Colour;
layout(location = 26) uniform vec4 ForwardLight3Position;
layout(location = 27) uniform vec4 ForwardLight3Colour;

vec3 ForwardLight(vec4 position, vec4 colour, vec3 p, vec3 n) {
    vec3 toLight = position.xyz - p;
    float distance = length(toLight);
    float falloff = clamp(1.0 - distance * position.w, 0.0, 1.0);
    return colour.rgb * max(dot(n, toLight / max(distance, 1e-5)), 0.0) * falloff;
}
#endif
#ifdef AMBIENT_CUBE
layout(binding = 14) uniform samplerCube AmbientCubeMap;
#endif
#endif
#ifdef REFRACTION
layout(binding = 11) uniform sampler2D SceneCopy;
layout(location = 9) uniform vec4 RefractionStrength = vec4(0.02, 0.0, 0.0, 0.0);
layout(location = 64) uniform vec4 SceneCopyRect;
#endif
#ifdef FOG
layout(location = 41) uniform vec4 FogColor = vec4(0.0, 0.0, 0.0, 0.0);
layout(location = 57) uniform vec4 FogLimit = vec4(1.0, 1.0, 0.0, 0.0);
#endif
in vec3 viewPosition;
in vec3 viewNormal;
in vec2 texCoord;
in float fogAmount;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec4 diffuse = texture(DiffuseMap, texCoord);
    vec3 n = normalize(viewNormal);
    vec3 c = diffuse.rgb;
#ifndef NO_LIGHTING
#ifdef AMBIENT_CUBE
    vec3 light = texture(AmbientCubeMap, n).rgb;
#else
    vec3 light = AmbientColour.rgb;
#endif
#if FORWARD_LIGHT4_CNT > 0
    light += ForwardLight(ForwardLight0Position, ForwardLight0Colour, viewPosition, n);
#endif
#if FORWARD_LIGHT4_CNT > 1
    light += ForwardLight(ForwardLight1Position, ForwardLight1Colour, viewPosition, n);
#endif
#if FORWARD_LIGHT4_CNT > 2
    light += ForwardLight(ForwardLight2Position, ForwardLight2Colour, viewPosition, n);
#endif
#if FORWARD_LIGHT4_CNT > 3
    light += ForwardLight(ForwardLight3Position, ForwardLight3Colour, viewPosition, n);
#endif
    c *= light;
#endif
#ifdef REFRACTION
    vec2 uv = gl_FragCoord.xy * SceneCopyRect.xy + n.xy * RefractionStrength.x;
    vec3 behind = texture(SceneCopy, clamp(uv, vec2(0.0), SceneCopyRect.zw)).rgb;
    c = mix(behind, c, diffuse.a);
    diffuse.a = 1.0;
#endif
#ifdef FOG
    c = mix(c, FogColor.rgb, fogAmount * FogLimit.x);
#endif
#ifdef USE_LDR_ENCODE
    c = clamp(c, 0.0, 1.0);
#endif
#ifdef BLEND_MODE_ADD
    outColor = vec4(c * diffuse.a, 0.0);
#else
    outColor = vec4(c, diffuse.a);
#endif
}
#endif
