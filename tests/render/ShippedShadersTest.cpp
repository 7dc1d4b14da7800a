// Every shipped shader family compiles in every permutation the engine asks for, and its sampler blocks
// name samplers it has.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "render/RenderRecords.h"
#include "render/ShaderRes.h"

namespace ShippedShadersLocal {

// The permutations the engine names for the shipped families.
const char* const kShippedIds[] = {"generic", "font", "font_out", "video", "video(RGB_INPUT)",
                                   "video(RGB_INPUT,TEX_EDGE)"};

}  // namespace ShippedShadersLocal

TEST(ShippedShadersTest, EveryFamilyCompilesInEveryPermutationAndCapsMode) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    const std::string root = std::string(IQ_TEST_DATA_DIR) + "/../..";
    ASSERT_EQ(chdir(root.c_str()), 0);
    CFileSystem* saved = g_fileSystem;
    auto fileSystem = std::make_unique<CFileSystem>(root.c_str(), "");
    g_fileSystem = fileSystem.get();
    const int32_t savedHwDepth = r_caps_hw_depth.intValue;
    r_caps_hw_depth.SetInt(1);

    const bool supports[3][2] = {{true, false}, {false, true}, {false, false}};
    for (const char* id : ShippedShadersLocal::kShippedIds) {
        for (uint32_t mode = 0; mode < 3; ++mode) {
            SetShaderDepthFormatSupport(supports[mode][0], supports[mode][1]);
            SCOPED_TRACE(std::string(id) + " in caps mode " + std::to_string(mode));
            CShaderRes shader{String(id)};
            ShaderByteCodePair pair;
            std::string errors;
            ASSERT_TRUE(shader.Compile(pair, &errors)) << errors;

            // Each block of the family's .cfg must name one of the permutation's pixel samplers.
            CShaderObject object;
            std::vector<gfx::ShaderConstant> table;
            ASSERT_TRUE(gfx::ReadConstantTable(pair.psData.Data(), pair.psSize(), table));
            object.ReadConstantTable(table, true);
            TDynArray<CFileSystem::CSimpleINISection> sections;
            g_fileSystem->LoadSimpleINI(sections, String::Format("data/shaders/%s.cfg", shader.name.c_str()));
            for (const CFileSystem::CSimpleINISection& section : sections) {
                EXPECT_NE(object.psSamplerMap.FindValue(section.name), nullptr)
                    << "block [" << section.name.c_str() << "] names no sampler";
            }
        }
    }

    SetShaderDepthFormatSupport(false, false);
    r_caps_hw_depth.SetInt(savedHwDepth);
    g_fileSystem = saved;
    fileSystem.reset();
    ASSERT_EQ(chdir(cwd), 0);
}
