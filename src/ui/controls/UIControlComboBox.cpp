// The combo box: its box and arrow, its own keys, and the drop-down window with its list.
#include "ui/controls/UIControlComboBox.h"

#include <algorithm>

#include "render/scene/Draw2D.h"
#include "ui/UIContainerOrder.h"
#include "ui/UICoords.h"
#include "ui/UIFormsManager.h"
#include "ui/UIStrings.h"

namespace UIControlComboBoxLocal {

// Enter, Escape and Space reach OnChar and OnItemChar as characters; the drop-down window also
// sees Escape as a key. The arrow codes are used only by OnKey.
constexpr int kComboKeyEnter = 13;
constexpr int kComboKeyEscape = 27;
constexpr int kComboKeySpace = 32;
constexpr int kComboKeyUp = 132;
constexpr int kComboKeyDown = 133;
constexpr int kComboKeyLeft = 134;
constexpr int kComboKeyRight = 135;

// Cuts a caption for measuring only; the full text is still what gets drawn. With n = 6,
// "Fullscreen" becomes "Fullsc". n must not be negative, since it is cast to size_t; UpdateLayout
// passes at least 6.
String ComboTextPrefix(const String& text, int32_t n) {
    if (text.Length() <= n) {
        return text;
    }
    return String(std::string(text.c_str(), size_t(n)).c_str());
}

// The drop-down's window. Escape closes the list and nothing else: a window that refused the key would let it
// go on to the key bindings, which would leave the page that owns the combo box.
class CComboDropDownWindow : public CUIWindow {
public:
    explicit CComboDropDownWindow(const Ptr<CUIContainer>& client) : CUIWindow(0, client, String()) {}
    bool IsKeyAccepted(int key) override { return CUIWindow::IsKeyAccepted(key) || key == kComboKeyEscape; }
    bool OnKeyDown(int key, bool pressed) override {
        if (key != kComboKeyEscape) {
            return CUIWindow::OnKeyDown(key, pressed);
        }
        // The combo box closes its list as it does when the list loses the activation.
        if (pressed && observer) {
            // CloseDropDown clears the window's observer, so a further Escape before the window is
            // gone finds none and is just swallowed.
            observer->OnWindowDeactivated(Ptr<CUIWindow>(this));
        }
        // The release of Escape is consumed as well as the press, so neither half reaches the key
        // bindings.
        return true;
    }
};

}  // namespace UIControlComboBoxLocal

CUIControlComboBox::CUIControlComboBox(const TUIListRows& initialRows, const String& selectedKey)
    : CUIControl(kUIValueText), rows(initialRows) {
    horizontalNavigation = false;
    // The key is stored without a check against the rows. While no row has it, Draw shows the key
    // itself as the text.
    StoreBoundString(selectedKey);
    Invalidate(false);
}

// Starts without rows; until SetRows or SetItems supplies some, ToggleDropDown and the arrow keys
// do nothing.
CUIControlComboBox::CUIControlComboBox(const String& selectedKey) : CUIControlComboBox(TUIListRows(), selectedKey) {}

CUIControlComboBox::~CUIControlComboBox() {
    // The window may outlive this box on the release list: it must not report here any more.
    if (dropDownWindow) {
        if (dropDownWindow->observer == this) {
            dropDownWindow->observer = nullptr;
        }
        dropDownWindow->SetModal(false);
        CUIFormsManager::CloseWindowLater(dropDownWindow);
    }
}

String CUIControlComboBox::GetTypeName() { return g_strControlComboBox; }

void CUIControlComboBox::ClearContent() {
    // A page closed by code must not leave a modal drop-down that refuses every other window.
    CloseDropDown();
    CUIControl::ClearContent();
}

void CUIControlComboBox::SetRows(const TUIListRows& newRows) {
    rows = newRows;
    Invalidate(false);
}

void CUIControlComboBox::SetItems(const TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& items) {
    rows.Clear();
    for (const String& item : items) {
        rows.Add(TUIListRow(item, item));
    }
    Invalidate(false);
}

// One font line with 4 units above and below, which is the text inset Draw uses. A line height of
// 16 gives a box of 24; UpdateLayout asks for the same height.
float CUIControlComboBox::BoxHeight() { return GetDraw2D().GetFontLineHeight(GetFontName()) + 8.0f; }

bool CUIControlComboBox::UpdateLayout() {
    using namespace UIControlComboBoxLocal;
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float lh = draw.GetFontLineHeight(font);
    const float advance = float(draw.GetFontMaxAdvance(font));
    // Six of the widest characters are the least text width, so a box with short captions or no
    // rows stays usable.
    float widest = 6.0f * advance;
    for (uint32_t i = 0; i < rows.Count(); ++i) {
        // Only the first measureChars characters count, but no fewer than 6, so one long caption
        // cannot stretch the box.
        const String cut = ComboTextPrefix(rows[i].value, std::max(measureChars, 6));
        widest = std::max(widest, draw.GetTextWidth(font, cut.c_str()));
    }
    // With a line height of 16 and a widest text of 100 this is 136 by 24. The arrow square takes
    // 24 of the width, leaving 112 for the text and its insets.
    preferredSize = {lh + widest + 20.0f, lh + 8.0f};
    minimumSize = {lh + 6.0f * advance + 20.0f, lh + 8.0f};
    maximumSize = {-1.0f, -1.0f};
    if (widthLocked) {
        minimumSize.x = maximumSize.x = preferredSize.x;
    }
    return true;
}

void CUIControlComboBox::Draw(float x, float y, float w, float h, const Rect16* clip) {
    CUIItem::Draw(x, y, w, h, clip);
    // While the box has the focus it shows its own value; the bound one is read again only once
    // the focus is gone.
    if (!focused) {
        PullBoundValue();
    }
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float b = BoxHeight();
    const Color c = ApplyWindowOpacity(GetSkinValue(readOnly  ? g_strSkinPrimaryRO
                                                    : focused ? g_strSkinPrimaryFocus
                                                              : g_strSkinPrimary));
    // The box is centred in the cell: a height of 40 and a box of 24 give boxTop 8. boxTop is
    // relative to the control for OnMouseButton, while boxPosition is absolute and places the
    // drop-down.
    boxTop = (h - b) * 0.5f;
    const float top = y + boxTop;
    boxPosition = {x, top};
    boxWidth = w;

    String shown;
    ReadValueAsString(&shown, false);
    // Turns the key into its caption. The first matching row wins, and the loop must stop there
    // because shown now holds a caption, which could equal a later row's key.
    for (uint32_t i = 0; i < rows.Count(); ++i) {
        if (rows[i].key == shown) {
            shown = rows[i].value;
            break;
        }
    }
    // The right end of the box is a square as wide as the box is high, for the arrow; the rest is
    // for the text.
    const float split = x + w - b;
    if (focused) {
        draw.DrawRect2D(UIToScreenPixel({x, top}), UIToScreenPixel({split, top + b}), GetSkinValue(g_strSkinFocus));
        draw.DrawRect2D(UIToScreenPixel({split, top}), UIToScreenPixel({x + w, top + b}),
                        GetSkinValue(g_strSkinWindowInside));
    }
    draw.DrawRectOutline2D(UIToScreenPixel({x, top}), UIToScreenPixel({split, top + b}), c, c, c, c,
                           kDraw2DDefaultList);
    DrawControlText({x + 4.0f, top + 4.0f}, c, 1.0f, FitTextToWidth(shown, font, w - b), font);
    draw.DrawRectOutline2D(UIToScreenPixel({split, top}), UIToScreenPixel({x + w, top + b}), c, c, c, c,
                           kDraw2DDefaultList);
    // The lines take the global primitive opacity themselves, as the outlines do: scaled once.
    const Vec2 corners[3] = {UIToScreenPixel({split + 6.0f, top + 6.0f}), UIToScreenPixel({x + w - 6.0f, top + 6.0f}),
                             UIToScreenPixel({x + w - b * 0.5f, top + b - 6.0f})};
    for (int i = 0; i < 3; ++i) {
        draw.DrawLine2D(c, corners[i], corners[(i + 1) % 3]);
    }
    // Lasts from the closing to the next draw. When the press that takes the activation from the
    // list also lands on the box, ToggleDropDown sees the flag and does not open the list again.
    justClosed = false;
}

void CUIControlComboBox::SetItemDisabled(const String& value, bool disabled) {
    bool found = false;
    for (uint32_t i = 0; i < rows.Count() && !found; ++i) {
        found = rows[i].key == value;
    }
    if (!found) {
        return;
    }
    if (disabled) {
        disabledValues.FindOrInsert(value);
    } else {
        disabledValues.Remove(value);
    }
}

void CUIControlComboBox::ToggleDropDown() {
    if (rows.Count() == 0) {
        return;
    }
    // With only justClosed set there is no window, so CloseDropDown returns at once and the call
    // merely refuses to reopen.
    if (dropDownWindow || justClosed) {
        CloseDropDown();
        return;
    }
    PlaySkinSound(g_strSndComboBoxClicked);
    const float lh = GetDraw2D().GetFontLineHeight(GetFontName());
    Ptr<CUIControlListBox> list(new CUIControlListBox(rows, GetValueText()));
    Ptr<CUIContainerOrder> column(new CUIContainerOrder(UIAlign(-1)));
    if (!list || !column) {
        return;
    }
    list->AddObserver(this);
    list->isDropDown = true;
    list->disabledKeys = disabledValues;
    int32_t longest = 0;
    for (uint32_t i = 0; i < rows.Count(); ++i) {
        longest = std::max(longest, rows[i].value.Length());
    }
    // The longest caption sets the row length, which OnItemMouseButton later uses to tell a click
    // on a row from one beside it.
    list->charsPerRow = longest;
    list->minRows = 1;
    list->visibleRows = dropRows;
    // Measured now because the window's width below reads the list's preferredSize.
    list->UpdateLayout();
    // A click closes the list through OnItemChanged, so picking the row that is already selected
    // has to report too.
    list->commitSameKey = true;
    column->AddUnnamedItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(list.Get())));
    Ptr<CUIWindow> window(new UIControlComboBoxLocal::CComboDropDownWindow(Ptr<CUIContainer>(column.Get())));
    if (!window) {
        list->RemoveObserver(this);
        return;
    }
    // Both handles are stored before the window is shown and made modal, so a report arriving
    // meanwhile is recognised.
    dropDownList = list;
    dropDownWindow = window;
    window->SetSkin(GetSkin());
    window->comboBackground = true;
    window->observer = this;
    // The box is one line plus 8 high, so this leaves a gap of 4. For a box at y 100 with a line
    // height of 16, the box ends at 124 and the list starts at 128.
    window->position = {boxPosition.x, boxPosition.y + lh + 12.0f};
    window->autoPlace = false;
    window->paddingX = 0.0f;
    window->Invalidate(false);
    window->SetVisible(true);
    window->SetOwner(Ptr<CUIItem>(static_cast<CUIItem*>(this)));
    window->SetFixedWidth(std::max(list->preferredSize.x, boxWidth));
    window->DisableFontMinimumSize();
    SetFocused(false, true);
    window->SetModal(true);
    // Forgets a click from an earlier opening; otherwise the first keyboard move in the new list
    // would be taken as a choice.
    rowClicked = false;
}

void CUIControlComboBox::CloseDropDown() {
    if (!dropDownWindow) {
        return;
    }
    justClosed = true;
    // The members are emptied before the window is touched. If dropping the modality leads back
    // here through OnWindowDeactivated, the second call finds no window and returns.
    const Ptr<CUIWindow> window = dropDownWindow;
    const Ptr<CUIControlListBox> list = dropDownList;
    dropDownWindow.Release();
    dropDownList.Release();
    // Nothing the closing window or list does later reports here.
    if (window->observer == this) {
        window->observer = nullptr;
    }
    if (list) {
        list->RemoveObserver(this);
    }
    window->SetModal(false);
    CUIFormsManager::CloseWindowLater(window);
}

void CUIControlComboBox::OnWindowDeactivated(const Ptr<CUIWindow>&) { CloseDropDown(); }

// Needs an open list; both callers check for it. The local handle keeps the list while SetString
// commits, since a commit may run code that closes the drop-down.
void CUIControlComboBox::TakeListValue() {
    const Ptr<CUIControlListBox> list = dropDownList;
    SetString(list->GetValueText());
    CloseDropDown();
}

void CUIControlComboBox::OnItemMouseButton(const Ptr<CUIItem>& item, Vec2 position, bool) {
    if (!dropDownList || item.Get() != static_cast<CUIItem*>(dropDownList.Get())) {
        return;
    }
    const CUIControlListBox& list = *dropDownList;
    const float advance = float(GetDraw2D().GetFontMaxAdvance(dropDownList->GetFontName()));
    // Only x is tested, on press and release alike. With a rowSpacing of 4, 10 characters and an
    // advance of 8, the row spans 4 to 88. OnItemChanged relies on this having run before the
    // change is reported.
    rowClicked =
        position.x >= list.rowSpacing && position.x <= float(list.charsPerRow) * advance + 2.0f * list.rowSpacing;
}

void CUIControlComboBox::OnItemChanged(const Ptr<CUIItem>& item) {
    // Without a click on a row the change is just the highlight moving by keyboard, which must not
    // commit or close.
    if (!dropDownList || item.Get() != static_cast<CUIItem*>(dropDownList.Get()) || !rowClicked) {
        return;
    }
    TakeListValue();
}

void CUIControlComboBox::OnItemChar(const Ptr<CUIItem>& item, int character) {
    using namespace UIControlComboBoxLocal;
    if (!dropDownList || item.Get() != static_cast<CUIItem*>(dropDownList.Get())) {
        return;
    }
    if (character == kComboKeyEnter || character == kComboKeySpace) {
        PlaySkinSound(g_strSndListBoxClicked);
        TakeListValue();
    } else if (character == kComboKeyEscape) {
        CloseDropDown();
    }
}

void CUIControlComboBox::SelectNeighbour(bool down) {
    // Disabled rows are stepped over; when every other row is disabled the value stays.
    String key = GetValueText();
    // With rows A, B, C, B disabled and A selected, going down skips B and stores C. The count
    // limits the search to one trip round the rows, so it ends even if all are disabled.
    for (uint32_t tries = 0; tries < rows.Count(); ++tries) {
        const int32_t index = NeighbourListRow(rows, key, down);
        if (index < 0) {
            return;
        }
        key = rows[uint32_t(index)].key;
        if (!disabledValues.Find(key)) {
            SetString(key);
            return;
        }
    }
}

bool CUIControlComboBox::OnKey(int key, bool pressed) {
    using namespace UIControlComboBoxLocal;
    if (CUIControl::OnKey(key, pressed)) {
        return true;
    }
    // Returning false lets the key go on to others. With rows and editing allowed, every key is
    // consumed, including releases and keys that change nothing.
    if (readOnly || rows.Count() == 0) {
        return false;
    }
    if (!pressed) {
        return true;
    }
    if (key == kComboKeyUp || key == kComboKeyLeft) {
        PlaySkinSound(g_strSndComboBoxClicked);
        SelectNeighbour(false);
    } else if (key == kComboKeyDown || key == kComboKeyRight) {
        PlaySkinSound(g_strSndComboBoxClicked);
        SelectNeighbour(true);
    }
    return true;
}

bool CUIControlComboBox::OnChar(int character) {
    using namespace UIControlComboBoxLocal;
    if (CUIControl::OnChar(character)) {
        return true;
    }
    if (readOnly) {
        return false;
    }
    if (character == kComboKeySpace || character == kComboKeyEnter) {
        ToggleDropDown();
        return true;
    }
    // Escape is consumed only while the list is open; otherwise the caller gets it.
    if (character == kComboKeyEscape && dropDownWindow) {
        CloseDropDown();
        return true;
    }
    return false;
}

bool CUIControlComboBox::OnMouseButton(Vec2 position, bool pressed) {
    CUIControl::OnMouseButton(position, pressed);
    if (readOnly) {
        return false;
    }
    // boxTop comes from the last Draw. Only the height is checked, so a press in the cell above or
    // below the box does not open the list but still counts as handled.
    if (pressed && position.y >= boxTop && position.y <= boxTop + BoxHeight()) {
        ToggleDropDown();
    }
    return true;
}
