// CUIControlTree: a simple tree in a framed order container, sharing its selection as the control's value.
#pragma once

// The owner fills the rows through `simpleTree` and binds and observes the tree control like any control.
// The simple tree is bound to the tree control's integer (also after the tree control is bound again), so
// a click there changes the tree control's value; the tree control then commits itself and passes the
// simple tree's row toggles and keys on as its own. Main thread only.

#include "core/Ptr.h"
#include "ui/UIContainerOrder.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UIControlSimpleTree.h"

class CUIControlTree : public CUIControl, public CUIItemObserver, public CUIContainerOrder {
public:
    CUIControlTree();
    ~CUIControlTree() override;
    const char* GetClassName() const override { return "CUIControlTree"; }
    String GetTypeName() override;
    // The container's content, the item's links and the simple tree.
    void ClearContent() override;

    void OnTooltipChanged() override;
    // Keeps the simple tree on the integer the tree control now holds.
    void OnBindingChanged(uint32_t valueKind) override;

    // --- What the simple tree reports ---
    void OnItemChanged(const Ptr<CUIItem>& item) override;
    void OnItemKey(const Ptr<CUIItem>& item, int key, bool pressed) override;
    void OnItemRowToggled(const Ptr<CUIItem>& item, int rowId, bool state) override;

    // --- Item operations: layout and drawing here, input the container's ---
    void OnReadOnlyChanged() override;
    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool IsControl() override { return true; }
    IQ_UI_CONTROL_INPUT_FROM(CUIContainerOrder)

    Ptr<CUIControlSimpleTree> simpleTree;
};
