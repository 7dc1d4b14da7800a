// gfx::IShaderCompiler: turns one stage of a GLSL source with defines into the devices' shader blob.
#pragma once

// A shader family is one GLSL file holding both stages. Compile preprocesses it for the stage the profile
// names ("vs_..." vertex, "ps_..." pixel) with the caller's defines plus VERTEX_SHADER or PIXEL_SHADER, and with
// the entry point defined as main, so the source writes `void vs_main()` and `void ps_main()` inside its
// stage's #ifdef. The preprocessed text gives the constant table (ShaderDeclarations.h); the rewritten text is
// compiled to SPIR-V as the check that it is valid GLSL, and goes into the blob the devices take.
//
// Threads: Compile may be called from any thread at the same time; includes are opened on the calling thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

// One define; a list ends with an entry whose name is null. An empty name is skipped.
struct ShaderMacro {
    const char* name;
    const char* value;
};

// The include callback: files named by #include "name" (type 0) or #include <name> (type 1).
class IShaderInclude {
public:
    virtual ~IShaderInclude() = default;
    // The whole file in a block the callee owns until Close; false when it cannot be opened.
    virtual bool Open(uint32_t includeType, const char* fileName, const void* parentData, const void** data,
                      uint32_t* bytes) = 0;
    virtual void Close(const void* data) = 0;
};

class IShaderCompiler {
public:
    virtual ~IShaderCompiler() = default;
    // The blob of the stage in byteCode; false with the compiler's messages in errors (when given).
    // flags is reserved (0).
    virtual bool Compile(const char* source, size_t length, const ShaderMacro* macros, IShaderInclude* include,
                         const char* entryPoint, const char* profile, uint32_t flags, std::vector<uint8_t>* byteCode,
                         std::string* errors) = 0;
};

// The process's compiler over libshaderc, made at the first call and kept for the run.
IShaderCompiler* GetShaderCompiler();

}  // namespace gfx
