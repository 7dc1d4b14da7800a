// The demo level's committed data: what meshgen and texgen make of it today, and how the engine loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../GameFolder.h"
#include "../TestDataDir.h"
#include "ResourceFolderFixture.h"
#include "meshgen/MeshGen.h"
#include "platform/gfx/ImageCodec.h"
#include "render/GeometryRes.h"
#include "render/ResourceManagers.h"
#include "render/TextureRes.h"
#include "resources/MaterialRes.h"
#include "texgen/TexGen.h"

namespace DemoLevelDataTestLocal {

std::filesystem::path Repo() { return std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".."; }
std::filesystem::path LevelFolder() { return Repo() / "data" / "levels" / "demo"; }

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<meshgen::GeneratedFile> BuildLevel() {
    std::vector<meshgen::GeneratedFile> files;
    std::string error;
    EXPECT_TRUE(
        meshgen::BuildMeshFiles(ReadWhole(Repo() / "tools" / "meshgen" / "levels" / "demo.xml"), &files, &error))
        << error;
    return files;
}

}  // namespace DemoLevelDataTestLocal

// The committed level is what the tools make of it (regenerate with: meshgen tools/meshgen/levels/demo.xml
// data/levels/demo; texgen data): every mesh, navigation and material file byte for byte, nothing left over, and
// the level's images pixel for pixel.
TEST(DemoLevelData, CommittedFilesMatchTheTools) {
    namespace L = DemoLevelDataTestLocal;
    const std::vector<meshgen::GeneratedFile> files = L::BuildLevel();
    ASSERT_EQ(files.size(), 6u);
    std::set<std::string> expected;
    for (const meshgen::GeneratedFile& file : files) {
        SCOPED_TRACE(file.path);
        expected.insert(file.path);
        EXPECT_EQ(L::ReadWhole(L::LevelFolder() / file.path), std::string(file.bytes.begin(), file.bytes.end()));
    }
    const std::vector<texgen::BuiltinImage> images = texgen::MakeDemoLevelImages();
    ASSERT_EQ(images.size(), 5u);
    for (const texgen::BuiltinImage& image : images) {
        SCOPED_TRACE(image.name);
        const std::string path = "textures/" + image.name + ".png";
        expected.insert(path);
        const std::string bytes = L::ReadWhole(L::LevelFolder() / path);
        gfx::DecodedImage decoded;
        ASSERT_TRUE(gfx::GetImageCodec()->Decode(bytes.data(), bytes.size(), 0, &decoded));
        ASSERT_EQ(decoded.width, image.width);
        ASSERT_EQ(decoded.height, image.height);
        EXPECT_EQ(std::memcmp(decoded.Level(0, 0).data(), image.pixels.data(), image.pixels.size() * 4), 0);
    }
    std::set<std::string> committed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(L::LevelFolder())) {
        // A game run leaves the level's collision cache and rain map beside it (not committed).
        if (entry.is_regular_file() && !GameFolder::IsWrittenByTheGame(entry.path())) {
            committed.insert(entry.path().lexically_relative(L::LevelFolder()).string());
        }
    }
    EXPECT_EQ(committed, expected);
}

class DemoLevelLoadTest : public ResourceFolderFixture {
protected:
    void TearDown() override {
        g_geometryManager.DestroyAll();
        g_textureManager.DestroyAll();
        ResourceFolderFixture::TearDown();
    }
};

// The level loads by its engine name, whatever the case: the room and its props in two parts, each one draw of
// its own material, whose surface the data folder's index finds; the collision copy comes with it.
TEST_F(DemoLevelLoadTest, TheLevelLoadsWithItsMaterialsAndTextures) {
    namespace L = DemoLevelDataTestLocal;
    m_folder.MakeFolder("data/levels");
    GameFolder::CopyData(L::LevelFolder(), std::filesystem::path(m_folder.Root()) / "data" / "levels" / "demo");
    TDynArray<String> extensions;
    extensions.Add(String(".png"));
    m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());

    CGeometryRes* level = g_geometryManager.Get(String("data\\Levels\\DEMO\\demo"));
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetChunkCount(), 2u);
    ASSERT_EQ(level->meshParts.Count(), 2u);
    EXPECT_STREQ(level->meshParts[0].name.c_str(), "room");
    EXPECT_STREQ(level->meshParts[1].name.c_str(), "props");
    const char* textures[2] = {"demo_checker", "demo_noise"};
    for (uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const CMaterialRes* material = level->chunks[c].material;
        ASSERT_NE(material, nullptr);
        ASSERT_NE(material, g_materialManager.defaultResource);
        const String* diffuse = material->textParameters.FindValue(String("DiffuseMap"));
        ASSERT_NE(diffuse, nullptr);
        EXPECT_STREQ(diffuse->c_str(), textures[c]);
        EXPECT_FALSE(g_fileSystem->FindPackageName(*diffuse).IsEmpty());
    }
    // The world stands on z: every surface is a closed box. In stone: the room's floor, walls and ceiling are 9 of
    // them, the second hall's 6, the landing pad's 8, the boss arena's 17 and the factory's 8; in wood: the room's
    // pillars and crates 7, the pad's deck, masts and crates 9 and the factory's machines 6. The arena's roof is
    // the highest.
    EXPECT_EQ(level->chunks[0].primitiveCount, 48u * 12u);
    EXPECT_EQ(level->chunks[1].primitiveCount, 22u * 12u);
    EXPECT_FLOAT_EQ(level->chunks[0].boundsMax.z, 7.4f);
    CGeometryRes* cpu = g_geometryManager.Get(String("data\\Levels\\DEMO\\demo(CPU)"));
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->cpuDataSize, 32u * 1680u + 2u * 2520u);
}
