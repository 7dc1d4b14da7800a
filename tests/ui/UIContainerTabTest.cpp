// Tests of the tab container: header geometry, the scrolling strip, page cells, pointer and focus.
#include <gtest/gtest.h>

#include "UITestItems.h"
#include "app/System.h"
#include "ui/UIContainerTab.h"
#include "ui/UIStrings.h"

namespace UIContainerTabTestLocal {

using EOp = CDraw2DRecorder::EOp;
using UITestItems::CLeaf;

// The default skin: padding and header spacing 8; the font "generic": advance 8, line height 16. A header
// is 8 per character + 16 wide and 32 high.
class UIContainerTabTest : public UITestItems::UIContainerFixture {
protected:
    void SetUp() override {
        UIContainerFixture::SetUp();
        tab = Ptr<CUIContainerTab>(new CUIContainerTab());
    }
    void TearDown() override {
        GetSystem().m_realFrameTime = 0.0f;
        if (tab) {
            tab->ClearContent();
            tab.Release();
        }
        UIContainerFixture::TearDown();
    }
    Ptr<CLeaf> Page(int32_t key, const char* label) {
        Ptr<CLeaf> page(new CLeaf({40.0f, 20.0f}));
        EXPECT_TRUE(tab->AddPage(key, Ptr<CUIItem>(page.Get()), String(label)));
        return page;
    }
    void DrawTab(float w, float h, float dt = 0.0f) {
        GetSystem().m_realFrameTime = dt;
        recorder.Clear();
        tab->Draw(0.0f, 0.0f, w, h, nullptr);
    }
    uint32_t Skin(const String& key) { return tab->GetSkinValue(key); }

    Ptr<CUIContainerTab> tab;
};

TEST_F(UIContainerTabTest, EmptyTabDrawsNothing) {
    tab->UpdateLayout();
    tab->Arrange({200.0f, 100.0f});
    EXPECT_EQ(tab->drawnSize.x, 0.0f);
    EXPECT_EQ(tab->drawnSize.y, 0.0f);
    DrawTab(200.0f, 100.0f);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(tab->activePage);
}

TEST_F(UIContainerTabTest, HeadersFollowTheCharacterCount) {
    Page(0, "abc");
    Page(1, "xyz");
    recorder.SetCharAdvance('x', 20.0f);
    tab->UpdateLayout();
    const auto* first = tab->headers.FindValue(tab->GetChildByKey(0));
    const auto* second = tab->headers.FindValue(tab->GetChildByKey(1));
    EXPECT_EQ(first->width, 40.0f);
    EXPECT_EQ(second->width, 40.0f);
    EXPECT_EQ(second->x, 40.0f);
    EXPECT_EQ(first->height, 32.0f);
    EXPECT_EQ(tab->minimumSize.x, 16 * 8.0f);
    EXPECT_EQ(tab->preferredSize.y, 20.0f + 2 * (8 + 8) + 16.0f);
}

TEST_F(UIContainerTabTest, FittingHeadersGetNoArrows) {
    Page(0, "abcd");
    Page(1, "efgh");
    DrawTab(96.0f, 100.0f);
    EXPECT_FALSE(tab->headerScrolling);
    EXPECT_EQ(tab->visibleHeadersWidth, 96.0f);
    EXPECT_EQ(recorder.CallsOf(EOp::LineStrip).size(), 1u);  // the frame joined to the active header
    const auto texts = recorder.CallsOf(EOp::Text);
    ASSERT_EQ(texts.size(), 2u);
    // The inactive header's label sits one pixel lower.
    EXPECT_EQ(texts[0].points[0].y - texts[1].points[0].y, 1.0f);
}

TEST_F(UIContainerTabTest, ArrowsScrollTheStripWithinItsRange) {
    Ptr<CLeaf> pages[3] = {Page(0, "abcdefghij"), Page(1, "klmnopqrst"), Page(2, "uvwxyzabcd")};
    DrawTab(200.0f, 120.0f);
    ASSERT_TRUE(tab->headerScrolling);
    EXPECT_EQ(tab->visibleHeadersWidth, 200.0f - 16.0f - 40.0f);
    EXPECT_EQ(tab->headerScrollRange, 288.0f - 144.0f + 8.0f);
    auto strips = recorder.CallsOf(EOp::LineStrip);
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_EQ(strips[1].colours[0], Skin(g_strSkinPrimary));    // right arrow can move
    EXPECT_EQ(strips[2].colours[0], Skin(g_strSkinPrimaryRO));  // left arrow cannot

    tab->OnMouseButton({144.0f + 16.0f + 8.0f + 1.0f, 5.0f}, true);
    EXPECT_EQ(tab->headerScrollDirection, 1);
    DrawTab(200.0f, 120.0f, 0.1f);
    EXPECT_FLOAT_EQ(tab->headerScrollOffset, 40.0f);
    for (int i = 0; i < 5; ++i) {
        DrawTab(200.0f, 120.0f, 0.1f);
    }
    EXPECT_EQ(tab->headerScrollOffset, 152.0f);
    strips = recorder.CallsOf(EOp::LineStrip);
    EXPECT_EQ(strips.back().colours[0], Skin(g_strSkinPrimary));
    EXPECT_EQ(strips[strips.size() - 2].colours[0], Skin(g_strSkinPrimaryRO));
    tab->OnMouseButton({5.0f, 60.0f}, false);
    EXPECT_EQ(tab->headerScrollDirection, 0);

    // A selected page's header starts one spacing from the strip's left edge, as far as the range allows.
    const std::pair<int, float> cases[] = {{1, 88.0f}, {0, 0.0f}, {2, 152.0f}};
    for (const auto& [page, offset] : cases) {
        tab->SelectPage(Ptr<CUIItem>(pages[page].Get()));
        EXPECT_EQ(tab->headerScrollOffset, offset) << page;
    }
}

TEST_F(UIContainerTabTest, OnlyTheActivePageHasACellAndTakesThePointer) {
    Ptr<CLeaf> first = Page(0, "one");
    Ptr<CLeaf> second = Page(1, "two");
    DrawTab(200.0f, 120.0f);
    EXPECT_EQ(tab->activePage.Get(), static_cast<CUIItem*>(first.Get()));
    EXPECT_EQ(tab->FindChildInfo(Ptr<CUIItem>(second.Get()))->cellSize.x, 0.0f);
    EXPECT_EQ(first->draws, 1);
    EXPECT_EQ(second->draws, 0);
    const auto* cell = tab->FindChildInfo(Ptr<CUIItem>(first.Get()));
    EXPECT_EQ(cell->cellPosition.y, 32.0f + 8.0f);
    EXPECT_EQ(cell->cellSize.x, 200.0f - 16.0f);

    tab->OnMouseButton({20.0f, 50.0f}, true);
    tab->OnMouseButton({20.0f, 50.0f}, false);
    EXPECT_EQ(first->presses.size(), 1u);
    EXPECT_TRUE(second->presses.empty());

    // A press right of the last header is used up; a press on a header switches pages.
    EXPECT_TRUE(tab->OnMouseButton({150.0f, 5.0f}, true));
    EXPECT_EQ(tab->activePage.Get(), static_cast<CUIItem*>(first.Get()));
    EXPECT_TRUE(tab->OnMouseButton({45.0f, 5.0f}, true));
    EXPECT_EQ(tab->activePage.Get(), static_cast<CUIItem*>(second.Get()));
    tab->OnMouseButton({20.0f, 50.0f}, true);
    EXPECT_EQ(second->presses.size(), 1u);
    EXPECT_EQ(first->presses.size(), 1u);
}

TEST_F(UIContainerTabTest, TheFirstChildInWalkingOrderIsChosenNotTheLowestKey) {
    // Pages made in the other order than their keys: the walk of the children meets the older page first.
    for (const bool byFocus : {false, true}) {
        Ptr<CLeaf> older = Page(1, "older");
        Ptr<CLeaf> newer = Page(0, "newer");
        if (byFocus) {
            ASSERT_TRUE(tab->SetFocused(true, false));
            EXPECT_TRUE(older->focused);
        } else {
            DrawTab(200.0f, 120.0f);
        }
        EXPECT_EQ(tab->activePage.Get(), static_cast<CUIItem*>(older.Get())) << byFocus;
        EXPECT_EQ(tab->focusedKey, 1) << byFocus;
        tab->ClearContent();
        tab = Ptr<CUIContainerTab>(new CUIContainerTab());
    }
}

TEST_F(UIContainerTabTest, HeaderClickMovesTheFocusToTheNewPage) {
    Ptr<CLeaf> first = Page(0, "one");
    Ptr<CLeaf> second = Page(1, "two");
    ASSERT_TRUE(tab->SetFocused(true, false));  // picks the first page and focuses it
    EXPECT_TRUE(first->focused);
    DrawTab(200.0f, 120.0f);
    tab->OnMouseButton({45.0f, 5.0f}, true);
    EXPECT_FALSE(first->focused);
    EXPECT_TRUE(second->focused);
    EXPECT_EQ(tab->focusedKey, 1);

    // A read-only tab takes presses without acting on them.
    tab->SetReadOnly(true);
    EXPECT_TRUE(tab->OnMouseButton({5.0f, 5.0f}, true));
    EXPECT_EQ(tab->activePage.Get(), static_cast<CUIItem*>(second.Get()));
}

}  // namespace UIContainerTabTestLocal
