// decal.glsl: projected decals. The ONLY_NORMALS form writes the decal's normal into the geometry pass
// (list 5); the plain form blends its colour, specular and emissive terms in composition (list 10).
// Vertices are receiver-local positions; c16..c18 hold the receiver's world matrix and c28..c30 the texture
// projection (both transposed: one output component per register), c31..c33 the receiver-local -> decal
// space rows. Pixel c12 = (fade A, fade B, alpha reference, 0).
// USE_ALPHA_TEST: texels whose faded alpha is below the reference are dropped.
// USE_DISPLACEMENT_MAP: the detail map on stage 3 bends the normal (and the colour pass shades with it).
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
// Three registers each: the matrix's first three columns (rows of the transposed matrix).
layout(location = 16) uniform vec4 ObjectRow0;
layout(location = 17) uniform vec4 ObjectRow1;
layout(location = 18) uniform vec4 ObjectRow2;
layout(location = 28) uniform vec4 ProjectionRow0;
layout(location = 29) uniform vec4 ProjectionRow1;
layout(location = 30) uniform vec4 ProjectionRow2;
layout(location = 31) uniform vec4 TangentRow0;
layout(location = 32) uniform vec4 TangentRow1;
layout(location = 33) uniform vec4 TangentRow2;

layout(location = IN_POSITION) in vec3 inPosition;
out vec3 decalCoord;
out vec3 worldTangent;
out vec3 worldBinormal;
out vec3 worldNormal;

vec3 ToWorldDirection(vec3 v) {
    return vec3(dot(ObjectRow0.xyz, v), dot(ObjectRow1.xyz, v), dot(ObjectRow2.xyz, v));
}

// A decal-space axis in receiver-local space: the column of the local -> decal rows.
mat3 DecalAxes() {
    return transpose(mat3(TangentRow0.xyz, TangentRow1.xyz, TangentRow2.xyz));
}

void vs_main() {
    vec4 p = vec4(inPosition, 1.0);
    decalCoord = vec3(dot(ProjectionRow0, p), dot(ProjectionRow1, p), dot(ProjectionRow2, p));
    mat3 axes = DecalAxes();
    worldTangent = ToWorldDirection(axes[0]);
    worldBinormal = ToWorldDirection(axes[1]);
    // The projection runs into the surface, so the surface faces the other way.
    worldNormal = -ToWorldDirection(axes[2]);
    WritePosition(vec3(dot(ObjectRow0, p), dot(ObjectRow1, p), dot(ObjectRow2, p)));
}
#endif

#ifdef PIXEL_SHADER
layout(location = 12) uniform vec4 DecalFade = vec4(1.0, 1.0, 0.04, 0.0);
layout(binding = 0) uniform sampler2D DiffuseMap;
#ifndef ONLY_NORMALS
layout(binding = 1) uniform sampler2D SpecularMap;
layout(binding = 2) uniform sampler2D EmissiveMap;
#endif
layout(binding = 3) uniform sampler2D NormalMap;

in vec3 decalCoord;
in vec3 worldTangent;
in vec3 worldBinormal;
in vec3 worldNormal;
layout(location = 0) out vec4 outColor;

vec3 SurfaceNormal(vec2 uv) {
#ifdef USE_DISPLACEMENT_MAP
    vec3 t = texture(NormalMap, uv).xyz * 2.0 - 1.0;
    return normalize(t.x * worldTangent + t.y * worldBinormal + t.z * worldNormal);
#else
    return normalize(worldNormal);
#endif
}

void ps_main() {
    vec2 uv = decalCoord.xy;
    vec4 diffuse = texture(DiffuseMap, uv);
    float alpha = diffuse.a * DecalFade.x * DecalFade.y;
#ifdef USE_ALPHA_TEST
    if (alpha < DecalFade.z) {
        discard;
    }
#endif
    vec3 n = SurfaceNormal(uv);
#ifdef ONLY_NORMALS
#ifndef USE_DISPLACEMENT_MAP
    // Without a detail map the normal map alone shapes the decal's face.
    vec3 t = texture(NormalMap, uv).xyz * 2.0 - 1.0;
    n = normalize(t.x * worldTangent + t.y * worldBinormal + t.z * worldNormal);
#endif
    outColor = vec4(n * 0.5 + 0.5, alpha);
#else
    vec3 specular = texture(SpecularMap, uv).rgb;
    vec3 emissive = texture(EmissiveMap, uv).rgb;
    float facing = clamp(0.5 + 0.5 * n.z, 0.0, 1.0);
    outColor = vec4(diffuse.rgb * facing + specular * 0.25 * facing + emissive, alpha);
#endif
}
#endif
