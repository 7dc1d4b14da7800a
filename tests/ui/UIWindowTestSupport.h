// A window fixture: an enabled forms manager over a recorder, windows with recording client containers, and
// an Animatix frame built in memory (played directly, or written as a scene file that starts by name).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UITestItems.h"
#include "animatix/AnimatixManager.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "ui/UIContainer.h"
#include "ui/UIFormsManager.h"
#include "ui/UIInput.h"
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

// The game menus as the toolkit sees them, set by the tests and installed as the UI's menu hooks.
struct CTestMenuState {
    int32_t menuStackSize = 0;
    bool keyboardNavigation = false;
    bool padConnected = false;

    static CTestMenuState*& Installed() {
        static CTestMenuState* installed = nullptr;
        return installed;
    }
    void Install() {
        Installed() = this;
        g_uiMenuHooks.menuStackSize = [] { return int(Installed()->menuStackSize); };
        g_uiMenuHooks.startKeyboardNavigation = [] {
            CTestMenuState& menus = *Installed();
            if (menus.menuStackSize > 0 && !menus.keyboardNavigation && !menus.padConnected) {
                menus.keyboardNavigation = true;
                return true;
            }
            return false;
        };
    }
    static void Uninstall() {
        Installed() = nullptr;
        g_uiMenuHooks = SUIMenuHooks{};
    }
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
        m_previousMenuHooks = g_uiMenuHooks;
        menus.Install();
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
        CTestMenuState::Uninstall();
        g_uiMenuHooks = m_previousMenuHooks;
        GetAnimatixManager() = CAnimatixManager{};
        ReleaseFrame();
        if (m_fileSystem) {
            g_fileSystem = m_previousFileSystem;
            m_fileSystem.reset();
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

    // A frame: a root holding the parts, each laid out at a centre (y upwards) and size once it plays.
    CAnimatixObject* AddFramePart(const char* id, Vec2 centre, Vec2 extent, float alpha) {
        if (!frameRoot) {
            frameRoot = new CAnimatixObject();
        }
        CAnimatixObject* part = frameRoot->CreateChild(String(id));
        frameLayout.push_back({id, centre, extent, alpha});
        LayOut(part, frameLayout.back());
        return part;
    }
    // Plays the frame as a screen scene; its handle.
    int32_t PlayFrame() {
        if (!frameRoot) {
            frameRoot = new CAnimatixObject();
        }
        const int32_t handle = GetAnimatixManager().StartObject(0.0f, 0.0f, false, false, frameRoot);
        LayOutPlaying(handle);
        return handle;
    }
    // Puts an empty file system in place of the process's (rooted at the working directory) until TearDown: the
    // scenes a test does not ship are then missing wherever the program runs from.
    void UseOwnFileSystem() {
        if (!m_fileSystem) {
            m_previousFileSystem = g_fileSystem;
            m_fileSystem = std::make_unique<CFileSystem>(String("/nonexistent"), String(""));
            g_fileSystem = m_fileSystem.get();
        }
    }
    // Makes the frame the scene file of the name, for windows that start their frame by name.
    void ShipFrame(const char* name) {
        UseOwnFileSystem();
        if (!frameRoot) {
            frameRoot = new CAnimatixObject();
        }
        String text;
        String error;
        ASSERT_TRUE(WriteAnimatixText(*frameRoot, text, error)) << error.c_str();
        const String path = CAnimatixObject::GetScenePath(String((std::string(name) + ".aix").c_str()));
        ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(path, text.c_str(), int(std::string(text.c_str()).size())));
        ReleaseFrame();
    }
    // Puts the parts of a playing frame where AddFramePart asked (evaluation at the start laid them out anew).
    void LayOutPlaying(int32_t handle) {
        CAnimatixObject* root = GetAnimatixManager().GetObject(handle);
        for (const FramePart& layout : frameLayout) {
            if (CAnimatixObject* part = root ? root->FindItemRecursive(String(layout.id.c_str()), false) : nullptr) {
                LayOut(part, layout);
            }
        }
    }
    void ReleaseFrame() {
        if (frameRoot) {
            frameRoot->ClearContent();
            frameRoot.Release();
        }
    }

    struct FramePart {
        std::string id;
        Vec2 centre;
        Vec2 extent;
        float alpha;
    };
    static void LayOut(CAnimatixObject* part, const FramePart& layout) {
        part->playInfo.center = layout.centre;
        part->playInfo.size = layout.extent;
        part->playInfo.alpha = layout.alpha;
    }
    AnimatixObjectPtr frameRoot;
    std::vector<FramePart> frameLayout;
    std::unique_ptr<CFileSystem> m_fileSystem;
    CFileSystem* m_previousFileSystem = nullptr;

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
    CTestMenuState menus;
    SUIMenuHooks m_previousMenuHooks;
};

}  // namespace UIWindowTestSupport
