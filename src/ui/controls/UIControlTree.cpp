// The tree control: the simple tree inside, the shared value, the forwarded reports, the size and the frame.
#include "ui/controls/UIControlTree.h"

#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIStrings.h"

// Presents an inner tree as one control by letting both work on the same integer. The constructor
// sets that integer to -1, binds the inner tree to it and observes the tree; a later rebinding
// moves the inner tree along. Changes, keys and row toggles from the inner tree come back through
// the observer methods and leave under this control's identity, while tooltip and read-only state
// are passed inward.
CUIControlTree::CUIControlTree() : CUIControl(kUIValueInt), CUIContainerOrder(false, 0.0f, UIAlign(-1)) {
    simpleTree = Ptr<CUIControlSimpleTree>(new CUIControlSimpleTree());
    if (!simpleTree) {
        return;
    }
    simpleTree->AddObserver(this);
    if (value.intValue) {
        *value.intValue = -1;
    }
    simpleTree->BindValue(value.intValue);
    AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(simpleTree.Get())), String());
}

CUIControlTree::~CUIControlTree() { simpleTree.Release(); }

String CUIControlTree::GetTypeName() { return String(); }

void CUIControlTree::ClearContent() {
    // Both the container and the item side are detached before the inner tree is cleared.
    // simpleTree stays set, so the null checks elsewhere still pass afterwards.
    CUIContainerOrder::Detach();
    CUIItem::Detach();
    if (simpleTree) {
        simpleTree->ClearContent();
    }
}

void CUIControlTree::OnTooltipChanged() {
    if (simpleTree) {
        simpleTree->SetTooltip(tooltip);
    }
}

void CUIControlTree::OnBindingChanged(uint32_t valueKind) {
    // The base goes first, so that value.intValue below is the pointer in force after the change.
    CUIControl::OnBindingChanged(valueKind);
    // A binding of the native kind moves the integer to the outside variable; the simple tree follows.
    if (simpleTree && value.intValue) {
        simpleTree->BindValue(value.intValue);
    }
}

void CUIControlTree::OnItemChanged(const Ptr<CUIItem>& item) {
    if (simpleTree && item.Get() == static_cast<CUIItem*>(simpleTree.Get())) {
        // No value is copied here: the inner tree is bound to this control's integer, so a commit
        // is enough.
        CommitValue();
    }
}

void CUIControlTree::OnItemKey(const Ptr<CUIItem>& item, int key, bool pressed) {
    (void)item;
    const Ptr<CUIItem> self(static_cast<CUIItem*>(static_cast<CUIControl*>(this)));
    // The count is read again on each pass, so a list that shrinks during a call is not read past
    // its end.
    for (uint32_t i = 0; i < observers.Count(); ++i) {
        observers[i]->OnItemKey(self, key, pressed);
    }
}

void CUIControlTree::OnItemRowToggled(const Ptr<CUIItem>& item, int rowId, bool state) {
    (void)item;
    const Ptr<CUIItem> self(static_cast<CUIItem*>(static_cast<CUIControl*>(this)));
    for (uint32_t i = 0; i < observers.Count(); ++i) {
        observers[i]->OnItemRowToggled(self, rowId, state);
    }
}

void CUIControlTree::OnReadOnlyChanged() {
    if (simpleTree) {
        simpleTree->SetReadOnly(readOnly);
    }
}

bool CUIControlTree::UpdateLayout() {
    if (!CUIContainerOrder::UpdateLayout()) {
        return false;
    }
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    minimumSize = {16.0f * float(draw.GetFontMaxAdvance(font)), 4.0f * draw.GetFontLineHeight(font)};
    // Raises the container's preferred size to the minimum, per axis. With an advance of 8 and a
    // line height of 16 the minimum is 128 by 64, so a preferred 100 by 90 becomes 128 by 90.
    if (preferredSize.x < minimumSize.x) {
        preferredSize.x = minimumSize.x;
    }
    if (preferredSize.y < minimumSize.y) {
        preferredSize.y = minimumSize.y;
    }
    return true;
}

void CUIControlTree::Draw(float x, float y, float w, float h, const Rect16* clip) {
    CUIContainerOrder::Draw(x, y, w, h, clip);
    IDraw2D& draw = GetDraw2D();
    draw.SetPrimitiveClipEnabled(clip != nullptr);
    if (clip) {
        draw.SetPrimitiveClipRect(*clip);
    }
    const Color ro = GetSkinValue(g_strSkinPrimaryRO);
    const Color normal = GetSkinValue(g_strSkinPrimary);
    draw.DrawRectOutline2D(UIToScreenPixel({x, y}), UIToScreenPixel({x + w, y + h}), ro, ro, normal, normal,
                           kDraw2DDefaultList);
}
