// The order container: items stacked in the order they are added.
#include "ui/UIContainerOrder.h"

CUIContainerOrder::CUIContainerOrder(bool stackVertically, float gridPadding, UIAlign align)
    : CUIContainerGrid(gridPadding, align), vertical(stackVertically) {}

CUIContainerOrder::CUIContainerOrder(UIAlign align) : CUIContainerOrder(true, 0.0f, align) {}

bool CUIContainerOrder::AddItem(UIAlign align, bool stretch, const Ptr<CUIItem>& item, const String& name) {
    const int32_t index = nextIndex++;
    // The running index is the row in column 0, or the column in row 0: the third item lands at
    // (2, 0) when vertical and at (0, 2) otherwise.
    const bool taken = vertical ? SetItem1x1(index, 0, align, item, name) : SetItem1x1(0, index, align, item, name);
    // A refused item must leave the stretch settings of its line alone.
    if (taken && !stretch) {
        if (vertical) {
            ClearRowStretch(index);
        } else {
            SetColumnStretch(index, false);
        }
    }
    return taken;
}

bool CUIContainerOrder::AddUnnamedItem(UIAlign align, bool stretch, const Ptr<CUIItem>& item) {
    return AddItem(align, stretch, item, String());
}

// A call sets both of the grid's gaps, the one across the stacking direction to zero: a vertical
// container with gap 4 passes (0, 4).
void CUIContainerOrder::SetSpacing(float gap) {
    if (vertical) {
        CUIContainerGrid::SetSpacing(0.0f, gap);
    } else {
        CUIContainerGrid::SetSpacing(gap, 0.0f);
    }
}
