// Shader blobs: the round trip, and the refusal of every malformed or truncated blob by reader and device.
#include <gtest/gtest.h>

#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/ShaderBlob.h"

namespace {

// Builds sample shader blobs, serialises them and checks that the reader returns the same content
// or refuses damaged bytes. The sample has one constant with a default and one without, so both
// record shapes are written. Reader tests cut, extend or patch the serialised bytes, while the
// last test passes them to a device, which must also match the blob's stage to the kind of shader.
// The patched offsets depend on this sample: its first constant has to stay first and keep its
// four-letter name.
gfx::ShaderBlob MakeSampleBlob(uint32_t stage) {
    gfx::ShaderBlob blob;
    blob.stage = stage;
    gfx::ShaderConstant tint;
    tint.name = "tint";
    tint.registerSet = gfx::REGSET_FLOAT4;
    tint.registerIndex = 12;
    tint.registerCount = 2;
    tint.hasDefault = true;
    tint.defaultValue[0] = 0.5f;
    tint.defaultValue[3] = 1.0f;
    gfx::ShaderConstant diffuse;
    diffuse.name = "diffuseMap";
    diffuse.registerSet = gfx::REGSET_SAMPLER;
    diffuse.registerIndex = 3;
    blob.constants = {tint, diffuse};
    blob.glsl = "#version 450 core\nvoid main() {}\n";
    return blob;
}

}  // namespace

TEST(ShaderBlobTest, RoundTripKeepsTableAndText) {
    const std::vector<uint8_t> bytes = gfx::WriteShaderBlob(MakeSampleBlob(gfx::SHADER_PIXEL));
    gfx::ShaderBlob read;
    ASSERT_TRUE(gfx::ReadShaderBlob(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.stage, gfx::SHADER_PIXEL);
    ASSERT_EQ(read.constants.size(), 2u);
    EXPECT_EQ(read.constants[0].name, "tint");
    EXPECT_EQ(read.constants[0].registerIndex, 12);
    EXPECT_EQ(read.constants[0].registerCount, 2);
    EXPECT_TRUE(read.constants[0].hasDefault);
    EXPECT_FLOAT_EQ(read.constants[0].defaultValue[0], 0.5f);
    EXPECT_FLOAT_EQ(read.constants[0].defaultValue[3], 1.0f);
    EXPECT_EQ(read.constants[1].registerSet, gfx::REGSET_SAMPLER);
    EXPECT_FALSE(read.constants[1].hasDefault);
    EXPECT_EQ(read.glsl, "#version 450 core\nvoid main() {}\n");

    std::vector<gfx::ShaderConstant> table;
    // Starts at a value that is not the expected stage, so the check below proves that the call
    // wrote it.
    uint32_t stage = 9;
    ASSERT_TRUE(gfx::ReadConstantTable(bytes.data(), bytes.size(), table, &stage));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(stage, gfx::SHADER_PIXEL);
}

TEST(ShaderBlobTest, EveryTruncationAndTrailingByteIsRefused) {
    const std::vector<uint8_t> bytes = gfx::WriteShaderBlob(MakeSampleBlob(gfx::SHADER_VERTEX));
    gfx::ShaderBlob read;
    // Starts at length 0 and stops one byte short of the full blob, so a cut inside any field is
    // covered.
    for (size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_FALSE(gfx::ReadShaderBlob(bytes.data(), n, read)) << "length " << n;
    }
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(gfx::ReadShaderBlob(longer.data(), longer.size(), read));
    // The claimed size is not zero, so the reader has to check the pointer before it touches any
    // byte.
    EXPECT_FALSE(gfx::ReadShaderBlob(nullptr, 100, read));
}

TEST(ShaderBlobTest, CorruptFieldsAreRefused) {
    const std::vector<uint8_t> good = gfx::WriteShaderBlob(MakeSampleBlob(gfx::SHADER_VERTEX));
    struct Corruption {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // The header takes 16 bytes and the first constant follows: a 2-byte name length, the 4
    // letters of "tint", then the register set at 16 + 2 + 4 = 22. One byte for the set and two
    // each for index and count put the has-default flag at 27. Offsets 15 and 17 are the high
    // bytes of the constant count and the name length, so one changed byte makes each far larger
    // than the data.
    const Corruption cases[] = {
        {"magic", 0, 0x00},
        {"version", 4, 2},
        {"stage", 8, 7},
        {"huge constant count", 15, 0x7F},
        {"name length past the end", 17, 0xFF},
        {"register set", 16 + 2 + 4, 9},
        {"has-default flag", 16 + 2 + 4 + 1 + 2 + 2, 5},
    };
    for (const Corruption& c : cases) {
        // Each case starts from an intact copy, so the one changed byte is the only possible
        // reason for the refusal.
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        gfx::ShaderBlob read;
        EXPECT_FALSE(gfx::ReadShaderBlob(bad.data(), bad.size(), read)) << c.what;
    }
}

TEST(ShaderBlobTest, DeviceCreatesShadersOnlyFromBlobsOfTheirStage) {
    gfx::RecordingSystem system;
    gfx::PresentParameters pp;
    pp.backBufferWidth = 8;
    pp.backBufferHeight = 8;
    gfx::IDevice* device = nullptr;
    ASSERT_EQ(system.CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &device), gfx::kOk);
    const std::vector<uint8_t> vs = gfx::WriteShaderBlob(MakeSampleBlob(gfx::SHADER_VERTEX));
    const std::vector<uint8_t> ps = gfx::WriteShaderBlob(MakeSampleBlob(gfx::SHADER_PIXEL));
    gfx::IVertexShader* vertex = nullptr;
    gfx::IPixelShader* pixel = nullptr;
    EXPECT_EQ(device->CreateVertexShader(vs.data(), vs.size(), &vertex), gfx::kOk);
    EXPECT_EQ(device->CreatePixelShader(ps.data(), ps.size(), &pixel), gfx::kOk);
    gfx::IPixelShader* wrongStage = nullptr;
    // These bytes are a valid blob, so only the stage can cause the failure. The output pointer
    // must stay null, as it must for the junk input below.
    EXPECT_FALSE(gfx::Succeeded(device->CreatePixelShader(vs.data(), vs.size(), &wrongStage)));
    const char junk[] = "not a shader";
    gfx::IVertexShader* fromJunk = nullptr;
    EXPECT_FALSE(gfx::Succeeded(device->CreateVertexShader(junk, sizeof(junk), &fromJunk)));
    EXPECT_EQ(wrongStage, nullptr);
    EXPECT_EQ(fromJunk, nullptr);
    gfx::SafeRelease(vertex);
    gfx::SafeRelease(pixel);
    device->Release();
}
