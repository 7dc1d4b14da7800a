// Container focus: the focus path through nested containers, focus travel in key order, and key routing.
#include "ui/UIContainer.h"

#include "ui/UICoords.h"
#include "ui/UIInput.h"

// Keeps the focus path: each container stores in focusedKey the key of its child on the path, or
// -1 for none. TakeFocus flags an item and notifies it, and a notified container passes focus down
// to its first focusable child. OnChildFocused runs the other way and records a new path from a
// child upward. FocusNext steps through the keys and hands over to the parent when its own run
// out. Keys and characters then travel down the same path.
void CUIContainer::TakeFocus(CUIItem* child, bool scroll) {
    if (child->focused) {
        return;
    }
    child->focused = true;
    if (child->parent && child->IsControl() && scroll) {
        child->parent->ScrollIntoView(child->position, child->size, true, true);
    }
    child->NotifyFocusGained(scroll);
}

bool CUIContainer::CanFocus() {
    for (TTreeIterator<TKeyMap> it(keyOrder); !it.IsEnd(); it.Advance()) {
        if (it->value->CanFocus()) {
            return true;
        }
    }
    return false;
}

void CUIContainer::NotifyFocusGained(bool scroll) {
    CUIItem::NotifyFocusGained(scroll);
    if (focusedKey != -1) {
        return;  // a remembered path below stays as it is
    }
    for (TTreeIterator<TKeyMap> it(keyOrder); !it.IsEnd(); it.Advance()) {
        const Ptr<CUIItem> child = it->value;
        if (child->CanFocus()) {
            focusedKey = it->key;
            TakeFocus(child.Get(), scroll);
            return;
        }
    }
}

void CUIContainer::NotifyFocusLost() {
    CUIItem::NotifyFocusLost();
    if (focusedKey != -1) {
        const Ptr<CUIItem> child = GetChildByKey(focusedKey);
        // The key is cleared before the child is told, so a call back into this container already
        // finds no path.
        focusedKey = -1;
        if (child) {
            child->SetFocused(false, true);
        }
    }
}

bool CUIContainer::FocusNext(const Ptr<CUIItem>& from, bool forward, int axis) {
    const Ptr<CUIItem> self(this);
    if (from) {
        from->SetFocused(false, true);
    }
    if ((axis == 2 && ConsumeHorizontalFocusMove(forward)) || (axis == 1 && ConsumeVerticalFocusMove(forward))) {
        SetFocused(false, true);
        return true;
    }
    // Walk from the first key (or the first one past the focused key) in the chosen direction.
    TKeyMap& order = forward ? keyOrder : keyOrderReversed;
    const bool fromStart = focusedKey == -1;
    // keyOrderReversed holds negated keys, so both directions walk upward from startKey. With keys
    // 0, 1 and 1024 and focus on 1, forward passes over 0 and 1 and tries 1024; backward sees
    // -1024, -1, 0, passes over the first two and tries 0.
    const int32_t startKey = forward ? focusedKey : -focusedKey;
    bool skippedStart = false;
    for (TTreeIterator<TKeyMap> it(order); !it.IsEnd(); it.Advance()) {
        if (!fromStart) {
            if (it->key < startKey) {
                continue;
            }
            if (!skippedStart) {
                skippedStart = true;
                continue;
            }
        }
        const Ptr<CUIItem> child = it->value;
        if (forward) {
            if (child->CanFocus()) {
                focusedKey = it->key;
                TakeFocus(child.Get(), true);
                return true;
            }
        } else if (child->FocusLast(true)) {
            // FocusLast has already set the path below, so only this container's own key is left
            // to store.
            focusedKey = -it->key;
            return true;
        }
    }
    focusedKey = -1;
    if (parent) {
        return parent->FocusNext(self, forward, axis);
    }
    // At the root the walk wraps: with focusedKey back at -1, TakeFocus leads to the first
    // focusable child, in either direction, unless the root is still flagged focused.
    if (CanFocus()) {
        TakeFocus(this, true);
        return true;
    }
    return false;
}

bool CUIContainer::FocusLast(bool) {
    for (TTreeIterator<TKeyMap> it(keyOrderReversed); !it.IsEnd(); it.Advance()) {
        const Ptr<CUIItem> child = it->value;
        if (child->FocusLast(true)) {
            focusedKey = -it->key;
            return true;
        }
    }
    return false;
}

void CUIContainer::OnChildFocused(const Ptr<CUIItem>& child, bool scroll) {
    const Ptr<CUIItem> self(this);
    const CChildInfo* info = childInfos.FindValue(child);
    if (info && info->key != focusedKey) {
        // Copied out because info points into childInfos, and unfocusing the previous child runs
        // other code.
        const int32_t newKey = info->key;
        if (focusedKey != -1) {
            if (const Ptr<CUIItem> previous = GetChildByKey(focusedKey)) {
                previous->SetFocused(false, true);
            }
        }
        // Set before SetFocused, so that NotifyFocusGained meets a key and does not pick the first
        // child instead.
        focusedKey = newKey;
        if (!focused) {
            SetFocused(true, scroll);
        }
        if (parent) {
            parent->OnChildFocused(self, scroll);
        }
    } else if (parent && !parent->focused) {
        parent->OnChildFocused(self, scroll);
    }
}

Ptr<CUIItem> CUIContainer::GetFocusedItem() {
    if (focusedKey == -1) {
        return Ptr<CUIItem>();
    }
    const Ptr<CUIItem> child = GetChildByKey(focusedKey);
    if (!child) {
        return Ptr<CUIItem>();
    }
    return child->IsControl() ? child : child->GetFocusedItem();
}

bool CUIContainer::OnKey(int key, bool pressed) {
    // Scroll keys come before the readOnly test, so a read-only container still scrolls by key;
    // OnChar tests readOnly first.
    if (HandleScrollKey(key, pressed)) {
        return true;
    }
    if (readOnly || focusedKey == -1) {
        return false;
    }
    const Ptr<CUIItem> child = GetChildByKey(focusedKey);
    if (!child) {
        return false;
    }
    if (key == kUIKeyMouseDoubleClick) {
        // A double click belongs to the focused child only while the pointer is over it.
        const CChildInfo* info = childInfos.FindValue(child);
        const Vec2 corner = GetChildScreenPosition(child);
        if (!info || !IsPointInRect(corner, info->itemSize, GetUIMousePosition())) {
            return false;
        }
    }
    return child->OnKey(key, pressed);
}

bool CUIContainer::OnChar(int character) {
    if (readOnly) {
        return false;
    }
    if (HandleScrollKey(character, true)) {
        return true;
    }
    if (focusedKey == -1) {
        return false;
    }
    const Ptr<CUIItem> child = GetChildByKey(focusedKey);
    return child ? child->OnChar(character) : false;
}
