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

struct SQueryButton {
    const char* text;
    const char* name;
};
// Rows 1 to 5 of the first column.
constexpr SQueryButton kQueryButtons[CScriptTreeWindow::kButtonCount] = {
    {"by tag", "tag"}, {"by id", "id"}, {"by name", "name"}, {"get all", "all"}, {"clear", "clear"}};

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// The leading decimal integer of the text (white space and a sign may come first), 0 when there is none;
// out-of-range numbers give the nearest end.
int32_t LeadingInteger(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int32_t(value);
}

// world.method(...) on the registered script world; nothing without a world or without the method.
void CallWorld(const char* method, const char* stringArgument, const int32_t* intArgument) {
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

CScriptTreeWindow::CScriptTreeWindow(const String& title) {
    using namespace ScriptTreeWindowLocal;
    Ptr<CUIContainerGrid> grid(new CUIContainerGrid(-1.0f, UIAlign(-1)));
    grid->SetColumnStretch(0, false);
    window_ = Ptr<CUIWindow>(new CUIWindow(kTreeWindowStyle, Ptr<CUIContainer>(grid.Get()), title));
    window_->observer = this;
    window_->SetVisible(true);
    window_->SetMinimized(false);
    window_->SetFixedWidth(kTreeWindowWidth);
    window_->SetFixedHeight(kTreeWindowHeight);

    queryField_ = Ptr<CUIControlLineEdit>(new CUIControlLineEdit(kUIValueText, -1, -1));
    queryField_->BindValue(&query_);
    grid->SetItem(AsItem(queryField_.Get()), 0, 0, 1, 1, UIAlign(-1), String());
    for (int i = 0; i < kButtonCount; ++i) {
        buttons_[i] = Ptr<CUIControlButton>(new CUIControlButton(String(kQueryButtons[i].text)));
        buttons_[i]->SetName(String(kQueryButtons[i].name));
        buttons_[i]->AddObserver(this);
        grid->SetItem(AsItem(buttons_[i].Get()), i + 1, 0, 1, 1, UIAlign(-1), String());
    }
    tree_ = Ptr<CUIControlTree>(new CUIControlTree());
    tree_->AddObserver(this);
    grid->SetItem(AsItem(static_cast<CUIControl*>(tree_.Get())), 0, 1, kButtonCount + 1, 1, UIAlign(-1), String());
}

CScriptTreeWindow::~CScriptTreeWindow() {
    // Nothing may reach this object once it is gone: the controls and the window forget it first.
    for (Ptr<CUIControlButton>& button : buttons_) {
        if (button) button->RemoveObserver(this);
        button.Release();
    }
    if (tree_) tree_->RemoveObserver(this);
    tree_.Release();
    if (queryField_) queryField_->ClearBinding(false);
    queryField_.Release();
    if (window_) {
        window_->observer = nullptr;
        if (!window_->closed) window_->Close();
    }
    window_.Release();
}

CScriptTreeWindow* CScriptTreeWindow::Create(const char* title) {
    return title ? new CScriptTreeWindow(String(title)) : new CScriptTreeWindow();
}

int32_t CScriptTreeWindow::AddItem(const char* text, int32_t parentId) {
    if (!tree_ || !tree_->simpleTree) return -1;
    return tree_->simpleTree->AddItem(parentId, String(text ? text : ""));
}

int32_t CScriptTreeWindow::AddRootItem(const char* text) {
    if (window_ && !window_->visible) window_->SetVisible(true);
    return AddItem(text, -1);
}

int32_t CScriptTreeWindow::AddSubItem(const char* text, int32_t parentId) { return AddItem(text, parentId); }

void CScriptTreeWindow::SetCaption(const char* text, int32_t id) {
    if (tree_ && tree_->simpleTree) tree_->simpleTree->SetItemCaption(id, String(text ? text : ""));
}

void CScriptTreeWindow::RemoveItem(int32_t id) {
    if (!tree_ || !tree_->simpleTree) return;
    tree_->simpleTree->RemoveItem(id, true);
    tree_->Invalidate(false);
}

bool CScriptTreeWindow::IsItemOpen(int32_t id) {
    return tree_ && tree_->simpleTree && tree_->simpleTree->IsItemOpen(id);
}

bool CScriptTreeWindow::IsVisible() { return window_ && window_->visible; }

void CScriptTreeWindow::Toggle() {
    if (window_) window_->SetVisible(!window_->visible);
}

void CScriptTreeWindow::OnItemChanged(const Ptr<CUIItem>& item) {
    using namespace ScriptTreeWindowLocal;
    if (!item) return;
    const char* name = item->name.c_str();
    if (std::strcmp(name, "clear") == 0) {
        CallWorld("QuickLookNone", nullptr, nullptr);
    } else if (std::strcmp(name, "id") == 0) {
        const int32_t id = LeadingInteger(query_.c_str());
        CallWorld("QuickLookById", nullptr, &id);
    } else if (std::strcmp(name, "tag") == 0) {
        CallWorld("QuickLookByTag", query_.c_str(), nullptr);
    } else if (std::strcmp(name, "name") == 0) {
        CallWorld("QuickLookByName", query_.c_str(), nullptr);
    } else if (std::strcmp(name, "all") == 0) {
        CallWorld("QuickLook", nullptr, nullptr);
    }
}

void CScriptTreeWindow::OnItemRowToggled(const Ptr<CUIItem>& /*item*/, int /*rowId*/, bool /*state*/) {
    ScriptTreeWindowLocal::CallWorld("QuickLookUpdate", nullptr, nullptr);
}

namespace ScriptBind {

int32_t CScriptTreeWindowConstructor(const char* title, HSCRIPTVM v) {
    CScriptTreeWindow* window = CScriptTreeWindow::Create(title);
    if (!window) return 0;
    return BindNativeInstance(v, window, ScriptTypeTag(EScriptClass::CScriptTreeWindow),
                              &ReleaseNewedObject<CScriptTreeWindow>);
}

void VisitScriptTreeWindowApi(IScriptApiSink& sink) {
#include "app/ApiScriptTreeWindow.inc"
}

}  // namespace ScriptBind

namespace ScriptTreeWindowApiLocal {
// The tree window's rows join the binding's table before any script starts.
struct CScriptTreeWindowApiRegistrar {
    CScriptTreeWindowApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitScriptTreeWindowApi); }
};
CScriptTreeWindowApiRegistrar g_scriptTreeWindowApiRegistrar;
}  // namespace ScriptTreeWindowApiLocal
