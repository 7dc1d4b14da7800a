// opaque.glsl: unblended surfaces of the lit scene.
//
// Primitive forms (TEXTURE_COLOR or VERTEX_COLOR): the colour form draws in composition (list 8 and 10), the
// ONLY_NORMALS form writes the geometry pass's normal for the same vertices (list 3). WORLD_SPACE: positions
// are final; otherwise c16..c19 hold the object's matrix (transposed). TEXTURE_COLOR: the vertex colour times
// DiffuseMap on stage 0; VERTEX_COLOR: the vertex colour alone. Primitives carry no normals, so they face the
// eye: view-space (0, 0, 1) packed to 0..1.
//
// Mesh forms (neither): a chunk's vertices through mesh.glsl. ONLY_NORMALS is the geometry pass: the
// view-space normal packed to 0..1, alpha 1 for the weapon (WEAPON) and 0.5 for x-ray blockers
// (XRAY_BLOCKER), and where depth cannot be read (CAPS_R32F) the view depth over the far plane as the second
// target. Otherwise the composition: DiffuseMap times the light buffer (sampler 13: diffuse light, specular in
// alpha) plus the frame's ambient colour (c0.rgb; black when the light buffer holds the ambient cube's light),
// plus SpecularMap times the specular; NO_LIGHTING shows the diffuse colour as it is; FOG blends towards
// the fog colour; ALPHA_BLEND keeps the diffuse alpha. BLOCK_SUN_SHAFTS needs nothing here: the shafts' mask
// takes only sky-bright pixels. MOOD_COLOR is left to the tone mapping's grading.
// USE_ALPHA_TEST drops texels under c8.x; DISSOLVE (DISSOLVE_FROM_DIFFUSE: the diffuse alpha as the mask)
// drops what the dissolve amount c9.x has eaten and lights its border with c70, c71.
#version 450 core
#include "common.glsl"

#if defined(TEXTURE_COLOR) || defined(VERTEX_COLOR)

#ifdef VERTEX_SHADER
#ifndef WORLD_SPACE
layout(location = 16) uniform mat4 ObjectMatrix;
#endif

layout(location = IN_POSITION) in vec3 inPosition;
layout(location = IN_COLOR0) in vec4 inColor;
layout(location = IN_TEXCOORD0) in vec2 inTexCoord;
out vec4 color;
out vec2 texCoord;

void vs_main() {
    color = inColor;
    texCoord = inTexCoord;
#ifdef WORLD_SPACE
    WritePosition(inPosition);
#else
    WritePosition((vec4(inPosition, 1.0) * ObjectMatrix).xyz);
#endif
}
#endif

#ifdef PIXEL_SHADER
#if defined(TEXTURE_COLOR) && !defined(ONLY_NORMALS)
layout(binding = 0) uniform sampler2D DiffuseMap;
#endif
in vec4 color;
in vec2 texCoord;
layout(location = 0) out vec4 outColor;

void ps_main() {
#ifdef ONLY_NORMALS
    outColor = vec4(0.5, 0.5, 1.0, 1.0);
#else
    vec4 c = color;
#ifdef TEXTURE_COLOR
    c *= texture(DiffuseMap, texCoord);
#endif
    outColor = vec4(c.rgb, 1.0);
#endif
}
#endif

#else  // mesh forms

#if defined(DISSOLVE) || defined(DISSOLVE_FROM_DIFFUSE)
#define DISSOLVING
#endif
#include "mesh.glsl"

#ifdef VERTEX_SHADER
// c4..c6: the view matrix's first three columns; c12: fog and depth terms.
layout(location = 4) uniform vec4 ViewColumn0;
layout(location = 5) uniform vec4 ViewColumn1;
layout(location = 6) uniform vec4 ViewColumn2;
layout(location = 12) uniform vec4 FogDepth;
out vec3 viewNormal;
out vec2 texCoord;
out float fogAmount;
out float linearDepth;

void vs_main() {
    MeshVertex v = TransformMeshVertex();
    viewNormal = vec3(dot(v.normal, ViewColumn0.xyz), dot(v.normal, ViewColumn1.xyz), dot(v.normal, ViewColumn2.xyz));
    texCoord = v.texCoord;
    float viewDepth = -dot(vec4(v.position, 1.0), ViewColumn2);
    fogAmount = clamp(viewDepth * FogDepth.x + FogDepth.y, 0.0, 1.0);
    // c12.zw = -1 / (far - near), -near / (far - near): far = (1 + b) / a.
    float a = max(-FogDepth.z, 1e-6);
    linearDepth = viewDepth * a / (1.0 - FogDepth.w);
    WritePosition(v.position);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D DiffuseMap;
#if !defined(ONLY_NORMALS) && !defined(NO_LIGHTING)
layout(binding = 1) uniform sampler2D SpecularMap;
layout(binding = 13) uniform sampler2D LightBuffer;
layout(location = 0) uniform vec4 AmbientColour;
#endif
#ifdef USE_ALPHA_TEST
layout(location = 8) uniform vec4 AlphaReference = vec4(0.5, 0.0, 0.0, 0.0);
#endif
#ifdef DISSOLVING
layout(binding = 12) uniform sampler2D DissolveMask;
layout(location = 9) uniform vec4 DissolveAmount = vec4(0.0, 0.0, 0.0, 0.0);
layout(location = 70) uniform vec4 DissolveBorderColour;
layout(location = 71) uniform vec4 DissolveTerms;  // border size, 1 - border alpha
#endif
#if defined(FOG) && !defined(ONLY_NORMALS)
layout(location = 41) uniform vec4 FogColor = vec4(0.0, 0.0, 0.0, 0.0);
layout(location = 57) uniform vec4 FogLimit = vec4(1.0, 1.0, 0.0, 0.0);
#endif
in vec3 viewNormal;
in vec2 texCoord;
in float fogAmount;
in float linearDepth;
layout(location = 0) out vec4 outColor;
#if defined(ONLY_NORMALS) && defined(CAPS_R32F)
layout(location = 1) out vec4 outDepth;
#endif

void ps_main() {
    vec4 diffuse = texture(DiffuseMap, texCoord);
#ifdef USE_ALPHA_TEST
    if (diffuse.a < AlphaReference.x) {
        discard;
    }
#endif
    float border = 0.0;
#ifdef DISSOLVING
#ifdef DISSOLVE_FROM_DIFFUSE
    float mask = diffuse.a;
#else
    float mask = texture(DissolveMask, texCoord).r;
#endif
    float left = mask - DissolveAmount.x;
    if (left < 0.0) {
        discard;
    }
    border = clamp(1.0 - left * DissolveTerms.x, 0.0, 1.0) * step(1e-4, DissolveAmount.x);
#endif
#ifdef ONLY_NORMALS
    float mark = 0.0;
#if defined(WEAPON)
    mark = 1.0;
#elif defined(XRAY_BLOCKER)
    mark = 0.5;
#endif
    outColor = vec4(normalize(viewNormal) * 0.5 + 0.5, mark);
#ifdef CAPS_R32F
    outDepth = vec4(linearDepth, 0.0, 0.0, 0.0);
#endif
#else
    vec3 c = diffuse.rgb;
#ifndef NO_LIGHTING
    vec4 light = texelFetch(LightBuffer, ivec2(gl_FragCoord.xy), 0);
    c = c * (light.rgb + AmbientColour.rgb) + texture(SpecularMap, texCoord).rgb * light.a;
#endif
#ifdef DISSOLVING
    c = mix(c, DissolveBorderColour.rgb, border);
#endif
#ifdef FOG
    c = mix(c, FogColor.rgb, fogAmount * FogLimit.x);
#endif
    float alpha = 1.0;
#ifdef ALPHA_BLEND
    alpha = diffuse.a;
#endif
    outColor = vec4(c, alpha);
#endif
}
#endif

#endif
