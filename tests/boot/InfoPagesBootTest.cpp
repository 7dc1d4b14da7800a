// The in-game information pages in whole game runs on the demo level, headless: the statistics pages (the in-game
// statistics and the profile's two views) show every value whole inside their frame, with no scroll bar, at
// 1600x1000, 1280x720 and 1024x640; the PDA page shows the demo entry's scene in its entry area.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "FrameDriver.h"
#include "MenuWalk.h"
#include "animatix/AnimatixManager.h"
#include "console/Console.h"
#include "menus/GameMenuManager.h"
#include "menus/GameMenuPDA.h"
#include "menus/MenuWindow.h"
#include "render/scene/Draw2D.h"
#include "ui/UIContainer.h"
#include "ui/UIWindow.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"

namespace InfoPagesBootTestLocal {

using MenuWalk::SStep;

constexpr const char* kRunVariable = "IQ_BOOT_INFO_PAGES_RUN";
constexpr const char* kStatisticsTest = "Boot.StatisticsPagesShowEveryValueAtEveryWindowSize";
constexpr const char* kPdaTest = "Boot.PdaPageShowsTheDemoEntrysScene";
// Layout is in whole pixels at the edges; this much overlap is rounding.
constexpr float kSlack = 1.5f;
// Calls of a page's check before it looks: a new page fades in and lays out over its first frames.
constexpr int kLookAfter = 20;

// clang-format off
#define IQ_SIZE_STEPS(W, H)                                                                        \
    {"cmd:r_win_width " #W "; r_win_height " #H "; vid_restart", "game", "size " #W "x" #H},      \
    {"cmd:ingame_stats", "level_completed", "fits"},                                               \
    {"cmd:ingame_stats", "game"},                                                                  \
    {"esc", "ingame"},                                                                             \
    {"UI_menu_profile", "profile", "fits"},                                                        \
    {"UI_label_stats_details", "profile", "fits details"},                                         \
    {"esc", "ingame"},                                                                             \
    {"esc", "game"}
const SStep kStatisticsWalk[] = {
    {nullptr, "value"},
    {"name", "main"},
    {"cmd:map demo", "loaded"},
    {"any", "game", "started"},
    IQ_SIZE_STEPS(1600, 1000),
    IQ_SIZE_STEPS(1280, 720),
    IQ_SIZE_STEPS(1024, 640),
};
#undef IQ_SIZE_STEPS
const SStep kPdaWalk[] = {
    {nullptr, "value"},
    {"name", "main"},
    {"cmd:map demo", "loaded"},
    {"any", "game", "started"},
    {"key:p", "pda", "scene"},
    {"esc", "game"},
};
// clang-format on

std::string Box(float x, float y, float w, float h) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.0f,%.0f %.0fx%.0f)", x, y, w, h);
    return text;
}

// What of the window is not shown whole inside its frame: scroll bars, values and buttons cut or outside it.
void CollectMisfits(CUIItem* item, const CUIWindow& window, std::ostringstream& out) {
    if (!item || !item->itemVisible) return;
    const float left = window.position.x;
    const float top = window.position.y;
    const float right = left + window.size.x;
    const float bottom = top + window.size.y;
    if (auto* container = dynamic_cast<CUIContainer*>(item)) {
        if (container->hScrollShown) out << "a container scrolls sideways\n";
        if (container->vScrollShown) out << "a container scrolls up and down\n";
    }
    auto* label = dynamic_cast<CUIControlLabel*>(item);
    auto* button = dynamic_cast<CUIControlButton*>(item);
    const String text = label ? label->GetValueText() : button ? button->GetValueText() : String();
    if (!text.Trim().IsEmpty()) {
        const String font = label && !label->fontName.IsEmpty() ? label->fontName
                            : window.skin                       ? window.skin->fontName
                                                                : String();
        const float needed = label ? GetDraw2D().GetTextWidth(font, text.c_str()) : 0.0f;
        const float x = item->drawX;
        const float y = item->drawY;
        if (item->drawWidth <= 0.0f || x < left - kSlack || y < top - kSlack || x + item->drawWidth > right + kSlack ||
            y + item->drawHeight > bottom + kSlack || item->drawWidth + kSlack < needed) {
            out << "\"" << text.c_str() << "\" at " << Box(x, y, item->drawWidth, item->drawHeight) << " needs "
                << needed << " in a frame " << Box(left, top, window.size.x, window.size.y) << "\n";
        }
    }
    for (TTreeIterator<TUIItemSet> it(item->children); !it.IsEnd(); it.Advance()) {
        CollectMisfits((*it).Get(), window, out);
    }
}

class CPlayer {
public:
    explicit CPlayer(bool pda)
        : walker(pda ? kPdaWalk : kStatisticsWalk, pda ? std::size(kPdaWalk) : std::size(kStatisticsWalk),
                 [this](const char* check) { return Check(check); }) {}

    void OnFrame() { walker.OnFrame(); }

    MenuWalk::CWalker walker;
    std::vector<std::string> misfits;
    bool sceneShown = false;

private:
    bool Check(const std::string& check) {
        const Ptr<IMenuWindow> window = GetGameMenuManager().GetCurrentMenuWindow();
        const std::string size =
            std::to_string(GetDraw2D().GetScreenWidth()) + "x" + std::to_string(GetDraw2D().GetScreenHeight());
        if (check.rfind("size ", 0) == 0) {
            m_size = size;
            return check.substr(5) == size;
        }
        // The level's pages read what it offers once it has started, at the end of the loading screen's fade.
        if (check == "started") {
            const ScriptObject area = MenuWalk::WorldArea();
            return !area.IsNull() && area.GetBoolByName("qm_Completed");
        }
        if (!window || ++m_looks < kLookAfter) return false;
        m_looks = 0;
        if (check == "scene") {
            sceneShown = SceneInEntryArea(dynamic_cast<CGameMenuPDA*>(window.Get()));
            return true;
        }
        std::ostringstream out;
        CollectMisfits(window.Get(), *window, out);
        if (!out.str().empty()) {
            misfits.push_back(std::string(GetGameMenuManager().GetCurrentMenuName().c_str()) + " (" + check + ") at " +
                              m_size + ":\n" + out.str());
        }
        return true;
    }
    // The entry's scene plays and its screen is drawn, seen, over the page's entry area.
    static bool SceneInEntryArea(CGameMenuPDA* page) {
        if (!page || page->entryAnimatix == -1 || !page->entryArea) return false;
        CAnimatixObject* root = GetAnimatixManager().GetObject(page->entryAnimatix);
        CAnimatixObject* screen = root ? root->FindItemRecursive(String("screen"), true) : nullptr;
        if (!screen || screen->playInfo.alpha <= 0.0f) return false;
        // Scenes count y up from the screen's foot.
        const CAnimatixPlayInfo& info = screen->playInfo;
        const float height = float(GetDraw2D().GetScreenHeight());
        const float x = info.center.x;
        const float y = height - info.center.y;
        const CUIItem& area = *page->entryArea;
        return info.size.x > 0.0f && info.size.y > 0.0f && x > area.drawX && x < area.drawX + area.drawWidth &&
               y > area.drawY && y < area.drawY + area.drawHeight;
    }

    std::string m_size;
    int m_looks = 0;
};

void PlayRun(bool pda) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", "20000", 1);
    CPlayer player(pda);
    const int code = FrameDriver::Play(player);

    EXPECT_EQ(code, 0);
    ASSERT_FALSE(player.walker.failed) << player.walker.failure;
    ASSERT_TRUE(player.walker.finished);
    if (pda) EXPECT_TRUE(player.sceneShown);
    for (const std::string& misfit : player.misfits) ADD_FAILURE() << misfit;
    std::fflush(stdout);
}

void SpawnRun(const char* prefix, const char* testName) {
    GameRun::CFolders folders(prefix);
    ASSERT_TRUE(folders.Made());
    GameFolder::LinkData(folders.game);
    EXPECT_EQ(GameRun::Spawn(kRunVariable, testName, 1, folders.game), 0);
}

}  // namespace InfoPagesBootTestLocal

TEST(Boot, StatisticsPagesShowEveryValueAtEveryWindowSize) {
    using namespace InfoPagesBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun(false);
        return;
    }
    SpawnRun("iq_statistics_pages_boot_", kStatisticsTest);
}

TEST(Boot, PdaPageShowsTheDemoEntrysScene) {
    using namespace InfoPagesBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun(true);
        return;
    }
    SpawnRun("iq_pda_page_boot_", kPdaTest);
}
