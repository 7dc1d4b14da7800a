// ppAnimatix.glsl: composes a tree drawn into the Animatix render target back into the scene, as a screen
// quad or on its mesh's own triangles, carried by the tree's transform (c16..c18, one column each, as the
// animatix family takes it). The vertex's first coordinates, times c28.xy plus c28.zw (set by the
// renderer for the target record), are where the target holds the pixel. The pixel constants c60..c63 come
// with the record: distortion frequency, phase and width (c60.xyz), the distortion band's scale and offset
// over the target's height (c61.xy), the chromatic aberration offsets (c61.zw), the target's rectangle
// (c62, min u, min v, max u, max v) and the desaturation tint and amount (c63; amount 1 keeps the colours).
// CHROMATIC_ABERRATION: red and blue are read shifted both ways. DISTORTION: rows inside the band are moved
// sideways along a sine wave. DESATURATION: the colour is blended towards its tinted grey. FOG: distance fog
// from the frame's fog constants (vertex c12, pixel c41 and c57).
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
layout(location = IN_POSITION) in vec4 inPosition;
layout(location = IN_TEXCOORD0) in vec2 inTexCoord;
layout(location = 16) uniform vec4 TreeColumn0 = vec4(1.0, 0.0, 0.0, 0.0);
layout(location = 17) uniform vec4 TreeColumn1 = vec4(0.0, 1.0, 0.0, 0.0);
layout(location = 18) uniform vec4 TreeColumn2 = vec4(0.0, 0.0, 1.0, 0.0);
layout(location = 28) uniform vec4 TargetMapping = vec4(1.0, 1.0, 0.0, 0.0);
#ifdef FOG
layout(location = 6) uniform vec4 ViewDepthColumn;
layout(location = 12) uniform vec4 FogParams;
out float fogAmount;
#endif
out vec2 targetCoord;

void vs_main() {
    targetCoord = inTexCoord * TargetMapping.xy + TargetMapping.zw;
    vec4 p = vec4(inPosition.xyz, 1.0);
    vec3 position = vec3(dot(p, TreeColumn0), dot(p, TreeColumn1), dot(p, TreeColumn2));
#ifdef FOG
    float viewDepth = -dot(vec4(position, 1.0), ViewDepthColumn);
    fogAmount = clamp(viewDepth * FogParams.x + FogParams.y, 0.0, 1.0);
#endif
    WritePosition(position);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D AnimatixTarget;
layout(location = 60) uniform vec4 Distortion = vec4(0.0, 0.0, 0.0, 0.0);
layout(location = 61) uniform vec4 BandAndAberration = vec4(0.0, 0.0, 0.0, 0.0);
layout(location = 62) uniform vec4 TargetRect = vec4(0.0, 0.0, 1.0, 1.0);
layout(location = 63) uniform vec4 Desaturation = vec4(1.0, 1.0, 1.0, 1.0);
#ifdef FOG
layout(location = 41) uniform vec4 FogColor = vec4(0.0, 0.0, 0.0, 0.0);
layout(location = 57) uniform vec4 FogLimit = vec4(1.0, 1.0, 0.0, 0.0);
in float fogAmount;
#endif
in vec2 targetCoord;
layout(location = 0) out vec4 outColor;

// Reads stay inside the record's part of the target.
vec4 Fetch(vec2 uv) {
    return texture(AnimatixTarget, clamp(uv, TargetRect.xy, TargetRect.zw));
}

void ps_main() {
    vec2 uv = targetCoord;
#ifdef DISTORTION
    float height = max(TargetRect.w - TargetRect.y, 1e-6);
    float row = (uv.y - TargetRect.y) / height;
    float band = row * BandAndAberration.x + BandAndAberration.y;
    float weight = clamp(1.0 - band * band, 0.0, 1.0);
    uv.x += Distortion.z * weight * sin(row * Distortion.x * 6.2831853 + Distortion.y);
#endif
    vec4 c = Fetch(uv);
#ifdef CHROMATIC_ABERRATION
    c.r = Fetch(uv + BandAndAberration.zw).r;
    c.b = Fetch(uv - BandAndAberration.zw).b;
#endif
#ifdef DESATURATION
    float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    c.rgb = mix(grey * Desaturation.rgb, c.rgb, Desaturation.a);
#endif
#ifdef FOG
    c.rgb = mix(c.rgb, FogColor.rgb * c.a, min(fogAmount, 1.0 - FogLimit.x));
#endif
    outColor = c;
}
#endif
