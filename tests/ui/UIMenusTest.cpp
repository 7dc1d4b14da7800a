// Tests of the popup menus: box geometry, labels, sub-menu opening and closing, choosing and the menu bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIWindowTestSupport.h"
#include "app/System.h"
#include "console/CVarTable.h"

namespace UIMenusTestLocal {

using EOp = CDraw2DRecorder::EOp;
using CMenu = CUIFormsManager::CMenu;
using CMenuItem = CUIFormsManager::CMenuItem;

// One reported choice. The text is copied into a std::string, so it stays valid after the
// callback's String is gone.
struct CChoice {
    int32_t menu;
    int32_t item;
    std::string text;
};

// Appends every report in order of arrival, so a test can check both the content and the number of
// calls.
class CChoiceLog : public CUIMenuObserver {
public:
    void OnMenuItemChosen(int32_t menuId, int32_t itemId, const String& text) override {
        choices.push_back({menuId, itemId, text.c_str()});
    }
    std::vector<CChoice> choices;
};

// Tests add menus with AddMenu(), let Frame() run the manager's update so that the boxes get their
// places, and then aim OnMouseMove() and OnKey() at coordinates read from those boxes. The order
// matters: positions are only meaningful after a frame has arranged the menu.
class UIMenusTest : public UIWindowTestSupport::UIWindowFixture {
protected:
    void SetUp() override {
        UIWindowFixture::SetUp();
        GetUIFormsManager().GetDefaultSkin()->padding = 4.0f;  // P 4 with the recorder's L 16 and C 8
    }
    void TearDown() override {
        // The frame time lives in the global system object and would otherwise carry over into the
        // next test.
        GetSystem().m_realFrameTime = 0.0f;
        UIWindowFixture::TearDown();
    }
    // Adds the texts as top-level rows, with parent -1 and ids counting from 1. The first text is
    // therefore item 1, which the tests use as the parent of their sub-menu rows.
    Ptr<CMenu> AddMenu(int32_t id, bool vertical, uint32_t align, std::initializer_list<const char*> texts) {
        Ptr<CMenu> menu(new CMenu(id, vertical, align, true, &log));
        int32_t item = 1;
        for (const char* text : texts) {
            menu->AddItem(-1, item++, String(text));
        }
        EXPECT_TRUE(GetUIFormsManager().AddMenu(menu));
        return menu;
    }
    // Runs one update with dt as the frame time, which drives the closing delay, and returns the
    // drawn texts in drawing order. The recorder is cleared first, so earlier frames do not show
    // up.
    std::vector<std::string> Frame(float dt = 0.0f) {
        GetSystem().m_realFrameTime = dt;
        recorder.Clear();
        GetUIFormsManager().Update();
        std::vector<std::string> texts;
        for (const auto& call : recorder.CallsOf(EOp::Text)) {
            texts.push_back(call.text);
        }
        return texts;
    }
    // Works only for an id already added to the menu, since the found pointer is dereferenced
    // directly.
    static Ptr<CMenuItem> Item(const Ptr<CMenu>& menu, int32_t id) { return *menu->items.FindValue(id); }

    // Menus get a raw pointer to this member; as part of the fixture it outlives TearDown().
    CChoiceLog log;
};

TEST_F(UIMenusTest, VerticalBoxRowsAndHitTest) {
    Ptr<CMenu> menu = AddMenu(1, true, 0, {"one", "two", "six"});
    Frame();
    const Ptr<CMenuItem> root = menu->root;
    EXPECT_EQ(root->position.x, 10.0f);
    // A row is 16 + 4 = 20 high, and one more padding closes the box: 3 x 20 + 4 = 64.
    EXPECT_EQ(root->size.y, 64.0f);
    EXPECT_EQ(root->size.x, 2 * 4 + 3 * 8.0f);
    const float y = root->position.y;
    for (int i = 0; i < 3; ++i) {
        const auto* extent = root->rowExtents.FindValue(i);
        ASSERT_NE(extent, nullptr);
        EXPECT_EQ(extent->start, y + 20.0f * float(i));
        EXPECT_EQ(extent->end, y + 20.0f * float(i + 1));
    }
    CUIFormsManager& forms = GetUIFormsManager();
    // The point sits exactly where row 0 ends and row 1 starts, so this settles which of them owns
    // the shared edge.
    EXPECT_TRUE(forms.OnMouseMove(20.0f, y + 20.0f));
    EXPECT_EQ(forms.hotId, 1);
    // 62 is still inside the 64 high box but past the last row, which ends at 60, so nothing
    // becomes hot.
    EXPECT_FALSE(forms.OnMouseMove(20.0f, y + 62.0f));  // the strip below the last row
    EXPECT_FALSE(forms.hotBox);
}

TEST_F(UIMenusTest, BarEntriesSitSideBySide) {
    Ptr<CMenu> menu = AddMenu(1, false, 0, {"File", "Edit"});
    const std::vector<std::string> texts = Frame();
    EXPECT_EQ(texts, (std::vector<std::string>{"File", "Edit"}));
    // Two words of 4 x 8 = 32 leave 20 for spacing, five paddings of 4. The second entry starts 44
    // in: 32 plus three paddings.
    EXPECT_EQ(menu->root->size.x, 84.0f);
    EXPECT_EQ(menu->root->rowExtents.FindValue(1)->start, 10.0f + 44.0f);
    EXPECT_EQ(menu->root->size.y, 2 * 4 + 16.0f);
}

TEST_F(UIMenusTest, LabelsOfRowsWithSubMenus) {
    // Opening to the right: the arrow ends in the box's last column.
    Ptr<CMenu> right = AddMenu(1, true, 0, {"Open", "abcdefghij"});
    right->AddItem(1, 10, String("Recent"));
    // The widest label has 10 characters and the arrow column adds 3, giving 13: four letters,
    // eight spaces and the arrow.
    EXPECT_EQ(Frame()[0], "Open" + std::string(8, ' ') + ">");
    EXPECT_EQ(right->root->size.x, 2 * 4 + 10 * 8 + 3 * 8.0f);
    // Removed so that the next frame contains the rows of the second menu only.
    GetUIFormsManager().RemoveMenu(1);

    // Right-anchored: sub-menus open to the left, every row gets a three-character lead.
    Ptr<CMenu> left = AddMenu(2, true, 4, {"File", "Quit"});
    left->AddItem(1, 10, String("New"));
    // The lead is an arrow and two spaces for a row with a sub-menu, and three spaces for a row
    // without one, so the texts stay aligned.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"<  File", "   Quit"}));
    EXPECT_EQ(left->horizontalDirection, -1.0f);
    EXPECT_EQ(left->root->position.x, 1024.0f - 10.0f - left->root->size.x);
}

TEST_F(UIMenusTest, SubMenuClosesAfterTheDelayUnlessTheMouseReturns) {
    Ptr<CMenu> menu = AddMenu(1, true, 0, {"File", "Quit"});
    menu->AddItem(1, 10, String("New"));
    CUIFormsManager& forms = GetUIFormsManager();
    Frame();
    const Ptr<CMenuItem> file = Item(menu, 1);
    const float rowY = menu->root->position.y + 5.0f;
    ASSERT_TRUE(forms.OnMouseMove(15.0f, rowY));
    EXPECT_EQ(forms.currentMenuItem, file);
    EXPECT_EQ(Frame().back(), "New");  // the sub-menu box is drawn beside its row
    EXPECT_EQ(file->position.x, menu->root->position.x + menu->root->size.x + 4.0f);
    EXPECT_EQ(file->position.y, menu->root->position.y);
    // Taken after the frame above, because that frame is what places the sub-menu box.
    const Vec2 onNew{file->position.x + 5.0f, file->position.y + 5.0f};
    const Vec2 onQuit{15.0f, rowY + 20.0f};

    ASSERT_TRUE(forms.OnMouseMove(onNew.x, onNew.y));
    // Moving to another row does not close the sub-menu at once; it starts a delay, and one frame
    // of 0.2 is too short to end it.
    ASSERT_TRUE(forms.OnMouseMove(onQuit.x, onQuit.y));
    Frame(0.2f);
    EXPECT_EQ(forms.currentMenuItem, file);
    ASSERT_TRUE(forms.OnMouseMove(onNew.x, onNew.y));  // back in time
    // Returning cancelled the pending close, so even 0.4 more leaves the sub-menu open.
    Frame(0.2f);
    Frame(0.2f);
    EXPECT_EQ(forms.currentMenuItem, file);

    ASSERT_TRUE(forms.OnMouseMove(onQuit.x, onQuit.y));
    // This time the mouse stays away, and the two frames add up to 0.4, which is past the delay.
    Frame(0.2f);
    Frame(0.2f);
    EXPECT_NE(forms.currentMenuItem, file);
    EXPECT_EQ(Frame(), (std::vector<std::string>{"File" + std::string(2, ' ') + ">", "Quit"}));

    // Leaving every menu closes them too.
    ASSERT_TRUE(forms.OnMouseMove(15.0f, rowY));
    EXPECT_FALSE(forms.OnMouseMove(600.0f, 600.0f));
    // One frame of 0.31 is enough, so the delay lies above 0.2 and no higher than 0.31.
    Frame(0.31f);
    EXPECT_FALSE(forms.currentMenuItem);
}

TEST_F(UIMenusTest, PressReportsTheChoiceAndClosesSubMenus) {
    Ptr<CMenu> menu = AddMenu(7, true, 0, {"File"});
    menu->AddItem(1, 10, String("New"));
    CUIFormsManager& forms = GetUIFormsManager();
    Frame();
    ASSERT_TRUE(forms.OnMouseMove(15.0f, menu->root->position.y + 5.0f));
    Frame();
    const Ptr<CMenuItem> file = Item(menu, 1);
    ASSERT_TRUE(forms.OnMouseMove(file->position.x + 5.0f, file->position.y + 5.0f));
    // The press carries no position; the chosen row is the one under the last OnMouseMove().
    EXPECT_TRUE(forms.OnKey(164, true));
    ASSERT_EQ(log.choices.size(), 1u);
    EXPECT_EQ(log.choices[0].menu, 7);
    EXPECT_EQ(log.choices[0].item, 10);
    EXPECT_EQ(log.choices[0].text, "New");
    EXPECT_FALSE(forms.currentMenuItem);

    // A menu without an observer still closes.
    menu->observer = nullptr;
    // The press lands on the parent row this time; it is still handled and closes the sub-menu.
    ASSERT_TRUE(forms.OnMouseMove(15.0f, menu->root->position.y + 5.0f));
    EXPECT_TRUE(forms.OnKey(164, true));
    EXPECT_FALSE(forms.currentMenuItem);
    EXPECT_EQ(log.choices.size(), 1u);
}

TEST_F(UIMenusTest, BottomMenuBecomesTheMenuBarAndMovesTheMinimizedBar) {
    Ptr<UIWindowTestSupport::CTestWindow> window = Open("w", {100, 100}, {200, 100});
    window->SetMinimized(true);
    Ptr<CMenu> bar = AddMenu(1, false, 0x1000, {"File"});
    CUIFormsManager& forms = GetUIFormsManager();
    Frame();
    EXPECT_EQ(forms.menuBar, bar);
    // The bar is 2 x 4 + 16 = 24 high and keeps a margin of 10 from the bottom of the 768 high
    // screen.
    EXPECT_EQ(bar->root->position.y, 768.0f - 10.0f - 24.0f);
    // The button is checked after a second frame, with the bar already laid out by the first.
    Frame();
    const auto* record = forms.minimizedWindows.FindValue(Ptr<CUIWindow>(window.Get()));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->buttonPosition.x, bar->root->size.x + 4.0f + 10.0f);
    forms.RemoveMenu(1);
    EXPECT_FALSE(forms.menuBar);
    // The width has to go back to 0 with the bar, or the minimized buttons would stay shifted.
    EXPECT_EQ(forms.menuBarWidth, 0.0f);
    window->Close();
}

TEST_F(UIMenusTest, HiddenWindowsHideMenusButArrangeThem) {
    Ptr<CMenu> menu = AddMenu(1, true, 0, {"File"});
    menu->AddItem(1, 10, String("New"));
    ui_windows_visible.SetInt(0);
    EXPECT_TRUE(Frame().empty());
    // One row and the closing padding, 20 + 4: the box is measured although no text was drawn.
    EXPECT_EQ(menu->root->size.y, 24.0f);
    // Set directly in place of hovering; even with a current item, no sub-menu may join the open
    // chain while windows are hidden.
    GetUIFormsManager().currentMenuItem = Item(menu, 1);
    Frame();
    EXPECT_TRUE(GetUIFormsManager().openChain.IsEmpty());
}

}  // namespace UIMenusTestLocal
