// Shader objects: the constant filters, sampler blocks and the shader table entries.
#include <string>
#include <vector>

#include "ShaderTestFixture.h"

namespace ShaderObjectTestLocal {

// Fields not set here keep their defaults; a test that needs a default value fills it in
// afterwards.
gfx::ShaderConstant Constant(const char* name, uint8_t set, uint16_t index) {
    gfx::ShaderConstant c;
    c.name = name;
    c.registerSet = set;
    c.registerIndex = index;
    return c;
}

// The sections the file system's reader makes of a .cfg text.
TDynArray<CFileSystem::CSimpleINISection> ReadSections(const std::string& text) {
    TDynArray<CFileSystem::CSimpleINISection> sections;
    // The text is lent to the file system as a memory file and taken back before returning, while
    // it is still alive. This needs g_fileSystem, so only tests whose fixture sets it up can call
    // it.
    g_fileSystem->RegisterMemoryFile(String("samplers.cfg"), text.data(), int(text.size()));
    g_fileSystem->LoadSimpleINI(sections, String("samplers.cfg"));
    g_fileSystem->UnregisterMemoryFile(String("samplers.cfg"));
    return sections;
}

}  // namespace ShaderObjectTestLocal

// The registers sit on both sides of each limit. Float constants are kept from c8 to c28 for the
// pixel half and from c19 to c27 for the vertex half, and s10 is kept where s11 is not. The bool
// and int constants pass with indices far beyond those limits.
TEST(ShaderObjectTableTest, ReadConstantTableKeepsOnlyTheRegistersItemsSet) {
    using namespace ShaderObjectTestLocal;
    std::vector<gfx::ShaderConstant> table = {
        Constant("c7", gfx::REGSET_FLOAT4, 7),    Constant("c8", gfx::REGSET_FLOAT4, 8),
        Constant("c18", gfx::REGSET_FLOAT4, 18),  Constant("c19", gfx::REGSET_FLOAT4, 19),
        Constant("c27", gfx::REGSET_FLOAT4, 27),  Constant("c28", gfx::REGSET_FLOAT4, 28),
        Constant("c29", gfx::REGSET_FLOAT4, 29),  Constant("s10", gfx::REGSET_SAMPLER, 10),
        Constant("s11", gfx::REGSET_SAMPLER, 11), Constant("b40", gfx::REGSET_BOOL, 40),
        Constant("i90", gfx::REGSET_INT4, 90),
    };
    table[1].hasDefault = true;
    table[1].defaultValue[0] = 1.0f;
    table[1].defaultValue[1] = 2.0f;
    table[1].defaultValue[2] = 3.0f;
    table[1].defaultValue[3] = 4.0f;
    CShaderObject object;
    // The same table is read into both halves, so any difference between them comes from the
    // filter and not from the input.
    object.ReadConstantTable(table, true);
    object.ReadConstantTable(table, false);
    const struct {
        const char* name;
        bool pixel;
        bool vertex;
    } cases[] = {{"c7", false, false}, {"c8", true, false},  {"c18", true, false}, {"c19", true, true},
                 {"c27", true, true},  {"c28", true, false}, {"c29", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(object.FindPixelConstant(String(c.name), nullptr, nullptr), c.pixel) << c.name;
        EXPECT_EQ(object.FindVertexConstant(String(c.name), nullptr, nullptr), c.vertex) << c.name;
    }
    auto names = [](const CShaderObject::TConstantArray& constants) {
        std::string out;
        for (const auto& e : constants) {
            out += std::string(e.name.c_str()) + " ";
        }
        return out;
    };
    // The arrays keep the order of the table, so the names are compared as one string.
    EXPECT_EQ(names(object.psConstants), "c8 c18 c19 c27 c28 s10 b40 i90 ");
    EXPECT_EQ(names(object.vsConstants), "c19 c27 s10 b40 i90 ");
    EXPECT_NE(object.psSamplerMap.FindValue(String("s10")), nullptr);
    EXPECT_EQ(object.psSamplerMap.FindValue(String("s11")), nullptr);
    EXPECT_TRUE(object.vsSamplerMap.IsEmpty()) << "nothing fills the vertex sampler map";
    // Starts at 9 so that a zero found later must have been written by the lookup. The default 1,
    // 2, 3, 4 comes back as 1, 2, 3, 0.
    Vec4 value{9, 9, 9, 9};
    uint32_t reg = 0;
    ASSERT_TRUE(object.FindPixelConstant(String("c8"), &value, &reg));
    EXPECT_EQ(reg, 8u);
    EXPECT_FLOAT_EQ(value.x, 1.0f);
    EXPECT_FLOAT_EQ(value.z, 3.0f);
    EXPECT_FLOAT_EQ(value.w, 0.0f) << "w is 0 even for a four-component default";
    ASSERT_TRUE(object.FindPixelConstant(String("c18"), &value, &reg));
    EXPECT_FLOAT_EQ(value.x, 0.0f) << "no default: zeros";

    object.ReadConstantTable({Constant("c9", gfx::REGSET_FLOAT4, 9)}, true);
    EXPECT_EQ(names(object.psConstants), "c9 ") << "the half's array is emptied first";
}

using ShaderObjectTest = ShaderTestFixture;

TEST_F(ShaderObjectTest, SamplerBlocksSetStatesAndTextureNames) {
    using namespace ShaderObjectTestLocal;
    CShaderObject object;
    object.ReadConstantTable({Constant("Diffuse", gfx::REGSET_SAMPLER, 2), Constant("Noise", gfx::REGSET_SAMPLER, 5)},
                             true);
    object.ReadConstantTable({Constant("VertexOnly", gfx::REGSET_SAMPLER, 3)}, false);
    // No block names a sampler on register 7. The value is set only to show that
    // ApplySamplerConfig resets states it has no block for.
    object.samplerStates[7].SetField(SamplerState::ADDRESS_U, 3);
    // Blocks are matched to pixel samplers by exact name, and the register of the match selects
    // the state: Diffuse goes to 2 and Noise to 5. The last block, [diffuse], differs in case and
    // must not turn the Clamp of Diffuse into Mirror.
    object.ApplySamplerConfig(
        ReadSections("[Diffuse]\n"
                     "AddressU = Clamp\nAddressV = Mirror\nAddressW = Border\n"
                     "MagFilter = Point\nMinFilter = Anisotropic\nMipFilter = None\n"
                     "Name = \"noise\"\n"
                     "[Noise]\nAddressU = Clamp\nName = plain\n"
                     "[Noise]\nMagFilter = point\nName = ab\n"
                     "[VertexOnly]\nAddressU = Clamp\n"
                     "[diffuse]\nAddressU = Mirror\n"));
    const SamplerState& diffuse = object.samplerStates[2];
    EXPECT_EQ(diffuse.GetField(SamplerState::ADDRESS_U), 3);
    EXPECT_EQ(diffuse.GetField(SamplerState::ADDRESS_V), 2);
    EXPECT_EQ(diffuse.GetField(SamplerState::ADDRESS_W), 1) << "an unknown address word wraps";
    EXPECT_EQ(diffuse.GetField(SamplerState::MAG_FILTER), 1);
    EXPECT_EQ(diffuse.GetField(SamplerState::MIN_FILTER), 3);
    EXPECT_EQ(diffuse.GetField(SamplerState::MIP_FILTER), 0);
    EXPECT_STREQ(object.psSamplerMap.FindValue(String("Diffuse"))->textureName.c_str(), "noise");

    const SamplerState& noise = object.samplerStates[5];
    // 0x222111 is the default in the low 24 bits; the top byte is left out of the comparison. The
    // Clamp from the first [Noise] block must be gone, as a later block for the same sampler
    // replaces the earlier one entirely.
    EXPECT_EQ(noise.word & 0xFFFFFFu, 0x222111u) << "the second block starts afresh; 'point' is not a keyword";
    EXPECT_STREQ(object.psSamplerMap.FindValue(String("Noise"))->textureName.c_str(), "")
        << "a value under three characters gives no name";
    EXPECT_EQ(object.samplerStates[3].word & 0xFFFFFFu, 0x222111u) << "vertex samplers are not configured";
    EXPECT_EQ(object.samplerStates[7].word & 0xFFFFFFu, 0x222111u) << "every state returns to its default";

    // The first and last characters are cut without checking for quotes, so "noise" in quotes
    // gives noise while a bare plain gives lai.
    object.ApplySamplerConfig(ReadSections("[Noise]\nName = plain\n"));
    EXPECT_STREQ(object.psSamplerMap.FindValue(String("Noise"))->textureName.c_str(), "lai")
        << "an unquoted value loses its first and last letters";
}

TEST_F(ShaderObjectTest, CreateDeviceShadersKeepsNothingWhenEitherShaderFails) {
    WriteShader("family.glsl", kShaderTestFamily);
    CShaderRes shader{String("family")};
    ShaderByteCodePair pair;
    ASSERT_TRUE(shader.Compile(pair));
    Device()->FailCreations(gfx::RECFAIL_SHADER, 1);
    EXPECT_FALSE(shader.CreateDeviceShaders(pair.vsData.Data(), pair.vsSize(), pair.psData.Data(), pair.psSize()));
    // Handle 0 means no entry of its own. It is also the index of the shared empty entry, which is
    // why the table still counts 1.
    EXPECT_EQ(shader.deviceHandle, 0);
    EXPECT_EQ(m_renderer->shaderTable.Count(), 1u);
    // Blobs of the wrong stage are refused by the device: the pixel one is made, then the vertex one fails.
    EXPECT_FALSE(shader.CreateDeviceShaders(pair.psData.Data(), pair.psSize(), pair.psData.Data(), pair.psSize()));
    EXPECT_EQ(m_renderer->shaderTable.Count(), 1u);

    ASSERT_TRUE(shader.CreateDeviceShaders(pair.vsData.Data(), pair.vsSize(), pair.psData.Data(), pair.psSize()));
    // The handle is an index into shaderTable, and the first real shader comes right after the
    // shared entry.
    ASSERT_EQ(shader.deviceHandle, 1);
    const CShaderObject& entry = m_renderer->shaderTable[1];
    EXPECT_NE(entry.vsConstantMap.FindValue(String("Wind")), nullptr);
    EXPECT_EQ(entry.vsConstantMap.FindValue(String("ViewProjection")), nullptr) << "c0..c3 are the renderer's";
    EXPECT_EQ(entry.psSamplerMap.FindValue(String("Detail"))->registerIndex, 5u);

    // A failed refill leaves the entry as it was.
    gfx::IPixelShader* kept = entry.psShader;
    Device()->FailCreations(gfx::RECFAIL_SHADER, 1);
    EXPECT_FALSE(shader.CreateDeviceShaders(pair.vsData.Data(), pair.vsSize(), pair.psData.Data(), pair.psSize()));
    EXPECT_EQ(m_renderer->shaderTable[1].psShader, kept);
}

TEST_F(ShaderObjectTest, AFullTableRefusesNewEntries) {
    WriteShader("family.glsl", kShaderTestFamily);
    // Asks for Clamp so that there is something to leak: if these blocks reached the shared entry,
    // its state would no longer be the default checked below.
    WriteShader("family.cfg", "[Diffuse]\nAddressU = Clamp\n");
    CShaderRes shader{String("family")};
    ShaderByteCodePair pair;
    ASSERT_TRUE(shader.Compile(pair));
    // Fills the table to its capacity, so that the shaders compile but there is no slot to put
    // them in.
    while (m_renderer->shaderTable.Count() < m_renderer->shaderTable.Capacity()) {
        m_renderer->shaderTable.Append(CShaderObject());
    }
    EXPECT_FALSE(shader.CreateDeviceData());
    // The handle stays 0, which is also a valid index. Sampler blocks may therefore be applied
    // only after the entry was really created, or they would change entry 0.
    EXPECT_EQ(shader.deviceHandle, 0);
    EXPECT_EQ(m_renderer->shaderTable[0].samplerStates[2].word & 0xFFFFFFu, 0x222111u)
        << "the shared empty entry takes no sampler blocks";
}

// Runs the whole way from source to table entry in one call, with no Compile beforehand. Detail
// sits on sampler register 5, so its block must show up in samplerStates[5], and the comment line
// in the .cfg must not disturb the block after it.
TEST_F(ShaderObjectTest, CreateDeviceDataAppliesTheFamilySamplerBlocks) {
    WriteShader("family.glsl", kShaderTestFamily);
    WriteShader("family.cfg", "# a comment\n[Detail]\nAddressU = Clamp\nName = \"detail_noise\"\n");
    CShaderRes shader{String("family")};
    ASSERT_TRUE(shader.CreateDeviceData());
    // The entry is looked up only after creation, through the handle that CreateDeviceData stored.
    const CShaderObject& entry = m_renderer->shaderTable[uint32_t(shader.deviceHandle)];
    EXPECT_EQ(entry.samplerStates[5].GetField(SamplerState::ADDRESS_U), 3);
    EXPECT_STREQ(entry.psSamplerMap.FindValue(String("Detail"))->textureName.c_str(), "detail_noise");
}
