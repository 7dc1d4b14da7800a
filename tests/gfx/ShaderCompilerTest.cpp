// The GLSL shader compiler: register declarations, defines, includes, stages and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/ShaderBlob.h"
#include "platform/gfx/ShaderCompiler.h"
#include "platform/gfx/ShaderDeclarations.h"

namespace ShaderCompilerTestLocal {

// Includes from a table of names; counts opens and closes.
class TableInclude : public gfx::IShaderInclude {
public:
    // Keyed by the exact name written between the quotes of the #include line. Open hands out
    // pointers into these strings, so an entry must not be changed or erased while a compile is
    // using it.
    std::map<std::string, std::string> files;
    int opens = 0;
    int closes = 0;
    // Lends the caller the map's own bytes without copying them. An unknown name returns false
    // before the counter moves, so opens counts just the successful calls, which are the ones a
    // Close is owed for.
    bool Open(uint32_t, const char* fileName, const void*, const void** data, uint32_t* bytes) override {
        auto it = files.find(fileName);
        if (it == files.end()) {
            return false;
        }
        ++opens;
        *data = it->second.data();
        *bytes = uint32_t(it->second.size());
        return true;
    }
    // Open allocates nothing, so the pointer is ignored and only the call is counted.
    void Close(const void*) override { ++closes; }
};

// The result of one compile. The blob is parsed only when ok is true; after a failure it keeps its
// default contents and errors holds what the compiler reported.
struct Compiled {
    bool ok = false;
    gfx::ShaderBlob blob;
    std::string errors;
};

// Compiles one stage with the entry point picked by the first letter of the profile: "vs_3_0" asks
// for vs_main, and every other profile, "gs_3_0" included, asks for ps_main. The macros are taken
// by value because the terminator is appended to them.
Compiled CompileStage(const std::string& source, const char* profile, std::vector<gfx::ShaderMacro> macros = {},
                      gfx::IShaderInclude* include = nullptr) {
    // The compiler receives a bare pointer with no count, so this null pair is what ends the list.
    // It must stay the last entry.
    macros.push_back({nullptr, nullptr});
    Compiled out;
    std::vector<uint8_t> code;
    const char* entry = profile[0] == 'v' ? "vs_main" : "ps_main";
    out.ok = gfx::GetShaderCompiler()->Compile(source.data(), source.size(), macros.data(), include, entry, profile, 0,
                                               &code, &out.errors);
    if (out.ok) {
        EXPECT_TRUE(gfx::ReadShaderBlob(code.data(), code.size(), out.blob)) << "the output is a device blob";
    }
    return out;
}

// Returns a pointer into the blob's own vector, so it is good only while that blob lives. A null
// result means the constant is not in the table, which some tests expect.
const gfx::ShaderConstant* FindConstant(const gfx::ShaderBlob& blob, const std::string& name) {
    for (const gfx::ShaderConstant& c : blob.constants) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// Both stages in one text, each behind its own guard. No test passes VERTEX_SHADER or PIXEL_SHADER
// as a macro, so the right half appears only if the compiler defines the guard from the profile.
const char* kTwoStages = R"(#version 450 core
#ifdef VERTEX_SHADER
layout(location = 0) uniform mat4 ViewProjection;
layout(location = 0) in vec3 inPosition;
void vs_main() { gl_Position = vec4(inPosition, 1.0) * ViewProjection; }
#endif
#ifdef PIXEL_SHADER
layout(location = 8) uniform vec4 Tint = vec4(0.5, 0.25, 1.0, 2.0);
#ifdef FOG
layout(location = 9) uniform vec3 FogColor = vec3(0.5);
#endif
layout(binding = 3) uniform sampler2D Diffuse;
layout(location = 0) out vec4 outColor;
void ps_main() {
    outColor = texture(Diffuse, vec2(0.5)) * Tint;
#ifdef FOG
    outColor.rgb += FogColor;
#endif
}
#endif
)";

}  // namespace ShaderCompilerTestLocal

TEST(ShaderDeclarationsTest, DeclarationsBecomeTableEntriesAndRegisterReads) {
    // One declaration of each supported kind, plus two things the scan has to step over: a uniform
    // block and a function body with nested braces. Offset stands after that body to show that
    // scanning goes on behind it.
    const std::string text =
        "#version 450 core\n"
        "layout(location = 8) uniform vec4 Tint = vec4(1, -2.5, 3e1, 4.0f);\n"
        "layout(location = 10) uniform float Scale = 0.5;\n"
        "layout(location = 12) uniform mat4 World;\n"
        "layout(location = 3) uniform bool UseFog = true;\n"
        "layout(location = 4) uniform ivec2 Counts = ivec2(2, 3);\n"
        "layout(binding = 7) uniform sampler2D Diffuse;\n"
        "layout(std140, binding = 2) uniform Block { vec4 x; };\n"
        "void f() { if (true) { } }\n"
        "layout(location = 11) uniform vec2 Offset = vec2(2.0);\n";
    std::vector<gfx::ShaderConstant> constants;
    std::string rewritten, errors;
    ASSERT_TRUE(gfx::ScanShaderDeclarations(text, gfx::SHADER_PIXEL, constants, rewritten, &errors)) << errors;
    // The text has eight layout declarations; the block is left out, which gives seven. The loop
    // below indexes up to 6, so a wrong size has to stop the test here.
    ASSERT_EQ(constants.size(), 7u) << "the uniform block is not a register";
    struct Row {
        const char* name;
        uint8_t set;
        uint16_t index;
        uint16_t count;
        bool hasDefault;
        float d[4];
    };
    // Defaults are compared as four floats whatever the type: 3e1 reads as 30, true as 1, ivec2(2,
    // 3) as 2 and 3, and the single argument of vec2(2.0) fills both components. Components the
    // type does not have stay 0. The mat4 is the one entry that takes four registers, 12 to 15.
    const Row rows[] = {{"Tint", gfx::REGSET_FLOAT4, 8, 1, true, {1.0f, -2.5f, 30.0f, 4.0f}},
                        {"Scale", gfx::REGSET_FLOAT4, 10, 1, true, {0.5f, 0, 0, 0}},
                        {"World", gfx::REGSET_FLOAT4, 12, 4, false, {0, 0, 0, 0}},
                        {"UseFog", gfx::REGSET_BOOL, 3, 1, true, {1.0f, 0, 0, 0}},
                        {"Counts", gfx::REGSET_INT4, 4, 1, true, {2.0f, 3.0f, 0, 0}},
                        {"Diffuse", gfx::REGSET_SAMPLER, 7, 1, false, {0, 0, 0, 0}},
                        {"Offset", gfx::REGSET_FLOAT4, 11, 1, true, {2.0f, 2.0f, 0, 0}}};
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(constants[i].name, rows[i].name) << "text order";
        EXPECT_EQ(constants[i].registerSet, rows[i].set);
        EXPECT_EQ(constants[i].registerIndex, rows[i].index);
        EXPECT_EQ(constants[i].registerCount, rows[i].count);
        EXPECT_EQ(constants[i].hasDefault, rows[i].hasDefault);
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(constants[i].defaultValue[c], rows[i].d[c]);
        }
    }
    // Float uniforms turn into macros over a register array, cut down to their width: .x for a
    // float, .xy for a vec2. Bool and int uniforms become constants with their default, and the
    // sampler loses its layout. The last string wants a block at binding 1 directly after the
    // version line, where the source has Tint, so the scan must insert it; the source's own block
    // is at binding 2.
    for (const char* expected :
         {"#define Tint (iq_PixelRegisters[8])", "#define Scale (iq_PixelRegisters[10].x)",
          "#define World mat4(iq_PixelRegisters[12], iq_PixelRegisters[13], iq_PixelRegisters[14], "
          "iq_PixelRegisters[15])",
          "const bool UseFog = true;", "const ivec2 Counts = ivec2(2, 3);", "uniform sampler2D Diffuse;",
          "#define Offset (iq_PixelRegisters[11].xy)", "#version 450 core\nlayout(std140, binding = 1) uniform "}) {
        EXPECT_NE(rewritten.find(expected), std::string::npos) << expected << "\n" << rewritten;
    }
}

TEST(ShaderDeclarationsTest, UnmappableDeclarationsFailWithAMessage) {
    const struct {
        // Each declaration is scanned alone, so a failure can only come from it. The mat4 at
        // location 254, for example, would need registers 254 to 257, and the last one is 255.
        const char* declaration;
        const char* message;
    } cases[] = {
        {"uniform vec4 Loose;", "has no register"},
        {"layout(binding = 2) uniform vec4 Bound;", "has no register"},
        {"uniform sampler2D Unbound;", "has no stage"},
        {"layout(location = 8) uniform vec4 Many[4];", "arrays"},
        {"layout(location = 8) uniform vec4 Computed = vec4(sin(1.0));", "literals"},
        {"layout(location = 254) uniform mat4 Late;", "past c255"},
        {"layout(location = 8) uniform mat4 M = mat4(1.0);", "matrix"},
        {"layout(location = 8) uniform dvec4 Double;", "cannot be a register"},
    };
    for (const auto& c : cases) {
        // Fresh outputs for each case, so that a message left by an earlier one cannot satisfy the
        // search below.
        std::vector<gfx::ShaderConstant> constants;
        std::string rewritten, errors;
        EXPECT_FALSE(gfx::ScanShaderDeclarations(std::string("#version 450 core\n") + c.declaration + "\n",
                                                 gfx::SHADER_VERTEX, constants, rewritten, &errors))
            << c.declaration;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.declaration << ": " << errors;
    }
}

TEST(ShaderCompilerTest, StagesCompileWithTheirConstantsIntoDeviceBlobs) {
    using namespace ShaderCompilerTestLocal;
    const Compiled vs = CompileStage(kTwoStages, "vs_3_0");
    ASSERT_TRUE(vs.ok) << vs.errors;
    EXPECT_EQ(vs.blob.stage, uint32_t(gfx::SHADER_VERTEX));
    // Only ViewProjection is expected: Tint sits behind the pixel guard and must not leak into the
    // vertex stage's table.
    ASSERT_EQ(vs.blob.constants.size(), 1u);
    EXPECT_EQ(vs.blob.constants[0].registerCount, 4u);
    EXPECT_NE(vs.blob.glsl.find("void main()"), std::string::npos) << "the entry point is main: " << vs.blob.glsl;

    const Compiled ps = CompileStage(kTwoStages, "ps_3_0");
    ASSERT_TRUE(ps.ok) << ps.errors;
    EXPECT_EQ(ps.blob.stage, uint32_t(gfx::SHADER_PIXEL));
    EXPECT_NE(FindConstant(ps.blob, "Tint"), nullptr);
    EXPECT_EQ(FindConstant(ps.blob, "FogColor"), nullptr) << "declared only under FOG";
    // Neither line directives nor the include extension may be left over in the GLSL that the blob
    // carries.
    EXPECT_EQ(ps.blob.glsl.find("#line"), std::string::npos);
    EXPECT_EQ(ps.blob.glsl.find("GL_GOOGLE_include_directive"), std::string::npos);

    // The same text with FOG defined gains FogColor at register 9, so the constant table has to be
    // built from the preprocessed source and not from the raw text.
    const Compiled fog = CompileStage(kTwoStages, "ps_3_0", {{"FOG", "1"}});
    ASSERT_TRUE(fog.ok) << fog.errors;
    const gfx::ShaderConstant* fogColor = FindConstant(fog.blob, "FogColor");
    ASSERT_NE(fogColor, nullptr);
    EXPECT_EQ(fogColor->registerIndex, 9u);
}

TEST(ShaderCompilerTest, DefinesReachThePreprocessorAndEmptyNamesAreSkipped) {
    using namespace ShaderCompilerTestLocal;
    // The source checks itself: unless both macros arrive with the value expected and the pixel
    // guard is defined, the #error line stops the compile.
    const std::string source =
        "#version 450 core\n"
        "#if DOF_SAMPLE_COUNT != 4 || WEAPON != 1 || !defined(PIXEL_SHADER)\n"
        "#error defines\n#endif\n"
        "layout(location = 0) out vec4 o;\nvoid ps_main() { o = vec4(DOF_SAMPLE_COUNT); }\n";
    // The empty name stands between the two real macros on purpose. If it ended the list instead
    // of being skipped, WEAPON would not be defined and the compile would fail.
    const Compiled ok = CompileStage(source, "ps_3_0", {{"DOF_SAMPLE_COUNT", "4"}, {"", "1"}, {"WEAPON", "1"}});
    EXPECT_TRUE(ok.ok) << ok.errors;
    const Compiled missing = CompileStage(source, "ps_3_0", {{"WEAPON", "1"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.errors.find("defines"), std::string::npos) << missing.errors;
}

TEST(ShaderCompilerTest, IncludesGoThroughTheCallbackAndAreReleased) {
    using namespace ShaderCompilerTestLocal;
    TableInclude include;
    // Shared is declared nowhere but in the included text, so finding it in the table shows that
    // declarations are collected after includes are expanded.
    include.files["shared.glsl"] = "layout(location = 20) uniform vec4 Shared = vec4(1.0, 2.0, 3.0, 4.0);\n";
    // An empty file is a successful open of zero bytes, which must not be taken for a missing one.
    include.files["empty.glsl"] = "";
    const std::string source =
        "#version 450 core\n#include \"shared.glsl\"\n#include \"empty.glsl\"\n"
        "layout(location = 0) out vec4 o;\nvoid ps_main() { o = Shared; }\n";
    const Compiled ps = CompileStage(source, "ps_3_0", {}, &include);
    ASSERT_TRUE(ps.ok) << ps.errors;
    EXPECT_NE(FindConstant(ps.blob, "Shared"), nullptr);
    // One open for shared.glsl and one for empty.glsl; the next line asks for a matching close for
    // both.
    EXPECT_EQ(include.opens, 2);
    EXPECT_EQ(include.closes, include.opens);

    // The name has to appear in the message, so that a failed include can be traced to the file it
    // asked for.
    const Compiled missing =
        CompileStage("#version 450 core\n#include \"absent.glsl\"\nvoid ps_main() {}\n", "ps_3_0", {}, &include);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.errors.find("absent.glsl"), std::string::npos) << missing.errors;
}

TEST(ShaderCompilerTest, InvalidSourcesAndProfilesFail) {
    using namespace ShaderCompilerTestLocal;
    const struct {
        const char* source;
        const char* profile;
    } cases[] = {
        {"#version 450 core\nvoid ps_main() { undefinedThing = 1; }\n", "ps_3_0"},
        {"#version 450 core\nvoid vs_main() { gl_FragDepth = 1.0; }\n", "vs_3_0"},
        {"#version 450 core\nvoid main() {}\n", "gs_3_0"},
        {"#version 450 core\nuniform vec4 NoRegister;\nvoid ps_main() {}\n", "ps_3_0"},
    };
    for (const auto& c : cases) {
        const Compiled out = CompileStage(c.source, c.profile);
        EXPECT_FALSE(out.ok) << c.source;
        // A failure without any text would leave the caller with nothing to show, so a message is
        // required as well as the false result.
        EXPECT_FALSE(out.errors.empty()) << c.source;
    }
}

// A source without "#version" is compiled as 450 core, prints nothing, and its preprocessor errors keep the
// file's lines.
TEST(ShaderCompilerTest, ASourceWithoutAVersionIsCompiledAs450Core) {
    using namespace ShaderCompilerTestLocal;
    // Cuts exactly the version line and its newline, so the text starts at the first #ifdef.
    const std::string body = std::string(kTwoStages).substr(std::strlen("#version 450 core\n"));
    // All three compiles run inside the capture and are checked after it ends; an expectation
    // failing in between would have its own output captured.
    testing::internal::CaptureStdout();
    const Compiled ps = CompileStage(body, "ps_3_0");
    const Compiled vs = CompileStage(body, "vs_3_0");
    const Compiled broken = CompileStage("// a comment\n\n#error stop here\nvoid ps_main() {}\n", "ps_3_0");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ps.ok) << ps.errors;
    EXPECT_TRUE(vs.ok) << vs.errors;
    EXPECT_NE(FindConstant(ps.blob, "Tint"), nullptr);
    EXPECT_NE(ps.blob.glsl.find("#version 450 core"), std::string::npos) << ps.blob.glsl;
    EXPECT_FALSE(broken.ok);
    EXPECT_NE(broken.errors.find(":3:"), std::string::npos) << broken.errors;
    EXPECT_EQ(printed, "");
}
