// The tab container: header geometry, page switching, the header strip with its scroll arrows, pointer and
// focus handling.
#include "ui/UIContainerTab.h"

#include <algorithm>

#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"
#include "ui/UIWindow.h"
#include "ui/UIWindowSkin.h"

namespace UIContainerTabLocal {

// A held arrow scrolls the strip this many pixels per second.
constexpr float kTabArrowScrollSpeed = 400.0f;

void TabOutline(float x1, float y1, float x2, float y2, uint32_t colour) {
    GetDraw2D().DrawRectOutline2D(UIToScreenPixel({x1, y1}), UIToScreenPixel({x2, y2}), colour, colour, colour, colour,
                                  kDraw2DDefaultList);
}

void TabStrip(std::initializer_list<Vec2> points, uint32_t colour) {
    // Room for nine points, which is what the outline around the page and the active header needs;
    // a longer list would overrun the array.
    Vec2 pixels[9];
    uint32_t n = 0;
    for (const Vec2& p : points) {
        pixels[n++] = UIToScreenPixel(p);
    }
    GetDraw2D().DrawLineStrip2D(colour, pixels, n);
}

}  // namespace UIContainerTabLocal

CUIContainerTab::CUIContainerTab(float tabPadding) : padding(tabPadding) {}

void CUIContainerTab::Detach() {
    CUIContainer::Detach();
    headers.Clear();
    activePage.Release();
}

// A refused page returns before a header is made, so the headers map gets no entry for it. An
// accepted page starts with an empty cell and gets a real one when SelectPage or Arrange places it
// as the active page.
bool CUIContainerTab::AddPage(int32_t key, const Ptr<CUIItem>& page, const String& label) {
    if (!InsertChild(key, page)) {
        return false;
    }
    headers.FindOrInsert(page).element->value.label = label;
    SetChildPlacement(page, {0.0f, 0.0f});
    return true;
}

Ptr<CUIItem> CUIContainerTab::FirstPage() {
    if (childInfos.IsEmpty()) {
        return Ptr<CUIItem>();
    }
    // The oldest page: the walking order of the children, not the key order of the headers.
    TTreeIterator<TChildMap> it(childInfos);
    return it->key;
}

void CUIContainerTab::ClampHeaderScroll() {
    // std::clamp needs its lower bound not to exceed the upper one, so a negative range counts as
    // zero.
    headerScrollOffset = std::clamp(headerScrollOffset, 0.0f, std::max(headerScrollRange, 0.0f));
}

// The item fills its cell exactly, and the cell starts below the header strip, inset by the
// padding. The position uses the headerHeight of the last Arrange, which is why Arrange places the
// active page again after computing it. An item that is not a child is ignored.
void CUIContainerTab::SetChildPlacement(const Ptr<CUIItem>& child, Vec2 cellExtent) {
    CChildInfo* info = FindChildInfo(child);
    if (!info) {
        return;
    }
    info->cellSize = info->itemSize = cellExtent;
    info->cellPosition = {padding, headerHeight + padding};
    info->itemOffset = {0.0f, 0.0f};
}

void CUIContainerTab::SelectPage(const Ptr<CUIItem>& page) {
    if (page == activePage) {
        return;
    }
    // An own reference keeps the page alive through the focus calls below, even if they release
    // the one the caller passed.
    const Ptr<CUIItem> keep(page);
    if (activePage) {
        const Ptr<CUIItem> previous = activePage;
        // The page being left gets an empty cell, which takes it out of the drawn and clickable
        // area, and then gives up the focus.
        SetChildPlacement(previous, {0.0f, 0.0f});
        previous->SetFocused(false, true);
    }
    // Set before the new page is told about its focus: if that leads back to OnChildFocused, the
    // page is already active and is not selected a second time.
    activePage = keep;
    if (!keep) {
        return;
    }
    if (const CChildInfo* info = FindChildInfo(keep)) {
        focusedKey = info->key;
    }
    // The same formula as in Arrange, so a switch between two layouts gives the page its size at
    // once. With a drawn size of 300 by 200, padding 4 and headerHeight 20 the page gets 292 by
    // 172.
    SetChildPlacement(keep, {drawnSize.x - 2.0f * padding, drawnSize.y - 2.0f * padding - headerHeight});
    // The focus moves to the new page only if the container itself has it; selecting a page does
    // not take the focus from elsewhere.
    if (focused && keep->CanFocus() && !keep->focused) {
        keep->focused = true;
        if (keep->GetParent() && keep->IsControl()) {
            keep->GetParent()->ScrollIntoView(keep->position, keep->size, true, true);
        }
        keep->NotifyFocusGained(true);
    }
    if (headerScrolling) {
        if (const CChildExtraInfo* header = headers.FindValue(keep)) {
            // Brings the selected header to the left end of the strip with one spacing before it.
            // A header at x 200 with spacing 4 gives offset 196; the first header would give -4,
            // which the clamp turns into 0.
            headerScrollOffset = header->x - headerSpacing;
            ClampHeaderScroll();
        }
    }
}

bool CUIContainerTab::UpdateLayout() {
    if (!CUIContainer::UpdateLayout()) {
        return false;
    }
    const Ptr<CUIWindowSkin> skin = GetSkin();
    // The -1 is replaced for good at the first measure, so padding keeps that value later, while
    // headerSpacing is read from the skin at each measure.
    if (padding == -1.0f) {
        padding = CUIWindowSkin::GetPadding(skin);
    }
    headerSpacing = CUIWindowSkin::GetPadding(skin);
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float advance = float(draw.GetFontMaxAdvance(font));
    const float lineHeight = draw.GetFontLineHeight(font);
    preferredSize = {0.0f, 0.0f};
    minimumSize = {16.0f * advance, 0.0f};
    maximumSize = {-1.0f, -1.0f};
    headersWidth = 0.0f;
    // Headers are laid out in key order, each starting where the one before it ends. With advance
    // 8 and spacing 4, labels of 5 and 3 characters become 48 and 32 wide, start at 0 and 48, and
    // give a headersWidth of 80.
    for (TTreeIterator<TKeyMap> it(keyOrder); !it.IsEnd(); it.Advance()) {
        CChildExtraInfo& header = headers.FindOrInsert((*it).value).element->value;
        header.width = float(header.label.Length()) * advance + 2.0f * headerSpacing;
        header.height = 2.0f * headerSpacing + lineHeight;
        header.x = headersWidth;
        header.y = 0.0f;
        headersWidth += header.width;
    }
    const float p = 2.0f * padding;
    // The vertical extra is the padding plus the header height, worked out from the font here
    // because headerHeight is not set until Arrange.
    const float v = 2.0f * (headerSpacing + padding) + lineHeight;
    // All pages are measured, not just the active one, so the container's wanted size does not
    // jump when the page changes. A minimum of -1 means none and must not enter the maximum.
    for (TTreeIterator<TChildMap> it(childInfos); !it.IsEnd(); it.Advance()) {
        const CUIItem& child = *it->key;
        if (child.minimumSize.x != -1.0f) {
            minimumSize.x = std::max(minimumSize.x, child.minimumSize.x + p);
        }
        preferredSize.x = std::max(preferredSize.x, child.preferredSize.x + p);
        if (child.minimumSize.y != -1.0f) {
            minimumSize.y = std::max(minimumSize.y, child.minimumSize.y + v);
        }
        preferredSize.y = std::max(preferredSize.y, child.preferredSize.y + v);
    }
    return true;
}

bool CUIContainerTab::Arrange(const Vec2& available) {
    if (!CUIContainer::Arrange(available)) {
        return false;
    }
    drawnSize = {0.0f, 0.0f};
    if (childInfos.IsEmpty()) {
        return true;
    }
    drawnSize = available;
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float advance = float(draw.GetFontMaxAdvance(font));
    // Room is set aside for two arrow boxes, each one advance plus two spacings wide, and one
    // spacing after them. For 200 available, advance 8, spacing 4 and headers 300 wide, the strip
    // shows 164, the boxes end at 196 and the scroll range is 300 - 164 + 4 = 140.
    if (headersWidth > available.x) {
        visibleHeadersWidth = available.x - 2.0f * advance - 5.0f * headerSpacing;
        headerScrollRange = headersWidth - visibleHeadersWidth + headerSpacing;
        headerScrolling = true;
    } else {
        visibleHeadersWidth = available.x;
        headerScrolling = false;
    }
    headerHeight = 2.0f * headerSpacing + draw.GetFontLineHeight(font);
    if (activePage) {
        SetChildPlacement(activePage, {available.x - 2.0f * padding, available.y - 2.0f * padding - headerHeight});
    }
    return true;
}

void CUIContainerTab::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIContainerTabLocal;
    IDraw2D& draw = GetDraw2D();
    if (headerScrollDirection != 0) {
        // Scaling by the frame time makes the speed independent of the frame rate: a frame of
        // 0.016 seconds moves the strip 6.4 pixels.
        headerScrollOffset += float(headerScrollDirection) * GetUIRealFrameTime() * kTabArrowScrollSpeed;
        ClampHeaderScroll();
    }
    // The measure has to come first, since Arrange compares its headersWidth with the room
    // available.
    UpdateLayout();
    Arrange({w, h});
    CUIContainer::Draw(x, y, w, h, clip);
    Rect16 c = ShortRect::FromFloatCorners(x, y, x + w, y + h);
    if (clip) {
        Rect16::Intersect(c, *clip);
    }
    // Arrange can return early without storing the size, and SelectPage below computes the page's
    // cell from it.
    drawnSize = {w, h};
    if (!activePage && !childInfos.IsEmpty()) {
        SelectPage(FirstPage());
    }
    if (!activePage) {
        return;
    }
    const String font = GetFontName();
    const float advance = float(draw.GetFontMaxAdvance(font));
    const uint32_t primary = GetSkinValue(g_strSkinPrimary);
    const uint32_t primaryRO = GetSkinValue(g_strSkinPrimaryRO);
    const float s = headerSpacing;
    const float o = headerScrollOffset;
    const float vw = visibleHeadersWidth;
    const float t = y + headerHeight;
    auto overlaps = [&](const CChildExtraInfo& header) { return header.x <= o + vw && header.x + header.width >= o; };

    const CChildExtraInfo* active = headers.FindValue(activePage);
    // With the active header in view, page and header are traced as one closed line that leaves
    // the border open beneath the header, its sides cut to the visible strip. When the header is
    // scrolled out of view, a plain rectangle frames the page.
    if (active && overlaps(*active)) {
        const float l = std::max(active->x - o, 0.0f);
        const float r = std::min(active->x + active->width - o, vw);
        TabStrip(
            {{x, t}, {x, y + h}, {x + w, y + h}, {x + w, t}, {x + r, t}, {x + r, y}, {x + l, y}, {x + l, t}, {x, t}},
            primary);
    } else {
        TabOutline(x, t, x + w, y + h, primary);
    }

    Rect16 strip = ShortRect::FromFloatCorners(x + (o > 0.0f ? 1.0f : 0.0f), y, x + vw, t);
    if (clip) {
        Rect16::Intersect(strip, *clip);
    }
    draw.SetPrimitiveClipRect(strip);
    draw.SetPrimitiveClipEnabled(true);
    // The map's order does not matter here, because every header carries its own x.
    for (TTreeIterator<THeaderMap> it(headers); !it.IsEnd(); it.Advance()) {
        const CChildExtraInfo& header = it->value;
        if (!overlaps(header)) {
            continue;
        }
        const float hx = x + header.x - o;
        // Inactive headers start two pixels lower and their text sits one pixel lower, so the
        // active one stands out; its outline has been drawn above.
        const bool isActive = it->key == activePage;
        if (!isActive) {
            TabOutline(hx, y + 2.0f, hx + header.width, y + header.height, primary);
        }
        draw.DrawText(UIToScreenPixel({hx + s, y + header.y + s + (isActive ? 0.0f : 1.0f)}), primary,
                      header.label.c_str(), font, 1.0f, kDraw2DDefaultList);
    }

    // The arrows lie to the right of the strip, so its narrower clip has to be widened to the
    // container again first.
    draw.SetPrimitiveClipRect(c);
    draw.SetPrimitiveClipEnabled(true);
    if (headerScrolling) {
        const float a = x + vw;
        const float b = a + 2.0f * s + advance;
        const float e = b + 2.0f * s + advance;
        const float mid = y + headerHeight * 0.5f;
        TabOutline(a, y, b, t, primary);
        TabOutline(b, y, e, t, primary);
        // The right arrow, then the left one, each a closed triangle. An arrow takes the read-only
        // colour once the strip cannot scroll further its way.
        TabStrip({{b + s, y + s}, {b + s, t - s}, {b + s + advance, mid}, {b + s, y + s}},
                 o < headerScrollRange ? primary : primaryRO);
        TabStrip({{a + s + advance, y + s}, {a + s + advance, t - s}, {a + s, mid}, {a + s + advance, y + s}},
                 o > 0.0f ? primary : primaryRO);
    }
    const Ptr<CUIItem> page = activePage;
    page->Draw(x + padding, t + padding, w - 2.0f * padding, h - 2.0f * padding - headerHeight, &c);
}

bool CUIContainerTab::OnMouseButton(Vec2 position, bool pressed) {
    if (readOnly) {
        return true;
    }
    // Every button event stops the scrolling and only a press on an arrow starts it again, so the
    // strip moves while the button is held.
    headerScrollDirection = 0;
    if (pressed && position.y <= headerHeight) {
        if (position.x <= visibleHeadersWidth) {
            for (TTreeIterator<THeaderMap> it(headers); !it.IsEnd(); it.Advance()) {
                const CChildExtraInfo& header = it->value;
                const float left = header.x - headerScrollOffset;
                if (left <= position.x && position.x <= left + header.width) {
                    // Selecting runs focus handlers, so the page is held by a reference of its own
                    // and the walk over the headers ends right after.
                    const Ptr<CUIItem> page = it->key;
                    SelectPage(page);
                    break;
                }
            }
            return true;
        }
        if (headerScrolling) {
            const float advance = float(GetDraw2D().GetFontMaxAdvance(GetFontName()));
            // These limits match the boxes Draw outlines: with a visible width of 164, spacing 4
            // and advance 8, the left arrow reaches to 180 and the right one to 196.
            if (position.x <= visibleHeadersWidth + 2.0f * headerSpacing + advance) {
                headerScrollDirection = -1;
            } else if (position.x <= visibleHeadersWidth + 4.0f * headerSpacing + 2.0f * advance) {
                headerScrollDirection = 1;
            }
        }
    }
    return CUIContainer::OnMouseButton(position, pressed);
}

bool CUIContainerTab::FocusNext(const Ptr<CUIItem>& from, bool forward, int axis) {
    // The base moves the focus and leaves the key of the child it reached in focusedKey; the page
    // is switched to match afterwards.
    if (!CUIContainer::FocusNext(from, forward, axis)) {
        return false;
    }
    if (const Ptr<CUIItem> child = GetChildByKey(focusedKey)) {
        SelectPage(child);
    }
    return true;
}

// Focus that arrives inside a page brings that page to the front. The parent is then told with
// this container as the child, so an enclosing tab container shows the right page too.
void CUIContainerTab::OnChildFocused(const Ptr<CUIItem>& child, bool scroll) {
    if (child != activePage) {
        SelectPage(child);
    }
    if (parent) {
        const Ptr<CUIItem> up = parent;
        up->OnChildFocused(Ptr<CUIItem>(this), scroll);
    }
}

void CUIContainerTab::NotifyFocusGained(bool scroll) {
    if (!activePage && !childInfos.IsEmpty()) {
        SelectPage(FirstPage());
    }
    CUIContainer::NotifyFocusGained(scroll);
}
