// The engine's shader byte code: a small blob of a stage, its constant table and its GLSL text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Layout, little-endian, no padding:
//   u32 magic 0x48535149 ("IQSH"), u32 version 1, u32 stage (0 vertex, 1 pixel), u32 constant count,
//   per constant: u16 name length, name bytes (no zero), u8 register set, u16 register index,
//                 u16 register count, u8 has-default, then 4 x f32 default when has-default is 1,
//   u32 text length, GLSL 4.50 core text (no zero).
// Blobs come from a user-writable cache, so the reader checks every length against the bytes it has and
// refuses anything else; a device given bytes that do not read fails the creation cleanly.
namespace gfx {

constexpr uint32_t kShaderBlobMagic = 0x48535149u;
constexpr uint32_t kShaderBlobVersion = 1;

enum EShaderStage : uint32_t { SHADER_VERTEX = 0, SHADER_PIXEL = 1 };
enum ERegisterSet : uint8_t { REGSET_BOOL = 0, REGSET_INT4 = 1, REGSET_FLOAT4 = 2, REGSET_SAMPLER = 3 };

struct ShaderConstant {
    std::string name;
    uint8_t registerSet = REGSET_FLOAT4;
    uint16_t registerIndex = 0;
    uint16_t registerCount = 1;
    bool hasDefault = false;
    float defaultValue[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct ShaderBlob {
    uint32_t stage = SHADER_VERTEX;
    std::vector<ShaderConstant> constants;
    std::string glsl;
};

// Reads a whole blob; false (out unspecified) for anything that is not exactly one well-formed blob.
bool ReadShaderBlob(const void* data, size_t size, ShaderBlob& out);
// Reads only the constant table (and the stage); false as above.
bool ReadConstantTable(const void* data, size_t size, std::vector<ShaderConstant>& out, uint32_t* stage = nullptr);
// The bytes of a blob; names longer than 65535 bytes are refused (empty result).
std::vector<uint8_t> WriteShaderBlob(const ShaderBlob& blob);

}  // namespace gfx
