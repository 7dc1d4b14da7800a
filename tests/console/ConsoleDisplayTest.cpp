// The console's display on the 2-D recorder ("generic": line height 16, advance 8): sizing, the slide, the
// drawing of the console and of the overlay, the cursor blink and the scroll bar under the mouse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "console/CVarTable.h"
#include "console/Console.h"
#include "console/ConsoleKeys.h"
#include "console/FileReadReports.h"
#include "console/InputHooks.h"
#include "core/FileSystem.h"
#include "render/scene/Draw2DRecorder.h"

namespace ConsoleDisplayTestLocal {

using Op = CDraw2DRecorder::EOp;

struct HookState {
    float frameTime = 0.016f;
    float mouseX = 0.0f, mouseY = 0.0f;
    bool leftHeld = false;
    int mouseReleases = 0;
};
HookState g_hooks;

class ConsoleDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_hooks = HookState{};
        RealFrameTimeQuery = [] { return g_hooks.frameTime; };
        MousePositionQuery = [](float& x, float& y) {
            x = g_hooks.mouseX;
            y = g_hooks.mouseY;
            return true;
        };
        GameMouseRelease = [] { ++g_hooks.mouseReleases; };
        savedKeyHeld = KeyHeldQuery;
        KeyHeldQuery = [](int code) { return code == ConsoleKey::MouseLeft && g_hooks.leftHeld; };
        recorder.SetScreenSize(1920, 1080);
        console.CreateConsoleWindow();
        s_console_lines_always_visible.SetInt(3);
    }
    void TearDown() override {
        console.Shutdown();
        RealFrameTimeQuery = nullptr;
        MousePositionQuery = nullptr;
        GameMouseRelease = nullptr;
        KeyHeldQuery = savedKeyHeld;
    }
    void PrintLines(int count, uint32_t colour = 0xFF102030) {
        for (int i = 0; i < count; ++i) console.Print(nullptr, colour, "line %d\n", i);
    }
    // Draws one frame and returns what was drawn.
    std::vector<CDraw2DRecorder::CCall> Frame() {
        recorder.Clear();
        console.Update();
        return recorder.calls;
    }

    CDraw2DRecorder recorder;
    CDraw2DRecorder::CScope scope{recorder};
    CConsole console;
    KeyHeldQueryFunc savedKeyHeld = nullptr;
};

TEST_F(ConsoleDisplayTest, SizingFollowsTheScreenAndTheFontAndStaysUsableOnTinyScreens) {
    EXPECT_EQ(console.rows, 33);
    EXPECT_EQ(console.columns, 220) << "(1910 / 8) = 238, 23, 22";
    const struct {
        uint32_t w, h;
        int rows, columns;
    } cases[] = {{1280, 720, 22, 140}, {20, 20, 2, 10}, {0, 0, 2, 10}, {100, 40, 2, 10}};
    for (const auto& c : cases) {
        recorder.SetScreenSize(c.w, c.h);
        console.OnEvent("eventViewportResized", 0, 0, 0.0f);
        EXPECT_EQ(console.rows, c.rows) << c.w << "x" << c.h;
        EXPECT_EQ(console.columns, c.columns) << c.w << "x" << c.h;
    }
}

TEST_F(ConsoleDisplayTest, OpeningAndClosingSlide) {
    console.SetOpen(true, false);
    EXPECT_EQ(g_hooks.mouseReleases, 1) << "opening lets the game's mouse go";
    EXPECT_EQ(console.slideOffset, 33.0f * 16.0f);
    Frame();
    EXPECT_FLOAT_EQ(console.slideOffset, 528.0f - 16.0f) << "1000 x the frame time";
    for (int i = 0; i < 400; ++i) Frame();
    EXPECT_EQ(console.slideOffset, 0.0f);
    EXPECT_NEAR(console.slideSpeed, -std::cos(1.49226f), 1e-6f);
    Frame();
    EXPECT_EQ(console.slideOffset, 0.0f) << "it stays while open";

    // Closing half way, then opening again: no jump either way.
    console.SetOpen(false, false);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_FLOAT_EQ(console.slideOffset, 160.0f);
    console.SetOpen(true, false);
    EXPECT_FLOAT_EQ(console.slideOffset, 160.0f);
    Frame();
    EXPECT_LT(console.slideOffset, 160.0f);
    console.SetOpen(false, false);
    for (int i = 0; i < 40; ++i) Frame();
    EXPECT_EQ(console.slideSpeed, 0.0f) << "hidden once past full";
    EXPECT_TRUE(Frame().empty()) << "no new lines: no overlay";
}

TEST_F(ConsoleDisplayTest, TheOpenConsoleDrawsInOrder) {
    PrintLines(3);
    console.Print(nullptr, 0xFFAA0000, "newest\n");
    console.SetOpen(true, true);
    EXPECT_EQ(console.slideOffset, 0.0f) << "an immediate opening shows it at once";
    console.input = "abc";
    console.cursor = 1;
    console.cursorVisible = true;
    const auto calls = Frame();
    ASSERT_GE(calls.size(), 3u);
    const float top = 1080.0f - 2.0f - 32.0f * 16.0f;
    EXPECT_EQ(calls[0].op, Op::TexturedRect);
    EXPECT_EQ(calls[0].list, 25u);
    EXPECT_EQ(calls[0].points[0].y, top);
    EXPECT_EQ(calls[1].op, Op::Rect);
    EXPECT_EQ(calls[1].colours[0], 0x4000FFFFu);
    EXPECT_EQ(calls[1].list, 23u);
    EXPECT_EQ(calls[1].points[0].x, 2.0f + 3.0f * 8.0f);
    EXPECT_EQ(calls[2].op, Op::Text);
    EXPECT_EQ(calls[2].text, "> abc");
    EXPECT_EQ(calls[2].colours[0], 0xFF99FFFFu);
    // The newest slot is the line still open for the next print (empty here), just above the input row.
    const auto texts = recorder.CallsOf(Op::Text);
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[1].text, "");
    EXPECT_EQ(texts[1].points[0].y, top + 16.0f + 2.0f);
    EXPECT_EQ(texts[2].text, "newest");
    EXPECT_EQ(texts[2].colours[0], 0xFFAA0000u);
    EXPECT_EQ(texts[2].points[0].y, top + 2.0f * 16.0f + 2.0f);
    EXPECT_EQ(texts[5].text, "line 0");
    EXPECT_TRUE(recorder.CallsOf(Op::RectOutline).empty()) << "no bar while rows are left empty";

    PrintLines(60);
    Frame();
    const auto bars = recorder.CallsOf(Op::RectOutline);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].colours, (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(bars[1].list, 25u);
    EXPECT_EQ(bars[1].points[0].y, console.barBottom + console.barMargin) << "scroll 0: the thumb at the lower end";
}

TEST_F(ConsoleDisplayTest, AnEmptyConsoleDrawsNoRowsAndNoBar) {
    console.SetOpen(true, true);
    Frame();
    EXPECT_EQ(recorder.CallsOf(Op::Text).size(), 1u);
    EXPECT_TRUE(recorder.CallsOf(Op::RectOutline).empty());
}

TEST_F(ConsoleDisplayTest, TheOverlayShowsTheNewestLinesSinceTheLastClose) {
    PrintLines(5);
    console.SetOpen(true, true);
    console.SetOpen(false, true);
    EXPECT_TRUE(Frame().empty()) << "an immediate close vanishes, nothing new yet";
    PrintLines(150, 0xFF00AA00);
    const struct {
        int setting;
        size_t shown;
    } cases[] = {{0, 0}, {3, 3}, {100, 100}};
    for (const auto& c : cases) {
        s_console_lines_always_visible.SetInt(c.setting);
        const auto calls = Frame();
        ASSERT_EQ(calls.size(), c.shown) << c.setting;
        if (c.shown == 0) continue;
        EXPECT_EQ(calls[0].text, "line 149") << "the empty line after it is not drawn";
        EXPECT_EQ(calls[0].list, 23u);
        EXPECT_EQ(calls[0].points[0].y, 1080.0f - 2.0f - float(c.shown - 1) * 16.0f);
        EXPECT_EQ(calls.back().points[0].y, 1078.0f) << "the oldest at the top";
    }
    // The first print after a close fills the empty line the close found: it shows, and so does the next one.
    s_console_lines_always_visible.SetInt(3);
    console.SetOpen(true, true);
    console.SetOpen(false, true);
    console.Print(nullptr, 0xFFFF0000, "first\n");
    auto calls = Frame();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "first");
    EXPECT_EQ(calls[0].colours[0], 0xFFFF0000u);
    EXPECT_EQ(calls[0].points[0].y, 1078.0f);
    console.Print(nullptr, 0xFFFFFFFF, "second\n");
    calls = Frame();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "second");
    EXPECT_EQ(calls[1].text, "first");
    // A line begun before the close and completed after it stays hidden: part of it was seen.
    console.Print(nullptr, 0xFFFFFFFF, "begun ");
    console.SetOpen(true, true);
    console.SetOpen(false, true);
    console.Print(nullptr, 0xFFFFFFFF, "ended\nthird\n");
    calls = Frame();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "third");
}

// Lines leave the screen a while after the last print; the next print shows again, however long the wait was.
TEST_F(ConsoleDisplayTest, TheOverlayShowsAPrintAfterItsLinesHaveGone) {
    console.Print(nullptr, 0xFFFFFFFF, "Start-up complete\n");
    EXPECT_EQ(Frame().size(), 1u);
    g_hooks.frameTime = CConsole::kOverlaySeconds + 1.0f;
    EXPECT_TRUE(Frame().empty());
    EXPECT_TRUE(Frame().empty());
    console.Print(nullptr, 0xFFFF0000, "Error: there is no last save to load\n");
    g_hooks.frameTime = 0.016f;
    const auto calls = Frame();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Error: there is no last save to load");
    EXPECT_EQ(calls[0].points[0].y, 1078.0f);
}

TEST_F(ConsoleDisplayTest, TheCursorBlinksOnlyWhileOpen) {
    console.OnEvent("consoleCursorBlink", 0, 0, 0.0f);
    EXPECT_FALSE(console.cursorVisible);
    console.SetOpen(true, true);
    console.OnEvent("consoleCursorBlink", 0, 0, 0.0f);
    EXPECT_TRUE(console.cursorVisible);
    console.OnEvent("consoleCursorBlink", 0, 0, 0.0f);
    EXPECT_FALSE(console.cursorVisible);
}

// The font is proportional: the cursor block goes where the drawn text before the cursor ends, and a line longer
// than the screen scrolls so that the cursor and its block stay on it.
TEST_F(ConsoleDisplayTest, TheCursorBlockSitsAtTheTextAndALongLineScrollsToKeepItInView) {
    console.SetOpen(true, true);
    console.cursorVisible = true;
    const struct {
        char c;
        float advance;
    } advances[] = {{'>', 6.0f}, {' ', 3.0f}, {'r', 4.0f}, {'_', 6.0f}, {'g', 5.0f}};
    for (const auto& a : advances) recorder.SetCharAdvance(a.c, a.advance);
    for (char c : std::string("r_g")) console.HandleChar(c);
    const struct {
        int cursor;
        float x;
    } cursors[] = {{3, 2.0f + 24.0f}, {1, 2.0f + 13.0f}, {0, 2.0f + 9.0f}};
    for (const auto& c : cursors) {
        console.cursor = c.cursor;
        Frame();
        const auto blocks = recorder.CallsOf(Op::Rect);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].points[0].x, c.x) << "cursor " << c.cursor;
        EXPECT_EQ(blocks[0].points[1].x, c.x + 8.0f) << "one widest glyph wide";
    }
    for (const auto& a : advances) recorder.SetCharAdvance(a.c, -1.0f);

    // 300 characters of 8 pixels on a screen 1920 wide.
    console.HandleKey(ConsoleKey::End, true);
    for (int i = 0; i < 300; ++i) console.HandleChar('a' + i % 26);
    Frame();
    auto texts = recorder.CallsOf(Op::Text);
    auto blocks = recorder.CallsOf(Op::Rect);
    ASSERT_EQ(blocks.size(), 1u);
    const std::string line = console.input.c_str();
    EXPECT_LE(blocks[0].points[1].x, 1920.0f - 2.0f) << "the block stays on the screen";
    EXPECT_GT(blocks[0].points[1].x, 1920.0f - 2.0f - 8.0f) << "with the text scrolled as little as it takes";
    const std::string shown = texts[0].text;
    EXPECT_LT(shown.size(), line.size());
    EXPECT_EQ(line.substr(line.size() - shown.size()), shown) << "the line's end, the cursor after it";
    EXPECT_EQ(blocks[0].points[0].x, 2.0f + 8.0f * float(shown.size()));

    // Home brings the start and the prompt back; the cursor moved back one character stays in view.
    console.HandleKey(ConsoleKey::Home, true);
    Frame();
    texts = recorder.CallsOf(Op::Text);
    blocks = recorder.CallsOf(Op::Rect);
    EXPECT_EQ(texts[0].text.substr(0, 5), "> r_g");
    EXPECT_EQ(blocks[0].points[0].x, 2.0f + 16.0f);
    console.HandleKey(ConsoleKey::End, true);
    console.HandleKey(ConsoleKey::ArrowLeft, true);
    Frame();
    blocks = recorder.CallsOf(Op::Rect);
    EXPECT_LE(blocks[0].points[1].x, 1918.0f);
    EXPECT_GT(blocks[0].points[1].x, 1910.0f);
    EXPECT_EQ(recorder.CallsOf(Op::Text)[0].text.back(), line.back()) << "the character under the cursor is drawn";
}

// Files the file system found but could not read, reported from any thread, are printed by the next frame, each
// name once.
TEST_F(ConsoleDisplayTest, UnreadableFilesArePrintedOnceByTheNextFrame) {
    EXPECT_EQ(FileReadFailureReport, &QueueFileReadReport) << "the console listens from the start";
    std::thread loader([] {
        FileReadFailureReport("data\\textures\\wall.dds");
        FileReadFailureReport("data\\textures\\wall.dds");
        FileReadFailureReport("data\\meshes\\room.qlm");
    });
    loader.join();
    EXPECT_EQ(console.lineCount, 0) << "not printed from the loader's thread";
    Frame();
    ASSERT_EQ(console.lineCount, 3);
    EXPECT_STREQ(console.GetLine(2)->text, "Error: \"data\\textures\\wall.dds\" is there but cannot be read");
    EXPECT_STREQ(console.GetLine(1)->text, "Error: \"data\\meshes\\room.qlm\" is there but cannot be read");
    EXPECT_EQ(console.GetLine(1)->colour, CConsole::kFailureColour);
    FileReadFailureReport("data\\textures\\wall.dds");
    Frame();
    EXPECT_EQ(console.lineCount, 3);
}

TEST_F(ConsoleDisplayTest, TheScrollBarFollowsTheMouse) {
    PrintLines(200);
    console.SetOpen(true, true);
    Frame();
    const int most = console.GetMaxScroll();
    ASSERT_EQ(most, console.lineCount - 33 + 1);
    const float x = 1920.0f - 8.0f;
    // A press on the track below the thumb puts the thumb's middle under the pointer.
    console.scroll = most;
    const float pressY = console.barBottom + 100.0f;
    g_hooks.mouseX = x;
    g_hooks.mouseY = 1080.0f - pressY;
    EXPECT_TRUE(console.HandleKey(ConsoleKey::MouseLeft, true));
    EXPECT_TRUE(console.dragging);
    const float length = console.barTop - console.barBottom - 2.0f * console.barMargin;
    const float lines = float(console.lineCount);
    const float thumbLength = length * 32.0f / lines;
    const float thumbMiddle =
        console.barBottom + console.barMargin + length * float(console.scroll) / lines + thumbLength / 2.0f;
    EXPECT_NEAR(thumbMiddle, pressY, length / lines + console.barMargin);
    // Dragging past either end pins the scroll.
    g_hooks.leftHeld = true;
    EXPECT_TRUE(console.UpdateScrollDrag(x, -500.0f));
    EXPECT_EQ(console.scroll, most);
    EXPECT_TRUE(console.UpdateScrollDrag(x, 5000.0f));
    EXPECT_EQ(console.scroll, 0);
    // Releasing the button ends the drag; nothing while closed; a press beside the bar misses.
    g_hooks.leftHeld = false;
    EXPECT_FALSE(console.UpdateScrollDrag(x, 500.0f));
    EXPECT_FALSE(console.dragging);
    g_hooks.mouseX = 100.0f;
    EXPECT_FALSE(console.HandleKey(ConsoleKey::MouseLeft, true));
    console.SetOpen(false, true);
    g_hooks.leftHeld = true;
    EXPECT_FALSE(console.UpdateScrollDrag(x, 500.0f));
}

TEST_F(ConsoleDisplayTest, AFewLinesNeverScrollBelowZero) {
    PrintLines(200);
    console.SetOpen(true, true);
    Frame();                // the bar's geometry of a full console
    console.lineCount = 5;  // fewer lines than rows, the bar's last geometry kept
    g_hooks.mouseX = 1920.0f - 8.0f;
    g_hooks.mouseY = 1080.0f - (console.barBottom + 3.0f);
    console.HandleKey(ConsoleKey::MouseLeft, true);
    EXPECT_EQ(console.scroll, 0);
    g_hooks.leftHeld = true;
    console.UpdateScrollDrag(g_hooks.mouseX, 0.0f);
    EXPECT_EQ(console.scroll, 0);
}

}  // namespace ConsoleDisplayTestLocal
