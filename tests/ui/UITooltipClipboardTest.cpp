// Tests of the tooltip's delay and movement rules and of the in-program clipboard with its observers.
#include <gtest/gtest.h>

#include <memory>

#include "UIWindowTestSupport.h"
#include "app/System.h"
#include "core/EventManager.h"

namespace UITooltipClipboardTestLocal {

using EOp = CDraw2DRecorder::EOp;

class CTextContent : public CUIClipboardData {
public:
    String GetTypeName() override { return String("Text"); }
    void ClearContent() override { ++clears; }
    int clears = 0;
};

class CCountingObserver : public CUIClipboardObserver {
public:
    void OnClipboardChanged(const Ptr<CUIClipboardData>& content) override {
        ++changes;
        last = content.Get();
    }
    int changes = 0;
    CUIClipboardData* last = nullptr;
};

class UITooltipClipboardTest : public UIWindowTestSupport::UIWindowFixture {
protected:
    void TearDown() override {
        GetUIFormsManager().SetTooltip(String());
        GetSystem().m_runningTime = 0.0;
        UIWindowFixture::TearDown();
    }
    static void At(double seconds) { GetSystem().m_runningTime = seconds; }
    size_t FrameTexts() {
        recorder.Clear();
        GetUIFormsManager().Update();
        return recorder.CallsOf(EOp::Text).size();
    }
};

TEST_F(UITooltipClipboardTest, TooltipWaitsOneAndAHalfSecondsOfRest) {
    CUIFormsManager& forms = GetUIFormsManager();
    At(10.0);
    PointerAt(100, 100);
    forms.SetTooltip(String("tip"));
    At(11.5);
    EXPECT_EQ(FrameTexts(), 0u);  // exactly 1.5 s: not yet
    At(11.51);
    ASSERT_EQ(FrameTexts(), 1u);
    const auto text = recorder.CallsOf(EOp::Text)[0];
    EXPECT_EQ(text.text, "tip");
    EXPECT_EQ(text.points[0].x, 100.0f + 16.0f + 8.0f);
    EXPECT_EQ(text.points[0].y, 768.0f - 124.0f);
    const auto box = recorder.CallsOf(EOp::Rect)[0];
    EXPECT_EQ(box.points[1].x, 116.0f + 3 * 8 + 16);

    // Asked again after small moves: 2 pixels keep the delay, 3 restart it.
    forms.SetTooltip(String());
    At(20.0);
    forms.SetTooltip(String("again"));
    PointerAt(102, 100);
    forms.SetTooltip(String("again2"));
    EXPECT_EQ(forms.tooltipStartTime, 20.0f);
    PointerAt(103, 100);
    At(21.0);
    forms.SetTooltip(String("again3"));
    EXPECT_EQ(forms.tooltipStartTime, 21.0f);
    EXPECT_EQ(forms.tooltipPosition.x, 103.0f);
}

TEST_F(UITooltipClipboardTest, PointerThatKeepsMovingWithTheSameTextShowsNoTooltip) {
    // A control sends its one text on every pointer move. A pointer wobbling 3 pixels stays within the frame's
    // 6-pixel rule, so only the restart of the delay at each move keeps the tooltip hidden.
    CUIFormsManager& forms = GetUIFormsManager();
    const String tip("tip");
    At(10.0);
    PointerAt(100, 100);
    forms.SetTooltip(tip);
    for (int step = 1; step <= 6; ++step) {
        At(10.0 + 0.5 * step);
        PointerAt(step % 2 ? 103.0f : 100.0f, 100);
        forms.SetTooltip(tip);
        EXPECT_EQ(forms.tooltipStartTime, float(10.0 + 0.5 * step)) << "step " << step;
        EXPECT_EQ(FrameTexts(), 0u) << "step " << step;
    }
    // A move of 2 pixels is rest: the delay runs on from the last real move.
    PointerAt(102, 100);
    forms.SetTooltip(tip);
    At(14.5);
    EXPECT_EQ(FrameTexts(), 0u);
    At(14.51);
    EXPECT_EQ(FrameTexts(), 1u);
}

TEST_F(UITooltipClipboardTest, ShownTooltipSurvivesSixPixelsButNotEight) {
    CUIFormsManager& forms = GetUIFormsManager();
    At(1.0);
    PointerAt(100, 100);
    forms.SetTooltip(String("tip"));
    At(3.0);
    PointerAt(103, 103);
    EXPECT_EQ(FrameTexts(), 1u);
    PointerAt(104, 104);
    EXPECT_EQ(FrameTexts(), 0u);
    EXPECT_TRUE(forms.tooltipText.IsEmpty());
    EXPECT_EQ(forms.tooltipPosition.x, -1000.0f);
}

TEST_F(UITooltipClipboardTest, ClipboardNotifiesRegisteredObserversOnce) {
    CUIFormsManager& forms = GetUIFormsManager();
    CCountingObserver observer;
    // A second registration event for the same observer adds nothing.
    g_eventManager->PostEvent(String("eventAddClipboardObserver"), reinterpret_cast<uintptr_t>(&observer));
    auto doomed = std::make_unique<CCountingObserver>();
    doomed.reset();  // its queued registration is dropped
    g_eventManager->Update();
    EXPECT_EQ(forms.clipboardObservers.Count(), 1u);

    Ptr<CTextContent> first(new CTextContent());
    forms.SetClipboardData(first);
    EXPECT_EQ(observer.changes, 1);
    EXPECT_EQ(observer.last, first.Get());
    forms.SetClipboardData(first);  // the same content notifies nobody
    EXPECT_EQ(observer.changes, 1);
    Ptr<CTextContent> second(new CTextContent());
    forms.SetClipboardData(second);
    EXPECT_EQ(first->clears, 1);
    EXPECT_EQ(observer.changes, 2);
    EXPECT_EQ(forms.GetClipboardData().Get(), second.Get());
}

}  // namespace UITooltipClipboardTestLocal
