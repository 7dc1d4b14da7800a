// The fixture of the OpenGL device tests and the golden image comparison.
#include "GLTestDevice.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../TestDataDir.h"
#include "platform/gfx/ShaderBlob.h"

namespace gfx_gl_test {
namespace GLTestDeviceLocal {

// Reads a PNG into 32-bit pixels through libpng's simplified interface. A file that cannot be
// opened or parsed leaves out untouched, while a failure during decoding leaves it sized but
// without a usable picture.
bool ReadPng(const std::string& path, Image& out) {
    png_image png;
    // libpng requires the structure to be zeroed and its version set before the first call.
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return false;
    }
    // The format is set between the two read calls, so libpng converts whatever the file holds to
    // 4 bytes per pixel, which is what makes one uint32_t per pixel the right buffer size.
    png.format = PNG_FORMAT_BGRA;  // little-endian ARGB words
    out.width = png.width;
    out.height = png.height;
    out.pixels.assign(size_t(png.width) * png.height, 0);
    // A row stride of 0 means tightly packed rows, matching the pixel vector.
    const bool ok = png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

// Writes with the same BGRA layout that ReadPng asks for, so an image written and read back keeps
// its channel order.
bool WritePng(const std::string& path, const Image& image) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

// c[0] turns pixel coordinates into clip space, with the scale in xy and the offset in zw;
// UseShaders fills it. Depth passes through unchanged with w at 1, so the z given to DrawQuad is
// the depth that gets tested and stored.
const char* kVertexShader = R"(#version 450 core
layout(location = 0) in vec3 inPosition;
layout(location = 4) in vec2 inUv;
layout(location = 5) in vec2 inOffset;
layout(location = 12) in vec4 inColour;
layout(std140, binding = 0) uniform VertexRegisters { vec4 c[256]; };
out vec2 uv;
out vec4 colour;
void main() {
    vec2 p = inPosition.xy + inOffset;
    gl_Position = vec4(p.x * c[0].x + c[0].z, p.y * c[0].y + c[0].w, inPosition.z, 1.0);
    uv = inUv;
    colour = inColour;
}
)";

}  // namespace GLTestDeviceLocal

// Returns the largest difference over the four 8-bit channels, not their sum: 0x40404040 against
// 0x403F4043 gives 3. Comparing per channel keeps a small change in alpha from looking like a huge
// one in the whole word.
int ChannelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Both bytes become int before the subtraction, as an unsigned result would wrap when b is
        // the larger.
        const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}

::testing::AssertionResult MatchesGolden(const Image& image, const std::string& name) {
    using namespace GLTestDeviceLocal;
    const std::string golden = std::string(IQ_TEST_DATA_DIR) + "/golden/" + name + ".png";
    // In update mode the image replaces the golden file and nothing is compared, so such a run
    // passes whatever was drawn.
    const char* update = std::getenv("IQ_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0) {
        if (!WritePng(golden, image)) {
            return ::testing::AssertionFailure() << "cannot write " << golden;
        }
        return ::testing::AssertionSuccess();
    }
    Image expected;
    if (!ReadPng(golden, expected)) {
        // The actual image goes to the working directory, so it can be looked at or compared
        // without touching the golden data.
        WritePng(name + ".actual.png", image);
        return ::testing::AssertionFailure() << "no golden image " << golden << " (IQ_UPDATE_GOLDEN=1 makes it)";
    }
    // Sizes have to agree before the loops, which use the same coordinates for both images.
    if (expected.width != image.width || expected.height != image.height) {
        WritePng(name + ".actual.png", image);
        return ::testing::AssertionFailure() << name << ": size " << image.width << "x" << image.height << ", golden "
                                             << expected.width << "x" << expected.height;
    }
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            // A difference of up to 2 per channel is accepted for rounding between drivers. The
            // first pixel beyond it ends the comparison, so the message names the topmost bad row
            // and its leftmost bad pixel.
            if (ChannelDifference(image.At(x, y), expected.At(x, y)) > 2) {
                WritePng(name + ".actual.png", image);
                char text[128];
                std::snprintf(text, sizeof(text), "%s: pixel (%u, %u) is %08X, golden %08X", name.c_str(), x, y,
                              image.At(x, y), expected.At(x, y));
                return ::testing::AssertionFailure() << text << "; actual image written to " << name << ".actual.png";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Packs GLSL text with its stage into the binary form that the device's shader creation calls
// take.
std::vector<uint8_t> MakeShaderBlob(uint32_t stage, const std::string& glsl) {
    gfx::ShaderBlob blob;
    blob.stage = stage;
    blob.glsl = glsl;
    return gfx::WriteShaderBlob(blob);
}

// Builds the device, vertex layout and shaders that the tests share and leaves a scene open, so a
// test can draw straight away.
void GLDeviceTest::SetUp() {
    m_system = new gfx::GLSystem();
    gfx::PresentParameters parameters;
    parameters.backBufferWidth = kWidth;
    parameters.backBufferHeight = kHeight;
    parameters.backBufferFormat = gfx::FMT_A8R8G8B8;
    parameters.enableAutoDepthStencil = true;
    parameters.autoDepthStencilFormat = gfx::FMT_D24S8;
    // The null window asks for an off-screen device, so these tests need no display.
    if (m_system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0x454, &parameters, &m_device) != gfx::kOk) {
        // Normally a machine without OpenGL 4.5 skips the tests. Setting IQ_REQUIRE_GL to 1 turns
        // the skip into a failure, so that missing coverage is not overlooked.
        const char* require = std::getenv("IQ_REQUIRE_GL");
        if (require && std::strcmp(require, "1") == 0) {
            FAIL() << "no OpenGL 4.5 device: " << m_system->GetLastError();
        }
        GTEST_SKIP() << "no OpenGL 4.5 device here: " << m_system->GetLastError();
    }
    // The offsets follow the Vertex structure: three floats end at byte 12, two more at 20, and
    // the packed colour takes the last 4 bytes. A change to Vertex has to be made here too.
    const gfx::VertexElement elements[] = {
        {0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
        {0, 12, gfx::DECLTYPE_FLOAT2, 0, gfx::DECLUSAGE_TEXCOORD, 0},
        {0, 20, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
        gfx::DeclEnd(),
    };
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &m_declaration), gfx::kOk);
    m_vertexShader = MakeVertexShader();
    // The body strings use names that MakePixelShader declares around them.
    m_colourShader = MakePixelShader("o0 = colour;");
    m_textureShader = MakePixelShader("o0 = texture(s0, uv);");
    ASSERT_NE(m_vertexShader, nullptr);
    ASSERT_EQ(m_device->BeginScene(), gfx::kOk);
}

// googletest runs this after a skipped or failed SetUp too, when some of the objects were not
// made.
void GLDeviceTest::TearDown() {
    // Resources go before the device that created them, and the system goes last. Anything in
    // m_owned must still have a reference that belongs to the fixture.
    for (gfx::IObject* o : m_owned) {
        o->Release();
    }
    gfx::SafeRelease(m_declaration);
    gfx::SafeRelease(m_vertexShader);
    gfx::SafeRelease(m_colourShader);
    gfx::SafeRelease(m_textureShader);
    gfx::SafeRelease(m_device);
    gfx::SafeRelease(m_system);
}

gfx::IVertexShader* GLDeviceTest::MakeVertexShader() {
    const std::vector<uint8_t> blob = MakeShaderBlob(gfx::SHADER_VERTEX, GLTestDeviceLocal::kVertexShader);
    gfx::IVertexShader* shader = nullptr;
    // The result code is dropped; a caller learns of a failure from the pointer, which starts out
    // null.
    m_device->CreateVertexShader(blob.data(), blob.size(), &shader);
    return shader;
}

// Wraps the body in a complete shader. It can use uv, colour, the 2D sampler s0 on unit 0 and the
// volume sampler s3 on unit 3, and should assign o0. The GLSL is not compiled here, so a non-null
// result does not mean the body is valid.
gfx::IPixelShader* GLDeviceTest::MakePixelShader(const std::string& body) {
    // The second output always gets the inverted vertex colour, which lets a test with two targets
    // tell them apart.
    const std::string text =
        "#version 450 core\n"
        "in vec2 uv;\nin vec4 colour;\n"
        "layout(binding = 0) uniform sampler2D s0;\n"
        "layout(binding = 3) uniform sampler3D s3;\n"
        "layout(location = 0) out vec4 o0;\nlayout(location = 1) out vec4 o1;\n"
        "void main() {\n    o1 = vec4(1.0) - colour;\n    " +
        body + "\n}\n";
    const std::vector<uint8_t> blob = MakeShaderBlob(gfx::SHADER_PIXEL, text);
    gfx::IPixelShader* shader = nullptr;
    m_device->CreatePixelShader(blob.data(), blob.size(), &shader);
    return shader;
}

// The fixture keeps the reference to both shared shaders and TearDown releases it, so callers must
// not release them or add them to m_owned.
gfx::IPixelShader* GLDeviceTest::ColourShader() { return m_colourShader; }
gfx::IPixelShader* GLDeviceTest::TextureShader() { return m_textureShader; }

// Sets everything DrawQuad needs besides its vertices. Call it again when the target size changes,
// since the pixel mapping depends on it.
void GLDeviceTest::UseShaders(gfx::IPixelShader* pixel, uint32_t targetWidth, uint32_t targetHeight) {
    m_device->SetVertexDeclaration(m_declaration);
    m_device->SetVertexShader(m_vertexShader);
    m_device->SetPixelShader(pixel);
    // For a target 64 wide the scale is 2/64 and the offset -1, so x = 0 gives -1, 32 gives 0 and
    // 64 gives 1. The y scale is negative with offset +1, which puts y = 0 at the top.
    const float c0[4] = {2.0f / float(targetWidth), -2.0f / float(targetHeight), -1.0f, 1.0f};
    m_device->SetVertexShaderConstantF(0, c0, 1);
}

// Takes pixel coordinates with the corners in fan order from the top left, where u0 and v0 apply.
// The vertices come from memory, so no buffer has to be bound.
void GLDeviceTest::DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, float z, float u0, float v0,
                            float u1, float v1) {
    const Vertex quad[4] = {
        {x0, y0, z, u0, v0, color}, {x1, y0, z, u1, v0, color}, {x1, y1, z, u1, v1, color}, {x0, y1, z, u0, v1, color}};
    // A failed assertion returns from this helper only; the calling test is marked as failed but
    // carries on.
    ASSERT_EQ(m_device->DrawPrimitiveUP(gfx::PT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), gfx::kOk);
}

// Copies a target into system memory, since targets cannot be locked, and returns its pixels. On
// failure the image stays empty, so callers that index it should check the size first.
Image GLDeviceTest::ReadTarget(gfx::ISurface* target) {
    Image image;
    gfx::SurfaceDesc desc;
    target->GetDesc(&desc);
    gfx::ISurface* copy = nullptr;
    if (m_device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::POOL_SYSTEMMEM, &copy) !=
        gfx::kOk) {
        return image;
    }
    if (m_device->GetRenderTargetData(target, copy) == gfx::kOk) {
        gfx::LockedRect locked;
        if (copy->LockRect(&locked, nullptr, gfx::LOCK_READONLY) == gfx::kOk) {
            image.width = desc.width;
            image.height = desc.height;
            image.pixels.resize(size_t(desc.width) * desc.height);
            for (uint32_t y = 0; y < desc.height; ++y) {
                // Rows are packed without the pitch's padding. The copy takes 4 bytes per pixel,
                // so this fits 32-bit formats only.
                std::memcpy(&image.pixels[size_t(y) * desc.width],
                            static_cast<uint8_t*>(locked.bits) + y * locked.pitch, desc.width * 4);
            }
            copy->UnlockRect();
        }
    }
    copy->Release();
    return image;
}

Image GLDeviceTest::ReadBackBuffer() {
    gfx::ISurface* back = nullptr;
    m_device->GetBackBuffer(&back);
    Image image = ReadTarget(back);
    // GetBackBuffer gave out a reference, which has to be dropped here because this surface does
    // not go into m_owned.
    back->Release();
    return image;
}

// Makes a one-level texture from tightly packed rows. The result belongs to m_owned, so a test
// that releases it itself must take it out of there first. Null means creation failed.
gfx::ITexture* GLDeviceTest::MakeTexture(uint32_t width, uint32_t height, uint32_t format, const void* bytes,
                                         uint32_t bytesPerRow) {
    gfx::ITexture* texture = nullptr;
    if (m_device->CreateTexture(width, height, 1, 0, format, gfx::POOL_MANAGED, &texture) != gfx::kOk) {
        return nullptr;
    }
    gfx::LockedRect locked;
    texture->LockRect(0, &locked, nullptr, 0);
    // The DXT formats store blocks of 4x4 texels, so a locked row is a row of blocks: a height of
    // 6 gives (6 + 3) / 4 = 2 rows. bytesPerRow then counts the bytes of one such row.
    const uint32_t rows = (format == gfx::FMT_DXT1 || format == gfx::FMT_DXT5) ? (height + 3) / 4 : height;
    for (uint32_t y = 0; y < rows; ++y) {
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                    static_cast<const uint8_t*>(bytes) + y * bytesPerRow, bytesPerRow);
    }
    texture->UnlockRect(0);
    m_owned.push_back(texture);
    return texture;
}

::testing::AssertionResult GLDeviceTest::BeginDepthTexturePass(DepthTexturePass& pass) {
    // The NULL-format target stands in for a colour target in a depth-only pass. It has the same
    // 64x64 size as the depth texture, as the two are bound together.
    gfx::ITexture* nullTarget = nullptr;
    if (m_device->CreateTexture(64, 64, 1, gfx::USAGE_RENDERTARGET, gfx::FMT_NULL, gfx::POOL_DEFAULT, &nullTarget) !=
            gfx::kOk ||
        m_device->CreateTexture(64, 64, 1, gfx::USAGE_DEPTHSTENCIL, gfx::FMT_INTZ, gfx::POOL_DEFAULT, &pass.depth) !=
            gfx::kOk) {
        return ::testing::AssertionFailure() << "no NULL colour target or INTZ depth texture";
    }
    // Registered straight after creation, so an early return further down does not leak them.
    m_owned.insert(m_owned.end(), {nullTarget, pass.depth});
    gfx::ISurface* nullSurface = nullptr;
    gfx::ISurface* depthSurface = nullptr;
    nullTarget->GetSurfaceLevel(0, &nullSurface);
    pass.depth->GetSurfaceLevel(0, &depthSurface);
    // The current back buffer and depth surface must be fetched before the targets change below,
    // because the caller uses them to return to normal drawing.
    m_device->GetBackBuffer(&pass.back);
    m_device->GetDepthStencilSurface(&pass.backDepth);
    m_owned.insert(m_owned.end(), {nullSurface, depthSurface, pass.back, pass.backDepth});
    // On success the device stays pointed at the depth texture, cleared to 1.0, and the caller has
    // to put pass.back and pass.backDepth in place before sampling it.
    if (m_device->SetRenderTarget(0, nullSurface) != gfx::kOk ||
        m_device->SetDepthStencilSurface(depthSurface) != gfx::kOk ||
        m_device->Clear(gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0, 1.0f, 0) != gfx::kOk) {
        return ::testing::AssertionFailure() << "the depth texture cannot be drawn into";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace gfx_gl_test
