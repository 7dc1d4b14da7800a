// CGameMenuMain: the main page's entries, its profile title, the profile-name dialog and the queued message.
#include "menus/GameMenuMain.h"

#include "console/CVarTable.h"
#include "menus/GameMenuFast.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "menus/MenuProfileCalls.h"
#include "menus/MenuScriptApi.h"
#include "menus/MenuText.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIDialogQuestion.h"
#include "ui/controls/UIDialogValue.h"

namespace GameMenuMainLocal {

// Builds the front end's first page in the constructor and finishes the start-up work in delayed
// events. The constructor posts "profile" when no profile name is set, or "message" when a message
// is queued; the page stays read-only until OnEvent runs. A name typed in the dialog arrives in
// OnValueAccepted, which creates and loads the profile. If creation fails, closing the error
// message leads through OnDialogClosed back to the "profile" event, so the question repeats until
// a profile exists. Presses on the two row buttons go to the menu manager, which may refuse them.
const String kEventProfile("profile");
const String kEventMessage("message");
constexpr float kEventDelay = 0.5f;
constexpr int32_t kRowButtonWidth = 5;

String LocalizeKey(const char* key) { return Localize(String(key)); }

// The observer is registered as a plain pointer, so whoever passes itself in must remove itself
// before it dies; the page's destructor does so.
Ptr<CUIControlButton> MakeRowButton(const char* captionKey, CUIItemObserver* observer) {
    Ptr<CUIControlButton> button(new CUIControlButton(LocalizeKey(captionKey)));
    if (button) {
        button->SetMinWidthChars(kRowButtonWidth);
        button->AddObserver(observer);
    }
    return button;
}

}  // namespace GameMenuMainLocal

CGameMenuMain::CGameMenuMain(int32_t) : CGameMenu(true, String(" ")) {
    using namespace GameMenuMainLocal;
    // The page is handed to events and dialogs before its creator holds it.
    ++refCount;
    CGameMenuManager& menus = GetGameMenuManager();
    // An existing fast menu window is reused, so coming back to the main page makes no second one.
    // The manager drops it in ClearMenuStack, ReleaseScriptObjects and ResetState.
    if (!g_pGameMenuFast) {
        g_pGameMenuFast = Ptr<CGameMenuFast>(new CGameMenuFast());
    }
    menus.ClearMessages(true);
    const String suffix = menus.GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_1x1_big%s", suffix.c_str()));

    AddLinkEntry(-1, -1, LocalizeKey("UI_menu_new_game"), g_strMenuNewGame);
    // The returned indices are kept for these two entries because SetEntryDisabled below addresses
    // an entry by its index.
    const int32_t resume = AddLinkEntry(-1, -1, LocalizeKey("UI_menu_resume_game"), g_strMenuResumeGame);
    const int32_t load = AddLinkEntry(-1, -1, LocalizeKey("UI_menu_load_game"), g_strMenuLoadGame);
    AddLinkEntry(-1, -1, LocalizeKey("UI_menu_profile"), g_strMenuProfile);
    // Only ordinary saves count for the load page; final saves are continued from the new game page.
    SetEntryDisabled(resume, !g_saveSystem.CanResumeGame());
    SetEntryDisabled(load, g_saveSystem.EnsureSaveInfoLoaded(false) == 0);

    Ptr<CUIContainerOrder> row(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    m_options = MakeRowButton("UI_menu_options", this);
    m_extras = MakeRowButton("UI_menu_extras", this);
    if (row) {
        row->SetSpacing(CUIWindowSkin::GetPadding(skin));
        for (const Ptr<CUIControlButton>& button : {m_options, m_extras}) {
            if (button) {
                row->AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(button.Get())), String());
            }
        }
        AddControlEntry(UIAlign(-1), true, Ptr<CUIItem>(row.Get()), String());
    }
    // The buttons sit inside the row container, so each is also registered under its menu id, the
    // same id OnItemActivated later passes to ShowMenu.
    if (m_options) {
        AddNamedItem(g_strMenuOptions, Ptr<CUIItem>(static_cast<CUIItem*>(m_options.Get())));
    }
    if (m_extras) {
        AddNamedItem(g_strMenuExtras, Ptr<CUIItem>(static_cast<CUIItem*>(m_extras.Get())));
    }
    AddLinkEntry(-1, -1, LocalizeKey("UI_menu_exit"), g_strMenuExit);
    FinishAndShow();

    if (g_saveSystem.GetCurrentProfileName().IsEmpty()) {
        SetTitle(LocalizeKey("UI_label_no_profile"));
        SetReadOnly(true);
        if (g_eventManager) {
            g_eventManager->PostEventDelayed(kEventProfile, kEventDelay, 0, this);
        }
    } else {
        SetProfileTitle("UI_prefix_profile");
        // -1 means that nothing is queued. This is checked only when a profile exists; without one
        // the message stays queued for a later main page.
        if (g_queuedMainMenuMessage != -1) {
            SetReadOnly(true);
            if (g_eventManager) {
                g_eventManager->PostEventDelayed(kEventMessage, kEventDelay, 0, this);
            }
        }
    }
    // A bare decrement, not a release: the count may return to zero here without deleting the page
    // its creator is about to take over.
    --refCount;
}

// The getters hand out counted references, so a button can outlive the page; its observer pointer
// must not stay behind.
CGameMenuMain::~CGameMenuMain() {
    for (const Ptr<CUIControlButton>& button : {m_options, m_extras}) {
        if (button) {
            button->RemoveObserver(this);
        }
    }
}

// Capitals are for display only, since OnValueAccepted lower-cases new names. With the prefix
// "Profile: " and the name "player" the title is "Profile: Player"; an empty prefix leaves the
// name alone.
void CGameMenuMain::SetProfileTitle(const char* prefixKey) {
    const String name = CStringBuffer::MakeCapitalized(g_saveSystem.GetCurrentProfileName().c_str());
    const String prefix = Localize(String(prefixKey));
    SetTitle(prefix.IsEmpty() ? name : String::Format("%s%s", prefix.c_str(), name.c_str()));
}

void CGameMenuMain::OnItemActivated(const Ptr<CUIItem>& item) {
    // Holds a reference for the whole call, since the shared handler or LeavePage may drop the
    // last other one.
    const Ptr<CUIWindow> self(this);
    CGameMenu::OnItemActivated(item);
    const String* target = nullptr;
    if (m_options && item.Get() == static_cast<CUIItem*>(m_options.Get())) {
        target = &g_strMenuOptions;
    } else if (m_extras && item.Get() == static_cast<CUIItem*>(m_extras.Get())) {
        target = &g_strMenuExtras;
    } else {
        return;
    }
    // The page leaves only when the request was accepted. On false, for instance while a dialog is
    // open, it stays as it is.
    if (GetGameMenuManager().ShowMenu(*target, 0)) {
        LeavePage();
    }
}

bool CGameMenuMain::OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                            float secondsSincePosted) {
    using namespace GameMenuMainLocal;
    if (CGameMenu::OnEvent(event, parameter, framesSincePosted, secondsSincePosted)) {
        return true;
    }
    const Ptr<CUIWindow> self(this);
    if (event == kEventProfile) {
        SetReadOnly(false);
        // Checked again because a profile may have appeared since the event was posted, and
        // because OnDialogClosed also comes through here. With an active profile the event just
        // lifts the read-only state.
        if (g_saveSystem.GetCurrentProfileName().IsEmpty()) {
            const Ptr<CUIDialogValue> dialog =
                CUIDialogValue::Create(this, self, String(), LocalizeKey("UI_question_profile_name"),
                                       LocalizeKey("UI_profile_default_name"), skin);
            if (dialog) {
                dialog->SetTexts(LocalizeKey("UI_label_ok"), LocalizeKey("UI_label_cancel"));
                dialog->DisableCancelButton();
                dialog->SetAllowedChars(LocalizeKey("UI_profile_allowed_chars"));
                dialog->LimitNameLength();
                dialog->UpdateOkButton();
            }
        }
    } else if (event == kEventMessage) {
        SetReadOnly(false);
        // Only the value 1 has a text; another value is dropped silently below. No observer is
        // passed, so closing this message does not ask for a profile name.
        if (g_queuedMainMenuMessage == 1) {
            CUIDialogQuestion::ShowMessage(nullptr, Ptr<CUIItem>(static_cast<CUIItem*>(this)), String(),
                                           LocalizeKey("UI_info_continue"), LocalizeKey("UI_label_ok"), skin);
        }
        // Cleared even when nothing was shown, so the next main page does not post the event
        // again.
        g_queuedMainMenuMessage = -1;
    }
    return true;
}

void CGameMenuMain::OnValueAccepted(int, Ptr<CUIControl> edit) {
    if (!edit) {
        return;
    }
    const Ptr<CUIWindow> self(this);
    // Names that differ only in case become one: "Player" and "PLAYER" both reach
    // MenuCreateProfile as "player".
    const String name = CStringBuffer::MakeLower(edit->GetValueText().c_str());
    const bool steam = s_use_steam.GetInt() == 1;
    if (!MenuCreateProfile(name, steam)) {
        // The text comes from the string table: it is used as a format only when it takes just the name.
        const String text =
            FormatMenuText(GameMenuMainLocal::LocalizeKey("UI_info_profile_create_error"), {CMenuTextArg(name)});
        // The page is passed as observer, so closing the message calls OnDialogClosed, which opens
        // the name dialog again.
        CUIDialogQuestion::ShowMessage(this, Ptr<CUIItem>(static_cast<CUIItem*>(this)), String(), text,
                                       GameMenuMainLocal::LocalizeKey("UI_label_ok"), skin);
        return;
    }
    // Loading comes before the title, because SetProfileTitle reads the current profile name from
    // the save system.
    MenuLoadProfile(name, false);
    SetProfileTitle(steam ? "UI_prefix_profile_local" : "UI_prefix_profile");
}

// Runs the handler directly instead of posting, so there is no delay. Tag and button are ignored.
void CGameMenuMain::OnDialogClosed(int, int) { OnEvent(GameMenuMainLocal::kEventProfile, 0, 0, 0.0f); }
