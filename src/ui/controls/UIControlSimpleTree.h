// CUIControlSimpleTree: a self-drawn hierarchy of text rows with expander boxes; the value is the selected id.
#pragma once

// Every item has an id from one counter shared by all simple trees of the program (never reused); the
// control's integer value holds the selected id, -1 for none. Items added under a collapsed parent stay
// hidden until the parent's expander is clicked. The rows exist as `shownIds` only after the layout that
// follows a change, and their caption boxes only after a draw, so the mouse works on what was last drawn.
// RemoveItem leaves the invalidation to its caller. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "ui/controls/UIControl.h"

class CUIControlSimpleTree : public CUIControl {
public:
    using TIdArray = TDynArray<int32_t, TaggedAllocator<MEMTAG_DYNARRAY>>;

    struct CItem {
        String caption;
        TIdArray children;
        int32_t parent = -1;
        int32_t depth = 0;
        int32_t widthChars = 0;
        bool expanded = false;
        bool isLast = false;
        float captionLeft = 0.0f;
    };
    using TItemMap = TMap<int32_t, CItem, TaggedAllocator<MEMTAG_MAP>>;

    CUIControlSimpleTree();
    const char* GetClassName() const override { return "CUIControlSimpleTree"; }
    String GetTypeName() override;

    // A new item under the parent; -1 or an id no item has makes a root. The new id.
    int32_t AddItem(int32_t parentId, const String& caption);
    // Unknown ids and the same caption change nothing.
    void SetItemCaption(int32_t id, const String& caption);
    // The item and its whole subtree; a removed selection becomes -1 and commits once.
    void RemoveItem(int32_t id, bool detachFromParent);
    // False for unknown ids.
    bool IsItemOpen(int32_t id) const;
    // The id the next item of any tree takes.
    static int32_t PeekNextItemId();

    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnKey(int key, bool pressed) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;

    TItemMap itemMap;
    TIdArray rootIds;
    TIdArray shownIds;
    float treeMargin = 6.0f;
    float rowGap = 6.0f;
    float drawTop = 0.0f;

private:
    void ShowItem(int32_t id, int32_t& widest);
    // Line height and widest glyph advance of the item's font.
    float LineHeight();
    float Advance();
};
