// Grid drawing: children placed in their cells, captions with dotted leaders, culling and debug frames.
#include "ui/UIContainerGrid.h"

#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "core/StringConstants.h"
#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"

namespace UIContainerGridDrawLocal {

constexpr int kMaxLeaderDots = 63;
constexpr uint32_t kDebugCellColour = 0xFFFFFF00u;

// A cell counts as visible up to one cell size beyond each edge of the view.
bool IsCellCulled(const CUIContainer::CChildInfo& info, Vec2 offset, Vec2 view) {
    return info.cellPosition.y > offset.y + view.y + info.cellSize.y ||
           info.cellPosition.y + info.cellSize.y < offset.y - info.cellSize.y ||
           info.cellPosition.x > offset.x + view.x + info.cellSize.x ||
           info.cellPosition.x + info.cellSize.x < offset.x - info.cellSize.x;
}

}  // namespace UIContainerGridDrawLocal

void CUIContainerGrid::Draw(float x, float y, float width, float height, const Rect16* clip) {
    const Ptr<CUIItem> self(this);
    Arrange({width, height});
    CUIContainer::Draw(x, y, width, height, clip);

    IDraw2D& draw = GetDraw2D();
    Rect16 gridClip{int16_t(x), int16_t(y), int16_t(x + viewSize.x), int16_t(y + viewSize.y)};
    if (clip) {
        Rect16::Intersect(gridClip, *clip);
    }
    const Vec2 o = GetScrollOffset();
    const float originX = x - o.x;
    const float originY = y - o.y;
    const uint32_t captionColour = ApplyWindowOpacity(labelColor);
    const uint32_t captionColourReadOnly = ApplyWindowOpacity(labelColorReadOnly);
    const bool debugFrames = d_ui_forms.GetInt() != 0;

    for (TTreeIterator<TChildMap> it(childInfos); !it.IsEnd(); it.Advance()) {
        // The map's own reference: the walk is over the map's entries, and a counted copy took the reference
        // lock twice per child each frame.
        const Ptr<CUIItem>& child = it->key;
        const CChildInfo& info = it->value;
        if (child->IsControl()) {
            child->position = info.cellPosition;
            child->size = info.cellSize;
        } else {
            child->position = {info.cellPosition.x + info.itemOffset.x, info.cellPosition.y + info.itemOffset.y};
            child->size = info.itemSize;
        }
        if (UIContainerGridDrawLocal::IsCellCulled(info, o, viewSize)) {
            continue;
        }
        draw.SetPrimitiveClipEnabled(true);
        draw.SetPrimitiveClipRect(gridClip);
        const float cellX = originX + info.cellPosition.x;
        const float cellY = originY + info.cellPosition.y;
        if (debugFrames) {
            const Vec2 a = UIToScreenPixel({cellX + 1.0f, cellY + 1.0f});
            const Vec2 b = UIToScreenPixel({cellX + info.cellSize.x - 1.0f, cellY + info.cellSize.y - 1.0f});
            const uint32_t c = UIContainerGridDrawLocal::kDebugCellColour;
            draw.DrawRectOutline2D(a, b, c, c, c, c, kDraw2DDefaultList);
        }
        // A hidden child still has its cell framed for debugging; its caption and content are not drawn.
        if (!child->itemVisible) {
            continue;
        }
        const CChildExtraInfo* cell = cells.FindValue(child);
        if (cell && !cell->name.IsEmpty()) {
            const uint32_t colour = child->readOnly ? captionColourReadOnly : captionColour;
            const float textWidth = draw.GetTextWidth(cell->labelFont, cell->name.c_str());
            draw.DrawText(UIToScreenPixel({cellX + cell->labelX, cellY + cell->labelY}), colour, cell->name.c_str(),
                          cell->labelFont, 1.0f, kDraw2DDefaultList);
            if (dottedLeaders) {
                const float dotWidth = draw.GetTextWidth(cell->labelFont, g_strDot.c_str());
                int dots =
                    dotWidth > 0.0f ? int(std::floor((info.itemOffset.x - cell->labelX - textWidth) / dotWidth)) : 0;
                if (dots > UIContainerGridDrawLocal::kMaxLeaderDots) {
                    dots = UIContainerGridDrawLocal::kMaxLeaderDots;
                }
                if (dots > 0) {
                    char leader[UIContainerGridDrawLocal::kMaxLeaderDots + 1];
                    std::memset(leader, '.', size_t(dots));
                    leader[dots] = 0;
                    draw.DrawText(UIToScreenPixel({cellX + cell->labelX + textWidth, cellY + cell->labelY}), colour,
                                  leader, cell->labelFont, 1.0f, kDraw2DDefaultList);
                }
            }
        }
        child->Draw(cellX + info.itemOffset.x, cellY + info.itemOffset.y, info.itemSize.x, info.itemSize.y, &gridClip);
    }
    draw.SetPrimitiveClipEnabled(false);
    // The children's frames are drawn only while the variable asks for them: without it the walk (a counted
    // copy of each child) draws nothing.
    if (d_ui_forms.GetInt() == 0) {
        return;
    }
    for (TTreeIterator<TChildMap> it(childInfos); !it.IsEnd(); it.Advance()) {
        const CChildInfo& info = it->value;
        if (UIContainerGridDrawLocal::IsCellCulled(info, o, viewSize)) {
            continue;
        }
        it->key->DrawDebugFrame(originX + info.cellPosition.x + info.itemOffset.x,
                                originY + info.cellPosition.y + info.itemOffset.y, info.itemSize.x, info.itemSize.y,
                                &gridClip);
    }
}
