// The forms manager: start-up, the window registry, events and the frame update with the minimized bar.
#include "ui/UIFormsManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "console/CVarTable.h"
#include "core/StringConstants.h"
#include "platform/window/Platform.h"
#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowFrames.h"
#include "ui/UIWindowSkin.h"

namespace UIFormsManagerLocal {

// Keeps the registry of windows with the lists derived from it, and runs the UI's frame. A window
// enters through AddWindow; later changes of visibility, minimizing, activation and modality are
// reported to the OnWindow methods, which ignore unregistered windows and update visibleWindows,
// minimizedWindows, windowOrder and activeWindow. windowOrder runs from bottom to top, so drawing
// walks it forwards and the searches for a modal window walk it backwards. Update finishes faded
// closes before it draws windows, minimized bar, tooltip and menus. AddWindow and Update do
// nothing until Enable has been called.
const String& ViewportResizedEventName() {
    static const String s_name("eventViewportResized");
    return s_name;
}

const String& AddClipboardObserverEventName() {
    static const String s_name("eventAddClipboardObserver");
    return s_name;
}

const String& WindowPartName() {
    static const String s_name("window");
    return s_name;
}

// The screen margin that windows and the minimized bar keep.
constexpr float kFormsScreenMargin = 10.0f;
// Animatix-framed windows get draw depths from here up, in window order.
constexpr float kFormsFirstFrameDepth = 1000.0f;
// Minimized titles longer than this are cut to kFormsBarTitleKeep characters and "...".
constexpr int32_t kFormsBarTitleMax = 15;
// Twelve characters and three dots make 15, so a cut title is as long as the longest uncut one.
constexpr int32_t kFormsBarTitleKeep = 12;

}  // namespace UIFormsManagerLocal

CUIFormsManager::CUIFormsManager() {
    if (g_eventManager) {
        g_eventManager->RegisterListener(this, UIFormsManagerLocal::ViewportResizedEventName());
        g_eventManager->RegisterListener(this, g_strGEventSkinChanged);
        g_eventManager->RegisterListener(this, UIFormsManagerLocal::AddClipboardObserverEventName());
    }
}

CUIFormsManager::~CUIFormsManager() = default;

void CUIFormsManager::Init() {
    // Cursors belong to the main thread: they are loaded at its next frame.
    cursorRequestPending = true;
    // The variables are copied into the skin once, here; the minimized bar and the tooltip read
    // their colours afresh whenever they draw.
    Ptr<CUIWindowSkin> skin(new CUIWindowSkin());
    skin->topGapFactor = 1.0f;
    skin->inactiveOpacity = ui_transparency.GetFloat();
    skin->padding = GetDraw2D().GetFontLineHeight(g_strGeneric) * 0.5f;
    skin->scrollBarSize = 16.0f;
    skin->spacing = 4.0f;
    const uint32_t primary = uint32_t(ui_color_primary.GetInt());
    const uint32_t inside = uint32_t(ui_color_window_inside.GetInt());
    skin->values.Set(g_strSkinPrimary, primary);
    skin->values.Set(g_strSkinPrimaryFocus, primary);
    skin->values.Set(g_strSkinPrimaryRO, uint32_t(ui_color_primary_ro.GetInt()));
    skin->values.Set(g_strSkinFocus, uint32_t(ui_color_focus.GetInt()));
    skin->values.Set(g_strSkinCursor, uint32_t(ui_color_cursor.GetInt()));
    skin->values.Set(g_strSkinWindowBorder, uint32_t(ui_color_window_border.GetInt()));
    skin->values.Set(g_strSkinWindowTop, uint32_t(ui_color_window_top.GetInt()));
    skin->values.Set(g_strSkinWindowInside, inside);
    skin->values.Set(g_strSkinComboBackground, inside);
    skin->fontName = g_strGeneric;
    defaultSkin = skin;
}

void CUIFormsManager::Enable() {
    if (!enabled) {
        enabled = true;
        // SetResizeCursor compares against this handle, so the first call records what the
        // platform shows and later calls leave it alone.
        currentCursor = iq::window::GetPlatform().GetCursor();
    }
}

void CUIFormsManager::Shutdown() {
    for (TTreeIterator<TMenuMap> it(menus); !it.IsEnd(); it.Advance()) {
        const Ptr<CMenu> menu = (*it).value;
        menu->ClearContent();
    }
    menus.Clear();
    currentMenuItem.Release();
    pendingMenuItem.Release();
    hotBox.Release();
    menuBar.Release();
    menuBarWidth = 0.0f;
    subMenuDelay = 0.0f;
    clipboardContent.Release();
    // The derived lists and the active window go first, so they hold no window by the time the
    // loop below clears the windows.
    visibleWindows.Clear();
    minimizedWindows.Clear();
    windowOrder.Clear();
    activeWindow.Release();
    for (TTreeIterator<TWindowSet> it(windows); !it.IsEnd(); it.Advance()) {
        const Ptr<CUIWindow> window = *it;
        // Nothing draws after shutdown, so a close animation would never end: close at once.
        window->animateClose = false;
        window->ClearContent();
    }
    windows.Clear();
    resizing = false;
    leftButtonDown = false;
}

bool CUIFormsManager::IsRegistered(const Ptr<CUIWindow>& window) const {
    return window && windows.Find(window) != nullptr;
}

void CUIFormsManager::RemoveFromOrder(const Ptr<CUIWindow>& window) { windowOrder.Remove(window); }

// The end of windowOrder is the top. Removing first keeps the window from being listed twice, and
// a window that was not listed is simply added.
void CUIFormsManager::MoveToTop(const Ptr<CUIWindow>& window) {
    windowOrder.Remove(window);
    windowOrder.Add(window);
}

// Registration alone does not put a window on screen: it joins windowOrder when it is shown,
// restored or activated. False means disabled, null or already registered.
bool CUIFormsManager::AddWindow(const Ptr<CUIWindow>& window) {
    if (!enabled || !window || windows.Find(window)) {
        return false;
    }
    windows.FindOrInsert(window);
    return true;
}

bool CUIFormsManager::RemoveWindow(const Ptr<CUIWindow>& window) {
    if (!enabled || !IsRegistered(window)) {
        return false;
    }
    // The argument may refer to an entry in one of the lists changed below, so a separate
    // reference keeps the window alive to the end.
    const Ptr<CUIWindow> keep(window);
    // Out of the order before it is deactivated, so the search for a modal window to activate next
    // cannot pick it again.
    RemoveFromOrder(keep);
    if (activeWindow == keep) {
        keep->SetActive(false, true);
        // Deactivation can come back through OnWindowActivated, which may already have cleared
        // activeWindow or given it to a modal window; only an unchanged value is released here.
        if (activeWindow == keep) {
            activeWindow.Release();
        }
    }
    visibleWindows.Remove(keep);
    minimizedWindows.Remove(keep);
    const uint32_t before = windows.Count();
    // Taken from the registry last, because OnWindowActivated ignores windows that are not
    // registered.
    windows.Remove(keep);
    return windows.Count() < before;
}

void CUIFormsManager::OnWindowVisibilityChanged(bool shown, const Ptr<CUIWindow>& window) {
    if (!enabled || !IsRegistered(window)) {
        return;
    }
    if (shown) {
        if (window->minimized) {
            // The rising counter puts the new button after the earlier ones; its position and size
            // stay zero until DrawMinimizedBar fills them in.
            minimizedWindows.Set(window, CWindowMinimized{{0.0f, 0.0f}, {0.0f, 0.0f}, minimizeCounter++});
        } else {
            visibleWindows.FindOrInsert(window);
        }
        // A window already in the order keeps its place, so showing it does not raise it above the
        // others.
        if (std::find(windowOrder.begin(), windowOrder.end(), window) == windowOrder.end()) {
            windowOrder.Add(window);
        }
        return;
    }
    if (activeWindow == window) {
        window->SetActive(false, true);
    } else {
        RemoveFromOrder(window);
    }
    visibleWindows.Remove(window);
    minimizedWindows.Remove(window);
}

void CUIFormsManager::OnWindowMinimized(bool minimize, const Ptr<CUIWindow>& window) {
    if (!enabled || !IsRegistered(window)) {
        return;
    }
    if (minimize) {
        // A hidden window gets no button when it is minimized; OnWindowVisibilityChanged adds one
        // if it is shown while still minimized.
        if (window->visible) {
            minimizedWindows.Set(window, CWindowMinimized{{0.0f, 0.0f}, {0.0f, 0.0f}, minimizeCounter++});
        } else {
            minimizedWindows.Remove(window);
        }
        visibleWindows.Remove(window);
        if (activeWindow == window) {
            window->SetActive(false, true);
        } else {
            RemoveFromOrder(window);
        }
        return;
    }
    minimizedWindows.Remove(window);
    // Restoring a hidden window does not make it visible, though it does return to the order
    // below.
    if (window->visible) {
        visibleWindows.FindOrInsert(window);
    }
    if (std::find(windowOrder.begin(), windowOrder.end(), window) == windowOrder.end()) {
        windowOrder.Add(window);
    }
}

// Keeps at most one window in activeWindow. Returns false when the manager is disabled, the window
// is unregistered or it is already the active one, and true otherwise.
bool CUIFormsManager::OnWindowActivated(bool active, const Ptr<CUIWindow>& window) {
    if (!enabled || !IsRegistered(window)) {
        return false;
    }
    const Ptr<CUIWindow> keep(window);
    if (active && activeWindow == keep) {
        return false;
    }
    if (activeWindow) {
        // A local reference is needed because deactivating the window can re-enter this method and
        // release activeWindow.
        const Ptr<CUIWindow> previous = activeWindow;
        previous->SetActive(false, true);
    }
    if (active) {
        activeWindow = keep;
        // Activation also raises the window and takes its button off the minimized bar.
        MoveToTop(keep);
        minimizedWindows.Remove(keep);
        return true;
    }
    if (activeWindow == keep) {
        activeWindow.Release();
    }
    if (ui_enable_modal.GetInt() != 0) {
        // With modality on, activation passes to the topmost modal window that is not closed, and
        // the cursor reset below is skipped.
        for (uint32_t i = windowOrder.Count(); i-- > 0;) {
            const Ptr<CUIWindow> candidate = windowOrder[i];
            if (!candidate->closed && candidate->modal) {
                candidate->SetActive(true, true);
                return true;
            }
        }
    }
    activeWindow.Release();
    // With no window left to activate, the zero direction brings back the arrow.
    SetResizeCursor({0.0f, 0.0f});
    return true;
}

bool CUIFormsManager::OnWindowModalChanged(bool modal, const Ptr<CUIWindow>& window) {
    if (!enabled || !IsRegistered(window)) {
        return false;
    }
    if (modal) {
        const Ptr<CUIWindow> keep(window);
        // Turning modality on shows a hidden window before activating it; turning it off changes
        // neither state here.
        if (!keep->visible) {
            keep->SetVisible(true);
        }
        keep->SetActive(true, true);
    }
    return true;
}

// Without a modal window, or with ui_enable_modal at 0, the result is the topmost window of any
// kind, so a caller that needs a modal one must check. It is null when the order is empty.
Ptr<CUIWindow> CUIFormsManager::GetTopModalWindow() {
    if (!enabled || windowOrder.IsEmpty()) {
        return Ptr<CUIWindow>();
    }
    if (ui_enable_modal.GetInt() != 0) {
        for (uint32_t i = windowOrder.Count(); i-- > 0;) {
            if (windowOrder[i]->modal) {
                return windowOrder[i];
            }
        }
    }
    return windowOrder[windowOrder.Count() - 1];
}

bool CUIFormsManager::IsWindowModal(const CUIWindow* window) const {
    return window && ui_enable_modal.GetInt() != 0 && window->modal;
}

// Tries the windows that follow this one in visibleWindows, whose sequence is separate from the
// drawing order, and stops at the first that ends up focused. If none does, the first visible
// window is activated.
void CUIFormsManager::ActivateNextWindow(const Ptr<CUIWindow>& from) {
    if (!enabled || !IsRegistered(from)) {
        return;
    }
    const Ptr<CUIWindow> keep(from);
    keep->SetActive(false, true);
    keep->rememberedFocus.Release();
    if (visibleWindows.Find(keep)) {
        bool after = false;
        for (TTreeIterator<TWindowSet> it(visibleWindows); !it.IsEnd(); it.Advance()) {
            const Ptr<CUIWindow> candidate = *it;
            if (!after) {
                // Skips everything up to and including the starting window, so the candidates
                // begin with the one behind it.
                after = candidate == keep;
                continue;
            }
            candidate->SetActive(true, true);
            // The focus flag tells whether the activation took hold; if it did not, the next
            // candidate gets its turn.
            if (candidate->focused) {
                activeWindow = candidate;
                MoveToTop(candidate);
                return;
            }
        }
    }
    // ActivateFirstVisibleWindow returns at once while a window is active, so the field has to be
    // emptied first.
    activeWindow.Release();
    ActivateFirstVisibleWindow();
}

void CUIFormsManager::ActivateFirstVisibleWindow() {
    if (!enabled || activeWindow || visibleWindows.IsEmpty()) {
        return;
    }
    TTreeIterator<TWindowSet> it(visibleWindows);
    const Ptr<CUIWindow> first = *it;
    // Set before SetActive, so a report to OnWindowActivated finds the window active already and
    // returns early. That early return also skips the raise, which is why MoveToTop follows here.
    activeWindow = first;
    first->SetActive(true, true);
    MoveToTop(first);
}

// Only hands the window to CUIItem's release list; nothing is closed in this call.
void CUIFormsManager::CloseWindowLater(const Ptr<CUIWindow>& window) {
    CUIItem::AddToReleaseList(Ptr<CUIItem>(window.Get()));
}

bool CUIFormsManager::OnEvent(const String& event, uintptr_t parameter, uint32_t, float) {
    if (event == g_strGEventSkinChanged) {
        // The pointer is only compared with the windows' skins and never read through, so windows
        // with another skin keep their layout.
        const CUIWindowSkin* changed = reinterpret_cast<const CUIWindowSkin*>(parameter);
        for (TTreeIterator<TWindowSet> it(windows); !it.IsEnd(); it.Advance()) {
            if ((*it)->skin.Get() == changed) {
                (*it)->InvalidateTree(false);
            }
        }
        return true;
    }
    if (event == UIFormsManagerLocal::ViewportResizedEventName()) {
        // The arrow cursor for the new height comes from the menu manager's font step.
        for (TTreeIterator<TWindowSet> it(windows); !it.IsEnd(); it.Advance()) {
            (*it)->InvalidateTree(false);
        }
        return true;
    }
    if (event == UIFormsManagerLocal::AddClipboardObserverEventName()) {
        CUIClipboardObserver* observer = reinterpret_cast<CUIClipboardObserver*>(parameter);
        // A null pointer or an observer already in the list is ignored, so each one is told of a
        // clipboard change once.
        if (observer &&
            std::find(clipboardObservers.begin(), clipboardObservers.end(), observer) == clipboardObservers.end()) {
            clipboardObservers.Add(observer);
        }
        return true;
    }
    return false;
}

bool CUIFormsManager::Update() {
    using namespace UIFormsManagerLocal;
    if (!enabled) {
        return false;
    }
    ApplyCursorRequest();
    // Closing windows whose frame has faded out close for good now.
    IUIWindowFrames& frames = GetUIWindowFrames();
    for (TTreeIterator<TWindowSet> it(windows); !it.IsEnd(); it.Advance()) {
        const Ptr<CUIWindow> window = *it;
        if (window->animatixHandle == -1 || !window->closing) {
            continue;
        }
        CAnimatixObject* root = frames.Root(window->animatixHandle);
        CAnimatixObject* part = root ? frames.FindPart(root, WindowPartName()) : nullptr;
        // A missing root or part counts as faded out, so a closing window whose frame is gone
        // still gets closed.
        if (!part || frames.PartAlpha(part) == 0.0f) {
            window->animateClose = false;
            window->ClearContent();
        }
    }
    // This switch covers the windows and the minimized bar only; the tooltip and the menus are
    // updated either way.
    if (ui_windows_visible.GetInt() != 0) {
        DrawWindows();
        DrawMinimizedBar();
    }
    UpdateTooltip();
    if (d_ui_forms.GetInt() != 0) {
        const Vec2 mouse = GetUIMousePosition();
        char text[64];
        std::snprintf(text, sizeof(text), "mouse=(%.0f,%.0f)", double(mouse.x), double(mouse.y));
        GetDraw2D().DrawText({300.0f, 200.0f}, 0xFFFFFFFFu, text, g_strGeneric, 1.0f, kDraw2DDefaultList);
    }
    UpdateMenus();
    return true;
}

void CUIFormsManager::DrawWindows() {
    using namespace UIFormsManagerLocal;
    const bool modalOn = ui_enable_modal.GetInt() != 0;
    float depth = kFormsFirstFrameDepth;
    // A window may close while it draws: walk a copy of the order. The copy is kept between frames so that
    // drawing allocates nothing once warm; a walk started from inside this one takes a copy of its own.
    TWindowOrder nested;
    const bool outer = !drawingWindows;
    TWindowOrder& order = outer ? drawOrder : nested;
    drawingWindows = true;
    order = windowOrder;
    // With modality on, the first pass takes the ordinary windows and the second the modal ones,
    // so modal windows come out on top wherever they stand in the order. With it off, one pass
    // takes them all.
    for (int pass = 0; pass < (modalOn ? 2 : 1); ++pass) {
        for (const Ptr<CUIWindow>& window : order) {
            if (modalOn && window->modal != (pass == 1)) {
                continue;
            }
            if (window->animatixHandle == -1) {
                window->Draw(0.0f, 0.0f, 0.0f, 0.0f, nullptr);
            } else if (window->animatixDepth >= 0.0f) {
                // Framed windows are not drawn here; they get rising depths in the same walk, 1000
                // for the first and 1001 for the next. A negative depth is left as it is.
                window->animatixDepth = depth;
                depth += 1.0f;
            }
        }
    }
    // Emptied at once so that the kept copy does not hold closed windows alive until the next
    // frame.
    order.Clear();
    if (outer) {
        drawingWindows = false;
    }
}

void CUIFormsManager::DrawMinimizedBar() {
    using namespace UIFormsManagerLocal;
    if (minimizedWindows.IsEmpty()) {
        return;
    }
    IDraw2D& draw = GetDraw2D();
    const float p = CUIWindowSkin::GetPadding(defaultSkin);
    const float lineHeight = draw.GetFontLineHeight(g_strGeneric);
    const float advance = float(draw.GetFontMaxAdvance(g_strGeneric));
    const float h = lineHeight + 2.0f * p;
    // With a line height of 16 and a padding of 8 the bar is 32 high, so on a screen of 768 it
    // starts at 768 - 10 - 32 = 726.
    const float y = float(draw.GetScreenHeight()) - kFormsScreenMargin - h;
    // When a menu bar has a width, the buttons start to the right of it.
    float x = menuBarWidth > 0.0f ? menuBarWidth + p + kFormsScreenMargin : kFormsScreenMargin;

    // The map is not sorted by the order number, so the entries are copied out and sorted to keep
    // the buttons in the sequence of minimizing.
    std::vector<std::pair<int32_t, Ptr<CUIWindow>>> byOrder;
    for (TTreeIterator<TMinimizedMap> it(minimizedWindows); !it.IsEnd(); it.Advance()) {
        byOrder.emplace_back((*it).value.order, (*it).key);
    }
    std::sort(byOrder.begin(), byOrder.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    const uint32_t inside = uint32_t(ui_color_window_inside.GetInt());
    const uint32_t focus = uint32_t(ui_color_focus.GetInt());
    const uint32_t primary = uint32_t(ui_color_primary.GetInt());
    const Vec2 mouse = GetUIMousePosition();
    for (const auto& entry : byOrder) {
        const Ptr<CUIWindow>& window = entry.second;
        String label = window->title;
        if (int32_t(label.Length()) > kFormsBarTitleMax) {
            // A title of 16 characters becomes its first 12 and the dots, while one of 15 is shown
            // whole.
            label = CStringBuffer::Concat(label.SubString(kFormsBarTitleKeep, 0), "...", 3);
        }
        const float w = advance * float(label.Length()) + 2.0f * p;
        // The key was just read from this same map and the loop removes nothing, so the record
        // exists.
        CWindowMinimized* record = minimizedWindows.FindValue(window);
        // Rewritten at every draw, so the stored rectangle matches the button on screen even after
        // titles or the menu bar's width change.
        record->buttonPosition = {x, y};
        record->buttonSize = {w, h};
        draw.DrawRect2D(UIToScreenPixel({x, y}), UIToScreenPixel({x + w, y + h}), inside);
        if (IsPointInRect({x, y}, {w, h}, mouse)) {
            draw.DrawRect2D(UIToScreenPixel({x + p * 0.5f, y + p * 0.5f}),
                            UIToScreenPixel({x + w - p * 0.5f + 1.0f, y + h - p * 0.5f + 1.0f}), focus);
        }
        draw.DrawRectOutline2D(UIToScreenPixel({x, y}), UIToScreenPixel({x + w, y + h}), primary, primary, primary,
                               primary, kDraw2DDefaultList);
        draw.DrawText(UIToScreenPixel({x + p, y + p}), primary, label.c_str(), g_strGeneric, 1.0f, kDraw2DDefaultList);
        x += w + p;
    }
}

void CUIFormsManager::SetTooltip(const String& text) {
    // Controls send the same text on every pointer move: only the position test below may restart the delay,
    // so an unchanged text still goes through it.
    tooltipText = text;
    if (text.IsEmpty()) {
        // The far-off position makes the next text fail the distance test below, so its delay
        // starts from zero.
        tooltipPosition = {-1000.0f, -1000.0f};
        return;
    }
    const Vec2 mouse = GetUIMousePosition();
    // The distance is measured from the stored position, so several small moves add up and restart
    // the delay once either axis is more than 2 away.
    if (std::fabs(mouse.x - tooltipPosition.x) > 2.0f || std::fabs(mouse.y - tooltipPosition.y) > 2.0f) {
        tooltipPosition = mouse;
        tooltipStartTime = GetUIRealTime();
    }
}

void CUIFormsManager::UpdateTooltip() {
    if (tooltipText.IsEmpty()) {
        return;
    }
    const Vec2 mouse = GetUIMousePosition();
    // The two axes are added: 3 across and 3 down keep the tooltip, 4 and 3 drop it. Clearing
    // through SetTooltip also resets the stored position.
    if (std::fabs(tooltipPosition.x - mouse.x) + std::fabs(tooltipPosition.y - mouse.y) > 6.0f) {
        SetTooltip(String());
        return;
    }
    // A text set at time 10 first appears after 11.5, provided the pointer has stayed close.
    if (GetUIRealTime() <= tooltipStartTime + 1.5f) {
        return;
    }
    IDraw2D& draw = GetDraw2D();
    const float p = CUIWindowSkin::GetPadding(defaultSkin);
    const float lineHeight = draw.GetFontLineHeight(g_strGeneric);
    const float advance = float(draw.GetFontMaxAdvance(g_strGeneric));
    // Placed from the stored position and not the current one, so the box stands still while the
    // pointer moves slightly.
    const Vec2 corner{tooltipPosition.x + 16.0f, tooltipPosition.y + 16.0f};
    // The width allows the font's largest advance for each character, so it is an upper estimate
    // and not a measurement of the text.
    const Vec2 far{corner.x + advance * float(tooltipText.Length()) + 2.0f * p, corner.y + lineHeight + 2.0f * p};
    const uint32_t primary = uint32_t(ui_color_primary.GetInt());
    draw.DrawRect2D(UIToScreenPixel(corner), UIToScreenPixel(far), uint32_t(ui_color_window_inside.GetInt()));
    draw.DrawRectOutline2D(UIToScreenPixel(corner), UIToScreenPixel(far), primary, primary, primary, primary,
                           kDraw2DDefaultList);
    draw.DrawText(UIToScreenPixel({corner.x + p, corner.y + p}), primary, tooltipText.c_str(), g_strGeneric, 1.0f,
                  kDraw2DDefaultList);
}

void CUIFormsManager::SetClipboardData(const Ptr<CUIClipboardData>& data) {
    // Setting the same object again must return here, or its content would be cleared below while
    // it stays on the clipboard.
    if (data == clipboardContent) {
        return;
    }
    if (clipboardContent) {
        clipboardContent->ClearContent();
    }
    // Stored before the observers are told, so one that looks at the clipboard from its callback
    // finds the new data.
    clipboardContent = data;
    // An observer may leave the list while it is told: walk a copy.
    const auto observers = clipboardObservers;
    for (CUIClipboardObserver* observer : observers) {
        // An observer removed during the walk is still in the copy and may already be destroyed,
        // so the live list decides whether it is called.
        if (std::find(clipboardObservers.begin(), clipboardObservers.end(), observer) != clipboardObservers.end()) {
            observer->OnClipboardChanged(data);
        }
    }
}

void CUIFormsManager::RemoveClipboardObserver(CUIClipboardObserver* observer) { clipboardObservers.Remove(observer); }

CUIClipboardObserver::CUIClipboardObserver() {
    if (g_eventManager) {
        // The observer joins the list only when this event is delivered to OnEvent, so clipboard
        // changes made before that are not reported to it.
        g_eventManager->PostEvent(UIFormsManagerLocal::AddClipboardObserverEventName(),
                                  reinterpret_cast<uintptr_t>(this));
    }
}

CUIClipboardObserver::~CUIClipboardObserver() {
    GetUIFormsManager().RemoveClipboardObserver(this);
    if (g_eventManager) {
        // The registration may still be waiting in the event queue; without this, OnEvent would
        // later add a pointer to a destroyed observer.
        g_eventManager->DropEventsWithParameter(this);
    }
}

// The manager is built at the first call, and its constructor registers for events only if
// g_eventManager is set by then.
CUIFormsManager& GetUIFormsManager() {
    static CUIFormsManager s_formsManager;
    return s_formsManager;
}
