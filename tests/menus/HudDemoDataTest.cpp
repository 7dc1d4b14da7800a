// The HUD over the demo's own data: the scripts load the "gui" and "survival" sound projects beside the global one,
// every sound event the HUD, the briefings, the statistics page, the survival HUD and the menu skin name is there,
// and the message typing and the briefings start those events on a real (null-output) sound engine; the HUD's
// committed pictures are texgen's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "../sound/NullSoundScope.h"
#include "HudTestSupport.h"
#include "platform/audio/SoundSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "texgen/TexGen.h"

namespace HudDemoDataTestLocal {

std::string ReadBundledSound(const std::string& name) {
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../../data/sound/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the demo's init script does with its sound projects (data/scriptsbin/init.nut, LoadSoundProjects).
const char* const kLoadProjects = R"(
    ::loaded <- [::CSoundEngine.LoadSoundBank("data/sound/gui.fev", true),
                 ::CSoundEngine.LoadSoundBank("data/sound/survival.fev", true)]
)";

class HudDemoDataTest : public HudTestSupport::HudFixture {
protected:
    void SetUp() override {
        HudFixture::SetUp();
        // The committed demo sound folder, served from memory files of the fixture's file system.
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(IQ_TEST_DATA_DIR) + "/../../data/sound")) {
            const std::string name = entry.path().filename().string();
            if (name == "global.fev" || name == "click.wav") continue;  // the scope registers these
            const std::string bytes = ReadBundledSound(name);
            ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(String(("data/sound/" + name).c_str()), bytes.data(),
                                                         int(bytes.size())));
        }
        m_globalProject = ReadBundledSound("global.fev");
        m_sound = std::make_unique<CNullSoundScope>(m_globalProject.c_str(), g_fileSystem);
        ASSERT_TRUE(m_sound->started);
        ASSERT_TRUE(Run(kLoadProjects));
        ASSERT_TRUE(Run("if (!::loaded[0] || !::loaded[1]) throw \"not loaded\""));
        // The HUD plays through the engine from here on.
        SetHudSoundHooks(nullptr);
        m_sound->ClearStarted();
    }
    void TearDown() override {
        GetGameMenuManager().ResetState();
        m_sound.reset();
        HudFixture::TearDown();
    }
    int CountStarted(const std::string& event) const {
        const std::vector<std::string> started = m_sound->Started();
        return int(std::count(started.begin(), started.end(), event + ":gui"));
    }
    bool RunUntilIdle() {
        for (int i = 0; i < 2000; ++i) {
            if (Hud().displayState == CGameMenuHudState::Idle && Hud().queued.IsEmpty() && Hud().briefings.IsEmpty())
                return true;
            HudFrame(0.03f);
        }
        return false;
    }

    std::string m_globalProject;
    std::unique_ptr<CNullSoundScope> m_sound;
};

TEST_F(HudDemoDataTest, EveryEventTheHudAndItsPagesNameIsInTheDemoProjects) {
    for (const char* event :
         {"gui/gui/sfx/select", "gui/gui/sfx/selected-load", "gui/gui/sfx/item-stats", "gui/gui/sfx/message_fade_in_2D",
          "gui/gui/sfx/message_fade_out_2D", "gui/gui/sfx/hint_fade_in_2D", "gui/gui/sfx/hint_fade_out_2D",
          "gui/gui/misc/menu_fade_in", "gui/gui/misc/menu_fade_out", "survival/gui/survival/countdown",
          "survival/gui/survival/start", "survival/gui/survival/counter", "survival/gui/survival/no-time-bonus"}) {
        audio::EventHandle handle = audio::EventHandle::Null;
        ASSERT_EQ(g_soundEngine->m_eventSystem->GetEvent(event, audio::EVENT_DEFAULT, &handle), audio::RESULT_OK)
            << event;
        EXPECT_EQ(g_soundEngine->m_eventSystem->EventStart(handle), audio::RESULT_OK) << event;
        EXPECT_EQ(CountStarted(event), 1) << event;
    }
}

// One click per revealed character, through the gui project's own event.
TEST_F(HudDemoDataTest, TypedCharactersClick) {
    GetGameMenuManager().AddMessage(0, -1, String("ab\ncde"), String());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(CountStarted("gui/gui/sfx/select"), 5);
}

// A message briefing fades in and out with the radio sounds, a hint with the chimes; without a voice-over in the
// demo the briefing does not wait for one.
TEST_F(HudDemoDataTest, BriefingsFadeWithTheirSounds) {
    AddFramePart("portrait_anim", Vec2{100.0f, 400.0f}, Vec2{64.0f, 64.0f}, 1.0f);
    AddFramePart("caption_hint", Vec2{512.0f, 480.0f}, Vec2{200.0f, 30.0f}, 1.0f);
    AddFramePart("caption_message", Vec2{512.0f, 480.0f}, Vec2{200.0f, 30.0f}, 1.0f);
    AddFramePart("text", Vec2{512.0f, 400.0f}, Vec2{400.0f, 120.0f}, 1.0f);
    ShipFrame("hud\\briefing");
    g_enable_hints.SetInt(1);
    ASSERT_TRUE(Run("::voice = \"brief_vo\""));
    CGameMenuManager& menus = GetGameMenuManager();
    for (bool hint : {false, true}) {
        m_sound->ClearStarted();
        menus.AddBriefing(hint, 5, String("k"), String("one two"), String("bob"));
        ASSERT_TRUE(RunUntilIdle()) << hint;
        const std::string kind = hint ? "hint" : "message";
        EXPECT_EQ(CountStarted("gui/gui/sfx/" + kind + "_fade_in_2D"), 1) << kind;
        EXPECT_EQ(CountStarted("gui/gui/sfx/" + kind + "_fade_out_2D"), 1) << kind;
        for (const std::string& started : m_sound->Started()) {
            EXPECT_EQ(started.rfind("VO/", 0), std::string::npos) << started;
        }
    }
}

// The committed HUD pictures, the menu windows' atlas and the loading screen's pictures are what texgen makes
// (regenerate with: texgen data).
TEST(HudPictures, CommittedImagesMatchTheGenerator) {
    const std::filesystem::path textures = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "data" / "textures";
    std::vector<texgen::BuiltinImage> images = texgen::MakeHudImages();
    ASSERT_EQ(images.size(), 22u);
    for (texgen::BuiltinImage& image : texgen::MakeMenuImages()) images.push_back(std::move(image));
    for (texgen::BuiltinImage& image : texgen::MakeLoadingImages()) images.push_back(std::move(image));
    for (const texgen::BuiltinImage& image : images) {
        SCOPED_TRACE(image.name);
        std::ifstream file(textures / (image.name + ".png"), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        gfx::DecodedImage decoded;
        ASSERT_TRUE(gfx::GetImageCodec()->Decode(bytes.data(), bytes.size(), 0, &decoded));
        ASSERT_EQ(decoded.width, image.width);
        ASSERT_EQ(decoded.height, image.height);
        EXPECT_EQ(std::memcmp(decoded.Level(0, 0).data(), image.pixels.data(), image.pixels.size() * 4), 0);
    }
}

}  // namespace HudDemoDataTestLocal
