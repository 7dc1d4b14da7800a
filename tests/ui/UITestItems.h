// Small UI items with fixed sizes that record what reaches them, and a parent that answers the client origin.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/InputManager.h"
#include "render/scene/Draw2DRecorder.h"
#include "ui/UIFormsManager.h"
#include "ui/UIItem.h"

namespace UITestItems {

class CLeaf : public CUIItem {
public:
    explicit CLeaf(Vec2 preferred = {40.0f, 20.0f}, bool isControl = true) : control(isControl) {
        preferredSize = minimumSize = preferred;
        maximumSize = {-1.0f, -1.0f};
    }
    bool IsControl() override { return control; }
    bool CanFocus() override { return canFocus; }
    // Presses and releases are stored alike, so one full keystroke leaves two entries.
    bool OnKey(int key, bool) override {
        keys.push_back(key);
        return true;
    }
    bool OnChar(int character) override {
        chars.push_back(character);
        return true;
    }
    bool OnMouseButton(Vec2 point, bool pressed) override {
        (pressed ? presses : releases).push_back(point);
        return true;
    }
    bool OnMouseMove(Vec2 point, Vec2) override {
        moves.push_back(point);
        return true;
    }
    void OnMouseEnter(Vec2) override { ++enters; }
    void OnMouseLeave() override { ++leaves; }
    void Draw(float x, float y, float w, float h, const Rect16* clip) override {
        CUIItem::Draw(x, y, w, h, clip);
        ++draws;
    }
    void DrawDebugFrame(float x, float y, float w, float h, const Rect16* clip) override {
        ++debugFrames;
        CUIItem::DrawDebugFrame(x, y, w, h, clip);
    }

    bool control;
    bool canFocus = true;
    std::vector<int> keys;
    std::vector<int> chars;
    std::vector<Vec2> presses;
    std::vector<Vec2> releases;
    std::vector<Vec2> moves;
    int enters = 0;
    int leaves = 0;
    int draws = 0;
    int debugFrames = 0;
};

// Stands where a window would: the top of a container tree, answering its client origin.
class CTestParent : public CUIItem {
public:
    bool IsControl() override { return false; }
    Vec2 GetChildScreenPosition(const Ptr<CUIItem>&) override { return clientOrigin; }
    void ScrollIntoView(const Vec2&, const Vec2&, bool, bool) override { ++scrollRequests; }
    bool FocusNext(const Ptr<CUIItem>&, bool, int) override {
        ++focusNextCalls;
        return true;
    }
    // The answer is set by the test, which can thus play a parent that uses the scroll key or one
    // that refuses it.
    bool HandleScrollKey(int, bool) override {
        ++scrollKeys;
        return scrollKeyAnswer;
    }

    Vec2 clientOrigin{0.0f, 0.0f};
    int scrollRequests = 0;
    int focusNextCalls = 0;
    int scrollKeys = 0;
    bool scrollKeyAnswer = false;
};

// Installs a recorder, builds the default skin and checks that every item of the test is freed.
class UIContainerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before the count below, so items that Init may create belong to the baseline and
        // are not taken for leaks.
        GetUIFormsManager().Init();
        liveAtStart = CUIItem::GetLiveItemCount();
        GetInputManager().m_keyStates[164].held = false;
    }
    void TearDown() override {
        GetInputManager().m_keyStates[164].held = false;
        // Released items can wait in a list, so it is flushed first; otherwise they would still
        // count as live.
        CUIItem::FlushReleaseList();
        EXPECT_EQ(CUIItem::GetLiveItemCount(), liveAtStart);
    }

    // Declared before the scope that refers to it: members are destroyed in reverse order, so the
    // recorder outlives the scope. Both exist before SetUp calls Init.
    CDraw2DRecorder recorder;
    CDraw2DRecorder::CScope scope{recorder};
    int32_t liveAtStart = 0;
};

}  // namespace UITestItems
