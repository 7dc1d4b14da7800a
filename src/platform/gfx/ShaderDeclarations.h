// The register declarations of a preprocessed GLSL stage: read into a constant table, rewritten for the device.
#pragma once

// A shader names the constants the renderer sets with ordinary GLSL declarations at global scope:
//   layout(location = 20) uniform vec4 FogColor = vec4(0.5, 0.5, 0.5, 1.0);   float register c20 (default)
//   layout(location = 0) uniform mat4 WorldViewProjection;                    c0..c3
//   layout(location = 3) uniform bool UseFog = true;                          bool register b3
//   layout(binding = 2) uniform sampler2D DiffuseMap;                         sampler stage 2
// The location of a float, vector or matrix is its first float4 register; its default, when written, is a
// literal or a constructor of literals. The devices have no loose uniforms: float constants are rewritten into
// macros reading the stage's register block (VertexAttributes.h), bool and int constants into GLSL constants
// of their default (the device has no bool or int registers), samplers stay as written. Uniform blocks are left
// alone and are not in the table.
#include <string>
#include <vector>

#include "platform/gfx/ShaderBlob.h"

namespace gfx {

// Names of the register arrays the rewritten text reads, and the block declarations that define them.
constexpr const char* kVertexRegisterArray = "iq_VertexRegisters";
constexpr const char* kPixelRegisterArray = "iq_PixelRegisters";

// Reads the declarations of the text (one stage, after preprocessing) into constants, in text order, and
// writes the text the devices compile into rewritten: the register block of the stage after the #version line,
// each float constant as a #define, each bool or int constant as a const. False with a message in errors
// (when given) for a declaration it cannot map: a constant or sampler without a register, an array, an
// unknown type, a default that is not made of literals, or registers past the 256 of the block.
bool ScanShaderDeclarations(const std::string& text, uint32_t stage, std::vector<ShaderConstant>& constants,
                            std::string& rewritten, std::string* errors);

}  // namespace gfx
