// CGameMenuOptionsControlsKeys: the key bindings page, two keys per bindable action, caught from the next press.
#pragma once

// The page edits its copy of the input's bindable action list: a click on a binding button makes the page the
// input's key catcher behind a prompt; the caught key goes to that slot, after a question (tag 1001) when
// another action has it. Nothing is bound until OK (or the manager's keeping close): committing unbinds
// every committed key and binds the edited ones. Closing the page while it waits for a key gives the catcher
// back and closes the prompt. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "menus/CatchKey.h"
#include "menus/GameMenuOptionsBase.h"
#include "menus/MenuShellServices.h"
#include "ui/UIContainerGrid.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIDialogQuestion.h"

class CGameMenuOptionsControlsKeys : public CGameMenuOptionsBase, public ICatchKey {
public:
    static constexpr int kTagOverwrite = 1001;

    // The two buttons of one action row.
    struct CBindButtons {
        Ptr<CUIControlButton> first;
        Ptr<CUIControlButton> second;
    };

    explicit CGameMenuOptionsControlsKeys(int32_t pageArgument = 0);
    ~CGameMenuOptionsControlsKeys() override;
    const char* GetClassName() const override { return "CGameMenuOptionsControlsKeys"; }
    // Gives the key catcher back and closes the prompt, then closes the window.
    void ClearContent() override;

    bool OnKeyCaught(int32_t code, int32_t extra) override;
    // A binding button starts a catch; every other item goes to the base.
    void OnItemActivated(const Ptr<CUIItem>& item) override;
    void OnItemChanged(const Ptr<CUIItem>& item) override;
    void OnDialogClosed(int tag, int button) override;

    bool HasExtraChanges() override;
    void CommitValues() override;
    void RevertExtrasToDefaults() override;
    bool ExtrasAtDefaults() override;

    // Gives the key to the edited slot, taking it from wherever else it is.
    void AssignKey(int32_t code);
    // The key's localised "UI_keyname_" text, else the name itself, upper-cased.
    static String GetKeyDisplayName(const String& keyName);

    const TMenuBindActions& GetActions() const { return actions; }
    const CBindButtons* FindButtons(int32_t action) const { return rows.FindValue(action); }
    Ptr<CUIContainerGrid> GetGrid() const { return grid; }
    Ptr<CUIDialogQuestion> GetPrompt() const { return question; }

private:
    // Ends a catch that is still running: the input's catcher (when it is this page) and the prompt.
    void EndCatch();
    Ptr<CUIControlButton> ButtonOf(int32_t action, int32_t slot) const;

    TMap<Ptr<CUIControl>, int32_t, TaggedAllocator<MEMTAG_MAP>> buttonSlots;
    int32_t editedAction = 0;
    int32_t editedSlot = 0;
    int32_t pendingKey = 0;
    Ptr<CUIDialogQuestion> question;
    TMap<int32_t, CBindButtons, TaggedAllocator<MEMTAG_MAP>> rows;
    TMenuBindActions actions;
    Ptr<CUIContainerGrid> grid;
};
