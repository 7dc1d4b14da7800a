// The shipped GLSL families compiled by the shader compiler and drawn by the OpenGL device.
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "GLTestDevice.h"
#include "platform/gfx/ShaderCompiler.h"

namespace gfx_gl_test {
namespace ShippedShaderDrawLocal {

std::string ShaderFolder() { return std::string(IQ_TEST_DATA_DIR) + "/../../data/shaders/"; }

// Reads in binary so no byte is translated. A file that cannot be opened gives an empty string
// rather than an error, and the callers rely on that to notice a missing shader.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Includes straight from the game's shader folder.
class FolderInclude : public gfx::IShaderInclude {
public:
    bool Open(uint32_t, const char* fileName, const void*, const void** data, uint32_t* bytes) override {
        // The text is kept in the map because the compiler receives only a pointer into it and
        // reads it after Open returns. Map entries do not move when others are added, so a nested
        // include leaves the outer file's pointer valid.
        std::string& text = m_texts[fileName];
        text = ReadWhole(ShaderFolder() + fileName);
        *data = text.data();
        *bytes = uint32_t(text.size());
        // A missing file and an empty one look the same here, and both are reported as a failed
        // include.
        return !text.empty();
    }
    // Nothing to free: the strings belong to m_texts and live until the include object goes, after
    // the compile.
    void Close(const void*) override {}

private:
    std::map<std::string, std::string> m_texts;
};

// The macros are taken by value because the terminator is appended below, so the caller's list can
// be used again for the other stage.
std::vector<uint8_t> Compile(const char* family, std::vector<gfx::ShaderMacro> macros, bool pixel) {
    const std::string source = ReadWhole(ShaderFolder() + family + ".glsl");
    // The list is passed without a count, so this null pair marks its end and has to come last.
    macros.push_back({nullptr, nullptr});
    FolderInclude include;
    std::vector<uint8_t> code;
    std::string errors;
    // EXPECT is used since ASSERT cannot return from a function with a result. A failed compile is
    // recorded with the compiler's errors, and UseFamily goes on to create the shader from
    // whatever code was left.
    EXPECT_TRUE(gfx::GetShaderCompiler()->Compile(source.data(), source.size(), macros.data(), &include,
                                                  pixel ? "ps_main" : "vs_main", pixel ? "ps_3_0" : "vs_3_0", 0, &code,
                                                  &errors))
        << family << ": " << errors;
    return code;
}

}  // namespace ShippedShaderDrawLocal

class ShippedShaderDrawTest : public GLDeviceTest {
protected:
    // Binds the family's two stages; vertex c0..c3 map pixel positions to clip space, transposed.
    void UseFamily(const char* family, std::vector<gfx::ShaderMacro> macros = {}) {
        using namespace ShippedShaderDrawLocal;
        const std::vector<uint8_t> vs = Compile(family, macros, false);
        const std::vector<uint8_t> ps = Compile(family, macros, true);
        gfx::IVertexShader* vertex = nullptr;
        gfx::IPixelShader* pixelShader = nullptr;
        ASSERT_EQ(m_device->CreateVertexShader(vs.data(), vs.size(), &vertex), gfx::kOk);
        ASSERT_EQ(m_device->CreatePixelShader(ps.data(), ps.size(), &pixelShader), gfx::kOk);
        m_owned.push_back(vertex);
        m_owned.push_back(pixelShader);
        m_device->SetVertexDeclaration(m_declaration);
        m_device->SetVertexShader(vertex);
        m_device->SetPixelShader(pixelShader);
        // Each row of four is one constant, so clip x = 2x / kWidth - 1 and clip y = 1 - 2y /
        // kHeight. In a 64-pixel target, pixel 10 becomes -0.6875 in x and +0.6875 in y.
        const float screen[16] = {2.0f / kWidth, 0, 0, -1, 0, -2.0f / kHeight, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
        m_device->SetVertexShaderConstantF(0, screen, 4);
        // With culling off, the quad is drawn whichever way its corners wind once y is flipped.
        m_device->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    }
    void BindTexel(uint32_t argb) {
        gfx::ITexture* texture = MakeTexture(1, 1, gfx::FMT_A8R8G8B8, &argb, 4);
        ASSERT_NE(texture, nullptr);
        m_device->SetTexture(0, texture);
    }
};

TEST_F(ShippedShaderDrawTest, GenericDrawsTheFirstTexture) {
    m_device->Clear(gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    BindTexel(0xFF3080C0u);
    UseFamily("generic");
    DrawQuad(10.0f, 10.0f, 20.0f, 20.0f, 0xFFFFFFFFu);
    const Image image = ReadBackBuffer();
    // The quad covers 10 to 20 on both axes, so (15, 15) is inside it. The pixel at (25, 15) lies
    // to its right and must keep the clear colour exactly.
    EXPECT_LE(ChannelDifference(image.At(15, 15), 0xFF3080C0u), 1);
    EXPECT_EQ(image.At(25, 15), 0xFF000000u);
}

TEST_F(ShippedShaderDrawTest, FontFillTakesTheVertexColourAndTheOutlineIsBlack) {
    for (const char* family : {"font", "font_out"}) {
        SCOPED_TRACE(family);
        m_device->Clear(gfx::CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
        // Both families get the same black texel and the same green vertex colour, so only the
        // shader can make the results differ. The white clear colour matches neither result.
        BindTexel(0xFF000000u);
        UseFamily(family);
        DrawQuad(10.0f, 10.0f, 20.0f, 20.0f, 0xFF20C040u);
        const Image image = ReadBackBuffer();
        const uint32_t want = std::string(family) == "font" ? 0xFF20C040u : 0xFF000000u;
        EXPECT_LE(ChannelDifference(image.At(15, 15), want), 1);
        EXPECT_EQ(image.At(25, 15), 0xFFFFFFFFu);
    }
}

TEST_F(ShippedShaderDrawTest, VideoDrawsAnRgbFrameInClipSpace) {
    for (bool edge : {false, true}) {
        m_device->Clear(gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        BindTexel(0xFFC06020u);
        std::vector<gfx::ShaderMacro> macros = {{"RGB_INPUT", "1"}};
        if (edge) {
            macros.push_back({"TEX_EDGE", "1"});
        }
        UseFamily("video", macros);
        // These corners are already in clip space. If the shader applied the pixel matrix that
        // UseFamily loads, the quad would shrink into the top-left corner and miss the probe at
        // (10, 50).
        DrawQuad(-1.0f, -1.0f, 0.0f, 0.0f, 0xFFFFFFFFu);  // the lower-left quarter of the screen
        const Image image = ReadBackBuffer();
        EXPECT_LE(ChannelDifference(image.At(10, 50), 0xFFC06020u), 1) << "edge " << edge;
        EXPECT_EQ(image.At(50, 10), 0xFF000000u);
    }
}

}  // namespace gfx_gl_test
