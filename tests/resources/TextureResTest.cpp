// Texture resources and slots: loading by name, thumbnail files, slot creation, the texture jobs and animation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "console/CVarTable.h"
#include "console/Console.h"
#include "core/FileSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/TextureUpload.h"
#include "render/scene/RenderSceneResources.h"
#include "resources/AsyncIOThread.h"

namespace TextureResTestLocal {

// A renderer with a recording device and a file system over a temporary data folder.
class TextureResTest : public ::testing::Test {
protected:
    // Puts this test's file system, renderer and device behind the globals that the resource code
    // reads. The previous pointers are kept so that TearDown can put them back.
    void SetUp() override {
        m_folder.MakeFolder("data/textures");
        m_savedFileSystem = g_fileSystem;
        m_savedRenderer = g_renderer;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        m_renderer = std::make_unique<CRenderer>();
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 4;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &m_renderer->device);
        // The fixture keeps no pointer to the recording system and never deletes it, so from here
        // on the renderer is its sole holder.
        m_renderer->SetSystem(system);
        g_renderer = m_renderer.get();
        // The scene resources are a global that outlives each test's renderer. Assigning a fresh
        // object keeps state from an earlier renderer out of this test.
        g_renderSceneResources = RenderSceneResources();
    }
    void TearDown() override {
        // Runs first, while g_renderer and g_fileSystem still point at this test's objects,
        // because the managed textures refer to slots in this renderer's table.
        g_textureManager.DestroyAll();
        g_renderer = m_savedRenderer;
        // The global already points at the old renderer again, so shutdown goes through the
        // member. The file system goes last, after the renderer is gone.
        m_renderer->Shutdown();
        m_renderer.reset();
        g_fileSystem = m_savedFileSystem;
        m_fileSystem.reset();
    }
    // Writes a PNG in which all bytes, alpha included, are 0x80. The ASSERT macros leave just this
    // helper when they fail; the calling test marks the failure and runs on.
    void WritePng(const std::string& relative, uint32_t width, uint32_t height) {
        std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x80);
        std::vector<uint8_t> png;
        ASSERT_TRUE(gfx::GetImageCodec()->EncodePng(pixels.data(), width, height, true, &png));
        ASSERT_TRUE(gfx::WriteImageFile(m_folder.Path(relative), png));
    }
    // Maps short names such as "brickwall" to files in the data folder. Tests call it after
    // writing their files and before asking the manager for a name; tests that give a slot a full
    // path do without it.
    void IndexNames() {
        TDynArray<String> extensions;
        // The extension list ends with a null pointer and has no separate count.
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) {
            extensions.Add(String(*e));
        }
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
    }

    // Declared first, so it is destroyed last: the temporary folder outlives the file system and
    // the renderer that work on it.
    TempFolder m_folder;
    std::unique_ptr<CFileSystem> m_fileSystem;
    std::unique_ptr<CRenderer> m_renderer;
    CFileSystem* m_savedFileSystem = nullptr;
    CRenderer* m_savedRenderer = nullptr;
};

// Slots with or without a resident full texture for the streaming decision; the I/O thread has no worker
// here, so evictions run at once and requests stay listed.
class TextureStreamingTest : public TextureResTest {
protected:
    // The base fixture must run first, since AddSlot and Frame need its renderer and device. The
    // request queue, its counter and the console variables are globals, so they are cleared or
    // saved here to keep tests independent.
    void SetUp() override {
        TextureResTest::SetUp();
        g_asyncIOThread.requests.Clear();
        g_asyncIOThread.pendingStreams = 0;
        m_savedInRange = r_tex_in_range.GetFloat();
        m_savedLruSize = r_tex_lru_size.GetFloat();
        r_tex_in_range.SetFloat(40.0f);
    }
    void TearDown() override {
        // Releases the textures that AddSlot put in the table before the base TearDown destroys
        // the renderer and its device. Index 0 is passed over; a handle of 0 stands for no texture
        // in these tests.
        for (uint32_t i = 1; i < m_renderer->textureTable.Count(); ++i) {
            gfx::SafeRelease(m_renderer->textureTable[i].fullTexture);
        }
        g_asyncIOThread.requests.Clear();
        g_asyncIOThread.pendingStreams = 0;
        r_tex_in_range.SetFloat(m_savedInRange);
        r_tex_lru_size.SetFloat(m_savedLruSize);
        TextureResTest::TearDown();
    }
    // A streamable slot; a resident one holds a small texture counted as megabytes MB.
    uint32_t AddSlot(bool resident, uint32_t megabytes = 1, bool background = false) {
        // Fields not set here keep their defaults. A test that wants a slot that cannot stream or
        // is released clears streamable or inUse afterwards.
        TextureSlot record;
        record.name = String("slot");
        record.background = background;
        if (resident) {
            gfx::ITexture* texture = nullptr;
            m_renderer->device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &texture);
            record.fullTexture = texture;
            // The streaming budget is tested against this number, not against the real 4 x 4
            // texture. A value of 1 gives 1 << 20 = 1048576 bytes, so budgets can be exceeded
            // without large allocations.
            record.sizeBytes = megabytes << 20;
        }
        return uint32_t(m_renderer->textureTable.Append(record));
    }
    // One drawn frame in which each listed slot was seen at its distance.
    void Frame(std::initializer_list<std::pair<uint32_t, float>> seen) {
        // The order matters: the reset forgets the last frame's distances, the notes record this
        // frame's, and the update decides from them. A slot that is not listed therefore counts as
        // unseen in this frame.
        m_renderer->ResetTextureDistances();
        for (const auto& entry : seen) {
            m_renderer->NoteTextureDistance(entry.first, entry.second);
        }
        m_renderer->UpdateTextureStreaming();
    }
    // Copies the list in its own order, oldest first, so a comparison checks the order as well as
    // the members.
    std::vector<int32_t> OutOfRange() const {
        return std::vector<int32_t>(m_renderer->outOfRangeTextures.begin(), m_renderer->outOfRangeTextures.end());
    }

    float m_savedInRange = 40.0f;
    float m_savedLruSize = 250.0f;
};

}  // namespace TextureResTestLocal

using TextureResTestLocal::TextureResTest;
using TextureResTestLocal::TextureStreamingTest;

// The rows fit the largest power of two that keeps the longer side at 64 or more: 127 stays at
// factor 1, 128 gets 2 and ends at 64. Where the factor is above 1, two to the power of skip is
// half of it, so 32 goes with 4 and 16 with 3.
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

// A path needs both a folder and an extension to have thumbnail files: the first name lacks a dot,
// the second a folder. The results lie in the data folder's thumbs folder, not beside the image,
// and the new extension replaces the old one.
TEST_F(TextureResTest, ThumbnailPaths) {
    String thumb, info;
    EXPECT_FALSE(MakeThumbnailPaths(String("nodot\\name"), &thumb, &info));
    EXPECT_FALSE(MakeThumbnailPaths(String("plain.png"), &thumb, &info));
    ASSERT_TRUE(MakeThumbnailPaths(String("data\\textures\\brick.png"), &thumb, &info));
    const std::string folder = std::string(m_fileSystem->GetDataFolder().c_str()) + "\\thumbs\\";
    EXPECT_STREQ(thumb.c_str(), (folder + "brick.thumb").c_str());
    EXPECT_STREQ(info.c_str(), (folder + "brick.info").c_str());
}

// Follows one still image through its stages: the lookup by name writes the thumbnail files and
// makes the slot, then the thumbnail and the full texture are loaded into that slot by direct
// calls, without the I/O thread.
TEST_F(TextureResTest, StillTextureGetsThumbnailSlotAndFullTexture) {
    WritePng("data/textures/brickwall.png", 256, 128);
    IndexNames();
    CTextureRes* texture = g_textureManager.Get(String("brickwall"));
    ASSERT_NE(texture, nullptr);
    ASSERT_STREQ(texture->name.c_str(), "brickwall");
    EXPECT_TRUE(m_folder.Exists("data/thumbs/brickwall.thumb"));
    // 28 bytes is the size of seven 4-byte values, as many as the TextureImageInfo initializer in
    // the mip cap test lists.
    EXPECT_EQ(m_folder.ReadFile("data/thumbs/brickwall.info").size(), 28u);
    // The handle is an index into the renderer's texture table, not a device pointer, and 0 means
    // that no slot was made.
    const uint32_t slot = uint32_t(texture->deviceHandle);
    ASSERT_NE(slot, 0u);
    EXPECT_EQ(texture->GetWidth(), 256u);
    EXPECT_EQ(texture->GetHeight(), 128u);
    EXPECT_EQ(texture->GetFormat(), 21u);
    EXPECT_EQ(texture->GetTextureType(), 1u);
    // Width over height, 256 / 128 = 2. A null texture counts as square, so callers get a usable
    // ratio without a check of their own.
    EXPECT_FLOAT_EQ(m_renderer->GetTextureAspect(texture), 2.0f);
    EXPECT_FLOAT_EQ(m_renderer->GetTextureAspect(nullptr), 1.0f);

    // The thumbnail is a quarter size (factor 4) with its mips; the full texture fades in from log2(256) - 6.
    ASSERT_TRUE(m_renderer->LoadTextureThumbnail(slot));
    TextureSlot& record = m_renderer->textureTable[slot];
    ASSERT_NE(record.thumbnail, nullptr);
    // 256 x 128 divided by 4 is 64 x 32. Halving the longer side gives 64, 32, 16, 8, 4, 2 and 1,
    // which makes seven levels; the shorter side stays at 1 once it gets there.
    EXPECT_EQ(record.thumbnail->GetLevelCount(), 7u);
    ASSERT_TRUE(m_renderer->ReloadTexture(slot));
    ASSERT_NE(record.fullTexture, nullptr);
    EXPECT_EQ(record.sizeBytes, 256u * 128u * 4u);
    // Must hold before the next line, where Count() - 1 on an empty list would wrap around to a
    // huge index.
    ASSERT_GE(m_renderer->textureFades.Count(), 1u);
    EXPECT_FLOAT_EQ(m_renderer->textureFades[m_renderer->textureFades.Count() - 1].bias, 2.0f);
    ResourceInfo info;
    texture->GetInfo(info);
    EXPECT_TRUE(info.resident);
    EXPECT_EQ(info.sizeBytes, 256u * 128u * 4u);
    // The slot was filled by hand, so the test also drops the device textures by hand while the
    // device still exists.
    gfx::SafeRelease(record.fullTexture);
    gfx::SafeRelease(record.thumbnail);
}

TEST_F(TextureResTest, ACubeImageThatIsNotSquareMakesNoTexture) {
    // 64 x 1 faces: each level holds one row where a 64 x 64 face needs 64.
    gfx::DecodedImage image;
    image.format = 21;
    image.width = 64;
    image.height = 1;
    image.faces = 6;
    image.levelCount = 1;
    // One buffer per face, since there is a single level. Each has 64 * 4 = 256 bytes, where a
    // square face would need 64 * 64 * 4 = 16384, so building the cube from it would read past the
    // end.
    image.levels.assign(6, std::vector<uint8_t>(64 * 4, 0x80));
    EXPECT_EQ(CreateDeviceTexture(m_renderer->device, image, 0), nullptr);
    // Now just the height and the matching buffer sizes change. Success here shows that the shape
    // caused the refusal, not the format or the face count.
    image.height = 64;
    image.levels.assign(6, std::vector<uint8_t>(64 * 64 * 4, 0x80));
    gfx::IBaseTexture* cube = CreateDeviceTexture(m_renderer->device, image, 0);
    EXPECT_NE(cube, nullptr);
    gfx::SafeRelease(cube);
}

TEST_F(TextureResTest, MissingThumbnailLoadsTheFullTextureAndCorruptFilesFailQuietly) {
    WritePng("data/textures/plaster.png", 64, 64);
    TextureSlot record;
    // The slot is appended directly with a full path, so the manager never sees the image and no
    // thumbnail files are written for it.
    record.name = String((m_folder.Root() + "/data/textures/plaster.png").c_str());
    const uint32_t slot = uint32_t(m_renderer->textureTable.Append(record));
    EXPECT_TRUE(m_renderer->LoadTextureThumbnail(slot)) << "no .thumb: the full texture instead";
    EXPECT_NE(m_renderer->textureTable[slot].fullTexture, nullptr);
    EXPECT_TRUE(m_renderer->textureTable[slot].inUse);
    gfx::SafeRelease(m_renderer->textureTable[slot].fullTexture);

    m_folder.WriteFile("data/textures/broken.png", "not an image");
    TextureSlot broken;
    broken.name = String((m_folder.Root() + "/data/textures/broken.png").c_str());
    broken.streamable = false;
    const uint32_t brokenSlot = uint32_t(m_renderer->textureTable.Append(broken));
    // A file that cannot be decoded makes the load return false and clears inUse, which takes the
    // slot out of use.
    EXPECT_FALSE(m_renderer->ReloadTexture(brokenSlot));
    EXPECT_FALSE(m_renderer->textureTable[brokenSlot].inUse);
    // Updating the thumbnail of the same unreadable file must leave no info file behind, as it
    // would describe an image that does not exist.
    m_renderer->UpdateTextureThumbnail(broken.name);
    EXPECT_FALSE(m_folder.Exists("data/thumbs/broken.info"));
}

TEST_F(TextureResTest, AFileWithoutThumbnailPathsIsReadOnceForItsDescriptionAndItsFirstLoad) {
    // A path without an extension has no thumbnail or info file: the slot reads the file for its description,
    // and its first load takes those bytes, so the file is not read again (here it is gone by then).
    WritePng("plain", 8, 4);
    const String path(m_folder.Path("plain").c_str());
    m_renderer->CreateTextureSlot(nullptr, path);
    // The call's result is not used here; the new slot is taken to be the last in the table, and
    // the name check below confirms it.
    const uint32_t slot = m_renderer->textureTable.Count() - 1;
    ASSERT_STREQ(m_renderer->textureTable[slot].name.c_str(), path.c_str());
    EXPECT_EQ(m_renderer->textureTable[slot].imageInfo.width, 8u);
    EXPECT_EQ(m_renderer->textureTable[slot].imageInfo.height, 4u);
    // With the file deleted, the load below can succeed only from the bytes kept in the slot.
    ASSERT_EQ(std::remove(m_folder.Path("plain").c_str()), 0);
    EXPECT_TRUE(m_renderer->LoadTextureThumbnail(slot));
    TextureSlot& record = m_renderer->textureTable[slot];
    ASSERT_NE(record.fullTexture, nullptr);
    // The kept bytes are given up once used, so a loaded slot does not hold the file's contents
    // beside its texture.
    EXPECT_TRUE(record.pendingFileBytes.empty());
    // Later loads read the file again, as any reload does.
    EXPECT_FALSE(m_renderer->ReloadTexture(slot));
    gfx::SafeRelease(record.fullTexture);
}

// A picture with a side above the device's largest texture is refused, with the codec's error, before decoding.
TEST_F(TextureResTest, SidesAboveTheDevicesLargestTextureAreRefused) {
    WritePng("data/textures/wide.png", 64, 8);
    // Just the width of 64 exceeds the limit of 32; the height of 8 fits. One side that is too
    // long is therefore enough for a refusal.
    static_cast<gfx::RecordingDevice*>(m_renderer->device)->maxTextureSize = 32;
    TextureSlot record;
    record.name = String((m_folder.Root() + "/data/textures/wide.png").c_str());
    record.streamable = false;
    const uint32_t slot = uint32_t(m_renderer->textureTable.Append(record));
    // Remembered so that the check below can tell a line written by this load from one that was
    // already in the console.
    const int newest = g_console.newestLine;
    EXPECT_FALSE(m_renderer->ReloadTexture(slot));
    EXPECT_EQ(m_renderer->textureTable[slot].fullTexture, nullptr);
    ASSERT_NE(g_console.newestLine, newest) << "a console line";
    bool reported = false;
    // Looks back over at most four lines, newest first, since other lines may follow the error. A
    // null line ends the search when the console holds fewer.
    for (int back = 0; back < 4 && g_console.GetLine(back); ++back) {
        const char* text = g_console.GetLine(back)->text;
        reported = reported || (text && std::strstr(text, "Texture file cannot be read"));
    }
    EXPECT_TRUE(reported);

    static_cast<gfx::RecordingDevice*>(m_renderer->device)->maxTextureSize = 64;
    EXPECT_TRUE(m_renderer->ReloadTexture(slot)) << "a side equal to the largest fits";
    gfx::SafeRelease(m_renderer->textureTable[slot].fullTexture);
}

// The animated texture has no image of its own: Update copies the handle of the current frame. The
// frame is time times speed, wrapped to the frame count, with the fraction dropped.
TEST_F(TextureResTest, AnimatedTextureStepsThroughItsFrames) {
    for (const char* frame : {"fire_a", "fire_b", "fire_c"}) {
        WritePng(std::string("data/textures/") + frame + ".png", 4, 4);
    }
    m_folder.WriteFile("data/textures/fire.anim", "[Main]\nFrames = \"fire_a fire_b fire_c\"\nSpeed = 2\n");
    IndexNames();
    CTextureRes* fire = g_textureManager.Get(String("fire"));
    ASSERT_NE(fire, nullptr);
    ASSERT_EQ(fire->frameCount, 3u);
    EXPECT_STREQ(fire->frames[1]->name.c_str(), "fire_b");
    EXPECT_EQ(fire->mode, 0u);
    EXPECT_TRUE(fire->NeedsUpdate());
    // 1.6 * 2 = 3.2, which wraps at three frames to 0.2 and gives frame 0. The next step, 2.4 * 2
    // = 4.8, wraps to 1.8 and gives frame 1.
    fire->Update(1.6f);
    EXPECT_EQ(fire->deviceHandle, fire->frames[0]->deviceHandle);
    fire->Update(2.4f);
    EXPECT_EQ(fire->deviceHandle, fire->frames[1]->deviceHandle);
    // Without different handles, the two checks above could pass even if the frame never changed.
    EXPECT_NE(fire->frames[0]->deviceHandle, fire->frames[1]->deviceHandle);
}

// A list that names itself gets no frame there (the manager refuses a name while it is being made), and a speed
// from the file plays backwards when negative and stays on the first frame when it is no number.
TEST_F(TextureResTest, AnimatedTextureNamingItselfAndHostileSpeeds) {
    for (const char* frame : {"ember_a", "ember_c"}) {
        WritePng(std::string("data/textures/") + frame + ".png", 4, 4);
    }
    m_folder.WriteFile("data/textures/ember.anim", "[Main]\nFrames = \"ember_a ember ember_c\"\nSpeed = -2\n");
    IndexNames();
    CTextureRes* ember = g_textureManager.Get(String("ember"));
    ASSERT_NE(ember, nullptr);
    ASSERT_EQ(ember->frameCount, 3u);
    // The refused name keeps its place as a null entry, so the count stays 3 and ember_c remains
    // at index 2. Code that walks the frames must expect null entries.
    EXPECT_EQ(ember->frames[1], nullptr);
    ASSERT_NE(ember->frames[2], nullptr);
    const struct {
        float speed;
        float time;
        int frame;  // -1: the handle stays as it was
    } steps[] = {
        {-2.0f, 0.6f, -1},                                     // -1.2 -> 1.8: the missing frame
        {-2.0f, 1.6f, 2},                                      // -3.2 -> 2.8
        {-2.0f, 1.5f, 0},                                      // -3.0 -> 0
        {INFINITY, 1.0f, 0}, {NAN, 1.0f, 0}, {2.0f, 1.6f, 0},  // 3.2 -> 0.2
    };
    for (const auto& step : steps) {
        ember->speed = step.speed;
        // Read before the update, because landing on the missing frame must leave exactly this
        // handle in place.
        const int32_t before = ember->deviceHandle;
        ember->Update(step.time);
        const int32_t expected = step.frame < 0 ? before : ember->frames[step.frame]->deviceHandle;
        EXPECT_EQ(ember->deviceHandle, expected) << step.speed << " x " << step.time;
        // Starts the next step from frame 2, so the steps that expect frame 0 have to change the
        // handle in order to pass.
        ember->deviceHandle = ember->frames[2]->deviceHandle;
    }
}

// The name is resolved although the data folder holds no such file. The slot must not be
// streamable, because there is no file from which streaming could load it again.
TEST_F(TextureResTest, BuiltInAnimatixTargetNeedsNoFile) {
    IndexNames();
    CTextureRes* target = g_textureManager.Get(String("#rtAnimatixTarget"));
    ASSERT_NE(target, nullptr);
    ASSERT_STREQ(target->name.c_str(), "#rtAnimatixTarget");
    ASSERT_NE(target->deviceHandle, 0);
    EXPECT_EQ(m_renderer->textureTable[uint32_t(target->deviceHandle)].renderTarget, 21);
    EXPECT_FALSE(m_renderer->textureTable[uint32_t(target->deviceHandle)].streamable);
}

// Extensions are tried in row order, so the position of .dds decides whether it wins over another
// file of the same name: second in row 0, sixth in row 1. Row 2 ends after two entries.
TEST(TextureLoadOrderTest, ExtensionRows) {
    EXPECT_STREQ(GetLoadExtensionOrder(0)[1], ".dds");
    EXPECT_STREQ(GetLoadExtensionOrder(1)[5], ".dds");
    EXPECT_EQ(GetLoadExtensionOrder(2)[2], nullptr);
    EXPECT_STREQ(GetLoadExtensionOrder(7)[1], ".dds");
}

// With the range at 40, distances 30, 35 and 12 are inside and 41 is outside. The fixed and
// released slots are seen at distance 0, so nothing but their flags keeps them out of the queue.
TEST_F(TextureStreamingTest, InRangeTexturesAreRequestedOncePerFrameWithTheirNewestDistance) {
    const uint32_t near = AddSlot(false);
    const uint32_t far = AddSlot(false);
    const uint32_t background = AddSlot(false, 1, true);
    const uint32_t fixed = AddSlot(false);
    m_renderer->textureTable[fixed].streamable = false;
    const uint32_t released = AddSlot(false);
    m_renderer->textureTable[released].inUse = false;
    Frame({{near, 30.0f}, {near, 35.0f}, {far, 41.0f}, {fixed, 0.0f}, {released, 0.0f}});
    // The near slot is already queued from the first frame. This frame must update its priority to
    // 12 and not add a second request.
    Frame({{near, 12.0f}, {far, 41.0f}, {fixed, 0.0f}, {released, 0.0f}});
    ASSERT_EQ(g_asyncIOThread.requests.Count(), 2u) << "the near one and the background one, once each";
    EXPECT_EQ(g_asyncIOThread.pendingStreams.load(), 2);
    for (const StreamRequest& request : g_asyncIOThread.requests) {
        if (request.slot == int32_t(near)) {
            EXPECT_FLOAT_EQ(request.priority, 12.0f);
        } else {
            EXPECT_EQ(request.slot, int32_t(background)) << "unused, but background textures are always wanted";
        }
    }
    m_renderer->NoteTextureDistance(9999, 0.0f);  // outside the table: ignored
}

// Textures of 1 MB leave the range one after another under a budget of 2.5 MB. The list is walked
// from the newest entry back, adding sizes, and the entry that takes the sum over the budget is
// evicted.
TEST_F(TextureStreamingTest, OutOfRangeTexturesStayWithinTheBudgetNewestFirst) {
    r_tex_lru_size.SetFloat(2.5f);
    const uint32_t a = AddSlot(true), b = AddSlot(true), c = AddSlot(true);
    Frame({{a, 50.0f}, {b, 10.0f}, {c, 10.0f}});
    EXPECT_EQ(OutOfRange(), (std::vector<int32_t>{int32_t(a)}));
    // Two textures out of range add up to 2 MB, which is within 2.5, so both stay resident. They
    // also fix the order: a left before b.
    Frame({{a, 50.0f}, {b, 50.0f}, {c, 10.0f}});
    // The walk adds c for 1 MB, b for 2 and a for 3, which is above 2.5, so a goes although all
    // three are equally far away.
    Frame({{a, 50.0f}, {b, 50.0f}, {c, 50.0f}});
    EXPECT_EQ(OutOfRange(), (std::vector<int32_t>{int32_t(b), int32_t(c)})) << "a, the oldest, broke the budget";
    EXPECT_EQ(m_renderer->textureTable[a].fullTexture, nullptr);
    EXPECT_EQ(m_renderer->textureTable[a].sizeBytes, 0u);
    EXPECT_FALSE(m_renderer->textureTable[a].evictPending) << "the eviction job has run";
    EXPECT_NE(m_renderer->textureTable[b].fullTexture, nullptr);
    // The sum includes the texture that broke the budget, so it reads 3 MB while 2 MB remain
    // listed.
    EXPECT_EQ(m_renderer->outOfRangeBytes, 3u << 20) << "the total where the walk stopped";
    // Back in range: off the list, never evicted; a requested again once evicted.
    Frame({{a, 5.0f}, {b, 5.0f}, {c, 50.0f}});
    EXPECT_EQ(OutOfRange(), (std::vector<int32_t>{int32_t(c)}));
    // Both a and b are wanted again, but b never lost its texture, so a alone needs a request.
    ASSERT_EQ(g_asyncIOThread.requests.Count(), 1u);
    EXPECT_EQ(g_asyncIOThread.requests[0].slot, int32_t(a));
}

TEST_F(TextureStreamingTest, ZeroBudgetEvictsEveryTextureThatLeavesTheRange) {
    r_tex_lru_size.SetFloat(0.0f);
    const uint32_t a = AddSlot(true);
    Frame({{a, 10.0f}});
    EXPECT_NE(m_renderer->textureTable[a].fullTexture, nullptr);
    // An empty frame leaves the slot unseen, which counts as out of range. With a budget of 0, its
    // 1 MB is too much at once, so it is evicted in the same frame.
    Frame({});
    EXPECT_EQ(m_renderer->textureTable[a].fullTexture, nullptr);
    EXPECT_TRUE(OutOfRange().empty());
    // A slot released while listed leaves the list without an eviction.
    r_tex_lru_size.SetFloat(100.0f);
    const uint32_t b = AddSlot(true);
    Frame({});
    EXPECT_EQ(OutOfRange(), (std::vector<int32_t>{int32_t(b)}));
    // The texture itself is still in the slot here; the fixture's TearDown releases it.
    m_renderer->textureTable[b].inUse = false;
    Frame({});
    EXPECT_TRUE(OutOfRange().empty());
}

// Writes a cube with a different value on each face, saves it and decodes it again, so that
// swapped faces or lost rows would show up.
TEST_F(TextureResTest, CubeTexturesSaveAsDdsFiles) {
    gfx::ICubeTexture* cube = nullptr;
    ASSERT_EQ(m_renderer->device->CreateCubeTexture(4, 1, 0, gfx::FMT_R8G8B8, gfx::POOL_SCRATCH, &cube), gfx::kOk);
    for (uint32_t face = 0; face < 6; ++face) {
        gfx::LockedRect locked{};
        ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, 0), gfx::kOk);
        for (uint32_t row = 0; row < 4; ++row) {
            // A row holds 4 pixels of 3 bytes, 12 in all, but the device may pad rows. Stepping by
            // pitch and not by 12 keeps each row at its proper start.
            memset(static_cast<uint8_t*>(locked.bits) + row * locked.pitch, int(10 + face), 12);
        }
        cube->UnlockRect(face, 0);
    }
    m_folder.MakeFolder("data/screenshots");
    ASSERT_TRUE(SaveTextureToDdsFile(cube, String(m_folder.Path("data/screenshots/cube_00.dds").c_str())));
    cube->Release();
    const std::string file = m_folder.ReadFile("data/screenshots/cube_00.dds");
    // The DDS signature and header take 128 bytes, and six faces of 48 bytes add 288, which makes
    // 416. The rows are therefore stored without padding.
    ASSERT_EQ(file.size(), 128u + 6u * 4u * 4u * 3u);
    gfx::DecodedImage image;
    ASSERT_TRUE(gfx::GetImageCodec()->Decode(file.data(), file.size(), 0, &image));
    EXPECT_EQ(image.info.resourceType, 5u);
    EXPECT_EQ(image.info.format, uint32_t(gfx::FMT_R8G8B8));
    ASSERT_EQ(image.faces, 6u);
    for (uint32_t face = 0; face < 6; ++face) {
        EXPECT_EQ(image.Level(face, 0), std::vector<uint8_t>(48, uint8_t(10 + face))) << face;
    }
    // A null texture is refused with false.
    EXPECT_FALSE(SaveTextureToDdsFile(nullptr, String("data/screenshots/none.dds")));
}

// Three slots share one file and differ in their flags alone, so any difference after the reset
// comes from those flags. All three are resident before it.
TEST_F(TextureResTest, ADeviceRestoreBringsBackFixedAndBackgroundTexturesAndLeavesStreamedOnesToStreaming) {
    WritePng("data/textures/restored.png", 16, 16);
    const String file((m_folder.Root() + "/data/textures/restored.png").c_str());
    struct Row {
        const char* what;
        bool streamable;
        bool background;
        bool reloaded;
    };
    const Row rows[] = {
        {"fixed", false, false, true},
        {"background", true, true, true},
        {"streamed", true, false, false},
    };
    uint32_t slots[3] = {};
    gfx::IBaseTexture* before[3] = {};
    for (int i = 0; i < 3; ++i) {
        TextureSlot record;
        record.name = file;
        record.streamable = rows[i].streamable;
        record.background = rows[i].background;
        slots[i] = uint32_t(m_renderer->textureTable.Append(record));
        ASSERT_TRUE(m_renderer->ReloadTexture(slots[i])) << rows[i].what;
        // Held here, so a texture made again cannot reuse the old one's address.
        before[i] = m_renderer->textureTable[slots[i]].fullTexture;
        before[i]->AddRef();
    }
    m_renderer->ResetDevice(false);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].what);
        TextureSlot& slot = m_renderer->textureTable[slots[i]];
        if (rows[i].reloaded) {
            ASSERT_NE(slot.fullTexture, nullptr);
            EXPECT_NE(slot.fullTexture.Get(), before[i]) << "made again on the restored device";
            EXPECT_EQ(slot.sizeBytes, 16u * 16u * 4u);
        } else {
            EXPECT_EQ(slot.fullTexture, nullptr) << "the streaming decision asks for it again";
            EXPECT_EQ(slot.sizeBytes, 0u);
        }
        // Gives back the reference taken before the reset, after the address has been compared.
        before[i]->Release();
        gfx::SafeRelease(slot.fullTexture);
    }
}

// Each file has four levels with sides 8, 4, 2 and 1. With a cap of 1 the flat one loses its top
// level and keeps three, while the volume keeps all four.
TEST_F(TextureResTest, TheQualitysMipCapSkipsTopLevelsOfFlatDdsFilesButNotOfVolumes) {
    const int32_t savedMipCap = r_mip_cap.intValue;
    r_mip_cap.SetInt(1);
    const struct {
        const char* file;
        uint32_t depth;
        uint32_t levels;  // kept of the file's four
    } rows[] = {{"flat.dds", 1, 3}, {"volume.dds", 8, 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        gfx::DecodedImage image;
        image.format = gfx::FMT_A8R8G8B8;
        image.width = image.height = 8;
        image.depth = row.depth;
        image.levelCount = 4;
        for (uint32_t level = 0; level < 4; ++level) {
            const uint32_t side = 8u >> level;
            // The volume is as deep as it is wide, so its slice count halves with the side. Its
            // top level takes 8 * 8 * 8 * 4 = 2048 bytes, against 256 for the flat one.
            const uint32_t slices = row.depth > 1 ? side : 1u;
            image.levels.emplace_back(size_t(side) * side * slices * 4, uint8_t(0x40 + level));
        }
        std::vector<uint8_t> dds;
        ASSERT_TRUE(gfx::GetImageCodec()->EncodeDds(image, &dds));
        const std::string relative = std::string("data/textures/") + row.file;
        ASSERT_TRUE(gfx::WriteImageFile(m_folder.Path(relative), dds));
        gfx::ImageInfo info;
        ASSERT_TRUE(gfx::GetImageCodec()->GetInfo(dds.data(), dds.size(), &info));
        TextureSlot record;
        record.name = String((m_folder.Root() + "/" + relative).c_str());
        record.streamable = false;
        // The slot is appended directly, so its description is filled in here from the codec. The
        // values are matched by position and must follow the order of the struct's fields.
        record.imageInfo = TextureImageInfo{info.width,  info.height,       info.depth,          info.mipLevels,
                                            info.format, info.resourceType, info.imageFileFormat};
        const uint32_t slot = uint32_t(m_renderer->textureTable.Append(record));
        ASSERT_TRUE(m_renderer->ReloadTexture(slot));
        TextureSlot& loaded = m_renderer->textureTable[slot];
        ASSERT_NE(loaded.fullTexture, nullptr);
        EXPECT_EQ(loaded.fullTexture->GetLevelCount(), row.levels);
        gfx::SafeRelease(loaded.fullTexture);
    }
    // The cap is a global console variable, so the saved value goes back for the tests that
    // follow.
    r_mip_cap.SetInt(savedMipCap);
}
