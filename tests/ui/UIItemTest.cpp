// Tests of the UI item: layout counters, read-only, observers, focus, detaching and the release list.
#include <gtest/gtest.h>

#include "render/scene/Draw2DRecorder.h"
#include "ui/UIFormsManager.h"
#include "ui/UIItem.h"
#include "ui/UIWindow.h"

namespace UIItemTestLocal {

// An item whose rules can be switched and whose hooks leave a trace. IsControl() and CanFocus()
// answer from plain fields, so a test can change them halfway through. OnReadOnlyChanged(),
// OnObserverAdded() and OnChildFocused() only record the call, whereas ScrollIntoView() and
// ClearContent() count it and then run the CUIItem version, so the normal behaviour still takes
// place.
class CTestItem : public CUIItem {
public:
    bool IsControl() override { return control; }
    bool CanFocus() override { return canFocus; }
    void OnReadOnlyChanged() override { ++readOnlyCalls; }
    void OnObserverAdded() override { ++observerAddedCalls; }
    void ScrollIntoView(const Vec2& p, const Vec2& s, bool h, bool v) override {
        ++scrollRequests;
        CUIItem::ScrollIntoView(p, s, h, v);
    }
    void OnChildFocused(const Ptr<CUIItem>& child, bool) override { lastFocusedChild = child.Get(); }
    void ClearContent() override {
        ++clearCalls;
        CUIItem::ClearContent();
    }

    bool control = true;
    bool canFocus = true;
    int readOnlyCalls = 0;
    int observerAddedCalls = 0;
    int scrollRequests = 0;
    int clearCalls = 0;
    // A raw pointer used for comparison only; it holds no reference and so cannot keep a child
    // alive or disturb the live item count.
    CUIItem* lastFocusedChild = nullptr;
};

// Counts focus notifications without looking at the item, so it tells how many arrived but not
// from whom.
class CCountingObserver : public CUIItemObserver {
public:
    void OnItemFocused(const Ptr<CUIItem>&) override { ++focused; }
    void OnItemUnfocused(const Ptr<CUIItem>&) override { ++unfocused; }
    int focused = 0;
    int unfocused = 0;
};

// Besides setting up the manager, this fixture checks each test for leaked items by comparing the
// live item count before and after.
class UIItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetUIFormsManager().Init();
        // Read after Init(), so items the manager may create there belong to the baseline.
        liveAtStart = CUIItem::GetLiveItemCount();
    }
    void TearDown() override {
        // Queued items are held by the release list, so it must be emptied before the count is
        // compared.
        CUIItem::FlushReleaseList();
        EXPECT_EQ(CUIItem::GetLiveItemCount(), liveAtStart);
    }
    // A chain root -> middle -> leaf; the caller detaches it.
    static void MakeChain(Ptr<CTestItem>& root, Ptr<CTestItem>& middle, Ptr<CTestItem>& leaf) {
        root = new CTestItem();
        middle = new CTestItem();
        leaf = new CTestItem();
        middle->SetParentItem(root);
        leaf->SetParentItem(middle);
    }
    // Parent and child refer to each other through Ptr, so letting the local pointers go does not
    // free a linked chain. Tests that build one must detach its items, or the count in TearDown()
    // will not match.
    static void DetachAll(std::initializer_list<CUIItem*> items) {
        for (CUIItem* item : items) {
            item->Detach();
        }
    }

    // The recorder must stay declared before the scope: the scope is built from it, and members
    // are destroyed in reverse order, so the scope goes first.
    CDraw2DRecorder recorder;
    CDraw2DRecorder::CScope scope{recorder};
    int32_t liveAtStart = 0;
};

TEST_F(UIItemTest, DefaultsAfterConstruction) {
    Ptr<CTestItem> item(new CTestItem());
    EXPECT_FALSE(item->parent);
    EXPECT_EQ(item->children.Count(), 0u);
    // The counter starts at 1 while layoutValid is false, so a new item counts as changed and its
    // first layout pass has work to do.
    EXPECT_EQ(item->changeCounter, 1u);
    EXPECT_FALSE(item->layoutValid);
    EXPECT_EQ(item->id, -1);
    EXPECT_EQ(item->availableSize.x, -1.0f);
    EXPECT_EQ(item->preferredSize.y, -1.0f);
    EXPECT_EQ(item->maximumSize.x, -1.0f);
    EXPECT_FALSE(item->focused);
    EXPECT_FALSE(item->readOnly);
    // The base name comes back because CTestItem does not override GetClassName().
    EXPECT_STREQ(item->GetClassName(), "CUIItem");
    // An item outside a window has to answer these calls with false or an empty pointer.
    EXPECT_FALSE(item->IsWindowActive());
    EXPECT_FALSE(item->GetWindow());
    EXPECT_FALSE(item->HandleScrollKey(142, true));
}

TEST_F(UIItemTest, InvalidateClimbsAndInvalidateTreeDescends) {
    Ptr<CTestItem> root, middle, leaf;
    MakeChain(root, middle, leaf);
    // These calls settle root and middle, so the changes seen below come from the leaf's
    // Invalidate() alone.
    root->UpdateLayout();
    middle->UpdateLayout();
    EXPECT_FALSE(root->UpdateLayout());

    leaf->Invalidate(false);
    EXPECT_TRUE(root->UpdateLayout());
    EXPECT_FALSE(root->UpdateLayout());
    // Each item tracks its own change: updating root twice has not used up the one waiting in
    // middle.
    EXPECT_TRUE(middle->UpdateLayout());

    const uint32_t rootCounter = root->changeCounter;
    const uint32_t leafCounter = leaf->changeCounter;
    // This direction goes down only, so root keeps its counter while the leaf's rises by exactly
    // one.
    middle->InvalidateTree(true);
    EXPECT_EQ(root->changeCounter, rootCounter);
    EXPECT_EQ(leaf->changeCounter, leafCounter + 1);
    EXPECT_TRUE(leaf->layoutValid);
    DetachAll({leaf.Get(), middle.Get(), root.Get()});
}

TEST_F(UIItemTest, ArrangeRecomputesOnlyForChangeOrNewSize) {
    Ptr<CTestItem> item(new CTestItem());
    EXPECT_TRUE(item->Arrange({100.0f, 50.0f}));
    EXPECT_FALSE(item->Arrange({100.0f, 50.0f}));
    EXPECT_TRUE(item->Arrange({120.0f, 50.0f}));
    // The size stays 120 x 50 in the next call, so its true result comes from the invalidation
    // alone.
    item->Invalidate(false);
    EXPECT_TRUE(item->Arrange({120.0f, 50.0f}));
    EXPECT_EQ(item->availableSize.x, 120.0f);
}

TEST_F(UIItemTest, ReadOnlyHookRunsOncePerChange) {
    Ptr<CTestItem> item(new CTestItem());
    EXPECT_TRUE(item->SetReadOnly(true));
    EXPECT_FALSE(item->SetReadOnly(true));
    EXPECT_EQ(item->readOnlyCalls, 1);
}

TEST_F(UIItemTest, ObserversRegisterOnceAndHearFocus) {
    Ptr<CTestItem> item(new CTestItem());
    CCountingObserver observer;
    item->AddObserver(&observer);
    item->AddObserver(&observer);
    EXPECT_EQ(item->observers.Count(), 1u);
    EXPECT_EQ(item->observerAddedCalls, 1);

    EXPECT_TRUE(item->SetFocused(true, false));
    // The repeat returns true although nothing changes, unlike SetReadOnly(), which returns false
    // for a repeat. The observer must still hear of it only once.
    EXPECT_TRUE(item->SetFocused(true, false));
    EXPECT_TRUE(item->SetFocused(false, false));
    EXPECT_EQ(observer.focused, 1);
    EXPECT_EQ(observer.unfocused, 1);
}

TEST_F(UIItemTest, ObserverAndItemMayDieInEitherOrder) {
    Ptr<CTestItem> item(new CTestItem());
    {
        // This observer dies at the closing brace, and its destructor has to take it out of the
        // item's list.
        CCountingObserver shortLived;
        item->AddObserver(&shortLived);
    }
    EXPECT_EQ(item->observers.Count(), 0u);
    item->SetFocused(true, false);  // would reach the dead observer otherwise

    CCountingObserver longLived;
    {
        // The opposite order: the item's only reference ends with this block while the observer
        // lives on.
        Ptr<CTestItem> other(new CTestItem());
        other->AddObserver(&longLived);
    }
    // longLived's destructor must not touch the destroyed item (checked by the sanitizer build).
}

TEST_F(UIItemTest, FocusRulesForItemsThatCannotFocus) {
    Ptr<CTestItem> item(new CTestItem());
    CCountingObserver observer;
    item->AddObserver(&observer);
    item->canFocus = false;
    EXPECT_FALSE(item->SetFocused(false, false));  // not focused: nothing to drop
    EXPECT_FALSE(item->SetFocused(true, false));
    // Set directly because SetFocused(true) would be refused. Dropping the focus must still work
    // and notify observers, or the item would stay focused for good.
    item->focused = true;  // took it while it still could
    EXPECT_TRUE(item->SetFocused(false, false));
    EXPECT_FALSE(item->focused);
    EXPECT_EQ(observer.unfocused, 1);
    EXPECT_FALSE(item->FocusLast(true));
}

TEST_F(UIItemTest, FocusAsksParentToScrollAndRecordsChild) {
    Ptr<CTestItem> parent(new CTestItem());
    Ptr<CTestItem> child(new CTestItem());
    child->SetParentItem(parent);
    child->SetFocused(true, false);
    EXPECT_EQ(parent->scrollRequests, 0);  // no scroll asked
    // The focus is dropped first so that the next call is a real change; its second argument then
    // asks the parent to scroll.
    child->SetFocused(false, false);
    child->SetFocused(true, true);
    EXPECT_EQ(parent->scrollRequests, 1);

    Ptr<CTestItem> other(new CTestItem());
    other->SetParentItem(parent);
    other->Focus();
    EXPECT_TRUE(other->focused);
    EXPECT_EQ(parent->lastFocusedChild, other.Get());
    DetachAll({child.Get(), other.Get(), parent.Get()});
}

TEST_F(UIItemTest, WindowDropsForgottenFocusAndAnswersActivity) {
    Ptr<CUIContainer> client(new CUIContainer());
    Ptr<CUIWindow> window(new CUIWindow(uint32_t(-1), client, String()));
    Ptr<CTestItem> item(new CTestItem());
    item->SetParentItem(window);
    EXPECT_EQ(item->GetWindow().Get(), window.Get());
    EXPECT_FALSE(item->IsWindowActive());
    item->Focus();
    EXPECT_TRUE(item->IsWindowActive());
    // Set by hand here; once the item loses the focus, the window must not keep it as the one to
    // return to.
    window->rememberedFocus = item;
    item->SetFocused(false, false);
    EXPECT_FALSE(window->rememberedFocus);
    // Colours fade with the skin's opacity only while the window is inactive.
    EXPECT_EQ(uint32_t(item->ApplyWindowOpacity(0xFF102030u)), 0xFF102030u);
    window->focused = false;
    // The result is 179, or 0xB3; only the alpha byte changes.
    EXPECT_EQ(uint32_t(item->ApplyWindowOpacity(0xFF102030u)), 0xB3102030u);  // 255 x 0.7 + 0.5
    client->Detach();
    DetachAll({item.Get(), window.Get()});
}

TEST_F(UIItemTest, DetachRunsOnceAndChildrenWalkInCreationOrder) {
    Ptr<CTestItem> parent(new CTestItem());
    Ptr<CTestItem> first(new CTestItem());
    Ptr<CTestItem> second(new CTestItem());
    // Attached in reverse on purpose: the walk still gives first before second, so the set sorts
    // by creation and not by attachment.
    second->SetParentItem(parent);
    first->SetParentItem(parent);
    std::vector<CUIItem*> order;
    for (TTreeIterator<TUIItemSet> it(parent->children); !it.IsEnd(); it.Advance()) {
        order.push_back(it->Get());
    }
    EXPECT_EQ(order, (std::vector<CUIItem*>{first.Get(), second.Get()}));

    first->Detach();
    EXPECT_TRUE(first->detached);
    EXPECT_FALSE(first->parent);
    EXPECT_EQ(parent->children.Count(), 1u);
    first->SetParentItem(parent);
    first->Detach();  // runs once: the second call leaves the new link alone
    EXPECT_EQ(first->parent.Get(), parent.Get());
    parent->Detach();
    EXPECT_EQ(parent->children.Count(), 0u);
    // The one-time Detach() of this item is already used up, so the link it was given afterwards
    // is dropped by hand.
    first->parent.Release();
    second->Detach();
}

TEST_F(UIItemTest, ReleaseListClearsEachItemOnceAndReleasesIt) {
    const int32_t before = CUIItem::GetLiveItemCount();
    Ptr<CTestItem> kept(new CTestItem());
    Ptr<CTestItem> dropped(new CTestItem());
    CUIItem::AddToReleaseList(kept);
    CUIItem::AddToReleaseList(dropped);
    // Adding an item that is already queued changes nothing, so the count stays at 2 and its
    // content is cleared once.
    CUIItem::AddToReleaseList(kept);
    EXPECT_EQ(CUIItem::GetReleaseListCount(), 2u);
    dropped.Release();
    EXPECT_EQ(CUIItem::GetLiveItemCount(), before + 2);  // the list holds it
    CUIItem::FlushReleaseList();
    EXPECT_EQ(kept->clearCalls, 1);
    EXPECT_TRUE(kept->detached);
    EXPECT_EQ(CUIItem::GetReleaseListCount(), 0u);
    // Only kept survives, through the test's own pointer; the list held the last reference to the
    // other item.
    EXPECT_EQ(CUIItem::GetLiveItemCount(), before + 1);
    CUIItem::FlushReleaseList();  // empty: nothing happens
    EXPECT_EQ(kept->clearCalls, 1);
}

TEST_F(UIItemTest, SkinAccessOutsideAWindowUsesTheDefaultSkin) {
    Ptr<CTestItem> item(new CTestItem());
    EXPECT_EQ(item->GetSkin().Get(), GetUIFormsManager().GetDefaultSkin().Get());
    EXPECT_STREQ(item->GetFontName().c_str(), "generic");
    EXPECT_FLOAT_EQ(item->GetSkinOpacity(), 0.7f);
    // An unknown key yields 0 and no error, so a caller cannot tell it from a stored zero.
    EXPECT_EQ(item->GetSkinValue(String("NoSuchKey")), 0u);
}

}  // namespace UIItemTestLocal
