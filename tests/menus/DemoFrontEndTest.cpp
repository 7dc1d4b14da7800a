// The demo's front-end scripts: the string table and its texts, the level list, the loader functions and the
// area they make, the menu stack's three requests (a level load, leaving a level, back to the game) and the sound
// projects the scripts load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "../sound/NullSoundScope.h"
#include "MenuTestSupport.h"
#include "menus/GameMenuAchievements.h"
#include "render/Renderer.h"
#include "script/host/ScriptCall.h"
#include "sound/SoundBank.h"
#include "ui/controls/UIControl.h"

namespace DemoFrontEndTestLocal {

std::string ReadData(const char* name) {
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../../data/scriptsbin/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys the built pages and the manager's questions name.
const char* const kPageKeys[] = {
    "UI_menu_new_game",
    "UI_menu_resume_game",
    "UI_menu_load_game",
    "UI_menu_profile",
    "UI_menu_options",
    "UI_menu_extras",
    "UI_menu_exit",
    "UI_label_no_profile",
    "UI_prefix_profile",
    "UI_prefix_profile_local",
    "UI_question_profile_name",
    "UI_profile_default_name",
    "UI_profile_allowed_chars",
    "UI_label_ok",
    "UI_label_cancel",
    "UI_info_profile_create_error",
    "UI_info_continue",
    "UI_label_fast_menu",
    "UI_menu_in_game",
    "UI_menu_restart_level",
    "UI_menu_return_to_menu",
    "UI_menu_back_to_game",
    "UI_menu_options_game",
    "UI_menu_options_video",
    "UI_menu_options_audio",
    "UI_menu_options_controls",
    "UI_menu_back",
    "UI_menu_new_campaign",
    "UI_menu_continue_game",
    "UI_menu_hero_mode",
    "UI_menu_new_survival",
    "UI_question_hero_mode",
    "UI_difficulty_0",
    "UI_difficulty_1",
    "UI_difficulty_2",
    "UI_difficulty_3",
    "UI_difficulty_4",
    "UI_question_exit",
    "UI_question_exit_unsaved",
    "UI_question_return_to_main_unsaved",
    "UI_question_restart_level",
    "UI_label_yes",
    "UI_label_exit",
    "UI_label_back",
    "levelname_training",
    "levelname_demo",
    "hint_demo_move",
    "objective_demo_title",
    "objective_demo_desc",
    "UI_menu_achievements",
    "UI_label_achiev_hidden",
    "UI_prefix_progress",
    "ach_points",
    "ach_points_range",
    "ach_special",
    "UI_label_pda_first",
    "UI_label_pda_prev",
    "UI_label_pda_next",
    "UI_label_pda_last",
    "UI_label_pda_close",
    "UI_label_pda_info",
    "UI_label_no_pda",
    "UI_menu_objectives",
    "UI_label_no_objectives",
};

// Every text key the engine's sources name: the literals handed to Localize, and the "UI_" and "sound_" keys that
// pages and services pass on to it. A key ending in "_" or holding "%s" is the stem of keys the data makes up
// (key names); one holding "%d" is a numbered family, checked over its numbers in kNumberedKeys.
std::set<std::string> KeysNamedInSources() {
    const std::regex localized(R"re(Localize(?:Key)?\((?:String\()?"([^"]+)")re");
    const std::regex prefixed(R"re("((?:UI_|sound_)[A-Za-z0-9_%]+)")re");
    std::set<std::string> keys;
    const std::filesystem::path sources = std::filesystem::path(IQ_TEST_DATA_DIR) / "../../src";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h" && extension != ".inc") continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        for (const std::regex* pattern : {&localized, &prefixed}) {
            for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it) {
                const std::string key = (*it)[1].str();
                if (key.back() == '_' || key.find("%s") != std::string::npos) continue;
                keys.insert(key);
            }
        }
    }
    return keys;
}

struct NumberedKey {
    const char* format;
    int count;
};
const NumberedKey kNumberedKeys[] = {
    {"UI_difficulty_%d", 5},
    {"UI_option_video_full_screen_aspect_%d", 4},
};

// Every text the item's tree shows: its controls' values.
void CollectTexts(CUIItem* item, std::vector<std::string>& found) {
    if (!item) return;
    if (auto* control = dynamic_cast<CUIControl*>(item)) found.push_back(control->GetValueText().c_str());
    for (TTreeIterator<TUIItemSet> it(item->children); !it.IsEnd(); it.Advance()) {
        CollectTexts((*it).Get(), found);
    }
}

}  // namespace DemoFrontEndTestLocal

namespace {

using Calls = std::vector<std::string>;

class DemoFrontEndTest : public MenuTestSupport::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        const std::string init = DemoFrontEndTestLocal::ReadData("init.nut");
        const std::string texts = DemoFrontEndTestLocal::ReadData("texts.nut");
        ASSERT_FALSE(init.empty());
        ASSERT_FALSE(texts.empty());
        ASSERT_TRUE(Run(init));
        // The game reads the texts through its file system; here they are run as they stand.
        ASSERT_TRUE(Run(texts));
        GetGameMenuManager().Init();
        TakeTrace();
    }
    void Frame2() {
        GetGameMenuManager().ReplayQueuedMenus();
        GetGameMenuManager().UpdateQueuedEvents();
        Frame();
    }
    static ScriptObject World() { return Root().GetValueByName("q_World"); }
    static ScriptObject Area() {
        ScriptObject area;
        CScriptCall().BeginMethodByName(World(), "GetArea").CallWithResult(area);
        return area;
    }
    static void CallRoot(const char* function, ScriptObject* answer = nullptr) {
        ScriptObject result;
        CScriptCall().BeginMethodByName(Root(), function).CallWithResult(result);
        if (answer) *answer = result;
    }
};

TEST_F(DemoFrontEndTest, TheStringTableHoldsThePagesKeysAndMarksAMissingOne) {
    for (const char* key : DemoFrontEndTestLocal::kPageKeys) {
        EXPECT_TRUE(HasLocalizedString(String(key))) << key;
        EXPECT_STRNE(Localize(String(key)).c_str(), "[unknown string id]") << key;
    }
    EXPECT_STREQ(Localize(String("UI_menu_new_game")).c_str(), "New game");
    EXPECT_STREQ(Localize(String("no_such_key")).c_str(), "[unknown string id]");
    EXPECT_FALSE(HasLocalizedString(String("no_such_key")));
    // A profile name typed with the allowed characters is kept as typed.
    EXPECT_STREQ(Localize(String("UI_profile_allowed_chars")).c_str(), "abcdefghijklmnopqrstuvwxyz0123456789_-");
}

TEST_F(DemoFrontEndTest, EveryTextKeyTheSourcesNameIsInTheDemoTexts) {
    using namespace DemoFrontEndTestLocal;
    const std::set<std::string> keys = KeysNamedInSources();
    ASSERT_GT(keys.size(), 100u) << "the sources were not found";
    EXPECT_TRUE(keys.count("sound_speakermode_stereo_prologic")) << "the sound engine's keys are scanned";
    for (const std::string& key : keys) {
        if (key.find("%d") == std::string::npos) {
            EXPECT_TRUE(HasLocalizedString(String(key.c_str()))) << key;
            continue;
        }
        const NumberedKey* family = nullptr;
        for (const NumberedKey& numbered : kNumberedKeys) {
            if (key == numbered.format) family = &numbered;
        }
        ASSERT_NE(family, nullptr) << key << ": list its numbers in kNumberedKeys";
        for (int i = 0; i < family->count; ++i) {
            EXPECT_TRUE(HasLocalizedString(String::Format(family->format, i))) << family->format << " " << i;
        }
    }
}

// The pages a player reaches in the demo show what the demo's scripts hand them (achievements, hints, objectives,
// PDA entries, key names) in its own texts: no page shows the string table's mark of a missing one.
TEST_F(DemoFrontEndTest, NoPageShowsAMissingText) {
    CGameMenuManager& menus = GetGameMenuManager();
    auto expectTranslated = [&](const char* id, int32_t parameter) {
        ASSERT_TRUE(menus.ShowMenu(String(id), parameter)) << id;
        // Long enough for the pages' delayed starts (the achievements page shows its achievement then).
        for (int i = 0; i < 40; ++i) Frame2();
        const Ptr<IMenuWindow> window = menus.GetCurrentMenuWindow();
        ASSERT_TRUE(window) << id;
        std::vector<std::string> texts;
        DemoFrontEndTestLocal::CollectTexts(window.Get(), texts);
        EXPECT_STRNE(window->title.c_str(), "[unknown string id]") << id;
        for (const std::string& text : texts) {
            EXPECT_EQ(text.find("[unknown string id]"), std::string::npos) << id << ": \"" << text << "\"";
        }
    };
    // The front end: each page over the main one, as its links open them.
    for (const char* id :
         {"profile", "profile_change", "achievements", "extras", "credits", "load_game", "options/controls/keys"}) {
        ASSERT_TRUE(menus.ShowMenu(String("main"), 0));
        Frame2();
        expectTranslated(id, 0);
        menus.ClearMenuStack(true);
        Frame2();
    }
    // The achievements page's arrows step through the demo's achievements, each under its own name. The page
    // takes its keys a second after it opened, on the shell's clock.
    CMenuShellServices services = GetMenuShellServices();
    services.getRealTime = [] { return GetSystem().m_runningTime; };
    SetMenuShellServices(&services);
    ASSERT_TRUE(menus.ShowMenu(String("main"), 0));
    ASSERT_TRUE(menus.ShowMenu(String("achievements"), 0));
    for (int i = 0; i < 80; ++i) Frame2();
    auto* achievements = dynamic_cast<CGameMenuAchievements*>(menus.GetCurrentMenuWindow().Get());
    ASSERT_NE(achievements, nullptr);
    EXPECT_STREQ(achievements->titleLabel->GetValueText().c_str(), "First steps");
    EXPECT_STREQ(achievements->pointsLabel->GetValueText().c_str(), "10 points");
    achievements->OnKeyDown(135, true);
    achievements->OnKeyDown(135, false);
    for (int i = 0; i < 20; ++i) Frame2();
    EXPECT_STREQ(achievements->titleLabel->GetValueText().c_str(), "The hall");
    menus.ClearMenuStack(true);
    Frame2();
    // In the level: the pause menu and the pages it opens.
    ASSERT_TRUE(Run("::q_World.pendingLevel = \"demo\"; ::LoadMapInternal(); ::q_World.area.LoadingIsCompleted()"));
    for (const char* id : {"ingame", "hints", "objectives", "pda", "profile", "achievements"}) {
        if (std::string(id) != "ingame") {
            ASSERT_TRUE(menus.ShowMenu(String("ingame"), 0));
            Frame2();
        }
        expectTranslated(id, 0);
        menus.ClearMenuStack(true);
        Frame2();
    }
}

// The aspect row labels each class by the ratios the class holds.
TEST_F(DemoFrontEndTest, TheAspectLabelsNameTheRatiosOfTheirClass) {
    const struct {
        uint32_t width, height;
        const char* label;
    } cases[] = {
        {1024, 768, "4:3, 5:4"},
        {1280, 1024, "4:3, 5:4"},
        {1600, 1000, "16:10"},
        {1680, 1050, "16:10"},
        // 5:3 falls in the 16:10 window, which is tried first.
        {1600, 960, "16:10"},
        {1920, 1080, "16:9"},
        {1280, 720, "16:9"},
        {5760, 1080, "Other"},
    };
    for (const auto& c : cases) {
        VideoModeRecord mode;
        mode.width = c.width;
        mode.height = c.height;
        const String key = String::Format("UI_option_video_full_screen_aspect_%d", CRenderer::GetAspectClass(mode));
        EXPECT_STREQ(Localize(key).c_str(), c.label) << c.width << "x" << c.height;
    }
}

TEST_F(DemoFrontEndTest, TheLevelListAndTheLoaderMakeAScriptOnlyArea) {
    const ScriptObject levels = Root().GetValueByName("q_levels");
    ASSERT_EQ(levels.Len(), 2);
    EXPECT_STREQ(sc_objtostring(levels.GetValueAt(1)), "demo");

    ASSERT_TRUE(Run("::q_World.pendingLevel = \"demo\""));
    EXPECT_TRUE(Area().IsNull());
    CallRoot("LoadMapInternal");
    ScriptObject area = Area();
    ASSERT_FALSE(area.IsNull());
    ScriptObject answer;
    CallRoot("LoadMapInternalCont", &answer);
    EXPECT_EQ(answer.Integer(), 2);
    CallRoot("LoadMapInternalCont2", &answer);
    EXPECT_EQ(answer.Integer(), 0);
    CallRoot("LoadMapInternalCont3");

    // Entering the level gives the in-game pages a hint, an objective and a PDA entry.
    CScriptCall().BeginMethodByName(area, "LoadingIsCompleted").Finish();
    CScriptCall().BeginMethodByName(area, "InitTime").Finish();
    const ScriptObject levelTemplate = area.GetValueByName("qm_Template");
    ASSERT_FALSE(levelTemplate.IsNull());
    EXPECT_EQ(levelTemplate.GetValueByName("Hints").Len(), 1);
    EXPECT_EQ(levelTemplate.GetValueByName("MissionPDA").Len(), 1);
    const ScriptObject objective = levelTemplate.GetValueByName("MissionObjectives").GetValueByName("look_around");
    EXPECT_STREQ(sc_objtostring(objective.GetValueByName("Status")), "Available");
}

TEST_F(DemoFrontEndTest, TheStacksRequests) {
    CGameMenuManager& menus = GetGameMenuManager();
    // "new_game" with a level number: the stack empties and the level's load starts.
    ASSERT_TRUE(menus.ShowMenu(String("main"), 0));
    Frame2();
    ASSERT_TRUE(menus.ShowMenu(String("new_game"), 2));
    EXPECT_EQ(menus.GetMenuStackSize(), 0);
    EXPECT_EQ(menus.m_loadingScreenKind.load(), 1);
    ASSERT_TRUE(Run("::pending <- ::q_World.pendingLevel"));
    EXPECT_STREQ(sc_objtostring(Root().GetValueByName("pending")), "demo");
    // A number beyond the list loads nothing.
    ASSERT_TRUE(Run("::refused <- ::q_menuManager.Push(\"new_game\", 3)"));
    EXPECT_FALSE(Root().GetValueByName("refused").m_Payload != 0);
    ASSERT_TRUE(menus.KillLoadingThread());
    menus.m_loadingScreenKind = 0;

    // In the level: "back_to_game" closes the in-game menu, "main" leaves the level.
    ASSERT_TRUE(Run("::q_World.pendingLevel = \"demo\"; ::LoadMapInternal()"));
    ASSERT_FALSE(Area().IsNull());
    ASSERT_TRUE(Run("::q_menuManager.Push(\"ingame\", 0)"));
    EXPECT_EQ(menus.GetMenuStackSize(), 1);
    ASSERT_TRUE(Run("::q_menuManager.Push(\"back_to_game\", 0)"));
    EXPECT_EQ(menus.GetMenuStackSize(), 0);
    EXPECT_FALSE(Area().IsNull());
    ASSERT_TRUE(Run("::q_menuManager.Push(\"ingame\", 0)"));
    ASSERT_TRUE(Run("::q_menuManager.Push(\"main\", 1)"));
    EXPECT_TRUE(Area().IsNull());
    EXPECT_EQ(menus.GetMenuStackSize(), 1);
    EXPECT_STREQ(menus.GetBottomMenuId().c_str(), "main");
    Frame2();
    menus.ClearMenuStack(true);
    Frame2();
}

// The demo's scripts load the sound projects beyond the global one: at start, and into the new engine when the
// sound system restarts (SoundInit).
TEST_F(DemoFrontEndTest, TheScriptsLoadTheGuiAndSurvivalSoundProjects) {
    const std::string folder = std::string(IQ_TEST_DATA_DIR) + "/../../data/sound/";
    auto read = [&](const std::string& name) {
        std::ifstream in(folder + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "global.fev" || name == "click.wav") continue;  // the sound scope registers these
        const std::string bytes = read(name);
        ASSERT_TRUE(
            g_fileSystem->RegisterMemoryFile(String(("data/sound/" + name).c_str()), bytes.data(), int(bytes.size())));
    }
    const std::string global = read("global.fev");
    auto bankCount = [](const char* path) {
        CSoundBank* const* bank = g_soundEngine->m_banks.FindValue(String(path));
        return bank ? (*bank)->refcount : 0;
    };
    {
        CNullSoundScope sound(global.c_str(), g_fileSystem);
        ASSERT_TRUE(sound.started);
        ASSERT_TRUE(Run(DemoFrontEndTestLocal::ReadData("init.nut")));
        EXPECT_EQ(bankCount("data/sound/gui.fev"), 1);
        EXPECT_EQ(bankCount("data/sound/survival.fev"), 1);
    }
    CNullSoundScope restarted(global.c_str(), g_fileSystem);
    ASSERT_TRUE(restarted.started);
    EXPECT_EQ(bankCount("data/sound/gui.fev"), 0);
    ScriptObject ignored;
    CScriptCall().BeginMethodByName(World(), "SoundInit").CallWithResult(ignored);
    EXPECT_EQ(bankCount("data/sound/gui.fev"), 1);
    EXPECT_EQ(bankCount("data/sound/survival.fev"), 1);
}

}  // namespace
