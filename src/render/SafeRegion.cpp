// The safe region of a spanned or grouped multi-display mode, and the machine's (absent) display providers.
#include "render/Renderer.h"

namespace SafeRegionLocal {

// No Surround driver here.
class CAbsentSpannedDisplays : public ISpannedDisplayProvider {
public:
    // False makes UpdateSafeRegion ignore the list and keep the full mode size.
    bool GetDisplayRects(uint32_t, uint32_t, TDynArray<SpannedDisplayRect, TaggedAllocator<MEMTAG_RENDER>>&) override {
        return false;
    }
};

// No Eyefinity library here.
class CAbsentDisplayGroup : public IDisplayGroupProvider {
public:
    bool GetActiveGroup(TDynArray<DisplayGroupEntry, TaggedAllocator<MEMTAG_RENDER>>&) override { return false; }
};

}  // namespace SafeRegionLocal

ISpannedDisplayProvider* GetSystemSpannedDisplayProvider() {
    // One stateless object for the whole run; callers must not delete it.
    static SafeRegionLocal::CAbsentSpannedDisplays provider;
    return &provider;
}

IDisplayGroupProvider* GetSystemDisplayGroupProvider() {
    static SafeRegionLocal::CAbsentDisplayGroup provider;
    return &provider;
}

// Starts from the whole mode and narrows it in full screen only. The display group is tested last,
// so its preferred display overrides a spanned row.
void CRenderer::UpdateSafeRegion() {
    safeRegion = RenderSafeRegion{0, 0, int32_t(modeWidth), int32_t(modeHeight)};
    // An installed provider takes precedence over the system one.
    ISpannedDisplayProvider* spanned = spannedDisplays ? spannedDisplays : GetSystemSpannedDisplayProvider();
    TDynArray<SpannedDisplayRect, TaggedAllocator<MEMTAG_RENDER>> rects;
    if (spanned->GetDisplayRects(modeWidth, modeHeight, rects) && fullscreen) {
        uint32_t count = 0;
        // The list ends at the first rectangle of zero height, even if more entries follow.
        while (count < rects.Count() && rects[count].top != rects[count].bottom) {
            ++count;
        }
        // Only an odd count has a middle display: with 3 it is index 1, with 5 index 2.
        bool oneRow = count >= 3 && (count & 1) != 0;
        for (uint32_t i = 1; oneRow && i < count; ++i) {
            oneRow = rects[i].top == rects[0].top && rects[i].bottom == rects[0].bottom;
        }
        if (oneRow) {
            // The middle display of an odd row of equally tall displays, when it is wider than tall.
            const SpannedDisplayRect& middle = rects[count / 2];
            // Edges are inclusive, hence the + 1: left 1920 and right 3839 give a width of 1920.
            const int32_t width = middle.right - middle.left + 1;
            const int32_t height = middle.bottom - middle.top + 1;
            if (width > height) {
                safeRegion = RenderSafeRegion{middle.left, middle.top, width, height};
            }
        }
    }
    if (fullscreen) {
        IDisplayGroupProvider* groups = displayGroups ? displayGroups : GetSystemDisplayGroupProvider();
        TDynArray<DisplayGroupEntry, TaggedAllocator<MEMTAG_RENDER>> displays;
        if (groups->GetActiveGroup(displays)) {
            for (const DisplayGroupEntry& display : displays) {
                // The first preferred display wins; without one the region chosen above stands.
                if (display.preferred) {
                    safeRegion = RenderSafeRegion{display.visibleRect[0], display.visibleRect[1],
                                                  display.visibleRect[2], display.visibleRect[3]};
                    break;
                }
            }
        }
    }
}
