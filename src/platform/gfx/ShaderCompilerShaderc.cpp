// The shader compiler over libshaderc: preprocessing, the constant table, and the SPIR-V check.
#include <shaderc/shaderc.h>

#include <cstring>
#include <string>

#include "platform/gfx/ShaderBlob.h"
#include "platform/gfx/ShaderCompiler.h"
#include "platform/gfx/ShaderDeclarations.h"

namespace gfx {
namespace ShaderCompilerShadercLocal {

// What shaderc holds between an include's resolve and its release.
struct IncludeRecord {
    // Its pointers lead into the strings below or the callee's block, so the record stays at one
    // heap address until ReleaseInclude deletes it.
    shaderc_include_result result;
    std::string name;
    std::string message;
    const void* data = nullptr;
};

// Called by shaderc for each include while preprocessing. It opens the file through the caller's
// IShaderInclude and hands ownership of the record to ReleaseInclude by way of user_data.
shaderc_include_result* ResolveInclude(void* userData, const char* requested, int type, const char*, size_t) {
    auto* include = static_cast<IShaderInclude*>(userData);
    auto* record = new IncludeRecord();
    std::memset(&record->result, 0, sizeof(record->result));
    uint32_t bytes = 0;
    if (include &&
        include->Open(type == shaderc_include_type_standard ? 1 : 0, requested, nullptr, &record->data, &bytes)) {
        record->name = requested;
        // A successful Open that gives a null block counts as an empty file, whatever size it
        // reported.
        record->result.content = record->data ? static_cast<const char*>(record->data) : "";
        record->result.content_length = record->data ? bytes : 0;
    } else {
        // The name stays empty on this path, and the content carries the error text in place of a
        // file.
        record->message = std::string("cannot open include \"") + requested + "\"";
        record->result.content = record->message.c_str();
        record->result.content_length = record->message.size();
    }
    // An empty source name is shaderc's mark of a failed include.
    record->result.source_name = record->name.c_str();
    record->result.source_name_length = record->name.size();
    record->result.user_data = record;
    return &record->result;
}

void ReleaseInclude(void* userData, shaderc_include_result* result) {
    auto* record = static_cast<IncludeRecord*>(result->user_data);
    auto* include = static_cast<IShaderInclude*>(userData);
    // The name is set only after Open succeeded, so a failed include never reaches Close.
    if (include && !record->name.empty()) {
        include->Close(record->data);
    }
    delete record;
}

// The GL drivers know neither the include extension nor file names in #line: both lines go.
// Whether a line of the source is a "#version" directive.
bool HasVersionDirective(const char* source, size_t length) {
    const char* end = source + length;
    for (const char* p = source; p < end;) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        if (p < end && *p == '#') {
            ++p;
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
            // The length test keeps memcmp inside a source that need not end with a zero. Blanks
            // around the # are allowed, so "  # version 450" matches, while "// #version 450" does
            // not.
            if (size_t(end - p) >= 7 && std::memcmp(p, "version", 7) == 0) return true;
        }
        while (p < end && *p != '\n') ++p;
        ++p;
    }
    return false;
}

// Copies the text line by line, leaving out #line directives and the include extension; other
// #extension lines are kept.
std::string StripIncludeMarks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t eol = text.find('\n', i);
        // One past the newline, so a dropped line takes its newline with it. A last line without a
        // newline ends at the text's size, which also ends the loop.
        eol = eol == std::string::npos ? text.size() : eol + 1;
        size_t first = i;
        while (first < eol && (text[first] == ' ' || text[first] == '\t')) {
            ++first;
        }
        // find searches to the end of the text, so a hit counts only when it lies before eol. A
        // miss gives npos, the largest value, and fails the same test.
        const bool drop =
            text.compare(first, 5, "#line") == 0 ||
            (text.compare(first, 10, "#extension") == 0 && text.find("GL_GOOGLE_include_directive", first) < eol);
        if (!drop) {
            out.append(text, i, eol - i);
        }
        i = eol;
    }
    return out;
}

// Holds one shaderc handle for all calls; options, results and texts are local to each Compile, so
// concurrent calls share nothing else.
class ShadercCompiler final : public IShaderCompiler {
public:
    ShadercCompiler() : m_compiler(shaderc_compiler_initialize()) {}
    ~ShadercCompiler() override {
        if (m_compiler) {
            shaderc_compiler_release(m_compiler);
        }
    }

    // Runs shaderc twice: first to expand includes and macros into plain text, then to compile the
    // text rewritten by ScanShaderDeclarations. byteCode is written only after both passes
    // succeed.
    bool Compile(const char* source, size_t length, const ShaderMacro* macros, IShaderInclude* include,
                 const char* entryPoint, const char* profile, uint32_t, std::vector<uint8_t>* byteCode,
                 std::string* errors) override {
        if (!m_compiler || !source || !entryPoint || !profile || !byteCode) {
            return Fail(errors, "the compiler is not available");
        }
        uint32_t stage = 0;
        shaderc_shader_kind kind;
        // Only the first two letters choose the stage, so "vs_3_0" and "vs_main" both mean vertex.
        if (profile[0] == 'v' && profile[1] == 's') {
            stage = SHADER_VERTEX;
            kind = shaderc_vertex_shader;
        } else if (profile[0] == 'p' && profile[1] == 's') {
            stage = SHADER_PIXEL;
            kind = shaderc_fragment_shader;
        } else {
            return Fail(errors, std::string("unknown profile ") + profile);
        }

        // Without "#version" the library takes version 110 and prints its whole built-in table to stdout. Our
        // shaders are 450 core; "#line 1" keeps the preprocessor's error lines those of the file.
        std::string versioned;
        if (!ShaderCompilerShadercLocal::HasVersionDirective(source, length)) {
            // source is pointed into versioned, which is declared outside this block so that it
            // lives through the preprocessing call.
            versioned = "#version 450 core\n#line 1\n" + std::string(source, length);
            source = versioned.c_str();
            length = versioned.size();
        }

        shaderc_compile_options_t options = shaderc_compile_options_initialize();
        // A null list means no defines, and a null value defines the name as empty.
        for (const ShaderMacro* m = macros; m && m->name; ++m) {
            if (m->name[0] == '\0') {
                continue;
            }
            const char* value = m->value ? m->value : "";
            shaderc_compile_options_add_macro_definition(options, m->name, std::strlen(m->name), value,
                                                         std::strlen(value));
        }
        const char* stageMacro = stage == SHADER_VERTEX ? "VERTEX_SHADER" : "PIXEL_SHADER";
        shaderc_compile_options_add_macro_definition(options, stageMacro, std::strlen(stageMacro), "1", 1);
        // With the entry point "vs_main", the macro turns void vs_main() into void main(), the
        // name both shaderc calls ask for.
        if (std::strcmp(entryPoint, "main") != 0) {
            shaderc_compile_options_add_macro_definition(options, entryPoint, std::strlen(entryPoint), "main", 4);
        }
        // include comes back as userData in both callbacks. It may be null, and then every include
        // fails with a message.
        shaderc_compile_options_set_include_callbacks(options, ResolveInclude, ReleaseInclude, include);
        shaderc_compile_options_set_target_env(options, shaderc_target_env_opengl, shaderc_env_version_opengl_4_5);

        shaderc_compilation_result_t preprocessed =
            shaderc_compile_into_preprocessed_text(m_compiler, source, length, kind, "shader", "main", options);
        shaderc_compile_options_release(options);
        if (shaderc_result_get_compilation_status(preprocessed) != shaderc_compilation_status_success) {
            // The message belongs to the result, so it is copied before the release.
            const std::string message = shaderc_result_get_error_message(preprocessed);
            shaderc_result_release(preprocessed);
            return Fail(errors, message);
        }
        const std::string text = StripIncludeMarks(
            std::string(shaderc_result_get_bytes(preprocessed), shaderc_result_get_length(preprocessed)));
        shaderc_result_release(preprocessed);

        ShaderBlob blob;
        blob.stage = stage;
        // The scan fills both the constant table and the final text, and is given errors itself,
        // hence the plain return.
        if (!ScanShaderDeclarations(text, stage, blob.constants, blob.glsl, errors)) {
            return false;
        }

        // These options need no macros or include callbacks, because the first pass has already
        // expanded them.
        shaderc_compile_options_t check = shaderc_compile_options_initialize();
        shaderc_compile_options_set_target_env(check, shaderc_target_env_opengl, shaderc_env_version_opengl_4_5);
        // Stages meet by name in GL, as the shipped sources are written; SPIR-V wants locations.
        shaderc_compile_options_set_auto_map_locations(check, true);
        // Compiles blob.glsl, not the preprocessed text, so the check covers exactly what the blob
        // carries. The SPIR-V is dropped; only the status and messages are used.
        shaderc_compilation_result_t spirv =
            shaderc_compile_into_spv(m_compiler, blob.glsl.c_str(), blob.glsl.size(), kind, "shader", "main", check);
        shaderc_compile_options_release(check);
        const bool compiled = shaderc_result_get_compilation_status(spirv) == shaderc_compilation_status_success;
        if (!compiled) {
            const std::string message = shaderc_result_get_error_message(spirv);
            shaderc_result_release(spirv);
            return Fail(errors, message);
        }
        shaderc_result_release(spirv);

        *byteCode = WriteShaderBlob(blob);
        // WriteShaderBlob gives an empty result only for a name over 65535 bytes, which is why the
        // message can be this specific.
        if (byteCode->empty()) {
            return Fail(errors, "a constant name is too long");
        }
        return true;
    }

private:
    // Appends, so text already in errors is kept, and returns false so that callers can return its
    // result directly.
    static bool Fail(std::string* errors, const std::string& message) {
        if (errors) {
            *errors += message;
        }
        return false;
    }

    shaderc_compiler_t m_compiler;
};

}  // namespace ShaderCompilerShadercLocal

IShaderCompiler* GetShaderCompiler() {
    // The language makes this initialisation run once even when several threads call first. The
    // object is never deleted, so the pointer stays valid while other statics are destroyed at
    // exit.
    static ShaderCompilerShadercLocal::ShadercCompiler* compiler = new ShaderCompilerShadercLocal::ShadercCompiler();
    return compiler;
}

}  // namespace gfx
