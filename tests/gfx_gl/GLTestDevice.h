// The fixture of the OpenGL device tests: an off-screen device, small shaders, quads and read-backs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/GLDevice.h"

namespace gfx_gl_test {

// The vertex every test draws: a position in pixels, a texture coordinate and a colour.
struct Vertex {
    float x, y, z;
    float u, v;
    uint32_t color;  // ARGB
};

// Pixels read back as ARGB words, row by row from the top.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Compares with tests/gfx_gl/golden/<name>.png (tolerance 2 per channel). IQ_UPDATE_GOLDEN=1 rewrites the
// golden; a mismatch writes <name>.actual.png to the working folder.
::testing::AssertionResult MatchesGolden(const Image& image, const std::string& name);

// The largest difference of one channel of two ARGB words.
int ChannelDifference(uint32_t a, uint32_t b);

std::vector<uint8_t> MakeShaderBlob(uint32_t stage, const std::string& glsl);

class GLDeviceTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 64;
    static constexpr uint32_t kHeight = 64;

    void SetUp() override;
    void TearDown() override;

    // The vertex shader with pixel positions (c0 maps them to clip space), and pixel shaders.
    gfx::IVertexShader* MakeVertexShader();
    gfx::IPixelShader* MakePixelShader(const std::string& body);
    gfx::IPixelShader* ColourShader();
    gfx::IPixelShader* TextureShader();
    // Binds the position/uv/colour declaration, the shaders, and c0 for a target of that size.
    void UseShaders(gfx::IPixelShader* pixel, uint32_t targetWidth = kWidth, uint32_t targetHeight = kHeight);
    // A quad from (x0, y0) to (x1, y1) as a fan through DrawPrimitiveUP.
    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.0f, float u0 = 0.0f,
                  float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f);
    Image ReadTarget(gfx::ISurface* target);
    Image ReadBackBuffer();
    gfx::ITexture* MakeTexture(uint32_t width, uint32_t height, uint32_t format, const void* bytes,
                               uint32_t bytesPerRow);
    // A 64x64 INTZ depth texture set as the depth target with a colourless (NULL format) target, its depth and
    // stencil cleared (depth to 1), and the back buffer's surfaces to set again once the depth is drawn.
    struct DepthTexturePass {
        gfx::ITexture* depth = nullptr;
        gfx::ISurface* back = nullptr;
        gfx::ISurface* backDepth = nullptr;
    };
    ::testing::AssertionResult BeginDepthTexturePass(DepthTexturePass& pass);

    gfx::GLSystem* m_system = nullptr;
    gfx::IDevice* m_device = nullptr;
    gfx::IVertexDeclaration* m_declaration = nullptr;
    gfx::IVertexShader* m_vertexShader = nullptr;
    gfx::IPixelShader* m_colourShader = nullptr;
    gfx::IPixelShader* m_textureShader = nullptr;
    std::vector<gfx::IObject*> m_owned;
};

}  // namespace gfx_gl_test
