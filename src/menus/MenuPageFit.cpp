// Fitting a page's content into its frame by growing the frame scene within the screen.
#include "menus/MenuPageFit.h"

#include <algorithm>

#include "animatix/AnimatixManager.h"
#include "render/scene/Draw2D.h"
#include "ui/UIContainer.h"

namespace MenuPageFitLocal {

// Layout is in whole pixels at the edges; less than this is rounding.
constexpr float kSlack = 0.5f;
// How much the frame grows a frame.
constexpr float kGrowth = 1.04f;
// The gap kept between the frame and the screen's edges.
constexpr float kScreenMargin = 10.0f;
// The menu window scenes put their caption above the frame: the scene may be this much taller than the screen
// before the caption leaves it.
constexpr float kMostSceneHeight = 1.6f;

}  // namespace MenuPageFitLocal

namespace MenuPageFit {

void FindOverflow(CUIItem* item, const Rect& client, bool& across, bool& down) {
    using namespace MenuPageFitLocal;
    if (!item || !item->itemVisible) {
        return;
    }
    // A container shows its bar when it is short of room; one whose bar is off lets its items run past the frame.
    if (auto* container = dynamic_cast<CUIContainer*>(item)) {
        across = across || container->hScrollShown;
        down = down || container->vScrollShown;
    } else if (item->drawWidth > 0.0f && item->drawHeight > 0.0f) {
        across = across || item->drawX < client.x - kSlack ||
                 item->drawX + item->drawWidth > client.x + client.width + kSlack;
        down = down || item->drawY < client.y - kSlack ||
               item->drawY + item->drawHeight > client.y + client.height + kSlack;
    }
    for (TTreeIterator<TUIItemSet> it(item->children); !it.IsEnd(); it.Advance()) {
        FindOverflow((*it).Get(), client, across, down);
    }
}

bool GrowFrameToContent(CUIWindow& window) {
    using namespace MenuPageFitLocal;
    bool across = false;
    bool down = false;
    const Ptr<CUIContainer> container = window.GetContainer();
    if (!container) {
        return false;
    }
    const Rect client{container->drawX, container->drawY, container->drawWidth, container->drawHeight};
    FindOverflow(container.Get(), client, across, down);
    CAnimatixManager& animatix = GetAnimatixManager();
    CAnimatixManager::CPlaying* scene =
        window.animatixHandle != -1 ? animatix.FindByHandle(window.animatixHandle) : nullptr;
    if ((!across && !down) || !scene || window.size.x <= 0.0f || window.size.y <= 0.0f) {
        return false;
    }
    const IDraw2D& draw = GetDraw2D();
    const Vec2 root = scene->rootInfo.size;
    Vec2 grown = root;
    if (across) {
        // The frame is a fixed share of the scene: the scene at which the frame spans the screen less its margins.
        const float widest = root.x * (float(draw.GetScreenWidth()) - 2.0f * kScreenMargin) / window.size.x;
        grown.x = std::min(root.x * kGrowth, widest);
    }
    if (down) {
        const float tallest = std::min(root.y * (float(draw.GetScreenHeight()) - 2.0f * kScreenMargin) / window.size.y,
                                       kMostSceneHeight * float(draw.GetScreenHeight()));
        grown.y = std::min(root.y * kGrowth, tallest);
    }
    if (grown.x <= root.x && grown.y <= root.y) {
        return false;
    }
    animatix.SetSize(window.animatixHandle, std::max(grown.x, root.x), std::max(grown.y, root.y));
    return true;
}

}  // namespace MenuPageFit
