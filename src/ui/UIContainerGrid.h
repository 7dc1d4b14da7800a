// CUIContainerGrid: the container that lays its children out in rows and columns, with captions.
#pragma once

// Each child sits in a cell (row, column), may span rows and columns, is aligned inside its cell and may
// carry a caption drawn left of it in the same cell. The measuring pass collects the minimum, preferred and
// maximum extent of every row and column; the distributing pass shrinks or stretches the lines that may
// change and places every child and caption. A cell's key is row x 1024 + column, so the focus runs row
// by row. The grid arranges itself for the size it is drawn at, every frame; both passes return at once
// when nothing changed. Main thread only.

#include <cstdint>

#include "core/Map.h"
#include "core/String.h"
#include "ui/UIContainer.h"

// Alignment bits: horizontal 2 centre, 4 right, 8 fill (none: left); vertical 0x800 centre, 0x1000 bottom,
// 0x2000 fill (none: top).
using UIAlign = int32_t;
constexpr UIAlign kUIAlignHorizontalMask = 0x1FF;
constexpr UIAlign kUIAlignVerticalMask = 0x3FE00;
// -1 is fill both ways; an empty part becomes fill.
UIAlign NormaliseUIAlign(UIAlign align);

class CUIContainerGrid : public CUIContainer {
public:
    struct CChildExtraInfo {
        String name;
        String labelFont;
        float labelX = 0.0f;
        float labelY = 0.0f;
        float labelWidth = 0.0f;
        float labelHeight = 0.0f;
        int32_t row = 0;
        int32_t column = 0;
        int32_t rowSpan = 1;
        int32_t columnSpan = 1;
        UIAlign align = 0x2008;
    };
    struct CSize {
        float minimum = 0.0f;
        float controlSize = 0.0f;
        float preferred = 0.0f;
        float maximum = -1.0f;
        float size = 0.0f;
        float position = 0.0f;
        bool stretch = true;
        bool hasMaximum = true;
    };
    struct CLabelSize {
        float width = 0.0f;
        float height = 0.0f;
    };
    using TCellMap = TMap<Ptr<CUIItem>, CChildExtraInfo, TaggedAllocator<MEMTAG_MAP>>;
    using TLineMap = TMap<int32_t, CSize, TaggedAllocator<MEMTAG_MAP>>;
    using TLabelMap = TMap<int32_t, CLabelSize, TaggedAllocator<MEMTAG_MAP>>;
    using TStretchMap = TMap<int32_t, bool, TaggedAllocator<MEMTAG_MAP>>;

    // padding -1 takes the skin's padding at the first measure.
    CUIContainerGrid(float padding, UIAlign contentAlign);

    void ClearContent() override { Detach(); }
    const char* GetClassName() const override { return "CUIContainerGrid"; }
    // The container's clean-up, then the cell records.
    void Detach();

    // False (nothing changed) when the item has a parent or the cell key is taken.
    bool SetItem(const Ptr<CUIItem>& item, int32_t row, int32_t column, int32_t rowSpan, int32_t columnSpan,
                 UIAlign align, const String& name);
    bool SetItem1x1(int32_t row, int32_t column, UIAlign align, const Ptr<CUIItem>& item, const String& name);
    bool RemoveItem(const Ptr<CUIItem>& item);
    void RemoveAllItems(bool detachChildren);
    void SetSpacing(float x, float y);
    void ClearRowStretch(int32_t row);
    void SetColumnStretch(int32_t column, bool stretch);
    // Captions are measured and drawn in the skin's label font instead of the item's font.
    void UseSecondFontForCaptions();

    bool UpdateLayout() override;
    bool Arrange(const Vec2& available) override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;

    float padding;
    float spacingX = 0.0f;
    float spacingY = 0.0f;
    TCellMap cells;
    TLineMap rows;
    TLineMap columns;
    TLabelMap columnLabels;
    TStretchMap rowStretch;
    TStretchMap columnStretch;
    UIAlign contentAlign;
    bool dottedLeaders = false;
    bool useSkinLabelFont = false;
    // Longest caption as a fraction of the viewport height; 0 = no limit.
    float maxLabelWidth = 0.0f;
};
