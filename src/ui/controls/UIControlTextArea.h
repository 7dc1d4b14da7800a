// CUIControlTextArea: a multi-line text editor bound to a text variable.
#pragma once

// The bound text is edited in place: every edit is stored at once without telling the observers, who hear
// of it (CommitValue) only when the control loses the focus with a text other than the one it had when it
// gained it. Lines are the text split at '\n' (never fewer than one). The caret and the selection are
// (column, line) pairs; the selection is kept ordered, start = end meaning nothing is selected. Main thread
// only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/String.h"
#include "ui/controls/UIControl.h"

class CUIControlTextArea : public CUIControl {
public:
    // The margin, line gap, frame and scroll target are the creator's; the rest starts empty.
    explicit CUIControlTextArea(float margin = 4.0f, float lineGap = 0.0f, bool drawFrame = true);
    const char* GetClassName() const override { return "CUIControlTextArea"; }
    String GetTypeName() override;

    // Splits the bound text into lines when it differs from the text last split.
    void RebuildLines();
    // Puts the caret at a character index of the whole text; returns the number of lines starting at or
    // before it.
    int32_t SetCaretFromIndex(int32_t index);
    // Limits the caret to the text and scrolls it into view through the scroll target.
    void ClampCaret();
    // Replaces the selected characters with the text and puts the caret after it; false (no change) when
    // nothing is selected. The selection itself is left to the caller.
    bool ReplaceSelection(const String& text);

    bool HasSelection() const { return selStartColumn != selEndColumn || selStartLine != selEndLine; }
    void ClearSelection() { selStartColumn = selStartLine = selEndColumn = selEndLine = 0; }
    // The character index of a (column, line) position.
    int32_t IndexOf(int32_t column, int32_t line) const;
    // The selected characters; empty without a selection.
    String GetSelectedText() const;

    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnChar(int character) override;
    bool OnKey(int key, bool pressed) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool OnMouseMove(Vec2 position, Vec2 offsetFromPress) override;
    void NotifyFocusGained(bool scroll) override;
    void NotifyFocusLost() override;

    float margin;
    float lineGap;
    TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>> lines;
    String splitText;
    int32_t caretColumn = 0;
    int32_t caretLine = 0;
    int32_t anchorColumn = 0;
    int32_t anchorLine = 0;
    float blinkTime = 0.0f;
    String textAtFocus;
    int32_t selStartColumn = 0;
    int32_t selStartLine = 0;
    int32_t selEndColumn = 0;
    int32_t selEndLine = 0;
    TDynArray<int32_t, TaggedAllocator<MEMTAG_DYNARRAY>> lineStarts;
    bool drawFrame;
    bool selecting = false;
    int32_t dragAnchorColumn = -1;
    int32_t dragAnchorLine = 0;
    // Asked to show the caret; borrowed (its owner clears it before it goes), null for no scrolling.
    CUIItem* scrollTarget = nullptr;

private:
    // The bound text (own text when nothing is bound).
    String BoundText() const;
    // The new text stored silently, the lines rebuilt.
    void StoreText(const String& text);
    // The selection between a position and the caret, ordered.
    void SelectBetween(int32_t column, int32_t line);
    // Whether a point relative to the control lies on the text, and the caret it gives.
    bool CaretFromPoint(Vec2 point, int32_t& column, int32_t& line);
    float CharWidth();
    float LineHeight();
};
