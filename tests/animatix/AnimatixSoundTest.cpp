// Scene sounds on the null output (played with the scene's prefix, one at a time, stopped with the scene, warmed
// up with the template) and atlas sprites measured on their texture's real pixel size.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../resources/ResourceFolderFixture.h"
#include "../sound/NullSoundScope.h"
#include "AnimatixSceneFixture.h"
#include "platform/gfx/ImageCodec.h"
#include "render/TextureRes.h"

namespace AnimatixSoundTestLocal {

// Scenes are started on a null sound output, and the tests read back which events started, whether
// one still sounds, and what the playing entry lists in soundEvents. Each sound test opens a
// CNullSoundScope on this project before its first scene; one also starts a scene after the scope
// has closed. Only hum loops, so it sounds until something stops it, and hum_menu serves the
// suffix case. The atlas test has its own fixture, which puts files in a test folder and loads
// them through the texture manager.
constexpr const char* kProject = R"(<soundproject format="1" name="global">
<category name="gui"/>
<group name="ui"><event name="hum" category="gui" loop="1"><sound file="click.wav"/></event>
<event name="beep" category="gui"><sound file="click.wav"/></event>
<event name="hum_menu" category="gui"><sound file="click.wav"/></event></group>
</soundproject>)";

using AnimatixSoundTest = AnimatixSceneFixture;

// The state starts at 0, so a query that writes nothing reads as silent. The mask is needed
// because other state bits may be set beside the playing one.
bool Sounding(const CNullSoundScope& sound, uint32_t event) {
    uint32_t state = 0;
    sound.engine->m_eventSystem->EventGetState(audio::EventHandle(event), &state);
    return (state & audio::STATE_PLAYING) != 0;
}

TEST_F(AnimatixSoundTest, SceneSoundsPlayOneAtATimeAndStopWithTheirScene) {
    CNullSoundScope sound(kProject, g_fileSystem);
    ASSERT_TRUE(sound.started);
    const AnimatixObjectPtr root = Read(
        "<object id=\"r\" timeline_length=\"4\" sound0=\"hum\" sound0_delta=\"0.5\" sound1=\"beep\" "
        "sound1_delta=\"1\" />");
    ASSERT_TRUE(root);
    CAnimatixManager& manager = GetAnimatixManager();
    const int32_t handle = manager.StartObject(0.0f, 0.0f, true, false, root);
    // Setting the prefix after the start is early enough, because the first sound is due only at
    // 0.5.
    manager.SetSoundPrefix(handle, String("global/ui/"));
    manager.SetSoundRange(handle, 25.0f);
    manager.Update(0.6f, 0.6f);
    // The prefix and the sound's name join into the event path; the part after the colon is the
    // event's category.
    EXPECT_EQ(sound.Started(), std::vector<std::string>{"global/ui/hum:gui"});
    CAnimatixManager::CPlaying* entry = manager.FindByHandle(handle);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->soundEvents.Count(), 1u);
    // Copied out, because the entry may not outlive the Stop below while the event's state is
    // still asked for afterwards.
    const uint32_t hum = entry->soundEvents[0];
    EXPECT_TRUE(Sounding(sound, hum));

    // The looping hum still sounds: the second sound of the scene waits its turn and is dropped.
    manager.Update(0.6f, 0.6f);
    // The clock stands at 1.2, past beep's time of 1, and there is still just the one start.
    EXPECT_EQ(sound.Started().size(), 1u);

    EXPECT_TRUE(manager.Stop(handle, 0.0f));
    EXPECT_FALSE(Sounding(sound, hum)) << "the scene's sound stops with it";

    // A suffix follows the name, after the prefix's part.
    const AnimatixObjectPtr again =
        Read("<object id=\"s\" timeline_length=\"4\" sound0=\"hum\" sound0_delta=\"0.05\" />");
    // The delay of 0.05 leaves room to set prefix and suffix before the 0.1 update passes it.
    const int32_t suffixed = manager.StartObject(0.0f, 0.0f, true, false, again);
    EXPECT_TRUE(manager.SetSoundPrefix(suffixed, String("global/ui/")));
    EXPECT_TRUE(manager.SetSoundSuffix(suffixed, String("_menu")));
    EXPECT_FALSE(manager.SetSoundSuffix(9999, String("_menu")));
    manager.Update(0.1f, 0.1f);
    // Built as "global/ui/" + "hum" + "_menu". The list still holds the first scene's hum, hence
    // the look at its last element.
    EXPECT_EQ(sound.Started().back(), "global/ui/hum_menu:gui");
    manager.Stop(suffixed, 0.0f);
}

TEST_F(AnimatixSoundTest, ASurfaceSceneStoppedAtOnceSilencesItsSound) {
    struct CWall : IAnimatixSurfaceOwner {
        Vec2 GetAnimatixCursor() const override { return Vec2{kAnimatixNoCursor, kAnimatixNoCursor}; }
        bool IsAnimatixTickVisible() const override { return true; }
        Vec3 GetAnimatixBoundsCentre() const override { return Vec3{1.0f, 2.0f, 3.0f}; }
    } wall;
    CNullSoundScope sound(kProject, g_fileSystem);
    ASSERT_TRUE(sound.started);
    // The sound carries its full event path, since no prefix is set on this scene, and has no
    // delay.
    Scene("screen.aix", "<animatix id=\"s\" timeline_length=\"4\" sound0=\"global/ui/hum\" />");
    TDynArray<Vec2> outline;
    for (const Vec2& p : {Vec2{0, 0}, Vec2{1, 0}, Vec2{1, 1}, Vec2{0, 1}}) outline.Add(p);
    CAnimatixManager& manager = GetAnimatixManager();
    const AnimatixObjectPtr root = manager.CreateSurfaceScene(String("screen"), outline);
    ASSERT_TRUE(root);
    ASSERT_NE(manager.StartSurfaceScene(0.0f, &wall, true, Vec2{1, 1}, root), -1);
    CAnimatixManager::CPlaying* entry = manager.FindPlaying(root.Get());
    // No Update has run yet: a sound without a delay starts within the scene's own start.
    ASSERT_EQ(entry->soundEvents.Count(), 1u);
    const uint32_t hum = entry->soundEvents[0];
    EXPECT_TRUE(Sounding(sound, hum));

    // A surface scene stopped with a blend of 0 keeps its entry, which is why entry can still be
    // read below and the same root started again.
    EXPECT_TRUE(manager.StopSurfaceScene(0.0f, root));
    EXPECT_FALSE(Sounding(sound, hum)) << "the looping hum stops with its scene";
    EXPECT_EQ(entry->soundEvents.Count(), 0u);
    // Started again, the scene plays its sound again: the old event no longer holds its one place.
    manager.StartSurfaceScene(0.0f, &wall, true, Vec2{1, 1}, root);
    EXPECT_EQ(sound.Started().size(), 2u);
    // The scene was given the address of wall, a local, so it is released before wall goes out of
    // scope.
    manager.ReleaseSurfaceScene(root);
}

TEST_F(AnimatixSoundTest, SilentScenesMissingEventsAndNoEngine) {
    // Read outside the block so that the same root can be started again once the engine is gone.
    const AnimatixObjectPtr quiet = Read("<object id=\"q\" timeline_length=\"4\" sound0=\"global/ui/beep\" />");
    {
        CNullSoundScope sound(kProject, g_fileSystem);
        ASSERT_TRUE(sound.started);
        CAnimatixManager& manager = GetAnimatixManager();
        // The project does have beep, so the silence checked below comes from the third argument
        // alone.
        manager.StartObject(0.0f, 0.0f, false, false, quiet);  // sound not enabled
        const AnimatixObjectPtr missing = Read("<object id=\"m\" timeline_length=\"4\" sound0=\"global/ui/nope\" />");
        // An event the project lacks doesn't fail the start: the scene still gets an entry, only
        // with no sound events.
        const int32_t handle = manager.StartObject(0.0f, 0.0f, true, false, missing);
        manager.Update(0.1f, 0.1f);
        EXPECT_TRUE(sound.Started().empty());
        EXPECT_EQ(manager.FindByHandle(handle)->soundEvents.Count(), 0u);
        EXPECT_EQ(sound.engine->m_instances.Count(), 0u) << "a failed bind keeps no instance";
        // Disabling the sound of a scene stops what it plays.
        const AnimatixObjectPtr loud = Read("<object id=\"l\" timeline_length=\"4\" sound0=\"global/ui/hum\" />");
        const int32_t loudHandle = manager.StartObject(0.0f, 0.0f, true, false, loud);
        ASSERT_EQ(manager.FindByHandle(loudHandle)->soundEvents.Count(), 1u);
        // Copied before the sound is disabled, because that empties the entry's list.
        const uint32_t hum = manager.FindByHandle(loudHandle)->soundEvents[0];
        manager.SetSoundEnabled(loudHandle, false);
        EXPECT_FALSE(Sounding(sound, hum));
        EXPECT_EQ(manager.FindByHandle(loudHandle)->soundEvents.Count(), 0u);
        // The scenes are dropped while the sound engine is still there, ahead of the scope's end.
        manager.Clear();
    }
    // Sound is enabled but no sound scope is open; the scene must still get a handle and tick.
    const int32_t handle = GetAnimatixManager().StartObject(0.0f, 0.0f, true, false, quiet);
    GetAnimatixManager().Update(0.1f, 0.1f);
    EXPECT_NE(handle, -1);
}

TEST_F(AnimatixSoundTest, WarmingUpATemplateBindsItsSoundsAndPlaysNothing) {
    CNullSoundScope sound(kProject, g_fileSystem);
    ASSERT_TRUE(sound.started);
    // The tree mixes an event that exists, one that doesn't and a looping one on a child. None of
    // them may leave a start or an instance behind.
    const AnimatixObjectPtr root = Read(
        "<object id=\"r\" sound0=\"global/ui/beep\" sound1=\"global/ui/nope\"><object id=\"c\" "
        "sound0=\"global/ui/hum\" /></object>");
    ASSERT_TRUE(root);
    root->PreloadDependencies();
    EXPECT_TRUE(sound.Started().empty());
    EXPECT_EQ(sound.engine->m_instances.Count(), 0u) << "the warm-up instances are released at once";
}

// The texture manager behind the Animatix lookups, over a renderer that reads the images' sizes.
class AnimatixAtlasPixelsTest : public ResourceFolderFixture {
protected:
    void SetUp() override {
        ResourceFolderFixture::SetUp();
        // A fresh manager, so that nothing loaded by an earlier test answers the lookups here.
        GetAnimatixManager() = CAnimatixManager{};
    }
    void TearDown() override {
        // The manager lets go of its atlases and textures before the texture manager destroys
        // them, and both come before the base fixture goes down.
        GetAnimatixManager() = CAnimatixManager{};
        g_textureManager.DestroyAll();
        ResourceFolderFixture::TearDown();
    }
};

TEST_F(AnimatixAtlasPixelsTest, TheMenuAtlasMeasuresItsSpritesOnTheTexturesPixels) {
    // This is the project's real menu atlas, so editing its window_caption entry changes the
    // numbers expected below.
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../../data/textures/hud_menu.qat", std::ios::binary);
    const std::string atlasText((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(atlasText.empty());
    m_folder.MakeFolder("data/textures");
    m_folder.WriteFile("data/textures/hud_menu.qat", atlasText);
    // Four bytes per pixel for 256 by 256; only the image's size matters to the test, not its
    // colour.
    std::vector<uint8_t> pixels(size_t(256) * 256 * 4, 0x80);
    std::vector<uint8_t> png;
    ASSERT_TRUE(gfx::GetImageCodec()->EncodePng(pixels.data(), 256, 256, true, &png));
    ASSERT_TRUE(gfx::WriteImageFile(m_folder.Path("data/textures/_hud_menu.png"), png));
    TDynArray<String> extensions;
    for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
    // The name map is built after both files are written, so that they can be found by bare name.
    m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());

    const AnimatixTexturePtr texture = GetAnimatixTexture(String("_hud_menu"));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 256);
    EXPECT_EQ(texture->height, 256);
    const AnimatixAtlasPtr atlas = GetAnimatixManager().LoadAtlas(String("hud_menu.qat"));
    ASSERT_TRUE(atlas);
    const CAnimatixAtlas::CAtlasEntry* caption = atlas->entries.FindValue(String("window_caption"));
    ASSERT_NE(caption, nullptr);
    // "window_caption 3 Sprite 0 128 256 32": the rectangle's texel centres, not one texel.
    EXPECT_FLOAT_EQ(caption->u, 0.5f / 256.0f);
    EXPECT_FLOAT_EQ(caption->v, 128.5f / 256.0f);
    // From the first texel's centre to the last one's, 256 texels span 255 steps and 32 texels
    // span 31; both are divided by the texture's 256 pixels.
    EXPECT_FLOAT_EQ(caption->width, 255.0f / 256.0f);
    EXPECT_FLOAT_EQ(caption->height, 31.0f / 256.0f);
    // The same span in pixels: 255/256 of a 256 pixel texture is 255.
    EXPECT_FLOAT_EQ(caption->pixelWidth, 255.0f);
}

}  // namespace AnimatixSoundTestLocal
