// The death screen: its five links, resuming read-only without a last save, which choices close it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "console/CVarTable.h"
#include "menus/GameMenuDeath.h"

namespace {

using Calls = std::vector<std::string>;

class DeathScreenTest : public MenuTestSupport::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        GetSystem().m_initState = 5;
        InitMenus();
        Run("::hidden = true");
    }
    // The last-save cvar and the init state are globals that outlive a test, so both are reset
    // here. m_folder stays empty unless WriteLastSave ran, so a test without a save removes
    // nothing.
    void TearDown() override {
        g_last_savegame.Set("");
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
        GetSystem().m_initState = 0;
        MenuFixture::TearDown();
    }
    // Makes the death page the only one on the stack, shows it and drops the calls recorded on the
    // way. The result is null when the current window is of another type, so callers assert on it
    // first.
    CGameMenuDeath* Open() {
        SetStack({"death"});
        EXPECT_TRUE(StartAndShow("death"));
        TakeCalls();
        return dynamic_cast<CGameMenuDeath*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    // A last save of the test profile on disk, so there is something to resume.
    void WriteLastSave() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        m_folder = "/tmp/iq_menu_death_" + std::to_string(::getpid());
        std::filesystem::create_directories(m_folder + "/tester");
        std::ofstream(m_folder + "/tester/save_last.bin") << "save";
        g_saveSystem.profilesBasePath = String(m_folder.c_str());
        g_last_savegame.Set("last");
    }
    static std::string Caption(CGameMenu& page, int32_t index) {
        auto* control = dynamic_cast<CUIControl*>(page.FindEntry(index)->control.Get());
        return control ? control->GetValueText().c_str() : "<none>";
    }

    std::string m_folder;
};

TEST_F(DeathScreenTest, TheFiveLinksAndResumingWithoutALastSave) {
    // The suffix and the frame have to be in place before Open, because the page's frame name is
    // already settled when Open returns: the base name plus "_wide".
    GetGameMenuManager().SetMenuAnimatixSuffix(String("_wide"));
    ShipFrame("hud\\menu_window_1x1_big_wide");
    CGameMenuDeath* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_death");
    EXPECT_STREQ(page->animatixName.c_str(), "hud\\menu_window_1x1_big_wide");
    EXPECT_TRUE(page->pinLastEntry);
    const char* const captions[] = {"UI_menu_resume_last", "UI_menu_restart_level", "UI_menu_load_game",
                                    "UI_menu_return_to_menu", "UI_menu_exit"};
    const char* const targets[] = {"resume_game", "restart_level", "load_game", "return_to_main", "exit"};
    ASSERT_EQ(page->GetEntryCount(), 5u);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Caption(*page, i), captions[i]);
        EXPECT_STREQ(page->FindEntry(i)->target.c_str(), targets[i]);
        EXPECT_EQ(page->FindEntry(i)->control->readOnly, i == 0) << i;
    }
    // A save written while the page is open does not enable resuming.
    WriteLastSave();
    Frame();
    EXPECT_TRUE(page->FindEntry(0)->control->readOnly);
}

TEST_F(DeathScreenTest, WithALastSaveEveryLinkIsEnabled) {
    WriteLastSave();
    CGameMenuDeath* page = Open();
    ASSERT_NE(page, nullptr);
    for (int32_t i = 0; i < 5; ++i) EXPECT_FALSE(page->FindEntry(i)->control->readOnly) << i;
}

TEST_F(DeathScreenTest, OnlyLoadingAGameClosesThePage) {
    WriteLastSave();
    // Each pass opens a page of its own, since the choice may close it. Index 2, "load_game", is
    // the one pass that expects readOnly, which stands here for a page on its way out.
    for (int32_t i = 0; i < 5; ++i) {
        CGameMenuDeath* page = Open();
        ASSERT_NE(page, nullptr);
        Run("::hidden = false");
        page->OnItemActivated(page->FindEntry(i)->control);
        const std::string target = page->FindEntry(i)->target.c_str();
        EXPECT_EQ(page->readOnly, target == "load_game") << target;
        Run("::hidden = true");
        // The page is closed and the stack emptied by hand, with frames in between, so that the
        // next pass does not start on top of this one.
        GetGameMenuManager().HideAnimReady();
        page->Close();
        Frame();
        Frame();
        GetGameMenuManager().ClearMenuStack(true);
        Frame();
    }
}

}  // namespace
