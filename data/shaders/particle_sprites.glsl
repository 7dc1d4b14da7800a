// particle_sprites.glsl: sprites, trail ribbons and strips of the particle buffer. Vertices are world
// positions with the particle colour (faded alpha), (u, v, brightness) and, for lit sprites, the quad's edge
// direction packed in the binormal. Vertex c19 = the sprites' facing direction. Pixel c8 = (softness,
// diffuse lighting weight, refraction scale, refraction scale x height / width), c9 = (specular colour,
// power), c45..c50 = the ambient light along +X, -X, +Y, -Y, +Z, -Z, c72 = the fog volumes' factor
// (rgb fog colour, transmittance).
// PARTICLE_DIFFUSE: lit by the six-axis table through the normal map. PARTICLE_SPECULAR: a highlight from the
// brightest axis. REFRACTION / REFRACTION_NO_DIFFUSE: the texture's colour is kept or dropped.
// BLEND_MODE_ADD: the colour is premultiplied for additive blending. FOGVOLUME: fog volumes tint the
// particle. SOFT and OFFSCREEN change only how the renderer places the draw.
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
layout(location = 19) uniform vec4 Facing = vec4(0.0, 0.0, 1.0, 0.0);

layout(location = IN_POSITION) in vec3 inPosition;
layout(location = IN_COLOR0) in vec4 inColor;
layout(location = IN_TEXCOORD0) in vec3 inTexCoord;
layout(location = IN_BINORMAL) in vec4 inBinormal;
out vec4 particleColor;
out vec3 particleCoord;
out vec3 spriteTangent;
out vec3 spriteNormal;

void vs_main() {
    particleColor = inColor;
    particleCoord = inTexCoord;
    spriteTangent = inBinormal.xyz * 2.0 - 1.0;
    spriteNormal = -Facing.xyz;
    WritePosition(inPosition);
}
#endif

#ifdef PIXEL_SHADER
layout(location = 8) uniform vec4 ParticleParams = vec4(0.0, 0.0, 0.0, 0.0);
layout(location = 9) uniform vec4 SpecularParams = vec4(1.0, 1.0, 1.0, 60.0);
layout(location = 45) uniform vec4 LightPositiveX;
layout(location = 46) uniform vec4 LightNegativeX;
layout(location = 47) uniform vec4 LightPositiveY;
layout(location = 48) uniform vec4 LightNegativeY;
layout(location = 49) uniform vec4 LightPositiveZ;
layout(location = 50) uniform vec4 LightNegativeZ;
layout(location = 72) uniform vec4 FogFactor = vec4(1.0, 1.0, 1.0, 1.0);
layout(binding = 0) uniform sampler2D DiffuseMap;
layout(binding = 1) uniform sampler2D NormalMap;

in vec4 particleColor;
in vec3 particleCoord;
in vec3 spriteTangent;
in vec3 spriteNormal;
layout(location = 0) out vec4 outColor;

// The six-axis ambient light along a unit normal.
vec3 AxisLight(vec3 n) {
    vec3 squared = n * n;
    vec3 x = n.x >= 0.0 ? LightPositiveX.rgb : LightNegativeX.rgb;
    vec3 y = n.y >= 0.0 ? LightPositiveY.rgb : LightNegativeY.rgb;
    vec3 z = n.z >= 0.0 ? LightPositiveZ.rgb : LightNegativeZ.rgb;
    return squared.x * x + squared.y * y + squared.z * z;
}

void ps_main() {
    vec4 texel = texture(DiffuseMap, particleCoord.xy);
    vec4 color = particleColor * texel;
    color.rgb *= particleCoord.z;
#if defined(REFRACTION_NO_DIFFUSE)
    color.rgb = vec3(0.0);
#endif
#if defined(PARTICLE_DIFFUSE) || defined(PARTICLE_SPECULAR)
    vec3 t = normalize(spriteTangent);
    vec3 n0 = normalize(spriteNormal);
    vec3 b = cross(n0, t);
    vec3 m = texture(NormalMap, particleCoord.xy).xyz * 2.0 - 1.0;
    vec3 n = normalize(m.x * t + m.y * b + m.z * n0);
#endif
#ifdef PARTICLE_DIFFUSE
    color.rgb *= mix(vec3(1.0), AxisLight(n), ParticleParams.y);
#endif
#ifdef PARTICLE_SPECULAR
    float highlight = pow(max(dot(n, vec3(0.0, 0.0, 1.0)), 0.0), SpecularParams.w);
    color.rgb += SpecularParams.rgb * highlight * color.a;
#endif
#ifdef FOGVOLUME
    color.rgb = mix(FogFactor.rgb, color.rgb, FogFactor.a);
#endif
#ifdef BLEND_MODE_ADD
    color.rgb *= color.a;
#endif
    outColor = color;
}
#endif
