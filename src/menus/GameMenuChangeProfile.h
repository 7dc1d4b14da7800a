// The change profile page: the player profiles in a list, with set active, create and delete.
#pragma once

// The list shows every profile folder, sorted without regard to case, by its capitalised name; the row's value
// is the name as the folder is named. The active profile's row starts selected. Set active and delete cannot
// act on the active profile, so they turn read-only while its row is selected. Creating asks for a name (tag
// 99) and adds the row without making it active; deleting asks first (tag 100); a failed switch loads the
// previous profile again and says so (tag 101). With "s_use_steam" set each row notes whether it is a Steam or
// a local profile, and the name dialog offers a Steam box while no Steam profile is listed. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenu.h"
#include "saves/SaveSystem.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlCheckBox.h"
#include "ui/controls/UIControlListBox.h"
#include "ui/controls/UIDialog.h"
#include "ui/controls/UIDialogQuestion.h"
#include "ui/controls/UIDialogValue.h"

// True when b's first text sorts before a's without regard to case or, those being equal, b's second text
// before a's: "a goes after b".
bool CompareStringPairs(const TUIListRow& a, const TUIListRow& b);
// Ascending by CompareStringPairs.
void SortStringPairRows(TUIListRows& rows);
// Ascending by profile name without regard to case.
void SortProfileEntries(TProfileList& list);

class CGameMenuChangeProfile : public CGameMenu, public CUIDialogObserver {
public:
    static constexpr int kNameDialogTag = 99;
    static constexpr int kDeleteQuestionTag = 100;
    static constexpr int kChangeErrorTag = 101;

    explicit CGameMenuChangeProfile(int32_t pageArgument = 0);
    ~CGameMenuChangeProfile() override;
    const char* GetClassName() const override { return "CGameMenuChangeProfile"; }
    // Closes the window and the dialogs the page still holds.
    void ClearContent() override;

    // The set-active, create and delete buttons (Back through the base).
    void OnItemActivated(const Ptr<CUIItem>& item) override;
    // A row chosen in the list.
    void OnItemChanged(const Ptr<CUIItem>& item) override;
    // Tag 100 with button 0 deletes the selected profile; every other answer does nothing.
    void OnDialogClosed(int tag, int button) override;
    // The name dialog's name: refused when it exists, else created.
    void OnValueAccepted(int tag, Ptr<CUIControl> edit) override;
    // The name dialog was cancelled: the page lets go of it.
    void OnDialogCancelled(int tag) override;

    Ptr<CUIControlListBox> GetList() const { return m_list; }
    Ptr<CUIControlButton> GetSetActiveButton() const { return m_setActive; }
    Ptr<CUIControlButton> GetCreateButton() const { return m_create; }
    Ptr<CUIControlButton> GetDeleteButton() const { return m_delete; }
    const TUIListRows& GetRows() const { return m_rows; }
    bool HasSteamProfile() const { return m_hasSteamProfile; }
    Ptr<CUIDialogValue> GetNameDialog() const { return m_nameDialog; }
    Ptr<CUIControlCheckBox> GetSteamBox() const { return m_steamBox; }
    const String& GetPreviousProfile() const { return m_previousProfile; }
    int32_t GetBackEntry() const { return m_backEntry; }

private:
    // Reads the profiles again and selects the active one.
    void RefreshList();
    // The row's note: empty unless "s_use_steam" is set.
    void SetRowInfo(const String& name, bool steam);
    // Selects the row of the name without telling anyone, then sets the buttons for it.
    void SelectRow(const String& name);
    // Set active and delete are read-only exactly while the active profile's row is selected.
    void UpdateButtons();
    void SetActiveProfile();
    void OpenNameDialog();
    // A one-button message naming the profile.
    void ShowProfileMessage(const char* key, const String& name, int tag);
    // Closes a dialog the page holds and lets go of it.
    void CloseHeld(Ptr<CUIWindow> dialog);

    Ptr<CUIControlListBox> m_list;
    Ptr<CUIControlButton> m_setActive;
    Ptr<CUIControlButton> m_create;
    Ptr<CUIControlButton> m_delete;
    TUIListRows m_rows;
    bool m_hasSteamProfile = false;
    Ptr<CUIDialogQuestion> m_deleteQuestion;
    Ptr<CUIDialogQuestion> m_message;
    Ptr<CUIDialogValue> m_nameDialog;
    Ptr<CUIControlCheckBox> m_steamBox;
    String m_previousProfile;
    int32_t m_backEntry = -1;
};
