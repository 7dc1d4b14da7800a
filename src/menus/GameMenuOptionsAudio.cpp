// CGameMenuOptionsAudio: the audio options page's rows and the sound restart after forcing stereo output.
#include "menus/GameMenuOptionsAudio.h"

#include "console/CVarTable.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuShellServices.h"
#include "script/host/ScriptCall.h"
#include "sound/SoundEngine.h"
#include "ui/UIFormsManager.h"
#include "ui/controls/UIControlLabel.h"

namespace GameMenuOptionsAudioLocal {

String LocalizeKey(const char* key) { return Localize(String(key)); }

// A sub-row's label: four blanks before the localised text.
String Indented(const char* key) { return String::Format("    %s", LocalizeKey(key).c_str()); }

// The localisation key of the sound output's speaker mode; "sound_speakermode_unknown" when it cannot be read.
String SpeakerModeKey() {
    String key;
    // The engine pointer is tested first, because the page can be opened without a sound engine.
    if (!g_soundEngine || !g_soundEngine->GetSpeakerModeLabel(key)) {
        key = String("sound_speakermode_unknown");
    }
    return key;
}

}  // namespace GameMenuOptionsAudioLocal

CGameMenuOptionsAudio::CGameMenuOptionsAudio(int32_t)
    : CGameMenuOptionsBase(Localize(String("UI_menu_label_options_audio"))) {
    using namespace GameMenuOptionsAudioLocal;
    // The self-reference keeps a temporary Ptr to the page from deleting it during construction;
    // the decrement at the end takes it away without deleting.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));
    const bool inGame = CGameMenuManager::IsAreaLoaded();

    Ptr<CUIControlLabel> label(
        new CUIControlLabel({99999.0f, 99999.0f}, Color(0xFFFFFFFFu), LocalizeKey(SpeakerModeKey().c_str()), String()));
    if (label) {
        label->alignment = -1;
        speakerModeLabel = Ptr<CUIControl>(label.Get());
        AddControlRow(LocalizeKey("sound_speakermode"), speakerModeLabel, UIAlign(-1), false);
    }
    AddOptionRow(&s_sound_volume, 0, 1, LocalizeKey("UI_option_audio_volume_global"));
    AddOptionRow(&s_sound_musicvolume, 0, 1, Indented("UI_option_audio_volume_music"));
    AddOptionRow(&s_sound_cutscenevolume, 0, 1, Indented("UI_option_audio_volume_cutscene"));
    AddOptionRow(&s_sound_forcestereo, 0, 0, LocalizeKey("UI_option_audio_force_stereo"));
    // The sound restart that this option needs is done only while no area is loaded, so in game
    // the row is locked.
    if (inGame) {
        SetOptionDisabled(&s_sound_forcestereo, true);
    }
    BuildAndShow();
    --refCount;
}

CGameMenuOptionsAudio::~CGameMenuOptionsAudio() {
    // Something else may still hold the message after this page lets go of it, so its content is
    // cleared before the release.
    if (changingMessage) {
        changingMessage->ClearContent();
    }
    changingMessage.Release();
}

void CGameMenuOptionsAudio::OnOptionApplied(CVar* variable) {
    using namespace GameMenuOptionsAudioLocal;
    // The volume options need no follow-up: OnItemClicked has already set the variable.
    if (variable != &s_sound_forcestereo) {
        return;
    }
    const Ptr<CUIItem> self(static_cast<CUIItem*>(this));
    if (!CGameMenuManager::IsAreaLoaded()) {
        // The page is locked until OnEvent has restarted the sound, so no further option can be
        // changed in between.
        SetReadOnly(true);
        const CVarInfo* info = FindInfo(variable);
        // The message is attached to the option's own control where there is one, otherwise to the
        // page.
        const Ptr<CUIItem> owner(info && info->control ? static_cast<CUIItem*>(info->control.Get()) : self.Get());
        if (changingMessage) {
            changingMessage->ClearContent();
        }
        changingMessage =
            CUIDialogQuestion::ShowMessage(this, owner, String(), LocalizeKey("UI_info_changing"), String(), skin);
        if (g_eventManager) {
            // The restart is posted and not run here, which gives the message time to appear
            // first. The variable's name serves as the event name, and OnEvent recognises it by
            // that.
            g_eventManager->PostEventDelayed(s_sound_forcestereo.GetName(), kRestartDelay, 0,
                                             static_cast<IEventListener*>(this));
        }
        return;
    }
    // Putting the old value back needs no restart notice.
    if (restoring) {
        return;
    }
    const Ptr<CUIDialogQuestion> notice = CUIDialogQuestion::ShowMessage(
        this, self, String(), LocalizeKey("UI_info_changes_requires_restart"), LocalizeKey("UI_label_ok"), skin);
    if (notice) {
        // The tag lets OnDialogClosed tell this notice from the base page's dialogs, whose answers
        // can save or close.
        notice->m_nTag = kTagRestartNotice;
    }
}

// The base class gets the event first; what it does not handle is compared with the name posted by
// OnOptionApplied. The sound is then restarted, the message closed and the page unlocked, in that
// order, so the message stays up during the restart.
bool CGameMenuOptionsAudio::OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                                    float secondsSincePosted) {
    if (CGameMenuOptionsBase::OnEvent(event, parameter, framesSincePosted, secondsSincePosted)) {
        return true;
    }
    if (event != s_sound_forcestereo.GetName()) {
        return false;
    }
    const Ptr<CUIWindow> self(this);
    MenuShellRestartSound();
    if (changingMessage) {
        // The window is handed over for closing before the member is released, so it still has a
        // holder.
        CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(changingMessage.Get()));
        changingMessage.Release();
    }
    // Undoes the lock set by OnOptionApplied; without this the page would stay unusable after the
    // restart.
    if (readOnly) {
        SetReadOnly(false);
    }
    return true;
}

void CGameMenuOptionsAudio::OnDialogClosed(int tag, int button) {
    // The notice is purely informative, so its closing must not reach the base handler, which
    // might act on flags left for another dialog.
    if (tag == kTagRestartNotice) {
        return;
    }
    CGameMenuOptionsBase::OnDialogClosed(tag, button);
}
