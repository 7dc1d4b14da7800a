// The script tree window: its layout, the query buttons' calls on the script world, the tree methods, and
// its script class rows.
#include "app/ScriptTreeWindow.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/bind/ScriptStaticConstructors.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/UIContainerGrid.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlSimpleTree.h"
#include "ui/controls/UIControlTree.h"

namespace ScriptTreeWindowLocal {

constexpr uint32_t kTreeWindowStyle = 0x7F;
constexpr float kTreeWindowWidth = 600.0f;
constexpr float kTreeWindowHeight = 700.0f;

// The text is the caption, while the name is what OnItemChanged compares. A caption can be changed
// freely; a changed name needs the same change there.
struct SQueryButton {
    const char* text;
    const char* name;
};
// Rows 1 to 5 of the first column.
constexpr SQueryButton kQueryButtons[CScriptTreeWindow::kButtonCount] = {
    {"by tag", "tag"}, {"by id", "id"}, {"by name", "name"}, {"get all", "all"}, {"clear", "clear"}};

// Makes the base-class Ptr that the grid takes from a raw control pointer. The member Ptr already
// holds the same object, so this relies on the reference count living in the object itself.
Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// The leading decimal integer of the text (white space and a sign may come first), 0 when there is none;
// out-of-range numbers give the nearest end.
int32_t LeadingInteger(const char* text) {
    // Reading stops at the first character that is not a digit, so "12abc" gives 12. The clamp
    // matters where long is wider than 32 bits: 99999999999 becomes 2147483647 instead of being
    // cut to its low bits.
    const long value = std::strtol(text, nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int32_t(value);
}

// world.method(...) on the registered script world; nothing without a world or without the method.
void CallWorld(const char* method, const char* stringArgument, const int32_t* intArgument) {
    // Both arguments are pointers so that null can mean "not passed": an id of 0 or an empty
    // string still reaches the script function.
    ScriptObject world;
    GetScriptWorld(world);
    if (world.IsNull()) return;
    CScriptCall call;
    call.BeginMethodByName(world, method);
    if (stringArgument) call.PushString(stringArgument);
    if (intArgument) call.PushInt(*intArgument);
    call.Finish();
}

}  // namespace ScriptTreeWindowLocal

// Builds a grid of two columns: the query field in row 0 with the buttons below it, and the tree
// beside them. The window and controls get a raw pointer to this object, which the destructor has
// to take back.
CScriptTreeWindow::CScriptTreeWindow(const String& title) {
    using namespace ScriptTreeWindowLocal;
    Ptr<CUIContainerGrid> grid(new CUIContainerGrid(-1.0f, UIAlign(-1)));
    grid->SetColumnStretch(0, false);
    m_window = Ptr<CUIWindow>(new CUIWindow(kTreeWindowStyle, Ptr<CUIContainer>(grid.Get()), title));
    m_window->observer = this;
    m_window->SetVisible(true);
    m_window->SetMinimized(false);
    m_window->SetFixedWidth(kTreeWindowWidth);
    m_window->SetFixedHeight(kTreeWindowHeight);

    m_queryField = Ptr<CUIControlLineEdit>(new CUIControlLineEdit(kUIValueText, -1, -1));
    // Ties the field to m_query, from which OnItemChanged reads the query. The field holds the
    // address of a member, so the binding must be cleared before this object goes.
    m_queryField->BindValue(&m_query);
    grid->SetItem(AsItem(m_queryField.Get()), 0, 0, 1, 1, UIAlign(-1), String());
    for (int i = 0; i < kButtonCount; ++i) {
        m_buttons[i] = Ptr<CUIControlButton>(new CUIControlButton(String(kQueryButtons[i].text)));
        m_buttons[i]->SetName(String(kQueryButtons[i].name));
        m_buttons[i]->AddObserver(this);
        grid->SetItem(AsItem(m_buttons[i].Get()), i + 1, 0, 1, 1, UIAlign(-1), String());
    }
    m_tree = Ptr<CUIControlTree>(new CUIControlTree());
    m_tree->AddObserver(this);
    // The tree spans kButtonCount + 1 rows, one for the query field and one per button, so it
    // grows with the button list.
    grid->SetItem(AsItem(static_cast<CUIControl*>(m_tree.Get())), 0, 1, kButtonCount + 1, 1, UIAlign(-1), String());
}

CScriptTreeWindow::~CScriptTreeWindow() {
    // Nothing may reach this object once it is gone: the controls and the window forget it first.
    for (Ptr<CUIControlButton>& button : m_buttons) {
        if (button) button->RemoveObserver(this);
        button.Release();
    }
    if (m_tree) m_tree->RemoveObserver(this);
    m_tree.Release();
    // The controls may outlive this object if something else still holds a Ptr to them, so the
    // binding to m_query is cut before the reference is dropped.
    if (m_queryField) m_queryField->ClearBinding(false);
    m_queryField.Release();
    if (m_window) {
        // The observer is cleared before Close(), so closing cannot call back into an object that
        // is being destroyed. A window that is already closed is not closed again.
        m_window->observer = nullptr;
        if (!m_window->closed) m_window->Close();
    }
    m_window.Release();
}

// A null title selects the default constructor instead of building a String from null. The caller
// owns the returned object.
CScriptTreeWindow* CScriptTreeWindow::Create(const char* title) {
    return title ? new CScriptTreeWindow(String(title)) : new CScriptTreeWindow();
}

int32_t CScriptTreeWindow::AddItem(const char* text, int32_t parentId) {
    // -1 reports that there is no tree to add to. The same number is the parent id AddRootItem
    // uses for top-level items.
    if (!m_tree || !m_tree->simpleTree) return -1;
    return m_tree->simpleTree->AddItem(parentId, String(text ? text : ""));
}

int32_t CScriptTreeWindow::AddRootItem(const char* text) {
    // Adding a root item brings a hidden window back into view; AddSubItem leaves visibility
    // alone.
    if (m_window && !m_window->visible) m_window->SetVisible(true);
    return AddItem(text, -1);
}

int32_t CScriptTreeWindow::AddSubItem(const char* text, int32_t parentId) { return AddItem(text, parentId); }

void CScriptTreeWindow::SetCaption(const char* text, int32_t id) {
    if (m_tree && m_tree->simpleTree) m_tree->simpleTree->SetItemCaption(id, String(text ? text : ""));
}

void CScriptTreeWindow::RemoveItem(int32_t id) {
    if (!m_tree || !m_tree->simpleTree) return;
    m_tree->simpleTree->RemoveItem(id, true);
    m_tree->Invalidate(false);
}

// Without a window tree the answer is false, the same as for a closed item.
bool CScriptTreeWindow::IsItemOpen(int32_t id) {
    return m_tree && m_tree->simpleTree && m_tree->simpleTree->IsItemOpen(id);
}

bool CScriptTreeWindow::IsVisible() { return m_window && m_window->visible; }

void CScriptTreeWindow::Toggle() {
    if (m_window) m_window->SetVisible(!m_window->visible);
}

// Finds the pressed button by its item name and calls the matching script world function. Items
// with other names fall through and do nothing.
void CScriptTreeWindow::OnItemChanged(const Ptr<CUIItem>& item) {
    using namespace ScriptTreeWindowLocal;
    if (!item) return;
    const char* name = item->name.c_str();
    if (std::strcmp(name, "clear") == 0) {
        CallWorld("QuickLookNone", nullptr, nullptr);
    } else if (std::strcmp(name, "id") == 0) {
        // The id is parsed when the button is pressed, and text without a leading number asks for
        // id 0.
        const int32_t id = LeadingInteger(m_query.c_str());
        CallWorld("QuickLookById", nullptr, &id);
    } else if (std::strcmp(name, "tag") == 0) {
        CallWorld("QuickLookByTag", m_query.c_str(), nullptr);
    } else if (std::strcmp(name, "name") == 0) {
        CallWorld("QuickLookByName", m_query.c_str(), nullptr);
    } else if (std::strcmp(name, "all") == 0) {
        CallWorld("QuickLook", nullptr, nullptr);
    }
}

void CScriptTreeWindow::OnItemRowToggled(const Ptr<CUIItem>& /*item*/, int /*rowId*/, bool /*state*/) {
    // The script gets neither the row nor its new state, only a signal to update, and it comes for
    // opening and closing alike.
    ScriptTreeWindowLocal::CallWorld("QuickLookUpdate", nullptr, nullptr);
}

namespace ScriptBind {

int32_t CScriptTreeWindowConstructor(const char* title, HSCRIPTVM v) {
    CScriptTreeWindow* window = CScriptTreeWindow::Create(title);
    if (!window) return 0;
    // ReleaseNewedObject is handed over as the release function to match the plain new in Create;
    // a change to how the window is allocated must change both.
    return BindNativeInstance(v, window, ScriptTypeTag(EScriptClass::CScriptTreeWindow),
                              &ReleaseNewedObject<CScriptTreeWindow>);
}

// The included rows expand inside this function body, so they can use the sink parameter by name.
void VisitScriptTreeWindowApi(IScriptApiSink& sink) {
#include "app/ApiScriptTreeWindow.inc"
}

}  // namespace ScriptBind

namespace ScriptTreeWindowApiLocal {
// The tree window's rows join the binding's table before any script starts.
struct CScriptTreeWindowApiRegistrar {
    CScriptTreeWindowApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitScriptTreeWindowApi); }
};
// Constructing this object does the registration; nothing else refers to it, but without it the
// class rows would not be added here.
CScriptTreeWindowApiRegistrar g_scriptTreeWindowApiRegistrar;
}  // namespace ScriptTreeWindowApiLocal
