// CGameMenuOptionsBase: the base of the options pages, which edit console variables and write the profile's settings.
#pragma once

// A page constructor declares rows (a console variable, a control of its own, the quality preset, a caption),
// may set the main item, the extra button and the list and footer flags, then builds the layout once. Every
// variable keeps two texts: the committed one (the undo target: the value when the page opened or at the last
// OK or Apply) and the applied one (what the page last set into the variable). A row's apply kind decides when
// a change reaches its variable:
//   0 at once; 1 on Apply or OK; 2 on Apply or OK, then RestartVideo and a 20-second keep-changes question;
//   3 on Apply or OK, then a notice that a restart is required.
// Cancel and Escape restore the committed values; OK and Apply commit and write the active profile's
// configuration. An apply that opens a dialog remembers the intent of its button (save, close) and completes
// it on the answer. Dialog tags 1 to 4 belong to this base; pages use other tags.
//
// Variables are walked in the order of their first row, presets in their display order, so every run takes
// the same steps. The disabled look is the item's read-only flag. Main thread only.

#include <cstdint>

#include "console/CVar.h"
#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TPair.h"
#include "menus/MenuWindow.h"
#include "ui/UIContainerGrid.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIItem.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIDialog.h"
#include "ui/controls/UIDialogQuestion.h"

class CGameMenuOptionsBase : public IMenuWindow, public CUIItemObserver, public CUIDialogObserver {
public:
    // One row of the page, in page order.
    struct CRowInfo {
        String label;              // the item name beside the control
        CVar* variable = nullptr;  // a variable row
        Ptr<CUIControl> control;   // a control row (the page's own control)
        bool isPreset = false;     // the quality preset row
        UIAlign alignment = -1;
        bool stretch = false;
    };
    // One per variable, whatever number of rows show it.
    struct CVarInfo {
        CVar* variable = nullptr;
        int32_t applyKind = 0;
        Ptr<CUIControl> control;  // the last row's control, once the layout is built
        String committedValue;
        String appliedValue;
        bool disabled = false;
        int32_t controlStyle = 0;  // 1: a ranged float shown as a percentage
    };
    // A preset's values in the order the page gave them; presets by name, and their display order.
    using TPresetValues = TDynArray<TPair<CVar*, String>, TaggedAllocator<MEMTAG_DYNARRAY>>;
    using TPresetMap = TMap<String, TPresetValues, TaggedAllocator<MEMTAG_MAP>>;
    using TPresetNames = TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>;
    using TNamedItemMap = TMap<String, Ptr<CUIItem>, TaggedAllocator<MEMTAG_MAP>>;

    // The dialog tags of the base.
    static constexpr int kTagChangesError = 1;
    static constexpr int kTagKeepChanges = 2;
    static constexpr int kTagRestoreError = 3;
    static constexpr int kTagRestartRequired = 4;
    // How long the keep-changes question waits before it undoes the changes itself (seconds).
    static constexpr float kKeepChangesSeconds = 20.0f;

    // The menus' window with the manager's skin, fade times and reverse flag; the client is a vertical order.
    explicit CGameMenuOptionsBase(const String& title);
    ~CGameMenuOptionsBase() override;

    // --- Page construction, in calling order.
    // A variable row; a second row of the same variable shares its info (later arguments win).
    void AddOptionRow(CVar* variable, int32_t applyKind, int32_t controlStyle, const String& label);
    void AddControlRow(const String& label, const Ptr<CUIControl>& control, UIAlign alignment, bool stretch);
    // A plain label row without a variable or control.
    void AddCaptionRow(const String& label) { AddControlRow(label, Ptr<CUIControl>(), UIAlign(-1), false); }
    // Replaces the presets and their order and appends the preset row; without presets the row shows nothing.
    void AddQualityPresetRow(const TPresetMap& presetValues, const TPresetNames& order, const String& label);
    // Before or after the layout; a variable without a row is ignored.
    void SetOptionDisabled(CVar* variable, bool disabled);
    // An item that focus restore may find by the name of the page it leads to.
    void AddNamedItem(const String& itemName, const Ptr<CUIItem>& item) { namedItems.Set(itemName, item); }
    // Builds the list and the footer once; rows added later are never shown.
    void BuildLayout();
    // BuildLayout, then shows and activates the window.
    void BuildAndShow();

    // --- For the menu manager and the pages.
    // Undo: the committed values back into the variables and controls. False when an error message opened.
    bool RestoreValues();
    // The manager's keep path: applies when OK is enabled and, unless a dialog opened, commits and writes.
    void ApplyOnClose();
    // Both saved texts from the variables, the controls refilled and showing them.
    void ReloadFromVariables();
    void UpdatePresetSelection();
    void UpdateButtons();
    // Sets every variable whose control differs from its applied text; false when a dialog opened instead.
    bool ApplyChanges();
    // Floats within 0.0001, every other type by identical text.
    static bool ValuesEqual(CVar* variable, const String& a, const String& b);

    // --- The page's own operations.
    virtual bool HasExtraChanges() { return false; }
    // Puts apply-kind-2 changes into effect; false when that failed.
    virtual bool RestartVideo() { return true; }
    virtual void CommitValues();
    virtual void RevertExtrasToDefaults() {}
    virtual bool ExtrasAtDefaults() { return true; }
    // A row of apply kind 1, 2 or 3 changed its control (the variable is untouched).
    virtual void OnOptionChanged(CVar* variable, const String& controlText) { (void)variable, (void)controlText; }
    // A row of apply kind 0 has just set its variable.
    virtual void OnOptionApplied(CVar* variable) { (void)variable; }

    // --- Window, events, controls and dialogs.
    // The window, then the keep-changes countdown on the real frame time.
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    // Escape cancels the page once; a second Escape only reports the key handled.
    bool OnKeyDown(int key, bool pressed) override;
    bool IsKeyAccepted(int key) override;
    // Focus restore on "eventNameFocusPrevious".
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    // Buttons report a click, value controls a change; both come to OnItemClicked.
    void OnItemActivated(const Ptr<CUIItem>& item) override;
    void OnItemChanged(const Ptr<CUIItem>& item) override;
    void OnItemClicked(const Ptr<CUIItem>& item);
    void OnDialogClosed(int tag, int button) override;

    // --- Reading the page.
    const CVarInfo* FindVarInfo(const CVar* variable) const;
    const TDynArray<CRowInfo, TaggedAllocator<MEMTAG_DYNARRAY>>& GetRows() const { return rows; }
    const TDynArray<CVarInfo, TaggedAllocator<MEMTAG_DYNARRAY>>& GetVarInfos() const { return variableInfo; }
    bool IsLayoutBuilt() const { return layoutBuilt; }
    bool IsRestoring() const { return restoring; }
    Ptr<CUIItem> GetContent() const { return content; }
    Ptr<CUIContainerOrder> GetFooterRow() const { return footerRow; }
    Ptr<CUIControlComboBox> GetQualityCombo() const { return qualityCombo; }
    Ptr<CUIControlButton> GetDefaultButton() const { return defaultButton; }
    Ptr<CUIControlButton> GetOkButton() const { return okButton; }
    Ptr<CUIControlButton> GetApplyButton() const { return applyButton; }
    Ptr<CUIControlButton> GetCancelButton() const { return cancelButton; }
    Ptr<CUIDialogQuestion> GetKeepChangesDialog() const { return keepChangesDialog; }
    float GetKeepChangesTime() const { return keepChangesTime; }
    bool GetCloseAfterDialog() const { return closeAfterDialog; }
    bool GetSaveAfterDialog() const { return saveAfterDialog; }

    // Set by the page before the layout.
    Ptr<CUIItem> mainItem;
    UIAlign mainItemAlignment = -1;
    String mainItemCaption;
    Ptr<CUIControlButton> extraButton;
    bool listScrolls = true;
    bool showDefaultButton = true;

protected:
    CVarInfo* FindInfo(const CVar* variable);
    // The rows of every variable a preset decides enabled, or disabled where the selected preset decides them.
    void UpdatePresetRowStates();
    // Disables the page, has the menu that opened it focus its entry again, closes it and pops the menu stack.
    void ClosePage();
    // Opens a message (one button) or a two-button question with the page as observer, owner and skin.
    Ptr<CUIDialogQuestion> OpenDialog(int tag, const char* textKey, const char* button0, const char* button1);
    // The config of the active profile; its failure is not reported to the player.
    static void WriteProfileConfig();

    TDynArray<CRowInfo, TaggedAllocator<MEMTAG_DYNARRAY>> rows;
    TDynArray<CVarInfo, TaggedAllocator<MEMTAG_DYNARRAY>> variableInfo;
    TMap<Ptr<CUIControl>, CVar*, TaggedAllocator<MEMTAG_MAP>> controlVariables;
    TNamedItemMap namedItems;
    bool layoutBuilt = false;
    bool closeAfterDialog = false;
    bool saveAfterDialog = false;
    bool restartPending = false;
    bool syncingPreset = false;
    TPresetMap presets;
    TPresetNames presetOrder;
    Ptr<CUIControlComboBox> qualityCombo;
    Ptr<CUIControlButton> cancelButton;
    Ptr<CUIControlButton> defaultButton;
    Ptr<CUIControlButton> okButton;
    Ptr<CUIControlButton> applyButton;
    Ptr<CUIDialogQuestion> keepChangesDialog;
    float keepChangesTime = -1.0f;
    Ptr<CUIContainerOrder> footerRow;
    Ptr<CUIItem> content;
    bool restoring = false;
};
