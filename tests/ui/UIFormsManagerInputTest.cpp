// Tests of the forms manager's input routing: key wishes, presses, edge resizing, the modal guard and frames.
#include <gtest/gtest.h>

#include "UIWindowTestSupport.h"

namespace UIFormsManagerInputTestLocal {

using UIWindowTestSupport::CRecordingObserver;
using UIWindowTestSupport::CTestWindow;

class UIFormsManagerInputTest : public UIWindowTestSupport::UIWindowFixture {};

TEST_F(UIFormsManagerInputTest, WantsKeyFollowsTheCursorTheActiveWindowAndVisibility) {
    CUIFormsManager& forms = GetUIFormsManager();
    EXPECT_TRUE(forms.WantsKey(164));  // no active window: only the left button
    EXPECT_FALSE(forms.WantsKey('a'));
    Ptr<CTestWindow> window = Open("keys", {20, 20}, {100, 80});
    window->SetActive(true, true);
    EXPECT_TRUE(forms.WantsKey('a'));
    EXPECT_FALSE(forms.WantsKey(27));
    ui_windows_visible.SetInt(0);
    EXPECT_TRUE(forms.WantsKey(164));
    EXPECT_TRUE(forms.WantsKey(165));
    EXPECT_FALSE(forms.WantsKey('a'));
    EXPECT_FALSE(forms.OnKey('a', true));
    EXPECT_FALSE(forms.OnChar('a'));
    ui_windows_visible.SetInt(1);
    GetMouseCapture().m_captured = true;
    EXPECT_FALSE(forms.WantsKey(164));
    GetMouseCapture().m_captured = false;
    EXPECT_TRUE(forms.OnKey('a', true));
    EXPECT_TRUE(forms.OnChar('b'));
    EXPECT_EQ(window->Client().keys, (std::vector<int>{'a'}));
    EXPECT_EQ(window->Client().chars, (std::vector<int>{'b'}));
}

TEST_F(UIFormsManagerInputTest, EdgesResizeAndSmallSizesAreRefused) {
    CUIFormsManager& forms = GetUIFormsManager();
    Ptr<CTestWindow> window = Open("resize", {100, 100}, {200, 150});
    window->SetActive(true, true);
    forms.Update();  // measures the minimum size (96 x 48)

    const struct {
        Vec2 press;
        Vec2 move;
        Vec2 position;
        Vec2 size;
    } cases[] = {
        {{100, 150}, {90, 150}, {90, 100}, {210, 150}},    // left edge, 10 to the left
        {{300, 250}, {310, 262}, {100, 100}, {210, 162}},  // bottom-right corner
        {{102, 100}, {92, 95}, {90, 95}, {210, 155}},      // top-left corner
        {{100, 150}, {400, 150}, {100, 100}, {200, 150}},  // below the minimum width: nothing changes
    };
    for (const auto& c : cases) {
        window->position = {100, 100};
        window->SetSize(200, 150);
        PointerAt(c.press.x, c.press.y);
        EXPECT_TRUE(forms.OnKey(164, true));
        EXPECT_TRUE(forms.resizing);
        EXPECT_FALSE(forms.OnMouseMove(c.move.x, c.move.y));
        EXPECT_EQ(window->position.x, c.position.x) << c.press.x << "," << c.press.y;
        EXPECT_EQ(window->position.y, c.position.y) << c.press.x << "," << c.press.y;
        EXPECT_EQ(window->size.x, c.size.x) << c.press.x << "," << c.press.y;
        EXPECT_EQ(window->size.y, c.size.y) << c.press.x << "," << c.press.y;
        forms.OnKey(164, false);
        EXPECT_FALSE(forms.resizing);
    }
    EXPECT_FALSE(window->autoPlace);
    EXPECT_TRUE(window->Client().presses.empty());  // edge presses go nowhere else
    // Not resizable: no edges.
    window->styleFlags &= ~uint32_t(UIWS_RESIZABLE);
    EXPECT_EQ(forms.GetResizeDirection({100, 150}).x, 0.0f);
}

TEST_F(UIFormsManagerInputTest, PressesRaiseTheWindowUnderTheMouseOrDeactivate) {
    CUIFormsManager& forms = GetUIFormsManager();
    Ptr<CTestWindow> lower = Open("lower", {100, 100}, {200, 150}, 0x2F);
    Ptr<CTestWindow> upper = Open("upper", {250, 200}, {200, 150}, 0x2F);
    forms.Update();
    // The overlap belongs to the upper window.
    EXPECT_TRUE(Click(270, 260));
    EXPECT_TRUE(upper->focused);
    ASSERT_EQ(upper->Client().presses.size(), 1u);
    EXPECT_EQ(upper->Client().presses[0].x, 12.0f);  // 20 in, less the 8-pixel border
    EXPECT_EQ(upper->Client().presses[0].y, 20.0f);  // 60 down, less caption 32 and gap 8
    // A press on the lower window's own part raises it.
    EXPECT_TRUE(Click(120, 150));
    EXPECT_TRUE(lower->focused);
    EXPECT_EQ(forms.windowOrder[1].Get(), lower.Get());
    // Empty space deactivates and leaves the click to the bindings.
    EXPECT_FALSE(Click(700, 700));
    EXPECT_FALSE(forms.GetActiveWindow());
    EXPECT_FALSE(lower->focused);
}

TEST_F(UIFormsManagerInputTest, ModalGuardKeepsThePressForTheModalWindow) {
    CUIFormsManager& forms = GetUIFormsManager();
    Ptr<CTestWindow> other = Open("other", {500, 100}, {200, 150}, 0x2F);
    Ptr<CTestWindow> modal = Open("modal", {100, 100}, {200, 150}, 0x2F);
    CRecordingObserver observer;
    modal->observer = &observer;
    modal->SetModal(true);
    forms.Update();
    observer.events.clear();
    EXPECT_FALSE(Click(520, 160));  // outside the modal window: it refuses the press itself
    EXPECT_FALSE(other->focused);
    EXPECT_TRUE(modal->focused);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"deactivated"}));
    EXPECT_TRUE(Click(120, 160));
    EXPECT_EQ(observer.events.size(), 1u);
    ASSERT_EQ(modal->Client().presses.size(), 1u);
    EXPECT_EQ(forms.pressPosition.x, 120.0f);
    modal->observer = nullptr;
}

TEST_F(UIFormsManagerInputTest, WhatAFramedWindowLeavesGoesToItsScene) {
    CUIFormsManager& forms = GetUIFormsManager();
    Ptr<CTestWindow> window = Open("framed", {100, 100}, {200, 150}, 0x2F);
    window->Client().takes = false;
    window->animatixHandle = PlayFrame();  // its root covers the screen
    window->SetActive(true, true);
    forms.Update();
    CAnimatixManager& animatix = GetAnimatixManager();
    PointerAt(150, 180);
    EXPECT_FALSE(forms.OnKey(164, true));
    forms.OnKey(164, false);
    ASSERT_TRUE(animatix.SetScriptId(window->animatixHandle, 1));  // a scene without a script takes nothing
    EXPECT_TRUE(forms.OnKey(164, true));
    EXPECT_TRUE(forms.OnMouseMove(160, 190));
    ASSERT_FALSE(window->Client().moves.empty());
    window->animatixHandle = -1;
    EXPECT_FALSE(forms.OnMouseMove(165, 190));
}

}  // namespace UIFormsManagerInputTestLocal
