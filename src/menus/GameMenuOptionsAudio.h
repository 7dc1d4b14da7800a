// CGameMenuOptionsAudio: the audio options page (speaker mode, the three volumes, forced stereo output).
#pragma once

// Every row applies at once, so there is no Apply button. Forcing stereo restarts the sound: in the front end
// the page is disabled behind a message and the restart runs 0.2 s later through an event addressed to the
// page (closing the page first cancels it); in a running game the row is disabled and a change only tells the
// player that a restart is required (tag 50), silently while the page restores. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenuOptionsBase.h"
#include "ui/controls/UIDialogQuestion.h"

class CGameMenuOptionsAudio : public CGameMenuOptionsBase {
public:
    static constexpr int kTagRestartNotice = 50;
    // How long the "changing" message shows before the sound restarts (seconds).
    static constexpr float kRestartDelay = 0.2f;

    explicit CGameMenuOptionsAudio(int32_t pageArgument = 0);
    ~CGameMenuOptionsAudio() override;
    const char* GetClassName() const override { return "CGameMenuOptionsAudio"; }

    void OnOptionApplied(CVar* variable) override;
    // The base's focus restore first, then the delayed restart named like s_sound_forcestereo.
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    // Tag 50 asks nothing further.
    void OnDialogClosed(int tag, int button) override;

    Ptr<CUIDialogQuestion> GetChangingMessage() const { return changingMessage; }
    Ptr<CUIControl> GetSpeakerModeLabel() const { return speakerModeLabel; }

private:
    Ptr<CUIDialogQuestion> changingMessage;
    Ptr<CUIControl> speakerModeLabel;
};
