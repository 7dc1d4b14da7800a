// Popup menus of the forms manager: building, sizing, drawing, hovering and choosing rows.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console/CVarTable.h"
#include "core/StringConstants.h"
#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIFormsManager.h"
#include "ui/UIInput.h"

namespace UIMenusLocal {

// Sub-menus close this long after the mouse left them.
constexpr float kMenuCloseDelay = 0.3f;
constexpr float kMenuScreenMargin = 10.0f;

// p is the default skin's padding, l the line height and c the largest character advance of the
// generic font. Text widths are taken as the number of characters times c, which is exact for a
// fixed-width font and leaves spare room for others.
struct CMenuMeasures {
    float p;
    float l;
    float c;
};

CMenuMeasures Measures() {
    IDraw2D& draw = GetDraw2D();
    return {CUIWindowSkin::GetPadding(GetUIFormsManager().GetDefaultSkin()), draw.GetFontLineHeight(g_strGeneric),
            float(draw.GetFontMaxAdvance(g_strGeneric))};
}

void DrawMenuBox(Vec2 from, Vec2 to) {
    IDraw2D& draw = GetDraw2D();
    const uint32_t primary = uint32_t(ui_color_primary.GetInt());
    draw.DrawRect2D(UIToScreenPixel(from), UIToScreenPixel(to), uint32_t(ui_color_window_inside.GetInt()));
    draw.DrawRectOutline2D(UIToScreenPixel(from), UIToScreenPixel(to), primary, primary, primary, primary,
                           kDraw2DDefaultList);
}

void DrawMenuText(Vec2 at, const std::string& text) {
    GetDraw2D().DrawText(UIToScreenPixel(at), uint32_t(ui_color_primary.GetInt()), text.c_str(), g_strGeneric, 1.0f,
                         kDraw2DDefaultList);
}

}  // namespace UIMenusLocal

// --- CMenuItem ---

void CUIFormsManager::CMenuItem::ClearContent() {
    // Parent and child records hold counted links to each other, and each record also holds its
    // menu, so these cycles have to be cut by hand, from the deepest records up.
    for (TTreeIterator<TChildMap> it(children); !it.IsEnd(); it.Advance()) {
        const Ptr<CMenuItem> child = (*it).value;
        if (child) {
            child->ClearContent();
        }
    }
    children.Clear();
    parent.Release();
    menu.Release();
    rowExtents.Clear();
    order.Clear();
}

void CUIFormsManager::CMenuItem::Arrange() {
    if (layoutStamp == changeCounter) {
        return;
    }
    layoutStamp = changeCounter;
    const UIMenusLocal::CMenuMeasures m = UIMenusLocal::Measures();
    const uint32_t n = order.Count();
    if (vertical) {
        // With p 4, l 10, c 6, a longest label of 8 characters and 3 rows, the box is 56 wide and
        // 46 high: a padding above each row and one below the last.
        size = {2.0f * m.p + float(labelWidth) * m.c, float(n) * (m.l + m.p) + m.p};
    } else {
        // Only the gaps between the boxes are counted here; the loop adds each box. With p 4 and c
        // 6, labels of 4 and 6 characters give 4 + 32 + 44 = 80.
        size = {n == 0 ? 0.0f : float(n - 1) * m.p, 2.0f * m.p + m.l};
    }
    arrowColumn = false;
    for (uint32_t i = 0; i < n; ++i) {
        // The index stored below is the key under which Draw keeps the row's extent, and
        // UpdateMenus uses it to place the row's sub-menu.
        Ptr<CMenuItem>* row = children.FindValue(order[i]);
        if (!row || !*row) {
            continue;
        }
        (*row)->index = i;
        if (!vertical) {
            size.x += 2.0f * m.p + float((*row)->text.Length()) * m.c;
        } else if (!arrowColumn && (*row)->children.Count() != 0) {
            arrowColumn = true;
            // Added once, however many rows have sub-menus. Three characters fit both forms Draw
            // uses: an arrow and two blanks in front, or two blanks and an arrow after the longest
            // label.
            size.x += 3.0f * m.c;
        }
    }
}

void CUIFormsManager::CMenuItem::Draw(Vec2 at) {
    using namespace UIMenusLocal;
    // Must come first, since drawing uses the size and arrowColumn it sets. The position and row
    // extents stored here are what HitTest and the placing of sub-menus read, so both work on the
    // menu as last drawn.
    Arrange();
    position = at;
    CUIFormsManager& forms = GetUIFormsManager();
    IDraw2D& draw = GetDraw2D();
    const CMenuMeasures m = Measures();
    const uint32_t focus = uint32_t(ui_color_focus.GetInt());
    const Color chainFocus = Color::MultiplyAlpha(focus, ui_transparency.GetFloat());
    // Item ids are unique only within one menu, so a matching hotId counts only if the mouse is in
    // this very box.
    const bool hotHere = forms.hotBox.Get() == this;
    const float direction = menu ? menu->horizontalDirection : 1.0f;
    // Rows of the open chain light up only within the menu whose sub-menus are open.
    auto inOpenChain = [&](int32_t rowId) {
        return forms.currentMenuItem && forms.currentMenuItem->menu == menu && forms.openChain.Find(rowId) != nullptr;
    };
    float x = at.x;
    const float y = at.y;
    if (vertical) {
        DrawMenuBox(at, {at.x + size.x, at.y + size.y});
        float b = y;
        for (uint32_t i = 0; i < order.Count(); ++i) {
            const int32_t rowId = order[i];
            Ptr<CMenuItem>* found = children.FindValue(rowId);
            const Ptr<CMenuItem> row = found ? *found : Ptr<CMenuItem>();
            CRowExtent extent{b, b};
            // The bar reaches half a padding around the text: with p 4 and l 10 the text spans b +
            // 4 to b + 14 and the bar b + 2 to b + 17.
            const Vec2 from{x + m.p * 0.5f, b + m.p * 0.5f};
            const Vec2 to{x + size.x - m.p * 0.5f + 1.0f, b + m.p + m.l + m.p * 0.5f + 1.0f};
            if (hotHere && forms.hotId == rowId) {
                draw.DrawRect2D(UIToScreenPixel(from), UIToScreenPixel(to), focus);
            } else if (inOpenChain(rowId)) {
                draw.DrawRect2D(UIToScreenPixel(from), UIToScreenPixel(to), chainFocus);
            }
            const std::string text = row ? row->text.c_str() : "";
            const bool hasSubMenu = row && row->children.Count() != 0;
            std::string label = text;
            if (direction > 0.0f) {
                if (hasSubMenu) {
                    // Lines the arrows up: with a longest label of 8, a text of 4 gets 6 blanks
                    // and one of 8 gets 2, so each arrow is the 11th character. The casts to int
                    // come before the subtraction, which would wrap in unsigned arithmetic.
                    const int spaces = std::max(0, int(labelWidth) - int(text.size()) + 2);
                    label = text + std::string(size_t(spaces), ' ') + ">";
                }
            } else if (arrowColumn) {
                // Rows without a sub-menu get three blanks, so all texts in the box start at the
                // same column.
                label = (hasSubMenu ? "<  " : "   ") + text;
            }
            DrawMenuText({x + m.p, b + m.p}, label);
            b += m.l + m.p;
            // The next row starts where this one ends, so the rows leave no gap between them. The
            // padding under the last row belongs to no row, and HitTest answers false there.
            extent.end = b;
            rowExtents.Set(int32_t(i), extent);
        }
        return;
    }
    for (uint32_t i = 0; i < order.Count(); ++i) {
        const int32_t rowId = order[i];
        Ptr<CMenuItem>* found = children.FindValue(rowId);
        const Ptr<CMenuItem> row = found ? *found : Ptr<CMenuItem>();
        const std::string text = row ? row->text.c_str() : "";
        // The same width Arrange adds for this row; change both together, or size no longer covers
        // what is drawn.
        const float w = 2.0f * m.p + float(text.size()) * m.c;
        CRowExtent extent{x, x};
        DrawMenuBox({x, y}, {x + w, y + 2.0f * m.p + m.l});
        if (inOpenChain(rowId) || (hotHere && forms.hotId == rowId)) {
            draw.DrawRect2D(UIToScreenPixel({x + m.p * 0.5f, y + m.p * 0.5f}),
                            UIToScreenPixel({x + w - m.p * 0.5f + 1.0f, y + 2.0f * m.p + m.l - m.p * 0.5f + 1.0f}),
                            focus);
        }
        DrawMenuText({x + m.p, y + m.p}, text);
        x += w + m.p;
        // The gap to the right counts as part of this box: with p 4, c 6 and 4 characters the box
        // is 32 wide and its extent 36. The last extent runs past the menu, where the rectangle
        // test in HitTest cuts it off.
        extent.end = x;
        rowExtents.Set(int32_t(i), extent);
    }
}

bool CUIFormsManager::CMenuItem::HitTest(Vec2 mouse) {
    if (!IsPointInRect(position, size, mouse)) {
        return false;
    }
    const float along = vertical ? mouse.y : mouse.x;
    int32_t rowIndex = -1;
    for (TTreeIterator<TExtentMap> it(rowExtents); !it.IsEnd(); it.Advance()) {
        // Both ends are included, so a point on the edge two rows share goes to the one the walk
        // meets first.
        if ((*it).value.start <= along && along <= (*it).value.end) {
            rowIndex = (*it).key;
            break;
        }
    }
    if (rowIndex < 0 || uint32_t(rowIndex) >= order.Count()) {
        return false;
    }
    CUIFormsManager& forms = GetUIFormsManager();
    const Ptr<CMenuItem> self(this);
    forms.hotBox = self;
    forms.hotId = order[uint32_t(rowIndex)];
    Ptr<CMenuItem>* row = children.FindValue(forms.hotId);
    if (row && *row && (*row)->children.Count() != 0) {
        // A row with a sub-menu opens it at once and cancels a close that was under way.
        forms.subMenuDelay = 0.0f;
        forms.pendingMenuItem.Release();
        forms.currentMenuItem = *row;
    } else if (forms.currentMenuItem == self) {
        // The mouse is back in the innermost open box, so a close that was under way is called
        // off.
        forms.pendingMenuItem.Release();
        forms.subMenuDelay = 0.0f;
    } else if (forms.pendingMenuItem != self) {
        // The mouse is in some other box: once the delay has run, UpdateMenus makes this box the
        // current one, which closes what was open below it. The test above keeps the delay from
        // starting again on each call while the mouse stays here.
        forms.pendingMenuItem = self;
        forms.subMenuDelay = UIMenusLocal::kMenuCloseDelay;
    }
    return true;
}

// --- CMenu ---

CUIFormsManager::CMenu::CMenu(int32_t id, bool verticalList, uint32_t alignBits, bool anchoredToScreen,
                              CUIMenuObserver* menuObserver)
    : menuId(id), root(new CMenuItem()), alignment(alignBits), anchored(anchoredToScreen), observer(menuObserver) {
    // The root is not in items, so -1 names no row: AddItem refuses it as an item id, and as a
    // parent id it leads to the root, like any id that is not found.
    root->id = -1;
    root->vertical = verticalList;
    // Menu and root hold each other from here on, so the menu can only be freed after
    // ClearContent.
    root->menu = Ptr<CMenu>(this);
}

void CUIFormsManager::CMenu::ClearContent() {
    if (root) {
        root->ClearContent();
    }
    root.Release();
    items.Clear();
    CUIFormsManager& forms = GetUIFormsManager();
    // menuBar is a counted link too; left in place, it would keep the cleared menu alive.
    if (forms.menuBar.Get() == this) {
        forms.menuBar.Release();
        forms.menuBarWidth = 0.0f;
    }
}

bool CUIFormsManager::CMenu::AddItem(int32_t parentId, int32_t itemId, const String& itemText) {
    // The root is null once ClearContent has run, so a cleared menu takes no more items.
    if (!root || items.FindValue(itemId) || itemId == root->id) {
        return false;
    }
    Ptr<CMenuItem>* found = items.FindValue(parentId);
    const Ptr<CMenuItem> parentRecord = found ? *found : root;
    Ptr<CMenuItem> record(new CMenuItem());
    record->id = itemId;
    record->text = itemText;
    record->parent = parentRecord;
    record->menu = Ptr<CMenu>(this);
    parentRecord->children.Set(itemId, record);
    // children finds a row by its id, while order keeps the rows as they were added, which is how
    // they are drawn.
    parentRecord->order.Add(itemId);
    parentRecord->labelWidth = std::max(parentRecord->labelWidth, uint32_t(itemText.Length()));
    items.Set(itemId, record);
    // The parent's own parent draws an arrow for it now: every record up the chain changes.
    for (Ptr<CMenuItem> r = parentRecord; r; r = r->parent) {
        ++r->changeCounter;
    }
    ++changeCounter;
    return true;
}

void CUIFormsManager::CMenu::Arrange() {
    if (changeCounter == layoutStamp) {
        return;
    }
    layoutStamp = changeCounter;
    // A menu that is not anchored keeps the root position it has; its root is still measured, by
    // CMenuItem::Draw.
    if (!anchored || !root) {
        return;
    }
    root->Arrange();
    CUIFormsManager& forms = GetUIFormsManager();
    // Exactly 4 in the low nine bits opens sub-menus to the left. Exactly 0x1000 in the next nine
    // opens them upward and also makes this menu the menu bar.
    horizontalDirection = (alignment & 0x1FFu) == 4u ? -1.0f : 1.0f;
    if ((alignment & 0x3FE00u) == 0x1000u) {
        verticalDirection = -1.0f;
        forms.menuBar = Ptr<CMenu>(this);
    } else {
        verticalDirection = 1.0f;
    }
    IDraw2D& draw = GetDraw2D();
    const float margin = UIMenusLocal::kMenuScreenMargin;
    root->position =
        AlignInBox(int(alignment), {float(draw.GetScreenWidth()) - margin, float(draw.GetScreenHeight()) - margin},
                   root->size, {margin, margin});
}

void CUIFormsManager::CMenu::Draw() {
    if (root) {
        root->Draw(root->position);
    }
}

// --- The forms manager's menu state ---

bool CUIFormsManager::AddMenu(const Ptr<CMenu>& menu) {
    // An id already in use is refused and the menu that holds it stays.
    if (!menu || menus.FindValue(menu->menuId)) {
        return false;
    }
    menus.Set(menu->menuId, menu);
    return true;
}

bool CUIFormsManager::RemoveMenu(int32_t menuId) {
    Ptr<CMenu>* found = menus.FindValue(menuId);
    if (!found) {
        return false;
    }
    // A counted copy, since found points into the map and Remove drops the map's own reference.
    const Ptr<CMenu> menu = *found;
    menus.Remove(menuId);
    // Open boxes of the removed menu close with it.
    for (Ptr<CMenuItem>* held : {&currentMenuItem, &pendingMenuItem, &hotBox}) {
        if (*held && (*held)->menu == menu) {
            held->Release();
        }
    }
    // Comes after the loop, because clearing a record releases its menu link and the comparison
    // above would no longer match.
    menu->ClearContent();
    return true;
}

void CUIFormsManager::UpdateMenus() {
    using namespace UIMenusLocal;
    if (subMenuDelay > 0.0f) {
        // Counts down by real frame time: 0.3 seconds at 0.125 a frame run out on the third frame.
        subMenuDelay -= GetUIRealFrameTime();
        if (subMenuDelay <= 0.0f) {
            subMenuDelay = 0.0f;
            // The box waiting in pendingMenuItem takes over; when that is null, every sub-menu
            // closes.
            if (pendingMenuItem != currentMenuItem) {
                currentMenuItem = pendingMenuItem;
            }
            pendingMenuItem.Release();
        }
    }
    openChain.Clear();
    const bool shown = ui_windows_visible.GetInt() != 0;
    for (TTreeIterator<TMenuMap> it(menus); !it.IsEnd(); it.Advance()) {
        const Ptr<CMenu> menu = (*it).value;
        // Runs even while the windows are hidden, so sizes and the menu bar are up to date for the
        // width read after the loop.
        menu->Arrange();
        if (shown) {
            menu->Draw();
        }
    }
    menuBarWidth = menuBar && menuBar->root ? menuBar->root->size.x : 0.0f;
    if (!shown || !currentMenuItem) {
        return;
    }
    std::vector<Ptr<CMenuItem>> chain;
    // Collects the current box first and the root last. All ids have to be in openChain before the
    // boxes below are drawn, because Draw looks its rows up there.
    for (Ptr<CMenuItem> r = currentMenuItem; r; r = r->parent) {
        chain.push_back(r);
        openChain.FindOrInsert(r->id);
    }
    const CMenuMeasures m = Measures();
    // From the box next to the root down to the current one, each beside its own row.
    for (size_t i = chain.size() - 1; i-- > 0;) {
        // With three records i takes 1, then 0: the root at 2 was drawn above. Drawing each owner
        // before its sub-menu fills the extents the sub-menu is placed by.
        const Ptr<CMenuItem>& record = chain[i];
        const Ptr<CMenuItem>& owner = chain[i + 1];
        // Placing to the left or upward needs the size first; the Arrange inside Draw then returns
        // at once.
        record->Arrange();
        const CMenuItem::CRowExtent* e = owner->rowExtents.FindValue(int32_t(record->index));
        const CMenuItem::CRowExtent extent = e ? *e : CMenuItem::CRowExtent{};
        const float hd = record->menu ? record->menu->horizontalDirection : 1.0f;
        const float vd = record->menu ? record->menu->verticalDirection : 1.0f;
        Vec2 at;
        if (owner->vertical) {
            at.x = hd > 0.0f ? owner->position.x + owner->size.x + m.p : owner->position.x - m.p - record->size.x;
            // Upward, the box ends where a one-row box starting at this row would end. With p 4, l
            // 10, a row at 200 and a box 46 high, it starts at 172 and ends at 218.
            at.y = vd > 0.0f ? extent.start : extent.start + 2.0f * m.p + m.l - record->size.y;
        } else {
            at.x = extent.start;
            // Downward, the box starts one padding below the bar, which is 2p + l high: 22 below
            // its top with p 4 and l 10.
            at.y = vd > 0.0f ? owner->position.y + 3.0f * m.p + m.l : owner->position.y - m.p - record->size.y;
        }
        record->Draw(at);
    }
}

bool CUIFormsManager::HitTestMenus(Vec2 mouse) {
    // Cleared first, so that PressMenu does nothing when this test finds no row.
    hotBox.Release();
    // The open boxes are tried from the innermost outward and before the roots, so a sub-menu wins
    // where it covers another box. The loop stops at the root, which the next loop tests.
    for (Ptr<CMenuItem> r = currentMenuItem; r && r->parent; r = r->parent) {
        if (r->HitTest(mouse)) {
            return true;
        }
    }
    for (TTreeIterator<TMenuMap> it(menus); !it.IsEnd(); it.Advance()) {
        const Ptr<CMenu> menu = (*it).value;
        if (menu->root && menu->root->HitTest(mouse)) {
            return true;
        }
    }
    // Off every menu: the open sub-menus close after the delay.
    if (currentMenuItem && (pendingMenuItem || subMenuDelay == 0.0f)) {
        // With nothing pending and the delay above 0, the condition fails on later calls, so the
        // countdown is not restarted while the mouse stays away.
        pendingMenuItem.Release();
        subMenuDelay = UIMenusLocal::kMenuCloseDelay;
    }
    return false;
}

bool CUIFormsManager::PressMenu() {
    if (!hotBox) {
        return false;
    }
    const Ptr<CMenu> menu = hotBox->menu;
    if (menu && menu->observer) {
        Ptr<CMenuItem>* record = menu->items.FindValue(hotId);
        // The text is copied, and menu above is a counted pointer, so both outlast an observer
        // that removes the menu during the call.
        const String text = record && *record ? (*record)->text : String();
        menu->observer->OnMenuItemChosen(menu->menuId, hotId, text);
    }
    // Closes the sub-menus without the delay. A row that has one opens it again at the next hit
    // test over that row.
    subMenuDelay = 0.0f;
    currentMenuItem.Release();
    pendingMenuItem.Release();
    return true;
}
