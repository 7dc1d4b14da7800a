// The controls options page: its rows, the pad-dependent states and the two link buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OptionsTestSupport.h"
#include "console/CVarTable.h"
#include "menus/GameMenuOptionsControls.h"

namespace {

using Calls = std::vector<std::string>;

// Drives the controls options page with the menu stack played by the test and a faked pad. Open
// puts the page's id on the script stack, starts it through the menu manager and returns the
// manager's current window. SetPad changes what the shell services answer about the pad, and the
// page takes that up during Frame, so pad states are read only after a frame has run. The rows
// write global console variables, which outlive a test, so TearDown returns them to their
// defaults.
class OptionsControlsTest : public OptionsTestSupport::OptionsFixture {
protected:
    void SetUp() override {
        OptionsFixture::SetUp();
        // Must follow the base SetUp, which installs the services that SetPad copies and extends.
        SetPad(false);
    }
    void TearDown() override {
        for (CVar* var : {&s_mouse_sensitivity, &s_mouse_invert, &s_mouse_smooth, &s_pad_autoaim,
                          &s_pad_look_sensitivity_x, &s_pad_look_sensitivity_y, &s_pad_look_invert, &s_pad_vibration}) {
            var->Set(var->GetDefault());
        }
        OptionsFixture::TearDown();
    }
    static void SetPad(bool connected) {
        s_padConnected = connected;
        // Starts from the installed services, so replacing the pad answer keeps the other
        // callbacks, such as the one that traces a quit.
        CMenuShellServices services = GetMenuShellServices();
        services.isPadConnected = [] { return s_padConnected; };
        SetMenuShellServices(&services);
    }
    CGameMenuOptionsControls* Open() {
        SetStack({"options", "options/controls"});
        // The recording stack starts nothing by itself, so the test plays the script's part here.
        EXPECT_TRUE(StartAndShow("options/controls"));
        // Drops the calls logged while opening; a later TakeCalls then holds only what the test
        // itself caused.
        TakeCalls();
        // Null when the current window is of another type, so callers assert on the result before
        // using it.
        return dynamic_cast<CGameMenuOptionsControls*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    // The five pad rows and the pad layout button, read-only or not.
    static std::vector<bool> PadStates(const CGameMenuOptionsControls& page) {
        std::vector<bool> states;
        for (CVar* var : {&s_pad_autoaim, &s_pad_look_sensitivity_x, &s_pad_look_sensitivity_y, &s_pad_look_invert,
                          &s_pad_vibration}) {
            states.push_back(ControlOf(page, *var)->readOnly);
        }
        states.push_back(page.GetPadLayoutButton()->readOnly);
        return states;
    }

    // Static because the services callback is a lambda without captures.
    static inline bool s_padConnected = false;
};

TEST_F(OptionsControlsTest, ElevenRowsWithTwoCaptionsAndPaddedLinkCaptions) {
    // Emptied before the page opens, these two texts leave only the padding visible: four spaces
    // for the row label, four on either side for the button, eight in all.
    ASSERT_TRUE(Run("::texts.UI_option_controls_pad_layout2 <- \"\"; ::texts.UI_option_controls_mouse_smooth <- \"\""));
    ShipFrame("hud\\menu_window_3x2_big");
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_label_options_controls");
    EXPECT_STREQ(page->animatixName.c_str(), "hud\\menu_window_3x2_big");
    std::vector<std::string> labels;
    for (const CGameMenuOptionsBase::CRowInfo& row : page->GetRows()) labels.push_back(row.label.c_str());
    EXPECT_EQ(labels, (Calls{"UI_option_controls_mouse_settings", "    UI_option_controls_mouse_sens",
                             "    UI_option_controls_mouse_invert", "    ", "UI_option_controls_pad_settings",
                             "    UI_option_controls_pad_layout", "    UI_option_controls_pad_autoaim",
                             "    UI_option_controls_pad_sens_x", "    UI_option_controls_pad_sens_y",
                             "    UI_option_controls_pad_invert", "    UI_option_controls_pad_vibration"}));
    EXPECT_EQ(ListRows(*page).size(), 11u);
    // Kind 0 rows set their variable as soon as the control changes, so nothing here waits for an
    // Apply.
    for (const CGameMenuOptionsBase::CVarInfo& info : page->GetVarInfos()) {
        EXPECT_EQ(info.applyKind, 0) << info.variable->GetName().c_str();
    }
    EXPECT_STREQ(page->GetPadLayoutButton()->GetValueText().c_str(), "        ");
    EXPECT_STREQ(page->GetKeysButton()->GetValueText().c_str(), "    UI_menu_options_controls_keys    ");
    EXPECT_EQ(Footer(*page).front(), "    UI_menu_options_controls_keys    ");
}

TEST_F(OptionsControlsTest, PadRowsFollowTheConnectedPadFrameByFrame) {
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    Frame();
    // Six entries: the five pad rows, then the pad layout button.
    EXPECT_EQ(PadStates(*page), std::vector<bool>(6, true));
    EXPECT_FALSE(ControlOf(*page, s_mouse_sensitivity)->readOnly);
    EXPECT_FALSE(ControlOf(*page, s_mouse_smooth)->readOnly);
    SetPad(true);
    Frame();
    EXPECT_EQ(PadStates(*page), std::vector<bool>(6, false));
    SetPad(false);
    Frame();
    EXPECT_EQ(PadStates(*page), std::vector<bool>(6, true));
}

TEST_F(OptionsControlsTest, LinkButtonsKeepTheChangesAndOpenTheirPage) {
    for (const char* target : {"options/controls/keys", "options/controls/pad"}) {
        SCOPED_TRACE(target);
        // Without this the second pass could find the value written by the first.
        DeleteConfig();
        auto* page = Open();
        ASSERT_NE(page, nullptr);
        // Keeps the page alive once the manager lets go of it, since it is still closed below.
        const Ptr<CUIWindow> hold(page);
        ControlOf(*page, s_mouse_sensitivity)->SetValueFromString(String("2"));
        EXPECT_FLOAT_EQ(s_mouse_sensitivity.GetFloat(), 2.0f);
        const bool keys = std::string(target) == "options/controls/keys";
        page->OnItemActivated(Item(keys ? page->GetKeysButton().Get() : page->GetPadLayoutButton().Get()));
        // Unlike Cancel, leaving through a link does not put the old value back.
        EXPECT_FLOAT_EQ(s_mouse_sensitivity.GetFloat(), 2.0f);
        EXPECT_NE(ReadConfig().find("s_mouse_sensitivity \"2\""), std::string::npos) << ReadConfig();
        EXPECT_FALSE(GetGameMenuManager().GetCurrentMenuWindow());
        const Calls calls = TakeCalls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "StartHideAnim true"), calls.end())
            << ::testing::PrintToString(calls);
        // The pending name is that of the page being left.
        EXPECT_STREQ(GetGameMenuManager().GetPendingMenuName().c_str(), "options/controls");
        s_mouse_sensitivity.Set(s_mouse_sensitivity.GetDefault());
        hold->Close();
        Frame();
    }
}

TEST_F(OptionsControlsTest, ComingBackFocusesTheButtonThatLedAway) {
    SetPad(true);  // the pad layout button is reached, and focused, only with a pad
    for (const char* from : {"options/controls/keys", "options/controls/pad"}) {
        SCOPED_TRACE(from);
        auto* page = Open();
        ASSERT_NE(page, nullptr);
        // Set after opening but before the first frame, which is early enough because the name is
        // read when the focus event arrives.
        GetGameMenuManager().SetPendingMenuName(String(from));
        Frame();
        // The first frame delivers the focus event, and the item gets its focus one frame later.
        Frame();
        const bool keys = std::string(from) == "options/controls/keys";
        EXPECT_TRUE((keys ? page->GetKeysButton() : page->GetPadLayoutButton())->focused);
        EXPECT_FALSE((keys ? page->GetPadLayoutButton() : page->GetKeysButton())->focused);
        page->Close();
        Frame();
    }
}

}  // namespace
