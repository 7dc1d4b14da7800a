// The hints and objectives pages: what they read from the area, the order they show it in, wrapping, the
// objectives' check boxes, colours and strike-through, the empty pages and Back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InfoPagesTestSupport.h"
#include "menus/GameMenuHints.h"
#include "menus/GameMenuObjectives.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlCheckBox.h"
#include "ui/controls/UIControlLabel.h"

namespace {

using Calls = std::vector<std::string>;

// Fixture for both pages. A test writes Hints or MissionObjectives into the script table, opens
// the page by name and compares the items of its list with the expected texts, colours and flags.
// A page reads its data when it opens, so the script has to run before Open.
class HintsObjectivesPageTest : public InfoPagesTestSupport::InfoPageFixture {
protected:
    // Leaves qm_Template as an empty table, and each test then adds the slot it needs with <-. If
    // the script fails, the fatal assertion keeps the test body from running.
    void SetUp() override {
        InfoPageFixture::SetUp();
        ASSERT_TRUE(Run("area = { qm_Template = {} }"));
    }
    void TearDown() override {
        // The colour variables are globals and outlive a test. Without this reset the colours set
        // by the objectives test would carry over into whichever test runs next.
        for (CVar* var : {&g_color_objective_title, &g_color_objective_description, &g_color_objective_completed_title,
                          &g_color_objective_completed_description, &g_color_objective_failed_title,
                          &g_color_objective_failed_description}) {
            var->Set(var->GetDefault());
        }
        InfoPageFixture::TearDown();
    }
    // The page's first entry, the list of labels or blocks.
    static CUIContainerOrder* List(CGameMenu& page) { return As<CUIContainerOrder>(page.FindEntry(0)->control.Get()); }
    // Separators come out as empty strings, so one comparison checks the texts, their order and
    // the places of the separators.
    static std::vector<std::string> Texts(const std::vector<CUIItem*>& items) {
        std::vector<std::string> texts;
        for (CUIItem* item : items) texts.push_back(Text(item));
        return texts;
    }
    // The advance of the skin font (all characters alike on the recorder).
    static float Advance(CGameMenu& page) { return GetDraw2D().GetTextWidth(page.skin->fontName, "x"); }
};

TEST_F(HintsObjectivesPageTest, HintsNewestFirstWithSeparators) {
    SetText("h_a", "alpha");
    SetText("h_b", "bravo");
    SetText("h_c", "charlie");
    SetText("h_gone", "");
    // A hint that localises to nothing, and a value that is no key, leave no trace.
    ASSERT_TRUE(Run("::area.qm_Template.Hints <- [\"h_a\", \"h_gone\", \"h_b\", 5, \"h_c\"]"));
    auto* page = Open<CGameMenuHints>("hints");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "Hints");
    EXPECT_TRUE(page->pinLastEntry);
    CUIContainerOrder* list = List(*page);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->hScrollAllowed);
    const std::vector<CUIItem*> items = Cells(*list);
    // The array is shown from its end: h_c, the last element, comes first. Three hints remain, so
    // there are two separators, at indices 1 and 3; the skipped entries must not leave an extra
    // one.
    EXPECT_EQ(Texts(items), (std::vector<std::string>{"charlie", "", "bravo", "", "alpha"}));
    // A separator is a label with empty text. The flag tells it from a label that carries a hint,
    // which must not have it.
    EXPECT_TRUE(As<CUIControlLabel>(items[1])->collapseWhenEmpty);
    EXPECT_FALSE(As<CUIControlLabel>(items[0])->collapseWhenEmpty);
    const CGameMenu::CItem* back = page->FindEntry(1);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->caption.c_str(), "Back");
    EXPECT_STREQ(back->target.c_str(), "__back");
    EXPECT_EQ(back->alignment, UIAlign(4));
    EXPECT_EQ(back->widthChars, 8);
}

TEST_F(HintsObjectivesPageTest, AHintWrapsAtTheDisplayHeightAndAtItsLineBreaks) {
    // Only the height is made small. The wrap width follows the height, so the text breaks early
    // although the screen is still 1024 pixels wide.
    recorder.SetScreenSize(1024, 200);
    // The doubled backslash puts a backslash and the letter n into the text, not a newline
    // character. The page has to turn that pair into a line break.
    SetText("h_long", "aaaa bbbb cccc\\ndd");
    SetText("h_short", "ab\\ncd");
    ASSERT_TRUE(Run("::area.qm_Template.Hints <- [\"h_short\"]"));
    auto* page = Open<CGameMenuHints>("hints");
    ASSERT_NE(page, nullptr);
    // One hint: no separator; a break starts a new label even where the text would fit on one.
    EXPECT_EQ(Texts(Cells(*List(*page))), (std::vector<std::string>{"ab", "cd"}));
    page->ClearContent();
    Step();

    // 0.78 x 200 pixels holds nine characters of the skin font here.
    ASSERT_EQ(int(0.78f * 200.0f / Advance(*page)), 9);
    ASSERT_TRUE(Run("::area.qm_Template.Hints <- [\"h_long\"]"));
    page = Open<CGameMenuHints>("hints");
    ASSERT_NE(page, nullptr);
    // "aaaa bbbb" is exactly nine characters and stays whole, while adding " cccc" would make 14.
    // "cccc dd" would fit with seven, but the line break keeps the two apart.
    EXPECT_EQ(Texts(Cells(*List(*page))), (std::vector<std::string>{"aaaa bbbb", "cccc", "dd"}));
}

TEST_F(HintsObjectivesPageTest, PagesWithNothingToShow) {
    for (const char* area : {"::area = null", "::area.qm_Template.Hints <- []"}) {
        ASSERT_TRUE(Run(area));
        auto* page = Open<CGameMenuHints>("hints");
        ASSERT_NE(page, nullptr);
        const std::vector<CUIItem*> items = Cells(*List(*page));
        // The placeholder stands alone, with no separator before or after it.
        ASSERT_EQ(items.size(), 1u) << area;
        EXPECT_EQ(Text(items[0]), "[ NO HINTS ]");
        EXPECT_EQ(uint32_t(As<CUIControlLabel>(items[0])->textColour), page->GetSkinValue(g_strSkinPrimaryRO));
        page->ClearContent();
        Step();
    }
    // Covers both a missing area and an existing one whose objectives container is empty; the two
    // must look the same.
    for (const char* area : {"::area = null", "::area = { qm_Template = { MissionObjectives = {} } }"}) {
        ASSERT_TRUE(Run(area));
        auto* page = Open<CGameMenuObjectives>("objectives");
        ASSERT_NE(page, nullptr);
        const std::vector<CUIItem*> items = Cells(*List(*page));
        ASSERT_EQ(items.size(), 1u) << area;
        EXPECT_EQ(Text(items[0]), "UI_label_no_objectives");
        EXPECT_EQ(uint32_t(As<CUIControlLabel>(items[0])->textColour), page->GetSkinValue(g_strSkinPrimaryRO));
        page->ClearContent();
        Step();
    }
}

TEST_F(HintsObjectivesPageTest, ObjectivesInOrderWithTheirStatuses) {
    // The last digit is the variable's position in vars plus one, so the expected blocks can name
    // a colour by a number from 1 to 6.
    const char* const colours[] = {"0xFF000001", "0xFF000002", "0xFF000003", "0xFF000004", "0xFF000005", "0xFF000006"};
    CVar* const vars[] = {&g_color_objective_title,           &g_color_objective_description,
                          &g_color_objective_completed_title, &g_color_objective_completed_description,
                          &g_color_objective_failed_title,    &g_color_objective_failed_description};
    for (int i = 0; i < 6; ++i) vars[i]->Set(colours[i]);
    // A table, so the container's order is not the ids' order; sub-objectives sorted too.
    ASSERT_TRUE(Run(R"(
        ::area.qm_Template.MissionObjectives <- {
            c = { OrderId = 3, Status = "Failed", Title = "t3", Description = "d3" }
            a = { OrderId = 1, Status = "Completed", Title = "t1", Description = "d1" }
            b = { OrderId = 2, Status = "Available", Title = "t2", Description = "d2", SubObjectives = [
                { OrderId = 2, Status = "Completed ", Title = "s2", Description = "sd2" },
                { OrderId = 1, Status = "Available", Title = "s1", Description = "sd1",
                  SubObjectives = [ { Status = "Available", Title = "ss", Description = "" } ] } ] }
        }
    )"));
    auto* page = Open<CGameMenuObjectives>("objectives");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_objectives");
    EXPECT_FALSE(page->pinLastEntry);
    const std::vector<CUIItem*> items = Cells(*List(*page));
    // Six blocks and the five separators between them. The nested objectives are flattened into
    // the same list, each directly after its parent.
    ASSERT_EQ(items.size(), 11u);
    // What one objective should show: its title line first, then its description if there is one.
    // A description colour of 0 means that no description line is expected.
    struct Block {
        std::vector<std::string> lines;
        bool checked;
        uint32_t title, description;  // the variables 1 to 6 above
        bool struck;
    };
    // Completed and failed objectives show no description although the script gives one, so
    // colours 4 and 6 never appear. The check box is ticked only for "Completed", and only
    // "Failed" is struck through. Each level of nesting adds three spaces before the title. "ss"
    // has an empty description and therefore a single line.
    const Block blocks[] = {
        {{"t1"}, true, 3, 0, false},        {{"t2", "d2"}, false, 1, 2, false}, {{"   s1", "sd1"}, false, 1, 2, false},
        {{"      ss"}, false, 1, 0, false}, {{"   s2"}, false, 1, 0, false},  // "Completed " is no known status
        {{"t3"}, false, 5, 0, true},
    };
    for (size_t b = 0; b < 6; ++b) {
        // Blocks sit at the even indices and separators at the odd ones: block 3 is item 6, and
        // the separator before it is item 5.
        if (b > 0) {
            auto* separator = As<CUIControlLabel>(items[2 * b - 1]);
            ASSERT_NE(separator, nullptr) << b;
            EXPECT_TRUE(separator->GetValueText().IsEmpty() && separator->collapseWhenEmpty) << b;
        }
        auto* grid = As<CUIContainerGrid>(items[2 * b]);
        ASSERT_NE(grid, nullptr) << b;
        const std::vector<CUIItem*> cells = Cells(*grid);
        // One cell more than the lines, because the check box comes first.
        ASSERT_EQ(cells.size(), blocks[b].lines.size() + 1) << b;
        auto* box = As<CUIControlCheckBox>(cells[0]);
        ASSERT_NE(box, nullptr) << b;
        EXPECT_EQ(box->GetBoolValue(), blocks[b].checked) << b;
        EXPECT_TRUE(box->readOnly) << b;
        EXPECT_EQ(uint32_t(box->colour), 0xFF000000u | blocks[b].title) << b;
        for (size_t i = 0; i < blocks[b].lines.size(); ++i) {
            auto* label = As<CUIControlLabel>(cells[i + 1]);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(Text(label), blocks[b].lines[i]) << b;
            // Title and description are stacked in column 1, one row each.
            EXPECT_EQ(Cell(*grid, label).row, int32_t(i)) << b;
            EXPECT_EQ(Cell(*grid, label).column, 1) << b;
            EXPECT_EQ(uint32_t(label->textColour), 0xFF000000u | (i == 0 ? blocks[b].title : blocks[b].description))
                << b;
            EXPECT_EQ(label->strikeThrough, i == 0 && blocks[b].struck) << b;
        }
    }
    // An empty script object has no Status to read and must give Other, not fail.
    EXPECT_EQ(CGameMenuObjectives::GetStatus(ScriptObject()), int32_t(CGameMenuObjectives::Other));

    // Back: out of the stack, the page leaves.
    ASSERT_TRUE(page->backButton);
    EXPECT_EQ(page->backButton->minimumWidth, 7);
    EXPECT_EQ(Text(page->backButton.Get()), "UI_label_back");
    Run("::hidden = false");
    page->OnItemActivated(Ptr<CUIItem>(static_cast<CUIItem*>(page->backButton.Get())));
    EXPECT_EQ(TakeCalls(), Calls{"Pop"});
    EXPECT_TRUE(page->readOnly);
}

TEST_F(HintsObjectivesPageTest, SubObjectivesWrapNarrowerByDepth) {
    recorder.SetScreenSize(1024, 400);
    // 0.7, 0.65 and 0.6 x 400 pixels hold 17, 16 and 14 characters of the skin font.
    ASSERT_TRUE(Run(R"(
        ::area.qm_Template.MissionObjectives <- [
            { OrderId = 1, Status = "Completed", Title = "xxxxxxxxxxxx yyy", SubObjectives = [
                { Status = "Completed", Title = "xxxxxxxxxxxx yyy", SubObjectives = [
                    { Status = "Completed", Title = "xxxxxxxx yyy" } ] } ] },
            { OrderId = 2, Status = "Completed", Title = "xxxxxxxx yyy", SubObjectives = [
                { Status = "Completed", Title = "xxxxxxxx yyy", SubObjectives = [
                    { Status = "Completed", Title = "xxxxxxxxx yyy" } ] } ] }
        ]
    )"));
    auto* page = Open<CGameMenuObjectives>("objectives");
    ASSERT_NE(page, nullptr);
    // The line breaks below depend on this advance: 0.7 x 400 = 280 pixels, and 280 / 16 = 17.5
    // leaves 17 whole characters at the top level.
    ASSERT_EQ(Advance(*page), 16.0f);
    const std::vector<CUIItem*> items = Cells(*List(*page));
    ASSERT_EQ(items.size(), 11u);
    // The indentation counts towards the width. At the first level 3 + 12 characters fit, but "
    // yyy" would make 19, so it moves to a second line, which is not indented. At the second level
    // 6 + 8 = 14 characters fit and 6 + 9 = 15 do not, which leads to the last case.
    const std::vector<std::vector<std::string>> lines = {
        {"xxxxxxxxxxxx yyy"},
        {"   xxxxxxxxxxxx", "yyy"},
        {"      xxxxxxxx", "yyy"},
        {"xxxxxxxx yyy"},
        {"   xxxxxxxx yyy"},
        // Only the indentation fits before the first word: no empty line, and the text goes unindented.
        {"xxxxxxxxx yyy"},
    };
    for (size_t b = 0; b < lines.size(); ++b) {
        auto* grid = As<CUIContainerGrid>(items[2 * b]);
        ASSERT_NE(grid, nullptr) << b;
        std::vector<CUIItem*> cells = Cells(*grid);
        // Drops the check box, so that only the text labels are compared.
        cells.erase(cells.begin());
        EXPECT_EQ(Texts(cells), lines[b]) << b;
    }
}

}  // namespace
