// CScriptTreeWindow: the debugging tree window scripts open to show their state, and its script class.
#pragma once

// The window holds a query field, five query buttons and a tree of text lines. It does not read script
// values itself: each button calls a quick-look method of the registered script world ("QuickLookByTag",
// "QuickLookById", "QuickLookByName", "QuickLook", "QuickLookNone"), and the scripts answer by adding,
// captioning and removing lines through the class's methods. A row toggle of the tree calls
// "QuickLookUpdate". The script instance owns the object and the object owns its window: releasing it leaves
// the buttons and the tree and closes the window, so no later notification reaches it. Main thread only.

#include <cstddef>
#include <cstdint>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/vm/SCObject.h"
#include "ui/UIItem.h"
#include "ui/UIWindow.h"

class CUIControlButton;
class CUIControlLineEdit;
class CUIControlTree;

class CScriptTreeWindow : public CUIItemObserver, public CUIWindowObserver {
public:
    // No window and no tree: what the binding makes without a title.
    CScriptTreeWindow() = default;
    // A shown 600 x 700 window with the title.
    explicit CScriptTreeWindow(const String& title);
    ~CScriptTreeWindow() override;

    // A new window (made with new) with the title; a null title makes an empty one.
    static CScriptTreeWindow* Create(const char* title);

    IQ_TAGGED_NEW(MEMTAG_DEFAULT)

    // Shows a hidden window, then adds a top-level line; its id (-1 without a tree).
    int32_t AddRootItem(const char* text);
    // A line under the parent (a top-level line when no line has that id); does not show the window.
    int32_t AddSubItem(const char* text, int32_t parentId);
    void SetCaption(const char* text, int32_t id);
    // Removes the line and every line below it, and re-lays the tree.
    void RemoveItem(int32_t id);
    bool IsItemOpen(int32_t id);
    bool IsVisible();
    void Toggle();

    // --- CUIItemObserver: the buttons' control events and the tree's row toggles ---
    void OnItemChanged(const Ptr<CUIItem>& item) override;
    void OnItemRowToggled(const Ptr<CUIItem>& item, int rowId, bool state) override;

    const String& GetQuery() const { return m_query; }
    const Ptr<CUIWindow>& GetWindow() const { return m_window; }
    const Ptr<CUIControlTree>& GetTree() const { return m_tree; }
    // The query field and the buttons in row order ("tag", "id", "name", "all", "clear").
    const Ptr<CUIControlLineEdit>& GetQueryField() const { return m_queryField; }
    const Ptr<CUIControlButton>& GetButton(int index) const { return m_buttons[index]; }

    static constexpr int kButtonCount = 5;

private:
    int32_t AddItem(const char* text, int32_t parentId);

    String m_query;
    Ptr<CUIWindow> m_window;
    Ptr<CUIControlTree> m_tree;
    Ptr<CUIControlLineEdit> m_queryField;
    Ptr<CUIControlButton> m_buttons[kButtonCount];
};

IQ_SCRIPT_ENGINE_CLASS(CScriptTreeWindow);

namespace ScriptBind {
class IScriptApiSink;
void VisitScriptTreeWindowApi(IScriptApiSink& sink);
// The script constructor: binds a new window with the title to the instance being constructed.
int32_t CScriptTreeWindowConstructor(const char* title, HSCRIPTVM v);
}  // namespace ScriptBind
