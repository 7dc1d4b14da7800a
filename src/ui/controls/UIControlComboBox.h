// CUIControlComboBox: a closed box showing the selected row's text, with a drop-down list to pick from.
#pragma once

// The value is the selected row's key. The drop-down is a modal, frameless window owned by the combo box
// and placed under its box; the list inside is only a preview until a row is taken (a click on a row,
// Enter or Space), and Escape or a press outside closes it keeping the value. Closing always lets go of
// the window's modality and hands it to the release list; a combo box that is cleared or destroyed closes
// its drop-down first, so no modal window outlives it. Main thread only.

#include <cstdint>

#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vec.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UIControlListBox.h"

class CUIControlComboBox : public CUIControl, public CUIWindowObserver, public CUIItemObserver {
public:
    CUIControlComboBox(const TUIListRows& rows, const String& selectedKey);
    explicit CUIControlComboBox(const String& selectedKey);
    ~CUIControlComboBox() override;
    const char* GetClassName() const override { return "CUIControlComboBox"; }
    String GetTypeName() override;
    // Closes an open drop-down, releases it, then detaches.
    void ClearContent() override;

    // Replaces the rows; the selected key stays.
    void SetRows(const TUIListRows& newRows);
    // One row per text, the text both key and caption.
    void SetItems(const TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& items);
    // Marks the value of a row as not choosable (or choosable again); a value no row has is ignored. The
    // drop-down takes the set when it next opens.
    void SetItemDisabled(const String& value, bool disabled);
    bool IsItemDisabled(const String& value) const { return disabledValues.Find(value) != nullptr; }
    void ToggleDropDown();
    // The next or previous row's key, wrapping at both ends; committed when it differs.
    void SelectNeighbour(bool down);
    bool IsDropDownOpen() const { return bool(dropDownWindow); }
    // The measured width becomes the box's only width, so it neither grows nor shrinks with its cell.
    void LockWidth() {
        widthLocked = true;
        Invalidate(false);
    }
    // How many characters of each row's text count when the box measures itself (16 at construction).
    void SetMaxTextChars(int32_t chars) {
        measureChars = chars;
        Invalidate(false);
    }

    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnChar(int character) override;
    bool OnKey(int key, bool pressed) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool CanFocus() override { return !readOnly; }

    // --- The drop-down window ---
    void OnWindowDeactivated(const Ptr<CUIWindow>& window) override;
    void OnWindowActivated(const Ptr<CUIWindow>& window) override { (void)window; }

    // --- The drop-down list ---
    void OnItemChanged(const Ptr<CUIItem>& item) override;
    void OnItemMouseButton(const Ptr<CUIItem>& item, Vec2 position, bool pressed) override;
    void OnItemChar(const Ptr<CUIItem>& item, int character) override;

    TUIListRows rows;
    int32_t dropRows = 4;
    int32_t measureChars = 16;
    bool widthLocked = false;
    Vec2 boxPosition{0.0f, 0.0f};
    float boxTop = 0.0f;
    float boxWidth = 0.0f;
    Ptr<CUIWindow> dropDownWindow;
    Ptr<CUIControlListBox> dropDownList;
    bool rowClicked = false;
    bool justClosed = false;
    TSet<String> disabledValues;

private:
    void CloseDropDown();
    void TakeListValue();
    float BoxHeight();
};
