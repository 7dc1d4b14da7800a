// Tests of the line edit: caret and selection keys, typing, deleting and pasting with the number filter and
// the character set, who is told of what, the commit's clamp and reformat, what it shows, scrolling, the
// caret's blink, the mouse, and the read-only and display-only edits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "app/InputManager.h"
#include "platform/sdl/SdlPlatform.h"
#include "platform/window/Platform.h"
#include "ui/UIClipboard.h"
#include "ui/UICoords.h"
#include "ui/controls/UIControlLineEdit.h"

namespace UIControlLineEditTestLocal {

using EOp = CDraw2DRecorder::EOp;

// Indices into the input manager's key states, where SetModifiers marks Ctrl and Shift as held.
constexpr int kEditCtrl = 137;
constexpr int kEditShift = 138;

// One input step: a key press (and release) or a character, with the modifiers held meanwhile.
struct EditStep {
    // A key code, or a character code when isChar is set. Backspace is sent as character 8 but
    // Delete as key 141, so the flag decides which handler gets the number.
    int code;
    bool isChar = false;
    bool shift = false;
    bool ctrl = false;
};

// Shift comes before Ctrl: Key(134, true) is Shift+Left and Key('a', false, true) is Ctrl+A.
EditStep Key(int code, bool shift = false, bool ctrl = false) { return {code, false, shift, ctrl}; }
EditStep Char(int code, bool ctrl = false) { return {code, true, false, ctrl}; }

// An observer that keeps the text it was told about.
class CTextLog : public CUIItemObserver {
public:
    // Copies the text at the moment of the call, so the list shows how often the observers were
    // told and what the value was each time. The cast is not checked for null: attach this log to
    // controls and not to other items.
    void OnItemChanged(const Ptr<CUIItem>& item) override {
        texts.push_back(dynamic_cast<CUIControl*>(item.Get())->GetValueText().c_str());
    }
    std::vector<std::string> texts;
};

// Font "generic": 8 per character, line height 16; skin spacing 4, so the box is 24 high.
class UIControlLineEditTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    // Modifiers and clipboard are global and would leak into the next test. The edits are cleared
    // and released before the base fixture is taken down.
    void TearDown() override {
        SetModifiers(false, false);
        SetClipboardText(String());
        for (Ptr<CUIControlLineEdit>& e : edits) {
            e->ClearContent();
        }
        edits.clear();
        UIControlsFixture::TearDown();
    }
    // A width or decimals of -1 means no fixed width and no limit on the decimals. Every edit made
    // here reports to the same text log, so a test with several edits has to clear it between
    // steps.
    Ptr<CUIControlLineEdit> Make(uint32_t kind = kUIValueText, int32_t width = -1, int32_t decimals = -1) {
        Ptr<CUIControlLineEdit> edit = Add(new CUIControlLineEdit(kind, width, decimals));
        edit->AddObserver(&texts);
        edits.push_back(edit);
        return edit;
    }
    static void SetModifiers(bool shift, bool ctrl) {
        GetInputManager().m_keyStates[kEditShift].held = shift;
        GetInputManager().m_keyStates[kEditCtrl].held = ctrl;
    }
    // Calls the edit's handlers directly, so the steps reach it even without the focus. Modifiers
    // are set anew for each step and dropped at the end, so that later direct calls see none held.
    static void Run(CUIControlLineEdit& edit, const std::vector<EditStep>& steps) {
        for (const EditStep& s : steps) {
            SetModifiers(s.shift, s.ctrl);
            if (s.isChar) {
                edit.OnChar(s.code);
            } else {
                edit.OnKey(s.code, true);
                edit.OnKey(s.code, false);
            }
        }
        SetModifiers(false, false);
    }
    static void Type(CUIControlLineEdit& edit, const char* text) {
        for (const char* p = text; *p; ++p) {
            edit.OnChar(*p);
        }
    }
    // Puts the edit into a known state without telling the observers, since StoreBoundString is
    // silent. Caret and selection are written as plain fields, so the caller must keep them inside
    // the text. The name hides the fixture's SetUp() without arguments, which gtest still reaches
    // through the virtual call.
    static void SetUp(CUIControlLineEdit& edit, const char* text, int32_t caret, int32_t selStart, int32_t selEnd) {
        edit.StoreBoundString(String(text));
        edit.caret = caret;
        edit.selStart = selStart;
        edit.selEnd = selEnd;
    }
    std::vector<CDraw2DRecorder::CCall> TextCalls() { return recorder.CallsOf(EOp::Text); }
    // Compares whole texts: a drawn "25%" does not count as "%".
    bool Drew(const std::string& text) {
        for (const CDraw2DRecorder::CCall& call : TextCalls()) {
            if (call.text == text) {
                return true;
            }
        }
        return false;
    }
    // The filled rectangles drawn in a colour.
    std::vector<CDraw2DRecorder::CCall> FillsIn(uint32_t colour) {
        std::vector<CDraw2DRecorder::CCall> out;
        for (const CDraw2DRecorder::CCall& call : recorder.CallsOf(EOp::Rect)) {
            if (!call.colours.empty() && call.colours[0] == colour) {
                out.push_back(call);
            }
        }
        return out;
    }
    // Caret and selection share the skin's "Cursor" colour and differ in alpha, opaque here and
    // 0x80 for the selection. That is how FillsIn tells their rectangles apart.
    uint32_t CaretColour(CUIControlLineEdit& edit) {
        return (edit.GetSkinValue(String("Cursor")) & 0xFFFFFFu) | 0xFF000000u;
    }
    uint32_t SelectionColour(CUIControlLineEdit& edit) {
        return (edit.GetSkinValue(String("Cursor")) & 0xFFFFFFu) | 0x80000000u;
    }

    CTextLog texts;
    std::vector<Ptr<CUIControlLineEdit>> edits;
};

TEST_F(UIControlLineEditTest, CaretSelectionAndDeletionKeys) {
    constexpr int kLeft = 134, kRight = 135, kHome = 144, kEnd = 145, kDel = 141, kBack = 8;
    struct Case {
        const char* name;
        // The selection is half-open: [3,7) covers characters 3 to 6. A start and end of 0 mean
        // that nothing is selected.
        int32_t caret, selStart, selEnd;
        std::vector<EditStep> steps;
        const char* text;
        int32_t wantCaret, wantStart, wantEnd;
    };
    // Shift+Left twice from 5 selects [4,5) and then [3,5). Without a selection, Shift+Home and
    // Shift+End select from the caret. With [3,7) selected, Shift+Home takes what lies before it,
    // [0,3), and Shift+End what lies behind it, [7,8). Plain Left clears the selection, while
    // plain Home and End move the caret and leave it. Replacing [2,6) by 'X' leaves "ab" + "X" +
    // "gh" with the caret at 3.
    const Case cases[] = {
        {"shift+left twice", 5, 0, 0, {Key(kLeft, true), Key(kLeft, true)}, "abcdefgh", 3, 3, 5},
        {"shift+right twice", 2, 0, 0, {Key(kRight, true), Key(kRight, true)}, "abcdefgh", 4, 2, 4},
        {"shift+right then back",
         2,
         0,
         0,
         {Key(kRight, true), Key(kRight, true), Key(kLeft, true)},
         "abcdefgh",
         3,
         2,
         3},
        {"left clears selection", 5, 2, 5, {Key(kLeft)}, "abcdefgh", 4, 0, 0},
        {"left stops at 0", 0, 0, 0, {Key(kLeft)}, "abcdefgh", 0, 0, 0},
        {"right stops at end", 8, 0, 0, {Key(kRight)}, "abcdefgh", 8, 0, 0},
        {"shift+home over [3,7)", 7, 3, 7, {Key(kHome, true)}, "abcdefgh", 0, 0, 3},
        {"shift+home without selection", 5, 0, 0, {Key(kHome, true)}, "abcdefgh", 0, 0, 5},
        {"home keeps the selection", 7, 3, 7, {Key(kHome)}, "abcdefgh", 0, 3, 7},
        {"end keeps the selection", 3, 3, 7, {Key(kEnd)}, "abcdefgh", 8, 3, 7},
        {"shift+end without selection", 2, 0, 0, {Key(kEnd, true)}, "abcdefgh", 8, 2, 8},
        {"shift+end over [3,7)", 3, 3, 7, {Key(kEnd, true)}, "abcdefgh", 8, 7, 8},
        {"delete at caret", 2, 0, 0, {Key(kDel)}, "abdefgh", 2, 0, 0},
        {"delete at the end", 8, 0, 0, {Key(kDel)}, "abcdefgh", 8, 0, 0},
        {"delete a selection", 7, 1, 3, {Key(kDel)}, "adefgh", 1, 0, 0},
        {"backspace", 3, 0, 0, {Char(kBack)}, "abdefgh", 2, 0, 0},
        {"backspace at 0", 0, 0, 0, {Char(kBack)}, "abcdefgh", 0, 0, 0},
        {"backspace a selection", 7, 1, 3, {Char(kBack)}, "adefgh", 1, 0, 0},
        {"ctrl+a", 4, 0, 0, {Key('a', false, true)}, "abcdefgh", 4, 0, 8},
        {"a without ctrl is no key", 4, 0, 0, {Key('a')}, "abcdefgh", 4, 0, 0},
        {"double click", 4, 0, 0, {Key(165)}, "abcdefgh", 4, 0, 8},
        {"type over a selection", 6, 2, 6, {Char('X')}, "abXgh", 3, 0, 0},
    };
    Ptr<CUIControlLineEdit> edit = Make();
    Frame();
    edit->Focus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One edit serves all cases, so text, caret and selection are reset before each; otherwise
        // a case would start from what the previous one left.
        SetUp(*edit, "abcdefgh", c.caret, c.selStart, c.selEnd);
        Run(*edit, c.steps);
        EXPECT_EQ(edit->GetValueText(), String(c.text));
        EXPECT_EQ(edit->caret, c.wantCaret);
        EXPECT_EQ(edit->selStart, c.wantStart);
        EXPECT_EQ(edit->selEnd, c.wantEnd);
    }
    // Code 200 has no action here, yet press and release still return true, so a focused edit lets
    // no key through.
    EXPECT_TRUE(edit->OnKey(200, true)) << "every key press is consumed";
    EXPECT_TRUE(edit->OnKey(200, false));
}

TEST_F(UIControlLineEditTest, WhoIsToldOfWhat) {
    Ptr<CUIControlLineEdit> edit = Make();
    Frame();
    edit->Focus();
    Type(*edit, "abc");
    EXPECT_EQ(texts.texts, (std::vector<std::string>{"a", "ab", "abc"}));
    texts.texts.clear();
    // Ctrl+A and 'Z' replace "abc" by "Z"; Home and Delete then remove it, which leaves the text
    // empty.
    Run(*edit, {Key('a', false, true), Char('Z'), Key(144), Key(141)});
    EXPECT_EQ(edit->GetValueText(), String(""));
    SetUp(*edit, "xy", 2, 0, 0);
    Run(*edit, {Char(8)});
    EXPECT_EQ(edit->GetValueText(), String("x"));
    EXPECT_TRUE(texts.texts.empty()) << "typing over a selection, Backspace and Delete store silently";
    // With nothing selected, typing is an insertion again, and that is told: 'Z' before "x" gives
    // "Zx".
    Run(*edit, {Key(144), Char('Z')});
    EXPECT_EQ(texts.texts, std::vector<std::string>{"Zx"});
    texts.texts.clear();
    edit->OnChar(13);
    // The second Enter changes nothing and is still told.
    edit->OnChar(13);
    EXPECT_EQ(texts.texts, (std::vector<std::string>{"Zx", "Zx"})) << "Enter always tells";
    EXPECT_EQ(edit->committedText, String("Zx"));
}

TEST_F(UIControlLineEditTest, CopyAndPaste) {
    Ptr<CUIControlLineEdit> edit = Make();
    Frame();
    edit->Focus();
    SetUp(*edit, "hello world", 0, 0, 0);
    ASSERT_TRUE(SetClipboardText(String("before")));
    Run(*edit, {Key('c', false, true)});
    // Copying without a selection must leave the clipboard as it was and not empty it.
    EXPECT_EQ(GetClipboardText(), String("before")) << "no selection copies nothing";
    SetUp(*edit, "hello world", 5, 0, 5);
    Run(*edit, {Key('c', false, true)});
    EXPECT_EQ(GetClipboardText(), String("hello"));

    // Ctrl+V pastes once; the control code the shell also sends, and a 'v' under Ctrl, add nothing.
    SetUp(*edit, "ab", 1, 0, 0);
    texts.texts.clear();
    Run(*edit, {Key('v', false, true), Char(22, true), Char('v', true)});
    // The five letters go in at caret 1: "a" + "hello" + "b", with the caret moving to 1 + 5 = 6.
    // The single entry in the log shows that the two characters sent after the key added nothing.
    EXPECT_EQ(edit->GetValueText(), String("ahellob"));
    EXPECT_EQ(edit->caret, 6);
    EXPECT_EQ(texts.texts, (std::vector<std::string>{"ahellob"}));

    // Only what typing could enter: up to the first line break, printable codes 32..125 only.
    SetUp(*edit, "", 0, 0, 0);
    // The tab (9), '~' (126) and 0x7F (127) lie outside 32..125 and are dropped one by one, and
    // the line break ends the paste before 'e', which leaves "abcd". The literal is split because
    // 'd' is a hex digit and would otherwise become part of the \x7F escape.
    ASSERT_TRUE(
        SetClipboardText(String("a\tb~c\x7F"
                                "d\ne")));
    Run(*edit, {Key('v', false, true)});
    EXPECT_EQ(edit->GetValueText(), String("abcd"));
    ASSERT_TRUE(SetClipboardText(String("\nrest")));
    // The text begins with a line break, so nothing is left to insert.
    Run(*edit, {Key('v', false, true)});
    EXPECT_EQ(edit->GetValueText(), String("abcd")) << "an empty paste changes nothing";

    // Pasting over a selection replaces it without telling anybody.
    ASSERT_TRUE(SetClipboardText(String("XY")));
    SetUp(*edit, "abcd", 3, 1, 3);
    texts.texts.clear();
    Run(*edit, {Key('v', false, true)});
    // The selection [1,3) held "bc": "a" + "XY" + "d", with the caret behind the pasted part at 1
    // + 2 = 3.
    EXPECT_EQ(edit->GetValueText(), String("aXYd"));
    EXPECT_EQ(edit->caret, 3);
    EXPECT_TRUE(texts.texts.empty());
}

TEST_F(UIControlLineEditTest, NumberFilterAndCharacterSet) {
    struct Case {
        uint32_t kind;
        const char* text;
        int32_t caret;
        char typed;
        bool accepted;
    };
    // A minus is accepted at the very front, once, and not by an unsigned edit. A point is
    // accepted once and by the float edit alone, which also refuses the 'e' of an exponent. A text
    // edit has none of these limits.
    const Case cases[] = {
        {kUIValueInt, "12", 0, '-', true},     {kUIValueInt, "12", 1, '-', false}, {kUIValueInt, "-12", 0, '-', false},
        {kUIValueUInt, "12", 0, '-', false},   {kUIValueInt, "12", 2, '.', false}, {kUIValueFloat, "12", 2, '.', true},
        {kUIValueFloat, "1.2", 3, '.', false}, {kUIValueFloat, "", 0, '-', true},  {kUIValueUInt, "1", 1, '7', true},
        {kUIValueFloat, "1", 1, 'e', false},   {kUIValueInt, "1", 1, ' ', false},  {kUIValueText, "1", 1, '-', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " '" + c.text + "' + " + c.typed);
        // The kind is given to the constructor, so each case needs an edit of its own.
        Ptr<CUIControlLineEdit> edit = Make(c.kind);
        SetUp(*edit, c.text, c.caret, 0, 0);
        EXPECT_EQ(edit->OnChar(c.typed), c.accepted);
        EXPECT_EQ(edit->GetValueText().Length(), int32_t(std::string(c.text).size()) + (c.accepted ? 1 : 0));
    }
    // These digits could be typed into all three kinds, so the paste is refused because of the
    // kind and not because of its content.
    ASSERT_TRUE(SetClipboardText(String("42")));
    for (uint32_t kind : {kUIValueInt, kUIValueUInt, kUIValueFloat}) {
        Ptr<CUIControlLineEdit> edit = Make(kind);
        Run(*edit, {Key('v', false, true)});
        EXPECT_TRUE(edit->GetValueText().IsEmpty()) << "a number edit takes no paste, kind " << kind;
    }

    Ptr<CUIControlLineEdit> name = Make();
    name->allowedChars = String("abcdefghijklmnopqrstuvwxyz");
    EXPECT_TRUE(name->OnChar('q'));
    // Draws the field by itself and returns the recorded calls, so that the pictures before and
    // after the refused key can be compared call by call.
    auto drawn = [&] {
        recorder.Clear();
        name->Draw(0.0f, 0.0f, 138.0f, 24.0f, nullptr);
        return recorder.calls;
    };
    const std::vector<CDraw2DRecorder::CCall> before = drawn();
    EXPECT_FALSE(name->OnChar('Q'));
    const std::vector<CDraw2DRecorder::CCall> after = drawn();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].colours, before[i].colours) << "a refused key changes nothing the field shows, call " << i;
    }
    // The 'C' is outside the set, so "ab" is not inserted either. This differs from the printable
    // range, where unfit characters are dropped and the rest goes in.
    ASSERT_TRUE(SetClipboardText(String("abC")));
    Run(*name, {Key('v', false, true)});
    ASSERT_TRUE(SetClipboardText(String("xyz")));
    Run(*name, {Key('v', false, true)});
    EXPECT_EQ(name->GetValueText(), String("qxyz")) << "a paste holding one outside character is refused whole";
}

TEST_F(UIControlLineEditTest, EnterCommitsClampedAndReformatted) {
    struct Case {
        uint32_t kind;
        float lo, hi;
        int32_t decimals;
        const char* text;
        const char* result;
    };
    // The number at the start of the text is read and the rest dropped, "7abc" giving 7, then it
    // is clamped: -4 in 1..10 becomes 1. Values too large for 32 bits end at the nearer limit and
    // do not wrap round. Decimals are an upper limit and no padding: 3.14159 becomes 3.14, but 250
    // becomes "100" and not "100.00". Equal limits of 0 mean no range, and a text edit ignores its
    // limits.
    const Case cases[] = {
        {kUIValueInt, 1, 10, -1, "", "1"},
        {kUIValueInt, 1, 10, -1, "7abc", "7"},
        {kUIValueInt, 1, 10, -1, "-4", "1"},
        {kUIValueInt, 1, 10, -1, "99999999999", "10"},
        {kUIValueInt, -5, 5, -1, "-99999999999", "-5"},
        {kUIValueUInt, 0, 255, -1, "300", "255"},
        {kUIValueUInt, 3, 255, -1, "-7", "3"},
        {kUIValueUInt, 0, 255, -1, "99999999999999999999", "255"},
        {kUIValueFloat, 0, 100, 2, "3.14159", "3.14"},
        {kUIValueFloat, 0, 100, 2, "5.", "5."},
        {kUIValueFloat, 0, 100, 2, "250", "100"},
        {kUIValueFloat, 0, 100, -1, "2.50", "2.5"},
        {kUIValueFloat, 0, 100, -1, "12.345", "12.345"},
        {kUIValueFloat, 0, 100, 2, "1e99", "100"},
        {kUIValueFloat, 0, 0, 2, "3.14159", "3.14"},  // no range: only the decimals
        {kUIValueInt, 0, 0, -1, "77777", "77777"},
        {kUIValueText, 1, 10, -1, "word", "word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " -> " + c.result);
        Ptr<CUIControlLineEdit> edit = Make(c.kind, -1, c.decimals);
        edit->minValue = c.lo;
        edit->maxValue = c.hi;
        SetUp(*edit, c.text, 0, 0, 0);
        // The edits of all cases share this log, so it is emptied to count this one commit.
        texts.texts.clear();
        EXPECT_TRUE(edit->OnChar(13));
        EXPECT_EQ(edit->GetValueText(), String(c.result));
        EXPECT_EQ(texts.texts, std::vector<std::string>{c.result}) << "told once, with the committed text";
        // When Enter fills in an empty field, the new text is selected whole: "" becomes "1" with
        // selection [0,1). In the other cases nothing is selected.
        const bool selectAll = *c.text == '\0';
        EXPECT_EQ(edit->selStart, 0);
        EXPECT_EQ(edit->selEnd, selectAll ? int32_t(std::string(c.result).size()) : 0);
    }
}

TEST_F(UIControlLineEditTest, MaxLengthCutsBeforeObserversHear) {
    Ptr<CUIControlLineEdit> edit = Make();
    edit->maxLength = 16;
    // Seventeen characters for a limit of 16: the last one changes neither text nor caret, and the
    // observers are not told.
    Type(*edit, "abcdefghijklmnopq");
    EXPECT_EQ(edit->GetValueText(), String("abcdefghijklmnop"));
    EXPECT_EQ(edit->caret, 16);
    ASSERT_EQ(texts.texts.size(), 16u) << "the 17th character leaves the text as it was";
    for (const std::string& t : texts.texts) {
        EXPECT_LE(t.size(), 16u);
    }
    edit->caret = 0;
    edit->OnChar('Z');
    // Inserting into a full text pushes its end out: 'Z' goes in front and the final 'p' is cut.
    // The observers hear the text after the cut, so they do not see 17 characters.
    EXPECT_EQ(edit->GetValueText(), String("Zabcdefghijklmno"));
    EXPECT_EQ(texts.texts.back(), "Zabcdefghijklmno");
}

TEST_F(UIControlLineEditTest, FocusLossCommitsOnlyAChangedText) {
    Ptr<CUIControlLineEdit> edit = Make(kUIValueInt);
    Ptr<CUIControlLineEdit> other = Make();
    edit->minValue = 1;
    edit->maxValue = 10;
    String bound("5");
    edit->BindValue(&bound);
    Frame();
    edit->Focus();
    // Gaining the focus records the text as committed; focus loss compares with this record to
    // decide whether to commit.
    EXPECT_EQ(edit->committedText, String("5"));
    texts.texts.clear();
    // The text is still "5", so losing the focus commits nothing and tells nobody.
    other->Focus();
    EXPECT_TRUE(texts.texts.empty());
    edit->Focus();
    // End puts the caret behind the 5, so that the typed 0 makes "50". Losing the focus clamps it
    // to the maximum of 10.
    Run(*edit, {Key(145)});
    Type(*edit, "0");
    // Drops the note about the typed "50", so that only what the focus loss sends is left to
    // check.
    texts.texts.clear();
    other->Focus();
    EXPECT_EQ(bound, String("10"));
    EXPECT_EQ(texts.texts, std::vector<std::string>{"10"});
    EXPECT_EQ(edit->committedText, String("5")) << "only focus gain and Enter record the committed text";
    // The bound string lives in this function while the edit lives on in the fixture's list until
    // TearDown, so the binding has to end before the string does.
    edit->ClearBinding(false);
}

TEST_F(UIControlLineEditTest, WhatTheBoxShows) {
    Ptr<CUIControlLineEdit> number = Make(kUIValueFloat, -1, 2);
    String bound("1.5");
    number->BindValue(&bound);
    Frame();
    // Without the focus the number is shown with its two decimals. With the focus the stored text
    // appears as it is, so that the user edits the real characters.
    EXPECT_TRUE(Drew("1.50"));
    number->Focus();
    Frame();
    EXPECT_TRUE(Drew("1.5"));
    EXPECT_FALSE(Drew("1.50"));
    number->ClearBinding(false);

    Ptr<CUIControlLineEdit> percent = Make(kUIValueFloat);
    percent->showPercent = true;
    // The fraction is shown times 100, so 0.25 is drawn as "25%".
    percent->StoreBoundString(String("0.25"));
    Ptr<CUIControlLineEdit> name = Make();
    name->capitalize = true;
    name->StoreBoundString(String("abc"));
    Frame();
    EXPECT_TRUE(Drew("25%"));
    EXPECT_TRUE(Drew("Abc"));
    // Capitalising affects what is drawn and leaves the stored text alone.
    EXPECT_EQ(name->GetValueText(), String("abc"));
    percent->StoreBoundString(String());
    Frame();
    // An empty value is drawn neither as a bare percent sign nor as a zero.
    EXPECT_FALSE(Drew("%"));
    EXPECT_FALSE(Drew("0%"));

    // The characters that stand for symbols in other controls' texts are plain glyphs here.
    name->StoreBoundString(
        String("a\x01"
               "b"));
    Frame();
    EXPECT_TRUE(
        Drew("A\x01"
             "b"));
    // No polyline may appear, so the character with code 1 was not turned into a drawn symbol.
    EXPECT_TRUE(recorder.CallsOf(EOp::Polyline).empty());
}

TEST_F(UIControlLineEditTest, VisibleCharactersAreCountedBeforeCapitalising) {
    Ptr<CUIControlLineEdit> name = Make();
    name->capitalize = true;
    Frame();
    // Ten lower-case letters fit the box; a capital first letter as wide as the rest of the room would not.
    const float room = name->drawWidth - 2.0f * name->textMargin;
    const int32_t n = 10;
    ASSERT_LE(8.0f * n + 2.0f, room);
    // Nine letters of 8 plus this 'A' fill the room exactly, which leaves nothing of the 2 spare
    // units required by the check above. Measured after capitalising, the text would count as too
    // long.
    recorder.SetCharAdvance('A', room - 8.0f * (n - 1));
    name->StoreBoundString(String("abcdefghij"));
    Frame();
    // 999999 is the count the edit uses when the whole text fits. It comes from the lower-case
    // text, which needs 10 x 8 = 80.
    EXPECT_EQ(name->visibleChars, 999999);
    EXPECT_TRUE(Drew("Abcdefghij"));
}

void ExpectSize(Vec2 size, float x, float y) {
    EXPECT_EQ(size.x, x);
    EXPECT_EQ(size.y, y);
}

// Without a width the edit prefers 16 characters, 16 x 8 + 10 = 138, shrinks to 8, 8 x 8 + 10 =
// 74, and has no maximum, written as -1. A width of 4 fixes minimum and maximum at 4 x 8 + 10 =
// 42. A width of 12 prefers 106, but its minimum does not exceed the 8 characters.
TEST_F(UIControlLineEditTest, LayoutBySizeInCharacters) {
    Ptr<CUIControlLineEdit> wide = Make();
    Ptr<CUIControlLineEdit> four = Make(kUIValueText, 4);
    Ptr<CUIControlLineEdit> twelve = Make(kUIValueText, 12);
    Frame();
    // Advance 8, margin 4: n x 8 + 10; height 16 + 8.
    ExpectSize(wide->preferredSize, 138.0f, 24.0f);
    ExpectSize(wide->minimumSize, 74.0f, 24.0f);
    ExpectSize(wide->maximumSize, -1.0f, -1.0f);
    ExpectSize(four->minimumSize, 42.0f, 24.0f);
    ExpectSize(four->maximumSize, 42.0f, -1.0f);
    ExpectSize(twelve->minimumSize, 74.0f, 24.0f);
    ExpectSize(twelve->preferredSize, 106.0f, 24.0f);
}

TEST_F(UIControlLineEditTest, ScrollsToKeepTheCaretVisible) {
    Ptr<CUIControlLineEdit> edit = Make(kUIValueText, 4);
    Frame();
    edit->Focus();
    Frame();
    EXPECT_EQ(edit->visibleChars, 999999) << "an empty text fits";
    edit->StoreBoundString(String("abcdefghijklmnopqrstuvwxyz"));
    Run(*edit, {Key(145)});
    Frame();
    const int32_t visible = edit->visibleChars;
    ASSERT_GT(visible, 0);
    ASSERT_LT(visible, 26);
    // One place is given up for the caret behind the last letter. With four visible characters,
    // for example, the first one is 26 - 4 + 1 = 23, so letters 23 to 25 show and the caret stands
    // in the fourth place.
    EXPECT_EQ(edit->firstVisible, 26 - visible + 1);
    // The caret sits after the last visible character, at the right edge.
    const std::vector<CDraw2DRecorder::CCall> carets = FillsIn(CaretColour(*edit));
    ASSERT_EQ(carets.size(), 1u);
    // The caret's place counts from the first visible character and not from the start of the
    // text; its rectangle begins 1 to the left of it.
    const float caretX = edit->drawX + edit->textMargin + 8.0f * float(26 - edit->firstVisible);
    EXPECT_EQ(carets[0].points[0].x, UIToScreenPixel({caretX - 1.0f, 0.0f}).x);
    EXPECT_LE(caretX, edit->drawX + edit->drawWidth - edit->textMargin);
    // Home scrolls back to the start. The text is still too long, so visibleChars stays a real
    // count.
    Run(*edit, {Key(144)});
    Frame();
    EXPECT_EQ(edit->firstVisible, 0);
    EXPECT_NE(edit->visibleChars, 999999);
    // A shorter text is measured anew at the next frame and fits whole.
    edit->StoreBoundString(String("ab"));
    Frame();
    EXPECT_EQ(edit->visibleChars, 999999);
}

TEST_F(UIControlLineEditTest, CaretBlinksAndShowsAtOnceOnFocus) {
    Ptr<CUIControlLineEdit> edit = Make();
    edit->StoreBoundString(String("abc"));
    Frame();
    EXPECT_TRUE(FillsIn(CaretColour(*edit)).empty()) << "no caret without the focus";
    edit->Focus();
    edit->caret = 2;
    // Frame lengths and whether the caret shows after each: 0.4 s shown of every 0.6 s.
    const std::pair<float, bool> frames[] = {{0.1f, true}, {0.25f, true}, {0.1f, false}, {0.15f, false}, {0.1f, true}};
    // The blink clock runs 0.1 and 0.35 (shown), 0.45 and 0.6 (hidden), and at 0.7 the next cycle
    // has begun and the caret is back.
    for (const auto& [dt, shown] : frames) {
        Frame(dt);
        const std::vector<CDraw2DRecorder::CCall> carets = FillsIn(CaretColour(*edit));
        ASSERT_EQ(carets.size(), shown ? 1u : 0u) << "blink clock " << edit->blinkTime;
        if (shown) {
            EXPECT_FLOAT_EQ(carets[0].points[1].x - carets[0].points[0].x, 3.0f);
        }
    }
    Frame(0.3f);
    // Losing and regaining the focus restarts the blink. Had the clock run on, the total of 1.01 s
    // would be 0.41 into its cycle, where the caret is hidden.
    edit->SetFocused(false, false);
    edit->Focus();
    Frame(0.01f);
    EXPECT_EQ(FillsIn(CaretColour(*edit)).size(), 1u);
}

TEST_F(UIControlLineEditTest, MousePlacesTheCaretAndDragSelects) {
    Ptr<CUIControlLineEdit> edit = Make();
    edit->AddObserver(&log);
    edit->StoreBoundString(String("abcdef"));
    Frame();
    edit->Focus();
    edit->caret = 3;
    // A height inside the text band. Positions are relative to the control, and with margin 4 and
    // advance 8 the gap before character n lies at x = 4 + 8n.
    const float mid = edit->textTop + 12.0f;
    // A press outside the text area returns false and leaves the caret at 3; to the right of the
    // text, in contrast, it is taken.
    EXPECT_FALSE(edit->OnMouseButton({2.0f, mid}, true)) << "left of the margin";
    EXPECT_FALSE(edit->OnMouseButton({20.0f, edit->textTop - 5.0f}, true)) << "above the band";
    EXPECT_EQ(edit->caret, 3);
    EXPECT_TRUE(edit->OnMouseButton({500.0f, mid}, true));
    EXPECT_EQ(edit->caret, 6) << "right of the text: at the end";
    EXPECT_TRUE(edit->OnMouseButton({500.0f, mid}, false));
    // The release ends the drag, and an anchor of -1 means that none is running.
    EXPECT_EQ(edit->dragAnchor, -1);

    // The press at 4 + 32 = 36 puts the caret at 4, which is also the anchor for the drag that
    // follows.
    EXPECT_TRUE(edit->OnMouseButton({4.0f + 8.0f * 4, mid}, true));
    EXPECT_EQ(edit->caret, 4);
    // OnMouseMove selects only while the left button is held, so the button state must be set
    // besides the press event.
    HoldLeft(true);
    EXPECT_TRUE(edit->OnMouseMove({4.0f + 8.0f * 1, mid}, {}));
    EXPECT_EQ(edit->caret, 1);
    // Dragging left of the anchor still stores the ends in rising order: caret 1 and anchor 4 give
    // [1,4).
    EXPECT_EQ(edit->selStart, 1);
    EXPECT_EQ(edit->selEnd, 4);
    edit->OnMouseMove({4.0f + 8.0f * 4, mid}, {});
    EXPECT_EQ(edit->selStart, 0);
    EXPECT_EQ(edit->selEnd, 0) << "back on the anchor: no selection";
    edit->OnMouseMove({4.0f + 8.0f * 6, mid}, {});
    HoldLeft(false);
    edit->OnMouseButton({4.0f + 8.0f * 6, mid}, false);
    // The button is up again, so this move must leave [4,6) from the drag before it.
    edit->OnMouseMove({4.0f, mid}, {});
    EXPECT_EQ(edit->selStart, 4);
    EXPECT_EQ(edit->selEnd, 6) << "a move without the button changes nothing";
    EXPECT_EQ(log.events.back(), "release:controlLineEdit") << "the observers hear the buttons";
    Frame();
    // The two selected characters are covered by a single rectangle.
    EXPECT_EQ(FillsIn(SelectionColour(*edit)).size(), 1u);
}

TEST_F(UIControlLineEditTest, ReadOnlyEditSelectsAndCopiesButDoesNotEdit) {
    Ptr<CUIControlLineEdit> edit = Make();
    edit->StoreBoundString(String("fixed"));
    edit->SetReadOnly(true);
    Frame();
    edit->Focus();
    EXPECT_TRUE(edit->focused);
    ASSERT_TRUE(SetClipboardText(String("zz")));
    // Right moves the caret to 1, then Shift+Right twice selects [1,3), the "ix" of "fixed".
    // Moving, selecting and copying work although the edit is read-only.
    Run(*edit, {Key(135), Key(135, true), Key(135, true), Key('c', false, true)});
    EXPECT_EQ(edit->caret, 3);
    EXPECT_EQ(GetClipboardText(), String("ix"));
    // The refused characters return false, Enter included, so there is no commit and the observers
    // hear nothing.
    EXPECT_FALSE(edit->OnChar('a'));
    EXPECT_FALSE(edit->OnChar(8));
    EXPECT_FALSE(edit->OnChar(13));
    // [1,3) is still selected and the clipboard holds "ix": neither Delete nor the paste may touch
    // the text.
    Run(*edit, {Key(141), Key('v', false, true)});
    EXPECT_EQ(edit->GetValueText(), String("fixed"));
    EXPECT_TRUE(texts.texts.empty());
}

TEST_F(UIControlLineEditTest, DisplayOnlyEditTakesNoFocusAndDrawsNoCursor) {
    Ptr<CUIControlLineEdit> edit = Make(kUIValueFloat);
    edit->displayOnly = true;
    edit->alignment = 2;
    edit->StoreBoundString(String("0.5"));
    // Sets a selection of two characters, so that there is something the drawing has to leave out.
    edit->selEnd = 2;
    Frame();
    EXPECT_FALSE(edit->CanFocus());
    edit->Focus();
    EXPECT_FALSE(edit->focused);
    // Bypasses CanFocus, to check that the drawing itself looks at displayOnly and not just at the
    // focus.
    edit->focused = true;  // even when the focus is forced on it
    Frame();
    EXPECT_TRUE(FillsIn(edit->GetSkinValue(String("Focus"))).empty());
    EXPECT_TRUE(FillsIn(CaretColour(*edit)).empty());
    EXPECT_TRUE(FillsIn(SelectionColour(*edit)).empty());
    // The blink clock stands still as well, not merely the drawing of the caret.
    EXPECT_EQ(edit->blinkTime, 0.0f);
    edit->focused = false;
    // Centred: (w - text width) / 2 from the left.
    for (const CDraw2DRecorder::CCall& call : TextCalls()) {
        if (call.text == "0.5") {
            // "0.5" is 3 x 8 = 24 wide, and half of the remaining width lies to its left.
            EXPECT_FLOAT_EQ(call.points[0].x, UIToScreenPixel({edit->drawX + (edit->drawWidth - 24.0f) * 0.5f, 0}).x);
        }
    }
}

// One copy and paste through the system clipboard of a real X server; ctest runs it under xvfb-run with
// IQ_TEST_X11 set, and without it the test skips.
TEST_F(UIControlLineEditTest, CopyAndPasteThroughTheSystemClipboard) {
    // Without the variable no platform is created, so the test can also be run where there is no X
    // server.
    if (getenv("IQ_TEST_X11") == nullptr) {
        GTEST_SKIP() << "runs under xvfb-run (IQ_TEST_X11)";
    }
    iq::sdl::CSdlPlatform platform;
    iq::sdl::SSdlPlatformOptions options;
    options.videoDriver = "x11";
    // A failed start leaves the test here, before the global platform pointer is set to this local
    // object.
    ASSERT_TRUE(platform.Init(options)) << platform.InitError();
    iq::window::SetPlatform(&platform);
    Ptr<CUIControlLineEdit> from = Make();
    Ptr<CUIControlLineEdit> to = Make();
    // [5,7) of "copy me" is "me"; pasted at caret 1 between the brackets it gives "[me]".
    SetUp(*from, "copy me", 0, 5, 7);
    Run(*from, {Key('c', false, true)});
    SetUp(*to, "[]", 1, 0, 0);
    Run(*to, {Key('v', false, true)});
    const String pasted = to->GetValueText();
    // Empties the clipboard while the platform is still set. The pointer is then reset before the
    // local platform object is destroyed, because TearDown uses the clipboard again after that.
    SetClipboardText(String());
    iq::window::SetPlatform(nullptr);
    EXPECT_EQ(pasted, String("[me]"));
}

}  // namespace UIControlLineEditTestLocal
