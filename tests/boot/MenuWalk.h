// A whole-game run played as a walk: a table of inputs, each with the screen it must lead to, driven from the frame
// with keys and clicks as a window delivers them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "FrontEndLookup.h"
#include "StepPlayer.h"
#include "app/System.h"
#include "console/Commands.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuWindow.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIDialogQuestion.h"

namespace MenuWalk {

// One input and the screen it leads to. Inputs: "esc"; "any" (the loading screen's key); "name" (the first start's
// profile name, typed and entered); "key:<i|o|p|f9>" (a key the game binds); "cmd:<line>" (a console line, for what
// the walk needs done without a menu); "do:<name>" (the run's own action: its check function with the name, which
// answers whether it could act); "wait" (nothing); otherwise the text key of a button to click. Screens: a
// menu id, "question" (a question dialog), "value" (a value dialog), "loaded" (the loading screen waits for its key)
// or "game" (the level with no menu). A check, when named, is asked once the screen has settled until it answers
// true; then the next input goes.
struct SStep {
    const char* input;
    const char* screen;
    const char* check = nullptr;
};

// Frames a step may wait for its screen, or for its check, before the run gives up; frames a screen stands before
// the next input.
constexpr int kStepFrames = 900;
constexpr int kSettleFrames = 8;

inline ScriptObject WorldArea() {
    ScriptObject world;
    GetScriptRootTable(world);
    if (!world.IsNull()) world = world.GetValueByName("q_World");
    ScriptObject area;
    if (!world.IsNull()) CScriptCall().BeginMethodByName(world, "GetArea").CallWithResult(area);
    return area;
}

inline bool QuestionOpen() {
    CUIFormsManager& forms = GetUIFormsManager();
    for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
        auto* question = dynamic_cast<CUIDialogQuestion*>((*it).Get());
        if (question && !question->m_bClosed && !question->closing && question->visible) return true;
    }
    return false;
}

// What the player sees and can use now; empty while it changes.
inline std::string Screen() {
    CGameMenuManager& menus = GetGameMenuManager();
    const int32_t loading = menus.GetLoadingThreadState(nullptr);
    if (loading != 0) return loading == 3 && menus.GetLoadingCountdown() <= 0.0f ? "loaded" : "";
    if (QuestionOpen()) return "question";
    if (FrontEndLookup::FindValueDialog()) return "value";
    const Ptr<IMenuWindow> window = menus.GetCurrentMenuWindow();
    if (window && !window->readOnly && !window->closing) return menus.GetCurrentMenuName().c_str();
    // A page that closed itself stays the manager's window until the next one: the game is back once it has gone.
    if ((!window || window->closed) && menus.GetMenuStackSize() == 0 && menus.IsLoadingClosed() &&
        !WorldArea().IsNull()) {
        return "game";
    }
    return "";
}

// The usable button whose caption is the text of the key, padded or not; the active window's first (a question's
// OK before the page's under it).
inline CUIControlButton* FindButton(const char* textKey) {
    const String caption = Localize(String(textKey));
    CUIFormsManager& forms = GetUIFormsManager();
    std::vector<CUIWindow*> windows;
    if (const Ptr<CUIWindow> active = forms.GetActiveWindow()) windows.push_back(active.Get());
    for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
        windows.push_back((*it).Get());
    }
    for (CUIWindow* window : windows) {
        if (!window || window->closed || window->closing || !window->visible || window->readOnly) continue;
        std::vector<CUIControlButton*> buttons;
        FrontEndLookup::CollectButtons(window, buttons);
        for (CUIControlButton* button : buttons) {
            if (!button->readOnly && button->drawWidth > 0.0f && button->GetValueText().Trim() == caption) {
                return button;
            }
        }
    }
    return nullptr;
}

// Plays a walk from the frame (FrameDriver::Play); quits the game at its end or at the first step that fails. Its
// steps count their own frames: a screen that never comes or a check that never holds fails with what was seen.
class CWalker : public StepPlayer::CStepPlayer {
public:
    using TCheck = std::function<bool(const char* check)>;

    CWalker(const SStep* walk, size_t count, TCheck check = nullptr)
        : m_walk(walk), m_count(count), m_check(std::move(check)) {}

    using CStepPlayer::Click;
    using CStepPlayer::Move;
    // Notches of the wheel, one message each: positive away from the user (up), negative towards.
    void Wheel(int notches) {
        for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
            platform->QueueMessage(iq::window::EPlatformMessage::MouseWheel, notches < 0 ? -120 : 120);
        }
    }

private:
    std::string Where() const override {
        return " (step " + std::to_string(m_step) + ", menu stack " +
               std::to_string(GetGameMenuManager().GetMenuStackSize()) + " topped by \"" +
               GetGameMenuManager().GetTopMenuId().c_str() + "\")";
    }
    void Play() override {
        const SStep& step = m_walk[m_step];
        const std::string screen = Screen();
        if (screen != step.screen) {
            m_stood = 0;
            if (m_frames > kStepFrames) {
                Fail(std::string("after \"") + (step.input ? step.input : "the start") + "\" the screen is \"" +
                     screen + "\", not \"" + step.screen + "\"");
            }
            return;
        }
        if (++m_stood < kSettleFrames) return;
        if (step.check && m_check && !m_check(step.check)) {
            if (m_frames > kStepFrames) Fail(std::string("the check \"") + step.check + "\" did not hold");
            return;
        }
        if (m_step + 1 == int(m_count)) {
            GoTo(m_step + 1);
            Finish();
            return;
        }
        if (!Act(m_walk[m_step + 1].input)) {
            GoTo(m_step + 1);
            Fail(std::string("could not do \"") + m_walk[m_step].input + "\" on \"" + screen + "\"");
            return;
        }
        Next();
        m_stood = 0;
    }
    bool Act(const std::string& input) {
        if (input == "wait") return true;
        if (input == "esc") {
            Escape();
        } else if (input == "any") {
            Key(iq::window::VK_SPACE, 0x39, ' ');
        } else if (input == "name") {
            Activate();
            Characters("tester");
            Key(iq::window::VK_RETURN, 0x1C, 13);
        } else if (input == "key:f9") {
            Key(iq::window::VK_F1 + 8, 0x43);
        } else if (input.rfind("key:", 0) == 0) {
            // The letters by their set-1 scan codes.
            const char letter = input[4];
            Key(letter - 'a' + 'A', letter == 'i' ? 0x17 : letter == 'o' ? 0x18 : 0x19, letter);
        } else if (input.rfind("cmd:", 0) == 0) {
            CCommands::ExecuteString(String(input.substr(4).c_str()));
        } else if (input.rfind("do:", 0) == 0) {
            return m_check && m_check(input.c_str() + 3);
        } else {
            CUIControlButton* button = FindButton(input.c_str());
            if (!button) return false;
            Click(button->drawX + button->drawWidth * 0.5f, button->drawY + button->drawHeight * 0.5f);
        }
        return true;
    }

    const SStep* m_walk;
    size_t m_count;
    TCheck m_check;
    int m_stood = 0;
};

}  // namespace MenuWalk
