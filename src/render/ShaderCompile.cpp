// Compiling a shader permutation: the source, the macro list, both stages, and the include reader.
#include <cstring>
#include <string>
#include <vector>

#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "render/ShaderRes.h"

namespace ShaderCompileLocal {

// Reads a whole file of data/shaders into a block of the tagged allocator; null for a missing or empty file.
void* ReadShaderFile(const String& path, uint32_t* bytes) {
    *bytes = 0;
    if (!g_fileSystem) {
        return nullptr;
    }
    Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(path);
    if (!reader || !reader->file->IsOpen()) {
        return nullptr;
    }
    const int size = reader->file->GetSize();
    if (size <= 0) {
        return nullptr;
    }
    void* block = g_memoryManager->Alloc(uint32_t(size), MEMTAG_RENDER);
    if (!block) {
        return nullptr;
    }
    // A short read counts as a failure. The block is freed here because the caller gets only null,
    // and the byte count, set after this test, stays 0.
    if (reader->file->Read(block, size) != size) {
        g_memoryManager->Free(block);
        return nullptr;
    }
    *bytes = uint32_t(size);
    // The block passes to the caller, who must free it through g_memoryManager. It holds the bare
    // file bytes without a terminating zero, so the length has to travel with it.
    return block;
}

// Compiles one entry point into a vector and copies the result to the tagged array. If the
// compiler fails, out is left as it was and the messages are in errors.
bool CompileStage(const char* source, uint32_t length, const gfx::ShaderMacro* macros, const char* entryPoint,
                  const char* profile, TDynArray<uint8_t, TaggedAllocator<MEMTAG_RESOURCE>>& out, std::string* errors) {
    CShaderIncludeReader includes;
    std::vector<uint8_t> code;
    if (!gfx::GetShaderCompiler()->Compile(source, length, macros, &includes, entryPoint, profile, 0, &code, errors)) {
        return false;
    }
    if (!out.Resize(uint32_t(code.size()))) {
        return false;
    }
    std::memcpy(out.Data(), code.data(), code.size());
    return true;
}

}  // namespace ShaderCompileLocal

// Builds the macro list from defines and the caps mode, then compiles the same source twice, as
// pixel and as vertex shader. The pair is complete only when the result is true: after a failed
// vertex stage psData is already filled. errors may be null.
bool CShaderRes::Compile(ShaderByteCodePair& out, std::string* errors) {
    using namespace ShaderCompileLocal;
    uint32_t length = 0;
    void* source = ReadShaderFile(String::Format("data/shaders/%s.glsl", name.c_str()), &length);
    if (!source) {
        if (errors) {
            *errors += std::string("no source data/shaders/") + name.c_str() + ".glsl";
        }
        return false;
    }

    // Names and values live here for the compiler's two calls; the list ends with a null name.
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (uint32_t i = 0; i < defines.Count() && names.size() < kMaxMacros; ++i) {
        const std::string define = defines[i].c_str();
        const size_t equals = define.find('=');
        // "COUNT=4" gives the name COUNT and the value 4, and "FOG" alone gives FOG and 1. Only
        // the first "=" splits, so "A=B=C" gives A the value "B=C".
        names.push_back(define.substr(0, equals));
        values.push_back(equals == std::string::npos ? "1" : define.substr(equals + 1));
    }
    const uint32_t mode = GetShaderCapsMode();
    if (mode != 0 && names.size() < kMaxMacros) {
        names.push_back(GetShaderCapsDefine(mode));
        values.push_back("1");
    }
    // Built only after both string lists are final: the macros hold bare pointers into those
    // strings, and another push_back could move them.
    std::vector<gfx::ShaderMacro> macros;
    for (size_t i = 0; i < names.size(); ++i) {
        macros.push_back({names[i].c_str(), values[i].c_str()});
    }
    macros.push_back({nullptr, nullptr});

    const char* text = static_cast<const char*>(source);
    const bool compiled = CompileStage(text, length, macros.data(), "ps_main", "ps_3_0", out.psData, errors) &&
                          CompileStage(text, length, macros.data(), "vs_main", "vs_3_0", out.vsData, errors);
    // Freed once here for either outcome, after the second stage has finished with the text.
    g_memoryManager->Free(source);
    return compiled;
}

// Resolves the name from data/shaders whatever file asks for it, since the other parameters are
// ignored; a nested include is therefore not relative to its parent. The block handed out stays
// allocated until Close.
bool CShaderIncludeReader::Open(uint32_t, const char* fileName, const void*, const void** data, uint32_t* bytes) {
    *data = nullptr;
    *bytes = 0;
    // Includes stay inside the shader folder.
    const std::string requested = fileName ? fileName : "";
    // The test for ".." covers the whole name, so "../a.glsl" is refused, and so is a plain name
    // such as "a..b.glsl".
    if (requested.empty() || CFileSystem::IsAbsolutePath(String(fileName)) || requested[0] == '\\' ||
        requested.find("..") != std::string::npos) {
        return false;
    }
    const String path = String::Format("data/shaders/%s", fileName);
    // Checked separately because ReadShaderFile returns null for a missing file and for an empty
    // one alike, and only the missing one is an error.
    if (!g_fileSystem || !g_fileSystem->FileExists(path)) {
        return false;
    }
    // An empty file opens as no block and no bytes.
    *data = ShaderCompileLocal::ReadShaderFile(path, bytes);
    return true;
}

void CShaderIncludeReader::Close(const void* data) { g_memoryManager->Free(const_cast<void*>(data)); }
