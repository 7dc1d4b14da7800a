// Shader resources: ids, canonical permutation ids, loading, compiling and device data.
#include <string>

#include "ShaderTestFixture.h"
#include "resources/ResourceManager.h"

namespace ShaderResTestLocal {

// Follows a shader resource from its id to the renderer's table. An id splits into a family name
// and defines. Compiling turns the family's source and those macros into code for two stages, and
// creating device data puts the resulting shaders in a table entry that deviceHandle indexes. The
// id tests set global caps state by hand, while the others get a renderer, cache and data folder
// from the fixture. The helper below brackets each define, so that empty ones and stray spaces
// show in a comparison.
std::string Defines(const CShaderRes& shader) {
    std::string out;
    for (const String& d : shader.defines) {
        out += std::string("[") + d.c_str() + "]";
    }
    return out;
}

}  // namespace ShaderResTestLocal

// "opaque" has no defines but "opaque()" has one empty define, and a trailing comma adds an empty
// one too. Order and spaces are kept, so "b(Y,X)" stays Y then X. An id without its closing
// parenthesis still loses its last character, which leaves "a(X,Y" with X and an empty define.
TEST(ShaderResIdTest, IdsSplitIntoFamilyAndDefinesWithoutTrimming) {
    const struct {
        const char* id;
        const char* family;
        const char* defines;
    } cases[] = {
        {"opaque", "opaque", ""},
        {"opaque()", "opaque", "[]"},
        {"a(X,Y", "a", "[X][]"},
        {"a(X, Y)", "a", "[X][ Y]"},
        {"deferredLight(POINT,DYNAMIC_SHADOWS,)", "deferredLight", "[POINT][DYNAMIC_SHADOWS][]"},
        {"ppDOF(DOF_SAMPLE_COUNT=4)", "ppDOF", "[DOF_SAMPLE_COUNT=4]"},
        {"b(Y,X)", "b", "[Y][X]"},
    };
    for (const auto& c : cases) {
        CShaderRes shader{String(c.id)};
        EXPECT_STREQ(shader.name.c_str(), c.family) << c.id;
        EXPECT_EQ(ShaderResTestLocal::Defines(shader), c.defines) << c.id;
        EXPECT_EQ(shader.deviceHandle, 0);
        EXPECT_FALSE(shader.hasDeviceData);
    }
}

TEST(ShaderResIdTest, CanonicalIdsFollowTheCapsMode) {
    // This test runs without the fixture, so it must put the global setting back itself.
    const int32_t savedHwDepth = r_caps_hw_depth.intValue;
    const struct {
        int hwDepth;
        bool intz;
        bool rawz;
        uint32_t mode;
    } modes[] = {{1, true, true, 0}, {1, false, true, 1}, {1, false, false, 2}, {0, true, true, 2}};
    // Mode 0 needs the setting on and INTZ. RAWZ without INTZ gives mode 1 and neither gives mode
    // 2. With the setting off the mode is 2, whatever the formats.
    for (const auto& m : modes) {
        r_caps_hw_depth.SetInt(m.hwDepth);
        SetShaderDepthFormatSupport(m.intz, m.rawz);
        EXPECT_EQ(GetShaderCapsMode(), m.mode);
    }
    const struct {
        const char* id;
        uint32_t mode;
        const char* canonical;
    } cases[] = {
        {"fxaa", 0, "fxaa"},
        {"fxaa", 2, "fxaa(CAPS_R32F)"},
        {"opaque()", 0, "opaque()"},
        {"video(RGB_INPUT,TEX_EDGE)", 0, "video(RGB_INPUT,TEX_EDGE)"},
        {"video(RGB_INPUT,TEX_EDGE)", 1, "video(RGB_INPUT,TEX_EDGE,CAPS_RAWZ)"},
        {"deferredLight(POINT,DYNAMIC_SHADOWS,)", 2, "deferredLight(POINT,DYNAMIC_SHADOWS,,CAPS_R32F)"},
        {"a(X, Y)", 0, "a(X, Y)"},
    };
    // Mode 0 adds nothing, mode 1 adds CAPS_RAWZ and mode 2 adds CAPS_R32F, with parentheses if
    // the id had none. An empty last define is kept, hence the two commas before CAPS_R32F in the
    // deferredLight row.
    for (const auto& c : cases) {
        r_caps_hw_depth.SetInt(c.mode == 2 ? 0 : 1);
        // RAWZ is reported in every row, so mode 1 comes from withholding INTZ alone and mode 2
        // from the setting turned off above.
        SetShaderDepthFormatSupport(c.mode == 0, true);
        CShaderRes shader{String(c.id)};
        EXPECT_STREQ(shader.BuildPermutationId().c_str(), c.canonical) << c.id << " in mode " << c.mode;
    }
    r_caps_hw_depth.SetInt(savedHwDepth);
    SetShaderDepthFormatSupport(false, false);
}

using ShaderResTest = ShaderTestFixture;

// A define without a value must arrive as 1, as WEAPON does, and the empty define after the last
// comma must not break the compile. A wrong value or caps macro reaches an #error, so a successful
// compile is the check.
TEST_F(ShaderResTest, CompileBuildsTheMacroListWithTheCapsDefine) {
    // The source fails unless the macros arrive exactly as the test names them.
    WriteShader("probe.glsl",
                "#version 450 core\n"
                "#if DOF_SAMPLE_COUNT != 4 || WEAPON != 1 || SPACED != 2\n#error values\n#endif\n"
                "#if defined(EXPECT_CAPS) && !defined(CAPS_R32F)\n#error caps\n#endif\n"
                "#if !defined(EXPECT_CAPS) && defined(CAPS_R32F)\n#error no caps\n#endif\n"
                "#ifdef VERTEX_SHADER\nvoid vs_main() { gl_Position = vec4(0.0); }\n#endif\n"
                "#ifdef PIXEL_SHADER\nlayout(location = 0) out vec4 o;\n"
                "void ps_main() { o = vec4(1.0); }\n"
                "#endif\n");
    for (const bool mode2 : {false, true}) {
        // With the fixture's hardware depth setting on, INTZ gives mode 0, and no format at all
        // gives mode 2.
        SetShaderDepthFormatSupport(!mode2, false);
        // EXPECT_CAPS tells the source which way to test CAPS_R32F, so the macro is checked both
        // when it must be there and when it must not.
        CShaderRes shader{String(mode2 ? "probe(DOF_SAMPLE_COUNT=4,WEAPON,SPACED=2,EXPECT_CAPS,)"
                                       : "probe(DOF_SAMPLE_COUNT=4,WEAPON,SPACED=2,)")};
        ShaderByteCodePair pair;
        std::string errors;
        EXPECT_TRUE(shader.Compile(pair, &errors)) << errors;
        EXPECT_GT(pair.psSize(), 0u);
        EXPECT_GT(pair.vsSize(), 0u);
    }
}

// The id names D0 to D69. D62 defined and D63 undefined pins the limit at exactly 63, and the
// surplus is dropped without failing the compile.
TEST_F(ShaderResTest, AtMostSixtyThreeMacrosReachTheCompiler) {
    WriteShader("many.glsl",
                "#version 450 core\n"
                "#if !defined(D62) || defined(D63) || defined(CAPS_R32F)\n#error count\n#endif\n"
                "#ifdef VERTEX_SHADER\nvoid vs_main() { gl_Position = vec4(0.0); }\n#endif\n"
                "#ifdef PIXEL_SHADER\nvoid ps_main() {}\n#endif\n");
    SetShaderDepthFormatSupport(false, false);  // mode 2: the caps define has no room left
    std::string id = "many(";
    for (int i = 0; i < 70; ++i) {
        id += "D" + std::to_string(i) + (i < 69 ? "," : ")");
    }
    CShaderRes shader{String(id.c_str())};
    ShaderByteCodePair pair;
    std::string errors;
    EXPECT_TRUE(shader.Compile(pair, &errors)) << errors;
}

// No file is written for "absent". The two family ids break one stage each, which shows that one
// good stage isn't enough for Compile to succeed.
TEST_F(ShaderResTest, CompileFailsForAMissingOrEmptySourceOrEitherStage) {
    WriteShader("family.glsl", kShaderTestFamily);
    WriteShader("empty.glsl", "");
    for (const char* id : {"absent", "empty", "family(FAIL_PS)", "family(FAIL_VS)"}) {
        CShaderRes shader{String(id)};
        ShaderByteCodePair pair;
        EXPECT_FALSE(shader.Compile(pair)) << id;
    }
    // The same source without a FAIL define compiles, so the failures above come from the defines
    // and not from the family text.
    CShaderRes shader{String("family")};
    ShaderByteCodePair pair;
    EXPECT_TRUE(shader.Compile(pair));
}

TEST_F(ShaderResTest, IncludesResolveUnderTheShaderFolderOnly) {
    WriteShader("parts/shared.glsl", "#define SHARED_VALUE 3\n");
    // This file exists, one level above the shader folder, with the same contents as the permitted
    // include. The refusals below therefore can't be put down to a missing file or a missing
    // macro.
    m_folder.WriteFile("data/secret.glsl", "#define SHARED_VALUE 3\n");
    const std::string body =
        "#ifdef VERTEX_SHADER\nvoid vs_main() { gl_Position = vec4(SHARED_VALUE); }\n#endif\n"
        "#ifdef PIXEL_SHADER\nvoid ps_main() {}\n#endif\n";
    WriteShader("inside.glsl", "#version 450 core\n#include \"parts/shared.glsl\"\n" + body);
    WriteShader("outside.glsl", "#version 450 core\n#include \"../secret.glsl\"\n" + body);
    WriteShader("absolute.glsl", "#version 450 core\n#include \"" + m_folder.Path("data/secret.glsl") + "\"\n" + body);
    const struct {
        const char* id;
        bool compiles;
    } cases[] = {{"inside", true}, {"outside", false}, {"absolute", false}};
    for (const auto& c : cases) {
        CShaderRes shader{String(c.id)};
        ShaderByteCodePair pair;
        EXPECT_EQ(shader.Compile(pair), c.compiles) << c.id;
    }
    CShaderIncludeReader reader;
    const void* data = nullptr;
    uint32_t bytes = 0;
    ASSERT_TRUE(reader.Open(0, "parts/shared.glsl", nullptr, &data, &bytes));
    // Building the string from the returned byte count checks the length as well as the text. The
    // copy is made before Close gets the pointer back.
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), "#define SHARED_VALUE 3\n");
    reader.Close(data);
    // The parent folder is refused with a backslash too, not just with the forward slash used in
    // outside.glsl.
    EXPECT_FALSE(reader.Open(0, "..\\secret.glsl", nullptr, &data, &bytes));
    EXPECT_FALSE(reader.Open(0, "missing.glsl", nullptr, &data, &bytes));
}

TEST_F(ShaderResTest, LoadNeedsACacheEntryOrTheSource) {
    WriteShader("family.glsl", kShaderTestFamily);
    ShaderByteCodePair pair;
    // One byte per stage is enough here, because Load succeeds on the cached pair without needing
    // code that a device could use.
    pair.psData.Add(1);
    pair.vsData.Add(2);
    g_shaderCache.AddPermutation(String("cached(X)"), pair);
    // Only the pixel stage of half(X) is stored. With no source to compile, Load must report
    // failure for half a pair.
    g_shaderCache.AddByteCode("p", 1, String("half(X).ps"));
    const struct {
        const char* id;
        bool loads;
    } cases[] = {{"family(ANY)", true}, {"cached(X)", true}, {"cached(Y)", false}, {"half(X)", false}};
    for (const auto& c : cases) {
        CShaderRes shader{String(c.id)};
        EXPECT_EQ(shader.Load(), c.loads) << c.id;
    }
}

// The fixture starts with an empty cache, so the first resource has to compile its code.
TEST_F(ShaderResTest, DeviceDataComesFromTheCompilerThenTheCache) {
    WriteShader("family.glsl", kShaderTestFamily);
    CShaderRes first{String("family(A)")};
    ASSERT_TRUE(first.CreateDeviceData());
    EXPECT_EQ(first.deviceHandle, 1);
    // Entry 0 is there before any shader is made, so the first handle is 1 and the table then
    // holds two entries.
    EXPECT_EQ(m_renderer->shaderTable.Count(), 2u);
    const CShaderObject& entry = m_renderer->shaderTable[1];
    EXPECT_NE(entry.psShader, nullptr);
    EXPECT_NE(entry.vsShader, nullptr);
    EXPECT_NE(entry.psConstantMap.FindValue(String("Tint")), nullptr);
    ShaderByteCodePair cached;
    EXPECT_TRUE(g_shaderCache.FindPermutation(String("family(A)"), cached)) << "compiled code is added";

    // Without the source, the same permutation still comes from the cache.
    m_folder.WriteFile("data/shaders/family.glsl", "");
    // A second resource with the same id gets an entry of its own, 2, rather than sharing entry 1.
    CShaderRes second{String("family(A)")};
    ASSERT_TRUE(second.CreateDeviceData());
    EXPECT_EQ(second.deviceHandle, 2);

    first.ReleaseDeviceData();
    EXPECT_EQ(m_renderer->shaderTable[1].psShader, nullptr);
    EXPECT_EQ(m_renderer->shaderTable[1].vsShader, nullptr);
    EXPECT_EQ(first.deviceHandle, 1) << "the entry stays the resource's";
}

TEST_F(ShaderResTest, WithoutTheCacheSettingACacheOnlyPermutationFailsAndKeepsTheEmptyEntry) {
    ShaderByteCodePair pair;
    WriteShader("family.glsl", kShaderTestFamily);
    {
        // Compiling a real family gives the cache usable code, so the failure below comes from the
        // setting and not from bad bytes.
        CShaderRes compiler{String("family")};
        ASSERT_TRUE(compiler.Compile(pair));
    }
    g_shaderCache.AddPermutation(String("gone"), pair);
    WriteShader("gone.cfg", "[Diffuse]\nAddressU = Clamp\n");
    r_shader_cache.SetInt(0);
    CShaderRes shader{String("gone")};
    // Load still accepts the cached pair with the setting at 0, but CreateDeviceData doesn't use
    // it and finds no source for "gone".
    EXPECT_TRUE(shader.Load());
    EXPECT_FALSE(shader.CreateDeviceData());
    EXPECT_EQ(shader.deviceHandle, 0);
    EXPECT_EQ(m_renderer->shaderTable.Count(), 1u);
    // Diffuse is at binding 2 in the test family. Its Clamp setting from gone.cfg must not end up
    // in the shared entry 0 when creation fails.
    EXPECT_EQ(m_renderer->shaderTable[0].samplerStates[2].word & 0xFFFFFFu, 0x222111u);
}

// Render items store the handle as a number, so a reload has to replace the shaders inside the
// same entry. A new entry would leave the items drawing with the old one.
TEST_F(ShaderResTest, ReloadKeepsTheHandleAndSwapsTheShaders) {
    WriteShader("family.glsl", kShaderTestFamily);
    CShaderRes shader{String("family")};
    shader.AddRef(false);
    ASSERT_TRUE(shader.hasDeviceData);
    const int32_t handle = shader.deviceHandle;
    ASSERT_EQ(handle, 1);
    RenderItem* item = m_renderer->AddRenderItem();
    item->shader = uint32_t(handle);
    // Ids are compared instead of pointers, since a new shader may be allocated at the address of
    // the freed one.
    const uint32_t before = m_renderer->shaderTable[uint32_t(handle)].psShader->GetId();
    ASSERT_TRUE(shader.Reload());
    EXPECT_EQ(shader.deviceHandle, handle);
    EXPECT_EQ(m_renderer->shaderTable.Count(), 2u);
    ASSERT_NE(m_renderer->shaderTable[item->shader].psShader, nullptr);
    EXPECT_NE(m_renderer->shaderTable[item->shader].psShader->GetId(), before)
        << "the item's handle reaches the new shader";
    // This gives back the only reference, taken by AddRef above, and the entry's shaders go with
    // it.
    shader.Release();
    EXPECT_EQ(m_renderer->shaderTable[uint32_t(handle)].psShader, nullptr);
}

TEST_F(ShaderResTest, TheManagerFallsBackToGeneric) {
    WriteShader("generic.glsl", kShaderTestFamily);
    CResourceManager<CShaderRes> manager("generic");
    // Get returns a reference that the caller must release, also when it hands out the fallback.
    CShaderRes* missing = manager.Get(String("nothing(X)"));
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing->name.c_str(), "generic");
    EXPECT_NE(missing->deviceHandle, 0);
    missing->Release();
    manager.DestroyAll();
}

// A device made again (another adapter) gets every shader that had device data back, in its own entry.
TEST_F(ShaderResTest, ShadersComeBackOnANewDevice) {
    WriteShader("family.glsl", kShaderTestFamily);
    CShaderRes* shader = g_shaderManager.Get(String("family(A)"));
    ASSERT_NE(shader, nullptr);
    const uint32_t handle = uint32_t(shader->deviceHandle);
    ASSERT_NE(m_renderer->shaderTable[handle].psShader, nullptr);

    // The shaders are released before the device that made them, and the resource keeps its handle
    // meanwhile.
    m_renderer->ReleaseShaderDeviceData();
    EXPECT_EQ(m_renderer->shaderTable[handle].psShader, nullptr);
    EXPECT_EQ(m_renderer->shaderTable[handle].vsShader, nullptr);
    m_renderer->device->Release();
    m_renderer->device = nullptr;
    gfx::PresentParameters pp;
    ASSERT_EQ(m_renderer->system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &m_renderer->device), gfx::kOk);
    // Clearing the counts here leaves only the restore's calls to be counted below.
    Device()->ResetCounts();
    m_renderer->RestoreShaderDeviceData();
    EXPECT_EQ(uint32_t(shader->deviceHandle), handle);
    EXPECT_NE(m_renderer->shaderTable[handle].psShader, nullptr);
    EXPECT_NE(m_renderer->shaderTable[handle].vsShader, nullptr);
    EXPECT_EQ(Device()->GetCount(gfx::ERecOp::CreatePixelShader), 1u) << "made on the new device";
    shader->Release();
    // The global manager outlives the test, so it's emptied while the fixture's renderer still
    // exists.
    g_shaderManager.DestroyAll();
}

// The restart image binds the video shader's RGB permutation itself, and the state cache keeps no stale pointer.
TEST_F(ShaderResTest, TheRestartImageBindsTheRgbVideoShader) {
    WriteShader("video.glsl", kShaderTestFamily);
    RenderStateCache cache;
    RenderStateCache* const ownCache = m_renderer->stateCache;
    m_renderer->stateCache = &cache;
    const size_t mark = Device()->Mark();
    Device()->SetLogging(true);
    m_renderer->BindVideoShader();
    // The local cache lives on this stack frame, so the renderer must get its own back before the
    // test returns.
    m_renderer->stateCache = ownCache;
    EXPECT_NE(Device()->GetState().pixelShader, nullptr);
    EXPECT_NE(Device()->GetState().vertexShader, nullptr);
    EXPECT_EQ(cache.pixelShader, nullptr);
    ShaderByteCodePair cached;
    // The fixture leaves the caps mode at 0, which is why the stored id has no caps define.
    EXPECT_TRUE(g_shaderCache.FindPermutation(String("video(RGB_INPUT)"), cached));
    EXPECT_EQ(Device()->CallsSince(mark, gfx::ERecOp::SetPixelShader).size(), 1u);
    g_shaderManager.DestroyAll();
}
