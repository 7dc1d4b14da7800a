// Tests of the UI font names, word wrapping and the controls' text fitting and drawing.
#include <gtest/gtest.h>

#include <string>

#include "console/CVarTable.h"
#include "render/scene/Draw2DRecorder.h"
#include "ui/UIFonts.h"
#include "ui/UIFormsManager.h"
#include "ui/controls/UIControl.h"

namespace UIFontsTestLocal {

// Restores a console variable's text at the end of a test.
class CVarRestore {
public:
    // Saves the text on construction and puts it back in the destructor, so the variable is
    // restored even when a failed ASSERT leaves the test early.
    explicit CVarRestore(CVar& variable) : m_variable(variable), m_saved(variable.GetValue()) {}
    ~CVarRestore() { m_variable.Set(m_saved); }

private:
    CVar& m_variable;
    String m_saved;
};

class UIFontsTest : public ::testing::Test {
protected:
    void SetUp() override { GetUIFormsManager().Init(); }

    // The lines come in as a copy, so a caller's list is untouched. Wrapping appends to it, and
    // whatever it held before comes first in the result.
    static std::vector<std::string> Wrap(const char* text, float width, TUITextLines lines = {}) {
        WrapTextToWidth(String(text), String("generic"), width, lines);
        std::vector<std::string> out;
        for (const String& line : lines) {
            out.emplace_back(line.c_str());
        }
        return out;
    }

    CDraw2DRecorder recorder;
    // Must stay declared after the recorder: members are built in order and destroyed in reverse,
    // so the scope never outlasts the recorder it refers to.
    CDraw2DRecorder::CScope scope{recorder};
};

using Lines = std::vector<std::string>;

TEST_F(UIFontsTest, FontSizeAndResizedNames) {
    EXPECT_EQ(GetUIFontSize(String("velmora_24")), 24);
    EXPECT_EQ(GetUIFontSize(String("generic")), 0);
    struct Case {
        const char* font;
        int minimum;
        int steps;
        const char* expected;
    };
    // Positive steps shrink the font and negative ones enlarge it; a size outside the limits gives
    // an empty name. 20 less 3 is 17, below the given minimum of 18, and 45 plus 10 is refused
    // while 50 is allowed. "generic" counts as size 0, so 10 steps up reach only 10, still too
    // small.
    const Case cases[] = {
        {"velmora_17", 0, 1, "velmora_16"}, {"velmora_16", 0, 1, ""},  // below ui_font_size_min
        {"velmora_20", 18, 3, ""},          {"velmora_40", 0, -10, "velmora_50"},
        {"velmora_45", 0, -10, ""},         {"generic", 0, -10, ""},
        {"velmora_20", 0, 0, "velmora_20"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GetUIFontResized(String(c.font), c.minimum, c.steps).c_str(), c.expected)
            << c.font << " " << c.steps;
    }
}

TEST_F(UIFontsTest, ResizingFollowsTheVariables) {
    CVarRestore restoreMax(ui_font_size_max);
    CVarRestore restoreFont(ui_font);
    ui_font_size_max.SetInt(120);
    EXPECT_STREQ(GetUIFontResized(String("velmora_89"), 0, -10).c_str(), "velmora_99");
    // 90 plus 10 is 100, refused although the variable now allows 120, while 99 passed above.
    EXPECT_STREQ(GetUIFontResized(String("velmora_90"), 0, -10).c_str(), "");

    ui_font.Set(String("arial"));
    EXPECT_STREQ(GetUIFontResized(String("arial_20"), 0, 1).c_str(), "arial_19");
    EXPECT_EQ(GetUIFontSize(String("velmora_20")), 0);  // another family reads as no size
    // The unknown family counts as size 0, so 20 steps up give 20, and the new name is built with
    // the current family.
    EXPECT_STREQ(GetUIFontResized(String("velmora_20"), 0, -20).c_str(), "arial_20");
}

TEST_F(UIFontsTest, WrapTextToWidth) {
    // "generic" is 8 pixels per character.
    EXPECT_EQ(Wrap("one two three", 80), (Lines{"one two", "three"}));
    // 40 pixels hold five characters, so the 12-letter word is cut into 5, 5 and 2. "kl xyz" would
    // need 48 pixels, so xyz starts a line of its own.
    EXPECT_EQ(Wrap("abcdefghijkl xyz", 40), (Lines{"abcde", "fghij", "kl", "xyz"}));
    EXPECT_EQ(Wrap("ab\ncd efgh", 40), (Lines{"ab", "cd", "efgh"}));
    EXPECT_EQ(Wrap("a\nb", 80), (Lines{"a\nb"}));  // fits whole: one line
    // An empty line between two breaks is dropped, not kept as a blank entry.
    EXPECT_EQ(Wrap("ab\n\ncd efgh", 40), (Lines{"ab", "cd", "efgh"}));
    EXPECT_EQ(Wrap("", 40), (Lines{}));
    TUITextLines earlier;
    earlier.Add(String("kept"));
    EXPECT_EQ(Wrap("one two three", 80, earlier), (Lines{"kept", "one two", "three"}));
}

TEST_F(UIFontsTest, WrapWithAWidthThatHoldsNoCharacterEnds) {
    // Each line takes at least one character even when it is too wide; otherwise the wrapping
    // would make no progress and never end.
    EXPECT_EQ(Wrap("abc", 4), (Lines{"a", "b", "c"}));
    EXPECT_EQ(Wrap("a b", 0), (Lines{"a", "b"}));
}

TEST_F(UIFontsTest, FitTextToWidth) {
    const String font("generic");
    EXPECT_STREQ(CUIControl::FitTextToWidth(String("abcd"), font, 31.0f).c_str(), "abcd");  // 1 px slack
    // The text is 32 pixels wide. With the one pixel of slack 31 is enough, but 30.5 is not, so
    // one character goes.
    EXPECT_STREQ(CUIControl::FitTextToWidth(String("abcd"), font, 30.5f).c_str(), "abc");
    EXPECT_STREQ(CUIControl::FitTextToWidth(String("abcd"), font, 16.0f).c_str(), "ab");
    // Unlike wrapping, fitting may leave no character at all.
    EXPECT_STREQ(CUIControl::FitTextToWidth(String("abcd"), font, 5.0f).c_str(), "");
    EXPECT_EQ(FindFittingPrefixLength(24.0f, 0, 10, String("abcdefghij"), font), 3);
}

TEST_F(UIFontsTest, ShrinkTextToFitLowersScaleBeforeFont) {
    const String text("abcdefghij");  // 10 characters
    String font("velmora_20");        // 10 px each
    // At scale 1.3 the text needs 130 pixels, at 1.0 exactly 100, so lowering the scale is enough
    // and the font stays.
    float scale = ShrinkTextToFit(-1.0f, 100.0f, &font, 1.3f, 0, text);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_STREQ(font.c_str(), "velmora_20");

    // At scale 1.0 the text is still 100 pixels wide, so the font is now reduced in place through
    // the pointer until ten characters of 9 pixels fit into 90.
    scale = ShrinkTextToFit(-1.0f, 90.0f, &font, 1.3f, 0, text);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_STREQ(font.c_str(), "velmora_18");  // 9 px each

    font = String("velmora_16");  // no smaller font: still too wide
    scale = ShrinkTextToFit(-1.0f, 50.0f, &font, 1.0f, 0, text);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_STREQ(font.c_str(), "velmora_16");
    font = String("velmora_20");
    ShrinkTextToFit(-1.0f, 50.0f, &font, 1.0f, 19, text);  // stops at the given minimum
    EXPECT_STREQ(font.c_str(), "velmora_19");
}

class CTestControl : public CUIControl {
public:
    String GetTypeName() override { return String(); }
};

TEST_F(UIFontsTest, DrawControlTextShowsSymbols) {
    Ptr<CTestControl> control(new CTestControl());
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one. An empty font name falls back to "generic".
    control->DrawControlText({10.0f, 20.0f}, 0xFFFFFFFFu, 1.0f,
                             String("a\x01"
                                    "b"),
                             String());
    ASSERT_EQ(recorder.calls.size(), 2u);
    const CDraw2DRecorder::CCall& text = recorder.calls[0];
    EXPECT_EQ(text.op, CDraw2DRecorder::EOp::Text);
    // The symbol is replaced by a space, which keeps its cell free for the drawn arrow and leaves
    // b in place.
    EXPECT_EQ(text.text, "a b");
    EXPECT_EQ(text.font, "generic");
    EXPECT_EQ(text.points[0].x, 10.0f);
    // The recorded y runs the other way: 768 - 20 = 748.
    EXPECT_EQ(text.points[0].y, 748.0f);
    const CDraw2DRecorder::CCall& arrow = recorder.calls[1];
    EXPECT_EQ(arrow.op, CDraw2DRecorder::EOp::Polyline);
    EXPECT_FALSE(arrow.closed);
    // The down arrow at the left edge of the second cell (x 18): the stem, then two wings from its lower end.
    const std::vector<std::pair<float, float>> expected = {{18, 746}, {18, 734}, {18, 734},
                                                           {14, 738}, {18, 734}, {22, 738}};
    // Points come in pairs, two for each stroke, so three strokes make six. The size is asserted
    // first because the loop indexes both lists.
    ASSERT_EQ(arrow.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(arrow.points[i].x, expected[i].first) << i;
        EXPECT_EQ(arrow.points[i].y, expected[i].second) << i;
    }

    recorder.Clear();
    control->DrawControlText({0.0f, 0.0f}, 0xFFFFFFFFu, 1.0f, String("x\x02y\x03"), String("velmora_24"));
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].font, "velmora_24");
    // Both symbols share one line call: six strokes with two points each make 12.
    EXPECT_EQ(recorder.calls[1].points.size(), 12u);  // up arrow 3 strokes, ellipsis 3 strokes

    recorder.Clear();
    control->DrawControlText({0.0f, 0.0f}, 0xFFFFFFFFu, 1.0f, String(std::string(2000, 'q').c_str()), String());
    ASSERT_EQ(recorder.calls.size(), 1u);  // no symbols: no lines
    // The drawn text is cut at 1023 of the 2000 characters.
    EXPECT_EQ(recorder.calls[0].text.size(), 1023u);
}

}  // namespace UIFontsTestLocal
