// CUIContainerTab: a container that shows one of its children, the active page, under a strip of headers.
#pragma once

// One header per page, side by side in key order, each as wide as its label's character count allows;
// when the headers do not fit, two arrows at the right end of the strip scroll it. Only the active page
// has a cell, so only it is drawn and reached by the pointer. The active page is chosen lazily (first
// focus or first draw: the first page in the children's walking order, the oldest page). Main thread only.

#include <cstdint>

#include "core/Map.h"
#include "core/String.h"
#include "ui/UIContainer.h"

class CUIContainerTab : public CUIContainer {
public:
    struct CChildExtraInfo {
        String label;
        float x = 0.0f;
        float y = 0.0f;
        float width = 0.0f;
        float height = 0.0f;
    };
    using THeaderMap = TMap<Ptr<CUIItem>, CChildExtraInfo, TaggedAllocator<MEMTAG_MAP>>;

    // padding -1 takes the skin's padding at the next measure.
    explicit CUIContainerTab(float tabPadding = -1.0f);

    void ClearContent() override { Detach(); }
    const char* GetClassName() const override { return "CUIContainerTab"; }
    // The container's clean-up, then the headers and the active page.
    void Detach();

    // Adds a page under an ordering key with its header label; false when the page has a parent or the key
    // is taken.
    bool AddPage(int32_t key, const Ptr<CUIItem>& page, const String& label);
    void SelectPage(const Ptr<CUIItem>& page);
    void SetChildPlacement(const Ptr<CUIItem>& child, Vec2 cellExtent);

    bool UpdateLayout() override;
    bool Arrange(const Vec2& available) override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool FocusNext(const Ptr<CUIItem>& from, bool forward, int axis) override;
    void OnChildFocused(const Ptr<CUIItem>& child, bool scroll) override;
    void NotifyFocusGained(bool scroll) override;

    THeaderMap headers;
    float padding;
    float headerSpacing = 0.0f;
    Ptr<CUIItem> activePage;
    float headersWidth = 0.0f;
    float visibleHeadersWidth = 0.0f;
    float headerHeight = 0.0f;
    float headerScrollOffset = 0.0f;
    float headerScrollRange = 0.0f;
    Vec2 drawnSize{0.0f, 0.0f};
    bool headerScrolling = false;
    int32_t headerScrollDirection = 0;

private:
    Ptr<CUIItem> FirstPage();
    void ClampHeaderScroll();
};
