// common.glsl: what every shader family shares: registers, vertex inputs and the position epilogue.
//
// A family is one file with both stages: its vertex code inside #ifdef VERTEX_SHADER with `void vs_main()`,
// its pixel code inside #ifdef PIXEL_SHADER with `void ps_main()`. It starts with #version 450 core and
// includes this file.
//
// Registers. A constant names its first float4 register as its location, and may give a default made of
// literals:  layout(location = 20) uniform vec4 Tint = vec4(1.0, 1.0, 1.0, 1.0);
// Float constants read the stage's 256 registers. The renderer sets vertex c0..c18 and c28.. and pixel
// c0..c7 and c29.. itself; render items set vertex c19..c27 and pixel c8..c28, and only those reach the
// shader object's constant maps. Matrices arrive transposed, one column per register, so a row vector times
// the matrix is the transform: vec4(p, 1.0) * ViewProjection.
//
// Samplers. layout(binding = stage) uniform sampler2D Name; stages 0..10 are the item's textures, and the
// family's .cfg file sets their address and filter modes and texture names, one [Name] block per sampler.
//
// Vertex inputs sit at the locations the devices bind a vertex declaration's elements to.
#define IN_POSITION 0
#define IN_BLENDWEIGHT 1
#define IN_BLENDINDICES 2
#define IN_NORMAL 3
#define IN_TEXCOORD0 4
#define IN_TEXCOORD1 5
#define IN_TEXCOORD2 6
#define IN_TEXCOORD3 7
#define IN_COLOR0 12
#define IN_COLOR1 13
#define IN_TANGENT 14
#define IN_BINORMAL 15

#ifdef VERTEX_SHADER
// c0..c3: the eye's view-projection, or the screen matrix of the 2-D passes.
layout(location = 0) uniform mat4 ViewProjection;

// The position epilogue: every vertex shader that draws in world or screen units ends with it.
void WritePosition(vec3 position) {
    gl_Position = vec4(position, 1.0) * ViewProjection;
}

// Screen-space draws give clip positions already.
void WriteClipPosition(vec3 position) {
    gl_Position = vec4(position, 1.0);
}
#endif
