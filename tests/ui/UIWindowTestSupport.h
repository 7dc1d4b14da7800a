// A window fixture: an enabled forms manager over a recorder, windows with recording client containers, and
// a stand-in Animatix frame.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestItems.h"
#include "animatix/AnimatixManager.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "console/CVarTable.h"
#include "menus/GameMenuManager.h"
#include "ui/UIContainer.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindow.h"

namespace UIWindowTestSupport {

// A client container that records what reaches it and answers with `takes`.
class CRecordingClient : public CUIContainer {
public:
    bool OnKey(int key, bool) override {
        keys.push_back(key);
        return takes;
    }
    bool OnChar(int character) override {
        chars.push_back(character);
        return takes;
    }
    bool OnMouseButton(Vec2 point, bool pressed) override {
        (pressed ? presses : releases).push_back(point);
        return takes;
    }
    bool OnMouseMove(Vec2 point, Vec2) override {
        moves.push_back(point);
        return takes;
    }
    void OnMouseEnter(Vec2) override { ++enters; }
    void OnMouseLeave() override { ++leaves; }
    void Draw(float x, float y, float w, float h, const Rect16* clip) override {
        draws.push_back({x, y});
        drawSizes.push_back({w, h});
        CUIItem::Draw(x, y, w, h, clip);
    }

    bool takes = true;
    std::vector<int> keys;
    std::vector<int> chars;
    std::vector<Vec2> presses;
    std::vector<Vec2> releases;
    std::vector<Vec2> moves;
    std::vector<Vec2> draws;
    std::vector<Vec2> drawSizes;
    int enters = 0;
    int leaves = 0;
};

// A window around a recording client; reports its draws into a shared log.
class CTestWindow : public CUIWindow {
public:
    CTestWindow(uint32_t style, const String& text, std::vector<std::string>* drawLog = nullptr)
        : CUIWindow(style, Ptr<CUIContainer>(new CRecordingClient()), text), log(drawLog) {}
    void Draw(float x, float y, float w, float h, const Rect16* clip) override {
        if (log) {
            log->push_back(title.c_str());
        }
        CUIWindow::Draw(x, y, w, h, clip);
    }
    CRecordingClient& Client() { return *static_cast<CRecordingClient*>(container.Get()); }

    std::vector<std::string>* log;
};

class CRecordingObserver : public CUIWindowObserver {
public:
    void OnWindowDeactivated(const Ptr<CUIWindow>&) override { events.push_back("deactivated"); }
    void OnWindowActivated(const Ptr<CUIWindow>&) override { events.push_back("activated"); }
    void OnWindowVisibilityChanged(const Ptr<CUIWindow>&) override { events.push_back("visibility"); }
    std::vector<std::string> events;
};

class UIWindowFixture : public UITestItems::UIContainerFixture {
protected:
    void SetUp() override {
        UIContainerFixture::SetUp();
        GetUIFormsManager().Enable();
        GetInputManager().m_cursorX = GetInputManager().m_cursorY = 0.0f;
    }
    void TearDown() override {
        CUIFormsManager& forms = GetUIFormsManager();
        forms.Shutdown();
        forms.enabled = false;
        forms.minimizeCounter = 0;
        for (CVar* var : {&ui_enable_modal, &ui_windows_visible, &d_ui_forms}) {
            var->Set(var->GetDefault());
        }
        CGameMenuManager& menus = GetGameMenuManager();
        menus.m_standInMenuStackSize = -1;
        menus.m_keyboardNavigation = false;
        menus.m_padConnected = false;
        CAnimatixManager& animatix = GetAnimatixManager();
        animatix.m_startResult = -1;
        animatix.m_alpha = 1.0f;
        animatix.m_takesPointer = false;
        if (animatix.m_rootObject) {
            animatix.m_rootObject->ClearContent();
            animatix.m_rootObject.Release();
        }
        GetMouseCapture().m_captured = false;
        UIContainerFixture::TearDown();
    }

    // A shown window of a fixed size at a fixed place.
    Ptr<CTestWindow> Open(const char* text, Vec2 at, Vec2 extent, uint32_t style = uint32_t(-1)) {
        Ptr<CTestWindow> window(new CTestWindow(style, String(text), &drawLog));
        window->SetFixedWidth(extent.x);
        window->SetFixedHeight(extent.y);
        window->autoPlace = false;
        window->position = at;
        window->size = extent;
        window->SetVisible(true);
        return window;
    }

    // A stand-in frame: a root holding the parts, each at a centre (y upwards) and size.
    CAnimatixObject* AddFramePart(const char* id, Vec2 centre, Vec2 extent, float alpha) {
        CAnimatixManager& animatix = GetAnimatixManager();
        if (!animatix.m_rootObject) {
            animatix.m_rootObject = new CAnimatixObject();
        }
        CAnimatixObject* part = animatix.m_rootObject->CreateChild(String(id));
        part->playInfo.center = centre;
        part->playInfo.size = extent;
        part->playInfo.alpha = alpha;
        return part;
    }

    static void PointerAt(float x, float y) {
        GetInputManager().m_cursorX = x;
        GetInputManager().m_cursorY = y;
    }
    // A left press and release through the forms manager at a point.
    static bool Click(float x, float y) {
        PointerAt(x, y);
        const bool taken = GetUIFormsManager().OnKey(164, true);
        GetUIFormsManager().OnKey(164, false);
        return taken;
    }

    std::vector<std::string> drawLog;
};

}  // namespace UIWindowTestSupport
