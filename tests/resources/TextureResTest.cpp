// Texture resources and slots: loading by name, thumbnail files, slot creation, the texture jobs and animation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "core/FileSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/scene/RenderSceneResources.h"
#include "resources/TextureRes.h"

namespace TextureResTestLocal {

// A renderer with a recording device and a file system over a temporary data folder.
class TextureResTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.MakeFolder("data/textures");
        savedFileSystem_ = g_fileSystem;
        savedRenderer_ = g_renderer;
        fileSystem_ = std::make_unique<CFileSystem>(folder_.Root().c_str(), "");
        g_fileSystem = fileSystem_.get();
        renderer_ = std::make_unique<CRenderer>();
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 4;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &renderer_->device);
        renderer_->SetSystem(system);
        g_renderer = renderer_.get();
        g_renderSceneResources = RenderSceneResources();
    }
    void TearDown() override {
        g_textureManager.DestroyAll();
        g_renderer = savedRenderer_;
        renderer_->Shutdown();
        renderer_.reset();
        g_fileSystem = savedFileSystem_;
        fileSystem_.reset();
    }
    void WritePng(const std::string& relative, uint32_t width, uint32_t height) {
        std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x80);
        std::vector<uint8_t> png;
        ASSERT_TRUE(gfx::GetImageCodec()->EncodePng(pixels.data(), width, height, true, &png));
        ASSERT_TRUE(gfx::WriteImageFile(folder_.Path(relative), png));
    }
    void IndexNames() {
        TDynArray<String> extensions;
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) {
            extensions.Add(String(*e));
        }
        fileSystem_->BuildNameMap(extensions, fileSystem_->GetDataFolder());
    }

    TempFolder folder_;
    std::unique_ptr<CFileSystem> fileSystem_;
    std::unique_ptr<CRenderer> renderer_;
    CFileSystem* savedFileSystem_ = nullptr;
    CRenderer* savedRenderer_ = nullptr;
};

}  // namespace TextureResTestLocal

using TextureResTestLocal::TextureResTest;

TEST(TextureThumbnailMathTest, FactorAndSkip) {
    struct Case {
        uint32_t width, height, factor, skip;
    } cases[] = {{2048, 1024, 32, 4}, {100, 100, 1, 0}, {127, 127, 1, 0}, {128, 128, 2, 0}, {1024, 1024, 16, 3}};
    for (const Case& c : cases) {
        uint32_t factor = 0, skip = 0;
        ComputeThumbnailReduction(c.width, c.height, 1, &factor, &skip);
        EXPECT_EQ(factor, c.factor) << c.width;
        EXPECT_EQ(skip, c.skip) << c.width;
    }
    EXPECT_EQ(2048u / 32, 64u);
}

TEST_F(TextureResTest, ThumbnailPaths) {
    String thumb, info;
    EXPECT_FALSE(MakeThumbnailPaths(String("nodot\\name"), &thumb, &info));
    EXPECT_FALSE(MakeThumbnailPaths(String("plain.png"), &thumb, &info));
    ASSERT_TRUE(MakeThumbnailPaths(String("data\\textures\\brick.png"), &thumb, &info));
    const std::string folder = std::string(fileSystem_->GetDataFolder().c_str()) + "\\thumbs\\";
    EXPECT_STREQ(thumb.c_str(), (folder + "brick.thumb").c_str());
    EXPECT_STREQ(info.c_str(), (folder + "brick.info").c_str());
}

TEST_F(TextureResTest, StillTextureGetsThumbnailSlotAndFullTexture) {
    WritePng("data/textures/brickwall.png", 256, 128);
    IndexNames();
    CTextureRes* texture = g_textureManager.Get(String("brickwall"));
    ASSERT_NE(texture, nullptr);
    ASSERT_STREQ(texture->name.c_str(), "brickwall");
    EXPECT_TRUE(folder_.Exists("data/thumbs/brickwall.thumb"));
    EXPECT_EQ(folder_.ReadFile("data/thumbs/brickwall.info").size(), 28u);
    const uint32_t slot = uint32_t(texture->deviceHandle);
    ASSERT_NE(slot, 0u);
    EXPECT_EQ(texture->GetWidth(), 256u);
    EXPECT_EQ(texture->GetHeight(), 128u);
    EXPECT_EQ(texture->GetFormat(), 21u);
    EXPECT_EQ(texture->GetTextureType(), 1u);
    EXPECT_FLOAT_EQ(renderer_->GetTextureAspect(texture), 2.0f);
    EXPECT_FLOAT_EQ(renderer_->GetTextureAspect(nullptr), 1.0f);

    // The thumbnail is a quarter size (factor 4) with its mips; the full texture fades in from log2(256) - 6.
    ASSERT_TRUE(renderer_->LoadTextureThumbnail(slot));
    TextureSlot& record = renderer_->textureTable[slot];
    ASSERT_NE(record.thumbnail, nullptr);
    EXPECT_EQ(record.thumbnail->GetLevelCount(), 7u);
    ASSERT_TRUE(renderer_->ReloadTexture(slot));
    ASSERT_NE(record.fullTexture, nullptr);
    EXPECT_EQ(record.sizeBytes, 256u * 128u * 4u);
    ASSERT_GE(renderer_->textureFades.Count(), 1u);
    EXPECT_FLOAT_EQ(renderer_->textureFades[renderer_->textureFades.Count() - 1].bias, 2.0f);
    ResourceInfo info;
    texture->GetInfo(info);
    EXPECT_TRUE(info.resident);
    EXPECT_EQ(info.sizeBytes, 256u * 128u * 4u);
    gfx::SafeRelease(record.fullTexture);
    gfx::SafeRelease(record.thumbnail);
}

TEST_F(TextureResTest, MissingThumbnailLoadsTheFullTextureAndCorruptFilesFailQuietly) {
    WritePng("data/textures/plaster.png", 64, 64);
    TextureSlot record;
    record.name = String((folder_.Root() + "/data/textures/plaster.png").c_str());
    const uint32_t slot = uint32_t(renderer_->textureTable.Append(record));
    EXPECT_TRUE(renderer_->LoadTextureThumbnail(slot)) << "no .thumb: the full texture instead";
    EXPECT_NE(renderer_->textureTable[slot].fullTexture, nullptr);
    EXPECT_TRUE(renderer_->textureTable[slot].inUse);
    gfx::SafeRelease(renderer_->textureTable[slot].fullTexture);

    folder_.WriteFile("data/textures/broken.png", "not an image");
    TextureSlot broken;
    broken.name = String((folder_.Root() + "/data/textures/broken.png").c_str());
    broken.streamable = false;
    const uint32_t brokenSlot = uint32_t(renderer_->textureTable.Append(broken));
    EXPECT_FALSE(renderer_->ReloadTexture(brokenSlot));
    EXPECT_FALSE(renderer_->textureTable[brokenSlot].inUse);
    renderer_->UpdateTextureThumbnail(broken.name);
    EXPECT_FALSE(folder_.Exists("data/thumbs/broken.info"));
}

TEST_F(TextureResTest, AnimatedTextureStepsThroughItsFrames) {
    for (const char* frame : {"fire_a", "fire_b", "fire_c"}) {
        WritePng(std::string("data/textures/") + frame + ".png", 4, 4);
    }
    folder_.WriteFile("data/textures/fire.anim", "[Main]\nFrames = \"fire_a fire_b fire_c\"\nSpeed = 2\n");
    IndexNames();
    CTextureRes* fire = g_textureManager.Get(String("fire"));
    ASSERT_NE(fire, nullptr);
    ASSERT_EQ(fire->frameCount, 3u);
    EXPECT_STREQ(fire->frames[1]->name.c_str(), "fire_b");
    EXPECT_EQ(fire->mode, 0u);
    EXPECT_TRUE(fire->NeedsUpdate());
    fire->Update(1.6f);
    EXPECT_EQ(fire->deviceHandle, fire->frames[0]->deviceHandle);
    fire->Update(2.4f);
    EXPECT_EQ(fire->deviceHandle, fire->frames[1]->deviceHandle);
    EXPECT_NE(fire->frames[0]->deviceHandle, fire->frames[1]->deviceHandle);
}

TEST_F(TextureResTest, BuiltInAnimatixTargetNeedsNoFile) {
    IndexNames();
    CTextureRes* target = g_textureManager.Get(String("#rtAnimatixTarget"));
    ASSERT_NE(target, nullptr);
    ASSERT_STREQ(target->name.c_str(), "#rtAnimatixTarget");
    ASSERT_NE(target->deviceHandle, 0);
    EXPECT_EQ(renderer_->textureTable[uint32_t(target->deviceHandle)].renderTarget, 21);
    EXPECT_FALSE(renderer_->textureTable[uint32_t(target->deviceHandle)].streamable);
}

TEST(TextureLoadOrderTest, ExtensionRows) {
    EXPECT_STREQ(GetLoadExtensionOrder(0)[1], ".dds");
    EXPECT_STREQ(GetLoadExtensionOrder(1)[5], ".dds");
    EXPECT_EQ(GetLoadExtensionOrder(2)[2], nullptr);
    EXPECT_STREQ(GetLoadExtensionOrder(7)[1], ".dds");
}
