// CUIContainerOrder: a grid that stacks its items in order, down one column or along one row.
#pragma once

#include <cstdint>

#include "ui/UIContainerGrid.h"

// Every added item takes the next index (a refused item uses its index up too); indices only grow, so a
// refilled container continues after the last index it gave out.
class CUIContainerOrder : public CUIContainerGrid {
public:
    CUIContainerOrder(bool vertical, float padding, UIAlign contentAlign);
    // Vertical with padding 0.
    explicit CUIContainerOrder(UIAlign contentAlign);
    const char* GetClassName() const override { return "CUIContainerOrder"; }

    // The next row (vertical) or column; a line added without stretch keeps its size.
    bool AddItem(UIAlign align, bool stretch, const Ptr<CUIItem>& item, const String& name);
    bool AddUnnamedItem(UIAlign align, bool stretch, const Ptr<CUIItem>& item);
    // The gap between neighbouring lines of the stacking direction.
    void SetSpacing(float gap);

    bool vertical;
    int32_t nextIndex = 0;
};
