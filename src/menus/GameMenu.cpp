// CGameMenu: the page's window set-up, its entry table, the finishing into rows and the focus restore.
#include "menus/GameMenu.h"

#include "menus/GameMenuManager.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"

namespace GameMenuLocal {

// The menus' window style: not movable, no minimize, close or resize box; focus cycles inside the page.
uint32_t PageStyle(bool hasTitle) {
    // Starts from the low seven style bits and takes out what a menu page must not offer. A page
    // without a title also loses its caption.
    uint32_t style = 0x7Fu & ~(UIWS_MOVABLE | UIWS_MINIMIZE | UIWS_CLOSE | UIWS_RESIZABLE);
    if (!hasTitle) {
        style &= ~uint32_t(UIWS_CAPTION);
    }
    return style | UIWS_LOCAL_FOCUS_CYCLE;
}

}  // namespace GameMenuLocal

CGameMenu::CGameMenu(bool pinLast, const String& pageTitle) : IMenuWindow(pageTitle), pinLastEntry(pinLast) {
    // The counted links made here must not free the page before its creator holds it.
    ++refCount;
    styleFlags = GameMenuLocal::PageStyle(!pageTitle.IsEmpty());
    CGameMenuManager& menus = GetGameMenuManager();
    SetSkin(menus.GetWindowSkin());
    openBlendTime = menus.GetMenuWindowFadeIn();
    closeBlendTime = menus.GetMenuWindowFadeOut();
    animateClose = menus.GetMenuWindowReverseOnDestroy();
    playSounds = animateClose;
    Ptr<CUIContainerOrder> order(new CUIContainerOrder(UIAlign(-1)));
    if (order) {
        // The padding is read from the skin, so SetSkin has to run before this.
        order->SetSpacing(CUIWindowSkin::GetPadding(skin));
        SetContainer(Ptr<CUIContainer>(order.Get()));
    }
    // A bare decrement gives the extra reference back without the delete that a releasing Ptr
    // would do at zero.
    --refCount;
}

CGameMenu::~CGameMenu() {
    namedItems.Clear();
    controlIndex.Clear();
    entries.Clear();
}

int32_t CGameMenu::AddLinkEntry(UIAlign alignment, int32_t widthChars, const String& caption, const String& target) {
    // The count is the next free key only as long as entries are not removed one by one: with keys
    // 1 and 2 left of three, the next entry would get key 2 and replace one. The rows follow the
    // order of the keys.
    const int32_t index = int32_t(entries.Count());
    CItem item;
    item.kind = 0;
    item.caption = caption;
    item.target = target;
    item.alignment = alignment;
    item.widthChars = widthChars;
    entries.Set(index, item);
    return index;
}

int32_t CGameMenu::AddCommandEntry(const String& caption, const String& command) {
    const int32_t index = int32_t(entries.Count());
    CItem item;
    item.kind = 0;
    item.caption = caption;
    // With no target, a click runs the command and leaves the page open, unless the command has
    // set a deferred menu.
    item.command = command;
    entries.Set(index, item);
    return index;
}

int32_t CGameMenu::AddControlEntry(UIAlign alignment, bool stretch, const Ptr<CUIItem>& control,
                                   const String& itemName) {
    const int32_t index = int32_t(entries.Count());
    CItem item;
    // Kind 1 is not put into controlIndex, so a click on this control finds no command or target
    // in OnItemActivated.
    item.kind = 1;
    item.alignment = alignment;
    item.stretch = stretch;
    item.control = control;
    item.name = itemName;
    entries.Set(index, item);
    return index;
}

void CGameMenu::SetEntryDisabled(int32_t index, bool disabled) {
    CItem* item = entries.FindValue(index);
    if (!item) {
        return;
    }
    item->disabled = disabled;
    // A button has no control before FinishConstruction, which applies the stored flag then. A
    // page's own control exists from the start and gets it here.
    if (item->control) {
        item->control->SetReadOnly(disabled);
    }
}

void CGameMenu::AddNamedItem(const String& itemName, const Ptr<CUIItem>& item) { namedItems.Set(itemName, item); }

Ptr<CUIContainerOrder> CGameMenu::GetOrderContainer() const {
    return Ptr<CUIContainerOrder>(dynamic_cast<CUIContainerOrder*>(container.Get()));
}

void CGameMenu::FinishConstruction() {
    if (finished) {
        return;
    }
    finished = true;
    const Ptr<CUIContainerOrder> order = GetOrderContainer();
    if (order) {
        order->SetVerticalScrollAllowed(false);
    }
    const int32_t count = int32_t(entries.Count());
    int32_t position = 1;
    for (TTreeIterator<TEntryMap> it(entries); !it.IsEnd(); it.Advance()) {
        const int32_t index = (*it).key;
        CItem& item = (*it).value;
        if (item.kind == 0) {
            Ptr<CUIControlButton> button(new CUIControlButton(item.caption));
            if (button) {
                button->shrinkFontToFit = true;
                if (item.widthChars != -1) {
                    button->SetMinWidthChars(item.widthChars);
                    button->maximumWidth = item.widthChars;
                }
                button->AddObserver(this);
                item.control = Ptr<CUIItem>(static_cast<CUIItem*>(button.Get()));
                // The way back from a clicked button to its entry: OnItemActivated is given only
                // the control.
                controlIndex.Set(item.control, index);
            }
        }
        // Page-made controls are left out, so that a read-only state the page gave them is not
        // overwritten by the entry's default flag.
        if (item.kind != 1 && item.control) {
            item.control->SetReadOnly(item.disabled);
        }
        if (order && item.control) {
            order->AddItem(item.alignment, item.stretch, item.control, item.name);
        }
        // position counts from 1, so the spacer follows the last but one entry: with five entries
        // it goes in after position 4. A single entry gives count - 1 = 0, which position never
        // equals, so it gets no spacer.
        if (pinLastEntry && position == count - 1 && order) {
            Ptr<CUIControlLabel> spacer(new CUIControlLabel(String()));
            if (spacer) {
                spacer->maximumSize = {99999.0f, 99999.0f};
                spacer->SetCollapseWhenEmpty(true);
                order->AddItem(UIAlign(-1), spacerStretches, Ptr<CUIItem>(static_cast<CUIItem*>(spacer.Get())),
                               String());
            }
        }
        ++position;
    }
    if (g_eventManager) {
        g_eventManager->PostEventAfterFrames(g_strEventNameFocusPrevious, 1, this);
    }
}

void CGameMenu::FinishAndShow() {
    // Pages call this from their constructors, before their creator holds them.
    ++refCount;
    FinishConstruction();
    SetVisible(true);
    SetActive(true, true);
    --refCount;
}

bool CGameMenu::OnEvent(const String& event, uintptr_t, uint32_t, float) {
    // True tells a derived page that the event is dealt with; false hands it on.
    if (detached) {
        return true;
    }
    if (event != g_strEventNameFocusPrevious) {
        return false;
    }
    CGameMenuManager& menus = GetGameMenuManager();
    const String pending = menus.GetPendingMenuName();
    if (!pending.IsEmpty()) {
        // Named items come first, then the first entry whose target is the pending menu: the
        // button that leads to where the player came from.
        if (const Ptr<CUIItem>* named = namedItems.FindValue(pending); named && *named) {
            (*named)->Focus();
        } else {
            for (TTreeIterator<TEntryMap> it(entries); !it.IsEnd(); it.Advance()) {
                const CItem& item = (*it).value;
                if (item.target == pending) {
                    if (item.control) {
                        item.control->Focus();
                    }
                    break;
                }
            }
        }
    }
    // Cleared even when nothing matched, so one name serves one restore and cannot move the focus
    // of a later page.
    menus.SetPendingMenuName(String());
    return true;
}
