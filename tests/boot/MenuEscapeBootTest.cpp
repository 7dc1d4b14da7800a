// Escape on every page a player reaches, in a whole game run played with keys and clicks as a window delivers them:
// one walk through the main menu's pages and their sub-pages, the pause menu's pages, the pages the level's keys
// open and the questions and dialogs on the way, where each Escape leaves by the page's own way out; the level's
// statistics alone stay up under Escape.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "FrameDriver.h"
#include "MenuWalk.h"

namespace MenuEscapeBootTestLocal {

using MenuWalk::SStep;

constexpr const char* kRunVariable = "IQ_BOOT_MENU_ESCAPE_RUN";
constexpr const char* kTestName = "Boot.EscapeLeavesEveryPageByItsWayOut";

// clang-format off
const SStep kWalk[] = {
    {nullptr, "value"},                                                  // the first start asks for a name
    {"name", "main"},
    {"esc", "question"}, {"esc", "main"},                                // the exit question
    {"UI_menu_new_game", "new_game"},
    {"UI_menu_new_campaign", "new_campaign"}, {"esc", "new_game"},
    {"UI_menu_new_survival", "new_survival"}, {"esc", "new_game"},
    {"esc", "main"},
    {"UI_menu_profile", "profile"},
    {"UI_label_achiev", "achievements"}, {"esc", "profile"},
    {"UI_label_profiles", "profile_change"},
    {"UI_label_profile_create", "value"}, {"esc", "profile_change"},
    {"esc", "profile"},
    {"esc", "main"},
    {"UI_menu_options", "options"},
    {"UI_menu_options_game", "options/game"}, {"esc", "options"},
    {"UI_menu_options_video", "options/video"}, {"esc", "options"},
    {"UI_menu_options_audio", "options/audio"}, {"esc", "options"},
    {"UI_menu_options_controls", "options/controls"},
    {"UI_menu_options_controls_keys", "options/controls/keys"}, {"esc", "options/controls"},
    {"esc", "options"},
    {"esc", "main"},
    {"UI_menu_extras", "extras"},
    {"UI_menu_credits", "credits"}, {"esc", "extras"},
    {"esc", "main"},
    // Into the level, where Escape opens the pause menu and closes it again.
    {"UI_menu_new_game", "new_game"}, {"UI_menu_new_campaign", "new_campaign"}, {"UI_difficulty_1", "loaded"},
    {"any", "game"},
    {"esc", "ingame"}, {"esc", "game"},
    {"esc", "ingame"},
    {"UI_menu_load_game", "load_game"}, {"esc", "ingame"},
    {"UI_menu_restart_level", "question"}, {"esc", "ingame"},
    {"UI_menu_return_to_menu", "question"}, {"esc", "ingame"},
    {"UI_menu_options", "options"},
    {"UI_menu_options_controls", "options/controls"}, {"esc", "options"},
    {"esc", "ingame"},
    {"UI_menu_profile", "profile"},
    {"UI_label_achiev", "achievements"}, {"esc", "profile"},
    {"esc", "ingame"},
    {"esc", "game"},
    {"key:o", "objectives"}, {"esc", "game"},
    {"key:i", "achievements"}, {"esc", "game"},
    {"key:p", "pda"}, {"esc", "game"},
    // The level's statistics, held up by the stats key (here its console command): Escape leaves them up, as it
    // does any statistics page, and the key's second command takes them down.
    {"cmd:ingame_stats", "level_completed"}, {"esc", "level_completed"}, {"cmd:ingame_stats", "game"},
};
// clang-format on

void PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    // A net only: the run quits by itself at the end of its walk.
    setenv("IQ_MAX_FRAMES", "20000", 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    MenuWalk::CWalker walker(kWalk, std::size(kWalk));
    const int code = FrameDriver::Play(walker);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(walker.failed) << walker.failure;
    EXPECT_TRUE(walker.finished);
    std::fflush(stdout);
}

}  // namespace MenuEscapeBootTestLocal

TEST(Boot, EscapeLeavesEveryPageByItsWayOut) {
    using namespace MenuEscapeBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun();
        return;
    }
    GameRun::CFolders folders("iq_menu_escape_");
    ASSERT_TRUE(folders.Made());
    // A copy: the pages write their icons' thumbnails into the data folder.
    GameFolder::CopyData(GameFolder::RepositoryData(), folders.game / "data");
    EXPECT_EQ(GameRun::Spawn(kRunVariable, kTestName, 1, folders.game), 0);
}
