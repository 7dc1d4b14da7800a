// The UI item: tree links, layout counters, focus, observers, skin access and the release list.
#include "ui/UIItem.h"

#include <cmath>

#include "console/CVarTable.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindow.h"
#include "ui/UIWindowSkin.h"

namespace UIItemLocal {

// Keeps UI items in a tree of counted links and tracks which of them need layout, hold the focus
// or are watched. Parent and child hold references to each other, so letting go of outside
// pointers does not free a tree: Detach has to cut the links, directly or through ClearContent and
// the release list. A change raises changeCounter up to the root, and UpdateLayout and Arrange
// each compare it with a stamp of their own. Focus and scroll requests climb the parent links.
// Serials start at 1 because the set order ranks a null pointer as 0.
uint32_t g_nextSerial = 1;
int32_t g_liveItems = 0;

// Built on the first call, so the list exists whoever asks for it first.
TUIItemSet& ReleaseList() {
    static TUIItemSet s_list;
    return s_list;
}

template <typename T>
bool RemovePointer(TDynArray<T*, TaggedAllocator<MEMTAG_DYNARRAY>>& array, T* pointer) {
    return array.Remove(pointer);
}

template <typename T>
bool ContainsPointer(const TDynArray<T*, TaggedAllocator<MEMTAG_DYNARRAY>>& array, const T* pointer) {
    for (const T* entry : array) {
        if (entry == pointer) {
            return true;
        }
    }
    return false;
}

}  // namespace UIItemLocal

// --- Observer ---

CUIItemObserver::~CUIItemObserver() {
    // Each removal shrinks our list through RemoveObserver.
    while (!m_observedItems.IsEmpty()) {
        m_observedItems[m_observedItems.Count() - 1]->RemoveObserver(this);
    }
}

void CUIItemObserver::OnItemChanged(const Ptr<CUIItem>&) {}
void CUIItemObserver::OnItemFocused(const Ptr<CUIItem>&) {}
void CUIItemObserver::OnItemUnfocused(const Ptr<CUIItem>&) {}
void CUIItemObserver::OnItemMouseButton(const Ptr<CUIItem>&, Vec2, bool) {}
void CUIItemObserver::OnItemActivated(const Ptr<CUIItem>&) {}
void CUIItemObserver::OnItemChar(const Ptr<CUIItem>&, int) {}
void CUIItemObserver::OnItemKey(const Ptr<CUIItem>&, int, bool) {}
void CUIItemObserver::OnItemRowToggled(const Ptr<CUIItem>&, int, bool) {}
void CUIItemObserver::OnItemNotify(const Ptr<CUIItem>&, int) {}

// --- Item ---

CUIItem::CUIItem() : serial(UIItemLocal::g_nextSerial++) { ++UIItemLocal::g_liveItems; }

CUIItem::~CUIItem() {
    while (!observers.IsEmpty()) {
        // This also takes the item out of the observer's own list; otherwise the observer's
        // destructor would later call into a freed item.
        RemoveObserver(observers[observers.Count() - 1]);
    }
    children.Clear();
    parent.Release();
    --UIItemLocal::g_liveItems;
}

int32_t CUIItem::GetLiveItemCount() { return UIItemLocal::g_liveItems; }

void CUIItem::ClearContent() { Detach(); }

// The counter starts at 1 and the stamp at 0, so a new item measures on its first call. With
// counter 5 and stamp 4 the call returns true once, then false until the counter moves again.
bool CUIItem::UpdateLayout() {
    if (layoutStamp == changeCounter) {
        return false;
    }
    layoutStamp = changeCounter;
    return true;
}

// Has its own stamp, so a measure that has already caught up with the counter does not hide the
// change from this pass.
bool CUIItem::Arrange(const Vec2& available) {
    if (arrangeStamp == changeCounter && available.x == availableSize.x && available.y == availableSize.y) {
        return false;
    }
    arrangeStamp = changeCounter;
    availableSize = available;
    return true;
}

void CUIItem::Draw(float x, float y, float width, float height, const Rect16*) {
    drawX = x;
    drawY = y;
    drawWidth = width;
    drawHeight = height;
}

bool CUIItem::FocusNext(const Ptr<CUIItem>&, bool, int) { return false; }
bool CUIItem::ConsumeHorizontalFocusMove(bool) { return false; }
bool CUIItem::ConsumeVerticalFocusMove(bool) { return false; }
bool CUIItem::OnChar(int) { return false; }
bool CUIItem::OnKey(int, bool) { return false; }
bool CUIItem::OnMouseButton(Vec2, bool) { return false; }
bool CUIItem::OnMouseMove(Vec2, Vec2) { return false; }
void CUIItem::OnMouseEnter(Vec2) {}

void CUIItem::NotifyFocusGained(bool) {
    // The counted pointer keeps the item alive if an observer drops the last other reference
    // during the calls.
    const Ptr<CUIItem> self(this);
    // The count is read again each round: an observer may unregister (or die) during the call.
    for (uint32_t i = 0; i < observers.Count(); ++i) {
        observers[i]->OnItemFocused(self);
    }
}

void CUIItem::NotifyFocusLost() {
    const Ptr<CUIItem> self(this);
    for (uint32_t i = 0; i < observers.Count(); ++i) {
        observers[i]->OnItemUnfocused(self);
    }
}

bool CUIItem::IsWindowActive() { return parent ? parent->IsWindowActive() : false; }

Ptr<CUIWindow> CUIItem::GetWindow() { return Ptr<CUIWindow>(WindowOf()); }

// An item outside a window counts as inactive, since IsWindowActive ends in false without a
// parent, so it takes the default skin's opacity.
Color CUIItem::ApplyWindowOpacity(Color colour) {
    return IsWindowActive() ? colour : Color::MultiplyAlpha(colour, GetSkinOpacity());
}

// Each default step swaps in the item's own rectangle, so a container further up is asked to show
// its direct child, not the item that started the request.
void CUIItem::ScrollIntoView(const Vec2&, const Vec2&, bool horizontal, bool vertical) {
    if (parent) {
        parent->ScrollIntoView(position, size, horizontal, vertical);
    }
}

void CUIItem::OnChildFocused(const Ptr<CUIItem>&, bool) {}

// An item that already holds the focus succeeds without scrolling or telling its observers again.
// Unlike Focus, this does not call the parent's OnChildFocused or activate the window.
bool CUIItem::FocusLast(bool scroll) {
    if (!CanFocus()) {
        return false;
    }
    if (!focused) {
        focused = true;
        if (parent && IsControl() && scroll) {
            parent->ScrollIntoView(position, size, true, true);
        }
        NotifyFocusGained(scroll);
    }
    return true;
}

Ptr<CUIItem> CUIItem::GetFocusedItem() { return Ptr<CUIItem>(); }

Vec2 CUIItem::GetChildScreenPosition(const Ptr<CUIItem>&) { return {0.0f, 0.0f}; }

bool CUIItem::HandleScrollKey(int key, bool pressed) { return parent ? parent->HandleScrollKey(key, pressed) : false; }

void CUIItem::Invalidate(bool valid) {
    for (CUIItem* item = this; item; item = item->parent.Get()) {
        ++item->changeCounter;
        item->layoutValid = valid;
    }
}

// After this alone, an ancestor that was up to date still gets false from UpdateLayout; Invalidate
// is the call that reaches upward.
void CUIItem::InvalidateTree(bool valid) {
    ++changeCounter;
    layoutValid = valid;
    for (TTreeIterator<TUIItemSet> it(children); !it.IsEnd(); it.Advance()) {
        (*it)->InvalidateTree(valid);
    }
}

bool CUIItem::SetReadOnly(bool value) {
    if (readOnly == value) {
        return false;
    }
    readOnly = value;
    OnReadOnlyChanged();
    return true;
}

void CUIItem::SetParentItem(const Ptr<CUIItem>& newParent) {
    // The old parent's set may hold the last counted link to this item; self keeps it alive until
    // it has joined the new set.
    const Ptr<CUIItem> self(this);
    const Ptr<CUIItem> keep(newParent);  // the argument may be our own parent link
    if (parent) {
        parent->children.Remove(self);
    }
    if (parent.Get() != keep.Get()) {
        parent = keep;
    }
    if (keep) {
        keep->children.FindOrInsert(self);
    }
}

void CUIItem::Detach() {
    if (detached) {
        return;
    }
    // Set before any link is cut, so a call that comes back in while references drop returns at
    // once.
    detached = true;
    const Ptr<CUIItem> self(this);
    if (parent) {
        parent->children.Remove(self);
    }
    parent.Release();
    // Only this item's links are cut. A child that is held elsewhere, or has children whose parent
    // links hold it, lives on and keeps its link to this item until it is detached itself.
    children.Clear();
}

void CUIItem::AddObserver(CUIItemObserver* observer) {
    if (!observer || UIItemLocal::ContainsPointer(observers, observer)) {
        return;
    }
    if (!observers.Add(observer)) {
        return;
    }
    // Reached only once our own list has taken the entry, so a failed Add leaves the observer's
    // list untouched.
    observer->m_observedItems.Add(this);
    OnObserverAdded();
}

void CUIItem::RemoveObserver(CUIItemObserver* observer) {
    // Our list decides: an observer that is not in it is never dereferenced.
    if (UIItemLocal::RemovePointer(observers, observer)) {
        UIItemLocal::RemovePointer(observer->m_observedItems, this);
    }
}

bool CUIItem::SetFocused(bool focus, bool scroll) {
    // An item that can no longer take the focus may still drop one it holds: with CanFocus false
    // and focused true, a call with focus false goes on.
    if (!CanFocus() && (focus || !focused)) {
        return false;
    }
    if (focused == focus) {
        return true;
    }
    focused = focus;
    if (focus) {
        if (parent && IsControl() && scroll) {
            parent->ScrollIntoView(position, size, true, true);
        }
        NotifyFocusGained(scroll);
    } else {
        NotifyFocusLost();
        // The window is looked up after the observers ran, so it is the one the item sits in once
        // they are done.
        if (const Ptr<CUIWindow> window = GetWindow()) {
            window->OnItemFocusLost(this);
        }
    }
    return true;
}

void CUIItem::Focus() {
    const Ptr<CUIWindow> window = GetWindow();
    // A window asked to focus itself is only activated; the focused flag and the parent are left
    // alone.
    if (window && static_cast<CUIItem*>(window.Get()) == this) {
        window->SetActive(true, true);
        return;
    }
    if (CanFocus() && !focused) {
        focused = true;
        if (parent && IsControl()) {
            parent->ScrollIntoView(position, size, true, true);
        }
        NotifyFocusGained(true);
    }
    // This and the activation below run even when the item already had the focus or cannot take
    // it, so a repeated Focus still brings its window forward.
    if (parent) {
        parent->OnChildFocused(Ptr<CUIItem>(this), true);
    }
    if (window) {
        window->SetActive(true, true);
    }
}

Ptr<CUIWindowSkin> CUIItem::GetSkin() { return Ptr<CUIWindowSkin>(SkinInUse()); }

// A window whose skin is null gives null, not the default skin, which is why the getters below
// test the result.
CUIWindowSkin* CUIItem::SkinInUse() {
    if (CUIWindow* window = WindowOf()) {
        return window->skin.Get();
    }
    return GetUIFormsManager().DefaultSkinInUse();
}

// The skin's values are read through an uncounted pointer: every control asks several of them each drawn
// frame, and each counted copy of the window and its skin took the reference lock twice.
const String& CUIItem::GetFontName() {
    // The method returns a reference, so the empty name has to outlive the call.
    static const String s_noFont;
    const CUIWindowSkin* skin = SkinInUse();
    return skin ? skin->fontName : s_noFont;
}

float CUIItem::GetSkinOpacity() {
    const CUIWindowSkin* skin = SkinInUse();
    return skin ? skin->inactiveOpacity : 1.0f;
}

uint32_t CUIItem::GetSkinValue(const String& key) {
    CUIWindowSkin* skin = SkinInUse();
    return skin ? skin->GetValue(key) : 0;
}

void CUIItem::AddToReleaseList(const Ptr<CUIItem>& item) {
    if (item) {
        // An item queued twice is held, and later cleared, once.
        UIItemLocal::ReleaseList().FindOrInsert(item);
    }
}

uint32_t CUIItem::GetReleaseListCount() { return UIItemLocal::ReleaseList().Count(); }

void CUIItem::FlushReleaseList() {
    TUIItemSet& list = UIItemLocal::ReleaseList();
    if (list.IsEmpty()) {
        return;
    }
    for (TTreeIterator<TUIItemSet> it(list); !it.IsEnd(); it.Advance()) {
        // A counted copy, not a reference into the set: Remove drops the set's entry while the
        // item is still in use. The item may die when this copy goes at the end of the round.
        const Ptr<CUIItem> item = *it;
        item->ClearContent();
        list.Remove(item);
    }
}

void CUIItem::DrawDebugFrame(float x, float y, float width, float height, const Rect16*) {
    if (d_ui_forms.GetInt() == 0) {
        return;
    }
    const bool control = IsControl();
    const float inset = control ? 2.0f : 0.0f;
    IDraw2D& draw = GetDraw2D();
    const float screenHeight = float(draw.GetScreenHeight());
    // The draw calls measure y from the bottom, so it is flipped here. A control at (10, 20), 100
    // by 30, on a screen 1080 high gives the corners (12, 1058) and (108, 1032).
    const Vec2 topLeft{std::floor(x + inset), screenHeight - std::floor(y + inset)};
    const Vec2 bottomRight{std::floor(x + width - inset), screenHeight - std::floor(y + height - inset)};
    const uint32_t colour = control ? 0xFF00FF00u : 0xFF00FFFFu;
    draw.DrawRectOutline2D(topLeft, bottomRight, colour, colour, colour, colour, kDraw2DDefaultList);
}
