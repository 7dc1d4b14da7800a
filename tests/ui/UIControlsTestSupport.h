// The fixture of the control tests: a shown, active window whose client is an order container, frames run
// in the tick's order, input through the forms manager's entry points, and an observer that logs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIWindowTestSupport.h"
#include "app/System.h"
#include "core/EventManager.h"
#include "ui/UIContainerOrder.h"
#include "ui/controls/UIControl.h"

namespace UIControlsTestSupport {

// Logs every notification as "<what>:<type name>".
class CControlLog : public CUIItemObserver {
public:
    void OnItemChanged(const Ptr<CUIItem>& item) override { Log("changed", item); }
    void OnItemFocused(const Ptr<CUIItem>& item) override { Log("focused", item); }
    void OnItemMouseButton(const Ptr<CUIItem>& item, Vec2, bool pressed) override {
        Log(pressed ? "press" : "release", item);
    }
    void OnItemActivated(const Ptr<CUIItem>& item) override { Log("activated", item); }
    void OnItemChar(const Ptr<CUIItem>& item, int character) override { Log("char" + std::to_string(character), item); }
    void OnItemKey(const Ptr<CUIItem>& item, int key, bool pressed) override {
        Log("key" + std::to_string(key) + (pressed ? "+" : "-"), item);
    }
    void Log(const std::string& what, const Ptr<CUIItem>& item) {
        auto* control = dynamic_cast<CUIControl*>(item.Get());
        events.push_back(what + ":" + (control ? control->GetTypeName().c_str() : "?"));
    }
    std::vector<std::string> events;
};

class UIControlsFixture : public UIWindowTestSupport::UIWindowFixture {
protected:
    void SetUp() override {
        UIWindowFixture::SetUp();
        client = Ptr<CUIContainerOrder>(new CUIContainerOrder(true, 4.0f, 0x408));
        window = Ptr<CUIWindow>(new CUIWindow(uint32_t(-1), Ptr<CUIContainer>(client.Get()), String("controls")));
        window->SetFixedWidth(400.0f);
        window->SetFixedHeight(300.0f);
        window->autoPlace = false;
        window->position = {100.0f, 100.0f};
        window->size = {400.0f, 300.0f};
        window->SetVisible(true);
        window->SetActive(true, true);
    }
    void TearDown() override {
        HoldLeft(false);
        GetInputManager().m_keyStates[138].held = false;
        GetSystem().m_realFrameTime = 0.0f;
        GetSystem().m_runningTime = 0.0;
        GetUIFormsManager().SetTooltip(String());
        window->Close();
        window.Release();
        client.Release();
        if (g_eventManager) {
            g_eventManager->Update();
        }
        UIWindowFixture::TearDown();
    }

    // One frame tick: events, the release list, the forms manager.
    void Frame(float dt = 0.016f) {
        GetSystem().m_realFrameTime = dt;
        GetSystem().m_runningTime += dt;
        if (g_eventManager) {
            g_eventManager->Update();
        }
        CUIItem::FlushReleaseList();
        recorder.Clear();
        GetUIFormsManager().Update();
    }
    template <typename T>
    Ptr<T> Add(T* control) {
        Ptr<T> held(control);
        client->AddUnnamedItem(0, false, Ptr<CUIItem>(static_cast<CUIItem*>(control)));
        return held;
    }
    static void HoldLeft(bool held) { GetInputManager().m_keyStates[164].held = held; }
    // The centre of an item as last drawn.
    static Vec2 Centre(const CUIItem& item) {
        return {item.drawX + item.drawWidth * 0.5f, item.drawY + item.drawHeight * 0.5f};
    }
    // A left press (or release) at a point through the forms manager.
    static void Left(Vec2 at, bool down) {
        PointerAt(at.x, at.y);
        HoldLeft(down);
        GetUIFormsManager().OnKey(164, down);
    }

    Ptr<CUIContainerOrder> client;
    Ptr<CUIWindow> window;
    CControlLog log;
};

}  // namespace UIControlsTestSupport
