// Tests of the forms manager: the window registry, activation and modal rules, events and the frame update.
#include <gtest/gtest.h>

#include "UIWindowTestSupport.h"
#include "core/EventManager.h"
#include "ui/UIStrings.h"

namespace UIFormsManagerTestLocal {

using UIWindowTestSupport::CTestWindow;
using EOp = CDraw2DRecorder::EOp;

// The tests open recording windows through the fixture, call window methods or the manager, and
// compare the manager's collections (windows, windowOrder, visibleWindows, minimizedWindows) with
// the flags on the windows themselves. Where drawing matters, Update() runs one frame and the
// outcome is read from drawLog or the recorder, so a log filled earlier has to be cleared before
// the frame being measured.
class UIFormsManagerTest : public UIWindowTestSupport::UIWindowFixture {};

TEST_F(UIFormsManagerTest, DisabledManagerKeepsEverythingInert) {
    CUIFormsManager& forms = GetUIFormsManager();
    // The flag drops before the window exists, so the zero count below covers construction as
    // well.
    forms.enabled = false;
    Ptr<CTestWindow> window(new CTestWindow(uint32_t(-1), String("inert")));
    EXPECT_EQ(forms.windows.Count(), 0u);
    window->SetVisible(true);
    EXPECT_FALSE(forms.Update());
    EXPECT_FALSE(forms.WantsKey(164));
    EXPECT_FALSE(forms.OnKey(164, true));
    EXPECT_FALSE(forms.OnMouseMove(1.0f, 1.0f));
    EXPECT_TRUE(recorder.calls.empty());
    window->Close();
}

TEST_F(UIFormsManagerTest, ShowHideMinimizeAndRestoreKeepTheSets) {
    CUIFormsManager& forms = GetUIFormsManager();
    Ptr<CTestWindow> a = Open("a", {20, 20}, {100, 80});
    Ptr<CTestWindow> b = Open("b", {200, 20}, {100, 80});
    // Open() has already shown the window, so the repeat reports no change and must not add a
    // second entry to windowOrder.
    EXPECT_FALSE(a->SetVisible(true));
    ASSERT_EQ(forms.windowOrder.Count(), 2u);
    EXPECT_EQ(forms.visibleWindows.Count(), 2u);

    // Minimizing moves the window out of both visibleWindows and windowOrder and into
    // minimizedWindows, whose order numbers start at 0.
    EXPECT_TRUE(a->SetMinimized(true));
    EXPECT_FALSE(forms.visibleWindows.Find(a));
    EXPECT_EQ(forms.minimizedWindows.FindValue(a)->order, 0);
    EXPECT_EQ(forms.windowOrder.Count(), 1u);
    // Restored, it goes on top; minimized again it takes the next number.
    EXPECT_TRUE(a->SetMinimized(false));
    // windowOrder runs from bottom to top, so index 1 of two entries is the topmost window.
    EXPECT_EQ(forms.windowOrder[1].Get(), a.Get());
    a->SetMinimized(true);
    EXPECT_EQ(forms.minimizedWindows.FindValue(a)->order, 1);

    // Hiding the active window deactivates it first.
    b->SetActive(true, true);
    EXPECT_EQ(forms.GetActiveWindow().Get(), b.Get());
    EXPECT_TRUE(b->SetVisible(false));
    EXPECT_FALSE(b->focused);
    EXPECT_FALSE(forms.GetActiveWindow());
    EXPECT_FALSE(forms.visibleWindows.Find(b));
    EXPECT_EQ(forms.windows.Count(), 2u);  // hidden windows stay registered
}

TEST_F(UIFormsManagerTest, ModalWindowsKeepTheActivation) {
    CUIFormsManager& forms = GetUIFormsManager();
    Ptr<CTestWindow> plain = Open("plain", {20, 20}, {100, 80});
    // These two are constructed directly instead of through Open(), so they start hidden and
    // SetModal() has to show them itself.
    Ptr<CTestWindow> lower(new CTestWindow(uint32_t(-1), String("lower")));
    Ptr<CTestWindow> upper(new CTestWindow(uint32_t(-1), String("upper")));
    lower->SetModal(true);  // shows and activates it
    EXPECT_TRUE(lower->visible);
    upper->SetModal(true);
    EXPECT_EQ(forms.GetActiveWindow().Get(), upper.Get());
    EXPECT_EQ(forms.GetTopModalWindow().Get(), upper.Get());

    plain->SetActive(true, true);  // refused
    EXPECT_FALSE(plain->focused);
    upper->SetActive(false, true);  // the topmost modal window takes the activation back
    EXPECT_EQ(forms.GetActiveWindow().Get(), upper.Get());
    lower->SetActive(true, true);  // redirected to the topmost modal window
    EXPECT_FALSE(lower->focused);
    EXPECT_TRUE(upper->focused);
    // The topmost modal window refuses to be minimized while modal rules are on; the same call
    // succeeds below once ui_enable_modal is 0.
    EXPECT_FALSE(upper->SetMinimized(true));

    // With modal rules off, plain can take the activation although two modal windows are open.
    // GetTopModalWindow() then returns plain, which was never set modal, so its result alone does
    // not prove that a window is modal.
    ui_enable_modal.SetInt(0);
    plain->SetActive(true, true);
    EXPECT_TRUE(plain->focused);
    EXPECT_EQ(forms.GetTopModalWindow().Get(), plain.Get());
    EXPECT_TRUE(upper->SetMinimized(true));
}

TEST_F(UIFormsManagerTest, ActivateNextWindowWrapsInCreationOrder) {
    CUIFormsManager& forms = GetUIFormsManager();
    Ptr<CTestWindow> a = Open("a", {20, 20}, {50, 50});
    Ptr<CTestWindow> b = Open("b", {100, 20}, {50, 50});
    Ptr<CTestWindow> c = Open("c", {200, 20}, {50, 50});
    b->SetActive(true, true);
    // Activation also raises a window, as the check of windowOrder[2] shows, so the stacking
    // changes with each step. The sequence b, c, a must therefore come from creation order and not
    // from windowOrder.
    forms.ActivateNextWindow(b);
    EXPECT_EQ(forms.GetActiveWindow().Get(), c.Get());
    forms.ActivateNextWindow(c);
    EXPECT_EQ(forms.GetActiveWindow().Get(), a.Get());
    EXPECT_EQ(forms.windowOrder[2].Get(), a.Get());

    b->Close();
    c->Close();
    forms.ActivateNextWindow(a);  // a lone window is activated again
    EXPECT_TRUE(a->focused);
    EXPECT_EQ(forms.GetActiveWindow().Get(), a.Get());
}

TEST_F(UIFormsManagerTest, SkinAndViewportEventsInvalidateWholeWindows) {
    CUIFormsManager& forms = GetUIFormsManager();
    Ptr<CTestWindow> a = Open("a", {20, 20}, {50, 50});
    Ptr<CTestWindow> b = Open("b", {100, 20}, {50, 50});
    Ptr<CUIWindowSkin> other(new CUIWindowSkin());
    b->SetSkin(other);
    // The counters are read after SetSkin(), so whatever that call changes is not counted. From
    // here b gains one for the skin event and one for the resize, while a gains only the resize.
    const uint32_t clientA = a->container->changeCounter;
    const uint32_t clientB = b->container->changeCounter;
    // The event carries the skin's address as its first argument, and only windows using that skin
    // are invalidated: b has it, a does not.
    EXPECT_TRUE(forms.OnEvent(g_strGEventSkinChanged, uintptr_t(other.Get()), 0, 0.0f));
    EXPECT_EQ(a->container->changeCounter, clientA);
    EXPECT_EQ(b->container->changeCounter, clientB + 1);
    EXPECT_TRUE(forms.OnEvent(String("eventViewportResized"), 0, 0, 0.0f));
    EXPECT_EQ(a->container->changeCounter, clientA + 1);
    EXPECT_EQ(b->container->changeCounter, clientB + 2);
    // An event the manager does not handle is answered with false.
    EXPECT_FALSE(forms.OnEvent(String("eventOther"), 0, 0, 0.0f));
}

TEST_F(UIFormsManagerTest, UpdateDrawsBottomToTopWithModalWindowsLast) {
    Ptr<CTestWindow> modal = Open("modal", {20, 20}, {50, 50});
    Ptr<CTestWindow> a = Open("a", {100, 20}, {50, 50});
    Ptr<CTestWindow> b = Open("b", {200, 20}, {50, 50});
    modal->SetModal(true);
    a->animatixHandle = 7;  // framed windows are drawn by their scene and get depths instead
    // The starting depth differs from the expected 1000, so the check after Update() shows that
    // the frame assigned it.
    a->animatixDepth = 5.0f;
    EXPECT_TRUE(GetUIFormsManager().Update());
    EXPECT_EQ(drawLog, (std::vector<std::string>{"b", "modal"}));
    EXPECT_EQ(a->animatixDepth, 1000.0f);

    drawLog.clear();
    ui_enable_modal.SetInt(0);
    GetUIFormsManager().Update();
    EXPECT_EQ(drawLog, (std::vector<std::string>{"b", "modal"}));  // now in plain order: modal is on top
    // Without a scene handle this window would be drawn again, so the empty log below can only
    // come from ui_windows_visible.
    a->animatixHandle = -1;
    drawLog.clear();
    ui_windows_visible.SetInt(0);
    GetUIFormsManager().Update();
    EXPECT_TRUE(drawLog.empty());
}

TEST_F(UIFormsManagerTest, ClosingWindowWithoutAVisibleWindowPartClosesOnTheNextUpdate) {
    CUIFormsManager& forms = GetUIFormsManager();
    // Two cases must both count as an ended animation: a scene with no "window" part at all, and
    // one whose part is still there but invisible.
    for (const bool withPart : {false, true}) {
        Ptr<CTestWindow> window = Open("closing", {20, 20}, {50, 50});
        // Parts added by an earlier pass would otherwise still be in the layout.
        frameLayout.clear();
        if (withPart) {
            AddFramePart("window", {50, 50}, {10, 10}, 0.0f);  // faded out
        }
        window->animatixHandle = PlayFrame();
        // With animateClose set, Close() only marks the window as closing; the actual close is
        // left to a later Update().
        window->animateClose = true;
        window->Close();
        EXPECT_TRUE(window->closing);
        EXPECT_FALSE(window->closed);
        LayOutPlaying(window->animatixHandle);  // the closing animation has run to its end
        forms.Update();
        EXPECT_TRUE(window->closed) << withPart;
        EXPECT_FALSE(forms.windows.Find(window));
        ReleaseFrame();
    }
}

TEST_F(UIFormsManagerTest, MinimizedBarCutsLongTitles) {
    // The limit is 15 characters. This title has 20, so it keeps its first 12 and gets three dots,
    // 15 in total; the other has exactly 15 and stays whole.
    Ptr<CTestWindow> longOne = Open("abcdefghijklmnopqrst", {20, 20}, {50, 50});
    Ptr<CTestWindow> fifteen = Open("abcdefghijklmno", {100, 20}, {50, 50});
    longOne->SetMinimized(true);
    fifteen->SetMinimized(true);
    recorder.Clear();
    GetUIFormsManager().Update();
    const auto texts = recorder.CallsOf(EOp::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "abcdefghijkl...");
    EXPECT_EQ(texts[1].text, "abcdefghijklmno");
    // Padding 8, "generic" 16 high and 8 wide: buttons 32 high at 768 - 10 - 32, 15 x 8 + 16 wide, 8 apart.
    const CUIFormsManager::CWindowMinimized* first = GetUIFormsManager().minimizedWindows.FindValue(longOne);
    const CUIFormsManager::CWindowMinimized* second = GetUIFormsManager().minimizedWindows.FindValue(fifteen);
    EXPECT_EQ(first->buttonPosition.x, 10.0f);
    EXPECT_EQ(first->buttonPosition.y, 726.0f);
    EXPECT_EQ(first->buttonSize.x, 136.0f);
    EXPECT_EQ(first->buttonSize.y, 32.0f);
    // The first button starts at 10 and is 136 wide, and the gap is 8: 10 + 136 + 8 = 154.
    EXPECT_EQ(second->buttonPosition.x, 154.0f);
    EXPECT_EQ(texts[0].points[0].x, 18.0f);
    // Text is recorded with y counted from the bottom of the screen: the button's top 726 plus
    // padding 8 is 734, which becomes 34. The x value is not flipped: 10 + 8 = 18.
    EXPECT_EQ(texts[0].points[0].y, 768.0f - 734.0f);

    // A press on a button restores and activates its window.
    EXPECT_TRUE(Click(160.0f, 730.0f));
    EXPECT_FALSE(fifteen->minimized);
    EXPECT_TRUE(fifteen->focused);
}

TEST_F(UIFormsManagerTest, DebugPointerTextAtItsFixedPlace) {
    d_ui_forms.SetInt(1);
    PointerAt(12.4f, 56.6f);
    GetUIFormsManager().Update();
    const auto texts = recorder.CallsOf(EOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    // Coordinates are rounded to the nearest whole number; cutting the fraction would give 56
    // instead of 57.
    EXPECT_EQ(texts[0].text, "mouse=(12,57)");
    EXPECT_EQ(texts[0].points[0].x, 300.0f);
    EXPECT_EQ(texts[0].points[0].y, 200.0f);
    EXPECT_EQ(texts[0].colours[0], 0xFFFFFFFFu);
}

TEST_F(UIFormsManagerTest, CloseWindowLaterClosesAtTheNextFlush) {
    Ptr<CTestWindow> window = Open("later", {20, 20}, {50, 50});
    CUIFormsManager::CloseWindowLater(window);
    // A repeated request must not queue the window twice, so the list still holds one entry.
    CUIFormsManager::CloseWindowLater(window);
    EXPECT_EQ(CUIItem::GetReleaseListCount(), 1u);
    EXPECT_FALSE(window->closed);
    // The deferred close travels through the release list shared by UI items, so flushing that
    // list is what closes the window and takes it out of the registry.
    CUIItem::FlushReleaseList();
    EXPECT_TRUE(window->closed);
    EXPECT_FALSE(GetUIFormsManager().windows.Find(window));
}

}  // namespace UIFormsManagerTestLocal
