// The window's construction, state (activation, visibility, minimize, modal, close) and input handling.
#include "ui/UIWindow.h"

#include <cmath>

#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "ui/UIFormsManager.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowFrames.h"

namespace UIWindowLocal {

// The table is built on the first call and index must be 0 to 2, since nothing checks it.
// SetVisible ties the window to part 0, and Close reverses all three.
const String& FramePartName(int index) {
    static const String s_names[3] = {String("window"), String("window_border"), String("bg")};
    return s_names[index];
}

// 0x7F sets the style bits from UIWS_MOVABLE to UIWS_FREE_PLACEMENT and leaves out
// UIWS_LOCAL_FOCUS_CYCLE (0x80), so by default FocusNext leaves a window that is not modal.
constexpr uint32_t kWindowDefaultStyle = 0x7F;
constexpr uint32_t kWindowDefaultPlacement = 0x802;

bool IsMenuNavigationKey(int key) { return key == 13 || key == 32 || (key >= 132 && key <= 135); }

}  // namespace UIWindowLocal

CUIWindow::CUIWindow(uint32_t style, uint32_t placement, const String& text) {
    InitState();
    styleFlags = style == uint32_t(-1) ? UIWindowLocal::kWindowDefaultStyle : style;
    placementFlags = placement == uint32_t(-1) ? UIWindowLocal::kWindowDefaultPlacement : placement;
    title = text;
    // The counted links made here must not free the window before its creator holds it.
    ++refCount;
    GetUIFormsManager().AddWindow(Ptr<CUIWindow>(this));
    // A bare decrement takes back the extra count without a Ptr release, which could delete the
    // window here.
    --refCount;
}

CUIWindow::CUIWindow(uint32_t style, const Ptr<CUIContainer>& client, const String& text) {
    InitState();
    styleFlags = style == uint32_t(-1) ? UIWindowLocal::kWindowDefaultStyle : style;
    title = text;
    ++refCount;
    // Set directly, not through SetContainer, and linked before AddWindow, so the window is
    // registered with its content in place. A null client is allowed.
    container = client;
    if (client) {
        client->SetParentItem(Ptr<CUIItem>(this));
    }
    GetUIFormsManager().AddWindow(Ptr<CUIWindow>(this));
    --refCount;
}

CUIWindow::~CUIWindow() = default;

void CUIWindow::InitState() {
    size = {-1.0f, -1.0f};
    skin = GetUIFormsManager().GetDefaultSkin();
    paddingX = paddingY = CUIWindowSkin::GetPadding(skin);
    // Rounded down to whole units: a padding of 5 gives 3.75, so an inset of 3. SetSkin repeats
    // this, because the inset must follow the padding.
    buttonInset = std::floor(0.75f * paddingX);
}

// --- Content and look ---

void CUIWindow::SetContainer(const Ptr<CUIContainer>& client) {
    // Setting the same container again must stop here, or the ClearContent below would empty the
    // container being kept.
    if (client == container) {
        return;
    }
    if (container) {
        // The container's own clean-up (a grid's cells, a tree's rows), not only the base part.
        container->ClearContent();
    }
    container = client;
    if (client) {
        client->SetParentItem(Ptr<CUIItem>(this));
    }
    Invalidate(false);
}

void CUIWindow::SetSkin(const Ptr<CUIWindowSkin>& newSkin) {
    if (newSkin == skin) {
        return;
    }
    skin = newSkin;
    // An x of -1 means the skin has no override; y is not tested but taken along with x. Without
    // an override, or with a null skin, GetPadding decides both.
    if (skin && skin->paddingOverride.x != -1.0f) {
        paddingX = skin->paddingOverride.x;
        paddingY = skin->paddingOverride.y;
    } else {
        paddingX = paddingY = CUIWindowSkin::GetPadding(skin);
    }
    buttonInset = std::floor(0.75f * paddingX);
    InvalidateTree(false);
}

void CUIWindow::SetTitle(const String& text) {
    if (text == title) {
        return;
    }
    title = text;
    Invalidate(false);
}

bool CUIWindow::SetSize(float width, float height) {
    // A request is taken or refused as a whole: with a minimum width of 200, asking for 150 by 300
    // changes neither side. A refused or unchanged size also leaves fixedSize and autoSize as they
    // were.
    if ((width == size.x && height == size.y) || width < minimumSize.x || height < minimumSize.y) {
        return false;
    }
    size = {width, height};
    fixedSize = {-1.0f, -1.0f};
    autoSize = false;
    if (container) {
        container->Invalidate(false);
    }
    return true;
}

void CUIWindow::SetFixedWidth(float width) {
    // Holds until a successful SetSize puts both fixed sides back to -1.
    fixedSize.x = width;
    Invalidate(false);
}

void CUIWindow::SetFixedHeight(float height) {
    fixedSize.y = height;
    Invalidate(false);
}

void CUIWindow::DisableFontMinimumSize() {
    if (fontMinimumSize) {
        fontMinimumSize = false;
        Invalidate(false);
    }
}

// --- State ---

void CUIWindow::SetActive(bool active, bool scroll) {
    // Without a container the active state cannot change here, in either direction.
    if (focused == active || !container) {
        return;
    }
    CUIFormsManager& forms = GetUIFormsManager();
    // Holds the window through the notices below, whose receivers may drop other links to it.
    const Ptr<CUIWindow> self(this);
    if (active) {
        const Ptr<CUIWindow> current = forms.GetActiveWindow();
        // While the active window is modal, a window that is not modal is refused. A modal one is
        // passed on to the top modal window, where top equals self, so the redirection ends after
        // one step. Otherwise the old modal window is deactivated first.
        if (current && forms.IsWindowModal(current.Get())) {
            if (!forms.IsWindowModal(this)) {
                return;
            }
            const Ptr<CUIWindow> top = forms.GetTopModalWindow();
            if (top && top != self) {
                top->SetActive(true, true);
                return;
            }
            if (current != self) {
                current->SetActive(false, true);
            }
        }
    }
    // The flag changes before the container's focus does, so a focus notice that comes back
    // through OnChildFocused finds the window active and does not call SetActive again.
    SetFocused(active, scroll);
    if (!active) {
        if (mouseInClient) {
            container->OnMouseLeave();
        }
        mouseInClient = false;
        // The remembered item is kept through the focus loss below, so that reactivation gives it back.
        const Ptr<CUIItem> remember = container->GetFocusedItem();
        container->SetFocused(false, true);
        // Stored only now, because a loss notice arriving through OnItemFocusLost during the call
        // above would have cleared it.
        rememberedFocus = remember;
    } else if (rememberedFocus && rememberedFocus->CanFocus() && !rememberedFocus->detached) {
        // The local link keeps the item alive once the member is released, and the member is
        // already empty when Focus runs its callbacks.
        const Ptr<CUIItem> item = rememberedFocus;
        rememberedFocus.Release();
        item->Focus();
    } else {
        // The item that had the focus may have been disabled meanwhile (Apply once the change is kept): the focus
        // path then starts afresh, so keys and the wheel reach the page again.
        rememberedFocus.Release();
        container->SetFocused(true, scroll);
    }
    // The manager hears of the change before the observer, and both after the focus has moved.
    forms.OnWindowActivated(active, self);
    if (observer) {
        if (active) {
            observer->OnWindowActivated(self);
        } else {
            observer->OnWindowDeactivated(self);
        }
    }
}

void CUIWindow::OnChildFocused(const Ptr<CUIItem>&, bool scroll) {
    if (!focused) {
        SetActive(true, scroll);
    }
}

Ptr<CUIItem> CUIWindow::GetFocusedItem() { return container ? container->GetFocusedItem() : Ptr<CUIItem>(); }

void CUIWindow::ForgetFocusItem(CUIItem* item) {
    if (rememberedFocus.Get() == item) {
        rememberedFocus.Release();
    }
}

bool CUIWindow::SetVisible(bool show) {
    if (visible == show) {
        return false;
    }
    visible = show;
    const Ptr<CUIWindow> self(this);
    IUIWindowFrames& frames = GetUIWindowFrames();
    if (!show) {
        // Deactivation comes first, so the container loses focus and pointer before the frame is
        // stopped.
        SetActive(false, true);
        if (animatixHandle != -1) {
            frames.Stop(animatixHandle, closeBlendTime);
            animatixHandle = -1;
        }
    } else if (!animatixName.IsEmpty() && animatixHandle == -1) {
        animatixHandle = frames.Start(openBlendTime, std::fabs(animatixDepth), animatixName);
        if (animatixHandle == -1) {
            // A scene that fails to start is forgotten, so later shows do not try it again.
            animatixName = String();
        } else {
            CAnimatixObject* root = frames.Root(animatixHandle);
            if (CAnimatixObject* part = root ? frames.FindPart(root, UIWindowLocal::FramePartName(0)) : nullptr) {
                frames.SetWindow(part, self);
            }
        }
    }
    GetUIFormsManager().OnWindowVisibilityChanged(show, self);
    if (observer) {
        observer->OnWindowVisibilityChanged(self);
    }
    return true;
}

bool CUIWindow::SetMinimized(bool minimize) {
    // With ui_enable_modal on, a modal window can be neither minimized nor restored.
    if (minimized == minimize || (ui_enable_modal.GetInt() != 0 && modal)) {
        return false;
    }
    minimized = minimize;
    if (minimize) {
        // Only minimizing touches the active state; restoring does not activate the window.
        SetActive(false, true);
    }
    GetUIFormsManager().OnWindowMinimized(minimize, Ptr<CUIWindow>(this));
    return true;
}

void CUIWindow::SetModal(bool makeModal) {
    if (modal == makeModal) {
        return;
    }
    if (makeModal) {
        // Must come before the flag is set, since SetMinimized refuses to restore a window that is
        // already modal.
        SetMinimized(false);
    }
    modal = makeModal;
    GetUIFormsManager().OnWindowModalChanged(makeModal, Ptr<CUIWindow>(this));
}

void CUIWindow::Close() {
    // Closing can take two calls. With animateClose and a live frame, the first call reverses the
    // parts, sets closing and returns with the window still registered. Further calls return early
    // while the frame's root exists; once it is gone, the next call does the removal. The self
    // link keeps the window alive through that.
    const Ptr<CUIWindow> self(this);
    if (playSounds && !closeSoundPlayed) {
        // Remembered because Close can run again after the reversed frame, and the sound must play
        // once.
        closeSoundPlayed = true;
        CUIWindowSkin::PlaySound(skin.Get(), g_strSndWindowDestroyed);
    }
    IUIWindowFrames& frames = GetUIWindowFrames();
    if (animatixHandle != -1 && animateClose) {
        if (CAnimatixObject* root = frames.Root(animatixHandle)) {
            if (closing) {
                return;
            }
            for (int i = 0; i < 3; ++i) {
                if (CAnimatixObject* part = frames.FindPart(root, UIWindowLocal::FramePartName(i))) {
                    frames.StartReversed(part);
                }
            }
            closing = true;
            return;
        }
    }
    if (closed) {
        return;
    }
    // Set before the removal: ClearContent leads back to Close, and a nested call must stop at the
    // check above.
    closed = true;
    GetUIFormsManager().RemoveWindow(self);
    CUIItem::Detach();
    if (container) {
        container->ClearContent();
    }
    rememberedFocus.Release();
    container.Release();
    if (animatixHandle != -1) {
        frames.Stop(animatixHandle, closeBlendTime);
        animatixHandle = -1;
    }
    // Done last, when the window has left the manager. Were it still the active modal window,
    // SetActive would refuse to activate an owner's window that is not modal.
    if (owner && !owner->detached) {
        const Ptr<CUIItem> ownerItem = owner;
        ownerItem->Focus();
    }
}

bool CUIWindow::FocusNext(const Ptr<CUIItem>&, bool forward, int) {
    CUIFormsManager& forms = GetUIFormsManager();
    // Focus stays inside a window that is modal or has UIWS_LOCAL_FOCUS_CYCLE; any other hands
    // over to the next window.
    if (!(styleFlags & UIWS_LOCAL_FOCUS_CYCLE) && !forms.IsWindowModal(this)) {
        forms.ActivateNextWindow(Ptr<CUIWindow>(this));
        return true;
    }
    if (!container) {
        return true;
    }
    // The old focus is cleared first, so the cycle restarts at the container going forward, or at
    // its last item going backward.
    container->SetFocused(false, true);
    if (forward) {
        if (container->CanFocus() && !container->focused) {
            container->focused = true;
            container->NotifyFocusGained(true);
        }
    } else {
        container->FocusLast(true);
    }
    return true;
}

// --- Keyboard ---

bool CUIWindow::OnChar(int character) {
    if (closing || readOnly || !container) {
        return false;
    }
    return container->OnChar(character);
}

bool CUIWindow::OnKeyDown(int key, bool pressed) {
    if (closing) {
        return false;
    }
    if (readOnly) {
        // A read-only window swallows keys, whereas OnChar reports characters as not handled.
        return true;
    }
    // Menu navigation gets the first chance at these keys, on release as well as on press. If it
    // does not start, the container receives the key.
    if (UIWindowLocal::IsMenuNavigationKey(key) && StartUIKeyboardNavigation()) {
        return true;
    }
    return container ? container->OnKey(key, pressed) : false;
}

bool CUIWindow::IsKeyAccepted(int key) {
    // Both ends count. Every key that IsMenuNavigationKey names passes this filter too.
    if (key >= 32 && key <= 125) {
        return true;
    }
    switch (key) {
        case 8:
        case 9:
        case 13:
        case 132:
        case 133:
        case 134:
        case 135:
        case 138:
        case 139:
        case 141:
        case 142:
        case 143:
        case 144:
        case 145:
        case 164:
        case 165:
        case 170:
        case 171:
            return true;
        default:
            return false;
    }
}

// --- Pointer ---

float CUIWindow::TopGapFactor() const { return skin ? skin->topGapFactor : 1.0f; }

Vec2 CUIWindow::ClientPoint(Vec2 point) const {
    // The vertical gap is also built from paddingX. With padding 8, gap factor 1.5 and caption 20,
    // the point (50, 60) becomes (42, 28). GetChildScreenPosition uses the same sums and must stay
    // in step.
    return {point.x - paddingX, point.y - (TopGapFactor() * paddingX + captionHeight)};
}

bool CUIWindow::OnMouseButton(Vec2 point, bool pressed) {
    if (closing) {
        return false;
    }
    // Every press or release ends the capture; only a press handed to the container below starts
    // it again.
    clientPressCaptured = false;
    const float w = size.x;
    const float h = size.y;
    const float c = captionHeight;
    const float p = buttonInset;
    if (pressed) {
        if ((styleFlags & UIWS_CAPTION) && point.y >= 0.0f && point.y <= c) {
            // Each caption button takes a slot as wide as the caption is high. With w 300, c 24
            // and p 4, the right one spans x 280 to 296 and the next 256 to 276. A press between
            // them, at 278, can start a drag.
            if (point.x >= w - c + p && point.x <= w - p) {
                if (styleFlags & UIWS_CLOSE) {
                    // The close button only hides the window; Close is not called here.
                    SetVisible(false);
                } else if (styleFlags & UIWS_MINIMIZE) {
                    SetMinimized(true);
                }
            } else if (point.x >= w - 2.0f * c + p && point.x <= w - c) {
                // The second slot works only when both bits are set; with UIWS_MINIMIZE alone, the
                // right slot minimizes.
                if ((styleFlags & UIWS_CLOSE) && (styleFlags & UIWS_MINIMIZE)) {
                    SetMinimized(true);
                }
            } else if ((styleFlags & UIWS_MOVABLE) && point.x >= 0.0f && point.x <= w) {
                dragging = true;
                dragStart = position;
            }
            return true;
        }
        if (point.x < 0.0f || point.y < 0.0f || point.x > w || point.y > h || readOnly || !container) {
            return false;
        }
        const Vec2 client = ClientPoint(point);
        // A press can arrive before any move, so the container is told of the entry first.
        if (!mouseInClient) {
            container->OnMouseEnter(client);
        }
        mouseInClient = true;
        clientPressCaptured = true;
        return container->OnMouseButton(client, true);
    }
    dragging = false;
    if ((styleFlags & UIWS_CAPTION) && point.y <= c) {
        return false;
    }
    if (readOnly) {
        return true;
    }
    return container ? container->OnMouseButton(ClientPoint(point), false) : false;
}

bool CUIWindow::OnMouseMove(Vec2 point, Vec2 offset) {
    if (closing) {
        return false;
    }
    if (dragging) {
        autoPlace = false;
        // The offset counts from the press, so it is added to the starting position and not to the
        // current one: (100, 50) with offset (15, -5) gives (115, 45).
        position = {dragStart.x + offset.x, dragStart.y + offset.y};
        return false;
    }
    if (!container) {
        return false;
    }
    // The same client origin as presses and drawing: the skin's top gap below the caption.
    const Vec2 client = ClientPoint({point.x - position.x, point.y - position.y});
    const bool inside = client.x >= 0.0f && client.x <= size.x - 2.0f * paddingX && client.y >= 0.0f &&
                        client.y <= size.y - 2.0f * paddingX - captionHeight;
    // After a press in the client, moves keep reaching the container even outside it, until the
    // next button event clears the capture.
    if (!clientPressCaptured && !inside) {
        if (mouseInClient) {
            container->OnMouseLeave();
        }
        mouseInClient = false;
        return false;
    }
    if (!mouseInClient) {
        container->OnMouseEnter(client);
    }
    mouseInClient = true;
    return container->OnMouseMove(client, offset);
}

Vec2 CUIWindow::GetChildScreenPosition(const Ptr<CUIItem>&) {
    return {position.x + paddingX, position.y + captionHeight + TopGapFactor() * paddingX};
}

// For CrtRand values 0 to 32767 the quotient stays below 1, so n is reachable but n + 1 is not:
// with n 3, 16384 gives 2 and 32767 gives 3.
int RandomIndex(int n) { return int(float(CrtRand()) / 32768.0f * float(n + 1)); }
