// The grid container: cells, the measuring pass over rows and columns, and the distributing pass.
#include "ui/UIContainerGrid.h"

#include <cmath>

#include "render/scene/Draw2D.h"
#include "ui/UIFonts.h"
#include "ui/UIWindowSkin.h"

// Lays children out in rows and columns in two passes over shared line maps. UpdateLayout sizes
// the captions, folds each child's limits into the rows and columns it spans and sums them into
// the grid's own sizes. Arrange starts from the lines' minimums, shrinks or fills them, positions
// them and writes the children's cells, offsets and sizes into childInfos; it relies on the rows,
// columns and columnLabels that UpdateLayout built. SetItem and RemoveItem keep cells in step with
// the base container's children.
UIAlign NormaliseUIAlign(UIAlign align) {
    // -1 has all bits set, so it must be caught before the mask tests, which would find both parts
    // filled and return it unchanged.
    if (align == -1) {
        return 0x2008;
    }
    // Each part is completed on its own: 2 (centre) becomes 0x2002, and 0 becomes 0x2008.
    if ((align & kUIAlignHorizontalMask) == 0) {
        align |= 8;
    }
    if ((align & kUIAlignVerticalMask) == 0) {
        align |= 0x2000;
    }
    return align;
}

CUIContainerGrid::CUIContainerGrid(float gridPadding, UIAlign align)
    : padding(gridPadding), contentAlign(NormaliseUIAlign(align)) {}

void CUIContainerGrid::Detach() {
    CUIContainer::Detach();
    cells.Clear();
}

bool CUIContainerGrid::SetItem(const Ptr<CUIItem>& item, int32_t row, int32_t column, int32_t rowSpan,
                               int32_t columnSpan, UIAlign align, const String& name) {
    // Columns must stay within 0 to 1023: row 0, column 1024 would give the same key as row 1,
    // column 0, and a key of -1 reads as no focus. Inserting first means a refused item leaves no
    // cell record behind.
    if (!InsertChild(row * 1024 + column, item)) {
        return false;
    }
    CChildExtraInfo& cell = cells.FindOrInsert(item).element->value;
    cell.name = name;
    cell.row = row;
    cell.column = column;
    cell.rowSpan = rowSpan;
    cell.columnSpan = columnSpan;
    cell.align = NormaliseUIAlign(align);
    return true;
}

bool CUIContainerGrid::SetItem1x1(int32_t row, int32_t column, UIAlign align, const Ptr<CUIItem>& item,
                                  const String& name) {
    return SetItem(item, row, column, 1, 1, align, name);
}

bool CUIContainerGrid::RemoveItem(const Ptr<CUIItem>& item) {
    // The reference may point at a Ptr held by the very maps being edited, so a copy keeps the key
    // valid for the second removal.
    const Ptr<CUIItem> keep(item);
    if (!RemoveChild(keep)) {
        return false;
    }
    cells.Remove(keep);
    return true;
}

void CUIContainerGrid::RemoveAllItems(bool detachChildren) {
    RemoveAllChildren(detachChildren);
    cells.Clear();
    rows.Clear();
    columns.Clear();
    columnLabels.Clear();
    // Stretch settings go with the items and must be set again for new content; padding and
    // spacing stay.
    rowStretch.Clear();
    columnStretch.Clear();
    Invalidate(false);
}

void CUIContainerGrid::SetSpacing(float x, float y) {
    if (x != spacingX || y != spacingY) {
        spacingX = x;
        spacingY = y;
        Invalidate(false);
    }
}

void CUIContainerGrid::ClearRowStretch(int32_t row) {
    bool& stretch = rowStretch.FindOrInsert(row).element->value;
    if (stretch) {
        stretch = false;
        Invalidate(false);
    }
}

void CUIContainerGrid::SetColumnStretch(int32_t column, bool stretch) {
    bool& stored = columnStretch.FindOrInsert(column).element->value;
    if (stored != stretch) {
        stored = stretch;
        Invalidate(false);
    }
}

void CUIContainerGrid::UseSecondFontForCaptions() {
    useSkinLabelFont = true;
    Invalidate(false);
}

namespace UIContainerGridLocal {

// One axis of a child's measure folded into the lines it spans.
struct CAxisMeasure {
    float preferred;
    float minimum;
    float maximum;
};

void FoldIntoLine(CUIContainerGrid::CSize& line, const CAxisMeasure& m, float span, float room, bool control) {
    // The child's extent is split evenly over its lines, while room is added in full to each: a
    // preferred 100 over 2 columns with room 4 asks 54 of each. The largest request wins.
    line.preferred = std::fmax(line.preferred, m.preferred / span + room);
    if (m.minimum != -1.0f) {
        line.minimum = std::fmax(line.minimum, m.minimum / span + room);
        if (control) {
            line.controlSize = std::fmax(line.controlSize, line.minimum / span);
        }
    }
    // One child without a maximum makes the whole line unbounded; later bounded children cannot
    // undo that, since hasMaximum is set back only when the lines are rebuilt.
    if (m.maximum == -1.0f) {
        line.hasMaximum = false;
    } else {
        line.maximum = std::fmax(line.maximum, m.maximum / span + room);
    }
}

// Settles a line's bounds and adds it to the grid's sizes on that axis.
void SettleLines(CUIContainerGrid::TLineMap& lines, float& minimum, float& preferred, float& maximum) {
    // The sums for minimum and preferred are added to the caller's values, so those must start at
    // zero.
    float maximumSum = 0.0f;
    bool bounded = lines.Count() > 0;
    for (TTreeIterator<CUIContainerGrid::TLineMap> it(lines); !it.IsEnd(); it.Advance()) {
        CUIContainerGrid::CSize& line = it->value;
        if (line.hasMaximum) {
            // The minimum beats the maximum, and the preferred size is then cut to the result:
            // minimum 50, maximum 40, preferred 60 settles at 50 for all three. A line no child
            // was folded into still has maximum -1 here and becomes 0.
            if (line.minimum > line.maximum) {
                line.maximum = line.minimum;
            }
            if (line.preferred > line.maximum) {
                line.preferred = line.maximum;
            }
            maximumSum += line.maximum;
        } else {
            line.maximum = -1.0f;
            bounded = false;
        }
        minimum += line.minimum;
        preferred += line.preferred;
    }
    // A single unbounded line, or having no lines, leaves the whole axis without a maximum.
    maximum = bounded ? maximumSum : -1.0f;
}

// Shrinks the stretching lines so the content fits the budget (a fixed line keeps its minimum, a line with a
// control keeps the control's size); returns the new sum of the line sizes.
float ShrinkLines(CUIContainerGrid::TLineMap& lines, float budget) {
    // The first pass takes the sizes that may not shrink out of the budget, and the rest is shared
    // equally. With a budget of 100, a fixed line of 30, a control line of 20 and two other
    // stretching lines, each of those two gets 25.
    int counted = 0;
    for (TTreeIterator<CUIContainerGrid::TLineMap> it(lines); !it.IsEnd(); it.Advance()) {
        const CUIContainerGrid::CSize& line = it->value;
        if (!line.stretch) {
            budget -= line.minimum;
        } else if (line.controlSize != 0.0f) {
            budget -= line.controlSize;
        } else {
            ++counted;
        }
    }
    float sum = 0.0f;
    for (TTreeIterator<CUIContainerGrid::TLineMap> it(lines); !it.IsEnd(); it.Advance()) {
        CUIContainerGrid::CSize& line = it->value;
        if (line.stretch && line.controlSize != 0.0f) {
            line.size = line.controlSize;
        } else if (line.stretch && counted > 0) {
            // The minimum is lowered too because FillLines grows lines from their minimum, not
            // from their size.
            line.size = line.minimum = budget / float(counted);
        }
        sum += line.size;
    }
    return sum;
}

// Fill: the spare room goes to the stretching lines, bounded ones first up to their maximum.
void FillLines(CUIContainerGrid::TLineMap& lines, float spare) {
    // The first share counts every line, fixed ones included. With spare 90 and three stretching
    // lines, the share is 30; a line with minimum 50 and maximum 60 takes only 10 of it, and the
    // two unbounded lines then get 40 each.
    const float share = spare / float(lines.Count());
    int unbounded = 0;
    for (TTreeIterator<CUIContainerGrid::TLineMap> it(lines); !it.IsEnd(); it.Advance()) {
        CUIContainerGrid::CSize& line = it->value;
        if (!line.stretch) {
            continue;
        }
        if (line.maximum != -1.0f) {
            line.size = std::fmin(line.minimum + share, line.maximum);
            spare -= line.size - line.minimum;
        } else {
            ++unbounded;
        }
    }
    // Without an unbounded line there is nobody to take the rest, and the division below would be
    // by zero.
    if (unbounded == 0) {
        return;
    }
    const float each = std::fmax(spare, 0.0f) / float(unbounded);
    for (TTreeIterator<CUIContainerGrid::TLineMap> it(lines); !it.IsEnd(); it.Advance()) {
        CUIContainerGrid::CSize& line = it->value;
        if (line.stretch && line.maximum == -1.0f) {
            line.size = line.minimum + each;
        }
    }
}

// Positions the lines from offset on; returns the running start after the last line.
float PlaceLines(CUIContainerGrid::TLineMap& lines, float offset, float start, float spacing) {
    for (TTreeIterator<CUIContainerGrid::TLineMap> it(lines); !it.IsEnd(); it.Advance()) {
        it->value.position = offset + start;
        // A gap follows the last line as well, so the returned start is one spacing too far and
        // the caller subtracts it.
        start += it->value.size + spacing;
    }
    return start;
}

float SpanExtent(const CUIContainerGrid::TLineMap& lines, int32_t first, int32_t span, float spacing) {
    // The gaps inside the span belong to the cell: columns of 50 and 30 with spacing 4 give 84. A
    // line that does not exist adds no size.
    float extent = float(span - 1) * spacing;
    for (int32_t i = first; i < first + span; ++i) {
        if (const CUIContainerGrid::CSize* line = lines.FindValue(i)) {
            extent += line->size;
        }
    }
    return extent;
}

}  // namespace UIContainerGridLocal

bool CUIContainerGrid::UpdateLayout() {
    if (!CUIContainer::UpdateLayout()) {
        return false;
    }
    if (padding == -1.0f) {
        // The resolved value replaces -1 in the field, so later measures keep it.
        padding = CUIWindowSkin::GetPadding(GetSkin());
    }
    preferredSize = {0.0f, 0.0f};
    minimumSize = {0.0f, 0.0f};
    maximumSize = {-1.0f, -1.0f};
    // Lines are rebuilt from nothing because FoldIntoLine only ever raises sizes, so old extents
    // would otherwise survive a child that shrank or left.
    rows.Clear();
    columns.Clear();

    IDraw2D& draw = GetDraw2D();
    String captionFont = GetFontName();
    if (useSkinLabelFont) {
        const Ptr<CUIWindowSkin> skin = GetSkin();
        captionFont = skin ? skin->labelFontName : String();
    }
    // The limit follows the viewport: 0.25 at a height of 1080 allows 270.
    const float limit = maxLabelWidth != 0.0f ? maxLabelWidth * float(draw.GetViewportHeight()) : 0.0f;

    TLabelMap widest;
    for (TTreeIterator<TCellMap> it(cells); !it.IsEnd(); it.Advance()) {
        CChildExtraInfo& cell = it->value;
        if (cell.name.IsEmpty()) {
            cell.labelWidth = cell.labelHeight = 0.0f;
        } else {
            String font = captionFont;
            // Steps down one font at a time until the caption fits. It stops when no smaller font
            // comes back or the same one does, which would loop forever, so a caption can stay
            // wider than the limit.
            while (limit != 0.0f && draw.GetTextWidth(font, cell.name.c_str()) > limit) {
                const String smaller = GetUIFontResized(font, 0, 1);
                if (smaller.IsEmpty() || smaller == font) {
                    break;
                }
                font = smaller;
            }
            cell.labelFont = font;
            // The extra advance keeps the item clear of the text; the limit test above does not
            // count it.
            cell.labelWidth = draw.GetTextWidth(font, cell.name.c_str()) + float(draw.GetFontMaxAdvance(font));
            cell.labelHeight = draw.GetFontLineHeight(font);
        }
        auto inserted = widest.FindOrInsert(cell.column);
        // The widest caption of a column sets the room for all its captioned cells, so their items
        // start at the same x.
        if (!inserted.found || cell.labelWidth > inserted.element->value.width) {
            inserted.element->value = {cell.labelWidth, cell.labelHeight};
        }
        // Every spanned row gets a line, even one where no cell begins.
        for (int32_t r = cell.row; r < cell.row + cell.rowSpan; ++r) {
            rows.FindOrInsert(r);
        }
        for (int32_t c = cell.column; c < cell.column + cell.columnSpan; ++c) {
            columns.FindOrInsert(c);
        }
    }
    columnLabels.Clear();
    for (TTreeIterator<TLabelMap> it(widest); !it.IsEnd(); it.Advance()) {
        columnLabels.Set(it->key, it->value.width > 0.0f ? it->value : CLabelSize{});
    }

    const float p = padding;
    for (TTreeIterator<TChildMap> it(childInfos); !it.IsEnd(); it.Advance()) {
        const Ptr<CUIItem> child = it->key;
        const CChildExtraInfo* cell = cells.FindValue(child);
        if (!cell) {
            continue;
        }
        const bool control = child->IsControl();
        const UIContainerGridLocal::CAxisMeasure across{child->preferredSize.x, child->minimumSize.x,
                                                        child->maximumSize.x};
        for (int32_t c = cell->column; c < cell->column + cell->columnSpan; ++c) {
            float room = 0.0f;
            // The caption takes room only in the first column of a span, and cells without a
            // caption reserve none.
            if (c == cell->column && !cell->name.IsEmpty()) {
                const CLabelSize* label = columnLabels.FindValue(c);
                room = label ? label->width : 0.0f;
            }
            CSize& column = columns.FindOrInsert(c).element->value;
            UIContainerGridLocal::FoldIntoLine(column, across, float(cell->columnSpan), p + room, control);
        }
        const float h = cell->labelHeight;
        // -1 must pass through untouched: fmax with a caption height of 20 would turn "no limit"
        // into a limit of 20.
        const UIContainerGridLocal::CAxisMeasure down{
            std::fmax(child->preferredSize.y, h),
            child->minimumSize.y == -1.0f ? -1.0f : std::fmax(child->minimumSize.y, h),
            child->maximumSize.y == -1.0f ? -1.0f : std::fmax(child->maximumSize.y, h)};
        for (int32_t r = cell->row; r < cell->row + cell->rowSpan; ++r) {
            CSize& row = rows.FindOrInsert(r).element->value;
            UIContainerGridLocal::FoldIntoLine(row, down, float(cell->rowSpan), p, control);
        }
    }

    for (TTreeIterator<TStretchMap> it(rowStretch); !it.IsEnd(); it.Advance()) {
        // Lines stretch by default, so this applies the stored exceptions. A setting for a line
        // without cells creates that line, which then counts in the gaps.
        rows.FindOrInsert(it->key).element->value.stretch = it->value;
    }
    for (TTreeIterator<TStretchMap> it(columnStretch); !it.IsEnd(); it.Advance()) {
        columns.FindOrInsert(it->key).element->value.stretch = it->value;
    }
    // A single line always takes the room the grid is given.
    if (columns.Count() == 1) {
        TTreeIterator<TLineMap>(columns)->value.stretch = true;
    }
    if (rows.Count() == 1) {
        TTreeIterator<TLineMap>(rows)->value.stretch = true;
    }

    // Runs after the stretch settings because they can add lines.
    UIContainerGridLocal::SettleLines(columns, minimumSize.x, preferredSize.x, maximumSize.x);
    UIContainerGridLocal::SettleLines(rows, minimumSize.y, preferredSize.y, maximumSize.y);

    if (!childInfos.IsEmpty()) {
        if (spacingX > 0.0f) {
            const float gaps = float(columns.Count() - 1) * spacingX;
            minimumSize.x += gaps;
            preferredSize.x += gaps;
            if (maximumSize.x != -1.0f) {
                maximumSize.x += gaps;
            }
        }
        if (spacingY > 0.0f) {
            const float gaps = float(rows.Count() - 1) * spacingY;
            minimumSize.y += gaps;
            preferredSize.y += gaps;
            if (maximumSize.y != -1.0f) {
                maximumSize.y += gaps;
            }
        }
    }
    // One padding per axis covers both outer edges, half on each side, as PlaceLines starts at
    // half the padding. Columns of 50 and 30 with spacing 4 and padding 8 give a minimum of 92.
    minimumSize.x += padding;
    minimumSize.y += padding;
    preferredSize.x += padding;
    preferredSize.y += padding;
    if (maximumSize.x != -1.0f) {
        maximumSize.x += padding;
    }
    if (maximumSize.y != -1.0f) {
        maximumSize.y += padding;
    }
    return true;
}

bool CUIContainerGrid::Arrange(const Vec2& available) {
    if (!CUIContainer::Arrange(available)) {
        return false;
    }
    contentSize = {0.0f, 0.0f};
    if (childInfos.IsEmpty()) {
        return true;
    }
    const float W = available.x;
    const float H = available.y;
    float sumX = 0.0f;
    float sumY = 0.0f;
    for (TTreeIterator<TLineMap> it(columns); !it.IsEnd(); it.Advance()) {
        // Lines start from their minimum, not their preferred size, and only a fill alignment
        // makes them grow.
        it->value.size = it->value.minimum;
        sumX += it->value.size;
    }
    for (TTreeIterator<TLineMap> it(rows); !it.IsEnd(); it.Advance()) {
        it->value.size = it->value.minimum;
        sumY += it->value.size;
    }
    const float fixedX = padding + float(int32_t(columns.Count()) - 1) * spacingX;
    const float fixedY = padding + float(int32_t(rows.Count()) - 1) * spacingY;
    float contentW = fixedX + sumX;
    float contentH = fixedY + sumY;

    // Shrinking is for an axis that may not scroll; a negative height means no limit. Padding,
    // gaps and a shown scroll bar come off first, so ShrinkLines deals with line sizes alone.
    if (!vScrollAllowed && H >= 0.0f && contentH > H) {
        const float budget = H - fixedY - (hScrollShown ? scrollBarSize + hScrollGap : 0.0f);
        contentH = fixedY + UIContainerGridLocal::ShrinkLines(rows, budget);
    }
    if (!hScrollAllowed && W >= 0.0f && contentW > W) {
        const float budget = W - fixedX - (vScrollShown ? scrollBarSize + vScrollGap : 0.0f);
        contentW = fixedX + UIContainerGridLocal::ShrinkLines(columns, budget);
    }

    contentSize = {contentW, contentH};
    ComputeScrollBars(available);
    // Read after ComputeScrollBars, so the bar flags are current. The floor at 0 keeps overflowing
    // content from being pushed to a negative offset or shrunk by FillLines.
    const float spareX = std::fmax(0.0f, W - (vScrollShown ? scrollBarSize + vScrollGap : 0.0f) - contentW);
    const float spareY = std::fmax(0.0f, H - (hScrollShown ? scrollBarSize + hScrollGap : 0.0f) - contentH);

    float offsetY = 0.0f;
    // Fill spends the spare room inside the lines, while centre and bottom move the block as a
    // whole: spare 60 gives an offset of 30 or 60.
    if (contentAlign & 0x2000) {
        UIContainerGridLocal::FillLines(rows, spareY);
    } else if (contentAlign & 0x800) {
        offsetY = spareY * 0.5f;
    } else if (contentAlign & 0x1000) {
        offsetY = spareY;
    }
    float offsetX = 0.0f;
    if (contentAlign & 8) {
        UIContainerGridLocal::FillLines(columns, spareX);
    } else if (contentAlign & 2) {
        offsetX = spareX * 0.5f;
    } else if (contentAlign & 4) {
        offsetX = spareX;
    }

    const float startY = UIContainerGridLocal::PlaceLines(rows, offsetY, padding * 0.5f, spacingY);
    const float startX = UIContainerGridLocal::PlaceLines(columns, offsetX, padding * 0.5f, spacingX);
    contentSize = {padding - spacingX + startX, padding - spacingY + startY};

    const float p = padding;
    for (TTreeIterator<TCellMap> it(cells); !it.IsEnd(); it.Advance()) {
        const Ptr<CUIItem> child = it->key;
        CChildExtraInfo& cell = it->value;
        CChildInfo* info = childInfos.FindValue(child);
        if (!info) {
            continue;
        }
        const float cellW = UIContainerGridLocal::SpanExtent(columns, cell.column, cell.columnSpan, spacingX);
        const float cellH = UIContainerGridLocal::SpanExtent(rows, cell.row, cell.rowSpan, spacingY);
        const CSize* firstColumn = columns.FindValue(cell.column);
        const CSize* firstRow = rows.FindValue(cell.row);
        info->cellSize = {cellW, cellH};
        info->cellPosition = {firstColumn ? firstColumn->position : 0.0f, firstRow ? firstRow->position : 0.0f};
        float room = 0.0f;
        if (!cell.name.IsEmpty()) {
            const CLabelSize* label = columnLabels.FindValue(cell.column);
            room = label ? label->width : 0.0f;
        }
        const UIAlign horizontal = cell.align & kUIAlignHorizontalMask;
        const UIAlign vertical = cell.align & kUIAlignVerticalMask;

        float itemW;
        // Fill takes what padding and caption leave, up to the child's maximum: a cell of 200 with
        // padding 8 and caption room 40 gives 152, or 100 if that is the maximum.
        if (horizontal & 8) {
            itemW = cellW - p - room;
            if (child->maximumSize.x != -1.0f) {
                itemW = std::fmin(itemW, child->maximumSize.x);
            }
        } else {
            // Without fill the preferred width is cut to the cell but never below the child's
            // minimum, so a child can reach past a cell that is too narrow.
            itemW = std::fmax(std::fmin(child->preferredSize.x, cellW - p - room), child->minimumSize.x);
        }
        float itemH;
        if (vertical & 0x2000) {
            itemH = cellH - p;
            if (child->maximumSize.y != -1.0f) {
                itemH = std::fmin(itemH, child->maximumSize.y);
            }
            // The caption height is applied last and so beats the child's maximum.
            itemH = std::fmax(itemH, cell.labelHeight);
        } else {
            itemH = std::fmax(std::fmin(child->preferredSize.y, cellH - 2.0f * p),
                              std::fmax(child->minimumSize.y, cell.labelHeight));
        }
        // A cell smaller than its padding, or a minimum of -1, could leave a negative size here.
        itemW = std::fmax(itemW, 0.0f);
        itemH = std::fmax(itemH, 0.0f);
        info->itemSize = {itemW, itemH};

        float offsetInX = room;
        if (horizontal & 4) {
            // Right alignment measures from the cell's far edge and ignores the caption room: cell
            // 200, padding 8, item 60 gives 132, or 136 with the half padding, so the item ends at
            // 196.
            offsetInX = cellW - p - itemW;
        } else if (horizontal & 2) {
            // Centres in the space right of the caption: with room 40 the same item gets 40 + 46 =
            // 86.
            offsetInX = room + (cellW - p - room - itemW) * 0.5f;
        }
        info->itemOffset.x = p * 0.5f + offsetInX;
        if (vertical & 0x1000) {
            info->itemOffset.y = cellH - p * 0.5f - itemH;
        } else if (vertical & 0x800) {
            info->itemOffset.y = p * 0.5f + (cellH - p - itemH) * 0.5f;
        } else {
            info->itemOffset.y = p * 0.5f;
        }
        cell.labelX = p * 0.5f;
        // The caption is centred on the item, not on the cell: an item 30 high at offset 4 puts a
        // caption 18 high at 10.
        cell.labelY = info->itemOffset.y + (itemH - cell.labelHeight) * 0.5f;
    }
    return true;
}
