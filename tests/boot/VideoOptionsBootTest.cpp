// The video options page in a whole game run at several window sizes: opened fresh at 1024x640, kept open while
// the window becomes 1600x1000, 1920x1080, 1280x720 and 1152x720, then cancelled and opened again at 1600x1000. At each
// size every row, the value column, the gamma picture and the footer's buttons lie inside the page and the screen.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "../app/ShellCallTrace.h"
#include "FrameDriver.h"
#include "FrontEndLookup.h"
#include "app/GameMain.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "menus/GameMenuManager.h"
#include "menus/GameMenuOptionsGraphics.h"
#include "menus/MenuWindow.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIDialogValue.h"

// Runs the game in a child process and measures the layout of one options page from inside its
// frames. The parent makes a folder, starts the child and looks at its result; an environment
// variable tells the two roles apart. In the child, a step machine called per frame answers
// dialogs, clicks through the menus and resizes the window, moving on when the state it waits for
// is there. Measurements become lines of text that are kept until the game returns and are
// reported then, so a bad size doesn't hide the ones after it.
extern char** environ;

namespace VideoOptionsBootTestLocal {

constexpr const char* kRunVariable = "IQ_BOOT_VIDEO_OPTIONS_RUN";
// Spells the suite and name of the TEST at the end in gtest's filter form, so the two are renamed
// together.
constexpr const char* kTestName = "Boot.VideoOptionsPageFitsEveryWindowSize";
// The key code of the left mouse button in the input ring ("mouse_left").
constexpr int32_t kKeyMouseLeft = 164;
// The budget of a single step, not of the run: Next() sets the count back to zero.
constexpr int kStepFrames = 1200;
// Frames a new size or a new page is given to settle (fonts, the frame's fade-in, the gamma text's late layout).
constexpr int kSettleFrames = 40;
// Layout is in whole pixels at the edges; this much overlap is rounding.
constexpr float kSlack = 1.5f;

using FrontEndLookup::CollectButtons;
using FrontEndLookup::FindButton;
using FrontEndLookup::FindValueDialog;

// Gives an empty name when there is no window or the window is read-only, so comparisons with a
// menu name fail and the step goes on waiting.
std::string CurrentMenu() {
    const Ptr<IMenuWindow> window = GetGameMenuManager().GetCurrentMenuWindow();
    return window && !window->readOnly ? GetGameMenuManager().GetCurrentMenuName().c_str() : "";
}

// Null when no window is open as well as when the open one is another kind of page.
CGameMenuOptionsGraphics* VideoPage() {
    return dynamic_cast<CGameMenuOptionsGraphics*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
}

// Rounds to whole pixels: 10.4, 20.6, 100, 50 prints as "(10,21 100x50)", so an edge that misses
// by a fraction can look right in the message.
std::string Box(float x, float y, float w, float h) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.0f,%.0f %.0fx%.0f)", x, y, w, h);
    return text;
}

// What does not fit on the open video page, one line each; empty when it all fits.
std::string Misfits(CGameMenuOptionsGraphics& page) {
    std::ostringstream out;
    IDraw2D& draw = GetDraw2D();
    const float screenW = float(draw.GetScreenWidth());
    const float screenH = float(draw.GetScreenHeight());
    const float left = page.position.x;
    const float top = page.position.y;
    const float right = left + page.size.x;
    const float bottom = top + page.size.y;
    // With a screen 1024 wide the limit is 1025.5: a right edge at 1025 passes, one at 1026 is
    // reported.
    if (left < -kSlack || top < -kSlack || right > screenW + kSlack || bottom > screenH + kSlack) {
        out << "the page " << Box(left, top, page.size.x, page.size.y) << " leaves the screen\n";
    }
    const Ptr<CUIContainer> client = page.GetContainer();
    if (client && (client->hScrollShown || client->vScrollShown)) out << "the page's own container scrolls\n";

    auto* list = dynamic_cast<CUIContainerOrder*>(page.GetContent().Get());
    // The checks below all measure against the list, so without one the text gathered so far is
    // returned at once.
    if (!list) return out.str() + "no option list\n";
    if (list->hScrollShown) out << "the option list scrolls sideways\n";
    // The list's view: where it is drawn, less its vertical bar.
    const float viewLeft = list->drawX;
    const float viewRight = list->drawX + list->viewSize.x;
    if (viewLeft < left - kSlack || viewRight > right + kSlack) {
        out << "the option list " << Box(list->drawX, list->drawY, list->viewSize.x, list->viewSize.y)
            << " leaves the page\n";
    }
    // A list taller than its view is fine as long as the vertical bar is there to reach the rest.
    if (list->contentSize.y > list->viewSize.y + kSlack && !list->vScrollShown) {
        out << "the option list is taller than its view and has no scroll bar\n";
    }
    int rows = 0;
    for (TTreeIterator<CUIContainer::TChildMap> it(list->childInfos); !it.IsEnd(); it.Advance()) {
        const CUIContainer::CChildInfo& info = it->value;
        ++rows;
        // Cell position, offset and size add up in the list's own coordinates, hence the
        // comparison with the view's width and not with a screen edge. A cell at 300 with offset
        // 10 and width 200 ends at 510, which passes in a view 509 wide and is reported in one 508
        // wide.
        const float itemRight = info.cellPosition.x + info.itemOffset.x + info.itemSize.x;
        // An item without width would pass the edge test, so it is reported separately.
        if (itemRight > list->viewSize.x + kSlack || info.itemSize.x <= 0.0f) {
            // The cell record is looked up under the same key; if there is none, the message shows
            // row -1 and an empty name.
            const CUIContainerGrid::CChildExtraInfo* cell = list->cells.FindValue(it->key);
            out << "row " << (cell ? cell->row : -1) << " \"" << (cell ? cell->name.c_str() : "") << "\" spans "
                << info.cellPosition.x + info.itemOffset.x << ".." << itemRight << " of a view " << list->viewSize.x
                << " wide\n";
        }
    }
    // Guards the loop above, which finds nothing wrong with an empty or half-filled list.
    if (rows < 22) out << "only " << rows << " rows\n";

    // The value column: where the list placed the monitor row's control; the gamma picture is as wide, with the
    // picture's aspect (2:1).
    const auto placed = [list](const Ptr<CUIControl>& control) {
        // The map is keyed by item pointers, so the control is wrapped again as one for the
        // lookup. A null control or one the list doesn't hold yields a zero size, which the checks
        // below treat as missing.
        const CUIContainer::CChildInfo* info =
            control ? list->childInfos.FindValue(Ptr<CUIItem>(control.Get())) : nullptr;
        return info ? info->itemSize : Vec2{0.0f, 0.0f};
    };
    const CGameMenuOptionsBase::CVarInfo* monitor = page.FindVarInfo(&r_fullscreen_monitor);
    const float column = monitor ? placed(monitor->control).x : 0.0f;
    if (column <= 0.0f) out << "no value column\n";
    const Vec2 picture = placed(Ptr<CUIControl>(page.GetGammaPicture().Get()));
    // For a column of 400 the picture should be 400x200; 400x199 passes and 400x198 is reported.
    // If column and picture are both missing, zero matches zero here and the "no value column"
    // line is what tells of it.
    if (std::fabs(picture.x - column) > kSlack || std::fabs(picture.y - picture.x * 0.5f) > kSlack) {
        out << "the gamma picture is " << picture.x << "x" << picture.y << " for a value column " << column
            << " wide\n";
    }
    const Vec2 text = placed(Ptr<CUIControl>(page.GetGammaText().Get()));
    // Unlike the picture, the text may be narrower than the column, but it must have a height.
    if (text.x > column + kSlack || text.y <= 0.0f) {
        out << "the gamma text is " << text.x << "x" << text.y << " for a value column " << column << " wide\n";
    }

    // The footer: every button drawn whole inside the page, below the list.
    const Ptr<CUIContainerOrder> footer = page.GetFooterRow();
    std::vector<CUIControlButton*> buttons;
    CollectButtons(footer.Get(), buttons);
    // Too few buttons is a finding of its own, since the loop below would pass an empty footer.
    if (buttons.size() < 3) out << "the footer has " << buttons.size() << " buttons\n";
    for (CUIControlButton* button : buttons) {
        const float bx = button->drawX;
        const float by = button->drawY;
        if (button->drawWidth <= 0.0f || bx < left - kSlack || by < top - kSlack ||
            bx + button->drawWidth > right + kSlack || by + button->drawHeight > bottom + kSlack ||
            by < list->drawY + list->drawHeight - kSlack) {
            out << "button \"" << button->GetValueText().c_str() << "\" at "
                << Box(bx, by, button->drawWidth, button->drawHeight) << " in a page "
                << Box(left, top, page.size.x, page.size.y) << ", list bottom " << list->drawY + list->drawHeight
                << "\n";
        }
    }
    return out.str();
}

// Its public fields are the result, read by PlayRun after the game has returned; the private ones
// are the position in the sequence.
class CPlayer {
public:
    // Advances at most one step per call. In the step conditions the action stands last in the &&
    // chain, so it is carried out once, after the waiting is over. After a failure or the end,
    // calls do nothing while the quit takes effect.
    void OnFrame() {
        auto* platform = dynamic_cast<iq::window::CHeadlessPlatform*>(&GetSystem().Platform());
        if (!platform || failed || finished) return;
        // Counted before the test: a step gets 1200 calls, and the 1201st fails it.
        if (++m_frames > kStepFrames) {
            Fail("step " + std::to_string(m_step) + " waited too long");
            return;
        }
        // The release gets a call to itself, after the one that pressed, so press and release fall
        // in different frames and the next step doesn't act while the button is down.
        if (m_releaseMouse) {
            GetSystem().PushInputEvent(CInputEvent::KEY, kKeyMouseLeft, 0, iq::window::VK_LBUTTON);
            m_releaseMouse = false;
            return;
        }
        switch (m_step) {
            case 0:  // The first start asks for a profile name over the main page.
                if (FindValueDialog()) {
                    for (char c : std::string("tester")) {
                        platform->QueueMessage(iq::window::EPlatformMessage::Char, c);
                    }
                    platform->QueueMessage(iq::window::EPlatformMessage::KeyDown, iq::window::VK_RETURN, 0x1C);
                    platform->QueueMessage(iq::window::EPlatformMessage::KeyUp, iq::window::VK_RETURN, 0x1C);
                    Next();
                }
                break;
            case 1:
                if (!FindValueDialog() && CurrentMenu() == "main" && Resize(1024, 640)) Next();
                break;
            case 2:
                // Click aims at the button's drawn position, so it has to wait until the new size
                // is in force.
                if (AtSize(1024, 640) && Click("UI_menu_options")) Next();
                break;
            case 3:
                if (CurrentMenu() == "options" && Click("UI_menu_options_video")) Next();
                break;
            case 4:
                if (Check("opened at 1024x640") && Resize(1600, 1000)) Next();
                break;
            case 5:
                // Check adds to the findings when it succeeds, so what follows it must not hold
                // the step back, or the same size would be recorded again on the next call. Resize
                // always returns true.
                if (AtSize(1600, 1000) && Check("resized to 1600x1000") && Resize(1920, 1080)) Next();
                break;
            case 6:
                if (AtSize(1920, 1080) && Check("resized to 1920x1080") && Resize(1280, 720)) Next();
                break;
            case 7:
                if (AtSize(1280, 720) && Check("resized to 1280x720") && Resize(1152, 720)) Next();
                break;
            case 8:  // The same height, narrower.
                if (AtSize(1152, 720) && Check("resized to 1152x720") && Resize(1600, 1000)) Next();
                break;
            case 9:
                // Nothing is measured here: this size was checked in step 5, and step 11 checks
                // the reopened page.
                if (AtSize(1600, 1000) && Settled() && Click("UI_label_cancel")) Next();
                break;
            case 10:
                if (CurrentMenu() == "options" && Click("UI_menu_options_video")) Next();
                break;
            case 11:
                if (Check("opened again at 1600x1000")) {
                    CCommands::ExecuteString(String("quit"));
                    finished = true;
                }
                break;
            default:
                break;
        }
    }

    bool failed = false;
    bool finished = false;
    std::string failure;
    std::vector<std::string> misfits;

private:
    void Fail(const std::string& why) {
        failed = true;
        failure = why + " (menu \"" + CurrentMenu() + "\", screen " + std::to_string(GetDraw2D().GetScreenWidth()) +
                  "x" + std::to_string(GetDraw2D().GetScreenHeight()) + ")";
        // Ends the game early instead of letting it run on to its frame cap.
        CCommands::ExecuteString(String("quit"));
    }
    void Next() {
        ++m_step;
        m_frames = 0;
    }
    // Counts from the start of the step, not from the moment a new size arrives: if that takes 10
    // frames, about 30 of the 40 are left for the layout.
    bool Settled() const { return m_frames > kSettleFrames; }
    static bool AtSize(uint32_t width, uint32_t height) {
        return GetDraw2D().GetScreenWidth() == width && GetDraw2D().GetScreenHeight() == height;
    }
    // The window takes the size as a player's console would set it.
    static bool Resize(int width, int height) {
        char line[96];
        // The restart comes last, after both sizes are set.
        std::snprintf(line, sizeof line, "r_win_width %d; r_win_height %d; vid_restart", width, height);
        CCommands::ExecuteString(String(line));
        return true;
    }
    // Returns false until the step has settled and the button is found, so the step tries again on
    // the next call. The key is localized first because the lookup goes by the caption.
    bool Click(const char* captionKey) {
        if (!Settled()) return false;
        CUIControlButton* button = FindButton(Localize(String(captionKey)));
        if (!button) return false;
        const int32_t x = int32_t(button->drawX + button->drawWidth * 0.5f);
        const int32_t y = int32_t(button->drawY + button->drawHeight * 0.5f);
        // The pointer is moved before the press, so that the press lands on the button.
        GetSystem().PushInputEvent(CInputEvent::MOUSE_MOVE, x, y, 0);
        GetSystem().PushInputEvent(CInputEvent::KEY, kKeyMouseLeft, 1, iq::window::VK_LBUTTON);
        m_releaseMouse = true;
        return true;
    }
    // Once the page has settled at this size: records what does not fit.
    bool Check(const char* when) {
        // Another menu or an unsettled page means waiting, not a misfit; a page that never opens
        // ends in the step's timeout.
        CGameMenuOptionsGraphics* page = CurrentMenu() == "options/video" ? VideoPage() : nullptr;
        if (!page || !Settled()) return false;
        const std::string wrong = Misfits(*page);
        if (!wrong.empty()) misfits.push_back(std::string(when) + ":\n" + wrong);
        return true;
    }

    int m_step = 0;
    int m_frames = 0;
    bool m_releaseMouse = false;
};

void PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    // Twelve steps of up to 1200 frames could take 14400, so this cap can end a slow run first;
    // finished is then still false and the expectation below reports it.
    setenv("IQ_MAX_FRAMES", "6000", 1);
    CPlayer player;
    const int code = FrameDriver::Play(player);

    EXPECT_EQ(code, 0);
    // Expectations, not assertions: the misfits found before a failed step are still reported.
    EXPECT_FALSE(player.failed) << player.failure;
    EXPECT_TRUE(player.finished);
    for (const std::string& misfit : player.misfits) ADD_FAILURE() << misfit;
    std::fflush(stdout);
}

int SpawnRun(const std::filesystem::path& game) { return GameRun::Spawn(kRunVariable, kTestName, 1, game); }

}  // namespace VideoOptionsBootTestLocal

TEST(Boot, VideoOptionsPageFitsEveryWindowSize) {
    using namespace VideoOptionsBootTestLocal;
    // Has to come before the folders and the spawn, or the child would start a child of its own.
    if (getenv(kRunVariable)) {
        PlayRun();
        return;
    }
    GameRun::CFolders folders("iq_video_options_boot_");
    ASSERT_TRUE(folders.Made());
    const std::filesystem::path& game = folders.game;
    // No profile is made here, so the game's first start asks for a name, which step 0 answers.
    GameFolder::LinkData(game);

    EXPECT_EQ(SpawnRun(game), 0);
}
