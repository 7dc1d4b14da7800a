// The video page after its keep-these-settings question, in a whole game run played with the pointer: a change that
// asks it (vertical sync), Apply, OK on the question, and the wheel then scrolls the page's list with no click first.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../GameRun.h"
#include "FrameDriver.h"
#include "MenuWalk.h"
#include "console/CVarTable.h"
#include "menus/GameMenuOptionsBase.h"
#include "ui/UIContainer.h"

namespace KeepSettingsWheelBootTestLocal {

using MenuWalk::SStep;

constexpr const char* kRunVariable = "IQ_BOOT_KEEP_SETTINGS_WHEEL_RUN";
constexpr const char* kTestName = "Boot.WheelScrollsTheVideoPageAfterTheKeepSettingsQuestion";

// clang-format off
const SStep kWalk[] = {
    {nullptr, "value"},
    {"name", "main"},
    {"UI_menu_options", "options"},
    {"UI_menu_options_video", "options/video"},
    {"do:show vsync", "options/video"},
    {"do:vsync", "options/video"},
    {"UI_label_apply", "question"},
    {"UI_label_ok", "options/video", "wheel"},
};
// clang-format on

CGameMenuOptionsBase* VideoPage() {
    return dynamic_cast<CGameMenuOptionsBase*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
}

bool QuestionRegistered() {
    CUIFormsManager& forms = GetUIFormsManager();
    for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
        if (dynamic_cast<CUIDialogQuestion*>((*it).Get())) return true;
    }
    return false;
}

class CRun {
public:
    CRun() : walker(kWalk, std::size(kWalk), [this](const char* what) { return Do(what); }) {}

    void OnFrame() { walker.OnFrame(); }

    MenuWalk::CWalker walker;
    bool pageActive = false;
    float scrolledFrom = -1.0f;
    float scrolledTo = -1.0f;

private:
    bool Do(const std::string& what) {
        CGameMenuOptionsBase* page = VideoPage();
        // Vertical sync asks the same question as Full screen, which a window without a display cannot take.
        const CGameMenuOptionsBase::CVarInfo* row = page ? page->FindVarInfo(&r_vsync) : nullptr;
        if (!row || !row->control) return false;
        if (what == "show vsync") {
            // Below the list's view at first, as the keyboard's focus would find it.
            row->control->ScrollIntoView(Vec2{0.0f, 0.0f}, Vec2{0.0f, 0.0f}, false, true);
            return true;
        }
        if (what == "vsync") {
            const CUIControl& box = *row->control;
            walker.Click(box.drawX + box.drawWidth * 0.5f, box.drawY + box.drawHeight * 0.5f);
            return true;
        }
        // The wheel over the row, six notches down, once; then the list's offset is watched until it moves.
        auto* list = dynamic_cast<CUIContainer*>(page->GetContent().Get());
        if (!list) return false;
        if (scrolledFrom < 0.0f) {
            // As a player would, once the question has faded away.
            if (QuestionRegistered()) return false;
            pageActive = GetUIFormsManager().GetActiveWindow().Get() == static_cast<CUIWindow*>(page);
            scrolledFrom = list->GetScrollOffset().y;
            walker.Move(row->control->drawX + 2.0f, row->control->drawY + 2.0f);
            walker.Wheel(-6);
            m_wheelFrames = 0;
            return false;
        }
        scrolledTo = list->GetScrollOffset().y;
        return scrolledTo != scrolledFrom || ++m_wheelFrames > 30;
    }

    int m_wheelFrames = 0;
};

void PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", "8000", 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    CRun run;
    const int code = FrameDriver::Play(run);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(run.walker.failed) << run.walker.failure;
    EXPECT_TRUE(run.walker.finished);
    // The question gave the page its activation back, and the wheel reached the list.
    EXPECT_TRUE(run.pageActive);
    EXPECT_NE(run.scrolledTo, run.scrolledFrom);
    std::fflush(stdout);
}

}  // namespace KeepSettingsWheelBootTestLocal

TEST(Boot, WheelScrollsTheVideoPageAfterTheKeepSettingsQuestion) {
    using namespace KeepSettingsWheelBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun();
        return;
    }
    GameRun::CFolders folders("iq_keep_settings_wheel_");
    ASSERT_TRUE(folders.Made());
    GameFolder::LinkData(folders.game);
    EXPECT_EQ(GameRun::Spawn(kRunVariable, kTestName, 1, folders.game), 0);
}
