// CGameMenu: the base of the menu pages that are a vertical list of entries (buttons and page controls).
#pragma once

// A page constructor declares its entries (links to another menu, console commands, controls it built),
// then FinishConstruction turns them into the rows of one vertical order container, observes the buttons
// and schedules the focus restore: one frame later the page focuses the item named by the manager's
// pending menu name (the id of the menu the player comes back from). A click on an entry's button runs its
// command, then opens its target or goes back, and leaves the page unless the target is shown over it.
//
// Disabled entries use the item's read-only flag. Main thread only.

#include <cstdint>

#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "menus/MenuWindow.h"
#include "ui/UIContainerGrid.h"
#include "ui/UIItem.h"

class CUIControl;
class CUIContainerOrder;

class CGameMenu : public IMenuWindow, public CUIItemObserver {
public:
    // One entry of the page.
    struct CItem {
        int32_t kind = 0;  // 0 a button the base makes, 1 a control the page made
        String caption;
        String target;  // a menu id, "__back", or empty
        String command;
        String name;
        Ptr<CUIItem> control;
        bool disabled = false;
        bool stretch = false;
        UIAlign alignment = -1;
        int32_t widthChars = -1;  // a button's minimum and maximum width in characters; -1 natural
    };
    using TEntryMap = TMap<int32_t, CItem, TaggedAllocator<MEMTAG_MAP>>;
    using TControlIndexMap = TMap<Ptr<CUIItem>, int32_t, TaggedAllocator<MEMTAG_MAP>>;
    using TNamedItemMap = TMap<String, Ptr<CUIItem>, TaggedAllocator<MEMTAG_MAP>>;

    // The window in the menus' look, with the manager's skin, fade times and reverse flag.
    CGameMenu(bool pinLastEntry, const String& title);
    ~CGameMenu() override;
    const char* GetClassName() const override { return "CGameMenu"; }

    // --- The entry table; each returns the new entry's index.
    int32_t AddLinkEntry(UIAlign alignment, int32_t widthChars, const String& caption, const String& target);
    int32_t AddCommandEntry(const String& caption, const String& command);
    // The page keeps observing its own control; the base does not.
    int32_t AddControlEntry(UIAlign alignment, bool stretch, const Ptr<CUIItem>& control, const String& name);
    // Stores the flag and applies it to a control the entry already has; an unknown index does nothing.
    void SetEntryDisabled(int32_t index, bool disabled);
    const CItem* FindEntry(int32_t index) const { return entries.FindValue(index); }
    uint32_t GetEntryCount() const { return entries.Count(); }
    // An item that focus restore may find by name although it is no entry.
    void AddNamedItem(const String& itemName, const Ptr<CUIItem>& item);

    // Builds the rows once; later calls do nothing.
    void FinishConstruction();
    // FinishConstruction, then shows and activates the window.
    void FinishAndShow();
    bool IsFinished() const { return finished; }

    // Focus restore on "eventNameFocusPrevious"; a detached page answers true and does nothing.
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    // The shared click handler of the entries' buttons.
    void OnItemActivated(const Ptr<CUIItem>& item) override;
    // Escape acts as a click on the page's way out: its own button when it named one, else the entry to Back,
    // else Back to game, else Exit (which asks first).
    bool IsKeyAccepted(int key) override;
    bool OnKeyDown(int key, bool pressed) override;
    // Closes a page that has just started a level: pops the menu stack, turns the page read-only, records
    // the current menu as the pending name and closes the window later.
    static void ClosePage(CGameMenu& page);

    // The stretching spacer goes just before the last entry (normally Back) when set.
    bool pinLastEntry;
    bool spacerStretches = true;

protected:
    // Hides the page, records the current menu as the pending name and closes the window later.
    void LeavePage();
    // Names the page's way out when it is a control of the page's own rather than an entry (a Back in a row of
    // buttons, a Close): Escape then clicks it through the page's handler.
    void SetWayOut(const Ptr<CUIItem>& control) { wayOut = control; }
    // The vertical order container the rows go into.
    Ptr<CUIContainerOrder> GetOrderContainer() const;

    bool finished = false;
    TEntryMap entries;
    TControlIndexMap controlIndex;
    TNamedItemMap namedItems;
    Ptr<CUIItem> wayOut;
};
