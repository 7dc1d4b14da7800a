// animatix.glsl: the sprite triangles of Animatix trees (HUD, menus and in-world surfaces). Each vertex carries
// its position with the stereo depth offset in w (unused here: this device draws one eye), a colour already
// multiplied by the sprite's intensity and the draw alpha, the sprite coordinates and the mask coordinates.
// RENDER_TO_TEXTURE: drawn into the Animatix render target; positions are the tree's own, mapped to the
//   target's viewport by c0 and c1 (x and y rows), which the renderer sets for the target. Otherwise c16..c18
//   hold the first three columns of the tree's matrix and c0..c3 the pass's view-projection (or screen) matrix.
// TEXTURE_NO_RGB: the sprite is an alpha-only texture: only its alpha is read, the colour is the vertex's.
// TEXTURE_BLEND: the alpha is also multiplied by the mask's alpha (BlendMap, stage 1, at the mask coordinates).
// REFRACTION: writes the screen offsets of the refraction group instead of a colour: the refraction map's
//   red and green (stage 2) as a signed direction, times c8.xy (strength, strength scaled to the aspect).
// HDR: the colour is written in linear light. FOG: distance fog from the frame's fog constants (vertex c12,
//   pixel c41 and c57).
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
layout(location = IN_POSITION) in vec4 inPosition;
layout(location = IN_COLOR0) in vec4 inColor;
layout(location = IN_TEXCOORD0) in vec2 inTexCoord;
layout(location = IN_TEXCOORD1) in vec2 inMaskCoord;
#ifndef RENDER_TO_TEXTURE
layout(location = 16) uniform vec4 TreeColumn0;
layout(location = 17) uniform vec4 TreeColumn1;
layout(location = 18) uniform vec4 TreeColumn2;
#endif
#ifdef FOG
// c6: the third column of the view matrix; c12: fog scale and offset over view depth.
layout(location = 6) uniform vec4 ViewDepthColumn;
layout(location = 12) uniform vec4 FogParams;
out float fogAmount;
#endif
out vec4 color;
out vec2 texCoord;
out vec2 maskCoord;

void vs_main() {
    color = inColor;
    texCoord = inTexCoord;
    maskCoord = inMaskCoord;
    vec4 p = vec4(inPosition.xyz, 1.0);
#ifdef RENDER_TO_TEXTURE
    gl_Position = vec4(dot(p, ViewProjection[0]), dot(p, ViewProjection[1]), 0.0, 1.0);
    vec3 position = inPosition.xyz;
#else
    vec3 position = vec3(dot(p, TreeColumn0), dot(p, TreeColumn1), dot(p, TreeColumn2));
    WritePosition(position);
#endif
#ifdef FOG
    float viewDepth = -dot(vec4(position, 1.0), ViewDepthColumn);
    fogAmount = clamp(viewDepth * FogParams.x + FogParams.y, 0.0, 1.0);
#endif
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D DiffuseMap;
#ifdef TEXTURE_BLEND
layout(binding = 1) uniform sampler2D BlendMap;
#endif
#ifdef REFRACTION
layout(binding = 2) uniform sampler2D RefractionMap;
layout(location = 8) uniform vec4 RefractionStrength = vec4(0.0, 0.0, 0.0, 0.0);
#endif
#ifdef FOG
layout(location = 41) uniform vec4 FogColor = vec4(0.0, 0.0, 0.0, 0.0);
layout(location = 57) uniform vec4 FogLimit = vec4(1.0, 1.0, 0.0, 0.0);
in float fogAmount;
#endif
in vec4 color;
in vec2 texCoord;
in vec2 maskCoord;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec4 sprite = texture(DiffuseMap, texCoord);
    vec4 c = color;
#ifdef TEXTURE_NO_RGB
    c.a *= sprite.a;
#else
    c *= sprite;
#endif
#ifdef TEXTURE_BLEND
    c.a *= texture(BlendMap, maskCoord).a;
#endif
#ifdef REFRACTION
    vec2 direction = texture(RefractionMap, texCoord).rg * 2.0 - 1.0;
    outColor = vec4(direction * RefractionStrength.xy, 0.0, c.a);
#else
#ifdef HDR
    c.rgb = pow(c.rgb, vec3(2.2));
#endif
#ifdef FOG
    c.rgb = mix(c.rgb, FogColor.rgb, min(fogAmount, 1.0 - FogLimit.x));
#endif
    outColor = c;
#endif
}
#endif
