// CGameMenuFast: the fast menu animations check box window and its two-way link with s_fast_menu.
#include "menus/GameMenuFast.h"

#include "console/CVarTable.h"
#include "menus/GameMenuManager.h"
#include "render/VideoPlayer.h"
#include "script/host/ScriptCall.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIWindowSkin.h"

Ptr<CGameMenuFast> g_pGameMenuFast;

// The same bits serve both: as a style they leave the window without caption, border or buttons, and as its
// placement they put it in the screen's bottom-right corner, clear of the main page's rows.
constexpr uint32_t kFastWindowFlags = 0x1004u;

CGameMenuFast::CGameMenuFast() : CUIWindow(kFastWindowFlags, kFastWindowFlags, String()) {
    // The counted links made here must not free the window before its creator holds it.
    ++refCount;
    Ptr<CUIContainerOrder> order(new CUIContainerOrder(true, -1.0f, UIAlign(-1)));
    if (order) {
        SetContainer(Ptr<CUIContainer>(order.Get()));
    }
    m_checkBox = Ptr<CUIControlCheckBox>(new CUIControlCheckBox(s_fast_menu.GetInt() != 0));
    if (m_checkBox) {
        m_checkBox->AddObserver(this);
        if (order) {
            order->AddItem(UIAlign(4), true, Ptr<CUIItem>(static_cast<CUIItem*>(m_checkBox.Get())),
                           Localize(String("UI_label_fast_menu")));
        }
    }
    m_following = s_fast_menu.AddChangeCallback(&CGameMenuFast::OnFastMenuChanged);
    Invalidate(false);
    // A window that is not a page fills its frame: the menu skin without the frame's gap and margin.
    Ptr<CUIWindowSkin> ownSkin(new CUIWindowSkin());
    if (ownSkin) {
        if (const Ptr<CUIWindowSkin> menuSkin = GetGameMenuManager().GetWindowSkin()) {
            ownSkin->Assign(*menuSkin);
        }
        ownSkin->topGapFactor = 0.0f;
        ownSkin->paddingOverride = Vec2{0.0f, 0.0f};
        SetSkin(ownSkin);
    }
    SetVisible(true);
    --refCount;
}

CGameMenuFast::~CGameMenuFast() {
    if (m_following) {
        s_fast_menu.RemoveChangeCallback(&CGameMenuFast::OnFastMenuChanged);
    }
    if (m_checkBox) {
        m_checkBox->RemoveObserver(this);
    }
    m_checkBox.Release();
}

void CGameMenuFast::ClearContent() {
    CUIWindow::Close();
    if (m_following) {
        s_fast_menu.RemoveChangeCallback(&CGameMenuFast::OnFastMenuChanged);
        m_following = false;
    }
}

void CGameMenuFast::Draw(float x, float y, float width, float height, const Rect16* clip) {
    if (g_videoPlayer.IsVideoPlaying()) {
        return;
    }
    CUIWindow::Draw(x, y, width, height, clip);
}

void CGameMenuFast::OnItemChanged(const Ptr<CUIItem>& item) { OnItemActivated(item); }

void CGameMenuFast::OnItemActivated(const Ptr<CUIItem>& item) {
    if (!m_checkBox || item.Get() != static_cast<CUIItem*>(m_checkBox.Get())) {
        return;
    }
    s_fast_menu.SetInt(m_checkBox->GetBoolValue() ? 1 : 0);
}

void CGameMenuFast::OnFastMenuChanged(String, CVar* variable) {
    CGameMenuFast* window = g_pGameMenuFast.Get();
    if (!window || !window->m_checkBox || window->m_checkBox->readOnly || !variable) {
        return;
    }
    const bool on = variable->GetInt() != 0;
    CUIControlCheckBox& box = *window->m_checkBox;
    if (box.GetBoolValue() != on && box.value.flag) {
        // Stored without a commit: the box must not write the variable back while it is being set.
        *box.value.flag = on;
        box.PullBoundValue();
        box.Invalidate(false);
    }
}

void ReleaseGameMenuFast() {
    if (g_pGameMenuFast) {
        const Ptr<CGameMenuFast> window = g_pGameMenuFast;
        g_pGameMenuFast.Release();
        window->ClearContent();
    }
}
