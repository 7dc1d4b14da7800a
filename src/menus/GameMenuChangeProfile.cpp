// The change profile page: its profile list, the switch, the name dialog and the delete question.
#include "menus/GameMenuChangeProfile.h"

#include <cstring>

#include "console/CVarTable.h"
#include "core/HeapSort.h"
#include "core/StringCompare.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "menus/MenuProfileCalls.h"
#include "menus/MenuText.h"
#include "script/host/ScriptCall.h"
#include "ui/UIFormsManager.h"

namespace GameMenuChangeProfileLocal {

String LocalizeKey(const char* key) { return Localize(String(key)); }

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// Matches by object identity, with the button cast up to CUIItem so both sides compare as the same
// base. A button that could not be made matches nothing, so even a null item cannot set off its
// action.
bool Is(const Ptr<CUIItem>& item, const Ptr<CUIControlButton>& button) {
    return button && item.Get() == static_cast<CUIItem*>(button.Get());
}

// The observer is registered at once and taken off again in the page's destructor. The result can
// be null, so callers check it before use.
Ptr<CUIControlButton> MakeButton(const char* key, CUIItemObserver* observer) {
    Ptr<CUIControlButton> button(new CUIControlButton(LocalizeKey(key)));
    if (button) {
        button->AddObserver(observer);
    }
    return button;
}

}  // namespace GameMenuChangeProfileLocal

bool CompareStringPairs(const TUIListRow& a, const TUIListRow& b) {
    // With a.key "bob" and b.key "anna" this compares "anna" to "bob", gets a negative number and
    // returns true: a goes after b. Equal pairs give false both ways round.
    const int first = StrICmp(b.key.c_str(), a.key.c_str());
    if (first != 0) {
        return first < 0;
    }
    return StrICmp(b.value.c_str(), a.value.c_str()) < 0;
}

// Builds a three-way order by asking the one-way test in both directions. For a "anna" and b
// "bob", CompareStringPairs(b, a) is true, so the result is -1 and "anna" comes first; rows equal
// in both texts give 0.
void SortStringPairRows(TUIListRows& rows) {
    HeapSortAscending(rows.begin(), rows.end(), [](const TUIListRow& a, const TUIListRow& b) {
        return CompareStringPairs(b, a) ? -1 : (CompareStringPairs(a, b) ? 1 : 0);
    });
}

void SortProfileEntries(TProfileList& list) {
    HeapSortAscending(list.begin(), list.end(), [](const StringPairWithIndex& a, const StringPairWithIndex& b) {
        const int order = StrICmp(a.second.c_str(), b.second.c_str());
        // Names that differ only in case still sort the same way every time.
        return order != 0 ? order : std::strcmp(a.second.c_str(), b.second.c_str());
    });
}

CGameMenuChangeProfile::CGameMenuChangeProfile(int32_t)
    : CGameMenu(false, GameMenuChangeProfileLocal::LocalizeKey("UI_menu_profiles")) {
    using namespace GameMenuChangeProfileLocal;
    // The page is handed to observers before its creator holds it.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_1x1_big%s", suffix.c_str()));

    m_list = Ptr<CUIControlListBox>(new CUIControlListBox(String()));
    // The buttons must exist before RefreshList runs, because it ends in UpdateButtons, which sets
    // their read-only state.
    m_setActive = MakeButton("UI_label_profile_set_active", this);
    m_create = MakeButton("UI_label_profile_create", this);
    m_delete = MakeButton("UI_label_profile_delete", this);
    if (m_list) {
        RefreshList();
        // Observing starts after the first fill, so nothing the fill does to the list comes back
        // through OnItemChanged while the page is being built.
        m_list->AddObserver(this);
        AddControlEntry(UIAlign(-1), true, AsItem(m_list.Get()), String());
    }
    if (m_setActive) {
        m_setActive->SetReadOnly(true);
    }
    for (const Ptr<CUIControlButton>& button : {m_setActive, m_create, m_delete}) {
        if (button) {
            AddControlEntry(UIAlign(-1), false, AsItem(button.Get()), String());
        }
    }
    m_backEntry = AddLinkEntry(-1, -1, LocalizeKey("UI_menu_back"), g_strMenuBack);
    FinishAndShow();
    // A bare decrement, not a Ptr release: the count goes back down without destroying the page,
    // and the creator's own reference takes over.
    --refCount;
}

// The controls are reference counted and the getters hand them out, so they can outlive the page.
// It therefore takes itself off their observers before it goes.
CGameMenuChangeProfile::~CGameMenuChangeProfile() {
    if (m_list) {
        m_list->RemoveObserver(this);
    }
    for (const Ptr<CUIControlButton>& button : {m_setActive, m_create, m_delete}) {
        if (button) {
            button->RemoveObserver(this);
        }
    }
}

// The pointer comes in by value, so the caller's member stays set until the caller releases it, as
// ClearContent does after the three calls.
void CGameMenuChangeProfile::CloseHeld(Ptr<CUIWindow> dialog) {
    if (dialog) {
        CUIFormsManager::CloseWindowLater(dialog);
    }
}

void CGameMenuChangeProfile::ClearContent() {
    // Keeps the page alive to the end of the method, since closing the window and letting go of
    // the dialogs can drop the other references to it.
    const Ptr<CUIWindow> self(this);
    CUIWindow::Close();
    // An open dialog holds the page as its owner: closed with it, so neither keeps the other.
    CloseHeld(Ptr<CUIWindow>(m_nameDialog.Get()));
    CloseHeld(Ptr<CUIWindow>(m_deleteQuestion.Get()));
    CloseHeld(Ptr<CUIWindow>(m_message.Get()));
    m_nameDialog.Release();
    m_steamBox.Release();
    m_deleteQuestion.Release();
    m_message.Release();
}

// The note is attached by profile name, not by row position, so callers can set it before the
// sorted rows reach the list. Any non-zero "s_use_steam" turns the notes on.
void CGameMenuChangeProfile::SetRowInfo(const String& name, bool steam) {
    using namespace GameMenuChangeProfileLocal;
    if (!m_list) {
        return;
    }
    String info;
    if (s_use_steam.GetInt() != 0) {
        info = LocalizeKey(steam ? "UI_profile_info_steam" : "UI_profile_info_local");
    }
    m_list->SetItemInfo(name, info);
}

void CGameMenuChangeProfile::RefreshList() {
    TProfileList profiles;
    MenuEnumerateProfiles(profiles);
    SortProfileEntries(profiles);
    // Rebuilt from nothing, so deleting the only Steam profile lets the name dialog offer the
    // Steam box again.
    m_hasSteamProfile = false;
    m_rows.Clear();
    for (const StringPairWithIndex& profile : profiles) {
        const bool steam = profile.third != 0;
        m_hasSteamProfile = m_hasSteamProfile || steam;
        m_rows.Add(TUIListRow(profile.second, CStringBuffer::MakeCapitalized(profile.second.c_str())));
        SetRowInfo(profile.second, steam);
    }
    // Even without a list, m_rows and m_hasSteamProfile are up to date by now; the name dialog and
    // its duplicate check depend on them.
    if (!m_list) {
        return;
    }
    m_list->SetRows(m_rows);
    m_list->scrollFraction = 0.0f;
    m_list->Invalidate(false);
    // After a delete the selected name is gone, so the selection falls back to the active profile.
    SelectRow(g_saveSystem.GetCurrentProfileName());
}

void CGameMenuChangeProfile::SelectRow(const String& name) {
    if (m_list) {
        m_list->StoreBoundString(name);
        m_list->positionsStale = true;
    }
    UpdateButtons();
}

// Create is left alone, as it does not depend on the selection. With "anna" active and "bob"
// selected both other buttons work; once "bob" has been made active, the same call turns them
// read-only.
void CGameMenuChangeProfile::UpdateButtons() {
    if (!m_list) {
        return;
    }
    const bool selectedIsActive = m_list->GetValueText() == g_saveSystem.GetCurrentProfileName();
    for (const Ptr<CUIControlButton>& button : {m_setActive, m_delete}) {
        if (button) {
            button->SetReadOnly(selectedIsActive);
        }
    }
}

// The tag comes back in OnDialogClosed and must differ from kDeleteQuestionTag, or closing the
// message would count as an answer to the delete question.
void CGameMenuChangeProfile::ShowProfileMessage(const char* key, const String& name, int tag) {
    using namespace GameMenuChangeProfileLocal;
    // The text comes from the string table: it is used as a format only when it takes just the name.
    const String text = FormatMenuText(LocalizeKey(key), {CMenuTextArg(name)});
    m_message = CUIDialogQuestion::ShowMessage(this, AsItem(this), String(), text, LocalizeKey("UI_label_ok"), skin);
    if (m_message) {
        m_message->m_nTag = tag;
    }
}

void CGameMenuChangeProfile::OnItemChanged(const Ptr<CUIItem>& item) {
    if (m_list && item.Get() == static_cast<CUIItem*>(m_list.Get())) {
        UpdateButtons();
    }
}

void CGameMenuChangeProfile::OnItemActivated(const Ptr<CUIItem>& item) {
    using namespace GameMenuChangeProfileLocal;
    // The base class handles Back and may close the page, so this reference keeps the members
    // valid for the tests that follow.
    const Ptr<CUIWindow> self(this);
    CGameMenu::OnItemActivated(item);
    if (Is(item, m_setActive)) {
        SetActiveProfile();
    } else if (Is(item, m_create)) {
        OpenNameDialog();
    } else if (Is(item, m_delete)) {
        // Nothing is deleted yet: the answer arrives later in OnDialogClosed under the tag set
        // below.
        m_deleteQuestion =
            CUIDialogQuestion::Ask(this, AsItem(this), String(), LocalizeKey("UI_question_delete_profile"),
                                   LocalizeKey("UI_label_ok"), LocalizeKey("UI_label_cancel"), skin);
        if (m_deleteQuestion) {
            m_deleteQuestion->m_nTag = kDeleteQuestionTag;
        }
    }
}

void CGameMenuChangeProfile::SetActiveProfile() {
    if (!m_list) {
        return;
    }
    // Noted before the load, which may change the current name; the fallback below needs the old
    // one.
    m_previousProfile = g_saveSystem.GetCurrentProfileName();
    const String name = m_list->GetValueText();
    if (MenuLoadProfile(name, true)) {
        UpdateButtons();
        return;
    }
    // An empty name means no profile was active, so there is none to load again.
    if (!m_previousProfile.IsEmpty()) {
        MenuLoadProfile(m_previousProfile, true);
    }
    ShowProfileMessage("UI_info_profile_change_error", name, kChangeErrorTag);
    // Puts the selection back as well. If "anna" is active and "bob" fails to load, "anna" is
    // loaded again, the message names "bob" and the row of "anna" ends up selected.
    SelectRow(m_previousProfile);
}

void CGameMenuChangeProfile::OpenNameDialog() {
    using namespace GameMenuChangeProfileLocal;
    // A default name is proposed only while the list has no rows; otherwise it could clash with an
    // existing profile.
    const String initial = m_rows.Count() == 0 ? LocalizeKey("UI_profile_default_name") : String();
    m_nameDialog = CUIDialogValue::Create(this, Ptr<CUIWindow>(this), String(), LocalizeKey("UI_question_profile_name"),
                                          initial, skin);
    if (!m_nameDialog) {
        return;
    }
    m_nameDialog->SetTexts(LocalizeKey("UI_label_ok"), LocalizeKey("UI_label_cancel"));
    // Drops the box of an earlier dialog, so that a null m_steamBox reliably means this dialog has
    // none.
    m_steamBox.Release();
    if (s_use_steam.GetInt() == 1) {
        // One Steam profile at most is offered.
        m_steamBox = Ptr<CUIControlCheckBox>(new CUIControlCheckBox(!m_hasSteamProfile));
        if (m_steamBox) {
            // With a Steam profile already listed the box is still shown, but it was created with
            // false and cannot be changed, so OnValueAccepted makes a local profile.
            m_steamBox->SetReadOnly(m_hasSteamProfile);
            m_nameDialog->AddExtraItem(AsItem(m_steamBox.Get()), LocalizeKey("UI_label_steam_profile"));
        }
    }
    // The first profile must be made: there is nothing to go back to.
    if (g_saveSystem.GetCurrentProfileName().IsEmpty()) {
        m_nameDialog->DisableCancelButton();
    }
    m_nameDialog->m_nTag = kNameDialogTag;
    m_nameDialog->SetAllowedChars(LocalizeKey("UI_profile_allowed_chars"));
    m_nameDialog->LimitNameLength();
    // Comes last, so the OK button is judged with the starting text and the name limits in place.
    m_nameDialog->UpdateOkButton();
}

void CGameMenuChangeProfile::OnDialogClosed(int tag, int button) {
    const Ptr<CUIWindow> self(this);
    if (tag != kDeleteQuestionTag) {
        // One of the page's messages was closed.
        m_message.Release();
        return;
    }
    m_deleteQuestion.Release();
    if (button != 0 || !m_list) {
        return;
    }
    // The name is read when the answer arrives, not when the question was asked, so the row
    // selected now is the one deleted.
    const String name = m_list->GetValueText();
    if (!MenuDeleteProfile(name)) {
        ShowProfileMessage("UI_info_profile_delete_error", name, -1);
        return;
    }
    RefreshList();
}

void CGameMenuChangeProfile::OnValueAccepted(int, Ptr<CUIControl> edit) {
    const Ptr<CUIWindow> self(this);
    if (!edit) {
        return;
    }
    const String entered = edit->GetValueText();
    // New profiles are stored in lower case, yet the check below still ignores case because
    // existing folders may be written otherwise: "Anna" becomes "anna" and is refused if "ANNA"
    // exists.
    const String name = CStringBuffer::MakeLower(entered.c_str());
    for (const TUIListRow& row : m_rows) {
        if (StrICmp(row.key.c_str(), name.c_str()) == 0) {
            if (m_nameDialog) {
                // The dialog stays up for another try. The early return matters too: it skips the
                // releases at the end, so the page keeps the dialog and its Steam box.
                m_nameDialog->m_bKeepOpen = true;
            }
            ShowProfileMessage("UI_info_profile_exists", entered, -1);
            return;
        }
    }
    const bool steam = s_use_steam.GetInt() == 1 && m_steamBox && m_steamBox->IsChecked();
    if (!MenuCreateProfile(name, steam)) {
        ShowProfileMessage("UI_info_profile_create_error", entered, -1);
    } else {
        m_hasSteamProfile = m_hasSteamProfile || steam;
        // The new row is added and sorted in place without reading the profiles again, so the
        // Steam flag and the row's note are updated by hand here.
        m_rows.Add(TUIListRow(name, CStringBuffer::MakeCapitalized(name.c_str())));
        SetRowInfo(name, steam);
        SortStringPairRows(m_rows);
        if (m_list) {
            m_list->SetRows(m_rows);
        }
        SelectRow(name);
    }
    m_steamBox.Release();
    m_nameDialog.Release();
}

void CGameMenuChangeProfile::OnDialogCancelled(int) {
    m_steamBox.Release();
    m_nameDialog.Release();
}
