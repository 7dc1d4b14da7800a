// CUIContainerTree: a grid that shows a hierarchy of expandable rows, with its observer and row comparer.
#pragma once

// The tree keeps its rows in a model of its own and rebuilds the grid content from it whenever the model
// changed: every visible row whose ancestors are all expanded becomes one grid row, its text a label in
// column 0 that starts with the row's indentation. Labels and header buttons are made once and reused by
// every rebuild. The tree draws the selection band, the connectors and the expander boxes around the
// labels and turns clicks and focus on them into selection, expanding and sorting. Row ids come from one
// counter shared by every tree of the program, starting at 10000. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/String.h"
#include "ui/UIContainerGrid.h"
#include "ui/UIItem.h"

class CUIContainerTree;
class CUIControl;
class CUIControlButton;

class CUIContainerTreeObserver {
public:
    virtual ~CUIContainerTreeObserver() = default;
    virtual void OnSelectionChanged(const Ptr<CUIContainerTree>& tree, int32_t rowId) {
        (void)tree;
        (void)rowId;
    }
    virtual void OnRowDoubleClicked(const Ptr<CUIContainerTree>& tree, int32_t rowId) {
        (void)tree;
        (void)rowId;
    }
    virtual void OnRowButton(const Ptr<CUIContainerTree>& tree, int32_t rowId, bool pressed) {
        (void)tree;
        (void)rowId;
        (void)pressed;
    }
};

// Orders rows for a column: true when row a goes before row b.
class CUIContainerTreeRowComparer {
public:
    virtual ~CUIContainerTreeRowComparer() = default;
    virtual bool IsBeforeAscending(int32_t a, int32_t b, int32_t column) = 0;
    virtual bool IsBeforeDescending(int32_t a, int32_t b, int32_t column) = 0;
};

class CUIContainerTree : public CUIContainerGrid, public CUIItemObserver {
public:
    using TRowIds = TDynArray<int32_t, TaggedAllocator<MEMTAG_DYNARRAY>>;

    struct CRow {
        struct CRowItem {
            Ptr<CUIItem> item;
            int32_t align = -1;
        };
        using TItemMap = TMap<int32_t, CRowItem, TaggedAllocator<MEMTAG_MAP>>;

        String name;
        String indent;
        TRowIds children;
        TItemMap items;
        int32_t parent = -1;
        int32_t depth = 0;
        bool expanded = false;
        Ptr<CUIControl> label;
        String expanderRoom;
        uint32_t colour = 0;
        bool hasBackground = false;
        uint32_t background = 0;
        int32_t gridRow = -1;
        int32_t kind = -1;
        bool visible = true;
    };
    struct CColumnInfo {
        String title;
        bool stretch = false;
        bool sortable = false;
    };
    using TRowMap = TMap<int32_t, CRow, TaggedAllocator<MEMTAG_MAP>>;
    using TLabelRowMap = TMap<Ptr<CUIItem>, int32_t, TaggedAllocator<MEMTAG_MAP>>;
    using TIntMap = TMap<int32_t, int32_t, TaggedAllocator<MEMTAG_MAP>>;
    using TColumnMap = TMap<int32_t, CColumnInfo, TaggedAllocator<MEMTAG_MAP>>;
    using THeaderButtonMap = TMap<int32_t, Ptr<CUIControlButton>, TaggedAllocator<MEMTAG_MAP>>;
    using THeaderColumnMap = TMap<Ptr<CUIControlButton>, int32_t, TaggedAllocator<MEMTAG_MAP>>;
    using TPathIds = TMap<String, int32_t, TaggedAllocator<MEMTAG_MAP>>;
    using TIdPaths = TMap<int32_t, String, TaggedAllocator<MEMTAG_MAP>>;
    using TControlList = TDynArray<Ptr<CUIItem>, TaggedAllocator<MEMTAG_DYNARRAY>>;

    CUIContainerTree();
    ~CUIContainerTree() override;

    void ClearContent() override { Detach(); }
    // The grid's clean-up, then every label, row item and pending control is cleared and the row maps
    // emptied (the roots, the columns and the id counter stay).
    void Detach();

    // --- Rows ---
    // A row under the parent (a missing parent makes a root); the new row's id.
    int32_t AddColouredRow(int32_t parentId, uint32_t colour, const String& rowName);
    int32_t AddRow(int32_t parentId, const String& rowName);
    // The row of a path whose levels are joined by the separator, adding the missing levels; a path
    // already in the map gives its id.
    int32_t AddPath(TPathIds& pathIds, TIdPaths& idPaths, const String& path, const String& separator);
    // AddPath for every path; without a path map a temporary one is used.
    void AddPaths(const TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& paths, TIdPaths& idPaths,
                  TPathIds* pathIds, const String& separator);
    // Expands the row and its collapsed ancestors up to the first expanded one.
    void ExpandRow(int32_t rowId);
    // Expands the row's ancestors and scrolls its label into view (at the next draw when it has no cell).
    void RevealRow(int32_t rowId);
    void SetSort(int32_t direction, int32_t column);
    // A row's grouping kind, visibility and background; unknown ids change nothing.
    void SetRowKind(int32_t rowId, int32_t rowKind);
    void SetRowVisible(int32_t rowId, bool rowVisible);
    void SetRowBackground(int32_t rowId, bool drawn, uint32_t colour);
    // The column's header title (empty: no button), stretch and whether its header sorts.
    void SetColumnInfo(int32_t column, const String& title, bool stretch, bool sortable);
    void SetShowHeaders(bool show);
    void SetLabelWidthInChars(int32_t characters);
    // Ids are handed out from here; the next row of any tree takes this one.
    static int32_t PeekNextRowId();

    // --- Layout, drawing and input ---
    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    void DrawRowLines(int32_t rowId);
    bool OnMouseButton(Vec2 position, bool pressed) override;
    void NotifyFocusGained(bool scroll) override;
    void ScrollIntoView(const Vec2& rectPosition, const Vec2& rectSize, bool horizontal, bool vertical) override;

    // --- What the labels and header buttons report ---
    void OnItemFocused(const Ptr<CUIItem>& item) override;
    void OnItemMouseButton(const Ptr<CUIItem>& item, Vec2 position, bool pressed) override;
    void OnItemActivated(const Ptr<CUIItem>& item) override;
    void OnItemKey(const Ptr<CUIItem>& item, int key, bool pressed) override;

    int32_t gridRowCounter = 0;
    int32_t selectedRow = -1;
    TRowMap rows;
    TLabelRowMap labelRows;
    TRowIds rootRows;
    int32_t pendingReveal = -1;
    float drawnWidth = 0.0f;
    TIntMap gridRowRows;
    TControlList pendingDetach;
    TColumnMap columnInfo;
    THeaderButtonMap headerButtons;
    THeaderColumnMap headerColumns;
    int32_t columnCount = 0;
    int32_t sortColumn = -1;
    int32_t sortDirection = 0;
    CUIContainerTreeObserver* observer = nullptr;
    uint32_t lineColour = 0;
    Vec2 drawOrigin{0.0f, 0.0f};
    bool showHeaders = false;
    int32_t labelWidthInChars = -1;
    CUIContainerTreeRowComparer* rowComparer = nullptr;

private:
    void BuildRow(int32_t rowId, int32_t& count);
    bool CompareRows(int32_t a, int32_t b) const;
    bool SortApplies() const;
    void SortIds(TRowIds& ids);
    // The grid cell of a row's label; null when the row has no label or the label no cell.
    const CChildInfo* LabelCell(int32_t rowId);
};
