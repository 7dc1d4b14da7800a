// CUIItem, the base of every UI element, its observer interface and the release list.
#pragma once

// Items form a tree: each holds a counted link to its parent and a set of its children (both dropped by
// Detach, which breaks the cycle). Items are only ever held through Ptr; the last release destroys one.
// Layout runs in two passes driven by the change counter: UpdateLayout measures (true when something
// changed since the last measure), Arrange distributes a size (true when the size or the item changed).
// Invalidate raises the counter of the item and every ancestor, so a change anywhere re-lays the window.
//
// Child sets and the release list order their items by creation serial, so walks are the same in every run.
// Observers are not owned; an observer that is destroyed unregisters itself from every item, and an item
// that is destroyed unregisters itself from its observers, so no observer is called after either dies.
// Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/RefCountedObject.h"
#include "core/String.h"
#include "core/Vec.h"
#include "render/scene/Draw2D.h"
#include "ui/UIColor.h"

class CUIItem;
class CUIWindow;
class CUIWindowSkin;

// Sets of items order by the items' creation serials (null first).
template <>
struct TKeyOrder<Ptr<CUIItem, PtrGuardianMultiThreadsSafe>, void> {
    static int Compare(const Ptr<CUIItem>& key, const Ptr<CUIItem>& nodeKey);
};

using TUIItemSet = TSet<Ptr<CUIItem>, TaggedAllocator<MEMTAG_SET>>;

// What an item reports to the code that watches it. Every default does nothing.
class CUIItemObserver {
public:
    CUIItemObserver() = default;
    CUIItemObserver(const CUIItemObserver&) = delete;
    CUIItemObserver& operator=(const CUIItemObserver&) = delete;
    // Unregisters from every item that still lists this observer.
    virtual ~CUIItemObserver();

    virtual void OnItemChanged(const Ptr<CUIItem>& item);
    virtual void OnItemFocused(const Ptr<CUIItem>& item);
    virtual void OnItemUnfocused(const Ptr<CUIItem>& item);
    virtual void OnItemMouseButton(const Ptr<CUIItem>& item, Vec2 position, bool pressed);
    virtual void OnItemActivated(const Ptr<CUIItem>& item);
    virtual void OnItemChar(const Ptr<CUIItem>& item, int character);
    virtual void OnItemKey(const Ptr<CUIItem>& item, int key, bool pressed);
    virtual void OnItemRowToggled(const Ptr<CUIItem>& item, int rowId, bool state);
    // No sender in the toolkit; kept for pages that want a private signal.
    virtual void OnItemNotify(const Ptr<CUIItem>& item, int value);

private:
    friend class CUIItem;
    TDynArray<CUIItem*, TaggedAllocator<MEMTAG_DYNARRAY>> m_observedItems;
};

class CUIItem : public virtual CRefCountedObject {
public:
    CUIItem();
    ~CUIItem() override;
    CUIItem(const CUIItem&) = delete;
    CUIItem& operator=(const CUIItem&) = delete;

    // --- CRefCountedObject ---
    // Detach.
    void ClearContent() override;
    const char* GetClassName() const override { return "CUIItem"; }

    // --- The item's virtual operations (defaults as described; "asks the parent" passes the call up). ---
    virtual void OnObserverAdded() {}
    virtual void OnReadOnlyChanged() {}
    // False when nothing changed since the last measure; classes recompute their sizes on true.
    virtual bool UpdateLayout();
    // False when nothing changed and the size is the one last given.
    virtual bool Arrange(const Vec2& available);
    virtual void SetName(const String& newName) { name = newName; }
    virtual bool IsSlider() { return false; }
    // Records the screen rectangle; classes draw themselves inside the clip (may be null).
    virtual void Draw(float x, float y, float width, float height, const Rect16* clip);
    virtual void DrawDebugFrame(float x, float y, float width, float height, const Rect16* clip);
    // axis: 0 tab order, 1 vertical, 2 horizontal.
    virtual bool FocusNext(const Ptr<CUIItem>& from, bool forward, int axis);
    virtual bool ConsumeHorizontalFocusMove(bool forward);
    virtual bool ConsumeVerticalFocusMove(bool forward);
    virtual bool OnChar(int character);
    virtual bool OnKey(int key, bool pressed);
    virtual bool OnMouseButton(Vec2 position, bool pressed);
    virtual bool OnMouseMove(Vec2 position, Vec2 offsetFromPress);
    virtual void OnMouseEnter(Vec2 position);
    virtual void OnMouseLeave() {}
    // Tells every observer.
    virtual void NotifyFocusGained(bool scroll);
    virtual void NotifyFocusLost();
    virtual bool IsControl() = 0;
    virtual bool IsWindowActive();
    Ptr<CUIWindow> GetWindow();
    // The window the item sits in, uncounted: for questions answered within the call (the skin's values).
    virtual CUIWindow* WindowOf() { return parent ? parent->WindowOf() : nullptr; }
    // The colour as is in an active window, else faded by the skin's opacity.
    virtual Color ApplyWindowOpacity(Color colour);
    // Asks the parent to show the item's own rectangle (the given one is for containers).
    virtual void ScrollIntoView(const Vec2& rectPosition, const Vec2& rectSize, bool horizontal, bool vertical);
    virtual void OnChildFocused(const Ptr<CUIItem>& child, bool scroll);
    virtual bool CanFocus() { return true; }
    virtual bool FocusLast(bool scroll);
    virtual Ptr<CUIItem> GetFocusedItem();
    virtual Vec2 GetChildScreenPosition(const Ptr<CUIItem>& child);
    virtual bool HandleScrollKey(int key, bool pressed);

    // --- Tree and layout ---
    // Adds 1 to the change counter and stores valid in the layout-valid flag, here and on every ancestor.
    void Invalidate(bool valid);
    // The same here and on every descendant, depth first; ancestors untouched.
    void InvalidateTree(bool valid);
    // False when the flag already has that value; otherwise stores it and calls OnReadOnlyChanged.
    bool SetReadOnly(bool readOnly);
    // Leaves the old parent's children, takes the new parent and joins its children (when not empty).
    void SetParentItem(const Ptr<CUIItem>& newParent);
    Ptr<CUIItem> GetParent() const { return parent; }
    // Runs once: leaves the parent, drops the parent link and the children.
    void Detach();

    // --- Observers ---
    // A second registration changes nothing.
    void AddObserver(CUIItemObserver* observer);
    void RemoveObserver(CUIItemObserver* observer);

    // --- Focus ---
    // Focus inside the window, without activating it. False when the item cannot take the focus (or cannot
    // and does not hold it, for a drop).
    bool SetFocused(bool focus, bool scroll);
    // Focus with activation: tells the parent chain and activates the window.
    void Focus();

    // --- Skin ---
    // The window's skin, or the default skin outside a window.
    Ptr<CUIWindowSkin> GetSkin();
    // The skin's font name, held by the skin (empty without one): read it before anything changes the skin.
    const String& GetFontName();
    float GetSkinOpacity();
    // A key the skin does not hold is added with 0.
    uint32_t GetSkinValue(const String& key);
    // The skin GetSkin answers, uncounted: the window (or the forms manager) keeps it through the call.
    CUIWindowSkin* SkinInUse();

    // --- The release list: items cleared and released at the next safe point of the frame. ---
    static void AddToReleaseList(const Ptr<CUIItem>& item);
    static uint32_t GetReleaseListCount();
    // Clears every queued item (its ClearContent) and drops the list's reference, in serial order.
    static void FlushReleaseList();

    // Items alive now; tests compare it before and after a tree's life.
    static int32_t GetLiveItemCount();

    Ptr<CUIItem> parent;
    TUIItemSet children;
    uint32_t changeCounter = 1;
    bool layoutValid = false;
    uint32_t arrangeStamp = 0;
    uint32_t layoutStamp = 0;
    bool focused = false;
    Vec2 position{0.0f, 0.0f};
    Vec2 size{0.0f, 0.0f};
    float drawX = 0.0f;
    float drawY = 0.0f;
    float drawWidth = 0.0f;
    float drawHeight = 0.0f;
    Vec2 availableSize{-1.0f, -1.0f};
    String name;
    int32_t id = -1;
    bool detached = false;
    Vec2 preferredSize{-1.0f, -1.0f};
    Vec2 minimumSize{-1.0f, -1.0f};
    Vec2 maximumSize{-1.0f, -1.0f};
    bool readOnly = false;
    // Cleared: a grid keeps the item in its cell but draws neither it nor the cell's caption.
    bool itemVisible = true;
    TDynArray<CUIItemObserver*, TaggedAllocator<MEMTAG_DYNARRAY>> observers;
    // Creation order, unique for the run.
    const uint32_t serial;
};

inline int TKeyOrder<Ptr<CUIItem, PtrGuardianMultiThreadsSafe>, void>::Compare(const Ptr<CUIItem>& key,
                                                                               const Ptr<CUIItem>& nodeKey) {
    const uint32_t a = key ? key->serial : 0;
    const uint32_t b = nodeKey ? nodeKey->serial : 0;
    return a < b ? -1 : a > b ? 1 : 0;
}
