// The tree container's row model: adding rows and paths, expanding, revealing, sorting and the rebuild of
// the grid content.
#include "ui/UIContainerTree.h"

#include <algorithm>
#include <string>

#include "core/StringCompare.h"
#include "render/scene/Draw2D.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"

namespace UIContainerTreeLocal {

// Shared by every tree of the program.
int32_t g_nextTreeRowId = 10000;

constexpr float kTreeLabelImageLimit = 99999.0f;

String JoinTexts(const String& a, const String& b) { return CStringBuffer::Concat(a, b.c_str(), b.Length()); }

}  // namespace UIContainerTreeLocal

CUIContainerTree::CUIContainerTree() : CUIContainerGrid(-1.0f, 0x408) {}

CUIContainerTree::~CUIContainerTree() = default;

// Does not reserve the id: the counter is shared, so a row added to another tree in the meantime
// takes it.
int32_t CUIContainerTree::PeekNextRowId() { return UIContainerTreeLocal::g_nextTreeRowId; }

void CUIContainerTree::Detach() {
    // Keeps the tree alive until the end of the method, whatever references the clean-up releases.
    const Ptr<CUIItem> self(static_cast<CUIItem*>(this));
    CUIContainerGrid::Detach();
    // Rows below a collapsed parent and hidden rows have no place in the grid, so the grid's own
    // clean-up does not reach their controls; they are cleared from the row map instead.
    for (TTreeIterator<TRowMap> it(rows); !it.IsEnd(); it.Advance()) {
        CRow& row = it->value;
        if (row.label) {
            const Ptr<CUIControl> label = row.label;
            label->ClearContent();
        }
        for (TTreeIterator<CRow::TItemMap> item(row.items); !item.IsEnd(); item.Advance()) {
            if (const Ptr<CUIItem> control = item->value.item) {
                control->ClearContent();
            }
        }
    }
    for (const Ptr<CUIItem>& control : pendingDetach) {
        if (control) {
            control->ClearContent();
        }
    }
    pendingDetach.Clear();
    for (TTreeIterator<THeaderButtonMap> it(headerButtons); !it.IsEnd(); it.Advance()) {
        if (const Ptr<CUIControlButton> button = it->value) {
            button->ClearContent();
        }
    }
    rows.Clear();
    labelRows.Clear();
    headerColumns.Clear();
    headerButtons.Clear();
}

// --- Rows ---

int32_t CUIContainerTree::AddColouredRow(int32_t parentId, uint32_t colour, const String& rowName) {
    const int32_t id = UIContainerTreeLocal::g_nextTreeRowId++;
    // An id that is not found makes the new row a root. The parent's indent and depth are copied
    // out here because inserting the new row below may move the map's entries; after that
    // parentRow is only tested for null.
    CRow* parentRow = rows.FindValue(parentId);
    String parentIndent;
    int32_t parentDepth = -1;
    if (parentRow) {
        parentRow->children.Add(id);
        parentIndent = parentRow->indent;
        parentDepth = parentRow->depth;
    } else {
        rootRows.Add(id);
    }
    CRow& row = rows.FindOrInsert(id).element->value;
    row.name = rowName;
    row.colour = colour;
    if (parentRow) {
        row.parent = parentId;
        row.depth = parentDepth + 1;
        // Each level adds two spaces: a root has none, its child two and a grandchild four.
        // BuildRow puts this indent in front of the name.
        row.indent = CStringBuffer::Concat(parentIndent, "  ", 2);
    } else {
        row.parent = -1;
        row.depth = 0;
        row.indent = String();
    }
    row.expanded = false;
    row.hasBackground = false;
    row.background = 0;
    Invalidate(false);
    return id;
}

int32_t CUIContainerTree::AddRow(int32_t parentId, const String& rowName) {
    return AddColouredRow(parentId, GetSkinValue(g_strSkinPrimary), rowName);
}

// Makes the missing ancestors first, by recursion on the part before the last separator. With "/"
// the path "a/b/c" gives a root "a", a child "b" and below it "c"; adding "a/b/d" afterwards finds
// "a/b" in pathIds and makes only "d". An empty separator turns the whole path into one root row.
int32_t CUIContainerTree::AddPath(TPathIds& pathIds, TIdPaths& idPaths, const String& path, const String& separator) {
    if (const int32_t* known = pathIds.FindValue(path)) {
        return *known;
    }
    const int32_t cut = separator.IsEmpty() ? -1 : path.FindLast(-1, separator.c_str(), separator.Length());
    int32_t parentId = -1;
    String rowName = path;
    if (cut >= 0) {
        parentId = AddPath(pathIds, idPaths, path.SubString(cut, 0), separator);
        rowName = path.SubString(-1, cut + separator.Length());
    }
    const int32_t id = AddRow(parentId, rowName);
    pathIds.Set(path, id);
    idPaths.Set(id, path);
    return id;
}

void CUIContainerTree::AddPaths(const TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& paths, TIdPaths& idPaths,
                                TPathIds* pathIds, const String& separator) {
    // Without a map from the caller, paths share their ancestors within this call only; a later
    // call cannot find these rows and makes new ones.
    TPathIds temporary;
    TPathIds& used = pathIds ? *pathIds : temporary;
    for (const String& path : paths) {
        AddPath(used, idPaths, path, separator);
    }
    temporary.Clear();
}

void CUIContainerTree::ExpandRow(int32_t rowId) {
    CRow* row = rows.FindValue(rowId);
    // The climb ends at the first row that is already expanded, without looking at that row's own
    // ancestors.
    if (!row || row->expanded) {
        return;
    }
    row->expanded = true;
    if (row->parent != -1) {
        ExpandRow(row->parent);
    }
    Invalidate(false);
}

// Null for an unknown row, for one that has never been built and so has no label, and for one
// whose label is not in the grid at present.
const CUIContainer::CChildInfo* CUIContainerTree::LabelCell(int32_t rowId) {
    const CRow* row = rows.FindValue(rowId);
    if (!row || !row->label) {
        return nullptr;
    }
    return FindChildInfo(Ptr<CUIItem>(static_cast<CUIItem*>(row->label.Get())));
}

void CUIContainerTree::RevealRow(int32_t rowId) {
    const CRow* row = rows.FindValue(rowId);
    if (!row) {
        return;
    }
    // Only the ancestors are opened; the row's own children stay as they are.
    if (row->parent != -1) {
        ExpandRow(row->parent);
    }
    const CChildInfo* cell = LabelCell(rowId);
    if (!cell) {
        // A row that was under a collapsed parent gets its cell at a later rebuild, so the request
        // is remembered instead of being dropped.
        pendingReveal = rowId;
        return;
    }
    pendingReveal = -1;
    CUIContainer::ScrollIntoView(cell->cellPosition, cell->cellSize, false, true);
}

void CUIContainerTree::SetSort(int32_t direction, int32_t column) {
    // An unchanged setting must not cost a rebuild, which fills the whole grid anew.
    if (direction != sortDirection || column != sortColumn) {
        sortDirection = direction;
        sortColumn = column;
        Invalidate(false);
    }
}

void CUIContainerTree::SetRowKind(int32_t rowId, int32_t rowKind) {
    if (CRow* row = rows.FindValue(rowId); row && row->kind != rowKind) {
        row->kind = rowKind;
        Invalidate(false);
    }
}

void CUIContainerTree::SetRowVisible(int32_t rowId, bool rowVisible) {
    if (CRow* row = rows.FindValue(rowId); row && row->visible != rowVisible) {
        row->visible = rowVisible;
        Invalidate(false);
    }
}

void CUIContainerTree::SetRowBackground(int32_t rowId, bool drawn, uint32_t colour) {
    if (CRow* row = rows.FindValue(rowId)) {
        row->hasBackground = drawn;
        row->background = colour;
        Invalidate(false);
    }
}

// Replaces the column's whole entry and invalidates without comparing. The stretch takes effect in
// UpdateLayout, where it overrides the setting kept from before.
void CUIContainerTree::SetColumnInfo(int32_t column, const String& title, bool stretch, bool sortable) {
    columnInfo.Set(column, CColumnInfo{title, stretch, sortable});
    Invalidate(false);
}

void CUIContainerTree::SetShowHeaders(bool show) {
    if (show != showHeaders) {
        showHeaders = show;
        Invalidate(false);
    }
}

void CUIContainerTree::SetLabelWidthInChars(int32_t characters) {
    if (characters != labelWidthInChars) {
        labelWidthInChars = characters;
        Invalidate(false);
    }
}

// --- Sorting ---

bool CUIContainerTree::SortApplies() const { return rowComparer ? sortColumn != -1 : sortColumn == 0; }

// Tells whether a belongs before b. The built-in order goes by kind first and then by name,
// ignoring case; a direction other than 1 reverses both. Equal rows give false in both directions,
// so SortIds leaves them in their present order.
bool CUIContainerTree::CompareRows(int32_t a, int32_t b) const {
    const bool ascending = sortDirection == 1;
    if (rowComparer) {
        return ascending ? rowComparer->IsBeforeAscending(a, b, sortColumn)
                         : rowComparer->IsBeforeDescending(a, b, sortColumn);
    }
    const CRow* ra = rows.FindValue(a);
    const CRow* rb = rows.FindValue(b);
    // An id without a row never goes before another, so it does not move forward in the sort.
    if (!ra || !rb) {
        return false;
    }
    if (ra->kind != rb->kind) {
        return ascending ? ra->kind < rb->kind : ra->kind > rb->kind;
    }
    const int c = StrICmp(ra->name.c_str(), rb->name.c_str());
    return ascending ? c < 0 : c > 0;
}

void CUIContainerTree::SortIds(TRowIds& ids) {
    // An insertion sort: it stays within the array whatever an owner's comparer answers.
    for (uint32_t i = 1; i < ids.Count(); ++i) {
        const int32_t moving = ids[i];
        uint32_t j = i;
        // Larger entries shift right until the moving id fits. Ascending names "b", "A", "a" of
        // one kind become "A", "b", "a" and then "A", "a", "b": "a" passes "b" but stops at its
        // equal "A".
        while (j > 0 && CompareRows(moving, ids[j - 1])) {
            ids[j] = ids[j - 1];
            --j;
        }
        ids[j] = moving;
    }
}

// --- Rebuild ---

bool CUIContainerTree::UpdateLayout() {
    if (layoutStamp == changeCounter || layoutValid) {
        return false;
    }
    // The grid is emptied and refilled below, so the stretch settings are copied first and put
    // back before the grid measures itself.
    const TStretchMap keptRowStretch = rowStretch;
    const TStretchMap keptColumnStretch = columnStretch;
    RemoveAllItems(false);
    labelRows.Clear();
    // Header buttons, labels and row controls outlive the rebuild. Each is released from its
    // parent before it is placed again, and those whose row is no longer shown simply stay without
    // one.
    for (TTreeIterator<THeaderButtonMap> it(headerButtons); !it.IsEnd(); it.Advance()) {
        if (const Ptr<CUIControlButton> button = it->value) {
            button->SetParentItem(Ptr<CUIItem>());
        }
    }
    columnCount = 0;
    for (TTreeIterator<TRowMap> it(rows); !it.IsEnd(); it.Advance()) {
        CRow& row = it->value;
        if (row.label) {
            const Ptr<CUIControl> label = row.label;
            label->SetParentItem(Ptr<CUIItem>());
        }
        for (TTreeIterator<CRow::TItemMap> item(row.items); !item.IsEnd(); item.Advance()) {
            if (const Ptr<CUIItem> control = item->value.item) {
                control->SetParentItem(Ptr<CUIItem>());
            }
        }
        // The largest number of items in any row; the label column is added after the loop, so a
        // tree whose fullest row has two items gets three columns.
        columnCount = std::max(columnCount, int32_t(row.items.Count()));
    }
    for (const Ptr<CUIItem>& control : pendingDetach) {
        if (control) {
            control->ClearContent();
        }
    }
    pendingDetach.Clear();
    columnCount += 1;

    if (showHeaders) {
        for (TTreeIterator<TColumnMap> it(columnInfo); !it.IsEnd(); it.Advance()) {
            const int32_t column = it->key;
            const CColumnInfo& info = it->value;
            if (info.title.IsEmpty()) {
                continue;
            }
            String text = info.title;
            if (column == sortColumn) {
                // The sorted column's title is extended by a space and one character, code 1 for
                // ascending and 2 otherwise. The string is made anew from info.title each time, so
                // markers do not pile up.
                const char arrow[3] = {' ', char(sortDirection == 1 ? 1 : 2), 0};
                text = CStringBuffer::Concat(info.title, arrow, 2);
            }
            Ptr<CUIControlButton> button;
            // A button is made once per column and then only gets its new text. headerColumns is
            // the reverse map, from the button back to its column.
            if (Ptr<CUIControlButton>* made = headerButtons.FindValue(column)) {
                button = *made;
                button->SetValueFromString(text);
            } else {
                button = Ptr<CUIControlButton>(new CUIControlButton(text));
                button->SetReadOnly(!info.sortable);
                button->AddObserver(this);
                headerButtons.Set(column, button);
                headerColumns.Set(button, column);
            }
            SetItem1x1(0, column, -1, Ptr<CUIItem>(static_cast<CUIItem*>(button.Get())), String());
        }
    }

    gridRowCounter = 0;
    gridRowRows.Clear();
    if (SortApplies()) {
        // Sorts the stored list itself, so the order in which the roots were added is lost and the
        // sorted order remains if sorting later stops applying.
        SortIds(rootRows);
    }
    int32_t count = 0;
    // The walk goes over a copy, so a change to rootRows while rows are being built cannot disturb
    // it.
    const TRowIds roots = rootRows;
    for (int32_t id : roots) {
        BuildRow(id, count);
    }

    // Restored only after all items are in place; the columns described in columnInfo then take
    // their own setting over the restored one.
    rowStretch = keptRowStretch;
    columnStretch = keptColumnStretch;
    for (TTreeIterator<TColumnMap> it(columnInfo); !it.IsEnd(); it.Advance()) {
        SetColumnStretch(it->key, it->value.stretch);
    }
    CUIContainerGrid::UpdateLayout();

    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    // Replaces the grid's minimum with eight characters by four lines, so a tree may be given less
    // room than its content needs. With advance 8 and line height 16 that is 64 by 64.
    minimumSize = {8.0f * float(draw.GetFontMaxAdvance(font)), 4.0f * draw.GetFontLineHeight(font)};
    preferredSize.x = std::max(preferredSize.x, minimumSize.x);
    preferredSize.y = std::max(preferredSize.y, minimumSize.y);
    maximumSize = {-1.0f, -1.0f};
    return true;
}

// Adds the row and then its open subtree, depth first, so children follow their parent directly. A
// hidden row returns before its children are visited, which hides the whole branch. count numbers
// the rows shown, without the header row.
void CUIContainerTree::BuildRow(int32_t rowId, int32_t& count) {
    CRow* row = rows.FindValue(rowId);
    if (!row || !row->visible) {
        return;
    }
    row->gridRow = count;
    gridRowRows.Set(count, rowId);
    ++count;
    row->expanderRoom = String("  ");

    // The label is made the first time the row is shown and reused by later rebuilds, so rows that
    // are never opened cost no control.
    if (!row->label) {
        Ptr<CUIControlLabel> made(new CUIControlLabel(String()));
        made->maxImageSize = {UIContainerTreeLocal::kTreeLabelImageLimit, UIContainerTreeLocal::kTreeLabelImageLimit};
        made->AddObserver(this);
        row->label = Ptr<CUIControl>(made.Get());
    }
    CUIControlLabel* label = dynamic_cast<CUIControlLabel*>(row->label.Get());
    const Ptr<CUIItem> labelItem(static_cast<CUIItem*>(row->label.Get()));
    if (label) {
        // A width of -1 leaves the label's own setting alone. The label is invalidated only on a
        // real change, here and for the margin below.
        if (labelWidthInChars != -1 && labelWidthInChars != label->widthInChars) {
            label->widthInChars = labelWidthInChars;
            label->Invalidate(false);
        }
        label->textColour = row->colour;
        label->customTextColour = true;
        if (row->hasBackground) {
            label->backgroundColour = row->background;
            label->drawBackground = true;
        }
        // Indent, expander room and name form one string: a row "b" at depth 1 becomes two spaces,
        // two more, and "b".
        label->SetValueFromString(UIContainerTreeLocal::JoinTexts(
            UIContainerTreeLocal::JoinTexts(row->indent, row->expanderRoom), row->name));
        const float margin = CUIWindowSkin::GetPadding(GetSkin()) * 0.5f;
        if (label->margin != margin) {
            label->margin = margin;
            label->Invalidate(false);
        }
        label->focusable = true;
    }
    // The label and, further down, each control of the row lead back to the row id through this
    // map.
    labelRows.Set(labelItem, rowId);

    // Grid row 0 belongs to the header buttons when they are shown, so the first tree row then
    // goes into grid row 1.
    const int32_t gridRowIndex = gridRowCounter + (showHeaders ? 1 : 0);
    // A row with items keeps its label to column 0, and the item keys are the grid columns of the
    // controls. A row without items lets its label span all the columns.
    if (row->items.Count() != 0) {
        SetItem1x1(gridRowIndex, 0, -1, labelItem, String());
        for (TTreeIterator<CRow::TItemMap> it(row->items); !it.IsEnd(); it.Advance()) {
            if (const Ptr<CUIItem> control = it->value.item) {
                SetItem1x1(gridRowIndex, it->key, it->value.align, control, String());
                labelRows.Set(control, rowId);
            }
        }
    } else {
        SetItem(labelItem, gridRowIndex, 0, 1, columnCount, -1, String());
    }
    ++gridRowCounter;

    // The children of a collapsed row are not visited, so their labels and controls stay out of
    // the grid until a rebuild finds the row expanded.
    if (row->expanded && row->children.Count() != 0) {
        if (SortApplies()) {
            SortIds(row->children);
        }
        // As with the roots, the order is sorted in place and a copy is walked; it also keeps the
        // loop independent of the row entry during the recursion.
        const TRowIds children = row->children;
        for (int32_t child : children) {
            BuildRow(child, count);
        }
    }
}
