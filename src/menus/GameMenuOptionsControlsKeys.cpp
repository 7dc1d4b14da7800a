// CGameMenuOptionsControlsKeys: the key grid, catching a key, the overwrite question and committing bindings.
#include "menus/GameMenuOptionsControlsKeys.h"

#include "menus/GameMenuManager.h"
#include "menus/MenuText.h"
#include "script/host/ScriptCall.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlLabel.h"

namespace GameMenuOptionsControlsKeysLocal {

// Lays the bindable actions out as a grid with two key buttons per action, and edits a private
// copy of their key names. A click records the action and slot and makes the page the key catcher.
// OnKeyCaught then turns the pressed code into a name and either assigns it or first asks about a
// conflict, in which case OnDialogClosed finishes the job. AssignKey changes only the edited names
// and the button texts. The input's own bindings change in CommitValues, which compares nothing
// and rewrites every action's keys.
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kButtonMinimumChars = 9;

String LocalizeKey(const char* key) { return Localize(String(key)); }
// Builds the "+key" and "-key" names under which CommitValues binds the press and the release of
// actions that have a release command.
String Prefixed(const char* sign, const String& key) { return String::Format("%s%s", sign, key.c_str()); }

}  // namespace GameMenuOptionsControlsKeysLocal

CGameMenuOptionsControlsKeys::CGameMenuOptionsControlsKeys(int32_t)
    : CGameMenuOptionsBase(Localize(String("UI_menu_label_options_controls_keys"))) {
    using namespace GameMenuOptionsControlsKeysLocal;
    // Holds a reference during construction, because passing the page to others can create and
    // drop a Ptr to it. Without this the count could fall back to zero and destroy a half-built
    // page. The matching decrement at the end lowers the count without destroying anything.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));

    grid = Ptr<CUIContainerGrid>(new CUIContainerGrid(0.0f, UIAlign(-1)));
    const float padding = CUIWindowSkin::GetPadding(skin);
    grid->SetSpacing(padding, padding);
    mainItem = Ptr<CUIItem>(grid.Get());

    actions = MenuShellBuildBindActions();
    for (uint32_t i = 0; i < actions.Count(); ++i) {
        const CMenuBindAction& action = actions[i];
        const int32_t row = int32_t(i);
        // An empty command marks a heading. Its label spans all three columns and it gets no
        // buttons and no entry in rows, so ButtonOf returns null for it. It still uses up a grid
        // row, which keeps row numbers equal to indexes into actions.
        if (action.command.IsEmpty()) {
            const Ptr<CUIControlLabel> heading =
                CUIControlLabel::CUIControlLabelFixed(Color(0xFFFFFFFFu), 1, action.label);
            grid->SetItem(Ptr<CUIItem>(heading.Get()), row, 0, 1, 3, UIAlign(-1), String());
            continue;
        }
        const Ptr<CUIControlLabel> label(
            new CUIControlLabel({99999.0f, 99999.0f}, Color(0xFFFFFFFFu), action.label, String()));
        grid->SetItem1x1(row, 0, UIAlign(-1), Ptr<CUIItem>(label.Get()), String());
        CBindButtons buttons;
        buttons.first = Ptr<CUIControlButton>(new CUIControlButton(GetKeyDisplayName(action.committedKey1)));
        buttons.second = Ptr<CUIControlButton>(new CUIControlButton(GetKeyDisplayName(action.committedKey2)));
        int32_t column = 1;
        for (const Ptr<CUIControlButton>& button : {buttons.first, buttons.second}) {
            button->SetMinWidthChars(kButtonMinimumChars);
            button->shrinkFontToFit = true;
            button->AddObserver(this);
            grid->SetItem1x1(row, column, UIAlign(-1), Ptr<CUIItem>(button.Get()), String());
            // Packs action and slot into one number. Row 5 gives 10 for column 1 and 11 for column
            // 2; OnItemActivated gets them back as 11 / 2 = 5 and 11 % 2 = 1.
            buttonSlots.Set(Ptr<CUIControl>(button.Get()), 2 * row + column - 1);
            ++column;
        }
        rows.Set(row, buttons);
    }
    BuildLayout();
    SetVisible(true);
    SetActive(true, true);
    --refCount;
}

CGameMenuOptionsControlsKeys::~CGameMenuOptionsControlsKeys() {
    // The input holds a plain pointer to its catcher, so the page must withdraw itself before it
    // is gone.
    EndCatch();
    rows.Clear();
    buttonSlots.Clear();
}

void CGameMenuOptionsControlsKeys::ClearContent() {
    EndCatch();
    CUIWindow::Close();
}

void CGameMenuOptionsControlsKeys::EndCatch() {
    // Compares as ICatchKey, the base whose address was registered, and leaves a catcher set by
    // someone else in place.
    if (MenuShellGetKeyCatcher() == static_cast<ICatchKey*>(this)) {
        MenuShellSetKeyCatcher(nullptr);
    }
    if (question) {
        CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(question.Get()));
        // Dropping the pointer makes a second call harmless, as when ClearContent has run before
        // the destructor.
        question = Ptr<CUIDialogQuestion>();
    }
}

// Returns null for a heading or an unknown action, so callers test the result before use. Slot 0
// is the first button and any other value the second.
Ptr<CUIControlButton> CGameMenuOptionsControlsKeys::ButtonOf(int32_t action, int32_t slot) const {
    const CBindButtons* buttons = rows.FindValue(action);
    return buttons ? (slot == 0 ? buttons->first : buttons->second) : Ptr<CUIControlButton>();
}

void CGameMenuOptionsControlsKeys::OnItemActivated(const Ptr<CUIItem>& item) {
    using namespace GameMenuOptionsControlsKeysLocal;
    auto* control = dynamic_cast<CUIControl*>(item.Get());
    const int32_t* slot = control ? buttonSlots.FindValue(Ptr<CUIControl>(control)) : nullptr;
    if (!slot) {
        CGameMenuOptionsBase::OnItemActivated(item);
        return;
    }
    editedAction = *slot / 2;
    editedSlot = *slot % 2;
    MenuShellSetKeyCatcher(this);
    const String prompt = FormatMenuText(LocalizeKey("UI_question_bind_key"), {actions[uint32_t(editedAction)].label});
    // A prompt left from an earlier click is closed here, before the pointer to it is overwritten
    // and it can no longer be reached.
    if (question) {
        CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(question.Get()));
    }
    question = CUIDialogQuestion::ShowMessage(this, item, String(), prompt, String(), skin);
}

void CGameMenuOptionsControlsKeys::OnItemChanged(const Ptr<CUIItem>& item) {
    // A binding button's change report after its click is no option change.
    auto* control = dynamic_cast<CUIControl*>(item.Get());
    if (control && buttonSlots.FindValue(Ptr<CUIControl>(control))) {
        return;
    }
    CGameMenuOptionsBase::OnItemChanged(item);
}

// Returns false for a code without a name and leaves the catcher and the prompt as they are, so
// the page goes on waiting. Any other key ends the catch and returns true. Escape ends it without
// assigning anything, so it cannot be bound here.
bool CGameMenuOptionsControlsKeys::OnKeyCaught(int32_t code, int32_t) {
    using namespace GameMenuOptionsControlsKeysLocal;
    if (code != kKeyEscape) {
        const String name = MenuShellGetKeyName(code);
        if (name.IsEmpty()) {
            return false;
        }
        int32_t conflict = -1;
        // Stops at the first other action that holds the key in its edited names, so a key freed
        // earlier on this page counts as free before it is committed. The edited action is left
        // out: moving E from its first slot to its second asks nothing, and AssignKey empties the
        // first.
        for (uint32_t i = 0; i < actions.Count() && conflict < 0; ++i) {
            if (int32_t(i) != editedAction && !actions[i].command.IsEmpty() &&
                (actions[i].editedKey1 == name || actions[i].editedKey2 == name)) {
                conflict = int32_t(i);
            }
        }
        if (conflict >= 0) {
            // The answer comes later through OnDialogClosed, so the code is kept here, while
            // editedAction and editedSlot go on naming the target.
            pendingKey = code;
            const String text = FormatMenuText(
                LocalizeKey("UI_question_bind_key_overwrite"),
                {GetKeyDisplayName(name), actions[uint32_t(conflict)].label, actions[uint32_t(editedAction)].label});
            const Ptr<CUIControlButton> edited = ButtonOf(editedAction, editedSlot);
            const Ptr<CUIDialogQuestion> overwrite =
                CUIDialogQuestion::Ask(this, Ptr<CUIItem>(edited.Get()), String(), text, LocalizeKey("UI_label_ok"),
                                       LocalizeKey("UI_label_cancel"), skin);
            // Without a dialog there is no answer to wait for and the key stays unassigned.
            if (overwrite) {
                overwrite->m_nTag = kTagOverwrite;
            }
        } else {
            AssignKey(code);
        }
    }
    // The "press a key" prompt goes away on the conflict path too. The overwrite question is a
    // separate dialog that is not stored in this member, so it stays open.
    if (question) {
        CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(question.Get()));
        question = Ptr<CUIDialogQuestion>();
    }
    MenuShellSetKeyCatcher(nullptr);
    return true;
}

void CGameMenuOptionsControlsKeys::OnDialogClosed(int tag, int button) {
    CGameMenuOptionsBase::OnDialogClosed(tag, button);
    // Button 0 is the OK answer; any other leaves both actions with the keys they had.
    if (tag == kTagOverwrite && button == 0) {
        AssignKey(pendingKey);
    }
}

// Keeps a key in at most one slot of the whole page. The name is first removed wherever it stands,
// the target slot included, and only then written; the other order would wipe the new entry. Both
// callers pass a code for which OnKeyCaught found a name.
void CGameMenuOptionsControlsKeys::AssignKey(int32_t code) {
    const String name = MenuShellGetKeyName(code);
    for (uint32_t i = 0; i < actions.Count(); ++i) {
        CMenuBindAction& action = actions[i];
        if (action.editedKey1 == name) {
            action.editedKey1 = String();
            if (const Ptr<CUIControlButton> button = ButtonOf(int32_t(i), 0)) button->SetBoundString(String());
        }
        if (action.editedKey2 == name) {
            action.editedKey2 = String();
            if (const Ptr<CUIControlButton> button = ButtonOf(int32_t(i), 1)) button->SetBoundString(String());
        }
    }
    if (editedAction >= 0 && uint32_t(editedAction) < actions.Count()) {
        CMenuBindAction& edited = actions[uint32_t(editedAction)];
        (editedSlot == 0 ? edited.editedKey1 : edited.editedKey2) = name;
        if (const Ptr<CUIControlButton> button = ButtonOf(editedAction, editedSlot)) {
            button->SetBoundString(GetKeyDisplayName(name));
        }
    }
    UpdateButtons();
}

String CGameMenuOptionsControlsKeys::GetKeyDisplayName(const String& keyName) {
    const String key = String::Format("UI_keyname_%s", keyName.c_str());
    // The result is for display only. Comparing and binding use the raw name, so a key "e" without
    // a localised text shows as "E" but is still bound as "e".
    const String text = HasLocalizedString(key) ? Localize(key) : keyName;
    return CStringBuffer::MakeUpper(text.c_str());
}

bool CGameMenuOptionsControlsKeys::HasExtraChanges() {
    for (const CMenuBindAction& action : actions) {
        // Compares slot by slot, so swapping an action's two keys counts as a change.
        if (action.editedKey1 != action.committedKey1 || action.editedKey2 != action.committedKey2) {
            return true;
        }
    }
    return false;
}

bool CGameMenuOptionsControlsKeys::ExtrasAtDefaults() {
    for (const CMenuBindAction& action : actions) {
        if (action.editedKey1 != action.defaultKey1 || action.editedKey2 != action.defaultKey2) {
            return false;
        }
    }
    return true;
}

// Changes the edited names and the button texts only; the defaults reach the input through
// CommitValues. Headings are skipped, having neither keys nor buttons.
void CGameMenuOptionsControlsKeys::RevertExtrasToDefaults() {
    for (uint32_t i = 0; i < actions.Count(); ++i) {
        CMenuBindAction& action = actions[i];
        if (action.command.IsEmpty()) {
            continue;
        }
        action.editedKey1 = action.defaultKey1;
        action.editedKey2 = action.defaultKey2;
        if (const Ptr<CUIControlButton> button = ButtonOf(int32_t(i), 0)) {
            button->SetBoundString(GetKeyDisplayName(action.editedKey1));
        }
        if (const Ptr<CUIControlButton> button = ButtonOf(int32_t(i), 1)) {
            button->SetBoundString(GetKeyDisplayName(action.editedKey2));
        }
    }
}

void CGameMenuOptionsControlsKeys::CommitValues() {
    using namespace GameMenuOptionsControlsKeysLocal;
    CGameMenuOptionsBase::CommitValues();
    // All old keys are unbound before any new one is bound. If E moves from action 5 to action 2,
    // a single pass would bind it at 2 and then clear it again at 5.
    for (const CMenuBindAction& action : actions) {
        if (action.command.IsEmpty()) {
            continue;
        }
        for (const String& key : {action.committedKey1, action.committedKey2}) {
            if (!key.IsEmpty()) {
                // A key may have been bound plain or as a press and release pair, so all three
                // forms are cleared.
                MenuShellBindKey(true, key, String());
                MenuShellBindKey(true, Prefixed("+", key), String());
                MenuShellBindKey(true, Prefixed("-", key), String());
            }
        }
    }
    for (const CMenuBindAction& action : actions) {
        if (action.command.IsEmpty()) {
            continue;
        }
        const String* keys[2] = {&action.editedKey1, &action.editedKey2};
        for (int slot = 0; slot < 2; ++slot) {
            const String& key = *keys[slot];
            if (key.IsEmpty()) {
                continue;
            }
            // Tells the input which of the action's two keys this is: true for the first slot,
            // false for the second.
            const bool primary = slot == 0;
            // Without a release command the plain key name is enough. Otherwise the press and the
            // release are bound separately, as "+key" and "-key".
            if (action.releaseCommand.IsEmpty()) {
                MenuShellBindKey(primary, key, action.command);
            } else {
                MenuShellBindKey(primary, Prefixed("+", key), action.command);
                MenuShellBindKey(primary, Prefixed("-", key), action.releaseCommand);
            }
        }
    }
}
