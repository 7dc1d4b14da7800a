// Tests of the text area: lines and layout, edits as key sequences, caret moves, clipboard, commits on focus
// loss, mouse selection, read-only use and what is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "app/InputManager.h"
#include "ui/UIClipboard.h"
#include "ui/UIInput.h"
#include "ui/controls/UIControlTextArea.h"
#include "ui/controls/UIControlTextAreaFrame.h"

namespace UIControlTextAreaTestLocal {

using EOp = CDraw2DRecorder::EOp;

// Backspace and Enter reach the area as characters through OnChar. The navigation keys and Delete
// go through OnKey, and Ctrl is never sent as a key here, only marked as held. A step built with
// the wrong helper would test another path.
constexpr int kBackspace = 8;
constexpr int kEnter = 13;
constexpr int kUp = 132;
constexpr int kDown = 133;
constexpr int kLeft = 134;
constexpr int kRight = 135;
constexpr int kCtrl = 137;
constexpr int kShift = 138;
constexpr int kDelete = 141;
constexpr int kPageDown = 142;
constexpr int kHome = 144;
constexpr int kEnd = 145;

// Font "generic": 8 per character, line height 16. Margin 4, no line gap.
class UIControlTextAreaTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    // The area stands alone, outside any window, so the tests call its handlers and SetFocused
    // directly. It works on the bound `text` member, which therefore has to outlive it.
    void SetUp() override {
        UIControlsFixture::SetUp();
        area = Ptr<CUIControlTextArea>(new CUIControlTextArea(4.0f, 0.0f, true));
        area->BindValue(&text);
    }
    // Held keys live in the global input manager and would carry over into the next test, so both
    // modifiers are let go even when a test stopped half way. The area is released before the base
    // fixture goes down.
    void TearDown() override {
        Hold(kCtrl, false);
        Hold(kShift, false);
        area.Release();
        UIControlsFixture::TearDown();
    }
    static void Hold(int key, bool held) { GetInputManager().m_keyStates[key].held = held; }
    // Writing the bound string does not by itself split it into lines, hence the explicit
    // RebuildLines. Tests that depend on the caret place it after this call.
    void SetText(const char* t) {
        text = String(t);
        area->RebuildLines();
    }
    // Runs a sequence: "S" holds Shift, "s" lets it go, "C" holds Ctrl, "c" lets it go; numbers are keys,
    // other entries characters.
    void Run(const std::vector<std::string>& steps) {
        // The checks run in order, so the single letters S, s, C and c cannot be typed through
        // this helper. "#141" becomes OnKey(141, true), "^13" becomes OnChar(13) and "x" becomes
        // OnChar('x'). A lone "#" or "^" is still typed, because the prefix counts only when
        // something follows it. Apart from Shift, no key releases are sent.
        for (const std::string& step : steps) {
            if (step == "S" || step == "s") {
                // Shift needs both parts: the held state that later moves look at, and the key
                // event, whose release ends the area's selecting flag.
                Hold(kShift, step == "S");
                area->OnKey(kShift, step == "S");
            } else if (step == "C" || step == "c") {
                Hold(kCtrl, step == "C");
            } else if (step.size() > 1 && step[0] == '#') {
                area->OnKey(std::stoi(step.substr(1)), true);
            } else if (step.size() > 1 && step[0] == '^') {
                area->OnChar(std::stoi(step.substr(1)));
            } else {
                // Just the first character of the entry is sent, so longer text has to be given as
                // one entry per character.
                area->OnChar(step[0]);
            }
        }
    }
    // The fields are written without any clamping, so the position must exist in the current
    // lines.
    void Caret(int column, int line) {
        area->caretColumn = column;
        area->caretLine = line;
    }
    std::string Text() const { return text.c_str(); }

    String text;
    Ptr<CUIControlTextArea> area;
};

std::string Key(int code) { return "#" + std::to_string(code); }
std::string Char(int code) { return "^" + std::to_string(code); }

TEST_F(UIControlTextAreaTest, LinesStartsAndLayout) {
    SetText("a\n\nb");
    ASSERT_EQ(area->lines.Count(), 3u);
    EXPECT_EQ(std::string(area->lines[1].c_str()), "");
    EXPECT_EQ(area->lineStarts[0], 0);
    EXPECT_EQ(area->lineStarts[1], 2);
    EXPECT_EQ(area->lineStarts[2], 3);
    EXPECT_EQ(area->SetCaretFromIndex(3), 3);
    EXPECT_EQ(area->caretLine, 2);
    EXPECT_EQ(area->caretColumn, 0);

    // Empty text still counts as one line, so the caret has a place to be and the height is one
    // line plus both margins, 16 + 8 = 24. The width is the margins alone.
    SetText("");
    ASSERT_EQ(area->lines.Count(), 1u);
    area->UpdateLayout();
    EXPECT_EQ(area->preferredSize.x, 8.0f);
    EXPECT_EQ(area->preferredSize.y, 16.0f + 8.0f);
    EXPECT_EQ(area->minimumSize.y, 16.0f + 8.0f);

    // Two lines with a gap: the longest line sets the width.
    area->lineGap = 2.0f;
    SetText("abc\nhello");
    // The gap was set as a plain field, so the layout is marked stale by hand before it is
    // measured again.
    area->Invalidate(false);
    area->UpdateLayout();
    EXPECT_EQ(area->preferredSize.x, 5 * 8.0f + 8.0f);
    EXPECT_EQ(area->preferredSize.y, 2 * 16.0f + 2.0f + 8.0f);
}

TEST_F(UIControlTextAreaTest, EditsAndCaretMovesAsSequences) {
    struct Case {
        const char* name;
        const char* before;
        int column, line;
        std::vector<std::string> steps;
        const char* after;
        int caretColumn, caretLine;
    };
    // Rows do not depend on each other, since text, selection and caret are set anew for each. In
    // "typing replaces a selection" two Shift+Right from column 1 select "el", so X gives "hXlo"
    // with the caret behind it at 2. In the row over two lines Shift+Down goes from column 1 of
    // "ab" to column 1 of "cd", selecting "b\nc" and leaving "ad". Moving down from column 9 to
    // "abc" cuts the column to 3, and moving up does not bring 9 back.
    const Case cases[] = {
        {"typing inserts at the caret", "ac", 1, 0, {"b"}, "abc", 2, 0},
        {"Enter splits the line", "abcd", 2, 0, {Char(kEnter)}, "ab\ncd", 0, 1},
        {"Backspace joins a line to the one above", "abc\ndef", 0, 1, {Char(kBackspace)}, "abcdef", 3, 0},
        {"Backspace at the very start does nothing", "abc", 0, 0, {Char(kBackspace)}, "abc", 0, 0},
        {"Delete removes the character at the caret", "abc", 1, 0, {Key(kDelete)}, "ac", 1, 0},
        {"Delete at the end changes nothing", "abc", 3, 0, {Key(kDelete)}, "abc", 3, 0},
        {"Delete at a line end joins the next line", "ab\ncd", 2, 0, {Key(kDelete)}, "abcd", 2, 0},
        {"typing replaces a selection", "hello", 1, 0, {"S", Key(kRight), Key(kRight), "s", "X"}, "hXlo", 2, 0},
        {"Enter replaces a selection",
         "hello",
         1,
         0,
         {"S", Key(kRight), Key(kRight), "s", Char(kEnter)},
         "h\nlo",
         0,
         1},
        {"Backspace removes a selection",
         "hello",
         4,
         0,
         {"S", Key(kLeft), Key(kLeft), "s", Char(kBackspace)},
         "heo",
         2,
         0},
        {"Delete removes a selection over lines", "ab\ncd", 1, 0, {"S", Key(kDown), "s", Key(kDelete)}, "ad", 1, 0},
        {"down onto a short line and back up keeps the shorter column",
         "0123456789\nabc",
         9,
         0,
         {Key(kDown), Key(kUp)},
         "0123456789\nabc",
         3,
         0},
        {"left at a line start goes to the end of the line above", "ab\ncd", 0, 1, {Key(kLeft)}, "ab\ncd", 2, 0},
        {"right at a line end goes to the next line", "ab\ncd", 2, 0, {Key(kRight)}, "ab\ncd", 0, 1},
        {"right at the very end stays", "ab", 2, 0, {Key(kRight)}, "ab", 2, 0},
        {"page down from line 2 of 4 lands on the last", "a\nb\nc\nd", 0, 1, {Key(kPageDown)}, "a\nb\nc\nd", 0, 3},
        {"home and end", "abc", 1, 0, {Key(kEnd)}, "abc", 3, 0},
        {"control characters are not typed", "abc", 1, 0, {Char(7), Char(127)}, "abc", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetText(c.before);
        // One area serves the whole table. The selecting flag is reset separately, so that a
        // selection begun in one row cannot be extended by the moves of the next.
        area->ClearSelection();
        area->selecting = false;
        Caret(c.column, c.line);
        Run(c.steps);
        EXPECT_EQ(Text(), c.after);
        EXPECT_EQ(area->caretColumn, c.caretColumn);
        EXPECT_EQ(area->caretLine, c.caretLine);
        Hold(kShift, false);
    }
}

TEST_F(UIControlTextAreaTest, ShiftSelectionFollowsTheCaretBothWays) {
    SetText("abc\ndef");
    Caret(1, 1);
    Run({"S", Key(kUp)});
    // The earlier position is the start.
    EXPECT_EQ(area->selStartLine, 0);
    EXPECT_EQ(area->selStartColumn, 1);
    EXPECT_EQ(area->selEndLine, 1);
    EXPECT_EQ(area->selEndColumn, 1);
    EXPECT_EQ(std::string(area->GetSelectedText().c_str()), "bc\nd");
    Run({Key(kHome)});
    EXPECT_EQ(area->selStartColumn, 0);
    EXPECT_EQ(area->selEndColumn, 1);
    // A move without Shift drops the selection; the selecting flag ends with the Shift release.
    Run({"s", Key(kRight)});
    EXPECT_FALSE(area->HasSelection());
    EXPECT_FALSE(area->selecting);
}

TEST_F(UIControlTextAreaTest, SelectAllCopyAndPaste) {
    SetText("ab\ncd");
    // A known clipboard value shows that Ctrl with key 99 and no selection leaves the clipboard
    // alone instead of emptying it.
    SetClipboardText(String("unchanged"));
    Caret(1, 0);
    Run({"C", "#99"});
    EXPECT_EQ(std::string(GetClipboardText().c_str()), "unchanged");

    // Key 97 selects everything and key 99 copies it while Ctrl is held. The caret stays at column
    // 1, so the selection ends cannot be used to tell where the caret is.
    Run({"#97", "#99", "c"});
    EXPECT_EQ(area->caretColumn, 1);  // select-all leaves the caret
    EXPECT_EQ(std::string(GetClipboardText().c_str()), "ab\ncd");

    // A double click selects all too; pasting over it replaces everything once, "\r\n" becoming "\n".
    area->ClearSelection();
    // The double click arrives as a key code through OnKey, not through the mouse handler.
    Run({Key(kUIKeyMouseDoubleClick)});
    EXPECT_TRUE(area->HasSelection());
    SetClipboardText(String("x\r\ny"));
    Run({"C", "#118", "c"});
    EXPECT_EQ(Text(), "x\ny");
    EXPECT_EQ(area->caretLine, 1);
    EXPECT_EQ(area->caretColumn, 1);
    // 'v' without Ctrl is a plain character; an empty clipboard pastes nothing.
    Run({"v"});
    EXPECT_EQ(Text(), "x\nyv");
    SetClipboardText(String());
    Run({"C", "#118", "c"});
    EXPECT_EQ(Text(), "x\nyv");
}

TEST_F(UIControlTextAreaTest, ObserversHearOfTypingOnlyWhenTheFocusGoesWithAChange) {
    area->AddObserver(&log);
    SetText("abc");
    area->SetFocused(true, false);
    Caret(3, 0);
    Run({"d", "e"});
    EXPECT_EQ(Text(), "abcde");  // stored at once
    // Other events may already be in the log, so this looks at the start of the last entry and not
    // at an empty log.
    EXPECT_TRUE(log.events.empty() || log.events.back().rfind("changed", 0) != 0);
    area->SetFocused(false, false);
    // Exactly one report is expected for two typed characters, because the report belongs to the
    // loss of focus and not to the keystroke.
    int changes = 0;
    for (const std::string& e : log.events) {
        changes += e == "changed:controlTextArea" ? 1 : 0;
    }
    EXPECT_EQ(changes, 1);

    // Typing and taking it back is no change.
    log.events.clear();
    area->SetFocused(true, false);
    // The text goes from "abcde" to "abcdex" and back, so at the loss of focus it equals what it
    // was when the focus came. Having typed something is not enough for a report.
    Run({"x", Char(kBackspace)});
    area->SetFocused(false, false);
    for (const std::string& e : log.events) {
        EXPECT_NE(e, "changed:controlTextArea");
    }
}

TEST_F(UIControlTextAreaTest, MousePressAndDragSelect) {
    SetText("hello\nworld");
    // (4 + 2.6 * 8, 4 + 16 + 3): column 3 (nearest boundary), line 1.
    area->OnMouseButton({4.0f + 2.6f * 8.0f, 23.0f}, true);
    EXPECT_EQ(area->caretColumn, 3);
    EXPECT_EQ(area->caretLine, 1);
    EXPECT_EQ(area->dragAnchorColumn, 3);
    // The move handler is given no button, so the held state has to be set before the move for it
    // to count as a drag.
    HoldLeft(true);
    area->OnMouseMove({4.0f + 1.0f * 8.0f, 6.0f}, {});
    EXPECT_EQ(area->selStartColumn, 1);
    EXPECT_EQ(area->selStartLine, 0);
    EXPECT_EQ(area->selEndColumn, 3);
    EXPECT_EQ(area->selEndLine, 1);

    // Left of the margin and below the last line: nothing moves, and the drag ends.
    for (Vec2 outside : {Vec2{2.0f, 10.0f}, Vec2{20.0f, 4.0f + 32.0f + 1.0f}}) {
        // The first point has x 2, inside the margin of 4. The second has y 37, just below the
        // text, which ends at 4 + 2 * 16 = 36. An anchor of -1 means that no drag is under way.
        area->OnMouseButton(outside, true);
        EXPECT_EQ(area->caretColumn, 1);
        EXPECT_EQ(area->caretLine, 0);
        EXPECT_EQ(area->dragAnchorColumn, -1);
    }
    area->OnMouseMove({40.0f, 6.0f}, {});
    EXPECT_EQ(area->caretColumn, 1);
}

TEST_F(UIControlTextAreaTest, ReadOnlyMovesSelectsAndCopiesButDoesNotEdit) {
    SetText("abc");
    area->SetReadOnly(true);
    Caret(0, 0);
    // The two characters selected first must survive typing, Backspace, Delete and the paste,
    // since the copy at the end has to find "ab" still selected.
    Run({"S", Key(kRight), Key(kRight), "s", "x", Char(kBackspace), Key(kDelete), "C", "#118", "#99", "c"});
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(area->caretColumn, 2);
    EXPECT_EQ(std::string(GetClipboardText().c_str()), "ab");
}

TEST_F(UIControlTextAreaTest, DrawsLinesSelectionAndABlinkingCaret) {
    SetText("abcd\nef\nghi");
    area->SetFocused(true, false);
    area->selStartColumn = 2;
    area->selStartLine = 0;
    area->selEndColumn = 1;
    area->selEndLine = 2;
    Caret(1, 2);
    const float screenH = float(GetDraw2D().GetScreenHeight());
    // The given time adds to the blink time kept from earlier draws, so the order of the draw
    // calls below matters. Clearing the recorder first makes the counts those of one draw.
    auto draw = [&](float dt) {
        GetSystem().m_realFrameTime = dt;
        recorder.Clear();
        area->Draw(10.0f, 20.0f, 100.0f, 80.0f, nullptr);
    };
    draw(0.1f);
    const auto texts = recorder.CallsOf(EOp::Text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].text, "ef");
    EXPECT_EQ(texts[1].points[0].x, 14.0f);
    EXPECT_EQ(texts[1].points[0].y, screenH - (20.0f + 4.0f + 16.0f));
    // Focus fill, three selection bands (line 0 from column 2, all of line 1, line 2 to column 1), the caret.
    const auto rects = recorder.CallsOf(EOp::Rect);
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(rects[1].points[0].x, 14.0f + 2 * 8.0f);
    EXPECT_EQ(rects[1].points[1].x, 14.0f + 4 * 8.0f);
    EXPECT_EQ(rects[2].points[1].x, 14.0f + 2 * 8.0f);
    EXPECT_EQ(rects[3].points[1].x, 14.0f + 1 * 8.0f);
    EXPECT_EQ(rects[1].colours[0] >> 24, 0x80u);
    EXPECT_EQ(rects[4].colours[0] >> 24, 0xFFu);
    EXPECT_EQ(recorder.CallsOf(EOp::RectOutline).size(), 1u);

    // 0.1 + 0.35 is past 0.4: no caret; reaching 0.6 starts the period again without a caret.
    draw(0.35f);
    EXPECT_EQ(recorder.CallsOf(EOp::Rect).size(), 4u);
    draw(0.15f);
    EXPECT_EQ(recorder.CallsOf(EOp::Rect).size(), 4u);
    // The time restarts at exactly 0 and carries nothing over, so the next 0.1 falls in the
    // visible part before 0.4.
    EXPECT_EQ(area->blinkTime, 0.0f);
    draw(0.1f);
    EXPECT_EQ(recorder.CallsOf(EOp::Rect).size(), 5u);

    // Unfocused: the lines only.
    area->SetFocused(false, false);
    draw(0.1f);
    EXPECT_TRUE(recorder.CallsOf(EOp::Rect).empty());
    EXPECT_EQ(recorder.CallsOf(EOp::Text).size(), 3u);
}

// The caret is shown through the scroll target with the area's place in its parent.
class CScrollProbe : public UITestItems::CLeaf {
public:
    // Keeps the arguments of the latest call and counts the calls. The two flags are not looked
    // at.
    void ScrollIntoView(const Vec2& at, const Vec2& extent, bool, bool) override {
        corner = at;
        shown = extent;
        ++calls;
    }
    Vec2 corner{};
    Vec2 shown{};
    int calls = 0;
};

TEST_F(UIControlTextAreaTest, CaretScrolledIntoViewThroughTheTarget) {
    Ptr<CScrollProbe> probe(new CScrollProbe());
    area->scrollTarget = probe.Get();
    area->position = {5.0f, 7.0f};
    SetText("abc\ndef");
    Caret(2, 1);
    // The caret is already at a valid place, yet clamping still asks the target once to show it.
    // The corner is the area's position plus the caret offset: x 5 + 16 = 21, y 7 + 16 = 23.
    area->ClampCaret();
    EXPECT_EQ(probe->calls, 1);
    EXPECT_EQ(probe->corner.x, 5.0f + 2 * 8.0f);
    EXPECT_EQ(probe->corner.y, 7.0f + 16.0f);
    EXPECT_EQ(probe->shown.x, 10.0f);
    EXPECT_EQ(probe->shown.y, 24.0f);
    // The area holds a plain pointer and lives until TearDown, while the probe goes at the end of
    // this body, so the link is cut first.
    area->scrollTarget = nullptr;
}

}  // namespace UIControlTextAreaTestLocal

namespace UIControlTextAreaFrameTestLocal {

using EOp = CDraw2DRecorder::EOp;

class UIControlTextAreaFrameTest : public UIControlsTestSupport::UIControlsFixture {};

TEST_F(UIControlTextAreaFrameTest, SizesInCharactersAndLines) {
    // Skin spacing 4 is the inner margin; font 8 per character, 16 per line.
    Ptr<CUIControlTextAreaFrame> frame(new CUIControlTextAreaFrame());
    // By default the frame asks for 24 characters by 5 lines, 200 by 88, and can shrink to 3
    // lines, 56 high, but not in width.
    frame->UpdateLayout();
    EXPECT_EQ(frame->textArea->margin, 4.0f);
    EXPECT_EQ(frame->preferredSize.x, 24 * 8.0f + 8.0f);
    EXPECT_EQ(frame->preferredSize.y, 5 * 16.0f + 8.0f);
    EXPECT_EQ(frame->minimumSize.x, 24 * 8.0f + 8.0f);
    EXPECT_EQ(frame->minimumSize.y, 3 * 16.0f + 8.0f);

    // With two lines asked for, the minimum height drops to 2 * 16 + 8 = 40 and does not stay at
    // three lines. The inner area draws no frame of its own.
    Ptr<CUIControlTextAreaFrame> small(new CUIControlTextAreaFrame(10, 2));
    small->UpdateLayout();
    EXPECT_EQ(small->preferredSize.x, 10 * 8.0f + 8.0f);
    EXPECT_EQ(small->minimumSize.y, 2 * 16.0f + 8.0f);
    EXPECT_FALSE(small->textArea->drawFrame);
    EXPECT_EQ(small->textArea->lineGap, 0.0f);
    // Outside a window nothing detaches the pair (the area holds its parent).
    frame->ClearContent();
    small->ClearContent();
}

TEST_F(UIControlTextAreaFrameTest, BoundTextShowsUnfocusedAndTypingReachesTheFrame) {
    String bound("first");
    Ptr<CUIControlTextAreaFrame> frame = Add(new CUIControlTextAreaFrame());
    frame->BindValue(&bound);
    frame->AddObserver(&log);
    Frame();
    EXPECT_EQ(std::string(frame->textArea->GetValueText().c_str()), "first");
    // The outline in "Primary" around the whole frame.
    EXPECT_FALSE(recorder.CallsOf(EOp::RectOutline).empty());

    // The owner changes the variable without telling the control. While unfocused, the area picks
    // the new text up in the next frame.
    bound = String("second");
    Frame();
    EXPECT_EQ(std::string(frame->textArea->GetValueText().c_str()), "second");

    // Focused: the text is handed over once more, then typing is never overwritten.
    frame->textArea->Focus();
    Frame();
    EXPECT_TRUE(frame->focused);
    // Column 6 is the end of "second", so the character is appended.
    frame->textArea->caretColumn = 6;
    frame->textArea->OnChar('!');
    // This outside value is lost on purpose: the focused area keeps its text, and the commit below
    // writes "second!" over it.
    bound = String("from outside");
    Frame();
    EXPECT_EQ(std::string(frame->textArea->GetValueText().c_str()), "second!");

    // Losing the focus commits the area, and the frame takes its text and tells its observers.
    frame->textArea->SetFocused(false, false);
    EXPECT_EQ(std::string(bound.c_str()), "second!");
    int changes = 0;
    for (const std::string& e : log.events) {
        // The frame reports with an empty name. The exact match leaves out entries of the inner
        // area, which would carry a name after the colon.
        changes += e == "changed:" ? 1 : 0;
    }
    EXPECT_EQ(changes, 1);
    frame->RemoveObserver(&log);
}

}  // namespace UIControlTextAreaFrameTestLocal
