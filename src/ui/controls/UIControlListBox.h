// CUIControlListBox: a scrolled list of text rows, each with a key; the value is the selected row's key.
#pragma once

// Binding the list to a String binds the selection. The rows' positions exist only after a draw, so the
// first draw brings the selection into view. As a combo box's drop-down, Escape closes the list's window
// and Space and Enter stay with the list. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/TConstKeyPair.h"
#include "ui/controls/UIControl.h"

using TUIListRow = TConstKeyPair<String, String>;
using TUIListRows = TDynArray<TUIListRow, TaggedAllocator<MEMTAG_DYNARRAY>>;

// The row after (or before) the one holding `current`, wrapping around; the first (last) row when no row holds it.
// -1 without rows.
int32_t NeighbourListRow(const TUIListRows& rows, const String& current, bool down);

class CUIControlListBox : public CUIControl {
public:
    CUIControlListBox(const TUIListRows& rows, const String& selectedKey);
    // No rows; minRows 0, charsPerRow 16.
    explicit CUIControlListBox(const String& selectedKey);
    const char* GetClassName() const override { return "CUIControlListBox"; }
    String GetTypeName() override;

    // Replaces the rows and scrolls to the top; the selected key stays.
    void SetRows(const TUIListRows& newRows);
    // Stores and commits the key (which need not be a row's); false when read-only, when the key is
    // disabled, or when the key is already selected and commitSameKey is off.
    bool SelectKey(const String& key);
    // The next or previous row, wrapping at both ends.
    void SelectNeighbour(bool down);
    void ScrollSelectionIntoView();
    // Whether a row's key is the text.
    bool HasValue(const String& key) const;
    // The text of the first row whose key is the value; empty when no row has it.
    String GetSelectedText();
    // A short note drawn at the right end of the key's row in the read-only colour (a profile's kind, say);
    // replaces an earlier note, and an empty one draws nothing. Notes outlive SetRows.
    void SetItemInfo(const String& key, const String& info);
    String GetItemInfo(const String& key) const;

    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnChar(int character) override;
    bool OnKey(int key, bool pressed) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool OnMouseMove(Vec2 position, Vec2 offsetFromPress) override;

    // The row pitch: line height plus the row spacing.
    float RowPitch();

    struct CRowPosition {
        String key;
        float y = 0.0f;
    };

    TUIListRows rows;
    // Content y of every row in display order, rebuilt by every draw.
    TDynArray<CRowPosition, TaggedAllocator<MEMTAG_DYNARRAY>> rowPositions;
    int32_t visibleRows = 4;
    int32_t minRows = 2;
    int32_t charsPerRow = 32;
    float scrollFraction = 0.0f;
    float knobHalfHeight = 0.0f;
    bool draggingKnob = false;
    float dragStartKnob = 0.0f;
    bool positionsStale = true;
    float viewHeight = 0.0f;
    bool commitSameKey = false;
    float rowSpacing = 4.0f;
    float scrollBarWidth = 16.0f;
    float scrollBarGap = 4.0f;
    bool isDropDown = false;
    // Keys whose rows draw read-only and cannot be chosen.
    TSet<String> disabledKeys;
    TMap<String, String, TaggedAllocator<MEMTAG_MAP>> itemInfo;

private:
    float ScrollOffset();
    float KnobTrack();
};
