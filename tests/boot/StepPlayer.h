// The step machine of the whole-game test players: steps that wait on the game, a failure that quits the run, and
// input as a window delivers it, played from the frame (FrameDriver::Play).
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "FrontEndLookup.h"
#include "app/System.h"
#include "console/Commands.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "script/host/ScriptCall.h"
#include "ui/controls/UIControlButton.h"

namespace StepPlayer {

// A player plays its steps in Play(), once a frame: each step waits for what it needs and then acts and goes on
// with Next(); a step that waits longer than its frames fails the run. The run ends with Finish() or Fail(), both
// of which quit the game.
class CStepPlayer {
public:
    // `stepFrames`: the frames a step may wait; `needsQueue`: the player plays only on the headless platform,
    // whose input queue it uses.
    explicit CStepPlayer(int stepFrames = INT_MAX, bool needsQueue = true)
        : m_stepFrames(stepFrames), m_needsQueue(needsQueue) {}
    virtual ~CStepPlayer() = default;

    void OnFrame() {
        platform = dynamic_cast<iq::window::CHeadlessPlatform*>(&GetSystem().Platform());
        if ((m_needsQueue && !platform) || failed || finished) return;
        if (++m_frames > StepFrames()) {
            Fail("step " + std::to_string(m_step) + " waited too long");
            return;
        }
        // A press's release comes a frame after it, and that frame does nothing else.
        if (m_release) {
            const std::function<void()> release = std::move(m_release);
            m_release = nullptr;
            release();
            return;
        }
        Play();
    }

    int Step() const { return m_step; }

    bool failed = false;
    bool finished = false;
    std::string failure;

protected:
    virtual void Play() = 0;
    // The frames the current step may wait.
    virtual int StepFrames() const { return m_stepFrames; }
    // What a failure adds to its reason: where the run was.
    virtual std::string Where() const { return ""; }

    void Fail(const std::string& why) {
        failed = true;
        failure = why + Where();
        CCommands::ExecuteString(String("quit"));
    }
    void Finish() {
        finished = true;
        CCommands::ExecuteString(String("quit"));
    }
    void Next() { GoTo(m_step + 1); }
    void GoTo(int step) {
        m_step = step;
        m_frames = 0;
    }
    // The step has waited more than this many frames.
    bool Waited(int frames) const { return m_frames > frames; }
    // What goes into the game a frame later, on a frame of its own (a button's release).
    void Later(std::function<void()> release) { m_release = std::move(release); }

    // --- Input through the platform's queue.

    void KeyDown(int32_t key, int32_t scanCode) {
        platform->QueueMessage(iq::window::EPlatformMessage::KeyDown, key, scanCode);
    }
    void KeyUp(int32_t key, int32_t scanCode) {
        platform->QueueMessage(iq::window::EPlatformMessage::KeyUp, key, scanCode);
    }
    // A key as a window sends it: the press, the character it types (when given), the release.
    void Key(int32_t key, int32_t scanCode, int32_t character = 0) {
        KeyDown(key, scanCode);
        if (character != 0) platform->QueueMessage(iq::window::EPlatformMessage::Char, character);
        KeyUp(key, scanCode);
    }
    void Escape() { Key(iq::window::VK_ESCAPE, 0x01, 27); }
    void Characters(const std::string& text) {
        for (char c : text) platform->QueueMessage(iq::window::EPlatformMessage::Char, c);
    }
    void Activate(iq::window::EActivateKind kind = iq::window::EActivateKind::Active) {
        platform->QueueMessage(iq::window::EPlatformMessage::Activate, int32_t(kind));
    }
    // The pointer moved by the user: the window reports the move's delta (unless rawMotion is off) and its position.
    void Move(float x, float y) {
        const int32_t ix = int32_t(x);
        const int32_t iy = int32_t(y);
        if (rawMotion) platform->QueueMessage(iq::window::EPlatformMessage::RawMouse, ix - m_x, iy - m_y);
        platform->QueueMessage(iq::window::EPlatformMessage::MouseMove, ix, iy);
        m_x = ix;
        m_y = iy;
    }
    // The left button where the pointer is, as the button's message tells it.
    void Press() {
        platform->QueueMessage(iq::window::EPlatformMessage::MouseButton, iq::window::VK_LBUTTON, 1, m_x, m_y);
    }
    void Release() {
        platform->QueueMessage(iq::window::EPlatformMessage::MouseButton, iq::window::VK_LBUTTON, 0, m_x, m_y);
    }
    // A click of the left button: the move there, the press, the release in the next frame.
    void Click(float x, float y) {
        Move(x, y);
        Press();
        Later([this] { Release(); });
    }
    // A click where the pointer already was, put there before anything told the game of it: no move comes first.
    void ClickWithoutMotion(float x, float y) {
        m_x = int32_t(x);
        m_y = int32_t(y);
        Press();
        Later([this] { Release(); });
    }
    // A click in the middle of a drawn button; false without one.
    bool Click(const CUIControlButton* button) {
        if (!button || button->drawWidth <= 0.0f) return false;
        Click(button->drawX + button->drawWidth * 0.5f, button->drawY + button->drawHeight * 0.5f);
        return true;
    }
    bool ClickCaption(const char* captionKey) {
        return Click(FrontEndLookup::FindButton(Localize(String(captionKey))));
    }

    iq::window::CHeadlessPlatform* platform = nullptr;
    bool rawMotion = true;
    int m_step = 0;
    int m_frames = 0;
    // Where the pointer is, as the player last moved it.
    int32_t m_x = 0;
    int32_t m_y = 0;

private:
    int m_stepFrames;
    bool m_needsQueue;
    std::function<void()> m_release;
};

}  // namespace StepPlayer
