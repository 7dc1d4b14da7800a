// deferredLight.glsl: the light passes. Local lights (POINT, SPOTLIGHT, TUBE, ANGLETUBE) draw their volume
// mesh; the sun and the ambient cube (DIRECTIONAL, AMBIENT_CUBE) draw the full-screen triangle. Each pixel
// rebuilds its view-space position from the scene depth (sampler 15) and reads its view-space normal from the
// normal buffer (sampler 12, packed to 0..1), then writes diffuse light in rgb and the specular term in alpha:
// Lambert plus Blinn with the exponent of c2.x, a linear distance falloff, 3 x 3 PCF with filtering.
//
// Vertex c0..c3: the volume's world-view-projection; c4: the mesh's scale in x and what its w adds along y, z
// and w (the cone's cap, the capsule's half length). c42..c44: the view-ray constants (exact form).
// Pixel c0 = {colour x intensity, specular luminance}, c1 = {second colour, subtype value}, c2.x = exponent.
// SUBTYPE_WRAPAROUND, SUBTYPE_HEMISPHERICAL, SUBTYPE_BIDIRECTIONAL: how the second colour joins in.
// DYNAMIC_SHADOWS (with SPOTSHADOWS for a point light's single map), DYNAMIC_SHADOW_FILTERING, PROJECTOR,
// CLIPBOX: the flags of the permutation table. EMPTY_PSH: the pixel stage writes nothing of its own.
// FACING_MARK (with DIRECTIONAL): zero for the surfaces facing away from the sun, the others discarded.
// A software rasteriser divides exactly for every pixel and hoists nothing: a division by a value that serves
// several terms is taken once as a reciprocal, and what depends on constants alone is worked out per vertex.
#version 450 core
#include "common.glsl"

#if defined(DIRECTIONAL) || defined(AMBIENT_CUBE)
#define FULL_SCREEN
#endif
#if defined(DYNAMIC_SHADOWS) && (defined(SPOTLIGHT) || defined(SPOTSHADOWS))
#define SPOT_SHADOW_MAP
#endif
#if defined(DYNAMIC_SHADOWS) && defined(POINT) && !defined(SPOTSHADOWS)
#define CUBE_SHADOW_MAP
#endif
#if defined(DYNAMIC_SHADOWS) && defined(DIRECTIONAL)
#define SUN_CASCADES
#endif

#ifdef VERTEX_SHADER
layout(location = 42) uniform vec4 ViewRayA;
layout(location = 44) uniform vec4 ViewRayC;
flat out vec4 viewRay;
flat out vec4 viewRayC;
#ifdef FULL_SCREEN
layout(location = IN_POSITION) in vec3 inPosition;
#else
layout(location = 4) uniform vec4 VolumeShape;
layout(location = IN_POSITION) in vec4 inPosition;
#endif

void vs_main() {
    // The pixel's view-space x and y at depth -1 are linear in its window position: c42's terms folded into
    // that line's slope and intercept once per vertex rather than once per pixel.
    viewRay = vec4(-ViewRayA.z, -ViewRayA.w, ViewRayA.z / (2.0 * ViewRayA.x), ViewRayA.w / (2.0 * ViewRayA.y));
    viewRayC = ViewRayC;
#ifdef FULL_SCREEN
    WriteClipPosition(inPosition);
#else
    WritePosition(inPosition.xyz * VolumeShape.x + inPosition.w * VolumeShape.yzw);
#endif
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 15) uniform sampler2D SceneDepth;
layout(binding = 12) uniform sampler2D NormalBuffer;
layout(location = 0) uniform vec4 LightColour;
layout(location = 1) uniform vec4 SecondColour;
layout(location = 2) uniform vec4 SpecularTerms;
flat in vec4 viewRay;
flat in vec4 viewRayC;
layout(location = 0) out vec4 outColor;

#if defined(POINT) || defined(TUBE) || defined(ANGLETUBE)
layout(location = 3) uniform vec4 LightPosition;
#endif
#ifdef SPOTLIGHT
layout(location = 3) uniform vec4 LightDirection;
layout(location = 4) uniform vec4 LightPosition;
layout(location = 5) uniform vec4 Falloff;
layout(location = 6) uniform vec4 ProjectorU;
layout(location = 7) uniform vec4 ProjectorV;
layout(location = 8) uniform vec4 ProjectorW;
#endif
#ifdef POINT
layout(location = 4) uniform vec4 Falloff;
#endif
#if defined(TUBE) || defined(ANGLETUBE)
layout(location = 4) uniform vec4 TubeAxis;  // direction, length
layout(location = 5) uniform vec4 Falloff;
#endif
#ifdef ANGLETUBE
layout(location = 6) uniform vec4 SecondAxis;
#endif
#ifdef DIRECTIONAL
layout(location = 3) uniform vec4 SunDirection;
#endif

#ifdef PROJECTOR
#ifdef POINT
layout(location = 5) uniform vec4 ProjectorX;
layout(location = 6) uniform vec4 ProjectorY;
layout(location = 7) uniform vec4 ProjectorZ;
layout(binding = 11) uniform samplerCube ProjectorCube;
#else
layout(binding = 11) uniform sampler2D ProjectorMap;
#endif
#ifdef DIRECTIONAL
layout(location = 4) uniform vec4 SunProjectorU;
layout(location = 5) uniform vec4 SunProjectorV;
#endif
#endif

#if defined(SPOT_SHADOW_MAP) || defined(CUBE_SHADOW_MAP) || defined(SUN_CASCADES)
layout(binding = 13) uniform sampler2D ShadowMap;
#endif
#ifdef SPOT_SHADOW_MAP
layout(location = 9) uniform mat4 SpotShadowMatrix;
layout(location = 13) uniform vec4 SpotShadowFade;
#endif
#if defined(POINT) && defined(SPOTSHADOWS)
layout(location = 14) uniform vec4 SpotCone;
layout(location = 15) uniform vec4 SpotAxis;
#endif
#ifdef CUBE_SHADOW_MAP
layout(location = 9) uniform vec4 ViewToWorldX;
layout(location = 10) uniform vec4 ViewToWorldY;
layout(location = 11) uniform vec4 ViewToWorldZ;
layout(location = 12) uniform vec4 FaceProjection;  // [2][2], [3][2]
layout(location = 13) uniform vec4 TileScale;       // tile over map size, a texel
layout(location = 14) uniform vec4 CubeShadowFade;  // fade, the faces' edge scale
#endif
#ifdef SUN_CASCADES
layout(location = 6) uniform vec4 SunShadowFade;
layout(location = 7) uniform vec4 CascadeFilter;  // w: a texel's width
layout(location = 8) uniform mat4 CascadeMatrix;
layout(location = 12) uniform vec4 CascadeScale;  // w: a texel's height
layout(location = 13) uniform vec4 CascadeOffset0;
layout(location = 14) uniform vec4 CascadeOffset1;
layout(location = 15) uniform vec4 CascadeOffset2;
#endif
#ifdef AMBIENT_CUBE
layout(location = 17) uniform vec4 AmbientToWorldX;
layout(location = 18) uniform vec4 AmbientToWorldY;
layout(location = 19) uniform vec4 AmbientToWorldZ;
layout(location = 20) uniform vec4 AmbientCubeTerms;
layout(binding = 14) uniform samplerCube AmbientCubeMap;
#endif
#ifdef CLIPBOX
layout(location = 21) uniform vec4 BoxX;
layout(location = 22) uniform vec4 BoxY;
layout(location = 23) uniform vec4 BoxZ;
layout(location = 25) uniform vec4 BoxFade;
#endif

// The view-space position under the pixel: depth through the inverse projection (c44), x and y along the
// pixel's ray (from the exact c42, which carries the inverse projection's scale).
vec3 ViewPosition() {
    float d = texelFetch(SceneDepth, ivec2(gl_FragCoord.xy), 0).r;
#ifdef CAPS_R32F
    float farPlane = -1.0 / min(viewRayC.z + viewRayC.x, -1e-6);
    float z = -d * farPlane;
#else
    float z = 1.0 / min(d * viewRayC.x + viewRayC.z, -1e-6);
#endif
    return vec3((gl_FragCoord.xy * viewRay.xy + viewRay.zw) * -z, z);
}

#if defined(SPOT_SHADOW_MAP) || defined(CUBE_SHADOW_MAP) || defined(SUN_CASCADES)
float Pcf(vec2 uv, float depth, vec2 step) {
#ifdef DYNAMIC_SHADOW_FILTERING
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            lit += depth <= texture(ShadowMap, uv + vec2(x, y) * step).r ? 1.0 : 0.0;
        }
    }
    return lit * (1.0 / 9.0);
#else
    return depth <= texture(ShadowMap, uv).r ? 1.0 : 0.0;
#endif
}
#endif

// Diffuse of the main and the second colour for a surface facing the light by ndl.
vec3 Diffuse(float ndl) {
#if defined(SUBTYPE_WRAPAROUND)
    float w = SecondColour.w;
    return LightColour.rgb * clamp((ndl + w) / (1.0 + w), 0.0, 1.0) + SecondColour.rgb * clamp(-ndl, 0.0, 1.0) * w;
#elif defined(SUBTYPE_HEMISPHERICAL)
    return mix(SecondColour.rgb, LightColour.rgb, ndl * 0.5 + 0.5);
#elif defined(SUBTYPE_BIDIRECTIONAL)
    return LightColour.rgb * max(ndl, 0.0) + SecondColour.rgb * max(-ndl, 0.0);
#else
    return LightColour.rgb * max(ndl, 0.0);
#endif
}

vec4 Shade(vec3 n, vec3 toLight, vec3 position) {
    float ndl = dot(n, toLight);
    vec3 h = normalize(toLight - normalize(position));
    float specular = ndl > 0.0 ? pow(max(dot(n, h), 0.0), max(SpecularTerms.x, 1.0)) * LightColour.w : 0.0;
    return vec4(Diffuse(ndl), specular);
}

void ps_main() {
#if defined(FACING_MARK)
    // Surfaces that face away from the sun: the plain sun gives them nothing. They get their zero here and keep
    // the stencil's mark; the others are thrown away and left to the sun's own pass. The margin keeps the
    // surfaces the sun grazes (zero light too) with that pass.
    // The cosine's test without its two square roots: cos < -1e-3 where the dot product is negative and its
    // square exceeds 1e-6 times both squared lengths.
    vec3 n = texelFetch(NormalBuffer, ivec2(gl_FragCoord.xy), 0).xyz * 2.0 - 1.0;
    vec3 s = SunDirection.xyz;
    float d = dot(n, s);
    if (!(d < 0.0 && d * d > 1e-6 * dot(n, n) * dot(s, s))) {
        discard;
    }
    outColor = vec4(0.0);
#elif defined(EMPTY_PSH)
    outColor = vec4(0.0);
#else
    vec3 p = ViewPosition();
    vec3 n = normalize(texelFetch(NormalBuffer, ivec2(gl_FragCoord.xy), 0).xyz * 2.0 - 1.0);
    vec4 light = vec4(0.0);
    float attenuation = 1.0;

#if defined(FULL_SCREEN)
#ifdef DIRECTIONAL
    light = Shade(n, normalize(SunDirection.xyz), p);
#ifdef PROJECTOR
    vec4 ph = vec4(p, 1.0);
    light.rgb *= texture(ProjectorMap, vec2(dot(ph, SunProjectorU), dot(ph, SunProjectorV))).rgb;
#endif
#ifdef SUN_CASCADES
    vec4 s0 = vec4(p, 1.0) * CascadeMatrix;
    vec4 offsets[3] = vec4[3](CascadeOffset0, CascadeOffset1, CascadeOffset2);
    float shadow = 1.0;
    // The offsets carry Direct3D's half-texel shift (its pixel centres lie on whole coordinates); here the
    // casters' texel centres already lie where the cascade's clip space puts them.
    vec2 halfTexel = vec2(CascadeFilter.w, CascadeScale.w);
    // The first cascade that holds the pixel is chosen before the map is read: the filter's taps run once
    // a pixel, not once for each cascade a group of pixels tries.
    int cascade = 3;
    vec2 local = vec2(0.0);
    for (int i = 0; i < 3; ++i) {
        local = s0.xy * CascadeScale[i] + offsets[i].xy - halfTexel;
        // c6.z keeps the filter's reach inside the cascade's quarter.
        if (all(greaterThan(local, vec2(0.5 * SunShadowFade.z))) &&
            all(lessThan(local, vec2(1.0 - 0.5 * SunShadowFade.z)))) {
            cascade = i;
            break;
        }
    }
    if (cascade < 3) {
        vec2 uv = (local + vec2(cascade % 2, cascade / 2)) * 0.5;
        shadow = Pcf(uv, s0.z, vec2(CascadeFilter[cascade]));
    }
    light *= shadow * SunShadowFade.x + SunShadowFade.y;
#endif
#endif
#ifdef AMBIENT_CUBE
    vec3 worldNormal = n.x * AmbientToWorldX.xyz + n.y * AmbientToWorldY.xyz + n.z * AmbientToWorldZ.xyz;
    light.rgb += texture(AmbientCubeMap, worldNormal).rgb * AmbientCubeTerms.x;
#endif

#else
    vec3 centre = LightPosition.xyz;
#if defined(TUBE) || defined(ANGLETUBE)
    // The nearest point of the tube's segment.
    vec3 axis = TubeAxis.xyz;
    float t = clamp(dot(p - centre, axis), -0.5 * TubeAxis.w, 0.5 * TubeAxis.w);
    centre += axis * t;
#endif
    vec3 toLight = centre - p;
    float distance = length(toLight);
    toLight *= 1.0 / max(distance, 1e-5);
    light = Shade(n, toLight, p);
#if defined(POINT) || defined(TUBE)
    attenuation = clamp(distance * Falloff.x + Falloff.y, 0.0, 1.0);
#elif defined(SPOTLIGHT)
    attenuation = clamp(distance * Falloff.x + Falloff.z, 0.0, 1.0) *
                  clamp(dot(-toLight, LightDirection.xyz) * Falloff.y + Falloff.w, 0.0, 1.0);
#else
    attenuation = clamp(distance * Falloff.x + Falloff.z, 0.0, 1.0) *
                  clamp(dot(-toLight, SecondAxis.xyz) * Falloff.y + Falloff.w, 0.0, 1.0);
#endif
#if defined(POINT) && defined(SPOTSHADOWS)
    attenuation *= clamp(dot(-toLight, SpotAxis.xyz) * SpotCone.y + SpotCone.w, 0.0, 1.0);
#endif
#ifdef PROJECTOR
#ifdef POINT
    vec4 ph = vec4(p, 1.0);
    light.rgb *= texture(ProjectorCube, vec3(dot(ph, ProjectorX), dot(ph, ProjectorY), dot(ph, ProjectorZ))).rgb;
#elif defined(SPOTLIGHT)
    vec4 ph = vec4(p, 1.0);
    vec3 q = vec3(dot(ph, ProjectorU), dot(ph, ProjectorV), dot(ph, ProjectorW));
    light.rgb *= q.z > 0.0 ? texture(ProjectorMap, q.xy / q.z).rgb : vec3(0.0);
#endif
#endif
#ifdef SPOT_SHADOW_MAP
    vec4 s = vec4(p, 1.0) * SpotShadowMatrix;
    float inverseW = 1.0 / s.w;
    float lit = s.w > 0.0 ? Pcf(s.xy * inverseW, s.z * inverseW, 1.0 / vec2(textureSize(ShadowMap, 0))) : 1.0;
    attenuation *= lit * SpotShadowFade.x + SpotShadowFade.y;
#endif
#ifdef CUBE_SHADOW_MAP
    // The face the direction leaves through, in the order and the look-at frames the cube map was drawn with:
    // each frame looks down its axis (forward) with up along y, -z and x for the x, y and z faces, so the
    // direction's coordinates in it are its own components, swapped and signed.
    vec3 v = p - LightPosition.xyz;
    vec3 d = v.x * ViewToWorldX.xyz + v.y * ViewToWorldY.xyz + v.z * ViewToWorldZ.xyz;
    vec3 a = abs(d);
    int face;
    vec3 f;
    if (a.x >= a.y && a.x >= a.z) {
        face = d.x > 0.0 ? 0 : 1;
        f = vec3(d.z * sign(d.x), d.y, -a.x);
    } else if (a.y >= a.z) {
        face = d.y > 0.0 ? 2 : 3;
        f = vec3(-d.x, -d.z * sign(d.y), -a.y);
    } else {
        face = d.z > 0.0 ? 4 : 5;
        f = vec3(d.y * sign(d.z), d.x, -a.z);
    }
    vec2 scale = CubeShadowFade.zw;
    // One division by the distance along the face's axis, shared by the position and the depth.
    float inverseZ = -1.0 / f.z;
    vec2 ndc = f.xy * scale * inverseZ;
    float depth = (f.z * FaceProjection.x + FaceProjection.y) * inverseZ;
    vec2 uv = (vec2(face % 2, face / 2) + vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5)) * TileScale.xy;
    float lit = Pcf(uv, depth, TileScale.zw);
    attenuation *= lit * CubeShadowFade.x + CubeShadowFade.y;
#endif
#endif

#ifdef CLIPBOX
    vec4 ph4 = vec4(p, 1.0);
    vec3 b = abs(vec3(dot(ph4, BoxX), dot(ph4, BoxY), dot(ph4, BoxZ)));
    vec3 inside = clamp(BoxFade.yzw + b * BoxFade.x, 0.0, 1.0);
    attenuation *= min(inside.x, min(inside.y, inside.z));
#endif
    outColor = light * attenuation;
#endif
}
#endif
